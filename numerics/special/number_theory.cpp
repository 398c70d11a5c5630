// Number-theoretic and related element-wise functions: nchoosek, factor, gcd, lcm, the
// dilogarithm diln and hypot.
//
// gcd and lcm work on the integral doubles themselves (Euclid's algorithm by remainders with
// fmod, exact for every integral double), so no operand is ever narrowed to a machine integer:
// gcd(a, 0) is |a|, lcm(a, 0) is 0, and operands beyond the 32-bit range get their true
// results. Every conversion of a double to an integer here is range-checked first.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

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

// ---- Prime factors of 64-bit integers ----------------------------------------------------------
//
// Trial division by the small primes, then a deterministic Miller-Rabin test (the first twelve
// primes as bases decide every n below 3.3e24) and Pollard's rho in Brent's form for what
// remains, with 128-bit products: every 64-bit value is factored in milliseconds.

__extension__ typedef unsigned __int128 U128;

constexpr uint64_t kLargestExactInteger = uint64_t{1} << 53;
constexpr uint64_t kTrialLimit = 1024;

uint64_t mulMod(uint64_t a, uint64_t b, uint64_t m) { return static_cast<uint64_t>(static_cast<U128>(a) * b % m); }

uint64_t powMod(uint64_t a, uint64_t e, uint64_t m) {
  uint64_t r = 1;
  for (a %= m; e != 0; e >>= 1) {
    if (e & 1) r = mulMod(r, a, m);
    a = mulMod(a, a, m);
  }
  return r;
}

uint64_t commonDivisor(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// n odd and above kTrialLimit.
bool isPrime(uint64_t n) {
  uint64_t d = n - 1;
  int32_t s = 0;
  for (; (d & 1) == 0; d >>= 1) ++s;
  for (uint64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
    uint64_t x = powMod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int32_t r = 1; r < s && composite; ++r) {
      x = mulMod(x, x, n);
      composite = x != n - 1;
    }
    if (composite) return false;
  }
  return true;
}

// A divisor of the composite n (odd, without factors below kTrialLimit) other than 1, from the
// walk x -> x^2 + c; n itself when the walk closes before it separates a factor.
uint64_t rhoDivisor(uint64_t n, uint64_t c) {
  auto step = [n, c](uint64_t x) { return static_cast<uint64_t>((static_cast<U128>(x) * x + c) % n); };
  constexpr uint64_t kBatch = 128; // differences multiplied together before one gcd
  uint64_t y = 2, x = 2, saved = 2, product = 1, g = 1;
  for (uint64_t run = 1; g == 1; run <<= 1) {
    x = y;
    for (uint64_t i = 0; i < run; ++i) y = step(y);
    for (uint64_t done = 0; done < run && g == 1; done += kBatch) {
      saved = y;
      for (uint64_t i = 0; i < kBatch && done + i < run; ++i) {
        y = step(y);
        product = mulMod(product, x > y ? x - y : y - x, n);
      }
      g = commonDivisor(product, n);
    }
  }
  if (g == n) // the batch overshot: step through it one difference at a time
    do {
      saved = step(saved);
      g = commonDivisor(x > saved ? x - saved : saved - x, n);
    } while (g == 1);
  return g;
}

// The prime factors of n >= 1 in ascending order with repetition (at most 63); their count.
int32_t primeFactors(uint64_t n, uint64_t *factors) {
  int32_t count = 0;
  for (uint64_t d = 2; d < kTrialLimit && d * d <= n; d += d == 2 ? 1 : 2)
    while (n % d == 0) {
      factors[count++] = d;
      n /= d;
    }
  if (n < kTrialLimit * kTrialLimit) { // no factor below kTrialLimit is left: n is 1 or a prime
    if (n > 1) factors[count++] = n;
    return count;
  }
  uint64_t pending[64];
  int32_t open = 0;
  pending[open++] = n;
  while (open > 0) {
    const uint64_t m = pending[--open];
    if (isPrime(m)) {
      factors[count++] = m;
      continue;
    }
    uint64_t d = m;
    for (uint64_t c = 1; d == m; ++c) d = rhoDivisor(m, c);
    pending[open++] = d;
    pending[open++] = m / d;
  }
  for (int32_t i = 1; i < count; ++i) // insertion sort of the few factors
    for (int32_t j = i; j > 0 && factors[j - 1] > factors[j]; --j) std::swap(factors[j - 1], factors[j]);
  return count;
}

// The argument of factor, a positive whole number: value times 2^twos (twos is nonzero only
// for doubles beyond 2^53, whose value is then below 2^53).
struct WholeArgument {
  uint64_t value = 0;
  int32_t twos = 0;
};

template <typename T> T loadElement(const void *data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// Reads the scalar on top (not popped): a double or single array, or an integer, char or
// logical array. 104 for another size, 44 for another kind or a nonzero imaginary part, 102
// for a value that is not a whole number (NaN, Inf), 107 for one below 1.
int32_t readWholeArgument(KRNContext *ctx, WholeArgument *n) {
  int32_t numel = 0;
  double x = 0;
  double *dre = nullptr, *dim = nullptr;
  float *sre = nullptr, *sim = nullptr;
  int32_t elsize = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &dre, &dim) == KRNOk) {
    if (numel != 1) return KRNErrNonScalarArg;
    if (dim && dim[0] != 0) return KRNErrWrongArgTypes;
    x = dre[0];
  } else if (KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &numel, &sre, &sim) == KRNOk) {
    if (numel != 1) return KRNErrNonScalarArg;
    if (sim && sim[0] != 0) return KRNErrWrongArgTypes;
    x = sre[0];
  } else if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data) == KRNOk) {
    if (numel != 1) return KRNErrNonScalarArg;
    if (isUnsigned) {
      uint64_t v = 0;
      if (elsize == 1) v = loadElement<uint8_t>(data);
      else if (elsize == 2) v = loadElement<uint16_t>(data);
      else if (elsize == 4) v = loadElement<uint32_t>(data);
      else v = loadElement<uint64_t>(data);
      if (v == 0) return KRNErrBadArg;
      n->value = v;
    } else {
      int64_t v = 0;
      if (elsize == 1) v = loadElement<int8_t>(data);
      else if (elsize == 2) v = loadElement<int16_t>(data);
      else if (elsize == 4) v = loadElement<int32_t>(data);
      else v = loadElement<int64_t>(data);
      if (v < 1) return KRNErrBadArg;
      n->value = static_cast<uint64_t>(v);
    }
    return KRNOk;
  } else {
    return KRNErrWrongArgTypes;
  }
  if (!std::isfinite(x) || x != std::floor(x)) return KRNErrNonIntArg;
  if (x < 1) return KRNErrBadArg;
  if (x >= static_cast<double>(kLargestExactInteger)) { // scale to below 2^53: exact
    int exponent = 0;
    std::frexp(x, &exponent);
    n->twos = exponent - 53;
    x = std::ldexp(x, -n->twos);
  }
  n->value = static_cast<uint64_t>(x);
  return KRNOk;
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
  WholeArgument n;
  if (const int32_t rc = readWholeArgument(ctx, &n)) return rc;
  // A double is m 2^e with m odd below 2^53: its factors are e twos and those of m, all exact
  // doubles. A 64-bit integer may have one prime factor above 2^53, which no double holds.
  uint64_t factors[64];
  int32_t count = primeFactors(n.value, factors);
  if (count > 0 && factors[count - 1] > kLargestExactInteger)
    return KRN_ThrowError(ctx, "KRN:outOfRangeArg", -1,
                          "Argument out of range: a prime factor exceeds 2^53, where doubles are not exact", -1);
  KRN_RemoveObjects(ctx, 0, 1);
  const int32_t total = n.twos + count;
  if (total == 0) return KRN_PushEmptyArray(ctx);
  double *re = nullptr;
  if (const int32_t rc = KRN_PushMatrix(ctx, 1, total, &re, nullptr)) return rc;
  int32_t at = 0;
  for (; at < n.twos; ++at) re[at] = 2;
  for (int32_t i = 0; i < count; ++i) re[at++] = static_cast<double>(factors[i]);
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
