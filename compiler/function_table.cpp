// The user-function table at the start of the code area, compiled code and use lists above it,
// and the operations that add records, compile functions into the area, remove compiled code
// and clear the table.
//
// Owns the code area from its base to the code top (the name table at its end is the runtime's).
// Invariants between calls: records [0, function count) are in use and record 0 is the base
// library; every positive word 2 of a function or library record is an offset in
// [8 x maximum, code top); compiled functions start on a multiple of 4 units; the code top never
// passes the name table's lowest entry. Word 2 of a variable record is a heap block index and is
// never moved with the code. Removing a function's code (or every function) frees the text kept
// for it (compiler/function_texts.cpp), which lives only as long as the code compiled from it.
#include <cassert>
#include <cstring>

#include "compiler/function_table.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/kru.h"

namespace {

constexpr int32_t kTooManyUserFunctions = 198;
constexpr uint32_t kCodeAlign = 4; // units: keeps 8-byte operands of the code aligned

uint32_t alignUp(uint32_t units) { return (units + kCodeAlign - 1) & ~(kCodeAlign - 1); }

// Grows the record table by G records, moving the code and use lists up by 8G units.
void growRecordTable(KRNContext *ctx) {
  if (ctx->codeRef != 0) return; // running code addresses the area by offsets
  const int64_t gap = KRNCodeFreeGap(ctx);
  int64_t g = gap / 256;
  if (g < 2) {
    if (gap < 16) return;
    g = 2;
  }
  const uint32_t shift = static_cast<uint32_t>(8 * g);
  const uint32_t from = 8 * static_cast<uint32_t>(ctx->maxFunctions);
  std::memmove(ctx->codeBase + from + shift, ctx->codeBase + from,
               2 * static_cast<size_t>(ctx->codeTop - from));
  std::memset(ctx->codeBase + from, 0, 2 * static_cast<size_t>(shift));
  for (int32_t i = 0; i < ctx->functionCount; ++i) {
    KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name != KRNRecordVariable && r->code > 0) r->code += static_cast<int32_t>(shift);
  }
  ctx->maxFunctions += static_cast<int32_t>(g);
  ctx->codeTop += shift;
}

// Copies a name-table entry into a NUL-terminated buffer (message arguments read past the
// entry otherwise).
void copyName(KRNContext *ctx, int32_t offset, char out[KRNMaxNameLength + 1]) {
  int32_t len = 0;
  const char *chars = KRNNameAt(ctx, offset, &len);
  if (chars == nullptr || len > KRNMaxNameLength) len = chars ? KRNMaxNameLength : 0;
  if (len > 0) std::memcpy(out, chars, static_cast<size_t>(len));
  out[len] = 0;
}

int32_t clampBytes(uint64_t bytes) {
  return bytes > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(bytes);
}

} // namespace

// ---- Records and the code area ----------------------------------------------------------------

KRNFunctionRecord *KRNRecordAt(KRNContext *ctx, int32_t i) {
  return reinterpret_cast<KRNFunctionRecord *>(ctx->codeBase) + i;
}

int64_t KRNCodeFreeGap(KRNContext *ctx) {
  return static_cast<int64_t>(ctx->codeSize) - ctx->codeTop + ctx->nameLowMark / 2 - 1;
}

int32_t KRNReserveRecord(KRNContext *ctx) {
  if (ctx->functionCount >= ctx->maxFunctions) growRecordTable(ctx);
  return ctx->functionCount < ctx->maxFunctions ? KRNOk : kTooManyUserFunctions;
}

int32_t KRNReadSourceReserved(KRNContext *ctx, int32_t index, KRNReservedSource *t) {
  char *desc = reinterpret_cast<char *>(ctx->descBase + ctx->descTop);
  int32_t rc = KRNGetFunctionSourceCode(ctx, index, desc,
                                        clampBytes(4 * uint64_t{ctx->descCapacity - ctx->descTop}),
                                        &t->len, &t->line);
  if (rc == KRNOk) {
    t->text = desc;
    t->descWords = static_cast<uint32_t>((static_cast<int64_t>(t->len) + 3) / 4);
    ctx->descTop += t->descWords;
    return KRNOk;
  }
  if (rc != KRNErrDataOverflow) return rc;
  char *data = reinterpret_cast<char *>(ctx->dataBase + ctx->dataTop);
  rc = KRNGetFunctionSourceCode(ctx, index, data,
                                clampBytes(8 * uint64_t{ctx->dataCapacity - ctx->dataTop}),
                                &t->len, &t->line);
  if (rc != KRNOk) return rc;
  t->text = data;
  t->dataUnits = static_cast<uint32_t>((static_cast<int64_t>(t->len) + 7) / 8);
  ctx->dataTop += t->dataUnits;
  return KRNOk;
}

void KRNReleaseSource(KRNContext *ctx, const KRNReservedSource &t) {
  ctx->descTop -= t.descWords;
  ctx->dataTop -= t.dataUnits;
}

// ---- Use lists ----------------------------------------------------------------------------------

uint16_t *KRNUseList(KRNContext *ctx, int32_t lib, int32_t *capacity) {
  *capacity = 0;
  if (lib < 0 || lib >= ctx->functionCount) return nullptr;
  const KRNFunctionRecord *r = KRNRecordAt(ctx, lib);
  if (!KRNIsLibraryRecord(r) || r->code <= 0) return nullptr;
  uint16_t *list = ctx->codeBase + r->code;
  *capacity = static_cast<int16_t>(list[0]);
  return list;
}

int32_t KRNEnterUse(KRNContext *ctx, int32_t lib, int32_t used) {
  KRNFunctionTableChanged(ctx);
  int32_t cap = 0;
  uint16_t *list = KRNUseList(ctx, lib, &cap);
  if (cap < 0) cap = 0; // a damaged list is replaced by a new one
  if (used < 0 || used >= KRNUseSlotFree) return kTooManyUserFunctions; // slots are 16 bits
  const uint16_t slotValue = static_cast<uint16_t>(used);
  int32_t count = 0;
  while (count < cap && list[1 + count] != KRNUseSlotFree) ++count;
  for (int32_t k = 0; k < count; ++k) {
    if (list[1 + k] != slotValue) continue;
    std::memmove(list + 1 + k, list + 2 + k, 2 * static_cast<size_t>(count - k - 1));
    list[count] = slotValue; // the last used slot
    return KRNOk;
  }
  if (count < cap) {
    list[1 + count] = slotValue;
    return KRNOk;
  }
  // Full (or no list): grow in place when the list ends at the code top, else write a new one.
  const int32_t newCap = cap == 0 ? 16 : cap <= 15 ? cap + 16 : 2 * cap > 32767 ? 32767 : 2 * cap;
  if (newCap <= cap) return KRNErrCodeOverflow;
  if (KRNCodeFreeGap(ctx) <= 2 * static_cast<int64_t>(cap) + 16) return KRNErrCodeOverflow;
  KRNFunctionRecord *r = KRNRecordAt(ctx, lib);
  if (list != nullptr && static_cast<uint32_t>(r->code) + 1 + cap == ctx->codeTop) {
    ctx->codeTop += static_cast<uint32_t>(newCap - cap);
  } else {
    uint16_t *fresh = ctx->codeBase + ctx->codeTop;
    if (list != nullptr) std::memcpy(fresh + 1, list + 1, 2 * static_cast<size_t>(cap));
    r->code = static_cast<int32_t>(ctx->codeTop);
    ctx->codeTop += static_cast<uint32_t>(1 + newCap);
    list = fresh;
  }
  list[0] = static_cast<uint16_t>(newCap);
  for (int32_t k = cap; k < newCap; ++k) list[1 + k] = KRNUseSlotFree;
  list[1 + cap] = slotValue;
  return KRNOk;
}

// ---- Headers and compilation on demand --------------------------------------------------------

int32_t AddUserFunctionHeader(KRNContext *ctx, const char *name, int32_t nameLen,
                              const char *className, int32_t classLen, int32_t lib,
                              uint8_t isPrivate, uint8_t sandboxed, int32_t otherLib,
                              int32_t *index) {
  if (lib < 0 || lib >= ctx->functionCount || !KRNIsLibraryRecord(KRNRecordAt(ctx, lib)))
    return KRNErrIllegal; // a record must name a library that exists
  if (className != nullptr && classLen < 0) classLen = 99;
  if (className != nullptr && classLen == 0) className = nullptr;
  int32_t found = KRNGetFunctionIndex(ctx, name, nameLen, className, classLen, lib, 0, nullptr);
  if (found >= 0) {
    KRNFunctionRecord *r = KRNRecordAt(ctx, found);
    const uint32_t info = isPrivate ? (r->info | KRNRecordPrivateBit) : (r->info & ~KRNRecordPrivateBit);
    if (info != r->info) KRNFunctionTableChanged(ctx);
    r->info = info;
    *index = found;
    return KRNOk;
  }
  if (otherLib != 0 && !isPrivate) {
    found = KRNGetFunctionIndex(ctx, name, nameLen, className, classLen, otherLib, 0, nullptr);
    if (found >= 0) {
      KRNRecordAt(ctx, found)->info =
          (sandboxed ? KRNRecordSandboxedBit : 0) | static_cast<uint32_t>(lib);
      KRNFunctionTableChanged(ctx);
      *index = found;
      return KRNOk;
    }
  }
  int32_t rc = KRNReserveRecord(ctx);
  if (rc != KRNOk) return rc;
  int32_t nameOffset = 0, classOffset = 0;
  rc = KRNAddName(ctx, name, KRNIdentifierLength(name, nameLen), KRNMaxNameLength, &nameOffset);
  if (rc != KRNOk) return rc;
  if (className != nullptr) {
    rc = KRNAddName(ctx, className, KRNIdentifierLength(className, classLen), KRNMaxNameLength,
                    &classOffset);
    if (rc != KRNOk) return rc;
  }
  const int32_t i = ctx->functionCount;
  KRNFunctionRecord *r = KRNRecordAt(ctx, i);
  r->name = nameOffset;
  r->info = (isPrivate ? KRNRecordPrivateBit : 0) | (sandboxed ? KRNRecordSandboxedBit : 0) |
            (static_cast<uint32_t>(lib) & KRNRecordLibraryMask);
  r->code = -1;
  r->owner = classOffset;
  ctx->functionCount = i + 1;
  KRNFunctionTableChanged(ctx);
  *index = i;
  return KRNOk;
}

int32_t KRNAddUserFunctionById(KRNContext *ctx, int32_t index, const char *text, int32_t textLen,
                               uint8_t stopAtNextFunction, int32_t firstLine, uint8_t stripNames) {
  if (index < 1 || index >= ctx->functionCount || !KRNIsFunctionRecord(KRNRecordAt(ctx, index)))
    return KRNErrUndefinedFunOrVar;
  KRNFunctionRecord *r = KRNRecordAt(ctx, index);
  if (r->code >= 1) {
    KRNSetFormattedErrorMessage(ctx, KRNErrFunctionAlreadyDefined, -1, r->name, -1, nullptr);
    ctx->errorFunction = -1;
    ctx->errorLine = 0;
    return KRNErrFunctionAlreadyDefined;
  }
  r->code = 0;
  KRNReservedSource reserved;
  if (text == nullptr) {
    char name[KRNMaxNameLength + 1];
    if (KRNIsPromptLibrary(ctx, KRNRecordLibraryIndex(r))) { // its definition failed at the prompt
      copyName(ctx, r->name, name);
      return KRNSetFormattedErrorMessage(ctx, KRNErrUndefinedFunction, -1, 0, -1,
                                         reinterpret_cast<const uint8_t *>(name));
    }
    const int32_t rc = KRNReadSourceReserved(ctx, index, &reserved);
    if (rc == KRNErrSourceNotFound) {
      copyName(ctx, KRNRecordAt(ctx, index)->name, name);
      return KRNSetFormattedErrorMessage(ctx, KRNErrUndefinedFunOrVar, -1, 0, -1,
                                         reinterpret_cast<const uint8_t *>(name));
    }
    if (rc != KRNOk) return rc;
    text = reserved.text;
    textLen = reserved.len;
    firstLine = reserved.line;
    stopAtNextFunction = 1;
  }
  ctx->errorFunction = index;
  const uint32_t start = alignUp(ctx->codeTop);
  int32_t rc = KRNErrCodeOverflow;
  uint32_t length = 0;
  if (KRNCodeFreeGap(ctx) > static_cast<int64_t>(start - ctx->codeTop)) {
    ctx->codeTop = start;
    const uint32_t lib = KRNRecordAt(ctx, index)->info & KRNRecordLibraryMask;
    rc = KRNCompileFunctionBody(ctx, static_cast<int32_t>(lib), text, textLen, stopAtNextFunction,
                                ctx->codeBase + start, KRNCodeFreeGap(ctx), &length, index,
                                firstLine, 1, stripNames);
  }
  KRNReleaseSource(ctx, reserved);
  if (rc != KRNOk) return rc;
  assert(static_cast<int64_t>(length) <= KRNCodeFreeGap(ctx) + 1);
  r = KRNRecordAt(ctx, index);
  KRNCodeHeader *header = reinterpret_cast<KRNCodeHeader *>(ctx->codeBase + start);
  if (r->info & KRNRecordSandboxedBit) header->flags |= KRNCodeSandboxed;
  r->code = static_cast<int32_t>(start);
  const uint32_t padded = alignUp(length);
  ctx->codeTop = start + (static_cast<int64_t>(padded) <= KRNCodeFreeGap(ctx) + 1 ? padded : length);
  return KRNOk;
}

int32_t KRN_AddUserFunction(KRNContext *ctx, const char *name, const char *className, int32_t lib,
                            const char *text, int32_t textLen, int32_t firstLine,
                            uint8_t sandboxed) {
  int32_t index = -1;
  const int32_t rc = AddUserFunctionHeader(ctx, name, KRUStringLength(name), className,
                                           className ? KRUStringLength(className) : 0, lib, 0,
                                           sandboxed, 0, &index);
  if (rc != KRNOk) return rc;
  return KRNAddUserFunctionById(ctx, index, text, textLen, 0, firstLine, 0);
}

// ---- Removing code ------------------------------------------------------------------------------

void KRN_RemoveLastUserFunction(KRNContext *ctx) {
  if (ctx->functionCount < 2) return;
  const KRNFunctionRecord *r = KRNRecordAt(ctx, ctx->functionCount - 1);
  if (!KRNIsFunctionRecord(r)) return;
  if (r->code > 0) ctx->codeTop = static_cast<uint32_t>(r->code);
  KRNDropFunctionText(ctx, ctx->functionCount - 1);
  --ctx->functionCount;
  KRNFunctionTableChanged(ctx);
}

void KRNRemoveUserFnDefinition(KRNContext *ctx, int32_t index) {
  if (index < 1 || index >= ctx->functionCount) return;
  KRNFunctionRecord *target = KRNRecordAt(ctx, index);
  if (!KRNIsFunctionRecord(target) || target->code <= 0) return;
  KRNDropFunctionText(ctx, index); // the text goes with the code compiled from it
  const uint32_t s = static_cast<uint32_t>(target->code);
  uint32_t e = ctx->codeTop;
  for (int32_t i = 0; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name == KRNRecordVariable || r->code <= 0) continue;
    const uint32_t c = static_cast<uint32_t>(r->code);
    if (c > s && c < e) e = c;
  }
  // Shift by a multiple of the code alignment so that the functions above stay aligned.
  const uint32_t d = (e - s) & ~(kCodeAlign - 1);
  if (d > 0) {
    for (int32_t i = 0; i < ctx->functionCount; ++i) {
      KRNFunctionRecord *r = KRNRecordAt(ctx, i);
      if (r->name != KRNRecordVariable && r->code > 0 && static_cast<uint32_t>(r->code) >= s + d)
        r->code -= static_cast<int32_t>(d);
    }
    std::memmove(ctx->codeBase + s, ctx->codeBase + s + d,
                 2 * static_cast<size_t>(ctx->codeTop - (s + d)));
    ctx->codeTop -= d;
  }
  KRNRecordAt(ctx, index)->code = 0;
}

void KRN_ClearUserFunctions(KRNContext *ctx) {
  KRNDropFunctionTexts(ctx);
  for (int32_t i = 0; i < ctx->functionCount; ++i) KRNRecordAt(ctx, i)->code = -1;
  ctx->functionCount = 1;
  std::memset(KRNRecordAt(ctx, 0), 0, sizeof(KRNFunctionRecord));
  KRNFunctionTableChanged(ctx);
  ctx->codeTop = 8 * static_cast<uint32_t>(ctx->maxFunctions);
}

// ---- Queries ------------------------------------------------------------------------------------

int32_t KRN_GetCurrentLibrary(KRNContext *ctx) {
  if (ctx->currentFrame < 0) return 0;
  const int32_t lib = KRNFrameAt(ctx, ctx->currentFrame)->library;
  return lib < 0 ? 0 : lib; // the base workspace records -1: it runs in the base library
}

int32_t KRNGetLibraryNameOfFunction(KRNContext *ctx, int32_t index, const char **chars,
                                    int32_t *len) {
  if (index < 1 || index >= ctx->functionCount) return KRNErrSourceNotFound;
  const KRNFunctionRecord *r = KRNRecordAt(ctx, index);
  const int32_t lib = KRNRecordLibraryIndex(r);
  if (!KRNIsFunctionRecord(r) || lib < 1 || lib >= ctx->functionCount)
    return KRNErrSourceNotFound;
  int32_t n = 0;
  const char *name = KRNNameAt(ctx, static_cast<int32_t>(KRNRecordAt(ctx, lib)->info), &n);
  if (chars) *chars = name;
  if (len) *len = n;
  return KRNOk;
}
