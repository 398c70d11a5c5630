// The legend box: its corner and size from the grid options, the labels measured through the
// host and the host's grid steps; the samples of line, filled and marker styles; the hit test
// of the click conversion, strict at the border.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

struct LegendTest : ::testing::Test {
  RecordingHost host;
  ZRScale s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 0, 10, 0, 10);
  const std::string labels = "alpha\nbeta";

  struct Box {
    double cx, cy, hw, hh, sampleX, firstLineY, lineStep, sampleSize;
  };
  Box box(uint32_t corner, uint8_t framed, const std::string &text = "alpha\nbeta", int32_t n = 2) {
    s.gridOptions = ZRGridInitial | corner;
    Box b{};
    LegendRect(&s, n, static_cast<int32_t>(text.size()), text.data(), framed, &host.cb, host.ud(), &b.cx, &b.cy,
               &b.hw, &b.hh, &b.sampleX, &b.firstLineY, &b.lineStep, &b.sampleSize);
    return b;
  }
};

struct CornerCase {
  uint32_t corner;
  uint8_t framed;
  double cx, cy;
};

// Two labels, the widest 5 characters (35 pixels), 12 high; half an "M" is 3.5: the box is
// 35 + 1.5 x 8 + 3.5 = 50.5 wide and 2 x 12 + 8 = 32 high, inset by the grid steps when framed
// and by one pixel when not.
TEST_F(LegendTest, CornersAndInsets) {
  const CornerCase cases[] = {
      {0, 1, 516.75, 44},           {0x40000, 1, 83.25, 44},    {0x80000, 1, 516.75, 396},
      {0xC0000, 1, 83.25, 396},     {0xC0000, 0, 76.25, 403},   {0, 0, 523.75, 37},
  };
  for (const CornerCase &k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.corner << " framed " << int(k.framed));
    const Box b = box(k.corner, k.framed);
    EXPECT_DOUBLE_EQ(b.cx, k.cx);
    EXPECT_DOUBLE_EQ(b.cy, k.cy);
    EXPECT_DOUBLE_EQ(b.hw, 25.25);
    EXPECT_DOUBLE_EQ(b.hh, 16);
    EXPECT_DOUBLE_EQ(b.sampleX, k.cx - 25.25 + 5.75);
    EXPECT_DOUBLE_EQ(b.firstLineY, k.cy - 16 + 10);
    EXPECT_DOUBLE_EQ(b.lineStep, 12);
    EXPECT_DOUBLE_EQ(b.sampleSize, 3.5);
  }
}

// With pixel y growing upward the lines run downward from the top.
TEST_F(LegendTest, UpwardPixelsStackTheLinesDownward) {
  s = MakeDrawScale({50, 550, 420, 20}, {0, 560, 440, 0}, 0, 10, 0, 10);
  const Box top = box(0, 1);
  EXPECT_DOUBLE_EQ(top.cy, 420 - 8 - 16);
  EXPECT_DOUBLE_EQ(top.firstLineY, top.cy + 16 - 10);
  EXPECT_DOUBLE_EQ(top.lineStep, -12);
  EXPECT_DOUBLE_EQ(box(0x80000, 1).cy, 20 + 8 + 16);
}

// Without measuring, a label byte is one grid step wide and a line as high as the top margin.
TEST_F(LegendTest, WithoutMeasuringTheGridStepsAndTheMarginGiveTheSize) {
  host.cb.drawMeasureText = nullptr;
  const Box b = box(0, 1);
  EXPECT_DOUBLE_EQ(b.hw, (5 * 8 + 12 + 8) / 2.0);
  EXPECT_DOUBLE_EQ(b.hh, (2 * 20 + 8) / 2.0);
  EXPECT_DOUBLE_EQ(b.sampleSize, 8);
}

TEST_F(LegendTest, EntriesOfTheText) {
  // A final line feed adds no entry; an empty text is one entry with an empty label.
  EXPECT_DOUBLE_EQ(box(0, 1, "alpha\nbeta\n", 2).hh, 16);
  EXPECT_DOUBLE_EQ(box(0, 1, "", 1).hw, (0 + 12 + 3.5) / 2);
}

TEST_F(LegendTest, ClicksStrictlyInsideTheBox) {
  s.gridOptions = ZRGridInitial;
  const int32_t len = static_cast<int32_t>(labels.size());
  auto in = [&](double px, double py) {
    return IsInLegend(&s, 2, len, labels.data(), px, py, 1, &host.cb, host.ud());
  };
  EXPECT_EQ(in(516.75, 44), 1);
  EXPECT_EQ(in(516.75 + 25.25, 44), 0); // on the right border
  EXPECT_EQ(in(516.75 + 25.24, 44), 1);
  EXPECT_EQ(in(516.75, 44 - 16), 0); // on the top border
  EXPECT_EQ(in(516.75, 44 + 15.99), 1);
}

// Samples: a red line, a green dotted line, a filled square (fill without bold), a marker.
TEST_F(LegendTest, DrawsBoxSamplesAndLabels) {
  s.gridOptions = ZRGridInitial;
  const std::string text = "red\ngreen\nfill\nmark";
  const double pairs[] = {4, 0, 2 | 0x80, 0, 0x20, 0x0000FF, 0x1C0, 0x00FF00};
  DrawLegend(&s, 4, static_cast<int32_t>(text.size()), text.data(), pairs, 1, &defDrawStyle, &defBGStyle, &host.cb,
             host.ud());
  // W = 35, H = 12, m = 3.5: half extents 25.25 and 28, centre (516.75, 56).
  EXPECT_EQ(host.lines("lines"),
            (std::vector<std::string>{
                "lines style=0x27 rgb=000000 n=5 491.5,28 491.5,84 542,84 542,28 491.5,28",
                "lines style=0x0 rgb=000000 n=5 491.5,28 491.5,84 542,84 542,28 491.5,28",
                "lines style=0x4 rgb=000000 n=2 495.5,38 499,38",
                "lines style=0x82 rgb=000000 n=2 495.5,50 499,50",
                "lines style=0x20 rgb=0000ff n=4 495.5,60.25 499,60.25 499,63.75 495.5,63.75",
                "lines style=0x1c0 rgb=00ff00 n=1 497.25,74"}));
  EXPECT_EQ(host.lines("text"), (std::vector<std::string>{"text 503 38 align=1 \"red\"", "text 503 50 align=1 \"green\"",
                                                          "text 503 62 align=1 \"fill\"",
                                                          "text 503 74 align=1 \"mark\""}));
}

} // namespace
