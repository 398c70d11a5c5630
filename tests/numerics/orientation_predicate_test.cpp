// The exact orientation test: points a few units of the last place off a line or a plane get
// the sign of their true offset (rounded evaluation of these determinants gives arbitrary
// signs), points exactly on it get 0, and the sign follows the order of the points.
#include <cmath>

#include <gtest/gtest.h>

#include "numerics/orientation_predicate.h"

namespace {

int32_t sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// a = (0.5 + i u, 0.5 + j u) against b = (12, 12) and c = (24, 24): the doubled area of the
// triangle is 12 (j - i) u, so its sign is that of j - i whatever the rounding.
TEST(OrientationPredicateTest, NearlyCollinearPointsInThePlane) {
  const double u = std::ldexp(1.0, -53);
  const double rows[] = {12, 12, 24, 24};
  const int32_t index[] = {0, 1};
  const double a0[] = {0.5, 0.5};
  const double above[] = {0.5, 0.5 + u}; // off the line on one side
  const int32_t reference = OrientationSign(rows, 2, index, above);
  ASSERT_NE(reference, 0);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      const double a[] = {a0[0] + i * u, a0[1] + j * u};
      EXPECT_EQ(OrientationSign(rows, 2, index, a), reference * sign(j - i)) << i << ", " << j;
    }
}

TEST(OrientationPredicateTest, PlanesLinesAndOrder) {
  struct Case {
    const char *name;
    int32_t d;
    double rows[12]; // d points of d coordinates
    double q[3];
    int32_t want;    // 0, or +-1 for the orientation relative to the case that follows it
  };
  const double u = std::ldexp(1.0, -52);
  const Case cases[] = {
      // The plane x + y + z = 1 through three points with large coordinates, and points on it,
      // just above and just below it.
      {"on a plane", 3, {1e8, -1e8, 1, -3e7, 0.5e8, -2e7 + 1, 0.25, 0.25, 0.5}, {1, 0, 0}, 0},
      {"just above the plane", 3, {1e8, -1e8, 1, -3e7, 0.5e8, -2e7 + 1, 0.25, 0.25, 0.5}, {1 + u, 0, 0}, 1},
      {"just below the plane", 3, {1e8, -1e8, 1, -3e7, 0.5e8, -2e7 + 1, 0.25, 0.25, 0.5}, {1 - u / 2, 0, 0}, -1},
      {"one dimension, equal", 1, {3}, {3}, 0},
  };
  const int32_t index[] = {0, 1, 2};
  const int32_t above = OrientationSign(cases[1].rows, 3, index, cases[1].q);
  ASSERT_NE(above, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t got = OrientationSign(c.rows, c.d, index, c.q);
    EXPECT_EQ(got, c.want == 0 ? 0 : c.want * above);
  }
  // Exchanging two points changes the sign; in one dimension the sign is that of p0 - q.
  const double swapped[] = {-3e7, 0.5e8, -2e7 + 1, 1e8, -1e8, 1, 0.25, 0.25, 0.5};
  const double q[] = {1 + u, 0, 0};
  EXPECT_EQ(OrientationSign(swapped, 3, index, q), -above);
  const double line[] = {2};
  const double left[] = {1}, right[] = {5};
  EXPECT_EQ(OrientationSign(line, 1, index, left), -OrientationSign(line, 1, index, right));
}

} // namespace
