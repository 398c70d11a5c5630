// Helpers of the numerical kernels' tests: deterministic test matrices, products of row-major
// real and complex matrices, and the residual and orthogonality measures that the tests compare
// against a tolerance (the facts a factorisation must satisfy, independent of its rounding).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace numtest {

using Cplx = std::complex<double>;
using Real = std::vector<double>;
using CMat = std::vector<Cplx>;

// Deterministic values in [-1, 1).
inline Real randomMatrix(int32_t rows, int32_t cols, uint32_t seed) {
  Real a(static_cast<size_t>(rows) * cols);
  uint32_t s = seed * 2654435761u + 12345u;
  for (double &x : a) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<double>(s >> 8) / 8388608.0 - 1.0;
  }
  return a;
}

inline CMat randomComplex(int32_t rows, int32_t cols, uint32_t seed) {
  const Real re = randomMatrix(rows, cols, seed), im = randomMatrix(rows, cols, seed + 977);
  CMat a(re.size());
  for (size_t k = 0; k < a.size(); ++k) a[k] = {re[k], im[k]};
  return a;
}

inline Real identity(int32_t n) {
  Real q(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) q[static_cast<size_t>(i) * n + i] = 1;
  return q;
}

// C (m x n) = A (m x k) * B (k x n).
template <typename T> std::vector<T> multiply(const std::vector<T> &A, const std::vector<T> &B, int32_t m, int32_t k, int32_t n) {
  std::vector<T> C(static_cast<size_t>(m) * n, T{});
  for (int32_t i = 0; i < m; ++i)
    for (int32_t l = 0; l < k; ++l)
      for (int32_t j = 0; j < n; ++j) C[static_cast<size_t>(i) * n + j] += A[static_cast<size_t>(i) * k + l] * B[static_cast<size_t>(l) * n + j];
  return C;
}

// The conjugate transpose (the transpose for real matrices) of an m x n matrix.
inline Real adjoint(const Real &A, int32_t m, int32_t n) {
  Real T(A.size());
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) T[static_cast<size_t>(j) * m + i] = A[static_cast<size_t>(i) * n + j];
  return T;
}
inline CMat adjoint(const CMat &A, int32_t m, int32_t n) {
  CMat T(A.size());
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) T[static_cast<size_t>(j) * m + i] = std::conj(A[static_cast<size_t>(i) * n + j]);
  return T;
}

inline double magnitude(double x) { return std::fabs(x); }
inline double magnitude(Cplx x) { return std::abs(x); }

// Largest elementwise difference.
template <typename T> double maxDiff(const std::vector<T> &A, const std::vector<T> &B) {
  double d = 0;
  for (size_t k = 0; k < A.size(); ++k) d = std::fmax(d, magnitude(A[k] - B[k]));
  return A.size() == B.size() ? d : INFINITY;
}

// ||Q^H*Q - I|| for an m x n Q (columns orthonormal).
template <typename T> double orthogonalityError(const std::vector<T> &Q, int32_t m, int32_t n) {
  const std::vector<T> QhQ = multiply(adjoint(Q, m, n), Q, n, m, n);
  double d = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) d = std::fmax(d, magnitude(QhQ[static_cast<size_t>(i) * n + j] - T(i == j ? 1.0 : 0.0)));
  return d;
}

// Planes of a complex matrix and back.
inline void split(const CMat &A, Real &re, Real &im) {
  re.resize(A.size());
  im.resize(A.size());
  for (size_t k = 0; k < A.size(); ++k) {
    re[k] = A[k].real();
    im[k] = A[k].imag();
  }
}
inline CMat join(const double *re, const double *im, size_t count) {
  CMat A(count);
  for (size_t k = 0; k < count; ++k) A[k] = {re[k], im ? im[k] : 0.0};
  return A;
}

} // namespace numtest
