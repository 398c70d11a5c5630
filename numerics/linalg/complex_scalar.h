// A complex scalar for the kernels' own arithmetic: plain products and sums as written (no
// library calls, no special-casing of infinities), division scaled by the larger part of the
// divisor, and the modulus computed without overflow. Internal to numerics/.
#pragma once

#include <cmath>

namespace numkernel {

struct Cx {
  double re = 0;
  double im = 0;
};

inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator-(Cx a) { return {-a.re, -a.im}; }
inline Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx operator*(double s, Cx a) { return {s * a.re, s * a.im}; }
inline Cx conj(Cx a) { return {a.re, -a.im}; }
inline double norm2(Cx a) { return a.re * a.re + a.im * a.im; }
inline bool isZero(Cx a) { return a.re == 0 && a.im == 0; }

// |a| as the larger part times sqrt(1 + (smaller/larger)^2).
inline double modulus(Cx a) {
  double x = std::fabs(a.re), y = std::fabs(a.im);
  if (x < y) {
    const double t = x;
    x = y;
    y = t;
  }
  if (x == 0) return 0;
  const double r = y / x;
  return x * std::sqrt(1 + r * r);
}

// a / b, dividing by the part of b of larger magnitude first.
inline Cx divide(Cx a, Cx b) {
  if (std::fabs(b.re) >= std::fabs(b.im)) {
    const double r = b.im / b.re, den = b.re + r * b.im;
    return {(a.re + r * a.im) / den, (a.im - r * a.re) / den};
  }
  const double r = b.re / b.im, den = b.im + r * b.re;
  return {(r * a.re + a.im) / den, (r * a.im - a.re) / den};
}

// The principal square root.
inline Cx squareRoot(Cx a) {
  const double r = modulus(a);
  if (r == 0) return {0, 0};
  if (a.re > 0) {
    const double re = std::sqrt((r + a.re) / 2);
    return {re, a.im / (2 * re)};
  }
  double im = std::sqrt((r - a.re) / 2);
  if (a.im < 0) im = -im;
  return {a.im / (2 * im), im};
}

// Element i of a complex plane pair.
inline Cx load(const double *re, const double *im, long i) { return {re[i], im[i]}; }
inline void store(double *re, double *im, long i, Cx a) {
  re[i] = a.re;
  im[i] = a.im;
}

} // namespace numkernel
