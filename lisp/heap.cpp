// The interpreter's heap: layout of the caller's block, cell and block allocation and the
// mark-and-sweep collector.
//
// The block holds, in order: N cells of 8 bytes, N tag bytes, the block area (E / 4 words,
// starting at the next multiple of 4 bytes) and the symbol area (E bytes), with E = size / 8.
// Cells 0-7 are roots chained through their cdrs; cell 7's car heads the free list (free cells
// are chained through their cdrs and are never marked). Blocks are named by the word index of
// their header: bit 30 marks a free block (bits 0-28 its length in words), a used block counts
// its bytes in bits 0-28, bit 29 asks for its destructor and bit 31 is the collector's mark.
// Nothing is freed outside the collector and nothing ever moves.
//
// Blocks are placed first fit, and the search does not walk again what earlier searches passed:
// only a sweep makes blocks free, so between sweeps a cursor per size class marks where free
// blocks of the class's bound or more may begin (ctx->blockCursors[k]: every free block below it
// is shorter than kCursorBounds[k] words). A request of n words starts at the cursor of the
// largest bound not above n. The cursors rise with the bounds, each is a block boundary whose
// block before it is in use (free neighbours passed by a search are merged), and a sweep sets them
// all to its first free block.
#include <cassert>
#include <cmath>

#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

constexpr u32 kFirstFreeCell = 8;
constexpr u32 kNoArray = 0xFFFFFFFFu;

// Bounds of the block cursors' size classes, in words: every size up to 16 words (strings of up to
// 44 characters), then steps of a quarter.
constexpr u32 kCursorBounds[kBlockCursorClasses] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,  15,  16,
    20, 25, 31, 38, 47, 58, 72, 90, 112, 140, 175, 218, 272, 340, 425, 531};
static_assert(kCursorBounds[0] == 1, "class 0 is the cursor below which every block is in use");

[[maybe_unused]] bool CursorsRise(const OVKContext *ctx) {
  for (i32 k = 1; k < kBlockCursorClasses; ++k)
    if (ctx->blockCursors[k - 1] > ctx->blockCursors[k]) return false;
  return true;
}

// Marking reverses pointers (Deutsch-Schorr-Waite): while the collector walks down a structure,
// the field it followed holds the way back to the parent, so no stack is needed and every cell
// is visited a bounded number of times, whatever the order of the cells in the heap. A cell on
// the way back has its tag's bit 6 set while its cdr is the reversed field (clear: its car);
// that bit otherwise marks a float, but only unmarked cells are ever tested for being floats,
// and every cell on the way back is marked. Arrays met on the way are marked and chained
// through their unused word 1; their elements are walked one array at a time afterwards, and
// word 1 is 0 again when the collection ends.
constexpr u8 kTagInCdr = kTagFloat;

struct Marker {
  OVKContext *ctx;
  u32 pendingArrays;  // first array whose elements are still to be walked, kNoArray for none
};

bool IsCellIndex(const OVKContext *ctx, u32 word) {
  return word != kNil && word < static_cast<u32>(ctx->cellCount);
}

// Marks the block a word of type 6 or 7 names; a newly marked array joins the pending chain.
void MarkBlockWord(Marker *m, u32 word, u8 type) {
  OVKContext *ctx = m->ctx;
  if (!ctx->blocks || word >= static_cast<u32>(ctx->blockAreaWords)) return;
  if (type == kWordBlock) {
    ctx->blocks[word] |= kBlockMark;
  } else if (type == kWordArray && !(ctx->blocks[word] & kBlockMark)) {
    ctx->blocks[word] |= kBlockMark;
    ctx->blocks[word + 1] = m->pendingArrays;
    m->pendingArrays = word;
  }
}

// Marks a field's target. True when the target is a cell whose own fields must be walked.
bool MarkField(Marker *m, u32 word, u8 type) {
  OVKContext *ctx = m->ctx;
  if (type != kWordCell) {
    MarkBlockWord(m, word, type);
    return false;
  }
  if (!IsCellIndex(ctx, word) || (ctx->tags[word] & kTagMark)) return false;
  bool isFloat = (ctx->tags[word] & kTagFloat) != 0;
  ctx->tags[word] |= kTagMark;
  return !isFloat && word != kRootFreeList;  // cell 7's fields are not followed
}

// Walks everything reachable from root (a cell word), reversing pointers on the way down.
void MarkFrom(Marker *m, u32 root) {
  OVKContext *ctx = m->ctx;
  if (!MarkField(m, root, kWordCell)) return;
  u32 prev = kNil, cur = root;
  for (;;) {
    // Down: the car first, then the cdr.
    u8 tag = ctx->tags[cur];
    u32 car = ctx->cells[cur].car;
    if (MarkField(m, car, tag & 7)) {
      ctx->cells[cur].car = prev;  // the car's type is already 0
      prev = cur;
      cur = car;
      continue;
    }
    bool descended = false;
    for (;;) {
      tag = ctx->tags[cur];
      u32 cdr = ctx->cells[cur].cdr;
      if (!descended && MarkField(m, cdr, (tag >> 3) & 7)) {
        ctx->cells[cur].cdr = prev;
        ctx->tags[cur] = tag | kTagInCdr;
        prev = cur;
        cur = cdr;
        break;
      }
      // Up: restore the parent's reversed field and continue with what is left of it.
      if (prev == kNil) return;
      u32 parent = prev;
      if (ctx->tags[parent] & kTagInCdr) {
        prev = ctx->cells[parent].cdr;
        ctx->cells[parent].cdr = cur;
        ctx->tags[parent] &= static_cast<u8>(~kTagInCdr);
        cur = parent;
        descended = true;  // its cdr is done too: keep going up
      } else {
        prev = ctx->cells[parent].car;
        ctx->cells[parent].car = cur;
        cur = parent;
        descended = false;  // its cdr comes next
      }
    }
  }
}

void MarkAll(OVKContext *ctx) {
  Marker m{ctx, kNoArray};
  MarkFrom(&m, kRootStack);
  while (m.pendingArrays != kNoArray) {
    u32 b = m.pendingArrays;
    m.pendingArrays = ctx->blocks[b + 1];
    ctx->blocks[b + 1] = 0;
    u32 *elements;
    i32 count;
    GetArrayElements(ctx, b, &elements, &count);
    for (i32 i = 0; i < count; ++i) MarkFrom(&m, elements[i]);
  }
}

void SweepCells(OVKContext *ctx) {
  u32 head = kNil;
  for (u32 i = static_cast<u32>(ctx->cellCount); i-- > 0;) {
    if (ctx->tags[i] & kTagMark) {
      ctx->tags[i] &= static_cast<u8>(~kTagMark);
    } else {
      ctx->tags[i] = 0;
      ctx->cells[i].car = kNil;
      ctx->cells[i].cdr = head;
      head = i;
    }
  }
  ctx->cells[kRootFreeList].car = head;
  ctx->cells[kRootFreeList].cdr = kNil;
  ctx->tags[kRootFreeList] = 0;
}

void SweepBlocks(OVKContext *ctx) {
  if (!ctx->blocks) return;
  u32 end = static_cast<u32>(ctx->blockAreaWords);
  u32 firstFree = end;
  for (u32 b = 0; b < end;) {
    u32 header = ctx->blocks[b];
    if (header & kBlockFree) {
      if (firstFree == end) firstFree = b;
      b += header & kBlockSizeMask;
      continue;
    }
    u32 words = BlockWords(header);
    if (header & kBlockMark) {
      ctx->blocks[b] = header & ~kBlockMark;
    } else {
      if (header & kBlockDestructor) {
        u32 slot = ctx->blocks[b + 3];
        if (slot >= 1 && slot <= static_cast<u32>(ctx->destructorCount))
          ctx->destructors[slot - 1](ctx->blocks[b + 1], ctx->blocks[b + 2], &ctx->blocks[b + 4]);
      }
      ctx->blocks[b] = kBlockFree | words;
      if (firstFree == end) firstFree = b;
    }
    b += words;
  }
  for (u32 &cursor : ctx->blockCursors) cursor = firstFree;
}

// The size class of a request of need words: the largest bound not above it.
i32 CursorClass(u32 need) {
  i32 k = kBlockCursorClasses - 1;
  while (kCursorBounds[k] > need) --k;
  return k;
}

// First fit with merging of free neighbours; 0 and the block, or kOvkNoBlock. The search starts
// at its class's cursor (no free block below it is long enough) and moves the cursors past what
// it learnt: the classes whose cursor it started from go to the first free block it passed that
// is long enough for them, the larger classes past the block it handed out.
i32 FindBlock(OVKContext *ctx, u32 bytes, u32 *block) {
  const u32 end = static_cast<u32>(ctx->blockAreaWords);
  const u32 need = 1 + (bytes + 3) / 4;
  const i32 cls = CursorClass(need);
  u32 *cursors = ctx->blockCursors;
  const u32 start = cursors[cls] < end ? cursors[cls] : end;
  // passed[k], for k < recorded <= cls: the first free block passed of class k's bound or more (a
  // block long enough for a class is for every smaller one, so the classes are recorded in order).
  u32 passed[kBlockCursorClasses];
  i32 recorded = 0;
  u32 found = end;
  for (u32 b = start; b < end;) {
    u32 header = ctx->blocks[b];
    if (!(header & kBlockFree)) {
      b += BlockWords(header);
      continue;
    }
    u32 length = header & kBlockSizeMask;
    while (b + length < end && (ctx->blocks[b + length] & kBlockFree))
      length += ctx->blocks[b + length] & kBlockSizeMask;
    ctx->blocks[b] = kBlockFree | length;
    if (length >= need) {
      ctx->blocks[b] = bytes;
      if (length > need) ctx->blocks[b + need] = kBlockFree | (length - need);
      found = b;
      break;
    }
    while (recorded <= cls && kCursorBounds[recorded] <= length) passed[recorded++] = b;
    b += length;
  }
  const u32 reached = found < end ? found + need : end;
  for (i32 k = cls; k >= 0 && cursors[k] == start; --k)
    cursors[k] = k < recorded ? passed[k] : reached;
  for (i32 k = cls + 1; k < kBlockCursorClasses && cursors[k] < reached; ++k) cursors[k] = reached;
  assert(CursorsRise(ctx));
  if (found == end) return kOvkNoBlock;
  *block = found;
  return kOvkOk;
}

}  // namespace

i32 OVKInit(OVKContext *ctx, void *heap, i32 size) {
  std::memset(ctx, 0, sizeof *ctx);
  if (size < 1024 || heap == nullptr) return kOvkInit;
  u8 *base = static_cast<u8 *>(heap);
  u32 s = static_cast<u32>(size);
  u32 e = s / 8;
  u32 n = (s - 2 * e) / 9;
  u32 blockBytes = (e / 4) * 4;
  // The block area starts at the next multiple of 4 bytes after the tags; drop a cell when the
  // padding would push the symbol area past the end.
  auto blockStart = [](u32 cells) { return (cells * 9 + 3) & ~3u; };
  while (blockStart(n) + (e & ~3u) + e > s) --n;
  ctx->cells = reinterpret_cast<OVKCell *>(base);
  ctx->tags = base + 8 * n;
  ctx->cellCount = static_cast<i32>(n);
  u8 *blockArea = base + blockStart(n);
  ctx->blocks = blockBytes ? reinterpret_cast<u32 *>(blockArea) : nullptr;
  ctx->blockAreaWords = static_cast<i32>(e / 4);
  ctx->symbols = blockArea + (e & ~3u);
  ctx->symbolAreaSize = static_cast<i32>(e);
  ctx->subrTables[0] = subrTable;
  ctx->subrTableData[0] = 0;
  ctx->subrTableCount = 1;
  while (subrTable[ctx->subrTableLength[0]].fn) ++ctx->subrTableLength[0];
  ctx->eolMode = 1;
  return OVKReset(ctx);
}

void OVKSetPrintCB(OVKContext *ctx, OVKPrintFn cb, void *data, i32 eolMode) {
  ctx->printCallback = cb;
  ctx->printData = data;
  ctx->eolMode = eolMode;
}

i32 OVKReset(OVKContext *ctx) {
  if (ctx->heapReady) {
    // Everything becomes unreachable: the collection runs the destructors of live binary
    // blocks, so that resources owned by extensions are released exactly once.
    for (u32 r = 0; r < kRootFreeList; ++r) SetCar(ctx, r, kNilValue);
    OVKCollectGarbage(ctx);
  }
  ctx->heapReady = 1;
  ctx->symbolAreaUsed = 0;
  std::memset(ctx->globalLookups, 0, sizeof ctx->globalLookups);
  std::memset(ctx->symbolsByHash, 0, sizeof ctx->symbolsByHash);
  u32 n = static_cast<u32>(ctx->cellCount);
  for (u32 i = 0; i < n; ++i) {
    ctx->cells[i].car = kNil;
    ctx->cells[i].cdr = (i + 1 < n) ? i + 1 : kNil;
    ctx->tags[i] = 0;
  }
  ctx->cells[kRootFreeList].car = kFirstFreeCell < n ? kFirstFreeCell : kNil;
  ctx->cells[kRootFreeList].cdr = kNil;
  ctx->gensymCounter = 1;
  for (auto &buffer : ctx->readBuffers) buffer = {nullptr, 0, 0};
  ctx->destructorCount = 0;
  static const char *const kNames[kPredefinedCount] = {
      "nil", "t", "quote", "backquote", "comma", "comma-at", "lambda", "&optional", "&rest",
      "&body", "&key", "&aux", "function", "list", "string", "*standard-input*",
      "*standard-output*"};
  for (i32 i = 0; i < kPredefinedCount; ++i) {
    i32 st = OVKFindSymbol(ctx, kNames[i], -1, &ctx->sym[i]);
    if (st) return st;
  }
  MakeSymbolReadOnly(ctx, ctx->sym[kSymNil]);
  MakeSymbolReadOnly(ctx, ctx->sym[kSymT]);
  if (ctx->blocks) ctx->blocks[0] = kBlockFree | static_cast<u32>(ctx->blockAreaWords);
  for (u32 &cursor : ctx->blockCursors) cursor = 0;
  for (i32 t = 0; t < ctx->subrTableCount; ++t) {
    i32 st = AddSubrDef(ctx, t);
    if (st) return st;
  }
  ctx->subrEval = ctx->subrProgn = ctx->subrTagbody = ctx->subrSetq = kNil;
  FindSubrByName(ctx, "eval", &ctx->subrEval);
  FindSubrByName(ctx, "progn", &ctx->subrProgn);
  FindSubrByName(ctx, "tagbody", &ctx->subrTagbody);
  FindSubrByName(ctx, "setq", &ctx->subrSetq);
  return kOvkOk;
}

i32 NewCons(OVKContext *ctx, u32 parent, i32 inCdr, u32 *cell) {
  if (ctx->collectEveryAllocation || ctx->cells[kRootFreeList].car == kNil)
    OVKCollectGarbage(ctx);
  u32 c = ctx->cells[kRootFreeList].car;
  if (c == kNil) return kOvkNoCons;
  ctx->cells[kRootFreeList].car = ctx->cells[c].cdr;
  if (parent != kNil) SetSlot(ctx, parent, inCdr, CellValue(c));
  ctx->cells[c].car = kNil;
  ctx->cells[c].cdr = kNil;
  ctx->tags[c] = 0;
  *cell = c;
  return kOvkOk;
}

i32 NewFloat(OVKContext *ctx, u32 parent, i32 inCdr, double value, u32 *cell) {
  i32 st = NewCons(ctx, parent, inCdr, cell);
  if (st) return st;
  ctx->tags[*cell] = kTagFloat;
  std::memcpy(&ctx->cells[*cell], &value, sizeof value);
  return kOvkOk;
}

i32 NewBlock(OVKContext *ctx, u32 bytes, u32 *block) {
  if (!ctx->blocks || bytes > kBlockSizeMask - 4) return kOvkNoBlock;
  if (ctx->collectEveryAllocation) OVKCollectGarbage(ctx);
  if (FindBlock(ctx, bytes, block) == kOvkOk) return kOvkOk;
  OVKCollectGarbage(ctx);
  return FindBlock(ctx, bytes, block);
}

void OVKCollectGarbage(OVKContext *ctx) {
  MarkAll(ctx);
  SweepCells(ctx);
  SweepBlocks(ctx);
}

void OVKReleaseObjects(OVKContext *ctx) {
  if (!ctx->heapReady) return;
  for (u32 r = 0; r < kRootFreeList; ++r) SetCar(ctx, r, kNilValue);
  OVKCollectGarbage(ctx);
}

i32 GetCarFloat(OVKContext *ctx, u32 cell, double *value) {
  OVKValue v = Car(ctx, cell);
  if (v.type == kWordFixnum) {
    *value = static_cast<i32>(v.word);
    return kOvkOk;
  }
  if (IsFloat(ctx, v)) {
    *value = FloatOf(ctx, v.word);
    return kOvkOk;
  }
  return kOvkBadType;
}

u32 OVKGetCdr(OVKContext *ctx, u32 cell) {
  return CdrType(ctx, cell) == kWordCell ? ctx->cells[cell].cdr : kNil;
}

i32 GetArrayElements(OVKContext *ctx, u32 block, u32 **elements, i32 *count) {
  u32 *b = &ctx->blocks[block];
  u32 rank = b[4];
  *elements = b + 5 + rank;
  *count = static_cast<i32>(b[2]);
  return kOvkOk;
}

}  // namespace ovk
