// The language's functions for engine threads and counting semaphores: threadnew starts a
// function in a thread of its own, threadkill ends one, threadsleep yields for a time, threadset
// builds thread options; semaphorenew / delete / lock / unlock order threads among themselves.
//
// Nothing here blocks: waiting is a status (502: try the same call again later, 504: the thread
// yields) that makes the machine switch threads. Owns the semaphore table, one heap block named
// by the context's semaphore words {block index (-1 none), capacity, last id}; each entry is two
// i32 words {id (0 free), lock count}. Invariants: ids are issued from 1 upward and never reused;
// an id is in at most one entry; capacity entries fit in the block.
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/options.h"
#include "runtime/threads.h"
#include "runtime/value_stack.h"
#include "builtins/builtins.h"
#include "vm/engine_functions.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kDefaultStackSize = 8192;
constexpr int32_t kFirstSemaphoreCapacity = 8;

int32_t callerLibrary(KRNContext *ctx) {
  return ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->library : 0;
}

int32_t clampInt(int64_t x, int32_t lo, int32_t hi) {
  return x < lo ? lo : x > hi ? hi : static_cast<int32_t>(x);
}

// Options of threadnew from the structure at depth: stack size, scheduling increment, sandbox.
int32_t readThreadOptions(KRNContext *ctx, int32_t depth, int32_t *stackSize, int32_t *increment,
                          uint8_t *sandbox) {
  double size = kDefaultStackSize, priority = 0;
  int32_t rc = KRNGetRealOpt(ctx, depth, "StackSize", threadOptTable, kDefaultStackSize, &size);
  if (rc == KRNOk) rc = KRNGetRealOpt(ctx, depth, "Priority", threadOptTable, 0, &priority);
  if (rc == KRNOk) rc = KRNGetBooleanOpt(ctx, depth, "Sandbox", threadOptTable, 0, sandbox);
  if (rc != KRNOk) return rc;
  *stackSize = krn::saturatingTruncToInt32(size);
  *increment = clampInt(int64_t{krn::saturatingTruncToInt32(priority)} + 21, 1, 41);
  return KRNOk;
}

// Copies the n top values, deepest first, as serialised values into the free data stack of the
// running thread; *units receives the f64 words used. 3 when they do not fit.
int32_t serialiseTop(KRNContext *ctx, int32_t n, double **buf, uint64_t *units) {
  uint64_t total = 0;
  for (int32_t d = 0; d < n; ++d) total += uint64_t{krn::sizeAt(ctx, d)} + 3;
  uint32_t room = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &room, &scratch);
  if (total * 8 > room) return KRNErrDataOverflow;
  double *out = static_cast<double *>(scratch);
  uint64_t at = 0;
  for (int32_t d = n - 1; d >= 0; --d) {
    KRN_CopyStackObject(ctx, d, out + at);
    at += uint64_t{krn::sizeAt(ctx, d)} + 3;
  }
  *buf = out;
  *units = total;
  return KRNOk;
}

// Pushes the n serialised values of buf, in order, onto the running thread's stacks.
int32_t pushSerialised(KRNContext *ctx, const double *buf, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t rc = KRN_PushObject(ctx, buf);
    if (rc != KRNOk) return rc;
    buf += static_cast<uint64_t>(buf[1]) + 3;
  }
  return KRNOk;
}

// In thread index (made current): the values of buf become the call of its first frame.
int32_t prepareThreadCall(KRNContext *ctx, const double *buf, int32_t n, int32_t library,
                          uint8_t sandbox) {
  KRNInitCurrentThread(ctx);
  int32_t rc = pushSerialised(ctx, buf, n);
  if (rc == KRNOk) rc = MS_feval(ctx, 0, library, n, 0);
  if (rc == KRNOk && sandbox) KRN_EnableSandbox(ctx);
  return rc;
}

void *threadChronoData(KRNContext *ctx, const KRNThreadRecord *r) {
  return reinterpret_cast<uint8_t *>(ctx->heapBase) + r->chronoDataOffset;
}

// ---- Semaphore table ---------------------------------------------------------------------------

int32_t *semaphoreEntries(KRNContext *ctx) {
  if (ctx->semaphore[0] < 0 || !KRNIsHeapBlock(ctx, ctx->semaphore[0])) return nullptr;
  return reinterpret_cast<int32_t *>(KRNHeapBlockData(ctx, ctx->semaphore[0]));
}

// Doubles the table (8 entries for the first); *slot receives the first new entry.
int32_t growSemaphoreTable(KRNContext *ctx, int32_t *slot) {
  const int32_t old = semaphoreEntries(ctx) != nullptr ? ctx->semaphore[1] : 0;
  if (old > (1 << 26)) return KRNErrVariableOverflow;
  const int32_t capacity = old == 0 ? kFirstSemaphoreCapacity : 2 * old;
  int32_t block = 0;
  const int32_t rc = KRNAllocVarData(ctx, capacity + 1, &block);
  if (rc != KRNOk) return rc; // the old table stays
  int32_t *fresh = reinterpret_cast<int32_t *>(KRNHeapBlockData(ctx, block));
  std::memset(fresh, 0, 8 * static_cast<size_t>(capacity));
  if (old > 0) {
    std::memcpy(fresh, semaphoreEntries(ctx), 8 * static_cast<size_t>(old));
    KRNFreeVarData(ctx, ctx->semaphore[0]);
  }
  ctx->semaphore[0] = block;
  ctx->semaphore[1] = capacity;
  *slot = old;
  return KRNOk;
}

int32_t firstFreeSemaphore(KRNContext *ctx) {
  const int32_t *e = semaphoreEntries(ctx);
  if (e == nullptr) return -1;
  for (int32_t i = 0; i < ctx->semaphore[1]; ++i)
    if (e[2 * i] == 0) return i;
  return -1;
}

// The semaphore entry named by the argument on top (removed), or 100.
int32_t popSemaphore(KRNContext *ctx, int32_t **entry) {
  double x = 0;
  const int32_t rc = KRN_GetReal(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  *entry = FindSemaphore(ctx, krn::saturatingTruncToInt32(x));
  if (*entry == nullptr) return KRNErrInvalidID;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

} // namespace

const KRNOptDescr threadOptTable[] = {
    {"Priority", KRNOptReal, 0, {}, {{0, 0, 0, 0}}},
    {"Running", KRNOptBoolean, 1, {}, {{1, 0, 0, 0}}},
    {"Sandbox", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"StackSize", KRNOptReal, 0, {}, {{kDefaultStackSize, 0, 0, 0}}},
    {"", KRNOptEnd, 0, {}, {{0, 0, 0, 0}}},
};

int32_t XF_ThreadNew(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 1) return KRNErrTooFewArgin;
  int32_t stackSize = kDefaultStackSize, increment = 21;
  uint8_t sandbox = 0;
  int32_t n = nargin;
  if (nargin >= 2) {
    int32_t rc = readThreadOptions(ctx, nargin - 2, &stackSize, &increment, &sandbox);
    if (rc != KRNOk) return rc;
    KRN_RemoveObjects(ctx, nargin - 2, 1);
    n = nargin - 1;
  }
  const int32_t library = callerLibrary(ctx);
  int32_t index = 0;
  int32_t rc = KRNAllocThreadBlock(ctx, stackSize, increment, &index);
  if (rc != KRNOk) return rc;
  double *buf = nullptr;
  uint64_t units = 0;
  if ((rc = serialiseTop(ctx, n, &buf, &units)) != KRNOk) {
    KRNFreeVarData(ctx, index);
    return rc;
  }
  // The copies lie in the caller's free data stack, which the new thread's stacks never reach.
  const int32_t previous = ctx->runningThread;
  KRNSwitchThread(ctx, index);
  rc = prepareThreadCall(ctx, buf, n, library, sandbox);
  KRNSwitchThread(ctx, previous);
  if (rc != KRNOk) {
    KRNFreeVarData(ctx, index);
    return rc;
  }
  KRN_RemoveObjects(ctx, 0, n);
  KRNLinkThread(ctx, index);
  KRNThreadRecord *r = KRNThreadRecordAt(ctx, index);
  r->wakeTime = -1;
  r->lastSleep = 0;
  r->sliceStart = 0;
  r->accumulatedTime = 0;
  if (ctx->chronoFn != nullptr) ctx->chronoFn(threadChronoData(ctx, r), 0, 1);
  return KRN_PushReal(ctx, r->id);
}

int32_t XF_ThreadKill(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin != 1) return KRNErrIllegal;
  double x = 0;
  const int32_t rc = KRN_GetReal(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  int32_t index = 0;
  if (!KRNThreadById(ctx, krn::saturatingTruncToInt32(x), &index) || index == 0)
    return KRNErrInvalidID;
  KRN_RemoveObjects(ctx, 0, 1);
  KRNRemoveThread(ctx, index); // a thread that kills itself leaves the main thread current
  return KRNOk;
}

int32_t XF_ThreadSleep(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 1 || nargin > 2) return KRNErrIllegal;
  // The flag is a real or a logical scalar: threadsleep(t, true) is the usual spelling.
  uint8_t periodic = 0;
  int32_t rc = KRNOk;
  if (nargin == 2) {
    if (KRN_CheckArgTypes(ctx, 1, "r") != KRNOk && KRN_CheckArgTypes(ctx, 1, "L") != KRNOk)
      return KRNErrWrongArgTypes;
    if (KRN_PopBoolean(ctx, &periodic) != KRNOk) return KRNErrWrongArgTypes;
  }
  if ((rc = KRN_CheckArgTypes(ctx, 1, "r")) != KRNOk) return rc;
  double t = 0;
  if ((rc = KRN_PopReal(ctx, &t)) != KRNOk) return rc;
  KRNThreadRecord *r = KRNCurrentThread(ctx);
  if (!(t > 0) || r == nullptr || ctx->chronoFn == nullptr) return KRNOk;
  const double elapsed = ctx->chronoFn(threadChronoData(ctx, r), 0, 1);
  // Periodic: the wake time counts from the previous wake time, so that periods never drift.
  r->wakeTime = periodic ? t + r->lastSleep - elapsed : t;
  r->lastSleep = t;
  return KRNThreadSleeps;
}

int32_t XF_ThreadSet(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  return KRNStructOptions(ctx, nargin, threadOptTable);
}

int32_t *FindSemaphore(KRNContext *ctx, int32_t id) {
  int32_t *e = semaphoreEntries(ctx);
  if (id < 1 || e == nullptr) return nullptr;
  for (int32_t i = 0; i < ctx->semaphore[1]; ++i)
    if (e[2 * i] == id) return e + 2 * i;
  return nullptr;
}

int32_t XF_SemaphoreNew(KRNContext *ctx, int32_t, int32_t, void *) {
  if (ctx->semaphore[2] == INT32_MAX) return KRNErrVariableOverflow; // ids are never reused
  int32_t slot = firstFreeSemaphore(ctx);
  if (slot < 0) {
    const int32_t rc = growSemaphoreTable(ctx, &slot);
    if (rc != KRNOk) return rc;
  }
  const int32_t id = ctx->semaphore[2] + 1;
  const int32_t rc = KRN_PushReal(ctx, id);
  if (rc != KRNOk) return rc; // the entry stays free
  int32_t *e = semaphoreEntries(ctx) + 2 * slot;
  e[0] = id;
  e[1] = 0;
  ctx->semaphore[2] = id;
  return KRNOk;
}

int32_t XF_SemaphoreDelete(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin != 1) return KRNErrIllegal;
  int32_t *e = nullptr;
  const int32_t rc = popSemaphore(ctx, &e);
  if (rc != KRNOk) return rc;
  e[0] = 0;
  e[1] = 0;
  return KRNOk;
}

int32_t XF_SemaphoreLock(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin != 1) return KRNErrIllegal;
  double x = 0;
  int32_t rc = KRN_GetReal(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  int32_t *e = FindSemaphore(ctx, krn::saturatingTruncToInt32(x));
  if (e == nullptr) return KRNErrInvalidID;
  if (e[1] >= 1 && nargout < 1) return KRNNoDataYet; // the id stays: the call is made again
  KRN_RemoveObjects(ctx, 0, 1);
  const bool taken = e[1] < 1;
  if (taken) e[1] = 1;
  if (nargout >= 1) return KRN_PushBoolean(ctx, taken ? 1 : 0);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t XF_SemaphoreUnlock(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin != 1) return KRNErrIllegal;
  int32_t *e = nullptr;
  const int32_t rc = popSemaphore(ctx, &e);
  if (rc != KRNOk) return rc;
  if (e[1] == 0) return KRNErrSemaphoreUnlocked;
  --e[1];
  return KRNOk;
}

namespace {

constexpr uint8_t kAny = 64;

const KRNXFnStruct threadTable[] = {
    KRNXFnRecord("@thread", nullptr, 0, 0, 0, 0),
    KRNXFnRecord("threadnew", XF_ThreadNew, 1, kAny, 1, 1),
    KRNXFnRecord("threadkill", XF_ThreadKill, 1, 1, 0, 0),
    KRNXFnRecord("threadsleep", XF_ThreadSleep, 1, 2, 0, 0),
    KRNXFnRecord("threadset", XF_ThreadSet, 0, kAny, 1, 1),
    KRNXFnRecord("semaphorenew", XF_SemaphoreNew, 0, 0, 1, 1),
    KRNXFnRecord("semaphoredelete", XF_SemaphoreDelete, 1, 1, 0, 0),
    KRNXFnRecord("semaphorelock", XF_SemaphoreLock, 1, 1, 0, 1),
    KRNXFnRecord("semaphoreunlock", XF_SemaphoreUnlock, 1, 1, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *KRNThreadFunctionTable() { return threadTable; }
