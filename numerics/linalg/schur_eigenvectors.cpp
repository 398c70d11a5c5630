// Eigenvectors of an upper triangular matrix T (a Schur form) by back substitution: column k of
// X belongs to lambda = T[k][k], with X[k][k] = 1, zeros below, and for i = k-1 down to 0
//   (T[i][i] - lambda) x_i = -r_i,  r_i = sum_{i<l<=k} T[i][l] x_l.
// X is unit upper triangular, so its columns are independent whatever the eigenvalues; the
// back transformation V = U*X gives the eigenvectors of A = U*T*U^H. A diagonal element that
// equals lambda to within tau = max(n, 10)*eps*|T| (|T| the largest modulus of T) is a second
// copy of the eigenvalue: when r_i vanishes there to within tau*|x|, the equation holds for
// every x_i and x_i = 0 is taken (the null-space step that gives each copy of a multiple
// eigenvalue with independent eigenvectors its own vector); otherwise the eigenvalue is
// defective there and the pivot, raised to eps*|T| at least, is divided by as usual, which
// turns the vector towards the earlier ones (as it must: a defective matrix has fewer
// independent eigenvectors) while every residual stays at rounding level. A vector growing
// beyond 2^300 is scaled down (it is normalised later anyway).
#include <cfloat>
#include <cmath>
#include <cstring>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"

using numkernel::Cx;

namespace {

constexpr double kBig = 0x1p300, kBigInverse = 0x1p-300;

inline double magnitude(double a) { return std::fabs(a); }
inline double magnitude(Cx a) { return std::fabs(a.re) + std::fabs(a.im); } // a cheap norm, within sqrt(2) of |a|
inline double quotient(double a, double b) { return a / b; }
inline Cx quotient(Cx a, Cx b) { return numkernel::divide(a, b); }

// T's elements as one scalar type: real (im null) or complex.
struct RealPlanes {
  const double *re;
  int32_t n;
  double get(int32_t i, int32_t j) const { return re[static_cast<int64_t>(i) * n + j]; }
  // r = sum over l in (i, k] of T[i][l]*x[l].
  double rowSum(int32_t i, int32_t k, const double *x) const {
    const double *row = re + static_cast<int64_t>(i) * n;
    double r = 0;
    for (int32_t l = i + 1; l <= k; ++l) r += row[l] * x[l];
    return r;
  }
};

struct ComplexPlanes {
  const double *re, *im;
  int32_t n;
  Cx get(int32_t i, int32_t j) const { return numkernel::load(re, im, static_cast<int64_t>(i) * n + j); }
  Cx rowSum(int32_t i, int32_t k, const Cx *x) const {
    const double *rr = re + static_cast<int64_t>(i) * n, *ri = im + static_cast<int64_t>(i) * n;
    double sr = 0, si = 0;
    for (int32_t l = i + 1; l <= k; ++l) {
      sr += rr[l] * x[l].re - ri[l] * x[l].im;
      si += rr[l] * x[l].im + ri[l] * x[l].re;
    }
    return {sr, si};
  }
};

template <typename S> S fromReal(double v);
template <> double fromReal<double>(double v) { return v; }
template <> Cx fromReal<Cx>(double v) { return {v, 0}; }

// Column k of X into x[0 .. k] (the rest of x is not touched).
template <typename S, typename Planes>
void backSubstitute(const Planes &T, int32_t k, double tau, double floor, S *x) {
  const S lambda = T.get(k, k);
  x[k] = fromReal<S>(1);
  double largest = 1; // the largest magnitude among x[i+1 .. k]
  for (int32_t i = k - 1; i >= 0; --i) {
    const S r = T.rowSum(i, k, x);
    S d = T.get(i, i) - lambda;
    const double gap = magnitude(d);
    if (gap <= tau && magnitude(r) <= tau * largest) {
      x[i] = fromReal<S>(0);
      continue;
    }
    if (gap < floor) d = fromReal<S>(floor);
    x[i] = quotient(S{} - r, d);
    const double size = magnitude(x[i]);
    if (size > largest) largest = size;
    if (largest > kBig) {
      for (int32_t l = i; l <= k; ++l) x[l] = kBigInverse * x[l];
      largest *= kBigInverse;
    }
  }
}

template <typename S> void storeColumn(const S *x, int32_t n, int32_t k, double *Xre, double *Xim);
template <> void storeColumn<double>(const double *x, int32_t n, int32_t k, double *Xre, double *) {
  for (int32_t i = 0; i < n; ++i) Xre[static_cast<int64_t>(i) * n + k] = i <= k ? x[i] : 0;
}
template <> void storeColumn<Cx>(const Cx *x, int32_t n, int32_t k, double *Xre, double *Xim) {
  for (int32_t i = 0; i < n; ++i) numkernel::store(Xre, Xim, static_cast<int64_t>(i) * n + k, i <= k ? x[i] : Cx{});
}

// The columns from the last to the first: column k of X only needs columns 0 .. k of T, so X
// may be T itself.
template <typename S, typename Planes> void allVectors(const Planes &T, int32_t n, double *Xre, double *Xim, S *x) {
  double normT = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i; j < n; ++j) normT = std::fmax(normT, magnitude(T.get(i, j)));
  const double tau = (n > 10 ? n : 10) * kNumEps * normT;
  const double floor = std::fmax(kNumEps * normT, DBL_MIN);
  for (int32_t k = n - 1; k >= 0; --k) {
    backSubstitute(T, k, tau, floor, x);
    storeColumn(x, n, k, Xre, Xim);
  }
}

} // namespace

void TriangularEigenvectors(const double *Tre, const double *Tim, int32_t n, double *Xre, double *Xim, double *work) {
  if (Tim) allVectors<Cx>(ComplexPlanes{Tre, Tim, n}, n, Xre, Xim, reinterpret_cast<Cx *>(work));
  else allVectors<double>(RealPlanes{Tre, n}, n, Xre, nullptr, work);
}

int32_t SchurOfMatrix(const double *Are, const double *Aim, int32_t n, double *T, double *U, uint8_t *pairs,
                      uint8_t *complexForm, double *work) {
  const int64_t square = static_cast<int64_t>(n) * n;
  double *Tim = T + square, *Uim = U + square;
  std::memcpy(T, Are, sizeof(double) * static_cast<size_t>(square));
  if (pairs) std::memset(pairs, 0, static_cast<size_t>(n));
  if (Aim) {
    *complexForm = 1;
    std::memcpy(Tim, Aim, sizeof(double) * static_cast<size_t>(square));
    return SchurComplex(T, Tim, n, U, Uim, work);
  }
  // Into range here, so that the conversion to the complex form works on T in range too.
  const int32_t exponent = ScaleIntoRange(T, nullptr, square);
  uint8_t complexBlock = 0;
  if (!SchurReal(T, n, U, &complexBlock, work)) return 0;
  *complexForm = complexBlock;
  // The 2 x 2 blocks of complex pairs are the only nonzero subdiagonal elements left.
  if (pairs)
    for (int32_t j = 0; j + 1 < n; ++j) pairs[j] = T[static_cast<int64_t>(j + 1) * n + j] != 0;
  if (complexBlock) SchurRealToComplex(T, Tim, U, Uim, n);
  ScaleByPowerOfTwo(T, complexBlock ? Tim : nullptr, square, exponent);
  return 1;
}
