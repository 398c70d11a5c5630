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

// Outside its support a density is 0 and a distribution function 0 below, 1 above; at the
// support's finite end each takes its limit from inside (the written formulas gave negative
// densities, NaN and values of the mirrored argument there).
TEST_F(DistributionsTest, DensitiesAndDistributionFunctionsOutsideTheSupport) {
  const Fact facts[] = {
      {"pdf('gamma', -1, 2, 1)", 0, 0},         {"cdf('gamma', -1, 2, 1)", 0, 0},
      {"pdf('gamma', 0, 1, 2)", 0.5, 0},        {"pdf('gamma', 0, 0.5, 1)", kInf, 0}, // x^(k-1) at 0
      {"cdf('gamma', Inf, 2, 1)", 1, 0},        {"pdf('gamma', Inf, 2, 1)", 0, 0},
      {"pdf('weib', -1, 1, 2)", 0, 0},          {"cdf('weibull', -1, 1, 2)", 0, 0},
      {"pdf('weib', 0, 2, 1)", 0, 0},           {"pdf('weib', 0, 1, 2)", 0.5, 0},
      {"pdf('weib', Inf, 2, 1)", 0, 0},         {"cdf('weib', Inf, 2, 1)", 1, 0},
      {"pdf('chi', -1, 3)", 0, 0},              {"cdf('chi', -1, 3)", 0, 0},
      {"pdf('chi', 0, 1)", std::sqrt(2 / kPi), 1e-15}, {"cdf('chi', Inf, 3)", 1, 0},
      {"pdf('half-normal', -1, 1.3)", 0, 0},    {"cdf('half-normal', -1, 1.3)", 0, 0},
      {"pdf('logn', 0)", 0, 0},                 {"pdf('logn', -1)", 0, 0},
      {"cdf('logn', -1)", 0, 0},                {"cdf('logn', 0)", 0, 0},
      {"pdf('chi2', -1, 3)", 0, 0},             {"cdf('chi2', -1, 3)", 0, 0},
      {"cdf('chi2', 0, 3)", 0, 0},              {"cdf('chi2', Inf, 3)", 1, 0},
      {"pdf('chi2', 0, 2)", 0.5, 0},            {"pdf('chi2', 0, 1)", kInf, 0}, // gamma(n/2, 2) at 0
      {"pdf('chi2', 0, 3)", 0, 0},
      {"pdf('beta', 0, 1, 1)", 1, 1e-9},        {"pdf('beta', 1, 1, 1)", 1, 1e-9}, // the uniform's ends
      {"pdf('beta', 0, 1, 3)", 3, 1e-9},        {"pdf('beta', 1, 2, 1)", 2, 1e-9}, // b (1 - x)^(b-1), a x^(a-1)
      {"pdf('beta', 0, 0.5, 0.5)", kInf, 0},    {"pdf('beta', 0, 2, 3)", 0, 0},
      {"pdf('f', 0, 1, 3)", kInf, 0},           {"pdf('f', 0, 2, 3)", 1, 0}, // F(2, d2) starts at 1
      {"pdf('f', 0, 3, 3)", 0, 0},              {"cdf('f', -1, 2, 3)", 0, 0},
      {"cdf('f', Inf, 2, 3)", 1, 0},            {"pdf('f', Inf, 2, 3)", 0, 0},
      {"pdf('beta', -0.5, 2, 3)", 0, 0},        {"cdf('beta', 1.5, 2, 3)", 1, 0},
      {"pdf('exp', -1, 2)", 0, 0},              {"cdf('rayl', -1, 1)", 0, 0},
      {"cdf('norm', -Inf)", 0, 0},              {"cdf('t', Inf, 3)", 1, 0},
      {"pdf('cauchy', Inf, 0, 1)", 0, 0},       {"cdf('laplace', -Inf, 0, 1)", 0, 0},
      {"cdf('gamma', NaN, 2, 1)", kNaN, 0},     {"cdf('beta', NaN, 2, 3)", 1, 0}, // as written
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

// The inverses at and near the ends against closed forms: the t quantile tan(pi (p - 1/2)) for
// one degree of freedom and (2p - 1)/sqrt(2p(1 - p)) for two, F(2, 2)'s p/(1 - p), beta(a, 1)'s
// p^(1/a), beta(1, b)'s 1 - (1 - p)^(1/b), the arcsine law's sin^2(pi p/2), the exponential's
// -log(1 - p) and P(1/2, u) = erf(sqrt(u)).
TEST_F(DistributionsTest, InverseFunctionsAtAndNearTheEnds) {
  const double tiny = 1e-10, sqrtPi = std::sqrt(kPi), z975 = 1.959963984540054;
  const Fact facts[] = {
      {"icdf('t', 0, 4)", -kInf, 0},
      {"icdf('t', 0.5, 4)", 0, 0},
      {"icdf('t', 1, 4)", kInf, 0},
      {"icdf('t', 1e-10, 1)", -1 / std::tan(kPi * tiny), 1e-12},
      {"icdf('t', 1 - 2^-40, 1)", 1 / std::tan(kPi * std::ldexp(1.0, -40)), 1e-12},
      {"icdf('t', 1e-10, 2)", (2 * tiny - 1) / std::sqrt(2 * tiny * (1 - tiny)), 1e-12},
      {"icdf('t', 0.3, 2)", -0.4 / std::sqrt(0.42), 1e-12},
      {"icdf('f', 0, 2, 3)", 0, 0},
      {"icdf('f', 1, 2, 3)", kInf, 0},
      {"icdf('f', 1 - 2^-40, 2, 2)", std::ldexp(1.0, 40) - 1, 1e-12},
      {"icdf('f', 1e-12, 2, 2)", 1e-12 / (1 - 1e-12), 1e-12},
      {"icdf('beta', 0, 2, 3)", 0, 0},
      {"icdf('beta', 1, 2, 3)", 1, 0},
      {"icdf('beta', 0.5, 0.5, 0.5)", 0.5, 1e-12},
      {"icdf('beta', 1e-20, 0.5, 0.5)", std::pow(std::sin(kPi * 1e-20 / 2), 2), 1e-12},
      {"icdf('beta', 1e-300, 2, 1)", 1e-150, 1e-12},
      {"icdf('beta', 1e-300, 1, 3)", 1e-300 / 3, 1e-12},
      {"1 - icdf('beta', 1 - 2^-30, 1, 3)", std::cbrt(std::ldexp(1.0, -30)), 1e-12},
      {"icdf('beta', 0.3, 0.001, 1)", 0, 0}, // 0.3^1000 is below every double
      {"icdf('gamma', 1e-300, 1, 2)", 2e-300, 1e-12},
      {"icdf('gamma', 1 - 2^-50, 1, 2)", 100 * std::log(2.0), 1e-12},
      {"icdf('gamma', 1e-10, 0.5, 1)", std::pow(sqrtPi / 2 * tiny, 2), 1e-12},
      {"icdf('chi2', 1 - 1e-10, 2) / -log(1 - (1 - 1e-10))", 2, 1e-12},
      // Large parameters: the t quantile z + (z^3 + z)/(4n) + O(n^-2) (z the normal one), and
      // the median 1 of F(n, n).
      {"icdf('t', 0.975, 1e6)", z975 + (z975 * z975 * z975 + z975) / 4e6, 1e-9},
      {"icdf('f', 0.5, 1e6, 1e6)", 1, 1e-9},
  };
  check(facts, sizeof facts / sizeof facts[0]);
}

TEST_F(DistributionsTest, TailsKeepTheirDigits) {
  // Each value over its reference (40-digit evaluations of the closed forms): a lower tail
  // computed as 1 minus a value near 1, or 1/2 minus a value near 1/2, came out 0 or lost
  // most of its digits.
  const Fact facts[] = {
      {"cdf('norm', -10) / 7.6198530241605261e-24", 1, 1e-13},
      {"cdf('norm', -37) / 5.7255712225245768e-300", 1, 1e-12},
      {"icdf('norm', 1e-20) / -9.2623400897984076", 1, 1e-14},   // 2p - 1 rounds to -1
      {"icdf('norm', 1 - 1e-10) / 6.3613409024040562", 1, 1e-6},  // 1 - p itself is rounded
      {"cdf('logn', 1e-10) / 1.2841756306435308e-117", 1, 1e-12},
      {"cdf('exp', 1e-20, 2) / 5e-21", 1, 1e-15},
      {"cdf('weib', 1e-10, 2, 1) / 1e-20", 1, 1e-15},
      {"cdf('rayl', 1e-10, 1) / 5e-21", 1, 1e-15},
      {"cdf('laplace', -50, 0, 1) / 9.6437492398195889e-23", 1, 1e-14},
      {"cdf('cauchy', -1e10, 0, 1) / 3.1830988618379067e-11", 1, 1e-14},
      {"cdf('t', -1e10, 1) / 3.1830988618379067e-11", 1, 1e-14},
      {"cdf('t', -30, 30) / 3.125895815304444e-24", 1, 1e-10},
      {"(cdf('t', 1e-8, 7) - 0.5) / 3.8499145e-9", 1, 1e-7},     // the centre, not 0.5 itself
      {"cdf('f', 1e-12, 3, 7) / 1.5241708647320801e-18", 1, 1e-10},
      {"pdf('f', 1e-300, 3, 7) / 2.2862562971010595e-150", 1, 1e-10},
  };
  check(facts, sizeof facts / sizeof facts[0]);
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
