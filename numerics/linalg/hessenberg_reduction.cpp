// Reduction of a square matrix to upper Hessenberg form by Householder similarity transforms:
// H = Q'*A*Q (complex: Q^H*A*Q), one reflector per column k = 0 .. n-3 built from rows
// k+1 .. n-1. The entries below the subdiagonal are set to exactly zero as each column is done,
// so the left update only needs columns k .. n-1 (the columns before k are zero in those rows).
#include <algorithm>
#include <cmath>

#include "builtins/builtins.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/reflector_updates.h"

using numkernel::reflectColumns;
using numkernel::reflectColumnsComplex;
using numkernel::reflectRows;
using numkernel::reflectRowsComplex;
using numkernel::conjugateDot;
using numkernel::dot;

void HessenbergReal(double *A, int32_t n, double *Q, double *work) {
  if (Q) numkernel::setIdentity(Q, n);
  for (int32_t k = 0; k + 2 < n; ++k) {
    double beta = 1;
    HouseholderReal(A + static_cast<int64_t>(k + 1) * n + k, n - k - 1, n, work, &beta);
    reflectRows(A, n, work, beta, k + 1, n, k, n);
    for (int32_t i = k + 2; i < n; ++i) A[static_cast<int64_t>(i) * n + k] = 0;
    reflectColumns(A, n, work, beta, k + 1, n, 0, n);
    if (Q) reflectColumns(Q, n, work, beta, k + 1, n, 0, n);
  }
}

void HessenbergComplex(double *Are, double *Aim, int32_t n, double *Qre, double *Qim, double *work) {
  if (Qre) {
    numkernel::setIdentity(Qre, n);
    for (int64_t k = 0, count = static_cast<int64_t>(n) * n; k < count; ++k) Qim[k] = 0;
  }
  double *vre = work, *vim = work + n;
  for (int32_t k = 0; k + 2 < n; ++k) {
    const int64_t at = static_cast<int64_t>(k + 1) * n + k;
    double beta = 1;
    HouseholderComplex(Are + at, Aim + at, n - k - 1, n, vre, vim, &beta);
    reflectRowsComplex(Are, Aim, n, vre, vim, beta, k + 1, n, k, n);
    for (int32_t i = k + 2; i < n; ++i) Are[static_cast<int64_t>(i) * n + k] = Aim[static_cast<int64_t>(i) * n + k] = 0;
    reflectColumnsComplex(Are, Aim, n, vre, vim, beta, k + 1, n, 0, n);
    if (Qre) reflectColumnsComplex(Qre, Qim, n, vre, vim, beta, k + 1, n, 0, n);
  }
}

// ---- In panels --------------------------------------------------------------------------------
// HessenbergRealBlocked makes the same reflectors kPanel columns at a time. Within a panel the
// matrix is left as it was when the panel began (A0) and column j is brought up to date when its
// turn comes, from the panel's reflectors so far, P = H_k0*...*H_(j-1) = I - V*T*V', and
// Y = A0*V*T: column j of P'*A0*P is (I - V*T'*V')*(A0 e_j - Y*V' e_j). Each reflector adds a
// column to V, T and Y (y = beta*(A0*v - Y*V'*v)). At the end of the panel the columns to its
// right take A0 - Y*V' over all rows, then (I - V*T'*V') over rows k0+1 .. n-1, each through the
// blocked product. The reflectors are kept below the subdiagonal (their first elements and
// betas apart) until Q is made from them, a panel at a time from the last.
namespace {

constexpr int32_t kPanel = 32;

inline int64_t offset(int64_t i, int64_t stride, int64_t j) { return i * stride + j; }

// y (rows) = B*v for the rows x len block B (stride ld).
NUM_KERNEL_VARIANTS void blockTimesVector(const double *B, int64_t ld, int32_t rows, int32_t len, const double *v,
                                          double *y) {
  for (int32_t r = 0; r < rows; ++r) y[r] = dot(B + offset(r, ld, 0), v, len);
}

} // namespace

int64_t HessenbergRealScratch(int32_t n) {
  const int64_t b = kPanel;
  return 2 * b * n + b * b + 4 * static_cast<int64_t>(n) + b + numkernel::blockApplyScratch(kPanel, n, n);
}

void HessenbergRealBlocked(double *A, int32_t n, double *Q, double *work) {
  const int32_t reflectors = n - 2;
  double *Vt = work, *Y = Vt + offset(kPanel, n, 0), *T = Y + offset(n, kPanel, 0);
  double *col = T + kPanel * kPanel, *v = col + n, *heads = v + n, *taus = heads + n, *w = taus + n;
  double *rest = w + kPanel;
  for (int32_t k0 = 0; k0 < reflectors; k0 += kPanel) {
    const int32_t nb = reflectors - k0 < kPanel ? reflectors - k0 : kPanel;
    std::fill(Vt, Vt + offset(nb, n, 0), 0.0);
    for (int32_t i = 0; i < nb; ++i) {
      const int32_t j = k0 + i, len = n - j - 1;
      for (int32_t r = 0; r < n; ++r) col[r] = A[offset(r, n, j)];
      for (int32_t r = 0; r < n && i > 0; ++r) // A0 e_j - Y*V' e_j
        for (int32_t l = 0; l < i; ++l) col[r] -= Y[offset(r, kPanel, l)] * Vt[offset(l, n, j)];
      if (i > 0) { // (I - V*T'*V') on rows k0+1 .. n-1
        for (int32_t l = 0; l < i; ++l) w[l] = dot(Vt + offset(l, n, k0 + 1), col + k0 + 1, n - k0 - 1);
        for (int32_t l = i - 1; l >= 0; --l) { // w <- T'*w, from the last row up
          double s = 0;
          for (int32_t c = 0; c <= l; ++c) s += T[offset(c, nb, l)] * w[c];
          w[l] = s;
        }
        for (int32_t l = 0; l < i; ++l)
          for (int32_t r = k0 + 1; r < n; ++r) col[r] -= Vt[offset(l, n, r)] * w[l];
      }
      double beta = 1;
      HouseholderReal(col + j + 1, len, 1, v, &beta);
      double mu = 0; // alpha = (H x)[0] = -sign(x0)*|x|, summed as the reflector sums it
      for (int32_t t = 0; t < len; ++t) mu = std::fmax(mu, std::fabs(col[j + 1 + t]));
      double alpha = 0;
      if (mu > 0) {
        double sum = 0;
        for (int32_t t = 0; t < len; ++t) sum += (col[j + 1 + t] * (1 / mu)) * (col[j + 1 + t] * (1 / mu));
        alpha = col[j + 1] >= 0 ? -mu * std::sqrt(sum) : mu * std::sqrt(sum);
      }
      for (int32_t r = 0; r <= j; ++r) A[offset(r, n, j)] = col[r];
      A[offset(j + 1, n, j)] = alpha;
      for (int32_t t = 1; t < len; ++t) A[offset(j + 1 + t, n, j)] = v[t];
      heads[j] = v[0];
      taus[j] = beta;
      std::copy(v, v + len, Vt + offset(i, n, j + 1));
      // T's column i and Y's: V'*v, then T[0..i-1][i] = -beta*T*(V'*v), y = beta*(A0*v - Y*(V'*v)).
      for (int32_t l = 0; l < i; ++l) w[l] = dot(Vt + offset(l, n, j + 1), v, len);
      numkernel::factorColumn(T, nb, i, w, beta);
      blockTimesVector(A + j + 1, n, n, len, v, col);
      for (int32_t r = 0; r < n; ++r) {
        double s = col[r];
        for (int32_t l = 0; l < i; ++l) s -= Y[offset(r, kPanel, l)] * w[l];
        Y[offset(r, kPanel, i)] = beta * s;
      }
    }
    const int32_t right = k0 + nb;
    SubtractRealProduct(n, nb, n - right, Y, kPanel, Vt + right, static_cast<size_t>(n), A + right, static_cast<size_t>(n));
    numkernel::applyBlockLeft(A + offset(k0 + 1, n, right), n, n - k0 - 1, n - right, Vt + k0 + 1, n, T, nb, true, rest);
  }
  if (Q) {
    numkernel::setIdentity(Q, n);
    const int32_t lastStart = reflectors > 0 ? ((reflectors - 1) / kPanel) * kPanel : -1;
    for (int32_t k0 = lastStart; k0 >= 0; k0 -= kPanel) {
      const int32_t nb = reflectors - k0 < kPanel ? reflectors - k0 : kPanel, first = k0 + 1, len = n - first;
      std::fill(Vt, Vt + offset(nb, len, 0), 0.0);
      for (int32_t i = 0; i < nb; ++i) {
        const int32_t j = k0 + i;
        double *row = Vt + offset(i, len, i);
        row[0] = heads[j];
        for (int32_t t = 1; t < n - j - 1; ++t) row[t] = A[offset(j + 1 + t, n, j)];
      }
      numkernel::blockFactor(Vt, len, taus + k0, nb, len, T);
      numkernel::applyBlockLeft(Q + offset(first, n, first), n, len, len, Vt, len, T, nb, false, rest);
    }
  }
  for (int32_t j = 0; j < reflectors; ++j)
    for (int32_t r = j + 2; r < n; ++r) A[offset(r, n, j)] = 0;
}

// HessenbergComplexBlocked: the same in complex arithmetic, P = I - V*T*V^H and Y = A0*V*T;
// column j of P^H*A0*P is (I - V*T^H*V^H)*(A0 e_j - Y*V^H e_j), and the columns right of a panel
// take A0 - Y*V^H, then (I - V*T^H*V^H).
namespace {

// y = B*v for the complex rows x len block B (stride ld).
NUM_KERNEL_VARIANTS void complexBlockTimesVector(const double *Br, const double *Bi, int64_t ld, int32_t rows,
                                                 int32_t len, const double *vr, const double *vi, double *yr,
                                                 double *yi) {
  for (int32_t r = 0; r < rows; ++r) {
    const double *ar = Br + offset(r, ld, 0), *ai = Bi + offset(r, ld, 0);
    double pr[2] = {0, 0}, pi[2] = {0, 0};
    int32_t k = 0;
    for (; k + 2 <= len; k += 2)
      for (int32_t l = 0; l < 2; ++l) {
        pr[l] += ar[k + l] * vr[k + l] - ai[k + l] * vi[k + l];
        pi[l] += ar[k + l] * vi[k + l] + ai[k + l] * vr[k + l];
      }
    for (; k < len; ++k) {
      pr[0] += ar[k] * vr[k] - ai[k] * vi[k];
      pi[0] += ar[k] * vi[k] + ai[k] * vr[k];
    }
    yr[r] = pr[0] + pr[1];
    yi[r] = pi[0] + pi[1];
  }
}

} // namespace

int64_t HessenbergComplexScratch(int32_t n) {
  const int64_t b = kPanel;
  return 5 * b * n + 2 * b * b + 9 * static_cast<int64_t>(n) + 2 * b + numkernel::blockApplyScratchComplex(kPanel, n, n);
}

void HessenbergComplexBlocked(double *Are, double *Aim, int32_t n, double *Qre, double *Qim, double *work) {
  const int32_t reflectors = n - 2;
  const int64_t vt = offset(kPanel, n, 0);
  double *Vtr = work, *Vti = Vtr + vt, *Yr = Vti + vt, *Yi = Yr + vt, *negYr = Yi + vt;
  double *Tr = negYr + vt, *Ti = Tr + kPanel * kPanel;
  double *cr = Ti + kPanel * kPanel, *ci = cr + n, *vr = ci + n, *vi = vr + n, *headRe = vi + n, *headIm = headRe + n;
  double *taus = headIm + n, *wr = taus + n, *wi = wr + kPanel, *yr = wi + kPanel, *yi = yr + n;
  double *rest = yi + n;
  const auto A = [&](int32_t r, int32_t c) { return offset(r, n, c); };
  for (int32_t k0 = 0; k0 < reflectors; k0 += kPanel) {
    const int32_t nb = reflectors - k0 < kPanel ? reflectors - k0 : kPanel;
    std::fill(Vtr, Vtr + 2 * offset(nb, n, 0), 0.0);
    std::fill(Vti, Vti + offset(nb, n, 0), 0.0);
    for (int32_t i = 0; i < nb; ++i) {
      const int32_t j = k0 + i, len = n - j - 1;
      for (int32_t r = 0; r < n; ++r) {
        cr[r] = Are[A(r, j)];
        ci[r] = Aim[A(r, j)];
      }
      for (int32_t r = 0; r < n && i > 0; ++r) // A0 e_j - Y*V^H e_j
        for (int32_t l = 0; l < i; ++l) {
          const double ar = Yr[offset(r, kPanel, l)], ai = Yi[offset(r, kPanel, l)];
          const double br = Vtr[offset(l, n, j)], bi = -Vti[offset(l, n, j)];
          cr[r] -= ar * br - ai * bi;
          ci[r] -= ar * bi + ai * br;
        }
      if (i > 0) { // (I - V*T^H*V^H) on rows k0+1 .. n-1
        const int32_t from = k0 + 1;
        for (int32_t l = 0; l < i; ++l)
          conjugateDot(Vtr + offset(l, n, from), Vti + offset(l, n, from), cr + from, ci + from, n - from, wr + l, wi + l);
        for (int32_t l = i - 1; l >= 0; --l) { // w <- T^H*w, from the last row up
          double sr = 0, si = 0;
          for (int32_t c = 0; c <= l; ++c) {
            const double tr = Tr[offset(c, nb, l)], ti = -Ti[offset(c, nb, l)];
            sr += tr * wr[c] - ti * wi[c];
            si += tr * wi[c] + ti * wr[c];
          }
          wr[l] = sr;
          wi[l] = si;
        }
        for (int32_t l = 0; l < i; ++l)
          for (int32_t r = from; r < n; ++r) {
            const double ar = Vtr[offset(l, n, r)], ai = Vti[offset(l, n, r)];
            cr[r] -= ar * wr[l] - ai * wi[l];
            ci[r] -= ar * wi[l] + ai * wr[l];
          }
      }
      double beta = 1;
      HouseholderComplex(cr + j + 1, ci + j + 1, len, 1, vr, vi, &beta);
      // alpha = (H x)[0] = -e^(i arg x0)*|x| (x0 = 0: -|x|), |x| summed as the reflector sums it.
      double mu2 = 0;
      for (int32_t t = 0; t < len; ++t)
        mu2 = std::fmax(mu2, cr[j + 1 + t] * cr[j + 1 + t] + ci[j + 1 + t] * ci[j + 1 + t]);
      double alphaRe = 0, alphaIm = 0;
      if (mu2 > 0) {
        const double scale = 1 / std::sqrt(mu2);
        double sum = 0;
        for (int32_t t = 0; t < len; ++t)
          sum += (cr[j + 1 + t] * scale) * (cr[j + 1 + t] * scale) + (ci[j + 1 + t] * scale) * (ci[j + 1 + t] * scale);
        const double norm = std::sqrt(sum) / scale, x0r = cr[j + 1], x0i = ci[j + 1];
        const double abs0 = std::sqrt(x0r * x0r + x0i * x0i);
        alphaRe = abs0 == 0 ? -norm : -norm * (x0r / abs0);
        alphaIm = abs0 == 0 ? 0 : -norm * (x0i / abs0);
      }
      for (int32_t r = 0; r <= j; ++r) {
        Are[A(r, j)] = cr[r];
        Aim[A(r, j)] = ci[r];
      }
      Are[A(j + 1, j)] = alphaRe;
      Aim[A(j + 1, j)] = alphaIm;
      for (int32_t t = 1; t < len; ++t) {
        Are[A(j + 1 + t, j)] = vr[t];
        Aim[A(j + 1 + t, j)] = vi[t];
      }
      headRe[j] = vr[0];
      headIm[j] = vi[0];
      taus[j] = beta;
      std::copy(vr, vr + len, Vtr + offset(i, n, j + 1));
      std::copy(vi, vi + len, Vti + offset(i, n, j + 1));
      for (int32_t l = 0; l < i; ++l)
        conjugateDot(Vtr + offset(l, n, j + 1), Vti + offset(l, n, j + 1), vr, vi, len, wr + l, wi + l);
      numkernel::factorColumnComplex(Tr, Ti, nb, i, wr, wi, beta);
      complexBlockTimesVector(Are + j + 1, Aim + j + 1, n, n, len, vr, vi, yr, yi);
      for (int32_t r = 0; r < n; ++r) {
        double sr = yr[r], si = yi[r];
        for (int32_t l = 0; l < i; ++l) {
          const double ar = Yr[offset(r, kPanel, l)], ai = Yi[offset(r, kPanel, l)];
          sr -= ar * wr[l] - ai * wi[l];
          si -= ar * wi[l] + ai * wr[l];
        }
        Yr[offset(r, kPanel, i)] = beta * sr;
        Yi[offset(r, kPanel, i)] = beta * si;
      }
    }
    // Columns right of the panel: C -= Y*V^H, i.e. Re C -= Yr*Vtr + Yi*Vti, Im C -= Yi*Vtr - Yr*Vti.
    const int32_t right = k0 + nb, cols = n - right;
    for (int64_t k = 0; k < offset(n, kPanel, 0); ++k) negYr[k] = -Yr[k];
    const size_t ld = static_cast<size_t>(n);
    SubtractRealProduct(n, nb, cols, Yr, kPanel, Vtr + right, ld, Are + right, ld);
    SubtractRealProduct(n, nb, cols, Yi, kPanel, Vti + right, ld, Are + right, ld);
    SubtractRealProduct(n, nb, cols, Yi, kPanel, Vtr + right, ld, Aim + right, ld);
    SubtractRealProduct(n, nb, cols, negYr, kPanel, Vti + right, ld, Aim + right, ld);
    numkernel::applyBlockLeftComplex(Are + A(k0 + 1, right), Aim + A(k0 + 1, right), n, n - k0 - 1, cols, Vtr + k0 + 1,
                                     Vti + k0 + 1, n, Tr, Ti, nb, true, rest);
  }
  if (Qre) {
    numkernel::setIdentity(Qre, n);
    std::fill(Qim, Qim + offset(n, n, 0), 0.0);
    const int32_t lastStart = reflectors > 0 ? ((reflectors - 1) / kPanel) * kPanel : -1;
    for (int32_t k0 = lastStart; k0 >= 0; k0 -= kPanel) {
      const int32_t nb = reflectors - k0 < kPanel ? reflectors - k0 : kPanel, first = k0 + 1, len = n - first;
      std::fill(Vtr, Vtr + offset(nb, len, 0), 0.0);
      std::fill(Vti, Vti + offset(nb, len, 0), 0.0);
      for (int32_t i = 0; i < nb; ++i) {
        const int32_t j = k0 + i;
        double *rowRe = Vtr + offset(i, len, i), *rowIm = Vti + offset(i, len, i);
        rowRe[0] = headRe[j];
        rowIm[0] = headIm[j];
        for (int32_t t = 1; t < n - j - 1; ++t) {
          rowRe[t] = Are[A(j + 1 + t, j)];
          rowIm[t] = Aim[A(j + 1 + t, j)];
        }
      }
      numkernel::blockFactorComplex(Vtr, Vti, len, taus + k0, nb, len, Tr, Ti);
      numkernel::applyBlockLeftComplex(Qre + A(first, first), Qim + A(first, first), n, len, len, Vtr, Vti, len, Tr, Ti,
                                       nb, false, rest);
    }
  }
  for (int32_t j = 0; j < reflectors; ++j)
    for (int32_t r = j + 2; r < n; ++r) Are[A(r, j)] = Aim[A(r, j)] = 0;
}
