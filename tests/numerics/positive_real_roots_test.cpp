// The positive real roots of a polynomial, from polynomials built from known roots: every root in
// (0, inf) found, in order, to its conditioning, however close to another; roots at 0 and below,
// and complex ones, not reported; a double root as the one point where the polynomial touches
// zero; roots spread from 1e-150 to 1e150; leading zeros dropped. Each root lies inside its piece.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/polynomials/polynomial_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using numtest::Real;

// The monic polynomial with the real roots r, times the quadratic factors (each {b, c}: v^2 + b v + c).
Real fromRoots(const Real &r, const std::vector<Real> &quadratics = {}) {
  Real p = {1};
  const auto times = [&p](const Real &f) {
    Real out(p.size() + f.size() - 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i)
      for (size_t j = 0; j < f.size(); ++j) out[i + j] += p[i] * f[j];
    p = out;
  };
  for (const double x : r) times({1, -x});
  for (const Real &q : quadratics) times({1, q[0], q[1]});
  return p;
}

struct Case {
  const char *what;
  Real p, expected;
  double tol;
  bool touching = false; // the single expected root is a point of touching
};

TEST(PositiveRealRoots, EveryPositiveRootInOrder) {
  Real oneToTen;
  for (int k = 1; k <= 10; ++k) oneToTen.push_back(k);
  const Case cases[] = {
      {"three simple roots", fromRoots({3, 1, 2}), {1, 2, 3}, 1e-14},
      {"a pair 1e-6 apart (each to eps/1e-6)", fromRoots({1, 1 + 1e-6, -1}), {1, 1 + 1e-6}, 1e-8},
      {"a pair 5e-7 apart beside a far root", fromRoots({0.5, 0.5 + 5e-7, 40}), {0.5, 0.5 + 5e-7, 40}, 1e-8},
      {"negative and complex roots only", fromRoots({-1, -2}, {{0.2, 1}}), {}, 0},
      {"roots at 0 left out", fromRoots({0, 0, 5}), {5}, 1e-15},
      {"complex pairs beside real roots", fromRoots({0.7, 2.5}, {{-1, 0.5}, {-3, 2.5}}), {0.7, 2.5}, 1e-13},
      {"from 1e-150 to 1e150", fromRoots({1e-150, 1, 1e150}), {1e-150, 1, 1e150}, 1e-14},
      {"1 .. 10", fromRoots(oneToTen), oneToTen, 1e-9},
      {"leading zeros", {0, 0, 1, -3}, {3}, 1e-15},
      {"a constant", {4}, {}, 0},
      {"a double root", fromRoots({2, 2, -1}), {2}, 1e-15, true},
  };
  for (const Case &c : cases) {
    const int32_t deg = static_cast<int32_t>(c.p.size()) - 1;
    Real roots(deg + 1, NAN), lower(deg + 1, NAN), upper(deg + 1, NAN);
    Real work(static_cast<size_t>(PositiveRealRootsWorkSize(deg)));
    const int32_t count = PositiveRealRoots(c.p.data(), nullptr, deg, roots.data(), lower.data(), upper.data(),
                                            work.data());
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.what;
    for (int32_t k = 0; k < count; ++k) {
      EXPECT_NEAR(roots[k], c.expected[k], c.tol * c.expected[k]) << c.what << ", root " << k;
      if (c.touching) {
        EXPECT_EQ(lower[k], roots[k]) << c.what;
        EXPECT_EQ(upper[k], roots[k]) << c.what;
      } else {
        EXPECT_LT(lower[k], roots[k]) << c.what << ", root " << k;
        EXPECT_GT(upper[k], roots[k]) << c.what << ", root " << k;
        if (k > 0) {
          EXPECT_LE(upper[k - 1], lower[k]) << c.what << ": the pieces overlap";
        }
      }
    }
  }
}

// The sizes of the coefficients' terms set the rounding that a touching is judged by: a
// polynomial whose minimum is 1e-12 above zero touches it when its coefficients were computed
// from terms of size 1e6, not when they are exact.
TEST(PositiveRealRoots, TouchingIsJudgedByTheCoefficientsRounding) {
  const Real p = {1, -2, 1 + 1e-12}; // (v - 1)^2 + 1e-12
  Real roots(3), lower(3), upper(3), work(static_cast<size_t>(PositiveRealRootsWorkSize(2)));
  EXPECT_EQ(PositiveRealRoots(p.data(), nullptr, 2, roots.data(), lower.data(), upper.data(), work.data()), 0);
  const Real size = {1e6, 1e6, 1e6};
  ASSERT_EQ(PositiveRealRoots(p.data(), size.data(), 2, roots.data(), lower.data(), upper.data(), work.data()), 1);
  EXPECT_EQ(roots[0], 1);
  EXPECT_EQ(lower[0], upper[0]);
}

} // namespace
