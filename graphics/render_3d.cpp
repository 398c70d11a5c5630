// 3-D rendering through the painter: in a subplot in 3-D mode the curves, lines, texts and faces
// are projected (pixel x and y, depth) and handed to the painter, which calls back the three
// drawing functions here from the farthest object to the nearest. Faces are shaded flat by the
// subplot's lights and the current material, and coloured through the colour map.
//
// The painter lives in the second half of the scratch, the mapped vertices and the ear-clipping
// work in the first half; while the painter draws, the first half holds its index. Each object
// carries three words: its record's offset in the stream, the current material record's offset
// plus 1 (0 for none) and its index (vertex of a curve, polygon of a record, 0 for a text).
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "graphics/painter.h"
#include "graphics/point_chunks.h"
#include "graphics/render_state.h"
#include "graphics/scratch_need.h"

namespace {

constexpr double kMaterialDefault[2] = {0.2, 0.8}; // ambient, diffuse
constexpr double kThinPixels = 0.25;
// A polygon of at most kLocalPolygonVertices vertices is mapped in a local buffer (coordinates
// and ear-clipping work) when the scratch cannot hold the whole record.
constexpr int32_t kLocalPolygonSlots = 6 * kLocalPolygonVertices;

// A pixel coordinate or depth in single precision: beyond its range it becomes an infinity
// (which the painter drops), NaN stays NaN.
float toFloat(double v) {
  if (std::isnan(v)) return NAN;
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

uint32_t offsetOf(const RenderState &st, const double *r) { return static_cast<uint32_t>(r - st.records); }
uint32_t materialWord(const RenderState &st) { return st.material >= 0 ? static_cast<uint32_t>(st.material) + 1 : 0; }

const double *recordAt(const RenderState &st, uint32_t offset) { return st.records + offset; }

// The triangles of polygon number poly to the painter: a fan, or ear clipping of its screen
// outline (work: 3m slots). False when the painter is full.
bool addTriangle(RenderState &st, uint32_t rec, uint32_t poly, const PolygonRecord &pr, const double *sx,
                 const double *sy, const double *sz, int32_t a, int32_t b, int32_t c, uint32_t mask) {
  const int rc = PainterAddTriangle(st.painter, rec, materialWord(st), poly, toFloat(sx[a]), toFloat(sy[a]),
                                    toFloat(sz[a]), toFloat(sx[b]), toFloat(sy[b]), toFloat(sz[b]), toFloat(sx[c]),
                                    toFloat(sy[c]), toFloat(sz[c]), pr.flags & ZRPolyFront,
                                    (pr.flags >> 1) & 1, mask);
  return rc != 2;
}

bool addFan(RenderState &st, uint32_t rec, uint32_t poly, const PolygonRecord &pr, const int32_t *idx,
            const double *sx, const double *sy, const double *sz) {
  const int32_t m = pr.m;
  for (int32_t k = 1; k <= m - 2; ++k) {
    const uint32_t mask = m == 3 ? 7 : k == 1 ? 3 : k == m - 2 ? 6 : 2;
    if (!addTriangle(st, rec, poly, pr, sx, sy, sz, idx[0], idx[k], idx[k + 1], mask)) return false;
  }
  return true;
}

// Ear clipping in screen coordinates: the vertex turning most in the polygon's own direction is
// cut off first; its outgoing edge marks tell which edges belong to the polygon.
bool addEars(RenderState &st, uint32_t rec, uint32_t poly, const PolygonRecord &pr, const int32_t *idx,
             const double *sx, const double *sy, const double *sz, double *work) {
  int32_t cnt = pr.m;
  double *list = work, *mark = work + cnt, *angle = work + 2 * cnt;
  for (int32_t i = 0; i < cnt; ++i) {
    list[i] = i;
    mark[i] = 1;
  }
  auto vertex = [&](int32_t i) { return idx[static_cast<int32_t>(list[i])]; };
  auto turn = [&](int32_t i) {
    const int32_t u = vertex((i + cnt - 1) % cnt), v = vertex(i), w = vertex((i + 1) % cnt);
    const double e1x = sx[v] - sx[u], e1y = sy[v] - sy[u], e2x = sx[w] - sx[v], e2y = sy[w] - sy[v];
    return std::atan2(e1x * e2y - e1y * e2x, e1x * e2x + e1y * e2y);
  };
  double S = 0;
  for (int32_t i = 0; i < cnt; ++i) S += angle[i] = turn(i);
  for (int32_t rep = 0; rep < pr.m - 3; ++rep) {
    int32_t best = -1;
    double bestValue = 0;
    for (int32_t i = 0; i < cnt; ++i)
      if (S * angle[i] > bestValue) {
        bestValue = S * angle[i];
        best = i;
      }
    if (best < 0) break;
    const int32_t u = (best + cnt - 1) % cnt, w = (best + 1) % cnt;
    const uint32_t mask = (mark[u] != 0 ? 1u : 0u) | (mark[best] != 0 ? 2u : 0u);
    if (!addTriangle(st, rec, poly, pr, sx, sy, sz, vertex(u), vertex(best), vertex(w), mask)) return false;
    for (int32_t i = best; i + 1 < cnt; ++i) {
      list[i] = list[i + 1];
      mark[i] = mark[i + 1];
      angle[i] = angle[i + 1];
    }
    --cnt;
    const int32_t nu = best == 0 ? cnt - 1 : best - 1, nw = best == cnt ? 0 : best;
    mark[nu] = 0;
    angle[nu] = turn(nu);
    angle[nw] = turn(nw);
  }
  const uint32_t mask = (mark[0] != 0 ? 1u : 0u) | (mark[1] != 0 ? 2u : 0u) | (mark[2] != 0 ? 4u : 0u);
  return addTriangle(st, rec, poly, pr, sx, sy, sz, vertex(0), vertex(1), vertex(2), mask);
}

// ---------------------------------------------------------------------------------------------
// Curves to the painter.

// A curve's runs of usable points (finite pixel x and y), fed a point at a time. A point nearer
// than kThinPixels, in screen x, y and depth alike, to the last point that began a segment (the
// anchor) begins none of its own, but a run's last point always ends one: a curve of a million
// points across a few hundred pixels becomes a few thousand segments, drawn the same to a fraction
// of a pixel. The thinning runs on across the chunks in which the points are mapped, so that what
// is stored does not depend on the room there was to map them; the count of what a drawing will
// store (CurveObjects3d) runs the same thinning.
struct CurveThinning {
  double thin;
  bool open = false, pending = false;
  double ax = 0, ay = 0, az = 0; // the anchor
  double lx = 0, ly = 0, lz = 0; // the last point passed over, while pending
  uint32_t anchor = 0, next = 0; // indices within the run

  // The next point; segment(x0, y0, z0, index of the first end, x1, y1, z1) takes each segment
  // and answers false to stop. False once it has.
  template <class Segment> bool add(double x, double y, double z, const Segment &segment) {
    if (!(std::isfinite(x) && std::isfinite(y))) return end(segment);
    const uint32_t i = next++;
    if (open && std::fabs(x - ax) < thin && std::fabs(y - ay) < thin && std::fabs(z - az) < thin) {
      pending = true;
      lx = x;
      ly = y;
      lz = z;
      return true;
    }
    const bool go = !open || segment(ax, ay, az, anchor, x, y, z);
    open = true;
    pending = false;
    ax = x;
    ay = y;
    az = z;
    anchor = i;
    return go;
  }
  // The run ends: its last point ends a segment when it was passed over.
  template <class Segment> bool end(const Segment &segment) {
    const bool go = !(open && pending) || segment(ax, ay, az, anchor, lx, ly, lz);
    open = pending = false;
    next = 0;
    return go;
  }
};

// Points of a curve (or vertices of polygons) mapped to the painter between two checks of the
// user's cancel.
constexpr int32_t kCurvePollPoints = 1024;

// The style that decides whether a curve is drawn as markers: the record's own, or for the default
// colour the figure's default (a solid line) with the record's marker.
uint32_t curveStyle(const double *r) {
  const uint32_t own = ZRRecordAttr(r[ZRRecStyle], r[ZRRecColour]).style;
  if (!(own & ZRStyleDefault)) return own;
  return (own & ZRStyleKindMask) >= ZRStyleNoLine ? own : defDrawStyle.style;
}

// A curve record's points on their way to the painter: markers each on its own, lines thinned
// into segments; it stops at a full painter or the user's cancel.
struct CurveStore {
  RenderState &st;
  uint32_t rec, material;
  bool markers;
  bool stopped = false;
  CurveThinning thinning{kThinPixels};

  CurveStore(RenderState &s, const double *r, const ZRDrawAttr &attr)
      : st(s), rec(offsetOf(s, r)), material(materialWord(s)),
        markers((attr.style & ZRStyleKindMask) >= ZRStyleNoLine) {}

  bool segment(double x0, double y0, double z0, uint32_t index, double x1, double y1, double z1) {
    stopped = PainterAddSegment(st.painter, rec, material, index, toFloat(x0), toFloat(y0), toFloat(z0),
                                toFloat(x1), toFloat(y1), toFloat(z1)) == 2;
    return !stopped;
  }
  bool add(double x, double y, double z) {
    if (stopped) return false;
    if (!markers) {
      return thinning.add(x, y, z, [this](double x0, double y0, double z0, uint32_t index, double x1, double y1,
                                          double z1) { return segment(x0, y0, z0, index, x1, y1, z1); });
    }
    if (!(std::isfinite(x) && std::isfinite(y))) {
      thinning.next = 0;
      return true;
    }
    stopped = PainterAddPoint(st.painter, rec, material, thinning.next++, toFloat(x), toFloat(y), toFloat(z)) == 2;
    return !stopped;
  }
  void end() {
    if (stopped || markers) return;
    thinning.end([this](double x0, double y0, double z0, uint32_t index, double x1, double y1, double z1) {
      return segment(x0, y0, z0, index, x1, y1, z1);
    });
  }
};

// ---------------------------------------------------------------------------------------------
// The painter's callbacks.

// The segments of one curve come back from the painter one after another, each sharing an end
// with the one before (a curve going away from the viewer is drawn from its far end). A run of at
// least kLongRun such segments goes to the host as one polyline, which it draws far faster than
// as many single segments (the joins of a polyline then close the bends); shorter runs are drawn
// segment by segment. Any other object ends the run first.
constexpr int32_t kLongRun = 16;
constexpr int32_t kRunPoints = 1024;

struct PainterDrawing {
  RenderState *st;
  int64_t record; // the run's record, -1 for none
  ZRDrawAttr attr;
  int32_t segments;
  int32_t points;
  double x[kRunPoints], y[kRunPoints];
  double first[4]; // the run's first segment as the painter gave it (x0, y0, x1, y1)
  bool reversed[kLongRun]; // segment i + 1 was given ending where the path stood
};

void drawRunSegment(const PainterDrawing &d, double x0, double y0, double x1, double y1) {
  const double px[2] = {x0, x1}, py[2] = {y0, y1};
  d.st->cb->drawLines(px, py, 2, &d.attr, d.st->ud);
}

// Draws the run as it stands: a polyline when it is long, else its segments as they were given.
void flushRun(PainterDrawing &d) {
  if (d.record < 0) return;
  if (d.segments >= kLongRun) {
    if (d.points >= 2) d.st->cb->drawLines(d.x, d.y, d.points, &d.attr, d.st->ud);
  } else {
    drawRunSegment(d, d.first[0], d.first[1], d.first[2], d.first[3]);
    for (int32_t i = 1; i < d.segments; ++i) {
      const double x0 = d.x[i + 1], y0 = d.y[i + 1], x1 = d.x[i], y1 = d.y[i];
      if (d.reversed[i]) drawRunSegment(d, x0, y0, x1, y1);
      else drawRunSegment(d, x1, y1, x0, y0);
    }
  }
  d.record = -1;
}

void drawPoint3d(void *ud, uint32_t d1, uint32_t, uint32_t, float x, float y, float) {
  PainterDrawing &drawing = *static_cast<PainterDrawing *>(ud);
  flushRun(drawing);
  const RenderState &st = *drawing.st;
  const double *r = recordAt(st, d1);
  const ZRDrawAttr attr = ZRRecordAttr(r[ZRRecStyle], r[ZRRecColour]);
  const double px = x, py = y;
  switch (ZRSlotInt(r[ZRRecKind])) {
  case ZRRecPolyline:
  case ZRRecParamPolyline:
  case ZRRecPolyline3:
    if (st.cb->drawLines) st.cb->drawLines(&px, &py, 1, &attr, st.ud);
    break;
  case ZRRecText3: {
    // Read against the record's length when it was stored.
    const double *d = r + ZRRecData;
    const uint8_t rgb[3] = {attr.red, attr.green, attr.blue};
    if (st.cb->drawText) st.cb->drawText(px, py, ZRPlotText(d + 5), ZRSlotInt(d[4]), ZRSlotInt(d[3]), rgb, st.ud);
    break;
  }
  default:
    break;
  }
}

void drawSegment3d(void *ud, uint32_t d1, uint32_t, uint32_t, const float x[2], const float y[2], const float *,
                   const uint32_t *) {
  PainterDrawing &d = *static_cast<PainterDrawing *>(ud);
  const RenderState &st = *d.st;
  const double *r = recordAt(st, d1);
  switch (ZRSlotInt(r[ZRRecKind])) {
  case ZRRecPolyline:
  case ZRRecParamPolyline:
  case ZRRecPolyline3:
  case ZRRecLine3:
  case ZRRecPolygons:
    break;
  default:
    flushRun(d);
    return;
  }
  if (st.cb->drawLines == nullptr) return;
  const double x0 = x[0], y0 = y[0], x1 = x[1], y1 = y[1];
  if (d.record == d1) {
    // The path goes on from its last point when the segment starts or ends there.
    const double lx = d.x[d.points - 1], ly = d.y[d.points - 1];
    const bool ends = x1 == lx && y1 == ly, starts = x0 == lx && y0 == ly;
    if (ends || starts) {
      if (d.segments < kLongRun) d.reversed[d.segments] = ends;
      d.x[d.points] = ends ? x0 : x1;
      d.y[d.points] = ends ? y0 : y1;
      ++d.points;
      ++d.segments;
      if (d.points == kRunPoints) {
        // A full buffer is drawn and the path goes on from its last point.
        d.st->cb->drawLines(d.x, d.y, d.points, &d.attr, d.st->ud);
        d.x[0] = d.x[d.points - 1];
        d.y[0] = d.y[d.points - 1];
        d.points = 1;
      }
      return;
    }
  }
  flushRun(d);
  d.record = d1;
  d.attr = ZRRecordAttr(r[ZRRecStyle], r[ZRRecColour]);
  d.segments = 1;
  d.points = 2;
  d.first[0] = x0;
  d.first[1] = y0;
  d.first[2] = x1;
  d.first[3] = y1;
  // Given nearest end first; the path stands at the end a curve drawn from its far end goes on from.
  d.x[0] = x1;
  d.y[0] = y1;
  d.x[1] = x0;
  d.y[1] = y0;
}

// Flat shading: the ambient part plus the diffuse part of every light on the face's side, in
// 0 ... 1 (a material that is not a number, or gives less than nothing, gives dark).
double intensity(const RenderState &st, const PolygonRecord &pr, const int32_t *idx, const double *material,
                 int isFront) {
  if (st.lights == nullptr || st.lightCount <= 0) return 1;
  const int32_t a = idx[0], b = idx[1], c = idx[2];
  const double ux = pr.x[b] - pr.x[a], uy = pr.y[b] - pr.y[a], uz = pr.z[b] - pr.z[a];
  const double vx = pr.x[c] - pr.x[a], vy = pr.y[c] - pr.y[a], vz = pr.z[c] - pr.z[a];
  double N[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
  const double sign = isFront ? 1 : -1;
  for (double &v : N) v = len > 0 ? sign * v / len : 0;
  double I = material[0];
  for (int32_t i = 0; i < st.lightCount; ++i) {
    const double *L = st.lights + 6 * i;
    const double d = N[0] * L[0] + N[1] * L[1] + N[2] * L[2];
    if (d > 0) I += d * material[1];
  }
  if (!(I > 0)) return 0;
  return I < 1 ? I : 1;
}

// The computed colour of a polygon at intensity I.
void computedColour(const RenderState &st, const PolygonRecord &pr, const int32_t *idx, double I, uint8_t rgb[3]) {
  const uint32_t f = pr.flags;
  if ((f & ZRPolyColours) && pr.colour) {
    for (int c = 0; c < 3; ++c) {
      if (f & ZRPolyUniform) {
        rgb[c] = ZRChannelByte(std::floor(I * 255.9999 * pr.colour[c]));
        continue;
      }
      double sum = 0;
      for (int32_t k = 0; k < pr.m; ++k) sum += pr.colour[int64_t{c} * pr.nv + idx[k]];
      rgb[c] = ZRChannelByte(std::floor(sum / pr.m * I * 255.9999));
    }
    return;
  }
  double v = 0;
  if ((f & ZRPolyValues) && pr.colour && (f & ZRPolyUniform)) {
    v = pr.colour[0];
  } else {
    const double *values = (f & ZRPolyValues) && pr.colour ? pr.colour : pr.z;
    for (int32_t k = 0; k < pr.m; ++k) v += values[idx[k]];
    v /= pr.m;
    if (!(f & ZRPolyValues) && (f & ZRPolyRange)) {
      // A flat surface lies in the middle of its box (a single height is widened around it).
      const double range = pr.zmax - pr.zmin;
      v = range > 0 ? (v - pr.zmin) / range : 0.5;
    }
  }
  GetColorFromColorMap(st.colourMap, st.colourCount, v, rgb);
  for (int c = 0; c < 3; ++c) rgb[c] = ZRChannelByte(std::floor(I * rgb[c] + 0.5));
}

void drawTriangle3d(void *ud, uint32_t d1, uint32_t d2, uint32_t d3, const float x[3], const float y[3],
                    const float *, const uint32_t edge[3], int isFront) {
  PainterDrawing &drawing = *static_cast<PainterDrawing *>(ud);
  flushRun(drawing);
  const RenderState &st = *drawing.st;
  const double *r = recordAt(st, d1);
  PolygonRecord pr;
  if (ZRSlotInt(r[ZRRecKind]) != ZRRecPolygons || !ReadPolygonRecord(r, ZRSlotInt(r[ZRRecLength]), &pr) ||
      static_cast<int32_t>(d3) >= pr.count || st.cb->drawLines == nullptr)
    return;
  const int32_t *idx = pr.indices + int64_t{d3} * pr.m;
  const double *material = d2 != 0 ? recordAt(st, d2 - 1) + ZRRecData : kMaterialDefault;
  const ZRDrawAttr own = ZRRecordAttr(r[ZRRecStyle], r[ZRRecColour]);
  uint8_t rgb[3] = {0, 0, 0};
  if (pr.flags & (ZRPolyEdgesComputed | ZRPolyFaceComputed))
    computedColour(st, pr, idx, intensity(st, pr, idx, material, isFront), rgb);
  const double px[4] = {x[0], x[1], x[2], x[0]}, py[4] = {y[0], y[1], y[2], y[0]};
  if (pr.flags & ZRPolyFaceComputed) {
    const ZRDrawAttr face = {ZRStyleFill, rgb[0], rgb[1], rgb[2]};
    st.cb->drawLines(px, py, 3, &face, st.ud);
  } else if (pr.flags & ZRPolyFaceOwn) {
    st.cb->drawLines(px, py, 3, &own, st.ud);
  }
  // The visible edges as one polyline: the closed outline, the path through the common vertex of
  // two, or one edge.
  int visible = 0, hidden = 0, shown = 0;
  for (int e = 0; e < 3; ++e) {
    if (edge[e] != 3) {
      ++visible;
      shown = e;
    } else {
      hidden = e;
    }
  }
  if (visible == 0 || !(pr.flags & (ZRPolyEdgesComputed | ZRPolyEdgesOwn))) return;
  const int start = visible == 3 ? 0 : visible == 2 ? (hidden + 1) % 3 : shown;
  double ex[4], ey[4];
  for (int i = 0; i <= visible; ++i) {
    ex[i] = px[(start + i) % 3];
    ey[i] = py[(start + i) % 3];
  }
  const ZRDrawAttr computed = {0, rgb[0], rgb[1], rgb[2]};
  st.cb->drawLines(ex, ey, visible + 1, (pr.flags & ZRPolyEdgesComputed) ? &computed : &own, st.ud);
}

} // namespace

bool ReadPolygonRecord(const double *r, int32_t n, PolygonRecord *out) {
  const double *d = r + ZRRecData;
  if (n < 4) return false;
  PolygonRecord pr{};
  pr.flags = static_cast<uint32_t>(ZRSlotInt(d[0]));
  pr.m = ZRSlotInt(d[1]);
  pr.nv = ZRSlotInt(d[2]);
  if (pr.m < 0 || pr.nv < 0) return false;
  int64_t at = 3;
  pr.x = d + at;
  pr.y = pr.x + pr.nv;
  pr.z = pr.y + pr.nv;
  at += 3 * int64_t{pr.nv};
  const bool uniform = pr.flags & ZRPolyUniform;
  int64_t colourSlots = 0;
  if (pr.flags & ZRPolyValues) colourSlots = uniform ? 1 : pr.nv;
  else if (pr.flags & ZRPolyColours) colourSlots = uniform ? 3 : 3 * int64_t{pr.nv};
  else if (pr.flags & ZRPolyRange) colourSlots = 2;
  if (at + colourSlots + 1 > n) return false;
  if (pr.flags & (ZRPolyValues | ZRPolyColours)) {
    pr.colour = d + at;
  } else if (pr.flags & ZRPolyRange) {
    pr.zmin = d[at];
    pr.zmax = d[at + 1];
  }
  at += colourSlots;
  pr.count = ZRSlotInt(d[at]);
  if (pr.count < 0) return false;
  const int64_t indices = int64_t{pr.count} * pr.m;
  if (at + 1 + indices / 2 + 1 > n) return false;
  pr.indices = ZRPlotIndices(d + at + 1);
  *out = pr;
  return true;
}

void StoreLines3d(RenderState &st, const double *r, const double *x, const double *y, const double *z,
                  int32_t count, const ZRDrawAttr &attr) {
  CurveStore curve(st, r, attr);
  for (int32_t i = 0; i < count && curve.add(x[i], y[i], z[i]); ++i) {
  }
  curve.end();
}

void StorePolylineRecord3d(RenderState &st, const double *r, const double *x, const double *y, const double *z,
                           int32_t c, const ZRDrawAttr &attr) {
  CurveStore curve(st, r, attr);
  // Chunks overlap by one point: a later chunk's first point was the last of the one before.
  pointchunks::forEachChunk(st, 3, c, 1, [&](double *room, int32_t per, int32_t first, int32_t count) {
    double *sx = room, *sy = room + per, *sz = room + 2 * per;
    // Mapped and stored a block at a time, the user's cancel asked between blocks.
    for (int32_t from = first > 0 ? 1 : 0; from < count; from += kCurvePollPoints) {
      if (curve.stopped || RenderCancelled(st, kCurvePollPoints / 4)) return;
      const int32_t m = count - from < kCurvePollPoints ? count - from : kCurvePollPoints;
      if (z == nullptr)
        for (int32_t i = from; i < from + m; ++i) sz[i] = 0; // a 2-D curve lies in the plane z = 0
      MapPoints3d(st.scale, x + first + from, y + first + from, z ? z + first + from : sz + from, m, sx + from,
                  sy + from, sz + from);
      for (int32_t i = from; i < from + m && curve.add(sx[i], sy[i], sz[i]); ++i) {
      }
    }
  });
  if (!st.cancelled) curve.end();
}

int64_t CurveObjects3d(const ZRScale *view, const double *r, int32_t n, double enlarge) {
  const double *d = r + ZRRecData;
  const int32_t kind = ZRSlotInt(r[ZRRecKind]);
  const int32_t planes = kind == ZRRecPolyline ? 2 : 3;
  const int32_t c = n >= 1 ? ZRSlotInt(d[0]) : -1;
  if (c < 1 || static_cast<int64_t>(planes) * c + 1 > n) return 0;
  const double *x = d + 1, *y = d + 1 + c, *z = kind == ZRRecPolyline3 ? d + 1 + 2 * c : nullptr;
  const bool markers = (curveStyle(r) & ZRStyleKindMask) >= ZRStyleNoLine;
  // The thinning of the view and of the view enlarged: pixel and depth differences grow alike.
  // Markers are counted as points, unthinned; a view not enlarged needs one thinning.
  const bool thin = !markers, wider = thin && enlarge > 1;
  CurveThinning at{kThinPixels}, enlarged{kThinPixels / (wider ? enlarge : 1)};
  int64_t segments = 0, larger = 0, points = 0;
  auto count = [](int64_t *to) {
    return [to](double, double, double, uint32_t, double, double, double) {
      ++*to;
      return true;
    };
  };
  const auto one = count(&segments), other = count(&larger);
  constexpr int32_t kBlock = 512;
  double sx[kBlock], sy[kBlock], sz[kBlock];
  for (int32_t first = 0; first < c; first += kBlock) {
    const int32_t m = c - first < kBlock ? c - first : kBlock;
    if (z == nullptr)
      for (int32_t i = 0; i < m; ++i) sz[i] = 0;
    MapPoints3d(view, x + first, y + first, z ? z + first : sz, m, sx, sy, sz);
    for (int32_t i = 0; i < m; ++i) {
      points += std::isfinite(sx[i]) && std::isfinite(sy[i]) ? 1 : 0;
      if (thin) at.add(sx[i], sy[i], sz[i], one);
      if (wider) enlarged.add(sx[i], sy[i], sz[i], other);
    }
  }
  if (thin) at.end(one);
  if (wider) enlarged.end(other);
  return markers ? points : segments > larger ? segments : larger;
}

void StorePoint3d(RenderState &st, const double *r, double x, double y, double z) {
  PainterAddPoint(st.painter, offsetOf(st, r), 0, 0, toFloat(x), toFloat(y), toFloat(z));
}

void DrawPolygonsRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &) {
  if (st.layoutOnly || !st.threeD || st.cb->drawLines == nullptr || st.painter == nullptr) return;
  PolygonRecord pr;
  if (!ReadPolygonRecord(r, n, &pr) || pr.m < 3) return;
  const uint32_t rec = offsetOf(st, r);
  const bool ears = (pr.flags & ZRPolyConcave) && pr.m >= 4;
  const int64_t m = pr.m, work = ears ? 3 * m : 0;
  // All vertices mapped at once when the scratch holds them; else each polygon's own, in a local
  // buffer.
  const bool whole = 3 * int64_t{pr.nv} + work <= st.usable;
  double local[kLocalPolygonSlots];
  double *room = whole ? st.scratch : 6 * m <= kLocalPolygonSlots ? local : nullptr;
  if (room == nullptr) return; // polygons of many vertices and no room: reported by the check
  int32_t identity[kLocalPolygonSlots / 6];
  for (int32_t k = 0; k < kLocalPolygonSlots / 6; ++k) identity[k] = k;
  // The vertices mapped a block at a time, the user's cancel asked between blocks.
  for (int32_t from = 0; whole && from < pr.nv; from += kCurvePollPoints) {
    if (RenderCancelled(st, kCurvePollPoints / 4)) return;
    const int32_t block = pr.nv - from < kCurvePollPoints ? pr.nv - from : kCurvePollPoints;
    MapPoints3d(st.scale, pr.x + from, pr.y + from, pr.z + from, block, room + from, room + pr.nv + from,
                room + 2 * pr.nv + from);
  }
  for (int32_t p = 0; p < pr.count; ++p) {
    if (RenderCancelled(st, 1)) return;
    const int32_t *idx = pr.indices + int64_t{p} * pr.m;
    bool valid = true;
    for (int32_t k = 0; k < pr.m && valid; ++k)
      valid = idx[k] >= 0 && idx[k] < pr.nv && std::isfinite(pr.x[idx[k]]) && std::isfinite(pr.y[idx[k]]) &&
              std::isfinite(pr.z[idx[k]]);
    // A polygon naming no vertex of the record, or one that is missing (not a finite number),
    // is left out whole: a missing value leaves a hole, not part of a face in a made-up colour.
    if (!valid) continue;
    const double *sx = room, *sy = room + pr.nv, *sz = room + 2 * pr.nv;
    const int32_t *at = idx;
    double *ear = room + 3 * int64_t{pr.nv};
    if (!whole) {
      // The polygon's vertices in order: vertex k at k.
      double *px = room, *py = room + m, *pz = room + 2 * m;
      for (int32_t k = 0; k < pr.m; ++k) {
        px[k] = pr.x[idx[k]];
        py[k] = pr.y[idx[k]];
        pz[k] = pr.z[idx[k]];
      }
      MapPoints3d(st.scale, px, py, pz, pr.m, px, py, pz);
      sx = px;
      sy = py;
      sz = pz;
      ear = room + 3 * m;
      at = identity;
    }
    const bool added = ears ? addEars(st, rec, static_cast<uint32_t>(p), pr, at, sx, sy, sz, ear)
                            : addFan(st, rec, static_cast<uint32_t>(p), pr, at, sx, sy, sz);
    if (!added) return; // the painter is full
  }
}

void SetMaterialRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &) {
  if (n >= 2) st.material = static_cast<int32_t>(r - st.records);
}

void ReadFirstPassRecord(RenderState &st, const double *r, int32_t n, int32_t kind) {
  const double *d = r + ZRRecData;
  if (kind == ZRRecColourMap && !st.layoutOnly && n >= 1) {
    const int32_t k = ZRSlotInt(d[0]);
    if (k >= 0 && 3 * int64_t{k} + 1 <= n) {
      st.colourMap = d + 1;
      st.colourCount = k;
    }
  } else if (kind == ZRRecLights) {
    st.lights = d;
    st.lightCount = n / 6;
  }
}

void StartPainter(RenderState &st) {
  if (st.scratch == nullptr || st.usable <= 0) return;
  const uint64_t bytes = 8 * static_cast<uint64_t>(st.usable);
  st.painter = PainterInit(st.scratch + st.usable, bytes > 0xFFFFFFF8u ? 0xFFFFFFF8u : static_cast<uint32_t>(bytes),
                           st.scale->inner.y1 > st.scale->inner.y0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// A surface over a grid, alone in the painter: drawn in the order of its grid.
//
// When x follows one direction of the grid and y the other, each strictly monotone, the surface
// is a height field: seen from above, a line of sight from a point of it to the eye crosses cells
// ever nearer the eye along both directions of the grid (nearer along the viewing direction in
// orthographic projection, nearer the grid point below the eye in perspective), and within a cell
// goes from the triangle beyond the diagonal to the one on the eye's side. So a face can hide only
// faces of cells no nearer along either direction, or its cell's other triangle when it lies on
// the eye's side. Cells drawn by decreasing sum of their distances (in cells) from the nearest
// along each direction, the triangle beyond the diagonal first, draw every face after all it may
// hide, with no comparison between faces: the order of the classic height-field painters.

// The coordinates of the grid lines along one direction of the grid (aspect-scaled), and where the
// eye stands among them.
struct GridAxis {
  const double *at; // the n coordinates
  int32_t n;
  int32_t near = 0;  // the nearest cell (cell k lies between lines k and k + 1), -1 or n - 1 beyond the ends
  bool flat = false; // seen square on: every cell as near as the others
  // Cells from the nearest one.
  int32_t distance(int32_t k) const { return flat ? 0 : k >= near ? k - near : near - k; }
  // Strictly monotone coordinates: the nearest cell along the direction f towards the viewer
  // (orthographic), or the one below the eye at e (perspective). False when not monotone.
  bool placeEye(bool perspective, double f, double e) {
    const double s = at[1] > at[0] ? 1 : -1;
    for (int32_t k = 1; k < n; ++k)
      if (!(s * (at[k] - at[k - 1]) > 0)) return false;
    if (!perspective) {
      flat = f == 0;
      near = s * f > 0 ? n - 2 : 0;
      return true;
    }
    int32_t below = 0; // lines at or before the eye
    while (below < n && s * at[below] <= s * e) ++below;
    near = below == 0 ? -1 : below == n ? n - 1 : below - 1;
    return true;
  }
};

// The grid of rows x cols points that mesh and surf write (cell (i, j) the polygon i (cols - 1) + j
// with the points i cols + j, + 1, + cols + 1, + cols), with one of x and y the same along each
// row and the other along each column; false for anything else. *xAlongRows tells which.
bool gridOf(const PolygonRecord &pr, int32_t *rows, int32_t *cols, bool *xAlongRows) {
  if (pr.m != 4 || (pr.flags & ZRPolyConcave) || pr.count < 1) return false;
  const int64_t N = pr.nv, P = pr.count, S = N - P + 1; // rows + cols
  const int64_t disc = S * S - 4 * N;
  if (disc < 0) return false;
  int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(disc)));
  while (d * d > disc) --d;
  while ((d + 1) * (d + 1) <= disc) ++d;
  if (d * d != disc || (S - d) % 2 != 0) return false;
  for (const int64_t c : {(S - d) / 2, (S + d) / 2}) {
    if (c < 2 || N % c != 0 || N / c < 2 || (N / c - 1) * (c - 1) != P) continue;
    bool cells = true;
    for (int64_t p = 0; p < P && cells; ++p) {
      const int32_t *idx = pr.indices + 4 * p;
      const int64_t a = (p / (c - 1)) * c + p % (c - 1);
      cells = idx[0] == a && idx[1] == a + 1 && idx[2] == a + c + 1 && idx[3] == a + c;
    }
    if (!cells) continue;
    const int64_t R = N / c;
    // One of x and y constant along rows and the other along columns.
    for (const bool xRows : {true, false}) {
      const double *u = xRows ? pr.x : pr.y, *v = xRows ? pr.y : pr.x; // u the same along each row
      bool ok = true;
      for (int64_t i = 0; i < R && ok; ++i)
        for (int64_t j = 0; j < c && ok; ++j) ok = u[i * c + j] == u[i * c] && v[i * c + j] == v[j];
      if (!ok) continue;
      *rows = static_cast<int32_t>(R);
      *cols = static_cast<int32_t>(c);
      *xAlongRows = xRows;
      return true;
    }
  }
  return false;
}

// The drawing order of the painter's objects when they are the triangles of one surface over a
// grid, laid out in the first half of the scratch (which the painter's index would take); null
// otherwise, or without the room.
const int32_t *gridSequence(RenderState &st) {
  Painter *p = st.painter;
  const int32_t count = p->count;
  const PainterObject *o = PainterObjects(p);
  if (count < 1) return nullptr;
  const uint32_t rec = o[0].userData[0];
  for (int32_t i = 0; i < count; ++i)
    if ((o[i].kind != PainterFront && o[i].kind != PainterBack) || o[i].userData[0] != rec) return nullptr;
  const double *r = recordAt(st, rec);
  PolygonRecord pr;
  if (ZRSlotInt(r[ZRRecKind]) != ZRRecPolygons || !ReadPolygonRecord(r, ZRSlotInt(r[ZRRecLength]), &pr))
    return nullptr;
  int32_t rows = 0, cols = 0;
  bool xAlongRows = false;
  if (!gridOf(pr, &rows, &cols, &xAlongRows)) return nullptr;
  const int64_t keys = 2 * (int64_t{rows} + cols + 1);
  const int64_t bytes = 8 * (int64_t{rows} + cols) + 4 * (keys + 1 + 2 * int64_t{count});
  if (bytes > 8 * int64_t{st.usable}) return nullptr;
  double *rowAt = st.scratch, *colAt = rowAt + rows;
  int32_t *bucket = reinterpret_cast<int32_t *>(colAt + cols), *key = bucket + keys + 1, *sequence = key + count;
  const ZRCamera &c = st.scale->camera;
  const int r0 = xAlongRows ? 0 : 1, c0 = 1 - r0; // the data axes along rows and along columns
  const double *u = r0 == 0 ? pr.x : pr.y, *v = r0 == 0 ? pr.y : pr.x;
  for (int32_t i = 0; i < rows; ++i) rowAt[i] = u[int64_t{i} * cols] * c.inverseAspect[r0];
  for (int32_t j = 0; j < cols; ++j) colAt[j] = v[j] * c.inverseAspect[c0];
  const bool perspective = !c.orthographic;
  const double *f = c.view[2];
  GridAxis down{rowAt, rows}, across{colAt, cols};
  if (!down.placeEye(perspective, f[r0], c.position[r0]) || !across.placeEye(perspective, f[c0], c.position[c0]))
    return nullptr;
  const int32_t most = rows + cols;
  for (int64_t k = 0; k <= keys; ++k) bucket[k] = 0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t poly = static_cast<int32_t>(o[t].userData[2]);
    if (poly < 0 || poly >= pr.count) return nullptr;
    const int32_t i = poly / (cols - 1), j = poly % (cols - 1);
    // The triangle (i, j), (i, j + 1), (i + 1, j + 1) beside the corner (i, j + 1), added first,
    // and the one beside the corner (i + 1, j): the one on the eye's side of the diagonal is drawn
    // second.
    const bool second = o[t].edgeFlags[0] == 3;
    bool cornerNearer;
    const double dr = rowAt[i + 1] - rowAt[i], dc = colAt[j + 1] - colAt[j];
    if (perspective) {
      const double corner = dr * dc; // the side of the corner (i, j + 1), as the eye's below
      const double eye = dr * (c.position[c0] - colAt[j]) - dc * (c.position[r0] - rowAt[i]);
      cornerNearer = (corner > 0 && eye > 0) || (corner < 0 && eye < 0);
    } else {
      cornerNearer = f[c0] * dc - f[r0] * dr > 0;
    }
    const bool last = second != cornerNearer;
    key[t] = 2 * (most - down.distance(i) - across.distance(j)) + (last ? 1 : 0);
    if (key[t] < 0 || key[t] >= keys) return nullptr;
    ++bucket[key[t] + 1];
  }
  for (int64_t k = 1; k <= keys; ++k) bucket[k] += bucket[k - 1];
  for (int32_t t = 0; t < count; ++t) sequence[bucket[key[t]]++] = t;
  return sequence;
}

// The host's answer to whether the user asked the drawing to stop, asked by the painter.
int drawingCancelled(void *arg) {
  RenderState &st = *static_cast<RenderState *>(arg);
  st.cancelled = st.cb->drawCancelled(st.ud) != 0;
  return st.cancelled ? 1 : 0;
}

void DrawPainterObjects(RenderState &st) {
  if (st.painter == nullptr || st.cancelled) return;
  PainterDrawing d;
  d.st = &st;
  d.record = -1;
  const PainterPollFn poll = st.cb->drawCancelled ? drawingCancelled : nullptr;
  const int32_t *sequence = st.comparedOrder ? nullptr : gridSequence(st);
  if (sequence)
    PainterRenderInOrder(st.painter, sequence, drawPoint3d, drawSegment3d, drawTriangle3d, &d, poll, &st);
  else
    PainterRenderIndexed(st.painter, st.scratch, 8 * static_cast<uint64_t>(st.usable), drawPoint3d, drawSegment3d,
                         drawTriangle3d, &d, poll, &st);
  flushRun(d);
}

void MapPoints3d(const ZRScale *s, const double *x, const double *y, const double *z, int32_t n, double *px,
                 double *py, double *depth) {
  const ZRCamera &c = s->camera;
  const double *f = c.view[2];
  const double ft = f[0] * c.target[0] + f[1] * c.target[1] + f[2] * c.target[2];
  double k = std::fabs(s->xFactor);
  if (!c.orthographic) {
    const double dx = c.position[0] - c.target[0], dy = c.position[1] - c.target[1], dz = c.position[2] - c.target[2];
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (dist > 0) k /= dist;
  }
  if (!(k > 0) || !std::isfinite(k)) k = 1;
  for (int32_t i = 0; i < n; ++i) {
    // One point at a time: the outputs may be the inputs.
    const double X = x[i], Y = y[i], Z = z ? z[i] : 0;
    const double p[3] = {X * c.inverseAspect[0], Y * c.inverseAspect[1], Z * c.inverseAspect[2]};
    const double along = f[0] * p[0] + f[1] * p[1] + f[2] * p[2];
    const double w = along + f[3];
    ZRApplyScale(s, &X, &Y, &Z, 1, px + i, py + i, nullptr);
    if (depth) depth[i] = !c.orthographic && !(w < 0) ? NAN : k * (along - ft);
  }
}

uint8_t ZRChannelByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}
