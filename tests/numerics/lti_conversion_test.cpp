// The LTI conversion kernels against closed forms: zero-order hold of a first-order lag, of a
// biproper model and of the double integrator; the zero-order hold of models of high order and
// small gain, as a transfer function and as a discrete state-space model, against their exact
// sampled step responses; first-order hold of the lag (transfer function
// and state space, with the state correction); matched mapping with the zero added at -1; the
// Moebius substitution before and after normalisation and a zero leading coefficient; the
// controller realisation and its way back, with and without a direct term; the way back from
// ordinary models against the resolvent, from models of high order and small gain against their
// known transfer functions, and for numerators whose roots span many magnitudes.
#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/control/lti_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using numtest::Real;

void expectCoefficients(const Real &got, const Real &want, double tol, const char *what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

// A transfer-function conversion kernel with its output sizes.
using Conversion = int32_t (*)(const double *, int32_t, const double *, int32_t, double, double *, double *, double *);

struct Discrete {
  int32_t result = 0;
  Real num, den;
};

Discrete convert(Conversion kernel, int64_t work, const Real &num, const Real &den, double Ts, size_t numLength) {
  const int32_t degNum = static_cast<int32_t>(num.size()) - 1, degDen = static_cast<int32_t>(den.size()) - 1;
  Discrete d;
  d.num.assign(numLength, NAN);
  d.den.assign(den.size(), NAN);
  Real scratch(static_cast<size_t>(work), NAN);
  d.result = kernel(num.data(), degNum, den.data(), degDen, Ts, d.num.data(), d.den.data(), scratch.data());
  return d;
}

TEST(ContToDiscrete, ZeroOrderHoldClosedForms) {
  struct Case {
    const char *what;
    Real num, den;
    double Ts;
    Real numD, denD;
  };
  const double e1 = std::exp(-1.0), e01 = std::exp(-0.1), T = 0.5;
  const Case cases[] = {
      // 1/(s+1): (1 - e^-T)/(z - e^-T).
      {"lag, Ts = 1", {1}, {1, 1}, 1, {1 - e1}, {1, -e1}},
      {"lag, Ts = 0.1", {1}, {1, 1}, 0.1, {1 - e01}, {1, -e01}},
      {"lag, scaled den", {2}, {2, 2}, 1, {1 - e1}, {1, -e1}},
      // (s+2)/(s+1) = 1 + 1/(s+1).
      {"biproper", {1, 2}, {1, 1}, 1, {1, 1 - 2 * e1}, {1, -e1}},
      // 1/s^2: T^2 (z + 1) / (2 (z - 1)^2).
      {"double integrator", {1}, {1, 0, 0}, T, {T * T / 2, T * T / 2}, {1, -2, 1}},
      {"static gain", {3}, {2}, 1, {1.5}, {1}},
  };
  for (const Case &c : cases) {
    const int32_t degDen = static_cast<int32_t>(c.den.size()) - 1;
    const Discrete d = convert(ContToDiscreteZOH, ContToDiscreteZOHWorkSize(degDen), c.num, c.den, c.Ts, c.numD.size());
    EXPECT_NE(d.result, kRootsFailed) << c.what;
    expectCoefficients(d.num, c.numD, 1e-14, c.what);
    expectCoefficients(d.den, c.denD, 1e-14, c.what);
  }
}

// 1/s^3 over a long period: T^3 (z^2 + 4z + 1) / (6 (z - 1)^3); the repeated discrete pole at 1
// and the numerator's coefficients 1e17 apart from the denominator's both hold.
TEST(ContToDiscrete, ZeroOrderHoldOfATripleIntegratorOverALongPeriod) {
  const double T = 1e6, k = T * T * T / 6;
  const Discrete d = convert(ContToDiscreteZOH, ContToDiscreteZOHWorkSize(3), {1}, {1, 0, 0, 0}, T, 3);
  const Real numD = {k, 4 * k, k}, denD = {1, -3, 3, -1};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(d.num[i], numD[i], 1e-12 * 4 * k) << i;
  expectCoefficients(d.den, denD, 1e-12, "denominator");
}

// A pole at 1000 over one second overflows Phi: the numerator is NaN, not a finite number.
TEST(ContToDiscrete, ZeroOrderHoldOfAnOverflowedModelHasNoNumerator) {
  const Discrete d = convert(ContToDiscreteZOH, ContToDiscreteZOHWorkSize(1), {1}, {1, -1000}, 1, 1);
  EXPECT_TRUE(std::isnan(d.num[0]));
}

TEST(ContToDiscrete, ZeroOrderHoldDenominatorAlone) {
  const Real num = {1}, den = {1, 1};
  Real denD(2), work(static_cast<size_t>(ContToDiscreteZOHWorkSize(1)));
  ContToDiscreteZOH(num.data(), 0, den.data(), 1, 1, nullptr, denD.data(), work.data());
  expectCoefficients(denD, {1, -std::exp(-1.0)}, 1e-15, "denominator");
}

// Models whose step responses are known in closed form, independent of any discretisation:
// poles -1 .. -n give (1 - e^-t)^n / n!; a k-fold pole at -1 gives 1 - e^-t sum_(j<k) t^j/j!.
// Their denominators have large coefficients and their gains are small, so the discrete
// numerator is tiny beside the denominator.
struct KnownStep {
  const char *what;
  Real num, den;
  double Ts;
  double (*step)(double t);
};

Real polyOfRoots(const Real &roots) {
  Real p = {1};
  for (const double r : roots) {
    p.push_back(0);
    for (size_t i = p.size() - 1; i > 0; --i) p[i] -= r * p[i - 1];
  }
  return p;
}

Real consecutivePoles(int n) {
  Real p = {1};
  for (int r = 1; r <= n; ++r) {
    p.push_back(0);
    for (size_t i = p.size() - 1; i > 0; --i) p[i] += r * p[i - 1];
  }
  return p;
}

double factorial(int n) { return n <= 1 ? 1 : n * factorial(n - 1); }

template <int n> double stepOfConsecutivePoles(double t) { return std::pow(-std::expm1(-t), n) / factorial(n); }

template <int k> double stepOfRepeatedPole(double t) {
  double sum = 0, term = 1;
  for (int j = 0; j < k; ++j, term *= t / j) sum += term;
  return 1 - std::exp(-t) * sum;
}

// s^2/(s^2 + pi^2) is cos(pi t): with Ts = 1 the discrete poles sit at -1, where the numerator
// of the biproper model is sampled.
double cosinePi(double t) { return std::cos(std::numbers::pi * t); }
// (s + 2)/(s + 1): 2 - e^-t.
double leadLag(double t) { return 2 - std::exp(-t); }

const KnownStep kKnownSteps[] = {
    {"poles -1 .. -12", {1}, consecutivePoles(12), 0.2, stepOfConsecutivePoles<12>},
    {"poles -1 .. -16", {1}, consecutivePoles(16), 0.17, stepOfConsecutivePoles<16>},
    {"10-fold pole", {1}, polyOfRoots({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}), 0.5, stepOfRepeatedPole<10>},
    {"poles on the Nyquist frequency", {1, 0, 0}, {1, 0, std::numbers::pi * std::numbers::pi}, 1, cosinePi},
    {"lead-lag", {1, 2}, {1, 1}, 0.3, leadLag},
};

// max |got - exact| over 200 samples, relative to the largest exact magnitude.
template <typename Response> double relativeError(const KnownStep &c, Response response) {
  double error = 0, largest = 0;
  for (int k = 0; k <= 200; ++k) {
    const double exact = c.step(k * c.Ts);
    error = std::max(error, std::fabs(response(k) - exact));
    largest = std::max(largest, std::fabs(exact));
  }
  return error / largest;
}

// The discrete transfer function, run as a difference equation from rest with a unit step,
// reproduces the continuous step response at the sampling instants.
TEST(ContToDiscrete, ZeroOrderHoldOfHighOrderKeepsTheSampledStep) {
  for (const KnownStep &c : kKnownSteps) {
    const int32_t n = static_cast<int32_t>(c.den.size()) - 1, degNum = static_cast<int32_t>(c.num.size()) - 1;
    const size_t numLength = degNum == n ? n + 1 : n;
    const Discrete d = convert(ContToDiscreteZOH, ContToDiscreteZOHWorkSize(n), c.num, c.den, c.Ts, numLength);
    ASSERT_NE(d.result, kRootsFailed) << c.what;
    const int32_t delay = n + 1 - static_cast<int32_t>(numLength);
    std::vector<double> y;
    for (int k = 0; k <= 200; ++k) {
      double s = 0;
      for (int i = 0; i <= k - delay && i < static_cast<int>(numLength); ++i) s += d.num[i];
      for (int j = 1; j <= std::min(k, n); ++j) s -= d.den[j] * y[k - j];
      y.push_back(s);
    }
    EXPECT_LT(relativeError(c, [&](int k) { return y[k]; }), 1e-9) << c.what;
  }
}

// Simulated from the discrete state-space model, the step response is exact to rounding.
TEST(ContToDiscrete, ZeroOrderHoldRealisationKeepsTheSampledStep) {
  for (const KnownStep &c : kKnownSteps) {
    const int32_t n = static_cast<int32_t>(c.den.size()) - 1, degNum = static_cast<int32_t>(c.num.size()) - 1;
    Real Phi(static_cast<size_t>(n) * n), Gamma(n), cRow(n), x(n, 0.0), next(n);
    Real work(static_cast<size_t>(ContToDiscreteZOHRealisationWorkSize(n)), NAN);
    double d = NAN;
    ContToDiscreteZOHRealisation(c.num.data(), degNum, c.den.data(), n, c.Ts, Phi.data(), Gamma.data(), cRow.data(),
                                 &d, work.data());
    std::vector<double> y;
    for (int k = 0; k <= 200; ++k) {
      double out = d;
      for (int j = 0; j < n; ++j) out += cRow[j] * x[j];
      y.push_back(out);
      for (int i = 0; i < n; ++i) {
        next[i] = Gamma[i];
        for (int j = 0; j < n; ++j) next[i] += Phi[static_cast<size_t>(i) * n + j] * x[j];
      }
      x = next;
    }
    EXPECT_LT(relativeError(c, [&](int k) { return y[k]; }), 1e-12) << c.what;
  }
}

TEST(ContToDiscrete, FirstOrderHoldOfTheLag) {
  // Triangle hold of 1/(s+1): ((T+e-1) z + (1-e-T e)) / (T (z - e)), e = e^-T.
  for (const double T : {0.1, 1.0, 2.5}) {
    const double e = std::exp(-T);
    const Discrete d = convert(ContToDiscreteFOH, ContToDiscreteFOHWorkSize(1), {1}, {1, 1}, T, 2);
    EXPECT_NE(d.result, kRootsFailed);
    expectCoefficients(d.num, {(T + e - 1) / T, (1 - e - T * e) / T}, 1e-13, "numerator");
    expectCoefficients(d.den, {1, -e}, 1e-14, "denominator");
  }
}

// The triangle hold follows a ramp exactly, so the discrete model driven by the samples k Ts
// gives the continuous ramp response at the samples; for the poles -1 .. -n that is
// (t - sum_(j=1..n) (1 - e^-t)^j / j) / n!.
TEST(ContToDiscrete, FirstOrderHoldOfHighOrderFollowsTheRamp) {
  for (const int n : {3, 12, 16}) {
    const double Ts = 0.2;
    const Discrete d = convert(ContToDiscreteFOH, ContToDiscreteFOHWorkSize(n), {1}, consecutivePoles(n), Ts, n + 1);
    ASSERT_NE(d.result, kRootsFailed) << n;
    std::vector<double> y;
    double error = 0, largest = 0;
    for (int k = 0; k <= 200; ++k) {
      double s = 0;
      for (int i = 0; i <= std::min(k, n); ++i) s += d.num[i] * (k - i) * Ts;
      for (int j = 1; j <= std::min(k, n); ++j) s -= d.den[j] * y[k - j];
      y.push_back(s);
      const double t = k * Ts, rise = -std::expm1(-t);
      double sum = 0, power = 1;
      for (int j = 1; j <= n; ++j) sum += (power *= rise) / j;
      const double exact = (t - sum) / factorial(n);
      error = std::max(error, std::fabs(s - exact));
      largest = std::max(largest, std::fabs(exact));
    }
    EXPECT_LT(error / largest, 1e-9) << n;
  }
}

TEST(ContToDiscrete, FirstOrderHoldStateSpaceWithStateCorrection) {
  // x' = -x + u, y = x: Phi = e, Dd = E13 = (T+e-1)/T, Gamma = (1-e-T e)/T + Dd e.
  const double T = 0.4, e = std::exp(-T), e13 = (T + e - 1) / T;
  const double A = -1, B = 1, C = 1, D = 0, u = 3;
  double Phi = 0, Gamma = 0, Dd = 0, x = 2;
  Real work(static_cast<size_t>(SSContToDiscreteFOHWorkSize(1, 1)));
  SSContToDiscreteFOH(&A, &B, &C, &D, 1, 1, 1, T, &Phi, &Gamma, &Dd, work.data(), &x, &u);
  EXPECT_NEAR(Phi, e, 1e-15);
  EXPECT_NEAR(Dd, e13, 1e-14);
  EXPECT_NEAR(Gamma, (1 - e - T * e) / T + e13 * e, 1e-14);
  EXPECT_NEAR(x, 2 - 3 * e13, 1e-14);
}

TEST(ContToDiscrete, StateSpaceZeroOrderHoldOfTheDoubleIntegrator) {
  const double T = 0.3;
  const Real A = {0, 1, 0, 0}, B = {0, 1};
  Real Phi(4), Gamma(2), work(static_cast<size_t>(SSContToDiscreteZOHWorkSize(2, 1)));
  SSContToDiscreteZOH(A.data(), B.data(), 2, 1, T, Phi.data(), Gamma.data(), work.data());
  expectCoefficients(Phi, {1, T, 0, 1}, 1e-15, "Phi");
  expectCoefficients(Gamma, {T * T / 2, T}, 1e-15, "Gamma");
}

TEST(ContToDiscrete, MatchedPoleZeroMapping) {
  const double e = std::exp(-1.0);
  // Relative degree 1: no zero added.
  Discrete d = convert(ContToDiscreteZPMap, ContToDiscreteZPMapWorkSize(1), {1}, {1, 1}, 1, 1);
  expectCoefficients(d.num, {1 - e}, 1e-15, "1/(s+1)");
  expectCoefficients(d.den, {1, -e}, 1e-15, "1/(s+1)");
  // Relative degree 2: one zero at -1, unit gain at z = 1: k (z + 1) with k = (1-e)^2/2.
  d = convert(ContToDiscreteZPMap, ContToDiscreteZPMapWorkSize(2), {1}, {1, 2, 1}, 1, 2);
  const double k = (1 - e) * (1 - e) / 2;
  expectCoefficients(d.num, {k, k}, 1e-14, "1/(s+1)^2");
  expectCoefficients(d.den, {1, -2 * e, e * e}, 1e-14, "1/(s+1)^2");
}

// With k integrators (less zeros at the origin), s^k G(s) at s = 0 and (z - 1)^k Gd(z) / T^k at
// z = 1 agree; the integrator maps to z = 1 exactly. A gain with no finite value is reported.
TEST(ContToDiscrete, MatchedMappingOfIntegratorsAndZerosAtTheOrigin) {
  struct Case {
    const char *what;
    Real num, den;
    double T;
    Real numD, denD;
  };
  const double T = 0.1, a = std::exp(-T), b = std::exp(-2 * T);
  const Case cases[] = {
      // 1/(s (s + 1)): one zero at -1, g 2 / ((1 - a) T) = 1.
      {"1/(s(s+1))", {1}, {1, 1, 0}, T, {T * (1 - a) / 2, T * (1 - a) / 2}, {1, -1 - a, a}},
      // (s + 2)/(s (s + 1)(s + 2)): the zero at -2 cancels its pole; g as above.
      {"(s+2)/(s(s+1)(s+2))", {1, 2}, {1, 3, 2, 0}, T,
       {T * (1 - a) / 2, T * (1 - a) / 2 * (1 - b), -T * (1 - a) / 2 * b}, {1, -1 - a - b, a + b + a * b, -a * b}},
      // s/(s + 1): k = -1, g (z - 1)/(z - a) with T g / (1 - a) = 1.
      {"s/(s+1)", {1, 0}, {1, 1}, T, {(1 - a) / T, -(1 - a) / T}, {1, -a}},
      // 1/s^2: two integrators, one zero at -1: g 2 / T^2 = 1.
      {"1/s^2", {1}, {1, 0, 0}, T, {T * T / 2, T * T / 2}, {1, -2, 1}},
  };
  for (const Case &c : cases) {
    const int32_t n = static_cast<int32_t>(c.den.size()) - 1;
    const Discrete d = convert(ContToDiscreteZPMap, ContToDiscreteZPMapWorkSize(n), c.num, c.den, c.T, c.numD.size());
    EXPECT_EQ(d.result, 1) << c.what;
    expectCoefficients(d.num, c.numD, 1e-15, c.what);
    expectCoefficients(d.den, c.denD, 1e-15, c.what);
  }
  // An unstable pole whose image overflows: no finite gain.
  const Discrete d = convert(ContToDiscreteZPMap, ContToDiscreteZPMapWorkSize(1), {1}, {1, -1000}, 1, 1);
  EXPECT_EQ(d.result, kNoFiniteMatch);
}

TEST(SubstRat, MoebiusSubstitution) {
  // 1/(s+1) at s = (z-1)/(z+1).
  const Real num = {1}, den = {1, 1};
  Real numOut(2), denOut(2), work(2);
  SubstRat(num.data(), 0, den.data(), 1, 1, -1, 1, 1, 0, numOut.data(), denOut.data(), work.data());
  expectCoefficients(numOut, {1, 1}, 0, "numerator");
  expectCoefficients(denOut, {2, 0}, 0, "denominator");
  SubstRat(num.data(), 0, den.data(), 1, 1, -1, 1, 1, 1, numOut.data(), denOut.data(), work.data());
  expectCoefficients(numOut, {0.5, 0.5}, 0, "normalised numerator");
  expectCoefficients(denOut, {1, 0}, 0, "normalised denominator");
}

TEST(SubstRat, DenominatorServesAsWork) {
  // (s^2 + 3s + 2) with s = 2(z-1)/(z+1): 4(z-1)^2 + 6(z-1)(z+1) + 2(z+1)^2 = 12z^2 - 4z + 0.
  const Real num = {1, 0, 0};
  Real den = {1, 3, 2}, numOut(3), denOut(3);
  SubstRat(num.data(), 2, den.data(), 2, 2, -2, 1, 1, 0, numOut.data(), denOut.data(), den.data());
  expectCoefficients(denOut, {12, -4, 0}, 0, "denominator");
  expectCoefficients(numOut, {4, -8, 4}, 0, "numerator");
}

TEST(SubstRat, ZeroLeadingCoefficientIsNotNormalised) {
  // s - 1 at s = (z-1)/(z+1) loses its degree: (z-1) - (z+1) = -2.
  const Real num = {1}, den = {1, -1};
  Real numOut(2), denOut(2), work(2);
  SubstRat(num.data(), 0, den.data(), 1, 1, -1, 1, 1, 1, numOut.data(), denOut.data(), work.data());
  expectCoefficients(denOut, {0, -2}, 0, "denominator");
  expectCoefficients(numOut, {1, 1}, 0, "numerator");
}

TEST(Tf2Ss, ControllerCanonicalForm) {
  // Two outputs over s^2 + 3s + 2: (s + 3) strictly proper, and a biproper (2s^2 + 1)/den.
  {
    const Real num = {1, 3, 0, 5}, den = {1, 3, 2};
    Real A(4), B(2), C(4), D(2);
    Tf2Ss(num.data(), 1, 2, den.data(), 2, A.data(), B.data(), C.data(), D.data());
    expectCoefficients(A, {-3, -2, 1, 0}, 0, "A");
    expectCoefficients(B, {1, 0}, 0, "B");
    expectCoefficients(C, {1, 3, 0, 5}, 0, "C");
    expectCoefficients(D, {0, 0}, 0, "D");
  }
  {
    const Real num = {2, 0, 1}, den = {2, 6, 4};
    Real A(4), C(2), D(1);
    Tf2Ss(num.data(), 2, 1, den.data(), 2, A.data(), nullptr, C.data(), D.data());
    expectCoefficients(A, {-3, -2, 1, 0}, 0, "A");
    expectCoefficients(C, {-3, -1.5}, 0, "C"); // (s^2 + 0.5)/(s^2 + 3s + 2) = 1 + (-3s - 1.5)/den
    expectCoefficients(D, {1}, 0, "D");
  }
}

TEST(SsToTf, BackFromTheRealisation) {
  // A two-state, two-input, two-output model; input 1 (0-based).
  const Real A = {-3, -2, 1, 0}, B = {1, 0, 0, 1}, C = {1, 3, 0, 5}, D = {0, 0.5, 0, 2};
  Real den(3), numD(6), numNoD(4), work(static_cast<size_t>(SsToTfWorkSize(2)));
  EXPECT_NE(SsToTf(A.data(), B.data(), C.data(), D.data(), 1, 2, 2, 2, work.data(), numD.data(), den.data()),
            kRootsFailed);
  expectCoefficients(den, {1, 3, 2}, 1e-14, "den");
  // C*(sI - A)^-1*b1 = (3s + 7, 5s + 15) / den, b1 = e2; plus D(:, 1) = (0.5, 2).
  expectCoefficients(numD, {0.5, 4.5, 8, 2, 11, 19}, 1e-13, "with D");
  SsToTf(A.data(), B.data(), C.data(), nullptr, 1, 2, 2, 2, work.data(), numNoD.data(), den.data());
  expectCoefficients(numNoD, {3, 7, 5, 15}, 1e-13, "without D");
  Real denOnly(3);
  SsToTf(A.data(), B.data(), C.data(), D.data(), 0, 2, 2, 2, work.data(), nullptr, denOnly.data());
  expectCoefficients(denOnly, {1, 3, 2}, 1e-14, "denominator alone");
}

TEST(SsToTf, RoundTripOfTheRealisation) {
  const Real num = {0.5, -1, 2, 4}, den = {2, 1, 3, 5};
  Real A(9), B(3), C(3), D(1), numBack(4), denBack(4), work(static_cast<size_t>(SsToTfWorkSize(3)));
  Tf2Ss(num.data(), 3, 1, den.data(), 3, A.data(), B.data(), C.data(), D.data());
  SsToTf(A.data(), B.data(), C.data(), D.data(), 0, 3, 1, 1, work.data(), numBack.data(), denBack.data());
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(numBack[k], num[k] / den[0], 1e-13) << k;
    EXPECT_NEAR(denBack[k], den[k] / den[0], 1e-13) << k;
  }
}

using numtest::Cplx;

Cplx valueAt(const double *p, int32_t degree, Cplx s) {
  Cplx v = p[0];
  for (int32_t k = 1; k <= degree; ++k) v = v * s + p[k];
  return v;
}

// A state-space model with p outputs (D null: no direct term).
struct StateSpaceModel {
  int32_t n, m, p;
  Real A, B, C, D;
};

struct TransferFunctions {
  int32_t result = 0, width = 0; // width: coefficients of each numerator row
  Real num, den;
  const double *row(int32_t r) const { return num.data() + static_cast<size_t>(r) * width; }
};

TransferFunctions transferFunctions(const StateSpaceModel &s, int32_t iu) {
  TransferFunctions t;
  t.width = s.D.empty() ? s.n : s.n + 1;
  t.num.assign(static_cast<size_t>(s.p) * t.width, NAN);
  t.den.assign(s.n + 1, NAN);
  Real work(static_cast<size_t>(SsToTfWorkSize(s.n)), NAN);
  t.result = SsToTf(s.A.data(), s.B.data(), s.C.data(), s.D.empty() ? nullptr : s.D.data(), iu, s.n, s.m, s.p,
                    work.data(), t.num.data(), t.den.data());
  return t;
}

// c (sI - A)^-1 b + d for output r and input iu by Gaussian elimination with partial pivoting, and
// the sum of the magnitudes of its terms |c_j x_j| and |d|, the scale of its rounding error.
struct Resolvent {
  Cplx value;
  double scale;
};

Resolvent resolventAt(const StateSpaceModel &s, int32_t r, int32_t iu, Cplx z) {
  const int32_t n = s.n;
  const auto at = [n](int32_t i, int32_t j) { return static_cast<size_t>(i) * n + j; };
  std::vector<Cplx> M(static_cast<size_t>(n) * n), x(n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) M[at(i, j)] = (i == j ? z : 0.0) - s.A[at(i, j)];
    x[i] = s.B[static_cast<size_t>(i) * s.m + iu];
  }
  for (int32_t k = 0; k < n; ++k) {
    int32_t pivot = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::abs(M[at(i, k)]) > std::abs(M[at(pivot, k)])) pivot = i;
    for (int32_t j = 0; j < n; ++j) std::swap(M[at(k, j)], M[at(pivot, j)]);
    std::swap(x[k], x[pivot]);
    for (int32_t i = k + 1; i < n; ++i) {
      const Cplx f = M[at(i, k)] / M[at(k, k)];
      for (int32_t j = k; j < n; ++j) M[at(i, j)] -= f * M[at(k, j)];
      x[i] -= f * x[k];
    }
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    for (int32_t j = i + 1; j < n; ++j) x[i] -= M[at(i, j)] * x[j];
    x[i] /= M[at(i, i)];
  }
  const double d = s.D.empty() ? 0 : s.D[static_cast<size_t>(r) * s.m + iu];
  Resolvent g{d, std::fabs(d)};
  for (int32_t j = 0; j < n; ++j) {
    const Cplx term = s.C[static_cast<size_t>(r) * n + j] * x[j];
    g.value += term;
    g.scale += std::abs(term);
  }
  return g;
}

// A lower bidiagonal chain of first-order lags with the given poles: x1' = p1 x1 + u,
// xk' = pk xk + x(k-1); y = c x.
StateSpaceModel chainOfLags(const Real &poles, const Real &c) {
  const int32_t n = static_cast<int32_t>(poles.size());
  StateSpaceModel s{n, 1, 1, Real(static_cast<size_t>(n) * n, 0.0), Real(n, 0.0), c, {}};
  for (int32_t i = 0; i < n; ++i) {
    s.A[static_cast<size_t>(i) * n + i] = poles[i];
    if (i > 0) s.A[static_cast<size_t>(i) * n + i - 1] = 1;
  }
  s.B[0] = 1;
  return s;
}

// The controller realisation of num/den.
StateSpaceModel realisationOf(const Real &num, const Real &den) {
  const int32_t n = static_cast<int32_t>(den.size()) - 1, degNum = static_cast<int32_t>(num.size()) - 1;
  StateSpaceModel s{n, 1, 1, Real(static_cast<size_t>(n) * n), Real(n), Real(n), {}};
  if (degNum == n) s.D.assign(1, 0.0);
  Tf2Ss(num.data(), degNum, 1, den.data(), n, s.A.data(), s.B.data(), s.C.data(), s.D.empty() ? nullptr : s.D.data());
  return s;
}

// Ordinary models, whose transfer functions the old difference of characteristic polynomials
// already gave to rounding: every numerator over the denominator agrees with the resolvent at
// points of several magnitudes and directions, to rounding of the resolvent's terms.
TEST(SsToTf, OrdinaryModelsAgreeWithTheResolvent) {
  struct Case {
    const char *what;
    StateSpaceModel model;
    int32_t iu;
  };
  const Real twoByTwoA = {-3, -2, 1, 0}, twoByTwoB = {1, 0, 0, 1}, twoByTwoC = {1, 3, 0, 5};
  StateSpaceModel stiff = chainOfLags({-1e-3, -1, -1e3}, {0.5, -2, 3});
  stiff.A[2] = 4; // a coupling above the diagonal
  const Case cases[] = {
      {"two inputs and outputs, input 1", {2, 2, 2, twoByTwoA, twoByTwoB, twoByTwoC, {0, 0.5, 0, 2}}, 0},
      {"two inputs and outputs, input 2", {2, 2, 2, twoByTwoA, twoByTwoB, twoByTwoC, {0, 0.5, 0, 2}}, 1},
      {"without a direct term", {2, 2, 2, twoByTwoA, twoByTwoB, twoByTwoC, {}}, 1},
      {"lightly damped", {2, 1, 1, {0, 1, -1, -0.02}, {0, 1}, {1, 0.1}, {}}, 0},
      {"biproper, third order", realisationOf({0.5, -1, 2, 4}, {2, 1, 3, 5}), 0},
      {"double integrator and a lag", {3, 1, 1, {0, 1, 0, 0, 0, 1, 0, 0, -2}, {0, 0, 1}, {1, 1, 1}, {}}, 0},
      {"stiff", stiff, 0},
      {"random, 5 states, 2 outputs", {5, 1, 2, numtest::randomMatrix(5, 5, 3), numtest::randomMatrix(5, 1, 4),
                                       numtest::randomMatrix(2, 5, 5), {0.25, -1}}, 0},
      {"random, 8 states", {8, 1, 1, numtest::randomMatrix(8, 8, 6), numtest::randomMatrix(8, 1, 7),
                            numtest::randomMatrix(1, 8, 8), {}}, 0},
  };
  for (const Case &c : cases) {
    const TransferFunctions t = transferFunctions(c.model, c.iu);
    ASSERT_NE(t.result, kRootsFailed) << c.what;
    double worst = 0;
    for (const double size : {1e-2, 0.3, 1.0, 3.0, 1e2})
      for (const double angle : {0.4, 1.3, 2.2}) {
        const Cplx z = std::polar(size, angle);
        for (int32_t r = 0; r < c.model.p; ++r) {
          const Resolvent g = resolventAt(c.model, r, c.iu, z);
          const Cplx got = valueAt(t.row(r), t.width - 1, z) / valueAt(t.den.data(), c.model.n, z);
          worst = std::max(worst, std::abs(got - g.value) / g.scale);
        }
      }
    EXPECT_LT(worst, 1e-13) << c.what;
  }
}

// Models of high order and small gain: the numerator is tiny beside the coefficients of the
// denominator, which a difference of two characteristic polynomials loses (the controller
// realisation of 1/((s+1)...(s+16)) came back with 1.06 times its gain). Each numerator comes
// back with its coefficients, and its gain at s = 0 is the known one. The diagonal realisation
// has no Markov parameters that are exactly zero, so its numerator is interpolated in full.
TEST(SsToTf, SmallGainsOfHighOrderComeBack) {
  struct Case {
    const char *what;
    StateSpaceModel model;
    Real num, den; // the transfer function, den monic
  };
  const auto modal = [](int32_t n) {
    // 1/((s+1)...(s+n)) = sum_k r_k/(s+k), r_k = (-1)^(k-1)/((k-1)! (n-k)!).
    StateSpaceModel s{n, 1, 1, Real(static_cast<size_t>(n) * n, 0.0), Real(n, 1.0), Real(n), {}};
    for (int32_t k = 1; k <= n; ++k) {
      s.A[static_cast<size_t>(k - 1) * n + k - 1] = -k;
      s.C[k - 1] = (k % 2 ? 1 : -1) / (factorial(k - 1) * factorial(n - k));
    }
    return s;
  };
  const Real zeros = polyOfRoots({-0.5, -2.5, -4.5});
  const Real tenFold = polyOfRoots(Real(10, -1.0));
  Real lastOfChain(10, 0.0);
  lastOfChain[9] = 1;
  const Case cases[] = {
      {"controller, poles -1 .. -8", realisationOf({1}, consecutivePoles(8)), {1}, consecutivePoles(8)},
      {"controller, poles -1 .. -12", realisationOf({1}, consecutivePoles(12)), {1}, consecutivePoles(12)},
      {"controller, poles -1 .. -16", realisationOf({1}, consecutivePoles(16)), {1}, consecutivePoles(16)},
      {"controller, poles -1 .. -16, three zeros", realisationOf(zeros, consecutivePoles(16)), zeros,
       consecutivePoles(16)},
      {"controller, 10-fold pole", realisationOf({1}, tenFold), {1}, tenFold},
      {"chain, 10-fold pole", chainOfLags(Real(10, -1.0), lastOfChain), {1}, tenFold},
      {"diagonal, poles -1 .. -8", modal(8), {1}, consecutivePoles(8)},
      {"diagonal, poles -1 .. -12", modal(12), {1}, consecutivePoles(12)},
      {"diagonal, poles -1 .. -16", modal(16), {1}, consecutivePoles(16)},
  };
  for (const Case &c : cases) {
    const int32_t n = c.model.n, m = static_cast<int32_t>(c.num.size()) - 1;
    const TransferFunctions t = transferFunctions(c.model, 0);
    ASSERT_NE(t.result, kRootsFailed) << c.what;
    const double gain = c.num[m] / c.den[n], got = t.num[n - 1] / t.den[n];
    EXPECT_NEAR(got / gain, 1, 1e-10) << c.what;
    // The numerator's coefficients, relative to the largest.
    double largest = 0;
    for (const double x : c.num) largest = std::max(largest, std::fabs(x));
    for (int32_t k = 0; k < n; ++k) {
      const double want = k < n - 1 - m ? 0 : c.num[k - (n - 1 - m)];
      EXPECT_NEAR(t.num[k], want, 1e-10 * largest) << c.what << " [" << k << "]";
    }
  }
}

// A chain of lags with poles from 1e-4 to 1e4 and unit output weights has the numerator
// sum_k prod_(j>k) (s - p_j), whose roots span as many magnitudes and whose coefficients are
// sums of positive terms, known to rounding. No single circle serves all its coefficients; each
// comes back to rounding all the same.
TEST(SsToTf, NumeratorRootsOfManyMagnitudes) {
  const Real poles = {-1e-4, -1e-3, -1e-2, -0.1, -1, -10, -100, -1e3, -1e4};
  const int32_t n = static_cast<int32_t>(poles.size());
  const StateSpaceModel s = chainOfLags(poles, Real(n, 1.0));
  Real want(n, 0.0);
  for (int32_t k = 0; k < n; ++k) {
    const Real tail = polyOfRoots(Real(poles.begin() + k + 1, poles.end()));
    for (size_t i = 0; i < tail.size(); ++i) want[n - tail.size() + i] += tail[i];
  }
  const TransferFunctions t = transferFunctions(s, 0);
  ASSERT_NE(t.result, kRootsFailed);
  for (int32_t k = 0; k < n; ++k) EXPECT_NEAR(t.num[k] / want[k], 1, 1e-14) << k;
}

// The leading coefficients that the relative degree makes zero are exactly zero (ss2tf drops
// such columns), and so is the numerator of a model whose output sees nothing of its input.
TEST(SsToTf, StructuralZerosAreExact) {
  struct Case {
    const char *what;
    StateSpaceModel model;
    Real num;
  };
  const Real chain = {-1, 0, 0, 1, -2, 0, 0, 1, -3};
  const Case cases[] = {
      {"relative degree 3", {3, 1, 1, chain, {1, 0, 0}, {0, 0, 1}, {}}, {0, 0, 1}},
      {"relative degree 2, zero direct term", {3, 1, 1, chain, {1, 0, 0}, {0, 1, 0}, {0}}, {0, 0, 1, 3}},
      {"output upstream of the input", {3, 1, 1, chain, {0, 0, 1}, {1, 0, 0}, {}}, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    const TransferFunctions t = transferFunctions(c.model, 0);
    ASSERT_EQ(t.num.size(), c.num.size()) << c.what;
    for (size_t k = 0; k < c.num.size(); ++k)
      if (c.num[k] == 0) EXPECT_EQ(t.num[k], 0) << c.what << " [" << k << "]";
      else EXPECT_NEAR(t.num[k], c.num[k], 1e-14) << c.what << " [" << k << "]";
  }
}

} // namespace
