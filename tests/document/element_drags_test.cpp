// Drags of elements that other commands record, through the mouse entry points: a 3-D point
// tied to a plane sensor, and a root locus whose system record gives the gain ratio. The test's
// own drawing functions write the records (a point, a sensor, a curve with parameters, a system)
// and set the subplot's mapping, so that the pixels of the data are known.
#include "gesture_fixture.h"

namespace {

// The records of the subplot being drawn and its scale.
struct Target {
  double *mem;
  int32_t capacity;
  int32_t *fill;
  ZRScale *scale;
};

Target targetOf(void *userData) {
  ZRFnUserData *ud = static_cast<ZRFnUserData *>(userData);
  ZRContext *ctx = ud->ctx;
  ud->flags |= ZRFlagNewPlot;
  return {ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed,
          &ZRGetInstance(ctx, ud->id)->subplots[ctx->streamSubplot].scale};
}

void append(const Target &t, int32_t kind, int32_t id, std::initializer_list<double> data) {
  double *d = nullptr;
  if (ZRAppendPlotRecord(t.mem, t.capacity, t.fill, kind, id, 1, 0, 0, static_cast<int32_t>(data.size()), &d) == 0)
    std::copy(data.begin(), data.end(), d);
}

// A point at the origin (id 3) with a sensor in the plane z = 0, seen by an orthographic camera
// looking down z: the pixel is the centre of the plot area plus 100 × (x, y).
int32_t sensorDrawing(KRNContext *krn, int32_t, int32_t nargout, void *userData) {
  const Target t = targetOf(userData);
  if (*t.fill == 0) ZRNewPlot(t.mem, t.capacity, t.fill, 0);
  append(t, ZRRecPolyline3, 3, {1, 0, 0, 0});
  append(t, ZRRecSensor3, 3, {'p', 1, 1, 0, 0, 0, 1, 0});
  ZRScale *s = t.scale;
  s->valid = 1;
  s->mode3d = 1;
  s->camera.orthographic = 1;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) s->camera.view[i][j] = i == j ? 1 : 0;
  s->camera.view[2][3] = -1;
  for (double &a : s->camera.inverseAspect) a = 1;
  s->xOffset = (s->inner.x0 + s->inner.x1) / 2;
  s->yOffset = (s->inner.y0 + s->inner.y1) / 2;
  s->xFactor = s->yFactor = 100;
  return nargout < 0 ? KRN_PushVoid(krn) : 0;
}

// A root locus through -1 with parameters (gains) 0.5 at its points, and its system N = 1,
// D = s + 2 (id 2), on x and y from -5 to 5.
int32_t locusDrawing(KRNContext *krn, int32_t, int32_t nargout, void *userData) {
  const Target t = targetOf(userData);
  if (*t.fill == 0) ZRNewPlot(t.mem, t.capacity, t.fill, 0);
  append(t, ZRRecRLocusSystem, 2, {0, 1, 1, 1, 2});
  append(t, ZRRecParamPolyline, 2, {2, -1, -3, 0, 0, 0.5, 1.5});
  ZRSetLimits(t.scale, -5, 5, -5, 5, 0, 0);
  return nargout < 0 ? KRN_PushVoid(krn) : 0;
}

const KRNXFnStruct kDrawings[] = {
    KRNXFnRecord("sensordrawing", sensorDrawing, 0, 0, 0, 0),
    KRNXFnRecord("locusdrawing", locusDrawing, 0, 0, 0, 0),
    {},
};

struct ElementDragTest : GestureTest {
  void SetUp() override {
    GestureTest::SetUp();
    ASSERT_EQ(ZR_SetExtensionFunctions(ctx, kDrawings), 0);
  }
};

TEST_F(ElementDragTest, APointOnAPlaneSensor) {
  open(R"(variables p q
init (p, q) = start
functions {@
function (p, q) = start
  p = [];
  q = [];
function draw
  sensordrawing;
function (p, q) = moved(p1, q)
  p = p1;
  q = q;
@}
figure "S"
draw draw
mousedrag (p, q) = moved(_p1, _q)
)");
  // The drawing's mapping again (the first drawing measured the characters and laid it out anew).
  ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0);
  const ZRScale *s = scale();
  const double cx = s->xOffset, cy = s->yOffset;
  ASSERT_EQ(down(cx, cy), ZRRedraw) << b.err;
  EXPECT_EQ(ctx->click.id, 3);
  ASSERT_EQ(drag(cx + 50, cy + 30), ZRRedraw) << b.err;
  const std::vector<double> p = vec("p"), q = vec("q");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0], 0.5, 1e-12);
  EXPECT_NEAR(p[1], 0.3, 1e-12);
  EXPECT_NEAR(p[2], 0, 1e-12);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NEAR(q[0], 0.5, 1e-12);
  EXPECT_NEAR(q[1], 0.3, 1e-12);
  // The modifier does not move this sensor (mask 1): the point stays where the pointer takes it
  // on the screen, with no sensor coordinates.
  ASSERT_EQ(drag(cx + 80, cy + 30, 1), ZRRedraw);
  EXPECT_EQ(vec("q").size(), 2u);
  ASSERT_EQ(up(), ZRRedraw);
}

TEST_F(ElementDragTest, ARootLocusGivesTheGainAtThePressAndItsRatioWhileDragging) {
  open(R"(variables q0 q
init (q0, q) = start
functions {@
function (q0, q) = start
  q0 = [];
  q = [];
function draw
  locusdrawing;
function q0 = pressed(q)
  q0 = q;
function q = dragged(q)
@}
figure "L"
draw draw
mousedown q0 = pressed(_q)
mousedrag q = dragged(_q)
)");
  double px = 0, py = 0;
  const double x = -1, y = 0;
  ZRApplyScale(scale(), &x, &y, nullptr, 1, &px, &py, nullptr);
  ASSERT_EQ(down(px, py), ZRRedraw) << b.err;
  EXPECT_EQ(var("q0"), 0.5); // the vertex's parameter
  // To s = 1: Re F(1) / Re F(-1) with F = s + 2.
  double dx = 0, dy = 0;
  const double x1 = 1;
  ZRApplyScale(scale(), &x1, &y, nullptr, 1, &dx, &dy, nullptr);
  ASSERT_EQ(drag(dx, dy), ZRRedraw) << b.err;
  EXPECT_NEAR(var("q"), 3, 1e-9);
  ASSERT_EQ(up(), ZRRedraw);
}

TEST_F(ElementDragTest, TheSystemRecordOfRlocus) {
  // F = D / N = s^2 + 2s: from the pole -1 (Re F = -1) to 0.5 (Re F = 1.25).
  open(R"(variables q
init q = start
functions {@
function q = start
  q = [];
function draw
  rlocus(1, [1 2 0], 'b', 5);
  plot(-1, 0, 'o', 5);
  scale([-3 1 -2 2]);
function q = dragged(q)
@}
figure "L"
draw draw
mousedrag q = dragged(_q)
)");
  double px = 0, py = 0, qx = 0, qy = 0;
  const double x = -1, y = 0, x1 = 0.5;
  ZRApplyScale(scale(), &x, &y, nullptr, 1, &px, &py, nullptr);
  ZRApplyScale(scale(), &x1, &y, nullptr, 1, &qx, &qy, nullptr);
  ASSERT_EQ(down(px, py), ZRRedraw) << b.err;
  EXPECT_EQ(ctx->click.id, 5);
  ASSERT_EQ(drag(qx, qy), ZRRedraw) << b.err;
  EXPECT_NEAR(var("q"), -1.25, 1e-9);
  ASSERT_EQ(up(), ZRRedraw);
}

} // namespace
