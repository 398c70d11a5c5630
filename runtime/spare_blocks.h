// Spare blocks: variable blocks of three data units (the 16-byte value header and one unit: a
// real scalar, a short string) that the return of a call lets go of are kept allocated in a
// short list in the context and handed out again by the paths of calls and scalar stores, so
// that a call and its return do not each go through the allocator.
//
// Invariants: every entry of the list names a block that the heap holds as allocated, of three
// units, referenced by nothing else (its contents are left over); the clearing sweep, which frees
// every block not held by a global, empties the list; KRNAllocVarData gives the spares back and
// tries again before it answers that no block is large enough, so that no request fails for
// their sake. Whoever frees blocks behind the heap's back must empty the list likewise.
#pragma once

#include "runtime/element_index.h"
#include "runtime/heap.h"

constexpr uint32_t KRNSpareUnits = 3;

// KRNAllocVarData for the paths of calls: a spare when units is three and one is kept.
inline int32_t KRNAllocCallBlock(KRNContext *ctx, uint32_t units, int32_t *index) {
  if (units == KRNSpareUnits && ctx->spareBlockCount > 0) {
    *index = ctx->spareBlocks[--ctx->spareBlockCount];
    return 0;
  }
  return KRNAllocVarData(ctx, static_cast<int32_t>(units), index);
}

// KRNFreeVarData for the paths of calls: a block of three units is kept as a spare while the
// list has room.
inline void KRNFreeCallBlock(KRNContext *ctx, int32_t index) {
  if (index > 0 && ctx->spareBlockCount < KRNSpareBlockSlots &&
      static_cast<uint64_t>(index) + KRNSpareUnits <= ctx->heapSize &&
      *KRNHeapHeaderWord(ctx, index) == (KRNHeapAllocatedBit | KRNSpareUnits) && index != ctx->heapIndex) {
    // Only list-family values have indexes of element offsets (an empty list may fit).
    if ((KRNVarBlockHeader(ctx, index)[0] & KRNFlagNotPlainMask) == KRNFlagList)
      KRNForgetElementIndexes(ctx, index);
    ctx->spareBlocks[ctx->spareBlockCount++] = index;
    return;
  }
  KRNFreeVarData(ctx, index);
}

// Gives every spare back to the heap. True when there was one.
bool KRNReleaseSpareBlocks(KRNContext *ctx);
