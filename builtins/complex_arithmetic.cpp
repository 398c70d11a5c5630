// Element loops of the arithmetic operators when at least one operand is complex (+ - * / and
// power), and the complex scalar power shared with the matrix power.
//
// Each operator has one element rule per combination of complex and real operands (a real
// operand has no imaginary plane), so the inner loops hold no branch on which operand is
// complex. Division scales by the larger part of the divisor and takes every quotient by the
// denominator as a product with its reciprocal (operands of huge or tiny parts are scaled by
// powers of two first); single operands compute in single precision, the power in double
// precision rounded to single. Whole powers of complex numbers are products, not exp(n log z).
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include "builtins/arithmetic.h"
#include "builtins/builtins.h"
#include "runtime/whole_numbers.h"

namespace arith {
namespace {

// Shapes of the two operands: both arrays, only a, only b, or two scalars.
template <typename F> inline void forEachPosition(bool aScalar, bool bScalar, int32_t n, F f) {
  if (!aScalar && !bScalar) {
    for (int32_t i = 0; i < n; ++i) f(i, i, i);
  } else if (!aScalar) {
    for (int32_t i = 0; i < n; ++i) f(i, i, 0);
  } else if (!bScalar) {
    for (int32_t i = 0; i < n; ++i) f(i, 0, i);
  } else if (n > 0) {
    f(0, 0, 0);
  }
}

// One element rule per combination: cc both complex, cr a complex and b real, rc a real and b
// complex. Each writes the result's two parts.
struct Add {
  template <typename T> static void cc(T ar, T ai, T br, T bi, T &rr, T &ri) {
    rr = ar + br;
    ri = ai + bi;
  }
  template <typename T> static void cr(T ar, T ai, T br, T &rr, T &ri) {
    rr = ar + br;
    ri = ai + T(0);
  }
  template <typename T> static void rc(T ar, T br, T bi, T &rr, T &ri) {
    rr = ar + br;
    ri = T(0) + bi;
  }
};

struct Subtract {
  template <typename T> static void cc(T ar, T ai, T br, T bi, T &rr, T &ri) {
    rr = ar - br;
    ri = ai - bi;
  }
  template <typename T> static void cr(T ar, T ai, T br, T &rr, T &ri) {
    rr = ar - br;
    ri = ai - T(0);
  }
  template <typename T> static void rc(T ar, T br, T bi, T &rr, T &ri) {
    rr = ar - br;
    ri = T(0) - bi;
  }
};

// A real factor scales both parts (no 0 x Inf from a missing imaginary part).
struct Multiply {
  template <typename T> static void cc(T ar, T ai, T br, T bi, T &rr, T &ri) {
    rr = ar * br - ai * bi;
    ri = ar * bi + ai * br;
  }
  template <typename T> static void cr(T ar, T ai, T br, T &rr, T &ri) {
    rr = ar * br;
    ri = ai * br;
  }
  template <typename T> static void rc(T ar, T br, T bi, T &rr, T &ri) {
    rr = ar * br;
    ri = ar * bi;
  }
};

// Scales by the larger part of the divisor (Smith); operands whose parts would overflow or
// underflow in the products are first scaled by powers of two.
struct Divide {
  template <typename T> static void cc(T ar, T ai, T br, T bi, T &rr, T &ri) {
    if (quotientNeedsScaling(ar, ai, br, bi)) {
      scaledComplexQuotient(ar, ai, br, bi, &rr, &ri);
    } else if (std::fabs(br) > std::fabs(bi)) {
      const T r = bi / br;
      const T inv = T(1) / (bi * r + br);
      rr = (r * ai + ar) * inv;
      ri = (ai - r * ar) * inv;
    } else if (bi != 0) {
      const T r = br / bi;
      const T inv = T(1) / (br * r + bi);
      rr = (r * ar + ai) * inv;
      ri = (r * ai - ar) * inv;
    } else if (ai == 0) {
      rr = ar / br; // br is a signed zero
      ri = 0;
    } else {
      rr = ri = std::numeric_limits<T>::quiet_NaN();
    }
  }
  template <typename T> static void cr(T ar, T ai, T br, T &rr, T &ri) {
    rr = ar / br;
    ri = ai / br;
  }
  template <typename T> static void rc(T a, T br, T bi, T &rr, T &ri) {
    if (quotientNeedsScaling(a, T(0), br, bi)) {
      scaledComplexQuotient(a, T(0), br, bi, &rr, &ri);
    } else if (std::fabs(br) > std::fabs(bi)) {
      const T r = bi / br;
      const T d = T(1) / (bi * r + br);
      rr = d * a;
      ri = -(r * a) * d;
    } else if (bi != 0) {
      const T r = br / bi;
      const T d = T(1) / (br * r + bi);
      rr = d * r * a;
      ri = -a * d;
    } else {
      rr = a / T(+0.0);
      ri = 0;
    }
  }
};

struct Power {
  template <typename T> static void cc(T ar, T ai, T br, T bi, T &rr, T &ri) {
    double re = 0, im = 0;
    ComplexScalarPower(ar, ai, br, bi, &re, &im);
    rr = static_cast<T>(re);
    ri = static_cast<T>(im);
  }
  template <typename T> static void cr(T ar, T ai, T br, T &rr, T &ri) { cc(ar, ai, br, T(0), rr, ri); }
  template <typename T> static void rc(T ar, T br, T bi, T &rr, T &ri) { cc(ar, T(0), br, bi, rr, ri); }
};

template <typename Rule, typename T>
void loopWithRule(const Operand<T> &a, const Operand<T> &b, T *__restrict__ rr,
                  T *__restrict__ ri, int32_t n) {
  const T *ar = a.re, *ai = a.im, *br = b.re, *bi = b.im;
  if (ai && bi) {
    forEachPosition(a.scalar, b.scalar, n, [&](int32_t i, int32_t ia, int32_t ib) {
      Rule::cc(ar[ia], ai[ia], br[ib], bi[ib], rr[i], ri[i]);
    });
  } else if (ai) {
    forEachPosition(a.scalar, b.scalar, n, [&](int32_t i, int32_t ia, int32_t ib) {
      Rule::cr(ar[ia], ai[ia], br[ib], rr[i], ri[i]);
    });
  } else {
    forEachPosition(a.scalar, b.scalar, n, [&](int32_t i, int32_t ia, int32_t ib) {
      Rule::rc(ar[ia], br[ib], bi[ib], rr[i], ri[i]);
    });
  }
}

template <typename T>
void complexLoopOf(int32_t op, Operand<T> a, Operand<T> b, T *rr, T *ri, int32_t n) {
  switch (op) {
  case OpPlus: loopWithRule<Add>(a, b, rr, ri, n); break;
  case OpMinus: loopWithRule<Subtract>(a, b, rr, ri, n); break;
  case OpTimes: loopWithRule<Multiply>(a, b, rr, ri, n); break;
  case OpRDivide: loopWithRule<Divide>(a, b, rr, ri, n); break;
  case OpPower:
    if (std::is_same_v<T, double> && a.im && !b.im && b.scalar && b.re[0] == 2) {
      // A complex double base squared: one complex multiplication.
      forEachPosition(a.scalar, true, n, [&](int32_t i, int32_t ia, int32_t) {
        const T x = a.re[ia], y = a.im[ia];
        rr[i] = x * x - y * y;
        ri[i] = 2 * x * y;
      });
    } else {
      loopWithRule<Power>(a, b, rr, ri, n);
    }
    break;
  default: break; // rem and mod are refused before the loop
  }
}

// log |z| for z = (ar, ai), ai nonzero: from the sum of squares, falling back to the scaled
// modulus when that sum overflows or underflows.
double logModulus(double ar, double ai) {
  const double s = ar * ar + ai * ai;
  if (s < DBL_MIN || s > DBL_MAX) return std::log(std::hypot(ar, ai));
  return 0.5 * std::log(s);
}

} // namespace

void complexLoop(int32_t op, Operand<double> a, Operand<double> b, double *rr, double *ri,
                 int32_t n) {
  complexLoopOf(op, a, b, rr, ri, n);
}
void complexLoop(int32_t op, Operand<float> a, Operand<float> b, float *rr, float *ri,
                 int32_t n) {
  complexLoopOf(op, a, b, rr, ri, n);
}

} // namespace arith

namespace {

// Whole exponents below 2^64 in magnitude fit the loop's 64-bit counter.
constexpr double kWholeExponentBound = 18446744073709551616.0;

// a^n for a whole n: a real base (zero imaginary part) through the C library's power, with the
// sign of an odd power of a negative base, for every whole n (the infinities are even); a complex
// one, for |n| below 2^64, by repeated squaring and multiplication, so that (1i)^2 is -1 and
// (1i)^(2^60) is 1 exactly. False when a part of the result is not finite, which the logarithm
// route then decides.
bool wholePower(double ar, double ai, double n, double *re, double *im) {
  if (ai == 0) {
    const double p = std::pow(std::fabs(ar), n);
    *re = ar < 0 && KRNIsOddWhole(n) ? -p : p;
    *im = 0;
    return true;
  }
  double pr = 1, pi = 0, xr = ar, xi = ai;
  for (uint64_t k = static_cast<uint64_t>(std::fabs(n));;) {
    if (k & 1) {
      const double t = pr * xr - pi * xi;
      pi = pr * xi + pi * xr;
      pr = t;
    }
    k >>= 1;
    if (k == 0) break;
    const double t = xr * xr - xi * xi;
    xi = 2 * xr * xi;
    xr = t;
  }
  if (n < 0) {
    double qr = 0, qi = 0;
    arith::Divide::rc(1.0, pr, pi, qr, qi);
    pr = qr;
    pi = qi;
  }
  *re = pr;
  *im = pi;
  return std::isfinite(pr) && std::isfinite(pi);
}

} // namespace

void ComplexScalarPower(double ar, double ai, double br, double bi, double *re, double *im) {
  if (br == 0 && bi == 0) {
    *re = 1;
    *im = 0;
    return;
  }
  if (ar == 0 && ai == 0) {
    // A zero base follows the real case: 0 for a positive real part of the exponent, Inf for
    // a negative real exponent, undefined otherwise.
    if (br > 0) {
      *re = 0;
      *im = 0;
    } else if (br < 0 && bi == 0) {
      *re = std::numeric_limits<double>::infinity();
      *im = 0;
    } else {
      *re = *im = std::numeric_limits<double>::quiet_NaN();
    }
    return;
  }
  if (bi == 0 && KRNIsWhole(br) && (ai == 0 || std::fabs(br) < kWholeExponentBound) &&
      wholePower(ar, ai, br, re, im))
    return;
  double lre = 0, lim = 0;
  if (ai != 0) {
    lre = arith::logModulus(ar, ai);
    lim = std::atan2(ai, ar);
  } else if (ar > 0) {
    lre = std::log(ar);
  } else { // a negative (or NaN) real base
    lre = std::log(-ar);
    lim = std::numbers::pi;
  }
  const double wre = lre * br - lim * bi;
  const double wim = lre * bi + lim * br;
  const double m = std::exp(wre);
  if (m == 0) { // no modulus left: 0, whatever the angle (which an infinite exponent leaves undefined)
    *re = *im = 0;
    return;
  }
  *re = m * std::cos(wim);
  *im = m * std::sin(wim);
}
