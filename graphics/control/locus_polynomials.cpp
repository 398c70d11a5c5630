// The polynomials of a root locus, den + k num for k from 0 to infinity (A and B, highest power
// first, B aligned on the constant term), for the tracer and for the automatic view: where the
// gain -A/B is stationary (the points where branches meet), the gain at a point, the roots of a
// polynomial with negligible leading coefficients dropped, and roots that are one multiple root
// gathered at their mean. Nothing is allocated; the callers hand in their scratch.
#include <algorithm>
#include <cmath>

#include "graphics/control/control_plots.h"

namespace ctlplot {

void stationaryPolynomial(const double *A, int32_t n, const double *B, int32_t m, double *D) {
  for (int32_t i = 0; i < n + m; ++i) {
    double d = 0;
    for (int32_t j = std::max(0, i - m); j <= std::min(n - 1, i); ++j) d += (n - j) * A[j] * B[i - j];
    for (int32_t j = std::max(0, i - m + 1); j <= std::min(n, i); ++j) d -= A[j] * (m - (i - j)) * B[i - j];
    D[i] = d;
  }
  if (n == m && n > 0) D[0] = 0; // the leading terms cancel
}

void evaluatePolynomial(const double *p, int32_t d, double x, double y, double *re, double *im) {
  double vr = 0, vi = 0;
  for (int32_t k = 0; k <= d; ++k) {
    const double r = vr * x - vi * y + p[k];
    vi = vr * y + vi * x;
    vr = r;
  }
  *re = vr;
  *im = vi;
}

double locusGain(const double *A, int32_t n, const double *B, int32_t m, double x, double y) {
  double ar, ai, br, bi;
  evaluatePolynomial(A, n, x, y, &ar, &ai);
  evaluatePolynomial(B, m, x, y, &br, &bi);
  const double size = std::fmax(std::fabs(br), std::fabs(bi));
  if (!(size > 0) || !std::isfinite(size)) return NAN;
  ar /= size, ai /= size, br /= size, bi /= size;
  const double norm = br * br + bi * bi, kr = -(ar * br + ai * bi) / norm, ki = -(ai * br - ar * bi) / norm;
  return kr > 0 && std::fabs(ki) <= 1e-6 * kr && std::isfinite(kr) ? kr : NAN;
}

int32_t polynomialRoots(double *p, int32_t d, double *re, double *im, double *work, int64_t room) {
  double largest = 0;
  for (int32_t k = 0; k <= d; ++k) largest = std::fmax(largest, std::fabs(p[k]));
  int32_t lead = 0;
  while (lead < d && !(std::fabs(p[lead]) > 0x1p-104 * largest)) ++lead;
  d -= lead;
  if (d < 1 || !std::isfinite(largest)) return 0;
  const bool eig = room >= int64_t{d} * d + d;
  const int32_t found = eig ? RootsEigReal(p + lead, d, re, im, work) : RootsReal(p + lead, d, re, im);
  return found == kRootsFailed ? -1 : d;
}

void gatherMultipleRoots(double *re, double *im, int64_t stride, int32_t k, double size, double pixel,
                         int32_t *group) {
  const auto at = [&](int32_t i) { return i * stride; };
  const auto apart = [&](int32_t a, int32_t b) {
    return std::fabs(re[at(a)] - re[at(b)]) + std::fabs(im[at(a)] - im[at(b)]);
  };
  const double eps = std::ldexp(1.0, -52);
  for (const double reach : {4 * std::pow(eps, 1.0 / std::min(k, kMostMultiple)) * size, pixel}) {
    if (!(reach > 0)) continue;
    for (int32_t b = 0; b < k; ++b) group[b] = b;
    for (bool changed = true; changed;) {
      changed = false;
      for (int32_t a = 0; a < k; ++a)
        for (int32_t b = a + 1; b < k; ++b)
          if (group[a] != group[b] && apart(a, b) < reach) {
            group[a] = group[b] = std::min(group[a], group[b]);
            changed = true;
          }
    }
    for (int32_t g = 0; g < k; ++g) {
      double sx = 0, sy = 0;
      int32_t q = 0;
      for (int32_t b = 0; b < k; ++b)
        if (group[b] == g) sx += re[at(b)], sy += im[at(b)], ++q;
      if (q < 2) continue;
      const double mx = sx / q, my = sy / q, noise = 8 * std::pow(eps, 1.0 / q) * size;
      double radius = 0, nearest = INFINITY, farthest = 0;
      for (int32_t b = 0; b < k; ++b)
        if (group[b] == g) {
          const double dx = re[at(b)] - mx, dy = im[at(b)] - my;
          radius = std::fmax(radius, std::fabs(dx) + std::fabs(dy));
          nearest = std::fmin(nearest, std::hypot(dx, dy));
          farthest = std::fmax(farthest, std::hypot(dx, dy));
        }
      // Rounding spreads a root of multiplicity q into the corners of a regular q-gon about it
      // (the q-th roots of the error): roots at unequal distances from their mean (poles along
      // an arc, as a filter's are) are not one root.
      if (reach != pixel && (radius > noise || q > kMostMultiple || farthest > 2 * nearest)) continue;
      const double gx = mx, gy = std::fabs(my) <= std::fmax(reach, noise) ? 0 : my;
      for (int32_t b = 0; b < k; ++b)
        if (group[b] == g) re[at(b)] = gx, im[at(b)] = gy;
    }
  }
}

} // namespace ctlplot
