// Special functions from the language: erf, erfc, erfinv, gamma, gammaln, factorial, gammainc,
// beta, betaln and nthroot against closed forms, identities and published table values, and
// their domain edges and errors. The error function is also held to a few units of the last
// place of reference values computed to 40 digits, over its whole range. Exact results are
// compared in the language, since printed digits may differ from the value in the last place.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/numerics/numerics_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;
const double kInf = HUGE_VAL;
const double kNaN = std::nan("");

struct Fact {
  const char *expr;
  double want;
  double tol; // relative (absolute below 1)
};

class SpecialFunctionsTest : public NumericsTest {
protected:
  void check(const Fact *facts, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const double got = value(facts[i].expr);
      EXPECT_TRUE(near(got, facts[i].want, facts[i].tol)) << facts[i].expr << " = " << got << ", want " << facts[i].want;
    }
  }
};

TEST_F(SpecialFunctionsTest, ErrorFunctionAgainstTableValues) {
  const Fact facts[] = {
      {"erf(0)", 0, 0},
      {"erfc(0)", 1, 0},
      {"erf(0.5)", 0.5204998778130465, 2e-10},
      {"erf(1)", 0.8427007929497149, 2e-10},
      {"erf(1.5)", 0.9661051464753108, 2e-10},
      {"erf(1.5000001)", 0.9661051583683379, 2e-9},
      {"erf(2)", 0.9953222650189527, 2e-10},
      {"erf(-0.3)", -0.3286267594591112, 2e-10},
      {"erfc(2)/0.004677734981047266", 1, 1e-8},
      {"erfc(3)/2.209049699858544e-05", 1, 1e-9},
      {"erfc(5)/1.5374597944280351e-12", 1, 1e-10}, // relative: the complement keeps its digits
      {"erfc(-1)", 1.8427007929497148, 2e-10},
      {"erf(Inf)", 1, 0},
      {"erf(-Inf)", -1, 0},
      {"erfc(-Inf)", 2, 0},
      {"erf(NaN)", kNaN, 0},
      {"erfinv(1)", kInf, 0},
      {"erfinv(-1)", -kInf, 0},
      {"erfinv(1.1)", kNaN, 0},
      {"erfinv(0)", 0, 0},
      {"erfinv(0.5)", 0.4769362762044699, 2e-10},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

// Reference values from the Maclaurin series (erf below 1) and from 1 - erf or the Laplace
// continued fraction (erfc), summed with 90 digits, then rounded.
TEST_F(SpecialFunctionsTest, ErrorFunctionToAFewUnitsInTheLastPlace) {
  struct Reference {
    const char *expr;
    double want;
  };
  const Reference references[] = {
      {"erf(1e-300)", 1.1283791670955126e-300},
      {"erf(1e-10)", 1.1283791670955126e-10},
      {"erf(0.1)", 0.1124629160182849},
      {"erf(0.49999999999999994)", 0.52049987781304652},
      {"erf(0.5)", 0.52049987781304652},
      {"erf(0.75)", 0.71115563365351508},
      {"erf(1)", 0.84270079294971489},
      {"erf(1.5)", 0.96610514647531076},
      {"erf(1.5000001)", 0.96610515836833788},
      {"erf(2.5)", 0.99959304798255499},
      {"erf(4)", 0.99999998458274209},
      {"erf(-0.3)", -0.32862675945912739},
      {"erfc(0.1)", 0.88753708398171505},
      {"erfc(0.5)", 0.47950012218695348},
      {"erfc(1)", 0.15729920705028513},
      {"erfc(1.5)", 0.033894853524689274},
      {"erfc(3)", 2.2090496998585441e-05},
      {"erfc(5)", 1.5374597944280349e-12},
      {"erfc(10)", 2.0884875837625449e-45},
      {"erfc(20)", 5.3958656116079012e-176},
      {"erfc(26)", 5.6631924088561432e-296},
      {"erfc(-1)", 1.8427007929497148},
      {"erfc(-3)", 1.9999779095030015},
  };
  constexpr double ulps = 4 * 2.220446049250313e-16;
  for (const Reference &r : references) {
    const double got = value(r.expr);
    EXPECT_NEAR(got, r.want, ulps * std::fabs(r.want)) << r.expr;
  }
  // Past 26.5 erfc is subnormal, then zero: within one unit of the smallest double.
  EXPECT_NEAR(value("erfc(27.2)"), 9.8813129168249309e-324, 4.9406564584124654e-324);
  EXPECT_EQ(value("erfc(28)"), 0);
  EXPECT_EQ(value("erf(6)"), 1);
  // erf is odd, and erf + erfc = 1 to the rounding of their sum.
  EXPECT_EQ(values("x = -6:0.0625:6; any(erf(-x) ~= -erf(x))"), (std::vector<double>{0}));
  EXPECT_LE(value("x = -6:0.0625:6; max(abs(erf(x) + erfc(x) - 1))"), 2.220446049250313e-16);
}

TEST_F(SpecialFunctionsTest, ErfinvInvertsErfOnBothBranches) {
  const std::vector<double> y = values("[-0.999, -0.9, -0.7, -0.3, 0.01, 0.69, 0.7, 0.95, 0.999999]");
  const std::vector<double> back =
      values("erf(erfinv([-0.999, -0.9, -0.7, -0.3, 0.01, 0.69, 0.7, 0.95, 0.999999]))");
  ASSERT_EQ(back.size(), y.size());
  for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(back[i], y[i], 1e-14) << i;
}

// In the tails the inverse solves erfc(x) = 1 - |y| (exact there): the x with erfc(x) = q from
// a 60-digit bisection on erfc's continued fraction, and erfc(erfinv(y)) = 1 - y to rounding.
TEST_F(SpecialFunctionsTest, ErfinvIsAccurateInTheTails) {
  const Fact facts[] = {
      {"erfinv(1 - 2^-52)", 5.8050186831934533771, 1e-15},
      {"erfinv(1 - 2^-53)", 5.8635847487551675528, 1e-15},
      {"erfinv(-1 + 2^-53)", -5.8635847487551675528, 1e-15},
      {"erfinv(1 - 2^-30)", 4.3280282758009462896, 1e-15},
      {"erfinv(1 - 2^-10)", 2.3314677736219477922, 1e-15},
      {"erfinv(0.5)", 0.4769362762044698778, 1e-15},
      {"erfinv(-0.75)", -0.8134198475976185394, 1e-15},
      {"erfinv(1e-300)", 0.88622692545275801 * 1e-300, 1e-15}, // sqrt(pi)/2 y
      // erfc's relative condition 2x^2 (67 at x = 5.8) times the rounding of x bounds this
      {"max(abs(erfc(erfinv(1 - 2.^-(1:53))) ./ 2.^-(1:53) - 1))", 0, 1.5e-14},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

TEST_F(SpecialFunctionsTest, GammaAndFactorial) {
  const double sqrtPi = std::sqrt(kPi);
  const Fact facts[] = {
      {"gamma(0.5)", sqrtPi, 1e-14},
      {"gamma(5)", 24, 1e-14},
      {"gamma(1.5)", sqrtPi / 2, 1e-14},
      {"gamma(0.1)", 9.513507698668732, 1e-14},
      {"gamma(10)", 362880, 1e-14},
      {"gamma(11.5)", 11899423.083962249, 1e-14},    // (21!!/2^11) sqrt(pi)
      {"gamma(12)", 39916800, 1e-14},                // the asymptotic series from here
      {"gamma(30)", 8.841761993739701e30, 1e-14},
      {"gamma(-0.5)", -2 * sqrtPi, 1e-14},
      {"gamma(-1.5)", 4 * sqrtPi / 3, 1e-14},
      {"gamma(0)", -kInf, 0},
      {"gamma(-1)", kInf, 0},
      {"gamma(-2)", -kInf, 0},
      {"gamma(-170)", -kInf, 0},
      {"gamma(-171)", kInf, 0}, // the poles where gamma(1 - x) itself overflows
      {"gamma(-200)", -kInf, 0},
      {"gamma(-1e300)", -kInf, 0},
      {"gamma(-2^53 - 2)", -kInf, 0},
      {"gamma(-2^53 + 1)", kInf, 0},
      {"gamma(172)", kInf, 0},
      {"gamma(NaN)", kNaN, 0},
      {"gamma(Inf)", kInf, 0},
      {"factorial(5) == 120", 1, 0},
      {"factorial(0) == 1", 1, 0},
      {"factorial(20) == 2432902008176640000", 1, 0},
      {"factorial(2.5)", kNaN, 0},
      {"factorial(-1)", kNaN, 0},
      {"factorial(171)", kInf, 0},
      {"factorial(Inf)", kInf, 0},
      {"factorial(-Inf)", kNaN, 0},
      {"gammaln(-1)", kNaN, 0},
      {"gammaln(0)", kInf, 0},
      {"gammaln(1)", 0, 0},
      {"gammaln(2)", 0, 0},
      {"gammaln(0.5)", 0.5723649429247001, 1e-15},
      {"gammaln(10)", std::log(362880.0), 1e-15},
      {"gammaln(200)", 857.9336698258574, 1e-15},
      {"gammaln(1e-310)", 713.80137882815417, 1e-14}, // -ln x, where 1/x overflows (was Inf)
      {"gammaln(5e-324)", 744.44007192138126, 1e-14},
      {"gammaln(Inf)", kInf, 0},                      // (was NaN)
      {"gammaln(NaN)", kNaN, 0},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

// ln Gamma against 50-digit values (multiple precision) across its domain: tiny arguments, whose
// reciprocal overflows, the zeros at 1 and 2, where it is held relative to its small value,
// the minimum at 1.4616..., the ranges of the recurrence and of Stirling's series, and the
// largest argument whose ln Gamma a double holds. The six-term form it replaces kept about
// 1e-10 absolute: gammaln(1 + 1e-8) was 1.5e-7 off, gammaln(2 - 1e-8) 2e-7.
TEST_F(SpecialFunctionsTest, GammalnToAFewUnitsInTheLastPlace) {
  struct Reference {
    double x, want;
  };
  const Reference references[] = {
      {5e-324, 744.44007192138126},
      {1e-310, 713.80137882815417},
      {1e-300, 690.77552789821371},
      {1e-20, 46.051701859880914},
      {1e-08, 18.420680738180209},
      {0.1, 2.2527126517342059},
      {0.3333333333333333, 0.98542064692776713},
      {0.5, 0.57236494292470009}, // ln sqrt(pi)
      {0.75, 0.20328095143129537},
      {0.99999999, 5.7721567602657308e-9},
      {1.00000001, -5.7721565316885122e-9},
      {0.9999999999999998, 1.2816762426960017e-16},
      {1.0000000000000002, -1.2816762426960008e-16},
      {1.2, -0.085374090003315837},
      {1.4616321449683622, -0.12148629053584961}, // the minimum
      {1.7, -0.095807697407065874},
      {1.99999999, -4.2278432930433731e-9},
      {2.00000001, 4.227843357536779e-9},
      {1.9999999999999998, -9.3876980655431168e-17},
      {2.0000000000000004, 1.8775396131086243e-16},
      {2.5, 0.28468287047291916},
      {3.25, 0.93580193110872536},
      {7.5, 7.534364236758733},
      {9.999999999999998, 12.801827480081466},
      {10, 12.80182748008147},
      {10.3, 13.482036786138359},
      {1000, 5905.2204232091812},
      {1e15, 3.3538776394910669e16},
      {1e20, 4.5051701859880914e21},
      {1e100, 2.2925850929940457e102},
      {1e300, 6.8977552789821374e302},
      {2.5e305, 1.7555118602376453e308},
      {2.5599833278516383e305, 1.7976931348623157e308}, // the largest double
  };
  constexpr double ulps = 4 * 2.220446049250313e-16;
  for (const Reference &r : references) {
    char text[48];
    std::snprintf(text, sizeof text, "gammaln(%.17g)", r.x);
    EXPECT_NEAR(value(text), r.want, ulps * std::fabs(r.want)) << text;
  }
  const Fact facts[] = {
      {"gammaln(2.5599833278516387e305)", kInf, 0}, // the next double: beyond the doubles
      {"gammaln(realmax)", kInf, 0},
      {"gammaln(-0)", kInf, 0},
      {"gammaln(-1e-310)", kNaN, 0},
      {"gammaln(-2.5)", kNaN, 0},
      {"gammaln(-Inf)", kNaN, 0},
      {"gammaln(-1 + 2i)", kNaN, 0},
      {"gammaln(2.5 + 3i) == gammaln(2.5)", 1, 0}, // the imaginary part is dropped
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

// Without reference values, over dense sets of arguments through every range of the method:
// ln Gamma(x + 1) = ln Gamma(x) + ln x where x + 1 is exact (near 0, 1, the minimum, 2, the
// recurrence up to 10, Stirling's series to 2^51), the residual within two units of the
// largest term; and ln(gamma(x)), gamma being a few units itself, where |ln Gamma| >= 1/2.
TEST_F(SpecialFunctionsTest, GammalnHoldsItsIdentitiesAcrossItsRanges) {
  const std::string x = "x = [2.^-(1:52), (1:512)/256, 1 + (-100:100)*2^-40, 2 + (-100:100)*2^-40, "
                        "2 + (1:512)/32, floor(2.^(4:0.25:51))];";
  EXPECT_EQ(value(x + " all(x + 1 - x == 1)"), 1);
  EXPECT_LE(value(x + " a = gammaln(x + 1); b = gammaln(x); c = log(x); "
                      "max(abs(a - b - c) ./ (abs(a) + abs(b) + abs(c)))"),
            2 * 2.220446049250313e-16);
  EXPECT_LE(value("x = [2.^-(1:3:1022), 3 * 2.^-(2:60), 0.1:0.1:171.6]; g = gammaln(x); k = abs(g) >= 0.5; "
                  "max(abs(g(k) - log(gamma(x(k)))) ./ abs(g(k)))"),
            4 * 2.220446049250313e-16);
}

// n! exactly, as decimal digits: the product 2 x 3 x ... x n in base-10^9 words.
std::string exactFactorial(int n) {
  std::vector<uint64_t> words = {1}; // least significant first
  for (int k = 2; k <= n; ++k) {
    uint64_t carry = 0;
    for (uint64_t &w : words) {
      const uint64_t t = w * static_cast<uint64_t>(k) + carry;
      w = t % 1000000000u;
      carry = t / 1000000000u;
    }
    if (carry) words.push_back(carry);
  }
  std::string text = std::to_string(words.back());
  for (size_t i = words.size() - 1; i-- > 0;) {
    char part[16];
    std::snprintf(part, sizeof part, "%09llu", static_cast<unsigned long long>(words[i]));
    text += part;
  }
  return text;
}

// factorial(n) and gamma(n + 1) are n! rounded correctly (the C library's reading of its exact
// digits) for every n up to 170: exact up to 22!, the last factorial that a double holds, and
// so gamma of every whole number up to 23. Gamma elsewhere keeps its accuracy against values
// computed to 40 digits (multiple precision).
TEST_F(SpecialFunctionsTest, FactorialsAreTheExactProductsCorrectlyRounded) {
  for (int n = 0; n <= 170; ++n) {
    const std::string digits = exactFactorial(n);
    const double want = std::strtod(digits.c_str(), nullptr);
    if (n <= 22) {
      char back[64];
      std::snprintf(back, sizeof back, "%.0f", want);
      ASSERT_EQ(digits, back) << n << "! is a double";
    }
    EXPECT_EQ(value("factorial(" + std::to_string(n) + ")"), want) << n << "! = " << digits;
    EXPECT_EQ(value("gamma(" + std::to_string(n + 1) + ")"), want) << "gamma(" << n + 1 << ")";
  }
  EXPECT_EQ(value("factorial(17) == 355687428096000"), 1);
  EXPECT_EQ(value("gamma(13) == 479001600"), 1);
  EXPECT_EQ(value("factorial(171)"), kInf);
  EXPECT_EQ(value("factorial(1e300)"), kInf);
  EXPECT_EQ(value("gamma(172)"), kInf);
  struct Reference {
    double x, gamma;
  };
  const Reference references[] = {
      {0.1, 9.51350769866873128581},       {0.5, 1.7724538509055160273},
      {1.5, 0.886226925452758013649},      {2.5, 1.32934038817913702047},
      {3.7, 4.17065178379660403009},       {5.5, 52.3427777845535201811},
      {7.25, 1155.3810139199896872},       {11.5, 11899423.083962248457},
      {11.99, 38953748.9288089597719},     {12.01, 40904015.9839771018495},
      {12.5, 136843365.465565857256},      {13.5, 1710542068.3195732157},
      {20.5, 540624298233507504.474},      {33.3, 7.48757759652263232744e+35},
      {50.25, 1.61447647124124411759e+63}, {100.5, 9.32096310408271660835e+156},
      {150.75, 1.63154596407512022934e+262}, {170.5, 5.56209241455999961071e+305},
      {171.5, 9.48336756682479933625e+307}, {-0.5, -3.5449077018110320546},
      {-2.5, -0.945308720482941881226},    {-10.5, -2.64012182054771631625e-7},
      {-100.5, -3.35369081980767864221e-159},
  };
  for (const Reference &r : references) {
    char text[32];
    std::snprintf(text, sizeof text, "gamma(%.17g)", r.x);
    // A few units in the last place: below 12 the rational form, from 12 on Stirling's formula
    // as a product of powers (e^(ln Gamma) carried the rounding of a logarithm of up to 700,
    // 2e-13), and below 0 the reflection through x Gamma(x) (1 - x rounded).
    const double got = value(text);
    EXPECT_LE(std::fabs(got - r.gamma), 1e-15 * std::fabs(r.gamma)) << text << " = " << got;
  }
}

// Gamma near its poles and below -171, where gamma(1 - x) overflows, against 50-digit values
// (multiple precision). The reflection took the sine of a product rounded near a multiple of pi
// (gamma(-1.9999999999) was 6.2e-7 off), and below -171.6 gave 0 for every non-integer. A
// value holds to 1e-15 relative or a unit of the smallest double, the larger (the digits a
// subnormal holds), and a value below half that unit is 0 (its truth written as 0).
TEST_F(SpecialFunctionsTest, GammaNearItsPolesAndDownToTheSmallestDoubles) {
  struct Reference {
    double x, gamma;
  };
  const Reference references[] = {
      {-1.9999999999, 4.999999586759571402e+9},
      {-0.99999999999999, -1.0007999171934477834e+14},
      {-1.0000000001, 9.9999991721735741338e+9},
      {-3.0000000000001, 1.6679998619888632396e+12},
      {-20.999999999999, -1.9606025373644030298e-8},
      {-0.5000000001, -3.5449077017980966947},
      {-99.99999999999, 1.0710345646635464499e-147},
      {-150.00000000001, -1.7494991283984471985e-252},
      {-169.99999999999, 1.3772892146261298177e-296},
      {-170.5, -3.3127395215386073148e-308},
      {-170.9, -1.3702607354308071048e-308},
      {-171.1, 4.897227395140549596e-309},
      {-171.5, 1.9316265431711996005e-310},
      {-171.9999999999, 4.6854080335881073067e-302},
      {-172.5, -1.1197835032876519423e-312},
      {-173.0000001, 2.707990563257668133e-307},
      {-175.25, 1.0853709574911052889e-318},
      {-176.75, -4.6287339701058282287e-322},
      {-177.5, 6.7269618825509827802e-324},
      {-180.00000000001, -4.9754883832193528051e-319},
      {-178.5, 0},           // -3.7686060966672172438e-326
      {-183.99999999999, 0}, // 4.4855617635806481301e-328
      {-190.00000000001, 0}, // -1.0325647798429988065e-341
      {-10000000000.5, 0},   // -1.3507600733929348631e-95657055191
  };
  constexpr double kSmallest = 4.9406564584124654e-324;
  for (const Reference &r : references) {
    char text[40];
    std::snprintf(text, sizeof text, "gamma(%.17g)", r.x);
    const double got = value(text), want = std::fabs(r.gamma);
    if (want >= kSmallest / 2) EXPECT_LE(std::fabs(got - r.gamma), std::fmax(1e-15 * want, kSmallest)) << text << " = " << got;
    else EXPECT_EQ(got, 0) << text;
  }
}

TEST_F(SpecialFunctionsTest, GammaRecurrenceHoldsAcrossTheReductionRanges) {
  const std::vector<double> x = {0.3, 1.7, 2.5, 6.25, 11.5, 11.99, 20.5};
  for (double v : x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    const std::string s = text;
    EXPECT_NEAR(value("gamma(" + s + " + 1)/(" + s + "*gamma(" + s + "))"), 1, 2e-15) << v;
  }
}

TEST_F(SpecialFunctionsTest, IncompleteGammaAndBeta) {
  const Fact facts[] = {
      {"gammainc(2, 1)", 1 - std::exp(-2.0), 1e-14},                     // P(1, x) = 1 - e^-x
      {"gammainc(0.5, 1)", 1 - std::exp(-0.5), 1e-14},
      {"gammainc(4, 0.5)", std::erf(2.0), 1e-14},                        // P(1/2, x) = erf(sqrt x)
      {"gammainc(3, 2)", 1 - std::exp(-3.0) * 4, 1e-14},                 // P(2, x) = 1 - e^-x (1 + x)
      {"gammainc(30, 2)", 1 - std::exp(-30.0) * 31, 1e-14},
      {"gammainc(0, 2)", 0, 0},
      {"gammainc(-1, 2)", kNaN, 0},
      {"beta(2, 3)", 1.0 / 12, 1e-10},
      {"beta(0.5, 0.5)", kPi, 1e-10},
      {"beta(1, 1)", 1, 1e-10},
      {"beta(-1, 2)", kNaN, 0},
      {"betaln(2, 3)", std::log(1.0 / 12), 1e-10},
      {"betaln(2, -3)", kNaN, 0},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

// P(a, x) for integral a is the Poisson tail e^-x sum_{k >= a} x^k/k!, and Q = 1 - P its head:
// the values below are those sums in 80-digit decimal arithmetic. Each case compares the
// smaller of P and Q (Q as 1 - gammainc), across the series, the continued fraction and the
// uniform expansion near x = a for large a, where the first two once gave up. For a beyond
// such sums, P(a, a) = 1/2 + 1/(3 sqrt(2 pi a)) + 1/(540 a sqrt(2 pi a)) + O(a^-5/2).
TEST_F(SpecialFunctionsTest, IncompleteGammaReachesEveryArgument) {
  struct Case {
    double x, a;
    bool upper; // the reference is Q
    double want, tol;
  };
  const Case cases[] = {
      {1000, 1000, false, 0.50420524418021551, 1e-14},
      {999, 1000, false, 0.49158642606785602, 1e-14},
      {1001, 1000, true, 0.4831885470702138, 1e-14},
      {10000, 10000, false, 0.50132980833995522, 1e-14},
      {9900, 10000, false, 0.15865119219356466, 1e-13},
      {10150, 10000, true, 0.067340621503949136, 1e-13},
      {100000, 100000, false, 0.50042052211036514, 1e-14},
      {99000, 100000, false, 0.00075741992117476793, 1e-12},
      {100, 100, false, 0.5132987982791487, 1e-14},
      {101, 101, false, 0.51323279191854509, 1e-14},
      {70, 101, false, 0.00029259245758951478, 1e-13},
      {131, 101, true, 0.0028501248358321525, 1e-13},
      {100, 150, false, 1.88421046603867e-06, 1e-13},
      {200, 150, true, 9.6786219949335768e-05, 1e-13},
      {300, 250, true, 0.0013774718775282019, 1e-13},
      {400, 500, false, 8.1093810787991593e-07, 1e-13},
      {700, 1000, false, 1.0158583345333217e-26, 1e-12},
      {1350, 2000, false, 2.1680925178917867e-61, 1e-12},
  };
  for (const Case &c : cases) {
    char text[96];
    std::snprintf(text, sizeof text, c.upper ? "1 - gammainc(%.17g, %.17g)" : "gammainc(%.17g, %.17g)", c.x, c.a);
    const double got = value(text);
    if (c.upper) EXPECT_NEAR(got, c.want, 2e-16) << text; // 1 - P keeps only absolute accuracy
    else EXPECT_NEAR(got / c.want, 1, c.tol) << text;
  }
  for (double a : {1e8, 1e10, 1e14, 1e20}) {
    const double s = std::sqrt(2 * kPi * a);
    char text[64];
    std::snprintf(text, sizeof text, "gammainc(%.17g, %.17g)", a, a);
    EXPECT_NEAR(value(text), 0.5 + 1 / (3 * s) + 1 / (540 * a * s), 1e-15) << text;
  }
  // Far tails and the edges of the domain.
  EXPECT_EQ(value("gammainc(1e6, 1e10)"), 0);
  EXPECT_EQ(value("gammainc(1e12, 1e10)"), 1);
  EXPECT_EQ(value("gammainc(2, 0)"), 1); // a = 0: the limit of P(a, x) as a falls to 0
  EXPECT_EQ(value("gammainc(0, 0)"), 0);
  EXPECT_TRUE(std::isnan(value("gammainc(1, -2)")));
  EXPECT_TRUE(std::isnan(value("gammainc(1, NaN)")));
}

TEST_F(SpecialFunctionsTest, NthRootKeepsTheSignOfOddRoots) {
  const Fact facts[] = {
      {"nthroot(-8, 3)", -2, 1e-14}, {"nthroot(-8, -3)", -0.5, 1e-14}, {"nthroot(-8, 2)", kNaN, 0},
      {"nthroot(16, 4)", 2, 1e-14},  {"nthroot(-8, 1e10)", kNaN, 0},   {"nthroot(-8, NaN)", kNaN, 0},
      {"nthroot(27, 3)", 3, 1e-14},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

TEST_F(SpecialFunctionsTest, ShapesFollowTheArrayOperand) {
  EXPECT_EQ(values("size(erf(zeros(2, 3)))"), (std::vector<double>{2, 3}));
  EXPECT_EQ(values("size(nthroot(8, [1 2; 3 4]))"), (std::vector<double>{2, 2}));
  EXPECT_EQ(values("size(beta([1 2 3], 2))"), (std::vector<double>{1, 3}));
  EXPECT_EQ(values("size(gamma(zeros(1, 0, 2)))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(values("size(gamma(ones(2, 1, 3)))"), (std::vector<double>{2, 1, 3}));
  EXPECT_EQ(values("imag(erf(1 + 2i))"), (std::vector<double>{0})); // the imaginary part is dropped
  const std::vector<double> v = values("gammainc([1 2; 3 4], 1)");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[3], 1 - std::exp(-4.0), 1e-15);
}

TEST_F(SpecialFunctionsTest, Errors) {
  EXPECT_EQ(status("erf({1})"), KRNErrWrongArgTypes);
  EXPECT_EQ(status("beta([1 2], [1 2 3])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("gammainc(NaN, 1)"), KRNErrNoConvergence);
  EXPECT_EQ(status("gammainc(Inf, 1)"), KRNErrNoConvergence);
}

} // namespace
