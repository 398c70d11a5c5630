// LU factorisation with partial (row) pivoting on the largest modulus, in place: the multipliers
// of the unit lower triangular L below the diagonal, U on and above it, row i of L*U being row
// perm[i] of the input. A zero pivot leaves its column as it is (all zero below the diagonal)
// and elimination goes on with the next column; nothing tests for singularity. Real matrices go
// to the blocked factorisation that the solvers use (builtins/lu_factor.h); complex ones are
// eliminated here a column at a time.
#include <utility>

#include "builtins/lu_factor.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"

namespace {

void swapRows(double *A, int32_t n, int32_t a, int32_t b) {
  double *ra = A + static_cast<int64_t>(a) * n, *rb = A + static_cast<int64_t>(b) * n;
  for (int32_t j = 0; j < n; ++j) std::swap(ra[j], rb[j]);
}

// The first row in k .. m-1 of the largest magnitude(i) (strictly larger replaces; NaN never wins).
template <typename Magnitude> int32_t pivotRow(int32_t k, int32_t m, Magnitude magnitude) {
  double best = -1;
  int32_t p = k;
  for (int32_t i = k; i < m; ++i) {
    const double a = magnitude(i);
    if (a > best) {
      best = a;
      p = i;
    }
  }
  return p;
}

NUM_KERNEL_VARIANTS
void eliminateComplex(double *Are, double *Aim, int32_t m, int32_t n, int32_t k) {
  const double *pr = Are + static_cast<int64_t>(k) * n, *pi = Aim + static_cast<int64_t>(k) * n;
  const double a = pr[k], b = pi[k], norm = a * a + b * b;
  for (int32_t i = k + 1; i < m; ++i) {
    double *rr = Are + static_cast<int64_t>(i) * n, *ri = Aim + static_cast<int64_t>(i) * n;
    // l = A[i][k] * conj(pivot) / |pivot|^2
    const double lr = (rr[k] * a + ri[k] * b) / norm, li = (ri[k] * a - rr[k] * b) / norm;
    rr[k] = lr;
    ri[k] = li;
    for (int32_t j = k + 1; j < n; ++j) {
      const double xr = pr[j], xi = pi[j];
      rr[j] -= lr * xr - li * xi;
      ri[j] -= lr * xi + li * xr;
    }
  }
}

} // namespace

void LuReal(double *A, int32_t m, int32_t n, int32_t *perm) {
  KRNLuFactorReal(A, m, n, nullptr, perm, KRNLuZeroPivot::skip);
}

void LuComplex(double *Are, double *Aim, int32_t m, int32_t n, int32_t *perm) {
  for (int32_t i = 0; i < m; ++i) perm[i] = i;
  for (int32_t k = 0; k < m - 1 && k < n; ++k) {
    const int32_t p = pivotRow(k, m, [&](int32_t i) {
      const int64_t at = static_cast<int64_t>(i) * n + k;
      return Are[at] * Are[at] + Aim[at] * Aim[at];
    });
    std::swap(perm[k], perm[p]);
    if (p != k) {
      swapRows(Are, n, k, p);
      swapRows(Aim, n, k, p);
    }
    const int64_t kk = static_cast<int64_t>(k) * n + k;
    if (Are[kk] * Are[kk] + Aim[kk] * Aim[kk] != 0) eliminateComplex(Are, Aim, m, n, k);
  }
}
