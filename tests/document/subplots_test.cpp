// Subplots: showing a document's figure in a subplot (handlers, title, scale, targets), the
// lookup of a figure's handlers by element id, the windows of grid and free layouts, and the
// subplot parameters kept in `_ppl`.
#include <cmath>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "document_fixture.h"
#include "runtime/lists.h"

namespace {

// Builds its own document element by element in a 1 MB block: library "figs" holds drawplot and
// down, and three figures follow, so handler offsets are known exactly.
struct SubplotTest : ::testing::Test {
  DocBlock b;
  // A reference, so it follows b.ctx if that pointer is replaced.
  ZRContext *&ctx = b.ctx;
  int32_t id = 0;
  int32_t first = 0, noDraw = 0, broken = 0;           // figure offsets
  int32_t draw = 0, down = 0, downFor5 = 0, overFor3 = 0; // handler element offsets

  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    int32_t lib = 0;
    ASSERT_EQ(KRN_AddLibrary(krn, "figs", -1, 1, &lib), 0);
    const char source[] = "function drawplot\n1;\nfunction down\n2;\n";
    // "missing" gets a name below but no function here, so the draw handler of Broken cannot bind.
    ASSERT_EQ(KRN_AddUserFunctions(krn, lib, source, sizeof source - 1, 1, 0, 0, 0), 0);
    int32_t fDraw = 0, fDown = 0, fMissing = 0;
    ASSERT_EQ(NMgr_AddName(names(ctx), "drawplot", -1, &fDraw), 0);
    ASSERT_EQ(NMgr_AddName(names(ctx), "down", -1, &fDown), 0);
    ASSERT_EQ(NMgr_AddName(names(ctx), "missing", -1, &fMissing), 0);
    ElementWriter w{ctx};
    // First holds a draw handler, a mouse-down handler for every element (-1), one for element 5,
    // and a mouse-over handler for element 3 with function -1; NoDraw holds only a mouse-up
    // handler; Broken draws with missing.
    w.header(id, lib, "figs.zr");
    first = w.text(ZRElFigure, "First");
    draw = w.handler(ZRElDraw, fDraw);
    down = w.handler(ZRElMouseDown, fDown, -1);
    downFor5 = w.handler(ZRElMouseDown, fDown, 5);
    overFor3 = w.handler(ZRElMouseOver, -1, 3);
    noDraw = w.text(ZRElFigure, "NoDraw");
    w.handler(ZRElMouseUp, fDown, -1);
    broken = w.text(ZRElFigure, "Broken");
    w.handler(ZRElDraw, fMissing);
  }
  ZRInstance *in() { return ZRGetInstance(ctx, id); }
  ZRSubplot &subplot(int k) { return in()->subplots[k]; }
  // Sets the grid size directly and gives subplots 1 onward a fresh scale and no figure; subplot 0
  // is left as it is.
  void grid(int32_t rows, int32_t columns) {
    in()->rows = rows;
    in()->columns = columns;
    for (int k = 1; k < rows * columns; ++k) {
      ZRInitScale(&subplot(k).scale);
      subplot(k).figure = ZRFigureNone;
    }
  }
};

TEST_F(SubplotTest, AFigureBringsItsHandlersAndItsName) {
  ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 0, first, 0), 0);
  const ZRSubplot &sp = subplot(0);
  EXPECT_EQ(sp.figure, first);
  // A bound handler is its element's offset plus 2 for the draw element written without an element
  // id, and plus 3 for the mouse handlers written with one.
  EXPECT_EQ(sp.handlers[ZRHandlerDraw], draw + 2);
  EXPECT_EQ(sp.handlers[ZRHandlerMouseDown], down + 3);
  EXPECT_EQ(sp.handlers[ZRHandlerMouseOver], ZRNoHandler); // filtered: not for every element
  EXPECT_EQ(sp.handlers[ZRHandlerMouseUp], ZRNoHandler);
  EXPECT_STREQ(sp.scale.title, "First");
  EXPECT_STREQ(ZR_GetSubPlotName(ctx, id, 0, 0), "First");
  EXPECT_STREQ(ZR_GetSubPlotName(ctx, id, -1, -1), "First"); // the single subplot is the selected one
}

TEST_F(SubplotTest, HandlersFilteredByElementIdApplyToThatElement) {
  int32_t mouseDown = 0, mouseOver = 0, mouseUp = 0;
  uint8_t filtered = 9;
  // Asks for the handlers that apply to element 5.
  ASSERT_EQ(ZRGetFigEntries(ctx, id, first, 5, nullptr, &mouseDown, nullptr, nullptr, &mouseUp, nullptr,
                            &mouseOver, &filtered, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(mouseDown, downFor5 + 3); // the later matching element replaces the earlier
  EXPECT_EQ(mouseOver, ZRNoHandler);
  // filtered is 1 only in the element-3 lookup, the one where the mouse-over handler for element 3
  // matched.
  EXPECT_EQ(filtered, 0);
  ASSERT_EQ(ZRGetFigEntries(ctx, id, first, 3, nullptr, &mouseDown, nullptr, nullptr, nullptr, nullptr,
                            &mouseOver, &filtered, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(mouseDown, down + 3);
  EXPECT_EQ(mouseOver, overFor3 + 3);
  EXPECT_EQ(filtered, 1);
  // No figure: no handlers and filtered 0, yet the call still returns 0.
  ASSERT_EQ(ZRGetFigEntries(ctx, id, ZRFigureNone, 3, nullptr, &mouseDown, nullptr, nullptr, nullptr,
                            nullptr, &mouseOver, &filtered, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(mouseDown, ZRNoHandler);
  EXPECT_EQ(filtered, 0);
}

TEST_F(SubplotTest, TitlesForFiguresWithoutADrawHandlerAndForNoFigure) {
  struct Case {
    int32_t figure;
    const char *title;
  };
  for (const Case &c : {Case{noDraw, ""}, Case{ZRFigureUnknown, "???"}, Case{first, "First"}, Case{ZRFigureNone, ""}}) {
    ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 0, c.figure, 1), 0) << c.title;
    EXPECT_STREQ(subplot(0).scale.title, c.title);
  }
  // After ZRFigureNone the subplot has no name at all.
  EXPECT_EQ(ZR_GetSubPlotName(ctx, id, 0, 0), nullptr);
}

TEST_F(SubplotTest, AHandlerFunctionMissingFromTheLibraryFailsTheBinding) {
  // The draw handler names "missing", which the library does not define.
  EXPECT_EQ(ZRSetSubPlot(ctx, id, 0, 0, broken, 0), KRNErrUndefinedFunOrVar);
}

TEST_F(SubplotTest, AnUnchangedSubplotKeepsItsScaleUnlessForced) {
  ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 0, first, 0), 0);
  // Locks limits 0..5 on both axes; an unforced set of the same figure keeps them, and a forced
  // set resets the state to ZRLimitNone.
  ZRSetLockedLimits(&subplot(0).scale, 0, 5, 0, 5);
  ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 0, first, 0), 0);
  EXPECT_EQ(subplot(0).scale.limitState[0], ZRLimitLocked);
  ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 0, first, 1), 0);
  EXPECT_EQ(subplot(0).scale.limitState[0], ZRLimitNone);
}

TEST_F(SubplotTest, WithoutRowAndColumnTheSelectedSubplotsShowTheFigure) {
  grid(2, 2);
  ASSERT_EQ(ZRSetSubPlot(ctx, id, -1, -1, first, 0), 0); // no selection: no target
  for (int k = 0; k < 4; ++k) EXPECT_EQ(subplot(k).figure, ZRFigureNone) << k;
  EXPECT_EQ(ZR_GetSelectedSubPlot(ctx, id), -1);
  // Bits 1 and 3 select two subplots, so there is no single selected one.
  in()->selection = (1u << 1) | (1u << 3);
  EXPECT_EQ(ZR_GetSelectedSubPlot(ctx, id), -1);
  ASSERT_EQ(ZRSetSubPlot(ctx, id, -1, -1, first, 0), 0);
  EXPECT_EQ(subplot(1).figure, first);
  EXPECT_EQ(subplot(3).figure, first);
  EXPECT_EQ(subplot(0).figure, ZRFigureNone);
  EXPECT_STREQ(subplot(1).scale.title, ""); // several selected: no single name
  in()->selection = 1u << 2;
  EXPECT_EQ(ZR_GetSelectedSubPlot(ctx, id), 2);
  ASSERT_EQ(ZRSetSubPlot(ctx, id, -1, -1, first, 0), 0);
  EXPECT_STREQ(subplot(2).scale.title, "First");
  ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 2, first, 0), 0); // outside the grid: nothing
  EXPECT_EQ(subplot(0).figure, ZRFigureNone);
}

TEST_F(SubplotTest, GridCellsSplitTheDrawingArea) {
  grid(2, 2);
  struct Case {
    ZRRect area;
    ZRRect window3;
  };
  // Subplot 3 is row 1, column 1 of the 2 × 2 grid: the right half in x and the second half in y,
  // and a reversed y range of the area stays reversed in the cell.
  for (const Case &c : {Case{{0, 400, 0, 300}, {200, 400, 150, 300}}, Case{{0, 400, 300, 0}, {200, 400, 150, 0}}}) {
    in()->drawingArea = c.area;
    ZRRecalcSubplotDrawingArea(in());
    const ZRRect &w = subplot(3).scale.outer;
    EXPECT_EQ(w.x0, c.window3.x0);
    EXPECT_EQ(w.x1, c.window3.x1);
    EXPECT_EQ(w.y0, c.window3.y0);
    EXPECT_EQ(w.y1, c.window3.y1);
  }
}

TEST_F(SubplotTest, AFreeLayoutKeepsEachSubplotsOwnWindow) {
  grid(2, 1);
  in()->freeLayout = 1;
  ZRSetWindow(&subplot(1).scale, 10, 90, 20, 60);
  // The outer window keeps its own x1 of 90 instead of a cell of the 1000-wide area, and the inner
  // window is derived from it with these margins.
  ZRSetWindowMargins(&subplot(1).scale, 1, 1, 1, 1); // the inner window follows the outer
  in()->drawingArea = {0, 1000, 0, 1000};
  ZRRecalcSubplotDrawingArea(in());
  EXPECT_EQ(subplot(1).scale.outer.x1, 90);
  EXPECT_EQ(subplot(1).scale.inner.x0, 22);
}

TEST_F(SubplotTest, ResettingSubplotsLeavesOneEmptySubplot) {
  grid(2, 3);
  in()->drawingArea = {0, 600, 0, 400};
  in()->freeLayout = 1;
  ctx->consoleSubplot = 4;
  // With 0 the reset leaves one subplot, ends the free layout and the console subplot, and keeps
  // the drawing area, so the window spans all 600 units.
  ZRInitSubPlots(ctx, id, 0);
  EXPECT_EQ(in()->rows * in()->columns, 1);
  EXPECT_EQ(in()->freeLayout, 0);
  EXPECT_EQ(ctx->consoleSubplot, 0);
  EXPECT_EQ(subplot(0).scale.outer.x1, 600); // the area was kept
  EXPECT_EQ(subplot(0).figure, ZRFigureNone);
  ZRInitSubPlots(ctx, id, 1);
  // With 1 the area is reset as well.
  EXPECT_EQ(subplot(0).scale.outer.x1, 1);
}

// The elements of `_ppl` in the current frame: their first values, NaN for empty arrays.
std::vector<double> subplotParams(ZRContext *ctx, int32_t id) {
  int32_t size = 0;
  void *data = nullptr;
  if (ZRV_GetVariable(store(ctx), id, 0, 101, &size, &data) != 0 || size == 0) return {};
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  // Pushes the stored list and explodes it into n objects; depth n - 1 is element 0, so reading
  // from the deepest down yields list order, and removing the n objects restores the stack.
  EXPECT_EQ(KRN_PushObject(krn, static_cast<const double *>(data)), 0);
  int32_t n = 0;
  EXPECT_EQ(KRN_ExplodeList(krn, &n), 0);
  std::vector<double> values;
  for (int32_t depth = n - 1; depth >= 0; --depth) {
    int32_t m = 0, k = 0;
    double *re = nullptr;
    EXPECT_EQ(KRN_GetMatrix(krn, depth, &m, &k, &re, nullptr), 0);
    values.push_back(m * k > 0 ? re[0] : NAN);
  }
  KRN_RemoveObjects(krn, 0, n);
  return values;
}

TEST_F(SubplotTest, SubplotParametersAreStoredAsListElements) {
  // Clears the instance's variables into frame 0 so the parameter list starts empty.
  ASSERT_EQ(ZRV_ClearVariables(store(ctx), id), 0);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  uint32_t top = 0, after = 0;
  // Records the kernel stack top; each ZRSetSubplotParam must pop its value.
  KRN_GetContext(krn, &top);
  ASSERT_EQ(KRN_PushReal(krn, 5), 0);
  // Index 2 on an empty list grows it to three elements, the first two empty.
  ASSERT_EQ(ZRSetSubplotParam(ctx, id, 2), 0);
  std::vector<double> p = subplotParams(ctx, id);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(std::isnan(p[0]) && std::isnan(p[1]));
  EXPECT_EQ(p[2], 5);
  ASSERT_EQ(KRN_PushReal(krn, 7), 0);
  ASSERT_EQ(ZRSetSubplotParam(ctx, id, 0), 0);
  ASSERT_EQ(KRN_PushReal(krn, 8), 0);
  ASSERT_EQ(ZRSetSubplotParam(ctx, id, 1), 0);
  p = subplotParams(ctx, id);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[1], 8);
  EXPECT_EQ(p[2], 5);
  ASSERT_EQ(KRN_PushReal(krn, 9), 0);
  ASSERT_EQ(ZRSetSubplotParam(ctx, id, -1), 0); // only dropped
  EXPECT_EQ(subplotParams(ctx, id).size(), 3u);
  KRN_GetContext(krn, &after);
  EXPECT_EQ(after, top); // every value consumed
  // A figure shown in a subplot of an initialised instance clears that subplot's parameter.
  in()->initialised = 1;
  ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 0, first, 1), 0);
  p = subplotParams(ctx, id);
  EXPECT_TRUE(std::isnan(p[0]));
  EXPECT_EQ(p[1], 8);
  KRN_GetContext(krn, &after);
  EXPECT_EQ(after, top);
}

TEST_F(SubplotTest, AParameterCannotBeStoredWithoutFrames) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  uint32_t top = 0, after = 0;
  KRN_GetContext(krn, &top);
  ASSERT_EQ(KRN_PushReal(krn, 5), 0);
  // Without ClearVariables the group has no frames; the call fails but still pops the value.
  EXPECT_EQ(ZRSetSubplotParam(ctx, id, 0), ZRErrNonexistentUndoSet);
  KRN_GetContext(krn, &after);
  EXPECT_EQ(after, top);
}

} // namespace
