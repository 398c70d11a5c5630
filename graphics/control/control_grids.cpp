// The control-design grids: the commands `zgrid`, `sgrid`, `hgrid` and `ngrid`, which only write
// small grid records, and the drawers the renderer calls for those records, which draw the
// curves in data coordinates of the subplot at render time: lines of constant damping and
// natural frequency in the z plane and the s plane, the Hall chart of constant closed-loop
// magnitude and phase, and the Nichols chart.
//
// Every curve is at most 16 points, kept in local arrays; a point whose pixel is not a finite
// number is left out of what reaches the host (the polyline is split there).
#include <cmath>

#include "graphics/control/control_plots.h"

using namespace plotcmd;

namespace {

// Bound on every curve's points: the drawers fill fixed local arrays of this size, so the n given
// to drawRuns or drawCurve must not exceed it.
constexpr int32_t kCurvePoints = 16;

// Draws the runs of finite pixels of px, py (n <= 16 points) shifted by dx pixels.
void drawRuns(const double *px, const double *py, int32_t n, double dx, const ZRDrawAttr *attr,
              const ZRDrawCallbacks *cb, void *ud) {
  double x[kCurvePoints], y[kCurvePoints];
  int32_t run = 0;
  // The loop goes one step past the end, where ok is false, so the last run is flushed; a
  // non-finite pixel closes the current run and is dropped. Pixels 0 to 2 finite, 3 NaN and 4 to 5
  // finite reach the host as polylines of 3 and 2 points.
  for (int32_t i = 0; i <= n; ++i) {
    const bool ok = i < n && std::isfinite(px[i] + dx) && std::isfinite(py[i]);
    if (ok) {
      x[run] = px[i] + dx;
      y[run] = py[i];
      ++run;
    }
    if ((!ok || i == n) && run > 0) {
      cb->drawLines(x, y, run, attr, ud);
      run = 0;
    }
  }
}

// Maps the data points (at most 16) and draws them, then their mirror image (y negated) when
// asked.
void drawCurve(const ZRScale *scale, const double *x, const double *y, int32_t n, bool mirrored,
               const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  double px[kCurvePoints], py[kCurvePoints], my[kCurvePoints];
  ZRApplyScale(scale, x, y, nullptr, n, px, py, nullptr);
  drawRuns(px, py, n, 0, attr, cb, ud);
  if (!mirrored) return;
  // The mirror is taken in data coordinates and mapped again, because the pixel of -y is not in
  // general minus the pixel of y.
  for (int32_t i = 0; i < n; ++i) my[i] = -y[i];
  ZRApplyScale(scale, x, my, nullptr, n, px, py, nullptr);
  drawRuns(px, py, n, 0, attr, cb, ud);
}

void circle(const ZRScale *scale, double cx, double cy, double r, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb,
            void *ud) {
  if (std::isfinite(cx) && std::isfinite(cy) && std::isfinite(r)) DrawCircle(scale, cx, cy, r, attr, cb, ud);
}

} // namespace

// A style string is taken from the top of the stack when there are 1 or 3 arguments. With two
// values left, the damping matrix lies at depth 1 and the frequencies at depth 0, and both kinds
// must be given. Without values, one record of gridKind is written.
int32_t ZRXF_GenericGrid(KRNContext *ctx, int32_t gridKind, int32_t dampKind, int32_t freqKind, int32_t nargin,
                         ZRScale *scale, double *mem, int32_t capacity, int32_t *fill, const ZRDrawAttr *defaultAttr) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  ZRDrawAttr attr = defaultAttr ? *defaultAttr : ZRDrawAttr{0x100, 0xCC, 0xCC, 0xCC};
  if (nargin == 1 || nargin == 3) {
    Style style;
    if ((rc = styleAt(ctx, 0, &style)) != 0) return rc;
    const uint8_t rgb[3] = {attr.red, attr.green, attr.blue};
    if ((rc = ZRDecodeStyle(style.text, style.len, 0, attr.style, rgb, &attr)) != 0) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
    --nargin;
  }
  Matrix damping, frequencies;
  const bool values = nargin == 2 && dampKind >= 0 && freqKind >= 0;
  if (nargin == 2 && !values) return KRNErrBadArg;
  if (values && ((rc = matrixAt(ctx, 0, &frequencies)) != 0 || (rc = matrixAt(ctx, 1, &damping)) != 0)) return rc;
  if ((rc = checkRoom(values ? 0 : ZRRecData, capacity, fill)) != 0) return rc;
  // The first record of an empty stream opens it with the scale and widens the limits to a default
  // frame. The s plane gets a box of ±0.001 around the origin, the Nichols chart gets phase -2π to
  // 0 by magnitude 0.1 to 2, and every other kind gets ±1.1.
  if (*fill == 0) {
    if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
    double x[2] = {-1.1, 1.1}, y[2] = {-1.1, 1.1};
    if (gridKind == ZRRecSGrid) x[0] = y[0] = -0.001, x[1] = y[1] = 0.001;
    if (gridKind == ZRRecNGrid) x[0] = -2 * M_PI, x[1] = 0, y[0] = 0.1, y[1] = 2;
    ZRExpandLimits(scale, x, y, nullptr, 2);
  }
  if (values) {
    const Matrix *groups[2] = {&frequencies, &damping};
    const int32_t kinds[2] = {freqKind, dampKind};
    for (int32_t g = 0; g < 2; ++g) {
      const int64_t count = groups[g]->numel();
      // Room for the whole group is checked at 7 units per value before any of its records is
      // written; three frequencies need fill + 21 below capacity.
      if (*fill + 7 * count >= capacity) return ZRErrPlotOverflow;
      // Each value becomes its own one-slot record of its kind, holding the real part; frequencies
      // come before damping values.
      for (int64_t i = 0; i < count; ++i) *appendRecord(mem, fill, kinds[g], -1, -1, attr, 1) = groups[g]->re[i];
    }
  } else {
    if (*fill + ZRRecData >= capacity) return ZRErrPlotOverflow;
    appendRecord(mem, fill, gridKind, -1, -1, attr, 0);
  }
  ZRInitGridOptions(scale, ZRGridChoices, ZRGridControlGrid);
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

// Points z = e^s with s = wn(-sin φ + i cos φ): the 15 computed points have damping sin φ from 0
// to sin 84°, and the 16th is the fully damped e^-wn on the real axis. For wn = π the first point
// is -1.
void ZRDrawZFreq(const ZRScale *scale, double wn, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr || !std::isfinite(wn)) return;
  double x[kCurvePoints], y[kCurvePoints];
  for (int32_t k = 0; k < kCurvePoints - 1; ++k) {
    const double phi = k * M_PI / 30, r = std::exp(-wn * std::sin(phi));
    x[k] = r * std::cos(wn * std::cos(phi));
    y[k] = r * std::sin(wn * std::cos(phi));
  }
  x[kCurvePoints - 1] = std::exp(-wn);
  y[kCurvePoints - 1] = 0;
  drawCurve(scale, x, y, kCurvePoints, true, attr, cb, ud);
}

void ZRDrawZDamp(const ZRScale *scale, double zeta, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr || !(zeta >= 0 && zeta <= 1)) return;
  if (zeta == 1) {
    const double x[2] = {0, 1}, y[2] = {0, 0};
    drawCurve(scale, x, y, 2, false, attr, cb, ud);
    return;
  }
  // z = e^s along the ray of damping zeta: each step turns by 0.05 rad and shrinks by a.
  const double a = std::exp(-0.05 * zeta / std::sqrt(1 - zeta * zeta));
  const double c = a * std::cos(0.05), s = a * std::sin(0.05);
  double x[kCurvePoints], y[kCurvePoints];
  x[0] = 1;
  y[0] = 0;
  bool complete = false;
  // The curve is built in chunks of at most 16 points, each drawn with its mirror, and the last
  // point of a chunk starts the next so the pieces join. The angle passes π on step 63 (62 × 0.05
  // < π < 63 × 0.05), giving chunks of 15, 15, 15, 15 and 3 new points.
  for (int32_t steps = 0; !complete && steps < 1000;) {
    int32_t count = 1;
    while (count < kCurvePoints) {
      const double px = x[count - 1], py = y[count - 1];
      if (py <= 0 && px <= 0) {
        complete = true;
        break;
      }
      double nx = c * px - s * py, ny = s * px + c * py;
      ++steps;
      if (ny < 0) { // crosses the real axis: the curve ends there
        // The step's chord is cut where it meets y = 0, at the fraction py / (py - ny) of the
        // step.
        nx = px + (nx - px) * py / (py - ny);
        ny = 0;
        complete = true;
      }
      x[count] = nx;
      y[count] = ny;
      ++count;
      if (complete) break;
    }
    if (count >= 2) drawCurve(scale, x, y, count, true, attr, cb, ud);
    x[0] = x[count - 1];
    y[0] = y[count - 1];
  }
}

void ZRDrawZGrid(const ZRScale *scale, int32_t dampingSteps, int32_t frequencySteps, const ZRDrawAttr *attr,
                 int32_t full, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr) return;
  ZRDrawUnitCircle(scale, attr, cb, ud);
  if (!full) return;
  // The damping values step, 2 step, ... stay below 0.9999, so rounding in the sum never adds ζ =
  // 1; 10 steps give 0.1 to 0.9.
  if (dampingSteps >= 1) {
    const double step = 1.0 / dampingSteps;
    for (double zeta = step; zeta < 0.9999; zeta += step) ZRDrawZDamp(scale, zeta, attr, cb, ud);
  }
  // Frequencies kπ/N for k = 1 to N; the last one, π, gives the curve that starts at -1.
  for (int32_t k = 1; k <= frequencySteps; ++k) ZRDrawZFreq(scale, k * M_PI / frequencySteps, attr, cb, ud);
}

void ZRDrawSFreq(const ZRScale *scale, double wn, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawEllipse == nullptr) return;
  circle(scale, 0, 0, wn, attr, cb, ud);
}

void ZRDrawSDamp(const ZRScale *scale, double zeta, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr || !(zeta >= 0 && zeta <= 1)) return; // no ray outside [0, 1]
  if (zeta == 0) {
    ZRDrawVLine(scale, 0, attr, cb, ud);
    return;
  }
  double xmin = 0, xmax = 0;
  ZRXRange(scale, &xmin, &xmax);
  // The rays run from the origin to the left edge with slopes ±√(1-ζ²)/ζ, drawn as one polyline
  // through the origin. For ζ = 0.5 and xmin = -2, k ≈ 1.732 and the points are (-2, 3.46), (0, 0)
  // and (-2, -3.46).
  const double k = std::sqrt(1 - zeta * zeta) / zeta;
  const double x[3] = {xmin, 0, xmin}, y[3] = {-k * xmin, 0, k * xmin};
  drawCurve(scale, x, y, 3, false, attr, cb, ud);
}

void ZRDrawSGrid(const ZRScale *scale, int32_t dampingSteps, int32_t frequencySteps, const ZRDrawAttr *attr,
                 int32_t full, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr) return;
  ZRDrawVLine(scale, 0, attr, cb, ud);
  if (!full) return;
  if (dampingSteps >= 1) {
    const double step = 1.0 / dampingSteps;
    for (double zeta = step; zeta < 0.9999; zeta += step) ZRDrawSDamp(scale, zeta, attr, cb, ud);
  }
  // Circles up to the smallest pi 10^k that reaches the left edge (pi when the edge is at 0).
  double xmin = 0, xmax = 0;
  ZRXRange(scale, &xmin, &xmax);
  // For xmin = -40, R starts at π, the first loop does nothing, and the second gives 31.4 and then
  // 314.2, the outer radius. The loop caps bound the work for extreme edges.
  const double a = std::fabs(xmin);
  double R = M_PI;
  if (a > 0 && std::isfinite(a)) {
    for (int32_t k = 0; k < 400 && R > a; ++k) R /= 10;
    for (int32_t k = 0; k < 800 && R < a; ++k) R *= 10;
  }
  for (int32_t i = 1; i <= frequencySteps; ++i) ZRDrawSFreq(scale, R * i / frequencySteps, attr, cb, ud);
}

void ZRDrawHallGrid(const ZRScale *scale, const ZRDrawAttr *attr, int32_t full, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr || cb->drawEllipse == nullptr) return;
  ZRDrawUnitCircle(scale, attr, cb, ud);
  ZRDrawHLine(scale, 0, attr, cb, ud);
  if (!full) return;
  // s is a fifth of the mean span of the two axes, and a circle is drawn only when its radius lies
  // between s and 25 s. Spans of 4 and 4 give s = 0.8, so radii from 0.8 to 20 are kept.
  const double s = ((scale->max[0] - scale->min[0]) + (scale->max[1] - scale->min[1])) / 10;
  const auto sized = [&](double cx, double cy, double r) {
    if (s < r && r < 25 * s) circle(scale, cx, cy, r, attr, cb, ud);
  };
  ZRDrawVLine(scale, -0.5, attr, cb, ud); // closed-loop magnitude 1
  // M circles in pairs M and 1/M, which share their radius.
  for (double M : {0.2, 0.5, 0.8}) {
    // Closed-loop magnitude m lies on the circle with centre m²/(1-m²) and radius |m/(1-m²)|. So m
    // = 0.5 gives centre 1/3 and radius 2/3, and m = 2 gives centre -4/3 with the same radius.
    for (double m : {M, 1 / M}) sized(m * m / (1 - m * m), 0, std::fabs(m / (1 - m * m)));
  }
  circle(scale, -0.5, 0, 0.5, attr, cb, ud); // closed-loop phase 90 degrees
  for (double degrees : {75.0, 60.0, 45.0, 30.0, 20.0, 10.0}) {
    // Constant closed-loop phase φ lies on circles through 0 and -1 with centre (-1/2, ±c) and
    // radius r; for 45°, c = 0.5 and r ≈ 0.707.
    const double phi = degrees * M_PI / 180, r = 0.5 / std::sin(phi), c = 0.5 / std::tan(phi);
    sized(-0.5, c, r);
    sized(-0.5, -c, r);
  }
}

// Phase in radians runs along x and magnitude along y; nothing is drawn for an empty view or one
// without a positive magnitude.
void ZRDrawNicholsMag(const ZRScale *scale, const ZRDrawAttr *attr, double M, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawLines == nullptr) return;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  ZRXRange(scale, &xmin, &xmax);
  ZRYRange(scale, &ymin, &ymax);
  if (!(ymax > 0) || !(xmin < xmax) || !(ymax > ymin)) return;
  const double period = -2 * M_PI;
  // Copies are drawn shifted k periods of 2π to the left, for k from kFirst to kLast, at most
  // five. For xmax = -7 and xmin = -20, kFirst = floor(1.11) = 1 and kLast = ceil(3.18) = 4.
  const double kFirst = xmax > 0 ? 0 : std::floor(xmax / period);
  const double kLast = std::fmin(std::ceil(xmin / period), kFirst + 4);
  const double twoPi = 2 * M_PI;
  double d = 0, unused = 0;
  // d is the pixel width of 2π, so each copy is the once-mapped points shifted by -k d pixels.
  ZRApplyDiffScale(scale, &twoPi, &twoPi, nullptr, 1, &d, &unused);

  // Each polyline is drawn once per period in view, then mirrored about the phase -pi.
  const auto drawPeriods = [&](const double *x, const double *y, int32_t n) {
    double mx[kCurvePoints], px[kCurvePoints], py[kCurvePoints];
    for (int32_t pass = 0; pass < 2; ++pass) {
      for (int32_t i = 0; i < n; ++i) mx[i] = pass == 0 ? x[i] : -2 * M_PI - x[i];
      ZRApplyScale(scale, mx, y, nullptr, n, px, py, nullptr);
      for (double k = kFirst; k <= kLast; ++k) drawRuns(px, py, n, -k * d, attr, cb, ud);
    }
  };
  double x[kCurvePoints], y[kCurvePoints];
  if (M != 1) {
    // The open loop giving closed-loop magnitude M lies on the circle with centre c and radius r.
    // Each branch covers a quarter of that circle, from the real axis to a = π/2, and the mirror
    // pass covers the rest. For M < 1, offset puts the phases into -2π to -π.
    const double c = M * M / (1 - M * M), r = M / (1 - M * M), offset = M < 1 ? 2 * M_PI : 0;
    for (int32_t branch = 0; branch < 2; ++branch) {
      // The point on the real axis is placed directly, since atan2 there gives π or 0 rather than
      // the wanted phase. For M = 0.5 the two branches start at magnitudes 1 and 1/3.
      x[0] = branch == 0 && M < 1 ? -2 * M_PI : -M_PI;
      y[0] = std::fabs(branch == 0 ? c + r : c - r);
      for (int32_t k = 1; k < kCurvePoints; ++k) {
        const double a = k * M_PI / 30;
        const double re = branch == 0 ? c + r * std::cos(a) : c - r * std::cos(a), im = r * std::sin(a);
        x[k] = std::atan2(im, re) - offset;
        y[k] = std::hypot(re, im);
      }
      drawPeriods(x, y, kCurvePoints);
    }
    return;
  }
  // Closed-loop magnitude 1 lies on Re = -1/2, whose smallest open-loop magnitude is 0.5. h is the
  // height where the magnitude reaches ymax: √6 ≈ 2.45 for ymax = 2.5.
  if (ymax < 0.5) return;
  const double h = std::sqrt(ymax * ymax - 0.25);
  for (int32_t k = 0; k < kCurvePoints; ++k) {
    // Heights grow as k²/225, so the points crowd near the axis and k = 15 reaches h. When h
    // exceeds 10, the inner points stop at 10 while the last still reaches h.
    const double yk = k * k * (h > 10 && k < kCurvePoints - 1 ? 10 : h) / 225;
    x[k] = std::atan2(yk, -0.5) - 2 * M_PI;
    y[k] = std::sqrt(yk * yk + 0.25);
  }
  drawPeriods(x, y, kCurvePoints);
}

void ZRDrawNicholsGrid(const ZRScale *scale, const ZRDrawAttr *attr, int32_t full, const ZRDrawCallbacks *cb,
                       void *ud) {
  if (cb->drawLines == nullptr) return;
  for (int32_t k = 0; k <= 4; ++k) ZRDrawVLine(scale, -M_PI - 2 * M_PI * k, attr, cb, ud);
  ZRDrawHLine(scale, 1, attr, cb, ud);
  if (!full) return;
  // The magnitudes come in reciprocal pairs about 1 (4 and 0.25, 2 and 0.5, √2 and 1/√2), plus 1
  // itself.
  for (double M : {4.0, 2.0, 1.4142135623731, 1.0, 0.70710678118655, 0.5, 0.25})
    ZRDrawNicholsMag(scale, attr, M, cb, ud);
}
