// Figure files of the terminal host: with `--figures DIR`, every figure that changed is drawn
// into a PNG image (or a PDF page) and written to DIR as `<instance>-<figure>.png` (`.pdf`).
// The Qt library that draws them is loaded when the first figure is written, so that a session
// that writes none never loads Qt. This header and its file include no Qt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/qt/qt_figure_canvas.h"

// The default figure size, and the largest side a figure may have, in pixels (points in PDF).
constexpr int32_t kFigureDefaultWidth = 640;
constexpr int32_t kFigureDefaultHeight = 480;
constexpr int32_t kFigureLargestSide = 8192;

// The room left and right of a figure file's plot areas, in characters of the figure font, so
// that tick labels stand inside the figure whole: y labels such as "-0.001" or "15000" right of
// the left edge, and the half of an x label centred on the last tick that passes the plot area
// (a figure view keeps four and one characters).
constexpr double kFigureLeftMarginCh = 7;
constexpr double kFigureRightMarginCh = 3;

// What the figure files are and the state of the library that draws them. The line width, the
// figure font's size and the margins stand for the figure view's settings.
struct ZRContext;

struct FigureOutput {
  std::string dir;      // empty: no figure output
  int32_t format = ZRFigurePNG;
  int32_t width = kFigureDefaultWidth;
  int32_t height = kFigureDefaultHeight;
  double lineWidth = 1;
  double fontSize = 12;
  double leftMarginCh = kFigureLeftMarginCh;
  double rightMarginCh = kFigureRightMarginCh;
  void *library = nullptr;                       // the loaded drawing library
  const ZRQtFigureFunctions *functions = nullptr; // its table, once loaded
  bool unavailable = false;                      // loading failed (and was reported) once
  // The canvas's drawing record without its functions (margins, scales, grid steps, y upward):
  // installed in the document engine while figures are made, so that a layout made then (free
  // subplot positions count grid steps from the area's corner) is the one the files draw.
  ZRDrawCallbacks layout{};
  std::FILE *err = stderr;                       // where failures are told
  // The figure numbers given so far, by instance id: the console's figure is 0, the others are
  // numbered from 1 in the order their instances are first written.
  std::vector<std::pair<int32_t, int32_t>> figures;
  // The user's cancel stopped the drawing of a figure, which was not written (its old file
  // stays); the command loop reports it, naming the file, and clears both.
  bool halted = false;
  std::string haltedFile;
};

// Reads a figure size "WxH" (whole numbers of 1 to kFigureLargestSide); false when it is not one.
bool ParseFigureSize(const char *text, int32_t *width, int32_t *height);
// Reads a figure format: "png" or "pdf"; false for any other.
bool ParseFigureFormat(const char *text, int32_t *format);

// Checks that dir is a directory the process may write into, creating it (and its missing
// parents) when it does not exist: 0, or the errno that tells why not.
int32_t CheckFigureDirectory(const char *dir);

// The file name of a figure, "<instance>-<figure>.png" or ".pdf".
std::string FigureFileName(const FigureOutput *out, int32_t instance, int32_t figure);

// Draws one figure: the host's drawing function receives the callback record and its user
// data, to install in the document engine and draw with. Called by FigureOutputWrite.
using FigureDrawFn = void (*)(const ZRDrawCallbacks *cb, void *ud, double width, double height, void *data);

// Draws a figure through draw and writes it to its file (a whole file replaces the old one at
// once). Loads the drawing library on first use. Failures are told on out->err: 0, or 1.
int32_t FigureOutputWrite(FigureOutput *out, int32_t instance, int32_t figure, FigureDrawFn draw, void *data);

// The figure number of an instance (given on first use).
int32_t FigureNumber(FigureOutput *out, int32_t instance);

// Sets the drawing area of instance id to the figure files' size, y upward, with the canvas's
// layout record installed (before its figure is first made, so that it is made for the files).
void FigureOutputSetArea(FigureOutput *out, ZRContext **pctx, int32_t id);

// Draws the figure of instance id into a file: the whole canvas is its drawing area (y upward),
// its characters are measured again in the canvas's font, then every subplot is drawn. The
// drawing record installed before is installed again afterwards. 0, or 1 (told on out->err).
int32_t FigureOutputWriteInstance(FigureOutput *out, ZRContext **pctx, int32_t id);

// Writes every figure that changed: the current figure when currentChanged (a command line
// drew into it), and every instance whose redraw was requested. Nothing without --figures.
// Returns the number of figures that could not be written. A cancel while a figure is drawn
// stops it (not written, out->halted set) and leaves the others.
int32_t FigureOutputWriteChanged(FigureOutput *out, ZRContext **pctx, bool currentChanged);

// Ends the drawing library's GUI layer when it was started; the library stays loaded.
void FigureOutputClose(FigureOutput *out);

// Whether the drawing library has been loaded into the process.
bool FigureOutputLoaded(const FigureOutput *out);
