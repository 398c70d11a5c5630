// Subplot layout of a figure: its drawing area, the grid of rows × columns that splits it into
// equal cells or the free layout whose windows follow three springs per axis when the area
// changes size, the change of the grid, and the layout queries of the host.
//
// Invariants: rows × columns never exceeds 25 (a free layout is one column of its subplots);
// subplot records beyond the grid are reset; after every change the windows are recomputed
// from the layout (ZRRecalcSubplotDrawingArea). The spring rule keeps every window finite: where
// all three weights of an axis are 0 the segments keep their lengths and the far margin takes
// the change.
#include <cmath>
#include <cstring>

#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/variable_store.h"

namespace {

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

// New near and far sides of a segment l1 that starts l0 after the area's start, when the area's
// length changes from lo to ln, with springs (a, b, c).
void springPlace(double start, double l0, double l1, double lo, double ln, double a, double b, double c,
                 double *nearSide, double *farSide) {
  const double l2 = lo - l0 - l1;
  const double w0 = (1 - a) * b * c * l0, w1 = a * (1 - b) * c * l1, w2 = a * b * (1 - c) * l2;
  const double sum = w0 + w1 + w2;
  double k1 = 0, k2 = 1; // all weights 0: the far margin absorbs the change
  if (a == 0) k1 = 1;
  else if (a == 1) k1 = 0;
  else if (sum != 0) k1 = w0 / sum;
  if (c == 0) k2 = 0;
  else if (c == 1) k2 = 1;
  else if (sum != 0) k2 = (w0 + w1) / sum;
  else k2 = k1;
  *nearSide = start + l0 + k1 * (ln - lo);
  *farSide = start + l0 + l1 + k2 * (ln - lo);
}

// The same along an axis measured from the area's edge from towards its edge to, in that
// direction whichever way the coordinates run: the window's edges near and far (from the edge
// from) and the springs of the margin at from, the window and the margin at to.
void placeAlong(double oldFrom, double oldTo, double newFrom, double newTo, double near, double far, double a,
                double b, double c, double *newNear, double *newFar) {
  const double dir = oldTo >= oldFrom ? 1 : -1, ndir = newTo >= newFrom ? 1 : -1;
  const double lo = std::fabs(oldTo - oldFrom), ln = std::fabs(newTo - newFrom);
  double p = 0, q = 0;
  springPlace(0, dir * (near - oldFrom), dir * (far - near), lo, ln, a, b, c, &p, &q);
  *newNear = newFrom + ndir * p;
  *newFar = newFrom + ndir * q;
}

// Re-places every window of a free layout for the area changing from old to the new one.
void applySprings(ZRContext *ctx, ZRInstance *in, const ZRRect &oldArea, const ZRRect &newArea) {
  const bool yUp = ctx->drawCallbacks != nullptr && ctx->drawCallbacks->yAxisUp;
  const int32_t n = in->rows * in->columns;
  for (int32_t k = 0; k < n && k < ZRMaxSubplots; ++k) {
    ZRScale &s = in->subplots[k].scale;
    const double *sp = in->springs[k];
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ZRGetWindow(&s, &x0, &x1, &y0, &y1);
    // x: from x0 towards x1.
    const double xs = newArea.x0;
    const double lox = oldArea.x1 - oldArea.x0, lnx = newArea.x1 - newArea.x0;
    double nx0 = 0, nx1 = 0;
    springPlace(xs, x0 - oldArea.x0, x1 - x0, lox, lnx, sp[0], sp[1], sp[2], &nx0, &nx1);
    // y: measured from the y0 edge towards y1 (or from y1 with the axis up), in that direction.
    double ny0 = 0, ny1 = 0;
    if (!yUp)
      placeAlong(oldArea.y0, oldArea.y1, newArea.y0, newArea.y1, y0, y1, sp[3], sp[4], sp[5], &ny0, &ny1);
    else
      placeAlong(oldArea.y1, oldArea.y0, newArea.y1, newArea.y0, y1, y0, sp[5], sp[4], sp[3], &ny1, &ny0);
    ZRSetWindow(&s, nx0, nx1, ny0, ny1);
  }
}

void resetSubplot(ZRSubplot *sp) {
  ZRInitScale(&sp->scale);
  sp->figure = ZRFigureNone;
  for (int32_t &h : sp->handlers) h = ZRNoHandler;
}

void setPreset(ZRInstance *in, bool fixed) {
  static const double kFixed[6] = {1, 1, 0, 1, 1, 0};
  for (auto &s : in->springs)
    for (int i = 0; i < 6; ++i) s[i] = fixed ? kFixed[i] : 0.5;
}

} // namespace

void ZR_SetDrawingArea(ZRContext **pctx, int32_t id, double x0, double x1, double y0, double y1) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  const ZRRect area{x0, x1, y0, y1};
  if (in->freeLayout && in->rows * in->columns > 0) applySprings(ctx, in, in->drawingArea, area);
  in->drawingArea = area;
  ZRRecalcSubplotDrawingArea(in);
  if (!in->initialised) return;
  int32_t offset = -1;
  while (ZRGetNextLibElement(*pctx, id, &offset, ZRElResize) == 0) {
    if (ZRCallFunction(pctx, id, offset + 2, 0, 1, 0, -1, 0, 0, 1, -1, nullptr, 0, nullptr, nullptr, 0, nullptr) != 0)
      break;
  }
}

void ZR_UpdateCharSize(ZRContext *ctx, int32_t id) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  for (ZRSubplot &sp : in->subplots) ZRInvalidateCharSize(&sp.scale);
}

void ZRSetSublotSize(ZRContext *ctx, int32_t id, double width, double height) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr || !in->freeLayout) return;
  const ZRRect &a = in->drawingArea;
  const double w = a.x1 - a.x0, h = std::fabs(a.y1 - a.y0);
  if (w == width && h == height) return;
  if (in->rows * in->columns > 0) {
    // The area as if it had been width × height, grown or shrunk to its present size.
    const double ydir = a.y1 >= a.y0 ? 1 : -1;
    const ZRRect old{a.x0, a.x0 + width, a.y0, a.y0 + ydir * height};
    applySprings(ctx, in, old, a);
  }
  ZRRecalcSubplotDrawingArea(in);
}

void ZRSetSubPlotArray(ZRContext *ctx, int32_t id, int32_t rows, int32_t columns) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  if (rows < 1) rows = 1;
  if (columns < 1) columns = 1;
  if (!in->freeLayout && in->rows == rows && in->columns == columns) return;
  while (rows * columns > ZRMaxSubplots) {
    if (rows >= columns) --rows;
    else --columns;
  }
  const int32_t oldRows = in->rows, oldColumns = in->columns;
  const int32_t oldCount = oldRows * oldColumns;
  int32_t filled = 0;
  uint32_t keptFilled = 0; // subplots filled, by new index
  const bool shrinks = rows < oldRows || columns < oldColumns;
  if (in->freeLayout || (in->selection != 0 && shrinks)) {
    // The selected subplots (all of a free layout without selection) move to the first indexes.
    const uint32_t keep = in->selection != 0 ? in->selection : (1u << oldCount) - 1;
    for (int32_t k = 0; k < oldCount && filled < rows * columns; ++k) {
      if (!(keep & (1u << k))) continue;
      if (filled != k) in->subplots[filled] = in->subplots[k];
      keptFilled |= 1u << filled;
      ++filled;
    }
  } else {
    // Each subplot keeps its row and column; moved from the far end when the rows get longer.
    const int32_t count = rows * columns;
    auto moveOne = [&](int32_t k) {
      const int32_t r = k / columns, c = k % columns;
      if (r >= oldRows || c >= oldColumns) return;
      const int32_t from = r * oldColumns + c;
      if (from != k) in->subplots[k] = in->subplots[from];
      keptFilled |= 1u << k;
    };
    if (columns > oldColumns) {
      for (int32_t k = count - 1; k >= 0; --k) moveOne(k);
    } else {
      for (int32_t k = 0; k < count; ++k) moveOne(k);
    }
  }
  for (int32_t k = 0; k < ZRMaxSubplots; ++k)
    if (!(keptFilled & (1u << k))) resetSubplot(&in->subplots[k]);
  in->rows = rows;
  in->columns = columns;
  ctx->consoleSubplot = 0;
  in->selection = 0;
  in->freeLayout = 0;
  ZRRecalcSubplotDrawingArea(in);
}

void ZR_MakeSubPlotsFree(ZRContext *ctx, int32_t id, int32_t fixed) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  ZRV_CreateNewFrame(variableStore(ctx), id);
  in = ZRGetInstance(ctx, id);
  in->freeLayout = 1;
  in->rows *= in->columns;
  in->columns = 1;
  setPreset(in, fixed != 0);
  ZRRecalcSubplotDrawingArea(in);
  ZRSaveCurrentFigureProps(ctx, id);
}

int32_t ZR_AreSubPlotsFree(ZRContext *ctx, int32_t id, uint8_t *isFixed, uint8_t *isProportional) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  bool fixed = false, proportional = false;
  const bool free = in != nullptr && in->freeLayout;
  if (free) {
    fixed = proportional = true;
    const int32_t n = in->rows * in->columns;
    for (int32_t k = 0; k < n && k < ZRMaxSubplots; ++k) {
      const double *s = in->springs[k];
      fixed = fixed && s[0] == 1 && s[1] == 1 && s[3] == 1 && s[4] == 1;
      for (int i = 0; i < 6; ++i) proportional = proportional && s[i] == 0.5;
    }
  }
  if (isFixed) *isFixed = fixed ? 1 : 0;
  if (isProportional) *isProportional = proportional ? 1 : 0;
  return free ? 1 : 0;
}

int32_t ZR_AreSubPlotLayoutCmdEnabled(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  int32_t offset = -1;
  if (in == nullptr || (in->uiFlags & 2)) return 0;
  return ZRGetNextLibElement(ctx, id, &offset, ZRElFigure) == 0 ? 1 : 0;
}

void ZR_RemoveSubPlots(ZRContext *ctx, int32_t id) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  for (ZRSubplot &sp : in->subplots) {
    sp.figure = ZRFigureNone;
    for (int32_t &h : sp.handlers) h = ZRNoHandler;
    ZRResetScale(&sp.scale, 1);
  }
}
