// The Bartels-Stewart method for A*X + X*B + C = 0: A = U*H*U' (Hessenberg, or the real Schur
// form S when B is absent and the equation is A*X + X*A' + C = 0), B = V*T*V' with T lower
// quasi-triangular (the transposed real Schur form of B'), C' = -U'*C*V, then H*Y + Y*T = C' is
// solved column by column from the last: an n x n system for each 1 x 1 diagonal element of T,
// one 2n x 2n system for the two columns of each 2 x 2 block; finally X = U*Y*V'.
//
// The discrete equation A*X*A' - X + C = 0 becomes the continuous one for the Cayley transform
// Ac = (A + I)^-1*(A - I) with C replaced by (Ac - I)*C*(Ac - I)'/2.
#include <cstring>
#include <utility>

#include "builtins/builtins.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/matrix_equation_kernels.h"

namespace {

inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

void transposeSquare(double *X, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) std::swap(X[at(i, j, n)], X[at(j, i, n)]);
}

// Y (n x m) = X (n x m) * W (m x m), or X * W' when transposed.
void multiplyRight(const double *X, const double *W, bool transposed, int32_t n, int32_t m, double *Y) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < m; ++j) {
      double sum = 0;
      for (int32_t l = 0; l < m; ++l) sum += X[at(i, l, m)] * (transposed ? W[at(j, l, m)] : W[at(l, j, m)]);
      Y[at(i, j, m)] = sum;
    }
}

// Y (n x m) = scale * W' * X for W n x n (transposed) or W * X.
void multiplyLeft(const double *W, const double *X, bool transposed, double scale, int32_t n, int32_t m, double *Y) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < m; ++j) {
      double sum = 0;
      for (int32_t l = 0; l < n; ++l) sum += (transposed ? W[at(l, i, n)] : W[at(i, l, n)]) * X[at(l, j, m)];
      Y[at(i, j, m)] = scale * sum;
    }
}

struct Equation {
  const double *H;   // n x n, Hessenberg or quasi-triangular
  const double *T;   // T(k, j): B (lower quasi-triangular) or S(j, k)
  bool transposedT;  // T(k, j) is T[j][k]
  int32_t n, m;
  double t(int32_t k, int32_t j) const { return transposedT ? T[at(j, k, m)] : T[at(k, j, m)]; }
};

// H*Y + Y*T = C (n x m, in Y's place: Y enters holding C). system: 4n^2, rhs: 2n, pivots: 2n words.
void solveColumns(const Equation &e, double *Y, double *system, double *rhs, uint32_t *pivots) {
  const int32_t n = e.n, m = e.m;
  for (int32_t j = m - 1; j >= 0;) {
    const bool block = j > 0 && e.t(j - 1, j) != 0;
    const int32_t first = block ? j - 1 : j, size = block ? 2 * n : n;
    for (int32_t c = first; c <= j; ++c) // right-hand side: c'_c - sum_{k>j} y_k*T(k, c)
      for (int32_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int32_t k = j + 1; k < m; ++k) sum += Y[at(i, k, m)] * e.t(k, c);
        rhs[(c - first) * n + i] = Y[at(i, c, m)] - sum;
      }
    std::memset(system, 0, sizeof(double) * static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int32_t bi = 0; bi <= j - first; ++bi)
      for (int32_t bj = 0; bj <= j - first; ++bj) {
        const double coupling = e.t(first + bj, first + bi); // block (bi, bj) multiplies y_{first+bj}
        for (int32_t i = 0; i < n; ++i) {
          double *row = system + at(bi * n + i, bj * n, size);
          if (bi == bj)
            for (int32_t l = 0; l < n; ++l) row[l] = e.H[at(i, l, n)];
          row[i] += coupling;
        }
      }
    BackDivRealMatrix(system, rhs, size, 1, pivots, 0);
    for (int32_t c = first; c <= j; ++c)
      for (int32_t i = 0; i < n; ++i) Y[at(i, c, m)] = rhs[(c - first) * n + i];
    j = first - 1;
  }
}

} // namespace

int64_t LyapRealTempSize(int32_t n, int32_t m) {
  const int64_t nn = n, mm = m;
  int64_t rest = nn > mm ? nn : mm;
  if (nn * mm > rest) rest = nn * mm;
  if (nn * mm + 4 * nn + 4 * nn * nn > rest) rest = nn * mm + 4 * nn + 4 * nn * nn;
  return nn * nn + mm * mm + rest;
}

int32_t LyapReal(double *A, int32_t n, double *B, int32_t m, double *C, double *work) {
  if (n < 1 || m < 1) return 1;
  double *U = work, *V = work + static_cast<int64_t>(n) * n, *rest = V + static_cast<int64_t>(m) * m;
  double *Y = rest, *pivots = Y + static_cast<int64_t>(n) * m, *system = pivots + 2 * static_cast<int64_t>(n);
  double *rhs = system + 4 * static_cast<int64_t>(n) * n;
  Equation e{A, nullptr, false, n, m};
  const double *Vright = U;
  if (B) {
    HessenbergReal(A, n, U, rest);
    transposeSquare(B, m);
    if (!SchurReal(B, m, V, nullptr, rest)) return 0;
    transposeSquare(B, m);
    e.T = B;
    Vright = V;
  } else {
    if (!SchurReal(A, n, U, nullptr, rest)) return 0;
    e.T = A;
    e.transposedT = true;
  }
  multiplyRight(C, Vright, false, n, m, Y); // C' = -U'*(C*V)
  multiplyLeft(U, Y, true, -1, n, m, C);
  std::memcpy(Y, C, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(m));
  solveColumns(e, Y, system, rhs, reinterpret_cast<uint32_t *>(pivots));
  multiplyLeft(U, Y, false, 1, n, m, C); // X = (U*Y)*V', a row at a time through Y's area
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(Y, C + at(i, 0, m), sizeof(double) * static_cast<size_t>(m));
    for (int32_t j = 0; j < m; ++j) {
      double sum = 0;
      for (int32_t l = 0; l < m; ++l) sum += Y[l] * Vright[at(j, l, m)];
      C[at(i, j, m)] = sum;
    }
  }
  return 1;
}

int32_t DLyapReal(double *A, int32_t n, double *C, double *work) {
  if (n < 1) return 1;
  const int64_t square = static_cast<int64_t>(n) * n;
  double *W = work, *pivots = work + square, *G = pivots + n, *product = G + square;
  std::memcpy(W, A, sizeof(double) * static_cast<size_t>(square));
  for (int32_t i = 0; i < n; ++i) {
    W[at(i, i, n)] += 1;
    A[at(i, i, n)] -= 1;
  }
  BackDivRealMatrix(W, A, n, n, reinterpret_cast<uint32_t *>(pivots), 0); // A <- Ac
  std::memcpy(G, A, sizeof(double) * static_cast<size_t>(square));
  for (int32_t i = 0; i < n; ++i) G[at(i, i, n)] -= 1;
  multiplyLeft(G, C, false, 1, n, n, product); // C <- 0.5*(G*C)*G'
  multiplyRight(product, G, true, n, n, C);
  for (int64_t k = 0; k < square; ++k) C[k] *= 0.5;
  return LyapReal(A, n, nullptr, n, C, work);
}
