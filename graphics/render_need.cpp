// The scratch that drawing a subplot's records needs, record by record as the renderer checks
// it, and the parts that a smaller scratch leaves out. In 2-D nearly nothing needs it: curves are
// mapped in chunks. In 3-D the scratch is halved: the first half for the painter's index (and the
// rare polygon too large for a local buffer), the second for the painter, whose objects take 96
// bytes each, with a quarter more room for the pieces of cuts. A curve takes one object for each
// point, or, where that would not fit, one for each segment that its drawing keeps after thinning
// the points within a quarter pixel of each other, counted by mapping it as the drawing does
// (CurveObjects3d) through the subplot's scale, with room for a plot area up to four times as
// wide and high: the room asked for then follows what is stored.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/painter.h"
#include "graphics/render_state.h"
#include "graphics/scratch_need.h"

namespace {

int32_t countAt(double slot) {
  const int32_t c = ZRSlotInt(slot);
  return c >= 0 ? c : 0;
}

void take(ScratchNeed *need, int64_t temp, int64_t objects, uint32_t group) {
  if (temp > need->temp) need->temp = temp;
  need->objects += objects;
  need->groups |= group;
}

// Calls f(record, n) for the records of the subplot whose first record is at offset.
template <typename F>
void forSubplotRecords(const double *records, int32_t length, int32_t offset, F f) {
  bool first = true;
  for (int32_t at = offset; at >= 0 && at < length;) {
    const int32_t next = ZRNextPlotRecord(records, length, at);
    if (next < 0) return;
    if (ZRSlotInt(records[at + ZRRecKind]) == ZRRecSubplotStart && !first) return;
    first = false;
    f(records + at, next - at - ZRRecData);
    at = next;
  }
}

// A plot area smaller than this on either side is taken as not laid out yet (a figure is laid out
// when it is drawn): its curves are counted as in a plot area of kReferencePixels on each side.
constexpr double kLaidOutPixels = 64, kReferencePixels = 1024;

bool laidOut(const ZRRect &r) {
  const double w = std::fabs(r.x1 - r.x0), h = std::fabs(r.y1 - r.y0);
  return w >= kLaidOutPixels && h >= kLaidOutPixels && w < 1e7 && h < 1e7;
}

// Whether a scale maps well enough to count a curve's segments by its pixels: a plot area laid
// out and a mapping of numbers.
bool thinningView(const ZRScale &s) {
  return s.valid && laidOut(s.inner) && std::isfinite(s.xFactor) && s.xFactor != 0 && std::isfinite(s.yFactor) &&
         s.yFactor != 0;
}

int64_t painterSlots(int64_t objects) {
  const int64_t capacity = objects + objects / 4 + 64;
  return (static_cast<int64_t>(sizeof(Painter)) + PainterBytesPerObject * capacity + 7) / 8;
}

} // namespace

int64_t ImageScratchSlots(const ZRRect &inner) {
  const double width = std::fabs(inner.x1 - inner.x0);
  const int64_t columns = std::isfinite(width) && width < 1e9 ? static_cast<int64_t>(width) + 2 : 1000000000;
  return columns <= kLocalImageColumns ? 0 : 3 * columns / 8 + 1;
}

void AddRecordNeed(const double *r, int32_t n, bool threeD, const ZRRect &inner, ScratchNeed *need,
                   const ZRScale *view, double enlarge) {
  const double *d = r + ZRRecData;
  const int32_t kind = ZRSlotInt(r[ZRRecKind]);
  if (!threeD) {
    // Curves, shapes and grids are mapped in chunks and rows of images in a local buffer up to
    // its width: only a wider image row needs the scratch.
    if (kind == ZRRecImage) take(need, ImageScratchSlots(inner), 0, ZRLeftOutImages);
    return;
  }
  switch (kind) {
  case ZRRecPolyline:
  case ZRRecParamPolyline:
  case ZRRecPolyline3:
    if (n >= 1) take(need, 0, view ? CurveObjects3d(view, r, n, enlarge) : countAt(d[0]), ZRLeftOutCurves);
    break;
  case ZRRecLine3:
  case ZRRecText:
  case ZRRecText3:
    take(need, 0, 1, ZRLeftOutCurves);
    break;
  case ZRRecPolygons: {
    PolygonRecord pr;
    if (ReadPolygonRecord(r, n, &pr)) {
      // A polygon of more vertices than the local buffer holds needs the record mapped whole.
      const bool ears = (pr.flags & ZRPolyConcave) && pr.m >= 4;
      const int64_t whole = pr.m > kLocalPolygonVertices ? 3 * int64_t{pr.nv} + (ears ? 3 * int64_t{pr.m} : 0) : 0;
      take(need, whole, PolygonObjects(pr.count, pr.m), ZRLeftOutSurfaces);
    }
    break;
  }
  default:
    break;
  }
}

int32_t LastSubplotStart(const double *records, int32_t length) {
  int32_t last = 0;
  for (int32_t at = 0; at >= 0 && at < length; at = ZRNextPlotRecord(records, length, at))
    if (ZRSlotInt(records[at + ZRRecKind]) == ZRRecSubplotStart) last = at;
  return last;
}

void AddSubplotNeed(const double *records, int32_t length, int32_t offset, bool threeD, const ZRRect &inner,
                    ScratchNeed *need, const ZRScale *view, double enlarge) {
  forSubplotRecords(records, length, offset,
                    [&](const double *r, int32_t n) { AddRecordNeed(r, n, threeD, inner, need, view, enlarge); });
}

int64_t DrawingScratchSlots(const double *records, int32_t length, int32_t offset, bool threeD,
                            const ZRScale *scale, const ScratchNeed &extra, int64_t room) {
  auto slots = [&](const ZRScale *view) {
    ScratchNeed need;
    if (length > 0) AddSubplotNeed(records, length, offset, threeD, scale->inner, &need, view, kViewHeadroom);
    need.temp = std::max(need.temp, extra.temp);
    need.objects += extra.objects;
    return ScratchSlots(need, threeD);
  };
  const int64_t every = slots(nullptr);
  if (!threeD || every <= room || !scale->valid) return every;
  ZRScale view = *scale;
  if (!laidOut(view.inner)) view.inner = view.outer = ZRRect{0, kReferencePixels, 0, kReferencePixels};
  view.mode3d = 1;
  ZRCalcScale(&view, 1, 0.04);
  return thinningView(view) ? std::min(every, slots(&view)) : every;
}

int64_t ScratchSlots(const ScratchNeed &need, bool threeD) {
  if (!threeD) return need.temp;
  const int64_t half = need.objects > 0 ? std::max(need.temp, painterSlots(need.objects)) : need.temp;
  return 2 * half + 1;
}

uint32_t ZRRenderLeftOut(const double *records, int32_t length, int32_t offset, const ZRScale *scale,
                         int32_t scratchSize) {
  const bool threeD = scale->mode3d != 0;
  const int64_t usable = scratchSize <= 0 ? 0 : threeD ? scratchSize / 2 : scratchSize;
  const int64_t bytes = 8 * usable;
  const int64_t capacity = bytes > 47 ? (bytes - static_cast<int64_t>(sizeof(Painter))) / PainterBytesPerObject : -1;
  // A curve counts one object for each point, or, when they do not all fit, the segments that its
  // drawing through this scale stores.
  auto leftOutWith = [&](const ZRScale *view) {
    uint32_t leftOut = 0, withObjects = 0;
    int64_t objects = 0;
    forSubplotRecords(records, length, offset, [&](const double *r, int32_t n) {
      ScratchNeed one;
      AddRecordNeed(r, n, threeD, scale->inner, &one, view);
      if (one.temp > usable) leftOut |= one.groups;
      objects += one.objects;
      if (one.objects > 0) withObjects |= one.groups;
    });
    return threeD && objects > capacity ? leftOut | withObjects : leftOut;
  };
  const uint32_t leftOut = leftOutWith(nullptr);
  return threeD && (leftOut & ZRLeftOutCurves) && thinningView(*scale) ? leftOutWith(scale) : leftOut;
}

void ZRLeftOutText(uint32_t leftOut, char *buf, int32_t size) {
  static constexpr struct {
    uint32_t bit;
    const char *name;
  } kNames[] = {{ZRLeftOutCurves, "curves and texts"},
                {ZRLeftOutSurfaces, "surfaces"},
                {ZRLeftOutImages, "images"},
                {ZRLeftOutGrids, "pseudo-colour grids"}};
  if (size <= 0) return;
  int32_t pos = 0;
  buf[0] = '\0';
  for (const auto &entry : kNames) {
    if (!(leftOut & entry.bit)) continue;
    const char *parts[2] = {pos > 0 ? ", " : "", entry.name};
    for (const char *part : parts)
      for (const char *c = part; *c != '\0' && pos < size - 1; ++c) buf[pos++] = *c;
  }
  buf[pos] = '\0';
}
