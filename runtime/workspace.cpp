// Unwinding frames, clearing the engine's stacks and heap, and the base workspace.
//
// The base workspace is the frame at descriptor word 0 whose first word is 6: sixteen named
// slots at creation, slot 0 named "ans". Unwinding never removes it. Clearing keeps exactly
// the heap blocks of global and persistent variables (variable records of the function table)
// and the kept texts of compiled functions, and resets every other reference into the heap to
// "none".
#include <cstring>

#include "runtime/element_index.h"
#include "runtime/frames.h"
#include "runtime/heap.h"

namespace {

// Removes the values above the frame at index and frees its locals; the top becomes index.
void dropFrame(KRNContext *ctx, int32_t index) {
  const uint32_t end = static_cast<uint32_t>(index) + KRNFrameWords(KRNFrameAt(ctx, index));
  uint64_t units = 0;
  for (uint32_t w = end; w + 3 <= ctx->descTop; w += 3) units += ctx->descBase[w + 1];
  ctx->dataTop -= static_cast<uint32_t>(units < ctx->dataTop ? units : ctx->dataTop);
  KRNFreeFrameLocals(ctx, index);
  ctx->descTop = static_cast<uint32_t>(index);
}

// Removes the values between the mark and the top when nothing but whole values lies there.
void trimValuesTo(KRNContext *ctx, uint32_t mark) {
  uint32_t floor = 0;
  if (ctx->currentFrame >= 0)
    floor = static_cast<uint32_t>(ctx->currentFrame) + KRNFrameWords(KRNFrameAt(ctx, ctx->currentFrame));
  if (mark < floor || mark >= ctx->descTop || (ctx->descTop - mark) % 3 != 0) return;
  uint64_t units = 0;
  for (uint32_t w = mark; w + 3 <= ctx->descTop; w += 3) units += ctx->descBase[w + 1];
  if (units > ctx->dataTop) return;
  ctx->dataTop -= static_cast<uint32_t>(units);
  ctx->descTop = mark;
}

// Every block loses its mark; the blocks of variable records and kept function texts get it;
// unmarked blocks are freed.
void sweepHeapKeepingGlobals(KRNContext *ctx) {
  uint32_t *words = reinterpret_cast<uint32_t *>(ctx->heapBase);
  const uint64_t heap = ctx->heapSize;
  for (uint64_t i = 0; i < heap;) {
    words[2 * i] &= ~KRNHeapMarkBit;
    i += uint64_t{words[2 * i] & KRNHeapSizeMask} + 1;
  }
  for (int32_t r = 1; r < ctx->functionCount; ++r) {
    const int32_t *rec = KRNFunctionRecordAt(ctx, r);
    if (rec[0] == 1 && KRNIsHeapBlock(ctx, rec[2])) *KRNHeapHeaderWord(ctx, rec[2]) |= KRNHeapMarkBit;
  }
  // Kept function texts belong to compiled code, which clearing the stacks leaves alone.
  if (ctx->functionTextCount > 0 && KRNIsHeapBlock(ctx, ctx->functionTexts)) {
    const uint32_t units = KRNHeapBlockUnits(ctx, ctx->functionTexts);
    const int32_t *pairs = reinterpret_cast<const int32_t *>(KRNHeapBlockData(ctx, ctx->functionTexts));
    for (uint32_t k = 0; k < units && k < static_cast<uint32_t>(ctx->functionTextCount); ++k)
      if (KRNIsHeapBlock(ctx, pairs[2 * k + 1])) *KRNHeapHeaderWord(ctx, pairs[2 * k + 1]) |= KRNHeapMarkBit;
    *KRNHeapHeaderWord(ctx, ctx->functionTexts) |= KRNHeapMarkBit;
  } else {
    ctx->functionTexts = -1;
    ctx->functionTextCount = 0;
  }
  for (uint64_t i = 0; i < heap;) {
    uint32_t &h = words[2 * i];
    if (!(h & KRNHeapMarkBit)) h &= KRNHeapSizeMask;
    i += uint64_t{h & KRNHeapSizeMask} + 1;
  }
  KRNHeapRewritten(ctx);
  ctx->spareBlockCount = 0; // freed with the others
  KRNDropElementIndexes(ctx); // their stores are gone
}

} // namespace

int32_t KRN_CleanStack(KRNContext *ctx, int32_t level) {
  if (level == 0) ctx->codeRef = 0;
  int32_t index = ctx->currentFrame;
  while (index >= 0 && !KRNIsBaseWorkspace(ctx, index)) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, index);
    if (level == -1 && frame->suspendedRef != 0) break;
    if (level > 0 && index < level) break;
    const int32_t previous = KRNPreviousFrame(ctx, index);
    dropFrame(ctx, index);
    ctx->currentFrame = previous;
    index = previous;
  }
  // Back to the mark: values pushed since it (arguments of a call that never started) go too.
  if (level > 0) trimValuesTo(ctx, static_cast<uint32_t>(level));
  return KRNOk;
}

void KRN_ClearStack(KRNContext *ctx) {
  // Inside an engine thread the stacks are that thread's, in a block about to be freed: clearing
  // goes back to the main thread's own stacks.
  if (ctx->runningThread != 0 && ctx->mainThread.descBaseOffset >= static_cast<int64_t>(sizeof(KRNContext)) &&
      ctx->mainThread.dataBaseOffset >= static_cast<int64_t>(sizeof(KRNContext))) {
    uint8_t *base = reinterpret_cast<uint8_t *>(ctx);
    ctx->descBase = reinterpret_cast<uint32_t *>(base + ctx->mainThread.descBaseOffset);
    ctx->descCapacity = ctx->mainThread.descCapacity;
    ctx->dataBase = reinterpret_cast<uint64_t *>(base + ctx->mainThread.dataBaseOffset);
    ctx->dataCapacity = ctx->mainThread.dataCapacity;
  }
  ctx->runningThread = 0;
  ctx->descTop = 0;
  ctx->dataTop = 0;
  ctx->currentFrame = -1;
  ctx->breakpoints = -1;
  ctx->breakpointCount = 0;
  ctx->profiledFunction = -1;
  ctx->profilerFirstLine = 0;
  ctx->profilerRunning = 0;
  ctx->profilerTimeBlock = -1;
  ctx->profilerLineCount = 0;
  ctx->profilerLine = -1;
  ctx->echoMode = -1;
  ctx->echoOption = 0;
  ctx->activeMessage = -1;
  ctx->pendingMessage = -1;
  ctx->debugInterrupt = 0;
  ctx->abortToggle = 0;
  KRNLineChecksChanged(ctx);
  // Engine threads and the semaphore table live in heap blocks that the sweep frees; forget
  // them so that nothing names a freed block.
  ctx->threadListHead = 0;
  ctx->semaphore[0] = -1;
  ctx->semaphore[1] = 0;
  sweepHeapKeepingGlobals(ctx);
}

int32_t KRN_CreateBaseWorkspace(KRNContext *ctx) {
  KRN_ClearStack(ctx);
  const uint32_t words = KRNFrameHeaderWords + 9 * KRNBaseWorkspaceSlots;
  if (words > ctx->descCapacity) return KRNErrStackOverflow;
  KRNCallFrame frame{};
  frame.callerRef = KRNBaseWorkspaceRef;
  frame.distance = -1;
  frame.library = -1;
  frame.locals = 1;
  frame.namedCapacity = KRNBaseWorkspaceSlots;
  frame.line = -1;
  frame.function = -1;
  std::memcpy(ctx->descBase, &frame, sizeof frame);
  int32_t *slots = KRNFrameSlots(KRNFrameAt(ctx, 0));
  for (int32_t k = 0; k < KRNBaseWorkspaceSlots; ++k) slots[k] = -1;
  char *names = reinterpret_cast<char *>(slots + KRNBaseWorkspaceSlots);
  std::memset(names, 0, KRNVarNameBytes * static_cast<size_t>(KRNBaseWorkspaceSlots));
  std::memcpy(names, "ans", 3);
  ctx->descTop = words;
  ctx->currentFrame = 0;
  return KRNOk;
}
