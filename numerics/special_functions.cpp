// The error function and its inverse, the gamma function, its logarithm, the regularised
// incomplete gamma function and the beta function: the scalar kernels (special_kernels.h) and
// the element-wise language functions erf, erfc, erfinv, nthroot, gamma, gammaln, factorial,
// gammainc, beta and betaln built on them.
//
// One-argument functions compute in the real plane of their argument and drop its imaginary
// plane; two-argument functions write over their array operand (the second when both or
// neither are arrays). No kernel converts a non-finite double to an integer.
#include <cmath>

#include "numerics/elementwise_operands.h"
#include "numerics/special_functions.h"
#include "numerics/special_kernels.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtTwoOverPi = 0.7978845608028654;
constexpr double kLnSqrtTwoPi = 0.9189385332046728;
// Every series and continued fraction below stops at this relative tolerance.
constexpr double kEpsilon = 2.220446049250313e-16;
// In the modified Lentz continued fraction of sfGammaInc, this is the value a denominator is
// raised to when it comes near zero; the inverse is the starting value of c.
constexpr double kFloor = 2.2251e-308;
constexpr double kFloorInverse = 4.494180036852276e307;
constexpr double kPi = 3.141592653589793;

// W. J. Cody's rational approximation of Gamma on [1, 2] and his asymptotic series.
constexpr double kCodyP[8] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                              -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                              8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                              -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
constexpr double kCodyQ[8] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                              -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                              2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                              -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};
constexpr double kCodyC[7] = {-1.910444077728e-03,          8.4171387781295e-04,
                              -5.952379913043012e-04,       7.93650793500350248e-04,
                              -2.777777777777681622553e-03, 8.333333333333333331554247e-02,
                              5.7083835261e-03};

// Lanczos coefficients (gamma = 5, six terms).
constexpr double kLanczos[6] = {76.18009172947146,     -86.50532032941677,    24.01409824083091,
                                -1.231739572450155,    0.1208650973866179e-2, -0.5395239384953e-5};

// Gamma of u > 0 by Cody's algorithm.
double gammaPositive(double u) {
  // For u >= 12 the asymptotic series is summed by Horner's rule in 1/u^2. This gives ln Gamma(u)
  // = (u - 0.5) ln u - u + ln sqrt(2 pi) + sum/u, whose exponential is returned.
  if (u >= 12) {
    const double ysq = u * u;
    double sum = kCodyC[6];
    for (int i = 0; i < 6; ++i) sum = sum / ysq + kCodyC[i];
    sum = sum / u - u + kLnSqrtTwoPi;
    sum += (u - 0.5) * std::log(u);
    return std::exp(sum);
  }
  // Reduce to [1, 2): z is the argument less 1 (below 1 the argument itself).
  double y = u;
  double z = u;
  int32_t raise = 0;
  if (u < 1) {
    y = u + 1;
  } else {
    if (u >= 2) raise = static_cast<int32_t>(std::floor(u)) - 1; // u < 12 here
    y = u - raise;
    z = y - 1;
  }
  double num = 0, den = 1;
  for (int i = 0; i < 8; ++i) {
    num = (num + kCodyP[i]) * z;
    den = den * z + kCodyQ[i];
  }
  // num/den + 1 approximates Gamma(1 + z) for z in [0, 1).
  double result = num / den + 1;
  if (u < 1) return result / u;
  for (int32_t i = 0; i < raise; ++i) {
    result *= y;
    y += 1;
  }
  return result;
}

} // namespace

double sfErf(double x, int32_t complement) {
  const double ax = std::fabs(x);
  // The power series of erf is summed backward as a nested product, with more terms for larger
  // |x|: 3 at x = 0, and 16 at |x| = 1.5, where n = 13.
  if (ax <= 1.5) {
    const int32_t n = static_cast<int32_t>(9 * ax);
    const double x2 = x * x;
    double s = 1;
    for (int32_t k = n + 3; k >= 1; --k) s = 1 + x2 * s * (0.5 - k) / (k * (k + 0.5));
    const double e = kTwoOverSqrtPi * x * s;
    return complement ? 1 - e : e;
  }
  // Continued fraction of the Mills ratio; a NaN takes no terms.
  const int32_t m = std::isnan(ax) ? -3 : static_cast<int32_t>(32 / ax);
  double f = 0;
  for (int32_t k = m + 3; k >= 1; --k) f = 1 / (kSqrt2 * ax + k * f);
  // g is erfc(|x|); the reflection erfc(-x) = 2 - erfc(x) and erf = 1 - erfc give the four signed
  // cases.
  const double g = kSqrtTwoOverPi * std::exp(-x * x) * f;
  if (complement) return x > 0 ? g : 2 - g;
  return x > 0 ? 1 - g : g - 1;
}

double sfErfInv(double y) {
  if (y == 1) return HUGE_VAL;
  if (y == -1) return -HUGE_VAL;
  // The negated comparison also sends a NaN to NaN.
  if (!(std::fabs(y) <= 1)) return std::nan("");
  double x = 0;
  // A rational first estimate is taken, central for |y| < 0.7. Otherwise it is taken in the tail
  // variable t and mirrored for negative y.
  if (std::fabs(y) < 0.7) {
    const double z = y * y;
    x = y * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
        ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1);
  } else {
    const double t = std::sqrt(-std::log((1 - std::fabs(y)) / 2));
    x = (((1.641345311 * t + 3.429567803) * t - 1.624906493) * t - 1.970840454) /
        ((1.6370678 * t + 3.5438892) * t + 1);
    if (y < 0) x = -x;
  }
  // Two Newton steps, using the derivative of erf, 2/sqrt(pi) e^(-x^2).
  for (int step = 0; step < 2; ++step) x -= (sfErf(x, 0) - y) / (kTwoOverSqrtPi * std::exp(-x * x));
  return x;
}

double sfGamma(double x, int32_t factorial) {
  // A non-finite x is returned as is for gamma. For factorial +Inf stays +Inf, while -Inf and NaN
  // give NaN, because NaN >= 0 is false.
  if (!std::isfinite(x)) {
    if (!factorial) return x;
    return x >= 0 ? x : std::nan("");
  }
  double u = x;
  if (factorial) {
    // x = 3 passes, but x = 3.2 fails because floor(3.7) = 3 differs from 3.2.
    if (x < 0 || x != std::floor(x + 0.5)) return std::nan("");
    u = x + 1;
  }
  double g = 0;
  // The reflection Gamma(u) = pi / (sin(pi u) Gamma(1 - u)) uses the fractional part inside the
  // sine and takes its sign from the parity of f. For u = -0.5: f = 0, the factor is -pi, and -pi
  // / Gamma(1.5) = -3.545. At a pole the sine is 0 and the quotient infinite.
  if (u <= 0) {
    const double f = std::floor(-u);
    double factor = kPi / std::sin((-u - f) * kPi);
    if (std::fmod(f, 2) == 0) factor = -factor;
    g = factor / gammaPositive(1 - u);
  } else {
    g = gammaPositive(u);
  }
  return factorial ? std::floor(g + 0.5) : g;
}

double gammaln(double x) {
  // This is a Lanczos sum s = c0 + sum of c_i/(x + i) for i = 1..6, since ++y runs from x + 1 to x
  // + 6. It is combined as (x + 0.5) ln(x + 5.5) - (x + 5.5) + ln(constant * s / x).
  const double t = x + 5.5;
  double s = 1.000000000190015;
  double y = x;
  for (double c : kLanczos) s += c / ++y;
  return (x + 0.5) * std::log(t) - t + std::log(2.5066282746310005 * s / x);
}

int32_t sfGammaInc(double a, double x, double *result) {
  // ln(x^a e^(-x) / Gamma(a)) is the prefactor that both branches share.
  const double logFactor = a * std::log(x) - x - gammaln(a);
  // Below a + 1 the series x^n / (a (a+1) ... (a+n)) is summed for P. It returns 0 if 100 terms do
  // not reach the tolerance.
  if (a + 1 > x) {
    double ap = a;
    double term = 1 / a;
    double sum = term;
    for (int n = 1; n <= 100; ++n) {
      ap += 1;
      term *= x / ap;
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEpsilon) {
        *result = sum * std::exp(logFactor);
        return 1;
      }
    }
    return 0;
  }
  // Otherwise Q comes from a continued fraction by modified Lentz, with at most 99 steps, and P =
  // 1 - Q.
  double b = x + 1 - a;
  double c = kFloorInverse;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i <= 99; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < kFloor) d = kFloor;
    c = b + an / c;
    if (std::fabs(c) < kFloor) c = kFloor;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < kEpsilon) {
      *result = 1 - std::exp(logFactor) * h;
      return 1;
    }
  }
  return 0;
}

double sfBeta(double a, double b) {
  if (a < 0 || b < 0) return std::nan("");
  // Summing logarithms avoids overflowing the gamma products for large arguments.
  return std::exp(gammaln(a) + gammaln(b) - gammaln(a + b));
}

// ---- Language functions ---------------------------------------------------------------------

namespace {

// The argument at the top as a double array read in place; 44 for any other value.
int32_t readOneArgument(KRNContext *ctx, int32_t *numel, double **re) {
  // Depth 0 is the top of the stack. Callers write their results into re in place.
  const int32_t rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, numel, re, nullptr);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

double nthRoot(double x, double n) {
  int32_t whole = 0;
  // A negative x with an odd integral n takes the real root: x = -8, n = 3 gives -2, where pow
  // alone gives NaN.
  if (x < 0 && numlib::TruncToInt32(n, &whole) && whole == n && (whole & 1) != 0)
    return -std::pow(-x, 1 / n);
  return std::pow(x, 1 / n);
}

double betaLn(double a, double b) {
  if (a < 0 || b < 0) return std::nan("");
  return gammaln(a) + gammaln(b) - gammaln(a + b);
}

// Two operands (first, second) with the result over the array operand.
template <typename F> int32_t applyBinary(KRNContext *ctx, F f) {
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 2, &ops)) return rc;
  const int32_t order[2] = {0, 1};
  // target is the depth of the operand whose storage receives the results.
  const int32_t target = numlib::ResultDepth(ops, order, 2);
  double *out = ops.re[target];
  for (int32_t k = 0; k < ops.numel; ++k) {
    double y = 0;
    // Depth 1 holds the first language argument and is passed to f first. The first nonzero code
    // stops the loop, leaving the earlier elements already written.
    if (const int32_t rc = f(ops.at(1, k), ops.at(0, k), &y)) return rc;
    // The product is formed in 64 bits so that a large stride times k cannot overflow int32_t.
    out[static_cast<int64_t>(ops.stride[target]) * k] = y;
  }
  // The target operand stays on the stack as the single result in place of both arguments.
  numlib::KeepOperandAsResult(ctx, 2, target);
  return KRNOk;
}

} // namespace

int32_t XF_Erf(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(userData);
  int32_t numel = 0;
  double *re = nullptr;
  if (const int32_t rc = readOneArgument(ctx, &numel, &re)) return rc;
  for (int32_t k = 0; k < numel; ++k)
    re[k] = which == 3 ? sfErfInv(re[k]) : sfErf(re[k], which == 2);
  return KRN_RealPart(ctx);
}

int32_t XF_nthroot(KRNContext *ctx, int32_t, int32_t, void *) {
  return applyBinary(ctx, [](double x, double n, double *y) {
    *y = nthRoot(x, n);
    return KRNOk;
  });
}

int32_t XF_Gamma(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(userData);
  int32_t numel = 0;
  double *re = nullptr;
  if (const int32_t rc = readOneArgument(ctx, &numel, &re)) return rc;
  for (int32_t k = 0; k < numel; ++k) {
    const double x = re[k];
    // gammaln gives NaN for a negative x here, before the kernel is reached.
    if (which == 2) re[k] = x < 0 ? std::nan("") : gammaln(x);
    else re[k] = sfGamma(x, which == 3);
  }
  return KRN_RealPart(ctx);
}

int32_t XF_GammaInc(KRNContext *ctx, int32_t, int32_t, void *) {
  return applyBinary(ctx, [](double x, double a, double *y) {
    // The language order is gammainc(x, a), while the kernel takes (a, x). Nonconvergence becomes
    // an error that ends the call.
    return sfGammaInc(a, x, y) ? KRNOk : KRNErrNoConvergence;
  });
}

int32_t XF_Beta(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const bool logarithm = reinterpret_cast<uintptr_t>(userData) == 2;
  return applyBinary(ctx, [logarithm](double a, double b, double *y) {
    *y = logarithm ? betaLn(a, b) : sfBeta(a, b);
    return KRNOk;
  });
}
