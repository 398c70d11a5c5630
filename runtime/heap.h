// The variable heap: one region of 8-byte units holding every variable's value, message texts,
// breakpoint lists, thread records and other engine data that must outlive a call.
//
// A block is one header unit followed by its data units. The first 32-bit word of the header
// unit is the header word: bit 31 the mark of KRN_ClearStack, bit 30 "allocated", bits 0-29 the
// number of data units. Blocks tile the heap from unit 0 to the heap size with no gap. A block
// is named by the index of its first data unit (header index + 1); index 0 is the answer to a
// request of 0 units and -1 means "no block" wherever an index is stored. Indices survive every
// move and growth of the memory block; addresses from KRNHeapBlockData do not.
#pragma once

#include <cstring>

#include "runtime/context.h"

constexpr uint32_t KRNHeapMarkBit = 0x80000000u;
constexpr uint32_t KRNHeapAllocatedBit = 0x40000000u;
constexpr uint32_t KRNHeapSizeMask = 0x3fffffffu;

// The header unit of a heap block. Only `header` is read by the allocator.
struct KRNHeapBlock {
  uint32_t header;
  uint32_t unused;
};
static_assert(sizeof(KRNHeapBlock) == 8, "a heap block header is one unit");

// Allocates a block of `units` data units (the block first fit from the heap start would take,
// merging free neighbours on the way). Returns 0 with *index the block's index (0 for a request of 0 units),
// or 5 ("Variable overflow") when no free block is large enough or the request is negative or
// beyond the 30-bit size field; *index is then left unchanged.
int32_t KRNAllocVarData(KRNContext *ctx, int32_t units, int32_t *index);

// Tells the allocator that the block whose header unit is headerUnit has just become free (a
// freed block, or a free header written, its size in it). Every place that frees a block or
// writes a free header calls it.
void KRNHeapUnitFreed(KRNContext *ctx, uint32_t headerUnit);
// Tells the allocator that the heap's blocks were freed behind its back (the clearing sweep):
// it forgets its hint and its index, whose block went with the others.
void KRNHeapRewritten(KRNContext *ctx);

// Frees a block: clears bit 30 of its header. Indices of 0 or below (no block) are ignored.
void KRNFreeVarData(KRNContext *ctx, int32_t index);

// True when index names a block inside the heap whose header says it is allocated.
bool KRNIsHeapBlock(KRNContext *ctx, int32_t index);

// Number of data units of block index (0 for index 0 or below).
uint32_t KRNHeapBlockUnits(KRNContext *ctx, int32_t index);

// A list of one-unit entries kept in one block (*block, -1 or any non-block index for none; its
// first *count units in use): makes room for one more entry. A list without a block gets one of
// `step` units (*count becomes 0, *created true); a full one is moved into a block `step` units
// larger. 0, or 5 ("Variable overflow") with the list as it was.
int32_t KRNRoomForOneUnit(KRNContext *ctx, int32_t *block, int32_t *count, int32_t step, bool *created);

// True when the blocks tile the heap exactly, from unit 0 to the heap size (debug checks).
bool KRNHeapIsConsistent(KRNContext *ctx);

// Address of the first data unit of block index; valid until the memory block moves or grows.
inline uint64_t *KRNHeapBlockData(KRNContext *ctx, int32_t index) {
  return ctx->heapBase + index;
}

// Header word of the block whose first data unit is index.
inline uint32_t *KRNHeapHeaderWord(KRNContext *ctx, int32_t index) {
  return reinterpret_cast<uint32_t *>(ctx->heapBase + (index - 1));
}

// ---------------------------------------------------------------------------------------------
// Variable value blocks: a 16-byte header {flags, size, aux, fourth word} (the value's
// descriptor words, then a word other code owns) followed by the value's data units, so a
// value of s units takes a block of exactly s + 2 units.

// Moves the value at depth 0 of the value stack into a new variable block and pops it.
// Returns 0 with *index, or 5 when the heap is full (the stack is then unchanged).
int32_t KRNStoreTopInVarBlock(KRNContext *ctx, int32_t *index);

// Pushes a copy of the value held in variable block index. Returns 0, 1 when the descriptor
// stack is full, or 3 (data stack) / dataFullCode when the data does not fit.
int32_t KRNPushVarBlock(KRNContext *ctx, int32_t index, int32_t dataFullCode = 3);

// The descriptor words of the value held in block index.
inline uint32_t *KRNVarBlockHeader(KRNContext *ctx, int32_t index) {
  return reinterpret_cast<uint32_t *>(ctx->heapBase + index);
}

// Writes into block index, allocated with d[1] + 2 units, the value whose descriptor is d and
// whose d[1] data units lie at src: the descriptor words, a zero fourth word, then the data.
inline void KRNFillVarBlock(KRNContext *ctx, int32_t index, const uint32_t *d, const void *src) {
  uint32_t *h = KRNVarBlockHeader(ctx, index);
  const uint32_t size = d[1];
  h[0] = d[0];
  h[1] = size;
  h[2] = d[2];
  h[3] = 0;
  uint64_t *to = KRNHeapBlockData(ctx, index) + 2;
  if (size == 1)
    std::memcpy(to, src, 8);
  else if (size > 0)
    std::memcpy(to, src, 8 * static_cast<size_t>(size));
}
