// The figure layout commands of documents: subplots (names to figures, unknown names, reading
// back), subplotprops (option words, locked limits, cameras, sizes refused), subplotspring (the
// normalised triples), subplotpos (rectangles in grid steps) and subplotsize.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plot_command_fixture.h"

namespace {

struct FigureLayoutTest : PlotCommandTest {
  int32_t id = -1;
  int32_t figureA = -1, figureC = -1, figureAb = -1;

  void SetUp() override {
    PlotCommandTest::SetUp();
    ASSERT_EQ(b.load("figure \"a\"\ndraw fa\nfigure \"ab\"\ndraw fa\nfigure \"c\"\ndraw fc\n"
                     "functions {@\nfunction fa\nplot(1);\nfunction fc\nplot(2);\n@}\n",
                     &id),
              0)
        << b.err;
    int32_t offset = -1;
    const char *text = nullptr;
    int32_t len = 0;
    std::vector<int32_t> offsets;
    while (ZR_GetNextEntry(ctx, id, 'f', &offset, &text, &len, nullptr, nullptr) == 0) offsets.push_back(offset);
    ASSERT_EQ(offsets.size(), 3u);
    figureA = offsets[0];
    figureAb = offsets[1];
    figureC = offsets[2];
    ZROpenPlotInstance(ctx, id, 1);
    ZRAttachSubplotToPlotInstance(ctx, 0);
    ctx->userData.id = id;
    ctx->userData.flags = 0;
  }
  ZRInstance *in() { return ZRGetInstance(ctx, id); }
};

TEST_F(FigureLayoutTest, SubplotsShowTheNamedFiguresAndReadBack) {
  ASSERT_EQ(run("subplots(['a' char(9) 'xyz' char(10) 'c'])"), 0) << b.err;
  EXPECT_EQ(in()->rows, 2);
  EXPECT_EQ(in()->columns, 2);
  EXPECT_EQ(in()->subplots[0].figure, figureA);
  EXPECT_EQ(in()->subplots[1].figure, ZRFigureUnknown);
  EXPECT_EQ(std::string(in()->subplots[1].scale.title), "???");
  EXPECT_EQ(in()->subplots[2].figure, figureC);
  EXPECT_EQ(in()->subplots[3].figure, ZRFigureNone);
  EXPECT_EQ(ctx->userData.flags, static_cast<uint32_t>(ZRFlagNewPlot | ZRFlagRemake));
  EXPECT_EQ(output("fprintf('%s', subplots);"), "a\t\nc\t");
  ASSERT_EQ(run("subplots('ab')"), 0) << b.err; // a whole name, not a prefix
  EXPECT_EQ(in()->subplots[0].figure, figureAb);
  EXPECT_EQ(output("s = subplots('a'); fprintf('%s', s);"), "a");
}

TEST_F(FigureLayoutTest, SubplotPropsSetOptionsAndLockedLimits) {
  ASSERT_EQ(run("subplots(['a' char(9) 'c'])"), 0) << b.err;
  EXPECT_EQ(run("subplotprops([0 0 0 0 0])"), KRNErrBadSize); // one row per subplot
  EXPECT_EQ(run("subplotprops(zeros(2, 4))"), KRNErrBadSize);
  // x and y logarithmic without frame, x locked to 1..10; y in dB with x grid lines, y locked.
  ASSERT_EQ(run("subplotprops([32833, 1, 10, 0, 0; 160, 0, 0, -1, 1])"), 0) << b.err;
  const ZRScale &s0 = in()->subplots[0].scale, &s1 = in()->subplots[1].scale;
  EXPECT_EQ(s0.kind & 0x13u, ZRKindXLog | ZRKindYLog);
  EXPECT_EQ(s0.gridOptions & ZRGridFrame, 0u);
  EXPECT_EQ(s0.gridOptions & ZRGridChoices, static_cast<uint32_t>(ZRGridNoControlGrid));
  EXPECT_EQ(s0.limitState[0], ZRLimitLocked);
  EXPECT_NE(s0.limitState[1], ZRLimitLocked); // 0, 0 leaves y alone
  EXPECT_EQ(s1.kind & 0x13u, ZRKindYdB);
  EXPECT_EQ(s1.gridOptions & ZRGridXGrid, ZRGridXGrid);
  EXPECT_EQ(s1.limitState[1], ZRLimitLocked);
  EXPECT_EQ(s1.gridFrozen, 1);
  EXPECT_EQ(ctx->userData.flags, static_cast<uint32_t>(ZRFlagNewPlot | ZRFlagRemake));
  EXPECT_EQ(run("subplotprops([], [5 zeros(1, 16)])"), KRNErrIndexOutOfRange);
  EXPECT_EQ(run("subplotprops([], zeros(1, 16))"), KRNErrBadSize);
  unsigned w0 = 0, w1 = 0;
  ASSERT_EQ(std::sscanf(output("p = subplotprops; fprintf('%d ', p(:, 1));").c_str(), "%u %u", &w0, &w1), 2);
  EXPECT_EQ(w0 & 0x80C1u, 0x8041u); // the kinds and the missing frame read back
  EXPECT_EQ(w1 & 0xC1u, 0x80u);
  EXPECT_EQ(w1 & 0x20u, 0x20u); // x grid lines
}

TEST_F(FigureLayoutTest, SpringsAreClampedAndNormalised) {
  ASSERT_EQ(run("subplotspring([0 0 0 2 -1 0])"), 0) << b.err;
  EXPECT_EQ(in()->freeLayout, 1);
  EXPECT_EQ(std::vector<double>(in()->springs[0], in()->springs[0] + 6),
            (std::vector<double>{0.5, 0.5, 1, 1, 0.5, 0.5}));
  ASSERT_EQ(run("subplotspring([0.2 0.3 0.4 1 0 0.3])"), 0) << b.err;
  EXPECT_EQ(std::vector<double>(in()->springs[0], in()->springs[0] + 6),
            (std::vector<double>{0.2, 0.3, 0.4, 1, 0, 0.3}));
  EXPECT_EQ(run("subplotspring([1 2 3])"), KRNErrBadSize);
}

TEST_F(FigureLayoutTest, SizeAndPositionsInGridSteps) {
  in()->drawingArea = {0, 80, 0, 40};
  EXPECT_EQ(output("fprintf('%g ', subplotsize);"), "10.875 5.875 "); // whole grid steps, rounded up
  EXPECT_EQ(output("[w, h] = subplotsize; fprintf('%g %g', w, h);"), "80 40");
  EXPECT_EQ(run("subplotsize(0, 5)"), KRNErrBadArg);
  EXPECT_EQ(run("subplotsize(nan, 5)"), KRNErrBadArg);
  EXPECT_EQ(run("subplotsize([1 2 3])"), KRNErrBadSize);
  EXPECT_EQ(ctx->userData.flags, 0u);
  ASSERT_EQ(run("subplotsize([10 5])"), 0) << b.err;
  EXPECT_EQ(ctx->userData.flags, static_cast<uint32_t>(ZRFlagNewPlot | ZRFlagRemake));
  EXPECT_EQ(output("p = subplotpos; fprintf('%d', isempty(p));"), "1"); // not a free layout
  ASSERT_EQ(run("subplotpos([1 9 2 4])"), 0) << b.err;
  EXPECT_EQ(in()->freeLayout, 1);
  EXPECT_EQ(in()->subplots[0].scale.outer.x0, 8);
  EXPECT_EQ(in()->subplots[0].scale.outer.y1, 32);
  EXPECT_EQ(output("fprintf('%g ', subplotpos);"), "1 9 2 4 ");
  EXPECT_EQ(std::vector<double>(in()->springs[0], in()->springs[0] + 6), (std::vector<double>{1, 1, 0, 1, 1, 0}));
  EXPECT_EQ(run("subplotpos([1 2 3])"), KRNErrBadSize);
}

} // namespace

namespace {

// A subplots call that fails at the console (no document) changes nothing: the command line
// after it plots into the figure as it was, its limits covering what the figure already shows.
// The failed call once reset every subplot's scale first, so the next plot's limits held only its
// own data (the red curve cut at y = 2; a mesh of heights 1e15 in a box 1.7 high).
TEST_F(PlotCommandTest, AFailedSubplotsCallChangesNothing) {
  const struct {
    const char *what, *first, *last;
    double max[3];
    uint8_t mode3d;
  } cases[] = {
      {"curves", "plot(1:10, (1:10).^2, 'r')", "plot([1 2], [1 2], 'b')", {10, 100, 0}, 0},
      {"mesh", "mesh(sin((1:10)'*(1:10)/20)*1e15)", "plot3([0 0], [0 0], [0.5 -1.2])", {10, 10, std::sin(1.6) * 1e15},
       1},
  };
  for (const auto &c : cases) {
    SetUp();
    ASSERT_EQ(run(c.first), 0) << c.what << ": " << b.err;
    EXPECT_EQ(run("subplots('')"), KRNErrBadContext) << c.what;
    ASSERT_EQ(run(c.last), 0) << c.what << ": " << b.err;
    const ZRScale *s = scale();
    EXPECT_EQ(s->mode3d, c.mode3d) << c.what;
    for (int a = 0; a < 2 + c.mode3d; ++a) EXPECT_DOUBLE_EQ(s->max[a], c.max[a]) << c.what << " axis " << a;
  }
}

} // namespace
