// QR factorisation by Householder reflectors, with optional column pivoting on the largest
// remaining squared column norm (norms downdated, never recomputed): A*E = Q*R with R upper
// trapezoidal and each R[k][k] = -sign(x0)*|x| of the column it came from.
//
// Q = H_0*H_1*...: each step applies its reflector from the right to columns k .. m-1 of Q. The
// kernel keeps Q transposed while it accumulates (Q' <- H_k*Q' touches the same numbers in the
// same order as Q <- Q*H_k, but runs along rows) and transposes it once at the end. The left
// update of A skips the columns before k: their entries below row k are zeroed at the end.
//
// QrRealBlocked makes the same reflectors in panels of kPanel columns: within a panel each
// reflector updates only the panel's columns; the panel's reflectors then reach the columns to
// its right as one block (I - V*T'*V') through the blocked product. The reflectors are kept
// below the diagonal (their first elements and betas apart) and Q is made from them at the end,
// a panel at a time from the last, each reaching only the part of Q it changes.
#include <algorithm>
#include <utility>

#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"

namespace {

void transposeSquare(double *Q, int32_t m) {
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = i + 1; j < m; ++j) std::swap(Q[static_cast<int64_t>(i) * m + j], Q[static_cast<int64_t>(j) * m + i]);
}

void swapColumns(double *A, int32_t m, int32_t n, int32_t a, int32_t b) {
  for (int32_t i = 0; i < m; ++i) std::swap(A[static_cast<int64_t>(i) * n + a], A[static_cast<int64_t>(i) * n + b]);
}

// The first j >= k with the largest norms[j] (ties keep the lowest index).
int32_t pivotColumn(const double *norms, int32_t k, int32_t n) {
  int32_t p = k;
  for (int32_t j = k + 1; j < n; ++j)
    if (norms[j] > norms[p]) p = j;
  return p;
}

void zeroBelowDiagonal(double *A, int32_t m, int32_t n) {
  for (int32_t i = 1; i < m; ++i)
    for (int32_t j = 0; j < i && j < n; ++j) A[static_cast<int64_t>(i) * n + j] = 0;
}

} // namespace

void QrReal(double *A, int32_t m, int32_t n, double *Q, int32_t *perm, double *work) {
  double *v = work, *norms = work + m;
  if (perm) {
    for (int32_t j = 0; j < n; ++j) {
      perm[j] = j;
      double c = 0;
      for (int32_t i = 0; i < m; ++i) c += A[static_cast<int64_t>(i) * n + j] * A[static_cast<int64_t>(i) * n + j];
      norms[j] = c;
    }
  }
  if (Q) numkernel::setIdentity(Q, m);
  for (int32_t k = 0; k < m && k < n; ++k) {
    if (perm) {
      const int32_t p = pivotColumn(norms, k, n);
      if (norms[p] == 0) break;
      const double largest = norms[p];
      std::swap(perm[k], perm[p]);
      norms[p] = norms[k];
      norms[k] = largest;
      if (p != k) swapColumns(A, m, n, k, p);
    }
    double beta = 1;
    HouseholderReal(A + static_cast<int64_t>(k) * n + k, m - k, n, v, &beta);
    numkernel::reflectRows(A, n, v, beta, k, m, k, n);
    if (perm)
      for (int32_t j = k + 1; j < n; ++j) norms[j] -= A[static_cast<int64_t>(k) * n + j] * A[static_cast<int64_t>(k) * n + j];
    if (Q) numkernel::reflectRows(Q, m, v, beta, k, m, 0, m); // Q' <- H_k * Q'
  }
  if (Q) transposeSquare(Q, m);
  zeroBelowDiagonal(A, m, n);
}

namespace {

constexpr int32_t kPanel = 32;

} // namespace

int64_t QrRealBlockedScratch(int32_t m, int32_t n) {
  const int64_t b = kPanel, steps = m < n ? m : n;
  return b * m + b * b + 2 * steps + numkernel::blockApplyScratch(kPanel, m, n > m ? n : m) + m;
}

void QrRealBlocked(double *A, int32_t m, int32_t n, double *Q, double *work) {
  const int32_t steps = m < n ? m : n;
  double *Vt = work, *T = Vt + static_cast<int64_t>(kPanel) * m, *heads = T + kPanel * kPanel, *taus = heads + steps;
  double *v = taus + steps, *rest = v + m;
  const auto at = [n](int32_t i, int32_t j) { return static_cast<int64_t>(i) * n + j; };
  // The panel's reflectors as the rows of Vt (len = m - k0 columns from row k0 on).
  const auto gatherPanel = [&](int32_t k0, int32_t b, int32_t len) {
    std::fill(Vt, Vt + static_cast<int64_t>(b) * len, 0.0);
    for (int32_t i = 0; i < b; ++i) {
      double *row = Vt + static_cast<int64_t>(i) * len + i;
      row[0] = heads[k0 + i];
      for (int32_t t = 1; t < len - i; ++t) row[t] = A[at(k0 + i + t, k0 + i)];
    }
  };
  for (int32_t k0 = 0; k0 < steps; k0 += kPanel) {
    const int32_t b = steps - k0 < kPanel ? steps - k0 : kPanel, len = m - k0, last = k0 + b;
    for (int32_t i = 0; i < b; ++i) {
      const int32_t k = k0 + i;
      double beta = 1;
      HouseholderReal(A + at(k, k), m - k, n, v, &beta);
      numkernel::reflectRows(A, n, v, beta, k, m, k, last);
      heads[k] = v[0]; // the rest of v is kept below the diagonal, which R leaves free
      for (int32_t t = 1; t < m - k; ++t) A[at(k + t, k)] = v[t];
      taus[k] = beta;
    }
    if (last >= n) continue;
    gatherPanel(k0, b, len);
    numkernel::blockFactor(Vt, len, taus + k0, b, len, T);
    numkernel::applyBlockLeft(A + at(k0, last), n, len, n - last, Vt, len, T, b, true, rest);
  }
  if (Q) { // Q = H_0*H_1*..., a panel at a time from the last, on the part it reaches
    numkernel::setIdentity(Q, m);
    for (int32_t k0 = ((steps - 1) / kPanel) * kPanel; k0 >= 0 && steps > 0; k0 -= kPanel) {
      const int32_t b = steps - k0 < kPanel ? steps - k0 : kPanel, len = m - k0;
      gatherPanel(k0, b, len);
      numkernel::blockFactor(Vt, len, taus + k0, b, len, T);
      numkernel::applyBlockLeft(Q + static_cast<int64_t>(k0) * m + k0, m, len, len, Vt, len, T, b, false, rest);
    }
  }
  zeroBelowDiagonal(A, m, n);
}

void QrComplex(double *Are, double *Aim, int32_t m, int32_t n, double *Qre, double *Qim, int32_t *perm,
               double *work) {
  double *vre = work, *vim = work + m, *norms = work + 2 * static_cast<int64_t>(m);
  if (perm) {
    for (int32_t j = 0; j < n; ++j) {
      perm[j] = j;
      double c = 0;
      for (int32_t i = 0; i < m; ++i) {
        const int64_t at = static_cast<int64_t>(i) * n + j;
        c += Are[at] * Are[at] + Aim[at] * Aim[at];
      }
      norms[j] = c;
    }
  }
  if (Qre) {
    numkernel::setIdentity(Qre, m);
    for (int64_t k = 0, count = static_cast<int64_t>(m) * m; k < count; ++k) Qim[k] = 0;
  }
  for (int32_t k = 0; k < m && k < n; ++k) {
    if (perm) {
      const int32_t p = pivotColumn(norms, k, n);
      if (norms[p] == 0) break;
      const double largest = norms[p];
      std::swap(perm[k], perm[p]);
      norms[p] = norms[k];
      norms[k] = largest;
      if (p != k) {
        swapColumns(Are, m, n, k, p);
        swapColumns(Aim, m, n, k, p);
      }
    }
    const int64_t at = static_cast<int64_t>(k) * n + k;
    double beta = 1;
    HouseholderComplex(Are + at, Aim + at, m - k, n, vre, vim, &beta);
    numkernel::reflectRowsComplex(Are, Aim, n, vre, vim, beta, k, m, k, n);
    if (perm)
      for (int32_t j = k + 1; j < n; ++j) {
        const int64_t kj = static_cast<int64_t>(k) * n + j;
        norms[j] -= Are[kj] * Are[kj] + Aim[kj] * Aim[kj];
      }
    if (Qre) numkernel::reflectColumnsComplex(Qre, Qim, m, vre, vim, beta, k, m, 0, m);
  }
  zeroBelowDiagonal(Are, m, n);
  zeroBelowDiagonal(Aim, m, n);
}
