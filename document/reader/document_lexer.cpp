// The token level of document files (see document_lexer.h): what each kind of token looks like
// and where a statement ends.
//
// Invariants: no recogniser reads outside text[0..len); a recogniser that answers ZRNoToken
// leaves the position and the line counter as it found them; line ends are counted once each,
// CR LF being one line end.
#include "document/reader/document_lexer.h"

#include <cstring>

#include "document/document.h"
#include "document/core/elements.h"

namespace {

// Blanks here are only space and tab; line ends are handled apart because they can end a
// statement.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameStart(char c) { return isLetter(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

// The line counter is optional: a null pointer counts nothing.
void count(int32_t *line) {
  if (line) *line += 1;
}

// Skips the line end at p (CR LF as one) and counts it.
int32_t skipLineEnd(const char *text, int32_t len, int32_t p, int32_t *line) {
  if (text[p] == '\r' && p + 1 < len && text[p + 1] == '\n') ++p;
  count(line);
  return p + 1;
}

bool startsWith(const char *text, int32_t len, int32_t p, const char *s) {
  // The bounds test comes first, so memcmp never reads past len.
  const int32_t n = static_cast<int32_t>(std::strlen(s));
  return p + n <= len && std::memcmp(text + p, s, static_cast<size_t>(n)) == 0;
}

int32_t toLineEnd(const char *text, int32_t len, int32_t p) {
  while (p < len && !isLineEnd(text[p])) ++p;
  return p;
}

// Blanks and an optional comma (with comma set) before a token on the same statement; false
// when the statement ended before anything else.
bool skipToToken(const char *text, int32_t len, int32_t *p, int32_t *line, int32_t comma) {
  // A comma is consumed only when a token follows on the same statement. Callers pass a copy of
  // the position, so a false answer moves nothing they keep.
  if (SkipBlanks(text, len, p, line)) return false;
  if (comma && text[*p] == ',') {
    *p += 1;
    if (SkipBlanks(text, len, p, line)) return false;
  }
  return true;
}

// Characters after which a quote opens a string of the language rather than transposing.
bool opensString(char previous) {
  // '\0' stands for the start of the scanned text.
  return previous == '\0' || std::strchr("([{+-*/\\=<>~&|^:,;", previous) != nullptr;
}

} // namespace

int32_t SkipBlanks(const char *text, int32_t len, int32_t *pos, int32_t *line) {
  int32_t p = *pos;
  int32_t ended = 0;
  while (p < len) {
    const char c = text[p];
    if (isBlank(c)) {
      ++p;
    } else if (isLineEnd(c)) {
      // A plain line end marks the statement as over, but scanning goes on past further blanks and
      // comments.
      p = skipLineEnd(text, len, p, line);
      ended = 1;
    } else if (startsWith(text, len, p, "...")) {
      // A "..." continuation swallows the rest of its line (blanks, then an optional "//" comment)
      // and every line end right after it without setting ended. For example, "a ...\n\n b" stays
      // one statement with two lines counted.
      p += 3;
      while (p < len && isBlank(text[p])) ++p;
      if (startsWith(text, len, p, "//")) p = toLineEnd(text, len, p);
      while (p < len && isLineEnd(text[p])) p = skipLineEnd(text, len, p, line);
    } else if (startsWith(text, len, p, "//")) {
      p = toLineEnd(text, len, p);
    } else if (startsWith(text, len, p, "/*")) {
      p += 2;
      while (p < len && !startsWith(text, len, p, "*/")) p = isLineEnd(text[p]) ? skipLineEnd(text, len, p, line) : p + 1;
      // An unterminated block comment runs to the end of the text.
      p = p < len ? p + 2 : len;
    } else {
      break;
    }
  }
  *pos = p;
  // Running out of text also reports the statement as over, so callers stop looking for tokens.
  return p >= len ? 1 : ended;
}

int32_t CmpKeyword(const char *text, int32_t len, int32_t *pos, const char *keyword) {
  const int32_t n = static_cast<int32_t>(std::strlen(keyword));
  const int32_t p = *pos;
  if (!startsWith(text, len, p, keyword)) return 0;
  // Only a letter or digit right after the keyword refuses the match. For example, "end" matches
  // in "end(" but not in "end2".
  if (p + n < len && (isLetter(text[p + n]) || isDigit(text[p + n]))) return 0;
  *pos = p + n;
  return 1;
}

int32_t SkipString(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t *start,
                   int32_t *length) {
  int32_t p = *pos;
  SkipBlanks(text, len, &p, line);
  *pos = p;
  // At least one byte must follow the opening quote. On this error *pos rests at the first
  // non-blank.
  if (p + 1 >= len || text[p] != '"') return ZRErrStringExpected;
  int32_t e = p + 1;
  while (e < len && text[e] != '"' && !isLineEnd(text[e])) ++e;
  // No escapes: the first quote closes the string, and a line end before it is an error. For
  // example, "ab" at p=0 gives start 1, length 2, *pos 4.
  if (e >= len || text[e] != '"') {
    *pos = e;
    return ZRErrUnterminatedString;
  }
  *start = p + 1;
  *length = e - p - 1;
  *pos = e + 1;
  return 0;
}

int32_t SkipBlockOfText(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t *start,
                        int32_t *length, int32_t *firstLine) {
  int32_t p = *pos;
  SkipBlanks(text, len, &p, line);
  *pos = p;
  if (p + 2 >= len || !startsWith(text, len, p, "{@")) return ZRErrBlockExpected;
  // The first line is taken before the loop counts line ends inside the block.
  if (firstLine) *firstLine = line ? *line : 0;
  bool onlyBlanks = true; // since the start of the line, or since the "{@"
  // i + 1 < len keeps text[i + 1] in range. Starting with onlyBlanks true lets "@}" close the
  // block on the "{@" line when only blanks come between.
  for (int32_t i = p + 2; i + 1 < len;) {
    const char c = text[i];
    if (isLineEnd(c)) {
      i = skipLineEnd(text, len, i, line);
      onlyBlanks = true;
      continue;
    }
    if (c == '@' && text[i + 1] == '}' && onlyBlanks) {
      *start = p + 2;
      *length = i - p - 2;
      *pos = i + 2;
      return 0;
    }
    if (!isBlank(c)) onlyBlanks = false;
    ++i;
  }
  *pos = len;
  return ZRErrUnterminatedBlock;
}

int32_t SkipName(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t comma,
                 int32_t *start, int32_t *length) {
  int32_t p = *pos, l = line ? *line : 0;
  // Work is done on copies of the position and line, so a miss leaves both untouched.
  if (!skipToToken(text, len, &p, &l, comma) || !isNameStart(text[p])) return ZRNoToken;
  const int32_t s = p;
  while (p < len && isNameChar(text[p])) ++p;
  *start = s;
  *length = p - s;
  *pos = p;
  if (line) *line = l;
  return 0;
}

int32_t SkipNumber(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t comma,
                   int32_t *value) {
  int32_t p = *pos, l = line ? *line : 0;
  if (!skipToToken(text, len, &p, &l, comma)) return ZRNoToken;
  // A '-' counts as a sign only with a digit right after it; "- 5" is not a number.
  const bool negative = text[p] == '-' && p + 1 < len && isDigit(text[p + 1]);
  if (negative) ++p;
  if (!isDigit(text[p])) return ZRNoToken;
  // Accumulated in 64 bits: a value out of the constants' range is refused, never wrapped.
  int64_t v = 0;
  while (p < len && isDigit(text[p])) {
    // Digits stop adding once v passes max + 1, which bounds v, but all digits are still consumed.
    // For example, "-1073741824" reaches max + 1 and negates to the minimum, so it is accepted,
    // while "1073741824" is refused.
    if (v <= int64_t{ZRMaxDocumentNumber} + 1) v = 10 * v + (text[p] - '0');
    ++p;
  }
  if (negative) v = -v;
  // On a range error *pos moves past the digits, but *line is not updated.
  if (v > ZRMaxDocumentNumber || v < ZRMinDocumentNumber) {
    *pos = p;
    return ZRErrSyntaxError;
  }
  *value = static_cast<int32_t>(v);
  *pos = p;
  if (line) *line = l;
  return 0;
}

int32_t SkipDefinitionName(const int32_t *elements, const int32_t *defines, int32_t defineCount,
                           const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t comma,
                           int32_t *value) {
  int32_t p = *pos, l = line ? *line : 0, start = 0, n = 0;
  if (defineCount <= 0 || SkipName(text, len, &p, &l, comma, &start, &n) != 0) return ZRNoToken;
  // A linear scan: with duplicate names, the first matching entry in defines wins. Offsets that
  // are not define elements are skipped.
  for (int32_t k = 0; k < defineCount; ++k) {
    const int32_t e = defines[k];
    if (elements[e] != ZRElDefine) continue;
    // Word e+1 is the element's total length. The name string sits in the payload words before the
    // last one, and the last word holds the value.
    const int32_t payload = elements[e + 1] - 2;
    int32_t nameLen = 0;
    const char *name = ZRElementString(elements + e + 2, payload - 1, &nameLen);
    if (name == nullptr || nameLen != n || std::memcmp(name, text + start, static_cast<size_t>(n)) != 0) continue;
    *value = elements[e + elements[e + 1] - 1];
    *pos = p;
    if (line) *line = l;
    return 0;
  }
  return ZRNoToken;
}

int32_t SkipParenthesisContent(const char *text, int32_t len, int32_t *pos, int32_t *start,
                               int32_t *length) {
  const int32_t s = *pos;
  if (s >= len || text[s] != '(') return ZRErrSyntaxError;
  int32_t depth = 0;
  char previous = '\0'; // the last character outside blanks, '\0' at the start
  for (int32_t p = s; p < len && !isLineEnd(text[p]); ++p) {
    const char c = text[p];
    // A quote after an operator or at the start opens a string, so a ')' inside it is not counted.
    // After a name or ')', the quote is treated as transposition.
    if (c == '\'' && opensString(previous)) {
      ++p;
      while (p < len && !isLineEnd(text[p])) {
        // Both \' and '' stand for a quote inside the string.
        if (text[p] == '\\' && p + 1 < len && text[p + 1] == '\'') {
          p += 2;
        } else if (text[p] == '\'' && p + 1 < len && text[p + 1] == '\'') {
          p += 2;
        } else if (text[p] == '\'') {
          break;
        } else {
          ++p;
        }
      }
      if (p >= len || isLineEnd(text[p])) {
        *pos = p;
        return ZRErrSyntaxError;
      }
      // After a string, a following quote is read as transposing.
      previous = '\'';
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      *start = s;
      *length = p + 1 - s;
      *pos = p + 1;
      return 0;
    }
    if (!isBlank(c)) previous = c;
  }
  *pos = toLineEnd(text, len, s);
  return ZRErrSyntaxError;
}

int32_t RemoveCharsetComment(char *text, int32_t *len) {
  int32_t p = 0;
  // Only the first two lines are examined. A line that is not a comment is still stepped over, so
  // the second line gets checked.
  for (int32_t lineNo = 0; lineNo < 2 && p < *len; ++lineNo) {
    const int32_t begin = p;
    int32_t q = p;
    if (startsWith(text, *len, q, "//")) {
      q += 2;
    } else if (startsWith(text, *len, q, "%")) {
      q += 1;
    } else {
      q = -1;
    }
    int32_t end = toLineEnd(text, *len, p);
    // end includes the line end, so the removed span is the whole line.
    if (end < *len) end = skipLineEnd(text, *len, end, nullptr);
    if (q >= 0) {
      while (q < *len && isBlank(text[q])) ++q;
      // "charset=" must be followed by some non-line-end character. For example, "// charset=X\n"
      // at the start removes 13 bytes and returns 1.
      if (startsWith(text, *len, q, "charset=") && q + 8 < *len && !isLineEnd(text[q + 8])) {
        std::memmove(text + begin, text + end, static_cast<size_t>(*len - end));
        *len -= end - begin;
        return 1;
      }
    }
    p = end;
  }
  return 0;
}
