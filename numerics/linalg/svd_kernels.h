// Singular value decompositions: the real Golub-Reinsch algorithm (values, left vectors in place
// of A, right vectors on request), the values of a complex matrix through its real embedding,
// and the complex Businger-Golub decomposition with left and right vectors. Conventions of
// numerics/linalg/dense_kernels.h; singular values come out in descending order.
//
// Every kernel answers 1 when each value converged and 0 when one did not within its sweep limit
// (see numerics/linalg/bidiagonal_qr.cpp); the outputs are then incomplete and the callers
// report "Algorithm does not converge".
//
// A matrix is first scaled by a power of two (exactly, but for elements that fall below the
// smallest normal double) and its singular values scaled back, so that no square formed on the
// way overflows or underflows: into [2^-459, 2^459] by the real kernel, near 1 by the complex
// decomposition, whose test for a zero column is absolute. The shift of each QR sweep is
// computed from its bidiagonal entries scaled to 1 for the same reason.
#pragma once

#include <cstdint>

// w (n) <- the singular values of the m x n A (any shape), A <- U (m x n, column j belonging to
// w[j]), V (n x n, may be null) <- the right vectors: A = U*diag(w)*V'. work: n doubles, followed
// (with V) by n 32-bit integers.
int32_t SvdReal(double *A, int32_t m, int32_t n, double *w, double *V, double *work);

// The values of SvdReal alone: the same rotations on the bidiagonal, without accumulating U
// (A is left holding the Householder vectors). work: n doubles.
int32_t SvdRealValues(double *A, int32_t m, int32_t n, double *w, double *work);

// s (n) <- the singular values of the complex m x n A (A unchanged), each a double singular
// value of [Re -Im; Im Re]. work: 4mn + 5n + 1 doubles.
int32_t SvdComplex(const double *Are, const double *Aim, int32_t m, int32_t n, double *s, double *work);

// s (n) <- the singular values of the complex m x n A; U (m x nu) and V (n x nv) the leading
// columns of the unitary factors when Ure / Vre are given, A = U*diag(s)*V^H. A is overwritten.
// Requires nv <= n, and nu <= m when m >= n (nu <= n when m < n). work: SvdComplex358WorkSize.
int32_t SvdComplex358(double *Are, double *Aim, int32_t m, int32_t n, double *s, double *Ure, double *Uim, int32_t nu,
                      double *Vre, double *Vim, int32_t nv, double *work);
// The scratch of SvdComplex358 in doubles: 4n, plus 2n^2 for the padded copy of a wide A, 2n^2
// for a working U of a wide A when U is asked for, 2n^2 for a working V when nv < n.
int64_t SvdComplex358WorkSize(int32_t m, int32_t n, bool wantU, int32_t nv);
