// Adaptive quadrature `quad`: successive trapezoid phases on 2^(k-2) new midpoints, each
// followed by one Richardson step (Simpson's rule), until two extrapolated values agree.
//
// The integrand is called once per point through the re-entry protocol. All state is the 1 x 13
// state vector pushed above the call's arguments (layout below); abandoning the call at any
// point leaves nothing once the engine unwinds the frame.
#include <cmath>

#include "numerics/calculus_functions.h"
#include "numerics/solvers/solver_support.h"
#include "runtime/error_codes.h"

namespace {

using namespace numsolver;

// State vector elements.
enum : int32_t {
  kNargin,      // nargin of the first call
  kPhase,       // k, from 1
  kNewPoints,   // 2^(k-2) for k >= 2
  kDone,        // points of the phase evaluated so far
  kLower,       // a
  kUpper,       // b
  kPoint,       // x, the point being evaluated
  kSum,         // sum of the phase's values (phase 1: f(a))
  kTrapezoid,   // T_k
  kPrevTrap,    // T_(k-1)
  kPrevRich,    // R_(k-1)
  kTolerance,
  kTrace,
  kStateSize
};

constexpr double kDefaultTolerance = 1.4901161193847656e-08; // 2^-26, the default
constexpr int32_t kLastPhase = 13;

int32_t extraCount(const double *s) { return code(s[kNargin]) > 5 ? code(s[kNargin]) - 5 : 0; }

// Calls fun at s[kPoint] with the extra arguments after it.
int32_t evaluate(KRNContext *ctx, const double *s) {
  const int32_t nargin = code(s[kNargin]), extra = extraCount(s);
  const double x = s[kPoint];
  int32_t rc = KRN_PushReal(ctx, x);
  if (rc == KRNOk) rc = KRN_PickObjects(ctx, 2, extra);
  if (rc != KRNOk) return rc;
  return callUser(ctx, nargin + 1 + extra, 1 + extra);
}

int32_t start(KRNContext *ctx, int32_t nargin) {
  double *s = nullptr;
  int32_t rc = pushState(ctx, kStateSize, &s);
  if (rc != KRNOk) return rc;
  s[kNargin] = nargin;
  double traceFlag = 0, tol = 0;
  if (nargin >= 5 && (rc = GetRealOpt(ctx, nargin - 4, 0, &traceFlag)) != KRNOk) return rc;
  if (nargin >= 4 && (rc = GetRealOpt(ctx, nargin - 3, 0, &tol)) != KRNOk) return rc;
  double a = 0, b = 0;
  if ((rc = KRN_GetReal(ctx, nargin - 1, &a)) != KRNOk) return rc;
  if ((rc = KRN_GetReal(ctx, nargin - 2, &b)) != KRNOk) return rc;
  s[kTrace] = traceFlag != 0 ? 1 : 0;
  // A positive tolerance is used as given; zero, a negative one or NaN means 2^-26.
  s[kTolerance] = tol > 0 ? tol : kDefaultTolerance;
  s[kLower] = a;
  s[kUpper] = b;
  s[kPhase] = 1;
  s[kPrevTrap] = s[kPrevRich] = INFINITY;
  s[kPoint] = a;
  return evaluate(ctx, s);
}

// End of phase k: the extrapolated value, the convergence test and the next phase.
int32_t endPhase(KRNContext *ctx, double *s) {
  const int32_t k = code(s[kPhase]);
  const double richardson = (4 * s[kTrapezoid] - s[kPrevTrap]) / 3;
  if (k > 3 && std::fabs(richardson - s[kPrevRich]) <= (std::fabs(s[kPrevRich]) + 1e-6) * s[kTolerance]) {
    KRN_RemoveObjects(ctx, 0, code(s[kNargin]) + 1);
    return KRN_PushReal(ctx, richardson);
  }
  if (k >= kLastPhase) return KRNErrNoConvergence;
  if (s[kTrace] != 0) {
    trace(ctx, "Phase ");
    traceReal(ctx, k);
    trace(ctx, ": ");
    traceReal(ctx, std::ldexp(1.0, k - 1) + 1);
    trace(ctx, " points, y=");
    traceReal(ctx, richardson);
    traceEol(ctx);
  }
  s[kPrevTrap] = s[kTrapezoid];
  s[kPrevRich] = richardson;
  s[kPhase] = k + 1;
  s[kSum] = 0;
  s[kDone] = 0;
  s[kNewPoints] = std::ldexp(1.0, k - 1);
  s[kPoint] = s[kLower] + ((s[kUpper] - s[kLower]) * 0.5) / s[kNewPoints];
  return evaluate(ctx, s);
}

int32_t resume(KRNContext *ctx, int32_t nargin) {
  int32_t rc = oneResult(ctx, nargin);
  if (rc != KRNOk) return rc;
  double v = 0;
  if ((rc = KRN_PopReal(ctx, &v)) != KRNOk) return rc;
  double *s = stateAt(ctx, 0, kStateSize);
  if (s == nullptr) return KRNErrIllegal;
  if (notFinite(v)) return KRNErrNoConvergence;
  const double width = s[kUpper] - s[kLower];
  if (code(s[kPhase]) == 1) {
    if (s[kDone] == 0) {
      s[kSum] = v;
      s[kDone] = 1;
      s[kPoint] = s[kUpper];
      return evaluate(ctx, s);
    }
    s[kTrapezoid] = width * 0.5 * (s[kSum] + v);
    return endPhase(ctx, s);
  }
  s[kSum] += v;
  s[kDone] += 1;
  if (s[kDone] >= s[kNewPoints]) {
    s[kTrapezoid] = (width * s[kSum] / s[kNewPoints] + s[kPrevTrap]) * 0.5;
    return endPhase(ctx, s);
  }
  s[kPoint] += width / s[kNewPoints];
  return evaluate(ctx, s);
}

} // namespace

// y = quad(fun, a, b[, tol[, trace[, extra...]]]).
int32_t XF_Quad(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return nargin >= 0 ? start(ctx, nargin) : resume(ctx, nargin);
}
