// The variable heap's allocator and the variable value blocks stored in it.
//
// Owns the heap region (ctx->heapBase, ctx->heapSize units). Blocks tile the heap: header at
// unit i, data units i + 1 .. i + s, next header at i + s + 1, the last block ending exactly at
// the heap size. Allocation is first fit from the start; it merges free neighbours while it
// walks, so that freeing is a single bit clear and never walks. The context's heapFirstFree is a
// header unit below which every block is allocated: the walk starts there, and whoever frees a
// block or writes a free header lowers it (KRNHeapUnitFreed). A walk that still steps over many
// live blocks (holes below a deep recursion) makes the index of free runs (heap_index.cpp), which
// from then on finds the block the walk would choose without walking; frees keep it current.
#include <cassert>
#include <cstring>

#include "runtime/element_index.h"
#include "runtime/heap.h"
#include "runtime/heap_index.h"
#include "runtime/spare_blocks.h"
#include "runtime/value_stack.h"

namespace {

// Live blocks a walk may step over before the index is made, and the long walks to let pass
// after the index found no room. Without room for the index the heap is as good as full: a walk
// that steps over more live blocks than kFullWalk gives up with 5, so that the block grows (the
// index then fits) or the request fails, instead of every request walking a full heap.
constexpr uint32_t kLongWalk = 256;
constexpr uint32_t kWaitAfterRefusal = 16;
constexpr uint32_t kFullWalk = 1 << 16;

inline uint32_t &headerAt(KRNContext *ctx, uint32_t unit) {
  return reinterpret_cast<uint32_t *>(ctx->heapBase + unit)[0];
}

inline bool isAllocated(uint32_t h) { return (h & KRNHeapAllocatedBit) != 0; }

// First fit by walking from the hint; *steps counts the live blocks stepped over, at most limit
// (5 beyond it).
int32_t walkAndTake(KRNContext *ctx, uint64_t r, int32_t *index, uint32_t *steps, uint32_t limit) {
  const uint64_t heap = ctx->heapSize;
  // Every block below the hint is allocated: the walk from the heap start would only step over
  // them, so it starts at the hint and finds the same block. The hint follows the walk while it
  // meets allocated blocks only.
  uint64_t i = ctx->heapFirstFree < heap ? ctx->heapFirstFree : (ctx->heapFirstFree == heap ? heap : 0);
  bool onlyAllocated = true;
  while (i < heap) {
    uint32_t &h = headerAt(ctx, static_cast<uint32_t>(i));
    const uint64_t s = h & KRNHeapSizeMask;
    const uint64_t n = i + s + 1;
    if (n < heap) {
      if (isAllocated(h)) {
        i = n;
        if (onlyAllocated) ctx->heapFirstFree = static_cast<uint32_t>(i);
        else if (++*steps > limit) return KRNErrVariableOverflow;
        continue;
      }
      const uint32_t hn = headerAt(ctx, static_cast<uint32_t>(n));
      const uint64_t sn = hn & KRNHeapSizeMask;
      if (!isAllocated(hn) && i + s + sn + 2 <= heap) {
        // Merge the free neighbour; its mark bit goes with it.
        h = static_cast<uint32_t>(s + sn + 1);
        continue;
      }
    } else if (isAllocated(h) || n > heap) {
      // The last block (or a header that claims more than the heap holds: never trusted).
      if (onlyAllocated && isAllocated(h) && n == heap) ctx->heapFirstFree = static_cast<uint32_t>(heap);
      break;
    }
    if (!isAllocated(h) && s >= r) {
      if (s > r) headerAt(ctx, static_cast<uint32_t>(i + 1 + r)) = static_cast<uint32_t>(s - r - 1);
      h = static_cast<uint32_t>(r) | KRNHeapAllocatedBit;
      if (onlyAllocated) ctx->heapFirstFree = static_cast<uint32_t>(i + 1 + r);
      *index = static_cast<int32_t>(i + 1);
      return KRNOk;
    }
    onlyAllocated = false;
    i = n;
  }
  return KRNErrVariableOverflow;
}

// A block the heap cannot hold: its size (with the header) is kept for the growth that may
// follow, which is not asked for when no growth could make room for it.
int32_t refused(KRNContext *ctx, int32_t units) {
  ctx->refusedUnits = units < 0 ? UINT64_MAX : static_cast<uint64_t>(units) + 1;
  return KRNErrVariableOverflow;
}

int32_t allocate(KRNContext *ctx, int32_t units, int32_t *index) {
  if (units == 0) {
    *index = 0;
    return KRNOk;
  }
  if (units < 0 || static_cast<uint32_t>(units) > KRNHeapSizeMask) return refused(ctx, units);
  const int32_t rc = KRNHeapIndexAllocate(ctx, static_cast<uint32_t>(units), index);
  if (rc == KRNErrVariableOverflow) return refused(ctx, units);
  if (rc != -1) return rc;
  if (ctx->heapIndexWait > 0 && ctx->heapSize != ctx->heapRefusedSize) ctx->heapIndexWait = 0; // grown
  uint32_t steps = 0;
  const uint32_t limit = ctx->heapIndexWait > 0 ? kFullWalk : UINT32_MAX;
  const int32_t walked = walkAndTake(ctx, static_cast<uint64_t>(units), index, &steps, limit);
  if (steps > kLongWalk) {
    if (ctx->heapIndexWait > 0) {
      --ctx->heapIndexWait;
    } else if (KRNHeapBuildIndex(ctx) != KRNOk) {
      ctx->heapIndexWait = kWaitAfterRefusal;
      ctx->heapRefusedSize = ctx->heapSize;
    }
  }
  return walked == KRNErrVariableOverflow ? refused(ctx, units) : walked;
}

} // namespace

int32_t KRNAllocVarData(KRNContext *ctx, int32_t units, int32_t *index) {
  const uint64_t refusedBefore = ctx->refusedUnits;
  int32_t rc = allocate(ctx, units, index);
  // The spares' room counts as free: no request fails while they hold it (nor is it refused).
  if (rc == KRNErrVariableOverflow && KRNReleaseSpareBlocks(ctx)) {
    rc = allocate(ctx, units, index);
    if (rc == KRNOk) ctx->refusedUnits = refusedBefore;
  }
  return rc;
}

void KRNHeapUnitFreed(KRNContext *ctx, uint32_t headerUnit) {
  if (headerUnit < ctx->heapFirstFree) ctx->heapFirstFree = headerUnit;
  if (ctx->heapIndex > 0 && headerUnit < ctx->heapSize)
    KRNHeapIndexFreed(ctx, headerUnit, (headerAt(ctx, headerUnit) & KRNHeapSizeMask) + 1);
}

void KRNHeapRewritten(KRNContext *ctx) {
  ctx->heapIndex = 0; // its block was freed with the others
  ctx->heapIndexWait = 0;
  ctx->heapFirstFree = 0;
}

bool KRNHeapIsConsistent(KRNContext *ctx) {
  uint64_t i = 0;
  while (i < ctx->heapSize) i += uint64_t{headerAt(ctx, static_cast<uint32_t>(i)) & KRNHeapSizeMask} + 1;
  return i == ctx->heapSize;
}

void KRNFreeVarData(KRNContext *ctx, int32_t index) {
  if (index <= 0 || static_cast<uint32_t>(index) > ctx->heapSize) return;
  assert(KRNIsHeapBlock(ctx, index) || (*KRNHeapHeaderWord(ctx, index) & KRNHeapAllocatedBit) == 0);
  uint32_t *h = KRNHeapHeaderWord(ctx, index);
  if ((*h & KRNHeapAllocatedBit) == 0) return; // already free: nothing changes
  if (index == ctx->heapIndex) { // only the index's own code frees its block
    KRNHeapDropIndex(ctx);
    return;
  }
  *h &= ~KRNHeapAllocatedBit;
  KRNForgetElementIndexes(ctx, index);
  KRNHeapUnitFreed(ctx, static_cast<uint32_t>(index - 1));
}

bool KRNIsHeapBlock(KRNContext *ctx, int32_t index) {
  if (index <= 0 || static_cast<uint32_t>(index) > ctx->heapSize) return false;
  const uint32_t h = *KRNHeapHeaderWord(ctx, index);
  return isAllocated(h) && static_cast<uint64_t>(index) + (h & KRNHeapSizeMask) <= ctx->heapSize;
}

uint32_t KRNHeapBlockUnits(KRNContext *ctx, int32_t index) {
  if (index <= 0 || static_cast<uint32_t>(index) > ctx->heapSize) return 0;
  return *KRNHeapHeaderWord(ctx, index) & KRNHeapSizeMask;
}

int32_t KRNRoomForOneUnit(KRNContext *ctx, int32_t *block, int32_t *count, int32_t step, bool *created) {
  *created = false;
  int32_t b = 0;
  if (!KRNIsHeapBlock(ctx, *block)) {
    const int32_t rc = KRNAllocVarData(ctx, step, &b);
    if (rc != KRNOk) return rc;
    *block = b;
    *count = 0;
    *created = true;
    return KRNOk;
  }
  const uint32_t units = KRNHeapBlockUnits(ctx, *block);
  if (static_cast<uint32_t>(*count) < units) return KRNOk;
  const int32_t rc = KRNAllocVarData(ctx, static_cast<int32_t>(units) + step, &b);
  if (rc != KRNOk) return rc;
  std::memcpy(KRNHeapBlockData(ctx, b), KRNHeapBlockData(ctx, *block), 8 * static_cast<size_t>(*count));
  KRNFreeVarData(ctx, *block);
  *block = b;
  return KRNOk;
}

int32_t KRNStoreTopInVarBlock(KRNContext *ctx, int32_t *index) {
  assert(ctx->descTop >= 3);
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  const uint32_t size = d[1];
  if (size > KRNHeapSizeMask - 2) return KRNErrVariableOverflow;
  int32_t b = 0;
  int32_t rc = KRNAllocVarData(ctx, static_cast<int32_t>(size + 2), &b);
  if (rc != KRNOk) return rc;
  KRNFillVarBlock(ctx, b, d, krn::dataAt(ctx, 0));
  krn::popValue(ctx);
  *index = b;
  return KRNOk;
}

int32_t KRNPushVarBlock(KRNContext *ctx, int32_t index, int32_t dataFullCode) {
  const uint32_t *h = KRNVarBlockHeader(ctx, index);
  const uint32_t size = h[1];
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  if (krn::dataExceeds(ctx, size)) return dataFullCode;
  if (size > 0)
    std::memcpy(krn::dataTopAddress(ctx), KRNHeapBlockData(ctx, index) + 2,
                8 * static_cast<size_t>(size));
  krn::pushDescriptor(ctx, h[0], size, h[2]);
  return KRNOk;
}
