// Cooperative engine threads: saving and loading a thread's execution state, the scheduler,
// the thread list, and the layout of a thread's heap block.
//
// Owns no region of its own: the main thread's record is a context field, every other record
// starts a heap block that also holds the thread's chrono data and stacks. Invariants between
// calls: runningThread is 0 or the block index of a record; the list (threadListHead, then each
// record's `next`) holds every thread but the main one, ends with 0 and has no cycle; a record
// that is not running holds its thread's complete execution state. The stack bases of the main
// thread are offsets from the context; those of a thread in the heap are offsets from the heap
// base, so that they follow the heap when the host re-partitions a grown block.
#include "runtime/threads.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "runtime/heap.h"

namespace {

uint8_t *contextBase(KRNContext *ctx) { return reinterpret_cast<uint8_t *>(ctx); }

// Base from which the offsets of thread index are counted.
uint8_t *offsetBase(KRNContext *ctx, int32_t index) {
  return index == 0 ? contextBase(ctx) : reinterpret_cast<uint8_t *>(ctx->heapBase);
}

void saveState(KRNContext *ctx, int32_t index, KRNThreadRecord *r) {
  uint8_t *base = offsetBase(ctx, index);
  r->descBaseOffset = reinterpret_cast<uint8_t *>(ctx->descBase) - base;
  r->descCapacity = ctx->descCapacity;
  r->descTop = ctx->descTop;
  r->currentFrame = ctx->currentFrame;
  r->dataBaseOffset = reinterpret_cast<uint8_t *>(ctx->dataBase) - base;
  r->dataCapacity = ctx->dataCapacity;
  r->dataTop = ctx->dataTop;
  r->uniformRandom = ctx->uniformRandom;
  r->normalRandom = ctx->normalRandom;
  r->codeRef = ctx->codeRef;
  r->execState = ctx->execState;
  r->pc = ctx->pc;
  r->errorCode = ctx->errorCode;
  r->errorFunction = ctx->errorFunction;
  r->errorLine = ctx->errorLine;
  std::memcpy(r->errorToken, ctx->errorToken, sizeof r->errorToken);
}

void loadState(KRNContext *ctx, int32_t index, const KRNThreadRecord *r) {
  uint8_t *base = offsetBase(ctx, index);
  ctx->descBase = reinterpret_cast<uint32_t *>(base + r->descBaseOffset);
  ctx->descCapacity = r->descCapacity;
  ctx->descTop = r->descTop;
  ctx->currentFrame = r->currentFrame;
  ctx->dataBase = reinterpret_cast<uint64_t *>(base + r->dataBaseOffset);
  ctx->dataCapacity = r->dataCapacity;
  ctx->dataTop = r->dataTop;
  ctx->uniformRandom = r->uniformRandom;
  ctx->normalRandom = r->normalRandom;
  ctx->codeRef = r->codeRef;
  ctx->execState = static_cast<uint8_t>(r->execState);
  ctx->pc = r->pc;
  ctx->errorCode = r->errorCode;
  ctx->errorFunction = r->errorFunction;
  ctx->errorLine = r->errorLine;
  std::memcpy(ctx->errorToken, r->errorToken, sizeof ctx->errorToken);
}

// The list is walked at most once per heap unit: a damaged link ends the walk, never loops.
template <typename Visit> void forEachThread(KRNContext *ctx, Visit visit) {
  uint32_t budget = ctx->heapSize;
  for (int32_t i = ctx->threadListHead; i > 0 && budget > 0; --budget) {
    if (!KRNIsHeapBlock(ctx, i)) return;
    KRNThreadRecord *r = KRNThreadRecordAt(ctx, i);
    const int32_t next = r->next;
    if (!visit(i, r)) return;
    i = next;
  }
}

void *chronoDataOf(KRNContext *ctx, int32_t index, const KRNThreadRecord *r) {
  if (index == 0) return ctx->chronoData;
  return reinterpret_cast<uint8_t *>(ctx->heapBase) + r->chronoDataOffset;
}

bool isReady(KRNContext *ctx, int32_t index, const KRNThreadRecord *r) {
  if (r->wakeTime < 0 || ctx->chronoFn == nullptr) return true;
  return ctx->chronoFn(chronoDataOf(ctx, index, r), 0, 0) >= r->wakeTime;
}

int32_t grownCounter(int32_t counter, int32_t increment) {
  const int64_t sum = int64_t{counter} + increment;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// The scheduler: the main thread, then every listed thread with code in list order; a thread
// wins with a counter strictly above the best so far when it is ready; every counter grows.
int32_t chooseThread(KRNContext *ctx) {
  int32_t best = 0;
  int32_t bestCounter = ctx->mainThread.counter;
  forEachThread(ctx, [&](int32_t i, KRNThreadRecord *r) {
    // The running thread's record is stale: its code is the context's.
    const int32_t code = i == ctx->runningThread ? ctx->codeRef : r->codeRef;
    if (code == 0) return true;
    if (r->counter > bestCounter && isReady(ctx, i, r)) {
      best = i;
      bestCounter = r->counter;
    }
    r->counter = grownCounter(r->counter, r->increment);
    return true;
  });
  KRNThreadRecordAt(ctx, best)->wakeTime = -1;
  return best;
}

} // namespace

KRNThreadRecord *KRNThreadRecordAt(KRNContext *ctx, int32_t index) {
  if (index == 0) return &ctx->mainThread;
  return reinterpret_cast<KRNThreadRecord *>(KRNHeapBlockData(ctx, index));
}

KRNThreadRecord *KRNCurrentThread(KRNContext *ctx) {
  return ctx->runningThread == 0 ? nullptr : KRNThreadRecordAt(ctx, ctx->runningThread);
}

void *KRNRunningChronoData(KRNContext *ctx) {
  return chronoDataOf(ctx, ctx->runningThread, KRNCurrentThread(ctx));
}

void KRNSwitchThread(KRNContext *ctx, int32_t target) {
  if (target < 0) {
    if (!KRNHasEngineThreads(ctx)) return;
    target = chooseThread(ctx);
  }
  const int32_t running = ctx->runningThread;
  if (target == running) return;
  if (target > 0 && !KRNIsHeapBlock(ctx, target)) return; // names no thread: nothing to load
  KRNThreadRecord *from = KRNThreadRecordAt(ctx, running);
  KRNThreadRecord *to = KRNThreadRecordAt(ctx, target);
  if (from == to) return;
  saveState(ctx, running, from);
  loadState(ctx, target, to);
  ctx->runningThread = target;
  to->counter = 0;
  to->sliceStart = 0;
  if (target == 0) ctx->mainSliceTime = 0;
}

void KRNRemoveThread(KRNContext *ctx, int32_t index) {
  if (index <= 0) return;
  const bool running = ctx->runningThread == index;
  if (running) KRNSwitchThread(ctx, 0);
  int32_t previous = 0;
  bool listed = false;
  forEachThread(ctx, [&](int32_t i, KRNThreadRecord *) {
    if (i == index) {
      listed = true;
      return false;
    }
    previous = i;
    return true;
  });
  if (listed) {
    const int32_t next = KRNThreadRecordAt(ctx, index)->next;
    if (previous == 0)
      ctx->threadListHead = next;
    else
      KRNThreadRecordAt(ctx, previous)->next = next;
  }
  if (listed || running) KRNFreeVarData(ctx, index);
}

int32_t KRNThreadById(KRNContext *ctx, int32_t id, int32_t *index) {
  int32_t found = 0;
  if (id != 0) {
    forEachThread(ctx, [&](int32_t i, KRNThreadRecord *r) {
      if (r->id != id) return true;
      found = i;
      return false;
    });
  }
  if (index) *index = found;
  return id == 0 || found != 0 ? 1 : 0;
}

void KRNInitCurrentThread(KRNContext *ctx) {
  ctx->descTop = 0;
  ctx->dataTop = 0;
  ctx->currentFrame = -1;
  ctx->uniformRandom = {0, 1};
  ctx->normalRandom = {0, 1};
  ctx->codeRef = 0;
  ctx->execState = 0;
  ctx->pc = 0;
  ctx->errorCode = 0;
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  std::memset(ctx->errorToken, 0, sizeof ctx->errorToken);
}

int32_t KRNAllocThreadBlock(KRNContext *ctx, int32_t stackSize, int32_t increment, int32_t *index) {
  constexpr int32_t kMinStack = 1024;
  constexpr int32_t kMaxStack = 0x3fffffff; // beyond it no heap could hold the block
  if (stackSize < kMinStack) stackSize = kMinStack;
  if (stackSize > kMaxStack) return KRNErrVariableOverflow;
  const int32_t u = stackSize / 2 / 8; // units of each half: data (with chrono) and descriptors
  const int32_t recordUnits = static_cast<int32_t>((sizeof(KRNThreadRecord) + 7) / 8);
  int32_t chronoUnits = (ctx->chronoDataSize + 7) / 8;
  if (chronoUnits < 1) chronoUnits = 1; // room for a time source installed later
  if (chronoUnits >= u) return KRNErrVariableOverflow;
  int32_t block = 0;
  const int32_t rc = KRNAllocVarData(ctx, recordUnits + 2 * u, &block);
  if (rc != KRNOk) return rc;
  uint64_t *data = KRNHeapBlockData(ctx, block);
  std::memset(data, 0, 8 * static_cast<size_t>(recordUnits + chronoUnits));
  KRNThreadRecord *r = KRNThreadRecordAt(ctx, block);
  const int64_t start = 8 * static_cast<int64_t>(block);
  r->chronoDataOffset = start + 8 * int64_t{recordUnits};
  r->dataBaseOffset = r->chronoDataOffset + 8 * int64_t{chronoUnits};
  r->dataCapacity = static_cast<uint32_t>(u - chronoUnits);
  r->descBaseOffset = start + 8 * int64_t{recordUnits} + 8 * int64_t{u};
  r->descCapacity = static_cast<uint32_t>(2 * u);
  r->currentFrame = -1;
  r->uniformRandom = {0, 1};
  r->normalRandom = {0, 1};
  r->errorFunction = -1;
  r->increment = increment;
  r->wakeTime = -1;
  *index = block;
  return KRNOk;
}

void KRNLinkThread(KRNContext *ctx, int32_t index) {
  KRNThreadRecord *r = KRNThreadRecordAt(ctx, index);
  r->next = ctx->threadListHead;
  ctx->threadListHead = index;
  r->id = ctx->nextThreadId;
  ctx->nextThreadId = ctx->nextThreadId == INT32_MAX ? 1 : ctx->nextThreadId + 1;
}
