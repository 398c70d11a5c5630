// The plot renderer: draws the records of one subplot through the host's drawing callbacks, in
// fixed phases: the character size, a drawing bracket clipped to the plot area (background,
// grids, the records in order), then a bracket over the whole subplot (axes and title). Also the
// figure background and the renderer's constant attributes.
//
// What each record kind does is one table (kKinds), indexed by kind. In 3-D mode the curves,
// lines, texts and faces go to the painter (render_3d.cpp), which draws them after the second
// pass, between the back and front halves of the 3-D axes. The widget rows (widget_rows.cpp) are
// counted in a first pass and laid out in the second. The renderer keeps no state between calls;
// during a call it writes only into the scale (character size, margins and the scroll state of
// widget rows), the widget records' layout slots and the scratch area.
#include <cmath>
#include <cstring>

#include "graphics/painter.h"
#include "graphics/tick_labels.h"
#include "graphics/widgets.h"

const ZRDrawAttr defDrawStyle = {0, 0, 0, 0};
const ZRDrawAttr defBGStyle = {0x27, 0, 0, 0};
const ZRDrawAttr defGridStyle = {0x100, 0, 0, 0};
const ZRDrawAttr filledWhite = {0x27, 255, 255, 255};
const ZRDrawAttr filledYellow = {0x26, 255, 255, 255};

namespace {

// What a kind needs before it is drawn.
enum KindRule : uint8_t {
  Draws = 1,      // nothing in the layout-only pass
  TwoDOnly = 2,   // nothing in 3-D mode
  PainterIn3d = 4, // in 3-D mode its drawer hands it to the painter
  ControlGrid = 16, // only in the control-design grid modes "grid" and "full grid"
  Widget = 32,      // a widget row: counted by the first pass, laid out (and drawn) by the second
};

struct KindEntry {
  uint8_t rules;
  RecordDrawer draw;
};

// Indexed by kind 0 .. 69. Kinds that no renderer pass reads (system descriptions, active
// regions, sensors, the subplot start) have no entry.
constexpr KindEntry kKinds[ZRPlotRecordKindCount] = {
    {0, nullptr},                                            // 0 not used
    {Draws | PainterIn3d, DrawPolylineRecord},               // 1 polyline
    {Draws | PainterIn3d, DrawPolylineRecord},               // 2 polyline with parameters
    {0, nullptr},                                            // 3 not used
    {Draws, DrawStraightLineRecord},                         // 4 straight line
    {Draws | TwoDOnly, DrawEllipsesRecord},                  // 5 circles
    {Draws | TwoDOnly, DrawEllipsesRecord},                  // 6 ellipses
    {Draws | TwoDOnly, DrawBarsRecord},                      // 7 bars
    {Draws | TwoDOnly, DrawRootLocusRecord},                 // 8 root-locus branches
    {Draws | TwoDOnly, DrawImageRecord},                     // 9 image
    {Draws | TwoDOnly, DrawPseudoColourRecord},              // 10 pseudo-colour grid
    {0, nullptr},                                            // 11 colour map (first pass)
    {0, nullptr},                                            // 12 active region: clicks only
    {Draws | PainterIn3d, DrawPolylineRecord},               // 13 3-D polyline
    {Draws | PainterIn3d, DrawPlanesLineRecord},             // 14 line of two planes
    {Draws, DrawPolygonsRecord},                             // 15 polygons (3-D only)
    {0, SetMaterialRecord},                                  // 16 material
    {0, nullptr},                                            // 17 lights (first pass)
    {0, nullptr},                                            // 18 3-D sensor: drags only
    {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},  // 19 ... 45 system descriptions
    {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    {0, nullptr}, {0, nullptr}, {0, nullptr},
    {Draws | TwoDOnly, DrawERLocusRecord},                   // 46 extended root locus
    {Draws | TwoDOnly | ControlGrid, DrawControlGridRecord}, // 47 z-plane grid
    {Draws | TwoDOnly | ControlGrid, DrawControlGridRecord}, // 48 s-plane grid
    {Draws | TwoDOnly | ControlGrid, DrawControlGridRecord}, // 49 Hall grid
    {Draws | TwoDOnly | ControlGrid, DrawControlGridRecord}, // 50 Nichols grid
    {Draws | TwoDOnly, DrawControlLineRecord},               // 51 z-plane frequency line
    {Draws | TwoDOnly, DrawControlLineRecord},               // 52 z-plane damping line
    {Draws | TwoDOnly, DrawControlLineRecord},               // 53 s-plane frequency line
    {Draws | TwoDOnly, DrawControlLineRecord},               // 54 s-plane damping line
    {Widget, nullptr},                                       // 55 text in the widget rows
    {Draws | PainterIn3d, DrawTextRecord},                   // 56 2-D text
    {Draws | PainterIn3d, DrawTextRecord},                   // 57 3-D text
    {Draws, DrawLegendRecord},                               // 58 legend
    {Widget, nullptr}, {Widget, nullptr}, {Widget, nullptr}, // 59 ... 61 sliders, push buttons
    {Widget, nullptr}, {Widget, nullptr}, {Widget, nullptr}, // 62 ... 64 boxes, radio, pop-up
    {Widget, nullptr},                                       // 65 text field
    {Widget, nullptr},                                       // 66 tab stops
    {TwoDOnly, SetFontRecord},                               // 67 font set
    {TwoDOnly, ResetFontRecord},                             // 68 font reset
    {0, nullptr},                                            // 69 subplot start
};
static_assert(sizeof kKinds / sizeof kKinds[0] == ZRPlotRecordKindCount, "one entry per kind");

// The attribute a record is drawn with: its own, or for the default colour a copy of the
// document's default that keeps the record's marker (or invisible line).
ZRDrawAttr recordAttribute(const RenderState &st, const double *r, int32_t kind) {
  ZRDrawAttr attr = ZRRecordAttr(r[ZRRecStyle], r[ZRRecColour]);
  const uint32_t own = attr.style;
  if (own & 8) {
    attr = kind >= ZRRecZGrid && kind <= ZRRecNGrid ? st.controlGrid : st.data;
    if ((own & 0x3C0) >= 0x140) attr.style = (attr.style & ~0x3C0u) | (own & 0x3C0);
  }
  return attr;
}

// The records of the subplot from offset: calls visit(record, n, kind) for each, up to the end
// of the stream or the next start record after the first one; returns where it stopped. A record
// whose length runs past the stream ends the walk at the end.
template <typename F>
int32_t walkSubplot(const RenderState &st, int32_t offset, F visit) {
  bool first = true;
  while (offset < st.length) {
    const int32_t next = ZRNextPlotRecord(st.records, st.length, offset);
    if (next < 0) return st.length;
    const double *r = st.records + offset;
    const int32_t kind = ZRSlotInt(r[ZRRecKind]);
    if (kind == ZRRecSubplotStart && !first) return offset;
    first = false;
    visit(r, next - offset - ZRRecData, kind);
    offset = next;
  }
  return st.length;
}

void drawRecord(RenderState &st, const double *r, int32_t n, int32_t kind) {
  if (kind < 0 || kind >= ZRPlotRecordKindCount) return;
  const KindEntry &e = kKinds[kind];
  if (e.rules & Widget) {
    // The widget kinds write their layout into their own record (which lies in st.records).
    RenderWidgetRecord(st, const_cast<double *>(r), n, kind);
    return;
  }
  if (e.draw == nullptr) return;
  if ((e.rules & Draws) && (st.layoutOnly || RenderCancelled(st, 1))) return;
  if ((e.rules & TwoDOnly) && st.threeD) return;
  // The control-design grid mode: 0x1000 none, 0x2000 the grid, 0x4000 the full grid.
  if ((e.rules & ControlGrid) && !(st.scale->gridOptions & (ZRGridControlGrid | ZRGridFullGrid))) return;
  e.draw(st, r, n, recordAttribute(st, r, kind));
}

void drawTitle(const RenderState &st) {
  const ZRScale *s = st.scale;
  const uint32_t wanted = ZRGridLabel | ZRGridMargin;
  if ((s->gridOptions & wanted) != wanted || st.cb->drawText == nullptr || s->title[0] == '\0') return;
  // The field holds 64 bytes and a title of 64 has no terminator.
  const void *end = std::memchr(s->title, '\0', sizeof s->title);
  const int32_t len = end ? static_cast<int32_t>(static_cast<const char *>(end) - s->title) : sizeof s->title;
  st.cb->drawText(s->inner.x0, (s->inner.y0 + s->outer.y0) / 2, s->title, len, ZRAlignLeft, nullptr, st.ud);
}

// The left margin of a framed 2-D subplot is the host's, unless its y tick labels need more room:
// then it is as many characters as the widest label and the gap between label and frame take, so
// that no label is cut at the subplot's left edge. It is worked out again on every render from
// the host's margin, so a widened margin goes back once the labels are short again; the inner
// window and the mapping (which the mouse conversion reads) follow it. The y labels depend on the
// y range and the plot height only, which the left margin does not change; an equal-aspect scale
// may shrink its y factor with the width, so its labels are looked at again after a change.
// Margins not made from the host's (smaller ones, or an inner window set by hand) are left alone,
// and the plot area keeps half the subplot's width however wide the labels.
void fitLeftMargin(ZRScale *scale, bool framed, const ZRDrawCallbacks *cb, void *ud) {
  const double base = cb ? cb->leftMarginCh : 5;
  if (!(scale->gridOptions & ZRGridMargin) || !(scale->margins[0] >= base) ||
      scale->inner.x0 != scale->outer.x0 + scale->margins[0] * scale->charWidth)
    return;
  const double cw = scale->charWidth;
  const bool labelled = framed && cb && !ZRIs3dMode(scale) && !scale->polarFrame && cw > 0 && std::isfinite(cw);
  const double most = labelled ? std::fmax(base, std::floor(0.5 * std::fabs(scale->outer.x1 - scale->outer.x0) / cw)) : base;
  double wanted = base;
  for (int32_t pass = 0; pass < 3; ++pass) {
    if (labelled) {
      const double width = YTickLabelsWidth(scale, cb, ud);
      if (width > 0 && width > (base - 0.5) * cw) wanted = std::fmax(wanted, std::fmin(std::ceil(width / cw + 0.5), most));
    }
    if (wanted == scale->margins[0]) return;
    scale->margins[0] = wanted;
    ZRSetWindow(scale, scale->outer.x0, scale->outer.x1, scale->outer.y0, scale->outer.y1);
    if (!(scale->kind & ZRKindEqual)) return;
  }
}

} // namespace

bool AskDrawingCancelled(const RenderState &st) {
  if (st.layoutOnly || st.cb->drawCancelled == nullptr) {
    st.pollLeft = INT64_MAX;
    return false;
  }
  st.pollLeft = PainterPollSteps;
  st.cancelled = st.cb->drawCancelled(st.ud) != 0;
  return st.cancelled;
}

ZRDrawAttr ZRRecordAttr(double style, double colour) {
  uint32_t rgb = 0;
  if (colour >= 4294967295.0) rgb = 0xFFFFFFFFu;
  else if (colour > 0) rgb = static_cast<uint32_t>(colour);
  ZRDrawAttr a;
  a.style = static_cast<uint32_t>(ZRSlotInt(style));
  a.red = static_cast<uint8_t>(rgb >> 16);
  a.green = static_cast<uint8_t>(rgb >> 8);
  a.blue = static_cast<uint8_t>(rgb);
  return a;
}

void ZRChangeCharSizeWithPlotCB(ZRScale *scale, const ZRDrawCallbacks *cb, void *ud) {
  double w = 10, h = 12;
  if (cb && cb->drawMeasureText) cb->drawMeasureText("0", 1, &w, &h, ud);
  ZRSetScaleCharSize(scale, w, h);
  if (cb)
    ZRSetWindowMargins(scale, cb->leftMarginCh, cb->rightMarginCh, cb->topMarginCh, cb->bottomMarginCh);
  else
    ZRSetWindowMargins(scale, 5, 0.5, 1.5, 1.5);
}

void ZRDrawBackground(double x0, double x1, double y0, double y1, const ZRDrawCallbacks *cb, void *ud) {
  if (cb == nullptr || cb->drawBackground == nullptr) return;
  if (cb->drawBegin) cb->drawBegin(x0, x1, y0, y1, ud);
  cb->drawBackground(x0, y0, x1, y1, ZRBackFigure, ud);
  if (cb->drawEnd) cb->drawEnd(ud);
}

int32_t ZRRenderPlot(double *records, int32_t length, double *scratch, int32_t scratchSize, ZRScale *scale,
                     int32_t *offset, const ZRDrawAttr *dataAttr, const ZRDrawAttr *backgroundAttr,
                     const ZRDrawAttr *gridAttr, const ZRDrawAttr *controlGridAttr,
                     const ZRDrawAttr *axesAttr, const int32_t editing[4], uint8_t layoutOnly,
                     const ZRDrawCallbacks *cb, void *ud) {
  return RenderPlotOrdered(records, length, scratch, scratchSize, scale, offset, dataAttr, backgroundAttr, gridAttr,
                           controlGridAttr, axesAttr, editing, layoutOnly, cb, ud, false);
}

int32_t RenderPlotOrdered(double *records, int32_t length, double *scratch, int32_t scratchSize, ZRScale *scale,
                          int32_t *offset, const ZRDrawAttr *dataAttr, const ZRDrawAttr *backgroundAttr,
                          const ZRDrawAttr *gridAttr, const ZRDrawAttr *controlGridAttr, const ZRDrawAttr *axesAttr,
                          const int32_t editing[4], uint8_t layoutOnly, const ZRDrawCallbacks *cb, void *ud,
                          bool comparedOrder) {
  RenderState st{};
  st.comparedOrder = comparedOrder;
  st.records = records;
  st.length = records ? length : 0;
  st.scratch = scratch;
  st.scale = scale;
  st.data = dataAttr ? *dataAttr : defDrawStyle;
  st.background = backgroundAttr ? *backgroundAttr : defBGStyle;
  st.grid = gridAttr ? *gridAttr : defGridStyle;
  st.controlGrid = controlGridAttr ? *controlGridAttr : defGridStyle;
  st.axes = axesAttr ? *axesAttr : defDrawStyle;
  st.editing = editing;
  st.layoutOnly = layoutOnly != 0;
  st.cb = cb;
  st.ud = ud;
  st.threeD = ZRIs3dMode(scale) != 0;
  st.framed = scale->valid && (scale->gridOptions & ZRGridFrame);

  if (!ZRIsCharSizeValid(scale)) ZRChangeCharSizeWithPlotCB(scale, cb, ud);
  fitLeftMargin(scale, st.framed, cb, ud);
  if (cb == nullptr) st.cb = cb = &nullPlotCB; // nothing to draw through, but the walk still ends
  const ZRRect in = scale->inner, out = scale->outer;

  if (!st.layoutOnly) {
    // The labels of framed 3-D axes stand beside the box, in the side margins that hold a 2-D
    // plot's tick labels: the clip reaches across them.
    const bool sides = st.framed && st.threeD;
    if (cb->drawBegin) cb->drawBegin(sides ? out.x0 : in.x0, sides ? out.x1 : in.x1, in.y0, in.y1, ud);
    if (cb->drawBackground)
      cb->drawBackground(in.x0, in.y0, in.x1, in.y1, st.framed && !st.threeD ? ZRBackFramedPlot : ZRBackOtherPlot, ud);
    if (st.framed && st.threeD) {
      ZRDrawBackAxis3d(scale, &st.axes, &st.grid, &st.background, cb, ud);
      if (ZRCamIsPerspective(scale)) ZRDrawForeAxis3d(scale, &st.axes, &st.grid, cb, ud);
    } else if (st.framed) {
      ZRDrawXYGrid(scale, &st.grid, cb, ud);
      ZRDrawPolarFrame(scale, &st.grid, cb, ud);
    }
  }

  // The first pass reads what the second needs before it draws anything: the colour map, the
  // lights, and the rows and columns of the widgets.
  const int32_t start = *offset >= 0 ? *offset : st.length;
  st.widgetColumns = 1;
  st.subplot = 0;
  st.material = -1;
  walkSubplot(st, start, [&](const double *r, int32_t n, int32_t kind) {
    if (kind == ZRRecSubplotStart && n >= 1) st.subplot = ZRSlotInt(r[ZRRecData]);
    if (kind >= 0 && kind < ZRPlotRecordKindCount && (kKinds[kind].rules & Widget)) CountWidgetRecord(st, r, n, kind);
    ReadFirstPassRecord(st, r, n, kind);
  });

  if (cb->drawMeasureText) {
    double h = 0;
    cb->drawMeasureText("M", 1, nullptr, &h, ud);
    st.rowHeight = std::trunc(1.2 * h);
    st.gap = 0.4 * h;
  } else {
    st.rowHeight = std::fabs(in.y0 - out.y0);
    st.gap = 5;
  }
  st.big = 100 * (std::fabs(in.x1 - in.x0) + std::fabs(in.y1 - in.y0));
  st.usable = scratch ? (st.threeD ? scratchSize / 2 : scratchSize) : 0;
  if (st.usable < 0) st.usable = 0;
  if (st.threeD) StartPainter(st);

  const int32_t reached = walkSubplot(st, start, [&](const double *r, int32_t n, int32_t kind) {
    drawRecord(st, r, n, kind);
  });
  if (st.threeD) DrawPainterObjects(st);

  RenderOpenPopupMenu(st);
  if (!st.layoutOnly && st.framed && st.threeD && !ZRCamIsPerspective(scale))
    ZRDrawForeAxis3d(scale, &st.axes, &st.grid, cb, ud);
  if (!st.layoutOnly && cb->drawEnd) cb->drawEnd(ud);
  *offset = reached;
  if (!st.layoutOnly) {
    if (cb->drawBegin) cb->drawBegin(out.x0, out.x1, out.y0, out.y1, ud);
    if (st.framed && !st.threeD) ZRDrawAxis(scale, &st.axes, cb, ud);
    drawTitle(st);
    DrawScrollMarks(st);
    if (cb->drawEnd) cb->drawEnd(ud);
  }
  return reached < st.length ? 1 : 0;
}
