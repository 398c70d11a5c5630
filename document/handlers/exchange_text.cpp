// Exchange text, the data of import and export entries: a first line "%ZR xdata " with the type
// in double quotes, an optional second line "%ZR link " with the source instance id and the
// link number, then the value as one expression of the language. Text without this header is
// data of type "text".
//
// Reading (the inputs `_xdata` and `_xdatatype`) compiles the data only when it is one
// expression that builds literal data, so pasted text can never run code. Writing (the outputs
// `_xdata` and `_xdatatype`) works in the caller's buffer and never passes its size: what does
// not fit answers 10000. The link line carries plain decimal numbers of at least two digits,
// so that ids and links of 100 and more are written whole; it is read back only when every
// character of its numbers is a digit.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/value_dump.h"
#include "document/handlers/exchange_text.h"
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "vm/vm.h"

namespace {

constexpr char kHeader[] = "%ZR xdata \"";
constexpr int32_t kHeaderLength = sizeof kHeader - 1;
constexpr int32_t kXData = 33;
constexpr int32_t kDigits = 15;
constexpr int32_t kElementRoom = 50; // bytes free before each element of a raw matrix

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

int32_t pushBytes(KRNContext *krn, const char *text, int32_t n) {
  return KRN_PushByteString(krn, n, reinterpret_cast<const uint8_t *>(text));
}

// Compiles and runs the data of exchange text: one expression of literal data.
int32_t pushData(KRNContext *krn, const char *data, int32_t n) {
  while (n > 0 && isLineEnd(*data)) ++data, --n;
  KRNCodePosition saved{};
  KRN_GetPC(krn, &saved);
  int32_t count = 0;
  int32_t rc = KRN_CompileListOfExpressions(krn, data, n, &count);
  if (rc != 0) {
    KRN_RestorePC(krn, &saved);
    return rc;
  }
  if (count != 1 || !KRN_CheckSimpleExpressions(krn)) {
    KRN_RemoveCompiledExpression(krn);
    KRN_RestorePC(krn, &saved);
    return count != 1 ? KRNErrTooManyArgin : KRNErrBadArg;
  }
  KRN_ResetErrorInfo(krn);
  rc = KRN_Execute(krn, 0);
  if (rc != 0 && rc != KRNSuspended) KRN_CleanStack(krn, -1);
  KRN_RestorePC(krn, &saved);
  return rc;
}

const char *eolText(int32_t mode) { return mode == 0 ? "\r" : mode == 2 ? "\r\n" : "\n"; }

// Appends bytes to the exported text; false when they do not fit.
bool put(ZRExportText *x, const char *bytes, int32_t n) {
  if (*x->length + int64_t{n} > x->size) return false;
  std::memcpy(x->buffer + *x->length, bytes, static_cast<size_t>(n));
  *x->length += n;
  return true;
}

// The elements of a real matrix, tab-separated, each row ended by a line end.
int32_t putMatrix(ZRExportText *x, KRNContext *krn) {
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  int32_t rc = KRN_GetMatrix(krn, 0, &m, &n, &re, &im);
  if (rc != 0) return rc;
  if (im != nullptr) return KRNErrWrongType;
  const char *eol = eolText(x->eolMode);
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      if (x->size - *x->length < kElementRoom) return ZRErrExhaustedResources;
      if (j > 0) put(x, "\t", 1);
      KRUAppendReal(reinterpret_cast<uint8_t *>(x->buffer), x->length, re[int64_t{i} * n + j], kDigits, 'g', 0, 1,
                    0, 0, 0, 0, 0, x->size);
    }
    if (!put(x, eol, static_cast<int32_t>(std::strlen(eol)))) return ZRErrExhaustedResources;
  }
  return 0;
}

// The value as an expression that rebuilds it, in the language's own syntax.
int32_t putExpression(ZRExportText *x, KRNContext *krn) {
  // UTF-16 at the first even address at or after the text so far, converted there in place.
  int32_t start = *x->length;
  if (reinterpret_cast<uintptr_t>(x->buffer + start) % 2 != 0) ++start;
  const int32_t room = x->size - start;
  if (room < 4) return ZRErrExhaustedResources;
  uint16_t *wbuf = reinterpret_cast<uint16_t *>(x->buffer + start);
  int32_t units = 0;
  uint32_t before = 0, after = 0;
  KRN_GetContext(krn, &before);
  int32_t rc = KRNDumpAnyKindOfDumpableObj(krn, wbuf, room / 2, &units, -1, nullptr, 0, kDigits);
  KRN_GetContext(krn, &after);
  if (after == before) KRN_RemoveObjects(krn, 0, 1); // a failed dump may leave the value
  if (rc == KRNErrDataOverflow) return ZRErrExhaustedResources;
  if (rc != 0) return rc;
  int32_t bytes = 0;
  if (!KRN_ConvertWTextToBytes(krn, x->eolMode, wbuf, units, reinterpret_cast<uint8_t *>(wbuf), room, &bytes))
    return ZRErrExhaustedResources;
  std::memmove(x->buffer + *x->length, x->buffer + start, static_cast<size_t>(bytes));
  *x->length += bytes;
  const char *eol = eolText(x->eolMode);
  if (x->size - *x->length >= 2) put(x, eol, static_cast<int32_t>(std::strlen(eol)));
  return 0;
}

// A decimal number of at least two digits.
void appendNumber(uint8_t *buf, int32_t *pos, int32_t value, int32_t size) {
  KRUAppendDecimal(buf, pos, value, 0, 0, 0, 0, 0, 2, size);
}

constexpr char kLinkLine[] = "%ZR link ";
constexpr int32_t kLinkLineLength = sizeof kLinkLine - 1;
constexpr int32_t kMinLinkDigits = 2;
constexpr int32_t kMaxLinkDigits = 9; // any such number fits 32 bits

// Reads a plain decimal at *p, ended by stop (a line end or the end of the text when stop is 0).
bool readLinkNumber(const char *text, int32_t length, int32_t *p, char stop, int32_t *value) {
  int32_t v = 0, digits = 0;
  for (; *p < length && text[*p] >= '0' && text[*p] <= '9'; ++*p, ++digits) {
    if (digits == kMaxLinkDigits) return false;
    v = 10 * v + (text[*p] - '0');
  }
  if (digits < kMinLinkDigits) return false;
  const bool ended = stop != 0 ? *p < length && text[*p] == stop : *p == length || isLineEnd(text[*p]);
  if (!ended) return false;
  *value = v;
  return true;
}

} // namespace

int32_t ZRPushXDataArgin(ZRContext *ctx, int32_t which, const char *text, int32_t length) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (text == nullptr || length < 1) return pushBytes(krn, "", 0);
  if (length <= kHeaderLength || std::memcmp(text, kHeader, kHeaderLength) != 0)
    return which == kXData ? pushBytes(krn, text, length) : pushBytes(krn, "text", 4);
  int32_t end = kHeaderLength;
  while (end < length && text[end] != '"' && !isLineEnd(text[end])) ++end;
  if (which != kXData) return pushBytes(krn, text + kHeaderLength, end - kHeaderLength);
  if (end < length) ++end; // the character that ends the type
  return pushData(krn, text + end, length - end);
}

int32_t ZRExportData(ZRContext *ctx, ZRExportText *x, uint8_t typeFollows) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (*x->length > 0 || typeFollows) return putExpression(x, krn);
  int32_t rc = 0;
  if (KRN_IsCharArray(krn, 0)) {
    uint8_t *bytes = nullptr;
    int32_t n = 0;
    rc = KRN_ConvertStringToBytes(krn, 0, false, &bytes, &n);
    if (rc == 0 && !put(x, reinterpret_cast<const char *>(bytes), n)) rc = ZRErrExhaustedResources;
  } else {
    rc = putMatrix(x, krn);
  }
  KRN_RemoveObjects(krn, 0, 1);
  return rc;
}

int32_t ZRExportType(ZRContext *ctx, ZRExportText *x) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (!KRN_IsCharArray(krn, 0)) return KRNErrWrongType;
  uint8_t *type = nullptr;
  int32_t n = 0;
  int32_t rc = KRN_ConvertStringToBytes(krn, 0, false, &type, &n);
  if (rc != 0) return rc;
  // The header, built in place of its own room before the text already written.
  const char *eol = eolText(x->eolMode);
  const int32_t eolLength = static_cast<int32_t>(std::strlen(eol));
  uint8_t link[64];
  int32_t linkLength = 0;
  if (x->link >= 0) {
    KRUAppendString(link, &linkLength, "%ZR link ", sizeof link);
    appendNumber(link, &linkLength, x->id, sizeof link);
    KRUAppendString(link, &linkLength, " ", sizeof link);
    appendNumber(link, &linkLength, x->link, sizeof link);
    KRUAppendString(link, &linkLength, eol, sizeof link);
  }
  const int64_t header = kHeaderLength + int64_t{n} + 1 + eolLength + linkLength;
  if (header + *x->length > x->size) {
    KRN_RemoveObjects(krn, 0, 1);
    return ZRErrExhaustedResources;
  }
  char *b = x->buffer;
  std::memmove(b + header, b, static_cast<size_t>(*x->length));
  int32_t p = 0;
  std::memcpy(b, kHeader, kHeaderLength);
  p += kHeaderLength;
  for (int32_t i = 0; i < n; ++i) b[p++] = type[i] == '"' ? '\'' : static_cast<char>(type[i]);
  b[p++] = '"';
  std::memcpy(b + p, eol, static_cast<size_t>(eolLength));
  p += eolLength;
  std::memcpy(b + p, link, static_cast<size_t>(linkLength));
  *x->length += static_cast<int32_t>(header);
  KRN_RemoveObjects(krn, 0, 1);
  return 0;
}

int32_t ZRReadLinkLine(const char *text, int32_t length, int32_t *id, int32_t *link) {
  if (text == nullptr) return 0;
  int32_t p = 0;
  while (p < length && !isLineEnd(text[p])) ++p;
  while (p < length && isLineEnd(text[p])) ++p;
  if (length - p < kLinkLineLength || std::memcmp(text + p, kLinkLine, kLinkLineLength) != 0) return 0;
  p += kLinkLineLength;
  int32_t a = 0, b = 0;
  if (!readLinkNumber(text, length, &p, ' ', &a)) return 0;
  ++p;
  if (!readLinkNumber(text, length, &p, 0, &b)) return 0;
  *id = a;
  *link = b;
  return 1;
}
