// Figure snapshots and the selection: `_pl` of a free layout, a snapshot restored after the
// figure changed, snapshots of the wrong shape (a data file from elsewhere) ignored without
// reading past them, and the selection marks drawn through whichever callback the host has.
#include "tests/document/document_fixture.h"

#include <cmath>
#include <limits>

namespace {

// Counts the selection drawing calls of a host.
struct MarkCounter {
  // Each field counts one kind of call: reverse and reverseOff split the reverse-video callback by
  // its on flag, rect counts the selection rectangle callback, and lines counts only the
  // qualifying line calls.
  int reverse = 0, reverseOff = 0, rect = 0, lines = 0;
};
// The callbacks reach their counts through this global rather than through plot user data; each
// host case points it at a fresh MarkCounter before installing the callbacks, and it is reset to
// nullptr after the loop.
MarkCounter *counter = nullptr;
void reverseRect(double, double, double, double, uint8_t on, void *) { ++(on ? counter->reverse : counter->reverseOff); }
void selectionRect(double, double, double, double, void *) { ++counter->rect; }
void lines(const double *, const double *, int32_t n, const ZRDrawAttr *attr, void *) {
  // Only five-point lines drawn with the selStyle attribute count, so other line drawing, such as
  // each figure's plot(1:3), is not taken for a selection mark.
  if (n == 5 && attr == &selStyle) ++counter->lines;
}

// Two figures that both draw plot(1:3), made once in SetUp, so the snapshots and selection marks
// have subplots with real scales.
class SnapshotTest : public ::testing::Test {
protected:
  DocBlock b;
  int32_t id = -1;
  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(b.load("variables n\nfunctions {@\nfunction draw\n  plot(1:3);\n@}\n"
                     "figure \"First\"\ndraw draw\nfigure \"Second\"\ndraw draw\n",
                     &id),
              0)
        << b.err;
    ASSERT_EQ(ZR_MakeSubPlots(&b.ctx, id), 0) << b.err;
  }
  ZRInstance *in() { return ZRGetInstance(b.ctx, id); }
  std::vector<double> layoutSnapshot() { return storedMatrix(b.ctx, id, 100); }
  // Pushes a 1 × n matrix onto the KRN stack, fills it, stores it as variable 100 (the one
  // layoutSnapshot reads) and pops it; an empty vector gives a 1 × 0 matrix.
  void storeLayout(const std::vector<double> &v) {
    KRNContext *krn = ZR_GetKRNPtr(b.ctx);
    double *re = nullptr;
    ASSERT_EQ(KRN_PushMatrix(krn, 1, static_cast<int32_t>(v.size()), &re, nullptr), 0);
    std::copy(v.begin(), v.end(), re);
    ASSERT_EQ(ZRSetZRVar(b.ctx, id, 0, 100, 0), 0);
    KRN_RemoveObjects(krn, 0, 1);
  }
};

TEST_F(SnapshotTest, AFreeLayoutKeepsTenValuesPerSubplot) {
  ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, id, 1, 3), 0);
  ZR_MakeSubPlotsFree(b.ctx, id, 0);
  ZRSaveCurrentFigureProps(b.ctx, id);
  const std::vector<double> pl = layoutSnapshot();
  ASSERT_EQ(pl.size(), 32u);
  // Two header values (rows 1, columns 3) then ten per subplot: 2 + 3 × 10 = 32, and (32 − 2) / 3
  // = 10.
  EXPECT_EQ((pl.size() - 2) / static_cast<size_t>(pl[0] * pl[1]), 10u);
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  ZRGetWindow(&in()->subplots[2].scale, &x0, &x1, &y0, &y1);
  // Subplot 2's ten values fill 22 to 31, and their last four, from 28, are its window.
  EXPECT_EQ(std::vector<double>(pl.begin() + 28, pl.end()), (std::vector<double>{x0, x1, y0, y1}));
}

TEST_F(SnapshotTest, ASnapshotBringsTheFigureBack) {
  ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, id, 2, 1), 0);
  // The selection is a bit mask, so 2 selects subplot 1; a grid subplot k's second snapshot value,
  // at 2 + 6k + 1, carries bit 0x20000 when it is selected.
  ZRSetSubPlotSelection(b.ctx, id, 2, 0);
  ZRSaveCurrentFigureProps(b.ctx, id);
  const std::vector<double> saved = layoutSnapshot();
  EXPECT_EQ(static_cast<uint32_t>(saved[2 + 6 + 1]) & 0x20000, 0x20000u); // subplot 1 selected
  EXPECT_EQ(static_cast<uint32_t>(saved[2 + 1]) & 0x20000, 0u);
  const int32_t figure0 = in()->subplots[0].figure;

  // Grid and selection are changed first so the restore has something to bring back.
  ZRSetSubPlotArray(b.ctx, id, 1, 1);
  ZRSetSubPlotSelection(b.ctx, id, 0, 0);
  RestoreFigureProps(b.ctx, id);
  EXPECT_EQ(in()->rows, 2);
  EXPECT_EQ(in()->columns, 1);
  EXPECT_EQ(in()->selection, 2u);
  EXPECT_EQ(in()->subplots[0].figure, figure0);
  // Making without saving the figure keeps the restored state from being replaced before the fresh
  // save is compared with the saved snapshot.
  ASSERT_EQ(ZRMakeSubPlotsNoSaveFig(&b.ctx, id), 0) << b.err; // as undo does: the scales drawn again
  ZRSaveCurrentFigureProps(b.ctx, id);
  EXPECT_EQ(layoutSnapshot(), saved);
}

TEST_F(SnapshotTest, SnapshotsOfTheWrongShapeAreIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Too short, a NaN or negative row count, 30 rows (over the 25-subplot limit), too few values
  // for 5 × 6 or 2 × 2, and sizes whose products are not finite: each leaves the 1 × 2 grid.
  const std::vector<std::vector<double>> damaged = {
      {},
      {1},
      {nan, 1, 0, 0, 0, 0, 0, 0},
      {30, 1, 0, 0, 0, 0, 0, 0},
      {5, 6, 0, 0},
      {2, 2, 0, 0, 0, 0, 0, 0},
      {-1, 1, 0, 0, 0, 0, 0, 0},
      {1e300, 1e300},
  };
  ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, id, 1, 2), 0);
  for (const std::vector<double> &v : damaged) {
    storeLayout(v);
    RestoreFigureProps(b.ctx, id);
    EXPECT_EQ(in()->rows, 1) << v.size();
    EXPECT_EQ(in()->columns, 2) << v.size();
  }
  // Values of the right shape but out of range give no figure and no options.
  storeLayout({1, 1, nan, -1, 0, 0, 0, 0});
  RestoreFigureProps(b.ctx, id);
  EXPECT_EQ(in()->rows, 1);
  EXPECT_EQ(in()->columns, 1);
  EXPECT_EQ(in()->subplots[0].figure, ZRFigureNone);
}

TEST_F(SnapshotTest, SelectionMarksUseTheHostsCallbacks) {
  struct Host {
    bool reverse, rect, lines;
    int32_t status;
    MarkCounter expected;
  };
  // Selecting subplots 0 and 1 of three, then only 1: two marks on, then one erased.
  const Host hosts[] = {
      {true, true, true, 0, {2, 1, 0, 0}},
      {false, true, true, ZRRedraw, {0, 0, 3, 0}},
      {false, false, true, ZRRedraw, {0, 0, 0, 3}},
      {false, false, false, ZRRedraw, {0, 0, 0, 0}},
  };
  ASSERT_EQ(ZR_SetSubPlotArray(&b.ctx, id, 1, 3), 0);
  for (const Host &h : hosts) {
    ZRDrawCallbacks cb{};
    cb.drawRevSelectionRect = h.reverse ? reverseRect : nullptr;
    cb.drawSelectionRect = h.rect ? selectionRect : nullptr;
    cb.drawLines = h.lines ? lines : nullptr;
    MarkCounter seen;
    counter = &seen;
    ZR_SetPlotCallbacks(b.ctx, &cb);
    // Clearing the selection gives every host the same start, so the counts compare.
    ZRSetSubPlotSelection(b.ctx, id, 0, 0);
    EXPECT_EQ(ZRSetSubPlotSelection(b.ctx, id, 3, 1), h.status);
    EXPECT_EQ(ZRSetSubPlotSelection(b.ctx, id, 2, 1), h.status);
    EXPECT_EQ(ZRSetSubPlotSelection(b.ctx, id, 2, 1), h.status); // unchanged: nothing drawn
    EXPECT_EQ(in()->selection, 2u);
    EXPECT_EQ(seen.reverse, h.expected.reverse);
    EXPECT_EQ(seen.reverseOff, h.expected.reverseOff);
    EXPECT_EQ(seen.rect, h.expected.rect);
    EXPECT_EQ(seen.lines, h.expected.lines);
    ZR_SetPlotCallbacks(b.ctx, nullptr);
  }
  counter = nullptr;
  // A known instance answers 1 even with null outputs; an unknown id answers 0.
  EXPECT_EQ(ZR_GetSubPlotArray(b.ctx, id, nullptr, nullptr), 1);
  int32_t rows = 0, columns = 0;
  EXPECT_EQ(ZR_GetSubPlotArray(b.ctx, 99, &rows, &columns), 0);
}

} // namespace
