// The state of one call of the renderer, shared by its phases (renderer.cpp) and the drawing of
// the record kinds (render_records.cpp). Private to the graphics.
//
// It lives for one call of ZRRenderPlot: the pointers into plot memory stay valid because
// nothing during a render grows, packs or moves plot memory.
#pragma once

#include "graphics/graphics.h"

struct RenderState {
  double *records;
  int32_t length;
  double *scratch; // free plot memory; its first `usable` slots serve the record drawing
  int32_t usable;
  ZRScale *scale;
  ZRDrawAttr data, background, grid, controlGrid, axes;
  const int32_t *editing; // the text-field editing state (subplot, record, caret, selection end)
  bool layoutOnly;
  const ZRDrawCallbacks *cb;
  void *ud;
  bool framed;    // a valid scale with the frame option
  bool threeD;    // the scale's 3-D mode
  bool painter;   // a painter takes the 3-D objects (none yet: they are not drawn)
  double rowHeight; // height of a widget row
  double gap;       // gap between widget rows; also the size of arrow heads
  double big;       // coordinates are bounded to this magnitude before they reach the host
  // The widget rows (widgets.h): counted by the first pass, placed at the first widget record.
  int32_t subplot;        // the subplot's index (its start record), for the editing field
  int32_t widgetRows;
  int32_t widgetColumns;
  bool rowsPlaced;
  double rowY;            // centre of the current row
  const double *tabs;     // positions of the current tab stops (none before the first)
  int32_t tabCount;
  double *openMenu;       // the open pop-up menu drawn after everything else, null none
  double openMenuY, openMenuX;
  int32_t openMenuLength;
};

// Drawing of one record (r points at its header slot, n data slots follow it) with its attribute.
using RecordDrawer = void (*)(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);

void DrawPolylineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawStraightLineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawEllipsesRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawBarsRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawRootLocusRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawPlanesLineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawTextRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawLegendRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void SetFontRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void ResetFontRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
// The control-design records: the grids (kinds 47 ... 50, only in the control-grid modes), single
// damping and frequency lines (51 ... 54) and the extended root locus image (46).
void DrawControlGridRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawControlLineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawERLocusRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
