// Subplots of an instance: the reset to one subplot, showing a figure of the document in a
// subplot (its handlers, title and scale), the lookup of a figure's handlers, and the windows of
// the subplots computed from the figure's layout.
//
// Invariants: subplot k = row × columns + column for k below rows × columns; a subplot's figure
// offset is a figure element's offset from the document's header element or one of -1, -2, -3,
// and its handler offsets are declaration offsets or -2 (none); each subplot's outer window is
// its cell of the drawing area in a grid, its own stored window in a free layout.
#include <cmath>
#include <cstring>

#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/name_table.h"

namespace {

// Handler elements of a figure: the subplot handler each one fills, and whether an element-id
// filter word precedes its declaration.
struct FigureHandler {
  int32_t elementType;
  int32_t handler;
  bool filtered;
};

constexpr FigureHandler kFigureHandlers[] = {
    {ZRElDraw, ZRHandlerDraw, false},
    {ZRElMouseDown, ZRHandlerMouseDown, true},
    {ZRElMouseDrag, ZRHandlerMouseDrag, true},
    {ZRElMouseDragCont, ZRHandlerMouseDragCont, true},
    {ZRElMouseUp, ZRHandlerMouseUp, true},
    {ZRElMouseDoubleClick, ZRHandlerMouseDoubleClick, true},
    {ZRElMouseOver, ZRHandlerMouseOver, true},
    {ZRElMouseOut, ZRHandlerMouseOut, false},
    {ZRElMouseScroll, ZRHandlerMouseScroll, true},
    {ZRElDragIn, ZRHandlerDragIn, true},
    {ZRElDragOut, ZRHandlerDragOut, true},
};
static_assert(sizeof kFigureHandlers / sizeof kFigureHandlers[0] == ZRSubplotHandlerCount,
              "one element kind per subplot handler");

const FigureHandler *figureHandler(int32_t elementType) {
  for (const FigureHandler &h : kFigureHandlers)
    if (h.elementType == elementType) return &h;
  return nullptr;
}

// The subplots a figure is shown in: (row, column) when both are given, else the selection, or
// the single subplot of a 1 × 1 grid.
uint32_t targetMask(const ZRInstance *in, int32_t row, int32_t column) {
  if (row >= 0 && column >= 0)
    return row < in->rows && column < in->columns ? 1u << (row * in->columns + column) : 0;
  if (in->rows == 1 && in->columns == 1) return 1;
  return in->selection;
}

// The subplot addressed by (row, column), or the selected one for a negative row or column;
// -1 when none.
int32_t addressedSubplot(ZRContext *ctx, int32_t id, int32_t row, int32_t column) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return -1;
  if (row < 0 || column < 0) return ZR_GetSelectedSubPlot(ctx, id);
  if (row >= in->rows || column >= in->columns) return -1;
  return row * in->columns + column;
}

// Checks that the function a handler declaration names exists in the document's library.
int32_t checkHandlerFunction(ZRContext *ctx, int32_t library, const int32_t *declaration) {
  const int32_t nameId = declaration[0];
  if (nameId == -1) return 0;
  const char *field = nullptr;
  NameMgr *names = reinterpret_cast<NameMgr *>(ZRAreaStart(ctx, ZRAreaNames));
  int32_t rc = NMgr_GetNameFromID(names, nameId, &field);
  if (rc != 0) return rc;
  char name[NMgrNameLength + 1] = {};
  std::memcpy(name, field, NMgrNameLength);
  return KRN_GetFunctionNarg(ZR_GetKRNPtr(ctx), name, nullptr, library, 0, nullptr, nullptr, nullptr,
                             nullptr);
}

} // namespace

void ZRInitSubPlots(ZRContext *ctx, int32_t id, int32_t resetArea) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  in->rows = 1;
  in->columns = 1;
  in->freeLayout = 0;
  if (resetArea) in->drawingArea = {0, 1, 0, 1};
  in->pointerSubplot = -1;
  in->editSubplot = -1;
  ZRSubplot &first = in->subplots[0];
  first.figure = ZRFigureRemoved;
  for (int32_t &h : first.handlers) h = -1;
  ctx->consoleSubplot = 0;
  ZRInitScale(&first.scale);
  ZRSetSubPlot(ctx, id, 0, 0, ZRFigureNone, 1);
}

int32_t ZRGetFigEntries(ZRContext *ctx, int32_t id, int32_t figure, int32_t elementId,
                        int32_t *draw, int32_t *mouseDown, int32_t *mouseDrag,
                        int32_t *mouseDragCont, int32_t *mouseUp, int32_t *mouseDoubleClick,
                        int32_t *mouseOver, uint8_t *mouseOverFiltered, int32_t *mouseOut,
                        int32_t *mouseScroll, int32_t *dragIn, int32_t *dragOut) {
  int32_t *outs[ZRSubplotHandlerCount] = {draw,     mouseDown,   mouseDrag, mouseDragCont,
                                          mouseUp,  mouseDoubleClick, mouseOver, mouseOut,
                                          mouseScroll, dragIn,   dragOut};
  for (int32_t *out : outs)
    if (out) *out = ZRNoHandler;
  if (mouseOverFiltered) *mouseOverFiltered = 0;
  if (figure < 0) return 0;
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return ZRErrNonexistentInstance;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  if (!ZRIsElement(w, used, doc + figure) || w[doc + figure] != ZRElFigure) return 0;
  for (int32_t pos = ZRNextElement(w, used, doc + figure); ZRIsElement(w, used, pos);
       pos = ZRNextElement(w, used, pos)) {
    if (w[pos] == ZRElFigure || w[pos] == ZRElHeader) break;
    const FigureHandler *h = figureHandler(w[pos]);
    if (h == nullptr || outs[h->handler] == nullptr) continue;
    const int32_t declaration = pos + (h->filtered ? 3 : 2);
    if (declaration >= pos + w[pos + 1]) continue; // no room for a declaration
    if (h->filtered && w[pos + 2] != -1 && w[pos + 2] != elementId) continue;
    *outs[h->handler] = declaration - doc;
    if (h->handler == ZRHandlerMouseOver && mouseOverFiltered && w[pos + 2] >= 0) *mouseOverFiltered = 1;
  }
  const int32_t library = w[doc + 3];
  for (int32_t *out : outs) {
    if (out == nullptr || *out < 0) continue;
    const int32_t rc = checkHandlerFunction(ctx, library, ZRGetElements(ctx) + doc + *out);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t ZR_GetSelectedSubPlot(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return -1;
  if (in->rows == 1 && in->columns == 1) return 0;
  const int32_t n = in->rows * in->columns;
  int32_t found = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (!(in->selection & (1u << k))) continue;
    if (found >= 0) return -1;
    found = k;
  }
  return found;
}

const char *ZR_GetSubPlotName(ZRContext *ctx, int32_t id, int32_t row, int32_t column) {
  const int32_t k = addressedSubplot(ctx, id, row, column);
  int32_t doc = 0;
  if (k < 0 || ZRGetLibOffset(ctx, id, &doc) != 0) return nullptr;
  const ZRSubplot &sp = ZRGetInstance(ctx, id)->subplots[k];
  if (sp.figure < 0 || sp.handlers[ZRHandlerDraw] < 0) return nullptr;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t pos = doc + sp.figure;
  if (!ZRIsElement(w, ctx->elementsUsed, pos) || w[pos] != ZRElFigure) return nullptr;
  return ZRElementString(w + pos + 2, w[pos + 1] - 2, nullptr);
}

int32_t ZRSetSubPlot(ZRContext *ctx, int32_t id, int32_t row, int32_t column, int32_t figure,
                     int32_t force) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  const uint32_t targets = targetMask(in, row, column);
  const int32_t n = in->rows * in->columns;
  for (int32_t k = 0; k < n; ++k) {
    in = ZRGetInstance(ctx, id);
    ZRSubplot *sp = &in->subplots[k];
    if (!(targets & (1u << k)) || (sp->figure == figure && !force)) continue;
    ZRResetScale(&sp->scale, 1);
    sp->figure = figure;
    int32_t *h = sp->handlers;
    uint8_t filtered = 0;
    int32_t rc = ZRGetFigEntries(ctx, id, figure, -1, &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6],
                                 &filtered, &h[7], &h[8], &h[9], &h[10]);
    if (rc != 0) return rc;
    if (figure == ZRFigureNone) {
      ZRSetScaleTitle(&sp->scale, nullptr, 0);
    } else if (figure == ZRFigureUnknown) {
      ZRSetScaleTitle(&sp->scale, "???", -1);
    } else {
      ZRSetScaleTitle(&sp->scale, ZR_GetSubPlotName(ctx, id, row, column), -1);
    }
    ZRRecalcSubplotDrawingArea(in);
    if (in->initialised) {
      rc = KRN_PushEmptyArray(ZR_GetKRNPtr(ctx));
      if (rc == 0) rc = ZRSetSubplotParam(ctx, id, k);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

void ZRRecalcSubplotDrawingArea(ZRInstance *in) {
  const int32_t n = in->rows * in->columns;
  if (in->freeLayout) {
    for (int32_t k = 0; k < n && k < ZRMaxSubplots; ++k) {
      ZRScale &s = in->subplots[k].scale;
      ZRSetWindow(&s, s.outer.x0, s.outer.x1, s.outer.y0, s.outer.y1);
    }
    return;
  }
  const ZRRect &a = in->drawingArea;
  const double w = (a.x1 - a.x0) / in->columns;
  const double h = std::fabs(a.y0 - a.y1) / in->rows;
  for (int32_t r = 0; r < in->rows; ++r)
    for (int32_t c = 0; c < in->columns; ++c) {
      const int32_t k = r * in->columns + c;
      if (k >= ZRMaxSubplots) continue;
      const double y0 = a.y0 > a.y1 ? a.y0 - r * h : a.y0 + r * h;
      const double y1 = a.y0 > a.y1 ? a.y0 - (r + 1) * h : a.y0 + (r + 1) * h;
      ZRSetWindow(&in->subplots[k].scale, a.x0 + c * w, a.x0 + (c + 1) * w, y0, y1);
    }
}
