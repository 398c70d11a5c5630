// The control-design commands through the language: the system record each form writes before
// its curves (the click and drag conversion reads them back), the curves' shape, the errors of
// the argument checks, the limits they widen, and the binding protocol (outputs without a
// subplot, the new-plot flag).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/numerics.h"
#include "plot_command_fixture.h"

namespace {

constexpr double kRed = 0xFF0000, kGrid = 0xCCCCCC;

struct SystemCase {
  const char *command;
  PlotRecordView system;   // the system record (or the first record)
  int32_t curveKind;       // kind of the record after it (0: none)
  double curvePoints;      // its point count (data[0])
};

class SystemRecords : public PlotCommandTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemRecords, ComeBeforeTheirCurves) {
  const SystemCase &c = GetParam();
  ASSERT_EQ(run(c.command), 0) << c.command << ": " << b.err;
  const std::vector<PlotRecordView> got = drawn();
  ASSERT_GE(got.size(), c.curveKind ? 2u : 1u) << c.command;
  const PlotRecordView &s = got[0], &w = c.system;
  EXPECT_EQ(s.kind, w.kind) << c.command;
  EXPECT_EQ(s.id, w.id) << c.command;
  EXPECT_EQ(s.ix, w.ix) << c.command;
  EXPECT_EQ(s.style, w.style) << c.command;
  EXPECT_EQ(s.colour, w.colour) << c.command;
  ASSERT_EQ(s.data.size(), w.data.size()) << c.command;
  for (size_t i = 0; i < s.data.size(); ++i) EXPECT_DOUBLE_EQ(s.data[i], w.data[i]) << c.command << " slot " << i;
  if (c.curveKind) {
    EXPECT_EQ(got[1].kind, c.curveKind) << c.command;
    EXPECT_EQ(got[1].id, w.kind == ZRRecERLocus ? -1 : s.id) << c.command;
    EXPECT_EQ(got[1].data[0], c.curvePoints) << c.command;
  }
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, ZRFlagNewPlot) << c.command;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SystemRecords,
    ::testing::Values(
        // [degNum, degDen, num, den] for a transfer function; [Ts] first for the discrete kinds.
        SystemCase{"bodemag(1, [1 1], 'r', 3)", {19, 3, 1, 4, kRed, {0, 1, 1, 1, 1}}, 1, 200},
        SystemCase{"bodemag(-2, 3, 1)", {19, -1, 1, 8, 0, {0, 0, -2, 3}}, 1, 1},
        SystemCase{"bodephase([0 0 1], [1 1])", {20, -1, 1, 8, 0, {0, 1, 1, 1, 1}}, 1, 200},
        SystemCase{"dbodemag(1, [1 -0.5], 0.1)", {23, -1, 1, 8, 0, {0.1, 0, 1, 1, 1, -0.5}}, 1, 200},
        SystemCase{"dbodephase(1, [1 -0.5], 0.1, [1 2])", {24, -1, 1, 8, 0, {0.1, 0, 1, 1, 1, -0.5}}, 1, 2},
        SystemCase{"nyquist(1, [1 1], [1 2 3])", {21, -1, 1, 8, 0, {0, 1, 1, 1, 1}}, 2, 3},
        SystemCase{"nichols(1, [1 1], [1 2 3], 'g', 2)", {22, 2, 1, 2, 0x00FF00, {0, 1, 1, 1, 1}}, 2, 3},
        SystemCase{"dnyquist(1, [1 -0.5], [0.5 1])", {25, -1, 1, 8, 0, {0, 1, 1, 1, -0.5}}, 2, 2},
        SystemCase{"dnichols(1, [1 -0.5], [0.5 1])", {26, -1, 1, 8, 0, {0, 1, 1, 1, -0.5}}, 2, 2},
        // State space: [n, p, (m for sigma), A, B, C, D].
        SystemCase{"bodemag(1, 2, 3, 4)", {27, -1, 1, 8, 0, {1, 1, 1, 2, 3, 4}}, 1, 200},
        SystemCase{"bodephase(1, 2, 3, 4, [1 2])", {28, -1, 1, 8, 0, {1, 1, 1, 2, 3, 4}}, 1, 2},
        SystemCase{"sigma(1, [2 3], [4; 5], [0 0; 0 0])", {31, -1, 1, 8, 0, {1, 2, 2, 1, 2, 3, 4, 5, 0, 0, 0, 0}}, 1, 200},
        SystemCase{"dsigma(1, [2 3], [4; 5], [0 0; 0 0], 0.5)",
                   {32, -1, 1, 8, 0, {0.5, 1, 2, 2, 1, 2, 3, 4, 5, 0, 0, 0, 0}}, 1, 200},
        // Time responses: step takes no frequencies, so a third number is the id.
        SystemCase{"step(1, [1 1], 3)", {34, 3, 1, 8, 0, {0, 1, 1, 1, 1}}, 1, 203},
        SystemCase{"step([0 0 1], [1 1])", {34, -1, 1, 8, 0, {0, 1, 1, 1, 1}}, 1, 203},
        SystemCase{"impulse(1, [1 1])", {33, -1, 1, 8, 0, {0, 1, 1, 1, 1}}, 1, 203},
        SystemCase{"dstep(1, [1 -0.5], 1)", {36, -1, 1, 8, 0, {1, 0, 1, 1, 1, -0.5}}, 1, 17},
        SystemCase{"dstep(1, [1 -0.5], 1, 's')", {36, -1, 1, 0x800, 0, {1, 0, 1, 1, 1, -0.5}}, 1, 33},
        SystemCase{"dimpulse(1, [1 -0.5], 1)", {35, -1, 1, 8, 0, {1, 0, 1, 1, 1, -0.5}}, 1, 17},
        SystemCase{"step(-1, 2, 3, 4)", {38, -1, 1, 8, 0, {1, 1, -1, 2, 3, 4}}, 1, 203},
        SystemCase{"dstep(0.5, 1, 1, 0, 1)", {40, -1, 1, 8, 0, {1, 1, 1, 0.5, 1, 1, 0}}, 1, 17},
        SystemCase{"initial(-1, 2, 3)", {41, -1, 1, 8, 0, {1, 1, -1, 2, 3}}, 1, 203},
        SystemCase{"initial(-1, 5, 2, 0, 3, 'r', 4)", {41, 4, 1, 8, 0, {1, 1, -1, 2, 3}}, 1, 203},
        SystemCase{"dinitial(0.5, 2, 0.1, 3)", {42, -1, 1, 8, 0, {0.1, 1, 1, 0.5, 2, 3}}, 1, 17},
        SystemCase{"rlocus(1, [1 1])", {45, -1, 1, 8, 0, {0, 1, 1, 1, 1}}, 8, 2},
        // A static gain still gets its points: 65 along the half circle.
        SystemCase{"nyquist(2, 1)", {21, -1, 1, 8, 0, {0, 0, 2, 1}}, 2, 65},
        SystemCase{"dnyquist(2, 1)", {25, -1, 1, 8, 0, {0, 0, 2, 1}}, 2, 65},
        // Root plots and grids.
        SystemCase{"plotroots([1 -3 2])", {43, -1, 1, 520, 0, {2, 1, -3, 2}}, 1, 2},
        SystemCase{"plotroots([0 0 1 1])", {43, -1, 1, 520, 0, {1, 1, 1}}, 1, 1},
        SystemCase{"plotroots([1, 1j])", {44, -1, 1, 520, 0, {1, 1, 0, 0, 1}}, 1, 1},
        SystemCase{"zgrid", {47, -1, -1, 256, kGrid, {}}, 0, 0},
        SystemCase{"sgrid('r')", {48, -1, -1, 0x104, kRed, {}}, 0, 0},
        SystemCase{"hgrid", {49, -1, -1, 256, kGrid, {}}, 0, 0},
        SystemCase{"ngrid", {50, -1, -1, 256, kGrid, {}}, 0, 0},
        SystemCase{"zgrid([0.5 0.7], pi/4)", {51, -1, -1, 256, kGrid, {M_PI / 4}}, 52, 0.5},
        SystemCase{"sgrid(0.5, [1 2], 'b')", {53, -1, -1, 0x101, 0x0000FF, {1}}, 53, 2}));

TEST_F(PlotCommandTest, TwoRowsGiveTwoSystemsEachFollowedByItsCurve) {
  ASSERT_EQ(run("bodemag([1; 2], [1 1; 1 2], 'rb')"), 0) << b.err;
  const std::vector<PlotRecordView> got = drawn();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, 19);
  EXPECT_EQ(got[0].ix, 1);
  EXPECT_EQ(got[0].style, 4);
  EXPECT_EQ(got[1].kind, 1);
  EXPECT_EQ(got[1].ix, 1);
  EXPECT_EQ(got[2].kind, 19);
  EXPECT_EQ(got[2].ix, 2);
  EXPECT_EQ(got[2].style, 1);
  EXPECT_EQ(got[2].data, (std::vector<double>{0, 1, 2, 1, 2}));
  EXPECT_EQ(got[3].ix, 2);
}

TEST_F(PlotCommandTest, ExtendedRootLocusRecordsPolynomialMatrixAndLevels) {
  ASSERT_EQ(run("erlocus([1 2 2], [1 0; 0 2], [0.1 0.5], [1 0 0; 0 0.5 1])"), 0) << b.err;
  const std::vector<PlotRecordView> got = drawn();
  ASSERT_EQ(got.size(), 1u);
  double colours = 0;
  const uint8_t bytes[8] = {255, 0, 0, 0, 127, 255, 0, 0};
  std::memcpy(&colours, bytes, 8);
  const std::vector<double> data = {2, 1, 2, 2, 1, 0, 0, 2, 2, 0.1 * 0.1, 0.5 * 0.5, colours};
  EXPECT_EQ(got[0].kind, 46);
  EXPECT_EQ(got[0].ix, 1);
  ASSERT_EQ(got[0].data.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(got[0].data[i], data[i]) << i;
  // The roots -1 +- j widen the limits.
  EXPECT_DOUBLE_EQ(scale()->min[1], -1);
  EXPECT_DOUBLE_EQ(scale()->max[1], 1);
}

struct ErrorCase {
  const char *command;
  int32_t code;
};

class ControlErrors : public PlotCommandTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ControlErrors, AreReported) {
  EXPECT_EQ(run(GetParam().command), GetParam().code) << GetParam().command << ": " << b.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ControlErrors,
    ::testing::Values(
        // Model forms a command refuses, patterns that leave arguments over.
        ErrorCase{"nyquist(1, 2, 3, 4)", 107}, ErrorCase{"sigma(1, [1 1])", 186},
        ErrorCase{"rlocus(1, [1 1], responseset())", 107}, ErrorCase{"bodemag(1, [1 1], 'r', 3, 4)", 107},
        ErrorCase{"impulse(1, 2, 3, 4)", 107},
        // Sizes: w and an id read as a state-space model; several inputs for one input.
        ErrorCase{"bodemag(1, [1 1], [1 2], 3)", 20}, ErrorCase{"bodemag(1, 2, [1; 1], [1 1])", 20},
        ErrorCase{"bodemag([1; 2], [1 1])", 20}, ErrorCase{"step(1, [1 1; 1 2])", 20},
        // Properness after the leading zeros are removed, and a zero denominator.
        ErrorCase{"step([1 1], [0 1])", 20}, ErrorCase{"step(1, [0 0])", 20}, ErrorCase{"bodemag(1, 0)", 20},
        ErrorCase{"impulse([1 1], [1 1])", 20}, ErrorCase{"lsim([1 1], [0 1], [1 1], [0 1])", 20},
        ErrorCase{"hstep(1, [0 1], 1, 1, [1 1])", 20}, ErrorCase{"hstep(1, 1, 1, [1 1 1], [1 1])", 20},
        // Outputs of several rows; a Range of neither 0 nor 2 elements.
        ErrorCase{"m = bodemag([1; 2], [1 1; 1 2])", 21},
        ErrorCase{"bodemag(1, [1 1], responseset('Range', [1 2 3]))", 21},
        ErrorCase{"y = lsim([1; 2], [1 1], [1 1], [0 1])", 21},
        // Sampling periods that are not positive numbers.
        ErrorCase{"dbodemag(1, [1 1], 0)", 103}, ErrorCase{"dbodemag(1, [1 1], -1)", 103},
        ErrorCase{"dstep(1, [1 1], NaN)", 103}, ErrorCase{"dimpulse(1, [1 1], inf)", 103},
        ErrorCase{"dsigma(1, 1, 1, 1, 0)", 103}, ErrorCase{"dinitial(1, 1, 0, 1)", 103},
        ErrorCase{"hstep(1, 1, 0, 1, [1 1])", 103},
        // A delay, a range or sample times that no grid can reach (they drew an empty figure).
        ErrorCase{"step(1, [1 1], responseset('Delay', inf))", 103},
        ErrorCase{"impulse(1, [1 1], responseset('Delay', NaN))", 103},
        ErrorCase{"step(1, [1 1], responseset('Range', [NaN 1]))", 103},
        ErrorCase{"bodemag(1, [1 1], responseset('Range', [0 inf]))", 103},
        ErrorCase{"lsim(1, [1 1], [1 2 3], [0 1 2], responseset('Range', [0 inf]))", 103},
        ErrorCase{"lsim(1, [1 1], [1 2 3], [0 NaN 2])", 103},
        // Times that run backwards (the response was silently empty).
        ErrorCase{"lsim(1, [1 1], [1 2 3], [2 1 0])", 103}, ErrorCase{"y = lsim(1, [1 1], [1 2 3], [0 2 1])", 103},
        ErrorCase{"lsim(-1, 1, 1, 0, [1 2 3], [0 2 1])", 103},
        ErrorCase{"initial(1, 1, 1, responseset('Range', [-inf 1]))", 103},
        // Too many samples.
        ErrorCase{"dstep(1, [1 -0.5], 1e-3, responseset('Range', [0 1e4]))", 109}, ErrorCase{"step(1, [1 1], responseset('Range', [1e9 1e9+1]))", 109},
        ErrorCase{"hstep(1, 1, 1e-6, 1, [1 1])", 109},
        // A plant so slow (pole -1e-4) that its span (1e5 s) takes more than 1e5 fine steps.
        ErrorCase{"hstep(1, [1 0], 1, 1e-4, [1 1e-4])", 109},
        // initial: x0 a row; sizes.
        ErrorCase{"initial(1, 1, [1 2])", 23}, ErrorCase{"initial([1 2; 3 4], [1 1], 1)", 20},
        // plotroots, erlocus, movezero.
        ErrorCase{"plotroots([1 2], 'r', [1 2])", 107}, ErrorCase{"plotroots([1 2], 3)", 43},
        ErrorCase{"erlocus([1 2 3], eye(3))", 20}, ErrorCase{"erlocus([1; 2; 3], eye(2))", 24},
        ErrorCase{"erlocus([1 2], [])", 20}, ErrorCase{"erlocus([1 2 3], eye(2), [1 2], [1 0 0])", 20},
        ErrorCase{"erlocus([1 2 3], eye(2), [1 2; 3 4], [1 0 0; 0 1 0])", 22},
        ErrorCase{"erlocus([1 2 3], eye(2), [1 2], [1 0; 0 1])", 21}, ErrorCase{"erlocus([1 2 3], eye(2), 1)", 124},
        ErrorCase{"erlocus([1 2 3], [1 2])", 20}, ErrorCase{"p = movezero([1 2 3], [1 2], 3)", 107},
        ErrorCase{"p = movezero([1 2; 3 4], 1, 2)", 22}, ErrorCase{"p = movezero([1 1j 3], 1, 2)", 43},
        // The response options.
        ErrorCase{"o = responseset('Foo', 1)", 108}));

TEST_F(PlotCommandTest, EmptyModelsDrawNothing) {
  for (const char *command : {"bodemag([], [])", "plotroots(5)", "plotroots([])", "erlocus(5, [])"}) {
    openStream();
    ctx->streamUsed = 0;
    ASSERT_EQ(run(command), 0) << command << ": " << b.err;
    const std::vector<PlotRecordView> all = records();
    EXPECT_LE(all.size(), 1u) << command;
    for (const PlotRecordView &r : all) EXPECT_EQ(r.kind, ZRRecSubplotStart) << command;
  }
  EXPECT_EQ(output("m = bodemag([], []); disp(size(m))"), "         0         0\n");
}

TEST_F(PlotCommandTest, OutputsNeedNoSubplotAndRecordNothing) {
  ctx->streamSubplot = -1;
  EXPECT_EQ(output("[m, w] = bodemag(1, [1 1]); disp([size(m) w(end)])"), "       200         1        10\n");
  EXPECT_EQ(output("[y, t] = step(1, [1 1]); disp(abs(y(end) - 1 + exp(-10)) < 1e-12)"), "true\n");
  EXPECT_EQ(output("[y, t] = lsim(1, [1 1], [1 1], [0 1]); disp(size(y))"), "       201         1\n");
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, 0u);
  EXPECT_EQ(run("bodemag(1, [1 1])"), 400);
  EXPECT_EQ(run("[y, t] = initial(1, 1, 1)"), 400);
  EXPECT_EQ(run("zgrid"), 400);
  openStream();
  const int32_t used = ctx->streamUsed;
  EXPECT_EQ(output("[y, t] = initial(-1, 1, 1); disp([t(3) y(3)])"), "         0         1\n");
  EXPECT_EQ(ctx->streamUsed, used);
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, 0u);
}

TEST_F(PlotCommandTest, NyquistOutputsFollowTheirCount) {
  // One output: the frequencies; two: real and imaginary parts; three: both and the frequencies.
  EXPECT_EQ(output("w = nyquist(1, [1 1], [0 1]); disp(w')"), "         0         1\n");
  EXPECT_EQ(output("[r, i] = nyquist(1, [1 1], [0 1]); disp([r i])"), "         1         0\n       0.5      -0.5\n");
  EXPECT_EQ(output("[m, p, w] = nichols(1, [1 0], [1 2]); disp([m p w])"),
            "         1   -1.5708         1\n       0.5   -1.5708         2\n");
}

TEST_F(PlotCommandTest, DiscreteDelayIsIgnoredWithAWarning) {
  ASSERT_EQ(run("dbodephase(1, [1 -0.5], 0.1, responseset('Delay', 0.1))"), 0) << b.err;
  EXPECT_NE(b.err.find("Delay option is ignored for discrete-time responses.\n"), std::string::npos) << b.err;
}

TEST_F(PlotCommandTest, ResponseOptionsHideRangeAndTOnly) {
  EXPECT_EQ(output("o = responseset(); disp([isfield(o, 'Delay'), isfield(o, 'NegFreq'), isfield(o, 'Range')])"),
            " T T F\n");
  EXPECT_EQ(output("o = responseset('Range', [1 2]); disp(o.Range)"), "         1         2\n");
}

// Limits: Nyquist widens to [-5, 5] around -1 whatever its curve; Nichols of a loop with an
// integrator ends at 5; a grid on an empty subplot takes its corners; rlocus keeps locked limits.
TEST_F(PlotCommandTest, ControlPlotsWidenTheirOwnLimits) {
  ASSERT_EQ(run("nyquist(1, [1 1])"), 0) << b.err;
  EXPECT_EQ(scale()->min[0], -5);
  EXPECT_EQ(scale()->max[0], 5);
  EXPECT_EQ(scale()->min[1], -5);
  EXPECT_EQ(scale()->max[1], 5);
  openStream();
  ctx->streamUsed = 0;
  ASSERT_EQ(run("nichols(1, [1 1 0])"), 0) << b.err;
  EXPECT_EQ(scale()->max[1], 5);
  EXPECT_LT(scale()->max[0], 0);
  openStream();
  ctx->streamUsed = 0;
  ASSERT_EQ(run("zgrid"), 0) << b.err;
  EXPECT_EQ(scale()->min[0], -1.1);
  EXPECT_EQ(scale()->max[1], 1.1);
  EXPECT_EQ(scale()->gridOptions & ZRGridChoices, ZRGridControlGrid);
  openStream();
  ctx->streamUsed = 0;
  ZRSetLockedLimits(scale(), -0.5, 0.5, -0.5, 0.5);
  ASSERT_EQ(run("rlocus(1, [1 3 2])"), 0) << b.err;
  EXPECT_EQ(scale()->min[0], -0.5);
  EXPECT_EQ(scale()->max[0], 0.5);
}

// On a dB magnitude axis the Nichols view ends where the Bode plot of the loop ends (10 rad/s
// for 4/(s + 1)^3, |G| = 4/101^1.5 there), not hundreds of decibels down the tail to infinite
// frequency; on a linear axis every point counts, the tail's magnitudes being near 0 there.
TEST_F(PlotCommandTest, NicholsViewOnADecibelAxisEndsWithTheBodeRange) {
  double wmin = 0, wmax = 0;
  std::vector<double> work(CalcInterestingRangeWorkSize(3));
  const double den[4] = {1, 3, 3, 1};
  ASSERT_NE(CalcInterestingFreqRange(den, 3, 1, work.data(), &wmin, &wmax), kRootsFailed);
  const double tail = 4 / std::pow(1 + wmax * wmax, 1.5);
  ASSERT_EQ(run("scale('lindb'); nichols(4, [1 3 3 1])"), 0) << b.err;
  EXPECT_GE(scale()->min[1], tail); // the last point sampled at or below that frequency
  EXPECT_LT(scale()->min[1], 2 * tail);
  EXPECT_EQ(scale()->max[1], 4);
  openStream();
  ctx->streamUsed = 0;
  ZRInitScale(scale());
  ASSERT_EQ(run("nichols(4, [1 3 3 1])"), 0) << b.err;
  EXPECT_LT(scale()->min[1], 1e-6);
}

// The step response of 1/(s + 1): two leading points at 0, then 201 samples 0.05 apart.
TEST_F(PlotCommandTest, StepCurveStartsWithItsLeadingPoints) {
  ASSERT_EQ(run("step(1, [1 1])"), 0) << b.err;
  const std::vector<double> d = drawn()[1].data;
  ASSERT_EQ(d.size(), 1 + 2 * 203u);
  const double *t = d.data() + 1, *y = t + 203;
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[1], 0);
  for (int k = 0; k <= 200; ++k) {
    EXPECT_NEAR(t[2 + k], 0.05 * k, 1e-14);
    EXPECT_NEAR(y[2 + k], 1 - std::exp(-0.05 * k), 1e-13);
  }
  // A delay of 2 shifts the whole curve.
  openStream();
  ctx->streamUsed = 0;
  ASSERT_EQ(run("step(1, [1 1], responseset('Delay', 2))"), 0) << b.err;
  const std::vector<double> e = drawn()[1].data;
  EXPECT_EQ(e[1], -2 + 2);
  EXPECT_EQ(e[2], 2);
  EXPECT_NEAR(e[3], 2, 1e-14);
  EXPECT_NEAR(e[203], 12, 1e-12);
}

// Explicit x limits that start far below 0: the response is sampled from 0 to the visible end,
// every sample in view (not from 0 to the width of the view, beyond its end); a delay of 0.5
// shifts the samples, which still end at the visible end.
TEST_F(PlotCommandTest, StepUnderLimitsFromBelowZeroIsSampledUpToTheirEnd) {
  for (const double delay : {0.0, 0.5}) {
    openStream();
    ctx->streamUsed = 0;
    ASSERT_EQ(run("scale([-100 1 0 1]); step(1, [1 1], responseset('Delay', " + RecordedNumber(delay) + "))"), 0)
        << b.err;
    double lo = 0, hi = 0;
    ZRXRange(scale(), &lo, &hi);
    ASSERT_LT(lo, -90);
    const std::vector<double> d = drawn()[1].data;
    ASSERT_EQ(d.size(), 1 + 2 * 203u) << delay;
    const double *t = d.data() + 1, *y = t + 203;
    EXPECT_NEAR(t[0], lo, 1e-13);
    EXPECT_EQ(t[1], delay);
    EXPECT_NEAR(t[202], hi, 1e-14 * hi) << delay;
    for (int k = 0; k <= 200; ++k) {
      const double since = t[2 + k] - delay;
      EXPECT_NEAR(since, k * (hi - delay) / 200, 1e-14) << delay;
      EXPECT_NEAR(y[2 + k], -std::expm1(-since), 1e-14) << delay;
    }
  }
}

TEST_F(PlotCommandTest, HybridStepFollowsThePlantBetweenSamples) {
  // A unit controller and the plant 1/(s + 1): the continuous step response 1 - e^-t.
  ASSERT_EQ(run("hstep(1, 1, 1, 1, [1 1], 'r', 5)"), 0) << b.err;
  const std::vector<PlotRecordView> got = drawn();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, 5);
  const int32_t n = static_cast<int32_t>(got[0].data[0]);
  const double *t = got[0].data.data() + 1, *y = t + n;
  for (int32_t k = 2; k < n; ++k) EXPECT_NEAR(y[k], 1 - std::exp(-t[k]), 1e-12) << t[k];
  // The plant with the poles -1 .. -12 and the gain 1/12!: (1 - e^-t)^12 / 12!, to 1e-8 of its
  // final value, though its discretised numerator is some 1e-15 of its denominator.
  openStream();
  ctx->streamUsed = 0;
  ASSERT_EQ(run("d = 1; for k = 1:12, d = conv(d, [1 k]); end; hstep(1, 1, 0.5, 1, d)"), 0) << b.err;
  const std::vector<double> high = drawn()[0].data;
  const int32_t m = static_cast<int32_t>(high[0]);
  const double *th = high.data() + 1, *yh = th + m, final = 1 / 479001600.0;
  ASSERT_GT(th[m - 1], 20);
  for (int32_t k = 2; k < m; ++k) EXPECT_NEAR(yh[k], std::pow(-std::expm1(-th[k]), 12) * final, 1e-8 * final) << th[k];
  // One controller row, three plant rows: three curves with consecutive ids.
  openStream();
  ctx->streamUsed = 0;
  ASSERT_EQ(run("hstep(1, 1, 1, [1; 2; 3], [1 1; 1 2; 1 3], 'r', 7)"), 0) << b.err;
  const std::vector<PlotRecordView> three = drawn();
  ASSERT_EQ(three.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(three[k].id, 7 + k);
    EXPECT_EQ(three[k].ix, 1 + k);
  }
  // An empty pair draws nothing.
  openStream();
  ctx->streamUsed = 0;
  ASSERT_EQ(run("hstep(1, 1, 1, zeros(0, 1), zeros(0, 2))"), 0) << b.err;
  EXPECT_TRUE(records().empty());
}

// Every pole at the origin of the plant and the controller leaves no span of its own: hstep
// takes 10 s, as the time responses do.
TEST_F(PlotCommandTest, HybridStepOfIntegratorsTakesTheDefaultSpan) {
  ASSERT_EQ(run("hstep(1, [1 -1], 1, 1, [1 0])"), 0) << b.err;
  const std::vector<double> d = drawn()[0].data;
  const int32_t n = static_cast<int32_t>(d[0]);
  EXPECT_DOUBLE_EQ(d[n], 10);
}

// A slow plant (pole -5e-4) behind a controller that delays by one period of 100 s: the
// automatic span follows the slow pole (10/5e-4 = 2e4 s), and the curve is
// 1 - e^(-5e-4 (t - 100)) from t = 100.
TEST_F(PlotCommandTest, HybridStepSpanFollowsASlowPlant) {
  ASSERT_EQ(run("hstep(1, [1 0], 100, 5e-4, [1 5e-4])"), 0) << b.err;
  const std::vector<double> d = drawn()[0].data;
  const int32_t n = static_cast<int32_t>(d[0]);
  const double *t = d.data() + 1, *y = t + n;
  EXPECT_NEAR(t[n - 1], 2e4, 1e-9);
  for (int32_t k = 2; k < n; ++k)
    EXPECT_NEAR(y[k], t[k] <= 100 ? 0 : -std::expm1(-5e-4 * (t[k] - 100)), 1e-12) << t[k];
}

TEST_F(PlotCommandTest, LsimStartsFromRestWithTheFirstOrderHold) {
  ASSERT_EQ(run("lsim(1, [1 1], ones(1, 11), 0:10)"), 0) << b.err;
  const std::vector<double> d = drawn()[0].data;
  const int32_t n = static_cast<int32_t>(d[0]);
  ASSERT_EQ(n, 201);
  EXPECT_EQ(d[1 + n], 0);
  EXPECT_NEAR(d[1 + n + 200], 1 - std::exp(-10), 1e-12);
  // A discrete period of 0 gives an empty curve.
  openStream();
  ctx->streamUsed = 0;
  ASSERT_EQ(run("dlsim(1, [1 -0.5], ones(1, 5), 0)"), 0) << b.err;
  EXPECT_EQ(drawn()[0].data, std::vector<double>{0});
}

// A response with more inputs than outputs has as many singular values as outputs: the others
// are 0, not the rounding noise hundreds of decibels down that hid the real ones on a dB axis.
// G(s) = [1 0 1; 0 1 0] / (s + 1) has sqrt 2 and 1 over |jw + 1|.
TEST_F(PlotCommandTest, SingularValuesBeyondTheOutputsAreZero) {
  EXPECT_EQ(output("s = sigma(-eye(2), [1 0 1; 0 1 0], eye(2), zeros(2, 3), [0 1]); "
                   "disp([all(s(:, 3) == 0), max(max(abs(s(:, 1:2) - [sqrt(2) 1; 1 sqrt(0.5)]))) < 1e-15])"),
            " T T\n");
}

// Times on the sampling grid whose ratio to the period rounds a hair off a whole number (14.95/0.05
// is 299.00000000000006, 0.3/0.1 is 2.9999999999999996) add no sample: one output per input time,
// none after the input ends, and a Range that starts on a sample starts there.
TEST_F(PlotCommandTest, SimulationsKeepToTheSamplesOfTheirTimes) {
  EXPECT_EQ(output("[y, t] = lsim([0 1; -2 -3], [0; 1], [1 0], 0, ones(300, 1), (0:299) * 0.05); disp([size(y) t(end)])"),
            "       300         1     14.95\n");
  EXPECT_EQ(output("[y, t] = dlsim(1, [1 -0.5], ones(1, 20), 0.1, responseset('Range', [0.3 0.8])); disp(t')"),
            "       0.3       0.4       0.5       0.6       0.7       0.8\n");
}

// The frequency range: the visible range of explicit x limits, from 0 when it starts less than a
// tenth of its end below 0 (limits [-1, 20]) but not further below ([-5, 20]); a Range from 0 on
// a logarithmic axis starts four decades below its end.
TEST_F(PlotCommandTest, FrequencyRangeFollowsExplicitLimitsAndLogarithmicAxes) {
  double lo = 0, hi = 0;
  ASSERT_EQ(run("scale([-1 20 -1 1])"), 0) << b.err;
  ZRXRange(scale(), &lo, &hi);
  ASSERT_LT(lo, 0);
  EXPECT_EQ(output("[m, w] = bodemag(1, [1 1]); disp([w(1) w(end)])"), output("disp([0 " + RecordedNumber(hi) + "])"));
  ASSERT_EQ(run("scale([-5 20 -1 1])"), 0) << b.err;
  ZRXRange(scale(), &lo, &hi);
  EXPECT_EQ(output("[m, w] = bodemag(1, [1 1]); disp([w(1) w(end)])"),
            output("disp([" + RecordedNumber(lo) + " " + RecordedNumber(hi) + "])"));
  openStream();
  ctx->streamUsed = 0;
  ZRInitScale(scale());
  ASSERT_EQ(run("scale('logdb')"), 0) << b.err;
  EXPECT_EQ(output("[m, w] = bodemag(1, [1 1], responseset('Range', [0 10])); disp([w(1) w(end)])"),
            "      1e-3        10\n");
  // A discrete model with Ts 0.1 on a logarithmic axis: pi/100 .. 10 pi.
  EXPECT_EQ(output("[m, w] = dbodemag(1, [1 -0.5], 0.1); disp(abs([w(1) w(end)] - [pi/100 10*pi]) < 1e-12)"),
            " T T\n");
}

// The renderer draws the control grids only in the grid modes, and the single lines always.
TEST_F(DrawnCommandTest, GridsFollowTheControlGridMode) {
  std::string log = draw("zgrid");
  EXPECT_NE(log.find("ellipse "), std::string::npos) << log;  // the unit circle
  EXPECT_EQ(log.find(" n=16 "), std::string::npos) << log;    // no damping curve yet
  log = draw("plotoption('fullgrid')");
  EXPECT_NE(log.find(" n=16 "), std::string::npos) << log;
  log = draw("plotoption('nogrid')");
  EXPECT_EQ(log.find("ellipse "), std::string::npos) << log;
  openStream();
  ctx->streamUsed = 0;
  ZRInitScale(scale());
  ZRSetWindow(scale(), 0, 400, 0, 300);
  log = draw("zgrid(0.5, [])");
  EXPECT_NE(log.find("rgb=cccccc n=16 "), std::string::npos) << log; // the damping line
}

TEST_F(DrawnCommandTest, CurvesAndImagesReachTheHost) {
  std::string log = draw("bodemag(1, [1 1], 'r')");
  EXPECT_NE(log.find("lines style=0x4 rgb=ff0000 n=200 "), std::string::npos) << log;
  openStream();
  ctx->streamUsed = 0;
  log = draw("rlocus(1, [1 2 2], 'b')");
  EXPECT_NE(log.find("lines style=0x1 rgb=0000ff "), std::string::npos) << log;
  openStream();
  ctx->streamUsed = 0;
  log = draw("erlocus([1 2 2], eye(2))");
  EXPECT_NE(log.find("pixmap "), std::string::npos) << log;
}

} // namespace
