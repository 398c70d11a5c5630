// Polynomials from roots (the expanded product of the factors t - r_k, real or complex) and
// characteristic polynomials: of a real matrix through its eigenvalues, of a complex one by
// similarity reduction to companion form.
//
// PolyComplex reports whether its roots pair up as true conjugates (equal real parts, opposite
// imaginary parts), which is when the product is real. The companion reduction works on a
// permutation vector instead of exchanging rows and columns; a column without a nonzero pivot
// leaves a zero subdiagonal element, which splits the matrix into diagonal blocks whose
// companion polynomials are multiplied.
#include <cstring>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"

using numkernel::Cx;

void PolyReal(const double *r, int32_t n, double *p) {
  p[0] = 1;
  for (int32_t k = 0; k < n; ++k) {
    p[k + 1] = 0;
    for (int32_t j = k + 1; j >= 1; --j) p[j] -= r[k] * p[j - 1];
  }
}

int32_t PolyComplex(const double *rRe, const double *rIm, int32_t n, double *pRe, double *pIm) {
  // The pairing test marks matched roots in the bytes of the output's real plane (n + 1 doubles
  // hold at least n bytes), before the product overwrites it.
  uint8_t *matched = reinterpret_cast<uint8_t *>(pRe);
  std::memset(matched, 0, static_cast<size_t>(n));
  int32_t paired = 1;
  for (int32_t i = 0; i < n && paired; ++i) {
    if (rIm[i] == 0 || matched[i]) continue;
    int32_t j = i + 1;
    while (j < n && (matched[j] || rIm[j] != -rIm[i] || rRe[j] != rRe[i])) ++j;
    if (j == n) paired = 0;
    else matched[j] = 1;
  }
  pRe[0] = 1;
  pIm[0] = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Cx r{rRe[k], rIm[k]};
    pRe[k + 1] = pIm[k + 1] = 0;
    for (int32_t j = k + 1; j >= 1; --j)
      numkernel::store(pRe, pIm, j, numkernel::load(pRe, pIm, j) - r * numkernel::load(pRe, pIm, j - 1));
  }
  return paired;
}

int32_t CharPolyReal(double *A, int32_t n, double *p, double *work) {
  int32_t *perm = reinterpret_cast<int32_t *>(work);
  double *eigRe = work + n, *eigIm = work + 2 * static_cast<int64_t>(n), *productIm = work + 3 * static_cast<int64_t>(n);
  if (!EigReal(A, n, perm, eigRe, eigIm)) return kRootsFailed;
  return PolyComplex(eigRe, eigIm, n, p, productIm);
}

namespace {

// The complex matrix addressed through the permutation: element (i, j) is A[perm[i]][perm[j]].
struct Permuted {
  double *re, *im;
  int32_t n;
  const int32_t *perm;
  int64_t at(int32_t i, int32_t j) const { return static_cast<int64_t>(perm[i]) * n + perm[j]; }
  Cx get(int32_t i, int32_t j) const { return numkernel::load(re, im, at(i, j)); }
  void set(int32_t i, int32_t j, Cx a) const { numkernel::store(re, im, at(i, j), a); }
  // row ri <- row ri + f*row rk, column ci <- column ci + f*column ck (all positions).
  void addRow(int32_t ri, int32_t rk, Cx f) const {
    for (int32_t j = 0; j < n; ++j) set(ri, j, get(ri, j) + f * get(rk, j));
  }
  void addColumn(int32_t ci, int32_t ck, Cx f) const {
    for (int32_t i = 0; i < n; ++i) set(i, ci, get(i, ci) + f * get(i, ck));
  }
};

// Hessenberg phase: column k-1 is eliminated below position k with the largest pivot, scaled to
// 1; a column without a nonzero candidate is left (its subdiagonal element stays exactly zero).
void reduceToHessenberg(const Permuted &A, int32_t *perm) {
  const int32_t n = A.n;
  for (int32_t i = 0; i < n; ++i) perm[i] = i;
  for (int32_t k = 1; k < n; ++k) {
    int32_t best = k;
    double largest = -1;
    for (int32_t t = k; t < n; ++t) {
      const Cx e = A.get(t, k - 1);
      const double size = std::fabs(e.re) + std::fabs(e.im);
      if (size > largest) {
        largest = size;
        best = t;
      }
    }
    const int32_t swap = perm[best];
    perm[best] = perm[k];
    perm[k] = swap;
    const Cx a = A.get(k, k - 1);
    if (numkernel::isZero(a)) continue;
    const Cx inverse = numkernel::divide({1, 0}, a);
    for (int32_t i = 0; i < n; ++i) A.set(i, k, A.get(i, k) * a);
    for (int32_t j = 0; j < n; ++j) A.set(k, j, A.get(k, j) * inverse);
    for (int32_t j = k + 1; j < n; ++j) {
      const Cx b = A.get(j, k - 1);
      A.addRow(j, k, -b);
      A.addColumn(k, j, b);
    }
  }
}

// Companion phase on the diagonal block first .. last (positions): eliminates the block's rows
// from the bottom up, leaving its companion coefficients in row first.
void reduceBlockToCompanion(const Permuted &A, int32_t first, int32_t last) {
  for (int32_t row = last; row > first; --row) {
    for (int32_t c = row; c <= last; ++c) {
      const Cx e = A.get(row, c);
      A.addColumn(c, row - 1, -e);
      A.addRow(row - 1, c, e);
    }
  }
}

} // namespace

void CharPolyComplex(double *Are, double *Aim, int32_t n, double *pRe, double *pIm, int32_t *perm) {
  const Permuted A{Are, Aim, n, perm};
  pRe[0] = 1;
  pIm[0] = 0;
  if (n < 1) return;
  reduceToHessenberg(A, perm);
  int32_t degree = 0; // of the product so far
  for (int32_t first = 0; first < n;) {
    int32_t last = first;
    while (last + 1 < n && !numkernel::isZero(A.get(last + 1, last))) ++last;
    reduceBlockToCompanion(A, first, last);
    // p <- p * (t^s - c_1 t^(s-1) - ... - c_s), c_k = A(first, first + k - 1); in place from the top.
    const int32_t size = last - first + 1;
    for (int32_t j = degree + size; j >= 0; --j) {
      Cx sum;
      for (int32_t t = 0; t <= size; ++t) {
        const int32_t from = j - t;
        if (from < 0 || from > degree) continue;
        const Cx c = t == 0 ? Cx{1, 0} : -A.get(first, first + t - 1);
        sum = sum + numkernel::load(pRe, pIm, from) * c;
      }
      numkernel::store(pRe, pIm, j, sum);
    }
    degree += size;
    first = last + 1;
  }
}
