// The drawing commands through the language: the records each form writes (read back from the
// plot stream), the errors of their argument checks, the automatic limits they widen, and the
// binding protocol (no attached subplot, the new-plot flag).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plot_command_fixture.h"

namespace {

// Colours are compared as packed 0xRRGGBB integers held in doubles, so a colour letter such as 'r'
// must yield exactly 0xFF0000 in a record's colour slot.
constexpr double kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Text bytes packed 8 per slot, the last slot padded with zeros.
std::vector<double> packed(const std::string &text) {
  // Rounds the byte count up to whole slots, so the 5 bytes of "hello" take 1 slot and 9 bytes
  // would take 2; the zero fill leaves the tail of the last slot as the padding the records carry.
  std::vector<double> slots((text.size() + 7) / 8, 0.0);
  // Empty text gives an empty vector, so nothing is copied into it.
  if (!text.empty()) std::memcpy(slots.data(), text.data(), text.size());
  return slots;
}

// Takes the first vector by value and appends the second, so an expected record's numeric header
// and its packed text can be written as one data list.
std::vector<double> join(std::vector<double> a, const std::vector<double> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One parameter row: a command and every record it should write after the subplot start, in stream
// order; an empty list means the command draws nothing.
struct RecordCase {
  const char *command;
  std::vector<PlotRecordView> records;
};

// Fixture with a RecordCase parameter, run once for each row of the Commands instantiation below.
class PlotRecords : public PlotCommandTest, public ::testing::WithParamInterface<RecordCase> {};

// Runs the command, then compares each drawn record field by field with the expected one; data
// slots are compared within 1e-12 because grouped bar positions such as 10 - 4 + 3.2 / 1.8 come
// out of divisions.
TEST_P(PlotRecords, WritesItsRecordsAfterTheSubplotStart) {
  const RecordCase &c = GetParam();
  ASSERT_EQ(run(c.command), 0) << b.err;
  const std::vector<PlotRecordView> got = drawn();
  // Counts must match first, so the loop below never indexes past the expected list.
  ASSERT_EQ(got.size(), c.records.size()) << c.command;
  for (size_t k = 0; k < got.size(); ++k) {
    const PlotRecordView &g = got[k], &w = c.records[k];
    EXPECT_EQ(g.kind, w.kind) << c.command << " record " << k;
    EXPECT_EQ(g.id, w.id) << c.command << " record " << k;
    EXPECT_EQ(g.ix, w.ix) << c.command << " record " << k;
    EXPECT_EQ(g.style, w.style) << c.command << " record " << k;
    EXPECT_EQ(g.colour, w.colour) << c.command << " record " << k;
    // Asserted before the slot loop, so a short expected data list stops the test instead of being
    // read out of range.
    ASSERT_EQ(g.data.size(), w.data.size()) << c.command << " record " << k;
    for (size_t i = 0; i < g.data.size(); ++i)
      EXPECT_NEAR(g.data[i], w.data[i], 1e-12) << c.command << " record " << k << " slot " << i;
  }
  // A successful drawing command sets the new-plot flag in the context's user data; the error test
  // checks that it stays clear.
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, ZRFlagNewPlot);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PlotRecords,
    ::testing::Values(
        // Rows are curves; x defaults to 1 .. N.
        RecordCase{"plot([1 2 3])", {{1, -1, 1, 8, 0, {3, 1, 2, 3, 1, 2, 3}}}},
        RecordCase{"plot([5; 6])", {{1, -1, 1, 8, 0, {1, 1, 5}}, {1, -1, 2, 8, 0, {1, 1, 6}}}},
        RecordCase{"plot([1 2], [3 4; 5 6], 'rg')",
                   {{1, -1, 1, 4, kRed, {2, 1, 2, 3, 4}}, {1, -1, 2, 2, kGreen, {2, 1, 2, 5, 6}}}},
        RecordCase{"plot([7; 8], [3 4; 5 6])", {{1, -1, 1, 8, 0, {2, 7, 7, 3, 4}}, {1, -1, 2, 8, 0, {2, 8, 8, 5, 6}}}},
        RecordCase{"plot([1 2 3], [4 5 6], 's')", {{1, -1, 1, 0x800, 0, {5, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6}}}},
        RecordCase{"plot(4, 2, 's')", {{1, -1, 1, 0x800, 0, {1, 4, 2}}}},
        RecordCase{"plot([1 2], 'r', 7)", {{1, 7, 1, 4, kRed, {2, 1, 2, 1, 2}}}},
        RecordCase{"plot([])", {}},
        RecordCase{"plot3([1 2], [3 4], [5 6], 'b')", {{13, -1, 1, 1, kBlue, {2, 1, 2, 3, 4, 5, 6}}}},
        // Stacked areas from the top layer down, closed on the base line.
        RecordCase{"area([1 2; 3 4])",
                   {{1, -1, 2, 1 | 32, 0, {4, 1, 1, 2, 2, 0, 3, 7, 0}},
                    {1, -1, 1, 4 | 32, 0, {4, 1, 1, 2, 2, 0, 1, 3, 0}}}},
        RecordCase{"area([1; 2], [3; 4], 2, 'g')", {{1, -1, 1, 2 | 32, kGreen, {4, 1, 1, 2, 2, 2, 3, 4, 2}}}},
        RecordCase{"area([3; 4], 'g', 5)", {{1, 5, 1, 2 | 32, kGreen, {4, 1, 1, 2, 2, 0, 3, 4, 0}}}},
        RecordCase{"polar([0 0], [1 2], 'r')", {{1, -1, 1, 4, kRed, {2, 1, 2, 0, 0}}}},
        RecordCase{"line([1 0; 0 1], [2; 3])", {{4, -1, 1, 8, 0, {1, 0, 2}}, {4, -1, 2, 8, 0, {0, 1, 3}}}},
        RecordCase{"line([1 1], [1; 2], 'r', 4)", {{4, 4, 1, 4, kRed, {1, 1, 1}}, {4, 4, 2, 4, kRed, {1, 1, 2}}}},
        RecordCase{"line3([1 0 0], 5)", {{14, -1, 1, 8, 0, {1, 0, 0, 5, 0, 0, 0, 0}}}},
        RecordCase{"line3([1 0 0; 0 1 0], [5; 6])", {{14, -1, 1, 8, 0, {1, 0, 0, 5, 0, 1, 0, 6}}}},
        RecordCase{"circle(0, 0, [1 2 3])", {{5, -1, -1, 8, 0, {3, 0, 0, 0, 0, 0, 0, 1, 2, 3}}}},
        RecordCase{"circle([1 2], 0, 1, 'rb')",
                   {{5, -1, 1, 4, kRed, {1, 1, 0, 1}}, {5, -1, 2, 1, kBlue, {1, 2, 0, 1}}}},
        RecordCase{"activeregion(0, 1, 0, 1, 7)", {{12, 7, -1, 0, 0, {4, 0, 1, 1, 0, 0, 0, 1, 1}}}},
        RecordCase{"activeregion([0 1 1], [0 0 1], 3)", {{12, 3, -1, 0, 0, {3, 0, 1, 1, 0, 0, 1}}}},
        RecordCase{"bar([1 2 3])", {{7, -1, 1, 1 | 32, 0, {0, 0.8, 3, 1, 2, 3, 1, 2, 3}}}},
        RecordCase{"barh([1 2 3], 'g', 'r')", {{7, -1, 1, 4 | 32, kRed, {1, 0.8, 3, 1, 2, 3, 1, 2, 3}}}},
        // A stack from its top: the running sums, the last row first.
        RecordCase{"bar([1 2; 3 4], 's')",
                   {{7, -1, 1, 4 | 32, 0, {0, 0.8, 2, 1, 2, 4, 6}},
                    {7, -1, 2, 1 | 32, 0, {0, 0.8, 2, 1, 2, 1, 2}}}},
        // Grouped: two series share each category, step 0.8 / 1.8, bars 0.8 of a step.
        RecordCase{"bar([10 20], [1 2; 3 4])",
                   {{7, -1, 1, 1 | 32, 0,
                     {0, 0.8 * 8 / 1.8, 2, 10 - 4 + 3.2 / 1.8, 20 - 4 + 3.2 / 1.8, 1, 2}},
                    {7, -1, 2, 4 | 32, 0,
                     {0, 0.8 * 8 / 1.8, 2, 10 - 4 + 3.2 / 1.8 + 8 / 1.8, 20 - 4 + 3.2 / 1.8 + 8 / 1.8, 3, 4}}}},
        // Interleaved: the second row of the pair, then the first.
        RecordCase{"bar([1 2; 3 4], 'i', 'r', 9)", {{7, 9, 1, 4 | 32, kRed, {2, 0.8, 2, 1, 2, 3, 4, 1, 2}}}},
        RecordCase{"bar([1 2], 's', 3)", {{7, 3, 1, 1 | 0x800, kBlue, {0, 0.8, 2, 1, 2, 1, 2}}}}, // kind and style
        RecordCase{"text('abc')", {{55, -1, -1, 0, 0, join({3}, packed("abc"))}}},
        RecordCase{"text(1, 2, 'hello', 'lt')", {{56, -1, -1, 0, 0, join({1, 2, 0, 5, 5}, packed("hello"))}}},
        RecordCase{"text(1, 2, 3, 'p', 'CB')", {{57, -1, -1, 0, 0, join({1, 2, 3, 8, 1}, packed("p"))}}},
        RecordCase{"text(1, 2, 'p', fontset('Size', 14, 'Bold', true, 'Color', [1 0 0]))",
                   {{67, -1, -1, 0, kRed, join({14, 1}, packed(std::string(1, '\0')))},
                    {56, -1, -1, 0, 0, join({1, 2, 0, 0, 1}, packed("p"))},
                    {68, -1, -1, 0, 0, {}}}},
        RecordCase{"text(0, 0, 'q', fontset('Font', 'Serif', 'Italic', true, 'Color', 0.5))",
                   {{67, -1, -1, 0, 127 * 65793, join({10, 2}, packed(std::string("Serif") + '\0'))},
                    {56, -1, -1, 0, 0, join({0, 0, 0, 0, 1}, packed("q"))},
                    {68, -1, -1, 0, 0, {}}}},
        RecordCase{"settabs(['a' char(9) 'bb'])", {{66, -1, -1, 0, 0, join({2, 0, 0, 4}, packed("a\tbb"))}}},
        RecordCase{"settabs(['a' char(9) 'bb' char(9)])", {{66, -1, -1, 0, 0, join({2, 0, 0, 5}, packed("a\tbb\t"))}}},
        RecordCase{"settabs('')", {{66, -1, -1, 0, 0, {0, 0}}}},
        RecordCase{"settabs([3 0 -2])", {{66, -1, -1, 0, 0, join({3, 0, 0, 0, 6}, packed("xxx\t\t\t"))}}},
        RecordCase{"legend(['a' char(10) 'b'], 'r')",
                   {{58, -1, -1, 0, 0, join({0, 2, 3, 4, kRed, 4, kRed}, packed("a\nb"))}}},
        RecordCase{"legend('')", {{58, -1, -1, 0, 0, {0, 1, 0, 8, 0}}}},
        // One row of arrows: the spacing across the row serves both directions.
        RecordCase{"quiver([1 0], [0 1], 0)",
                   {{1, -1, -1, 8, 0, {2, 1, 2, 1, 1}},
                    {1, -1, -1, 8, 0, {3, 2 - 0.3, 2, 2 - 0.3, 1 + 0.15, 1, 1 - 0.15}},
                    {1, -1, -1, 8, 0, {2, 2, 2, 1, 2}},
                    {1, -1, -1, 8, 0, {3, 2 - 0.15, 2, 2 + 0.15, 2 - 0.3, 2, 2 - 0.3}}}},
        // The longest arrow is 0.9 spacings long.
        RecordCase{"quiver([0; 0], [2; 0], 1, 'r')",
                   {{1, -1, -1, 4, kRed, {2, 1, 1, 1, 1.9}},
                    {1, -1, -1, 4, kRed, {3, 1 - 0.15, 1, 1 + 0.15, 1.9 - 0.3, 1.9, 1.9 - 0.3}},
                    {1, -1, -1, 4, kRed, {2, 1, 1, 2, 2}},
                    {1, -1, -1, 4, kRed, {3, 1, 1, 1, 2, 2, 2}}}}));

// One parameter row: a command whose argument check must fail, and the status it must return.
struct ErrorCase {
  const char *command;
  int32_t status;
};

class PlotErrors : public PlotCommandTest, public ::testing::WithParamInterface<ErrorCase> {};

// A refused command may leave a subplot start record, as activeregion does when its check fails
// after writing it, but it must write no drawing record and must not set the new-plot flag.
TEST_P(PlotErrors, RefusesWithTheStatusAndDrawsNothing) {
  const ErrorCase &c = GetParam();
  EXPECT_EQ(run(c.command), c.status) << c.command;
  // Every record left in the stream must be a subplot start; any other kind means the command
  // wrote before its check failed.
  for (const PlotRecordView &r : records()) EXPECT_EQ(r.kind, ZRRecSubplotStart) << c.command;
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, 0u) << c.command;
}

// Letter options are checked character by character, so an unknown letter anywhere in a style or
// option string, as in 'z' or ',r', is refused with KRNErrUnknownOption.
INSTANTIATE_TEST_SUITE_P(
    Commands, PlotErrors,
    ::testing::Values(
        ErrorCase{"plot([1 2], 'r', 1, 2)", KRNErrWrongType},       // a style before two arguments
        ErrorCase{"plot(1, 2, 3)", KRNErrWrongType},                // three numeric arguments
        ErrorCase{"plot([1 2 3], [1 2])", KRNErrIncompatibleSize},
        ErrorCase{"plot([1 2], 'z')", KRNErrUnknownOption},
        ErrorCase{"plot([1 2], ',r')", KRNErrUnknownOption},
        ErrorCase{"plot([1 2], 'r', [1 2])", KRNErrNonScalarArg},
        ErrorCase{"plot3([1 2], [3 4], 'r', [5 6])", KRNErrWrongType},
        ErrorCase{"plot3([1 2], [3 4])", KRNErrIncorrectNargin}, // the table's minimum answers first
        ErrorCase{"area(1, 2, 3, 4)", KRNErrBadArg},
        ErrorCase{"area([1 2], 'r', 1, 2)", KRNErrWrongType},
        ErrorCase{"area([1 2; 3 4], [1 2 3])", KRNErrIncompatibleSize},
        ErrorCase{"polar([1 2], [1 2 3])", KRNErrIncompatibleSize},
        ErrorCase{"line([1 2 3], 1)", KRNErrBadSize},
        ErrorCase{"line([1 2], [1 2])", KRNErrBadSize},
        ErrorCase{"line([1 2; 3 4], [1; 2; 3])", KRNErrIncompatibleSize},
        ErrorCase{"line([1 2], 1, 'r', [1 2])", KRNErrBadArg},
        ErrorCase{"line3([1 0 0; 0 1 0; 0 0 1], [1; 2; 3])", KRNErrBadSize},
        ErrorCase{"circle([1 2], [1 2 3], 1)", KRNErrIncompatibleSize},
        ErrorCase{"circle(1, 1, 1, 'r', [1 2])", KRNErrBadArg},
        ErrorCase{"activeregion([0 1], [0 1], [0 1], 7)", KRNErrTooFewArgin}, // after the start record
        ErrorCase{"activeregion([0 1], [0 1 2], 7)", KRNErrIncompatibleSize},
        ErrorCase{"bar([1 2], 'x')", KRNErrUnknownOption},
        ErrorCase{"bar([1; 2; 3], 'i')", KRNErrBadSize},
        ErrorCase{"bar([1 2], [1 2], [0.5 0.5 0.5])", KRNErrBadSize},
        ErrorCase{"bar([1 2 3], [1 2])", KRNErrIncompatibleSize},
        ErrorCase{"bar(1, 2, 3, 4)", KRNErrBadArg},
        ErrorCase{"text(1, 2, 'p', 'lrt')", KRNErrWrongType},
        ErrorCase{"text(1, 2, 'p', 'q')", KRNErrWrongType},
        ErrorCase{"text('a', 'p')", KRNErrTooManyArgin},
        ErrorCase{"text(1, 'p')", KRNErrWrongType},
        ErrorCase{"bar([1 2; 3 4], 'i', 9)", KRNErrUnknownOption}, // 'i' is also its style
        ErrorCase{"text([1 2], 2, 'p')", KRNErrNonScalarArg},
        ErrorCase{"text(1, 2, 'p', fontset('Color', [1 0]))", KRNErrBadSize},
        ErrorCase{"text(1, 2, 'p', fontset('Color', int16([1 0 0])))", KRNErrWrongType},
        ErrorCase{"quiver([1 2], [1 2 3])", KRNErrIncompatibleSize},
        ErrorCase{"quiver([1 2 3], [1 2], [1 2; 3 4], [1 2; 3 4])", KRNErrIncompatibleSize},
        ErrorCase{"legend('a', 'q|')", KRNErrUnknownOption},
        ErrorCase{"fontset('Size', 3, 'Weight', 2)", KRNErrUnknownOption}));

// With no subplot attached, every command, including ones that only set the scale or title and
// fplot, fails with KRNErrBadContext before touching the stream, so streamUsed and the flags stay
// zero.
TEST_F(PlotCommandTest, CommandsNeedAnAttachedSubplot) {
  // Attaching -1 leaves the plot instance with no subplot for the commands below.
  ZRAttachSubplotToPlotInstance(ctx, -1);
  for (const char *command : {"plot(1)", "bar(1)", "text('a')", "scale([0 1])", "title('t')", "fplot(@sin)"}) {
    EXPECT_EQ(run(command), KRNErrBadContext) << command;
    EXPECT_EQ(ctx->streamUsed, 0) << command;
  }
  EXPECT_EQ(ctx->userData.flags, 0u);
}

// An empty data set succeeds without writing anything, not even the subplot start, so the stream
// stays empty.
TEST_F(PlotCommandTest, CommandsWithoutDataWriteNoStartRecord) {
  for (const char *command : {"circle([], 1, 1)", "quiver([], [])", "line([], 1)", "line(zeros(1, 2), [])"}) {
    EXPECT_EQ(run(command), 0) << command << ": " << b.err;
    EXPECT_EQ(ctx->streamUsed, 0) << command;
  }
}

// With an x matrix each column of area gets its own abscissas, so the columns are not stacked: the
// second column comes first, with x 3, 4 and y 6, 8, each end closed down to the base 0.
TEST_F(PlotCommandTest, AreaOverGivenAbscissasAndBarsWithARowOfPositionsPerSeries) {
  ASSERT_EQ(run("area([1 3; 2 4], [5 6; 7 8])"), 0) << b.err; // x per column: no stacking
  std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].data, (std::vector<double>{4, 3, 3, 4, 4, 0, 6, 8, 0}));
  EXPECT_EQ(r[1].data, (std::vector<double>{4, 1, 1, 2, 2, 0, 5, 7, 0}));
  openStream();
  // Stacked bars with a row of positions per series: the top record holds the running sums 1 + 3 =
  // 4 and 2 + 4 = 6 at the first row's positions 1, 2, and the lower one holds the first series 1,
  // 2 at the second row's positions 5, 7.
  ASSERT_EQ(run("bar([1 2; 5 7], [1 2; 3 4], 's')"), 0) << b.err;
  r = drawn();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].data, (std::vector<double>{0, 0.8, 2, 1, 2, 4, 6})); // the top of the stack first
  EXPECT_EQ(r[1].data, (std::vector<double>{0, 0.8, 2, 5, 7, 1, 2})); // positions of the next row
}

// Limits accumulate on one scale over the commands below: bars of width 0.8 centred on 1 .. 3 span
// x from 1 - 0.4 to 3 + 0.4, and their values span y from 0 up to 3.
TEST_F(PlotCommandTest, AutomaticLimitsWidenToTheData) {
  ASSERT_EQ(run("bar([1 2 3])"), 0) << b.err;
  const ZRScale *s = scale();
  EXPECT_DOUBLE_EQ(s->min[0], 0.6); // the bars' extent on the category axis
  EXPECT_DOUBLE_EQ(s->max[0], 3.4);
  EXPECT_EQ(s->min[1], 0); // values from 0
  EXPECT_EQ(s->max[1], 3);
  // The plot reaches past all four bar limits, so each one moves out to the plot's own extreme.
  ASSERT_EQ(run("plot([-1 5], [4 -2])"), 0) << b.err;
  EXPECT_EQ(s->min[0], -1);
  EXPECT_EQ(s->max[0], 5);
  EXPECT_EQ(s->min[1], -2);
  EXPECT_EQ(s->max[1], 4);
  // A circle of radius 2 centred at x 10 pushes the x maximum to 10 + 2 = 12.
  ASSERT_EQ(run("circle(10, 0, 2)"), 0) << b.err;
  EXPECT_EQ(s->max[0], 12);
  ASSERT_EQ(run("line([1 0], 100); text(0, 50, 'a')"), 0) << b.err; // lines leave the limits
  EXPECT_EQ(s->max[0], 12);
  // Only the text moved a limit: its y of 50 raises the maximum from 4, while the line at 100 left
  // the x maximum at 12.
  EXPECT_EQ(s->max[1], 50);
}

// Three points one unit apart in a single row: the x spacing 1 also serves as the y spacing, so
// the limits reach one spacing past the grid, 0 .. 4 on x and 0 .. 2 around y 1.
TEST_F(PlotCommandTest, QuiverWidensByOneSpacingAroundItsGrid) {
  ASSERT_EQ(run("quiver([1 2 3], [1 1 1])"), 0) << b.err; // one row: no division by zero
  const ZRScale *s = scale();
  EXPECT_EQ(s->min[0], 0);
  EXPECT_EQ(s->max[0], 4);
  EXPECT_EQ(s->min[1], 0);
  EXPECT_EQ(s->max[1], 2);
  // Every arrow coordinate must be finite; a division by the zero spacing between rows would show
  // up here as an infinity or NaN.
  for (const PlotRecordView &r : drawn())
    for (double v : r.data) EXPECT_TRUE(std::isfinite(v));
}

// polar sets the equal-aspect bit even without data, but the polar frame is only turned on once
// there are points to draw.
TEST_F(PlotCommandTest, PolarSetsEqualAspectAndThePolarFrame) {
  ASSERT_EQ(run("polar([], [])"), 0) << b.err;
  EXPECT_EQ(scale()->kind & ZRKindEqual, ZRKindEqual);
  EXPECT_EQ(scale()->polarFrame, 0);
  ASSERT_EQ(run("polar([0 1], [1 1])"), 0) << b.err;
  EXPECT_EQ(scale()->polarFrame, 1);
}

// A 2D plot leaves the scale in 2D mode; text with three coordinates switches it to 3D.
TEST_F(PlotCommandTest, ThreeDimensionalCommandsSwitchTheScaleTo3d) {
  ASSERT_EQ(run("plot(1:3)"), 0);
  EXPECT_EQ(scale()->mode3d, 0);
  ASSERT_EQ(run("text(1, 2, 3, 'p')"), 0) << b.err;
  EXPECT_EQ(scale()->mode3d, 1);
}

// A command that overflows the stream must leave it exactly as it was, not half written.
TEST_F(PlotCommandTest, ACommandThatDoesNotFitWritesNothing) {
  ASSERT_EQ(run("plot(1:3)"), 0);
  // The fill after the first plot, the base for the capacity set below.
  const int32_t used = ctx->streamUsed;
  // plot of one row of n points asks for 4n + 6 slots.
  ctx->streamCapacity = used + 4 * 5 + 6;
  // A sentinel in the first free slot shows whether the refused command wrote anything at all.
  double *mem = ZRGetPlotStreamData(ctx);
  mem[used] = -7;
  // With capacity used + 26, the plot of five points is refused with ZRErrPlotOverflow, and both
  // streamUsed and the sentinel must be unchanged.
  EXPECT_EQ(run("plot(1:5)"), ZRErrPlotOverflow);
  EXPECT_EQ(ctx->streamUsed, used);
  EXPECT_EQ(mem[used], -7);
  ctx->streamCapacity += 1; // one slot more than asked for: it fits
  EXPECT_EQ(run("plot(1:5)"), 0);
}

} // namespace
