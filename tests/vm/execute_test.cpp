// The execution loop: constants and jumps, re-entry and suspension at entry, the host's turn at
// backward jumps of console commands, the cancel poll, unsupported opcodes and full stacks.
#include <cstring>

#include "tests/vm/vm_fixture.h"
#include "vm/builtin_opcodes.h"

namespace {

class ExecuteTest : public VmTest {};

TEST_F(ExecuteTest, ConstantsAndDropRunToTheEnd) {
  load({1, 2, 13, 7, 13, -3, 37, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(reals(), (std::vector<double>{0, 1, 7}));
  EXPECT_EQ(ctx->codeRef, 0);
  EXPECT_EQ(ctx->vmByte, 0);
}

struct JumpCase {
  const char *name;
  int condition; // 1 push one, 2 push zero... as opcodes: 2 true, 1 false
  int opcode;
  std::vector<double> expected;
};

TEST_F(ExecuteTest, ConditionalJumps) {
  // [cond, op, 2, 13 5, 13 6, 322]: a taken jump skips the push of 5.
  const JumpCase cases[] = {
      {"jump if false, false", 1, 309, {6}},
      {"jump if false, true", 2, 309, {5, 6}},
      {"jump if true, true", 2, 308, {6}},
      {"jump if true, false", 1, 308, {5, 6}},
      {"or else, true keeps it", 2, 316, {1, 6}},
      {"or else, false drops it", 1, 316, {5, 6}},
      {"and then, false keeps it", 1, 317, {0, 6}},
      {"and then, true drops it", 2, 317, {5, 6}},
  };
  for (const JumpCase &c : cases) {
    KRN_ClearStack(ctx);
    load({c.condition, c.opcode, 2, 13, 5, 13, 6, 322});
    EXPECT_EQ(KRN_Execute(ctx, 0), 0) << c.name;
    EXPECT_EQ(reals(), c.expected) << c.name;
  }
}

TEST_F(ExecuteTest, NoOperationAndForwardJumpSkipTheirOperands) {
  load({310, 13, 307, 2, 13, 9, 13, 4, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(reals(), (std::vector<double>{4}));
}

TEST_F(ExecuteTest, ARunInProgressRefusesReentry) {
  load({13, 5, 322});
  ctx->vmByte = 1;
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(stackDepth(ctx), 0);
  EXPECT_EQ(ctx->codeRef, KRNCodeArea);
  EXPECT_EQ(ctx->vmByte, 1);
  // Checked expression code may run inside a running machine, leaving its running byte alone.
  ctx->execState = 1;
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(reals(), (std::vector<double>{5}));
  EXPECT_EQ(ctx->vmByte, 1);
}

TEST_F(ExecuteTest, SuspendedEngineAnswers505WithoutRunning) {
  load({13, 5, 322});
  ctx->errorCode = KRNSuspended;
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNSuspended);
  EXPECT_EQ(stackDepth(ctx), 0);
}

TEST_F(ExecuteTest, NoCodeIsNothingToRun) {
  ctx->codeRef = 0;
  EXPECT_EQ(KRN_Execute(ctx, 1), 0);
  EXPECT_EQ(KRNGetProgramCounter(ctx), nullptr);
}

int32_t abortAlways(void *) { return 1; }

TEST_F(ExecuteTest, EndlessConsoleLoopGivesTheHostItsTurnUntilCancelled) {
  load({13, 1, 37, 307, -5});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(KRN_Execute(ctx, 1), KRNNotFinished);
  EXPECT_EQ(stackDepth(ctx), 0);
  ctx->abortFn = abortAlways;
  EXPECT_EQ(KRN_Execute(ctx, 1), KRNCancelHalt);
  EXPECT_NE(log.text.find("2:Execution halted"), std::string::npos) << log.text;
  EXPECT_EQ(ctx->codeRef, 0);
  EXPECT_EQ(ctx->vmByte, 0);
}

// A loop that passes no line: the debug check leaves the new request pending for a line marker
// (which would show the place) and gives the host its turn; meeting it still pending on the next
// pass, it suspends there.
TEST_F(ExecuteTest, CancelWithInterruptIntoDebuggerSuspends) {
  load({307, -2});
  ASSERT_EQ(KRN_Execute(ctx, 1), KRNNotFinished);
  ctx->abortFn = abortAlways;
  KRN_SetInterruptDebug(ctx, 1);
  EXPECT_EQ(KRN_Execute(ctx, 1), KRNNotFinished);
  EXPECT_EQ(ctx->abortToggle, 1);
  EXPECT_EQ(KRN_Execute(ctx, 1), KRNSuspended);
  EXPECT_EQ(ctx->vmByte, 0);
}

TEST_F(ExecuteTest, LoopWithoutDebugChecksStopsAtTheTwelfthPassPoll) {
  int polls = 0;
  ctx->abortArg = &polls;
  ctx->abortFn = [](void *arg) -> int32_t { return ++*static_cast<int *>(arg) >= 3 ? 1 : 0; };
  load({307, -2}); // even a bare jump back to itself reaches the poll
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNCancelHalt);
  EXPECT_EQ(polls, 3);
  EXPECT_NE(log.text.find("Execution halted"), std::string::npos);
}

TEST_F(ExecuteTest, ThePollCountsEveryStepOfAScalarLoop) {
  // A loop of plain scalar steps and one that leaves them at every pass (the indexed store) meet
  // the cancel at the same pass of the count: the steps done together count one pass each.
  struct Case {
    const char *text;
    const char *shownAfter; // i, s and t where the cancel stopped the loop
  };
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  const Case cases[] = {
      {"s = 0; for i = 1:100000, s = s + i; t = i; end", "i = 7 s = 28 t = 6"},
      {"s = 0; t = 0; for i = 1:100000, s = s + i; a(i) = s; end", "i = 5 s = 15 t = 0"},
  };
  for (const Case &c : cases) {
    int polls = 0;
    ctx->abortArg = &polls;
    ctx->abortFn = [](void *arg) -> int32_t { return ++*static_cast<int *>(arg) >= 5 ? 1 : 0; };
    int32_t rc = KRN_EvalCmdLineCommand(ctx, c.text, static_cast<int32_t>(std::strlen(c.text)), 1);
    while (rc == KRNNotFinished) rc = KRN_Execute(ctx, 0);
    EXPECT_EQ(rc, KRNCancelHalt) << c.text;
    EXPECT_EQ(polls, 5) << c.text;
    ctx->abortFn = nullptr;
    ASSERT_EQ(run("i, s, t"), 0) << log.text;
    EXPECT_EQ(shown(), c.shownAfter) << c.text;
  }
}

TEST_F(ExecuteTest, UnsupportedOpcodesStopTheRunWithTheirMessage) {
  for (int op : {319, -5, 60000}) {
    log.text.clear();
    load({13, 1, op, 0, 0, 322});
    EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrNotSupported) << op;
    EXPECT_NE(log.text.find("2:Not supported"), std::string::npos) << op << log.text;
    EXPECT_EQ(ctx->codeRef, 0);
    EXPECT_EQ(ctx->vmByte, 0);
  }
}

TEST_F(ExecuteTest, FullStacksAreErrorsNotCrashes) {
  load({2, 307, -3});
  const int32_t rc = KRN_Execute(ctx, 0);
  EXPECT_TRUE(rc == KRNErrStackOverflow || rc == KRNErrDataOverflow) << rc;
  EXPECT_EQ(ctx->codeRef, 0);
}

TEST_F(ExecuteTest, LineMarkerSetsTheFramePositionAndSuspendsAStoppedFrame) {
  KRN_CreateBaseWorkspace(ctx);
  load({329, 7, 12, 13, 1, 322});
  KRNFrameAt(ctx, ctx->currentFrame)->debugState = 2;
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNSuspended);
  const KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  EXPECT_EQ(frame->function, 7);
  EXPECT_EQ(frame->line, 12);
  EXPECT_EQ(frame->suspendedRef, KRNCodeArea);
  EXPECT_EQ(ctx->errorCode, KRNSuspended);
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNSuspended); // until the error state is reset
}

TEST_F(ExecuteTest, ProgramCounterFollowsItsRegion) {
  load({13, 3, 322});
  KRNBytecode *pc = KRNGetProgramCounter(ctx);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc[0], 13);
  KRNChangeProgramCounterOffset(ctx, pc + 2);
  EXPECT_EQ(ctx->pc % 2, 0u);
  EXPECT_EQ(*KRNGetProgramCounter(ctx), 322);
  auto codeOffset = [&] { return reinterpret_cast<uint8_t *>(ctx->codeBase) - reinterpret_cast<uint8_t *>(ctx); };
  const auto before = codeOffset();
  block.grow(2 << 20, 3); // the data stack grows: the code area moves up
  EXPECT_GT(codeOffset(), before);
  EXPECT_EQ(*KRNGetProgramCounter(ctx), 322);
  ctx->codeRef = 6; // frame-only marker: names no region
  EXPECT_EQ(KRNGetProgramCounter(ctx), nullptr);
}

} // namespace

namespace {

struct LiteralCase {
  const char *what;
  std::vector<int> code; // instruction words, 322 appended
  uint32_t elementCode;  // 0: plain double
  double re, im;
};

class LiteralTest : public VmTest {};

TEST_F(LiteralTest, LiteralsPushTheirValues) {
  double d = 0.1;
  uint16_t w[4];
  std::memcpy(w, &d, 8);
  const LiteralCase cases[] = {
      {"imaginary unit", {3}, 0, 0, 1},
      {"pi", {4}, 0, 3.141592653589793, 0},
      {"golden ratio", {5}, 0, 1.618033988749895, 0},
      {"word", {13, -7}, 0, -7, 0},
      {"imaginary word", {14, -2}, 0, 0, -2},
      {"double", {15, w[0], w[1], w[2], w[3]}, 0, 0.1, 0},
      {"imaginary double", {16, w[0], w[1], w[2], w[3]}, 0, 0, 0.1},
      {"single", {17, w[0], w[1], w[2], w[3]}, KRNElSingle, static_cast<float>(0.1), 0},
      {"int8 from the low byte", {19, 0x1ff}, KRNElInt8, -1, 0},
      {"int16", {20, -300}, KRNElInt16, -300, 0},
      {"int32 sign-extended", {21, -3}, KRNElInt32, -3, 0},
      {"uint8", {22, 200}, KRNElUInt8, 200, 0},
      {"uint32 with the high bits set", {24, -1}, KRNElUInt32, 4294967295.0, 0},
      {"int32 of two words", {25, 0x4240, 0x000f}, KRNElInt32, 1000000, 0},
      {"uint32 of two words", {26, 0xffff, 0xffff}, KRNElUInt32, 4294967295.0, 0},
      {"int64 word", {27, -5}, KRNElInt64, -5, 0},
      {"int64 of four words", {29, 0, 0, 0, 0x8000}, KRNElInt64, -9223372036854775808.0, 0},
  };
  for (const LiteralCase &c : cases) {
    KRN_ClearStack(ctx);
    const uint32_t at = ctx->codeTop;
    uint32_t n = at;
    for (int x : c.code) ctx->codeBase[n++] = word(x);
    ctx->codeBase[n++] = 322;
    ctx->codeTop = (n + 3) & ~3u;
    ctx->codeRef = KRNCodeArea;
    ctx->pc = 2 * at;
    ASSERT_EQ(KRN_Execute(ctx, 0), 0) << c.what << log.text;
    ASSERT_EQ(stackDepth(ctx), 1) << c.what;
    const auto desc = descriptor(ctx, 0);
    if (c.elementCode == 0) {
      EXPECT_EQ(desc[0] & KRNFlagNotPlainMask, 0u) << c.what;
      double re = 0, im = 0;
      EXPECT_EQ(KRN_PopComplex(ctx, &re, &im), 0) << c.what;
      EXPECT_EQ(re, c.re) << c.what;
      EXPECT_EQ(im, c.im) << c.what;
    } else {
      uint8_t *data = krn::dataAt(ctx, 0);
      ASSERT_EQ(krn::typedHeader(data)[0], c.elementCode) << c.what;
      const double v = c.elementCode == KRNElSingle
                           ? *reinterpret_cast<float *>(krn::typedElements(data))
                       : c.elementCode == KRNElUInt32
                           ? static_cast<double>(*reinterpret_cast<uint32_t *>(krn::typedElements(data)))
                           : static_cast<double>(krnTestIntegerElement(krn::typedElements(data), c.elementCode, 0));
      EXPECT_EQ(v, c.re) << c.what;
    }
  }
}

TEST_F(LiteralTest, StringsAndStackShuffles) {
  // 'abc' as bytes, then a wide string, void, [], then pick and roll.
  load({32, 3, 0, 0, 33, 2, 0x3b1, 0x3b2, 60, 13, 9, 39, 3, 1, 38, 2, 1, 322});
  const char abc[4] = {'a', 'b', 'c', 0};
  std::memcpy(ctx->codeBase + ctx->pc / 2 + 2, abc, 4);
  ASSERT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  // The roll brings the wide string over [] and 9; the pick copies 9 from depth 1.
  ASSERT_EQ(stackDepth(ctx), 5);
  EXPECT_EQ(stringAt(ctx, 4), "abc");
  EXPECT_EQ(descriptor(ctx, 3), (std::array<uint32_t, 3>{0, 0, 0}));
  double x = 0;
  EXPECT_EQ(KRN_GetReal(ctx, 2, &x), 0);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(descriptor(ctx, 0), descriptor(ctx, 2));
  const uint16_t *units = reinterpret_cast<const uint16_t *>(krn::typedElements(krn::dataAt(ctx, 1)));
  EXPECT_EQ(descriptor(ctx, 1)[2], KRNTagChar);
  EXPECT_EQ(std::vector<uint16_t>(units, units + 2), (std::vector<uint16_t>{0x3b1, 0x3b2}));
}

TEST_F(LiteralTest, LiteralTextGoesToStreamOne) {
  load({35, 2, 0, 322});
  std::memcpy(ctx->codeBase + ctx->pc / 2 + 2, "ok", 2);
  ASSERT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(log.text, "1:ok|");
}

} // namespace
