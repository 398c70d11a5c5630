// Moving and growing the engine block: flattening (region addresses become offsets from the
// context), unflattening (offsets become addresses again), and re-partitioning a larger block
// so that the region that overflowed gets the new room; and how much more than its region a
// refused request needs, so that a host grows the block only when that may make room for it.
//
// Invariant kept by unflattening: regions stay in the order context, extension-table list,
// native-address list, data stack, heap, descriptor stack, code area; no region ever shrinks
// (a partition that would shrink one is refused and the old one kept); inside the code area the
// function records stay at the start, compiled code follows them, and the name table keeps its
// negative offsets from the area's end.
#include <algorithm>
#include <cstring>

#include "runtime/context.h"
#include "runtime/frames.h"
#include "runtime/heap.h"

namespace {

template <typename T> void toOffset(T *&p, const KRNContext *ctx) {
  if (p == nullptr) return;
  p = reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(ctx));
}

template <typename T> void toAddress(T *&p, const KRNContext *ctx) {
  if (p == nullptr) return;
  p = reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(p) + reinterpret_cast<uintptr_t>(ctx));
}

struct Partition {
  int64_t dataUnits;
  int64_t heapUnits;
  int64_t descWords;
  int64_t codeUnits;
};

// New region sizes for a block of newSize bytes, growing the region named by reason.
Partition newPartition(const KRNContext *ctx, int64_t newSize, int32_t reason) {
  const int64_t r = newSize - static_cast<int64_t>(sizeof(KRNContext));
  const int64_t f = KRNFixedListRoom(ctx->xfnTableCount, ctx->nativeAddressCount);
  const int64_t d = ctx->dataCapacity, h = ctx->heapSize, w = ctx->descCapacity, c = ctx->codeSize;
  Partition p{d, h, w, c};
  switch (reason) {
  case 1:
  case 2:
    p.descWords = (r - f - 8 * d - 8 * h - 2 * c) / 4;
    break;
  case 3:
  case 4: {
    p.dataUnits = (r - f - 8 * h - 4 * w - 2 * c) / 8;
    // A value the data stack refused is stored in the heap next: when the heap is smaller than
    // twice the value, the heap takes what the stack does not need for it (and an eighth more).
    const uint64_t v = ctx->refusedUnits;
    if (v > 0 && v < (uint64_t{1} << 40) && static_cast<uint64_t>(h) < 2 * v) {
      const int64_t need = std::max<int64_t>(d, int64_t{ctx->dataTop} + static_cast<int64_t>(v + v / 8));
      if (p.dataUnits > need) {
        p.heapUnits = h + (p.dataUnits - need);
        p.dataUnits = need;
      }
    }
    break;
  }
  case 5:
    p.heapUnits = (r - f - 8 * d - 4 * w - 2 * c) / 8;
    break;
  case 6:
    p.codeUnits = (r - f - 8 * d - 8 * h - 4 * w) / 2;
    break;
  default:
    // Creation proportions; the code area takes what the three new sizes leave.
    p.dataUnits = (r / 8) / 8;
    p.descWords = (r / 8) / 4;
    p.heapUnits = (3 * r / 8) / 8;
    p.codeUnits = (r - f - 8 * p.dataUnits - 8 * p.heapUnits - 4 * p.descWords) / 2;
    break;
  }
  return p;
}

bool shrinksAnyRegion(const KRNContext *ctx, const Partition &p) {
  return p.dataUnits < ctx->dataCapacity || p.heapUnits < ctx->heapSize ||
         p.descWords < ctx->descCapacity || p.codeUnits < ctx->codeSize ||
         p.codeUnits > 0xffffffffLL || p.heapUnits > 0x3fffffffLL;
}

// Compiled code that lies above the function records moves up by growth units when the record
// area grows; every saved place in it moves with it. Places are byte offsets from the code
// area's base (code reference 1); frame word 21 is a unit offset of a code header's names.
struct CodeShift {
  uint32_t fromByte; // offsets at or above this one move
  uint32_t growth;   // in 16-bit units
  void place(int32_t ref, int32_t &pc) const {
    if (ref == 1 && pc >= 0 && static_cast<uint32_t>(pc) >= fromByte) pc += static_cast<int32_t>(2 * growth);
  }
  void place(int32_t ref, uint32_t &pc) const {
    if (ref == 1 && pc >= fromByte) pc += 2 * growth;
  }
  // The frames of one descriptor stack, innermost first.
  void frames(uint32_t *descBase, int32_t current) const {
    while (current >= 0) {
      KRNCallFrame *frame = reinterpret_cast<KRNCallFrame *>(descBase + current);
      place(frame->callerRef, frame->callerPC);
      place(frame->catchRef, frame->catchPC);
      place(frame->suspendedRef, frame->suspendedPC);
      if (frame->names > 0 && static_cast<uint32_t>(frame->names) >= fromByte / 2)
        frame->names += static_cast<int32_t>(growth);
      const int32_t d = frame->distance;
      current = d < 1 || d > current ? -1 : current - d;
    }
  }
  // The main thread's record counts its stack offsets from the context, the others' from the
  // heap base (their stacks lie in their heap blocks).
  void thread(KRNContext *ctx, KRNThreadRecord *record, bool main) const {
    place(record->codeRef, record->pc);
    uint8_t *base = main ? reinterpret_cast<uint8_t *>(ctx) : reinterpret_cast<uint8_t *>(ctx->heapBase);
    frames(reinterpret_cast<uint32_t *>(base + record->descBaseOffset), record->currentFrame);
  }
};

// Every saved place in the code area: the running thread's (in the context), the main thread's
// record while another runs, and the records of the waiting threads (heap blocks, whose stacks
// lie in the same blocks). Runs before any region moves.
void shiftSavedPlaces(KRNContext *ctx, const CodeShift &shift) {
  if (shift.growth == 0) return;
  shift.place(ctx->codeRef, ctx->pc);
  shift.frames(ctx->descBase, ctx->currentFrame);
  if (ctx->runningThread != 0) shift.thread(ctx, &ctx->mainThread, true);
  for (int32_t index = ctx->threadListHead, guard = 0; index > 0 && guard < 1 << 20; ++guard) {
    auto *record = reinterpret_cast<KRNThreadRecord *>(KRNHeapBlockData(ctx, index));
    if (index != ctx->runningThread) shift.thread(ctx, record, false);
    index = record->next;
  }
}

// Moves the code area's contents to newBase (newUnits long): name table to the same distance
// from the new end, compiled code after the (possibly more numerous) function records, records
// whose code offset is positive shifted by the growth of the record area.
void moveCodeArea(KRNContext *ctx, uint16_t *newBase, uint32_t newUnits) {
  uint8_t *oldEnd = KRNCodeEnd(ctx);
  uint8_t *newEnd = reinterpret_cast<uint8_t *>(newBase) + 2 * static_cast<size_t>(newUnits);
  size_t nameBytes = static_cast<size_t>(-static_cast<int64_t>(ctx->nameLowMark));
  std::memmove(newEnd - nameBytes, oldEnd - nameBytes, nameBytes);

  int32_t oldMax = ctx->maxFunctions;
  int32_t newMax = static_cast<int32_t>(newUnits / 256);
  if (newMax < oldMax) newMax = oldMax;
  // More records must never push the code into the names.
  const uint64_t codeLimit = newUnits - (nameBytes + 1) / 2;
  if (ctx->codeTop + 8 * static_cast<uint64_t>(newMax - oldMax) > codeLimit) newMax = oldMax;
  uint32_t growth = 8 * static_cast<uint32_t>(newMax - oldMax);
  uint32_t codeStart = 8 * static_cast<uint32_t>(oldMax);
  shiftSavedPlaces(ctx, CodeShift{2 * codeStart, growth});
  std::memmove(newBase + codeStart + growth, ctx->codeBase + codeStart,
               2 * static_cast<size_t>(ctx->codeTop - codeStart));
  std::memmove(newBase, ctx->codeBase, 16 * static_cast<size_t>(ctx->functionCount));

  // Word 2 is a code offset in function and library records; in a variable record (word 0 is 1)
  // it is the heap block of the value, which the code area's growth does not move.
  int32_t *records = reinterpret_cast<int32_t *>(newBase);
  for (int32_t i = 0; i < ctx->functionCount; ++i)
    if (records[4 * i] != 1 && records[4 * i + 2] > 0) records[4 * i + 2] += static_cast<int32_t>(growth);
  ctx->codeTop += growth;
  ctx->maxFunctions = newMax;
  ctx->codeBase = newBase;
  ctx->codeSize = newUnits;
}

} // namespace

void KRN_Flatten(KRNContext *ctx) {
  toOffset(ctx->descBase, ctx);
  toOffset(ctx->dataBase, ctx);
  toOffset(ctx->xfnTables, ctx);
  toOffset(ctx->nativeAddresses, ctx);
  toOffset(ctx->heapBase, ctx);
  toOffset(ctx->codeBase, ctx);
}

void KRNExpandStack(uint64_t *oldBase, uint32_t oldUnits, uint64_t *newBase, uint32_t newUnits) {
  // A region that stays in place is not copied onto itself: a large heap whose pages were never
  // used must stay untouched when another area grows.
  if (newBase != oldBase) std::memmove(newBase, oldBase, 8 * static_cast<size_t>(oldUnits));
  if (newUnits > oldUnits) {
    newBase[oldUnits] = 0;
    reinterpret_cast<uint32_t *>(newBase + oldUnits)[0] = newUnits - oldUnits - 1;
  }
}

void KRN_Unflatten(KRNContext *ctx, int64_t newSize, int32_t reason) {
  toAddress(ctx->descBase, ctx);
  toAddress(ctx->dataBase, ctx);
  toAddress(ctx->xfnTables, ctx);
  toAddress(ctx->nativeAddresses, ctx);
  toAddress(ctx->heapBase, ctx);
  toAddress(ctx->codeBase, ctx);
  if (newSize <= 0 || newSize > KRNMaxBlockSize) return;

  const Partition p = newPartition(ctx, newSize, reason);
  if (shrinksAnyRegion(ctx, p)) return;

  // New positions, in block order.
  uint8_t *listStart = reinterpret_cast<uint8_t *>(ctx) + sizeof(KRNContext);
  int64_t listBytes = (static_cast<int64_t>(sizeof(KRNXFnTableEntry)) * ctx->xfnTableCount) & ~int64_t{7};
  uint8_t *natives = listStart + listBytes + 8;
  uint8_t *data = natives + sizeof(KRNNativeAddress) * static_cast<size_t>(ctx->nativeAddressCount) + 8;
  uint8_t *heap = data + 8 * p.dataUnits;
  uint8_t *desc = heap + 8 * p.heapUnits;
  uint8_t *code = desc + 4 * p.descWords;

  // Every region moves toward higher addresses: move the highest first.
  moveCodeArea(ctx, reinterpret_cast<uint16_t *>(code), static_cast<uint32_t>(p.codeUnits));
  std::memmove(desc, ctx->descBase, 4 * static_cast<size_t>(ctx->descTop));
  KRNExpandStack(ctx->heapBase, ctx->heapSize, reinterpret_cast<uint64_t *>(heap),
                 static_cast<uint32_t>(p.heapUnits));
  std::memmove(data, ctx->dataBase, 8 * static_cast<size_t>(ctx->dataTop));
  if (ctx->nativeAddresses != nullptr) {
    std::memmove(natives, ctx->nativeAddresses,
                 sizeof(KRNNativeAddress) * static_cast<size_t>(ctx->nativeAddressCount));
    ctx->nativeAddresses = reinterpret_cast<KRNNativeAddress *>(natives);
  }
  if (ctx->xfnTables != nullptr) {
    std::memmove(listStart, ctx->xfnTables,
                 sizeof(KRNXFnTableEntry) * static_cast<size_t>(ctx->xfnTableCount));
    ctx->xfnTables = reinterpret_cast<KRNXFnTableEntry *>(listStart);
  }
  ctx->descBase = reinterpret_cast<uint32_t *>(desc);
  ctx->descCapacity = static_cast<uint32_t>(p.descWords);
  ctx->heapBase = reinterpret_cast<uint64_t *>(heap);
  ctx->heapSize = static_cast<uint32_t>(p.heapUnits);
  ctx->dataBase = reinterpret_cast<uint64_t *>(data);
  ctx->dataCapacity = static_cast<uint32_t>(p.dataUnits);
  ctx->refusedUnits = 0;
}

uint64_t KRN_RefusedShortfall(const KRNContext *ctx, int32_t code) {
  uint64_t region;
  switch (code) {
  case KRNErrDataOverflow: case KRNErrDataOverflowVar: region = ctx->dataCapacity; break;
  case KRNErrVariableOverflow: region = ctx->heapSize; break;
  default: return 0;
  }
  if (ctx->refusedUnits <= region) return 0;
  const uint64_t units = ctx->refusedUnits - region;
  return units > UINT64_MAX / 8 ? UINT64_MAX : 8 * units;
}
