// Dense kernels: products (empty dimensions, complex planes), the solvers' pivot order and
// their results against the product of the original operands, the determinants' sign and
// early stop, the exponential's scaling and squaring and the scalar-to-matrix power.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/lu_factor.h"

namespace {

using Vec = std::vector<double>;
constexpr double kPi = std::numbers::pi;

void expectNear(const Vec &got, const Vec &want, double tol = 1e-12) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

Vec randomMatrix(std::mt19937 &gen, size_t count) {
  std::uniform_real_distribution<double> dist(-1, 1);
  Vec v(count);
  for (double &x : v) x = dist(gen);
  return v;
}

// ---- Products ---------------------------------------------------------------------------------

TEST(MatrixProduct, RealColumnAndInnerDimensionZero) {
  Vec c(2, -1);
  MultRealMatrices(2, 2, 1, Vec{1, 2, 3, 4}.data(), Vec{5, 6}.data(), c.data());
  expectNear(c, {17, 39}, 0);
  Vec z(4, 7);
  MultRealMatrices(2, 0, 2, nullptr, nullptr, z.data());
  expectNear(z, {0, 0, 0, 0}, 0);
}

TEST(MatrixProduct, EmptyResultWritesNothing) {
  Vec c(3, 7);
  MultRealMatrices(0, 2, 3, nullptr, nullptr, c.data());
  MultRealMatrices(3, 2, 0, nullptr, nullptr, c.data());
  MultComplexMatrices(0, 2, 3, nullptr, nullptr, c.data());
  expectNear(c, {7, 7, 7}, 0);
}

TEST(MatrixProduct, SumsInIncreasingOrderFused) {
  // 1e16 + 1 - 1e16 summed left to right: 1e16 + 1 rounds to 1e16.
  Vec c(1);
  MultRealMatrices(1, 3, 1, Vec{1e16, 1, -1e16}.data(), Vec{1, 1, 1}.data(), c.data());
  EXPECT_EQ(c[0], 0);
  // -1 + (1 + 2^-30)(1 - 2^-30) is -2^-60 when fused, 0 when the product is rounded first.
  const double e = std::ldexp(1.0, -30);
  MultRealMatrices(1, 2, 1, Vec{-1, 1 + e}.data(), Vec{1, 1 - e}.data(), c.data());
  EXPECT_EQ(c[0], -std::ldexp(1.0, -60));
}

TEST(MatrixProduct, ComplexPlanes) {
  // [1+1i 2] * [1i; 3-1i] = (1+1i)(1i) + 2(3-1i) = -1+1i + 6-2i = 5-1i
  Vec a{1, 2, 1, 0}, b{0, 3, 1, -1}, c(2);
  MultComplexMatrices(1, 2, 1, a.data(), b.data(), c.data());
  expectNear(c, {5, -1});
}

// The products against the plain loops in the defining order (each element's sum from 0, l
// increasing, one fused multiply-add per product), bit for bit: shapes that end inside a tile,
// a packed strip or a block of l or of columns, with infinities and NaNs among the operands.
struct ProductShape {
  int32_t m, k, n;
};
constexpr ProductShape kProductShapes[] = {
    {1, 1, 1},    {1, 700, 1},  {1, 300, 37}, {37, 300, 1},  {6, 256, 8},   {7, 257, 9},
    {13, 513, 17}, {12, 40, 129}, {5, 3, 300},  {31, 260, 66}, {64, 64, 64}, {19, 1, 200},
};

Vec referenceReal(const ProductShape &s, const Vec &a, const Vec &b) {
  Vec c(static_cast<size_t>(s.m) * s.n);
  for (int32_t i = 0; i < s.m; ++i)
    for (int32_t j = 0; j < s.n; ++j) {
      double sum = 0;
      for (int32_t l = 0; l < s.k; ++l) sum = std::fma(a[i * s.k + l], b[l * s.n + j], sum);
      c[i * s.n + j] = sum;
    }
  return c;
}

Vec referenceComplex(const ProductShape &s, const Vec &a, const Vec &b) {
  const size_t pa = static_cast<size_t>(s.m) * s.k, pb = static_cast<size_t>(s.k) * s.n;
  const size_t pc = static_cast<size_t>(s.m) * s.n;
  Vec c(2 * pc);
  for (int32_t i = 0; i < s.m; ++i)
    for (int32_t j = 0; j < s.n; ++j) {
      double re = 0, im = 0;
      for (int32_t l = 0; l < s.k; ++l) {
        const double ar = a[i * s.k + l], ai = a[pa + i * s.k + l];
        const double br = b[l * s.n + j], bi = b[pb + l * s.n + j];
        re += std::fma(ar, br, -(ai * bi));
        im += std::fma(ar, bi, br * ai);
      }
      c[i * s.n + j] = re;
      c[pc + i * s.n + j] = im;
    }
  return c;
}

// Random operands with values of widely different magnitudes (so that the order of the sums
// shows in the last bits) and, when asked, a few infinities and NaNs.
Vec productOperand(std::mt19937 &gen, size_t count, bool nonFinite) {
  std::uniform_real_distribution<double> dist(-1, 1);
  std::uniform_int_distribution<int> exponent(-30, 30);
  Vec v(count);
  for (double &x : v) x = std::ldexp(dist(gen), exponent(gen));
  if (nonFinite && count > 4) {
    std::uniform_int_distribution<size_t> at(0, count - 1);
    v[at(gen)] = INFINITY;
    v[at(gen)] = -INFINITY;
    v[at(gen)] = NAN;
  }
  return v;
}

void expectSameBits(const Vec &got, const Vec &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size());
  size_t differing = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const bool same = std::isnan(want[i]) ? std::isnan(got[i])
                                          : std::memcmp(&got[i], &want[i], sizeof(double)) == 0;
    if (!same && ++differing <= 3)
      ADD_FAILURE() << what << " element " << i << ": " << got[i] << " instead of " << want[i];
  }
  EXPECT_EQ(differing, 0u) << what;
}

TEST(MatrixProduct, RealBitIdenticalToTheDefiningLoop) {
  std::mt19937 gen(11);
  for (const ProductShape &s : kProductShapes)
    for (bool nonFinite : {false, true}) {
      const Vec a = productOperand(gen, static_cast<size_t>(s.m) * s.k, nonFinite);
      const Vec b = productOperand(gen, static_cast<size_t>(s.k) * s.n, nonFinite);
      Vec c(static_cast<size_t>(s.m) * s.n, 12345);
      MultRealMatrices(s.m, s.k, s.n, a.data(), b.data(), c.data());
      expectSameBits(c, referenceReal(s, a, b),
                     std::to_string(s.m) + "x" + std::to_string(s.k) + "x" + std::to_string(s.n));
    }
}

TEST(MatrixProduct, ComplexBitIdenticalToTheDefiningLoop) {
  std::mt19937 gen(12);
  for (const ProductShape &s : kProductShapes)
    for (bool nonFinite : {false, true}) {
      const Vec a = productOperand(gen, 2 * static_cast<size_t>(s.m) * s.k, nonFinite);
      const Vec b = productOperand(gen, 2 * static_cast<size_t>(s.k) * s.n, nonFinite);
      Vec c(2 * static_cast<size_t>(s.m) * s.n, 12345);
      MultComplexMatrices(s.m, s.k, s.n, a.data(), b.data(), c.data());
      expectSameBits(c, referenceComplex(s, a, b),
                     std::to_string(s.m) + "x" + std::to_string(s.k) + "x" + std::to_string(s.n));
    }
}

// ---- Left division ----------------------------------------------------------------------------

TEST(LeftDivision, PivotSearchExchangesRows) {
  Vec a{0, 1, 1, 0}, b{2, 3};
  uint32_t perm[2];
  BackDivRealMatrix(a.data(), b.data(), 2, 1, perm, 0);
  expectNear(b, {3, 2}, 0);
}

TEST(LeftDivision, ComplexRightSideSolvesBothPlanes) {
  Vec a{2, 0, 0, 2}, b{2, 6, 4, 0}; // [2+4i; 6]
  uint32_t perm[2];
  BackDivRealMatrix(a.data(), b.data(), 2, 1, perm, 1);
  expectNear(b, {1, 3, 2, 0});
}

TEST(LeftDivision, SingularGivesNonFiniteElements) {
  Vec a{1, 2, 2, 4}, b{1, 1};
  uint32_t perm[2];
  BackDivRealMatrix(a.data(), b.data(), 2, 1, perm, 0);
  EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]));
}

TEST(LeftDivision, RandomSystemsSatisfyTheProduct) {
  std::mt19937 gen(7);
  for (int32_t n : {1, 3, 8, 17}) {
    const int32_t m = 3;
    const Vec a = randomMatrix(gen, n * n), x = randomMatrix(gen, n * m);
    Vec b(n * m);
    MultRealMatrices(n, n, m, a.data(), x.data(), b.data());
    Vec work = a;
    std::vector<uint32_t> perm(n);
    BackDivRealMatrix(work.data(), b.data(), n, m, perm.data(), 0);
    expectNear(b, x, 1e-9);
  }
}

TEST(LeftDivision, RandomComplexSystems) {
  std::mt19937 gen(11);
  for (int32_t n : {1, 2, 6}) {
    const int32_t m = 2;
    const Vec a = randomMatrix(gen, 2 * n * n), x = randomMatrix(gen, 2 * n * m);
    Vec b(2 * n * m);
    MultComplexMatrices(n, n, m, a.data(), x.data(), b.data());
    Vec work = a;
    std::vector<uint32_t> perm(n);
    BackDivComplexMatrix(work.data(), b.data(), n, m, perm.data());
    expectNear(b, x, 1e-9);
  }
}

// ---- Right division ---------------------------------------------------------------------------

TEST(RightDivision, DiagonalDivisor) {
  Vec a{2, 0, 0, 4}, b{2, 4, 6, 8};
  uint32_t perm[2];
  DivRealMatrix(a.data(), b.data(), 2, 2, perm);
  expectNear(b, {1, 1, 3, 2}, 0);
}

TEST(RightDivision, RandomSystemsSatisfyTheProduct) {
  std::mt19937 gen(3);
  for (int32_t n : {1, 4, 9}) {
    const int32_t m = 5;
    const Vec a = randomMatrix(gen, n * n), x = randomMatrix(gen, m * n);
    Vec b(m * n);
    MultRealMatrices(m, n, n, x.data(), a.data(), b.data());
    Vec work = a;
    std::vector<uint32_t> perm(n);
    DivRealMatrix(work.data(), b.data(), n, m, perm.data());
    expectNear(b, x, 1e-9);
  }
}

TEST(RightDivision, RandomComplexSystems) {
  std::mt19937 gen(5);
  for (int32_t n : {1, 3, 7}) {
    const int32_t m = 2;
    const Vec a = randomMatrix(gen, 2 * n * n), x = randomMatrix(gen, 2 * m * n);
    Vec b(2 * m * n);
    MultComplexMatrices(m, n, n, x.data(), a.data(), b.data());
    Vec work = a;
    std::vector<uint32_t> perm(n);
    DivComplexMatrix(work.data(), b.data(), n, m, perm.data());
    expectNear(b, x, 1e-9);
  }
}

// The blocked factorisation at sizes around its panel and block widths: residuals of the
// solution and of the inverse at rounding level (relative to the norms involved), and the
// determinant of a matrix built from triangular factors with a known diagonal.
double maxAbs(const Vec &v) {
  double m = 0;
  for (double x : v) m = std::fmax(m, std::fabs(x));
  return m;
}

TEST(BlockedFactorisation, SolveInverseAndDeterminantAcrossBlockSizes) {
  std::mt19937 gen(11);
  for (int32_t n : {2, 15, 16, 17, 63, 64, 65, 129, 200}) {
    const Vec a = randomMatrix(gen, static_cast<size_t>(n) * n);
    for (int32_t m : {1, 7, 70}) {
      const Vec x = randomMatrix(gen, static_cast<size_t>(n) * m);
      Vec b(static_cast<size_t>(n) * m);
      MultRealMatrices(n, n, m, a.data(), x.data(), b.data());
      Vec work = a, solved = b;
      std::vector<uint32_t> perm(n);
      BackDivRealMatrix(work.data(), solved.data(), n, m, perm.data(), 0);
      Vec residual(b.size());
      MultRealMatrices(n, n, m, a.data(), solved.data(), residual.data());
      for (size_t i = 0; i < b.size(); ++i) residual[i] -= b[i];
      EXPECT_LT(maxAbs(residual), 1e-13 * n * maxAbs(a) * maxAbs(solved)) << "n " << n << " m " << m;
    }
    Vec work = a, inverse(static_cast<size_t>(n) * n, 0.0), product(inverse.size());
    for (int32_t i = 0; i < n; ++i) inverse[static_cast<size_t>(i) * n + i] = 1;
    std::vector<uint32_t> piv(n);
    KRNLuFactorReal(work.data(), n, n, piv.data(), nullptr, KRNLuZeroPivot::divide);
    KRNLuInvertReal(work.data(), n, piv.data(), inverse.data());
    MultRealMatrices(n, n, n, inverse.data(), a.data(), product.data());
    for (int32_t i = 0; i < n; ++i) product[static_cast<size_t>(i) * n + i] -= 1;
    EXPECT_LT(maxAbs(product), 1e-12 * n * maxAbs(inverse) * maxAbs(a)) << "inverse, n " << n;
  }
  // det(P L U) with unit L, U's diagonal 1, 2, 1, 2, ... and P one exchange: -2^(n/2).
  for (int32_t n : {64, 65, 130}) {
    Vec l = randomMatrix(gen, static_cast<size_t>(n) * n), u = randomMatrix(gen, static_cast<size_t>(n) * n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        l[static_cast<size_t>(i) * n + j] *= j > i ? 0 : 0.1; // a well-conditioned L
        if (j < i) u[static_cast<size_t>(i) * n + j] = 0;
      }
    for (int32_t i = 0; i < n; ++i) {
      l[static_cast<size_t>(i) * n + i] = 1;
      u[static_cast<size_t>(i) * n + i] = i % 2 ? 2 : 1;
    }
    Vec a(static_cast<size_t>(n) * n);
    MultRealMatrices(n, n, n, l.data(), u.data(), a.data());
    std::swap_ranges(a.begin(), a.begin() + n, a.begin() + n); // rows 0 and 1
    std::vector<uint32_t> perm(n);
    double d = 0;
    DetRealMatrix(a.data(), &d, n, perm.data());
    EXPECT_NEAR(d / -std::ldexp(1.0, n / 2), 1, 1e-9) << "n " << n;
  }
}

// ---- Determinants -----------------------------------------------------------------------------


// The right division on the blocked factors of A': residuals at rounding level across the panel
// and block widths, for one row (b / A) and for many.
// Rectangular matrices across the panel width, with zero columns where a step finds a zero
// pivot: row i of L U is row perm[i] of A, perm is the exchanges piv applied in order, and a
// skipped step leaves its column as it was while a dividing one fills it with NaNs.
TEST(BlockedFactorisation, RectangularFactorsAndZeroPivots) {
  std::mt19937 gen(5);
  const int32_t shapes[][2] = {{70, 40}, {40, 70}, {130, 65}, {65, 130}, {64, 64}, {1, 5}, {5, 1}};
  for (const auto &shape : shapes) {
    const int32_t m = shape[0], n = shape[1], k = std::min(m, n);
    for (int32_t zeroColumn : {-1, 0, std::min(n, 64) - 1, n / 2}) {
      Vec a = randomMatrix(gen, static_cast<size_t>(m) * n);
      // A zero column below the step that meets it: its pivot is zero once the rows above are
      // eliminated, since they too hold zeros there.
      if (zeroColumn >= 0)
        for (int32_t i = 0; i < m; ++i) a[static_cast<size_t>(i) * n + zeroColumn] = 0;
      Vec f = a;
      std::vector<uint32_t> piv(k);
      std::vector<int32_t> perm(m);
      KRNLuFactorReal(f.data(), m, n, piv.data(), perm.data(), KRNLuZeroPivot::skip);
      std::vector<int32_t> applied(m);
      for (int32_t i = 0; i < m; ++i) applied[i] = i;
      for (int32_t t = 0; t < k; ++t) std::swap(applied[t], applied[piv[t]]);
      EXPECT_EQ(applied, perm) << m << "x" << n;
      Vec l(static_cast<size_t>(m) * k, 0.0), u(static_cast<size_t>(k) * n, 0.0), lu(a.size());
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < k && j <= i; ++j)
          l[static_cast<size_t>(i) * k + j] = i == j ? 1 : f[static_cast<size_t>(i) * n + j];
      for (int32_t i = 0; i < k; ++i)
        for (int32_t j = i; j < n; ++j) u[static_cast<size_t>(i) * n + j] = f[static_cast<size_t>(i) * n + j];
      MultRealMatrices(m, k, n, l.data(), u.data(), lu.data());
      double worst = 0;
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
          worst = std::max(worst, std::fabs(lu[static_cast<size_t>(i) * n + j] - a[static_cast<size_t>(perm[i]) * n + j]));
      EXPECT_LT(worst, 1e-13 * k) << m << "x" << n << " zero column " << zeroColumn;
      if (zeroColumn >= 0 && zeroColumn < k) {
        for (int32_t i = zeroColumn + 1; i < m; ++i) EXPECT_EQ(f[static_cast<size_t>(i) * n + zeroColumn], 0) << i;
        Vec d = a;
        KRNLuFactorReal(d.data(), m, n, piv.data(), nullptr, KRNLuZeroPivot::divide);
        if (zeroColumn + 1 < m) {
          EXPECT_TRUE(std::isnan(d[static_cast<size_t>(zeroColumn + 1) * n + zeroColumn]));
        }
      }
    }
  }
}

TEST(BlockedFactorisation, RightDivisionAcrossBlockSizes) {
  std::mt19937 gen(13);
  for (int32_t n : {2, 15, 16, 17, 33, 63, 64, 65, 129, 200}) {
    const Vec a = randomMatrix(gen, static_cast<size_t>(n) * n);
    for (int32_t m : {1, 7, 70}) {
      const Vec b = randomMatrix(gen, static_cast<size_t>(m) * n);
      Vec work = a, solved = b;
      std::vector<uint32_t> perm(n);
      DivRealMatrix(work.data(), solved.data(), n, m, perm.data());
      Vec residual(b.size());
      MultRealMatrices(m, n, n, solved.data(), a.data(), residual.data());
      for (size_t i = 0; i < b.size(); ++i) residual[i] -= b[i];
      EXPECT_LT(maxAbs(residual), 1e-13 * n * maxAbs(a) * maxAbs(solved)) << "n " << n << " m " << m;
    }
  }
}

// Pivoting on A's columns, the exchanges undone in the result.
TEST(RightDivision, PivotsOnColumns) {
  struct Case {
    Vec a, b, x;
  };
  const Case cases[] = {
      {{0, 1, 1, 0}, {2, 3}, {3, 2}},
      {{1e-300, 1, 1, 1}, {1, 2}, {1, 1}}, // a tiny first pivot is passed over
      {{0, 0, 2, 0, 3, 0, 5, 0, 0}, {2, 3, 5}, {2.5, 1, 0.4}}, // each step exchanges
  };
  for (const Case &c : cases) {
    const int32_t n = static_cast<int32_t>(c.b.size());
    Vec a = c.a, b = c.b;
    std::vector<uint32_t> perm(n);
    DivRealMatrix(a.data(), b.data(), n, 1, perm.data());
    expectNear(b, c.x, 1e-15);
  }
}

TEST(RightDivision, SingularGivesNonFiniteElements) {
  Vec a{1, 2, 2, 4}, b{1, 1};
  uint32_t perm[2];
  DivRealMatrix(a.data(), b.data(), 2, 1, perm);
  EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]));
}
TEST(Determinant, SignEarlyStopAndEmpty) {
  uint32_t perm[3];
  double d = 0;
  Vec swap{0, 1, 1, 0};
  DetRealMatrix(swap.data(), &d, 2, perm);
  EXPECT_EQ(d, -1);
  Vec singular{1, 2, 2, 4};
  DetRealMatrix(singular.data(), &d, 2, perm);
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(std::signbit(d)); // the exchange flipped the sign before the zero pivot
  DetRealMatrix(nullptr, &d, 0, perm);
  EXPECT_EQ(d, 1);
  Vec three{2, 0, 1, 1, 3, 2, 1, 1, 1}; // 2(3-2) - 0 + 1(1-3) = 0
  DetRealMatrix(three.data(), &d, 3, perm);
  EXPECT_NEAR(d, 0, 1e-15);
  Vec four{1, 2, 3, 4};
  DetRealMatrix(four.data(), &d, 2, perm);
  EXPECT_NEAR(d, -2, 1e-15);
}

TEST(Determinant, Complex) {
  uint32_t perm[2];
  Vec re{0, 0, 0, 0}, im{1, 0, 0, 1};
  double dr = 0, di = 0;
  DetComplexMatrix(re.data(), im.data(), &dr, &di, 2, perm);
  EXPECT_NEAR(dr, -1, 1e-15);
  EXPECT_NEAR(di, 0, 1e-15);
  // [1 1i; 1i 1]: 1 - (1i)(1i) = 2
  Vec re2{1, 0, 0, 1}, im2{0, 1, 1, 0};
  DetComplexMatrix(re2.data(), im2.data(), &dr, &di, 2, perm);
  EXPECT_NEAR(dr, 2, 1e-15);
  EXPECT_NEAR(di, 0, 1e-15);
}

// ---- Exponential and scalar-to-matrix power ---------------------------------------------------

struct ExpmCase {
  const char *name;
  int32_t n;
  Vec a;
  Vec want;
};

class ExpmRealTest : public ::testing::TestWithParam<ExpmCase> {};

TEST_P(ExpmRealTest, MatchesTheClosedForm) {
  const ExpmCase &c = GetParam();
  Vec a = c.a, e(c.n * c.n), work(c.n + 2 * c.n * c.n);
  ExpmReal(a.data(), c.n, e.data(), work.data());
  expectNear(e, c.want, 1e-12);
}

const double kE = std::exp(1.0);
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpmRealTest,
    ::testing::Values(ExpmCase{"zero", 2, {0, 0, 0, 0}, {1, 0, 0, 1}},
                      ExpmCase{"nilpotent", 2, {0, 1, 0, 0}, {1, 1, 0, 1}},
                      ExpmCase{"diagonal", 2, {1, 0, 0, 2}, {kE, 0, 0, kE * kE}},
                      ExpmCase{"rotation", 2, {0, -kPi / 2, kPi / 2, 0}, {0, -1, 1, 0}},
                      ExpmCase{"scalar", 1, {-3}, {std::exp(-3.0)}}),
    [](const ::testing::TestParamInfo<ExpmCase> &p) { return std::string(p.param.name); });

TEST(ExpmComplex, RotationAndImaginaryScalar) {
  Vec a{0, -kPi, kPi, 0, 0, 0, 0, 0}, e(8), work(2 * 2 + 4 * 4);
  ExpmComplex(a.data(), 2, e.data(), work.data());
  expectNear(e, {-1, 0, 0, -1, 0, 0, 0, 0}, 1e-12);
  Vec s{0, kPi}, r(2), w(2 + 4);
  ExpmComplex(s.data(), 1, r.data(), w.data());
  expectNear(r, {-1, 0}, 1e-12);
}

TEST(ExpmComplex, LargeNormIsScaled) {
  // exp(diag(10i, -10)) with norm 10: several squaring steps.
  Vec a{0, 0, 0, -10, 10, 0, 0, 0}, e(8), work(2 * 2 + 4 * 4);
  ExpmComplex(a.data(), 2, e.data(), work.data());
  expectNear(e, {std::cos(10.0), 0, 0, std::exp(-10.0), std::sin(10.0), 0, 0, 0}, 1e-10);
}

// exp of Q diag(l) Q' is Q diag(e^l) Q' for the reflector Q = I - 2uu'/u'u: sizes where the
// products are blocked, real and (with a rotated copy in the imaginary plane) complex.
TEST(Expm, KnownSpectrumThroughAReflector) {
  for (int32_t n : {7, 50, 90}) {
    Vec u(n), l(n);
    double uu = 0;
    for (int32_t i = 0; i < n; ++i) {
      u[i] = std::sin(1.0 + i);
      uu += u[i] * u[i];
      l[i] = -3 + 6.0 * i / n;
    }
    const auto q = [&](int32_t i, int32_t j) { return (i == j ? 1 : 0) - 2 * u[i] * u[j] / uu; };
    const size_t nn = static_cast<size_t>(n) * n;
    Vec a(nn), want(nn);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        for (int32_t k = 0; k < n; ++k) {
          a[i * n + j] += q(i, k) * l[k] * q(j, k);
          want[i * n + j] += q(i, k) * std::exp(l[k]) * q(j, k);
        }
    Vec e(nn), work(n + 2 * nn), copy = a;
    ExpmReal(copy.data(), n, e.data(), work.data());
    expectNear(e, want, 1e-12 * std::exp(3.0) * n);
    // (1 + i) A: exp = Q diag(e^l (cos l + i sin l)) Q'.
    Vec c(2 * nn), ce(2 * nn), cwork(2 * n + 4 * nn), cwant(2 * nn);
    for (size_t k = 0; k < nn; ++k) c[k] = c[nn + k] = a[k];
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        for (int32_t k = 0; k < n; ++k) {
          cwant[i * n + j] += q(i, k) * std::exp(l[k]) * std::cos(l[k]) * q(j, k);
          cwant[nn + i * n + j] += q(i, k) * std::exp(l[k]) * std::sin(l[k]) * q(j, k);
        }
    ExpmComplex(c.data(), n, ce.data(), cwork.data());
    expectNear(ce, cwant, 1e-12 * std::exp(3.0) * n);
  }
}

TEST(Powm, RealBase) {
  Vec b{1, 0, 0, 2}, r(4), work(2 + 8);
  PowmReal(2, b.data(), 2, r.data(), work.data());
  expectNear(r, {2, 0, 0, 4}, 1e-12);
  Vec neg{1, 0, 0, 2};
  PowmReal(-2, neg.data(), 2, r.data(), work.data());
  for (double x : r) EXPECT_TRUE(std::isnan(x));
  Vec zero{0};
  Vec one(1), w1(3);
  PowmReal(0, zero.data(), 1, one.data(), w1.data());
  EXPECT_TRUE(std::isnan(one[0]));
}

TEST(Powm, ComplexBase) {
  Vec b{1, 0}, r(2), work(2 + 4);
  PowmComplex(-2, 0, b.data(), 1, r.data(), work.data());
  expectNear(r, {-2, 0}, 1e-12);
  // (1i)^[2 0; 0 1] = diag(-1, 1i)
  Vec b2{2, 0, 0, 1, 0, 0, 0, 0}, r2(8), w2(4 + 16);
  PowmComplex(0, 1, b2.data(), 2, r2.data(), w2.data());
  expectNear(r2, {-1, 0, 0, 0, 0, 0, 0, 1}, 1e-12);
}

TEST(Powm, EmptyMatrixTouchesNothing) {
  double r = 5, w = 6;
  PowmReal(2, nullptr, 0, &r, &w);
  PowmComplex(2, 1, nullptr, 0, &r, &w);
  ExpmReal(nullptr, 0, &r, &w);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(w, 6);
}

} // namespace
