// The eigenvalue and Schur kernels: worked 2 x 2 cases, eigenvalues of matrices built with known
// spectra (Q*T*Q' with an orthogonal Q made here), residuals A*V - V*D and U*T*U' - A with
// orthogonality of V and U, the structure of the Schur forms, balancing's worked example,
// Parlett's recurrence against f(A) = A*A, and non-convergence answered instead of hidden.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "numerics/linalg/eigen_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using namespace numtest;

constexpr double kEps = 2.220446049250313e-16;

// An orthogonal matrix: the product of two reflectors I - 2uu'/u'u.
Real orthogonal(int32_t n, uint32_t seed) {
  Real Q = identity(n);
  for (int r = 0; r < 2; ++r) {
    const Real u = randomMatrix(n, 1, seed + static_cast<uint32_t>(r));
    double uu = 0;
    for (double x : u) uu += x * x;
    Real H = identity(n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) H[static_cast<size_t>(i) * n + j] -= 2 * u[i] * u[j] / uu;
    Q = multiply(Q, H, n, n, n);
  }
  return Q;
}

// Q*T*Q' with T block diagonal: real eigenvalues re[k] (im 0) and pairs re +- i*im as
// [re im; -im re] blocks, plus a strictly upper triangular part; the expected spectrum is kept.
struct KnownSpectrum {
  Real A;
  std::vector<Cplx> values;
};
KnownSpectrum withSpectrum(const std::vector<Cplx> &blocks, uint32_t seed) {
  int32_t n = 0;
  for (const Cplx &b : blocks) n += b.imag() != 0 ? 2 : 1;
  Real T = randomMatrix(n, n, seed);
  KnownSpectrum k;
  int32_t i = 0;
  for (const Cplx &b : blocks) {
    for (int32_t r = i; r < n; ++r)
      for (int32_t c = 0; c < i + (b.imag() != 0 ? 2 : 1) && c <= r; ++c) T[static_cast<size_t>(r) * n + c] = 0;
    T[static_cast<size_t>(i) * n + i] = b.real();
    k.values.push_back(b);
    if (b.imag() != 0) {
      T[static_cast<size_t>(i) * n + i + 1] = b.imag();
      T[static_cast<size_t>(i + 1) * n + i] = -b.imag();
      T[static_cast<size_t>(i + 1) * n + i + 1] = b.real();
      k.values.push_back(std::conj(b));
      i += 2;
    } else {
      i += 1;
    }
  }
  const Real Q = orthogonal(n, seed + 7);
  k.A = multiply(multiply(Q, T, n, n, n), adjoint(Q, n, n), n, n, n);
  return k;
}

// Every expected value is matched by a distinct computed one within tol.
void expectSameSpectrum(std::vector<Cplx> got, std::vector<Cplx> want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (const Cplx &w : want) {
    auto best = std::min_element(got.begin(), got.end(), [&](Cplx a, Cplx b) { return std::abs(a - w) < std::abs(b - w); });
    EXPECT_LT(std::abs(*best - w), tol) << w;
    got.erase(best);
  }
}

TEST(EigReal, WorkedTwoByTwoCasesAndTheZeroMatrix) {
  Real A = {0, 1, -2, -3};
  int32_t perm[3] = {};
  double wr[3] = {}, wi[3] = {};
  ASSERT_EQ(EigReal(A.data(), 2, perm, wr, wi), 1);
  EXPECT_DOUBLE_EQ(wr[0], -1);
  EXPECT_DOUBLE_EQ(wr[1], -2);
  EXPECT_EQ(wi[0], 0);
  Real R = {0, -1, 1, 0};
  ASSERT_EQ(EigReal(R.data(), 2, perm, wr, wi), 1);
  EXPECT_EQ(wr[0], 0);
  EXPECT_EQ(wi[0], 1);
  EXPECT_EQ(wi[1], -1);
  Real Z(9, 0.0);
  wr[2] = wi[2] = 5;
  ASSERT_EQ(EigReal(Z.data(), 3, perm, wr, wi), 1);
  EXPECT_EQ(wr[2], 0);
  EXPECT_EQ(wi[2], 0);
}

TEST(EigReal, FindsKnownSpectraWithPairsAdjacentPositiveFirst) {
  const std::vector<std::vector<Cplx>> spectra = {
      {{1, 0}, {2, 0}, {3, 0}, {-4, 0}, {0.5, 0}},
      {{1, 2}, {-1, 0}, {0.25, 3}, {2, 0}, {-3, 0.5}},
      {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}},
  };
  for (size_t s = 0; s < std::size(spectra); ++s) {
    KnownSpectrum k = withSpectrum(spectra[s], static_cast<uint32_t>(s + 1));
    const int32_t n = static_cast<int32_t>(k.values.size());
    std::vector<int32_t> perm(static_cast<size_t>(n));
    Real wr(static_cast<size_t>(n)), wi(static_cast<size_t>(n));
    ASSERT_EQ(EigReal(k.A.data(), n, perm.data(), wr.data(), wi.data()), 1);
    std::vector<Cplx> got;
    for (int32_t i = 0; i < n; ++i) {
      got.push_back({wr[i], wi[i]});
      if (wi[i] > 0) { // its conjugate follows
        ASSERT_LT(i + 1, n);
        EXPECT_EQ(wr[i + 1], wr[i]);
        EXPECT_EQ(wi[i + 1], -wi[i]);
      }
      if (wi[i] < 0) {
        EXPECT_GT(wi[i - 1], 0);
      }
    }
    expectSameSpectrum(got, k.values, 1e-12);
  }
}

// The companion matrix of the polynomial with the given roots: first row minus the
// coefficients after the leading 1, ones on the subdiagonal.
Real companionOf(const std::vector<double> &roots) {
  const int32_t n = static_cast<int32_t>(roots.size());
  Real p(static_cast<size_t>(n) + 1, 0.0);
  p[0] = 1;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = k + 1; j >= 1; --j) p[static_cast<size_t>(j)] -= roots[static_cast<size_t>(k)] * p[static_cast<size_t>(j) - 1];
  Real C(static_cast<size_t>(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) C[static_cast<size_t>(j)] = -p[static_cast<size_t>(j) + 1];
  for (int32_t i = 1; i < n; ++i) C[static_cast<size_t>(i) * n + i - 1] = 1;
  return C;
}

std::vector<double> integersTo(int32_t n, double step = 1) {
  std::vector<double> r;
  for (int32_t k = 1; k <= n; ++k) r.push_back(k * step);
  return r;
}

// Matrices on which the iteration used to stop short or stall: companion matrices with a huge
// first row over zero diagonals and a huge element that balancing cannot scale away (a unit
// subdiagonal element between zero diagonal elements is not negligible beside them), and a
// matrix whose plain double shifts only swap its blocks round.
TEST(EigReal, BadlyScaledAndStallingMatricesConverge) {
  const double c = 1e-6, theta = std::acos(1 - c * c / 2); // the last case: lambda^4 - (2 - c^2) lambda^2 + 1
  const Cplx h = std::polar(1.0, theta / 2);
  struct Case {
    const char *name;
    Real A;
    std::vector<Cplx> values;
    double tol;
  };
  const auto real = [](const std::vector<double> &r) { return std::vector<Cplx>(r.begin(), r.end()); };
  const Case cases[] = {
      {"roots 1 .. 20", companionOf(integersTo(20)), real(integersTo(20)), 0.15},
      {"roots 1 .. 19", companionOf(integersTo(19)), real(integersTo(19)), 0.15},
      {"roots 1000 .. 5000", companionOf(integersTo(5, 1000)), real(integersTo(5, 1000)), 1e-7},
      {"a huge diagonal element over a zero diagonal",
       {1e17, 0, 0, 0, 1, 6, -11, 6, 0, 1, 0, 0, 0, 0, 1, 0},
       {1e17, 1, 2, 3},
       1e-9},
      {"swapping blocks", {0, 1, 0, 0, 1, 0, c, 0, 0, -c, 0, 1, 0, 0, 1, 0}, {h, std::conj(h), -h, -std::conj(h)}, 1e-9},
  };
  for (const Case &k : cases) {
    const int32_t n = static_cast<int32_t>(k.values.size());
    Real A = k.A, wr(static_cast<size_t>(n)), wi(static_cast<size_t>(n));
    std::vector<int32_t> perm(static_cast<size_t>(n));
    SCOPED_TRACE(k.name);
    if (EigReal(A.data(), n, perm.data(), wr.data(), wi.data()) != 1) {
      ADD_FAILURE() << "no convergence";
      continue;
    }
    std::vector<Cplx> got;
    for (int32_t i = 0; i < n; ++i) got.push_back({wr[i], wi[i]});
    expectSameSpectrum(got, k.values, k.tol);
  }
}

TEST(EigReal, NonFiniteInputUsesUpTheBudgetAndAnswersZero) {
  Real A = {1, NAN, 2, 3, 4, 5, 6, 7, 8};
  int32_t perm[3] = {};
  double wr[3] = {}, wi[3] = {};
  EXPECT_EQ(EigReal(A.data(), 3, perm, wr, wi), 0);
}

// A random orthogonal-looking n x n matrix: the product of n/3 + 2 reflectors.
Real manyReflectors(int32_t n, uint32_t seed) {
  Real Q = identity(n);
  for (int32_t r = 0; r < n / 3 + 2; ++r) {
    const Real u = randomMatrix(n, 1, seed + static_cast<uint32_t>(r) * 31);
    double uu = 0;
    for (double x : u) uu += x * x;
    for (int32_t i = 0; i < n; ++i) { // Q <- Q*(I - 2uu'/u'u), row by row
      double s = 0;
      for (int32_t j = 0; j < n; ++j) s += Q[static_cast<size_t>(i) * n + j] * u[j];
      for (int32_t j = 0; j < n; ++j) Q[static_cast<size_t>(i) * n + j] -= 2 * s * u[j] / uu;
    }
  }
  return Q;
}

// EigSymmetric on S (upper triangle read): values ascending and matching want (when given),
// residual S*V - V*D and orthogonality at rounding level, values alone equal to the values
// with vectors, each vector's leading largest component positive.
void checkSymmetric(const Real &S, int32_t n, const Real &want, const char *what) {
  SCOPED_TRACE(what);
  double norm = 0;
  for (double x : S) norm = std::fmax(norm, std::fabs(x));
  norm *= n;
  Real W = S, d(static_cast<size_t>(n)), V(static_cast<size_t>(n) * n), work(static_cast<size_t>(EigSymmetricScratch(n)));
  for (int32_t i = 0; i < n; ++i) // the lower triangle is never read
    for (int32_t j = 0; j < i; ++j) W[static_cast<size_t>(i) * n + j] = NAN;
  Real W2 = W, d2(static_cast<size_t>(n));
  ASSERT_EQ(EigSymmetric(W.data(), n, d.data(), V.data(), work.data()), 1);
  ASSERT_EQ(EigSymmetric(W2.data(), n, d2.data(), nullptr, work.data()), 1);
  const double tol = 20 * n * kEps * std::fmax(norm, 1e-300);
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) {
      EXPECT_LE(d[i - 1], d[i]);
    }
    EXPECT_NEAR(d2[i], d[i], tol);
    if (!want.empty()) {
      EXPECT_NEAR(d[i], want[i], tol) << i;
    }
  }
  EXPECT_LT(orthogonalityError(V, n, n), 20 * n * kEps);
  Real VD = V;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) VD[static_cast<size_t>(i) * n + j] *= d[j];
  EXPECT_LT(maxDiff(multiply(S, V, n, n, n), VD), tol);
  for (int32_t j = 0; j < n; ++j) {
    int32_t lead = 0;
    for (int32_t i = 1; i < n; ++i)
      if (std::fabs(V[static_cast<size_t>(i) * n + j]) > std::fabs(V[static_cast<size_t>(lead) * n + j]) * (1 + 1e-9)) lead = i;
    EXPECT_GT(V[static_cast<size_t>(lead) * n + j], 0) << "vector " << j;
  }
}

TEST(EigSymmetric, WorkedTwoByTwoAndDiagonalCases) {
  Real A = {2, 1, 77, 2}; // the lower element is never read
  double d[2] = {}, V[4] = {};
  Real work(static_cast<size_t>(EigSymmetricScratch(3)));
  ASSERT_EQ(EigSymmetric(A.data(), 2, d, V, work.data()), 1);
  EXPECT_DOUBLE_EQ(d[0], 1);
  EXPECT_DOUBLE_EQ(d[1], 3);
  const double h = std::sqrt(0.5); // ties go to the first component: [h; -h] and [h; h]
  EXPECT_NEAR(V[0], h, 1e-15);
  EXPECT_NEAR(V[2], -h, 1e-15);
  EXPECT_NEAR(V[1], h, 1e-15);
  EXPECT_NEAR(V[3], h, 1e-15);
  Real D = {3, 0, 0, 0, 1, 0, 0, 0, 2}; // sorted, the vectors permuted unit vectors
  double e[3] = {}, U[9] = {};
  ASSERT_EQ(EigSymmetric(D.data(), 3, e, U, work.data()), 1);
  EXPECT_EQ((Real{e[0], e[1], e[2]}), (Real{1, 2, 3}));
  EXPECT_EQ((Real(U, U + 9)), (Real{0, 0, 1, 1, 0, 0, 0, 1, 0}));
}

TEST(EigSymmetric, KnownSpectraAcrossPanelSizes) {
  // Sizes around the reduction's panels of 32; spectra spread, clustered, repeated and signed.
  for (int32_t n : {1, 3, 5, 31, 32, 33, 34, 65, 97}) {
    Real values(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) values[k] = k % 3 == 0 ? 2.0 : (k % 3 == 1 ? -1.0 + 1e-9 * k : 0.5 * k - 7);
    const Real Q = manyReflectors(n, static_cast<uint32_t>(n));
    Real L(static_cast<size_t>(n) * n, 0.0);
    for (int32_t k = 0; k < n; ++k) L[static_cast<size_t>(k) * n + k] = values[k];
    Real S = multiply(multiply(Q, L, n, n, n), adjoint(Q, n, n), n, n, n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < i; ++j) S[static_cast<size_t>(i) * n + j] = S[static_cast<size_t>(j) * n + i];
    std::sort(values.begin(), values.end());
    checkSymmetric(S, n, values, ("known spectrum " + std::to_string(n)).c_str());
  }
}

TEST(EigSymmetric, RandomAndBadlyScaledMatrices) {
  for (int32_t n : {2, 7, 40, 130}) {
    Real S = randomMatrix(n, n, static_cast<uint32_t>(n + 11));
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < i; ++j) S[static_cast<size_t>(i) * n + j] = S[static_cast<size_t>(j) * n + i];
    checkSymmetric(S, n, {}, ("random " + std::to_string(n)).c_str());
    for (double scale : {1e-200, 1e200}) {
      Real T = S;
      for (double &x : T) x *= scale;
      checkSymmetric(T, n, {}, ("scaled random " + std::to_string(n)).c_str());
    }
  }
  Real Z(16, 0.0), zd(4), zv(16), zw(static_cast<size_t>(EigSymmetricScratch(4)));
  ASSERT_EQ(EigSymmetric(Z.data(), 4, zd.data(), zv.data(), zw.data()), 1);
  EXPECT_EQ(zd, Real(4, 0.0));
  EXPECT_EQ(zv, identity(4));
}

TEST(EigSymmetric, NonFiniteInputIsAnsweredNotLoopedOn) {
  for (int32_t n : {2, 5, 40}) {
    Real S(static_cast<size_t>(n) * n, 1.0);
    S[1] = NAN;
    Real d(static_cast<size_t>(n)), V(static_cast<size_t>(n) * n), work(static_cast<size_t>(EigSymmetricScratch(n)));
    EXPECT_EQ(EigSymmetric(S.data(), n, d.data(), V.data(), work.data()), 0) << n;
  }
}

TEST(Jacobi, SymmetricEigenpairsReadingOnlyTheUpperTriangle) {
  Real A = {2, 1, 77, 2}; // the lower element is never read
  double d[2] = {}, V[4] = {}, work[4] = {};
  ASSERT_EQ(Jacobi(A.data(), 2, d, V, work), 1);
  EXPECT_DOUBLE_EQ(d[0], 1);
  EXPECT_DOUBLE_EQ(d[1], 3);
  EXPECT_NEAR(std::fabs(V[0]), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(V[0] * V[1] + V[2] * V[3], 0, 1e-15);

  for (int32_t n : {1, 6, 13}) {
    const Real B = randomMatrix(n, n, static_cast<uint32_t>(n + 3));
    Real S = multiply(adjoint(B, n, n), B, n, n, n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < i; ++j) S[static_cast<size_t>(i) * n + j] = S[static_cast<size_t>(j) * n + i];
    Real W = S, dd(static_cast<size_t>(n)), VV(static_cast<size_t>(n) * n), ww(2 * static_cast<size_t>(n));
    ASSERT_EQ(Jacobi(W.data(), n, dd.data(), VV.data(), ww.data()), 1);
    EXPECT_LT(orthogonalityError(VV, n, n), 1e-13);
    Real VD = VV;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) VD[static_cast<size_t>(i) * n + j] *= dd[j];
    EXPECT_LT(maxDiff(multiply(S, VV, n, n, n), VD), 1e-12) << n;
  }
}

TEST(Jacobi, NonConvergenceIsAnswered) {
  Real A = {1, NAN, 0, 2};
  double d[2] = {}, V[4] = {}, work[4] = {};
  EXPECT_EQ(Jacobi(A.data(), 2, d, V, work), 0);
}

TEST(BalanceMatrix, WorkedExampleCountsTheDiagonal) {
  Real A = {1, 1024, 1.0 / 1024, 1};
  double d[2] = {};
  BalanceMatrix(A.data(), nullptr, 2, d);
  EXPECT_EQ(d[0], 64);
  EXPECT_EQ(d[1], 0.125);
  EXPECT_EQ(A, (Real{1, 2, 0.5, 1}));
  // A complex matrix counts both planes.
  Real re = {1, 0, 0, 1}, im = {0, 8, 0, 0};
  double e[2] = {};
  BalanceMatrix(re.data(), im.data(), 2, e);
  EXPECT_EQ(e[0], 4);
  EXPECT_EQ(e[1], 0.5);
  EXPECT_EQ(im, (Real{0, 1, 0, 0}));
  // A zero row is left alone.
  Real z = {1, 2, 0, 0};
  BalanceMatrix(z.data(), nullptr, 2, e);
  EXPECT_EQ(e[0], 2);
  EXPECT_EQ(e[1], 1);
  BalanceMatrix(nullptr, nullptr, 0, e);
}

TEST(BalanceMatrix, PreservesTheSpectrumAndEndsOnExtremeScales) {
  const int32_t n = 5;
  Real A = randomMatrix(n, n, 11);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) A[static_cast<size_t>(i) * n + j] *= std::pow(2.0, 20.0 * (i - j));
  Real B = A, d(static_cast<size_t>(n));
  BalanceMatrix(B.data(), nullptr, n, d.data());
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) EXPECT_EQ(B[static_cast<size_t>(i) * n + j], A[static_cast<size_t>(i) * n + j] * d[j] / d[i]);
  Real C = {1, 1e300, 1e-300, 1};
  double e[2] = {};
  BalanceMatrix(C.data(), nullptr, 2, e); // the factors stay between 2^-49 and 2^49
  EXPECT_GT(e[0], std::ldexp(1.0, -49));
  EXPECT_LT(e[0], std::ldexp(1.0, 49));
}

// U*T*U' = A, U orthogonal, T quasi-triangular with 2 x 2 blocks only for complex pairs.
void expectRealSchur(const Real &A, const Real &T, const Real &U, int32_t n) {
  EXPECT_LT(orthogonalityError(U, n, n), 1e-13);
  EXPECT_LT(maxDiff(multiply(multiply(U, T, n, n, n), adjoint(U, n, n), n, n, n), A), 1e-12);
  for (int32_t i = 2; i < n; ++i)
    for (int32_t j = 0; j + 1 < i; ++j) EXPECT_EQ(T[static_cast<size_t>(i) * n + j], 0);
  for (int32_t i = 1; i < n; ++i) {
    if (T[static_cast<size_t>(i) * n + i - 1] == 0) continue;
    if (i + 1 < n) {
      EXPECT_EQ(T[static_cast<size_t>(i + 1) * n + i], 0); // no two in a row
    }
    const double a = T[static_cast<size_t>(i - 1) * n + i - 1], b = T[static_cast<size_t>(i - 1) * n + i];
    const double c = T[static_cast<size_t>(i) * n + i - 1], d = T[static_cast<size_t>(i) * n + i];
    EXPECT_LT((a - d) * (a - d) + 4 * b * c, 0); // a complex pair
  }
}

// The readying for an eigenvalue iteration is an exact similarity and scaling: A = 2^e*D*B*D^-1
// element for element, with factors far beyond 2^+-49 where the matrix needs them, and a result
// in range whatever the scale of the input.
TEST(PrepareForEigenvalues, ExactUncappedBalancingAndScaling) {
  struct Case {
    const char *name;
    Real A;
    double factorRatio; // the least d[max]/d[min] the balancing must reach
  };
  const Case cases[] = {
      {"graded by 2^300", {1, 0x1p300, 0x1p-300, 1}, 0x1p250},
      {"companion of 1e-300 t^2 + t + 1", {-1e300, -1e300, 1, 0}, 0x1p400},
      {"a plain matrix", {1, 2, 3, 4}, 1},
      {"tiny", {1e-300, 2e-300, 3e-300, 4e-300}, 1},
      {"huge", {1e300, 2e300, -3e300, 4e300}, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Real B = k.A;
    double d[2] = {};
    const int32_t e = PrepareForEigenvalues(B.data(), nullptr, 2, d);
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t j = 0; j < 2; ++j) {
        const double b = B[static_cast<size_t>(i) * 2 + j];
        EXPECT_EQ(std::ldexp(b, e + std::ilogb(d[i]) - std::ilogb(d[j])), k.A[static_cast<size_t>(i) * 2 + j]); // d: powers of 2
        if (b != 0) {
          EXPECT_LE(std::abs(std::ilogb(b)), 400);
        }
      }
    for (double f : d) EXPECT_EQ(f, std::ldexp(1.0, std::ilogb(f)));
    EXPECT_GE(std::abs(std::ilogb(d[0]) - std::ilogb(d[1])), std::ilogb(k.factorRatio));
  }
}

// eig(s*D*A/D) = s*eig(A) for a table of matrices with exactly known spectra, at scales
// 1e-300 .. 1e300 and under diagonal similarities spanning 1e-12 .. 1e12, through EigReal,
// SchurReal and SchurComplex (the complex one on A + i*s*I, whose eigenvalues move by i*s).
TEST(EigenvalueKernels, AnswersScaleWithTheDataAndSurviveDiagonalSimilarity) {
  // L*U with unit bidiagonal factors has an exact inverse, so P*T*inv(P) is exact.
  const Real P = {1, 1, 0, 0, 1, 2, 1, 0, 0, 1, 2, 1, 0, 0, 1, 2};
  const Real Pinv = {4, -3, 2, -1, -3, 3, -2, 1, 2, -2, 2, -1, -1, 1, -1, 1};
  ASSERT_EQ(maxDiff(multiply(P, Pinv, 4, 4, 4), identity(4)), 0);
  struct Case {
    Real T;
    std::vector<Cplx> values;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 0, -2, 1, 5, 0, 0, 3, -1, 0, 0, 0, 0.5}, {1, -2, 3, 0.5}},
      {{1, 2, 3, 4, -2, 1, 1, 5, 0, 0, 3, -1, 0, 0, 0, -4}, {{1, 2}, {1, -2}, 3, -4}},
      {{2, 7, 1, 1, 0, 5, 3, 1, 0, 0, -1, 1, 0, 0, -9, -1}, {2, 5, {-1, 3}, {-1, -3}}},
  };
  const double spans[][4] = {{1, 1, 1, 1}, {1e-6, 1e-2, 1e2, 1e6}, {1e12, 1e-4, 1e4, 1e-12}};
  int32_t checked = 0;
  for (const Case &k : cases) {
    const Real A = multiply(multiply(P, k.T, 4, 4, 4), Pinv, 4, 4, 4);
    for (int32_t p = -300; p <= 300; p += 50)
      for (const auto &span : spans) {
        const double s = std::pow(10.0, p);
        if (span[0] != 1 && std::abs(p) > 250) continue;
        Real B(16);
        for (int32_t i = 0; i < 4; ++i)
          for (int32_t j = 0; j < 4; ++j) B[static_cast<size_t>(i) * 4 + j] = s * (span[i] * A[static_cast<size_t>(i) * 4 + j] / span[j]);
        std::vector<Cplx> want;
        for (const Cplx &v : k.values) want.push_back(s * v);
        SCOPED_TRACE("scale " + std::to_string(s) + " span " + std::to_string(span[0]));
        Real C = B, wr(4), wi(4);
        int32_t perm[4] = {};
        ASSERT_EQ(EigReal(C.data(), 4, perm, wr.data(), wi.data()), 1);
        std::vector<Cplx> got;
        for (int32_t i = 0; i < 4; ++i) got.push_back({wr[i], wi[i]});
        expectSameSpectrum(got, want, 1e-12 * std::abs(s) * 9);
        if (span[0] == 1) { // the Schur kernels do not balance: only the scale is theirs to survive
          Real T = B, U(16), work(static_cast<size_t>(SchurScratch(4)));
          uint8_t flag = 0;
          ASSERT_EQ(SchurReal(T.data(), 4, U.data(), &flag, work.data()), 1);
          Real Ts = T, Bs = B;
          for (double &x : Ts) x /= s;
          for (double &x : Bs) x /= s;
          expectRealSchur(Bs, Ts, U, 4);
          Real re = B, im(16), ure(16), uim(16);
          for (int32_t i = 0; i < 4; ++i) im[static_cast<size_t>(i) * 5] = s;
          ASSERT_EQ(SchurComplex(re.data(), im.data(), 4, ure.data(), uim.data(), work.data()), 1);
          std::vector<Cplx> diagonal, shifted;
          for (int32_t i = 0; i < 4; ++i) diagonal.push_back({re[static_cast<size_t>(i) * 5], im[static_cast<size_t>(i) * 5]});
          for (const Cplx &v : want) shifted.push_back(v + Cplx{0, s});
          expectSameSpectrum(diagonal, shifted, 1e-12 * std::abs(s) * 9);
        }
        ++checked;
      }
  }
  EXPECT_EQ(checked, 3 * (13 + 2 * 11));
}

// The cyclic permutations of order 3 and 16 (every eigenvalue on the unit circle, where the
// plain shifts stall and only the exceptional ones move the iteration on) times s = 2^k from
// 2^-1000 to 2^1000: SchurReal, and SchurComplex on the same times exp(i*pi/7), converge at every
// scale, with U*T*U' = A to rounding relative to s and the complex form triangular to rounding.
TEST(SchurKernels, ExceptionalShiftsFollowTheScaleOfTheBlock) {
  const Cplx w = std::polar(1.0, std::acos(-1.0) / 7);
  for (int32_t n : {3, 16}) {
    const size_t count = static_cast<size_t>(n) * n;
    Real C(count, 0.0);
    CMat wC(count);
    std::vector<Cplx> values;
    for (int32_t i = 0; i < n; ++i) {
      C[static_cast<size_t>(i) * n + (i + 1) % n] = 1;
      wC[static_cast<size_t>(i) * n + (i + 1) % n] = w;
      values.push_back(w * std::polar(1.0, 2 * std::acos(-1.0) * i / n));
    }
    for (int32_t k = -1000; k <= 1000; k += 25) {
      const double s = std::ldexp(1.0, k);
      SCOPED_TRACE("n " + std::to_string(n) + " at 2^" + std::to_string(k));
      Real T(count), U(count), work(2 * static_cast<size_t>(n));
      for (size_t e = 0; e < count; ++e) T[e] = s * C[e];
      uint8_t flag = 0;
      ASSERT_EQ(SchurReal(T.data(), n, U.data(), &flag, work.data()), 1);
      for (double &x : T) x /= s;
      expectRealSchur(C, T, U, n);

      Real re(count), im(count), Ure(count), Uim(count);
      for (size_t e = 0; e < count; ++e) {
        re[e] = s * wC[e].real();
        im[e] = s * wC[e].imag();
      }
      ASSERT_EQ(SchurComplex(re.data(), im.data(), n, Ure.data(), Uim.data(), work.data()), 1);
      CMat TC = join(re.data(), im.data(), count);
      for (Cplx &x : TC) x /= s;
      const CMat UC = join(Ure.data(), Uim.data(), count);
      EXPECT_LT(orthogonalityError(UC, n, n), 1e-13);
      EXPECT_LT(maxDiff(multiply(multiply(UC, TC, n, n, n), adjoint(UC, n, n), n, n, n), wC), 1e-13);
      std::vector<Cplx> diagonal;
      for (int32_t i = 0; i < n; ++i) {
        diagonal.push_back(TC[static_cast<size_t>(i) * n + i]);
        for (int32_t j = 0; j < i; ++j) EXPECT_EQ(TC[static_cast<size_t>(i) * n + j], Cplx(0)) << i << "," << j;
      }
      expectSameSpectrum(diagonal, values, 1e-13);
    }
  }
}

// Eigenvalues clustered within a small fraction of their size: I + delta*P with P the cyclic
// permutation, whose eigenvalues 1 + delta*w^k (w^n = 1) lie on a circle of radius delta about 1
// (P is normal, so they are found to rounding of 1), and the same times exp(i*pi/7) for the
// complex iteration. The double shift's first column is a small difference of numbers near 1;
// formed carelessly it is all rounding and the iterations stall. Both must converge, to a
// Schur form of the matrix whose diagonal holds those eigenvalues.
TEST(SchurKernels, EigenvaluesClusteredWithinAFractionOfTheirSizeConverge) {
  const double pi = std::acos(-1.0);
  const Cplx w = std::polar(1.0, pi / 7);
  for (int32_t n : {3, 4, 7})
    for (int e = -15; e <= -6; ++e) {
      const double delta = std::pow(10.0, e);
      SCOPED_TRACE("n " + std::to_string(n) + ", delta 1e" + std::to_string(e));
      const size_t count = static_cast<size_t>(n) * n;
      Real A = identity(n);
      std::vector<Cplx> values, rotated;
      for (int32_t i = 0; i < n; ++i) {
        A[static_cast<size_t>(i) * n + (i + 1) % n] = delta;
        values.push_back(1.0 + delta * std::polar(1.0, 2 * pi * i / n));
        rotated.push_back(w * values.back());
      }
      Real T = A, U(count), Tim(count), Uim(count), work(2 * static_cast<size_t>(n));
      ASSERT_EQ(SchurReal(T.data(), n, U.data(), nullptr, work.data()), 1);
      expectRealSchur(A, T, U, n);
      SchurRealToComplex(T.data(), Tim.data(), U.data(), Uim.data(), n);
      std::vector<Cplx> diagonal;
      for (int32_t i = 0; i < n; ++i) diagonal.push_back({T[static_cast<size_t>(i) * n + i], Tim[static_cast<size_t>(i) * n + i]});
      expectSameSpectrum(diagonal, values, 1e-13);

      Real re(count), im(count);
      for (size_t k = 0; k < count; ++k) {
        re[k] = (w * A[k]).real();
        im[k] = (w * A[k]).imag();
      }
      const CMat AC = join(re.data(), im.data(), count);
      ASSERT_EQ(SchurComplex(re.data(), im.data(), n, U.data(), Uim.data(), work.data()), 1);
      const CMat TC = join(re.data(), im.data(), count), UC = join(U.data(), Uim.data(), count);
      EXPECT_LT(orthogonalityError(UC, n, n), 1e-13);
      EXPECT_LT(maxDiff(multiply(multiply(UC, TC, n, n, n), adjoint(UC, n, n), n, n, n), AC), 1e-13);
      diagonal.clear();
      for (int32_t i = 0; i < n; ++i) diagonal.push_back(TC[static_cast<size_t>(i) * n + i]);
      expectSameSpectrum(diagonal, rotated, 1e-13);
    }
}

TEST(SchurReal, TwoByTwoBlocksAreTriangularisedOrFlagged) {
  Real A = {4, 1, 2, 3}, T = A, U(4), work(2);
  uint8_t flag = 9;
  ASSERT_EQ(SchurReal(T.data(), 2, U.data(), &flag, work.data()), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(T[2], 0);
  expectRealSchur(A, T, U, 2);
  Real R = {0, -1, 1, 0}, S = R;
  ASSERT_EQ(SchurReal(S.data(), 2, U.data(), &flag, work.data()), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(S, R);
  EXPECT_EQ(SchurReal(nullptr, 0, nullptr, &flag, work.data()), 0);
}

TEST(SchurReal, RandomMatricesAndKnownSpectra) {
  for (int32_t n : {1, 3, 8, 15, 61}) {
    const Real A = randomMatrix(n, n, static_cast<uint32_t>(40 + n));
    Real T = A, U(static_cast<size_t>(n) * n), work(static_cast<size_t>(n));
    ASSERT_EQ(SchurReal(T.data(), n, U.data(), nullptr, work.data()), 1) << n;
    expectRealSchur(A, T, U, n);
  }
  KnownSpectrum k = withSpectrum({{2, 0}, {1, 1}, {-1, 0}, {0, 3}, {3, 0}}, 5);
  const int32_t n = static_cast<int32_t>(k.values.size());
  Real T = k.A, U(static_cast<size_t>(n) * n), work(static_cast<size_t>(n));
  uint8_t flag = 0;
  ASSERT_EQ(SchurReal(T.data(), n, U.data(), &flag, work.data()), 1);
  EXPECT_EQ(flag, 1);
  expectRealSchur(k.A, T, U, n);

  // To the complex form: triangular, unitary, the same spectrum on the diagonal.
  Real Tim(T.size()), Uim(U.size());
  SchurRealToComplex(T.data(), Tim.data(), U.data(), Uim.data(), n);
  const CMat TC = join(T.data(), Tim.data(), T.size()), UC = join(U.data(), Uim.data(), U.size());
  CMat AC(k.A.size());
  for (size_t e = 0; e < AC.size(); ++e) AC[e] = k.A[e];
  EXPECT_LT(orthogonalityError(UC, n, n), 1e-13);
  EXPECT_LT(maxDiff(multiply(multiply(UC, TC, n, n, n), adjoint(UC, n, n), n, n, n), AC), 1e-12);
  std::vector<Cplx> diagonal;
  for (int32_t i = 0; i < n; ++i) {
    diagonal.push_back(TC[static_cast<size_t>(i) * n + i]);
    for (int32_t j = 0; j < i; ++j) EXPECT_EQ(TC[static_cast<size_t>(i) * n + j], Cplx(0)) << i << "," << j;
  }
  expectSameSpectrum(diagonal, k.values, 1e-12);
}

TEST(SchurRealToComplex, TheRotationBlockBecomesPlusAndMinusI) {
  Real T = {0, -1, 1, 0}, Tim(4), U = identity(2), Uim(4), work(2);
  ASSERT_EQ(SchurReal(T.data(), 2, U.data(), nullptr, work.data()), 1);
  SchurRealToComplex(T.data(), Tim.data(), U.data(), Uim.data(), 2);
  EXPECT_NEAR(T[0], 0, 1e-16);
  EXPECT_NEAR(Tim[0], 1, 1e-15);
  EXPECT_NEAR(Tim[3], -1, 1e-15);
  EXPECT_EQ(T[2], 0);
  EXPECT_EQ(Tim[2], 0);
}

TEST(SchurComplex, UnitaryFactorAndUpperTriangularForm) {
  for (int32_t n : {1, 2, 4, 9, 14, 47}) {
    const CMat A = randomComplex(n, n, static_cast<uint32_t>(70 + n));
    Real re, im, Ure(static_cast<size_t>(n) * n), Uim(Ure.size()), work(2 * static_cast<size_t>(n));
    split(A, re, im);
    ASSERT_EQ(SchurComplex(re.data(), im.data(), n, Ure.data(), Uim.data(), work.data()), 1) << n;
    const CMat T = join(re.data(), im.data(), re.size()), U = join(Ure.data(), Uim.data(), Ure.size());
    EXPECT_LT(orthogonalityError(U, n, n), 1e-13);
    EXPECT_LT(maxDiff(multiply(multiply(U, T, n, n, n), adjoint(U, n, n), n, n, n), A), 1e-12) << n;
    // Upper triangular exactly: what triangularising a 2 x 2 block leaves below it is rounding
    // and is set to zero.
    for (int32_t i = 1; i < n; ++i)
      for (int32_t j = 0; j < i; ++j) EXPECT_EQ(T[static_cast<size_t>(i) * n + j], Cplx(0)) << n << ": " << i << "," << j;
  }
  double z = 0;
  EXPECT_EQ(SchurComplex(&z, &z, 0, nullptr, nullptr, &z), 0);
}

// max over columns k of |(T - T[k][k] I) x_k| / (|T| |x_k|): the residual of each eigenvector.
double triangularResidual(const CMat &T, const CMat &X, int32_t n) {
  double normT = 0, worst = 0;
  for (const Cplx &t : T) normT = std::max(normT, std::abs(t));
  for (int32_t k = 0; k < n; ++k) {
    double norm = 0, res = 0;
    for (int32_t i = 0; i < n; ++i) norm = std::max(norm, std::abs(X[static_cast<size_t>(i) * n + k]));
    for (int32_t i = 0; i < n; ++i) {
      Cplx r = 0;
      for (int32_t l = 0; l < n; ++l)
        r += (T[static_cast<size_t>(i) * n + l] - (i == l ? T[static_cast<size_t>(k) * n + k] : 0.0)) * X[static_cast<size_t>(l) * n + k];
      res = std::max(res, std::abs(r));
    }
    worst = std::max(worst, res / (normT * norm));
  }
  return worst;
}

CMat triangularEigenvectors(const CMat &T, int32_t n) {
  Real re, im, Xre(T.size()), Xim(T.size()), work(2 * static_cast<size_t>(n));
  split(T, re, im);
  TriangularEigenvectors(re.data(), im.data(), n, Xre.data(), Xim.data(), work.data());
  return join(Xre.data(), Xim.data(), Xre.size());
}

TEST(TriangularEigenvectors, BackSubstitutionWithANullSpaceStepForRepeatedEigenvalues) {
  struct Case {
    const char *what;
    Real T;
    Real X; // the exact result, where it has a closed form (empty otherwise)
  };
  const Case cases[] = {
      // A double eigenvalue: the second copy takes its own vector, not a multiple of the first.
      {"diag(2, 2, 3) with couplings", {2, 0, 1, 0, 2, 4, 0, 0, 3}, {1, 0, 1, 0, 1, 4, 0, 0, 1}},
      // Copies at positions 0 and 2 joined through position 1: T02 = T01 T12 / (3 - 2) makes
      // (T - 2I) x = 0 solvable with x = (0, -2, 1).
      {"non-adjacent copies", {2, 1, 2, 0, 3, 2, 0, 0, 2}, {1, 1, 0, 0, 1, -2, 0, 0, 1}},
      {"a triple eigenvalue", {5, 0, 0, 0, 5, 0, 0, 0, 5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      // Defective: one independent vector; the others lean onto it, residuals stay small.
      {"a Jordan block", {2, 1, 0, 0, 2, 1, 0, 0, 2}, {}},
      {"defective through position 1", {2, 1, 3, 0, 3, 2, 0, 0, 2}, {}},
      {"distinct eigenvalues", {1, 2, 3, 0, 4, 5, 0, 0, 6}, {}},
  };
  for (const Case &c : cases) {
    Real X(9), work(3);
    TriangularEigenvectors(c.T.data(), nullptr, 3, X.data(), nullptr, work.data());
    CMat Tc(c.T.begin(), c.T.end()), Xc(X.begin(), X.end());
    EXPECT_LT(triangularResidual(Tc, Xc, 3), 4 * kEps) << c.what;
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(X[static_cast<size_t>(k) * 3 + k], 1) << c.what; // unit diagonal
    if (!c.X.empty()) {
      EXPECT_EQ(X, c.X) << c.what;
    }
  }
  // The Jordan block's vectors all point along e1 once normalised.
  Real J = {2, 1, 0, 0, 2, 1, 0, 0, 2}, X(9), work(3);
  TriangularEigenvectors(J.data(), nullptr, 3, X.data(), nullptr, work.data());
  EXPECT_LT(std::fabs(X[4] / X[1]), 1e-15);
  EXPECT_LT(std::fabs(X[5] / X[2]), 1e-15);
}

TEST(TriangularEigenvectors, ComplexTriangularMatrices) {
  for (int32_t n : {1, 5, 12}) {
    CMat T = randomComplex(n, n, static_cast<uint32_t>(90 + n));
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < i; ++j) T[static_cast<size_t>(i) * n + j] = 0;
    EXPECT_LT(triangularResidual(T, triangularEigenvectors(T, n), n), 8 * kEps * n) << n;
    // With every eigenvalue repeated (T[2i+1][2i+1] = T[2i][2i]) and the coupling of each
    // pair zero, each copy still gets its own vector.
    for (int32_t i = 0; i + 1 < n; i += 2) {
      T[static_cast<size_t>(i + 1) * n + i + 1] = T[static_cast<size_t>(i) * n + i];
      T[static_cast<size_t>(i) * n + i + 1] = 0;
    }
    const CMat X = triangularEigenvectors(T, n);
    EXPECT_LT(triangularResidual(T, X, n), 8 * kEps * n) << n;
    for (int32_t i = 0; i + 1 < n; i += 2) EXPECT_EQ(X[static_cast<size_t>(i) * n + i + 1], Cplx(0)) << n;
  }
}

// f of a Jordan block lambda*I + N (3 x 3): f(lambda)*I + f'(lambda)*N + f''(lambda)/2*N^2.
CMat jordanFunction(Cplx f, Cplx d1, Cplx d2) { return {f, d1, d2 / 2.0, 0, f, d1, 0, 0, f}; }

struct TriangularResult {
  CMat sqrt, log;
};
TriangularResult triangularFunctions(const CMat &T, int32_t n) {
  Real re, im, Rre(T.size()), Rim(T.size()), Lre(T.size()), Lim(T.size());
  Real work(4 * T.size() + 4 * static_cast<size_t>(n));
  split(T, re, im);
  TriangularSqrt(re.data(), im.data(), n, Rre.data(), Rim.data(), work.data());
  TriangularLog(re.data(), im.data(), n, Lre.data(), Lim.data(), work.data());
  return {join(Rre.data(), Rim.data(), Rre.size()), join(Lre.data(), Lim.data(), Lre.size())};
}

TEST(TriangularFunctions, JordanBlocksAndTwoByTwoClosedForms) {
  for (const Cplx lambda : {Cplx(4), Cplx(0.25), Cplx(-2, 1e-30), Cplx(1, 3), Cplx(1e-3, -2)}) {
    const CMat J = {lambda, 1, 0, 0, lambda, 1, 0, 0, lambda};
    const TriangularResult r = triangularFunctions(J, 3);
    const Cplx s = std::sqrt(lambda);
    EXPECT_LT(maxDiff(r.sqrt, jordanFunction(s, 0.5 / s, -0.25 / (s * lambda))), 4 * kEps * std::abs(1.0 / (s * lambda)) + 4 * kEps)
        << lambda;
    EXPECT_LT(maxDiff(r.log, jordanFunction(std::log(lambda), 1.0 / lambda, -1.0 / (lambda * lambda))),
              16 * kEps * (1 + std::abs(1.0 / (lambda * lambda))))
        << lambda;
  }
  // [a b; 0 c]: f(T)_12 = b (f(c) - f(a))/(c - a), for eigenvalues far apart, close together
  // (where the difference of logarithms would cancel) and on either side of the branch cut.
  const Cplx pairs[][2] = {{{2, 1}, {-3, 0.5}}, {{2, 1}, {2, 1.000001}}, {{-1, 1e-9}, {-1, -1e-9}}, {{5, 0}, {5 + 1e-12, 0}}};
  for (const auto &p : pairs) {
    const Cplx a = p[0], c = p[1], b(0.5, -2);
    const TriangularResult r = triangularFunctions({a, b, 0, c}, 2);
    // The divided differences written without cancellation: 1/(sqrt(a) + sqrt(c)), and for the
    // logarithm 2 atanh((c - a)/(c + a))/(c - a) plus the branch cut's 2 pi i/(c - a).
    const Cplx ds = 1.0 / (std::sqrt(a) + std::sqrt(c));
    const Cplx z = (c - a) / (c + a);
    Cplx dl = 2.0 * std::atanh(z) / (c - a);
    const double turns = std::round((std::arg(c) - std::arg(a) - (2.0 * std::atanh(z)).imag()) / (2 * M_PI));
    dl += Cplx(0, 2 * M_PI * turns) / (c - a);
    EXPECT_LT(std::abs(r.sqrt[1] - b * ds), 8 * kEps * std::abs(b * ds)) << a << " " << c;
    EXPECT_LT(std::abs(r.log[1] - b * dl), 8 * kEps * std::abs(b * dl)) << a << " " << c;
    EXPECT_LT(std::abs(r.log[0] - std::log(a)), 2 * kEps * std::abs(std::log(a))) << a;
  }
}

TEST(TriangularFunctions, RandomTriangularMatricesAgainstTheirDefiningEquations) {
  for (int32_t n : {1, 6, 20}) {
    CMat T = randomComplex(n, n, static_cast<uint32_t>(200 + n));
    for (int32_t i = 0; i < n; ++i) {
      T[static_cast<size_t>(i) * n + i] += 2.0; // eigenvalues around 2, several equal
      for (int32_t j = 0; j < i; ++j) T[static_cast<size_t>(i) * n + j] = 0;
      if (i % 3 == 2) T[static_cast<size_t>(i) * n + i] = T[0];
    }
    const TriangularResult r = triangularFunctions(T, n);
    double normT = 0;
    for (const Cplx &t : T) normT = std::max(normT, std::abs(t));
    EXPECT_LT(maxDiff(multiply(r.sqrt, r.sqrt, n, n, n), T), 20 * kEps * n * normT) << n;
    // log(T) = 2 log(sqrt(T)) and sqrt(T) = exp(log(T)/2) agree through the square root of T:
    // the logarithm of the computed root, doubled, is the logarithm of T.
    const TriangularResult half = triangularFunctions(r.sqrt, n);
    CMat twice = half.log;
    for (Cplx &v : twice) v *= 2.0;
    EXPECT_LT(maxDiff(twice, r.log), 100 * kEps * n) << n;
  }
}

TEST(Parlett, SquaringTheDiagonalGivesTheSquareOfTheMatrix) {
  const int32_t n = 7;
  const CMat A = randomComplex(n, n, 5);
  Real re, im, Ure(static_cast<size_t>(n) * n), Uim(Ure.size()), work(2 * static_cast<size_t>(n));
  split(A, re, im);
  ASSERT_EQ(SchurComplex(re.data(), im.data(), n, Ure.data(), Uim.data(), work.data()), 1);
  Real Fre(Ure.size(), 0.0), Fim(Ure.size(), 0.0);
  for (int32_t i = 0; i < n; ++i) {
    const Cplx t(re[static_cast<size_t>(i) * n + i], im[static_cast<size_t>(i) * n + i]);
    Fre[static_cast<size_t>(i) * n + i] = (t * t).real();
    Fim[static_cast<size_t>(i) * n + i] = (t * t).imag();
  }
  uint8_t flag = 0;
  double err = 0;
  ASSERT_EQ(Parlett(re.data(), im.data(), Ure.data(), Uim.data(), n, Fre.data(), Fim.data(), &flag, &err), 1);
  EXPECT_LT(maxDiff(join(Fre.data(), Fim.data(), Fre.size()), multiply(A, A, n, n, n)), 1e-12);
  EXPECT_EQ(flag, 1);
  EXPECT_GE(err, kEps);
  EXPECT_LT(err, 1e-12);
}

TEST(Parlett, OneElementAndCoincidingEigenvalues) {
  double tr = 3, ti = 4, ur = 1, ui = 0, fr = 7, fi = 0, err = 0;
  uint8_t flag = 9;
  Parlett(&tr, &ti, &ur, &ui, 1, &fr, &fi, &flag, &err);
  EXPECT_EQ(err, kEps);
  EXPECT_EQ(fr, 7);
  EXPECT_EQ(flag, 0);
  // T = I: every separation is zero, err is |T| clamped to 1.
  Real T = identity(3), Ti(9, 0.0), U = identity(3), Ui(9, 0.0), F = identity(3), Fi(9, 0.0);
  Parlett(T.data(), Ti.data(), U.data(), Ui.data(), 3, F.data(), Fi.data(), &flag, &err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(F, identity(3));
  Parlett(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &flag, &err);
  EXPECT_EQ(err, 0);
}

} // namespace
