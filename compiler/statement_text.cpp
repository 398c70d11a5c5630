// Statement text: one sweep over the source of a statement that writes its normalised text.
//
// Owns nothing but the caller's output buffer, written strictly left to right and never beyond
// room bytes. A stack of bits (one per open bracket, bit set for "[") decides how blanks and
// line ends read: inside "[" they separate elements and rows, inside "(" or "{" they are
// dropped, at depth 0 a line end ends the statement. The first "=" that is no comparison splits
// the text into the left-hand text (zero-padded to 4 bytes) and the right-hand text.
#include "compiler/statement_text.h"

#include <cassert>

#include "compiler/language_tables.h"

namespace {

constexpr int32_t kErrSyntax = 150;
constexpr int32_t kErrParenthesis = 168;
constexpr int32_t kErrBracket = 169;
constexpr int32_t kErrBrace = 170;
constexpr int32_t kErrTooLong = 183;
constexpr int32_t kErrTooDeep = 184;

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isLetter(c) || isDigit(c); }

// Characters of an operator written between blanks inside a matrix.
bool isOperatorChar(char c) {
  switch (c) {
  case '+': case '-': case '*': case '/': case '\\': case '^': case '.': case '<': case '>':
  case '=': case '~': case '?': case ':': case '|': case '&':
    return true;
  default:
    return false;
  }
}

// Whether a quote after the character c is the transpose operator rather than a string.
bool quoteIsTranspose(char c) { return c == '.' || isWordChar(c) || c == ']' || c == ')'; }

// Blanks, comments, continuations and line ends start at p.
bool startsSkippable(const char *text, int32_t len, int32_t p) {
  const char c = text[p];
  if (c == ' ' || c == '\t' || isLineEnd(c) || c == '%') return true;
  const char next = p + 1 < len ? text[p + 1] : 0;
  if (c == '/') return next == '/' || next == '*';
  return c == '.' && next == '.' && p + 2 < len && text[p + 2] == '.';
}

struct Writer {
  char *out;
  int32_t room;
  int32_t w = 0;     // next byte of out
  int32_t start = 0; // where the current (left- or right-hand) text begins

  int32_t put(char c) {
    if (w >= room) return kErrTooLong;
    out[w++] = c;
    return 0;
  }
  // The last character copied into the current text; 0 when none.
  char last() const { return w > start ? out[w - 1] : 0; }
  void replaceLast(char c) { out[w - 1] = c; }
  void dropLast() { --w; }
};

struct Brackets {
  int32_t depth = 0;
  uint32_t squareBits = 0; // bit i: the bracket at depth i + 1 is "["
  int32_t squareOpen = 0;

  bool innermostSquare() const { return depth > 0 && ((squareBits >> (depth - 1)) & 1u) != 0; }
};

struct Scan {
  KRNContext *ctx;
  const char *text;
  int32_t len;
  int32_t p;
  int32_t *line;
  bool detect;         // look for an assignment
  bool assigned = false;
  int32_t lhsLength = 0;
  int32_t targets = 0;
  bool inString = false;
  Writer out;
  Brackets br;
  bool ended = false;

  // Whether a separator at depth 1 counts an assignment target.
  bool countsTarget() const {
    return detect && !assigned && br.depth == 1 && out.w > 0 &&
           (out.out[0] == '(' || out.out[0] == '[');
  }
};

// Copies one character of a string literal (with the character after a backslash); line ends
// inside the literal still count (CR LF once).
int32_t copyStringChar(Scan &s) {
  const char c = s.text[s.p];
  const int32_t n = c == '\\' && s.p + 1 < s.len ? 2 : 1;
  for (int32_t i = 0; i < n; ++i) {
    const char d = s.text[s.p++];
    if (int32_t r = s.out.put(d)) return r;
    const bool crlf = d == '\r' && s.p < s.len && s.text[s.p] == '\n';
    if (isLineEnd(d) && !crlf && s.line != nullptr) ++*s.line;
  }
  if (c == '\'') s.inString = false;
  return 0;
}

int32_t openBracket(Scan &s, char c) {
  if (s.br.depth >= KRNMaxStatementBrackets) return kErrTooDeep;
  if (c == '[') {
    s.br.squareBits |= 1u << s.br.depth;
    ++s.br.squareOpen;
  } else {
    s.br.squareBits &= ~(1u << s.br.depth);
  }
  ++s.br.depth;
  ++s.p;
  return s.out.put(c);
}

int32_t closeBracket(Scan &s, char c) {
  const int32_t err = c == ')' ? kErrParenthesis : c == ']' ? kErrBracket : kErrBrace;
  if (s.br.depth == 0) return err;
  const bool square = s.br.innermostSquare();
  if (square != (c == ']')) return err;
  --s.br.depth;
  if (square) {
    --s.br.squareOpen;
    const char last = s.out.last();
    if (last == ',' || last == ';') s.out.dropLast();
  }
  ++s.p;
  return s.out.put(c);
}

// "," or ";" inside brackets.
int32_t separator(Scan &s, char c) {
  ++s.p;
  if (s.countsTarget()) ++s.targets;
  if (s.br.squareOpen > 0) {
    const char last = s.out.last();
    if (c == ';' && last == ';') return 0;
    if (last == ',') {
      s.out.replaceLast(c);
      return 0;
    }
  }
  return s.out.put(c);
}

// "=": the split into left- and right-hand text, or an ordinary character.
int32_t equals(Scan &s) {
  ++s.p;
  const char last = s.out.last();
  const char next = s.p < s.len ? s.text[s.p] : 0;
  const bool assignment = s.detect && !s.assigned && s.out.w > 0 && last != '~' && last != '<' &&
                          last != '>' && last != '=' && next != '=';
  if (!assignment) return s.out.put('=');
  const int32_t lhsLength = s.out.w;
  if (((lhsLength + 3) & ~3) > s.out.room) return kErrTooLong; // the padding does not fit
  while ((s.out.w & 3) != 0) s.out.out[s.out.w++] = 0;
  s.assigned = true;
  s.lhsLength = lhsLength;
  ++s.targets;
  s.out.start = s.out.w;
  return 0;
}

// A line end inside "[" ends a row.
int32_t endRow(Scan &s) {
  const char last = s.out.last();
  if (last == ',') {
    s.out.replaceLast(';');
    return 0;
  }
  if (last == ';' || last == '[') return 0;
  return s.out.put(';');
}

// Blanks inside "[": dropped before "]" and around a binary operator, else an element separator.
int32_t matrixBlanks(Scan &s) {
  const char next = s.text[s.p];
  if (next == ']') return 0;
  int32_t q = s.p;
  while (q < s.len && isOperatorChar(s.text[q])) ++q;
  if (q > s.p && q < s.len && (s.text[q] == ' ' || s.text[q] == '\t')) {
    while (s.p < q)
      if (int32_t r = s.out.put(s.text[s.p++])) return r;
    if (KRNSkipBlanks(s.ctx, s.text, s.len, &s.p, KRNSkipExpression, s.line) == 2 &&
        s.p < s.len)
      return kErrSyntax; // an operator at the end of a matrix line
    return 0;
  }
  const char last = s.out.last();
  if (last == '[' || last == ';' || last == ',') return 0;
  if (s.countsTarget()) {
    ++s.targets;
    if (next == ',') ++s.p;
  }
  return s.out.put(',');
}

// Whether the blanks just skipped stand between two names or numbers. A number may end or start
// with its decimal point ("1. 5", "1 .5"): dropping those blanks would join two numbers into one.
bool operandsApart(const Scan &s) {
  const char last = s.out.last();
  const bool before = isWordChar(last) || (last == '.' && s.out.w - 2 >= s.out.start &&
                                           isDigit(s.out.out[s.out.w - 2]));
  const char next = s.text[s.p];
  const bool after =
      isWordChar(next) || (next == '.' && s.p + 1 < s.len && isDigit(s.text[s.p + 1]));
  return before && after;
}

// Blanks, comments, continuations and line ends.
int32_t skipped(Scan &s) {
  const int32_t kind = KRNSkipBlanks(s.ctx, s.text, s.len, &s.p, KRNSkipExpression, s.line);
  if (s.p >= s.len) {
    s.ended = true;
    return 0;
  }
  if (kind == 2) { // a line end
    if (s.br.depth == 0) s.ended = true;
    else if (s.br.innermostSquare()) return endRow(s);
    return 0;
  }
  if (s.br.innermostSquare()) return matrixBlanks(s);
  return operandsApart(s) ? kErrSyntax : 0;
}

int32_t step(Scan &s) {
  if (s.inString) return copyStringChar(s);
  const char c = s.text[s.p];
  switch (c) {
  case '\'':
    if (!quoteIsTranspose(s.out.last())) s.inString = true;
    ++s.p;
    return s.out.put(c);
  case '(': case '[': case '{':
    return openBracket(s, c);
  case ')': case ']': case '}':
    return closeBracket(s, c);
  case ',': case ';':
    if (s.br.depth == 0) {
      s.ended = true;
      return 0;
    }
    return separator(s, c);
  case '=':
    return equals(s);
  default:
    break;
  }
  if (startsSkippable(s.text, s.len, s.p)) {
    const int32_t before = s.p;
    const int32_t r = skipped(s);
    if (r != 0 || s.p != before) return r;
  }
  ++s.p;
  return s.out.put(c);
}

} // namespace

int32_t ParseExpr(KRNContext *ctx, const char *text, int32_t textLength, int32_t *pos, char *out,
                  int32_t room, int32_t *outLength, int32_t *nOut, int32_t *lhsLength,
                  int32_t *line) {
  Scan s{ctx, text, textLength, *pos < 0 ? 0 : *pos, line, nOut != nullptr && lhsLength != nullptr,
         false, 0, 0, false, Writer{out, room < 0 ? 0 : room}, Brackets{}, false};
  int32_t status = 0;
  while (status == 0 && !s.ended && s.p < s.len) status = step(s);
  *pos = s.p;
  // The lengths describe the text read so far even on failure: a caller reading a default
  // argument accepts the ")" that closes the list.
  if (outLength != nullptr) *outLength = s.out.w - s.out.start;
  if (nOut != nullptr) *nOut = s.assigned ? s.targets : 0;
  if (lhsLength != nullptr) *lhsLength = s.assigned ? s.lhsLength : 0;
  assert(s.out.w <= room || status != 0);
  return status;
}
