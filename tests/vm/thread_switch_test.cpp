// The machine with engine threads and notifications: switches at the check point (host hook,
// time slices), threads that yield (504), wait (502) or ask for console input (503), the end of a
// thread's code (332 or its outermost return) and an error in a thread; notifications drained
// one per step, at entry and between instructions, a failing call entry leaving no trace.
// Threads are built with the runtime's thread API and hand-assembled code.
#include <vector>

#include "runtime/heap.h"
#include "runtime/notifications.h"
#include "runtime/threads.h"
#include "tests/vm/vm_fixture.h"

namespace {

// Host hook: answers "switch" for every check point while `switching` is set.
int32_t hookCalls = 0;
bool switching = true;
int32_t switchHook(int32_t) {
  ++hookCalls;
  return switching ? 1 : 0;
}

// A time source advanced by the test's extension functions; data holds the reference time.
double clockNow = 0;
double readClock(void *data, int32_t, int32_t reset) {
  double *ref = static_cast<double *>(data);
  const double elapsed = clockNow - *ref;
  if (reset) *ref = clockNow;
  return elapsed;
}

// tick(): one step of work that takes 1/64 s.
int32_t tickFn(KRNContext *, int32_t, int32_t, void *ud) {
  clockNow += 1.0 / 64;
  ++static_cast<Collector *>(ud)->calls;
  return 0;
}

// Answers status once (then 0), counting its calls.
struct StatusOnce {
  int32_t status = 0;
  int32_t calls = 0;
};
int32_t statusOnceFn(KRNContext *, int32_t, int32_t, void *ud) {
  StatusOnce *s = static_cast<StatusOnce *>(ud);
  ++s->calls;
  const int32_t rc = s->status;
  s->status = 0;
  return rc;
}

class ThreadSwitchTest : public VmTest {
protected:
  Collector collector;
  StatusOnce yield, wait, input;
  double chrono[3] = {0, 0, 0};

  void SetUp() override {
    VmTest::SetUp();
    addTable({hookRecord("collect", collectFn, &collector), hookRecord("tick", tickFn, &collector),
              hookRecord("yield", statusOnceFn, &yield), hookRecord("wait", statusOnceFn, &wait),
              hookRecord("input", statusOnceFn, &input)});
    yield.status = KRNThreadSleeps;
    wait.status = KRNNoDataYet;
    input.status = KRNConsoleInput;
    hookCalls = 0;
    switching = true;
    clockNow = 0;
  }

  // A listed thread running code from its first word, with the given counter to start with.
  int32_t thread(std::initializer_list<int> code, int32_t counter = 0) {
    int32_t index = 0;
    EXPECT_EQ(KRNAllocThreadBlock(ctx, 4096, 21, &index), 0);
    KRNLinkThread(ctx, index);
    KRNSwitchThread(ctx, index);
    KRNInitCurrentThread(ctx);
    load(code);
    KRNSwitchThread(ctx, 0);
    KRNThreadRecordAt(ctx, index)->counter = counter;
    return index;
  }

  int call(const char *name) { return opcodeOf(name); }

  void useHook() { ctx->threadSwitchHook = reinterpret_cast<void *>(switchHook); }
};

TEST_F(ThreadSwitchTest, EveryCheckPointMayGiveTheOtherThreadItsTurn) {
  useHook();
  const int c = call("collect");
  thread({13, 10, c, 1, 0, 13, 20, c, 1, 0, 332});
  load({13, 1, c, 1, 0, 13, 2, c, 1, 0, 322});
  // The scheduler alternates: the thread wins whenever its counter has grown past the main's 0.
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(collector.values, (std::vector<double>{1, 10, 2}));
  EXPECT_EQ(ctx->codeRef, 0) << "the main thread's code ended";
  EXPECT_TRUE(KRNHasEngineThreads(ctx));
  // The host's timer calls with nothing new to run: the thread gets slices until it ends.
  for (int k = 0; k < 4 && KRNHasEngineThreads(ctx); ++k) EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(collector.values, (std::vector<double>{1, 10, 2, 20}));
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(ctx->vmByte, 0);
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(ThreadSwitchTest, WithoutEngineThreadsTheHookIsNeverAsked) {
  useHook();
  load({13, 1, call("collect"), 1, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(hookCalls, 0);
}

TEST_F(ThreadSwitchTest, ABusyThreadRunsInSlicesOfTheTimeSource) {
  KRN_InstallChronoFunction(ctx, readClock, chrono, 8);
  const int t = call("tick");
  // An endless loop of ticks: [tick, 0, 0, 307, -5].
  const int32_t busy = thread({t, 0, 0, 307, -5}, 1);
  // The main thread is idle: the host's timer call runs the thread for one slice.
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  // 4/64 s is the first total above 0.05 s.
  EXPECT_EQ(collector.calls, 4);
  EXPECT_EQ(KRNThreadRecordAt(ctx, busy)->accumulatedTime, 4.0 / 64);
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(ctx->vmByte, 0);
  // The next slice goes on where the thread was.
  KRNThreadRecordAt(ctx, busy)->counter = 1;
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(collector.calls, 8);
  KRNRemoveThread(ctx, busy);
}

TEST_F(ThreadSwitchTest, AYieldingInstructionCompletesAndLetsAThreadRun) {
  const int c = call("collect");
  thread({13, 10, c, 1, 0, 332}, 5);
  load({call("yield"), 0, 0, 13, 2, c, 1, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(collector.values, (std::vector<double>{10, 2}));
  EXPECT_EQ(yield.calls, 1) << "not executed again";
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
}

TEST_F(ThreadSwitchTest, AYieldWithNoOtherThreadGivesTheHostItsTurn) {
  const int c = call("collect");
  load({call("yield"), 0, 0, 13, 2, c, 1, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNNotFinished);
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(collector.values, (std::vector<double>{2}));
  EXPECT_EQ(yield.calls, 1);
}

TEST_F(ThreadSwitchTest, AWaitingThreadTriesItsInstructionAgainLater) {
  const int c = call("collect");
  const int32_t waiter = thread({call("wait"), 0, 0, 13, 3, c, 1, 0, 332}, 1);
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNNotFinished) << "the thread waits: back to the main thread";
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(wait.calls, 1);
  for (int k = 0; k < 6 && KRNHasEngineThreads(ctx); ++k) KRN_Execute(ctx, 0);
  EXPECT_EQ(wait.calls, 2) << "executed again";
  EXPECT_EQ(collector.values, (std::vector<double>{3}));
  EXPECT_FALSE(KRNIsHeapBlock(ctx, waiter));
}

TEST_F(ThreadSwitchTest, WaitingInTheMainThreadIsRetriedOnTheNextCall) {
  const int c = call("collect");
  load({call("wait"), 0, 0, 13, 4, c, 1, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNNotFinished);
  EXPECT_EQ(collector.values, (std::vector<double>{}));
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(wait.calls, 2);
  EXPECT_EQ(collector.values, (std::vector<double>{4}));
}

TEST_F(ThreadSwitchTest, AConsoleReadInAThreadRemovesTheThread) {
  const int32_t reader = thread({call("input"), 0, 0, 332}, 1);
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNConsoleInput);
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  EXPECT_FALSE(KRNIsHeapBlock(ctx, reader));
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(ctx->vmByte, 0);
}

TEST_F(ThreadSwitchTest, AnErrorEndsOnlyTheThreadThatMadeIt) {
  const int c = call("collect");
  thread({13, 1, 319, 13, 5, c, 1, 0, 332}, 5);
  load({call("yield"), 0, 0, 13, 2, c, 1, 0, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_NE(log.text.find("2:Not supported"), std::string::npos) << log.text;
  EXPECT_EQ(collector.values, (std::vector<double>{2}));
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
}

TEST_F(ThreadSwitchTest, AThreadEndsWhenItsOutermostFrameReturns) {
  const int c = call("collect");
  const int32_t f = userFunction("threadbody", 0, 0, {13, 6, c, 1, 0, 321});
  const int32_t t = thread({}, 1);
  KRNSwitchThread(ctx, t);
  const int32_t code = KRNRecordAt(ctx, f)->code;
  ASSERT_EQ(KRNNewStackFrame(ctx, nullptr, ctx->codeBase + code, 0, 0, 0, 0, 0, 0, 0), 0);
  ctx->codeRef = KRNCodeArea;
  ctx->pc = 2 * static_cast<uint32_t>(code + 4);
  KRNSwitchThread(ctx, 0);
  KRNThreadRecordAt(ctx, t)->counter = 1; // the switches started its counter again
  load({13, 7, c, 1, 0, 322});
  ctx->codeRef = 0; // the main thread is idle
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(collector.values, (std::vector<double>{6}));
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  EXPECT_EQ(ctx->runningThread, 0);
}

TEST_F(ThreadSwitchTest, AHostTimerCallWithNoThreadsAndNoCodeDoesNothing) {
  ctx->codeRef = 0;
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  thread({332}, 0);
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << "the idle main thread wins the first pass";
  EXPECT_TRUE(KRNHasEngineThreads(ctx));
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_FALSE(KRNHasEngineThreads(ctx)) << "the second pass runs the thread to its end";
}

// ---- Notifications ----------------------------------------------------------------------------

struct NativeCalls {
  std::vector<int> depths; // stack depth when each entry ran
  std::vector<void *> words;
};
NativeCalls nativeCalls;
int32_t recordNative(KRNContext *ctx, void *b) {
  nativeCalls.depths.push_back(static_cast<int>(ctx->descTop / 3));
  nativeCalls.words.push_back(b);
  return 99; // not looked at
}

class NotificationRunTest : public VmTest {
protected:
  KRNNotificationRef ref{};
  int words[16] = {};

  void SetUp() override {
    VmTest::SetUp();
    nativeCalls = {};
    KRN_GetNotificationRef(ctx, &ref);
  }
};

TEST_F(NotificationRunTest, OneEntryRunsAtEntryAndOneAtEachStepOldestFirst) {
  for (int k = 0; k < 3; ++k) ASSERT_EQ(ref.post(ref, recordNative, &words[k]), 1);
  load({13, 1, 13, 2, 13, 3, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(nativeCalls.depths, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(nativeCalls.words, (std::vector<void *>{&words[0], &words[1], &words[2]}));
  EXPECT_EQ(ctx->notificationCount, 0);
  EXPECT_EQ(reals(), (std::vector<double>{1, 2, 3}));
}

TEST_F(NotificationRunTest, SixteenEntriesTakeSixteenSteps) {
  for (int k = 0; k < 16; ++k) ASSERT_EQ(ref.post(ref, recordNative, &words[k]), 1);
  std::initializer_list<int> code = {13, 1, 13, 2, 13, 3, 13, 4, 13, 5, 13, 6, 13, 7, 13, 8,
                                     13, 9, 13, 10, 13, 11, 13, 12, 13, 13, 13, 14, 13, 15, 322};
  load(code);
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  ASSERT_EQ(nativeCalls.words.size(), 16u);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(nativeCalls.words[static_cast<size_t>(k)], &words[k]);
    EXPECT_EQ(nativeCalls.depths[static_cast<size_t>(k)], k == 0 ? 0 : k - 1);
  }
}

TEST_F(NotificationRunTest, WithNothingToRunTheEntryStillRuns) {
  ASSERT_EQ(ref.post(ref, recordNative, &words[5]), 1);
  ctx->codeRef = 0;
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(nativeCalls.words, (std::vector<void *>{&words[5]}));
}

TEST_F(NotificationRunTest, ASuspendedEngineDrainsNothing) {
  ASSERT_EQ(ref.post(ref, recordNative, &words[0]), 1);
  load({13, 1, 322});
  ctx->errorCode = KRNSuspended;
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNSuspended);
  EXPECT_EQ(ctx->notificationCount, 1);
  ctx->errorCode = 0;
}

TEST_F(NotificationRunTest, ACallThatCannotBeMadeLeavesNoTrace) {
  // A function value that names nothing callable, with two arguments.
  const uint8_t name[] = "nosuchfunction";
  ASSERT_EQ(KRN_PushString(ctx, 14, name), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  int32_t size = 0;
  ASSERT_EQ(KRN_GetNotificationSize(ctx, 2, 2, &size), 0);
  std::vector<double> buffer(static_cast<size_t>(size) / 8);
  KRNNotificationRef r{};
  ASSERT_EQ(KRN_GetNotificationFun(ctx, 2, 2, &r, buffer.data()), 0);
  KRN_RemoveObjects(ctx, 0, 3);
  ASSERT_EQ(r.postFun(r, buffer.data()), 1);
  load({13, 8, 13, 9, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(reals(), (std::vector<double>{8, 9}));
  EXPECT_EQ(log.text, "") << "no message";
  EXPECT_EQ(ctx->notificationCount, 0) << "a failed entry is not tried again";
}

// post(): posts the function-call buffer its user data points to.
int32_t postFn(KRNContext *ctx, int32_t, int32_t, void *ud) {
  KRNNotificationRef r{};
  KRN_GetNotificationRef(ctx, &r);
  return r.postFun(r, static_cast<const double *>(ud)) == 1 ? 0 : KRNErrIllegal;
}

TEST_F(NotificationRunTest, APostedCallRunsAtTheNextStepWithItsArgumentsInOrder) {
  Collector collector;
  std::vector<double> buffer;
  addTable({hookRecord("collect", collectFn, &collector), hookRecord("post", postFn, nullptr)});
  const int c = opcodeOf("collect");
  // two(a, b): collects a, then b. Header: flags, variables, nargin, nargout, input slots.
  int32_t f = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "two", 3, nullptr, 0, 0, 0, 0, 0, &f), 0);
  const uint32_t at = place({KRNCodeNoNames, 2, 2, 0, 0, 1, 88, 0, c, 1, 0, 88, 1, c, 1, 0, 321});
  KRNRecordAt(ctx, f)->code = static_cast<int32_t>(at);
  // The buffer of two(11, 12).
  ASSERT_EQ(KRN_PushString(ctx, 3, reinterpret_cast<const uint8_t *>("two")), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 11), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 12), 0);
  int32_t size = 0;
  ASSERT_EQ(KRN_GetNotificationSize(ctx, 2, 2, &size), 0);
  buffer.resize(static_cast<size_t>(size) / 8);
  KRNNotificationRef r{};
  ASSERT_EQ(KRN_GetNotificationFun(ctx, 2, 2, &r, buffer.data()), 0);
  KRN_RemoveObjects(ctx, 0, 3);
  tables.back()[1].userData = buffer.data();
  // The loop posts it; the call runs before the next instruction, then the loop goes on.
  load({13, 5, opcodeOf("post"), 0, 0, 13, 6, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(collector.values, (std::vector<double>{11, 12}));
  EXPECT_EQ(reals(), (std::vector<double>{5, 6}));
  EXPECT_EQ(log.text, "");
}

TEST_F(NotificationRunTest, APostedCallOfABuiltInLeavesTheStackAsItWas) {
  std::vector<double> buffer;
  addTable({hookRecord("post", postFn, nullptr)});
  ASSERT_EQ(KRN_PushString(ctx, 4, reinterpret_cast<const uint8_t *>("disp")), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 42), 0);
  int32_t size = 0;
  ASSERT_EQ(KRN_GetNotificationSize(ctx, 1, 1, &size), 0);
  buffer.resize(static_cast<size_t>(size) / 8);
  KRNNotificationRef r{};
  ASSERT_EQ(KRN_GetNotificationFun(ctx, 1, 1, &r, buffer.data()), 0);
  KRN_RemoveObjects(ctx, 0, 2);
  tables.back()[0].userData = buffer.data();
  load({13, 5, opcodeOf("post"), 0, 0, 13, 6, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_NE(log.text.find("42"), std::string::npos) << log.text;
  EXPECT_EQ(reals(), (std::vector<double>{5, 6}));
}

TEST_F(ThreadSwitchTest, ANestedRunNeverSwitchesThreads) {
  useHook();
  const int c = call("collect");
  thread({13, 10, c, 1, 0, 332}, 5);
  load({13, 1, c, 1, 0, 13, 2, c, 1, 0, 322});
  // Checked expression code started from inside a running machine.
  ctx->vmByte = 1;
  ctx->execState = 1;
  EXPECT_EQ(KRN_Execute(ctx, 0), 0);
  EXPECT_EQ(collector.values, (std::vector<double>{1, 2}));
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(ctx->vmByte, 1) << "the outer run's byte stays";
  ctx->vmByte = 0;
}

} // namespace
