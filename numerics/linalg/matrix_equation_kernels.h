// Kernels of the continuous Sylvester and Lyapunov equations (Bartels-Stewart) and of the
// discrete Lyapunov equation (through a Cayley transform). Real matrices only; conventions of
// numerics/linalg/dense_kernels.h. Internal to numerics/linalg/.
#pragma once

#include <cstdint>

// Scratch of LyapReal in doubles: n^2 + m^2 + max(max(n, m), n*m, n*m + 4n + 4n^2), laid out as
// the transformation of A, that of B, then the solution Y (n x m), 2n doubles of pivots, a
// 2n x 2n block system and its right-hand side.
int64_t LyapRealTempSize(int32_t n, int32_t m);

// Solves A*X + X*B + C = 0 (A n x n, B m x m, C n x m), or A*X + X*A' + C = 0 when B
// is null (m must equal n). C is replaced by X; A and B are destroyed. 1, or 0 when a Schur
// reduction does not converge.
int32_t LyapReal(double *A, int32_t n, double *B, int32_t m, double *C, double *work);

// Solves A*X*A' - X + C = 0 for n x n A and C: C is replaced by X, A destroyed. work holds
// LyapRealTempSize(n, n) doubles. The result of LyapReal.
int32_t DLyapReal(double *A, int32_t n, double *C, double *work);
