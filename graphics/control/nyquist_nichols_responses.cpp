// The generators of `nyquist`, `nichols` and their discrete forms: one curve record per
// transfer function, with the frequency of each point. With a frequency vector the model is
// evaluated point by point; without one the adaptive samplers choose the points within the
// visible window (or a wide default one).
//
// The record's data is written straight behind its header slots at *fill; it is committed only
// without output arguments, else the data is pushed as matrices.
#include <algorithm>
#include <cmath>

#include "graphics/control/control_plots.h"

using namespace ctlplot;

namespace {

enum class Kind { nyquist, nichols };

// The phase unwrapped against the previous point's (first: within [-3pi/2, pi/2]).
double unwrapped(double value, double previous, bool first) {
  if (std::isnan(value) || (!first && std::isnan(previous))) return value;
  const double upper = first ? M_PI / 2 : previous + M_PI, lower = first ? -3 * M_PI / 2 : previous - M_PI;
  for (int32_t k = 0; k < 20 && value > upper; ++k) value -= 2 * M_PI;
  for (int32_t k = 0; k < 20 && value < lower; ++k) value += 2 * M_PI;
  return value;
}

// The payload for a frequency vector: [nw, x, y, (w)]. Size of the payload.
int32_t pointByPoint(Kind kind, const LTIModel &m, int32_t discrete, double Ts, double delay, const double *w,
                     int32_t nw, bool withParam, double *P) {
  P[0] = nw;
  double *x = P + 1, *y = x + nw, *par = y + nw;
  for (int32_t k = 0; k < nw; ++k) {
    double re = 0, im = 0;
    if (discrete) TFEval(m.num, m.degNum, m.den, m.degDen, std::cos(w[k] * Ts), std::sin(w[k] * Ts), &re, &im);
    else TFEval(m.num, m.degNum, m.den, m.degDen, 0, w[k], &re, &im);
    if (kind == Kind::nyquist) {
      // A continuous loop's delay turns each point by -w delay, as on the traced curve (which
      // leaves the point at an infinite frequency, where the turn is not defined, unturned).
      const double phi = discrete || delay == 0 || !std::isfinite(w[k]) ? 0 : -w[k] * delay;
      x[k] = phi == 0 ? re : re * std::cos(phi) - im * std::sin(phi);
      y[k] = phi == 0 ? im : re * std::sin(phi) + im * std::cos(phi);
    } else {
      y[k] = std::hypot(re, im);
      double phase = std::atan2(im, re);
      if (!discrete) phase -= w[k] * delay;
      x[k] = unwrapped(phase, k > 0 ? x[k - 1] : 0, k == 0);
    }
    if (withParam) par[k] = w[k];
  }
  return (withParam ? 3 : 2) * nw + 1;
}

// The visible range of an axis with explicit or locked limits, else the default; the tolerance
// follows it.
struct Window {
  double xmin, xmax, ymin, ymax, tolX, tolY;
};

Window nyquistWindow(const ZRScale *scale) {
  Window win{-50, 50, -50, 50, 0.05, 0.05};
  if (scale && plotcmd::explicitOrLocked(scale->limitState[0])) {
    ZRXRange(scale, &win.xmin, &win.xmax);
    win.tolX = std::fabs(scale->max[0] - scale->min[0]) / 500;
  }
  if (scale && plotcmd::explicitOrLocked(scale->limitState[1])) ZRYRange(scale, &win.ymin, &win.ymax);
  return win;
}

Window nicholsWindow(const ZRScale *scale) {
  Window win{-1e18, 1e18, -1e18, 1e18, 0.05, 0.05};
  if (scale && plotcmd::explicitOrLocked(scale->limitState[0])) {
    ZRXRange(scale, &win.xmin, &win.xmax);
    win.tolX = ZRPixelsToUnits(scale, 0, 2); // two pixels
  }
  if (scale && plotcmd::explicitOrLocked(scale->limitState[1])) {
    ZRYRange(scale, &win.ymin, &win.ymax);
    win.tolY = ZRPixelsToUnits(scale, 1, 2);
  }
  return win;
}

// Whether the loop has an integrator: a pole at s = 0, or at z = 1.
bool hasIntegrator(const LTIModel &m, int32_t discrete) {
  if (!discrete) return m.den[m.degDen] == 0;
  double sum = 0;
  for (int32_t k = 0; k <= m.degDen; ++k) sum += m.den[k];
  return std::fabs(sum) < 1e-9;
}

// The number of leading points of a continuous Nichols curve that widen the limits of a
// logarithmic or dB magnitude axis: those up to the end of the frequency range that the Bode plot
// of the same loop takes. Beyond it a strictly proper loop's magnitude falls without end towards
// infinite frequency, and the view would reach hundreds of decibels below the crossover region.
// All n when no such end is found (work, at least CalcInterestingRangeWorkSize slots, or none).
int32_t pointsInView(const LTIModel &m, const double *par, int32_t n, double *work) {
  double wmin = 0, wmax = 0;
  if (work == nullptr || CalcInterestingFreqRange(m.den, m.degDen, 1, work, &wmin, &wmax) == kRootsFailed ||
      !(wmax > 0))
    return n;
  int32_t k = 0;
  while (k < n && par[k] <= wmax) ++k;
  return std::max(k, std::min(n, 2));
}

void widenLimits(Kind kind, const LTIModel &m, int32_t discrete, const double *P, int32_t inView, ZRScale *scale) {
  if (scale == nullptr) return;
  const int32_t n = static_cast<int32_t>(P[0]);
  const double *x = P + 1, *y = x + n;
  if (kind == Kind::nyquist) {
    // The unit region around -1 is always in view; the curve itself may run far out.
    const double cx[2] = {-5, 5}, cy[2] = {-5, 5};
    ZRExpandLimits(scale, cx, cy, nullptr, 2);
    return;
  }
  if (!hasIntegrator(m, discrete)) {
    expandFinite(scale, x, y, inView);
    return;
  }
  // The magnitudes near a pole at 0 are huge: the view ends at 5.
  double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY;
  for (int32_t k = 0; k < inView; ++k) {
    if (!std::isfinite(x[k]) || !std::isfinite(y[k])) continue;
    xlo = std::min(xlo, x[k]);
    xhi = std::max(xhi, x[k]);
    ylo = std::min(ylo, y[k]);
  }
  if (!(xlo <= xhi)) return;
  const double cx[2] = {xlo, xhi}, cy[2] = {ylo, 5};
  ZRExpandLimits(scale, cx, cy, nullptr, 2);
}

int32_t AddCurve(Kind kind, KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                 const LTIModel &m, int32_t discrete, double Ts, int32_t optDepth, const double *w, int32_t nw,
                 const ZRDrawAttr &attr, double id, double index, ZRScale *scale) {
  double delay = 0, range[2];
  uint8_t negFreq = 0;
  int32_t rc = GetOptions(ctx, optDepth, discrete, &delay, &negFreq, nullptr, range);
  if (rc != 0) return rc;
  const bool withParam = nargout != 2;
  double *P = mem + *fill + ZRRecData;
  const int64_t room = int64_t{capacity} - *fill - ZRRecData;
  int32_t length = 0;
  if (w) {
    const int64_t size = (withParam ? 3 : 2) * int64_t{nw} + 1;
    if (size >= room) return ZRErrPlotOverflow;
    length = pointByPoint(kind, m, discrete, Ts, delay, w, nw, withParam, P);
  } else {
    const int32_t degree = std::max(m.degDen, 1); // a static gain still gets a budget
    const int32_t maxPoints = (kind == Kind::nyquist ? 400 : 100) * degree;
    if (room < (kind == Kind::nyquist ? 800 : 200) * int64_t{degree} + 10) return ZRErrPlotOverflow;
    const int32_t slots = static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX));
    const double t0 = range[0], t1 = discrete && !(range[1] > range[0]) ? M_PI : range[1];
    if (kind == Kind::nyquist) {
      const Window win = nyquistWindow(scale);
      length = discrete ? ZRDNyquist(m.den, m.degDen, m.num, m.degNum, negFreq, t0, t1, win.tolX, withParam, win.xmin,
                                     win.xmax, win.ymin, win.ymax, P, slots, maxPoints)
                        : ZRNyquist(m.den, m.degDen, m.num, m.degNum, delay, negFreq, t0, t1, win.tolX, withParam,
                                    win.xmin, win.xmax, win.ymin, win.ymax, P, slots, maxPoints);
    } else {
      const Window win = nicholsWindow(scale);
      const uint8_t magLog = scale && (scale->kind & ZRKindYLogMask) ? 1 : 0;
      length = discrete ? ZRDNichols(m.den, m.degDen, m.num, m.degNum, negFreq, t0, t1, win.tolX, win.tolY, magLog,
                                     withParam, win.xmin, win.xmax, win.ymin, win.ymax, P, slots, maxPoints)
                        : ZRNichols(m.den, m.degDen, m.num, m.degNum, delay, negFreq, t0, t1, win.tolX, win.tolY,
                                    magLog, withParam, win.xmin, win.xmax, win.ymin, win.ymax, P, slots, maxPoints);
    }
  }
  const int32_t n = static_cast<int32_t>(P[0]);
  double *x = P + 1, *y = x + n, *par = y + n;

  if (nargout >= 1) {
    if (nargout != 2) {
      if (Ts != 1)
        for (int32_t k = 0; k < n; ++k) par[k] /= Ts;
      if ((rc = pushColumns(ctx, n, 1, par, 0)) != 0) return rc;
    }
    if (nargout >= 2) {
      // Nyquist: real parts first; Nichols: magnitudes first (the first output ends on top).
      const double *first = kind == Kind::nyquist ? x : y, *second = kind == Kind::nyquist ? y : x;
      if ((rc = pushColumns(ctx, n, 1, second, 0)) != 0 || (rc = pushColumns(ctx, n, 1, first, 0)) != 0) return rc;
    }
    return 0;
  }
  plotcmd::appendRecord(mem, fill, ZRRecParamPolyline, id, index, attr, length);
  int32_t inView = n;
  if (kind == Kind::nichols && !w && !discrete && scale && (scale->kind & ZRKindYLogMask)) {
    const bool workFits = *fill + int64_t{CalcInterestingRangeWorkSize(m.degDen)} < capacity;
    inView = pointsInView(m, par, n, workFits ? mem + *fill : nullptr);
  }
  widenLimits(kind, m, discrete, P, inView, scale);
  return 0;
}

} // namespace

int32_t ZRPlotAddNyquist(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                         LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *w, int32_t nw,
                         const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  return AddCurve(Kind::nyquist, ctx, nargout, mem, capacity, fill, *model, discrete, Ts, optDepth, w, nw, *attr, id,
                  index, scale);
}

int32_t ZRPlotAddNichols(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                         LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *w, int32_t nw,
                         const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  return AddCurve(Kind::nichols, ctx, nargout, mem, capacity, fill, *model, discrete, Ts, optDepth, w, nw, *attr, id,
                  index, scale);
}
