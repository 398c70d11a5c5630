// care, dare, lyap and dlyap: algebraic Riccati equations by the Schur method and Lyapunov and
// Sylvester equations by the kernels of numerics/linalg/lyapunov_kernels.cpp.
//
// care builds the Hamiltonian [E, G; F, -E'] (E = A - B*R^-1*N', G = -B*R^-1*B' or -S,
// F = -Q + N*R^-1*N'), dare the symplectic matrix [A + G*A^-T*Q, -G*A^-T; -A^-T*Q, A^-T]
// (G = B*R^-1*B'); its real Schur form (complex when a complex pair remains) is reordered by
// swapping adjacent diagonal entries until the stable eigenvalues (real part <= 0 for care,
// modulus <= 1 for dare) come first, and X = U21*U11^-1 from the Schur vectors. A problem
// without exactly n stable eigenvalues has no stabilising solution and is refused (107).
// All working matrices live in one scratch area carved by a bump pointer.
#include <cmath>
#include <cstring>
#include <utility>

#include "builtins/builtins.h"
#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/linear_algebra_functions.h"
#include "numerics/linalg/matrix_equation_kernels.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"

using numargs::Matrix;
using numargs::matrixAt;
using numargs::at;
using numkernel::Cx;

namespace {

// Hands out consecutive pieces of a scratch area.
struct Pool {
  double *next;
  double *take(int64_t count) {
    double *p = next;
    next += count;
    return p;
  }
};

double *copyOf(Pool &pool, const double *src, int64_t count) {
  double *p = pool.take(count);
  std::memcpy(p, src, sizeof(double) * static_cast<size_t>(count));
  return p;
}

// The transpose of an rows x cols matrix.
double *transposed(Pool &pool, const double *src, int32_t rows, int32_t cols) {
  double *p = pool.take(static_cast<int64_t>(rows) * cols);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) p[at(j, i, rows)] = src[at(i, j, cols)];
  return p;
}

// A * B for A rows x inner and B inner x cols.
double *product(Pool &pool, const double *A, const double *B, int32_t rows, int32_t inner, int32_t cols) {
  double *p = pool.take(static_cast<int64_t>(rows) * cols);
  MultRealMatrices(rows, inner, cols, A, B, p);
  return p;
}

// X * R^-1 for X rows x m (R m x m, copied).
double *rightDivide(Pool &pool, const double *X, const double *R, int32_t rows, int32_t m, uint32_t *perm) {
  double *result = copyOf(pool, X, static_cast<int64_t>(rows) * m);
  DivRealMatrix(copyOf(pool, R, static_cast<int64_t>(m) * m), result, m, rows, perm);
  return result;
}

// Writes the n x n block scale*src (transposed when asked) at block row br, column bc of the
// 2n x 2n real plane H.
void putBlock(double *H, int32_t n, int32_t br, int32_t bc, const double *src, double scale, bool transpose) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) H[at(br * n + i, bc * n + j, 2 * n)] = scale * (transpose ? src[at(j, i, n)] : src[at(i, j, n)]);
}

struct Arguments {
  Matrix A, B, Q, R, N;
  bool hasR = false, hasN = false, sForm = false;
};

// The Hamiltonian of care in H (2n x 2n real plane).
void buildHamiltonian(const Arguments &a, int32_t n, int32_t m, double *H, Pool pool, uint32_t *perm) {
  const int64_t square = static_cast<int64_t>(n) * n;
  const double *E = a.A.re;
  double *G = nullptr;
  double *F = copyOf(pool, a.Q.re, square);
  for (int64_t k = 0; k < square; ++k) F[k] = -F[k];
  if (a.sForm) {
    G = copyOf(pool, a.B.re, square);
    for (int64_t k = 0; k < square; ++k) G[k] = -G[k];
  } else {
    const double *BR = a.hasR ? rightDivide(pool, a.B.re, a.R.re, n, m, perm) : a.B.re;
    G = product(pool, BR, transposed(pool, a.B.re, n, m), n, m, n);
    for (int64_t k = 0; k < square; ++k) G[k] = -G[k];
    if (a.hasN) {
      const double *Nt = transposed(pool, a.N.re, n, m);
      double *BRN = product(pool, BR, Nt, n, m, n);
      double *Ecopy = copyOf(pool, a.A.re, square);
      for (int64_t k = 0; k < square; ++k) Ecopy[k] -= BRN[k];
      E = Ecopy;
      const double *NR = a.hasR ? rightDivide(pool, a.N.re, a.R.re, n, m, perm) : a.N.re;
      const double *NRN = product(pool, NR, Nt, n, m, n);
      for (int64_t k = 0; k < square; ++k) F[k] += NRN[k];
    }
  }
  putBlock(H, n, 0, 0, E, 1, false);
  putBlock(H, n, 0, 1, G, 1, false);
  putBlock(H, n, 1, 0, F, 1, false);
  putBlock(H, n, 1, 1, E, -1, true);
}

// The symplectic matrix of dare in H.
void buildSymplectic(const Arguments &a, int32_t n, int32_t m, double *H, Pool pool, uint32_t *perm) {
  const int64_t square = static_cast<int64_t>(n) * n;
  const double *BR = a.hasR ? rightDivide(pool, a.B.re, a.R.re, n, m, perm) : a.B.re;
  const double *G = product(pool, BR, transposed(pool, a.B.re, n, m), n, m, n);
  const double *At = transposed(pool, a.A.re, n, n);
  double *AinvTQ = copyOf(pool, a.Q.re, square); // A^-T*Q
  BackDivRealMatrix(copyOf(pool, At, square), AinvTQ, n, n, perm, 0);
  double *AinvT = pool.take(square); // I*(A')^-1
  for (int64_t k = 0; k < square; ++k) AinvT[k] = 0;
  for (int32_t i = 0; i < n; ++i) AinvT[at(i, i, n)] = 1;
  DivRealMatrix(copyOf(pool, At, square), AinvT, n, n, perm);
  double *GAinvT = copyOf(pool, G, square); // G*(A')^-1
  DivRealMatrix(copyOf(pool, At, square), GAinvT, n, n, perm);
  double *topLeft = product(pool, G, AinvTQ, n, n, n);
  for (int64_t k = 0; k < square; ++k) topLeft[k] += a.A.re[k];
  putBlock(H, n, 0, 0, topLeft, 1, false);
  putBlock(H, n, 0, 1, GAinvT, -1, false);
  putBlock(H, n, 1, 0, AinvTQ, -1, false);
  putBlock(H, n, 1, 1, AinvT, 1, false);
}

// Swaps the adjacent diagonal entries i, i+1 of the upper triangular T (planes, order N) by a
// rotation whose first column is the eigenvector of the second entry, also applied to U.
void swapDiagonal(double *Tre, double *Tim, double *Ure, double *Uim, int32_t N, int32_t i) {
  const Cx a = numkernel::load(Tre, Tim, at(i, i, N)), b = numkernel::load(Tre, Tim, at(i + 1, i + 1, N));
  const Cx c = numkernel::load(Tre, Tim, at(i, i + 1, N));
  double cs = 0;
  Cx sn{1, 0};
  if (!numkernel::isZero(c)) { // a zero coupling: the entries are exchanged by a plain permutation
    const Cx t = numkernel::divide(b - a, c);
    const double tt = numkernel::norm2(t);
    if (std::isfinite(tt)) {
      cs = 1 / std::sqrt(1 + tt);
      sn = cs * t;
    }
  }
  const Cx snBar = numkernel::conj(sn);
  const auto columns = [&](double *re, double *im, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
      const Cx x = numkernel::load(re, im, at(r, i, N)), y = numkernel::load(re, im, at(r, i + 1, N));
      numkernel::store(re, im, at(r, i, N), cs * x + sn * y);
      numkernel::store(re, im, at(r, i + 1, N), cs * y - snBar * x);
    }
  };
  columns(Ure, Uim, N);
  columns(Tre, Tim, i + 2);
  for (int32_t j = i; j < N; ++j) {
    const Cx x = numkernel::load(Tre, Tim, at(i, j, N)), y = numkernel::load(Tre, Tim, at(i + 1, j, N));
    numkernel::store(Tre, Tim, at(i, j, N), cs * x + snBar * y);
    numkernel::store(Tre, Tim, at(i + 1, j, N), cs * y - sn * x);
  }
}

// Brings the entries with key <= 0 to the front by adjacent swaps; false when they are not
// exactly half of them.
bool orderStableFirst(double *Tre, double *Tim, double *Ure, double *Uim, int32_t N, double *key) {
  for (;;) {
    int32_t i = 0;
    while (i + 1 < N && !(key[i] > 0 && key[i + 1] <= 0)) ++i;
    if (i + 1 >= N) break;
    swapDiagonal(Tre, Tim, Ure, Uim, N, i);
    std::swap(key[i], key[i + 1]);
  }
  int32_t stable = 0;
  for (int32_t i = 0; i < N; ++i)
    if (key[i] <= 0) ++stable;
  return 2 * stable == N;
}

int32_t readArguments(KRNContext *ctx, int32_t nargin, bool isCare, Arguments *a) {
  const int32_t rc = [&] {
    int32_t r = matrixAt(ctx, nargin - 1, &a->A, KRNErrWrongType);
    if (r == KRNOk) r = matrixAt(ctx, nargin - 2, &a->B, KRNErrWrongType);
    if (r == KRNOk) r = matrixAt(ctx, nargin - 3, &a->Q, KRNErrWrongType);
    if (r == KRNOk && nargin >= 4) r = matrixAt(ctx, nargin - 4, &a->R, KRNErrWrongType);
    if (r == KRNOk && nargin >= 5) r = matrixAt(ctx, nargin - 5, &a->N, KRNErrWrongType);
    return r;
  }();
  if (rc != KRNOk) return rc;
  a->hasR = nargin >= 4;
  a->hasN = isCare && nargin >= 5;
  if (a->sForm && !a->B.square()) return KRNErrNonSquare;
  const int32_t n = a->B.m, m = a->B.n;
  if (a->A.m != n || a->A.n != n || a->Q.m != n || a->Q.n != n) return KRNErrIncompatibleSize;
  if (a->hasR && (a->R.m != m || a->R.n != m)) return KRNErrIncompatibleSize;
  if (a->hasN && (a->N.m != n || a->N.n != m)) return KRNErrIncompatibleSize;
  return KRNOk;
}

} // namespace

int32_t XF_Are(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  const bool isCare = reinterpret_cast<uintptr_t>(userData) == 'c';
  if (KRN_CheckArgTypes(ctx, nargin, "R+") != KRNOk && KRN_CheckArgTypes(ctx, nargin, "RRRL") != KRNOk)
    return KRNErrWrongArgTypes;
  const int32_t outs = numargs::outputCount(nargout);
  Arguments args;
  if (isCare && nargin == 4 && KRN_IsLogicalArray(ctx, 0)) {
    uint8_t sForm = 0;
    if (const int32_t rc = KRN_GetBoolean(ctx, 0, &sForm)) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
    --nargin;
    args.sForm = sForm != 0;
    if (args.sForm && outs > 2) return KRNErrTooManyArgout;
  }
  if (const int32_t rc = readArguments(ctx, nargin, isCare, &args)) return rc;
  const int32_t n = args.B.m, m = args.B.n, N = 2 * n;
  if (n == 0) {
    KRN_RemoveObjects(ctx, 0, nargin);
    for (int32_t k = 0; k < outs; ++k)
      if (const int32_t rc = KRN_PushEmptyArray(ctx)) return rc;
    return KRNOk;
  }
  const int64_t square = static_cast<int64_t>(n) * n, nm = static_cast<int64_t>(n) * m, mm = static_cast<int64_t>(m) * m;
  const int64_t big = static_cast<int64_t>(N) * N;
  const int64_t perms = (n > m ? n : m) + 1;
  const int64_t phase = 12 * square + 8 * nm + 4 * mm + 8;
  const int64_t outputs = square + 2 * static_cast<int64_t>(n) + nm;
  double *area = nullptr;
  if (const int32_t rc = numargs::scratch(ctx, 4 * big + 2 * N + perms + phase, outputs, &area)) return rc;
  Pool pool{area};
  double *Hre = pool.take(big), *Him = pool.take(big), *Ure = pool.take(big), *Uim = pool.take(big);
  double *key = pool.take(N), *work = pool.take(N);
  uint32_t *perm = reinterpret_cast<uint32_t *>(pool.take(perms));
  std::memset(Hre, 0, sizeof(double) * static_cast<size_t>(4 * big));
  if (isCare) buildHamiltonian(args, n, m, Hre, pool, perm);
  else buildSymplectic(args, n, m, Hre, pool, perm);

  uint8_t complexBlocks = 0;
  if (!SchurReal(Hre, N, Ure, &complexBlocks, work)) return KRNErrNoConvergence;
  if (complexBlocks) SchurRealToComplex(Hre, Him, Ure, Uim, N);
  for (int32_t i = 0; i < N; ++i) {
    const Cx d = numkernel::load(Hre, Him, at(i, i, N));
    key[i] = isCare ? d.re : numkernel::norm2(d) - 1;
  }
  if (!orderStableFirst(Hre, Him, Ure, Uim, N, key)) return KRNErrBadArg;

  // X = U21*U11^-1 (real part).
  double *U11 = pool.take(2 * square), *U21 = pool.take(2 * square);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      U11[at(i, j, n)] = Ure[at(i, j, N)];
      U11[square + at(i, j, n)] = Uim[at(i, j, N)];
      U21[at(i, j, n)] = Ure[at(n + i, j, N)];
      U21[square + at(i, j, n)] = Uim[at(n + i, j, N)];
    }
  if (complexBlocks) DivComplexMatrix(U11, U21, n, n, perm);
  else DivRealMatrix(U11, U21, n, n, perm);
  const double *X = U21;

  // K: ((X*B + N)*R^-1)' for care; (R + B'*X*B)^-1*B'*X*A for dare.
  double *K = nullptr;
  if (outs >= 3) {
    if (isCare) {
      double *XBN = product(pool, X, args.B.re, n, n, m);
      if (args.hasN)
        for (int64_t k = 0; k < nm; ++k) XBN[k] += args.N.re[k];
      if (args.hasR) DivRealMatrix(args.R.re, XBN, m, n, perm);
      K = transposed(pool, XBN, n, m);
    } else {
      const double *BX = product(pool, transposed(pool, args.B.re, n, m), X, m, n, n);
      double *W = product(pool, BX, args.B.re, m, n, m);
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j) W[at(i, j, m)] += args.hasR ? args.R.re[at(i, j, m)] : (i == j ? 1 : 0);
      K = product(pool, BX, args.A.re, m, n, n);
      BackDivRealMatrix(W, K, m, n, perm, 0);
    }
  }
  // Outputs deepest first: K, L, X.
  Matrix out;
  if (outs >= 3) {
    if (const int32_t rc = numargs::pushZeros(ctx, m, n, false, &out)) return rc;
    std::memcpy(out.re, K, sizeof(double) * static_cast<size_t>(nm));
  }
  if (outs >= 2) {
    if (const int32_t rc = numargs::pushZeros(ctx, n, 1, complexBlocks != 0, &out)) return rc;
    for (int32_t i = 0; i < n; ++i) {
      out.re[i] = Hre[at(i, i, N)];
      if (complexBlocks) out.im[i] = Him[at(i, i, N)];
    }
  }
  if (const int32_t rc = numargs::pushZeros(ctx, n, n, false, &out)) return rc;
  std::memcpy(out.re, X, sizeof(double) * static_cast<size_t>(square));
  KRN_RemoveObjects(ctx, outs, nargin);
  return KRNOk;
}

int32_t XF_Lyap(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, "RR[R") != KRNOk) return KRNErrWrongArgTypes;
  Matrix a, b, c;
  matrixAt(ctx, nargin - 1, &a, KRNErrWrongType);
  matrixAt(ctx, 0, &c, KRNErrWrongType);
  const bool sylvester = nargin == 3;
  if (sylvester) matrixAt(ctx, 1, &b, KRNErrWrongType);
  const int32_t n = c.m, m = c.n;
  if (a.m != n || a.n != n) return KRNErrIncompatibleSize;
  if (sylvester ? (b.m != m || b.n != m) : m != n) return KRNErrIncompatibleSize;
  if (!c.empty()) {
    double *work = nullptr;
    if (const int32_t rc = numargs::scratch(ctx, LyapRealTempSize(n, m), 0, &work)) return rc;
    if (!LyapReal(a.re, n, sylvester ? b.re : nullptr, m, c.re, work)) return KRNErrNoConvergence;
  }
  KRN_RemoveObjects(ctx, 1, nargin - 1);
  return KRNOk;
}

int32_t XF_DLyap(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, "RR") != KRNOk) return KRNErrWrongArgTypes;
  Matrix a, c;
  matrixAt(ctx, 1, &a, KRNErrWrongType);
  matrixAt(ctx, 0, &c, KRNErrWrongType);
  if (!c.square() || a.m != c.m || a.n != c.n) return KRNErrBadSize;
  if (!c.empty()) {
    double *work = nullptr;
    if (const int32_t rc = numargs::scratch(ctx, LyapRealTempSize(c.n, c.n), 0, &work)) return rc;
    if (!DLyapReal(a.re, c.n, c.re, work)) return KRNErrNoConvergence;
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}
