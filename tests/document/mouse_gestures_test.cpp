// Mouse gestures through the document engine's entry points: scripted presses, drags and
// releases in the manipulate mode (handlers, widgets, hand-over between subplots, legend,
// scrolling panels), checked against the variables the handlers change and the undo steps
// they leave; the interaction modes and their rate limit.
#include <cmath>

#include "gesture_fixture.h"
#include "graphics/widgets.h"

namespace {

const char *const kSliderDocument = R"(title "Slider"
variables v n
init (v, n) = start
functions {@
function (v, n) = start
  v = 3;
  n = 0;
function panel(v)
  slider('Gain', v, [0, 10], '', '', 1);
function (v, n) = moved(x1, n)
  v = x1;
  n = n + 1;
@}
figure "Panel"
draw panel(v)
mousedrag (v, n) = moved(_x1, n)
)";

// A pop-up menu whose choice counts at the release, an idle handler, and a second figure.
const char *const kMenuDocument = R"(variables c t
init (c, t) = start
idle t = tick(t)
functions {@
function (c, t) = start
  c = 1;
  t = 0;
function t = tick(t)
  t = t + 1;
function panel(c)
  popupmenu('Shape', {'a', 'b', 'c'}, c, '', 4);
function draw
  plot(0:10, 0:10);
function c = chose(x1)
  c = x1;
@}
figure "P"
draw panel(c)
mousedrag c = chose(_x1)
figure "Q"
draw draw
)";

// One plot, for the modes that change its scale.
const char *const kPlotDocument = R"(functions {@
function draw
  plot(0:10, 0:10);
@}
figure "Q"
draw draw
)";

using ManipulateTest = GestureTest;

TEST_F(ManipulateTest, DraggingASliderChangesItsVariableInOneUndoStep) {
  open(kSliderDocument);
  const double y = sliderY(), x3 = sliderX(3), x7 = sliderX(7), right = sliderX(10);
  ASSERT_EQ(down(x3, y), ZRRedraw) << b.err;
  EXPECT_NEAR(var("v"), 3, 1e-9);
  EXPECT_EQ(var("n"), 1);
  EXPECT_EQ(ctx->gestureSubplot, 0);
  EXPECT_TRUE(scale()->limitState[0] & ZRLimitBlocked);
  redraw();
  ASSERT_EQ(drag(x7, y + 40), ZRRedraw) << b.err;
  EXPECT_NEAR(var("v"), 7, 1e-9);
  EXPECT_EQ(var("n"), 1); // mousedrag reads the variables as they were at the press
  // Beyond the end the slider reports its maximum.
  ASSERT_EQ(drag(right + 100, y), ZRRedraw);
  EXPECT_EQ(var("v"), 10);
  // The redrawn figure shows the slider at its new value.
  redraw();
  EXPECT_EQ(record(ZRRecSlider)[8], 10);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_EQ(ctx->gestureSubplot, -1);
  EXPECT_FALSE(scale()->limitState[0] & ZRLimitBlocked);
  EXPECT_EQ(var("v"), 10);
  // One undo step brings the value of before the press back.
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(var("v"), 3);
  EXPECT_EQ(var("n"), 0);
  ASSERT_EQ(ZR_Redo(&ctx, id), ZRRedraw);
  EXPECT_EQ(var("v"), 10);
}

// Undo and redo wait for the release of a gesture, however they are asked for: the drags go on
// writing into the gesture's own step, the host is told that there is nothing to undo or redo,
// and at the release the whole gesture is one step. A hover is no gesture.
TEST_F(ManipulateTest, UndoAndRedoWaitForTheReleaseOfAGesture) {
  open(kSliderDocument);
  const double y = sliderY(), x5 = sliderX(5), x7 = sliderX(7), x8 = sliderX(8);
  ASSERT_EQ(down(x5, y), ZRRedraw) << b.err;
  ASSERT_EQ(up(), ZRRedraw);
  redraw();
  ZR_MouseOver(&ctx, id, x5, y, 0, nullptr, 0, nullptr);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 1) << "after a hover";
  ASSERT_EQ(down(x5, y), ZRRedraw);
  ASSERT_EQ(drag(x7, y), ZRRedraw);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0);
  EXPECT_EQ(ZR_CanRedo(ctx, id), 0);
  const struct {
    const char *what;
    int32_t (*ask)(ZRContext **, int32_t);
  } asks[] = {
      {"ZR_Undo", ZR_Undo},
      {"ZR_Redo", ZR_Redo},
      {"key z", [](ZRContext **p, int32_t i) { return ZR_Keydown(p, i, 'z'); }},
      {"key 9", [](ZRContext **p, int32_t i) { return ZR_Keydown(p, i, '9'); }},
      {"key Z", [](ZRContext **p, int32_t i) { return ZR_Keydown(p, i, 'Z'); }},
      {"key 0", [](ZRContext **p, int32_t i) { return ZR_Keydown(p, i, '0'); }},
  };
  for (const auto &a : asks) {
    EXPECT_EQ(a.ask(&ctx, id), 0) << a.what;
    EXPECT_NEAR(var("v"), 7, 1e-9) << a.what;
  }
  ASSERT_EQ(drag(x8, y), ZRRedraw);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_NEAR(var("v"), 8, 1e-9);
  EXPECT_EQ(var("n"), 2);
  EXPECT_EQ(ZR_CanRedo(ctx, id), 0);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_NEAR(var("v"), 5, 1e-9);
  EXPECT_EQ(var("n"), 1);
  ASSERT_EQ(ZR_Redo(&ctx, id), ZRRedraw);
  EXPECT_NEAR(var("v"), 8, 1e-9);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(var("v"), 3);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0);
}

// The gestures of the scale modes hold their step from the press too.
TEST_F(ManipulateTest, NoUndoWhileAScaleIsZoomedOrDragged) {
  open(kPlotDocument);
  const ZRRect w = scale()->inner;
  const double x = (w.x0 + w.x1) / 2, y = (w.y0 + w.y1) / 2;
  for (int32_t mode : {ZRActionZoom, ZRActionZoomX, ZRActionDrag}) {
    ZR_SetAction(&ctx, mode);
    ASSERT_EQ(down(x, y), 0) << mode;
    ASSERT_NE(drag(x + 40, y + 30), ZRNotHandled) << mode;
    EXPECT_EQ(ZR_CanUndo(ctx, id), 0) << mode;
    EXPECT_EQ(ZR_Undo(&ctx, id), 0) << mode;
    ASSERT_EQ(up(), ZRRedraw) << mode;
    EXPECT_EQ(ZR_CanUndo(ctx, id), 1) << mode;
  }
}

TEST_F(ManipulateTest, APressOnNothingOfAPanelDoesNothing) {
  open(kSliderDocument);
  EXPECT_EQ(down(sliderX(3), sliderY() + 60), 0);
  EXPECT_EQ(ctx->gestureSubplot, -1);
  EXPECT_EQ(up(), ZRNotHandled);
  EXPECT_EQ(drag(1, 1), ZRNotHandled);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0);
  // Outside every subplot, and for an unknown instance.
  EXPECT_EQ(down(-5, -5), ZRNotHandled);
  EXPECT_EQ(ZR_MouseDown(&ctx, id + 9, 1, 1, 0), ZRErrNonexistentInstance);
  EXPECT_EQ(ZR_MouseUp(&ctx, id + 9, 0), ZRNotHandled);
}

TEST_F(ManipulateTest, APushButtonCountsAtItsRelease) {
  open(R"(variables n
init n = start
functions {@
function n = start
  n = 0;
function panel
  pushbutton(sprintf('\tGo'), '', 2);
function n = pushed(n, ix)
  n = n + ix;
@}
figure "P"
draw panel
mousedrag n = pushed(n, _ix)
)");
  const double *d = record(ZRRecButton);
  const double y = (d[2] + d[3]) / 2;
  const double x = CalcTab(scale()->inner.x0, scale()->inner.x1, ZRSlotInt(d[1]), nullptr, 0, 1) + 4;
  ASSERT_EQ(down(x, y), ZRRedraw) << b.err;
  EXPECT_EQ(var("n"), 0); // not yet
  EXPECT_EQ(record(ZRRecButton)[0], 1); // drawn pressed
  ASSERT_EQ(drag(x, y + 100), ZRRedraw);
  EXPECT_EQ(record(ZRRecButton)[0], 0);
  ASSERT_EQ(drag(x, y), ZRRedraw);
  EXPECT_EQ(var("n"), 0);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_EQ(var("n"), 1); // once, at the release
}

TEST_F(ManipulateTest, OnlyAMouseDownHandlerRunsAndKeepsNoGesture) {
  open(R"(variables n
init n = start
functions {@
function n = start
  n = 0;
function draw
  plot(1:3, 1:3, '', 4);
function n = pressed(n)
  n = n + 1;
@}
figure "P"
draw draw
mousedown n = pressed(n)
)");
  EXPECT_EQ(down(200, 150), ZRNotHandled);
  EXPECT_EQ(var("n"), 1);
  EXPECT_EQ(ctx->gestureSubplot, -1);
  EXPECT_FALSE(scale()->limitState[0] & ZRLimitBlocked);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0); // no frame for mousedown
}

TEST_F(ManipulateTest, ACancelledMouseDragGivesWayToMouseDragCont) {
  open(R"(variables a b
init (a, b) = start
functions {@
function (a, b) = start
  a = 0;
  b = 0;
function draw
  plot(1, 1, 'o', 3);
  scale([0 2 0 2]);
function a = first(a)
  cancel;
function b = second(b)
  b = b + 1;
@}
figure "P"
draw draw
mousedrag 3 a = first(a)
mousedragcont 3 b = second(b)
)");
  double px = 0, py = 0;
  const double one = 1;
  ZRApplyScale(scale(), &one, &one, nullptr, 1, &px, &py, nullptr);
  ASSERT_EQ(down(px, py), ZRRedraw) << b.err;
  EXPECT_EQ(var("b"), 1);
  ASSERT_EQ(drag(px + 10, py), ZRRedraw);
  ASSERT_EQ(drag(px + 20, py), ZRRedraw);
  EXPECT_EQ(var("b"), 3); // mousedragcont accumulates
  EXPECT_EQ(up(), ZRRedraw);
}

TEST_F(ManipulateTest, AFilteredHandlerServesItsElementOnly) {
  open(R"(variables which
init which = start
functions {@
function which = start
  which = 0;
function draw
  plot([1 1], [1 1], 'o', 3);
  plot([3 3], [3 3], 'o', 5);
  scale([0 4 0 4]);
function w = three
  w = 3;
function w = other
  w = 1;
@}
figure "P"
draw draw
mousedrag which = other
mousedrag 3 which = three
)");
  double px = 0, py = 0;
  const ZRScale *s = scale();
  const double one = 1, three = 3;
  ZRApplyScale(s, &one, &one, nullptr, 1, &px, &py, nullptr);
  ASSERT_EQ(down(px, py), ZRRedraw) << b.err;
  EXPECT_EQ(var("which"), 3);
  up();
  ZRApplyScale(scale(), &three, &three, nullptr, 1, &px, &py, nullptr);
  ASSERT_EQ(down(px, py), ZRRedraw);
  EXPECT_EQ(var("which"), 1);
  up();
}

TEST_F(ManipulateTest, AFailingDragHandlerEndsTheGestureAndDropsItsStep) {
  open(R"(variables v
init v = start
functions {@
function v = start
  v = 1;
function draw
  plot(1:3, 1:3);
function v = moved(x, v)
  if x > 2
    error('too far');
  end
  v = x;
@}
figure "P"
draw draw
mousedrag v = moved(_x1, v)
)");
  double px = 0, py = 0;
  const double two = 1.5;
  ZRApplyScale(scale(), &two, &two, nullptr, 1, &px, &py, nullptr);
  ASSERT_EQ(down(px, py), ZRRedraw);
  EXPECT_NEAR(var("v"), 1.5, 1e-9);
  const double far = 2.5;
  ZRApplyScale(scale(), &far, &far, nullptr, 1, &px, &py, nullptr);
  EXPECT_NE(drag(px, py), ZRRedraw);
  EXPECT_EQ(ctx->gestureSubplot, -1);
  EXPECT_FALSE(scale()->limitState[0] & ZRLimitBlocked);
  EXPECT_EQ(var("v"), 1);
  EXPECT_EQ(up(), ZRNotHandled);
}

TEST_F(ManipulateTest, AnElementDraggedFromOneSubplotToAnother) {
  open(R"(variables where got
init (where, got) = start
functions {@
function (where, got) = start
  where = 0;
  got = [];
function drawA
  plot(1, 1, 'o', 7);
  scale([0 2 0 2]);
function drawB
  scale([0 2 0 2]);
function where = moving
  where = 1;
function where = left
  where = -1;
function (where, got) = arrived(x, y, x0, y0, id, nb, ix, x1, y1)
  where = 2;
  got = [x y x0 y0 id nb ix x1 y1];
@}
figure "A"
draw drawA
mousedrag 7 where = moving
dragout 7 where = left
figure "B"
draw drawB
dragin 7 (where, got) = arrived(_x, _y, _x0, _y0, _id, _nb, _ix, _x1, _y1)
)");
  grid(1, 2, figures()); // A on the left, B on the right
  double px = 0, py = 0;
  const double one = 1, half = 0.5;
  ZRApplyScale(scale(0), &one, &one, nullptr, 1, &px, &py, nullptr);
  ASSERT_EQ(down(px, py), ZRRedraw) << b.err;
  EXPECT_EQ(var("where"), 1);
  // Into B, on its point (0.5, 0.5).
  double bx = 0, by = 0;
  ZRApplyScale(scale(1), &half, &half, nullptr, 1, &bx, &by, nullptr);
  ASSERT_EQ(drag(bx, by), ZRRedraw) << b.err;
  EXPECT_EQ(var("where"), 2);
  EXPECT_EQ(ctx->gestureSubplot, 1);
  const std::vector<double> got = vec("got");
  ASSERT_EQ(got.size(), 9u);
  EXPECT_NEAR(got[0], 1, 1e-9); // the press in A
  EXPECT_EQ(got[2], 1);         // the dragged point
  EXPECT_EQ(got[4], 7);
  EXPECT_EQ(got[5], 1);
  EXPECT_EQ(got[6], 1);
  EXPECT_NEAR(got[7], 0.5, 1e-9); // where it is in B
  EXPECT_NEAR(got[8], 0.5, 1e-9);
  ASSERT_EQ(up(), ZRRedraw);
  // A's scale, blocked at the press, is free again.
  EXPECT_FALSE(scale(0)->limitState[0] & ZRLimitBlocked);
  EXPECT_FALSE(scale(1)->limitState[0] & ZRLimitBlocked);
}

TEST_F(ManipulateTest, ALostReleaseIsEndedByTheNextPress) {
  open(kSliderDocument);
  const double x3 = sliderX(3), x5 = sliderX(5), y = sliderY();
  ASSERT_EQ(down(x3, y), ZRRedraw);
  EXPECT_TRUE(scale()->limitState[0] & ZRLimitBlocked);
  // No release: the next press ends the gesture first (nothing is held, the scale is free).
  EXPECT_EQ(down(x3, y + 80), 0);
  EXPECT_FALSE(scale()->limitState[0] & ZRLimitBlocked);
  EXPECT_EQ(ctx->gestureSubplot, -1);
  // So does a hover.
  ASSERT_EQ(down(x5, y), ZRRedraw);
  EXPECT_EQ(ZR_MouseOver(&ctx, id, 1, 1, 0, nullptr, 0, nullptr), 0);
  EXPECT_FALSE(scale()->limitState[0] & ZRLimitBlocked);
  EXPECT_EQ(up(), ZRNotHandled);
}

TEST_F(ManipulateTest, EventsOfAnotherInstanceDoNotTouchTheGesture) {
  open(kSliderDocument);
  int32_t other = -1;
  ASSERT_EQ(b.load(kSliderDocument, &other, "other.zr"), 0);
  const double x3 = sliderX(3), x7 = sliderX(7), y = sliderY();
  ASSERT_EQ(down(x3, y), ZRRedraw);
  EXPECT_EQ(ZR_MouseDrag(&ctx, other, x7, y, 0, nullptr, 0, nullptr), ZRNotHandled);
  EXPECT_EQ(ZR_MouseUp(&ctx, other, 0), ZRNotHandled);
  EXPECT_TRUE(scale()->limitState[0] & ZRLimitBlocked);
  ASSERT_EQ(drag(x7, y), ZRRedraw);
  EXPECT_NEAR(var("v"), 7, 1e-9);
  // A press in the other window ends this gesture where it began.
  EXPECT_EQ(ZR_MouseDown(&ctx, other, -5, -5, 0), ZRNotHandled);
  EXPECT_FALSE(scale()->limitState[0] & ZRLimitBlocked);
  EXPECT_EQ(up(), ZRNotHandled);
}

TEST_F(ManipulateTest, ThePressOfAPopupMenuPausesIdleUntilItsRelease) {
  open(kMenuDocument);
  ASSERT_EQ(in()->idleState, 2);
  const double *d = record(ZRRecPopupMenu);
  const double x = (d[5] + d[6]) / 2, y = (d[7] + d[8]) / 2, ih = d[8] - d[7];
  ASSERT_EQ(down(x, y), ZRRedraw) << b.err;
  EXPECT_EQ(in()->idleState, 1);
  EXPECT_EQ(record(ZRRecPopupMenu)[1], 1); // open on the selection
  ASSERT_EQ(drag(x, y + 2 * ih), ZRRedraw);
  EXPECT_EQ(record(ZRRecPopupMenu)[1], 3);
  EXPECT_EQ(var("c"), 1); // chosen at the release
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_EQ(var("c"), 3);
  EXPECT_EQ(in()->idleState, 2);
}

// A gesture, key or menu entry whose handlers give every variable its value again leaves no undo
// step: a press and release on a pop-up menu that chooses nothing, a click on the radio button
// that is already on, a key that changes nothing; a real choice leaves one.
TEST_F(ManipulateTest, AnActionThatChangesNothingLeavesNoUndoStep) {
  open(R"(variables c r
init (c, r) = start
functions {@
function (c, r) = start
  c = 2;
  r = 1;
function panel(c, r)
  popupmenu('Shape', {'a', 'b', 'c'}, c, '', 1);
  button(sprintf('Kind\tx\ty'), r, 'r', '', 2);
function y = take(x)
  y = x;
@}
figure "P"
draw panel(c, r)
mousedrag 1 c = take(_x1)
mousedrag 2 r = take(_x1)
keydown c = take(c)
menu "Same" r = take(r)
)");
  const double *m = record(ZRRecPopupMenu);
  const double mx = (m[5] + m[6]) / 2, my = (m[7] + m[8]) / 2, ih = m[8] - m[7];
  ASSERT_EQ(down(mx, my), ZRRedraw) << b.err;
  ASSERT_EQ(up(), ZRRedraw) << b.err;
  EXPECT_EQ(var("c"), 2);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0) << "menu opened and closed";
  redraw();
  const double *r = record(ZRRecRadioButtons);
  ASSERT_NE(r, nullptr);
  const double ry = (r[2] + r[3]) / 2;
  const double rx = CalcTab(scale()->inner.x0, scale()->inner.x1, ZRSlotInt(r[1]), nullptr, 0, 1) + 4;
  ASSERT_EQ(down(rx, ry), ZRRedraw) << b.err;
  ASSERT_EQ(up(), ZRRedraw) << b.err;
  EXPECT_EQ(var("r"), 1);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0) << "radio button already on";
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'a'), ZRRedraw) << b.err;
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0) << "key";
  int32_t entry = -1;
  ASSERT_EQ(ZR_GetNextEntry(ctx, id, 'm', &entry, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZR_ExecMenuCmd(&ctx, id, entry), ZRRedraw) << b.err;
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0) << "menu entry";
  // A choice is one undo step.
  redraw();
  ASSERT_EQ(down(mx, my), ZRRedraw);
  ASSERT_EQ(drag(mx, my + (scale()->inner.y1 > scale()->inner.y0 ? ih : -ih)), ZRRedraw);
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_EQ(var("c"), 3);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 1);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(var("c"), 2);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0);
}

// In the drag mode a press released where it began moves no scale: no undo step; a drag is one.
TEST_F(ManipulateTest, ADragModeClickLeavesNoUndoStep) {
  open(kPlotDocument);
  ZR_SetAction(&ctx, ZRActionDrag);
  const ZRRect w = scale()->inner;
  const double x = (w.x0 + w.x1) / 2, y = (w.y0 + w.y1) / 2;
  ASSERT_EQ(down(x, y), 0);
  EXPECT_EQ(up(), ZRRedraw);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0);
  ASSERT_EQ(down(x, y), 0);
  ASSERT_EQ(drag(x + 30, y), ZRRedraw);
  up();
  EXPECT_EQ(ZR_CanUndo(ctx, id), 1);
}

TEST_F(ManipulateTest, DraggingTheLegendMovesItToAnotherCorner) {
  open(R"(functions {@
function draw
  plot(1:3, 1:3, '', 1);
  legend('data');
@}
figure "P"
draw draw
)");
  ZRScale *s = scale();
  s->gridOptions |= ZRGridLegend;
  double cx = 0, cy = 0, hw = 0, hh = 0;
  LegendRect(s, 1, 4, "data", (s->gridOptions & ZRGridFrame) ? 1 : 0, &host.cb, host.ud(), &cx, &cy, &hw, &hh,
             nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(down(cx, cy), 0);
  EXPECT_EQ(ctx->click.flags, ZRClickLegend);
  // To the lower left: both corner bits.
  const ZRRect w = s->inner;
  ASSERT_EQ(drag(w.x0 + 5, w.y1 - 5), ZRRedraw);
  EXPECT_EQ(scale()->gridOptions & (ZRGridLegendLeft | ZRGridLegendBottom), ZRGridLegendLeft | ZRGridLegendBottom);
  EXPECT_EQ(drag(w.x0 + 6, w.y1 - 6), 0);
  EXPECT_EQ(up(), ZRRedraw);
  // The corner is part of the figure saved in the gesture's step.
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(scale()->gridOptions & (ZRGridLegendLeft | ZRGridLegendBottom), 0u);
}

TEST_F(ManipulateTest, APanelOfManyRowsScrolls) {
  open(R"(functions {@
function panel
  for i = 1:30
    pushbutton(sprintf('row\t%d', i), '', i);
  end
@}
figure "P"
draw panel
)");
  ZRScale *s = scale();
  ASSERT_NE(s->limitState[1], ZRLimitNone);
  EXPECT_EQ(s->yOffset, 0);
  const double mid = (s->inner.y0 + s->inner.y1) / 2;
  // Pressing between the rows' widgets and pulling up scrolls the rows.
  ASSERT_EQ(down(s->inner.x0 + 2, mid), ZRRedraw);
  ASSERT_EQ(drag(s->inner.x0 + 2, mid - 50), ZRRedraw);
  EXPECT_EQ(scale()->yOffset, 50);
  ASSERT_EQ(drag(s->inner.x0 + 2, mid - 5000), ZRRedraw);
  EXPECT_EQ(scale()->yOffset, scale()->max[1]);
  up();
  redraw();
  // The wheel scrolls by rows of characters.
  ASSERT_EQ(ZR_MouseScroll(&ctx, id, s->inner.x0 + 2, mid, 0, -1, 0, nullptr, 0, nullptr), ZRRedraw);
  EXPECT_EQ(scale()->yOffset, scale()->max[1] - std::fabs(scale()->charHeight));
}

TEST_F(ManipulateTest, AScriptDocumentRunsAgainWithEachDrag) {
  open("if ~isempty(_x1), fprintf('x1 %g\\n', round(_x1)); end\nplot(0:10, 0:10);\nscale([0 10 0 10]);\n");
  ASSERT_TRUE(ZR_IsZRScript(ctx, id));
  double px = 0, py = 0;
  const double x = 2, y = 5, x7 = 7;
  ZRApplyScale(scale(), &x, &y, nullptr, 1, &px, &py, nullptr);
  b.out.clear();
  ASSERT_EQ(down(px, py), ZRRedraw) << b.err;
  EXPECT_EQ(b.out, "");
  ZRApplyScale(scale(), &x7, &y, nullptr, 1, &px, &py, nullptr);
  ASSERT_EQ(drag(px, py), ZRRedraw) << b.err;
  EXPECT_EQ(b.out, "x1 7\n");
  ASSERT_EQ(up(), ZRRedraw);
  EXPECT_FALSE(scale()->limitState[0] & ZRLimitBlocked);
}

TEST_F(ManipulateTest, ALostReleaseResumesIdleAndGivesTheSelectionBack) {
  open(kMenuDocument);
  const double *d = record(ZRRecPopupMenu);
  ASSERT_EQ(down((d[5] + d[6]) / 2, (d[7] + d[8]) / 2), ZRRedraw);
  EXPECT_EQ(in()->idleState, 1);
  EXPECT_EQ(down(2, 2), ZRNotHandled);
  EXPECT_EQ(in()->idleState, 2);
  // A zoom press takes the selection away from linked subplots; a lost release gives it back.
  const int32_t q = figures()[1];
  grid(1, 2, {q, q});
  ZRSetSubPlotSelection(ctx, id, 3, 0);
  ZR_SetAction(&ctx, ZRActionZoom);
  const ZRRect w = scale(0)->inner;
  ASSERT_EQ(down((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2), 0);
  ASSERT_EQ(drag(w.x0 + 10, w.y0 + 10), ZRRedraw);
  EXPECT_EQ(in()->selection, 0u);
  EXPECT_EQ(ZR_MouseDoubleClick(&ctx, id, 1, 1, 0), 0); // not the manipulate mode: nothing
  EXPECT_EQ(ZR_MouseOver(&ctx, id, 1, 1, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(in()->selection, 3u);
  EXPECT_EQ(ctx->gesture.rectShown, 0);
  EXPECT_EQ(up(), ZRNotHandled);
}

// ---- Modes --------------------------------------------------------------------------------------

TEST(InteractionModes, StoredModes) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  const struct {
    int32_t set, stored;
  } cases[] = {{1, 1}, {5, 5}, {7, 2}, {6, 2}, {10, 4}, {12, 4}, {3, 3}, {42, 42}};
  for (const auto &c : cases) {
    ZR_SetAction(&b.ctx, c.set);
    EXPECT_EQ(ZR_GetAction(b.ctx), c.stored) << c.set;
  }
}

} // namespace
