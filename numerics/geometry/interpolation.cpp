// Interpolation on rectilinear grids: interp1 (one or several data series along one grid) and
// interpn (one grid vector per dimension), with the methods linear, nearest, previous and next
// and an extrapolation value for points outside the grid.
//
// Owns no memory besides the pushed result. Grids are monotonic (interp1: non-decreasing;
// interpn: either direction); a query outside a grid, or NaN, takes the extrapolation value. A
// grid of one point holds that point alone: there every method gives its value. The data are
// read where they lie on the stack, row by row as the engine stores them.
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "numerics/calculus_functions.h"
#include "numerics/geometry/interpolation.h"
#include "runtime/error_codes.h"

using krnarray::ArrayClass;
using krnarray::kMaxDims;
using krnarray::NumericArray;

namespace {

enum class Method { Linear, Nearest, Previous, Next };

struct MethodLetter {
  char letter;
  Method method;
};
const MethodLetter kMethods[] = {
    {'l', Method::Linear},   {'1', Method::Linear},  {'n', Method::Nearest},
    {'0', Method::Nearest},  {'<', Method::Previous}, {'>', Method::Next},
};

// The options at the end of the argument list: the method (when the last argument is a string)
// and the extrapolation value (when the second-to-last is). They are popped; *rest receives the
// count of the arguments left.
struct Options {
  Method method = Method::Linear;
  double extraRe = NAN, extraIm = 0;
};

int32_t popOptions(KRNContext *ctx, int32_t nargin, Options *opt, int32_t *rest) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  *rest = nargin;
  if (nargin >= 2 && KRN_IsCharArray(ctx, 1)) {
    if ((rc = KRN_PopComplex(ctx, &opt->extraRe, &opt->extraIm)) != KRNOk) return rc;
    --*rest;
  }
  if (*rest >= 1 && KRN_IsCharArray(ctx, 0)) {
    char text[8] = {};
    int32_t len = 0;
    rc = KRN_GetString(ctx, 0, reinterpret_cast<uint8_t *>(text), sizeof text, &len);
    if (rc != KRNOk && rc != KRNErrObjectTooLarge) return rc;
    if (len > 0) {
      bool known = false;
      for (const MethodLetter &m : kMethods)
        if (m.letter == text[0]) {
          opt->method = m.method;
          known = true;
        }
      if (!known) return KRNErrUnknownOption;
    }
    KRN_RemoveObjects(ctx, 0, 1);
    --*rest;
  }
  uint8_t changed = 0;
  return KRN_NumToFloat(ctx, -*rest, false, &changed);
}

// A grid: explicit coordinates, or the implicit grid 1 .. length when g is null.
struct Grid {
  const double *g;
  int64_t length;
};

// One-dimensional rule at x in interval i of the grid: the weight of the upper point (linear),
// or the chosen point as 0 (lower) or 1 (upper).
double upperWeight(const Grid &grid, int64_t i, double x, Method method) {
  const double lo = grid.g ? grid.g[i] : static_cast<double>(i + 1);
  const double hi = grid.g ? grid.g[i + 1] : static_cast<double>(i + 2);
  switch (method) {
  case Method::Linear:
    return (x - lo) / (hi - lo);
  case Method::Nearest:
    return std::fabs(x - lo) > std::fabs(hi - x) ? 1 : 0;
  case Method::Previous: // the lower point, but the last point of the grid is its own
    return x == hi ? 1 : 0;
  case Method::Next:
    return (hi >= lo ? x > lo : x < lo) ? 1 : 0;
  }
  return 0;
}

bool isVector2D(const NumericArray &a) {
  return a.ndims == 2 && (a.dims[0] <= 1 || a.dims[1] <= 1);
}

int32_t unsorted(KRNContext *ctx) {
  return KRN_ThrowError(ctx, "KRN:unsorted", -1, "Coordinates are not monotonic", -1);
}

// Monotonic test of a grid: non-decreasing, or (with either) non-increasing. NaN never is.
bool isMonotonic(const double *g, int64_t n, bool either) {
  bool up = true, down = either;
  for (int64_t i = 0; i + 1 < n; ++i) {
    up = up && g[i] <= g[i + 1];
    down = down && g[i] >= g[i + 1];
  }
  return up || down;
}

int32_t readDouble(KRNContext *ctx, int32_t depth, NumericArray *a) {
  const int32_t rc = krnarray::readNumericArray(ctx, depth, a);
  if (rc != KRNOk) return rc;
  return a->klass == ArrayClass::Double ? KRNOk : KRNErrWrongType;
}

// Pushes an array of the dims for the result; im is null when it is real.
int32_t pushResult(KRNContext *ctx, int32_t ndims, const int32_t *dims, bool complex, double **re,
                   double **im) {
  *im = nullptr;
  return KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, re, complex ? im : nullptr);
}

// The interval of the grid that holds x (FindFloorCoord), or -1 outside. A grid of one point
// holds only that point, as interval 0 whose upper end is never read (weight 0, see single).
int32_t findInterval(const Grid &grid, double x) {
  if (grid.length == 1) return x == (grid.g ? grid.g[0] : 1.0) ? 0 : -1;
  return FindFloorCoord(grid.g, static_cast<int32_t>(grid.length), x);
}

} // namespace

int32_t FindFloorCoord(const double *g, int32_t L, double x) {
  if (L < 2 || x != x) return -1;
  if (g == nullptr) {
    if (x < 1 || x > L) return -1;
    return x == L ? L - 2 : static_cast<int32_t>(std::floor(x)) - 1;
  }
  const bool up = g[0] <= g[L - 1];
  if (up ? (x < g[0] || x > g[L - 1]) : (x > g[0] || x < g[L - 1])) return -1;
  int32_t lo = 0, hi = L - 1;
  while (hi > lo) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (up ? x < g[mid] : x > g[mid]) {
      hi = mid;
    } else {
      if (lo == mid) break;
      lo = mid;
    }
  }
  return lo;
}

// yi = interp1(x, y, xi[, method[, extrapval]]) or interp1(y, xi, method[, extrapval]).
int32_t XF_Interp1(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  Options opt;
  int32_t rest = 0;
  int32_t rc = popOptions(ctx, nargin, &opt, &rest);
  if (rc != KRNOk) return rc;
  if (rest != 2 && rest != 3) return KRNErrBadArg;
  const bool explicitGrid = rest == 3;
  NumericArray x{}, y, xi;
  if (explicitGrid && (rc = readDouble(ctx, 2, &x)) != KRNOk) return rc;
  if ((rc = readDouble(ctx, 1, &y)) != KRNOk) return rc;
  if ((rc = readDouble(ctx, 0, &xi)) != KRNOk) return rc;

  // Series: a vector is one; otherwise every column of every page.
  const bool oneSeries = isVector2D(y);
  const int64_t length = oneSeries ? y.numel : y.dims[0];
  const int64_t cols = oneSeries ? 1 : y.dims[1];
  int64_t pages = 1;
  if (!oneSeries)
    for (int32_t k = 2; k < y.ndims; ++k) pages *= y.dims[k];
  Grid grid{nullptr, length};
  if (explicitGrid) {
    const double *g = reinterpret_cast<const double *>(x.re);
    if (!isMonotonic(g, x.numel, false)) return unsorted(ctx);
    if (x.numel != length) return KRNErrBadDim;
    grid.g = g;
  }
  if (grid.length > 0x7fffffff) return KRNErrBadDim;

  // Queries: per series the same vector xi, or xi shaped like y but for its first dimension.
  int32_t dims[kMaxDims];
  int32_t ndims = 0;
  int64_t points = 0;
  bool shared = isVector2D(xi);
  if (oneSeries) {
    if (!shared) return KRNErrBadDim;
    ndims = xi.ndims;
    std::memcpy(dims, xi.dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    points = xi.numel;
  } else {
    if (!shared) {
      if (xi.ndims != y.ndims) return KRNErrBadDim;
      for (int32_t k = 1; k < y.ndims; ++k)
        if (xi.dims[k] != y.dims[k]) return KRNErrBadDim;
    }
    points = shared ? xi.numel : xi.dims[0];
    ndims = y.ndims;
    std::memcpy(dims, y.dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    dims[0] = static_cast<int32_t>(points);
  }
  const bool complex = y.complex || opt.extraIm != 0;
  double *re = nullptr, *im = nullptr;
  if ((rc = pushResult(ctx, ndims, dims, complex, &re, &im)) != KRNOk) return rc;
  // Pointers again: the push does not move the arguments, but read them fresh all the same.
  if ((rc = readDouble(ctx, 2, &y)) != KRNOk) return rc;
  if ((rc = readDouble(ctx, 1, &xi)) != KRNOk) return rc;
  if (explicitGrid) {
    if ((rc = readDouble(ctx, 3, &x)) != KRNOk) return rc;
    grid.g = reinterpret_cast<const double *>(x.re);
  }
  const double *yre = reinterpret_cast<const double *>(y.re);
  const double *yim = reinterpret_cast<const double *>(y.im);
  const double *q = reinterpret_cast<const double *>(xi.re);
  for (int64_t p = 0; p < pages; ++p)
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t seriesAt = p * length * cols + c; // element r at seriesAt + r * cols
      for (int64_t i = 0; i < points; ++i) {
        const int64_t out = p * points * cols + i * cols + c;
        const double at = shared ? q[i] : q[out];
        const int32_t k = findInterval(grid, at);
        if (k < 0) {
          re[out] = opt.extraRe;
          if (im) im[out] = opt.extraIm;
          continue;
        }
        const int64_t lo = seriesAt + k * cols, hi = lo + cols;
        if (grid.length == 1) { // at the table's one point: its value
          re[out] = yre[lo];
          if (im) im[out] = yim ? yim[lo] : 0;
          continue;
        }
        const double w = upperWeight(grid, k, at, opt.method);
        if (opt.method == Method::Linear) {
          re[out] = (1 - w) * yre[lo] + w * yre[hi];
          if (im) im[out] = yim ? (1 - w) * yim[lo] + w * yim[hi] : 0;
        } else {
          re[out] = yre[w != 0 ? hi : lo];
          if (im) im[out] = yim ? yim[w != 0 ? hi : lo] : 0;
        }
      }
    }
  KRN_RemoveObjects(ctx, 1, rest);
  return KRNOk;
}

// yi = interpn(x1, ..., xn, y, xi1, ..., xin[, method[, extrapval]]).
int32_t XF_InterpN(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  Options opt;
  int32_t rest = 0;
  int32_t rc = popOptions(ctx, nargin, &opt, &rest);
  if (rc != KRNOk) return rc;
  const int32_t n = rest / 2;
  if (n > kMaxDims) return KRNErrBadDim;
  if (n < 1 || rest != 2 * n + 1) return KRNErrBadArg;
  // Depths: grid k at rest - 1 - k, y at n, query k at n - 1 - k.
  NumericArray y;
  if ((rc = readDouble(ctx, n, &y)) != KRNOk) return rc;
  if (y.ndims > 2 && y.ndims > n) return KRNErrBadDim;
  for (int32_t k = 0; k < n; ++k) {
    NumericArray g;
    if ((rc = readDouble(ctx, rest - 1 - k, &g)) != KRNOk) return rc;
    const int64_t want = n == 1 ? y.numel : k < y.ndims ? y.dims[k] : 1;
    if (g.numel != want) return KRNErrBadSize;
  }
  for (int32_t k = 0; k < n; ++k) {
    NumericArray g;
    if ((rc = readDouble(ctx, rest - 1 - k, &g)) != KRNOk) return rc;
    if (g.numel > 1 && !isMonotonic(reinterpret_cast<const double *>(g.re), g.numel, true))
      return unsorted(ctx);
  }
  NumericArray first;
  if ((rc = readDouble(ctx, n - 1, &first)) != KRNOk) return rc;
  for (int32_t k = 1; k < n; ++k) {
    NumericArray q;
    if ((rc = readDouble(ctx, n - 1 - k, &q)) != KRNOk) return rc;
    if (q.ndims != first.ndims ||
        std::memcmp(q.dims, first.dims, sizeof(int32_t) * static_cast<size_t>(q.ndims)) != 0)
      return KRNErrBadSize;
  }
  const bool complex = y.complex || opt.extraIm != 0;
  double *re = nullptr, *im = nullptr;
  if ((rc = pushResult(ctx, first.ndims, first.dims, complex, &re, &im)) != KRNOk) return rc;

  // Everything is read again above the result (one more depth).
  const double *grids[kMaxDims], *queries[kMaxDims];
  int32_t lengths[kMaxDims];
  int64_t steps[kMaxDims];
  for (int32_t k = 0; k < n; ++k) {
    NumericArray g, q;
    if ((rc = readDouble(ctx, rest - k, &g)) != KRNOk) return rc;
    if ((rc = readDouble(ctx, n - k, &q)) != KRNOk) return rc;
    grids[k] = reinterpret_cast<const double *>(g.re);
    lengths[k] = static_cast<int32_t>(g.numel);
    queries[k] = reinterpret_cast<const double *>(q.re);
  }
  if ((rc = readDouble(ctx, n + 1, &y)) != KRNOk) return rc;
  const double *yre = reinterpret_cast<const double *>(y.re);
  const double *yim = reinterpret_cast<const double *>(y.im);
  // Storage steps of the subscripts: dimension 1 by the columns (1 when n = 1), 2 by 1, k >= 3
  // by the product of the lengths before it.
  int64_t page = 1;
  for (int32_t k = 0; k < n; ++k) {
    if (n == 1) steps[k] = 1;
    else if (k == 0) steps[k] = lengths[1];
    else if (k == 1) steps[k] = 1;
    else steps[k] = page;
    page *= lengths[k];
  }
  const int64_t points = first.numel;
  for (int64_t p = 0; p < points; ++p) {
    int64_t base = 0;
    double weights[kMaxDims];
    bool outside = false;
    uint32_t single = 0; // the dimensions of one grid point: only their lower corner exists
    for (int32_t k = 0; k < n && !outside; ++k) {
      const double at = queries[k][p];
      const Grid grid{grids[k], lengths[k]};
      const int32_t i = findInterval(grid, at);
      if (i < 0) {
        outside = true;
        break;
      }
      if (lengths[k] == 1) {
        single |= 1u << k;
        weights[k] = 0;
      } else {
        weights[k] = upperWeight(grid, i, at, opt.method);
      }
      base += i * steps[k];
    }
    if (outside) {
      re[p] = opt.extraRe;
      if (im) im[p] = opt.extraIm;
      continue;
    }
    if (opt.method != Method::Linear) {
      int64_t at = base;
      for (int32_t k = 0; k < n; ++k)
        if (weights[k] != 0) at += steps[k];
      re[p] = yre[at];
      if (im) im[p] = yim ? yim[at] : 0;
      continue;
    }
    double sumRe = 0, sumIm = 0;
    for (uint32_t corner = 0; corner < (1u << n); ++corner) {
      if (corner & single) continue;
      double w = 1;
      int64_t at = base;
      for (int32_t k = 0; k < n; ++k) {
        if (corner & (1u << k)) {
          w *= weights[k];
          at += steps[k];
        } else {
          w *= 1 - weights[k];
        }
      }
      sumRe += w * yre[at];
      if (yim) sumIm += w * yim[at];
    }
    re[p] = sumRe;
    if (im) im[p] = sumIm;
  }
  KRN_RemoveObjects(ctx, 1, rest);
  return KRNOk;
}
