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
#include "numerics/special/special_functions.h"
#include "numerics/special/special_kernels.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kFloor = 2.2251e-308;
constexpr double kStepTolerance = 5.684341886080802e-14; // 2^-44
constexpr double kSmallest = 4.9406564584124654e-324;     // the smallest positive double

typedef int32_t (*Kernel)(double x, double p1, double p2, double *result);

double nan() { return std::nan(""); }

int32_t done(double value, double *result) {
  *result = value;
  return 1;
}

bool isPositiveInteger(double n) {
  int32_t whole = 0;
  return numlib::TruncToInt32(n, &whole) && whole == n && whole > 0;
}

// Solves T(x) = target for x in (0, hi) (hi may be +Inf), T a tail of a distribution: rising
// (the lower tail) or falling (the upper), target in (0, 1/2]. tail(x, &T, &e) gives T(x) and
// its elasticity e = x |T'(x)| / T(x); 0 from it is a failure. Newton's method on ln T as a
// function of ln x, which a power-law tail makes nearly linear, inside a bracket of the root
// that every evaluation narrows: a step that leaves the bracket is replaced by its geometric
// midpoint. It ends when a step changes x by at most 2^-44 of itself, when T meets the target
// to rounding, or when the bracket has closed to 2^-44 of its ends (the computed T may jump
// there, where two of its formulas meet); a root below the smallest double gives 0. 1 with *x,
// or 0 after 200 evaluations.
template <typename Tail> int32_t invertTail(double target, double x, double hi, bool rising, Tail tail, double *result) {
  double lo = 0;
  for (int32_t step = 0; step < 200; ++step) {
    double t = 0, elasticity = 0;
    if (!tail(x, &t, &elasticity)) return 0;
    if (std::fabs(t - target) <= 2 * kEpsilon * target) return done(x, result);
    if ((t < target) == rising) lo = x;
    else hi = x;
    if (hi == kSmallest) return done(0, result); // the root lies below every positive double
    double next = x * std::exp((std::log(target) - std::log(t)) / (rising ? elasticity : -elasticity));
    if (!(next > lo && next < hi)) {
      if (lo == 0) next = next == 0 ? kSmallest : hi / 16; // a step below the range tries its end
      else next = hi == HUGE_VAL ? lo * 16 : std::sqrt(lo) * std::sqrt(hi);
    }
    if (std::fabs(next - x) <= kStepTolerance * next) return done(next, result);
    if (hi - lo <= kStepTolerance * lo) return done(x, result);
    x = next;
  }
  return 0;
}

// ---- Continued fraction of the incomplete beta function (modified Lentz) ----------------------

double floored(double v) { return std::fabs(v) < kFloor ? kFloor : v; }

// Near the mean the fraction needs about 0.4 sqrt(a + b) rounds (400 for a + b = 1e6): the
// limit lets parameters up to about 1e8 through.
constexpr int32_t kBetaRounds = 5000;

int32_t betaContinuedFraction(double x, double a, double b, double *cf) {
  const double qab = a + b, qap = a + 1, qam = a - 1;
  double c = 1;
  double d = 1 / floored(1 - qab * x / qap);
  double h = d;
  for (int32_t m = 1; m <= kBetaRounds; ++m) {
    const int32_t m2 = 2 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1 / floored(1 + aa * d);
    c = floored(1 + aa / c);
    h *= d * c;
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
// XF_df answers below and above a distribution's support itself (and at infinite x); the
// kernels see the support and its finite ends.

// P(k, u) of the gamma family's cdf; NaN for a NaN u, whose iterations could not end.
int32_t gammaCDF(double k, double u, double *r) {
  if (std::isnan(u)) return done(u, r);
  return sfGammaInc(k, u, r);
}

int32_t sfnNormPDF(double x, double mu, double sigma, double *r) {
  const double d = x - mu;
  return done(std::exp(-d * d / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi), r);
}
// The distribution functions of this file are written so that neither tail cancels: a lower
// tail is never computed as 1 minus something near 1, nor as 1/2 minus something near 1/2 (the
// written forms 0.5 + 0.5 erf(z), 1 - exp(-u) and their kin agree with them to rounding
// wherever they do not lose the tail).

// Phi(z) = erfc(-z / sqrt 2) / 2, each tail to its own relative accuracy.
double normalCDF(double z) { return 0.5 * sfErf(-z / kSqrt2, 1); }
// The z with Phi(z) = p, through the inverse of erfc for the smaller tail, so that p below
// 1e-16 (where 2p - 1 rounds to -1) keeps its quantile.
double normalQuantile(double p) {
  if (!(p >= 0 && p <= 1)) return nan();
  return p < 0.5 ? -kSqrt2 * sfErfcInv(2 * p) : kSqrt2 * sfErfcInv(2 * (1 - p));
}

int32_t sfnNormCDF(double x, double mu, double sigma, double *r) { return done(normalCDF((x - mu) / sigma), r); }
int32_t sfnNormInv(double p, double mu, double sigma, double *r) {
  return done(mu + sigma * normalQuantile(p), r);
}

int32_t sfnUnifPDF(double x, double a, double b, double *r) {
  if (a > b) return 0;
  return done(a <= x && x < b ? 1 / (b - a) : 0, r);
}
int32_t sfnUnifCDF(double x, double a, double b, double *r) {
  if (a > b) return 0;
  return done(x < a ? 0 : x < b ? (x - a) / (b - a) : 1, r);
}
int32_t sfnUnifICDF(double p, double a, double b, double *r) {
  if (b < a) return 0;
  if (p == 0) return done(a, r);
  if (p == 1) return done(b, r);
  return done(p > 0 && p < 1 ? a + p * (b - a) : nan(), r);
}

int32_t sfnLogNormalPDF(double x, double mu, double sigma, double *r) {
  if (x == 0) return done(0, r);
  const double d = std::log(x) - mu;
  return done(std::exp(-d * d / (2 * sigma * sigma)) / (x * sigma * kSqrtTwoPi), r);
}
int32_t sfnLogNormalCDF(double x, double mu, double sigma, double *r) {
  return done(normalCDF((std::log(x) - mu) / sigma), r);
}
int32_t sfnLogNormalICDF(double p, double mu, double sigma, double *r) {
  if (p == 1) return done(HUGE_VAL, r);
  if (!(p >= 0 && p <= 1)) return done(nan(), r);
  return done(std::exp(mu + sigma * normalQuantile(p)), r);
}

// At x = 0 the density is the limit of x^(n/2 - 1) e^(-x/2) / (2^(n/2) Gamma(n/2)), as the gamma
// family's is: infinite below 2 degrees of freedom, 1/2 at 2, 0 above.
int32_t sfnChi2PDF(double x, double n, double, double *r) {
  if (x == 0 && n > 0) return done(n < 2 ? HUGE_VAL : n == 2 ? 0.5 : 0, r);
  if (!(x > 0)) return done(0, r);
  return done(std::exp((n * std::log(x / 2) - x) / 2) / (x * sfGamma(n / 2, 0)), r);
}
int32_t sfnChi2CDF(double x, double n, double, double *r) { return gammaCDF(n / 2, x / 2, r); }
int32_t sfnChi2ICDF(double p, double n, double, double *r) {
  if (!sfnGammaICDF(p, n / 2, 1, r)) return 0;
  *r *= 2;
  return 1;
}

int32_t sfnStudentPDF(double x, double n, double, double *r) {
  if (!isPositiveInteger(n)) return done(nan(), r);
  return done(sfGamma((n + 1) / 2, 0) /
                  (sfGamma(n / 2, 0) * std::sqrt(n * kPi) * std::pow(1 + x * x / n, (n + 1) / 2)),
              r);
}
int32_t sfnStudentCDF(double x, double n, double, double *r) {
  if (!isPositiveInteger(n)) return done(nan(), r);
  if (n == 1) return done(x < 0 ? std::atan2(1, -x) / kPi : std::atan(x) / kPi + 0.5, r);
  if (x == 0) return done(0.5, r);
  const double x2 = x * x;
  if (x2 < n) { // the central part P(|T| < |x|) = I_(x^2/(n + x^2))(1/2, n/2), small near 0
    double central = 0;
    if (!sfnBetaInc(x2 / (n + x2), 0.5, n / 2, &central)) return 0;
    return done(x > 0 ? 0.5 + 0.5 * central : 0.5 - 0.5 * central, r);
  }
  double tail = 0; // both tails together: P(|T| > |x|)
  if (!sfnBetaInc(n / (n + x2), n / 2, 0.5, &tail)) return 0;
  return done(x > 0 ? 1 - 0.5 * tail : 0.5 * tail, r);
}
// t^2 = n (1 - z)/z with z = n/(n + t^2) the inverse of I_z(n/2, 1/2) at the two-sided tail
// probability 2 min(p, 1 - p), exact as a double: the written form through 2 max(p, 1 - p) - 1
// and y = 1 - z loses the tails.
int32_t sfnStudentICDF(double p, double n, double, double *r) {
  if (!(n > 0)) return done(nan(), r);
  double z = 0, rest = 0;
  if (!sfnBetaICDFPair(2 * (p < 0.5 ? p : 1 - p), n / 2, 0.5, &z, &rest)) return 0;
  const double t = z == 0 ? HUGE_VAL : std::sqrt(n * rest / z); // p = 0 or 1
  return done(p < 0.5 ? -t : t, r);
}

int32_t sfnExpPDF(double x, double mu, double, double *r) { return done(x >= 0 ? std::exp(-x / mu) / mu : 0, r); }
int32_t sfnExpCDF(double x, double mu, double, double *r) { return done(x > 0 ? -std::expm1(-x / mu) : 0, r); }

int32_t sfnRayleighPDF(double x, double s, double, double *r) {
  return done(x > 0 ? x / (s * s) * std::exp(-x * x / (2 * s * s)) : 0, r);
}
int32_t sfnRayleighCDF(double x, double s, double, double *r) {
  return done(x > 0 ? -std::expm1(-x * x / (2 * s * s)) : 0, r);
}

int32_t sfnChiPDF(double x, double k, double, double *r) {
  return done(std::pow(x, k - 1) * std::exp(-x * x / 2) / (std::pow(2, k / 2 - 1) * sfGamma(k / 2, 0)), r);
}
int32_t sfnChiCDF(double x, double k, double, double *r) { return gammaCDF(k / 2, x * x / 2, r); }

int32_t sfnHalfNormalPDF(double x, double t, double, double *r) {
  return done(2 * t / kPi * std::exp(-t * t * x * x / kPi), r);
}
int32_t sfnHalfNormalCDF(double x, double t, double, double *r) { return done(sfErf(t * x * kInvSqrtPi, 0), r); }

int32_t sfnFPDF(double x, double d1, double d2, double *r) {
  if (x < 0) return done(0, r);
  if (x == 0) return done(d1 < 2 ? HUGE_VAL : d1 == 2 ? 1 : 0, r); // the limit of x^(d1/2 - 1)
  // (d1 x/s)^(d1/2) / x as (d1/s)^(d1/2) x^(d1/2 - 1): a tiny x does not underflow on the way.
  const double s = d1 * x + d2;
  return done(std::pow(d2 / s, d2 / 2) * std::pow(d1 / s, d1 / 2) * std::pow(x, d1 / 2 - 1) /
                  std::exp(gammaln(d1 / 2) + gammaln(d2 / 2) - gammaln((d1 + d2) / 2)),
              r);
}
// 1 - I_(d2/(d1 x + d2))(d2/2, d1/2) = I_(d1 x/(d1 x + d2))(d1/2, d2/2): the second form keeps a
// small x, which the first rounds away.
int32_t sfnFCDF(double x, double d1, double d2, double *r) {
  const double u = d1 * x;
  return sfnBetaInc(u / (u + d2), d1 / 2, d2 / 2, r);
}
int32_t sfnFICDF(double p, double d1, double d2, double *r) {
  double y = 0, rest = 0;
  if (!sfnBetaICDFPair(p, d1 / 2, d2 / 2, &y, &rest)) return 0;
  return done(rest == 0 ? (y == 1 ? HUGE_VAL : nan()) : d2 * y / (d1 * rest), r);
}

// The support's ends included: the powers give the density's limits there (infinite, finite or
// 0 as a or b is below, at or above 1), as the gamma family's do at 0.
int32_t sfnBetaPDF(double x, double a, double b, double *r) {
  if (!(x >= 0 && x <= 1)) return done(0, r);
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
int32_t sfnGammaCDF(double x, double k, double t, double *r) { return gammaCDF(k, x / t, r); }

int32_t sfnCauchyPDF(double x, double x0, double g, double *r) {
  const double u = (x - x0) / g;
  return done(1 / (g * kPi * (1 + u * u)), r);
}
int32_t sfnCauchyCDF(double x, double x0, double g, double *r) {
  const double u = (x - x0) / g;
  return done(u < 0 ? std::atan2(1, -u) / kPi : std::atan(u) / kPi + 0.5, r);
}

int32_t sfnLaplacePDF(double x, double mu, double b, double *r) {
  return done(std::exp(-std::fabs(x - mu) / b) / (2 * b), r);
}
int32_t sfnLaplaceCDF(double x, double mu, double b, double *r) {
  const double e = 0.5 * std::exp(-std::fabs(x - mu) / b);
  return done(x > mu ? 1 - e : e, r);
}

int32_t sfnWeibullPDF(double x, double k, double l, double *r) {
  return done(k * std::pow(x, k - 1) * std::exp(-std::pow(x / l, k)) / std::pow(l, k), r);
}
int32_t sfnWeibullCDF(double x, double k, double l, double *r) { return done(-std::expm1(-std::pow(x / l, k)), r); }

// ---- The distribution table --------------------------------------------------------------------

struct Distribution {
  const char *name;
  int32_t parameters;
  bool defaults;     // parameters default to (0, 1)
  double low, high;  // the support, ends included (the uniform's depends on its parameters)
  Kernel pdf, cdf, icdf;
};

constexpr double kInf = HUGE_VAL;

// In the order the names are compared.
const Distribution kDistributions[] = {
    {"norm", 2, true, -kInf, kInf, sfnNormPDF, sfnNormCDF, sfnNormInv},
    {"normal", 2, true, -kInf, kInf, sfnNormPDF, sfnNormCDF, sfnNormInv},
    {"unif", 2, true, -kInf, kInf, sfnUnifPDF, sfnUnifCDF, sfnUnifICDF},
    {"uniform", 2, true, -kInf, kInf, sfnUnifPDF, sfnUnifCDF, sfnUnifICDF},
    {"chi2", 1, false, 0, kInf, sfnChi2PDF, sfnChi2CDF, sfnChi2ICDF},
    {"chisquare", 1, false, 0, kInf, sfnChi2PDF, sfnChi2CDF, sfnChi2ICDF},
    {"student", 1, false, -kInf, kInf, sfnStudentPDF, sfnStudentCDF, sfnStudentICDF},
    {"t", 1, false, -kInf, kInf, sfnStudentPDF, sfnStudentCDF, sfnStudentICDF},
    {"f", 2, false, 0, kInf, sfnFPDF, sfnFCDF, sfnFICDF},
    {"exp", 1, false, 0, kInf, sfnExpPDF, sfnExpCDF, nullptr},
    {"exponential", 1, false, 0, kInf, sfnExpPDF, sfnExpCDF, nullptr},
    {"beta", 2, false, 0, 1, sfnBetaPDF, sfnBetaCDF, sfnBetaICDF},
    {"rayl", 1, false, 0, kInf, sfnRayleighPDF, sfnRayleighCDF, nullptr},
    {"rayleigh", 1, false, 0, kInf, sfnRayleighPDF, sfnRayleighCDF, nullptr},
    {"cauchy", 2, false, -kInf, kInf, sfnCauchyPDF, sfnCauchyCDF, nullptr},
    {"chi", 1, false, 0, kInf, sfnChiPDF, sfnChiCDF, nullptr},
    {"gamma", 2, false, 0, kInf, sfnGammaPDF, sfnGammaCDF, sfnGammaICDF},
    {"half-normal", 1, false, 0, kInf, sfnHalfNormalPDF, sfnHalfNormalCDF, nullptr},
    {"laplace", 2, false, -kInf, kInf, sfnLaplacePDF, sfnLaplaceCDF, nullptr},
    {"logn", 2, true, 0, kInf, sfnLogNormalPDF, sfnLogNormalCDF, sfnLogNormalICDF},
    {"lognormal", 2, true, 0, kInf, sfnLogNormalPDF, sfnLogNormalCDF, sfnLogNormalICDF},
    {"weib", 2, false, 0, kInf, sfnWeibullPDF, sfnWeibullCDF, nullptr},
    {"weibull", 2, false, 0, kInf, sfnWeibullPDF, sfnWeibullCDF, nullptr},
};

// The density (0) or distribution function (0 below, 1 above) outside the support and at an
// infinite x; false when x lies in the support or is NaN.
bool outsideSupport(const Distribution &d, bool density, double x, double *r) {
  if (x < d.low || x == -kInf) return done(0, r);
  if (x > d.high || x == kInf) return done(density ? 0 : 1, r);
  return false;
}

const Distribution *findDistribution(const uint8_t *name, int32_t len) {
  for (const Distribution &d : kDistributions)
    if (std::strlen(d.name) == static_cast<size_t>(len) && std::memcmp(d.name, name, static_cast<size_t>(len)) == 0)
      return &d;
  return nullptr;
}

// The arity rules, tested before the support test: 0, 125 or 124.
int32_t checkArity(const Distribution &d, int32_t nargin) {
  if (d.defaults) return KRNOk; // 2 to 4 by the record
  if (d.parameters == 1) return nargin < 3 ? KRNErrTooFewArgin : nargin > 3 ? KRNErrTooManyArgin : KRNOk;
  return nargin != 4 ? KRNErrTooFewArgin : KRNOk;
}

// The numeric operands of XF_df, converted to double when they are not.
int32_t readDistributionOperands(KRNContext *ctx, int32_t n, numlib::DoubleOperands *ops) {
  int32_t rc = numlib::ReadDoubleOperands(ctx, n, ops);
  if (rc != KRNErrWrongArgTypes) return rc;
  uint8_t changed = 0;
  rc = KRN_NumToFloat(ctx, -n, false, &changed);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if (!changed) return KRNErrWrongArgTypes;
  return numlib::ReadDoubleOperands(ctx, n, ops);
}

} // namespace

int32_t sfnBetaIncPair(double x, double a, double b, double *lower, double *upper) {
  if (!(x >= 0 && x <= 1)) { // NaN too
    *lower = *upper = nan();
    return 1;
  }
  const double bt =
      x == 0 || x == 1 ? 0 : std::exp(gammaln(a + b) - gammaln(a) - gammaln(b) + a * std::log(x) + b * std::log1p(-x));
  double cf = 0;
  if (x >= (a + 1) / (a + b + 2)) {
    if (!betaContinuedFraction(1 - x, b, a, &cf)) return 0;
    *upper = bt * cf / b;
    *lower = 1 - *upper;
    return 1;
  }
  if (!betaContinuedFraction(x, a, b, &cf)) return 0;
  *lower = bt * cf / a;
  *upper = 1 - *lower;
  return 1;
}

int32_t sfnBetaInc(double x, double a, double b, double *result) {
  double upper = 0;
  return sfnBetaIncPair(x, a, b, result, &upper);
}

int32_t sfnBetaICDFPair(double p, double a, double b, double *x, double *rest) {
  const auto answer = [x, rest](double v, double w) {
    *x = v;
    *rest = w;
    return 1;
  };
  if (!(a >= 0 && b >= 0 && p >= 0 && p <= 1) || (a == 0 && b == 0)) return answer(nan(), nan());
  if (p == 0 || a == 0) return answer(0, 1);
  if (p == 1 || b == 0) return answer(1, 0);
  // The smaller tail: I_x(a, b) = p, or I_y(b, a) = 1 - p (exact) for y = 1 - x.
  const bool upper = p > 0.5;
  const double target = upper ? 1 - p : p, pa = upper ? b : a, pb = upper ? a : b;
  const double logBeta = gammaln(pa) + gammaln(pb) - gammaln(pa + pb);
  const auto tail = [pa, pb, logBeta](double v, double *value, double *elasticity) {
    double lower = 0, other = 0;
    if (!sfnBetaIncPair(v, pa, pb, &lower, &other)) return 0;
    *value = lower;
    *elasticity = std::exp(pa * std::log(v) + (pb - 1) * std::log1p(-v) - logBeta) / lower; // v f(v) / I_v
    return 1;
  };
  // I_v(a, b) ~ v^a / (a B(a, b)) for small v.
  double start = std::exp((std::log(target) + std::log(pa) + logBeta) / pa);
  if (!(start > 0 && start < 1)) start = pa / (pa + pb);
  double v = 0;
  if (!invertTail(target, start, 1, true, tail, &v)) return 0;
  return upper ? answer(1 - v, v) : answer(v, 1 - v);
}

int32_t sfnBetaICDF(double p, double a, double b, double *result) {
  double rest = 0;
  return sfnBetaICDFPair(p, a, b, result, &rest);
}

int32_t sfnGammaICDF(double p, double k, double theta, double *result) {
  if (!(k >= 0 && theta >= 0 && p >= 0 && p <= 1)) return done(nan(), result);
  if (p == 0) return done(0, result);
  if (p == 1) return done(HUGE_VAL, result);
  if (k == 0 || theta == 0) return done(0, result);
  // In units of theta: P(k, u) = p, or Q(k, u) = 1 - p in the upper half.
  const bool upper = p > 0.5;
  const double target = upper ? 1 - p : p, logGamma = gammaln(k);
  const auto tail = [k, upper, logGamma](double u, double *value, double *elasticity) {
    double lower = 0, other = 0;
    if (!sfGammaIncPair(k, u, &lower, &other)) return 0;
    *value = upper ? other : lower;
    *elasticity = std::exp(k * std::log(u) - u - logGamma) / *value; // u f(u) / tail
    return 1;
  };
  // Wilson and Hilferty's cube of a normal quantile; P(k, u) ~ u^k / Gamma(k + 1) below it.
  const double z = kSqrt2 * sfErfInv(2 * p - 1), c = 1 / (9 * k);
  double start = k * std::pow(1 - c + z * std::sqrt(c), 3);
  const double small = std::exp((std::log(p) + gammaln(k + 1)) / k);
  if (!(start > 0) || (!upper && small < start)) start = small;
  if (!(start > 0 && start < HUGE_VAL)) start = k;
  double u = 0;
  if (!invertTail(target, start, HUGE_VAL, !upper, tail, &u)) return 0;
  return done(u * theta, result);
}

int32_t XF_df(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  const uintptr_t letter = reinterpret_cast<uintptr_t>(userData);
  const int32_t n = nargin - 1;
  if (!KRN_IsCharArray(ctx, n)) return KRNErrWrongArgTypes;
  numlib::DoubleOperands ops;
  if (const int32_t rc = readDistributionOperands(ctx, n, &ops)) return rc;
  uint8_t name[16];
  int32_t len = 0;
  const Distribution *d = KRN_GetString(ctx, n, name, sizeof name, &len) == KRNOk ? findDistribution(name, len) : nullptr;
  if (!d) return KRNErrUnknownOption;
  if (const int32_t rc = checkArity(*d, nargin)) return rc;
  const Kernel kernel = letter == 'p' ? d->pdf : letter == 'c' ? d->cdf : d->icdf;
  if (!kernel) return KRNErrNotSupported;
  double *out = nullptr;
  if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ops.ndims), ops.dims, &out, nullptr)) return rc;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, n, &ops, 1)) return rc; // after the push
  // Entries: x (or p) at n - 1, then the parameters; missing ones take the defaults (0, 1).
  for (int32_t k = 0; k < ops.numel; ++k) {
    const double x = ops.at(n - 1, k);
    const double p1 = n >= 2 ? ops.at(n - 2, k) : 0;
    const double p2 = n >= 3 ? ops.at(n - 3, k) : 1;
    if (letter != 'i' && outsideSupport(*d, letter == 'p', x, &out[k])) continue;
    if (!kernel(x, p1, p2, &out[k])) return KRNErrNoConvergence;
  }
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

int32_t XF_SpecFn3(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const SpecFn3Kernel kernel = reinterpret_cast<SpecFn3Kernel>(userData);
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 3, &ops)) return rc;
  const int32_t order[3] = {2, 1, 0}; // x, then a, then b
  const int32_t target = numlib::ResultDepth(ops, order, 3);
  double *out = ops.re[target];
  for (int32_t k = 0; k < ops.numel; ++k) {
    double y = 0;
    if (!kernel(ops.at(2, k), ops.at(1, k), ops.at(0, k), &y)) return KRNErrNoConvergence;
    out[static_cast<int64_t>(ops.stride[target]) * k] = y;
  }
  numlib::KeepOperandAsResult(ctx, 3, target);
  return KRNOk;
}
