// The line-plot commands `plot`, `plot3`, `area` and `polar`: one polyline record per row of
// their data (per column for the stacked areas of `area`), each widening the automatic limits
// to its own points.
//
// Every argument that takes part in a record is read before the first record is written, and an
// argument with no element draws nothing: no point is ever read outside its matrix.
#include <cmath>
#include <initializer_list>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {


bool isStairs(uint32_t style) { return (style & ZRStyleStairsMask) == ZRStyleStairs; }

// The count and coordinates of one record of `plot`: row i, x given or 1 .. N.
int32_t writePlotRow(double *data, int32_t i, int32_t n, const Matrix &x, const Matrix &y, bool stairs) {
  const int32_t count = stairs ? 2 * n - 1 : n;
  double *xs = data + 1, *ys = data + 1 + count;
  data[0] = count;
  auto xAt = [&](int32_t k) { return x.present ? x.at(i, k) : k + 1.0; };
  if (!stairs) {
    for (int32_t k = 0; k < n; ++k) {
      xs[k] = xAt(k);
      ys[k] = y.at(i, k);
    }
    return count;
  }
  // (x0, y0), (x1, y0), (x1, y1), (x2, y1), ...: a step at each new x.
  xs[0] = xAt(0);
  ys[0] = y.at(i, 0);
  for (int32_t k = 1; k < n; ++k) {
    xs[2 * k - 1] = xs[2 * k] = xAt(k);
    ys[2 * k - 1] = y.at(i, k - 1);
    ys[2 * k] = y.at(i, k);
  }
  return count;
}

bool fitsRows(const Matrix &a, int32_t m, int32_t n) {
  return !a.present || ((a.rows <= 1 || a.rows == m) && (a.cols <= 1 || a.cols == n));
}

} // namespace

int32_t ZRXF_Plot(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t threeD, double *mem, int32_t capacity,
                  int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  Style style;
  const int32_t d = firstStyleDepth(ctx, nargin, &style);
  if (d > 1) return KRNErrWrongType;
  const int32_t numeric = d < 0 ? nargin : nargin - 1 - d;
  if (threeD ? numeric != 3 : numeric < 1 || numeric > 2) return KRNErrWrongType;
  double id = -1;
  if (d == 1 && (rc = KRN_GetReal(ctx, 0, &id)) != 0) return rc;
  const int32_t last = d < 0 ? 0 : d + 1; // depth of the last numeric argument
  Matrix x, y, z;
  if (threeD && (rc = matrixAt(ctx, last, &z)) != 0) return rc;
  const int32_t yDepth = threeD ? last + 1 : last;
  if ((rc = matrixAt(ctx, yDepth, &y)) != 0) return rc;
  if (numeric >= 2 && (rc = matrixAt(ctx, yDepth + 1, &x)) != 0) return rc;

  int32_t m = 0, n = 0;
  for (const Matrix *a : {&x, &y, &z})
    if (a->present) {
      if (a->rows > m) m = a->rows;
      if (a->cols > n) n = a->cols;
    }
  if (!fitsRows(x, m, n) || !fitsRows(y, m, n) || !fitsRows(z, m, n)) return KRNErrIncompatibleSize;
  // In 3-D the curves' segments go to the painter: its room is asked for with the records'.
  if ((rc = threeD ? checkDrawingRoom(mem, capacity, fill, scale, 4 * int64_t{m} * n + 6 * int64_t{m}, true,
                                      {0, int64_t{m} * n})
                   : checkRoom(4 * int64_t{m} * n + 6 * int64_t{m}, capacity, fill)) != 0)
    return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  const bool noData = y.empty() || (x.present && x.empty()) || (z.present && z.empty());
  if (noData) ZRExpandLimits(scale, nullptr, nullptr, nullptr, 0); // empty axes, as for NaN data
  if (!noData) {
    for (int32_t i = 0; i < m; ++i) {
      ZRDrawAttr attr;
      if ((rc = decode(style, i, ZRStyleDefault, &attr)) != 0) return rc;
      double *data = mem + *fill + ZRRecData;
      int32_t count = 0;
      if (threeD) {
        count = n;
        data[0] = n;
        for (int32_t k = 0; k < n; ++k) {
          data[1 + k] = x.at(i, k);
          data[1 + n + k] = y.at(i, k);
          data[1 + 2 * n + k] = z.at(i, k);
        }
        ZRSet3dMode(scale, 1);
        ZRExpandLimits(scale, data + 1, data + 1 + n, data + 1 + 2 * n, n);
      } else {
        count = writePlotRow(data, i, n, x, y, isStairs(attr.style));
        ZRExpandLimits(scale, data + 1, data + 1 + count, nullptr, count);
      }
      appendRecord(mem, fill, threeD ? ZRRecPolyline3 : ZRRecPolyline, id, i + 1, attr,
                   1 + (threeD ? 3 : 2) * count);
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_Area(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  Style style;
  const int32_t d = firstStyleDepth(ctx, nargin, &style);
  const int32_t numeric = d < 0 ? nargin : nargin - 1 - d;
  if (numeric < 1 || numeric > 3) return KRNErrBadArg;
  if (d > 1) return KRNErrWrongType;
  double id = -1, base = 0;
  if (d == 1 && (rc = KRN_GetReal(ctx, 0, &id)) != 0) return rc;
  int32_t at = d < 0 ? 0 : d + 1; // depth of the last numeric argument
  if (numeric == 3 && (rc = KRN_GetReal(ctx, at++, &base)) != 0) return rc;
  Matrix x, y;
  if ((rc = matrixAt(ctx, at, &y)) != 0) return rc;
  if (numeric >= 2 && (rc = matrixAt(ctx, at + 1, &x)) != 0) return rc;
  const int32_t xm = x.present ? x.rows : y.rows;
  const int32_t xn = x.present ? x.cols : (y.numel() == 0 ? 0 : 1);
  if ((xn != y.cols && xn != 1 && y.cols != 1) || (xm > 0 && y.rows > 0 && xm != y.rows))
    return KRNErrIncompatibleSize;
  const int32_t columns = xn > y.cols ? xn : y.cols;
  if ((rc = checkRoom(int64_t{columns} * (11 + 2 * int64_t{xm}), capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  if (xn > 0 && y.cols > 0 && xm > 0 && y.rows > 0) {
    // The columns stacked on top of each other (their running sum along each row).
    if (xn == 1) {
      double *yw = const_cast<double *>(y.re);
      for (int32_t r = 0; r < y.rows; ++r)
        for (int32_t c = 1; c < y.cols; ++c) yw[int64_t{r} * y.cols + c] += yw[int64_t{r} * y.cols + c - 1];
    }
    // The top layer first, so that the lower ones are drawn over it.
    for (int32_t j = 0; j < columns; ++j) {
      const int32_t c = columns - 1 - j;
      ZRDrawAttr attr;
      if ((rc = decode(style, j, colorList[j % colorListLength], &attr)) != 0) return rc;
      attr.style |= ZRStyleFill;
      const int32_t count = xm + 2;
      double *data = mem + *fill + ZRRecData;
      double *xs = data + 1, *ys = data + 1 + count;
      data[0] = count;
      auto xAt = [&](int32_t r) { return x.present ? x.at(r, c) : r + 1.0; };
      for (int32_t r = 0; r < xm; ++r) {
        xs[r + 1] = xAt(r);
        ys[r + 1] = y.at(r, c);
      }
      xs[0] = xAt(0);
      xs[count - 1] = xAt(xm - 1);
      ys[0] = ys[count - 1] = base;
      ZRExpandLimits(scale, xs, ys, nullptr, count);
      appendRecord(mem, fill, ZRRecPolyline, id, columns - j, attr, 1 + 2 * count);
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_Polar(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "CC[Sr");
  if (rc != 0) return rc;
  double id = -1;
  Style style;
  if (nargin == 4 && (rc = KRN_GetReal(ctx, 0, &id)) != 0) return rc;
  if (nargin >= 3 && (rc = styleAt(ctx, nargin - 3, &style)) != 0) return rc;
  Matrix theta, rho;
  if ((rc = matrixAt(ctx, nargin - 2, &rho)) != 0 || (rc = matrixAt(ctx, nargin - 1, &theta)) != 0) return rc;
  if ((theta.rows != rho.rows && theta.rows != 1 && rho.rows != 1) ||
      (theta.cols > 0 && rho.cols > 0 && theta.cols != rho.cols))
    return KRNErrIncompatibleSize;
  const int32_t rows = theta.rows > rho.rows ? theta.rows : rho.rows, n = theta.cols;
  if ((rc = checkRoom(int64_t{rows} * (7 + 2 * int64_t{n}), capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  ZRSetScaleKind(scale, ZRKindEqual, ZRKindEqual);
  if (!theta.empty() && !rho.empty()) {
    for (int32_t i = 0; i < rows; ++i) {
      ZRDrawAttr attr;
      if ((rc = decode(style, i, ZRStyleDefault, &attr)) != 0) return rc;
      double *data = mem + *fill + ZRRecData;
      data[0] = n;
      for (int32_t k = 0; k < n; ++k) {
        const double t = theta.at(i, k), r = rho.at(i, k);
        data[1 + k] = std::cos(t) * r;
        data[1 + n + k] = std::sin(t) * r;
      }
      scale->polarFrame = 1;
      ZRExpandLimits(scale, data + 1, data + 1 + n, nullptr, n);
      appendRecord(mem, fill, ZRRecPolyline, id, i + 1, attr, 1 + 2 * n);
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
