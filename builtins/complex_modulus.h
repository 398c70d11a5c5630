// The modulus |x + iy| of a complex number, shared by abs and the complex elementary functions.
#pragma once

#include <cmath>
#include <utility>

// The larger part times sqrt(1 + ratio^2), so that large parts do not overflow; +0 for 0. As
// for the hypotenuse, an infinite part gives Inf (even beside NaN) and otherwise a NaN part NaN.
inline double KRNModulus(double x, double y) {
  double a = std::fabs(x), b = std::fabs(y);
  if (std::isinf(a) || std::isinf(b)) return INFINITY;
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (a < b) std::swap(a, b);
  if (a == 0) return 0;
  const double r = b / a;
  return a * std::sqrt(1 + r * r);
}
