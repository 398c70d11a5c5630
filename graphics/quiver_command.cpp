// `quiver`: one arrow per element of the fields u and v, placed on a grid (columns along x,
// rows along y, by default at 1, 2, ...), its shaft and its head as two unclickable polylines.
// The longest arrow is scaled to 0.9 × s grid spacings (s = 0: the field as it is).
//
// A grid with a single column (or row) has no spacing of its own along x (or y): it takes the
// spacing of the other direction, or 1 when both are single, so that one row, one column or a
// single arrow never divides by zero.
#include <cfloat>
#include <cmath>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

constexpr int32_t kSlotsPerArrow = 24; // shaft 6 + 5, head 6 + 7

// Positions along one grid direction: a matrix of u's size, a vector of count elements, or
// none (1, 2, ...).
struct Positions {
  Matrix m;
  bool vector = false;
  double at(int32_t i, int32_t j, bool alongColumns) const {
    if (!m.present) return (alongColumns ? j : i) + 1.0;
    if (vector) return m.re[alongColumns ? j : i];
    return m.re[int64_t{i} * m.cols + j];
  }
};

// x (alongColumns) or y for a field of rows × cols: 0 or 20.
int32_t classify(Positions *p, int32_t rows, int32_t cols, bool alongColumns) {
  if (p->m.rows == rows && p->m.cols == cols) return 0;
  const int32_t want = alongColumns ? cols : rows;
  if ((p->m.rows == 1 || p->m.cols == 1) && p->m.numel() == want) {
    p->vector = true;
    return 0;
  }
  return KRNErrIncompatibleSize;
}

void range(const Positions &p, int32_t count, double *lo, double *hi) {
  if (!p.m.present) {
    *lo = 1;
    *hi = count;
    return;
  }
  *lo = *hi = p.m.re[0];
  for (int64_t k = 1; k < p.m.numel(); ++k) {
    *lo = std::fmin(*lo, p.m.re[k]);
    *hi = std::fmax(*hi, p.m.re[k]);
  }
}

} // namespace

int32_t ZRXF_Quiver(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  auto depth = [nargin](int32_t argument) { return nargin - argument; }; // argument counted from 1
  Positions px, py;
  Matrix u, v;
  double s = 1;
  Style style;
  const bool withPositions = nargin >= 4 && !KRN_IsCharArray(ctx, depth(4));
  if (!withPositions) {
    if (nargin > 4) return KRNErrTooManyArgin; // nothing may follow the style
    if ((rc = matrixAt(ctx, depth(1), &u)) != 0 || (rc = matrixAt(ctx, depth(2), &v)) != 0) return rc;
    if (nargin >= 3 && (rc = KRN_GetReal(ctx, depth(3), &s)) != 0) return rc;
    if (nargin == 4 && (rc = styleAt(ctx, depth(4), &style)) != 0) return rc;
    if (u.rows != v.rows || u.cols != v.cols) return KRNErrIncompatibleSize;
  } else {
    if ((rc = matrixAt(ctx, depth(3), &u)) != 0 || (rc = matrixAt(ctx, depth(4), &v)) != 0) return rc;
    if (u.rows != v.rows || u.cols != v.cols) return KRNErrIncompatibleSize;
    if ((rc = matrixAt(ctx, depth(1), &px.m)) != 0 || (rc = matrixAt(ctx, depth(2), &py.m)) != 0) return rc;
    if ((rc = classify(&px, u.rows, u.cols, true)) != 0 || (rc = classify(&py, u.rows, u.cols, false)) != 0)
      return rc;
    if (nargin >= 5 && (rc = KRN_GetReal(ctx, depth(5), &s)) != 0) return rc;
    if (nargin == 6 && (rc = styleAt(ctx, depth(6), &style)) != 0) return rc;
  }
  ZRDrawAttr attr;
  if ((rc = decode(style, 0, ZRStyleDefault, &attr)) != 0) return rc;
  if (u.empty()) {
    KRN_RemoveObjects(ctx, 0, nargin);
    return 0;
  }
  if ((rc = checkRoom(kSlotsPerArrow * u.numel(), capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;

  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  range(px, u.cols, &xmin, &xmax);
  range(py, u.rows, &ymin, &ymax);
  double dx = u.cols > 1 ? (xmax - xmin) / (u.cols - 1) : 0;
  double dy = u.rows > 1 ? (ymax - ymin) / (u.rows - 1) : 0;
  if (u.cols == 1) dx = u.rows > 1 ? dy : 1;
  if (u.rows == 1) dy = u.cols > 1 ? dx : 1;
  const double corners[2][2] = {{xmin - dx, xmax + dx}, {ymin - dy, ymax + dy}};
  ZRExpandLimits(scale, corners[0], corners[1], nullptr, 2);

  double longest = DBL_EPSILON;
  for (int64_t k = 0; k < u.numel(); ++k) longest = std::fmax(longest, u.re[k] * u.re[k] + v.re[k] * v.re[k]);
  const double spacing = std::fmin(dx, dy), norm = std::sqrt(longest);
  const double shaft = s == 0 ? 1 : 0.9 * s * spacing / norm;
  const double head = 0.3 * spacing * (s == 0 ? 1 : s) / norm;
  for (int32_t i = 0; i < u.rows; ++i)
    for (int32_t j = 0; j < u.cols; ++j) {
      const double uk = u.re[int64_t{i} * u.cols + j], vk = v.re[int64_t{i} * u.cols + j];
      const double x0 = px.at(i, j, true), y0 = py.at(i, j, false);
      const double x1 = x0 + shaft * uk, y1 = y0 + shaft * vk;
      double *line = appendRecord(mem, fill, ZRRecPolyline, -1, -1, attr, 5);
      const double shaftData[5] = {2, x0, x1, y0, y1};
      for (int k = 0; k < 5; ++k) line[k] = shaftData[k];
      const double a = head * uk, b = head * vk;
      double *tip = appendRecord(mem, fill, ZRRecPolyline, -1, -1, attr, 7);
      const double tipData[7] = {3, x1 - a - b / 2, x1, x1 - a + b / 2, y1 - b + a / 2, y1, y1 - b - a / 2};
      for (int k = 0; k < 7; ++k) tip[k] = tipData[k];
    }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
