// Grids, frames and axes of framed 2-D subplots, drawn through the recording host: tick marks
// and labels of linear, logarithmic and dB axes, the exclusion zones of the axis labels, the
// snapping of rounding noise to 0, polar radius labels and the grid lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

constexpr uint32_t kMargin = ZRGridMargin;
constexpr uint32_t kXTicksLabels = 0x2 | 0x8, kYTicksLabels = 0x20 | 0x80;

struct AxesTest : ::testing::Test {
  RecordingHost host;
  // 500 x 400 pixels of plot area inside a 560 x 440 subplot; character 7 x 12.
  ZRScale s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 0, 10, 0, 10);

  std::vector<std::string> drawAxis(uint32_t options) {
    s.gridOptions = options;
    host.clear();
    ZRDrawAxis(&s, &defDrawStyle, &host.cb, host.ud());
    return host.lines("text");
  }
  size_t linesOfLength(double len) {
    size_t count = 0;
    for (const std::string &l : host.lines("lines")) {
      double xa, ya, xb, yb;
      if (std::sscanf(l.c_str(), "lines style=0x0 rgb=000000 n=2 %lf,%lf %lf,%lf", &xa, &ya, &xb, &yb) == 4 &&
          std::fabs(std::hypot(xb - xa, yb - ya) - len) < 1e-9)
        ++count;
    }
    return count;
  }
};

// The 0..10 axis over 500 pixels: minor ticks every 0.5, one major tick at 0, labels 0 ... 9
// (10 itself is not below the bound), each hanging below the bottom edge.
TEST_F(AxesTest, LinearXAxisOfZeroToTen) {
  const std::vector<std::string> texts = drawAxis(kMargin | kXTicksLabels);
  std::vector<std::string> want;
  for (int k = 0; k < 10; ++k)
    want.push_back("text " + RecordedNumber(50 + 50 * k) + " 421.8 align=4 \"" + std::to_string(k) + "\"");
  want.push_back("text 550 421.8 align=6 \"\"");
  EXPECT_EQ(texts, want);
  EXPECT_EQ(linesOfLength(2), 40u); // 20 minor ticks, from the bottom and the top edge
  EXPECT_EQ(linesOfLength(4), 2u);  // the major tick at 0
  const std::vector<std::string> ticks = host.lines("lines");
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_EQ(ticks[0], "lines style=0x0 rgb=000000 n=2 50,420 50,418"); // inwards from the bottom
  EXPECT_EQ(ticks[1], "lines style=0x0 rgb=000000 n=2 50,20 50,22");   // inwards from the top
}

// The axis label takes its measured width plus a character from the labels' room.
TEST_F(AxesTest, XAxisLabelEndsTheTickLabelsBeforeIt) {
  std::memcpy(s.labels[0], "seconds", 8);
  std::vector<std::string> texts = drawAxis(kMargin | kXTicksLabels);
  ASSERT_EQ(texts.size(), 10u); // 0 ... 8: 56 pixels are kept free, the bound is 8.88
  EXPECT_EQ(texts[8], "text 450 421.8 align=4 \"8\"");
  EXPECT_EQ(texts[9], "text 550 421.8 align=6 \"seconds\"");
  // Without measuring, the left margin plus a character is kept free: the bound is 8.86.
  host.cb.drawMeasureText = nullptr;
  EXPECT_EQ(drawAxis(kMargin | kXTicksLabels).size(), 10u);
}

TEST_F(AxesTest, LinearYAxisWithLabel) {
  std::memcpy(s.labels[1], "volts", 6);
  const std::vector<std::string> texts = drawAxis(kMargin | kYTicksLabels);
  std::vector<std::string> want;
  for (int k = 0; k < 10; ++k) // the label's line plus half a character stay free: bound 9.55
    want.push_back("text 46.5 " + RecordedNumber(420 - 40 * k) + " align=2 \"" + std::to_string(k) + "\"");
  want.push_back("text 46.5 20 align=6 \"volts\"");
  EXPECT_EQ(texts, want);
  EXPECT_EQ(linesOfLength(2), 40u);
}

TEST_F(AxesTest, NothingButFramesWithoutTheMarginOption) {
  EXPECT_TRUE(drawAxis(0x1 | 0x10 | kXTicksLabels | kYTicksLabels).empty());
  EXPECT_EQ(host.lines("lines")[0], "lines style=0x0 rgb=000000 n=2 50,420 550,420");
  EXPECT_EQ(host.lines("lines")[3], "lines style=0x0 rgb=000000 n=2 550,20 550,420");
}

TEST_F(AxesTest, LogarithmicXAxisLabelsOneTwoFive) {
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 1, 1000, 0, 10, ZRKindXLog);
  std::vector<std::string> values;
  for (const std::string &t : drawAxis(kMargin | kXTicksLabels)) values.push_back(t.substr(t.find('"')));
  EXPECT_EQ(values, (std::vector<std::string>{"\"1\"", "\"2\"", "\"5\"", "\"10\"", "\"20\"", "\"50\"", "\"100\"",
                                              "\"200\"", "\"500\"", "\"\""}));
  // Minor ticks at 1 2 4 6 8 per decade below 1000, major ticks at 1, 10, 100.
  EXPECT_EQ(linesOfLength(2), 30u);
  EXPECT_EQ(linesOfLength(4), 6u);
}

// A label factor of 0 on a logarithmic axis puts the range's lower end at 0: no ticks, no
// labels, and the drawing ends.
TEST_F(AxesTest, LogarithmicAxisWithLabelFactorZeroHasNoTicks) {
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 1, 1000, 1, 1000, ZRKindXLog | ZRKindYLog);
  s.labelFactor[0] = s.labelFactor[1] = 0;
  EXPECT_EQ(drawAxis(kMargin | kXTicksLabels | kYTicksLabels),
            (std::vector<std::string>{"text 550 421.8 align=6 \"\"", "text 46.5 20 align=6 \"\""}));
  EXPECT_TRUE(host.lines("lines").empty());
  s.gridOptions = 0x44;
  host.clear();
  ZRDrawXYGrid(&s, &defGridStyle, &host.cb, host.ud());
  EXPECT_EQ(host.text(), "");
}

// Accumulated steps reach 0 as -2.8e-17: the label reads 0 and sits at 0.
TEST_F(AxesTest, RoundingNoiseNearZeroIsLabelledZero) {
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, -0.35, 0.65, 0, 10);
  std::vector<std::string> texts = drawAxis(kMargin | kXTicksLabels);
  ASSERT_EQ(texts.size(), 11u);
  EXPECT_EQ(texts[0], "text 75 421.8 align=4 \"-0.3\"");
  EXPECT_EQ(texts[3], "text 225 421.8 align=4 \"0\"");
  EXPECT_EQ(texts[4], "text 275 421.8 align=4 \"0.1\"");
}

// 0.01 ... 100 on a dB axis: -40 ... 40 dB at 5 pixels per dB, ticks at least 12 pixels apart;
// the labels end 3.6 dB below the top, where the "[dB]" mark takes the axis label's place when
// there is none, and one top margin further down when there is one.
TEST_F(AxesTest, DecibelAxis) {
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 0, 10, 0.01, 100, ZRKindYdB);
  s.axisParams[0] = 12;
  std::vector<std::string> texts = drawAxis(kMargin | kYTicksLabels);
  ASSERT_EQ(texts.size(), 17u); // -35 ... 35 by 5, the empty axis label, "[dB]"
  EXPECT_EQ(texts[0], "text 46.5 395 align=2 \"-35\"");
  EXPECT_EQ(texts[7], "text 46.5 220 align=2 \"0\"");
  EXPECT_EQ(texts[14], "text 46.5 45 align=2 \"35\"");
  EXPECT_EQ(linesOfLength(4), 14u); // major ticks every 10 dB from -30, on both edges
  EXPECT_EQ(texts[16], "text 46.5 20 align=6 \"[dB]\"");
  std::memcpy(s.labels[1], "gain", 5);
  texts = drawAxis(kMargin | kYTicksLabels);
  EXPECT_EQ(texts.back(), "text 46.5 40 align=6 \"[dB]\"");
  EXPECT_EQ(texts[texts.size() - 2], "text 46.5 20 align=6 \"gain\"");
  // Nothing at all when the top of the visible range is not positive.
  s.yOffset = 1e9;
  s.yFactor = 1;
  EXPECT_TRUE(drawAxis(kMargin | kYTicksLabels).empty());
}

// A polar subplot right of the origin: no x radius labels; the y range straddles 0, so the
// radius labels run along the left edge.
TEST_F(AxesTest, PolarRadiusLabels) {
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 1, 5, -3, 3);
  s.polarFrame = 1;
  EXPECT_EQ(drawAxis(ZRGridInitial), (std::vector<std::string>{"text 46.5 220 align=2 \"0\"",
                                                                "text 46.5 153.333333 align=2 \"1\"",
                                                                "text 46.5 86.666667 align=2 \"2\""}));
  EXPECT_EQ(host.lines("lines").size(), 4u); // the frame only
}

// Labels every 0.1 from 0: each is the decimal it stands for, the tenth too ("1", where ten
// added steps would make 0.9999999999999999 and print "1.0"), on polar and Cartesian axes.
TEST_F(AxesTest, LabelsAreTheirDecimalValues) {
  const struct {
    const char *what;
    double xmin, charWidth; // labels every 0.1 for both
    uint8_t polar;
  } cases[] = {{"Cartesian", 0, 4, 0}, {"polar", -1.5, 2, 1}};
  std::vector<std::string> want;
  for (int k = 0; k < 15; ++k)
    want.push_back(std::to_string(k / 10) + (k % 10 == 0 ? "" : "." + std::to_string(k % 10)));
  for (const auto &c : cases) {
    s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, c.xmin, 1.5, -1, 1, 0, c.charWidth);
    s.polarFrame = c.polar;
    std::vector<std::string> got;
    for (const std::string &t : drawAxis(kMargin | kXTicksLabels | ZRGridInitial)) {
      const size_t q = t.find("align=4 \"");
      if (q != std::string::npos) got.push_back(t.substr(q + 9, t.size() - q - 10));
    }
    EXPECT_EQ(got, want) << c.what;
  }
}

// A narrow range far from 0 needs more digits than the axes' usual precision (3 on x, 1 on y):
// every label then names its own value instead of repeating "100", "0.99" or "1e8" at each tick.
TEST_F(AxesTest, LabelsOfANarrowRangeDifferFromTheirNeighbours) {
  const struct {
    const char *what;
    double lo, hi;
    uint32_t options;
    const char *first, *second; // the first two labels
  } cases[] = {
      // Along x, labels of seven characters 50 pixels apart would stand a pixel apart: every
      // second one is written.
      {"x by 0.002 at 100", 100, 100.01, kMargin | kXTicksLabels, "100", "100.002"},
      {"y by 0.001 at 100", 100, 100.01, kMargin | kYTicksLabels, "100", "100.001"},
      {"y by 0.001 below 1", 0.993, 1, kMargin | kYTicksLabels, "0.993", "0.994"},
      {"y by 1e-5 at -3", -3, -2.9999, kMargin | kYTicksLabels, "-2.99999", "-2.99998"},
      {"y by 0.1 at 0", 0, 1, kMargin | kYTicksLabels, "0", "0.1"},
      // Steps below a millionth of the values: the usual spelling drops them at any precision,
      // the fixed one with the step's decimals keeps them.
      {"x by 1 at 1e8", 1e8, 1e8 + 6, kMargin | kXTicksLabels, "100000000", "100000001"},
      {"y by 1 at 1e8", 1e8, 1e8 + 6, kMargin | kYTicksLabels, "100000000", "100000001"},
      {"x by 1e-4 at 1000", 1000, 1000.0006, kMargin | kXTicksLabels, "1000.0000", "1000.0001"},
      {"y by 1e-7 at -100", -100.0000006, -100, kMargin | kYTicksLabels, "-100.0000005", "-100.0000004"},
  };
  for (const auto &c : cases) {
    s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, c.lo, c.hi, c.lo, c.hi);
    std::vector<std::string> got;
    for (const std::string &t : drawAxis(c.options)) {
      const size_t q = t.find('"');
      if (t.size() > q + 2) got.push_back(t.substr(q + 1, t.size() - q - 2));
    }
    ASSERT_GE(got.size(), 3u) << c.what;
    EXPECT_EQ(got[0], c.first) << c.what;
    EXPECT_EQ(got[1], c.second) << c.what;
    for (size_t i = 1; i < got.size(); ++i) EXPECT_NE(got[i], got[i - 1]) << c.what << " label " << i;
  }
}

// Values that agree in more digits than any short spelling holds, beyond 1e18 or near 1e-290
// where the fixed spelling cannot write them: the labels, read back, are the values of their
// ticks (neighbours a constant step apart, inside the range), and along x they do not overlap.
TEST_F(AxesTest, LabelsInExponentFormNameTheirOwnValues) {
  const struct {
    const char *what;
    double lo, hi;
    uint32_t options;
  } cases[] = {
      {"x by 1e10 at 1e20", 1e20, 1e20 + 6e10, kMargin | kXTicksLabels},
      {"y by 1e10 at 1e20", 1e20, 1e20 + 6e10, kMargin | kYTicksLabels},
      {"x by 1e-300 at 1e-290", 1e-290, 1e-290 + 6e-300, kMargin | kXTicksLabels},
      {"y by 1e-300 at 1e-290", 1e-290, 1e-290 + 6e-300, kMargin | kYTicksLabels},
      {"y by 1e290 at 1e300", 1e300, 1e300 + 6e290, kMargin | kYTicksLabels},
      {"y by 1e290 at -1e300", -1e300 - 6e290, -1e300, kMargin | kYTicksLabels},
      {"x by 1e-306 at 3e-300", 3e-300, 3e-300 + 6e-306, kMargin | kXTicksLabels},
      {"y by 1e12 at 1e22", 1e22, 1e22 + 6e12, kMargin | kYTicksLabels},
  };
  for (const auto &c : cases) {
    s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, c.lo, c.hi, c.lo, c.hi);
    std::vector<double> values, xs;
    std::vector<size_t> lengths;
    for (const std::string &t : drawAxis(c.options)) {
      double x = 0, y = 0;
      int align = 0;
      char text[64] = "";
      if (std::sscanf(t.c_str(), "text %lf %lf align=%d \"%63[^\"]\"", &x, &y, &align, text) != 4) continue;
      char *end = nullptr;
      values.push_back(std::strtod(text, &end));
      EXPECT_EQ(*end, '\0') << c.what << ": " << text;
      xs.push_back(x);
      lengths.push_back(std::strlen(text));
    }
    ASSERT_GE(values.size(), 2u) << c.what;
    // The differences of values read back carry the rounding of the values themselves.
    const double step = values[1] - values[0], rounding = 4e-16 * std::fmax(std::fabs(c.lo), std::fabs(c.hi));
    EXPECT_GT(step, 0) << c.what;
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_GE(values[i], c.lo - rounding) << c.what;
      EXPECT_LE(values[i], c.hi + rounding) << c.what;
      if (i == 0) continue;
      EXPECT_NEAR(values[i] - values[i - 1], step, 1e-9 * step + 2 * rounding) << c.what << " label " << i;
      // Centred along x, each 7 pixels a character.
      if (c.options & kXTicksLabels) {
        EXPECT_LT(xs[i - 1] + 3.5 * lengths[i - 1], xs[i] - 3.5 * lengths[i]) << c.what << " label " << i;
      }
    }
  }
}

TEST_F(AxesTest, GridLines) {
  s.gridOptions = ZRGridInitial; // no grid lines by default
  ZRDrawXYGrid(&s, &defGridStyle, &host.cb, host.ud());
  EXPECT_EQ(host.text(), "");
  s.gridOptions = ZRGridInitial | 0x4 | 0x40;
  ZRDrawXYGrid(&s, &defGridStyle, &host.cb, host.ud());
  const std::vector<std::string> lines = host.lines("lines");
  ASSERT_EQ(lines.size(), 40u); // every minor tick of x (0.5) and of y (0.5) below 10
  EXPECT_EQ(lines[1], "lines style=0x100 rgb=000000 n=2 75,420 75,20");
  EXPECT_EQ(lines[21], "lines style=0x100 rgb=000000 n=2 50,400 550,400");
}

TEST_F(AxesTest, PolarGridAndFrame) {
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, -5, 5, -4, 4);
  s.polarFrame = 1;
  s.gridOptions = ZRGridInitial | 0x4;
  ZRDrawXYGrid(&s, &defGridStyle, &host.cb, host.ud());
  EXPECT_EQ(host.lines("lines").size(), 12u); // a line through the origin every 15 degrees
  EXPECT_EQ(host.lines("lines")[0], "lines style=0x100 rgb=000000 n=2 300,420 300,20");
  host.clear();
  ZRDrawPolarFrame(&s, &defGridStyle, &host.cb, host.ud());
  // The axes through the origin and the frame circle at 5, a whole number of label steps.
  EXPECT_EQ(host.text(), "lines style=0x100 rgb=000000 n=2 50,220 550,220\n"
                         "lines style=0x100 rgb=000000 n=2 300,20 300,420\n"
                         "ellipse 300 220 250 250 style=0x100 rgb=000000\n");
  host.clear();
  host.cb.drawEllipse = nullptr;
  s.gridOptions = ZRGridInitial | 0x40;
  ZRDrawXYGrid(&s, &defGridStyle, &host.cb, host.ud());
  ZRDrawPolarFrame(&s, &defGridStyle, &host.cb, host.ud());
  EXPECT_EQ(host.lines("ellipse").size(), 0u);
}

} // namespace
