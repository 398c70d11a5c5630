// Eigenvalue, Schur and matrix-function kernels of square matrices: all eigenvalues of a general
// real matrix, eigenvalues and eigenvectors of a real symmetric one, balancing, the real and
// complex Schur forms and the conversion between them, and Parlett's recurrence for a function
// of a triangular matrix. They follow the conventions of numerics/linalg/dense_kernels.h (row-major
// planes, caller scratch, 1 for success and 0 for failure).
//
// Eigenvalues of a real matrix come as wr (real parts) and wi (imaginary parts); a complex pair
// sits at adjacent positions, the one with the positive imaginary part first. A real Schur form
// is upper quasi-triangular (2 x 2 diagonal blocks for complex pairs, nothing below the
// subdiagonal); a complex one upper triangular; A = U*T*U' (U^H).
#pragma once

#include <cstdint>

// Eigenvalues of the real n x n A into wr, wi (n each, in the order they deflate); A destroyed
// (balanced and scaled, then reduced); perm: n integers. 1, or 0 when the budget of 30n QR steps runs out.
int32_t EigReal(double *A, int32_t n, int32_t *perm, double *wr, double *wi);

// Eigenvalues of the real symmetric A into d in ascending order by reduction to tridiagonal
// form and implicit QL steps; the eigenvectors become the columns of V (n x n) when given,
// orthonormal, each with its leading largest component positive. Only the upper triangle is
// read; A is destroyed. work: EigSymmetricScratch(n) doubles. 1, or 0 when the iteration does
// not converge within 30n steps.
int64_t EigSymmetricScratch(int32_t n);
int32_t EigSymmetric(double *A, int32_t n, double *d, double *V, double *work);

// Eigenvalues of the real symmetric A into d (unsorted) by cyclic Jacobi rotations on the upper
// triangle; the eigenvectors become the columns of V (n x n) when given. Only the diagonal and
// the strict upper triangle are read (the latter is destroyed). work: 2n doubles. 1, or 0 when
// the rotations have not annihilated the off-diagonal part after 50 sweeps.
int32_t Jacobi(double *A, int32_t n, double *d, double *V, double *work);

// Balances A in place by powers of two (Aim may be null): A <- D^-1*A*D, d = diag(D) (n), every
// factor within 2^+-49.
void BalanceMatrix(double *Are, double *Aim, int32_t n, double *d);

// Readies A (Aim may be null) for an eigenvalue iteration by exact powers of two: A <- 2^-e *
// D^-1*A*D with D = diag(d) (n) balancing rows against columns without caps, and the matrix
// scaled into range as ScaleIntoRange does. Returns e: the eigenvalues of the given A are 2^e
// times those of the result, its eigenvectors D times the result's.
int32_t PrepareForEigenvalues(double *Are, double *Aim, int32_t n, double *d);
// When the largest of the count elements of A (Aim may be null) lies outside 2^+-400, scales A
// by the 2^-e that centres the exponents of its largest and smallest nonzero elements, with the
// largest kept within 2^400; returns e (0: nothing changed).
int32_t ScaleIntoRange(double *Are, double *Aim, int64_t count);
// A <- 2^e * A, element by element (exact); Aim may be null.
void ScaleByPowerOfTwo(double *Are, double *Aim, int64_t count, int32_t e);

// Doubles of work (workLen) with which SchurReal and SchurComplex reduce to Hessenberg form in
// panels through the blocked product (the same form to rounding); with less, one reflector at a
// time.
int64_t SchurScratch(int32_t n);

// A <- real Schur form T with U (n x n, may be null) accumulated; *complexFlag (may be null) is
// set to 1 when a 2 x 2 block with complex eigenvalues remains. work: n doubles (workLen of them,
// see SchurScratch). 1, or 0 when the budget of 100n sweeps runs out or n < 1.
int32_t SchurReal(double *A, int32_t n, double *U, uint8_t *complexFlag, double *work, int64_t workLen = 0);

// Turns a real Schur form Tre (Tim receives the imaginary plane) and its U (Ure, Uim; may be
// null) into the complex Schur form.
void SchurRealToComplex(double *Tre, double *Tim, double *Ure, double *Uim, int32_t n);

// A <- complex Schur form with U (may be null) accumulated. work: 2n doubles (workLen of them,
// see SchurScratch). 1, or 0 when the budget of 100n sweeps runs out or n < 1.
int32_t SchurComplex(double *Are, double *Aim, int32_t n, double *Ure, double *Uim, double *work,
                     int64_t workLen = 0);

// The Schur form A = U*T*U^H of the n x n A (Aim null when real) in T and U, each 2n^2
// doubles (the imaginary plane right after the real one): complex for a complex A and for a
// real one with complex eigenvalues (*complexForm 1), else real (the imaginary planes
// untouched). pairs (n bytes, may be null) marks for a real A the first row of each complex
// pair, whose two eigenvalues then sit there and in the next row. work: 2n doubles. 1, or 0
// when the Schur iteration fails.
int32_t SchurOfMatrix(const double *Are, const double *Aim, int32_t n, double *T, double *U, uint8_t *pairs,
                      uint8_t *complexForm, double *work);

// The eigenvectors of the upper triangular T (Tim null: real) as the columns of the unit upper
// triangular X (Xim written only for a complex T): column k belongs to T[k][k], found by back
// substitution, with each further copy of a multiple eigenvalue given its own independent
// vector where T allows it (see schur_eigenvectors.cpp). X may be T itself. work: n doubles,
// 2n complex.
void TriangularEigenvectors(const double *Tre, const double *Tim, int32_t n, double *Xre, double *Xim, double *work);

// Holds the eigenvectors V (n x n complex, the imaginary plane right after the real one) of A
// (n x n, followed by its imaginary plane when complexA) to residuals at rounding level of A:
// each column k whose ||A v - mu_k v||_1 / (||A||_1 ||v||_1) is above a small multiple of n*eps
// is made again by inverse iteration with mu_k (mu: n real parts, then n imaginary parts, in
// A's units) on the Schur form of A, normalised as NormaliseEigenvector does, and kept when its
// residual is smaller. pairs (n bytes, may be null) marks the first column of each conjugate
// pair of a real A: the second is then left alone, and set to the conjugate of a first that is
// replaced. A should lie in range (ScaleIntoRange). work: RefineEigenvectorsScratch(n)
// doubles. Returns the number of columns replaced.
int64_t RefineEigenvectorsScratch(int32_t n);
int32_t RefineEigenvectors(const double *A, bool complexA, int32_t n, const double *mu, const uint8_t *pairs, double *V,
                           double *work);

// Scales column j of the n x n W (Wim null when real) to 2-norm 1 with its largest element
// real and positive: the first element whose modulus is within 1e-10 of the largest, so that
// ties that rounding alone decides pick the same element every time.
void NormaliseEigenvector(double *Wre, double *Wim, int32_t n, int32_t j);

// R <- the principal square root of the upper triangular T (only its upper triangle is read) by
// the Schur method (column by column; equal eigenvalues need no division by their difference). Tim and Rim null: a real T
// with no negative diagonal element. A zero denominator, met only when T has a repeated zero
// eigenvalue (and may have no square root), leaves its element 0. R may be T itself. work: n
// doubles, 2n complex.
void TriangularSqrt(double *Tre, double *Tim, int32_t n, double *Rre, double *Rim, double *work);

// L <- the principal logarithm of the upper triangular T, which has no zero on its diagonal, by
// inverse scaling and squaring with an 8-point Gauss-Legendre (Pade) rule. Tim and Lim null: a
// real T with a positive diagonal. work: 4n^2 + 4n doubles complex, 2n^2 + 2n real.
void TriangularLog(double *Tre, double *Tim, int32_t n, double *Lre, double *Lim, double *work);

// F <- U*f(T)*U^H for an upper triangular complex T whose f-values the caller has put on the
// diagonal of F (zeros elsewhere); T is overwritten. *complexFlag (may be null) is set to 1 when
// the imaginary part of F is not negligible; *err (may be null) receives the error estimate.
// Always 1.
int32_t Parlett(double *Tre, double *Tim, const double *Ure, const double *Uim, int32_t n, double *Fre,
                double *Fim, uint8_t *complexFlag, double *err);
