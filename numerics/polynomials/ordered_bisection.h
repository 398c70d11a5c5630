// Bisection of a change of sign between two nonnegative doubles down to adjacent doubles. The bit
// patterns of nonnegative doubles are ordered as their values, so halving the distance between
// the patterns reaches adjacent doubles in at most 64 steps, from 0 to inf and at every scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline int32_t SignOf(double v) { return (v > 0) - (v < 0); }

// The point in [lo, hi] (0 <= lo < hi <= inf) where f, of the sign sHi at hi and the other at lo,
// changes sign: a point where f is exactly zero, else the end of the final adjacent pair where f
// is smaller in size.
template <typename F> double BisectSignChange(double lo, double hi, int32_t sHi, F f) {
  uint64_t a = 0, b = 0;
  std::memcpy(&a, &lo, sizeof a);
  std::memcpy(&b, &hi, sizeof b);
  double fA = INFINITY, fB = INFINITY;
  while (b - a > 1) {
    const uint64_t mid = a + (b - a) / 2;
    double x = 0;
    std::memcpy(&x, &mid, sizeof x);
    const double v = f(x);
    if (v == 0) return x;
    if (SignOf(v) == sHi) {
      b = mid;
      fB = v;
    } else {
      a = mid;
      fA = v;
    }
  }
  const uint64_t end = std::fabs(fA) < std::fabs(fB) ? a : b;
  double x = 0;
  std::memcpy(&x, &end, sizeof x);
  return x;
}
