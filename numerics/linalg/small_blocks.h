// What the Hessenberg iterations decide on 2 x 2 blocks, written once so that every scale gives
// the same answer: whether a subdiagonal element is negligible, the discriminant of a block
// computed without overflow or underflow, and the unit of the Schur iterations' exceptional
// shifts. Internal to numerics/linalg/.
//
// A subdiagonal element h of the block [a b; h d] passes the plain test |h| <= k*eps*(|a| + |d|)
// only when the block, not the matrix, can spare it: h*b must also be negligible beside the
// product of d and a - d (the conservative test of dense libraries), so a block like
// [-1e17 -1; 1 0] keeps its small eigenvalue -1e-17 instead of rounding it to 0.
//
// The discriminant h^2 + b*c of a block is formed from the mantissas and exponents of its
// factors; where no product leaves the normal range the bits are those of the plain formula.
#pragma once

#include <cfloat>
#include <cmath>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"

namespace numkernel {

// Below the normal range a product is negligible whatever the block (the iterations work on
// matrices scaled into range, whose products of two elements are normal).
constexpr double kNegligibleFloor = DBL_MIN;

// The second, block-relative test for |h| (with |b| above it) beside diagonal magnitudes |a|,
// |d| and |a - d| (all as magnitudes), with tolerance factor*eps.
inline bool blockSparesSubdiagonal(double h, double b, double d, double aMinusD, double factor) {
  const double ab = std::fmax(h, b), ba = std::fmin(h, b);
  const double aa = std::fmax(d, aMinusD), bb = std::fmin(d, aMinusD);
  const double s = aa + ab;
  if (!(s > 0)) return true;
  return ba * (ab / s) <= std::fmax(kNegligibleFloor, factor * kNumEps * (bb * (aa / s)));
}

// h is negligible in [a b; h d]: |h| <= factor*eps*scale (scale normally |a| + |d|) and the
// block spares it. strict: the plain test is |h| < ... instead.
inline bool negligibleSubdiagonal(double h, double b, double a, double d, double scale, double factor, bool strict = false) {
  const double ah = std::fabs(h);
  if (ah <= kNegligibleFloor) return true;
  const double limit = factor * kNumEps * scale;
  if (strict ? !(ah < limit) : !(ah <= limit)) return false;
  return blockSparesSubdiagonal(ah, std::fabs(b), std::fabs(d), std::fabs(a - d), factor);
}

inline double cheapModulus(Cx a) { return std::fabs(a.re) + std::fabs(a.im); }

// The same for a complex block, with |re| + |im| as the magnitude.
inline bool negligibleSubdiagonal(Cx h, Cx b, Cx a, Cx d, double factor, bool strict = false) {
  const double ah = cheapModulus(h);
  if (ah <= kNegligibleFloor) return true;
  const double limit = factor * kNumEps * (cheapModulus(a) + cheapModulus(d));
  if (strict ? !(ah < limit) : !(ah <= limit)) return false;
  return blockSparesSubdiagonal(ah, cheapModulus(b), cheapModulus(d), cheapModulus(a - d), factor);
}

// The unit in which an iteration's exceptional shift is counted for a block whose largest
// element is x: 1 while x lies within 2^+-kShiftBand (the plain shift, as for elements near 1),
// and beyond, the power of two nearest x brought back by the band's width, so that the shift
// keeps at least the size it has at the band's edge beside the block, at any scale. 1 when x is
// 0 or not finite.
constexpr int kShiftBand = 32;
inline double shiftUnitFor(double x) {
  if (!(x > 0) || !std::isfinite(x)) return 1;
  int e = 0;
  const double f = std::frexp(x, &e); // x = f*2^e, f in [1/2, 1)
  const int nearest = f >= 0.70710678118654752 ? e : e - 1;
  if (nearest > kShiftBand) return std::ldexp(1.0, nearest - kShiftBand);
  if (nearest < -kShiftBand) return std::ldexp(1.0, nearest + kShiftBand);
  return 1;
}

// q = h^2 + b*c as root = sqrt(|q|) and its sign (1, 0, -1).
struct Discriminant {
  double root;
  int sign;
};

inline Discriminant discriminant(double h, double b, double c) {
  if (b == 0 || c == 0 || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(h)) {
    const double q = h * h + b * c;
    return {std::sqrt(std::fabs(q)), q > 0 ? 1 : (q < 0 ? -1 : 0)};
  }
  const int eb = std::ilogb(b), ec = std::ilogb(c), ew = eb + ec;
  const double w = std::scalbn(b, -eb) * std::scalbn(c, -ec); // b*c = w*2^ew
  int e = h == 0 || 2 * std::ilogb(h) < ew ? ew : 2 * std::ilogb(h);
  if (e % 2 != 0) ++e;
  const double hh = std::scalbn(h, -e / 2);
  const double q = hh * hh + std::scalbn(w, ew - e);
  return {std::scalbn(std::sqrt(std::fabs(q)), e / 2), q > 0 ? 1 : (q < 0 ? -1 : 0)};
}

// b*c/z with no intermediate overflow or underflow.
inline double productOver(double b, double c, double z) {
  if (b == 0 || c == 0 || z == 0 || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(z)) return b * c / z;
  const int eb = std::ilogb(b), ec = std::ilogb(c), ez = std::ilogb(z);
  return std::scalbn(std::scalbn(b, -eb) * std::scalbn(c, -ec) / std::scalbn(z, -ez), eb + ec - ez);
}

} // namespace numkernel
