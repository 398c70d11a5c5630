// Catching errors in frames, cancel polling with the abort hooks, suspension and resumption,
// breakpoints and echo.
#include "runtime/try_catch.h"
#include "tests/runtime/frame_fixture.h"

namespace {

class TryCatchTest : public FrameTest {
protected:
  const uint16_t *header() {
    CodeHeaderLayout s;
    s.vars = {"r", "x"};
    s.inputs = {1};
    s.nargout = 1;
    return writeHeader(s);
  }
  // A frame with one argument and a stored local; returns its index.
  int32_t callWithLocal(double x, const KRNCodePosition *caller = &kCaller) {
    pushReals({x});
    EXPECT_EQ(newFrame(header(), 1, 1, caller), 0);
    return ctx->currentFrame;
  }
  static constexpr KRNCodePosition kCaller{1, 10};
};

TEST_F(TryCatchTest, NoFrameOrNoTryCatchesNothing) {
  KRNCatchTarget t{-5, -5, 5};
  EXPECT_EQ(KRNCatch(ctx, 0, &t), 0);
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  EXPECT_EQ(KRNCatch(ctx, 0, &t), 0);
  callWithLocal(1);
  const uint32_t top = ctx->descTop;
  EXPECT_EQ(KRNCatch(ctx, 0, &t), 0);
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_EQ(t.codeRef, -5);
}

TEST_F(TryCatchTest, CatchInTheSameFrameKeepsTheTrysValues) {
  const int32_t f = callWithLocal(1);
  KRNCallFrame *frame = current();
  frame->catchRef = 1;
  frame->catchPC = 200;
  frame->catchKeep = 1;
  pushReals({11, 12, 13});
  EXPECT_EQ(KRNCatch(ctx, 0, nullptr), 1);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 3); // only answered: nothing changed
  EXPECT_EQ(ctx->dataTop, 3u);
  KRNCatchTarget t{};
  ASSERT_EQ(KRNCatch(ctx, 0, &t), 1);
  EXPECT_EQ(t.codeRef, 1);
  EXPECT_EQ(t.execState, 0);
  EXPECT_EQ(t.pc, 200u);
  EXPECT_EQ(ctx->currentFrame, f);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 1);
  EXPECT_EQ(ctx->dataTop, 1u);
  EXPECT_EQ(topReal(), 11);
  EXPECT_TRUE(KRNIsHeapBlock(ctx, slots()[1])); // the catching frame keeps its variables
}

TEST_F(TryCatchTest, UnwindingFreesTheInnerFrames) {
  const uint32_t freeBefore = freeUnits();
  const int32_t outer = callWithLocal(1);
  current()->catchRef = 2;
  current()->catchPC = 64;
  pushReals({5});
  callWithLocal(2);
  pushReals({6, 7});
  callWithLocal(3);
  const int32_t innerLocal = slots()[1];
  KRNCatchTarget t{};
  ASSERT_EQ(KRNCatch(ctx, 0, &t), 1);
  EXPECT_EQ(ctx->currentFrame, outer);
  EXPECT_EQ(ctx->descTop, static_cast<uint32_t>(outer) + 24);
  EXPECT_EQ(ctx->dataTop, 0u);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, innerLocal));
  EXPECT_EQ(t.codeRef, 2);
  EXPECT_EQ(t.pc, 64u);
  EXPECT_EQ(KRN_CleanStack(ctx, 0), 0);
  EXPECT_EQ(freeUnits(), freeBefore);
}

TEST_F(TryCatchTest, OwnedValuesSurviveTheCatch) {
  callWithLocal(1);
  current()->catchRef = 1;
  current()->ownedValues = 1;
  current()->catchKeep = 1;
  pushReals({21, 22, 23});
  KRNCatchTarget t{};
  ASSERT_EQ(KRNCatch(ctx, 0, &t), 1);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 2);
  EXPECT_EQ(topReal(0), 22);
  EXPECT_EQ(topReal(1), 21);
}

TEST_F(TryCatchTest, SandboxedTryDoesNotCatchSecurityErrors) {
  callWithLocal(1);
  current()->catchRef = 1;
  current()->catchPC = 8;
  const int32_t outer = ctx->currentFrame;
  callWithLocal(2);
  current()->catchRef = 1;
  current()->catchPC = 9;
  current()->sandbox = 1;
  const int32_t inner = ctx->currentFrame;
  EXPECT_EQ(KRNCatch(ctx, 0, nullptr), 1);
  KRNCatchTarget t{};
  ASSERT_EQ(KRNCatch(ctx, 1, &t), 1);
  EXPECT_EQ(ctx->currentFrame, outer);
  EXPECT_EQ(t.pc, 8u);
  EXPECT_NE(inner, outer);
  // A sandboxed frame with the only try: nothing catches.
  current()->sandbox = 1;
  EXPECT_EQ(KRNCatch(ctx, 1, &t), 0);
}

TEST_F(TryCatchTest, ErrorsDoNotCrossAnEntryFromOutside) {
  callWithLocal(1);
  current()->catchRef = 1;
  callWithLocal(2, nullptr); // entered from outside the machine: word 0 is 0
  const uint32_t top = ctx->descTop;
  KRNCatchTarget t{};
  EXPECT_EQ(KRNCatch(ctx, 0, &t), 0);
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_TRUE(KRNIsHeapBlock(ctx, slots()[1])); // an uncaught error leaves every frame whole
}

TEST_F(TryCatchTest, CatchableCodes) {
  const struct {
    int32_t code;
    bool catchable, sandboxOnly;
  } cases[] = {{10, true, false}, {5, true, false}, {-3, true, false}, {403, true, true},
               {404, true, true}, {500, false, false}, {501, false, false}, {505, false, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(KRNErrorIsCatchable(c.code), c.catchable) << c.code;
    EXPECT_EQ(KRNSandboxOnlyCatch(c.code), c.sandboxOnly) << c.code;
  }
}

TEST_F(TryCatchTest, InFunction) {
  EXPECT_EQ(KRN_IsInFunction(ctx), 0);
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  EXPECT_EQ(KRN_IsInFunction(ctx), 0);
  CodeHeaderLayout none;
  ASSERT_EQ(newFrame(writeHeader(none), 0, 0), 0); // command code without locals
  EXPECT_EQ(KRN_IsInFunction(ctx), 0);
  callWithLocal(1);
  ASSERT_EQ(newFrame(writeHeader(none), 0, 0), 0); // an inline function inside it
  EXPECT_EQ(KRN_IsInFunction(ctx), 1);
  KRN_ClearStack(ctx);
  callWithLocal(1); // a function frame at index 0, no base workspace
  EXPECT_EQ(KRN_IsInFunction(ctx), 1);
}

// The host's abort poll and "+onabort" hooks that count their calls.
struct AbortHost {
  int32_t answer = 0;
  int32_t polls = 0;
  int32_t hookCalls = 0;
};
int32_t pollAbort(void *arg) {
  auto *h = static_cast<AbortHost *>(arg);
  ++h->polls;
  return h->answer;
}
int32_t onAbort(KRNContext *, void *userData) {
  ++static_cast<AbortHost *>(userData)->hookCalls;
  return 0;
}

class CancelTest : public TryCatchTest {
protected:
  AbortHost host;
  KRNXFnStruct table[3] = {};
  void SetUp() override {
    for (int k = 0; k < 2; ++k) {
      table[k].fn = KRNHookFunction(onAbort);
      table[k].userData = &host;
      std::strcpy(table[k].name, "+onabort");
    }
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, table, 1), 0);
  }
};

TEST_F(CancelTest, NoCallbackNeverStops) {
  EXPECT_EQ(KRN_CheckAbort(ctx), 0);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 500);
  EXPECT_EQ(host.hookCalls, 0);
}

TEST_F(CancelTest, CancelStopsAndCallsEveryHook) {
  KRN_SetAbortFunction(ctx, pollAbort, &host);
  EXPECT_EQ(KRN_CheckAbort(ctx), 0);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 500);
  host.answer = 1;
  EXPECT_EQ(KRN_CheckAbort(ctx), 1);
  EXPECT_EQ(KRN_CheckAbort(ctx), 1);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 501);
  EXPECT_EQ(host.hookCalls, 6);
  EXPECT_EQ(host.polls, 5);
}

TEST_F(CancelTest, InterruptIntoDebuggerAlternatesAndSuspends) {
  KRN_SetAbortFunction(ctx, pollAbort, &host);
  ASSERT_EQ(KRN_SetInterruptDebug(ctx, 1), 0);
  EXPECT_EQ(KRN_GetInterruptDebug(ctx), 1);
  host.answer = 1;
  EXPECT_EQ(KRN_CheckAbort(ctx), 0);
  EXPECT_EQ(KRN_CheckAbort(ctx), 1);
  EXPECT_EQ(KRN_CheckAbort(ctx), 0);
  // Setting the flag again restarts the alternation.
  ASSERT_EQ(KRN_SetInterruptDebug(ctx, 1), 0);
  EXPECT_EQ(KRN_CheckAbort(ctx), 0);
  callWithLocal(1);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 505);
  EXPECT_EQ(current()->debugState, 2);
  EXPECT_EQ(KRN_CheckAbort(ctx), 0); // the machine's check cleared the toggle
}

TEST_F(TryCatchTest, ResumeContinuesTheSuspendedFrame) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  EXPECT_EQ(KRN_IsSuspended(ctx), 0);
  EXPECT_EQ(KRN_Resume(ctx), 400);
  const int32_t f = callWithLocal(1);
  current()->suspendedRef = 1;
  current()->suspendedPC = 77;
  EXPECT_EQ(KRN_IsSuspended(ctx), 1);
  pushReals({1});
  CodeHeaderLayout none;
  ASSERT_EQ(newFrame(writeHeader(none), 0, 0), 0); // a command run while suspended
  EXPECT_EQ(KRN_IsSuspended(ctx), 0);
  ctx->execState = 1;
  ASSERT_EQ(KRN_Resume(ctx), 0);
  EXPECT_EQ(ctx->currentFrame, f);
  EXPECT_EQ(ctx->codeRef, 1);
  EXPECT_EQ(ctx->pc, 77u);
  EXPECT_EQ(ctx->execState, 0);
  EXPECT_EQ(KRN_IsSuspended(ctx), 0);
  EXPECT_EQ(KRN_Resume(ctx), 400);
}

class BreakpointTest : public FrameTest {
protected:
  int32_t addFunction(const char *name, uint32_t lib = 0, const char *cls = nullptr) {
    const int32_t r = ctx->functionCount++;
    int32_t *rec = KRNFunctionRecordAt(ctx, r);
    rec[0] = nameId(name);
    rec[1] = static_cast<int32_t>(lib);
    rec[2] = 0;
    rec[3] = cls ? nameId(cls) : 0;
    return r;
  }
  std::vector<std::pair<int32_t, int32_t>> list() {
    std::vector<std::pair<int32_t, int32_t>> v;
    const int32_t *p = reinterpret_cast<const int32_t *>(KRNHeapBlockData(ctx, ctx->breakpoints));
    for (int32_t k = 0; k < ctx->breakpointCount; ++k) v.emplace_back(p[2 * k], p[2 * k + 1]);
    return v;
  }
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
};

TEST_F(BreakpointTest, AddingLooksTheNameUp) {
  const int32_t f = addFunction("f");
  const int32_t m = addFunction("plus", 0, "poly");
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "g", -1, 3), 121);
  EXPECT_STREQ(pendingText(), "Undefined function 'g'");
  EXPECT_EQ(ctx->breakpoints, -1);
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", 1, 3), 0);
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "poly::plus", -1, 0), 0);
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "poly:plus", -1, 0), 107);
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "::plus", -1, 0), 121);
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "plus", -1, 0), 121); // a method is named with its class
  EXPECT_EQ(list(), (Pairs{{f, 3}, {m, 0}}));
  EXPECT_EQ(KRNHeapBlockUnits(ctx, ctx->breakpoints), 8u);
}

TEST_F(BreakpointTest, FunctionsOfUsedLibrariesAreFound) {
  addFunction("h", 2);
  const int32_t h4 = addFunction("h", 4);
  // The base library uses libraries 2 and 4, 4 most recently.
  uint16_t *use = ctx->codeBase + ctx->codeTop;
  const uint16_t words[5] = {4, 2, 4, 0xffff, 0xffff};
  std::memcpy(use, words, sizeof words);
  KRNFunctionRecordAt(ctx, 0)[2] = static_cast<int32_t>(ctx->codeTop);
  ctx->codeTop += 8;
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "h", -1, 1), 0);
  EXPECT_EQ(list(), (Pairs{{h4, 1}}));
}

TEST_F(BreakpointTest, TheBlockGrowsEightPairsAtATime) {
  const int32_t f = addFunction("f");
  for (int32_t line = 1; line <= 9; ++line) ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, line), 0);
  EXPECT_EQ(KRNHeapBlockUnits(ctx, ctx->breakpoints), 16u);
  EXPECT_EQ(ctx->breakpointCount, 9);
  EXPECT_EQ(list()[8], std::make_pair(f, 9));
  EXPECT_EQ(list()[0], std::make_pair(f, 1));
}

TEST_F(BreakpointTest, FullHeapLeavesTheListUnchanged) {
  addFunction("f");
  for (int32_t line = 1; line <= 8; ++line) ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, line), 0);
  const int32_t block = ctx->breakpoints;
  int32_t filler = 0;
  while (KRNAllocVarData(ctx, 16, &filler) == 0) {
  }
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "f", -1, 9), KRNErrVariableOverflow);
  EXPECT_EQ(ctx->breakpoints, block);
  EXPECT_EQ(ctx->breakpointCount, 8);
}

TEST_F(BreakpointTest, ClearingByNameAndLine) {
  const int32_t f = addFunction("f"), g = addFunction("g");
  for (auto [name, line] : std::vector<std::pair<const char *, int32_t>>{
           {"f", 12}, {"g", 12}, {"f", 3}, {"f", 12}, {"g", 4}})
    ASSERT_EQ(KRN_AddBreakpoint(ctx, name, -1, line), 0);
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, "f", -1, 12), 0);
  EXPECT_EQ(list(), (Pairs{{g, 12}, {f, 3}, {g, 4}}));
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, "k", -1, 12), 121);
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 3), 103);
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 1), 0);
  EXPECT_EQ(list(), (Pairs{{g, 12}, {g, 4}}));
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, "g", -1, -1), 0);
  EXPECT_EQ(ctx->breakpointCount, 0);
  EXPECT_EQ(ctx->breakpoints, -1);
  // With nothing stored, clearing succeeds whatever it names.
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, "k", -1, 5), 0);
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 5), 0);
}

TEST_F(BreakpointTest, ClearingTheLastFreesTheBlock) {
  addFunction("f");
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, 2), 0);
  const int32_t first = ctx->breakpoints;
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 0), 0);
  EXPECT_EQ(ctx->breakpoints, -1);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, first));
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, 2), 0);
  EXPECT_TRUE(KRNIsHeapBlock(ctx, ctx->breakpoints));
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, nullptr, -1, -1), 0); // no name, negative: all go
  EXPECT_EQ(ctx->breakpoints, -1);
}

TEST_F(BreakpointTest, Echo) {
  const int32_t f = addFunction("f");
  ASSERT_EQ(KRN_SetEcho(ctx, 1, "f", -1, 3), 0);
  EXPECT_EQ(ctx->echoMode, f);
  EXPECT_EQ(ctx->echoOption, 3);
  EXPECT_EQ(KRN_SetEcho(ctx, 1, "nope", -1, 4), 121);
  EXPECT_EQ(ctx->echoMode, f);
  ASSERT_EQ(KRN_SetEcho(ctx, 1, nullptr, 0, 5), 0);
  EXPECT_EQ(ctx->echoMode, -2);
  EXPECT_EQ(ctx->echoOption, 5);
  ASSERT_EQ(KRN_SetEcho(ctx, 0, nullptr, 0, 9), 0);
  EXPECT_EQ(ctx->echoMode, -1);
  EXPECT_EQ(ctx->echoOption, 5);
}

} // namespace
