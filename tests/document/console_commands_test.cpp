// Console commands through the document engine: results and errors, console input
// handed to waiting code (copied, so the host's line may go), expression evaluation for the host,
// memory errors that grow the block without running the command twice, and layout changes of
// the console figure, which has nothing to remake.
#include <cstring>
#include "tests/document/document_fixture.h"

#include "runtime/frames.h"
#include "runtime/try_catch.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
  DocBlock b;
  KRNXFnStruct readRecords[2] = {KRNXFnRecord("+read", KRNHookFunction(cbRead), 1, 0, 0, 0), {}};
  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(ZR_SetExtensionFunctions(b.ctx, readRecords), 0);
    ZR_ResetConsoleInput();
  }
  int32_t run(const std::string &text) { return ZR_ExecCommand(&b.ctx, text.data(), static_cast<int32_t>(text.size())); }
};

TEST_F(ConsoleTest, CommandsShowTheirResultsAndErrors) {
  EXPECT_EQ(run("x = 6 * 7"), 0);
  EXPECT_EQ(run("y = x + nosuch"), KRNErrUndefinedFunction);
  EXPECT_EQ(run("disp(x)"), 0);
  EXPECT_EQ(b.out, "x =\n        42\n        42\n");
  EXPECT_EQ(b.err, "Undefined function 'nosuch'\n");
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ZR_GetKRNPtr(b.ctx)), 0);
  EXPECT_EQ(b.ctx->userData.console, 0); // the console flag is set only while a command runs
}

TEST_F(ConsoleTest, CodeThatReadsTheConsoleGetsTheNextLine) {
  EXPECT_EQ(run("a = fgetl(0); b = fgetl(0); disp([a, '|', b])"), KRNConsoleInput);
  EXPECT_EQ(ZR_ConsoleInputState(), 1);
  std::string line = "first\r";
  EXPECT_EQ(run(line), KRNConsoleInput);
  line.assign("XXXXXX"); // the host's line may change or go once handed over
  EXPECT_EQ(run("second\n"), 0);
  EXPECT_EQ(b.out, "first|second\n"); // CR read as a line end, which fgetl drops
  EXPECT_EQ(ZR_ConsoleInputState(), 0);
}

TEST_F(ConsoleTest, AHandedLineIsReadWhenTheHostsCopyHasGone) {
  EXPECT_EQ(run("s = fgetl(0)"), KRNConsoleInput);
  {
    std::string gone = "kept\n";
    EXPECT_EQ(ZR_ExecCommand(&b.ctx, gone.data(), static_cast<int32_t>(gone.size())), 0);
  }
  EXPECT_EQ(b.out, "s =\nkept\n");
}

TEST_F(ConsoleTest, TheInputStateIsForgottenByANewCommand) {
  EXPECT_EQ(run("x = 1;"), 0);
  EXPECT_EQ(ZR_ConsoleInputState(), 0);
  uint8_t buf[8];
  int32_t n = 0;
  ZRFnUserData handler{b.ctx, 0, 0, 0, 0};
  EXPECT_EQ(cbRead(ZR_GetKRNPtr(b.ctx), 0, buf, 8, &n, &handler), KRNErrBadContext);
  EXPECT_EQ(cbRead(ZR_GetKRNPtr(b.ctx), 1, buf, 8, &n, &handler), KRNHookPassOn);
}

int32_t keepText(KRNContext *, int32_t, const char *text, int32_t length, void *data) {
  static_cast<std::string *>(data)->assign(text, static_cast<size_t>(length));
  return 0;
}

TEST_F(ConsoleTest, ExpressionsAreEvaluatedForTheHost) {
  EXPECT_EQ(run("v = 4;"), 0);
  std::string text;
  EXPECT_EQ(ZR_EvalExpression(&b.ctx, "v * 2", -1, keepText, &text), 0);
  EXPECT_EQ(text, "         8\n");
  EXPECT_EQ(ZR_EvalExpression(&b.ctx, "1, 2", -1, keepText, &text), KRNErrTooManyArgout);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ZR_GetKRNPtr(b.ctx)), 0);
}

TEST_F(ConsoleTest, AMemoryErrorGrowsTheBlockAndIsNotRunAgain) {
  DocBlock small;
  ASSERT_EQ(small.create(smallestBlock()), 0);
  const std::string text = "fprintf('once\\n'); x = zeros(1, 200000);";
  const int32_t rc = ZR_ExecCommand(&small.ctx, text.data(), static_cast<int32_t>(text.size()));
  EXPECT_TRUE(ZRIsMemoryError(rc)) << rc;
  EXPECT_EQ(small.out, "once\n");
  EXPECT_GE(small.growths, 1);
  EXPECT_EQ(ZR_LastCommandRan(small.ctx), 1);
}

// A plot too large for plot memory: with a block that grows in place, plot memory grows under
// the running command and the plot is drawn (records and their values whole); with a host that
// moves the block, the command fails and the block grows for the next command.
TEST_F(ConsoleTest, APlotTooLargeForPlotMemoryGrowsItInPlace) {
  DocBlock small;
  small.reserve = 64 << 20;
  ASSERT_EQ(small.create(1 << 20), 0);
  for (int32_t code : {3, 3, 5, 5}) ASSERT_EQ(ZRExpandMem(&small.ctx, code), 1); // room for the data
  const int32_t plot = small.ctx->plotSize, growths = small.growths;
  ZRContext *const at = small.ctx;
  const std::string text = "x = 1:50000; plot(x, 2 * x); y = 3;";
  ASSERT_EQ(ZR_ExecCommand(&small.ctx, text.data(), static_cast<int32_t>(text.size())), ZRRedraw) << small.err;
  EXPECT_EQ(small.ctx, at);
  EXPECT_GT(small.ctx->plotSize, plot);
  EXPECT_GT(small.growths, growths);
  EXPECT_EQ(small.err.find("Not enough memory"), std::string::npos) << small.err;
  double *records = nullptr;
  int32_t length = 0;
  ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(small.ctx), 0, &records, &length), 1);
  const int32_t line = ZRNextPlotRecord(records, length, 0); // after the subplot's start record
  ASSERT_GE(line, 0);
  ASSERT_EQ(records[line + ZRRecKind], ZRRecPolyline);
  const double *d = records + line + ZRRecData;
  ASSERT_EQ(d[0], 50000);
  EXPECT_EQ(d[1 + 49999], 50000);
  EXPECT_EQ(d[1 + 50000 + 49999], 100000);
  // The rest of the command ran once.
  const std::string check = "disp(y)";
  small.out.clear();
  EXPECT_EQ(ZR_ExecCommand(&small.ctx, check.data(), static_cast<int32_t>(check.size())), 0);
  EXPECT_EQ(small.out, "         3\n");

  // Style and mode strings, read as bytes in place by the first attempt, read the same again:
  // the record is the one a block with room from the start writes.
  for (const char *styled : {"x = 1:50000; plot(x, 2 * x, 'r--');", "surf(ones(120), 'fb', 'k');"}) {
    DocBlock again, roomy;
    again.reserve = 64 << 20;
    ASSERT_EQ(again.create(1 << 20), 0);
    ASSERT_EQ(roomy.create(64 << 20), 0);
    for (int32_t code : {3, 3, 5, 5}) ASSERT_EQ(ZRExpandMem(&again.ctx, code), 1);
    const int32_t before = again.growths;
    for (DocBlock *b : {&again, &roomy})
      ASSERT_EQ(ZR_ExecCommand(&b->ctx, styled, static_cast<int32_t>(std::strlen(styled))), ZRRedraw)
          << styled << ": " << b->err;
    EXPECT_GT(again.growths, before) << styled;
    double *head[2] = {};
    for (int k = 0; k < 2; ++k) {
      DocBlock *b = k == 0 ? &again : &roomy;
      ASSERT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(b->ctx), 0, &records, &length), 1);
      const int32_t first = ZRNextPlotRecord(records, length, 0);
      ASSERT_GE(first, 0);
      head[k] = records + first;
    }
    for (int32_t slot : {ZRRecKind, ZRRecStyle, ZRRecColour, ZRRecLength, ZRRecData})
      EXPECT_EQ(head[0][slot], head[1][slot]) << styled << " slot " << slot;
  }

  DocBlock moving;
  ASSERT_EQ(moving.create(1 << 20), 0);
  for (int32_t code : {3, 3, 5, 5}) ASSERT_EQ(ZRExpandMem(&moving.ctx, code), 1);
  EXPECT_EQ(ZR_ExecCommand(&moving.ctx, text.data(), static_cast<int32_t>(text.size())), ZRErrPlotOverflow);
  EXPECT_EQ(moving.growths, 5); // after the command
}

TEST_F(ConsoleTest, TheConsoleFigureHasNothingToRemake) {
  EXPECT_EQ(ZR_MakeSubPlots(&b.ctx, 0), 0);
  EXPECT_EQ(ZR_SetSubPlotArray(&b.ctx, 0, 2, 1), 0);
  int32_t rows = 0, columns = 0;
  ASSERT_EQ(ZR_GetSubPlotArray(b.ctx, 0, &rows, &columns), 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(ZR_Undo(&b.ctx, 0), ZRRedraw);
  ASSERT_EQ(ZR_GetSubPlotArray(b.ctx, 0, &rows, &columns), 1);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(ZR_ExecCommand(&b.ctx, "1;", -1), 0);
  b.ctx->currentFigure = 7; // a figure that does not exist
  EXPECT_EQ(ZR_ExecCommand(&b.ctx, "1;", -1), ZRErrNonexistentInstance);
}

} // namespace
