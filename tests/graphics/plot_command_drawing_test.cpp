// Plot commands drawn end to end: command lines record into the open stream, the renderer draws
// the subplot through the recording host, and the log shows what each command asked for.
#include <string>
#include <vector>

#include "plot_command_fixture.h"

namespace {

bool has(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l == line) return true;
  return false;
}

TEST_F(DrawnCommandTest, CurvesTextsShapesAndLegendAreDrawnWithTheirStyles) {
  draw("plot([1 2 3], [1 4 9], 'r'); text(2, 4, 'mid'); circle(2, 5, 1, 'b'); legend(['one' char(10) 'two'], 'rb')");
  const std::vector<std::string> lines = host.lines("lines"), texts = host.lines("text");
  EXPECT_TRUE(has(lines, "lines style=0x4 rgb=ff0000 n=3 35.3,276.72 210.5,181.68 385.7,23.28")) << host.text();
  EXPECT_TRUE(has(texts, "text 210.5 181.68 align=0 \"mid\"")) << host.text();
  EXPECT_TRUE(has(host.lines("ellipse"), "ellipse 210.5 150 175.2 31.68 style=0x1 rgb=0000ff")) << host.text();
  // The legend: a sample in each entry's style beside its label.
  EXPECT_TRUE(has(lines, "lines style=0x4 rgb=ff0000 n=2 352.5,36 356,36")) << host.text();
  EXPECT_TRUE(has(texts, "text 360 36 align=1 \"one\"")) << host.text();
  EXPECT_TRUE(has(lines, "lines style=0x1 rgb=0000ff n=2 352.5,48 356,48")) << host.text();
  EXPECT_TRUE(has(texts, "text 360 48 align=1 \"two\"")) << host.text();
}

TEST_F(DrawnCommandTest, LabelsAndTitleFollowThePlotOptions) {
  draw("plot([1 2 3]); title('T'); label('xl', 'yl')");
  EXPECT_TRUE(has(host.lines("text"), "text 28 9 align=1 \"T\"")) << host.text();
  EXPECT_TRUE(has(host.lines("text"), "text 393 283.8 align=6 \"xl\"")) << host.text();
  EXPECT_TRUE(has(host.lines("text"), "text 24.5 18 align=6 \"yl\"")) << host.text();
  openStream();
  ZRInitScale(scale());
  ZRSetWindow(scale(), 0, 400, 0, 300);
  draw("plot([1 2 3]); title('T'); plotoption('nolabel'); plotoption('noframe')");
  for (const std::string &line : host.lines("text")) EXPECT_EQ(line.find("\"T\""), std::string::npos) << line;
  EXPECT_TRUE(host.lines("background").empty() || host.lines("background")[0].find("kind=1") == std::string::npos)
      << host.text();
}

TEST_F(DrawnCommandTest, BarsAndAreasAreFilledInTheirColourListColours) {
  draw("bar([1 2 3]); area([1; 2], [1; 2])");
  bool filledBlue = false;
  for (const std::string &line : host.lines("lines"))
    filledBlue = filledBlue || line.rfind("lines style=0x21 ", 0) == 0;
  EXPECT_TRUE(filledBlue) << host.text();
}

TEST_F(DrawnCommandTest, LogarithmicAxesWithFactorsOfZeroOrBelowDrawWithoutTicks) {
  for (const char *factor : {"0", "-2", "[1 0]"}) {
    openStream();
    ZRInitScale(scale());
    ZRSetWindow(scale(), 0, 400, 0, 300);
    draw(std::string("scale('loglog'); plot([1 10 100], 'r'); scalefactor(") + factor + ")");
    size_t curves = 0;
    for (const std::string &line : host.lines("lines")) curves += line.rfind("lines style=0x4 rgb=ff0000 n=3 ", 0) == 0;
    EXPECT_EQ(curves, 1u) << factor << "\n" << host.text();
  }
}

} // namespace

namespace {

// A figure drawn with too little scratch for its surfaces says so on one line of stream 2, and
// says nothing when the scratch holds everything.
TEST_F(DrawnCommandTest, WhatTheScratchCannotHoldIsNamedOnTheErrorStream) {
  draw("surf(ones(10)); text(1, 1, 1, 'a')");
  EXPECT_EQ(b.err, "");
  EXPECT_FALSE(host.lines("lines").empty());
  ctx->streamCapacity = ctx->streamUsed + 100; // the scratch is the stream's free room
  b.err.clear();
  host.clear();
  int32_t offset = 0;
  ZRDrawPlot(ctx, 0, &offset, 0, &host.cb, host.ud());
  EXPECT_EQ(b.err, "Not enough memory to draw the curves and texts, surfaces of subplot 1 of figure 0: left out\n");
  // The layout-only pass draws nothing and says nothing.
  b.err.clear();
  ZRDrawPlot(ctx, 0, &(offset = 0), 1, &host.cb, host.ud());
  EXPECT_EQ(b.err, "");
}

} // namespace
