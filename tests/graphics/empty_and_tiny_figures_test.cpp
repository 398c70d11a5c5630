// Figures whose data give the limits nothing to hold, through the recording host: a plot with no
// finite value, no value at all or only a scale draws its frame and axes over the default range
// (-1 to 1, 1 to 10 on a logarithmic axis), as a plot whose y values are all NaN does, while a
// subplot that no plot command touched stays bare; 3-D data near the smallest doubles draw as
// larger data do.
//
// The figure is 535 x 536 with a plot area of x 28 .. 528, y 18 .. 518; automatic limits leave a
// margin of 4 %: the low end at 38 (x) and 508 (y), the high end at 518 and 28.
#include <algorithm>
#include <string>
#include <vector>

#include "figure_chain_fixture.h"

namespace {

bool has(const std::vector<std::string> &lines, const std::string &line) {
  return std::count(lines.begin(), lines.end(), line) == 1;
}

// Each was once written as a blank figure (no frame, no axes) with exit status 0.
TEST_F(FigureChainTest, PlotsWithoutFiniteDataDrawTheirAxes) {
  struct Case {
    const char *commands;
    const char *low, *high; // the labels at both ends of each axis
    bool equal;             // equal aspect: the y range grows as the plot area narrows
  };
  for (const Case &k : {Case{"plot(NaN, NaN)", "-1", "1", false}, Case{"plot([])", "-1", "1", false},
                        Case{"scale('linlin')", "-1", "1", false}, Case{"plot(NaN, NaN); scale('loglog')", "1", "10", false},
                        Case{"lsim(1, [1 1], [1 NaN 3], [0 1 2])", "-1", "1", false},
                        Case{"rlocus(1, [1 NaN 1])", "-1", "1", true}, Case{"rlocus(1, 1)", "-1", "1", true},
                        Case{"rlocus(2, 3)", "-1", "1", true}}) {
    SetUp(); // a fresh figure
    const std::vector<std::string> log = figure(k.commands);
    // Framed; the labels of -0.5 and 0.5 widen the left margin to 5 characters.
    const double left = plotLeft(log);
    EXPECT_TRUE(has(log, "background " + RecordedNumber(left) + " 18 528 518 kind=1")) << k.commands;
    const std::vector<std::vector<std::string>> axes = axisLines(log);
    ASSERT_EQ(axes.size(), 1u) << k.commands;
    const std::string low = std::string("\"") + k.low + "\"", high = std::string("\"") + k.high + "\"";
    const std::string x = "text " + RecordedNumber(left - 3.5) + " ";
    const double halfY = k.equal ? 240 * (528 - left) / 500 : 240;
    for (const std::string &label : {"text " + RecordedNumber(fromLeft(38, left)) + " 519.8 align=4 " + low,
                                     "text " + RecordedNumber(fromLeft(518, left)) + " 519.8 align=4 " + high,
                                     x + RecordedNumber(268 + halfY) + " align=2 " + low,
                                     x + RecordedNumber(268 - halfY) + " align=2 " + high})
      EXPECT_TRUE(has(axes[0], label)) << k.commands << ": " << label;
  }
}

// A root locus of coefficients that are not numbers has roots that are not numbers: they are
// left out of its lines, which once reached the host as NaN coordinates. The finite branches of
// the same locus are still drawn.
TEST_F(FigureChainTest, RootLociDrawNoPointsThatAreNotNumbers) {
  for (const char *commands : {"rlocus(1, [1 NaN 1])", "rlocus([1 NaN], [1 2 3])", "rlocus([1 2], [1 Inf 3 1])",
                               "rlocus(1, [1 3 2]); rlocus(NaN, [1 1])"}) {
    SetUp(); // a fresh figure
    for (const std::string &l : drawnRecords(commands)) {
      EXPECT_EQ(l.find("nan"), std::string::npos) << commands << ": " << l;
      EXPECT_EQ(l.find("inf"), std::string::npos) << commands << ": " << l;
    }
  }
  SetUp();
  const std::vector<std::string> lines = drawnRecords("rlocus(1, [1 3 2]); rlocus(NaN, [1 1])");
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("lines ", 0) == 0; }), 2);
}

// Widgets alone leave the subplot without frame and axes.
TEST_F(FigureChainTest, ASubplotWithoutPlotsStaysBare) {
  const std::vector<std::string> log = figure("slider('s', 1, [0 2])");
  EXPECT_TRUE(has(log, "background 28 18 528 518 kind=2"));
  const std::vector<std::vector<std::string>> axes = axisLines(log);
  ASSERT_EQ(axes.size(), 1u);
  for (const std::string &l : axes[0]) EXPECT_NE(l.compare(0, 5, "text "), 0) << l;
}

// The box's diagonal once underflowed to 0 around 1e-300 and every point fell on the centre.
TEST_F(FigureChainTest, ThreeDDataNearTheSmallestDoublesDrawAsLargerData) {
  struct Case {
    const char *tiny, *large;
    const char *drawn; // what marks the data's own lines
  };
  for (const Case &k : {Case{"surf(magic(4) * 1e-300)", "surf(magic(4) * 1e-100)", "style=0x20 "},
                        Case{"x = [1 2 3] * 1e-300; plot3(x, x([1 3 2]), x([3 1 2]), 'r')",
                             "x = [1 2 3] * 1e-100; plot3(x, x([1 3 2]), x([3 1 2]), 'r')", "rgb=ff0000 "}}) {
    std::vector<std::string> data[2];
    int i = 0;
    for (const char *commands : {k.tiny, k.large}) {
      SetUp();
      const std::vector<std::vector<std::string>> records = recordLines(figure(commands));
      ASSERT_EQ(records.size(), 1u) << commands;
      for (const std::string &l : records[0])
        if (l.find(k.drawn) != std::string::npos) data[i].push_back(l);
      ++i;
    }
    EXPECT_FALSE(data[1].empty()) << k.large;
    EXPECT_EQ(data[0], data[1]) << k.tiny;
  }
}

} // namespace
