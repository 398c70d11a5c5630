// Catching errors in the call frames, whether execution is inside a function, and the
// debugger's suspension and resumption of frames.
//
// A frame's try is active while its word 3 (catch code reference) is nonzero. Catching first
// finds the catching frame without changing anything, and only then unwinds, so that an error
// nobody catches leaves every frame and value as it was for the error report.
#include "runtime/try_catch.h"

#include <algorithm>

#include "runtime/frames.h"
#include "runtime/value_stack.h"

namespace {

constexpr int32_t kBadContext = 400; // "Bad context"

// Data units of the values whose descriptors lie between the words from and to.
uint64_t unitsBetween(KRNContext *ctx, uint32_t from, uint32_t to) {
  uint64_t units = 0;
  for (uint32_t w = from; w + 3 <= to; w += 3) units += ctx->descBase[w + 1];
  return units;
}

bool catchesHere(const KRNCallFrame *frame, int32_t sandboxOnly) {
  return frame->catchRef != 0 && !(sandboxOnly && frame->sandbox);
}

} // namespace

int32_t KRNCatchingFrame(KRNContext *ctx, int32_t sandboxOnly) {
  int32_t index = ctx->currentFrame;
  if (index < 0) return -1;
  while (!KRNIsBaseWorkspace(ctx, index)) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, index);
    if (catchesHere(frame, sandboxOnly)) return index;
    // Errors do not cross an entry from outside the virtual machine.
    if (frame->callerRef == 0) return -1;
    index = KRNPreviousFrame(ctx, index);
    if (index < 0) return -1;
  }
  return catchesHere(KRNFrameAt(ctx, index), sandboxOnly) ? index : -1;
}

bool KRNErrorIsCatchable(int32_t code) { return code < KRNCancelGoOn || code > KRNCancelSuspend; }

int32_t KRNCatch(KRNContext *ctx, int32_t sandboxOnly, KRNCatchTarget *target) {
  const int32_t catcher = KRNCatchingFrame(ctx, sandboxOnly);
  if (catcher < 0) return 0;
  if (target == nullptr) return 1;

  // Every frame inside the catching one goes, with its values and locals.
  for (int32_t index = ctx->currentFrame; index != catcher;) {
    const int32_t previous = KRNPreviousFrame(ctx, index);
    const uint32_t end = static_cast<uint32_t>(index) + KRNFrameWords(KRNFrameAt(ctx, index));
    KRNFreeFrameLocals(ctx, index);
    const uint64_t units = unitsBetween(ctx, end, ctx->descTop);
    ctx->dataTop -= static_cast<uint32_t>(units);
    ctx->descTop = static_cast<uint32_t>(index);
    index = previous;
  }
  // Above the catching frame only the values its try keeps stay: the owned values (an inline
  // callee or code block) and the try's own.
  KRNCallFrame *frame = KRNFrameAt(ctx, catcher);
  const uint32_t end = static_cast<uint32_t>(catcher) + KRNFrameWords(frame);
  const int64_t keep = int64_t{frame->catchKeep < 0 ? 0 : frame->catchKeep} +
                       (frame->ownedValues < 0 ? 0 : frame->ownedValues);
  const uint64_t keptTop = std::min<uint64_t>(end + 3 * static_cast<uint64_t>(keep), ctx->descTop);
  if (keptTop >= end) {
    const uint32_t top = static_cast<uint32_t>(keptTop);
    ctx->dataTop -= static_cast<uint32_t>(unitsBetween(ctx, top, ctx->descTop));
    ctx->descTop = top;
  }
  ctx->currentFrame = catcher;
  target->codeRef = frame->catchRef;
  target->execState = 0;
  target->pc = static_cast<uint32_t>(frame->catchPC);
  return 1;
}

int32_t KRN_IsInFunction(KRNContext *ctx) {
  int32_t index = ctx->currentFrame;
  if (index < 0) return 0;
  const bool baseMarked = ctx->descBase[0] == static_cast<uint32_t>(KRNBaseWorkspaceRef);
  for (; index > 0; index = KRNPreviousFrame(ctx, index))
    if (KRNFrameAt(ctx, index)->locals > 0) return 1;
  return baseMarked ? 0 : 1;
}

int32_t KRN_IsSuspended(KRNContext *ctx) {
  if (ctx->currentFrame < 0) return 0;
  return KRNFrameAt(ctx, ctx->currentFrame)->suspendedRef != 0 ? 1 : 0;
}

int32_t KRN_Resume(KRNContext *ctx) {
  KRN_CleanStack(ctx, -1);
  if (ctx->currentFrame < 0) return kBadContext;
  KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  if (frame->suspendedRef == 0) return kBadContext;
  ctx->codeRef = frame->suspendedRef;
  ctx->pc = static_cast<uint32_t>(frame->suspendedPC);
  ctx->execState = 0;
  frame->suspendedRef = 0;
  return KRNOk;
}
