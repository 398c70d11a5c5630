// Plot records: the stream format that plot commands append to an instance's plot block and
// that the renderer and the mouse code walk. A record is [kind, id, ix, style, colour, n] and n
// data slots, every slot an f64; text is packed 8 bytes per slot and index arrays 2 per slot.
//
// Appending checks the room first and writes nothing when the record does not fit, so a writer
// that fails with 10001 leaves the stream as it was and can be run again after growth. Walking
// never trusts a length slot: a record that would run past the stream ends the walk.
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"

namespace {

constexpr uint8_t R = ZRRecDrawn, C = ZRRecClickable, D = ZRRecDraggable, P = ZRRecFirstPass,
                  U = ZRRecUsed;

// Uses of each kind, indexed by kind (0 .. 69).
constexpr uint8_t kKindUses[ZRPlotRecordKindCount] = {
    0,         // 0 not used
    U | R | C, // 1 polyline
    U | R | C, // 2 polyline with a parameter per point
    0,         // 3 not used
    U | R | C, // 4 straight line
    U | R | C, // 5 circles
    U | R,     // 6 ellipses
    U | R | C, // 7 bar series
    U | R,     // 8 root-locus branches
    U | R | C, // 9 image
    U | R | C, // 10 pseudo-colour grid
    U | P,     // 11 colour map
    U | C,     // 12 active region
    U | R | C, // 13 3-D polyline
    U | R,     // 14 3-D straight line
    U | R,     // 15 polygons
    U | R,     // 16 material
    U | P,     // 17 lights
    U | D,     // 18 3-D sensor
    U | C,     // 19 Bode magnitude
    U | C,     // 20 Bode phase
    U, U,      // 21, 22 Nyquist, Nichols
    U | C,     // 23 discrete Bode magnitude
    U | C,     // 24 discrete Bode phase
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, // 25 ... 44 system records
    U | D,     // 45 root-locus system
    U | R,     // 46 extended root locus
    U | R, U | R, U | R, U | R,                 // 47 ... 50 grids
    U | R, U | R, U | R, U | R,                 // 51 ... 54 grid lines
    U | P | R, // 55 text in the widget rows
    U | R,     // 56 2-D text
    U | R,     // 57 3-D text
    U | R,     // 58 legend
    U | P | R | C | D, U | P | R | C | D, U | P | R | C | D, // 59 ... 61 sliders, push button
    U | P | R | C | D, U | P | R | C | D, U | P | R | C | D, // 62 ... 64 check boxes, radio, pop-up
    U | P | R | C, // 65 text field
    U | R,     // 66 tab stops
    U | R,     // 67 font set
    U | R,     // 68 font reset
    U,         // 69 subplot start
};
static_assert(sizeof kKindUses == ZRPlotRecordKindCount, "one entry per kind 0 .. 69");

} // namespace

uint8_t ZRPlotRecordUses(int32_t kind) {
  return kind >= 0 && kind < ZRPlotRecordKindCount ? kKindUses[kind] : 0;
}

int32_t ZRNewPlot(double *mem, int32_t capacity, int32_t *fill, int32_t subplot) {
  double *data = nullptr;
  if (*fill < 0 || static_cast<int64_t>(*fill) + 7 > capacity) return 0;
  ZRAppendPlotRecord(mem, capacity, fill, ZRRecSubplotStart, -1, -1, 0, 0, 1, &data);
  data[0] = subplot;
  return 1;
}

int32_t ZRAppendPlotRecord(double *mem, int32_t capacity, int32_t *fill, int32_t kind, int32_t id,
                           int32_t ix, uint32_t style, uint32_t colour, int32_t n, double **data) {
  if (n < 0 || *fill < 0 || static_cast<int64_t>(*fill) + ZRRecData + n > capacity)
    return ZRErrPlotOverflow;
  double *r = mem + *fill;
  r[ZRRecKind] = kind;
  r[ZRRecId] = id;
  r[ZRRecIx] = ix;
  r[ZRRecStyle] = style;
  r[ZRRecColour] = colour;
  r[ZRRecLength] = n;
  *data = r + ZRRecData;
  *fill += ZRRecData + n;
  return 0;
}

int32_t ZRNextPlotRecord(const double *stream, int32_t length, int32_t offset) {
  if (offset < 0 || static_cast<int64_t>(offset) + ZRRecData > length) return -1;
  const double n = stream[offset + ZRRecLength];
  if (!(n >= 0) || n > length - offset - ZRRecData) return -1;
  return offset + ZRRecData + static_cast<int32_t>(n);
}

void ZRPackPlotText(double *slots, const char *text, int32_t len) {
  const int32_t count = ZRPlotTextSlots(len);
  if (count == 0) return;
  slots[count - 1] = 0; // zero padding after the last byte
  std::memcpy(slots, text, static_cast<size_t>(len));
}

void ZRPackPlotIndices(double *slots, const int32_t *indices, int32_t count) {
  const int32_t n = ZRPlotIndexSlots(count);
  if (n == 0) return;
  slots[n - 1] = 0;
  std::memcpy(slots, indices, sizeof(int32_t) * static_cast<size_t>(count));
}
