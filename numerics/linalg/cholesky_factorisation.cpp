// Cholesky factorisation A = R'*R (complex: R^H*R) reading only the upper triangle of A and the
// real parts of its diagonal. Row k of R is computed from the rows above it:
//   d = A[k][k] - sum_{j<k} |R[j][k]|^2,  R[k][i] = (A[k][i] - sum_{j<k} conj(R[j][k])*R[j][i]) / sqrt(d)
// (each sum in increasing j), which writes R over the upper triangle as it goes: the sums for a
// block of columns are gathered along rows in a buffer on the C stack, so the loops vectorise.
// A diagonal value d <= 0 fails (0, A partly overwritten); a NaN d does not fail the test. On
// success the lower triangle is zeroed in both planes; the imaginary parts of the diagonal keep
// their input values.
#include <cmath>

#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"

namespace {

constexpr int32_t kColumnBlock = 256;

void zeroLowerTriangle(double *A, int32_t n) {
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = 0; j < i; ++j) A[static_cast<int64_t>(i) * n + j] = 0;
}

// Row k of R in the real case; false when the diagonal value is not positive.
NUM_KERNEL_VARIANTS
bool choleskyRowReal(double *A, int32_t n, int32_t k) {
  double *rowK = A + static_cast<int64_t>(k) * n;
  double squares = 0;
  for (int32_t j = 0; j < k; ++j) {
    const double r = A[static_cast<int64_t>(j) * n + k];
    squares += r * r;
  }
  double d = rowK[k] - squares;
  if (d <= 0) return false;
  d = std::sqrt(d);
  double s[kColumnBlock];
  for (int32_t c0 = k + 1; c0 < n; c0 += kColumnBlock) {
    const int32_t cn = n - c0 < kColumnBlock ? n - c0 : kColumnBlock;
    for (int32_t i = 0; i < cn; ++i) s[i] = 0;
    for (int32_t j = 0; j < k; ++j) {
      const double *rowJ = A + static_cast<int64_t>(j) * n;
      const double f = rowJ[k];
      for (int32_t i = 0; i < cn; ++i) s[i] += f * rowJ[c0 + i];
    }
    for (int32_t i = 0; i < cn; ++i) rowK[c0 + i] = (rowK[c0 + i] - s[i]) / d;
  }
  rowK[k] = d;
  return true;
}

NUM_KERNEL_VARIANTS
bool choleskyRowComplex(double *Are, double *Aim, int32_t n, int32_t k) {
  double *kr = Are + static_cast<int64_t>(k) * n, *ki = Aim + static_cast<int64_t>(k) * n;
  double squares = 0;
  for (int32_t j = 0; j < k; ++j) {
    const int64_t at = static_cast<int64_t>(j) * n + k;
    squares += Are[at] * Are[at] + Aim[at] * Aim[at];
  }
  double d = kr[k] - squares;
  if (d <= 0) return false;
  d = std::sqrt(d);
  double sr[kColumnBlock], si[kColumnBlock];
  for (int32_t c0 = k + 1; c0 < n; c0 += kColumnBlock) {
    const int32_t cn = n - c0 < kColumnBlock ? n - c0 : kColumnBlock;
    for (int32_t i = 0; i < cn; ++i) sr[i] = si[i] = 0;
    for (int32_t j = 0; j < k; ++j) {
      const double *jr = Are + static_cast<int64_t>(j) * n, *ji = Aim + static_cast<int64_t>(j) * n;
      const double a = jr[k], b = ji[k]; // conj(R[j][k]) = a - ib
      for (int32_t i = 0; i < cn; ++i) {
        sr[i] += a * jr[c0 + i] + b * ji[c0 + i];
        si[i] += a * ji[c0 + i] - b * jr[c0 + i];
      }
    }
    for (int32_t i = 0; i < cn; ++i) {
      kr[c0 + i] = (kr[c0 + i] - sr[i]) / d;
      ki[c0 + i] = (ki[c0 + i] - si[i]) / d;
    }
  }
  kr[k] = d;
  return true;
}

} // namespace

int32_t CholeskyReal(double *A, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    if (!choleskyRowReal(A, n, k)) return 0;
  zeroLowerTriangle(A, n);
  return 1;
}

int32_t CholeskyComplex(double *Are, double *Aim, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    if (!choleskyRowComplex(Are, Aim, n, k)) return 0;
  zeroLowerTriangle(Are, n);
  zeroLowerTriangle(Aim, n);
  return 1;
}
