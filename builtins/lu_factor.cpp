// Blocked LU factorisation (right-looking): panels of kPanel columns are factored row by row with
// partial pivoting; the rows of U to their right are solved with the panel's L, and the rest of
// the matrix takes the product of the panel's L and those rows in one blocked update
// (SubtractRealProduct), where almost all the work is done. The triangular solves split the
// rows in halves: one half is solved, the other takes one product update from it, and so on
// down to small blocks solved element by element.
//
// Every update of an element is one fused multiply-add; a factor that is exactly zero is
// skipped, so that a zero multiplier never turns an infinity into a NaN. A rectangular matrix
// takes min(m, n) steps: the panels' rows of U reach to column n, their update to row m.
#include "builtins/lu_factor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "builtins/builtins.h"
#include "builtins/fused_variants.h"

namespace {

constexpr int32_t kPanel = 64; // columns factored together
constexpr int32_t kSmallBlock = 16; // rows of a triangular solve done element by element

inline size_t at(int32_t row, int32_t n) { return static_cast<size_t>(row) * static_cast<size_t>(n); }

// row[0 .. count-1] -= f * other[0 .. count-1]
void subtractRowLoop(double *row, double f, const double *other, int32_t count) {
  for (int32_t j = 0; j < count; ++j) row[j] = std::fma(-f, other[j], row[j]);
}
inline void subtractRow(double *row, double f, const double *other, int32_t count) {
  fused::call<subtractRowLoop>(row, f, other, count);
}

// The first row t in [k, m) of largest |A[t][k]|, compared strictly from -1.
int32_t pivotRow(const double *A, int32_t m, int32_t n, int32_t k) {
  double best = -1;
  int32_t chosen = k;
  for (int32_t t = k; t < m; ++t) {
    const double v = std::fabs(A[at(t, n) + k]);
    if (v > best) {
      best = v;
      chosen = t;
    }
  }
  return chosen;
}

// Factors columns k0 .. k0 + kb - 1 on rows k0 .. m - 1; exchanges whole rows.
void factorPanel(double *A, int32_t m, int32_t n, int32_t k0, int32_t kb, uint32_t *piv, int32_t *perm,
                 KRNLuZeroPivot zero) {
  const int32_t end = k0 + kb;
  for (int32_t k = k0; k < end; ++k) {
    const int32_t p = pivotRow(A, m, n, k);
    if (piv != nullptr) piv[k] = static_cast<uint32_t>(p);
    if (perm != nullptr) std::swap(perm[k], perm[p]);
    if (p != k) std::swap_ranges(A + at(k, n), A + at(k, n) + n, A + at(p, n));
    const double *uk = A + at(k, n);
    const double pivot = uk[k];
    if (pivot == 0 && zero == KRNLuZeroPivot::skip) continue;
    for (int32_t i = k + 1; i < m; ++i) {
      double *ai = A + at(i, n);
      const double f = ai[k] / pivot;
      ai[k] = f;
      if (f != 0) subtractRow(ai + k + 1, f, uk + k + 1, end - k - 1);
    }
  }
}

// Rows r0 .. r0 + rb - 1 of B (columns 0 .. cols - 1, stride m) solved in place with the unit
// lower triangle of L at rows and columns r0 ...: small blocks element by element, larger ones
// by halves, the second half first taking the product of L's block left of it and the first.
// With lowerResult, B started as the identity: rows above r0 + h have no element right of
// column r0 + h, so the update stops there.
void solveUnitLower(const double *L, int32_t n, int32_t r0, int32_t rb, double *B, int32_t m, int32_t cols,
                    bool lowerResult) {
  if (rb <= kSmallBlock) {
    for (int32_t i = r0 + 1; i < r0 + rb; ++i) {
      for (int32_t t = r0; t < i; ++t) {
        const double f = L[at(i, n) + t];
        if (f != 0) subtractRow(B + at(i, m), f, B + at(t, m), cols);
      }
    }
    return;
  }
  const int32_t h = rb / 2;
  solveUnitLower(L, n, r0, h, B, m, lowerResult ? std::min(cols, r0 + h) : cols, lowerResult);
  SubtractRealProduct(rb - h, h, lowerResult ? std::min(cols, r0 + h) : cols, L + at(r0 + h, n) + r0,
                      static_cast<size_t>(n), B + at(r0, m), static_cast<size_t>(m), B + at(r0 + h, m),
                      static_cast<size_t>(m));
  solveUnitLower(L, n, r0 + h, rb - h, B, m, cols, lowerResult);
}

// The same with the upper triangle (its diagonal divides), the second half first.
void solveUpper(const double *U, int32_t n, int32_t r0, int32_t rb, double *B, int32_t m) {
  if (rb <= kSmallBlock) {
    for (int32_t i = r0 + rb - 1; i >= r0; --i) {
      double *bi = B + at(i, m);
      for (int32_t t = i + 1; t < r0 + rb; ++t) {
        const double f = U[at(i, n) + t];
        if (f != 0) subtractRow(bi, f, B + at(t, m), m);
      }
      const double d = U[at(i, n) + i];
      for (int32_t j = 0; j < m; ++j) bi[j] /= d;
    }
    return;
  }
  const int32_t h = rb / 2;
  solveUpper(U, n, r0 + h, rb - h, B, m);
  SubtractRealProduct(h, rb - h, m, U + at(r0, n) + r0 + h, static_cast<size_t>(n), B + at(r0 + h, m),
                      static_cast<size_t>(m), B + at(r0, m), static_cast<size_t>(m));
  solveUpper(U, n, r0, h, B, m);
}

// The n x n matrix transposed in place, a tile of kSmallBlock x kSmallBlock pairs at a time.
void transposeSquare(double *A, int32_t n) {
  for (int32_t i0 = 0; i0 < n; i0 += kSmallBlock)
    for (int32_t j0 = i0; j0 < n; j0 += kSmallBlock) {
      const int32_t i1 = std::min(n, i0 + kSmallBlock), j1 = std::min(n, j0 + kSmallBlock);
      for (int32_t i = i0; i < i1; ++i)
        for (int32_t j = j0 == i0 ? i + 1 : j0; j < j1; ++j) std::swap(A[at(i, n) + j], A[at(j, n) + i]);
    }
}

// The right solves work on columns c0 .. c0 + cb - 1 of B (m rows of n) with the factors F of
// FactorRealTransposed, split in halves like the solves above. A small block goes row by row of
// B; within a row, element j takes f b[t] for each factor f = F[t][j] that is not zero.

// W L' = Y: w_j = y_j - sum over t < j of w_t F[t][j] (L' unit upper triangular).
void solveRightUnitUpperRows(const double *F, int32_t n, int32_t c0, int32_t cb, double *B, int32_t m) {
  for (int32_t r = 0; r < m; ++r) {
    double *b = B + at(r, n);
    for (int32_t t = c0; t < c0 + cb; ++t) {
      const double *ft = F + at(t, n);
      for (int32_t j = t + 1; j < c0 + cb; ++j)
        if (ft[j] != 0) b[j] = std::fma(-ft[j], b[t], b[j]);
    }
  }
}

// X U' = W: x_j = (w_j - sum over t > j of x_t F[t][j]) / F[j][j] (U' lower triangular).
void solveRightLowerRows(const double *F, int32_t n, int32_t c0, int32_t cb, double *B, int32_t m) {
  for (int32_t r = 0; r < m; ++r) {
    double *b = B + at(r, n);
    for (int32_t t = c0 + cb - 1; t >= c0; --t) {
      const double *ft = F + at(t, n);
      b[t] /= ft[t];
      for (int32_t j = c0; j < t; ++j)
        if (ft[j] != 0) b[j] = std::fma(-ft[j], b[t], b[j]);
    }
  }
}

// The two right solves by halves: the half solved first (the left one for L', the right one
// for U') takes its product with F's block into the other, which is solved then.
template <bool UnitUpper>
void solveRight(const double *F, int32_t n, int32_t c0, int32_t cb, double *B, int32_t m) {
  if (cb <= kSmallBlock) {
    if constexpr (UnitUpper) fused::call<solveRightUnitUpperRows>(F, n, c0, cb, B, m);
    else fused::call<solveRightLowerRows>(F, n, c0, cb, B, m);
    return;
  }
  const int32_t h = cb / 2;
  const int32_t s0 = UnitUpper ? c0 : c0 + h, sn = UnitUpper ? h : cb - h;
  const int32_t u0 = UnitUpper ? c0 + h : c0, un = cb - sn;
  solveRight<UnitUpper>(F, n, s0, sn, B, m);
  SubtractRealProduct(m, sn, un, B + s0, static_cast<size_t>(n), F + at(s0, n) + u0, static_cast<size_t>(n), B + u0,
                      static_cast<size_t>(n));
  solveRight<UnitUpper>(F, n, u0, un, B, m);
}

} // namespace

void KRNLuFactorReal(double *A, int32_t m, int32_t n, uint32_t *piv, int32_t *perm, KRNLuZeroPivot zero) {
  if (perm != nullptr)
    for (int32_t i = 0; i < m; ++i) perm[i] = i;
  const int32_t steps = std::min(m, n);
  for (int32_t k0 = 0; k0 < steps; k0 += kPanel) {
    const int32_t kb = std::min(kPanel, steps - k0);
    factorPanel(A, m, n, k0, kb, piv, perm, zero);
    const int32_t rest = n - k0 - kb, below = m - k0 - kb;
    if (rest <= 0) continue;
    // The panel's rows of U right of it: L11^-1 A12.
    double *a12 = A + at(k0, n) + k0 + kb;
    for (int32_t i = k0 + 1; i < k0 + kb; ++i) {
      for (int32_t t = k0; t < i; ++t) {
        const double f = A[at(i, n) + t];
        if (f != 0) subtractRow(a12 + at(i - k0, n), f, a12 + at(t - k0, n), rest);
      }
    }
    // A22 -= L21 U12
    if (below <= 0) continue;
    SubtractRealProduct(below, kb, rest, A + at(k0 + kb, n) + k0, static_cast<size_t>(n), a12,
                        static_cast<size_t>(n), A + at(k0 + kb, n) + k0 + kb, static_cast<size_t>(n));
  }
}

void KRNLuSolveReal(const double *LU, int32_t n, const uint32_t *piv, double *B, int32_t m) {
  if (n < 1 || m < 1) return;
  for (int32_t k = 0; k < n; ++k)
    if (piv[k] != static_cast<uint32_t>(k)) std::swap_ranges(B + at(k, m), B + at(k, m) + m, B + at(piv[k], m));
  solveUnitLower(LU, n, 0, n, B, m, m, false);
  solveUpper(LU, n, 0, n, B, m);
}

void KRNLuInvertReal(const double *LU, int32_t n, const uint32_t *piv, double *X) {
  if (n < 1) return;
  // A^-1 = U^-1 L^-1 P: the identity becomes L^-1 (lower triangular), then U^-1 L^-1, whose
  // columns are then exchanged as P's rows were, the last exchange first.
  solveUnitLower(LU, n, 0, n, X, n, n, true);
  solveUpper(LU, n, 0, n, X, n);
  for (int32_t i = 0; i < n; ++i) {
    double *row = X + at(i, n);
    for (int32_t k = n - 1; k >= 0; --k) std::swap(row[k], row[piv[k]]);
  }
}

double KRNLuDeterminantReal(const double *LU, int32_t n, const uint32_t *piv) {
  double d = 1;
  for (int32_t k = 0; k < n; ++k) {
    if (piv[k] != static_cast<uint32_t>(k)) d = -d;
    const double u = LU[at(k, n) + k];
    d *= u;
    if (u == 0) break;
  }
  return d;
}

void KRNLuFactorRealTransposed(double *A, int32_t n, uint32_t *piv) {
  transposeSquare(A, n);
  KRNLuFactorReal(A, n, n, piv, nullptr, KRNLuZeroPivot::divide);
  transposeSquare(A, n);
}

void KRNLuSolveRealRight(const double *F, int32_t n, const uint32_t *piv, double *B, int32_t m) {
  if (n < 1 || m < 1) return;
  // X U' L' P = B: first B P^-1, the exchanges applied to B's columns in the order they were made.
  for (int32_t r = 0; r < m; ++r) {
    double *b = B + at(r, n);
    for (int32_t k = 0; k < n; ++k) std::swap(b[k], b[piv[k]]);
  }
  solveRight<true>(F, n, 0, n, B, m);
  solveRight<false>(F, n, 0, n, B, m);
}
