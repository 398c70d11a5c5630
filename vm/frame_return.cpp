// Returning from a call frame and dropping it: the outputs of the innermost frame are copied
// from its slots (and its varargout list) to the top of the stack, its local variables are
// freed, and the caller's code position comes back. A frame that an extension function started
// with KRN_ExecUFnFromXFn hands its outputs back to that function, which is called again
// (KRNReenterExtension).
//
// Invariants: nothing changes before every check has passed, so that a failed return leaves
// the frame for the unwinding to free; freed blocks keep their contents until the next
// allocation, and none comes before the outputs are copied.
#include <algorithm>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/spare_blocks.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

using namespace krn;

namespace {

// Codes of this file that the value API does not name (texts in the error tables).
constexpr int32_t kBadVarargoutType = 36;  // "Bad type for varargout"
constexpr int32_t kUndefinedVariable = 120; // "Undefined variable"
constexpr int32_t kShortVarargout = 128;    // "Not enough elements in varargout"

// Raises code with the message that names variable slot of the innermost frame.
int32_t errorNamingVariable(KRNContext *ctx, int32_t code, int32_t slot) {
  return KRNSetFormattedErrorMessage(ctx, code, slot, 0, -1, nullptr);
}

// What a return delivers: `fixed` outputs from slots 0.., then `fromList` elements of the
// varargout list (block listBlock), then a void value when pushVoid is set.
struct ReturnPlan {
  int32_t fixed = 0;
  int32_t fromList = 0;
  int32_t listBlock = -1;
  uint32_t listCount = 0;
  bool pushVoid = false;
};

// Step 3 of a return: decides the outputs and checks them. The frame is left untouched.
int32_t planReturn(KRNContext *ctx, KRNCallFrame *frame, ReturnPlan *plan) {
  const int32_t n = frame->nargout;
  const int32_t f = frame->outputs;
  const int32_t *slots = KRNFrameSlots(frame);
  const int32_t slotCount = KRNFrameSlotCount(frame);
  auto valueOf = [&](int32_t k) { return k >= 0 && k < slotCount ? KRNSlotValueBlock(ctx, slots[k]) : -1; };
  if (n == -2) {
    plan->pushVoid = true;
    return KRNOk;
  }
  if (n == -1 && f > 0) {
    if (valueOf(0) > 0)
      plan->fixed = 1;
    else
      plan->pushVoid = true;
    return KRNOk;
  }
  if (n > f || n == -1) {
    const int32_t b = valueOf(f);
    if (b <= 0) return kBadVarargoutType;
    const uint32_t *h = KRNVarBlockHeader(ctx, b);
    if (!isListFamily(h[0]) || h[2] != KRNListPlain || uint64_t{h[1]} + 2 > KRNHeapBlockUnits(ctx, b))
      return kBadVarargoutType;
    if (!KRNWalkElements(KRNHeapBlockData(ctx, b) + 2, h[1], &plan->listCount, nullptr, 0))
      return kBadVarargoutType;
    plan->listBlock = b;
    if (n == -1) {
      if (plan->listCount > 0)
        plan->fromList = 1;
      else
        plan->pushVoid = true;
      return KRNOk;
    }
  }
  const int32_t m = std::min(f, n);
  for (int32_t k = 0; k < m; ++k) {
    if (valueOf(k) <= 0) return errorNamingVariable(ctx, kUndefinedVariable, k);
  }
  plan->fixed = m < 0 ? 0 : m;
  if (n > f) {
    if (plan->listCount < static_cast<uint32_t>(n - f)) return kShortVarargout;
    plan->fromList = n - f;
  }
  return KRNOk;
}

// Heap unit of the 16-byte header of every output, in output order, into units[]. Also
// checks that the outputs fit in the data stack once dataTop is the top; 4 names the first
// output (pushed last to first) that does not fit.
int32_t gatherOutputs(KRNContext *ctx, KRNCallFrame *frame, const ReturnPlan &plan,
                      uint32_t dataTop, uint32_t *units) {
  const int32_t *slots = KRNFrameSlots(frame);
  for (int32_t k = 0; k < plan.fixed; ++k)
    units[k] = static_cast<uint32_t>(KRNSlotValueBlock(ctx, slots[k]));
  if (plan.fromList > 0) {
    const uint32_t listData = static_cast<uint32_t>(plan.listBlock) + 2;
    uint32_t count = 0;
    uint32_t *offsets = units + plan.fixed;
    KRNWalkElements(ctx->heapBase + listData, KRNVarBlockHeader(ctx, plan.listBlock)[1], &count,
                 offsets, static_cast<uint32_t>(plan.fromList));
    for (int32_t k = 0; k < plan.fromList; ++k) offsets[k] += listData;
  }
  uint64_t top = dataTop;
  for (int32_t k = plan.fixed + plan.fromList; k-- > 0;) {
    top += reinterpret_cast<const uint32_t *>(ctx->heapBase + units[k])[1];
    if (top > ctx->dataCapacity)
      return errorNamingVariable(ctx, KRNErrDataOverflowVar, k < plan.fixed ? k : frame->outputs);
  }
  return KRNOk;
}

// Pushes the value whose 16-byte header is at heap unit u (room already checked).
void pushFromHeap(KRNContext *ctx, uint32_t u) {
  const uint32_t *h = reinterpret_cast<const uint32_t *>(ctx->heapBase + u);
  if (h[1] > 0)
    std::memcpy(dataTopAddress(ctx), ctx->heapBase + u + 2, 8 * static_cast<size_t>(h[1]));
  pushDescriptor(ctx, h[0], h[1], h[2]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The common return: at most kFixedOutputs outputs asked (or none, or the first when it is set),
// all of them set, no varargout, nothing to re-enter. The steps of the general return below with
// the outputs' blocks kept in locals; the locals go back as spares when they fit.

namespace {

constexpr int32_t kFixedOutputs = 8;

// The block of the value slot block b stands for (KRNSlotValueBlock), -1 when unset.
inline int32_t slotValue(KRNContext *ctx, int32_t b) {
  if (b <= 0 || static_cast<uint32_t>(b) > ctx->heapSize) return -1;
  const uint32_t h = *KRNHeapHeaderWord(ctx, b);
  if ((h & KRNHeapAllocatedBit) == 0 || static_cast<uint64_t>(b) + (h & KRNHeapSizeMask) > ctx->heapSize)
    return -1;
  if ((KRNVarBlockHeader(ctx, b)[0] & KRNFlagVarRef) == 0) return b;
  return KRNSlotValueBlock(ctx, b);
}

} // namespace

int32_t KRNPopFixedFrame(KRNContext *ctx) {
  const int32_t index = ctx->currentFrame;
  if (index <= 0) return -1; // none, or the base workspace
  KRNCallFrame *frame = KRNFrameAt(ctx, index);
  const int32_t slotCount = frame->locals;
  if ((frame->namedCapacity | frame->fromExtension) != 0 || (frame->names == -1 && slotCount == 0))
    return -1;
  const int32_t n = frame->nargout;
  const int32_t f = frame->outputs;
  int32_t *slots = KRNFrameSlots(frame);
  const uint32_t end = static_cast<uint32_t>(index) + KRNFrameHeaderWords + static_cast<uint32_t>(slotCount);
  if (n == 1 && f >= 1 && slotCount >= 1 && ctx->descTop == end) {
    // One output asked and nothing left above the frame: the return of nearly every call.
    const int32_t b = slotValue(ctx, slots[0]);
    if (b <= 0) return -1;
    const uint64_t *heap = ctx->heapBase;
    const uint32_t *h = reinterpret_cast<const uint32_t *>(heap + b);
    const uint32_t size = h[1];
    if (uint64_t(index) + 7 >= ctx->descCapacity || uint64_t(end) + 1 > ctx->descCapacity ||
        uint64_t{ctx->dataTop} + size > ctx->dataCapacity)
      return -1;
    ctx->codeRef = frame->callerRef;
    ctx->pc = static_cast<uint32_t>(frame->callerPC);
    ctx->execState = 0;
    ctx->currentFrame = KRNPreviousFrame(ctx, index);
    for (int32_t k = 0; k < slotCount; ++k) KRNFreeCallBlock(ctx, slots[k]);
    uint64_t *data = ctx->dataBase + ctx->dataTop;
    if (size == 1)
      data[0] = heap[b + 2];
    else if (size > 0)
      std::memcpy(data, heap + b + 2, 8 * static_cast<size_t>(size));
    uint32_t *d = ctx->descBase + index;
    d[0] = h[0];
    d[1] = size;
    d[2] = h[2];
    ctx->descTop = static_cast<uint32_t>(index) + 3;
    ctx->dataTop += size;
    return KRNOk;
  }
  uint32_t sources[kFixedOutputs];
  int32_t m = 0;
  bool pushVoid = false;
  if (n == 1 && f >= 1 && slotCount >= 1) { // one output asked: the common case
    const int32_t b = slotValue(ctx, slots[0]);
    if (b <= 0) return -1;
    sources[m++] = static_cast<uint32_t>(b);
  } else if (n == -2) {
    pushVoid = true;
  } else if (n == -1) {
    if (f <= 0) return -1;
    const int32_t b = slotCount > 0 ? slotValue(ctx, slots[0]) : -1;
    if (b > 0)
      sources[m++] = static_cast<uint32_t>(b);
    else
      pushVoid = true;
  } else {
    if (n > f || n > kFixedOutputs || n > slotCount) return -1;
    for (; m < n; ++m) {
      const int32_t b = slotValue(ctx, slots[m]);
      if (b <= 0) return -1;
      sources[m] = static_cast<uint32_t>(b);
    }
  }
  const uint64_t capacity = ctx->descCapacity;
  const uint64_t pushedWords = 3 * (uint64_t(m) + (pushVoid ? 1 : 0));
  const uint64_t sourcesAt = std::max<uint64_t>(ctx->descTop, uint64_t(index) + pushedWords);
  if (uint64_t(index) + 7 * uint64_t(m) >= capacity || uint64_t(index) + pushedWords >= capacity ||
      sourcesAt + uint64_t(m) > capacity)
    return -1;
  // The values above the frame, and the room of the outputs once they are gone.
  const uint32_t *desc = ctx->descBase;
  uint64_t aboveUnits = 0;
  for (uint32_t w = end; w + 3 <= ctx->descTop; w += 3) aboveUnits += desc[w + 1];
  const uint64_t *heap = ctx->heapBase;
  uint64_t top = ctx->dataTop - aboveUnits;
  for (int32_t k = 0; k < m; ++k) top += reinterpret_cast<const uint32_t *>(heap + sources[k])[1];
  if (top > ctx->dataCapacity) return -1;

  ctx->codeRef = frame->callerRef;
  ctx->pc = static_cast<uint32_t>(frame->callerPC);
  ctx->execState = 0;
  ctx->currentFrame = KRNPreviousFrame(ctx, index);
  // Freed blocks keep their contents until the next allocation, and none comes before the
  // outputs are copied.
  for (int32_t k = 0; k < slotCount; ++k) KRNFreeCallBlock(ctx, slots[k]);
  uint32_t dataTop = ctx->dataTop - static_cast<uint32_t>(aboveUnits);
  uint32_t descTop = static_cast<uint32_t>(index);
  uint32_t *to = ctx->descBase;
  for (int32_t k = m; k-- > 0;) {
    const uint32_t *h = reinterpret_cast<const uint32_t *>(heap + sources[k]);
    const uint32_t size = h[1];
    uint64_t *data = ctx->dataBase + dataTop;
    if (size == 1)
      data[0] = heap[sources[k] + 2];
    else if (size > 0)
      std::memcpy(data, heap + sources[k] + 2, 8 * static_cast<size_t>(size));
    to[descTop] = h[0];
    to[descTop + 1] = size;
    to[descTop + 2] = h[2];
    descTop += 3;
    dataTop += size;
  }
  ctx->dataTop = dataTop;
  ctx->descTop = descTop;
  return pushVoid ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t KRNPopStackFrame(KRNContext *ctx) {
  const int32_t index = ctx->currentFrame;
  // The base workspace is never returned from: it has no caller.
  if (index < 0 || KRNIsBaseWorkspace(ctx, index)) {
    ctx->codeRef = 0;
    return KRNOk;
  }
  KRNCallFrame *frame = KRNFrameAt(ctx, index);
  if (const int32_t rc = KRNPopFixedFrame(ctx); rc >= 0) return rc;
  if (frame->names == -1 && frame->locals == 0 && frame->nargout != -2) {
    // A constant (`define`: no variables, no names, one declared output): its value is the one
    // its code left on top; reading output slots would read past the frame into the caller's.
    const int32_t values = static_cast<int32_t>(KRNValuesAboveFrame(ctx, index).count);
    frame->nargout = frame->nargout == 0 || values == 0 ? 0 : 1;
    return KRNRemoveStackFrame(ctx);
  }
  ctx->codeRef = frame->callerRef;
  ctx->pc = static_cast<uint32_t>(frame->callerPC);
  ctx->execState = 0;

  ReturnPlan plan;
  int32_t rc = planReturn(ctx, frame, &plan);
  if (rc != KRNOk) return rc;

  // Room: the outputs' descriptors from the frame's index up, and the list of their sources
  // above everything still in use. Checked before anything changes, so that a failure leaves
  // the frame for the unwinding to free.
  const uint32_t outputs = static_cast<uint32_t>(plan.fixed + plan.fromList);
  const uint64_t pushedWords = 3 * (uint64_t{outputs} + (plan.pushVoid ? 1 : 0));
  const uint64_t sourcesAt = std::max<uint64_t>(ctx->descTop, uint64_t(index) + pushedWords);
  if (uint64_t(index) + 7 * uint64_t{outputs} >= ctx->descCapacity ||
      uint64_t(index) + pushedWords >= ctx->descCapacity || sourcesAt + outputs > ctx->descCapacity)
    return KRNErrStackOverflow;
  const KRNValuesAbove above = KRNValuesAboveFrame(ctx, index);
  uint32_t *sources = ctx->descBase + sourcesAt;
  rc = gatherOutputs(ctx, frame, plan, ctx->dataTop - static_cast<uint32_t>(above.units), sources);
  if (rc != KRNOk) return rc;

  // 4 and 5. The frame and its values go; every local block is freed (a freed block keeps its
  // contents until the next allocation, and none happens before the outputs are copied).
  const int32_t previous = KRNPreviousFrame(ctx, index);
  const bool fromExtension = frame->fromExtension != 0;
  KRNFreeFrameLocals(ctx, index);
  ctx->dataTop -= static_cast<uint32_t>(above.units);
  ctx->descTop = static_cast<uint32_t>(index);
  ctx->currentFrame = previous;

  // 6. Output 1 ends on the top.
  for (uint32_t k = outputs; k-- > 0;) pushFromHeap(ctx, sources[k]);

  // 7.
  if (fromExtension && ctx->codeRef != 0) return KRNReenterExtension(ctx, static_cast<int32_t>(outputs));
  if (plan.pushVoid) return KRN_PushVoid(ctx);
  return KRNOk;
}

int32_t KRNRemoveStackFrame(KRNContext *ctx) {
  const int32_t index = ctx->currentFrame;
  if (index < 0 || KRNIsBaseWorkspace(ctx, index)) return KRNOk;
  KRNCallFrame *frame = KRNFrameAt(ctx, index);
  ctx->codeRef = frame->callerRef;
  ctx->pc = static_cast<uint32_t>(frame->callerPC);
  ctx->execState = 0;
  const KRNValuesAbove above = KRNValuesAboveFrame(ctx, index);
  const int32_t keep = std::clamp<int32_t>(frame->nargout, 0, static_cast<int32_t>(above.count));
  const int32_t previous = KRNPreviousFrame(ctx, index);
  const bool fromExtension = frame->fromExtension != 0;
  KRN_RemoveObjects(ctx, keep, static_cast<int32_t>(above.count) - keep);
  KRNFreeFrameLocals(ctx, index);
  std::memmove(ctx->descBase + index, ctx->descBase + above.end, 12 * static_cast<size_t>(keep));
  ctx->descTop = static_cast<uint32_t>(index) + 3 * static_cast<uint32_t>(keep);
  ctx->currentFrame = previous;
  if (fromExtension && ctx->codeRef != 0) return KRNReenterExtension(ctx, keep);
  return KRNOk;
}
