// Reductions along one dimension: `all`, `any` (`MS_allany`), `sum`, `prod`, `mean`, `var`,
// `std`, `moment`, `skewness`, `kurtosis` (`MS_sumprod`), the running sums and products
// `cumsum`, `cumprod` (`MS_cumsumprod`), and the measures `cov`, `trace`, `cross` and `dot`.
//
// An array is seen along a dimension as outer blocks of len x inner elements (arrayAlongDim):
// element a of slice (o, i) lies at (o * len + a) * inner + i, and the result of that slice
// at o * inner + i, which is the storage order of the result whose reduced dimension is 1.
// Results are pushed above the argument, which is then removed below them; `all`/`any` turn
// the argument into a byte mask in place (unless its slices are contiguous, which are read where
// they lie) and `cumsum`/`cumprod`/`cross` work in place in it.
// Dimension arguments are 1-based (below 1: 34). Only double arrays are accepted, besides the
// integer, char and logical arrays of `all`/`any` (44 otherwise). Nothing here keeps state.
#include <cmath>
#include <complex>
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

// ---- Arguments and layout ---------------------------------------------------------------------

// Pops a 1-based dimension argument and gives it 0-based.
int32_t popDimension(KRNContext *ctx, int32_t *dim) {
  int32_t d = 0;
  const int32_t rc = KRN_PopInt(ctx, &d);
  if (rc != KRNOk) return rc;
  if (d < 1) return KRNErrBadDim;
  *dim = d - 1;
  return KRNOk;
}

struct Layout {
  int64_t outer, inner, len;
};

// The layout along dim (negative: the first dimension of length 2 or more, written back).
Layout layoutAlong(const NumericArray &x, int32_t *dim) {
  int64_t out[3] = {1, 1, 1};
  krnarray::arrayAlongDim(x.ndims, x.dims, dim, out);
  return {out[0], out[1], out[2]};
}

// x's dimensions with dim set to 1 (unchanged when dim lies beyond them).
void reducedDims(const NumericArray &x, int32_t dim, int32_t dims[krnarray::kMaxDims]) {
  for (int32_t k = 0; k < x.ndims; ++k) dims[k] = x.dims[k];
  if (dim < x.ndims) dims[dim] = 1;
}

double *plane(uint8_t *p) { return reinterpret_cast<double *>(p); }

// ---- all, any ---------------------------------------------------------------------------------

// Overwrites x's storage, from its first byte, by one byte per element: 1 when non-zero (NaN
// counts as non-zero). Byte i never lies beyond the start of element i, which has been read.
void makeMask(const NumericArray &x) {
  uint8_t *mask = x.re;
  const uint32_t n = x.numel;
  if (x.klass == ArrayClass::Double) {
    const double *re = plane(x.re);
    const double *im = x.im ? plane(x.im) : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      const bool nz = re[i] != 0 || (im && im[i] != 0);
      mask[i] = nz ? 1 : 0;
    }
    return;
  }
  const uint32_t code = x.elsize + (x.isUnsigned ? 128u : 0u);
  for (uint32_t i = 0; i < n; ++i) mask[i] = krn::integerElement(x.re, code, i) != 0 ? 1 : 0;
}

// The index of the first element of p[0 .. n-1] that decides `all` (a zero) or `any` (a
// non-zero, NaN included), or n. Four 16-byte vectors (the baseline instruction set's width)
// are tested at once before the one that decides is searched element by element.
template <typename T> int64_t firstDeciding(const T *p, int64_t n, bool all) {
  typedef T Lanes __attribute__((vector_size(16)));
  constexpr int64_t kLanes = 16 / sizeof(T), kBlock = 4 * kLanes;
  int64_t k = 0;
  for (; k + kBlock <= n; k += kBlock) {
    Lanes v[4];
    std::memcpy(v, p + k, sizeof v);
    const auto hit = all ? (v[0] == 0) | (v[1] == 0) | (v[2] == 0) | (v[3] == 0)
                         : (v[0] != 0) | (v[1] != 0) | (v[2] != 0) | (v[3] != 0);
    uint64_t words[2];
    std::memcpy(words, &hit, sizeof words);
    if ((words[0] | words[1]) != 0) break;
  }
  for (; k < n; ++k)
    if (all ? p[k] == 0 : p[k] != 0) return k;
  return n;
}

// `all` or `any` of the len contiguous elements of x from start, read where they lie.
bool contiguousAllAny(const NumericArray &x, int64_t start, int64_t len, bool all) {
  if (x.klass == ArrayClass::Double && x.im) {
    const double *re = plane(x.re) + start, *im = plane(x.im) + start;
    for (int64_t k = 0; k < len; ++k)
      if ((re[k] != 0 || im[k] != 0) != all) return !all;
    return all;
  }
  int64_t at = 0;
  if (x.klass == ArrayClass::Double) at = firstDeciding(plane(x.re) + start, len, all);
  else if (x.elsize == 1) at = firstDeciding(x.re + start, len, all);
  else if (x.elsize == 2) at = firstDeciding(reinterpret_cast<const uint16_t *>(x.re) + start, len, all);
  else if (x.elsize == 4) at = firstDeciding(reinterpret_cast<const uint32_t *>(x.re) + start, len, all);
  else at = firstDeciding(reinterpret_cast<const uint64_t *>(x.re) + start, len, all);
  return at < len ? !all : all;
}

// ---- sum, prod, mean and the moments -------------------------------------------------------------

enum Letter : int32_t {
  Sum = 's',
  Prod = 'p',
  Mean = 'm',
  Var = 'v',
  Std = 't',
  Moment = 'M',
  Skewness = 'e',
  Kurtosis = 'k',
};

bool isKnownLetter(int32_t letter) {
  switch (letter) {
  case Sum: case Prod: case Mean: case Var: case Std: case Moment: case Skewness: case Kurtosis:
    return true;
  default:
    return false;
  }
}

// The parameters of one call besides x.
struct Reduction {
  int32_t letter;
  bool hasDim = false;
  int32_t dim = -1;
  uint8_t normaliseByN = 0; // var, std: the flag
  int32_t order = 0;        // moment
};

// The product of p[0 .. n-1], factor by factor. Once it is zero, a finite factor can only flip
// its sign (a product's sign is the exclusive or of its factors' signs, zeros included), so the
// factors up to the next infinity or NaN are only counted by sign, eight at a time, before the
// product goes on factor by factor: the result is the one of the plain loop, bit for bit.
double contiguousProduct(const double *p, int64_t n) {
  double s = 1;
  int64_t a = 0;
  while (a < n) {
    s *= p[a++];
    if (s != 0) continue;
    typedef double Lanes __attribute__((vector_size(16)));
    typedef uint64_t Words __attribute__((vector_size(16)));
    Words signLanes = {0, 0};
    for (; a + 8 <= n; a += 8) {
      Lanes v[4];
      std::memcpy(v, p + a, sizeof v);
      // x - x is 0 for a finite x and NaN for an infinity or a NaN.
      const auto finite = (v[0] - v[0] == 0) & (v[1] - v[1] == 0) & (v[2] - v[2] == 0) & (v[3] - v[3] == 0);
      uint64_t all[2];
      std::memcpy(all, &finite, sizeof all);
      if ((all[0] & all[1]) != ~uint64_t{0}) break;
      Words w[4];
      std::memcpy(w, v, sizeof w);
      signLanes ^= w[0] ^ w[1] ^ w[2] ^ w[3];
    }
    uint64_t signs = signLanes[0] ^ signLanes[1];
    for (; a < n && std::isfinite(p[a]); ++a) {
      uint64_t bits = 0;
      std::memcpy(&bits, p + a, sizeof bits);
      signs ^= bits;
    }
    if ((signs >> 63) != 0) s = -s;
  }
  return s;
}

// Slices of contiguous elements (inner 1): each sum or product runs in a register, in the same
// order as below.
void contiguousSums(const Reduction &r, const double *xr, const double *xi, const Layout &l,
                    double *rr, double *ri) {
  for (int64_t o = 0; o < l.outer; ++o) {
    const double *p = xr + o * l.len;
    const double *q = xi ? xi + o * l.len : nullptr;
    double sr = 0, si = 0;
    if (r.letter != Prod) {
      for (int64_t a = 0; a < l.len; ++a) sr += p[a];
      if (q)
        for (int64_t a = 0; a < l.len; ++a) si += q[a];
    } else if (!q) {
      sr = contiguousProduct(p, l.len);
    } else {
      sr = 1;
      for (int64_t a = 0; a < l.len; ++a) {
        const double ar = sr, ai = si, br = p[a], bi = q[a];
        sr = ar * br - ai * bi;
        si = ar * bi + ai * br;
      }
    }
    if (r.letter == Mean) {
      sr /= static_cast<double>(l.len);
      si /= static_cast<double>(l.len);
    }
    rr[o] = sr;
    if (ri) ri[o] = si;
  }
}

// Sums, products and means of all slices at once: the slices are walked side by side, each
// accumulating its elements in order.
void sumsAlong(const Reduction &r, const NumericArray &x, const Layout &l, double *rr, double *ri) {
  const double *xr = plane(x.re);
  const double *xi = x.im ? plane(x.im) : nullptr;
  if (l.inner == 1) {
    contiguousSums(r, xr, xi, l, rr, ri);
    return;
  }
  const double start = r.letter == Prod ? 1.0 : 0.0;
  for (int64_t o = 0; o < l.outer; ++o) {
    double *sr = rr + o * l.inner;
    double *si = ri ? ri + o * l.inner : nullptr;
    for (int64_t i = 0; i < l.inner; ++i) sr[i] = start;
    if (si)
      for (int64_t i = 0; i < l.inner; ++i) si[i] = 0;
    for (int64_t a = 0; a < l.len; ++a) {
      const int64_t base = (o * l.len + a) * l.inner;
      const double *pr = xr + base;
      if (r.letter != Prod) {
        for (int64_t i = 0; i < l.inner; ++i) sr[i] += pr[i];
        if (si)
          for (int64_t i = 0; i < l.inner; ++i) si[i] += xi[base + i];
      } else if (!si) {
        for (int64_t i = 0; i < l.inner; ++i) sr[i] *= pr[i];
      } else {
        for (int64_t i = 0; i < l.inner; ++i) {
          const double ar = sr[i], ai = si[i], br = pr[i], bi = xi[base + i];
          sr[i] = ar * br - ai * bi;
          si[i] = ar * bi + ai * br;
        }
      }
    }
    if (r.letter == Mean) {
      const double n = static_cast<double>(l.len);
      for (int64_t i = 0; i < l.inner; ++i) sr[i] /= n;
      if (si)
        for (int64_t i = 0; i < l.inner; ++i) si[i] /= n;
    }
  }
}

// One slice: n elements spaced by stride.
struct Slice {
  const double *re;
  const double *im; // null when real
  int64_t stride;
  int64_t n;
  double r(int64_t k) const { return re[k * stride]; }
  double i(int64_t k) const { return im ? im[k * stride] : 0.0; }
};

using Complex = std::complex<double>;

// Complex division by Smith's method (scaled by the larger part of the divisor).
Complex smithDivide(Complex a, Complex b) {
  const double c = b.real(), d = b.imag();
  if (std::fabs(c) >= std::fabs(d)) {
    const double t = d / c, den = c + d * t;
    return {(a.real() + a.imag() * t) / den, (a.imag() - a.real() * t) / den};
  }
  const double t = c / d, den = c * t + d;
  return {(a.real() * t + a.imag()) / den, (a.imag() * t - a.real()) / den};
}

Complex complexMean(const Slice &s) {
  double mr = 0, mi = 0;
  for (int64_t k = 0; k < s.n; ++k) {
    mr += s.r(k);
    mi += s.i(k);
  }
  const double n = static_cast<double>(s.n);
  return {mr / n, mi / n};
}

// var: sum of squared moduli of the deviations, each square added with one rounding.
double variance(const Slice &s, bool byN) {
  const Complex m = complexMean(s);
  double acc = 0;
  for (int64_t k = 0; k < s.n; ++k) {
    const double dr = s.r(k) - m.real();
    acc = std::fma(dr, dr, acc);
    if (s.im) {
      const double di = s.i(k) - m.imag();
      acc = std::fma(di, di, acc);
    }
  }
  return acc / static_cast<double>(byN ? s.n : s.n - 1);
}

Complex moment(const Slice &s, int32_t q) {
  if (q == 0) return 1.0;
  if (q == 1) return 0.0;
  const Complex m = complexMean(s);
  const double n = static_cast<double>(s.n);
  double accr = 0, acci = 0;
  for (int64_t k = 0; k < s.n; ++k) {
    const double dr = s.r(k) - m.real();
    if (!s.im) {
      const double p = std::pow(std::fabs(dr), q);
      accr += (q & 1) && dr < 0 ? -p : p;
      continue;
    }
    const double di = s.i(k) - m.imag();
    const double modulus = std::exp(q * std::log(dr * dr + di * di) / 2);
    const double angle = q * std::atan2(di, dr);
    accr += modulus * std::cos(angle);
    acci += modulus * std::sin(angle);
  }
  return {accr / n, acci / n};
}

// skewness (power 3) and kurtosis (power 4), not reduced by 3.
Complex shapeMoment(const Slice &s, int32_t power) {
  const Complex m = complexMean(s);
  const double n = static_cast<double>(s.n);
  if (!s.im) {
    double s2 = 0, sp = 0;
    for (int64_t k = 0; k < s.n; ++k) {
      const double d = s.r(k) - m.real();
      const double d2 = d * d;
      s2 += d2;
      sp += power == 3 ? d2 * d : d2 * d2;
    }
    const double v = s2 / n;
    return power == 3 ? sp / std::sqrt(v * v * v) / n : sp / (v * v) / n;
  }
  Complex s2 = 0, sp = 0;
  for (int64_t k = 0; k < s.n; ++k) {
    const Complex d(s.r(k) - m.real(), s.i(k) - m.imag());
    const Complex d2 = d * d;
    s2 += d2;
    sp += power == 3 ? d2 * d : d2 * d2;
  }
  const Complex v = s2 / n;
  Complex denominator = v * v;
  if (power == 3) {
    const Complex root = std::sqrt(v);
    denominator = root * root * root;
  }
  return smithDivide(sp, denominator) / n;
}

Complex sliceResult(const Reduction &r, const Slice &s) {
  switch (r.letter) {
  case Var: return fused::call<variance>(s, r.normaliseByN != 0);
  case Std: return std::sqrt(fused::call<variance>(s, r.normaliseByN != 0));
  case Moment: return moment(s, r.order);
  case Skewness: return shapeMoment(s, 3);
  default: return shapeMoment(s, 4);
  }
}

void momentsAlong(const Reduction &r, const NumericArray &x, const Layout &l, double *rr,
                  double *ri) {
  const double *xr = plane(x.re);
  const double *xi = x.im ? plane(x.im) : nullptr;
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t i = 0; i < l.inner; ++i) {
      const int64_t base = o * l.len * l.inner + i;
      const Slice s{xr + base, xi ? xi + base : nullptr, l.inner, l.len};
      const Complex v = sliceResult(r, s);
      rr[o * l.inner + i] = v.real();
      if (ri) ri[o * l.inner + i] = v.imag();
    }
}

// Pops the arguments after x: the dimension (last), then var/std's flag or moment's order.
int32_t popReductionArgs(KRNContext *ctx, int32_t nargin, Reduction *r) {
  const bool twoExtra = r->letter == Var || r->letter == Std || r->letter == Moment;
  r->hasDim = nargin == (twoExtra ? 3 : 2);
  int32_t rc = KRNOk;
  if (r->hasDim && (rc = popDimension(ctx, &r->dim)) != KRNOk) return rc;
  if ((r->letter == Var || r->letter == Std) && nargin >= 2)
    return KRN_PopBoolean(ctx, &r->normaliseByN);
  if (r->letter == Moment) {
    if ((rc = KRN_PopInt(ctx, &r->order)) != KRNOk) return rc;
    if (r->order < 0) return KRNErrOutOfRangeArg;
  }
  return KRNOk;
}

// The result of an x without elements.
int32_t pushEmptyReduction(KRNContext *ctx, const Reduction &r) {
  krn::popValue(ctx);
  if (r.hasDim) return KRN_PushEmptyArray(ctx);
  switch (r.letter) {
  case Sum: return KRN_PushReal(ctx, 0.0);
  case Prod: return KRN_PushReal(ctx, 1.0);
  default: return KRN_PushReal(ctx, std::nan(""));
  }
}

// ---- cumsum, cumprod ------------------------------------------------------------------------------

// Running sums or real products of slices of contiguous elements, the running value kept in a
// register: x[a] = x[a] + x[a - 1] (or times) as in the general loop.
void runningContiguous(bool prod, double *x, const Layout &l) {
  for (int64_t o = 0; o < l.outer; ++o) {
    double *p = x + o * l.len;
    double run = p[0];
    if (prod)
      for (int64_t a = 1; a < l.len; ++a) p[a] = run = p[a] * run;
    else
      for (int64_t a = 1; a < l.len; ++a) p[a] = run = p[a] + run;
  }
}

// ---- cov, cross, dot ------------------------------------------------------------------------------

// Each column's sum in row order, then its mean subtracted; the rows are walked whole, the n
// running sums kept in means.
void subtractColumnMeans(double *p, int32_t m, int32_t n, double *means) {
  for (int32_t j = 0; j < n; ++j) means[j] = 0;
  for (int32_t k = 0; k < m; ++k) {
    const double *row = p + static_cast<int64_t>(k) * n;
    for (int32_t j = 0; j < n; ++j) means[j] += row[j];
  }
  for (int32_t j = 0; j < n; ++j) means[j] /= m;
  for (int32_t k = 0; k < m; ++k) {
    double *row = p + static_cast<int64_t>(k) * n;
    for (int32_t j = 0; j < n; ++j) row[j] -= means[j];
  }
}

bool sameDims(const NumericArray &a, const NumericArray &b) {
  if (a.ndims != b.ndims) return false;
  for (int32_t k = 0; k < a.ndims; ++k)
    if (a.dims[k] != b.dims[k]) return false;
  return true;
}

// x·y − z·w as one fused multiply-subtract of the first product and the rounded second.
double crossTerm(double x, double y, double z, double w) { return std::fma(x, y, -(z * w)); }

// x <- x × y for every slice (x0, x1, x2) along the layout's dimension of length 3.
void crossInPlace(double *x, const double *y, Layout l) {
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t i = 0; i < l.inner; ++i) {
      const int64_t k0 = o * 3 * l.inner + i, k1 = k0 + l.inner, k2 = k1 + l.inner;
      const double a0 = x[k0], a1 = x[k1], a2 = x[k2];
      const double b0 = y[k0], b1 = y[k1], b2 = y[k2];
      x[k0] = crossTerm(a1, b2, a2, b1);
      x[k1] = crossTerm(a2, b0, a0, b2);
      x[k2] = crossTerm(a0, b1, a1, b0);
    }
}

// A dot product is summed in kDotLanes partial sums: lane l takes the products of the elements
// k = l, l + kDotLanes, l + 2 kDotLanes, ... of its slice, each a fused multiply-add from 0 in
// increasing k; the lanes are then added pairwise, lane l with lane l + h for h = 8, 4, 2, 1.
// The lanes' chains run side by side, and the sum is usually more accurate than one chain.
constexpr int32_t kDotLanes = 16;

inline double addLanes(double *s) {
  for (int32_t h = kDotLanes / 2; h >= 1; h /= 2)
    for (int32_t l = 0; l < h; ++l) s[l] = s[l] + s[l + h];
  return s[0];
}

// r[o, i] = sum over k of x[o, k, i] y[o, k, i], in lanes; every layout gives the same bits.
void dotSlices(const double *x, const double *y, Layout l, double *r) {
  if (l.inner == 1) { // contiguous slices
    for (int64_t o = 0; o < l.outer; ++o) {
      const double *xo = x + o * l.len, *yo = y + o * l.len;
      double s[kDotLanes] = {};
      int64_t k = 0;
      for (; k + kDotLanes <= l.len; k += kDotLanes)
        for (int32_t j = 0; j < kDotLanes; ++j) s[j] = std::fma(xo[k + j], yo[k + j], s[j]);
      for (int32_t j = 0; k + j < l.len; ++j) s[j] = std::fma(xo[k + j], yo[k + j], s[j]);
      r[o] = addLanes(s);
    }
    return;
  }
  // Slices side by side: a block of them at a time, each with its lanes.
  constexpr int64_t kSideBySide = 32;
  double s[kDotLanes][kSideBySide];
  double lanes[kDotLanes];
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t i0 = 0; i0 < l.inner; i0 += kSideBySide) {
      const int64_t count = l.inner - i0 < kSideBySide ? l.inner - i0 : kSideBySide;
      for (int32_t j = 0; j < kDotLanes; ++j)
        for (int64_t i = 0; i < count; ++i) s[j][i] = 0;
      for (int64_t k = 0; k < l.len; ++k) {
        const int64_t at = (o * l.len + k) * l.inner + i0;
        double *sk = s[k % kDotLanes];
        for (int64_t i = 0; i < count; ++i) sk[i] = std::fma(x[at + i], y[at + i], sk[i]);
      }
      for (int64_t i = 0; i < count; ++i) {
        for (int32_t j = 0; j < kDotLanes; ++j) lanes[j] = s[j][i];
        r[o * l.inner + i0 + i] = addLanes(lanes);
      }
    }
}

// C(i, j) = C(j, i) = (sum over k of x(k, i) x(k, j)) / divisor for the m x n real x, each sum
// from 0 in increasing k; four columns i and a block of j at a time are summed along the rows
// of x (sums with j > i of a block are formed and dropped).
void realCovariance(const double *x, int32_t m, int32_t n, double divisor, double *c) {
  constexpr int32_t kBlock = 256, kRows = 4;
  double s[kRows][kBlock];
  for (int32_t i0 = 0; i0 < n; i0 += kRows) {
    const int32_t ni = n - i0 < kRows ? n - i0 : kRows, jEnd = i0 + ni;
    for (int32_t j0 = 0; j0 < jEnd; j0 += kBlock) {
      const int32_t count = jEnd - j0 < kBlock ? jEnd - j0 : kBlock;
      for (int32_t r = 0; r < ni; ++r)
        for (int32_t t = 0; t < count; ++t) s[r][t] = 0;
      for (int32_t k = 0; k < m; ++k) {
        const double *row = x + static_cast<int64_t>(k) * n;
        for (int32_t r = 0; r < ni; ++r) {
          const double xi = row[i0 + r];
          double *sr = s[r];
          for (int32_t t = 0; t < count; ++t) sr[t] = std::fma(xi, row[j0 + t], sr[t]);
        }
      }
      for (int32_t r = 0; r < ni; ++r)
        for (int32_t t = 0; t < count && j0 + t <= i0 + r; ++t) {
          const int64_t i = i0 + r, j = j0 + t;
          c[i * n + j] = c[j * n + i] = s[r][t] / divisor;
        }
    }
  }
}

// The same sums as realCovariance through the blocked product: with t = -x' (n x m) and c
// zeroed, c -= t x takes fma(x(k, i), x(k, j), .) from 0 in increasing k for each element, the
// rows of c a block at a time as far as the diagonal; then the lower triangle is divided and
// mirrored.
void covarianceByProduct(const double *x, int32_t m, int32_t n, double divisor, double *t, double *c) {
  constexpr int32_t kTile = 16, kRowBlock = 96;
  for (int32_t k0 = 0; k0 < m; k0 += kTile)
    for (int32_t i0 = 0; i0 < n; i0 += kTile)
      for (int32_t i = i0; i < n && i < i0 + kTile; ++i)
        for (int32_t k = k0; k < m && k < k0 + kTile; ++k)
          t[static_cast<int64_t>(i) * m + k] = -x[static_cast<int64_t>(k) * n + i];
  std::memset(c, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n));
  for (int32_t i0 = 0; i0 < n; i0 += kRowBlock) {
    const int32_t rows = n - i0 < kRowBlock ? n - i0 : kRowBlock;
    SubtractRealProduct(rows, m, i0 + rows, t + static_cast<int64_t>(i0) * m, static_cast<size_t>(m), x,
                        static_cast<size_t>(n), c + static_cast<int64_t>(i0) * n, static_cast<size_t>(n));
  }
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) c[i * n + j] = c[j * n + i] = c[i * n + j] / divisor;
}

// The dimension of a cross product without a dimension argument, for two arrays of the same
// size that are not both 3-element vectors: dimension 2 when its length is 3, else the first of
// length 3; -1 when none.
int32_t crossDimension(const NumericArray &a) {
  if (a.dims[1] == 3) return 1;
  for (int32_t k = 0; k < a.ndims; ++k)
    if (a.dims[k] == 3) return k;
  return -1;
}

// Every dimension of x is 1 or x's element count: a vector (any orientation), a scalar or an
// empty array.
bool isVectorLike(const NumericArray &x) {
  for (int32_t k = 0; k < x.ndims; ++k)
    if (x.dims[k] != 1 && static_cast<uint32_t>(x.dims[k]) != x.numel) return false;
  return true;
}

// The dimension of a dot product of two arrays of the same size, without a dimension argument:
// with L the last dimension whose length is not 1, dimension 1 when L is 2, 2 when L is 1,
// else L (0-based values).
int32_t dotDimension(const NumericArray &a) {
  int32_t last = 0;
  for (int32_t k = 0; k < a.ndims; ++k)
    if (a.dims[k] != 1) last = k;
  if (last == 1) return 0;
  if (last == 0) return 1;
  return last;
}

} // namespace

int32_t MS_allany(KRNContext *ctx, KRNNativeSelector all, int32_t nargin) {
  if (nargin < 1 || nargin > 2) return KRNErrIllegal;
  NumericArray x;
  int32_t rc = krnarray::readNumericArray(ctx, nargin - 1, &x);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if (x.klass == ArrayClass::Single) return KRNErrWrongArgTypes;
  int32_t dim = -1;
  if (nargin == 2 && (rc = popDimension(ctx, &dim)) != KRNOk) return rc;
  if (x.numel == 0) {
    krn::popValue(ctx);
    return KRN_PushBoolean(ctx, all ? 1 : 0);
  }
  const Layout l = layoutAlong(x, &dim);
  int32_t dims[krnarray::kMaxDims];
  reducedDims(x, dim, dims);
  // Contiguous slices are read where they lie; others through a byte mask walked side by side.
  const bool contiguous = l.inner == 1;
  if (!contiguous) makeMask(x);
  uint8_t *r = nullptr;
  if ((rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(x.ndims), dims, &r)) != KRNOk) return rc;
  if (contiguous) {
    for (int64_t o = 0; o < l.outer; ++o) r[o] = contiguousAllAny(x, o * l.len, l.len, all != 0) ? 1 : 0;
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  const uint8_t *mask = x.re;
  for (int64_t o = 0; o < l.outer; ++o) {
    uint8_t *ro = r + o * l.inner;
    for (int64_t i = 0; i < l.inner; ++i) ro[i] = all ? 1 : 0;
    for (int64_t a = 0; a < l.len; ++a) {
      const uint8_t *m = mask + (o * l.len + a) * l.inner;
      if (all)
        for (int64_t i = 0; i < l.inner; ++i) ro[i] &= m[i];
      else
        for (int64_t i = 0; i < l.inner; ++i) ro[i] |= m[i];
    }
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_sumprod(KRNContext *ctx, KRNNativeSelector letter, int32_t nargin) {
  if (!isKnownLetter(letter)) return KRNErrIllegal;
  if (nargin < 1 || nargin > 3) return KRNErrIllegal;
  NumericArray x;
  int32_t rc = krnarray::readDoubleArray(ctx, nargin - 1, &x);
  if (rc != KRNOk) return rc;
  Reduction r;
  r.letter = letter;
  if ((rc = popReductionArgs(ctx, nargin, &r)) != KRNOk) return rc;
  if (x.numel == 0) return pushEmptyReduction(ctx, r);
  const bool simple = letter == Sum || letter == Prod || letter == Mean;
  if (simple && r.hasDim && (r.dim >= x.ndims || x.dims[r.dim] == 1)) return KRNOk;
  const Layout l = layoutAlong(x, &r.dim);
  int32_t dims[krnarray::kMaxDims];
  reducedDims(x, r.dim, dims);
  const bool complex = x.im != nullptr && letter != Var && letter != Std;
  double *rr = nullptr, *ri = nullptr;
  rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(x.ndims), dims, &rr, complex ? &ri : nullptr);
  if (rc != KRNOk) return rc;
  if (simple)
    sumsAlong(r, x, l, rr, ri);
  else
    momentsAlong(r, x, l, rr, ri);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_cumsumprod(KRNContext *ctx, KRNNativeSelector prod, int32_t nargin) {
  if (nargin < 1 || nargin > 2) return KRNErrIllegal;
  NumericArray x;
  int32_t rc = krnarray::readDoubleArray(ctx, nargin - 1, &x);
  if (rc != KRNOk) return rc;
  int32_t dim = -1;
  if (nargin == 2 && (rc = popDimension(ctx, &dim)) != KRNOk) return rc;
  if (x.numel == 0 || dim >= x.ndims) return KRNOk;
  const Layout l = layoutAlong(x, &dim);
  double *xr = plane(x.re);
  double *xi = x.im ? plane(x.im) : nullptr;
  if (l.inner == 1 && !(prod && xi)) {
    runningContiguous(prod != 0, xr, l);
    if (xi) runningContiguous(false, xi, l);
    return KRNOk;
  }
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t a = 1; a < l.len; ++a) {
      const int64_t at = (o * l.len + a) * l.inner, before = at - l.inner;
      if (!prod) {
        for (int64_t i = 0; i < l.inner; ++i) xr[at + i] += xr[before + i];
        if (xi)
          for (int64_t i = 0; i < l.inner; ++i) xi[at + i] += xi[before + i];
      } else if (!xi) {
        for (int64_t i = 0; i < l.inner; ++i) xr[at + i] *= xr[before + i];
      } else {
        for (int64_t i = 0; i < l.inner; ++i) {
          const double ar = xr[at + i], ai = xi[at + i];
          const double br = xr[before + i], bi = xi[before + i];
          xr[at + i] = ar * br - ai * bi;
          xi[at + i] = ar * bi + ai * br;
        }
      }
    }
  return KRNOk;
}

int32_t MS_cov(KRNContext *ctx, int32_t nargin) {
  if (nargin < 1 || nargin > 2) return KRNErrIllegal;
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "C[r");
  if (rc != KRNOk) return rc;
  double flag = 0;
  if (nargin == 2 && (rc = KRN_PopReal(ctx, &flag)) != KRNOk) return rc;
  int32_t m = 0, n = 0;
  double *xr = nullptr, *xi = nullptr;
  if ((rc = KRN_GetMatrix(ctx, 0, &m, &n, &xr, &xi)) != KRNOk) return KRNErrWrongArgTypes;
  if (m < 2) {
    krn::popValue(ctx);
    return KRNPushZeros(ctx, n, n, false);
  }
  double *c = nullptr;
  if ((rc = KRN_PushMatrix(ctx, n, n, &c, nullptr)) != KRNOk) return rc; // moves nothing below it
  subtractColumnMeans(xr, m, n, c); // c's first row holds the sums meanwhile
  if (xi) subtractColumnMeans(xi, m, n, c);
  const double divisor = flag == 0 ? m - 1 : m;
  if (!xi) {
    // The blocked product needs x transposed beside it; without room for that, the same sums
    // are formed along the rows of x.
    double *t = nullptr;
    if (KRN_PushMatrix(ctx, n, m, &t, nullptr) == KRNOk) {
      covarianceByProduct(xr, m, n, divisor, t, c);
      krn::popValue(ctx);
    } else {
      fused::call<realCovariance>(static_cast<const double *>(xr), m, n, divisor, c);
    }
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double s = 0;
      for (int32_t k = 0; k < m; ++k) {
        const int64_t row = static_cast<int64_t>(k) * n;
        s += xr[row + i] * xr[row + j] + xi[row + i] * xi[row + j];
      }
      c[static_cast<int64_t>(i) * n + j] = c[static_cast<int64_t>(j) * n + i] = s / divisor;
    }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_trace(KRNContext *ctx) {
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  if (KRN_PopMatrix(ctx, &m, &n, &re, &im) != KRNOk) return KRNErrWrongArgTypes;
  // The popped planes stay readable until the push below.
  double sr = 0, si = 0;
  for (int32_t k = 0; k < m && k < n; ++k) {
    sr += re[static_cast<int64_t>(k) * n + k];
    if (im) si += im[static_cast<int64_t>(k) * n + k];
  }
  return KRN_PushComplex(ctx, sr, si);
}

int32_t MS_cross(KRNContext *ctx, int32_t nargin) {
  if (nargin < 2 || nargin > 3) return KRNErrIllegal;
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "aa[i");
  if (rc != KRNOk) return rc;
  int32_t dim = -1;
  if (nargin == 3 && (rc = popDimension(ctx, &dim)) != KRNOk) return rc;
  NumericArray a, b;
  if ((rc = krnarray::readDoubleArray(ctx, 1, &a)) != KRNOk) return rc;
  if ((rc = krnarray::readDoubleArray(ctx, 0, &b)) != KRNOk) return rc;
  Layout l{1, 1, 3};
  if (nargin == 3) {
    if (!sameDims(a, b)) return KRNErrIncompatibleSize;
    if (dim >= a.ndims || a.dims[dim] != 3) return KRNErrBadSize;
    l = layoutAlong(a, &dim);
  } else if (!(a.numel == 3 && b.numel == 3)) {
    // Two 3-element arrays are read in storage order whatever their orientation (l above).
    if (!sameDims(a, b)) return KRNErrIncompatibleSize;
    if ((dim = crossDimension(a)) < 0) return KRNErrBadSize;
    l = layoutAlong(a, &dim);
  }
  fused::call<crossInPlace>(plane(a.re), static_cast<const double *>(plane(b.re)), l);
  krn::popValue(ctx);
  return KRNOk;
}

int32_t MS_dot(KRNContext *ctx, int32_t nargin) {
  if (nargin < 2 || nargin > 3) return KRNErrIllegal;
  // Borrowed arguments (variables' arrays read where they lie, two of them) must be real double
  // arrays; anything else is refused with 44 and the machine runs the call as it is.
  const bool borrowed = nargin == 2 && (krn::isBorrowed(krn::descriptorAt(ctx, 0)) ||
                                        krn::isBorrowed(krn::descriptorAt(ctx, 1)));
  int32_t rc = borrowed ? KRNOk : KRN_CheckArgTypes(ctx, nargin, "aa[i");
  if (rc != KRNOk) return rc;
  int32_t dim = -1;
  if (nargin == 3 && (rc = popDimension(ctx, &dim)) != KRNOk) return rc;
  NumericArray a, b;
  if ((rc = krnarray::readDoubleArray(ctx, 1, &a)) != KRNOk) return rc;
  if ((rc = krnarray::readDoubleArray(ctx, 0, &b)) != KRNOk) return rc;
  if (borrowed && (a.im != nullptr || b.im != nullptr)) return KRNErrWrongArgTypes;
  if (nargin == 3) {
    if (!sameDims(a, b)) return KRNErrIncompatibleSize;
  } else if (a.numel == b.numel && isVectorLike(a) && isVectorLike(b)) {
    dim = -1; // along a's first dimension of length 2 or more; b is read in storage order
  } else {
    if (!sameDims(a, b)) return KRNErrIncompatibleSize;
    dim = dotDimension(a);
  }
  const Layout l = layoutAlong(a, &dim);
  int32_t dims[krnarray::kMaxDims];
  reducedDims(a, dim, dims);
  double *r = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(a.ndims), dims, &r, nullptr)) != KRNOk)
    return rc;
  fused::call<dotSlices>(static_cast<const double *>(plane(a.re)), static_cast<const double *>(plane(b.re)), l, r);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}
