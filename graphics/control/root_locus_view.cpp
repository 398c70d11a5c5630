// The automatic view of a root locus: the box a textbook figure of it shows. It holds the named
// points of the locus, the poles and zeros, the points where branches meet (the roots of
// A'B - AB' at which the gain -A/B is real and positive: the break-away and break-in points on
// the real axis, and those off it) and the points where branches cross the imaginary axis
// (s = jw where A(jw) / B(jw) is real and the gain positive), with a margin of a quarter of the
// box's larger side on each side, so that the branches that leave it are drawn far enough to
// show their directions.
//
// The polynomials are written in u = s / 2^e, 2^e near the geometric mean of the moduli of the
// poles and zeros, and divided by powers of two: the same system scaled by any factor gives the
// same box, scaled. Roots that coincide are found only to about eps^(1/q) of their size (q their
// multiplicity): when all the named points lie within that reach of each other, their spread
// sets nothing, and the view is the square about them of their distance from the origin (the
// square [-2, 2] about the origin when they lie there).
//
// Scratch: the caller's room (coefficients, roots, and the companion matrix when it fits).
#include <algorithm>
#include <cmath>

#include "graphics/control/control_plots.h"

namespace {

using namespace ctlplot;

constexpr double kMarginShare = 0.25; // of the box's larger side, on each side
constexpr double kWholePlane = 2;     // the half side of the view of a locus that has no size

// The d + 1 coefficients of p(2^e u), divided by the power of two that brings the largest near
// 1, into q. The exponents are summed before the scaling, so that nothing overflows on the way.
void scaledInto(const double *p, int32_t d, int32_t e, double *q) {
  int64_t most = INT64_MIN;
  for (int32_t k = 0; k <= d; ++k)
    if (p[k] != 0 && std::isfinite(p[k])) most = std::max(most, int64_t{std::ilogb(p[k])} + int64_t{d - k} * e);
  for (int32_t k = 0; k <= d; ++k) {
    const int64_t by = int64_t{d - k} * e - (most == INT64_MIN ? 0 : most);
    q[k] = std::ldexp(p[k], static_cast<int32_t>(std::clamp<int64_t>(by, -4000, 4000)));
  }
}

// Sum of log2 |root| over the roots of p that are not 0 (its trailing zeros), and their count.
void logModuli(const double *p, int32_t d, double *sum, int32_t *count) {
  int32_t last = d;
  while (last > 0 && p[last] == 0) --last;
  if (last == 0 || p[0] == 0 || !std::isfinite(p[0]) || !std::isfinite(p[last])) return;
  *sum += static_cast<double>(std::ilogb(p[last])) - std::ilogb(p[0]);
  *count += last;
}

struct NamedBox {
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY, modulus = 0;
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x0 = std::fmin(x0, x), x1 = std::fmax(x1, x);
    y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
    modulus = std::fmax(modulus, std::hypot(x, y));
  }
  bool empty() const { return !(x0 <= x1); }
};

// Each root (x, y) of the real polynomial p of degree d, whose coefficients lie at the start
// of the room, handed to take, those that are one multiple root at their mean; the room after
// them is scratch. False when the search failed.
template <typename Take>
bool eachRoot(double *room, int64_t size, int32_t d, Take take) {
  double *re = room + d + 1, *im = re + d;
  const int32_t found = polynomialRoots(room, d, re, im, im + d, size - (3 * int64_t{d} + 1));
  double largest = 0;
  for (int32_t i = 0; i < found; ++i) largest = std::fmax(largest, std::hypot(re[i], im[i]));
  if (found > 1 && std::isfinite(largest))
    gatherMultipleRoots(re, im, 1, found, largest, 0, reinterpret_cast<int32_t *>(im + d));
  for (int32_t i = 0; i < found; ++i) take(re[i], im[i]);
  return found >= 0;
}

} // namespace

bool ctlplot::rootLocusView(const double *den, int32_t n, const double *num, int32_t m, double *scratch,
                            int64_t room, double view[4]) {
  if (n < 0 || m < 0 || room < 8 * (int64_t{n} + m) + 8) return false;
  const bool moves = num[0] != 0; // a numerator of zeros moves nothing
  if (!moves) m = 0;
  double sum = 0;
  int32_t count = 0;
  logModuli(den, n, &sum, &count);
  if (moves) logModuli(num, m, &sum, &count);
  const int32_t e = count > 0 ? static_cast<int32_t>(std::lround(sum / count)) : 0;
  // A and B in u, then the free room.
  double *A = scratch, *B = A + n + 1, *free = B + m + 1;
  int64_t left = room - (n + m + 2);
  scaledInto(den, n, e, A);
  if (moves) scaledInto(num, m, e, B);
  else B[0] = 1;
  NamedBox box;
  const auto add = [&](double x, double y) { box.add(x, y); };
  std::copy_n(A, n + 1, free);
  eachRoot(free, left, n, add);
  if (moves && m > 0) {
    std::copy_n(B, m + 1, free);
    eachRoot(free, left, m, add);
  }
  if (moves) {
    const auto onLocus = [&](double x, double y) { return !std::isnan(locusGain(A, n, B, m, x, y)); };
    // Where branches meet.
    if (n + m >= 2) {
      stationaryPolynomial(A, n, B, m, free);
      eachRoot(free, left, n + m - 1, [&](double x, double y) {
        if (onLocus(x, y)) box.add(x, y);
      });
    }
    // Where they cross the imaginary axis: Im(A(jw) conj B(jw)) = Ai Br - Ar Bi is an odd
    // polynomial in w; its quotient by w is a polynomial J in w^2, whose positive roots count.
    const int32_t dJ = (n + m - 1) / 2;
    if (dJ >= 1) {
      double *J = free;
      std::fill_n(J, dJ + 1, 0.0);
      const auto part = [](const double *p, int32_t d, int32_t power, bool imaginary) { // of w^power
        const int32_t turn = power % 4;
        if (imaginary != (turn % 2 == 1)) return 0.0;
        return turn < 2 ? p[d - power] : -p[d - power];
      };
      for (int32_t pa = 0; pa <= n; ++pa)
        for (int32_t pb = 0; pb <= m; ++pb) {
          if ((pa + pb) % 2 == 0) continue;
          const int32_t r = (pa + pb - 1) / 2; // w^(pa + pb) = w (w^2)^r
          J[dJ - r] += part(A, n, pa, true) * part(B, m, pb, false) - part(A, n, pa, false) * part(B, m, pb, true);
        }
      eachRoot(J, left, dJ, [&](double x, double y) {
        if (!(x > 0) || !(std::fabs(y) <= 1e-6 * x)) return;
        const double w = std::sqrt(x);
        if (onLocus(0, w)) box.add(0, w), box.add(0, -w);
      });
    }
  }
  if (box.empty()) return false;
  const double eps = 0x1p-52;
  const double reach = 8 * std::pow(eps, 1.0 / std::max(1, std::max(n, m))) * box.modulus;
  const double side = std::fmax(box.x1 - box.x0, box.y1 - box.y0);
  double x0, x1, y0, y1;
  if (side > reach) {
    const double margin = kMarginShare * side;
    x0 = box.x0 - margin, x1 = box.x1 + margin, y0 = box.y0 - margin, y1 = box.y1 + margin;
  } else {
    const double c = (box.x0 + box.x1) / 2, half = std::fabs(c) > reach ? std::fabs(c) : std::ldexp(kWholePlane, -e);
    x0 = c - half, x1 = c + half, y0 = -half, y1 = half;
  }
  view[0] = std::ldexp(x0, e), view[1] = std::ldexp(x1, e), view[2] = std::ldexp(y0, e), view[3] = std::ldexp(y1, e);
  return true;
}
