// Variable instructions: load, store, increment, clear, global and persistent declarations,
// variable references, and the queries that read the variables of the current scope.
//
// Memory: variables live in heap blocks (16-byte header {flags, size, aux, name id} followed by
// the value's data, exactly size + 2 units); a frame slot holds the block index or -1. A slot
// whose block has flag 8 is a 6-unit link to a variable record of the user-function table, whose
// word 2 holds the shared value's block (-1 none). Nothing is kept between calls.
// Invariants: an assignment allocates its new block before it frees the old one, so a failure
// (5, heap full) leaves the variable exactly as it was; a block is shrunk in place, never
// reallocated, when the new value is smaller. A reference's holder word (word 2) is a word
// offset from the descriptor-stack base for a frame slot, or -(record + 1) for a variable record,
// so that it stays valid when the block is re-split between the regions.
#include "vm/variable_instructions.h"

#include <cstring>

#include "compiler/compiler.h"
#include "runtime/element_index.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

constexpr uint32_t kLinkUnits = 6;           // global link block: header + eight words
constexpr uint32_t kLinkRecordWord = 4 + 2;  // record index, in words from the block start
constexpr uint32_t kLinkSlotWord = 4 + 6;    // local slot number
constexpr uint32_t kRefUnits = 4;            // data units of a variable reference
constexpr uint32_t kRefMarkerValue = 2;

// Data units of block index when it is an allocated block that lies inside the heap, else 0:
// KRNIsHeapBlock and KRNHeapBlockUnits in one read of the header, for the hot variable paths.
inline uint32_t liveBlockUnits(const KRNContext *ctx, int32_t index) {
  if (index <= 0 || static_cast<uint32_t>(index) > ctx->heapSize) return 0;
  const uint32_t h = *reinterpret_cast<const uint32_t *>(ctx->heapBase + (index - 1));
  const uint32_t units = h & KRNHeapSizeMask;
  if ((h & KRNHeapAllocatedBit) == 0 || static_cast<uint64_t>(index) + units > ctx->heapSize) return 0;
  return units;
}

// The frame whose slots are the current variable scope, or -1.
inline int32_t scopeFrame(KRNContext *ctx) {
  for (int32_t index = ctx->currentFrame; index >= 0;) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, index);
    if (frame->locals > 0) return index;
    const int32_t d = frame->distance; // as KRNPreviousFrame, reading the frame once
    index = d < 1 || d > index ? -1 : index - d;
  }
  if (ctx->descTop >= KRNFrameHeaderWords && ctx->descBase[0] == KRNBaseWorkspaceRef) return 0;
  return -1;
}

// Where a slot's value block index is kept: the frame slot itself, or word 2 of the variable
// record a global link points to.
struct SlotPlace {
  int32_t frame;   // scope frame index
  int32_t record;  // variable record of a global link, else -1
  int32_t holderPos; // reference word 2 encoding of the holder
  int32_t block;     // the value block when the variable has a value, else -1
  uint32_t units;    // data units of that block (0 when none)
};

// Variable record index of a link block, or -1 when the block is no valid link.
int32_t linkRecord(KRNContext *ctx, int32_t block) {
  if (liveBlockUnits(ctx, block) < kLinkUnits) return -1;
  const uint32_t *h = KRNVarBlockHeader(ctx, block);
  if ((h[0] & KRNFlagVarRef) == 0) return -1;
  const int32_t rec = static_cast<int32_t>(h[kLinkRecordWord]);
  if (rec < 1 || rec >= ctx->functionCount) return -1;
  return KRNRecordAt(ctx, rec)->name == KRNRecordVariable ? rec : -1;
}

// A block of no units has no header words to read (index 0 names no storage).
inline bool isLinkBlock(KRNContext *ctx, int32_t block) {
  return liveBlockUnits(ctx, block) > 0 && (KRNVarBlockHeader(ctx, block)[0] & KRNFlagVarRef) != 0;
}

// Finds the slot; 12 when there is no scope or the slot lies outside it, or when the slot links
// to something that is no variable record.
inline int32_t locateSlot(KRNContext *ctx, int32_t slot, SlotPlace *p) {
  const int32_t frame = scopeFrame(ctx);
  if (frame < 0 || slot < 0 || slot >= KRNFrameSlotCount(KRNFrameAt(ctx, frame))) return KRNErrIllegal;
  p->frame = frame;
  p->record = -1;
  p->holderPos = frame + static_cast<int32_t>(KRNFrameHeaderWords) + slot;
  const int32_t own = static_cast<int32_t>(ctx->descBase[p->holderPos]);
  p->block = own;
  p->units = liveBlockUnits(ctx, own);
  if (p->units > 0 && (KRNVarBlockHeader(ctx, own)[0] & KRNFlagVarRef) != 0) { // a global link
    p->record = linkRecord(ctx, own);
    if (p->record < 0) return KRNErrIllegal;
    p->holderPos = -(p->record + 1);
    p->block = KRNRecordAt(ctx, p->record)->code;
    p->units = liveBlockUnits(ctx, p->block);
  }
  if (p->units < 2) { // no value: a header needs two units
    p->block = -1;
    p->units = 0;
  }
  return KRNOk;
}

inline int32_t *holderOf(KRNContext *ctx, const SlotPlace &p) {
  if (p.record < 0) return reinterpret_cast<int32_t *>(ctx->descBase + p.holderPos); // a frame slot
  return KRNRefHolder(ctx, p.holderPos);
}

// The value block of a slot just located, or -1 when the variable has no value.
inline int32_t valueBlock(KRNContext *, const SlotPlace &p) { return p.block; }

int32_t namedError(KRNContext *ctx, int32_t code, int32_t slot) {
  return KRNSetFormattedErrorMessage(ctx, code, slot, 0, -1, nullptr);
}

// Writes a variable header and copies data units.
void writeValue(KRNContext *ctx, int32_t block, const uint32_t *d, const uint64_t *data) {
  uint32_t *h = KRNVarBlockHeader(ctx, block);
  h[0] = d[0];
  h[1] = d[1];
  h[2] = d[2];
  h[3] = 0;
  if (d[1] == 1 && data != nullptr) // a scalar: one unit, without a library call
    std::memcpy(KRNHeapBlockData(ctx, block) + 2, data, 8);
  else if (d[1] > 0 && data != nullptr)
    std::memcpy(KRNHeapBlockData(ctx, block) + 2, data, 8 * static_cast<size_t>(d[1]));
}

// Number of characters of the char array at depth (product of its dims).
int32_t charArrayLength(KRNContext *ctx, int32_t depth) {
  const uint32_t *th = typedHeader(dataAt(ctx, depth));
  uint32_t n = 0;
  if (!dimsProduct(th[1], reinterpret_cast<const int32_t *>(th + 2), &n)) return 0;
  return static_cast<int32_t>(n);
}

// The compiled code of every user function is dropped so that each is compiled again.
void forgetCompiledFunctions(KRNContext *ctx) {
  for (int32_t i = 1; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name < 0 && r->code > 0) KRNRemoveUserFnDefinition(ctx, i);
  }
}

// Clears the first variable of the scope whose 32-byte name is name (len bytes).
void clearByName(KRNContext *ctx, const uint8_t *name, int32_t len) {
  const char *names = nullptr;
  int32_t count = 0;
  KRNGetLocalVar(ctx, &names, &count);
  if (!names || len < 1) return;
  const size_t n = len >= KRNVarNameBytes ? KRNVarNameBytes : static_cast<size_t>(len);
  for (int32_t k = 0; k < count; ++k) {
    const char *v = names + KRNVarNameBytes * static_cast<size_t>(k);
    if (std::memcmp(v, name, n) == 0 && (n == KRNVarNameBytes || v[n] == 0)) {
      MS_clear(ctx, k);
      return;
    }
  }
}

} // namespace

int32_t MS_getvar(KRNContext *ctx, int32_t slot) {
  SlotPlace p;
  int32_t rc = locateSlot(ctx, slot, &p);
  if (rc != KRNOk) return rc;
  const int32_t b = valueBlock(ctx, p);
  if (b < 0) return namedError(ctx, KRNErrUndefinedVariable, slot);
  const uint32_t *h = KRNVarBlockHeader(ctx, b);
  if (ctx->descCapacity - ctx->descTop <= 3) return namedError(ctx, KRNErrStackOverflow2, slot);
  if (ctx->dataCapacity - ctx->dataTop <= h[1]) return namedError(ctx, KRNErrDataOverflowVar, slot);
  if (h[1] == 1) // a scalar: one unit, without a library call
    std::memcpy(dataTopAddress(ctx), KRNHeapBlockData(ctx, b) + 2, 8);
  else if (h[1] > 0)
    std::memcpy(dataTopAddress(ctx), KRNHeapBlockData(ctx, b) + 2, 8 * static_cast<size_t>(h[1]));
  pushDescriptor(ctx, h[0], h[1], h[2]);
  return KRNOk;
}

int32_t MS_setvar(KRNContext *ctx, int32_t slot) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  const uint32_t *d = descriptorAt(ctx, 0);
  if (d[0] & KRNFlagVoid) {
    popValue(ctx);
    return KRNOk;
  }
  if (isListFamily(d[0]) && d[2] == KRNListFree) return KRNErrFreeListAssignment;
  SlotPlace p;
  int32_t rc = locateSlot(ctx, slot, &p);
  if (rc != KRNOk) return rc;
  const uint32_t size = d[1];
  if (size > KRNHeapSizeMask - 2) return KRNErrVariableOverflow;
  const uint32_t need = size + 2;
  int32_t old = valueBlock(ctx, p);
  if (old < 0) old = -1;
  int32_t b = old;
  if (const uint32_t have = old > 0 ? p.units : 0; have >= need) {
    // Reused in place (same size), or shrunk in place: no allocation, so no failure.
    KRNForgetElementIndexes(ctx, old);
    if (have > need) ReduceVarSize(ctx, old, static_cast<int32_t>(need));
  } else {
    rc = KRNAllocVarData(ctx, static_cast<int32_t>(need), &b);
    if (rc != KRNOk) return rc;
    KRNFreeVarData(ctx, old);
    *holderOf(ctx, p) = b;
  }
  d = descriptorAt(ctx, 0);
  writeValue(ctx, b, d, reinterpret_cast<const uint64_t *>(dataAt(ctx, 0)));
  popValue(ctx);
  return KRNOk;
}

uint64_t *KRNStoreBlockFor(KRNContext *ctx, int32_t slot, const uint32_t descriptor[3], int32_t avoidBlock) {
  SlotPlace p;
  if (locateSlot(ctx, slot, &p) != KRNOk || p.record >= 0) return nullptr;
  const uint32_t size = descriptor[1];
  if (size > KRNHeapSizeMask - 2) return nullptr;
  const uint32_t need = size + 2;
  const int32_t old = valueBlock(ctx, p) < 0 ? -1 : valueBlock(ctx, p);
  if (old > 0 && old == avoidBlock) return nullptr;
  int32_t b = old;
  if (old > 0 && p.units >= need) { // as MS_setvar: reused in place, or shrunk in place
    KRNForgetElementIndexes(ctx, old);
    if (p.units > need) ReduceVarSize(ctx, old, static_cast<int32_t>(need));
  } else {
    if (KRNAllocVarData(ctx, static_cast<int32_t>(need), &b) != KRNOk) return nullptr;
    KRNFreeVarData(ctx, old);
    *holderOf(ctx, p) = b;
  }
  writeValue(ctx, b, descriptor, nullptr);
  return KRNHeapBlockData(ctx, b) + 2;
}

int32_t MS_incvar(KRNContext *ctx, int32_t slot, double step) {
  SlotPlace p;
  int32_t rc = locateSlot(ctx, slot, &p);
  if (rc != KRNOk) return rc;
  const int32_t b = valueBlock(ctx, p);
  if (b < 0) return namedError(ctx, KRNErrUndefinedVariable, slot);
  const uint32_t *h = KRNVarBlockHeader(ctx, b);
  if (!isPlainDouble(h[0])) return namedError(ctx, KRNErrWrongVarType, slot);
  const uint32_t n = (h[0] & KRNFlagComplex) ? h[1] / 2 : h[1];
  double *x = reinterpret_cast<double *>(KRNHeapBlockData(ctx, b) + 2);
  for (uint32_t k = 0; k < n; ++k) x[k] += step;
  return KRNOk;
}

int32_t MS_clear(KRNContext *ctx, int32_t slot) {
  const int32_t frame = scopeFrame(ctx);
  if (frame < 0 || slot < 0 || slot >= KRNFrameSlotCount(KRNFrameAt(ctx, frame))) return KRNOk;
  int32_t *own = KRNFrameSlots(KRNFrameAt(ctx, frame)) + slot;
  if (isLinkBlock(ctx, *own)) {
    const int32_t rec = linkRecord(ctx, *own);
    if (rec >= 0) {
      KRNFunctionRecord *r = KRNRecordAt(ctx, rec);
      if (KRNIsHeapBlock(ctx, r->code)) KRNFreeVarData(ctx, r->code);
      r->code = -1;
    }
  }
  if (KRNIsHeapBlock(ctx, *own)) KRNFreeVarData(ctx, *own);
  *own = -1;
  return KRNOk;
}

int32_t MS_clearcmd(KRNContext *ctx, int32_t nargs) {
  if (nargs < 0 || static_cast<uint64_t>(3) * nargs > ctx->descTop) return KRNErrIllegal;
  if (nargs == 0) {
    const int32_t frame = scopeFrame(ctx);
    if (frame < 0) return KRNOk;
    const int32_t n = KRNFrameSlotCount(KRNFrameAt(ctx, frame));
    for (int32_t k = 0; k < n; ++k) MS_clear(ctx, k);
    return KRNOk;
  }
  for (int32_t a = nargs - 1; a >= 0; --a) {
    uint8_t *s = nullptr;
    const int32_t rc = KRN_ConvertStringInPlace(ctx, a, &s, nullptr);
    if (rc != KRNOk) return rc;
  }
  for (int32_t a = nargs - 1; a >= 0; --a) {
    const int32_t len = charArrayLength(ctx, a);
    const uint8_t *s = typedElements(dataAt(ctx, a));
    if (nargs == 1 && len > 1 && s[0] == '-' && s[1] == 'f') {
      // Compiled functions (and their trust marks) outlive a sandboxed call.
      if (KRNIsSandboxed(ctx)) return KRNErrSecurityViolation;
      if (KRN_IsInFunction(ctx)) return KRNErrBadContext;
      forgetCompiledFunctions(ctx);
    } else {
      clearByName(ctx, s, len);
    }
  }
  for (int32_t a = 0; a < nargs; ++a) popValue(ctx);
  return KRNOk;
}

int32_t MS_global(KRNContext *ctx, int32_t slot, int32_t owner) {
  const int32_t frame = scopeFrame(ctx);
  if (frame < 0 || slot < 0 || slot >= KRNFrameSlotCount(KRNFrameAt(ctx, frame))) return KRNErrIllegal;
  const char *names = nullptr;
  int32_t count = 0;
  KRNGetLocalVar(ctx, &names, &count);
  if (!names || slot >= count) return KRNErrIllegal;
  char name[KRNVarNameBytes];
  std::memcpy(name, names + KRNVarNameBytes * static_cast<size_t>(slot), KRNVarNameBytes);
  const void *nul = std::memchr(name, 0, KRNVarNameBytes);
  const int32_t len = nul ? static_cast<int32_t>(static_cast<const char *>(nul) - name) : KRNVarNameBytes;
  int32_t nameId = 0;
  int32_t rc = KRNAddName(ctx, name, len, KRNMaxIdentifierLength, &nameId);
  if (rc != KRNOk) return rc;
  int32_t rec = -1;
  for (int32_t i = 1; i < ctx->functionCount && rec < 0; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name == KRNRecordVariable && static_cast<int32_t>(r->info) == nameId && r->owner == owner)
      rec = i;
  }
  if (rec < 0) return KRNErrIllegal;
  // Allocate everything first: a full heap leaves the slot as it was.
  int32_t link = 0;
  rc = KRNAllocVarData(ctx, static_cast<int32_t>(kLinkUnits), &link);
  if (rc != KRNOk) return rc;
  if (!KRNIsHeapBlock(ctx, KRNRecordAt(ctx, rec)->code)) {
    int32_t value = 0;
    rc = KRNAllocVarData(ctx, 2, &value);
    if (rc != KRNOk) {
      KRNFreeVarData(ctx, link);
      return rc;
    }
    std::memset(KRNHeapBlockData(ctx, value), 0, 16);
    KRNRecordAt(ctx, rec)->code = value;
  }
  uint32_t *w = KRNVarBlockHeader(ctx, link);
  std::memset(w, 0, 8 * kLinkUnits);
  w[0] = KRNFlagVarRef;
  w[1] = kLinkUnits - 2;
  w[4 + 1] = 1;
  w[kLinkRecordWord] = static_cast<uint32_t>(rec);
  w[kLinkSlotWord] = static_cast<uint32_t>(slot);
  int32_t *own = KRNFrameSlots(KRNFrameAt(ctx, frame)) + slot;
  if (KRNIsHeapBlock(ctx, *own)) KRNFreeVarData(ctx, *own);
  *own = link;
  return KRNOk;
}

int32_t MS_pushvarref(KRNContext *ctx, int32_t slot, int32_t create) {
  if (ctx->descCapacity - ctx->descTop <= 3) return namedError(ctx, KRNErrStackOverflow2, slot);
  if (ctx->dataCapacity - ctx->dataTop <= kRefUnits) return namedError(ctx, KRNErrDataOverflowVar, slot);
  SlotPlace p;
  int32_t rc = locateSlot(ctx, slot, &p);
  if (rc != KRNOk) return rc;
  int32_t b = valueBlock(ctx, p);
  uint32_t created = 0;
  if (b < 0) {
    if (!create) return KRNErrUndefinedVariable;
    rc = KRNAllocVarData(ctx, 2, &b);
    if (rc != KRNOk) return rc;
    const uint32_t emptyList[3] = {KRNFlagList, 0, KRNListPlain};
    writeValue(ctx, b, emptyList, nullptr);
    *holderOf(ctx, p) = b;
    created = 1;
  }
  uint32_t *w = reinterpret_cast<uint32_t *>(dataTopAddress(ctx));
  std::memset(w, 0, 8 * kRefUnits);
  w[KRNRefCreate] = create ? 1 : 0;
  w[KRNRefMarker] = kRefMarkerValue;
  w[KRNRefSlotPos] = static_cast<uint32_t>(p.holderPos);
  w[KRNRefBlock] = static_cast<uint32_t>(b);
  w[KRNRefOffset] = 0;
  w[KRNRefCreated] = created;
  w[KRNRefSlot] = static_cast<uint32_t>(slot);
  w[KRNRefMadeVariable] = created;
  pushDescriptor(ctx, KRNFlagVarRef, kRefUnits, 0);
  return KRNOk;
}

void KRNUndoMadeVariables(KRNContext *ctx, int32_t lastFrame) {
  uint32_t top = ctx->descTop;
  uint64_t dataEnd = ctx->dataTop;
  for (int32_t index = ctx->currentFrame; index >= 0; index = KRNPreviousFrame(ctx, index)) {
    const uint32_t end = static_cast<uint32_t>(index) + KRNFrameWords(KRNFrameAt(ctx, index));
    for (uint32_t w = top; w >= end + 3; w -= 3) {
      const uint32_t *d = ctx->descBase + w - 3;
      dataEnd -= d[1];
      if ((d[0] & KRNFlagKindMask) != KRNFlagVarRef || d[1] != kRefUnits) continue;
      const uint32_t *ref = reinterpret_cast<const uint32_t *>(ctx->dataBase + dataEnd);
      if (ref[KRNRefMarker] != kRefMarkerValue || ref[KRNRefMadeVariable] == 0) continue;
      int32_t *holder = KRNRefHolder(ctx, static_cast<int32_t>(ref[KRNRefSlotPos]));
      const int32_t b = static_cast<int32_t>(ref[KRNRefBlock]);
      if (holder == nullptr || *holder != b || !KRNIsHeapBlock(ctx, b)) continue;
      KRNFreeVarData(ctx, b);
      *holder = -1;
    }
    if (index == lastFrame) return;
    top = static_cast<uint32_t>(index);
  }
}

int32_t MS_getvaluefromvarref(KRNContext *ctx) {
  const uint32_t *w = KRNRefWordsAt(ctx, 0);
  if (!w) return KRNOk;
  const uint32_t *eh = KRNRefElement(ctx, w, nullptr);
  if (!eh) return KRNErrIllegal;
  const uint32_t size = eh[1];
  if (uint64_t{ctx->dataTop} - kRefUnits + size > ctx->dataCapacity) return KRNErrDataOverflow;
  const uint32_t flags = eh[0];
  const uint32_t aux = eh[2];
  const uint64_t *src = reinterpret_cast<const uint64_t *>(eh) + 2;
  popValue(ctx);
  if (size > 0) std::memcpy(dataTopAddress(ctx), src, 8 * static_cast<size_t>(size));
  pushDescriptor(ctx, flags, size, aux);
  return KRNOk;
}

int32_t KRNEnsureVarRoom(KRNContext *ctx, uint32_t *ref, uint64_t units, uint32_t varUnits) {
  const int32_t b = static_cast<int32_t>(ref[KRNRefBlock]);
  const uint64_t have = KRNHeapBlockUnits(ctx, b);
  if (units <= have) return KRNOk;
  if (units > KRNHeapSizeMask) return KRNErrVariableOverflow;
  // Half as much again as the block had, so that a value grown step by step is copied a bounded
  // number of times per unit; a full heap still gives the exact size.
  uint64_t want = have + have / 2;
  if (want < units || want > KRNHeapSizeMask) want = units;
  int32_t nb = 0;
  int32_t rc = KRNAllocVarData(ctx, static_cast<int32_t>(want), &nb);
  if (rc != KRNOk && want > units) rc = KRNAllocVarData(ctx, static_cast<int32_t>(units), &nb);
  if (rc != KRNOk) return rc;
  std::memcpy(KRNHeapBlockData(ctx, nb), KRNHeapBlockData(ctx, b), 8 * static_cast<size_t>(varUnits));
  KRNMoveElementIndexes(ctx, b, nb);
  KRNFreeVarData(ctx, b);
  *KRNRefHolder(ctx, static_cast<int32_t>(ref[KRNRefSlotPos])) = nb;
  ref[KRNRefBlock] = static_cast<uint32_t>(nb);
  return KRNOk;
}

int32_t KRNStoreIntoElement(KRNContext *ctx, uint32_t *ref, int32_t depth, uint32_t flagsMask) {
  uint32_t varUnits = 0;
  const uint32_t *eh = KRNRefElement(ctx, ref, &varUnits);
  if (!eh) return KRNErrIllegal;
  const uint32_t *vd = descriptorAt(ctx, depth);
  const uint32_t off = ref[KRNRefOffset];
  const uint32_t oldSize = eh[1];
  const uint32_t newSize = vd[1];
  const int64_t delta = static_cast<int64_t>(newSize) - oldSize;
  const uint32_t dataStart = off + 2;
  const uint32_t restStart = dataStart + oldSize;
  const uint32_t restUnits = varUnits - restStart;
  if (delta > 0) {
    if (uint64_t{varUnits} + delta > KRNHeapSizeMask) return KRNErrVariableOverflow;
    const int32_t rc = KRNEnsureVarRoom(ctx, ref, varUnits + static_cast<uint64_t>(delta), varUnits);
    if (rc != KRNOk) return rc;
  }
  const int32_t b = static_cast<int32_t>(ref[KRNRefBlock]);
  uint64_t *base = KRNHeapBlockData(ctx, b);
  if (delta != 0 && restUnits > 0)
    std::memmove(base + dataStart + newSize, base + restStart, 8 * static_cast<size_t>(restUnits));
  if (newSize > 0) std::memcpy(base + dataStart, dataAt(ctx, depth), 8 * static_cast<size_t>(newSize));
  if (delta != 0) KRNUpdateEnclosingSizes(ctx, b, off, static_cast<int32_t>(delta));
  uint32_t *h = reinterpret_cast<uint32_t *>(base + off);
  h[0] = vd[0] & flagsMask;
  h[1] = newSize;
  h[2] = vd[2];
  KRNElementResized(ctx, b, off, oldSize, newSize, false);
  if (delta < 0) ReduceVarSize(ctx, b, static_cast<int32_t>(varUnits + delta));
  return KRNOk;
}

int32_t MS_setvaluetovarref(KRNContext *ctx) {
  uint32_t *w = KRNRefWordsAt(ctx, 0);
  if (!w || ctx->descTop < 6) return KRNErrIllegal;
  const int32_t rc = KRNStoreIntoElement(ctx, w, 1, ~0u);
  if (rc != KRNOk) return rc;
  popValue(ctx);
  popValue(ctx);
  return KRNOk;
}

int32_t KRNGetLocalVar(KRNContext *ctx, const char **names, int32_t *count) {
  *names = nullptr;
  *count = 0;
  const int32_t frame = scopeFrame(ctx);
  if (frame < 0) return KRNOk;
  *count = KRNFrameAt(ctx, frame)->locals;
  *names = KRNGetName(ctx, 0);
  if (!*names) *count = 0;
  return KRNOk;
}

uint32_t KRNGetVariableObjectClass(KRNContext *ctx, int32_t slot) {
  SlotPlace p;
  if (locateSlot(ctx, slot, &p) != KRNOk) return 0;
  const int32_t b = valueBlock(ctx, p);
  if (b < 0) return 0;
  const uint32_t *h = KRNVarBlockHeader(ctx, b);
  return isListFamily(h[0]) ? h[2] : 0;
}

uint32_t KRNGetObjectClass(KRNContext *ctx, int32_t depth) {
  if (depth < 0 || static_cast<uint64_t>(3) * (depth + 1) > ctx->descTop) return 0;
  const uint32_t *h = descriptorAt(ctx, depth);
  if (const uint32_t *w = KRNRefWordsAt(ctx, depth)) h = KRNRefElement(ctx, w, nullptr);
  return h && isListFamily(h[0]) && h[2] > KRNListFree ? h[2] : 0;
}

uint32_t KRNGetBinaryTag(KRNContext *ctx, int32_t depth) {
  if (depth < 0 || static_cast<uint64_t>(3) * (depth + 1) > ctx->descTop) return 0;
  if (const uint32_t *w = KRNRefWordsAt(ctx, depth)) {
    const uint32_t *h = KRNRefElement(ctx, w, nullptr);
    return h && isBinary(h[0]) ? h[2] : 0;
  }
  return descriptorAt(ctx, depth)[2];
}

void ReduceVarSize(KRNContext *ctx, int32_t index, int32_t units) {
  if (!KRNIsHeapBlock(ctx, index) || units < 0) return;
  const uint32_t have = KRNHeapBlockUnits(ctx, index);
  if (static_cast<uint32_t>(units) >= have) return;
  uint32_t *hw = KRNHeapHeaderWord(ctx, index);
  *hw = (*hw & ~KRNHeapSizeMask) | static_cast<uint32_t>(units);
  // The rest becomes a free block: its header unit, then have - units - 1 data units.
  uint32_t *rest = reinterpret_cast<uint32_t *>(ctx->heapBase + index + units);
  rest[0] = have - static_cast<uint32_t>(units) - 1;
  rest[1] = 0;
  KRNHeapUnitFreed(ctx, static_cast<uint32_t>(index + units));
}

// ---- Variable references ---------------------------------------------------------------------------

uint32_t *KRNRefWordsAt(KRNContext *ctx, int32_t depth) {
  if (depth < 0 || uint64_t{3} * static_cast<uint64_t>(depth + 1) > ctx->descTop) return nullptr;
  const uint32_t *d = descriptorAt(ctx, depth);
  if ((d[0] & KRNFlagKindMask) != KRNFlagVarRef || d[1] != kRefUnits) return nullptr;
  uint32_t *w = reinterpret_cast<uint32_t *>(dataAt(ctx, depth));
  return w[KRNRefMarker] == kRefMarkerValue ? w : nullptr;
}

int32_t *KRNRefHolder(KRNContext *ctx, int32_t pos) {
  if (pos >= 0) {
    if (static_cast<uint32_t>(pos) >= ctx->descTop) return nullptr;
    return reinterpret_cast<int32_t *>(ctx->descBase + pos);
  }
  const int64_t rec = -static_cast<int64_t>(pos) - 1;
  if (rec < 1 || rec >= ctx->functionCount) return nullptr;
  KRNFunctionRecord *r = KRNRecordAt(ctx, static_cast<int32_t>(rec));
  return r->name == KRNRecordVariable ? &r->code : nullptr;
}

uint32_t *KRNRefElement(KRNContext *ctx, const uint32_t *ref, uint32_t *varUnits) {
  const int32_t b = static_cast<int32_t>(ref[KRNRefBlock]);
  const int32_t *holder = KRNRefHolder(ctx, static_cast<int32_t>(ref[KRNRefSlotPos]));
  if (!holder || *holder != b || !KRNIsHeapBlock(ctx, b)) return nullptr;
  const uint64_t units = KRNHeapBlockUnits(ctx, b);
  const uint32_t *vh = KRNVarBlockHeader(ctx, b);
  if (units < 2 || uint64_t{vh[1]} + 2 > units) return nullptr;
  const uint64_t off = ref[KRNRefOffset];
  if (off + 2 > uint64_t{vh[1]} + 2) return nullptr;
  uint32_t *eh = reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, b) + off);
  if (off + 2 + uint64_t{eh[1]} > uint64_t{vh[1]} + 2) return nullptr;
  if (varUnits) *varUnits = vh[1] + 2;
  return eh;
}
