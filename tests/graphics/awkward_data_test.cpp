// Figures of awkward data, as the user types them, through the recording host: data of any
// magnitude fill the plot area and get tick labels, infinite values are left out of the limits,
// a single value sits in the middle of its axis with labels that differ, logarithmic axes cover
// the data and leave gaps for values of 0 and below, repeated subplot selections keep every
// subplot, and texts cut at their fields' limits keep whole characters and stay in the figure.
//
// The figure is 535 x 536 with a plot area of x 28 .. 528, y 18 .. 518; automatic limits leave a
// margin of 4 %: the smallest value at 38 (x) and 508 (y), the largest at 518 and 28. Where the y
// tick labels are too wide for the left margin, the plot area starts further right, and the
// expected x pixels follow it (fromLeft).
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "figure_chain_fixture.h"

namespace {

struct RangeCase {
  const char *commands;
  std::vector<std::string> lines; // what the records draw
};

void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.commands; }

class AwkwardData : public FigureChainTest, public ::testing::WithParamInterface<RangeCase> {};

// A recorded polyline with its x pixels moved from the plot area 28 .. 528 to left .. 528.
std::string onPlotArea(const std::string &line, double left) {
  std::istringstream in(line);
  std::string word, out;
  while (in >> word) {
    const size_t comma = word.find(',');
    if (comma != std::string::npos && word.compare(0, 2, "n=") != 0)
      word = RecordedNumber(FigureChainTest::fromLeft(std::stod(word.substr(0, comma)), left)) + word.substr(comma);
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

TEST_P(AwkwardData, FillThePlotArea) {
  const std::vector<std::string> log = figure(GetParam().commands);
  const std::vector<std::vector<std::string>> records = recordLines(log);
  ASSERT_EQ(records.size(), 1u);
  std::vector<std::string> want;
  for (const std::string &l : GetParam().lines) want.push_back(onPlotArea(l, plotLeft(log)));
  EXPECT_EQ(records[0], want);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, AwkwardData,
    ::testing::Values(
        // Any magnitude: the first data replace the empty starting range.
        RangeCase{"plot([1 2 3])", {"lines style=0x0 rgb=000000 n=3 38,508 278,268 518,28"}},
        RangeCase{"plot([1 2 3] * 1e100)", {"lines style=0x0 rgb=000000 n=3 38,508 278,268 518,28"}},
        RangeCase{"plot([1 2 3] * 1e20)", {"lines style=0x0 rgb=000000 n=3 38,508 278,268 518,28"}},
        RangeCase{"plot([1 2 3] * 1e-300)", {"lines style=0x0 rgb=000000 n=3 38,508 278,268 518,28"}},
        RangeCase{"plot([1 2 3] * -1e40)", {"lines style=0x0 rgb=000000 n=3 38,28 278,268 518,508"}},
        // Subnormal values, once drawn as nothing when the range's pixel factor passed the largest
        // double, and the top of the range of doubles.
        RangeCase{"plot([1 2 3] * 2^-1040)", {"lines style=0x0 rgb=000000 n=3 38,508 278,268 518,28"}},
        RangeCase{"plot([1 2 3] * 4.9406564584124654e-324)", {"lines style=0x0 rgb=000000 n=3 38,508 278,268 518,28"}},
        RangeCase{"plot([1 2 3] * 2^-1040, [1 2 3] * 5e307)", {"lines style=0x0 rgb=000000 n=3 38,508 278,268 518,28"}},
        RangeCase{"plot([1e-308 3e-308], [1 2])", {"lines style=0x0 rgb=000000 n=2 38,508 518,28"}},
        // Ends whose distance passes the largest double.
        RangeCase{"plot([-1.7e308 1.7e308])", {"lines style=0x0 rgb=000000 n=2 38,508 518,28"}},
        // Infinite values are gaps and stay out of the limits, as NaN does.
        RangeCase{"plot([1 2 NaN 4 5 Inf 7 8 9])",
                  {"lines style=0x0 rgb=000000 n=2 38,508 98,448", "lines style=0x0 rgb=000000 n=2 218,328 278,268",
                   "lines style=0x0 rgb=000000 n=3 398,148 458,88 518,28"}},
        RangeCase{"plot([-Inf 1 2])", {"lines style=0x0 rgb=000000 n=2 278,508 518,28"}},
        // A logarithmic axis covers twenty decades.
        RangeCase{"x = 10 .^ (-10:4:10); plot(x, x); scale('loglog')",
                  {"lines style=0x0 rgb=000000 n=6 38,508 134,412 230,316 326,220 422,124 518,28"}},
        // Values of 0 and below leave gaps on a logarithmic axis, which starts at the smallest
        // positive value (1 to 4 here: 2 in the middle).
        RangeCase{"plot([1 0 -1 2 4]); scale('linlog')",
                  {"lines style=0x0 rgb=000000 n=1 38,508", "lines style=0x0 rgb=000000 n=2 398,268 518,28"}}));

// A single point sits in the middle of both axes, whole, and the labels around it differ.
TEST_F(FigureChainTest, ASinglePointSitsInTheMiddleWithLabelsThatDiffer) {
  const std::vector<std::string> log = figure("plot(3, 4, 'o')");
  const std::vector<std::vector<std::string>> records = recordLines(log);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].size(), 1u);
  const std::string &marker = records[0][0];
  EXPECT_EQ(marker.substr(marker.size() - 12), " n=1 278,268") << marker;
  const std::vector<std::string> axes = axisLines(log)[0];
  for (const char *label : {"text 38 519.8 align=4 \"2\"", "text 278 519.8 align=4 \"3\"", "text 518 519.8 align=4 \"4\"",
                            "text 24.5 508 align=2 \"3\"", "text 24.5 268 align=2 \"4\""})
    EXPECT_EQ(std::count(axes.begin(), axes.end(), label), 1) << label;
}

// Tick labels for ranges beyond the old bounds of 1e-8 and 1e18, at the values they name.
TEST_F(FigureChainTest, TinyAndHugeRangesGetTickLabels) {
  struct Case {
    const char *commands;
    const char *label; // the label of the middle value, at y = 268
  };
  for (const Case &k : {Case{"plot([1 2 3] * 1e20)", "2e20"}, Case{"plot([1 2 3] * 1e-300)", "2e-300"},
                        Case{"plot([1 2 3] * 1e-9)", "2e-9"}, Case{"plot([-1.7e308 0 1.7e308])", "0"}}) {
    SetUp(); // a fresh figure
    const std::vector<std::string> log = figure(k.commands);
    const std::vector<std::string> axes = axisLines(log)[0];
    const std::string want = "text " + RecordedNumber(plotLeft(log) - 3.5) + " 268 align=2 \"" + k.label + "\"";
    EXPECT_EQ(std::count(axes.begin(), axes.end(), want), 1) << k.commands;
  }
}

// A range wider than the largest double: its labels reach both ends (the last one once lay beyond
// the largest double when counted up from the first).
TEST_F(FigureChainTest, RangeWiderThanTheLargestDoubleIsLabelledToBothEnds) {
  const std::vector<std::string> log = figure("plot([-1.7e308 0 1.7e308])");
  const std::vector<std::string> axes = axisLines(log)[0];
  const std::string yLabel = "text " + RecordedNumber(plotLeft(log) - 3.5) + " ";
  for (const char *label : {"\"-1e308\"", "\"0\"", "\"1e308\""}) {
    const auto named = [&](const std::string &l) { return l.rfind(yLabel, 0) == 0 && l.find(label) != std::string::npos; };
    EXPECT_EQ(std::count_if(axes.begin(), axes.end(), named), 1) << label;
  }
}

// A logarithmic axis of six hundred decades is labelled at powers of ten a round number of
// decades apart that its height has room for, not at every sixth decade, whose labels covered
// each other.
TEST_F(FigureChainTest, HundredsOfDecadesAreLabelledAtRoundSteps) {
  const std::vector<std::string> log = figure("plot(10 .^ (-300:10:300)); scale('linlog')");
  const std::vector<std::string> axes = axisLines(log)[0];
  const std::string yLabel = "text " + RecordedNumber(plotLeft(log) - 3.5) + " ";
  std::vector<std::string> labels;
  for (const std::string &l : axes)
    if (l.rfind(yLabel, 0) == 0 && l.find("\"1") != std::string::npos) labels.push_back(l.substr(l.find('"')));
  std::vector<std::string> want;
  for (const char *e : {"-300", "-250", "-200", "-150", "-100", "-50", "", "50", "100", "150", "200", "250", "300"})
    want.push_back(std::string("\"1") + (*e ? "e" : "") + e + "\"");
  EXPECT_EQ(labels, want);
}

// Bars on a logarithmic value axis start beyond its low end: every bar is drawn.
TEST_F(FigureChainTest, BarsOnALogarithmicAxisAreAllDrawn) {
  const std::vector<std::string> lines = drawnRecords("bar([1 10 100]); scale('linlog')");
  EXPECT_EQ(lines.size(), 3u);
  for (const std::string &l : lines) EXPECT_NE(l.find(" n=5 "), std::string::npos) << l;
}

// Selecting a subplot again adds no second start: every subplot of the grid is drawn, and the
// records typed after the selection go to the subplot selected.
TEST_F(FigureChainTest, ASubplotSelectedAgainKeepsEverySubplot) {
  std::vector<std::vector<std::string>> records =
      recordLines(figure("subplot(1,2,1); subplot(1,2,1); plot(1:3); subplot(1,2,2); plot(3:-1:1)"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size(), 1u);
  EXPECT_EQ(records[1].size(), 1u);

  SetUp();
  records = recordLines(figure("subplot(1,2,1); plot(1:3); subplot(1,2,2); plot(1:2); subplot(1,2,1); plot(3:-1:1)"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size(), 1u); // subplot 2, whose block now comes first
  EXPECT_EQ(records[1].size(), 2u); // subplot 1 with both of its curves

  SetUp();
  records = recordLines(figure("for i = 1:16, subplot(4,4,i); plot(1:2); subplot(4,4,i); title('t'); end"));
  ASSERT_EQ(records.size(), 16u);
  for (const std::vector<std::string> &r : records) EXPECT_EQ(r.size(), 1u);
}

// A title or label longer than its field is cut before a character that would not fit whole
// (64 and 16 bytes at most); a y label wider than the margin starts at the subplot's left edge.
TEST_F(FigureChainTest, TextsAreCutAtWholeCharactersAndKeptInTheFigure) {
  std::string e = "\xC3\xA9"; // é, two bytes
  std::string title = "a", xlabel = "a";
  for (int i = 0; i < 31; ++i) title += e;
  for (int i = 0; i < 7; ++i) xlabel += e;
  const std::vector<std::string> axes = axisLines(
      figure("plot(1:3); title(['a' repmat('é', 1, 32)]); label(['a' repmat('é', 1, 8)], 'Amplitude of the signal')"))[0];
  EXPECT_EQ(std::count(axes.begin(), axes.end(), "text 28 9 align=1 \"" + title + "\""), 1);
  EXPECT_EQ(std::count(axes.begin(), axes.end(), "text 528 519.8 align=6 \"" + xlabel + "\""), 1);
  EXPECT_EQ(std::count(axes.begin(), axes.end(), "text 0 18 align=5 \"Amplitude of the\""), 1);
}

} // namespace
