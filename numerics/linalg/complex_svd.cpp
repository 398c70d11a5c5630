// Singular value decompositions of complex matrices.
//
// SvdComplex: the values alone, as every second singular value of the real 2m x 2n embedding
// [Re -Im; Im Re] (each value of A is a double value of the embedding).
//
// SvdComplex358, the Businger-Golub method: Householder reflections from the left (columns) and
// the right (rows), each followed by a phase that makes the new pivot real and positive, reduce
// A to a real bidiagonal matrix (diagonal d = the column norms, superdiagonal e = the row norms);
// the reflectors stay in A (column k below the diagonal, row k right of the superdiagonal).
// Implicit-shift QR sweeps (numerics/linalg/bidiagonal_qr.cpp) diagonalise the bidiagonal with
// real rotations of the working U and V, which therefore stay real (identity columns rotated
// among themselves); the values are sorted by selection; finally the reflectors and phases are
// applied to U and V in reverse order. A wide A (m < n) is worked on as n x n, padded with zero
// rows.
//
// Transformations: A <- D_k*H_k*A (left) and A <- A*G_k*E_k (right), where H_k = I - b*v*v^H,
// G_k = I - b*conj(s)*s^T and the phases D_k, E_k multiply row k / column k+1 by -conj(q), q the
// phase of the reflector's first element. So U = H_0*D_0^H*H_1*D_1^H*...*Uw and
// V = G_0*E_0*G_1*E_1*...*Vw.
#include <cmath>
#include <cstring>

#include "numerics/linalg/bidiagonal_qr.h"
#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/svd_kernels.h"

using numkernel::Cx;

namespace {

constexpr double kTiny = 1.0020959530862092e-292; // columns and rows of smaller squared norm count as zero

struct Planes {
  double *re;
  double *im;
  int32_t cols;
  Cx get(int32_t i, int32_t j) const { return numkernel::load(re, im, static_cast<int64_t>(i) * cols + j); }
  void set(int32_t i, int32_t j, Cx a) const { numkernel::store(re, im, static_cast<int64_t>(i) * cols + j, a); }
  double &real(int32_t i, int32_t j) const { return re[static_cast<int64_t>(i) * cols + j]; }
  double &imag(int32_t i, int32_t j) const { return im[static_cast<int64_t>(i) * cols + j]; }
};

Cx phaseOf(Cx a) {
  const double r = numkernel::modulus(a);
  return r != 0 ? Cx{a.re / r, a.im / r} : Cx{1, 0};
}

void setIdentity(const Planes &X, int32_t rows) {
  std::memset(X.re, 0, sizeof(double) * static_cast<size_t>(rows) * static_cast<size_t>(X.cols));
  std::memset(X.im, 0, sizeof(double) * static_cast<size_t>(rows) * static_cast<size_t>(X.cols));
  for (int32_t i = 0; i < rows && i < X.cols; ++i) X.real(i, i) = 1;
}

// Reduction of the rows x n matrix W to the real bidiagonal (b, c): b[k] the diagonal, c[k] the
// superdiagonal between k-1 and k (c[0] = 0).
void bidiagonalise(const Planes &W, int32_t rows, int32_t n, double *b, double *c) {
  c[0] = 0;
  for (int32_t k = 0; k < n; ++k) {
    double z = 0;
    for (int32_t i = k; i < rows; ++i) z += numkernel::norm2(W.get(i, k));
    b[k] = 0;
    if (!(z <= kTiny)) { // a NaN norm goes on into the bidiagonal, which then cannot converge
      const double alpha = std::sqrt(z);
      b[k] = alpha;
      const Cx x0 = W.get(k, k), q = phaseOf(x0);
      const Cx v0 = x0 + alpha * q;
      W.set(k, k, v0);
      const double beta = 1 / (alpha * numkernel::modulus(v0));
      for (int32_t j = k + 1; j < n; ++j) { // H_k on column j
        Cx s;
        for (int32_t i = k; i < rows; ++i) s = s + numkernel::conj(W.get(i, k)) * W.get(i, j);
        s = beta * s;
        for (int32_t i = k; i < rows; ++i) W.set(i, j, W.get(i, j) - s * W.get(i, k));
      }
      const Cx f = -numkernel::conj(q);
      for (int32_t j = k + 1; j < n; ++j) W.set(k, j, f * W.get(k, j));
    }
    if (k + 1 >= n) break;
    z = 0;
    for (int32_t j = k + 1; j < n; ++j) z += numkernel::norm2(W.get(k, j));
    c[k + 1] = 0;
    if (!(z <= kTiny)) { // a NaN norm goes on into the bidiagonal, which then cannot converge
      const double alpha = std::sqrt(z);
      c[k + 1] = alpha;
      const Cx y0 = W.get(k, k + 1), q = phaseOf(y0);
      const Cx s0 = y0 + alpha * q;
      W.set(k, k + 1, s0);
      const double beta = 1 / (alpha * numkernel::modulus(s0));
      for (int32_t i = k + 1; i < rows; ++i) { // G_k on row i
        Cx t;
        for (int32_t j = k + 1; j < n; ++j) t = t + W.get(i, j) * numkernel::conj(W.get(k, j));
        t = beta * t;
        for (int32_t j = k + 1; j < n; ++j) W.set(i, j, W.get(i, j) - t * W.get(k, j));
      }
      const Cx f = -numkernel::conj(q);
      for (int32_t i = k + 1; i < rows; ++i) W.set(i, k + 1, f * W.get(i, k + 1));
    }
  }
}

// The targets of the bidiagonal's rotations: the real planes of U and V over their first n rows
// (the planes start as identities, so the rotations keep the imaginary planes zero).
struct RealPlane {
  const Planes *X;
  int32_t rows;
};
void rotateColumns(void *target, int32_t c1, int32_t c2, double c, double s) {
  const RealPlane &t = *static_cast<const RealPlane *>(target);
  for (int32_t j = 0; j < t.rows; ++j) {
    const double y = t.X->real(j, c1), z = t.X->real(j, c2);
    t.X->real(j, c1) = y * c + z * s;
    t.X->real(j, c2) = z * c - y * s;
  }
}
void negateColumn(void *target, int32_t k) {
  const RealPlane &t = *static_cast<const RealPlane *>(target);
  for (int32_t j = 0; j < t.rows; ++j) t.X->real(j, k) = -t.X->real(j, k);
}

void swapColumns(const Planes &X, int32_t n, int32_t a, int32_t b) {
  for (int32_t j = 0; j < n; ++j) {
    const double t = X.real(j, a);
    X.real(j, a) = X.real(j, b);
    X.real(j, b) = t;
  }
}

// U <- H_0*D_0^H*...*H_{n-1}*D_{n-1}^H*U over the first rows rows and all its columns.
void applyLeftReflectors(const Planes &W, int32_t rows, int32_t n, const double *b, const Planes &U) {
  for (int32_t k = n - 1; k >= 0; --k) {
    if (b[k] == 0) continue;
    const Cx v0 = W.get(k, k), q = phaseOf(v0);
    for (int32_t j = 0; j < U.cols; ++j) U.set(k, j, -1.0 * (q * U.get(k, j))); // conj(-conj(q)) = -q
    const double beta = 1 / (b[k] * numkernel::modulus(v0));
    for (int32_t j = 0; j < U.cols; ++j) {
      Cx s;
      for (int32_t i = k; i < rows; ++i) s = s + numkernel::conj(W.get(i, k)) * U.get(i, j);
      s = beta * s;
      for (int32_t i = k; i < rows; ++i) U.set(i, j, U.get(i, j) - s * W.get(i, k));
    }
  }
}

// V <- G_0*E_0*...*G_{n-2}*E_{n-2}*V (n rows).
void applyRightReflectors(const Planes &W, int32_t n, const double *c, const Planes &V) {
  for (int32_t k = n - 2; k >= 0; --k) {
    if (c[k + 1] == 0) continue;
    const Cx s0 = W.get(k, k + 1), q = phaseOf(s0);
    const Cx f = -numkernel::conj(q);
    for (int32_t j = 0; j < V.cols; ++j) V.set(k + 1, j, f * V.get(k + 1, j));
    const double beta = 1 / (c[k + 1] * numkernel::modulus(s0));
    for (int32_t j = 0; j < V.cols; ++j) {
      Cx t;
      for (int32_t l = k + 1; l < n; ++l) t = t + W.get(k, l) * V.get(l, j);
      t = beta * t;
      for (int32_t i = k + 1; i < n; ++i) V.set(i, j, V.get(i, j) - t * numkernel::conj(W.get(k, i)));
    }
  }
}

// Multiplies the rows x n planes of W by the power of four that brings their largest part into
// [1, 4) (no further than 2^1022: a subnormal largest part stays small); returns it. The
// reduction's test for a zero column or row (squared norm at most kTiny) is absolute, so it is
// taken on a matrix of size 1: a tiny matrix keeps the columns that are small only beside 1.
// An even power of two scales every square root exactly too: but for that test, and for
// elements that fall below the smallest normal double, the scaling changes no bit.
double scaleIntoRange(const Planes &W, int32_t rows, int32_t n) {
  const int64_t count = static_cast<int64_t>(rows) * n;
  double largest = 0;
  for (int64_t i = 0; i < count; ++i) largest = std::fmax(largest, std::fmax(std::fabs(W.re[i]), std::fabs(W.im[i])));
  if (!(largest > 0) || !std::isfinite(largest)) return 1;
  int exponent = std::ilogb(largest);
  exponent -= exponent & 1;
  if (exponent < -1022) exponent = -1022;
  if (exponent == 0) return 1;
  const double factor = std::ldexp(1.0, -exponent);
  for (int64_t i = 0; i < count; ++i) {
    W.re[i] *= factor;
    W.im[i] *= factor;
  }
  return factor;
}

} // namespace

int64_t SvdComplex358WorkSize(int32_t m, int32_t n, bool wantU, int32_t nv) {
  const int64_t square = 2 * static_cast<int64_t>(n) * n;
  int64_t size = 4 * static_cast<int64_t>(n);
  if (m < n) size += square;
  if (m < n && wantU) size += square;
  if (nv < n) size += square;
  return size;
}

int32_t SvdComplex358(double *Are, double *Aim, int32_t m, int32_t n, double *s, double *Ure, double *Uim, int32_t nu,
                      double *Vre, double *Vim, int32_t nv, double *work) {
  if (n < 1) return 1;
  const bool wide = m < n, wantU = Ure != nullptr && nu > 0, wantV = Vre != nullptr && nv > 0;
  const int32_t rows = wide ? n : m;
  const int64_t square = static_cast<int64_t>(n) * n;
  double *next = work;
  Planes W{Are, Aim, n};
  if (wide) { // the n x n copy padded with zero rows
    W = {next, next + square, n};
    std::memset(next, 0, sizeof(double) * 2 * static_cast<size_t>(square));
    std::memcpy(W.re, Are, sizeof(double) * static_cast<size_t>(m) * static_cast<size_t>(n));
    std::memcpy(W.im, Aim, sizeof(double) * static_cast<size_t>(m) * static_cast<size_t>(n));
    next += 2 * square;
  }
  Planes U{Ure, Uim, nu};
  if (wantU && wide) {
    U = {next, next + square, n};
    next += 2 * square;
  }
  Planes V{Vre, Vim, nv};
  if (wantV && nv < n) {
    V = {next, next + square, n};
    next += 2 * square;
  }
  double *d = next, *e = next + n, *b = next + 2 * static_cast<int64_t>(n), *c = next + 3 * static_cast<int64_t>(n);

  const double factor = scaleIntoRange(W, rows, n);
  bidiagonalise(W, rows, n, b, c);
  double largest = 0;
  for (int32_t k = 0; k < n; ++k) {
    d[k] = b[k];
    e[k] = c[k];
    if (b[k] + c[k] > largest) largest = b[k] + c[k];
  }
  if (wantU) setIdentity(U, rows);
  if (wantV) setIdentity(V, n);
  RealPlane left{&U, n}, right{&V, n};
  if (!DiagonaliseBidiagonal(d, e, n, largest, BidiagonalVectors{rotateColumns, negateColumn, wantU ? &left : nullptr, wantV ? &right : nullptr}))
    return 0;

  for (int32_t k = 0; k < n; ++k) { // selection sort, descending
    int32_t p = k;
    for (int32_t j = k + 1; j < n; ++j)
      if (d[j] > d[p]) p = j;
    if (p == k) continue;
    const double t = d[k];
    d[k] = d[p];
    d[p] = t;
    if (wantV) swapColumns(V, n, k, p);
    if (wantU) swapColumns(U, n, k, p);
  }
  if (wantU) applyLeftReflectors(W, rows, n, b, U);
  if (wantV) applyRightReflectors(W, n, c, V);

  if (wantU && wide)
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < nu; ++j) numkernel::store(Ure, Uim, static_cast<int64_t>(i) * nu + j, U.get(i, j));
  if (wantV && nv < n)
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < nv; ++j) numkernel::store(Vre, Vim, static_cast<int64_t>(i) * nv + j, V.get(i, j));
  for (int32_t k = 0; k < n; ++k) s[k] = d[k] / factor;
  return 1;
}

int32_t SvdComplex(const double *Are, const double *Aim, int32_t m, int32_t n, double *s, double *work) {
  if (n < 1) return 1;
  const int32_t rows = 2 * m, cols = 2 * n;
  double *B = work + 3 * static_cast<int64_t>(n) + 1;
  double *w = B + static_cast<int64_t>(rows) * cols;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const double re = Are[static_cast<int64_t>(i) * n + j], im = Aim[static_cast<int64_t>(i) * n + j];
      B[static_cast<int64_t>(i) * cols + j] = re;
      B[static_cast<int64_t>(i) * cols + n + j] = -im;
      B[static_cast<int64_t>(m + i) * cols + j] = im;
      B[static_cast<int64_t>(m + i) * cols + n + j] = re;
    }
  if (!SvdRealValues(B, rows, cols, w, work)) return 0;
  for (int32_t i = 0; i < n; ++i) s[i] = w[2 * i];
  return 1;
}
