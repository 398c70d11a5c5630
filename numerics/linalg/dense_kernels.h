// The elementary dense kernels of the numerical library: Householder reflectors and their
// application, reduction to upper Hessenberg form, QR factorisation with optional column
// pivoting, LU factorisation with partial pivoting and Cholesky factorisation, each real and
// complex.
//
// Conventions shared by every numeric kernel of the library:
// - Storage is row-major: element (i, j) of an m x n matrix is at index i*n + j.
// - A complex matrix is two arrays of the same shape (real plane, imaginary plane) passed as two
//   pointers; a kernel never assumes that one follows the other.
// - Dimensions are explicit 32-bit integers. No kernel allocates: scratch comes from the caller
//   in the sizes stated below (doubles), integer work arrays are 32-bit.
// - Kernels that can fail return 1 for success and 0 for failure; the others return nothing.
//   No kernel raises an engine error and none tests for singularity: zero pivots give Inf/NaN.
// - A reflector is (v, beta) with H = I - beta*v*v' (complex: v*v^H), scaled so that
//   H*x = -sign(x0)*|x|*e1 (complex: -e^(i arg x0)*|x|*e1), sign(0) = +1.
#pragma once

#include <cstdint>

// Unit roundoff, the relative tolerance of the iterative kernels.
constexpr double kNumEps = 2.220446049250313e-16;

// Reflector of the n elements x[0], x[stride], ... into v (n contiguous doubles) and beta.
void HouseholderReal(const double *x, int32_t n, int32_t stride, double *v, double *beta);
void HouseholderComplex(const double *xre, const double *xim, int32_t n, int32_t stride, double *vre,
                        double *vim, double *beta);

// A <- H*A on rows first .. last-1 (all columns); v[0] belongs to row first. cols is the row
// stride. An empty range changes nothing.
void HouseholderRealMultL(double *A, int32_t rows, int32_t cols, const double *v, double beta, int32_t first,
                          int32_t last);
// A <- A*H on columns first .. last-1 (all rows).
void HouseholderRealMultR(double *A, int32_t rows, int32_t cols, const double *v, double beta, int32_t first,
                          int32_t last);
void HouseholderComplexMultL(double *Are, double *Aim, int32_t rows, int32_t cols, const double *vre,
                             const double *vim, double beta, int32_t first, int32_t last);
void HouseholderComplexMultR(double *Are, double *Aim, int32_t rows, int32_t cols, const double *vre,
                             const double *vim, double beta, int32_t first, int32_t last);

// A (n x n) <- H = Q'*A*Q upper Hessenberg; Q (n x n, may be null) receives the orthogonal
// factor. work: n doubles (complex: 2n). Orders up to 2 are left unchanged with Q = I.
void HessenbergReal(double *A, int32_t n, double *Q, double *work);
void HessenbergComplex(double *Are, double *Aim, int32_t n, double *Qre, double *Qim, double *work);
// HessenbergReal in panels whose updates go through the blocked product (the same H and Q to
// rounding); work: HessenbergRealScratch(n) doubles.
int64_t HessenbergRealScratch(int32_t n);
void HessenbergRealBlocked(double *A, int32_t n, double *Q, double *work);
int64_t HessenbergComplexScratch(int32_t n);
void HessenbergComplexBlocked(double *Are, double *Aim, int32_t n, double *Qre, double *Qim, double *work);

// A (m x n) <- R with A*E = Q*R; Q (m x m, may be null); perm (n integers, may be null) enables
// column pivoting and receives the permutation (column j of A*E is input column perm[j]).
// work: m + n doubles (complex: 2m + n).
void QrReal(double *A, int32_t m, int32_t n, double *Q, int32_t *perm, double *work);
void QrComplex(double *Are, double *Aim, int32_t m, int32_t n, double *Qre, double *Qim, int32_t *perm,
               double *work);
// QrReal without pivoting, the reflectors applied a panel at a time through the blocked
// product (the same R and Q to rounding); work: QrRealBlockedScratch(m, n) doubles.
int64_t QrRealBlockedScratch(int32_t m, int32_t n);
void QrRealBlocked(double *A, int32_t m, int32_t n, double *Q, double *work);

// A (m x n) <- L (below the diagonal, unit diagonal not stored) and U (on and above it); row i
// of L*U is row perm[i] of the input. perm: m integers.
void LuReal(double *A, int32_t m, int32_t n, int32_t *perm);
void LuComplex(double *Are, double *Aim, int32_t m, int32_t n, int32_t *perm);

// A (n x n) <- upper triangular R with R'*R = A (complex: R^H*R = A), reading only the upper
// triangle (and the real parts of the diagonal); 1, or 0 when A is not positive definite.
int32_t CholeskyReal(double *A, int32_t n);
int32_t CholeskyComplex(double *Are, double *Aim, int32_t n);
