// The complex product as four real products of planes: Re C = Ar*Br - Ai*Bi and
// Im C = Ai*Br + Ar*Bi, the second sum made as -(-(Ai*Br) - Ar*Bi) so that the real kernels (a
// product, and a product subtracted) serve without a negated copy of an operand; the strided
// forms start from zero and subtract.
#include "numerics/linalg/plane_products.h"

#include "builtins/builtins.h"

namespace numkernel {

void complexProduct(int32_t n, const double *Ar, const double *Ai, const double *Br, const double *Bi, double *Cr,
                    double *Ci) {
  const size_t ld = static_cast<size_t>(n), count = ld * ld;
  MultRealMatrices(n, n, n, Ar, Br, Cr);
  SubtractRealProduct(n, n, n, Ai, ld, Bi, ld, Cr, ld);
  MultRealMatrices(n, n, n, Ai, Br, Ci);
  for (size_t k = 0; k < count; ++k) Ci[k] = -Ci[k];
  SubtractRealProduct(n, n, n, Ar, ld, Bi, ld, Ci, ld);
  for (size_t k = 0; k < count; ++k) Ci[k] = -Ci[k];
}

namespace {

void setZero(double *C, int32_t m, int32_t n, int64_t ldc) {
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) C[i * ldc + j] = 0;
}

void negate(double *C, int32_t m, int32_t n, int64_t ldc) {
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) C[i * ldc + j] = -C[i * ldc + j];
}

} // namespace

void realProductStrided(int32_t m, int32_t k, int32_t n, const double *A, int64_t lda, const double *B, int64_t ldb,
                        double *C, int64_t ldc) {
  setZero(C, m, n, ldc);
  SubtractRealProduct(m, k, n, A, static_cast<size_t>(lda), B, static_cast<size_t>(ldb), C, static_cast<size_t>(ldc));
  negate(C, m, n, ldc);
}

void complexProductStrided(int32_t m, int32_t k, int32_t n, const double *Ar, const double *Ai, int64_t lda,
                           const double *Br, const double *Bi, int64_t ldb, double *Cr, double *Ci, int64_t ldc) {
  const size_t a = static_cast<size_t>(lda), b = static_cast<size_t>(ldb), c = static_cast<size_t>(ldc);
  realProductStrided(m, k, n, Ar, lda, Br, ldb, Cr, ldc); // Ar*Br
  SubtractRealProduct(m, k, n, Ai, a, Bi, b, Cr, c);       // - Ai*Bi
  setZero(Ci, m, n, ldc);
  SubtractRealProduct(m, k, n, Ar, a, Bi, b, Ci, c);       // -(Ar*Bi)
  SubtractRealProduct(m, k, n, Ai, a, Br, b, Ci, c);       // -(Ar*Bi) - Ai*Br
  negate(Ci, m, n, ldc);
}

} // namespace numkernel
