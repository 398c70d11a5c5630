// Grids, frames and axes of a framed 2-D subplot: the grid lines (or the polar grid of a `polar`
// subplot) drawn before the records, the polar frame, and, after the records, the frame lines,
// the tick marks, the numeric tick labels and the axis labels.
//
// Everything is computed in pixels from the subplot's scale at the time of the call and goes
// straight to the host; nothing is kept. Tick values are those of the data value times the
// axis's label factor. Every tick and label loop is bounded (kMaxTicks, far above the 5000
// values a tick step can give over its range), so no range, however degenerate, can stall one.
#include <cmath>
#include <cstring>
#include <numbers>

#include "graphics/graphics.h"
#include "graphics/tick_labels.h"

namespace {

constexpr int32_t kMaxTicks = 10000;
constexpr double kLn10 = 2.302585092994045684;

// Grid option bits of the x and y nibbles.
constexpr uint32_t kXFrame = 0x1, kXTicks = 0x2, kXGrid = 0x4, kXLabels = 0x8;
constexpr uint32_t kYFrame = 0x10, kYTicks = 0x20, kYGrid = 0x40, kYLabels = 0x80;

// What the three functions read of a scale, under the names the comments use.
struct AxisView {
  const ZRScale *s;
  const ZRDrawAttr *attr;
  const ZRDrawCallbacks *cb;
  void *ud;
  double x0, x1, y0, y1; // inner window
  double ox0, oy0;       // outer window's left and top edge
  double cw, ch;         // character size; ch is negative when pixel y grows upward
  double fx, fy;         // pixel factors
  uint32_t kind;
  bool polar;
  double Fx, Fy; // label factors
  double tickMin, majorLen, minorLen;
  uint32_t grid;
  double xmin, xmax, ymin, ymax; // visible ranges
};

AxisView viewOf(const ZRScale *s, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  AxisView v;
  v.s = s;
  v.attr = attr;
  v.cb = cb;
  v.ud = ud;
  v.x0 = s->inner.x0;
  v.x1 = s->inner.x1;
  v.y0 = s->inner.y0;
  v.y1 = s->inner.y1;
  v.ox0 = s->outer.x0;
  v.oy0 = s->outer.y0;
  v.cw = s->charWidth;
  v.ch = s->charHeight;
  v.fx = s->xFactor;
  v.fy = s->yFactor;
  v.kind = s->kind;
  v.polar = s->polarFrame != 0;
  v.Fx = s->labelFactor[0];
  v.Fy = s->labelFactor[1];
  v.tickMin = s->axisParams[0];
  v.majorLen = s->axisParams[1];
  v.minorLen = s->axisParams[2];
  v.grid = s->gridOptions;
  ZRXRange(s, &v.xmin, &v.xmax);
  ZRYRange(s, &v.ymin, &v.ymax);
  return v;
}

bool xLog(const AxisView &v) { return (v.kind & ZRKindXLog) != 0; }

// The data length (ln length on a logarithmic axis) that a pixel distance stands for on x (0) or y (1).
double units(const AxisView &v, int32_t axis, double pixels) { return ZRPixelsToUnits(v.s, axis, pixels); }
bool yLog(const AxisView &v) { return (v.kind & ZRKindYLog) != 0; }
bool ydB(const AxisView &v) { return !yLog(v) && (v.kind & ZRKindYdB) != 0; }

double dB(double v) { return 20 * std::log10(v); }

// A segment; one whose ends are not finite numbers (a logarithm of a value <= 0) is left out.
void segment(const AxisView &v, double xa, double ya, double xb, double yb) {
  if (!std::isfinite(xa) || !std::isfinite(ya) || !std::isfinite(xb) || !std::isfinite(yb)) return;
  const double xs[2] = {xa, xb}, ys[2] = {ya, yb};
  v.cb->drawLines(xs, ys, 2, v.attr, v.ud);
}

double pixelX(const AxisView &v, double x) {
  double px = 0;
  ZRApplyScale(v.s, &x, nullptr, nullptr, 1, &px, nullptr, nullptr);
  return px;
}

double pixelY(const AxisView &v, double y) {
  double py = 0;
  ZRApplyScale(v.s, nullptr, &y, nullptr, 1, nullptr, &py, nullptr);
  return py;
}

// A tick label: the value in the axis's label form, as the host's current text colour.
void label(const AxisView &v, double x, double y, double value, ZRTickLabelForm form, int32_t align) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  char text[ZRTickLabelSize];
  const int32_t len = ZRFormatTickLabel(value, form, text);
  v.cb->drawText(x, y, text, len, align, nullptr, v.ud);
}

void text(const AxisView &v, double x, double y, const char *bytes, int32_t len, int32_t align) {
  v.cb->drawText(x, y, bytes, len, align, nullptr, v.ud);
}

int32_t labelLength(const char *field) {
  const void *end = std::memchr(field, '\0', 16);
  return end ? static_cast<int32_t>(static_cast<const char *>(end) - field) : 16;
}

// Calls f(t) for the tick positions t = first, first + step, ... while t < bound.
template <typename F>
void stepValues(double first, double step, double bound, F f) {
  int32_t n = 0;
  for (double t = first; t < bound && n < kMaxTicks; t += step, ++n) f(t);
}

// Label values first, first + step, ... below bound, each the decimal number it stands for. The
// tick arithmetic gives label steps of one, two or five times a power of ten and first labels on
// a grid at most a hundred times finer, so every label is a whole number of a decimal unit u a
// thousand times finer than the step: the value is that count divided by 1/u (or times u), one
// rounding, where adding the step up drifts (ten steps of 0.1 make 0.9999999999999999, which
// prints "1.0"). Steps outside that pattern are walked as first + k·step. A value closer to 0
// than a hundredth of the step is 0.
template <typename F>
void labelValues(double first, double step, double bound, F f) {
  if (!(step > 0) || !std::isfinite(first) || !std::isfinite(step)) return;
  const int32_t e = static_cast<int32_t>(std::floor(std::log10(step))) - 3;
  double unit = 1; // 10^|e|, exact up to 10^22
  for (int32_t i = 0; i < (e < 0 ? -e : e) && i < 23; ++i) unit *= 10;
  const double scaled = e < 0 ? unit : 1 / unit;
  const double nFirst = std::round(first * scaled), nStep = std::round(step * scaled);
  const bool decimal = e >= -22 && e <= 22 && nStep >= 1 &&
                       std::fabs(first * scaled - nFirst) < 1e-3 && std::fabs(step * scaled - nStep) < 1e-3 &&
                       std::fabs(nFirst) + kMaxTicks * nStep < 0x1p52;
  for (int32_t k = 0; k < kMaxTicks; ++k) {
    double L = decimal ? (e < 0 ? (nFirst + k * nStep) / unit : (nFirst + k * nStep) * unit) : first + k * step;
    if (std::isinf(L)) L = 2 * (first / 2 + k * (step / 2)); // k steps beyond the largest double
    if (!(L < bound)) return;
    if (std::fabs(L / step) < 0.01) L = 0;
    f(L);
  }
}

// Draws the labels first, first + step, ... below bound with at(L, form), all in the one form
// that tells them apart (from the axis's usual precision).
template <typename At>
void drawLabels(double first, double step, double bound, int32_t precision, At at) {
  auto walk = [&](auto f) { labelValues(first, step, bound, f); };
  const ZRTickLabelForm form = ZRTickLabelFormOf(precision, first, step, bound, walk);
  walk([&](double L) { at(L, form); });
}

// The step of a row of labels along x, first, first + step, ... below bound (label units),
// written with the x axis's usual precision 3. Where two neighbours stand closer than a
// character, retick(room, &first, &step) gives the least step that leaves the widest label and a
// character between neighbours (room in label units). A wider step may spell its labels
// otherwise (fewer digits, another first value), so they are looked at again, a few times.
// Labels are measured only when their length in character widths says they might be too close,
// so labels of up to five characters, which the least step of six character widths always
// keeps apart, are drawn as they were. A row of fewer than two labels is left as it is.
template <typename Retick>
void spreadXLabels(const AxisView &v, double bound, double *first, double *step, Retick retick) {
  for (int32_t pass = 0; pass < 4 && *first + *step < bound; ++pass) {
    auto values = [&](auto f) { labelValues(*first, *step, bound, f); };
    const ZRTickLabelForm form = ZRTickLabelFormOf(3, *first, *step, bound, values);
    auto labels = [&](auto f) { values([&](double L) { f(L, pixelX(v, L / v.Fx), 0.0); }); };
    double widest = 0;
    if (!ZRTickLabelsCrowded(form, labels, v.cw, INFINITY, nullptr, nullptr, v.cw, &widest)) return;
    widest = 0;
    if (!ZRTickLabelsCrowded(form, labels, v.cw, INFINITY, v.cb, v.ud, v.cw, &widest)) return;
    const double room = units(v, 0, v.Fx * (widest + v.cw));
    double f = *first, s = *step;
    if (!(room > *step) || !retick(room, &f, &s)) return;
    *first = f;
    *step = s;
  }
}

// The values of a log group up to bound. The tables' coarsest group (one value every six decades)
// is chosen when even it is finer than minRatio, the least ratio of neighbouring values that the
// axis has room for: on an axis of hundreds of decades the values are then the powers of ten
// whose exponents are multiples of a step of 10, 20 or 50 decades times a power of ten, the
// finest step the room allows, so that ticks and labels do not run into each other.
template <typename F>
void walkLog(double start, const double *group, double bound, double minRatio, F f) {
  const bool coarsest = group[0] == 1 && group[1] == -1000000;
  if (coarsest && minRatio > 1e6 && start > 0 && std::isfinite(start)) {
    static constexpr double kSteps[] = {1, 2, 5};
    const double need = std::log10(minRatio); // decades, above 6
    double step = 10;
    for (double scale = 10; scale <= 1e3 && step < need; scale *= 10)
      for (const double m : kSteps)
        if ((step = m * scale) >= need) break;
    int32_t n = 0;
    for (double e = std::ceil(std::log10(start) / step) * step; n < kMaxTicks; e += step, ++n) {
      const double value = std::pow(10.0, e);
      if (!(value < bound)) return;
      f(value);
    }
    return;
  }
  ZRLogWalk w;
  ZRStartLogWalk(&w, start, group, bound);
  double value = 0;
  for (int32_t n = 0; n < kMaxTicks && ZRNextLogValue(&w, &value); ++n) f(value);
}

// Tick marks pointing into the plot area from both edges.
void xTick(const AxisView &v, double x, double len) {
  const double px = pixelX(v, x);
  const double dir = v.y0 > v.y1 ? 1 : -1; // from the bottom edge towards the top one
  segment(v, px, v.y1, px, v.y1 + dir * len);
  segment(v, px, v.y0, px, v.y0 - dir * len);
}

void yTickAt(const AxisView &v, double py, double len) {
  segment(v, v.x0, py, v.x0 + len, py);
  segment(v, v.x1, py, v.x1 - len, py);
}

// ---- Grid lines -----------------------------------------------------------------------------

void polarGrid(const AxisView &v) {
  if ((v.grid & kXGrid) && !(v.kind & (ZRKindXLog | ZRKindYLog | ZRKindXdB | ZRKindYdB))) {
    // Twelve lines through the origin, one every 15 degrees.
    for (int32_t k = 0; k < 12; ++k) {
      const double c = std::cos(k * std::numbers::pi / 12), s = std::sin(k * std::numbers::pi / 12);
      double xs[2], ys[2];
      if (std::fabs(c) < std::fabs(s)) {
        xs[0] = v.xmin;
        xs[1] = v.xmax;
        ys[0] = -c * v.xmin / s;
        ys[1] = -c * v.xmax / s;
      } else {
        ys[0] = v.ymin;
        ys[1] = v.ymax;
        xs[0] = -s * v.ymin / c;
        xs[1] = -s * v.ymax / c;
      }
      double px[2], py[2];
      ZRApplyScale(v.s, xs, ys, nullptr, 2, px, py, nullptr);
      segment(v, px[0], py[0], px[1], py[1]);
    }
  }
  if (v.grid & kYGrid) {
    // Circles at the radii of the minor ticks, out to the farthest visible corner. The ticks are
    // those of the radius in label units (radius times the y factor), as its labels read.
    const double ax = std::fmax(std::fabs(v.xmin), std::fabs(v.xmax));
    const double ay = std::fmax(std::fabs(v.ymin), std::fabs(v.ymax));
    const double R = std::sqrt(ax * ax + ay * ay);
    double fm, m, fM, M;
    if (!ZRCalcLinTicks(0, v.Fy * R, 0, units(v, 0, v.Fy * v.tickMin), units(v, 0, v.Fy * 6 * v.cw),
                        &fm, &m, &fM, &M, nullptr, nullptr))
      return;
    if (v.cb->drawEllipse == nullptr) return;
    for (int32_t k = 1; k * m < v.Fy * R && k <= kMaxTicks; ++k) DrawCircle(v.s, 0, 0, k * m / v.Fy, v.attr, v.cb, v.ud);
  }
}

// Walks a group of log ticks up to F * hi (its coarsest group spread to minRatio, as walkLog
// does) and calls at(t, value) for those whose value t in data units (value over the axis' label
// factor F) lies in [lo, hi].
template <typename At>
void walkLogWithin(double start, const double *group, double minRatio, double F, double lo, double hi, At at) {
  walkLog(start, group, F * hi, minRatio, [&](double value) {
    const double t = value / F;
    if (lo <= t && t <= hi) at(t, value);
  });
}

// Grid lines of a log axis at its ticks within [lo, hi] (data units): F is the axis' label
// factor, f its pixels per unit, gap the least room between labels in pixels.
template <typename Line>
void logGridLines(const AxisView &v, double F, double lo, double hi, double f, double gap, Line line) {
  double start;
  const double *ticks, *major, *labels;
  const double tickRatio = std::exp(v.tickMin / std::fabs(f));
  CalcLogTicks(F * lo, F * hi, tickRatio, std::exp(gap / std::fabs(f)), &start, &ticks, &major, &labels);
  walkLogWithin(start, ticks, tickRatio, F, lo, hi, [&](double t, double) { line(t); });
}

void xGridLines(const AxisView &v) {
  auto line = [&](double x) {
    const double px = pixelX(v, x);
    segment(v, px, v.y1, px, v.y0);
  };
  if (xLog(v)) {
    logGridLines(v, v.Fx, v.xmin, v.xmax, v.fx, 6 * v.cw, line);
    return;
  }
  double fm, m, fM, M;
  if (!ZRCalcLinTicks(v.Fx * v.xmin, v.Fx * v.xmax, v.Fx * v.xmax, units(v, 0, v.Fx * v.tickMin),
                      units(v, 0, 6 * v.cw), &fm, &m, &fM, &M, nullptr, nullptr))
    return;
  stepValues(fm, m, v.Fx * v.xmax, [&](double t) { line(t / v.Fx); });
}

void yGridLines(const AxisView &v) {
  auto lineAt = [&](double py) { segment(v, v.x0, py, v.x1, py); };
  if (yLog(v)) {
    logGridLines(v, v.Fy, v.ymin, v.ymax, v.fy, 2 * v.ch, [&](double y) { lineAt(pixelY(v, y)); });
    return;
  }
  double fm, m, fM, M;
  if (ydB(v)) {
    if (v.ymax <= 0) return;
    const double q = kLn10 * v.fy / 20; // pixels per dB
    if (!ZRCalcLinTicks(dB(v.Fy * v.ymin), dB(v.Fy * v.ymax), dB(v.Fy * v.ymax), v.tickMin / std::fabs(q),
                        2 * std::fabs(v.ch / q), &fm, &m, &fM, &M, nullptr, nullptr))
      return;
    const double lnFy = std::log(v.Fy);
    stepValues(fm * kLn10 / 20, m * kLn10 / 20, std::log(v.Fy * v.ymax), [&](double t) { lineAt((t - lnFy) * v.fy + v.s->yOffset); });
    return;
  }
  if (!ZRCalcLinTicks(v.Fy * v.ymin, v.Fy * v.ymax, v.Fy * v.ymax, units(v, 1, v.Fy * v.tickMin),
                      2 * units(v, 1, v.ch), &fm, &m, &fM, &M, nullptr, nullptr))
    return;
  stepValues(fm, m, v.Fy * v.ymax, [&](double t) { lineAt(pixelY(v, t / v.Fy)); });
}

// ---- Axes -----------------------------------------------------------------------------------

// The one row of radius labels of a polar subplot.
void polarLabels(const AxisView &v) {
  const bool margin = (v.grid & ZRGridMargin) != 0;
  double fm, m, fM, M, fl, ls;
  if ((v.grid & kXLabels) && margin && v.xmin * v.xmax < 0 && (v.xmax > v.ymax || v.ymin * v.ymax > 0)) {
    const double end = v.Fx * v.xmax, tickStep = units(v, 0, v.Fx * v.tickMin);
    if (ZRCalcLinTicks(0, end, end, tickStep, units(v, 0, v.Fx * 6 * v.cw), &fm, &m, &fM, &M, &fl, &ls)) {
      spreadXLabels(v, end, &fl, &ls, [&](double room, double *first, double *step) {
        return ZRCalcLinTicks(0, end, end, tickStep, room, &fm, &m, &fM, &M, first, step) != 0;
      });
      drawLabels(fl, ls, end, 3, [&](double L, ZRTickLabelForm form) {
        label(v, pixelX(v, L / v.Fx), v.y1 + 0.15 * v.ch, L, form, ZRAlignTop);
      });
    }
    return;
  }
  if ((v.grid & kYLabels) && margin && v.ymin * v.ymax < 0 &&
      ZRCalcLinTicks(0, v.Fy * v.ymax, v.Fy * v.ymax, units(v, 1, v.Fy * v.tickMin),
                     v.Fy * 2 * units(v, 1, v.ch), &fm, &m, &fM, &M, &fl, &ls))
    drawLabels(fl, ls, v.Fy * v.ymax, 1, [&](double L, ZRTickLabelForm form) {
      label(v, v.x0 - 0.5 * v.cw, pixelY(v, L / v.Fy), L, form, ZRAlignRight);
    });
}

// The labels of a logarithmic x axis: the values of group, walked from the decade start with the
// least ratio of neighbours ratio, between the lower x limit and u (data units). Where two
// neighbours stand closer than a character, the group becomes the finest whose neighbours leave
// the widest label and a character between them (ratio e^(room / pixels per unit)), looked at
// again a few times. As along a linear axis, labels are measured only when their length in
// character widths says they might be too close.
void spreadLogXLabels(const AxisView &v, double start, double u, double tickRatio, const double **group,
                      double *ratio) {
  for (int32_t pass = 0; pass < 4; ++pass) {
    auto labels = [&](auto f) {
      walkLogWithin(start, *group, *ratio, v.Fx, v.xmin, u,
                    [&](double x, double value) { f(value, pixelX(v, x), 0.0); });
    };
    double widest = 0;
    if (!ZRTickLabelsCrowded({'K', 3}, labels, v.cw, INFINITY, nullptr, nullptr, v.cw, &widest)) return;
    widest = 0;
    if (!ZRTickLabelsCrowded({'K', 3}, labels, v.cw, INFINITY, v.cb, v.ud, v.cw, &widest)) return;
    const double wanted = std::exp((widest + v.cw) / std::fabs(v.fx));
    if (!(wanted > *ratio)) return;
    double s;
    const double *ticks, *major;
    CalcLogTicks(v.Fx * v.xmin, v.Fx * v.xmax, tickRatio, wanted, &s, &ticks, &major, group);
    *ratio = wanted;
  }
}

void xAxis(const AxisView &v) {
  const char *xlabel = v.s->labels[0];
  const int32_t xlen = labelLength(xlabel);
  // The labels end w pixels before the right edge, where the axis label is.
  double w = 0;
  if (xlen > 0) {
    if (v.cb->drawMeasureText) {
      double width = 0;
      v.cb->drawMeasureText(xlabel, xlen, &width, nullptr, v.ud);
      w = width + v.cw;
    } else {
      w = (v.x0 - v.ox0) + v.cw;
    }
  }
  const bool labels = (v.grid & kXLabels) && (v.grid & ZRGridMargin) && v.cb->drawText;
  const double labelY = v.y1 + 0.15 * v.ch;
  auto xLabel = [&](double x, double value, ZRTickLabelForm form) {
    label(v, pixelX(v, x), labelY, value, form, ZRAlignTop);
  };
  if (xLog(v)) {
    double start;
    const double *ticks, *major, *labelGroup;
    const double tickRatio = std::exp(v.tickMin / std::fabs(v.fx)), labelRatio = std::exp(6 * v.cw / std::fabs(v.fx));
    CalcLogTicks(v.Fx * v.xmin, v.Fx * v.xmax, tickRatio, labelRatio, &start, &ticks, &major, &labelGroup);
    const struct {
      const double *group;
      double len;
    } marks[2] = {{ticks, v.minorLen}, {major, v.majorLen}};
    for (const auto &mark : marks)
      walkLogWithin(start, mark.group, tickRatio, v.Fx, v.xmin, v.xmax,
                    [&](double x, double) { xTick(v, x, mark.len); });
    if (labels) {
      const double u = v.xmax * std::exp(-w / std::fabs(v.fx));
      double ratio = labelRatio;
      spreadLogXLabels(v, start, u, tickRatio, &labelGroup, &ratio);
      walkLogWithin(start, labelGroup, ratio, v.Fx, v.xmin, u,
                    [&](double x, double value) { xLabel(x, value, {'K', 3}); });
    }
  } else {
    const double labelEnd = v.Fx * (v.xmax - units(v, 0, w));
    double fm, m, fM, M, fl, ls;
    if (ZRCalcLinTicks(v.Fx * v.xmin, v.Fx * v.xmax, labelEnd, units(v, 0, v.Fx * v.tickMin),
                       units(v, 0, v.Fx * 6 * v.cw), &fm, &m, &fM, &M, &fl, &ls)) {
      stepValues(fm, m, v.Fx * v.xmax, [&](double t) { xTick(v, t / v.Fx, v.minorLen); });
      stepValues(fM, M, v.Fx * v.xmax, [&](double t) { xTick(v, t / v.Fx, v.majorLen); });
      if (labels) {
        spreadXLabels(v, labelEnd, &fl, &ls, [&](double room, double *first, double *step) {
          return ZRCalcLinTicks(v.Fx * v.xmin, v.Fx * v.xmax, labelEnd, units(v, 0, v.Fx * v.tickMin), room, &fm, &m,
                                &fM, &M, first, step) != 0;
        });
        drawLabels(fl, ls, labelEnd, 3, [&](double L, ZRTickLabelForm f) { xLabel(L / v.Fx, L, f); });
      }
    }
  }
  if (labels) text(v, v.x1, labelY, xlabel, xlen, ZRAlignRight | ZRAlignTop);
}

// How far below the top edge the y tick labels end, in pixels: where the axis label (and "[dB]")
// is. The height of one line of label text is that of the label itself, or of "[dB]" when there
// is no label.
double yLabelExclusion(const AxisView &v) {
  const int32_t ylen = labelLength(v.s->labels[1]);
  const bool inDB = ydB(v);
  if (ylen == 0 && !inDB) return 0;
  const double lines = inDB && ylen > 0 ? 2 : 1;
  if (v.cb->drawMeasureText == nullptr) return lines * std::fabs(v.y0 - v.oy0) + 0.5 * v.ch;
  double height = 0;
  if (ylen > 0)
    v.cb->drawMeasureText(v.s->labels[1], ylen, nullptr, &height, v.ud);
  else
    v.cb->drawMeasureText("[dB]", 4, nullptr, &height, v.ud);
  return lines * height + 0.5 * std::fabs(v.ch);
}

// The tick marks and tick labels of the y axis: tick(py, len) for each mark, and, when labels is
// set, at(py, value, form) for each label, py being the pixel row. False when the axis has
// nothing (a dB axis whose top is not positive), not even its axis label.
template <typename Tick, typename At>
bool yMarks(const AxisView &v, bool labels, Tick tick, At at) {
  const double h = yLabelExclusion(v);
  double fm, m, fM, M, fl, ls;
  if (yLog(v)) {
    double start;
    const double *ticks, *major, *labelGroup;
    const double tickRatio = std::exp(v.tickMin / std::fabs(v.fy)), labelRatio = std::exp(2 * std::fabs(v.ch / v.fy));
    CalcLogTicks(v.Fy * v.ymin, v.Fy * v.ymax, tickRatio, labelRatio, &start, &ticks, &major, &labelGroup);
    const struct {
      const double *group;
      double len;
    } marks[2] = {{ticks, v.minorLen}, {major, v.majorLen}};
    for (const auto &mark : marks)
      walkLogWithin(start, mark.group, tickRatio, v.Fy, v.ymin, v.ymax,
                    [&](double y, double) { tick(pixelY(v, y), mark.len); });
    if (labels) {
      const double u = v.ymax * std::exp(-h / std::fabs(v.fy));
      walkLogWithin(start, labelGroup, labelRatio, v.Fy, v.ymin, u,
                    [&](double y, double value) { at(pixelY(v, y), value, ZRTickLabelForm{'K', 3}); });
    }
  } else if (ydB(v)) {
    if (v.ymax <= 0) return false;
    const double q = kLn10 * v.fy / 20; // pixels per dB
    const double z = (labelLength(v.s->labels[1]) > 0 ? 40 : 20) * std::fabs(h / v.fy) / kLn10;
    const double top = dB(v.Fy * v.ymax);
    if (!ZRCalcLinTicks(dB(v.Fy * v.ymin), top, top - z, v.tickMin / std::fabs(q), 2 * std::fabs(v.ch / q), &fm,
                        &m, &fM, &M, &fl, &ls))
      return false;
    const double lnFy = std::log(v.Fy), lnTop = std::log(v.Fy * v.ymax);
    auto tickAt = [&](double t, double len) { tick((t - lnFy) * v.fy + v.s->yOffset, len); };
    stepValues(fm * kLn10 / 20, m * kLn10 / 20, lnTop, [&](double t) { tickAt(t, v.minorLen); });
    stepValues(fM * kLn10 / 20, M * kLn10 / 20, lnTop, [&](double t) { tickAt(t, v.majorLen); });
    if (labels)
      drawLabels(fl, ls, top - z, 1, [&](double L, ZRTickLabelForm form) {
        at((L - dB(v.Fy)) * q + v.s->yOffset, L, form);
      });
  } else {
    const double labelEnd = v.Fy * (v.ymax - units(v, 1, h));
    if (ZRCalcLinTicks(v.Fy * v.ymin, v.Fy * v.ymax, labelEnd, units(v, 1, v.Fy * v.tickMin),
                       v.Fy * 2 * units(v, 1, v.ch), &fm, &m, &fM, &M, &fl, &ls)) {
      stepValues(fm, m, v.Fy * v.ymax, [&](double t) { tick(pixelY(v, t / v.Fy), v.minorLen); });
      stepValues(fM, M, v.Fy * v.ymax, [&](double t) { tick(pixelY(v, t / v.Fy), v.majorLen); });
      if (labels)
        drawLabels(fl, ls, labelEnd, 1, [&](double L, ZRTickLabelForm form) { at(pixelY(v, L / v.Fy), L, form); });
    }
  }
  return true;
}

bool yLabelsShown(const AxisView &v) {
  return (v.grid & kYLabels) && (v.grid & ZRGridMargin) && v.cb->drawText;
}

void yAxis(const AxisView &v) {
  const char *ylabel = v.s->labels[1];
  const int32_t ylen = labelLength(ylabel);
  const bool labels = yLabelsShown(v);
  const double labelX = v.x0 - 0.5 * v.cw;
  if (!yMarks(
          v, labels, [&](double py, double len) { yTickAt(v, py, len); },
          [&](double py, double value, ZRTickLabelForm form) { label(v, labelX, py, value, form, ZRAlignRight); }))
    return;
  if (!labels) return;
  // The axis label ends where the tick labels end, unless it is wider than the margin left of
  // them: then it starts at the subplot's left edge, whole inside the figure.
  double ylabelX = labelX;
  int32_t ylabelAlign = ZRAlignRight | ZRAlignTop;
  if (ylen > 0 && v.cb->drawMeasureText && v.ox0 <= v.x0) {
    double width = 0;
    v.cb->drawMeasureText(ylabel, ylen, &width, nullptr, v.ud);
    if (labelX - width < v.ox0) {
      ylabelX = v.ox0;
      ylabelAlign = ZRAlignLeft | ZRAlignTop;
    }
  }
  text(v, ylabelX, v.y0, ylabel, ylen, ylabelAlign);
  if (ydB(v)) text(v, labelX, ylen > 0 ? 2 * v.y0 - v.oy0 : v.y0, "[dB]", 4, ZRAlignRight | ZRAlignTop);
}

} // namespace

void ZRDrawXYGrid(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr || !(scale->gridOptions & (kXGrid | kYGrid))) return;
  const AxisView v = viewOf(scale, attr, cb, ud);
  if (v.polar) {
    polarGrid(v);
    return;
  }
  if (v.grid & kXGrid) xGridLines(v);
  if (v.grid & kYGrid) yGridLines(v);
}

void ZRDrawPolarFrame(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (!scale->polarFrame) return;
  const AxisView v = viewOf(scale, attr, cb, ud);
  if ((v.grid & kXTicks) && cb->drawLines) {
    ZRDrawHLine(scale, 0, attr, cb, ud);
    ZRDrawVLine(scale, 0, attr, cb, ud);
  }
  if (!(v.grid & kYTicks) || (v.grid & kYGrid) || cb->drawEllipse == nullptr) return;
  // The frame circle, at the largest whole number of label steps within the visible range.
  double R = std::fmax(std::fabs(v.xmax), std::fabs(v.ymax));
  double fm, m, fM, M, fl, ls;
  const bool alongX = v.xmax > v.ymax;
  const double d = alongX ? units(v, 0, v.Fy * v.tickMin) : units(v, 1, v.Fy * v.tickMin);
  const double e = alongX ? units(v, 0, v.Fy * 6 * v.cw) : v.Fy * 2 * units(v, 1, v.ch);
  if (ZRCalcLinTicks(0, v.Fy * R, v.Fy * R, d, e, &fm, &m, &fM, &M, &fl, &ls))
    R = ls * std::floor(v.Fy * R / ls) / v.Fy;
  DrawCircle(scale, 0, 0, R, attr, cb, ud);
}

void ZRDrawAxis(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr) return;
  const AxisView v = viewOf(scale, attr, cb, ud);
  if (v.grid & kXFrame) {
    segment(v, v.x0, v.y1, v.x1, v.y1);
    segment(v, v.x0, v.y0, v.x1, v.y0);
  }
  if (v.grid & kYFrame) {
    segment(v, v.x0, v.y0, v.x0, v.y1);
    segment(v, v.x1, v.y0, v.x1, v.y1);
  }
  if (v.polar) {
    if (cb->drawText) polarLabels(v);
    return;
  }
  if (v.grid & kXTicks) xAxis(v);
  if (v.grid & kYTicks) yAxis(v);
}

double YTickLabelsWidth(const ZRScale *scale, const ZRDrawCallbacks *cb, void *ud) {
  const AxisView v = viewOf(scale, nullptr, cb, ud);
  if (v.polar || !(v.grid & kYTicks) || !yLabelsShown(v)) return 0;
  double widest = 0;
  yMarks(
      v, true, [](double, double) {},
      [&](double py, double value, ZRTickLabelForm form) {
        if (!std::isfinite(py)) return; // not drawn
        char text[ZRTickLabelSize];
        const int32_t len = ZRFormatTickLabel(value, form, text);
        double width = len * v.cw;
        if (cb->drawMeasureText) cb->drawMeasureText(text, len, &width, nullptr, ud);
        widest = std::fmax(widest, width);
      });
  return widest;
}
