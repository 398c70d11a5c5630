// The variable store's heap: reference-counted blocks of 8-byte units at the end of the store's
// area, first fit with merging of free neighbours, and packing (which the writer asks for when no
// gap has room).
//
// Invariants: the blocks tile the heap's units from 0 to heapSize without gaps; every slot of
// every group that names a block holds one reference to it, so a count never exceeds the 16
// frames of one variable; the packed flag is set only when no used block follows a free one.
#include <cassert>

#include "document/core/variable_groups.h"

using namespace zrv;

namespace {

// Bits of a block header while packing: the used mark in the size word, and the count less one
// beside the new index in the count word. The area is below 2 GiB, so sizes and indices fit in
// 28 bits, and a count is at most 16.
constexpr uint32_t kUsedMark = 0x80000000u;
constexpr uint32_t kIndexMask = 0x0FFFFFFFu;

// Every slot of every group that has frames.
template <typename Visit> void forEachSlot(ZRVariableMgr *s, Visit visit) {
  int32_t *g = groupRegion(s);
  for (uint32_t k = 0; k < s->groupCount; g += g[kLength], ++k) {
    if (!hasFrames(g)) continue;
    int32_t *slots = row(g, 0);
    for (int32_t i = 0; i < ZRVMaxFrames * g[kVars]; ++i) visit(slots[i]);
  }
}

} // namespace

namespace zrv {

int32_t fit(ZRVariableMgr *s, uint32_t units) {
  for (uint32_t i = 0; i < s->heapSize;) {
    HeapHeader h = header(s, i);
    if (h.count < 1) {
      for (uint32_t j = i + h.size + 1; j < s->heapSize;) {
        const HeapHeader next = header(s, j);
        if (next.count >= 1) break;
        h.size += next.size + 1;
        j = i + h.size + 1;
      }
      setHeader(s, i, h);
      // Room for the value and for the header of the remainder.
      if (h.size >= units + 1) {
        setHeader(s, i, {1, units});
        setHeader(s, i + units + 1, {0, h.size - units - 1});
        return static_cast<int32_t>(i);
      }
    }
    i += h.size + 1;
  }
  return -1;
}

uint64_t freeUnits(ZRVariableMgr *s) {
  uint64_t units = 0;
  for (uint32_t i = 0; i < s->heapSize;) {
    const HeapHeader h = header(s, i);
    if (h.count < 1) units += uint64_t{h.size} + 1;
    i += h.size + 1;
  }
  return units;
}

void release(ZRVariableMgr *s, int32_t b) {
  HeapHeader h = header(s, static_cast<uint32_t>(b));
  h.count -= 1;
  setHeader(s, static_cast<uint32_t>(b), h);
  s->packed = 0;
}

} // namespace zrv

// Three linear passes instead of rewriting every slot for each moved block: (1) give each used
// block its new index, kept in its header; (2) rewrite every slot from the header it names;
// (3) slide the blocks down and restore their headers.
void ZRV_Pack(ZRVariableMgr *s) {
  uint32_t d = 0;
  for (uint32_t i = 0; i < s->heapSize;) {
    HeapHeader h = header(s, i);
    const uint32_t next = i + h.size + 1;
    if (h.count >= 1) {
      assert(h.count <= ZRVMaxFrames && h.size <= kIndexMask && d <= kIndexMask);
      const uint32_t word = d | (static_cast<uint32_t>(h.count - 1) << 28);
      d += h.size + 1;
      h.count = static_cast<int32_t>(word);
      h.size |= kUsedMark;
      setHeader(s, i, h);
    }
    i = next;
  }
  forEachSlot(s, [s](int32_t &slot) {
    if (slot >= 0) slot = static_cast<int32_t>(static_cast<uint32_t>(header(s, static_cast<uint32_t>(slot)).count) & kIndexMask);
  });
  for (uint32_t i = 0; i < s->heapSize;) {
    const HeapHeader h = header(s, i);
    const uint32_t size = h.size & ~kUsedMark;
    const uint32_t next = i + size + 1;
    if (h.size & kUsedMark) {
      const uint32_t word = static_cast<uint32_t>(h.count);
      const uint32_t to = word & kIndexMask;
      if (to != i) std::memmove(heapUnit(s, to), heapUnit(s, i), 8 * (static_cast<size_t>(size) + 1));
      setHeader(s, to, {static_cast<int32_t>(word >> 28) + 1, size});
    }
    i = next;
  }
  if (d < s->heapSize) setHeader(s, d, {0, s->heapSize - d - 1});
  s->packed = 1;
}
