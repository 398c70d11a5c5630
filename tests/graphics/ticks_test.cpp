// Tick arithmetic: the linear ticks of a range (minor, major and labelled values, with the
// fallback to the next decade), the logarithmic tick groups and their walks, and the one-call
// drawing primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/graphics/draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

struct LinCase {
  double a, b, c, d, e;
  int32_t result;
  double firstMinor, minorStep, firstMajor, majorStep, firstLabel, labelStep;
};

TEST(LinearTicks, CasesOfTheStepRules) {
  const LinCase cases[] = {
      // minor 0.5 (10 > 20 d but not > 50 d); labels by M/5 = 2 after the minor step and M/10 fail
      {0, 10, 10, 0.3, 1.5, 1, 0, 0.5, 0, 10, 0, 2},
      {10, 0, 10, 0.3, 1.5, 1, 0, 0.5, 0, 10, 0, 2}, // the ends in either order
      // a width of exactly 1 leaves the decade at 1; labels every M/10
      {0, 1, 1, 0.01, 0.1, 1, 0, 0.02, 0, 1, 0, 0.1},
      // the 0..10 axis over 500 pixels: ticks every 0.5, major every 10, labels every 1
      {0, 10, 10, 0.2, 0.84, 1, 0, 0.5, 0, 10, 0, 1},
      // d above the decade: the major step is ten decades; the labels fall back to P/20
      {0, 10, 10, 20, 1, 1, 0, 50, 0, 100, 0, 5},
      // no candidate fits below c: the next decade's P/10 is taken once P/20 is too fine
      {0, 10, 10, 0.3, 6, 1, 0, 0.5, 0, 10, 0, 10},
      // even the decade is too fine for labels: one label, the step ten decades
      {0, 10, 10, 0.3, 200, 1, 0, 0.5, 0, 10, 0, 1000},
      // ... and the one label moves on by the old step while it stays below c
      {0.5, 10, 25, 0.3, 200, 1, 0.5, 0.5, 1, 1, 20, 100},
      // degenerate ranges (a single value, as doubles tell it): the midpoint and steps of 1
      {5, 5, 9, 1, 1, 0, 5, 1, 5, 1, 5, 1},
      {1e6, 1e6 + 1e-7, 9, 1, 1, 0, 1e6 + 5e-8, 1, 1e6 + 5e-8, 1, 1e6 + 5e-8, 1},
      // a width beyond the largest double: the ticks of a tenth of the range, ten times over
      {-1e308, 1e308, 9, 1, 1, 1, -1e308, 2e306, -1e308, 1e308, -1e308, 2e306},
      {NAN, 1, 9, 1, 1, 0, 1, 1, 1, 1, 1, 1},
  };
  for (const LinCase &k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << ".." << k.b << " c=" << k.c << " d=" << k.d << " e=" << k.e);
    double v[6] = {-7, -7, -7, -7, -7, -7};
    EXPECT_EQ(ZRCalcLinTicks(k.a, k.b, k.c, k.d, k.e, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), k.result);
    const double want[6] = {k.firstMinor, k.minorStep, k.firstMajor, k.majorStep, k.firstLabel, k.labelStep};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], want[i], 1e-12 * (1 + std::fabs(want[i]))) << "output " << i;
  }
}

// Ticks of any finite range: a range scaled by a power of ten (the tick spacings with it) gets
// the same ticks scaled alike, from subnormal numbers to the largest doubles.
TEST(LinearTicks, ScaleWithTheRangeAtAnyMagnitude) {
  // a, b, c, d, e: no end, step or bound on a threshold of the rules, which rounding would tip.
  const double unitCase[5] = {1.33, 3.71, 3.1, 0.03, 0.25};
  double want[6];
  ASSERT_EQ(ZRCalcLinTicks(unitCase[0], unitCase[1], unitCase[2], unitCase[3], unitCase[4], &want[0], &want[1],
                           &want[2], &want[3], &want[4], &want[5]),
            1);
  for (int power : {-310, -300, -100, -20, 18, 20, 100, 300, 306}) {
    SCOPED_TRACE(power);
    const double k = std::pow(10.0, power);
    double v[6];
    ASSERT_EQ(ZRCalcLinTicks(k * unitCase[0], k * unitCase[1], k * unitCase[2], k * unitCase[3], k * unitCase[4],
                             &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
              1);
    const double tolerance = power < -307 ? 1e-6 : 1e-9; // subnormal numbers have fewer digits
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i] / k, want[i], tolerance * (1 + std::fabs(want[i]))) << "output " << i;
  }
}

TEST(LogTicks, ARatioTooCloseToOneIsOneValueAtAnyMagnitude) {
  double start = 0;
  const double *t = nullptr, *m = nullptr, *l = nullptr;
  EXPECT_EQ(CalcLogTicks(1e-12, 1e-10, 1.26, 1.26, &start, &t, &m, &l), 1); // two decades
  EXPECT_TRUE(start <= 1e-12 && start > 1e-14) << start;
  EXPECT_EQ(CalcLogTicks(1e20, 1e20 * (1 + 1e-14), 1.26, 1.26, &start, &t, &m, &l), 0);
}

TEST(LinearTicks, WithoutLabelOutputsOnlyTheTicksAreWritten) {
  double fm = 0, m = 0, fM = 0, M = 0, untouched = -7;
  EXPECT_EQ(ZRCalcLinTicks(-3, 7, 7, 0.2, 1, &fm, &m, &fM, &M, nullptr, &untouched), 1);
  EXPECT_DOUBLE_EQ(fm, -3);
  EXPECT_DOUBLE_EQ(m, 0.5);
  EXPECT_DOUBLE_EQ(fM, 0);
  EXPECT_DOUBLE_EQ(M, 10);
  EXPECT_EQ(untouched, -7);
}

struct LogCase {
  double a, b, d, e;
  int32_t result;
  double start;
  int32_t ticks, major, labels; // group numbers
};

TEST(LogTicks, GroupsFollowTheSmallestRatios) {
  const LogCase cases[] = {
      {1, 1000, 1.26, 1.26, 1, 1, 6, 5, 6},
      {1000, 1, 1.26, 1.26, 1, 1, 6, 5, 6},
      {1, 1000, 1.05, 1.05, 1, 1, 10, 8, 12},
      {1, 1000, 1000000, 1000000, 1, 1, 0, 0, 0},
      {1, 1000, 2, 1.2, 1, 1, 6, 5, 8},    // ticks 1 2 5; labels down to ratio 1.2
      {1, 1000, 1.2, 2, 1, 1, 7, 5, 6},    // whole mantissas only: one major tick per decade
      {1, 1000, 1.11, 1.11, 1, 1, 9, 8, 10}, // 1.5 seen: major ticks at the whole mantissas
      {0.003, 1, 2, 2, 1, 0.001, 6, 5, 6},
      {250, 4000, 2, 2, 1, 100, 6, 5, 6},
      {NAN, 10, 2, 2, 0, 1, 5, 5, 5},
      {7, 7 * (1 + 1e-13), 2, 2, 0, 7, 5, 5, 5}, // one value, as doubles tell it
  };
  for (const LogCase &k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << ".." << k.b << " d=" << k.d << " e=" << k.e);
    double start = -1;
    const double *ticks = nullptr, *major = nullptr, *labels = nullptr;
    EXPECT_EQ(CalcLogTicks(k.a, k.b, k.d, k.e, &start, &ticks, &major, &labels), k.result);
    EXPECT_NEAR(start, k.start, 1e-12 * k.start);
    EXPECT_EQ(ticks, ZRLogGroup(logTicks, k.ticks));
    EXPECT_EQ(major, ZRLogGroup(logTicks, k.major));
    // The degenerate answers point into logTicks for all three.
    EXPECT_EQ(labels, ZRLogGroup(k.result ? logLabels : logTicks, k.labels));
  }
}

std::vector<double> walk(double start, const double *group, double bound) {
  std::vector<double> values;
  ZRLogWalk w;
  ZRStartLogWalk(&w, start, group, bound);
  double v = 0;
  while (ZRNextLogValue(&w, &v) && values.size() < 1000) values.push_back(v);
  return values;
}

TEST(LogTicks, AGroupIsWalkedDecadeByDecadeBelowTheBound) {
  EXPECT_EQ(walk(1, ZRLogGroup(logTicks, 6), 1000), (std::vector<double>{1, 2, 5, 10, 20, 50, 100, 200, 500}));
  EXPECT_EQ(walk(1, ZRLogGroup(logTicks, 3), 1e7), (std::vector<double>{1, 1000, 1e6}));
  EXPECT_EQ(walk(10, ZRLogGroup(logLabels, 8), 100),
            (std::vector<double>{10, 20, 30, 40, 50, 60, 80}));
}

// A lower end of 0 or below (a label factor of 0 or less on a logarithmic axis) has no decades:
// no ticks at all, and every walk ends at once instead of searching for a decade forever.
TEST(LogTicks, ARangeReachingZeroOrBelowHasNoTicks) {
  for (const double lo : {0.0, -5.0, -HUGE_VAL}) {
    SCOPED_TRACE(lo);
    double start = -1;
    const double *ticks = nullptr, *major = nullptr, *labels = nullptr;
    EXPECT_EQ(CalcLogTicks(lo, 100, 2, 2, &start, &ticks, &major, &labels), 0);
    EXPECT_TRUE(walk(start, ticks, 100).empty());
    EXPECT_TRUE(walk(start, labels, INFINITY).empty());
  }
  EXPECT_TRUE(walk(NAN, ZRLogGroup(logTicks, 6), 10).empty());
}

// The tables' group ratios never rise from one group to the next.
TEST(LogTicks, GroupRatiosNeverRise) {
  for (const double *table : {logTicks, logLabels}) {
    double previous = INFINITY;
    for (int32_t g = 0; *ZRLogGroup(table, g) != 0; ++g) {
      const double *p = ZRLogGroup(table, g);
      double ratio = INFINITY;
      for (; p[1] > 0; ++p) ratio = std::fmin(ratio, p[1] / p[0]);
      ratio = std::fmin(ratio, -p[1] * *ZRLogGroup(table, g) / p[0]);
      EXPECT_LE(ratio, previous) << "group " << g;
      previous = ratio;
    }
  }
}

struct PrimitivesTest : ::testing::Test {
  RecordingHost host;
  ZRScale s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 0, 10, -2, 2);
  const ZRDrawAttr red = {4, 0, 0, 0};
};

TEST_F(PrimitivesTest, ShapesMapToOneCallEach) {
  DrawCircle(&s, 5, 0, 1, &red, &host.cb, host.ud());
  ZRDrawUnitCircle(&s, &red, &host.cb, host.ud());
  ZRDrawHLine(&s, 1, &red, &host.cb, host.ud());
  ZRDrawVLine(&s, 2, &red, &host.cb, host.ud());
  EXPECT_EQ(host.text(), "ellipse 300 220 50 100 style=0x4 rgb=000000\n"
                         "ellipse 50 220 50 100 style=0x4 rgb=000000\n"
                         "lines style=0x4 rgb=000000 n=2 50,120 550,120\n"
                         "lines style=0x4 rgb=000000 n=2 150,20 150,420\n");
}

TEST_F(PrimitivesTest, TheUnitCircleNeedsLinearAxesAndEllipses) {
  for (const uint32_t kind : {ZRKindXLog, ZRKindYLog}) {
    ZRScale logScale = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 1, 10, 1, 10, kind);
    ZRDrawUnitCircle(&logScale, &red, &host.cb, host.ud());
  }
  host.cb.drawEllipse = nullptr;
  ZRDrawUnitCircle(&s, &red, &host.cb, host.ud());
  EXPECT_EQ(host.text(), "");
}

} // namespace
