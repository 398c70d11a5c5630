// The generators of `bodemag`, `bodephase`, `sigma` and their discrete forms: the magnitude,
// the unwrapped phase or the singular values of the frequency response on a grid of frequencies
// (the user's, or 200 points over an automatic or chosen range, logarithmically spaced on a
// logarithmic x axis), one polyline record per curve.
//
// The records are written straight into the stream behind *fill, curve c at
// *fill + c (2 nw + 7); the kernels' work lies behind them and is never committed. A
// state-space model is balanced once (in place, on the value stack) before the sweep.
#include <algorithm>
#include <cmath>

#include "graphics/control/control_plots.h"

using namespace ctlplot;

namespace {

constexpr int32_t kDefaultPoints = 200;

enum class BodeMode { magnitude, phase, sigma };

// The phase unwrapped against the previous value of its curve (first: the window [-3pi/2, pi/2]).
double unwrapPhase(double value, double previous, bool first) {
  const double upper = first ? M_PI / 2 : previous + M_PI;
  const double lower = first ? -3 * M_PI / 2 : previous - M_PI;
  for (int32_t k = 0; k < 20 && value > upper; ++k) value -= 2 * M_PI;
  for (int32_t k = 0; k < 20 && value < lower; ++k) value += 2 * M_PI;
  return value;
}

// The frequency range of a sweep without a frequency vector; 10001 when the pole search's work
// does not fit, 9 when it does not converge for a transfer function.
int32_t frequencyRange(const LTIModel &model, int32_t discrete, double Ts, const double range[2], ZRScale *scale,
                       bool logX, double *mem, int32_t capacity, int32_t fill, double *wmin, double *wmax) {
  if (range[0] < range[1]) {
    if (const int32_t rc = checkFiniteRange(range)) return rc;
    *wmin = range[0];
    *wmax = range[1];
    // A logarithmic grid needs a positive start: the span the automatic range allows.
    if (logX && !(*wmin > 0)) *wmin = *wmax / 1e4;
    return 0;
  }
  if (scale && plotcmd::explicitOrLocked(scale->limitState[0])) {
    ZRXRange(scale, wmin, wmax);
    if (*wmin < 0 && *wmax > 0 && *wmax > -10 * *wmin) *wmin = 0;
    return 0;
  }
  if (discrete) {
    *wmax = M_PI / Ts;
    *wmin = logX ? M_PI / (1000 * Ts) : 0;
    return 0;
  }
  double *work = mem + fill;
  if (model.kind == LTITransferFunction) {
    if (fill + CalcInterestingRangeWorkSize(model.degDen) >= capacity) return ZRErrPlotOverflow;
    if (CalcInterestingFreqRange(model.den, model.degDen, logX, work, wmin, wmax) == kRootsFailed)
      return KRNErrNoConvergence;
    return 0;
  }
  if (fill + CalcInterestingSSRangeWorkSize(model.n) >= capacity) return ZRErrPlotOverflow;
  CalcInterestingFreqSSRange(model.A, model.n, logX, work, wmin, wmax); // keeps [1, 10] on failure
  return 0;
}

// A <- D^-1 A D with B and C following, so that the response stays the same.
void balance(LTIModel &model, double *d) {
  const int32_t n = model.n;
  BalanceMatrix(model.A, nullptr, n, d);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < model.m; ++k) model.B[int64_t{i} * model.m + k] /= d[i];
  for (int32_t r = 0; r < model.p; ++r)
    for (int32_t j = 0; j < n; ++j) model.C[int64_t{r} * n + j] *= d[j];
}

int32_t AddBode(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill, LTIModel *model,
                BodeMode mode, int32_t discrete, double Ts, int32_t optDepth, const double *w, int32_t nw,
                const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  double delay = 0, range[2];
  int32_t rc = GetOptions(ctx, optDepth, discrete, &delay, nullptr, nullptr, range);
  if (rc != 0) return rc;
  const bool logX = scale && (scale->kind & ZRKindXLogMask);
  double wmin = 0, wmax = 0;
  if (!w && (rc = frequencyRange(*model, discrete, Ts, range, scale, logX, mem, capacity, *fill, &wmin, &wmax)) != 0)
    return rc;
  if (!w) nw = kDefaultPoints;
  const bool tf = model->kind == LTITransferFunction;
  const int32_t n = tf ? 0 : model->n, m = tf ? 1 : model->m, p = tf ? 1 : model->p;
  const int32_t curves = tf ? 1 : (mode == BodeMode::sigma ? m : p);

  // Records, the response buffers, the balancing factors and the kernel's work.
  const int64_t recordSlots = int64_t{curves} * (2 * int64_t{nw} + 7);
  const int64_t work = tf ? 0 : (mode == BodeMode::sigma ? SigmaRespSSWorkSize(n, m, p) : FreqRespSSWorkSize(n, p));
  const int64_t need = recordSlots + 2 * int64_t{std::max(curves, p)} + n + work;
  if (*fill + need >= capacity) return ZRErrPlotOverflow;
  double *first = mem + *fill;
  double *re = first + recordSlots, *im = re + std::max(curves, p), *d = im + std::max(curves, p), *kernelWork = d + n;
  if (!tf) balance(*model, d);

  const int64_t stride = 2 * int64_t{nw} + 7;
  double *x0 = first + 7; // frequencies of curve 0
  const double ratio = !w && logX ? std::pow(wmax / wmin, 1.0 / (nw - 1)) : 0;
  const double step = !w ? (wmax - wmin) / (nw - 1) : 0;
  for (int32_t k = 0; k < nw; ++k) {
    if (w) x0[k] = w[k];
    else if (k == nw - 1) x0[k] = wmax;
    else x0[k] = logX ? wmin * std::pow(ratio, k) : wmin + k * step;
  }
  for (int32_t k = 0; k < nw; ++k) {
    if (k % kAbortPollSteps == kAbortPollSteps - 1 && KRN_CheckAbort(ctx)) return KRNErrHalted;
    const double wk = x0[k];
    const double sRe = discrete ? std::cos(wk * Ts) : 0, sIm = discrete ? std::sin(wk * Ts) : wk;
    if (tf) {
      TFEval(model->num, model->degNum, model->den, model->degDen, sRe, sIm, re, im);
    } else if (mode == BodeMode::sigma) {
      // At a pole the response has no singular values: the curves break there.
      if (!SigmaRespSS(model->A, model->B, model->C, model->D, n, m, p, sRe, sIm, re, kernelWork))
        std::fill_n(re, m, NAN);
    } else {
      FreqRespSS(model->A, model->B, model->C, model->D, n, p, sRe, sIm, re, im, kernelWork);
    }
    for (int32_t c = 0; c < curves; ++c) {
      double *curve = first + c * stride;
      double value = 0;
      if (mode == BodeMode::magnitude) {
        value = std::hypot(re[c], im[c]);
      } else if (mode == BodeMode::sigma) {
        // A p x m response has at most min(p, m) singular values that are not 0: the kernel's
        // further ones are rounding (1e-20 and below), which a logarithmic axis would show as
        // noise hundreds of decibels down; they are 0, a gap there.
        value = c < p ? re[c] : 0;
      } else {
        value = std::atan2(im[c], re[c]);
        if (!discrete) value -= wk * delay;
        const double previous = k > 0 ? curve[7 + nw + k - 1] : 0;
        if (!std::isnan(value) && !(k > 0 && std::isnan(previous))) value = unwrapPhase(value, previous, k == 0);
      }
      curve[7 + nw + k] = value;
    }
  }

  if (nargout >= 1) {
    if (nargout >= 2 && (rc = pushColumns(ctx, nw, 1, x0, 0)) != 0) return rc;
    return pushColumns(ctx, nw, curves, first + 7 + nw, stride);
  }
  for (int32_t c = 0; c < curves; ++c) {
    double *curve = first + c * stride;
    if (c > 0) std::copy_n(x0, nw, curve + 7);
    const ZRDrawAttr &a = attr[tf ? 0 : c];
    curve[ZRRecKind] = ZRRecPolyline;
    curve[ZRRecId] = id;
    curve[ZRRecIx] = index;
    curve[ZRRecStyle] = static_cast<int32_t>(a.style);
    curve[ZRRecColour] = plotcmd::colourValue(a);
    curve[ZRRecLength] = 2 * nw + 1;
    curve[ZRRecData] = nw;
    expandFinite(scale, curve + 7, curve + 7 + nw, nw);
  }
  *fill += static_cast<int32_t>(recordSlots);
  return 0;
}

} // namespace

int32_t ZRPlotAddBodeMag(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                         LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *w, int32_t nw,
                         const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  return AddBode(ctx, nargout, mem, capacity, fill, model, BodeMode::magnitude, discrete, Ts, optDepth, w, nw, attr,
                 id, index, scale);
}

int32_t ZRPlotAddBodePhase(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                           LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *w, int32_t nw,
                           const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  return AddBode(ctx, nargout, mem, capacity, fill, model, BodeMode::phase, discrete, Ts, optDepth, w, nw, attr, id,
                 index, scale);
}

int32_t ZRPlotAddSigma(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                       LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *w, int32_t nw,
                       const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  return AddBode(ctx, nargout, mem, capacity, fill, model, BodeMode::sigma, discrete, Ts, optDepth, w, nw, attr, id,
                 index, scale);
}
