// The drawing of the 2-D record kinds: polylines (with arrow heads), straight lines and the line
// of two planes, circles and ellipses, bars, root-locus branches, texts, legends and the font
// records.
//
// A record is drawn only when its counts fit its own length (a record that claims more is
// skipped and the rest of the subplot is still drawn). Mapped points are staged in the scratch
// area, a chunk at a time when a record holds more points than it (graphics/point_chunks.h): a
// figure is always drawn whole. Nothing that is not a finite number reaches the host: points whose
// mapping is NaN or infinite break a polyline into runs, and shapes with such points are left out.
#include <cmath>
#include <cstring>

#include "graphics/point_chunks.h"

namespace {

constexpr double kLargest = 1.7976931348623157e308;

const double *dataOf(const double *r) { return r + ZRRecData; }

// A count slot read as an integer, -1 when it is negative or not a number.
int32_t countOf(double slot) {
  const int32_t c = ZRSlotInt(slot);
  return c >= 0 ? c : -1;
}

// Slots a text of len bytes takes, without overflow for any count a record may claim.
int64_t textSlots(int32_t len) { return (static_cast<int64_t>(len) + 7) / 8; }

bool finite2(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

bool usablePoint(double x, double y) {
  return !std::isnan(x) && !std::isnan(y) && std::fabs(x) <= kLargest && std::fabs(y) <= kLargest;
}

// Keeps a usable point within big of the origin so that the host's geometry stays exact.
void bound(double big, double *x, double *y) {
  if (std::fabs(*x) <= big) {
    if (std::fabs(*y) > big) *y = std::copysign(big, *y);
  } else {
    const double f = big / (std::fabs(*x) + std::fabs(*y));
    *x *= f;
    *y *= f;
  }
}

// The runs of usable points of a mapped chunk, bounded, as polylines; points that are not numbers
// or infinite are gaps. A one-point run at the start of a later chunk (first > 0) is the end of a
// run already drawn.
void drawRuns(const RenderState &st, double *sx, double *sy, int32_t count, int32_t first, const ZRDrawAttr &attr) {
  for (int32_t i = 0; i < count; ++i)
    if (usablePoint(sx[i], sy[i])) bound(st.big, &sx[i], &sy[i]);
  for (int32_t i = 0; i < count;) {
    if (!usablePoint(sx[i], sy[i])) {
      ++i;
      continue;
    }
    int32_t end = i + 1;
    while (end < count && usablePoint(sx[end], sy[end])) ++end;
    if (end - i > 1 || first == 0 || i > 0) st.cb->drawLines(sx + i, sy + i, end - i, &attr, st.ud);
    i = end;
  }
}

// The arrow head at P, pointing away from its neighbour Q.
void arrowHead(const RenderState &st, double px, double py, double qx, double qy, const ZRDrawAttr &attr) {
  const double dx = px - qx, dy = py - qy;
  const double L = std::hypot(dx, dy);
  if (!(L > 0) || !std::isfinite(L)) return; // two equal points give no direction
  const double t = st.gap / L;
  const double xs[3] = {px + t * (-2 * dx - dy), px, px + t * (dy - 2 * dx)};
  const double ys[3] = {py + t * (dx - 2 * dy), py, py + t * (-dx - 2 * dy)};
  st.cb->drawLines(xs, ys, 3, &attr, st.ud);
}

} // namespace

void DrawPolylineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  const double *d = dataOf(r);
  const int32_t kind = ZRSlotInt(r[ZRRecKind]);
  const int32_t planes = kind == ZRRecPolyline ? 2 : 3; // x, y, then the parameter or z
  const int32_t c = n >= 1 ? countOf(d[0]) : -1;
  if (c < 0 || static_cast<int64_t>(planes) * c + 1 > n) return;
  if (st.cb->drawLines == nullptr || c < 1) return;
  const double *x = d + 1, *y = d + 1 + c, *z = kind == ZRRecPolyline3 ? d + 1 + 2 * c : nullptr;
  if (st.threeD) {
    StorePolylineRecord3d(st, r, x, y, z, c, attr); // runs of usable points to the painter, unbounded
    return;
  }
  // Chunks overlap by one point: a run that crosses into the next chunk goes on from its last point.
  pointchunks::forEachChunk(st, 3, c, 1, [&](double *room, int32_t per, int32_t first, int32_t count) {
    double *sx = room, *sy = room + per, *sz = room + 2 * per;
    ZRApplyScale(st.scale, x + first, y + first, z ? z + first : nullptr, count, sx, sy, sz);
    drawRuns(st, sx, sy, count, first, attr);
  });
  const uint32_t style = static_cast<uint32_t>(ZRSlotInt(r[ZRRecStyle]));
  if (c < 2 || !(style & 0x3000) || st.threeD) return; // no arrow heads in 3-D
  // The two points at each end, mapped again for the arrow heads.
  double ex[4], ey[4], ez[4];
  const int32_t at[4] = {0, 1, c - 2, c - 1};
  for (int32_t k = 0; k < 4; ++k) {
    ZRApplyScale(st.scale, x + at[k], y + at[k], z ? z + at[k] : nullptr, 1, ex + k, ey + k, ez + k);
    if (usablePoint(ex[k], ey[k])) bound(st.big, &ex[k], &ey[k]);
  }
  if ((style & 0x1000) && usablePoint(ex[0], ey[0]) && usablePoint(ex[1], ey[1]))
    arrowHead(st, ex[0], ey[0], ex[1], ey[1], attr);
  if ((style & 0x2000) && usablePoint(ex[3], ey[3]) && usablePoint(ex[2], ey[2]))
    arrowHead(st, ex[3], ey[3], ex[2], ey[2], attr);
}

void DrawStraightLineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  if (n < 3) return;
  const double a = dataOf(r)[0], b = dataOf(r)[1], c = dataOf(r)[2];
  double xs[4], ys[4];
  const bool steep = std::fabs(b) <= std::fabs(a);
  if (steep) {
    ZRYRange(st.scale, &ys[0], &ys[1]);
    xs[0] = (c - b * ys[0]) / a;
    xs[1] = (c - b * ys[1]) / a;
  } else {
    ZRXRange(st.scale, &xs[0], &xs[1]);
    ys[0] = (c - a * xs[0]) / b;
    ys[1] = (c - a * xs[1]) / b;
  }
  const uint32_t kind = st.scale->kind;
  if ((kind & ZRKindXLogMask) && !(xs[0] > 0 && xs[1] > 0)) return;
  if ((kind & ZRKindYLogMask) && !(ys[0] > 0 && ys[1] > 0)) return;
  ZRApplyScale(st.scale, xs, ys, nullptr, 2, xs, ys, nullptr);
  if (!finite2(xs[0], ys[0]) || !finite2(xs[1], ys[1]) || st.cb->drawLines == nullptr) return;
  if (!(ZRSlotInt(r[ZRRecStyle]) & 0x20)) {
    st.cb->drawLines(xs, ys, 2, &attr, st.ud);
    return;
  }
  // The half-plane on one side, as far as the plot area's edge.
  const ZRRect &in = st.scale->inner;
  if (steep) {
    const double e = a <= 0 ? in.x1 : in.x0;
    xs[2] = xs[3] = e;
    ys[2] = ys[1];
    ys[3] = ys[0];
  } else {
    const double e = b <= 0 ? in.y0 : in.y1;
    xs[2] = xs[1];
    xs[3] = xs[0];
    ys[2] = ys[3] = e;
  }
  st.cb->drawLines(xs, ys, 4, &attr, st.ud);
}

void DrawEllipsesRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  const double *d = dataOf(r);
  const bool circles = ZRSlotInt(r[ZRRecKind]) == ZRRecCircles;
  const int32_t c = n >= 1 ? countOf(d[0]) : -1;
  if (c < 0 || (circles ? 3 : 4) * static_cast<int64_t>(c) + 1 > n) return;
  if ((st.scale->kind & (ZRKindXLog | ZRKindYLog)) || st.cb->drawEllipse == nullptr) return;
  const double *x = d + 1, *y = x + c, *radii = y + c;
  pointchunks::forEachChunk(st, 4, c, 0, [&](double *room, int32_t per, int32_t first, int32_t count) {
    double *cx = room, *cy = cx + per, *rx = cy + per, *ry = rx + per;
    ZRApplyScale(st.scale, x + first, y + first, nullptr, count, cx, cy, nullptr);
    ZRApplyDiffScale(st.scale, radii + first, (circles ? radii : radii + c) + first, nullptr, count, rx, ry);
    for (int32_t i = 0; i < count; ++i) {
      if (!finite2(cx[i], cy[i]) || !finite2(rx[i], ry[i])) continue;
      st.cb->drawEllipse(cx[i], cy[i], std::fabs(rx[i]), std::fabs(ry[i]), &attr, st.ud);
    }
  });
}

void DrawBarsRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  const double *d = dataOf(r);
  if (n < 3) return;
  const int32_t flags = ZRSlotInt(d[0]);
  const int32_t m = countOf(d[2]);
  const bool horizontal = flags & 1, withBase = flags & 2;
  if (m < 0 || (withBase ? 3 : 2) * static_cast<int64_t>(m) + 3 > n || st.cb->drawLines == nullptr) return;
  const double h = d[1] / 2;
  const double *pos = d + 3, *val = pos + m, *base = withBase ? val + m : nullptr;
  const ZRRect &in = st.scale->inner;
  const double xl = std::fmin(in.x0, in.x1), xh = std::fmax(in.x0, in.x1);
  const double yl = std::fmin(in.y0, in.y1), yh = std::fmax(in.y0, in.y1);
  for (int32_t i = 0; i < m; ++i) {
    const double p = pos[i], v = val[i], b = base ? base[i] : 0;
    double a0[5] = {p - h, p + h, p + h, p - h, p - h}; // along the bars' positions
    double a1[5] = {b, b, v, v, b};                      // along their values
    double *xs = horizontal ? a1 : a0, *ys = horizontal ? a0 : a1;
    // On a logarithmic axis a value or base of 0 or below lies beyond the low end of the axis.
    bool beyond[5] = {};
    const bool logValues = (st.scale->kind & (horizontal ? ZRKindXLogMask : ZRKindYLogMask)) != 0;
    for (int32_t k = 0; k < 5; ++k) beyond[k] = logValues && a1[k] <= 0;
    ZRApplyScale(st.scale, xs, ys, nullptr, 5, xs, ys, nullptr);
    const double lowEnd = -std::copysign(HUGE_VAL, horizontal ? st.scale->xFactor : st.scale->yFactor);
    for (int32_t k = 0; k < 5; ++k)
      if (beyond[k]) a1[k] = lowEnd;
    bool drawable = true;
    // Coordinates beyond the plot area are brought to one window span outside it.
    for (int32_t k = 0; k < 5; ++k) {
      if (xs[k] < xl) xs[k] = 2 * xl - xh;
      else if (xs[k] > xh) xs[k] = 2 * xh - xl;
      if (ys[k] < yl) ys[k] = 2 * yl - yh;
      else if (ys[k] > yh) ys[k] = 2 * yh - yl;
      drawable = drawable && finite2(xs[k], ys[k]);
    }
    if (drawable) st.cb->drawLines(xs, ys, 5, &attr, st.ud);
  }
}

void DrawRootLocusRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  const double *d = dataOf(r);
  for (int32_t at = 0; at < n;) {
    const int32_t m = countOf(d[at]);
    if (m < 0 || at + 1 + 2 * static_cast<int64_t>(m) > n) return;
    const double *x = d + at + 1, *y = x + m;
    if (st.cb->drawLines && m > 0)
      pointchunks::forEachChunk(st, 2, m, 1, [&](double *room, int32_t per, int32_t first, int32_t count) {
        ZRApplyScale(st.scale, x + first, y + first, nullptr, count, room, room + per, nullptr);
        drawRuns(st, room, room + per, count, first, attr); // roots that are not numbers are gaps
      });
    at += 1 + 2 * m;
  }
}

void DrawPlanesLineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  if (n < 8 || st.cb->drawLines == nullptr) return;
  const double *p = dataOf(r);
  const double a1 = p[0], b1 = p[1], c1 = p[2], d1 = p[3], a2 = p[4], b2 = p[5], c2 = p[6], d2 = p[7];
  const double dx = b1 * c2 - c1 * b2, dy = c1 * a2 - a1 * c2, dz = a1 * b2 - b1 * a2;
  const ZRScale *s = st.scale;
  double x[2], y[2], z[2];
  for (int32_t k = 0; k < 2; ++k) {
    if (std::fabs(dy) >= std::fabs(dx) && std::fabs(dy) > std::fabs(dz)) {
      y[k] = k == 0 ? s->min[1] : s->max[1];
      const double e1 = d1 - b1 * y[k], e2 = d2 - b2 * y[k];
      x[k] = (e1 * c2 - c1 * e2) / -dy;
      z[k] = (a1 * e2 - a2 * e1) / -dy;
    } else if (std::fabs(dx) > std::fabs(dy) && std::fabs(dx) > std::fabs(dz)) {
      x[k] = k == 0 ? s->min[0] : s->max[0];
      const double e1 = d1 - a1 * x[k], e2 = d2 - a2 * x[k];
      y[k] = (e1 * c2 - c1 * e2) / dx;
      z[k] = (b1 * e2 - b2 * e1) / dx;
    } else {
      z[k] = k == 0 ? s->min[2] : s->max[2];
      const double e1 = d1 - c1 * z[k], e2 = d2 - c2 * z[k];
      x[k] = (e1 * b2 - b1 * e2) / dz;
      y[k] = (a1 * e2 - a2 * e1) / dz;
    }
  }
  double px[2], py[2], pz[2];
  (st.threeD ? MapPoints3d : ZRApplyScale)(s, x, y, z, 2, px, py, pz);
  if (!finite2(px[0], py[0]) || !finite2(px[1], py[1])) return;
  if (st.threeD) StoreLines3d(st, r, px, py, pz, 2, attr);
  else st.cb->drawLines(px, py, 2, &attr, st.ud);
}

void DrawTextRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &) {
  if (n < 5 || st.cb->drawText == nullptr) return;
  const double *d = dataOf(r);
  const int32_t len = countOf(d[4]);
  if (len < 0 || 5 + textSlots(len) > n) return;
  double p[3];
  const bool withZ = ZRSlotInt(r[ZRRecKind]) == ZRRecText3;
  p[2] = 0; // a 2-D text lies in the plane z = 0
  (st.threeD ? MapPoints3d : ZRApplyScale)(st.scale, d, d + 1, withZ ? d + 2 : (st.threeD ? p + 2 : nullptr), 1, p,
                                           p + 1, p + 2);
  if (!finite2(p[0], p[1])) return;
  if (st.threeD) StorePoint3d(st, r, p[0], p[1], p[2]);
  else st.cb->drawText(p[0], p[1], ZRPlotText(d + 5), len, ZRSlotInt(d[3]), nullptr, st.ud);
}

void DrawLegendRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &) {
  if (!(st.scale->gridOptions & ZRGridLegend) || n < 3) return;
  const double *d = dataOf(r);
  const int32_t entries = countOf(d[1]), len = countOf(d[2]);
  if (entries < 0 || len < 0 || 3 + 2 * static_cast<int64_t>(entries) + textSlots(len) > n) return;
  DrawLegend(st.scale, entries, len, ZRPlotText(d + 3 + 2 * entries), d + 3, st.framed ? 1 : 0, &st.axes,
             &st.background, st.cb, st.ud);
}

void SetFontRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &) {
  if (st.cb->drawSetFont == nullptr || n < 2) return;
  const double *d = dataOf(r);
  // The family is NUL-terminated within the record, or the record is not used.
  const char *family = ZRPlotText(d + 2);
  if (n < 3 || std::memchr(family, '\0', 8 * static_cast<size_t>(n - 2)) == nullptr) return;
  const ZRDrawAttr colour = ZRRecordAttr(0, r[ZRRecColour]);
  const uint8_t rgb[3] = {colour.red, colour.green, colour.blue};
  st.cb->drawSetFont(family, d[0], ZRSlotInt(d[1]) & 0xFF, rgb, st.ud);
}

void ResetFontRecord(RenderState &st, const double *, int32_t, const ZRDrawAttr &) {
  if (st.cb->drawSetFont) st.cb->drawSetFont(nullptr, 0, 0, nullptr, st.ud);
}
