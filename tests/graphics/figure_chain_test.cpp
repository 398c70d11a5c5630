// Whole figures from what the user types: each plot command's examples run as a command line,
// written as records, drawn by the renderer and compared with the recording host's log line by
// line. The figure is 535 x 536 with a plot area of x 28 .. 528, y 18 .. 518; with the automatic
// limits' margin of 4 %, limits 0 .. 10 on both axes put x at 38 + 48 x and y at 508 - 48 y, and
// locked limits 0 .. 10 put x at 28 + 50 x and y at 518 - 50 y.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "figure_chain_fixture.h"

namespace {

struct ChainCase {
  const char *commands;
  std::vector<std::string> lines; // what the records draw, in order
};

void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.commands; }

class DrawnRecords : public FigureChainTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(DrawnRecords, AsTheCommandsExamplesSay) {
  const ChainCase &c = GetParam();
  EXPECT_EQ(drawnRecords(std::string("scale([0 10 0 10]); ") + c.commands), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    LinePlots, DrawnRecords,
    ::testing::Values(
        // A row is one curve over x = 1 .. N; a column is N one-point curves (markers).
        ChainCase{"plot([1 2 3])", {"lines style=0x0 rgb=000000 n=3 86,460 134,412 182,364"}},
        ChainCase{"plot([1; 2])",
                  {"lines style=0x0 rgb=000000 n=1 86,460", "lines style=0x0 rgb=000000 n=1 86,412"}},
        // One x row shared by the rows of y; two style elements alternate.
        ChainCase{"plot([1 2], [3 4; 5 6], 'r-,g:')",
                  {"lines style=0x44 rgb=ff0000 n=2 86,364 134,316",
                   "lines style=0x82 rgb=00ff00 n=2 86,268 134,220"}},
        // Stairs: N points make 2N - 1.
        ChainCase{"plot([1 2 3], [1 3 2], 's')",
                  {"lines style=0x800 rgb=000000 n=5 86,460 134,460 134,364 182,364 182,412"}},
        // A NaN breaks the curve in two.
        ChainCase{"plot([1 NaN 3 4])",
                  {"lines style=0x0 rgb=000000 n=1 86,460", "lines style=0x0 rgb=000000 n=2 182,364 230,316"}},
        // Arrow heads at both ends, the gap (0.4 of the text height) from the end points.
        ChainCase{"plot([1 3], [1 1], 'A')",
                  {"lines style=0x3000 rgb=000000 n=2 86,460 182,460",
                   "lines style=0x3000 rgb=000000 n=3 95.6,455.2 86,460 95.6,464.8",
                   "lines style=0x3000 rgb=000000 n=3 172.4,464.8 182,460 172.4,455.2"}},
        // Stacked areas, the last column first: y = 0, 3, 7, 0 in blue, then 0, 1, 3, 0 in red.
        ChainCase{"area([1 2; 3 4])",
                  {"lines style=0x21 rgb=000000 n=4 86,508 86,364 134,172 134,508",
                   "lines style=0x24 rgb=000000 n=4 86,508 86,460 134,364 134,508"}},
        // Closed on the line y = 2.
        ChainCase{"area([1; 2; 3], [1; 2; 3], 2)",
                  {"lines style=0x21 rgb=000000 n=5 86,412 86,460 134,412 182,364 182,412"}},
        // Arrows 0.9 grid spacings long for the longest, heads 0.3 spacings.
        ChainCase{"quiver([1 0; 0 1], [0 1; 1 0])",
                  {"lines style=0x0 rgb=000000 n=2 86,460 129.2,460",
                   "lines style=0x0 rgb=000000 n=3 114.8,452.8 129.2,460 114.8,467.2",
                   "lines style=0x0 rgb=000000 n=2 134,460 134,416.8",
                   "lines style=0x0 rgb=000000 n=3 126.8,431.2 134,416.8 141.2,431.2",
                   "lines style=0x0 rgb=000000 n=2 86,412 86,368.8",
                   "lines style=0x0 rgb=000000 n=3 78.8,383.2 86,368.8 93.2,383.2",
                   "lines style=0x0 rgb=000000 n=2 134,412 177.2,412",
                   "lines style=0x0 rgb=000000 n=3 162.8,404.8 177.2,412 162.8,419.2"}},
        // Unscaled (s = 0) at given positions; one row takes the spacing of its columns.
        ChainCase{"quiver([1 2], [1 1], [1 0], [0 1], 0, 'r')",
                  {"lines style=0x4 rgb=ff0000 n=2 86,460 134,460",
                   "lines style=0x4 rgb=ff0000 n=3 119.6,452.8 134,460 119.6,467.2",
                   "lines style=0x4 rgb=ff0000 n=2 134,460 134,412",
                   "lines style=0x4 rgb=ff0000 n=3 126.8,426.4 134,412 141.2,426.4"}},
        // A single arrow: spacing 1 both ways.
        ChainCase{"quiver(0, 2)",
                  {"lines style=0x0 rgb=000000 n=2 86,460 86,416.8",
                   "lines style=0x0 rgb=000000 n=3 78.8,431.2 86,416.8 93.2,431.2"}},
        // A zero field: zero-length arrows.
        ChainCase{"quiver(0, 0)",
                  {"lines style=0x0 rgb=000000 n=2 86,460 86,460",
                   "lines style=0x0 rgb=000000 n=3 86,460 86,460 86,460"}}));

INSTANTIATE_TEST_SUITE_P(
    Shapes, DrawnRecords,
    ::testing::Values(
        // x = 2 and y = 3 across the visible range (-0.2083 .. 10.2083).
        ChainCase{"line([1 0; 0 1], [2; 3])",
                  {"lines style=0x0 rgb=000000 n=2 134,518 134,18", "lines style=0x0 rgb=000000 n=2 28,364 528,364"}},
        // One row of A shared by three lines.
        ChainCase{"line([1 1], [1; 2; 3])",
                  {"lines style=0x0 rgb=000000 n=2 96,518 -404,18", "lines style=0x0 rgb=000000 n=2 144,518 -356,18",
                   "lines style=0x0 rgb=000000 n=2 192,518 -308,18"}},
        // Filled half-planes reach the edge of the plot area on the side a x + b y < c.
        ChainCase{"line([0 1], 5, 'f')", {"lines style=0x20 rgb=000000 n=4 28,268 528,268 528,518 28,518"}},
        ChainCase{"line([1 0], 5, 'f')", {"lines style=0x20 rgb=000000 n=4 278,518 278,18 28,18 28,518"}},
        ChainCase{"circle(5, 5, [1 2 3])",
                  {"ellipse 278 268 48 48 style=0x0 rgb=000000", "ellipse 278 268 96 96 style=0x0 rgb=000000",
                   "ellipse 278 268 144 144 style=0x0 rgb=000000"}},
        ChainCase{"circle([2 5], 5, 1, 'rg')",
                  {"ellipse 134 268 48 48 style=0x4 rgb=ff0000", "ellipse 278 268 48 48 style=0x2 rgb=00ff00"}},
        // Active regions are never drawn.
        ChainCase{"activeregion(0, 1, 0, 1, 7)", {}},
        // Stacked: the top of the stack [4 6] first, in red; bars 0.8 wide.
        ChainCase{"bar([1 2; 3 4], 's')",
                  {"lines style=0x24 rgb=000000 n=5 66.8,508 105.2,508 105.2,316 66.8,316 66.8,508",
                   "lines style=0x24 rgb=000000 n=5 114.8,508 153.2,508 153.2,220 114.8,220 114.8,508",
                   "lines style=0x21 rgb=000000 n=5 66.8,508 105.2,508 105.2,460 66.8,460 66.8,508",
                   "lines style=0x21 rgb=000000 n=5 114.8,508 153.2,508 153.2,412 114.8,412 114.8,508"}},
        // Grouped: two series share 0.8 of each category, bars 0.8 of their step 0.8 / 1.8.
        ChainCase{"bar([1 2; 3 4])",
                  {"lines style=0x21 rgb=000000 n=5 66.8,508 83.866667,508 83.866667,460 66.8,460 66.8,508",
                   "lines style=0x21 rgb=000000 n=5 114.8,508 131.866667,508 131.866667,412 114.8,412 114.8,508",
                   "lines style=0x24 rgb=000000 n=5 88.133333,508 105.2,508 105.2,364 88.133333,364 88.133333,508",
                   "lines style=0x24 rgb=000000 n=5 136.133333,508 153.2,508 153.2,316 136.133333,316 136.133333,508"}},
        // Interleaved: each bar runs from the first row of the pair to the second.
        ChainCase{"bar([1 2; 3 4], 'i')",
                  {"lines style=0x21 rgb=000000 n=5 66.8,460 105.2,460 105.2,364 66.8,364 66.8,460",
                   "lines style=0x21 rgb=000000 n=5 114.8,412 153.2,412 153.2,316 114.8,316 114.8,412"}},
        ChainCase{"barh([1 2 3], 'g', 'G')",
                  {"lines style=0x12 rgb=00ff00 n=5 38,479.2 38,440.8 86,440.8 86,479.2 38,479.2",
                   "lines style=0x12 rgb=00ff00 n=5 38,431.2 38,392.8 134,392.8 134,431.2 38,431.2",
                   "lines style=0x12 rgb=00ff00 n=5 38,383.2 38,344.8 182,344.8 182,383.2 38,383.2"}}));

INSTANTIATE_TEST_SUITE_P(
    TextsAndLegends, DrawnRecords,
    ::testing::Values(
        // Justification l + t = 5; text at a point in the host's current font.
        ChainCase{"text(1, 2, 'hello', 'lt')", {"text 86 412 align=5 \"hello\""}},
        // A font description applies to its own text only.
        ChainCase{"text(1, 2, 'p', fontset('Size', 14, 'Bold', true, 'Color', [1 0 0])); text(3, 3, 'q')",
                  {"font \"\" 14 flags=1 rgb=ff0000", "text 86 412 align=0 \"p\"", "font reset",
                   "text 182 364 align=0 \"q\""}},
        ChainCase{"text(1, 2, 'p', fontset('Font', 'Serif', 'Color', 0.5, 'Italic', true))",
                  {"font \"Serif\" 10 flags=2 rgb=7f7f7f", "text 86 412 align=0 \"p\"", "font reset"}},
        // Two entries (the final line feed adds none), red solid and green dotted samples, in a
        // box at the top right inset by the grid steps; the text is 3 characters wide.
        ChainCase{"plot([1 2 3], 'r-'); legend(sprintf('one\\ntwo\\n'), 'r-,g:')",
                  {"lines style=0x44 rgb=ff0000 n=3 86,460 134,412 182,364",
                   "lines style=0x27 rgb=000000 n=5 483.5,26 483.5,58 520,58 520,26 483.5,26",
                   "lines style=0x0 rgb=000000 n=5 483.5,26 483.5,58 520,58 520,26 483.5,26",
                   "lines style=0x44 rgb=ff0000 n=2 487.5,36 491,36", "text 495 36 align=1 \"one\"",
                   "lines style=0x82 rgb=00ff00 n=2 487.5,48 491,48", "text 495 48 align=1 \"two\""}},
        // A filled style gives a square sample, a marker style one marker.
        ChainCase{"legend(sprintf('a\\nb'), 'f,o')",
                  {"lines style=0x27 rgb=000000 n=5 497.5,26 497.5,58 520,58 520,26 497.5,26",
                   "lines style=0x0 rgb=000000 n=5 497.5,26 497.5,58 520,58 520,26 497.5,26",
                   "lines style=0x20 rgb=000000 n=4 501.5,34.25 505,34.25 505,37.75 501.5,37.75",
                   "text 509 36 align=1 \"a\"", "lines style=0x1c0 rgb=000000 n=1 503.25,48",
                   "text 509 48 align=1 \"b\""}},
        // Hidden by the option, moved to the bottom left by the corner option.
        ChainCase{"plotoption('nolegend'); legend('a')", {}},
        ChainCase{"plotoption('bllegend'); legend('a')",
                  {"lines style=0x27 rgb=000000 n=5 36,490 36,510 58.5,510 58.5,490 36,490",
                   "lines style=0x0 rgb=000000 n=5 36,490 36,510 58.5,510 58.5,490 36,490",
                   "lines style=0x8 rgb=000000 n=2 40,500 43.5,500", "text 47.5 500 align=1 \"a\""}}));

std::string tickLine(double x0, double y0, double x1, double y1) {
  return "lines style=0x0 rgb=000000 n=2 " + RecordedNumber(x0) + "," + RecordedNumber(y0) + " " +
         RecordedNumber(x1) + "," + RecordedNumber(y1);
}

// The tick example: a linear axis from 0 to 10 over 500 pixels with characters 7 wide has minor
// ticks every 0.5, one major tick (10 apart) at 0 and labels 0 .. 9 (10 lies on the bound);
// the y axis, also 500 pixels, takes labels every 0.5 (two character heights, 24 pixels, fit in
// 25). Every line of the figure, in order. The y labels are measured first: at most three bytes,
// they fit in the left margin, which stays the host's.
TEST_F(FigureChainTest, TheWholeFigureOfALockedTenByTenAxis) {
  std::vector<std::string> want = {"begin 0 1070 0 1072", "background 0 0 1070 1072 kind=0", "end", "measure \"0\""};
  for (int k = 0; k < 20; ++k) want.push_back("measure \"" + std::to_string(k / 2) + (k % 2 ? ".5" : "") + "\"");
  want.insert(want.end(), {"begin 28 528 18 518", "background 28 18 528 518 kind=1",
                                   "measure \"M\"", "lines style=0x0 rgb=000000 n=2 28,518 528,18", "end",
                                   "begin 0 535 0 536"});
  for (const char *frame : {"28,518 528,518", "28,18 528,18", "28,18 28,518", "528,18 528,518"})
    want.push_back(std::string("lines style=0x0 rgb=000000 n=2 ") + frame);
  for (int k = 0; k < 20; ++k) {
    const double x = 28 + 25 * k;
    want.push_back(tickLine(x, 518, x, 516));
    want.push_back(tickLine(x, 18, x, 20));
  }
  want.push_back(tickLine(28, 518, 28, 514));
  want.push_back(tickLine(28, 18, 28, 22));
  for (int k = 0; k < 10; ++k)
    want.push_back("text " + RecordedNumber(28 + 50 * k) + " 519.8 align=4 \"" + std::to_string(k) + "\"");
  want.push_back("text 528 519.8 align=6 \"\"");
  for (int k = 0; k < 20; ++k) {
    const double y = 518 - 25 * k;
    want.push_back(tickLine(28, y, 30, y));
    want.push_back(tickLine(528, y, 526, y));
  }
  want.push_back(tickLine(28, 518, 32, 518));
  want.push_back(tickLine(528, 518, 524, 518));
  for (int k = 0; k < 20; ++k)
    want.push_back("text 24.5 " + RecordedNumber(518 - 25 * k) + " align=2 \"" + std::to_string(k / 2) +
                   (k % 2 ? ".5" : "") + "\"");
  want.push_back("text 24.5 18 align=6 \"\"");
  want.push_back("end");
  EXPECT_EQ(figure("scale('lock', [0 10 0 10]); plot([0 10], [0 10])"), want);
}

// Labels print the data value times the label factor at the same places (of a plot area that
// the y labels of four bytes widen by a character).
TEST_F(FigureChainTest, LabelFactorsChangeTheNumbersOnly) {
  const std::vector<std::string> log = figure("scalefactor(1000); scale('lock', [0 10 0 10]); plot([0 10], [0 10])");
  const double left = plotLeft(log);
  EXPECT_EQ(left, 35);
  const std::vector<std::vector<std::string>> axes = axisLines(log);
  ASSERT_EQ(axes.size(), 1u);
  std::vector<std::string> xLabels;
  for (const std::string &l : axes[0])
    if (l.find(" 519.8 align=4 ") != std::string::npos) xLabels.push_back(l);
  std::vector<std::string> want;
  for (int k = 0; k < 10; ++k)
    want.push_back("text " + RecordedNumber(fromLeft(28 + 50 * k, left)) + " 519.8 align=4 \"" + std::to_string(1000 * k) + "\"");
  EXPECT_EQ(xLabels, want);
}

// Logarithmic axes from 1 to 1000 over 480 pixels: ticks at 1, 2, 4, 6, 8 of each decade, major
// ticks at the decades, labels at 1, 2 and 5. The y label "1000" widens the left margin.
TEST_F(FigureChainTest, LogarithmicAxesTickEachDecade) {
  const std::vector<std::string> log = figure("scale('loglog'); plot([1 1000], [1 1000])");
  const double left = plotLeft(log);
  const std::vector<std::vector<std::string>> axes = axisLines(log);
  ASSERT_EQ(axes.size(), 1u);
  const double perLn = 480 / std::log(1000.0);
  std::vector<std::string> ticks, labels;
  for (const std::string &l : axes[0]) {
    if (l.find(",518 ") != std::string::npos && l.find(",516") != std::string::npos) ticks.push_back(l);
    if (l.find(" 519.8 align=4 ") != std::string::npos) labels.push_back(l);
  }
  std::vector<std::string> wantTicks, wantLabels;
  for (double decade : {1.0, 10.0, 100.0})
    for (double m : {1.0, 2.0, 4.0, 6.0, 8.0}) {
      const double x = fromLeft(38 + perLn * std::log(decade * m), left);
      wantTicks.push_back(tickLine(x, 518, x, 516));
    }
  wantTicks.push_back(tickLine(fromLeft(518, left), 518, fromLeft(518, left), 516));
  for (const char *v : {"1", "2", "5", "10", "20", "50", "100", "200", "500", "1000"})
    wantLabels.push_back("text " + RecordedNumber(fromLeft(38 + perLn * std::log(std::stod(v)), left)) + " 519.8 align=4 \"" + v +
                         "\"");
  EXPECT_EQ(ticks, wantTicks);
  EXPECT_EQ(labels, wantLabels);
}

// A label factor of 0 or below on logarithmic axes has no decades to walk: no ticks and no
// labels, and the drawing ends.
TEST_F(FigureChainTest, NonPositiveLabelFactorsOnLogarithmicAxesDrawNoTicks) {
  for (const char *factor : {"0", "-1"}) {
    SCOPED_TRACE(factor);
    SetUp(); // a fresh document
    const std::vector<std::vector<std::string>> axes =
        axisLines(figure(std::string("scale('loglog'); scalefactor(") + factor + "); plot([1 1000], [1 1000])"));
    ASSERT_EQ(axes.size(), 1u);
    EXPECT_EQ(axes[0], (std::vector<std::string>{tickLine(28, 518, 528, 518), tickLine(28, 18, 528, 18),
                                                 tickLine(28, 18, 28, 518), tickLine(528, 18, 528, 518),
                                                 "text 528 519.8 align=6 \"\"", "text 24.5 18 align=6 \"\""}));
  }
}

// The title (at most 64 bytes) above the plot area, the axis labels (at most 16 bytes) at the
// ends of the axes: the x label keeps the tick labels 16 characters and one more from the end.
TEST_F(FigureChainTest, TitleAndAxisLabelsAreCutToTheirFields) {
  const std::vector<std::vector<std::string>> axes = axisLines(
      figure("scale('lock', [0 10 0 10]); plot(1:3); title(repmat('t', 1, 70)); label(repmat('x', 1, 20), 'v')"));
  ASSERT_EQ(axes.size(), 1u);
  const std::vector<std::string> &a = axes[0];
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back(), "text 28 9 align=1 \"" + std::string(64, 't') + "\"");
  const std::string xLabel = "text 528 519.8 align=6 \"" + std::string(16, 'x') + "\"";
  EXPECT_EQ(std::count(a.begin(), a.end(), xLabel), 1);
  EXPECT_EQ(std::count(a.begin(), a.end(), "text 378 519.8 align=4 \"7\""), 1);
  EXPECT_EQ(std::count(a.begin(), a.end(), "text 428 519.8 align=4 \"8\""), 0);
  EXPECT_EQ(std::count(a.begin(), a.end(), "text 24.5 18 align=6 \"v\""), 1);
}

// Without the margin there is no room for labels and title; without the frame there are no
// axes, and the plot area is not a framed one.
TEST_F(FigureChainTest, PlotOptionsTakeAwayMarginsAndFrame) {
  std::vector<std::string> log = figure("plotoption('nomargin'); plot(1:3); title('T')");
  std::vector<std::vector<std::string>> axes = axisLines(log);
  ASSERT_EQ(axes.size(), 1u);
  for (const std::string &l : axes[0]) EXPECT_NE(l.compare(0, 5, "text "), 0) << l;
  EXPECT_EQ(std::count(log.begin(), log.end(), "begin 0 535 0 536"), 2); // the plot area is the subplot

  SetUp(); // a fresh document
  log = figure("plotoption('noframe'); plot(1:3); title('T')");
  axes = axisLines(log);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(axes[0], std::vector<std::string>{"text 28 9 align=1 \"T\""});
  EXPECT_EQ(std::count(log.begin(), log.end(), "background 28 18 528 518 kind=2"), 1);
}

// A polar plot: equal aspect (x 0 .. 1 and y 0 .. 2 both at 240 pixels per unit), the axes
// through the origin and the frame circle of radius 2 under the curve, radius labels along the
// left edge.
TEST_F(FigureChainTest, APolarPlotHasItsFrame) {
  const std::vector<std::string> log = figure("polar([0 pi/2], [1 2], 'r')");
  EXPECT_EQ(recordLines(log), (std::vector<std::vector<std::string>>{
                                  {"lines style=0x100 rgb=cccccc n=2 28,508 528,508",
                                   "lines style=0x100 rgb=cccccc n=2 158,18 158,518",
                                   "ellipse 158 508 480 480 style=0x100 rgb=cccccc",
                                   "lines style=0x4 rgb=ff0000 n=2 398,508 158,28"}}));
  const std::vector<std::vector<std::string>> axes = axisLines(log);
  ASSERT_EQ(axes.size(), 1u);
  ASSERT_EQ(axes[0].size(), 4u + 21);
  EXPECT_EQ(axes[0][4], "text 24.5 508 align=2 \"0\"");
  EXPECT_EQ(axes[0][5], "text 24.5 484 align=2 \"0.1\"");
  EXPECT_EQ(axes[0].back(), "text 24.5 28 align=2 \"2\"");
}

// A straight line keeps the largest step: 101 samples, the last at the upper limit.
TEST_F(FigureChainTest, FunctionPlotOfAStraightLine) {
  std::string want = "lines style=0x4 rgb=ff0000 n=101";
  for (int k = 0; k <= 100; ++k) want += " " + RecordedNumber(38 + 4.8 * k) + "," + RecordedNumber(508 - 4.8 * k);
  EXPECT_EQ(recordLines(figure("fplot(@(x) x, [0 100], 'r')")),
            (std::vector<std::vector<std::string>>{{want}}));
}

// Two subplots of a 2 x 1 grid, each drawn in its own half of the figure with its own limits.
TEST_F(FigureChainTest, SubplotsShareTheFigure) {
  const std::vector<std::string> log =
      figure("subplot(2, 1, 1); scale([0 10 0 10]); plot([0 10], [0 10]); subplot(2, 1, 2); bar([1 2 3])");
  // Halves of 268 pixels: plot areas y 18 .. 250 and 286 .. 518, 232 pixels high.
  EXPECT_EQ(std::count(log.begin(), log.end(), "begin 28 528 18 250"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "begin 28 528 286 518"), 1);
  EXPECT_EQ(recordLines(log),
            (std::vector<std::vector<std::string>>{
                {"lines style=0x0 rgb=000000 n=2 38,245.36 518,22.64"},
                {"lines style=0x21 rgb=000000 n=5 38,513.36 175.142857,513.36 175.142857,439.12 38,439.12 38,513.36",
                 "lines style=0x21 rgb=000000 n=5 209.428571,513.36 346.571429,513.36 346.571429,364.88 "
                 "209.428571,364.88 209.428571,513.36",
                 "lines style=0x21 rgb=000000 n=5 380.857143,513.36 518,513.36 518,290.64 380.857143,290.64 "
                 "380.857143,513.36"}}));
}

} // namespace

// Y tick labels wider than the host's left margin: the data at 1e8 + (0:6) need nine digits to
// tell their labels apart. The subplot's left margin grows so that each label, right-aligned
// half a character left of the frame, starts inside the figure (x >= 0): measured by the host,
// or counted in character widths (10 pixels) by a host that does not measure.
TEST_F(FigureChainTest, WideYTickLabelsWidenTheLeftMarginAndStayWhole) {
  for (const bool measures : {true, false}) {
    SetUp(); // a fresh figure
    if (!measures) host.cb.drawMeasureText = nullptr;
    const double cw = measures ? host.charWidth : 10;
    const std::vector<std::string> log = figure("plot(1e8 + (0:6))");
    const std::vector<std::vector<std::string>> axes = axisLines(log);
    ASSERT_EQ(axes.size(), 1u);
    std::vector<std::string> labels;
    for (const std::string &l : axes[0]) {
      const size_t at = l.find(" align=2 \"");
      if (at == std::string::npos) continue;
      const std::string text = l.substr(at + 10, l.size() - at - 11);
      labels.push_back(text);
      EXPECT_GE(std::stod(l.substr(5)) - cw * static_cast<double>(text.size()), 0) << l;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"100000000", "100000001", "100000002", "100000003", "100000004",
                                                 "100000005", "100000006"}));
    // Nine characters and the half-character gap: a margin of ten.
    EXPECT_EQ(plotLeft(log), 10 * cw) << measures;
  }
}

// The widened margin is worked out from the host's on every drawing: once the labels are short
// again (another plot in the subplot, or the same one made 3-D), the host's margin is back.
TEST_F(FigureChainTest, AWidenedLeftMarginGoesBackWithShortLabels) {
  EXPECT_EQ(plotLeft(figure("plot(1e8 + (0:6))")), 70);
  openStream();
  EXPECT_EQ(plotLeft(figure("plot([1 2 3])")), 28);
  openStream();
  EXPECT_EQ(plotLeft(figure("plot(1e8 + (0:6))")), 70);
  EXPECT_EQ(scale()->margins[0], 10);
  openStream();
  EXPECT_EQ(plotLeft(figure("plot3([1 2], [1 2], 1e8 + [0 6])")), 28);
  EXPECT_EQ(scale()->margins[0], 4);
}

// The mouse reads the widened mapping: a click on the frame's left edge is at the lower x limit.
TEST_F(FigureChainTest, AClickOnAWidenedFrameMapsToTheDrawnLimits) {
  const std::vector<std::string> log = figure("scale('lock', [0 10 100000000 100000006]); plot(1e8 + (0:6))");
  const double left = plotLeft(log);
  ASSERT_EQ(left, 70);
  EXPECT_EQ(std::count(log.begin(), log.end(), "lines style=0x0 rgb=000000 n=2 70,18 70,518"), 1); // the frame
  ZRClickState click{};
  ASSERT_EQ(ZRConvertClick(ctx, 0, 0, scale(), left, 268, 4, 0, 0, &click, &host.cb, host.ud()), 1);
  ASSERT_TRUE(click.flags & ZRClickX);
  EXPECT_NEAR(click.x, 0, 1e-12);
  EXPECT_NEAR(click.y, 1e8 + 3, 1e-6);
  ZRConvertClick(ctx, 0, 0, scale(), 528, 18, 4, 0, 0, &click, &host.cb, host.ud());
  EXPECT_NEAR(click.x, 10, 1e-12);
}

namespace {

// A tick label as the recording host logs it: its anchor, alignment and text.
struct DrawnLabel {
  double x, y;
  int align;
  std::string text;
};

std::vector<DrawnLabel> drawnLabels(const std::vector<std::string> &lines, int align) {
  std::vector<DrawnLabel> out;
  for (const std::string &l : lines) {
    DrawnLabel d{};
    char text[64] = "";
    if (std::sscanf(l.c_str(), "text %lf %lf align=%d \"%63[^\"]\"", &d.x, &d.y, &d.align, text) == 4 &&
        d.align == align) {
      d.text = text;
      out.push_back(d);
    }
  }
  return out;
}

} // namespace

// Tick labels along x stand apart: between the extents of two neighbours (centred on their
// anchors, 7 pixels a byte as the recording host measures) there is at least a character's
// width, however long the labels, on linear, logarithmic and polar axes and in the
// control-design plots, in a whole figure and in a part of one, at figure widths from 420 to 700
// pixels (labels of six characters and more ran together at some of them); and the axis shows
// at least two labels from the width at which two have room (9 characters 5 units apart in a
// ninth of the figure from 546 pixels; never two 1-2-5 labels of that short log range in a
// quarter of it). The y labels, stacked, keep a line's height between them.
TEST_F(FigureChainTest, XTickLabelsStandApart) {
  const struct {
    const char *commands;
    double twoFrom; // the least figure width with two labels
  } cases[] = {
      {"subplot(2,2,1); plot(100000:100010, 1:11)", 0},
      {"plot(100000:100010, 1:11)", 0},
      {"subplot(2,2,1); plot(-100010:-100000, 1:11)", 0},
      {"subplot(2,2,1); plot([1e6-2 1e6+2], [0 1])", 0},
      {"plot([1e6-2 1e6+2], [0 1])", 0},
      {"subplot(2,2,1); plot([0.000123 0.000124], [0 1])", 0},
      {"plot(-[0.000123 0.000124], [0 1])", 0},
      {"subplot(3,3,1); plot(123456789 + (0:10), 0:10)", 546},
      {"subplot(2,2,1); plot(1:11, 100000:100010)", 0},
      {"subplot(3,3,1); plot(0:10)", 0},
      {"scalefactor(1000); subplot(2,2,1); plot(100:110)", 0},
      {"subplot(2,2,1); plot([-1e-5 1e-5], [0 1])", 0},
      {"subplot(2,2,1); scale('loglin'); plot([0.000123 0.000187], [0 1])", INFINITY},
      {"scale('loglin'); plot([0.000123 0.000187], [0 1])", 0},
      {"subplot(2,2,1); scale('loglin'); plot([100000 1000000], [0 1])", 0},
      {"subplot(2,2,1); scale('loglin'); plot([1.23e-300 1e300], [0 1])", 0},
      {"subplot(2,2,1); scale('logdb'); bodemag(1, [1 123456])", 0},
      {"subplot(2,2,1); bodephase(1, [1 123456])", 0},
      {"subplot(2,2,1); polar([0 pi], [123456 123456])", 0},
  };
  for (const auto &c : cases)
    for (double width = 420; width <= 700; width += 14) {
      SCOPED_TRACE(std::string(c.commands) + " at a width of " + RecordedNumber(width));
      SetUp(); // a fresh figure
      setFigureSize(width, 0.75 * width);
      const std::vector<std::vector<std::string>> axes = axisLines(figure(c.commands));
      ASSERT_FALSE(axes.empty());
      const std::vector<DrawnLabel> xs = drawnLabels(axes[0], ZRAlignTop), ys = drawnLabels(axes[0], ZRAlignRight);
      std::string shown;
      for (const DrawnLabel &d : xs) shown += " " + d.text + "@" + RecordedNumber(d.x);
      SCOPED_TRACE("x labels:" + shown);
      EXPECT_GE(xs.size(), width >= c.twoFrom ? 2u : 1u);
      for (size_t i = 1; i < xs.size(); ++i) {
        const double left = xs[i].x - 3.5 * static_cast<double>(xs[i].text.size());
        const double right = xs[i - 1].x + 3.5 * static_cast<double>(xs[i - 1].text.size());
        EXPECT_GE(left - right, host.charWidth - 1e-9) << xs[i - 1].text << " " << xs[i].text;
      }
      for (size_t i = 1; i < ys.size(); ++i)
        EXPECT_GE(std::fabs(ys[i].y - ys[i - 1].y) - host.charHeight, host.charHeight - 1e-9)
            << ys[i - 1].text << " " << ys[i].text;
    }
}
