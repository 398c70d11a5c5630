// Helpers of the plot-command bodies: room, stream opening, record headers, style and matrix
// arguments, number conversions. No state; addresses handed out point into the value stack or
// the plot stream and live until the caller's next push, removal or growth.
#include "graphics/plot_command_support.h"

#include <cmath>

#include "graphics/scratch_need.h"

namespace plotcmd {

// Supplies the shared steps of plot-command bodies: room checks against the stream's capacity,
// opening an empty stream, writing record headers, reading style strings and double arrays from
// the value stack in place, and turning doubles into whole numbers or bytes. A body runs checkRoom
// or checkDrawingRoom before openStream and appendRecord, because appendRecord writes with no
// check of its own.
int32_t checkRoom(int64_t need, int32_t capacity, const int32_t *fill) {
  // An empty stream still needs the subplot start record that openStream writes. For example, need
  // 10 at fill 0 with capacity 17 gives 17 >= 17, which is an overflow.
  if (*fill == 0) need += kStartRecordSlots;
  return *fill < 0 || need < 0 || *fill + need >= capacity ? ZRErrPlotOverflow : 0;
}

int32_t openStream(double *mem, int32_t capacity, int32_t *fill, ZRScale *scale) {
  // Only an empty stream is opened, so a stream that already holds records keeps its limits.
  if (*fill != 0) return 0;
  if (!ZRNewPlot(mem, capacity, fill, 0)) return ZRErrPlotOverflow;
  ZRResetLimits(scale);
  return 0;
}

// For example, red 1, green 2 and blue 3 give 65536 + 512 + 3 = 66051.
double colourValue(const ZRDrawAttr &attr) { return attr.red * 65536.0 + attr.green * 256.0 + attr.blue; }

double *appendRecord(double *mem, int32_t *fill, int32_t kind, double id, double ix, const ZRDrawAttr &attr,
                     int32_t n) {
  double *r = mem + *fill;
  r[ZRRecKind] = kind;
  r[ZRRecId] = id;
  r[ZRRecIx] = ix;
  r[ZRRecStyle] = static_cast<int32_t>(attr.style); // a signed 32-bit value
  r[ZRRecColour] = colourValue(attr);
  r[ZRRecLength] = n;
  *fill += ZRRecData + n;
  return r + ZRRecData;
}

int32_t styleAt(KRNContext *ctx, int32_t depth, Style *style) {
  uint8_t *text = nullptr;
  int32_t len = 0;
  const int32_t rc = KRN_ConvertStringInPlace(ctx, depth, &text, &len);
  if (rc != 0) return rc;
  style->text = reinterpret_cast<const char *>(text);
  style->len = len;
  return 0;
}

int32_t decode(const Style &style, int32_t index, uint32_t initial, ZRDrawAttr *attr) {
  return ZRDecodeStyle(style.text, style.len, index, initial, nullptr, attr);
}

int32_t firstStyleDepth(KRNContext *ctx, int32_t nargin, Style *style) {
  // Deeper depths hold earlier arguments. Any nonzero code from styleAt counts as not a char
  // array, and the search goes on.
  for (int32_t depth = nargin - 1; depth >= 0; --depth)
    if (styleAt(ctx, depth, style) == 0) return depth;
  return -1;
}

int32_t matrixAt(KRNContext *ctx, int32_t depth, Matrix *m) {
  double *re = nullptr;
  const int32_t rc = KRN_GetMatrix(ctx, depth, &m->rows, &m->cols, &re, nullptr);
  if (rc != 0) return rc;
  m->re = re;
  m->present = true;
  return 0;
}

int32_t arrayShapeAt(KRNContext *ctx, int32_t depth, DoubleArray *a) {
  int32_t ndims = 0, numel = 0;
  const int32_t rc = KRN_GetArraySize(ctx, depth, &ndims, nullptr, &numel);
  if (rc != 0) return rc;
  int32_t dims[64];
  a->ndims = ndims;
  a->numel = numel;
  a->dims[0] = a->dims[1] = a->dims[2] = 1;
  // Larger shapes leave dims at 1, 1, 1, while ndims and numel keep their true counts.
  if (ndims <= 64) {
    KRN_GetArraySize(ctx, depth, nullptr, dims, nullptr);
    for (int32_t i = 0; i < ndims && i < 3; ++i) a->dims[i] = dims[i];
  }
  return 0;
}

int32_t doubleArrayAt(KRNContext *ctx, int32_t depth, DoubleArray *a) {
  double *re = nullptr;
  int32_t rc = KRN_GetDoubleArray(ctx, depth, nullptr, nullptr, nullptr, &re, nullptr);
  // The address is stored only when both the data read and the shape read succeed.
  if (rc == 0) rc = arrayShapeAt(ctx, depth, a);
  if (rc == 0) a->re = re;
  return rc;
}

int32_t checkDrawingRoom(const double *mem, int32_t capacity, const int32_t *fill, const ZRScale *scale,
                         int64_t recordSlots, bool threeD, ScratchExtra extra) {
  // For example, capacity 1000, fill 200 and recordSlots 50 leave 1000 - 200 - 50 - 7 - 1 = 742
  // slots.
  const int64_t room = int64_t{capacity} - *fill - recordSlots - kStartRecordSlots - 1;
  // A negative fill is walked as empty, and checkRoom still rejects it afterwards.
  const int32_t length = *fill > 0 ? *fill : 0;
  const int64_t scratch = DrawingScratchSlots(mem, length, LastSubplotStart(mem, length), threeD, scale,
                                              ScratchNeed{extra.temp, extra.objects, 0}, room);
  return checkRoom(recordSlots + scratch, capacity, fill);
}

int32_t wholeNumber(double v) {
  if (std::isnan(v)) return 0;
  // The bounds are tested before the cast, because converting an out-of-range double to int32_t is
  // undefined; 3e9 gives INT32_MAX.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint8_t lowByte(double v) {
  if (!std::isfinite(v)) return 0;
  // For example, -1.5 truncates to -1 and fmod gives -1, then adding 256 gives 255.
  double r = std::fmod(std::trunc(v), 256.0);
  if (r < 0) r += 256.0;
  return static_cast<uint8_t>(r);
}

} // namespace plotcmd
