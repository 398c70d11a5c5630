// Writing a document back with its data: the stored source text of the document, its old `data`
// block left out and a note added to its `help` block, followed by an opening `data` block that
// the caller fills with the data-file content and closes.
//
// The source is scanned line by line from its second line: at the start of a line (after
// blanks and comments) a `data` keyword with its block is dropped, a `help` block gets the note
// before its closing "@}", any other block is stepped over whole, any other word up to the
// next blank. Nothing is written past what the source holds.
#include <cstring>

#include "document/reader/document_lexer.h"
#include "document/core/elements.h"
#include "runtime/streams.h"

namespace {

constexpr int32_t kSourceHeaderWords = 6;
constexpr char kSavedNote[] = "Saved as ZR file (default values are new).";

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The stored source text of the instance's document, or null.
const char *sourceText(ZRContext *ctx, int32_t id, int32_t *length) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return nullptr;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  for (int32_t pos = ZRNextElement(w, used, doc); ZRIsElement(w, used, pos); pos = ZRNextElement(w, used, pos)) {
    if (w[pos] == ZRElHeader) break;
    if (w[pos] != ZRElSource || w[pos + 1] < kSourceHeaderWords) continue;
    const int32_t n = w[pos + 5];
    if (n < 0 || n > 4 * (w[pos + 1] - kSourceHeaderWords)) return nullptr;
    *length = n;
    return reinterpret_cast<const char *>(w + pos + kSourceHeaderWords);
  }
  return nullptr;
}

void put(KRNContext *krn, int32_t fd, const char *text, int32_t n) {
  if (n > 0) KRN_Write(krn, fd, reinterpret_cast<const uint8_t *>(text), n);
}

// Where the line end before position p begins (p when none precedes it).
int32_t lineEndBefore(const char *text, int32_t start, int32_t p) {
  int32_t q = p;
  while (q > start && isBlank(text[q - 1])) --q;
  if (q > start && text[q - 1] == '\n') --q;
  if (q > start && text[q - 1] == '\r') --q;
  return q;
}

} // namespace

int32_t ZRWriteDocumentSource(ZRContext *ctx, int32_t id, int32_t fd) {
  int32_t n = 0;
  const char *text = sourceText(ctx, id, &n);
  if (text == nullptr) return ZRErrZRSrcNotAvailable;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (ctx->charset != nullptr && ctx->charset[0] != '\0') {
    put(krn, fd, "// charset=", 11);
    put(krn, fd, ctx->charset, static_cast<int32_t>(std::strlen(ctx->charset)));
    KRN_WriteEol(krn, fd);
  }
  int32_t written = 0; // text before this position has been written
  int32_t p = 0;
  while (p < n && !isLineEnd(text[p])) ++p; // keywords on the first line are not recognised
  bool lineStart = false;
  while (p < n) {
    if (isLineEnd(text[p])) {
      ++p;
      lineStart = true;
      continue;
    }
    if (isBlank(text[p])) {
      ++p;
      continue;
    }
    if (text[p] == '/' && p + 1 < n && (text[p + 1] == '/' || text[p + 1] == '*')) {
      int32_t q = p;
      SkipBlanks(text, n, &q, nullptr); // the comment (and blanks after it)
      if (q <= p) q = p + 1;
      // A line comment ends its line: the next word starts a line again.
      for (int32_t k = p; k < q; ++k)
        if (isLineEnd(text[k])) lineStart = true;
      p = q;
      continue;
    }
    const int32_t word = p;
    if (lineStart && (CmpKeyword(text, n, &p, "data") || CmpKeyword(text, n, &p, "help"))) {
      const bool data = text[word] == 'd';
      int32_t q = p, start = 0, length = 0, first = 0;
      if (SkipBlockOfText(text, n, &q, nullptr, &start, &length, &first) == 0) {
        if (data) {
          const int32_t cut = lineEndBefore(text, written, word);
          put(krn, fd, text + written, cut - written);
          written = q;
        } else {
          // Before the closing "@}" (which ends at q).
          const int32_t close = q - 2;
          put(krn, fd, text + written, close - written);
          KRN_WriteEol(krn, fd);
          put(krn, fd, kSavedNote, static_cast<int32_t>(sizeof kSavedNote - 1));
          KRN_WriteEol(krn, fd);
          written = close;
        }
        p = q;
        lineStart = false;
        continue;
      }
    }
    lineStart = false;
    if (text[p] == '{' && p + 1 < n && text[p + 1] == '@') {
      int32_t q = p, start = 0, length = 0, first = 0;
      if (SkipBlockOfText(text, n, &q, nullptr, &start, &length, &first) == 0) {
        p = q;
        continue;
      }
    }
    while (p < n && !isBlank(text[p]) && !isLineEnd(text[p])) ++p;
    if (p == word) ++p;
  }
  put(krn, fd, text + written, n - written);
  KRN_WriteEol(krn, fd);
  put(krn, fd, "data", 4);
  KRN_WriteEol(krn, fd);
  put(krn, fd, "{@", 2);
  KRN_WriteEol(krn, fd);
  return 0;
}
