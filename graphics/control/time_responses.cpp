// Step, impulse and initial-condition responses: the generators of `step`, `impulse` and their
// discrete forms, and the body of `initial` and `dinitial`.
//
// A continuous model is simulated exactly at the sample instants of a 200-step grid through its
// zero-order-hold equivalent in state space (a transfer function through its discretised
// realisation); a discrete one sample by sample from k = 0. Each output gives one
// polyline record, the records contiguous from *fill (record r at *fill + r (2 npts + 7)); the
// values are computed straight into the records' value areas, and the discretised model, its
// work and the state vectors lie at the top of the stream (TopScratch).
#include <algorithm>
#include <cmath>

#include "graphics/control/control_plots.h"

using namespace plotcmd;
using namespace ctlplot;

namespace {

enum class Response { step, impulse, initial };

constexpr int32_t kGridSteps = 200;
constexpr double kDefaultSpan = 10;
// A coefficient below this relative size is rounding (eight units of the last place).
constexpr double kRoundingFloor = 8 * 2.220446049250313e-16;

// [tmin, tmax]: the Range option, the visible x range of explicit or locked limits, or from 0 to
// an end time found from the poles (10 when the poles tell nothing, as for pure integrators).
int32_t timeSpan(const LTIModel &m, int32_t discrete, double Ts, const double range[2], const ZRScale *scale,
                 double *mem, int32_t capacity, int32_t fill, double *tmin, double *tmax) {
  if (range[1] > range[0]) {
    if (const int32_t rc = checkFiniteRange(range)) return rc;
    *tmin = range[0];
    *tmax = range[1];
  } else if (scale && explicitOrLocked(scale->limitState[0])) {
    ZRXRange(scale, tmin, tmax);
  } else {
    *tmin = 0;
    double *work = mem + fill;
    if (m.kind == LTITransferFunction) {
      if (fill + CalcInterestingRangeWorkSize(m.degDen) >= capacity) return ZRErrPlotOverflow;
      const int32_t found = discrete ? CalcInterestingDiscreteTimeRange(m.den, m.degDen, Ts, work, tmax)
                                     : CalcInterestingTimeRange(m.den, m.degDen, work, tmax);
      if (found == kRootsFailed) return KRNErrNoConvergence;
    } else {
      if (fill + CalcInterestingSSRangeWorkSize(m.n) >= capacity) return ZRErrPlotOverflow;
      if (discrete) CalcInterestingDTimeSSRange(m.A, m.n, Ts, work, tmax);
      else CalcInterestingTimeSSRange(m.A, m.n, work, tmax);
    }
    if (!(*tmax > 0)) *tmax = kDefaultSpan;
  }
  if (!std::isfinite(*tmin) || !std::isfinite(*tmax) || !(*tmax > *tmin)) {
    *tmin = 0;
    *tmax = kDefaultSpan;
  }
  return 0;
}

// Whether the impulse response of a transfer function over den is the step response of the
// model with den divided by s: its constant coefficient is 0, or puts a root at 0 to within
// rounding. A small root r makes den[n] about -r den[n-1]; it is rounding when below a few units
// of the last place of the largest root, whose size rho is within a factor of the degree of
// max |den[k]/den[0]|^(1/k). Otherwise the numerator is multiplied by s, which is exact however
// slow a nonzero pole, at every time scale. (Logarithms: the coefficients of a model scaled in
// time span far more than the exponent range.)
bool integrates(const double *den, int32_t n) {
  if (den[n] == 0) return true;
  if (n == 0 || den[n - 1] == 0) return false;
  const double lead = std::log(std::fabs(den[0]));
  double logRho = -INFINITY;
  for (int32_t k = 1; k <= n; ++k)
    if (den[k] != 0) logRho = std::max(logRho, (std::log(std::fabs(den[k])) - lead) / k);
  return std::log(std::fabs(den[n])) <= std::log(n * kRoundingFloor) + logRho + std::log(std::fabs(den[n - 1]));
}

// The records being written: p of them from first, each with npts points.
struct Records {
  double *first;
  int32_t p, npts;
  int64_t stride() const { return 2 * int64_t{npts} + 7; }
  double *times(int32_t r) const { return first + r * stride() + 7; }
  double *values(int32_t r) const { return times(r) + npts; }
};

// The unit-impulse response of a discrete num/den.
void impulseRecursion(const double *num, int32_t degNum, const double *den, int32_t degDen, int32_t k1, double *y) {
  const int32_t r = degDen - degNum;
  const double a = 1 / den[0];
  for (int32_t k = 0; k <= k1; ++k) {
    if (k < r) {
      y[k] = 0;
      continue;
    }
    double s = k - r <= degNum ? num[k - r] : 0;
    for (int32_t j = 1; j <= std::min(k, degDen); ++j) s -= den[j] * y[k - j];
    y[k] = a * s;
  }
}

// x <- M x + g (n x n M, g null: none), through the spare vector.
void advance(const double *M, const double *g, double gain, int32_t n, double *x, double *spare) {
  for (int32_t i = 0; i < n; ++i) {
    double s = g ? g[i] * gain : 0;
    for (int32_t j = 0; j < n; ++j) s += M[int64_t{i} * n + j] * x[j];
    spare[i] = s;
  }
  std::copy_n(spare, n, x);
}

double outputOf(const double *C, const double *D, int32_t r, int32_t n, const double *x, double u) {
  double s = D ? D[r] * u : 0;
  for (int32_t j = 0; j < n; ++j) s += C[int64_t{r} * n + j] * x[j];
  return s;
}

// The unit-step response of x' = Phi x + Gamma u, y = C x + D u from rest at k = k0 .. k1 into
// the value areas of the p outputs from offset lead; x and spare are n values each.
int32_t stepSamples(KRNContext *ctx, const double *Phi, const double *Gamma, const double *C, const double *D,
                    int32_t n, int32_t p, int32_t k0, int32_t k1, const Records &rec, int32_t lead, double *x,
                    double *spare) {
  std::fill_n(x, n, 0.0);
  for (int32_t k = 0; k <= k1; ++k) {
    if (k % kAbortPollSteps == kAbortPollSteps - 1 && KRN_CheckAbort(ctx)) return KRNErrHalted;
    if (k >= k0)
      for (int32_t r = 0; r < p; ++r) rec.values(r)[lead + k - k0] = outputOf(C, D, r, n, x, 1);
    advance(Phi, Gamma, 1, n, x, spare);
  }
  return 0;
}

// The continuous response at t = k dt (k = k0 .. k1) into the value areas from offset lead.
int32_t continuousSamples(KRNContext *ctx, const LTIModel &m, Response kind, double dt, int32_t k0, int32_t k1,
                          const Records &rec, int32_t lead, TopScratch &top) {
  if (m.kind == LTITransferFunction) {
    const double *num = m.num, *den = m.den;
    int32_t degNum = m.degNum, n = m.degDen;
    if (kind == Response::impulse) {
      if (!integrates(den, n)) {
        double *times = top.take(degNum + 2); // the numerator times s
        if (!times) return ZRErrPlotOverflow;
        std::copy_n(num, degNum + 1, times);
        times[degNum + 1] = 0;
        num = times;
        ++degNum;
      } else {
        --n; // a pole at 0: the denominator divided by s
      }
    }
    // Simulated through the discretised realisation: the recursion of the discrete transfer
    // function would lose the response of a model of high order or small gain in the rounding
    // of its coefficients.
    double *Gamma = top.take(n), *Phi = top.take(int64_t{n} * n);
    double *work = top.take(ContToDiscreteZOHRealisationWorkSize(n));
    double *x = top.take(n), *spare = top.take(n), *d = top.take(1), *c = top.take(n);
    if (!Gamma || !Phi || !work || !x || !spare || !d || !c) return ZRErrPlotOverflow;
    ContToDiscreteZOHRealisation(num, degNum, den, n, dt, Phi, Gamma, c, d, work);
    return stepSamples(ctx, Phi, Gamma, c, d, n, 1, k0, k1, rec, lead, x, spare);
  }
  const int32_t n = m.n, p = m.p;
  double *Gamma = top.take(n), *Phi = top.take(int64_t{n} * n), *work = top.take(SSContToDiscreteZOHWorkSize(n, 1));
  double *x = top.take(n), *spare = top.take(n), *Dp = top.take(p), *Cp = top.take(int64_t{p} * n);
  if (!Gamma || !Phi || !work || !x || !spare || !Dp || !Cp) return ZRErrPlotOverflow;
  SSContToDiscreteZOH(m.A, m.B, n, 1, dt, Phi, Gamma, work);
  // The impulse response is the step response of (A, B, C A, C B).
  for (int32_t r = 0; r < p; ++r) {
    if (kind == Response::step) {
      Dp[r] = m.D ? m.D[r] : 0;
      std::copy_n(m.C + int64_t{r} * n, n, Cp + int64_t{r} * n);
      continue;
    }
    double cb = 0;
    for (int32_t j = 0; j < n; ++j) {
      cb += m.C[int64_t{r} * n + j] * m.B[j];
      double ca = 0;
      for (int32_t i = 0; i < n; ++i) ca += m.C[int64_t{r} * n + i] * m.A[int64_t{i} * n + j];
      Cp[int64_t{r} * n + j] = ca;
    }
    Dp[r] = cb;
  }
  return stepSamples(ctx, Phi, Gamma, Cp, Dp, n, p, k0, k1, rec, lead, x, spare);
}

// The discrete response y[0 .. k1] of each output into its value area from offset lead.
int32_t discreteSamples(KRNContext *ctx, const LTIModel &m, Response kind, int32_t k1, const Records &rec,
                        int32_t lead, TopScratch &top) {
  if (m.kind == LTITransferFunction) {
    double *y = rec.values(0) + lead;
    if (kind == Response::step) stepRecursion(m.num, m.degNum, m.den, m.degDen, k1, y);
    else impulseRecursion(m.num, m.degNum, m.den, m.degDen, k1, y);
    return 0;
  }
  const int32_t n = m.n;
  double *x = top.take(n), *spare = top.take(n);
  if (!x || !spare) return ZRErrPlotOverflow;
  // The initial state is held in B; the input is then zero.
  if (kind == Response::initial) std::copy_n(m.B, n, x);
  else std::fill_n(x, n, 0.0);
  for (int32_t k = 0; k <= k1; ++k) {
    if (k % kAbortPollSteps == kAbortPollSteps - 1 && KRN_CheckAbort(ctx)) return KRNErrHalted;
    const double u = kind == Response::step ? 1 : kind == Response::impulse && k == 0 ? 1 : 0;
    for (int32_t r = 0; r < m.p; ++r) rec.values(r)[lead + k] = outputOf(m.C, m.D, r, n, x, u);
    advance(m.A, kind == Response::initial ? nullptr : m.B, u, n, x, spare);
  }
  return 0;
}

// y[0 .. k1] spread in place to the staircase y0, then (y[k-1], y[k]) for k = 1 .. k1.
void spreadStairs(double *y, int32_t k1) {
  for (int32_t k = k1; k >= 1; --k) {
    y[2 * k] = y[k];
    y[2 * k - 1] = y[k - 1];
  }
}

int32_t AddTimeResp(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                    const LTIModel &m, int32_t discrete, double Ts, int32_t optDepth, const ZRDrawAttr *attr,
                    double id, double index, ZRScale *scale, Response kind) {
  double delay = 0, range[2];
  int32_t rc = GetOptions(ctx, optDepth, discrete, &delay, nullptr, nullptr, range);
  if (rc != 0) return rc;
  double tmin = 0, tmax = 0;
  // The span of the model that is simulated: an impulse response over a denominator with a root
  // at 0 is the step response over the denominator divided by s.
  LTIModel simulated = m;
  if (!discrete && kind == Response::impulse && m.kind == LTITransferFunction && integrates(m.den, m.degDen))
    --simulated.degDen;
  if ((rc = timeSpan(simulated, discrete, Ts, range, scale, mem, capacity, *fill, &tmin, &tmax)) != 0) return rc;
  const bool tf = m.kind == LTITransferFunction;
  const int32_t p = tf ? 1 : m.p;

  Records rec{mem + *fill, p, 0};
  int32_t lead = 0, k0 = 0, k1 = 0, ks = 0;
  double dt = 0;
  enum class Grid { line, stairs, markers } grid = Grid::line;
  if (!discrete) {
    // The response is defined from 0: a span that starts before it is sampled from 0 to its
    // end, the part before 0 being the two leading zero points. (A span from 0 is the model's:
    // a delay shifts the whole of it.)
    const bool beforeZero = tmin < 0;
    tmin -= delay;
    tmax -= delay;
    dt = (beforeZero && tmax > 0 ? tmax : tmax - tmin) / kGridSteps;
    const double k0d = std::trunc(tmin / dt);
    if (k0d > 0) {
      if (k0d + kGridSteps > kMaxSamples) return KRNErrObjectTooLarge;
      k0 = static_cast<int32_t>(k0d);
      dt = tmin / k0;
    }
    k1 = k0 + kGridSteps;
    lead = tmin <= 0 ? 2 : 0;
    rec.npts = kGridSteps + 1 + lead;
  } else {
    const double k1d = std::max(ceilPeriods(tmax / Ts), 0.0), kfd = floorPeriods(tmin / Ts);
    if (k1d > kMaxSamples) return KRNErrObjectTooLarge;
    k1 = static_cast<int32_t>(k1d);
    const uint32_t style = attr[0].style;
    if ((style & ZRStyleStairsMask) == ZRStyleStairs) grid = Grid::stairs;
    else if ((style & ZRStyleKindMask) >= ZRStyleNoLine) grid = Grid::markers;
    if (grid == Grid::stairs) {
      lead = tmin <= 0 ? 2 : 0;
      rec.npts = lead + 2 * k1 + 1;
    } else if (grid == Grid::line) {
      lead = (tmin <= 0 ? 1 : 0) + (tmin < -Ts ? 1 : 0);
      rec.npts = lead + k1 + 1;
    } else {
      if (tmin <= 0 && k1d - kfd + 1 > kMaxSamples) return KRNErrObjectTooLarge;
      ks = tmin <= 0 ? static_cast<int32_t>(kfd) : 0;
      lead = ks < 0 ? -ks : 0;
      rec.npts = k1 - ks + 1;
    }
  }
  const int64_t recordSlots = int64_t{p} * rec.stride();
  if (*fill + recordSlots >= capacity) return ZRErrPlotOverflow;
  TopScratch top{mem, capacity, *fill + recordSlots};

  rc = discrete ? discreteSamples(ctx, m, kind, k1, rec, lead, top)
                : continuousSamples(ctx, m, kind, dt, k0, k1, rec, lead, top);
  if (rc != 0) return rc;

  // Times and leading values, and the staircase spread.
  for (int32_t r = 0; r < p; ++r) {
    double *t = rec.times(r), *y = rec.values(r);
    if (!discrete) {
      if (lead) {
        t[0] = tmin + delay;
        t[1] = delay;
        y[0] = y[1] = 0;
      }
      for (int32_t k = k0; k <= k1; ++k) t[lead + k - k0] = k * dt + delay;
    } else if (grid == Grid::stairs) {
      spreadStairs(y + lead, k1);
      if (lead) {
        t[0] = tmin;
        t[1] = 0;
        y[0] = y[1] = 0;
      }
      t[lead] = 0;
      for (int32_t k = 1; k <= k1; ++k) t[lead + 2 * k - 1] = t[lead + 2 * k] = k * Ts;
    } else if (grid == Grid::line) {
      int32_t at = 0;
      if (tmin <= 0) t[at++] = tmin;
      if (tmin < -Ts) t[at++] = -Ts;
      for (int32_t i = 0; i < lead; ++i) y[i] = 0;
      for (int32_t k = 0; k <= k1; ++k) t[lead + k] = k * Ts;
    } else {
      for (int32_t k = ks; k <= k1; ++k) t[k - ks] = k * Ts;
      for (int32_t i = 0; i < lead; ++i) y[i] = 0;
    }
  }

  if (nargout >= 1) {
    if (p == 0) return pushEmpty(ctx, nargout >= 2 ? 2 : 1);
    if (nargout >= 2 && (rc = pushColumns(ctx, rec.npts, 1, rec.times(0), 0)) != 0) return rc;
    return pushColumns(ctx, rec.npts, p, rec.values(0), rec.stride());
  }
  for (int32_t r = 0; r < p; ++r) {
    double *h = rec.first + r * rec.stride();
    const ZRDrawAttr &a = attr[tf ? 0 : r];
    h[ZRRecKind] = ZRRecPolyline;
    h[ZRRecId] = id;
    h[ZRRecIx] = index;
    h[ZRRecStyle] = static_cast<int32_t>(a.style);
    h[ZRRecColour] = colourValue(a);
    h[ZRRecLength] = 2 * int64_t{rec.npts} + 1;
    h[ZRRecData] = rec.npts;
    expandFinite(scale, rec.times(r), rec.values(r), rec.npts);
  }
  *fill += static_cast<int32_t>(int64_t{p} * rec.stride());
  return 0;
}

} // namespace

int32_t ZRPlotAddStep(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                      LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *, int32_t,
                      const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  return AddTimeResp(ctx, nargout, mem, capacity, fill, *model, discrete, Ts, optDepth, attr, id, index, scale,
                     Response::step);
}

int32_t ZRPlotAddImpulse(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                         LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *, int32_t,
                         const ZRDrawAttr *attr, double id, double index, ZRScale *scale) {
  return AddTimeResp(ctx, nargout, mem, capacity, fill, *model, discrete, Ts, optDepth, attr, id, index, scale,
                     Response::impulse);
}

int32_t ZRXF_Initial(int32_t discrete, KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale,
                     double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  if (scale == nullptr || mem == nullptr || fill == nullptr) return KRNErrBadContext;
  const int32_t d = discrete ? 1 : 0;
  const bool longForm = nargin >= 5 + d && !isTextOrStruct(ctx, nargin - (4 + d));
  const int32_t P = (longForm ? 5 : 3) + d;
  const bool hasOptions = nargin >= P + 1 && isStruct(ctx, nargin - (P + 1));
  double id = -1;
  if (nargin >= P + 2 + (hasOptions ? 1 : 0)) {
    if ((rc = KRN_PopReal(ctx, &id)) != 0) return rc;
    --nargin;
  }
  Style style;
  const bool hasStyle = nargin >= P + 1 + (hasOptions ? 1 : 0);
  if (hasStyle && (rc = styleAt(ctx, 0, &style)) != 0) return rc;
  // The style stays on the stack (its bytes are read after option values come and go above it).
  const int32_t x0Depth = (hasStyle ? 1 : 0) + (hasOptions ? 1 : 0);
  if (nargin != P + x0Depth) return KRNErrBadArg;
  const int32_t optDepth = hasOptions ? (hasStyle ? 1 : 0) : -1;
  Matrix x0, A, B, C, D;
  if ((rc = matrixAt(ctx, x0Depth, &x0)) != 0) return rc;
  if (x0.cols > 1) return KRNErrNonColumnVector;
  const int32_t n = x0.cols == 0 ? 0 : x0.rows;
  double Ts = 1;
  if (discrete) {
    if ((rc = KRN_GetReal(ctx, x0Depth + 1, &Ts)) != 0) return rc;
    if ((rc = checkSamplingPeriod(Ts)) != 0) return rc;
  }
  // Arguments from 1: A, [B,] C, [D]; B and D take part in the checks only.
  int32_t p = -1;
  if (longForm) {
    if ((rc = matrixAt(ctx, nargin - 4, &D)) != 0) return rc;
    if (D.rows > 0) p = D.rows;
  }
  if ((rc = matrixAt(ctx, nargin - (longForm ? 3 : 2), &C)) != 0) return rc;
  if (p < 0) p = C.rows;
  if (C.rows != p || C.cols != n) return KRNErrIncompatibleSize;
  if (longForm) {
    if ((rc = matrixAt(ctx, nargin - 2, &B)) != 0) return rc;
    if ((B.cols != D.cols && B.cols != 0) || (B.rows != n && B.rows != 0)) return KRNErrIncompatibleSize;
  }
  if ((rc = matrixAt(ctx, nargin - 1, &A)) != 0) return rc;
  if (A.rows != n || A.cols != n) return KRNErrIncompatibleSize;

  if (nargout < 1) {
    const int64_t payload = d + 2 + int64_t{n} * n + int64_t{p} * n + n;
    if ((rc = checkRoom(ZRRecData + payload, capacity, fill)) != 0) return rc;
    if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
    const ZRDrawAttr recordAttr{ZRStyleDefault, 0, 0, 0};
    double *out = appendRecord(mem, fill, discrete ? ZRRecDInitial : ZRRecInitial, id, 1, recordAttr,
                               static_cast<int32_t>(payload));
    if (discrete) *out++ = Ts;
    *out++ = n;
    *out++ = p;
    out = std::copy_n(A.re, int64_t{n} * n, out);
    out = std::copy_n(C.re, int64_t{p} * n, out);
    std::copy_n(x0.re, n, out);
  }
  ZRDrawAttr *table = nullptr;
  if ((rc = styleTable(ctx, style, p, &table)) != 0) return rc;
  LTIModel model{};
  model.kind = LTIStateSpace;
  model.A = const_cast<double *>(A.re);
  model.B = const_cast<double *>(x0.re); // the initial state stands in for B
  model.C = const_cast<double *>(C.re);
  model.n = n;
  model.m = 1;
  model.p = p;
  // Continuously, C e^(At) x0 is the impulse response of (A, x0, C, 0); discretely the state
  // runs from x0 with no input: C A^k x0 from k = 0.
  rc = AddTimeResp(ctx, nargout, mem, capacity, fill, model, discrete, Ts, optDepth, table, id, 1, scale,
                   discrete ? Response::initial : Response::impulse);
  if (rc != 0) return rc;
  KRN_RemoveObjects(ctx, nargout > 0 ? nargout : 0, nargin);
  return nargout < 0 ? KRN_PushVoid(ctx) : 0;
}
