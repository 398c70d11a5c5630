// The console layout commands: `subplot` (its argument forms, the grid it makes and the subplot
// start record it appends), `clf` and `redraw`, and their refusal outside console code.
#include <string>

#include "plot_command_fixture.h"

namespace {

// The console flag is set after the base set-up because `clf`, `redraw` and `subplot` are refused
// with `KRNErrBadContext` when it is 0 (see the handler test below). `instance()` is instance 0,
// whose grid and subplots the tests read.
struct LayoutTest : PlotCommandTest {
  void SetUp() override {
    PlotCommandTest::SetUp();
    ctx->userData.console = 1;
  }
  ZRInstance *instance() { return ZRGetInstance(ctx, 0); }
};

// One `subplot` case: the command, its status, the grid's rows and columns afterwards, and the
// zero-based subplot index `streamSubplot` should hold.
struct SubplotCase {
  const char *command;
  int32_t status;
  int32_t rows, columns, attached;
};

class SubplotForms : public LayoutTest, public ::testing::WithParamInterface<SubplotCase> {};

// On success the console subplot must match too, and the stream must hold exactly one record: a
// subplot start with id -1 whose single slot is the zero-based index. On failure the grid stays 1
// x 1 at index 0.
TEST_P(SubplotForms, SelectTheGridAndTheSubplot) {
  const SubplotCase &c = GetParam();
  ASSERT_EQ(run(c.command), c.status) << c.command;
  EXPECT_EQ(instance()->rows, c.rows) << c.command;
  EXPECT_EQ(instance()->columns, c.columns) << c.command;
  EXPECT_EQ(ctx->streamSubplot, c.attached) << c.command;
  if (c.status != 0) return;
  EXPECT_EQ(ctx->consoleSubplot, c.attached);
  const std::vector<PlotRecordView> r = records();
  ASSERT_EQ(r.size(), 1u) << c.command;
  EXPECT_EQ(r[0], (PlotRecordView{ZRRecSubplotStart, -1, -1, 0, 0, {static_cast<double>(c.attached)}}));
}

// Three digits give rows, columns and a one-based position: 223 is a 2 x 2 grid at index 2, and
// 223.7 truncates to it; (4, 4, 16) gives index 15. A position past rows × columns, a zero digit,
// two digits, NaN and (5, 1, 1) are refused.
INSTANTIATE_TEST_SUITE_P(Commands, SubplotForms,
                         ::testing::Values(SubplotCase{"subplot('223')", 0, 2, 2, 2},
                                           SubplotCase{"subplot(223)", 0, 2, 2, 2},
                                           SubplotCase{"subplot(223.7)", 0, 2, 2, 2},
                                           SubplotCase{"subplot(1, 3, 3)", 0, 1, 3, 2},
                                           SubplotCase{"subplot(4, 4, 16)", 0, 4, 4, 15},
                                           SubplotCase{"subplot(2, 2, 5)", KRNErrBadArg, 1, 1, 0},
                                           SubplotCase{"subplot(5, 1, 1)", KRNErrBadArg, 1, 1, 0},
                                           SubplotCase{"subplot('203')", KRNErrBadArg, 1, 1, 0},
                                           SubplotCase{"subplot('22')", KRNErrBadArg, 1, 1, 0},
                                           SubplotCase{"subplot(110)", KRNErrBadArg, 1, 1, 0},
                                           SubplotCase{"subplot(nan, 1, 1)", KRNErrBadArg, 1, 1, 0},
                                           SubplotCase{"subplot(2, 2)", KRNErrTooManyArgin, 1, 1, 0}));

// Changing subplot within one grid appends another start record and keeps the earlier ones. Each
// subplot keeps its own limits (3 and 2). Choosing a different grid leaves only its new start
// record.
TEST_F(LayoutTest, AnotherSubplotOfTheSameGridKeepsTheRecords) {
  ASSERT_EQ(run("subplot(121); plot(1:3); subplot(122); plot(1:2)"), 0) << b.err;
  const std::vector<PlotRecordView> r = records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].data, (std::vector<double>{0}));
  EXPECT_EQ(r[1].kind, ZRRecPolyline);
  EXPECT_EQ(r[2].kind, ZRRecSubplotStart);
  EXPECT_EQ(r[2].data, (std::vector<double>{1}));
  EXPECT_EQ(instance()->subplots[1].scale.max[0], 2); // limits of the subplot drawn into
  EXPECT_EQ(instance()->subplots[0].scale.max[0], 3);
  ASSERT_EQ(run("subplot(211)"), 0) << b.err; // a new grid discards them
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(LayoutTest, ClfLeavesOneEmptySubplotWithDefaultOptions) {
  ASSERT_EQ(run("subplot(2, 2, 4); plot(1:3); plotoption('noframe')"), 0) << b.err;
  // The flags are cleared so the check below shows `clf` sets exactly `ZRFlagNewPlot`.
  ctx->userData.flags = 0;
  ASSERT_EQ(run("clf"), 0) << b.err;
  EXPECT_EQ(instance()->rows, 1);
  EXPECT_EQ(instance()->columns, 1);
  EXPECT_EQ(ctx->streamUsed, 0);
  EXPECT_EQ(ctx->streamSubplot, 0);
  EXPECT_EQ(ctx->consoleSubplot, 0);
  EXPECT_EQ(instance()->subplots[0].scale.gridOptions, static_cast<uint32_t>(ZRGridInitial));
  EXPECT_EQ(ctx->userData.flags, static_cast<uint32_t>(ZRFlagNewPlot));
  ASSERT_EQ(run("redraw"), 0) << b.err;
  EXPECT_EQ(ctx->userData.flags & ZRFlagRemake, ZRFlagRemake);
}

// With the console flag 0 each command is refused, and the grid stays 1 x 1, so the refused
// `subplot(221)` changed nothing.
TEST_F(LayoutTest, ConsoleCommandsAreRefusedInHandlers) {
  ctx->userData.console = 0;
  for (const char *command : {"clf", "redraw", "subplot(221)"}) EXPECT_EQ(run(command), KRNErrBadContext) << command;
  EXPECT_EQ(instance()->rows, 1);
}

} // namespace

namespace {

// `subplotparam` stores a cell and returns it when called without an argument; a number instead of
// a cell is refused with `KRNErrWrongType`.
TEST_F(LayoutTest, SubplotParametersAreStoredPerSubplot) {
  ASSERT_EQ(run("subplot(2, 1, 1); subplotparam({5, 'a'})"), 0) << b.err;
  EXPECT_EQ(output("p = subplotparam; fprintf('%d %s', p{1}, p{2});"), "5 a");
  EXPECT_EQ(run("subplotparam(3)"), KRNErrWrongType);
}

} // namespace
