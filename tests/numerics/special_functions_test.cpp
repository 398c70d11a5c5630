// Special functions from the language: erf, erfc, erfinv, gamma, gammaln, factorial, gammainc,
// beta, betaln and nthroot against closed forms, identities and published table values, and
// their domain edges and errors. The error function's series and continued fraction are cut
// after a fixed number of terms, which leaves about 1e-10 of absolute error (1e-9 near
// 1.5, where the fraction starts); the tolerances below say so. Exact results are compared in
// the language, since printed digits may differ from the value in the last place.
#include <cstdio>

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
      {"erf(1.5)", 0.9661051464753108, 2e-10},       // the last argument of the series
      {"erf(1.5000001)", 0.9661051583683379, 2e-9}, // the first of the continued fraction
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

TEST_F(SpecialFunctionsTest, ErfinvInvertsErfOnBothBranches) {
  const std::vector<double> y = values("[-0.999, -0.9, -0.7, -0.3, 0.01, 0.69, 0.7, 0.95, 0.999999]");
  const std::vector<double> back =
      values("erf(erfinv([-0.999, -0.9, -0.7, -0.3, 0.01, 0.69, 0.7, 0.95, 0.999999]))");
  ASSERT_EQ(back.size(), y.size());
  for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(back[i], y[i], 1e-14) << i;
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
      {"gammaln(1)", 0, 1e-10},
      {"gammaln(2)", 0, 1e-10},
      {"gammaln(0.5)", 0.5723649429247001, 1e-10},
      {"gammaln(10)", std::log(362880.0), 1e-10},
      {"gammaln(200)", 857.9336698258574, 1e-10},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

TEST_F(SpecialFunctionsTest, GammaRecurrenceHoldsAcrossTheReductionRanges) {
  const std::vector<double> x = {0.3, 1.7, 2.5, 6.25, 11.5, 11.99, 20.5};
  for (double v : x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    const std::string s = text;
    EXPECT_NEAR(value("gamma(" + s + " + 1)/(" + s + "*gamma(" + s + "))"), 1, 1e-13) << v;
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
