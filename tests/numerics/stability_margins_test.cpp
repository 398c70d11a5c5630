// The stability-margin kernels against loops whose margins have closed forms: 2/(s+1)^3 (gain
// factors -1/2 .. 4, crossover at sqrt(2^(2/3) - 1)), 0.4(2-s)/(s+1) (gain margin at infinite
// frequency), a constant loop, the discrete integrator 0.5/(z-1); and unstable loops, including
// num = -den whose closed-loop polynomial vanishes identically.
#include <cmath>

#include <gtest/gtest.h>

#include "numerics/control/lti_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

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
  // Every point lies on the real axis: the first gives -1/0.5, no gain crossover.
  const Margins m = margins({0.5}, {1}, true);
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m.gm[0], -2);
  EXPECT_EQ(m.gm[1], -2);
  EXPECT_EQ(m.wgm[0], 0);
  EXPECT_EQ(m.wgm[1], 0);
  EXPECT_EQ(m.pm, 10);
}

TEST(CalcDMargins, DiscreteIntegrator) {
  // L = 0.5/(z-1) = -1/4 - (i/4) cot(theta/2): the pole at z = 1 starts the margins at
  // [-Inf, Inf] over [0, pi]; z = -1 (L = -1/4) gives the upper gain 4; |L| = 1 at
  // sin(theta/2) = 1/4, where the phase margin is atan(sqrt(15)).
  const Margins m = margins({0.5}, {1, -1}, true);
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m.gm[0], -INFINITY);
  EXPECT_NEAR(m.gm[1], 4, 1e-12);
  EXPECT_EQ(m.wgm[0], 0);
  EXPECT_EQ(m.wgm[1], M_PI);
  EXPECT_NEAR(m.pm, std::atan(std::sqrt(15.0)), 1e-6);
  EXPECT_NEAR(m.wpm, 2 * std::asin(0.25), 1e-6);
}

TEST(CalcDMargins, AgreesWithTheContinuousLoopMappedByTustin) {
  // CalcMargins is CalcDMargins on the loop with its time scale 2^e taken out, mapped by
  // s = (z-1)/(z+1), angles mapped back (w = 2^e tan(theta/2)), for a loop without zeros at
  // infinite frequency (those the continuous kernel keeps exact).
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
  EXPECT_EQ(c.pm, d.pm);
  EXPECT_EQ(c.wpm, std::ldexp(std::tan(d.wpm / 2), e));
  EXPECT_EQ(c.gm[0], d.gm[0]);
  EXPECT_EQ(c.gm[1], d.gm[1]);
}

} // namespace
