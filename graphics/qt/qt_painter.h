// The drawing callbacks on Qt's QPainter: the one implementation of the drawing-callback record
// that every Qt host (the terminal host's figure files, the desktop shell's figure views) draws
// figures with. Hosts include this header; the engines never do.
//
// Drawing units are the painter's user units, with y growing upward (figure files: the record
// says `yAxisUp` = 1, ZRQtBeginPainterView flips the painter once, and text and images are turned
// upright again where they are drawn) or downward as Qt's own (figure views: `yAxisUp` = 0,
// marker shapes mirrored so that they point the same way on the surface).
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "graphics/graphics.h"

class QPainter;
class QPaintDevice;

// What a figure surface keeps for the primitives: the painter drawn into, the normal line width,
// the default font, and the text state that drawSetFont changes. It is the user data of every
// callback of ZRQtPainterCallbacks().
struct ZRQtPainterView {
  QPainter *painter = nullptr;        // null outside drawing: texts are then only measured
  const QPaintDevice *measureDevice = nullptr; // where texts are measured outside drawing
  bool yUp = true;       // the direction of y, which the record installed with the view must tell
  QString fontFamily;    // the figure font's family; empty: the system's sans serif
  double fontSize = 12;  // the figure font's size in drawing units
  double width = 0;      // size of the surface in drawing units
  double height = 0;
  double lineWidth = 1;  // the normal line width: 1, 2 with thick lines
  bool grayscale = false; // colours and images drawn as their greys (a print in grayscale)
  QFont defaultFont;     // the figure font
  QFont font;            // the current text font
  QColor fontColor;      // the current text colour, when hasFontColor
  bool hasFontColor = false;
  bool underline = false;
  QColor colour = Qt::black; // the current colour: black after every path, used by drawSelectionRect
  int32_t clipDepth = 0;     // drawBegin calls not yet ended
  QRectF reach;              // the clip of the open bracket widened by its size; null outside one
};

// Starts Qt's GUI layer once, on the offscreen platform, unless the process already has a GUI
// application (a desktop shell, a test). Fonts and text metrics need it. ZRQtStopGui ends the
// layer that ZRQtEnsureGui started (nothing otherwise).
void ZRQtEnsureGui();
void ZRQtStopGui();

// Readies view for drawing a surface of width × height drawing units with painter (already begun
// on its device): with view->yUp flips y so that it grows upward from the bottom edge, turns
// antialiasing on, and sets the text state to the default font (the figure font's family at
// fontSize drawing units) with no colour and no underline.
void ZRQtBeginPainterView(ZRQtPainterView *view, QPainter *painter, double width, double height,
                          double fontSize);
// Ends drawing with the view's painter: texts are measured on its measure device from then on,
// in the default font (the text state is reset as at a begin).
void ZRQtEndPainterView(ZRQtPainterView *view);
// The figure font: its family (empty: the system's sans serif) and size in drawing units,
// becoming the default and the current font.
void ZRQtSetPainterFont(ZRQtPainterView *view, const QString &family, double size);

// The record: every function but drawSetDrawAttr and drawRevSelectionRect; margins left 4,
// right 1, top 1.5, bottom 1.5 characters; size scales 1; grid steps 8; y growing upward, or
// downward for the record of y-down views.
const ZRDrawCallbacks *ZRQtPainterCallbacks(bool yUp = true);
