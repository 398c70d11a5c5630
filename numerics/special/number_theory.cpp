// Number-theoretic and related element-wise functions: nchoosek, factor, gcd, lcm, the
// dilogarithm diln and hypot.
//
// gcd and lcm work on the integral doubles themselves (Euclid's algorithm by remainders with
// fmod, exact for every integral double), so no operand is ever narrowed to a machine integer:
// gcd(a, 0) is |a|, lcm(a, 0) is 0, and operands beyond the 32-bit range get their true
// results. Every conversion of a double to an integer here is range-checked first.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "numerics/elementwise_operands.h"
#include "numerics/special/special_functions.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kPiSquaredOverSix = 1.6449340668482264;

bool isNonNegativeInteger(double x) { return std::isfinite(x) && x >= 0 && x == std::floor(x); }

// Exact sum and product of two doubles as an unevaluated pair hi + lo (Knuth's sum; Dekker's
// product by splitting, valid while the operands stay below 2^995).
void exactSum(double a, double b, double *hi, double *lo) {
  const double s = a + b, bv = s - a;
  *hi = s;
  *lo = (a - (s - bv)) + (b - bv);
}

void exactProduct(double a, double b, double *hi, double *lo) {
  constexpr double kSplitter = 134217729.0; // 2^27 + 1
  const double p = a * b;
  double t = kSplitter * a;
  const double ah = t - (t - a), al = a - ah;
  t = kSplitter * b;
  const double bh = t - (t - b), bl = b - bh;
  *hi = p;
  *lo = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Binomial coefficient of integral n >= k >= 0 by the product C(n - k + i, i) =
// C(n - k + i - 1, i - 1) (n - k + i) / i, i = 1 .. k, k the smaller of k and n - k (n - k is
// exact when it is the smaller). The running value is kept as a double-double times a power of
// two, so that it carries about 106 bits and can neither overflow nor underflow: after at most
// 1023 steps of a few roundings of 2^-106 each, the one rounding to a double at the end is all
// that remains, so the result is correctly rounded but for ties too close to call, and exact
// wherever the coefficient is a double (every coefficient up to 2^53). Each factor is at least
// 2, so a coefficient of k >= 1024 (and every run that passes 2^1024) is beyond the doubles: Inf.
double binomial(double n, double k) {
  const double low = k > n - k ? n - k : k;
  if (low >= 1024) return HUGE_VAL;
  double hi = 0.5, lo = 0; // the value (hi + lo) 2^scale, hi in [0.5, 1)
  int scale = 1;
  for (double i = 1; i <= low; ++i) {
    double th = 0, tl = 0; // the factor n - low + i, exactly
    exactSum(n, i - low, &th, &tl);
    int shift = 0;
    th = std::frexp(th, &shift);
    tl = std::ldexp(tl, -shift); // an integer below 2^10 scaled by 2^-1024 at most: exact
    double ph = 0, pl = 0;
    exactProduct(hi, th, &ph, &pl);
    pl += hi * tl + lo * th;
    hi = ph + pl;
    lo = pl - (hi - ph);
    // Division by i: the quotient's rounding error comes back from the exact remainder.
    const double q = hi / i;
    double qh = 0, ql = 0;
    exactProduct(q, i, &qh, &ql);
    const double r = ((hi - qh) - ql + lo) / i;
    hi = q + r;
    lo = r - (hi - q);
    int exponent = 0;
    hi = std::frexp(hi, &exponent);
    lo = std::ldexp(lo, -exponent);
    scale += shift + exponent;
    if (scale > 1025) return HUGE_VAL;
  }
  return std::ldexp(hi + lo, scale);
}

// Greatest common divisor of two integral doubles, both taken in absolute value.
double greatestCommonDivisor(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  while (b != 0) {
    const double r = std::fmod(a, b);
    a = b;
    b = r;
  }
  return a;
}

double dilogarithm(double x) {
  if (std::isnan(x) || x <= 0) return std::nan("");
  if (std::isinf(x)) return HUGE_VAL;
  double correction = 0, sign = 1;
  if (x > 1) {
    x = 1 / x;
    const double l = std::log(x);
    correction = -l * l / 2;
    sign = -1;
  }
  if (x < 0.5) {
    correction += sign * (kPiSquaredOverSix - std::log(x) * std::log(1 - x));
    x = 1 - x;
    sign = -sign;
  }
  // x lies in [0.5, 1] here, so the term count is small and exact.
  const int32_t n = static_cast<int32_t>(std::floor(4 / (x * x))) + 2;
  const double y = 1 - x;
  double s = 0;
  for (int32_t k = n; k >= 1; --k) s = y * (1.0 / (static_cast<double>(k) * k) + s);
  return -(sign * s + correction);
}

// sqrt of the sum of squares of the parts, scaled by the largest magnitude.
double hypotenuse(const double *v, int32_t count) {
  double largest = 0;
  bool infinite = false, undefined = false;
  for (int32_t i = 0; i < count; ++i) {
    const double a = std::fabs(v[i]);
    if (std::isnan(a)) undefined = true;
    else if (std::isinf(a)) infinite = true;
    else if (a > largest) largest = a;
  }
  if (infinite) return HUGE_VAL;
  if (undefined) return std::nan("");
  if (largest == 0) return 0;
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double r = v[i] / largest;
    sum += r * r;
  }
  return largest * std::sqrt(sum);
}

} // namespace

int32_t XF_NChooseK(KRNContext *ctx, int32_t, int32_t, void *) {
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 2, &ops)) return rc;
  const int32_t order[2] = {0, 1};
  const int32_t target = numlib::ResultDepth(ops, order, 2);
  double *out = ops.re[target];
  for (int32_t i = 0; i < ops.numel; ++i) {
    const double n = ops.at(1, i), k = ops.at(0, i);
    if (!isNonNegativeInteger(n) || !isNonNegativeInteger(k) || k > n) return KRNErrBadArg;
    out[static_cast<int64_t>(ops.stride[target]) * i] = binomial(n, k);
  }
  numlib::KeepOperandAsResult(ctx, 2, target);
  return KRNOk;
}

int32_t XF_Factor(KRNContext *ctx, int32_t, int32_t, void *) {
  int32_t value = 0;
  if (KRN_GetReal(ctx, 0, nullptr) == KRNErrNonScalarArg) return KRNErrNonScalarArg;
  int32_t rc = KRN_PopInt(ctx, &value);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if (value < 1) return KRNErrBadArg;
  int64_t n = value;
  double factors[40];
  int32_t count = 0;
  for (int64_t p : {int64_t{2}, int64_t{3}})
    while (n % p == 0) {
      factors[count++] = static_cast<double>(p);
      n /= p;
    }
  for (int64_t d = 5; d * d <= n; d += (d + 2) % 3 == 0 ? 4 : 2)
    while (n % d == 0) {
      factors[count++] = static_cast<double>(d);
      n /= d;
    }
  if (n > 1) factors[count++] = static_cast<double>(n);
  if (count == 0) return KRN_PushEmptyArray(ctx);
  double *re = nullptr;
  if ((rc = KRN_PushMatrix(ctx, 1, count, &re, nullptr)) != KRNOk) return rc;
  for (int32_t i = 0; i < count; ++i) re[i] = factors[i];
  return KRNOk;
}

int32_t XF_GCD(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const bool lcm = reinterpret_cast<uintptr_t>(userData) == 'm';
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 2, &ops)) return rc;
  const int32_t order[2] = {0, 1};
  const int32_t target = numlib::ResultDepth(ops, order, 2);
  double *out = ops.re[target];
  for (int32_t i = 0; i < ops.numel; ++i) {
    const double a = ops.at(1, i), b = ops.at(0, i);
    if (!std::isfinite(a) || !std::isfinite(b) || a != std::floor(a) || b != std::floor(b)) return KRNErrBadArg;
    const double g = greatestCommonDivisor(a, b);
    out[static_cast<int64_t>(ops.stride[target]) * i] = !lcm ? g : g == 0 ? 0 : a / g * b;
  }
  numlib::KeepOperandAsResult(ctx, 2, target);
  return KRNOk;
}

int32_t XF_Diln(KRNContext *ctx, int32_t, int32_t, void *) {
  int32_t numel = 0;
  double *re = nullptr;
  const int32_t rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &re, nullptr);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  for (int32_t i = 0; i < numel; ++i) re[i] = dilogarithm(re[i]);
  return KRN_RealPart(ctx);
}

int32_t XF_hypot(KRNContext *ctx, int32_t, int32_t, void *) {
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 2, &ops)) return rc;
  double *out = nullptr;
  if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ops.ndims), ops.dims, &out, nullptr)) return rc;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 2, &ops, 1)) return rc;
  for (int32_t i = 0; i < ops.numel; ++i) {
    const double parts[4] = {ops.at(1, i), ops.imagAt(1, i), ops.at(0, i), ops.imagAt(0, i)};
    out[i] = hypotenuse(parts, 4);
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}
