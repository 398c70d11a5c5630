// The scratch that drawing a subplot's records needs, record by record as the renderer checks
// it, and the parts that a smaller scratch leaves out. In 3-D the scratch is halved: the first
// half for one record's temporary arrays (and later the painter's index), the second for the
// painter, whose objects take 96 bytes each, with a quarter more room for the pieces of cuts.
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

int64_t painterSlots(int64_t objects) {
  const int64_t capacity = objects + objects / 4 + 64;
  return (static_cast<int64_t>(sizeof(Painter)) + PainterBytesPerObject * capacity + 7) / 8;
}

} // namespace

int64_t ImageScratchSlots(const ZRRect &inner) {
  const double width = std::fabs(inner.x1 - inner.x0);
  const int64_t columns = std::isfinite(width) && width < 1e9 ? static_cast<int64_t>(width) + 2 : 4096;
  return 3 * columns / 8 + 768 + 1;
}

void AddRecordNeed(const double *r, int32_t n, bool threeD, const ZRRect &inner, ScratchNeed *need) {
  const double *d = r + ZRRecData;
  const int32_t kind = ZRSlotInt(r[ZRRecKind]);
  switch (kind) {
  case ZRRecPolyline:
  case ZRRecParamPolyline:
  case ZRRecPolyline3:
    if (n >= 1) take(need, 3 * int64_t{countAt(d[0])}, threeD ? countAt(d[0]) : 0, ZRLeftOutCurves);
    break;
  case ZRRecLine3:
    if (threeD) take(need, 0, 1, ZRLeftOutCurves);
    break;
  case ZRRecCircles:
  case ZRRecEllipses:
    if (n >= 1 && !threeD) take(need, 4 * int64_t{countAt(d[0])}, 0, ZRLeftOutCurves);
    break;
  case ZRRecImage:
    if (!threeD) take(need, ImageScratchSlots(inner), 0, ZRLeftOutImages);
    break;
  case ZRRecPseudoColour:
    if (n >= 3 && !threeD) {
      const int32_t flags = ZRSlotInt(d[0]);
      const int64_t A = countAt(d[1]), B = countAt(d[2]);
      const int64_t Xn = (flags & 2) ? A * B : B, Yn = (flags & 8) ? A * B : A;
      take(need, Xn + Yn + ((flags & 2) ? 2 * A : 0), 0, ZRLeftOutGrids);
    }
    break;
  case ZRRecPolygons: {
    PolygonRecord pr;
    if (threeD && ReadPolygonRecord(r, n, &pr)) {
      const bool ears = (pr.flags & ZRPolyConcave) && pr.m >= 4;
      take(need, 3 * int64_t{pr.nv} + (ears ? 6 * int64_t{pr.m} + 1 : 0), PolygonObjects(pr.count, pr.m),
           ZRLeftOutSurfaces);
    }
    break;
  }
  case ZRRecText:
  case ZRRecText3:
    take(need, 3, threeD ? 1 : 0, ZRLeftOutCurves);
    break;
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
                    ScratchNeed *need) {
  bool first = true;
  for (int32_t at = offset; at >= 0 && at < length;) {
    const int32_t next = ZRNextPlotRecord(records, length, at);
    if (next < 0) return;
    if (ZRSlotInt(records[at + ZRRecKind]) == ZRRecSubplotStart && !first) return;
    first = false;
    AddRecordNeed(records + at, next - at - ZRRecData, threeD, inner, need);
    at = next;
  }
}

int64_t ScratchSlots(const ScratchNeed &need, bool threeD) {
  if (!threeD) return need.temp;
  const int64_t half = need.objects > 0 ? std::max(need.temp, painterSlots(need.objects)) : need.temp;
  return 2 * half + 1;
}

int64_t ZRRenderScratchNeed(const double *records, int32_t length, int32_t offset, const ZRScale *scale) {
  ScratchNeed need;
  const bool threeD = scale->mode3d != 0;
  AddSubplotNeed(records, length, offset, threeD, scale->inner, &need);
  return ScratchSlots(need, threeD);
}

uint32_t ZRRenderLeftOut(const double *records, int32_t length, int32_t offset, const ZRScale *scale,
                         int32_t scratchSize) {
  const bool threeD = scale->mode3d != 0;
  const int64_t usable = scratchSize <= 0 ? 0 : threeD ? scratchSize / 2 : scratchSize;
  uint32_t leftOut = 0, withObjects = 0;
  int64_t objects = 0;
  bool first = true;
  for (int32_t at = offset; at >= 0 && at < length;) {
    const int32_t next = ZRNextPlotRecord(records, length, at);
    if (next < 0) break;
    if (ZRSlotInt(records[at + ZRRecKind]) == ZRRecSubplotStart && !first) break;
    first = false;
    ScratchNeed one;
    AddRecordNeed(records + at, next - at - ZRRecData, threeD, scale->inner, &one);
    if (one.temp > usable) leftOut |= one.groups;
    objects += one.objects;
    if (one.objects > 0) withObjects |= one.groups;
    at = next;
  }
  if (threeD && objects > 0) {
    const int64_t bytes = 8 * usable;
    const int64_t capacity = bytes > 47 ? (bytes - static_cast<int64_t>(sizeof(Painter))) / PainterBytesPerObject : -1;
    if (objects > capacity) leftOut |= withObjects;
  }
  return leftOut;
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
