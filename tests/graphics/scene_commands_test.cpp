// The surface, image and 3-D scene commands through the language: the records `plotpoly`,
// `mesh`, `surf`, `image`, `pcolor`, `colormap`, `lightangle`, `material` and `sensor3` write,
// their flags and limits, the errors of their argument checks, and the camera commands' effect
// on the subplot's camera.
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/scratch_need.h"
#include "plot_command_fixture.h"

namespace {

// The 32-bit vertex numbers packed two per slot from slot `at` of a record's data.
std::vector<int32_t> indices(const PlotRecordView &r, size_t at, size_t count) {
  std::vector<int32_t> out(count);
  std::memcpy(out.data(), r.data.data() + at, count * sizeof(int32_t));
  return out;
}

// The bytes of an image record's pixels.
std::vector<int> pixels(const PlotRecordView &r) {
  const size_t n = static_cast<size_t>(r.data.at(1) * r.data.at(2) * ((static_cast<int>(r.data.at(0)) & 1) ? 3 : 1));
  std::vector<int> out(n);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(r.data.data() + 7);
  for (size_t i = 0; i < n; ++i) out[i] = p[i];
  return out;
}

struct SceneCommandTest : PlotCommandTest {
  PlotRecordView only(const std::string &command) {
    EXPECT_EQ(run(command), 0) << command << ": " << b.err;
    std::vector<PlotRecordView> r = drawn();
    EXPECT_EQ(r.size(), 1u) << command;
    return r.empty() ? PlotRecordView{} : r[0];
  }
};

TEST_F(SceneCommandTest, StripsAndFansOfTriangles) {
  const PlotRecordView strip = only("plotpoly(1:4, [0 1 0 1], [1 1 1 1], 'strip')");
  EXPECT_EQ(strip.kind, ZRRecPolygons);
  EXPECT_EQ(strip.style, 0x140);
  ASSERT_EQ(strip.data.size(), 3u + 12 + 2 + 1 + 4);
  EXPECT_EQ(strip.data[0], 1 + 0x10 + 0x400);
  EXPECT_EQ(strip.data[1], 3);
  EXPECT_EQ(strip.data[2], 4);
  EXPECT_EQ(strip.data[15], 1); // the z range
  EXPECT_EQ(strip.data[16], 1);
  EXPECT_EQ(strip.data[17], 2);
  EXPECT_EQ(indices(strip, 18, 6), (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
  openStream();
  const PlotRecordView fan = only("plotpoly(1:4, [0 1 0 1], [1 1 1 1], 'fan')");
  EXPECT_EQ(indices(fan, 18, 6), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(scale()->mode3d, 1);
}

TEST_F(SceneCommandTest, AnIndexMatrixGivesPolygonsRowByRow) {
  const PlotRecordView r = only("plotpoly(1:4, 1:4, 1:4, [1 2 3; 1 3 4], '*', 'k', 7)");
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.data[0], 7 + 0x10 + 0x200 + 0x400); // '*' alone: 1 + 2 + 4
  EXPECT_EQ(r.data[3 + 12 + 2], 2);
  ASSERT_EQ(r.data.size(), 3u + 12 + 2 + 1 + 4); // three slots and one unused
  EXPECT_EQ(indices(r, 18, 6), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(r.style, 0); // the edge style keeps no "no line"
}

TEST_F(SceneCommandTest, ColourArgumentsOfPlotpoly) {
  struct Case {
    const char *colour;
    uint32_t flags;
    std::vector<double> slots;
  };
  for (const Case &c : {Case{"[0.1 0.2 0.3]", 0x40 | 0x80, {0.1, 0.2, 0.3}}, // one row of three: a triple
                        Case{"0.5", 0x20 | 0x80, {0.5}},
                        Case{"[1 0 0]'", 0x20, {1, 0, 0}},
                        Case{"[1 0 0; 0 1 0; 0 0 1]", 0x40, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                        Case{"1:9", 0x40, {1, 2, 3, 4, 5, 6, 7, 8, 9}}}) {
    openStream();
    const std::string command = std::string("plotpoly(1:3, 1:3, 1:3, ") + c.colour + ", [1 2 3])";
    const PlotRecordView r = only(command);
    EXPECT_EQ(static_cast<uint32_t>(r.data[0]), 1 | c.flags | 0x400) << command;
    EXPECT_EQ(std::vector<double>(r.data.begin() + 12, r.data.begin() + 12 + c.slots.size()), c.slots) << command;
  }
  // A 3 x 3 matrix of three vertices is read row by row into the planes.
  openStream();
  const PlotRecordView rows = only("plotpoly(1:3, 1:3, 1:3, [1 2 3; 4 5 6; 7 8 9], [1 2 3])");
  EXPECT_EQ(std::vector<double>(rows.data.begin() + 12, rows.data.begin() + 21),
            (std::vector<double>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

TEST_F(SceneCommandTest, MeshAndSurfOverAGrid) {
  const PlotRecordView mesh = only("mesh([1 2; 3 4])");
  EXPECT_EQ(mesh.data[0], 3 + 0x10 + 0x100);
  EXPECT_EQ(std::vector<double>(mesh.data.begin() + 1, mesh.data.begin() + 17),
            (std::vector<double>{4, 4, 1, 2, 1, 2, 1, 1, 2, 2, 1, 2, 3, 4, 1, 4}));
  EXPECT_EQ(mesh.data[17], 1);
  EXPECT_EQ(indices(mesh, 18, 4), (std::vector<int32_t>{0, 1, 3, 2}));
  openStream();
  const PlotRecordView surf = only("surf([1 2; 3 4], [0 0.5; 0.5 1])");
  EXPECT_EQ(surf.data[0], 3 + 0x20 + 0x400);
  EXPECT_EQ(std::vector<double>(surf.data.begin() + 15, surf.data.begin() + 19),
            (std::vector<double>{0, 0.5, 0.5, 1}));
  openStream();
  const PlotRecordView given = only("surf([10 20], [5; 6], [1 2; 3 4], 'b', 'r')");
  EXPECT_EQ(given.data[0], 2 + 0x10 + 0x200 + 0x400);
  EXPECT_EQ(std::vector<double>(given.data.begin() + 3, given.data.begin() + 11),
            (std::vector<double>{10, 20, 10, 20, 5, 5, 6, 6}));
  EXPECT_EQ(given.colour, 0xFF0000);
  openStream();
  const PlotRecordView rgb = only("c = zeros(2, 2, 3); c(:, :, 2) = 1; mesh([1 2; 3 4], c)");
  EXPECT_EQ(rgb.data[0], 3 + 0x40 + 0x100);
  EXPECT_EQ(std::vector<double>(rgb.data.begin() + 15, rgb.data.begin() + 27),
            (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
  openStream();
  EXPECT_EQ(only("surf(ones(2), 'f', 'f')").data[0], 1 + 0x10 + 0x800);
  openStream();
  EXPECT_EQ(only("surf(ones(2), [0 1; 1 0], 'b')").data[0], 2 + 0x20 + 0x400); // z, colours, mode
  for (const char *thin : {"mesh(1:5)", "surf((1:5)')"}) {
    openStream();
    ASSERT_EQ(run(thin), 0) << thin;
    EXPECT_EQ(ctx->streamUsed, 0) << thin;
  }
}

// The z range that colours a surface without colour argument spans the heights that can be
// drawn: infinities, like NaN, are left out (else every face would take one end of the map).
TEST_F(SceneCommandTest, TheColourRangeOfASurfaceLeavesInfinitiesOut) {
  for (const char *command : {"surf([1 Inf; 3 4])", "surf([-Inf 1; 3 4])", "surf([NaN 1; 4 Inf])"}) {
    openStream();
    const PlotRecordView r = only(command);
    ASSERT_GE(r.data.size(), 17u) << command;
    EXPECT_EQ(r.data[15], 1) << command;
    EXPECT_EQ(r.data[16], 4) << command;
  }
}

TEST_F(SceneCommandTest, SurfacesWidenTheLimitsOverTheirVertices) {
  ASSERT_EQ(run("surf([1 2 3], [4 5], [1 2 3; 4 5 6])"), 0) << b.err;
  const ZRScale *s = scale();
  EXPECT_EQ(s->min[0], 1);
  EXPECT_EQ(s->max[0], 3);
  EXPECT_EQ(s->min[1], 4);
  EXPECT_EQ(s->max[1], 5);
  EXPECT_EQ(s->min[2], 1);
  EXPECT_EQ(s->max[2], 6);
}

TEST_F(SceneCommandTest, ImagesOfValuesBytesAndTruthValues) {
  const PlotRecordView r = only("image(ones(2, 3))");
  EXPECT_EQ(r.kind, ZRRecImage);
  ASSERT_EQ(r.data.size(), 8u);
  EXPECT_EQ(std::vector<double>(r.data.begin(), r.data.begin() + 7), (std::vector<double>{0, 2, 3, 0, 0, 3, 2}));
  EXPECT_EQ(pixels(r), (std::vector<int>{255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(scale()->max[0], 3);
  EXPECT_EQ(scale()->max[1], 2);
  struct Case {
    const char *command;
    std::vector<int> bytes;
  };
  for (const Case &c : {Case{"image([0.5 1.5 2 0])", {127, 127, 255, 0}},
                        Case{"image([NaN Inf -Inf 1e300])", {0, 0, 0, 0}},
                        Case{"image([-1 0.999])", {1, 255}}, // the low byte of -255
                        Case{"image(uint8([0 7 255]))", {0, 7, 255}},
                        Case{"image([1 0 1] > 0.5)", {255, 0, 255}},
                        Case{"image(single([0.5 1]))", {127, 255}},
                        Case{"image([1 0], [0 0.5], [0 1])", {255, 0, 0, 127, 0, 255}},
                        Case{"a = zeros(1, 2, 4); a(:, :, 3) = 1; a(:, :, 4) = 0.5; image(a)", {0, 0, 0, 0, 255, 255}}}) {
    openStream();
    EXPECT_EQ(pixels(only(c.command)), c.bytes) << c.command;
  }
}

TEST_F(SceneCommandTest, ImageRectanglesOptionsAndIds) {
  PlotRecordView r = only("image([0 1], [10 20 5 7], 'e', 5)");
  EXPECT_EQ(r.id, 5);
  EXPECT_EQ(std::vector<double>(r.data.begin(), r.data.begin() + 7), (std::vector<double>{2, 1, 2, 10, 5, 10, 2}));
  for (const auto &[option, flag] : std::vector<std::pair<std::string, double>>{{"'1'", 4}, {"'3x'", 12}, {"'q'", 0}}) {
    openStream();
    EXPECT_EQ(only("image([0 1], " + option + ")").data[0], flag) << option;
  }
}

TEST_F(SceneCommandTest, PseudoColourGrids) {
  PlotRecordView r = only("pcolor([1 2; 3 4])");
  EXPECT_EQ(r.kind, ZRRecPseudoColour);
  EXPECT_EQ(r.style, 0x140);
  EXPECT_EQ(r.data, (std::vector<double>{0, 2, 2, 1, 2, 3, 4}));
  EXPECT_EQ(scale()->min[0], 1);
  EXPECT_EQ(scale()->max[0], 2);
  EXPECT_EQ(scale()->max[1], 2);
  openStream();
  r = only("pcolor(1:2, [5 6], [1 2; 3 4], 'r', 9)");
  EXPECT_EQ(r.id, 9);
  EXPECT_EQ(r.style, 4);
  EXPECT_EQ(r.data, (std::vector<double>{1 + 4, 2, 2, 1, 2, 5, 6, 1, 2, 3, 4}));
  openStream();
  r = only("pcolor([1 2; 3 4], [5 6; 7 8], [1 2; 3 4])");
  EXPECT_EQ(r.data[0], 2 + 8);
}

TEST_F(SceneCommandTest, TheColourMapIsOneRecordOfTheStream) {
  EXPECT_EQ(output("disp(isempty(colormap()))"), "true\n");
  ASSERT_EQ(run("colormap([0 0 0; 1 1 1]); plot(1:2); colormap([0 0.5 1; 1 0.5 0])"), 0) << b.err;
  int maps = 0;
  for (const PlotRecordView &r : drawn())
    if (r.kind == ZRRecColourMap) {
      ++maps;
      EXPECT_EQ(r.data, (std::vector<double>{2, 0, 1, 0.5, 0.5, 1, 0}));
      EXPECT_EQ(r.id, -1);
    }
  EXPECT_EQ(maps, 1);
  EXPECT_EQ(output("disp(colormap())"), "         0       0.5         1\n         1       0.5         0\n");
  EXPECT_EQ(output("m = colormap([1 1 1]); disp(m)"), "         1         1         1\n");
}

TEST_F(SceneCommandTest, LightsAndMaterial) {
  PlotRecordView r = only("lightangle([0 pi], [0 0], [1 0 0])");
  EXPECT_EQ(r.kind, ZRRecLights);
  ASSERT_EQ(r.data.size(), 12u);
  EXPECT_EQ(std::vector<double>(r.data.begin(), r.data.begin() + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_NEAR(r.data[6], -1, 1e-15);
  EXPECT_NEAR(r.data[7], 0, 1e-15);
  EXPECT_EQ(std::vector<double>(r.data.begin() + 9, r.data.end()), (std::vector<double>{1, 0, 0}));
  openStream();
  r = only("lightangle(0, pi / 2)");
  EXPECT_NEAR(r.data[2], 1, 1e-15);
  EXPECT_EQ(std::vector<double>(r.data.begin() + 3, r.data.end()), (std::vector<double>{1, 1, 1}));
  openStream();
  EXPECT_EQ(only("lightangle([], [])").data.size(), 0u);
  openStream();
  ASSERT_EQ(run("material(0.3); plot(1)"), 0) << b.err;
  const std::vector<PlotRecordView> both = drawn();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].data, (std::vector<double>{0.3, 0.8, 1, 3, 1}));
  EXPECT_EQ(both[1].kind, ZRRecPolyline); // right after slot 10
}

TEST_F(SceneCommandTest, SensorsKeepTheirMasks) {
  PlotRecordView r = only("sensor3('p', [0 0 0 1 0 0], 5)");
  EXPECT_EQ(r.kind, ZRRecSensor3);
  EXPECT_EQ(r.id, 5);
  EXPECT_EQ(r.ix, 0);
  EXPECT_EQ(r.data, (std::vector<double>{'p', 3, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, 0u);
  openStream();
  ASSERT_EQ(run("sensor3('sphere', [1 2 3], 'plane', [0 0 0 0 1 0], 6)"), 0) << b.err;
  const std::vector<PlotRecordView> two = drawn();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].data, (std::vector<double>{'s', 1, 1, 2, 3}));
  EXPECT_EQ(two[1].data, (std::vector<double>{'p', 2, 0, 0, 0, 0, 1, 0}));
}

TEST_F(SceneCommandTest, TheCameraCommands) {
  ASSERT_EQ(run("surf([1 2; 3 4])"), 0) << b.err;
  ZRScale *s = scale();
  EXPECT_EQ(output("disp(campos()')"), "        -3        -2         1\n"); // the viewing direction, orthographic
  ASSERT_EQ(run("campos('manual')"), 0);
  EXPECT_EQ(s->camera.autoFlags & ZRCamAutoView, 0u);
  ASSERT_EQ(run("campos('auto'); camtarget([1 2 3])"), 0);
  EXPECT_EQ(s->camera.autoFlags & (ZRCamAutoView | ZRCamAutoTarget), uint32_t{ZRCamAutoView});
  EXPECT_EQ(output("disp(camtarget()')"), "         1         2         3\n");
  EXPECT_EQ(output("disp(camproj())"), "orthographic\n");
  ASSERT_EQ(run("camproj('p')"), 0);
  EXPECT_EQ(ZRCamIsPerspective(s), 1);
  ASSERT_EQ(run("camproj('orthographic'); camva(30)"), 0);
  EXPECT_EQ(ZRCamIsPerspective(s), 1);
  EXPECT_NEAR(ZRCamGetViewAngle(s), 30, 1e-9);
  ASSERT_EQ(run("camva(0)"), 0);
  EXPECT_EQ(output("disp(camva())"), "         0\n");
  const double zoom = s->camera.zoom;
  ASSERT_EQ(run("camzoom(2)"), 0);
  EXPECT_EQ(s->camera.zoom, 2 * zoom);
  ASSERT_EQ(run("camroll(0)"), 0);
  EXPECT_EQ(s->camera.autoFlags & ZRCamAutoUp, 0u);
  ASSERT_EQ(run("camorbit(2 * pi); campan(0, 0); camdolly([0 0 0])"), 0) << b.err;
  EXPECT_NEAR(s->camera.position[0] * s->camera.position[0] + s->camera.position[1] * s->camera.position[1], 13, 1e-9);
}

// A 3-D box keeps its three dimensions: an axis with a single value is widened by its decade on
// each side, one without any value that is a number to -1 ... 1, as a 2-D axis is; `scale`
// reports the box shown, and the camera sees its height.
TEST_F(SceneCommandTest, AFlatOrEmptyAxisIsWidenedInTheBox) {
  struct Case {
    const char *command, *limits;
  };
  for (const Case &c : {Case{"plot3([1 2 3], [1 2 3], [5 5 5])", "1 3 1 3 4 6"},
                        Case{"plot3([1 2 3], [1 2 3], [NaN NaN NaN])", "1 3 1 3 -1 1"},
                        Case{"surf(zeros(3))", "1 3 1 3 -1 1"},
                        Case{"surf(NaN(3))", "1 3 1 3 -1 1"},
                        Case{"plot3([2 2], [0.5 0.5], [0 1])", "1 3 0.4 0.6 0 1"}}) {
    openStream();
    ASSERT_EQ(run(c.command), 0) << c.command << ": " << b.err;
    EXPECT_EQ(output("fprintf('%g %g %g %g %g %g', scale())"), c.limits) << c.command;
    // The box's vertical edge is seen at least a third as long as its diagonal across the floor.
    double lo[3], hi[3];
    ZRXYZBounds(scale(), &lo[0], &hi[0], &lo[1], &hi[1], &lo[2], &hi[2]);
    const double x[3] = {lo[0], lo[0], hi[0]}, y[3] = {lo[1], lo[1], hi[1]}, z[3] = {lo[2], hi[2], lo[2]};
    double px[3], py[3];
    ZRApplyScale(scale(), x, y, z, 3, px, py, nullptr);
    EXPECT_GT(std::hypot(px[1] - px[0], py[1] - py[0]), std::hypot(px[2] - px[0], py[2] - py[0]) / 3) << c.command;
  }
}

// Numbers that would leave the camera without a view are refused with 103, and the camera and
// its mapping stay as they were, so the figure still shows the surface.
TEST_F(SceneCommandTest, CameraValuesWithoutAViewAreRefused) {
  const char *refused[] = {"campos([NaN 0 0])", "campos([0 0 0])",   "camtarget([Inf 0 0])", "camup([0 NaN 1])",
                           "camdolly([NaN 1 1])", "camorbit(NaN)",   "camorbit(1, Inf)",     "campan(NaN, 0)",
                           "campan(0, -Inf)",    "camroll(Inf)",     "camzoom(0)",           "camzoom(-1)",
                           "camzoom(NaN)",       "camzoom(Inf)",     "camva(NaN)",           "camva(180)",
                           "camva(1e6)",         "campos(camtarget())"};
  for (const char *command : refused) {
    openStream();
    // The last one in perspective, where the camera at its target would have no viewing axis.
    ASSERT_EQ(run(command == refused[std::size(refused) - 1] ? "surf([1 2; 3 4]); camproj('p')" : "surf([1 2; 3 4])"), 0)
        << b.err;
    const ZRScale before = *scale();
    EXPECT_EQ(run(command), KRNErrOutOfRangeArg) << command;
    const ZRCamera &c = scale()->camera;
    EXPECT_EQ(std::memcmp(c.position, before.camera.position, sizeof c.position), 0) << command;
    EXPECT_EQ(std::memcmp(c.target, before.camera.target, sizeof c.target), 0) << command;
    EXPECT_EQ(std::memcmp(c.up, before.camera.up, sizeof c.up), 0) << command;
    EXPECT_EQ(c.zoom, before.camera.zoom) << command;
    EXPECT_EQ(c.autoFlags, before.camera.autoFlags) << command;
    EXPECT_TRUE(std::isfinite(scale()->xFactor) && scale()->xFactor != 0) << command;
  }
  // The camera up vector may lie along the viewing axis (a fixed axis stands in), and a negative
  // view angle still means orthographic projection.
  ASSERT_EQ(run("camup([0 0 0]); camva(-5)"), 0) << b.err;
}

TEST_F(SceneCommandTest, ArgumentErrors) {
  expectErrors({{"plotpoly(1:3, 1:3, 1:3, [1 2])", KRNErrBadSize},
                {"plotpoly(1:3, 1:3, 1:3, [1 2 4])", KRNErrIndexOutOfRange},
                {"plotpoly(1:3, 1:3, 1:3, [0 1 2])", KRNErrIndexOutOfRange},
                {"plotpoly(1:3, 1:3, 1:3, [1 2 1.5])", KRNErrNonIntegerIndex},
                {"plotpoly(1:3, 1:3, 1:3, 'strop')", KRNErrUnknownOption},
                {"plotpoly(1:3, 1:3, 1:3, 'fan', 'fz')", KRNErrUnknownOption},
                {"plotpoly(1:3, 1:3, 1:2, 'fan')", KRNErrIncompatibleSize},
                {"plotpoly(1:3, 1:3, 1:3, [1 2], [1 2 3])", KRNErrIncompatibleSize},
                {"plotpoly(1:3, 1:3, 1:3, 'fan', 'f', 'k', [1 2])", KRNErrNonScalarArg},
                {"plotpoly({1}, 1:3, 1:3, 'fan')", KRNErrWrongArgTypes},
                {"mesh([1 2; 3 4], zeros(2, 2, 2))", KRNErrBadSize},
                {"mesh([1 2; 3 4], zeros(3, 2))", KRNErrIncompatibleSize},
                {"mesh(1:3, 1:2, [1 2; 3 4])", KRNErrIncompatibleSize},
                {"surf([1 2; 3 4], 'q')", KRNErrUnknownOption},
                {"surf([1 2; 3 4], 'f', 'z')", KRNErrUnknownOption},
                {"image(zeros(0, 3))", KRNErrBadSize},
                {"image(zeros(2, 2, 2))", KRNErrBadSize},
                {"image(ones(2), [1 2 3])", KRNErrBadSize},
                {"image(int16([1 2]))", KRNErrWrongType},
                {"image(ones(2), ones(2), ones(3))", KRNErrIncompatibleSize},
                {"image(uint8(ones(2)), uint8(ones(2)), ones(2) > 0)", KRNErrWrongType},
                {"pcolor({1})", KRNErrWrongArgTypes},
                {"pcolor(1:3, 1:2, ones(2))", KRNErrIncompatibleSize},
                {"pcolor(ones(2), 'z')", KRNErrUnknownOption},
                {"colormap([0 0 2])", KRNErrOutOfRangeArg},
                {"colormap([0 0 NaN])", KRNErrOutOfRangeArg},
                {"colormap([0 0])", KRNErrBadSize},
                {"colormap({1})", KRNErrWrongArgTypes},
                {"lightangle(0, 0, [2 0 0])", KRNErrOutOfRangeArg},
                {"lightangle(1:3, 1:3, ones(2, 3))", KRNErrIncompatibleSize},
                {"lightangle(1:3, 1:2)", KRNErrIncompatibleSize},
                {"lightangle(0, 0, [1 0])", KRNErrBadSize},
                {"material([])", KRNErrBadSize},
                {"material(1:6)", KRNErrBadSize},
                {"sensor3('x', [1 2 3], 1)", KRNErrUnknownOption},
                {"sensor3('s', [1 2], 1)", KRNErrBadSize},
                {"sensor3('', [1 2 3], 1)", KRNErrUnknownOption},
                {"campos('ortho')", KRNErrUnknownOption},
                {"campos([1 2])", KRNErrBadSize},
                {"campos({1})", KRNErrWrongArgTypes},
                {"camproj('ortho')", KRNErrUnknownOption},
                {"camva({1})", KRNErrWrongArgTypes},
                {"camorbit({1})", KRNErrWrongArgTypes},
                {"camdolly([1 2])", KRNErrBadSize}},
               true);
}

// Drawn from the open stream (its free room the scratch) in a figure of 400 x 300 pixels, in a
// block that holds long curves.
struct DrawingRoomTest : DrawnCommandTest {
  void SetUp() override {
    ASSERT_EQ(b.create(160 << 20), 0);
    ctx->userData.console = 1; // clf, as typed at the prompt
    openStream();
    ZR_SetPlotCallbacks(ctx, &host.cb);
    ZR_SetPlotUserData(ctx, host.ud());
    layOut(400, 300);
  }
  void layOut(double width, double height) {
    ZRInstance *in = ZRGetInstance(ctx, 0);
    in->drawingArea = {0, width, 0, height};
    ZRRecalcSubplotDrawingArea(in);
  }
  // On a fresh stream, the first commands, then the second within room slots more: the status of
  // the second.
  int32_t runWithin(const std::string &first, const std::string &second, int32_t room, bool laidOut) {
    openStream();
    layOut(laidOut ? 400 : 0, laidOut ? 300 : 0);
    EXPECT_EQ(run(first), 0) << first << ": " << b.err;
    ctx->streamCapacity = ctx->streamUsed + room;
    return run(second);
  }
  std::string drawStream(double width, double height) {
    layOut(width, height);
    host.clear();
    b.err.clear();
    int32_t offset = 0;
    ZRDrawPlot(ctx, 0, &offset, 0, &host.cb, host.ud());
    return host.text();
  }
};

// A 3-D drawing stores a curve's points within a quarter pixel of each other as one segment: a
// 3-D command after the curve asks for the room of the segments stored, not of every point, and
// the drawing made in the least room it accepts is the whole drawing, also when the figure is
// laid out (as a host does) only to be drawn, larger than the plots of most windows. A curve whose
// points are all apart asks for every segment.
TEST_F(DrawingRoomTest, ACurveAsksForTheRoomOfTheSegmentsItsDrawingStores) {
  struct Case {
    const char *name;
    const char *first, *second;
    int32_t thinned; // the points of a curve thinned, or 0
    bool laidOut;    // while the commands run; else drawn at 1200 x 900 pixels
  };
  const char *smooth = "clf; t = (1:200000) / 20000; plot(t, sin(t));";
  const char *surface = "[sx, sy] = meshgrid(-3:0.6:3); surf(sx, sy, sx.^2 - sy.^2);";
  const Case cases[] = {
      {"smooth curve", smooth, surface, 200000, true},
      {"smooth curve, figure laid out to be drawn", smooth, surface, 200000, false},
      {"random curve", "clf; rand('seed', 1); plot(rand(1, 20000), rand(1, 20000));", "plot3(0.5, 0.5, 0.5);", 0,
       true},
  };
  for (const Case &c : cases) {
    openStream();
    const int32_t ample = ctx->streamCapacity;
    ASSERT_EQ(runWithin(c.first, c.second, ample / 2, c.laidOut), 0) << c.name << ": " << b.err;
    const int32_t records = ctx->streamUsed;
    const double width = c.laidOut ? 400 : 1200, height = c.laidOut ? 300 : 900;
    drawStream(width, height); // the character size measured once
    const std::string whole = drawStream(width, height);
    ASSERT_EQ(b.err, "") << c.name;
    int32_t lo = 0, hi = ample / 2; // the least room accepted lies in lo + 1 .. hi
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      (runWithin(c.first, c.second, mid, c.laidOut) == 0 ? hi : lo) = mid;
    }
    ASSERT_EQ(runWithin(c.first, c.second, hi, c.laidOut), 0) << c.name;
    ASSERT_EQ(ctx->streamUsed, records) << c.name;
    EXPECT_EQ(drawStream(width, height), whole) << c.name;
    EXPECT_EQ(b.err, "") << c.name; // nothing left out
    if (c.thinned > 0) {
      EXPECT_LT(hi, ScratchSlots(ScratchNeed{0, c.thinned - 1 + 200, 0}, true) / 4) << c.name;
    } else {
      EXPECT_GT(hi, ScratchSlots(ScratchNeed{0, 19999, 0}, true) * 9 / 10) << c.name;
    }
  }
}

TEST_F(SceneCommandTest, ASurfaceAsksForTheRoomItsDrawingNeeds) {
  // A 10 x 10 surface: the record and the scratch for 162 triangles in the painter.
  ASSERT_EQ(run("surf(ones(10))"), 0) << b.err;
  const int32_t whole = ctx->streamUsed;
  openStream();
  ctx->streamCapacity = whole + 100; // the record fits, its drawing does not
  EXPECT_EQ(run("surf(ones(10))"), ZRErrPlotOverflow);
  EXPECT_EQ(ctx->streamUsed, 0);
}

} // namespace
