// The plot renderer through the recording host: the order of its phases, the walk over one
// subplot's records, the drawing of each 2-D record kind against its layout, the attribute of
// records in the default colour, the kinds that draw nothing yet, and the records it must skip
// (too large for the scratch, malformed) without failing the rest of the subplot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/graphics/draw_fixture.h"
#include "tests/support/recording_host.h"

namespace {

// Frames and the title only: no ticks, so that logs stay short.
constexpr uint32_t kFramesAndTitle = 0x1 | 0x10 | ZRGridFrame | ZRGridLabel | ZRGridMargin;

struct RendererTest : ::testing::Test {
  RecordingHost host;
  std::vector<double> stream = std::vector<double>(4000);
  int32_t fill = 0;
  std::vector<double> scratch = std::vector<double>(1000);
  int32_t scratchSize = 1000;
  ZRScale s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 0, 10, 0, 10);
  ZRDrawAttr dataAttr = defDrawStyle;

  void SetUp() override { s.gridOptions = 0; }

  void start(int32_t subplot) { ASSERT_EQ(ZRNewPlot(stream.data(), 4000, &fill, subplot), 1); }
  void add(int32_t kind, uint32_t style, uint32_t colour, std::initializer_list<double> data) {
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, kind, -1, -1, style, colour,
                                 static_cast<int32_t>(data.size()), &d),
              0);
    std::copy(data.begin(), data.end(), d);
  }
  void addText(int32_t kind, std::initializer_list<double> head, const std::string &text) {
    std::vector<double> data(head);
    data.push_back(static_cast<double>(text.size()));
    data.resize(data.size() + ZRPlotTextSlots(static_cast<int32_t>(text.size())));
    ZRPackPlotText(data.data() + head.size() + 1, text.data(), static_cast<int32_t>(text.size()));
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, kind, -1, -1, 0, 0, static_cast<int32_t>(data.size()), &d),
              0);
    std::copy(data.begin(), data.end(), d);
  }
  // A legend of one entry.
  void addLegend(uint32_t style, uint32_t colour, const std::string &label) {
    const int32_t len = static_cast<int32_t>(label.size());
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, ZRRecLegend, -1, -1, 0, 0, 5 + ZRPlotTextSlots(len), &d),
              0);
    d[0] = 0;
    d[1] = 1;
    d[2] = len;
    d[3] = style;
    d[4] = colour;
    ZRPackPlotText(d + 5, label.data(), len);
  }
  int32_t render(int32_t *offset, uint8_t layoutOnly = 0) {
    return ZRRenderPlot(stream.data(), fill, scratch.data(), scratchSize, &s, offset, &dataAttr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, layoutOnly, &host.cb, host.ud());
  }
  // The lines the records drew: those between the first bracket's background and its end, less
  // the measuring.
  std::vector<std::string> drawn() {
    int32_t offset = 0;
    host.clear();
    render(&offset);
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string &l : host.log) {
      if (l == "end") break;
      if (inside && l.compare(0, 7, "measure") != 0) out.push_back(l);
      if (l.compare(0, 10, "background") == 0) inside = true;
    }
    return out;
  }
};

TEST_F(RendererTest, PhasesOfOneSubplot) {
  s.gridOptions = kFramesAndTitle;
  ZRSetScaleTitle(&s, "Plot", -1);
  start(0);
  int32_t offset = 0;
  EXPECT_EQ(render(&offset), 0);
  EXPECT_EQ(offset, fill);
  EXPECT_EQ(host.text(), "begin 50 550 20 420\n"
                         "background 50 20 550 420 kind=1\n"
                         "measure \"M\"\n"
                         "end\n"
                         "begin 0 560 0 440\n"
                         "lines style=0x0 rgb=000000 n=2 50,420 550,420\n"
                         "lines style=0x0 rgb=000000 n=2 50,20 550,20\n"
                         "lines style=0x0 rgb=000000 n=2 50,20 50,420\n"
                         "lines style=0x0 rgb=000000 n=2 550,20 550,420\n"
                         "text 50 10 align=1 \"Plot\"\n"
                         "end\n");
}

// Unframed and 3-D plot areas get the other background and no 2-D axes (a framed 3-D subplot
// draws the box of its 3-D axes instead, in two halves inside the plot area's bracket).
TEST_F(RendererTest, UnframedAnd3dPlotAreasGetTheOtherBackgroundAndNoAxes) {
  s.gridOptions = kFramesAndTitle & ~ZRGridFrame;
  start(0);
  int32_t offset = 0;
  render(&offset);
  EXPECT_TRUE(host.lines("lines").empty());
  s.gridOptions = kFramesAndTitle;
  s.mode3d = 1;
  ZRCalc3dView(&s);
  render(&(offset = 0));
  EXPECT_EQ(host.lines("background"), (std::vector<std::string>{"background 50 20 550 420 kind=2",
                                                                 "background 50 20 550 420 kind=2"}));
  // The silhouette filled, its three back edges, and the outline over the data; nothing in the
  // outer bracket.
  const std::vector<std::string> lines = host.lines("lines");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("lines style=0x27 ", 0), 0u);
  EXPECT_EQ(lines[4].rfind("lines style=0x0 rgb=000000 n=7 ", 0), 0u);
  EXPECT_EQ(host.log.back(), "end");
  EXPECT_EQ(host.log[host.log.size() - 2].rfind("begin", 0), 0u);
}

// The title field holds 64 bytes; a title that fills it has no terminator and is drawn whole.
TEST_F(RendererTest, TitleIsBoundedByItsField) {
  s.gridOptions = ZRGridLabel | ZRGridMargin;
  std::memset(s.title, 'T', sizeof s.title);
  start(0);
  int32_t offset = 0;
  render(&offset);
  ASSERT_EQ(host.lines("text").size(), 1u);
  EXPECT_EQ(host.lines("text")[0], "text 50 10 align=1 \"" + std::string(64, 'T') + "\"");
  s.gridOptions = ZRGridLabel; // no margin: no title
  host.clear();
  render(&(offset = 0));
  EXPECT_TRUE(host.lines("text").empty());
}

TEST_F(RendererTest, AnUnknownCharacterSizeIsMeasuredAndSetsTheMargins) {
  s.charSizeInvalid = 1;
  s.gridOptions = ZRGridMargin;
  start(0);
  int32_t offset = 0;
  render(&offset);
  EXPECT_EQ(host.log[0], "measure \"0\"");
  EXPECT_EQ(s.charWidth, 7);
  EXPECT_EQ(s.charHeight, 12);
  // Left 4 characters, right 1, top and bottom 1.5 lines.
  EXPECT_EQ(host.log[1], "begin 28 553 18 422");
}

TEST_F(RendererTest, EachStartRecordEndsTheSubplotBeforeIt) {
  start(0);
  add(ZRRecPolyline, 0, 0, {1, 5, 5});
  const int32_t second = fill;
  start(1);
  add(ZRRecPolyline, 0, 0, {1, 6, 6});
  int32_t offset = 0;
  EXPECT_EQ(render(&offset), 1);
  EXPECT_EQ(offset, second);
  EXPECT_EQ(host.lines("lines"), (std::vector<std::string>{"lines style=0x0 rgb=000000 n=1 300,220"}));
  EXPECT_EQ(render(&offset), 0);
  EXPECT_EQ(offset, fill);
  // Records before the first start record are a subplot of their own.
  fill = 0;
  add(ZRRecPolyline, 0, 0, {1, 5, 5});
  EXPECT_EQ(render(&(offset = 0)), 0);
}

TEST_F(RendererTest, PolylinesBreakAtUnusablePoints) {
  start(0);
  add(ZRRecPolyline, 0, 0x00FF00, {4, 1, 2, NAN, 4, 1, 2, 3, 4});
  add(ZRRecPolyline, 0, 0, {2, 2e298, 1, 10.25, 1}); // mapped x 1e300, y 10
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x0 rgb=00ff00 n=2 100,380 150,340",
                                               "lines style=0x0 rgb=00ff00 n=1 250,260",
                                               // bounded to big = 100 (500 + 400), the direction kept
                                               "lines style=0x0 rgb=000000 n=2 90000,0 100,380"}));
}

TEST_F(RendererTest, ArrowHeadsAtEitherEnd) {
  start(0);
  add(ZRRecPolyline, 0x2000, 0, {2, 0, 2, 0, 0});
  add(ZRRecPolyline, 0x1000, 0, {2, 0, 2, 0, 0});
  // gap 0.4 x 12 = 4.8 pixels, segment 100 pixels: t = 0.048.
  EXPECT_EQ(drawn(), (std::vector<std::string>{
                         "lines style=0x2000 rgb=000000 n=2 50,420 150,420",
                         "lines style=0x2000 rgb=000000 n=3 140.4,424.8 150,420 140.4,415.2",
                         "lines style=0x1000 rgb=000000 n=2 50,420 150,420",
                         "lines style=0x1000 rgb=000000 n=3 59.6,415.2 50,420 59.6,424.8"}));
  // Two equal end points give no direction: no head, and nothing that is not a number.
  fill = 0;
  start(0);
  add(ZRRecPolyline, 0x3000, 0, {3, 1, 1, 2, 1, 1, 1});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x3000 rgb=000000 n=3 100,380 100,380 150,380",
                                               "lines style=0x3000 rgb=000000 n=3 140.4,384.8 150,380 140.4,375.2"}));
}

// Default colour (style bit 8): the document's data attribute, keeping the record's marker or
// invisible line; a plain line kind of the record gives way to the attribute's.
TEST_F(RendererTest, DefaultColourTakesTheDataAttribute) {
  dataAttr = {0x10, 255, 0, 0};
  start(0);
  add(ZRRecPolyline, 8 | 0x1C0, 0x123456, {1, 5, 5}); // circles
  add(ZRRecPolyline, 8 | 0x140, 0, {1, 5, 5});        // invisible
  add(ZRRecPolyline, 8 | 0x40, 0, {1, 5, 5});         // dashed
  add(ZRRecPolyline, 0x1C4, 0x123456, {1, 5, 5});     // own colour
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x1d0 rgb=ff0000 n=1 300,220",
                                               "lines style=0x150 rgb=ff0000 n=1 300,220",
                                               "lines style=0x10 rgb=ff0000 n=1 300,220",
                                               "lines style=0x1c4 rgb=123456 n=1 300,220"}));
}

TEST_F(RendererTest, StraightLinesAndHalfPlanes) {
  start(0);
  add(ZRRecLine, 0, 0, {1, 0, 5});    // x = 5
  add(ZRRecLine, 0x20, 0, {1, 0, 5}); // x >= 5 filled towards the left edge (a > 0)
  add(ZRRecLine, 0x20, 0, {0, -1, -5}); // y = 5, b < 0: filled towards the top edge
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x0 rgb=000000 n=2 300,420 300,20",
                                               "lines style=0x20 rgb=000000 n=4 300,420 300,20 50,20 50,420",
                                               "lines style=0x20 rgb=000000 n=4 50,220 550,220 550,20 50,20"}));
  // On a logarithmic x axis a line must lie right of 0.
  s = MakeDrawScale({50, 550, 20, 420}, {0, 560, 0, 440}, 1, 100, 0, 10, ZRKindXLog);
  s.gridOptions = 0;
  fill = 0;
  start(0);
  add(ZRRecLine, 0, 0, {1, 0, -5});
  EXPECT_TRUE(drawn().empty());
}

TEST_F(RendererTest, CirclesEllipsesBarsAndRootLocusBranches) {
  start(0);
  add(ZRRecCircles, 0, 0, {2, 5, 1, 5, 2, 1, 0.5});
  add(ZRRecEllipses, 0, 0, {1, 5, 5, 2, -1});
  // A bar reaching far above the plot area is cut one window span beyond it.
  add(ZRRecBars, 0x24, 0, {0, 1, 1, 5, 30});
  add(ZRRecBars, 0, 0, {1 | 2, 2, 1, 5, 4, 1}); // horizontal, base 1
  add(ZRRecRootLocus, 0, 0, {2, 0, 1, 0, 1, 1, 5, 5, -1, 7, 7});
  EXPECT_EQ(drawn(), (std::vector<std::string>{
                         "ellipse 300 220 50 40 style=0x0 rgb=000000",
                         "ellipse 100 340 25 20 style=0x0 rgb=000000",
                         "ellipse 300 220 100 40 style=0x0 rgb=000000",
                         "lines style=0x24 rgb=000000 n=5 275,420 325,420 325,-380 275,-380 275,420",
                         "lines style=0x0 rgb=000000 n=5 100,260 100,180 250,180 250,260 100,260",
                         "lines style=0x0 rgb=000000 n=2 50,420 100,380",
                         "lines style=0x0 rgb=000000 n=1 300,220"}));
  // No circles on logarithmic axes, nor without drawEllipse.
  s.kind = ZRKindYLog;
  host.cb.drawEllipse = nullptr;
  EXPECT_EQ(drawn().size(), 4u);
}

TEST_F(RendererTest, TextsAndFonts) {
  start(0);
  double *d = nullptr;
  const char family[] = "Times";
  ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, ZRRecFontSet, -1, -1, 0, 0xFF0000, 3, &d), 0);
  d[0] = 14;
  d[1] = 0x101; // only the low byte is a flag word
  d[2] = 0;
  std::memcpy(d + 2, family, sizeof family);
  addText(ZRRecText, {5, 5, 0, 1}, "hi");
  add(ZRRecFontReset, 0, 0, {});
  addText(ZRRecText3, {1, 1, 9, 6}, "z");
  EXPECT_EQ(drawn(), (std::vector<std::string>{"font \"Times\" 14 flags=1 rgb=ff0000", "text 300 220 align=1 \"hi\"",
                                               "font reset", "text 100 380 align=6 \"z\""}));
  // A family without its NUL inside the record is not used.
  fill = 0;
  start(0);
  ASSERT_EQ(ZRAppendPlotRecord(stream.data(), 4000, &fill, ZRRecFontSet, -1, -1, 0, 0, 3, &d), 0);
  d[0] = 14;
  d[1] = 0;
  std::memcpy(d + 2, "TimesNew", 8);
  EXPECT_TRUE(drawn().empty());
}

// In the layout-only pass nothing is drawn, but font records still change the host's font.
TEST_F(RendererTest, LayoutOnlyDrawsNothing) {
  s.gridOptions = kFramesAndTitle;
  ZRSetScaleTitle(&s, "Plot", -1);
  start(0);
  add(ZRRecFontReset, 0, 0, {});
  add(ZRRecPolyline, 0, 0, {1, 5, 5});
  int32_t offset = 0;
  EXPECT_EQ(render(&offset, 1), 0);
  EXPECT_EQ(offset, fill);
  EXPECT_EQ(host.text(), "measure \"M\"\nfont reset\n");
}

TEST_F(RendererTest, LegendOnlyWithItsOption) {
  start(0);
  addLegend(4, 0, "a");
  EXPECT_TRUE(drawn().empty());
  s.gridOptions = ZRGridLegend; // unframed: one pixel from the top right corner
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x27 rgb=000000 n=5 526.5,21 526.5,41 549,41 549,21 526.5,21",
                                               "lines style=0x0 rgb=000000 n=5 526.5,21 526.5,41 549,41 549,21 526.5,21",
                                               "lines style=0x4 rgb=000000 n=2 530.5,31 534,31",
                                               "text 538 31 align=1 \"a\""}));
}

// Records larger than the usable scratch are drawn all the same; malformed counts (negative, not
// a number, or beyond the record) skip the record, and the rest is drawn.
TEST_F(RendererTest, MalformedRecordsAreSkippedAndLargeOnesDrawn) {
  scratchSize = 8;
  s.gridOptions = ZRGridLegend;
  start(0);
  add(ZRRecPolyline, 0, 0, {3, 1, 2, 3, 1, 2, 3}); // 9 scratch slots
  add(ZRRecCircles, 0, 0, {2, 1, 2, 1, 2, 1, 1});  // 8 scratch slots
  add(ZRRecPolyline, 0, 0, {-1});
  add(ZRRecPolyline, 0, 0, {NAN});
  add(ZRRecPolyline, 0, 0, {5, 1, 2});
  add(ZRRecRootLocus, 0, 0, {5, 1, 2});
  add(ZRRecBars, 0, 0, {0, 1, 4, 1, 1});
  add(ZRRecText, 0, 0, {1, 1, 0, 0, 1e12, 0});  // a text longer than the record
  add(ZRRecLegend, 0, 0, {0, 1, 3e9, 0, 0, 0}); // a label text longer than the record
  add(ZRRecPolyline, 0, 0, {2, 1, 2, 1, 2});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"lines style=0x0 rgb=000000 n=3 100,380 150,340 200,300",
                                               "ellipse 100 380 50 40 style=0x0 rgb=000000",
                                               "ellipse 150 340 50 40 style=0x0 rgb=000000",
                                               "lines style=0x0 rgb=000000 n=2 100,380 150,340"}));
  // Without any scratch too.
  scratchSize = 0;
  EXPECT_EQ(drawn().size(), 4u);
}

// The points of a record larger than the scratch are mapped and drawn a chunk at a time: a
// polyline in pieces that meet (each begins with the last point of the one before), shapes one
// after the other; every point is drawn, and gaps stay gaps across the pieces.
TEST_F(RendererTest, ALargeRecordIsDrawnInPiecesThatMeet) {
  const int32_t n = 4000;
  stream.resize(8 * n);
  scratch.resize(3 * 1500);
  scratchSize = 3 * 1500; // 1500 points of x, y and a parameter at a time
  start(0);
  std::vector<double> data(1 + 2 * n);
  data[0] = n;
  for (int32_t i = 0; i < n; ++i) {
    data[1 + i] = 10.0 * i / n;
    data[1 + n + i] = i == 2998 ? NAN : 5; // a gap at the last point of the second piece
  }
  double *d = nullptr;
  ASSERT_EQ(ZRAppendPlotRecord(stream.data(), static_cast<int32_t>(stream.size()), &fill, ZRRecPolyline, -1, -1, 0, 0,
                               1 + 2 * n, &d),
            0);
  std::copy(data.begin(), data.end(), d);
  const std::vector<std::string> lines = drawn();
  // Pieces [0, 1500), [1499, 2998) (the gap ends it), [2999, 4000): point counts and their ends.
  auto count = [](const std::string &l) { return std::stoi(l.substr(l.find("n=") + 2)); };
  auto points = [](const std::string &l) { return l.substr(l.find(' ', l.find("n=")) + 1); };
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(count(lines[0]), 1500);
  EXPECT_EQ(count(lines[1]), 1499);
  EXPECT_EQ(count(lines[2]), 1001);
  // The second piece starts where the first ends.
  const std::string end0 = lines[0].substr(lines[0].rfind(' ') + 1);
  EXPECT_EQ(points(lines[1]).compare(0, end0.size(), end0), 0) << end0;
}

// The records read but not drawn (colour maps, materials, lights; polygons in 2-D) and the
// records that only clicks and drags read (among them the control-design system records) draw
// nothing.
TEST_F(RendererTest, KindsNotDrawnYetAndClickOnlyKindsDrawNothing) {
  s.gridOptions = ZRGridFullGrid | ZRGridLegend;
  start(0);
  std::vector<int32_t> kinds = {0, 3, 11, 12, 15, 16, 17, 18};
  for (int32_t k = 19; k <= 45; ++k) kinds.push_back(k);
  kinds.push_back(70);
  kinds.push_back(-1);
  for (int32_t kind : kinds) add(kind, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_TRUE(drawn().empty());
}

TEST_F(RendererTest, TwoDOnlyKindsDrawNothingIn3d) {
  start(0);
  add(ZRRecCircles, 0, 0, {1, 5, 5, 1});
  add(ZRRecBars, 0, 0, {0, 1, 1, 5, 5});
  add(ZRRecRootLocus, 0, 0, {1, 5, 5, -1});
  add(ZRRecFontReset, 0, 0, {});
  s.mode3d = 1;
  EXPECT_TRUE(drawn().empty());
}

// A 2-D subplot of many records asks the user's cancel as it walks them: stopped at the second
// call, it draws a bounded part of them and nothing after.
int32_t cancelCalls = 0;
int32_t stopAtSecondCall(void *) { return ++cancelCalls >= 2 ? 1 : 0; }

TEST_F(RendererTest, TheUsersCancelStopsTheWalkOfManyRecords) {
  const int32_t records = 40000;
  std::vector<double> many(12 * records + 100);
  int32_t used = 0;
  ASSERT_EQ(ZRNewPlot(many.data(), static_cast<int32_t>(many.size()), &used, 0), 1);
  for (int32_t i = 0; i < records; ++i) {
    double *d = nullptr;
    ASSERT_EQ(ZRAppendPlotRecord(many.data(), static_cast<int32_t>(many.size()), &used, ZRRecPolyline, -1, -1, 0, 0,
                                 5, &d),
              0);
    const double x = (i % 100) / 10.0, y = (i / 100) / 40.0;
    const double points[5] = {2, x, x + 0.05, y, y};
    std::copy(points, points + 5, d);
  }
  cancelCalls = 0;
  host.cb.drawCancelled = stopAtSecondCall;
  int32_t offset = 0;
  host.clear();
  EXPECT_EQ(ZRRenderPlot(many.data(), used, scratch.data(), scratchSize, &s, &offset, &dataAttr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, 0, &host.cb, host.ud()),
            0);
  EXPECT_EQ(offset, used);
  EXPECT_EQ(cancelCalls, 2);
  EXPECT_LE(host.lines("lines").size(), 20000u);
  EXPECT_FALSE(host.lines("begin").empty()); // the subplot itself is drawn
}

// A host that leaves callbacks out gets what the others draw, and no call through a null one.
TEST_F(RendererTest, AHostWithoutCallbacks) {
  ZRDrawCallbacks none = nullPlotCB;
  s.gridOptions = ZRGridInitial | ZRGridLegend | 0x44;
  ZRSetScaleTitle(&s, "Plot", -1);
  start(0);
  add(ZRRecPolyline, 0x3000, 0, {2, 1, 2, 1, 2});
  add(ZRRecLine, 0x20, 0, {1, 1, 5});
  add(ZRRecCircles, 0, 0, {1, 5, 5, 1});
  add(ZRRecBars, 0, 0, {0, 1, 1, 5, 5});
  add(ZRRecRootLocus, 0, 0, {1, 5, 5, -1});
  add(ZRRecFontReset, 0, 0, {});
  addLegend(4, 0, "a");
  addText(ZRRecText, {5, 5, 0, 1}, "hi");
  int32_t offset = 0;
  EXPECT_EQ(ZRRenderPlot(stream.data(), fill, scratch.data(), scratchSize, &s, &offset, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, 0, &none, nullptr),
            0);
  EXPECT_EQ(offset, fill);
  // The built-in record: a character of 10 x 12 and no margins.
  s.charSizeInvalid = 1;
  EXPECT_EQ(ZRRenderPlot(stream.data(), fill, scratch.data(), scratchSize, &s, &(offset = 0), nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, 0, &none, nullptr),
            0);
  EXPECT_EQ(s.charWidth, 10);
  EXPECT_EQ(s.charHeight, 12);
  EXPECT_EQ(s.inner.x0, s.outer.x0);
  EXPECT_EQ(s.inner.y1, s.outer.y1);
  // No record at all: the default margins of 5, 0.5, 1.5 and 1.5 characters.
  s.charSizeInvalid = 1;
  EXPECT_EQ(ZRRenderPlot(stream.data(), fill, scratch.data(), scratchSize, &s, &(offset = 0), nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
            0);
  EXPECT_EQ(offset, fill);
  EXPECT_EQ(s.inner.x0, s.outer.x0 + 50);
  EXPECT_EQ(s.inner.y0, s.outer.y0 + 18);
}

} // namespace
