// Blocked LU factorisation with partial row pivoting, and the solves over it, on row-major
// double matrices: what `\`, `/`, `inv` and `det` of real matrices and `lu` run on.
//
// Factor: P A = L U, L unit lower triangular below the diagonal of A, U upper triangular on and
// above it. The pivot of a column is its first element of largest magnitude (a NaN is never
// taken over a number). Nothing is allocated: the product updates pack their blocks on the
// stack.
#pragma once

#include <cstdint>

// What a step does when its pivot is zero (the column is zero from the diagonal down).
enum class KRNLuZeroPivot {
  divide, // divide by it all the same: infinities and NaNs flow on (the solvers)
  skip,   // leave the column as it is and go on with the next one (`lu`)
};

// A (m x n) <- its factors, in min(m, n) steps. piv (min(m, n) entries, may be null): the row
// exchanged with row k at step k (rows are exchanged whole). perm (m entries, may be null): row
// i of L U is row perm[i] of the input.
void KRNLuFactorReal(double *A, int32_t m, int32_t n, uint32_t *piv, int32_t *perm, KRNLuZeroPivot zero);

// The solves below take an n x n A factored by KRNLuFactorReal with piv.

// Overwrites B (n x m, row-major) by the solution X of A X = B.
void KRNLuSolveReal(const double *LU, int32_t n, const uint32_t *piv, double *B, int32_t m);

// Overwrites X, the n x n identity, by the inverse of A.
void KRNLuInvertReal(const double *LU, int32_t n, const uint32_t *piv, double *X);

// The determinant from the factors: the product of U's diagonal with the sign of the exchanges,
// up to the first zero pivot (then 0 with the sign so far).
double KRNLuDeterminantReal(const double *LU, int32_t n, const uint32_t *piv);

// The right division X A = B is the transposed problem A' X' = B': KRNLuFactorRealTransposed
// factors A' as above, dividing by zero pivots (pivoting on A's columns: step k takes the first
// column of largest magnitude in row k) and leaves the factors transposed in A, so that
// A = U' L' P: U' on and below the diagonal, L' (unit) above it. KRNLuSolveRealRight then
// overwrites B (m x n, row-major) by X.
void KRNLuFactorRealTransposed(double *A, int32_t n, uint32_t *piv);
void KRNLuSolveRealRight(const double *F, int32_t n, const uint32_t *piv, double *B, int32_t m);
