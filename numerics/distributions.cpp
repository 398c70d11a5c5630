// Probability distributions: the density, cumulative-distribution and inverse kernels of fifteen
// named distributions, the regularised incomplete beta function and its inverse, and the
// language functions pdf, cdf, icdf (one body, XF_df, selected by a letter) and betainc.
//
// The distributions live in one table: names, parameter count, whether the parameters have
// defaults, and the three kernels (null where a function is not supported). Every kernel has
// the same form kernel(x, p1, p2, &result) -> 1 or 0 (failure); one-parameter kernels ignore p2.
// The kernels keep no state.
#include <cmath>
#include <cstring>

#include "numerics/elementwise_operands.h"
#include "numerics/special_functions.h"
#include "numerics/special_kernels.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kFloor = 2.2251e-308;
constexpr double kStepTolerance = 5.684341886080802e-14; // 2^-44

// Every distribution kernel takes x (or the probability p for an inverse) and up to two
// parameters, and writes its value through result. It returns 1 on success and 0 on failure, which
// XF_df reports as KRNErrNoConvergence whatever the cause.
typedef int32_t (*Kernel)(double x, double p1, double p2, double *result);

// A quiet NaN, the value for arguments outside a distribution's domain; kernels return it with
// success, so the caller gets NaN rather than an error.
double nan() { return std::nan(""); }

// Stores the value and reports success, so that a kernel can return its result in one expression.
int32_t done(double value, double *result) {
  *result = value;
  return 1;
}

bool isPositiveInteger(double n) {
  int32_t whole = 0;
  // TruncToInt32 rejects NaN and out-of-range values first; whole == n then fails for any
  // fractional part, e.g. 2.5 truncates to 2 and 2 != 2.5.
  return numlib::TruncToInt32(n, &whole) && whole == n && whole > 0;
}

// The Newton steps of the inverse kernels end when the step is this small.
bool stepConverged(double dx, double x) { return std::fabs(dx) <= kStepTolerance * (x > 1 ? x : 1); }

// ---- Continued fraction of the incomplete beta function (modified Lentz) ----------------------

double floored(double v) { return std::fabs(v) < kFloor ? kFloor : v; }

// Evaluates the continued fraction of the incomplete beta function by the modified Lentz method: d
// and c are the running ratios, h the product that converges to the fraction. Each round m applies
// one even and one odd term. Returns 0 when 99 rounds leave the last factor delta farther than
// kEpsilon from 1.
int32_t betaContinuedFraction(double x, double a, double b, double *cf) {
  const double qab = a + b, qap = a + 1, qam = a - 1;
  double c = 1;
  // floored keeps every denominator at least kFloor in magnitude, so a zero term divides by a tiny
  // number instead of by zero.
  double d = 1 / floored(1 - qab * x / qap);
  double h = d;
  for (int32_t m = 1; m <= 99; ++m) {
    const int32_t m2 = 2 * m;
    // The even term m(b - m)x / ((a + 2m - 1)(a + 2m)).
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1 / floored(1 + aa * d);
    c = floored(1 + aa / c);
    h *= d * c;
    // The odd term -(a + m)(a + b + m)x / ((a + 2m)(a + 2m + 1)).
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1 / floored(1 + aa * d);
    c = floored(1 + aa / c);
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < kEpsilon) {
      *cf = h;
      return 1;
    }
  }
  return 0;
}

// ---- Kernels -----------------------------------------------------------------------------------

int32_t sfnNormPDF(double x, double mu, double sigma, double *r) {
  const double d = x - mu;
  return done(std::exp(-d * d / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi), r);
}
int32_t sfnNormCDF(double x, double mu, double sigma, double *r) {
  return done(0.5 + 0.5 * sfErf((x - mu) / (sigma * kSqrt2), 0), r);
}
int32_t sfnNormInv(double p, double mu, double sigma, double *r) {
  // The inverse of the cdf above: erf^-1(2p - 1) maps p = 0.5 to 0, hence to mu.
  return done(mu + sigma * kSqrt2 * sfErfInv(2 * p - 1), r);
}

int32_t sfnUnifPDF(double x, double a, double b, double *r) {
  // A reversed interval is a failure. a == b passes, and the density is then 0 for every x, since
  // a <= x < b is empty.
  if (a > b) return 0;
  return done(a <= x && x < b ? 1 / (b - a) : 0, r);
}
int32_t sfnUnifCDF(double x, double a, double b, double *r) {
  if (a > b) return 0;
  // With a == b the middle branch is never taken, so there is no 0/0: the cdf steps from 0 to 1 at
  // a.
  return done(x < a ? 0 : x < b ? (x - a) / (b - a) : 1, r);
}
int32_t sfnUnifICDF(double p, double a, double b, double *r) {
  if (b < a) return 0;
  // The endpoints are returned exactly rather than through a + p(b - a); p outside [0, 1] and NaN
  // fall to the NaN branch.
  if (p == 0) return done(a, r);
  if (p == 1) return done(b, r);
  return done(p > 0 && p < 1 ? a + p * (b - a) : nan(), r);
}

int32_t sfnLogNormalPDF(double x, double mu, double sigma, double *r) {
  const double d = std::log(x) - mu;
  return done(std::exp(-d * d / (2 * sigma * sigma)) / (x * sigma * kSqrtTwoPi), r);
}
int32_t sfnLogNormalCDF(double x, double mu, double sigma, double *r) {
  return done(0.5 + 0.5 * sfErf((std::log(x) - mu) / (sigma * kSqrt2), 0), r);
}
int32_t sfnLogNormalICDF(double p, double mu, double sigma, double *r) {
  // p == 1 maps to +infinity before the range test; p outside [0, 1] or NaN gives NaN.
  if (p == 1) return done(HUGE_VAL, r);
  if (!(p >= 0 && p <= 1)) return done(nan(), r);
  return done(std::exp(mu + sigma * kSqrt2 * sfErfInv(2 * p - 1)), r);
}

int32_t sfnChi2PDF(double x, double n, double, double *r) {
  // The negated test also sends NaN to 0.
  if (!(x > 0)) return done(0, r);
  // The density x^(n/2 - 1) e^(-x/2) / (2^(n/2) Gamma(n/2)) with the powers gathered in one
  // exponent: exp((n/2) log(x/2) - x/2) / x gives the same value.
  return done(std::exp((n * std::log(x / 2) - x) / 2) / (x * sfGamma(n / 2, 0)), r);
}
// The chi-square with n degrees of freedom is the gamma of shape n/2 and scale 2, so x is halved.
int32_t sfnChi2CDF(double x, double n, double, double *r) { return sfGammaInc(n / 2, x / 2, r); }
int32_t sfnChi2ICDF(double p, double n, double, double *r) {
  // The gamma quantile at shape n/2 and scale 1, doubled to undo the halving of the cdf.
  if (!sfnGammaICDF(p, n / 2, 1, r)) return 0;
  *r *= 2;
  return 1;
}

int32_t sfnStudentPDF(double x, double n, double, double *r) {
  // Only whole positive degrees of freedom are accepted; any other value gives NaN with success.
  if (!isPositiveInteger(n)) return done(nan(), r);
  return done(sfGamma((n + 1) / 2, 0) /
                  (sfGamma(n / 2, 0) * std::sqrt(n * kPi) * std::pow(1 + x * x / n, (n + 1) / 2)),
              r);
}
int32_t sfnStudentCDF(double x, double n, double, double *r) {
  if (!isPositiveInteger(n)) return done(nan(), r);
  // With one degree of freedom the distribution is Cauchy, whose cdf has a closed form.
  if (n == 1) return done(std::atan(x) / kPi + 0.5, r);
  if (x == 0) return done(0.5, r);
  double tail = 0;
  // tail = I_(n/(n+x^2))(n/2, 1/2) is the probability of |T| > |x|; its complement is split evenly
  // around 0.5 by the sign of x.
  if (!sfnBetaInc(n / (n + x * x), n / 2, 0.5, &tail)) return 0;
  return done(x > 0 ? 0.5 + 0.5 * (1 - tail) : 0.5 - 0.5 * (1 - tail), r);
}
int32_t sfnStudentICDF(double p, double n, double, double *r) {
  // q is the larger of p and 1 - p, so 2q - 1 lies in [0, 1]; e.g. p = 0.1 gives q = 0.9 and 2q -
  // 1 = 0.8.
  const double q = p > 1 - p ? p : 1 - p;
  double y = 0;
  if (!sfnBetaICDF(2 * q - 1, 0.5, n / 2, &y)) return 0;
  // Inverts y = t^2/(n + t^2), which has the beta distribution (1/2, n/2); the sign is restored
  // below from the side of 0.5 that p lies on.
  const double t = std::sqrt(n * y / (1 - y));
  return done(p < 0.5 ? -t : t, r);
}

// mu is the mean (a scale, not a rate); x < 0 gives 0.
int32_t sfnExpPDF(double x, double mu, double, double *r) { return done(x >= 0 ? std::exp(-x / mu) / mu : 0, r); }
int32_t sfnExpCDF(double x, double mu, double, double *r) { return done(x > 0 ? 1 - std::exp(-x / mu) : 0, r); }

int32_t sfnRayleighPDF(double x, double s, double, double *r) {
  return done(x > 0 ? x / (s * s) * std::exp(-x * x / (2 * s * s)) : 0, r);
}
int32_t sfnRayleighCDF(double x, double s, double, double *r) {
  return done(x > 0 ? 1 - std::exp(-x * x / (2 * s * s)) : 0, r);
}

int32_t sfnChiPDF(double x, double k, double, double *r) {
  return done(std::pow(x, k - 1) * std::exp(-x * x / 2) / (std::pow(2, k / 2 - 1) * sfGamma(k / 2, 0)), r);
}
int32_t sfnChiCDF(double x, double k, double, double *r) { return sfGammaInc(k / 2, x * x / 2, r); }

int32_t sfnHalfNormalPDF(double x, double t, double, double *r) {
  // Parametrised by t, with mean 1/t.
  return done(2 * t / kPi * std::exp(-t * t * x * x / kPi), r);
}
int32_t sfnHalfNormalCDF(double x, double t, double, double *r) { return done(sfErf(t * x * kInvSqrtPi, 0), r); }

int32_t sfnFPDF(double x, double d1, double d2, double *r) {
  if (x < 0) return done(0, r);
  const double s = d1 * x + d2;
  // The beta function B(d1/2, d2/2) is formed as the exp of gammaln sums, which stay finite for
  // large degrees where the gamma function itself overflows.
  return done(std::pow(d2 / s, d2 / 2) * std::pow(d1 * x / s, d1 / 2) /
                  (x * std::exp(gammaln(d1 / 2) + gammaln(d2 / 2) - gammaln((d1 + d2) / 2))),
              r);
}
int32_t sfnFCDF(double x, double d1, double d2, double *r) {
  double i = 0;
  if (!sfnBetaInc(d2 / (d1 * x + d2), d2 / 2, d1 / 2, &i)) return 0;
  return done(1 - i, r);
}
int32_t sfnFICDF(double p, double d1, double d2, double *r) {
  double y = 0;
  if (!sfnBetaICDF(p, d1 / 2, d2 / 2, &y)) return 0;
  // Maps the beta quantile y back to F by inverting y = d1 x/(d1 x + d2).
  return done(d2 * y / (d1 * (1 - y)), r);
}

int32_t sfnBetaPDF(double x, double a, double b, double *r) {
  if (!(x > 0 && x < 1)) return done(0, r);
  return done(std::pow(x, a - 1) * std::pow(1 - x, b - 1) / sfBeta(a, b), r);
}
int32_t sfnBetaCDF(double x, double a, double b, double *r) {
  if (x <= 0) return done(0, r);
  if (!(x < 1)) return done(1, r); // x >= 1 and NaN
  return sfnBetaInc(x, a, b, r);
}

int32_t sfnGammaPDF(double x, double k, double t, double *r) {
  return done(std::pow(x, k - 1) * std::exp(-x / t) / (std::pow(t, k) * sfGamma(k, 0)), r);
}
int32_t sfnGammaCDF(double x, double k, double t, double *r) { return sfGammaInc(k, x / t, r); }

int32_t sfnCauchyPDF(double x, double x0, double g, double *r) {
  const double u = (x - x0) / g;
  return done(1 / (g * kPi * (1 + u * u)), r);
}
int32_t sfnCauchyCDF(double x, double x0, double g, double *r) { return done(std::atan((x - x0) / g) / kPi + 0.5, r); }

int32_t sfnLaplacePDF(double x, double mu, double b, double *r) {
  return done(std::exp(-std::fabs(x - mu) / b) / (2 * b), r);
}
int32_t sfnLaplaceCDF(double x, double mu, double b, double *r) {
  // s folds both halves into one formula: for x > mu it gives 1 - e^(-(x-mu)/b)/2, otherwise
  // e^((x-mu)/b)/2, so x = mu gives 0.5.
  const double s = x > mu ? 1 : -1;
  return done(0.5 * (1 + s * (1 - std::exp(s * (mu - x) / b))), r);
}

int32_t sfnWeibullPDF(double x, double k, double l, double *r) {
  return done(k * std::pow(x, k - 1) * std::exp(-std::pow(x / l, k)) / std::pow(l, k), r);
}
int32_t sfnWeibullCDF(double x, double k, double l, double *r) { return done(1 - std::exp(-std::pow(x / l, k)), r); }

// ---- The distribution table --------------------------------------------------------------------

struct Distribution {
  const char *name;
  // The number of parameters, which checkArity compares with nargin.
  int32_t parameters;
  bool defaults; // parameters default to (0, 1)
  // A null kernel makes XF_df return KRNErrNotSupported for that function.
  Kernel pdf, cdf, icdf;
};

// In the order the names are compared.
const Distribution kDistributions[] = {
    {"norm", 2, true, sfnNormPDF, sfnNormCDF, sfnNormInv},
    {"normal", 2, true, sfnNormPDF, sfnNormCDF, sfnNormInv},
    {"unif", 2, true, sfnUnifPDF, sfnUnifCDF, sfnUnifICDF},
    {"uniform", 2, true, sfnUnifPDF, sfnUnifCDF, sfnUnifICDF},
    {"chi2", 1, false, sfnChi2PDF, sfnChi2CDF, sfnChi2ICDF},
    {"chisquare", 1, false, sfnChi2PDF, sfnChi2CDF, sfnChi2ICDF},
    {"student", 1, false, sfnStudentPDF, sfnStudentCDF, sfnStudentICDF},
    {"t", 1, false, sfnStudentPDF, sfnStudentCDF, sfnStudentICDF},
    {"f", 2, false, sfnFPDF, sfnFCDF, sfnFICDF},
    {"exp", 1, false, sfnExpPDF, sfnExpCDF, nullptr},
    {"exponential", 1, false, sfnExpPDF, sfnExpCDF, nullptr},
    {"beta", 2, false, sfnBetaPDF, sfnBetaCDF, sfnBetaICDF},
    {"rayl", 1, false, sfnRayleighPDF, sfnRayleighCDF, nullptr},
    {"rayleigh", 1, false, sfnRayleighPDF, sfnRayleighCDF, nullptr},
    {"cauchy", 2, false, sfnCauchyPDF, sfnCauchyCDF, nullptr},
    {"chi", 1, false, sfnChiPDF, sfnChiCDF, nullptr},
    {"gamma", 2, false, sfnGammaPDF, sfnGammaCDF, sfnGammaICDF},
    {"half-normal", 1, false, sfnHalfNormalPDF, sfnHalfNormalCDF, nullptr},
    {"laplace", 2, false, sfnLaplacePDF, sfnLaplaceCDF, nullptr},
    {"logn", 2, true, sfnLogNormalPDF, sfnLogNormalCDF, sfnLogNormalICDF},
    {"lognormal", 2, true, sfnLogNormalPDF, sfnLogNormalCDF, sfnLogNormalICDF},
    {"weib", 2, false, sfnWeibullPDF, sfnWeibullCDF, nullptr},
    {"weibull", 2, false, sfnWeibullPDF, sfnWeibullCDF, nullptr},
};

// Exact, case-sensitive match of len bytes against each name in table order, so name need not end
// in a NUL; null when no name matches.
const Distribution *findDistribution(const uint8_t *name, int32_t len) {
  for (const Distribution &d : kDistributions)
    if (std::strlen(d.name) == static_cast<size_t>(len) && std::memcmp(d.name, name, static_cast<size_t>(len)) == 0)
      return &d;
  return nullptr;
}

// The arity rules, tested before the support test: 0, 125 or 124.
int32_t checkArity(const Distribution &d, int32_t nargin) {
  // No count is tested here: XF_df fills in missing parameters.
  if (d.defaults) return KRNOk; // 2 to 4 by the record
  // nargin also counts the name and x, so one parameter needs exactly 3.
  if (d.parameters == 1) return nargin < 3 ? KRNErrTooFewArgin : nargin > 3 ? KRNErrTooManyArgin : KRNOk;
  // Two parameters need exactly 4; any other count, more as well as fewer, is reported as too few.
  return nargin != 4 ? KRNErrTooFewArgin : KRNOk;
}

// The numeric operands of XF_df, converted to double when they are not.
int32_t readDistributionOperands(KRNContext *ctx, int32_t n, numlib::DoubleOperands *ops) {
  // Only a type failure leads to conversion; other errors pass through.
  int32_t rc = numlib::ReadDoubleOperands(ctx, n, ops);
  if (rc != KRNErrWrongArgTypes) return rc;
  uint8_t changed = 0;
  rc = KRN_NumToFloat(ctx, -n, false, &changed);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  // When nothing was converted, a second read would fail the same way, so the type error stands.
  if (!changed) return KRNErrWrongArgTypes;
  return numlib::ReadDoubleOperands(ctx, n, ops);
}

} // namespace

int32_t sfnBetaInc(double x, double a, double b, double *result) {
  if (x < 0 || x > 1) return done(nan(), result);
  // bt = x^a (1-x)^b / B(a, b), formed through logarithms. At x = 0 and x = 1 the logarithm would
  // diverge, so bt is set to 0 there.
  const double bt =
      x == 0 || x == 1 ? 0 : std::exp(gammaln(a + b) - gammaln(a) - gammaln(b) + a * std::log(x) + b * std::log(1 - x));
  double cf = 0;
  // The continued fraction is evaluated directly below (a + 1)/(a + b + 2); above it, I_x(a, b) =
  // 1 - I_(1-x)(b, a) is used. E.g. a = b = 1 switches at x = 0.5.
  if (x >= (a + 1) / (a + b + 2)) {
    if (!betaContinuedFraction(1 - x, b, a, &cf)) return 0;
    return done(1 - bt * cf / b, result);
  }
  if (!betaContinuedFraction(x, a, b, &cf)) return 0;
  return done(bt * cf / a, result);
}

// Newton's method on I_x(a, b) - p, whose derivative is the beta density x^(a-1)(1-x)^(b-1)/B(a,
// b). It starts at a/(a + b), clamped away from 0 and 1, and returns 0 when 100 steps do not
// converge.
int32_t sfnBetaICDF(double p, double a, double b, double *result) {
  if (a < 0 || b < 0 || p < 0 || p > 1) return done(nan(), result);
  double x = a / (a + b);
  if (x < 1.4901e-8) x = 1.4901e-8;
  if (x > 0.999999985099) x = 0.999999985099;
  const double beta = sfBeta(a, b);
  double dx = 1;
  for (int32_t step = 0; step < 100; ++step) {
    // The test comes before the step, and dx starts at 1, so the first pass always evaluates.
    if (stepConverged(dx, x)) return done(x, result);
    double i = 0;
    if (!sfnBetaInc(x, a, b, &i)) return 0;
    dx = (i - p) * beta / (std::pow(x, a - 1) * std::pow(1 - x, b - 1));
    // A step that would go below 0 divides x by 8 instead; one past 1 moves to 1 - (1 - x)/8,
    // keeping x inside (0, 1).
    double next = dx > x ? x / 8 : x - dx;
    if (next > 1) next = 1 - (1 - x) / 8;
    x = next;
  }
  if (stepConverged(dx, x)) return done(x, result);
  return 0;
}

// Newton's method on P(k, x/theta) - p with the gamma density as derivative, started at k - 1 for
// k > 1.1, else at 0.1.
int32_t sfnGammaICDF(double p, double k, double theta, double *result) {
  if (k < 0 || theta < 0 || p < 0 || p > 1) return done(nan(), result);
  if (p == 0) return done(0, result);
  if (p == 1) return done(HUGE_VAL, result);
  double x = k > 1.1 ? k - 1 : 0.1;
  // The density's normalisation theta^k Gamma(k), computed once for every step.
  const double scale = std::pow(theta, k) * sfGamma(k, 0);
  double dx = 1;
  for (int32_t step = 0; step < 100; ++step) {
    if (stepConverged(dx, x)) return done(x, result);
    double P = 0;
    if (!sfGammaInc(k, x / theta, &P)) return 0;
    dx = (P - p) / (std::pow(x, k - 1) * std::exp(-x / theta) / scale);
    double next = x - dx;
    // An overshoot below 0 halves x instead, keeping it positive.
    if (next < 0) next = x / 2;
    x = next;
  }
  if (stepConverged(dx, x)) return done(x, result);
  return 0;
}

int32_t XF_df(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  // userData carries the function's letter: 'p' selects the density, 'c' the cdf, any other the
  // inverse.
  const uintptr_t letter = reinterpret_cast<uintptr_t>(userData);
  // n is the depth of the name, the first argument; the numeric operands lie above it, x at depth
  // n - 1.
  const int32_t n = nargin - 1;
  if (!KRN_IsCharArray(ctx, n)) return KRNErrWrongArgTypes;
  numlib::DoubleOperands ops;
  // This read fixes the result's shape and checks that the operand sizes agree.
  if (const int32_t rc = readDistributionOperands(ctx, n, &ops)) return rc;
  uint8_t name[16];
  int32_t len = 0;
  // A failure to read the name counts as an unknown option.
  const Distribution *d = KRN_GetString(ctx, n, name, sizeof name, &len) == KRNOk ? findDistribution(name, len) : nullptr;
  if (!d) return KRNErrUnknownOption;
  if (const int32_t rc = checkArity(*d, nargin)) return rc;
  const Kernel kernel = letter == 'p' ? d->pdf : letter == 'c' ? d->cdf : d->icdf;
  if (!kernel) return KRNErrNotSupported;
  double *out = nullptr;
  // The result takes the common shape of the operands, with scalars expanded.
  if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ops.ndims), ops.dims, &out, nullptr)) return rc;
  // The push moves the stack data, so the earlier addresses are stale; the operands are read again
  // one level down, beneath the new result.
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, n, &ops, 1)) return rc; // after the push
  // Entries: x (or p) at n - 1, then the parameters; missing ones take the defaults (0, 1).
  for (int32_t k = 0; k < ops.numel; ++k) {
    const double x = ops.at(n - 1, k);
    const double p1 = n >= 2 ? ops.at(n - 2, k) : 0;
    const double p2 = n >= 3 ? ops.at(n - 3, k) : 1;
    if (!kernel(x, p1, p2, &out[k])) return KRNErrNoConvergence;
  }
  // Drops the nargin arguments, which lie beneath the result.
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

int32_t XF_SpecFn3(KRNContext *ctx, int32_t, int32_t, void *userData) {
  // userData carries the kernel itself.
  const SpecFn3Kernel kernel = reinterpret_cast<SpecFn3Kernel>(userData);
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 3, &ops)) return rc;
  // The last argument is entry 0, so x, the first of the three, is entry 2.
  const int32_t order[3] = {2, 1, 0}; // x, then a, then b
  // The result overwrites an array operand, preferring x, then a, then b; when all three are
  // scalars it overwrites x's element.
  const int32_t target = numlib::ResultDepth(ops, order, 3);
  double *out = ops.re[target];
  for (int32_t k = 0; k < ops.numel; ++k) {
    double y = 0;
    if (!kernel(ops.at(2, k), ops.at(1, k), ops.at(0, k), &y)) return KRNErrNoConvergence;
    // Writing in place is possible because the kernel reads element k of every operand before it
    // is overwritten in the same round.
    out[static_cast<int64_t>(ops.stride[target]) * k] = y;
  }
  numlib::KeepOperandAsResult(ctx, 3, target);
  return KRNOk;
}
