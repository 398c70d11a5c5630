// Triangulation and scattered data from the language, checked against geometric facts rather
// than a stored output: every triangle's circumcircle is empty of the other points, the
// simplices tile the convex hull (their areas or volumes add up to it), Euler's count of
// triangles, exact reproduction of linear data by linear interpolation, point location with the
// first simplex winning on a shared edge, Voronoi cells as circumcentres around each point,
// inputs with a coordinate of no extent (once a flat enclosing simplex), and points on common
// circles or spheres, on lines or repeated, which must still give a valid triangulation.
#include <algorithm>
#include <cmath>
#include <set>

#include "tests/numerics/numerics_fixture.h"

namespace {

class TriangulationTest : public NumericsTest {
protected:
  // The rows of the k x c matrix expr (1-based indices as given).
  std::vector<std::vector<double>> rows(const std::string &expr, size_t columns) {
    const std::vector<double> v = values(expr);
    std::vector<std::vector<double>> out;
    for (size_t i = 0; i + columns <= v.size(); i += columns) out.emplace_back(v.begin() + i, v.begin() + i + columns);
    return out;
  }
};

double area(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &t) {
  const int a = static_cast<int>(t[0]) - 1, b = static_cast<int>(t[1]) - 1, c = static_cast<int>(t[2]) - 1;
  return 0.5 * std::fabs((x[b] - x[a]) * (y[c] - y[a]) - (x[c] - x[a]) * (y[b] - y[a]));
}

double simplexVolume(const std::vector<double> &c, size_t n, size_t d, const std::vector<double> &s);

// True when point p lies strictly inside the circumcircle of the triangle t (with a margin).
bool insideCircumcircle(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &t,
                        int p) {
  const int a = static_cast<int>(t[0]) - 1, b = static_cast<int>(t[1]) - 1, c = static_cast<int>(t[2]) - 1;
  const double ax = x[a] - x[p], ay = y[a] - y[p], bx = x[b] - x[p], by = y[b] - y[p], cx = x[c] - x[p],
               cy = y[c] - y[p];
  double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
               (cx * cx + cy * cy) * (ax * by - bx * ay);
  const double orient = (x[b] - x[a]) * (y[c] - y[a]) - (x[c] - x[a]) * (y[b] - y[a]);
  if (orient < 0) det = -det;
  return det > 1e-9;
}

// Twenty points: the corners of the unit square and sixteen inside, spread by a fixed rule.
const char *const kPoints =
    "k = 0:15; px = [0 1 1 0, mod(k * 0.618034, 1) * 0.9 + 0.05]; "
    "py = [0 0 1 1, mod(k * 0.381966 + 0.1, 1) * 0.9 + 0.05]; ";

TEST_F(TriangulationTest, DelaunayTrianglesTileTheHullWithEmptyCircumcircles) {
  const std::string setup = kPoints;
  const std::vector<double> x = values(setup + "px"), y = values(setup + "py");
  ASSERT_EQ(x.size(), 20u);
  const auto t = rows(setup + "delaunay(px, py)", 3);
  ASSERT_FALSE(t.empty());
  double total = 0;
  for (const auto &tri : t) {
    total += area(x, y, tri);
    for (int p = 0; p < 20; ++p) {
      if (p + 1 == tri[0] || p + 1 == tri[1] || p + 1 == tri[2]) continue;
      EXPECT_FALSE(insideCircumcircle(x, y, tri, p)) << "point " << p + 1;
    }
  }
  EXPECT_NEAR(total, 1, 1e-12); // the hull is the unit square
  const std::vector<double> e = values(setup + "[t, e] = delaunay(px, py); e");
  ASSERT_EQ(e.size(), 20u);
  const double hull = std::count(e.begin(), e.end(), 1.0);
  EXPECT_EQ(hull, 4);                              // the corners
  EXPECT_EQ(t.size(), 2u * 20 - 2 - 4);            // Euler: 2n - 2 - h triangles
}

// The same points with x spread over [0, 1e6] and y over [0, 1e-3] (or the reverse, and in
// three dimensions a slab 1e9 times thinner than wide): each coordinate is scaled before the
// triangulation, so every hull triangle forms and the triangles still tile the rectangle.
TEST_F(TriangulationTest, BadlyScaledCoordinatesStillTileTheHull) {
  const std::string setup = kPoints;
  const struct {
    double sx, sy;
  } scales[] = {{1e6, 1e-3}, {1e-3, 1e6}, {1e150, 1e-150}, {3, 1}};
  for (const auto &sc : scales) {
    char text[96];
    std::snprintf(text, sizeof text, "qx = px * %.17g; qy = py * %.17g; ", sc.sx, sc.sy);
    const std::string scaled = setup + text;
    const std::vector<double> x = values(scaled + "qx"), y = values(scaled + "qy");
    const auto t = rows(scaled + "delaunay(qx, qy)", 3);
    double total = 0;
    for (const auto &tri : t) total += area(x, y, tri);
    EXPECT_NEAR(total / (sc.sx * sc.sy), 1, 1e-12) << sc.sx << " x " << sc.sy;
    EXPECT_EQ(t.size(), 2u * 20 - 2 - 4) << sc.sx << " x " << sc.sy;
  }
  // A slab: the eight corners of [0, 1] x [0, 1] x [0, 1e-9] and points inside fill its volume.
  const char *slab = "k = (1:8)'; c = [0 0 0; 1 0 0; 0 1 0; 1 1 0; 0 0 1; 1 0 1; 0 1 1; 1 1 1; "
                     "mod(k * 0.618034, 1) * 0.8 + 0.1, mod(k * 0.414214 + 0.2, 1) * 0.8 + 0.1, "
                     "mod(k * 0.732051 + 0.1, 1) * 0.8 + 0.1]; c(:, 3) = c(:, 3) * 1e-9; ";
  const std::vector<double> c = values(std::string(slab) + "c'");
  ASSERT_EQ(c.size(), 48u);
  double volume = 0;
  for (const auto &tet : rows(std::string(slab) + "delaunayn(c)", 4)) volume += std::fabs(simplexVolume(c, 16, 3, tet)) / 6;
  EXPECT_NEAR(volume / 1e-9, 1, 1e-12);
}

TEST_F(TriangulationTest, SmallCases) {
  const auto one = rows("delaunay([0, 1, 0], [0, 0, 1])", 3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(std::set<double>(one[0].begin(), one[0].end()), (std::set<double>{1, 2, 3}));
  EXPECT_EQ(values("[t, e] = delaunay([0, 1, 0], [0, 0, 1]); e'"), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(rows("delaunay([0 1 1 0], [0 0 1 1])", 3).size(), 2u);
  EXPECT_EQ(values("size(delaunayn(zeros(0, 2)))"), (std::vector<double>{0, 0}));
  // One dimension: the segments between neighbours.
  std::set<std::pair<double, double>> segments;
  for (const auto &s : rows("delaunayn([0; 3; 1])", 2)) segments.insert({std::min(s[0], s[1]), std::max(s[0], s[1])});
  EXPECT_EQ(segments, (std::set<std::pair<double, double>>{{1, 3}, {2, 3}}));
  EXPECT_EQ(status("delaunay([0 1 2], [0 1])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("delaunayn({1})"), KRNErrWrongArgTypes);
}

TEST_F(TriangulationTest, TetrahedraFillTheHull) {
  // The corners of the tetrahedron x, y, z >= 0, x + y + z <= 1 and ten points inside it in
  // general position: the tetrahedra found fill its volume 1/6 without overlap.
  const char *points =
      "k = (1:10)'; u = mod(k * 0.618034, 1); w = mod(k * 0.414214 + 0.2, 1); r = mod(k * 0.732051 + 0.1, 1); "
      "s = 0.9 ./ (u + w + r + 0.05); c = [0 0 0; 1 0 0; 0 1 0; 0 0 1; u .* s * 0.8, w .* s * 0.8, r .* s * 0.8]; ";
  const std::vector<double> c = values(std::string(points) + "c'");
  ASSERT_EQ(c.size(), 42u);
  const auto t = rows(std::string(points) + "delaunayn(c)", 4);
  ASSERT_FALSE(t.empty());
  double volume = 0;
  for (const auto &s : t) {
    double m[3][3];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        m[r][k] = c[static_cast<size_t>(k * 14 + static_cast<int>(s[r + 1]) - 1)] -
                  c[static_cast<size_t>(k * 14 + static_cast<int>(s[0]) - 1)];
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    volume += std::fabs(det) / 6;
  }
  EXPECT_NEAR(volume, 1.0 / 6, 1e-12);
}

TEST_F(TriangulationTest, PointsWithoutExtentInOneCoordinate) {
  // Collinear points: no triangle of positive area, no NaN, and every point on the boundary.
  const std::vector<double> t = values("delaunay([0 1 2 3], [5 5 5 5])");
  for (double v : t) EXPECT_FALSE(std::isnan(v));
  const std::vector<double> x = {0, 1, 2, 3}, y = {5, 5, 5, 5};
  for (size_t i = 0; i + 3 <= t.size(); i += 3)
    EXPECT_EQ(area(x, y, std::vector<double>(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i) + 3)), 0);
  EXPECT_EQ(values("[t, e] = delaunay([0 1 2 3], [5 5 5 5]); e'"), (std::vector<double>{1, 1, 1, 1}));
  // Coplanar points in three dimensions triangulate without error.
  EXPECT_EQ(status("delaunayn([0 0 0; 1 0 0; 0 1 0; 1 1 0])"), 0);
  // A single repeated point.
  EXPECT_EQ(status("delaunayn([2 2; 2 2; 2 2])"), 0);
}

// Signed volume times d! of the simplex s (1-based rows of the n x d points c, given column by
// column as the language lists c') for d = 2 or 3.
double simplexVolume(const std::vector<double> &c, size_t n, size_t d, const std::vector<double> &s) {
  double m[3][3] = {};
  for (size_t r = 0; r < d; ++r)
    for (size_t k = 0; k < d; ++k)
      m[r][k] = c[k * n + static_cast<size_t>(s[r + 1]) - 1] - c[k * n + static_cast<size_t>(s[0]) - 1];
  if (d == 2) return m[0][0] * m[1][1] - m[0][1] * m[1][0];
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Inputs whose points lie on common circles or spheres, on lines, or repeat: rounded
// circumspheres disagree about such ties, yet every simplex must have positive volume and
// together they must fill the convex hull exactly once.
TEST_F(TriangulationTest, DegenerateInputsGiveValidTriangulations) {
  struct Case {
    const char *name;
    const char *points; // defines c, an n x d matrix
    size_t d;
    double hull;        // volume (area) of the convex hull
    size_t minCount, maxCount;
  };
  const Case cases[] = {
      {"cube corners", "[x, y, z] = ndgrid(0:1, 0:1, 0:1); c = [x(:), y(:), z(:)];", 3, 1, 5, 6},
      {"3 x 3 x 3 grid", "[x, y, z] = ndgrid(0:2, 0:2, 0:2); c = [x(:), y(:), z(:)];", 3, 8, 40, 48},
      {"scaled and shifted cube", "[x, y, z] = ndgrid([1e3, 1e3 + 0.5]); c = [x(:), y(:) - 7, z(:) * 2];", 3, 0.25, 5, 6},
      {"5 x 5 grid", "[x, y] = ndgrid(0:4, 0:4); c = [x(:), y(:)];", 2, 16, 32, 32},
      {"square corners and centre", "c = [0 0; 1 0; 1 1; 0 1; 0.5 0.5];", 2, 1, 4, 4},
      {"repeated points", "c = [0 0; 1 0; 0 1; 1 0; 1 1; 0 0; 0.5 0.5; 0.5 0.5];", 2, 1, 4, 4},
      {"points on a line and one off it", "c = [0 0; 1 1; 2 2; 3 3; 0 1];", 2, 1.5, 3, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string setup = std::string(k.points) + " ";
    const std::vector<double> c = values(setup + "c'");
    const size_t n = c.size() / k.d;
    const auto t = rows(setup + "delaunayn(c)", k.d + 1);
    EXPECT_GE(t.size(), k.minCount);
    EXPECT_LE(t.size(), k.maxCount);
    double total = 0;
    const double factorial = k.d == 2 ? 2 : 6;
    for (const auto &s : t) {
      for (double v : s) ASSERT_TRUE(v >= 1 && v <= static_cast<double>(n));
      const double volume = std::fabs(simplexVolume(c, n, k.d, s)) / factorial;
      EXPECT_GT(volume, 1e-9 * k.hull) << "a flat simplex";
      total += volume;
    }
    EXPECT_NEAR(total, k.hull, 1e-12 * k.hull);
  }
  // Collinear points make no triangle at all; every point is on the boundary.
  EXPECT_EQ(values("size(delaunay([0 1 2 3], [0 1 2 3]))"), (std::vector<double>{0, 0}));
  EXPECT_EQ(values("[t, e] = delaunay([0 1 2 3], [0 1 2 3]); e'"), (std::vector<double>{1, 1, 1, 1}));
  // Twelve points of a regular polygon (on one circle up to rounding): n - 2 triangles filling it.
  const std::string polygon = "a = (0:11)' * pi / 6; c = [cos(a), sin(a)]; ";
  const std::vector<double> c = values(polygon + "c'");
  const auto t = rows(polygon + "delaunayn(c)", 3);
  EXPECT_EQ(t.size(), 10u);
  double total = 0;
  for (const auto &s : t) total += std::fabs(simplexVolume(c, 12, 2, s)) / 2;
  EXPECT_NEAR(total, 3, 1e-12); // 12 sin(30 degrees) / 2
}

// Four points a unit of the last place off one circle far from the origin: the fourth point
// inside the circle of the other three takes the diagonal through it, outside it leaves the
// diagonal between the other two; in either order of insertion.
TEST_F(TriangulationTest, NearlyCocircularPointsTakeTheirDelaunayDiagonal) {
  const std::string near = "o = 1e6; u = 2^-33; "; // u: the spacing of doubles near o
  for (int k : {-2, -1, 1, 2}) {
    SCOPED_TRACE(k);
    const std::string K = std::to_string(k);
    // Triangles holding both points of the diagonal through the fourth point (0, -5 + k u).
    const std::vector<double> first =
        values(near + "t = delaunay(o + [-5 5 0 0], o + [0 0 5 -5 + " + K + " * u]); sum(t == 3 | t == 4, 2)'");
    const std::vector<double> last =
        values(near + "t = delaunay(o + [0 -5 0 5], o + [-5 + " + K + " * u 0 5 0]); sum(t == 1 | t == 3, 2)'");
    const std::vector<double> want(2, k > 0 ? 2.0 : 1.0);
    EXPECT_EQ(first, want);
    EXPECT_EQ(last, want);
  }
}

TEST_F(TriangulationTest, PointLocation) {
  const char *square = "x = [0 1 1 0]'; y = [0 0 1 1]'; t = [1 2 3; 1 3 4]; ";
  const std::string s = square;
  // Inside each triangle, on the shared diagonal (the first triangle wins), outside.
  const std::vector<double> idx = values(s + "tsearch(x, y, t, [0.8 0.2 0.5 2], [0.2 0.8 0.5 2])");
  ASSERT_EQ(idx.size(), 4u);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 2);
  EXPECT_EQ(idx[2], 1);
  EXPECT_TRUE(std::isnan(idx[3]));
  EXPECT_EQ(values(s + "size(tsearch(x, y, t, zeros(2, 3) + 0.1, zeros(2, 3) + 0.05))"), (std::vector<double>{2, 3}));
  EXPECT_EQ(values(s + "size(tsearch(x, y, t, zeros(2, 3, 2) + 0.1, zeros(2, 3, 2) + 0.05))"),
            (std::vector<double>{2, 3, 2}));
  const std::vector<double> one = values("tsearchn([0 0; 1 0; 0 1], [1 2 3], [0.25 0.25; 1 1])");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], 1);
  EXPECT_TRUE(std::isnan(one[1]));
  EXPECT_EQ(status("tsearchn([0 0; 1 0; 0 1], [1 2 4], [0.25 0.25])"), KRNErrIndexOutOfRange);
  EXPECT_EQ(status("tsearchn([0 0; 1 0; 0 1], [1 2], [0.25 0.25])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status(s + "tsearch(x, y, t, [1 2], [1 2 3])"), KRNErrIncompatibleSize);
}

TEST_F(TriangulationTest, InterpolationReproducesLinearData) {
  const std::string setup = std::string(kPoints) + "pz = 2*px + 3*py + 1; qx = [0.1 0.5 0.93; 0.2 0.7 0.31]; "
                                                   "qy = [0.9 0.5 0.12; 0.33 0.71 0.05]; ";
  const std::vector<double> qx = values(setup + "qx"), qy = values(setup + "qy");
  const std::vector<double> zi = values(setup + "griddata(px, py, pz, qx, qy)");
  ASSERT_EQ(zi.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(zi[i], 2 * qx[i] + 3 * qy[i] + 1, 1e-12) << i;
  EXPECT_EQ(values(setup + "size(griddata(px, py, pz, qx, qy))"), (std::vector<double>{2, 3}));
  // Outside the hull: NaN; nearest: the value of a vertex of the containing triangle.
  const std::vector<double> out = values(setup + "griddata(px, py, pz, 1.5, 0.5)");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_EQ(values("griddatan([0 0; 1 0; 0 1], [10; 20; 30], [0.1 0.7; 0.8 0.1], 'nearest')"),
            (std::vector<double>{30, 20}));
  const std::vector<double> c = values("imag(griddatan([0 0; 1 0; 0 1], [1i; 2i; 3i], [0.25 0.25]))");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_NEAR(c[0], 0.5 * 1 + 0.25 * 2 + 0.25 * 3, 1e-14);
  EXPECT_EQ(status("griddatan([0 0; 1 0; 0 1], [1; 2; 3], [0.25 0.25], 'cubic')"), KRNErrUnknownOption);
  EXPECT_EQ(status("griddatan([0 0; 1 0; 0 1], [1 2 3], [0.25 0.25])"), KRNErrBadSize);
  EXPECT_EQ(status("griddatan([0 0; 1 0; 0 1], [1; 2; 3], [0.25 0.25 0.25])"), KRNErrIncompatibleSize);
}

// The nearest method takes the value of the data point nearest to the query, which in a thin
// triangle need not be the vertex of the largest barycentric weight; a query outside the hull
// stays NaN. The same at scales where squared distances overflow or underflow.
TEST_F(TriangulationTest, NearestTakesTheNearestDataPoint) {
  struct Case {
    const char *expr;
    std::vector<double> want;
  };
  const Case cases[] = {
      // (5, 0.1) is 0.4 from (5, 0.5) and 5 from (0, 0), whose weight is the largest
      {"griddata([0 10 5], [0 0 0.5], [1 2 3], 5, 0.1, 'nearest')", {3}},
      {"griddata([0 10 5], [0 0 0.5], [1 2 3], [1 9.5 5 3], [0.05 0.01 0.3 0.1], 'nearest')", {1, 2, 3, 3}},
      {"griddata([0 10 5], [0 0 0.5], [1 2 3], 5, 1, 'nearest')", {std::nan("")}},
      {"griddata([0 10 5] * 1e300, [0 0 0.5] * 1e300, [1 2 3], 5e300, 0.1e300, 'nearest')", {3}},
      {"griddata([0 10 5] * 1e-300, [0 0 0.5] * 1e-300, [1 2 3], 5e-300, 0.1e-300, 'nearest')", {3}},
  };
  for (const Case &c : cases) {
    const std::vector<double> got = values(c.expr);
    ASSERT_EQ(got.size(), c.want.size()) << c.expr;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(got[i] == c.want[i] || (std::isnan(got[i]) && std::isnan(c.want[i]))) << c.expr << " [" << i << "] = " << got[i];
  }
}

// Points in nearly vertical columns, each 1e-9 wide and a unit from the next, make triangles whose
// vertices are nearly collinear. Every data point lies in the hull and gives its own value with
// either method; linear data stay linear inside the triangles (at their centroids and between the
// columns); points outside stay NaN. Alike at every scale of the coordinates, and in three
// dimensions.
TEST_F(TriangulationTest, NearlyCollinearPointsGiveTheirOwnValues) {
  const std::string columns = "k = 1:10; x = floor((k - 1) / 5) + 1e-9 * mod(k * 0.6180339887, 1); "
                              "y = mod(k * 0.7548776662, 1); z = sin(k); ";
  const std::vector<double> z = values(columns + "z");
  ASSERT_EQ(z.size(), 10u);
  for (double scale : {1e-300, 1e-150, 1.0, 1e150, 1e300}) {
    char text[64];
    std::snprintf(text, sizeof text, "s = %.17g; ", scale);
    const std::string setup = columns + text +
                              "t = delaunay(x * s, y * s); qx = [mean(x(t), 2)', 0.5, 0.25, 0.75]; "
                              "qy = [mean(y(t), 2)', 0.5, 0.3, 0.6]; ";
    SCOPED_TRACE(text);
    for (const char *method : {"'linear'", "'nearest'"}) {
      const std::vector<double> own = values(setup + "griddata(x * s, y * s, z, x * s, y * s, " + method + ")");
      ASSERT_EQ(own.size(), 10u);
      for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(own[i], z[i], 1e-12 * std::fabs(z[i])) << method << " point " << i + 1;
    }
    const std::vector<double> qx = values(setup + "qx"), qy = values(setup + "qy");
    const std::vector<double> plane = values(setup + "griddata(x * s, y * s, 2 * x + 3 * y + 1, qx * s, qy * s)");
    ASSERT_EQ(plane.size(), qx.size());
    ASSERT_GE(plane.size(), 8u + 3);
    for (size_t i = 0; i < plane.size(); ++i) EXPECT_NEAR(plane[i], 2 * qx[i] + 3 * qy[i] + 1, 1e-12) << "query " << i + 1;
    // Outside: left of the first column, beyond the second, below and above both.
    const std::vector<double> outside =
        values(setup + "griddata(x * s, y * s, z, [-1e-9, 2, 0.5, 0.5] * s, [0.4, 0.5, 0, 1.5] * s)");
    ASSERT_EQ(outside.size(), 4u);
    for (double v : outside) EXPECT_TRUE(std::isnan(v)) << v;
  }
  // Three dimensions: three columns of four points.
  const std::string slabs = "k = (1:12)'; X = [floor((k - 1) / 4) + 1e-9 * mod(k * 0.6180339887, 1), "
                            "mod(k * 0.7548776662, 1), mod(k * 0.5698402910, 1)]; w = sin(k); ";
  const std::vector<double> w = values(slabs + "w");
  for (const char *method : {"'linear'", "'nearest'"}) {
    const std::vector<double> own = values(slabs + "griddatan(X, w, X, " + method + ")");
    ASSERT_EQ(own.size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(own[i], w[i], 1e-12 * std::fabs(w[i])) << method << " point " << i + 1;
  }
}

// Location in a given triangulation: a point computed on an edge (so rounded to either side of
// it) is in the triangle, one a little beyond the edge is not; in one dimension the segments; a
// flat triangle holds nothing.
TEST_F(TriangulationTest, PointsOnAFaceUpToRoundingAreIn) {
  const std::string edge = "x = 7 + 3 * [0 0; 1 0.3; 0.2 1]; a = (1:19)' / 20; "
                           "e = ones(19, 1) * x(2, :) + a * (x(3, :) - x(2, :)); n = [0.7, 0.8] / norm([0.7, 0.8]); ";
  EXPECT_EQ(values(edge + "tsearchn(x, [1 2 3], e)'"), std::vector<double>(19, 1.0));
  const std::vector<double> beyond = values(edge + "tsearchn(x, [1 2 3], e + 1e-9 * ones(19, 1) * n)'");
  ASSERT_EQ(beyond.size(), 19u);
  for (double v : beyond) EXPECT_TRUE(std::isnan(v)) << v;
  const std::vector<double> segments = values("tsearchn([0; 1; 3], [1 2; 2 3], [0.5; 1; 3; 3.5; -0.5])'");
  ASSERT_EQ(segments.size(), 5u);
  EXPECT_EQ(segments[0], 1);
  EXPECT_EQ(segments[1], 1); // on both: the first wins
  EXPECT_EQ(segments[2], 2);
  EXPECT_TRUE(std::isnan(segments[3]) && std::isnan(segments[4]));
  EXPECT_TRUE(std::isnan(value("tsearchn([0 0; 1 1; 2 2], [1 2 3], [1 1])")));
}

TEST_F(TriangulationTest, VoronoiCells) {
  // The centre of a square's corners: its cell is the diamond of the four circumcentres.
  const char *pts = "x = [0 1 1 0 0.5]; y = [0 0 1 1 0.5]; ";
  const std::string s = pts;
  const auto v = rows(s + "[v, p] = voronoi(x, y); v", 2);
  ASSERT_GE(v.size(), 5u);
  EXPECT_TRUE(std::isinf(v[0][0]) && std::isinf(v[0][1]));
  const std::vector<double> cell = values(s + "[v, p] = voronoi(x, y); c = p{5}; v(c, :)'");
  ASSERT_EQ(cell.size(), 8u); // four vertices, none at infinity
  std::set<std::pair<double, double>> corners;
  for (size_t i = 0; i < 4; ++i) corners.insert({std::round(cell[i] * 1e9) / 1e9, std::round(cell[4 + i] * 1e9) / 1e9});
  EXPECT_EQ(corners, (std::set<std::pair<double, double>>{{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}));
  // Counter-clockwise order around the centre: the angles increase.
  std::vector<double> angle;
  for (size_t i = 0; i < 4; ++i) angle.push_back(std::atan2(cell[4 + i] - 0.5, cell[i] - 0.5));
  for (double &a : angle)
    if (a < 0) a += 2 * 3.141592653589793;
  EXPECT_TRUE(std::is_sorted(angle.begin(), angle.end()));
  // A corner's cell is unbounded: it holds the vertex at infinity.
  const std::vector<double> corner = values(s + "[v, p] = voronoi(x, y); p{1}");
  EXPECT_NE(std::find(corner.begin(), corner.end(), 1.0), corner.end());
  // voronoin lists 1 first in an unbounded cell and the circumcentres by simplex.
  const std::vector<double> first = values("[v, p] = voronoin([0 0; 1 0; 0 1; 1 1; 0.5 0.5]); p{1}");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0], 1);
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
}

} // namespace
