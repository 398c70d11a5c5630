// The select mode of the mouse: a press selects subplots (with the modifier it toggles one), a
// drag moves the selection to other cells of the grid (live, from the figure snapshot taken at
// the press) or, in a free layout, moves or resizes the selected subplots on the callbacks' grid
// steps; the release keeps the gesture's undo frame when something moved and drops it for a
// plain click. The marks of the selection and the outline being dragged are drawn through the
// host's reverse video when it has one; otherwise the renderer draws them after a redraw.
#include <cmath>
#include <utility>

#include "document/figure_snapshot.h"
#include "document/gestures.h"
#include "runtime/lists.h"

namespace {

constexpr int32_t kLayoutVariable = 100, kParamsVariable = 101, k3dVariable = 102; // `_pl`, `_ppl`, `_3d`
constexpr uint32_t kNoPlotChoice = 4; // userinterface flag of the noplotchoice option
constexpr double kCornerReach = 3;    // pixels within which a corner is grabbed

bool reverseVideo(ZRContext *ctx) { return ZRGestureCallbacks(ctx)->drawRevSelectionRect != nullptr; }
int32_t redrawUnlessReverseVideo(ZRContext *ctx) { return reverseVideo(ctx) ? 0 : ZRRedraw; }

double snap(double v, double step) { return step > 0 ? step * std::floor(v / step + 0.5) : v; }

// Moves (corner 0) or resizes (corner 1 ... 4) every subplot of the linked mask for the pointer
// at (*x, *y), adjusting the pointer so that the moved edges land on the grid steps.
void moveFreeSubplots(ZRContext *ctx, int32_t id, double *x, double *y) {
  ZRGestureState &g = ctx->gesture;
  const ZRDrawCallbacks *cb = ZRGestureCallbacks(ctx);
  const double gx = cb->gridX, gy = cb->gridY, px = g.current[0], py = g.current[1];
  const int32_t corner = g.selectionCorner;
  const bool left = corner == 0 || corner == 1 || corner == 3, right = corner == 0 || corner == 2 || corner == 4;
  const bool top = corner == 0 || corner == 1 || corner == 2, bottom = corner == 0 || corner == 3 || corner == 4;
  ZRInstance *in = ZRGetInstance(ctx, id);
  for (int32_t j = 0; j < ZRSubplotCount(in); ++j) {
    if (!(g.linkedMask & (1u << j))) continue;
    ZRScale *s = &in->subplots[j].scale;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, w = 0, h = 0;
    ZRGetWindow(s, &x0, &x1, &y0, &y1);
    ZRGetMinimumSize(s, &w, &h);
    const bool atTop = ZRScaleIsOriginAtTop(s) != 0;
    double nx0 = x0, nx1 = x1, ny0 = y0, ny1 = y1;
    if (left) {
      *x = snap(x0 + *x - px, gx) + px - x0;
      if (corner != 0 && x0 + *x - px > x1 - w) *x = px + x1 - x0 - w;
      nx0 = *x - px + x0;
    }
    if (right) {
      *x = snap(x1 - x0 + *x - px, gx) + x0 - x1 + px;
      if (corner != 0 && x1 + *x - px - w < x0) *x = px + x0 - x1 + w;
      nx1 = *x - px + x1;
    }
    if (top) {
      *y = snap(y0 + *y - py, gy) + py - y0;
      if (corner != 0) {
        if (atTop && y0 + *y - py > y1 - h) *y = py + y1 - y0 - h;
        if (!atTop && y0 + *y - py < y1 + h) *y = py + y1 - y0 + h;
      }
      ny0 = *y - py + y0;
    }
    if (bottom) {
      *y = snap(y1 - y0 + *y - py, gy) + y0 - y1 + py;
      if (corner != 0) {
        if (atTop && y1 + *y - py - h < y0) *y = py + y0 - y1 + h;
        if (!atTop && y1 + *y - py + h > y0) *y = py + y0 - y1 - h;
      }
      ny1 = *y - py + y1;
    }
    ZRSetWindow(s, nx0, nx1, ny0, ny1);
  }
}

// The snapshot taken at the press, read from the undo frames: `_pl` and `_3d` of the current
// frame and `_ppl` of the one before, pushed on the engine's stack in that order.
struct Snapshot {
  int32_t rows = 0, columns = 0, width = 0;
  const double *layout = nullptr;
  const double *cameras = nullptr;
  int32_t cameraRows = 0;
  bool params = false;
};

int32_t pushVariable(ZRContext *ctx, int32_t id, int32_t frameBack, int32_t variable) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t size = 0;
  void *data = nullptr;
  if (ZRV_GetVariable(ZRGestureStore(ctx), id, frameBack, variable, &size, &data) != 0 || size <= 0)
    return KRN_PushEmptyArray(krn);
  return KRN_PushObject(krn, static_cast<const double *>(data));
}

// Reads the three values pushed (on top: `_ppl`, then `_3d`, then `_pl`); false when unusable.
bool readSnapshot(ZRContext *ctx, Snapshot *snap) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  if (KRN_GetMatrix(krn, 2, &m, &n, &re, &im) != 0 || im != nullptr) return false;
  const int64_t count = int64_t{m} * n;
  if (count < 2 || !(re[0] >= 1 && re[0] <= ZRMaxSubplots) || !(re[1] >= 1 && re[1] <= ZRMaxSubplots)) return false;
  snap->rows = static_cast<int32_t>(re[0]);
  snap->columns = static_cast<int32_t>(re[1]);
  const int64_t cells = int64_t{snap->rows} * snap->columns;
  snap->width = (count - 2) / cells == 10 && (count - 2) % cells == 0 ? 10 : 6;
  if (count < 2 + cells * snap->width) return false;
  snap->layout = re + 2;
  double *cams = nullptr;
  if (KRN_GetMatrix(krn, 1, &m, &n, &cams, &im) != 0 || im != nullptr) return false;
  snap->cameras = cams;
  snap->cameraRows = n == ZRSnapshotCameraColumns ? m : 0;
  snap->params = KRN_IsListOrCellArray(krn, 0) != 0;
  return true;
}

// Which cell's snapshot arrives at each cell when the linked subplots move by (dr, dc).
void sources(const ZRInstance *in, uint32_t linked, int32_t dr, int32_t dc, bool copy, int32_t *from) {
  const int32_t R = in->rows, C = in->columns;
  const auto moved = [&](int32_t r, int32_t c) {
    return r >= 0 && r < R && c >= 0 && c < C && (linked & (1u << (r * C + c)));
  };
  int32_t cursor = 0;
  for (int32_t i = 0; i < R; ++i)
    for (int32_t j = 0; j < C; ++j) {
      const int32_t cell = i * C + j;
      if (moved(i - dr, j - dc)) {
        from[cell] = (i - dr) * C + (j - dc);
      } else if (copy || !(linked & (1u << cell))) {
        from[cell] = cell;
      } else {
        // A cell left by a moved subplot takes the next content that an arriving subplot displaced.
        while (cursor < R * C && ((linked & (1u << cursor)) || !moved(cursor / C - dr, cursor % C - dc))) ++cursor;
        from[cell] = cursor < R * C ? cursor++ : cell;
      }
    }
}

void moveGridSelection(ZRContext **pctx, int32_t id, int32_t c, uint8_t copy) {
  ZRContext *ctx = *pctx;
  ZRGestureState &g = ctx->gesture;
  ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t C = in->columns, R = in->rows, k = ctx->gestureSubplot;
  int32_t dr = c / C - k / C, dc = c % C - k % C;
  for (int32_t u = 0; u < R * C && u < ZRMaxSubplots; ++u) {
    if (!(g.linkedMask & (1u << u))) continue;
    const int32_t i = u / C, j = u % C;
    if (j + dc < 0) dc = -j;
    if (j + dc >= C) dc = C - 1 - j;
    if (i + dr < 0) dr = -i;
    if (i + dr >= R) dr = R - 1 - i;
  }
  uint32_t selection = 0;
  for (int32_t u = 0; u < R * C && u < ZRMaxSubplots; ++u)
    if (g.linkedMask & (1u << u)) selection |= 1u << (u + dr * C + dc);
  in->selection = selection;
  g.targetCell = k + dr * C + dc;

  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t pushed = 0;
  bool ok = true;
  for (const auto &v : {std::pair{0, kLayoutVariable}, std::pair{0, k3dVariable}, std::pair{1, kParamsVariable}}) {
    if (pushVariable(ctx, id, v.first, v.second) != 0) {
      ok = false;
      break;
    }
    ++pushed;
  }
  Snapshot snap;
  if (ok && readSnapshot(ctx, &snap) && snap.rows == R && snap.columns == C) {
    int32_t from[ZRMaxSubplots] = {};
    sources(in, g.linkedMask, dr, dc, copy != 0, from);
    for (int32_t cell = 0; cell < R * C && cell < ZRMaxSubplots; ++cell) {
      const int32_t s = from[cell];
      double v[10] = {};
      for (int32_t w = 0; w < snap.width; ++w) v[w] = snap.layout[int64_t{snap.width} * s + w];
      // The cell values are copied out first: applying them may push nothing, but reads again.
      ZRApplyFigureCell(ctx, id, cell / C, cell % C, v, snap.width == 10);
      in = ZRGetInstance(ctx, id);
      for (int32_t r = 0; r < snap.cameraRows; ++r) {
        const double *row = snap.cameras + int64_t{ZRSnapshotCameraColumns} * r;
        if (row[0] == s) ZRApplyFigureCamera(&in->subplots[cell].scale, row);
      }
      if (snap.params && KRN_PushElFromList(krn, 0, s + 1) == 0) ZRSetSubplotParam(ctx, id, cell);
    }
  }
  KRN_RemoveObjects(krn, 0, pushed);
  ZRRecalcSubplotDrawingArea(ZRGetInstance(ctx, id));
  ZRMakeSubPlotsNoSaveFig(pctx, id);
}

} // namespace

void SelectSubPlots(ZRContext *ctx, int32_t id, int32_t k, int32_t extend) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr || k >= ZRSubplotCount(in)) return;
  if (k < 0) {
    ZRSetSubPlotSelection(ctx, id, 0, 1);
    return;
  }
  const uint32_t bit = 1u << k;
  if ((in->selection & bit) && !extend) return;
  ZRSetSubPlotSelection(ctx, id, extend ? in->selection ^ bit : bit, 1);
}

void DisplayDraggedSelectionRect(ZRContext *ctx, int32_t id, double dx, double dy, uint8_t on) {
  const ZRDrawCallbacks *cb = ZRGestureCallbacks(ctx);
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (cb->drawRevSelectionRect == nullptr || in == nullptr) return;
  for (int32_t j = 0; j < ZRSubplotCount(in); ++j) {
    if (!(ctx->gesture.linkedMask & (1u << j))) continue;
    const ZRRect &w = in->subplots[j].scale.outer;
    cb->drawRevSelectionRect(w.x0 + dx, w.y0 + dy, w.x1 + dx, w.y1 + dy, on, ctx->drawUserData);
  }
}

int32_t FindSelectionCorner(const ZRInstance *in, double x, double y, int32_t *k, int32_t *corner) {
  const auto near = [](double a, double b) { return std::fabs(a - b) <= kCornerReach; };
  *corner = 0;
  for (int32_t j = ZRSubplotCount(in) - 1; j >= 0; --j) {
    if (!(in->selection & (1u << j))) continue;
    const ZRRect &w = in->subplots[j].scale.outer;
    int32_t found = 0;
    if (near(x, w.x0)) found = near(y, w.y0) ? 1 : near(y, w.y1) ? 3 : 0;
    if (found == 0 && near(x, w.x1)) found = near(y, w.y0) ? 2 : near(y, w.y1) ? 4 : 0;
    if (found != 0) {
      *k = j;
      *corner = found;
      return 1;
    }
  }
  return 0;
}

int32_t ZRSelectPress(ZRContext **pctx, int32_t id, int32_t k, double x, double y, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  SelectSubPlots(ctx, id, k, modifier);
  ZRGestureState &g = ctx->gesture;
  g.linkedMask = ZRGetInstance(ctx, id)->selection;
  g.targetCell = -1;
  g.outlineShown = 0;
  g.start[0] = g.current[0] = x;
  g.start[1] = g.current[1] = y;
  ZRSaveCurrentFigureProps(ctx, id);
  ZRGestureOpenFrame(ctx, id);
  int32_t rc = 0;
  if (ZRGetInstance(ctx, id)->freeLayout) {
    ZRBringSelSubPlotsToFront(ctx, id, &ctx->gestureSubplot);
    ctx->gesture.linkedMask = ZRGetInstance(ctx, id)->selection;
    ZRSaveCurrentFigureProps(ctx, id);
    rc = ZR_MakeSubPlots(pctx, id);
    if (rc == 0) rc = ZRRedraw;
    ctx = *pctx;
  }
  if (modifier || ZR_IsZRScript(ctx, id)) {
    ZRGestureCloseFrame(ctx, id);
    ctx->gestureSubplot = -1;
    return ZRNotHandled;
  }
  if (rc != 0 && rc != ZRRedraw) {
    ZRGestureCloseFrame(ctx, id);
    ctx->gestureSubplot = -1;
  }
  return rc;
}

int32_t ZRSelectDrag(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  ZRGestureState &g = ctx->gesture;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if ((in->uiFlags & kNoPlotChoice) || (x == g.current[0] && y == g.current[1])) return 0;
  if (reverseVideo(ctx) && g.outlineShown)
    DisplayDraggedSelectionRect(ctx, id, g.current[0] - g.start[0], g.current[1] - g.start[1], 0);
  g.outlineShown = 0;
  if (in->freeLayout) {
    moveFreeSubplots(ctx, id, &x, &y);
    g.current[0] = x;
    g.current[1] = y;
    if (g.selectionCorner > 0) ZR_MakeSubPlots(pctx, id);
    return ZRRedraw;
  }
  int32_t c = ZRSubplotAt(in, x, y, true);
  if (c < 0) c = ctx->gestureSubplot;
  if (c != g.targetCell) {
    moveGridSelection(pctx, id, c, modifier);
    ctx = *pctx;
    ctx->gesture.current[0] = ctx->gesture.start[0];
    ctx->gesture.current[1] = ctx->gesture.start[1];
    ctx->gesture.outlineShown = 0;
    return ZRRedraw;
  }
  g.current[0] = x;
  g.current[1] = y;
  if (x == g.start[0] && y == g.start[1]) return redrawUnlessReverseVideo(ctx);
  g.dragOffset[0] = x - g.start[0];
  g.dragOffset[1] = y - g.start[1];
  DisplayDraggedSelectionRect(ctx, id, g.dragOffset[0], g.dragOffset[1], 1);
  g.outlineShown = 1;
  return redrawUnlessReverseVideo(ctx);
}

int32_t ZRSelectRelease(ZRContext **pctx, int32_t id) {
  ZRContext *ctx = *pctx;
  ZRGestureState &g = ctx->gesture;
  if (g.outlineShown) DisplayDraggedSelectionRect(ctx, id, g.dragOffset[0], g.dragOffset[1], 0);
  g.outlineShown = 0;
  if (ZRGetInstance(ctx, id)->freeLayout || g.targetCell >= 0) ZRSaveCurrentFigureProps(ctx, id);
  else ZRGesturePopFrame(ctx, id);
  return redrawUnlessReverseVideo(ctx);
}
