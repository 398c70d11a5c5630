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
#include "numerics/special/special_functions.h"
#include "numerics/special/special_kernels.h"
#include "runtime/error_codes.h"
#include "runtime/whole_numbers.h"

namespace {

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrtPi = 1.7724538509055160;
constexpr double kLnSqrtTwoPi = 0.9189385332046728;
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kFloor = 2.2251e-308;
constexpr double kFloorInverse = 4.494180036852276e307;
constexpr double kPi = 3.141592653589793;

// W. J. Cody's rational approximation of Gamma on [1, 2].
constexpr double kCodyP[8] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                              -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                              8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                              -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
constexpr double kCodyQ[8] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                              -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                              2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                              -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};

// erf(x) = x (b0 + b1 x^2 + ... + b13 x^26) below |x| = 0.5, bk = 2 / sqrt(pi) (-1)^k / (k! (2k + 1)):
// the Maclaurin series, whose first left-out term is below 1e-19 of the sum there.
constexpr double kErfSeries[14] = {
    1.1283791670955126,     -0.37612638903183754,  0.11283791670955126,   -0.026866170645131252,
    0.005223977625442188,   -0.0008548327023450853, 0.00012055332981789664, -1.492565035840625e-05,
    1.6462114365889248e-06, -1.6365844691234924e-07, 1.4807192815879218e-08, -1.2290555301717928e-09,
    9.422759064650411e-11,  -6.7113668551641105e-12};

// erfcx(x) = e^(x^2) erfc(x) on [0.5, 28] in six pieces: the Chebyshev series of each piece,
// fitted to values computed to 60 digits and cut where its terms fall below 5e-20 of the
// function; on each piece the series is summed in the variable t = (2x - lo - hi) / (hi - lo).
struct ErfcxPiece {
  double lo, hi;
  int32_t first, count; // in kErfcxSeries
};
constexpr ErfcxPiece kErfcxPieces[] = {
    {0.5, 1, 0, 16},
    {1, 2, 16, 19},
    {2, 4, 35, 22},
    {4, 8, 57, 24},
    {8, 16, 81, 26},
    {16, 28, 107, 23}};
constexpr double kErfcxSeries[] = {
    // [0.5, 1]
    0.5142540300448141, -0.09353436157631646, 0.007349543567965961, -0.0005170287683170955,
    3.327489181039832e-05, -1.9877609419315706e-06, 1.1137198399251981e-07, -5.898649609389129e-09,
    2.9712990142852805e-10, -1.430488185776257e-11, 6.608616284265577e-13, -2.9395552899978545e-14,
    1.2625028540389158e-15, -5.2483535009959205e-17, 2.1162858025358237e-18, -8.292641723827174e-20,
    // [1, 2]
    0.331427281639452, -0.0850021377067432, 0.009951127341466115, -0.0010810888102208325,
    0.0001102324363119495, -1.0636830518218601e-05, 9.775012680479055e-07, -8.597922867888315e-08,
    7.2677084117248425e-09, -5.923543840592542e-10, 4.6683928572294154e-11, -3.56612770156775e-12,
    2.6458779519104523e-13, -1.9101658673527567e-14, 1.343976588479829e-15, -9.228790549094326e-17,
    6.19267308464391e-18, -4.0652224326488762e-19, 2.6134159338163424e-20,
    // [2, 4]
    0.1874295690262241, -0.05794652883669097, 0.008595247387396534, -0.0012284613640242594,
    0.00016974366686180488, -2.2738329337044562e-05, 2.959844378804878e-06, -3.7513575581379714e-07,
    4.6372828761738244e-08, -5.599455392564088e-09, 6.613160896679916e-10, -7.648271522199816e-11,
    8.670904325876594e-12, -9.645456274382108e-13, 1.0536827959360625e-13, -1.1312630906760667e-14,
    1.1945180669174577e-15, -1.241310752580407e-16, 1.270246323185436e-17, -1.280725873663855e-18,
    1.2729426443953689e-19, -1.2478254325277602e-20,
    // [4, 8]
    0.09799557556862198, -0.03261716242283879, 0.005354444513048941, -0.0008675085617618387,
    0.0001387834577332989, -2.1933248302183236e-05, 3.425716824410705e-06, -5.289955530513349e-07,
    8.079076527537946e-08, -1.2207511691612988e-08, 1.8255151508559988e-09, -2.7024969193563974e-10,
    3.961752303537055e-11, -5.752619043200236e-12, 8.275752891382595e-13, -1.1798167744445412e-13,
    1.6671816868045593e-14, -2.335628745546585e-15, 3.244620004495789e-16, -4.470390173206754e-17,
    6.10980111227626e-18, -8.284830681274416e-19, 1.114773431757112e-19, -1.4886902126113348e-20,
    // [8, 16]
    0.0496402148021428, -0.016897808070160118, 0.0028652408255077657, -0.00048403293647937437,
    8.146859582420295e-05, -1.3662340878975885e-05, 2.2829539932731383e-06, -3.801224444355858e-07,
    6.30697220062995e-08, -1.0428112493713957e-08, 1.7182796156078595e-09, -2.8216353600775824e-10,
    4.617874055248115e-11, -7.532381371020102e-12, 1.2245769587090083e-12, -1.984347172176958e-13,
    3.2050951925946495e-14, -5.160235538551778e-15, 8.281647822511873e-16, -1.3249383610142047e-16,
    2.1130951179180252e-17, -3.3596913788621183e-18, 5.325359678865873e-19, -8.415496414540931e-20,
    1.3258779191883203e-20, -2.0827247758419193e-21,
    // [16, 28]
    0.02662225841633657, -0.007383992027743297, 0.001022887240286231, -0.000141542269424412,
    1.9564467191737548e-05, -2.7013134796105483e-06, 3.725706484118733e-07, -5.132991790968682e-08,
    7.064189793939203e-09, -9.711483363753687e-10, 1.33364965838576e-10, -1.8295002094541714e-11,
    2.5070281917056934e-12, -3.4318124054450167e-13, 4.6927448125973975e-14,
    -6.4101901194094565e-15, 8.746956014816124e-16, -1.1923026538316901e-16, 1.6235328464207095e-17,
    -2.20842219771334e-18, 3.0008965739712835e-19, -4.0735146754049134e-20, 5.523804508819165e-21,
};

// erfcx(x) for 0.5 <= x <= 28 by Clenshaw's recurrence on the piece that holds x.
double erfcxSeries(double x) {
  const ErfcxPiece *p = kErfcxPieces;
  while (x > p->hi) ++p;
  const double t = ((x - p->lo) - (p->hi - x)) / (p->hi - p->lo);
  const double *c = kErfcxSeries + p->first;
  double b1 = 0, b2 = 0;
  for (int32_t k = p->count - 1; k >= 1; --k) {
    const double b = c[k] + 2 * t * b1 - b2;
    b2 = b1;
    b1 = b;
  }
  return c[0] + t * b1 - b2;
}

// erfc(x) for 0.5 <= x <= 28 as erfcx(x) e^(-x^2). x^2 is carried as xh^2 + xl (x + xh) with
// xh the upper 26 bits of x, so that xh^2 is exact and the rounding of x^2, which e^(-x^2)
// would multiply by x^2, does not reach the result.
double erfcTail(double x) {
  const double c = 134217729.0 * x; // 2^27 + 1
  const double xh = c - (c - x), xl = x - xh;
  return erfcxSeries(x) * std::exp(-xl * (x + xh)) * std::exp(-xh * xh);
}

// ln(1 + m) - m, accurate for small |m| too: through t = m/(2 + m), ln(1 + m) = 2 atanh(t),
// so ln(1 + m) - m = -m^2/(2 + m) + 2 (t^3/3 + t^5/5 + ...), |t| <= 1/3 for |m| <= 1/2.
double logOnePlusMinus(double m) {
  if (std::fabs(m) > 0.5) return std::log1p(m) - m;
  const double t = m / (2 + m), t2 = t * t;
  double power = t * t2, sum = 0;
  for (int k = 3; k < 80; k += 2) {
    const double term = power / k;
    sum += term;
    if (std::fabs(term) <= kEpsilon * std::fabs(sum)) break;
    power *= t2;
  }
  return -m * m / (2 + m) + 2 * sum;
}

// ln Gamma(a) - ((a - 1/2) ln a - a + ln sqrt(2 pi)) by the Stirling series, a >= 10 (the
// first term left out is below 7e-16 of the result there).
double stirlingCorrection(double a) {
  const double r = 1 / (a * a);
  return (1.0 / 12 + r * (-1.0 / 360 + r * (1.0 / 1260 + r * (-1.0 / 1680 + r * (1.0 / 1188 + r * (-691.0 / 360360)))))) / a;
}

// The largest n whose factorial a double holds (171! overflows).
constexpr int32_t kLargestFactorial = 170;

// n! for 0 <= n <= 170, correctly rounded: the product 2 x 3 x ... x n carried as the unevaluated
// sum hi + lo of two doubles. Each step multiplies hi by the whole factor exactly (Dekker: hi in
// two halves of 26 bits, split at a scale where nothing overflows, whose products by a factor of
// at most 8 bits are exact), so that the sum stays within about 2^-100 of the true product and
// its one final rounding decides. Exact up to 22!, the last factorial that a double holds.
double factorialOf(int32_t n) {
  double hi = 1, lo = 0;
  for (int32_t k = 2; k <= n; ++k) {
    const double f = k;
    const double product = hi * f;
    const double scaled = std::ldexp(hi, -600);
    const double c = 134217729.0 * scaled; // 2^27 + 1
    const double high = std::ldexp(c - (c - scaled), 600);
    const double low = hi - high;
    const double error = (high * f - product) + low * f; // hi * f - product, exactly
    const double tail = lo * f + error;
    hi = product + tail;
    lo = tail - (hi - product);
  }
  return hi;
}

// Gamma of u > 0: below 12 by Cody's rational form, from 12 on by Stirling's formula
// Gamma(u) = u^(u - 1/2) e^-u sqrt(2 pi) e^s(u) as a product, v e^-u v with v = u^((u - 1/2)/2)
// so that no factor overflows below 171.7. Each factor is within about half a unit of its
// last place (u - 1/2 and its half are exact), so the product keeps a few units; e^(ln Gamma)
// carried the rounding of a logarithm of up to 706 (2e-13). Past 172 Gamma overflows (there
// v overflows and e^-u underflows).
double gammaPositive(double u) {
  if (u > 172) return HUGE_VAL;
  if (u >= 12) {
    const double v = std::pow(u, 0.5 * (u - 0.5));
    return v * std::exp(-u) * v * (kSqrtTwoPi * std::exp(stirlingCorrection(u)));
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
  double result = num / den + 1;
  if (u < 1) return result / u;
  for (int32_t i = 0; i < raise; ++i) {
    result *= y;
    y += 1;
  }
  return result;
}

// Gamma(1 + v) = m 2^e, m in [1/2, 1), for 170 <= v <= 199, where it overflows or nearly:
// Gamma(v - k) in [169, 170) times the k + 1 factors up to v (k at most 30), each product
// renormalised; every v - k + i is exact, all in one binade.
double gammaScaled(double v, int *e) {
  const int32_t k = static_cast<int32_t>(std::floor(v)) - 169;
  const double z = v - k;
  double m = std::frexp(gammaPositive(z), e);
  for (int32_t i = 0; i <= k; ++i) {
    int step = 0;
    m = std::frexp(m * (z + i), &step);
    *e += step;
  }
  return m;
}

// Gamma of a non-integral u < 0, f = floor(-u), by the reflection
// Gamma(u) = (-1)^(f+1) pi / (sin(pi d) Gamma(1 - u)), d the distance of u from the nearest
// integer: -u - f and 1 minus it are exact, so sin(pi d) keeps its relative accuracy where u
// lies near a pole (sin((-u - f) pi) took the sine of a product rounded near pi there).
// Gamma(1 - u) is taken as v Gamma(v) with v = -u from v = 1 on: 1 - u rounds there, and its
// rounding, times psi(1 - u) (up to 5), reached the result (7e-14 at -127.36). Where
// Gamma(1 - u) overflows, its scaled form gives the values down to the subnormal doubles;
// below u = -199 |Gamma(u)| <= pi/(2 d Gamma(200)), below 1e-359 for every double u (sin(pi d)
// >= 2d, and d is at least 2^-45 there).
double gammaReflected(double u, double f) {
  const double fraction = -u - f;
  const double d = fraction > 0.5 ? 1 - fraction : fraction;
  double factor = kPi / std::sin(d * kPi);
  if (std::fmod(f, 2) == 0) factor = -factor;
  const double v = -u;
  if (v < 1) return factor / gammaPositive(1 + v); // psi(1 + v) <= 0.43 there
  if (v < 170) return factor / (v * gammaPositive(v));
  if (v > 199) return std::copysign(0.0, factor);
  int e = 0;
  const double m = gammaScaled(v, &e);
  return std::ldexp(factor / m, -e);
}

// ---- ln Gamma to a few units in its last place ----------------------------------------------
//
// Taylor series where ln Gamma is small or flat, and Stirling's series from 10 on:
//   ln Gamma(2 + z) = (1 - euler) z + R(z),  R(z) = sum_(k >= 2) (-1)^k (zeta(k) - 1)/k z^k,
//   ln Gamma(1 + z) = ln Gamma(2 + z) - ln(1 + z) = -euler z + R(z) - (ln(1 + z) - z),
// both for |z| <= 1/2, where R's terms fall at least fourfold each (radius 2), so each is
// formed to its own relative accuracy next to its zeros 1 and 2 (the leading term carries the
// value, the rest are O(z^2)). Around the minimum x0 = 1.46163..., where both leading terms
// would cancel with R, the Taylor series about x0 itself (its terms, psi^(k-1)(x0)/k!, are
// added to the minimum -0.1214...). Below 1/2, ln Gamma(1 + x) - ln x; from 2.5 to 10 the
// recurrence down to [1.5, 2.5), with the product of the factors held as two doubles.

constexpr double kEulerGamma = 0.5772156649015329;
constexpr double kOneMinusEulerGamma = 0.42278433509846713;
// (-1)^k (zeta(k) - 1)/k for k = 2 .. 30 (the next term is below 1e-20 at |z| = 1/2).
constexpr int32_t kZetaTerms = 29;
constexpr double kZetaSeries[kZetaTerms] = {
    0.3224670334241132,     -0.0673523010531981,     0.020580808427784546,   -0.007385551028673986,
    0.0028905103307415234,  -0.001192753911703261,   0.0005096695247430425,  -0.00022315475845357939,
    9.945751278180853e-05,  -4.492623673813314e-05,  2.050721277567069e-05,  -9.439488275268397e-06,
    4.374866789907488e-06,  -2.039215753801366e-06,  9.55141213040742e-07,   -4.492469198764566e-07,
    2.1207184805554665e-07, -1.0043224823968099e-07, 4.7698101693639804e-08, -2.2711094608943164e-08,
    1.0838659214896955e-08, -5.183475041970047e-09,  2.4836745438024785e-09, -1.1921401405860912e-09,
    5.731367241678862e-10,  -2.7595228851242334e-10, 1.330476437424449e-10,  -6.4229645638381e-11,
    3.1044247747322276e-11};
// The minimum of Gamma on the positive axis, x0 (as high and low parts) and ln Gamma(x0), and
// psi^(k-1)(x0)/k! for k = 2 .. 26, used for x0 - 0.22 <= x < x0 + 0.29 (ratio 0.2 to the pole
// at 0: the next term is below 1e-20 there).
constexpr double kMinimumAt = 1.4616321449683622, kMinimumAtLow = 9.549995429965697e-17;
constexpr double kMinimumValue = -0.12148629053584961;
constexpr int32_t kMinimumTerms = 25;
constexpr double kMinimumSeries[kMinimumTerms] = {
    0.4838361227238106,     -0.1475877229945307,    0.06462494023891276,     -0.0327885410884813,
    0.017970675115210395,   -0.010314223036636387,  0.006100536020517889,    -0.0036845696083163734,
    0.0022597648232218106,  -0.001402251445904451,  0.0008782326347176812,   -0.0005541949527966822,
    0.00035191295683784665, -0.0002246534436959552, 0.000144070395420933,    -9.276098655471749e-05,
    5.9934733439794256e-05, -3.884583889452658e-05, 2.52476632917301e-05,    -1.6450858338395606e-05,
    1.0743455256375933e-05, -7.030705257380349e-06, 4.609738653644754e-06,   -3.0276718328780264e-06,
    1.9917599212392617e-06};
// ln 2 in two parts, the first of 32 bits, so that e ln2High is exact for every exponent e.
constexpr double kLn2High = 0.6931471803691238, kLn2Low = 1.9082149292705877e-10;

// a b = product + *error exactly (Dekker), for |a| <= 2^900 and |b| below 2^100.
double twoProduct(double a, double b, double *error) {
  const double product = a * b;
  const double ca = 134217729.0 * a, cb = 134217729.0 * b; // 2^27 + 1
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  *error = ((ah * bh - product) + ah * bl + al * bh) + al * bl;
  return product;
}

// R(z) for |z| <= 1/2.
double zetaRest(double z) {
  double sum = 0;
  for (int32_t k = kZetaTerms - 1; k >= 0; --k) sum = sum * z + kZetaSeries[k];
  return sum * z * z;
}

// ln Gamma(1 + z) for |z| <= 1/2.
double logGammaNearOne(double z) { return -kEulerGamma * z + (zetaRest(z) - logOnePlusMinus(z)); }

// ln Gamma(x) for 1/2 <= x < 5/2.
double logGammaCentral(double x) {
  if (x < 1.25) return logGammaNearOne(x - 1); // x - 1 is exact
  if (x < 1.75) {
    const double t = (x - kMinimumAt) - kMinimumAtLow;
    double sum = 0;
    for (int32_t k = kMinimumTerms - 1; k >= 0; --k) sum = sum * t + kMinimumSeries[k];
    return kMinimumValue + sum * t * t;
  }
  const double z = x - 2; // exact
  return kOneMinusEulerGamma * z + zetaRest(z);
}

// ln Gamma(x) for 2.5 <= x < 10: ln Gamma(y) + ln(y (y + 1) ... (x - 1)), y = x - n in
// [1.5, 2.5). Every factor is exact, and the product is carried as hi + lo.
double logGammaRecurrence(double x) {
  const int32_t n = static_cast<int32_t>(x - 1.5); // 1 .. 8
  const double y = x - n;
  double hi = y, lo = 0;
  for (int32_t i = 1; i < n; ++i) {
    const double f = y + i;
    double error = 0;
    const double product = twoProduct(hi, f, &error);
    const double tail = lo * f + error;
    hi = product + tail;
    lo = tail - (hi - product);
  }
  return (logGammaCentral(y) + lo / hi) + std::log(hi);
}

// ln Gamma(x) for x >= 10 by Stirling's series, (x - 1/2) L - x + ln sqrt(2 pi) + s(x) =
// x (L - 1) - L/2 + ln sqrt(2 pi) + s(x) with L = ln x: L as high and low parts from
// e ln 2 + ln m (m in [1/sqrt 2, sqrt 2), whose logarithm is below 0.35), and x (L - 1) as an
// exact product, so that only the last sum rounds at the scale of the result. Large x are
// scaled for the product; +Inf past 2.56e305, where ln Gamma leaves the doubles.
double logGammaStirling(double x) {
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0.70710678118654752) {
    m *= 2;
    --e;
  }
  const double high = e * kLn2High, low = std::log(m) + e * kLn2Low;
  const double L = high + low;
  const double lTail = low - (L - high);
  const double scale = x > 0x1p900 ? 0x1p-128 : 1;
  double error = 0;
  const double product = twoProduct(x * scale, L - 1, &error) / scale; // L - 1 is exact
  if (product == HUGE_VAL) return product;
  error /= scale;
  return product + (((error + x * lTail) - 0.5 * L) + (kLnSqrtTwoPi + stirlingCorrection(x)));
}

// ---- The incomplete gamma function for every argument -----------------------------------------
//
// The series (x < a + 1) and the continued fraction converge within a few hundred steps except
// near x = a for large a, where both need about 8.5 sqrt(a) steps. There, for a >= 100 and
// |x/a - 1| <= 0.3, Temme's uniform expansion takes over:
//   Q(a, x) = erfc(eta sqrt(a/2))/2 + e^(-a eta^2/2)/sqrt(2 pi a) * sum_k c_k(eta)/a^k,
// with lambda = x/a, eta^2/2 = lambda - 1 - ln(lambda) (eta of the sign of lambda - 1), eight
// terms (the ninth is below 1e-19 of the result for a >= 100) and each c_k as its Taylor series
// in eta. The c_k are exact rationals from c_0 = 1/(lambda - 1) - 1/eta and
// c_k = c_(k-1)'(eta)/eta + g_k/(lambda - 1), g_k the constant that keeps c_k regular at 0.
// The smaller of P and Q is always the one formed, and the other is 1 minus it.
//
// The factor x^a e^-x / Gamma(a) of the series and the fraction is e^(-a D) sqrt(a/(2 pi))
// e^(-s(a)) for a >= 10, D = lambda - 1 - ln(lambda) formed without cancellation and s(a) the
// Stirling correction of ln Gamma: the direct difference of a ln x, x and ln Gamma(a) would
// lose about a*eps to cancellation.

constexpr double kUniformFrom = 100;
constexpr double kUniformWithin = 0.3;
constexpr int kGammaIncTerms = 500; // never reached outside the uniform expansion's region
constexpr int kTemmeOrders = 8, kTemmeTerms = 20;
constexpr double kTemme[kTemmeOrders][kTemmeTerms] = {
    // c0
    {-0.33333333333333331, 0.083333333333333329, -0.014814814814814815, 0.0011574074074074073,
     0.00035273368606701942, -0.0001787551440329218, 3.9192631785224377e-05, -2.185448510679992e-06,
     -1.85406221071516e-06, 8.2967113409530865e-07, -1.7665952736826078e-07, 6.7078535434014984e-09,
     1.0261809784240309e-08, -4.3820360184533529e-09, 9.1476995822367902e-10, -2.5514193994946248e-11,
     -5.8307721325504256e-11, 2.4361948020667415e-11, -5.0276692801141755e-12, 1.1004392031956135e-13},
    // c1
    {-0.0018518518518518519, -0.003472222222222222, 0.0026455026455026454, -0.00099022633744855963,
     0.00020576131687242798, -4.018775720164609e-07, -1.8098550334489977e-05, 7.6491609160811098e-06,
     -1.6120900894563446e-06, 4.647127802807434e-09, 1.3786334469157209e-07, -5.7525456035177047e-08,
     1.1951628599778148e-08, -1.7543241719747647e-11, -1.0091543710600413e-09, 4.1627929918425828e-10,
     -8.5639070264929801e-11, 6.0672151016047582e-14, 7.1624989648114856e-12, -2.9331866437714371e-12},
    // c2
    {0.0041335978835978834, -0.0026813271604938273, 0.0007716049382716049, 2.0093878600823047e-06,
     -0.0001073665322636516, 5.2923448829120125e-05, -1.2760635188618728e-05, 3.4235787340961378e-08,
     1.3721957309062934e-06, -6.2989921383800548e-07, 1.4280614206064242e-07, -2.0477098421990866e-10,
     -1.409252991086752e-08, 6.2289740849220218e-09, -1.3670488396617114e-09, 9.428356159014678e-13,
     1.2872252400089318e-10, -5.5645956134363323e-11, 1.1975935546366981e-11, -4.1689782251838634e-15},
    // c3
    {0.00064943415637860077, 0.00022947209362139917, -0.0004691894943952557, 0.00026772063206283885,
     -7.5618016718839766e-05, -2.3965051138672968e-07, 1.1082654115347302e-05, -5.6749528269915965e-06,
     1.4230900732435883e-06, -2.7861080291528143e-11, -1.6958404091930278e-07, 8.0994649053880827e-08,
     -1.9111168485973655e-08, 2.3928620439808118e-12, 2.0620131815488797e-09, -9.460496661855133e-10,
     2.1541049775774907e-10, -1.388823336813903e-14, -2.1894761681963938e-11, 9.7909989511716844e-12},
    // c4
    {-0.00086188829091671173, 0.00078403922172006662, -0.00029907248030319018, -1.4638452578843418e-06,
     6.6414982154651219e-05, -3.9683650471794347e-05, 1.1375726970678419e-05, 2.5074972262375329e-10,
     -1.6954149536558305e-06, 8.9075075322053094e-07, -2.2929348340008049e-07, 2.9567941375440492e-11,
     2.8865829742708783e-08, -1.4189739437803219e-08, 3.4463580499464896e-09, -2.3024517174528067e-13,
     -3.9409233028046403e-10, 1.8602338968504501e-10, -4.3563230050566177e-11, 1.278600101629623e-15},
    // c5
    {-0.00033679855336635813, -6.9728137583658571e-05, 0.00027727532449593918, -0.00019932570516188847,
     6.797780477937208e-05, 1.4190629206439671e-07, -1.3594048189768693e-05, 8.018470256334202e-06,
     -2.2914811765080952e-06, -3.2524735512984538e-10, 3.4652846491085265e-07, -1.8447187191171344e-07,
     4.8240967037894184e-08, -1.7989466721743514e-14, -6.3061945000135231e-09, 3.1624176287745678e-09,
     -7.8409242536974288e-10, 5.1926791652540408e-15, 9.3589442423067842e-11, -4.513426216163278e-11},
    // c6
    {0.00053130793646399225, -0.00059216643735369393, 0.0002708782096718045, 7.9023532326603281e-07,
     -8.1539693675619691e-05, 5.6116827531062497e-05, -1.8329116582843375e-05, -3.0796134506033047e-09,
     3.4651553688036091e-06, -2.0291327396058603e-06, 5.7887928631490039e-07, 2.3386306738266568e-13,
     -8.828600746330484e-08, 4.7435958880408125e-08, -1.2545415020710383e-08, 8.6496488580102926e-14,
     1.6846058979264062e-09, -8.5754928235775943e-10, 2.1598224929232125e-10, -7.6132305204761534e-16},
    // c7
    {0.00034436760689237765, 5.1717909082605919e-05, -0.00033493161081142234, 0.00028126951547632369,
     -0.00010976582244684731, -1.2741009095484485e-07, 2.7744451511563645e-05, -1.8263488805711332e-05,
     5.7876949497350525e-06, 4.9387589339362701e-10, -1.0595367014026043e-06, 6.1667143761104078e-07,
     -1.7562973359060463e-07, -1.2974473287015439e-12, 2.6954236062889659e-08, -1.4578352908731272e-08,
     3.887645959386175e-09, -3.8810022510194121e-17, -5.3279941738772864e-10, 2.7437977643314844e-10},
};
constexpr double kStirlingFrom = 10;

// D = lambda - 1 - ln(lambda) >= 0 with mu = lambda - 1 = (x - a)/a.
double logDistance(double a, double x, double mu) {
  if (std::fabs(mu) <= 0.5) return -logOnePlusMinus(mu);
  return mu - std::log(x / a);
}

// ln(x^a e^-x / Gamma(a)).
double logPowerOverGamma(double a, double x, double mu) {
  if (a < kStirlingFrom) return a * std::log(x) - x - gammaln(a);
  return -a * logDistance(a, x, mu) + 0.5 * std::log(a / (2 * kPi)) - stirlingCorrection(a);
}

// The smaller of P (x < a) and Q (x >= a) by the uniform expansion, |mu| <= 0.3.
double gammaIncUniform(double a, double mu) {
  const double d = -logOnePlusMinus(mu); // |mu| <= 0.3
  const double eta = std::copysign(std::sqrt(2 * d), mu);
  double sum = 0;
  for (int k = kTemmeOrders - 1; k >= 0; --k) {
    double c = 0;
    for (int j = kTemmeTerms - 1; j >= 0; --j) c = c * eta + kTemme[k][j];
    sum = sum / a + c;
  }
  const double r = std::exp(-a * d) / std::sqrt(2 * kPi * a) * sum;
  const double y = eta * std::sqrt(a / 2);
  if (mu >= 0) return 0.5 * sfErf(y, 1) + r; // Q
  return 0.5 * sfErf(-y, 1) - r;             // P
}

} // namespace

// Below |x| = 0.5 the series gives erf and erfc = 1 - erf (at least 0.48); beyond, the tail
// gives erfc(|x|) (at most 0.48), and erf = 1 - erfc; a negative x takes erf(x) = -erf(-x)
// and erfc(x) = 2 - erfc(-x). Past 28 erfc(|x|) is below the smallest double. Every value is
// within a few units of its last place.
double sfErf(double x, int32_t complement) {
  if (std::isnan(x)) return x;
  const double ax = std::fabs(x);
  if (ax < 0.5) {
    const double t = x * x;
    double s = kErfSeries[13];
    for (int32_t k = 12; k >= 0; --k) s = s * t + kErfSeries[k];
    const double e = x * s;
    return complement ? 1 - e : e;
  }
  const double tail = ax > 28 ? 0 : erfcTail(ax);
  if (complement) return x > 0 ? tail : 2 - tail;
  return x > 0 ? 1 - tail : tail - 1;
}

// Below 0.5 from erfc itself (e^(x^2) is at most 1.3 there), to 28 by the series, beyond by
// the asymptotic series 1/(x sqrt(pi)) sum (-1)^k (2k - 1)!!/(2x^2)^k, whose first 20 terms
// fall at least 40-fold each from 28 on (the ninth is below 1e-19 of the sum).
double sfErfcx(double x) {
  if (std::isnan(x)) return x;
  if (x < 0.5) return std::exp(x * x) * sfErf(x, 1);
  if (x <= 28) return erfcxSeries(x);
  const double r = 1 / (2 * x * x);
  double term = 1, sum = 1;
  for (int32_t k = 1; k < 20 && std::fabs(term) > kEpsilon * sum; ++k) {
    term *= -(2 * k - 1) * r;
    sum += term;
  }
  return sum / (x * kSqrtPi);
}

double sfErfInv(double y) {
  if (y == 1) return HUGE_VAL;
  if (y == -1) return -HUGE_VAL;
  if (!(std::fabs(y) <= 1)) return std::nan("");
  double x = 0;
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
  // Newton's method on erf(x) = y near 0; in the tails on erfc(|x|) = 1 - |y|, which is exact
  // for |y| >= 1/2 and keeps the digits that erf(x) - y would cancel.
  const double tail = 1 - std::fabs(y);
  for (int step = 0; step < 6; ++step) {
    const double slope = kTwoOverSqrtPi * std::exp(-x * x);
    double dx = (sfErf(x, 0) - y) / slope;
    if (tail <= 0.5) {
      dx = (tail - sfErf(std::fabs(x), 1)) / slope;
      if (y < 0) dx = -dx;
    }
    x -= dx;
    if (std::fabs(dx) <= kEpsilon * std::fabs(x)) break;
  }
  return x;
}

double sfErfcInv(double q) {
  if (q == 0) return HUGE_VAL;
  if (q == 2) return -HUGE_VAL;
  if (!(q > 0 && q < 2)) return std::nan("");
  if (q > 0.5) return sfErfInv(1 - q); // 1 - q is exact here and erfinv keeps its digits
  // The first guess of sfErfInv's tail, then Newton's method on ln erfc(x) = ln q, which the
  // tail's near-exponential decay makes nearly linear. ln erfc(x) = ln erfcx(x) - x^2 keeps its
  // digits where erfc(x) is subnormal (a subnormal q's quantile kept only 5 digits) or below
  // the doubles.
  const double t = std::sqrt(-std::log(q / 2));
  double x = (((1.641345311 * t + 3.429567803) * t - 1.624906493) * t - 1.970840454) /
             ((1.6370678 * t + 3.5438892) * t + 1);
  for (int step = 0; step < 20; ++step) {
    const double e = sfErfcx(x);
    const double slope = kTwoOverSqrtPi / e; // -(ln erfc)'(x)
    const double dx = (std::log(e) - x * x - std::log(q)) / slope;
    x += dx;
    if (std::fabs(dx) <= kEpsilon * std::fabs(x)) break;
  }
  return x;
}

double sfGamma(double x, int32_t factorial) {
  if (!std::isfinite(x)) {
    if (!factorial) return x;
    return x >= 0 ? x : std::nan("");
  }
  double u = x;
  if (factorial) {
    if (x < 0 || !KRNIsWhole(x)) return std::nan("");
    u = x + 1;
  }
  if (u >= 1 && u <= kLargestFactorial + 1 && KRNIsWhole(u)) return factorialOf(static_cast<int32_t>(u) - 1);
  if (u > 0) {
    const double g = gammaPositive(u);
    return factorial ? std::floor(g + 0.5) : g;
  }
  const double f = std::floor(-u);
  // The poles: the reflection's infinite factor over an infinite gamma(1 - u) (from u = -171
  // on) would be NaN.
  if (-u == f) return std::fmod(f, 2) == 0 ? -HUGE_VAL : HUGE_VAL;
  return gammaReflected(u, f);
}

// Below 1/2, ln Gamma(1 + x) - ln x: for a tiny x -ln x, also where 1/x overflows.
double gammaln(double x) {
  if (std::isnan(x)) return x;
  if (x < 0) return std::nan("");
  if (x == 0 || x == HUGE_VAL) return HUGE_VAL;
  if (x < 0.5) return logGammaNearOne(x) - std::log(x);
  if (x < 2.5) return logGammaCentral(x);
  if (x < kStirlingFrom) return logGammaRecurrence(x);
  return logGammaStirling(x);
}

int32_t sfGammaIncPair(double a, double x, double *lower, double *upper) {
  const auto answer = [lower, upper](double p, double q) {
    *lower = p;
    *upper = q;
    return 1;
  };
  if (std::isnan(x) || x == HUGE_VAL) return 0; // the iterations have no limit to reach
  if (std::isnan(a) || a < 0 || x < 0) return answer(std::nan(""), std::nan(""));
  if (x == 0 || a == HUGE_VAL) return answer(0, 1);
  if (a == 0) return answer(1, 0); // the limit of P(a, x) as a falls to 0
  const double mu = (x - a) / a;
  if (a >= kUniformFrom && std::fabs(mu) <= kUniformWithin) {
    const double smaller = gammaIncUniform(a, mu);
    return mu >= 0 ? answer(1 - smaller, smaller) : answer(smaller, 1 - smaller);
  }
  const double logFactor = logPowerOverGamma(a, x, mu);
  if (a + 1 > x) {
    double ap = a;
    double term = 1 / a;
    double sum = term;
    for (int n = 1; n <= kGammaIncTerms; ++n) {
      ap += 1;
      term *= x / ap;
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEpsilon) {
        const double p = sum * std::exp(logFactor);
        return answer(p, 1 - p);
      }
    }
    return 0;
  }
  double b = x + 1 - a;
  double c = kFloorInverse;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i <= kGammaIncTerms; ++i) {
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
      const double q = std::exp(logFactor) * h;
      return answer(1 - q, q);
    }
  }
  return 0;
}

int32_t sfGammaInc(double a, double x, double *result) {
  double upper = 0;
  return sfGammaIncPair(a, x, result, &upper);
}

double sfBeta(double a, double b) {
  if (a < 0 || b < 0) return std::nan("");
  return std::exp(gammaln(a) + gammaln(b) - gammaln(a + b));
}

double sfLogOnePlusMinus(double m) { return logOnePlusMinus(m); }

double sfStirlingRemainder(double a) { return stirlingCorrection(a); }

// ---- Language functions ---------------------------------------------------------------------

namespace {

// The argument at the top as a double array read in place; 44 for any other value.
int32_t readOneArgument(KRNContext *ctx, int32_t *numel, double **re) {
  const int32_t rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, numel, re, nullptr);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

double nthRoot(double x, double n) {
  int32_t whole = 0;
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
  const int32_t target = numlib::ResultDepth(ops, order, 2);
  double *out = ops.re[target];
  for (int32_t k = 0; k < ops.numel; ++k) {
    double y = 0;
    if (const int32_t rc = f(ops.at(1, k), ops.at(0, k), &y)) return rc;
    out[static_cast<int64_t>(ops.stride[target]) * k] = y;
  }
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
    if (which == 2) re[k] = gammaln(x); // NaN below 0
    else re[k] = sfGamma(x, which == 3);
  }
  return KRN_RealPart(ctx);
}

int32_t XF_GammaInc(KRNContext *ctx, int32_t, int32_t, void *) {
  return applyBinary(ctx, [](double x, double a, double *y) {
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
