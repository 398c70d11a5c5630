// The Nyquist and Nichols curve samplers and the root-locus tracer on their own: worked
// examples, the empty results of a too small array, and the loops that must end for any range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "graphics/graphics.h"
#include "tests/graphics/polynomial_from_roots.h"

namespace {

constexpr int32_t kRoom = 20000;

struct Curve {
  int32_t n = 0;
  std::vector<double> x, y, p;
};

Curve readCurve(const std::vector<double> &out, bool withParam) {
  Curve c;
  c.n = static_cast<int32_t>(out[0]);
  c.x.assign(out.begin() + 1, out.begin() + 1 + c.n);
  c.y.assign(out.begin() + 1 + c.n, out.begin() + 1 + 2 * c.n);
  if (withParam) c.p.assign(out.begin() + 1 + 2 * c.n, out.begin() + 1 + 3 * c.n);
  return c;
}

TEST(NyquistSampling, StaticGainTakesTheCoarseStepsToPi) {
  // G = 2: 65 points at (2, 0): 0, 0.05 .. 3.10, pi, and pi again for the closing point.
  std::vector<double> out(kRoom);
  const double num[1] = {2}, den[1] = {1};
  const int32_t used = ZRDNyquist(den, 0, num, 0, 0, 0, M_PI, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 400);
  EXPECT_EQ(used, 196);
  const Curve c = readCurve(out, true);
  ASSERT_EQ(c.n, 65);
  for (int32_t k = 0; k < 65; ++k) {
    EXPECT_EQ(c.x[k], 2);
    EXPECT_EQ(c.y[k], 0);
  }
  for (int32_t k = 0; k < 63; ++k) EXPECT_NEAR(c.p[k], 0.05 * k, 1e-12) << k;
  EXPECT_EQ(c.p[63], M_PI);
  EXPECT_EQ(c.p[64], M_PI);
}

TEST(NyquistSampling, TooSmallAnArrayGivesAnEmptyCurve) {
  std::vector<double> out(kRoom, 7);
  const double num[1] = {1}, den[2] = {1, 1};
  EXPECT_EQ(ZRDNyquist(den, 1, num, 0, 0, 0, M_PI, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 4), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(ZRNichols(den, 1, num, 0, 0, 0, 0, 0, 0.05, 0.05, 0, 1, -1e18, 1e18, -1e18, 1e18, out.data(), 40, 100), 1);
  EXPECT_EQ(out[0], 0);
}

TEST(NyquistSampling, ContinuousCurveAgreesWithTheModelAndEndsAtInfinity) {
  std::vector<double> out(kRoom);
  const double num[1] = {1}, den[3] = {1, 2, 2};
  const int32_t used = ZRNyquist(den, 2, num, 0, 0, 0, 0, 0, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 800);
  const Curve c = readCurve(out, true);
  EXPECT_EQ(used, 3 * c.n + 1);
  EXPECT_GT(c.n, 20);
  EXPECT_EQ(c.p[c.n - 1], INFINITY);
  for (int32_t k = 0; k + 1 < c.n && std::isfinite(c.p[k]); ++k) {
    const double w = c.p[k];
    const double dr = 2 - w * w, di = 2 * w, d2 = dr * dr + di * di; // 1/(2 - w^2 + 2jw)
    EXPECT_NEAR(c.x[k], dr / d2, 1e-12) << w;
    EXPECT_NEAR(c.y[k], -di / d2, 1e-12) << w;
  }
  // Consecutive points stay within the tolerance of each other or of a line through them.
  for (int32_t k = 1; k < c.n; ++k) EXPECT_LT(std::fabs(c.x[k] - c.x[k - 1]) + std::fabs(c.y[k] - c.y[k - 1]), 0.2);
}

TEST(NyquistSampling, UnstablePoleAtOneIsNotLostToNormalisation) {
  // 1/(s - 1): the substituted denominator's leading coefficient vanishes.
  std::vector<double> out(kRoom);
  const double num[1] = {1}, den[2] = {1, -1};
  ZRNyquist(den, 1, num, 0, 0, 0, 0, 0, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 400);
  const Curve c = readCurve(out, true);
  ASSERT_GT(c.n, 2);
  EXPECT_EQ(c.x[0], -1);
  for (int32_t k = 0; k < c.n; ++k) EXPECT_TRUE(std::isfinite(c.x[k]) && std::isfinite(c.y[k])) << k;
}

TEST(NyquistSampling, NegativeFrequenciesMirrorTheCurve) {
  std::vector<double> pos(kRoom), neg(kRoom);
  const double num[1] = {1}, den[3] = {1, 1, 1};
  ZRNyquist(den, 2, num, 0, 0.5, 0, 0, 0, 0.05, 1, -50, 50, -50, 50, pos.data(), kRoom, 800);
  ZRNyquist(den, 2, num, 0, 0.5, 1, 0, 0, 0.05, 1, -50, 50, -50, 50, neg.data(), kRoom, 800);
  const Curve a = readCurve(pos, true), b = readCurve(neg, true);
  ASSERT_EQ(a.n, b.n);
  for (int32_t k = 1; k + 1 < a.n; ++k) {
    EXPECT_EQ(b.x[k], a.x[k]);
    EXPECT_EQ(b.y[k], -a.y[k]);
    EXPECT_EQ(b.p[k], -a.p[k]);
  }
}

TEST(NyquistSampling, CurveFromFarOutsideKeepsOnePointBeforeItEnters) {
  // 1000/(s + 1) enters the window [-50, 50]^2 near w = 20; what lies before is dropped.
  std::vector<double> out(kRoom);
  const double num[1] = {1000}, den[2] = {1, 1};
  ZRNyquist(den, 1, num, 0, 0, 0, 0, 0, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 400);
  const Curve c = readCurve(out, true);
  ASSERT_GT(c.n, 3);
  EXPECT_GT(std::hypot(c.x[0], c.y[0]), 50);
  EXPECT_LT(std::hypot(c.x[1], c.y[1]), 100);
  EXPECT_GT(c.p[0], 10);
}

TEST(NyquistSampling, RangesBeyondTheHalfCircleEnd) {
  std::vector<double> out(kRoom);
  const double num[1] = {1}, den[2] = {1, 0.5};
  // Angles far above pi, frequencies below 0: clamped to the half circle.
  EXPECT_GT(ZRDNyquist(den, 1, num, 0, 0, 1e17, 2e17, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 400), 0);
  EXPECT_GT(ZRNyquist(den, 1, num, 0, 0, 0, -5, -1, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 400), 0);
  EXPECT_GT(ZRDNichols(den, 1, num, 0, 0, -3, NAN, 0.05, 0.05, 0, 1, -1e18, 1e18, -1e18, 1e18, out.data(), kRoom, 100), 0);
}

TEST(NyquistSampling, CurveThatJumpsBetweenNeighbouringAnglesEnds) {
  // (s^29 + ... + 1)/s^2: near w = 4.7 the substituted polynomials evaluate to rounding noise of
  // size 1e18, so the computed curve jumps in and out of the window between adjacent doubles;
  // the refinement once halved such an interval for ever.
  std::vector<double> out(kRoom);
  double num[30];
  for (double &c : num) c = 1;
  const double den[3] = {1, 0, 0};
  const int32_t used = ZRNyquist(den, 2, num, 29, 0, 0, 0, 0, 0.05, 1, -50, 50, -50, 50, out.data(), kRoom, 800);
  const Curve c = readCurve(out, true);
  EXPECT_EQ(used, 3 * c.n + 1);
  EXPECT_GT(c.n, 2);
  for (int32_t k = 1; k < c.n; ++k) EXPECT_GE(c.p[k], c.p[k - 1]) << k;
}

TEST(NicholsSampling, PureDelayOfThreeSamplesUnwrapsToMinusThreePi) {
  std::vector<double> out(kRoom);
  const double num[1] = {1}, den[4] = {1, 0, 0, 0};
  ZRDNichols(den, 3, num, 0, 0, 0, M_PI, 0.05, 0.05, 0, 1, -1e18, 1e18, -1e18, 1e18, out.data(), kRoom, 300);
  const Curve c = readCurve(out, true);
  ASSERT_GT(c.n, 10);
  EXPECT_EQ(c.x[0], 0);
  for (int32_t k = 0; k < c.n; ++k) {
    EXPECT_NEAR(c.y[k], 1, 1e-15);
    EXPECT_NEAR(c.x[k], -3 * c.p[k], 1e-12) << k;
    if (k > 0) {
      EXPECT_LE(c.x[k] - c.x[k - 1], 0.05 + 1e-12);
    }
  }
  EXPECT_NEAR(c.x[c.n - 1], -3 * M_PI, 1e-12);
}

TEST(NicholsSampling, ContinuousDelayLowersThePhase) {
  std::vector<double> out(kRoom);
  const double num[1] = {1}, den[2] = {1, 1};
  ZRNichols(den, 1, num, 0, 0.5, 0, 0, 10, 0.05, 0.05, 0, 1, -1e18, 1e18, -1e18, 1e18, out.data(), kRoom, 100);
  const Curve c = readCurve(out, true);
  ASSERT_GT(c.n, 5);
  EXPECT_NEAR(c.p[c.n - 1], 10, 1e-12);
  for (int32_t k = 1; k < c.n; ++k) EXPECT_NEAR(c.x[k], -std::atan(c.p[k]) - 0.5 * c.p[k], 1e-12) << c.p[k];
}

// Root locus: the branches of den + k num, [count, x..., y...] per branch, then -1.
TEST(RootLocus, OnePoleSlidesOutOfTheWindow) {
  // One branch of two points: the pole, and where the root that slid along the axis ended, left
  // of the window.
  std::vector<double> out(kRoom);
  const double den[2] = {1, 1}, num[1] = {1};
  const int32_t used = ZRRootLocus(den, 1, num, 0, 0.02, -2.2, 2.2, -2.2, 2.2, out.data(), kRoom, 500);
  ASSERT_EQ(used, 6);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -1);
  EXPECT_LT(out[2], -2.2);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], -1);
}

TEST(RootLocus, NothingToTraceGivesTheEndMark) {
  std::vector<double> out(kRoom, 7);
  const double den[3] = {1, 3, 2}, num[1] = {1}, gain[1] = {2};
  // Too small an array (S <= 4), a model of degree 0.
  EXPECT_EQ(ZRRootLocus(den, 2, num, 0, 0.02, -2, 2, -2, 2, out.data(), 2 * 26 + 21 + 9, 500), 1);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(ZRRootLocus(gain, 0, num, 0, 0.02, -2, 2, -2, 2, out.data(), kRoom, 500), 1);
  EXPECT_EQ(out[0], -1);
}

TEST(RootLocus, ZeroNumeratorLeavesThePoles) {
  std::vector<double> out(kRoom);
  const double den[3] = {1, 3, 2}, zero[1] = {0};
  const int32_t used = ZRRootLocus(den, 2, zero, 0, 0.02, -2, 2, -2, 2, out.data(), kRoom, 500);
  ASSERT_EQ(used, 7);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 1);
  EXPECT_DOUBLE_EQ(std::fmin(out[1], out[4]), -2);
  EXPECT_DOUBLE_EQ(std::fmax(out[1], out[4]), -1);
  EXPECT_EQ(out[6], -1);
}

// Branch b of the output: its points.
std::vector<std::pair<double, double>> branch(const std::vector<double> &out, int32_t b) {
  int32_t at = 0;
  for (int32_t k = 0; k < b; ++k) at += 1 + 2 * static_cast<int32_t>(out[at]);
  const int32_t c = static_cast<int32_t>(out[at]);
  std::vector<std::pair<double, double>> pts;
  for (int32_t i = 0; i < c; ++i) pts.push_back({out[at + 1 + i], out[at + 1 + c + i]});
  return pts;
}

TEST(RootLocus, BranchesLeaveTheAxisAtTheBreakawayAsConjugates) {
  // s^2 + 2s + k: the poles 0 and -2 meet at -1 and leave the axis along Re s = -1.
  std::vector<double> out(kRoom);
  const double den[3] = {1, 2, 0}, num[1] = {1};
  ZRRootLocus(den, 2, num, 0, 0.02, -2.2, 0.2, -2.2, 2.2, out.data(), kRoom, 1000);
  const auto a = branch(out, 0), b = branch(out, 1);
  ASSERT_GT(a.size(), 3u);
  ASSERT_EQ(a.size(), b.size());
  bool axisPoint = false;
  for (size_t i = 0; i < a.size(); ++i) {
    axisPoint = axisPoint || (a[i].second == 0 && std::fabs(a[i].first + 1) < 1e-6);
    if (a[i].second != 0) {
      EXPECT_NEAR(a[i].first, -1, 1e-9);
      EXPECT_EQ(b[i].first, a[i].first);
      EXPECT_EQ(b[i].second, -a[i].second);
    }
  }
  EXPECT_TRUE(axisPoint);
}

TEST(RootLocus, EqualDegreesEndAtTheZerosAndMoreZerosStartThere) {
  std::vector<double> out(kRoom);
  const double den[3] = {1, 3, 2}, num[3] = {1, 7, 12}; // poles -1, -2; zeros -3, -4
  ZRRootLocus(den, 2, num, 2, 0.1, -5, 1, -3, 3, out.data(), kRoom, 4000);
  for (int32_t b = 0; b < 2; ++b) {
    const auto pts = branch(out, b);
    ASSERT_GE(pts.size(), 2u);
    const double end = pts.back().first;
    EXPECT_TRUE(std::fabs(end + 3) < 1e-6 || std::fabs(end + 4) < 1e-6) << end;
  }
  // One pole, two zeros: the numerator leads and the branches start at the zeros.
  const double pole[2] = {1, 1}, zeros[3] = {1, 5, 6};
  ZRRootLocus(pole, 1, zeros, 2, 0.02, -5, 1, -3, 3, out.data(), kRoom, 1000);
  const double s0 = branch(out, 0).front().first, s1 = branch(out, 1).front().first;
  EXPECT_DOUBLE_EQ(std::fmin(s0, s1), -3);
  EXPECT_DOUBLE_EQ(std::fmax(s0, s1), -2);
}

// p(s) and the scale of its evaluation, the sum of |p_k| |s|^k.
std::complex<double> evaluate(const std::vector<double> &p, std::complex<double> s, double *scale) {
  std::complex<double> v = 0;
  double a = 0;
  for (double c : p) {
    v = v * s + c;
    a = a * std::abs(s) + std::fabs(c);
  }
  *scale = a;
  return v;
}

// Every traced point lies on the locus: den(s) + K num(s) = 0 for a real K >= 0 (K infinite at a
// zero), that is den(s) conj(num(s)) real and at most 0, to rounding relative to the evaluation.
// Every branch that does not end at a zero runs out of the window along an asymptote: its last
// point lies beyond an edge, seen from the centroid (sum of roots of the larger polynomial less
// those of the other, over the difference of degrees) at an angle (2k + 1) 180 / (n - m) degrees.
TEST(RootLocus, BranchesRunOutAlongTheirAsymptotesOnTheLocus) {
  struct Case {
    const char *name;
    std::vector<double> poles, zeros;
    double xmin, xmax, ymin, ymax, degrees; // the window, the angle tolerance at the far ends
  };
  std::vector<double> ten, twenty;
  for (int k = 1; k <= 20; ++k) {
    if (k <= 10) ten.push_back(-k);
    twenty.push_back(-k);
  }
  const Case cases[] = {
      {"1/(s(s+1)(s+2))", {0, -1, -2}, {}, -5, 2, -4, 4, 6},
      {"(s+2)/(s(s+1)(s+3)(s+4)(s+6))", {0, -1, -3, -4, -6}, {-2}, -7, 1, -3, 3, 6},
      {"ten poles", ten, {}, -12, 1, -6, 6, 6},
      // Twenty poles need a gain near 1e20 to leave the window: far past the finest halving of t.
      {"twenty poles, one zero", twenty, {-0.5}, -21.4, 0.4, -10.9, 10.9, 6},
      // More zeros than poles: the numerator leads and its extra branches run out.
      {"s(s+2)(s+3)/(s+1)", {-1}, {0, -2, -3}, -4, 1, -3, 3, 6},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<double> den = fromRoots(k.poles), num = fromRoots(k.zeros);
    const int32_t n = static_cast<int32_t>(k.poles.size()), m = static_cast<int32_t>(k.zeros.size());
    const std::vector<double> &lead = n >= m ? k.poles : k.zeros, &other = n >= m ? k.zeros : k.poles;
    const int32_t excess = std::abs(n - m), branches = std::max(n, m);
    double centroid = 0;
    for (double r : lead) centroid += r / excess;
    for (double r : other) centroid -= r / excess;
    std::vector<double> out(200000);
    // The tolerance of a few pixels of a view about 1000 pixels wide, as the plot command gives.
    const double tol = 0.02 + 0.005 * (k.xmax - k.xmin);
    ZRRootLocus(den.data(), n, num.data(), m, tol, k.xmin, k.xmax, k.ymin, k.ymax, out.data(),
                static_cast<int32_t>(out.size()), 500 * branches);
    int32_t runaways = 0;
    for (int32_t b = 0; b < branches; ++b) {
      const auto pts = branch(out, b);
      ASSERT_FALSE(pts.empty()) << b;
      for (const auto &[x, y] : pts) {
        double dScale = 0, nScale = 0;
        const std::complex<double> s(x, y);
        const std::complex<double> q = evaluate(den, s, &dScale) * std::conj(evaluate(num, s, &nScale));
        EXPECT_LE(std::fabs(q.imag()), 1e-9 * dScale * nScale) << b << ": " << x << ", " << y;
        EXPECT_LE(q.real(), 1e-9 * dScale * nScale) << b << ": " << x << ", " << y;
      }
      const auto [x, y] = pts.back();
      bool atEnd = false; // at a root of the smaller polynomial
      for (double r : other) atEnd = atEnd || std::hypot(x - r, y) < 1e-6;
      if (atEnd) continue;
      ++runaways;
      EXPECT_TRUE(x < k.xmin || x > k.xmax || y < k.ymin || y > k.ymax) << b << " ends inside at " << x << ", " << y;
      const double angle = std::atan2(y, x - centroid) * 180 / M_PI, step = 360.0 / excess;
      const double off = std::remainder(angle - step / 2, step); // from the nearest asymptote
      EXPECT_LE(std::fabs(off), k.degrees) << b << " ends at " << x << ", " << y << ", angle " << angle;
    }
    EXPECT_EQ(runaways, excess);
  }
}

// A pole of multiplicity n under a gain k: the roots -1 + k^(1/n) e^(i (2j + 1) 180 / n degrees)
// run out along n straight rays. Every ray is drawn whole, from near the pole out of the window:
// no point that is not a number (the renderer shows it as a gap) and no line from one ray across
// to another (branches mixed up after a step whose roots were not found). Near the pole, which
// the root search finds only roughly, the branches may trade rays.
TEST(RootLocus, AMultiplePoleGivesWholeRays) {
  constexpr double kNear = 0.25; // the pole's neighbourhood
  const double xmin = -2.5, xmax = 0.5, ymin = -1.2, ymax = 1.2;
  for (const int32_t n : {6, 7, 9, 10, 12, 13, 15, 20}) {
    SCOPED_TRACE(n);
    std::vector<double> den{1};
    for (int32_t k = 0; k < n; ++k) {
      den.push_back(0);
      for (size_t j = den.size() - 1; j > 0; --j) den[j] += den[j - 1];
    }
    const double num[1] = {1};
    std::vector<double> out(200000);
    ZRRootLocus(den.data(), n, num, 0, 0.035, xmin, xmax, ymin, ymax, out.data(), static_cast<int32_t>(out.size()),
                500 * n);
    // The ray of a point (-1 when it lies on none) and its distance from the pole.
    auto rayOf = [&](double x, double y) {
      // Whole on a ray; the roots of a blend of degree 20 lie within a few thousandths of theirs.
      const double turns = std::atan2(y, x + 1) / (2 * M_PI) * n - 0.5;
      return std::fabs(turns - std::round(turns)) < 0.05 ? static_cast<int32_t>((std::lround(turns) % n + n) % n) : -1;
    };
    std::vector<std::vector<std::pair<double, double>>> spans(n); // radii along each ray
    for (int32_t b = 0; b < n; ++b) {
      const auto pts = branch(out, b);
      for (size_t i = 0; i < pts.size(); ++i) {
        const auto [x, y] = pts[i];
        ASSERT_FALSE(std::isnan(x) || std::isnan(y)) << "branch " << b;
        if (i == 0) continue;
        const auto [px, py] = pts[i - 1];
        const double r = std::hypot(x + 1, y), pr = std::hypot(px + 1, py);
        if (r < kNear && pr < kNear) continue;
        // A line that leaves the real axis (a breakaway) or the pole's neighbourhood takes the
        // ray of its other end.
        const bool fromPole = pr < kNear || (py == 0 && y != 0), toPole = r < kNear || (y == 0 && py != 0);
        const int32_t j = toPole ? rayOf(px, py) : rayOf(x, y);
        if (fromPole || toPole) {
          if (j >= 0) spans[j].push_back({0, std::fmax(r, pr)});
          continue;
        }
        EXPECT_GE(j, 0) << "branch " << b << " off the rays at " << x << ", " << y;
        EXPECT_EQ(rayOf(px, py), j) << "branch " << b << " crosses from " << px << ", " << py << " to " << x << ", " << y;
        if (j >= 0) spans[j].push_back({std::fmin(r, pr), std::fmax(r, pr)});
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      const double angle = (2 * j + 1) * M_PI / n, c = std::cos(angle), s = std::sin(angle);
      // Where the ray leaves the window.
      double exit = 1e300;
      if (c > 0) exit = std::fmin(exit, (xmax + 1) / c);
      if (c < 0) exit = std::fmin(exit, (xmin + 1) / c);
      if (s > 0) exit = std::fmin(exit, ymax / s);
      if (s < 0) exit = std::fmin(exit, ymin / s);
      std::sort(spans[j].begin(), spans[j].end());
      ASSERT_FALSE(spans[j].empty()) << "ray " << j;
      EXPECT_LT(spans[j].front().first, 2 * kNear) << "ray " << j;
      double reached = spans[j].front().first;
      for (const auto &[from, to] : spans[j]) {
        EXPECT_LE(from, reached + 1e-9) << "ray " << j << " has a gap from " << reached << " to " << from;
        reached = std::fmax(reached, to);
      }
      EXPECT_GE(reached, exit) << "ray " << j;
    }
  }
}

} // namespace
