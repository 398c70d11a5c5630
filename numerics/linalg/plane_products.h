// Products of complex matrices held as two planes (real, imaginary) at separate addresses, through
// the blocked real product: the numerical kernels' complex matrices need not have their planes
// side by side as the built-ins' do. Internal to numerics/linalg/.
#pragma once

#include <cstdint>

namespace numkernel {

// C = A*B for n x n complex planes (stride n); C overlaps neither A nor B.
void complexProduct(int32_t n, const double *Ar, const double *Ai, const double *Br, const double *Bi, double *Cr,
                    double *Ci);

// C (m x n, stride ldc) = A (m x k, stride lda) * B (k x n, stride ldb), complex planes; C
// overlaps neither.
void complexProductStrided(int32_t m, int32_t k, int32_t n, const double *Ar, const double *Ai, int64_t lda,
                           const double *Br, const double *Bi, int64_t ldb, double *Cr, double *Ci, int64_t ldc);

// The same for real matrices.
void realProductStrided(int32_t m, int32_t k, int32_t n, const double *A, int64_t lda, const double *B, int64_t ldb,
                        double *C, int64_t ldc);

} // namespace numkernel
