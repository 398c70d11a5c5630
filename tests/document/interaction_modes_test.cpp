// The interaction modes other than manipulate, through the document engine's entry points: zoom
// into a rectangle and along x (alone and with the selected subplots whose scales map alike),
// drag of the scale, the 3-D camera operations, and the select mode that selects, moves and
// resizes subplots; each gesture is one undo step; drags come at most at the move-time rate.
#include <cmath>

#include "gesture_fixture.h"

namespace {

const char *const kPlotDocument = R"(functions {@
function draw
  plot(0:10, 0:10);
  scale([0 10 0 10]);
function draw3
  plot3([0 1], [0 1], [0 1]);
@}
figure "A"
draw draw
figure "B"
draw draw
figure "C"
draw draw3
)";

struct ModesTest : GestureTest {
  // The pixel of a data point of subplot k.
  std::pair<double, double> at(double x, double y, int32_t k = 0) {
    double px = 0, py = 0;
    ZRApplyScale(scale(k), &x, &y, nullptr, 1, &px, &py, nullptr);
    return {px, py};
  }
  // The select mode on a 2 × 2 grid showing A, B, C and B; the figures.
  std::vector<int32_t> selectInFourCells() {
    open(kPlotDocument);
    const std::vector<int32_t> f = figures();
    grid(2, 2, {f[0], f[1], f[2], f[1]});
    ZR_SetAction(&ctx, ZRActionSelect);
    return f;
  }
  std::pair<double, double> centre(int32_t k) {
    const ZRRect &w = scale(k)->outer;
    return {(w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2};
  }
};

TEST_F(ModesTest, ZoomIntoARectangle) {
  open(kPlotDocument);
  ZR_SetAction(&ctx, ZRActionZoom);
  const auto [x0, y0] = at(2, 2);
  const auto [x1, y1] = at(6, 8);
  ASSERT_EQ(down(x0, y0), 0);
  ASSERT_EQ(drag(x1, y1), ZRRedraw); // no reverse video: the figure is redrawn with the rectangle
  redraw();
  EXPECT_EQ(host.lines("selrect").size(), 1u);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_NEAR(scale()->min[0], 2, 1e-9);
  EXPECT_NEAR(scale()->max[0], 6, 1e-9);
  EXPECT_NEAR(scale()->min[1], 2, 1e-9);
  EXPECT_NEAR(scale()->max[1], 8, 1e-9);
  EXPECT_EQ(scale()->limitState[0], ZRLimitLocked);
  redraw();
  EXPECT_TRUE(host.lines("selrect").empty());
  // One undo step.
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(scale()->min[0], 0);
  EXPECT_EQ(scale()->max[0], 10);
}

TEST_F(ModesTest, TheRectangleFollowsThePointerInReverseVideo) {
  open(kPlotDocument);
  host.withReverseVideo();
  ZR_SetAction(&ctx, ZRActionZoom);
  const auto [x0, y0] = at(2, 2);
  ASSERT_EQ(down(x0, y0), 0);
  host.clear();
  ASSERT_EQ(drag(x0 + 50, y0 - 40), 0);
  ASSERT_EQ(drag(x0 + 60, y0 - 50), 0);
  const std::vector<std::string> rects = host.lines("revsel");
  ASSERT_EQ(rects.size(), 3u); // drawn, taken away, drawn again
  EXPECT_EQ(rects[1].substr(rects[1].size() - 4), "on=0");
  EXPECT_EQ(rects[2], "revsel " + RecordedNumber(x0) + " " + RecordedNumber(y0) + " " + RecordedNumber(x0 + 60) + " " +
                          RecordedNumber(y0 - 50) + " on=1");
  ASSERT_EQ(up(), ZRRedraw);
  // Zooming out with the modifier doubles the range around the press.
  const double range = scale()->max[0] - scale()->min[0];
  const auto [cx, cy] = at(scale()->min[0] + range / 2, (scale()->min[1] + scale()->max[1]) / 2);
  ASSERT_EQ(down(cx, cy, 1), 0);
  ASSERT_EQ(up(1), ZRRedraw);
  EXPECT_NEAR(scale()->max[0] - scale()->min[0], 2 * range, 1e-9);
}

TEST_F(ModesTest, ZoomAlongX) {
  open(kPlotDocument);
  ZR_SetAction(&ctx, ZRActionZoomX);
  const auto [x0, y0] = at(3, 2);
  const auto [x1, y1] = at(7, 9);
  ASSERT_EQ(down(x0, y0), 0);
  ASSERT_EQ(drag(x1, y1), ZRRedraw);
  EXPECT_EQ(ctx->gesture.start[1], 0);
  EXPECT_EQ(ctx->gesture.current[1], 0);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_NEAR(scale()->min[0], 3, 1e-9);
  EXPECT_NEAR(scale()->max[0], 7, 1e-9);
  EXPECT_EQ(scale()->min[1], 0);
  EXPECT_EQ(scale()->max[1], 10);
  // Not on an equal-aspect scale.
  scale()->kind |= ZRKindEqual;
  EXPECT_EQ(down(x0, y0), ZRNotHandled);
  EXPECT_EQ(ctx->gestureSubplot, -1);
}

TEST_F(ModesTest, DragMovesTheScale) {
  open(kPlotDocument);
  ZR_SetAction(&ctx, ZRActionDrag);
  // Pixels of the scale before the gesture.
  const auto [x0, y0] = at(5, 5);
  const auto [x1, y1] = at(4, 3);
  const auto [x2, y2] = at(5, 9);
  ASSERT_EQ(down(x0, y0), 0);
  ASSERT_EQ(drag(x1, y1), ZRRedraw);
  EXPECT_NEAR(scale()->min[0], 1, 1e-9);
  EXPECT_NEAR(scale()->min[1], 2, 1e-9);
  // With the modifier along x only.
  ASSERT_EQ(drag(x2, y2, 1), ZRRedraw);
  EXPECT_NEAR(scale()->min[0], 0, 1e-9);
  EXPECT_NEAR(scale()->min[1], 2, 1e-9);
  ASSERT_EQ(up(), ZRRedraw);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(scale()->min[1], 0);
}

TEST_F(ModesTest, DragsComeAtMostAtTheMoveTimeRate) {
  open(kPlotDocument);
  useClock(0.04);
  ZR_SetAction(&ctx, ZRActionDrag);
  const auto [x0, y0] = at(5, 5);
  ASSERT_EQ(down(x0, y0), 0);
  clock.now = 10;
  ASSERT_EQ(ZR_MouseDrag(&ctx, id, x0 + 10, y0, 0, nullptr, 0, nullptr), ZRRedraw);
  const double min = scale()->min[0];
  clock.now = 10.01;
  EXPECT_EQ(ZR_MouseDrag(&ctx, id, x0 + 20, y0, 0, nullptr, 0, nullptr), ZRTooEarly);
  EXPECT_EQ(scale()->min[0], min);
  clock.now = 10.05;
  EXPECT_EQ(ZR_MouseDrag(&ctx, id, x0 + 20, y0, 0, nullptr, 0, nullptr), ZRRedraw);
  EXPECT_NE(scale()->min[0], min);
}

TEST_F(ModesTest, LinkedSubplotsZoomTogether) {
  open(kPlotDocument);
  const std::vector<int32_t> f = figures();
  grid(1, 2, {f[0], f[1]});
  ZRSetSubPlotSelection(ctx, id, 3, 0);
  ZR_SetAction(&ctx, ZRActionZoom);
  const auto [x0, y0] = at(2, 2);
  const auto [x1, y1] = at(6, 8);
  ASSERT_EQ(down(x0, y0), 0);
  EXPECT_EQ(in()->selection, 0u);
  ASSERT_EQ(drag(x1, y1), ZRRedraw);
  ASSERT_EQ(up(), ZRRedraw);
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(scale(k)->min[0], 2, 1e-9) << k;
    EXPECT_NEAR(scale(k)->max[1], 8, 1e-9) << k;
  }
  EXPECT_EQ(in()->selection, 3u);
  // Scales that map differently are not linked: only the pressed one zooms, the selection is lost.
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  scale(1)->xFactor *= 1.01;
  ZRSetSubPlotSelection(ctx, id, 3, 0);
  ASSERT_EQ(down(x0, y0), 0);
  ASSERT_EQ(drag(x1, y1), ZRRedraw);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_NEAR(scale(0)->min[0], 2, 1e-9);
  EXPECT_EQ(scale(1)->min[0], 0);
  EXPECT_EQ(in()->selection, 0u);
}

TEST_F(ModesTest, CameraOperationsOn3dSubplots) {
  open(kPlotDocument);
  const std::vector<int32_t> f = figures();
  grid(1, 1, {f[2]});
  ASSERT_TRUE(ZRIs3dMode(scale()));
  ZR_SetAction(&ctx, ZRActionDrag);
  EXPECT_EQ(GetAction(ctx, 0, scale()), 8);
  EXPECT_EQ(GetAction(ctx, 1, scale()), 11);
  const auto [cx, cy] = centre(0);
  const ZRCamera before = scale()->camera;
  // Orbit: the camera moves around a fixed target.
  ASSERT_EQ(down(cx, cy), 0);
  ASSERT_EQ(drag(cx + 30, cy), ZRRedraw);
  const ZRCamera orbited = scale()->camera;
  EXPECT_NE(orbited.position[0], before.position[0]);
  EXPECT_EQ(orbited.target[0], before.target[0]);
  // With the modifier: lateral dolly, target and camera move together; without it again orbit.
  ASSERT_EQ(drag(cx + 30, cy + 20, 1), ZRRedraw);
  EXPECT_NE(scale()->camera.target[2], orbited.target[2]);
  const ZRCamera dollied = scale()->camera;
  ASSERT_EQ(drag(cx + 60, cy + 20), ZRRedraw);
  EXPECT_EQ(scale()->camera.target[2], dollied.target[2]);
  ASSERT_EQ(up(), 0 + ZRRedraw);
  // Zoom along x: forward dolly in perspective (the distance changes), zoom in orthographic.
  ZR_SetAction(&ctx, ZRActionZoomX);
  const bool perspective = ZRCamIsPerspective(scale()) != 0;
  EXPECT_EQ(GetAction(ctx, 0, scale()), perspective ? 12 : 2);
  if (perspective) {
    const double d = ZRCamGetDistToTarget(scale());
    ASSERT_EQ(down(cx + 10, cy), 0);
    ASSERT_EQ(drag(cx + 80, cy), ZRRedraw);
    EXPECT_NE(ZRCamGetDistToTarget(scale()), d);
    up();
  }
  ZRCamSetOrthographicMode(scale(), 1);
  EXPECT_EQ(GetAction(ctx, 0, scale()), 2);
}

// ---- The select mode ----------------------------------------------------------------------------

TEST_F(ModesTest, MovingASubplotToAnotherCellOfTheGrid) {
  const std::vector<int32_t> f = selectInFourCells();
  const auto [ax, ay] = centre(0);
  const auto [dx, dy] = centre(3);
  ASSERT_EQ(down(ax, ay), 0);
  EXPECT_EQ(in()->selection, 1u);
  ASSERT_EQ(drag(dx, dy), ZRRedraw);
  EXPECT_EQ(in()->subplots[3].figure, f[0]);
  EXPECT_EQ(in()->subplots[0].figure, f[1]);
  EXPECT_EQ(in()->subplots[2].figure, f[2]);
  EXPECT_EQ(in()->selection, 8u);
  ASSERT_EQ(up(), ZRRedraw);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(in()->subplots[0].figure, f[0]);
  EXPECT_EQ(in()->subplots[3].figure, f[1]);
}

TEST_F(ModesTest, WithTheModifierTheMovedSubplotIsCopied) {
  const std::vector<int32_t> f = selectInFourCells();
  const auto [ax, ay] = centre(0);
  const auto [dx, dy] = centre(3);
  ASSERT_EQ(down(ax, ay), 0);
  ASSERT_EQ(drag(dx, dy, 1), ZRRedraw);
  EXPECT_EQ(in()->subplots[3].figure, f[0]);
  EXPECT_EQ(in()->subplots[0].figure, f[0]);
  up();
}

TEST_F(ModesTest, ASelectionAtTheEdgeDoesNotMove) {
  open(kPlotDocument);
  const std::vector<int32_t> f = figures();
  grid(1, 3, {f[0], f[1], f[2]});
  ZR_SetAction(&ctx, ZRActionSelect);
  ZRSetSubPlotSelection(ctx, id, 6, 0);
  const auto [bx, by] = centre(1);
  const auto [cx, cy] = centre(2);
  ASSERT_EQ(down(bx, by), 0);
  EXPECT_EQ(ctx->gesture.linkedMask, 6u);
  ASSERT_EQ(drag(cx, cy), ZRRedraw);
  EXPECT_EQ(in()->subplots[1].figure, f[1]);
  EXPECT_EQ(in()->subplots[2].figure, f[2]);
  EXPECT_EQ(in()->selection, 6u);
  up();
}

TEST_F(ModesTest, APlainClickLeavesNoUndoStep) {
  open(kPlotDocument);
  const std::vector<int32_t> f = figures();
  grid(1, 2, {f[0], f[1]});
  ZR_SetAction(&ctx, ZRActionSelect);
  const int32_t undoable = ZR_CanUndo(ctx, id);
  const auto [bx, by] = centre(1);
  ASSERT_EQ(down(bx, by), 0);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_EQ(in()->selection, 2u);
  EXPECT_EQ(ZR_CanUndo(ctx, id), undoable);
  // A press outside every subplot clears the selection.
  EXPECT_EQ(down(-50, -50), ZRNotHandled);
  EXPECT_EQ(in()->selection, 0u);
  // With the modifier the subplot is toggled and no gesture follows.
  EXPECT_EQ(down(bx, by, 1), ZRNotHandled);
  EXPECT_EQ(in()->selection, 2u);
  EXPECT_EQ(ZR_MouseSelect(&ctx, id, centre(0).first, centre(0).second), ZRRedraw);
  EXPECT_EQ(in()->selection, 1u);
}

TEST_F(ModesTest, MovingAndResizingInAFreeLayout) {
  open(kPlotDocument);
  ZR_MakeSubPlotsFree(ctx, id, 1);
  ZRSetWindow(scale(), 16, 216, 16, 120);
  ZRSetSubPlotSelection(ctx, id, 1, 0);
  ZR_SetAction(&ctx, ZRActionSelect);
  // A move of 13 pixels to the right lands the left edge on 32, the multiple of 8 nearest to 29.
  ASSERT_EQ(down(100, 60), ZRRedraw);
  ASSERT_EQ(drag(113, 60), ZRRedraw);
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  ZRGetWindow(scale(), &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 32);
  EXPECT_EQ(x1, 232);
  EXPECT_EQ(y0, 16);
  ASSERT_EQ(up(), ZRRedraw);
  // Resizing from the lower right corner cannot make it narrower than its minimum width.
  double w = 0, h = 0;
  ZRGetMinimumSize(scale(), &w, &h);
  ASSERT_EQ(down(232, 120), ZRRedraw);
  EXPECT_EQ(ctx->gesture.selectionCorner, 4);
  ASSERT_EQ(drag(-500, 120), ZRRedraw);
  ZRGetWindow(scale(), &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 32);
  EXPECT_GE(x1 - x0, w);
  up();
}

} // namespace
