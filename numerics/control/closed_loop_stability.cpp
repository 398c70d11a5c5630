// The stability of a closed loop, decided from where the real and imaginary parts of its
// polynomial q vanish on the imaginary axis (a discrete q is first taken there by
// z = (1 + s)/(1 - s), which maps the unit disc onto the left half-plane).
//
// With q(i w) = A(w^2) + i w B(w^2), q of degree d with positive coefficients is stable exactly
// when A has d/2 and B (d-1)/2 positive real roots, all simple, and they interlace, beginning
// with A's: the phase of q(i w) then turns by d pi/2 as w runs from 0 to inf. The roots are found
// by their signs (PositiveRealRoots), which stays reliable for high degrees and poles spread over
// many scales, where reductions of the coefficients lose the sign they are judged by.
#include "numerics/control/closed_loop_stability.h"

#include "numerics/control/lti_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"

namespace {

// Whether every root of p (degree d, p[0] != 0, destroyed) lies in the open left half-plane.
bool hurwitzStable(double *p, int32_t d, double *work) {
  if (p[0] < 0)
    for (int32_t k = 0; k <= d; ++k) p[k] = -p[k];
  for (int32_t k = 0; k <= d; ++k)
    if (!(p[k] > 0)) return false; // a stable polynomial has coefficients of one sign
  if (d <= 1) return true;
  // A(v) = sum (-1)^j a_2j v^j, B(v) = sum (-1)^j a_(2j+1) v^j, a_k the coefficient of s^k.
  const int32_t degA = d / 2, degB = (d - 1) / 2, m = degA + 1;
  double *A = work, *B = A + m, *rootsA = B + m, *rootsB = rootsA + m, *lower = rootsB + m, *upper = lower + m;
  double *scratch = upper + m;
  for (int32_t j = 0; j <= degA; ++j) A[degA - j] = (j % 2 ? -1 : 1) * p[d - 2 * j];
  for (int32_t j = 0; j <= degB; ++j) B[degB - j] = (j % 2 ? -1 : 1) * p[d - 2 * j - 1];
  const auto simpleRoots = [&](const double *poly, int32_t deg, double *roots) {
    if (PositiveRealRoots(poly, nullptr, deg, roots, lower, upper, scratch) != deg) return false;
    for (int32_t k = 0; k < deg; ++k)
      if (lower[k] == upper[k]) return false; // a double root: q vanishes on the axis, or nearly
    return true;
  };
  if (!simpleRoots(A, degA, rootsA) || !simpleRoots(B, degB, rootsB)) return false;
  for (int32_t k = 0; k < degA; ++k) {
    if (k < degB && !(rootsA[k] < rootsB[k])) return false;
    if (k > 0 && !(rootsB[k - 1] < rootsA[k])) return false;
  }
  return true;
}

} // namespace

bool ClosedLoopStable(const double *den, int32_t degDen, const double *num, int32_t degNum, bool discrete,
                      double *work) {
  const int32_t n = degDen;
  double *q = work, *mapped = q + (n + 1), *scratch = mapped + (n + 1);
  for (int32_t k = 0; k <= n; ++k) q[k] = den[k];
  for (int32_t k = 0; k <= degNum; ++k) q[n - degNum + k] += num[k];
  int32_t lead = 0;
  while (lead <= n && q[lead] == 0) ++lead;
  if (lead > n || (!discrete && lead > 0)) return false;
  const int32_t d = n - lead;
  if (!discrete) return hurwitzStable(q, d, scratch);
  // (1 - s)^d q((1 + s)/(1 - s)): its leading coefficient (-1)^d q(-1) vanishes with a root at -1.
  SubstRat(q + lead, 0, q + lead, d, 1, 1, -1, 1, 0, nullptr, mapped, scratch);
  return mapped[0] != 0 && hurwitzStable(mapped, d, scratch);
}
