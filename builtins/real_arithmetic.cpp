// Element loops of the arithmetic operators on real double and single operands: + - * / in
// the operands' precision, rem, mod and realpow through the C library in double precision,
// and the power rule that may turn the result complex part way through.
//
// Each operator gets its own instantiation of one loop template with three shapes (array with
// array, array with scalar, scalar with array), so that the scalar is read once before the
// loop and the array is walked contiguously. The result plane may be the first operand's.
#include <cmath>

#include "builtins/arithmetic.h"
#include "builtins/builtins.h"
#include "runtime/krn.h"
#include "runtime/whole_numbers.h"

namespace arith {
namespace {

template <typename T, typename F>
inline void map2(const Operand<T> &a, const Operand<T> &b, T *r, int32_t n, F f) {
  mapElements(a.re, a.scalar, b.re, b.scalar, r, n, f);
}

template <typename T> void realLoopOf(int32_t op, Operand<T> a, Operand<T> b, T *r, int32_t n) {
  switch (op) {
  case OpPlus: map2(a, b, r, n, [](T x, T y) { return x + y; }); break;
  case OpMinus: map2(a, b, r, n, [](T x, T y) { return x - y; }); break;
  case OpTimes: map2(a, b, r, n, [](T x, T y) { return x * y; }); break;
  case OpRDivide: map2(a, b, r, n, [](T x, T y) { return x / y; }); break;
  case OpRem:
    map2(a, b, r, n, [](T x, T y) { return static_cast<T>(std::fmod(double{x}, double{y})); });
    break;
  case OpMod:
    map2(a, b, r, n, [](T x, T y) { return static_cast<T>(modElement(x, y)); });
    break;
  case OpRealPow:
    map2(a, b, r, n, [](T x, T y) { return static_cast<T>(std::pow(double{x}, double{y})); });
    break;
  default: break; // power has its own loop; ldivide was turned into rdivide
  }
}

// Walks the power rule from element i on; returns the index of the first element that needs
// a complex result, or n.
template <typename T>
int32_t realPowerUntilComplex(const Operand<T> &a, const Operand<T> &b, T *r, int32_t i,
                              int32_t n) {
  const int32_t sa = a.scalar ? 0 : 1, sb = b.scalar ? 0 : 1;
  for (; i < n; ++i) {
    double v = 0;
    if (!realPowerElement(a.re[i * sa], b.re[i * sb], &v)) return i;
    r[i] = static_cast<T>(v);
  }
  return n;
}

template <typename T>
int32_t realPowerOf(KRNContext *ctx, Operand<T> a, Operand<T> b, T *r, int32_t n) {
  if (b.scalar && b.re[0] == 2) { // squaring: one multiplication, always real
    map2(a, b, r, n, [](T x, T) { return x * x; });
    return KRNOk;
  }
  int32_t i = realPowerUntilComplex(a, b, r, 0, n);
  if (i == n) return KRNOk;
  double *plane = nullptr;
  const int32_t rc = KRN_MakeComplex(ctx, &plane);
  if (rc != KRNOk) return rc;
  // The imaginary plane starts zeroed; only the elements that need it are written.
  T *im = reinterpret_cast<T *>(plane);
  const int32_t sa = a.scalar ? 0 : 1, sb = b.scalar ? 0 : 1;
  while (i < n) {
    double re = 0, ii = 0;
    ComplexScalarPower(a.re[i * sa], 0, b.re[i * sb], 0, &re, &ii);
    r[i] = static_cast<T>(re);
    im[i] = static_cast<T>(ii);
    i = realPowerUntilComplex(a, b, r, i + 1, n);
  }
  return KRNOk;
}

} // namespace

bool realPowerElement(double x, double y, double *r) {
  if (x >= 0) {
    *r = std::pow(x, y);
    return true;
  }
  // A negative (or NaN) base with an integral exponent: the sign follows the exponent's parity.
  if (KRNIsWhole(y)) {
    const double p = std::pow(std::fabs(x), y);
    *r = KRNIsOddWhole(y) ? -p : p;
    return true;
  }
  return false;
}

void realLoop(int32_t op, Operand<double> a, Operand<double> b, double *r, int32_t n) {
  realLoopOf(op, a, b, r, n);
}
void realLoop(int32_t op, Operand<float> a, Operand<float> b, float *r, int32_t n) {
  realLoopOf(op, a, b, r, n);
}
int32_t realPowerLoop(KRNContext *ctx, Operand<double> a, Operand<double> b, double *r,
                      int32_t n) {
  return realPowerOf(ctx, a, b, r, n);
}
int32_t realPowerLoop(KRNContext *ctx, Operand<float> a, Operand<float> b, float *r, int32_t n) {
  return realPowerOf(ctx, a, b, r, n);
}

} // namespace arith
