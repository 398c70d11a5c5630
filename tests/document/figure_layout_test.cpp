// Figure layout and making: grid sizes and subplot windows, grid changes that keep the subplots
// in place, free layouts following their springs (and staying finite where every spring
// weight is 0), the figure snapshot in `_pl`, and undo and redo over many user actions
// bringing back variables and the figure.
#include "tests/document/document_fixture.h"

#include <cmath>

namespace {

class LayoutTest : public ::testing::Test {
protected:
  DocBlock b;
  int32_t id = -1;
  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(b.load(kDocument, &id), 0) << b.err;
    ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  }
  ZRInstance *in() { return ZRGetInstance(b.ctx, id); }
  std::vector<double> window(int32_t k) {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ZRGetWindow(&in()->subplots[k].scale, &x0, &x1, &y0, &y1);
    return {x0, x1, y0, y1};
  }
  int32_t figure(const char *name) {
    for (int32_t offset = -1;;) {
      const char *text = nullptr;
      int32_t n = 0;
      if (ZR_GetNextEntry(b.ctx, id, 'f', &offset, &text, &n, nullptr, nullptr) != 0) return -9;
      if (text && std::string(text, static_cast<size_t>(n)) == name) return offset;
    }
  }
  double real(const char *name) { return storedReal(b.ctx, id, nameIdOf(b.ctx, name)); }
  std::vector<double> layoutSnapshot() { return storedMatrix(b.ctx, id, 100); }

  static constexpr const char *kDocument =
      "variables n\n"
      "init n = zero\n"
      "menu \"Step\" n = step(n)\n"
      "functions {@\n"
      "function n = zero\n  n = 0;\n"
      "function n = step(n)\n  n = n + 1;\n"
      "function draw(n)\n"
      "@}\n"
      "figure \"First\"\n"
      "draw draw(n)\n"
      "figure \"Second\"\n"
      "draw draw(n)\n";
};

TEST_F(LayoutTest, GridsAreLimitedTo25Subplots) {
  struct Case {
    int32_t rows, columns, wantRows, wantColumns;
  };
  const Case cases[] = {{6, 5, 5, 5}, {3, 9, 3, 8}, {25, 1, 25, 1}, {2, 2, 2, 2}, {0, 3, 1, 3}};
  for (const Case &c : cases) {
    ZRSetSubPlotArray(b.ctx, id, c.rows, c.columns);
    EXPECT_EQ(in()->rows, c.wantRows) << c.rows << "x" << c.columns;
    EXPECT_EQ(in()->columns, c.wantColumns) << c.rows << "x" << c.columns;
  }
}

TEST_F(LayoutTest, GridCellsSplitTheDrawingArea) {
  ZR_SetDrawingArea(&b.ctx, id, 0, 400, 0, 300);
  ZRSetSubPlotArray(b.ctx, id, 2, 2);
  EXPECT_EQ(window(3), (std::vector<double>{200, 400, 150, 300}));
  ZR_SetDrawingArea(&b.ctx, id, 0, 400, 300, 0);
  EXPECT_EQ(window(3), (std::vector<double>{200, 400, 150, 0}));
}

TEST_F(LayoutTest, GrowingTheGridKeepsTheSubplotsInPlace) {
  ZRSetSubPlotArray(b.ctx, id, 1, 2);
  ASSERT_EQ(ZRSetSubPlot(b.ctx, id, 0, 1, figure("Second"), 1), 0);
  const int32_t first = in()->subplots[0].figure;
  ZRSetSubPlotArray(b.ctx, id, 2, 2);
  EXPECT_EQ(in()->subplots[0].figure, first);
  EXPECT_EQ(in()->subplots[1].figure, figure("Second"));
  EXPECT_EQ(in()->subplots[2].figure, ZRFigureNone);
  EXPECT_EQ(in()->subplots[3].figure, ZRFigureNone);
  // Shrinking with subplot 1 selected keeps its figure in the single subplot.
  in()->selection = 2;
  ZRSetSubPlotArray(b.ctx, id, 1, 1);
  EXPECT_EQ(in()->subplots[0].figure, figure("Second"));
  EXPECT_EQ(in()->selection, 0u);
}

TEST_F(LayoutTest, FreeLayoutsFollowTheirSprings) {
  ZR_SetDrawingArea(&b.ctx, id, 0, 400, 0, 300);
  ZRSetSubPlotArray(b.ctx, id, 1, 2);
  ZR_MakeSubPlotsFree(b.ctx, id, 0); // proportional
  uint8_t fixed = 0, proportional = 0;
  EXPECT_EQ(ZR_AreSubPlotsFree(b.ctx, id, &fixed, &proportional), 1);
  EXPECT_EQ(proportional, 1);
  EXPECT_EQ(in()->rows, 2);
  EXPECT_EQ(in()->columns, 1);
  ZR_SetDrawingArea(&b.ctx, id, 0, 800, 0, 300);
  EXPECT_EQ(window(1), (std::vector<double>{400, 800, 0, 300}));
  ZR_MakeSubPlotsFree(b.ctx, id, 1); // fixed: the windows stay where they are
  ZR_SetDrawingArea(&b.ctx, id, 0, 1000, 0, 500);
  EXPECT_EQ(window(1), (std::vector<double>{400, 800, 0, 300}));
  EXPECT_EQ(layoutSnapshot().size(), 2u + 2 * 10);
  // A window that fills the area with springs whose weights are all 0 keeps its size.
  for (double &s : in()->springs[1]) s = 0.5;
  in()->springs[1][1] = in()->springs[1][4] = 1;
  ZRSetWindow(&in()->subplots[1].scale, 0, 1000, 0, 500);
  ZR_SetDrawingArea(&b.ctx, id, 0, 600, 0, 400);
  for (double v : window(1)) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(window(1), (std::vector<double>{0, 1000, 0, 500}));
  // Back to a grid.
  ZRSetSubPlotArray(b.ctx, id, 1, 1);
  EXPECT_EQ(ZR_AreSubPlotsFree(b.ctx, id, &fixed, &proportional), 0);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(proportional, 0);
}

// The y springs belong to the top margin, the window and the bottom margin whichever way y
// grows (y0 is the top edge: the smaller value with y down, the larger with y up): an area 300
// tall grows to 500 under a window 100 below its top and 100 tall.
TEST_F(LayoutTest, YSpringsFollowTheirEdgesWithYDownAndUp) {
  struct Case {
    bool yUp;
    double springs[3]; // top margin, window, bottom margin
    double top, bottom; // the window's new y0 and y1
  };
  const Case cases[] = {
      {false, {0, 0.5, 1}, 300, 400}, // the top margin takes the change
      {true, {0, 0.5, 1}, 200, 100},
      {false, {1, 0.5, 0}, 100, 200}, // the bottom margin takes it
      {true, {1, 0.5, 0}, 400, 300},
      {false, {0.5, 0.5, 0.25}, 140, 280}, // shared by weight: 1/5 above, 2/5 within, 2/5 below
      {true, {0.5, 0.5, 0.25}, 360, 220},
  };
  ZRDrawCallbacks up = nullPlotCB;
  up.yAxisUp = 1;
  for (const Case &c : cases) {
    ZR_SetPlotCallbacks(b.ctx, c.yUp ? &up : &nullPlotCB);
    ZR_SetDrawingArea(&b.ctx, id, 0, 400, c.yUp ? 300 : 0, c.yUp ? 0 : 300);
    ZRSetSubPlotArray(b.ctx, id, 1, 2);
    ZR_MakeSubPlotsFree(b.ctx, id, 0);
    for (double &s : in()->springs[1]) s = 0.5;
    for (int32_t k = 0; k < 3; ++k) in()->springs[1][3 + k] = c.springs[k];
    if (c.yUp) ZRSetWindow(&in()->subplots[1].scale, 0, 400, 200, 100);
    else ZRSetWindow(&in()->subplots[1].scale, 0, 400, 100, 200);
    ZR_SetDrawingArea(&b.ctx, id, 0, 400, c.yUp ? 500 : 0, c.yUp ? 0 : 500);
    const std::vector<double> w = window(1);
    const std::string what = std::string(c.yUp ? "y up" : "y down") + " springs " +
                             std::to_string(c.springs[0]) + " " + std::to_string(c.springs[2]);
    EXPECT_EQ(w[0], 0) << what;
    EXPECT_EQ(w[1], 400) << what;
    EXPECT_NEAR(w[2], c.top, 1e-9) << what;
    EXPECT_NEAR(w[3], c.bottom, 1e-9) << what;
    ZRSetSubPlotArray(b.ctx, id, 1, 1);
  }
  ZR_SetPlotCallbacks(b.ctx, &nullPlotCB);
}

TEST_F(LayoutTest, TheSnapshotHoldsSixValuesPerGridSubplot) {
  ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, id, 1, 2), 0);
  const std::vector<double> pl = layoutSnapshot();
  ASSERT_EQ(pl.size(), 14u);
  EXPECT_EQ(pl[0], 1);
  EXPECT_EQ(pl[1], 2);
  EXPECT_EQ(pl[2], figure("First"));
  EXPECT_EQ(pl[8], ZRFigureNone);
}

TEST_F(LayoutTest, UndoAndRedoOverFifteenActions) {
  int32_t menu = -1;
  const char *text = nullptr;
  int32_t n = 0;
  ASSERT_EQ(ZR_GetNextEntry(b.ctx, id, 'm', &menu, &text, &n, nullptr, nullptr), 0);
  // Fifteen actions: steps of n, grid changes and figure choices, in turn.
  struct State {
    double n;
    int32_t rows, columns, figure0;
  };
  std::vector<State> states{{real("n"), in()->rows, in()->columns, in()->subplots[0].figure}};
  for (int k = 0; k < 15; ++k) {
    switch (k % 3) {
    case 0:
      ASSERT_EQ(ZR_ExecMenuCmd(&b.ctx, id, menu), ZRRedraw) << b.err;
      break;
    case 1:
      ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, id, 1 + (k / 3) % 2, 1 + k % 2), 0);
      break;
    default:
      ZRSetSubPlotArray(b.ctx, id, 1, 1); // a choice in a single subplot, as one action
      ASSERT_EQ(ZR_SetSubPlot(&b.ctx, id, figure(k % 2 ? "First" : "Second")), 0);
      break;
    }
    states.push_back({real("n"), in()->rows, in()->columns, in()->subplots[0].figure});
  }
  EXPECT_EQ(states.back().n, 5);
  for (int k = 15; k > 0; --k) {
    ASSERT_EQ(ZR_Undo(&b.ctx, id), ZRRedraw) << k;
    const State &s = states[static_cast<size_t>(k - 1)];
    EXPECT_EQ(real("n"), s.n) << k;
    EXPECT_EQ(in()->rows, s.rows) << k;
    EXPECT_EQ(in()->columns, s.columns) << k;
    EXPECT_EQ(in()->subplots[0].figure, s.figure0) << k;
  }
  EXPECT_EQ(ZR_Undo(&b.ctx, id), 0); // nothing more to undo
  for (int k = 1; k <= 15; ++k) {
    ASSERT_EQ(ZR_Redo(&b.ctx, id), ZRRedraw) << k;
    const State &s = states[static_cast<size_t>(k)];
    EXPECT_EQ(real("n"), s.n) << k;
    EXPECT_EQ(in()->rows, s.rows) << k;
    EXPECT_EQ(in()->columns, s.columns) << k;
    EXPECT_EQ(in()->subplots[0].figure, s.figure0) << k;
  }
  EXPECT_EQ(ZR_Redo(&b.ctx, id), 0);
}

TEST_F(LayoutTest, KeysUndoAndChangeTheGrid) {
  int32_t menu = -1;
  ASSERT_EQ(ZR_GetNextEntry(b.ctx, id, 'm', &menu, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ZR_ExecMenuCmd(&b.ctx, id, menu), ZRRedraw);
  EXPECT_EQ(real("n"), 1);
  EXPECT_EQ(ZR_Keydown(&b.ctx, id, 'z'), ZRRedraw);
  EXPECT_EQ(real("n"), 0);
  EXPECT_EQ(ZR_Keydown(&b.ctx, id, 'Z'), ZRRedraw);
  EXPECT_EQ(real("n"), 1);
  ZRSetSubPlotArray(b.ctx, id, 4, 1);
  EXPECT_EQ(ZR_Keydown(&b.ctx, id, 'k'), ZRRedraw); // at the limit: still 4 rows
  EXPECT_EQ(in()->rows, 4);
  EXPECT_EQ(ZR_Keydown(&b.ctx, id, 'j'), ZRRedraw);
  EXPECT_EQ(in()->rows, 3);
  EXPECT_EQ(ZR_Keydown(&b.ctx, id, 'x'), ZRNoMoreElements);
  // "-" on the first figure of the menu shows the last.
  ZRSetSubPlotArray(b.ctx, id, 1, 1);
  ASSERT_EQ(ZR_SetSubPlot(&b.ctx, id, figure("First")), 0);
  EXPECT_EQ(ZR_Keydown(&b.ctx, id, '-'), ZRRedraw);
  EXPECT_EQ(in()->subplots[0].figure, figure("Second"));
  EXPECT_EQ(ZR_Keydown(&b.ctx, id, '+'), ZRRedraw);
  EXPECT_EQ(in()->subplots[0].figure, figure("First"));
}

int marks = 0;
void countMark(double, double, double, double, uint8_t, void *) { ++marks; }

TEST_F(LayoutTest, SelectionMarksNeedARedrawWithoutReverseVideo) {
  ZRSetSubPlotArray(b.ctx, id, 2, 2);
  EXPECT_EQ(ZR_SelectAllSubPlots(b.ctx, id, 1), ZRRedraw); // the empty drawing record
  EXPECT_EQ(in()->selection, 15u);
  EXPECT_EQ(ZR_GetSelectedSubPlot(b.ctx, id), -1);
  ZRDrawCallbacks cb{};
  cb.drawRevSelectionRect = countMark;
  ZR_SetPlotCallbacks(b.ctx, &cb);
  marks = 0;
  EXPECT_EQ(ZRSetSubPlotSelection(b.ctx, id, 4, 1), 0);
  EXPECT_EQ(marks, 3); // three marks erased, one left as it was
  EXPECT_EQ(ZR_GetSelectedSubPlot(b.ctx, id), 2);
  ZR_SetPlotCallbacks(b.ctx, &nullPlotCB);
}

TEST(IdleTest, TheIdleHandlerSetsItsNextTimeAndStopsAfterAFailure) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  int32_t id = -1;
  ASSERT_EQ(b.load("variables n\ninit n = zero\nidle (n, _idlerate) = tick(n)\n"
                   "functions {@\nfunction n = zero\n  n = 0;\n"
                   "function (n, r) = tick(n)\n  n = n + 1; r = 0.5;\n  if n == 3, error('stop'); end\n@}\n",
                   &id),
            0);
  ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  EXPECT_EQ(ZR_DoesIdleHandlerExist(b.ctx, id), 1);
  EXPECT_EQ(ZR_Idle(&b.ctx, id), 0); // no figure to remake
  EXPECT_EQ(ZR_GetIdleNextTime(b.ctx, id), 0.5); // the idle clock reads 0 without a time source
  EXPECT_EQ(ZR_Idle(&b.ctx, id), 0);
  EXPECT_NE(ZR_Idle(&b.ctx, id), 0); // the third call fails ...
  b.err.clear();
  EXPECT_EQ(ZR_Idle(&b.ctx, id), 0); // ... and idle stays off
  EXPECT_EQ(b.err, "");
  EXPECT_EQ(ZR_GetIdleNextTime(b.ctx, 99), -1.0);
}

} // namespace
