// `diff` (`MS_diff`): n-th order finite differences of a double array along one dimension.
//
// The differences are formed in place in the argument's own storage, one pass per order over
// every slice (x[k] = x[k + 1] - x[k], stepping by the slice stride, for both planes); only the
// surviving len - n entries of each slice are then copied into a new array, and the argument is
// removed. Slices are seen through arrayAlongDim as outer blocks of len x inner elements.
// Nothing here keeps state.
#include <cmath>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

using krnarray::ArrayClass;
using krnarray::NumericArray;

namespace {

// The order argument: empty means 1; its real part truncated toward zero (saturating).
int32_t readOrder(KRNContext *ctx, int32_t depth, int64_t *order) {
  NumericArray n{};
  int32_t rc = krnarray::readDoubleArray(ctx, depth, &n);
  if (rc != KRNOk) return rc;
  if (n.numel == 0) {
    *order = 1;
    return KRNOk;
  }
  if (n.numel > 1) return KRNErrBadSize;
  const double v = reinterpret_cast<const double *>(n.re)[0];
  if (std::isnan(v)) return KRNErrOutOfRangeArg;
  const double t = std::trunc(v);
  if (t < 0) return KRNErrOutOfRangeArg;
  *order = t >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(t);
  return KRNOk;
}

// One pass of differences over every slice of one plane; len is the current slice length.
void differencePass(double *x, int64_t outer, int64_t inner, int64_t fullLen, int64_t len) {
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t i = 0; i < inner; ++i) {
      double *p = x + o * fullLen * inner + i;
      for (int64_t k = 0; k + 1 < len; ++k) p[k * inner] = p[(k + 1) * inner] - p[k * inner];
    }
}

void copySurvivors(const double *from, double *to, int64_t outer, int64_t inner, int64_t fullLen, int64_t keep) {
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t a = 0; a < keep; ++a)
      for (int64_t i = 0; i < inner; ++i) to[(o * keep + a) * inner + i] = from[(o * fullLen + a) * inner + i];
}

} // namespace

int32_t MS_diff(KRNContext *ctx, int32_t nargin) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  int64_t order = 1;
  if (nargin >= 2 && (rc = readOrder(ctx, nargin - 2, &order)) != KRNOk) return rc;
  NumericArray x{};
  if ((rc = krnarray::readDoubleArray(ctx, nargin - 1, &x)) != KRNOk) return rc;
  int32_t dim = -1;
  if (nargin >= 3) {
    int32_t d = 0;
    if ((rc = KRN_PopInt(ctx, &d)) != KRNOk) return rc;
    if (d < 1) return KRNErrBadDim;
    dim = d - 1;
  }
  if (nargin >= 2) KRN_RemoveObjects(ctx, 0, 1);
  if ((rc = krnarray::readDoubleArray(ctx, 0, &x)) != KRNOk) return rc;
  if (order == 0) return KRNOk;
  int64_t out[3] = {1, 1, 1};
  krnarray::arrayAlongDim(x.ndims, x.dims, &dim, out);
  const int64_t outer = out[0], inner = out[1], len = out[2];
  if (len <= order) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_PushEmptyArray(ctx);
  }
  double *re = reinterpret_cast<double *>(x.re), *im = reinterpret_cast<double *>(x.im);
  for (int64_t p = 0; p < order; ++p) {
    differencePass(re, outer, inner, len, len - p);
    if (im) differencePass(im, outer, inner, len, len - p);
  }
  int32_t dims[krnarray::kMaxDims];
  for (int32_t k = 0; k < x.ndims; ++k) dims[k] = x.dims[k];
  const int64_t keep = len - order;
  dims[dim] = static_cast<int32_t>(keep);
  double *rr = nullptr, *ri = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(x.ndims), dims, &rr, im ? &ri : nullptr)) != KRNOk)
    return rc;
  copySurvivors(re, rr, outer, inner, len, keep);
  if (im) copySurvivors(im, ri, outer, inner, len, keep);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}
