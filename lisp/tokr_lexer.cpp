// TOKR: a lexer whose syntax is configured at run time (tokens, keywords, comments, string
// delimiters, number-base prefixes) and that hands out one element of an attached source per
// call.
//
// The lexer lives in one caller-supplied block: the TOKRLexer header, then syntax entries
// appended at `used`. Entries are named by their byte offset from the block's start and each
// list is chained in insertion order, so the block may be copied or moved as a whole. Nothing
// is ever allocated, lists only grow, and an entry that does not fit leaves every list as it
// was. Every look-up is a linear scan; the first alternative that matches wins, not the longest.
#include <cstring>

#include "lisp/lisp.h"

namespace ovk {

namespace {

constexpr u32 kEntryHeader = 12;  // length, next, id

u8 *Base(TOKRLexer *lexer) { return reinterpret_cast<u8 *>(lexer); }
const u8 *Base(const TOKRLexer *lexer) { return reinterpret_cast<const u8 *>(lexer); }

u32 EntryWord(const TOKRLexer *lexer, u32 entry, i32 k) {
  u32 w;
  std::memcpy(&w, Base(lexer) + entry + 4 * k, 4);
  return w;
}
void SetEntryWord(TOKRLexer *lexer, u32 entry, i32 k, u32 w) {
  std::memcpy(Base(lexer) + entry + 4 * k, &w, 4);
}
const char *EntryText(const TOKRLexer *lexer, u32 entry) {
  return reinterpret_cast<const char *>(Base(lexer) + entry + kEntryHeader);
}

i32 TextLength(const char *text, i32 length) {
  return length < 0 ? static_cast<i32>(std::strlen(text)) : length;
}

// Appends an entry to the list whose head is *first (addString).
i32 AddString(TOKRLexer *lexer, u32 *first, u32 id, const char *text, i32 length) {
  length = TextLength(text, length);
  if (static_cast<u32>(length) + 16 > lexer->capacity - lexer->used) return kTokrFull;
  u32 entry = lexer->used;
  SetEntryWord(lexer, entry, 0, static_cast<u32>(length));
  SetEntryWord(lexer, entry, 1, 0);
  SetEntryWord(lexer, entry, 2, id);
  if (length > 0) std::memcpy(Base(lexer) + entry + kEntryHeader, text, static_cast<size_t>(length));
  lexer->used = entry + ((static_cast<u32>(length) + 19) & ~3u);  // fits: used and room are
                                                                 // multiples of 4
  if (*first == 0) {
    *first = entry;
  } else {
    u32 e = *first;
    while (EntryWord(lexer, e, 1) != 0) e = EntryWord(lexer, e, 1);
    SetEntryWord(lexer, e, 1, entry);
  }
  return kTokrOk;
}

bool AtEnd(const TOKRLexer *lexer) { return lexer->position >= lexer->sourceLength; }
u8 ByteAt(const TOKRLexer *lexer, i32 p) { return static_cast<u8>(lexer->source[p]); }
bool IsDigit(u8 c) { return c >= '0' && c <= '9'; }
bool IsLetter(u8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
u8 Lower(u8 c) { return c >= 'A' && c <= 'Z' ? static_cast<u8>(c - 'A' + 'a') : c; }

// Counts a line end at p (a CR, an LF, or a CR LF counted once); returns the bytes it spans.
i32 LineEnd(TOKRLexer *lexer, i32 p) {
  u8 c = ByteAt(lexer, p);
  if (c == '\n') {
    ++lexer->line;
    return 1;
  }
  ++lexer->line;
  return p + 1 < lexer->sourceLength && ByteAt(lexer, p + 1) == '\n' ? 2 : 1;
}

void SkipBlanks(TOKRLexer *lexer) {
  while (!AtEnd(lexer)) {
    u8 c = ByteAt(lexer, lexer->position);
    if (c == '\r' || c == '\n') lexer->position += LineEnd(lexer, lexer->position);
    else if (c == ' ' || c == '\t') ++lexer->position;
    else break;
  }
}

// Does the source at p begin with the alternative (cmpToken)? In ignore-case mode a source
// letter A-Z is compared in lower case, so alternatives are written in lower case.
bool CmpToken(const TOKRLexer *lexer, i32 p, const char *alt, i32 length, bool ignoreCase) {
  if (length > lexer->sourceLength - p) return false;
  for (i32 i = 0; i < length; ++i) {
    u8 c = ByteAt(lexer, p + i);
    if (ignoreCase) c = Lower(c);
    if (c != static_cast<u8>(alt[i])) return false;
  }
  return true;
}

// Calls visit(start, length) for each alternative of an entry's text: the runs of non-blank
// bytes, or the one empty alternative of an empty text. Stops when visit returns true.
template <typename Visit>
bool ForEachAlternative(const char *text, i32 length, Visit visit) {
  if (length == 0) return visit(text, 0);
  i32 i = 0;
  while (i < length) {
    while (i < length && text[i] == ' ') ++i;
    i32 start = i;
    while (i < length && text[i] != ' ') ++i;
    if (i > start && visit(text + start, i - start)) return true;
  }
  return false;
}

// The first matching alternative of a list at p (findTokenFromStrings): the entry, its id and
// the alternative's length; 0 when none matches.
u32 FindTokenFromStrings(const TOKRLexer *lexer, u32 first, i32 p, bool ignoreCase, i32 *length) {
  for (u32 e = first; e != 0; e = EntryWord(lexer, e, 1)) {
    i32 matched = -1;
    ForEachAlternative(EntryText(lexer, e), static_cast<i32>(EntryWord(lexer, e, 0)),
                       [&](const char *alt, i32 n) {
                         if (!CmpToken(lexer, p, alt, n, ignoreCase)) return false;
                         matched = n;
                         return true;
                       });
    if (matched >= 0) {
      *length = matched;
      return e;
    }
  }
  return 0;
}

bool IgnoreCase(const TOKRLexer *lexer) { return lexer->caseMode == 0; }

// Skips one line or block comment at the position; false when none starts there.
bool SkipComment(TOKRLexer *lexer) {
  i32 n;
  if (FindTokenFromStrings(lexer, lexer->firstLineComment, lexer->position, IgnoreCase(lexer), &n)) {
    i32 p = lexer->position + n;
    while (p < lexer->sourceLength && ByteAt(lexer, p) != '\r' && ByteAt(lexer, p) != '\n') ++p;
    lexer->position = p;
    return true;
  }
  for (u32 e = lexer->firstBlockComment; e != 0; e = EntryWord(lexer, e, 1)) {
    const char *text = EntryText(lexer, e);
    i32 length = static_cast<i32>(EntryWord(lexer, e, 0));
    i32 openLength = 0;
    while (openLength < length && text[openLength] != ' ') ++openLength;
    if (openLength == 0 || !CmpToken(lexer, lexer->position, text, openLength, true)) continue;
    const char *close = text + openLength;
    i32 closeLength = length - openLength;
    while (closeLength > 0 && *close == ' ') ++close, --closeLength;
    if (closeLength == 0) close = text, closeLength = openLength;
    // Up to and including the closing text, never past the end of the line.
    i32 p = lexer->position + openLength;
    while (p < lexer->sourceLength && ByteAt(lexer, p) != '\r' && ByteAt(lexer, p) != '\n') {
      if (CmpToken(lexer, p, close, closeLength, true)) {
        p += closeLength;
        break;
      }
      ++p;
    }
    lexer->position = p;
    return true;
  }
  return false;
}

i32 DigitValue(u8 c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

i32 ReadBasedNumber(TOKRLexer *lexer, u32 entry, i32 prefixLength, TOKRElement *element) {
  i32 base = static_cast<i32>(EntryWord(lexer, entry, 2));
  i32 p = lexer->position + prefixLength;
  u32 value = 0;
  while (p < lexer->sourceLength && DigitValue(ByteAt(lexer, p)) < base) {
    value = value * static_cast<u32>(base) + static_cast<u32>(DigitValue(ByteAt(lexer, p)));
    ++p;
  }
  lexer->position = p;
  element->kind = kTokrBasedInteger;
  element->integer = static_cast<i32>(value);
  return kTokrOk;
}

// 10 to the power of the exponent's 11 low bits, by repeated squaring.
double PowerOfTen(u32 exponent) {
  double power = 1, square = 10;
  for (u32 bits = exponent & 0x7FF; bits != 0; bits >>= 1) {
    if (bits & 1) power *= square;
    square *= square;
  }
  return power;
}

i32 ReadDecimalNumber(TOKRLexer *lexer, TOKRElement *element) {
  i32 p = lexer->position;
  const i32 end = lexer->sourceLength;
  bool negative = ByteAt(lexer, p) == '-';
  if (negative) ++p;
  u32 integer = 0;         // the value of an integer wraps at 32 bits
  double whole = 0;        // a float's integer part does not
  while (p < end && IsDigit(ByteAt(lexer, p))) {
    integer = integer * 10 + static_cast<u32>(ByteAt(lexer, p) - '0');
    whole = whole * 10 + (ByteAt(lexer, p) - '0');
    ++p;
  }
  bool isFloat = false;
  double fraction = 0, scale = 1;
  if (p < end && ByteAt(lexer, p) == '.') {
    i32 n = 0;
    bool longerToken =
        FindTokenFromStrings(lexer, lexer->firstToken, p, IgnoreCase(lexer), &n) && n != 1;
    if (!longerToken) {
      isFloat = true;
      ++p;
      while (p < end && IsDigit(ByteAt(lexer, p))) {
        fraction = fraction * 10 + (ByteAt(lexer, p) - '0');
        scale *= 10;
        ++p;
      }
    }
  }
  double mantissa = whole + fraction / scale;
  if (p < end && (ByteAt(lexer, p) == 'e' || ByteAt(lexer, p) == 'E')) {
    ++p;
    bool negativeExponent = p < end && ByteAt(lexer, p) == '-';
    if (negativeExponent) ++p;
    if (p >= end || !IsDigit(ByteAt(lexer, p))) {
      lexer->position = p;
      return kTokrInvalid;
    }
    u32 exponent = 0;
    while (p < end && IsDigit(ByteAt(lexer, p))) {
      exponent = exponent * 10 + static_cast<u32>(ByteAt(lexer, p) - '0');
      ++p;
    }
    double power = PowerOfTen(exponent);
    mantissa = negativeExponent ? mantissa / power : mantissa * power;
    isFloat = true;
  }
  lexer->position = p;
  if (isFloat) {
    element->kind = kTokrFloat;
    element->real = negative ? -mantissa : mantissa;
  } else {
    element->kind = kTokrInteger;
    element->integer = static_cast<i32>(negative ? 0u - integer : integer);
  }
  return kTokrOk;
}

i32 ReadString(TOKRLexer *lexer, u32 entry, TOKRElement *element) {
  u32 flags = EntryWord(lexer, entry, 2);
  const char *chars = EntryText(lexer, entry);
  u8 open = static_cast<u8>(chars[0]), close = static_cast<u8>(chars[1]);
  u32 escape = flags & kTokrEscapeMask;
  i32 start = lexer->position + 1;
  for (i32 p = start; p < lexer->sourceLength;) {
    u8 c = ByteAt(lexer, p);
    if (c == '\r' || c == '\n') {
      if (!(flags & kTokrMultiLine)) {
        lexer->position = p;
        return kTokrUnclosedString;
      }
      p += LineEnd(lexer, p);
      continue;
    }
    if (c == close) {
      if (escape == 2 && p > start && ByteAt(lexer, p - 1) == '\\') {
        ++p;
        continue;
      }
      if (escape == 1 && p + 1 < lexer->sourceLength && ByteAt(lexer, p + 1) == open) {
        p += 2;
        continue;
      }
      element->kind = kTokrString;
      element->text = lexer->source + start;
      element->length = p - start;
      lexer->position = p + 1;
      return (flags & kTokrErrorOnClose) ? kTokrClosedWithError : kTokrOk;
    }
    ++p;
  }
  lexer->position = lexer->sourceLength;
  return kTokrUnclosedString;
}

}  // namespace

i32 TOKRNew(void *block, u32 size) {
  if (size < sizeof(TOKRLexer)) return kTokrFull;
  auto *lexer = static_cast<TOKRLexer *>(block);
  std::memset(lexer, 0, sizeof *lexer);
  lexer->used = sizeof(TOKRLexer);
  lexer->capacity = size & ~3u;
  lexer->caseMode = 1;
  lexer->previousPosition = -1;
  return kTokrOk;
}

i32 TOKRSetCaseMode(TOKRLexer *lexer, i32 mode) {
  lexer->caseMode = mode ? 1 : 0;
  return kTokrOk;
}

i32 TOKRAddToken(TOKRLexer *lexer, u32 id, const char *text, i32 length) {
  return AddString(lexer, &lexer->firstToken, id, text, length);
}

i32 TOKRAddKeyword(TOKRLexer *lexer, u32 id, const char *text, i32 length) {
  return AddString(lexer, &lexer->firstKeyword, id, text, length);
}

i32 TOKRAddLineComment(TOKRLexer *lexer, const char *text, i32 length) {
  return AddString(lexer, &lexer->firstLineComment, 0, text, length);
}

i32 TOKRAddBlockComment(TOKRLexer *lexer, const char *text, i32 length) {
  return AddString(lexer, &lexer->firstBlockComment, 0, text, length);
}

i32 TOKRAddNumBasePrefix(TOKRLexer *lexer, i32 base, const char *text, i32 length) {
  if (base > 36) return kTokrBadBase;
  return AddString(lexer, &lexer->firstNumBasePrefix, static_cast<u32>(base), text, length);
}

i32 TOKRAddStringDelimiters(TOKRLexer *lexer, u32 escapeMode, i32 multiLine, i32 errorOnClose,
                            const char *chars, i32 length) {
  length = TextLength(chars, length);
  if (length < 1) return kTokrFull;
  const char pair[2] = {chars[0], length < 2 ? chars[0] : chars[1]};
  u32 flags = (escapeMode & kTokrEscapeMask) | (multiLine ? kTokrMultiLine : 0) |
              (errorOnClose > 0 ? kTokrErrorOnClose : 0);
  return AddString(lexer, &lexer->firstStringDelimiter, flags, pair, 2);
}

i32 TOKRAttachSource(TOKRLexer *lexer, const char *text, i32 length) {
  lexer->source = text;
  lexer->sourceLength = text ? TextLength(text, length) : 0;
  lexer->position = 0;
  lexer->line = 1;
  lexer->previousPosition = -1;
  lexer->previousLine = 1;
  return kTokrOk;
}

i32 TOKRNext(TOKRLexer *lexer, TOKRElement *element) {
  if (!lexer->source) return kTokrNoSource;
  lexer->previousPosition = lexer->position;
  lexer->previousLine = lexer->line;
  SkipBlanks(lexer);
  if (AtEnd(lexer)) return kTokrEnd;
  while (SkipComment(lexer)) {
    SkipBlanks(lexer);
    if (AtEnd(lexer)) return kTokrEnd;
  }
  const i32 p = lexer->position;
  const bool ignoreCase = IgnoreCase(lexer);
  const u8 c = ByteAt(lexer, p);
  const bool digitFollows = p + 1 < lexer->sourceLength && IsDigit(ByteAt(lexer, p + 1));
  i32 n;
  if (u32 e = FindTokenFromStrings(lexer, lexer->firstToken, p, ignoreCase, &n)) {
    // A one-character dot token before a digit leaves the dot to the number.
    if (!(n == 1 && c == '.' && digitFollows)) {
      element->kind = kTokrToken;
      element->integer = static_cast<i32>(EntryWord(lexer, e, 2));
      lexer->position = p + n;
      return kTokrOk;
    }
  }
  if (u32 e = FindTokenFromStrings(lexer, lexer->firstKeyword, p, ignoreCase, &n)) {
    element->kind = kTokrKeyword;
    element->integer = static_cast<i32>(EntryWord(lexer, e, 2));
    lexer->position = p + n;
    return kTokrOk;
  }
  if (u32 e = FindTokenFromStrings(lexer, lexer->firstNumBasePrefix, p, ignoreCase, &n))
    return ReadBasedNumber(lexer, e, n, element);
  if (IsDigit(c) || ((c == '-' || c == '.') && digitFollows)) return ReadDecimalNumber(lexer, element);
  for (u32 e = lexer->firstStringDelimiter; e != 0; e = EntryWord(lexer, e, 1)) {
    u8 open = static_cast<u8>(EntryText(lexer, e)[0]);
    if (ignoreCase ? Lower(c) == open : c == open) return ReadString(lexer, e, element);
  }
  i32 q = p;
  while (q < lexer->sourceLength && (IsLetter(ByteAt(lexer, q)) || IsDigit(ByteAt(lexer, q)))) ++q;
  if (q == p) return kTokrInvalid;
  element->kind = kTokrIdentifier;
  element->text = lexer->source + p;
  element->length = q - p;
  lexer->position = q;
  return kTokrOk;
}

i32 TOKRUnnext(TOKRLexer *lexer) {
  if (lexer->previousPosition < 0) return kTokrNothingToUnnext;
  lexer->position = lexer->previousPosition;
  lexer->line = lexer->previousLine;
  lexer->previousPosition = -1;
  return kTokrOk;
}

i32 TOKRGetLineOfPreviousElement(const TOKRLexer *lexer) { return lexer->previousLine; }

}  // namespace ovk
