// 3-D subplots through the recording host: faces ordered by the painter, their flat shading by
// lights and material and their colours, the triangulation of polygons (fans and ear clipping)
// and their edges, curves, lines and texts in 3-D, and the 3-D axes' box, ticks and labels.
//
// Most cases look straight down (orthographic, the viewing direction +z, up +y) with 10 pixels per
// unit and y growing downward on the surface: data (x, y, z) is pixel (10 x, 100 - 10 y) at depth
// z - 1, so every coordinate below can be checked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "graphics/painter.h"
#include "graphics/render_state.h"
#include "tests/graphics/draw_fixture.h"
#include "tests/graphics/figure_chain_fixture.h"
#include "tests/support/recording_host.h"

namespace {

ZRScale topView() {
  ZRScale s = MakeDrawScale({0, 100, 0, 100}, {0, 100, 0, 100}, 0, 10, 0, 10);
  s.gridOptions = 0;
  s.mode3d = 1;
  s.min[2] = 0;
  s.max[2] = 10;
  s.limitState[2] = ZRLimitExplicit;
  ZRCamera &c = s.camera;
  c.autoFlags = 0;
  c.autoAspect = 0;
  const double position[3] = {0, 0, 1}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    c.position[i] = position[i];
    c.target[i] = target[i];
    c.up[i] = up[i];
    c.aspect[i] = 1;
  }
  ZRCalc3dView(&s);
  s.xOffset = 0;
  s.xFactor = 10;
  s.yOffset = 100;
  s.yFactor = -10;
  return s;
}

struct Render3dTest : ::testing::Test {
  RecordingHost host;
  std::vector<double> stream = std::vector<double>(4000);
  int32_t fill = 0;
  std::vector<double> scratch = std::vector<double>(20000);
  ZRScale s = topView();

  void SetUp() override { ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1); }
  void add(int32_t kind, uint32_t style, uint32_t colour, const std::vector<double> &data) {
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, kind, -1, -1, style, colour,
                                 static_cast<int32_t>(data.size()), &d),
              0);
    std::copy(data.begin(), data.end(), d);
  }
  // A polygon record: m vertices per polygon, the vertices, the colour data, the polygons.
  void polygons(uint32_t flags, int32_t m, const std::vector<std::vector<double>> &v, std::vector<double> colour,
                const std::vector<int32_t> &indices, uint32_t style = 0, uint32_t rgb = 0) {
    const int32_t n = static_cast<int32_t>(v.size());
    std::vector<double> d = {double(flags), double(m), double(n)};
    for (int c = 0; c < 3; ++c)
      for (const auto &p : v) d.push_back(p[c]);
    d.insert(d.end(), colour.begin(), colour.end());
    const int32_t P = static_cast<int32_t>(indices.size()) / m;
    d.push_back(P);
    const size_t at = d.size();
    d.resize(at + P * m / 2 + 1, 0.0);
    ZRPackPlotIndices(d.data() + at, indices.data(), static_cast<int32_t>(indices.size()));
    add(ZRRecPolygons, style, rgb, d);
  }
  std::vector<std::string> drawn(const std::string &prefix = "lines") {
    int32_t offset = 0;
    host.clear();
    ZRRenderPlot(stream.data(), fill, scratch.data(), static_cast<int32_t>(scratch.size()), &s, &offset, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, 0, &host.cb, host.ud());
    return host.lines(prefix);
  }
};

// A square of side a at height z, corner (x, y), counter-clockwise seen from above.
std::vector<std::vector<double>> square(double x, double y, double a, double z) {
  return {{x, y, z}, {x + a, y, z}, {x + a, y + a, z}, {x, y + a, z}};
}

std::vector<std::vector<double>> join(std::vector<std::vector<double>> a, const std::vector<std::vector<double>> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Render3dTest, OverlappingQuadrilateralsAreDrawnFarthestFirst) {
  // The upper square is written first; the lower one, farther from a viewer above, is drawn
  // first. Without colours the mean height through the value range gives the grey.
  polygons(3 | 0x10 | 0x400, 4, join(square(2, 2, 4, 2), square(0, 0, 4, 1)), {1, 2}, {0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x20 rgb=000000 n=3 0,100 40,100 40,60",
                                               "lines style=0x20 rgb=000000 n=3 0,100 40,60 0,60",
                                               "lines style=0x20 rgb=ffffff n=3 20,80 60,80 60,40",
                                               "lines style=0x20 rgb=ffffff n=3 20,80 60,40 20,40"}));
}

TEST_F(Render3dTest, PiercingFacesAreCutAndTheNearerPiecesDrawnLast) {
  // A flat square at height 1 and a triangle rising from height 0 to 2 through it.
  polygons(3 | 0x40 | 0x80 | 0x400, 3, {{0, 0, 1}, {6, 0, 1}, {0, 6, 1}, {1, 1, 0}, {5, 1, 0}, {3, 5, 2}},
           {1, 0, 0}, {0, 1, 2, 3, 4, 5});
  const std::vector<std::string> lines = drawn();
  ASSERT_GT(lines.size(), 2u); // pieces
  // The tip of the rising triangle, above the square, is drawn after every piece of the square.
  size_t lastRed = 0, tip = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("30,50") != std::string::npos) tip = i;
    if (lines[i].find("0,100") != std::string::npos) lastRed = i;
  }
  EXPECT_GT(tip, lastRed);
}

TEST_F(Render3dTest, FacesAreShadedByTheLightsAndTheMaterial) {
  struct Case {
    std::vector<double> lights; // direction, colour
    std::vector<double> material;
    const char *rgb;
  };
  const double h = std::sqrt(0.5);
  for (const Case &c : {Case{{}, {}, "ff7f00"},                                     // no lights: intensity 1
                        Case{{0, 0, 1, 1, 1, 1}, {}, "ff7f00"},                     // 0.2 + 0.8
                        Case{{h, 0, h, 1, 1, 1}, {}, "c46200"},                     // 0.2 + 0.8 h
                        Case{{1, 0, 0, 1, 1, 1}, {}, "331900"},                     // edge-on: ambient
                        Case{{0, 0, -1, 1, 1, 1}, {}, "331900"},                    // behind
                        Case{{0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1}, {}, "ff7f00"},   // two: saturated
                        Case{{0, 0, 1, 1, 1, 1}, {0.5, 0.2, 1, 3, 1}, "b35900"},    // 0.5 + 0.2
                        Case{{0, 0, 1, 1, 1, 1}, {NAN, 0.8, 1, 3, 1}, "000000"},    // not a number: dark
                        Case{{0, 0, 1, 1, 1, 1}, {-3, 0.8, 1, 3, 1}, "000000"}}) {  // below nothing: dark
    fill = 0;
    ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
    if (!c.lights.empty()) add(ZRRecLights, 0, 0, c.lights);
    if (!c.material.empty()) add(ZRRecMaterial, 0, 0, c.material);
    polygons(3 | 0x40 | 0x80 | 0x400, 3, {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}, {1, 0.5, 0}, {0, 1, 2});
    const std::vector<std::string> lines = drawn();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("lines style=0x20 rgb=") + c.rgb + " n=3 0,100 40,100 0,60") << c.rgb;
  }
}

TEST_F(Render3dTest, ValuesTakeTheirColourFromTheColourMap) {
  add(ZRRecColourMap, 0, 0, {2, 1, 0, 0, 0, 0, 1}); // red below 0.5, blue above
  polygons(3 | 0x20 | 0x400, 3, {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}, {5, 0, 1}, {9, 0, 1}, {5, 4, 1}},
           {0.1, 0.1, 0.1, 0.9, 0.9, 0.6}, {0, 1, 2, 3, 4, 5});
  const std::vector<std::string> lines = drawn();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("rgb=ff0000"), std::string::npos);
  EXPECT_NE(lines[1].find("rgb=0000ff"), std::string::npos);
}

// A quadrilateral with a vertex that is not a finite number is left out whole, whichever vertex
// it is (its other triangle would otherwise stand alone, coloured by a mean that is no number).
TEST_F(Render3dTest, APolygonWithAMissingVertexLeavesAHole) {
  for (const std::vector<double> &missing : {std::vector<double>{4, 0, NAN}, {NAN, 0, 1}, {4, 0, INFINITY}}) {
    fill = 0;
    ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
    polygons(3 | 0x10 | 0x400, 4, join(square(0, 0, 4, 1), {{6, 0, 2}, missing, {10, 4, 2}, {6, 4, 2}}), {1, 2},
             {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x20 rgb=000000 n=3 0,100 40,100 40,60",
                                                 "lines style=0x20 rgb=000000 n=3 0,100 40,60 0,60"}));
  }
}

// A flat surface (its value range of width 0) takes the middle of the colour map, grey 127.
TEST_F(Render3dTest, AFlatSurfaceTakesTheMiddleOfTheColourMap) {
  polygons(3 | 0x10 | 0x400, 4, square(0, 0, 4, 1), {1, 1}, {0, 1, 2, 3});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x20 rgb=7f7f7f n=3 0,100 40,100 40,60",
                                               "lines style=0x20 rgb=7f7f7f n=3 0,100 40,60 0,60"}));
}

TEST_F(Render3dTest, TrianglesOfThreeVertexPolygonsCarryAllTheirEdges) {
  polygons(1 | 0x200, 3, {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}, {}, {0, 1, 2}, 0x0, 0x00FF00);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x0 rgb=00ff00 n=4 0,100 40,100 0,60 0,100"}));
}

TEST_F(Render3dTest, AConcaveQuadrilateralIsSplitAlongItsInteriorDiagonal) {
  const std::vector<std::vector<double>> arrow = {{0, 0, 1}, {4, 2, 1}, {0, 4, 1}, {1, 2, 1}};
  polygons(1 | 4 | 0x200, 4, arrow, {}, {0, 1, 2, 3});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x0 rgb=000000 n=3 10,80 0,100 40,80",
                                               "lines style=0x0 rgb=000000 n=3 40,80 0,60 10,80"}));
  // Without flag 4 the fan from the first vertex covers the outside of the notch (and its second
  // triangle turns round: both faces are kept).
  fill = 0;
  ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
  polygons(3 | 0x200, 4, arrow, {}, {0, 1, 2, 3});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x0 rgb=000000 n=3 0,100 40,80 0,60",
                                               "lines style=0x0 rgb=000000 n=3 0,60 10,80 0,100"}));
}

TEST_F(Render3dTest, FacesOfTheWrongSideAndBadPolygonsAreLeftOut) {
  // Seen from above, clockwise triangles are back-facing: only the front one is kept by flag 1.
  polygons(1 | 0x200, 3, {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}, {}, {0, 1, 2, 0, 2, 1, 0, 1, 7});
  EXPECT_EQ(drawn().size(), 1u);
}

TEST_F(Render3dTest, CurvesLinesAndTextsGoThroughThePainter) {
  // A curve in the default colour takes its own colour slot in 3-D; a 3-D text its colour; a
  // 2-D text is not drawn.
  add(ZRRecPolyline3, 8 | 0x100, 0x123456, {3, 0, 1, 2, 0, 1, 2, 1, 2, 3});
  add(ZRRecPolyline3, 0x1C0, 0xFF0000, {1, 5, 5, 5});
  std::vector<double> text = {3, 3, 9, 0, 2, 0};
  ZRPackPlotText(&text[5], "hi", 2);
  add(ZRRecText3, 0, 0x0000FF, text);
  std::vector<double> flat = {1, 1, 0, 0, 2, 0};
  ZRPackPlotText(&flat[5], "no", 2);
  add(ZRRecText, 0, 0, flat);
  add(ZRRecLine3, 0, 0, {1, 0, 0, 5, 0, 1, 0, 5}); // x = 5 and y = 5: a vertical line
  const std::vector<std::string> all = drawn("");
  std::vector<std::string> objects;
  for (const std::string &l : all)
    if (l.rfind("lines", 0) == 0 || l.rfind("text", 0) == 0) objects.push_back(l);
  // Farthest nearest vertex first: the segments (nearest at z 2 and 3), the marker (5), the
  // text (9), the vertical line (10); each segment's nearer end first.
  EXPECT_EQ(objects, (std::vector<std::string>{"lines style=0x108 rgb=123456 n=2 10,90 0,100",
                                               "lines style=0x108 rgb=123456 n=2 20,80 10,90",
                                               "lines style=0x1c0 rgb=ff0000 n=1 50,50",
                                               "text 30 70 align=0 \"hi\" rgb=0000ff",
                                               "lines style=0x0 rgb=000000 n=2 50,50 50,50"}));
}

// ---------------------------------------------------------------------------------------------
// The 3-D axes, from above: the z axis is seen end-on and gets no ticks or labels.

struct Axes3dTest : Render3dTest {
  void SetUp() override {
    Render3dTest::SetUp();
    s.gridOptions = ZRGridInitial;
  }
  std::vector<std::string> back() {
    host.clear();
    ZRDrawBackAxis3d(&s, &defDrawStyle, &defGridStyle, &filledWhite, &host.cb, host.ud());
    return host.log;
  }
  std::vector<std::string> front() {
    host.clear();
    ZRDrawForeAxis3d(&s, &defDrawStyle, &defGridStyle, &host.cb, host.ud());
    return host.log;
  }
};

TEST_F(Axes3dTest, TheBackHalfDrawsTheSilhouetteTheBackEdgesAndTheTickMarks) {
  EXPECT_EQ(back(), (std::vector<std::string>{
                        "lines style=0x27 rgb=ffffff n=7 100,100 100,0 0,0 0,0 0,100 100,100 100,100",
                        // back edges through the far corner (0, 0, 0)
                        "lines style=0x100 rgb=000000 n=2 0,100 100,100",
                        "lines style=0x100 rgb=000000 n=2 0,100 0,0",
                        "lines style=0x100 rgb=000000 n=2 0,100 0,100",
                        // x: minor marks every 2, then the major mark at 0, from the near y edge
                        "lines style=0x0 rgb=000000 n=2 0,0 0,2",
                        "lines style=0x0 rgb=000000 n=2 20,0 20,2",
                        "lines style=0x0 rgb=000000 n=2 40,0 40,2",
                        "lines style=0x0 rgb=000000 n=2 60,0 60,2",
                        "lines style=0x0 rgb=000000 n=2 80,0 80,2",
                        "lines style=0x0 rgb=000000 n=2 0,0 0,4",
                        // y: from the near x edge; its pixels per unit, measured over a millionth of
                        // the range, come out a hair above 10, so its minor step is 1
                        "lines style=0x0 rgb=000000 n=2 100,100 98,100",
                        "lines style=0x0 rgb=000000 n=2 100,90 98,90",
                        "lines style=0x0 rgb=000000 n=2 100,80 98,80",
                        "lines style=0x0 rgb=000000 n=2 100,70 98,70",
                        "lines style=0x0 rgb=000000 n=2 100,60 98,60",
                        "lines style=0x0 rgb=000000 n=2 100,50 98,50",
                        "lines style=0x0 rgb=000000 n=2 100,40 98,40",
                        "lines style=0x0 rgb=000000 n=2 100,30 98,30",
                        "lines style=0x0 rgb=000000 n=2 100,20 98,20",
                        "lines style=0x0 rgb=000000 n=2 100,10 98,10",
                        "lines style=0x0 rgb=000000 n=2 100,100 96,100"}));
}

TEST_F(Axes3dTest, GridLinesCrossTheBackFacesBelowTheUpperLimit) {
  s.gridOptions = ZRGridXGrid; // x grid lines only
  const std::vector<std::string> log = back();
  ASSERT_EQ(log.size(), 6u);
  // The major value 0: one line on the face z = far, one (of no length from above) on y = far.
  EXPECT_EQ(log[4], "lines style=0x100 rgb=000000 n=2 0,0 0,100");
  EXPECT_EQ(log[5], "lines style=0x100 rgb=000000 n=2 0,100 0,100");
}

TEST_F(Axes3dTest, TheFrontHalfOutlinesAndLabels) {
  ZRSetScaleLabels(&s, "ex", 2, "", 0, "zed", 3);
  EXPECT_EQ(front(), (std::vector<std::string>{
                         "lines style=0x0 rgb=000000 n=7 100,100 100,0 0,0 0,0 0,100 100,100 100,100",
                         "measure \"ex\"",
                         // x labels one character width outside the near y edge, bottoms there;
                         // they stop before the room of the name at the high end
                         "text 0 -7 align=8 \"0\"",
                         "text 50 -7 align=8 \"5\"",
                         "text 100 -7 align=8 \"ex\"",
                         // y labels stand one character out along z, which is seen end-on: none
                         "measure \"\""}));
}

TEST_F(Axes3dTest, LabelFactorsMultiplyTheValuesAndTinyValuesPrintAsZero) {
  ZRSetScaleLabelFactor(&s, 1000, 1, 1);
  s.min[0] = -0.000001; // the first label falls within a hundredth of a step of 0
  s.gridOptions = 0x8;  // x labels only
  const std::vector<std::string> texts = [&] {
    front();
    return host.lines("text");
  }();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "text 0 -7 align=8 \"0\"");
  EXPECT_EQ(texts[1], "text 50 -7 align=8 \"5000\"");
}

TEST_F(Axes3dTest, AnAxisSeenEndOnGetsNothingThatIsNotANumber) {
  s.gridOptions = 0xFFF;
  for (const std::string &line : back()) EXPECT_EQ(line.find("nan"), std::string::npos) << line;
  for (const std::string &line : front()) EXPECT_EQ(line.find("nan"), std::string::npos) << line;
}

TEST_F(Axes3dTest, WithoutMeasuringTheNameTakesItsLengthInCharacters) {
  host.cb.drawMeasureText = nullptr;
  ZRSetScaleLabels(&s, "abcdefghijkl", 12, nullptr, 0, nullptr, 0);
  s.gridOptions = 0x8;
  front();
  // 12 characters of 7 pixels: 8.4 units of room, labels stop before 1.6.
  EXPECT_EQ(host.lines("text"), (std::vector<std::string>{"text 0 -7 align=8 \"0\"", "text 100 -7 align=8 \"abcdefghijkl\""}));
}

TEST_F(Axes3dTest, APerspectiveCameraDrawsBothHalvesBeforeTheData) {
  s.gridOptions = ZRGridFrame | 0x888;
  s.camera.autoFlags = 15;
  ZRCamSetOrthographicMode(&s, 0);
  add(ZRRecPolyline3, 0, 0xFF0000, {2, 0, 10, 0, 10, 5, 5});
  drawn("");
  size_t firstText = host.log.size(), curve = 0;
  for (size_t i = 0; i < host.log.size(); ++i) {
    if (host.log[i].rfind("text", 0) == 0 && firstText == host.log.size()) firstText = i;
    if (host.log[i].find("rgb=ff0000") != std::string::npos) curve = i;
  }
  EXPECT_LT(firstText, curve);
}

TEST_F(Axes3dTest, TheFarSideOfAnAxisLevelWithTheCameraIsItsLowerLimit) {
  // From above in perspective, the camera level with the target on x and y.
  s.camera.orthographic = 0;
  const double position[3] = {5, 5, 40}, target[3] = {5, 5, 5};
  for (int i = 0; i < 3; ++i) {
    s.camera.position[i] = position[i];
    s.camera.target[i] = target[i];
  }
  ZRCalc3dView(&s);
  const std::vector<std::string> log = back();
  ASSERT_GE(log.size(), 2u);
  double x = 0, y = 0, px = 0, py = 0;
  ZRApplyScale(&s, &x, &y, &x, 1, &px, &py, nullptr); // the corner (0, 0, 0)
  EXPECT_EQ(log[1].rfind("lines style=0x100 rgb=000000 n=2 " + RecordedNumber(px) + "," + RecordedNumber(py), 0), 0u)
      << log[1];
}

} // namespace

namespace {

// The usual oblique view of a fresh camera.
struct ObliqueAxesTest : Axes3dTest {
  void SetUp() override {
    Axes3dTest::SetUp();
    ZRInitScale(&s);
    s.valid = 1;
    ZRSetWindow(&s, 0, 400, 0, 300);
    s.charSizeInvalid = 0;
    s.charWidth = 7;
    s.charHeight = -12;
    const double lo[3] = {0, 0, 0}, hi[3] = {4, 2, 1};
    ZRSet3dMode(&s, 1);
    ZRExpandLimits(&s, lo, lo + 1, lo + 2, 1);
    ZRExpandLimits(&s, hi, hi + 1, hi + 2, 1);
    s.gridOptions = ZRGridInitial;
  }
  size_t plainLines(const std::vector<std::string> &log) {
    size_t n = 0;
    for (const std::string &l : log) n += l.rfind("lines style=0x0 ", 0) == 0 ? 1 : 0;
    return n;
  }
};

// The initial options 0x138BBB hold the tick-marks bit of all three axes (their nibbles are B):
// every axis gets its marks, and its labels.
TEST_F(ObliqueAxesTest, InitialOptionsMarkAndLabelAllThreeAxes) {
  const std::vector<std::string> initial = back();
  EXPECT_EQ(initial[0].rfind("lines style=0x27 ", 0), 0u);
  size_t gridLines = 0;
  for (const std::string &l : initial) gridLines += l.rfind("lines style=0x100 ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(gridLines, 3u); // the back edges only
  const size_t marks = plainLines(initial);
  for (uint32_t bit : {0x2u, 0x20u, 0x200u}) { // without the marks of x, of y, of z
    s.gridOptions = ZRGridInitial & ~bit;
    EXPECT_LT(plainLines(back()), marks) << bit;
  }
  s.gridOptions = ZRGridInitial;
  ZRSetScaleLabels(&s, "X", 1, "Y", 1, "Z", 1);
  front();
  int names = 0, numbers = 0;
  for (const std::string &l : host.lines("text")) {
    const bool name = l.find("\"X\"") != std::string::npos || l.find("\"Y\"") != std::string::npos ||
                      l.find("\"Z\"") != std::string::npos;
    (name ? names : numbers) += 1;
  }
  EXPECT_EQ(names, 3);
  EXPECT_GE(numbers, 6);
}

// The user's cancel, asked through the drawing record, leaves the faces out; the rest of the
// subplot is still drawn.
int32_t cancelled(void *) { return 1; }

TEST_F(Render3dTest, TheUsersCancelLeavesTheFacesOut) {
  polygons(3 | 0x10 | 0x400, 4, join(square(2, 2, 4, 2), square(0, 0, 4, 1)), {1, 2}, {0, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(drawn().size(), 4u);
  host.cb.drawCancelled = cancelled;
  EXPECT_EQ(drawn().size(), 0u);
  EXPECT_FALSE(host.lines("begin").empty()); // the subplot itself was drawn
}

// Long drawings through the recording host, whose cancel answers "stop" at its k-th call. The
// painter lies in the upper half of the scratch the test gives, so each call reads how many
// objects were stored by then; what was drawn by then is the host's log.
struct CancelledDrawing {
  RecordingHost host;
  std::vector<double> stream = std::vector<double>(600000);
  int32_t fill = 0;
  std::vector<double> scratch = std::vector<double>(4000000);
  ZRScale s = topView();
  int stopAt = 0;
  struct Seen {
    int32_t stored;
    size_t logged;
  };
  std::vector<Seen> seen;

  const Painter *painter() const { return reinterpret_cast<const Painter *>(scratch.data() + scratch.size() / 2); }
  double *record(int32_t kind, uint32_t style, int32_t n) {
    double *d = nullptr;
    EXPECT_EQ(ZRAppendPlotRecord(stream.data(), static_cast<int32_t>(stream.size()), &fill, kind, -1, -1, style, 0, n,
                                 &d),
              0);
    return d;
  }
  // A surface of g x g points of random heights (two triangles per cell), or a curve of n random
  // points (no two of them near: every segment is stored). A surface that is not a grid (x shifted
  // a little from row to row) is ordered by the painter's comparisons, a grid's in its own order.
  void roughSurface(int32_t g, bool grid) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> height(0, 10);
    const int32_t nv = g * g, count = (g - 1) * (g - 1);
    double *d = record(ZRRecPolygons, 0, 3 + 3 * nv + 2 + 1 + count * 2 + 1);
    d[0] = 3 | 0x10 | 0x400;
    d[1] = 4;
    d[2] = nv;
    for (int32_t i = 0; i < nv; ++i) {
      d[3 + i] = 10.0 * (i % g) / (g - 1) + (grid ? 0 : 1e-6 * (i / g));
      d[3 + nv + i] = 10.0 * (i / g) / (g - 1);
      d[3 + 2 * nv + i] = height(gen);
    }
    double *rest = d + 3 + 3 * nv;
    rest[0] = 0;
    rest[1] = 10;
    rest[2] = count;
    std::vector<int32_t> indices;
    for (int32_t i = 0; i + 1 < g; ++i)
      for (int32_t j = 0; j + 1 < g; ++j)
        for (int32_t v : {i * g + j, i * g + j + 1, (i + 1) * g + j + 1, (i + 1) * g + j}) indices.push_back(v);
    ZRPackPlotIndices(rest + 3, indices.data(), static_cast<int32_t>(indices.size()));
  }
  void randomCurve(int32_t n) {
    std::mt19937 gen(6);
    std::uniform_real_distribution<double> coordinate(0, 10);
    double *d = record(ZRRecPolyline3, 0, 1 + 3 * n);
    d[0] = n;
    for (int32_t i = 0; i < 3 * n; ++i) d[1 + i] = coordinate(gen);
  }
  void render() {
    int32_t offset = 0;
    ZRRenderPlot(stream.data(), fill, scratch.data(), static_cast<int32_t>(scratch.size()), &s, &offset, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, 0, &host.cb, host.ud());
  }
};

CancelledDrawing *watched = nullptr;

int32_t stopAtKthCall(void *) {
  CancelledDrawing &d = *watched;
  d.seen.push_back({d.painter()->count, d.host.log.size()});
  return static_cast<int>(d.seen.size()) >= d.stopAt ? 1 : 0;
}

// Whichever phase the k-th call falls in (storing the objects, indexing and sorting them, drawing
// them), between two calls only a bounded number of objects are stored or drawn, and after the
// call that says stop nothing more is stored, nor drawn but the run of segments the drawing held
// (at most 16). A stop while the objects are indexed and sorted leaves them all undrawn. A grid
// surface, drawn in its grid's order, is asked as often.
TEST(CancelledDrawingTest, TheUsersCancelIsAskedAtABoundedIntervalOfWork) {
  struct Case {
    const char *name;
    bool surface;
    int32_t size;     // grid points per side, or curve points
    int32_t stopAt;
    int32_t stored;   // objects stored between two calls at most
    bool undrawn;     // the k-th call comes while the objects are indexed and sorted
    bool grid = false;
  };
  const Case cases[] = {
      {"surface", true, 160, 1, 40000, false},   {"surface", true, 160, 2, 40000, false},
      {"surface", true, 160, 4, 40000, true},    {"surface", true, 160, 6, 40000, false},
      {"surface", true, 160, 12, 40000, false},  {"curve", false, 100000, 1, 70000, false},
      {"curve", false, 100000, 3, 70000, false}, {"curve", false, 100000, 8, 70000, true},
      {"grid", true, 160, 1, 40000, false, true}, {"grid", true, 160, 4, 40000, false, true},
      {"grid", true, 160, 6, 40000, false, true},
  };
  for (const Case &c : cases) {
    CancelledDrawing d;
    watched = &d;
    d.stopAt = c.stopAt;
    ASSERT_EQ(ZRNewPlot(d.stream.data(), static_cast<int32_t>(d.stream.size()), &d.fill, 0), 1);
    if (c.surface) d.roughSurface(c.size, c.grid);
    else d.randomCurve(c.size);
    d.host.cb.drawCancelled = stopAtKthCall;
    d.render();
    const std::string what = std::string(c.name) + ", stop at call " + std::to_string(c.stopAt);
    ASSERT_EQ(static_cast<int>(d.seen.size()), c.stopAt) << what; // asked no more once it said stop
    CancelledDrawing::Seen before{0, 0};
    for (const CancelledDrawing::Seen &now : d.seen) {
      EXPECT_LE(now.stored - before.stored, c.stored) << what;
      EXPECT_LE(now.logged - before.logged, 20000u) << what;
      before = now;
    }
    EXPECT_EQ(d.painter()->count, before.stored) << what;
    size_t after = 0;
    for (size_t i = before.logged; i < d.host.log.size(); ++i) after += d.host.log[i].rfind("lines ", 0) == 0;
    EXPECT_LE(after, 16u) << what;
    if (c.undrawn) {
      EXPECT_TRUE(d.host.lines("lines").empty()) << what;
    }
  }
  watched = nullptr;
}

} // namespace

namespace {

// A scratch too small to map a polygon record's vertices at once still draws every face: each
// polygon is mapped on its own.
TEST_F(Render3dTest, FacesAreDrawnWhenTheScratchHoldsOnlyThePainter) {
  std::vector<std::vector<double>> vertices = join(square(2, 2, 4, 2), square(0, 0, 4, 1));
  for (int k = 0; k < 32; ++k) vertices.push_back({9, 9, 1}); // vertices no polygon uses
  polygons(3 | 0x10 | 0x400 | 0x200, 4, vertices, {1, 2}, {0, 1, 2, 3, 4, 5, 6, 7});
  const std::vector<std::string> with = drawn();
  ASSERT_EQ(with.size(), 8u);
  scratch.resize(2 * (6 + 12 * 4)); // a painter of four objects; 120 slots of vertices do not fit
  EXPECT_EQ(drawn(), with);
}

} // namespace

namespace {

// Polygon records whose counts claim more than they hold, or whose polygons name vertices they do
// not have, draw nothing of what is wrong.
TEST_F(Render3dTest, MalformedPolygonRecordsDrawNothingWrong) {
  add(ZRRecPolygons, 0, 0, {1 | 0x200, 3, 2e9, 0, 0, 0});
  add(ZRRecPolygons, 0, 0, {1 | 0x200, 1e9, 1, 0, 0, 0, 1, 0});
  add(ZRRecPolygons, 0, 0, {1 | 0x200, -3, 1, 0, 0, 0, 1, 0});
  add(ZRRecPolygons, 0, 0, {1 | 0x20 | 0x200, 3, 3, 0, 1, 0, 0, 0, 1, 1, 1, 1});  // values missing
  polygons(1 | 0x200, 3, {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}, {}, {0, 1, 2, 0, 1, -1}); // one bad polygon
  EXPECT_EQ(drawn().size(), 1u);
}

} // namespace

namespace {

// A surface typed at the prompt and drawn whole: the faces' fills in drawing order.
struct SurfaceScaleTest : FigureChainTest {
  std::vector<std::string> faces(const std::string &command) {
    openStream();
    std::vector<std::string> out;
    for (const std::string &l : drawnRecords("clf; " + command))
      if (l.rfind("lines style=0x20 ", 0) == 0) out.push_back(l);
    return out;
  }
};

// The faces' fills painted in order on a grid of pixels, each pixel taking the colour of the last
// face that covers its centre (0 where none does).
std::vector<uint32_t> paint(const std::vector<std::string> &faces, int32_t width, int32_t height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  for (const std::string &f : faces) {
    uint32_t rgb = 0;
    double x[3], y[3];
    if (std::sscanf(f.c_str(), "lines style=0x20 rgb=%x n=3 %lf,%lf %lf,%lf %lf,%lf", &rgb, &x[0], &y[0], &x[1], &y[1],
                    &x[2], &y[2]) != 7)
      continue;
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) continue;
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::min({x[0], x[1], x[2]})));
    const int32_t x1 = std::min(width - 1, static_cast<int32_t>(std::max({x[0], x[1], x[2]})));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::min({y[0], y[1], y[2]})));
    const int32_t y1 = std::min(height - 1, static_cast<int32_t>(std::max({y[0], y[1], y[2]})));
    for (int32_t py = y0; py <= y1; ++py)
      for (int32_t px = x0; px <= x1; ++px) {
        const double cx = px + 0.5, cy = py + 0.5;
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
          const int n = (e + 1) % 3;
          inside = ((x[n] - x[e]) * (cy - y[e]) - (y[n] - y[e]) * (cx - x[e])) * area >= 0;
        }
        if (inside) pixels[static_cast<size_t>(py) * width + px] = rgb | 0x1000000u;
      }
  }
  return pixels;
}

// Scaling an axis by any power of ten paints the same faces in the same order (only the axes'
// labels change): the painter's tolerances are in the camera's units, not the data's, and a
// surface whose heights are tiny against its distance from the camera keeps its depths. Faces
// that do not overlap may change places among themselves, which paints nothing differently.
TEST_F(SurfaceScaleTest, ScalingAnAxisByAPowerOfTenPaintsTheSameFaces) {
  const std::string peaks = "v = (0:19) / 19 * 6 - 3; [x, y] = meshgrid(v, v);"
                            " z = 3*(1-x).^2.*exp(-x.^2-(y+1).^2) - 10*(x/5-x.^3-y.^5).*exp(-x.^2-y.^2)"
                            " - exp(-(x+1).^2-y.^2)/3;";
  ASSERT_EQ(run(peaks), 0);
  const std::vector<std::string> reference = faces("surf(x, y, z)");
  ASSERT_GT(reference.size(), 600u);
  const std::vector<uint32_t> painted = paint(reference, 535, 536);
  for (const char *scaled : {"surf(x, y, z * 1e-8)", "surf(x, y, z * 1e-20)", "surf(x, y, z * 1e20)",
                             "surf(x * 1e-8, y * 1e-8, z)", "surf(x * 1e-36, y * 1e-36, z * 1e-36)"}) {
    const std::vector<std::string> drawn = faces(scaled);
    EXPECT_EQ(drawn.size(), reference.size()) << scaled;
    const std::vector<uint32_t> again = paint(drawn, 535, 536);
    int32_t differ = 0;
    for (size_t i = 0; i < painted.size(); ++i) differ += painted[i] != again[i] ? 1 : 0;
    EXPECT_LE(differ, 0) << scaled;
  }
}

// The order in which a whole figure's objects are drawn, as a figure is drawn and by the painter's
// comparisons alone (comparedOrder): the figure's record lines.
struct DrawingOrderTest : FigureChainTest {
  std::vector<std::string> render(bool compared) {
    ZRInstance *in = ZRGetInstance(ctx, 0);
    ZRScale scale = in->subplots[0].scale;
    double *records = nullptr;
    int32_t length = 0;
    EXPECT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), 0, &records, &length), 1);
    std::vector<double> scratch(4000000);
    int32_t offset = 0;
    host.clear();
    RenderPlotOrdered(records, length, scratch.data(), static_cast<int32_t>(scratch.size()), &scale, &offset, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, 0, &host.cb, host.ud(), compared);
    return host.log;
  }
  void draw(const std::string &commands) {
    openStream();
    figure("clf; " + commands);
  }
};

// The face of a drawing that paints pixel (px, py) last (as paint does): its three points.
bool lastFace(const std::vector<std::string> &faces, int32_t px, int32_t py, float x[3], float y[3]) {
  for (size_t k = faces.size(); k-- > 0;) {
    const std::vector<uint32_t> one = paint({faces[k]}, px + 1, py + 1);
    if (one[static_cast<size_t>(py) * (px + 1) + px] == 0) continue;
    uint32_t rgb = 0;
    double dx[3], dy[3];
    std::sscanf(faces[k].c_str(), "lines style=0x20 rgb=%x n=3 %lf,%lf %lf,%lf %lf,%lf", &rgb, &dx[0], &dy[0], &dx[1],
                &dy[1], &dx[2], &dy[2]);
    for (int v = 0; v < 3; ++v) {
      x[v] = static_cast<float>(dx[v]);
      y[v] = static_cast<float>(dy[v]);
    }
    return true;
  }
  return false;
}

// Whether the faces that paint pixel (px, py) last in two drawings overlap by no more than the
// painter's comparisons take for an overlap (0.001 of their areas): faces so nearly apart are
// not ordered against each other by the comparisons, so either may come last.
bool belowTolerance(const std::vector<std::string> &one, const std::vector<std::string> &other, int32_t px,
                    int32_t py) {
  float ax[3], ay[3], bx[3], by[3];
  if (!lastFace(one, px, py, ax, ay) || !lastFace(other, px, py, bx, by)) return false;
  const double areas = double{TriangleIntersectionArea(ax, ay, nullptr, nullptr, nullptr, nullptr)} +
                       TriangleIntersectionArea(bx, by, nullptr, nullptr, nullptr, nullptr);
  return TriangleIntersectionArea(ax, ay, bx, by, nullptr, nullptr) <= 0.001 * areas;
}

// A surface over a grid alone is drawn in the order of its grid, with no comparison between its
// faces, and paints the faces that the painter's comparisons paint (but where two faces overlap
// too little for the comparisons to order them): for rough (14 x 14 random
// heights as tall as the grid is wide) and smooth grids, lit and unlit, with x decreasing and
// uneven or running down the columns, from many sides in orthographic and perspective projection.
TEST_F(DrawingOrderTest, AGridSurfaceAlonePaintsTheFacesOfThePaintersComparisons) {
  struct Case {
    const char *name, *commands;
  };
  const std::string rough = "rand('seed', 3); z = rand(14); ";
  const std::string smooth = "v = (0:13) / 13 * 4 - 2; [x, y] = meshgrid(v); z = x .* exp(-x.^2 - y.^2); ";
  const Case cases[] = {
      {"rough, default view", "surf(z)"},
      {"rough, lit", "surf(z); lightangle(0.5, 0.8)"},
      {"rough, orbited", "surf(z); camorbit(2.2, 0.3)"},
      {"rough, from the opposite corner", "surf(z); camorbit(3.3, 0)"},
      {"rough, from below", "surf(z); camorbit(0, -1.2)"},
      {"rough, from straight above", "surf(z); campos([0 0 1])"},
      {"rough, along an axis", "surf(z); campos([1 0 0.5])"},
      {"rough, perspective", "surf(z); camproj('perspective')"},
      {"rough, perspective, eye above the grid",
       "surf(z); camproj('perspective'); campos([0.45 0.6 2.5]); camtarget([0.55 0.5 0.4])"},
      {"rough, perspective, lit, orbited", "surf(z); camproj('perspective'); lightangle(2, 0.5); camorbit(1, 0.4)"},
      {"rough, decreasing and uneven x", "x = 30 - (1:14).^1.5; y = (1:14) * 2; surf(x, y, z)"},
      {"rough, x down the columns", "[y, x] = meshgrid(1:14, (1:14) * 3); surf(x, y, z)"},
      {"rough, fill and edges", "surf(z, 'fb')"},
      {"smooth, default view", "surf(x, y, z)"},
      {"smooth, lit, orbited", "surf(x, y, z); lightangle(1, 1); camorbit(1.7, -0.2)"},
      {"smooth, perspective", "surf(x, y, z); camproj('perspective'); camorbit(0.6, 0.2)"},
  };
  for (const Case &c : cases) {
    draw((std::string(c.name).compare(0, 5, "rough") == 0 ? rough : smooth) + c.commands);
    const std::vector<std::string> grid = render(false), compared = render(true);
    std::vector<std::string> gridFaces, comparedFaces;
    for (const std::string &l : grid)
      if (l.rfind("lines style=0x20 ", 0) == 0) gridFaces.push_back(l);
    for (const std::string &l : compared)
      if (l.rfind("lines style=0x20 ", 0) == 0) comparedFaces.push_back(l);
    ASSERT_GT(gridFaces.size(), 200u) << c.name;
    const std::vector<uint32_t> a = paint(gridFaces, 535, 536), b = paint(comparedFaces, 535, 536);
    int32_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i] && !belowTolerance(gridFaces, comparedFaces, static_cast<int32_t>(i % 535), static_cast<int32_t>(i / 535)))
        ++differ;
    EXPECT_EQ(differ, 0) << c.name;
    EXPECT_NE(grid, compared) << c.name; // the grid's order is not the comparisons' order
  }
}

// Anything beside the surface in the subplot (a curve, a second surface, a text), or faces that
// are not a grid's, are ordered by the painter's comparisons: call for call the same drawing.
TEST_F(DrawingOrderTest, AScenesOtherThanAGridSurfaceAloneIsOrderedByComparisons) {
  for (const char *commands :
       {"rand('seed', 3); surf(rand(14)); plot3([1 14], [1 14], [0 1])",
        "rand('seed', 3); surf(rand(8)); surf(rand(8) + 0.5)", "rand('seed', 3); surf(rand(8)); text(3, 3, 0.5, 'a')",
        "rand('seed', 3); surf(rand(8), rand(8), rand(8))",
        "plotpoly([1 2 1 2], [1 1 2 2], [0 1 1 0], [1 2 4; 1 4 3])"}) {
    draw(commands);
    EXPECT_EQ(render(false), render(true)) << commands;
  }
}

} // namespace

namespace {

// A curve's segments come back from the painter one after another, each sharing an end with the
// one before: a run of 16 or more goes to the host as one polyline, a shorter one segment by
// segment; another object between them ends the run.
TEST_F(Render3dTest, ALongRunOfACurvesSegmentsIsDrawnAsOnePolyline) {
  struct Case {
    int32_t points;
    std::vector<std::string> want; // the calls' point counts
  };
  scratch.resize(200000); // a painter for all of them
  for (const Case &c : {Case{3, {"n=2", "n=2"}}, Case{16, std::vector<std::string>(15, "n=2")}, Case{17, {"n=17"}},
                        Case{1100, {"n=1024", "n=77"}}}) {
    fill = 0;
    ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
    // A spiral going down, seen from above: every point farther than the one before.
    std::vector<double> d = {double(c.points)};
    for (int32_t k = 0; k < 3; ++k)
      for (int32_t i = 0; i < c.points; ++i)
        d.push_back(k == 0 ? 5 + 4 * std::cos(i * 0.5) * (1 - i / 2000.0)
                    : k == 1 ? 5 + 4 * std::sin(i * 0.5) * (1 - i / 2000.0)
                             : 9 - i / 200.0);
    add(ZRRecPolyline3, 0, 0xFF0000, d);
    std::vector<std::string> counts;
    for (const std::string &l : drawn()) {
      const size_t at = l.find("n=");
      counts.push_back(l.substr(at, l.find(' ', at) - at));
    }
    EXPECT_EQ(counts, c.want) << c.points;
  }
}

} // namespace

namespace {

// Points of a curve nearer than a quarter pixel (and a quarter pixel of depth) to the point that
// began the last segment make no segment of their own: a thousand points along 10 pixels (rising
// 10 pixels of depth) are drawn as 40 segments (one polyline), from the first (farthest) point to
// the last.
TEST_F(Render3dTest, PointsOfACurveWithinAQuarterPixelMakeNoSegmentOfTheirOwn) {
  scratch.resize(200000);
  std::vector<double> d = {1001};
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t i = 0; i <= 1000; ++i) d.push_back(k == 0 ? 1 + i / 1000.0 : k == 1 ? 5 : 2 + i / 1000.0);
  add(ZRRecPolyline3, 0, 0xFF0000, d);
  const std::vector<std::string> lines = drawn();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 34), "lines style=0x0 rgb=ff0000 n=41 10");
  EXPECT_EQ(lines[0].substr(lines[0].size() - 6), " 20,50");
}

} // namespace
