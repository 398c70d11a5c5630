// `fplot`: a user function of one variable plotted as one polyline whose samples are chosen
// adaptively at the subplot's current pixel scale. The step halves (down to a thousandth of the
// range) where a straight-line prediction from the last two samples misses the function by half
// a pixel or more, and doubles (up to a hundredth) where it misses by less than a fifth.
//
// The function is called through the machine's re-entry protocol: the command's state is a 1 x 8
// real vector on the value stack above its arguments, and the samples accumulate in the plot
// stream after the records already written (x values from fill + 7, y values from fill + 7 + N),
// where the finished record is assembled in place. Nothing is written beyond the sample area of
// N samples, which itself ends inside the stream's capacity: a curve that needs more answers
// 10001, so that the memory grows and the command runs again. Every step advances x by at least
// one representable number and the range is finite, so the sampling always ends.
#include <cmath>

#include "graphics/plot_command_support.h"
#include "vm/vm.h"

using namespace plotcmd;

namespace {

enum : int32_t {
  kCapacity,  // N, the samples the stream can hold
  kCount,     // n, the samples kept so far
  kXMax,
  kX,         // x of the sample being evaluated
  kMinStep,
  kMaxStep,
  kStep,
  kNargin,    // nargin of the first call
  kStateSize
};

constexpr int32_t kMinFreeSlots = 16;

bool finite(double v) { return std::isfinite(v); }

// Extra arguments passed to the function after x.
int32_t extraCount(int32_t nargin) { return nargin > 4 ? nargin - 4 : 0; }

// Pushes x and the extra arguments and calls the function (at the bottom of the arguments).
int32_t evaluate(KRNContext *ctx, int32_t nargin, double x) {
  int32_t rc = KRN_PushReal(ctx, x);
  if (rc == 0) rc = KRN_PickObjects(ctx, 2, extraCount(nargin));
  if (rc != 0) return rc;
  const int32_t extra = extraCount(nargin);
  return KRN_ExecUFnFromXFn(ctx, extra ? 2 * nargin - 3 : nargin + 1, 1 + extra, 1, 1);
}

double *stateOnTop(KRNContext *ctx) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (KRN_GetMatrix(ctx, 0, &rows, &cols, &re, &im) != 0 || rows != 1 || cols != kStateSize || im) return nullptr;
  return re;
}

int32_t start(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "f[RSr");
  if (rc != 0) return rc;
  double a = 0, b = 0;
  if (explicitOrLocked(scale->limitState[0])) ZRXRange(scale, &a, &b);
  const bool visible = finite(a) && finite(b) && a < b;
  Matrix limits;
  if (nargin >= 2 && (rc = matrixAt(ctx, nargin - 2, &limits)) != 0) return rc;
  if (limits.numel() != 0 && limits.numel() != 2) return KRNErrBadSize;
  if (limits.numel() == 2) {
    const double l0 = limits.re[0], l1 = limits.re[1];
    if (visible) {
      a = std::fmax(a, l0);
      b = std::fmin(b, l1);
    } else {
      a = l0;
      b = l1;
    }
    if (a > b) {
      KRN_RemoveObjects(ctx, 0, nargin);
      return 0;
    }
  } else if (!visible) {
    a = -5;
    b = 5;
  }
  if (!finite(a) || !finite(b)) return KRNErrOutOfRangeArg; // the sampling would never end
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  if (*fill + kMinFreeSlots >= capacity) return ZRErrPlotOverflow;
  double *s = nullptr;
  if ((rc = KRN_PushMatrix(ctx, 1, kStateSize, &s, nullptr)) != 0) return rc;
  s[kCapacity] = (capacity - *fill - 7) / 2;
  s[kCount] = 0;
  s[kXMax] = b;
  s[kX] = a;
  s[kMinStep] = (b - a) / 1000;
  s[kMaxStep] = s[kStep] = (b - a) / 100;
  s[kNargin] = nargin;
  return evaluate(ctx, nargin, a);
}

// The record in place of the samples: y values moved next to the n x values, the header, the
// fill advanced past it; then the limits and the removal of the arguments and the state.
int32_t finish(KRNContext *ctx, const double *s, ZRScale *scale, double *mem, int32_t *fill) {
  const int32_t nargin = wholeNumber(s[kNargin]), n = wholeNumber(s[kCount]), capacityN = wholeNumber(s[kCapacity]);
  Style style;
  double id = -1;
  int32_t rc = 0;
  // The arguments lie below the state: argument p at depth nargin - p + 1.
  if (nargin > 2 && (rc = styleAt(ctx, nargin - 2, &style)) != 0) return rc;
  ZRDrawAttr attr;
  if ((rc = decode(style, 0, ZRStyleDefault, &attr)) != 0) return rc;
  if (nargin > 3 && (rc = KRN_GetReal(ctx, nargin - 3, &id)) != 0) return rc;
  double *x = mem + *fill + ZRRecData + 1;
  double *y = x + n;
  for (int32_t k = 0; k < n; ++k) y[k] = x[capacityN + k];
  double *data = appendRecord(mem, fill, ZRRecPolyline, id, 1, attr, 2 * n + 1);
  data[0] = n;
  ZRExpandLimits(scale, x, y, nullptr, n);
  KRN_RemoveObjects(ctx, 0, nargin + 1);
  return 0;
}

int32_t resume(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  const int32_t results = -nargin - 1;
  if (results < 1) return KRNErrTooManyArgout; // the function gave no value
  if (results > 1) KRN_RemoveObjects(ctx, 1, results - 1);
  double value = 0;
  int32_t rc = KRN_PopReal(ctx, &value);
  if (rc != 0) return rc;
  double *s = stateOnTop(ctx);
  if (s == nullptr) return KRNErrIllegal;
  const int32_t capacityN = wholeNumber(s[kCapacity]);
  int32_t n = wholeNumber(s[kCount]);
  // The sample area must still lie inside the stream (the function may have plotted meanwhile).
  if (capacityN < 1 || n < 0 || n > capacityN || *fill < 0 ||
      int64_t{*fill} + ZRRecData + 1 + 2 * int64_t{capacityN} > capacity)
    return ZRErrPlotOverflow;
  double *x = mem + *fill + ZRRecData + 1, *y = x + capacityN;
  double h = s[kStep];
  bool measured = false;
  double d = 0;
  if (n >= 2) {
    const double predicted = y[n - 1] + h * (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
    const double deviation = std::fabs(predicted - value);
    ZRApplyDiffScale(scale, nullptr, &deviation, nullptr, 1, nullptr, &d);
    d = std::fabs(d);
    measured = true;
  }
  if (measured && h > s[kMinStep] && d >= 0.5) {
    h = std::fmax(h / 2, s[kMinStep]); // the sample is dropped
  } else {
    if (n >= capacityN) return ZRErrPlotOverflow;
    x[n] = s[kX];
    y[n] = value;
    s[kCount] = ++n;
    if (s[kX] >= s[kXMax]) return finish(ctx, s, scale, mem, fill);
    if (measured && h < s[kMaxStep] && d < 0.2) h = std::fmin(2 * h, s[kMaxStep]);
  }
  double next = x[n - 1] + h;
  if (!(next > x[n - 1])) next = std::nextafter(x[n - 1], INFINITY);
  s[kStep] = h;
  s[kX] = std::fmin(next, s[kXMax]);
  return evaluate(ctx, wholeNumber(s[kNargin]), s[kX]);
}

} // namespace

int32_t ZRXF_FPlot(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill,
                   void *) {
  return nargin >= 0 ? start(ctx, nargin, scale, mem, capacity, fill) : resume(ctx, nargin, scale, mem, capacity, fill);
}
