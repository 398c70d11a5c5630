// Click and drag conversion over a subplot's records: which element a press hits (precedence,
// distance, tolerance, areas, the legend, widgets laid out on demand) and what the click record
// then holds; how a drag moves a 3-D sensor point on its plane or sphere, gives the gain ratio of
// a root locus, and moves sliders, buttons and menus.
#include <cmath>
#include <numbers>

#include "graphics/widgets.h"
#include "plot_command_fixture.h"
#include "tests/graphics/draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

struct PointerConversionTest : PlotCommandTest {
  RecordingHost host;
  // x 0 ... 10 over pixels 50 ... 550, y 0 ... 10 over pixels 420 ... 20.
  ZRScale s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 0, 10, 0, 10);
  std::vector<double> scratch = std::vector<double>(512);
  ZRClickState click{};
  ZRClickActivation act{};
  int layouts = 0;

  void SetUp() override {
    PlotCommandTest::SetUp();
    ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  }
  void add(int32_t kind, int32_t id, std::initializer_list<double> data, int32_t ix = 1) {
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, kind, id, ix, 0, 0,
                                 static_cast<int32_t>(data.size()), &d),
              0);
    std::copy(data.begin(), data.end(), d);
  }
  static int32_t layOut(ZRSubplotRecords *r, void *host) {
    PointerConversionTest *t = static_cast<PointerConversionTest *>(host);
    t->layouts += 1;
    int32_t offset = r->start;
    ZRRenderPlot(r->records, r->length, r->scratch, r->scratchSize, &t->s, &offset, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, 1, &t->host.cb, t->host.ud());
    return 1;
  }
  ZRSubplotRecords source() {
    return {ZRGetPlotStreamData(ctx), ctx->streamUsed, 0, scratch.data(), 512, layOut, this};
  }
  int32_t press(double px, double py, uint8_t modifier = 0, uint8_t activate = 1) {
    ZRSubplotRecords src = source();
    click.px = px;
    click.py = py;
    return ZRClickRecords(&src, &s, px, py, 20, modifier, activate, &click, &act, &host.cb, host.ud());
  }
  void drag(double px, double py, uint8_t modifier = 0) {
    ZRSubplotRecords src = source();
    uint8_t clipped = 0;
    ZRDragPointer(&s, px, py, &click, &clipped);
    ZRDragRecords(&src, &s, s.valid ? click.px1 : px, s.valid ? click.py1 : py, modifier, &click);
  }
  double slotOf(int32_t n, int32_t k) {
    const double *r = ZRGetPlotStreamData(ctx);
    int32_t at = ZRNextPlotRecord(r, ctx->streamUsed, 0);
    for (int32_t i = 0; i < n; ++i) at = ZRNextPlotRecord(r, ctx->streamUsed, at);
    return r[at + ZRRecData + k];
  }
};

TEST_F(PointerConversionTest, EmptySpaceGivesThePointer) {
  add(ZRRecPolyline, 1, {1, 9, 9});
  EXPECT_EQ(press(100, 380), 1);
  EXPECT_EQ(click.flags, 0x2Du);
  EXPECT_EQ(click.id, -1);
  EXPECT_EQ(click.nb, -1);
  EXPECT_EQ(click.ix, -1);
  EXPECT_EQ(click.x, 1);
  EXPECT_EQ(click.y, 1);
  EXPECT_EQ(click.x1, 1);
  EXPECT_EQ(click.y1, 1);
  press(100, 380, 1);
  EXPECT_EQ(click.flags, 0x42Du);
}

TEST_F(PointerConversionTest, ACoordinateThatIsNoNumberIsNotValid) {
  // Far beyond a logarithmic x axis the pointer's x overflows.
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 1, 10, 0, 10, ZRKindXLog);
  EXPECT_EQ(press(1e6, 380), 1);
  EXPECT_EQ(click.flags, uint32_t{ZRClickY | ZRClickY1});
  uint8_t clipped = 0;
  click.flags = 0;
  s.inner.x1 = 1e6;
  ZRDragPointer(&s, 1e6, 380, &click, &clipped);
  EXPECT_EQ(click.flags, uint32_t{ZRClickY1});
}

TEST_F(PointerConversionTest, AVertexBeatsALineAndTheEarlierEqualStays) {
  // The line x = 1 is 2 pixels away, the vertices (1.3, 1) and (1.3, 1) 13 pixels away.
  add(ZRRecLine, 1, {1, 0, 1});
  add(ZRRecPolyline, 2, {1, 1.3, 1}, 7);
  add(ZRRecLine, 3, {1, 0, 1.02});
  add(ZRRecPolyline, 4, {1, 1.3, 1}, 8);
  press(102, 380);
  EXPECT_EQ(click.id, 2);
  EXPECT_EQ(click.nb, 7);
  EXPECT_EQ(click.ix, 1);
  EXPECT_EQ(click.x0, 1.3);
  EXPECT_EQ(click.flags & 0x3812u, 0x3812u);
}

TEST_F(PointerConversionTest, LinesCompeteByDistance) {
  add(ZRRecLine, 1, {1, 0, 1});   // x = 1: pixel 100
  add(ZRRecLine, 2, {0, 1, 1.1}); // y = 1.1: pixel 376
  press(103, 378);
  EXPECT_EQ(click.id, 2);
  EXPECT_NEAR(click.x0, 1.06, 1e-12);
  EXPECT_NEAR(click.y0, 1.1, 1e-12);
  // A degenerate line (a = b = 0) is never hit.
  click = {};
  ctx->streamUsed = 0;
  ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  add(ZRRecLine, 1, {0, 0, 1});
  press(100, 380);
  EXPECT_EQ(click.id, -1);
}

TEST_F(PointerConversionTest, AVertexAtTheToleranceIsNotHit) {
  add(ZRRecPolyline, 1, {1, 1, 1});
  press(100 + 20, 380);
  EXPECT_EQ(click.id, -1);
  press(100 + 19.5, 380);
  EXPECT_EQ(click.id, 1);
}

TEST_F(PointerConversionTest, ParametersAndThirdCoordinates) {
  add(ZRRecParamPolyline, 1, {2, 1, 2, 1, 2, 0.25, 0.5});
  press(150, 340);
  EXPECT_EQ(click.ix, 2);
  EXPECT_EQ(click.q, 0.5);
  EXPECT_TRUE(click.flags & ZRClickQ);
  ctx->streamUsed = 0;
  ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  add(ZRRecPolyline3, 1, {1, 1, 1, 7});
  press(100, 380);
  EXPECT_EQ(click.z0, 7);
  EXPECT_TRUE(click.flags & ZRClickZ0);
}

TEST_F(PointerConversionTest, AnAreaWinsOverLinesAfterItButNotBefore) {
  // An image over 1 ... 3 × 1 ... 3, then a line 1 pixel away from the pointer.
  add(ZRRecImage, 1, {0, 1, 1, 1, 1, 2, 2});
  add(ZRRecLine, 2, {1, 0, 2.02});
  press(150, 340);
  EXPECT_EQ(click.id, 1);
  EXPECT_EQ(click.x0, click.x);
  ctx->streamUsed = 0;
  ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  add(ZRRecLine, 2, {1, 0, 2.02});
  add(ZRRecImage, 1, {0, 1, 1, 1, 1, 2, 2});
  press(150, 340);
  EXPECT_EQ(click.id, 2);
}

TEST_F(PointerConversionTest, RegionsGridsCirclesAndBars) {
  add(ZRRecActiveRegion, 5, {4, 1, 3, 3, 1, 1, 1, 3, 3});
  press(150, 340);
  EXPECT_EQ(click.id, 5);
  EXPECT_EQ(click.flags & ~0x2Du, 0x800u);
  // A pseudo-colour grid of 2 × 3 cells on x 1, 2, 3 and y 1, 2: the cell around (2.5, 1.5).
  ctx->streamUsed = 0;
  ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  add(ZRRecPseudoColour, 6, {0, 2, 3, 0, 0, 0, 0, 0, 0});
  press(175, 360);
  EXPECT_EQ(click.id, 6);
  EXPECT_EQ(click.ix, 2 + 0 * 3); // column 2 of row 1
  // A circle of radius 1 around (5, 5): the point of its rim towards the pointer.
  ctx->streamUsed = 0;
  ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  add(ZRRecCircles, 7, {1, 5, 5, 1});
  press(300 + 52, 220);
  EXPECT_EQ(click.id, 7);
  EXPECT_EQ(click.nb, 1);
  EXPECT_NEAR(click.x0, 6, 1e-12);
  EXPECT_NEAR(click.y0, 5, 1e-12);
  // Bars at 2 and 4 of values 3 and 5 (width 1): the end of the second, its number in ix.
  ctx->streamUsed = 0;
  ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  add(ZRRecBars, 8, {0, 1, 2, 2, 4, 3, 5}, 3);
  press(255, 225);
  EXPECT_EQ(click.id, 8);
  EXPECT_EQ(click.ix, 2);
  EXPECT_EQ(click.nb, 3);
  EXPECT_EQ(click.x0, 4);
  EXPECT_EQ(click.y0, 5);
  // Outside every bar's band nothing is hit.
  press(400, 225);
  EXPECT_EQ(click.id, -1);
}

TEST_F(PointerConversionTest, BodeCurvesByVerticalDistance) {
  // |1/(s + 1)| on a linear axis: at x = 0 the magnitude is 1.
  add(ZRRecBodeMag, 3, {0, 1, 1, 1, 1});
  press(50, 380 + 5);
  EXPECT_EQ(click.id, 3);
  EXPECT_NEAR(click.y0, 1, 1e-12);
  EXPECT_EQ(click.x0, 0);
}

TEST_F(PointerConversionTest, TheLegendEndsTheWalk) {
  s.gridOptions = ZRGridLegend;
  add(ZRRecPolyline, 1, {1, 9.8, 9.5});
  double *d = nullptr;
  ASSERT_EQ(ZRAppendPlotRecord(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, ZRRecLegend, -1, -1,
                               0, 0, 6, &d),
            0);
  d[0] = 0;
  d[1] = 1;
  d[2] = 3;
  d[3] = 0;
  d[4] = 0;
  ZRPackPlotText(d + 5, "abc", 3);
  double cx = 0, cy = 0, hw = 0, hh = 0;
  LegendRect(&s, 1, 3, "abc", 0, &host.cb, host.ud(), &cx, &cy, &hw, &hh, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(press(cx + 1, cy + 1, 1), 1);
  EXPECT_EQ(click.flags, ZRClickLegend);
  EXPECT_EQ(click.dx, -1);
  EXPECT_EQ(click.dy, -1);
  s.gridOptions = 0;
  press(cx + 1, cy + 1);
  EXPECT_NE(click.flags, ZRClickLegend);
}

TEST_F(PointerConversionTest, IdLessRecordsAreNeverHit) {
  add(ZRRecPolyline, -1, {1, 1, 1});
  add(ZRRecActiveRegion, -1, {4, 0, 10, 10, 0, 0, 0, 10, 10});
  press(100, 380);
  EXPECT_EQ(click.id, -1);
  EXPECT_EQ(click.flags, 0x2Du);
}

TEST_F(PointerConversionTest, WidgetsAreLaidOutBeforeTheirFirstPress) {
  s.valid = 0;
  ASSERT_EQ(run("slider('s', [2 8], [0 10], '', '', 4)"), 0);
  EXPECT_EQ(slotOf(0, 3), slotOf(0, 4));
  // Not on the slider: laid out once, nothing hit.
  EXPECT_EQ(press(60, 30), 1);
  EXPECT_EQ(layouts, 1);
  EXPECT_EQ(click.id, -1);
  const double left = slotOf(0, 3), right = slotOf(0, 4), y = (slotOf(0, 5) + slotOf(0, 6)) / 2;
  EXPECT_EQ(press(left + 0.78 * (right - left), y), 1);
  EXPECT_EQ(layouts, 1);
  EXPECT_EQ(click.ix, 2);
  EXPECT_NEAR(click.x, 8, 1e-12); // the thumb's value, through its pixel position
  EXPECT_EQ(s.gestureId, 4);
  EXPECT_EQ(s.gestureMax, 10);
  // Without a way to lay it out the press fails.
  ctx->streamUsed = 0;
  ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0);
  ASSERT_EQ(run("slider('s', 1, [0 10], '', '', 4)"), 0);
  ZRSubplotRecords src = source();
  src.layout = nullptr;
  EXPECT_EQ(ZRClickRecords(&src, &s, 60, 30, 20, 0, 1, &click, &act, &host.cb, host.ud()), 0);
}

TEST_F(PointerConversionTest, TextFieldsStartEditingOnlyWhenActivated) {
  s.valid = 0;
  ASSERT_EQ(run("textfield('v', '%g', 3, '', 9)"), 0);
  ZRSubplotRecords src = source();
  layOut(&src, this);
  const double x = (slotOf(0, 0) + slotOf(0, 1)) / 2, y = (slotOf(0, 2) + slotOf(0, 3)) / 2;
  press(x, y, 0, 0);
  EXPECT_EQ(click.id, 9);
  EXPECT_EQ(click.flags, 0x1800u);
  EXPECT_EQ(act.fieldOffset, -1);
  press(x, y, 0, 1);
  EXPECT_EQ(act.fieldOffset, ZRNextPlotRecord(ZRGetPlotStreamData(ctx), ctx->streamUsed, 0));
  // The lower edge (yhi) is not in the field.
  press(x, slotOf(0, 3));
  EXPECT_EQ(click.id, -1);
}

TEST_F(PointerConversionTest, ConstrainAndNormalise) {
  double x = 600, y = 10;
  EXPECT_EQ(ZRConstrainClick(&s, &x, &y), 1);
  EXPECT_EQ(x, 550);
  EXPECT_EQ(y, 20);
  x = 300;
  y = 200;
  EXPECT_EQ(ZRConstrainClick(&s, &x, &y), 0);
  double dx = 250, dy = -100;
  ZRNormalizeDrag(&s, &dx, &dy);
  EXPECT_EQ(dx, 1);
  EXPECT_EQ(dy, -0.4);
  ZRConvertDisplacement(2, 3, &click);
  EXPECT_TRUE(click.flags & ZRClickDisplacement);
}

// ---- Drags ------------------------------------------------------------------------------------

TEST_F(PointerConversionTest, APointerOutsideIsClippedToTheWindow) {
  uint8_t clipped = 0;
  ZRDragPointer(&s, 700, 380, &click, &clipped);
  EXPECT_EQ(clipped, 1);
  EXPECT_EQ(click.px1, 550);
  EXPECT_EQ(click.x1, 10);
  EXPECT_EQ(click.y1, 1);
  ZRDragPointer(&s, 300, 370, &click, &clipped);
  EXPECT_EQ(clipped, 0);
}

// A 3-D scale whose camera's view is the identity with translation t: pixel = offset + 100 × u.
void setCamera(ZRScale *s, bool orthographic, double tz) {
  s->mode3d = 1;
  s->camera.orthographic = orthographic ? 1 : 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) s->camera.view[i][j] = i == j ? 1 : 0;
  s->camera.view[2][3] = tz;
  for (double &a : s->camera.inverseAspect) a = 1;
  s->xOffset = 300;
  s->yOffset = 220;
  s->xFactor = 100;
  s->yFactor = 100;
}

TEST_F(PointerConversionTest, APlaneSensorMovesThePointInItsPlane) {
  setCamera(&s, true, -1);
  add(ZRRecPolyline3, 3, {1, 0, 0, 0});
  add(ZRRecSensor3, 3, {'p', 1, 1, 0, 0, 0, 1, 0});
  click = {};
  click.id = 3;
  click.nb = 1;
  click.flags = 0x3852;
  drag(300 + 50, 220 + 30);
  EXPECT_NEAR(click.q, 0.5, 1e-12);
  EXPECT_NEAR(click.q2, 0.3, 1e-12);
  EXPECT_NEAR(click.x1, 0.5, 1e-12);
  EXPECT_NEAR(click.y1, 0.3, 1e-12);
  EXPECT_NEAR(click.z1, 0, 1e-12);
  EXPECT_EQ(click.flags & 0x3A4u, 0x3A4u);
  // The modifier does not move a sensor of mask 1.
  drag(300 + 70, 220 + 30, 1);
  EXPECT_NEAR(click.q, 0.5, 1e-12);
  // In perspective the plane z = 0 lies 10 in front of the camera.
  setCamera(&s, false, -10);
  drag(300 + 5, 220 + 2);
  EXPECT_NEAR(click.x1, 0.5, 1e-12);
  EXPECT_NEAR(click.y1, 0.2, 1e-12);
}

TEST_F(PointerConversionTest, APlaneSeenEdgeOnGivesNoPoint) {
  setCamera(&s, true, -1);
  add(ZRRecSensor3, 3, {'p', 3, 1, 0, 0, 0, 0, 1});
  click = {};
  click.id = 3;
  click.flags = 0x3852;
  drag(350, 250);
  EXPECT_EQ(click.flags & (ZRClickQ | ZRClickQ2 | ZRClickZ1 | ZRClickX1 | ZRClickY1), 0u);
}

TEST_F(PointerConversionTest, ASphereSensorKeepsThePointOnTheSphere) {
  setCamera(&s, true, -1);
  add(ZRRecSensor3, 3, {'s', 3, 0, 0, 0});
  click = {};
  click.id = 3;
  click.z0 = 1; // pressed at (0, 0, 1): radius 1
  click.flags = 0x3852;
  drag(300 + 60, 220, 1);
  EXPECT_NEAR(click.x1, 0.6, 1e-12);
  EXPECT_NEAR(click.z1, 0.8, 1e-12);
  EXPECT_NEAR(click.q, 0, 1e-12);
  EXPECT_NEAR(click.q2, std::atan2(0.8, 0.6), 1e-12);
  // Outside the sphere's outline: on its rim.
  drag(300 + 200, 220);
  EXPECT_NEAR(click.x1, 1, 1e-12);
  EXPECT_NEAR(click.z1, 0, 1e-12);
  EXPECT_NEAR(std::hypot(click.x1, click.y1, click.z1), 1, 1e-12);
  // Intersection helpers: a line through the centre meets the sphere nearer its start.
  double az = 0, el = 0;
  IntersectSphereLine(0, 0, 5, 0, 0, -1, 2, &az, &el);
  EXPECT_NEAR(el, std::numbers::pi / 2, 1e-12);
}

TEST_F(PointerConversionTest, RootLocusGainRatio) {
  // N = 1, D = s + 2: F(s) = s + 2; pressed at s0 = -1 (Re F 1), dragged to s1 = 1 (Re F 3).
  add(ZRRecRLocusSystem, 2, {0, 1, 1, 1, 2});
  click = {};
  click.id = 2;
  click.x0 = -1;
  click.y0 = 0;
  click.flags = 0x3812 | 0x100;
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, -5, 5, -5, 5);
  drag(350, 220);
  EXPECT_NEAR(click.q, 3, 1e-12);
  // Re F(s0) = 0 gives no ratio.
  click.x0 = -2;
  drag(350, 220);
  EXPECT_FALSE(click.flags & ZRClickQ);
}

TEST_F(PointerConversionTest, PushButtonFollowsThePointerAndIdLessPressesMoveNothing) {
  s.valid = 0;
  ASSERT_EQ(run("pushbutton(sprintf('\\tA\\tB'), '', 5)"), 0);
  ASSERT_EQ(run("popupmenu('m', {'a', 'b'}, 1)"), 0); // id -1
  press(0, 0);
  const double y = (slotOf(0, 2) + slotOf(0, 3)) / 2;
  const double bx = CalcTab(s.inner.x0, s.inner.x1, ZRSlotInt(slotOf(0, 1)), nullptr, 0, 1);
  ASSERT_EQ(press(bx + 5, y), 1);
  EXPECT_EQ(click.ix, 1);
  drag(bx + 5, y + 100);
  EXPECT_EQ(slotOf(0, 0), 0);
  EXPECT_TRUE(click.flags & ZRClickWidgetChanged);
  drag(bx + 5, y);
  EXPECT_EQ(slotOf(0, 0), 1);
  EXPECT_TRUE(click.flags & ZRClickWidgetChanged);
  // A press on nothing: the id-less menu is not opened by a drag.
  press(2, 2);
  drag(2, 2);
  EXPECT_EQ(slotOf(1, 1), -1);
}

} // namespace
