// The complete singular value decomposition behind svd, orth, null and the eigenvectors of eig
// (see numerics/linalg/full_svd.h): SvdReal on A itself when it is not taller than wide, else on
// its transpose with the factors exchanged; SvdComplex358 with all columns of U and V.
#include "numerics/linalg/full_svd.h"

#include "numerics/linalg/svd_kernels.h"

namespace numsvd {

int64_t fullSvdScratch(int32_t m, int32_t n, bool complex) {
  if (complex) return n + SvdComplex358WorkSize(m, n, true, n);
  if (m <= n) return 3 * static_cast<int64_t>(n);
  return static_cast<int64_t>(n) * m + 3 * static_cast<int64_t>(m);
}

int32_t fullSvd(double *Are, double *Aim, int32_t m, int32_t n, double *Ure, double *Uim, double *s, double *Vre,
                double *Vim, double *work) {
  const int32_t k = m < n ? m : n;
  if (Aim) {
    double *values = work;
    if (!SvdComplex358(Are, Aim, m, n, values, Ure, Uim, Ure ? m : 0, Vre, Vim, n, work + n)) return 0;
    for (int32_t i = 0; i < k; ++i) s[i] = values[i];
    return 1;
  }
  if (m <= n) { // A <- U' (m x n), whose first m columns are U
    double *w = work, *kernelWork = work + n;
    if (!SvdReal(Are, m, n, w, Vre, kernelWork)) return 0;
    for (int32_t i = 0; i < k; ++i) s[i] = w[i];
    if (Ure)
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j) Ure[static_cast<int64_t>(i) * m + j] = Are[static_cast<int64_t>(i) * n + j];
    return 1;
  }
  // A' = U''*W*V''': U = V'' (m x m), V = the first n columns of U'' (n x m).
  double *B = work, *w = work + static_cast<int64_t>(n) * m, *kernelWork = w + m;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) B[static_cast<int64_t>(j) * m + i] = Are[static_cast<int64_t>(i) * n + j];
  if (!SvdReal(B, n, m, w, Ure, kernelWork)) return 0;
  for (int32_t i = 0; i < k; ++i) s[i] = w[i];
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) Vre[static_cast<int64_t>(i) * n + j] = B[static_cast<int64_t>(i) * m + j];
  return 1;
}

} // namespace numsvd
