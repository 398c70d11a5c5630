// The decompositions of the language: svd (values, or U, S and V in the full or economy form),
// eig (eigenvalues, or eigenvectors V and eigenvalues D) and schur (the real or complex Schur
// form, with U on request).
//
// eig takes three paths: the complex Schur form for a complex matrix, the tridiagonal QL
// iteration for an exactly symmetric real one (ascending, orthonormal vectors with their leading
// largest element positive; a matrix far from 1 is scaled into range by a power of two first),
// the real QR iteration otherwise. The complex and nonsymmetric paths balance the matrix and
// scale it into range first (exact powers of two: a badly scaled matrix keeps the accuracy of
// its balanced form). With two outputs they take the eigenvectors from the Schur form
// B = U*T*U^H of the balanced B = D^-1*A*D (back substitution on T, then D*U times the result),
// normalised to 2-norm 1 with the largest element real and positive, and sort the eigenvalues
// with their vectors: O(n^3) in all, where one decomposition of A - lambda*I per eigenvalue
// would be O(n^4). When the balancing factors spread, each vector's residual is checked against
// A itself, and those the balancing spoiled are made again from A's own Schur form
// (numerics/linalg/eigenvector_refinement.cpp). A matrix with an Inf or NaN element answers
// as numerics/linalg/non_finite_forms.h says, for eig and schur alike.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/full_svd.h"
#include "numerics/linalg/linear_algebra_functions.h"
#include "numerics/linalg/non_finite_forms.h"
#include "numerics/linalg/svd_kernels.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/shell_sort.h"
#include "runtime/try_catch.h"

using numargs::Matrix;
using numargs::matrixAt;
using numargs::outputCount;
using numargs::pushZeros;
using numargs::scratch;
using numargs::at;
using numargs::emptyOutputs;

namespace {

// Copies the rows x cols leading block of src (row length srcCols) into dst (row length cols).
void copyLeading(const double *src, int32_t srcCols, double *dst, int32_t rows, int32_t cols) {
  for (int32_t i = 0; i < rows; ++i) std::memcpy(dst + at(i, 0, cols), src + at(i, 0, srcCols), sizeof(double) * static_cast<size_t>(cols));
}

bool exactlySymmetric(const double *a, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j)
      if (!(a[at(i, j, n)] == a[at(j, i, n)])) return false;
  return true;
}

bool anyNonzero(const double *x, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (x[i] != 0) return true;
  return false;
}

} // namespace

int32_t XF_Svd(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, "C[?") != KRNOk) return KRNErrWrongArgTypes;
  const int32_t outs = outputCount(nargout);
  if (outs == 2 || (outs == 1 && nargin == 2)) return KRNErrTooFewArgout;
  bool full = true;
  if (nargin == 2) {
    uint8_t flag = 1;
    if (const int32_t rc = KRN_GetBoolean(ctx, 0, &flag)) return rc;
    full = flag != 0;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongArgTypes)) return rc;
  if (a.empty()) return outs == 1 ? KRNOk : emptyOutputs(ctx, outs);
  const int32_t m = a.m, n = a.n, k = m < n ? m : n;
  const bool complex = a.complex();
  if (outs == 1) {
    Matrix s;
    if (const int32_t rc = pushZeros(ctx, k, 1, false, &s)) return rc;
    double *area = nullptr;
    const int64_t units = complex ? n + 4 * static_cast<int64_t>(m) * n + 5 * static_cast<int64_t>(n) + 1 : 2 * static_cast<int64_t>(n);
    if (const int32_t rc = scratch(ctx, units, 0, &area)) return rc;
    matrixAt(ctx, 1, &a, KRNErrWrongType);
    const int32_t ok = complex ? SvdComplex(a.re, a.im, m, n, area, area + n) : SvdRealValues(a.re, m, n, area, area + n);
    if (!ok) return KRNErrNoConvergence;
    std::memcpy(s.re, area, sizeof(double) * static_cast<size_t>(k));
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  // Outputs deepest first: V, S, U.
  const int32_t uCols = full ? m : k, sRows = full ? m : k, sCols = full ? n : k, vCols = full ? n : k;
  Matrix V, S, U;
  if (const int32_t rc = pushZeros(ctx, n, vCols, complex, &V)) return rc;
  if (const int32_t rc = pushZeros(ctx, sRows, sCols, false, &S)) return rc;
  if (const int32_t rc = pushZeros(ctx, m, uCols, complex, &U)) return rc;
  const int64_t uUnits = numargs::unitsOf(m, m, complex), vUnits = numargs::unitsOf(n, n, complex);
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, uUnits + vUnits + k + numsvd::fullSvdScratch(m, n, complex), 0, &area)) return rc;
  double *uRe = area, *vRe = area + uUnits, *s = vRe + vUnits, *work = s + k;
  double *uIm = complex ? uRe + static_cast<int64_t>(m) * m : nullptr, *vIm = complex ? vRe + static_cast<int64_t>(n) * n : nullptr;
  matrixAt(ctx, 3, &a, KRNErrWrongType);
  if (!numsvd::fullSvd(a.re, a.im, m, n, uRe, uIm, s, vRe, vIm, work)) return KRNErrNoConvergence;
  copyLeading(uRe, m, U.re, m, uCols);
  copyLeading(vRe, n, V.re, n, vCols);
  if (complex) {
    copyLeading(uIm, m, U.im, m, uCols);
    copyLeading(vIm, n, V.im, n, vCols);
  }
  for (int32_t i = 0; i < k; ++i) S.re[at(i, i, sCols)] = s[i];
  KRN_RemoveObjects(ctx, 3, 1);
  return KRNOk;
}

namespace {

// The position in the Schur diagonal (er, ei) of each sorted eigenvalue (sr, si): the first
// position not taken yet whose value has the same bits.
void matchPositions(const double *er, const double *ei, const double *sr, const double *si, int32_t n, int32_t *position,
                    uint8_t *taken) {
  std::memset(taken, 0, static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    position[k] = k;
    for (int32_t p = 0; p < n; ++p)
      if (!taken[p] && std::memcmp(&er[p], &sr[k], sizeof(double)) == 0 && std::memcmp(&ei[p], &si[k], sizeof(double)) == 0) {
        position[k] = p;
        taken[p] = 1;
        break;
      }
  }
}

// [V, D] of a complex or nonsymmetric real A on top, with D and V pushed above it (complex):
// the Schur form A = U*T*U^H (complex, or real when a real A has only real eigenvalues), the
// eigenvectors X of T by back substitution (over T), V = U*X with each column normalised, and
// the columns put in the order of the sorted eigenvalues. For a real A the vector of each
// eigenvalue with a negative imaginary part is the conjugate of its partner's.
int32_t eigenvectors(KRNContext *ctx, int32_t n) {
  Matrix a, D, V;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  const bool complexA = a.complex();
  if (const int32_t rc = pushZeros(ctx, n, n, true, &D)) return rc;
  if (const int32_t rc = pushZeros(ctx, n, n, true, &V)) return rc;
  const int64_t square = static_cast<int64_t>(n) * n, copyUnits = complexA ? 2 * square : square;
  // T and U (both planes each, the imaginary right after the real) at the start of the
  // refinement's work, then the Schur work, the back substitution's column or a row of V (2n),
  // the diagonal and its sorted copy (4n), the positions and the pair marks (n each), the
  // balancing factors (n), and A scaled into range (its planes one after the other).
  double *area = nullptr;
  const int64_t refineUnits = RefineEigenvectorsScratch(n);
  if (const int32_t rc = scratch(ctx, refineUnits + 9 * static_cast<int64_t>(n) + copyUnits, 0, &area)) return rc;
  double *Tre = area, *Tim = Tre + square, *Ure = area + 2 * square;
  double *work = area + refineUnits, *er = work + 2 * n, *ei = er + n, *sr = ei + n, *si = sr + n;
  int32_t *position = reinterpret_cast<int32_t *>(si + n);
  uint8_t *taken = reinterpret_cast<uint8_t *>(position + n);
  double *factors = si + 3 * n, *copy = factors + n;
  matrixAt(ctx, 2, &a, KRNErrWrongType);
  std::memcpy(copy, a.re, sizeof(double) * static_cast<size_t>(square));
  if (complexA) std::memcpy(copy + square, a.im, sizeof(double) * static_cast<size_t>(square));
  const int32_t copyExponent = ScaleIntoRange(copy, complexA ? copy + square : nullptr, square);
  const int32_t exponent = PrepareForEigenvalues(a.re, a.im, n, factors); // the argument is ours to change
  uint8_t complexForm = 0;
  if (!SchurOfMatrix(a.re, a.im, n, Tre, Ure, taken, &complexForm, work)) return KRNErrNoConvergence;
  const bool complexT = complexForm != 0;
  if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  for (int32_t i = 0; i < n; ++i) {
    er[i] = std::ldexp(Tre[at(i, i, n)], exponent);
    ei[i] = complexT ? std::ldexp(Tim[at(i, i, n)], exponent) : 0;
  }
  // A real A's pairs are exact conjugates (the conversion puts the one with the positive
  // imaginary part first and leaves their real parts a rounding apart).
  const bool pairs = !complexA && complexT;
  if (pairs)
    for (int32_t j = 0; j + 1 < n; ++j)
      if (taken[j]) {
        const double re = (er[j] + er[j + 1]) / 2, im = (ei[j] - ei[j + 1]) / 2;
        er[j] = er[j + 1] = re;
        ei[j] = im;
        ei[j + 1] = -im;
      }
  TriangularEigenvectors(Tre, complexT ? Tim : nullptr, n, Tre, complexT ? Tim : nullptr, work);
  matrixAt(ctx, 0, &V, KRNErrWrongType);
  if (complexT) MultComplexMatrices(n, n, n, Ure, Tre, V.re); // V's imaginary plane follows its real one
  else MultRealMatrices(n, n, n, Ure, Tre, V.re);
  for (int32_t i = 0; i < n; ++i) // the eigenvectors of A from those of the balanced matrix
    for (int32_t j = 0; j < n; ++j) {
      V.re[at(i, j, n)] *= factors[i];
      if (complexT) V.im[at(i, j, n)] *= factors[i];
    }
  for (int32_t j = 0; j < n; ++j) NormaliseEigenvector(V.re, complexT ? V.im : nullptr, n, j);
  if (pairs)
    for (int32_t j = 0; j + 1 < n; ++j)
      if (taken[j])
        for (int32_t i = 0; i < n; ++i) {
          V.re[at(i, j + 1, n)] = V.re[at(i, j, n)];
          V.im[at(i, j + 1, n)] = -V.im[at(i, j, n)];
        }
  // Vectors that the balancing turned away from A's own (a cluster within rounding of the
  // balanced matrix) are made again from A; sr, si serve as the eigenvalues in the copy's units.
  // Factors within a ratio r of each other change a residual relative to the matrix by r^2 at
  // most, so with r <= 2 there is nothing to check.
  double least = factors[0], most = factors[0];
  for (int32_t k = 1; k < n; ++k) {
    least = std::fmin(least, factors[k]);
    most = std::fmax(most, factors[k]);
  }
  if (most > 2 * least) {
    for (int32_t k = 0; k < n; ++k) {
      sr[k] = std::ldexp(er[k], -copyExponent);
      si[k] = std::ldexp(ei[k], -copyExponent);
    }
    RefineEigenvectors(copy, complexA, n, sr, pairs ? taken : nullptr, V.re, area);
    if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  }

  std::memcpy(sr, er, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(si, ei, sizeof(double) * static_cast<size_t>(n));
  const bool complexValues = anyNonzero(ei, n);
  if (complexValues) ShellSortCplx(sr, si, n, 1, 0);
  else ShellSort1(sr, n, 1, 0);
  matchPositions(er, ei, sr, si, n, position, taken);
  // Column k of V <- column position[k], one row at a time through the buffer.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t part = 0; part < 2; ++part) {
      double *row = (part == 0 ? V.re : V.im) + at(i, 0, n);
      for (int32_t k = 0; k < n; ++k) work[k] = row[position[k]];
      std::memcpy(row, work, sizeof(double) * static_cast<size_t>(n));
    }
  matrixAt(ctx, 1, &D, KRNErrWrongType);
  for (int32_t k = 0; k < n; ++k) {
    D.re[at(k, k, n)] = sr[k];
    D.im[at(k, k, n)] = si[k];
  }
  if (!complexT) KRN_RealPart(ctx);
  if (!complexValues) numargs::makeRealAt(ctx, 1);
  KRN_RemoveObjects(ctx, 2, 1);
  return KRNOk;
}

// Eigenvalues of a real symmetric A in ascending order, with V and D on request.
int32_t symmetricEigen(KRNContext *ctx, int32_t n, bool withVectors) {
  Matrix a, D, V, e;
  if (withVectors) {
    if (const int32_t rc = pushZeros(ctx, n, n, false, &D)) return rc;
    if (const int32_t rc = pushZeros(ctx, n, n, false, &V)) return rc;
  } else if (const int32_t rc = pushZeros(ctx, n, 1, false, &e)) {
    return rc;
  }
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, n + EigSymmetricScratch(n), 0, &area)) return rc;
  const int32_t outputs = withVectors ? 2 : 1;
  matrixAt(ctx, outputs, &a, KRNErrWrongType);
  double *d = withVectors ? area : e.re;
  // Into range by a power of two (the argument is ours to change), the values scaled back.
  const int32_t exponent = ScaleIntoRange(a.re, nullptr, static_cast<int64_t>(n) * n);
  if (!EigSymmetric(a.re, n, d, withVectors ? V.re : nullptr, area + n)) return KRNErrNoConvergence;
  ScaleByPowerOfTwo(d, nullptr, n, exponent);
  if (withVectors)
    for (int32_t i = 0; i < n; ++i) D.re[at(i, i, n)] = d[i];
  KRN_RemoveObjects(ctx, outputs, 1);
  return KRNOk;
}

// Eigenvalues alone of a complex or nonsymmetric real A, in the order the kernel finds them.
int32_t eigenvaluesOnly(KRNContext *ctx, int32_t n, bool complexA) {
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, 3 * static_cast<int64_t>(n), 2 * static_cast<int64_t>(n), &area)) return rc;
  double *er = area, *ei = area + n;
  Matrix a;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  if (complexA) {
    const int32_t exponent = PrepareForEigenvalues(a.re, a.im, n, er); // er: the factors, not needed
    if (!SchurComplex(a.re, a.im, n, nullptr, nullptr, area)) return KRNErrNoConvergence;
    // The diagonal is read into er, ei after the kernel is done with its work area.
    for (int32_t i = 0; i < n; ++i) {
      er[i] = std::ldexp(a.re[at(i, i, n)], exponent);
      ei[i] = std::ldexp(a.im[at(i, i, n)], exponent);
    }
  } else if (!EigReal(a.re, n, reinterpret_cast<int32_t *>(area + 2 * n), er, ei)) {
    return KRNErrNoConvergence;
  }
  const bool complexValues = anyNonzero(ei, n);
  Matrix e;
  if (const int32_t rc = pushZeros(ctx, n, 1, complexValues, &e)) return rc;
  std::memcpy(e.re, er, sizeof(double) * static_cast<size_t>(n));
  if (complexValues) std::memcpy(e.im, ei, sizeof(double) * static_cast<size_t>(n));
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// eig of a matrix with an Inf or NaN element: a triangular one has its diagonal for
// eigenvalues (in its order, or sorted as D), any other NaN ones; the vectors are NaN.
int32_t nonFiniteEigen(KRNContext *ctx, int32_t n, bool withVectors) {
  Matrix a, e, D, V;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  const bool triangular = numlinalg::zeroOutsideBand(a, 0, n) || numlinalg::zeroOutsideBand(a, n, 0);
  bool complexValues = false;
  for (int32_t i = 0; triangular && a.complex() && i < n; ++i) complexValues = complexValues || a.im[at(i, i, n)] != 0;
  if (!withVectors) {
    if (const int32_t rc = pushZeros(ctx, n, 1, complexValues, &e)) return rc;
  } else {
    if (const int32_t rc = pushZeros(ctx, n, n, complexValues, &D)) return rc;
    if (const int32_t rc = pushZeros(ctx, n, n, false, &V)) return rc;
  }
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, 2 * static_cast<int64_t>(n), 0, &area)) return rc;
  const int32_t outputs = withVectors ? 2 : 1;
  matrixAt(ctx, outputs, &a, KRNErrWrongType);
  double *sr = area, *si = area + n;
  for (int32_t i = 0; i < n; ++i) {
    sr[i] = triangular ? a.re[at(i, i, n)] : std::nan("");
    si[i] = complexValues ? a.im[at(i, i, n)] : 0;
  }
  if (!withVectors) {
    matrixAt(ctx, 0, &e, KRNErrWrongType);
    std::memcpy(e.re, sr, sizeof(double) * static_cast<size_t>(n));
    if (complexValues) std::memcpy(e.im, si, sizeof(double) * static_cast<size_t>(n));
  } else {
    if (complexValues) ShellSortCplx(sr, si, n, 1, 0);
    else ShellSort1(sr, n, 1, 0);
    matrixAt(ctx, 1, &D, KRNErrWrongType);
    matrixAt(ctx, 0, &V, KRNErrWrongType);
    for (int32_t k = 0; k < n; ++k) {
      D.re[at(k, k, n)] = sr[k];
      if (complexValues) D.im[at(k, k, n)] = si[k];
    }
    numlinalg::fillNaN(V.re, nullptr, n, n - 1);
  }
  KRN_RemoveObjects(ctx, outputs, 1);
  return KRNOk;
}

} // namespace

int32_t XF_Eig(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongArgTypes)) return rc;
  if (!a.empty() && !a.square()) return KRNErrNonSquare;
  const bool withVectors = outputCount(nargout) >= 2;
  if (a.empty()) return withVectors ? emptyOutputs(ctx, 2) : KRNOk;
  const int32_t n = a.n;
  if (!numlinalg::allFinite(a)) return nonFiniteEigen(ctx, n, withVectors);
  if (!a.complex() && exactlySymmetric(a.re, n)) return symmetricEigen(ctx, n, withVectors);
  return withVectors ? eigenvectors(ctx, n) : eigenvaluesOnly(ctx, n, a.complex());
}

int32_t XF_Schur(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  bool complexForm = false;
  if (nargin == 2) {
    uint8_t *text = nullptr;
    int32_t len = 0;
    if (const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) return rc;
    const char letter = len > 0 ? static_cast<char>(text[0]) : 'r';
    if (letter != 'c' && letter != 'r') return KRNErrUnknownOption;
    complexForm = letter == 'c';
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongType)) return rc;
  if (!a.empty() && !a.square()) return KRNErrNonSquare;
  const bool withU = outputCount(nargout) >= 2;
  const int32_t n = a.n;
  Matrix u;
  if (withU)
    if (const int32_t rc = pushZeros(ctx, n, n, a.complex(), &u)) return rc;
  if (n == 0) return KRNOk;
  const int32_t tDepth = withU ? 1 : 0;
  if (!numlinalg::allFinite(a)) { // an upper triangular T with U = I, or NaN
    matrixAt(ctx, tDepth, &a, KRNErrWrongType);
    if (numlinalg::zeroOutsideBand(a, 0, n)) {
      if (withU) numlinalg::setIdentity(u.re, u.im, n);
      return KRNOk;
    }
    numlinalg::fillNaN(a.re, a.im, n, 0);
    if (withU) numlinalg::fillNaN(u.re, u.im, n, n - 1);
    return KRNOk;
  }
  double *work = nullptr;
  const int64_t workLen = SchurScratch(n);
  if (const int32_t rc = scratch(ctx, workLen, 0, &work)) return rc;
  matrixAt(ctx, tDepth, &a, KRNErrWrongType);
  if (a.complex())
    return SchurComplex(a.re, a.im, n, withU ? u.re : nullptr, withU ? u.im : nullptr, work, workLen) ? KRNOk
                                                                                                      : KRNErrNoConvergence;
  // A real matrix far from 1 is brought into range here rather than by the kernel, so that the
  // conversion to the complex form also works on T in range (a 2 x 2 block's small subdiagonal
  // element keeps its digits) and T is scaled back once, at the end.
  const int32_t exponent = ScaleIntoRange(a.re, nullptr, static_cast<int64_t>(n) * n);
  uint8_t complexBlock = 0;
  if (!SchurReal(a.re, n, withU ? u.re : nullptr, &complexBlock, work, workLen)) return KRNErrNoConvergence;
  if (complexForm && complexBlock) {
    if (const int32_t rc = numargs::makeComplexAt(ctx, tDepth)) return rc;
    if (withU)
      if (const int32_t rc = numargs::makeComplexAt(ctx, 0)) return rc;
    matrixAt(ctx, tDepth, &a, KRNErrWrongType);
    if (withU) matrixAt(ctx, 0, &u, KRNErrWrongType);
    SchurRealToComplex(a.re, a.im, withU ? u.re : nullptr, withU ? u.im : nullptr, n);
  }
  ScaleByPowerOfTwo(a.re, a.im, static_cast<int64_t>(n) * n, exponent);
  return KRNOk;
}
