// nchoosek, factor, gcd, lcm, diln, hypot and the elliptic functions against exact values,
// closed forms, published tables and identities (an integral's derivative, sn^2 + cn^2 = 1,
// the amplitude inverting F), and the mended edges: gcd and lcm with a zero operand or beyond
// 32 bits, ellipke with a negative tolerance, and E(phi|m) for m < 0.
#include <cstdio>

#include "tests/numerics/numerics_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;
const double kInf = HUGE_VAL;
const double kNaN = std::nan("");

struct Fact {
  const char *expr;
  double want;
  double tol;
};

class NumberTheoryTest : public NumericsTest {
protected:
  void check(const Fact *facts, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const double got = value(facts[i].expr);
      EXPECT_TRUE(near(got, facts[i].want, facts[i].tol)) << facts[i].expr << " = " << got << ", want " << facts[i].want;
    }
  }
};

TEST_F(NumberTheoryTest, CombinatorialAndDivisorFunctions) {
  const Fact facts[] = {
      {"nchoosek(5, 2) == 10", 1, 0},
      {"nchoosek(5, 0) == 1", 1, 0},
      {"nchoosek(33, 16) == 1166803110", 1, 0}, // the exact product
      {"nchoosek(34, 17) == 2333606220", 1, 0},  // exact below 2^53 (integers of Python's math.comb)
      {"nchoosek(40, 20) == 137846528820", 1, 0},
      {"nchoosek(50, 25) == 126410606437752", 1, 0},
      {"nchoosek(56, 28) == 7648690600760440", 1, 0},
      {"nchoosek(56, 28) == nchoosek(56, 28.0 * 1)", 1, 0},
      {"nchoosek(94906267, 2) == 4503599710484511", 1, 0}, // odd, above 2^52
      {"nchoosek(1e8, 99999998) == 4999999950000000", 1, 0},
      {"nchoosek(1e15, 1) == 1e15", 1, 0},
      {"nchoosek(2^53 - 1, 2^53 - 2) == 2^53 - 1", 1, 0},
      {"nchoosek(57, 28)", 15033633249770520.0, 1e-9}, // above 2^53: through the log-gamma function
      {"nchoosek(60, 30)", 1.1826458156486e17, 1e-9},
      {"nchoosek(1e20, 1)", 1e20, 1e-15},        // n beyond 2^53: the product form
      {"nchoosek(1e20, 2)", 5e39, 1e-15},
      {"nchoosek(1e20, 3)", 1e60 / 6, 1e-14},
      {"nchoosek(1e20, 1e19)", kInf, 0},
      {"nchoosek(1e300, 0)", 1, 0},
      {"gcd(12, 18)", 6, 0},
      {"gcd(-4, 6)", 2, 0},
      {"gcd(5, 0)", 5, 0},                       // |a|, not 0
      {"gcd(0, -7)", 7, 0},
      {"gcd(0, 0)", 0, 0},
      {"lcm(4, 6)", 12, 0},
      {"lcm(-4, 6)", -12, 0},
      {"lcm(5, 0)", 0, 0},                       // 0, not NaN
      {"gcd(2^40, 6*2^33)", 8589934592.0 * 2, 0}, // beyond 32 bits: the true divisor
      {"lcm(3e9, 2e9)", 6e9, 0},
      {"diln(1)", 0, 1e-12},
      {"diln(0.5)", -(kPi * kPi / 12 - std::log(2.0) * std::log(2.0) / 2), 1e-8},
      {"diln(2)", kPi * kPi / 12, 1e-8},
      {"diln(0.1) + diln(0.9)", -(kPi * kPi / 6 - std::log(0.1) * std::log(0.9)), 1e-8}, // reflection
      {"diln(0)", kNaN, 0},
      {"diln(-1)", kNaN, 0},
      {"diln(NaN)", kNaN, 0},
      {"hypot(3, 4)", 5, 0},
      {"hypot(0, 0)", 0, 0},
      {"hypot(1e300, 1e300)/1e300", std::sqrt(2.0), 1e-15},
      {"hypot(3i, 4)", 5, 0},
      {"hypot(Inf, NaN)", kInf, 0},
      {"hypot(NaN, 1)", kNaN, 0},
      {"hypot(NaN, NaN)", kNaN, 0},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

// nchoosek beyond 2^53 against math.comb's exact integers rounded once to a double (Python):
// the product keeps every digit, wherever n and k lie, up to the largest finite coefficient.
TEST_F(NumberTheoryTest, BinomialCoefficientsBeyondTwoToThe53) {
  const Fact facts[] = {
      {"nchoosek(1e15, 2)", 4.999999999999995e29, 1e-15},
      {"nchoosek(1e9, 2)", 4.999999995e17, 1e-15},
      {"nchoosek(1e12, 3)", 1.6666666666616668e35, 1e-15},
      {"nchoosek(1e7, 3)", 1.6666661666667e20, 1e-15},
      {"nchoosek(100, 50)", 1.008913445455642e29, 1e-15},
      {"nchoosek(1000, 500)", 2.7028824094543655e299, 1e-15},
      {"nchoosek(1100, 1000)", 1.4229671736221535e144, 1e-15}, // k above n/2
      {"nchoosek(1029, 514)", 1.429820686498904e308, 1e-15},   // the largest below overflow
      {"nchoosek(1030, 515)", kInf, 0},
      {"nchoosek(2^53 + 2, 2)", 4.056481920730336e31, 1e-15},
      {"nchoosek(1e154, 2)", 5e307, 1e-15},
      {"nchoosek(1e155, 2)", kInf, 0},
      {"nchoosek(1e300, 1)", 1e300, 1e-15},
      {"nchoosek(2^53, 2^53 - 2)", 4.0564819207303336e31, 0}, // 2^52 (2^53 - 1), a double
      {"nchoosek(3e5, 100)", kInf, 0},
  };
  check(facts, sizeof facts / sizeof facts[0]);
  // Every coefficient up to n = 125 against Pascal's triangle in 128-bit integers: exact while
  // below 2^53, correctly rounded above.
  __extension__ typedef unsigned __int128 U128;
  std::vector<U128> row = {1};
  for (int n = 0; n <= 125; ++n) {
    const std::vector<double> got = values("nchoosek(" + std::to_string(n) + ", 0:" + std::to_string(n) + ")");
    ASSERT_EQ(got.size(), row.size()) << n;
    for (int k = 0; k <= n; ++k) EXPECT_EQ(got[k], static_cast<double>(row[k])) << "nchoosek(" << n << ", " << k << ")";
    std::vector<U128> next(row.size() + 1, 1);
    for (size_t k = 1; k < row.size(); ++k) next[k] = row[k - 1] + row[k];
    row = next;
  }
}

TEST_F(NumberTheoryTest, FactorListsPrimesWithRepetition) {
  EXPECT_EQ(values("factor(12)"), (std::vector<double>{2, 2, 3}));
  EXPECT_EQ(values("factor(360)"), (std::vector<double>{2, 2, 2, 3, 3, 5}));
  EXPECT_EQ(values("factor(97)"), (std::vector<double>{97}));
  EXPECT_EQ(values("factor(2147483647)"), (std::vector<double>{2147483647}));
  EXPECT_EQ(values("factor(2147483646)"), (std::vector<double>{2, 3, 3, 7, 11, 31, 151, 331}));
  EXPECT_EQ(values("factor(25 * 49 * 121)"), (std::vector<double>{5, 5, 7, 7, 11, 11}));
  EXPECT_EQ(values("size(factor(1))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(values("size(factor(2^30))"), (std::vector<double>{1, 30}));
}

// factor of every whole value that the argument's class holds: doubles beyond 32 bits and
// beyond 2^53 (m 2^e, m odd below 2^53), and 64-bit integers whose prime factors all have exact
// doubles. The lists are sympy's factorint of the exact integers.
TEST_F(NumberTheoryTest, FactorOfSixtyFourBitValues) {
  struct Case {
    const char *expr;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"factor(4294967297)", {641, 6700417}},
      {"factor(2^53 - 1)", {6361, 69431, 20394401}},
      {"factor(2^53 + 2)", {2, 17, 858001, 308761441}},
      {"factor(9007199254740881)", {9007199254740881}}, // the largest prime below 2^53
      {"factor(3 * 2^100)", [] { std::vector<double> v(100, 2); v.push_back(3); return v; }()},
      {"factor(single(3 * 2^40))", [] { std::vector<double> v(40, 2); v.push_back(3); return v; }()},
      {"factor(uint64(4294967297))", {641, 6700417}},
      {"factor(int64(4294967298))", {2, 3, 715827883}},
      {"factor(uint64(4294967295))", {3, 5, 17, 257, 65537}},
      {"factor(intmax('uint64'))", {3, 5, 17, 257, 641, 65537, 6700417}},
      {"factor(intmax('int64'))", {7, 7, 73, 127, 337, 92737, 649657}},
      {"factor(uint64(4294967279) * uint64(4294967291))", {4294967279, 4294967291}}, // two primes near 2^32
      {"factor(uint64(4294967291) * uint64(4294967291))", {4294967291, 4294967291}},
      // a strong pseudoprime to the bases 2 .. 23
      {"factor(uint64(149491) * uint64(747451) * uint64(34233211))", {149491, 747451, 34233211}},
      {"factor(uint64(2^63))", std::vector<double>(63, 2)},
      {"factor(int8(127))", {127}},
      {"factor(uint16(65535))", {3, 5, 17, 257}},
      {"factor('a')", {97}},
  };
  for (const Case &c : cases) EXPECT_EQ(values(c.expr), c.want) << c.expr;
  // 1e300 is 3^2 5 19 2579 762441707 times 2^946.
  const std::vector<double> f = values("factor(1e300)");
  ASSERT_EQ(f.size(), 952u);
  EXPECT_EQ(std::vector<double>(f.begin() + 940, f.end()),
            (std::vector<double>{2, 2, 2, 2, 2, 2, 3, 3, 5, 19, 2579, 762441707}));
  EXPECT_EQ(values("size(factor(true))"), (std::vector<double>{0, 0}));
  // A prime factor above 2^53 has no exact double: refused, never rounded.
  for (const char *line : {"factor(intmax('uint64') - uint64(58))", // the largest 64-bit prime
                           "factor(uint64(2^53) + uint64(5))",
                           "factor(uint64(3) * (uint64(2^62) + uint64(135)))"})
    EXPECT_EQ(status(line), KRNErrOutOfRangeArg) << line;
  EXPECT_EQ(values("try, factor(intmax('uint64') - uint64(58)), catch, end; factor(uint64(12))"),
            (std::vector<double>{2, 2, 3})); // and the next call works
}

TEST_F(NumberTheoryTest, EllipticIntegralsAgainstQuadrature) {
  // Reference values: Simpson's rule on the defining integrals with 200000 intervals.
  struct Integral {
    double phi, m, f, e;
  };
  const Integral cases[] = {
      {kPi / 4, 0.5, 0.8260178762492459, 0.748186504177658},
      {1.0, 0.3, 1.045736444016488, 0.957579664209618},
      {0.3, 2, 0.30962057562563433, 0.2909118734264671},
      {2.0, 0.7, 2.8129250806472155, 1.4921133460664648},
      {1.2, -0.5, 1.1106876317603223, 1.3010377241277429},
      {0.7, -2.0, 0.6233562995274438, 0.7932278265283866},
      {4.0, 0.5, 4.619520616257091, 3.5119277404828395},
      {-1.0, 0.4, -1.0636142508718482, -0.9426783649521112},
  };
  for (const Integral &c : cases) {
    char args[64];
    std::snprintf(args, sizeof args, "(%.17g, %.17g)", c.phi, c.m);
    EXPECT_NEAR(value(std::string("ellipf") + args), c.f, 1e-9) << args;
    EXPECT_NEAR(value(std::string("ellipe") + args), c.e, 1e-9) << args;
  }
  const Fact facts[] = {
      {"ellipf(0.7, 0)", 0.7, 1e-15},
      {"ellipe(0.7, 0)", 0.7, 1e-15},
      {"ellipf(0, 0.5)", 0, 0},
      {"ellipe(1, 1)", std::sin(1.0), 1e-15},
      {"ellipe(2, 1)", 2 - std::sin(2.0), 1e-15},
      {"ellipe(5, 1)", 4 + std::sin(5.0), 1e-14}, // the third half period
      {"ellipf(0.5, 1)", std::atanh(std::sin(0.5)), 1e-15},
      {"ellipf(pi/2, 0.5) - ellipke(0.5)", 0, 1e-12},
      {"ellipf(0.3, 2) - ellipf(asin(sqrt(2)*sin(0.3)), 0.5)/sqrt(2)", 0, 1e-14},
      {"ellipf(NaN, 0.5)", kNaN, 0},
      {"ellipe(1, NaN)", kNaN, 0},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

TEST_F(NumberTheoryTest, CompleteIntegrals) {
  // K(1/2) and E(1/2) from the lemniscate constants; Legendre's relation at m = 1/2.
  const Fact facts[] = {
      {"ellipke(0.5)", 1.8540746773013719, 1e-14},
      {"ellipke(0)", kPi / 2, 1e-15},
      {"ellipke(1)", kInf, 0},
      {"ellipke(NaN)", kNaN, 0},
      {"ellipke(0.9)", 2.5780921133481733, 1e-13},
  };
  check(facts, sizeof facts / sizeof facts[0]);
  EXPECT_EQ(values("[k, e] = ellipke(1); [k, e]"), (std::vector<double>{kInf, 1}));
  const std::vector<double> ke = values("[k, e] = ellipke(0.5); [k, e]");
  ASSERT_EQ(ke.size(), 2u);
  EXPECT_NEAR(ke[1], 1.3506438810476755, 1e-14);
  EXPECT_NEAR(2 * ke[0] * ke[1] - ke[0] * ke[0], kPi / 2, 1e-13);
  EXPECT_NEAR(value("[k, e] = ellipke(0.5, -1); e"), 1.3506438810476755, 1e-14); // negative tolerance ends
  EXPECT_NEAR(value("[k, e] = ellipke(0.5, 0); k"), 1.8540746773013719, 1e-14);
  EXPECT_EQ(values("size(ellipke([0.1 0.2; 0.3 0.4]))"), (std::vector<double>{2, 2}));
}

TEST_F(NumberTheoryTest, JacobiFunctionsAndTheAmplitude) {
  const std::vector<double> s = values("[sn, cn, dn] = ellipj(0.8, 0); [sn, cn, dn]");
  EXPECT_EQ(s.size(), 3u);
  if (s.size() == 3) {
    EXPECT_NEAR(s[0], std::sin(0.8), 1e-15);
    EXPECT_NEAR(s[1], std::cos(0.8), 1e-15);
    EXPECT_NEAR(s[2], 1, 0);
  }
  const std::vector<double> t = values("[sn, cn, dn] = ellipj(0.8, 1); [sn, cn, dn]");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NEAR(t[0], std::tanh(0.8), 1e-15);
  EXPECT_NEAR(t[1], 1 / std::cosh(0.8), 1e-15);
  EXPECT_NEAR(value("ellipam(0, 1)"), 0, 0);
  // sn^2 + cn^2 = 1, dn^2 + m sn^2 = 1, and am(F(phi|m)|m) = phi.
  const std::vector<double> id =
      values("[sn, cn, dn] = ellipj([0.3 1.1 2.5], 0.6); [sn.^2 + cn.^2, dn.^2 + 0.6*sn.^2]");
  for (double v : id) EXPECT_NEAR(v, 1, 1e-14);
  EXPECT_NEAR(value("ellipam(ellipf(1.2, 0.7), 0.7)"), 1.2, 1e-12);
  // The amplitude is not reduced: am(u|0) = u, and am inverts F past the first period. Truth:
  // mpmath's ellipf inverted by findroot at 40 digits.
  const Fact amplitudes[] = {
      {"ellipam(20, 0)", 20, 0},
      {"ellipam(-1e6, 0)", -1e6, 0},
      {"ellipam(20, 0.5)", 16.995995112808097, 1e-14},
      {"ellipam(-7, 0.9)", -4.4611790177266757, 1e-14},
      {"ellipam(100, 0.3)", 91.690852596930744, 1e-14},
      {"max(abs(ellipf(ellipam([-50 7 20 1000 1e4], 0.7), 0.7) ./ [-50 7 20 1000 1e4] - 1))", 0, 1e-14},
  };
  check(amplitudes, sizeof amplitudes / sizeof amplitudes[0]);
  EXPECT_NEAR(value("ellipj(ellipke(0.3), 0.3)"), 1, 1e-12); // sn(K) = 1
  EXPECT_EQ(values("size(ellipj(zeros(2, 2), 0.5))"), (std::vector<double>{2, 2}));
}

TEST_F(NumberTheoryTest, Errors) {
  struct Case {
    const char *line;
    int32_t code;
  };
  const Case cases[] = {
      {"nchoosek(2, 3)", KRNErrBadArg},          {"nchoosek(2.5, 1)", KRNErrBadArg},
      {"nchoosek(-1, 0)", KRNErrBadArg},         {"nchoosek(NaN, 1)", KRNErrBadArg},
      {"factor(0)", KRNErrBadArg},               {"factor(2.5)", KRNErrNonIntArg},
      {"factor([2 3])", KRNErrNonScalarArg},     {"factor({2})", KRNErrWrongArgTypes},
      {"factor(NaN)", KRNErrNonIntArg},          {"factor(-Inf)", KRNErrNonIntArg},
      {"factor(int8(-3))", KRNErrBadArg},        {"factor(uint8(0))", KRNErrBadArg},
      {"factor(-intmax('int64'))", KRNErrBadArg}, {"factor(int32([2 3]))", KRNErrNonScalarArg},
      {"factor(3 + 1i)", KRNErrWrongArgTypes},
      {"gcd(1.5, 3)", KRNErrBadArg},             {"lcm(Inf, 3)", KRNErrBadArg},
      {"gcd([1 2], [1 2 3])", KRNErrIncompatibleSize},
      {"ellipj(1, 1.5)", KRNErrNoConvergence},   {"ellipam(1, -0.1)", KRNErrNoConvergence},
      {"ellipj(1, 0.5, -1)", KRNErrNoConvergence}, // the work arrays end the iteration
      {"ellipke(-0.1)", KRNErrNoConvergence},    {"ellipke(1.1)", KRNErrNoConvergence},
      {"hypot({1}, 2)", KRNErrWrongArgTypes},
  };
  for (const Case &c : cases) EXPECT_EQ(status(c.line), c.code) << c.line;
}

} // namespace
