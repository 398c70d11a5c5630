// The recording drawing host of the tests: a ZRDrawCallbacks record whose every callback writes
// one line of text with its arguments into a log, and whose text metrics are fixed (each byte is
// charWidth wide, every text charHeight high), so that a figure's drawing can be compared line by
// line with what it must be.
//
// Line formats (numbers rounded to 6 decimals, trailing zeros dropped):
//   begin X0 X1 Y0 Y1 | end | background X0 Y0 X1 Y1 kind=K
//   lines style=0xS rgb=RRGGBB n=N X,Y X,Y ...    ellipse XC YC RX RY style=0xS rgb=RRGGBB
//   text X Y align=A "TEXT" [rgb=RRGGBB]           measure "TEXT"
//   font "FAMILY" SIZE flags=F rgb=RRGGBB | font reset
//   revsel X0 Y0 X1 Y1 on=B | selrect X0 Y0 X1 Y1 | pixmap X Y W H SX SY grey|rgb | pixelsize
// With pixmapBytes set, a pixmap line ends with its samples in hexadecimal, plane after plane
// (" HEX" for grey, " RHEX GHEX BHEX" for colour).
#pragma once

#include <string>
#include <vector>

#include "graphics/graphics.h"

struct RecordingHost {
  double charWidth = 7;
  double charHeight = 12;
  std::vector<std::string> log;
  // All callbacks but drawSetDrawAttr and drawRevSelectionRect; margins left 4, right 1, top and
  // bottom 1.5 characters; size scales 1; grid steps 8; y growing downward. Tests may clear
  // members or change the settings before use.
  ZRDrawCallbacks cb;
  bool pixmapBytes = false;

  RecordingHost();
  void *ud() { return this; }
  // Installs drawRevSelectionRect too (a host that draws selection marks itself).
  void withReverseVideo();
  // The lines that start with prefix followed by a space (all lines for an empty prefix).
  std::vector<std::string> lines(const std::string &prefix = "") const;
  // The whole log, one line each, ended by line feeds.
  std::string text() const;
  void clear() { log.clear(); }
};

// A number as the log writes it.
std::string RecordedNumber(double v);
