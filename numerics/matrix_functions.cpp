// sqrtm, logm and funm: a function of a square matrix through its complex Schur form
// A = U*T*U^H and Parlett's recurrence, F = U*f(T)*U^H, with Parlett's error estimate as the
// optional second output. The user data selects the function: 's' the principal square root,
// 'l' the principal logarithm, 'f' a user function of one scalar.
//
// funm calls the user's function once per diagonal element of T through the re-entry protocol:
// while it runs, the state lies on the value stack, deepest first: T (the argument, made
// complex), the function, U, F (zero but for the diagonal computed so far) and k, the 1-based
// index of the element being computed. Nothing lives outside the stack, so an error or a cancel
// in the user's code simply abandons the call.
#include <cmath>

#include "numerics/complex_scalar.h"
#include "numerics/eigen_kernels.h"
#include "numerics/linear_algebra_functions.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

using numargs::Matrix;
using numargs::matrixAt;
using numkernel::Cx;

namespace {

constexpr uintptr_t kSquareRoot = 's', kLogarithm = 'l', kUserFunction = 'f';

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

// The first call: checks, Schur form, F with its diagonal for sqrtm and logm; funm's first call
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
  if (withFunction) return callForElement(ctx, 1, kDepthT);
  for (int32_t i = 0; i < n; ++i) {
    const Cx z = numkernel::load(a.re, a.im, diagonal(i, n));
    const Cx value = which == kSquareRoot ? numkernel::squareRoot(z) : Cx{std::log(z.re * z.re + z.im * z.im) / 2, std::atan2(z.im, z.re)};
    numkernel::store(f.re, f.im, diagonal(i, n), value);
  }
  return finish(ctx, nargout, false);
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
