// Limits and their states, zoom with its bounds, pan, lock and block, and the comparison of two
// subplots' mappings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/graphics.h"

namespace {

// A scale over the window 0..500 (x) and 0..500 (y growing downward), without margin, whose
// x and y are locked to [0, 10]: 50 pixels per unit.
struct ZoomTest : ::testing::Test {
  ZRScale s;
  void SetUp() override {
    ZRInitScale(&s);
    // Clearing the margin option lets the ten units fill all 500 pixels, so every pixel-to-data
    // figure in the zoom tests below rests on it.
    ZRSetGridOptions(&s, 0, ZRGridMargin);
    ZRSetWindow(&s, 0, 500, 0, 500);
    ZRSetLockedLimits(&s, 0, 10, 0, 10);
  }
};

TEST(Limits, ResetThenOnePointGivesItsCoordinatesAndZeroZ) {
  ZRScale s;
  ZRInitScale(&s);
  ZRResetLimits(&s);
  // After a reset the range is empty, with min above max, so the first data point replaces both
  // ends instead of widening a range.
  EXPECT_EQ(s.min[0], 1e30);
  EXPECT_EQ(s.max[0], -1e30);
  EXPECT_EQ(s.limitState[0], ZRLimitAuto);
  const double x = 2, y = 3;
  // With no z array the z range still becomes 0..0, as checked below, and z stays automatic.
  ZRExpandLimits(&s, &x, &y, nullptr, 1);
  EXPECT_EQ(s.min[0], 2);
  EXPECT_EQ(s.max[0], 2);
  EXPECT_EQ(s.min[1], 3);
  EXPECT_EQ(s.max[1], 3);
  EXPECT_EQ(s.min[2], 0);
  EXPECT_EQ(s.max[2], 0);
  EXPECT_EQ(s.limitState[2], ZRLimitAuto);
}

TEST(Limits, ALockedAxisFiltersTheOtherAxisData) {
  ZRScale s;
  ZRInitScale(&s);
  ZRSetLockedLimits(&s, -1, 1, 0, 1);
  // Only x is freed by hand, with its range emptied, so that only x follows the data while y keeps
  // its lock.
  s.limitState[0] = ZRLimitAuto; // x follows the data, y stays locked
  s.min[0] = 1e30;
  s.max[0] = -1e30;
  const double x[] = {1, 2, 3}, y[] = {0.5, 5, 0.2};
  // Only the points whose y lies inside the locked [0, 1] count for x: (1, 0.5) and (3, 0.2) give
  // x 1..3, and the locked y stays 0..1.
  ZRExpandLimits(&s, x, y, nullptr, 3);
  EXPECT_EQ(s.min[0], 1);
  EXPECT_EQ(s.max[0], 3);
  EXPECT_EQ(s.min[1], 0);
  EXPECT_EQ(s.max[1], 1);
}

TEST(Limits, NaNDataNeverChangesLimits) {
  ZRScale s;
  ZRInitScale(&s);
  const double x[] = {NAN, 4, NAN}, y[] = {NAN, NAN, 7}, z[] = {NAN, 1, NAN};
  // Each coordinate is judged on its own axis: x keeps only 4, y only 7 and z only 1, although no
  // index has all three values finite.
  ZRExpandLimits(&s, x, y, z, 3);
  EXPECT_EQ(s.min[0], 4);
  EXPECT_EQ(s.max[0], 4);
  EXPECT_EQ(s.min[1], 7);
  EXPECT_EQ(s.max[2], 1);
}

// Automatic limits ignore the infinities as they ignore NaN, and the first data replace the
// empty range they start from, whatever their magnitude.
TEST(Limits, InfinitiesAreIgnoredAndTheFirstDataReplaceTheEmptyRange) {
  struct Case {
    std::vector<double> y;
    double lo, hi;
  };
  const Case cases[] = {
      {{1, 2, NAN, 4, 5, INFINITY, 7, 8}, 1, 8},
      {{-INFINITY, 3, 2}, 2, 3},
      {{1e100, 2e100, 3e100}, 1e100, 3e100},
      {{-3e100, -1e100}, -3e100, -1e100},
      {{1e-300, 3e-300}, 1e-300, 3e-300},
      {{5e40}, 5e40, 5e40},
  };
  for (const Case &k : cases) {
    ZRScale s;
    ZRInitScale(&s);
    ZRResetLimits(&s);
    std::vector<double> x(k.y.size());
    // x runs 1..n in every case, so only the y values differ between them.
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i + 1);
    ZRExpandLimits(&s, x.data(), k.y.data(), nullptr, static_cast<int32_t>(x.size()));
    EXPECT_EQ(s.min[1], k.lo) << k.y[0];
    EXPECT_EQ(s.max[1], k.hi) << k.y[0];
  }
  // Only infinite data leave the range empty.
  ZRScale s;
  ZRInitScale(&s);
  ZRResetLimits(&s);
  const double x = 1, y = INFINITY;
  ZRExpandLimits(&s, &x, &y, nullptr, 1);
  // Min still above max shows that nothing was taken in.
  EXPECT_GT(s.min[1], s.max[1]);
}

TEST(Limits, ExplicitLimitsKeepTheMappingOfAnAxisGivenEmpty) {
  ZRScale s;
  ZRInitScale(&s);
  ZRSetLimits(&s, 0, 4, 0, 8, 0, 0);
  const double yOffset = s.yOffset, yFactor = s.yFactor;
  s.zoomRefX = 1;
  // The y range 1..1 is empty, so y keeps its earlier mapping and limits 0..8, while setting x
  // also clears zoomRefX.
  ZRSetLimits(&s, 0, 10, 1, 1, 0, 0);
  EXPECT_EQ(s.limitState[0], ZRLimitExplicit);
  EXPECT_EQ(s.max[0], 10);
  EXPECT_EQ(s.zoomRefX, 0);
  EXPECT_EQ(s.yOffset, yOffset);
  EXPECT_EQ(s.yFactor, yFactor);
  EXPECT_EQ(s.max[1], 8);
}

TEST(Limits, LockedAxesSurviveResetAndGrowthUntilUnlocked) {
  ZRScale s;
  ZRInitScale(&s);
  ZRSetLimits(&s, 0, 1, 0, 1, 0, 0);
  ZRLockScale(&s);
  ZRResetLimits(&s);
  const double x = 5, y = 5;
  // Data at 5 lies outside the locked 0..1, and the lock survived the reset, so x stays at 1.
  ZRExpandLimits(&s, &x, &y, nullptr, 1);
  EXPECT_EQ(s.max[0], 1);
  EXPECT_EQ(ZRGetLockedState(&s), 1);
  // The camera flags are cleared first so that the check after unlocking can show ZRCamAutoZoom
  // being set back.
  s.camera.autoFlags = 0;
  ZRUnlockScale(&s);
  EXPECT_EQ(s.limitState[0], ZRLimitExplicit);
  EXPECT_EQ(s.limitState[2], ZRLimitExplicit);
  EXPECT_EQ(s.camera.autoFlags, static_cast<uint32_t>(ZRCamAutoZoom));
  EXPECT_EQ(ZRGetLockedState(&s), 0);
}

TEST(Limits, AnInvalidScaleIgnoresLockZoomAndPan) {
  ZRScale s;
  ZRInitScale(&s);
  ZRLockScale(&s);
  // A scale that has never had limits is not valid, so the lock, the shift and the zoom all leave
  // its state and offset as they were.
  ZRShiftScale(&s, 10, 10);
  ZRZoomRect(&s, 0, 100, 0, 100);
  EXPECT_EQ(s.limitState[0], ZRLimitNone);
  EXPECT_EQ(s.xOffset, 0);
}

TEST(Limits, BlockingAddsSixtyFourOnceAndUnblockingRemovesIt) {
  ZRScale s;
  ZRInitScale(&s);
  ZRSetLimits(&s, 0, 1, 0, 1, 0, 1);
  ZRBlockScale(&s, 1);
  // Blocking a second time checks that the blocked value is added only once; unblocking twice
  // below checks the same for removal.
  ZRBlockScale(&s, 1);
  EXPECT_EQ(s.limitState[0], ZRLimitExplicit + ZRLimitBlocked);
  ZRResetLimits(&s); // a blocked axis behaves as locked
  EXPECT_EQ(s.max[0], 1);
  ZRBlockScale(&s, 0);
  ZRBlockScale(&s, 0);
  EXPECT_EQ(s.limitState[0], ZRLimitExplicit);
}

TEST_F(ZoomTest, LockedLimitsReadBackAsTheVisibleRange) {
  double x0 = -1, x1 = -1, y0 = -1, y1 = -1;
  ZRGetLockedLimits(&s, &x0, &x1, &y0, &y1);
  EXPECT_DOUBLE_EQ(x0, 0);
  EXPECT_DOUBLE_EQ(x1, 10);
  EXPECT_DOUBLE_EQ(y0, 0);
  EXPECT_DOUBLE_EQ(y1, 10);
  ZRUnlockScale(&s);
  // Once unlocked, the locked limits read back as zeros.
  ZRGetLockedLimits(&s, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(ZRGetXLockedState(&s), 0);
}

TEST_F(ZoomTest, ASmallRectangleZoomsTwiceAroundItsCentre) {
  // The centre (102.5, 102.5) maps to data (2.05, 7.95), y counted down from 10. Each limit moves
  // halfway toward it, for example (0 + 2.05) / 2.
  ZRZoomRect(&s, 100, 105, 100, 105); // 5 x 5 pixels: under 1/50 of 500
  EXPECT_DOUBLE_EQ(s.min[0], (0 + 2.05) / 2);
  EXPECT_DOUBLE_EQ(s.max[0], (10 + 2.05) / 2);
  EXPECT_DOUBLE_EQ(s.min[1], (0 + 7.95) / 2);
  EXPECT_DOUBLE_EQ(s.max[1], (10 + 7.95) / 2);
  EXPECT_EQ(ZRGetLockedState(&s), 1);
}

TEST_F(ZoomTest, ALargeRectangleBecomesTheView) {
  // Pixels 100..120 become x 2..2.4 and y 10 − 120/50 = 7.6 up to 10 − 100/50 = 8.
  ZRZoomRect(&s, 100, 120, 100, 120);
  EXPECT_DOUBLE_EQ(s.min[0], 2);
  EXPECT_DOUBLE_EQ(s.max[0], 2.4);
  EXPECT_DOUBLE_EQ(s.min[1], 7.6); // swapped: y grows upward on the screen
  EXPECT_DOUBLE_EQ(s.max[1], 8);
  double lo = 0, hi = 0;
  ZRXRange(&s, &lo, &hi);
  EXPECT_NEAR(lo, 2, 1e-12);
  EXPECT_NEAR(hi, 2.4, 1e-12);
}

TEST_F(ZoomTest, ZoomingXAloneLeavesY) {
  ZRZoomX(&s, 250, 252); // a click: x halves around the clicked value 5.02
  EXPECT_NEAR(s.min[0], 2.51, 1e-12);
  EXPECT_NEAR(s.max[0], 7.51, 1e-12);
  EXPECT_EQ(s.max[1], 10);
  // The new range 2.51..7.51 is 5 wide, so pixel 250 maps to 2.51 + 250 × 0.01 = 5.01, and each
  // new end is 2 × old − 5.01.
  ZRZoomXOut(&s, 250); // the visible range doubled around the pointer
  EXPECT_NEAR(s.min[0], 2 * 2.51 - 5.01, 1e-12);
  EXPECT_NEAR(s.max[0], 2 * 7.51 - 5.01, 1e-12);
}

TEST_F(ZoomTest, ZoomingOutDoublesBothAxesAroundThePointer) {
  // Each end doubles away from the pointer: 2 × 0 − 2 = −2 and 2 × 10 − 2 = 18, on both axes.
  ZRZoomOut(&s, 100, 400); // data (2, 2)
  EXPECT_DOUBLE_EQ(s.min[0], -2);
  EXPECT_DOUBLE_EQ(s.max[0], 18);
  EXPECT_DOUBLE_EQ(s.min[1], -2);
  EXPECT_DOUBLE_EQ(s.max[1], 18);
}

TEST_F(ZoomTest, LogarithmicAxesZoomByRatios) {
  ZRSetScaleKind(&s, ZRKindXLog, ZRKindXLogMask);
  ZRSetLockedLimits(&s, 1, 100, 0, 10);
  double c = 0;
  // c is the data x under pixel 300. On a log axis the click zoom takes geometric means with c
  // where a linear axis takes midpoints.
  ZRReverseScale(&s, 300, 0, &c, nullptr);
  ZRZoomX(&s, 300, 300);
  EXPECT_NEAR(s.min[0], std::sqrt(1 * c), 1e-9);
  EXPECT_NEAR(s.max[0], std::sqrt(100 * c), 1e-9);
}

TEST_F(ZoomTest, ZoomIsBoundedByTheRangeSeenAtTheFirstCheck) {
  EXPECT_EQ(ZRCheckZoomX(&s, 1), 1); // references taken at range 10: bounds 0.5 and 200
  EXPECT_EQ(s.zoomRange[0], 0.5);
  EXPECT_EQ(s.zoomRange[2], 200);
  struct Case {
    double range;
    int32_t in, out;
  };
  // The cases show a margin of about one per cent at each bound: 0.505 can no longer zoom in and
  // 198.1 can no longer zoom out.
  for (const Case &c : {Case{0.51, 1, 1}, Case{0.505, 0, 1}, Case{198, 1, 1}, Case{198.1, 1, 0}}) {
    s.min[0] = 0;
    s.max[0] = c.range;
    EXPECT_EQ(ZRCheckZoomX(&s, 1), c.in) << c.range;
    EXPECT_EQ(ZRCheckZoomX(&s, 0), c.out) << c.range;
  }
}

TEST_F(ZoomTest, CheckZoomMeasuresEqualLimitsByTheVisibleRange) {
  // With equal limits there is no range to measure, so the y reference becomes 0.05 times the
  // visible range of 10.
  s.min[1] = s.max[1] = 3;
  EXPECT_EQ(ZRCheckZoom(&s, 1), 1);
  EXPECT_NEAR(s.zoomRange[1], 0.05 * 10, 1e-12);
  EXPECT_EQ(s.min[1], 3); // the scale's limits are not touched
}

TEST_F(ZoomTest, PanningMovesLinearLimitsAndMultipliesLogarithmicOnes) {
  ZRSetLockedLimits(&s, 0, 100, 0, 10); // x factor 5
  // Ten pixels at five pixels a unit move both x limits by −2.
  ZRShiftScale(&s, 10, 0);
  EXPECT_DOUBLE_EQ(s.min[0], -2);
  EXPECT_DOUBLE_EQ(s.max[0], 98);
  ZRSetScaleKind(&s, ZRKindXLog, ZRKindXLogMask);
  ZRSetLockedLimits(&s, 1, 100, 0, 10);
  // Shifting a log axis by 2 × xFactor pixels multiplies both limits by exp(−2).
  ZRShiftScaleX(&s, 2 * s.xFactor);
  EXPECT_NEAR(s.min[0], std::exp(-2.0), 1e-12);
  EXPECT_NEAR(s.max[0], 100 * std::exp(-2.0), 1e-10);
  // The mapping is shifted, not recomputed: the new limits still fill the window.
  double lo = 0, hi = 0;
  ZRXRange(&s, &lo, &hi);
  EXPECT_NEAR(lo, s.min[0], 1e-12);
}

TEST(ZoomIn3d, ZoomingOutOnlyHalvesTheCameraZoom) {
  ZRScale s;
  ZRInitScale(&s);
  ZRSet3dMode(&s, 1);
  const double x[] = {0, 1}, y[] = {0, 2}, z[] = {0, 3};
  ZRExpandLimits(&s, x, y, z, 2);
  ASSERT_EQ(s.valid, 1);
  // In 3D mode, zooming out halves the camera zoom and turns off its automatic zoom, while the
  // data limits stay where they were.
  ZRZoomOut(&s, 500, 500);
  EXPECT_EQ(s.camera.zoom, 0.5);
  EXPECT_EQ(s.camera.autoFlags & ZRCamAutoZoom, 0u);
  EXPECT_EQ(s.max[1], 2);
  // A one-pixel rectangle counts as a click, so the camera zoom doubles back to 1.
  ZRZoomRect(&s, 500, 501, 500, 501); // small: the camera zooms in twice
  EXPECT_EQ(s.camera.zoom, 1);
}

TEST(CompareScales, SameMappingWithinToleranceRelativeToTheWindows) {
  ZRScale a, b;
  ZRInitScale(&a);
  ZRSetLockedLimits(&a, 0, 10, 0, 10);
  b = a;
  // The window keeps its size but moves 600 pixels right, so the factors stay equal and only the
  // offsets follow the window.
  ZRSetWindow(&b, 600, 1600, 0, 1000); // same factors, offsets moved with the window
  EXPECT_EQ(ZRCompareScales(&a, &b, 0), 1);
  b.xOffset += 0.05;
  EXPECT_EQ(ZRCompareScales(&a, &b, 0), 1);
  b.xOffset += 0.1;
  EXPECT_EQ(ZRCompareScales(&a, &b, 0), 0);
  b.xOffset -= 0.15;
  b.yFactor *= 1.01;
  EXPECT_EQ(ZRCompareScales(&a, &b, 0), 0);
  // With the last argument 1, a one per cent change of the y factor no longer counts as a
  // difference, but a different kind still does.
  EXPECT_EQ(ZRCompareScales(&a, &b, 1), 1);
  b.kind = ZRKindEqual;
  EXPECT_EQ(ZRCompareScales(&a, &b, 1), 0);
  double x = 10, y = 20;
  // Going from a's coordinates to b's adds the 600-pixel shift of b's window to x.
  ZROffsetCoordChangeSc(&a, &b, &x, &y);
  EXPECT_EQ(x, 610); // b's window lies 600 pixels to the right
  EXPECT_EQ(y, 20);
}

} // namespace
