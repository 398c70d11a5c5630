// Subplot scale: initial values, windows and margins, the mapping from limits (linear,
// logarithmic, degenerate, equal aspect), mapping and reversing points, displacements and lines,
// options, title and labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "graphics/graphics.h"

namespace {

struct ScaleTest : ::testing::Test {
  ZRScale s;
  void SetUp() override { ZRInitScale(&s); }
  double px(double x) {
    double p = 0;
    ZRApplyScale(&s, &x, nullptr, nullptr, 1, &p, nullptr, nullptr);
    return p;
  }
  double py(double y) {
    double p = 0;
    ZRApplyScale(&s, nullptr, &y, nullptr, 1, nullptr, &p, nullptr);
    return p;
  }
};

TEST_F(ScaleTest, AFreshScaleMapsOneToOne) {
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(px(7.5), 7.5);
  EXPECT_EQ(py(-2), -2);
  EXPECT_EQ(s.gridOptions, 0x138BBBu);
  EXPECT_EQ(s.charSizeInvalid, 1);
  EXPECT_EQ(s.charWidth, 12);
  EXPECT_EQ(s.charHeight, 20);
  EXPECT_EQ(s.min[2], 1e30);
  EXPECT_EQ(s.max[2], -1e30);
  EXPECT_EQ(s.labelFactor[1], 1);
  EXPECT_EQ(s.axisParams[0], 10);
  EXPECT_EQ(s.inner.x1, 1000);
}

TEST_F(ScaleTest, LimitsMapIntoTheWindowWithAMargin) {
  ZRSetLimits(&s, 0, 10, 0, 10, 0, 0);
  EXPECT_EQ(s.valid, 1);
  EXPECT_DOUBLE_EQ(px(0), 20);
  EXPECT_DOUBLE_EQ(px(10), 980);
  // y0 = 0 is the top: the largest y maps near 0, with a negative factor.
  EXPECT_DOUBLE_EQ(py(10), 20);
  EXPECT_DOUBLE_EQ(py(0), 980);
  EXPECT_LT(s.yFactor, 0);
  EXPECT_EQ(ZRScaleIsOriginAtTop(&s), 1);
}

// A single value is mapped in the middle of a range widened by its decade on each side (1 for
// 0), so that its marker is whole and the tick labels differ; the stored limits stay.
TEST_F(ScaleTest, ASingleValueIsMappedInTheMiddleOfItsDecade) {
  struct Case {
    double value, low, high; // the value and the range it is mapped in
  };
  for (const Case &k : {Case{5, 4, 6}, Case{0, -1, 1}, Case{-30, -40, -20}, Case{0.25, 0.15, 0.35},
                        Case{1e20, 0, 2e20}, Case{3e-300, 2e-300, 4e-300}}) {
    SCOPED_TRACE(k.value);
    ZRInitScale(&s);
    const double x = k.value, y = 1;
    ZRExpandLimits(&s, &x, &y, nullptr, 1);
    EXPECT_NEAR(px(k.low), 20, 1e-6);
    EXPECT_NEAR(px(k.value), 500, 1e-6);
    EXPECT_NEAR(px(k.high), 980, 1e-6);
    EXPECT_EQ(s.min[0], k.value);
    EXPECT_EQ(s.max[0], k.value);
  }
  // A range too narrow for doubles to tell its ticks apart is a single value too.
  const double x[] = {1e6, 1e6 + 1e-7}, y[] = {1, 1};
  ZRInitScale(&s);
  ZRExpandLimits(&s, x, y, nullptr, 2);
  EXPECT_NEAR(px(0), 20, 1e-6); // 1e6 widened by its decade
}

// Limits of any finite magnitude map as they are: the smallest and largest data at the margins.
TEST_F(ScaleTest, TinyAndHugeRangesMapWhole) {
  for (double unit : {1e-300, 1e-20, 1e20, 1e300}) {
    SCOPED_TRACE(unit);
    ZRInitScale(&s);
    const double x[] = {unit, 3 * unit}, y[] = {1, 2};
    ZRExpandLimits(&s, x, y, nullptr, 2);
    EXPECT_NEAR(px(unit), 20, 1e-6);
    EXPECT_NEAR(px(2 * unit), 500, 1e-6);
    EXPECT_NEAR(px(3 * unit), 980, 1e-6);
  }
}

// A logarithmic axis covers the data, however many decades, and starts at the smallest positive
// value when the data reach 0 or below; such values leave a gap (NaN), as missing values do.
TEST_F(ScaleTest, LogarithmicAxisCoversThePositiveData) {
  ZRSetScaleKind(&s, ZRKindXLog, ZRKindXLogMask);
  const double x[] = {0, 1e-10, -5, 1e10}, y[] = {1, 2, 3, 4};
  ZRExpandLimits(&s, x, y, nullptr, 4);
  EXPECT_NEAR(px(1e-10), 20, 1e-9);
  EXPECT_NEAR(px(1), 500, 1e-9);
  EXPECT_NEAR(px(1e10), 980, 1e-9);
  const double in[] = {0, 10, 0, -3, 1};
  double out[5];
  ZRApplyScale(&s, in, nullptr, nullptr, 5, out, nullptr, nullptr);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_NEAR(out[1], px(10), 1e-9);
  EXPECT_TRUE(std::isnan(out[2]));
  EXPECT_TRUE(std::isnan(out[3]));
  EXPECT_NEAR(out[4], px(1), 1e-9);
  // Limits a command sets stay as set; a lower limit of 0 without positive data starts six
  // decades below the upper one.
  ZRInitScale(&s);
  ZRSetScaleKind(&s, ZRKindXLog, ZRKindXLogMask);
  ZRSetLimits(&s, 1e-20, 1e20, 0, 1, 0, 0);
  EXPECT_NEAR(px(1e-20), 20, 1e-9);
  ZRSetLimits(&s, 0, 100, 0, 1, 0, 0);
  EXPECT_NEAR(px(1e-4), 20, 1e-9);
  EXPECT_NEAR(px(100), 980, 1e-9);
  // One positive value: a decade on each side.
  ZRInitScale(&s);
  ZRSetScaleKind(&s, ZRKindXLog, ZRKindXLogMask);
  const double one = 3, at = 1;
  ZRExpandLimits(&s, &one, &at, nullptr, 1);
  EXPECT_NEAR(px(0.3), 20, 1e-9);
  EXPECT_NEAR(px(30), 980, 1e-9);
}

TEST_F(ScaleTest, ReversedLimitsGiveThePlaceholderMappingAndKeepValid) {
  ZRSetLimits(&s, 0, 10, 0, 10, 0, 0);
  s.min[0] = 2;
  s.max[0] = 1;
  ZRCalcScale(&s, 1, 0.04);
  EXPECT_EQ(s.xFactor, 1e-9);
  EXPECT_EQ(s.yFactor, 1e-9);
  EXPECT_EQ(s.xOffset, 0);
  EXPECT_EQ(s.yOffset, 0);
  EXPECT_EQ(s.valid, 1);
}

// Ranges from the smallest subnormals to the largest doubles map whole on both axes, in plain and
// equal aspect: their ends at the margins, points in order, every pixel finite, and back. Ranges
// below about 1e-305 once had a pixel factor beyond the largest double and drew nothing.
TEST_F(ScaleTest, ExtremeRangesMapWholeAndBack) {
  struct Case {
    double lo, hi;
  };
  constexpr double kTiniest = 4.9406564584124654e-324;
  for (const Case &k : {Case{1e-310, 1e-309}, Case{1e-308, 3e-308}, Case{kTiniest, 3 * kTiniest},
                        Case{-7 * kTiniest, 2 * kTiniest}, Case{2e-320, 6e-320}, Case{1e300, 1e308},
                        Case{-1.7e308, 1.7e308}, Case{1e-300, 3e-300}, Case{-2, 5}}) {
    for (const bool equal : {false, true}) {
      SCOPED_TRACE(testing::Message() << k.lo << " .. " << k.hi << (equal ? " equal" : ""));
      ZRInitScale(&s);
      if (equal) ZRSetScaleKind(&s, ZRKindEqual, ZRKindEqual);
      const double x[] = {k.lo, k.hi}, y[] = {k.lo, k.hi};
      ZRExpandLimits(&s, x, y, nullptr, 2);
      // Nine points from lo to hi (equal where the range holds fewer doubles), on both axes.
      double v[9], p[9], q[9];
      const double width = k.hi - k.lo;
      for (int i = 0; i < 9; ++i)
        v[i] = i == 8                ? k.hi
               : std::isinf(width)   ? k.lo / 8 * (8 - i) + k.hi / 8 * i
               : width > 1           ? k.lo + width / 8 * i
                                     : k.lo + width * i / 8;
      ZRApplyScale(&s, v, v, nullptr, 9, p, q, nullptr);
      EXPECT_NEAR(p[0], 20, 1e-6);
      EXPECT_NEAR(p[8], 980, 1e-6);
      EXPECT_NEAR(q[0], 980, 1e-6);
      EXPECT_NEAR(q[8], 20, 1e-6);
      for (int i = 1; i < 9; ++i) {
        EXPECT_TRUE(std::isfinite(p[i]) && std::isfinite(q[i])) << i;
        if (v[i - 1] == v[i]) continue;
        EXPECT_LT(p[i - 1], p[i]) << i;
        EXPECT_GT(q[i - 1], q[i]) << i;
      }
      double back = 0, visibleLo = 0, visibleHi = 0;
      ZRReverseScale(&s, p[8], 0, &back, nullptr);
      EXPECT_NEAR(back, k.hi, 1e-9 * (k.hi - k.lo) + 1e-9 * std::fabs(k.hi)) << back;
      ZRXRange(&s, &visibleLo, &visibleHi);
      EXPECT_LE(visibleLo, k.lo); // the margins are below the resolution of the smallest ranges
      EXPECT_GE(visibleHi, k.hi);
      // A displacement across the range (half of it when the width passes the largest double) is
      // the pixel span of the range, and back.
      const bool half = std::isinf(width);
      const double dx = half ? k.hi / 2 - k.lo / 2 : width, span = half ? 480 : 960;
      double pdx = 0, ddx = 0;
      ZRApplyDiffScale(&s, &dx, nullptr, nullptr, 1, &pdx, nullptr);
      EXPECT_NEAR(pdx, span, 1e-6);
      ZRReverseDiffScale(&s, pdx, 0, &ddx, nullptr);
      EXPECT_NEAR(ddx / dx, 1, 1e-12);
      EXPECT_NEAR(ZRPixelsToUnits(&s, 1, span) / dx, 1, 1e-12);
      // The diagonal x = y through the range meets both of its mapped ends.
      double a = 0, b = 0, c = 0;
      ZRApplyScaleToLine(&s, 1, -1, 0, &a, &b, &c);
      EXPECT_NEAR(a * p[4] + b * q[4], c, 1e-9 * (std::fabs(a) + std::fabs(b)) * 1000);
    }
  }
}

TEST_F(ScaleTest, EqualAspectReducesTheLargerFactorAroundTheCentre) {
  s.min[0] = 0, s.max[0] = 500, s.min[1] = 0, s.max[1] = 1000;
  s.limitState[0] = s.limitState[1] = ZRLimitExplicit;
  ZRCalcScale(&s, 1, 0);
  EXPECT_DOUBLE_EQ(s.xFactor, 2);
  EXPECT_DOUBLE_EQ(s.yFactor, -1);
  double centre = 0;
  ZRReverseScale(&s, 500, 0, &centre, nullptr);
  ZRSetScaleKind(&s, ZRKindEqual, ZRKindEqual);
  ZRCalcScale(&s, 1, 0);
  EXPECT_DOUBLE_EQ(s.xFactor, 1);
  EXPECT_DOUBLE_EQ(s.yFactor, -1);
  double after = 0;
  ZRReverseScale(&s, 500, 0, &after, nullptr);
  EXPECT_DOUBLE_EQ(after, centre);
}

TEST_F(ScaleTest, ResizingKeepsTheVisibleRangeOfLockedAxes) {
  ZRSetLockedLimits(&s, 0, 10, 0, 10);
  ZRSetWindow(&s, 0, 500, 0, 1000);
  double lo = 0, hi = 0;
  ZRXRange(&s, &lo, &hi);
  EXPECT_NEAR(lo, 0, 1e-12);
  EXPECT_NEAR(hi, 10, 1e-12);
  EXPECT_DOUBLE_EQ(s.xFactor, 50);
  // Equal aspect: both axes scale by the same ratio of the window sides.
  ZRSetScaleKind(&s, ZRKindEqual, ZRKindEqual);
  const double before = s.yFactor;
  ZRSetWindow(&s, 0, 1000, 0, 1000); // sides 1500 -> 2000
  EXPECT_DOUBLE_EQ(s.xFactor, 50 * 2000.0 / 1500);
  EXPECT_DOUBLE_EQ(s.yFactor, before * 2000.0 / 1500);
}

TEST_F(ScaleTest, MarginsMoveTheInnerWindowInward) {
  ZRSetWindowMargins(&s, 4, 1, 2, 3);
  EXPECT_EQ(s.charSizeInvalid, 0);
  ZRSetWindow(&s, 100, 600, 0, 400);
  EXPECT_EQ(s.inner.x0, 148);
  EXPECT_EQ(s.inner.x1, 588);
  EXPECT_EQ(s.inner.y0, 40);
  EXPECT_EQ(s.inner.y1, 340);
  // With y growing upward (y0 > y1) the character height turns negative.
  ZRSetWindow(&s, 0, 1000, 1000, 0);
  EXPECT_EQ(s.charHeight, -20);
  EXPECT_EQ(s.inner.y0, 960);
  EXPECT_EQ(s.inner.y1, 60);
  EXPECT_EQ(ZRScaleIsOriginAtTop(&s), 0);
  double w = 0, h = 0;
  ZRGetMinimumSize(&s, &w, &h);
  EXPECT_EQ(w, 2 * 5 * 12);
  EXPECT_EQ(h, 2 * 5 * 20);
  // Without the margin option the inner window is the outer one.
  ZRSetGridOptions(&s, 0, ZRGridMargin);
  EXPECT_EQ(s.inner.x0, 0);
  EXPECT_EQ(s.inner.y0, 1000);
}

TEST_F(ScaleTest, ResetKeepsWindowsAndCharactersAndOptionallyTheGrid) {
  ZRSetWindowMargins(&s, 4, 1, 2, 3);
  ZRSetWindow(&s, 100, 600, 0, 400);
  ZRSetLimits(&s, 0, 1, 0, 1, 0, 0);
  ZRSetScaleTitle(&s, "T", -1);
  ZRSetGridOptions(&s, 0x4, 0x4);
  ZRResetScale(&s, 0);
  EXPECT_EQ(s.inner.x0, 148);
  EXPECT_EQ(s.outer.x1, 600);
  EXPECT_EQ(s.margins[0], 4);
  EXPECT_EQ(s.charSizeInvalid, 0);
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.title[0], 0);
  EXPECT_EQ(s.gridOptions & 0x4, 0x4u);
  ZRResetScale(&s, 1);
  EXPECT_EQ(s.gridOptions, 0x138BBBu);
}

TEST_F(ScaleTest, PointsAndDisplacementsMapBackExactly) {
  ZRSetScaleKind(&s, ZRKindYLog, ZRKindYLogMask);
  ZRSetLimits(&s, -3, 7, 0.01, 100, 0, 0);
  for (double x : {-3.0, 0.5, 7.0})
    for (double y : {0.01, 1.0, 42.0}) {
      double p[2], back[2];
      ZRApplyScale(&s, &x, &y, nullptr, 1, &p[0], &p[1], nullptr);
      ZRReverseScale(&s, p[0], p[1], &back[0], &back[1]);
      EXPECT_NEAR(back[0], x, 1e-12);
      EXPECT_NEAR(back[1], y, 1e-12 * y);
    }
  // A displacement on the logarithmic axis is a ratio, and reverses to the same ratio.
  const double dx = 2.5, ratio = 10;
  double pdx = 0, pdy = 0, rx = 0, ry = 0;
  ZRApplyDiffScale(&s, &dx, &ratio, nullptr, 1, &pdx, &pdy);
  EXPECT_DOUBLE_EQ(pdx, 2.5 * s.xFactor);
  EXPECT_DOUBLE_EQ(pdy, std::log(10.0) * s.yFactor);
  ZRReverseDiffScale(&s, pdx, pdy, &rx, &ry);
  EXPECT_NEAR(rx, 2.5, 1e-12);
  EXPECT_NEAR(ry, 10, 1e-12);
}

TEST_F(ScaleTest, LinesMapToPixelLinesThroughTheirPoints) {
  ZRSetLimits(&s, -5, 5, -2, 8, 0, 0);
  struct Line {
    double a, b, c;
  };
  for (const Line &l : {Line{0, 2, 6}, Line{4, 0, -2}, Line{1, -2, 3}}) {
    double pa = 0, pb = 0, pc = 0;
    ZRApplyScaleToLine(&s, l.a, l.b, l.c, &pa, &pb, &pc);
    for (double t : {-1.0, 0.0, 2.0}) {
      // A point of the data line, mapped, lies on the pixel line.
      const double x = l.b != 0 ? t : l.c / l.a;
      const double y = l.b != 0 ? (l.c - l.a * x) / l.b : t;
      double p[2];
      ZRApplyScale(&s, &x, &y, nullptr, 1, &p[0], &p[1], nullptr);
      EXPECT_NEAR(pa * p[0] + pb * p[1], pc, 1e-9) << l.a << " " << l.b;
    }
  }
}

TEST_F(ScaleTest, GridOptionsHideFrameAndLabelWhenTheyCannotShow) {
  EXPECT_EQ(ZRGetGridOptions(&s) & ZRGridFrame, 0u); // not valid
  EXPECT_EQ(ZRGetGridOptions(&s) & ZRGridLabel, 0u); // no title
  ZRSetLimits(&s, 0, 1, 0, 1, 0, 0);
  ZRSetScaleTitle(&s, "Plot", -1);
  EXPECT_EQ(ZRGetGridOptions(&s), 0x138BBBu);
  ZRSetGridEnabled(&s, 0xFFFFFFFF);
  EXPECT_EQ(ZRGetGridEnabled(&s), (0xE7000u | 0x100000 | 0x8044 | 0x10000));
  ZRSet3dMode(&s, 1);
  EXPECT_EQ(ZRGetGridEnabled(&s) & 0x8444, 0x8444u);
}

TEST_F(ScaleTest, GridDefaultsApplyOnceUntilFrozen) {
  ZRInitGridOptions(&s, 0x7000, ZRGridFullGrid | 0x4);
  EXPECT_EQ(s.gridOptions & ZRGridChoices, static_cast<uint32_t>(ZRGridFullGrid));
  EXPECT_EQ(s.gridOptions & 0x4, 0u); // only the grid choices come from the defaults
  ZRInitGridOptions(&s, 0x7000, ZRGridControlGrid);
  EXPECT_EQ(s.gridOptions & ZRGridChoices, static_cast<uint32_t>(ZRGridFullGrid));
}

TEST_F(ScaleTest, ScaleOptionsKeepTheUsersLogBitsOnceInitialised) {
  ZRInitScaleOptions(&s, 0x53, ZRKindEqual);
  EXPECT_EQ(s.kind, static_cast<uint32_t>(ZRKindEqual));
  EXPECT_EQ(s.applicableOptions, 0x53u);
  ZRSetScaleKind(&s, ZRKindXLog | ZRKindYdB, 0xFF);
  ZRInitScaleOptions(&s, 0, ZRKindXdB);
  EXPECT_EQ(s.kind, static_cast<uint32_t>(ZRKindXLog | ZRKindYdB | ZRKindXdB));
}

TEST_F(ScaleTest, TitlesAndLabelsAreNulPaddedFixedFields) {
  const std::string full(64, 't');
  ZRSetScaleTitle(&s, full.c_str(), -1);
  EXPECT_EQ(std::string(s.title, 64), full); // no room for a NUL
  ZRSetScaleTitle(&s, "ab", 2);
  EXPECT_EQ(s.title[1], 'b');
  EXPECT_EQ(s.title[2], 0);
  EXPECT_EQ(s.title[63], 0);
  ZRSetScaleTitle(&s, nullptr, 0);
  EXPECT_EQ(s.title[0], 0);
  ZRSetScaleLabels(&s, "x axis", -1, "y", 1, nullptr, 0);
  EXPECT_EQ(s.labels[0][0], 0); // a length of 0 or less clears
  EXPECT_STREQ(s.labels[1], "y");
  ZRSetScaleLabels(&s, nullptr, 0, "0123456789abcdefXYZ", 19, "z", 1);
  EXPECT_EQ(std::string(s.labels[1], 16), "0123456789abcdef");
  EXPECT_STREQ(s.labels[2], "z");
}

} // namespace
