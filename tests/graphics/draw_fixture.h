// Scales built by hand for the drawing tests: the windows, the character size and the pixel
// mapping are set directly, so that a test states the exact pixels it expects without going
// through the limit margins of the automatic mapping.
#pragma once

#include <cmath>

#include "graphics/graphics.h"

// inner and outer are (x0, x1, y0, y1) with y0 the top edge; the visible ranges map exactly onto
// the inner window (x min at x0, y max at y0). Logarithmic and dB axes map the natural logarithm.
inline ZRScale MakeDrawScale(ZRRect inner, ZRRect outer, double xmin, double xmax, double ymin, double ymax,
                             uint32_t kind = 0, double charWidth = 7, double charHeight = 12) {
  ZRScale s;
  ZRInitScale(&s);
  s.valid = 1;
  s.kind = kind;
  s.inner = inner;
  s.outer = outer;
  s.charSizeInvalid = 0;
  s.charWidth = charWidth;
  s.charHeight = inner.y0 > inner.y1 ? -charHeight : charHeight;
  const bool xl = kind & (ZRKindXLog | ZRKindXdB), yl = kind & (ZRKindYLog | ZRKindYdB);
  const double ax = xl ? std::log(xmin) : xmin, bx = xl ? std::log(xmax) : xmax;
  const double ay = yl ? std::log(ymin) : ymin, by = yl ? std::log(ymax) : ymax;
  s.xFactor = (inner.x1 - inner.x0) / (bx - ax);
  s.xOffset = inner.x0 - s.xFactor * ax;
  s.yFactor = (inner.y0 - inner.y1) / (by - ay);
  s.yOffset = inner.y1 - s.yFactor * ay;
  s.min[0] = xmin;
  s.max[0] = xmax;
  s.min[1] = ymin;
  s.max[1] = ymax;
  s.limitState[0] = s.limitState[1] = ZRLimitExplicit;
  return s;
}
