// `bar` and `barh`: one bar-series record per row of y (per pair of rows for interleaved bars),
// grouped side by side, stacked on top of each other or interleaved. Each row is one series;
// each column one category, placed at x (one row shared, or one row per record) or at 1, 2, ...
//
// The limits take the values (and 0 for grouped and stacked bars) on the value axis and the
// extent of the bars on the category axis. Positions are read only from rows x has.
#include <cmath>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

constexpr double kDefaultFraction = 0.8;

enum Arrangement { kGrouped, kStacked, kInterleaved };

int32_t arrangementOf(const Style &kind, Arrangement *out) {
  const char c = kind.len > 0 ? kind.text[0] : 'g';
  switch (c) {
  case 'g':
  case 'G': *out = kGrouped; return 0;
  case 's':
  case 'S': *out = kStacked; return 0;
  case 'i':
  case 'I': *out = kInterleaved; return 0;
  default: return KRNErrUnknownOption;
  }
}

// Widens one axis (0 x, 1 y) of the limits to the values.
void widenAxis(ZRScale *scale, int32_t axis, const double *v, int32_t n) {
  ZRExpandLimits(scale, axis == 0 ? v : nullptr, axis == 1 ? v : nullptr, nullptr, n);
}

} // namespace

int32_t ZRXF_Bar(int32_t horizontal, KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem,
                 int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  Style kind, style;
  const int32_t d = firstStyleDepth(ctx, nargin, &kind);
  const int32_t numeric = d < 0 ? nargin : nargin - 1 - d;
  if (numeric < 1 || numeric > 3) return KRNErrBadArg;
  double id = -1;
  if (d > 0) {
    if (KRN_IsCharArray(ctx, 0)) {
      if (d != 1) return KRNErrBadArg;
      if ((rc = styleAt(ctx, 0, &style)) != 0) return rc;
    } else {
      if ((rc = KRN_GetReal(ctx, 0, &id)) != 0) return rc;
      if (d == 1)
        style = kind; // one string followed by an id is both kind and style
      else if ((rc = styleAt(ctx, 1, &style)) != 0)
        return rc;
      if (d > 2) return KRNErrBadArg;
    }
  }
  Arrangement arrangement;
  if ((rc = arrangementOf(kind, &arrangement)) != 0) return rc;
  const int32_t last = d < 0 ? 0 : d + 1; // depth of the last numeric argument
  double width = kDefaultFraction, groupWidth = kDefaultFraction;
  if (numeric == 3) {
    Matrix w;
    if ((rc = matrixAt(ctx, last, &w)) != 0) return rc;
    if (w.numel() > 2) return KRNErrBadSize;
    if (w.numel() >= 1) width = w.re[0];
    if (w.numel() == 2) groupWidth = w.re[1];
  }
  const int32_t yDepth = numeric == 3 ? last + 1 : last;
  Matrix y, x;
  if ((rc = matrixAt(ctx, yDepth, &y)) != 0) return rc;
  if (numeric >= 2 && (rc = matrixAt(ctx, yDepth + 1, &x)) != 0) return rc;
  if (x.present && x.numel() == 0) x.present = false;
  if (x.present && x.cols != y.cols) return KRNErrIncompatibleSize;
  if (arrangement == kInterleaved && y.rows % 2 != 0) return KRNErrBadSize;
  const int32_t m = y.cols;
  const int32_t records = arrangement == kInterleaved ? y.rows / 2 : y.rows;
  // x gives one row shared by every record, or one row per record.
  if (x.present && x.rows > 1 && x.rows < records) return KRNErrIncompatibleSize;
  if ((rc = checkRoom((3 * int64_t{m} + 9) * records, capacity, fill)) != 0) return rc;

  double barWidth = width, offset = 0, step = 0;
  double *yw = const_cast<double *>(y.re);
  if (arrangement == kStacked) {
    for (int32_t r = 1; r < y.rows; ++r)
      for (int32_t c = 0; c < m; ++c) yw[int64_t{r} * m + c] += yw[int64_t{r - 1} * m + c];
  } else {
    const double spacing = x.present && x.cols >= 2 ? x.re[1] - x.re[0] : 1;
    if (records <= 1) {
      barWidth = width * spacing;
    } else {
      step = groupWidth * spacing / (width + records - 1);
      barWidth = width * step;
      offset = -groupWidth * spacing / 2 + barWidth / 2;
    }
  }
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  if (records > 0 && m > 0) {
    const int32_t valueAxis = horizontal ? 0 : 1;
    if (arrangement != kInterleaved) {
      const double zero = 0;
      widenAxis(scale, valueAxis, &zero, 1);
    }
    widenAxis(scale, valueAxis, y.re, static_cast<int32_t>(y.numel()));
    double first = 1, lastPosition = m;
    if (x.present) {
      first = lastPosition = x.re[0];
      for (int64_t k = 1; k < x.numel(); ++k) {
        first = std::fmin(first, x.re[k]);
        lastPosition = std::fmax(lastPosition, x.re[k]);
      }
    }
    const double extent[2] = {first + offset - barWidth / 2,
                              lastPosition + offset + (records - 1) * step + barWidth / 2};
    widenAxis(scale, 1 - valueAxis, extent, 2);
  }
  const double mode = (arrangement == kInterleaved ? 2 : 0) + (horizontal ? 1 : 0);
  for (int32_t k = 0; k < records; ++k) {
    const int32_t row = arrangement == kStacked ? records - 1 - k : k; // a stack from its top
    const int32_t element = arrangement == kStacked ? row : k;
    ZRDrawAttr attr;
    if ((rc = decode(style, element, colorList[element % colorListLength] | ZRStyleFill, &attr)) != 0) return rc;
    const bool pair = arrangement == kInterleaved;
    const int32_t n = 3 + (pair ? 3 : 2) * m;
    double *data = appendRecord(mem, fill, ZRRecBars, id, pair ? 2 * k + 1 : k + 1, attr, n);
    data[0] = mode;
    data[1] = barWidth;
    data[2] = m;
    const int32_t xRow = x.present && x.rows > 1 ? k : 0;
    for (int32_t j = 0; j < m; ++j) {
      data[3 + j] = offset + (x.present ? x.re[int64_t{xRow} * m + j] : j + 1.0);
      if (pair) {
        data[3 + m + j] = y.re[int64_t{2 * row + 1} * m + j];
        data[3 + 2 * m + j] = y.re[int64_t{2 * row} * m + j];
      } else {
        data[3 + m + j] = y.re[int64_t{row} * m + j];
      }
    }
    offset += step;
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
