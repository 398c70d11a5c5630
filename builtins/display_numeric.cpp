// Page formatters of the value display: double, single-precision and integer matrices, char
// and logical pages.
//
// A page is one two-dimensional slice of an array, row-major. Each formatter writes one line
// per row when it shows a whole page (matrix mode), or the text of one scalar inside a list
// line otherwise. Numbers come from the KRU appenders with the precision, conversion and field
// width that the display format decides here; the buffer is flushed whenever fewer than
// kDisplayFlushMargin bytes remain, and after every row, and the host's abort is polled then.
#include <cmath>
#include <cstdint>

#include "builtins/display.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"
#include "runtime/streams.h"

namespace {

// Largest magnitudes below which whole numbers are shown without decimals under 'f' (double)
// and under every letter but 'F' (single).
constexpr double kWholeBoundDouble = 1e7;
constexpr double kWholeBoundSingle = 1e5;
// Single precision never shows more digits than it holds.
constexpr int32_t kSingleMaxPrecision = 7;

template <typename T> bool wholeBelow(T v, double bound) {
  const double x = static_cast<double>(v);
  return std::isfinite(x) && x == std::floor(x + 0.5) && std::fabs(x) < bound;
}

template <typename T> bool allWholeBelow(const T *re, const T *im, size_t n, double bound) {
  for (size_t i = 0; i < n; ++i) {
    if (!wholeBelow(re[i], bound)) return false;
    if (im && !wholeBelow(im[i], bound)) return false;
  }
  return true;
}

// The sign character of the '+' letter: the sign of the real part, 'I' for a purely imaginary
// (or NaN-imaginary) complex element, a blank otherwise.
template <typename T> char signCharacter(T re, const T *im, size_t i) {
  if (re > 0) return '+';
  if (re < 0) return '-';
  if (im && im[i] != 0) return 'I'; // also true for a NaN imaginary part
  return ' ';
}

// Truncation toward zero to 64 bits, saturating; NaN reads as 0.
int64_t truncToInt64(double x) {
  if (x != x) return 0;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// The 64 bits shown by the unsigned, hexadecimal, octal and binary conversions: negative values
// as their two's complement, values from 2^63 up by their own unsigned value (saturating).
uint64_t truncToBits64(double x) {
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  if (x >= 9223372036854775808.0) return static_cast<uint64_t>(x);
  return static_cast<uint64_t>(truncToInt64(x));
}

// Writes "[]" or, in matrix mode, " []" and a line end.
void writeEmpty(DisplayOut *o, bool matrixMode) {
  DisplayAppend(o, matrixMode ? " []" : "[]");
  DisplayFlush(o);
  if (matrixMode) KRN_WriteEol(o->ctx, o->fd);
}

// Bytes one number field may take beyond its precision: sign, up to 19 integer digits of 'f'
// below 1e18, point, exponent, blanks and the imaginary unit, with room to spare.
constexpr int32_t kFieldSlack = 72;

// Room an element of this precision needs, complex elements included.
int32_t elementRoom(int32_t precision) {
  return (precision > 0 ? 2 * precision : 0) + kFieldSlack;
}

// Walks a rows x cols page, calling element(i) with the storage index of each element. Before an
// element the buffer is flushed when less than `room` bytes are left (a wide field would be cut
// otherwise; the text does not change); after each element a nearly full buffer is flushed and
// the abort polled; after each row the rest is flushed and, with lineEnds, a line end written.
// 0 or 501.
template <typename Element>
int32_t writeRows(DisplayOut *o, int32_t rows, int32_t cols, bool lineEnds, int32_t room,
                  Element element) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (o->pos > 0 && static_cast<int64_t>(o->size) - o->pos < room) DisplayFlush(o);
      element(static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c));
      if (int32_t rc = DisplayFlushIfFull(o)) return rc;
    }
    if (int32_t rc = lineEnds ? DisplayEndLine(o) : DisplayFlushAndPoll(o)) return rc;
  }
  return KRNOk;
}

// Precision and conversion of a double page.
void doubleConversion(const KRNDisplayFormat &f, const double *re, const double *im, size_t n,
                      int32_t *precision, int *conversion) {
  *precision = f.digits;
  *conversion = f.letter;
  if (f.letter == 'F') {
    *conversion = 'f';
  } else if (f.letter == 'f') {
    if (allWholeBelow(re, im, n, kWholeBoundDouble)) *precision = 0;
  }
}

void appendDoubleElement(DisplayOut *o, const KRNDisplayFormat &f, int32_t precision,
                         int conversion, double re, const double *im) {
  uint8_t *b = o->buf;
  int32_t *p = &o->pos;
  const int32_t width = precision + 5;
  KRUAppendChar(b, p, ' ', 1, o->size);
  switch (conversion) {
  case 'd':
    KRUAppendDecimal64(b, p, truncToInt64(re), 0, width, 0, 0, 1, 1, o->size);
    return;
  case 'u':
    KRUAppendDecimal64(b, p, static_cast<int64_t>(truncToBits64(re)), 1, width, 0, 0, 1, 1,
                       o->size);
    return;
  case 'x':
    KRUAppendHexa64(b, p, truncToBits64(re), width, 0, 0, 1, 1, o->size);
    return;
  case 'o':
    KRUAppendOctal64(b, p, truncToBits64(re), width, 0, 1, 1, o->size);
    return;
  case 'b':
    KRUAppendBinary64(b, p, truncToBits64(re), width, 0, 1, 1, o->size);
    return;
  default:
    break;
  }
  if (im)
    KRUAppendComplex(b, p, re, *im, precision, conversion, 2 * precision + 8, 0, 0,
                     f.imaginaryLetter, 0, 0, 0, o->size);
  else
    KRUAppendReal(b, p, re, precision, conversion, width, 0, 0, 0, 0, 0, 0, o->size);
}

const char *integerClassName(int32_t elemSize, bool isUnsigned) {
  switch (elemSize) {
  case 1: return isUnsigned ? "uint8" : "int8";
  case 2: return isUnsigned ? "uint16" : "int16";
  case 4: return isUnsigned ? "uint32" : "int32";
  default: return isUnsigned ? "uint64" : "int64";
  }
}

// Column width of an integer class in matrix mode, the separating blank included.
int32_t integerColumnWidth(int32_t elemSize, bool isUnsigned) {
  int32_t w = elemSize == 1 ? 4 : elemSize == 2 ? 6 : elemSize == 4 ? 11 : 21;
  return isUnsigned ? w : w + 1;
}

int64_t integerAt(const void *data, int32_t elemSize, bool isUnsigned, size_t i) {
  switch (elemSize) {
  case 1:
    if (isUnsigned) return static_cast<const uint8_t *>(data)[i];
    return static_cast<const int8_t *>(data)[i];
  case 2:
    if (isUnsigned) return static_cast<const uint16_t *>(data)[i];
    return static_cast<const int16_t *>(data)[i];
  case 4:
    if (isUnsigned) return static_cast<const uint32_t *>(data)[i];
    return static_cast<const int32_t *>(data)[i];
  default:
    return static_cast<const int64_t *>(data)[i]; // uint64 keeps its bits
  }
}

} // namespace

int32_t DisplayMatrix(KRNContext *ctx, int32_t fd, int32_t rows, int32_t cols, const double *re,
                      const double *im, int32_t bufSize, uint8_t *buf) {
  DisplayOut o{ctx, fd, buf, bufSize, 0, bufSize};
  if (rows <= 0 || cols <= 0) {
    writeEmpty(&o, true);
    return KRNOk;
  }
  const KRNDisplayFormat f = ctx->dispFormat;
  if (f.letter == '+')
    return writeRows(&o, rows, cols, true, 0, [&](size_t i) {
      KRUAppendChar(o.buf, &o.pos, static_cast<uint8_t>(signCharacter(re[i], im, i)), 1, o.size);
    });
  int32_t precision = 0;
  int conversion = 'g';
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  doubleConversion(f, re, im, n, &precision, &conversion);
  return writeRows(&o, rows, cols, true, elementRoom(precision), [&](size_t i) {
    appendDoubleElement(&o, f, precision, conversion, re[i], im ? im + i : nullptr);
  });
}

int32_t DisplaySingleMatrix(KRNContext *ctx, int32_t fd, int32_t rows, int32_t cols,
                            const float *re, const float *im, int32_t scalarSuffix,
                            int32_t matrixMode, int32_t bufSize, uint8_t *buf) {
  DisplayOut o{ctx, fd, buf, bufSize, 0, bufSize};
  if (rows <= 0 || cols <= 0) {
    writeEmpty(&o, matrixMode != 0);
    return KRNOk;
  }
  const KRNDisplayFormat f = ctx->dispFormat;
  if (f.letter == '+')
    return writeRows(&o, rows, cols, matrixMode != 0, 0, [&](size_t i) {
      KRUAppendChar(o.buf, &o.pos, static_cast<uint8_t>(signCharacter(re[i], im, i)), 1, o.size);
    });
  int32_t precision = f.digits;
  int conversion = f.letter;
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  if (f.letter == 'F')
    conversion = 'f';
  else if (allWholeBelow(re, im, n, kWholeBoundSingle))
    precision = 0;
  if (precision > kSingleMaxPrecision) precision = kSingleMaxPrecision;
  return writeRows(&o, rows, cols, matrixMode != 0, elementRoom(precision), [&](size_t i) {
    if (matrixMode) KRUAppendChar(o.buf, &o.pos, ' ', 1, o.size);
    if (im) {
      KRUAppendComplex(o.buf, &o.pos, re[i], im[i], precision, conversion,
                       matrixMode ? 2 * precision + 8 : 0, 1, 0, f.imaginaryLetter, 0, 0, 0,
                       o.size);
      if (scalarSuffix) DisplayAppend(&o, " (single)");
    } else {
      KRUAppendReal(o.buf, &o.pos, re[i], precision, conversion, matrixMode ? precision + 5 : 0,
                    0, 0, 0, 0, 0, 0, o.size);
      if (scalarSuffix) DisplayAppend(&o, "single");
    }
  });
}

int32_t DisplayIntMatrix(KRNContext *ctx, int32_t fd, int32_t elemSize, int32_t isUnsigned,
                         int32_t rows, int32_t cols, const void *data, int32_t scalarSuffix,
                         int32_t matrixMode, int32_t signOnly, int32_t bufSize, uint8_t *buf) {
  DisplayOut o{ctx, fd, buf, bufSize, 0, bufSize};
  if (rows <= 0 || cols <= 0) {
    writeEmpty(&o, matrixMode != 0);
    return KRNOk;
  }
  const bool uns = isUnsigned != 0;
  if (signOnly)
    return writeRows(&o, rows, cols, matrixMode != 0, 0, [&](size_t i) {
      const int64_t v = integerAt(data, elemSize, uns, i);
      const char c = v == 0 ? ' ' : (!uns && v < 0) ? '-' : '+';
      KRUAppendChar(o.buf, &o.pos, static_cast<uint8_t>(c), 1, o.size);
    });
  const int32_t width = matrixMode ? integerColumnWidth(elemSize, uns) : 0;
  return writeRows(&o, rows, cols, matrixMode != 0, kFieldSlack, [&](size_t i) {
    KRUAppendDecimal64(o.buf, &o.pos, integerAt(data, elemSize, uns, i), uns ? 1 : 0, width, 0,
                       0, 0, 1, o.size);
    if (scalarSuffix) DisplayAppend(&o, integerClassName(elemSize, uns));
  });
}

int32_t DisplayCharPage(DisplayOut *o, int32_t rows, int32_t cols, const uint16_t *units) {
  if (rows <= 0 || cols <= 0) {
    DisplayAppend(o, " ''");
    return DisplayEndLine(o);
  }
  const KRNMBEncoderFn encoder = o->ctx->mbEncoder;
  for (int32_t r = 0; r < rows; ++r) {
    const uint16_t *row = units + static_cast<size_t>(r) * static_cast<size_t>(cols);
    for (int32_t c = 0; c < cols; ++c) {
      const uint16_t u = row[c];
      if (u == 10) {
        if (int32_t rc = DisplayEndLine(o)) return rc;
        continue;
      }
      if (u < 128 || !encoder)
        KRUAppendChar(o->buf, &o->pos, static_cast<uint8_t>(u & 0xff), 1, o->size);
      else
        encoder(u, o->buf, &o->pos, o->size);
      if (int32_t rc = DisplayFlushIfFull(o)) return rc;
    }
    if (int32_t rc = DisplayEndLine(o)) return rc;
  }
  return KRNOk;
}

int32_t DisplayLogicalPage(DisplayOut *o, int32_t rows, int32_t cols, const uint8_t *data) {
  if (rows <= 0 || cols <= 0) {
    DisplayAppend(o, " []");
    return DisplayEndLine(o);
  }
  if (rows == 1 && cols == 1) {
    DisplayAppend(o, data[0] ? "true" : "false");
    return DisplayEndLine(o);
  }
  const bool signs = o->ctx->dispFormat.letter == '+';
  return writeRows(o, rows, cols, true, 0, [&](size_t i) {
    if (signs)
      KRUAppendChar(o->buf, &o->pos, data[i] ? '+' : ' ', 1, o->size);
    else
      DisplayAppend(o, data[i] ? " T" : " F");
  });
}
