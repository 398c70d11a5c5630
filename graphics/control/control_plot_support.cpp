// Helpers of the control-design commands: the response options and `responseset`, argument
// tests, leading zeros and properness of transfer functions, the scratch stream of a command
// without a subplot, response matrices, limits and style tables. No state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/control/control_plots.h"
#include "runtime/lists.h"
#include "runtime/streams.h"

namespace ctlplot {

// GetOptions looks the option names up in this table, and responseset builds its structure from
// it; the KRNOptEnd entry closes it.
const KRNOptDescr responseOptTable[] = {
    {"Delay", KRNOptReal, 0, {}, {{0, 0, 0, 0}}},
    {"NegFreq", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"Range", KRNOptAny, 1, {}, {{0, 0, 0, 0}}},
    {"tOnly", KRNOptBoolean, 1, {}, {{0, 0, 0, 0}}},
    {"", KRNOptEnd, 0, {}, {{0, 0, 0, 0}}},
};

namespace {

// The Range option on top of the stack (its pick has pushed it): two elements or none.
int32_t readRange(KRNContext *ctx, double *range) {
  uint8_t changed = 0;
  // The value is converted to floating point in place before its elements are read. Two elements
  // fill range, none leaves range as the caller set it, and any other count is a size error. The
  // value is removed in every case, so the stack is as it was before the pick.
  int32_t rc = KRN_NumToFloat(ctx, 0, false, &changed);
  int32_t ndims = 0, numel = 0, dims[16];
  double *re = nullptr;
  if (rc == 0) rc = KRN_GetDoubleArray(ctx, 0, &ndims, dims, &numel, &re, nullptr);
  if (rc == 0 && numel == 2) {
    range[0] = re[0];
    range[1] = re[1];
  } else if (rc == 0 && numel != 0) {
    rc = KRNErrBadSize;
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return rc;
}

} // namespace

int32_t GetOptions(KRNContext *ctx, int32_t optDepth, int32_t discrete, double *delay, uint8_t *negFreq,
                   uint8_t *tOnly, double *range) {
  // Outputs are reset first, so an absent structure or a missing field leaves neutral values.
  if (delay) *delay = 0;
  if (negFreq) *negFreq = 0;
  if (tOnly) *tOnly = 0;
  if (range) range[0] = range[1] = 0;
  if (optDepth < 0) return 0;
  int32_t rc = 0;
  if (delay) {
    if ((rc = KRNGetRealOpt(ctx, optDepth, "Delay", responseOptTable, 0, delay)) != 0) return rc;
    if (!std::isfinite(*delay)) return KRNErrOutOfRangeArg; // no time can be shifted by it
    if (discrete && *delay != 0) {
      static const char warning[] = "Delay option is ignored for discrete-time responses.";
      // sizeof counts the terminating NUL, which is not written.
      KRN_Write(ctx, 2, reinterpret_cast<const uint8_t *>(warning), sizeof warning - 1);
      KRN_WriteEol(ctx, 2);
    }
  }
  if (negFreq && (rc = KRNGetBooleanOpt(ctx, optDepth, "NegFreq", responseOptTable, 0, negFreq)) != 0) return rc;
  if (range) {
    rc = KRNPickStructOpt(ctx, optDepth, "Range", responseOptTable);
    if (rc == 0) rc = readRange(ctx, range);
    // A structure without a Range field is accepted. NaN ends are refused here, while infinite
    // ends are left to checkFiniteRange.
    if (rc != 0 && rc != KRNErrUndefinedField) return rc;
    if (std::isnan(range[0]) || std::isnan(range[1])) return KRNErrOutOfRangeArg;
  }
  if (tOnly && (rc = KRNGetBooleanOpt(ctx, optDepth, "tOnly", responseOptTable, 0, tOnly)) != 0) return rc;
  return 0;
}

bool isStruct(KRNContext *ctx, int32_t depth) { return KRN_IsStruct(ctx, depth) != 0; }

bool isTextOrStruct(KRNContext *ctx, int32_t depth) { return KRN_IsCharArray(ctx, depth) || isStruct(ctx, depth); }

int32_t checkSamplingPeriod(double Ts) { return Ts > 0 && std::isfinite(Ts) ? 0 : KRNErrOutOfRangeArg; }

double ceilPeriods(double ratio) {
  const double whole = std::nearbyint(ratio);
  // The tolerance grows with the ratio: 1000.0000005 is within 1e-6 of 1000 and counts as 1000,
  // while 2.5 is far from a whole number and gives 3.
  return std::fabs(ratio - whole) <= 1e-9 * std::fmax(1, std::fabs(ratio)) ? whole : std::ceil(ratio);
}

double floorPeriods(double ratio) {
  const double whole = std::nearbyint(ratio);
  return std::fabs(ratio - whole) <= 1e-9 * std::fmax(1, std::fabs(ratio)) ? whole : std::floor(ratio);
}

int32_t checkFiniteRange(const double range[2]) {
  return std::isfinite(range[0]) && std::isfinite(range[1]) ? 0 : KRNErrOutOfRangeArg;
}

int32_t leadingZeros(const double *p, int32_t deg) {
  int32_t z = 0;
  while (z < deg && p[z] == 0) ++z;
  return z;
}

int32_t stripTransferFunction(const double *num, int32_t degNum, const double *den, int32_t degDen,
                              int32_t properness, LTIModel *model) {
  const int32_t zn = leadingZeros(num, degNum), zd = leadingZeros(den, degDen);
  model->kind = LTITransferFunction;
  // The model points into the caller's arrays past their zeros, and nothing is copied, so those
  // arrays must outlive the model.
  model->num = const_cast<double *>(num + zn);
  model->den = const_cast<double *>(den + zd);
  model->degNum = degNum - zn;
  model->degDen = degDen - zd;
  // Properness is judged on the stripped degrees: [0 1 2] over [1 3] is degree 1 over degree 1,
  // which is proper but not strictly proper.
  if (model->den[0] == 0) return KRNErrIncompatibleSize; // a denominator of zeros
  if (properness == 1 && model->degDen < model->degNum) return KRNErrIncompatibleSize;
  if (properness == 2 && model->degDen <= model->degNum) return KRNErrIncompatibleSize;
  return 0;
}

void scratchStream(KRNContext *ctx, int64_t reserved, ScratchStream *s) {
  uint32_t bytes = 0;
  void *base = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &base);
  // Counted in 8-byte units: 1000 units with 10 reserved leave 990, so the stream starts 495 units
  // in and holds 495.
  int64_t units = bytes / 8 - reserved;
  if (units < 0) units = 0;
  s->mem = static_cast<double *>(base) + units / 2;
  s->capacity = static_cast<int32_t>(units - units / 2);
  s->fill = 0;
}

void useScratchStreamIfNone(KRNContext *ctx, int64_t reserved, ScratchStream *s, double **mem, int32_t *capacity,
                            int32_t **fill, ZRScale **scale) {
  if (*mem != nullptr) return;
  scratchStream(ctx, reserved, s);
  *mem = s->mem;
  *capacity = s->capacity;
  *fill = &s->fill;
  *scale = nullptr;
}

int32_t popSingleId(KRNContext *ctx, double *id) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr;
  const int32_t rc = KRN_PopMatrix(ctx, &rows, &cols, &re, nullptr);
  if (rc != 0) return rc;
  if (int64_t{rows} * cols != 1) return KRNErrBadArg;
  *id = re[0];
  return 0;
}

void stepRecursion(const double *num, int32_t degNum, const double *den, int32_t degDen, int32_t k1, double *y) {
  // With r the relative degree, the first r samples are 0. For num [1] and den [1 -0.5], r = 1 and
  // y = 0, 1, 1.5, 1.75, ..., tending to 2.
  const int32_t r = degDen - degNum;
  const double a = 1 / den[0];
  double input = 0; // num[0] + ... + num[k - r], up to the last coefficient
  for (int32_t k = 0; k <= k1; ++k) {
    if (k < r) {
      y[k] = 0;
      continue;
    }
    if (k - r <= degNum) input += num[k - r];
    double s = input;
    // j stops at k, so only outputs already computed enter the sum.
    for (int32_t j = 1; j <= std::min(k, degDen); ++j) s -= den[j] * y[k - j];
    y[k] = a * s;
  }
}

int32_t pushColumns(KRNContext *ctx, int32_t rows, int32_t cols, const double *first, int64_t stride) {
  double *re = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, rows, cols, &re, nullptr);
  // An empty matrix is pushed but not filled.
  if (rc != 0 || rows <= 0 || cols <= 0) return rc;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t c = 0; c < cols; ++c) re[static_cast<int64_t>(i) * cols + c] = first[c * stride + i];
  return 0;
}

int32_t pushEmpty(KRNContext *ctx, int32_t nargout) {
  for (int32_t k = 0; k < nargout; ++k) {
    const int32_t rc = KRN_PushEmptyArray(ctx);
    if (rc != 0) return rc;
  }
  return 0;
}

void expandFinite(ZRScale *scale, const double *x, const double *y, int32_t n) {
  if (scale == nullptr) return;
  bool grown = false;
  // Each run of points with both coordinates finite is passed on its own: x = [1, NaN, 3, 4] gives
  // the runs [1] and [3, 4].
  for (int32_t i = 0; i < n;) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      ++i;
      continue;
    }
    int32_t end = i + 1;
    while (end < n && std::isfinite(x[end]) && std::isfinite(y[end])) ++end;
    ZRExpandLimits(scale, x + i, y + i, nullptr, end - i);
    grown = true;
    i = end;
  }
  if (!grown) ZRExpandLimits(scale, x, y, nullptr, 0); // no finite point: the axes are still shown
}

int32_t styleTable(KRNContext *ctx, const plotcmd::Style &style, int32_t count, ZRDrawAttr **table) {
  static_assert(sizeof(ZRDrawAttr) == 8, "one attribute per 8-byte unit");
  void *area = nullptr;
  // Storage is asked for in 8-byte units, one per attribute and at least one even for a count of
  // 0. Failure to get it is reported as plot overflow.
  if (KRN_GetTemporaryStorage(ctx, count > 0 ? count : 1, &area) != 0) return ZRErrPlotOverflow;
  ZRDrawAttr *t = static_cast<ZRDrawAttr *>(area);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t rc = plotcmd::decode(style, i, ZRStyleDefault, &t[i]);
    if (rc != 0) return rc;
  }
  *table = t;
  return 0;
}

} // namespace ctlplot

int32_t XF_ResponseSet(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  return KRNStructOptions(ctx, nargin, ctlplot::responseOptTable);
}
