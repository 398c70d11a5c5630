// A figure drawn into a PNG image or a PDF page through the Qt drawing callbacks. The functions
// are reached through one table, so that a host can load the library only when it first writes
// a figure: this header has no Qt in it.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"

enum ZRFigureFormat : int32_t { ZRFigurePNG = 0, ZRFigurePDF = 1 };

struct ZRQtFigureCanvas;

struct ZRQtFigureFunctions {
  // Starts Qt when needed and begins a white figure of width × height drawing units (one unit a
  // pixel of the image, a point of the page), with the normal line width and the figure font's
  // size in drawing units: 0, or 1 when the surface cannot be made (*canvas is then null).
  int32_t (*begin)(ZRQtFigureCanvas **canvas, int32_t format, int32_t width, int32_t height,
                   double lineWidth, double fontSize);
  // The drawing record and the user data to install while the figure is drawn.
  const ZRDrawCallbacks *(*callbacks)();
  void *(*userData)(ZRQtFigureCanvas *canvas);
  // Ends the drawing and encodes the file: 0 with its bytes (valid until release), or 1.
  int32_t (*finish)(ZRQtFigureCanvas *canvas, const char **bytes, int64_t *size);
  void (*release)(ZRQtFigureCanvas *canvas);
  // Ends the GUI layer that begin started; called once before the process exits.
  void (*stopGui)();
};

// The name a loader looks the table up by.
#define ZR_QT_FIGURE_ENTRY "ZRQtFigureFunctionsGet"
extern "C" const ZRQtFigureFunctions *ZRQtFigureFunctionsGet();
