// Whole numbers among doubles: the test, the parity and the rounding half up, exact at every
// magnitude.
// The written form floor(x + 0.5) rounds the sum before the floor: 0.49999999999999994 + 0.5 is 1,
// and an odd whole number between 2^52 and 2^53 plus 0.5 goes to its even neighbour, so that
// form calls such a number not whole and rounds it one off. Non-finite values behave as in that
// form: infinities are whole and round to themselves, NaN is not whole.
#pragma once

#include <cmath>

// Whether x is a whole number (infinities included).
inline bool KRNIsWhole(double x) { return std::floor(x) == x; }

// Whether the whole number x is odd. The infinities are whole but not odd: a power of a negative
// base to them takes the sign of the even powers it is the limit of ((-2)^Inf is Inf, (-1)^Inf 1).
inline bool KRNIsOddWhole(double x) { return std::isfinite(x) && std::fmod(x, 2.0) != 0; }

// x rounded half up, toward plus infinity (2.5 -> 3, -2.5 -> -2): floor(x), then up when the
// fraction is at least one half. x - floor(x) is exact whenever it is below one half, so the
// comparison decides right; whole values are themselves. A zero result is +0.
inline double KRNRoundHalfUp(double x) {
  const double f = std::floor(x);
  return (x - f >= 0.5 ? f + 1 : f) + 0.0;
}
