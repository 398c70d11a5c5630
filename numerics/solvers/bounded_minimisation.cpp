// Bounded minimisation `fminbnd`: a bracketing phase that finds a < mid < b with f(mid) below
// both ends (halving towards the lower end inside a given interval, or extending downhill from
// one point by the golden ratio), then Brent's minimiser (parabolic interpolation safeguarded by
// golden-section steps) inside the bracket.
//
// The function is called once per point through the re-entry protocol; all state is a 1 x 21
// real vector pushed above the call's arguments, whose elements change meaning between the
// two phases (see the layout). At most MaxFunEvals + 1 values are asked for.
#include <cmath>

#include "numerics/calculus_functions.h"
#include "numerics/solvers/solver_support.h"
#include "runtime/error_codes.h"

namespace {

using namespace numsolver;

enum : int32_t {
  kStep,
  kNargin,
  kA,          // lower end (xmin, or x0 of a one-point start)
  kB,          // upper end
  kFa,         // bracketing only
  kFb,         // bracketing only
  kU,          // minimisation: the point being evaluated
  kV,          // bracketing: mid, the interior point; minimisation: v
  kW,
  kX,          // bracketing: the point an extension evaluates; minimisation: the best point
  kD,
  kE,
  kFx,
  kFv,         // bracketing: f(mid)
  kFw,
  kTolX,
  kMaxIter,
  kMaxFunEvals,
  kDisplay,
  kIterations,
  kEvaluations,
  kStateSize
};

enum : int32_t {
  kLowerEnd = 1,  // f(xmin)
  kUpperEnd = 2,  // f(xmax)
  kMidpoint = 3,  // f(mid) of an interval start
  kStartPoint = 4, // f(x0)
  kStepPoint = 5, // f(x0 + h)
  kExtended = 6,  // f at an extended end
  kMinimising = 7 // f(u)
};

constexpr double kGrow = 1.618034;
constexpr double kGolden = 0.381966;
// TolX 2^-26.
constexpr ScalarSearch kSearch = {.stateSize = kStateSize,
                                  .optionsAt = kTolX,
                                  .tolXMin = 1.4901161193847656e-08,
                                  .maxIter = 500,
                                  .maxFunEvals = 1000};
static_assert(kNargin == 1 && kMaxIter == kTolX + 1 && kMaxFunEvals == kTolX + 2 &&
              kDisplay == kTolX + 3);

// The result at a limit: with three outputs the better of two points and false; else 9.
int32_t pushResultNoConvergence(KRNContext *ctx, int32_t nargout, int32_t n, double x1, double y1,
                                double x2, double y2) {
  if (nargout <= 2) return KRNErrNoConvergence;
  const double x = y2 < y1 ? x2 : x1, y = y2 < y1 ? y2 : y1;
  KRN_RemoveObjects(ctx, 0, n);
  int32_t rc = KRN_PushBoolean(ctx, 0);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, y);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, x);
  return rc;
}

int32_t finish(KRNContext *ctx, const double *s, int32_t nargout, double x, double fx) {
  KRN_RemoveObjects(ctx, 0, code(s[kNargin]) + 1);
  int32_t rc = KRNOk;
  if (nargout >= 3) rc = KRN_PushBoolean(ctx, 1);
  if (rc == KRNOk && nargout >= 2) rc = KRN_PushReal(ctx, fx);
  if (rc == KRNOk) rc = KRN_PushReal(ctx, x);
  return rc;
}

// The evaluation budget, applied before every call: true when it is spent.
bool overBudget(double *s) {
  const double asked = s[kEvaluations];
  s[kEvaluations] = asked + 1;
  return asked > s[kMaxFunEvals];
}

// The result at a limit: the better of two evaluated points.
int32_t limit(KRNContext *ctx, const double *s, int32_t nargout, double x1, double y1, double x2,
              double y2) {
  return pushResultNoConvergence(ctx, nargout, code(s[kNargin]) + 1, x1, y1, x2, y2);
}
int32_t limit(KRNContext *ctx, const double *s, int32_t nargout, double x, double y) {
  return limit(ctx, s, nargout, x, y, x, y);
}

// Calls fun at x (the budget already applied).
int32_t callAt(KRNContext *ctx, const double *s, double x) {
  return callScalarFunction(ctx, code(s[kNargin]), x);
}

void traceValue(KRNContext *ctx, const double *s, const char *text, double x) {
  if (s[kDisplay] == 0) return;
  trace(ctx, text);
  traceReal(ctx, x);
  traceEol(ctx);
}

// One pass of Brent's minimiser: convergence test, iteration limit, next point.
int32_t minimise(KRNContext *ctx, double *s, int32_t nargout) {
  const double a = s[kA], b = s[kB], x = s[kX], w = s[kW], v = s[kV];
  const double xm = (a + b) * 0.5;
  const double tol1 = s[kTolX] * std::fabs(x) + 1e-20, tol2 = 2 * tol1;
  if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) return finish(ctx, s, nargout, x, s[kFx]);
  s[kIterations] += 1;
  if (s[kIterations] > s[kMaxIter]) return limit(ctx, s, nargout, x, s[kFx]);
  double &d = s[kD], &e = s[kE];
  bool parabola = false;
  if (std::fabs(e) > tol1) {
    const double r = (x - w) * (s[kFx] - s[kFv]);
    double q = (x - v) * (s[kFx] - s[kFw]);
    double p = (x - v) * q - (x - w) * r;
    q = 2 * (q - r);
    if (q > 0) p = -p;
    q = std::fabs(q);
    const double oldE = e;
    e = d;
    if (!(std::fabs(p) >= std::fabs(0.5 * q * oldE) || p <= q * (a - x) || p >= q * (b - x))) {
      d = p / q;
      const double u = x + d;
      if (u - a < tol2 || b - u < tol2) d = x <= xm ? tol1 : -tol1;
      parabola = true;
      if (s[kDisplay] != 0) trace(ctx, "Parabolic fit: ");
    }
  }
  if (!parabola) {
    e = xm <= x ? a - x : b - x;
    d = kGolden * e;
    if (s[kDisplay] != 0) trace(ctx, "Golden section: ");
  }
  const double u = std::fabs(d) >= tol1 ? x + d : d >= 0 ? x + tol1 : x - tol1;
  if (s[kDisplay] != 0) {
    traceReal(ctx, a);
    trace(ctx, ",");
    traceReal(ctx, v);
    trace(ctx, ",");
    traceReal(ctx, b);
    traceEol(ctx);
  }
  s[kU] = u;
  s[kStep] = kMinimising;
  if (overBudget(s)) return limit(ctx, s, nargout, x, s[kFx]);
  return callAt(ctx, s, u);
}

int32_t bracketFound(KRNContext *ctx, double *s, int32_t nargout) {
  if (s[kDisplay] != 0) {
    trace(ctx, "Initial bracketing: ");
    traceReal(ctx, s[kA]);
    trace(ctx, ",");
    traceReal(ctx, s[kV]);
    trace(ctx, ",");
    traceReal(ctx, s[kB]);
    traceEol(ctx);
  }
  s[kX] = s[kW] = s[kV];
  s[kFx] = s[kFw] = s[kFv];
  s[kD] = s[kE] = 0;
  return minimise(ctx, s, nargout);
}

// Moves the lower end down or the upper end up, whichever is downhill.
int32_t extend(KRNContext *ctx, double *s, int32_t nargout) {
  double point = 0;
  if (s[kFa] < s[kFb]) {
    s[kV] = s[kA];
    s[kFv] = s[kFa];
    s[kA] = s[kA] - kGrow * (s[kB] - s[kA]);
    point = s[kA];
  } else {
    s[kV] = s[kB];
    s[kFv] = s[kFb];
    s[kB] = s[kB] + kGrow * (s[kB] - s[kA]);
    point = s[kB];
  }
  s[kX] = point;
  s[kStep] = kExtended;
  if (overBudget(s)) return limit(ctx, s, nargout, s[kV], s[kFv]);
  traceValue(ctx, s, "Extending bracketing to ", point);
  return callAt(ctx, s, point);
}

int32_t start(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  double *s = nullptr, lower = 0, upper = 0;
  const int32_t rc = startScalarSearch(ctx, nargin, kSearch, &s, &lower, &upper);
  if (rc != KRNOk) return rc;
  s[kA] = lower;
  if (lower == upper) {
    s[kStep] = kStartPoint;
  } else {
    s[kStep] = kLowerEnd;
    s[kB] = upper;
  }
  if (overBudget(s)) return KRNErrNoConvergence;
  return callAt(ctx, s, s[kA]);
}

int32_t resume(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  double v = 0, *s = nullptr;
  int32_t rc = resumeScalarSearch(ctx, nargin, kSearch, &v, &s);
  if (rc != KRNOk) return rc;
  if (notFinite(v)) {
    if (nargout >= 3 && code(s[kStep]) == kExtended && v == -INFINITY) {
      const double point = s[kFa] >= s[kFb] ? s[kB] : s[kA];
      KRN_RemoveObjects(ctx, 0, code(s[kNargin]) + 1);
      rc = KRN_PushBoolean(ctx, 0);
      if (rc == KRNOk) rc = KRN_PushReal(ctx, v);
      if (rc == KRNOk) rc = KRN_PushReal(ctx, point);
      return rc;
    }
    return KRNErrNoConvergence;
  }
  switch (code(s[kStep])) {
  case kLowerEnd:
    s[kFa] = v;
    traceValue(ctx, s, "Calculating f(xmin)=", v);
    s[kStep] = kUpperEnd;
    if (overBudget(s)) return limit(ctx, s, nargout, s[kA], s[kFa]);
    return callAt(ctx, s, s[kB]);
  case kUpperEnd:
    s[kFb] = v;
    traceValue(ctx, s, "Calculating f(xmax)=", v);
    s[kStep] = kMidpoint;
    if (overBudget(s)) return limit(ctx, s, nargout, s[kA], s[kFa], s[kB], s[kFb]);
    s[kV] = (s[kA] + s[kB]) / 2;
    return callAt(ctx, s, s[kV]);
  case kMidpoint: {
    s[kFv] = v;
    if (s[kFa] > v && v < s[kFb]) return bracketFound(ctx, s, nargout);
    s[kV] = s[kFa] < s[kFb] ? (s[kV] + s[kA]) / 2 : (s[kV] + s[kB]) / 2;
    const double small = 0.001 * s[kTolX];
    if (std::fabs(s[kA] - s[kV]) < small || std::fabs(s[kB] - s[kV]) < small) {
      const bool lowerBetter = s[kFa] < s[kFb];
      return finish(ctx, s, nargout, lowerBetter ? s[kA] : s[kB], std::fmin(s[kFa], s[kFb]));
    }
    if (overBudget(s)) return limit(ctx, s, nargout, s[kA], s[kFa], s[kB], s[kFb]);
    traceValue(ctx, s, "Checking ", s[kV]);
    return callAt(ctx, s, s[kV]);
  }
  case kStartPoint: {
    s[kFa] = v;
    s[kStep] = kStepPoint;
    const double x0 = s[kA];
    s[kB] = std::fabs(x0) > 1 ? x0 + 0.001 * std::fabs(x0) : x0 + 0.001;
    if (overBudget(s)) return limit(ctx, s, nargout, x0, s[kFa]);
    traceValue(ctx, s, "Calculating f(x0)=", v);
    return callAt(ctx, s, s[kB]);
  }
  case kStepPoint:
    s[kFb] = v;
    return extend(ctx, s, nargout);
  case kExtended:
    if (s[kFa] < s[kFb]) s[kFa] = v;
    else s[kFb] = v;
    if (s[kFv] < s[kFa] && s[kFv] < s[kFb]) return bracketFound(ctx, s, nargout);
    return extend(ctx, s, nargout);
  default: {
    const double fu = v, u = s[kU];
    if (fu <= s[kFx]) {
      if (u >= s[kX]) s[kA] = s[kX];
      else s[kB] = s[kX];
      s[kV] = s[kW];
      s[kFv] = s[kFw];
      s[kW] = s[kX];
      s[kFw] = s[kFx];
      s[kX] = u;
      s[kFx] = fu;
    } else {
      if (u < s[kX]) s[kA] = u;
      else s[kB] = u;
      if (fu <= s[kFw] || s[kW] == s[kX]) {
        s[kV] = s[kW];
        s[kFv] = s[kFw];
        s[kW] = u;
        s[kFw] = fu;
      } else if (fu <= s[kFv] || s[kV] == s[kX] || s[kV] == s[kW]) {
        s[kV] = u;
        s[kFv] = fu;
      }
    }
    return minimise(ctx, s, nargout);
  }
  }
}

} // namespace

// [x, fval, exitflag] = fminbnd(fun, x0[, options[, p1, ...]]).
int32_t XF_FMin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return nargin >= 0 ? start(ctx, nargin, nargout) : resume(ctx, nargin, nargout);
}
