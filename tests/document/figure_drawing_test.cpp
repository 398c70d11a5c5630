// Drawing an instance's figure: one renderer call per subplot from its committed plot block or
// its open plot stream, the offsets of subplots in a block, the figure background over the
// subplots, and the selection marks (drawn by the engine only for hosts without reverse video).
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

} // namespace
