// Mouse events in the orders a user or a host can give them after something went wrong: a drag
// or a release with no press of its own (after a hover, after a press the figure could not
// take), a click on a figure whose draw handler failed, and an undo asked for while a text field
// is held. The document's variables must keep their values: a handler either sees the stored
// values or does not run, and nothing it did not compute is stored.
#include "gesture_fixture.h"
#include "vm/vm.h"

namespace {

// A slider and a text field on one panel; the panel cannot be drawn while v is above 8. Every
// handler counts its calls in n, so that a handler run on [] inputs leaves n empty.
const char *const kPanelDocument = R"(title "Panel"
variables v n
init (v, n) = start
functions {@
function (v, n) = start
  v = 3;
  n = 0;
function panel(v)
  if v > 8
    error('cannot draw');
  end
  slider('Gain', v, [0, 10], '', '', 1);
  textfield('Value', '%g', v, '', 2);
function (v, n) = moved(x1, n)
  v = x1;
  n = n + 1;
function n = released(n)
  n = n + 100;
@}
figure "Panel"
draw panel(v)
mousedrag (v, n) = moved(_x1, n)
mouseup n = released(n)
)";

struct SequenceTest : GestureTest {
  void fieldCentre(double *x, double *y) {
    const double *d = record(ZRRecTextField);
    *x = (d[0] + d[1]) / 2;
    *y = (d[2] + d[3]) / 2;
  }
  // The slider dragged from 3 to `to` and released: one undo step.
  void slide(double to) {
    const double y = sliderY(), from = sliderX(3), at = sliderX(to);
    ASSERT_EQ(down(from, y), ZRRedraw) << b.err;
    ASSERT_EQ(drag(at, y), ZRRedraw) << b.err;
    ASSERT_EQ(up(), ZRRedraw) << b.err;
    redraw();
  }
  struct State {
    double v, n;
  };
  State state() { return {var("v"), var("n")}; }
  void expectState(State s, const char *when) {
    EXPECT_EQ(var("v"), s.v) << when;
    EXPECT_EQ(var("n"), s.n) << when;
  }
  // The panel opened, the slider slid to 5 (the states before and after), and the text field
  // pressed, at (*fx, *fy), and held.
  void holdField(State *first, State *slid, double *fx, double *fy) {
    open(kPanelDocument);
    *first = state();
    slide(5);
    *slid = state();
    fieldCentre(fx, fy);
    ASSERT_EQ(down(*fx, *fy), ZRRedraw);
    ASSERT_EQ(in()->editSubplot, 0);
  }
};

// A hover in the manipulate mode names the subplot under the pointer for the cursor; a drag or a
// release that follows it without a press has no gesture to go on with.
TEST_F(SequenceTest, ADragOrReleaseAfterAHoverWithoutAPressDoesNothing) {
  open(kPanelDocument);
  const State first = state();
  slide(5);
  const State slid = state();
  ASSERT_NEAR(slid.v, 5, 1e-9);
  const double y = sliderY(), x7 = sliderX(7);
  ASSERT_EQ(ZR_MouseOver(&ctx, id, x7, y, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(drag(x7, y), ZRNotHandled);
  expectState(slid, "after a drag without a press");
  EXPECT_EQ(up(), ZRNotHandled);
  expectState(slid, "after a release without a press");
  EXPECT_EQ(ZR_CanUndo(ctx, id), 1);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  expectState(first, "after the undo");
  // The same at the first step, with no frame before the current one.
  redraw();
  ASSERT_EQ(ZR_MouseOver(&ctx, id, x7, y, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(drag(x7, y), ZRNotHandled);
  EXPECT_EQ(up(), ZRNotHandled);
  expectState(first, "after a drag without a press at the first step");
  // A real gesture still works afterwards.
  slide(6);
  EXPECT_NEAR(var("v"), 6, 1e-9);
}

// The panel's draw handler fails: the figure has no widgets, a click on it finds nothing, and
// neither the drags nor the release may run a handler on the state of no frame of their own.
TEST_F(SequenceTest, AClickOnAFigureWhoseDrawHandlerFailedChangesNothing) {
  open(kPanelDocument);
  slide(5);
  const State slid = state();
  const double y = sliderY(), x9 = sliderX(9.5), x2 = sliderX(2);
  ASSERT_EQ(down(sliderX(5), y), ZRRedraw);
  ASSERT_EQ(drag(x9, y), ZRRedraw); // the remake failed: the panel is empty
  ASSERT_EQ(up(), ZRRedraw);
  const State failed = state();
  ASSERT_NEAR(failed.v, 9.5, 1e-9);
  redraw();
  const ZRRect w = scale()->outer;
  for (const double px : {x2, (w.x0 + w.x1) / 2}) {
    down(px, y);
    drag(px + 10, y);
    up();
    expectState(failed, "after a click on the failed figure");
  }
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  expectState(slid, "after the undo");
}

// The same when the draw handler failed from the first drawing on: the document's state is the
// one its init handler made, in the only frame there is, and the events a click brings (the
// hover before the press, the press, a move, the release) leave it as it is.
TEST_F(SequenceTest, AClickOnADocumentThatNeverDrewChangesNothing) {
  std::string text = kPanelDocument;
  text.replace(text.find("v = 3;"), 6, "v = 9;");
  ASSERT_EQ(b.load(text, &id), 0) << b.err;
  ZR_SetPlotCallbacks(ctx, &host.cb);
  ZR_SetPlotUserData(ctx, host.ud());
  ZR_SetDrawingArea(&ctx, id, 0, 400, 0, 300);
  ASSERT_NE(ZR_MakeSubPlots(&ctx, id), 0); // the draw handler fails
  redraw();
  const State first = state();
  ASSERT_EQ(first.v, 9);
  const ZRRect w = scale()->outer;
  for (double fx : {0.25, 0.5, 0.75}) {
    const double px = w.x0 + fx * (w.x1 - w.x0), py = (w.y0 + w.y1) / 2;
    ZR_MouseOver(&ctx, id, px, py, 0, nullptr, 0, nullptr);
    down(px, py);
    drag(px + 10, py);
    up();
    ZR_MouseOver(&ctx, id, px + 10, py, 0, nullptr, 0, nullptr);
    drag(px + 20, py);
    up();
    expectState(first, "after a click on a document that never drew");
  }
}

// A text field held down while Ctrl+Z comes: the undo is refused, as for a pop-up menu held
// down, and the next drag neither runs a handler nor stores anything.
TEST_F(SequenceTest, UndoIsRefusedWhileATextFieldIsHeld) {
  State first{}, slid{};
  double fx = 0, fy = 0;
  holdField(&first, &slid, &fx, &fy);
  EXPECT_EQ(ZR_CanUndo(ctx, id), 0);
  EXPECT_EQ(ZR_CanRedo(ctx, id), 0);
  EXPECT_EQ(ZR_Undo(&ctx, id), 0);
  EXPECT_EQ(ZR_Redo(&ctx, id), 0);
  expectState(slid, "after the refused undo");
  const int32_t dragged = drag(fx + 30, fy);
  EXPECT_TRUE(dragged == 0 || dragged == ZRNotHandled) << dragged;
  expectState(slid, "after a drag of the held field");
  EXPECT_EQ(up(), 0);
  // Released, the field still edits, and undo is the user's again.
  EXPECT_EQ(in()->editSubplot, 0);
  EXPECT_EQ(drag(fx + 40, fy), ZRNotHandled);
  expectState(slid, "after a drag once the field was released");
  EXPECT_EQ(ZR_CanUndo(ctx, id), 1);
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  expectState(first, "after the undo");
  ASSERT_EQ(ZR_Redo(&ctx, id), ZRRedraw);
  expectState(slid, "after the redo");
}

// A remake while a text field is held (an idle handler's, a host's redraw) ends the editing:
// the drags of that press still have no step of their own to write into.
TEST_F(SequenceTest, ARemakeWhileATextFieldIsHeldLeavesTheDragsNothingToDo) {
  State first{}, slid{};
  double fx = 0, fy = 0;
  holdField(&first, &slid, &fx, &fy);
  ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0);
  EXPECT_EQ(in()->editSubplot, -1);
  redraw();
  drag(sliderX(7), sliderY());
  expectState(slid, "after a drag");
  up();
  expectState(slid, "after the release");
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  expectState(first, "after the undo");
}

// ---- A breakpoint reached from a handler ------------------------------------------------------

// A plot drawn through a library function, and a panel beside it that sets its variable.
const char *const kRampsDocument = R"(title "Ramps"
variables v
init v = start
functions {@
use ramps
function v = start
  v = 1;
  subplots(sprintf('Plot\nPanel'));
function drawplot(v)
  plot(0:3, ramp(v * (0:3)));
function panel(v)
  slider('V', v, [0, 5], '', '', 1);
function v = moved(x1)
  v = x1;
@}
figure "Plot"
draw drawplot(v)
figure "Panel"
draw panel(v)
mousedrag v = moved(_x1)
)";

const char *const kRampsLibrary = "function y = ramp(t)\n  y = t + 1;\n";

// Every write on stream 2, one string each (passed on to the block's own hook).
struct WriteLog {
  std::vector<std::string> writes;
  static int32_t hook(KRNContext *, int32_t fd, const uint8_t *data, int32_t len, void *user) {
    if (fd == 2) static_cast<WriteLog *>(user)->writes.emplace_back(reinterpret_cast<const char *>(data), len);
    return KRNHookPassOn;
  }
};

int32_t keepValue(KRNContext *, int32_t, const char *text, int32_t length, void *data) {
  static_cast<std::string *>(data)->assign(text, static_cast<size_t>(length));
  return 0;
}

int32_t neverAbort(void *) { return 0; }

// The debugger stops a draw handler that a drag's remake runs: the handler cannot be stepped,
// so its variables are shown with the place on one line, the engine is unwound, and nothing of
// the stop stays: the panel beside the plot is drawn, an expression evaluates, and the next
// drag works.
TEST_F(SequenceTest, ABreakpointInADrawHandlerLeavesNothingStopped) {
  b.files["ramps.krl"] = kRampsLibrary;
  WriteLog log;
  KRNXFnStruct logTable[2] = {KRNXFnRecord("+write", KRNHookFunction(WriteLog::hook), 1, 0, 0, 0, &log), {}};
  ASSERT_EQ(ZR_SetExtensionFunctions(ctx, logTable), 0);
  ZR_SetAbortCallback(ctx, neverAbort, nullptr); // as the shell: handlers run with debug checks
  open(kRampsDocument);
  ASSERT_NE(record(ZRRecSlider), nullptr) << b.err;
  const double y = sliderY(), x1 = sliderX(1), x3 = sliderX(3), x4 = sliderX(4);
  ASSERT_EQ(b.command("use ramps"), "");
  ASSERT_EQ(KRN_AddBreakpoint(ZR_GetKRNPtr(ctx), "ramp", 4, 0), 0) << b.err; // dbstop('ramp')
  log.writes.clear();
  ASSERT_EQ(down(x1, y), ZRRedraw) << b.err;
  ASSERT_EQ(drag(x3, y), ZRRedraw) << b.err;
  ASSERT_EQ(up(), ZRRedraw) << b.err;
  EXPECT_NE(b.err.find("Cannot step in ZR handlers."), std::string::npos) << b.err;
  EXPECT_NE(std::find(log.writes.begin(), log.writes.end(), "<ramp:2>   y = t + 1;"), log.writes.end()) << b.err;
  EXPECT_EQ(ZR_IsSuspended(ctx), 0);
  EXPECT_NEAR(var("v"), 3, 1e-9);
  // The panel was drawn all the same.
  EXPECT_NE(record(ZRRecSlider), nullptr);
  // Nothing answers 505 afterwards.
  std::string value;
  EXPECT_EQ(ZR_EvalExpression(&ctx, "1", 1, keepValue, &value), 0) << b.err;
  EXPECT_NE(value.find('1'), std::string::npos) << value;
  EXPECT_EQ(value.find("suspended"), std::string::npos) << value;
  ASSERT_EQ(KRN_ClearBreakpoint(ZR_GetKRNPtr(ctx), "ramp", 4, 0), 0); // dbclear('ramp')
  redraw();
  ASSERT_EQ(down(x3, y), ZRRedraw) << b.err;
  ASSERT_EQ(drag(x4, y), ZRRedraw) << b.err;
  ASSERT_EQ(up(), ZRRedraw) << b.err;
  EXPECT_NEAR(var("v"), 4, 1e-9);
}

} // namespace
