// Dense kernels on double matrices (the products live in matrix_product.cpp): the left-division
// solvers (A X = B), the right-division solvers (X A = B) and determinants; real ones by the
// blocked LU factorisation of lu_factor.cpp (the right division factoring A'), complex ones by
// Gaussian elimination with partial row pivoting (on columns for the right division).
//
// Matrices are row-major f64 arrays; a complex matrix is its real plane followed by its
// imaginary plane. The kernels keep no state and own no memory: the caller hands them every
// buffer, including the n-word pivot vector. The solvers destroy A (its first n elements are
// the scratch of the final un-permuting) and overwrite B with the solution. Nothing tests for
// singularity: a zero pivot makes infinities and NaNs flow into the result. The pivot search
// starts from -1 and takes a candidate only when it is strictly larger, so the first of equal
// maxima wins and a NaN is never chosen over a number. Every product-sum is one fused
// multiply-add; the solvers skip rows and columns whose factor is exactly zero. Each kernel is
// built twice (see fused_variants.h).
#include <cmath>
#include <cstdint>
#include <utility>

#include "builtins/builtins.h"
#include "builtins/lu_factor.h"
#include "builtins/fused_variants.h"

namespace {

// Index in perm[from .. n-1] of the largest magnitude[perm[t]] (strict comparison from -1).
template <typename Magnitude>
inline int32_t choosePivot(const uint32_t *perm, int32_t from, int32_t n, Magnitude magnitude) {
  double best = -1;
  int32_t chosen = from;
  for (int32_t t = from; t < n; ++t) {
    const double v = magnitude(perm[t]);
    if (v > best) {
      best = v;
      chosen = t;
    }
  }
  return chosen;
}

inline void identityOrder(uint32_t *perm, int32_t n) {
  for (int32_t i = 0; i < n; ++i) perm[i] = static_cast<uint32_t>(i);
}

// Row i of the solution is row perm[i] of the eliminated b (n rows of m), for each column;
// scratch holds n values.
void unpermuteRows(double *b, int32_t n, int32_t m, const uint32_t *perm, double *scratch) {
  for (int32_t c = 0; c < m; ++c) {
    for (int32_t i = 0; i < n; ++i) scratch[i] = b[static_cast<size_t>(perm[i]) * m + c];
    for (int32_t i = 0; i < n; ++i) b[static_cast<size_t>(i) * m + c] = scratch[i];
  }
}

// Element j of each solution row is element perm[j] of the eliminated row (m rows of n).
void unpermuteColumns(double *b, int32_t n, int32_t m, const uint32_t *perm, double *scratch) {
  for (int32_t r = 0; r < m; ++r) {
    double *row = b + static_cast<size_t>(r) * n;
    for (int32_t j = 0; j < n; ++j) scratch[j] = row[perm[j]];
    for (int32_t j = 0; j < n; ++j) row[j] = scratch[j];
  }
}

// Complex helpers: (xr, xi) -= (fr, fi) * (yr, yi), each part fused.
inline void complexFusedSub(double &xr, double &xi, double fr, double fi, double yr, double yi) {
  xr = std::fma(fi, yi, std::fma(-fr, yr, xr));
  xi = std::fma(-fi, yr, std::fma(-fr, yi, xi));
}

inline void complexScale(double &xr, double &xi, double qr, double qi) {
  const double r = xr * qr - xi * qi;
  xi = xr * qi + xi * qr;
  xr = r;
}

// The reciprocal of a complex pivot: (re - i im) / (re^2 + im^2).
inline void complexReciprocal(double re, double im, double *qr, double *qi) {
  const double d = re * re + im * im;
  *qr = re / d;
  *qi = -im / d;
}

} // namespace

void BackDivRealMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm, int32_t complexB) {
  if (n < 1) return;
  KRNLuFactorReal(A, n, n, perm, nullptr, KRNLuZeroPivot::divide);
  const int32_t columns = m < 0 ? 0 : m;
  KRNLuSolveReal(A, n, perm, B, columns);
  if (complexB) KRNLuSolveReal(A, n, perm, B + static_cast<size_t>(n) * static_cast<size_t>(columns), columns);
}

static void backDivComplexLoops(double *A, double *B, int32_t n, int32_t m, uint32_t *perm) {
  if (n < 1) return;
  const size_t nn = static_cast<size_t>(n);
  const size_t mm = static_cast<size_t>(m < 0 ? 0 : m);
  double *Ar = A, *Ai = A + nn * nn;
  double *Br = B, *Bi = B + nn * mm;
  identityOrder(perm, n);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t chosen = choosePivot(perm, k, n, [&](uint32_t row) {
      const double re = Ar[row * nn + k], im = Ai[row * nn + k];
      return re * re + im * im;
    });
    std::swap(perm[k], perm[chosen]);
    const size_t p = perm[k];
    double qr = 0, qi = 0;
    complexReciprocal(Ar[p * nn + k], Ai[p * nn + k], &qr, &qi);
    for (size_t j = static_cast<size_t>(k)
      + 1; j < nn; ++j) complexScale(Ar[p * nn + j], Ai[p * nn + j], qr, qi);
    for (size_t j = 0; j < mm; ++j) complexScale(Br[p * mm + j], Bi[p * mm + j], qr, qi);
    for (int32_t t = k + 1; t < n; ++t) {
      const size_t r = perm[t];
      const double fr = Ar[r * nn + k], fi = Ai[r * nn + k];
      if (fr == 0 && fi == 0) continue;
      for (size_t j = static_cast<size_t>(k) + 1; j < nn; ++j)
        complexFusedSub(Ar[r * nn + j], Ai[r * nn + j], fr, fi, Ar[p * nn + j], Ai[p * nn + j]);
      for (size_t j = 0; j < mm; ++j)
        complexFusedSub(Br[r * mm + j], Bi[r * mm + j], fr, fi, Br[p * mm + j], Bi[p * mm + j]);
    }
  }
  for (int32_t k = n - 1; k >= 1; --k) {
    const size_t p = perm[k];
    for (int32_t t = 0; t < k; ++t) {
      const size_t r = perm[t];
      const double fr = Ar[r * nn + k], fi = Ai[r * nn + k];
      if (fr == 0 && fi == 0) continue;
      for (size_t j = 0; j < mm; ++j)
        complexFusedSub(Br[r * mm + j], Bi[r * mm + j], fr, fi, Br[p * mm + j], Bi[p * mm + j]);
    }
  }
  unpermuteRows(Br, n, m, perm, Ar);
  unpermuteRows(Bi, n, m, perm, Ar);
}

static void divComplexLoops(double *A, double *B, int32_t n, int32_t m, uint32_t *perm) {
  if (n < 1) return;
  const size_t nn = static_cast<size_t>(n);
  const size_t mm = static_cast<size_t>(m < 0 ? 0 : m);
  double *Ar = A, *Ai = A + nn * nn;
  double *Br = B, *Bi = B + mm * nn;
  identityOrder(perm, n);
  for (int32_t k = 0; k < n; ++k) {
    const size_t kk = static_cast<size_t>(k) * nn;
    const int32_t chosen = choosePivot(perm, k, n, [&](uint32_t col) {
      const double re = Ar[kk + col], im = Ai[kk + col];
      return re * re + im * im;
    });
    std::swap(perm[k], perm[chosen]);
    const size_t c = perm[k];
    double qr = 0, qi = 0;
    complexReciprocal(Ar[kk + c], Ai[kk + c], &qr, &qi);
    for (size_t i = static_cast<size_t>(k)
      + 1; i < nn; ++i) complexScale(Ar[i * nn + c], Ai[i * nn + c], qr, qi);
    for (size_t r = 0; r < mm; ++r) complexScale(Br[r * nn + c], Bi[r * nn + c], qr, qi);
    for (int32_t t = k + 1; t < n; ++t) {
      const size_t j = perm[t];
      const double fr = Ar[kk + j], fi = Ai[kk + j];
      if (fr == 0 && fi == 0) continue;
      for (size_t i = static_cast<size_t>(k) + 1; i < nn; ++i)
        complexFusedSub(Ar[i * nn + j], Ai[i * nn + j], fr, fi, Ar[i * nn + c], Ai[i * nn + c]);
      for (size_t r = 0; r < mm; ++r)
        complexFusedSub(Br[r * nn + j], Bi[r * nn + j], fr, fi, Br[r * nn + c], Bi[r * nn + c]);
    }
  }
  for (int32_t k = n - 1; k >= 1; --k) {
    const size_t c = perm[k];
    const size_t kk = static_cast<size_t>(k) * nn;
    for (int32_t t = 0; t < k; ++t) {
      const size_t j = perm[t];
      const double fr = Ar[kk + j], fi = Ai[kk + j];
      if (fr == 0 && fi == 0) continue;
      for (size_t r = 0; r < mm; ++r)
        complexFusedSub(Br[r * nn + j], Bi[r * nn + j], fr, fi, Br[r * nn + c], Bi[r * nn + c]);
    }
  }
  unpermuteColumns(Br, n, m, perm, Ar);
  unpermuteColumns(Bi, n, m, perm, Ar);
}

void DetRealMatrix(double *A, double *det, int32_t n, uint32_t *perm) {
  if (n < 1) {
    *det = 1;
    return;
  }
  KRNLuFactorReal(A, n, n, perm, nullptr, KRNLuZeroPivot::divide);
  *det = KRNLuDeterminantReal(A, n, perm);
}

static void detComplexLoops(double *Are, double *Aim, double *detRe, double *detIm, int32_t n, uint32_t *perm) {
  double dr = 1, di = 0;
  if (n >= 1) {
    const size_t nn = static_cast<size_t>(n);
    identityOrder(perm, n);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t chosen = choosePivot(perm, k, n, [&](uint32_t row) {
        const double re = Are[row * nn + k], im = Aim[row * nn + k];
        return re * re + im * im;
      });
      if (chosen != k) {
        std::swap(perm[k], perm[chosen]);
        dr = -dr;
        di = -di;
      }
      const size_t p = perm[k];
      const double pr = Are[p * nn + k], pi = Aim[p * nn + k];
      complexScale(dr, di, pr, pi);
      if (pr == 0 && pi == 0) break;
      double qr = 0, qi = 0;
      complexReciprocal(pr, pi, &qr, &qi);
      for (size_t j = static_cast<size_t>(k)
        + 1; j < nn; ++j) complexScale(Are[p * nn + j], Aim[p * nn + j], qr, qi);
      for (int32_t t = k + 1; t < n; ++t) {
        const size_t r = perm[t];
        const double fr = Are[r * nn + k], fi = Aim[r * nn + k];
        for (size_t j = static_cast<size_t>(k) + 1; j < nn; ++j)
          complexFusedSub(Are[r * nn + j], Aim[r * nn + j], fr, fi, Are[p * nn + j], Aim[p * nn + j]);
      }
    }
  }
  *detRe = dr;
  *detIm = di;
}

void BackDivComplexMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm) {
  fused::call<backDivComplexLoops>(A, B, n, m, perm);
}

void DivRealMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm) {
  if (n < 1) return;
  KRNLuFactorRealTransposed(A, n, perm);
  KRNLuSolveRealRight(A, n, perm, B, m < 0 ? 0 : m);
}

void DivComplexMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm) {
  fused::call<divComplexLoops>(A, B, n, m, perm);
}

void DetComplexMatrix(double *Are, double *Aim, double *detRe, double *detIm, int32_t n, uint32_t *perm) {
  fused::call<detComplexLoops>(Are, Aim, detRe, detIm, n, perm);
}
