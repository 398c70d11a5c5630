// Test fixture of the plot commands: a document context whose instance 0 has its plot stream
// open with subplot 0 attached, as during a console command line; command lines run through the
// engine, and the records of the stream read back one by one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../document/document_fixture.h"
#include "tests/support/recording_host.h"
#include "vm/vm.h"

struct PlotRecordView {
  int32_t kind;
  double id, ix;
  double style, colour;
  std::vector<double> data;
  bool operator==(const PlotRecordView &) const = default;
};

inline void PrintTo(const PlotRecordView &r, std::ostream *os) {
  *os << "{kind " << r.kind << ", id " << r.id << ", ix " << r.ix << ", style " << r.style << ", colour "
      << r.colour << ", data";
  for (double v : r.data) *os << ' ' << v;
  *os << '}';
}

struct PlotCommandTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;

  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    openStream();
  }

  void openStream() {
    ZROpenPlotInstance(ctx, 0, 1);
    ZRAttachSubplotToPlotInstance(ctx, 0);
    ctx->userData.id = 0;
    ctx->userData.flags = 0;
  }

  // Runs a command line; its status (errors are also shown on stream 2).
  int32_t run(const std::string &text) {
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    int32_t rc = KRN_EvalCmdLineCommand(krn, text.data(), static_cast<int32_t>(text.size()), 0);
    while (rc == KRNNotFinished) rc = KRN_Execute(krn, 0);
    return rc;
  }

  // What a command line writes on stream 1.
  std::string output(const std::string &text) {
    b.out.clear();
    const int32_t rc = run(text);
    EXPECT_EQ(rc, 0) << text << ": " << b.err;
    return b.out;
  }

  ZRScale *scale() { return &ZRGetInstance(ctx, 0)->subplots[0].scale; }

  // Each command, on a fresh stream, fails with its code (and, when asked, writes nothing).
  struct CommandError {
    const char *command;
    int32_t code;
  };
  void expectErrors(std::initializer_list<CommandError> cases, bool writesNothing) {
    for (const CommandError &c : cases) {
      openStream();
      EXPECT_EQ(run(c.command), c.code) << c.command;
      if (writesNothing) {
        EXPECT_EQ(ctx->streamUsed, 0) << c.command;
      }
    }
  }

  // The records of the open stream, the subplot start record included.
  std::vector<PlotRecordView> records() {
    std::vector<PlotRecordView> out;
    const double *s = ZRGetPlotStreamData(ctx);
    const int32_t used = ctx->streamUsed;
    for (int32_t at = 0; at >= 0 && at < used; at = ZRNextPlotRecord(s, used, at)) {
      const double *r = s + at;
      const int32_t n = static_cast<int32_t>(r[ZRRecLength]);
      out.push_back({static_cast<int32_t>(r[ZRRecKind]), r[ZRRecId], r[ZRRecIx], r[ZRRecStyle], r[ZRRecColour],
                     std::vector<double>(r + ZRRecData, r + ZRRecData + n)});
    }
    return out;
  }
  // The records after the subplot start record.
  std::vector<PlotRecordView> drawn() {
    std::vector<PlotRecordView> all = records();
    EXPECT_FALSE(all.empty());
    if (!all.empty()) {
      EXPECT_EQ(all[0].kind, ZRRecSubplotStart);
      all.erase(all.begin());
    }
    return all;
  }
};

// The same, drawing the subplot through the recording host into a 400 x 300 window.
struct DrawnCommandTest : PlotCommandTest {
  RecordingHost host;

  void SetUp() override {
    PlotCommandTest::SetUp();
    ZR_SetPlotCallbacks(ctx, &host.cb);
    ZR_SetPlotUserData(ctx, host.ud());
    ZRSetWindow(scale(), 0, 400, 0, 300);
  }
  // Runs the command line and draws the subplot; the log.
  std::string draw(const std::string &commands) {
    EXPECT_EQ(run(commands), 0) << commands << ": " << b.err;
    host.clear();
    int32_t offset = 0;
    ZRDrawPlot(ctx, 0, &offset, 0, &host.cb, host.ud());
    return host.text();
  }
};
