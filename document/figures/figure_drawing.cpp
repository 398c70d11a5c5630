// Drawing an instance's figure through the installed drawing callbacks: the figure background,
// each subplot's records through the renderer (`ZRDrawPlot`, with scratch from free plot memory),
// where a subplot's records start (`ZRPlotOffset`), and the selection marks.
//
// The records drawn are the instance's committed plot block or, while it is being written, its
// open plot stream. Plot memory is never packed while any plot stream is open: the scratch is
// then the free room after the stream's records, so the records being written stay in place.
//
// A subplot whose drawing needs more scratch than the largest free block holds makes plot memory
// grow first, as it grows for plot records, when that cannot disturb anything: the block grows
// where it is, no code runs and no plot stream is open. What still does not fit is left out and
// named on stream 2.
#include <cmath>

#include "document/core/areas.h"
#include "document/core/elements.h"
#include "runtime/context.h"
#include "runtime/kru.h"
#include "runtime/streams.h"

const ZRDrawAttr selStyle = {0x40, 0, 0, 0};

namespace {

bool isStartRecord(const double *records, int32_t length, int32_t offset) {
  return offset >= 0 && ZRNextPlotRecord(records, length, offset) >= 0 &&
         ZRSlotInt(records[offset + ZRRecKind]) == ZRRecSubplotStart;
}

// The records of an instance and the scratch that goes with them; false when it has none.
bool recordsToDraw(ZRContext *ctx, int32_t id, double **records, int32_t *length, double **scratch,
                   int32_t *scratchSize) {
  ZRPlotMemory *mem = ZRGetPlotMemory(ctx);
  const bool streamOpen = ctx->streamInstance >= 0;
  *scratch = nullptr;
  *scratchSize = 0;
  if (streamOpen) {
    const int32_t left = ctx->streamCapacity - ctx->streamUsed;
    if (left > 0) {
      *scratch = ZRGetPlotStreamData(ctx) + ctx->streamUsed;
      *scratchSize = left;
    }
  }
  if (ZRGetPlotBlock(mem, id, nullptr, nullptr)) {
    if (!streamOpen) {
      // Obtaining the scratch may pack plot memory: the block is located afterwards.
      int32_t bytes = 0;
      ZRGetPlotBlockFreeMem(mem, scratch, &bytes);
      *scratchSize = bytes > 0 ? bytes / 8 : 0;
      if (*scratchSize == 0) *scratch = nullptr;
    }
    return ZRGetPlotBlock(mem, id, records, length) != 0;
  }
  if (streamOpen && ctx->streamInstance == id && ctx->streamSubplot >= 0) {
    *records = ZRGetPlotStreamData(ctx);
    *length = ctx->streamUsed;
    return true;
  }
  return false;
}

// Grows plot memory by one step of the host's growth, for a drawing's scratch: only where the
// block grows in place and nothing holds addresses into the areas that move (no handler or
// other code running, no plot stream open). False when it did not grow.
bool growForScratch(ZRContext *ctx) {
  if (!ctx->expandInPlace || ctx->busy || ctx->streamInstance >= 0 || ZR_GetKRNPtr(ctx)->vmByte != 0) return false;
  ZRContext *same = ctx; // stays: the block grows in place
  return ZRExpandMem(&same, ZRErrPlotOverflow) != 0;
}

// One line on stream 2 naming what the drawing of subplot k leaves out (ZRLeftOut bits).
void reportLeftOut(ZRContext *ctx, int32_t id, int32_t k, uint32_t leftOut) {
  if (leftOut == 0) return;
  char what[96];
  ZRLeftOutText(leftOut, what, sizeof what);
  uint8_t text[200];
  int32_t pos = 0;
  KRUAppendString(text, &pos, "Not enough memory to draw the ", sizeof text);
  KRUAppendString(text, &pos, what, sizeof text);
  KRUAppendString(text, &pos, " of subplot ", sizeof text);
  KRUAppendReal(text, &pos, k + 1, 0, 'f', 0, 0, 0, 0, 0, 0, 0, sizeof text);
  KRUAppendString(text, &pos, " of figure ", sizeof text);
  KRUAppendReal(text, &pos, id, 0, 'f', 0, 0, 0, 0, 0, 0, 0, sizeof text);
  KRUAppendString(text, &pos, ": left out", sizeof text);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  KRN_Write(krn, 2, text, pos);
  KRN_WriteEol(krn, 2);
}

// The zoom rectangle of a gesture, carried to every subplot taking part in it, for hosts that do
// not draw it in reverse video.
void drawZoomRectangle(ZRContext *ctx, int32_t id, const ZRDrawCallbacks *cb, void *ud) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t count = in->rows * in->columns;
  const ZRGestureState &g = ctx->gesture;
  const int32_t k = ctx->gestureSubplot;
  if (!g.rectShown || k < 0 || k >= ZRMaxSubplots) return;
  const ZRScale &from = in->subplots[k].scale;
  for (int32_t u = 0; u < count && u < ZRMaxSubplots; ++u) {
    if (u != k && !(g.linkedMask & (1u << u))) continue;
    double x0 = g.start[0], y0 = g.start[1], x1 = g.current[0], y1 = g.current[1];
    if (y0 == 0 && y1 == 0) { // a vertical band
      y0 = from.inner.y0;
      y1 = from.inner.y1;
    }
    const ZRScale &to = in->subplots[u].scale;
    ZROffsetCoordChangeSc(&from, &to, &x0, &y0);
    ZROffsetCoordChangeSc(&from, &to, &x1, &y1);
    if (cb->drawSelectionRect) {
      cb->drawSelectionRect(x0, y0, x1, y1, ud);
    } else if (cb->drawLines) {
      const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
      cb->drawLines(xs, ys, 5, &selStyle, ud);
    }
  }
}

// The selection marks and the zoom rectangle of a figure being edited, for hosts that do not
// draw them themselves.
void drawMarks(ZRContext *ctx, int32_t id, const ZRDrawCallbacks *cb, void *ud) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t count = in->rows * in->columns;
  const ZRGestureState &g = ctx->gesture;
  if (in->selection != 0) {
    const uint32_t mask = g.outlineShown ? g.linkedMask : in->selection;
    for (int32_t u = 0; u < count && u < ZRMaxSubplots; ++u)
      if (mask & (1u << u)) ZRDrawSelectionRects(ctx, id, u, 1);
  }
  drawZoomRectangle(ctx, id, cb, ud);
}

} // namespace

int32_t ZRDrawPlot(ZRContext *ctx, int32_t id, int32_t *offset, uint8_t layoutOnly,
                   const ZRDrawCallbacks *cb, void *ud) {
  if (cb == nullptr || ZRGetInstance(ctx, id) == nullptr) return 0;
  double *records = nullptr, *scratch = nullptr;
  int32_t length = 0, scratchSize = 0;
  if (!recordsToDraw(ctx, id, &records, &length, &scratch, &scratchSize)) return 0;
  if (*offset >= length || !isStartRecord(records, length, *offset)) return 0;
  const int32_t k = ZRSlotInt(records[*offset + ZRRecData]);
  if (k < 0 || k >= ZRMaxSubplots) return 0; // not a subplot of any figure
  if (!layoutOnly) {
    // What the scratch holds is measured in the plot area that will be drawn: inside the margins
    // that the renderer sets first, from the character size, when that is to be measured (a new
    // window, a figure drawn for the first time). Growth moves the instance records and may pack
    // plot memory: everything is found again after it.
    ZRScale *scale = &ZRGetInstance(ctx, id)->subplots[k].scale;
    if (!ZRIsCharSizeValid(scale)) ZRChangeCharSizeWithPlotCB(scale, cb, ud);
    uint32_t leftOut = 0;
    while ((leftOut = ZRRenderLeftOut(records, length, *offset, &ZRGetInstance(ctx, id)->subplots[k].scale,
                                      scratchSize)) != 0 &&
           growForScratch(ctx)) {
      if (!recordsToDraw(ctx, id, &records, &length, &scratch, &scratchSize)) return 0;
    }
    reportLeftOut(ctx, id, k, leftOut);
  }
  ZRInstance *in = ZRGetInstance(ctx, id);
  ZRSubplot &sp = in->subplots[k];
  const bool highlight = ctx->highlightInteractive && ZRIsFigureInteractive(ctx, id, sp.figure);
  const int32_t editing[4] = {in->editSubplot, in->editOffset, in->editCaret, in->editSelectionEnd};
  const int32_t more =
      ZRRenderPlot(records, length, scratch, scratchSize, &sp.scale, offset, &in->drawAttr[0], &in->drawAttr[1],
                   &in->drawAttr[3], &in->drawAttr[2], &in->drawAttr[highlight ? 5 : 4], editing, layoutOnly, cb, ud);
  if (more == 0) return 0;
  if (!layoutOnly && cb->drawRevSelectionRect == nullptr) drawMarks(ctx, id, cb, ud);
  return 1;
}

int32_t ZRPlotOffset(ZRContext *ctx, int32_t id, int32_t subplot, int32_t *offset) {
  double *records = nullptr;
  int32_t length = 0;
  *offset = 0;
  if (!ZRGetPlotBlock(ZRGetPlotMemory(ctx), id, &records, &length)) return 0;
  if (subplot < 0) {
    for (int32_t at = 0; at >= 0 && at < length; at = ZRNextPlotRecord(records, length, at))
      if (isStartRecord(records, length, at)) *offset = ZRNextPlotRecord(records, length, at);
    return 1;
  }
  if (length == 0) return 0;
  int32_t count = 0;
  if (!isStartRecord(records, length, 0)) {
    if (subplot == 0) return 1; // the leading records are subplot 0
    count = 1;
  }
  for (int32_t at = 0; at >= 0 && at < length; at = ZRNextPlotRecord(records, length, at)) {
    if (!isStartRecord(records, length, at)) continue;
    if (count == subplot) {
      *offset = at;
      return 1;
    }
    ++count;
  }
  *offset = length;
  return 0;
}

void ZR_GetDrawingBoundingRect(ZRContext *ctx, int32_t id, double *x0, double *x1, double *y0, double *y1) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  ZRRect u = in->subplots[0].scale.outer;
  const bool xBack = u.x0 > u.x1, yDown = u.y0 < u.y1;
  const int32_t count = in->rows * in->columns;
  for (int32_t k = 1; k < count && k < ZRMaxSubplots; ++k) {
    const ZRRect &w = in->subplots[k].scale.outer;
    u.x0 = xBack ? std::fmax(u.x0, w.x0) : std::fmin(u.x0, w.x0);
    u.x1 = xBack ? std::fmin(u.x1, w.x1) : std::fmax(u.x1, w.x1);
    u.y0 = yDown ? std::fmin(u.y0, w.y0) : std::fmax(u.y0, w.y0);
    u.y1 = yDown ? std::fmax(u.y1, w.y1) : std::fmin(u.y1, w.y1);
  }
  if (x0) *x0 = u.x0;
  if (x1) *x1 = u.x1;
  if (y0) *y0 = u.y0;
  if (y1) *y1 = u.y1;
}

void ZR_DrawSubPlots(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  const ZRDrawCallbacks *cb = ctx->drawCallbacks;
  void *ud = ctx->drawUserData;
  // The background reaches from the origin to beyond the subplots by the drawing area's size.
  double r[4];
  ZR_GetDrawingBoundingRect(ctx, id, &r[0], &r[1], &r[2], &r[3]);
  const double sizes[2] = {std::fabs(in->drawingArea.x1 - in->drawingArea.x0),
                           std::fabs(in->drawingArea.y0 - in->drawingArea.y1)};
  for (int32_t axis = 0; axis < 2; ++axis) {
    double &start = r[2 * axis], &end = r[2 * axis + 1];
    const bool forward = start <= end;
    double lo = forward ? start : end, hi = forward ? end : start;
    if (lo > 0) lo = 0;
    hi += sizes[axis];
    start = forward ? lo : hi;
    end = forward ? hi : lo;
  }
  ZRDrawBackground(r[0], r[1], r[2], r[3], cb, ud);
  int32_t offset = 0;
  const int32_t count = in->rows * in->columns;
  bool marked = false; // a subplot followed by another drew the marks and the zoom rectangle
  for (int32_t k = 0; k < count && ZRDrawPlot(ctx, id, &offset, 0, cb, ud); ++k) marked = true;
  in = ZRGetInstance(ctx, id);
  for (int32_t k = 0; k < count && k < ZRMaxSubplots; ++k)
    if (in->selection & (1u << k)) ZRDrawSelectionRects(ctx, id, k, 1);
  if (!marked && cb != nullptr && cb->drawRevSelectionRect == nullptr) drawZoomRectangle(ctx, id, cb, ud);
  ZRGetInstance(ctx, id)->redrawRequested = 0;
}

int32_t ZRIsFigureInteractive(ZRContext *ctx, int32_t id, int32_t figureOffset) {
  int32_t doc = 0;
  if (figureOffset < 0 || ZRGetLibOffset(ctx, id, &doc) != 0) return 0;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  if (!ZRIsElement(w, used, doc + figureOffset) || w[doc + figureOffset] != ZRElFigure) return 0;
  for (int32_t pos = ZRNextElement(w, used, doc + figureOffset); ZRIsElement(w, used, pos);
       pos = ZRNextElement(w, used, pos)) {
    switch (w[pos]) {
    case ZRElFigure:
    case ZRElHeader:
      return 0;
    case ZRElMouseDown:
    case ZRElMouseDrag:
    case ZRElMouseDragCont:
    case ZRElMouseUp:
    case ZRElMouseDoubleClick:
    case ZRElMouseScroll:
      return 1;
    default:
      break;
    }
  }
  return 0;
}

void DrawSelectionRect(double x0, double x1, double y0, double y1, uint8_t on, const ZRDrawCallbacks *cb,
                       void *ud) {
  if (cb->drawRevSelectionRect) {
    cb->drawRevSelectionRect(x0, y0, x1, y1, on, ud);
  } else if (cb->drawSelectionRect) {
    cb->drawSelectionRect(x0, y0, x1, y1, ud);
  } else if (cb->drawLines) {
    const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
    cb->drawLines(xs, ys, 5, &selStyle, ud);
  }
}

void ZRDrawSelectionRects(ZRContext *ctx, int32_t id, int32_t subplot, uint8_t on) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const ZRDrawCallbacks *cb = ctx->drawCallbacks;
  if (in == nullptr || cb == nullptr || subplot < 0 || subplot >= ZRMaxSubplots) return;
  void *ud = ctx->drawUserData;
  ZRRect w = in->subplots[subplot].scale.outer;
  // While a selection is being moved its marks follow the pointer.
  const ZRGestureState &g = ctx->gesture;
  if (g.outlineShown && (g.linkedMask & (1u << subplot))) {
    w.x0 += g.dragOffset[0];
    w.x1 += g.dragOffset[0];
    w.y0 += g.dragOffset[1];
    w.y1 += g.dragOffset[1];
  }
  DrawSelectionRect(w.x0, w.x1, w.y0, w.y1, on, cb, ud);
  if (!in->freeLayout) return;
  const double corners[4][2] = {{w.x0, w.y0}, {w.x1, w.y0}, {w.x0, w.y1}, {w.x1, w.y1}};
  for (const auto &c : corners) DrawSelectionRect(c[0] - 3, c[0] + 3, c[1] - 3, c[1] + 3, on, cb, ud);
}
