// The LTI conversion kernels against closed forms: zero-order hold of a first-order lag, of a
// biproper model and of the double integrator; first-order hold of the lag (transfer function
// and state space, with the state correction); matched mapping with the zero added at -1; the
// Moebius substitution before and after normalisation and a zero leading coefficient; the
// controller realisation and its way back, with and without a direct term.
#include <cmath>

#include <gtest/gtest.h>

#include "numerics/lti_kernels.h"
#include "numerics/polynomial_kernels.h"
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

TEST(ContToDiscrete, ZeroOrderHoldDenominatorAlone) {
  const Real num = {1}, den = {1, 1};
  Real denD(2), work(static_cast<size_t>(ContToDiscreteZOHWorkSize(1)));
  ContToDiscreteZOH(num.data(), 0, den.data(), 1, 1, nullptr, denD.data(), work.data());
  expectCoefficients(denD, {1, -std::exp(-1.0)}, 1e-15, "denominator");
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
  // A pole at the origin leaves the gain factor without a finite value.
  d = convert(ContToDiscreteZPMap, ContToDiscreteZPMapWorkSize(2), {1}, {1, 1, 0}, 0.1, 2);
  EXPECT_FALSE(std::isfinite(d.num[0]));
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

} // namespace
