// The stability-margin kernels against loops whose margins have closed forms: 2/(s+1)^3 (gain
// factors -1/2 .. 4, crossover at sqrt(2^(2/3) - 1)), 0.4(2-s)/(s+1) (gain margin at infinite
// frequency), a constant loop, the discrete integrator 0.5/(z-1); and unstable loops, including
// num = -den whose closed-loop polynomial vanishes identically; crossings next to both ends of
// the sweep; coefficients that are not numbers.
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/control/lti_kernels.h"
#include "tests/numerics/margin_truth.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using numtest::Cplx;
using numtest::Real;

struct Margins {
  int32_t result = -1;
  double pm = -1, wpm = -1, gm[2] = {-1, -1}, wgm[2] = {-1, -1};
};

Margins margins(const Real &num, const Real &den, bool discrete) {
  const int32_t degNum = static_cast<int32_t>(num.size()) - 1, degDen = static_cast<int32_t>(den.size()) - 1;
  // Exactly the stated work, so that a read past it is caught.
  Real work(static_cast<size_t>(discrete ? CalcDMarginsWorkSize(degDen) : CalcMarginsWorkSize(degDen)));
  Margins m;
  m.result = discrete ? CalcDMargins(den.data(), degDen, num.data(), degNum, &m.pm, &m.wpm, m.gm, m.wgm, work.data())
                      : CalcMargins(den.data(), degDen, num.data(), degNum, &m.pm, &m.wpm, m.gm, m.wgm, work.data());
  return m;
}

TEST(CalcMargins, ThirdOrderLag) {
  // |L(iw)| = 1 at w^2 = 2^(2/3) - 1; the phase reaches -pi at w = sqrt(3), where L = -1/4.
  const Margins m = margins({2}, {1, 3, 3, 1}, false);
  ASSERT_EQ(m.result, 1);
  const double wc = std::sqrt(std::cbrt(4.0) - 1);
  EXPECT_NEAR(m.gm[0], -0.5, 1e-12);
  EXPECT_NEAR(m.gm[1], 4, 1e-6);
  EXPECT_NEAR(m.wgm[0], 0, 1e-12);
  EXPECT_NEAR(m.wgm[1], std::sqrt(3.0), 1e-6);
  EXPECT_NEAR(m.pm, M_PI - 3 * std::atan(wc), 1e-6);
  EXPECT_NEAR(m.wpm, wc, 1e-6);
}

TEST(CalcMargins, GainMarginAtInfiniteFrequency) {
  // 0.4(2 - s)/(s + 1): k L stays stable for -1.25 < k < 2.5, the upper bound met as w -> Inf
  // (L -> -0.4, the point z = -1); |L| < 1 everywhere, so no phase margin.
  const Margins m = margins({-0.4, 0.8}, {1, 1}, false);
  ASSERT_EQ(m.result, 1);
  EXPECT_NEAR(m.gm[0], -1.25, 1e-12);
  EXPECT_NEAR(m.gm[1], 2.5, 1e-12);
  EXPECT_EQ(m.wgm[0], 0);
  EXPECT_EQ(m.wgm[1], INFINITY);
  EXPECT_EQ(m.pm, 10);
}

// Strictly proper loops reach L = 0 at infinite frequency, a real-axis crossing whose critical
// gain is infinite: Routh's test gives the stable gain factors k of each closed loop, all the
// way up. 2/(s+1)^2: s^2 + 2s + 1 + 2k, k > -1/2. (4s+2)/(s^3+2s^2+3s+1): s^3 + 2s^2 +
// (3+4k)s + 1+2k, k > -1/2 (and 2(3+4k) > 1+2k). 1/(s^2+s+1) and (s+1)/(s^3+...) alike.
TEST(CalcMargins, StrictlyProperLoopsHaveAnInfiniteGainMarginAtInfiniteFrequency) {
  struct Case {
    const char *what;
    Real num, den;
    double lower;
  };
  const Case cases[] = {
      {"2/(s+1)^2", {2}, {1, 2, 1}, -0.5},
      {"(4s+2)/(s^3+2s^2+3s+1)", {4, 2}, {1, 2, 3, 1}, -0.5},
      {"1/(s^2+s+1)", {1}, {1, 1, 1}, -1},
      {"leading zeros: (0s+2)/(s+1)^2", {0, 0, 2}, {1, 2, 1}, -0.5},
      {"(s+3)/(s+1)^3", {1, 3}, {1, 3, 3, 1}, -1.0 / 3},
  };
  for (const Case &c : cases) {
    const Margins m = margins(c.num, c.den, false);
    ASSERT_EQ(m.result, 1) << c.what;
    EXPECT_NEAR(m.gm[0], c.lower, 1e-12) << c.what;
    EXPECT_EQ(m.wgm[0], 0) << c.what;
    EXPECT_EQ(m.gm[1], INFINITY) << c.what;
    EXPECT_EQ(m.wgm[1], INFINITY) << c.what;
  }
}

TEST(CalcMargins, UnstableLoopsLeaveTheOutputsAlone) {
  struct Case {
    const char *what;
    Real num, den;
    bool discrete;
  };
  const Case cases[] = {
      {"10/(s+1)^3", {10}, {1, 3, 3, 1}, false},
      {"num = -den, constant", {-1}, {1}, false},
      {"num = -den, first order", {-1, -2}, {1, 2}, false},
      {"num = -den, discrete", {-1, 0.5}, {1, -0.5}, true},
      {"closed-loop root on the unit circle", {0.5}, {1, 0.5}, true}, // z + 1
      {"closed-loop root outside", {1.7}, {1, -0.5}, true},           // z + 1.2
  };
  for (const Case &c : cases) {
    const Margins m = margins(c.num, c.den, c.discrete);
    EXPECT_EQ(m.result, 0) << c.what;
    EXPECT_EQ(m.pm, -1) << c.what;
    EXPECT_EQ(m.gm[0], -1) << c.what;
    EXPECT_EQ(m.wgm[1], -1) << c.what;
  }
}

TEST(CalcDMargins, ConstantLoop) {
  // den + k num = 1 + 0.5 k has no roots and vanishes at k = -2 alone: the interval is
  // (-2, Inf), its lower end where L = 0.5 is real (at z = 1 first); L vanishes nowhere, so the
  // upper end, which does not exist, is put at the end of the boundary, pi. No gain crossover.
  const Margins m = margins({0.5}, {1}, true);
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m.gm[0], -2);
  EXPECT_EQ(m.gm[1], INFINITY);
  EXPECT_EQ(m.wgm[0], 0);
  EXPECT_EQ(m.wgm[1], M_PI);
  EXPECT_EQ(m.pm, 10);
}

TEST(CalcDMargins, DiscreteIntegrator) {
  // L = 0.5/(z-1) = -1/4 - (i/4) cot(theta/2): z - 1 + 0.5 k has its root 1 - 0.5 k inside the
  // unit circle for 0 < k < 4: the pole at z = 1 ends the interval at 0, z = -1 (L = -1/4) at 4;
  // |L| = 1 at sin(theta/2) = 1/4, where the phase margin is atan(sqrt(15)).
  const Margins m = margins({0.5}, {1, -1}, true);
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m.gm[0], 0);
  EXPECT_NEAR(m.gm[1], 4, 1e-12);
  EXPECT_EQ(m.wgm[0], 0);
  EXPECT_EQ(m.wgm[1], M_PI);
  EXPECT_NEAR(m.pm, std::atan(std::sqrt(15.0)), 1e-6);
  EXPECT_NEAR(m.wpm, 2 * std::asin(0.25), 1e-6);
}

TEST(CalcDMargins, AgreesWithTheContinuousLoopMappedByTustin) {
  // The continuous loop and the discrete loop it becomes with its time scale 2^e taken out and
  // s = (z-1)/(z+1) have the same margins, angles mapped back by w = 2^e tan(theta/2), to
  // rounding.
  const Real num = {0.2, 0.5, 1, 2}, den = {1, 4, 6, 4};
  const Margins c = margins(num, den, false);
  const int32_t e = RootScaleExponent(den.data(), 3);
  EXPECT_EQ(e, 2); // the size of 4, the largest of 4, 6^(1/2) and 4^(1/3)
  Real numS(4), denS(4), numZ(4), denZ(4), work(4);
  ScaleTimeOfTransferFunction(num.data(), 3, den.data(), 3, e, numS.data(), denS.data());
  SubstRat(numS.data(), 3, denS.data(), 3, 1, -1, 1, 1, 1, numZ.data(), denZ.data(), work.data());
  const Margins d = margins(numZ, denZ, true);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(d.result, 1);
  EXPECT_NEAR(c.pm, d.pm, 1e-14 * c.pm);
  EXPECT_NEAR(c.wpm, std::ldexp(std::tan(d.wpm / 2), e), 1e-14 * c.wpm);
  EXPECT_NEAR(c.gm[0], d.gm[0], 1e-14 * std::fabs(c.gm[0]));
  EXPECT_EQ(c.gm[1], INFINITY); // den + k num is stable for every k > -2
  EXPECT_EQ(d.gm[1], INFINITY);
}

// Crossings next to the ends of the sweep (z = 1 and z = -1, w = 0 and w = Inf), each against
// its closed form: a crossing is never placed at a negative angle, nor beyond pi, nor lost.
// Expected values that are NaN are not checked; tolerances are relative.
struct EndCase {
  const char *what;
  Real num, den;
  bool discrete;
  double pm, wpm, gm0, gm1, wgm0, wgm1;
};

void expectRelative(double got, double want, double tol, const char *what, const char *name) {
  if (std::isnan(want)) return;
  if (std::isinf(want) || want == 0) {
    EXPECT_EQ(got, want) << what << ": " << name;
    return;
  }
  EXPECT_NEAR(got, want, tol * std::fabs(want)) << what << ": " << name;
}

// |L(iw)| = 1 for 1.001/(s/a+1)^3 at w = a sqrt(1.001^(2/3) - 1); phase -3 atan(w/a);
// the closed loop with k L is stable for -1 < 1.001 k < 8, the upper end at w = a sqrt(3).
EndCase thirdOrderLag(const char *what, double a) {
  const double w = std::sqrt(std::pow(1.001, 2.0 / 3) - 1);
  return {what, {1.001 * a * a * a}, {1, 3 * a, 3 * a * a, a * a * a}, false,
          M_PI - 3 * std::atan(w), a * w, -1 / 1.001, 8 / 1.001, 0, std::sqrt(3.0) * a};
}

// (a s + 0.5)/(s + 1): |L(iw)|^2 = (a^2 w^2 + 0.25)/(w^2 + 1) = 1 at w^2 = 0.75/(a^2 - 1), far
// above the pole for a next to 1 (next to z = -1 on the circle).
EndCase biproperNearOne(const char *what, double a) {
  const double w = std::sqrt(0.75 / ((a - 1) * (a + 1)));
  const Cplx L = Cplx(0.5, a * w) / Cplx(1, w);
  return {what, {a, 0.5}, {1, 1}, false, std::abs(std::arg(-L)), w, NAN, NAN, NAN, NAN};
}

// k/(z - 0.5): |L| = 1 where |z - 0.5|^2 = 1.25 - cos(theta) = k^2; k/(z - 0.5) k' stable for
// -0.5 < k k' < 1.5, the ends at z = 1 and z = -1. With -k/(z + 0.5) (z -> -z) the same next to
// pi: crossover at pi - theta, the ends swapped.
EndCase firstOrderNearOne(const char *what, double k, bool mirrored) {
  const double theta = std::acos(1.25 - k * k);
  const Cplx z = std::polar(1.0, theta), L = k / (z - 0.5);
  if (!mirrored) return {what, {k}, {1, -0.5}, true, std::abs(std::arg(-L)), theta, -0.5 / k, 1.5 / k, 0, M_PI};
  return {what, {-k}, {1, 0.5}, true, std::abs(std::arg(-L)), M_PI - theta, -0.5 / k, 1.5 / k, M_PI, 0};
}

// k/(z - 1) = -k/2 - i (k/2) cot(theta/2): |L| = 1 at sin(theta/2) = k/2, phase margin
// pi/2 - theta/2; the pole at z = 1 ends the interval at 0, z = -1 at 2/k.
EndCase discreteIntegrator(const char *what, double k) {
  const double theta = 2 * std::asin(k / 2);
  return {what, {k}, {1, -1}, true, M_PI / 2 - theta / 2, theta, 0, 2 / k, 0, M_PI};
}

// k/(s(s + 1)): |L(iw)| = 1 at w^2 (w^2 + 1) = k^2, phase margin pi/2 - atan(w).
EndCase continuousIntegrator(const char *what, double k) {
  const double w = std::sqrt(2 * k * k / (std::sqrt(1 + 4 * k * k) + 1));
  return {what, {k}, {1, 1, 0}, false, M_PI / 2 - std::atan(w), w, NAN, NAN, NAN, NAN};
}

// N/(s^2 + 3s + 2) with N = n0 s^2 + n1 s + n2 (n1 small against n0): Routh's test of
// den + k N gives the gain interval (-2/n2, -3/n1), the upper end where the closed loop's roots
// are +-i w, w^2 = (2 + n2 k)/(1 + n0 k): far above the poles, just below z = -1. The same
// loop with s -> 1/s has that crossing at 1/w, just above z = 1, and the ends swapped.
EndCase realAxisNearTheEnds(const char *what, bool lowFrequency) {
  const double n0 = -0.4, n1 = -1.2 - 3e-6, n2 = 0.2 - 3e-6;
  const double k = -3 / n1, w = std::sqrt((2 + n2 * k) / (1 + n0 * k));
  if (!lowFrequency) return {what, {n0, n1, n2}, {1, 3, 2}, false, 10, NAN, -2 / n2, k, 0, w};
  return {what, {n2, n1, n0}, {2, 3, 1}, false, 10, NAN, -2 / n2, k, INFINITY, 1 / w};
}

TEST(CalcMargins, CrossingsNextToTheEndsOfTheSweep) {
  const EndCase cases[] = {
      thirdOrderLag("crossover below the first step", 1),
      thirdOrderLag("the same at 2^-300", std::ldexp(1.0, -300)),
      thirdOrderLag("the same at 2^300", std::ldexp(1.0, 300)),
      biproperNearOne("crossover just below z = -1", 1.0000033),
      biproperNearOne("crossover just below z = -1, another", 1.0000049),
      firstOrderNearOne("discrete crossover below the first step", 0.50005, false),
      firstOrderNearOne("discrete crossover below the first step, closer", 0.50001, false),
      firstOrderNearOne("discrete crossover just below pi", 0.50001, true),
      firstOrderNearOne("discrete crossover just below pi, another", 0.5003, true),
      discreteIntegrator("integrator, crossover below the first step", 1e-3),
      discreteIntegrator("integrator, crossover next to 0", 1e-10),
      continuousIntegrator("continuous integrator, slow crossover", 1e-3),
      continuousIntegrator("continuous integrator, slower crossover", 1e-6),
      realAxisNearTheEnds("real-axis crossing just below z = -1", false),
      realAxisNearTheEnds("real-axis crossing just above z = 1", true),
      // Gain margins met at z = 1 itself (Routh and Schur-Cohn: k > -2 and k > -7/3), at angle
      // 0 exactly, not at a crossing found again a rounding above it.
      {"gain margin at w = 0: 1/(s^3+2s^2+3s+2)", {1}, {1, 2, 3, 2}, false, 10, NAN, -2, 4, 0, std::sqrt(3.0)},
      {"gain margin at z = 1: 0.3/(z^2-0.5z+0.2)", {0.3}, {1, -0.5, 0.2}, true, NAN, NAN, -7.0 / 3, 8.0 / 3, 0,
       std::acos(0.25)},
  };
  for (const EndCase &c : cases) {
    const Margins m = margins(c.num, c.den, c.discrete);
    ASSERT_EQ(m.result, 1) << c.what;
    expectRelative(m.pm, c.pm, 1e-9, c.what, "pm");
    expectRelative(m.wpm, c.wpm, 1e-9, c.what, "wpm");
    expectRelative(m.gm[0], c.gm0, 1e-9, c.what, "gm[0]");
    expectRelative(m.gm[1], c.gm1, 1e-9, c.what, "gm[1]");
    expectRelative(m.wgm[0], c.wgm0, 1e-7, c.what, "wgm[0]");
    expectRelative(m.wgm[1], c.wgm1, 1e-7, c.what, "wgm[1]");
  }
}

// A coefficient that is not a finite number leaves the loop's margins unknown: NaN in every
// output, whichever polynomial holds it.
TEST(CalcMargins, CoefficientsThatAreNotNumbersGiveNaNMargins) {
  const struct {
    const char *what;
    Real num, den;
    bool discrete;
  } cases[] = {
      {"NaN in the denominator", {1}, {1, NAN, 1}, false},
      {"NaN in the numerator", {NAN, 1}, {1, 2, 1}, false},
      {"infinite coefficient", {1}, {1, INFINITY, 1}, false},
      {"discrete, NaN in the numerator", {1, NAN}, {1, 0.5}, true},
      {"discrete, NaN in the denominator", {0.5}, {1, NAN}, true},
  };
  for (const auto &c : cases) {
    const Margins m = margins(c.num, c.den, c.discrete);
    EXPECT_EQ(m.result, 1) << c.what;
    for (const double v : {m.pm, m.wpm, m.gm[0], m.gm[1], m.wgm[0], m.wgm[1]})
      EXPECT_TRUE(std::isnan(v)) << c.what;
  }
}

// The stable interval of gain factors around 1 and the crossings, against closed forms (Routh's
// and the Schur-Cohn tests of den + k num by hand) and the values of an independent search:
// a narrow resonance whose two gain crossovers lie 0.004 apart, a real-axis crossing at a narrow
// resonance far from the gain 1; ends that the rules of a sweep put on the wrong side of 1; poles
// on the boundary, which end the interval at 0. Expected NaN: not checked.
struct IntervalCase {
  const char *what;
  Real num, den;
  bool discrete;
  double tol, gm0, gm1, wgm0, wgm1, pm, wpm;
};

TEST(CalcMargins, TheIntervalAroundOneEndsAtTheNearestCriticalGains) {
  const IntervalCase cases[] = {
      // |L| = 1 at w = 0.8279 and 0.8319, the smaller phase margin 0.10537 at the second.
      {"narrow resonance, two crossovers", {0.0081, 0.00058, 0.0111}, {1, 0.7888, 0.6922, 0.5404}, false, 1e-4, NAN,
       NAN, NAN, NAN, 0.10537, 0.8319},
      // L = 68.2 at w = 0.7608: the closed loop with k = -0.0154 is unstable.
      {"narrow resonance, real-axis crossing", {1.465, 0.000576, 0.2012}, {1, 1.9366, 0.5789, 1.1116}, false, 1e-4,
       -0.014657, INFINITY, 0.7608, NAN, NAN, NAN},
      // (1 + k) s + 1 + 2k: stable for k > -1/2 (and k < -1).
      {"(s+2)/(s+1)", {1, 2}, {1, 1}, false, 1e-12, -0.5, INFINITY, 0, NAN, NAN, NAN},
      // (1 + 2k) s + 3 + k: stable for k > -1/2, where the degree drops (w = Inf).
      {"(2s+1)/(s+3)", {2, 1}, {1, 3}, false, 1e-12, -0.5, INFINITY, INFINITY, NAN, NAN, NAN},
      // (1 + k/2) z - (0.6 + k/10): its root is 1 at k = -1, -1 at k = -8/3.
      {"(0.5z-0.1)/(z-0.6)", {0.5, -0.1}, {1, -0.6}, true, 1e-12, -1, INFINITY, 0, NAN, NAN, NAN},
      // s^3 + 3s^2 + k s + 2k - 1: stable for k > 1/2 alone: an unstable open loop.
      {"(s+2)/(s^3+3s^2-1)", {1, 2}, {1, 3, 0, -1}, false, 1e-12, 0.5, INFINITY, 0, INFINITY, NAN, NAN},
      // s^3 + 3s^2 + 2s + k: 0 < k < 6, the pole at s = 0 the lower end.
      {"1/(s(s+1)(s+2))", {1}, {1, 3, 2, 0}, false, 1e-12, 0, 6, 0, std::sqrt(2.0), NAN, NAN},
      // s^2 + 0.1k s + 1: k > 0, the poles at +-i the lower end; L vanishes at w = 0 (and Inf).
      // |L| = 0.1w/|1 - w^2| = 1 on both sides of w = 1, where L = -+i: phase margin pi/2.
      {"0.1s/(s^2+1)", {0.1, 0}, {1, 0, 1}, false, 1e-12, 0, INFINITY, 1, 0, M_PI / 2, (std::sqrt(4.01) - 0.1) / 2},
      // z^2 + (k - 1.6) z + 1 - k/2: Jury's conditions give 0 < k < 2.4, the poles at
      // e^(+-i acos 0.8) the lower end, z = -1 the upper.
      {"(z-0.5)/(z^2-1.6z+1)", {1, -0.5}, {1, -1.6, 1}, true, 1e-12, 0, 2.4, std::acos(0.8), M_PI, NAN, NAN},
      // 1 + k/2 vanishes at k = -2 alone.
      {"constant 0.5", {0.5}, {1}, false, 1e-12, -2, INFINITY, 0, NAN, NAN, NAN},
  };
  for (const IntervalCase &c : cases) {
    const Margins m = margins(c.num, c.den, c.discrete);
    ASSERT_EQ(m.result, 1) << c.what;
    expectRelative(m.gm[0], c.gm0, c.tol, c.what, "gm[0]");
    expectRelative(m.gm[1], c.gm1, c.tol, c.what, "gm[1]");
    expectRelative(m.wgm[0], c.wgm0, c.tol, c.what, "wgm[0]");
    expectRelative(m.wgm[1], c.wgm1, c.tol, c.what, "wgm[1]");
    expectRelative(m.pm, c.pm, c.tol, c.what, "pm");
    expectRelative(m.wpm, c.wpm, c.tol, c.what, "wpm");
  }
}

// Gains far from 1 at the poles' scale put the gain crossover far out on an asymptote, where
// |L|^2 leaves the range of doubles: k/(s+1)^2 (|L| = k/(1 + w^2) = 1 at w^2 = k - 1, phase
// margin 2 atan(1/w); stable for k > -1) and k(s+1)/s^2 (s^2 + k s + k stable for k > 0;
// w^2 = k (k + sqrt(k^2 + 4))/2, phase margin atan(w)).
TEST(CalcMargins, GainCrossoversFarOutOnTheAsymptotes) {
  for (const double k : {1e20, 1e150, 1e300}) {
    const double w = std::sqrt(k - 1);
    const Margins m = margins({k}, {1, 2, 1}, false);
    ASSERT_EQ(m.result, 1) << k;
    EXPECT_NEAR(m.pm, 2 * std::atan(1 / w), 1e-12 * m.pm) << k;
    EXPECT_NEAR(m.wpm, w, 1e-12 * w) << k;
    EXPECT_EQ(m.gm[1], INFINITY) << k;
  }
  for (const double k : {1e-20, 1e-150}) {
    const double w = std::sqrt(k * (k + std::sqrt(k * k + 4)) / 2);
    const Margins m = margins({k, k}, {1, 0, 0}, false);
    ASSERT_EQ(m.result, 1) << k;
    EXPECT_NEAR(m.pm, std::atan(w), 1e-12 * m.pm) << k;
    EXPECT_NEAR(m.wpm, w, 1e-12 * w) << k;
    EXPECT_EQ(m.gm[0], 0) << k;
    EXPECT_EQ(m.gm[1], INFINITY) << k;
  }
}

// Lightly damped loops (damping 0.002 .. 0.05, one or two resonances, stable in closed loop),
// continuous and discrete, drawn from a fixed seed: their margins against an independent search
// in long double (margin_truth.h), and their gain intervals against the roots of the closed loop:
// stable just inside each finite end, unstable just outside, stable far out where an end does
// not exist.

double uniform(std::mt19937 &gen, double lo, double hi) { return lo + (hi - lo) * (gen() / 4294967296.0); }

double logUniform(std::mt19937 &gen, double lo, double hi) {
  return std::exp(uniform(gen, std::log(lo), std::log(hi)));
}

Real convolve(const Real &a, const Real &b) {
  Real c(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  return c;
}

// A loop with the given number of resonances, their frequencies in [wLow, wHigh] (continuous)
// or angles in [0.2, 2.8] (discrete).
struct LoopShape {
  int32_t modes;
  double wLow, wHigh;
};

margintruth::Loop lightlyDampedLoop(std::mt19937 &gen, bool discrete, LoopShape shape, bool biproper) {
  Real den = {1};
  for (int32_t k = 0; k < shape.modes; ++k) {
    const double zeta = logUniform(gen, 0.002, 0.05);
    if (discrete) {
      const double phi = uniform(gen, 0.2, 2.8), r = std::exp(-zeta * phi);
      den = convolve(den, {1, -2 * r * std::cos(phi), r * r});
    } else {
      const double w = logUniform(gen, shape.wLow, shape.wHigh);
      den = convolve(den, {1, 2 * zeta * w, w * w});
    }
  }
  den = convolve(den, {1, discrete ? -uniform(gen, -0.6, 0.9) : uniform(gen, 0.2, 3)});
  Real num(den.size() - (biproper ? 0 : 1));
  const double gain = logUniform(gen, 0.01, shape.modes > 2 ? 0.3 : 3);
  for (double &c : num) c = gain * uniform(gen, -1, 1);
  return {num, den, discrete};
}

// count loops, stable in closed loop, of one or two resonances between 0.3 and 3, or of many.
std::vector<margintruth::Loop> lightlyDampedLoops(bool discrete, int32_t count, bool many = false) {
  std::mt19937 gen(discrete ? 62u : 26u);
  std::vector<margintruth::Loop> loops;
  while (static_cast<int32_t>(loops.size()) < count) {
    const int32_t k = static_cast<int32_t>(loops.size());
    const LoopShape shape = many ? LoopShape{5 + k % 3, 0.05, 20} : LoopShape{1 + k % 2, 0.3, 3};
    margintruth::Loop loop = lightlyDampedLoop(gen, discrete, shape, discrete && k % 3 == 0);
    if (margintruth::instability(loop, 1) < -1e-9) loops.push_back(loop);
  }
  return loops;
}

void expectClose(double got, long double want, double tol, const std::string &what) {
  if (std::isnan(static_cast<double>(want))) {
    EXPECT_TRUE(std::isnan(got)) << what;
  } else if (std::isinf(static_cast<double>(want)) || want == 0) {
    EXPECT_EQ(got, static_cast<double>(want)) << what;
  } else {
    EXPECT_NEAR(got, static_cast<double>(want), tol * std::fabs(static_cast<double>(want))) << what;
  }
}

void expectTruth(const margintruth::Loop &loop, const std::string &what) {
  const Margins m = margins(loop.num, loop.den, loop.discrete);
  ASSERT_EQ(m.result, 1) << what;
  const margintruth::Truth t = margintruth::truthOf(loop);
  expectClose(m.gm[0], t.lower, 1e-9, what + ": gm[0]");
  expectClose(m.gm[1], t.upper, 1e-9, what + ": gm[1]");
  if (std::isfinite(m.gm[0])) expectClose(m.wgm[0], t.wLower, 1e-9, what + ": wgm[0]");
  if (std::isfinite(m.gm[1])) expectClose(m.wgm[1], t.wUpper, 1e-9, what + ": wgm[1]");
  expectClose(m.pm, t.pm, 1e-9, what + ": pm");
  if (t.pm < 10) expectClose(m.wpm, t.wpm, 1e-9, what + ": wpm");
  // The closed loop's roots at gains beside the ends.
  const double delta = 1e-7;
  for (int32_t end = 0; end < 2; ++end) {
    const double g = m.gm[end], outward = end == 0 ? -1 : 1;
    if (std::isfinite(g)) {
      const double step = delta * std::fmax(std::fabs(g), 1e-3);
      EXPECT_LT(margintruth::instability(loop, g - outward * step), 0) << what << ": inside end " << end;
      EXPECT_GT(margintruth::instability(loop, g + outward * step), 0) << what << ": outside end " << end;
    } else {
      for (const double far : {10.0, 1e3, 1e5})
        EXPECT_LT(margintruth::instability(loop, outward * far), 0) << what << ": far beyond end " << end;
    }
  }
}


TEST(CalcMargins, LightlyDampedLoopsAgreeWithAnIndependentSearch) {
  const std::vector<margintruth::Loop> loops = lightlyDampedLoops(false, 24);
  for (size_t k = 0; k < loops.size(); ++k) expectTruth(loops[k], "continuous loop " + std::to_string(k));
}

TEST(CalcDMargins, LightlyDampedLoopsAgreeWithAnIndependentSearch) {
  const std::vector<margintruth::Loop> loops = lightlyDampedLoops(true, 24);
  for (size_t k = 0; k < loops.size(); ++k) expectTruth(loops[k], "discrete loop " + std::to_string(k));
}

// Loops of degree 11 to 15 with resonances spread over decades: the closed loop's stability is
// decided from the roots of its real and imaginary parts on the boundary, where a reduction of
// its coefficients would lose the signs it is judged by.
TEST(CalcMargins, ManyResonancesOverDecades) {
  const std::vector<margintruth::Loop> loops = lightlyDampedLoops(false, 8, true);
  for (size_t k = 0; k < loops.size(); ++k) expectTruth(loops[k], "continuous loop " + std::to_string(k));
}

TEST(CalcDMargins, ManyResonances) {
  const std::vector<margintruth::Loop> loops = lightlyDampedLoops(true, 8, true);
  for (size_t k = 0; k < loops.size(); ++k) expectTruth(loops[k], "discrete loop " + std::to_string(k));
}

// The same lightly damped loops with time scaled, L(a s) for a = 1e-6 and 1e6: every frequency
// is divided by a, every gain and phase stays.
TEST(CalcMargins, LightlyDampedLoopsAlongTheTimeScale) {
  const std::vector<margintruth::Loop> loops = lightlyDampedLoops(false, 8);
  for (size_t k = 0; k < loops.size(); ++k) {
    const Margins base = margins(loops[k].num, loops[k].den, false);
    for (const double a : {1e-6, 1e6}) {
      Real num = loops[k].num, den = loops[k].den;
      for (size_t j = 0; j < num.size(); ++j) num[j] *= std::pow(a, static_cast<double>(num.size() - 1 - j));
      for (size_t j = 0; j < den.size(); ++j) den[j] *= std::pow(a, static_cast<double>(den.size() - 1 - j));
      const Margins m = margins(num, den, false);
      const std::string what = "loop " + std::to_string(k) + " at " + std::to_string(a);
      ASSERT_EQ(m.result, 1) << what;
      for (int32_t end = 0; end < 2; ++end) {
        expectClose(m.gm[end], base.gm[end], 1e-9, what + ": gm");
        if (std::isfinite(m.gm[end])) expectClose(m.wgm[end] * a, base.wgm[end], 1e-9, what + ": wgm");
      }
      expectClose(m.pm, base.pm, 1e-9, what + ": pm");
      if (base.pm < 10) expectClose(m.wpm * a, base.wpm, 1e-9, what + ": wpm");
    }
  }
}

} // namespace
