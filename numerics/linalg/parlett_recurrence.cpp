// A function of a matrix from its complex Schur form: Parlett's recurrence fills the strict upper
// triangle of F = f(T) one superdiagonal at a time from the f-values on its diagonal,
//   F[i][j] = (T[i][j]*(F[j][j] - F[i][i]) + sum_{i<k<j} (T[i][k]*F[k][j] - F[i][k]*T[k][j])) / (T[j][j] - T[i][i]),
// then transforms back, F <- U*F*U^H. Equal eigenvalues leave their element unchanged (the
// recurrence cannot divide by their difference); the error estimate eps*|T|_1/sep then reports
// the loss (sep the smallest separation of the diagonal, |T[0][0]| included), clamped to
// [eps, 1].
#include <cmath>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/plane_products.h"
#include "numerics/linalg/reflector_updates.h"

using numkernel::Cx;

namespace {

// Largest column sum of |element| of the n x n planes (upper triangle only when upper is true);
// im may be null.
double columnSumNorm(const double *re, const double *im, int32_t n, bool upper) {
  double best = 0;
  for (int32_t j = 0; j < n; ++j) {
    double sum = 0;
    for (int32_t i = 0; i < n && (!upper || i <= j); ++i) {
      const int64_t k = static_cast<int64_t>(i) * n + j;
      sum += numkernel::modulus({re ? re[k] : 0, im ? im[k] : 0});
    }
    if (sum > best) best = sum;
  }
  return best;
}

} // namespace

int32_t Parlett(double *Tre, double *Tim, const double *Ure, const double *Uim, int32_t n, double *Fre,
                double *Fim, uint8_t *complexFlag, double *err) {
  if (n <= 0) {
    if (complexFlag) *complexFlag = 0;
    if (err) *err = 0;
    return 1;
  }
  const auto idx = [n](int32_t i, int32_t j) { return static_cast<int64_t>(i) * n + j; };
  const auto T = [&](int32_t i, int32_t j) { return numkernel::load(Tre, Tim, idx(i, j)); };
  const auto F = [&](int32_t i, int32_t j) { return numkernel::load(Fre, Fim, idx(i, j)); };
  double sep2 = numkernel::norm2(T(0, 0));
  for (int32_t d = 1; d < n; ++d) {
    for (int32_t i = 0; i + d < n; ++i) {
      const int32_t j = i + d;
      Cx num = T(i, j) * (F(j, j) - F(i, i));
      for (int32_t k = i + 1; k < j; ++k) num = num + (T(i, k) * F(k, j) - F(i, k) * T(k, j));
      const Cx den = T(j, j) - T(i, i);
      const double gap = numkernel::norm2(den);
      if (gap < sep2) sep2 = gap;
      if (!numkernel::isZero(den)) numkernel::store(Fre, Fim, idx(i, j), numkernel::divide(num, den));
    }
  }
  if (err) {
    const double normT = columnSumNorm(Tre, Tim, n, true), sep = std::sqrt(sep2);
    double e = sep > kNumEps ? kNumEps * normT / sep : normT;
    if (e < kNumEps) e = kNumEps;
    if (e > 1) e = 1;
    *err = e;
  }
  // T is free now: T <- U*F; then U*F*U^H = (U*(U*F)^H)^H through T <- T^H, F <- U*T, F <- F^H.
  numkernel::complexProduct(n, Ure, Uim, Fre, Fim, Tre, Tim);
  numkernel::transposeInPlace(Tre, Tim, n);
  numkernel::complexProduct(n, Ure, Uim, Tre, Tim, Fre, Fim);
  numkernel::transposeInPlace(Fre, Fim, n);
  if (complexFlag)
    *complexFlag = 10 * kNumEps * columnSumNorm(Fre, Fim, n, false) < columnSumNorm(nullptr, Fim, n, false) ? 1 : 0;
  return 1;
}
