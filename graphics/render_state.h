// The state of one call of the renderer, shared by its phases (renderer.cpp) and the drawing of
// the record kinds (render_records.cpp). Internal to graphics/.
//
// It lives for one call of ZRRenderPlot: the pointers into plot memory stay valid because
// nothing during a render grows, packs or moves plot memory.
#pragma once

#include "graphics/graphics.h"

struct Painter;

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
  // Colour map, lights, material and painter (3-D and raster records).
  const double *colourMap; // red plane of the subplot's last colour map (green and blue follow)
  int32_t colourCount;     // its entries, 0 without one
  const double *lights;    // the subplot's last light record's data
  int32_t lightCount;
  int32_t material;        // offset of the current material record, -1 for none
  Painter *painter;        // 3-D: takes the objects, which it draws after the second pass
  bool comparedOrder;      // 3-D: every scene ordered by the painter's comparisons, none by its grid
  // The user's cancel (the host's drawCancelled): asked once pollLeft steps of work are spent,
  // a step being about the handling of one object; once it answered, the rest of the drawing is
  // left out.
  mutable int64_t pollLeft;
  mutable bool cancelled;
};

// ZRRenderPlot, with comparedOrder: a 3-D scene that the grid of a surface orders (see
// DrawPainterObjects) is ordered by the painter's comparisons instead, the reference that the
// grid's order is checked against.
int32_t RenderPlotOrdered(double *records, int32_t length, double *scratch, int32_t scratchSize, ZRScale *scale,
                          int32_t *offset, const ZRDrawAttr *dataAttr, const ZRDrawAttr *backgroundAttr,
                          const ZRDrawAttr *gridAttr, const ZRDrawAttr *controlGridAttr, const ZRDrawAttr *axesAttr,
                          const int32_t editing[4], uint8_t layoutOnly, const ZRDrawCallbacks *cb, void *ud,
                          bool comparedOrder);

// Charges steps of drawing work; true once the user asked the drawing to stop (never in the
// layout-only pass, nor without drawCancelled).
bool AskDrawingCancelled(const RenderState &st);
inline bool RenderCancelled(const RenderState &st, int64_t steps) {
  if (st.cancelled) return true;
  st.pollLeft -= steps;
  return st.pollLeft <= 0 && AskDrawingCancelled(st);
}

// A polygon record (kind 15) read against its length: false when its counts do not fit it.
struct PolygonRecord {
  uint32_t flags;
  int32_t m;     // vertices per polygon
  int32_t nv;    // vertices
  int32_t count; // polygons
  const double *x, *y, *z;
  const double *colour; // the values (flag 32) or the three planes (flag 64), else null
  double zmin, zmax;    // the value range (flag 16)
  const int32_t *indices; // count × m vertex numbers, 0-based
};
bool ReadPolygonRecord(const double *r, int32_t n, PolygonRecord *out);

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
void DrawImageRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawPseudoColourRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawPolygonsRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void SetMaterialRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);

// 3-D: ZRApplyScale's pixels with the depth the painter orders by: along the viewing direction from
// the camera's target, in the pixels of the projection (perspective: of the target's distance), so
// that pixels and depth share one unit whatever the units of the data, and data far smaller than
// their distance from the camera keep their depths in single precision. NaN behind a perspective
// camera. The outputs may be the inputs.
void MapPoints3d(const ZRScale *s, const double *x, const double *y, const double *z, int32_t n, double *px,
                 double *py, double *depth);
// 3-D: one run of usable mapped points of a curve (x, y in pixels, z the depth) handed to the
// painter as points (marker and invisible kinds) or segments.
void StoreLines3d(RenderState &st, const double *r, const double *x, const double *y, const double *z,
                  int32_t count, const ZRDrawAttr &attr);
// 3-D: a polyline record's c points (z null for a curve in the plane z = 0) mapped chunk by chunk
// and handed to the painter as StoreLines3d does, its runs thinned across the chunks.
void StorePolylineRecord3d(RenderState &st, const double *r, const double *x, const double *y, const double *z,
                           int32_t c, const ZRDrawAttr &attr);
// 3-D: a text's anchor handed to the painter.
void StorePoint3d(RenderState &st, const double *r, double x, double y, double z);
// 3-D: the first pass's colour map and lights, the painter in the second half of the scratch,
// and the drawing of what the painter holds.
void ReadFirstPassRecord(RenderState &st, const double *r, int32_t n, int32_t kind);
void StartPainter(RenderState &st);
// Draws what the painter holds: a surface over a grid alone in the order of its grid, anything
// else through the painter's comparisons.
void DrawPainterObjects(RenderState &st);
// The control-design records: the grids (kinds 47 ... 50, only in the control-grid modes), single
// damping and frequency lines (51 ... 54) and the extended root locus image (46).
void DrawControlGridRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawControlLineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
void DrawERLocusRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr);
