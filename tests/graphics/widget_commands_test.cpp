// The widget commands slider, button, pushbutton, popupmenu and textfield: the records they
// append (one per slider, row of buttons, menu or field), their labels, tab positions and value
// texts, and the errors of bad arguments.
#include <cstring>

#include "plot_command_fixture.h"

namespace {

struct WidgetCommandTest : PlotCommandTest {
  // The label bytes of a record: L at data[at], bytes after it.
  static std::string text(const PlotRecordView &r, size_t lengthAt) {
    const size_t n = static_cast<size_t>(r.data[lengthAt]);
    return std::string(reinterpret_cast<const char *>(r.data.data() + lengthAt + 1), n);
  }
  // The NUL-terminated texts of a text field's area (label, value).
  static std::pair<std::string, std::string> fieldTexts(const PlotRecordView &r) {
    const char *area = reinterpret_cast<const char *>(r.data.data() + 7);
    const std::string label = area;
    return {label, std::string(area + label.size() + 1)};
  }
};

TEST_F(WidgetCommandTest, SlidersShareOneRowOfLimitsOrTakeOneEach) {
  ASSERT_EQ(run("slider(sprintf('a\\tb\\nc'), [1 2; 3 4; 5 6], [0 10], 'lx', 'rg', 7)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 3u);
  // [min max tab 0 0 0 0 nv v1 v2 c1 c2 L label]
  EXPECT_EQ(r[0].kind, ZRRecLogSlider);
  EXPECT_EQ(r[1].kind, ZRRecSlider);
  EXPECT_EQ(r[2].kind, ZRRecLogSlider);
  EXPECT_EQ((std::vector<double>(r[0].data.begin(), r[0].data.begin() + 14)),
            (std::vector<double>{0, 10, 0, 0, 0, 0, 0, 2, 1, 2, 0xFF0000, 0x00FF00, 1, r[0].data[13]}));
  EXPECT_EQ(r[0].id, 7);
  EXPECT_EQ(r[2].ix, 3);
  EXPECT_EQ(r[0].style, 0);
  // Pieces a (tab), b (newline), c: a and b share a row, c stands alone.
  EXPECT_EQ(r[0].data[2], 0);
  EXPECT_EQ(r[1].data[2], 2);
  EXPECT_EQ(r[2].data[2], -1);
  EXPECT_EQ(text(r[1], 12), "b");
  EXPECT_EQ(r[1].data.size(), 9u + 4 + 1);
}

TEST_F(WidgetCommandTest, SliderArgumentsAreChecked) {
  EXPECT_EQ(run("slider('s', [1; 2; 3], [0 1; 0 2])"), KRNErrIncompatibleSize);
  EXPECT_EQ(run("slider('s', [1; 2], [0 1 2])"), KRNErrBadSize);
  EXPECT_EQ(run("slider('s', 1, [0 1], '', 'r', [1 2])"), KRNErrNonScalarArg);
  EXPECT_EQ(run("slider(1, 1, [0 1])"), KRNErrWrongType);
  EXPECT_EQ(run("slider('s', 1, [0 1], '', 'q(')"), KRNErrUnknownOption);
  EXPECT_EQ(ctx->streamUsed, 0);
  // Empty limits record nothing and succeed.
  EXPECT_EQ(run("slider('s', [1; 2], [])"), 0);
  EXPECT_EQ(ctx->streamUsed, 0);
  // Three sliders from one row of limits all have its range.
  ASSERT_EQ(run("slider('s', [1; 2; 3], [0 5])"), 0);
  for (const PlotRecordView &r : drawn()) EXPECT_EQ(r.data[1], 5);
}

TEST_F(WidgetCommandTest, CheckBoxRowsTakeOneValueAndOneLineEach) {
  ASSERT_EQ(run("button(sprintf('Show\\tr\\tg\\tb\\nMore\\tx'), [5; 0], 'c', 'r', 4)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, ZRRecCheckBoxes);
  EXPECT_EQ((std::vector<double>(r[0].data.begin(), r[0].data.begin() + 5)), (std::vector<double>{5, 0, 0, 0, 10}));
  EXPECT_EQ(text(r[0], 4), "Show\tr\tg\tb");
  EXPECT_EQ(text(r[1], 4), "More\tx");
  EXPECT_EQ(r[1].data[0], 0);
  EXPECT_EQ(r[0].style, 4); // red
  EXPECT_EQ(r[1].ix, 2);
}

TEST_F(WidgetCommandTest, ButtonArguments) {
  EXPECT_EQ(run("button('a', 1, 'x')"), KRNErrUnknownOption);
  EXPECT_EQ(run("button('a', [1 2], 'c')"), KRNErrBadSize);
  // Push buttons: as many rows as values or label lines, value 0; logical values are accepted.
  ASSERT_EQ(run("button(sprintf('a\\nb\\nc'), true)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 3u);
  for (const PlotRecordView &p : r) {
    EXPECT_EQ(p.kind, ZRRecButton);
    EXPECT_EQ(p.data[0], 0);
  }
}

TEST_F(WidgetCommandTest, PushButtonsOnePerLine) {
  ASSERT_EQ(run("pushbutton(sprintf('One\\nTwo'), '', 3)"), 0);
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].ix, 1);
  EXPECT_EQ(r[1].ix, 2);
  EXPECT_EQ(r[1].id, 3);
  EXPECT_EQ(text(r[1], 4), "Two");
  // An empty label records only the subplot start of an empty stream.
  openStream();
  ASSERT_EQ(run("pushbutton('')"), 0);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(WidgetCommandTest, PopupMenuHoldsItsItems) {
  EXPECT_EQ(run("popupmenu('m', {'a', 'bc'}, 3)"), KRNErrIndexOutOfRange);
  EXPECT_EQ(run("popupmenu('m', {'a', 2}, 1)"), KRNErrWrongType);
  EXPECT_EQ(run("popupmenu('m', 'a', 1)"), KRNErrWrongArgTypes);
  EXPECT_EQ(run("popupmenu('m', {'a'}, 1, '', 1.5)"), KRNErrWrongArgTypes);
  ASSERT_EQ(run("popupmenu('Menu', {'a', 'bc'}, 2, 'rg', 6)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, ZRRecPopupMenu);
  EXPECT_EQ((std::vector<double>(r[0].data.begin(), r[0].data.begin() + 9)),
            (std::vector<double>{2, -1, 2, 4, 5, 0, 0, 0, 0}));
  EXPECT_EQ(r[0].ix, 0);
  EXPECT_EQ(r[0].style, 4); // element 2 of a two-element style: the first again
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r[0].data.data() + 9), 9), std::string("Menua\0bc\0", 9));
}

TEST_F(WidgetCommandTest, TextFieldsFormatTheirValues) {
  EXPECT_EQ(run("textfield('a', 'x', 1)"), KRNErrUnknownOption);
  EXPECT_EQ(run("textfield('a', '%.2q', 1)"), KRNErrUnknownOption);
  ASSERT_EQ(run("textfield(sprintf('a\\tb\\nc'), '%.2f%e', [1.5 2 3.25], '', 8)"), 0) << b.err;
  const std::vector<PlotRecordView> r = drawn();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, ZRRecTextField);
  EXPECT_EQ(r[0].data[4], 0);
  EXPECT_EQ(r[1].data[4], 2);
  EXPECT_EQ(r[2].data[4], 0);
  EXPECT_EQ(fieldTexts(r[0]), (std::pair<std::string, std::string>{"a", "1.50"}));
  EXPECT_EQ(fieldTexts(r[1]), (std::pair<std::string, std::string>{"b", "2.0000e0"}));
  EXPECT_EQ(fieldTexts(r[2]), (std::pair<std::string, std::string>{"c", "3.25"}));
  for (const PlotRecordView &f : r) {
    // 16 bytes of room for the value text after the label's NUL.
    const size_t label = fieldTexts(f).first.size();
    EXPECT_EQ(f.data[6], label + 17);
    EXPECT_GE(8 * (f.data.size() - 7), label + 17);
    EXPECT_EQ(f.data[5], f.ix == 1 ? 1.5 : f.ix == 2 ? 2 : 3.25);
  }
  // An empty format is %g with 4 digits; a long value stays within its room.
  openStream();
  ASSERT_EQ(run("textfield('v', '', [pi -1e-300])"), 0);
  const std::vector<PlotRecordView> g = drawn();
  EXPECT_EQ(fieldTexts(g[0]).second, "3.1416"); // the engine's own %g
  EXPECT_LE(fieldTexts(g[1]).second.size(), 15u);
}

// The value text has 15 bytes: a longer one keeps its first 12 and ends in an ellipsis (U+2026,
// three bytes of UTF-8), so that the field shows that it is cut.
TEST_F(WidgetCommandTest, AValueTextThatDoesNotFitEndsInAnEllipsis) {
  const struct {
    const char *command, *text;
  } cases[] = {
      {"textfield('v', '%.13f', 1.5)", "1.5000000000000"},
      {"textfield('v', '%.14f', 1.5)", "1.5000000000\u2026"},
      {"textfield('v', '%.12e', -1e-300)", "-1.000000000\u2026"},
      {"textfield('v', '%.12f', 1234567.123456789)", "1234567.1234\u2026"},
      {"textfield('v', '%.900E', -2)", "-2.000000000\u2026"},
      {"textfield('v', '%.2f', 123456789012345.6)", "123456789012\u2026"},
      {"textfield('v', '%g', -Inf)", "-inf"},
  };
  for (const auto &c : cases) {
    openStream();
    ASSERT_EQ(run(c.command), 0) << c.command << b.err;
    const std::vector<PlotRecordView> r = drawn();
    ASSERT_EQ(r.size(), 1u) << c.command;
    EXPECT_EQ(fieldTexts(r[0]).second, c.text) << c.command;
  }
}

TEST_F(WidgetCommandTest, NoRoomAnswersPlotOverflow) {
  ctx->streamCapacity = 20;
  EXPECT_EQ(run("slider('s', 1:10, [0 1])"), ZRErrPlotOverflow);
  EXPECT_LE(ctx->streamUsed, 7);
  ctx->streamSubplot = -1;
  EXPECT_EQ(run("slider('s', 1, [0 1])"), KRNErrBadContext);
}

} // namespace
