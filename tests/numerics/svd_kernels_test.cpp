// The singular value kernels: worked values, U*diag(s)*V' = A with orthonormal factors for tall,
// square, wide and rank-deficient inputs (real and complex), descending order, the complex
// values against the Frobenius norm and the full decomposition, zero matrices, and
// non-convergence answered instead of hidden.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "numerics/linalg/svd_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using namespace numtest;

struct RealSvd {
  int32_t rc = 0;
  Real U, w, V;
};

RealSvd svdReal(Real A, int32_t m, int32_t n) {
  RealSvd r;
  r.w.assign(static_cast<size_t>(n), 0.0);
  r.V.assign(static_cast<size_t>(n) * n, 0.0);
  Real work(2 * static_cast<size_t>(n));
  r.rc = SvdReal(A.data(), m, n, r.w.data(), r.V.data(), work.data());
  r.U = A;
  return r;
}

double conjugate(double x) { return x; }
Cplx conjugate(Cplx x) { return std::conj(x); }

// U (rows x k), diag(w) (k), V' (k x cols), taking the leading k columns of U and V.
template <typename T>
std::vector<T> recompose(const std::vector<T> &U, int32_t ucols, const Real &w, const std::vector<T> &V, int32_t vcols,
                         int32_t rows, int32_t cols, int32_t k) {
  std::vector<T> A(static_cast<size_t>(rows) * cols, T{});
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j)
      for (int32_t l = 0; l < k; ++l)
        A[static_cast<size_t>(i) * cols + j] += U[static_cast<size_t>(i) * ucols + l] * w[l] * conjugate(V[static_cast<size_t>(j) * vcols + l]);
  return A;
}

// The leading k columns of an rows x cols matrix.
template <typename T> std::vector<T> leading(const std::vector<T> &X, int32_t rows, int32_t cols, int32_t k) {
  std::vector<T> L(static_cast<size_t>(rows) * k);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < k; ++j) L[static_cast<size_t>(i) * k + j] = X[static_cast<size_t>(i) * cols + j];
  return L;
}

TEST(SvdReal, WorkedValues) {
  RealSvd r = svdReal({3, 0, 0, -4}, 2, 2);
  ASSERT_EQ(r.rc, 1);
  EXPECT_EQ(r.w, (Real{4, 3}));
  EXPECT_LT(maxDiff(recompose(r.U, 2, r.w, r.V, 2, 2, 2, 2), Real{3, 0, 0, -4}), 1e-15);
  r = svdReal({1, 2, 2}, 1, 3);
  ASSERT_EQ(r.rc, 1);
  EXPECT_NEAR(r.w[0], 3, 1e-15);
  EXPECT_NEAR(r.w[1], 0, 1e-15);
  EXPECT_NEAR(r.w[2], 0, 1e-15);
}

TEST(SvdReal, FactorsOfEveryShapeAreOrthonormalAndReproduceTheInput) {
  const int32_t shapes[][2] = {{1, 1}, {5, 5}, {9, 4}, {4, 9}, {12, 12}};
  for (const auto &s : shapes) {
    const int32_t m = s[0], n = s[1], k = std::min(m, n);
    const Real A = randomMatrix(m, n, static_cast<uint32_t>(m * 31 + n));
    const RealSvd r = svdReal(A, m, n);
    ASSERT_EQ(r.rc, 1);
    EXPECT_TRUE(std::is_sorted(r.w.begin(), r.w.end(), std::greater<double>()));
    EXPECT_LT(maxDiff(recompose(r.U, n, r.w, r.V, n, m, n, n), A), 1e-13) << m << "x" << n;
    EXPECT_LT(orthogonalityError(r.V, n, n), 1e-13);
    EXPECT_LT(orthogonalityError(leading(r.U, m, n, k), m, k), 1e-13) << m << "x" << n;
    // The values alone are the same numbers.
    Real B = A, w(static_cast<size_t>(n)), work(static_cast<size_t>(n));
    ASSERT_EQ(SvdRealValues(B.data(), m, n, w.data(), work.data()), 1);
    EXPECT_EQ(w, r.w);
  }
}

TEST(SvdReal, RankDeficientAndZeroMatrices) {
  const Real ones(6, 1.0); // 2 x 3 and 3 x 2 of rank one
  for (const auto &shape : {std::pair{2, 3}, std::pair{3, 2}}) {
    const int32_t m = shape.first, n = shape.second;
    const RealSvd r = svdReal(ones, m, n);
    ASSERT_EQ(r.rc, 1);
    EXPECT_NEAR(r.w[0], std::sqrt(6.0), 1e-14);
    EXPECT_NEAR(r.w[1], 0, 1e-14);
    EXPECT_LT(maxDiff(recompose(r.U, n, r.w, r.V, n, m, n, n), ones), 1e-14);
    EXPECT_LT(orthogonalityError(r.V, n, n), 1e-14);
    const int32_t k = std::min(m, n);
    EXPECT_LT(orthogonalityError(leading(r.U, m, n, k), m, k), 1e-14) << m << "x" << n;
  }
  // Rank one and two with zero rows, wide and tall: the leading columns of U stay orthonormal.
  const int32_t sizes[][2] = {{3, 5}, {5, 3}, {4, 7}, {2, 6}};
  for (const auto &sz : sizes) {
    const int32_t m = sz[0], n = sz[1], k = std::min(m, n);
    const Real u = randomMatrix(m, 2, static_cast<uint32_t>(m)), v = randomMatrix(2, n, static_cast<uint32_t>(n));
    Real A = multiply(u, v, m, 2, n);
    for (int32_t j = 0; j < n; ++j) A[static_cast<size_t>(1) * n + j] = 0;
    const RealSvd r = svdReal(A, m, n);
    ASSERT_EQ(r.rc, 1);
    EXPECT_LT(maxDiff(recompose(r.U, n, r.w, r.V, n, m, n, n), A), 1e-14) << m << "x" << n;
    EXPECT_LT(orthogonalityError(r.V, n, n), 1e-14) << m << "x" << n;
    EXPECT_LT(orthogonalityError(leading(r.U, m, n, k), m, k), 1e-14) << m << "x" << n;
  }
  const RealSvd z = svdReal(Real(6, 0.0), 3, 2);
  ASSERT_EQ(z.rc, 1);
  EXPECT_EQ(z.w, (Real{0, 0}));
  EXPECT_LT(orthogonalityError(z.V, 2, 2), 1e-15);
}

// c*[1 2; 1 1] has the singular values c*phi^2 and c/phi^2 (phi the golden ratio: A'A has the
// eigenvalues (7 +- 3 sqrt(5))/2), and [c 2c; 1 1] the values c*sqrt(5) and |det|/(c sqrt(5)),
// to relative rounding, for every scale c a double holds; the squares of c's size would
// overflow or underflow without the kernels' scaling.
TEST(SvdKernels, BadlyScaledMatricesKeepTheirRelativeAccuracy) {
  const double phi2 = (3 + std::sqrt(5.0)) / 2;
  const double scales[] = {1e155, 1e-170, 1e300, 4e-300, 1};
  for (double c : scales) {
    const Real A = {c, 2 * c, c, c};
    Real B = A, w(2), V(4), work(4), Bi(4, 0.0);
    ASSERT_EQ(SvdReal(B.data(), 2, 2, w.data(), V.data(), work.data()), 1) << c;
    const double tol = 1e-14;
    EXPECT_NEAR(w[0] / c, phi2, tol * phi2) << c;
    EXPECT_NEAR(w[1] / c, 1 / phi2, tol) << c;
    EXPECT_LT(maxDiff(recompose(B, 2, w, V, 2, 2, 2, 2), A), 1e-14 * c) << c;
    // The complex kernels on c*(1 + i)*[1 2; 1 1]: values sqrt(2) times larger.
    Real re = {c, 2 * c, c, c}, im = re, s(2), cwork(4 * 4 + 5 * 2 + 1);
    ASSERT_EQ(SvdComplex(re.data(), im.data(), 2, 2, s.data(), cwork.data()), 1) << c;
    EXPECT_NEAR(s[0] / c, std::sqrt(2.0) * phi2, tol * 4) << c;
    Real ure(4), uim(4), vre(4), vim(4), w358(static_cast<size_t>(SvdComplex358WorkSize(2, 2, true, 2)));
    ASSERT_EQ(SvdComplex358(re.data(), im.data(), 2, 2, s.data(), ure.data(), uim.data(), 2, vre.data(), vim.data(), 2, w358.data()), 1)
        << c;
    EXPECT_NEAR(s[0] / c, std::sqrt(2.0) * phi2, tol * 4) << c;
    EXPECT_NEAR(s[1] / c, std::sqrt(2.0) / phi2, tol * 4) << c;
  }
  for (double c : {1e155, 1e300, 1e200}) {
    Real A = {c, 2 * c, 1, 1}, w(2), work(2);
    ASSERT_EQ(SvdRealValues(A.data(), 2, 2, w.data(), work.data()), 1) << c;
    EXPECT_NEAR(w[0] / c, std::sqrt(5.0), 1e-14) << c;
    EXPECT_NEAR(w[1], 1 / std::sqrt(5.0), 1e-14) << c; // |det| = c
  }
}

// Q (n x n) = H_1 H_2 H_3, a product of reflectors I - 2 v v'/v'v of random vectors: an
// orthogonal matrix known without any decomposition.
Real orthogonal(int32_t n, uint32_t seed) {
  Real Q = identity(n);
  for (uint32_t r = 0; r < 3; ++r) {
    const Real v = randomMatrix(n, 1, seed * 7 + r);
    double vv = 0;
    for (double x : v) vv += x * x;
    for (int32_t i = 0; i < n; ++i) { // Q <- Q H: row i of Q less 2 (Q_i . v)/vv v'
      double d = 0;
      for (int32_t k = 0; k < n; ++k) d += Q[static_cast<size_t>(i) * n + k] * v[k];
      for (int32_t k = 0; k < n; ++k) Q[static_cast<size_t>(i) * n + k] -= 2 * d / vv * v[k];
    }
  }
  return Q;
}

// Large matrices go through the panels of the bidiagonalisation (their products reach the rest
// of the matrix at the end of each panel) and end with single steps; small ones take single
// steps only. Matrices built as P diag(sigma) Q' with known orthogonal P, Q have known values;
// random, rank-deficient and graded ones are checked by their residual and orthogonality.
TEST(SvdReal, LargeMatricesOfEveryShapeAndGrading) {
  enum Kind { Known, Random, RankDeficient, Graded };
  struct Case {
    const char *name;
    int32_t m, n;
    Kind kind;
  };
  const Case cases[] = {
      {"known square", 160, 160, Known},    {"known tall", 240, 125, Known},
      {"known wide", 125, 240, Known},      {"random square", 180, 180, Random},
      {"random tall", 260, 130, Random},    {"random wide", 130, 260, Random},
      {"rank 40", 170, 170, RankDeficient}, {"rank 30 wide", 125, 220, RankDeficient},
      {"graded columns", 160, 160, Graded}, {"graded tall", 220, 130, Graded},
  };
  for (const Case &c : cases) {
    const int32_t m = c.m, n = c.n, k = std::min(m, n);
    Real A, sigma;
    if (c.kind == Known) { // values 1 .. k/8 in steps and a cluster of equal ones
      const Real P = orthogonal(m, 3), Q = orthogonal(n, 5);
      sigma.assign(static_cast<size_t>(k), 0.0);
      for (int32_t i = 0; i < k; ++i) sigma[i] = i < 10 ? 2.0 : 1.0 + std::floor((k - i) / 8.0);
      std::sort(sigma.begin(), sigma.end(), std::greater<double>());
      Real PS(static_cast<size_t>(m) * n, 0.0); // P(:, 1:k) diag(sigma), then times Q'
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < k; ++j) PS[static_cast<size_t>(i) * n + j] = P[static_cast<size_t>(i) * m + j] * sigma[j];
      A = multiply(PS, adjoint(Q, n, n), m, n, n);
    } else if (c.kind == RankDeficient) {
      const int32_t r = m < 200 ? 30 : 40;
      A = multiply(randomMatrix(m, r, 11), randomMatrix(r, n, 12), m, r, n);
    } else {
      A = randomMatrix(m, n, static_cast<uint32_t>(m + 3 * n));
      if (c.kind == Graded) // column j scaled by 2^(-j/4): from 1 down to about 1e-12
        for (int32_t i = 0; i < m; ++i)
          for (int32_t j = 0; j < n; ++j) A[static_cast<size_t>(i) * n + j] *= std::ldexp(1.0, -(j * 40) / n);
    }
    const RealSvd r = svdReal(A, m, n);
    ASSERT_EQ(r.rc, 1) << c.name;
    EXPECT_TRUE(std::is_sorted(r.w.begin(), r.w.end(), std::greater<double>())) << c.name;
    EXPECT_GE(r.w.back(), 0.0) << c.name;
    const double scale = r.w[0];
    EXPECT_LT(maxDiff(recompose(r.U, n, r.w, r.V, n, m, n, n), A), 1e-14 * scale * std::max(m, n)) << c.name;
    EXPECT_LT(orthogonalityError(r.V, n, n), 1e-14 * n) << c.name;
    EXPECT_LT(orthogonalityError(leading(r.U, m, n, k), m, k), 1e-14 * m) << c.name;
    if (c.kind == Known) {
      for (int32_t i = 0; i < k; ++i) EXPECT_NEAR(r.w[i], sigma[i], 1e-14 * sigma[0] * k) << c.name << " value " << i;
    }
    if (c.kind == RankDeficient) {
      for (int32_t i = m < 200 ? 30 : 40; i < k; ++i) EXPECT_LT(r.w[i], 1e-14 * scale * k) << c.name << " value " << i;
    }
    // The values alone, through the same reduction with its work on the stack.
    Real B = A, w(static_cast<size_t>(n)), work(static_cast<size_t>(n));
    ASSERT_EQ(SvdRealValues(B.data(), m, n, w.data(), work.data()), 1) << c.name;
    for (int32_t i = 0; i < k; ++i) EXPECT_NEAR(w[i], r.w[i], 1e-14 * scale * k) << c.name << " value " << i;
  }
}

// The real form of a complex entry, [a -b; b a] spread over a 6 x 6 matrix: two equal singular
// values whose coupling in the bidiagonal the sweeps leave at half an ulp of the norm, where
// adding it to the norm still changes it. They converge all the same, with and without vectors.
TEST(SvdReal, EqualValuesCoupledAtRoundingLevelConverge) {
  const double a = 0.0625, b = 0.09375, value = std::hypot(a, b);
  Real A(36, 0.0);
  A[2 * 6 + 1] = a;
  A[2 * 6 + 4] = -b;
  A[5 * 6 + 1] = b;
  A[5 * 6 + 4] = a;
  const Real want = {value, value, 0, 0, 0, 0};
  Real B = A, w(6), work(12);
  ASSERT_EQ(SvdRealValues(B.data(), 6, 6, w.data(), work.data()), 1);
  EXPECT_LT(maxDiff(w, want), 1e-16);
  const RealSvd r = svdReal(A, 6, 6);
  ASSERT_EQ(r.rc, 1);
  EXPECT_LT(maxDiff(r.w, want), 1e-16);
  EXPECT_LT(maxDiff(recompose(r.U, 6, r.w, r.V, 6, 6, 6, 6), A), 1e-16);
  EXPECT_LT(orthogonalityError(r.V, 6, 6), 1e-15);
}

TEST(SvdReal, NonConvergenceIsAnswered) {
  Real A = {1, 2, NAN, 4, 5, 6}, w(3), V(9), work(6);
  EXPECT_EQ(SvdReal(A.data(), 2, 3, w.data(), V.data(), work.data()), 0);
}

TEST(SvdComplex, ValuesMatchTheFullDecompositionAndTheFrobeniusNorm) {
  double re = 3, im = 4, s = 0, work[16] = {};
  ASSERT_EQ(SvdComplex(&re, &im, 1, 1, &s, work), 1);
  EXPECT_DOUBLE_EQ(s, 5);
  const int32_t shapes[][2] = {{4, 4}, {6, 3}, {3, 5}};
  for (const auto &sh : shapes) {
    const int32_t m = sh[0], n = sh[1];
    const CMat A = randomComplex(m, n, static_cast<uint32_t>(m + 13 * n));
    Real ar, ai, values(static_cast<size_t>(n)), w(static_cast<size_t>(4 * m * n + 5 * n + 1));
    split(A, ar, ai);
    ASSERT_EQ(SvdComplex(ar.data(), ai.data(), m, n, values.data(), w.data()), 1);
    double frobenius = 0, squares = 0;
    for (const Cplx &a : A) frobenius += std::norm(a);
    for (double v : values) squares += v * v;
    EXPECT_NEAR(squares, frobenius, 1e-12);
    Real full(static_cast<size_t>(n)), scratch(static_cast<size_t>(SvdComplex358WorkSize(m, n, false, 0)));
    ASSERT_EQ(SvdComplex358(ar.data(), ai.data(), m, n, full.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, scratch.data()), 1);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(values[i], full[i], 1e-13) << m << "x" << n << ": " << i;
  }
}

TEST(SvdComplex358, FullAndLeadingFactorsReproduceTheInput) {
  struct Shape {
    int32_t m, n, nu, nv;
  };
  const Shape shapes[] = {{5, 5, 5, 5}, {7, 3, 7, 3}, {7, 3, 3, 3}, {2, 3, 2, 3}, {3, 6, 3, 3}, {1, 1, 1, 1}};
  for (const Shape &s : shapes) {
    const CMat A = randomComplex(s.m, s.n, static_cast<uint32_t>(s.m * 7 + s.n + s.nu));
    Real ar, ai;
    split(A, ar, ai);
    Real values(static_cast<size_t>(s.n)), Ure(static_cast<size_t>(s.m) * s.nu), Uim(Ure.size());
    Real Vre(static_cast<size_t>(s.n) * s.nv), Vim(Vre.size());
    Real work(static_cast<size_t>(SvdComplex358WorkSize(s.m, s.n, true, s.nv)));
    ASSERT_EQ(SvdComplex358(ar.data(), ai.data(), s.m, s.n, values.data(), Ure.data(), Uim.data(), s.nu, Vre.data(),
                            Vim.data(), s.nv, work.data()),
              1);
    const CMat U = join(Ure.data(), Uim.data(), Ure.size()), V = join(Vre.data(), Vim.data(), Vre.size());
    const int32_t k = std::min({s.m, s.n, s.nu, s.nv});
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), std::greater<double>()));
    EXPECT_LT(orthogonalityError(U, s.m, s.nu), 1e-13) << s.m << "x" << s.n;
    EXPECT_LT(orthogonalityError(V, s.n, s.nv), 1e-13) << s.m << "x" << s.n;
    EXPECT_LT(maxDiff(recompose(U, s.nu, values, V, s.nv, s.m, s.n, k), A), 1e-13) << s.m << "x" << s.n;
    if (s.m < s.n) {
      EXPECT_NEAR(values[static_cast<size_t>(s.n - 1)], 0, 1e-14);
    }
  }
}

TEST(SvdComplex358, RankDeficientWideAndZeroMatrices) {
  const int32_t m = 2, n = 3;
  Real ar(6, 1.0), ai(6, 0.0); // rank one
  ai[4] = 0;
  Real values(3), Ure(4), Uim(4), Vre(9), Vim(9), work(static_cast<size_t>(SvdComplex358WorkSize(m, n, true, n)));
  ASSERT_EQ(SvdComplex358(ar.data(), ai.data(), m, n, values.data(), Ure.data(), Uim.data(), m, Vre.data(), Vim.data(), n,
                          work.data()),
            1);
  EXPECT_NEAR(values[0], std::sqrt(6.0), 1e-14);
  EXPECT_LT(orthogonalityError(join(Ure.data(), Uim.data(), 4), m, m), 1e-14);
  EXPECT_LT(orthogonalityError(join(Vre.data(), Vim.data(), 9), n, n), 1e-14);

  const int32_t sizes[][2] = {{3, 5}, {5, 3}, {2, 6}};
  for (const auto &sz : sizes) { // rank two with a zero row
    const int32_t rows = sz[0], cols = sz[1];
    CMat A = multiply(randomComplex(rows, 2, static_cast<uint32_t>(rows)), randomComplex(2, cols, 9), rows, 2, cols);
    for (int32_t j = 0; j < cols; ++j) A[static_cast<size_t>(cols) + j] = 0;
    Real re, im, sv(static_cast<size_t>(cols)), ur(static_cast<size_t>(rows * rows)), ui(ur.size());
    Real vr(static_cast<size_t>(cols * cols)), vi(vr.size()), scratch(static_cast<size_t>(SvdComplex358WorkSize(rows, cols, true, cols)));
    split(A, re, im);
    ASSERT_EQ(SvdComplex358(re.data(), im.data(), rows, cols, sv.data(), ur.data(), ui.data(), rows, vr.data(), vi.data(), cols,
                            scratch.data()),
              1);
    const CMat U = join(ur.data(), ui.data(), ur.size()), V = join(vr.data(), vi.data(), vr.size());
    EXPECT_LT(orthogonalityError(U, rows, rows), 1e-14) << rows << "x" << cols;
    EXPECT_LT(orthogonalityError(V, cols, cols), 1e-14) << rows << "x" << cols;
    EXPECT_LT(maxDiff(recompose(U, rows, sv, V, cols, rows, cols, std::min(rows, cols)), A), 1e-14) << rows << "x" << cols;
  }

  Real zr(6, 0.0), zi(6, 0.0), zUre(6), zUim(6), zVre(4), zVim(4), zero(2);
  ASSERT_EQ(SvdComplex358(zr.data(), zi.data(), 3, 2, zero.data(), zUre.data(), zUim.data(), 2, zVre.data(), zVim.data(), 2,
                          work.data()),
            1);
  EXPECT_EQ(zero, (Real{0, 0}));
  EXPECT_EQ(zVre, (Real{1, 0, 0, 1}));
  EXPECT_EQ(zUre, (Real{1, 0, 0, 1, 0, 0}));
}

TEST(SvdComplex358, NonConvergenceIsAnswered) {
  Real ar = {1, NAN, 3, 4}, ai(4, 0.0), values(2), work(static_cast<size_t>(SvdComplex358WorkSize(2, 2, false, 0)));
  EXPECT_EQ(SvdComplex358(ar.data(), ai.data(), 2, 2, values.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, work.data()), 0);
}

// Rows scaled from 1 down to 1e-12, then the whole to a largest element of size scale (the
// smallest elements of a tiny matrix are subnormal: the decomposition is of what is stored).
template <typename T> std::vector<T> gradedRows(std::vector<T> A, int32_t m, int32_t n, double scale) {
  double largest = 0;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      T &a = A[static_cast<size_t>(i) * n + j];
      a *= std::pow(10.0, -12.0 * i / m);
      largest = std::fmax(largest, magnitude(a));
    }
  for (T &a : A) a *= scale / largest;
  return A;
}

// The bidiagonal form of a wide matrix couples its last row to a column of its own; the
// rotations that take that column away must leave alone the columns of U that belong to the
// matrix's rows, which would otherwise lose length to the ones that stand for the rows it does
// not have, far beyond rounding when the rows are graded. The complex decomposition of a tiny
// matrix must not drop its small columns as zero. Rows graded over 12 decades, every shape, at
// every scale: U*diag(s)*V' reproduces the input, U and V are orthonormal, and the values agree
// with those found another way (the values alone; the real form of a complex matrix).
TEST(SvdKernels, GradedMatricesOfEveryShapeAtEveryScale) {
  struct Shape {
    int32_t m, n;
    uint32_t seed;
  };
  const Shape shapes[] = {{60, 90, 100}, {90, 60, 101}, {80, 80, 102}, {60, 90, 201}, {40, 60, 202}};
  for (const Shape &sh : shapes)
    for (double scale : {1e-300, 1.0, 1e300}) {
      const int32_t m = sh.m, n = sh.n, k = std::min(m, n);
      const double tol = 4 * std::max(m, n) * 2.220446049250313e-16;
      const Real A = gradedRows(randomMatrix(m, n, sh.seed), m, n, scale);
      const RealSvd r = svdReal(A, m, n);
      ASSERT_EQ(r.rc, 1) << m << "x" << n << " at " << scale;
      EXPECT_LT(maxDiff(recompose(r.U, n, r.w, r.V, n, m, n, n), A), tol * r.w[0]) << m << "x" << n << " at " << scale;
      EXPECT_LT(orthogonalityError(leading(r.U, m, n, k), m, k), tol) << m << "x" << n << " at " << scale;
      EXPECT_LT(orthogonalityError(r.V, n, n), tol) << m << "x" << n << " at " << scale;
      Real B = A, w(static_cast<size_t>(n)), work(static_cast<size_t>(n));
      ASSERT_EQ(SvdRealValues(B.data(), m, n, w.data(), work.data()), 1);
      for (int32_t i = 0; i < k; ++i) EXPECT_NEAR(w[i], r.w[i], tol * r.w[0]) << m << "x" << n << " at " << scale;

      const CMat C = gradedRows(randomComplex(m, n, sh.seed), m, n, scale);
      Real re, im, s(static_cast<size_t>(n)), values(static_cast<size_t>(n));
      split(C, re, im);
      Real embedding(static_cast<size_t>(4 * m * n + 5 * n + 1));
      ASSERT_EQ(SvdComplex(re.data(), im.data(), m, n, values.data(), embedding.data()), 1) << m << "x" << n << " at " << scale;
      Real Ure(static_cast<size_t>(m) * m), Uim(Ure.size()), Vre(static_cast<size_t>(n) * n), Vim(Vre.size());
      Real work358(static_cast<size_t>(SvdComplex358WorkSize(m, n, true, n)));
      ASSERT_EQ(SvdComplex358(re.data(), im.data(), m, n, s.data(), Ure.data(), Uim.data(), m, Vre.data(), Vim.data(), n,
                              work358.data()),
                1)
          << m << "x" << n << " at " << scale;
      const CMat U = join(Ure.data(), Uim.data(), Ure.size()), V = join(Vre.data(), Vim.data(), Vre.size());
      EXPECT_LT(maxDiff(recompose(U, m, s, V, n, m, n, k), C), tol * s[0]) << m << "x" << n << " at " << scale;
      EXPECT_LT(orthogonalityError(U, m, m), tol) << m << "x" << n << " at " << scale;
      EXPECT_LT(orthogonalityError(V, n, n), tol) << m << "x" << n << " at " << scale;
      for (int32_t i = 0; i < k; ++i) EXPECT_NEAR(values[i], s[i], tol * s[0]) << m << "x" << n << " at " << scale;
    }
}

// Rows graded over 9 decades make the bidiagonal form of the real form of a complex matrix
// large at its top and small at its bottom, where its values come in pairs that are equal but
// for rounding: sweeps from the top, shifted by a value whose square vanishes beside the top
// element's, are in effect unshifted and never part such a pair. Every value converges, their
// squares add up to the squared Frobenius norm, and they agree with those of the complex
// decomposition, which finds them without the real form.
TEST(SvdComplex, ValuesOfARowGradedMatrixConverge) {
  const int32_t n = 250;
  CMat A = randomComplex(n, n, 26);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) A[static_cast<size_t>(i) * n + j] *= std::pow(10.0, -9.0 * i / n);
  Real re, im, values(static_cast<size_t>(n)), work(static_cast<size_t>(4 * n * n + 5 * n + 1));
  split(A, re, im);
  ASSERT_EQ(SvdComplex(re.data(), im.data(), n, n, values.data(), work.data()), 1);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), std::greater<double>()));
  EXPECT_GE(values.back(), 0.0);
  double frobenius = 0, squares = 0;
  for (const Cplx &a : A) frobenius += std::norm(a);
  for (double v : values) squares += v * v;
  const double tol = 4 * n * 2.220446049250313e-16;
  EXPECT_NEAR(squares / frobenius, 1, tol);
  Real s(static_cast<size_t>(n)), scratch(static_cast<size_t>(SvdComplex358WorkSize(n, n, false, 0)));
  ASSERT_EQ(SvdComplex358(re.data(), im.data(), n, n, s.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, scratch.data()), 1);
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(values[i], s[i], tol * s[0]) << i;
}

} // namespace
