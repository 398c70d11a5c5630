// The steps of the symmetric eigenvalue kernel (internal to numerics/linalg/): reduction
// to tridiagonal form, the orthogonal factor of that reduction, and the implicit QL iteration
// on the tridiagonal matrix. Conventions of numerics/linalg/dense_kernels.h (row-major, caller
// scratch, 1 for success and 0 for failure).
#pragma once

#include <cstdint>

namespace numkernel {

// Scratch of tridiagonalise, in doubles.
int64_t tridiagonalScratch(int32_t n);
// A (n x n, symmetric; only the upper triangle is read) <- the reflectors of A = Q*T*Q' (v_k
// in row k right of the diagonal, beta in tau[k], k < n-2); d (n) the diagonal of T, e (n) its
// superdiagonal (e[k] couples k and k+1, e[n-1] = 0).
void tridiagonalise(double *A, int32_t n, double *d, double *e, double *tau, double *work);

// Scratch of tridiagonalFactorTransposed, in doubles.
int64_t tridiagonalFactorScratch(int32_t n);
// Qt (n x n) <- Q' from the reflectors tridiagonalise left in A and tau.
void tridiagonalFactorTransposed(const double *A, int32_t n, const double *tau, double *Qt, double *work);

// Eigenvalues of the symmetric tridiagonal (d, e) into d (unsorted) by implicit QL steps with
// Wilkinson's shift; each rotation of rows i, i+1 is applied to the rows of Zt (n x n, may be
// null), so that Zt*T*Zt' stays the same. 1, or 0 when 30n steps do not deflate every value.
int32_t tridiagonalQl(double *d, double *e, int32_t n, double *Zt);

} // namespace numkernel
