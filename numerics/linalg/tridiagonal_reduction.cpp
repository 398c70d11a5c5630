// Reduction of a real symmetric matrix to tridiagonal form by Householder similarity transforms,
// A = Q*T*Q' with Q = H_0*H_1*...*H_(n-3), and the formation of Q' from the reflectors.
//
// Only the upper triangle is read and kept up to date: in row-major storage row k of the upper
// triangle is column k of the lower one, so reflector k is built from row k right of the
// superdiagonal (contiguous) and stored there afterwards. The reflectors come in panels of
// kPanel: within a panel each new reflector sees the trailing matrix as it was when the panel
// began, corrected by the panel's earlier reflectors (A - V*W' - W*V' with the vectors w_j of
// the symmetric rank-two updates), and the trailing matrix takes the whole panel's update at its
// end through the blocked product, strip by strip of the upper triangle. The matrix-vector
// product of each step reads the upper triangle once, each element serving its row and its
// column.
//
// Reflector k (k < n-2): v_k (n-k-1 doubles) in A[k][k+1..n-1], tau[k] its beta, with
// H_k = I - beta*v*v' scaled as the library's reflectors are (HouseholderReal). The lower
// triangle is overwritten with scratch values.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"
#include "numerics/linalg/symmetric_kernels.h"

using numkernel::dot;

namespace {

constexpr int32_t kPanel = 32;
constexpr int32_t kStrip = 64; // rows of the upper triangle updated per product

inline int64_t offset(int64_t i, int64_t stride, int64_t j) { return i * stride + j; }

// Four doubles as one value: the compiler keeps them in one vector register where the
// processor has them. Values of this type never cross a function boundary (their passing
// convention depends on the processor).
typedef double Lanes __attribute__((vector_size(32)));

// y = S*v for the symmetric m x m block S whose upper triangle starts at a (row stride lda):
// each element above the diagonal serves both its row's sum and its column's. Rows go four at
// a time (their small triangle first, then the rectangle to their right, where one pass over
// y serves all four), each row's dot product in four partial sums so that it vectorises.
NUM_KERNEL_VARIANTS
void symmetricTimesVector(const double *a, int64_t lda, int32_t m, const double *v, double *y) {
  for (int32_t i = 0; i < m; ++i) y[i] = 0;
  int32_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const double *r[4] = {a + offset(i, lda, 0), a + offset(i + 1, lda, 0), a + offset(i + 2, lda, 0),
                          a + offset(i + 3, lda, 0)};
    for (int32_t p = 0; p < 4; ++p) {
      y[i + p] += r[p][i + p] * v[i + p];
      for (int32_t q = p + 1; q < 4; ++q) {
        y[i + p] += r[p][i + q] * v[i + q];
        y[i + q] += r[p][i + q] * v[i + p];
      }
    }
    const double *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3];
    const double v0 = v[i], v1 = v[i + 1], v2 = v[i + 2], v3 = v[i + 3];
    const Lanes b0 = {v0, v0, v0, v0}, b1 = {v1, v1, v1, v1}, b2 = {v2, v2, v2, v2}, b3 = {v3, v3, v3, v3};
    Lanes s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
    int32_t j = i + 4;
    for (; j + 4 <= m; j += 4) {
      Lanes x, a0, a1, a2, a3, yj;
      std::memcpy(&x, v + j, sizeof x);
      std::memcpy(&a0, r0 + j, sizeof a0);
      std::memcpy(&a1, r1 + j, sizeof a1);
      std::memcpy(&a2, r2 + j, sizeof a2);
      std::memcpy(&a3, r3 + j, sizeof a3);
      std::memcpy(&yj, y + j, sizeof yj);
      s0 += a0 * x;
      s1 += a1 * x;
      s2 += a2 * x;
      s3 += a3 * x;
      yj += (a0 * b0 + a1 * b1) + (a2 * b2 + a3 * b3);
      std::memcpy(y + j, &yj, sizeof yj);
    }
    double t0 = (s0[0] + s0[2]) + (s0[1] + s0[3]), t1 = (s1[0] + s1[2]) + (s1[1] + s1[3]);
    double t2 = (s2[0] + s2[2]) + (s2[1] + s2[3]), t3 = (s3[0] + s3[2]) + (s3[1] + s3[3]);
    for (; j < m; ++j) {
      const double x = v[j];
      t0 += r0[j] * x;
      t1 += r1[j] * x;
      t2 += r2[j] * x;
      t3 += r3[j] * x;
      y[j] += ((r0[j] * v0 + r1[j] * v1) + (r2[j] * v2 + r3[j] * v3));
    }
    y[i] += t0;
    y[i + 1] += t1;
    y[i + 2] += t2;
    y[i + 3] += t3;
  }
  for (; i < m; ++i) {
    const double *row = a + offset(i, lda, 0);
    y[i] += row[i] * v[i];
    for (int32_t j = i + 1; j < m; ++j) {
      y[i] += row[j] * v[j];
      y[j] += row[j] * v[i];
    }
  }
}

NUM_KERNEL_VARIANTS
void subtractMultiple(double *y, const double *x, double f, int32_t n) {
  for (int32_t k = 0; k < n; ++k) y[k] -= f * x[k];
}

// The panel's vectors: rows j of Vt and Wt (nb x len) hold v_j and w_j over the panel's index
// range (rows and columns first .. n-1 of A), zero before position j.
struct Panel {
  double *Vt, *Wt, *V, *W; // V, W: len x nb, the transposes
  int32_t first, len, nb;
};

// Row k of A from column k on (position p = k - first of the panel's range) as the panel's
// earlier reflectors 0 .. count-1 have changed it: a -= V[p][j]*w_j + W[p][j]*v_j.
void updateRow(double *a, const Panel &pn, int32_t p, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    const double *vj = pn.Vt + offset(j, pn.len, 0), *wj = pn.Wt + offset(j, pn.len, 0);
    subtractMultiple(a, wj + p, vj[p], pn.len - p);
    subtractMultiple(a, vj + p, wj[p], pn.len - p);
  }
}

// The reflector of x (len > 0) as HouseholderReal makes it, and alpha = (H*x)[0] =
// -sign(x0)*|x|, with |x| = mu*sigma summed exactly as the reflector sums it.
double makeReflector(const double *x, int32_t len, double *v, double *beta) {
  HouseholderReal(x, len, 1, v, beta);
  double mu = 0;
  for (int32_t i = 0; i < len; ++i) mu = std::fmax(mu, std::fabs(x[i]));
  if (mu == 0) return 0;
  const double scale = 1 / mu;
  double sum = 0;
  for (int32_t i = 0; i < len; ++i) sum += (x[i] * scale) * (x[i] * scale);
  const double norm = mu * std::sqrt(sum);
  return x[0] >= 0 ? -norm : norm;
}

} // namespace

namespace numkernel {

int64_t tridiagonalScratch(int32_t n) { return 4 * static_cast<int64_t>(kPanel) * n + 2 * static_cast<int64_t>(n); }

void tridiagonalise(double *A, int32_t n, double *d, double *e, double *tau, double *work) {
  const int32_t reflectors = n - 2;
  double *y = work, *v = work + n;
  double *space = work + 2 * static_cast<int64_t>(n);
  for (int32_t k0 = 0; k0 < reflectors; k0 += kPanel) {
    const int32_t nb = reflectors - k0 < kPanel ? reflectors - k0 : kPanel;
    Panel pn{space, nullptr, nullptr, nullptr, k0 + 1, n - k0 - 1, nb};
    pn.Wt = pn.Vt + offset(nb, pn.len, 0);
    pn.V = pn.Wt + offset(nb, pn.len, 0);
    pn.W = pn.V + offset(pn.len, nb, 0);
    std::memset(pn.Vt, 0, sizeof(double) * 2 * static_cast<size_t>(nb) * static_cast<size_t>(pn.len));
    for (int32_t i = 0; i < nb; ++i) {
      const int32_t k = k0 + i, len = n - k - 1;
      double *row = A + offset(k, n, k);
      if (i > 0) updateRow(row, pn, i - 1, i);
      d[k] = row[0];
      double beta = 1;
      e[k] = makeReflector(row + 1, len, v, &beta);
      tau[k] = beta;
      std::memcpy(row + 1, v, sizeof(double) * static_cast<size_t>(len));
      double *vi = pn.Vt + offset(i, pn.len, i), *wi = pn.Wt + offset(i, pn.len, i);
      std::memcpy(vi, v, sizeof(double) * static_cast<size_t>(len));
      // p = beta*(S - V*W' - W*V')*v over the trailing range, then w = p - (beta/2)*(p'*v)*v.
      symmetricTimesVector(A + offset(k + 1, n, k + 1), n, len, v, y);
      for (int32_t j = 0; j < i; ++j) {
        const double *vj = pn.Vt + offset(j, pn.len, i), *wj = pn.Wt + offset(j, pn.len, i);
        subtractMultiple(y, vj, dot(wj, v, len), len);
        subtractMultiple(y, wj, dot(vj, v, len), len);
      }
      for (int32_t t = 0; t < len; ++t) y[t] *= beta;
      const double half = 0.5 * beta * dot(y, v, len);
      for (int32_t t = 0; t < len; ++t) wi[t] = y[t] - half * v[t];
    }
    // The rest of the upper triangle, rows and columns k0 + nb .. n-1, takes the panel.
    for (int32_t j = 0; j < nb; ++j)
      for (int32_t p = 0; p < pn.len; ++p) {
        pn.V[offset(p, nb, j)] = pn.Vt[offset(j, pn.len, p)];
        pn.W[offset(p, nb, j)] = pn.Wt[offset(j, pn.len, p)];
      }
    for (int32_t r0 = k0 + nb; r0 < n; r0 += kStrip) {
      const int32_t rows = n - r0 < kStrip ? n - r0 : kStrip, p0 = r0 - pn.first, cols = n - r0;
      double *c = A + offset(r0, n, r0);
      SubtractRealProduct(rows, nb, cols, pn.V + offset(p0, nb, 0), static_cast<size_t>(nb), pn.Wt + p0,
                          static_cast<size_t>(pn.len), c, static_cast<size_t>(n));
      SubtractRealProduct(rows, nb, cols, pn.W + offset(p0, nb, 0), static_cast<size_t>(nb), pn.Vt + p0,
                          static_cast<size_t>(pn.len), c, static_cast<size_t>(n));
    }
  }
  const int32_t last = n - 2 > 0 ? n - 2 : 0;
  for (int32_t k = last; k < n; ++k) d[k] = A[offset(k, n, k)];
  if (n >= 2) e[n - 2] = A[offset(n - 2, n, n - 1)];
  if (n >= 1) e[n - 1] = 0;
}

int64_t tridiagonalFactorScratch(int32_t n) {
  return static_cast<int64_t>(kPanel) * n + static_cast<int64_t>(kPanel) * kPanel + blockApplyScratch(kPanel, n, n);
}

void tridiagonalFactorTransposed(const double *A, int32_t n, const double *tau, double *Qt, double *work) {
  setIdentity(Qt, n);
  const int32_t reflectors = n - 2;
  if (reflectors < 1) return;
  double *Vt = work, *T = Vt + static_cast<int64_t>(kPanel) * n, *rest = T + kPanel * kPanel;
  // Q = H_0*...*H_(n-3) by blocks from the last: each block multiplies the part of Q its
  // reflectors reach (rows and columns first .. n-1, the rest being the identity so far); Q'
  // is then transposed in place.
  const int32_t lastStart = ((reflectors - 1) / kPanel) * kPanel;
  for (int32_t k0 = lastStart; k0 >= 0; k0 -= kPanel) {
    const int32_t nb = reflectors - k0 < kPanel ? reflectors - k0 : kPanel;
    const int32_t first = k0 + 1, len = n - first;
    std::memset(Vt, 0, sizeof(double) * static_cast<size_t>(nb) * static_cast<size_t>(len));
    for (int32_t i = 0; i < nb; ++i)
      std::memcpy(Vt + offset(i, len, i), A + offset(k0 + i, n, k0 + i + 1), sizeof(double) * static_cast<size_t>(len - i));
    blockFactor(Vt, len, tau + k0, nb, len, T);
    applyBlockLeft(Qt + offset(first, n, first), n, len, len, Vt, len, T, nb, false, rest);
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const double t = Qt[offset(i, n, j)];
      Qt[offset(i, n, j)] = Qt[offset(j, n, i)];
      Qt[offset(j, n, i)] = t;
    }
}

} // namespace numkernel
