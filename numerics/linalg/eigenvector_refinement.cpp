// Eigenvectors held to the residual of the matrix itself. The vectors that [V, D] = eig takes
// from the Schur form of the balanced B = D^-1*A*D have residuals at rounding level of B; taken
// back by D they keep that level for A as long as each vector is well determined. Where B's
// eigenvalues cluster within rounding of B (a matrix within rounding of a defective one, such
// as [1 1 0; 0 1 1; d 0 0 1] with d < 1e-47, whose balanced form is I + d^(1/3)*P), B's Schur
// form is as good as diagonal, any basis of the cluster passes for its vectors, and D turns such
// a basis into vectors that are not eigenvectors of A at all. The columns whose residual
// ||A v - lambda v||_1 / (||A||_1 ||v||_1) exceeds 16*max(n, 10)*eps are therefore made again by
// inverse iteration with their eigenvalue on the Schur form A = Q*T*Q^H of A itself: a few
// solves (T - lambda I) y = b, whose tiny pivots are raised to eps*|T|, and v = Q*y. Near a
// defective eigenvalue the vectors of one cluster come out nearly parallel, which is what A's
// eigenvectors are. A new column replaces the old one only when its residual is smaller, so a
// vector the balanced form gave well is never traded for a worse one; each start vector depends
// on the column, so that a multiple eigenvalue with independent vectors keeps them independent.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"

using numkernel::Cx;

namespace {

// A residual ratio this far above eps is beyond what the Schur form and back substitution leave
// for a well-determined vector (a few times n*eps).
double residualLimit(int32_t n) { return 16.0 * (n > 10 ? n : 10) * kNumEps; }

constexpr int32_t kSteps = 3; // inverse iteration steps per column at most
constexpr double kBig = 0x1p300, kBigInverse = 0x1p-300;

inline int64_t at(int32_t i, int32_t j, int32_t n) { return static_cast<int64_t>(i) * n + j; }
inline double magnitude(Cx a) { return std::fabs(a.re) + std::fabs(a.im); }

// The complex n x n matrix M in two planes (im null when real).
struct Planes {
  const double *re, *im;
  int32_t n;
  Cx get(int32_t i, int32_t j) const { return {re[at(i, j, n)], im ? im[at(i, j, n)] : 0}; }
};

double oneNorm(const Planes &A) {
  double largest = 0;
  for (int32_t j = 0; j < A.n; ++j) {
    double sum = 0;
    for (int32_t i = 0; i < A.n; ++i) sum += magnitude(A.get(i, j));
    largest = std::fmax(largest, sum);
  }
  return largest;
}

// ||A v - mu v||_1 / (normA ||v||_1) for column k of V, with product(i) row i of A*v.
template <typename Product> double residualRatio(const Planes &V, int32_t k, Cx mu, double normA, Product product) {
  double r = 0, v = 0;
  for (int32_t i = 0; i < V.n; ++i) {
    const Cx x = V.get(i, k);
    r += magnitude(product(i) - mu * x);
    v += magnitude(x);
  }
  return r / (normA * v);
}

// y <- (T - mu I)^-1 b for the upper triangular T, pivots below floor raised to floor; b is
// consumed (scaled along with y when y must be scaled down to stay in range). Then y is scaled
// to largest magnitude 1.
void solveShifted(const Planes &T, Cx mu, double floor, Cx *b, Cx *y) {
  const int32_t n = T.n;
  for (int32_t i = n - 1; i >= 0; --i) {
    Cx r = b[i];
    for (int32_t l = i + 1; l < n; ++l) r = r - T.get(i, l) * y[l];
    Cx d = T.get(i, i) - mu;
    if (magnitude(d) < floor) d = {floor, 0};
    y[i] = numkernel::divide(r, d);
    if (magnitude(y[i]) > kBig) {
      for (int32_t l = i; l < n; ++l) y[l] = kBigInverse * y[l];
      for (int32_t l = 0; l < i; ++l) b[l] = kBigInverse * b[l];
    }
  }
  double largest = 0;
  for (int32_t i = 0; i < n; ++i) largest = std::fmax(largest, magnitude(y[i]));
  if (largest > 0 && std::isfinite(largest))
    for (int32_t i = 0; i < n; ++i) y[i] = (1 / largest) * y[i];
}

// Column k of V <- Q*y, normalised.
void storeVector(const Planes &Q, const Cx *y, double *Vre, double *Vim, int32_t k) {
  const int32_t n = Q.n;
  for (int32_t i = 0; i < n; ++i) {
    Cx s{};
    for (int32_t l = 0; l < n; ++l) s = s + Q.get(i, l) * y[l];
    Vre[at(i, k, n)] = s.re;
    Vim[at(i, k, n)] = s.im;
  }
  NormaliseEigenvector(Vre, Vim, n, k);
}

void copyColumn(const double *re, const double *im, int32_t n, int32_t k, Cx *to) {
  for (int32_t i = 0; i < n; ++i) to[i] = {re[at(i, k, n)], im[at(i, k, n)]};
}
void restoreColumn(const Cx *from, int32_t n, int32_t k, double *re, double *im) {
  for (int32_t i = 0; i < n; ++i) {
    re[at(i, k, n)] = from[i].re;
    im[at(i, k, n)] = from[i].im;
  }
}

} // namespace

int64_t RefineEigenvectorsScratch(int32_t n) { return 4 * static_cast<int64_t>(n) * n + 7 * static_cast<int64_t>(n); }

int32_t RefineEigenvectors(const double *A, bool complexA, int32_t n, const double *mu, const uint8_t *pairs, double *V,
                           double *work) {
  const int64_t square = static_cast<int64_t>(n) * n;
  const Planes a{A, complexA ? A + square : nullptr, n}, v{V, V + square, n};
  double *Vre = V, *Vim = V + square;
  double *T = work, *Q = work + 2 * square, *res = work + 4 * square;
  const double normA = oneNorm(a), limit = residualLimit(n);
  if (!(normA > 0) || !std::isfinite(normA)) return 0;
  // Every column's residual, with A*V formed in T's place.
  if (complexA) {
    MultComplexMatrices(n, n, n, A, V, T);
  } else {
    MultRealMatrices(n, n, n, A, Vre, T);
    MultRealMatrices(n, n, n, A, Vim, T + square);
  }
  int32_t failing = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Planes product{T, T + square, n};
    res[k] = residualRatio(v, k, {mu[k], mu[n + k]}, normA, [&](int32_t i) { return product.get(i, k); });
    if (!(res[k] <= limit) && !(k > 0 && pairs && pairs[k - 1])) ++failing;
  }
  if (failing == 0) return 0;
  uint8_t complexForm = 0;
  Cx *b = reinterpret_cast<Cx *>(res + n), *y = b + n, *saved = y + n;
  if (!SchurOfMatrix(A, a.im, n, T, Q, nullptr, &complexForm, reinterpret_cast<double *>(b))) return 0;
  const Planes t{T, complexForm ? T + square : nullptr, n}, q{Q, complexForm ? Q + square : nullptr, n};
  double normT = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i; j < n; ++j) normT = std::fmax(normT, magnitude(t.get(i, j)));
  const double floor = std::fmax(kNumEps * normT, DBL_MIN);
  int32_t replaced = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (res[k] <= limit || (k > 0 && pairs && pairs[k - 1])) continue;
    const Cx lambda{mu[k], mu[n + k]};
    copyColumn(Vre, Vim, n, k, saved);
    double best = res[k];
    bool improved = false;
    for (int32_t i = 0; i < n; ++i) b[i] = {1 + std::sin(static_cast<double>(i + 1) * (k + 1)) / 2, 0};
    for (int32_t step = 0; step < kSteps && !(best <= limit); ++step) {
      solveShifted(t, lambda, floor, b, y);
      std::memcpy(b, y, sizeof(Cx) * static_cast<size_t>(n));
      storeVector(q, y, Vre, Vim, k);
      const double r = residualRatio(v, k, lambda, normA, [&](int32_t i) {
        Cx sum{};
        for (int32_t j = 0; j < n; ++j) sum = sum + a.get(i, j) * v.get(j, k);
        return sum;
      });
      if (r < best) {
        best = r;
        improved = true;
        copyColumn(Vre, Vim, n, k, saved);
      }
    }
    restoreColumn(saved, n, k, Vre, Vim);
    if (!improved) continue;
    ++replaced;
    if (pairs && pairs[k] && k + 1 < n)
      for (int32_t i = 0; i < n; ++i) {
        Vre[at(i, k + 1, n)] = Vre[at(i, k, n)];
        Vim[at(i, k + 1, n)] = -Vim[at(i, k, n)];
      }
  }
  return replaced;
}

void NormaliseEigenvector(double *Wre, double *Wim, int32_t n, int32_t j) {
  double largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t k = at(i, j, n);
    largest = std::fmax(largest, std::fmax(std::fabs(Wre[k]), Wim ? std::fabs(Wim[k]) : 0));
  }
  if (!(largest > 0) || !std::isfinite(largest)) return;
  const double unit = std::ldexp(1.0, std::ilogb(largest));
  double sum = 0, top = 0;
  int32_t pivot = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t k = at(i, j, n);
    const double re = Wre[k] / unit, im = Wim ? Wim[k] / unit : 0, m2 = re * re + im * im;
    sum += m2;
    if (m2 > top) top = m2;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int64_t k = at(i, j, n);
    const double re = Wre[k] / unit, im = Wim ? Wim[k] / unit : 0;
    if (re * re + im * im >= top * (1 - 1e-10)) {
      pivot = i;
      break;
    }
  }
  // Multiply by conj(p)/(|p| |w|), p the pivot element: makes it real and positive.
  const int64_t pk = at(pivot, j, n);
  const Cx p{Wre[pk] / unit, Wim ? Wim[pk] / unit : 0};
  const double scale = 1 / (numkernel::modulus(p) * std::sqrt(sum) * unit);
  const Cx f{p.re * scale, -p.im * scale};
  for (int32_t i = 0; i < n; ++i) {
    const int64_t k = at(i, j, n);
    const Cx w = Cx{Wre[k], Wim ? Wim[k] : 0} * f;
    Wre[k] = w.re;
    if (Wim) Wim[k] = w.im;
  }
  if (Wim) Wim[pk] = 0;
}
