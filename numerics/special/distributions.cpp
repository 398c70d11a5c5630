// Probability distributions: the density, cumulative-distribution and inverse kernels of fifteen
// named distributions, the regularised incomplete beta function and its inverse, and the
// language functions pdf, cdf, icdf (one body, XF_df, selected by a letter) and betainc.
//
// The distributions live in one table: names, parameter count, whether the parameters have
// defaults, and the three kernels (null where a function is not supported). Every kernel has
// the same form kernel(x, p1, p2, &result) -> 1 or 0 (failure); one-parameter kernels ignore p2.
// The kernels keep no state.
//
// Every density is e^L with L a sum of logarithms, so that no gamma function, beta function or
// power overflows or underflows on the way to a density that a double holds; for large
// parameters L is written as Stirling's formula without cancellation (below). Every
// distribution function forms the smaller of its two tails directly, never as 1 minus a value
// near 1.
#include <cmath>
#include <cstring>

#include "numerics/elementwise_operands.h"
#include "numerics/special/special_functions.h"
#include "numerics/special/special_kernels.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kLnSqrtTwoPi = 0.9189385332046728;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kSqrtPi = 1.7724538509055160;
constexpr double kPi = 3.141592653589793;
constexpr double kLnPi = 1.1447298858494002;
constexpr double kLnTwo = 0.6931471805599453;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kFloor = 2.2251e-308;
constexpr double kStepTolerance = 5.684341886080802e-14; // 2^-44
constexpr double kSmallest = 4.9406564584124654e-324;     // the smallest positive double
constexpr double kLargest = 1.7976931348623157e308;       // the largest double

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
// (the lower tail) or falling (the upper), target in (0, 1/2]. tail(x, &L, &e) gives
// L = ln T(x) and the elasticity e = x |T'(x)| / T(x); 0 from it is a failure. Newton's method
// on ln T as a function of ln x, which a power-law tail makes nearly linear, inside a bracket
// of the root that every evaluation narrows: a step that leaves the bracket is replaced by its
// geometric midpoint. It ends when a Newton step (or the step taken) changes x by at most
// 2^-44 of itself, when T meets the target to rounding, or when the bracket has closed to
// 2^-44 of its ends (the computed T may jump there, where two of its formulas meet); a root
// below the smallest double gives 0, one above the largest +Inf. 1 with *x, or 0 after 200
// evaluations. A tail given by its logarithm keeps the root's digits also where the target is
// subnormal, whose own digits are few.
template <typename Tail> int32_t invertTail(double target, double x, double hi, bool rising, Tail tail, double *result) {
  double lo = 0, growth = 16;
  const double logTarget = std::log(target);
  for (int32_t step = 0; step < 200; ++step) {
    double logT = 0, elasticity = 0;
    if (!tail(x, &logT, &elasticity)) return 0;
    if (std::fabs(logT - logTarget) <= 2 * kEpsilon) return done(x, result);
    if ((logT < logTarget) == rising) lo = x;
    else hi = x;
    if (hi == kSmallest) return done(0, result); // the root lies below every positive double
    if (lo == kLargest) return done(HUGE_VAL, result); // or above every double
    double next = x * std::exp((logTarget - logT) / (rising ? elasticity : -elasticity));
    if (next < HUGE_VAL && std::fabs(next - x) <= kStepTolerance * next) return done(next, result); // converged
    if (!(next > lo && next < hi)) {
      // A step out of an open end goes toward it by a factor that squares each time (16, 256,
      // 65536, ...), so that either end of the doubles is within a few steps.
      if (lo == 0 || hi == HUGE_VAL) {
        next = lo == 0 ? (next == 0 ? kSmallest : hi / growth) : std::fmin(lo * growth, kLargest);
        growth = std::fmin(growth * growth, 1e300);
      } else {
        next = std::sqrt(lo) * std::sqrt(hi);
      }
    }
    if (std::fabs(next - x) <= kStepTolerance * next) return done(next, result);
    if (hi - lo <= kStepTolerance * lo) return done(x, result);
    x = next;
  }
  return 0;
}

// ---- Logarithms of gamma and beta functions and of densities -----------------------------------
// ln Gamma(a) is (a - 1/2) ln a - a + ln sqrt(2 pi) + s(a) with Stirling's remainder s(a) from
// 10 on. A density of large parameters is a small difference of such large terms; written as
// Stirling's formula, the large terms cancel exactly and what is left are deviations
// a D(lambda), D(lambda) = lambda - 1 - ln(lambda) >= 0, with lambda the ratio of an argument
// to its parameter: a D(lambda) is formed from ln(1 + mu) - mu, mu = lambda - 1, to its own
// relative accuracy, so that L keeps an absolute error of a few units of rounding of its
// result, and e^L that relative error.

constexpr double kStirlingFrom = 10;

// ln(q/t) for positive q and t, also where the quotient leaves the normal doubles.
double logRatio(double q, double t) {
  const double r = q / t;
  return std::isnormal(r) ? std::log(r) : std::log(q) - std::log(t);
}

// ln Gamma(a) for a >= 0 (+Inf at 0) to rounding of its result: the gamma function itself below
// 10, where it neither overflows nor cancels.
double logGamma(double a) {
  if (a >= kStirlingFrom) return (a - 0.5) * std::log(a) - a + kLnSqrtTwoPi + sfStirlingRemainder(a);
  if (a < 1e-300) return -std::log(a); // Gamma(a) = 1/a - 0.577..., beyond the doubles below
  return std::log(sfGamma(a, 0));
}

// ln Gamma(b) - ln Gamma(a + b) for b >= 10, a >= 0, without the cancellation of the two.
double logGammaRatio(double a, double b) {
  const double c = a + b;
  return -(b - 0.5) * std::log1p(a / b) - a * std::log(c) + a + sfStirlingRemainder(b) - sfStirlingRemainder(c);
}

// ln B(a, b) for a, b >= 0.
double logBeta(double a, double b) {
  const double small = a < b ? a : b, large = a < b ? b : a;
  if (large < kStirlingFrom) return logGamma(small) + logGamma(large) - logGamma(small + large);
  return logGamma(small) + logGammaRatio(small, large);
}

// D(1 + mu) = mu - ln(1 + mu), with ln(1 + mu) given for |mu| > 1/2.
double deviation(double mu, double logLambda) {
  return std::fabs(mu) <= 0.5 ? -sfLogOnePlusMinus(mu) : mu - logLambda;
}

// ln(u^k e^-u / Gamma(k)) for k > 0 and u >= 0, with ln u given (finite where u under- or
// overflowed).
double logPowerOverGamma(double k, double u, double logU) {
  if (k < kStirlingFrom) return k * logU - u - logGamma(k);
  return -k * deviation((u - k) / k, logU - std::log(k)) + 0.5 * std::log(k / (2 * kPi)) - sfStirlingRemainder(k);
}

// ln x for y = 1 - x, each given to its own relative accuracy.
double logOf(double x, double y) { return x < 0.5 ? std::log(x) : std::log1p(-y); }

// ln(x^a y^b / B(a, b)) for a, b >= 0 and y = 1 - x, each given: the prefactor of the incomplete
// beta function. With c = a + b it is -a D(c x/a) - b D(c y/b) + ln sqrt(ab/c) - ln sqrt(2 pi)
// - s(a) - s(b) + s(c) when both parameters are large (the linear parts of the two deviations
// cancel since x + y = 1).
double logPowersOverBeta(double a, double b, double x, double y) {
  const double logX = logOf(x, y), logY = logOf(y, x);
  if (a < kStirlingFrom || b < kStirlingFrom) // x^0 = 1 also at x = 0
    return (a == 0 ? 0 : a * logX) + (b == 0 ? 0 : b * logY) - logBeta(a, b);
  const double c = a + b;
  const double devA = deviation((c * x - a) / a, logX + std::log(c / a));
  const double devB = deviation((c * y - b) / b, logY + std::log(c / b));
  return -a * devA - b * devB + 0.5 * (std::log(a) + std::log(b) - std::log(c)) - kLnSqrtTwoPi -
         sfStirlingRemainder(a) - sfStirlingRemainder(b) + sfStirlingRemainder(c);
}

// ln(1 + x^2/n) for n > 0, also where x^2 overflows.
double logOnePlusSquareOver(double x, double n) {
  const double q = x * x / n;
  return q < HUGE_VAL ? std::log1p(q) : 2 * std::log(std::fabs(x)) - std::log(n);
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

// ---- Student's t distribution ------------------------------------------------------------------
// P(|T| > x) = I_z(n/2, 1/2) and P(|T| < x) = I_y(1/2, n/2), with z = n/(n + x^2) and
// y = x^2/(n + x^2) each formed on its own. The continued fraction loses about n units of
// rounding near the centre (its terms cancel where z is near 1), so from 50 degrees of freedom on
// it gives way to two forms of positive terms: a series for the centre and, for the tails, an
// expansion in incomplete gamma functions, which tends to the normal tail as n grows.

constexpr double kStudentLargeFrom = 50;   // n
constexpr double kStudentCentreWithin = 0.5; // x^2
constexpr double kStudentTailWithin = 1.5;   // ln(1 + x^2/n)

// The coefficients of (sinh(v/2)/(v/2))^(-1/2) in powers of v^2; each is about -1/(2 pi)^2
// times the one before.
constexpr double kStudentTailSeries[] = {
    1.0, -0.020833333333333332, 0.000390625, -7.879670965608466e-06,
    1.6967665791721782e-07, -3.805064191721906e-09, 8.748377596315407e-11, -2.044523359411974e-12,
    4.833351797967704e-14, -1.152434101767386e-15, 2.76605204359937e-17, -6.67428195089166e-19,
    1.61745507718158e-20, -3.93397792009138e-22, 9.597634062586047e-24, -2.347690291162632e-25};

// ln(Gamma(a + 1/2) / (Gamma(a) sqrt(a))), which tends to 0 as a grows: from 10 on
// a (ln(1 + m) - m) - s(a) + s(a + 1/2) with m = 1/(2a), without the large terms of the
// logarithms of the gamma functions, which would leave an error of eps ln a.
double studentLogRatio(double a) {
  if (a < kStirlingFrom) return logGamma(a + 0.5) - logGamma(a) - 0.5 * std::log(a);
  return a * sfLogOnePlusMinus(0.5 / a) - sfStirlingRemainder(a) + sfStirlingRemainder(a + 0.5);
}

// The logarithm of the t density for any n > 0; its constant is
// Gamma((n+1)/2) / (Gamma(n/2) sqrt(n pi)) = e^studentLogRatio(n/2) / sqrt(2 pi).
double studentLogDensity(double x, double n) {
  return studentLogRatio(n / 2) - kLnSqrtTwoPi - (n + 1) / 2 * logOnePlusSquareOver(x, n);
}

// P(|T| < x) = I_y(1/2, n/2) = y^(1/2) z^(n/2) / ((1/2) B(1/2, n/2)) sum t_k, t_0 = 1,
// t_(k+1) = t_k (n/2 + 1/2 + k) y / (3/2 + k): the terms fall from the first for x^2 <= 1/2.
double studentCentre(double n, double y, double z) {
  const double a = 0.5, b = n / 2;
  double term = 1, sum = 1;
  for (int32_t k = 0; k < 100 && term > kEpsilon * sum; ++k) {
    term *= (a + b + k) / (a + 1 + k) * y;
    sum += term;
  }
  // y^(1/2) z^b / B(1/2, b) = (b y)^(1/2) z^b e^studentLogRatio(b) / sqrt(pi).
  return std::exp(0.5 * std::log(b * y) + b * logOf(z, y) + studentLogRatio(b) - 0.5 * kLnPi) / a * sum;
}

// ln P(|T| > x) with v0 = ln(1 + x^2/n) <= 1.5: with z = e^-v in I_z(n/2, 1/2) and
// T = n/2 - 1/4,
//   I = (1/B(n/2, 1/2)) integral from v0 to Inf of e^(-T v) v^(-1/2) (sinh(v/2)/(v/2))^(-1/2) dv,
// and the last factor's series in v^2 integrates term by term to upper incomplete gamma
// functions: I = T^(-1/2)/B(n/2, 1/2) sum c_k Gamma(1/2 + 2k, u) / T^(2k), u = T v0, with
// Gamma(1/2, u) = sqrt(pi) erfc(sqrt(u)) and Gamma(s + 1, u) = s Gamma(s, u) + u^s e^-u, all
// positive. The terms fall as (v0/(2 pi))^2 and (2k/(2 pi T))^2, below 1/16 each here. The
// factor e^-u is taken out of the sum, so that a tail below the doubles keeps its logarithm:
// G_s = Gamma(s, u) e^u / T^(s - 1/2) starts at sqrt(pi) erfcx(sqrt(u)) and follows
// G_(s+1) = (s/T) G_s + v0^s / sqrt(T), and the sum is sum c_k G_(1/2 + 2k).
double studentLogTails(double n, double v0) {
  const double t = n / 2 - 0.25, u = t * v0, rootT = std::sqrt(t);
  double g = kSqrtPi * sfErfcx(std::sqrt(u)), s = 0.5, sum = 0;
  for (double c : kStudentTailSeries) {
    const double term = c * g;
    sum += term;
    if (std::fabs(term) <= kEpsilon * sum) break;
    for (int32_t i = 0; i < 2; ++i) {
      g = s / t * g + std::pow(v0, s) / rootT;
      s += 1;
    }
  }
  // T^(-1/2) / B(n/2, 1/2) = e^studentLogRatio(n/2) (1 - 1/(2n))^(-1/2) / sqrt(pi).
  return studentLogRatio(n / 2) - 0.5 * std::log1p(-0.5 / n) - 0.5 * kLnPi - u + std::log(sum);
}

// Below this P(|T| > x) is taken from its logarithm: the incomplete beta function's factor
// z^(n/2) y^(1/2) / B(n/2, 1/2) is subnormal or 0 from about here on.
constexpr double kStudentTailsFromLog = 1e-290;

// P(T > x) and P(|T| < x) for x >= 0 and n > 0, the smaller to its own relative accuracy, and
// ln P(T > x), which keeps its digits also where P(T > x) is subnormal or below the doubles;
// 1, or 0 when the continued fraction does not converge.
int32_t studentSides(double x, double n, double *upper, double *centre, double *logUpper) {
  const double x2 = x * x;
  const double z = n / (n + x2), y = x2 / (n + x2); // n/(n + x^2) and x^2/(n + x^2)
  const double v0 = logOnePlusSquareOver(x, n);
  const bool large = n >= kStudentLargeFrom;
  double tails = 0, inner = 0, logTails = 0;
  bool fromLog = true; // the tails from their logarithm, the centre as the rest
  if (x2 == HUGE_VAL) {
    // z = n/x^2 is so small that I_z(n/2, 1/2) = z^(n/2) / ((n/2) B(n/2, 1/2)) to rounding (or
    // both are below the doubles), which ln z = -v0 keeps where z itself underflows.
    logTails = -n / 2 * v0 - std::log(n / 2) - logBeta(n / 2, 0.5);
  } else if (large && x2 <= kStudentCentreWithin) {
    inner = studentCentre(n, y, z);
    tails = 1 - inner;
    logTails = std::log(tails);
    fromLog = false;
  } else if (large && v0 <= kStudentTailWithin) {
    logTails = studentLogTails(n, v0);
  } else {
    if (!sfnBetaIncPair(z, y, n / 2, 0.5, &tails, &inner)) return 0;
    logTails = std::log(tails);
    fromLog = tails < kStudentTailsFromLog;
    if (fromLog) {
      // I_z(n/2, 1/2) = z^(n/2) y^(1/2) / B(n/2, 1/2) cf / (n/2) with z small: its fraction
      // converges at once.
      double cf = 0;
      if (!betaContinuedFraction(z, n / 2, 0.5, &cf)) return 0;
      logTails = logPowersOverBeta(n / 2, 0.5, z, y) + std::log(cf / (n / 2));
    }
  }
  *logUpper = logTails - kLnTwo;
  *upper = fromLog ? std::exp(*logUpper) : 0.5 * tails;
  *centre = fromLog ? 1 - std::exp(logTails) : inner;
  return 1;
}

// ---- Kernels -----------------------------------------------------------------------------------
// XF_df answers for parameters outside the family (NaN) and below and above a distribution's
// support (and at infinite x) itself; the kernels see finite parameters, scales and shapes of
// at least 0, and the support and its finite ends.

// P(k, u) of the gamma family's cdf; NaN for a NaN u, whose iterations could not end, and 1
// where x/theta or x^2/2 overflowed (P is 1 to rounding far before).
int32_t gammaCDF(double k, double u, double *r) {
  if (std::isnan(u)) return done(u, r);
  if (u == HUGE_VAL) return done(k >= 0 ? 1 : nan(), r);
  return sfGammaInc(k, u, r);
}

// The gamma density x^(k-1) e^(-x/theta) / (theta^k Gamma(k)) = (u^k e^-u / Gamma(k)) / x with
// u = x/theta; at x = 0 its limit, infinite below k = 1, 1/theta at 1, 0 above.
double gammaDensity(double x, double k, double theta) {
  if (x == 0) return k < 1 ? HUGE_VAL : k == 1 ? 1 / theta : 0;
  return std::exp(logPowerOverGamma(k, x / theta, logRatio(x, theta)) - std::log(x));
}

int32_t sfnNormPDF(double x, double mu, double sigma, double *r) {
  const double z = (x - mu) / sigma;
  return done(std::exp(-0.5 * z * z - std::log(sigma) - kLnSqrtTwoPi), r);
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
  const double width = b - a; // Inf only when b - a exceeds the doubles: then from the halves
  return done(a <= x && x < b ? (width < HUGE_VAL ? 1 / width : 0.5 / (0.5 * b - 0.5 * a)) : 0, r);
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
  const double logX = std::log(x), z = (logX - mu) / sigma;
  return done(std::exp(-0.5 * z * z - logX - std::log(sigma) - kLnSqrtTwoPi), r);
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
  return done(gammaDensity(x, n / 2, 2), r);
}
int32_t sfnChi2CDF(double x, double n, double, double *r) { return gammaCDF(n / 2, x / 2, r); }
int32_t sfnChi2ICDF(double p, double n, double, double *r) {
  if (!sfnGammaICDF(p, n / 2, 1, r)) return 0;
  *r *= 2;
  return 1;
}

int32_t sfnStudentPDF(double x, double n, double, double *r) {
  if (!isPositiveInteger(n)) return done(nan(), r);
  return done(std::exp(studentLogDensity(x, n)), r);
}
// Below 0 the tail P(T < x); above, 1 minus the other tail or 1/2 plus half the centre, the
// smaller of the two formed directly.
int32_t sfnStudentCDF(double x, double n, double, double *r) {
  if (!isPositiveInteger(n)) return done(nan(), r);
  if (n == 1) return done(x < 0 ? std::atan2(1, -x) / kPi : std::atan(x) / kPi + 0.5, r);
  if (x == 0) return done(0.5, r);
  double upper = 0, centre = 0, logUpper = 0;
  if (!studentSides(std::fabs(x), n, &upper, &centre, &logUpper)) return 0;
  if (x < 0) return done(upper, r);
  return done(upper < centre ? 1 - upper : 0.5 + 0.5 * centre, r);
}
// The t >= 0 with P(T > t) = min(p, 1 - p), or with P(|T| < t) = |2p - 1| (exact) for p within
// [1/4, 3/4], where the tail is flat; negated below p = 1/2. Any finite n > 0; the tail is
// solved for through its logarithm, so that a subnormal p keeps its quantile's digits.
int32_t sfnStudentICDF(double p, double n, double, double *r) {
  if (!(n > 0) || !(p >= 0 && p <= 1)) return done(nan(), r);
  if (p == 0 || p == 1) return done(p == 0 ? -HUGE_VAL : HUGE_VAL, r);
  if (p == 0.5) return done(0, r);
  const double q = p < 0.5 ? p : 1 - p;
  const bool central = q >= 0.25;
  const double target = central ? 1 - 2 * q : q;
  const auto side = [n, central](double t, double *logValue, double *elasticity) {
    double upper = 0, centre = 0, logUpper = 0;
    if (!studentSides(t, n, &upper, &centre, &logUpper)) return 0;
    *logValue = central ? std::log(centre) : logUpper;
    *elasticity = (central ? 2 : 1) * std::exp(std::log(t) + studentLogDensity(t, n) - *logValue);
    return 1;
  };
  // The normal quantile with its first correction in 1/n, held below the quantile of the power
  // law C n^((n-1)/2) t^-n that bounds the tail from above (C the density's constant).
  const double z = -normalQuantile(q);
  double start = z + (z * z * z + z) / (4 * n);
  const double logC = studentLogRatio(n / 2) - kLnSqrtTwoPi;
  const double bound = std::exp((logC + (n - 1) / 2 * std::log(n) - std::log(q)) / n);
  if (bound < start) start = bound;
  if (!(start > 0 && start < HUGE_VAL)) start = 1;
  double t = 0;
  if (!invertTail(target, start, HUGE_VAL, central, side, &t)) return 0;
  return done(p < 0.5 ? -t : t, r);
}

int32_t sfnExpPDF(double x, double mu, double, double *r) {
  return done(x >= 0 ? std::exp(-x / mu - std::log(mu)) : 0, r);
}
int32_t sfnExpCDF(double x, double mu, double, double *r) { return done(x > 0 ? -std::expm1(-x / mu) : 0, r); }

int32_t sfnRayleighPDF(double x, double s, double, double *r) {
  if (!(x > 0)) return done(0, r);
  const double u = x / s;
  return done(std::exp(logRatio(x, s) - 0.5 * u * u - std::log(s)), r);
}
int32_t sfnRayleighCDF(double x, double s, double, double *r) {
  return done(x > 0 ? -std::expm1(-x * x / (2 * s * s)) : 0, r);
}

// 2 (u^(k/2) e^-u / Gamma(k/2)) / x with u = x^2/2; at x = 0 its limit, infinite below k = 1,
// sqrt(2/pi) at 1, 0 above.
int32_t sfnChiPDF(double x, double k, double, double *r) {
  if (x == 0) return done(k < 1 ? HUGE_VAL : k == 1 ? kSqrt2 * kInvSqrtPi : 0, r);
  const double logX = std::log(x);
  return done(std::exp(logPowerOverGamma(k / 2, x * x / 2, 2 * logX - kLnTwo) + kLnTwo - logX), r);
}
int32_t sfnChiCDF(double x, double k, double, double *r) { return gammaCDF(k / 2, x * x / 2, r); }

int32_t sfnHalfNormalPDF(double x, double t, double, double *r) {
  const double w = t * x * kInvSqrtPi;
  return done(std::exp(std::log(t) + kLnTwo - kLnPi - w * w), r);
}
int32_t sfnHalfNormalCDF(double x, double t, double, double *r) { return done(sfErf(t * x * kInvSqrtPi, 0), r); }

// The beta variable y = d1 x/(d1 x + d2) of an F variable x >= 0, and 1 - y = d2/(d1 x + d2),
// each formed on its own from the ratio d1 x/d2, also where that overflows.
void fToBeta(double x, double d1, double d2, double *y, double *rest) {
  double ratio = d1 * x / d2;
  if (ratio == HUGE_VAL) ratio = d1 / d2 * x;
  if (ratio <= 1) {
    *y = ratio / (1 + ratio);
    *rest = 1 / (1 + ratio);
  } else {
    const double inverse = 1 / ratio;
    *y = 1 / (1 + inverse);
    *rest = inverse / (1 + inverse);
  }
}

// The F density is the beta density of y = d1 x/(d1 x + d2) times dy/dx = y (1 - y)/x:
// y^(d1/2) (1 - y)^(d2/2) / (x B(d1/2, d2/2)).
int32_t sfnFPDF(double x, double d1, double d2, double *r) {
  if (x < 0) return done(0, r);
  if (x == 0) return done(d1 < 2 ? HUGE_VAL : d1 == 2 ? 1 : 0, r); // the limit of x^(d1/2 - 1)
  double y = 0, rest = 0;
  fToBeta(x, d1, d2, &y, &rest);
  return done(std::exp(logPowersOverBeta(d1 / 2, d2 / 2, y, rest) - std::log(x)), r);
}
// 1 - I_(d2/(d1 x + d2))(d2/2, d1/2) = I_(d1 x/(d1 x + d2))(d1/2, d2/2), with both variables
// formed on their own: a small x keeps its digits, and so does the upper tail of a large one.
int32_t sfnFCDF(double x, double d1, double d2, double *r) {
  if (!(d1 >= 0 && d2 >= 0)) return done(nan(), r);
  double y = 0, rest = 0, upper = 0;
  fToBeta(x, d1, d2, &y, &rest);
  return sfnBetaIncPair(y, rest, d1 / 2, d2 / 2, r, &upper);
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
  if ((x == 0 || x == 1) && a > 0 && b > 0) {
    const double power = x == 0 ? a : b; // x^(a-1) at 0, (1 - x)^(b-1) at 1
    return done(power < 1 ? HUGE_VAL : power > 1 ? 0 : x == 0 ? b : a, r); // 1/B(1, b) = b
  }
  const double y = 1 - x;
  return done(std::exp(logPowersOverBeta(a, b, x, y) - logOf(x, y) - logOf(y, x)), r);
}
int32_t sfnBetaCDF(double x, double a, double b, double *r) {
  if (x <= 0) return done(0, r);
  if (!(x < 1)) return done(1, r); // x >= 1 and NaN
  return sfnBetaInc(x, a, b, r);
}

int32_t sfnGammaPDF(double x, double k, double t, double *r) { return done(gammaDensity(x, k, t), r); }
int32_t sfnGammaCDF(double x, double k, double t, double *r) { return gammaCDF(k, x / t, r); }

int32_t sfnCauchyPDF(double x, double x0, double g, double *r) {
  return done(std::exp(-std::log(g) - kLnPi - logOnePlusSquareOver((x - x0) / g, 1)), r);
}
int32_t sfnCauchyCDF(double x, double x0, double g, double *r) {
  const double u = (x - x0) / g;
  return done(u < 0 ? std::atan2(1, -u) / kPi : std::atan(u) / kPi + 0.5, r);
}

int32_t sfnLaplacePDF(double x, double mu, double b, double *r) {
  return done(std::exp(-std::fabs(x - mu) / b - kLnTwo - std::log(b)), r);
}
int32_t sfnLaplaceCDF(double x, double mu, double b, double *r) {
  const double e = 0.5 * std::exp(-std::fabs(x - mu) / b);
  return done(x > mu ? 1 - e : e, r);
}

// (k/lambda) w^(k-1) e^(-w^k) with w = x/lambda; at x = 0 its limit, infinite below k = 1,
// 1/lambda at 1, 0 above.
int32_t sfnWeibullPDF(double x, double k, double l, double *r) {
  if (x == 0) return done(k < 1 ? HUGE_VAL : k == 1 ? 1 / l : 0, r);
  const double logW = logRatio(x, l);
  return done(std::exp(std::log(k) - std::log(l) + (k - 1) * logW - std::exp(k * logW)), r);
}
int32_t sfnWeibullCDF(double x, double k, double l, double *r) { return done(-std::expm1(-std::pow(x / l, k)), r); }

// ---- The distribution table --------------------------------------------------------------------

struct Distribution {
  const char *name;
  int32_t parameters;
  int32_t locations; // the first parameters that may be negative (a location, the uniform's bounds)
  bool defaults;     // parameters default to (0, 1)
  double low, high;  // the support, ends included (the uniform's depends on its parameters)
  Kernel pdf, cdf, icdf;
};

constexpr double kInf = HUGE_VAL;

// In the order the names are compared.
const Distribution kDistributions[] = {
    {"norm", 2, 1, true, -kInf, kInf, sfnNormPDF, sfnNormCDF, sfnNormInv},
    {"normal", 2, 1, true, -kInf, kInf, sfnNormPDF, sfnNormCDF, sfnNormInv},
    {"unif", 2, 2, true, -kInf, kInf, sfnUnifPDF, sfnUnifCDF, sfnUnifICDF},
    {"uniform", 2, 2, true, -kInf, kInf, sfnUnifPDF, sfnUnifCDF, sfnUnifICDF},
    {"chi2", 1, 0, false, 0, kInf, sfnChi2PDF, sfnChi2CDF, sfnChi2ICDF},
    {"chisquare", 1, 0, false, 0, kInf, sfnChi2PDF, sfnChi2CDF, sfnChi2ICDF},
    {"student", 1, 0, false, -kInf, kInf, sfnStudentPDF, sfnStudentCDF, sfnStudentICDF},
    {"t", 1, 0, false, -kInf, kInf, sfnStudentPDF, sfnStudentCDF, sfnStudentICDF},
    {"f", 2, 0, false, 0, kInf, sfnFPDF, sfnFCDF, sfnFICDF},
    {"exp", 1, 0, false, 0, kInf, sfnExpPDF, sfnExpCDF, nullptr},
    {"exponential", 1, 0, false, 0, kInf, sfnExpPDF, sfnExpCDF, nullptr},
    {"beta", 2, 0, false, 0, 1, sfnBetaPDF, sfnBetaCDF, sfnBetaICDF},
    {"rayl", 1, 0, false, 0, kInf, sfnRayleighPDF, sfnRayleighCDF, nullptr},
    {"rayleigh", 1, 0, false, 0, kInf, sfnRayleighPDF, sfnRayleighCDF, nullptr},
    {"cauchy", 2, 1, false, -kInf, kInf, sfnCauchyPDF, sfnCauchyCDF, nullptr},
    {"chi", 1, 0, false, 0, kInf, sfnChiPDF, sfnChiCDF, nullptr},
    {"gamma", 2, 0, false, 0, kInf, sfnGammaPDF, sfnGammaCDF, sfnGammaICDF},
    {"half-normal", 1, 0, false, 0, kInf, sfnHalfNormalPDF, sfnHalfNormalCDF, nullptr},
    {"laplace", 2, 1, false, -kInf, kInf, sfnLaplacePDF, sfnLaplaceCDF, nullptr},
    {"logn", 2, 1, true, 0, kInf, sfnLogNormalPDF, sfnLogNormalCDF, sfnLogNormalICDF},
    {"lognormal", 2, 1, true, 0, kInf, sfnLogNormalPDF, sfnLogNormalCDF, sfnLogNormalICDF},
    {"weib", 2, 0, false, 0, kInf, sfnWeibullPDF, sfnWeibullCDF, nullptr},
    {"weibull", 2, 0, false, 0, kInf, sfnWeibullPDF, sfnWeibullCDF, nullptr},
};

// Whether the parameters name a member of the family: each finite, and each scale or shape
// (every parameter after the locations) at least 0; a zero one is the degenerate limit that the
// kernels give. Bounds of the uniform in the wrong order are left to its kernels, which refuse
// them.
bool inFamily(const Distribution &d, double p1, double p2) {
  if (d.locations == 2 && p1 > p2) return true;
  const double p[2] = {p1, p2};
  for (int32_t i = 0; i < d.parameters; ++i)
    if (!std::isfinite(p[i]) || (i >= d.locations && p[i] < 0)) return false;
  return true;
}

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

int32_t sfnBetaIncPair(double x, double y, double a, double b, double *lower, double *upper) {
  if (!(x >= 0 && x <= 1) || !std::isfinite(a) || !std::isfinite(b)) { // NaN too; the fraction has no end
    *lower = *upper = nan();
    return 1;
  }
  const double bt = x == 0 || y == 0 ? 0 : std::exp(logPowersOverBeta(a, b, x, y));
  const bool mirrored = x >= (a + 1) / (a + b + 2);
  if (bt == 0 && a > 0 && b > 0) { // the smaller side is below the doubles
    *lower = mirrored ? 1 : 0;
    *upper = mirrored ? 0 : 1;
    return 1;
  }
  double cf = 0;
  if (mirrored) {
    if (!betaContinuedFraction(y, b, a, &cf)) return 0;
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
  return sfnBetaIncPair(x, 1 - x, a, b, result, &upper);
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
  // The root in the variable that is at most 1/2 there: x itself, or y = 1 - x with
  // I_y(b, a) = 1 - p when I_(1/2)(a, b) < p, so that the other one, its complement, keeps its
  // digits. In that frame the smaller tail is solved for, so that the probability keeps its own.
  double half = 0, halfUpper = 0;
  if (!sfnBetaIncPair(0.5, 0.5, a, b, &half, &halfUpper)) return 0;
  const bool mirrored = p > half;
  const double pa = mirrored ? b : a, pb = mirrored ? a : b;
  const bool lowerTail = mirrored ? p >= 0.5 : p <= 0.5;
  const double target = p <= 0.5 ? p : 1 - p;
  const auto tail = [pa, pb, lowerTail](double v, double *logValue, double *elasticity) {
    double lower = 0, upper = 0;
    if (!sfnBetaIncPair(v, 1 - v, pa, pb, &lower, &upper)) return 0;
    *logValue = std::log(lowerTail ? lower : upper);
    *elasticity = std::exp(logPowersOverBeta(pa, pb, v, 1 - v) - std::log1p(-v) - *logValue); // v f(v) / tail
    return 1;
  };
  // I_v(a, b) ~ v^a / (a B(a, b)) for small v.
  double start = lowerTail ? std::exp((std::log(target) + std::log(pa) + logBeta(pa, pb)) / pa) : 0;
  if (!(start > 0 && start < 0.5)) start = std::fmin(pa / (pa + pb), 0.25);
  double v = 0;
  if (!invertTail(target, start, 0.5, lowerTail, tail, &v)) return 0;
  return mirrored ? answer(1 - v, v) : answer(v, 1 - v);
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
  const double target = upper ? 1 - p : p;
  const auto tail = [k, upper](double u, double *logValue, double *elasticity) {
    double lower = 0, other = 0;
    if (!sfGammaIncPair(k, u, &lower, &other)) return 0;
    *logValue = std::log(upper ? other : lower);
    *elasticity = std::exp(logPowerOverGamma(k, u, std::log(u)) - *logValue); // u f(u) / tail
    return 1;
  };
  // Wilson and Hilferty's cube of a normal quantile; P(k, u) ~ u^k / Gamma(k + 1) below it.
  const double z = kSqrt2 * sfErfInv(2 * p - 1), c = 1 / (9 * k);
  double start = k * std::pow(1 - c + z * std::sqrt(c), 3);
  const double small = std::exp((std::log(p) + logGamma(k + 1)) / k);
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
    if (!inFamily(*d, p1, p2)) {
      out[k] = nan(); // at every x
      continue;
    }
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
