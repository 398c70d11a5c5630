// pdf, cdf, icdf and betainc against closed forms, published quantiles and 50-digit values:
// every distribution's density and distribution function, every density also at small, large
// and extreme parameters, the t distribution's tails and quantiles across its degrees of
// freedom, the inverse functions against their forward functions, and the name, arity and
// support errors in the order they are tested.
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
      {"betainc(0.4, Inf, 2)", kNaN, 0}, // the fraction has no end (it failed to converge)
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
      {"icdf('norm', 5e-324) / -38.467405617144346", 1, 1e-14},  // a subnormal p (was 4e-5 off)
      {"icdf('norm', 1e-321) / -38.329257041459847", 1, 1e-14},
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

// Truths below are 50-digit evaluations of the written formulas and of the incomplete beta
// function (Python's mpmath, independently of this code); a truth below the doubles' range is
// written as 0 and stands for an underflow.
struct Truth {
  const char *expr;
  double want;
};

bool relativelyNear(double got, double want, double tol) {
  if (want == 0) return std::fabs(got) < 2.2250738585072014e-308;
  return std::fabs(got - want) <= tol * std::fabs(want);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Every density at small, moderate and large parameters and near the ends of the doubles: the
// forms made of gamma functions and powers gave Inf, NaN or 0 for densities that a double
// holds (pdf('t', 0, 1000), pdf('chi2', 1000, 1000), pdf('beta', 0.5, 600, 600), ...).
TEST_F(DistributionsTest, DensitiesFromSmallToLargeParameters) {
  const Truth truths[] = {
      {"pdf('norm', 1, 0, 2)", 0.17603266338214973889},
      {"pdf('norm', 3e-200, 0, 1e-200)", 4.4318484119380072549e+197},
      {"pdf('norm', 30, 0, 1)", 1.473646134878547519e-196},
      {"pdf('logn', 1, 0, 1)", 0.39894228040143267794},
      {"pdf('logn', 1e-300, -690, 1)", 2.9533047552067233478e+299},
      {"pdf('unif', 0, -1e+308, 1e+308)", 4.9999999999999999451e-309},
      {"pdf('chi2', 0.5, 1)", 0.43939128946772239705},
      {"pdf('chi2', 342, 342)", 0.015246507464251493743},
      {"pdf('chi2', 1000, 1000)", 0.0089191339347558895046},
      {"pdf('chi2', 1e-300, 1)", 3.9894228040143267294e+149},
      {"pdf('chi2', 20000000000, 20000000000)", 1.9947114019905407947e-6},
      {"pdf('chi2', 1500, 1000)", 1.7629519620799668857e-23},
      {"pdf('t', 2, 5)", 0.065090310326216466253},
      {"pdf('t', 0, 1000)", 0.398842557313858155},
      {"pdf('t', 3, 1000000)", 0.0044319171056720422453},
      {"pdf('t', -30, 30)", 3.0282056123691798606e-24},
      {"pdf('t', 40, 171)", 1.9549892216604217362e-88},
      {"pdf('t', 1, 2147483647)", 0.24197072446280515025},
      {"pdf('exp', 2, 2)", 0.1839397205857211608},
      {"pdf('exp', 1e-300, 1e-300)", 3.6787944117144231238e+299},
      {"pdf('rayl', 1, 1)", 0.6065306597126334236},
      {"pdf('rayl', 1e-200, 1e-200)", 6.0653065971263343446e+199},
      {"pdf('chi', 20, 400)", 0.56395455371841643597},
      {"pdf('chi', 1e-100, 3)", 7.9788456080286538778e-201},
      {"pdf('chi', 1000, 1000000)", 0.56418948951616686497},
      {"pdf('half-normal', 3, 0.5)", 0.15552836852416779068},
      {"pdf('half-normal', 1e-200, 1e+200)", 4.6306280253365541281e+199},
      {"pdf('f', 0.5, 3, 7)", 0.61235813027721281127},
      {"pdf('f', 1.2, 1000, 1000)", 0.082894958048287334405},
      {"pdf('f', 1000, 300, 5)", 2.3741857969786008458e-10},
      {"pdf('f', 1e-300, 3, 7)", 2.286256297101059485e-150},
      {"pdf('f', 1, 1000000, 1000000)", 199.47109033293752227},
      {"pdf('f', 2.5, 100000000, 50)", 0.00029269167547587288298},
      {"pdf('f', 1e-05, 0.5, 1000000)", 1096.7376684338885888},
      {"pdf('beta', 0.3, 2, 5)", 2.1609000000000000571},
      {"pdf('beta', 0.5, 600, 600)", 27.633774322323219161},
      {"pdf('beta', 1e-05, 0.5, 300000)", 4865.1909795317027837},
      {"pdf('beta', 0.5, 100000000, 100000000)", 11283.791656850386159},
      {"pdf('beta', 1e-300, 0.5, 0.5)", 3.1830988618379066755e+149},
      {"pdf('gamma', 2, 2, 1)", 0.27067056647322538379},
      {"pdf('gamma', 200, 200, 1)", 0.028197727685920821799},
      {"pdf('gamma', 150, 170, 1)", 0.0096586720759013473776},
      {"pdf('gamma', 1e-300, 0.5, 1)", 5.6418958354775627988e+149},
      {"pdf('gamma', 10000000000, 10000000000, 1)", 3.9894228039810815894e-6},
      {"pdf('gamma', 1e-05, 0.001, 1)", 98.911316339601730624},
      {"pdf('cauchy', 3, 1, 2)", 0.079577471545947667884},
      {"pdf('cauchy', 1e+100, 0, 1e-100)", 3.1830988618379066778e-301},
      {"pdf('laplace', -3, 1, 2)", 0.033833820809153172973},
      {"pdf('laplace', 0, 0, 1e-300)", 4.9999999999999998747e+299},
      {"pdf('weib', 0.5, 0.5, 3)", 0.27140909381739402764},
      {"pdf('weib', 10, 400, 10)", 14.715177646857692864},
  };
  for (const Truth &t : truths) {
    const double got = value(t.expr);
    EXPECT_TRUE(relativelyNear(got, t.want, 1e-12)) << t.expr << " = " << got << ", want " << t.want;
  }
  const Fact parameters[] = {
      {"pdf('gamma', 1, 2, -1)", kNaN, 0}, // a negative scale (was e)
      {"pdf('norm', 1, 0, -1)", kNaN, 0},  // (was minus the density)
      {"pdf('f', 1, 0, 2)", 0, 0},         // the limit as d1 falls to 0
      {"pdf('beta', 0.5, 0, 2)", 0, 0},
  };
  check(parameters, sizeof parameters / sizeof parameters[0]);
}

// P(T < x) of Student's t against I_(n/(n+x^2))(n/2, 1/2)/2, each tail to its own relative
// accuracy, up to 2^31 - 1 degrees of freedom, the largest whole number the distribution
// functions take (beyond, n is not a 32-bit integer and the result is NaN). The lower tail was
// 1/2 minus a value near 1/2 where x^2 < n: 0 for cdf('t', -10, 1000).
TEST_F(DistributionsTest, StudentTailsAcrossDegreesOfFreedom) {
  const double xs[] = {-1e10, -40, -10, -8, -3, -1, -0.3, 0.5, 3};
  struct Row {
    double n;
    double want[9];
  };
  const Row rows[] = {
      {1, {3.1830988618379067154e-11, 0.0079560899120258133183, 0.031725517430553569515, 0.039583424160565542011, 0.10241638234956672582, 0.25, 0.40722642092225765968, 0.64758361765043327418, 0.89758361765043327418}},
      {2, {4.9999999999999999999e-21, 0.00031220733609237031875, 0.0049262285116628454234, 0.007634036082669069063, 0.04773298313335456603, 0.21132486540518711775, 0.39624283042008880532, 0.66666666666666666667, 0.95226701686664543397}},
      {5, {9.4901672455623607787e-50, 9.2059810858864771776e-8, 8.5473787871481795353e-5, 0.00024645333028622204224, 0.015049623948731286924, 0.1816087338245613128, 0.38812452113163723331, 0.68085056417953549665, 0.98495037605126871308}},
      {100, {0, 1.2310538010700354086e-63, 4.9508444922970695877e-17, 1.1364324038640403237e-12, 0.0017039576716647247685, 0.1598620778920616802, 0.38239994015015174392, 0.69091321708455671401, 0.99829604232833527523}},
      {101, {0, 4.7682865679636611847e-64, 4.4868326201096984211e-17, 1.0769490482376288758e-12, 0.0017002408003405421242, 0.15985015888829097432, 0.38239686153725542342, 0.69091864666886369137, 0.99829975919965945788}},
      {150, {0, 3.2383439280829943642e-82, 1.1702214938271040284e-18, 1.5617426633133775301e-13, 0.0015811383041614582251, 0.15946047724021339401, 0.38229624719417947382, 0.69109610681373012975, 0.99841886169583854177}},
      {1000, {0, 5.2394260775866804698e-210, 8.3353514793000331542e-23, 1.7133307411957371987e-15, 0.0013833545221190962321, 0.15877620904233615354, 0.38211975208362202221, 0.69140745958306259268, 0.99861664547788090377}},
      {1000000, {0, 0, 7.6393053840891247767e-24, 6.2275317166012598048e-16, 0.0013499312707108985294, 0.15865537491678906464, 0.38208860898949710401, 0.69146240626381430611, 0.99865006872928910147}},
      {2147483647, {0, 0, 7.6198620714342939248e-24, 6.2209636327136506115e-16, 0.001349898047108146356, 0.15865525398779525097, 0.38208857782556596592, 0.69146246124839697968, 0.99865010195289185364}},
  };
  for (const Row &row : rows) {
    for (size_t i = 0; i < 9; ++i) {
      const std::string expr = "cdf('t', " + number(xs[i]) + ", " + number(row.n) + ")";
      const double got = value(expr);
      EXPECT_TRUE(relativelyNear(got, row.want[i], 1e-12)) << expr << " = " << got << ", want " << row.want[i];
    }
  }
  EXPECT_TRUE(std::isnan(value("cdf('t', -10, 1e10)")));
}

// The t quantile against the roots of the 50-digit distribution function for every n (the
// quantile takes any n > 0), tending to the normal quantile; and the round trip through cdf
// for whole n. The quantile drifted as n grew: 18.0 for icdf('t', 0.975, 1e16).
TEST_F(DistributionsTest, StudentQuantilesAcrossDegreesOfFreedom) {
  const double ps[] = {1e-20, 0.025, 0.3, 0.975};
  struct Row {
    double n;
    double want[4];
  };
  const Row rows[] = {
      {1, {-3.18309886183790689e+19, -12.706204736174703938, -0.72654252800536093919, 12.706204736174693314}},
      {2, {-7.0710678118654754378e+9, -4.3026527297494637234, -0.61721339984836768183, 4.3026527297494617894}},
      {5, {-15683.925454365775858, -2.570581835636315469, -0.55942964446936078524, 2.5705818356363147828}},
      {100, {-11.694684673177002114, -1.9839715185235522621, -0.52607627060034633238, 1.9839715185235518946}},
      {101, {-11.665878206738498316, -1.9837310029556061685, -0.52605963752485785725, 1.9837310029556058011}},
      {150, {-10.781402832923569886, -1.9759053308966204949, -0.52551674496524931893, 1.9759053308966201312}},
      {1000, {-9.4670448152559242319, -1.9623390808264084612, -0.52456770730922693249, 1.9623390808264081039}},
      {1000000, {-9.2625410652916584417, -1.9599663568141070115, -0.52440067986020892095, 1.9599663568141066553}},
      {10000000000, {-9.2623401098955886034, -1.9599639847772813348, -0.52440051272475602853, 1.9599639847772809787}},
      {1e+16, {-9.2623400897984276768, -1.959963984540054449, -0.52440051270804083268, 1.9599639845400540928}},
  };
  for (const Row &row : rows) {
    for (size_t i = 0; i < 4; ++i) {
      const std::string expr = "icdf('t', " + number(ps[i]) + ", " + number(row.n) + ")";
      const double got = value(expr);
      EXPECT_TRUE(relativelyNear(got, row.want[i], 1e-12)) << expr << " = " << got << ", want " << row.want[i];
    }
  }
  EXPECT_NEAR(value("icdf('t', 0.975, 1e300) / icdf('norm', 0.975)"), 1, 1e-15);
  EXPECT_TRUE(relativelyNear(value("icdf('t', 0.975, 0.5)"), 164.5576734804882408, 1e-12));
  EXPECT_EQ(value("icdf('t', 0.975, 1e-3)"), kInf); // about e^3000

  const std::string probabilities = "[1e-300 1e-20 1e-5 0.025 0.3 0.5-1e-9 0.7 0.975 1-1e-10]";
  const std::vector<double> p = values(probabilities);
  for (double n : {1.0, 2.0, 5.0, 100.0, 101.0, 150.0, 1000.0, 1e6, 2147483647.0}) {
    const std::string dof = number(n);
    const std::vector<double> back = values("cdf('t', icdf('t', " + probabilities + ", " + dof + "), " + dof + ")");
    ASSERT_EQ(back.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const double smaller = p[i] < 0.5 ? p[i] : 1 - p[i], rounding = p[i] > 0.5 ? 2.3e-16 : 0;
      EXPECT_LE(std::fabs(back[i] - p[i]), 1e-12 * smaller + rounding) << "n = " << n << ", p = " << p[i];
    }
  }
}

// Large parameters in the other distribution functions and their inverses: the incomplete beta
// function's factor x^a (1 - x)^b / B(a, b) lost about 1e-10 through the logarithm of the gamma
// function, and arguments whose scaled value overflowed failed or gave NaN.
TEST_F(DistributionsTest, LargeParametersAndArguments) {
  const Truth truths[] = {
      {"cdf('f', 0.9, 1000, 1000)", 0.047946925186344938286},
      {"cdf('f', 0.8, 1e5, 1e5)", 2.0100664631916367518e-272},
      {"cdf('beta', 0.45, 600, 600)", 0.00025821516897487166957},
      {"icdf('f', 0.5, 1e6, 1)", 2.198107739263417587},
      {"icdf('f', 1e-10, 200, 300)", 0.42402484959208785492},
      {"icdf('beta', 0.3, 1e4, 0.5)", 0.99994629039111632467},
      {"cdf('chi', 1e200, 3)", 1},
      {"cdf('gamma', 1, 2, 1e-310)", 1},
      {"cdf('f', 1e307, 100, 3)", 1},
      {"cdf('f', 1e300, 1e300, 1e300)", 1},
      {"icdf('gamma', 0.3, 1e300, 1)", 1e300},
  };
  for (const Truth &t : truths) {
    const double got = value(t.expr);
    EXPECT_TRUE(relativelyNear(got, t.want, 1e-12)) << t.expr << " = " << got << ", want " << t.want;
  }
}

// The t quantile down to the smallest p, where the tail's value is subnormal and holds few
// digits: solved through its logarithm (50-digit roots; n = 2 is -1/sqrt(2p(1 - p)) to rounding).
// icdf('t', 5e-324, 30) was 2.2e-3 off.
TEST_F(DistributionsTest, StudentQuantilesDownToTheSmallestProbability) {
  const double ps[] = {5e-324, 1e-321, 1e-310};
  struct Row {
    double n;
    double want[3];
  };
  const Row rows[] = {
      {2, {-3.1812124520951961906e+161, -2.2382932705596112408e+160, -7.0710678118654860453e+154}},
      {5, {-7.1894859915199675608e+64, -2.4867238974419031987e+64, -1.5683925590993387673e+62}},
      {30, {-300187201203.11761397, -251505291096.86511275, -108106463453.05129265}},
      {100, {-16559.999468166709166, -15703.873782308659631, -12189.842625222840769}},
      {1000, {-58.263765237171187156, -57.864243288397204069, -55.977986263897101721}},
      {100000, {-38.610246931049601413, -38.470562472777876124, -37.797114137188635575}},
  };
  for (const Row &row : rows) {
    for (size_t i = 0; i < 3; ++i) {
      const std::string expr = "icdf('t', " + number(ps[i]) + ", " + number(row.n) + ")";
      const double got = value(expr);
      EXPECT_TRUE(relativelyNear(got, row.want[i], 1e-10)) << expr << " = " << got << ", want " << row.want[i];
    }
  }
  EXPECT_EQ(value("icdf('t', 5e-324, 1)"), -kInf); // -1/(pi p) is beyond the doubles
}

// Parameters that no distribution of the family has give NaN from pdf, cdf and icdf at every x
// (below and above the support too): NaN and infinite ones, and a negative scale or shape.
// Each family's parameters in turn, from a valid set; a location may be negative. At x = 0 the
// densities' limits were taken first (pdf('gamma', 0, -1, 1) was Inf), and cdf and icdf took a
// negative scale (cdf('exp', 1, -1) was -1.718).
TEST_F(DistributionsTest, ParametersOutsideTheFamilyGiveNaN) {
  struct Family {
    const char *name;
    double p1, p2;
    int32_t parameters, locations;
    bool icdf;
  };
  const Family families[] = {
      {"normal", 0.5, 2, 2, 1, true},   {"uniform", -1, 2, 2, 2, true}, {"lognormal", 0.5, 2, 2, 1, true},
      {"chi2", 3, 0, 1, 0, true},       {"t", 3, 0, 1, 0, true},        {"f", 3, 4, 2, 0, true},
      {"exp", 2, 0, 1, 0, false},       {"beta", 2, 3, 2, 0, true},     {"rayleigh", 2, 0, 1, 0, false},
      {"cauchy", 0.5, 2, 2, 1, false},  {"chi", 3, 0, 1, 0, false},     {"gamma", 2, 3, 2, 0, true},
      {"half-normal", 2, 0, 1, 0, false}, {"laplace", 0.5, 2, 2, 1, false}, {"weibull", 2, 3, 2, 0, false},
  };
  const char *xs = "[-Inf -1 0 0.5 1 3 Inf NaN]";
  const char *ps = "[0 1e-300 0.3 1]";
  for (const Family &f : families) {
    for (int32_t i = 0; i < f.parameters; ++i) {
      std::vector<double> bad = {kNaN, kInf, -kInf};
      if (i >= f.locations) bad.push_back(-1);
      if (i >= f.locations) bad.push_back(-1e-300);
      for (double b : bad) {
        double p[2] = {f.p1, f.p2};
        p[i] = b;
        std::string args = ", " + number(p[0]);
        if (f.parameters == 2) args += ", " + number(p[1]);
        if (f.locations == 2 && p[0] > p[1]) continue; // the uniform's a > b: an error
        const std::string name = std::string("'") + f.name + "'";
        std::vector<std::string> exprs = {"pdf(" + name + ", " + xs + args + ")", "cdf(" + name + ", " + xs + args + ")"};
        if (f.icdf) exprs.push_back("icdf(" + name + ", " + ps + args + ")");
        for (const std::string &e : exprs)
          for (double v : values(e)) EXPECT_TRUE(std::isnan(v)) << e << " gives " << v;
      }
    }
  }
  // The repros, and what stays: a zero scale or shape (the degenerate limits), the uniform's
  // bounds in the wrong order (an error) and the t distribution's pdf and cdf of a count that
  // is not whole (NaN; its icdf takes any count).
  const Fact facts[] = {
      {"pdf('gamma', 0, NaN, 1)", kNaN, 0},      {"pdf('weibull', 0, 2, NaN)", kNaN, 0},
      {"pdf('chi', 0, NaN)", kNaN, 0},           {"pdf('gamma', 0, -1, 1)", kNaN, 0},
      {"pdf('weibull', 0, -1, 1)", kNaN, 0},     {"cdf('normal', 0.3, 0, -1)", kNaN, 0},
      {"icdf('normal', 0.3, 0, -1)", kNaN, 0},   {"cdf('exp', 1, -1)", kNaN, 0},
      {"cdf('weibull', 0.5, -1, -1)", kNaN, 0},  {"cdf('cauchy', 1, 0, -1)", kNaN, 0},
      {"icdf('f', 0.5, Inf, 1)", kNaN, 0},       {"icdf('beta', 0.5, Inf, 1)", kNaN, 0},
      {"cdf('f', 2, Inf, 1)", kNaN, 0},          {"cdf('beta', 0.5, Inf, 1)", kNaN, 0},
      {"icdf('t', 1e-20, Inf)", kNaN, 0},        {"cdf('half-normal', 1, -1)", kNaN, 0},
      {"cdf('normal', 1, 0, 0)", 1, 0},          {"cdf('normal', -1, 0, 0)", 0, 0},
      {"icdf('gamma', 0.5, 0, 1)", 0, 0},        {"icdf('beta', 0.5, 0, 2)", 0, 0},
      {"pdf('f', 1, 0, 2)", 0, 0},               {"cdf('t', 1, 2.5)", kNaN, 0},
      {"icdf('t', 0.975, 0.5)", 164.5576734804882408, 1e-12},
  };
  check(facts, sizeof facts / sizeof facts[0]);
  EXPECT_EQ(status("cdf('unif', 0.5, Inf, 1)"), KRNErrNoConvergence); // a > b
  EXPECT_EQ(status("pdf('uniform', 0.5, 2, -Inf)"), KRNErrNoConvergence);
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
