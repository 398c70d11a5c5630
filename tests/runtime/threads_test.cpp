// Engine threads: the scheduler's counters and wake times, the switch that saves one thread's
// execution state and loads another's, removal, lookup by id, and a thread's block surviving a
// re-partition of the grown memory block. Threads are made as heap blocks through the runtime's
// own layout, without the language's thread functions.
#include <vector>

#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/threads.h"
#include "tests/runtime/engine_fixture.h"

namespace {

// A time source whose present time the test sets; the f64 in data is the reference.
struct FakeClock {
  // Each test sets this to the present time; it is shared by every read, so installClock sets it
  // back to 0.
  static double now;
  // Returns the time since the reference held in data, and moves the reference to now when reset
  // is nonzero. For example, with the reference at 0 and now at 2.5 it returns 2.5, and a reset
  // makes the reference 2.5.
  static double read(void *data, int32_t, int32_t reset) {
    double *ref = static_cast<double *>(data);
    const double elapsed = now - *ref;
    if (reset) *ref = now;
    return elapsed;
  }
};
double FakeClock::now = 0;

class ThreadsTest : public EngineTest {
protected:
  // FakeClock reads only the first f64 here, as the main thread's reference.
  double mainChrono[3] = {0, 0, 0};

  // A listed thread with code (code reference 1) and the given increment.
  int32_t thread(int32_t increment, bool withCode = true) {
    // The block's stack request is 8192. Too small a request is raised, as
    // SmallStacksAreRaisedAndAFullHeapRefusesABlock shows.
    int32_t index = 0;
    EXPECT_EQ(KRNAllocThreadBlock(ctx, 8192, increment, &index), 0);
    KRNLinkThread(ctx, index);
    // A codeRef of 0 marks a thread without code, which the scheduler neither chooses nor counts.
    KRNThreadRecordAt(ctx, index)->codeRef = withCode ? 1 : 0;
    return index;
  }

  int32_t counter(int32_t index) { return KRNThreadRecordAt(ctx, index)->counter; }

  void installClock() {
    FakeClock::now = 0;
    KRN_InstallChronoFunction(ctx, FakeClock::read, mainChrono, 8);
  }
};

// Increments 41 and 21 make the order of choices deterministic, so each pass's counters can be
// written down exactly.
TEST_F(ThreadsTest, CountersDecideWhichThreadRuns) {
  // Linked at the head: the list is a, then b.
  const int32_t b = thread(41);
  const int32_t a = thread(21);
  // Without code of its own, the main thread would not take part in the first pass.
  ctx->codeRef = 1; // the main thread has code too
  struct Pass {
    int32_t running, counterA, counterB;
  };
  const Pass passes[] = {
      {0, 21, 41}, // nobody beats the main thread's 0 yet
      {b, 42, 0},  // 41 beats 21; the chosen thread's counter starts again
      {a, 0, 41},
  };
  // Each pass first chooses, then counts. In pass one, 0 and 0 do not beat the main thread, then
  // they grow to 21 and 41. In pass two, b's 41 wins and is reset to 0 while a grows to 42. In
  // pass three, a's 42 wins and b grows to 41.
  for (const Pass &p : passes) {
    KRNSwitchThread(ctx, -1);
    EXPECT_EQ(ctx->runningThread, p.running);
    EXPECT_EQ(counter(a), p.counterA);
    EXPECT_EQ(counter(b), p.counterB);
  }
}

TEST_F(ThreadsTest, ThreadsWithoutCodeAreNeverChosenNorCounted) {
  const int32_t idle = thread(41, false);
  const int32_t busy = thread(21);
  KRNSwitchThread(ctx, -1);
  // After two switches the idle thread would have a counter of 82 if it were counted.
  KRNSwitchThread(ctx, -1);
  EXPECT_EQ(ctx->runningThread, busy);
  EXPECT_EQ(counter(idle), 0);
}

TEST_F(ThreadsTest, ASleepingThreadIsPassedOverButItsCounterGrows) {
  installClock();
  const int32_t sleeper = thread(41);
  const int32_t other = thread(1);
  // A counter of 1000 against 5 would win at once if sleeping were ignored.
  KRNThreadRecordAt(ctx, sleeper)->counter = 1000;
  KRNThreadRecordAt(ctx, sleeper)->wakeTime = 2.0; // its own clock was reset at 0
  KRNThreadRecordAt(ctx, other)->counter = 5;
  // The clock reads 0, before the wake time of 2.0. The sleeper is skipped, but it still gains its
  // increment, 1000 + 41 = 1041.
  KRNSwitchThread(ctx, -1);
  EXPECT_EQ(ctx->runningThread, other);
  EXPECT_EQ(counter(sleeper), 1041);
  EXPECT_EQ(KRNThreadRecordAt(ctx, sleeper)->wakeTime, 2.0);

  FakeClock::now = 2.5; // its time has come
  // At 2.5 the wake time has passed, and the sleeper's 1041 beats other, whose counter was reset
  // when it was chosen.
  KRNSwitchThread(ctx, -1);
  EXPECT_EQ(ctx->runningThread, sleeper);
  EXPECT_EQ(KRNThreadRecordAt(ctx, sleeper)->wakeTime, -1) << "a chosen thread is awake";
}

TEST_F(ThreadsTest, WithoutATimeSourceSleepersCountAsReady) {
  const int32_t sleeper = thread(41);
  // A wake time of 1e9 would keep the thread asleep if any clock were installed.
  KRNThreadRecordAt(ctx, sleeper)->wakeTime = 1e9;
  KRNThreadRecordAt(ctx, sleeper)->counter = 1;
  KRNSwitchThread(ctx, -1);
  EXPECT_EQ(ctx->runningThread, sleeper);
}

TEST_F(ThreadsTest, ASwitchSavesAndLoadsTheWholeExecutionState) {
  const int32_t t = thread(21);
  // The main thread's state.
  ASSERT_EQ(KRN_PushReal(ctx, 1.5), 0);
  ctx->codeRef = 3;
  ctx->pc = 40;
  ctx->execState = 1;
  ctx->errorCode = 7;
  ctx->errorFunction = 4;
  ctx->errorLine = 9;
  std::memcpy(ctx->errorToken, "main", 5);
  ctx->uniformRandom = {11, 12};
  const uint32_t *mainDesc = ctx->descBase;

  // Switching to a fresh thread saves every register below into the main thread's save area and
  // loads the thread's initial state. That state has empty stacks, no frame, an errorFunction of
  // -1 and a random state of {0, 1}.
  KRNSwitchThread(ctx, t);
  EXPECT_EQ(ctx->runningThread, t);
  EXPECT_NE(ctx->descBase, mainDesc);
  EXPECT_EQ(ctx->descTop, 0u);
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(ctx->codeRef, 1);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->uniformRandom.a, 0u);
  EXPECT_EQ(ctx->uniformRandom.b, 1u);
  EXPECT_EQ(KRNCurrentThread(ctx), KRNThreadRecordAt(ctx, t));
  // The thread's stacks lie inside its heap block.
  const uint8_t *block = reinterpret_cast<uint8_t *>(KRNHeapBlockData(ctx, t));
  // Heap units are 8 bytes each, so this is one past the block's last byte.
  const uint8_t *end = block + 8 * KRNHeapBlockUnits(ctx, t);
  EXPECT_GT(reinterpret_cast<const uint8_t *>(ctx->descBase), block);
  EXPECT_LE(reinterpret_cast<const uint8_t *>(ctx->descBase + ctx->descCapacity), end);
  EXPECT_GT(reinterpret_cast<const uint8_t *>(ctx->dataBase), block);
  // The data stack ends at or before the descriptor stack, so both fit in the block.
  EXPECT_LE(reinterpret_cast<const uint8_t *>(ctx->dataBase + ctx->dataCapacity),
            reinterpret_cast<const uint8_t *>(ctx->descBase));
  ASSERT_EQ(KRN_PushReal(ctx, 2.5), 0);
  ctx->pc = 8;

  // Switching back saves the thread's 2.5 and pc of 8, then restores the main thread's values,
  // including the 1.5 pushed before the first switch.
  KRNSwitchThread(ctx, 0);
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(KRNCurrentThread(ctx), nullptr);
  EXPECT_EQ(ctx->descBase, mainDesc);
  double x = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 0, &x), 0);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(ctx->codeRef, 3);
  EXPECT_EQ(ctx->pc, 40u);
  EXPECT_EQ(ctx->execState, 1);
  EXPECT_EQ(ctx->errorCode, 7);
  EXPECT_EQ(ctx->errorFunction, 4);
  EXPECT_EQ(ctx->errorLine, 9);
  EXPECT_STREQ(ctx->errorToken, "main");
  EXPECT_EQ(ctx->uniformRandom.a, 11u);

  // The second switch to t loads what was saved at the switch to 0, not a fresh state.
  KRNSwitchThread(ctx, t);
  ASSERT_EQ(KRN_GetReal(ctx, 0, &x), 0);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(ctx->pc, 8u);
}

TEST_F(ThreadsTest, RemovingTheRunningThreadBringsBackTheMainThread) {
  const int32_t a = thread(21);
  const int32_t b = thread(21);
  ASSERT_EQ(KRN_PushReal(ctx, 3.0), 0);
  const uint32_t top = ctx->descTop;
  KRNSwitchThread(ctx, a);
  // Clears the thread's registers so that the push below starts on its empty stacks.
  KRNInitCurrentThread(ctx);
  ASSERT_EQ(KRN_PushReal(ctx, 4.0), 0);
  // Removing the running thread first returns to the main thread, so its stack top and its 3.0 are
  // back.
  KRNRemoveThread(ctx, a);
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(ctx->descTop, top);
  double x = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 0, &x), 0);
  EXPECT_EQ(x, 3.0);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, a)) << "the block is freed";
  // a was made first and b was linked at the head, so the list was b then a; a next of 0 ends the
  // list.
  EXPECT_EQ(ctx->threadListHead, b);
  EXPECT_EQ(KRNThreadRecordAt(ctx, b)->next, 0);
  KRNRemoveThread(ctx, b);
  EXPECT_FALSE(KRNHasEngineThreads(ctx));
  KRNRemoveThread(ctx, 0); // the main thread is never removed
  EXPECT_EQ(ctx->runningThread, 0);
  KRNSwitchThread(ctx, a); // a freed block is no thread to switch to
  EXPECT_EQ(ctx->runningThread, 0);
  EXPECT_EQ(ctx->descTop, top);
}

TEST_F(ThreadsTest, RemovingAThreadInTheMiddleKeepsTheListLinked) {
  // Each thread is linked at the head, so the list is a, b, c.
  const int32_t c = thread(1);
  const int32_t b = thread(1);
  const int32_t a = thread(1);
  KRNRemoveThread(ctx, b);
  EXPECT_EQ(ctx->threadListHead, a);
  EXPECT_EQ(KRNThreadRecordAt(ctx, a)->next, c);
  // The removal frees b's block while keeping the heap's layout consistent.
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(ThreadsTest, ThreadsAreFoundByTheirId) {
  const int32_t first = thread(1);
  const int32_t second = thread(1);
  int32_t index = -5;
  // Ids are handed out from 1 in the order the threads were made.
  EXPECT_EQ(KRNThreadById(ctx, 1, &index), 1);
  EXPECT_EQ(index, first);
  EXPECT_EQ(KRNThreadById(ctx, 2, &index), 1);
  EXPECT_EQ(index, second);
  // Id 0 is the main thread, reported at index 0.
  EXPECT_EQ(KRNThreadById(ctx, 0, &index), 1);
  EXPECT_EQ(index, 0);
  // An unknown id returns 0 and still writes 0 into index.
  EXPECT_EQ(KRNThreadById(ctx, 77, &index), 0);
  EXPECT_EQ(index, 0);
  // A null index pointer is accepted when only the answer is wanted.
  EXPECT_EQ(KRNThreadById(ctx, 2, nullptr), 1);
  EXPECT_EQ(ctx->nextThreadId, 3);
}

TEST_F(ThreadsTest, InitialisingTheCurrentThreadKeepsItsStacks) {
  ASSERT_EQ(KRN_PushReal(ctx, 1.0), 0);
  ctx->currentFrame = 0;
  ctx->codeRef = 3;
  ctx->errorLine = 5;
  ctx->normalRandom = {7, 8};
  uint32_t *desc = ctx->descBase;
  const uint32_t capacity = ctx->descCapacity;
  // The registers are reset, but the base pointer and capacity stay, so the existing stacks are
  // reused.
  KRNInitCurrentThread(ctx);
  EXPECT_EQ(ctx->descTop, 0u);
  EXPECT_EQ(ctx->dataTop, 0u);
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(ctx->codeRef, 0);
  EXPECT_EQ(ctx->errorCode, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_EQ(ctx->normalRandom.a, 0u);
  EXPECT_EQ(ctx->normalRandom.b, 1u);
  EXPECT_EQ(ctx->descBase, desc);
  EXPECT_EQ(ctx->descCapacity, capacity);
}

TEST_F(ThreadsTest, SmallStacksAreRaisedAndAFullHeapRefusesABlock) {
  int32_t index = 0;
  // A request of 100 is raised to a descriptor capacity of 128 and a data capacity of 63.
  ASSERT_EQ(KRNAllocThreadBlock(ctx, 100, 21, &index), 0);
  const KRNThreadRecord *r = KRNThreadRecordAt(ctx, index);
  EXPECT_EQ(r->descCapacity, 2u * 64);
  EXPECT_EQ(r->dataCapacity, 64u - 1);
  EXPECT_EQ(r->wakeTime, -1);
  EXPECT_EQ(r->increment, 21);
  // A 1 << 30 request does not fit the heap and fails with 5, leaving no block.
  EXPECT_EQ(KRNAllocThreadBlock(ctx, 1 << 30, 21, &index), 5);
}

TEST_F(ThreadsTest, AThreadsStacksSurviveAGrowthThatMovesTheHeap) {
  const int32_t t = thread(21);
  KRNSwitchThread(ctx, t);
  ASSERT_EQ(KRN_PushReal(ctx, 6.25), 0);
  KRNSwitchThread(ctx, 0);
  // The heap is measured from ctx, so a move of the heap within the grown block shows as a larger
  // offset.
  auto heapOffset = [this] {
    return reinterpret_cast<uint8_t *>(ctx->heapBase) - reinterpret_cast<uint8_t *>(ctx);
  };
  const auto before = heapOffset();
  block.grow(block.size + (1 << 20), 3); // the data stack grows, the heap moves up
  ASSERT_GT(heapOffset(), before);
  // The thread's stacks live in its heap block, which moved, so its saved stack pointers must
  // follow the move for 6.25 to read back.
  KRNSwitchThread(ctx, t);
  double x = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 0, &x), 0);
  EXPECT_EQ(x, 6.25);
  // Ends with the main thread running again.
  KRNSwitchThread(ctx, 0);
}

} // namespace
