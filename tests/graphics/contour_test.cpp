// Contour plots through the language: the curves each level gives on small grids (saddles, a
// closed curve, a filled level closed along the boundary), the automatic levels and their
// count, the default colours, the bounds, the background rectangle and the ordering of filled
// regions, the errors, and the curves of x^2 + y^2 checked against the circles they follow.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plot_command_fixture.h"

namespace {

// The points of a polyline record: (x, y) pairs.
std::vector<std::pair<double, double>> points(const PlotRecordView &r) {
  std::vector<std::pair<double, double>> out;
  const int32_t p = static_cast<int32_t>(r.data.at(0));
  for (int32_t k = 0; k < p; ++k) out.emplace_back(r.data.at(1 + k), r.data.at(1 + p + k));
  return out;
}

using Points = std::vector<std::pair<double, double>>;

// The area a polygon encloses, closed from its last point to its first.
double enclosed(const Points &p) {
  double a = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    const auto &u = p[k], &v = p[(k + 1) % p.size()];
    a += (v.first - u.first) * (u.second + v.second);
  }
  return std::fabs(a / 2);
}

struct ContourTest : PlotCommandTest {};

TEST_F(ContourTest, ASaddleCellIsLeftByTurningRight) {
  ASSERT_EQ(run("contour([1 0; 0 1], [], [0.5 0.5])"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(points(r[0]), (Points{{1, 1.5}, {1.5, 1}})); // from the left side
  EXPECT_EQ(points(r[1]), (Points{{2, 1.5}, {1.5, 2}})); // from the right side
  for (const PlotRecordView &c : r) {
    EXPECT_EQ(c.kind, ZRRecPolyline);
    EXPECT_EQ(c.id, -1);
    EXPECT_EQ(c.ix, -1);
    EXPECT_EQ(c.style, 0); // level 0: black
  }
}

TEST_F(ContourTest, AClosedCurveRepeatsItsBeginningUpToItsFirstRightwardCrossing) {
  ASSERT_EQ(run("contour([0 0 0; 0 1 0; 0 0 0], [], [0.5 0.5])"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(points(r[0]), (Points{{2, 2.5}, {2.5, 2}, {2, 1.5}, {1.5, 2}, {2, 2.5}, {2.5, 2}, {2, 1.5}, {1.5, 2},
                                  {2, 2.5}}));
}

TEST_F(ContourTest, AFilledLevelClosesAlongTheBoundaryClockwise) {
  ASSERT_EQ(run("contour([0 0; 1 1], [], [0.5 0.5], 'f')"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u); // the level is not below the minimum: no rectangle
  EXPECT_EQ(points(r[0]), (Points{{2, 1.5}, {1, 1.5}, {1, 2}, {2, 2}}));
  EXPECT_EQ(static_cast<uint32_t>(r[0].style) & ZRStyleFill, ZRStyleFill);
}

// A trace that leaves its start side and comes back to it past its start goes on round the
// boundary: the polygon holds the values above the level, not the notch below it.
TEST_F(ContourTest, AFilledLevelReturningPastItsStartGoesRoundTheBoundary) {
  ASSERT_EQ(run("contour([0 0 0; 0 0 0; 0 -1 0], [], [-0.5 -0.5], 'f')"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(points(r[0]), (Points{{1.5, 3}, {2, 2.5}, {2.5, 3}, {3, 3}, {3, 1}, {1, 1}, {1, 3}}));
}

TEST_F(ContourTest, ALevelBelowEveryValueGivesTheBackgroundRectangle) {
  ASSERT_EQ(run("contour([1 2; 3 4], [], [-1 -1], 'fr')"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].data, (std::vector<double>{4, 1, 1, 2, 2, 1, 2, 2, 1}));
  EXPECT_EQ(r[0].colour, 0xFF0000);
}

TEST_F(ContourTest, FilledRegionsAreOrderedByDecreasingArea) {
  ASSERT_EQ(run("contour([0 0 0 0; 0 1 1 0; 0 1 3 0; 0 0 0 0], [], [-1 0.5 2], 'f')"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_GE(r.size(), 3u);
  double last = INFINITY;
  for (const PlotRecordView &c : r) {
    EXPECT_LE(enclosed(points(c)), last + 1e-12);
    last = enclosed(points(c));
  }
  EXPECT_EQ(r[0].data.size(), 9u); // the rectangle of the level below every value first
}

TEST_F(ContourTest, LevelsOfXSquaredPlusYSquaredLieOnTheirCircles) {
  // z = x^2 + y^2 on -3 .. 3; levels 1, 4, 9 are circles of radius 1, 2, 3, the last one
  // touching the grid's edges at four points.
  ASSERT_EQ(run("[x, y] = meshgrid(-3:0.25:3); contour(x.^2 + y.^2, [-3 3 -3 3], [1 4 9])"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_FALSE(r.empty());
  int32_t counts[3] = {0, 0, 0};
  for (const PlotRecordView &c : r) {
    ASSERT_EQ(c.kind, ZRRecPolyline);
    const int32_t level = c.style == 0 ? 0 : c.style == 1 ? 1 : 2; // black, blue, red
    const double radius = level + 1.0;
    for (const auto &p : points(c)) {
      // Linear interpolation along grid edges stays within the grid step of the circle.
      EXPECT_NEAR(std::hypot(p.first, p.second), radius, 0.05) << "level " << level;
      ++counts[level];
    }
  }
  EXPECT_GT(counts[0], 8);
  EXPECT_GT(counts[1], 16);
  EXPECT_GT(counts[2], 0);
}

TEST_F(ContourTest, ACircleInsideTheGridIsOneClosedCurveWithTheHigherValuesOnItsRight) {
  ASSERT_EQ(run("[x, y] = meshgrid(-3:0.5:3); contour(x.^2 + y.^2, [-3 3 -3 3], [3.9 3.9])"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u);
  const Points p = points(r[0]);
  ASSERT_GT(p.size(), 16u);
  // The values above the level lie outside, on the right: counter-clockwise, so the sum of
  // (x[k+1] - x[k]) (y[k] + y[k+1]) is negative, twice an area about pi r^2.
  double a = 0;
  for (size_t k = 0; k + 1 < p.size(); ++k) a += (p[k + 1].first - p[k].first) * (p[k].second + p[k + 1].second);
  EXPECT_LT(a / 2, -0.9 * M_PI * 3.9);
  EXPECT_GT(a / 2, -1.3 * M_PI * 3.9); // the closing lap repeats the start of the curve
}

// A value equal to the level is not above it, at the grid's edge as inside: the curve around the
// low middle value touches the left edge at (1, 2), where it is started, and is traced whole.
TEST_F(ContourTest, ACurveThroughAnEdgeValueEqualToTheLevelIsTracedWhole) {
  ASSERT_EQ(run("contour([2 2 2; 1 0 2; 2 2 2], [], [1 1])"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(points(r[0]), (Points{{1, 2}, {2, 1.5}, {2.5, 2}, {2, 2.5}, {1, 2}}));
}

// The circle of radius 3 touches the edges of the grid -3 ... 3 at four grid points whose value
// is the level exactly: its arcs still cover every direction.
TEST_F(ContourTest, ACircleTouchingTheGridsEdgesHasNoGap) {
  ASSERT_EQ(run("[x, y] = meshgrid(-3:0.25:3); contour(x.^2 + y.^2, [-3 3 -3 3], [9 9])"), 0) << b.err;
  std::vector<double> angles;
  for (const PlotRecordView &c : drawn())
    for (const auto &p : points(c)) angles.push_back(std::atan2(p.second, p.first));
  ASSERT_FALSE(angles.empty());
  std::sort(angles.begin(), angles.end());
  double widest = angles.front() + 2 * M_PI - angles.back();
  for (size_t k = 1; k < angles.size(); ++k) widest = std::fmax(widest, angles[k] - angles[k - 1]);
  EXPECT_LT(widest, 0.2); // no step of the grid spans more than about 0.1 radian of the circle
}

// A pit: each filled level's curve around it runs counter-clockwise (the values above the level
// outside it), so it shows the colour of the filled level below (white below the lowest), over
// the rectangle of the highest level below every value on the grid's edge.
TEST_F(ContourTest, FilledPitsShowTheLevelBelow) {
  ASSERT_EQ(run("contour([2 2 2; 2 0 2; 2 2 2], [], [0.5 1.5], 'f')"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 3u);
  const auto colour = [](const PlotRecordView &c) { return static_cast<uint32_t>(c.style) & ZRStyleColourMask; };
  EXPECT_EQ(r[0].data, (std::vector<double>{4, 1, 1, 3, 3, 1, 3, 3, 1})); // level 1.5 everywhere but the pit
  EXPECT_EQ(colour(r[0]), 1u);                                              // blue, the second level's
  EXPECT_EQ(colour(r[1]), 0u);                                              // its pit: the first level's black
  EXPECT_EQ(r[1].colour, 0);
  EXPECT_EQ(colour(r[2]), 7u); // the first level's pit: below every level, white
  for (const PlotRecordView &c : r) EXPECT_EQ(static_cast<uint32_t>(c.style) & ZRStyleFill, ZRStyleFill);
  // A peak keeps its own colour: the region above the level is inside its curve.
  ASSERT_EQ(run("contour([0 0 0; 0 2 0; 0 0 0], [], [1 1], 'fr')"), 0) << b.err;
  EXPECT_EQ(static_cast<uint32_t>(drawn().back().style) & ZRStyleColourMask, 4u);
}

// A filled level's boundary walk enters the grid again at crossings that the start scans would
// start from too: each region is traced once, not again from where it was entered.
TEST_F(ContourTest, ABoundaryCrossingEnteredByAWalkStartsNoSecondTrace) {
  ASSERT_EQ(run("contour([0 1 0 1 0; 0 1 0 1 0], [], [0.5 0.5], 'f')"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 2u); // the two strips above the level
  EXPECT_EQ(points(r[0]), (Points{{1.5, 1}, {1.5, 2}, {2.5, 2}, {2.5, 1}}));
  EXPECT_EQ(points(r[1]), (Points{{3.5, 1}, {3.5, 2}, {4.5, 2}, {4.5, 1}}));
}

// Closed curves are stored with their beginning repeated (up to two laps): the regions are
// ordered by the area of one lap, so that a small peak stored twice round is not drawn before,
// and under, the larger region around it.
TEST_F(ContourTest, FilledRegionsAreOrderedByTheAreaOfOneLap) {
  ASSERT_EQ(run("[x, y] = meshgrid(-3:6/39:3); contour(sin(3*x) .* cos(3*y), [-3 3 -3 3], 6, 'f')"), 0) << b.err;
  double last = INFINITY;
  for (const PlotRecordView &c : drawn()) {
    Points p = points(c);
    for (size_t k = 1; k < p.size(); ++k)
      if (p[k] == p[0]) {
        p.resize(k); // one lap
        break;
      }
    EXPECT_LE(enclosed(p), last + 1e-9);
    last = enclosed(p);
  }
}

TEST_F(ContourTest, AutomaticLevelsDivideTheRangeInEqualSteps) {
  ASSERT_EQ(run("contour([0 4; 0 4], [], 3)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 3u);
  // Levels 1, 2, 3: vertical lines at x = 1.25, 1.5, 1.75, in the colours of levels 0, 1, 2.
  const double xs[3] = {1.25, 1.5, 1.75};
  const double styles[3] = {0, 1, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(points(r[k]), (Points{{xs[k], 1}, {xs[k], 2}})) << k;
    EXPECT_EQ(r[k].style, styles[k]) << k;
  }
}

TEST_F(ContourTest, LevelCountsAreCappedAndNotANumberDrawsNone) {
  struct Case {
    const char *levels;
    size_t records;
  };
  for (const Case &c : {Case{"0", 0}, Case{"-2", 0}, Case{"NaN", 0}, Case{"-Inf", 0}, Case{"250", 100},
                        Case{"Inf", 100}, Case{"2.9", 2}}) {
    openStream();
    const std::string command = std::string("contour([0 1; 0 1], [], ") + c.levels + ")";
    ASSERT_EQ(run(command), 0) << command << ": " << b.err;
    EXPECT_EQ(drawn().size(), c.records) << command;
  }
}

TEST_F(ContourTest, AutomaticLevelsSeedFromTheFirstValueThatIsANumber) {
  ASSERT_EQ(run("contour([NaN 0; 0 4], [], 1)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_FALSE(r.empty());
  for (const PlotRecordView &c : r)
    for (double v : c.data) EXPECT_FALSE(std::isnan(v));
}

// Automatic levels divide the range of the finite values: infinities among them give levels
// that are numbers (here 0.75, 1.5 and 2.25 between 0 and 3, on the finite cells).
TEST_F(ContourTest, AutomaticLevelsLeaveInfinitiesOut) {
  ASSERT_EQ(run("contour([0 1 Inf; 2 3 -Inf], [], 3)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_FALSE(r.empty());
  // The first level's curve through the finite cell: from the bottom to the left side.
  EXPECT_EQ(points(r[0]), (Points{{1.75, 1}, {1, 1.375}}));
}

TEST_F(ContourTest, DefaultColoursCycleThroughSevenBasicColours) {
  ASSERT_EQ(run("contour([0 9; 0 9], [], 1:8)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 8u);
  const double styles[8] = {0, 1, 4, 5, 2, 3, 6, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(r[k].style, styles[k]) << k;
}

TEST_F(ContourTest, BoundsSetTheGridUnlessTheyAreEmptyOrFlat) {
  ASSERT_EQ(run("contour([0 1; 0 1], [10 20 5 7], [0.5 0.5])"), 0) << b.err;
  EXPECT_EQ(points(drawn()[0]), (Points{{15, 5}, {15, 7}}));
  openStream();
  ASSERT_EQ(run("contour([0 1; 0 1], [0 1 5 5], [0.5 0.5])"), 0) << b.err;
  EXPECT_EQ(points(drawn()[0]), (Points{{1.5, 1}, {1.5, 2}}));
}

TEST_F(ContourTest, Contour3WritesCurvesAtTheHeightOfTheirLevel) {
  ASSERT_EQ(run("contour3([0 1; 0 1], [], [0.5 0.5])"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, ZRRecPolyline3);
  EXPECT_EQ(r[0].data, (std::vector<double>{2, 1.5, 1.5, 1, 2, 0.5, 0.5}));
  EXPECT_EQ(scale()->mode3d, 1);
  EXPECT_EQ(scale()->min[2], 0.5);
}

TEST_F(ContourTest, AConstantGridOrAThinOneHasNoCurve) {
  for (const char *command : {"contour(ones(3))", "contour([1 2 3])", "contour([1; 2; 3])"}) {
    openStream();
    ASSERT_EQ(run(command), 0) << command << ": " << b.err;
    EXPECT_TRUE(drawn().empty()) << command;
  }
}

TEST_F(ContourTest, ArgumentErrors) {
  expectErrors({{"contour([1 2; 3 4], [1 2 3])", KRNErrBadSize},
                {"contour([1 2; 3 4], 'a')", KRNErrWrongType},
                {"contour([1 2; 3 4], [], 'a')", KRNErrWrongType},
                {"contour([1 2; 3 4], [], 1, 2)", KRNErrWrongType},
                {"contour({1})", KRNErrWrongType},
                {"contour([1 2; 3 4], [], 1, 'q')", KRNErrUnknownOption}},
               false);
}

TEST_F(ContourTest, ACurveLongerThanItsRoomIsCut) {
  // A level crossing every cell of a long strip; the stream holds only part of it.
  ASSERT_EQ(run("contour([zeros(1, 200); ones(1, 200)], [], [0.5 0.5])"), 0) << b.err;
  const size_t whole = points(drawn()[0]).size();
  EXPECT_EQ(whole, 200u);
  openStream();
  ctx->streamCapacity = 7 + 6 + 1 + 205; // start record, header, count: room for 102 each
  ASSERT_EQ(run("contour([zeros(1, 200); ones(1, 200)], [], [0.5 0.5])"), 0) << b.err;
  const Points cut = points(drawn()[0]);
  ASSERT_EQ(cut.size(), 50u); // room 100: the trace stops where 2 count + 1 reaches it
  EXPECT_EQ(cut[49], (std::pair<double, double>{151, 1.5})); // traced from the right side
}

} // namespace
