// Layout of the variable store's regions, shared by the store (groups and frames) and its heap.
//
// A group is a run of 32-bit words: length, group id, number of variables n, frames in use,
// current frame, an index of indexWords(n) words (none for fewer than kIndexFrom variables), n
// pairs {name id, flags}, then, once its frames exist, 16 rows of n slots (row f holds frame f's
// values in the order of the pairs). Frames in use is 0 exactly while the frames do not exist.
// The index finds a variable by its name id without walking the pairs: a power of two of
// entries, each a variable's position + 1 (0 empty), placed by a hash of the name id and probed
// onward on collisions; it sits before the pairs so that adding a variable appends to them. A heap block is a header unit {i32 reference count, u32 size} followed by
// that many data units; a count below 1 marks a free block; blocks are named by the unit index
// of their header from the heap start.
//
// Internal to document/core/: the store and its heap include it.
#pragma once

#include <cstring>

#include "document/core/variable_store.h"

namespace zrv {

enum GroupWord : int32_t { kLength, kId, kVars, kFrames, kCurrent, kPairs };
constexpr int32_t kHeaderBytes = 36;

inline int32_t *groupRegion(ZRVariableMgr *s) {
  return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(s) + kHeaderBytes);
}

constexpr int32_t kIndexFrom = 32; // variables from which a group keeps its index

// Words of the index of a group of n variables: a power of two at least 2n, or none.
inline int32_t indexWords(int32_t n) {
  if (n < kIndexFrom) return 0;
  int32_t words = 2 * kIndexFrom;
  while (words < 2 * n) words *= 2;
  return words;
}
inline int32_t *indexEntries(int32_t *g) { return g + kPairs; }
inline const int32_t *indexEntries(const int32_t *g) { return g + kPairs; }
inline int32_t *pairs(int32_t *g) { return g + kPairs + indexWords(g[kVars]); }
inline const int32_t *pairs(const int32_t *g) { return g + kPairs + indexWords(g[kVars]); }
inline int32_t *row(int32_t *g, int32_t f) { return pairs(g) + 2 * g[kVars] + f * g[kVars]; }
inline bool hasFrames(const int32_t *g) { return g[kFrames] > 0; }
// Words of a group with n variables, before and after its frames exist.
inline int32_t lengthWithoutFrames(int32_t n) { return kPairs + indexWords(n) + 2 * n; }
inline int32_t lengthWithFrames(int32_t n) { return kPairs + indexWords(n) + 2 * n + ZRVMaxFrames * n; }

// Words of the group region in use.
inline int64_t usedWords(ZRVariableMgr *s) {
  int32_t *region = groupRegion(s);
  int64_t p = 0;
  for (uint32_t k = 0; k < s->groupCount; ++k) p += region[p];
  return p;
}

struct HeapHeader {
  int32_t count;
  uint32_t size;
};
static_assert(sizeof(HeapHeader) == 8, "a block header is one unit");

inline uint64_t *heapUnit(ZRVariableMgr *s, uint32_t i) {
  return reinterpret_cast<uint64_t *>(s) + s->heapStart + i;
}
inline HeapHeader header(ZRVariableMgr *s, uint32_t i) {
  HeapHeader h;
  std::memcpy(&h, heapUnit(s, i), sizeof h);
  return h;
}
inline void setHeader(ZRVariableMgr *s, uint32_t i, HeapHeader h) { std::memcpy(heapUnit(s, i), &h, sizeof h); }

// Heap operations (variable_heap.cpp).
// The first free run of blocks with room for u data units and a remainder's header becomes a
// block of u units with count 1; -1 when there is none (the heap is not packed for it). A heap
// whose free units F (freeUnits) are one block after packing gives, one after another, blocks of
// u1, u2, ... units while F >= 1 + (u1 + 1) + (u2 + 1) + ...
int32_t fit(ZRVariableMgr *s, uint32_t units);
uint64_t freeUnits(ZRVariableMgr *s);
// Drops one reference to block b.
void release(ZRVariableMgr *s, int32_t b);
// Drops the reference a slot holds and makes it undefined (or marked).
inline void releaseSlot(ZRVariableMgr *s, int32_t *slot, int32_t replacement = ZRVUndefined) {
  if (*slot >= 0) release(s, *slot);
  *slot = replacement;
}

} // namespace zrv
