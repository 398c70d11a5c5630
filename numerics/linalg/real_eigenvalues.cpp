// All eigenvalues of a general real matrix: balancing by powers of two (an exact similarity that
// brings row and column norms together, without which a companion matrix's huge first row makes
// the rest of the matrix look negligible) with the matrix brought into the range where products
// of its elements stay normal, reduction to upper Hessenberg form by elimination with row
// pivoting (the multipliers stay below the subdiagonal and are never read again), then the
// Francis double-shift QR iteration on the Hessenberg part with deflation at negligible
// subdiagonal elements and exceptional shifts after 10 and 20 steps on one eigenvalue. The
// eigenvalues are scaled back by the same power of two.
//
// A subdiagonal element is negligible beside its two diagonal neighbours when its own 2 x 2 block
// can spare it too (numerics/linalg/small_blocks.h); when both neighbours are zero it is measured
// against the neighbouring subdiagonal elements instead, never against the norm of the whole
// matrix (a zero diagonal under a large first row would deflate at once). When the trailing
// 2 x 2 block has real eigenvalues, both shifts are the one nearer its last diagonal element,
// which keeps the iteration from swapping two blocks round for ever. A deflated 2 x 2 block is
// finished from its discriminant formed without overflow or underflow.
//
// The iteration has one budget of 30n QR steps for the whole matrix; when it runs out the kernel
// answers 0 with the eigenvalues found so far. Eigenvalues are stored where they deflate (from
// the bottom up), complex pairs with the positive imaginary part first.
#include <cmath>
#include <utility>

#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/small_blocks.h"

namespace {

// One elimination step of the Hessenberg reduction at column r - 1 with pivot row r (after the
// pivot exchange). As written, the step is: for each row i > r with a nonzero A[i][r-1], in
// increasing i, y = A[i][r-1]/x is stored in its place, row i -= y*row r over columns r .. n-1,
// and column r += y*column i over all rows. Column updates run down columns; here every element
// of column r is finished on its own, adding the same products in the same order:
// - a row j <= r receives y_i*A[j][i] for every active i (those values never change);
// - a row j > r receives y_i*A[j][i] for the active i < j (its values before its own row
//   update), then its row update (with A[r][r] as the column updates before j left it), then
//   y_i*A[j][i] for the active i >= j (its values after the update).
// Rows are independent of each other, so four are carried along at once. y (n) holds the
// multipliers by row, 0 for an inactive row.
struct RowSums {
  double *row[4] = {};
  double v[4] = {};
  int32_t count = 0;
};

// v_t += y_i * row_t[i] for i = first .. last-1 with y_i nonzero, each sum in i order.
void addProducts(RowSums &s, const double *y, int32_t first, int32_t last) {
  if (s.count == 4) {
    double v0 = s.v[0], v1 = s.v[1], v2 = s.v[2], v3 = s.v[3];
    const double *r0 = s.row[0], *r1 = s.row[1], *r2 = s.row[2], *r3 = s.row[3];
    for (int32_t i = first; i < last; ++i) {
      const double yi = y[i];
      if (yi == 0) continue;
      v0 += yi * r0[i];
      v1 += yi * r1[i];
      v2 += yi * r2[i];
      v3 += yi * r3[i];
    }
    s.v[0] = v0;
    s.v[1] = v1;
    s.v[2] = v2;
    s.v[3] = v3;
    return;
  }
  for (int32_t t = 0; t < s.count; ++t)
    for (int32_t i = first; i < last; ++i)
      if (y[i] != 0) s.v[t] += y[i] * s.row[t][i];
}

void eliminationStep(double *A, int32_t n, int32_t r, double x, double *y) {
  const auto rowAt = [&](int32_t i) { return A + static_cast<int64_t>(i) * n; };
  for (int32_t i = r + 1; i < n; ++i) {
    double &a = rowAt(i)[r - 1];
    y[i] = a == 0 ? 0 : a / x;
    a = y[i];
  }
  // Rows above the pivot row: their elements of the columns i > r never change.
  for (int32_t j0 = 0; j0 < r; j0 += 4) {
    RowSums s;
    for (int32_t j = j0; j < r && j < j0 + 4; ++j, ++s.count) {
      s.row[s.count] = rowAt(j);
      s.v[s.count] = rowAt(j)[r];
    }
    addProducts(s, y, r + 1, n);
    for (int32_t t = 0; t < s.count; ++t) s.row[t][r] = s.v[t];
  }
  // Rows below, four at a time: the products before each row's own update, its update, the
  // products after. rr is A[r][r] as the column updates of the rows before left it.
  const double *pivotRow = rowAt(r);
  double rr = pivotRow[r];
  for (int32_t j0 = r + 1; j0 < n; j0 += 4) {
    RowSums s;
    for (int32_t j = j0; j < n && j < j0 + 4; ++j, ++s.count) {
      s.row[s.count] = rowAt(j);
      s.v[s.count] = rowAt(j)[r];
    }
    const int32_t last = j0 + s.count - 1;
    addProducts(s, y, r + 1, j0); // common to the block
    for (int32_t t = 0; t < s.count; ++t) {
      const int32_t j = j0 + t;
      for (int32_t i = j0; i < j; ++i)
        if (y[i] != 0) s.v[t] += y[i] * s.row[t][i];
      if (y[j] != 0) {
        s.v[t] -= y[j] * rr;
        double *row = s.row[t];
        for (int32_t k = r + 1; k < n; ++k) row[k] -= y[j] * pivotRow[k];
        rr += y[j] * pivotRow[j];
      }
      for (int32_t i = j; i <= last; ++i)
        if (y[i] != 0) s.v[t] += y[i] * s.row[t][i];
    }
    addProducts(s, y, last + 1, n);
    for (int32_t t = 0; t < s.count; ++t) s.row[t][r] = s.v[t];
  }
  rowAt(r)[r] = rr;
}

// Similarity reduction to Hessenberg form by Gaussian elimination with row pivoting; y: n
// doubles of scratch.
void eliminateToHessenberg(double *A, int32_t n, int32_t *perm, double *y) {
  const auto at = [&](int32_t i, int32_t j) -> double & { return A[static_cast<int64_t>(i) * n + j]; };
  for (int32_t r = 1; r + 1 < n; ++r) {
    double x = 0;
    int32_t i = r;
    for (int32_t j = r; j < n; ++j)
      if (std::fabs(at(j, r - 1)) > std::fabs(x)) {
        x = at(j, r - 1);
        i = j;
      }
    perm[r] = i;
    if (i != r) {
      for (int32_t j = r - 1; j < n; ++j) std::swap(at(i, j), at(r, j));
      for (int32_t j = 0; j < n; ++j) std::swap(at(j, i), at(j, r));
    }
    if (x != 0) eliminationStep(A, n, r, x, y);
  }
}

inline double signOf(double magnitude, double s) { return s >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

// The shifts of a double step are the eigenvalues of the trailing block [y *; * x] with w the
// product of its off-diagonal elements (x + y their sum, x*y - w their product). When they are
// real, both become the one nearer x (x = y = that eigenvalue, w = 0).
void nearerRealShift(double &x, double &y, double &w) {
  const double half = 0.5 * (y - x), disc = half * half + w;
  if (disc < 0) return;
  const double root = signOf(std::sqrt(disc), half);
  // x + half + root is the eigenvalue farther from x; the nearer one is x - w/(half + root).
  const double nearer = half + root == 0 ? x : x - w / (half + root);
  x = y = nearer;
  w = 0;
}

} // namespace

int32_t EigReal(double *A, int32_t n, int32_t *perm, double *wr, double *wi) {
  if (n < 1) return 1;
  const auto at = [&](int32_t i, int32_t j) -> double & { return A[static_cast<int64_t>(i) * n + j]; };
  // A similarity (the eigenvalues need no factors back) and a power of two to undo at the end.
  const int32_t exponent = PrepareForEigenvalues(A, nullptr, n, wr);
  eliminateToHessenberg(A, n, perm, wr); // wr is free until the eigenvalues come

  double anorm = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i > 0 ? i - 1 : 0; j < n; ++j) anorm += std::fabs(at(i, j));
  if (anorm == 0) {
    for (int32_t i = 0; i < n; ++i) wr[i] = wi[i] = 0;
    return 1;
  }

  int64_t budget = 30 * static_cast<int64_t>(n);
  int32_t nn = n - 1;
  double t = 0;
  int32_t its = 0, lastNn = -1;
  double p = 0, q = 0, r = 0, s = 0, w = 0, x = 0, y = 0, z = 0;
  while (nn >= 0) {
    if (nn != lastNn) {
      its = 0;
      lastNn = nn;
    }
    int32_t l = nn;
    for (; l >= 1; --l) {
      s = std::fabs(at(l - 1, l - 1)) + std::fabs(at(l, l));
      if (s == 0) {
        if (l >= 2) s += std::fabs(at(l - 1, l - 2));
        if (l < nn) s += std::fabs(at(l + 1, l));
      }
      if (numkernel::negligibleSubdiagonal(at(l, l - 1), at(l - 1, l), at(l - 1, l - 1), at(l, l), s, 1)) break;
    }
    x = at(nn, nn);
    if (l == nn) { // one root
      wr[nn] = x + t;
      wi[nn] = 0;
      --nn;
      continue;
    }
    y = at(nn - 1, nn - 1);
    w = at(nn, nn - 1) * at(nn - 1, nn);
    if (l == nn - 1) { // two roots
      p = 0.5 * (y - x);
      const numkernel::Discriminant q2 = numkernel::discriminant(p, at(nn, nn - 1), at(nn - 1, nn));
      z = q2.root;
      x += t;
      if (q2.sign > 0) {
        z = p + signOf(z, p);
        wr[nn - 1] = x + z;
        wr[nn] = x - numkernel::productOver(at(nn, nn - 1), at(nn - 1, nn), z);
        wi[nn - 1] = wi[nn] = 0;
      } else {
        wr[nn - 1] = wr[nn] = x + p;
        wi[nn - 1] = z;
        wi[nn] = -z;
      }
      nn -= 2;
      continue;
    }
    if (budget == 0) {
      ScaleByPowerOfTwo(wr, wi, n, exponent); // the given matrix's eigenvalues
      return 0;
    }
    --budget;
    if (its == 10 || its == 20) { // exceptional shift
      t += x;
      for (int32_t i = 0; i <= nn; ++i) at(i, i) -= x;
      s = std::fabs(at(nn, nn - 1)) + std::fabs(at(nn - 1, nn - 2));
      y = x = 0.75 * s;
      w = -0.4375 * s * s;
    } else {
      nearerRealShift(x, y, w);
    }
    ++its;
    int32_t m = nn - 2;
    for (; m >= l; --m) {
      z = at(m, m);
      r = x - z;
      s = y - z;
      p = (r * s - w) / at(m + 1, m) + at(m, m + 1);
      q = at(m + 1, m + 1) - z - r - s;
      r = at(m + 2, m + 1);
      s = std::fabs(p) + std::fabs(q) + std::fabs(r);
      p /= s;
      q /= s;
      r /= s;
      if (m == l) break;
      const double u = std::fabs(at(m, m - 1)) * (std::fabs(q) + std::fabs(r));
      const double v = std::fabs(p) * (std::fabs(at(m - 1, m - 1)) + std::fabs(z) + std::fabs(at(m + 1, m + 1)));
      if (u <= kNumEps * v) break;
    }
    for (int32_t i = m + 2; i <= nn; ++i) {
      at(i, i - 2) = 0;
      if (i != m + 2) at(i, i - 3) = 0;
    }
    for (int32_t k = m; k <= nn - 1; ++k) { // the double-shift step, rows and columns k .. k+2
      if (k != m) {
        p = at(k, k - 1);
        q = at(k + 1, k - 1);
        r = k != nn - 1 ? at(k + 2, k - 1) : 0;
        x = std::fabs(p) + std::fabs(q) + std::fabs(r);
        if (x != 0) {
          p /= x;
          q /= x;
          r /= x;
        }
      }
      s = signOf(std::sqrt(p * p + q * q + r * r), p);
      if (s == 0) continue;
      if (k == m) {
        if (l != m) at(k, k - 1) = -at(k, k - 1);
      } else {
        at(k, k - 1) = -s * x;
      }
      p += s;
      x = p / s;
      y = q / s;
      z = r / s;
      q /= p;
      r /= p;
      double *r0 = A + static_cast<int64_t>(k) * n, *r1 = r0 + n, *r2 = r1 + n;
      if (k != nn - 1) {
        for (int32_t j = k; j <= nn; ++j) {
          const double f = r0[j] + q * r1[j] + r * r2[j];
          r2[j] -= f * z;
          r1[j] -= f * y;
          r0[j] -= f * x;
        }
      } else {
        for (int32_t j = k; j <= nn; ++j) {
          const double f = r0[j] + q * r1[j];
          r1[j] -= f * y;
          r0[j] -= f * x;
        }
      }
      const int32_t last = nn < k + 3 ? nn : k + 3;
      for (int32_t i = l; i <= last; ++i) {
        double *c = A + static_cast<int64_t>(i) * n + k;
        if (k != nn - 1) {
          const double f = x * c[0] + y * c[1] + z * c[2];
          c[2] -= f * r;
          c[1] -= f * q;
          c[0] -= f;
        } else {
          const double f = x * c[0] + y * c[1];
          c[1] -= f * q;
          c[0] -= f;
        }
      }
    }
  }
  ScaleByPowerOfTwo(wr, wi, n, exponent); // the given matrix's eigenvalues
  return 1;
}
