// Images, pseudo-colour grids and the colour map drawn through the recording host: the device
// rows and their bytes for each resampling mode, exact zoom, clipping at the window's edges,
// grey images through a colour map, the cells and edges of pseudo-colour grids, and the lookup
// of values in the colour map.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/graphics/draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

struct RasterTest : ::testing::Test {
  RecordingHost host;
  std::vector<double> stream = std::vector<double>(4000);
  int32_t fill = 0;
  std::vector<double> scratch = std::vector<double>(2000);
  // 10 pixels per unit on both axes, y growing downward: data (0, 0) at pixel (0, 100).
  ZRScale s = MakeDrawScale({0, 100, 0, 100}, {0, 100, 0, 100}, 0, 10, 0, 10);

  void SetUp() override {
    s.gridOptions = 0;
    host.pixmapBytes = true;
    ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
  }
  void add(int32_t kind, uint32_t style, std::initializer_list<double> data) {
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, kind, -1, -1, style, 0, static_cast<int32_t>(data.size()),
                                 &d),
              0);
    std::copy(data.begin(), data.end(), d);
  }
  // An image record of R x C bytes per plane at (x, y) of size (w, h).
  void image(int32_t flags, int32_t R, int32_t C, double x, double y, double w, double h,
             std::initializer_list<int> bytes) {
    std::vector<double> data = {double(flags), double(R), double(C), x, y, w, h};
    const size_t n = bytes.size();
    data.resize(7 + (n + 7) / 8, 0.0);
    uint8_t *out = reinterpret_cast<uint8_t *>(data.data() + 7);
    size_t i = 0;
    for (int v : bytes) out[i++] = static_cast<uint8_t>(v);
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, ZRRecImage, -1, 0, 0, 0, static_cast<int32_t>(data.size()),
                                 &d),
              0);
    std::copy(data.begin(), data.end(), d);
  }
  std::vector<std::string> drawn(const std::string &prefix) {
    int32_t offset = 0;
    host.clear();
    ZRRenderPlot(stream.data(), fill, scratch.data(), static_cast<int32_t>(scratch.size()), &s, &offset, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, 0, &host.cb, host.ud());
    return host.lines(prefix);
  }
};

std::string repeat(const std::string &hex, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += hex;
  return s;
}

TEST_F(RasterTest, NearestRowsShowingOneImageRowAreOneBand) {
  image(0, 2, 2, 0, 0, 2, 2, {10, 20, 30, 40});
  // Row 0 at the top edge of the rectangle (y = 2, pixel 80), ten device rows per image row.
  EXPECT_EQ(drawn("pixmap"),
            (std::vector<std::string>{"pixmap 0 80 20 1 1 10 grey " + repeat("0a", 10) + repeat("14", 10),
                                      "pixmap 0 90 20 1 1 10 grey " + repeat("1e", 10) + repeat("28", 10)}));
}

// A rectangle given from top to bottom shows the image upside down, from right to left mirrored:
// row 0 at the lower edge, or column 0 at the right edge, each band of rows in its own place.
TEST_F(RasterTest, RectanglesGivenBackwardsMirrorTheImage) {
  image(0, 2, 2, 0, 2, 2, -2, {10, 20, 30, 40});
  EXPECT_EQ(drawn("pixmap"),
            (std::vector<std::string>{"pixmap 0 90 20 1 1 10 grey " + repeat("0a", 10) + repeat("14", 10),
                                      "pixmap 0 80 20 1 1 10 grey " + repeat("1e", 10) + repeat("28", 10)}));
  fill = 0;
  ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
  image(0, 2, 2, 2, 0, -2, 2, {10, 20, 30, 40});
  EXPECT_EQ(drawn("pixmap"),
            (std::vector<std::string>{"pixmap 0 80 20 1 1 10 grey " + repeat("14", 10) + repeat("0a", 10),
                                      "pixmap 0 90 20 1 1 10 grey " + repeat("28", 10) + repeat("1e", 10)}));
  fill = 0;
  ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
  image(4, 1, 2, 2, 0, -2, 0.1, {0, 200}); // bilinear: the ramp runs from right to left
  EXPECT_EQ(drawn("pixmap"), (std::vector<std::string>{"pixmap 0 99 20 1 1 1 grey c8bdb2a89d93887e73695e54493f342a1f150a00"}));
}

// On a surface whose y grows upward the rows run down from the rectangle's top edge; a top edge
// on the window's own is still drawn.
TEST_F(RasterTest, RowsRunDownFromTheTopWhenYGrowsUpward) {
  s = MakeDrawScale({0, 100, 100, 0}, {0, 100, 100, 0}, 0, 10, 0, 10);
  s.gridOptions = 0;
  image(0, 2, 2, 0, 8, 2, 2, {10, 20, 30, 40});
  EXPECT_EQ(drawn("pixmap"),
            (std::vector<std::string>{"pixmap 0 90 20 1 1 10 grey " + repeat("0a", 10) + repeat("14", 10),
                                      "pixmap 0 80 20 1 1 10 grey " + repeat("1e", 10) + repeat("28", 10)}));
}

TEST_F(RasterTest, ColourImagesGiveThreePlanes) {
  image(1, 1, 2, 0, 0, 0.2, 0.1, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(drawn("pixmap"), (std::vector<std::string>{"pixmap 0 99 2 1 1 1 rgb 0102 0304 0506"}));
}

TEST_F(RasterTest, ExactZoomUsesWholeDevicePixelsAndCentresTheImage) {
  // Three columns in ten device columns: nine used, starting half a pixel to the right.
  image(2, 1, 3, 0, 0, 1, 0.1, {1, 2, 3});
  EXPECT_EQ(drawn("pixmap"), (std::vector<std::string>{"pixmap 0.5 99 9 1 1 1 grey 010101020202030303"}));
}

TEST_F(RasterTest, AOnePixelImageFillsItsRectangleInEveryResamplingMode) {
  for (int32_t flags : {0, 4, 12}) {
    fill = 0;
    ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
    image(flags, 1, 1, 0, 0, 0.3, 0.2, {200});
    std::vector<std::string> rows = drawn("pixmap");
    const std::vector<std::string> one = {"pixmap 0 98 3 1 1 2 grey c8c8c8"};
    const std::vector<std::string> two = {"pixmap 0 98 3 1 1 1 grey c8c8c8", "pixmap 0 99 3 1 1 1 grey c8c8c8"};
    EXPECT_EQ(rows, flags == 0 ? one : two) << flags;
  }
}

TEST_F(RasterTest, BilinearSamplesBlendTheirNeighbours) {
  image(4, 1, 2, 0, 0, 0.3, 0.1, {0, 200});
  EXPECT_EQ(drawn("pixmap"), (std::vector<std::string>{"pixmap 0 99 3 1 1 1 grey 0064c8"}));
}

TEST_F(RasterTest, BicubicSamplesAreBoundedToBytes) {
  // An edge from 0 to 255 overshoots in cubic convolution: the samples stay in 0 .. 255.
  image(12, 1, 4, 0, 0, 0.7, 0.1, {0, 0, 255, 255});
  const std::vector<std::string> rows = drawn("pixmap");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "pixmap 0 99 7 1 1 1 grey 0000007fffffff");
}

TEST_F(RasterTest, ColumnsAndRowsOutsideTheWindowAreNotProduced) {
  // Twenty columns from x = -5 to 15: the ten left of the window are skipped, the five right of
  // it not produced (one beyond the edge stays, as pixels reach it).
  image(0, 1, 20, -5, 0, 20, 0.1, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  const std::vector<std::string> rows = drawn("pixmap");
  ASSERT_EQ(rows.size(), 1u);
  std::string bytes;
  for (int c = 5; c < 15; ++c) bytes += repeat(std::string(1, "0123456789abcdef"[c / 16]) + "0123456789abcdef"[c % 16], 10);
  EXPECT_EQ(rows[0], "pixmap 0 99 101 1 1 1 grey " + bytes + "0f");
  // An image of thousands of device rows draws only the hundred inside the window.
  fill = 0;
  ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
  image(4, 2, 1, 0, -500, 0.1, 1000, {0, 100});
  EXPECT_EQ(drawn("pixmap").size(), 100u);
}

TEST_F(RasterTest, ImagesSmallerThanADevicePixelOrEmptyDrawNothing) {
  image(0, 1, 1, 0, 0, 0.05, 1, {1});
  image(0, 0, 1, 0, 0, 1, 1, {});
  EXPECT_TRUE(drawn("pixmap").empty());
}

TEST_F(RasterTest, GreyImagesGoThroughTheColourMap) {
  add(ZRRecColourMap, 0, {2, 1, 0, 0, 0, 0, 1}); // red, then blue
  image(0, 1, 2, 0, 0, 0.2, 0.1, {0, 255});
  EXPECT_EQ(drawn("pixmap"), (std::vector<std::string>{"pixmap 0 99 2 1 1 1 rgb ff00 0000 00ff"}));
}

TEST_F(RasterTest, ColourMapLookup) {
  const double map[6] = {0.1, 0.9, 0.2, 1.0, 0.3, 0.5}; // two entries
  struct Case {
    double v;
    uint8_t r, g, b;
  };
  for (const Case &c : {Case{1, 230, 255, 127}, Case{-0.1, 25, 51, 76}, Case{NAN, 25, 51, 76}, Case{0.49, 25, 51, 76},
                        Case{0.5, 230, 255, 127}}) {
    uint8_t rgb[3];
    GetColorFromColorMap(map, 2, c.v, rgb);
    EXPECT_EQ(rgb[0], c.r) << c.v;
    EXPECT_EQ(rgb[1], c.g) << c.v;
    EXPECT_EQ(rgb[2], c.b) << c.v;
  }
  for (const auto &[v, grey] : std::vector<std::pair<double, int>>{{NAN, 0}, {-1, 0}, {0.5, 127}, {1, 255}, {7, 255}}) {
    uint8_t rgb[3];
    GetColorFromColorMap(nullptr, 0, v, rgb);
    EXPECT_EQ(rgb[0], grey) << v;
    EXPECT_EQ(rgb[2], grey) << v;
  }
}

TEST_F(RasterTest, PseudoColourCellsAreTheMeansOfTheirCorners) {
  // 2 x 3 values over x = 1 .. 3, y = 1 .. 2, no edges (style 0x140).
  add(ZRRecPseudoColour, 0x140, {0, 2, 3, 0, 0.2, 0.4, 0.2, 0.4, 1});
  EXPECT_EQ(drawn("lines"), (std::vector<std::string>{"lines style=0x20 rgb=333333 n=4 10,90 20,90 20,80 10,80",
                                                       "lines style=0x20 rgb=7f7f7f n=4 20,90 30,90 30,80 20,80"}));
}

// A cell with a corner that is not a number (or corners of both infinities) is left out, as
// missing data; the others keep their colours.
TEST_F(RasterTest, PseudoColourCellsWithAMissingCornerAreHoles) {
  add(ZRRecPseudoColour, 0x140, {0, 2, 4, 0, 0.2, 0.4, NAN, 0.2, 0.4, 1, 1});
  add(ZRRecPseudoColour, 0x140, {0, 2, 2, INFINITY, 0, -INFINITY, 1});
  EXPECT_EQ(drawn("lines"), (std::vector<std::string>{"lines style=0x20 rgb=333333 n=4 10,90 20,90 20,80 10,80",
                                                       "lines style=0x20 rgb=7f7f7f n=4 20,90 30,90 30,80 20,80"}));
}

TEST_F(RasterTest, PseudoColourEdgesFollowTheStyle) {
  // One row: no cells, its row line, and column lines of no length.
  add(ZRRecPseudoColour, 0, {5, 1, 3, 2, 4, 7, 1, 0, 0.5, 0});
  EXPECT_EQ(drawn("lines"), (std::vector<std::string>{
                                "lines style=0x0 rgb=000000 n=2 20,90 70,90", "lines style=0x0 rgb=000000 n=2 20,90 20,90",
                                "lines style=0x0 rgb=000000 n=2 40,90 40,90", "lines style=0x0 rgb=000000 n=2 70,90 70,90"}));
  fill = 0;
  ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, 0), 1);
  // Markers at the nodes of a 2 x 2 grid with x given as a matrix.
  add(ZRRecPseudoColour, 0x1C0, {2, 2, 2, 1, 2, 3, 4, 0, 0, 0, 0});
  const std::vector<std::string> lines = drawn("lines");
  ASSERT_EQ(lines.size(), 5u); // the cell, then one marker per node
  EXPECT_EQ(lines[1], "lines style=0x1c0 rgb=000000 n=1 10,90");
  EXPECT_EQ(lines[4], "lines style=0x1c0 rgb=000000 n=1 40,80");
}

TEST_F(RasterTest, RasterRecordsDrawNothingIn3d) {
  image(0, 1, 1, 0, 0, 1, 1, {1});
  add(ZRRecPseudoColour, 0, {0, 2, 2, 0, 0, 0, 0});
  s.mode3d = 1;
  ZRCalc3dView(&s);
  EXPECT_TRUE(drawn("pixmap").empty());
  EXPECT_TRUE(drawn("lines").empty());
}

} // namespace

namespace {

// Without any scratch, rows of images come from a local buffer and grids map their nodes one by
// one: the drawing is the same.
TEST_F(RasterTest, WithoutScratchTheSameIsDrawn) {
  add(ZRRecColourMap, 0, {2, 1, 0, 0, 0, 0, 1});
  image(0, 2, 2, 0, 0, 2, 2, {0, 255, 255, 0});
  add(ZRRecPseudoColour, 0x0, {2 | 4, 2, 3, 1, 2, 3, 4, 5, 6, 0, 0.2, 0.4, 0.2, 0.4, 1});
  const std::vector<std::string> with = drawn("");
  scratch.clear();
  EXPECT_EQ(drawn(""), with);
  EXPECT_FALSE(host.lines("pixmap").empty());
}

} // namespace

namespace {

// Records whose counts claim more than they hold draw nothing, whatever the counts.
TEST_F(RasterTest, MalformedRasterRecordsDrawNothing) {
  add(ZRRecImage, 0, {1, 2e9, 2e9, 0, 0, 1, 1, 0});
  add(ZRRecImage, 0, {0, 3e9, -1, 0, 0, 1, 1, 0});
  add(ZRRecImage, 0, {0, 1, 1, 0, 0, NAN, 1, 0});
  add(ZRRecPseudoColour, 0, {15, 2e9, 2e9, 0, 0});
  add(ZRRecPseudoColour, 0, {0, 0, 3e9, 0});
  add(ZRRecColourMap, 0, {1e9, 0});
  EXPECT_TRUE(drawn("pixmap").empty());
  EXPECT_TRUE(host.lines("lines").empty());
}

} // namespace
