// Questions about a value's class and shape (`MS_ischar`, `MS_islogical`, `MS_isnumeric`,
// `MS_isfloat`, `MS_isinteger`, `MS_isscalar`, `MS_isvector`) and the three complex-plane
// functions of double arrays `MS_abs`, `MS_angle` and `MS_sign`.
//
// The predicates pop their argument and push a logical scalar. abs and angle work in place on
// the real plane and then drop the imaginary plane, so their results are always real; sign of
// a complex array stays complex. Nothing here keeps state.
#include <cmath>
#include <utility>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Binary data with a typed-array tag: its element code; 0 for other values.
uint32_t typedCodeOnTop(KRNContext *ctx) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (!krn::isBinary(d[0]) || !krn::isTypedTag(d[2])) return 0;
  return krn::typedHeader(krn::dataAt(ctx, 0))[0];
}

bool binaryTagOnTop(KRNContext *ctx, uint32_t tag) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  return krn::isBinary(d[0]) && d[2] == tag;
}

bool isFloatCode(uint32_t code) {
  return code == KRNElDouble || code == KRNElDoubleComplex || code == KRNElSingle ||
         code == KRNElSingleComplex;
}

int32_t answer(KRNContext *ctx, bool truth) {
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, truth ? 1 : 0);
}

// Dimension count, first two dimensions and element count of a numeric, char or logical array
// on the top; 44 for any other value.
int32_t numericShape(KRNContext *ctx, int32_t *ndims, int32_t *rows, int32_t *cols, int32_t *numel) {
  if (!krnarray::isNumericValue(ctx, 0)) return KRNErrWrongArgTypes;
  const uint32_t code = typedCodeOnTop(ctx);
  if (code != 0 && !krn::isIntegerCode(code) && !isFloatCode(code)) return KRNErrWrongArgTypes;
  if (const int32_t rc = KRN_GetArraySize(ctx, 0, ndims, nullptr, numel); rc != KRNOk)
    return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  *rows = *cols = 0;
  if (*ndims == 2) {
    int32_t dims[2] = {0, 0};
    KRN_GetArraySize(ctx, 0, nullptr, dims, nullptr);
    *rows = dims[0];
    *cols = dims[1];
  }
  return KRNOk;
}

struct Planes {
  double *re;
  double *im;
  int32_t n;
};

int32_t topDoubles(KRNContext *ctx, Planes *p) {
  p->re = p->im = nullptr;
  p->n = 0;
  const int32_t rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &p->n, &p->re, &p->im);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

// The modulus with the smaller part scaled by the larger: no overflow for large parts.
double modulus(double x, double y) {
  double a = std::fabs(x), b = std::fabs(y);
  if (a < b) std::swap(a, b);
  if (a == 0) return 0;
  const double r = b / a;
  return a * std::sqrt(1 + r * r);
}

} // namespace

int32_t MS_ischar(KRNContext *ctx) { return answer(ctx, binaryTagOnTop(ctx, KRNTagChar)); }

int32_t MS_islogical(KRNContext *ctx) { return answer(ctx, binaryTagOnTop(ctx, KRNTagLogical)); }

int32_t MS_isnumeric(KRNContext *ctx) {
  return answer(ctx, krn::isPlainDouble(krn::flagsAt(ctx, 0)) || binaryTagOnTop(ctx, KRNTagTypedArray));
}

int32_t MS_isfloat(KRNContext *ctx) {
  const bool plain = krn::isPlainDouble(krn::flagsAt(ctx, 0));
  return answer(ctx, plain || (binaryTagOnTop(ctx, KRNTagTypedArray) && isFloatCode(typedCodeOnTop(ctx))));
}

int32_t MS_isinteger(KRNContext *ctx) {
  return answer(ctx, KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == KRNOk);
}

int32_t MS_isscalar(KRNContext *ctx) {
  int32_t ndims = 0, rows = 0, cols = 0, numel = 0;
  const int32_t rc = numericShape(ctx, &ndims, &rows, &cols, &numel);
  return rc != KRNOk ? rc : answer(ctx, numel == 1);
}

int32_t MS_isvector(KRNContext *ctx) {
  int32_t ndims = 0, rows = 0, cols = 0, numel = 0;
  const int32_t rc = numericShape(ctx, &ndims, &rows, &cols, &numel);
  return rc != KRNOk ? rc : answer(ctx, ndims == 2 && (rows < 2 || cols < 2));
}

int32_t MS_abs(KRNContext *ctx) {
  Planes p;
  const int32_t rc = topDoubles(ctx, &p);
  if (rc != KRNOk) return rc;
  if (!p.im) {
    for (int32_t i = 0; i < p.n; ++i) p.re[i] = std::fabs(p.re[i]);
    return KRNOk;
  }
  for (int32_t i = 0; i < p.n; ++i) p.re[i] = modulus(p.re[i], p.im[i]);
  return KRN_RealPart(ctx);
}

int32_t MS_angle(KRNContext *ctx) {
  Planes p;
  const int32_t rc = topDoubles(ctx, &p);
  if (rc != KRNOk) return rc;
  if (!p.im) {
    // A negative number and NaN lie at angle pi.
    for (int32_t i = 0; i < p.n; ++i) p.re[i] = p.re[i] >= 0 ? 0 : kPi;
    return KRNOk;
  }
  for (int32_t i = 0; i < p.n; ++i) p.re[i] = std::atan2(p.im[i], p.re[i]);
  return KRN_RealPart(ctx);
}

int32_t MS_sign(KRNContext *ctx) {
  Planes p;
  const int32_t rc = topDoubles(ctx, &p);
  if (rc != KRNOk) return rc;
  if (!p.im) {
    for (int32_t i = 0; i < p.n; ++i) {
      const double x = p.re[i];
      p.re[i] = x > 0 ? 1 : (x < 0 ? -1 : 0);
    }
    return KRNOk;
  }
  for (int32_t i = 0; i < p.n; ++i) {
    const double x = p.re[i], y = p.im[i];
    if (x == 0 && y == 0) {
      p.re[i] = p.im[i] = 0;
      continue;
    }
    const double m = std::sqrt(x * x + y * y);
    p.re[i] = x / m;
    p.im[i] = y / m;
  }
  return KRNOk;
}
