// Adaptive quadrature `quad`: globally adaptive Gauss-Kronrod integration. Phase 1 applies the
// 15-point Kronrod rule to [a, b]; each later phase bisects the interval with the largest error
// estimate and applies the rule to both halves (30 new points). An interval's estimate is its
// Kronrod value and its error estimate the difference from the embedded 7-point Gauss value.
// After each phase the estimates and errors of all intervals are summed; the integration ends
// when, from phase 2 on, the error sum is at most tol (|y| + 1e-6) and the sum agrees as closely
// with the previous phase's, whose points lay elsewhere. Both bounds are raised to the rounding
// level of the integral of |f| (50 eps of it), below which no bisection can help.
//
// The nodes are not equally spaced: their spacings are not rational multiples of one another, so
// the equally spaced zeros of a periodic integrand cannot hold them all. And no rule decides
// alone: a phase's sum must also agree with the previous one, made from other points.
//
// The integrand is called once per point through the re-entry protocol. All state is one real
// row vector pushed above the call's arguments: the header below, then one slot of five
// elements per interval. Slots 0 .. intervals-1 hold complete intervals, except the one or two
// of the current phase, which are complete when the phase ends. Abandoning the call at any point
// leaves nothing once the engine unwinds the frame.
#include "numerics/solvers/quadrature.h"

#include <cfloat>
#include <cmath>

#include "numerics/calculus_functions.h"
#include "numerics/solvers/solver_support.h"
#include "runtime/error_codes.h"

// Nodes on [0, 1] of the rule on [-1, 1], with their Kronrod and Gauss weights.
const GaussKronrodNode gaussKronrod15[8] = {
    {0.0, 0.209482141084727828013, 0.417959183673469387755},
    {2.07784955007898467601e-1, 0.204432940075298892414, 0},
    {4.05845151377397166907e-1, 0.190350578064785409913, 0.38183005050511894495},
    {5.86087235467691130294e-1, 0.169004726639267902827, 0},
    {7.41531185599394439864e-1, 0.140653259715525918745, 0.279705391489276667901},
    {8.6486442335976907279e-1, 0.10479001032225018384, 0},
    {9.49107912342758524526e-1, 0.0630920926299785532907, 0.129484966168869693271},
    {9.91455371120812639207e-1, 0.0229353220105292249637, 0},
};

namespace {

using namespace numsolver;

// Header of the state vector.
enum : int32_t {
  kNargin,     // nargin of the first call
  kPhase,      // k, from 1
  kPoint,      // index of the point being evaluated in its interval, 0 .. kRulePoints - 1
  kSlot,       // slot of the interval being evaluated
  kSecond,     // slot of the phase's second interval; -1 in phase 1
  kX,          // the point being evaluated
  kKronrod,    // sums of the interval so far: Kronrod and Gauss weighted values, and
  kGauss,      //   Kronrod weighted magnitudes
  kMagnitude,
  kPrevious,   // the previous phase's estimate (+inf in phase 1)
  kTolerance,
  kTrace,
  kIntervals,  // slots in use
  kHeader
};

// Fields of an interval's slot.
enum : int32_t { kLower, kUpper, kEstimate, kError, kAbsolute, kSlotSize };

constexpr int32_t kRulePoints = 15;
// At most 137 intervals: 15 + 30 * 136 = 4095 points, within the 2^12 + 1 that the
// integration has always been allowed.
constexpr int32_t kMaxIntervals = 137;
constexpr int32_t kStateSize = kHeader + kSlotSize * kMaxIntervals;
constexpr double kDefaultTolerance = 1.4901161193847656e-08; // 2^-26, the default
constexpr double kRounding = 50 * DBL_EPSILON;

int32_t extraCount(const double *s) { return code(s[kNargin]) > 5 ? code(s[kNargin]) - 5 : 0; }

double *slot(double *s, int32_t i) { return s + kHeader + kSlotSize * i; }

// Point i of the interval: 0 its centre, 2j - 1 and 2j the nodes j to the left and right.
double pointOf(const double *interval, int32_t i) {
  const double centre = interval[kLower] * 0.5 + interval[kUpper] * 0.5;
  const double half = interval[kUpper] * 0.5 - interval[kLower] * 0.5;
  const double offset = half * gaussKronrod15[(i + 1) / 2].node;
  return i % 2 == 1 ? centre - offset : centre + offset;
}

// Calls fun at s[kX] with the extra arguments after it.
int32_t evaluate(KRNContext *ctx, double *s) {
  s[kX] = pointOf(slot(s, code(s[kSlot])), code(s[kPoint]));
  const int32_t nargin = code(s[kNargin]), extra = extraCount(s);
  int32_t rc = KRN_PushReal(ctx, s[kX]);
  if (rc == KRNOk) rc = KRN_PickObjects(ctx, 2, extra);
  if (rc != KRNOk) return rc;
  return callUser(ctx, nargin + 1 + extra, 1 + extra);
}

int32_t beginInterval(KRNContext *ctx, double *s, int32_t i) {
  s[kSlot] = i;
  s[kPoint] = 0;
  s[kKronrod] = s[kGauss] = s[kMagnitude] = 0;
  return evaluate(ctx, s);
}

// The interval's sums scaled to its width.
void finishInterval(double *s) {
  double *interval = slot(s, code(s[kSlot]));
  const double half = interval[kUpper] * 0.5 - interval[kLower] * 0.5;
  interval[kEstimate] = s[kKronrod] * half;
  interval[kError] = std::fabs((s[kKronrod] - s[kGauss]) * half);
  interval[kAbsolute] = s[kMagnitude] * std::fabs(half);
}

void tracePhase(KRNContext *ctx, int32_t k, double estimate, double error) {
  trace(ctx, "Phase ");
  traceReal(ctx, k);
  trace(ctx, ": ");
  traceReal(ctx, 30.0 * k - 15);
  trace(ctx, " points, y=");
  traceReal(ctx, estimate);
  trace(ctx, ", error=");
  traceReal(ctx, error);
  traceEol(ctx);
}

// End of phase k: the sums, the convergence test, and the bisection of the worst interval.
int32_t endPhase(KRNContext *ctx, double *s) {
  const int32_t k = code(s[kPhase]), count = code(s[kIntervals]);
  double estimate = 0, error = 0, absolute = 0;
  int32_t worst = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double *interval = slot(s, i);
    estimate += interval[kEstimate];
    error += interval[kError];
    absolute += interval[kAbsolute];
    if (interval[kError] > slot(s, worst)[kError]) worst = i;
  }
  if (notFinite(estimate) || notFinite(error)) return KRNErrNoConvergence;
  if (s[kTrace] != 0) tracePhase(ctx, k, estimate, error);
  const double bound = std::fmax((std::fabs(estimate) + 1e-6) * s[kTolerance], kRounding * absolute);
  if (k >= 2 && error <= bound && std::fabs(estimate - s[kPrevious]) <= bound) {
    KRN_RemoveObjects(ctx, 0, code(s[kNargin]) + 1);
    return KRN_PushReal(ctx, estimate);
  }
  if (count >= kMaxIntervals) return KRNErrNoConvergence;
  double *left = slot(s, worst), *right = slot(s, count);
  const double middle = left[kLower] * 0.5 + left[kUpper] * 0.5;
  right[kLower] = middle;
  right[kUpper] = left[kUpper];
  left[kUpper] = middle;
  s[kIntervals] = count + 1;
  s[kSecond] = count;
  s[kPrevious] = estimate;
  s[kPhase] = k + 1;
  return beginInterval(ctx, s, worst);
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
  s = stateAt(ctx, 0, kStateSize);
  s[kTrace] = traceFlag != 0 ? 1 : 0;
  // A positive tolerance is used as given; zero, a negative one or NaN means 2^-26.
  s[kTolerance] = tol > 0 ? tol : kDefaultTolerance;
  s[kPhase] = 1;
  s[kSecond] = -1;
  s[kPrevious] = INFINITY;
  s[kIntervals] = 1;
  slot(s, 0)[kLower] = a;
  slot(s, 0)[kUpper] = b;
  return beginInterval(ctx, s, 0);
}

int32_t resume(KRNContext *ctx, int32_t nargin) {
  int32_t rc = oneResult(ctx, nargin);
  if (rc != KRNOk) return rc;
  double v = 0;
  if ((rc = KRN_PopReal(ctx, &v)) != KRNOk) return rc;
  double *s = stateAt(ctx, 0, kStateSize);
  if (s == nullptr) return KRNErrIllegal;
  if (notFinite(v)) return KRNErrNoConvergence;
  const int32_t i = code(s[kPoint]);
  const GaussKronrodNode &n = gaussKronrod15[(i + 1) / 2];
  s[kKronrod] += n.kronrod * v;
  s[kGauss] += n.gauss * v;
  s[kMagnitude] += n.kronrod * std::fabs(v);
  if (i + 1 < kRulePoints) {
    s[kPoint] = i + 1;
    return evaluate(ctx, s);
  }
  finishInterval(s);
  if (code(s[kSecond]) >= 0 && code(s[kSlot]) != code(s[kSecond])) return beginInterval(ctx, s, code(s[kSecond]));
  return endPhase(ctx, s);
}

} // namespace

// y = quad(fun, a, b[, tol[, trace[, extra...]]]).
int32_t XF_Quad(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return nargin >= 0 ? start(ctx, nargin) : resume(ctx, nargin);
}
