// The option set of the optimisation functions (`optimOptTable`, `optimset`) and the zero
// finder `fzero`: a bracket search that widens an interval geometrically until the function
// changes sign, then Brent's method (inverse quadratic interpolation, secant and bisection).
//
// The function is called once per point through the re-entry protocol; all state is a 1 x 16
// real vector pushed above the call's arguments. The evaluation and iteration counts are held
// against MaxFunEvals and MaxIter (every bracket extension and Brent step is an iteration), so
// a function that never changes sign ends with 9 instead of searching until cancelled.
#include <cmath>

#include "numerics/calculus_functions.h"
#include "numerics/solvers/optimisation.h"
#include "numerics/solvers/solver_support.h"
#include "runtime/error_codes.h"
#include "runtime/options.h"

const KRNOptDescr optimOptTable[] = {
    {"Display", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"MaxFunEvals", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"MaxIter", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"TolX", KRNOptAny, 0, {}, {{0, 0, 0, 0}}},
    {"", KRNOptEnd, 0, {}, {{0, 0, 0, 0}}},
};

namespace {

using namespace numsolver;

enum : int32_t {
  kStep,        // what the next function value is: 1 to 5
  kNargin,
  kA,           // lower end; in Brent's iteration the previous iterate
  kB,           // the best estimate
  kC,           // upper end; in Brent's iteration the point bracketing the zero with b
  kFa,
  kFb,
  kFc,
  kD,           // the last step
  kE,           // the step before
  kTolX,
  kMaxIter,
  kMaxFunEvals,
  kDisplay,
  kEvaluations, // function values asked for so far
  kIterations,  // bracket extensions and Brent steps so far
  kStateSize
};

enum : int32_t { kLowerStart = 1, kUpperStart = 2, kCheckLower = 3, kCheckUpper = 4, kBrent = 5 };

constexpr double kExtension = 0.4142;
// TolX 2^-52. The limits used when the options leave them unset are far beyond what a search
// that can succeed needs (the bracket bounds overflow after about 4100 evaluations).
constexpr ScalarSearch kSearch = {.stateSize = kStateSize,
                                  .optionsAt = kTolX,
                                  .tolXMin = 2.220446049250313e-16,
                                  .maxIter = 10000,
                                  .maxFunEvals = 10000};
static_assert(kNargin == 1 && kMaxIter == kTolX + 1 && kMaxFunEvals == kTolX + 2 &&
              kDisplay == kTolX + 3);

int32_t evaluate(KRNContext *ctx, double *s, double x) {
  if (++s[kEvaluations] > s[kMaxFunEvals]) return KRNErrNoConvergence;
  return callScalarFunction(ctx, code(s[kNargin]), x);
}

bool countIteration(double *s) { return ++s[kIterations] <= s[kMaxIter]; }

int32_t finish(KRNContext *ctx, const double *s, double x) {
  KRN_RemoveObjects(ctx, 0, code(s[kNargin]) + 1);
  return KRN_PushReal(ctx, x);
}

void traceLine(KRNContext *ctx, const double *s, const char *text) {
  if (s[kDisplay] == 0) return;
  trace(ctx, text);
  traceEol(ctx);
}

void traceExtension(KRNContext *ctx, const double *s, const char *text, double x) {
  if (s[kDisplay] == 0) return;
  trace(ctx, text);
  traceReal(ctx, x);
  traceEol(ctx);
}

// One step of Brent's zero finder, from a bracket [b, c] with values fb, fc.
int32_t iterate(KRNContext *ctx, double *s) {
  double &a = s[kA], &b = s[kB], &c = s[kC], &fa = s[kFa], &fb = s[kFb], &fc = s[kFc];
  double &d = s[kD], &e = s[kE];
  if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
    c = a;
    fc = fa;
    d = e = b - a;
  }
  if (std::fabs(fc) < std::fabs(fb)) {
    a = b;
    b = c;
    c = a;
    fa = fb;
    fb = fc;
    fc = fa;
  }
  const double tol = 2 * s[kTolX] * std::fabs(b) + 2 * s[kTolX];
  const double xm = (c - b) * 0.5;
  if (std::fabs(xm) <= tol || fb == 0) return finish(ctx, s, b);
  if (!countIteration(s)) return KRNErrNoConvergence;
  bool interpolated = false;
  if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
    const double sr = fb / fa;
    double p = 0, q = 0;
    if (a == c) {
      p = 2 * xm * sr;
      q = 1 - sr;
    } else {
      q = fa / fc;
      const double r = fb / fc;
      p = sr * (2 * xm * q * (q - r) - (b - a) * (r - 1));
      q = (q - 1) * (r - 1) * (sr - 1);
    }
    if (p > 0) q = -q;
    p = std::fabs(p);
    if (2 * p < 3 * xm * q - std::fabs(tol * q) && 2 * p < std::fabs(e * q)) {
      e = d;
      d = p / q;
      interpolated = true;
      if (s[kDisplay] != 0) trace(ctx, "Inverse quadratic interpolation ");
    }
  }
  if (!interpolated) {
    d = e = xm;
    if (s[kDisplay] != 0) trace(ctx, "Bisection ");
  }
  a = b;
  fa = fb;
  if (std::fabs(d) > tol) b += d;
  else b += xm > 0 ? tol : -tol;
  if (s[kDisplay] != 0) {
    traceReal(ctx, a);
    trace(ctx, ",");
    traceReal(ctx, b);
    trace(ctx, ",");
    traceReal(ctx, c);
    traceEol(ctx);
  }
  s[kStep] = kBrent;
  return evaluate(ctx, s, b);
}

int32_t bracketFound(KRNContext *ctx, double *s) {
  s[kB] = s[kC];
  s[kFb] = s[kFc];
  return iterate(ctx, s);
}

int32_t start(KRNContext *ctx, int32_t nargin) {
  double *s = nullptr, lower = 0, upper = 0;
  const int32_t rc = startScalarSearch(ctx, nargin, kSearch, &s, &lower, &upper);
  if (rc != KRNOk) return rc;
  if (lower == upper) {
    s[kStep] = kLowerStart;
    const double width = std::fabs(lower) < 1e-9 ? 0.02 : std::fabs(lower) / 50;
    s[kA] = std::fabs(lower) < 1e-9 ? -0.02 : lower - width;
    s[kC] = std::fabs(lower) < 1e-9 ? 0.02 : lower + width;
    traceLine(ctx, s, "Extending");
  } else {
    s[kStep] = kCheckLower;
    s[kA] = lower;
    s[kC] = upper;
    traceLine(ctx, s, "Checking lower bound");
  }
  return evaluate(ctx, s, s[kA]);
}

int32_t resume(KRNContext *ctx, int32_t nargin) {
  double v = 0, *s = nullptr;
  const int32_t rc = resumeScalarSearch(ctx, nargin, kSearch, &v, &s);
  if (rc != KRNOk) return rc;
  if (notFinite(v)) return KRNErrNoConvergence;
  switch (code(s[kStep])) {
  case kLowerStart:
    if (v == 0) return finish(ctx, s, s[kA]);
    s[kFa] = v;
    if (s[kFc] * v >= 0) {
      if (!countIteration(s)) return KRNErrNoConvergence;
      s[kStep] = kUpperStart;
      s[kC] = s[kC] + kExtension * (s[kC] - s[kA]);
      traceExtension(ctx, s, "Extending upper limit ->", s[kC]);
      return evaluate(ctx, s, s[kC]);
    }
    return bracketFound(ctx, s);
  case kUpperStart:
    if (v == 0) return finish(ctx, s, s[kC]);
    s[kFc] = v;
    if (s[kFa] * v < 0) return bracketFound(ctx, s);
    if (!countIteration(s)) return KRNErrNoConvergence;
    s[kStep] = kLowerStart;
    s[kA] = s[kA] - kExtension * (s[kC] - s[kA]);
    traceExtension(ctx, s, "Extending lower limit ->", s[kA]);
    return evaluate(ctx, s, s[kA]);
  case kCheckLower:
    if (v == 0) return finish(ctx, s, s[kA]);
    s[kFa] = v;
    s[kStep] = kCheckUpper;
    traceLine(ctx, s, "Checking upper bound");
    return evaluate(ctx, s, s[kC]);
  case kCheckUpper:
    if (v == 0) return finish(ctx, s, s[kC]);
    if (v * s[kFa] >= 0) return KRNErrNoConvergence;
    s[kFc] = v;
    return bracketFound(ctx, s);
  default:
    s[kFb] = v;
    return iterate(ctx, s);
  }
}

} // namespace

// options = optimset(...), optimset(options, ...).
int32_t XF_OptimSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return KRNStructOptions(ctx, nargin, optimOptTable);
}

// x = fzero(fun, x0[, options[, p1, ...]]).
int32_t XF_FZero(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return nargin >= 0 ? start(ctx, nargin) : resume(ctx, nargin);
}
