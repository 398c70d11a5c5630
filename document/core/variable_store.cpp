// The variable store: its header and regions, the groups of variables (one per instance) and
// their undo frames, and the values written into them.
//
// Invariants between calls (see variable_groups.h for the layout): groups lie back to back from
// the start of the group region; in a group with frames 1 <= frames in use <= 16 and
// 0 <= current < frames in use, and the rows at or beyond frames in use hold only -2; a frame
// costs one word per variable, and a value that did not change between frames is one heap block
// shared by reference count. A write is done whole or not at all: the old values stay until
// every new one has its room, and undo frames are forgotten for room only when the caller allows
// it (it grows the block first where it can). An old value that no other frame holds gives its
// block to the new one when it is large enough, so that a value written again and again stays in
// one place.
#include <algorithm>
#include <cassert>

#include "document/document.h"
#include "document/core/variable_groups.h"

using namespace zrv;

namespace {

constexpr int32_t kMinAreaSize = 8192;
constexpr int64_t kGroupReserve = 128; // words kept free in the group region

uint32_t groupCapacityFor(int32_t size) { return static_cast<uint32_t>((size - kHeaderBytes) / 32); }

void layOut(ZRVariableMgr *s, int32_t size) {
  s->size = static_cast<uint32_t>(size);
  s->groupCapacity = groupCapacityFor(size);
  s->heapSize = static_cast<uint32_t>((size - 4 * static_cast<int64_t>(s->groupCapacity) - kHeaderBytes) / 8);
  s->heapStart = static_cast<uint32_t>(size / 8) - s->heapSize;
}

// The group of id, or null.
int32_t *findGroup(ZRVariableMgr *s, int32_t id) {
  int32_t *g = groupRegion(s);
  for (uint32_t k = 0; k < s->groupCount; g += g[kLength], ++k)
    if (g[kId] == id) return g;
  return nullptr;
}

// Shifts everything after group g by delta words (positive: makes room at g's end).
void shiftFollowing(ZRVariableMgr *s, int32_t *g, int64_t delta) {
  int32_t *end = groupRegion(s) + usedWords(s);
  int32_t *from = g + g[kLength];
  std::memmove(from + delta, from, sizeof(int32_t) * static_cast<size_t>(end - from));
}

uint32_t hashOf(int32_t nameId) {
  const uint32_t h = static_cast<uint32_t>(nameId) * 2654435761u;
  return h ^ (h >> 16);
}

// The index entry of a name id: the one naming its variable, or the empty one where it would go.
const int32_t *indexEntry(const int32_t *g, int32_t nameId) {
  const uint32_t mask = static_cast<uint32_t>(indexWords(g[kVars])) - 1;
  const int32_t *entries = indexEntries(g);
  const int32_t *p = pairs(g);
  for (uint32_t at = hashOf(nameId) & mask;; at = (at + 1) & mask)
    if (entries[at] == 0 || p[2 * (entries[at] - 1)] == nameId) return entries + at;
}

int32_t variableIndex(const int32_t *g, int32_t nameId) {
  if (g[kVars] < kIndexFrom) {
    const int32_t *p = pairs(g);
    for (int32_t i = 0; i < g[kVars]; ++i)
      if (p[2 * i] == nameId) return i;
    return -1;
  }
  return *indexEntry(g, nameId) - 1;
}

// The index made again for the group's pairs.
void reindex(int32_t *g) {
  std::fill(indexEntries(g), indexEntries(g) + indexWords(g[kVars]), 0);
  if (g[kVars] < kIndexFrom) return;
  const int32_t *p = pairs(g);
  for (int32_t i = 0; i < g[kVars]; ++i) *const_cast<int32_t *>(indexEntry(g, p[2 * i])) = i + 1;
}

// The slot of variable nameId in frame current - back of group id.
struct SlotRef {
  int32_t *group = nullptr;
  int32_t *slot = nullptr;
  int32_t frame = 0;
  int32_t status = 0;
};

SlotRef findSlot(ZRVariableMgr *s, int32_t id, int32_t back, int32_t nameId) {
  SlotRef r;
  r.group = findGroup(s, id);
  if (r.group == nullptr || !hasFrames(r.group)) {
    r.status = ZRErrNonexistentUndoSet;
    return r;
  }
  r.frame = r.group[kCurrent] - back;
  if (back < 0 || r.frame < 0) {
    r.status = ZRErrNonexistentUndoSet;
    return r;
  }
  const int32_t v = variableIndex(r.group, nameId);
  if (v < 0) {
    r.status = ZRErrVarNotFound;
    return r;
  }
  r.slot = row(r.group, r.frame) + v;
  return r;
}

void releaseRow(ZRVariableMgr *s, int32_t *g, int32_t f) {
  int32_t *slots = row(g, f);
  for (int32_t i = 0; i < g[kVars]; ++i) releaseSlot(s, slots + i);
}

// Forgets frame 0: its values are released and the later rows move down by one.
void forgetOldest(ZRVariableMgr *s, int32_t *g) {
  const int32_t n = g[kVars];
  releaseRow(s, g, 0);
  std::memmove(row(g, 0), row(g, 1), sizeof(int32_t) * static_cast<size_t>(n * (ZRVMaxFrames - 1)));
  std::fill(row(g, ZRVMaxFrames - 1), row(g, ZRVMaxFrames - 1) + n, static_cast<int32_t>(ZRVUndefined));
  g[kFrames] -= 1;
  g[kCurrent] = std::max(g[kCurrent] - 1, 0);
}

// Drops the newest frame; the current frame follows when it was that one.
void dropNewest(ZRVariableMgr *s, int32_t *g) {
  g[kFrames] -= 1;
  releaseRow(s, g, g[kFrames]);
  if (g[kCurrent] >= g[kFrames]) g[kCurrent] = g[kFrames] - 1;
}

} // namespace

int32_t ZRV_InitVariableMgr(ZRVariableMgr **store, void *area, int32_t size) {
  if (size < kMinAreaSize) return ZRErrTooSmallUndoBuf;
  ZRVariableMgr *s = static_cast<ZRVariableMgr *>(area);
  std::memset(s, 0, sizeof *s);
  s->maxFrames = ZRVMaxFrames;
  layOut(s, size);
  setHeader(s, 0, {0, s->heapSize - 1});
  s->packed = 1;
  if (store) *store = s;
  return 0;
}

int32_t ZRV_ExpandVariableMgr(ZRVariableMgr *s, int32_t newSize) {
  if (newSize < static_cast<int64_t>(s->size)) return ZRErrTooSmallUndoBuf;
  if (newSize == static_cast<int64_t>(s->size)) return 0;
  const uint32_t oldStart = s->heapStart, oldSize = s->heapSize;
  layOut(s, newSize);
  uint64_t *base = reinterpret_cast<uint64_t *>(s);
  std::memmove(base + s->heapStart, base + oldStart, 8 * static_cast<size_t>(oldSize));
  if (s->heapSize > oldSize) setHeader(s, oldSize, {0, s->heapSize - oldSize - 1});
  return 0;
}

int32_t ZRV_MoveVariableMgr(ZRVariableMgr *s, void *newArea, int32_t newSize) {
  if (newSize < static_cast<int64_t>(s->size)) return ZRErrTooSmallUndoBuf;
  uint8_t *const from = reinterpret_cast<uint8_t *>(s);
  uint8_t *const to = static_cast<uint8_t *>(newArea);
  // The heap's units up to the end of its last used block (a damaged size ends the walk there).
  uint32_t end = 0;
  for (uint32_t i = 0; i < s->heapSize;) {
    const HeapHeader h = header(s, i);
    const uint64_t next = uint64_t{i} + h.size + 1;
    if (next > s->heapSize) {
      end = s->heapSize;
      break;
    }
    if (h.count >= 1) end = static_cast<uint32_t>(next);
    i = static_cast<uint32_t>(next);
  }
  const size_t lowBytes = kHeaderBytes + 4 * static_cast<size_t>(usedWords(s));
  ZRVariableMgr grown = *s;
  layOut(&grown, newSize);
  // The heap lies above the groups in both places and moves up: it goes first, then the groups
  // and the header, so that nothing is overwritten before it is read.
  std::memmove(to + 8 * size_t{grown.heapStart}, from + 8 * size_t{s->heapStart}, 8 * size_t{end});
  std::memmove(to, from, lowBytes);
  ZRVariableMgr *moved = reinterpret_cast<ZRVariableMgr *>(to);
  *moved = grown;
  if (end < moved->heapSize) setHeader(moved, end, {0, moved->heapSize - end - 1});
  return 0;
}

int32_t ZRV_CreateNewGroup(ZRVariableMgr *s, int32_t id) {
  if (findGroup(s, id) != nullptr) return ZRErrVarDuplicate;
  const int64_t used = usedWords(s);
  if (used + lengthWithoutFrames(0) + kGroupReserve > s->groupCapacity) return ZRErrTooManyVarInUndoBuf;
  int32_t *g = groupRegion(s) + used;
  g[kLength] = lengthWithoutFrames(0);
  g[kId] = id;
  g[kVars] = 0;
  g[kFrames] = 0;
  g[kCurrent] = 0;
  s->groupCount += 1;
  return 0;
}

int32_t ZRV_DeleteGroup(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr) return ZRErrNonexistentUndoSet;
  if (hasFrames(g))
    for (int32_t f = 0; f < ZRVMaxFrames; ++f) releaseRow(s, g, f);
  const int32_t length = g[kLength];
  shiftFollowing(s, g, -length);
  s->groupCount -= 1;
  return 0;
}

int32_t ZRV_ChangeGroupId(ZRVariableMgr *s, int32_t oldId, int32_t newId) {
  int32_t *g = findGroup(s, oldId);
  if (g == nullptr) return ZRErrNonexistentUndoSet;
  if (oldId != newId && findGroup(s, newId) != nullptr) return ZRErrVarDuplicate;
  g[kId] = newId;
  return 0;
}

int32_t ZRV_AddVariable(ZRVariableMgr *s, int32_t id, int32_t nameId, uint8_t nonDumpable) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr) return ZRErrNonexistentUndoSet;
  if (variableIndex(g, nameId) >= 0) return ZRErrVarDuplicate;
  // The rows come after the pairs: a group with frames cannot take another variable.
  if (hasFrames(g)) return ZRErrTooManyVarInUndoBuf;
  const int32_t n = g[kVars] + 1;
  const int32_t growth = lengthWithoutFrames(n) - g[kLength];
  if (usedWords(s) + growth + static_cast<int64_t>(ZRVMaxFrames) * n + kGroupReserve > s->groupCapacity)
    return ZRErrTooManyVarInUndoBuf;
  shiftFollowing(s, g, growth);
  // A larger index (its size doubles) moves the pairs up and is made again; else the new pair
  // is appended and entered.
  const int32_t moved = indexWords(n) - indexWords(n - 1);
  if (moved > 0) std::memmove(pairs(g) + moved, pairs(g), sizeof(int32_t) * 2 * static_cast<size_t>(n - 1));
  g[kVars] = n;
  g[kLength] = lengthWithoutFrames(n);
  int32_t *p = pairs(g);
  p[2 * (n - 1)] = nameId;
  p[2 * (n - 1) + 1] = nonDumpable ? ZRVNonDumpable : 0;
  if (moved > 0 || n == kIndexFrom) reindex(g);
  else if (n > kIndexFrom) *const_cast<int32_t *>(indexEntry(g, nameId)) = n;
  return 0;
}

int32_t ZRV_ClearVariables(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr) return ZRErrNonexistentUndoSet;
  const int32_t n = g[kVars];
  if (!hasFrames(g)) {
    const int64_t growth = lengthWithFrames(n) - g[kLength];
    if (usedWords(s) + growth > s->groupCapacity) return ZRErrTooManyVarInUndoBuf;
    shiftFollowing(s, g, growth);
    g[kLength] = lengthWithFrames(n);
  } else {
    for (int32_t f = 0; f < ZRVMaxFrames; ++f) releaseRow(s, g, f);
  }
  std::fill(row(g, 0), row(g, 0) + ZRVMaxFrames * n, static_cast<int32_t>(ZRVUndefined));
  g[kFrames] = 1;
  g[kCurrent] = 0;
  return 0;
}

int32_t ZRV_IsVariable(ZRVariableMgr *s, int32_t id, int32_t nameId) {
  const int32_t *g = findGroup(s, id);
  return g != nullptr && variableIndex(g, nameId) >= 0 ? 1 : 0;
}

int32_t ZRV_GetVarIndexFromId(ZRVariableMgr *s, int32_t id, int32_t nameId, int32_t *index) {
  const int32_t *g = findGroup(s, id);
  if (index) *index = -1;
  if (g == nullptr) return ZRErrNonexistentUndoSet;
  const int32_t v = variableIndex(g, nameId);
  if (v < 0) return ZRErrVarNotFound;
  if (index) *index = v;
  return 0;
}

int32_t ZRV_GetVarIdFromIndex(ZRVariableMgr *s, int32_t id, int32_t index, uint8_t skipNonDumpable,
                              int32_t *nameId) {
  const int32_t *g = findGroup(s, id);
  if (g == nullptr) return ZRErrNonexistentUndoSet;
  const int32_t *p = pairs(g);
  if (!skipNonDumpable) {
    if (index < 0 || index >= g[kVars]) return ZRErrVarNotFound;
    if (nameId) *nameId = p[2 * index];
    return 0;
  }
  for (int32_t i = 0, k = 0; i < g[kVars]; ++i) {
    if (p[2 * i + 1] & ZRVNonDumpable) continue;
    if (k++ == index) {
      if (nameId) *nameId = p[2 * i];
      return 0;
    }
  }
  return ZRErrVarNotFound;
}

int32_t ZRV_GetVariable(ZRVariableMgr *s, int32_t id, int32_t back, int32_t nameId, int32_t *size,
                        void **data) {
  if (size) *size = 0;
  if (data) *data = nullptr;
  const SlotRef r = findSlot(s, id, back, nameId);
  if (r.status != 0) return r.status;
  if (*r.slot >= 0) {
    const uint32_t b = static_cast<uint32_t>(*r.slot);
    if (size) *size = static_cast<int32_t>(header(s, b).size);
    if (data) *data = heapUnit(s, b + 1);
  }
  return 0;
}

namespace {

// One write of several values (ZRV_SetVariables) into frame target of group g. The first
// kKnown values are asked for once: their variable index (-1 when left out or when a later value
// is for the same variable) and size are kept.
constexpr int32_t kKnown = 16;

struct Write {
  ZRVariableMgr *s;
  int32_t *g;
  int32_t target;
  int32_t count;
  ZRVValueFn values;
  void *user;
  int32_t index[kKnown];
  int32_t size[kKnown];
};

// Whether a value after k is for nameId.
bool laterValueFor(const Write &w, int32_t k, int32_t nameId) {
  for (int32_t j = k + 1; j < w.count; ++j) {
    int32_t other = 0;
    if (w.values(w.user, j, &other, nullptr) && other == nameId) return true;
  }
  return false;
}

// Value k: its variable's index and its size; false when it is left out or a later value is for
// the same variable (the later one is stored).
bool valueOf(const Write &w, int32_t k, int32_t *v, int32_t *size) {
  if (k < kKnown) {
    *v = w.index[k];
    *size = w.size[k];
    return *v >= 0;
  }
  int32_t nameId = 0;
  if (!w.values(w.user, k, &nameId, size) || laterValueFor(w, k, nameId)) return false;
  *v = variableIndex(w.g, nameId);
  return true;
}

// Checks every value (10010 for an unknown variable, 10009 for a negative size) and keeps what
// the first kKnown are.
int32_t checkValues(Write &w) {
  for (int32_t k = 0; k < w.count; ++k) {
    int32_t nameId = 0, size = 0;
    const bool given = w.values(w.user, k, &nameId, &size);
    const int32_t v = given ? variableIndex(w.g, nameId) : -1;
    if (given && v < 0) return ZRErrVarNotFound;
    if (given && size < 0) return ZRErrVarTooLargeForUndo;
    if (k >= kKnown) continue;
    w.index[k] = given && !laterValueFor(w, k, nameId) ? v : -1;
    w.size[k] = size;
  }
  return 0;
}

int32_t *slotOf(const Write &w, int32_t v) { return row(w.g, w.target) + v; }

// While a write places its values, a new block's first unit keeps the value its slot held
// before (and that value's reference): the write is undone from it, or it is released when the
// write is done. The heap is not packed meanwhile, so the kept block index stays good.
//
// An old value that no other frame holds and whose block has room for the new one takes it in
// place instead: its slot keeps naming it, its header carries the count kInPlace (no block has
// more references than the 16 frames) until the write is done or undone, and the new value is
// copied over the old one only when every value of the write has its room. Successive writes of
// a value then stay where the first one landed.
constexpr int32_t kInPlace = 0x40000000;

bool takesInPlace(ZRVariableMgr *s, int32_t slot, int32_t size) {
  if (slot < 0) return false;
  const HeapHeader h = header(s, static_cast<uint32_t>(slot));
  return h.count == 1 && h.size >= static_cast<uint32_t>(size);
}

bool isInPlace(ZRVariableMgr *s, int32_t b) { return header(s, static_cast<uint32_t>(b)).count == kInPlace; }

// Block b, marked in place (kInPlace) or not (1).
void markInPlace(ZRVariableMgr *s, int32_t b, bool inPlace) {
  HeapHeader h = header(s, static_cast<uint32_t>(b));
  h.count = inPlace ? kInPlace : 1;
  setHeader(s, static_cast<uint32_t>(b), h);
}

// Block b, which takes a value of units in place: its units beyond them become a free block.
void fitInPlace(ZRVariableMgr *s, int32_t b, uint32_t units) {
  const uint32_t at = static_cast<uint32_t>(b), room = header(s, at).size;
  setHeader(s, at, {1, units});
  if (room == units) return;
  setHeader(s, at + units + 1, {0, room - units - 1});
  s->packed = 0;
}

int32_t keptValue(ZRVariableMgr *s, int32_t b) {
  int64_t kept = 0;
  std::memcpy(&kept, heapUnit(s, static_cast<uint32_t>(b) + 1), sizeof kept);
  return static_cast<int32_t>(kept);
}

// Takes back the new blocks of the values before k: every slot names its old value again.
void unplace(const Write &w, int32_t k) {
  int32_t v = 0, size = 0;
  while (k-- > 0) {
    if (!valueOf(w, k, &v, &size) || size == 0) continue;
    int32_t *slot = slotOf(w, v);
    const int32_t b = *slot;
    if (isInPlace(w.s, b)) {
      markInPlace(w.s, b, false);
      continue;
    }
    *slot = keptValue(w.s, b);
    release(w.s, b);
  }
}

// Gives every value of size > 0 its room: the block of its old value when it takes it in place,
// else a new block named by its slot, its old value kept in the block; false, with everything as
// it was, when one does not fit among the free blocks.
bool placeAll(const Write &w) {
  int32_t v = 0, size = 0;
  for (int32_t k = 0; k < w.count; ++k) {
    if (!valueOf(w, k, &v, &size) || size == 0) continue;
    if (takesInPlace(w.s, *slotOf(w, v), size)) {
      markInPlace(w.s, *slotOf(w, v), true);
      continue;
    }
    const int32_t b = fit(w.s, static_cast<uint32_t>(size));
    if (b < 0) {
      unplace(w, k);
      return false;
    }
    int32_t *slot = slotOf(w, v);
    const int64_t kept = *slot;
    std::memcpy(heapUnit(w.s, static_cast<uint32_t>(b) + 1), &kept, sizeof kept);
    *slot = b;
  }
  return true;
}

bool isExclusive(ZRVariableMgr *s, int32_t slot) { return slot >= 0 && header(s, static_cast<uint32_t>(slot)).count == 1; }

// The room of the old values that no other frame shares, used for the new ones when that
// makes all of them fit (never for some only: the write would then be neither done nor undone).
bool placeOverOldValues(const Write &w) {
  uint64_t need = 1, room = freeUnits(w.s);
  int32_t v = 0, size = 0;
  for (int32_t k = 0; k < w.count; ++k) {
    if (!valueOf(w, k, &v, &size)) continue;
    if (size > 0) need += uint64_t(size) + 1;
    const int32_t old = *slotOf(w, v);
    if (isExclusive(w.s, old)) room += uint64_t{header(w.s, static_cast<uint32_t>(old)).size} + 1;
  }
  if (room < need) return false;
  for (int32_t k = 0; k < w.count; ++k) {
    if (!valueOf(w, k, &v, &size)) continue;
    int32_t *slot = slotOf(w, v);
    if (isExclusive(w.s, *slot)) releaseSlot(w.s, slot);
  }
  ZRV_Pack(w.s);
  const bool placed = placeAll(w);
  assert(placed); // the free units are one block of at least need units
  return placed;
}

// Whether the write stores a value of a nondumpable variable: its change cannot be undone.
bool changesNonDumpable(const Write &w) {
  int32_t v = 0, size = 0;
  for (int32_t k = 0; k < w.count; ++k)
    if (valueOf(w, k, &v, &size) && size > 0 && (pairs(w.g)[2 * v + 1] & ZRVNonDumpable)) return true;
  return false;
}

// Frees room by forgetting frames: those before the target that a nondumpable variable's change
// forgets anyway, then the oldest while one older than the target stays, then those after the
// target. False when none is left to forget.
bool forgetFrameForRoom(Write &w) {
  if (w.target >= 2 || (w.target == 1 && changesNonDumpable(w))) {
    forgetOldest(w.s, w.g);
    --w.target;
    return true;
  }
  if (w.g[kFrames] - 1 > w.target) {
    dropNewest(w.s, w.g);
    return true;
  }
  return false;
}

// What a write stored: at least one value, and a value of a nondumpable variable.
struct Committed {
  bool stored = false;
  bool nonDumpable = false;
};

// The values have their room: the old values go and the caller copies the new ones in.
Committed commit(const Write &w, ZRVPlaceFn place) {
  int32_t v = 0, size = 0;
  Committed done;
  for (int32_t k = 0; k < w.count; ++k) {
    if (!valueOf(w, k, &v, &size)) continue;
    done.stored = true;
    int32_t *slot = slotOf(w, v);
    if (size == 0) {
      releaseSlot(w.s, slot, ZRVEmpty);
      continue;
    }
    done.nonDumpable = done.nonDumpable || (pairs(w.g)[2 * v + 1] & ZRVNonDumpable);
    if (isInPlace(w.s, *slot)) {
      fitInPlace(w.s, *slot, static_cast<uint32_t>(size));
    } else {
      const int32_t kept = keptValue(w.s, *slot);
      if (kept >= 0) release(w.s, kept);
    }
    place(w.user, k, heapUnit(w.s, static_cast<uint32_t>(*slot) + 1));
  }
  return done;
}

struct OneValue {
  int32_t nameId, size;
  void *data;
};

bool oneValue(void *user, int32_t, int32_t *nameId, int32_t *size) {
  const OneValue *one = static_cast<const OneValue *>(user);
  *nameId = one->nameId;
  if (size) *size = one->size;
  return true;
}

void placeOne(void *user, int32_t, void *data) { static_cast<OneValue *>(user)->data = data; }

} // namespace

int32_t ZRV_SetVariables(ZRVariableMgr *s, int32_t id, int32_t selector, int32_t count, ZRVValueFn values,
                         ZRVPlaceFn place, void *user, int32_t mode) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr || !hasFrames(g)) return ZRErrNonexistentUndoSet;
  Write w; // the kept values are filled in by checkValues (left unset here: a write is a hot path)
  w.s = s;
  w.g = g;
  w.target = selector >= 0 ? g[kCurrent] - selector : 0;
  w.count = count;
  w.values = values;
  w.user = user;
  if (w.target < 0) return ZRErrNonexistentUndoSet;
  const int32_t rc = checkValues(w);
  if (rc != 0) return rc;
  // First among the gaps, then packed, then over the old values; only then, when allowed, is an
  // undo frame forgotten, and the steps are tried again.
  while (!placeAll(w)) {
    if (!s->packed) {
      ZRV_Pack(s);
      if (placeAll(w)) break;
    }
    if (placeOverOldValues(w)) break;
    if (!(mode & ZRVForgetFrames) || !forgetFrameForRoom(w)) return ZRErrVarTooLargeForUndo;
  }
  const Committed done = commit(w, place);
  // A change of a nondumpable variable cannot be undone: the frames before it are forgotten.
  if (done.nonDumpable)
    for (; w.target > 0; --w.target) forgetOldest(s, g);
  // Redo would bring back what the write replaced; a write that stored nothing replaced nothing.
  if ((mode & ZRVDropRedo) && done.stored)
    while (g[kFrames] - 1 > w.target) dropNewest(s, g);
  return 0;
}

int32_t ZRV_SetVariable(ZRVariableMgr *s, int32_t id, int32_t selector, int32_t nameId, int32_t size,
                        void **data, int32_t mode) {
  if (data) *data = nullptr;
  OneValue one{nameId, size, nullptr};
  const int32_t rc = ZRV_SetVariables(s, id, selector, 1, oneValue, placeOne, &one, mode);
  if (rc == 0 && data) *data = one.data;
  return rc;
}

int32_t ZRV_UndefineVariable(ZRVariableMgr *s, int32_t id, int32_t back, int32_t nameId, uint8_t mark) {
  const SlotRef r = findSlot(s, id, back, nameId);
  if (r.status != 0) return r.status;
  releaseSlot(s, r.slot, mark ? ZRVMarked : ZRVUndefined);
  return 0;
}

int32_t ZRV_IsVariableDefined(ZRVariableMgr *s, int32_t id, int32_t back, int32_t nameId) {
  const SlotRef r = findSlot(s, id, back, nameId);
  return r.status == 0 && *r.slot >= ZRVEmpty ? 1 : 0;
}

int32_t ZRV_IsVariableMarked(ZRVariableMgr *s, int32_t id, int32_t back, int32_t nameId) {
  const SlotRef r = findSlot(s, id, back, nameId);
  return r.status == 0 && *r.slot < ZRVUndefined ? 1 : 0;
}

int32_t ZRV_RemoveMarks(ZRVariableMgr *s, int32_t id, int32_t back) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr || !hasFrames(g) || back < 0 || g[kCurrent] - back < 0) return ZRErrNonexistentUndoSet;
  int32_t *slots = row(g, g[kCurrent] - back);
  for (int32_t i = 0; i < g[kVars]; ++i)
    if (slots[i] < ZRVUndefined) slots[i] = ZRVUndefined;
  return 0;
}

int32_t ZRV_CreateNewFrame(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr || !hasFrames(g)) return ZRErrNonexistentUndoSet;
  while (g[kFrames] > g[kCurrent] + 1) dropNewest(s, g); // the redo frames are lost
  if (g[kFrames] == ZRVMaxFrames) forgetOldest(s, g);
  const int32_t n = g[kVars];
  const int32_t *last = row(g, g[kFrames] - 1);
  int32_t *next = row(g, g[kFrames]);
  for (int32_t i = 0; i < n; ++i) {
    next[i] = last[i];
    if (next[i] >= 0) {
      HeapHeader h = header(s, static_cast<uint32_t>(next[i]));
      h.count += 1;
      setHeader(s, static_cast<uint32_t>(next[i]), h);
    }
  }
  g[kCurrent] = g[kFrames];
  g[kFrames] += 1;
  return 0;
}

int32_t ZRV_PopFrame(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr || g[kFrames] < 2) return ZRErrNonexistentUndoSet;
  dropNewest(s, g);
  return 0;
}

int32_t ZRV_DropUnchangedFrame(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr || g[kFrames] < 2 || g[kCurrent] != g[kFrames] - 1) return 0;
  const int32_t *now = row(g, g[kCurrent]), *before = row(g, g[kCurrent] - 1);
  for (int32_t i = 0; i < g[kVars]; ++i) {
    if (now[i] == before[i]) continue;
    if (now[i] < 0 || before[i] < 0) return 0;
    // A value written again is a block of its own: equal when its units are.
    const uint32_t a = static_cast<uint32_t>(now[i]), b = static_cast<uint32_t>(before[i]);
    const uint32_t units = header(s, a).size;
    if (header(s, b).size != units || std::memcmp(heapUnit(s, a + 1), heapUnit(s, b + 1), 8 * size_t{units}) != 0)
      return 0;
  }
  dropNewest(s, g);
  return 1;
}

int32_t ZRV_Undo(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr || !hasFrames(g)) return ZRErrNonexistentUndoSet;
  if (g[kCurrent] < 1) return ZRErrCannotUndo;
  g[kCurrent] -= 1;
  return 0;
}

int32_t ZRV_Redo(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  if (g == nullptr || !hasFrames(g)) return ZRErrNonexistentUndoSet;
  if (g[kCurrent] >= g[kFrames] - 1) return ZRErrCannotRedo;
  g[kCurrent] += 1;
  return 0;
}

int32_t ZRV_CanUndo(ZRVariableMgr *s, int32_t id) {
  const int32_t *g = findGroup(s, id);
  return g != nullptr && hasFrames(g) && g[kCurrent] >= 1 ? 1 : 0;
}

int32_t ZRV_CanRedo(ZRVariableMgr *s, int32_t id) {
  const int32_t *g = findGroup(s, id);
  return g != nullptr && hasFrames(g) && g[kCurrent] < g[kFrames] - 1 ? 1 : 0;
}

void ZRV_GetFrameState(ZRVariableMgr *s, int32_t id, int32_t *framesInUse, int32_t *current) {
  const int32_t *g = findGroup(s, id);
  if (framesInUse) *framesInUse = g ? g[kFrames] : 0;
  if (current) *current = g ? g[kCurrent] : 0;
}

int32_t ZRV_GetVariableCount(ZRVariableMgr *s, int32_t id) {
  const int32_t *g = findGroup(s, id);
  return g ? g[kVars] : 0;
}

const int32_t *ZRV_GetVariablePairs(ZRVariableMgr *s, int32_t id) {
  int32_t *g = findGroup(s, id);
  return g ? pairs(g) : nullptr;
}
