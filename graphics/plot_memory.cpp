// Plot memory: one region of f64 slots cut into blocks, one used block per instance holding its
// plot records, the rest free. Nothing is allocated: blocks are carved from the region, free
// neighbours are merged by the free-block search and the used blocks are slid together
// ("packed") only when that pays.
//
// Invariants between calls: the blocks tile slots 0 .. slotCount - 1 without gaps; a size slot is
// never 0; an owner has at most one used block; the packed flag is 1 only when no used block
// follows a free one. Every walk steps by whole blocks and stops at the slot count, so a damaged
// size slot ends a walk instead of leaving the region.
#include <cassert>
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"

namespace {

struct FreeSearch {
  int32_t largest = -1;      // slot index of the largest free block, -1 none
  int32_t largestSlots = -1; // its slot count
  int32_t total = 0;         // free slots in all
};

// The size of the block at slot s; a damaged size (0, not a number, past the end) is read as
// the rest of the region, used, so that walks end there.
int32_t blockSize(ZRPlotMemory *mem, int32_t s) {
  const int32_t size = ZRSlotInt(ZRPlotSlots(mem)[s]);
  const int32_t rest = mem->slotCount - s;
  if (size == 0 || size > rest || size < -rest) return rest;
  return size;
}

int32_t blockStep(int32_t size) { return size > 0 ? size : -size; }

// Merges runs of free blocks and finds the largest one (the earliest of equal ones).
FreeSearch searchFree(ZRPlotMemory *mem) {
  FreeSearch f;
  double *slot = ZRPlotSlots(mem);
  int32_t previousFree = -1;
  for (int32_t s = 0; s < mem->slotCount;) {
    const int32_t size = blockSize(mem, s);
    if (size > 0) {
      previousFree = -1;
      s += size;
      continue;
    }
    f.total += -size;
    int32_t current = s;
    if (previousFree >= 0) {
      slot[previousFree] = static_cast<double>(ZRSlotInt(slot[previousFree]) + size);
      current = previousFree;
    }
    const int32_t slots = -ZRSlotInt(slot[current]);
    if (slots > f.largestSlots) {
      f.largest = current;
      f.largestSlots = slots;
    }
    previousFree = current;
    s += -size;
  }
  return f;
}

// Slot index of owner's used block, or -1.
int32_t findBlock(ZRPlotMemory *mem, int32_t owner) {
  const double *slot = ZRPlotSlots(mem);
  for (int32_t s = 0; s < mem->slotCount;) {
    const int32_t size = blockSize(mem, s);
    if (size > 0 && size >= 2 && ZRSlotInt(slot[s + 1]) == owner) return s;
    s += blockStep(size);
  }
  return -1;
}

// Slides the used blocks to the start; returns the first slot after them.
int32_t pack(ZRPlotMemory *mem) {
  double *slot = ZRPlotSlots(mem);
  int32_t d = 0;
  for (int32_t s = 0; s < mem->slotCount;) {
    const int32_t size = blockSize(mem, s);
    if (size > 0) {
      if (s != d) std::memmove(slot + d, slot + s, sizeof(double) * static_cast<size_t>(size));
      d += size;
    }
    s += blockStep(size);
  }
  if (d < mem->slotCount) slot[d] = -static_cast<double>(mem->slotCount - d);
  mem->packed = 1;
  return d;
}

} // namespace

int32_t ZRSlotInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void ZRInitPlotBlocks(ZRPlotMemory *mem, int32_t n) {
  mem->slotCount = n > 4 ? n - 4 : 0;
  mem->packed = 1;
  if (mem->slotCount > 0) ZRPlotSlots(mem)[0] = -static_cast<double>(mem->slotCount);
}

double *ZRPackPlots(ZRPlotMemory *mem) { return ZRPlotSlots(mem) + pack(mem) + 2; }

int32_t ZRResizePlotBlocks(ZRPlotMemory *mem, int32_t n) {
  const int32_t m = n > 4 ? n - 4 : 0;
  const int32_t c = mem->slotCount;
  if (m == c) return 0;
  double *slot = ZRPlotSlots(mem);
  if (m > c) {
    slot[c] = -static_cast<double>(m - c);
    mem->slotCount = m;
    return 0;
  }
  const int32_t used = pack(mem);
  if (m <= used) return ZRErrExhaustedResources;
  slot[used] = -static_cast<double>(m - used);
  mem->slotCount = m;
  return 0;
}

int32_t ZRMoveAndExpandPlotBlocks(ZRPlotMemory *from, ZRPlotMemory *to, int32_t n) {
  ZRPlotMemory header = *from;
  if (from != to && header.slotCount > 0) {
    // The slots up to the end of the last used block move; the free blocks after it become one,
    // of which only the size slot is written, so that the free room is never read or written
    // (a large plot memory that holds little costs little to move).
    int32_t end = 0;
    for (int32_t s = 0; s < header.slotCount;) {
      const int32_t size = blockSize(from, s);
      s += blockStep(size);
      if (size > 0) end = s;
    }
    if (end > 0) std::memmove(ZRPlotSlots(to), ZRPlotSlots(from), sizeof(double) * static_cast<size_t>(end));
    if (end < header.slotCount) ZRPlotSlots(to)[end] = -static_cast<double>(header.slotCount - end);
  }
  *to = header;
  return ZRResizePlotBlocks(to, n);
}

void ZRGetPlotFreeBlock(ZRPlotMemory *mem, double **data, int32_t *size, int32_t mayPack,
                        int32_t *totalFree) {
  FreeSearch f = searchFree(mem);
  if (mayPack && 2 * static_cast<int64_t>(f.largestSlots) < f.total && f.total > mem->slotCount / 8 &&
      !mem->packed) {
    pack(mem);
    f = searchFree(mem);
  }
  // Without any free block the data size is -3 and the address (slot 1) must not be used.
  if (data) *data = ZRPlotSlots(mem) + f.largest + 2;
  if (size) *size = f.largestSlots - 2;
  if (totalFree) *totalFree = f.total;
}

void ZRUsePlotFreeBlock(ZRPlotMemory *mem, int32_t owner, double *data, int32_t used) {
  double *slot = ZRPlotSlots(mem);
  const int64_t b = (data - slot) - 2;
  if (b < 0 || b >= mem->slotCount || used < 0) return;
  const int32_t f = ZRSlotInt(slot[b]);
  assert(f < 0 && used + 2 <= -f);
  if (f >= 0 || used + 2 > -f) return; // the writers never pass the capacity
  slot[b + 1] = owner;
  if (f != -(used + 2)) slot[b + used + 2] = static_cast<double>(f + used + 2);
  slot[b] = used + 2;
}

int32_t ZRGetPlotBlock(ZRPlotMemory *mem, int32_t owner, double **data, int32_t *length) {
  const int32_t b = findBlock(mem, owner);
  if (b < 0) return 0;
  if (data) *data = ZRPlotSlots(mem) + b + 2;
  if (length) *length = ZRSlotInt(ZRPlotSlots(mem)[b]) - 2;
  return 1;
}

void ZRReleasePlotBlock(ZRPlotMemory *mem, int32_t owner) {
  const int32_t b = findBlock(mem, owner);
  if (b < 0) return;
  double *slot = ZRPlotSlots(mem);
  slot[b] = -slot[b];
  mem->packed = 0;
}

int32_t ZROpenPlotBlock(ZRPlotMemory *mem, int32_t owner, double **data, int32_t *length,
                        int32_t *capacity) {
  double *slot = ZRPlotSlots(mem);
  double *freeData = nullptr;
  int32_t freeSize = 0, total = 0;
  ZRGetPlotFreeBlock(mem, &freeData, &freeSize, 0, &total);
  int32_t b = findBlock(mem, owner);
  if (b < 0) {
    *data = freeData;
    *length = 0;
    *capacity = freeSize;
    return 1;
  }
  const int32_t z = ZRSlotInt(slot[b]);
  const int32_t records = z - 2;
  const int32_t next = b + z;
  if (next < mem->slotCount) {
    const int32_t following = blockSize(mem, next);
    if (following < 0 && records + static_cast<int64_t>(-following) >= total / 2) {
      slot[b] = -static_cast<double>(z - following);
      *data = slot + b + 2;
      *length = records;
      *capacity = records - following;
      return 1;
    }
  }
  if (total > 2 * static_cast<int64_t>(freeSize)) {
    ZRGetPlotFreeBlock(mem, &freeData, &freeSize, 1, &total);
    b = findBlock(mem, owner);
  }
  if (freeSize < records) {
    // No free block holds the records: leave them where they are and report a capacity below
    // their length, so that the next write fails with 10001 and the memory grows.
    *data = slot + b + 2;
    *length = records;
    *capacity = freeSize;
    return 0;
  }
  std::memcpy(freeData, slot + b + 2, sizeof(double) * static_cast<size_t>(records));
  slot[b] = -slot[b];
  mem->packed = 0;
  *data = freeData;
  *length = records;
  *capacity = freeSize;
  return 1;
}

void ZRGetPlotBlockFreeMem(ZRPlotMemory *mem, double **data, int32_t *bytes) {
  int32_t size = 0;
  ZRGetPlotFreeBlock(mem, data, &size, 1, nullptr);
  if (bytes) *bytes = 8 * size;
}
