// Test fixture of the mouse: a document loaded into a context whose figure is laid out in a
// drawing area of 400 × 300 with the recording host as its drawing callbacks, made and drawn
// once as a figure window's first drawing would; a fake time source for the rate of drag and
// hover events; and readers of the document's variables and of its widget records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "document_fixture.h"
#include "tests/support/recording_host.h"

struct FakeClock {
  double now = 0;
};
// A timer of the host: the time it was last reset and the clock it reads.
struct FakeTimer {
  double base;
  FakeClock *clock;
  static double read(void *timer, int32_t, int32_t reset) {
    FakeTimer *t = static_cast<FakeTimer *>(timer);
    const double elapsed = t->clock->now - t->base;
    if (reset) t->base = t->clock->now;
    return elapsed;
  }
};

struct GestureTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  int32_t id = -1;
  RecordingHost host;
  // Six timers of the host: the engine's three, then the document engine's.
  FakeTimer timers[6] = {};
  FakeClock clock;

  void SetUp() override { ASSERT_EQ(b.create(1 << 21), 0); }

  // Loads the document, lays its figure out and makes and draws it.
  void open(const std::string &text, double width = 400, double height = 300) {
    ASSERT_EQ(b.load(text, &id), 0) << b.err;
    ZR_SetPlotCallbacks(ctx, &host.cb);
    ZR_SetPlotUserData(ctx, host.ud());
    ZR_SetDrawingArea(&ctx, id, 0, width, 0, height);
    ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0) << b.err;
    redraw();
  }
  void redraw() {
    host.clear();
    ZR_DrawSubPlots(ctx, id);
  }
  // Installs the fake time source with a move-time rate.
  void useClock(double rate) {
    for (FakeTimer &t : timers) t.clock = &clock;
    ZR_InstallChronoFunction(ctx, FakeTimer::read, timers, sizeof(FakeTimer));
    ZR_SetMoveTimeRate(ctx, rate);
  }
  ZRInstance *in() { return ZRGetInstance(ctx, id); }
  ZRScale *scale(int32_t k = 0) { return &in()->subplots[k].scale; }
  double var(const char *name) { return storedReal(ctx, id, nameIdOf(ctx, name)); }
  std::vector<double> vec(const char *name) { return storedMatrix(ctx, id, nameIdOf(ctx, name)); }

  int32_t down(double x, double y, uint8_t modifier = 0) { return ZR_MouseDown(&ctx, id, x, y, modifier); }
  int32_t drag(double x, double y, uint8_t modifier = 0) {
    clock.now += 1;
    return ZR_MouseDrag(&ctx, id, x, y, modifier, nullptr, 0, nullptr);
  }
  int32_t up(uint8_t modifier = 0) { return ZR_MouseUp(&ctx, id, modifier); }

  // The figures of the document's figure menu, in order.
  std::vector<int32_t> figures() {
    std::vector<int32_t> out;
    const char *text = nullptr;
    int32_t length = 0;
    for (int32_t at = -1; ZR_GetNextEntry(ctx, id, 'f', &at, &text, &length, nullptr, nullptr) == 0;)
      if (text != nullptr) out.push_back(at);
    return out;
  }
  // A grid of rows × columns subplots, subplot k showing figure shown[k], made and drawn.
  void grid(int32_t rows, int32_t columns, const std::vector<int32_t> &shown) {
    ASSERT_EQ(ZR_SetSubPlotArray(&ctx, id, rows, columns), 0);
    for (int32_t k = 0; k < rows * columns; ++k)
      ASSERT_EQ(ZRSetSubPlot(ctx, id, k / columns, k % columns, shown[k], 1), 0);
    ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0) << b.err;
    redraw();
  }

  // The pixel of a slider value on the first slider, and the middle of its row (laid out by the
  // last drawing).
  double sliderX(double value) {
    const double *d = record(ZRRecSlider);
    return d[3] + (value - d[0]) * (d[4] - d[3]) / (d[1] - d[0]);
  }
  double sliderY() {
    const double *d = record(ZRRecSlider);
    return (d[5] + d[6]) / 2;
  }

  // Data slot k of the n-th record of a kind in the instance's plot block (nullptr when none).
  double *record(int32_t kind, int32_t n = 0) {
    double *records = nullptr;
    int32_t length = 0;
    if (!ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, &records, &length)) return nullptr;
    for (int32_t at = 0; at >= 0 && at < length; at = ZRNextPlotRecord(records, length, at))
      if (ZRSlotInt(records[at + ZRRecKind]) == kind && n-- == 0) return records + at + ZRRecData;
    return nullptr;
  }
};
