// The colon operator: real ranges (`MS_pushrange`, also the machine's constant-range
// instruction), complex ranges (`MS_pushcomplexrange`) and a:b, a:s:b on stack values of any
// numeric class (`MS_range`).
//
// Real ranges count their elements once, n = floor((b - a + s) / s * (1 + 1000 * 2^-52)), and
// form them by repeated addition in double precision, so the last element may pass b by that
// tolerance. Complex ranges walk from a by the step while the projection of the point on the
// segment from a to b does not pass b. Integer ranges count exactly in their class's width and
// form their elements in the element type; a zero step gives the empty array of the class. Results are pushed through the value API; nothing
// here keeps state between calls.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/value_stack.h"

namespace {

__extension__ typedef __int128 Int128;

// The count tolerance of real ranges (bit pattern 0x3FF00000000003E8).
constexpr double kCountTolerance = 1.000000000000222;
constexpr double kMaxRealCount = 2147483647.0;
constexpr int64_t kMaxComplexCount = int64_t{1} << 30;

// ---- Complex ranges ----------------------------------------------------------------------------

struct ComplexRange {
  double ar, ai, dr, di, norm; // start, b - a and |b - a|^2
  // Position of z along the segment: 0 at a, 1 at b.
  double position(double zr, double zi) const { return ((zr - ar) * dr + (zi - ai) * di) / norm; }
};

// Elements from a by the step while their position does not pass 1; the count stops when
// twice it reaches the data stack's capacity (the push then refuses it).
int64_t complexCount(KRNContext *ctx, const ComplexRange &g, double sr, double si) {
  const int64_t cap = ctx->dataCapacity;
  int64_t n = 0;
  double zr = g.ar, zi = g.ai;
  while (2 * n < cap && g.position(zr, zi) <= 1) {
    ++n;
    zr += sr;
    zi += si;
  }
  return n;
}

template <typename T>
void fillComplexRow(T *re, T *im, int64_t n, double ar, double ai, double sr, double si) {
  double zr = ar, zi = ai;
  for (int64_t k = 0; k < n; ++k) {
    re[k] = static_cast<T>(zr);
    im[k] = static_cast<T>(zi);
    zr += sr;
    zi += si;
  }
}

// ---- Ranges on stack values ----------------------------------------------------------------------

// The value at depth: a typed array of a signed integer class.
bool isSignedIntegerArray(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  if (!krn::isBinary(d[0]) || d[2] != KRNTagTypedArray) return false;
  const uint32_t code = krn::typedHeader(krn::dataAt(ctx, depth))[0];
  return krn::isIntegerCode(code) && code < 128;
}

struct Bound {
  double re = 0, im = 0;
};

// A plain double scalar, real or complex; 43 for anything else.
int32_t readDoubleScalar(KRNContext *ctx, int32_t depth, Bound *v) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  if (!krn::isPlainDouble(d[0])) return KRNErrWrongType;
  const bool complex = (d[0] & KRNFlagComplex) != 0;
  if (d[2] != 1 || d[1] != (complex ? 2u : 1u)) return KRNErrWrongType;
  const double *p = reinterpret_cast<const double *>(krn::dataAt(ctx, depth));
  v->re = p[0];
  v->im = complex ? p[1] : 0.0;
  return KRNOk;
}

// A single array of one element, widened to double; 104 for another count.
int32_t readSingleScalar(KRNContext *ctx, int32_t depth, Bound *v) {
  int32_t numel = 0;
  float *re = nullptr, *im = nullptr;
  const int32_t rc = KRN_GetSingleArray(ctx, depth, nullptr, nullptr, &numel, &re, &im);
  if (rc != KRNOk) return rc;
  if (numel != 1) return KRNErrNonScalarArg;
  v->re = re[0];
  v->im = im ? im[0] : 0.0;
  return KRNOk;
}

// a, step and b of a floating-point range, read by reader; nargin 2 gives step 1.
template <typename Reader>
int32_t readFloatRange(KRNContext *ctx, int32_t nargin, Reader reader, Bound *a, Bound *s, Bound *b) {
  int32_t rc = reader(ctx, nargin - 1, a);
  if (rc == KRNOk && nargin == 3) rc = reader(ctx, 1, s);
  if (rc == KRNOk) rc = reader(ctx, 0, b);
  return rc;
}

int32_t pushFloatRange(KRNContext *ctx, const Bound &a, const Bound &s, const Bound &b, int32_t isSingle) {
  if (a.im == 0 && s.im == 0) return MS_pushrange(ctx, a.re, b.re, s.re, isSingle);
  return MS_pushcomplexrange(ctx, a.re, a.im, b.re, b.im, s.re, s.im, isSingle);
}

// Integer ranges: the three values as 64-bit patterns of a class of `bytes` bytes.
struct IntegerRange {
  uint32_t bytes;
  bool isUnsigned;
  uint64_t a, s, b;
  bool down; // an unsigned class whose step was given as a negative signed integer
};

// The value of a bit pattern of the class, exactly.
Int128 classValue(const IntegerRange &r, uint64_t bits) {
  const uint32_t width = 8 * r.bytes;
  if (width < 64) bits &= (uint64_t{1} << width) - 1;
  if (r.isUnsigned) return static_cast<Int128>(bits);
  if (width < 64 && (bits >> (width - 1)) & 1) return static_cast<Int128>(bits) - (Int128{1} << width);
  if (width == 64) return static_cast<Int128>(static_cast<int64_t>(bits));
  return static_cast<Int128>(bits);
}

// floor((b - a) / s) + 1, exactly; below 1 when the range is empty. s is not 0.
Int128 integerCount(const IntegerRange &r) {
  const Int128 a = classValue(r, r.a), b = classValue(r, r.b);
  Int128 s = classValue(r, r.s);
  if (r.down) s -= Int128{1} << (8 * r.bytes); // the step's negative value
  const Int128 span = b - a;
  // Floor division: both signs agree or the quotient is truncated toward minus infinity.
  Int128 q = span / s;
  if ((span % s != 0) && ((span < 0) != (s < 0))) q -= 1;
  return q + 1;
}

int32_t readIntegerElement(KRNContext *ctx, int32_t depth, uint64_t *bits) {
  uint8_t *data = krn::dataAt(ctx, depth);
  const uint32_t *h = krn::typedHeader(data);
  uint64_t numel = 1;
  for (uint32_t k = 0; k < h[1]; ++k) numel *= h[2 + k];
  if (numel != 1) return KRNErrNonScalarArg;
  *bits = static_cast<uint64_t>(krn::integerElement(krn::typedElements(data), h[0], 0));
  return KRNOk;
}

int32_t integerRange(KRNContext *ctx, int32_t nargin, bool signedStep) {
  uint8_t *top = krn::dataAt(ctx, 0);
  const uint32_t code = krn::typedHeader(top)[0];
  IntegerRange r{code & 0x7f, code > 128, 0, 1, 0, false};
  int32_t rc = readIntegerElement(ctx, nargin - 1, &r.a);
  if (rc == KRNOk && nargin == 3) rc = readIntegerElement(ctx, 1, &r.s);
  if (rc == KRNOk) rc = readIntegerElement(ctx, 0, &r.b);
  if (rc != KRNOk) return rc;
  // A zero step never reaches b: the range is empty, as a real one with a zero step.
  const bool zeroStep = classValue(r, r.s) == 0;
  r.down = r.isUnsigned && signedStep && ((r.s >> (8 * r.bytes - 1)) & 1) != 0;
  const Int128 count = zeroStep ? 0 : integerCount(r);
  if (count > static_cast<Int128>(KRNMaxIntArrayElements)) return krn::dataBeyondLimits(ctx);
  const int32_t n = count < 1 ? 0 : static_cast<int32_t>(count);
  KRN_RemoveObjects(ctx, 0, nargin);
  const int32_t dims[2] = {n > 0 ? 1 : 0, n};
  void *p = nullptr;
  if ((rc = KRN_PushIntArray(ctx, 2, dims, r.bytes, r.isUnsigned, &p)) != KRNOk) return rc;
  // a + k * step in the element type: modulo 2^64, stored in the low bits.
  uint64_t x = r.a;
  for (int32_t k = 0; k < n; ++k) {
    krn::storeIntegerElement(static_cast<uint8_t *>(p), r.bytes, static_cast<size_t>(k), x);
    x += r.s;
  }
  return KRNOk;
}

} // namespace

int32_t MS_pushrange(KRNContext *ctx, double a, double b, double step, int32_t isSingle) {
  const double q = (b - a + step) / step;
  if (q > kMaxRealCount) return KRNErrObjectTooLarge;
  const int32_t n = krn::saturatingTruncToInt32(std::floor(q * kCountTolerance));
  if (n < 1) return KRN_PushEmptyArray(ctx);
  if (isSingle) {
    const int32_t dims[2] = {1, n};
    float *re = nullptr;
    const int32_t rc = KRN_PushSingleArray(ctx, 2, dims, &re, nullptr);
    if (rc != KRNOk) return rc;
    double x = a;
    for (int32_t k = 0; k < n; ++k, x += step) re[k] = static_cast<float>(x);
    return KRNOk;
  }
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  if (krn::dataExceeds(ctx, static_cast<uint64_t>(n))) return KRNErrDataOverflow;
  double *re = reinterpret_cast<double *>(krn::dataTopAddress(ctx));
  double x = a;
  for (int32_t k = 0; k < n; ++k, x += step) re[k] = x;
  krn::pushDescriptor(ctx, 0, static_cast<uint32_t>(n), static_cast<uint32_t>(n));
  return KRNOk;
}

int32_t MS_pushcomplexrange(KRNContext *ctx, double aRe, double aIm, double bRe, double bIm,
                            double stepRe, double stepIm, int32_t isSingle) {
  if (aRe == bRe && aIm == bIm) return KRN_PushComplex(ctx, aRe, aIm);
  ComplexRange g{aRe, aIm, bRe - aRe, bIm - aIm, 0};
  g.norm = g.dr * g.dr + g.di * g.di;
  const double ts = g.position(aRe + stepRe, aIm + stepIm);
  int64_t n = 1;
  if (ts < 0) return KRN_PushEmptyArray(ctx);
  if (ts != 0) n = complexCount(ctx, g, stepRe, stepIm);
  if (n < 1) return KRN_PushEmptyArray(ctx);
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  if (n >= kMaxComplexCount) return KRNErrObjectTooLarge;
  if (krn::dataExceeds(ctx, 2 * static_cast<uint64_t>(n))) return KRNErrDataOverflow;
  const int32_t cols = static_cast<int32_t>(n);
  if (isSingle) {
    const int32_t dims[2] = {1, cols};
    float *re = nullptr, *im = nullptr;
    const int32_t rc = KRN_PushSingleArray(ctx, 2, dims, &re, &im);
    if (rc != KRNOk) return rc;
    fillComplexRow(re, im, n, aRe, aIm, stepRe, stepIm);
    return KRNOk;
  }
  double *re = nullptr, *im = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, 1, cols, &re, &im);
  if (rc != KRNOk) return rc;
  fillComplexRow(re, im, n, aRe, aIm, stepRe, stepIm);
  return KRNOk;
}

int32_t MS_range(KRNContext *ctx, int32_t nargin) {
  if (nargin < 2 || nargin > 3) return KRNErrIllegal;
  const bool signedStep = nargin == 3 && isSignedIntegerArray(ctx, 1);
  int32_t rc = KRN_UnifyTypes(ctx, nargin);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  Bound a, s{1, 0}, b;
  const uint32_t *top = krn::descriptorAt(ctx, 0);
  if (krn::isPlainDouble(top[0]) || KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr) == KRNOk) {
    if ((rc = readFloatRange(ctx, nargin, readDoubleScalar, &a, &s, &b)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, nargin);
    return pushFloatRange(ctx, a, s, b, 0);
  }
  if (KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr) == KRNOk) {
    if ((rc = readFloatRange(ctx, nargin, readSingleScalar, &a, &s, &b)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, nargin);
    return pushFloatRange(ctx, a, s, b, 1);
  }
  return integerRange(ctx, nargin, signedStep);
}
