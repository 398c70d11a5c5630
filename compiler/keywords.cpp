// Lexical scanning shared by the compilers: reserved words, keyword matching, and the skipping
// of blanks, comments and line continuations between tokens.
//
// Source text is bytes (UTF-8 or a single-byte charset); only ASCII matters here. Nothing here
// keeps state; every scanner reads at most textLength bytes and moves the caller's position.
#include "compiler/language_tables.h"

const char *const _keyword[KRNKeywordCount + 1] = {
    "break",   "case",   "catch",    "classdef",   "continue",   "else",
    "elseif",  "end",    "endfunction", "for",     "function",   "global",
    "goto",    "if",     "include",  "includeifexists", "otherwise", "persistent",
    "private", "public", "repeat",   "return",     "switch",     "try",
    "until",   "use",    "useifexists", "while",   "_pragma",    nullptr,
};

namespace {

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Skips one line end at p (CR LF counts as one).
int32_t skipLineEnd(const char *text, int32_t textLength, int32_t p) {
  if (text[p] == '\r' && p + 1 < textLength && text[p + 1] == '\n') return p + 2;
  return p + 1;
}

void countLine(int32_t *line) {
  if (line) ++*line;
}

// Skips a "/*" comment that starts at p; the closing "*/" is searched from p + 1, so "/*/" is
// complete. Line ends inside are counted. Returns the position after the comment (the end of
// the text when it is not closed).
int32_t skipBlockComment(const char *text, int32_t textLength, int32_t p, int32_t *line) {
  for (int32_t q = p + 1; q < textLength; ++q) {
    const char c = text[q];
    if (c == '*' && q + 1 < textLength && text[q + 1] == '/') return q + 2;
    if (c == '\n' || (c == '\r' && !(q + 1 < textLength && text[q + 1] == '\n'))) countLine(line);
  }
  return textLength;
}

// Skips a continuation "..." at p: the rest of its line, the line end, then every following
// line end, space and tab.
int32_t skipContinuation(const char *text, int32_t textLength, int32_t p, int32_t *line) {
  while (p < textLength && !isLineEnd(text[p])) ++p;
  while (p < textLength) {
    const char c = text[p];
    if (isLineEnd(c)) {
      p = skipLineEnd(text, textLength, p);
      countLine(line);
    } else if (c == ' ' || c == '\t') {
      ++p;
    } else {
      break;
    }
  }
  return p;
}

} // namespace

int32_t KRNSkipBlanks(KRNContext *, const char *text, int32_t textLength, int32_t *pos,
                      int32_t mode, int32_t *line) {
  int32_t result = 0;
  int32_t p = *pos < 0 ? 0 : *pos;
  auto atLeast = [&result](int32_t r) { result = result > r ? result : r; };
  while (p < textLength) {
    const char c = text[p];
    const char next = p + 1 < textLength ? text[p + 1] : 0;
    if (c == ' ' || c == '\t') {
      ++p;
      atLeast(1);
    } else if (c == '%' || (c == '/' && next == '/')) {
      while (p < textLength && !isLineEnd(text[p])) ++p;
    } else if (c == '/' && next == '*') {
      p = skipBlockComment(text, textLength, p, line);
    } else if (isLineEnd(c)) {
      p = skipLineEnd(text, textLength, p);
      countLine(line);
      atLeast(2);
    } else if (c == '.' && p + 3 <= textLength && next == '.' && text[p + 2] == '.') {
      // A continuation never undoes a line end already crossed.
      p = skipContinuation(text, textLength, p + 3, line);
      atLeast(1);
    } else if (mode == KRNSkipStatement && (c == ',' || c == ';')) {
      ++p;
      atLeast(2);
    } else {
      break;
    }
  }
  *pos = p;
  return p >= textLength ? 2 : result;
}

int32_t KRNMatchKeyword(const char *text, int32_t textLength, int32_t *pos, const char *keyword) {
  int32_t p = *pos;
  for (const char *k = keyword; *k != 0; ++k, ++p)
    if (p >= textLength || text[p] != *k) return 0;
  if (p < textLength && isIdentifierChar(text[p])) return 0;
  *pos = p;
  return 1;
}

int32_t KRNPastLineEnd(const char *text, int32_t textLength, int32_t p) {
  while (p < textLength && !isLineEnd(text[p])) ++p;
  return p < textLength ? skipLineEnd(text, textLength, p) : p;
}

const char *KRNNextKeyword(const char *keyword) {
  if (keyword == nullptr) return _keyword[0];
  for (int32_t i = 0; i < KRNKeywordCount; ++i)
    if (_keyword[i] == keyword) return _keyword[i + 1];
  return nullptr;
}
