// Click conversion: which element of a subplot lies under the pointer. The walk maps each
// clickable record (id 0 or more) to pixels in the scratch area, measures the pointer's distance
// and keeps one element by precedence and distance: vertices, bar ends and widgets (level 0)
// beat lines, circles and Bode curves (level 1), which beat areas (level 2); within a level a
// candidate must be strictly nearer than the best so far, so the earlier of equals stays. A press
// inside the legend ends the walk at once.
//
// Also the small companions of the mouse code: constraining a pointer to the plot area,
// normalising a camera drag and storing a scroll displacement.
#include <cmath>

#include "graphics/widgets.h"
#include "numerics/control/lti_kernels.h"

namespace {

constexpr uint32_t kVertexFlags = ZRClickX0 | ZRClickY0 | ZRClickId | ZRClickNb | ZRClickIx; // 0x3812
constexpr uint32_t kPointFlags = ZRClickX0 | ZRClickY0 | ZRClickId | ZRClickNb;              // 0x1812

// Reads a count stored in a double slot. NaN, a negative value or anything above the int32 maximum
// gives -1, so the caller drops the record. A fractional count is truncated, so 3.7 gives 3.
int64_t countOf(double slot) {
  if (!(slot >= 0) || slot > 2147483647.0) return -1;
  return static_cast<int64_t>(slot);
}

// Whether the pointer lies in the polygon of n vertices by the even-odd rule.
bool insidePolygon(const double *xs, const double *ys, int32_t n, double px, double py) {
  bool inside = false;
  for (int32_t i = 0; i < n; ++i) {
    // The last vertex pairs with the first, which closes the polygon.
    const int32_t j = i + 1 < n ? i + 1 : 0;
    const double xa = xs[i], ya = ys[i], xb = xs[j], yb = ys[j];
    // Horizontal edges are skipped, as are edges whose y range does not hold py. The half-open
    // test (min <= py < max) counts a vertex shared by two edges only once.
    if (ya == yb || !(py >= std::fmin(ya, yb) && py < std::fmax(ya, yb))) continue;
    // Finds the x where the edge crosses the pointer's row; each crossing left of px flips the
    // parity. For the square (0,0),(2,0),(2,2),(0,2) and the point (1,1), only the edges at x=2
    // and x=0 span y=1, and only x=0 lies left, so the point is inside.
    if (xa + (py - ya) * (xb - xa) / (yb - ya) < px) inside = !inside;
  }
  return inside;
}

// Both tests accept the bounds in either order. `between` includes the ends and `strictlyBetween`
// excludes them.
bool between(double v, double a, double b) { return v >= std::fmin(a, b) && v <= std::fmax(a, b); }
bool strictlyBetween(double v, double a, double b) { return v > std::fmin(a, b) && v < std::fmax(a, b); }

// Holds the state shared by every hit test of one walk: the pointer in pixels, the current pick's
// distance (`best`) and its precedence (`level`), and the latest tab stops.
struct Walk {
  ZRSubplotRecords *src;
  ZRScale *scale;
  double px, py, tolerance;
  uint8_t activate;
  ZRClickState *click;
  ZRClickActivation *act;
  const ZRDrawCallbacks *cb;
  void *ud;
  // The caller starts this at 1000 times the tolerance, so the first candidate within the
  // tolerance beats it.
  double best;
  // 2 means nothing has been picked above an area, 1 a line, circle or Bode curve, and 0 a vertex,
  // bar end or widget.
  int32_t level = 2;
  // Comes from the latest tab-stops record. Only buttons and popup menus that come after it in the
  // walk see these stops.
  const double *tabs = nullptr;
  int32_t tabCount = 0;

  // ORs the flags in, so the data coordinates set before the walk stay flagged.
  void accept(const double *r, int32_t nb, int32_t ix, double x0, double y0, uint32_t flags) {
    click->id = ZRSlotInt(r[ZRRecId]);
    click->nb = nb;
    click->ix = ix;
    click->x0 = x0;
    click->y0 = y0;
    click->flags |= flags;
  }
};

// Record data is a count c, then c x values, c y values and, for the two 3-plane kinds, a third
// plane. The scratch area takes c pixel xs followed by c pixel ys. Distance is |dx|+|dy| in
// pixels.
void hitPolyline(Walk &w, const double *r, int32_t n, int32_t kind) {
  const double *d = r + ZRRecData;
  const int64_t c = n >= 1 ? countOf(d[0]) : -1;
  const int64_t planes = kind == ZRRecPolyline ? 2 : 3;
  // Drops records too short for their count or too large for the scratch area. For example, a
  // 2-plane polyline with c=4 needs n >= 9.
  if (c < 0 || 1 + planes * c > n || 2 * c > w.src->scratchSize) return;
  const int32_t m = static_cast<int32_t>(c);
  const double *x = d + 1, *y = x + m, *third = y + m;
  double *sx = w.src->scratch, *sy = sx + m;
  ZRApplyScale(w.scale, x, y, kind == ZRRecPolyline3 ? third : nullptr, m, sx, sy, nullptr);
  for (int32_t i = 0; i < m; ++i) {
    const double dist = std::fabs(w.px - sx[i]) + std::fabs(w.py - sy[i]);
    // A vertex must be within the tolerance and must either outrank the current pick (level above
    // 0) or be strictly nearer. With a tolerance of 5, a vertex at distance 3 replaces a line
    // picked at distance 1.
    if (!(dist < w.tolerance) || !(w.level > 0 || dist < w.best)) continue;
    w.best = dist;
    w.level = 0;
    // nb comes from the record's ix slot, the vertex index is 1-based, and x0/y0 are data
    // coordinates.
    w.accept(r, ZRSlotInt(r[ZRRecIx]), i + 1, x[i], y[i], kVertexFlags);
    if (kind == ZRRecParamPolyline) {
      w.click->q = third[i];
      w.click->flags |= ZRClickQ;
    } else if (kind == ZRRecPolyline3) {
      w.click->z0 = third[i];
      w.click->flags |= ZRClickZ0;
    }
  }
}

// In the data, bit 1 of d[0] makes the bars lie along x and bit 2 adds a base plane. d[1] is the
// bar width and d[2] the count, followed by positions, values and optional bases.
void hitBars(Walk &w, const double *r, int32_t n) {
  const double *d = r + ZRRecData;
  if (n < 3) return;
  const int32_t options = ZRSlotInt(d[0]);
  const bool alongX = options & 1, withBase = options & 2;
  const int64_t c = countOf(d[2]);
  if (c < 0 || 3 + (withBase ? 3 : 2) * c > n || 3 * c > w.src->scratchSize) return;
  const int32_t m = static_cast<int32_t>(c);
  const double *pos = d + 3, *val = pos + m, *base = val + m;
  double *sp = w.src->scratch, *sv = sp + m, *sb = sv + m;
  // Positions lie along y for bars along x: each plane goes through the mapping of its axis.
  auto mapAxis = [&](const double *v, double *out, bool isX) {
    ZRApplyScale(w.scale, isX ? v : nullptr, isX ? nullptr : v, nullptr, m, isX ? out : nullptr, isX ? nullptr : out,
                 nullptr);
  };
  mapAxis(pos, sp, !alongX);
  mapAxis(val, sv, alongX);
  if (withBase) mapAxis(base, sb, alongX);
  // Half the bar width becomes pixels through the axis that positions lie on. The absolute value
  // covers axes whose pixels run backwards.
  double half = d[1] / 2, pixelHalf = 0;
  if (alongX) ZRApplyDiffScale(w.scale, nullptr, &half, nullptr, 1, nullptr, &pixelHalf);
  else ZRApplyDiffScale(w.scale, &half, nullptr, nullptr, 1, &pixelHalf, nullptr);
  pixelHalf = std::fabs(pixelHalf);
  const double along = alongX ? w.py : w.px, across = alongX ? w.px : w.py;
  for (int32_t i = 0; i < m; ++i) {
    // The pointer must lie strictly within the bar's width. With a pixel position of 50 and a half
    // width of 4, an `along` of 53 passes and 54 fails.
    if (!(along > sp[i] - pixelHalf && along < sp[i] + pixelHalf)) continue;
    const double d1 = std::fabs(across - sv[i]);
    const double d2 = withBase ? std::fabs(across - sb[i]) : INFINITY;
    const double dist = std::fmin(d1, d2);
    if (!(dist < w.tolerance) || !(dist < w.best)) continue;
    w.best = dist;
    w.level = 0;
    // On a tie the base end is taken. nb gets 1 added only when the value end is picked.
    const bool second = withBase && d2 <= d1;
    const double value = second ? base[i] : val[i];
    const int32_t nb = ZRSlotInt(r[ZRRecIx]) + (withBase && d1 < d2 ? 1 : 0);
    w.accept(r, nb, i + 1, alongX ? value : pos[i], alongX ? pos[i] : value, kVertexFlags);
  }
}

// The line a·x + b·y = c is mapped to the pixel line A·x + B·y = C, and the perpendicular pixel
// distance is tested. The picked point is the foot of the perpendicular from the click's data
// point. For the line x=2 (a=1, b=0, c=2) and a click at (3,5), k=1, which gives (2,5).
void hitLine(Walk &w, const double *r, int32_t n) {
  if (n < 3) return;
  const double *d = r + ZRRecData;
  const double a = d[0], b = d[1], c = d[2];
  double A = 0, B = 0, C = 0;
  ZRApplyScaleToLine(w.scale, a, b, c, &A, &B, &C);
  const double dist = std::fabs(A * w.px + B * w.py - C) / std::sqrt(A * A + B * B);
  if (!(dist < w.tolerance) || !(dist < w.best)) return;
  w.best = dist;
  w.level = 1;
  const double x = w.click->x, y = w.click->y, k = (a * x + b * y - c) / (a * a + b * b);
  w.accept(r, ZRSlotInt(r[ZRRecIx]), w.click->ix, x - k * a, y - k * b, kPointFlags);
}

// The data holds the circles' x, y and radius planes. Each radius is scaled on both axes, so a
// circle may become an ellipse in pixels. nb here is the circle's 1-based index, not the record's
// ix slot.
void hitCircles(Walk &w, const double *r, int32_t n) {
  const double *d = r + ZRRecData;
  const int64_t c = n >= 1 ? countOf(d[0]) : -1;
  if (c < 0 || 1 + 3 * c > n || 4 * c > w.src->scratchSize) return;
  const int32_t m = static_cast<int32_t>(c);
  const double *x = d + 1, *y = x + m, *radii = y + m;
  double *cx = w.src->scratch, *cy = cx + m, *rx = cy + m, *ry = rx + m;
  ZRApplyScale(w.scale, x, y, nullptr, m, cx, cy, nullptr);
  ZRApplyDiffScale(w.scale, radii, radii, nullptr, m, rx, ry);
  for (int32_t i = 0; i < m; ++i) {
    const double u = (w.px - cx[i]) / rx[i], v = (w.py - cy[i]) / ry[i];
    const double s = std::sqrt(u * u + v * v);
    // q is where the ray from the centre through the pointer meets the ellipse. With the centre at
    // (0,0), radius 10 on both axes and the pointer at (13,0): s=1.3, q=(10,0), and the distance
    // is 3.
    const double qx = cx[i] + (w.px - cx[i]) / s, qy = cy[i] + (w.py - cy[i]) / s;
    const double dist = std::fabs(w.px - qx) + std::fabs(w.py - qy);
    if (!(dist < w.tolerance) || !(dist < w.best)) continue;
    w.best = dist;
    w.level = 1;
    double x0 = 0, y0 = 0;
    ZRReverseScale(w.scale, qx, qy, &x0, &y0);
    w.accept(r, i + 1, w.click->ix, x0, y0, kPointFlags);
  }
}

// This needs a valid data x, used as the frequency. A discrete record keeps its sample time T in
// d[0]. Next come the counts dn and dd, then dn+1 numerator and dd+1 denominator coefficients.
// Continuous kinds are evaluated at s = jx, discrete ones at z = e^(jxT).
void hitBode(Walk &w, const double *r, int32_t n, int32_t kind) {
  const double *d = r + ZRRecData;
  const bool discrete = kind == ZRRecDBodeMag || kind == ZRRecDBodePhase;
  const int32_t at = discrete ? 1 : 0;
  if (n < at + 2 || !(w.click->flags & ZRClickX)) return;
  const int64_t dn = countOf(d[at]), dd = countOf(d[at + 1]);
  if (dn < 0 || dd < 0 || at + 2 + dn + 1 + dd + 1 > n) return;
  const double *num = d + at + 2, *den = num + dn + 1;
  const double x = w.click->x, T = discrete ? d[0] : 0;
  double re = 0, im = 0;
  if (discrete) TFEval(num, static_cast<int32_t>(dn), den, static_cast<int32_t>(dd), std::cos(x * T),
                       std::sin(x * T), &re, &im);
  else TFEval(num, static_cast<int32_t>(dn), den, static_cast<int32_t>(dd), 0, x, &re, &im);
  const bool magnitude = kind == ZRRecBodeMag || kind == ZRRecDBodeMag;
  // Magnitude is |H|. Phase is atan2 in radians. Only the vertical pixel distance is compared.
  const double v = magnitude ? std::sqrt(re * re + im * im) : std::atan2(im, re);
  double V = 0;
  ZRApplyScale(w.scale, nullptr, &v, nullptr, 1, nullptr, &V, nullptr);
  const double dist = std::fabs(w.py - V);
  if (!(dist < w.tolerance) || !(dist < w.best)) return;
  w.best = dist;
  w.level = 1;
  w.accept(r, ZRSlotInt(r[ZRRecIx]), w.click->ix, x, v, kPointFlags);
}

// d[3], d[4] give a corner and d[5], d[6] the extents. Setting best to 0 keeps later lines,
// circles, Bode curves and bars from winning, yet level stays 2, so a later vertex can still take
// over.
void hitImage(Walk &w, const double *r, int32_t n) {
  if (n < 7) return;
  const double *d = r + ZRRecData;
  const double xs[2] = {d[3], d[3] + d[5]}, ys[2] = {d[4], d[4] + d[6]};
  double sx[2], sy[2];
  ZRApplyScale(w.scale, xs, ys, nullptr, 2, sx, sy, nullptr);
  if (!strictlyBetween(w.px, sx[0], sx[1]) || !strictlyBetween(w.py, sy[0], sy[1])) return;
  w.best = 0;
  w.accept(r, ZRSlotInt(r[ZRRecIx]), w.click->ix, w.click->x, w.click->y, kPointFlags);
}

// The 1-based interval of n sorted-or-not coordinates that holds v (1 for fewer than two, n when
// none does).
int32_t enclosing(const double *v, int32_t n, double p) {
  // With overlapping or inclusive ends, a value on a shared edge goes to the earlier interval.
  if (n < 2) return 1;
  for (int32_t i = 0; i + 1 < n; ++i)
    if (between(p, v[i], v[i + 1])) return i + 1;
  return n;
}

// Bits 1 or 2 of the options give x (2 as a matrix), and bits 4 or 8 give y (8 as a matrix). d[1]
// is the row count and d[2] the column count. Coordinates not given default to 1-based column and
// row numbers.
void hitPseudoColour(Walk &w, const double *r, int32_t n) {
  const double *d = r + ZRRecData;
  if (n < 3) return;
  const int32_t options = ZRSlotInt(d[0]);
  const int64_t m = countOf(d[1]), cols = countOf(d[2]);
  if (m < 1 || cols < 1) return;
  const bool xGiven = options & 3, xMatrix = options & 2, yGiven = options & 12, yMatrix = options & 8;
  const int64_t xCount = xMatrix ? m * cols : cols, yCount = yMatrix ? m * cols : m;
  const int64_t stored = (xGiven ? xCount : 0) + (yGiven ? yCount : 0);
  if (3 + stored > n || xCount + yCount > w.src->scratchSize) return;
  double *sx = w.src->scratch, *sy = sx + xCount;
  const double *given = d + 3;
  // With cols=3 and no x given, sx runs 1,2,3 (repeated per row when x is a matrix).
  for (int64_t i = 0; i < xCount; ++i) sx[i] = xGiven ? given[i] : static_cast<double>(i % cols + 1);
  if (xGiven) given += xCount;
  for (int64_t i = 0; i < yCount; ++i) sy[i] = yGiven ? given[i] : static_cast<double>(yMatrix ? i / cols + 1 : i + 1);
  ZRApplyScale(w.scale, sx, nullptr, nullptr, static_cast<int32_t>(xCount), sx, nullptr, nullptr);
  ZRApplyScale(w.scale, nullptr, sy, nullptr, static_cast<int32_t>(yCount), nullptr, sy, nullptr);
  const int32_t M = static_cast<int32_t>(m), N = static_cast<int32_t>(cols);
  int32_t row = 0, column = 0;
  // With vector coordinates the pointer must lie within the first and last grid lines. For pixel
  // columns 10,20,30, a px of 25 falls in column 2.
  if (!xMatrix && !yMatrix) {
    if (!between(w.px, sx[0], sx[N - 1]) || !between(w.py, sy[0], sy[M - 1])) return;
    column = enclosing(sx, N, w.px);
    row = enclosing(sy, M, w.py);
  } else {
    auto X = [&](int32_t i, int32_t j) { return xMatrix ? sx[int64_t{i} * N + j] : sx[j]; };
    auto Y = [&](int32_t i, int32_t j) { return yMatrix ? sy[int64_t{i} * N + j] : sy[i]; };
    // Matrix grids are searched cell by cell in row-major order through each quadrilateral, and
    // the first cell holding the pointer is taken.
    for (int32_t i = 1; i < M && row == 0; ++i)
      for (int32_t j = 1; j < N; ++j) {
        const double qx[4] = {X(i - 1, j - 1), X(i - 1, j), X(i, j), X(i, j - 1)};
        const double qy[4] = {Y(i - 1, j - 1), Y(i - 1, j), Y(i, j), Y(i, j - 1)};
        if (!insidePolygon(qx, qy, 4, w.px, w.py)) continue;
        row = i;
        column = j;
        break;
      }
    if (row == 0) return;
  }
  w.best = 0;
  w.click->id = ZRSlotInt(r[ZRRecId]);
  // The 1-based ix counts N per row: row 2, column 3 with N=4 gives 7.
  w.click->ix = (row - 1) * N + column;
  w.click->flags |= ZRClickId | ZRClickIx;
}

// The data holds a count, then the xs, then the ys of a polygon tested in pixels. Only the id is
// reported.
void hitRegion(Walk &w, const double *r, int32_t n) {
  const double *d = r + ZRRecData;
  const int64_t c = n >= 1 ? countOf(d[0]) : -1;
  if (c < 0 || 1 + 2 * c > n || 2 * c > w.src->scratchSize) return;
  const int32_t m = static_cast<int32_t>(c);
  double *sx = w.src->scratch, *sy = sx + m;
  ZRApplyScale(w.scale, d + 1, d + 1 + m, nullptr, m, sx, sy, nullptr);
  if (!insidePolygon(sx, sy, m, w.px, w.py)) return;
  w.best = 0;
  w.click->id = ZRSlotInt(r[ZRRecId]);
  w.click->flags |= ZRClickId;
}

// True (with *inside) when the press lies in the legend.
bool hitLegend(Walk &w, const double *r, int32_t n) {
  const double *d = r + ZRRecData;
  if (!(w.scale->gridOptions & ZRGridLegend) || n < 3) return false;
  const int64_t e = countOf(d[1]), len = countOf(d[2]);
  if (e < 0 || len < 0 || 3 + 2 * e + (len + 7) / 8 > n) return false;
  const char *text = ZRPlotText(d + 3 + 2 * e);
  const uint8_t framed = (w.scale->gridOptions & ZRGridFrame) ? 1 : 0;
  const int32_t entries = static_cast<int32_t>(e), bytes = static_cast<int32_t>(len);
  if (!IsInLegend(w.scale, entries, bytes, text, w.px, w.py, framed, w.cb, w.ud)) return false;
  double cx = 0, cy = 0, hw = 0, hh = 0;
  LegendRect(w.scale, entries, bytes, text, framed, w.cb, w.ud, &cx, &cy, &hw, &hh, nullptr, nullptr, nullptr,
             nullptr);
  // Plain assignment drops any pick and data coordinates found so far. The offset from pointer to
  // legend centre goes into dx and dy.
  w.click->flags = ZRClickLegend;
  w.click->dx = cx - w.px;
  w.click->dy = cy - w.py;
  return true;
}

// The record at offset after a layout of the subplot when its layout slots a and b are equal;
// null when it still has no layout (the walk then fails).
double *laidOut(Walk &w, int32_t offset, int32_t a, int32_t b) {
  double *r = w.src->records + offset;
  if (r[ZRRecData + a] != r[ZRRecData + b]) return r;
  if (w.src->layout == nullptr || !w.src->layout(w.src, w.src->host)) return nullptr;
  if (offset >= w.src->length) return nullptr;
  r = w.src->records + offset;
  return r[ZRRecData + a] != r[ZRRecData + b] ? r : nullptr;
}

// Widgets: 1 when handled (hit or not), 0 when one cannot be laid out.
int32_t hitWidget(Walk &w, int32_t offset, int32_t n, int32_t kind) {
  ZRScale *s = w.scale;
  const ZRRect &in = s->inner;
  double *r = w.src->records + offset;
  const int32_t id = ZRSlotInt(r[ZRRecId]), nb = ZRSlotInt(r[ZRRecIx]);
  switch (kind) {
  case ZRRecSlider:
  case ZRRecLogSlider: {
    SliderView v;
    if (!ReadSlider(r, n, &v)) return 1;
    if ((r = laidOut(w, offset, 3, 4)) == nullptr || !ReadSlider(r, n, &v)) return 0;
    const double *d = v.d;
    if (!DragHorSlider(w.px, w.py, d[3], d[4], d[5], d[6], id, nb, v.values, v.nv, d[0], d[1],
                       kind == ZRRecLogSlider, 1, w.click))
      return 1;
    // A slider hit leaves its id, nb and value range on the scale for the gesture that follows.
    s->gestureId = id;
    s->gestureNb = nb;
    s->gestureMin = d[0];
    s->gestureMax = d[1];
    break;
  }
  case ZRRecButton:
  case ZRRecCheckBoxes:
  case ZRRecRadioButtons: {
    ButtonView v;
    if (!ReadButtons(r, n, &v)) return 1;
    if ((r = laidOut(w, offset, 2, 3)) == nullptr || !ReadButtons(r, n, &v)) return 0;
    const double *d = v.d;
    if (!DragButton(w.px, w.py, in.x0, in.x1, ZRSlotInt(d[1]), w.tabs, w.tabCount, d[2], d[3], id, nb,
                    ButtonLetter(kind), d[0], 1, w.click))
      return 1;
    s->gestureId = id;
    s->gestureNb = nb;
    break;
  }
  case ZRRecPopupMenu: {
    PopupView v;
    if (!ReadPopup(r, n, &v)) return 1;
    if ((r = laidOut(w, offset, 5, 6)) == nullptr || !ReadPopup(r, n, &v)) return 0;
    double *d = v.d;
    if (!DragPopupMenu(w.px, w.py, in.x0, in.x1, v.items, w.tabs, w.tabCount, d[5], d[6], d[7], d[8], id,
                       ZRSlotInt(d[0]) - 1, v.items, 1, w.click, s))
      return 1;
    s->gestureId = id;
    // When activating, slot 0 of the menu's view is copied into slot 1 and the menu is reported as
    // opened.
    if (w.activate) {
      d[1] = d[0];
      w.act->menuOpened = 1;
    }
    break;
  }
  case ZRRecTextField: {
    TextFieldView v;
    if (!ReadTextField(r, n, &v)) return 1;
    const double *d = v.d;
    // ylo <= py < yhi whichever way y grows.
    if (!(w.px >= d[0] && w.px <= d[1] && w.py >= d[2] && w.py < d[3])) return 1;
    w.click->id = id;
    w.click->nb = nb;
    w.click->flags |= ZRClickId | ZRClickNb;
    // Keeps the field's record offset for the caller.
    if (w.activate) w.act->fieldOffset = offset;
    break;
  }
  default:
    return 1;
  }
  // Level 0 stops later lines, circles, Bode curves and areas from replacing the widget.
  w.level = 0;
  return 1;
}

// One record of the walk: 1 to go on, 0 to fail, 2 to stop with success (the legend).
int32_t visit(Walk &w, int32_t offset, int32_t n, int32_t kind) {
  const double *r = w.src->records + offset;
  if (kind == ZRRecLegend) return hitLegend(w, r, n) ? 2 : 1;
  if (kind == ZRRecTabStops) {
    TabStopsView v;
    if (ReadTabStops(w.src->records + offset, n, &v)) {
      w.tabs = v.positions;
      w.tabCount = v.count;
    }
    return 1;
  }
  // A negative id marks a record that cannot be clicked. Legend and tab-stop records are handled
  // before this check.
  if (ZRSlotInt(r[ZRRecId]) < 0) return 1;
  switch (kind) {
  case ZRRecPolyline:
  case ZRRecParamPolyline:
  case ZRRecPolyline3:
    hitPolyline(w, r, n, kind);
    return 1;
  case ZRRecBars:
    hitBars(w, r, n);
    return 1;
  case ZRRecLine:
    if (w.level > 0) hitLine(w, r, n);
    return 1;
  case ZRRecCircles:
    if (w.level > 0) hitCircles(w, r, n);
    return 1;
  case ZRRecBodeMag:
  case ZRRecBodePhase:
  case ZRRecDBodeMag:
  case ZRRecDBodePhase:
    if (w.level > 0) hitBode(w, r, n, kind);
    return 1;
  case ZRRecImage:
    if (w.level == 2) hitImage(w, r, n);
    return 1;
  case ZRRecPseudoColour:
    if (w.level == 2) hitPseudoColour(w, r, n);
    return 1;
  case ZRRecActiveRegion:
    if (w.level == 2) hitRegion(w, r, n);
    return 1;
  default:
    return kind >= ZRRecSlider && kind <= ZRRecTextField ? hitWidget(w, offset, n, kind) : 1;
  }
}

} // namespace

// Resets the click and activation state, then converts the pointer to data coordinates, keeping
// each one only when it is finite. It then walks every record. It returns 0 when a widget cannot
// be laid out and 1 otherwise.
int32_t ZRClickRecords(ZRSubplotRecords *src, ZRScale *scale, double px, double py, double tolerance,
                       uint8_t modifier, uint8_t activate, ZRClickState *click, ZRClickActivation *act,
                       const ZRDrawCallbacks *cb, void *ud) {
  click->id = click->nb = click->ix = -1;
  click->flags = 0;
  act->menuOpened = 0;
  act->fieldOffset = -1;
  if (scale->valid) {
    double x = 0, y = 0;
    ZRReverseScale(scale, px, py, &x, &y);
    // A coordinate is valid only as a number.
    if (std::isfinite(x)) {
      click->x = click->x1 = x;
      click->flags |= ZRClickX | ZRClickX1;
    }
    if (std::isfinite(y)) {
      click->y = click->y1 = y;
      click->flags |= ZRClickY | ZRClickY1;
    }
  }
  // cb falls back to `nullPlotCB` when none is given.
  Walk w{src, scale, px, py, tolerance, activate, click, act, cb ? cb : &nullPlotCB, ud, tolerance * 1000};
  int32_t result = -1; // the walk's own result when it ends early
  WalkSubplotRecords(src, [&](int32_t offset, int32_t n, int32_t kind) {
    const int32_t rc = visit(w, offset, n, kind);
    // Maps a failure to 0 and a legend hit to 1. Returning false stops the walk.
    if (rc != 1) result = rc == 0 ? 0 : 1;
    return rc == 1;
  });
  // A walk that ends early leaves the modifier flag as the legend or the failure left it.
  if (result >= 0) return result;
  if (modifier) click->flags |= ZRClickModifier;
  else click->flags &= ~static_cast<uint32_t>(ZRClickModifier);
  return 1;
}

// Pulls each coordinate into the inner rectangle, whichever way its axis runs, and returns 1 when
// one moved. With x0=10 and x1=100, px=120 becomes 100.
int32_t ZRConstrainClick(const ZRScale *scale, double *px, double *py) {
  int32_t moved = 0;
  const auto clamp = [&moved](double *v, double first, double second) {
    const bool increasing = first < second;
    // In a decreasing range the bounds themselves count as outside. With y0=300 and y1=20, py=20
    // stays 20 but reports a move.
    const bool beyond = increasing ? *v > second : *v <= second;
    const bool before = increasing ? *v < first : *v >= first;
    if (beyond) *v = second;
    else if (before) *v = first;
    if (beyond || before) moved = 1;
  };
  clamp(px, scale->inner.x0, scale->inner.x1);
  clamp(py, scale->inner.y0, scale->inner.y1);
  return moved;
}

// Divides by half the larger side of the inner rectangle. For 400×300 the half is 200, so a dx of
// 100 becomes 0.5.
void ZRNormalizeDrag(const ZRScale *scale, double *dx, double *dy) {
  const ZRRect &in = scale->inner;
  const double half = std::fmax(std::fabs(in.x1 - in.x0), std::fabs(in.y1 - in.y0)) / 2;
  if (!(half > 0)) return; // a window without size gives no measure
  *dx /= half;
  *dy /= half;
}

// The displacement is stored as given. The flag is ORed in, so the other flags stay.
void ZRConvertDisplacement(double dx, double dy, ZRClickState *click) {
  click->dx = dx;
  click->dy = dy;
  click->flags |= ZRClickDisplacement;
}
