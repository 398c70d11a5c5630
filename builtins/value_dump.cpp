// Writer of two-dimensional arrays as source text, and the UTF-16 buffer services the dump
// writers share. Text is composed in a UTF-16 buffer: the caller's (buffer mode, negative stream)
// or, in stream mode, the caller's or the whole free data stack (temporary storage), flushed to
// the stream in chunks. Nothing is pushed while temporary storage is in use, and no append ever
// passes the capacity: buffer mode answers 3 instead, stream mode flushes.
//
// Arrays are shortened with runs ("zeros(1,k)", "v*ones(1,k)", "true(1,k)") and ranges ("a:b");
// rows longer than about 60 code units are continued with "..." lines.
//
// Every array the block can hold is written within the literal limits of the compiler, so that
// its text reads back at any size: a row of more values (elements, runs, ranges) than a bracket
// row takes is written as bracketed pieces of at most that many ("[[1,2,...],[...]]"), a string
// longer than a literal as quoted pieces ("['...','...']"), and more rows than one
// concatenation joins as bracketed groups of rows. Arrays within the limits are written as
// always.
//
// The text reads back to the same value, class and bits. A number is written in the 'g' spelling
// with the caller's digits when that reads back to it, else in the shortest spelling that does
// (KRUAppendShortestReal). Runs join only elements of the same bits. A range is written only when
// the range the reader builds from its two ends (counted and formed by repeated addition as the
// reader does) gives the same elements. Values without a literal of their own (complex parts
// that are infinite, NaN or -0; single scalars that are not finite or are complex; complex
// arrays whose imaginary parts are all +0) are written through complex(...) and single(...). A
// 64-bit integer array written with a run is wrapped in its class, since a row of runs alone
// reads back as double. NaN reads back as NaN, whatever its payload.
#include <cmath>
#include <cstring>

#include "builtins/value_dump.h"
#include "compiler/literals.h"
#include "runtime/context.h"
#include "runtime/kru.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"

namespace {

constexpr int32_t kMinCapacity = 50;
constexpr int32_t kElementMargin = 50;
constexpr int32_t kCharMargin = 10;
constexpr int32_t kLineLimit = 59;
constexpr double kRangeMagnitude = 2.220446049250313e-16; // 2^-52
// The count tolerance of the reader's ranges (1 + 1000 x 2^-52).
constexpr double kRangeCountTolerance = 1.000000000000222;
constexpr int32_t kNumberText = 64;

template <typename T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }
template <typename T> bool isPositiveZero(T v) { return v == 0 && !std::signbit(v); }
template <typename T> bool isNegativeZero(T v) { return v == 0 && std::signbit(v); }

// True when the whole text reads as x (with single: as a double that rounds to the single x).
bool readsBackAs(const char *t, int32_t len, double x, bool single) {
  double back = 0;
  int32_t p = 0;
  if (!KRUDecodeReal(t, len, &p, &back) || p != len) return false;
  if (single) return sameBits(static_cast<float>(back), static_cast<float>(x));
  return sameBits(back, x);
}

// The text of one real number: the 'g' spelling with digits when it reads back, else the
// shortest that does. NaN and the infinities are "nan", "inf" and "-inf" either way.
int32_t realText(double x, int32_t digits, bool single, char *t) {
  int32_t len = 0;
  KRUAppendReal(t, &len, x, digits, 'g', 0, 1, 0, 0, 0, 0, 0, kNumberText);
  if (readsBackAs(t, len, x, single)) return len;
  len = 0;
  KRUAppendShortestReal(reinterpret_cast<uint8_t *>(t), &len, x, single ? 1 : 0, kNumberText);
  return len;
}

// One writer of one call: the buffer, its capacity and position, and the stream. A dry writer
// writes nothing: it only goes through the elements to count the values of a row.
struct Writer {
  KRNContext *ctx;
  uint16_t *buf;
  int32_t cap;
  int32_t pos;
  int32_t fd;
  bool stream;
  int32_t line; // code units on the current output line
  bool dry = false;

  void flush() {
    if (stream && pos > 0) WriteWString(ctx, fd, buf, pos, cap);
    if (stream) pos = 0;
  }
  // Appends ASCII text; in stream mode a full buffer is flushed first. 3 when it cannot fit.
  int32_t text(const char *s, int32_t len = -1) {
    if (dry) return KRNOk;
    if (len < 0) len = static_cast<int32_t>(std::strlen(s));
    if (pos + len > cap) {
      if (!stream || len > cap) return KRNErrDataOverflow;
      flush();
    }
    for (int32_t i = 0; i < len; ++i)
      buf[pos++] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(s[i])));
    return KRNOk;
  }
  int32_t unit(uint16_t c) {
    if (pos >= cap) {
      if (!stream) return KRNErrDataOverflow;
      flush();
    }
    buf[pos++] = c;
    return KRNOk;
  }
  // Text that stream mode sends at once (after what the buffer holds).
  int32_t direct(const char *s) {
    if (!stream) return text(s);
    flush();
    KRN_Write(ctx, fd, reinterpret_cast<const uint8_t *>(s), static_cast<int32_t>(std::strlen(s)));
    return KRNOk;
  }
  // A line end; stream mode then polls for cancel.
  int32_t lineEnd(bool poll) {
    line = 0;
    if (!stream) return unit(10);
    flush();
    KRN_WriteEol(ctx, fd);
    if (poll && KRN_CheckAbort(ctx) != 0) return KRNErrHalted;
    return KRNOk;
  }
  // The room test after an element (margin 50) or a character (margin 10).
  int32_t room(int32_t margin) {
    if (pos + margin < cap) return KRNOk;
    if (!stream) return KRNErrDataOverflow;
    flush();
    return KRNOk;
  }
  // Runs a byte formatter at the position and widens what it wrote.
  template <typename F> int32_t number(F format) {
    if (dry) return KRNOk;
    if (cap - pos < 40 && stream) flush();
    int32_t bytes = 0;
    format(reinterpret_cast<uint8_t *>(buf + pos), &bytes, cap - pos);
    const int32_t before = pos;
    ExpandAsciiToWString(buf, &pos, bytes, cap);
    return pos == before && bytes > 0 ? KRNErrDataOverflow : KRNOk;
  }
  int32_t real(double x, int32_t digits, bool single) {
    if (dry) return KRNOk;
    char t[kNumberText];
    return text(t, realText(x, digits, single, t));
  }
  int32_t decimal(int32_t k) {
    return number([&](uint8_t *b, int32_t *p, int32_t size) {
      KRUAppendDecimal(b, p, k, 0, 0, 0, 0, 0, 1, size);
    });
  }
  int32_t integer(uint64_t bits, bool isUnsigned, bool wide) {
    return number([&](uint8_t *b, int32_t *p, int32_t size) {
      if (wide)
        KRUAppendDecimal64(b, p, static_cast<int64_t>(bits), isUnsigned, 0, 0, 0, 0, 1, size);
      else
        KRUAppendDecimal(b, p, static_cast<int32_t>(static_cast<uint32_t>(bits)), isUnsigned, 0,
                         0, 0, 0, 1, size);
    });
  }
  // "(1,k)" and the like: text, then k, then ")".
  int32_t countCall(const char *head, int32_t k) {
    int32_t rc = text(head);
    if (rc == KRNOk) rc = decimal(k);
    if (rc == KRNOk) rc = text(")");
    return rc;
  }
};

// Description of the array being written.
struct ArrayShape {
  const void *re;
  const void *im;
  int32_t m, n;
  int kind; // 0 double, 1 single, 2 logical, 3 integer
  int32_t elSize;
  bool isUnsigned;
  int32_t digits;
};

// Whether row r starts or ends a group of rows: more rows than one concatenation joins are
// written in bracketed groups of at most that many.
bool startsRowGroup(const ArrayShape &a, int32_t r) {
  return a.m > KRNMaxBracketRows && a.n > 0 && r % KRNMaxBracketRows == 0;
}
bool endsRowGroup(const ArrayShape &a, int32_t r) {
  return a.m > KRNMaxBracketRows && a.n > 0 && ((r + 1) % KRNMaxBracketRows == 0 || r + 1 == a.m);
}

// Class names of integer arrays, by element size and signedness.
const char *integerClass(int32_t elSize, bool isUnsigned) {
  switch (elSize) {
  case 1: return isUnsigned ? "uint8" : "int8";
  case 2: return isUnsigned ? "uint16" : "int16";
  case 4: return isUnsigned ? "uint32" : "int32";
  default: return isUnsigned ? "uint64" : "int64";
  }
}

// The escape of one code unit of a character array, or null when it is written as itself.
const char *charEscape(uint16_t c, char hex[5]) {
  switch (c) {
  case 7: return "\\a";
  case 8: return "\\b";
  case 9: return "\\t";
  case 10: return "\\n";
  case 11: return "\\v";
  case 12: return "\\f";
  case 13: return "\\r";
  case 39: return "\\'";
  case 92: return "\\\\";
  default: break;
  }
  if (c < 32 || c == 127) {
    static const char digits[] = "0123456789abcdef";
    hex[0] = '\\';
    hex[1] = 'x';
    hex[2] = digits[c >> 4];
    hex[3] = digits[c & 15];
    hex[4] = 0;
    return hex;
  }
  return nullptr;
}

// Character arrays: one quoted string per row; a row longer than a string literal is written as
// quoted pieces joined in a bracket.
int32_t writeCharArray(Writer &w, const uint16_t *chars, int32_t m, int32_t n) {
  int32_t rc = KRNOk;
  const bool pieces = n > KRNMaxStringLiteral;
  const bool bracket = m > 1 || (m == 1 && pieces);
  if (bracket && (rc = w.direct("[")) != KRNOk) return rc;
  if (m == 0) return w.text("''");
  const ArrayShape rows{chars, nullptr, m, n, 0, 2, true, 0};
  for (int32_t r = 0; r < m; ++r) {
    if (startsRowGroup(rows, r) && (rc = w.text("[")) != KRNOk) return rc;
    if ((rc = w.text("'")) != KRNOk) return rc;
    for (int32_t c = 0; c < n; ++c) {
      if (pieces && c > 0 && c % KRNMaxStringLiteral == 0) {
        if ((rc = w.text("',...")) != KRNOk || (rc = w.lineEnd(true)) != KRNOk ||
            (rc = w.text("'")) != KRNOk)
          return rc;
      }
      const uint16_t unit = chars[static_cast<int64_t>(r) * n + c];
      char hex[5];
      const char *esc = charEscape(unit, hex);
      rc = esc ? w.text(esc) : w.unit(unit);
      if (rc == KRNOk) rc = w.room(kCharMargin);
      if (rc != KRNOk) return rc;
    }
    if ((rc = w.text("'")) != KRNOk || (rc = w.room(kCharMargin)) != KRNOk) return rc;
    if (endsRowGroup(rows, r) && (rc = w.text("]")) != KRNOk) return rc;
    w.flush();
    if (r + 1 < m && (rc = w.lineEnd(true)) != KRNOk) return rc;
  }
  if (bracket) return w.direct("]");
  return KRNOk;
}

// Whether the range written as the texts a and b rebuilds the k elements of x: the reader counts
// floor((b - a + 1) x (1 + 1000 x 2^-52)) elements and forms them by repeated addition in double
// precision, rounded to T when stored.
template <typename T>
bool rangeRebuilds(const char *a, int32_t aLen, const char *b, int32_t bLen, const T *x,
                   int32_t k) {
  double e = 0, last = 0;
  KRUDecodeReal(a, aLen, nullptr, &e);
  KRUDecodeReal(b, bLen, nullptr, &last);
  const double q = last - e + 1;
  if (!(q < 2147483647.0) || std::floor(q * kRangeCountTolerance) != k) return false;
  for (int32_t i = 0; i < k; ++i, e += 1)
    if (!sameBits(static_cast<T>(e), x[i])) return false;
  return true;
}

// Real double or single elements: equal runs, ranges, values. T is the element type; single
// elements use precision 7 and single-precision range steps.
template <typename T>
int32_t writeRealElement(Writer &w, const T *x, int32_t c, int32_t n, int32_t prec,
                         int32_t *consumed) {
  constexpr bool single = sizeof(T) == sizeof(float);
  const T v = x[c];
  *consumed = 1;
  if (c + 3 < n && !std::isnan(v) && sameBits(x[c + 1], v)) {
    int32_t k = 1;
    while (c + k < n && sameBits(x[c + k], v)) ++k;
    if (isPositiveZero(v) && k >= 3) {
      *consumed = k;
      return w.countCall("zeros(1,", k);
    }
    if (v == 1 && k >= 5) {
      *consumed = k;
      return w.countCall("ones(1,", k);
    }
    if (!isPositiveZero(v) && v != 1 && k >= 3) {
      *consumed = k;
      int32_t rc = w.real(static_cast<double>(v), prec, single);
      return rc == KRNOk ? w.countCall("*ones(1,", k) : rc;
    }
  }
  if (c + 2 < n && std::fabs(static_cast<double>(v)) * kRangeMagnitude < 0.1 &&
      x[c + 1] == static_cast<T>(v + static_cast<T>(1))) {
    int32_t k = 1;
    while (c + k < n && x[c + k] == static_cast<T>(v + static_cast<T>(k))) ++k;
    if (k >= 3) {
      const double last = (static_cast<double>(k) + static_cast<double>(v)) - 1;
      char a[kNumberText], b[kNumberText];
      const int32_t aLen = realText(static_cast<double>(v), prec, single, a);
      const int32_t bLen = realText(last, prec, single, b);
      if (rangeRebuilds(a, aLen, b, bLen, x + c, k)) {
        *consumed = k;
        int32_t rc = w.text(a, aLen);
        if (rc == KRNOk) rc = w.text(":");
        return rc == KRNOk ? w.text(b, bLen) : rc;
      }
    }
  }
  return w.real(static_cast<double>(v), prec, single);
}

// One complex element: "re+imj" (or "re-imj") when both parts read back that way, re alone
// for an imaginary part of +0, else complex(re,im).
int32_t writeComplexValue(Writer &w, double re, double im, int32_t prec, bool single) {
  if (isPositiveZero(im)) return w.real(re, prec, single);
  char r[kNumberText], i[kNumberText];
  const int32_t rLen = realText(re, prec, single, r);
  // re + (0 + |im|i) keeps re unless it is -0; re - (0 + |im|i) keeps it always.
  if (std::isfinite(im) && im != 0 && !(isNegativeZero(re) && im > 0)) {
    const int32_t iLen = realText(std::fabs(im), prec, single, i);
    int32_t rc = w.text(r, rLen);
    if (rc == KRNOk) rc = w.text(im < 0 ? "-" : "+");
    if (rc == KRNOk) rc = w.text(i, iLen);
    return rc == KRNOk ? w.text("j") : rc;
  }
  const int32_t iLen = realText(im, prec, single, i);
  int32_t rc = w.text("complex(");
  if (rc == KRNOk) rc = w.text(r, rLen);
  if (rc == KRNOk) rc = w.text(",");
  if (rc == KRNOk) rc = w.text(i, iLen);
  return rc == KRNOk ? w.text(")") : rc;
}

template <typename T>
int32_t writeComplexElement(Writer &w, const T *re, const T *im, int32_t c, int32_t n,
                            int32_t prec, int32_t *consumed) {
  *consumed = 1;
  const auto zero = [&](int32_t i) { return isPositiveZero(re[i]) && isPositiveZero(im[i]); };
  if (c + 5 < n && zero(c) && zero(c + 1)) {
    int32_t k = 0;
    while (c + k < n && zero(c + k)) ++k;
    if (k >= 5) {
      *consumed = k;
      return w.countCall("zeros(1,", k);
    }
  }
  return writeComplexValue(w, static_cast<double>(re[c]), static_cast<double>(im[c]), prec,
                           sizeof(T) == sizeof(float));
}

uint64_t integerAt(const ArrayShape &a, int64_t i) {
  const uint8_t *p = static_cast<const uint8_t *>(a.re) + i * a.elSize;
  switch (a.elSize) {
  case 1: return a.isUnsigned ? p[0] : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(p[0])));
  case 2: {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return a.isUnsigned ? v : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)));
  }
  case 4: {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return a.isUnsigned ? v : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
  }
  default: {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  }
}

// True when the 64-bit pattern, read unsigned, survives a trip through a double.
bool survivesDouble(uint64_t v) {
  const double d = static_cast<double>(v);
  if (!(d < 18446744073709551616.0)) return false;
  return static_cast<uint64_t>(d) == v;
}

int32_t writeIntegerValue(Writer &w, const ArrayShape &a, uint64_t v) {
  int32_t rc = w.integer(v, a.isUnsigned, a.elSize == 8);
  const bool suffix = a.elSize == 8 || (a.m == 1 && a.n == 1);
  if (rc == KRNOk && suffix) rc = w.text(integerClass(a.elSize, a.isUnsigned));
  return rc;
}

// The number of equal elements from c in the row (at least 1).
int32_t equalIntegers(const ArrayShape &a, int64_t row, int32_t c, uint64_t v) {
  int32_t k = 1;
  while (c + k < a.n && integerAt(a, row + c + k) == v) ++k;
  return k;
}

// True when k equal elements v are written as one run ("zeros", "ones" or "v*ones").
bool isIntegerRun(const ArrayShape &a, uint64_t v, int32_t k) {
  return k >= 5 && (v == 0 || a.elSize != 8 || survivesDouble(v));
}

// True when some row is written with a run.
bool hasIntegerRun(const ArrayShape &a) {
  for (int32_t r = 0; r < a.m; ++r) {
    const int64_t row = static_cast<int64_t>(r) * a.n;
    for (int32_t c = 0, k = 1; c < a.n; c += k) {
      const uint64_t v = integerAt(a, row + c);
      k = equalIntegers(a, row, c, v);
      if (isIntegerRun(a, v, k)) return true;
    }
  }
  return false;
}

int32_t writeIntegerElement(Writer &w, const ArrayShape &a, int64_t row, int32_t c,
                            int32_t *consumed) {
  const uint64_t v = integerAt(a, row + c);
  const int32_t k = equalIntegers(a, row, c, v);
  *consumed = 1;
  if (!isIntegerRun(a, v, k)) return writeIntegerValue(w, a, v);
  *consumed = k;
  if (v == 0) return w.countCall("zeros(1,", k);
  if (v == 1) return w.countCall("ones(1,", k);
  const int32_t rc = writeIntegerValue(w, a, v);
  return rc == KRNOk ? w.countCall("*ones(1,", k) : rc;
}

int32_t writeLogicalElement(Writer &w, const uint8_t *x, int32_t c, int32_t n, int32_t *consumed) {
  const bool v = x[c] != 0;
  int32_t k = 1;
  while (c + k < n && (x[c + k] != 0) == v) ++k;
  *consumed = k;
  int32_t rc = w.text(v ? "true" : "false");
  if (rc == KRNOk && k >= 2) rc = w.countCall("(1,", k);
  return rc;
}

int32_t writeElement(Writer &w, const ArrayShape &a, int32_t r, int32_t c, int32_t *consumed) {
  const int64_t row = static_cast<int64_t>(r) * a.n;
  switch (a.kind) {
  case 0: {
    const double *re = static_cast<const double *>(a.re) + row;
    if (a.im)
      return writeComplexElement(w, re, static_cast<const double *>(a.im) + row, c, a.n, a.digits,
                                 consumed);
    return writeRealElement(w, re, c, a.n, a.digits, consumed);
  }
  case 1: {
    const float *re = static_cast<const float *>(a.re) + row;
    if (a.im)
      return writeComplexElement(w, re, static_cast<const float *>(a.im) + row, c, a.n, 7,
                                 consumed);
    return writeRealElement(w, re, c, a.n, 7, consumed);
  }
  case 2:
    return writeLogicalElement(w, static_cast<const uint8_t *>(a.re) + row, c, a.n, consumed);
  default:
    return writeIntegerElement(w, a, row, c, consumed);
  }
}

// Whether row r holds more values (elements, runs and ranges, as they are written) than one row
// of a bracket takes; only a row of more elements can.
bool rowExceedsBracket(const Writer &w, const ArrayShape &a, int32_t r) {
  if (a.n <= KRNMaxBracketValues) return false;
  Writer dry = w;
  dry.dry = true;
  int32_t values = 0;
  for (int32_t c = 0; c < a.n && values <= KRNMaxBracketValues; ++values) {
    int32_t consumed = 1;
    writeElement(dry, a, r, c, &consumed);
    c += consumed;
  }
  return values > KRNMaxBracketValues;
}

// The element loop of numeric and logical arrays with separators and line breaks.
int32_t writeRows(Writer &w, const ArrayShape &a) {
  int32_t rc = KRNOk;
  for (int32_t r = 0; r < a.m; ++r) {
    if (startsRowGroup(a, r) && (rc = w.text("[")) != KRNOk) return rc;
    const bool pieces = rowExceedsBracket(w, a, r);
    if (pieces && (rc = w.text("[")) != KRNOk) return rc;
    for (int32_t c = 0, values = 0; c < a.n;) {
      const int32_t before = w.pos;
      int32_t consumed = 1;
      if ((rc = writeElement(w, a, r, c, &consumed)) != KRNOk) return rc;
      c += consumed;
      const bool more = c < a.n;
      const bool pieceEnds = pieces && ++values == KRNMaxBracketValues;
      if (pieceEnds) values = 0;
      if (more && (rc = w.text(pieceEnds ? "],[" : ",")) != KRNOk) return rc;
      w.line += w.pos >= before ? w.pos - before : w.pos;
      if ((rc = w.room(kElementMargin)) != KRNOk) return rc;
      if (w.line > kLineLimit && more) {
        if ((rc = w.direct("...")) != KRNOk || (rc = w.lineEnd(true)) != KRNOk) return rc;
      }
    }
    if (pieces && (rc = w.text("]")) != KRNOk) return rc;
    if (endsRowGroup(a, r) && (rc = w.text("]")) != KRNOk) return rc;
    w.flush();
    if (r + 1 < a.m && (rc = w.lineEnd(true)) != KRNOk) return rc;
  }
  return KRNOk;
}

// True when every imaginary part is +0: such a complex array is written without any, and the
// text alone would read back as a real array.
template <typename T> bool allImaginaryPositiveZero(const T *im, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (!isPositiveZero(im[i])) return false;
  return true;
}

// Text around the elements: the class wrapper or scalar suffix, the complex(...,0) mark and the
// brackets.
struct Enclosing {
  const char *wrapper = nullptr; // "single", "logical", an integer class; followed by "("
  bool complexMark = false;      // "complex(" ... ",0)"
  bool brackets = true;
  const char *suffix = nullptr; // after a scalar without a wrapper
};

Enclosing enclosingOf(const ArrayShape &a) {
  Enclosing e;
  const bool scalar = a.m == 1 && a.n == 1;
  const bool empty00 = a.m == 0 && a.n == 0;
  const int64_t count = static_cast<int64_t>(a.m > 0 ? a.m : 0) * a.n;
  e.brackets = !scalar;
  if (a.im && count > 0) {
    e.complexMark = a.kind == 1 ? allImaginaryPositiveZero(static_cast<const float *>(a.im), count)
                                : allImaginaryPositiveZero(static_cast<const double *>(a.im), count);
  }
  if (a.kind == 1) {
    // A scalar keeps the suffix only as a finite real number: "infsingle" and "1+2jsingle" are
    // no single literals.
    const bool plain = !a.im && std::isfinite(*static_cast<const float *>(a.re));
    if (scalar && plain) e.suffix = "single";
    else e.wrapper = "single";
  }
  if (a.kind == 2 && empty00) e.wrapper = "logical";
  if (a.kind == 3) {
    const bool wide = a.elSize == 8;
    if ((!wide && !scalar) || (wide && (empty00 || (!scalar && hasIntegerRun(a)))))
      e.wrapper = integerClass(a.elSize, a.isUnsigned);
  }
  return e;
}

int32_t writeNumericArray(Writer &w, const ArrayShape &a) {
  const Enclosing e = enclosingOf(a);
  int32_t rc = KRNOk;
  if (e.wrapper && ((rc = w.text(e.wrapper)) != KRNOk || (rc = w.text("(")) != KRNOk)) return rc;
  if (e.complexMark && (rc = w.text("complex(")) != KRNOk) return rc;
  if (e.brackets && (rc = w.text("[")) != KRNOk) return rc;
  w.line = w.pos;
  if ((rc = writeRows(w, a)) != KRNOk) return rc;
  if (e.brackets && (rc = w.text("]")) != KRNOk) return rc;
  if (e.complexMark && (rc = w.text(",0)")) != KRNOk) return rc;
  if (e.wrapper) rc = w.text(")");
  else if (e.suffix) rc = w.text(e.suffix);
  if (rc != KRNOk) return rc;
  w.flush();
  return KRNOk;
}

int32_t writeNameAndArray(Writer &w, const char *name, int32_t nameLen, const ArrayShape &a,
                          bool isChar) {
  int32_t rc = KRNOk;
  if (name) {
    if (nameLen < 0) nameLen = static_cast<int32_t>(std::strlen(name));
    if (w.stream) {
      KRN_Write(w.ctx, w.fd, reinterpret_cast<const uint8_t *>(name), nameLen);
      KRN_Write(w.ctx, w.fd, reinterpret_cast<const uint8_t *>(" = "), 3);
    } else if ((rc = w.text(name, nameLen)) != KRNOk || (rc = w.text(" = ")) != KRNOk) {
      return rc;
    }
  }
  rc = isChar ? writeCharArray(w, static_cast<const uint16_t *>(a.re), a.m, a.n)
              : writeNumericArray(w, a);
  if (rc != KRNOk) return rc;
  if (name) {
    if ((rc = w.direct(";")) != KRNOk) return rc;
    if ((rc = w.lineEnd(false)) != KRNOk) return rc;
  }
  w.flush();
  return KRNOk;
}

} // namespace

void AppendCStringToWString(uint16_t *wbuf, int32_t *wpos, const char *s, int32_t wbufSize) {
  for (; *s && *wpos < wbufSize; ++s)
    wbuf[(*wpos)++] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(*s)));
}

void ExpandAsciiToWString(uint16_t *wbuf, int32_t *wpos, int32_t count, int32_t wbufSize) {
  if (count <= 0 || *wpos + count > wbufSize) return;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(wbuf + *wpos);
  // From the last to the first: unit i covers bytes 2i and 2i+1, never below byte i.
  for (int32_t i = count - 1; i >= 0; --i) {
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(bytes[i])));
    std::memcpy(bytes + 2 * i, &u, 2);
  }
  *wpos += count;
}

void WriteWString(KRNContext *ctx, int32_t fd, uint16_t *wbuf, int32_t count, int32_t wbufSize) {
  uint8_t local[16];
  uint8_t *scratch = local;
  int32_t size = sizeof local;
  const int64_t tail = 2 * (static_cast<int64_t>(wbufSize) - count);
  if (tail > 16) {
    scratch = reinterpret_cast<uint8_t *>(wbuf + count);
    size = tail > INT32_MAX ? INT32_MAX : static_cast<int32_t>(tail);
  }
  const KRNMBEncoderFn encode = ctx->mbEncoder;
  int32_t i = 0;
  while (i < count) {
    int32_t bytes = 0;
    if (encode) {
      while (i < count && size - bytes > 3) encode(wbuf[i++], scratch, &bytes, size);
    } else {
      while (i < count && bytes < size) scratch[bytes++] = static_cast<uint8_t>(wbuf[i++]);
    }
    if (bytes > 0) KRN_Write(ctx, fd, scratch, bytes);
  }
}

int32_t KRNDumpVar(KRNContext *ctx, uint16_t *wbuf, int32_t wbufSize, int32_t *wpos, int32_t fd,
                   const char *name, int32_t nameLen, const void *re, const void *im, int32_t m,
                   int32_t n, uint32_t isDouble, uint32_t isSingle, uint32_t isChar,
                   uint32_t isLogical, int32_t elSize, uint32_t isUnsigned, int32_t digits) {
  const bool stream = fd >= 0;
  if (!stream && wbuf == nullptr) return KRNOk;
  int32_t localPos = 0;
  int32_t *position = wpos ? wpos : &localPos;
  if (stream && wbuf == nullptr) {
    uint32_t bytes = 0;
    void *storage = nullptr;
    KRN_GetAllTemporaryStorage(ctx, &bytes, &storage);
    if (bytes < static_cast<uint32_t>(kMinCapacity)) return KRNErrDataOverflow;
    wbuf = static_cast<uint16_t *>(storage);
    const uint32_t units = bytes / 2;
    wbufSize = units > INT32_MAX ? INT32_MAX : static_cast<int32_t>(units);
    position = &localPos;
  } else if (wbufSize < kMinCapacity) {
    return KRNErrDataOverflow;
  }
  if (*position < 0 || *position > wbufSize) return KRNErrDataOverflow;
  if (n < 0) n = 0; // a negative column count has no elements
  Writer w{ctx, wbuf, wbufSize, *position, fd, stream, 0};
  ArrayShape a{re, isDouble & 0xff || isSingle & 0xff ? im : nullptr, m, n, 0, elSize,
               (isUnsigned & 0xff) != 0, digits};
  if (isSingle & 0xff) a.kind = 1;
  else if (isLogical & 0xff) a.kind = 2;
  else if (!(isDouble & 0xff) && !(isChar & 0xff)) a.kind = 3;
  if (a.kind == 3 && elSize != 1 && elSize != 2 && elSize != 4 && elSize != 8)
    return KRNErrWrongType;
  if (stream) KRN_IOControlBuffering(ctx, fd, 1);
  const int32_t rc = writeNameAndArray(w, name, nameLen, a, (isChar & 0xff) != 0);
  if (stream) KRN_IOControlBuffering(ctx, fd, 0);
  *position = w.pos;
  return rc;
}
