// The 3-D camera: reset values, the view basis and matrix, the data aspect and its rounding,
// projection, and each camera move (zoom, dolly, pan, orbit, roll, projection, view angle).
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/graphics.h"

namespace {

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A 3-D subplot over the window 0..1000 × 0..1000 (y growing downward) with data in the box
// [0, rx] × [0, ry] × [0, rz].
struct CameraTest : ::testing::Test {
  ZRScale s;
  void box(double rx, double ry, double rz) {
    ZRInitScale(&s);
    ZRSet3dMode(&s, 1);
    const double x[] = {0, rx}, y[] = {0, ry}, z[] = {0, rz};
    ZRExpandLimits(&s, x, y, z, 2);
  }
  void expectOrthonormalView() {
    const double(*m)[4] = s.camera.view;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(dot(m[i], m[i]), 1, 1e-12) << i;
      for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(dot(m[i], m[j]), 0, 1e-12) << i << j;
    }
  }
};

TEST_F(CameraTest, AFreshCameraIsOrthographicAlongMinusThreeMinusTwoOne) {
  ZRInitScale(&s);
  const ZRCamera &c = s.camera;
  EXPECT_EQ(c.orthographic, 1);
  EXPECT_EQ(c.autoFlags, 15u);
  EXPECT_EQ(c.zoom, 1);
  EXPECT_EQ(c.up[2], 1);
  const double n = std::sqrt(14.0);
  EXPECT_NEAR(c.view[2][0], -3 / n, 1e-15);
  EXPECT_NEAR(c.view[2][1], -2 / n, 1e-15);
  EXPECT_NEAR(c.view[2][2], 1 / n, 1e-15);
  EXPECT_EQ(c.view[2][3], -1);
  expectOrthonormalView();
}

TEST_F(CameraTest, AutomaticAspectRoundsTheRatiosOfTheDataRanges) {
  struct Case {
    double rx, ry, rz, ax, ay, az;
  };
  for (const Case &c : {Case{10, 20, 5, 2, 4, 1}, Case{10, 12, 10, 1, 1.2, 1}, Case{1, 6, 1, 1, 6, 1}}) {
    box(c.rx, c.ry, c.rz);
    EXPECT_EQ(s.camera.aspect[0], c.ax);
    EXPECT_EQ(s.camera.aspect[1], c.ay);
    EXPECT_EQ(s.camera.aspect[2], c.az);
    EXPECT_EQ(s.camera.inverseAspect[1], 1 / c.ay);
  }
  box(10, 20, 5);
  ZRSetScaleKind(&s, ZRKindEqual, ZRKindEqual);
  ZRCalc3dView(&s);
  EXPECT_EQ(s.camera.aspect[1], 1);
}

TEST(RoundFactor, RoundsToTheTableOrToIntegersFromFive) {
  struct Case {
    double v, expected;
  };
  for (const Case &c : {Case{1.33, 4.0 / 3}, Case{2.9, 2.9}, Case{7.4, 7}, Case{7.5, 8}, Case{1.23, 1.2},
                        Case{1.26, 1.25}, Case{4.96, 4.96}, Case{0.97, 1}})
    EXPECT_EQ(roundFactor(c.v), c.expected) << c.v;
}

TEST_F(CameraTest, OrthographicProjectionPutsTheTargetAtTheWindowCentre) {
  box(2, 4, 6);
  double x = 1, y = 2, z = 3, px = 0, py = 0, depth = 0;
  ZRApplyScale(&s, &x, &y, &z, 1, &px, &py, &depth);
  EXPECT_NEAR(px, 500, 1e-9);
  EXPECT_NEAR(py, 500, 1e-9);
  // The up vector points up on the screen (y grows downward: smaller pixel y).
  double top = 3 + 1;
  ZRApplyScale(&s, &x, &y, &top, 1, &px, &py, nullptr);
  EXPECT_LT(py, 500);
  EXPECT_NEAR(px, 500, 1e-9);
}

TEST_F(CameraTest, PerspectiveCameraStandsBackByTheDiagonalAndHidesPointsBehindIt) {
  box(3, 3, 12); // aspect (1, 1, 4): ranges of 3 in scaled units, diagonal sqrt(27)
  ZRCamSetOrthographicMode(&s, 0);
  const double d = std::sqrt(27.0);
  const ZRCamera &c = s.camera;
  EXPECT_EQ(c.aspect[2], 4);
  EXPECT_NEAR(c.position[0], 1.5 + d * (-3 * 2.6), 1e-12);
  EXPECT_NEAR(c.position[2], 1.5 + d * 2.6, 1e-12);
  EXPECT_NEAR(ZRCamGetDistToTarget(&s), d * std::sqrt(7.8 * 7.8 + 5.2 * 5.2 + 2.6 * 2.6), 1e-9);
  expectOrthonormalView();
  // The target projects to the centre; the point as far beyond the camera is behind it.
  double x = 1.5, y = 1.5, z = 6, px = 0, py = 0, depth = 0;
  ZRApplyScale(&s, &x, &y, &z, 1, &px, &py, &depth);
  EXPECT_NEAR(px, 500, 1e-9);
  EXPECT_NEAR(py, 500, 1e-9);
  EXPECT_LT(depth, 0);
  x = 2 * c.position[0] - c.target[0];
  y = 2 * c.position[1] - c.target[1];
  z = 4 * (2 * c.position[2] - c.target[2]);
  ZRApplyScale(&s, &x, &y, &z, 1, &px, &py, &depth);
  EXPECT_TRUE(std::isnan(px));
  EXPECT_TRUE(std::isnan(py));
  EXPECT_TRUE(std::isnan(depth));
}

TEST_F(CameraTest, UpParallelToTheViewKeepsAFiniteBasis) {
  box(1, 1, 1);
  ZRCamSetAutoUpVector(&s, 0);
  s.camera.up[0] = -3, s.camera.up[1] = -2, s.camera.up[2] = 1; // along the view direction
  ZRCalc3dView(&s);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(s.camera.view[i][j])) << i << j;
  expectOrthonormalView();
}

// The room for the 3-D axes' labels (the left margin on either side, the bottom margin above and
// below) is taken from the framed window, but a small subplot keeps at least half of each side:
// in a 4 x 4 layout the room would exceed the window and mirror the plot.
TEST_F(CameraTest, TheLabelsRoomLeavesASmallSubplotHalfItsWindow) {
  struct Case {
    double width, height, side; // the outer window and the side the unit box is fitted into
  };
  for (const Case &c : {Case{640, 480, 396}, Case{160, 120, 39}}) {
    ZRInitScale(&s);
    ZRSet3dMode(&s, 1);
    ZRSetScaleCharSize(&s, 8, 14);
    ZRSetWindowMargins(&s, 7, 0.5, 1.5, 1.5);
    ZRSetWindow(&s, 0, c.width, c.height, 0); // inner: 56 .. width - 4, 21 .. height - 21
    const double x[] = {0, 1}, y[] = {0, 1}, z[] = {0, 1};
    ZRExpandLimits(&s, x, y, z, 2);
    EXPECT_NEAR(s.xFactor, c.side / std::sqrt(3.0), 1e-12) << c.width;
    EXPECT_NEAR(s.yFactor, c.side / std::sqrt(3.0), 1e-12) << c.width; // pixel y grows upward here
    ZRCamSetOrthographicMode(&s, 0);
    const double angle = ZRCamGetViewAngle(&s);
    EXPECT_GT(angle, 0) << c.width;
    EXPECT_LT(angle, 180) << c.width;
  }
}

TEST_F(CameraTest, ViewAngleZeroIsOrthographicAndOtherAnglesZoom) {
  box(1, 1, 1);
  ZRCamSetViewAngle(&s, 0);
  EXPECT_EQ(ZRCamIsPerspective(&s), 0);
  ZRCamSetOrthographicMode(&s, 0);
  const double angle = ZRCamGetViewAngle(&s);
  ASSERT_GT(angle, 0);
  const double zoom = s.camera.zoom;
  ZRCamSetViewAngle(&s, angle / 2);
  EXPECT_NEAR(s.camera.zoom, zoom * std::tan(angle * M_PI / 360) / std::tan(angle * M_PI / 720), 1e-12);
  EXPECT_NEAR(ZRCamGetViewAngle(&s), angle / 2, 1e-9);
  EXPECT_EQ(ZRCamGetDistToTarget(&s) < INFINITY, true);
  ZRCamSetOrthographicMode(&s, 1);
  EXPECT_EQ(ZRCamGetDistToTarget(&s), INFINITY);
  EXPECT_EQ(ZRCamGetViewAngle(&s), 0);
}

TEST_F(CameraTest, AFullOrbitReturnsThePositionAndClearsAutoView) {
  box(1, 2, 3);
  ZRCamSetOrthographicMode(&s, 0);
  const double before[3] = {s.camera.position[0], s.camera.position[1], s.camera.position[2]};
  ZRCamOrbit(&s, 2 * M_PI, 0);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(s.camera.position[a], before[a], 1e-9);
  EXPECT_EQ(s.camera.autoFlags & ZRCamAutoView, 0u);
  // A quarter turn about the up vector keeps the distance to the target.
  const double dist = ZRCamGetDistToTarget(&s);
  ZRCamOrbit(&s, M_PI / 2, 0.3);
  EXPECT_NEAR(ZRCamGetDistToTarget(&s), dist, 1e-9);
  expectOrthonormalView();
}

TEST_F(CameraTest, RollTurnsTheUpVectorAndAlwaysClearsAutoUp) {
  box(1, 1, 1);
  ZRCamRoll(&s, 0);
  EXPECT_EQ(s.camera.autoFlags & ZRCamAutoUp, 0u);
  EXPECT_EQ(s.camera.up[2], 1);
  ZRCamRoll(&s, M_PI / 2);
  EXPECT_NEAR(dot(s.camera.up, s.camera.up), 1, 1e-12);
  EXPECT_LT(s.camera.up[2], 0.5); // now nearly across the screen
  expectOrthonormalView();
}

TEST_F(CameraTest, DollyMovesTargetAndPositionAndClearsTheirAutoFlags) {
  box(1, 1, 1);
  ZRCamSetOrthographicMode(&s, 0);
  const double target = s.camera.target[0], position = s.camera.position[0];
  const double d[3] = {0.5, 0, 0};
  ZRCamDolly(&s, d, 0);
  EXPECT_DOUBLE_EQ(s.camera.target[0], target + 0.5);
  EXPECT_DOUBLE_EQ(s.camera.position[0], position + 0.5);
  EXPECT_EQ(s.camera.autoFlags & (ZRCamAutoTarget | ZRCamAutoView), 0u);
  ZRCamDolly(&s, d, 1); // target fixed
  EXPECT_DOUBLE_EQ(s.camera.target[0], target + 0.5);
  EXPECT_DOUBLE_EQ(s.camera.position[0], position + 1);
}

TEST_F(CameraTest, DollyInTheCameraPlaneMovesTheTargetAcrossTheScreen) {
  box(1, 1, 1);
  double x = 0.5, y = 0.5, z = 0.5, px0 = 0, py0 = 0;
  ZRApplyScale(&s, &x, &y, &z, 1, &px0, &py0, nullptr);
  ZRCamDollyCamPlane(&s, 30, 0, 0, 0); // orthographic: the view slides 30 pixels right
  double px1 = 0, py1 = 0;
  ZRApplyScale(&s, &x, &y, &z, 1, &px1, &py1, nullptr);
  EXPECT_NEAR(px1, px0 - 30, 1e-9);
  EXPECT_NEAR(py1, py0, 1e-9);
  EXPECT_EQ(s.camera.autoFlags & ZRCamAutoTarget, 0u);
}

TEST_F(CameraTest, PanTurnsTheTargetAboutTheCamera) {
  box(1, 1, 1);
  ZRCamSetOrthographicMode(&s, 0);
  ZRCamSetAutoView(&s, 0); // an automatic position would follow the target
  const double dist = ZRCamGetDistToTarget(&s);
  const double position[3] = {s.camera.position[0], s.camera.position[1], s.camera.position[2]};
  ZRCamPan(&s, 0.2, -0.1);
  EXPECT_NEAR(ZRCamGetDistToTarget(&s), dist, 1e-9);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(s.camera.position[a], position[a]);
  EXPECT_EQ(s.camera.autoFlags & ZRCamAutoTarget, 0u);
}

TEST_F(CameraTest, ZoomMultipliesTheProjectionScale) {
  box(1, 1, 1);
  const double factor = s.xFactor;
  ZRCamZoom(&s, 3);
  EXPECT_EQ(s.camera.zoom, 3);
  EXPECT_NEAR(s.xFactor, 3 * factor, 1e-9);
  EXPECT_NEAR(s.yFactor, -3 * factor, 1e-9);
}

TEST_F(CameraTest, FillEnlargesTheBoxUntilItFillsHalfTheWindow) {
  box(1, 1, 1);
  s.camera.autoFlags |= ZRCamFill;
  ZRCalc3dView(&s);
  double widest = 0, tallest = 0;
  for (int corner = 0; corner < 8; ++corner) {
    double x = corner & 1, y = (corner >> 1) & 1, z = (corner >> 2) & 1, px = 0, py = 0;
    ZRApplyScale(&s, &x, &y, &z, 1, &px, &py, nullptr);
    widest = std::fmax(widest, std::fabs(px - 500));
    tallest = std::fmax(tallest, std::fabs(py - 500));
  }
  EXPECT_NEAR(std::fmax(widest, tallest), 500, 1e-9);
}

TEST_F(CameraTest, FixedAspectIsKeptUntilMadeAutomatic) {
  box(10, 20, 5);
  const double fixed[3] = {1, 1, 1};
  ZRSetScale3dAspectRatio(&s, fixed);
  double aspect[3];
  EXPECT_EQ(ZRGetScale3dAspectRatio(&s, aspect), 1);
  EXPECT_EQ(aspect[1], 1);
  ZRSetScale3dAspectRatio(&s, nullptr);
  EXPECT_EQ(ZRGetScale3dAspectRatio(&s, aspect), 0);
  EXPECT_EQ(aspect[1], 4);
  uint8_t target = 9, view = 9, up = 9, perspective = 9;
  ZRCamGet(&s, &target, &view, &up, &perspective);
  EXPECT_EQ(target + view + up, 3);
  EXPECT_EQ(perspective, 0);
}

TEST(Rotation, RightHandedAboutTheAxis) {
  const double z[3] = {0, 0, 2}, x[3] = {1, 0, 0};
  double R[3][3], out[3];
  RotAroundVector(z, M_PI / 2, R);
  ApplyRotMatrix(R, x, out);
  EXPECT_NEAR(out[0], 0, 1e-15);
  EXPECT_NEAR(out[1], 1, 1e-15);
  EXPECT_NEAR(out[2], 0, 1e-15);
  // About an arbitrary axis: the axis stays, lengths stay, and the product may overwrite its input.
  const double axis[3] = {1, -2, 0.5};
  RotAroundVector(axis, 0.7, R);
  double v[3] = {axis[0], axis[1], axis[2]};
  ApplyRotMatrix(R, v, v);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], axis[i], 1e-12);
  double w[3] = {3, 1, -4};
  ApplyRotMatrix(R, w, w);
  EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 26, 1e-12);
  // A null axis turns about z.
  const double null[3] = {0, 0, 0};
  RotAroundVector(null, M_PI / 2, R);
  ApplyRotMatrix(R, x, out);
  EXPECT_NEAR(out[1], 1, 1e-15);
}

} // namespace
