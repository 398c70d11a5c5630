// Polynomial kernels: roots of real and complex polynomials (Laguerre's method with deflation,
// or the eigenvalues of the companion matrix with Laguerre as the fallback) and polynomials from
// roots or from a square matrix (characteristic polynomial). Conventions of
// numerics/linalg/dense_kernels.h.
//
// A polynomial of degree n is n+1 doubles p[0..n], highest power first; kernels take the degree
// and divide by p[0], which the caller guarantees is nonzero (strip leading zeros first). A
// complex polynomial or set of roots is two arrays of equal length. Trailing zero coefficients
// give zero roots, taken out first and stored at the highest indices (roots n-k .. n-1 for k of
// them). The Laguerre kernels fill the root arrays from the top index down as they find roots
// (the last one or two, in closed form, land at indices 0 and 1); the eigenvalue kernels fill
// indices 0 .. m-1 in the order of the eigenvalue routine, below the zero roots.
#pragma once

#include <cstdint>

// What a real root search answers when no attempt of the Laguerre search converged (error 9 for
// the callers); otherwise it answers 1 when it found complex roots and 0 when all are real.
constexpr int32_t kRootsFailed = -1;

// Roots of the real polynomial p (n+1 doubles, overwritten: made monic and deflated) into re, im
// (n each): 1 when complex roots were found, 0 when all are real, kRootsFailed.
int32_t RootsReal(double *p, int32_t n, double *re, double *im);
// Roots of a complex polynomial (pRe, pIm overwritten); a polynomial whose imaginary parts are
// negligible goes to RootsReal. 1, or 0 when the search failed.
int32_t RootsComplex(double *pRe, double *pIm, int32_t n, double *re, double *im);

// Roots as eigenvalues of the companion matrix (p is read only unless the Laguerre fallback
// runs); coefficients whose ratios leave the range of doubles are first brought together by an
// exact substitution x = 2^k y, and a root beyond the range comes out infinite with its sign.
// In range, roots left off by coefficients spread far apart (all roots far from 1 in modulus) are
// found again in y = x / 2^k, 2^k their geometric mean, and the roots with the smaller residual
// kept. Real: work n^2 + n doubles; 1 when some root has a nonzero imaginary part, 0 when none
// has, kRootsFailed. Complex: work 2n^2 + 2n doubles; 1, or 0 when the search failed.
int32_t RootsEigReal(double *p, int32_t n, double *re, double *im, double *work);
int32_t RootsEigComplex(double *pRe, double *pIm, int32_t n, double *re, double *im, double *work);

// p (n+1) <- the product of (t - r_k).
void PolyReal(const double *r, int32_t n, double *p);
// The complex product; 1 when the roots pair up as true conjugates (the product is real), else 0.
int32_t PolyComplex(const double *rRe, const double *rIm, int32_t n, double *pRe, double *pIm);

// Characteristic polynomial of the real n x n A (destroyed) through its eigenvalues: p (n+1)
// receives the real part of their product. work: 4n + 1 doubles; the eigenvalues are left in
// work[n .. 2n-1] (real parts) and work[2n .. 3n-1] (imaginary parts). The result of
// PolyComplex, or kRootsFailed when the eigenvalue iteration did not converge.
int32_t CharPolyReal(double *A, int32_t n, double *p, double *work);
// Characteristic polynomial of a complex A (destroyed) by similarity reduction to companion
// form; a reducible A is split into its diagonal blocks, whose polynomials are multiplied.
// perm: n integers.
void CharPolyComplex(double *Are, double *Aim, int32_t n, double *pRe, double *pIm, int32_t *perm);

// The real roots of p (deg+1 doubles) in (0, inf), ascending, into roots (at most deg of them),
// each with the piece [lower, upper] of the half-line that holds it and no other root: found by
// sign, a pair closer than p's rounding tells apart is kept as the one point where p touches zero
// (lower = upper = root). size (deg+1 nonnegative doubles, or null for |p|) is the size of each
// coefficient's rounding scale: the sum of the sizes of the terms it was computed from. The
// count. work: 5(deg+1) doubles.
int32_t PositiveRealRoots(const double *p, const double *size, int32_t deg, double *roots, double *lower,
                          double *upper, double *work);
inline int64_t PositiveRealRootsWorkSize(int32_t deg) { return 5 * (static_cast<int64_t>(deg) + 1); }
