// Catching errors in frames, cancel polling with the abort hooks, suspension and resumption.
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

// The host's abort poll and "+onabort" hooks that count their calls. The poll answers 1 while
// answer is set (a request the host keeps reporting) and once for each of presses (a host that
// reports each request once, as the terminal and the desktop shell do).
struct AbortHost {
  int32_t answer = 0;
  int32_t presses = 0;
  int32_t polls = 0;
  int32_t hookCalls = 0;
};
int32_t pollAbort(void *arg) {
  auto *h = static_cast<AbortHost *>(arg);
  ++h->polls;
  if (h->presses > 0) {
    --h->presses;
    return 1;
  }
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
  EXPECT_EQ(KRN_CheckAbort(ctx), 0); // the machine's check took the pending request
  EXPECT_EQ(ctx->lineChecks, 1);     // ... and this one is pending again
}

// A host that reports each request once: a request that a poll answered with "go on" stays
// pending until a check acts on it, so that no press is lost.
TEST_F(CancelTest, ARequestAnsweredGoOnStaysPendingForTheDebugCheck) {
  KRN_SetAbortFunction(ctx, pollAbort, &host);
  ASSERT_EQ(KRN_SetInterruptDebug(ctx, 1), 0);
  callWithLocal(1);
  host.presses = 1;
  EXPECT_EQ(KRN_CheckAbort(ctx), 0); // a built-in goes on ...
  EXPECT_EQ(KRN_CheckAbort(ctx), 0); // ... and no further request came
  EXPECT_EQ(ctx->lineChecks, 1);     // every line marker looks at the pending request
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 505);
  EXPECT_EQ(current()->debugState, 2);
  EXPECT_EQ(ctx->lineChecks, 0);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 500); // taken once
  EXPECT_EQ(host.hookCalls, 2);                // both hooks, once for the one request
  // Two requests stop a built-in: the first is left pending, the second halts it and takes it.
  host.presses = 2;
  EXPECT_EQ(KRN_CheckAbort(ctx), 0);
  EXPECT_EQ(KRN_CheckAbort(ctx), 1);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 500);
  // Without the flag every request stops at once and nothing is left pending.
  ASSERT_EQ(KRN_SetInterruptDebug(ctx, 0), 0);
  host.presses = 1;
  EXPECT_EQ(KRN_CheckAbort(ctx), 1);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 500);
  EXPECT_EQ(ctx->lineChecks, 0);
}

// The machine's twelfth-pass poll: in a run with debug checks and interrupt-into-debugger set it
// answers "go on" however long the host keeps reporting, leaving the request to the debug
// check; elsewhere it answers as KRN_CheckAbort does.
TEST_F(CancelTest, TheMachinesPollLeavesTheRequestToTheDebugCheck) {
  KRN_SetAbortFunction(ctx, pollAbort, &host);
  ASSERT_EQ(KRN_SetInterruptDebug(ctx, 1), 0);
  callWithLocal(1);
  host.answer = 1;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(KRNMachineCheckAbort(ctx, 1), 0) << k;
  EXPECT_EQ(host.hookCalls, 2); // the hooks of one request, once
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 505);
  host.answer = 0;
  struct Case {
    int32_t debugChecks;
    uint8_t interrupt;
    int32_t first, second; // the answers to two successive requests
  };
  const Case cases[] = {{0, 1, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}};
  for (const Case &c : cases) {
    ASSERT_EQ(KRN_SetInterruptDebug(ctx, c.interrupt), 0);
    host.presses = 1;
    EXPECT_EQ(KRNMachineCheckAbort(ctx, c.debugChecks), c.first) << c.debugChecks << c.interrupt;
    host.presses = 1;
    EXPECT_EQ(KRNMachineCheckAbort(ctx, c.debugChecks), c.second) << c.debugChecks << c.interrupt;
    EXPECT_EQ(ctx->abortToggle, 0);
  }
}

// A request still pending when its run ends goes with it; the host may also clear the setting
// while it reports a request (a session that ends), which then halts.
TEST_F(CancelTest, APendingRequestCanBeDroppedOrTurnedIntoAHalt) {
  KRN_SetAbortFunction(ctx, pollAbort, &host);
  ASSERT_EQ(KRN_SetInterruptDebug(ctx, 1), 0);
  callWithLocal(1);
  host.presses = 1;
  EXPECT_EQ(KRNMachineCheckAbort(ctx, 1), 0);
  KRNDropCancelRequest(ctx);
  EXPECT_EQ(ctx->lineChecks, 0);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 500);
  // A poll whose host clears the flag as it reports the request.
  KRN_SetAbortFunction(
      ctx,
      [](void *arg) -> int32_t {
        KRN_SetInterruptDebug(static_cast<KRNContext *>(arg), 0);
        return 1;
      },
      ctx);
  EXPECT_EQ(KRNMachineCheckAbort(ctx, 1), 1);
  ASSERT_EQ(KRN_SetInterruptDebug(ctx, 1), 0);
  EXPECT_EQ(KRNCheckDebugInterrupt(ctx), 501);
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

} // namespace
