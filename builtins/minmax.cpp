// `min` and `max` (`MS_minmax`): a reduction along one dimension that also gives the position of
// each extreme, or the element-wise extreme of two arrays.
//
// Reductions make one pass per slice with no scratch memory: the slices of x are seen through
// arrayAlongDim as outer blocks of len x inner elements, the result of slice (o, i) landing at
// o * inner + i. NaN (and complex values with a NaN part) are skipped unless a whole slice is
// NaN; complex values compare by squared modulus computed with a fused multiply-add in their own
// precision; integer extremes keep their whole 64-bit value and the first of equal extremes
// wins. Results are pushed above the arguments, which are then removed. Nothing keeps state.
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/fused_variants.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

using krnarray::ArrayClass;
using krnarray::NumericArray;

namespace {

struct Layout {
  int64_t outer, inner, len;
};

// ---- Reduction scans --------------------------------------------------------------------------

// Real floating-point slices: NaN skipped unless every element is NaN (then position 1).
template <typename T>
void scanReal(const T *x, const Layout &l, bool max, T *out, double *pos) {
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t i = 0; i < l.inner; ++i) {
      const T *p = x + o * l.len * l.inner + i;
      T best = p[0];
      int64_t at = 0;
      for (int64_t a = 1; a < l.len; ++a) {
        const T v = p[a * l.inner];
        if (std::isnan(v)) continue;
        if (std::isnan(best) || (max ? v > best : v < best)) {
          best = v;
          at = a;
        }
      }
      out[o * l.inner + i] = best;
      if (pos) pos[o * l.inner + i] = static_cast<double>(at + 1);
    }
}

// A contiguous slice of doubles (inner 1), with scanReal's very result: the extreme of the
// numbers, found two lanes four times over (NaN never replaces a lane's value; the width is the
// baseline instruction set's), and the first element equal to it (the first of equal extremes,
// -0 and +0 being equal); with no number at all, the first element.
using Lanes = double __attribute__((vector_size(16)));

template <bool Max> Lanes further(Lanes a, Lanes m) { return Max ? (a > m ? a : m) : (a < m ? a : m); }

template <bool Max> double extremeNumber(const double *p, int64_t n) {
  const double none = Max ? -INFINITY : INFINITY;
  Lanes m[4] = {{none, none}, {none, none}, {none, none}, {none, none}};
  int64_t k = 0;
  for (; k + 8 <= n; k += 8)
    for (int j = 0; j < 4; ++j) {
      Lanes a;
      std::memcpy(&a, p + k + 2 * j, sizeof a);
      m[j] = further<Max>(a, m[j]);
    }
  double best = none;
  for (const Lanes &lanes : m)
    for (int j = 0; j < 2; ++j)
      if (Max ? lanes[j] > best : lanes[j] < best) best = lanes[j];
  for (; k < n; ++k)
    if (Max ? p[k] > best : p[k] < best) best = p[k];
  return best;
}

// The position of the first element equal to value in p[from .. to-1], or -1.
int64_t firstEqual(const double *p, int64_t from, int64_t to, double value) {
  int64_t k = from;
  for (; k + 8 <= to; k += 8) {
    bool hit = false;
    for (int j = 0; j < 8; ++j) hit |= p[k + j] == value;
    if (hit) break;
  }
  for (; k < to; ++k)
    if (p[k] == value) return k;
  return -1;
}

// One pass over blocks: the first block whose extreme beats every earlier one holds the first
// occurrence of the overall extreme, which is then searched in that block alone.
template <bool Max> int64_t contiguousExtremeAt(const double *p, int64_t n) {
  constexpr int64_t kBlock = 1024;
  const double none = Max ? -INFINITY : INFINITY;
  double best = none;
  int64_t bestBlock = -1;
  for (int64_t b = 0; b < n; b += kBlock) {
    const double m = extremeNumber<Max>(p + b, n - b < kBlock ? n - b : kBlock);
    if (Max ? m > best : m < best) {
      best = m;
      bestBlock = b;
    }
  }
  // No block beats the starting value: the extreme is an infinity of that sign, or there is no
  // number at all (then the first element).
  const int64_t at = bestBlock < 0 ? firstEqual(p, 0, n, none)
                                   : firstEqual(p, bestBlock, n - bestBlock < kBlock ? n : bestBlock + kBlock, best);
  return at < 0 ? 0 : at;
}

void scanContiguousDoubles(const double *x, const Layout &l, bool max, double *out, double *pos) {
  for (int64_t o = 0; o < l.outer; ++o) {
    const double *p = x + o * l.len;
    const int64_t at = max ? contiguousExtremeAt<true>(p, l.len) : contiguousExtremeAt<false>(p, l.len);
    out[o] = p[at];
    if (pos) pos[o] = static_cast<double>(at + 1);
  }
}

template <typename T> T squaredModulus(T re, T im) { return std::fma(re, re, im * im); }

template <typename T>
void scanComplex(const T *xr, const T *xi, const Layout &l, bool max, T *outR, T *outI, double *pos) {
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t i = 0; i < l.inner; ++i) {
      const int64_t base = o * l.len * l.inner + i;
      T best = squaredModulus(xr[base], xi[base]);
      int64_t at = 0;
      for (int64_t a = 1; a < l.len; ++a) {
        const T re = xr[base + a * l.inner], im = xi[base + a * l.inner];
        if (std::isnan(re) || std::isnan(im)) continue;
        const T m = squaredModulus(re, im);
        if (std::isnan(best) || (max ? m > best : m < best)) {
          best = m;
          at = a;
        }
      }
      outR[o * l.inner + i] = xr[base + at * l.inner];
      outI[o * l.inner + i] = xi[base + at * l.inner];
      if (pos) pos[o * l.inner + i] = static_cast<double>(at + 1);
    }
}

// Integer slices: a later element wins only when strictly beyond the extreme.
template <typename T> void scanInts(const T *x, const Layout &l, bool max, T *out, double *pos) {
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t i = 0; i < l.inner; ++i) {
      const T *p = x + o * l.len * l.inner + i;
      T best = p[0];
      int64_t at = 0;
      for (int64_t a = 1; a < l.len; ++a) {
        const T v = p[a * l.inner];
        if (max ? v > best : v < best) {
          best = v;
          at = a;
        }
      }
      out[o * l.inner + i] = best;
      if (pos) pos[o * l.inner + i] = static_cast<double>(at + 1);
    }
}

void scanIntegerArray(const NumericArray &x, const Layout &l, bool max, uint8_t *out, double *pos) {
  const bool u = x.isUnsigned;
  switch (x.elsize) {
  case 1:
    if (u) scanInts(x.re, l, max, out, pos);
    else scanInts(reinterpret_cast<const int8_t *>(x.re), l, max, reinterpret_cast<int8_t *>(out), pos);
    break;
  case 2:
    if (u) scanInts(reinterpret_cast<const uint16_t *>(x.re), l, max, reinterpret_cast<uint16_t *>(out), pos);
    else scanInts(reinterpret_cast<const int16_t *>(x.re), l, max, reinterpret_cast<int16_t *>(out), pos);
    break;
  case 4:
    if (u) scanInts(reinterpret_cast<const uint32_t *>(x.re), l, max, reinterpret_cast<uint32_t *>(out), pos);
    else scanInts(reinterpret_cast<const int32_t *>(x.re), l, max, reinterpret_cast<int32_t *>(out), pos);
    break;
  default:
    if (u) scanInts(reinterpret_cast<const uint64_t *>(x.re), l, max, reinterpret_cast<uint64_t *>(out), pos);
    else scanInts(reinterpret_cast<const int64_t *>(x.re), l, max, reinterpret_cast<int64_t *>(out), pos);
    break;
  }
}

// Pushes the value array of the reduction: x's class (char as uint16, logical as uint8).
int32_t pushExtremes(KRNContext *ctx, const NumericArray &x, int32_t nd, const int32_t *dims, uint8_t **re,
                     uint8_t **im) {
  *re = *im = nullptr;
  if (x.klass == ArrayClass::Double) {
    double *r = nullptr, *i = nullptr;
    const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(nd), dims, &r, x.im ? &i : nullptr);
    *re = reinterpret_cast<uint8_t *>(r);
    *im = reinterpret_cast<uint8_t *>(i);
    return rc;
  }
  if (x.klass == ArrayClass::Single) {
    float *r = nullptr, *i = nullptr;
    const int32_t rc = KRN_PushSingleArray(ctx, static_cast<uint32_t>(nd), dims, &r, x.im ? &i : nullptr);
    *re = reinterpret_cast<uint8_t *>(r);
    *im = reinterpret_cast<uint8_t *>(i);
    return rc;
  }
  void *data = nullptr;
  const int32_t rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(nd), dims, x.elsize, x.isUnsigned, &data);
  *re = static_cast<uint8_t *>(data);
  return rc;
}

int32_t reduce(KRNContext *ctx, bool max, int32_t nargin, int32_t nargout) {
  NumericArray x{};
  int32_t rc = krnarray::readNumericArray(ctx, nargin - 1, &x);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  int32_t dim = -1;
  if (nargin == 3) {
    int32_t n = 0;
    if ((rc = KRN_GetArraySize(ctx, 1, nullptr, nullptr, &n)) != KRNOk) return rc;
    if (n != 0) return KRNErrBadSize;
    int32_t d = 0;
    if ((rc = KRN_PopInt(ctx, &d)) != KRNOk) return rc;
    if (d < 1) return KRNErrBadDim;
    dim = d - 1;
    KRN_RemoveObjects(ctx, 0, 1);
    if ((rc = krnarray::readNumericArray(ctx, 0, &x)) != KRNOk) return rc;
  }
  int64_t out[3] = {1, 1, 1};
  krnarray::arrayAlongDim(x.ndims, x.dims, &dim, out);
  const Layout l{out[0], out[1], out[2]};
  int32_t dims[krnarray::kMaxDims];
  int32_t nd = x.ndims;
  for (int32_t k = 0; k < nd; ++k) dims[k] = x.dims[k];
  if (dim == nd - 1 && nd > 1) --nd;
  else if (dim < nd) dims[dim] = 1;
  double *pos = nullptr;
  if (nargout >= 2 && (rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(nd), dims, &pos, nullptr)) != KRNOk)
    return rc;
  uint8_t *re = nullptr, *im = nullptr;
  if ((rc = pushExtremes(ctx, x, nd, dims, &re, &im)) != KRNOk) return rc;
  if (x.numel > 0) {
    if (x.klass == ArrayClass::Double && !x.im && l.inner == 1)
      scanContiguousDoubles(reinterpret_cast<const double *>(x.re), l, max, reinterpret_cast<double *>(re), pos);
    else if (x.klass == ArrayClass::Double && !x.im)
      scanReal(reinterpret_cast<const double *>(x.re), l, max, reinterpret_cast<double *>(re), pos);
    else if (x.klass == ArrayClass::Double)
      fused::call<scanComplex<double>>(reinterpret_cast<const double *>(x.re), reinterpret_cast<const double *>(x.im),
                                       l, max, reinterpret_cast<double *>(re), reinterpret_cast<double *>(im), pos);
    else if (x.klass == ArrayClass::Single && !x.im)
      scanReal(reinterpret_cast<const float *>(x.re), l, max, reinterpret_cast<float *>(re), pos);
    else if (x.klass == ArrayClass::Single)
      fused::call<scanComplex<float>>(reinterpret_cast<const float *>(x.re), reinterpret_cast<const float *>(x.im), l,
                                      max, reinterpret_cast<float *>(re), reinterpret_cast<float *>(im), pos);
    else
      scanIntegerArray(x, l, max, re, pos);
  }
  KRN_RemoveObjects(ctx, nargout >= 2 ? 2 : 1, 1);
  return KRNOk;
}

// ---- Element by element -----------------------------------------------------------------------

struct Operand {
  const void *re, *im;
  int64_t stride;
};

template <typename T> void pairInts(const Operand &a, const Operand &b, bool max, T *r, int64_t n) {
  const T *pa = static_cast<const T *>(a.re), *pb = static_cast<const T *>(b.re);
  for (int64_t k = 0; k < n; ++k) {
    const T x = pa[k * a.stride], y = pb[k * b.stride];
    r[k] = max ? (y > x ? y : x) : (y <= x ? y : x);
  }
}

// b replaces a when b is a number beyond a, or a is NaN.
template <typename T> bool takeSecond(T a, T b, bool bNan, bool max) {
  return !bNan && ((max ? b > a : b < a) || std::isnan(a));
}

template <typename T>
void pairFloats(const Operand &a, const Operand &b, bool max, T *rr, T *ri, int64_t n) {
  const T *ar = static_cast<const T *>(a.re), *ai = static_cast<const T *>(a.im);
  const T *br = static_cast<const T *>(b.re), *bi = static_cast<const T *>(b.im);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t ka = k * a.stride, kb = k * b.stride;
    if (!ai && !bi) {
      const T x = ar[ka], y = br[kb];
      rr[k] = takeSecond(x, y, std::isnan(y), max) ? y : x;
      continue;
    }
    const T xr = ar[ka], xi = ai ? ai[ka] : T(0);
    const T yr = br[kb], yi = bi ? bi[kb] : T(0);
    bool second;
    if (ai && bi) {
      second = takeSecond(squaredModulus(xr, xi), squaredModulus(yr, yi), std::isnan(yr) || std::isnan(yi), max);
    } else if (bi) { // b is the complex operand z, a the real r
      second = takeSecond(xr * xr, squaredModulus(yr, yi), std::isnan(yr) || std::isnan(yi), max);
    } else { // a is z, b is r: z stays unless r wins by the same rule seen from z
      const T mz = squaredModulus(xr, xi);
      const bool zNan = std::isnan(xr) || std::isnan(xi);
      const bool keepZ = !zNan && ((max ? mz > yr * yr : mz < yr * yr) || std::isnan(yr));
      second = !keepZ;
    }
    // The real operand of a mixed pair comes with a zero imaginary part.
    rr[k] = second ? yr : xr;
    ri[k] = second ? yi : xi;
  }
}

int32_t elementwise(KRNContext *ctx, bool max, int32_t nargout) {
  if (nargout >= 2) return KRNErrTooManyArgout;
  int32_t rc = KRN_UnifyTypes(ctx, 2);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  int32_t ndims = 2, numel = 1;
  int32_t dims[64] = {1, 1};
  double *dre[2] = {nullptr, nullptr}, *dim[2] = {nullptr, nullptr};
  float *sre[2] = {nullptr, nullptr}, *sim[2] = {nullptr, nullptr};
  void *idata[2] = {nullptr, nullptr};
  int32_t isize[2] = {0, 0};
  uint8_t iuns[2] = {0, 0};
  int32_t stride[2] = {0, 0};
  rc = KRN_GetScalarFunArgs(ctx, 2, &ndims, dims, &numel, dre, dim, sre, sim, idata, isize, iuns, stride);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  // Entry 1 is the first argument (a), entry 0 the second (b).
  const uint32_t nd = static_cast<uint32_t>(ndims);
  if (dre[0] && dre[1]) {
    const bool cplx = dim[0] || dim[1];
    double *rr = nullptr, *ri = nullptr;
    if ((rc = KRN_PushDoubleArray(ctx, nd, dims, &rr, cplx ? &ri : nullptr)) != KRNOk) return rc;
    fused::call<pairFloats<double>>(Operand{dre[1], dim[1], stride[1]}, Operand{dre[0], dim[0], stride[0]}, max, rr,
                                    ri, static_cast<int64_t>(numel));
  } else if (sre[0] && sre[1]) {
    const bool cplx = sim[0] || sim[1];
    float *rr = nullptr, *ri = nullptr;
    if ((rc = KRN_PushSingleArray(ctx, nd, dims, &rr, cplx ? &ri : nullptr)) != KRNOk) return rc;
    fused::call<pairFloats<float>>(Operand{sre[1], sim[1], stride[1]}, Operand{sre[0], sim[0], stride[0]}, max, rr,
                                   ri, static_cast<int64_t>(numel));
  } else if (idata[0] && idata[1]) {
    void *r = nullptr;
    const uint32_t size = static_cast<uint32_t>(isize[0]);
    const bool u = iuns[0] != 0;
    if ((rc = KRN_PushIntArray(ctx, nd, dims, size, u, &r)) != KRNOk) return rc;
    const Operand a{idata[1], nullptr, stride[1]}, b{idata[0], nullptr, stride[0]};
    switch (size) {
    case 1: u ? pairInts(a, b, max, static_cast<uint8_t *>(r), numel) : pairInts(a, b, max, static_cast<int8_t *>(r), numel); break;
    case 2: u ? pairInts(a, b, max, static_cast<uint16_t *>(r), numel) : pairInts(a, b, max, static_cast<int16_t *>(r), numel); break;
    case 4: u ? pairInts(a, b, max, static_cast<uint32_t *>(r), numel) : pairInts(a, b, max, static_cast<int32_t *>(r), numel); break;
    default: u ? pairInts(a, b, max, static_cast<uint64_t *>(r), numel) : pairInts(a, b, max, static_cast<int64_t *>(r), numel); break;
    }
  } else {
    return KRNErrWrongArgTypes;
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

} // namespace

int32_t MS_minmax(KRNContext *ctx, KRNNativeSelector max, int32_t nargin, int32_t nargout) {
  if (max != 0 && max != 1) return KRNErrIllegal;
  const int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  if (nargin == 2) return elementwise(ctx, max == 1, nargout);
  return reduce(ctx, max == 1, nargin, nargout);
}
