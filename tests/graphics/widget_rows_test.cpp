// The widget rows of a subplot through the renderer and the recording host: rows centred or
// scrolled in the plot area, columns with and without tab stops, the layout each widget writes
// into its record, the drawing of sliders, boxes, buttons, menus and text fields; and the hit
// functions that the click and drag conversions use, against their worked examples.
#include <cmath>

#include "graphics/widgets.h"
#include "plot_command_fixture.h"
#include "tests/graphics/draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

struct WidgetRowsTest : PlotCommandTest {
  RecordingHost host;
  // A widget panel (no data mapping) with an inner window 300 wide and 200 high.
  ZRScale panel = MakeDrawScale({20, 320, 30, 230}, {0, 330, 0, 240}, 0, 1, 0, 1);
  std::vector<double> scratch = std::vector<double>(256);

  void SetUp() override {
    PlotCommandTest::SetUp();
    panel.valid = 0;
    panel.limitState[1] = ZRLimitNone; // rows that fitted so far, at scroll position 0
    panel.yOffset = 0;
    host.charHeight = 17; // rows 20 high (1.2 × 17 truncated), boxes 6.8 high
    host.charWidth = 10;
    host.cb.drawPixmap = nullptr; // bevels and thumbs as polylines
  }
  double *records() { return ZRGetPlotStreamData(ctx); }
  // Renders the panel (with a text field being edited: its subplot, record, caret, selection end).
  void render(uint8_t layoutOnly = 0, const int32_t *editing = nullptr) {
    host.clear();
    int32_t offset = 0;
    ZRRenderPlot(records(), ctx->streamUsed, scratch.data(), 256, &panel, &offset, nullptr, nullptr, nullptr, nullptr,
                 nullptr, editing, layoutOnly, &host.cb, host.ud());
  }
  // Data slot k of the n-th record after the start record.
  double slot(int32_t n, int32_t k) {
    int32_t at = ZRNextPlotRecord(records(), ctx->streamUsed, 0);
    for (int32_t i = 0; i < n; ++i) at = ZRNextPlotRecord(records(), ctx->streamUsed, at);
    return records()[at + ZRRecData + k];
  }
  std::vector<std::string> texts() { return host.lines("text"); }
};

TEST_F(WidgetRowsTest, RowsThatFitAreCentred) {
  ASSERT_EQ(run("slider(sprintf('a\\nb\\nc'), [1; 2; 3], [0 10])"), 0);
  render();
  // First centre at y0 + (200 - 2 × 20) / 2.
  EXPECT_EQ(slot(0, 5), 30 + 80 - 6.8);
  EXPECT_EQ(slot(0, 6), 30 + 80 + 6.8);
  EXPECT_EQ(slot(2, 5), 30 + 120 - 6.8);
  EXPECT_EQ(panel.limitState[1], ZRLimitNone);
  for (const std::string &t : texts()) EXPECT_EQ(t.find("\"...\""), std::string::npos) << t;
  // A slider alone on its row spans from column 1 to the window's right edge less 3; columns are
  // 150 wide (300 / 2).
  EXPECT_EQ(slot(0, 3), 170);
  EXPECT_EQ(slot(0, 4), 317);
}

TEST_F(WidgetRowsTest, RowsThatDoNotFitScroll) {
  ASSERT_EQ(run("text(sprintf('1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n10\\n11'))"), 0);
  ASSERT_EQ(run("pushbutton('last')"), 0);
  render();
  // Twelve rows of 20 in 200: centred the first would be at y0 - 10; max y = 20 + 2 × 10.
  EXPECT_EQ(panel.limitState[1], ZRLimitExplicit);
  EXPECT_EQ(panel.yOffset, 0);
  EXPECT_EQ(panel.max[1], 40);
  EXPECT_EQ(texts()[0], "text 20 40 align=1 \"1\"");
  EXPECT_EQ(texts().back(), "text 320 230 align=6 \"...\"");
  panel.yOffset = 40;
  render();
  EXPECT_EQ(texts()[0], "text 20 0 align=1 \"1\"");
  EXPECT_EQ(texts().back(), "text 320 15 align=2 \"...\"");
  // An offset beyond the range is brought back to it.
  panel.yOffset = 100;
  render();
  EXPECT_EQ(panel.yOffset, 40);
}

TEST_F(WidgetRowsTest, RowsGrowUpwardWhenYDoes) {
  panel = MakeDrawScale({20, 320, 230, 30}, {0, 330, 240, 0}, 0, 1, 0, 1);
  panel.valid = 0;
  ASSERT_EQ(run("slider(sprintf('a\\nb\\nc'), [1; 2; 3], [0 10])"), 0);
  render();
  EXPECT_EQ(slot(0, 5), 230 - 80 - 6.8);
  EXPECT_EQ(slot(2, 5), 230 - 120 - 6.8);
}

TEST_F(WidgetRowsTest, ColumnsAndTabStops) {
  const double stops[2] = {40, 110};
  EXPECT_EQ(CalcTab(0, 300, 2, nullptr, 0, 1), 150);
  EXPECT_EQ(CalcTab(0, 300, 5, nullptr, 0, 1), 80);
  EXPECT_EQ(CalcTab(0, 300, 5, nullptr, 0, 4), 320); // beyond the window
  EXPECT_EQ(CalcTab(10, 300, 2, stops, 2, 0), 10);
  EXPECT_EQ(CalcTab(10, 300, 2, stops, 2, 2), 120);
  EXPECT_EQ(CalcTab(10, 300, 2, stops, 2, 3), 190);
  EXPECT_EQ(CalcTab(10, 300, 2, stops, 1, 3), 130);
  EXPECT_EQ(CalcInvTab(10, 300, 130, 3, stops, 2), 2);
  EXPECT_EQ(CalcInvTab(10, 300, 5, 3, stops, 2), -1);
  EXPECT_EQ(CalcInvTab(10, 300, 500, 3, stops, 2), -1);
  EXPECT_EQ(CalcInvTab(10, 300, NAN, 3, stops, 2), -1);
  // Beyond the stops columns repeat the last width; many columns take no longer to search.
  EXPECT_EQ(CalcInvTab(10, 300, 500, 2000000000, stops, 2), 7);
  EXPECT_EQ(CalcInvTab(0, 300, 1000, 2000000000, nullptr, 0), 12);
  EXPECT_EQ(CalcInvTab(0, 300, 1000, 12, nullptr, 0), -1);
  // A template of pieces measured 40 and 70 pixels: stops 40 and 110.
  ASSERT_EQ(run("settabs(sprintf('xxxx\\txxxxxxx'))"), 0);
  ASSERT_EQ(run("slider(sprintf('a\\tb\\t'), [1; 2], [0 10])"), 0);
  render();
  EXPECT_EQ(slot(0, 1), 40);
  EXPECT_EQ(slot(0, 2), 110);
  // Tab position 0: bar from column 1 to column 2 less 3; tab position 2: columns 3 to 4 less 3.
  EXPECT_EQ(slot(1, 3), 60);
  EXPECT_EQ(slot(1, 4), 127);
  EXPECT_EQ(slot(2, 3), 200);
  EXPECT_EQ(slot(2, 4), 267);
  EXPECT_EQ(slot(1, 5), slot(2, 5)); // one row
  EXPECT_EQ(texts()[1], "text 130 130 align=1 \"b\"");
}

TEST_F(WidgetRowsTest, APanelDrawnWithPolylines) {
  ASSERT_EQ(run("slider('g', [5 20], [0 10], '', 'r')"), 0);
  ASSERT_EQ(run("button(sprintf('B\\tx\\ty'), 2, 'c')"), 0);
  ASSERT_EQ(run("button(sprintf('R\\tp\\tq'), 1, 'r')"), 0);
  ASSERT_EQ(run("popupmenu('M', {'one', 'three'}, 2)"), 0);
  render();
  // Four rows from y = 100; three columns of 100 (the box rows have a caption and two titles).
  const std::vector<std::string> want = {
      // The slider: label, groove (white face, then outline), the thumb at 5 (20 is beyond the range).
      "text 20 100 align=1 \"g\"",
      "lines style=0x27 rgb=ffffff n=5 120,93.2 317,93.2 317,106.8 120,106.8 120,93.2",
      "lines style=0x0 rgb=000000 n=5 120,93.2 317,93.2 317,106.8 120,106.8 120,93.2",
      "lines style=0x0 rgb=000000 n=5 218,107.8 219,107.8 219,92.2 218,92.2 218,107.8",
      // Check boxes x and y in columns 1 and 2; y (bit 1) is checked.
      "lines style=0x27 rgb=ffffff n=5 120,113.2 133.6,113.2 133.6,126.8 120,126.8 120,113.2",
      "lines style=0x0 rgb=000000 n=5 120,113.2 133.6,113.2 133.6,126.8 120,126.8 120,113.2",
      "text 140.4 120 align=1 \"x\"",
      "lines style=0x27 rgb=ffffff n=5 220,113.2 233.6,113.2 233.6,126.8 220,126.8 220,113.2",
      "lines style=0x0 rgb=000000 n=5 220,113.2 233.6,113.2 233.6,126.8 220,126.8 220,113.2",
      "lines style=0x0 rgb=000000 n=2 220,113.2 233.6,126.8",
      "lines style=0x0 rgb=000000 n=2 220,126.8 233.6,113.2",
      "text 240.4 120 align=1 \"y\"",
      "text 20 120 align=1 \"B\"",
      // Radio buttons, p selected.
      "ellipse 126.8 140 6.8 6.8 style=0x27 rgb=ffffff",
      "ellipse 126.8 140 6.8 6.8 style=0x0 rgb=000000",
      "ellipse 126.8 140 4.8 4.8 style=0x20 rgb=000000",
      "text 140.4 140 align=1 \"p\"",
      "ellipse 226.8 140 6.8 6.8 style=0x27 rgb=ffffff",
      "ellipse 226.8 140 6.8 6.8 style=0x0 rgb=000000",
      "text 240.4 140 align=1 \"q\"",
      "text 20 140 align=1 \"R\"",
      // The closed menu: box as wide as the widest item plus 2h, label, selected item.
      "lines style=0x27 rgb=ffffff n=5 120,151.5 183.6,151.5 183.6,168.5 120,168.5 120,151.5",
      "lines style=0x0 rgb=000000 n=5 120,151.5 183.6,151.5 183.6,168.5 120,168.5 120,151.5",
      "text 20 160 align=1 \"M\"",
      "text 126.8 160 align=1 \"three\"",
  };
  std::vector<std::string> got;
  for (const std::string &l : host.log)
    if (l.rfind("lines", 0) == 0 || l.rfind("ellipse", 0) == 0 || l.rfind("text", 0) == 0) got.push_back(l);
  EXPECT_EQ(got, want);
  EXPECT_EQ(slot(3, 5), 120); // the menu's layout
  EXPECT_EQ(slot(3, 8), 168.5);
}

TEST_F(WidgetRowsTest, AnOpenMenuIsDrawnLastWithItsItemUnderThePointer) {
  ASSERT_EQ(run("popupmenu('M', {'a', 'b', 'c'}, 2)"), 0);
  ASSERT_EQ(run("pushbutton('P')"), 0);
  int32_t first = ZRNextPlotRecord(records(), ctx->streamUsed, 0);
  records()[first + ZRRecData + 1] = 3; // open, pointer on item 3
  render();
  std::vector<std::string> got;
  for (const std::string &l : host.log)
    if (l.rfind("lines", 0) == 0 || l.rfind("text", 0) == 0) got.push_back(l);
  ASSERT_GE(got.size(), 6u);
  // The open box spans all three items, the selection (b) on the menu's row; item c is
  // highlighted and written in white.
  EXPECT_EQ(got[got.size() - 7], "lines style=0x27 rgb=ffffff n=5 170,94.5 193.6,94.5 193.6,145.5 170,145.5 170,94.5");
  EXPECT_EQ(got[got.size() - 5], "text 20 120 align=1 \"M\"");
  EXPECT_EQ(got[got.size() - 4], "text 176.8 103 align=1 \"a\"");
  EXPECT_EQ(got[got.size() - 3], "text 176.8 120 align=1 \"b\"");
  EXPECT_EQ(got[got.size() - 2], "lines style=0x20 rgb=000000 n=5 170,128.5 193.6,128.5 193.6,145.5 170,145.5 170,128.5");
  EXPECT_EQ(got.back(), "text 176.8 137 align=1 \"c\" rgb=ffffff");
}

TEST_F(WidgetRowsTest, TextFieldShowsTheSelectionOrTheCaret) {
  ASSERT_EQ(run("textfield('v', '%g', 12.5)"), 0);
  const int32_t at = ZRNextPlotRecord(records(), ctx->streamUsed, 0);
  int32_t editing[4] = {0, at, 1, 3};
  const auto drawWith = [&] { render(0, editing); };
  drawWith();
  // Field from column 1 to column 2 (150 wide), 0.8 row high; its box ends 3 before the next
  // column, the value "12.5" right-aligned 3 inside the box; the selection "2." (from the caret
  // 1 to the selection end 3) highlighted in yellow, then the frame over it.
  EXPECT_EQ(slot(0, 0), 170);
  EXPECT_EQ(slot(0, 1), 320);
  EXPECT_EQ(slot(0, 2), 122);
  EXPECT_EQ(slot(0, 3), 138);
  std::vector<std::string> lines = host.lines("lines");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "lines style=0x26 rgb=ffffff n=5 284,122 304,122 304,138 284,138 284,122");
  EXPECT_EQ(host.lines("text").back(), "text 314 130 align=2 \"12.5\" rgb=000000");
  // A caret beyond the text stands at its end; a selection end beyond it counts as the end.
  editing[2] = editing[3] = 40;
  drawWith();
  lines = host.lines("lines");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "lines style=0x0 rgb=000000 n=2 314,138 314,122");
  // Another subplot's editing state draws neither.
  editing[0] = 1;
  drawWith();
  EXPECT_EQ(host.lines("lines").size(), 2u);
}

// A white field on a white figure shows only by its frame: the white box, then its outline one
// unit wide in the field's colour, ending before the next column so that the next label stands
// apart from the value.
TEST_F(WidgetRowsTest, ATextFieldIsFramed) {
  ASSERT_EQ(run("textfield(sprintf('Low\\tHigh'), '%g', [1.5 2.25], 'r')"), 0);
  render();
  const std::vector<std::string> lines = host.lines("lines");
  ASSERT_EQ(lines.size(), 4u);
  // Tab positions 0 and 2 on one row of four 80-wide columns from x 20: fields at 100 ... 180
  // and 260 ... 340, the second label at 180.
  EXPECT_EQ(lines[0], "lines style=0x27 rgb=ffffff n=5 100,122 177,122 177,138 100,138 100,122");
  EXPECT_EQ(lines[1], "lines style=0x34 rgb=ff0000 n=5 100,122 177,122 177,138 100,138 100,122");
  EXPECT_EQ(lines[3], "lines style=0x34 rgb=ff0000 n=5 260,122 337,122 337,138 260,138 260,122");
  const std::vector<std::string> texts = host.lines("text");
  EXPECT_EQ(texts[1], "text 174 130 align=2 \"1.5\" rgb=ff0000");
  EXPECT_EQ(texts[2], "text 180 130 align=1 \"High\"");
}

// A value too wide for a narrow field stays inside its box: cut at its end with "…"; while it is
// edited, cut at its start, the caret and the selection where the value shows (a place cut off at
// the "…"'s edge). Texts are 10 wide a byte here, "…" 30.
TEST_F(WidgetRowsTest, AValueTooWideForItsFieldIsCutWithAnEllipsis) {
  // Stops 40 and 80 from x 20: the field from x 60 to 100, its box to 97, the value from 63 to 94
  // (room 31): only "…". Stops 40 and 120: room 71, "1234…"; wide columns: the whole value.
  struct Case {
    const char *tabs;
    const char *shown;
  };
  const Case cases[] = {
      {"settabs([4 4])", "text 94 130 align=2 \"\xE2\x80\xA6\" rgb=000000"},
      {"settabs([4 8])", "text 134 130 align=2 \"1234\xE2\x80\xA6\" rgb=000000"},
      {"settabs([4 20])", "text 254 130 align=2 \"123456789\" rgb=000000"},
  };
  for (const Case &c : cases) {
    openStream(); // a stream of its own
    ASSERT_EQ(run(c.tabs), 0);
    ASSERT_EQ(run("textfield('v', '%.0f', 123456789)"), 0);
    render();
    EXPECT_EQ(texts().back(), c.shown) << c.tabs;
  }
  // Edited: "…6789"; the caret at the end, then at a place cut off; a selection from a place cut
  // off to before the last byte.
  openStream();
  ASSERT_EQ(run("settabs([4 8])"), 0);
  ASSERT_EQ(run("textfield('v', '%.0f', 123456789)"), 0);
  const int32_t at = ZRNextPlotRecord(records(), ctx->streamUsed, ZRNextPlotRecord(records(), ctx->streamUsed, 0));
  int32_t editing[4] = {0, at, 9, 9};
  const auto drawWith = [&] { render(0, editing); };
  drawWith();
  EXPECT_EQ(texts().back(), "text 134 130 align=2 \"\xE2\x80\xA6" "6789\" rgb=000000");
  EXPECT_EQ(host.lines("lines").back(), "lines style=0x0 rgb=000000 n=2 134,138 134,122");
  editing[2] = editing[3] = 2;
  drawWith();
  EXPECT_EQ(host.lines("lines").back(), "lines style=0x0 rgb=000000 n=2 94,138 94,122");
  editing[2] = 1;
  editing[3] = 8;
  drawWith();
  const std::vector<std::string> lines = host.lines("lines");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "lines style=0x26 rgb=ffffff n=5 94,122 124,122 124,138 94,138 94,122");
}

TEST_F(WidgetRowsTest, TwoTextLinesTakeTwoRowsAlsoInLayoutOnly) {
  ASSERT_EQ(run("text(sprintf('a\\tb\\nc'))"), 0);
  ASSERT_EQ(run("pushbutton(sprintf('\\tp'))"), 0);
  render(1);
  EXPECT_TRUE(host.lines("text").empty());
  EXPECT_TRUE(host.lines("lines").empty());
  // Three rows from 110: the button's row is the third.
  EXPECT_EQ(slot(1, 2), 150 - 6.8);
  render();
  EXPECT_EQ(texts()[0], "text 20 110 align=1 \"a\"");
  EXPECT_EQ(texts()[1], "text 170 110 align=1 \"b\"");
  EXPECT_EQ(texts()[2], "text 20 130 align=1 \"c\"");
}

TEST_F(WidgetRowsTest, SlidersWithoutARangeOrRoomDrawNoThumb) {
  // A logarithmic range through 0, an empty range, and a window too narrow for the bar.
  ASSERT_EQ(run("slider('l', 1, [-1 10], 'l')"), 0);
  ASSERT_EQ(run("slider('e', 3, [3 3])"), 0);
  render();
  for (const std::string &l : host.lines("lines")) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
  EXPECT_EQ(host.lines("lines").size(), 4u); // two grooves, no thumb
  panel.inner.x1 = panel.inner.x0 + 2;
  render();
  for (const std::string &l : host.lines("lines")) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
}

TEST_F(WidgetRowsTest, BevelsAndThumbsAsGreyImages) {
  host.cb.drawPixmap = RecordingHost().cb.drawPixmap;
  host.clear();
  // Raised, 101 columns: a face row of 102 pixels stretched over the height, then the top line
  // over it and the bottom line from x0 + 1 one pixel lower; rows in pieces of at most 64 pixels.
  DrawRect3d(0, 100, 10, 20, &defDrawStyle, 0, &panel, &host.cb, host.ud());
  EXPECT_EQ(host.lines("pixmap"),
            (std::vector<std::string>{"pixmap 0 11 64 1 1 10 rgb", "pixmap 64 11 38 1 1 10 rgb",
                                      "pixmap 0 10 64 1 1 1 rgb", "pixmap 64 10 37 1 1 1 rgb",
                                      "pixmap 1 21 64 1 1 1 rgb", "pixmap 65 21 37 1 1 1 rgb"}));
  host.clear();
  // Sunken, 9.6 high: the face reaches the far line (stretched 9 rows from 11, to 20 past the
  // line at 19.6), so that no strip of the background shows between them.
  DrawRect3d(0, 10, 10, 19.6, &defDrawStyle, 1, &panel, &host.cb, host.ud());
  EXPECT_EQ(host.lines("pixmap"), (std::vector<std::string>{"pixmap 0 11 12 1 1 9 rgb", "pixmap 0 10 11 1 1 1 rgb",
                                                            "pixmap 1 19.6 11 1 1 1 rgb"}));
  host.clear();
  DrawRect3d(0, 1, 10, 20, &defDrawStyle, 1, &panel, &host.cb, host.ud()); // too narrow: nothing
  EXPECT_TRUE(host.lines("pixmap").empty());
  // Where y grows upward the rows are the mirror image of those above about the box's middle (a
  // row drawn at y covers [y, y + 1] either way): raised over 8 ... 20, sunken over 9 ... 20.
  const ZRScale up = MakeDrawScale({20, 320, 230, 30}, {0, 330, 240, 0}, 0, 1, 0, 1);
  ASSERT_GT(up.inner.y0, up.inner.y1);
  host.clear();
  DrawRect3d(0, 100, 10, 20, &defDrawStyle, 0, &up, &host.cb, host.ud());
  EXPECT_EQ(host.lines("pixmap"),
            (std::vector<std::string>{"pixmap 0 9 64 1 1 10 rgb", "pixmap 64 9 38 1 1 10 rgb",
                                      "pixmap 0 19 64 1 1 1 rgb", "pixmap 64 19 37 1 1 1 rgb",
                                      "pixmap 1 8 64 1 1 1 rgb", "pixmap 65 8 37 1 1 1 rgb"}));
  host.clear();
  DrawRect3d(0, 10, 10, 20, &defDrawStyle, 1, &up, &host.cb, host.ud());
  EXPECT_EQ(host.lines("pixmap"), (std::vector<std::string>{"pixmap 0 10 12 1 1 9 rgb", "pixmap 0 19 11 1 1 1 rgb",
                                                            "pixmap 1 9 11 1 1 1 rgb"}));
  // A slider's thumb: three rows, the middle one stretched over the bar's height plus 3.
  ASSERT_EQ(run("slider('g', 5, [0 10], '', 'r')"), 0);
  render();
  const std::vector<std::string> p = host.lines("pixmap");
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(p[p.size() - 3], "pixmap 242 121.2 3 1 1 1 rgb");
  EXPECT_EQ(p[p.size() - 2], "pixmap 242 122.2 4 1 1 16 rgb");
  EXPECT_EQ(p[p.size() - 1], "pixmap 243 137.8 3 1 1 1 rgb");
}

// ---- Hit functions ----------------------------------------------------------------------------

TEST(WidgetHitTest, SliderPressAndDrag) {
  const double values[2] = {2, 8};
  ZRClickState c{};
  // Range 0 ... 10 over pixels 0 ... 100; the press nearest the second thumb.
  EXPECT_EQ(DragHorSlider(75, 5, 0, 100, 0, 10, 4, 2, values, 2, 0, 10, 0, 1, &c), 1);
  EXPECT_EQ(c.ix, 2);
  EXPECT_EQ(c.x, 8);
  EXPECT_EQ(c.x0, 8);
  EXPECT_EQ(c.flags, 0x3803u);
  EXPECT_EQ(c.id, 4);
  EXPECT_EQ(c.nb, 2);
  // Misses: above the row, left of the bar, a NaN pointer.
  ZRClickState miss{};
  EXPECT_EQ(DragHorSlider(75, 11, 0, 100, 0, 10, 4, 2, values, 2, 0, 10, 0, 1, &miss), 0);
  EXPECT_EQ(DragHorSlider(-1, 5, 0, 100, 0, 10, 4, 2, values, 2, 0, 10, 0, 1, &miss), 0);
  EXPECT_EQ(DragHorSlider(NAN, 5, 0, 100, 0, 10, 4, 2, values, 2, 0, 10, 0, 1, &miss), 0);
  EXPECT_EQ(miss.flags, 0u);
  // Dragged to the left end and beyond: 0.
  EXPECT_EQ(DragHorSlider(0, 50, 0, 100, 0, 10, 4, 2, values, 2, 0, 10, 0, 0, &c), 1);
  EXPECT_EQ(c.x1, 0);
  DragHorSlider(-40, 50, 0, 100, 0, 10, 4, 2, values, 2, 0, 10, 0, 0, &c);
  EXPECT_EQ(c.x1, 0);
  EXPECT_TRUE(c.flags & ZRClickX1);
  // A thumb beyond the range is not drawn but still the nearest.
  const double beyond[2] = {2, 12};
  DragHorSlider(99, 5, 0, 100, 0, 10, 4, 2, beyond, 2, 0, 10, 0, 1, &c);
  EXPECT_EQ(c.ix, 2);
  EXPECT_EQ(c.x0, 12);
  // A logarithmic slider reports the value under the pointer at the press.
  const double one[1] = {10};
  DragHorSlider(50, 5, 0, 100, 0, 10, 4, 2, one, 1, 1, 100, 1, 1, &c);
  EXPECT_NEAR(c.x, 10, 1e-12);
}

TEST(WidgetHitTest, SlidersWithoutARangeReportTheirMinimum) {
  const double v[1] = {5};
  ZRClickState c{};
  // min = max, a logarithmic range through 0, a bar of no width.
  for (const auto &[lo, hi, isLog, right] : {std::tuple{3.0, 3.0, 0, 100.0}, std::tuple{-1.0, 10.0, 1, 100.0},
                                             std::tuple{0.0, 10.0, 0, 0.0}}) {
    EXPECT_EQ(DragHorSlider(0, 5, 0, right, 0, 10, 1, 1, v, 1, lo, hi, static_cast<uint8_t>(isLog), 1, &c), 1);
    EXPECT_EQ(c.x, lo);
    DragHorSlider(60, 5, 0, right, 0, 10, 1, 1, v, 1, lo, hi, static_cast<uint8_t>(isLog), 0, &c);
    EXPECT_EQ(c.x1, lo);
  }
}

TEST(WidgetHitTest, CheckBoxesRadioAndPushButtons) {
  ZRClickState c{};
  // Four columns of 80 from 0: box 2 is in column 2.
  EXPECT_EQ(DragButton(170, 5, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'c', 1, 1, &c), 1);
  EXPECT_EQ(c.x, 3);
  EXPECT_EQ(c.x0, 1);
  EXPECT_EQ(c.flags, 0x1803u);
  DragButton(170, 40, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'c', 1, 0, &c);
  EXPECT_EQ(c.x1, 1); // off the row
  DragButton(250, 5, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'c', 1, 0, &c);
  EXPECT_EQ(c.x1, 5);
  // Radio: the pressed button; over column 0 (the caption) nothing is hit.
  EXPECT_EQ(DragButton(10, 5, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'r', 2, 1, &c), 0);
  EXPECT_EQ(DragButton(90, 5, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'r', 2, 1, &c), 1);
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.x0, 2);
  // Push button 3: ix only; off the button the held number goes to 0 and ix is no longer valid.
  EXPECT_EQ(DragButton(250, 5, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'b', 0, 1, &c), 1);
  EXPECT_EQ(c.flags, 0x3800u);
  EXPECT_EQ(c.ix, 3);
  DragButton(90, 5, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'b', 0, 0, &c);
  EXPECT_EQ(c.x, 0);
  EXPECT_FALSE(c.flags & ZRClickIx);
  DragButton(250, 5, 0, 320, 4, nullptr, 0, 0, 10, 9, 1, 'b', 0, 0, &c);
  EXPECT_EQ(c.x, 3);
  EXPECT_TRUE(c.flags & ZRClickIx);
}

TEST(WidgetHitTest, PopupMenuItemUnderThePointer) {
  ZRScale down{};
  down.inner = {0, 300, 0, 200};
  ZRClickState c{};
  // Five items, selection 3 (2 from 0), box 100 ... 116 high on rows growing downward.
  EXPECT_EQ(DragPopupMenu(130, 108, 0, 300, 5, nullptr, 0, 100, 160, 100, 116, 6, 2, 5, 1, &c, &down), 1);
  EXPECT_EQ(c.flags, 0x803u);
  EXPECT_EQ(c.x0, 3);
  EXPECT_EQ(c.x, 1);
  DragPopupMenu(130, 136, 0, 300, 5, nullptr, 0, 100, 160, 100, 116, 6, 2, 5, 0, &c, &down);
  EXPECT_EQ(c.x1, 5); // 20 below the lower edge: 3 + 1 + floor(20 / 16)
  DragPopupMenu(130, 500, 0, 300, 5, nullptr, 0, 100, 160, 100, 116, 6, 2, 5, 0, &c, &down);
  EXPECT_EQ(c.x1, 5);
  DragPopupMenu(130, -500, 0, 300, 5, nullptr, 0, 100, 160, 100, 116, 6, 2, 5, 0, &c, &down);
  EXPECT_EQ(c.x1, 1);
  // A box of no height points at no other item (no infinity is converted).
  DragPopupMenu(130, 140, 0, 300, 5, nullptr, 0, 100, 160, 100, 100, 6, 2, 5, 0, &c, &down);
  EXPECT_GE(c.x1, 1);
  EXPECT_LE(c.x1, 5);
  DragPopupMenu(130, 100, 0, 300, 5, nullptr, 0, 100, 160, 100, 100, 6, 2, 5, 0, &c, &down);
  EXPECT_EQ(c.x1, 3);
  // Rows growing upward mirror the items.
  ZRScale up{};
  up.inner = {0, 300, 200, 0};
  DragPopupMenu(130, 80, 0, 300, 5, nullptr, 0, 100, 160, 100, 116, 6, 2, 5, 0, &c, &up);
  EXPECT_EQ(c.x1, 5);
}

} // namespace
