// The elementary dense kernels: reflectors against their worked values and their defining
// property H*x = -sign(x0)*|x|*e1, Hessenberg and QR factorisations checked by residual and
// orthogonality (real and complex, square, tall and wide, with and without pivoting), LU and
// Cholesky against known factors, failure and the parts of the input they must not read.
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "numerics/linalg/dense_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using namespace numtest;

// Each case gives x, the expected reflector vector v, beta and the first element of H x for H = I
// - beta v v^T. Worked for x = (3, 4): |x| = 5 and x0 > 0, so the image is -5 e1; x + 5 e1 = (8,
// 4), scaled to (2, 1), and beta = 2 / (v·v) = 2 / 5 = 0.4. With x0 = 0 the image is -|x| e1 as
// well.
TEST(Householder, WorkedReflectorsAndTheirImages) {
  struct Case {
    Real x;
    Real v;
    double beta;
    double image0;
  };
  const Case cases[] = {
      {{0, 3, 4}, {1.25, 0.75, 1}, 0.64, -5},
      {{3, 4}, {2, 1}, 0.4, -5},
      {{-3, 4}, {-2, 1}, 0.4, 5},
  };
  for (const Case &c : cases) {
    const int32_t n = static_cast<int32_t>(c.x.size());
    Real v(c.x.size());
    double beta = 0;
    HouseholderReal(c.x.data(), n, 1, v.data(), &beta);
    EXPECT_NEAR(beta, c.beta, 1e-15);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(v[i], c.v[i], 1e-15) << i;
    // The reflector is applied to a copy of x laid out as an n x 1 matrix, over rows 0 up to n.
    Real image = c.x; // as a column: n x 1
    HouseholderRealMultL(image.data(), n, 1, v.data(), beta, 0, n);
    EXPECT_NEAR(image[0], c.image0, 1e-14);
    // Every element below the first must vanish, which is what makes H map x onto e1.
    for (int32_t i = 1; i < n; ++i) EXPECT_NEAR(image[i], 0, 1e-14);
  }
}

TEST(Householder, ZeroVectorIsTheIdentityAndStridesAreHonoured) {
  const double zero[3] = {0, 0, 0};
  // v starts filled with 9s so the checks below show that the call wrote it.
  double v[3] = {9, 9, 9}, beta = 0;
  HouseholderReal(zero, 3, 1, v, &beta);
  EXPECT_EQ(beta, 1);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[2], 0);
  Real A = {1, 2, 3, 4, 5, 6};
  const Real before = A;
  // A is 3 x 2: the left application spans its 3 rows, the right one its 2 columns.
  HouseholderRealMultL(A.data(), 3, 2, v, beta, 0, 3);
  HouseholderRealMultR(A.data(), 3, 2, v, beta, 0, 2);
  EXPECT_EQ(A, before);
  // A column of a 2 x 3 matrix: elements 3 apart.
  const double M[6] = {3, 7, 7, 4, 7, 7};
  // With stride 3 the vector read is M[0] and M[3], that is (3, 4), the worked case above, so v is
  // (2, 1).
  HouseholderReal(M, 2, 3, v, &beta);
  EXPECT_DOUBLE_EQ(v[0], 2);
  EXPECT_DOUBLE_EQ(v[1], 1);
  // An empty range leaves the matrix alone.
  HouseholderRealMultL(A.data(), 3, 2, v, beta, 2, 2);
  EXPECT_EQ(A, before);
}

// The complex reflector maps x to -phase * |x| * e1, with phase = x0 / |x0|, or 1 when x0 is 0 as
// in the second vector.
TEST(Householder, ComplexReflectorMapsOntoThePhaseOfTheFirstElement) {
  const CMat xs[] = {{{1, 2}, {3, -1}, {0, 4}}, {{0, 0}, {0, 2}, {1, 0}}, {{-2, 0}, {1, 1}}};
  for (const CMat &x : xs) {
    const int32_t n = static_cast<int32_t>(x.size());
    Real xr, xi, vr(x.size()), vi(x.size());
    split(x, xr, xi);
    double beta = 0;
    HouseholderComplex(xr.data(), xi.data(), n, 1, vr.data(), vi.data(), &beta);
    double norm = 0;
    // std::norm is the squared modulus, so the sum is |x|^2 before the square root.
    for (const Cplx &e : x) norm += std::norm(e);
    norm = std::sqrt(norm);
    const Cplx phase = std::abs(x[0]) == 0 ? Cplx(1) : x[0] / std::abs(x[0]);
    HouseholderComplexMultL(xr.data(), xi.data(), n, 1, vr.data(), vi.data(), beta, 0, n);
    EXPECT_NEAR(std::abs(Cplx(xr[0], xi[0]) + phase * norm), 0, 1e-14);
    for (int32_t i = 1; i < n; ++i) EXPECT_NEAR(std::abs(Cplx(xr[i], xi[i])), 0, 1e-14);
  }
}

// Applying H on the right to columns 2 to 6 of A must equal applying it on the left to rows 2 to 6
// of A's transpose and transposing back. The range 2 to 6 spans the four entries of v, so its end
// is exclusive, as the empty range 2 to 2 above also shows.
TEST(Householder, RightApplicationIsTheTransposeOfTheLeft) {
  const int32_t m = 5, n = 7;
  const Real A = randomMatrix(m, n, 3);
  const Real x = randomMatrix(1, 4, 4);
  Real v(4);
  double beta = 0;
  HouseholderReal(x.data(), 4, 1, v.data(), &beta);
  Real right = A;
  HouseholderRealMultR(right.data(), m, n, v.data(), beta, 2, 6);
  Real left = adjoint(A, m, n);
  HouseholderRealMultL(left.data(), n, m, v.data(), beta, 2, 6);
  EXPECT_EQ(adjoint(left, n, m), right); // same products, same order: the same bits
}

// Q H Q^T must give A back and Q must be orthogonal; entries below the first subdiagonal must be
// exactly zero, not merely small.
TEST(Hessenberg, RealAndComplexReductionsReproduceTheInput) {
  for (int32_t n : {1, 2, 3, 6, 11}) {
    const Real A = randomMatrix(n, n, static_cast<uint32_t>(n));
    Real H = A, Q(static_cast<size_t>(n) * n), work(static_cast<size_t>(n));
    HessenbergReal(H.data(), n, Q.data(), work.data());
    // Entries (i, j) with j + 1 < i lie below the first subdiagonal.
    for (int32_t i = 2; i < n; ++i)
      for (int32_t j = 0; j + 1 < i; ++j) EXPECT_EQ(H[static_cast<size_t>(i) * n + j], 0);
    EXPECT_LT(orthogonalityError(Q, n, n), 1e-14);
    EXPECT_LT(maxDiff(multiply(multiply(Q, H, n, n, n), adjoint(Q, n, n), n, n, n), A), 1e-14) << n;
    // A 1x1 or 2x2 matrix is already Hessenberg, so no reflector is applied: H stays A and Q is
    // exactly the identity.
    if (n <= 2) {
      EXPECT_EQ(H, A);
      EXPECT_EQ(Q, identity(n));
    }

    const CMat C = randomComplex(n, n, static_cast<uint32_t>(n + 50));
    Real re, im, Qre(static_cast<size_t>(n) * n), Qim(static_cast<size_t>(n) * n), cwork(2 * static_cast<size_t>(n));
    split(C, re, im);
    HessenbergComplex(re.data(), im.data(), n, Qre.data(), Qim.data(), cwork.data());
    const CMat HC = join(re.data(), im.data(), re.size()), QC = join(Qre.data(), Qim.data(), Qre.size());
    EXPECT_LT(orthogonalityError(QC, n, n), 1e-14);
    EXPECT_LT(maxDiff(multiply(multiply(QC, HC, n, n, n), adjoint(QC, n, n), n, n, n), C), 1e-14) << n;
  }
}

// The panelled reduction is checked on its own by residual and orthogonality, then against the
// unpanelled one with a tolerance that grows with n.
TEST(Hessenberg, PanelsGiveTheUnpanelledReductionToRounding) {
  // Sizes around the panels of 32 reflectors (n - 2 of them).
  for (int32_t n : {1, 2, 3, 5, 33, 34, 35, 67, 100}) {
    const Real A = randomMatrix(n, n, static_cast<uint32_t>(n + 300));
    // The panelled form takes a workspace of HessenbergRealScratch(n) doubles; the unpanelled one
    // takes n.
    Real H = A, Q(static_cast<size_t>(n) * n), work(static_cast<size_t>(HessenbergRealScratch(n)));
    Real H1 = A, Q1(static_cast<size_t>(n) * n), work1(static_cast<size_t>(n));
    HessenbergRealBlocked(H.data(), n, Q.data(), work.data());
    HessenbergReal(H1.data(), n, Q1.data(), work1.data());
    for (int32_t i = 2; i < n; ++i)
      for (int32_t j = 0; j + 1 < i; ++j) EXPECT_EQ(H[static_cast<size_t>(i) * n + j], 0);
    EXPECT_LT(orthogonalityError(Q, n, n), 1e-13) << n;
    EXPECT_LT(maxDiff(multiply(multiply(Q, H, n, n, n), adjoint(Q, n, n), n, n, n), A), 1e-13) << n;
    EXPECT_LT(maxDiff(H, H1), 2e-14 * n) << n; // the same reflectors, rounded differently
    EXPECT_LT(maxDiff(Q, Q1), 2e-14 * n) << n;
    Real H2 = A; // without Q
    // Passing nullptr for Q asks for H alone, which must still match the H computed together with
    // Q.
    HessenbergRealBlocked(H2.data(), n, nullptr, work.data());
    EXPECT_LT(maxDiff(H2, H), 1e-13) << n;
  }
}

// As above for complex input: the residual must stay below 1e-13, while H and Q may differ from
// the unpanelled results by up to 1e-10.
TEST(Hessenberg, ComplexPanelsGiveTheUnpanelledReductionToRounding) {
  for (int32_t n : {1, 3, 34, 35, 70}) {
    const CMat C = randomComplex(n, n, static_cast<uint32_t>(n + 400));
    Real re, im, Qre(static_cast<size_t>(n) * n), Qim(Qre.size()), work(static_cast<size_t>(HessenbergComplexScratch(n)));
    split(C, re, im);
    Real re1 = re, im1 = im, Qre1(Qre.size()), Qim1(Qre.size()), work1(2 * static_cast<size_t>(n));
    HessenbergComplexBlocked(re.data(), im.data(), n, Qre.data(), Qim.data(), work.data());
    HessenbergComplex(re1.data(), im1.data(), n, Qre1.data(), Qim1.data(), work1.data());
    const CMat H = join(re.data(), im.data(), re.size()), Q = join(Qre.data(), Qim.data(), Qre.size());
    for (int32_t i = 2; i < n; ++i)
      for (int32_t j = 0; j + 1 < i; ++j) EXPECT_EQ(H[static_cast<size_t>(i) * n + j], Cplx(0));
    EXPECT_LT(orthogonalityError(Q, n, n), 1e-13) << n;
    EXPECT_LT(maxDiff(multiply(multiply(Q, H, n, n, n), adjoint(Q, n, n), n, n, n), C), 1e-13) << n;
    // The later columns of a reduction are sensitive to rounding: close, not equal.
    EXPECT_LT(maxDiff(H, join(re1.data(), im1.data(), re1.size())), 1e-10) << n;
    EXPECT_LT(maxDiff(Q, join(Qre1.data(), Qim1.data(), Qre1.size())), 1e-10) << n;
  }
}

// For tall, wide and square shapes, Q R must reproduce A with its columns in the order perm gives,
// Q must be orthogonal and R upper trapezoidal.
TEST(Qr, FactorsReproduceTheInputWithAndWithoutPivoting) {
  const int32_t shapes[][2] = {{1, 1}, {4, 4}, {7, 3}, {3, 7}, {9, 9}};
  for (const auto &s : shapes) {
    const int32_t m = s[0], n = s[1];
    for (bool pivoting : {false, true}) {
      const Real A = randomMatrix(m, n, static_cast<uint32_t>(m * 10 + n));
      Real R = A, Q(static_cast<size_t>(m) * m), work(static_cast<size_t>(m + n));
      std::vector<int32_t> perm(static_cast<size_t>(n));
      // A null perm asks for no pivoting; the work array holds m + n doubles.
      QrReal(R.data(), m, n, Q.data(), pivoting ? perm.data() : nullptr, work.data());
      // Without pivoting the identity order is filled in so that one check serves both runs.
      if (!pivoting) std::iota(perm.begin(), perm.end(), 0);
      Real AE(A.size());
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) AE[static_cast<size_t>(i) * n + j] = A[static_cast<size_t>(i) * n + perm[j]];
      EXPECT_LT(orthogonalityError(Q, m, m), 1e-14);
      EXPECT_LT(maxDiff(multiply(Q, R, m, m, n), AE), 1e-14) << m << "x" << n << " " << pivoting;
      for (int32_t i = 1; i < m; ++i)
        for (int32_t j = 0; j < i && j < n; ++j) EXPECT_EQ(R[static_cast<size_t>(i) * n + j], 0);
      if (pivoting) { // the diagonal of a pivoted R does not grow
        // Each |R(k, k)| may exceed the one before it by at most a relative 1e-14.
        for (int32_t k = 1; k < m && k < n; ++k)
          EXPECT_LE(std::fabs(R[static_cast<size_t>(k) * n + k]), std::fabs(R[static_cast<size_t>(k - 1) * n + k - 1]) * (1 + 1e-14));
      }
    }
  }
}

// Each matrix has its middle column n / 2 zeroed; that column stays zero under the earlier
// reflectors, so its own reflector meets a zero vector.
TEST(Qr, BlockedFactorsAreTheUnblockedOnesToRounding) {
  // Shapes on both sides of the panels of 32: tall, wide and square, with a zero column.
  const int32_t shapes[][2] = {{1, 1}, {5, 3}, {31, 31}, {33, 32}, {40, 70}, {100, 65}, {97, 97}};
  for (const auto &s : shapes) {
    const int32_t m = s[0], n = s[1];
    Real A = randomMatrix(m, n, static_cast<uint32_t>(m * 7 + n));
    for (int32_t i = 0; i < m; ++i) A[static_cast<size_t>(i) * n + n / 2] = 0;
    Real R = A, Q(static_cast<size_t>(m) * m), work(static_cast<size_t>(QrRealBlockedScratch(m, n)));
    Real R1 = A, Q1(static_cast<size_t>(m) * m), work1(static_cast<size_t>(m + n));
    // The blocked form takes no pivot argument, so it is compared with unpivoted QrReal.
    QrRealBlocked(R.data(), m, n, Q.data(), work.data());
    QrReal(R1.data(), m, n, Q1.data(), nullptr, work1.data());
    EXPECT_LT(orthogonalityError(Q, m, m), 1e-13);
    EXPECT_LT(maxDiff(multiply(Q, R, m, m, n), A), 1e-13) << m << "x" << n;
    EXPECT_LT(maxDiff(R, R1), 1e-13) << m << "x" << n;
    EXPECT_LT(maxDiff(Q, Q1), 1e-13) << m << "x" << n;
    for (int32_t i = 1; i < m; ++i)
      for (int32_t j = 0; j < i && j < n; ++j) EXPECT_EQ(R[static_cast<size_t>(i) * n + j], 0);
    Real R2 = A; // R alone
    // With nullptr for Q only R is formed, and it must match the R formed together with Q.
    QrRealBlocked(R2.data(), m, n, nullptr, work.data());
    EXPECT_LT(maxDiff(R2, R), 1e-13);
  }
}

// The diagonal of R takes the opposite sign of each column's leading element, as the image
// -sign(x0) * |x| * e1 does. Row-major A = [2 1; 0 3]: the first reflector is diag(-1, 1), giving
// R(0,0) = -2 and turning column 1 into (-1, 3), so R(1,1) = -3; B's negative leads give +2 and
// +3.
TEST(Qr, DiagonalSignsFollowTheLeadingElements) {
  Real A = {2, 1, 0, 3}; // column 0 leads with a positive element, column 1 of the rest too
  Real Q(4), work(4);
  QrReal(A.data(), 2, 2, Q.data(), nullptr, work.data());
  EXPECT_DOUBLE_EQ(A[0], -2);
  EXPECT_DOUBLE_EQ(A[3], -3);
  Real B = {-2, 1, 0, -3};
  QrReal(B.data(), 2, 2, nullptr, nullptr, work.data());
  EXPECT_DOUBLE_EQ(B[0], 2);
  EXPECT_DOUBLE_EQ(B[3], 3);
}

// Pivoting on an all-zero 3x2 matrix leaves A zero and Q the identity, and perm, preset to 7, is
// written as the identity order.
TEST(Qr, PivotingOfAZeroMatrixStopsAtOnce) {
  Real A(6, 0.0), Q(9), work(5);
  int32_t perm[2] = {7, 7};
  QrReal(A.data(), 3, 2, Q.data(), perm, work.data());
  EXPECT_EQ(A, Real(6, 0.0));
  EXPECT_EQ(Q, identity(3));
  EXPECT_EQ(perm[0], 0);
  EXPECT_EQ(perm[1], 1);
}

// Complex QR with pivoting, checked like the real case by Q R = A P; the workspace is 2m + n
// doubles.
TEST(Qr, ComplexFactorsReproduceTheInput) {
  const int32_t shapes[][2] = {{5, 5}, {6, 3}, {2, 5}};
  for (const auto &s : shapes) {
    const int32_t m = s[0], n = s[1];
    const CMat A = randomComplex(m, n, static_cast<uint32_t>(m + 7 * n));
    Real re, im, Qre(static_cast<size_t>(m) * m), Qim(Qre.size()), work(static_cast<size_t>(2 * m + n));
    split(A, re, im);
    std::vector<int32_t> perm(static_cast<size_t>(n));
    QrComplex(re.data(), im.data(), m, n, Qre.data(), Qim.data(), perm.data(), work.data());
    const CMat R = join(re.data(), im.data(), re.size()), Q = join(Qre.data(), Qim.data(), Qre.size());
    CMat AE(A.size());
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j) AE[static_cast<size_t>(i) * n + j] = A[static_cast<size_t>(i) * n + perm[j]];
    EXPECT_LT(orthogonalityError(Q, m, m), 1e-14);
    EXPECT_LT(maxDiff(multiply(Q, R, m, m, n), AE), 1e-14) << m << "x" << n;
  }
}

// For row-major A = [0 1; 2 3] the larger entry of column 0 is 2 in row 1, so the rows swap (perm
// = (1, 0)); the multiplier 0 / 2 = 0 is stored below the diagonal and U = [2 3; 0 1].
TEST(Lu, PivotsOnTheLargestElementAndSkipsZeroColumns) {
  Real A = {0, 1, 2, 3};
  int32_t perm[2] = {};
  LuReal(A.data(), 2, 2, perm);
  EXPECT_EQ(perm[0], 1);
  EXPECT_EQ(perm[1], 0);
  EXPECT_EQ(A, (Real{2, 3, 0, 1})); // multiplier 0, U = [2 3; 0 1]

  // Z's first column is all zero: no pivot is taken, the multipliers stay 0 and perm[0] stays 0;
  // in the second column the rows below the first hold 3 and 5, so 5 becomes the pivot.
  Real Z = {0, 1, 2, 0, 3, 4, 0, 5, 7}; // a zero first column
  int32_t p3[3] = {};
  LuReal(Z.data(), 3, 3, p3);
  EXPECT_EQ(Z[3], 0);
  EXPECT_EQ(Z[6], 0);
  EXPECT_EQ(p3[0], 0);
  EXPECT_DOUBLE_EQ(Z[4], 5); // the second column pivots on 5
}

// L is the unit lower part of the packed factor and U its upper part, both cut to k = min(m, n);
// their product must equal A with row i taken from row perm[i].
TEST(Lu, RealAndComplexFactorsReproduceThePermutedInput) {
  const int32_t shapes[][2] = {{6, 6}, {7, 4}, {3, 6}};
  for (const auto &s : shapes) {
    const int32_t m = s[0], n = s[1], k = m < n ? m : n;
    const CMat A = randomComplex(m, n, static_cast<uint32_t>(3 * m + n));
    for (bool complex : {false, true}) {
      Real re, im;
      split(A, re, im);
      // In the real case the imaginary parts are cleared, and the reference below uses only A's
      // real parts.
      if (!complex) im.assign(im.size(), 0.0);
      std::vector<int32_t> perm(static_cast<size_t>(m));
      if (complex) LuComplex(re.data(), im.data(), m, n, perm.data());
      else LuReal(re.data(), m, n, perm.data());
      const CMat F = join(re.data(), im.data(), re.size());
      CMat L(static_cast<size_t>(m) * k), U(static_cast<size_t>(k) * n);
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < k; ++j) L[static_cast<size_t>(i) * k + j] = i == j ? Cplx(1) : (j < i ? F[static_cast<size_t>(i) * n + j] : Cplx(0));
      for (int32_t i = 0; i < k; ++i)
        for (int32_t j = i; j < n; ++j) U[static_cast<size_t>(i) * n + j] = F[static_cast<size_t>(i) * n + j];
      CMat PA(A.size());
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
          const Cplx a = A[static_cast<size_t>(perm[i]) * n + j];
          PA[static_cast<size_t>(i) * n + j] = complex ? a : Cplx(a.real());
        }
      EXPECT_LT(maxDiff(multiply(L, U, m, k, n), PA), 1e-14) << m << "x" << n << " " << complex;
    }
  }
}

// CholeskyReal returns 1 on success and 0 on failure. For A = [4 2; 2 3]: R(0,0) = sqrt(4) = 2,
// R(0,1) = 2 / 2 = 1, R(1,1) = sqrt(3 - 1) = sqrt(2); the factor is upper and its lower entry is
// written as 0.
TEST(Cholesky, KnownFactorsFailuresAndTheUpperTriangleOnly) {
  Real A = {4, 2, 2, 3};
  ASSERT_EQ(CholeskyReal(A.data(), 2), 1);
  EXPECT_EQ(A[0], 2);
  EXPECT_EQ(A[1], 1);
  EXPECT_EQ(A[2], 0);
  EXPECT_DOUBLE_EQ(A[3], std::sqrt(2.0));
  // A lower entry of 99 must make no difference, because only the upper triangle is read.
  Real lowerIgnored = {4, 2, 99, 3};
  ASSERT_EQ(CholeskyReal(lowerIgnored.data(), 2), 1);
  EXPECT_EQ(lowerIgnored, A);
  // Here R(1,1) would be sqrt(1 - 2^2) = sqrt(-3), so the call returns 0.
  Real indefinite = {1, 2, 2, 1};
  EXPECT_EQ(CholeskyReal(indefinite.data(), 2), 0);
  Real negative = {-1};
  EXPECT_EQ(CholeskyReal(negative.data(), 1), 0);
  // An empty matrix counts as a success, even with a null pointer.
  EXPECT_EQ(CholeskyReal(nullptr, 0), 1);
}

TEST(Cholesky, FactorsOfPositiveDefiniteMatricesReproduceThem) {
  for (int32_t n : {1, 5, 12}) {
    const CMat B = randomComplex(n, n, static_cast<uint32_t>(n + 99));
    CMat A = multiply(adjoint(B, n, n), B, n, n, n);
    for (int32_t i = 0; i < n; ++i) A[static_cast<size_t>(i) * n + i] += 1;
    Real re, im;
    split(A, re, im);
    ASSERT_EQ(CholeskyComplex(re.data(), im.data(), n), 1);
    const CMat R = join(re.data(), im.data(), re.size());
    EXPECT_LT(maxDiff(multiply(adjoint(R, n, n), R, n, n, n), A), 1e-13) << n;

    // The real run factors M^T M, where M is the real part of A; that product is symmetric, and
    // the check allows a looser 1e-12.
    Real real(A.size());
    for (size_t k = 0; k < A.size(); ++k) real[k] = A[k].real();
    const Real symmetric = multiply(adjoint(real, n, n), real, n, n, n);
    Real S = symmetric;
    ASSERT_EQ(CholeskyReal(S.data(), n), 1);
    EXPECT_LT(maxDiff(multiply(adjoint(S, n, n), S, n, n, n), symmetric), 1e-12) << n;
  }
}

} // namespace
