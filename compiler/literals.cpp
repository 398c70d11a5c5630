// Number and string literals: their syntax, their values and the instruction that pushes each.
//
// Writes only into the caller's code buffer, after *codeLength; on any failure *codeLength is
// unchanged (words past it may have been written). Decimal numbers are converted correctly
// rounded through KRUDecodeReal; hexadecimal, binary and octal numbers are accumulated exactly
// and rounded once. Integer literals wrap modulo 2^64 as they are accumulated.
#include "compiler/literals.h"

#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int32_t KRNMaxLiteralLength = KRNMaxStringLiteral; // the length word of a string
static_assert(KRNMaxStringLiteral == 0xffff, "a string's length is one code word");

// ---- Character classes ----------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Value of c as a digit of base (2, 8, 10 or 16), or -1.
int32_t digitValue(char c, int32_t base) {
  int32_t v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

bool startsWith(const char *text, int32_t textLength, int32_t p, const char *s) {
  for (; *s != 0; ++s, ++p)
    if (p >= textLength || text[p] != *s) return false;
  return true;
}

// ---- Code writers ---------------------------------------------------------------------------

bool hasRoom(uint32_t codeCapacity, uint32_t length, uint32_t words) {
  return length <= codeCapacity && codeCapacity - length >= words;
}

// Padding words needed at length so that the word after an opcode there is 8-byte aligned.
uint32_t paddingForDouble(uint32_t length) { return (3 - length % 4) % 4; }

int32_t emitWords(KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength,
                  std::initializer_list<uint16_t> words) {
  if (!hasRoom(codeCapacity, *codeLength, static_cast<uint32_t>(words.size())))
    return KRNErrCodeOverflow;
  for (uint16_t w : words) code[(*codeLength)++] = w;
  return KRNOk;
}

// ---- Numbers in bases 2, 8 and 16 -----------------------------------------------------------

// The digits of a power-of-two base, kept exactly: the leading 64 bits, a binary exponent for the
// bits dropped below them, and whether any dropped bit was set.
constexpr int32_t kMaxBinaryExponent = 1 << 16;

struct ExactBinary {
  uint64_t mantissa = 0;
  int32_t exponent = 0;
  bool sticky = false;

  void add(int32_t digit, int32_t bitsPerDigit) {
    if (mantissa >> (64 - bitsPerDigit) == 0) {
      mantissa = mantissa << bitsPerDigit | static_cast<uint64_t>(digit);
    } else {
      // The mantissa already holds 61 or more leading bits: the digit lies below them.
      sticky = sticky || digit != 0;
      if (exponent < kMaxBinaryExponent) exponent += bitsPerDigit; // beyond it the value is inf
    }
  }

  // Rounds to the nearest double, ties to even.
  double value() const {
    if (mantissa == 0) return 0.0;
    int32_t bits = 64;
    while ((mantissa >> (bits - 1)) == 0) --bits;
    if (bits <= 53) return std::ldexp(static_cast<double>(mantissa), exponent);
    const int32_t drop = bits - 53;
    uint64_t keep = mantissa >> drop;
    const uint64_t rest = mantissa & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (sticky || (keep & 1) != 0))) ++keep;
    return std::ldexp(static_cast<double>(keep), drop + exponent);
  }
};

// Reads digits of base 2, 8 or 16 from *p; returns the value correctly rounded.
double readPowerOfTwoDigits(const char *text, int32_t textLength, int32_t *p, int32_t base) {
  const int32_t bits = base == 2 ? 1 : base == 8 ? 3 : 4;
  ExactBinary acc;
  int32_t d;
  while (*p < textLength && (d = digitValue(text[*p], base)) >= 0) {
    acc.add(d, bits);
    ++*p;
  }
  return acc.value();
}

// ---- Integer literals -----------------------------------------------------------------------

// Reads the value of an integer literal (hexadecimal, binary, octal or decimal), wrapping modulo
// 2^64.
uint64_t readIntegerValue(const char *text, int32_t textLength, int32_t *p) {
  int32_t base = 10;
  if (text[*p] == '0' && *p + 1 < textLength && (text[*p + 1] == 'x' || text[*p + 1] == 'b')) {
    base = text[*p + 1] == 'x' ? 16 : 2;
    *p += 2;
  } else if (text[*p] == '0') {
    base = 8;
    ++*p;
  }
  uint64_t v = 0;
  int32_t d;
  while (*p < textLength && (d = digitValue(text[*p], base)) >= 0) {
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    ++*p;
  }
  return v;
}

int32_t unrecognizedToken(KRNContext *ctx, const char *text, int32_t textLength, int32_t p) {
  if (ctx != nullptr) {
    const int32_t c = p < textLength ? static_cast<uint8_t>(text[p]) : -1;
    KRNSetCompileErrorMessage(ctx, KRNErrUnrecognizedToken, -1, 0, c, nullptr);
  }
  return KRNErrUnrecognizedToken;
}

bool fitsSignedWord(int64_t v) { return v >= -32768 && v <= 32767; }

int32_t compileIntegerLiteral(KRNContext *ctx, const char *text, int32_t textLength, int32_t *pos,
                              KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength) {
  int32_t p = *pos;
  const uint64_t v = readIntegerValue(text, textLength, &p);
  bool isUnsigned = false;
  if (startsWith(text, textLength, p, "int")) {
    p += 3;
  } else if (startsWith(text, textLength, p, "uint")) {
    isUnsigned = true;
    p += 4;
  } else {
    return unrecognizedToken(ctx, text, textLength, p);
  }
  int32_t size = 0;
  const int32_t sizeStart = p;
  for (; p < textLength && isDigit(text[p]); ++p)
    if (size < 1000) size = size * 10 + (text[p] - '0');
  if (p == sizeStart || (size != 8 && size != 16 && size != 32 && size != 64))
    return KRNErrUnsupportedIntSize;

  const uint16_t low = static_cast<uint16_t>(v);
  int32_t rc = KRNOk;
  if (size == 8) {
    rc = emitWords(code, codeCapacity, codeLength, {isUnsigned ? KRNOpUInt8Word : KRNOpInt8Word, low});
  } else if (size == 16) {
    rc = emitWords(code, codeCapacity, codeLength, {isUnsigned ? KRNOpUInt16Word : KRNOpInt16Word, low});
  } else if (size == 32) {
    const int32_t v32 = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (fitsSignedWord(v32))
      rc = emitWords(code, codeCapacity, codeLength,
                     {isUnsigned ? KRNOpUInt32Word : KRNOpInt32Word, low});
    else
      rc = emitWords(code, codeCapacity, codeLength,
                     {isUnsigned ? KRNOpUInt32Long : KRNOpInt32Long, low,
                      static_cast<uint16_t>(v >> 16)});
  } else {
    if (fitsSignedWord(static_cast<int64_t>(v)))
      rc = emitWords(code, codeCapacity, codeLength,
                     {isUnsigned ? KRNOpUInt64Word : KRNOpInt64Word, low});
    else
      rc = emitWords(code, codeCapacity, codeLength,
                     {isUnsigned ? KRNOpUInt64Long : KRNOpInt64Long, low,
                      static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v >> 32),
                      static_cast<uint16_t>(v >> 48)});
  }
  if (rc == KRNOk) *pos = p;
  return rc;
}

// ---- Floating literals ----------------------------------------------------------------------

// What the scanner learnt about a floating literal.
struct FloatLiteral {
  double value = 0.0;
  bool fraction = false;         // a "." started a fraction
  bool negativeExponent = false; // an exponent below zero
  bool imaginary = false;
  bool single = false;
};

// Scans a decimal literal from p: digits, fraction, exponent; returns its end. A "." before "*",
// "/", "\" or "^" belongs to an element-wise operator, not to the number.
int32_t scanDecimal(const char *text, int32_t textLength, int32_t p, FloatLiteral &lit) {
  while (p < textLength && isDigit(text[p])) ++p;
  if (p < textLength && text[p] == '.') {
    const char next = p + 1 < textLength ? text[p + 1] : 0;
    if (next != '*' && next != '/' && next != '\\' && next != '^') {
      lit.fraction = true;
      ++p;
      while (p < textLength && isDigit(text[p])) ++p;
    }
  }
  if (p < textLength && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool minus = false;
    if (p < textLength && (text[p] == '+' || text[p] == '-')) minus = text[p++] == '-';
    bool nonZero = false;
    for (; p < textLength && isDigit(text[p]); ++p) nonZero = nonZero || text[p] != '0';
    lit.negativeExponent = minus && nonZero;
  }
  return p;
}

// Reads the number part of a floating literal at *pos into lit and moves *pos past it.
void readFloatValue(const char *text, int32_t textLength, int32_t *pos, FloatLiteral &lit) {
  int32_t p = *pos;
  const char next = p + 1 < textLength ? text[p + 1] : 0;
  if (text[p] == '0' && (next == 'x' || next == 'b')) {
    p += 2;
    lit.value = readPowerOfTwoDigits(text, textLength, &p, next == 'x' ? 16 : 2);
  } else if (text[p] == '0' && isDigit(next)) {
    ++p; // "08" and "09" end after the 0
    if (next != '8' && next != '9') lit.value = readPowerOfTwoDigits(text, textLength, &p, 8);
  } else {
    const int32_t end = scanDecimal(text, textLength, p, lit);
    int32_t q = p;
    double v = 0.0;
    KRUDecodeReal(text, end, &q, &v);
    lit.value = v;
    p = end;
  }
  *pos = p;
}

int32_t emitFloatLiteral(const FloatLiteral &lit, KRNBytecode *code, uint32_t codeCapacity,
                         uint32_t *codeLength) {
  const double x = lit.value;
  if (lit.single)
    return KRNEmitDoubleInstr(code, codeCapacity, codeLength,
                              lit.imaginary ? KRNOpImagSingle : KRNOpRealSingle, x);
  if (x == 0.0) return emitWords(code, codeCapacity, codeLength, {KRNOpPushZero});
  if (x == 1.0)
    return emitWords(code, codeCapacity, codeLength,
                     {lit.imaginary ? KRNOpImaginaryUnit : KRNOpPushOne});
  if (!lit.fraction && !lit.negativeExponent && x == std::floor(x) && x >= -32768.0 && x <= 32767.0)
    return emitWords(code, codeCapacity, codeLength,
                     {lit.imaginary ? KRNOpImagWord : KRNOpRealWord,
                      static_cast<uint16_t>(static_cast<int16_t>(x))});
  return KRNEmitDoubleInstr(code, codeCapacity, codeLength,
                            lit.imaginary ? KRNOpImagDouble : KRNOpRealDouble, x);
}

// True when the run of letters and digits that starts the literal contains "int".
bool isIntegerLiteral(const char *text, int32_t textLength, int32_t p) {
  int32_t end = p;
  while (end < textLength && isAlnum(text[end])) ++end;
  for (int32_t q = p; q + 3 <= end; ++q)
    if (text[q] == 'i' && text[q + 1] == 'n' && text[q + 2] == 't') return true;
  return false;
}

// ---- Strings --------------------------------------------------------------------------------

// A string literal being written: opcode and length word at head, characters after them as
// bytes (memory order) until one needs 16 bits, then as words.
struct StringWriter {
  KRNBytecode *code;
  uint32_t capacity;
  uint32_t head;
  int32_t count = 0;
  bool wide = false;

  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(code + head + 2); }

  // Stored n bytes become n words, the last first (word k never overlaps an unread byte j < k).
  void widen() {
    uint8_t *b = bytes();
    for (int32_t k = count - 1; k >= 0; --k) {
      const uint16_t unit = b[k];
      std::memcpy(b + 2 * k, &unit, sizeof unit);
    }
    wide = true;
  }

  int32_t append(uint16_t unit) {
    if (count >= KRNMaxLiteralLength) return KRNErrStringTooLong;
    const bool needWide = wide || unit > 0xff;
    const uint32_t words = 2 + (needWide ? static_cast<uint32_t>(count) + 1
                                         : (static_cast<uint32_t>(count) + 2) / 2);
    if (!hasRoom(capacity, head, words)) return KRNErrCodeOverflow;
    if (needWide && !wide) widen();
    if (wide) {
      code[head + 2 + static_cast<uint32_t>(count)] = unit;
    } else {
      if (count % 2 == 0) code[head + 2 + static_cast<uint32_t>(count) / 2] = 0; // zero pad
      bytes()[count] = static_cast<uint8_t>(unit);
    }
    ++count;
    return KRNOk;
  }

  uint32_t finish() {
    code[head] = wide ? KRNOpWideString : KRNOpByteString;
    code[head + 1] = static_cast<uint16_t>(count);
    return head + 2 + (wide ? static_cast<uint32_t>(count) : (static_cast<uint32_t>(count) + 1) / 2);
  }
};

// Reads up to maxDigits digits of base at *p; returns their value.
uint32_t readEscapeDigits(const char *text, int32_t textLength, int32_t *p, int32_t base,
                          int32_t maxDigits) {
  uint32_t v = 0;
  int32_t d;
  for (int32_t n = 0; n < maxDigits && *p < textLength && (d = digitValue(text[*p], base)) >= 0; ++n) {
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    ++*p;
  }
  return v;
}

// Decodes the escape whose backslash is at *p (a character follows it); 0 or 165.
int32_t readEscape(const char *text, int32_t textLength, int32_t *p, uint16_t *unit) {
  const char c = text[*p + 1];
  *p += 2;
  switch (c) {
  case '"': *unit = '"'; return KRNOk;
  case '\'': *unit = '\''; return KRNOk;
  case '\\': *unit = '\\'; return KRNOk;
  case 'a': *unit = 7; return KRNOk;
  case 'b': *unit = 8; return KRNOk;
  case 'f': *unit = 12; return KRNOk;
  case 'n': *unit = 10; return KRNOk;
  case 'r': *unit = 13; return KRNOk;
  case 't': *unit = 9; return KRNOk;
  case 'v': *unit = 11; return KRNOk;
  case 'x': *unit = static_cast<uint16_t>(readEscapeDigits(text, textLength, p, 16, 2)); return KRNOk;
  case 'u': *unit = static_cast<uint16_t>(readEscapeDigits(text, textLength, p, 16, 4)); return KRNOk;
  default:
    break;
  }
  if (c >= '0' && c <= '7') {
    --*p;
    *unit = static_cast<uint16_t>(readEscapeDigits(text, textLength, p, 8, 3) & 0xff);
    return KRNOk;
  }
  return KRNErrUnknownEscape;
}

// Reads one character of a string literal at *p; *dropped when an invalid multibyte sequence
// was skipped. 0 or 165.
int32_t readStringChar(KRNContext *ctx, const char *text, int32_t textLength, int32_t *p,
                       uint16_t *unit, bool *dropped) {
  const uint8_t c = static_cast<uint8_t>(text[*p]);
  *dropped = false;
  if (c == '\\') {
    if (*p + 1 >= textLength) {
      ++*p;
      *unit = '\\';
      return KRNOk;
    }
    return readEscape(text, textLength, p, unit);
  }
  if (c >= 0x80 && ctx != nullptr && ctx->mbDecoder != nullptr) {
    const int32_t before = *p;
    const int ok = ctx->mbDecoder(reinterpret_cast<const uint8_t *>(text), unit, p, textLength);
    if (*p <= before) *p = before + 1; // a decoder always moves on
    *dropped = ok == 0;
    return KRNOk;
  }
  ++*p;
  *unit = c;
  return KRNOk;
}

} // namespace

// ---- Public writers ---------------------------------------------------------------------------

int32_t KRNAlignForDouble(KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength) {
  const uint32_t pad = paddingForDouble(*codeLength);
  if (!hasRoom(codeCapacity, *codeLength, pad)) return KRNErrCodeOverflow;
  for (uint32_t i = 0; i < pad; ++i) code[(*codeLength)++] = KRNOpNop;
  return KRNOk;
}

int32_t KRNEmitDoubleInstr(KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength,
                           uint16_t opcode, double x) {
  const uint32_t pad = paddingForDouble(*codeLength);
  if (!hasRoom(codeCapacity, *codeLength, pad + 5)) return KRNErrCodeOverflow;
  KRNAlignForDouble(code, codeCapacity, codeLength);
  code[*codeLength] = opcode;
  KRNWriteDoubleOperand(code + *codeLength + 1, x);
  *codeLength += 5;
  return KRNOk;
}

int32_t KRNEmitByteString(KRNBytecode *code, uint32_t codeCapacity, uint32_t *codeLength,
                          const char *bytes, int32_t n) {
  if (n < 0 || n > KRNMaxLiteralLength) return KRNErrStringTooLong;
  const uint32_t words = 2 + (static_cast<uint32_t>(n) + 1) / 2;
  if (!hasRoom(codeCapacity, *codeLength, words)) return KRNErrCodeOverflow;
  KRNBytecode *instr = code + *codeLength;
  instr[0] = KRNOpByteString;
  instr[1] = static_cast<uint16_t>(n);
  instr[words - 1] = 0; // the pad byte of an odd length
  if (n > 0) std::memcpy(instr + 2, bytes, static_cast<size_t>(n));
  *codeLength += words;
  return KRNOk;
}

int32_t KRNEmitDecodedString(KRNContext *ctx, KRNBytecode *code, uint32_t codeCapacity,
                             uint32_t *codeLength, const char *bytes, int32_t n) {
  if (n < 0) return KRNErrStringTooLong;
  if (!hasRoom(codeCapacity, *codeLength, 2)) return KRNErrCodeOverflow;
  StringWriter out{code, codeCapacity, *codeLength};
  for (int32_t p = 0; p < n;) {
    const uint8_t c = static_cast<uint8_t>(bytes[p]);
    uint16_t unit = c;
    if (c >= 0x80 && ctx != nullptr && ctx->mbDecoder != nullptr) {
      const int32_t before = p;
      const int ok = ctx->mbDecoder(reinterpret_cast<const uint8_t *>(bytes), &unit, &p, n);
      if (p <= before) p = before + 1; // a decoder always moves on
      if (ok == 0) continue;           // an invalid sequence is dropped, as in a literal
    } else {
      ++p;
    }
    if (const int32_t rc = out.append(unit)) return rc;
  }
  *codeLength = out.finish();
  return KRNOk;
}

double KRNReadDoubleOperand(const KRNBytecode *operand) {
  double x;
  std::memcpy(&x, operand, sizeof x);
  return x;
}

void KRNWriteDoubleOperand(KRNBytecode *operand, double x) { std::memcpy(operand, &x, sizeof x); }

uint32_t KRNRead32Operand(const KRNBytecode *operand) {
  return static_cast<uint32_t>(operand[0]) | static_cast<uint32_t>(operand[1]) << 16;
}

uint64_t KRNRead64Operand(const KRNBytecode *operand) {
  uint64_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 16 | operand[i];
  return v;
}

// ---- Literals ---------------------------------------------------------------------------------

int32_t KRNCompileNumberLiteral(KRNContext *ctx, const char *text, int32_t textLength,
                                int32_t *pos, KRNBytecode *code, uint32_t codeCapacity,
                                uint32_t *codeLength) {
  const int32_t start = *pos;
  if (start < 0 || start >= textLength) return unrecognizedToken(ctx, text, textLength, start);
  if (isIntegerLiteral(text, textLength, start))
    return compileIntegerLiteral(ctx, text, textLength, pos, code, codeCapacity, codeLength);

  FloatLiteral lit;
  int32_t p = start;
  readFloatValue(text, textLength, &p, lit);
  if (p < textLength && (text[p] == 'i' || text[p] == 'j')) {
    lit.imaginary = true;
    ++p;
  }
  if (startsWith(text, textLength, p, "single")) {
    lit.single = true;
    p += 6;
  }
  const int32_t rc = emitFloatLiteral(lit, code, codeCapacity, codeLength);
  if (rc == KRNOk) *pos = p;
  return rc;
}

int32_t KRNCompileStringLiteral(KRNContext *ctx, const char *text, int32_t textLength,
                                int32_t *pos, KRNBytecode *code, uint32_t codeCapacity,
                                uint32_t *codeLength) {
  if (!hasRoom(codeCapacity, *codeLength, 2)) return KRNErrCodeOverflow;
  StringWriter out{code, codeCapacity, *codeLength};
  int32_t p = *pos + 1; // after the opening quote
  for (;;) {
    if (p >= textLength) return KRNErrUnterminatedString;
    if (text[p] == '\'') {
      if (p + 1 < textLength && text[p + 1] == '\'') {
        p += 2;
        const int32_t rc = out.append('\'');
        if (rc != KRNOk) return rc;
        continue;
      }
      ++p;
      break;
    }
    uint16_t unit = 0;
    bool dropped = false;
    int32_t rc = readStringChar(ctx, text, textLength, &p, &unit, &dropped);
    if (rc == KRNOk && !dropped) rc = out.append(unit);
    if (rc != KRNOk) return rc;
  }
  *codeLength = out.finish();
  *pos = p;
  return KRNOk;
}
