// Drawing an instance's figure: one renderer call per subplot from its committed plot block or
// its open plot stream, the offsets of subplots in a block, the figure background over the
// subplots, and the selection marks (drawn by the engine only for hosts without reverse video).
#include <algorithm>
#include <string>
#include <vector>

#include "document_fixture.h"
#include "tests/support/recording_host.h"

namespace {

struct FigureDrawingTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  int32_t id = 0;
  RecordingHost host;

  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
    ZR_SetPlotCallbacks(ctx, &host.cb);
    ZR_SetPlotUserData(ctx, host.ud());
  }
  ZRInstance *in() { return ZRGetInstance(ctx, id); }
  // rows x columns subplots side by side, each 200 x 100 pixels.
  void grid(int32_t rows, int32_t columns) {
    in()->rows = rows;
    in()->columns = columns;
    for (int32_t k = 0; k < rows * columns; ++k) {
      ZRScale &s = in()->subplots[k].scale;
      ZRInitScale(&s);
      in()->subplots[k].figure = ZRFigureNone;
      const double x = 200.0 * (k % columns), y = 100.0 * (k / columns);
      ZRSetWindow(&s, x, x + 200, y, y + 100);
      ZRSetLimits(&s, 0, 1, 0, 1, 0, 0);
    }
  }
  // Opens a fresh stream for the instance and writes a start record per subplot index, each
  // followed by one point (or only the start records).
  void write(std::vector<int32_t> subplots, bool points = true, bool commit = true) {
    ZROpenPlotInstance(ctx, id, 1);
    double *data = ZRGetPlotStreamData(ctx);
    for (int32_t k : subplots) {
      ASSERT_EQ(ZRNewPlot(data, ctx->streamCapacity, &ctx->streamUsed, k), 1);
      if (!points) continue;
      double *d = nullptr;
      ASSERT_EQ(ZRAppendPlotRecord(data, ctx->streamCapacity, &ctx->streamUsed, ZRRecPolyline, -1, -1, 0, 0, 3, &d),
                0);
      d[0] = 1;
      d[1] = d[2] = 0.5;
    }
    if (commit) ZRClosePlotInstance(ctx);
  }
  size_t count(const std::string &prefix) { return host.lines(prefix).size(); }
  // The one-point polylines the records drew.
  size_t points() {
    size_t n = 0;
    for (const std::string &l : host.lines("lines")) n += l.find(" n=1 ") != std::string::npos;
    return n;
  }
};

TEST_F(FigureDrawingTest, ThreeSubplotsAreThreeCalls) {
  grid(1, 3);
  write({0, 1, 2});
  int32_t offset = 0;
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 1);
  EXPECT_EQ(offset, 16);
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 1);
  EXPECT_EQ(offset, 32);
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 0);
  EXPECT_EQ(offset, 48);
  EXPECT_EQ(points(), 3u);
  // Nothing from an offset that is not a start record, nor past the end.
  offset = 7;
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 0);
  offset = 48;
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 0);
  EXPECT_EQ(ZRDrawPlot(ctx, id + 7, &(offset = 0), 0, &host.cb, host.ud()), 0);
  EXPECT_EQ(ZRDrawPlot(ctx, id, &(offset = 0), 0, nullptr, host.ud()), 0);
}

TEST_F(FigureDrawingTest, TheWholeFigureOverItsBackground) {
  grid(1, 3);
  write({0, 1, 2});
  in()->drawingArea = {0, 600, 0, 100};
  in()->redrawRequested = 1;
  ZR_DrawSubPlots(ctx, id);
  const std::vector<std::string> backgrounds = host.lines("background");
  ASSERT_EQ(backgrounds.size(), 4u);
  // From the origin to beyond the subplots by the drawing area's size.
  EXPECT_EQ(backgrounds[0], "background 0 0 1200 200 kind=0");
  EXPECT_EQ(backgrounds[3].substr(backgrounds[3].size() - 6), "kind=1");
  EXPECT_EQ(count("begin"), 1u + 2 * 3);
  EXPECT_EQ(host.log[0], "begin 0 1200 0 200");
  EXPECT_EQ(in()->redrawRequested, 0);
  // At most rows x columns subplots are drawn.
  host.clear();
  in()->columns = 2;
  ZR_DrawSubPlots(ctx, id);
  EXPECT_EQ(count("background"), 3u);
}

// Start records of subplots 20 and 21 and nothing else: both are drawn.
TEST_F(FigureDrawingTest, SubplotIndicesBeyondTheStreamLength) {
  grid(5, 5);
  write({20, 21}, false);
  int32_t offset = 0;
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 1);
  EXPECT_EQ(offset, 7);
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 0);
  EXPECT_EQ(count("background"), 2u);
  const ZRRect w = in()->subplots[20].scale.inner;
  EXPECT_EQ(host.lines("begin")[0], "begin " + RecordedNumber(w.x0) + " " + RecordedNumber(w.x1) + " " +
                                        RecordedNumber(w.y0) + " " + RecordedNumber(w.y1));
}

// A console figure whose stream is still open draws from the stream.
TEST_F(FigureDrawingTest, AnOpenStreamIsDrawnWhenASubplotIsAttached) {
  grid(1, 1);
  write({0}, true, false);
  int32_t offset = 0;
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 0);
  EXPECT_TRUE(host.log.empty());
  ZRAttachSubplotToPlotInstance(ctx, 0);
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 0);
  EXPECT_EQ(offset, 16);
  EXPECT_EQ(points(), 1u);
  ZRClosePlotInstance(ctx);
}

struct OffsetCase {
  std::vector<int32_t> starts; // subplot indices of the start records; -1: a leading polyline
  int32_t subplot;
  int32_t result, offset;
};

TEST_F(FigureDrawingTest, PlotOffsets) {
  const OffsetCase cases[] = {
      {{0, 1}, 0, 1, 0},  {{0, 1}, 1, 1, 13}, {{0, 1}, 2, 0, 26}, {{0, 1}, -1, 1, 20},
      {{-1, 1}, 0, 1, 0}, {{-1, 1}, 1, 1, 15}, {{-1, 1}, 2, 0, 28}, {{-1}, -1, 1, 0},
  };
  for (const OffsetCase &k : cases) {
    SCOPED_TRACE(testing::Message() << "subplot " << k.subplot << " leading " << k.starts[0]);
    ZROpenPlotInstance(ctx, id, 1);
    double *data = ZRGetPlotStreamData(ctx);
    for (int32_t start : k.starts) {
      if (start >= 0) {
        ASSERT_EQ(ZRNewPlot(data, ctx->streamCapacity, &ctx->streamUsed, start), 1);
      } else {
        double *d = nullptr;
        ASSERT_EQ(ZRAppendPlotRecord(data, ctx->streamCapacity, &ctx->streamUsed, ZRRecPolyline, -1, -1, 0, 0, 3, &d),
                  0);
        d[0] = 1;
      }
      double *d = nullptr;
      ASSERT_EQ(ZRAppendPlotRecord(data, ctx->streamCapacity, &ctx->streamUsed, ZRRecFontReset, -1, -1, 0, 0, 0, &d),
                0);
    }
    ZRClosePlotInstance(ctx);
    int32_t offset = -5;
    EXPECT_EQ(ZRPlotOffset(ctx, id, k.subplot, &offset), k.result);
    EXPECT_EQ(offset, k.offset);
  }
  // An instance without a block.
  ZRClearPlot(ctx, id);
  int32_t offset = -5;
  EXPECT_EQ(ZRPlotOffset(ctx, id, 0, &offset), 0);
}

TEST_F(FigureDrawingTest, SelectionMarksOnlyForHostsWithoutReverseVideo) {
  grid(1, 2);
  write({0, 1});
  in()->selection = 2;
  int32_t offset = 0;
  EXPECT_EQ(ZRDrawPlot(ctx, id, &offset, 0, &host.cb, host.ud()), 1);
  const ZRRect w = in()->subplots[1].scale.outer;
  EXPECT_EQ(host.lines("selrect"), (std::vector<std::string>{"selrect " + RecordedNumber(w.x0) + " " +
                                                             RecordedNumber(w.y0) + " " + RecordedNumber(w.x1) +
                                                             " " + RecordedNumber(w.y1)}));
  host.clear();
  host.withReverseVideo();
  ZR_SetPlotCallbacks(ctx, &host.cb);
  EXPECT_EQ(ZRDrawPlot(ctx, id, &(offset = 0), 0, &host.cb, host.ud()), 1);
  EXPECT_TRUE(host.lines("revsel").empty());
  EXPECT_TRUE(host.lines("selrect").empty());
  // The figure's own marks come after all subplots, through reverse video here.
  host.clear();
  ZR_DrawSubPlots(ctx, id);
  EXPECT_EQ(host.lines("revsel").size(), 1u);
  EXPECT_EQ(host.log.back().substr(0, 6), "revsel");
}

TEST_F(FigureDrawingTest, MarksWithoutSelectionCallbacksAreDashedOutlines) {
  grid(1, 1);
  host.cb.drawSelectionRect = nullptr;
  ZR_SetPlotCallbacks(ctx, &host.cb);
  in()->freeLayout = 1;
  ZRDrawSelectionRects(ctx, id, 0, 1);
  const std::vector<std::string> lines = host.lines("lines");
  ASSERT_EQ(lines.size(), 5u); // the window and four handles of 6 pixels
  EXPECT_EQ(lines[0], "lines style=0x40 rgb=000000 n=5 0,0 200,0 200,100 0,100 0,0");
  EXPECT_EQ(lines[1], "lines style=0x40 rgb=000000 n=5 -3,-3 3,-3 3,3 -3,3 -3,-3");
}

// The segments a drawing drew, each with its ends in order, sorted: the same for the same
// picture whatever order the objects came in and however they were joined into polylines.
std::vector<std::string> segmentsDrawn(const RecordingHost &host) {
  std::vector<std::string> out;
  for (const std::string &line : host.lines("lines")) {
    const size_t n = line.find(" n=");
    const size_t points = line.find(' ', n + 1);
    std::vector<std::string> p;
    for (size_t at = points; at != std::string::npos && at + 1 < line.size();) {
      const size_t next = line.find(' ', at + 1);
      p.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = next;
    }
    const std::string style = line.substr(0, n);
    if (p.size() == 1) out.push_back(style + " " + p[0]);
    for (size_t i = 1; i < p.size(); ++i)
      out.push_back(style + " " + std::min(p[i - 1], p[i]) + " " + std::max(p[i - 1], p[i]));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Drawn with a scratch of exactly free slots (the rest of plot memory taken by another owner), in
// a block that does not grow under a drawing: the message comes exactly when something is left
// out. The scratch is measured in the plot area that is drawn, inside the margins that the first
// drawing sets, not in the whole subplot that its first measurement would see.
TEST(FigureDrawingScratch, TheMessageComesExactlyWhenTheDrawingIsCut) {
  DocBlock b;
  ASSERT_EQ(b.create(8 << 20), 0);
  ZR_SetDrawingArea(&b.ctx, 0, 0, 400, 0, 300);
  ASSERT_EQ(b.command("contour3(mod((1:30)' * (1:30) * 37, 101))"), "");
  RecordingHost host;
  ZR_SetPlotCallbacks(b.ctx, &host.cb);
  ZR_SetPlotUserData(b.ctx, host.ud());
  const ZRScale undrawn = ZRGetInstance(b.ctx, 0)->subplots[0].scale; // before the first drawing
  ZRPlotMemory *mem = ZRGetPlotMemory(b.ctx);
  double *data = nullptr;
  int32_t largest = 0;
  ZRGetPlotFreeBlock(mem, &data, &largest, 1, nullptr);
  constexpr int32_t kOther = 999; // an owner that is no instance
  // Draws with a scratch of free slots; whether the message came.
  auto drawWith = [&](int32_t free) {
    ZRReleasePlotBlock(mem, kOther);
    ZRGetPlotFreeBlock(mem, &data, &largest, 1, nullptr);
    ZRUsePlotFreeBlock(mem, kOther, data, largest - free - 2);
    host.clear();
    b.err.clear();
    ZRGetInstance(b.ctx, 0)->subplots[0].scale = undrawn; // each drawing is the figure's first
    ZR_DrawSubPlots(b.ctx, 0);
    return !b.err.empty();
  };
  const int32_t all = largest - 64;
  ASSERT_FALSE(drawWith(all));
  const std::vector<std::string> whole = segmentsDrawn(host);
  ASSERT_GT(whole.size(), 1000u);
  // The least scratch without the message.
  int32_t cut = 0, fits = all;
  while (fits - cut > 1) {
    const int32_t mid = cut + (fits - cut) / 2;
    (drawWith(mid) ? cut : fits) = mid;
  }
  EXPECT_FALSE(drawWith(fits));
  EXPECT_TRUE(segmentsDrawn(host) == whole) << "drawn without the message, but not whole";
  EXPECT_TRUE(drawWith(cut));
  EXPECT_EQ(b.err, "Not enough memory to draw the curves and texts of subplot 1 of figure 0: left out\n");
  EXPECT_LT(segmentsDrawn(host).size(), whole.size()) << "the message, but the drawing was whole";
}

// A subplot whose drawing needs more scratch than the largest free block of plot memory (a
// contour3 of a rough surface, whose contours are thousands of short pieces for the painter).
// Where the block grows in place, plot memory grows and the subplot is drawn whole, as in a block
// large enough from the start; a block at its maximum, or one that moves when it grows (the
// drawing call cannot hand a moved block back), leaves the curves out and says so.
struct ScratchCase {
  const char *what;
  int32_t reserve;  // bytes held from the start: growth up to them stays in place
  bool atMaximum;   // growth refused by the time the figure is drawn
  bool drawsWhole;
};

TEST(FigureDrawingScratch, PlotMemoryGrowsForADrawingWhereTheBlockGrowsInPlace) {
  const std::string command = "contour3(mod((1:30)' * (1:30) * 37, 101))";
  // Runs the command in the console figure laid out at 400 x 300 pixels, then draws it into
  // host; the number of growths during the drawing.
  auto drawn = [&](DocBlock &b, RecordingHost &host, bool atMaximum) {
    ZR_SetDrawingArea(&b.ctx, 0, 0, 400, 0, 300);
    const std::string shown = b.command(command);
    EXPECT_EQ(shown.find("Not enough"), std::string::npos) << shown;
    EXPECT_TRUE(ZRGetPlotBlock(ZRGetPlotMemory(b.ctx), 0, nullptr, nullptr));
    if (atMaximum) b.maxSize = b.size;
    ZR_SetPlotCallbacks(b.ctx, &host.cb);
    ZR_SetPlotUserData(b.ctx, host.ud());
    b.err.clear();
    const int before = b.growths;
    ZR_DrawSubPlots(b.ctx, 0);
    return b.growths - before;
  };
  DocBlock large;
  ASSERT_EQ(large.create(64 << 20), 0);
  RecordingHost whole;
  EXPECT_EQ(drawn(large, whole, false), 0);
  EXPECT_EQ(large.err, "");
  ASSERT_GT(segmentsDrawn(whole).size(), 1000u);

  const ScratchCase cases[] = {
      {"grows in place", 64 << 20, false, true},
      {"at its maximum", 64 << 20, true, false},
      {"moves when it grows", 0, false, false},
  };
  for (const ScratchCase &c : cases) {
    DocBlock b;
    b.reserve = c.reserve;
    ASSERT_EQ(b.create(1 << 20), 0) << c.what;
    RecordingHost host;
    const int growths = drawn(b, host, c.atMaximum);
    EXPECT_EQ(b.ctx, reinterpret_cast<ZRContext *>(b.mem.get())) << c.what;
    if (c.drawsWhole) {
      EXPECT_GT(growths, 0) << c.what;
      EXPECT_EQ(b.err.find("Not enough"), std::string::npos) << c.what << ": " << b.err;
      EXPECT_EQ(b.err.rfind("ZR memory expanded to ", 0), 0u) << c.what << ": " << b.err;
      EXPECT_TRUE(segmentsDrawn(host) == segmentsDrawn(whole))
          << c.what << ": " << segmentsDrawn(host).size() << " segments drawn of " << segmentsDrawn(whole).size();
    } else {
      EXPECT_EQ(growths, 0) << c.what;
      EXPECT_EQ(b.err, "Not enough memory to draw the curves and texts of subplot 1 of figure 0: left out\n")
          << c.what;
      EXPECT_LT(segmentsDrawn(host).size(), segmentsDrawn(whole).size()) << c.what;
    }
  }
}

} // namespace
