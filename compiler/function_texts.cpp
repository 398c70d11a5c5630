// The kept texts of functions compiled from text that no file can serve again: functions typed
// at the prompt or defined in a script (the prompt's libraries) and those compiled into the base
// library. The listing, the stop line, echo and the profiler read a function's source through
// KRNGetFunctionSourceCode, which answers with the kept text when there is one.
//
// Owns, in the variable heap, the directory block ctx->functionTexts (-1 none) of pairs
// {function index, text block}, the first ctx->functionTextCount in use, in order of keeping,
// one pair per unit, growing 8 pairs at a time; and one text block per pair: its first unit
// {header line, byte count}, then the bytes. Everything is named by block index, so it survives
// moves and growth of the memory block. Invariants: a function has at most one pair; a text is
// kept only while its function holds the code compiled from it (dropping the code drops the
// text: redefinition, a failed definition, clearing the functions or their compiled code), so a
// session keeps at most one text per function it defined, however often it redefines them.
#include <cstring>

#include "compiler/function_table.h"
#include "compiler/language_tables.h"
#include "compiler/statement_scanner.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"

namespace {

constexpr int32_t kPairsPerGrowth = 8;

struct TextHeader {
  int32_t line;
  int32_t bytes;
};
static_assert(sizeof(TextHeader) == 8, "a text block's header is one unit");

int32_t *pairs(KRNContext *ctx) {
  return reinterpret_cast<int32_t *>(KRNHeapBlockData(ctx, ctx->functionTexts));
}

// Pairs in use that the directory block holds (none when the block is gone).
int32_t pairCount(KRNContext *ctx) {
  if (ctx->functionTextCount <= 0 || !KRNIsHeapBlock(ctx, ctx->functionTexts)) return 0;
  const uint32_t units = KRNHeapBlockUnits(ctx, ctx->functionTexts);
  return static_cast<uint32_t>(ctx->functionTextCount) < units ? ctx->functionTextCount
                                                               : static_cast<int32_t>(units);
}

// Position of the pair of function index, or -1.
int32_t findPair(KRNContext *ctx, int32_t index) {
  const int32_t n = pairCount(ctx);
  const int32_t *p = n > 0 ? pairs(ctx) : nullptr;
  for (int32_t k = 0; k < n; ++k)
    if (p[2 * k] == index) return k;
  return -1;
}

// Makes room for one more pair: a first directory of 8 pairs, or one 8 pairs larger.
int32_t roomForOnePair(KRNContext *ctx) {
  bool created = false;
  return KRNRoomForOneUnit(ctx, &ctx->functionTexts, &ctx->functionTextCount, kPairsPerGrowth, &created);
}

void freeDirectoryIfEmpty(KRNContext *ctx) {
  if (ctx->functionTextCount > 0) return;
  KRNFreeVarData(ctx, ctx->functionTexts);
  ctx->functionTexts = -1;
  ctx->functionTextCount = 0;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Whether the statement at p is a function or constant header ("function" or "define" with
// more on its line), as the header scan tells one.
bool atHeader(const char *text, int32_t len, int32_t p) {
  for (const char *word : {"function", "define"}) {
    int32_t q = p;
    if (!KRNMatchKeyword(text, len, &q, word)) continue;
    while (q < len && (text[q] == ' ' || text[q] == '\t')) ++q;
    if (q < len && !isLineEnd(text[q])) return true;
  }
  return false;
}

} // namespace

bool KRNIsPromptLibrary(KRNContext *ctx, int32_t lib) {
  if (lib < 1 || lib >= ctx->functionCount || !KRNIsLibraryRecord(KRNRecordAt(ctx, lib))) return false;
  int32_t len = 0;
  const char *name = KRNNameAt(ctx, static_cast<int32_t>(KRNRecordAt(ctx, lib)->info), &len);
  return name != nullptr && len >= 4 && std::memcmp(name, "_cli", 4) == 0;
}

bool KRNKeepsFunctionTexts(KRNContext *ctx, int32_t lib) {
  return lib == 0 || KRNIsPromptLibrary(ctx, lib);
}

int32_t KRNFunctionTextLength(KRNContext *ctx, const char *text, int32_t len, int32_t pos) {
  if (pos < 0 || pos >= len) return 0;
  int32_t p = pos;
  int32_t q = p;
  if (KRNMatchKeyword(text, len, &q, "define")) return KRNPastLineEnd(text, len, q) - pos;
  KRNSkipOneStatement(text, len, &p, nullptr); // the header
  for (;;) {
    KRNSkipBlanks(ctx, text, len, &p, KRNSkipStatement, nullptr);
    if (p >= len) return len - pos;
    q = p;
    // The line of the endfunction that ends it belongs to the function; a next header does not.
    if (KRNMatchKeyword(text, len, &q, "endfunction")) return KRNPastLineEnd(text, len, q) - pos;
    if (atHeader(text, len, p)) return p - pos;
    const int32_t before = p;
    KRNSkipOneStatement(text, len, &p, nullptr);
    if (p <= before) return len - pos; // never loops
  }
}

int32_t KRNKeepFunctionText(KRNContext *ctx, int32_t index, const char *text, int32_t len,
                            int32_t line) {
  if (len < 0) len = 0;
  const int64_t units = 1 + (static_cast<int64_t>(len) + 7) / 8;
  if (units > KRNHeapSizeMask) return KRNErrVariableOverflow;
  int32_t block = 0;
  int32_t rc = KRNAllocVarData(ctx, static_cast<int32_t>(units), &block);
  if (rc != KRNOk) return rc;
  int32_t k = findPair(ctx, index);
  if (k < 0) {
    if ((rc = roomForOnePair(ctx)) != KRNOk) {
      KRNFreeVarData(ctx, block);
      return rc;
    }
    k = ctx->functionTextCount++;
    pairs(ctx)[2 * k] = index;
  } else {
    KRNFreeVarData(ctx, pairs(ctx)[2 * k + 1]);
  }
  pairs(ctx)[2 * k + 1] = block;
  uint64_t *data = KRNHeapBlockData(ctx, block);
  const TextHeader header{line, len};
  std::memcpy(data, &header, sizeof header);
  if (len > 0) std::memcpy(data + 1, text, static_cast<size_t>(len));
  return KRNOk;
}

void KRNDropFunctionText(KRNContext *ctx, int32_t index) {
  const int32_t k = findPair(ctx, index);
  if (k < 0) return;
  int32_t *p = pairs(ctx);
  KRNFreeVarData(ctx, p[2 * k + 1]);
  const int32_t n = pairCount(ctx);
  if (k + 1 < n) std::memmove(p + 2 * k, p + 2 * k + 2, 8 * static_cast<size_t>(n - k - 1));
  ctx->functionTextCount = n - 1;
  freeDirectoryIfEmpty(ctx);
}

void KRNDropFunctionTexts(KRNContext *ctx) {
  const int32_t n = pairCount(ctx);
  for (int32_t k = 0; k < n; ++k) KRNFreeVarData(ctx, pairs(ctx)[2 * k + 1]);
  ctx->functionTextCount = 0;
  freeDirectoryIfEmpty(ctx);
}

bool KRNKeptFunctionText(KRNContext *ctx, int32_t index, const char **text, int32_t *len,
                         int32_t *line) {
  const int32_t k = findPair(ctx, index);
  if (k < 0) return false;
  const int32_t block = pairs(ctx)[2 * k + 1];
  if (!KRNIsHeapBlock(ctx, block)) return false;
  const uint64_t *data = KRNHeapBlockData(ctx, block);
  TextHeader header;
  std::memcpy(&header, data, sizeof header);
  if (header.bytes < 0 || uint64_t{KRNHeapBlockUnits(ctx, block)} < 1 + (uint64_t(header.bytes) + 7) / 8)
    return false;
  *text = reinterpret_cast<const char *>(data + 1);
  *len = header.bytes;
  *line = header.line;
  return true;
}
