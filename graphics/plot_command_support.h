// What the plot-command bodies share (internal to graphics/): the room check and the opening of
// an empty stream, record headers, style and id arguments, whole numbers from doubles, and the
// reading of plain double matrices with one row or column serving every record.
//
// A body reads its arguments in place and removes them at its end, so that every address it
// holds into the value stack stays valid: nothing is pushed or removed below them meanwhile.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"
#include "runtime/error_codes.h"
#include "runtime/krn.h"

namespace plotcmd {

constexpr int32_t kStartRecordSlots = 7;

// `colorList`: the default style words of `area` and `bar`, taken record by record in turn:
// blue, red, green, yellow, black, cyan, magenta.
constexpr uint32_t colorList[] = {1, 4, 2, 6, 0, 3, 5};
constexpr int32_t colorListLength = sizeof colorList / sizeof colorList[0];

// Whether an axis's limits are explicit or locked (a gesture's block aside).
inline bool explicitOrLocked(int32_t state) {
  const int32_t s = state & ~static_cast<int32_t>(ZRLimitBlocked);
  return s == ZRLimitExplicit || s == ZRLimitLocked;
}

// 10001 unless need slots, plus the subplot start record when the stream is empty, fit below
// capacity (fill + need must stay below it).
int32_t checkRoom(int64_t need, int32_t capacity, const int32_t *fill);
// When the stream is empty: the subplot start record (10001 when it does not fit) and the reset
// of the automatic limits.
int32_t openStream(double *mem, int32_t capacity, int32_t *fill, ZRScale *scale);
// Writes the header of a record of n data slots at fill (room already checked), advances fill
// and gives the data address.
double *appendRecord(double *mem, int32_t *fill, int32_t kind, double id, double ix, const ZRDrawAttr &attr,
                     int32_t n);
// The colour slot of an attribute: red × 65536 + green × 256 + blue.
double colourValue(const ZRDrawAttr &attr);

// A style string argument: its bytes in the value stack (converted in place) and length.
struct Style {
  const char *text = nullptr;
  int32_t len = 0;
};
// Converts the char array at depth into the style; 0 or the conversion's code (43).
int32_t styleAt(KRNContext *ctx, int32_t depth, Style *style);
int32_t decode(const Style &style, int32_t index, uint32_t initial, ZRDrawAttr *attr);

// The depth of the first char array from the first of nargin arguments on, -1 when none (each
// argument tried is converted in place when it is one).
int32_t firstStyleDepth(KRNContext *ctx, int32_t nargin, Style *style);

// A plain double matrix read in place (the real part of a complex one).
struct Matrix {
  const double *re = nullptr;
  int32_t rows = 0;
  int32_t cols = 0;
  bool present = false;
  int64_t numel() const { return int64_t{rows} * cols; }
  bool empty() const { return rows == 0 || cols == 0; }
  // Element (i, k) where one row serves every i and one column every k.
  double at(int32_t i, int32_t k) const {
    return re[static_cast<int64_t>(rows > 1 ? i : 0) * cols + (cols > 1 ? k : 0)];
  }
};
int32_t matrixAt(KRNContext *ctx, int32_t depth, Matrix *m);

// A double array (plain or typed) read in place: its real part, element count, number of
// dimensions and the first three of them (1 beyond the last).
struct DoubleArray {
  const double *re = nullptr;
  int32_t numel = 0;
  int32_t ndims = 0;
  int32_t dims[3] = {1, 1, 1};
};
int32_t doubleArrayAt(KRNContext *ctx, int32_t depth, DoubleArray *a);
// The shape of any array (numel, ndims, the first three dimensions); the value's code otherwise.
int32_t arrayShapeAt(KRNContext *ctx, int32_t depth, DoubleArray *a);

// 10001 unless a record of recordSlots data and header slots, and the scratch that drawing the
// stream's current subplot will need with extra added (3-D when threeD), fit below capacity.
struct ScratchExtra {
  int64_t temp = 0;
  int64_t objects = 0;
};
int32_t checkDrawingRoom(const double *mem, int32_t capacity, const int32_t *fill, const ZRScale *scale,
                         int64_t recordSlots, bool threeD, ScratchExtra extra);

// A whole number from a double: truncated toward zero, NaN 0, saturated to the int32 range.
int32_t wholeNumber(double v);
// The low 8 bits of the integer part of v (two's complement); 0 for NaN and infinities.
uint8_t lowByte(double v);

} // namespace plotcmd
