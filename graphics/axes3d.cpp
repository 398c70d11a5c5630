// The 3-D axes of a framed 3-D subplot: the box spanned by the x, y and z limits, drawn in two
// halves so that the data stand in front of its back walls and behind its labels. The back half
// paints the box's silhouette, the three edges through the corner farthest from the viewer, the
// grid lines on the three back faces and the tick marks; the front half outlines the silhouette
// and writes the tick labels and axis names.
//
// Both halves work from the scale alone and keep nothing between calls. An axis seen end-on (no
// pixels per unit, or none that is a number) gets no grid, ticks or labels, and nothing that is
// not a finite pixel reaches the host. Tick walks count their steps, value = first + i × step,
// and stop after kMaxTicks.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"
#include "graphics/tick_labels.h"

namespace {

constexpr int32_t kMaxTicks = 10000;

// Grid option bits of axis a's nibble.
uint32_t ticksBit(int a) { return 0x2u << (4 * a); }
uint32_t gridBit(int a) { return 0x4u << (4 * a); }
uint32_t labelsBit(int a) { return 0x8u << (4 * a); }

struct Box {
  const ZRScale *s;
  const ZRDrawCallbacks *cb;
  void *ud;
  double lo[3], hi[3], far[3], near[3];
  double px[7], py[7], depth[7]; // the silhouette
  double upp[3];                  // units per pixel, NaN for an axis seen end-on
  double f[3];                    // label factors
};

// The pixel of a data point.
void pixel(const Box &b, const double p[3], double *x, double *y) {
  double d = 0;
  ZRApplyScale(b.s, &p[0], &p[1], &p[2], 1, x, y, &d);
}

// The point whose coordinate on axis a is u, on axis (a + 1) mod 3 v and on (a + 2) mod 3 w.
void along(int a, double u, double v, double w, double p[3]) {
  p[a] = u;
  p[(a + 1) % 3] = v;
  p[(a + 2) % 3] = w;
}

void calcBounds(Box *b) {
  const ZRScale *s = b->s;
  ZRXYZBounds(s, &b->lo[0], &b->hi[0], &b->lo[1], &b->hi[1], &b->lo[2], &b->hi[2]);
  const ZRCamera &c = s->camera;
  for (int i = 0; i < 3; ++i) {
    const bool highSide = c.orthographic ? c.position[i] >= 0 : c.position[i] >= c.target[i];
    b->far[i] = highSide ? b->lo[i] : b->hi[i];
    b->near[i] = b->lo[i] + b->hi[i] - b->far[i];
  }
  // N near, F far, per coordinate x, y, z.
  static constexpr char kCorners[7][4] = {"NFF", "NNF", "FNF", "FNN", "FFN", "NFN", "NFF"};
  double x[7], y[7], z[7];
  for (int k = 0; k < 7; ++k) {
    double *coord[3] = {&x[k], &y[k], &z[k]};
    for (int i = 0; i < 3; ++i) *coord[i] = kCorners[k][i] == 'N' ? b->near[i] : b->far[i];
  }
  ZRApplyScale(s, x, y, z, 7, b->px, b->py, b->depth);
  for (int k = 0; k < 7; ++k) {
    if (!std::isnan(b->px[k])) continue;
    if (k > 0) {
      b->px[k] = b->px[k - 1];
      b->py[k] = b->py[k - 1];
    } else if (!std::isnan(b->px[5])) {
      b->px[0] = b->px[5];
      b->py[0] = b->py[5];
    } else {
      b->px[0] = b->py[0] = 0;
    }
  }
}

// Units per pixel at the far corner: a move along the axis by a millionth of the box's side over
// its image. Far from 0 (a box at 1e12 a few units wide) such a move is lost in the rounding of
// the coordinates, which the projection adds up over all three: where it is not a thousand times
// that rounding, the move is the whole side of the box, from the far corner to the near one.
void unitsPerPixel(Box *b) {
  const double *ia = b->s->camera.inverseAspect;
  double magnitude = 0; // of the far corner in view units, what the rounding scales with
  for (int i = 0; i < 3; ++i) magnitude += std::fabs(b->far[i] * ia[i]);
  for (int a = 0; a < 3; ++a) {
    double p0[3] = {b->far[0], b->far[1], b->far[2]}, p1[3] = {b->far[0], b->far[1], b->far[2]};
    const double side = b->near[a] - b->far[a];
    p1[a] += 1e-6 * side;
    if (!(std::fabs((p1[a] - p0[a]) * ia[a]) > 1e3 * DBL_EPSILON * magnitude)) p1[a] = b->near[a];
    const double delta = p1[a] - p0[a];
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pixel(*b, p0, &x0, &y0);
    pixel(*b, p1, &x1, &y1);
    // Kept as units per pixel, which stays a number where pixels per unit overflow (a box 1e-307
    // high). An axis seen end-on has no length on the screen.
    const double upp = std::fabs(delta) / std::hypot(x1 - x0, y1 - y0);
    b->upp[a] = upp > 0 && std::isfinite(upp) ? upp : NAN;
  }
}

bool finitePixels(const double *x, const double *y, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
  return true;
}

void segment(const Box &b, const double p[3], const double q[3], const ZRDrawAttr *attr) {
  double x[2], y[2];
  pixel(b, p, &x[0], &y[0]);
  pixel(b, q, &x[1], &y[1]);
  if (finitePixels(x, y, 2)) b.cb->drawLines(x, y, 2, attr, b.ud);
}

// Calls f(v) for v = first + i × step below bound.
template <typename F>
void walk(double first, double step, double bound, F f) {
  if (!(step > 0) || !std::isfinite(first)) return;
  for (int32_t i = 0; i < kMaxTicks; ++i) {
    const double v = first + i * step;
    if (!(v < bound)) return;
    f(v);
  }
}

double sideSign(const Box &b, int axis) { return b.near[axis] > b.far[axis] ? -1 : 1; }

void backAxis(const Box &b, int a, const ZRDrawAttr *axes, const ZRDrawAttr *grid) {
  const ZRScale *s = b.s;
  const uint32_t options = s->gridOptions;
  const bool T = options & ticksBit(a), G = options & gridBit(a);
  if ((!T && !G) || std::isnan(b.upp[a])) return;
  const int bb = (a + 1) % 3, cc = (a + 2) % 3;
  const double f = b.f[a];
  double firstMinor = 0, minorStep = 0, firstMajor = 0, majorStep = 0;
  if (!ZRCalcLinTicks(b.lo[a] * f, b.hi[a] * f, b.hi[a] * f, f * s->axisParams[0] * b.upp[a],
                      f * 6 * s->charWidth * b.upp[a], &firstMinor, &minorStep, &firstMajor, &majorStep, nullptr,
                      nullptr))
    return;
  const double bound = b.hi[a] * f;
  double p[3], q[3];
  if (G)
    walk(firstMajor, majorStep, bound, [&](double v) {
      const double u = v / f;
      along(a, u, b.near[bb], b.far[cc], p);
      along(a, u, b.far[bb], b.far[cc], q);
      segment(b, p, q, grid);
      along(a, u, b.far[bb], b.near[cc], p);
      segment(b, p, q, grid);
    });
  if (!T) return;
  auto marks = [&](double v, double len) {
    const double u = v / f;
    // Each mark starts on a silhouette edge and points into the back face; an axis whose
    // pixels per unit are not known gives no length to point with.
    if (!std::isnan(b.upp[bb])) {
      along(a, u, b.near[bb], b.far[cc], p);
      along(a, u, b.near[bb] + sideSign(b, bb) * len * b.upp[bb], b.far[cc], q);
      segment(b, p, q, axes);
    }
    if (!std::isnan(b.upp[cc])) {
      along(a, u, b.far[bb], b.near[cc], p);
      along(a, u, b.far[bb], b.near[cc] + sideSign(b, cc) * len * b.upp[cc], q);
      segment(b, p, q, axes);
    }
  };
  walk(firstMinor, minorStep, bound, [&](double v) { marks(v, s->axisParams[2]); });
  walk(firstMajor, majorStep, bound, [&](double v) { marks(v, s->axisParams[1]); });
}

int32_t nameLength(const char *field) {
  const void *end = std::memchr(field, '\0', 16);
  return end ? static_cast<int32_t>(static_cast<const char *>(end) - field) : 16;
}

// A label step of 1, 2 or 5 times a power of ten that leaves at least two labels in [lo, end):
// where the step given leaves fewer, the coarsest such step below it whose labels have room
// (room(first, step)) replaces it (a range of -3 to 3 labelled every 5 shows only 0; every 2 it
// shows -2, 0, 2). Where no step with room gives two, the labels stay as they are.
template <typename Room>
void atLeastTwoLabels(double lo, double end, double *first, double *step, Room room) {
  auto count = [&](double f, double st) {
    int32_t n = 0;
    for (; n < 2 && f + n * st < end; ++n) {}
    return n;
  };
  if (!(*step > 0) || !std::isfinite(*step) || count(*first, *step) >= 2) return;
  double decade = std::pow(10.0, std::floor(std::log10(*step)));
  for (int32_t k = 0; k < 4 && decade > 0 && std::isfinite(decade); ++k, decade /= 10)
    for (const double m : {5.0, 2.0, 1.0}) {
      const double st = m * decade;
      if (!(st < *step)) continue;
      const double f = std::ceil(lo / st) * st;
      if (count(f, st) < 2) continue;
      if (!room(f, st)) return;
      *first = f;
      *step = st;
      return;
    }
}

void frontAxis(const Box &b, int a) {
  const ZRScale *s = b.s;
  if (std::isnan(b.upp[a]) || !(s->gridOptions & labelsBit(a))) return;
  const int bb = (a + 1) % 3, cc = (a + 2) % 3;
  const double f = b.f[a], cw = s->charWidth, ch = s->charHeight;
  const char *name = s->labels[a];
  const int32_t len = nameLength(name);
  double width = len * cw, height = std::fabs(ch);
  if (b.cb->drawMeasureText) b.cb->drawMeasureText(name, len, &width, &height, b.ud);

  // The axis's direction on the screen decides the room of the name and the label spacing.
  double p[3] = {b.far[0], b.far[1], b.far[2]}, q[3] = {b.far[0], b.far[1], b.far[2]};
  q[a] = b.near[a];
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  pixel(b, p, &x0, &y0);
  pixel(b, q, &x1, &y1);
  const bool vertical = std::fabs(y1 - y0) > std::fabs(x1 - x0);
  const double extent = vertical ? 1.5 * std::fabs(height) : width;
  const double spacing = vertical ? 2 * std::fabs(ch) : 6 * cw;
  const double labelEnd = (b.hi[a] - extent * b.upp[a]) * f;
  const double lo = b.lo[a] * f, hi = b.hi[a] * f, tickStep = f * s->axisParams[0] * b.upp[a];
  double firstMinor, minorStep, firstMajor, majorStep, firstLabel = 0, labelStep = 0;
  if (!ZRCalcLinTicks(lo, hi, labelEnd, tickStep, f * spacing * b.upp[a], &firstMinor, &minorStep, &firstMajor,
                      &majorStep, &firstLabel, &labelStep))
    return;
  // The label values, a value within a hundredth of a step of 0 being 0; all written in the one
  // form that tells them apart.
  auto labelsOf = [&](double first, double step) {
    return [=, &labelEnd](auto at) {
      walk(first, step, labelEnd, [&](double v) { at(std::fabs(v / step) < 0.01 ? 0 : v); });
    };
  };
  const double out = (b.near[bb] > b.far[bb] ? 1 : -1) * cw * b.upp[bb]; // NaN: no way to step outside the box
  auto anchor = [&](double v, double *x, double *y) {
    double pt[3];
    along(a, v / f, b.near[bb] + out, b.far[cc], pt);
    pixel(b, pt, x, y);
  };
  // Labels with their anchors' pixels.
  auto placedOf = [&](double first, double step) {
    return [=, &labelsOf, &anchor](auto at) {
      labelsOf(first, step)([&](double v) {
        double x = 0, y = 0;
        anchor(v, &x, &y);
        at(v, x, y);
      });
    };
  };
  // Along a horizontal axis, neighbours stand apart by a character side by side or by a line and
  // a fifth one above the other (as on a slanting axis); along a vertical one by a line and a fifth.
  auto crowded = [&](ZRTickLabelForm form, double first, double step, const ZRDrawCallbacks *cb, double *widest) {
    return ZRTickLabelsCrowded(form, placedOf(first, step), cw, 1.2 * std::fabs(ch), cb, b.ud, cw, widest);
  };
  // A finer step has room when its labels stand apart.
  auto room = [&](double first, double step) {
    if (vertical) return std::fabs(step / f) >= 1.2 * std::fabs(height) * b.upp[a];
    double widest = 0;
    return !crowded(ZRTickLabelFormOf(3, first, step, labelEnd, labelsOf(first, step)), first, step, b.cb, &widest);
  };
  atLeastTwoLabels(lo, labelEnd, &firstLabel, &labelStep, room);
  auto labels = [&](auto at) { labelsOf(firstLabel, labelStep)(at); };
  ZRTickLabelForm form = ZRTickLabelFormOf(3, firstLabel, labelStep, labelEnd, labels);
  // Along a horizontal axis, labels too long for the step (many digits, as the spelling that tells
  // neighbours apart may need), so that two neighbours stand too close, widen it: to the widest
  // of them and a character across, or a line and a fifth up or down, whichever the axis's slant
  // gives first; a wider step may spell them otherwise, so they are looked at again, a few times.
  // Measured only when their length in character widths says they might be too close.
  const double across = std::fabs(x1 - x0), rise = std::fabs(y1 - y0), length = std::hypot(across, rise);
  for (int32_t pass = 0; !vertical && pass < 4 && firstLabel + labelStep < labelEnd; ++pass) {
    double widest = 0;
    if (!crowded(form, firstLabel, labelStep, nullptr, &widest)) break;
    widest = 0;
    if (!crowded(form, firstLabel, labelStep, b.cb, &widest)) break;
    const double pixels =
        std::fmin((widest + cw) * length / across, rise > 0 ? 1.2 * std::fabs(ch) * length / rise : INFINITY);
    // At least the next step: the box's perspective may bring labels closer than at its far corner.
    const double wide = std::fmax(std::fabs(f * pixels * b.upp[a]), 1.001 * std::fabs(labelStep));
    double first = 0, step = 0;
    if (!ZRCalcLinTicks(lo, hi, labelEnd, tickStep, wide, &firstMinor, &minorStep, &firstMajor, &majorStep, &first,
                        &step))
      break;
    firstLabel = first;
    labelStep = step;
    atLeastTwoLabels(lo, labelEnd, &firstLabel, &labelStep, room);
    form = ZRTickLabelFormOf(3, firstLabel, labelStep, labelEnd, labels);
  }
  if (std::isnan(b.upp[bb])) return; // no way to step outside the box
  // The side of the edge on which the anchors lie decides the alignment: text away from the box.
  double X0, Y0, X1, Y1, X2, Y2, pt[3];
  anchor(firstLabel, &X0, &Y0);
  along(a, firstLabel / f, b.near[bb], b.far[cc], pt);
  pixel(b, pt, &X1, &Y1);
  along(a, (firstLabel + labelStep) / f, b.near[bb], b.far[cc], pt);
  pixel(b, pt, &X2, &Y2);
  const double dx = X2 - X1, dy = Y2 - Y1;
  const double d = -dy * (X0 - X1) + dx * (Y0 - Y1);
  int32_t align = 0;
  if (std::fabs(dx) < std::fabs(dy)) align = (-dy > 0) == (d > 0) ? ZRAlignLeft : ZRAlignRight;
  else align = ((d > 0) != (dx > 0)) == (ch > 0) ? ZRAlignBottom : ZRAlignTop;

  labels([&](double v) {
    char text[ZRTickLabelSize];
    const int32_t n = ZRFormatTickLabel(v, form, text);
    double x, y;
    anchor(v, &x, &y);
    if (std::isfinite(x) && std::isfinite(y)) b.cb->drawText(x, y, text, n, align, nullptr, b.ud);
  });
  if (len == 0) return;
  double x, y;
  anchor(b.hi[a] * f, &x, &y);
  if (std::isfinite(x) && std::isfinite(y)) b.cb->drawText(x, y, name, len, align, nullptr, b.ud);
}

Box boxOf(const ZRScale *s, const ZRDrawCallbacks *cb, void *ud) {
  Box b;
  b.s = s;
  b.cb = cb;
  b.ud = ud;
  ZRGetScaleLabelFactor(s, &b.f[0], &b.f[1], &b.f[2]);
  calcBounds(&b);
  return b;
}

} // namespace

void ZRDrawBackAxis3d(ZRScale *s, const ZRDrawAttr *axes, const ZRDrawAttr *grid, const ZRDrawAttr *background,
                      const ZRDrawCallbacks *cb, void *ud) {
  if (cb == nullptr || cb->drawLines == nullptr) return;
  Box b = boxOf(s, cb, ud);
  cb->drawLines(b.px, b.py, 7, background, ud);
  unitsPerPixel(&b);
  for (int a = 0; a < 3; ++a) {
    double p[3] = {b.far[0], b.far[1], b.far[2]}, q[3] = {b.far[0], b.far[1], b.far[2]};
    p[a] = b.lo[a];
    q[a] = b.hi[a];
    segment(b, p, q, grid);
  }
  for (int a = 0; a < 3; ++a) backAxis(b, a, axes, grid);
}

void ZRDrawForeAxis3d(ZRScale *s, const ZRDrawAttr *axes, const ZRDrawAttr *, const ZRDrawCallbacks *cb, void *ud) {
  if (cb == nullptr || cb->drawLines == nullptr) return;
  Box b = boxOf(s, cb, ud);
  cb->drawLines(b.px, b.py, 7, axes, ud);
  unitsPerPixel(&b);
  if (cb->drawText == nullptr) return;
  for (int a = 0; a < 3; ++a) frontAxis(b, a);
}
