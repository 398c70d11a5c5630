// The complete singular value decomposition A = U*diag(s)*V' (V^H) of a real or complex m x n
// matrix, as svd with three outputs, orth and null need it: U m x m, s min(m, n) values in
// descending order, V n x n, all in caller buffers. A real A with more rows than columns is
// decomposed through its transpose (the real kernel then works on a wide matrix), so that U is
// the kernel's complete right factor. Internal to numerics/linalg/.
#pragma once

#include <cstdint>

namespace numsvd {

// Scratch of fullSvd in doubles.
int64_t fullSvdScratch(int32_t m, int32_t n, bool complex);

// Decomposes the m x n A (Aim null when real; A destroyed) into U (m x m; Ure may be null when
// m <= n or complex, then U is not formed), s and V (n x n); the imaginary planes of U and V are
// written only for a complex A. 1, or 0 when the iteration did not converge.
int32_t fullSvd(double *Are, double *Aim, int32_t m, int32_t n, double *Ure, double *Uim, double *s, double *Vre,
                double *Vim, double *work);

} // namespace numsvd
