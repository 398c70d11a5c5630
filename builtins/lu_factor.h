// Blocked LU factorisation with partial row pivoting, and the solves over it, on row-major
// n x n double matrices: what `\`, `/`, `inv` and `det` of real matrices run on.
//
// Factor: P A = L U, L unit lower triangular below the diagonal of A, U upper triangular on and
// above it; piv[k] is the row exchanged with row k at step k (rows are exchanged whole). The
// pivot of a column is its first element of largest magnitude (a NaN is never taken over a
// number). Nothing tests for singularity: a zero pivot makes infinities and NaNs flow on.
// Nothing is allocated: the product updates pack their blocks on the stack.
#pragma once

#include <cstdint>

namespace lu {

void FactorReal(double *A, int32_t n, uint32_t *piv);

// Overwrites B (n x m, row-major) by the solution X of A X = B, A factored by FactorReal.
void SolveReal(const double *LU, int32_t n, const uint32_t *piv, double *B, int32_t m);

// Overwrites X, the n x n identity, by the inverse of A, factored by FactorReal.
void InvertReal(const double *LU, int32_t n, const uint32_t *piv, double *X);

// The determinant from the factors: the product of U's diagonal with the sign of the exchanges,
// up to the first zero pivot (then 0 with the sign so far).
double DeterminantReal(const double *LU, int32_t n, const uint32_t *piv);

// The right division X A = B is the transposed problem A' X' = B': FactorRealTransposed factors
// A' as above (pivoting on A's columns: step k takes the first column of largest magnitude in
// row k) and leaves the factors transposed in A, so that A = U' L' P: U' on and below the
// diagonal, L' (unit) above it. SolveRealRight then overwrites B (m x n, row-major) by X.
void FactorRealTransposed(double *A, int32_t n, uint32_t *piv);
void SolveRealRight(const double *F, int32_t n, const uint32_t *piv, double *B, int32_t m);

} // namespace lu
