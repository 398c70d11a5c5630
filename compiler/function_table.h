// Internal helpers of the user-function table and its code area, shared by the files of the
// function table, the libraries and the lookup: record reservation with table growth, the use
// lists of libraries, and identifier scanning.
//
// Use list of a library: at the record's code offset, a u16 capacity C and C u16 slots, each a
// library index or 0xFFFF (free). Used slots come first, the most recently used last.
#pragma once

#include "compiler/compiler.h"
#include "runtime/context.h"

constexpr uint16_t KRNUseSlotFree = 0xffff;
constexpr int32_t KRNMaxNameLength = 32;

inline bool KRNIsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool KRNIsIdentChar(char c) { return KRNIsIdentStart(c) || (c >= '0' && c <= '9'); }

// Length of the identifier-character run at text, at most maxLen characters (stops at a NUL).
inline int32_t KRNIdentifierLength(const char *text, int32_t maxLen) {
  int32_t n = 0;
  while (n < maxLen && KRNIsIdentChar(text[n])) ++n;
  return n;
}

// Every change that may make a name find another record than before (a record added, removed
// or moved to another library, its private bit changed, a use list entered, the table cleared)
// calls this, so that the callees remembered by the machine's calls are looked up again.
inline void KRNFunctionTableChanged(KRNContext *ctx) { ++ctx->functionTableStamp; }

inline bool KRNIsFunctionRecord(const KRNFunctionRecord *r) { return r->name < 0; }
inline bool KRNIsLibraryRecord(const KRNFunctionRecord *r) { return r->name == KRNRecordLibrary; }
inline int32_t KRNRecordLibraryIndex(const KRNFunctionRecord *r) {
  return static_cast<int32_t>(r->info & KRNRecordLibraryMask);
}

// Makes sure one more record can be appended: grows the table when it is full and no code runs.
// Returns 0, or 198 ("Too many user functions").
int32_t KRNReserveRecord(KRNContext *ctx);

// The use list of library lib and its capacity (read as a signed 16-bit word); null when the
// library has none or lib is not a library record in use.
uint16_t *KRNUseList(KRNContext *ctx, int32_t lib, int32_t *capacity);

// The source of a function read into the free descriptor stack (or, when it is too large for
// it, the free data stack, the region a host grows for code 3) and reserved there until
// KRNReleaseSource; the engine's scratch users (compiler, messages) then leave it intact.
struct KRNReservedSource {
  char *text = nullptr;
  int32_t len = 0;
  int32_t line = 1;
  uint32_t descWords = 0;
  uint32_t dataUnits = 0;
};
int32_t KRNReadSourceReserved(KRNContext *ctx, int32_t index, KRNReservedSource *source);
void KRNReleaseSource(KRNContext *ctx, const KRNReservedSource &source);

// Enters library `used` as the most recently used entry of lib's use list, growing or moving
// the list when it is full. Returns 0, 6 ("Code overflow") or 198 for an index a 16-bit slot
// cannot hold.
int32_t KRNEnterUse(KRNContext *ctx, int32_t lib, int32_t used);

// Whether library record lib holds the functions typed at the prompt or defined in a script
// (a name beginning "_cli"): such a library has no file to read a function's source from.
bool KRNIsPromptLibrary(KRNContext *ctx, int32_t lib);

// Kept function texts (compiler/function_texts.cpp): the text a function of the base library or
// of a prompt library was compiled from, kept in the variable heap while the function holds
// that code, so that its source can be listed, shown and profiled although no file serves it.
// Whether the functions that library lib compiles from given text keep it.
bool KRNKeepsFunctionTexts(KRNContext *ctx, int32_t lib);
// Length of the text of the function whose header (function or define) is the statement at
// text + pos: through the line of the endfunction that ends it, up to the next header, or to
// the end of the text, as the compiler reads the function.
int32_t KRNFunctionTextLength(KRNContext *ctx, const char *text, int32_t len, int32_t pos);
// Keeps text[0, len) as the source of function index, its header on line `line`, in place of
// any text kept for it before. 0, or 5 ("Variable overflow") with nothing changed but the
// earlier text kept.
int32_t KRNKeepFunctionText(KRNContext *ctx, int32_t index, const char *text, int32_t len,
                            int32_t line);
// Frees the text kept for function index (none: nothing happens).
void KRNDropFunctionText(KRNContext *ctx, int32_t index);
// Frees every kept text.
void KRNDropFunctionTexts(KRNContext *ctx);
// The text kept for function index: its bytes (valid until the heap changes or the memory block
// moves), length and header line. False when none is kept.
bool KRNKeptFunctionText(KRNContext *ctx, int32_t index, const char **text, int32_t *len,
                         int32_t *line);
