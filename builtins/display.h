// Value display (internal to builtins/): the page formatters of numeric, char and
// logical arrays, the phrase builder for array descriptions, and the output buffer they share.
//
// Every formatter builds text in a byte buffer it is handed (the free part of the data stack
// above its top, taken by MS_display) and writes it to a stream with KRN_Write; nothing here
// keeps state between calls or allocates. Buffer positions never reach the buffer size: every
// appender of runtime/kru.h stops there. Formatters poll the host's abort after every row and
// every flush and answer 501 at once when the user asked to stop.
#pragma once

#include <cstdint>

struct KRNContext;

// Text gathered for one stream: flushing writes buf[0..pos) and sets pos back to 0.
struct DisplayOut {
  KRNContext *ctx;
  int32_t fd;
  uint8_t *buf;
  int32_t size;
  int32_t pos;
  // Free data-stack bytes when the display began; below 100 a list-family value is shown by a
  // phrase only. The buffer itself is never smaller than kDisplayMinBuffer.
  int32_t scratchBytes = 0;
};

// A display whose free data-stack room is smaller than this works in a buffer of this size on
// the host's stack instead, so that numbers are never cut short.
constexpr int32_t kDisplayMinBuffer = 100;

// Room the formatters keep free before flushing after an element.
constexpr int32_t kDisplayFlushMargin = 30;

void DisplayFlush(DisplayOut *out);
// Flushes and polls the abort: 0, or 501 when the user asked to stop.
int32_t DisplayFlushAndPoll(DisplayOut *out);
// Flushes when the buffer is nearly full, then polls the abort; 0 or 501.
int32_t DisplayFlushIfFull(DisplayOut *out);
// Flushes, writes a line end and polls the abort; 0 or 501.
int32_t DisplayEndLine(DisplayOut *out);
void DisplayAppend(DisplayOut *out, const char *text);
// Appends text, flushes and writes a line end (no abort poll).
void DisplayWriteLine(DisplayOut *out, const char *text);
// Appends "@" and the function name held in function-reference data of `units` data units.
void DisplayAppendFunctionRef(DisplayOut *out, const uint8_t *data, uint32_t units);

// One page of a double matrix (row-major; im null when real). 0 or 501.
int32_t DisplayMatrix(KRNContext *ctx, int32_t fd, int32_t rows, int32_t cols, const double *re,
                      const double *im, int32_t bufSize, uint8_t *buf);
// One page of a single-precision matrix. matrixMode 1: padded columns and a line end per row;
// 0: one scalar inside a list line. scalarSuffix 1: the class is written after the number.
int32_t DisplaySingleMatrix(KRNContext *ctx, int32_t fd, int32_t rows, int32_t cols,
                            const float *re, const float *im, int32_t scalarSuffix,
                            int32_t matrixMode, int32_t bufSize, uint8_t *buf);
// One page of an integer matrix of 1-, 2-, 4- or 8-byte elements. signOnly 1 writes one sign
// character per element.
int32_t DisplayIntMatrix(KRNContext *ctx, int32_t fd, int32_t elemSize, int32_t isUnsigned,
                         int32_t rows, int32_t cols, const void *data, int32_t scalarSuffix,
                         int32_t matrixMode, int32_t signOnly, int32_t bufSize, uint8_t *buf);
// One page of a char array (16-bit units, row-major) as text lines. 0 or 501.
int32_t DisplayCharPage(DisplayOut *out, int32_t rows, int32_t cols, const uint16_t *units);
// One page of a logical array (one byte per element). 0 or 501.
int32_t DisplayLogicalPage(DisplayOut *out, int32_t rows, int32_t cols, const uint8_t *data);

// Type codes of AppendArrayType besides the integer element sizes 1, 2, 4 and 8.
enum : int32_t {
  kArrayTypeDouble = 0,
  kArrayTypeSingle = -1,
  kArrayTypeCell = -2,
  kArrayTypeStruct = -3,
};

// Appends the description of an array ("2x3 int8 array", "1x2 struct array (3 fields)");
// nFields -1 for none.
void AppendArrayType(uint8_t *buf, int32_t bufSize, int32_t *pos, int32_t type,
                     int32_t isUnsigned, int32_t isLogical, int32_t isChar, int32_t ndims,
                     const int32_t *dims, int32_t nFields);

// The display of a list-family value (list, struct, cell array, struct array, free list or
// object) at the top of the stack. 0 or 501.
int32_t DisplayListValue(DisplayOut *out);
