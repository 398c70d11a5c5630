// Zooming, panning and comparing subplot mappings: the operations behind the mouse's zoom and
// drag modes and the scroll wheel.
//
// Zooming and panning lock the axes they change (state 3), so that plot commands no longer move
// them; zooming is bounded to between 1/20 and 20 times the range seen at the first zoom check
// after the limits were set. An invalid scale ignores every request.
#include <cmath>

#include "graphics/graphics.h"

namespace {

bool xLog(const ZRScale *s) { return (s->kind & ZRKindXLogMask) != 0; }
bool yLog(const ZRScale *s) { return (s->kind & ZRKindYLogMask) != 0; }

double dataX(const ZRScale *s, double px) {
  double x = 0;
  ZRReverseScale(s, px, 0, &x, nullptr);
  return x;
}

double dataY(const ZRScale *s, double py) {
  double y = 0;
  ZRReverseScale(s, 0, py, nullptr, &y);
  return y;
}

// Halves the range of axis a around c.
void halveAround(ZRScale *s, int a, double c, bool logarithmic) {
  if (logarithmic) {
    s->min[a] = std::sqrt(s->min[a] * c);
    s->max[a] = std::sqrt(s->max[a] * c);
  } else {
    s->min[a] = (s->min[a] + c) / 2;
    s->max[a] = (s->max[a] + c) / 2;
  }
}

// Doubles the visible range [lo, hi] of axis a around c (from the limits on a logarithmic axis).
void doubleAround(ZRScale *s, int a, double c, double lo, double hi, bool logarithmic) {
  if (logarithmic) {
    s->min[a] = s->min[a] * s->min[a] / c;
    s->max[a] = s->max[a] * s->max[a] / c;
  } else {
    s->min[a] = 2 * lo - c;
    s->max[a] = 2 * hi - c;
  }
}

void setOrdered(ZRScale *s, int a, double u, double v) {
  s->min[a] = u > v ? v : u;
  s->max[a] = u > v ? u : v;
}

// Maps the new limits without margin and locks the axes (x, and y unless xOnly).
void lockNewLimits(ZRScale *s, bool xOnly) {
  s->limitState[0] = ZRLimitExplicit;
  if (!xOnly) s->limitState[1] = ZRLimitExplicit;
  ZRCalcScale(s, 0, 0);
  s->limitState[0] = ZRLimitLocked;
  if (!xOnly) s->limitState[1] = ZRLimitLocked;
}

// Records the zoom bounds of an axis with range r the first time it is checked.
void takeReference(ZRScale *s, int a, double r) {
  uint8_t &ref = a == 0 ? s->zoomRefX : s->zoomRefY;
  if (ref || s->limitState[a] <= ZRLimitNone) return;
  s->zoomRange[a] = 0.05 * r;     // smallest range
  s->zoomRange[2 + a] = 20 * r;   // largest range
  ref = 1;
}

bool zoomAllowed(const ZRScale *s, int a, double r, int32_t zoomIn) {
  const uint8_t ref = a == 0 ? s->zoomRefX : s->zoomRefY;
  if (!ref) return true;
  return zoomIn ? s->zoomRange[a] < 0.99 * r : 1.01 * r < s->zoomRange[2 + a];
}

} // namespace

int32_t ZRCheckZoomX(ZRScale *s, int32_t zoomIn) {
  const double r = s->max[0] - s->min[0];
  takeReference(s, 0, r);
  return zoomAllowed(s, 0, r, zoomIn) ? 1 : 0;
}

int32_t ZRCheckZoom(ZRScale *s, int32_t zoomIn) {
  double xmin = s->min[0], xmax = s->max[0], ymin = s->min[1], ymax = s->max[1];
  if (xmin == xmax) {
    xmin = dataX(s, s->inner.x0);
    xmax = dataX(s, s->inner.x1);
  }
  if (ymin == ymax) {
    ymin = dataY(s, s->inner.y1);
    ymax = dataY(s, s->inner.y0);
  }
  takeReference(s, 0, xmax - xmin);
  takeReference(s, 1, ymax - ymin);
  return zoomAllowed(s, 0, xmax - xmin, zoomIn) && zoomAllowed(s, 1, ymax - ymin, zoomIn) ? 1 : 0;
}

void ZRZoomX(ZRScale *s, double px0, double px1) {
  if (!s->valid || !ZRCheckZoomX(s, 1)) return;
  if (std::fabs(px0 - px1) * 50 < std::fabs(s->inner.x1 - s->inner.x0))
    halveAround(s, 0, dataX(s, (px0 + px1) / 2), xLog(s));
  else
    setOrdered(s, 0, dataX(s, px0), dataX(s, px1));
  lockNewLimits(s, true);
}

void ZRZoomXOut(ZRScale *s, double px) {
  if (!s->valid || !ZRCheckZoomX(s, 0)) return;
  doubleAround(s, 0, dataX(s, px), dataX(s, s->inner.x0), dataX(s, s->inner.x1), xLog(s));
  lockNewLimits(s, true);
}

void ZRZoomOut(ZRScale *s, double px, double py) {
  if (!s->valid || !ZRCheckZoom(s, 0)) return;
  if (s->mode3d) {
    ZRCamZoom(s, 0.5);
    return;
  }
  const double cx = dataX(s, px), cy = dataY(s, py);
  const double ax = dataX(s, s->inner.x0), ay = dataY(s, s->inner.y1);
  const double bx = dataX(s, s->inner.x1), by = dataY(s, s->inner.y0);
  doubleAround(s, 0, cx, ax, bx, xLog(s));
  doubleAround(s, 1, cy, ay, by, yLog(s));
  lockNewLimits(s, false);
}

void ZRZoomRect(ZRScale *s, double px0, double px1, double py0, double py1) {
  if (!s->valid || !ZRCheckZoom(s, 1)) return;
  const double w = std::fabs(px0 - px1), h = std::fabs(py0 - py1);
  const bool small = w * 50 < std::fabs(s->inner.x1 - s->inner.x0) ||
                     h * 50 < std::fabs(s->inner.y0 - s->inner.y1) || std::isnan(w) || std::isnan(h);
  if (s->mode3d) {
    if (small) ZRCamZoom(s, 2);
  } else if (small) {
    halveAround(s, 0, dataX(s, (px0 + px1) / 2), xLog(s));
    halveAround(s, 1, dataY(s, (py0 + py1) / 2), yLog(s));
  } else {
    setOrdered(s, 0, dataX(s, px0), dataX(s, px1));
    setOrdered(s, 1, dataY(s, py0), dataY(s, py1));
  }
  lockNewLimits(s, false);
}

void ZRShiftScale(ZRScale *s, double dx, double dy) {
  if (!s->valid) return;
  ZRShiftScaleX(s, dx);
  const double k = std::ldexp(dy / s->yFactor, yLog(s) ? 0 : -s->valueShift[1]); // data units, or ln units
  s->yOffset += dy;
  if (yLog(s)) {
    s->min[1] *= std::exp(-k);
    s->max[1] *= std::exp(-k);
  } else {
    s->min[1] -= k;
    s->max[1] -= k;
  }
  s->limitState[1] = ZRLimitLocked;
}

void ZRShiftScaleX(ZRScale *s, double dx) {
  if (!s->valid) return;
  const double k = std::ldexp(dx / s->xFactor, xLog(s) ? 0 : -s->valueShift[0]);
  s->xOffset += dx;
  if (xLog(s)) {
    s->min[0] *= std::exp(-k);
    s->max[0] *= std::exp(-k);
  } else {
    s->min[0] -= k;
    s->max[0] -= k;
  }
  s->limitState[0] = ZRLimitLocked;
}

int32_t ZRCompareScales(const ZRScale *a, const ZRScale *b, int32_t xOnly) {
  constexpr uint32_t xBits = ZRKindXLog | ZRKindXdB | ZRKindEqual, yBits = ZRKindYLogMask;
  if ((a->kind & xBits) != (b->kind & xBits)) return 0;
  if (!(std::fabs(std::ldexp(a->xFactor / b->xFactor, a->valueShift[0] - b->valueShift[0]) - 1) <= 0.001)) return 0;
  if (!(std::fabs((a->xOffset - a->inner.x0) - (b->xOffset - b->inner.x0)) <= 0.1)) return 0;
  if (xOnly) return 1;
  if ((a->kind & yBits) != (b->kind & yBits)) return 0;
  if (!(std::fabs(std::ldexp(a->yFactor / b->yFactor, a->valueShift[1] - b->valueShift[1]) - 1) <= 0.001)) return 0;
  if (!(std::fabs((a->yOffset - a->inner.y0) - (b->yOffset - b->inner.y0)) <= 0.1)) return 0;
  return 1;
}

void ZROffsetCoordChangeSc(const ZRScale *from, const ZRScale *to, double *x, double *y) {
  if (x) *x += to->inner.x0 - from->inner.x0;
  if (y) *y += to->inner.y0 - from->inner.y0;
}
