// Helpers of the solvers that call user code: state vectors kept on the value stack, the call
// of the user function through the re-entry protocol, optional numeric arguments and traces.
// Owns no memory; every address handed out points into the value stack and is valid until the
// next push or removal below it.
#include "numerics/solvers/solver_support.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "numerics/solvers/optimisation.h"
#include "runtime/error_codes.h"
#include "runtime/options.h"
#include "runtime/streams.h"
#include "vm/vm.h"

namespace numsolver {

// Pushes a 1-by-n real row and zeroes all n elements, so every state field starts at 0; *state
// points into the value stack.
int32_t pushState(KRNContext *ctx, int32_t n, double **state) {
  const int32_t rc = KRN_PushMatrix(ctx, 1, n, state, nullptr);
  if (rc == KRNOk) std::memset(*state, 0, 8 * static_cast<size_t>(n));
  return rc;
}

// Returns the real data only if the object at depth is a real 1-by-n row; any other object gives
// nullptr, which the resume paths turn into KRNErrIllegal.
double *stateAt(KRNContext *ctx, int32_t depth, int32_t n) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (KRN_GetMatrix(ctx, depth, &rows, &cols, &re, &im) != KRNOk) return nullptr;
  if (rows != 1 || cols != n || im != nullptr) return nullptr;
  return re;
}

// On re-entry nargin is negative and encodes the number of results as -nargin - 1, so nargin = -3
// means two. None is an error; beyond one, results - 1 objects are removed from depth 1, leaving
// one on top for the caller to pop.
int32_t oneResult(KRNContext *ctx, int32_t nargin) {
  const int32_t results = -nargin - 1;
  if (results < 1) return KRNErrTooManyArgout;
  if (results > 1) KRN_RemoveObjects(ctx, 1, results - 1);
  return KRNOk;
}

int32_t callUser(KRNContext *ctx, int32_t funDepth, int32_t nargs) {
  return KRN_ExecUFnFromXFn(ctx, funDepth, nargs, 1, 1);
}

// NaN fails the comparison with itself, and either infinity exceeds DBL_MAX in magnitude.
bool notFinite(double v) { return v != v || std::fabs(v) > DBL_MAX; }

// Trace output goes to stream 2, as it does in traceReal and traceEol.
void trace(KRNContext *ctx, const char *text) {
  KRN_Write(ctx, 2, reinterpret_cast<const uint8_t *>(text), -1);
}
void traceReal(KRNContext *ctx, double x) { KRN_WriteReal(ctx, 2, x); }
void traceEol(KRNContext *ctx) { KRN_WriteEol(ctx, 2); }

// Each option falls back to the value already in o, so the caller's defaults survive an absent or
// empty option. Reading stops at the first failure.
int32_t readOptimOptions(KRNContext *ctx, int32_t depth, OptimOptions *o) {
  int32_t rc = KRNOk;
  if ((rc = KRNGetRealOpt(ctx, depth, "TolX", optimOptTable, o->tolX, &o->tolX)) != KRNOk ||
      (rc = KRNGetRealOpt(ctx, depth, "MaxIter", optimOptTable, o->maxIter, &o->maxIter)) != KRNOk ||
      (rc = KRNGetRealOpt(ctx, depth, "MaxFunEvals", optimOptTable, o->maxFunEvals,
                          &o->maxFunEvals)) != KRNOk)
    return rc;
  return KRNGetRealOpt(ctx, depth, "Display", optimOptTable, o->display, &o->display);
}

// The start value at depth nargin - 1 must hold one or two elements: a scalar gives lower ==
// upper, and a pair must be ordered.
int32_t startScalarSearch(KRNContext *ctx, int32_t nargin, const ScalarSearch &search,
                          double **state, double *lower, double *upper) {
  double *s = nullptr;
  int32_t rc = pushState(ctx, search.stateSize, &s);
  if (rc != KRNOk) return rc;
  s[1] = nargin;
  OptimOptions o{search.tolXMin, search.maxIter, search.maxFunEvals, 0};
  if (nargin > 2 && (rc = readOptimOptions(ctx, nargin - 2, &o)) != KRNOk) return rc;
  int32_t rows = 0, cols = 0;
  double *x0 = nullptr;
  if ((rc = KRN_GetMatrix(ctx, nargin - 1, &rows, &cols, &x0, nullptr)) != KRNOk) return rc;
  const int64_t count = int64_t{rows} * cols;
  if (count < 1 || count > 2) return KRNErrBadSize;
  *lower = x0[0];
  *upper = x0[count - 1];
  if (*lower > *upper) return KRNErrBadArg;
  // The state is fetched again before the options are stored, rather than reusing the pointer from
  // the push.
  s = stateAt(ctx, 0, search.stateSize);
  double *opt = s + search.optionsAt;
  // A tolerance below tolXMin, or NaN, becomes tolXMin. For example, 1e-20 with a minimum of 1e-10
  // gives 1e-10.
  opt[0] = o.tolX < search.tolXMin || o.tolX != o.tolX ? search.tolXMin : o.tolX;
  opt[1] = o.maxIter;
  opt[2] = o.maxFunEvals;
  opt[3] = o.display != 0 ? 1 : 0;
  *state = s;
  return KRNOk;
}

int32_t resumeScalarSearch(KRNContext *ctx, int32_t nargin, const ScalarSearch &search, double *v,
                           double **state) {
  int32_t rc = oneResult(ctx, nargin);
  if (rc != KRNOk) return rc;
  if ((rc = KRN_PopReal(ctx, v)) != KRNOk) return rc;
  *state = stateAt(ctx, 0, search.stateSize);
  return *state != nullptr ? KRNOk : KRNErrIllegal;
}

int32_t callScalarFunction(KRNContext *ctx, int32_t nargin, double x) {
  // Above the arguments lie the state vector, x and the copies of p1 ... pk.
  const int32_t extra = nargin > 3 ? nargin - 3 : 0;
  // Above the arguments lie the state, x and the k = nargin - 3 extra copies, so fun, the deepest
  // argument, sits at depth 1 + k + 1 + (nargin - 1). For nargin = 5, that is 1 + 2 + 1 + 4 = 8,
  // matching 2 * 5 - 2.
  const int32_t funDepth = nargin <= 3 ? nargin + 1 : 2 * nargin - 2;
  int32_t rc = KRN_PushReal(ctx, x);
  if (rc == KRNOk) rc = KRN_PickObjects(ctx, 2, extra);
  if (rc != KRNOk) return rc;
  return callUser(ctx, funDepth, 1 + extra);
}

} // namespace numsolver

// An empty matrix or an empty integer array yields dflt. A 1-by-1 real yields its value, and an
// integer scalar of 1, 2, 4 or 8 bytes is converted by its signedness.
int32_t GetRealOpt(KRNContext *ctx, int32_t depth, double dflt, double *out) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr;
  if (KRN_GetMatrix(ctx, depth, &rows, &cols, &re, nullptr) == KRNOk) {
    if (rows == 0 || cols == 0) {
      *out = dflt;
      return KRNOk;
    }
    if (rows != 1 || cols != 1) return KRNErrBadSize;
    *out = re[0];
    return KRNOk;
  }
  int32_t numel = 0, size = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  const int32_t rc = KRN_GetIntArray(ctx, depth, nullptr, nullptr, &numel, &size, &isUnsigned, &data);
  if (rc != KRNOk) return rc;
  if (numel == 0) {
    *out = dflt;
    return KRNOk;
  }
  if (numel != 1) return KRNErrBadSize;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  switch (size) {
  case 1:
    *out = isUnsigned ? double(p[0]) : double(static_cast<int8_t>(p[0]));
    break;
  case 2: {
    uint16_t v;
    std::memcpy(&v, p, 2);
    *out = isUnsigned ? double(v) : double(static_cast<int16_t>(v));
    break;
  }
  case 4: {
    uint32_t v;
    std::memcpy(&v, p, 4);
    *out = isUnsigned ? double(v) : double(static_cast<int32_t>(v));
    break;
  }
  default: {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if (!isUnsigned) *out = double(static_cast<int64_t>(v));
    else if (v >> 63) *out = 2 * double(v >> 1); // halved and doubled, as the top bit demands
    else *out = double(v);
    break;
  }
  }
  return KRNOk;
}
