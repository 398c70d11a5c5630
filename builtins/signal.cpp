// Signal built-ins: one-dimensional convolution `conv` (`MS_conv`), two-dimensional convolution
// `conv2` (`MS_conv2`) and linear filtering `filter` (`MS_filter`).
//
// Owns no memory besides the pushed results. Operands are plain row-major double matrices (the
// imaginary plane after the real plane), except filter's signal, a double or single array of
// any dimension. filter normalises its coefficients and updates a caller's initial state in the
// operands' own storage. Real convolution sums are accumulated with fused multiply-adds; the
// filter recurrence is never fused.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/fused_variants.h"
#include "runtime/error_codes.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"

using namespace krn;
using namespace krnarray;

namespace {

// Replaces the two top operands by [].
int32_t replaceTwoByEmpty(KRNContext *ctx) {
  int32_t rc = KRN_PushEmptyArray(ctx);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

// ---- conv -------------------------------------------------------------------------------------

constexpr int64_t kConvChunk = 512; // results updated together while they stay in the first-level cache

// r[j] += b[i] a[j - i] for one contiguous line (la elements of a, lb of b, la + lb - 1 of r),
// each r[j] taking its products in increasing i, as the defining loop (b outside, a inside)
// adds them. The line is taken a chunk of results at a time, so that the results stay in the
// cache while every b[i] that reaches them passes. With a short a (fewer elements than the
// vector loop wants) the products are taken for one k = j - i at a time, k decreasing, which
// is again increasing i for every result.
void convolveLine(const double *a, int64_t la, const double *b, int64_t lb, double *r) {
  if (la < 16) {
    for (int64_t k = la - 1; k >= 0; --k) {
      const double ak = a[k];
      double *rk = r + k;
      for (int64_t i = 0; i < lb; ++i) rk[i] = std::fma(b[i], ak, rk[i]);
    }
    return;
  }
  const int64_t lr = la + lb - 1;
  for (int64_t j0 = 0; j0 < lr; j0 += kConvChunk) {
    const int64_t j1 = std::min(lr, j0 + kConvChunk);
    const int64_t iLast = std::min(lb - 1, j1 - 1);
    for (int64_t i = std::max<int64_t>(0, j0 - la + 1); i <= iLast; ++i) {
      const double bi = b[i];
      const int64_t from = std::max(j0, i), count = std::min(j1, i + la) - from;
      const double *ap = a + (from - i);
      double *rp = r + from;
      for (int64_t t = 0; t < count; ++t) rp[t] = std::fma(bi, ap[t], rp[t]);
    }
  }
}

// One real convolution of the columns (dim 0) or rows (dim 1) of a and b into r (zeros on entry)
// of rows x cols: r[i + k] accumulates b[i] a[k], b outside, a inside.
void convolveReal(const double *a, const Matrix &ash, const double *b, const Matrix &bsh, double *r,
                  int32_t rows, int32_t cols, int32_t dim) {
  const int32_t lines = dim == 0 ? cols : rows;
  const int32_t la = dim == 0 ? ash.m : ash.n, lb = dim == 0 ? bsh.m : bsh.n;
  for (int32_t c = 0; c < lines; ++c) {
    // Element t of line c of an operand, and of the result.
    const int32_t ca = (dim == 0 ? ash.n : ash.m) == 1 ? 0 : c;
    const int32_t cb = (dim == 0 ? bsh.n : bsh.m) == 1 ? 0 : c;
    const int64_t sa = dim == 0 ? ash.n : 1, sb = dim == 0 ? bsh.n : 1, sr = dim == 0 ? cols : 1;
    const double *la0 = a + (dim == 0 ? ca : static_cast<int64_t>(ca) * ash.n);
    const double *lb0 = b + (dim == 0 ? cb : static_cast<int64_t>(cb) * bsh.n);
    double *lr0 = r + (dim == 0 ? c : static_cast<int64_t>(c) * cols);
    if (sa == 1 && sb == 1 && sr == 1) {
      convolveLine(la0, la, lb0, lb, lr0);
      continue;
    }
    for (int32_t i = 0; i < lb; ++i) {
      const double bi = lb0[i * sb];
      for (int32_t k = 0; k < la; ++k) {
        double &acc = lr0[(i + k) * sr];
        acc = std::fma(bi, la0[k * sa], acc);
      }
    }
  }
}

// The same for two complex lines: r[j] += b[i] a[j - i], the real part adding fma(br, ar,
// -(bi ai)) and the imaginary part fma(br, ai, bi ar), i increasing for every result.
void convolveComplexLine(const double *ar, const double *ai, int64_t la, const double *br, const double *bi,
                         int64_t lb, double *rr, double *ri) {
  // r[j] += b[i] a[j - i] with the defining roundings.
  const auto add = [](double bre, double bim, double xr, double xi, double &qr, double &qi) {
    qr += std::fma(bre, xr, -(bim * xi));
    qi += std::fma(bre, xi, bim * xr);
  };
  const int64_t lr = la + lb - 1;
  for (int64_t j0 = 0; j0 < lr; j0 += kConvChunk) {
    const int64_t j1 = std::min(lr, j0 + kConvChunk);
    const int64_t iLast = std::min(lb - 1, j1 - 1);
    int64_t i = std::max<int64_t>(0, j0 - la + 1);
    // Four consecutive b[i] at a time: each result is read and written once for the four
    // products that reach it, still taken in increasing i. Results in [m0, m1) take all four;
    // those before and after take the ones whose a[j - i] exists.
    for (; i + 3 <= iLast; i += 4) {
      const int64_t lo = std::max(j0, i), hi = std::min(j1, i + 3 + la);
      const int64_t m0 = std::min(std::max(std::max(j0, i + 3), lo), hi);
      const int64_t m1 = std::max(m0, std::min(std::min(j1, i + la), hi));
      const auto edge = [&](int64_t j) {
        for (int64_t g = 0; g < 4; ++g) {
          const int64_t k = j - i - g;
          if (k >= 0 && k < la) add(br[i + g], bi[i + g], ar[k], ai[k], rr[j], ri[j]);
        }
      };
      for (int64_t j = lo; j < m0; ++j) edge(j);
      const double b0r = br[i], b0i = bi[i], b1r = br[i + 1], b1i = bi[i + 1];
      const double b2r = br[i + 2], b2i = bi[i + 2], b3r = br[i + 3], b3i = bi[i + 3];
      const double *pr = ar - i, *pi = ai - i;
      for (int64_t j = m0; j < m1; ++j) {
        double qr = rr[j], qi = ri[j];
        add(b0r, b0i, pr[j], pi[j], qr, qi);
        add(b1r, b1i, pr[j - 1], pi[j - 1], qr, qi);
        add(b2r, b2i, pr[j - 2], pi[j - 2], qr, qi);
        add(b3r, b3i, pr[j - 3], pi[j - 3], qr, qi);
        rr[j] = qr;
        ri[j] = qi;
      }
      for (int64_t j = m1; j < hi; ++j) edge(j);
    }
    for (; i <= iLast; ++i) {
      const double bre = br[i], bim = bi[i];
      const int64_t from = std::max(j0, i), count = std::min(j1, i + la) - from;
      const double *pr = ar + (from - i), *pi = ai + (from - i);
      double *qr = rr + from, *qi = ri + from;
      for (int64_t t = 0; t < count; ++t) add(bre, bim, pr[t], pi[t], qr[t], qi[t]);
    }
  }
}

// The complex convolution of two complex operands.
void convolveComplex(const Matrix &a, const Matrix &b, double *rre, double *rim, int32_t rows,
                     int32_t cols, int32_t dim) {
  const int32_t lines = dim == 0 ? cols : rows;
  const int32_t la = dim == 0 ? a.m : a.n, lb = dim == 0 ? b.m : b.n;
  for (int32_t c = 0; c < lines; ++c) {
    const int32_t ca = (dim == 0 ? a.n : a.m) == 1 ? 0 : c;
    const int32_t cb = (dim == 0 ? b.n : b.m) == 1 ? 0 : c;
    const int64_t sa = dim == 0 ? a.n : 1, sb = dim == 0 ? b.n : 1, sr = dim == 0 ? cols : 1;
    const int64_t oa = dim == 0 ? ca : static_cast<int64_t>(ca) * a.n;
    const int64_t ob = dim == 0 ? cb : static_cast<int64_t>(cb) * b.n;
    const int64_t orr = dim == 0 ? c : static_cast<int64_t>(c) * cols;
    if (sa == 1 && sb == 1 && sr == 1) {
      convolveComplexLine(a.re + oa, a.im + oa, la, b.re + ob, b.im + ob, lb, rre + orr, rim + orr);
      continue;
    }
    for (int32_t i = 0; i < lb; ++i) {
      const double br = b.re[ob + i * sb], bi = b.im[ob + i * sb];
      for (int32_t k = 0; k < la; ++k) {
        const double ar = a.re[oa + k * sa], ai = a.im[oa + k * sa];
        const int64_t at = orr + (i + k) * sr;
        rre[at] += std::fma(br, ar, -(bi * ai));
        rim[at] += std::fma(br, ai, bi * ar);
      }
    }
  }
}

// ---- conv2 ------------------------------------------------------------------------------------

enum class Conv2Shape { Full, Same, Valid };

int32_t popShape(KRNContext *ctx, Conv2Shape *shape) {
  uint8_t *s = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &s, &len);
  if (rc != KRNOk) return rc;
  const auto is = [&](const char *w) {
    return static_cast<size_t>(len) == std::strlen(w) && std::memcmp(s, w, static_cast<size_t>(len)) == 0;
  };
  if (len == 0 || is("full") || is("f"))
    *shape = Conv2Shape::Full;
  else if (is("same") || is("s"))
    *shape = Conv2Shape::Same;
  else if (is("valid") || is("v"))
    *shape = Conv2Shape::Valid;
  else
    return KRNErrUnknownOption;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

// One real pass of C(i, j) = sum a(r0 + i + p, c0 + j + q) b(mb - 1 - p, nb - 1 - q) over the
// elements of a that exist, each sum continuing C's value in the order p ascending, q ascending;
// 501 when the user stops it (polled after each row). A row of C is updated a whole (p, q) at a
// time, along the row, which keeps every element's order.
int32_t convolve2(KRNContext *ctx, const double *a, int32_t ma, int32_t na, const double *b, int32_t mb,
                  int32_t nb, double *c, int32_t mc, int32_t nc, int32_t r0, int32_t c0) {
  for (int32_t i = 0; i < mc; ++i) {
    const int64_t ri = static_cast<int64_t>(r0) + i;
    const int64_t p0 = ri < 0 ? -ri : 0, p1 = ma - ri < mb ? ma - ri : mb;
    double *crow = c + static_cast<int64_t>(i) * nc;
    for (int64_t p = p0; p < p1; ++p)
      for (int64_t q = 0; q < nb; ++q) {
        // Columns j0 .. j1-1 have an element a(ri + p, c0 + j + q).
        const int64_t j0 = std::max<int64_t>(0, -(c0 + q)), j1 = std::min<int64_t>(nc, na - (c0 + q));
        const double bq = b[(mb - 1 - p) * nb + (nb - 1 - q)];
        const double *aq = a + ((ri + p) * na + c0 + q + j0);
        double *cq = crow + j0;
        for (int64_t t = 0; t < j1 - j0; ++t) cq[t] = std::fma(aq[t], bq, cq[t]);
      }
    if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  }
  return KRNOk;
}

// The complex pass of two complex operands (C zero on entry), in the same order.
int32_t convolve2Complex(KRNContext *ctx, const Matrix &a, const Matrix &b, double *cre, double *cim,
                         int32_t mc, int32_t nc, int32_t r0, int32_t c0) {
  const int32_t ma = a.m, na = a.n, mb = b.m, nb = b.n;
  for (int32_t i = 0; i < mc; ++i) {
    const int64_t ri = static_cast<int64_t>(r0) + i;
    const int64_t p0 = ri < 0 ? -ri : 0, p1 = ma - ri < mb ? ma - ri : mb;
    double *rowRe = cre + static_cast<int64_t>(i) * nc, *rowIm = cim + static_cast<int64_t>(i) * nc;
    for (int64_t p = p0; p < p1; ++p)
      for (int64_t q = 0; q < nb; ++q) {
        const int64_t j0 = std::max<int64_t>(0, -(c0 + q)), j1 = std::min<int64_t>(nc, na - (c0 + q));
        const int64_t ib = (mb - 1 - p) * nb + (nb - 1 - q);
        const double br = b.re[ib], bi = b.im[ib];
        const int64_t ia = (ri + p) * na + c0 + q + j0;
        const double *ar = a.re + ia, *ai = a.im + ia;
        double *cr = rowRe + j0, *ci = rowIm + j0;
        for (int64_t t = 0; t < j1 - j0; ++t) {
          cr[t] += std::fma(br, ar[t], -(bi * ai[t]));
          ci[t] += std::fma(bi, ar[t], br * ai[t]);
        }
      }
    if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  }
  return KRNOk;
}

// ---- filter -----------------------------------------------------------------------------------

struct Coefficients {
  int32_t nb = 0, na = 0;
  const double *bre = nullptr, *bim = nullptr, *are = nullptr, *aim = nullptr;
};

// Divides b and a by a(1) in their own storage; b is made complex first when a is complex.
// b is at depth bDepth (the deepest of the `count` top values), a just above it.
int32_t normalise(KRNContext *ctx, int32_t count, int32_t bDepth) {
  Matrix a, b;
  getMatrix(ctx, bDepth - 1, &a);
  getMatrix(ctx, bDepth, &b);
  const double a1r = a.re[0], a1i = a.im ? a.im[0] : 0.0;
  if (a1r == 1.0 && a1i == 0.0) return KRNOk;
  if (!a.im) {
    const double inv = 1.0 / a1r;
    for (int64_t k = 0; k < a.numel(); ++k) a.re[k] *= inv;
    for (int64_t k = 0; k < b.numel(); ++k) b.re[k] *= inv;
    if (b.im)
      for (int64_t k = 0; k < b.numel(); ++k) b.im[k] *= inv;
    return KRNOk;
  }
  if (!b.im) {
    KRN_RollObjectsN(ctx, count, 1);
    int32_t rc = KRN_MakeComplex(ctx, nullptr);
    KRN_RollObjectsN(ctx, count, count - 1);
    if (rc != KRNOk) return rc == KRNErrStackOverflow ? KRNErrDataOverflow : rc;
    getMatrix(ctx, bDepth - 1, &a);
    getMatrix(ctx, bDepth, &b);
  }
  const double d = 1.0 / std::fma(a1r, a1r, a1i * a1i);
  const auto divide = [&](double *re, double *im) {
    const double r = *re, i = *im;
    *re = d * std::fma(r, a1r, i * a1i);
    *im = d * std::fma(a1r, i, -(r * a1i));
  };
  for (int64_t k = 1; k < a.numel(); ++k) divide(&a.re[k], &a.im[k]);
  for (int64_t k = 0; k < b.numel(); ++k) divide(&b.re[k], &b.im[k]);
  a.re[0] = 1.0;
  a.im[0] = 0.0;
  return KRNOk;
}

// Reads filter's dimension argument from the top: 0 and negative integers pick the first
// non-singleton dimension (-1 here); a fraction is truncated and must then be at least 1.
int32_t popFilterDim(KRNContext *ctx, int32_t *dim) {
  double x = 0;
  int32_t rc = KRN_PopReal(ctx, &x);
  if (rc != KRNOk) return rc;
  if (x == std::floor(x)) {
    *dim = x < 1 ? -1 : saturatingTruncToInt32(x) - 1;
    return KRNOk;
  }
  if (!(std::trunc(x) >= 1)) return KRNErrBadDim; // NaN too
  *dim = saturatingTruncToInt32(x) - 1;
  return KRNOk;
}

struct Complex {
  double re, im;
};
inline Complex mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }

// The signal as doubles: element i of a double or single plane.
struct Signal {
  const uint8_t *re, *im;
  bool single;
  double at(const uint8_t *plane, int64_t i) const {
    if (!plane) return 0.0;
    return single ? static_cast<double>(reinterpret_cast<const float *>(plane)[i])
                  : reinterpret_cast<const double *>(plane)[i];
  }
  void store(uint8_t *plane, int64_t i, double v) const {
    if (single)
      reinterpret_cast<float *>(plane)[i] = static_cast<float>(v);
    else
      reinterpret_cast<double *>(plane)[i] = v;
  }
};

// Transposed direct form II over one slice (real operands and state).
void filterSliceReal(const Coefficients &c, const Signal &x, uint8_t *y, double *z, int64_t zStride,
                     int32_t L, int64_t first, int64_t stride, int64_t len) {
  for (int64_t s = 0; s < len; ++s) {
    const int64_t at = first + s * stride;
    const double xn = x.at(x.re, at);
    const double yn = (L > 0 ? z[0] : 0.0) + c.bre[0] * xn;
    for (int32_t k = 0; k < L; ++k) {
      const double bx = k < c.nb - 1 ? c.bre[k + 1] * xn : 0.0;
      const double zn = k + 1 < L ? z[(k + 1) * zStride] : 0.0;
      const double ay = k < c.na - 1 ? c.are[k + 1] * yn : 0.0;
      z[k * zStride] = (bx + zn) - ay;
    }
    x.store(y, at, yn);
  }
}

// The same with complex arithmetic (absent imaginary planes count as 0).
void filterSliceComplex(const Coefficients &c, const Signal &x, uint8_t *yre, uint8_t *yim, double *zr,
                        double *zi, int64_t zStride, int32_t L, int64_t first, int64_t stride, int64_t len) {
  const auto coef = [](const double *re, const double *im, int32_t k) {
    return Complex{re[k], im ? im[k] : 0.0};
  };
  for (int64_t s = 0; s < len; ++s) {
    const int64_t at = first + s * stride;
    const Complex xn{x.at(x.re, at), x.at(x.im, at)};
    const Complex z0 = L > 0 ? Complex{zr[0], zi[0]} : Complex{0.0, 0.0};
    const Complex yn = add(z0, mul(coef(c.bre, c.bim, 0), xn));
    for (int32_t k = 0; k < L; ++k) {
      const Complex bx = k < c.nb - 1 ? mul(coef(c.bre, c.bim, k + 1), xn) : Complex{0.0, 0.0};
      const Complex zn = k + 1 < L ? Complex{zr[(k + 1) * zStride], zi[(k + 1) * zStride]} : Complex{0.0, 0.0};
      const Complex ay = k < c.na - 1 ? mul(coef(c.are, c.aim, k + 1), yn) : Complex{0.0, 0.0};
      const Complex v = sub(add(bx, zn), ay);
      zr[k * zStride] = v.re;
      zi[k * zStride] = v.im;
    }
    x.store(yre, at, yn.re);
    x.store(yim, at, yn.im);
  }
}

bool isDoubleOrSingle(const NumericArray &x) { return x.klass != ArrayClass::Integer; }

} // namespace

// ---- Bodies -------------------------------------------------------------------------------------

int32_t MS_conv(KRNContext *ctx, int32_t nargin) {
  if (KRN_CheckArgTypes(ctx, nargin, "CC[r") != KRNOk) return KRNErrWrongArgTypes;
  int32_t dim = -1;
  if (nargin == 3) {
    int32_t d = 0;
    int32_t rc = KRN_PopInt(ctx, &d);
    if (rc != KRNOk) return rc;
    if (d != 1 && d != 2) return KRNErrBadDim;
    dim = d - 1;
  }
  Matrix a, b;
  getMatrix(ctx, 1, &a);
  getMatrix(ctx, 0, &b);
  if (dim < 0) dim = a.m == 1 && b.m == 1 ? 1 : 0;
  if (a.numel() == 0 || b.numel() == 0) return replaceTwoByEmpty(ctx);
  int64_t rows = 0, cols = 0;
  if (dim == 0) {
    if (a.n != b.n && a.n != 1 && b.n != 1) return KRNErrIncompatibleSize;
    rows = static_cast<int64_t>(a.m) + b.m - 1;
    cols = a.n > b.n ? a.n : b.n;
  } else {
    if (a.m != b.m && a.m != 1 && b.m != 1) return KRNErrIncompatibleSize;
    rows = a.m > b.m ? a.m : b.m;
    cols = static_cast<int64_t>(a.n) + b.n - 1;
  }
  if (rows > INT32_MAX) return KRNErrObjectTooLarge;
  const bool complex = a.im || b.im;
  int32_t rc = KRNPushZeros(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols), complex);
  if (rc != KRNOk) return rc;
  Matrix r;
  getMatrix(ctx, 0, &r);
  getMatrix(ctx, 2, &a);
  getMatrix(ctx, 1, &b);
  const int32_t R = r.m, C = r.n;
  if (a.im && b.im) {
    fused::call<convolveComplex>(a, b, r.re, r.im, R, C, dim);
  } else {
    fused::call<convolveReal>(a.re, a, b.re, b, r.re, R, C, dim);
    if (a.im) fused::call<convolveReal>(a.im, a, b.re, b, r.im, R, C, dim);
    if (b.im) fused::call<convolveReal>(a.re, a, b.im, b, r.im, R, C, dim);
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t MS_conv2(KRNContext *ctx, int32_t nargin) {
  if (KRN_CheckArgTypes(ctx, nargin, "CC[S") != KRNOk) return KRNErrWrongArgTypes;
  Conv2Shape shape = Conv2Shape::Full;
  if (nargin == 3) {
    int32_t rc = popShape(ctx, &shape);
    if (rc != KRNOk) return rc;
  }
  Matrix a, b;
  getMatrix(ctx, 1, &a);
  getMatrix(ctx, 0, &b);
  if (b.numel() == 0 || a.numel() == 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  int64_t mc = 0, nc = 0;
  int32_t r0 = 0, c0 = 0;
  switch (shape) {
  case Conv2Shape::Full:
    mc = static_cast<int64_t>(a.m) + b.m - 1;
    nc = static_cast<int64_t>(a.n) + b.n - 1;
    r0 = 1 - b.m;
    c0 = 1 - b.n;
    break;
  case Conv2Shape::Same:
    mc = a.m;
    nc = a.n;
    r0 = -(b.m / 2);
    c0 = -(b.n / 2);
    break;
  case Conv2Shape::Valid:
    mc = static_cast<int64_t>(a.m) - b.m + 1;
    nc = static_cast<int64_t>(a.n) - b.n + 1;
    if (mc < 1 || nc < 1) return replaceTwoByEmpty(ctx);
    break;
  }
  if (mc > INT32_MAX || nc > INT32_MAX) return KRNErrObjectTooLarge;
  int32_t rc = KRNPushZeros(ctx, static_cast<int32_t>(mc), static_cast<int32_t>(nc), a.im || b.im);
  if (rc != KRNOk) return rc;
  Matrix c;
  getMatrix(ctx, 0, &c);
  getMatrix(ctx, 2, &a);
  getMatrix(ctx, 1, &b);
  const int32_t M = c.m, N = c.n;
  if (a.im && b.im) {
    rc = fused::call<convolve2Complex>(ctx, a, b, c.re, c.im, M, N, r0, c0);
  } else {
    rc = fused::call<convolve2>(ctx, a.re, a.m, a.n, b.re, b.m, b.n, c.re, M, N, r0, c0);
    if (rc == KRNOk && a.im) rc = fused::call<convolve2>(ctx, a.im, a.m, a.n, b.re, b.m, b.n, c.im, M, N, r0, c0);
    if (rc == KRNOk && b.im) rc = fused::call<convolve2>(ctx, a.re, a.m, a.n, b.im, b.m, b.n, c.im, M, N, r0, c0);
  }
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t MS_filter(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  // Depths: b nargin - 1, a nargin - 2, x nargin - 3, zi nargin - 4, dim 0 (five arguments).
  for (int32_t depth = nargin - 1; depth >= 0; --depth) {
    if (depth == nargin - 3) continue;
    int32_t rc = KRN_NumToFloat(ctx, depth, false, nullptr);
    if (rc != KRNOk) return rc;
  }
  NumericArray x;
  if (readNumericArray(ctx, nargin - 3, &x) != KRNOk || !isDoubleOrSingle(x)) return KRNErrWrongType;
  for (int32_t depth = nargin - 1; depth >= nargin - 2; --depth) {
    const uint32_t *d = descriptorAt(ctx, depth);
    if (isPlainDouble(d[0]) && d[1] == 0) return KRNErrBadSize;
    Matrix v;
    if (getMatrix(ctx, depth, &v) != KRNOk || v.m != 1) return KRNErrNonScalarArg;
  }
  int32_t dim = -1;
  if (nargin == 5) {
    int32_t rc = popFilterDim(ctx, &dim);
    if (rc != KRNOk) return rc;
  }
  bool haveState = nargin >= 4;
  if (haveState) {
    const uint32_t *d = descriptorAt(ctx, 0);
    if (!isPlainDouble(d[0])) return KRNErrIncompatibleSize;
    if (d[1] == 0) {
      KRN_RemoveObjects(ctx, 0, 1);
      haveState = false;
    }
  }
  const int32_t bDepth = haveState ? 3 : 2;
  int32_t rc = normalise(ctx, bDepth + 1, bDepth);
  if (rc != KRNOk) return rc;
  Matrix b, a;
  getMatrix(ctx, bDepth, &b);
  getMatrix(ctx, bDepth - 1, &a);
  const int32_t L = (a.n > b.n ? a.n : b.n) - 1;
  readNumericArray(ctx, bDepth - 2, &x);
  int64_t layout[3];
  arrayAlongDim(x.ndims, x.dims, &dim, layout);
  const int64_t slices = layout[0] * layout[1];
  if (slices > INT32_MAX) return KRNErrObjectTooLarge;
  const bool complexOperands = a.im || b.im || x.im;
  if (haveState) {
    Matrix zi;
    getMatrix(ctx, 0, &zi);
    const bool asColumn = slices == 1 && zi.m == 1;
    const int64_t zrows = asColumn ? zi.n : zi.m, zcols = asColumn ? 1 : zi.n;
    if (zcols != slices || zrows != L) return KRNErrIncompatibleSize;
    if (!zi.im && complexOperands) {
      rc = KRN_MakeComplex(ctx, nullptr);
      if (rc != KRNOk) return rc == KRNErrStackOverflow ? KRNErrDataOverflow : rc;
    }
  } else {
    rc = KRNPushZeros(ctx, L, static_cast<int32_t>(slices), complexOperands);
    if (rc != KRNOk) return rc;
  }
  // Stack: b, a, x, state.
  Matrix z;
  getMatrix(ctx, 0, &z);
  readNumericArray(ctx, 1, &x);
  const bool complexResult = complexOperands || z.im;
  uint8_t *yre = nullptr, *yim = nullptr;
  rc = pushArrayLike(ctx, x, x.ndims, x.dims, complexResult, &yre, &yim);
  if (rc != KRNOk) return rc;
  getMatrix(ctx, 1, &z);
  readNumericArray(ctx, 2, &x);
  getMatrix(ctx, 3, &a);
  getMatrix(ctx, 4, &b);
  const Coefficients c{b.n, a.n, b.re, b.im, a.re, a.im};
  const Signal signal{x.re, x.im, x.klass == ArrayClass::Single};
  const int64_t outer = layout[0], stride = layout[1], len = layout[2];
  if (x.numel > 0) {
    int64_t s = 0;
    for (int64_t o = 0; o < outer; ++o)
      for (int64_t i = 0; i < stride; ++i, ++s) {
        const int64_t first = o * len * stride + i;
        if (yim)
          filterSliceComplex(c, signal, yre, yim, z.re + s, z.im ? z.im + s : nullptr, slices, L, first,
                             stride, len);
        else
          filterSliceReal(c, signal, yre, z.re + s, slices, L, first, stride, len);
      }
  }
  if (nargout >= 2)
    KRN_RemoveObjects(ctx, 2, 3);
  else
    KRN_RemoveObjects(ctx, 1, 4);
  return KRNOk;
}
