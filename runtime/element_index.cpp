// Indexes of element offsets for list-family values held in variable blocks.
//
// Each index (a KRNElementIndex of the context) names its value by variable block and the unit
// offset of the value's element header, remembers the value's data size, and keeps in a heap
// block of its own the offsets (from the value's data start, u32 each) of the first `count`
// elements of the run. It is grown on demand, from the end of the last known element. Changes
// reported through KRNElementResized keep it exact: a value grown at its end keeps its prefix, an
// element inside it that changes size shifts the offsets after it, a change before it moves it.
// Debug builds compare every answer with a walk of the run.
#include "runtime/element_index.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "runtime/heap.h"
#include "runtime/list_layout.h"

using namespace krn;

namespace {

// Runs this small, and elements this near the start, are walked: an index would not pay.
constexpr uint32_t kWalkBelowUnits = 64;
constexpr int64_t kWalkBelowElement = 8;

uint32_t *headerOf(KRNContext *ctx, int32_t block, uint32_t offset) {
  return reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, block) + offset);
}

uint8_t *dataOf(KRNContext *ctx, int32_t block, uint32_t offset) {
  return reinterpret_cast<uint8_t *>(KRNHeapBlockData(ctx, block) + offset + 2);
}

uint32_t *offsetsOf(KRNContext *ctx, const KRNElementIndex &e) {
  return reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, e.store));
}

// Element k (0-based) of a run by walking it, or -1.
int64_t walkTo(const uint8_t *data, uint32_t size, int64_t k) {
  uint64_t pos = 0;
  for (int64_t i = 0; i < k; ++i) {
    if (pos + 2 > size) return -1;
    pos += elementUnits(data, pos);
  }
  return pos + 2 <= size ? static_cast<int64_t>(pos) : -1;
}

void forget(KRNElementIndex &e) {
  e.block = 0;
  e.count = 0;
}

KRNElementIndex *findIndex(KRNContext *ctx, int32_t block, uint32_t offset) {
  for (KRNElementIndex &e : ctx->elementIndexes)
    if (e.block == block && e.offset == offset) return &e;
  return nullptr;
}

// The index of the value, made (in the least recently used slot, keeping its store) when there is
// none yet. Its size is checked against the value's: every change is reported, so a difference
// means a change that was not.
KRNElementIndex &indexFor(KRNContext *ctx, int32_t block, uint32_t offset, uint32_t size) {
  KRNElementIndex *e = findIndex(ctx, block, offset);
  if (e == nullptr) {
    e = &ctx->elementIndexes[0];
    for (KRNElementIndex &c : ctx->elementIndexes)
      if (c.block == 0 || (e->block != 0 && c.used < e->used)) e = &c;
    e->block = block;
    e->offset = offset;
    e->size = size;
    e->count = 0;
  }
  assert(e->size == size);
  if (e->size != size) {
    e->size = size;
    e->count = 0;
  }
  e->used = ++ctx->elementIndexClock;
  return *e;
}

// Room for `need` offsets in the store; false when the heap has none.
bool reserve(KRNContext *ctx, KRNElementIndex &e, uint64_t need) {
  if (e.store > 0 && e.capacity >= need) return true;
  uint64_t capacity = std::max<uint64_t>({need, 2 * uint64_t{e.capacity}, 256});
  if ((capacity + 1) / 2 > KRNHeapSizeMask) return false;
  int32_t nb = 0;
  if (KRNAllocVarData(ctx, static_cast<int32_t>((capacity + 1) / 2), &nb) != KRNOk) {
    capacity = need;
    if (KRNAllocVarData(ctx, static_cast<int32_t>((capacity + 1) / 2), &nb) != KRNOk) return false;
  }
  if (e.store > 0) {
    if (e.count > 0)
      std::memcpy(KRNHeapBlockData(ctx, nb), offsetsOf(ctx, e), 4 * static_cast<size_t>(e.count));
    KRNFreeVarData(ctx, e.store);
  }
  e.store = nb;
  e.capacity = static_cast<uint32_t>(capacity);
  return true;
}

// Extends the known prefix until it holds element k (or the run ends); false when the store
// cannot grow.
bool extendTo(KRNContext *ctx, KRNElementIndex &e, int64_t k) {
  const uint8_t *data = dataOf(ctx, e.block, e.offset);
  uint64_t pos = 0;
  if (e.count > 0) {
    const uint32_t last = offsetsOf(ctx, e)[e.count - 1];
    pos = last + elementUnits(data, last);
  }
  while (static_cast<int64_t>(e.count) <= k && pos + 2 <= e.size) {
    if (e.count >= e.capacity && !reserve(ctx, e, uint64_t{e.count} + 1)) return false;
    offsetsOf(ctx, e)[e.count++] = static_cast<uint32_t>(pos);
    pos += elementUnits(data, pos);
  }
  return true;
}

} // namespace

int64_t KRNElementOffsetAt(KRNContext *ctx, int32_t block, uint32_t offset, int64_t k) {
  const uint32_t size = headerOf(ctx, block, offset)[1];
  if (k < 0) return -1;
  if (size < kWalkBelowUnits || k < kWalkBelowElement) return walkTo(dataOf(ctx, block, offset), size, k);
  KRNElementIndex &e = indexFor(ctx, block, offset, size);
  if (k >= static_cast<int64_t>(e.count) && !extendTo(ctx, e, k))
    return walkTo(dataOf(ctx, block, offset), size, k);
  const int64_t at = k < static_cast<int64_t>(e.count) ? offsetsOf(ctx, e)[k] : -1;
  assert(at == walkTo(dataOf(ctx, block, offset), size, k));
  return at;
}

int64_t KRNElementCountAt(KRNContext *ctx, int32_t block, uint32_t offset) {
  const uint32_t size = headerOf(ctx, block, offset)[1];
  const uint8_t *data = dataOf(ctx, block, offset);
  if (size < kWalkBelowUnits) return countElements(data, size);
  KRNElementIndex &e = indexFor(ctx, block, offset, size);
  if (!extendTo(ctx, e, INT64_MAX)) return countElements(data, size);
  assert(static_cast<int64_t>(e.count) == countElements(dataOf(ctx, block, offset), size));
  return e.count;
}

void KRNElementResized(KRNContext *ctx, int32_t block, uint32_t offset, uint32_t oldSize, uint32_t newSize,
                       bool kept) {
  const int64_t delta = static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize);
  const uint64_t changedEnd = uint64_t{offset} + 2 + oldSize;
  for (KRNElementIndex &e : ctx->elementIndexes) {
    if (e.block != block || block == 0) continue;
    const uint64_t start = e.offset, end = start + 2 + uint64_t{e.size};
    if (offset == start) {
      // The value itself: growth at its end keeps the prefix; anything else starts afresh.
      if (kept && delta >= 0)
        e.size = newSize;
      else
        forget(e);
    } else if (offset > start && offset < end) {
      // An element inside the value: the elements after its end move by delta.
      const uint32_t point = static_cast<uint32_t>(changedEnd - start - 2);
      uint32_t *offsets = e.count > 0 ? offsetsOf(ctx, e) : nullptr;
      for (uint32_t *p = offsets ? std::lower_bound(offsets, offsets + e.count, point) : nullptr;
           p && p < offsets + e.count; ++p)
        *p = static_cast<uint32_t>(*p + delta);
      e.size = static_cast<uint32_t>(e.size + delta);
    } else if (offset < start && start < changedEnd) {
      // The value lies inside the changed element: it stays where it is while the element only
      // grew or lost units after it.
      if (!kept || (delta < 0 && end > uint64_t{offset} + 2 + newSize)) forget(e);
    } else if (changedEnd <= start) {
      e.offset = static_cast<uint32_t>(e.offset + delta);
    }
  }
}

void KRNMoveElementIndexes(KRNContext *ctx, int32_t from, int32_t to) {
  if (from <= 0) return;
  for (KRNElementIndex &e : ctx->elementIndexes)
    if (e.block == from) e.block = to;
}

void KRNDropElementIndexes(KRNContext *ctx) {
  std::memset(ctx->elementIndexes, 0, sizeof ctx->elementIndexes);
}

void KRNUpdateEnclosingSizes(KRNContext *ctx, int32_t block, uint32_t offset, int32_t delta) {
  uint32_t *base = reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, block));
  uint64_t cur = 0;
  while (cur < offset) {
    uint32_t *h = base + 2 * cur;
    const uint64_t end = cur + 2 + h[1];
    if (end <= offset) {
      cur = end;
      continue;
    }
    h[1] = static_cast<uint32_t>(static_cast<int64_t>(h[1]) + delta);
    uint64_t next = cur + 2;
    // Within an indexed run, the element that holds the offset is found by its index.
    if (const KRNElementIndex *e = findIndex(ctx, block, static_cast<uint32_t>(cur)); e && e->count > 0) {
      const uint32_t *offsets = offsetsOf(ctx, *e);
      const uint32_t rel = static_cast<uint32_t>(offset - next);
      const uint32_t *p = std::upper_bound(offsets, offsets + e->count, rel);
      if (p != offsets) next += p[-1];
    }
    cur = next;
  }
}
