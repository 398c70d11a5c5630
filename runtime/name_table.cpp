// The engine's name table: function, library, class and field names and user error
// identifiers, stored once at the end of the code area and named by negative offsets.
//
// Entries are packed downward from the code area's end: a length byte L (1..255), then L bytes.
// An entry's offset is the (negative) distance of its length byte from the end; the low mark is
// the lowest entry's offset (0 when empty). Invariants: no two entries are equal, entries are
// never removed, the table stays below 32767 bytes, and compiled code (growing up to the code
// top) never reaches the lowest entry.
#include <cstring>

#include "runtime/context.h"

const char *KRNNameAt(KRNContext *ctx, int32_t offset, int32_t *len) {
  if (offset >= 0 || offset < ctx->nameLowMark) {
    if (len) *len = 0;
    return nullptr;
  }
  const uint8_t *entry = KRNCodeEnd(ctx) + offset;
  if (len) *len = entry[0];
  return reinterpret_cast<const char *>(entry + 1);
}

int32_t KRNFindName(KRNContext *ctx, const char *chars, int32_t len) {
  if (len < 1 || len > 255) return 0;
  const uint8_t *end = KRNCodeEnd(ctx);
  for (int32_t off = ctx->nameLowMark; off < 0;) {
    const uint8_t *entry = end + off;
    if (entry[0] == len && std::memcmp(entry + 1, chars, static_cast<size_t>(len)) == 0) return off;
    off += 1 + entry[0];
  }
  return 0;
}

int32_t KRNAddName(KRNContext *ctx, const char *chars, int32_t len, int32_t maxLen, int32_t *offset) {
  if (len < 1) return KRNErrNullName;
  if (len > maxLen || len > 255) return KRNErrNameTooLong;
  int32_t found = KRNFindName(ctx, chars, len);
  if (found != 0) {
    if (offset) *offset = found;
    return KRNOk;
  }
  if (len + 2 - ctx->nameLowMark > 32767) return KRNErrSymbolTableTooLarge;
  const int64_t room = 2 * static_cast<int64_t>(ctx->codeSize) + ctx->nameLowMark -
                       2 * static_cast<int64_t>(ctx->codeTop);
  if (room < len + 1) return KRNErrCodeOverflow;
  ctx->nameLowMark -= len + 1;
  uint8_t *entry = KRNCodeEnd(ctx) + ctx->nameLowMark;
  entry[0] = static_cast<uint8_t>(len);
  std::memcpy(entry + 1, chars, static_cast<size_t>(len));
  if (offset) *offset = ctx->nameLowMark;
  return KRNOk;
}
