// sqrtm, logm and funm: a function of a square matrix through its Schur form A = U*T*U^H,
// F = U*f(T)*U^H. The user data selects the function: 's' the principal square root, 'l' the
// principal logarithm, 'f' a user function of one scalar.
//
// sqrtm and logm compute f(T) by methods that hold for repeated eigenvalues too (the Schur
// method's recurrence for the square root, inverse scaling and squaring for the logarithm; see
// triangular_functions.cpp), from the real Schur form when A is real and its eigenvalues are
// real and positive (nonnegative for the square root), else from the complex one. Their error
// estimate is the relative residual of the result in its defining equation,
// |F*F - A|_F / |A|_F or |expm(F) - A|_F / |A|_F, clamped to [eps, 1] (1 also when it is not
// finite). logm of a singular matrix, whose logarithm has infinite elements, and funm use
// Parlett's recurrence and its error estimate.
//
// funm calls the user's function once per diagonal element of T through the re-entry protocol:
// while it runs, the state lies on the value stack, deepest first: T (the argument, made
// complex), the function, U, F (zero but for the diagonal computed so far) and k, the 1-based
// index of the element being computed. Nothing lives outside the stack, so an error or a cancel
// in the user's code simply abandons the call.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/linear_algebra_functions.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

using numargs::Matrix;
using numargs::matrixAt;
using numkernel::Cx;

namespace {

constexpr uintptr_t kLogarithm = 'l', kUserFunction = 'f'; // else 's', the square root

inline int64_t diagonal(int32_t i, int32_t n) { return static_cast<int64_t>(i) * n + i; }

// Depth of T in [T, function, U, F] once k and the result are popped.
constexpr int32_t kDepthT = 3;

// Pushes k and T[k-1][k-1] and calls the function (then at depth 4) with them.
int32_t callForElement(KRNContext *ctx, int32_t k, int32_t tDepth) {
  Matrix t;
  matrixAt(ctx, tDepth, &t, KRNErrWrongType);
  const Cx z = numkernel::load(t.re, t.im, diagonal(k - 1, t.n));
  if (const int32_t rc = KRN_PushReal(ctx, k)) return rc;
  if (const int32_t rc = KRN_PushComplex(ctx, z.re, z.im)) return rc;
  return KRN_ExecUFnFromXFn(ctx, 4, 1, 1, 1);
}

// The state [T, (function,) U, F] on the stack: Parlett's recurrence, the real part when the
// imaginary one is negligible, and the outputs F (and err) in place of the state.
int32_t finish(KRNContext *ctx, int32_t nargout, bool withFunction) {
  const bool withErr = numargs::outputCount(nargout) >= 2;
  const int32_t stateValues = withFunction ? 4 : 3;
  Matrix f, u, t;
  matrixAt(ctx, 0, &f, KRNErrWrongType);
  matrixAt(ctx, 1, &u, KRNErrWrongType);
  matrixAt(ctx, stateValues - 1, &t, KRNErrWrongType);
  uint8_t complexResult = 1;
  double err = 0;
  Parlett(t.re, t.im, u.re, u.im, f.n, f.re, f.im, &complexResult, withErr ? &err : nullptr);
  if (!complexResult) KRN_RealPart(ctx);
  if (withErr) {
    if (const int32_t rc = KRN_PushReal(ctx, err)) return rc;
    KRN_SwapObjects(ctx, 2);
    KRN_RemoveObjects(ctx, 2, stateValues - 1);
  } else {
    KRN_RemoveObjects(ctx, 1, stateValues - 1);
  }
  return KRNOk;
}

// |X|_F of the n x n planes (im may be null), scaled against overflow.
double frobenius(const double *re, const double *im, int64_t count) {
  double largest = 0;
  for (int64_t k = 0; k < count; ++k) largest = std::fmax(largest, std::fmax(std::fabs(re[k]), im ? std::fabs(im[k]) : 0));
  if (!(largest > 0) || !std::isfinite(largest)) return largest;
  double sum = 0;
  for (int64_t k = 0; k < count; ++k) {
    const double r = re[k] / largest, i = im ? im[k] / largest : 0;
    sum += r * r + i * i;
  }
  return std::sqrt(sum) * largest;
}

// C = A*B^T (B^H for complex planes, the imaginary plane right after the real one in each of
// A, B and C), through a transposed copy in scratch (n^2 or 2n^2 doubles).
void multiplyByAdjoint(const double *A, const double *B, int32_t n, bool complex, double *C, double *scratch) {
  const int64_t square = static_cast<int64_t>(n) * n;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      scratch[numargs::at(j, i, n)] = B[numargs::at(i, j, n)];
      if (complex) scratch[square + numargs::at(j, i, n)] = -B[square + numargs::at(i, j, n)];
    }
  if (complex) MultComplexMatrices(n, n, n, A, scratch, C);
  else MultRealMatrices(n, n, n, A, scratch, C);
}

// The relative residual of F (n x n, both planes in F's value, the imaginary after the real)
// as the square root or the logarithm of A, clamped to [eps, 1]. area: 2n^2 doubles for the
// square root, 8n^2 + 2n for the logarithm.
double residualEstimate(const Matrix &a, const double *F, bool complex, bool logarithm, double *area) {
  const int32_t n = a.n;
  const int64_t square = static_cast<int64_t>(n) * n, planes = complex ? 2 : 1;
  double *P = area, *Q = area + 2 * square, *work = area + 4 * square;
  if (logarithm) {
    std::memcpy(Q, F, sizeof(double) * static_cast<size_t>(planes * square));
    if (complex) ExpmComplex(Q, n, P, work);
    else ExpmReal(Q, n, P, work);
  } else if (complex) {
    MultComplexMatrices(n, n, n, F, F, P);
  } else {
    MultRealMatrices(n, n, n, F, F, P);
  }
  for (int64_t k = 0; k < square; ++k) {
    P[k] -= a.re[k];
    if (complex) P[square + k] -= a.im ? a.im[k] : 0;
  }
  const double normA = frobenius(a.re, a.im, square);
  double err = frobenius(P, complex ? P + square : nullptr, square);
  err = normA > 0 ? err / normA : err;
  if (!(err <= 1)) return 1; // also NaN
  return err < kNumEps ? kNumEps : err;
}

// sqrtm and logm of the matrix A on top (square, not empty): [A] -> [F] or [err, F].
int32_t principalFunction(KRNContext *ctx, int32_t nargout, uintptr_t which) {
  const bool withErr = numargs::outputCount(nargout) >= 2, logarithm = which == kLogarithm;
  Matrix a, f;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  const int32_t n = a.n;
  if (const int32_t rc = numargs::pushZeros(ctx, n, n, true, &f)) return rc;
  const int64_t square = static_cast<int64_t>(n) * n;
  // Both planes of each: T and U; for the square root (over T) the product W and 2n of work;
  // for the logarithm L, then its work of 4n^2 + 4n, which later holds W. The residual takes
  // 8n^2 + 2n for the logarithm, 2n^2 for the square root, from the start.
  double *area = nullptr;
  const int64_t units = logarithm ? 10 * square + 4 * static_cast<int64_t>(n) : 6 * square + 2 * static_cast<int64_t>(n);
  if (const int32_t rc = numargs::scratch(ctx, units, 0, &area)) return rc;
  double *Tre = area, *Tim = Tre + square, *Ure = area + 2 * square, *Uim = Ure + square;
  double *Rre = logarithm ? area + 4 * square : Tre, *Rim = Rre + square;
  double *W = logarithm ? area + 6 * square : area + 4 * square, *work = area + 6 * square;
  matrixAt(ctx, 1, &a, KRNErrWrongType);
  uint8_t complexForm = 0;
  if (!SchurOfMatrix(a.re, a.im, n, Tre, Ure, nullptr, &complexForm, work)) return KRNErrNoConvergence;
  const bool complexT = complexForm != 0;
  if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  // A real T keeps to real arithmetic when its function is real.
  bool singular = false, realRoots = !complexT;
  for (int32_t i = 0; i < n; ++i) {
    const double re = Tre[diagonal(i, n)], im = complexT ? Tim[diagonal(i, n)] : 0;
    singular = singular || (re == 0 && im == 0);
    if (!complexT && (logarithm ? !(re > 0) : !(re >= 0))) realRoots = false;
  }
  if (!complexT && !realRoots) {
    std::memset(Tim, 0, sizeof(double) * static_cast<size_t>(square));
    std::memset(Uim, 0, sizeof(double) * static_cast<size_t>(square));
  }
  const bool complexF = !realRoots;
  matrixAt(ctx, 0, &f, KRNErrWrongType);
  double err = 0;
  if (logarithm && singular) { // infinite elements: Parlett's recurrence, as funm
    for (int32_t i = 0; i < n; ++i) {
      const Cx z = numkernel::load(Tre, Tim, diagonal(i, n));
      numkernel::store(f.re, f.im, diagonal(i, n), {std::log(z.re * z.re + z.im * z.im) / 2, std::atan2(z.im, z.re)});
    }
    uint8_t complexResult = 1;
    Parlett(Tre, Tim, Ure, Uim, n, f.re, f.im, &complexResult, withErr ? &err : nullptr);
    if (!complexResult) KRN_RealPart(ctx);
  } else {
    if (logarithm) TriangularLog(Tre, complexF ? Tim : nullptr, n, Rre, complexF ? Rim : nullptr, work);
    else TriangularSqrt(Tre, complexF ? Tim : nullptr, n, Rre, complexF ? Rim : nullptr, work);
    // F = U*R*U^H: W = U*R, then F = W*U^H (U^H formed over T).
    if (complexF) MultComplexMatrices(n, n, n, Ure, Rre, W);
    else MultRealMatrices(n, n, n, Ure, Rre, W);
    multiplyByAdjoint(W, Ure, n, complexF, f.re, Tre);
    // Real when the imaginary part is negligible: 10 eps |F|_1 against |Im F|_1.
    bool complexResult = complexF;
    if (complexF) {
      double normF = 0, normIm = 0;
      for (int32_t j = 0; j < n; ++j) {
        double sum = 0, sumIm = 0;
        for (int32_t i = 0; i < n; ++i) {
          sum += numkernel::modulus(numkernel::load(f.re, f.im, numargs::at(i, j, n)));
          sumIm += std::fabs(f.im[numargs::at(i, j, n)]);
        }
        normF = std::fmax(normF, sum);
        normIm = std::fmax(normIm, sumIm);
      }
      complexResult = 10 * kNumEps * normF < normIm;
    }
    if (withErr) {
      matrixAt(ctx, 1, &a, KRNErrWrongType);
      err = residualEstimate(a, f.re, complexResult, logarithm, Tre);
    }
    if (!complexResult) KRN_RealPart(ctx);
  }
  if (withErr) {
    if (const int32_t rc = KRN_PushReal(ctx, err)) return rc;
    KRN_SwapObjects(ctx, 2);
    KRN_RemoveObjects(ctx, 2, 1);
  } else {
    KRN_RemoveObjects(ctx, 1, 1);
  }
  return KRNOk;
}

// The first call: checks, then sqrtm and logm; for funm the Schur form, F and the first call
// of the user's function.
int32_t start(KRNContext *ctx, int32_t nargin, int32_t nargout, uintptr_t which) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  const bool withFunction = which == kUserFunction;
  const int32_t aDepth = withFunction ? 1 : 0;
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, aDepth, &a, KRNErrWrongType)) return rc;
  if (!a.empty() && !a.square()) return KRNErrNonSquare;
  if (a.empty()) {
    if (withFunction) KRN_RemoveObjects(ctx, 0, 1);
    if (numargs::outputCount(nargout) < 2) return KRNOk;
    if (const int32_t rc = KRN_PushReal(ctx, 0)) return rc;
    KRN_SwapObjects(ctx, 2);
    return KRNOk;
  }
  if (!withFunction) return principalFunction(ctx, nargout, which);
  const int32_t n = a.n;
  if (!a.complex())
    if (const int32_t rc = numargs::makeComplexAt(ctx, aDepth)) return rc;
  Matrix u, f;
  if (const int32_t rc = numargs::pushZeros(ctx, n, n, true, &u)) return rc;
  double *work = nullptr;
  const int64_t workLen = SchurScratch(n);
  if (const int32_t rc = numargs::scratch(ctx, workLen, 0, &work)) return rc;
  matrixAt(ctx, aDepth + 1, &a, KRNErrWrongType);
  if (!SchurComplex(a.re, a.im, n, u.re, u.im, work, workLen)) return KRNErrNoConvergence;
  if (const int32_t rc = numargs::pushZeros(ctx, n, n, true, &f)) return rc;
  matrixAt(ctx, aDepth + 2, &a, KRNErrWrongType);
  return callForElement(ctx, 1, kDepthT);
}

// Re-entry of funm with the function's result on top of [T, function, U, F, k].
int32_t resume(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin != -2) return KRNErrIllegal;
  int32_t numel = 0;
  if (KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel) != KRNOk || numel != 1) return KRNErrNonVector;
  if (KRN_IsCharArray(ctx, 0) == 0 && KRN_IsLogicalArray(ctx, 0) == 0)
    KRN_NumToFloat(ctx, 0, false, nullptr); // integer and single results count as doubles
  double re = 0, im = 0;
  if (const int32_t rc = KRN_PopComplex(ctx, &re, &im)) return rc;
  double k = 0;
  if (const int32_t rc = KRN_PopReal(ctx, &k)) return rc;
  Matrix f;
  matrixAt(ctx, 0, &f, KRNErrWrongType);
  const int32_t index = static_cast<int32_t>(k), n = f.n;
  if (index < 1 || index > n) return KRNErrIllegal;
  numkernel::store(f.re, f.im, diagonal(index - 1, n), {re, im});
  if (index < n) return callForElement(ctx, index + 1, kDepthT);
  return finish(ctx, nargout, true);
}

} // namespace

int32_t XF_Funm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(userData);
  if (nargin < 0) return resume(ctx, nargin, nargout);
  return start(ctx, nargin, nargout, which);
}
