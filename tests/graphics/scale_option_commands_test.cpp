// The scale, option, label and title commands through the language: axis kinds and the menu
// choices, limits and their locks, the queries, the data aspect and label factors, plot options
// on the first draw only, and the fixed-size texts.
#include <cstdio>
#include <string>
#include <vector>

#include "plot_command_fixture.h"

namespace {

// The numbers a command line prints with fprintf('%.17g ', ...).
std::vector<double> numbers(const std::string &text) {
  // Each strtod call skips leading whitespace and reads one number. The loop ends when strtod
  // consumes nothing (end == p), so a trailing space or text that is not a number ends the list
  // without adding a value. For example, "0 10 " gives {0, 10}.
  std::vector<double> out;
  const char *p = text.c_str();
  char *end = nullptr;
  for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
    out.push_back(v);
    p = end;
  }
  return out;
}

// One row per scale command: the kind bits expected in the scale, the menu choice bits expected in
// applicableOptions, and the name the query reports.
struct KindCase {
  const char *command;
  uint32_t kind;
  uint32_t choices;
  const char *name; // the second output of the query
};

class ScaleKinds : public PlotCommandTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ScaleKinds, SetsTheKindAndTheMenuChoices) {
  const KindCase &c = GetParam();
  // run returns 0 on success, and the error text is streamed into the failure message so a refused
  // command shows why.
  ASSERT_EQ(run(c.command), 0) << b.err;
  EXPECT_EQ(scale()->kind, c.kind);
  EXPECT_EQ(scale()->applicableOptions, c.choices);
  // The reported name follows the resulting kind, not the command text: 'equal' and
  // 'linlin/loglog' both report "linlin".
  EXPECT_EQ(output("[l, k] = scale; fprintf('%s', k);"), c.name);
  // The kind is taken on the first initialisation only: a later call keeps the log bits.
  ASSERT_EQ(run("scale('linlin')"), 0);
  // Only the log and dB bits are compared after the second call, so the 'linlin' call must leave
  // the log and dB bits from the first command in place.
  EXPECT_EQ(scale()->kind & (ZRKindXLog | ZRKindYLog | ZRKindYdB), c.kind & (ZRKindXLog | ZRKindYLog | ZRKindYdB));
}

// A word after the slash sets extra menu choices without changing the kind: 'linlin/loglog' keeps
// kind 0 but offers choices 3. The two numeric forms pass the bits directly.
INSTANTIATE_TEST_SUITE_P(Commands, ScaleKinds,
                         ::testing::Values(KindCase{"scale('loglog')", 3, 3, "loglog"},
                                           KindCase{"scale('linlog')", 2, 2, "linlog"},
                                           KindCase{"scale('loglin')", 1, 1, "loglin"},
                                           KindCase{"scale('lindb')", 0x10, 0x12, "lindb"},
                                           KindCase{"scale('logdb')", 0x11, 0x13, "logdb"},
                                           KindCase{"scale('equal')", 0x40, 0, "linlin"},
                                           KindCase{"scale('linlin/loglog')", 0, 3, "linlin"},
                                           KindCase{"scale(4097, 65)", 0x41, 3, "loglin"},
                                           KindCase{"scale(128, 4096)", 0x10, 0, "lindb"}));

// A command that must fail, and the status run must return for it.
struct StatusCase {
  const char *command;
  int32_t status;
};

class OptionErrors : public PlotCommandTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OptionErrors, RefuseWithTheirStatus) {
  const StatusCase &c = GetParam();
  // The grid options are saved before the command so the test can prove a refused command leaves
  // them untouched and raises no new-plot flag.
  const uint32_t options = scale()->gridOptions;
  EXPECT_EQ(run(c.command), c.status) << c.command;
  EXPECT_EQ(scale()->gridOptions, options) << c.command;
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, 0u) << c.command;
}

// Option words are case-sensitive ('Loglog' and 'Frame' are refused). An empty or unknown word
// after the slash is refused too. Asking for an output while passing limits gives
// KRNErrTooManyArgin.
INSTANTIATE_TEST_SUITE_P(Commands, OptionErrors,
                         ::testing::Values(StatusCase{"scale([1 2 3])", KRNErrBadArg},
                                           StatusCase{"scale([0 inf])", KRNErrBadArg},
                                           StatusCase{"scale('lock', [0 1 -inf 1])", KRNErrBadArg},
                                           StatusCase{"scale([0 1], [0 1])", KRNErrBadArg},
                                           StatusCase{"scale(1, 2, 3)", KRNErrBadArg},
                                           StatusCase{"scale('Loglog')", KRNErrUnknownOption},
                                           StatusCase{"scale('linlin/x')", KRNErrUnknownOption},
                                           StatusCase{"scale('loglog/')", KRNErrUnknownOption},
                                           StatusCase{"scale(1, 'loglog')", KRNErrWrongType},
                                           StatusCase{"x = scale([0 1]);", KRNErrTooManyArgin},
                                           StatusCase{"daspect([1 2])", KRNErrBadSize},
                                           StatusCase{"daspect({1, 2, 3})", KRNErrWrongArgTypes},
                                           StatusCase{"scalefactor([1 2 3 4])", KRNErrBadSize},
                                           StatusCase{"scalefactor([])", KRNErrBadSize},
                                           StatusCase{"scalefactor({2})", KRNErrWrongArgTypes},
                                           StatusCase{"plotoption('no')", KRNErrUnknownOption},
                                           StatusCase{"plotoption('Frame')", KRNErrUnknownOption},
                                           StatusCase{"plotoption('nofullgrid')", KRNErrUnknownOption},
                                           StatusCase{"plotoption('xxlegend')", KRNErrUnknownOption},
                                           StatusCase{"plotoption('notrlegend')", KRNErrUnknownOption},
                                           StatusCase{"plotoption(3)", KRNErrWrongArgTypes},
                                           StatusCase{"label('x', 2)", KRNErrWrongArgTypes},
                                           StatusCase{"title(1)", KRNErrWrongArgTypes}));

TEST_F(PlotCommandTest, ScaleLimitsAreExplicitAndTheQueryGivesTheVisibleRange) {
  // Setting only x limits marks x explicit and starts a new plot, while y keeps an automatic
  // state.
  ASSERT_EQ(run("scale([0 10])"), 0) << b.err;
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, ZRFlagNewPlot);
  EXPECT_EQ(scale()->limitState[0], ZRLimitExplicit);
  EXPECT_LE(scale()->limitState[1], ZRLimitAuto); // y stays automatic
  double x0 = 0, x1 = 0;
  // The query reports the visible range computed by ZRXRange, not the limits typed, so the
  // expected values are taken from it.
  ZRXRange(scale(), &x0, &x1);
  // Clearing the flags first lets the next check prove that the query itself leaves ZRFlagNewPlot
  // clear.
  ctx->userData.flags = 0;
  // %.17g prints enough digits for a double to round-trip exactly, so the parsed values can be
  // compared with exact equality.
  EXPECT_EQ(numbers(output("fprintf('%.17g ', scale);")), (std::vector<double>{x0, x1}));
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, 0u); // a query makes no plot
  ASSERT_EQ(run("scale([0 10 -1 1])"), 0) << b.err;
  double y0 = 0, y1 = 0;
  ZRYRange(scale(), &y0, &y1);
  EXPECT_EQ(numbers(output("fprintf('%.17g ', scale);")), (std::vector<double>{x0, x1, y0, y1}));
  // Six limits switch the scale to 3D (mode3d is 1), and the query then returns six values.
  ASSERT_EQ(run("scale([0 1 0 2 0 3])"), 0) << b.err;
  EXPECT_EQ(scale()->mode3d, 1);
  EXPECT_EQ(numbers(output("fprintf('%.17g ', scale);")).size(), 6u);
}

// A scale command alone leaves exactly one record, the subplot start, with nothing drawn.
TEST_F(PlotCommandTest, ScaleStartsAnEmptyStream) {
  ASSERT_EQ(run("scale('loglog')"), 0) << b.err;
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].kind, ZRRecSubplotStart);
}

TEST_F(PlotCommandTest, ALockLetsTheUsersZoomPrevail) {
  ZRScale *s = scale();
  // The scale is locked to [2, 3] on both axes before the command runs.
  ZRSetLockedLimits(s, 2, 3, 2, 3); // the user zoomed
  // A 'lock' with different limits is ignored while a lock holds, so the zoomed limits 2 and 3
  // remain.
  ASSERT_EQ(run("scale('lock', [0 1 0 1])"), 0) << b.err;
  EXPECT_EQ(s->min[0], 2);
  EXPECT_EQ(s->max[1], 3);
  ASSERT_EQ(run("scale('lock', [2 3 2 3])"), 0) << b.err; // the same limits lock again
  EXPECT_EQ(s->limitState[0], ZRLimitLocked);
  EXPECT_EQ(s->limitState[1], ZRLimitLocked);
  ZRUnlockScale(s);
  // Once the scale is unlocked, the command's own limits apply and are locked: min[0] becomes 0.
  ASSERT_EQ(run("scale('lock', [0 1 0 1])"), 0) << b.err;
  EXPECT_EQ(s->min[0], 0);
  EXPECT_EQ(s->limitState[0], ZRLimitLocked);
}

TEST_F(PlotCommandTest, LockAloneLocksOnTheFirstDrawOnly) {
  ZRScale *s = scale();
  ASSERT_EQ(run("plot([1 2], [3 4])"), 0);
  // Setting optionsTaken by hand marks the first draw as done, so 'lock' without limits must
  // change nothing; clearing it again lets the same command lock.
  s->optionsTaken = 1;
  ASSERT_EQ(run("scale('lock')"), 0) << b.err;
  EXPECT_NE(s->limitState[0], ZRLimitLocked);
  s->optionsTaken = 0;
  ASSERT_EQ(run("scale('lock')"), 0) << b.err;
  EXPECT_EQ(s->limitState[0], ZRLimitLocked);
}

TEST_F(PlotCommandTest, DaspectAndScalefactorSetAndReport) {
  // Three aspect values turn the automatic aspect off and are reported back. An empty matrix turns
  // it back on.
  ASSERT_EQ(run("daspect([1 2 3])"), 0) << b.err;
  EXPECT_EQ(scale()->camera.autoAspect, 0);
  EXPECT_EQ(numbers(output("fprintf('%g ', daspect);")), (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(run("daspect([])"), 0) << b.err;
  EXPECT_EQ(scale()->camera.autoAspect, 1);
  ASSERT_EQ(run("scalefactor(1000)"), 0) << b.err;
  // A single factor is repeated on all three axes.
  EXPECT_EQ(numbers(output("fprintf('%g ', scalefactor);")), (std::vector<double>{1000, 1000, 1000}));
  ASSERT_EQ(run("scalefactor([2 3])"), 0) << b.err;
  // Two factors set x and y and reset the third to 1, even though it was 1000 before.
  EXPECT_EQ(numbers(output("fprintf('%g ', scalefactor);")), (std::vector<double>{2, 3, 1}));
  ASSERT_EQ(run("scalefactor([-2 0 5])"), 0) << b.err; // any value is stored
  EXPECT_EQ(numbers(output("fprintf('%g ', scalefactor);")), (std::vector<double>{-2, 0, 5}));
  // Clearing the flags lets the check show that the daspect query starts no plot.
  ctx->userData.flags = 0;
  ASSERT_EQ(run("a = daspect;"), 0);
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, 0u);
}

struct OptionCase {
  const char *option;
  uint32_t set;     // grid option bits the option sets
  uint32_t cleared; // and clears
};

class PlotOptions : public PlotCommandTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(PlotOptions, ChangeTheGridOptionsOnTheFirstDraw) {
  const OptionCase &c = GetParam();
  ZRScale *s = scale();
  // The options are seeded with known bits so each option's effect is exact: expected = (before &
  // ~cleared) | set. For 'grid', the 0x1000 bit is cleared by 0x7000 and 0x2000 is set. For
  // 'nogrid', 0x1000 is cleared and set again, so the value stays as before.
  s->gridOptions = 0x1000 | ZRGridFrame | ZRGridMargin | ZRGridYGrid;
  const uint32_t before = s->gridOptions;
  ASSERT_EQ(run(std::string("plotoption('") + c.option + "')"), 0) << b.err;
  EXPECT_EQ(s->gridOptions, (before & ~c.cleared) | c.set) << c.option;
  // Once the first draw is done the option changes nothing, and nothing is refused.
  s->gridOptions = before;
  // With the first draw marked done, a valid option and an unknown word both return 0 and change
  // nothing. Unknown words are refused only before the first draw.
  s->optionsTaken = 1;
  ASSERT_EQ(run(std::string("plotoption('") + c.option + "')"), 0) << b.err;
  ASSERT_EQ(run("plotoption('bogus')"), 0) << b.err;
  EXPECT_EQ(s->gridOptions, before) << c.option;
}

// 'trlegend' clears the same 0xC0000 bits that 'bllegend' sets, and 'tllegend' sets only part of
// them.
INSTANTIATE_TEST_SUITE_P(Commands, PlotOptions,
                         ::testing::Values(OptionCase{"noframe", 0, ZRGridFrame},
                                           OptionCase{"frame", ZRGridFrame, 0},
                                           OptionCase{"nomargin", 0, ZRGridMargin},
                                           OptionCase{"label", ZRGridLabel, 0},
                                           OptionCase{"nolabel", 0, ZRGridLabel},
                                           OptionCase{"legend", ZRGridLegend, 0},
                                           OptionCase{"bllegend", 0xC0000, 0},
                                           OptionCase{"tllegend", 0x40000, 0},
                                           OptionCase{"trlegend", 0, 0xC0000},
                                           OptionCase{"xgrid", ZRGridXGrid, 0},
                                           OptionCase{"noygrid", 0, ZRGridYGrid},
                                           OptionCase{"xygrid", 0x44, 0},
                                           OptionCase{"noxygrid", 0, 0x44},
                                           OptionCase{"grid", 0x2000, 0x7000},
                                           OptionCase{"nogrid", 0x1000, 0x7000},
                                           OptionCase{"fullgrid", 0x4000, 0x7000}));

TEST_F(PlotCommandTest, ControlGridOptionsFreezeTheGridMode) {
  // 'nogrid' freezes the grid mode (gridFrozen is 1). 'fill3d' and 'nofill3d' set and clear
  // ZRCamFill in the camera's automatic flags.
  ASSERT_EQ(run("plotoption('nogrid')"), 0) << b.err;
  EXPECT_EQ(scale()->gridFrozen, 1);
  ASSERT_EQ(run("plotoption('fill3d')"), 0) << b.err;
  EXPECT_EQ(scale()->camera.autoFlags & ZRCamFill, ZRCamFill);
  ASSERT_EQ(run("plotoption('nofill3d')"), 0) << b.err;
  EXPECT_EQ(scale()->camera.autoFlags & ZRCamFill, 0u);
}

TEST_F(PlotCommandTest, LabelsAndTitleKeepTheirFieldSizes) {
  // The second label call gives only x and y, so the z label from the first call stays. The
  // 20-character x label is cut to the 16-character field.
  ASSERT_EQ(run("label('x', 'y', 'z'); label('abcdefghijklmnopqrst', 'Y')"), 0) << b.err;
  const ZRScale *s = scale();
  // A full field has no room for a NUL, so it is read with an explicit length.
  EXPECT_EQ(std::string(s->labels[0], 16), "abcdefghijklmnop");
  EXPECT_EQ(std::string(s->labels[1]), "Y");
  EXPECT_EQ(std::string(s->labels[2]), "z");
  ASSERT_EQ(run("title(repmat('t', 1, 70))"), 0) << b.err;
  // Seventy characters are cut to the 64-character title field.
  EXPECT_EQ(std::string(s->title, 64), std::string(64, 't'));
  ASSERT_EQ(run("title('short')"), 0) << b.err;
  // A shorter title overwrites the old one and is NUL-terminated.
  EXPECT_EQ(std::string(s->title), "short");
  // Setting labels and a title raises the new-plot flag.
  EXPECT_EQ(ctx->userData.flags & ZRFlagNewPlot, ZRFlagNewPlot);
}

} // namespace
