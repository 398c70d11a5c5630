// The pointer without a gesture: mouse-over and mouse-out handlers as the pointer moves between
// subplots, the status message and cursor they give, the help texts and cursors of the other
// modes, the scroll wheel and double clicks; and the editing of a numeric text field by keys.
#include <algorithm>

#include "gesture_fixture.h"

namespace {

const char *const kHoverDocument = R"(variables ins outs msgs
init (ins, outs, msgs) = start
functions {@
function (ins, outs, msgs) = start
  ins = 0;
  outs = 0;
  msgs = 0;
function draw
  plot(0:10, 0:10, 'o', 1);
  scale([0 10 0 10]);
function ins = over(ins)
  ins = ins + 1;
function outs = out(outs)
  outs = outs + 1;
function (m, c) = status(x)
  m = sprintf('at %g', x);
  c = false;
function s = scrolled(s, dx, dy)
  s = s + 10 * dx + dy;
function s = twice(s)
  s = s + 100;
@}
figure "A"
draw draw
mouseover ins = over(ins)
mouseout outs = out(outs)
figure "B"
draw draw
mouseover (_msg, _cursor) = status(_x)
mousescroll msgs = scrolled(msgs, _dx, _dy)
mousedoubleclick msgs = twice(msgs)
)";

struct HoverTest : GestureTest {
  char msg[64] = {};
  int32_t over(double x, double y, uint8_t modifier = 0) {
    clock.now += 1;
    return ZR_MouseOver(&ctx, id, x, y, modifier, msg, sizeof msg, nullptr);
  }
  std::pair<double, double> centre(int32_t k) {
    const ZRRect &w = scale(k)->inner;
    return {(w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2};
  }
  // A on the left, B on the right.
  void twoSubplots() {
    open(kHoverDocument);
    grid(1, 2, figures());
  }
};

TEST_F(HoverTest, MovingFromSubplotToSubplotRunsTheirHandlers) {
  twoSubplots();
  const int32_t undoable = ZR_CanUndo(ctx, id);
  const auto [ax, ay] = centre(0);
  const auto [bx, by] = centre(1);
  EXPECT_EQ(over(ax, ay), ZRRedraw);
  EXPECT_EQ(var("ins"), 1);
  EXPECT_EQ(in()->pointerSubplot, 0);
  EXPECT_EQ(over(ax + 1, ay), ZRRedraw);
  EXPECT_EQ(var("ins"), 2);
  // Into B: A's mouseout without a remake of its own, then B's mouseover; one remake, 10201.
  EXPECT_EQ(over(bx, by), ZRRedraw);
  EXPECT_EQ(var("outs"), 1);
  EXPECT_EQ(in()->pointerSubplot, 1);
  // B's handler only gives a message and the cursor: nothing to remake.
  EXPECT_EQ(over(bx + 1, by), 0);
  EXPECT_EQ(std::string(msg).rfind("at ", 0), 0u);
  EXPECT_EQ(ctx->gesture.cursorFlag, 0);
  EXPECT_EQ(ZR_WhichCursor(ctx, id, bx + 1, by, 0), ZRCursorArrow);
  // No undo step for hovering.
  EXPECT_EQ(ZR_CanUndo(ctx, id), undoable);
}

TEST_F(HoverTest, LeavingForEmptySpace) {
  twoSubplots();
  const auto [ax, ay] = centre(0);
  ASSERT_EQ(over(ax, ay), ZRRedraw);
  EXPECT_EQ(over(-40, -40), ZRRedraw);
  EXPECT_EQ(var("outs"), 1);
  EXPECT_EQ(in()->pointerSubplot, -1);
  EXPECT_EQ(over(-50, -50), 0);
  EXPECT_EQ(var("outs"), 1);
  // Leaving the window.
  ASSERT_EQ(over(ax, ay), ZRRedraw);
  EXPECT_EQ(ZR_MouseOut(&ctx, id), ZRRedraw);
  EXPECT_EQ(var("outs"), 2);
  EXPECT_EQ(ZR_MouseOut(&ctx, id + 9), ZRErrNonexistentInstance);
}

TEST_F(HoverTest, LeavingTheManipulateModeRunsTheMouseOut) {
  twoSubplots();
  const auto [ax, ay] = centre(0);
  ASSERT_EQ(over(ax, ay), ZRRedraw);
  ZR_SetAction(&ctx, ZRActionManipulate);
  EXPECT_EQ(var("outs"), 0);
  ZR_SetAction(&ctx, ZRActionZoom);
  EXPECT_EQ(var("outs"), 1);
}

TEST_F(HoverTest, HoverIsRateLimited) {
  twoSubplots();
  useClock(0.04);
  const auto [ax, ay] = centre(0);
  clock.now = 5;
  EXPECT_EQ(ZR_MouseOver(&ctx, id, ax, ay, 0, msg, sizeof msg, nullptr), ZRRedraw);
  clock.now = 5.01;
  EXPECT_EQ(ZR_MouseOver(&ctx, id, ax, ay, 0, msg, sizeof msg, nullptr), ZRTooEarly);
  EXPECT_EQ(var("ins"), 1);
}

TEST_F(HoverTest, HelpTextsAndCursorsOfTheModes) {
  open(kHoverDocument);
  const auto [cx, cy] = centre(0);
  const struct {
    int32_t mode;
    uint8_t modifier;
    const char *text;
    int32_t cursor;
  } cases[] = {
      {ZRActionZoom, 0, "Zoom (hold down the Shift key to zoom out)", ZRCursorZoomIn},
      {ZRActionZoom, 1, "Zoom (hold down the Shift key to zoom out)", ZRCursorZoomOut},
      {ZRActionZoomX, 0, "Zoom along x axis (hold down the Shift key to zoom out)", ZRCursorZoomInX},
      {ZRActionDrag, 0, "Drag (hold down the Shift key to drag along x axis)", ZRCursorDrag},
      {ZRActionDrag, 1, "Drag (hold down the Shift key to drag along x axis)", ZRCursorDragX},
      {ZRActionSelect, 0, "Select (hold down the Shift key for multiple selection)", ZRCursorSelect},
  };
  for (const auto &c : cases) {
    ZR_SetAction(&ctx, c.mode);
    EXPECT_EQ(over(cx, cy, c.modifier), 0);
    EXPECT_STREQ(msg, c.text) << c.mode;
    EXPECT_EQ(ZR_WhichCursor(ctx, id, cx, cy, c.modifier), c.cursor) << c.mode;
  }
  // At the zoom limit: no text, the arrow.
  ZR_SetAction(&ctx, ZRActionZoom);
  scale()->zoomRefX = scale()->zoomRefY = 1;
  scale()->zoomRange[0] = scale()->zoomRange[1] = 100;
  EXPECT_EQ(over(cx, cy), 0);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(ZR_WhichCursor(ctx, id, cx, cy, 0), ZRCursorArrow);
  // Outside every subplot, and the resize corner of a selected subplot in a free layout.
  ZR_SetAction(&ctx, ZRActionSelect);
  ZR_MakeSubPlotsFree(ctx, id, 1);
  ZRSetSubPlotSelection(ctx, id, 1, 0);
  const ZRRect w = scale()->outer;
  EXPECT_EQ(over(w.x1 + 2, w.y1 + 2), 0);
  EXPECT_STREQ(msg, "Resize");
  EXPECT_EQ(ZR_WhichCursor(ctx, id + 9, 0, 0, 0), ZRErrNonexistentInstance);
}

TEST_F(HoverTest, TheMessageBufferConvention) {
  twoSubplots();
  const auto [bx, by] = centre(1);
  // A message longer than the buffer is cut; with a length it is not terminated.
  char small[4] = {'x', 'x', 'x', 'x'};
  clock.now += 1;
  ASSERT_EQ(ZR_MouseOver(&ctx, id, bx, by, 0, small, sizeof small, nullptr), 0);
  EXPECT_STREQ(small, "at ");
  int32_t length = -1;
  ZR_SetAction(&ctx, ZRActionDrag);
  clock.now += 1;
  ASSERT_EQ(ZR_MouseOver(&ctx, id, bx, by, 0, small, sizeof small, &length), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(small, 4), "Drag");
  clock.now += 1;
  ASSERT_EQ(ZR_MouseOver(&ctx, id, bx, by, 0, small, 0, &length), 0);
  EXPECT_EQ(length, 0);
}

TEST_F(HoverTest, ScrollAndDoubleClick) {
  twoSubplots();
  const auto [bx, by] = centre(1);
  const int32_t undoable = ZR_CanUndo(ctx, id);
  ASSERT_EQ(over(bx, by), 0); // chooses B's handlers for the point
  EXPECT_EQ(ZR_MouseScroll(&ctx, id, bx, by, 2, 3, 0, msg, sizeof msg, nullptr), ZRRedraw);
  EXPECT_EQ(var("msgs"), 23);
  EXPECT_EQ(ZR_MouseDoubleClick(&ctx, id, bx, by, 0), ZRRedraw);
  EXPECT_EQ(var("msgs"), 123);
  EXPECT_EQ(ZR_CanUndo(ctx, id), undoable);
  // In the drag mode a double click does nothing; the wheel moves the scale by characters.
  ZR_SetAction(&ctx, ZRActionDrag);
  EXPECT_EQ(ZR_MouseDoubleClick(&ctx, id + 9, bx, by, 0), 0);
  EXPECT_EQ(ZR_MouseDoubleClick(&ctx, id, bx, by, 0), 0);
  EXPECT_EQ(var("msgs"), 123);
  const double offset = scale(1)->xOffset;
  EXPECT_EQ(ZR_MouseScroll(&ctx, id, bx, by, 1, 0, 0, nullptr, 0, nullptr), ZRRedraw);
  EXPECT_NEAR(scale(1)->xOffset, offset - 7, 1e-9); // one character of 7 pixels to the left
}

// ---- Editing a text field --------------------------------------------------------------------

const char *const kFieldDocument = R"(variables a
init a = start
functions {@
function a = start
  a = 2;
function panel(a)
  textfield('a', '%g', a, '', 1);
function a = typed(x)
  a = x;
@}
figure "F"
draw panel(a)
mousedrag a = typed(_x1)
)";

struct FieldTest : GestureTest {
  std::string text() {
    const double *d = record(ZRRecTextField);
    const char *area = reinterpret_cast<const char *>(d + 7);
    return std::string(area + std::strlen(area) + 1);
  }
  void press() {
    const double *d = record(ZRRecTextField);
    ASSERT_EQ(down((d[0] + d[1]) / 2, (d[2] + d[3]) / 2), ZRRedraw);
    ASSERT_EQ(in()->editSubplot, 0);
  }
  int32_t key(int32_t k) { return ZR_Keydown(&ctx, id, k); }
};

TEST_F(FieldTest, TypingANumberAndReturn) {
  open(kFieldDocument);
  press();
  EXPECT_EQ(in()->editCaret, 0);
  EXPECT_EQ(in()->editSelectionEnd, 32000);
  EXPECT_EQ(up(), 0);
  for (int32_t k : {'1', 'e', '-', '3'}) EXPECT_EQ(key(k), ZRRedraw);
  EXPECT_EQ(text(), "1e-3");
  for (int32_t k : {'a', 'b', 'c'}) EXPECT_EQ(key(k), ZRRedraw);
  EXPECT_EQ(text(), "1e-3");
  EXPECT_EQ(key(13), ZRRedraw);
  EXPECT_EQ(var("a"), 0.001);
  EXPECT_EQ(in()->editSubplot, -1);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(var("a"), 2);
}

TEST_F(FieldTest, EmptyTextCommitsNothing) {
  open(kFieldDocument);
  press();
  EXPECT_EQ(key(8), ZRRedraw); // the whole text was selected
  EXPECT_EQ(text(), "");
  // Editing ends: the field shows its value again and the figure is to be redrawn.
  EXPECT_EQ(key(13), ZRRedraw);
  EXPECT_EQ(var("a"), 2);
  EXPECT_EQ(in()->editSubplot, -1);
  EXPECT_EQ(text(), "2");
  // Text that is no number commits nothing either.
  up();
  redraw();
  press();
  for (int32_t k : {'e', '-'}) EXPECT_EQ(key(k), ZRRedraw);
  EXPECT_EQ(key(13), ZRRedraw);
  EXPECT_EQ(var("a"), 2);
  EXPECT_EQ(text(), "2");
}

TEST_F(FieldTest, CaretKeysAndTheLengthLimit) {
  open(kFieldDocument);
  press();
  EXPECT_EQ(key(0xF703), ZRRedraw); // the selection collapses to its end
  EXPECT_EQ(in()->editCaret, 1);
  EXPECT_EQ(key(0xF702), ZRRedraw);
  EXPECT_EQ(key('5'), ZRRedraw);
  EXPECT_EQ(text(), "52");
  for (int i = 0; i < 20; ++i) key('9');
  EXPECT_EQ(text().size(), 14u);
  EXPECT_EQ(text().substr(0, 2), "59");
  // A caret left beyond the text (the records were made anew) is brought back into it.
  in()->editCaret = 400;
  in()->editSelectionEnd = 400;
  EXPECT_EQ(key(8), ZRRedraw);
  EXPECT_EQ(text().size(), 13u);
  // Any press commits the field first.
  EXPECT_EQ(down(-5, -5), ZRRedraw);
  EXPECT_EQ(in()->editSubplot, -1);
  EXPECT_EQ(var("a"), 5999999999999);
}

TEST_F(FieldTest, EnterCommitsAsReturnDoes) {
  for (int32_t commit : {13, 10, 3}) {
    open(kFieldDocument);
    press();
    EXPECT_EQ(key('7'), ZRRedraw);
    EXPECT_EQ(key(commit), ZRRedraw) << commit;
    EXPECT_EQ(var("a"), 7) << commit;
    EXPECT_EQ(in()->editSubplot, -1) << commit;
  }
}

// A field whose value is a of the format given.
std::string fieldDocument(const char *format, const char *value) {
  return std::string("variables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = ") + value +
         ";\nfunction panel(a)\n  textfield('a', '" + format +
         "', a, '', 1);\nfunction a = typed(x)\n  a = x;\n@}\nfigure \"F\"\ndraw panel(a)\nmousedrag a = typed(_x1)\n";
}

// The field shows a value that does not fit cut, ending in an ellipsis (U+2026), drawn as one
// character; a value no key changed never changes, whether Return comes at once or after caret
// moves, and leaves no undo step.
TEST_F(FieldTest, AnUneditedValueStaysAsItIs) {
  const struct {
    const char *format, *value;
    double stored;
    const char *shown;
  } cases[] = {
      {"%.12e", "-1e-300", -1e-300, "-1.000000000\u2026"},
      {"%.12f", "1234567.123456789", 1234567.123456789, "1234567.1234\u2026"},
      {"%g", "pi", 3.141592653589793, "3.1416"},
  };
  for (const auto &c : cases) {
    open(fieldDocument(c.format, c.value));
    EXPECT_EQ(text(), c.shown) << c.format;
    const std::vector<std::string> drawn = host.lines("text");
    const std::string value = "align=2 \"" + std::string(c.shown) + "\"";
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const std::string &l) { return l.find(value) != l.npos; }))
        << c.format;
    for (const std::vector<int32_t> &keys : {std::vector<int32_t>{13}, {0xF703, 0xF702, 0xF702, 13}}) {
      press();
      for (int32_t k : keys) EXPECT_EQ(key(k), ZRRedraw) << c.format;
      EXPECT_EQ(var("a"), c.stored) << c.format;
      EXPECT_EQ(text(), c.shown) << c.format;
      EXPECT_EQ(ZR_CanUndo(ctx, id), 0) << c.format;
      up();
      redraw();
    }
  }
}

// The ellipsis is one character to the caret, and the first edit of a cut text replaces all of
// it: no part of a text the user did not type can be committed.
TEST_F(FieldTest, TheFirstEditOfACutTextReplacesItWhole) {
  open(fieldDocument("%.12e", "-1e-300"));
  press();
  EXPECT_EQ(key(0xF703), ZRRedraw);
  EXPECT_EQ(in()->editCaret, 15);
  EXPECT_EQ(key(0xF702), ZRRedraw);
  EXPECT_EQ(in()->editCaret, 12); // before the ellipsis
  EXPECT_EQ(key(8), ZRRedraw);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(key(13), ZRRedraw);
  EXPECT_EQ(var("a"), -1e-300);
  redraw();
  press();
  EXPECT_EQ(key(0xF702), ZRRedraw);
  EXPECT_EQ(key(0xF703), ZRRedraw);
  EXPECT_EQ(key('5'), ZRRedraw);
  EXPECT_EQ(text(), "5");
  EXPECT_EQ(key(3), ZRRedraw);
  EXPECT_EQ(var("a"), 5);
}

TEST_F(FieldTest, RemakingTheRecordsEndsTheEditing) {
  open(kFieldDocument);
  press();
  ASSERT_EQ(ZRMakeSubPlotsNoSaveFig(&ctx, id), 0);
  EXPECT_EQ(in()->editSubplot, -1);
  EXPECT_EQ(key('7'), ZRNoMoreElements); // no field: the shortcuts (none for '7')
}

} // namespace
