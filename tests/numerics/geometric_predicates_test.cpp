// The exact orientation and in-sphere tests: points a few units of the last place off a line,
// a plane, a circle or a sphere get the sign of their true offset (rounded evaluation of these
// determinants gives arbitrary signs), points exactly on it get 0, and the orientation follows
// the order of the points while the in-sphere test does not.
#include <cmath>

#include <gtest/gtest.h>

#include "numerics/geometry/geometric_predicates.h"

namespace {

int32_t sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// a = (0.5 + i u, 0.5 + j u) against b = (12, 12) and c = (24, 24): the doubled area of the
// triangle is 12 (j - i) u, so its sign is that of j - i whatever the rounding.
TEST(GeometricPredicatesTest, NearlyCollinearPointsInThePlane) {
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

TEST(GeometricPredicatesTest, PlanesLinesAndOrder) {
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

// The circle through (-5, 0), (5, 0) and (0, 5) has radius 5 about the origin: (0, -5 + k u),
// u the spacing of doubles there, lies inside for k > 0 and outside for k < 0; (3, 4), (4, -3)
// and (-3, -4) lie exactly on it.
TEST(GeometricPredicatesTest, NearlyCocircularAndCosphericalPoints) {
  const double u = std::ldexp(1.0, -50);
  const double circle[] = {-5, 0, 5, 0, 0, 5};
  const int32_t index[] = {0, 1, 2};
  const int32_t reversed[] = {2, 1, 0};
  for (int k = -3; k <= 3; ++k) {
    const double q[] = {0, -5 + k * u};
    EXPECT_EQ(InSphereSign(circle, 2, index, q), sign(k)) << k;
    EXPECT_EQ(InSphereSign(circle, 2, reversed, q), sign(k)) << k;
  }
  const double on[][2] = {{3, 4}, {4, -3}, {-3, -4}};
  for (const auto &q : on) EXPECT_EQ(InSphereSign(circle, 2, index, q), 0);
  const double centre[] = {0, 0}, far[] = {30, 0};
  EXPECT_EQ(InSphereSign(circle, 2, index, centre), 1);
  EXPECT_EQ(InSphereSign(circle, 2, index, far), -1);
  // The unit sphere through four of its points, in large offsets from the origin.
  const double o = 1e6;
  const double sphere[] = {o + 1, o, o, o, o + 1, o, o, o, o + 1, o - 1, o, o};
  const int32_t four[] = {0, 1, 2, 3};
  const double onSphere[] = {o, o - 1, o};
  const double inside[] = {o, o - 1 + std::ldexp(1.0, -33), o}; // the spacing of doubles near 1e6
  const double outside[] = {o, o - 1 - std::ldexp(1.0, -33), o};
  EXPECT_EQ(InSphereSign(sphere, 3, four, onSphere), 0);
  EXPECT_EQ(InSphereSign(sphere, 3, four, inside), 1);
  EXPECT_EQ(InSphereSign(sphere, 3, four, outside), -1);
  // Flat points have no sphere.
  const double flat[] = {0, 0, 1, 1, 2, 2};
  EXPECT_EQ(InSphereSign(flat, 2, index, centre), 0);
}

} // namespace
