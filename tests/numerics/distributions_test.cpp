// pdf, cdf, icdf and betainc against closed forms and published quantiles: every distribution's
// density and distribution function once, the inverse functions against their forward
// functions, and the name, arity and support errors in the order they are tested.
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

class DistributionsTest : public NumericsTest {
protected:
  void check(const Fact *facts, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const double got = value(facts[i].expr);
      EXPECT_TRUE(near(got, facts[i].want, facts[i].tol)) << facts[i].expr << " = " << got << ", want " << facts[i].want;
    }
  }
};

TEST_F(DistributionsTest, DensitiesAndDistributionFunctionsInClosedForm) {
  const double e = std::exp(1.0);
  const Fact facts[] = {
      {"cdf('norm', 0)", 0.5, 1e-14},
      {"pdf('normal', 0)", 1 / std::sqrt(2 * kPi), 1e-14},
      {"cdf('normal', 3, 3)", 0.5, 1e-14},                           // mu = 3, sigma = 1
      {"cdf('norm', 1.96)", 0.9750021048517795, 1e-9},
      {"pdf('norm', 1, 0, 2)", std::exp(-0.125) / (2 * std::sqrt(2 * kPi)), 1e-14},
      {"cdf('unif', 0.25)", 0.25, 1e-14},
      {"pdf('uniform', 3, 2, 6)", 0.25, 1e-14},
      {"pdf('unif', 6, 2, 6)", 0, 0},                                 // the upper end excluded
      {"cdf('unif', 7, 2, 6)", 1, 0},
      {"cdf('logn', 1)", 0.5, 1e-14},
      {"pdf('lognormal', 1)", 1 / std::sqrt(2 * kPi), 1e-14},
      {"cdf('chi2', 3, 2)", 1 - std::exp(-1.5), 1e-13},              // n = 2: exponential of mean 2
      {"pdf('chisquare', 3, 2)", std::exp(-1.5) / 2, 1e-13},
      {"pdf('chi2', -1, 2)", 0, 0},
      {"cdf('t', 0, 5)", 0.5, 0},
      {"cdf('t', 1, 1)", 0.75, 1e-14},
      {"cdf('student', 1, 2)", 0.5 + 1 / (2 * std::sqrt(3.0)), 1e-12}, // 1/2 + t/(2 sqrt(2 + t^2))
      {"cdf('t', -1, 2)", 0.5 - 1 / (2 * std::sqrt(3.0)), 1e-12},
      {"pdf('t', 0, 1)", 1 / kPi, 1e-12},
      {"cdf('t', 1, 2.5)", kNaN, 0},
      {"pdf('t', 0, 0)", kNaN, 0},
      {"pdf('exp', 2, 2)", std::exp(-1.0) / 2, 1e-14},
      {"cdf('exponential', 2, 2)", 1 - std::exp(-1.0), 1e-14},
      {"cdf('exp', -1, 2)", 0, 0},
      {"pdf('rayl', 1, 1)", std::exp(-0.5), 1e-14},
      {"cdf('rayleigh', 2, 1)", 1 - std::exp(-2.0), 1e-14},
      {"pdf('chi', 1, 2)", std::exp(-0.5), 1e-14},                    // k = 2 is Rayleigh
      {"cdf('chi', 2, 2)", 1 - std::exp(-2.0), 1e-13},
      {"pdf('half-normal', 0, 1)", 2 / kPi, 1e-14},
      {"cdf('half-normal', 1, 1)", std::erf(1 / std::sqrt(kPi)), 1e-9},
      {"cdf('f', 3, 2, 2)", 0.75, 1e-12},                             // F(2, 2): x / (1 + x)
      {"pdf('f', 1, 2, 2)", 0.25, 1e-12},                             // 1 / (1 + x)^2
      {"pdf('f', -1, 2, 2)", 0, 0},
      {"cdf('beta', 0.3, 1, 3)", 1 - 0.7 * 0.7 * 0.7, 1e-12},           // I_x(1, b) = 1 - (1 - x)^b
      {"pdf('beta', 0.5, 2, 2)", 1.5, 1e-9},
      {"cdf('beta', NaN, 2, 3)", 1, 0},
      {"cdf('beta', 0, 2, 3)", 0, 0},
      {"pdf('beta', 1, 2, 3)", 0, 0},
      {"cdf('gamma', 2, 1, 2)", 1 - std::exp(-1.0), 1e-13},
      {"pdf('gamma', 2, 2, 1)", 2 * std::exp(-2.0), 1e-13},
      {"pdf('cauchy', 0, 0, 1)", 1 / kPi, 1e-14},
      {"cdf('cauchy', 1, 0, 1)", 0.75, 1e-14},
      {"pdf('laplace', 0, 0, 1)", 0.5, 1e-14},
      {"cdf('laplace', 1, 0, 1)", 1 - std::exp(-1.0) / 2, 1e-14},
      {"cdf('laplace', -1, 0, 1)", std::exp(-1.0) / 2, 1e-14},
      {"cdf('weibull', 1, 2, 1)", 1 - 1 / e, 1e-14},
      {"cdf('weib', 3, 1, 2)", 1 - std::exp(-1.5), 1e-14},           // k = 1: exponential of mean 2
      {"pdf('weibull', 1, 2, 1)", 2 / e, 1e-14},
      {"betainc(0.5, 1, 1)", 0.5, 1e-14},
      {"betainc(0.25, 2, 2)", 3 * 0.0625 - 2 * 0.015625, 1e-12},      // 3x^2 - 2x^3
      {"betainc(0.8, 2, 2)", 3 * 0.64 - 2 * 0.512, 1e-12},            // through the symmetry
      {"betainc(2, 1, 1)", kNaN, 0},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

TEST_F(DistributionsTest, InverseFunctionsAgainstQuantileTables) {
  const Fact facts[] = {
      {"icdf('norm', 0.975)", 1.959963984540054, 1e-8},
      {"icdf('norm', 1)", kInf, 0},
      {"icdf('norm', 1.5)", kNaN, 0},
      {"icdf('unif', 0.25, 2, 6)", 3, 1e-14},
      {"icdf('unif', 1.5)", kNaN, 0},
      {"icdf('logn', 0.5)", 1, 1e-14},
      {"icdf('logn', 1)", kInf, 0},
      {"icdf('chi2', 0.95, 1)", 3.841458820694124, 1e-9},
      {"icdf('chi2', 0.5, 2)", 2 * std::log(2.0), 1e-10},
      {"icdf('t', 0.975, 10)", 2.228138851986274, 1e-9},
      {"icdf('t', 0.025, 10)", -2.228138851986274, 1e-9},
      {"icdf('f', 0.95, 5, 10)", 3.325834530413011, 1e-8},
      {"icdf('beta', 0.5, 2, 2)", 0.5, 1e-10},
      {"icdf('beta', 0.3, 1, 3)", 1 - std::cbrt(0.7), 1e-10},
      {"icdf('gamma', 0, 2, 1)", 0, 0},
      {"icdf('gamma', 1, 2, 1)", kInf, 0},
      {"icdf('gamma', 0.5, 1, 3)", 3 * std::log(2.0), 1e-10},       // exponential of mean 3
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

TEST_F(DistributionsTest, InverseAndForwardAgree) {
  struct Case {
    const char *name, *parameters, *probabilities;
  };
  const Case cases[] = {
      {"gamma", "3.5, 2", "[0.1 0.5 0.9 0.999]"},
      {"beta", "0.7, 4", "[0.01 0.5 0.99]"},
      {"t", "3", "[0.01 0.3 0.7 0.99]"},
      {"f", "4, 7", "[0.05 0.5 0.95]"},
      {"chi2", "5", "[0.05 0.5 0.95]"},
  };
  for (const Case &c : cases) {
    const std::string d = std::string("'") + c.name + "'";
    const std::vector<double> p = values(c.probabilities);
    const std::vector<double> back = values("cdf(" + d + ", icdf(" + d + ", " + c.probabilities + ", " + c.parameters +
                                            "), " + c.parameters + ")");
    ASSERT_EQ(back.size(), p.size()) << c.name;
    for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(back[i], p[i], 1e-9) << c.name << " " << i;
  }
}

TEST_F(DistributionsTest, OperandsExpandAndConvert) {
  EXPECT_EQ(values("size(cdf('norm', zeros(2, 3), 0, [1 2 3; 4 5 6]))"), (std::vector<double>{2, 3}));
  EXPECT_NEAR(value("cdf('exp', int8(2), 2)"), 1 - std::exp(-1.0), 1e-14); // converted to double
  EXPECT_EQ(values("size(pdf('norm', []))"), (std::vector<double>{0, 0}));
  const std::vector<double> v = values("cdf('unif', [0.25 0.5], [0 0], [1 2])");
  EXPECT_EQ(v, (std::vector<double>{0.25, 0.25}));
}

TEST_F(DistributionsTest, ErrorsInTheirOrder) {
  struct Case {
    const char *line;
    int32_t code;
  };
  const Case cases[] = {
      {"cdf('unif', 0.25, 2, 1)", KRNErrNoConvergence}, // a > b
      {"icdf('exp', 0.5, 1)", KRNErrNotSupported},
      {"icdf('exp', 0.5)", KRNErrTooFewArgin},         // arity before support
      {"cdf('exp', 1)", KRNErrTooFewArgin},
      {"cdf('chi2', 1, 2, 3)", KRNErrTooManyArgin},
      {"cdf('gamma', 1, 2)", KRNErrTooFewArgin},
      {"cdf('Normal', 0)", KRNErrUnknownOption},
      {"cdf('a-name-longer-than-sixteen', 0)", KRNErrUnknownOption},
      {"cdf(1, 0)", KRNErrWrongArgTypes},
      {"cdf('norm', {1})", KRNErrWrongArgTypes},
      {"cdf('norm', [1 2], [1 2 3])", KRNErrIncompatibleSize},
      {"betainc([1 2], 1, [1 2 3])", KRNErrIncompatibleSize},
      {"betainc('a', 1, 1)", 0},                         // a char array is retried as double
  };
  for (const Case &c : cases) EXPECT_EQ(status(c.line), c.code) << c.line;
}

} // namespace
