// The control grids and the extended root locus image drawn through the recording host, on a
// scale whose pixels are stated exactly: the z-plane and s-plane curves, the Hall and Nichols
// charts, and the colours of the perturbation image.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

const ZRDrawAttr kAttr{0x100, 0xCC, 0xCC, 0xCC};

// [-2, 2] x [-2, 2] onto (0 .. 400) x (0 .. 400), y growing downward: x px = 100 (x + 2),
// y px = 100 (2 - y).
struct GridTest : ::testing::Test {
  RecordingHost host;
  ZRScale s = MakeDrawScale({0, 400, 0, 400}, {0, 400, 0, 400}, -2, 2, -2, 2);
  std::vector<std::string> lines() const { return host.lines("lines"); }
  std::vector<std::string> ellipses() const { return host.lines("ellipse"); }
};

TEST_F(GridTest, SDampingRayThroughTheOriginToTheLeftEdge) {
  // zeta 0.6: the slope sqrt(1 - 0.36)/0.6 = 4/3 from the visible left edge -2.
  ZRDrawSDamp(&s, 0.6, &kAttr, &host.cb, host.ud());
  EXPECT_EQ(lines(), std::vector<std::string>{"lines style=0x100 rgb=cccccc n=3 0,-66.666667 200,200 0,466.666667"});
  host.clear();
  ZRDrawSDamp(&s, 0, &kAttr, &host.cb, host.ud()); // the imaginary axis
  EXPECT_EQ(lines(), std::vector<std::string>{"lines style=0x100 rgb=cccccc n=2 200,0 200,400"});
  // Dampings beyond 1 (or NaN) have no ray: nothing reaches the host, in either plane.
  host.clear();
  for (double zeta : {1.5, -1.5, double(NAN)}) {
    ZRDrawSDamp(&s, zeta, &kAttr, &host.cb, host.ud());
    ZRDrawZDamp(&s, zeta, &kAttr, &host.cb, host.ud());
  }
  EXPECT_TRUE(host.log.empty()) << host.text();
}

TEST_F(GridTest, ZDampingOfZeroIsTheUnitCircleEndingAtMinusOne) {
  ZRDrawZDamp(&s, 0, &kAttr, &host.cb, host.ud());
  const std::vector<std::string> l = lines();
  ASSERT_FALSE(l.empty());
  // Upper and lower halves in batches of at most 16 points, drawn then mirrored.
  EXPECT_EQ(l.size() % 2, 0u);
  EXPECT_EQ(l[0].rfind("lines style=0x100 rgb=cccccc n=16 300,200 ", 0), 0u) << l[0];
  // The last point crosses the real axis between two steps of 0.05 rad: (-0.99983, 0).
  const std::string last = l[l.size() - 2];
  EXPECT_EQ(last.substr(last.rfind(' ') + 1), "100.017485,200") << last;
  host.clear();
  ZRDrawZDamp(&s, 1, &kAttr, &host.cb, host.ud());
  EXPECT_EQ(lines(), std::vector<std::string>{"lines style=0x100 rgb=cccccc n=2 200,200 300,200"});
}

TEST_F(GridTest, ZFrequencyCurveEndsOnTheRealAxisAtItsDecay) {
  ZRDrawZFreq(&s, M_PI / 2, &kAttr, &host.cb, host.ud());
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 2u);
  // k = 0: z = e^(j pi/2) = (0, 1); the 16th point (e^(-pi/2), 0).
  EXPECT_EQ(l[0].rfind("lines style=0x100 rgb=cccccc n=16 200,100 ", 0), 0u) << l[0];
  EXPECT_EQ(l[0].substr(l[0].rfind(' ') + 1), "220.787958,200") << l[0];
  EXPECT_EQ(l[1].rfind("lines style=0x100 rgb=cccccc n=16 200,300 ", 0), 0u) << l[1];
}

TEST_F(GridTest, ZGridFullHasNineDampingAndTenFrequencyCurves) {
  ZRDrawZGrid(&s, 10, 10, &kAttr, 0, &host.cb, host.ud());
  EXPECT_EQ(host.text(), "ellipse 200 200 100 100 style=0x100 rgb=cccccc\n");
  host.clear();
  ZRDrawZGrid(&s, 10, 10, &kAttr, 1, &host.cb, host.ud());
  size_t frequencyCurves = 0;
  for (const std::string &l : lines()) frequencyCurves += l.find(" n=16 ") != std::string::npos && l.rfind(",200") == l.size() - 4;
  EXPECT_EQ(ellipses().size(), 1u);
  EXPECT_EQ(frequencyCurves, 2 * 10u); // each drawn and mirrored
}

TEST_F(GridTest, SGridCirclesReachThePiDecadeOfTheLeftEdge) {
  // Left edge -2: radii pi/10 .. pi.
  ZRDrawSGrid(&s, 10, 10, &kAttr, 1, &host.cb, host.ud());
  std::vector<std::string> e = ellipses();
  ASSERT_EQ(e.size(), 10u);
  EXPECT_EQ(e[0], "ellipse 200 200 31.415927 31.415927 style=0x100 rgb=cccccc");
  EXPECT_EQ(e[9], "ellipse 200 200 314.159265 314.159265 style=0x100 rgb=cccccc");
  EXPECT_EQ(lines().size(), 1u + 9u); // the imaginary axis and nine damping rays
  // Left edge -5: up to 10 pi. Left edge 0: pi (no decade of 0).
  for (const auto &[xmin, last] : {std::pair<double, const char *>{-5, "3141.592654"}, {0, "314.159265"}}) {
    ZRScale t = MakeDrawScale({0, 400, 0, 400}, {0, 400, 0, 400}, xmin, xmin + 4, -2, 2);
    host.clear();
    ZRDrawSGrid(&t, 10, 10, &kAttr, 1, &host.cb, host.ud());
    e = ellipses();
    ASSERT_EQ(e.size(), 10u) << xmin;
    EXPECT_NE(e[9].find(std::string(" ") + last + " " + last + " "), std::string::npos) << e[9];
  }
}

TEST_F(GridTest, HallChartDrawsOnlyCirclesOfItsScale) {
  // Limits [-3, 3]^2: s = 1.2; circles of radius 5/24 and 2/3 are left out, 20/9 drawn; the
  // N circles of 20 and 10 degrees (radii 1.46, 2.88) too; the 90-degree circle always.
  ZRScale t = MakeDrawScale({0, 600, 0, 600}, {0, 600, 0, 600}, -3, 3, -3, 3);
  ZRDrawHallGrid(&t, &kAttr, 1, &host.cb, host.ud());
  const std::vector<std::string> e = ellipses();
  EXPECT_EQ(e.size(), 1u + 2u + 1u + 4u) << host.text();
  EXPECT_EQ(e[1], "ellipse 477.777778 300 222.222222 222.222222 style=0x100 rgb=cccccc");
  EXPECT_EQ(e[3], "ellipse 250 300 50 50 style=0x100 rgb=cccccc");
  host.clear();
  ZRDrawHallGrid(&t, &kAttr, 0, &host.cb, host.ud()); // the unit circle and the real axis
  EXPECT_EQ(host.text(), "ellipse 300 300 100 100 style=0x100 rgb=cccccc\n"
                         "lines style=0x100 rgb=cccccc n=2 0,300 600,300\n");
}

TEST_F(GridTest, NicholsChartRepeatsOverItsPhasePeriods) {
  // Phases -700 .. 0 degrees: the contours over at most five periods of 2 pi.
  ZRScale t = MakeDrawScale({0, 700, 0, 400}, {0, 700, 0, 400}, -700 * M_PI / 180, 0, 0.01, 100, ZRKindYLog);
  ZRDrawNicholsGrid(&t, &kAttr, 0, &host.cb, host.ud());
  EXPECT_EQ(lines().size(), 5u + 1u); // phase -pi - 2 pi k and magnitude 1
  host.clear();
  ZRDrawNicholsMag(&t, &kAttr, 2, &host.cb, host.ud());
  // Two polylines, each mirrored about -pi, drawn for the periods 0 .. ceil(700/360) = 2, each
  // copy 2 pi (360 pixels) further left.
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 2u * 2u * 3u) << host.text();
  EXPECT_EQ(l[0].rfind("lines style=0x100 rgb=cccccc n=16 520,169.897 ", 0), 0u) << l[0];
  EXPECT_EQ(l[1].rfind("lines style=0x100 rgb=cccccc n=16 160,169.897 ", 0), 0u) << l[1];
  EXPECT_EQ(l[2].rfind("lines style=0x100 rgb=cccccc n=16 -200,169.897 ", 0), 0u) << l[2];
  host.clear();
  ZRDrawNicholsMag(&t, &kAttr, 1, &host.cb, host.ud());
  EXPECT_EQ(lines().size(), 2u * 3u) << host.text();
  // Five periods at most, however far the phases run.
  ZRScale far = MakeDrawScale({0, 700, 0, 400}, {0, 700, 0, 400}, -100, 0, 0.01, 100, ZRKindYLog);
  host.clear();
  ZRDrawNicholsMag(&far, &kAttr, 2, &host.cb, host.ud());
  EXPECT_EQ(lines().size(), 2u * 2u * 5u);
}

// The perturbation image of p = s (root 0) with weight 1: v = x^2 + y^2 at s = x + jy, in the
// default bands; the row next to the axis is computed on it.
struct PixmapRow {
  double y;
  std::vector<uint8_t> red, green, blue;
};
std::vector<PixmapRow> *capturedRows = nullptr;
void capturePixmap(double, double y, int32_t w, int32_t, int32_t, int32_t, const uint8_t *r, const uint8_t *g,
                   const uint8_t *b, void *) {
  capturedRows->push_back({y, {r, r + w}, {g, g + w}, {b, b + w}});
}

TEST_F(GridTest, ExtendedRootLocusColoursFollowTheMeasure) {
  std::vector<PixmapRow> rows;
  capturedRows = &rows;
  host.cb.drawPixmap = capturePixmap;
  // [-2.5, 2.5] onto 5 pixels each way: one pixel per data unit, columns at -2.5 .. 1.5.
  ZRScale t = MakeDrawScale({0, 5, 0, 5}, {0, 5, 0, 5}, -2.5, 2.5, -2.5, 2.5);
  const double p[2] = {1, 0}, M[1] = {1};
  double scratch[64];
  DrawERLocus(p, M, 1, 0, nullptr, nullptr, scratch, 64, &t, &host.cb, host.ud());
  ASSERT_FALSE(rows.empty());
  // The axis row (y 2.5 from the rounded axis pixel): v = x^2 for x = -2.5, -1.5, -0.5, 0.5, 1.5.
  EXPECT_EQ(rows[0].red, (std::vector<uint8_t>{0xff, 0xcc, 0x00, 0x00, 0xcc}));
  EXPECT_EQ(rows[0].blue, (std::vector<uint8_t>{0xff, 0xcc, 0xff, 0xff, 0xcc}));
  // With levels 0.1 and 0.5 in red and green: v < 0.01 red, < 0.25 green, else white.
  rows.clear();
  const double levels[2] = {0.01, 0.25};
  const uint8_t colours[6] = {255, 0, 0, 0, 255, 0};
  const double q[2] = {1, -0.55}; // root at 0.55: v = 0.0025 at 0.5, 0.9025 at 1.5
  DrawERLocus(q, M, 1, 2, levels, colours, scratch, 64, &t, &host.cb, host.ud());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].red[3], 255);
  EXPECT_EQ(rows[0].green[3], 0);
  EXPECT_EQ(rows[0].green[4], 255);
  EXPECT_EQ(rows[0].blue[4], 255);
  // A singular weight has no measure off the axis: white.
  rows.clear();
  const double p2[3] = {1, 0, 1}, singular[4] = {1, 1, 1, 1};
  DrawERLocus(p2, singular, 2, 0, nullptr, nullptr, scratch, 64, &t, &host.cb, host.ud());
  ASSERT_GT(rows.size(), 1u);
  for (const PixmapRow &r : rows)
    if (r.y < 2.5 - 0.5) {
      EXPECT_EQ(r.red[2], 0xff) << r.y;
    }
  capturedRows = nullptr;
}

// A scratch too small for a row's columns draws the row in runs that join, the same colours in
// the same places; one too small even for the roots' work uses the drawing's own.
TEST_F(GridTest, ExtendedRootLocusIsDrawnWholeWithLittleScratch) {
  std::vector<PixmapRow> rows;
  capturedRows = &rows;
  host.cb.drawPixmap = capturePixmap;
  struct Run {
    double x, y;
    int32_t w;
  };
  std::vector<Run> runs;
  static std::vector<Run> *capturedRuns = nullptr;
  capturedRuns = &runs;
  host.cb.drawPixmap = [](double x, double y, int32_t w, int32_t h, int32_t a, int32_t b, const uint8_t *r,
                          const uint8_t *g, const uint8_t *bl, void *ud) {
    capturedRuns->push_back({x, y, w});
    capturePixmap(x, y, w, h, a, b, r, g, bl, ud);
  };
  ZRScale t = MakeDrawScale({0, 40, 0, 10}, {0, 40, 0, 10}, -20, 20, -5, 5);
  const double p[2] = {1, 0.5}, M[1] = {1};
  double scratch[64];
  DrawERLocus(p, M, 1, 0, nullptr, nullptr, scratch, 64, &t, &host.cb, host.ud());
  const std::vector<PixmapRow> whole = rows;
  ASSERT_FALSE(whole.empty());
  ASSERT_EQ(whole[0].red.size(), 40u);
  for (int32_t slots : {8, 1}) {
    rows.clear();
    runs.clear();
    DrawERLocus(p, M, 1, 0, nullptr, nullptr, scratch, slots, &t, &host.cb, host.ud());
    // Runs of one row come in column order (the rows above and below the axis alternate).
    std::map<double, std::vector<uint8_t>> joined;
    for (size_t k = 0; k < rows.size(); ++k) {
      std::vector<uint8_t> &line = joined[rows[k].y];
      EXPECT_EQ(runs[k].x, static_cast<double>(line.size())) << "runs join end to end";
      line.insert(line.end(), rows[k].red.begin(), rows[k].red.end());
    }
    ASSERT_EQ(joined.size(), whole.size()) << slots << " slots";
    for (const PixmapRow &r : whole) EXPECT_EQ(joined[r.y], r.red) << "row at " << r.y << ", " << slots << " slots";
  }
  capturedRuns = nullptr;
  capturedRows = nullptr;
}

// A view whose columns are below half an ulp of their values still ends: the columns are
// counted, not accumulated.
TEST_F(GridTest, ExtendedRootLocusOfAFarViewEnds) {
  std::vector<PixmapRow> rows;
  capturedRows = &rows;
  host.cb.drawPixmap = capturePixmap;
  ZRScale t = MakeDrawScale({0, 40, 0, 40}, {0, 40, 0, 40}, 1e12, 1e12 + 1e-4, -1, 1);
  const double p[2] = {1, 0}, M[1] = {1};
  double scratch[64];
  DrawERLocus(p, M, 1, 0, nullptr, nullptr, scratch, 64, &t, &host.cb, host.ud());
  EXPECT_LE(rows.size(), 41u);
  capturedRows = nullptr;
}

} // namespace
