// Eigenvalues and eigenvectors of a real symmetric matrix, reading only its upper triangle:
// EigSymmetric reduces it to tridiagonal form and iterates there (implicit QL), the values in
// ascending order; Jacobi works by cyclic rotations on the matrix itself.
//
// EigSymmetric's eigenvectors are orthonormal columns, each signed so that its component of
// largest magnitude (the first of those within a relative 1e-10 of it) is positive; equal
// eigenvalues keep the order the iteration left them in.
//
// Jacobi visits every pair p < q in each sweep; Each sweep visits every pair p < q; the
// first four sweeps skip elements below a threshold of 0.2*S/n^2 (S the off-diagonal sum), and
// from the sixth on elements too small to change the diagonal are set to zero without a
// rotation. The diagonal is accumulated in b and z (work) so that the updates of a sweep are
// added in one step at its end.
//
// The kernel stops when the off-diagonal sum is zero (1); after 50 sweeps it answers 0 unless
// the last one left it zero (d and V then hold the state of the last sweep).
#include <cmath>

#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/reflector_updates.h"
#include "numerics/linalg/symmetric_kernels.h"

namespace {

constexpr int32_t kSweeps = 50;

inline void rotate(double &g, double &h, double s, double tau) {
  const double a = g, b = h;
  g = a - s * (b + a * tau);
  h = b + s * (a - b * tau);
}

// Sorts d ascending (selection of the first smallest), carrying the rows of Zt (may be null).
void sortAscending(double *d, double *Zt, int32_t n) {
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (d[j] < d[best]) best = j;
    if (best == i) continue;
    const double t = d[i];
    d[i] = d[best];
    d[best] = t;
    if (!Zt) continue;
    double *a = Zt + static_cast<int64_t>(i) * n, *b = Zt + static_cast<int64_t>(best) * n;
    for (int32_t k = 0; k < n; ++k) {
      const double x = a[k];
      a[k] = b[k];
      b[k] = x;
    }
  }
}

// Negates the row z (n) unless its leading largest component is positive.
void signRow(double *z, int32_t n) {
  double largest = 0;
  for (int32_t k = 0; k < n; ++k) largest = std::fmax(largest, std::fabs(z[k]));
  for (int32_t k = 0; k < n; ++k) {
    if (!(std::fabs(z[k]) >= (1 - 1e-10) * largest)) continue;
    if (z[k] < 0)
      for (int32_t j = 0; j < n; ++j) z[j] = -z[j];
    return;
  }
}

} // namespace

int64_t EigSymmetricScratch(int32_t n) {
  const int64_t reduce = numkernel::tridiagonalScratch(n), factor = numkernel::tridiagonalFactorScratch(n);
  return 2 * static_cast<int64_t>(n) + (reduce > factor ? reduce : factor);
}

int32_t EigSymmetric(double *A, int32_t n, double *d, double *V, double *work) {
  if (n < 1) return 1;
  double *e = work, *tau = work + n, *rest = work + 2 * static_cast<int64_t>(n);
  numkernel::tridiagonalise(A, n, d, e, tau, rest);
  if (V) numkernel::tridiagonalFactorTransposed(A, n, tau, V, rest); // V holds the transposed vectors
  if (!numkernel::tridiagonalQl(d, e, n, V)) return 0;
  sortAscending(d, V, n);
  if (!V) return 1;
  for (int32_t i = 0; i < n; ++i) signRow(V + static_cast<int64_t>(i) * n, n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const double t = V[static_cast<int64_t>(i) * n + j];
      V[static_cast<int64_t>(i) * n + j] = V[static_cast<int64_t>(j) * n + i];
      V[static_cast<int64_t>(j) * n + i] = t;
    }
  return 1;
}

int32_t Jacobi(double *A, int32_t n, double *d, double *V, double *work) {
  const auto at = [&](int32_t i, int32_t j) -> double & { return A[static_cast<int64_t>(i) * n + j]; };
  double *b = work, *z = work + n;
  if (V) numkernel::setIdentity(V, n);
  for (int32_t i = 0; i < n; ++i) {
    b[i] = d[i] = at(i, i);
    z[i] = 0;
  }
  for (int32_t sweep = 0; sweep < kSweeps; ++sweep) {
    double off = 0;
    for (int32_t p = 0; p + 1 < n; ++p)
      for (int32_t q = p + 1; q < n; ++q) off += std::fabs(at(p, q));
    if (off == 0) return 1;
    const double threshold = sweep < 4 ? 0.2 * off / (static_cast<double>(n) * n) : 0;
    for (int32_t p = 0; p + 1 < n; ++p) {
      for (int32_t q = p + 1; q < n; ++q) {
        const double g = 100 * std::fabs(at(p, q));
        if (sweep >= 5 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
          at(p, q) = 0;
          continue;
        }
        if (!(std::fabs(at(p, q)) > threshold)) continue;
        double h = d[q] - d[p], t = 0;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = at(p, q) / h;
        } else {
          const double theta = 0.5 * h / at(p, q);
          t = 1 / (std::fabs(theta) + std::sqrt(1 + theta * theta));
          if (theta < 0) t = -t;
        }
        const double c = 1 / std::sqrt(1 + t * t), s = t * c, tau = s / (1 + c);
        h = t * at(p, q);
        z[p] -= h;
        z[q] += h;
        d[p] -= h;
        d[q] += h;
        at(p, q) = 0;
        for (int32_t j = 0; j < p; ++j) rotate(at(j, p), at(j, q), s, tau);
        for (int32_t j = p + 1; j < q; ++j) rotate(at(p, j), at(j, q), s, tau);
        for (int32_t j = q + 1; j < n; ++j) rotate(at(p, j), at(q, j), s, tau);
        if (V)
          for (int32_t j = 0; j < n; ++j) rotate(V[static_cast<int64_t>(j) * n + p], V[static_cast<int64_t>(j) * n + q], s, tau);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0;
    }
  }
  double off = 0;
  for (int32_t p = 0; p + 1 < n; ++p)
    for (int32_t q = p + 1; q < n; ++q) off += std::fabs(at(p, q));
  return off == 0 ? 1 : 0;
}
