// `hstep`: the step response of a sampled-data chain, a discrete controller C(z) (period Ts)
// whose output is held over each period and drives a continuous plant P(s), computed exactly
// at s fine instants per period so that the curve shows the plant's output between samples.
//
// The plant is discretised at the fine step h = Ts/s; the controller with z^s in place of z
// holds its output constant over each group of s fine steps, so the chain at the fine rate is
// Num(z) = numD(z^s) numP(z) over Den(z) = denD(z^s) denP(z). The fine-rate polynomials and the
// discretisation's work lie at the top of the stream; the response is computed in the record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/control/control_plots.h"

using namespace plotcmd;
using namespace ctlplot;

namespace {

constexpr double kMaxFineSteps = 100000;
constexpr int32_t kPointsPerCurve = 200;
constexpr int32_t kMinStepsPerPeriod = 6;

// A transfer-function row of an hstep pair, its leading numerator zeros removed.
struct Pair {
  Matrix num, den;
};

// out (degA * s + degB + 1) <- a(z^s) b(z).
void stretchedProduct(const double *a, int32_t degA, const double *b, int32_t degB, int32_t s, double *out) {
  const int64_t deg = int64_t{degA} * s + degB;
  std::fill_n(out, deg + 1, 0.0);
  for (int32_t j = 0; j <= degA; ++j)
    for (int32_t c = 0; c <= degB; ++c) out[int64_t{s} * j + c] += a[j] * b[c];
}

int32_t ZRPlotAddHStep(double *mem, int32_t capacity, int32_t *fill, const LTIModel &D, const LTIModel &C, double Ts,
                       const ZRDrawAttr &attr, double id, double index, ZRScale *scale) {
  double tmin = 0, tmax = 0;
  if (scale && (scale->limitState[0] & ~ZRLimitBlocked) >= ZRLimitExplicit) {
    ZRXRange(scale, &tmin, &tmax);
  } else {
    const int64_t work = std::max(CalcInterestingRangeWorkSize(D.degDen), CalcInterestingRangeWorkSize(C.degDen));
    if (*fill + work >= capacity) return ZRErrPlotOverflow;
    double discreteEnd = 0, continuousEnd = 0;
    if (CalcInterestingDiscreteTimeRange(D.den, D.degDen, Ts, mem + *fill, &discreteEnd) == kRootsFailed ||
        CalcInterestingTimeRange(C.den, C.degDen, mem + *fill, &continuousEnd) == kRootsFailed)
      return KRNErrNoConvergence;
    // The end follows every nonzero pole, however slow: a span the fine grid cannot hold is
    // refused (109), as a sampling period too short for the span is.
    tmax = discreteEnd + continuousEnd;
  }
  // A span that covers no sampling period (every pole at the origin) takes the default span.
  const double periods = std::ceil(tmax / Ts) - std::floor(tmin / Ts);
  if (!(periods >= 1) || !std::isfinite(tmin)) {
    tmin = 0;
    tmax = 10;
  }
  const double N = std::ceil(tmax / Ts) - std::floor(tmin / Ts);
  if (!(N < kMaxFineSteps)) return KRNErrObjectTooLarge;
  const int32_t s = std::max(kPointsPerCurve / static_cast<int32_t>(N), kMinStepsPerPeriod);
  const double h = Ts / s;
  const double fineEnd = tmax * s / Ts;
  if (!(std::fabs(fineEnd) <= kMaxFineSteps)) return KRNErrObjectTooLarge;
  const int32_t k0 = std::max(static_cast<int32_t>(std::floor(tmin * s / Ts)), 0);
  const int32_t k1 = static_cast<int32_t>(std::ceil(fineEnd));
  const int32_t lead = tmin <= 0 ? 2 : 0;
  const int32_t samples = k1 >= k0 ? k1 - k0 + 1 : 0;
  const int32_t npts = samples + lead;

  // The record holds all k1 + 1 values before the first k0 are dropped.
  const int64_t recordSlots = ZRRecData + 1 + int64_t{npts} + lead + std::max<int64_t>(k1 + 1, 0);
  if (*fill + recordSlots >= capacity) return ZRErrPlotOverflow;
  const int32_t n = C.degDen, mP = C.degNum == n ? n : n - 1;
  const int32_t degNum = D.degNum * s + mP, degDen = D.degDen * s + n;
  TopScratch top{mem, capacity, *fill + recordSlots};
  double *numP = top.take(n + 1), *denP = top.take(n + 1), *work = top.take(ContToDiscreteZOHWorkSize(n));
  double *Num = top.take(int64_t{degNum} + 1), *Den = top.take(int64_t{degDen} + 1);
  if (!numP || !denP || !work || !Num || !Den) return ZRErrPlotOverflow;
  if (ContToDiscreteZOH(C.num, C.degNum, C.den, n, h, numP, denP, work) == kRootsFailed) return KRNErrNoConvergence;
  stretchedProduct(D.num, D.degNum, numP, mP, s, Num);
  stretchedProduct(D.den, D.degDen, denP, n, s, Den);

  double *data = mem + *fill + ZRRecData;
  double *t = data + 1, *y = t + npts;
  // The unit-step response at the fine rate, from rest, for k = 0 .. k1.
  double *v = y + lead;
  stepRecursion(Num, degNum, Den, degDen, k1, v);
  if (k0 > 0 && samples > 0) std::memmove(v, v + k0, sizeof(double) * samples);
  if (lead) {
    t[0] = tmin;
    t[1] = 0;
    y[0] = y[1] = 0;
  }
  for (int32_t k = k0; k <= k1; ++k) t[lead + k - k0] = Ts * k / s;
  data[0] = npts;
  appendRecord(mem, fill, ZRRecPolyline, id, index, attr, 2 * npts + 1);
  expandFinite(scale, t, y, npts);
  return 0;
}

// One row of a pair (a single row serves every curve), as given: 20 for a denominator whose
// leading coefficient is zero (it is divided by) or a numerator of more columns.
int32_t rowOf(const Pair &pair, int32_t k, LTIModel *model) {
  const int32_t rn = pair.num.rows > 1 ? k : 0, rd = pair.den.rows > 1 ? k : 0;
  *model = LTIModel{};
  model->num = const_cast<double *>(pair.num.re + int64_t{rn} * pair.num.cols);
  model->den = const_cast<double *>(pair.den.re + int64_t{rd} * pair.den.cols);
  model->degNum = pair.num.cols - 1;
  model->degDen = pair.den.cols - 1;
  return model->den[0] == 0 || model->degNum > model->degDen ? KRNErrIncompatibleSize : 0;
}

} // namespace

int32_t ZRXF_HStep(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  double id = -1;
  if (nargin == 7) {
    if ((rc = popSingleId(ctx, &id)) != 0) return rc;
    --nargin;
  }
  Style style;
  const int32_t styleDepth = nargin == 6 ? 1 : 0;
  if (nargin == 6 && (rc = styleAt(ctx, 0, &style)) != 0) return rc;
  // The style stays on top; the five model arguments lie below it.
  Pair plant, controller;
  Matrix TsArg;
  if ((rc = matrixAt(ctx, styleDepth, &plant.den)) != 0 || (rc = matrixAt(ctx, styleDepth + 1, &plant.num)) != 0 ||
      (rc = matrixAt(ctx, styleDepth + 2, &TsArg)) != 0 || (rc = matrixAt(ctx, styleDepth + 3, &controller.den)) != 0 ||
      (rc = matrixAt(ctx, styleDepth + 4, &controller.num)) != 0)
    return rc;
  if (plant.num.rows != plant.den.rows || controller.num.rows != controller.den.rows) return KRNErrIncompatibleSize;
  if (TsArg.numel() != 1) return KRNErrBadArg;
  const double Ts = TsArg.re[0];
  if ((rc = checkSamplingPeriod(Ts)) != 0) return rc;
  const int32_t rD = controller.num.rows, rC = plant.num.rows;
  const bool empty = rD == 0 || rC == 0 || controller.num.cols == 0 || controller.den.cols == 0 ||
                     plant.num.cols == 0 || plant.den.cols == 0;
  // Two pairs of several rows give as many curves as the shorter one has rows.
  const int32_t curves = empty ? 0 : rD > 1 && rC > 1 ? std::min(rD, rC) : std::max(rD, rC);
  for (int32_t k = 0; k < curves; ++k) {
    LTIModel D, C;
    if ((rc = rowOf(controller, k, &D)) != 0 || (rc = rowOf(plant, k, &C)) != 0) return rc;
  }
  if (curves > 0 && (rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  for (int32_t k = 0; k < curves; ++k) {
    LTIModel D, C;
    rowOf(controller, k, &D);
    rowOf(plant, k, &C);
    ZRDrawAttr attr;
    if ((rc = decode(style, k, ZRStyleDefault, &attr)) != 0) return rc;
    if ((rc = ZRPlotAddHStep(mem, capacity, fill, D, C, Ts, attr, id, k + 1, scale)) != 0) return rc;
    if (id >= 0) ++id;
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
