// quad against closed forms at the default tolerance: smooth integrands, and periodic ones over
// whole periods at several offsets, whose zeros once fell on every point of the first phases
// (sin(x)^2 over [0, 8 pi] gave 0); a cosine whose frequency makes the 15-point rule agree with
// its embedded 7-point rule on [-1, 1] while both are wrong; the sign of the interval; and the
// rule's nodes and weights, which adaptivity would otherwise hide behind more bisections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "numerics/solvers/quadrature.h"
#include "tests/numerics/numerics_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;

TEST(QuadratureRule, IntegratesPolynomialsUpToItsDegree) {
  for (int d = 0; d <= 23; ++d) {
    double kronrod = 0, gauss = 0;
    for (int j = 0; j < 8; ++j) {
      const GaussKronrodNode &n = gaussKronrod15[j];
      // Node 0 once, the others on both sides.
      const double sum = j == 0 ? std::pow(n.node, d) : std::pow(n.node, d) + std::pow(-n.node, d);
      kronrod += n.kronrod * sum;
      gauss += n.gauss * sum;
    }
    const double exact = d % 2 == 1 ? 0 : 2.0 / (d + 1);
    EXPECT_NEAR(kronrod, exact, 1e-15) << "Kronrod, x^" << d;
    if (d <= 13) {
      EXPECT_NEAR(gauss, exact, 1e-15) << "Gauss, x^" << d;
    }
  }
}

struct Case {
  const char *f; // of x
  double a, b;
  double truth;
  double tol; // relative (absolute below 1)
};

// 1e-9: smooth on the interval (the former method's worst was 8e-10); 1e-6: a kink or a
// singular derivative inside, where the error estimate is weakest.
const double kW = 28.162526282624972; // a zero of the difference of the two rules on [-1, 1]
const Case kCases[] = {
    {"sin(x)^2", 0, 8 * kPi, 4 * kPi, 1e-9},
    {"abs(sin(x))", 0, 8 * kPi, 16, 1e-9},
    {"sin(2*x)^2 + 1", 0, 4 * kPi, 6 * kPi, 1e-9},
    {"sin(x)^2", 0.3, 0.3 + 2 * kPi, kPi, 1e-9},
    {"sin(x)^2", -1, -1 + 6 * kPi, 3 * kPi, 1e-9},
    {"sin(x)^2", 10, 10 + 16 * kPi, 8 * kPi, 1e-9},
    {"cos(x)^2", 0, 2 * kPi, kPi, 1e-9},
    {"cos(x)^2", 0.3, 0.3 + 4 * kPi, 2 * kPi, 1e-9},
    {"cos(x)^2", -1, -1 + 16 * kPi, 8 * kPi, 1e-9},
    {"abs(sin(x))", 0, 16 * kPi, 32, 1e-9},
    {"abs(sin(x))", 0.3, 0.3 + 2 * kPi, 4, 1e-6},
    {"abs(sin(x))", -1, -1 + 4 * kPi, 8, 1e-6},
    {"abs(sin(x))", 10, 10 + 8 * kPi, 16, 1e-6},
    {"sin(3*x)^2 + 0.5", 0.3, 0.3 + 4 * kPi, 4 * kPi, 1e-9},
    {"sin(5*x)^2 + 0.5", -1, -1 + 8 * kPi, 8 * kPi, 1e-9},
    {"sin(2*x)^2 + 0.5", 10, 10 + 16 * kPi, 16 * kPi, 1e-9},
    {"cos(28.162526282624972*x)", -1, 1, 2 * std::sin(kW) / kW, 1e-9},
    {"x^3 - 2*x + 1", -1, 2, 3.75, 1e-9},
    {"x^10", 0, 1, 1.0 / 11, 1e-9},
    {"exp(x)", 0, 1, std::exp(1.0) - 1, 1e-9},
    {"exp(x)", -10, 10, std::exp(10.0) - std::exp(-10.0), 1e-9},
    {"exp(x - 1e6)", 1e6, 1e6 + 1, std::exp(1.0) - 1, 1e-9},
    {"1e300*exp(x)", 0, 1, 1e300 * (std::exp(1.0) - 1), 1e-9},
    {"exp(x)", 0, 1e-300, 1e-300, 1e-9},
    {"1/(1 + x^2)", 0, 1, kPi / 4, 1e-9},
    {"1/(1 + x^2)", -10, 10, 2 * std::atan(10.0), 1e-9},
    {"exp(-x^2)", -5, 5, std::sqrt(kPi) * std::erf(5.0), 1e-9},
    {"log(x)", 1, 2, 2 * std::log(2.0) - 1, 1e-9},
    {"1/x", 1, 100, std::log(100.0), 1e-9},
    {"cos(x)", 0, 2 * kPi, 0, 1e-9},
    {"sqrt(x)", 0, 1, 2.0 / 3, 1e-6},
    {"1/sqrt(x)", 0, 1, 2, 1e-6}, // never called at the ends
    {"sin(x)^2", 8 * kPi, 0, -4 * kPi, 1e-9},
    {"exp(x)", 1, 0, 1 - std::exp(1.0), 1e-9},
};

TEST_F(NumericsTest, QuadGivesTheClosedFormsAtTheDefaultTolerance) {
  for (const Case &c : kCases) {
    char text[160];
    std::snprintf(text, sizeof text, "quad(@(x) %s, %.17g, %.17g)", c.f, c.a, c.b);
    const double got = value(text);
    EXPECT_TRUE(near(got, c.truth, c.tol)) << text << " = " << got << ", want " << c.truth;
  }
}

} // namespace
