// The polynomial functions of the language: polyval, roots, poly, polyder and polyint, on
// vectors of coefficients, highest power first. Results that are polynomials are rows.
//
// roots strips leading zero coefficients before the companion matrix is built (a zero leading
// coefficient would make it non-finite): one polynomial gives the roots of the remaining degree;
// in a matrix of polynomials the missing roots of a shorter one are NaN, so that every column
// keeps the length of the input's. [n, d] = polyder(p) needs the second polynomial (125).
#include <cmath>
#include <cstring>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/linear_algebra_functions.h"
#include "numerics/polynomials/polynomial_kernels.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"

using numargs::Matrix;
using numargs::matrixAt;
using numkernel::Cx;

namespace {

// A polynomial argument: a plain double matrix that is a vector or empty.
int32_t polynomialAt(KRNContext *ctx, int32_t depth, Matrix *p) {
  // Fails with the wrong-argument-types code when the value is not a plain double matrix, so
  // callers can return the code as it stands.
  if (const int32_t rc = matrixAt(ctx, depth, p, KRNErrWrongArgTypes)) return rc;
  return p->empty() || p->vector() ? KRNOk : KRNErrNonVector;
}

// A matrix without an imaginary plane gives coefficients with zero imaginary part, so a real
// polynomial can be evaluated at complex points.
inline Cx coefficient(const Matrix &p, int64_t k) { return {p.re[k], p.im ? p.im[k] : 0}; }

// Pushes a 1 x (deg + 1) row of zeros (0x0 for a negative degree), complex when asked.
int32_t PushVectorZero(KRNContext *ctx, int32_t deg, double **re, double **im) {
  Matrix v;
  if (const int32_t rc = numargs::pushZeros(ctx, 1, deg + 1, im != nullptr, &v)) return rc;
  *re = v.re;
  if (im) *im = v.im;
  return KRNOk;
}

// out[i + j] += a[i]*b[j]; complex where either imaginary plane is given (outIm then given).
void AddPolyConv(const double *aRe, const double *aIm, int32_t degA, const double *bRe, const double *bIm, int32_t degB,
                 double *outRe, double *outIm) {
  // Accumulates rather than assigns, so out needs degA + degB + 1 entries already zeroed, as
  // PushVectorZero leaves them; a negative degree adds nothing.
  for (int32_t i = 0; i <= degA; ++i)
    for (int32_t j = 0; j <= degB; ++j) {
      if (!aIm && !bIm) {
        outRe[i + j] += aRe[i] * bRe[j];
        continue;
      }
      const Cx t = Cx{aRe[i], aIm ? aIm[i] : 0} * Cx{bRe[j], bIm ? bIm[j] : 0};
      outRe[i + j] += t.re;
      outIm[i + j] += t.im;
    }
}

} // namespace

// The polynomial lies at depth 1 and the points at depth 0; the points are overwritten with the
// values by Horner's rule, and then p is removed, so x's array becomes the result. Example: p = [1
// 2 3] at x = 2 runs 0 -> 1 -> 4 -> 11.
int32_t XF_PolyVal(KRNContext *ctx, int32_t, int32_t, void *) {
  Matrix p;
  if (const int32_t rc = polynomialAt(ctx, 1, &p)) return rc;
  int32_t numel = 0;
  double *xr = nullptr, *xi = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &xr, &xi) != KRNOk) return KRNErrWrongArgTypes;
  if (numel > 0) {
    // A complex polynomial at real points needs an imaginary plane for its results; the array is
    // fetched again because making it complex can move its planes.
    if (p.complex() && !xi) {
      if (const int32_t rc = KRN_MakeComplex(ctx, nullptr)) return rc;
      KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &xr, &xi);
    }
    // Re-read after the stack may have changed, so p's planes stay current.
    matrixAt(ctx, 1, &p, KRNErrWrongType);
    const int64_t length = p.count();
    for (int32_t e = 0; e < numel; ++e) {
      if (!xi) {
        double y = 0;
        for (int64_t k = 0; k < length; ++k) y = xr[e] * y + p.re[k];
        xr[e] = y;
        continue;
      }
      const Cx x{xr[e], xi[e]};
      Cx y;
      for (int64_t k = 0; k < length; ++k) y = x * y + coefficient(p, k);
      xr[e] = y.re;
      xi[e] = y.im;
    }
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Roots(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, "C[r") != KRNOk) return KRNErrWrongArgTypes;
  int32_t dim = 0;
  if (nargin == 2) {
    if (const int32_t rc = KRN_GetInt(ctx, 0, &dim)) return rc;
    if (dim != 1 && dim != 2) return KRNErrBadArg;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix p;
  matrixAt(ctx, 0, &p, KRNErrWrongType);
  // The polynomials are the columns (dim 1, or a matrix by default) or the rows.
  const bool byColumns = dim == 1 || (dim == 0 && p.m != 1);
  const int32_t count = p.empty() ? 0 : (byColumns ? p.n : p.m), length = p.empty() ? 0 : (byColumns ? p.m : p.n);
  // With no polynomials, or only constants (length 1, degree 0), there are no roots, and the
  // result is an empty array.
  if (count == 0 || length <= 1) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_PushEmptyArray(ctx);
  }
  const bool complex = p.complex();
  const int32_t degree = length - 1;
  // Room for the real and the imaginary planes of a degree x count table of roots.
  const int64_t resultUnits = 2 * static_cast<int64_t>(degree) * count;
  const int64_t work = complex ? 2 * static_cast<int64_t>(degree) * degree + 2 * degree : static_cast<int64_t>(degree) * degree + degree;
  double *area = nullptr;
  // The scratch holds, in order, the coefficient planes cRe and cIm, one polynomial's roots re and
  // im, each of length entries, then the kernel's workspace, then allRe and allIm.
  if (const int32_t rc = numargs::scratch(ctx, 4 * static_cast<int64_t>(length) + work + resultUnits, resultUnits, &area)) return rc;
  double *cRe = area, *cIm = area + length, *re = cIm + length, *im = re + length, *kernelWork = im + length;
  double *allRe = kernelWork + work, *allIm = allRe + static_cast<int64_t>(degree) * count;
  bool anyComplex = complex;
  int32_t rows = degree; // one polynomial: the roots of the remaining degree alone
  for (int32_t k = 0; k < count; ++k) {
    for (int32_t i = 0; i < length; ++i) {
      const int64_t e = byColumns ? static_cast<int64_t>(i) * p.n + k : static_cast<int64_t>(k) * p.n + i;
      cRe[i] = p.re[e];
      cIm[i] = complex ? p.im[e] : 0;
    }
    int32_t lead = 0;
    while (lead < length && cRe[lead] == 0 && cIm[lead] == 0) ++lead;
    // An all-zero polynomial also gives degree 0 and so no roots. Example: [0 1 -3] has lead 1 and
    // d = 1.
    const int32_t d = lead < length ? length - 1 - lead : 0;
    if (d > 0) {
      int32_t rc = 0;
      // The complex kernel reports success as a bool; the real one returns kRootsFailed, or 1 when
      // some roots are complex.
      if (complex) rc = RootsEigComplex(cRe + lead, cIm + lead, d, re, im, kernelWork) ? 0 : kRootsFailed;
      else rc = RootsEigReal(cRe + lead, d, re, im, kernelWork);
      if (rc == kRootsFailed) return KRNErrNoConvergence;
      if (rc == 1) anyComplex = true;
    }
    for (int32_t i = 0; i < degree; ++i) {
      // Row i, column k of the result table; a polynomial shorter than the others fills its
      // missing rows with NaN.
      allRe[static_cast<int64_t>(i) * count + k] = i < d ? re[i] : NAN;
      allIm[static_cast<int64_t>(i) * count + k] = i < d ? im[i] : 0;
    }
    // A single polynomial keeps only its d roots, so [0 1 -3] gives the 1 x 1 result 3.
    if (count == 1) rows = d;
  }
  Matrix out;
  if (const int32_t rc = numargs::pushZeros(ctx, rows, count, anyComplex, &out)) return rc;
  if (!out.empty()) {
    std::memcpy(out.re, allRe, sizeof(double) * static_cast<size_t>(rows) * static_cast<size_t>(count));
    if (anyComplex) std::memcpy(out.im, allIm, sizeof(double) * static_cast<size_t>(rows) * static_cast<size_t>(count));
  }
  // Removes p from under the result.
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Poly(KRNContext *ctx, int32_t, int32_t, void *) {
  Matrix x;
  if (const int32_t rc = matrixAt(ctx, 0, &x, KRNErrWrongArgTypes)) return rc;
  if (x.empty()) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_PushReal(ctx, 1);
  }
  const bool complex = x.complex();
  // A 1 x 1 argument counts as a vector of one root, so poly(x) is [1 -x]; only square matrices
  // larger than 1 x 1 give characteristic polynomials.
  const bool matrix = x.square() && x.m > 1;
  if (!matrix && !x.vector()) return KRNErrNonVector;
  const int32_t n = matrix ? x.n : static_cast<int32_t>(x.count());
  Matrix p;
  if (const int32_t rc = numargs::pushZeros(ctx, 1, n + 1, complex, &p)) return rc;
  matrixAt(ctx, 1, &x, KRNErrWrongType);
  bool real = !complex;
  if (matrix && !complex) {
    double *work = nullptr;
    // 4n + 1 doubles: CharPolyReal's permutation (n ints within n doubles), the eigenvalues' real
    // and imaginary planes (n each), and the product's imaginary plane (n + 1).
    if (const int32_t rc = numargs::scratch(ctx, 4 * static_cast<int64_t>(n) + 1, 0, &work)) return rc;
    if (CharPolyReal(x.re, n, p.re, work) == kRootsFailed) return KRNErrNoConvergence;
  } else if (matrix) {
    double *perm = nullptr;
    if (const int32_t rc = numargs::scratch(ctx, n, 0, &perm)) return rc;
    // The permutation's n ints are stored in the doubles of the scratch.
    CharPolyComplex(x.re, x.im, n, p.re, p.im, reinterpret_cast<int32_t *>(perm));
  } else if (!complex) {
    PolyReal(x.re, n, p.re);
  } else {
    // Roots that pair up as conjugates give a real polynomial, so its imaginary plane is dropped
    // below.
    real = PolyComplex(x.re, x.im, n, p.re, p.im) != 0;
  }
  if (real && complex) KRN_RealPart(ctx);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_PolyDer(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  const bool quotient = numargs::outputCount(nargout) >= 2;
  Matrix a, b;
  // a is the deepest argument; with two arguments b is on top.
  if (const int32_t rc = polynomialAt(ctx, nargin - 1, &a)) return rc;
  if (nargin == 2)
    if (const int32_t rc = polynomialAt(ctx, 0, &b)) return rc;
  if (quotient && nargin < 2) return KRNErrTooFewArgin;
  const int32_t la = static_cast<int32_t>(a.count()), lb = nargin == 2 ? static_cast<int32_t>(b.count()) : 0;
  const bool complexA = a.complex(), complexB = b.complex(), complex = complexA || complexB;
  double *re = nullptr, *im = nullptr;
  if (!quotient) {
    int32_t length = la; // of the polynomial to differentiate: a, or the product a*b
    if (nargin == 2) {
      double *cRe = nullptr, *cIm = nullptr;
      if (const int32_t rc = PushVectorZero(ctx, la + lb - 2, &cRe, complex ? &cIm : nullptr)) return rc;
      matrixAt(ctx, 1, &b, KRNErrWrongType);
      matrixAt(ctx, 2, &a, KRNErrWrongType);
      AddPolyConv(a.re, a.im, la - 1, b.re, b.im, lb - 1, cRe, cIm);
      // The product a*b has la + lb - 1 coefficients, or none when either vector is empty.
      length = la + lb - 1 > 0 ? la + lb - 1 : 0;
    }
    if (const int32_t rc = PushVectorZero(ctx, length - 2, &re, complex ? &im : nullptr)) return rc;
    Matrix p; // a, or the product just below the result
    matrixAt(ctx, 1, &p, KRNErrWrongType);
    for (int32_t i = 0; i + 1 < length; ++i) {
      // Coefficient i of a polynomial of length L carries the power L - 1 - i. Example: [3 2 1]
      // gives [6 2].
      re[i] = (length - 1 - i) * p.re[i];
      if (im) im[i] = p.im ? (length - 1 - i) * p.im[i] : 0;
    }
    // From depth 1 this removes a, b and their product, or a alone, and leaves the derivative.
    KRN_RemoveObjects(ctx, 1, nargin == 2 ? 3 : 1);
    return KRNOk;
  }
  // [n, d]: d = b*b, n = a'*b - a*b' (outputs deepest first: d, n).
  double *dRe = nullptr, *dIm = nullptr;
  // d = b*b has 2*lb - 1 coefficients; the numerator has la + lb - 2 coefficients, the length of
  // a'*b.
  if (const int32_t rc = PushVectorZero(ctx, 2 * lb - 2, &dRe, complexB ? &dIm : nullptr)) return rc;
  if (const int32_t rc = PushVectorZero(ctx, la + lb - 3, &re, complex ? &im : nullptr)) return rc;
  double *area = nullptr;
  if (const int32_t rc = numargs::scratch(ctx, 2 * static_cast<int64_t>(la + lb), 0, &area)) return rc;
  matrixAt(ctx, 2, &b, KRNErrWrongType);
  matrixAt(ctx, 3, &a, KRNErrWrongType);
  AddPolyConv(b.re, b.im, lb - 1, b.re, b.im, lb - 1, dRe, dIm);
  // b' is stored negated, so adding a*(-b') to a'*b gives the difference.
  double *daRe = area, *daIm = area + la, *dbRe = daIm + la, *dbIm = dbRe + lb; // a' and -b'
  for (int32_t i = 0; i + 1 < la; ++i) {
    daRe[i] = (la - 1 - i) * a.re[i];
    daIm[i] = complexA ? (la - 1 - i) * a.im[i] : 0;
  }
  for (int32_t i = 0; i + 1 < lb; ++i) {
    dbRe[i] = -((lb - 1 - i) * b.re[i]);
    dbIm[i] = complexB ? -((lb - 1 - i) * b.im[i]) : 0;
  }
  if (la + lb - 2 > 0) {
    // When a is constant, la - 2 is -1 and this product adds nothing, leaving n = -a*b'.
    AddPolyConv(daRe, complexA ? daIm : nullptr, la - 2, b.re, b.im, lb - 1, re, im);
    AddPolyConv(a.re, a.im, la - 1, dbRe, complexB ? dbIm : nullptr, lb - 2, re, im);
  }
  // Removes a and b from under the two outputs, which remain as d beneath n.
  KRN_RemoveObjects(ctx, 2, 2);
  return KRNOk;
}

int32_t XF_PolyInt(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, "C[c") != KRNOk) return KRNErrWrongArgTypes;
  Cx c;
  if (nargin == 2) {
    // The constant of integration is on top, so p is then at depth 0; without it the constant is
    // zero.
    KRN_PopComplex(ctx, &c.re, &c.im);
  }
  Matrix p;
  matrixAt(ctx, 0, &p, KRNErrWrongType);
  if (p.empty()) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_PushEmptyArray(ctx);
  }
  if (!p.vector()) return KRNErrNonVector;
  const int32_t length = static_cast<int32_t>(p.count());
  // An imaginary constant makes the result complex even for a real polynomial.
  const bool complex = p.complex() || c.im != 0;
  Matrix out;
  if (const int32_t rc = numargs::pushZeros(ctx, 1, length + 1, complex, &out)) return rc;
  matrixAt(ctx, 1, &p, KRNErrWrongType);
  for (int32_t i = 0; i < length; ++i) {
    // Each coefficient is divided by its new power. Example: [3 2 1] gives [1 1 1 c].
    out.re[i] = p.re[i] / (length - i);
    if (p.im) out.im[i] = p.im[i] / (length - i);
  }
  out.re[length] = c.re;
  if (complex) out.im[length] = c.im;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}
