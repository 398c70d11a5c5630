// The frame of the common call, built on a short path: a compiled function with fixed inputs
// and outputs called with at most KRNFixedFrameArgs arguments, nothing in the way (no
// breakpoint, no step into). The steps of KRNNewStackFrame (runtime/frames.cpp), without what
// such a call never needs: the argument descriptors are read where they lie, each argument goes
// straight into its block (a spare one when it fits, runtime/spare_blocks.h) and the header
// words are written in place. Inline, so that the machine's call instruction builds the frame
// without a call of its own; KRNNewStackFrame takes this path first.
#pragma once

#include <algorithm>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/spare_blocks.h"

constexpr int32_t KRNFixedFrameArgs = 8;

// The value whose descriptor is d and data at src into a new variable block (a spare one when
// it fits): an argument or named value of a new frame. 5 when the heap is full.
inline int32_t KRNArgumentIntoBlock(KRNContext *ctx, const uint32_t *d, const void *src,
                                    int32_t *index) {
  const uint32_t size = d[1];
  if (size > KRNHeapSizeMask - 2) return KRNErrVariableOverflow;
  int32_t b = 0;
  const int32_t rc = KRNAllocCallBlock(ctx, size + 2, &b);
  if (rc != KRNOk) return rc;
  KRNFillVarBlock(ctx, b, d, src);
  *index = b;
  return KRNOk;
}

// Frame word 21 for the compiled header h: its names follow the input slots in the code area,
// unless they were left out.
inline int32_t KRNHeaderNamesLocation(KRNContext *ctx, const uint16_t *h) {
  if (h[0] & KRNCodeNoNames) return -1;
  const uintptr_t names = reinterpret_cast<uintptr_t>(h + 4 + h[2]);
  const uintptr_t code = reinterpret_cast<uintptr_t>(ctx->codeBase);
  const uintptr_t data = reinterpret_cast<uintptr_t>(ctx->dataBase);
  if (names > code && names < code + 2 * uintptr_t{ctx->codeSize})
    return static_cast<int32_t>((names - code) / 2);
  if (names >= data + 2 && names < data + 8 * uintptr_t{ctx->dataCapacity})
    return -static_cast<int32_t>(names - data);
  return -1;
}

// KRNNewFixedFrame (runtime/frames.h): 0 with the frame built and current, or -1 with nothing
// changed for a call of another kind or one that would fail.
[[gnu::always_inline]] inline int32_t KRNBuildFixedFrame(KRNContext *ctx, const KRNCodePosition *callerRef,
                                  const uint16_t *h, int32_t library, int32_t classId,
                                  int32_t nargout, int32_t nargin) {
  const uint32_t flags = h[0], vars = h[1], declaredIn = h[2], declaredOut = h[3];
  const uint32_t descTop = ctx->descTop;
  if (((flags & (KRNCodeVarargin | KRNCodeVarargout | KRNCodeDefine)) != 0) |
      (static_cast<uint32_t>(nargin) > declaredIn) | (nargin > KRNFixedFrameArgs) |
      (nargout > static_cast<int32_t>(declaredOut)) | (3 * static_cast<uint32_t>(nargin) > descTop) |
      (ctx->breakpointCount > 0))
    return -1;
  const uint16_t *inputs = h + 4;
  for (uint32_t k = 0; k < declaredIn; ++k)
    if (inputs[k] >= vars) return -1;
  const int32_t previous = ctx->currentFrame;
  const KRNCallFrame *outer = previous >= 0 ? KRNFrameAt(ctx, previous) : nullptr;
  if (outer != nullptr && outer->debugState == 3) return -1;
  const uint32_t frameIndex = descTop - 3 * static_cast<uint32_t>(nargin);
  const uint32_t frameWords = KRNFrameHeaderWords + vars;
  if (uint64_t{descTop} + frameWords > ctx->descCapacity) return -1;

  // Each argument, from the last to the first, into a block of its own.
  int32_t blocks[KRNFixedFrameArgs];
  uint32_t dataTop = ctx->dataTop;
  for (int32_t k = nargin - 1; k >= 0; --k) {
    const uint32_t *d = ctx->descBase + frameIndex + 3 * k;
    if (KRNArgumentIntoBlock(ctx, d, ctx->dataBase + (dataTop - d[1]), &blocks[k]) != KRNOk) {
      for (int32_t j = k + 1; j < nargin; ++j) KRNFreeCallBlock(ctx, blocks[j]);
      return -1;
    }
    dataTop -= d[1];
  }

  // The frame takes the place of the argument descriptors.
  KRNCallFrame *frame = KRNFrameAt(ctx, static_cast<int32_t>(frameIndex));
  int32_t *slots = KRNFrameSlots(frame);
  // Slots start unset (a handful of stores: a library fill would cost more than it saves).
  if (vars <= 4) {
    if (vars > 0) slots[0] = -1;
    if (vars > 1) slots[1] = -1;
    if (vars > 2) slots[2] = -1;
    if (vars > 3) slots[3] = -1;
  } else {
    std::fill(slots, slots + vars, -1);
  }
  for (int32_t k = 0; k < nargin; ++k) slots[inputs[k]] = blocks[k];
  int32_t sandbox = (callerRef && outer) ? outer->sandbox : 0;
  if (flags & KRNCodeSandboxed) sandbox = 1;
  if (flags & KRNCodeTrusted) sandbox = 0;
  *frame = KRNCallFrame{callerRef ? callerRef->codeRef : 0,
                        callerRef ? static_cast<int32_t>(callerRef->pc) : 0,
                        previous >= 0 ? static_cast<int32_t>(frameIndex) - previous : -1,
                        0, 0, 0, 0, 0, 0,
                        library,
                        classId,
                        static_cast<int32_t>(vars),
                        nargout >= 0 ? nargout : (declaredOut > 0 ? -1 : -2),
                        nargin,
                        nargout < 0 ? 1 : nargout,
                        0, 0,
                        sandbox,
                        -1, -1, 0,
                        KRNHeaderNamesLocation(ctx, h)};
  ctx->dataTop = dataTop;
  ctx->currentFrame = static_cast<int32_t>(frameIndex);
  ctx->descTop = frameIndex + frameWords;
  return KRNOk;
}
