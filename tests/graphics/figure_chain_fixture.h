// Test fixture of whole figures: KRN command lines run in the console figure of a document
// context (its plot stream open and subplot 0 attached, as for a command line of the terminal
// host), the stream committed, and the figure drawn through the recording host, so that a test
// reads what the host is asked to draw for what the user typed.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "plot_command_fixture.h"
#include "tests/support/recording_host.h"

struct FigureChainTest : PlotCommandTest {
  RecordingHost host;

  // The drawing area of the figure: with the recording host's margins (4, 1, 1.5 and 1.5
  // characters of 7 x 12 pixels) a 535 x 536 figure has the plot area x 28 .. 528, y 18 .. 518,
  // 500 x 500 pixels.
  void SetUp() override {
    PlotCommandTest::SetUp();
    ctx->userData.console = 1;
    setFigureSize(535, 536);
  }

  void setFigureSize(double width, double height) {
    ZRInstance *in = ZRGetInstance(ctx, 0);
    in->drawingArea = {0, width, 0, height};
    ZRRecalcSubplotDrawingArea(in);
  }

  // Runs the command line (which must succeed), commits the stream and draws the figure; the
  // whole log of the drawing.
  std::vector<std::string> figure(const std::string &commands) {
    const int32_t rc = run(commands);
    EXPECT_EQ(rc, 0) << commands << ": " << b.err;
    ZRClosePlotInstance(ctx);
    ZR_SetPlotCallbacks(ctx, &host.cb);
    ZR_SetPlotUserData(ctx, host.ud());
    host.clear();
    ZR_DrawSubPlots(ctx, 0);
    return host.log;
  }

  // What the records of each subplot drew: the lines between a subplot's plot-area background
  // and the end of that drawing bracket, measuring left out.
  static std::vector<std::vector<std::string>> recordLines(const std::vector<std::string> &log) {
    std::vector<std::vector<std::string>> out;
    bool inside = false;
    for (const std::string &l : log) {
      if (l.compare(0, 10, "background") == 0 && l.find("kind=0") == std::string::npos) {
        out.emplace_back();
        inside = true;
      } else if (l == "end") {
        inside = false;
      } else if (inside && l.compare(0, 7, "measure") != 0) {
        out.back().push_back(l);
      }
    }
    return out;
  }

  // The lines of the second drawing bracket of each subplot: frame, ticks, labels and title.
  static std::vector<std::vector<std::string>> axisLines(const std::vector<std::string> &log) {
    std::vector<std::vector<std::string>> out;
    int32_t bracket = 0; // brackets of the figure: the background, then two per subplot
    bool inside = false;
    for (const std::string &l : log) {
      if (l.compare(0, 6, "begin ") == 0) {
        inside = bracket > 0 && bracket % 2 == 0;
        if (inside) out.emplace_back();
        ++bracket;
      } else if (l == "end") {
        inside = false;
      } else if (inside) {
        out.back().push_back(l);
      }
    }
    return out;
  }

  // The left edge of the first subplot's plot area in a drawing's log: the host's margin of 4
  // characters (28), or more where the y tick labels need it (the recording host measures 7
  // pixels a byte, so labels of four bytes and more).
  static double plotLeft(const std::vector<std::string> &log) {
    for (const std::string &l : log)
      if (l.compare(0, 11, "background ") == 0 && l.find("kind=0") == std::string::npos) return std::stod(l.substr(11));
    return NAN;
  }

  // Where a pixel x of the plot area 28 .. 528 lies when the area starts at left instead: the
  // mapping of x is affine in the area's edges, automatic, explicit or locked.
  static double fromLeft(double x, double left) { return left + (x - 28) * (528 - left) / 500; }

  // The record lines of the figure's only subplot.
  std::vector<std::string> drawnRecords(const std::string &commands) {
    const std::vector<std::vector<std::string>> all = recordLines(figure(commands));
    EXPECT_EQ(all.size(), 1u) << commands;
    return all.empty() ? std::vector<std::string>() : all[0];
  }
};
