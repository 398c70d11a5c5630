// The 3-D axes as a user meets them: a 3-D plot in a narrow subplot takes the room its labels
// leave it, and the tick labels of an axis whose values lie close together far from 0 still name
// their own values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "figure_chain_fixture.h"

namespace {

const char *const kSurface = "x = -2:0.2:2; [X, Y] = meshgrid(x, x); surf(X, Y, X .* exp(-X.^2 - Y.^2))";

struct Text {
  double x, y;
  int align;
  std::string s;
};

std::vector<Text> texts(const std::vector<std::string> &log) {
  std::vector<Text> out;
  for (const std::string &l : log) {
    Text t{};
    char quoted[64] = "";
    if (std::sscanf(l.c_str(), "text %lf %lf align=%d \"%63[^\"]\"", &t.x, &t.y, &t.align, quoted) == 4) {
      t.s = quoted;
      out.push_back(t);
    }
  }
  return out;
}

// The horizontal extent of the box's silhouette (the back half's filled outline).
void silhouette(const std::vector<std::string> &log, double *left, double *right) {
  *left = 1e9;
  *right = -1e9;
  for (const std::string &l : log) {
    if (l.rfind("lines style=0x27 ", 0) != 0) continue;
    const char *p = l.c_str() + l.find("n=7 ") + 4;
    for (int k = 0; k < 7; ++k) {
      double x = 0, y = 0;
      int used = 0;
      if (std::sscanf(p, "%lf,%lf%n", &x, &y, &used) != 2) break;
      *left = std::min(*left, x);
      *right = std::max(*right, x);
      p += used;
    }
    return;
  }
}

// With the margins of the figure windows and files (7 and 3 characters beside the plot area) the
// left half of a 640 x 480 figure once showed the surface's box a third as wide as itself, with
// one label "0" on each axis: the labels' room was taken out of the plot area on top of the
// margins, which stay empty in 3-D. The box now spans more than half the subplot, every label
// lies inside the subplot, and the subplot draws what a figure of its size draws.
TEST_F(FigureChainTest, AThreeDPlotFillsANarrowSubplot) {
  host.cb.leftMarginCh = 7;
  host.cb.rightMarginCh = 3;
  setFigureSize(640, 480);
  const std::vector<std::string> half = figure(std::string("subplot(1, 2, 1); ") + kSurface);
  double left = 0, right = 0;
  silhouette(half, &left, &right);
  EXPECT_GT(right - left, 0.5 * 320) << left << " .. " << right;
  // The plot area's clip reaches across the side margins, where the labels stand.
  const std::vector<std::string> brackets = [&] {
    std::vector<std::string> b;
    for (const std::string &l : half)
      if (l.rfind("begin ", 0) == 0) b.push_back(l);
    return b;
  }();
  ASSERT_GE(brackets.size(), 2u);
  EXPECT_EQ(brackets[1].rfind("begin 0 320 ", 0), 0u) << brackets[1];
  const std::vector<Text> labels = texts(half);
  ASSERT_GE(labels.size(), 5u);
  for (const Text &t : labels) {
    const double width = 7.0 * t.s.size();
    const double from = t.align & ZRAlignLeft ? t.x : t.align & ZRAlignRight ? t.x - width : t.x - width / 2;
    EXPECT_GE(from, 0) << t.s;
    EXPECT_LE(from + width, 320) << t.s;
  }
  // The same surface on a figure of the subplot's size.
  SetUp();
  host.cb.leftMarginCh = 7;
  host.cb.rightMarginCh = 3;
  setFigureSize(320, 480);
  const std::vector<Text> alone = texts(figure(kSurface));
  ASSERT_EQ(alone.size(), labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(alone[i].s, labels[i].s);
    EXPECT_DOUBLE_EQ(alone[i].x, labels[i].x);
    EXPECT_DOUBLE_EQ(alone[i].y, labels[i].y);
  }
}

// Labels of one axis at a time, from the oblique view of a fresh camera.
struct OffsetAxesTest : ::testing::Test {
  RecordingHost host;
  ZRScale s;

  std::vector<std::string> labels(int axis, const double lo[3], const double hi[3]) {
    ZRInitScale(&s);
    ZRSetScaleCharSize(&s, 7, 12);
    ZRSet3dMode(&s, 1);
    ZRSetWindow(&s, 0, 400, 0, 300); // y growing downward; no margins, the options hold none
    s.gridOptions = 0x8u << (4 * axis);
    ZRSetLimits(&s, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    host.clear();
    ZRDrawForeAxis3d(&s, &defDrawStyle, &defGridStyle, &host.cb, host.ud());
    std::vector<std::string> out;
    for (const Text &t : texts(host.log)) out.push_back(t.s);
    return out;
  }
};

// Values that agree in their first three or four digits once all read "1e4" or "10000"; the
// usual spelling cannot tell 100000000 from 100000001 at any precision.
TEST_F(OffsetAxesTest, NeighbouringLabelsDiffer) {
  const struct {
    const char *what;
    int axis;
    double lo[3], hi[3];
  } cases[] = {
      {"x by 0.1 at 1e4", 0, {1e4, 0, 0}, {1e4 + 1, 2, 1}},
      {"y by 0.5 at 2e4", 1, {0, 2e4, 0}, {4, 2e4 + 2, 1}},
      {"z by 1 at 1e4", 2, {0, 0, 1e4}, {4, 2, 1e4 + 10}},
      {"z by 1 at 1e8", 2, {0, 0, 1e8}, {4, 2, 1e8 + 10}},
  };
  for (const auto &c : cases) {
    const std::vector<std::string> got = labels(c.axis, c.lo, c.hi);
    ASSERT_GE(got.size(), 2u) << c.what;
    for (size_t i = 1; i < got.size(); ++i) EXPECT_NE(got[i], got[i - 1]) << c.what << " label " << i;
  }
  // Labels that already differ are written as they were.
  const double lo[3] = {0, 0, 0}, hi[3] = {0.4, 2, 1};
  EXPECT_EQ(labels(0, lo, hi), (std::vector<std::string>{"0", "0.2"}));
}


// Every labelled axis of a box far from 0 (a few units wide at 1e12, where a millionth of its
// side is below the doubles' resolution) or at an extreme scale (a box 1e-307 high beside one 6
// wide) is labelled, and its labels read back as values of that axis, each differing from the
// one before.
TEST_F(OffsetAxesTest, EveryAxisIsLabelledAtAnyOffsetAndScale) {
  const struct {
    const char *what;
    double lo[3], hi[3];
  } cases[] = {
      {"at 1e12", {1e12 - 3, 1e12 - 3, 1e12 - 6.5}, {1e12 + 3, 1e12 + 3, 1e12 + 8}},
      {"at -1e12", {-1e12 - 3, -1e12 - 3, -1e12 - 6.5}, {-1e12 + 3, -1e12 + 3, -1e12 + 8}},
      {"by 0.001 at 1e9", {1e9 - 0.003, 1e9 - 0.003, 1e9}, {1e9 + 0.003, 1e9 + 0.003, 1e9 + 0.01}},
      {"heights of 1e-308", {-3, -3, -6.5e-308}, {3, 3, 8e-308}},
      {"at scale 1e-300", {-3e-300, -3e-300, -6.5e-300}, {3e-300, 3e-300, 8e-300}},
      {"at scale 1e300", {-3e300, -3e300, -6.5e300}, {3e300, 3e300, 8e300}},
      {"1e300 wide, 1e-300 high", {-3e300, -3e300, -6.5e-300}, {3e300, 3e300, 8e-300}},
  };
  for (const auto &c : cases)
    for (int axis = 0; axis < 3; ++axis) {
      const std::vector<std::string> got = labels(axis, c.lo, c.hi);
      ASSERT_GE(got.size(), 1u) << c.what << " axis " << axis;
      for (size_t i = 0; i < got.size(); ++i) {
        char *end = nullptr;
        const double v = std::strtod(got[i].c_str(), &end);
        EXPECT_EQ(*end, '\0') << got[i];
        const double slack = 1e-9 * (c.hi[axis] - c.lo[axis]);
        EXPECT_GE(v, c.lo[axis] - slack) << c.what << " axis " << axis << ": " << got[i];
        EXPECT_LE(v, c.hi[axis] + slack) << c.what << " axis " << axis << ": " << got[i];
        if (i > 0) {
          EXPECT_NE(got[i], got[i - 1]) << c.what << " axis " << axis;
        }
      }
    }
}

// The box of a surface over -3 ... 3 once labelled each horizontal axis with a single "0" (a
// step of 5); a step of 2 has room, so each shows -2, 0 and 2. An axis that shows two labels
// already keeps them.
TEST_F(OffsetAxesTest, HorizontalAxesShowTwoLabelsWhereThereIsRoom) {
  const double lo[3] = {-3, -3, -6.5}, hi[3] = {3, 3, 8};
  for (int axis = 0; axis < 2; ++axis) {
    const std::vector<std::string> got = labels(axis, lo, hi);
    EXPECT_EQ(got, (std::vector<std::string>{"-2", "0", "2"})) << "axis " << axis;
  }
  const double lo2[3] = {0, 0, 0}, hi2[3] = {0.4, 2, 1};
  EXPECT_EQ(labels(0, lo2, hi2), (std::vector<std::string>{"0", "0.2"}));
}

// Tick labels along the horizontal axes of a box, whatever its size and however it is turned
// about the vertical, stand apart: two neighbours a character apart side by side (7 pixels a
// byte, centred on their anchors) or a line and a fifth one above the other. Labels of six
// characters and more, and short ones along a slanting axis, once stood closer.
TEST_F(OffsetAxesTest, HorizontalAxisLabelsStandApart) {
  const struct {
    double lo[3], hi[3];
  } boxes[] = {
      {{100000, 0, 0}, {100010, 10, 10}},
      {{0, 100000, 0}, {10, 100010, 10}},
      {{1e6 - 2, 1e6 - 2, 0}, {1e6 + 2, 1e6 + 2, 1}},
      {{0.000123, 0.000123, 0}, {0.000124, 0.000124, 1}},
      {{-100010, -100010, 0}, {-100000, -100000, 1}},
      {{-3, -3, -6.5}, {3, 3, 8}},
  };
  for (const auto &box : boxes)
    for (double width = 150; width <= 700; width += 25)
      for (double degrees = -90; degrees <= 90; degrees += 15)
        for (int axis = 0; axis < 2; ++axis) {
          ZRInitScale(&s);
          ZRSetScaleCharSize(&s, 7, 12);
          ZRSet3dMode(&s, 1);
          ZRSetWindow(&s, 0, width, 0, 0.75 * width);
          s.gridOptions = 0x8u << (4 * axis);
          ZRSetLimits(&s, box.lo[0], box.hi[0], box.lo[1], box.hi[1], box.lo[2], box.hi[2]);
          ZRCamOrbit(&s, degrees * std::numbers::pi / 180, 0);
          host.clear();
          ZRDrawForeAxis3d(&s, &defDrawStyle, &defGridStyle, &host.cb, host.ud());
          const std::vector<Text> t = texts(host.log);
          for (size_t i = 1; i < t.size(); ++i) {
            if (!(t[i].align & (ZRAlignTop | ZRAlignBottom))) continue; // a vertical axis
            const double across =
                std::fabs(t[i].x - t[i - 1].x) - 3.5 * static_cast<double>(t[i].s.size() + t[i - 1].s.size());
            const double upDown = std::fabs(t[i].y - t[i - 1].y);
            EXPECT_TRUE(across >= 7 || upDown >= 1.2 * 12)
                << "axis " << axis << " at " << width << " pixels, turned " << degrees << " degrees: " << t[i - 1].s
                << " and " << t[i].s << " " << across << " across, " << upDown << " up or down";
          }
        }
}

} // namespace
