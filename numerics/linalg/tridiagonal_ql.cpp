// The implicit QL iteration on a symmetric tridiagonal matrix (d on the diagonal, e[i] coupling
// rows i and i+1): for each l from the top, steps with the shift of the eigenvalue of the
// leading 2 x 2 block nearer d[l] chase the bulge from the bottom of the unreduced block l .. m
// up to l, until e[l] is negligible beside its neighbours on the diagonal. The rotations are
// applied to pairs of rows of Zt, which holds the transposed eigenvector matrix (rows, so that
// each rotation runs along contiguous memory). One budget of 30n steps serves all values.
#include <cmath>

#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"
#include "numerics/linalg/symmetric_kernels.h"

namespace {

// sqrt(a^2 + b^2) without overflow or harmful underflow; the plain formula where it is safe.
inline double norm2(double a, double b) {
  const double x = std::fabs(a), y = std::fabs(b);
  const double big = x > y ? x : y;
  if (big < 1e150 && big > 1e-150) return std::sqrt(a * a + b * b);
  return std::hypot(a, b);
}

// Rows r0, r1 (n each) <- (c*r0 - s*r1, s*r0 + c*r1).
NUM_KERNEL_VARIANTS
void rotateRows(double *r0, double *r1, int32_t n, double c, double s) {
  for (int32_t k = 0; k < n; ++k) {
    const double f = r1[k], g = r0[k];
    r1[k] = s * g + c * f;
    r0[k] = c * g - s * f;
  }
}

} // namespace

namespace numkernel {

int32_t tridiagonalQl(double *d, double *e, int32_t n, double *Zt) {
  if (n < 1) return 1;
  e[n - 1] = 0;
  int64_t budget = 30 * static_cast<int64_t>(n);
  for (int32_t l = 0; l < n; ++l) {
    for (;;) {
      int32_t m = l;
      for (; m < n - 1; ++m)
        if (std::fabs(e[m]) <= kNumEps * (std::fabs(d[m]) + std::fabs(d[m + 1]))) break;
      if (m == l) break;
      if (budget-- <= 0) return 0;
      double g = (d[l + 1] - d[l]) / (2 * e[l]);
      double r = norm2(g, 1);
      g = d[m] - d[l] + e[l] / (g + (g < 0 ? -r : r));
      double s = 1, c = 1, p = 0;
      bool restart = false;
      for (int32_t i = m - 1; i >= l; --i) {
        const double f = s * e[i], b = c * e[i];
        r = norm2(f, g);
        e[i + 1] = r;
        if (r == 0) { // an exact zero splits the block: start again above it
          d[i + 1] -= p;
          e[m] = 0;
          restart = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
        if (Zt) rotateRows(Zt + static_cast<int64_t>(i) * n, Zt + static_cast<int64_t>(i + 1) * n, n, c, s);
      }
      if (restart) continue;
      d[l] -= p;
      e[l] = g;
      e[m] = 0;
    }
  }
  return 1;
}

} // namespace numkernel
