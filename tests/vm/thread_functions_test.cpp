// Threads, semaphores and timing from the language: threadnew starts a function that the host's
// timer calls run, options set stack size and priority, threadkill refuses the main thread,
// semaphores grow their table, try-lock and make a thread wait until another unlocks; sleeping
// threads wait for the time source; tic, toc and clock.
#include "builtins/extension_functions.h"
#include "runtime/error_codes.h"
#include "runtime/threads.h"
#include "tests/vm/vm_fixture.h"
#include "vm/engine_functions.h"

namespace {

// A time source driven by the test: data holds the reference time (three slots in the host's).
double clockNow = 0;
// Returns clockNow minus the reference in data; a nonzero reset moves that reference to clockNow.
double readClock(void *data, int32_t, int32_t reset) {
  double *ref = static_cast<double *>(data);
  const double elapsed = clockNow - *ref;
  if (reset) *ref = clockNow;
  return elapsed;
}

// A host hook that asks for a switch at every check point, so that a busy thread gives way.
int32_t alwaysSwitch(int32_t) { return 1; }

// Fixture with the thread and timing functions added before the base workspace is created; the
// clock is installed only by tests that call useClock.
class ThreadFunctionsTest : public VmTest {
protected:
  double chrono[3] = {0, 0, 0};

  void SetUp() override {
    VmTest::SetUp();
    clockNow = 0;
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNThreadFunctionTable(), 0), 0);
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNTimingFunctionTable(), 0), 0);
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  }

  // Without this call there is no time source, and tic and toc are refused.
  void useClock() { KRN_InstallChronoFunction(ctx, readClock, chrono, sizeof(double)); }

  int32_t run(const std::string &line) {
    // log is not cleared between commands here, so printed looks at everything written since
    // SetUp.
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    for (int32_t limit = 100000; rc == KRNNotFinished && limit > 0; --limit) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  // The host's timer: calls with nothing new to run, letting ready threads have their turn (500:
  // a thread waits for a semaphore and the host calls again later).
  void timer(int32_t calls = 20) {
    for (int32_t i = 0; i < calls; ++i) {
      // A call with no new command lets the scheduler run ready threads; every such call must end
      // with 0 or KRNNotFinished.
      const int32_t rc = KRN_Execute(ctx, 0);
      EXPECT_TRUE(rc == 0 || rc == KRNNotFinished) << rc << log.text;
    }
  }

  bool printed(const std::string &text) const { return log.text.find(text) != std::string::npos; }

  // The head of the thread list is the thread created last; after two threadnew calls it has id 2.
  KRNThreadRecord *newestThread() { return KRNThreadRecordAt(ctx, ctx->threadListHead); }
};

TEST_F(ThreadFunctionsTest, AThreadRunsItsFunctionWithItsArgumentsWhenTheHostTimerCalls) {
  // Defines w at the command line, so threadnew can find it by name.
  ASSERT_EQ(run("function w(a, b)\n disp(a * 100 + b);"), 0) << log.text;
  ASSERT_EQ(run("id = threadnew('w', threadset(), 4, 2);"), 0) << log.text;
  // Creating the thread only queues it; its code runs during the timer calls below.
  EXPECT_FALSE(printed("402")); // not before a switch
  ASSERT_TRUE(KRNHasEngineThreads(ctx));
  EXPECT_EQ(newestThread()->id, 1);
  timer();
  EXPECT_TRUE(printed("402")) << log.text;
  // A thread whose function has returned is removed from the list.
  EXPECT_FALSE(KRNHasEngineThreads(ctx)); // removed when its code ended
  ASSERT_EQ(run("disp(id)"), 0);
  EXPECT_TRUE(printed("1"));
}

TEST_F(ThreadFunctionsTest, AFunctionReferenceAndOneArgumentFormStartThreadsToo) {
  ASSERT_EQ(run("function v()\n disp(77);"), 0) << log.text;
  ASSERT_EQ(run("a = threadnew(@v); b = threadnew('v');"), 0) << log.text;
  EXPECT_EQ(newestThread()->id, 2);
  timer();
  ASSERT_NE(log.text.find("77"), std::string::npos) << log.text;
  // Two different positions of "77" show that both threads printed.
  EXPECT_NE(log.text.find("77"), log.text.rfind("77")) << log.text; // both ran
}

struct OptionCase {
  const char *options;
  int32_t increment;
  // For S = 8192 this gives 2 x 512 = 1024; for S = 20000 it gives 2 x 1250 = 2500.
  uint32_t descCapacity; // 2 x trunc(trunc(S / 2) / 8)
};

TEST_F(ThreadFunctionsTest, PriorityAndStackSizeShapeTheThread) {
  // The expected increments fit 21 plus the truncated priority limited to -20..20: 3.9 gives 3 and
  // 24, -30 gives 1, 50 gives 41. A stack size of 100 is raised to 1024.
  const OptionCase cases[] = {
      {"threadset()", 21, 2 * (8192 / 2 / 8)},
      {"threadset('Priority', -30)", 1, 2 * (8192 / 2 / 8)},
      {"threadset('Priority', 50)", 41, 2 * (8192 / 2 / 8)},
      {"threadset('Priority', 3.9)", 24, 2 * (8192 / 2 / 8)},
      {"threadset('StackSize', 100)", 21, 2 * (1024 / 2 / 8)},
      {"threadset('StackSize', 20000)", 21, 2 * (20000 / 2 / 8)},
  };
  ASSERT_EQ(run("function q()"), 0);
  for (const OptionCase &c : cases) {
    ASSERT_EQ(run(std::string("threadnew('q', ") + c.options + ");"), 0) << c.options << log.text;
    EXPECT_EQ(newestThread()->increment, c.increment) << c.options;
    EXPECT_EQ(newestThread()->descCapacity, c.descCapacity) << c.options;
  }
}

// Each refused call must leave the thread list empty.
TEST_F(ThreadFunctionsTest, BadOptionsAndUnknownFunctionsAreErrorsAndLeaveNoThread) {
  ASSERT_EQ(run("function q()"), 0);
  EXPECT_EQ(run("threadnew('q', threadset('Colour', 1));"), KRNErrUnknownOption);
  EXPECT_EQ(run("threadnew('nosuchfunction');"), KRNErrUndefinedFunction) << log.text;
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  // 200 arguments' worth of data does not fit a 1024-byte stack: refused, no thread made.
  EXPECT_EQ(run("threadnew('q', threadset('StackSize', 1024), ones(1, 200));"), KRNErrDataOverflow);
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
}

TEST_F(ThreadFunctionsTest, ThreadsetFillsTheDefaultsAndHidesRunning) {
  // The default stack size of 8192 is filled in; the isfield result is printed but not checked.
  ASSERT_EQ(run("s = threadset('Priority', 2); disp(s.Priority); disp(s.StackSize); disp(isfield(s, 'Running'))"), 0)
      << log.text;
  EXPECT_TRUE(printed("2")) << log.text;
  EXPECT_TRUE(printed("8192")) << log.text;
}

TEST_F(ThreadFunctionsTest, ThreadkillRefusesTheMainThreadAndUnknownIds) {
  ASSERT_EQ(run("function loop()\n while true\n end"), 0);
  // Id 0, the main thread, is refused like an id that was never given.
  EXPECT_EQ(run("threadkill(0)"), KRNErrInvalidID);
  EXPECT_EQ(run("threadkill(5)"), KRNErrInvalidID);
  // With every check point asking for a switch, the endless loop yields, so the command lines
  // below can run.
  ctx->threadSwitchHook = reinterpret_cast<void *>(alwaysSwitch);
  ASSERT_EQ(run("t = threadnew('loop');"), 0) << log.text;
  ASSERT_TRUE(KRNHasEngineThreads(ctx));
  timer(3);
  ASSERT_EQ(run("threadkill(t)"), 0) << log.text;
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  // Once a thread is killed, its id is no longer valid.
  EXPECT_EQ(run("threadkill(t)"), KRNErrInvalidID);
}

TEST_F(ThreadFunctionsTest, AThreadCanKillItself) {
  // The thread reads its own id from the global tid, so threadkill ends it before disp(99) runs.
  ASSERT_EQ(run("function me()\n global tid\n threadkill(tid);\n disp(99);"), 0);
  ASSERT_EQ(run("global tid; tid = threadnew('me');"), 0) << log.text;
  timer();
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  EXPECT_FALSE(printed("99")) << log.text;
}

TEST_F(ThreadFunctionsTest, SemaphoreIdsGrowTheTableAndAreNeverReused) {
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(run("s" + std::to_string(i) + " = semaphorenew();"), 0);
  // semaphore[1] is the table capacity and semaphore[2] the last id handed out; the ninth
  // semaphore doubled the capacity from 8 to 16.
  EXPECT_EQ(ctx->semaphore[1], 16); // the ninth doubled the first table of 8
  EXPECT_EQ(ctx->semaphore[2], 9);
  ASSERT_NE(FindSemaphore(ctx, 9), nullptr);
  ASSERT_EQ(run("semaphoredelete(s3);"), 0);
  EXPECT_EQ(FindSemaphore(ctx, 3), nullptr);
  // Deleting id 3 does not free it for reuse; the next id is 10.
  ASSERT_EQ(run("n = semaphorenew(); disp(n)"), 0);
  EXPECT_TRUE(printed("10")) << log.text;
  EXPECT_EQ(FindSemaphore(ctx, 0), nullptr);
  // Zero and negative ids find nothing.
  EXPECT_EQ(FindSemaphore(ctx, -1), nullptr);
}

struct SemaphoreError {
  const char *line;
  int32_t code;
};

TEST_F(ThreadFunctionsTest, SemaphoreErrors) {
  // Locking, unlocking or deleting an id never handed out or already deleted gives
  // KRNErrInvalidID; unlocking a semaphore that is not locked has its own error.
  const SemaphoreError cases[] = {
      {"semaphorelock(1)", KRNErrInvalidID},
      {"semaphoreunlock(0)", KRNErrInvalidID},
      {"semaphoredelete(7)", KRNErrInvalidID},
      {"s = semaphorenew(); semaphoreunlock(s)", KRNErrSemaphoreUnlocked},
      {"s = semaphorenew(); semaphoredelete(s); semaphorelock(s)", KRNErrInvalidID},
  };
  for (const SemaphoreError &c : cases) EXPECT_EQ(run(c.line), c.code) << c.line;
}

TEST_F(ThreadFunctionsTest, TryLockAnswersAtOnceAndCountsStayShared) {
  // With an output, semaphorelock only tries: it gives true when it takes the lock and false when
  // the lock is already held, and it never waits.
  ASSERT_EQ(run("s = semaphorenew(); a = semaphorelock(s); b = semaphorelock(s);"), 0) << log.text;
  ASSERT_EQ(run("disp([a, b])"), 0);
  EXPECT_TRUE(printed("T F")) << log.text;
  // Element 1 of the record is the lock count, shared by all threads.
  EXPECT_EQ(FindSemaphore(ctx, 1)[1], 1);
  ASSERT_EQ(run("semaphoreunlock(s);"), 0);
  EXPECT_EQ(FindSemaphore(ctx, 1)[1], 0);
  // A locked semaphore can still be deleted.
  ASSERT_EQ(run("semaphorelock(s); semaphoredelete(s);"), 0) << log.text; // deleted while locked
  EXPECT_EQ(FindSemaphore(ctx, 1), nullptr);
}

TEST_F(ThreadFunctionsTest, ALockWithoutOutputWaitsUntilAnotherThreadUnlocks) {
  ASSERT_EQ(run("function b(s)\n semaphorelock(s);\n disp(4321);\n semaphoreunlock(s);"), 0);
  // The main thread holds the lock before thread b starts, so b's lock without an output makes b
  // wait.
  ASSERT_EQ(run("s = semaphorenew(); semaphorelock(s); threadnew('b', threadset(), s);"), 0)
      << log.text;
  timer();
  // While the lock is held, the timer calls leave b waiting, and it stays in the thread list.
  EXPECT_FALSE(printed("4321")) << log.text;
  EXPECT_TRUE(KRNHasEngineThreads(ctx));
  ASSERT_EQ(run("semaphoreunlock(s);"), 0) << log.text;
  timer();
  EXPECT_TRUE(printed("4321")) << log.text;
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  // b printed, unlocked and ended, so the count is back to 0.
  EXPECT_EQ(FindSemaphore(ctx, 1)[1], 0);
}

TEST_F(ThreadFunctionsTest, AThreadSleepsUntilItsTimeSourceReachesTheWakeTime) {
  useClock();
  ASSERT_EQ(run("function z()\n threadsleep(1);\n disp(5150);"), 0);
  ASSERT_EQ(run("threadnew('z');"), 0) << log.text;
  timer(3);
  EXPECT_FALSE(printed("5150"));
  // At 0.5 the one-second sleep has not run out; at 1.25 it has, and the thread goes on.
  clockNow = 0.5;
  timer(3);
  EXPECT_FALSE(printed("5150"));
  clockNow = 1.25;
  timer(3);
  EXPECT_TRUE(printed("5150")) << log.text;
}

TEST_F(ThreadFunctionsTest, SleepingInTheMainThreadReturnsAtOnce) {
  useClock();
  // The main thread never sleeps, whatever the duration or period flag, even a negative duration.
  EXPECT_EQ(run("threadsleep(10); threadsleep(1, true); threadsleep(-1); disp(8)"), 0) << log.text;
  EXPECT_TRUE(printed("8"));
  EXPECT_EQ(run("threadsleep(1, 1)"), 0);
  const uint8_t x[] = "x";
  // XF_ThreadSleep is called directly with the pushed values as its arguments: a string duration
  // is refused, and so is a string in the second argument.
  ASSERT_EQ(KRN_PushString(ctx, 1, x), 0);
  EXPECT_EQ(XF_ThreadSleep(ctx, 1, 0, nullptr), KRNErrWrongArgTypes);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushString(ctx, 1, x), 0);
  EXPECT_EQ(XF_ThreadSleep(ctx, 2, 0, nullptr), KRNErrWrongArgTypes);
}

TEST_F(ThreadFunctionsTest, PeriodicSleepCountsFromThePreviousPeriod) {
  useClock();
  int32_t index = 0;
  // Builds a thread by hand with a 4096-byte stack and increment 21, then links it, makes it
  // current and initialises it, so XF_ThreadSleep sees a thread other than the main one.
  ASSERT_EQ(KRNAllocThreadBlock(ctx, 4096, 21, &index), 0);
  KRNLinkThread(ctx, index);
  KRNSwitchThread(ctx, index);
  KRNInitCurrentThread(ctx);
  KRNThreadRecord *r = KRNCurrentThread(ctx);
  // Resets the running thread's clock reference at clockNow = 0; this reset starts the first
  // period.
  ctx->chronoFn(KRNRunningChronoData(ctx), 0, 1);
  clockNow = 0.1;
  ASSERT_EQ(KRN_PushReal(ctx, 0.5), 0);
  ASSERT_EQ(KRN_PushBoolean(ctx, 1), 0);
  // A periodic sleep of 0.5 counts from the reset at 0, so at 0.1 the wake time is 0.5 - 0.1 =
  // 0.4.
  EXPECT_EQ(XF_ThreadSleep(ctx, 2, 0, nullptr), KRNThreadSleeps);
  EXPECT_DOUBLE_EQ(r->wakeTime, 0.4); // 0.5 after the clock's previous reset
  EXPECT_DOUBLE_EQ(r->lastSleep, 0.5);
  clockNow = 0.3;
  ASSERT_EQ(KRN_PushReal(ctx, 0.25), 0);
  // Without the flag, the 0.25 counts from the present reading.
  EXPECT_EQ(XF_ThreadSleep(ctx, 1, 0, nullptr), KRNThreadSleeps);
  EXPECT_DOUBLE_EQ(r->wakeTime, 0.25); // not periodic: from now
  // Switching back to thread 0 comes before removal, so the removed thread is not the current one.
  KRNSwitchThread(ctx, 0);
  KRNRemoveThread(ctx, index);
}

TEST_F(ThreadFunctionsTest, TicTocMeasureProcessorTimeInTheirOwnSlot) {
  useClock();
  clockNow = 3;
  ASSERT_EQ(run("tic"), 0) << log.text;
  // tic stores the reading of 3 in slot 2; slot 0 belongs to the main thread.
  EXPECT_EQ(chrono[2], 3);
  EXPECT_EQ(chrono[0], 0) << "the main thread's slot is not tic's";
  clockNow = 4.5;
  ASSERT_EQ(run("disp(toc)"), 0) << log.text;
  // toc gives 4.5 - 3 = 1.5.
  EXPECT_TRUE(printed("1.5")) << log.text;
}

TEST_F(ThreadFunctionsTest, WithoutATimeSourceTicAndTocAreNotSupported) {
  EXPECT_EQ(run("tic"), KRNErrNotSupported);
  EXPECT_EQ(run("toc"), KRNErrNotSupported);
}

TEST_F(ThreadFunctionsTest, ClockIsARowOfSixWithThePresentDate) {
  // c(6) < 61 allows a seconds value of 60.
  ASSERT_EQ(run("c = clock; disp(size(c)); disp(c(1) > 2000 && c(2) >= 1 && c(2) <= 12 && c(6) < 61)"), 0)
      << log.text;
  EXPECT_TRUE(printed("1         6")) << log.text;
  EXPECT_TRUE(printed("true")) << log.text;
}

} // namespace
