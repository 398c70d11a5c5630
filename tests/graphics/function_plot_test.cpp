// fplot through the language: adaptive samples at the subplot's pixel scale (a straight line
// keeps the largest step, a kink halves it down to the smallest), the range from the limits
// argument and the visible range, extra arguments, refused ranges, and a sample area that never
// runs past the stream's capacity.
#include <cmath>
#include <string>
#include <vector>

#include "plot_command_fixture.h"

namespace {

struct Curve {
  std::vector<double> x, y;
  PlotRecordView record;
};

struct FPlotTest : PlotCommandTest {
  // The one polyline after the subplot start record.
  Curve curve() {
    Curve c;
    const std::vector<PlotRecordView> got = drawn();
    EXPECT_EQ(got.size(), 1u);
    if (got.size() != 1) return c;
    c.record = got[0];
    const int32_t n = static_cast<int32_t>(c.record.data[0]);
    EXPECT_EQ(c.record.data.size(), static_cast<size_t>(2 * n + 1));
    c.x.assign(c.record.data.begin() + 1, c.record.data.begin() + 1 + n);
    c.y.assign(c.record.data.begin() + 1 + n, c.record.data.end());
    return c;
  }
};

TEST_F(FPlotTest, AStraightLineKeepsTheLargestStep) {
  ASSERT_EQ(run("fplot(@(x) 2 * x + 1, [0 1])"), 0) << b.err;
  const Curve c = curve();
  EXPECT_EQ(c.record.kind, ZRRecPolyline);
  EXPECT_EQ(c.record.id, -1);
  EXPECT_EQ(c.record.ix, 1);
  EXPECT_EQ(c.record.style, 8);
  ASSERT_EQ(c.x.size(), 101u);
  for (size_t k = 0; k < c.x.size(); ++k) {
    EXPECT_NEAR(c.x[k], k / 100.0, 1e-12);
    EXPECT_NEAR(c.y[k], 2 * c.x[k] + 1, 1e-12);
  }
  EXPECT_EQ(c.x.back(), 1); // exactly at the end
  EXPECT_EQ(scale()->min[0], 0);
  EXPECT_EQ(scale()->max[1], 3);
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, ZRFlagNewPlot);
}

TEST_F(FPlotTest, AKinkHalvesTheStepDownToTheSmallest) {
  scale()->yFactor = 1000; // pixels per unit: deviations are large there
  ASSERT_EQ(run("fplot(@abs, [-1 1])"), 0) << b.err;
  const Curve c = curve();
  ASSERT_GT(c.x.size(), 101u);
  double smallest = 1, largest = 0;
  for (size_t k = 1; k < c.x.size(); ++k) {
    const double h = c.x[k] - c.x[k - 1];
    ASSERT_GT(h, 0);
    if (k + 1 < c.x.size()) smallest = std::fmin(smallest, h); // the last step ends at xmax
    largest = std::fmax(largest, h);
    EXPECT_EQ(c.y[k], std::fabs(c.x[k]));
  }
  EXPECT_NEAR(smallest, 2.0 / 1000, 1e-12);
  EXPECT_NEAR(largest, 2.0 / 100, 1e-12);
  EXPECT_EQ(c.x.front(), -1);
  EXPECT_EQ(c.x.back(), 1);
}

TEST_F(FPlotTest, ExtraArgumentsFollowXInOrder) {
  ASSERT_EQ(run("fplot(@(x, a, b) a * x + b, [0 1], 'r', 5, 3, 4)"), 0) << b.err;
  const Curve c = curve();
  EXPECT_EQ(c.record.id, 5);
  EXPECT_EQ(c.record.style, 4);
  EXPECT_EQ(c.record.colour, 0xFF0000);
  for (size_t k = 0; k < c.x.size(); ++k) EXPECT_NEAR(c.y[k], 3 * c.x[k] + 4, 1e-12);
}

TEST_F(FPlotTest, TheRangeComesFromTheLimitsAndTheVisibleRange) {
  ASSERT_EQ(run("fplot(@sin)"), 0) << b.err; // automatic x: -5 to 5
  Curve c = curve();
  EXPECT_EQ(c.x.front(), -5);
  EXPECT_EQ(c.x.back(), 5);

  openStream();
  ASSERT_EQ(run("scale([0 2]); fplot(@sin, [1 10])"), 0) << b.err; // cut to the visible range
  double x0 = 0, x1 = 0;
  ZRXRange(scale(), &x0, &x1);
  c = curve();
  EXPECT_EQ(c.x.front(), 1);
  EXPECT_EQ(c.x.back(), x1);

  openStream();
  ASSERT_EQ(run("scale([0 1]); fplot(@sin, [5 6])"), 0) << b.err; // beyond it: nothing
  EXPECT_TRUE(drawn().empty());

  openStream();
  ZRInitScale(scale()); // automatic limits again
  ASSERT_EQ(run("fplot(@sin, [2 2])"), 0) << b.err;
  c = curve();
  EXPECT_EQ(c.x, (std::vector<double>{2}));
}

TEST_F(FPlotTest, RefusesWhatCannotBeSampled) {
  const struct {
    const char *command;
    int32_t status;
  } cases[] = {
      {"fplot(@sin, [0 inf])", KRNErrOutOfRangeArg},   // the steps would never reach the end
      {"fplot(@sin, [-inf 0])", KRNErrOutOfRangeArg},
      {"fplot(@sin, [nan 1])", KRNErrOutOfRangeArg},
      {"fplot(@sin, [0 1 2])", KRNErrBadSize},
      {"fplot(@(x) [x x], [0 1])", KRNErrNonScalarArg},
      {"fplot(@(x) 'a', [0 1])", KRNErrWrongType},
      {"fplot('sin')", KRNErrWrongArgTypes},
      {"fplot(@sin, [0 1], 'z')", KRNErrUnknownOption},
  };
  for (const auto &c : cases) {
    openStream();
    EXPECT_EQ(run(c.command), c.status) << c.command;
    for (const PlotRecordView &r : records()) EXPECT_EQ(r.kind, ZRRecSubplotStart) << c.command;
  }
}

TEST_F(FPlotTest, SamplesNeverPassTheCapacity) {
  scale()->yFactor = 1000;
  ASSERT_EQ(run("scale([0 1])"), 0); // writes the subplot start record
  const int32_t used = ctx->streamUsed, capacity = ctx->streamCapacity;
  double *mem = ZRGetPlotStreamData(ctx);
  ctx->streamCapacity = used + 120; // room for (120 - 7) / 2 samples
  mem[used + 120] = -7;
  EXPECT_EQ(run("fplot(@(x) sin(40 * x), [0 10])"), ZRErrPlotOverflow);
  EXPECT_EQ(ctx->streamUsed, used);
  EXPECT_EQ(mem[used + 120], -7);
  ctx->streamCapacity = capacity; // after growth it runs again and fits
  ASSERT_EQ(run("fplot(@(x) sin(40 * x), [0 10])"), 0) << b.err;
  EXPECT_GT(curve().x.size(), 56u);
}

} // namespace
