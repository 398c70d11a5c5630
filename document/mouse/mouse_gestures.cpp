// Mouse gestures: a press, drags and a release in a figure, turned into one gesture of the
// interaction mode. In the manipulate mode the press is converted into the click record and the
// figure's mouse handlers run (mousedown at the press; mousedrag or mousedragcont, in the undo
// frame opened at the press, at the press and each drag; mouseup at the release), an element
// can be handed from one subplot to another (dragout/dragin), widget panels scroll and the legend
// moves to another corner; zoom, zoom along x and drag change the scale of the pressed subplot
// and of the selected subplots whose scales map alike (on 3-D subplots orbit and dolly the
// camera); the select mode is in subplot_selection.cpp.
//
// Invariants: a gesture runs while ZRContext::gestureSubplot is 0 or more; the scale it blocked
// (blockedSubplot) is unblocked when it ends, whichever subplot it ended in; every address into
// the block is fetched again after a handler call or a remake.
#include <cmath>
#include <numbers>

#include "document/core/elements.h"
#include "document/gestures.h"

namespace {

// The entry points ZR_MouseDown, ZR_MouseDrag and ZR_MouseUp share one gesture state in ZRContext:
// the press picks the subplot and effective mode, links the selected subplots and opens the undo
// frame. Each drag recomputes the mode from the modifier and dispatches to a manipulate, zoom,
// shift or camera helper. The release finishes in that mode, then ZRGestureCloseFrame keeps the
// frame only if something changed. A press that finds a gesture still held drops it first through
// ZRDropPendingGesture. Every helper that calls a handler or remakes reads *pctx again afterwards.
constexpr double kTolerance = 20.0;   // pixels within which an element is hit
constexpr uint32_t kHandOverFlags = 0x381B; // x, y, x0, y0, id, nb, ix of a dragged element

// ZR_SetAction stores this result, so action numbers 6 and 7 become ZRActionZoom, 8 through 12
// become ZRActionDrag, and any other number is kept as given.
int32_t storedMode(int32_t action) {
  if (action == 6 || action == 7) return ZRActionZoom;
  if (action >= 8 && action <= 12) return ZRActionDrag;
  return action;
}

// A press of the instance is held: its drags and release have a gesture to go on with.
bool pressedIn(const ZRContext *ctx, int32_t id) {
  return ctx->gestureSubplot >= 0 && ctx->gesture.pressed && ctx->gesture.instance == id;
}

// The instance is looked up on each call, so the pointer is fresh after a handler or remake; there
// is no null check, so the instance must exist and k must be below ZRMaxSubplots.
ZRScale *scaleOf(ZRContext *ctx, int32_t id, int32_t k) { return &ZRGetInstance(ctx, id)->subplots[k].scale; }

// These wrappers keep gesture.frameOpen in step with the undo store; the release and the drag
// handlers test that flag.
void openFrame(ZRContext *ctx, int32_t id) { ZRGestureOpenFrame(ctx, id); }
void popFrame(ZRContext *ctx, int32_t id) { ZRGesturePopFrame(ctx, id); }

// Recording k lets ZREndGesture unblock this scale even when the gesture has moved to another
// subplot by a hand-over.
void block(ZRContext *ctx, int32_t id, int32_t k) {
  ZRBlockScale(scaleOf(ctx, id, k), 1);
  ctx->gesture.blockedSubplot = k;
}

// Pixel position (x, y) of subplot `from` carried to subplot `to`.
void carry(ZRContext *ctx, int32_t id, int32_t from, int32_t to, double *x, double *y) {
  ZROffsetCoordChangeSc(scaleOf(ctx, id, from), scaleOf(ctx, id, to), x, y);
}

// The subplots a zoom or drag acts on: the gesture subplot, then the other linked ones.
template <typename F>
void forLinked(ZRContext *ctx, int32_t id, int32_t k, F act) {
  // The pressed subplot always acts first, then the others in index order; for example linkedMask
  // 0b1011 with k = 1 acts on 1, 0, 3. Bit k in the mask is skipped, so it never acts twice.
  act(k);
  const int32_t n = ZRSubplotCount(ZRGetInstance(ctx, id));
  for (int32_t j = 0; j < n; ++j)
    if (j != k && (ctx->gesture.linkedMask & (1u << j))) act(j);
}

// The selected subplots whose scales map like the pressed one's take part in zoom and drag.
void linkSubplots(ZRContext *ctx, int32_t id, int32_t k, int32_t mode, uint8_t modifier) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  // With nothing selected no subplot is linked, whatever the mode.
  if (in->selection == 0) {
    ctx->gesture.linkedMask = 0;
    return;
  }
  // Manipulate calls SelectSubPlots and leaves linkedMask as it was; select leaves both alone.
  if (mode == ZRActionManipulate) {
    SelectSubPlots(ctx, id, -1, 0);
    return;
  }
  if (mode == ZRActionSelect) return;
  // Shift with the modifier moves only x, so, as for zoom along x, only the x mapping has to
  // match.
  const int32_t xOnly = mode == ZRActionZoomX || (mode == ZRActionDrag && modifier) ? 1 : 0;
  uint32_t mask = in->selection;
  int32_t kept = 0;
  // Each selected subplot is kept only if its scale compares alike with subplot k's; k's own bit
  // counts when k is selected.
  for (int32_t j = 0; j < ZRSubplotCount(in); ++j) {
    if (!(mask & (1u << j))) continue;
    if (ZRCompareScales(&in->subplots[k].scale, &in->subplots[j].scale, xOnly)) ++kept;
    else mask &= ~(1u << j);
  }
  // A single match links nothing. For example, selection {0, 2, 3} with k = 0 and 3 unlike gives
  // mask {0, 2}, kept 2, so 0 and 2 act together.
  ctx->gesture.linkedMask = kept < 2 ? 0 : mask;
  SelectSubPlots(ctx, id, -1, 0);
}

// The press in the manipulate mode.
int32_t manipulatePress(ZRContext **pctx, int32_t id, int32_t k, double x, double y, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  ZRClickState &click = ctx->click;
  // ZRConvertClick fills ctx->click from the pixel point: the hit element's id, its record and the
  // legend and widget flags that the branches below test.
  ZRConvertClick(ctx, id, k, scaleOf(ctx, id, k), x, y, kTolerance, modifier, 1, &click, ctx->drawCallbacks,
                 ctx->drawUserData);
  ZRScale *s = scaleOf(ctx, id, k);
  // An invalid scale with no element hit is either a scrolling widget panel or a press on nothing;
  // the press on nothing clears gestureSubplot, so later drags are refused.
  if (!s->valid && click.id < 0) {
    if (s->limitState[1] != ZRLimitNone) { // a panel of widgets that scrolls
      // py stores the press point with the current scroll folded in, signed by the axis direction,
      // so a drag can compute the new offset as py − y. For example, y = 100 with yOffset 30 gives
      // py = 130.
      click.py = s->inner.y1 > s->inner.y0 ? y + s->yOffset : y - s->yOffset;
      return ZRRedraw;
    }
    ctx->gestureSubplot = -1;
    return 0;
  }
  // A legend press opens a frame, so that moving the legend is one undo step, and leaves the
  // gesture going for manipulateDrag to choose the corner.
  if (click.flags & ZRClickLegend) {
    ZRSaveCurrentFigureProps(ctx, id);
    openFrame(ctx, id);
    ctx->gesture.outlineShown = 0;
    return 0;
  }
  // The hit element's handlers are loaded into subplot k's table, so every ZRHasHandler test below
  // sees that element's declarations.
  int32_t *h = ZRGetInstance(ctx, id)->subplots[k].handlers;
  ZRGetFigEntries(ctx, id, ZRGetInstance(ctx, id)->subplots[k].figure, click.id, nullptr, &h[ZRHandlerMouseDown],
                  &h[ZRHandlerMouseDrag], &h[ZRHandlerMouseDragCont], &h[ZRHandlerMouseUp],
                  &h[ZRHandlerMouseDoubleClick], nullptr, nullptr, nullptr, &h[ZRHandlerMouseScroll],
                  &h[ZRHandlerDragIn], &h[ZRHandlerDragOut]);
  // No scale is blocked and no frame is opened here; ZR_MouseUp then ends the press while the
  // field keeps editing.
  if (ZRGetInstance(ctx, id)->editSubplot >= 0) { // a text field now edits, its text as written
    ZRGetInstance(ctx, id)->editChanged = 0;
    return ZRRedraw;
  }
  block(ctx, id, k);
  // mousedown runs before any frame is opened. A failure ends the gesture; success remakes, so the
  // drag handlers see the new records.
  if (ZRHasHandler(ZRGetInstance(ctx, id), k, ZRHandlerMouseDown)) {
    const int32_t rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDown, 0);
    ctx = *pctx;
    if (rc != 0) {
      ZREndGesture(ctx, id);
      return rc;
    }
    ZR_MakeSubPlots(pctx, id);
    ctx = *pctx;
  }
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const bool drag = ZRHasHandler(in, k, ZRHandlerMouseDrag), dragCont = ZRHasHandler(in, k, ZRHandlerMouseDragCont);
  if (drag || dragCont) {
    openFrame(ctx, id);
    ZRConvertDrag(ctx, id, k, scaleOf(ctx, id, k), x, y, modifier, &ctx->click, nullptr, ctx->drawCallbacks,
                  ctx->drawUserData);
    // A changed widget defers its handler: manipulateRelease calls mousedrag when the button or
    // menu is let go.
    if (ctx->click.flags & ZRClickWidgetChanged) return ZRRedraw; // a button or menu counts at release
    // mousedrag runs with its previous-frame argument set to 1; when it is missing or answers
    // ZRHandlerBusy, mousedragcont runs in its place with 0.
    int32_t rc = drag ? ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDrag, 1) : ZRHandlerBusy;
    bool fromCont = false;
    if ((!drag || rc == ZRHandlerBusy) && dragCont) {
      rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDragCont, 0);
      fromCont = true;
    }
    // Success keeps the frame open and the gesture going for the drags.
    if (rc == 0) {
      ZR_MakeSubPlots(pctx, id);
      return ZRRedraw;
    }
    ctx = *pctx;
    // Any other failure pops the frame opened above, except a busy answer from mousedragcont; the
    // gesture then ends.
    if (!(fromCont && rc == ZRHandlerBusy)) popFrame(ctx, id);
    ZR_MakeSubPlots(pctx, id);
    ZREndGesture(*pctx, id);
    return rc;
  }
  // A press with only a mouseup handler still opens the frame and converts the press as a drag, so
  // the release has click data and a frame to run in.
  if (ZRHasHandler(in, k, ZRHandlerMouseUp)) {
    openFrame(ctx, id);
    ZRConvertDrag(ctx, id, k, scaleOf(ctx, id, k), x, y, modifier, &ctx->click, nullptr, ctx->drawCallbacks,
                  ctx->drawUserData);
    return ZRRedraw;
  }
  // A ZRScript instance keeps its gesture without handlers; its drags go through the ZRScript
  // branch of manipulateDrag.
  if (ZR_IsZRScript(ctx, id)) return ZRRedraw;
  ZREndGesture(ctx, id);
  return ZRNotHandled;
}

// The hand-over of a dragged element from subplot k (with a dragout handler) to the subplot j
// under the pointer (with a dragin handler for it). Returns the gesture subplot afterwards and
// sets *pending to the error of a failed dragin; a failing dragout ends the gesture (*ended).
int32_t handOver(ZRContext **pctx, int32_t id, int32_t k, double x, double y, uint8_t modifier, int32_t *pending,
                 int32_t *endedWith, bool *ended) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  // Only the inner plotting area counts as the target.
  const int32_t j = ZRSubplotAt(in, x, y, false);
  if (j < 0 || j == k) return k;
  int32_t *h = in->subplots[j].handlers;
  // The target subplot's table is loaded with the dragged element's handlers before the dragin
  // test, and it stays loaded even when the element is not handed over.
  if (ZRGetFigEntries(ctx, id, in->subplots[j].figure, ctx->click.id, nullptr, &h[ZRHandlerMouseDown],
                      &h[ZRHandlerMouseDrag], &h[ZRHandlerMouseDragCont], &h[ZRHandlerMouseUp],
                      &h[ZRHandlerMouseDoubleClick], nullptr, nullptr, nullptr, &h[ZRHandlerMouseScroll],
                      &h[ZRHandlerDragIn], &h[ZRHandlerDragOut]) != 0)
    return k;
  if (!ZRHasHandler(ZRGetInstance(ctx, id), j, ZRHandlerDragIn)) return k;
  ZRClickState arrival{};
  if (ZRConvertClick(ctx, id, j, scaleOf(ctx, id, j), x, y, kTolerance, modifier, 0, &arrival, ctx->drawCallbacks,
                     ctx->drawUserData) == 0)
    return k;
  // The press frame is popped before dragout and reopened after it, so both hand-over handlers
  // start from the state before the gesture.
  popFrame(ctx, id);
  int32_t rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerDragOut, 0);
  ctx = *pctx;
  if (rc != 0) {
    ZR_MakeSubPlots(pctx, id);
    ZREndGesture(*pctx, id);
    *ended = true;
    *endedWith = rc;
    return -1;
  }
  // A partial cancel keeps the element in k and reopens the frame for the drags that follow.
  if (ctx->userData.flags & ZRFlagPartialCancel) { // the element stays where it is
    openFrame(ctx, id);
    return k;
  }
  // The arrival conversion supplies the target's own click fields. Position and identity of the
  // dragged element, and those fields' flag bits, are kept from the press.
  const ZRClickState before = ctx->click;
  ZRClickState &click = ctx->click;
  click = arrival;
  click.x = before.x;
  click.y = before.y;
  click.x0 = before.x0;
  click.y0 = before.y0;
  click.id = before.id;
  click.nb = before.nb;
  click.ix = before.ix;
  click.flags = (arrival.flags & ~kHandOverFlags) | (before.flags & kHandOverFlags);
  rc = ZRCallMouseHandler(pctx, id, j, ZRHandlerDragIn, 0);
  ctx = *pctx;
  openFrame(ctx, id);
  // On success the gesture continues in j; the blocked scale stays k's until ZREndGesture.
  if (rc == 0) {
    ctx->gestureSubplot = j;
    return j;
  }
  // A failed dragin restores the click state and reports its error through *pending, which
  // manipulateDrag returns after finishing the drag.
  ctx->click = before;
  *pending = rc;
  return k;
}

int32_t manipulateDrag(ZRContext **pctx, int32_t id, int32_t k, double x, double y, uint8_t modifier, char *msg,
                       int32_t msgSize, int32_t *msgLen) {
  ZRContext *ctx = *pctx;
  ZRClickState &click = ctx->click;
  ZRScale *s = scaleOf(ctx, id, k);
  if (!s->valid && s->limitState[1] != ZRLimitNone && click.id < 0) { // scrolling a widget panel
    // The offset is clamped to [0, max[1]]. The negated test also turns a NaN into 0. With py =
    // 130, a drag to y = 90 gives 40.
    double offset = s->inner.y1 > s->inner.y0 ? click.py - y : y - click.py;
    if (offset > s->max[1]) offset = s->max[1];
    if (!(offset > 0)) offset = 0;
    s->yOffset = offset;
    return ZRRedraw;
  }
  if (click.flags & ZRClickLegend) {
    const ZRRect &in = s->inner;
    // dx and dy are taken as the legend's offset from the pointer; the nearer half in each
    // direction picks the corner.
    const double lx = x + click.dx, ly = y + click.dy;
    const bool left = lx < (in.x0 + in.x1) / 2;
    // When inner.y1 > inner.y0, a point at or past the middle counts as bottom; otherwise one
    // before it does.
    const bool bottom = (ly < (in.y0 + in.y1) / 2) != (in.y1 > in.y0);
    const uint32_t corner = (left ? uint32_t{ZRGridLegendLeft} : 0u) | (bottom ? uint32_t{ZRGridLegendBottom} : 0u);
    // Staying in the same corner returns 0, so the host does not redraw.
    if ((s->gridOptions & (ZRGridLegendLeft | ZRGridLegendBottom)) == corner) return 0;
    s->gridOptions = (s->gridOptions & ~(ZRGridLegendLeft | ZRGridLegendBottom)) | corner;
    return ZRRedraw;
  }
  const ZRDrawCallbacks *cb = ctx->drawCallbacks;
  void *ud = ctx->drawUserData;
  if (ZR_IsZRScript(ctx, id)) {
    // A ZRScript drag remakes the subplots, then converts the click again against the new scale,
    // so the next drag starts from the remade records.
    ZRConvertDrag(ctx, id, k, s, x, y, modifier, &click, nullptr, cb, ud);
    ZRGetInstance(ctx, id)->specialArgsValid = 1;
    ZR_MakeSubPlots(pctx, id);
    ctx = *pctx;
    ZRConvertClick(ctx, id, k, scaleOf(ctx, id, k), x, y, kTolerance, modifier, 0, &ctx->click, ctx->drawCallbacks,
                   ctx->drawUserData);
    return ZRRedraw;
  }
  // Handlers read the state at the press from the frame before the gesture's own: a press that
  // opened none (a text field, whose editing a remake ended since) has nothing to drag.
  if (!ctx->gesture.frameOpen) return 0;
  uint8_t clipped = 0;
  // clipped reports that the drag left subplot k, which is the only case where a hand-over is
  // tried.
  ZRConvertDrag(ctx, id, k, s, x, y, modifier, &click, &clipped, cb, ud);
  int32_t pending = 0;
  if (clipped && ZRHasHandler(ZRGetInstance(ctx, id), k, ZRHandlerDragOut)) {
    bool ended = false;
    int32_t endedWith = 0;
    k = handOver(pctx, id, k, x, y, modifier, &pending, &endedWith, &ended);
    if (ended) return endedWith;
    ctx = *pctx;
  }
  // While a widget changed at the press, drags only redraw; a pending dragin error still ends the
  // gesture.
  if (ctx->click.flags & ZRClickWidgetChanged) {
    if (pending == 0) return ZRRedraw;
    ZREndGesture(ctx, id);
    return pending;
  }
  const ZRInstance *in = ZRGetInstance(ctx, id);
  const bool drag = ZRHasHandler(in, k, ZRHandlerMouseDrag), dragCont = ZRHasHandler(in, k, ZRHandlerMouseDragCont);
  if (!drag && !dragCont) {
    ZR_MakeSubPlots(pctx, id);
    if (pending == 0) return ZRRedraw;
    ZREndGesture(*pctx, id);
    return pending;
  }
  // The same mousedrag-then-mousedragcont order as at the press applies, with the message buffer
  // passed through for the handler's text.
  int32_t rc = drag ? ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDrag, 1, msg, msgSize, msgLen) : ZRHandlerBusy;
  if ((!drag || rc == ZRHandlerBusy) && dragCont)
    rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDragCont, 0, msg, msgSize, msgLen);
  if (rc == 0) {
    ZR_MakeSubPlots(pctx, id);
    return ZRRedraw;
  }
  // A failing handler undoes the whole gesture by popping its frame, then remakes and ends it.
  popFrame(*pctx, id);
  ZR_MakeSubPlots(pctx, id);
  ZREndGesture(*pctx, id);
  return rc;
}

// The zoom rectangle (along x: a band over the whole height) of subplot j, drawn (on 1) or
// taken away (on 0) by the host's reverse video.
void showZoomRect(ZRContext *ctx, int32_t id, int32_t k, int32_t j, bool band, double x0, double y0, double x1,
                  double y1, uint8_t on) {
  const ZRDrawCallbacks *cb = ctx->drawCallbacks;
  if (cb == nullptr || cb->drawRevSelectionRect == nullptr) return;
  // Both corners are carried into j's pixels. A band then spans j's whole inner height.
  carry(ctx, id, k, j, &x0, &y0);
  carry(ctx, id, k, j, &x1, &y1);
  if (band) {
    const ZRRect &w = scaleOf(ctx, id, j)->inner;
    y0 = w.y1;
    y1 = w.y0;
  }
  // Reverse video undoes itself, so drawing the same rectangle with on = 0 takes it away.
  cb->drawRevSelectionRect(x0, y0, x1, y1, on, ctx->drawUserData);
}

int32_t zoomDrag(ZRContext *ctx, int32_t id, int32_t k, double x, double y, uint8_t modifier, bool band) {
  ZRGestureState &g = ctx->gesture;
  // Zooming out along x needs only the point of the last drag; no band is shown.
  if (band && modifier) {
    g.start[0] = x;
    return 0;
  }
  // A 3-D or zoom-out rectangle zoom only tracks the last point and shows no rectangle.
  if (!band && (ZRIs3dMode(scaleOf(ctx, id, k)) || modifier)) {
    g.start[0] = x;
    g.start[1] = y;
    return 0;
  }
  ZRConstrainClick(scaleOf(ctx, id, k), &x, &y);
  forLinked(ctx, id, k, [&](int32_t j) {
    // The previous rectangle is erased before the new one is drawn, in each linked subplot.
    if (g.rectShown) showZoomRect(ctx, id, k, j, band, g.start[0], g.start[1], g.current[0], g.current[1], 0);
    showZoomRect(ctx, id, k, j, band, g.start[0], g.start[1], x, y, 1);
  });
  g.rectShown = 1;
  g.current[0] = x;
  // A band stores 0 in both y values; ZRDropPendingGesture tells a band from a rectangle by those
  // two zeros.
  g.current[1] = band ? 0.0 : y;
  if (band) g.start[1] = 0.0;
  const ZRDrawCallbacks *cb = ctx->drawCallbacks;
  // Without the reverse-video callback, ZRRedraw asks the host to redraw instead.
  return cb != nullptr && cb->drawRevSelectionRect != nullptr ? 0 : ZRRedraw;
}

double centreDistance(const ZRScale *s, double x, double y) {
  return std::hypot(x - (s->inner.x0 + s->inner.x1) / 2, y - (s->inner.y0 + s->inner.y1) / 2);
}

int32_t cameraDrag(ZRContext **pctx, int32_t id, int32_t k, int32_t mode, double x, double y, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  ZRGestureState &g = ctx->gesture;
  ZRScale *s = scaleOf(ctx, id, k);
  const bool originAtTop = s->charHeight >= 0;
  if (mode == ZRModeOrbit) {
    // Pixel deltas scale by π/2 before ZRNormalizeDrag; a 10-pixel move gives about 15.7. A
    // charHeight of 0 or more flips the vertical sign.
    double a = (x - g.start[0]) * std::numbers::pi / 2, b = (y - g.start[1]) * std::numbers::pi / 2;
    if (originAtTop) b = -b;
    ZRNormalizeDrag(s, &a, &b);
    ZRCamOrbit(s, -a, b);
  } else if (mode == ZRModeLateralDolly) {
    ZRCamDollyCamPlane(s, g.start[0] - x, originAtTop ? y - g.start[1] : g.start[1] - y, 0.0, 0);
  } else {
    // Forward dolly keeps the camera's distance at the press in start[0] and the last pointer
    // distance from the centre in start[1].
    const double r = centreDistance(s, x, y);
    const ZRRect &w = s->inner;
    const double diagonal = std::hypot(w.x1 - w.x0, w.y1 - w.y0);
    // For example, a press distance of 10, xFactor 1, current distance 10 and a 50-pixel move on a
    // 500-pixel diagonal give 0.2. A zero diagonal or distance gives a non-finite amount, which is
    // skipped.
    const double amount = 2 * g.start[0] * s->xFactor / ZRCamGetDistToTarget(s) * (r - g.start[1]) / diagonal;
    if (std::isfinite(amount)) ZRCamDollyCamPlane(s, 0.0, 0.0, amount, modifier);
    g.start[1] = r;
    ZR_MakeSubPlots(pctx, id);
    return ZRRedraw;
  }
  // Orbit and lateral dolly move by the delta since the last drag, so the start follows the
  // pointer.
  g.start[0] = x;
  g.start[1] = y;
  ZR_MakeSubPlots(pctx, id);
  return ZRRedraw;
}

int32_t manipulateRelease(ZRContext **pctx, int32_t id, int32_t k) {
  ZRContext *ctx = *pctx;
  int32_t rc = 0;
  bool popped = false;
  // Only the first failure pops the gesture's frame; a second failure must not pop the frame below
  // it.
  const auto failed = [&](int32_t status) {
    if (status != 0 && !popped) {
      popFrame(*pctx, id);
      popped = true;
    }
  };
  // The handlers read the state at the press from the frame before the gesture's own: only a
  // press that opened that frame runs them (not a panel's scroll, nor a press on nothing).
  const bool ownFrame = ctx->gesture.frameOpen != 0;
  // The deferred widget handler runs at the release, before mouseup.
  if (ownFrame && (ctx->click.flags & ZRClickWidgetChanged) &&
      ZRHasHandler(ZRGetInstance(ctx, id), k, ZRHandlerMouseDrag)) {
    rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDrag, 1);
    failed(rc);
  }
  if (ownFrame && ZRHasHandler(ZRGetInstance(*pctx, id), k, ZRHandlerMouseUp)) {
    rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseUp, 1);
    failed(rc);
  }
  ZREndGesture(*pctx, id);
  ZR_MakeSubPlots(pctx, id);
  ZRCallWatchHandlers(pctx, id);
  // rc is the last handler's answer. A busy answer counts as success: the watch handlers have
  // already run and the figure is redrawn.
  return rc == 0 || rc == ZRHandlerBusy ? ZRRedraw : rc;
}

int32_t zoomRelease(ZRContext **pctx, int32_t id, int32_t k, uint8_t modifier, bool alongX) {
  ZRContext *ctx = *pctx;
  // A copy, because the remake below can move the context that ctx pointed into; linkedMask is
  // read after it.
  const ZRGestureState g = ctx->gesture;
  forLinked(ctx, id, k, [&](int32_t j) {
    double sx = g.start[0], sy = g.start[1], cx = g.current[0], cy = g.current[1];
    carry(ctx, id, k, j, &sx, &sy);
    carry(ctx, id, k, j, &cx, &cy);
    ZRScale *s = scaleOf(ctx, id, j);
    if (alongX) {
      // The modifier zooms out about the press point; otherwise the scale zooms to the span from
      // press to last drag, carried into each linked subplot.
      if (modifier) ZRZoomXOut(s, sx);
      else ZRZoomX(s, sx, cx);
    } else {
      if (modifier) ZRZoomOut(s, sx, sy);
      else ZRZoomRect(s, sx, cx, sy, cy);
    }
  });
  ctx->gesture.rectShown = 0;
  ZR_MakeSubPlots(pctx, id);
  ctx = *pctx;
  // Passing 0 restores the selection that linkSubplots narrowed; the drag release passes 1.
  ZRSetSubPlotSelection(ctx, id, g.linkedMask, 0);
  ZRSaveCurrentFigureProps(ctx, id);
  return ZRRedraw;
}

} // namespace

// ---- Shared with the hover and select code ---------------------------------------------------

int32_t ZRSubplotCount(const ZRInstance *in) {
  const int32_t n = in->rows * in->columns;
  // A negative product gives 0 and a large one is capped. For example, 3 rows by 4 columns give 12
  // if ZRMaxSubplots allows it.
  return n < 0 ? 0 : n > ZRMaxSubplots ? ZRMaxSubplots : n;
}

int32_t ZRSubplotAt(const ZRInstance *in, double x, double y, bool outer) {
  // Each interval is half-open and holds whichever way the rectangle's corners run.
  const auto holds = [](double v, double a, double b) { return v >= std::fmin(a, b) && v < std::fmax(a, b); };
  // The search runs from the last subplot down, so the later one wins where rectangles overlap.
  for (int32_t k = ZRSubplotCount(in) - 1; k >= 0; --k) {
    const ZRRect &w = outer ? in->subplots[k].scale.outer : in->subplots[k].scale.inner;
    if (holds(x, w.x0, w.x1) && holds(y, w.y0, w.y1)) return k;
  }
  return -1;
}

bool ZRHasHandler(const ZRInstance *in, int32_t k, int32_t handler) {
  // A handler is present when its declaration offset is 0 or more; k is checked against
  // ZRMaxSubplots, not against the instance's subplot count.
  return k >= 0 && k < ZRMaxSubplots && in->subplots[k].handlers[handler] >= 0;
}

bool ZRHasDrawHandler(const ZRInstance *in, int32_t k) { return ZRHasHandler(in, k, ZRHandlerDraw); }

int32_t ZRRateLimit(ZRContext *ctx) {
  // Without a clock or timers nothing is rate limited.
  if (ctx->chronoFn == nullptr || ctx->timers == nullptr) return 0;
  void *timer = ctx->timers + 2 * static_cast<int64_t>(ctx->timerStride);
  // A drag sooner than eventInterval, by the first call's reading, is refused with ZRTooEarly. One
  // that passes makes the second call and sets eventInterval to moveTimeRate for the drags after
  // it.
  if (ctx->chronoFn(timer, 0, 0) < ctx->eventInterval) return ZRTooEarly;
  ctx->chronoFn(timer, 0, 1);
  ctx->eventInterval = ctx->moveTimeRate;
  return 0;
}

int32_t ZRCallMouseHandler(ZRContext **pctx, int32_t id, int32_t k, int32_t handler, int32_t fromPrevious, char *msg,
                           int32_t msgSize, int32_t *msgLen) {
  // The subplot index k is passed into the call, so the handler runs for the subplot it was loaded
  // for.
  const int32_t decl = ZRGetInstance(*pctx, id)->subplots[k].handlers[handler];
  return ZRCallFunction(pctx, id, decl, fromPrevious, 1, 0, k, 1, 0, 1, -1, nullptr, 0, nullptr, msg, msgSize, msgLen);
}

void ZRGestureOpenFrame(ZRContext *ctx, int32_t id) {
  ZRV_CreateNewFrame(ZRGestureStore(ctx), id);
  ctx->gesture.frameOpen = 1;
}

void ZRGesturePopFrame(ZRContext *ctx, int32_t id) {
  ZRV_PopFrame(ZRGestureStore(ctx), id);
  ctx->gesture.frameOpen = 0;
}

void ZRGestureCloseFrame(ZRContext *ctx, int32_t id) {
  // An unchanged frame is dropped, so a gesture that changed nothing leaves no undo step.
  if (ctx->gesture.frameOpen) ZRV_DropUnchangedFrame(ZRGestureStore(ctx), id);
  ctx->gesture.frameOpen = 0;
}

bool ZRGestureHoldsFrame(const ZRContext *ctx, int32_t id) {
  // Either a held press or a still-open frame counts, but only for the gesture's own instance.
  return ctx->gestureSubplot >= 0 && ctx->gesture.instance == id && (ctx->gesture.pressed || ctx->gesture.frameOpen);
}

void ZREndGesture(ZRContext *ctx, int32_t id) {
  // The gesture's own instance: an event of another window does not end it there.
  ZRInstance *in = ZRGetInstance(ctx, ctx->gestureSubplot >= 0 ? ctx->gesture.instance : id);
  // An out-of-range blockedSubplot, or a missing instance, leaves the scales alone; the state is
  // reset either way. The undo frame is not touched here.
  const int32_t b = ctx->gesture.blockedSubplot;
  if (in != nullptr && b >= 0 && b < ZRMaxSubplots) ZRBlockScale(&in->subplots[b].scale, 0);
  ctx->gesture.blockedSubplot = -1;
  ctx->gestureSubplot = -1;
  ctx->gesture.pressed = 0;
}

// The id argument is not used; the gesture's recorded instance and subplot decide everything.
void ZRDropPendingGesture(ZRContext *ctx, int32_t) {
  ZRGestureState &g = ctx->gesture;
  const int32_t k = ctx->gestureSubplot, id = g.instance;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (k >= 0 && in != nullptr && k < ZRSubplotCount(in)) {
    // A pending idle resume is turned on with idleState 2 as the dropped gesture ends.
    if (in->idleResume) {
      in->idleState = 2;
      in->idleResume = 0;
    }
    if (g.rectShown) {
      // Both y values are 0 only for a band; zoomDrag sets them that way.
      const bool band = g.start[1] == 0 && g.current[1] == 0;
      forLinked(ctx, id, k, [&](int32_t j) {
        showZoomRect(ctx, id, k, j, band, g.start[0], g.start[1], g.current[0], g.current[1], 0);
      });
    }
    if (g.outlineShown)
      DisplayDraggedSelectionRect(ctx, id, g.current[0] - g.start[0], g.current[1] - g.start[1], 0);
    const int32_t m = g.pressMode;
    // A zoom, shift or camera gesture restores the selection that linkSubplots narrowed.
    if (m != ZRActionManipulate && m != ZRActionSelect) ZRSetSubPlotSelection(ctx, id, g.linkedMask, 0);
  }
  g.rectShown = 0;
  g.outlineShown = 0;
  ZRGestureCloseFrame(ctx, id);
  ZREndGesture(ctx, id);
}

void ZREmptyMessage(char *msg, int32_t msgSize, int32_t *msgLen) {
  // With a length pointer, the length alone marks the message empty; otherwise a NUL at 0 does.
  if (msgLen) *msgLen = 0;
  else if (msg && msgSize > 0) msg[0] = '\0';
}

void ZRCopyMessage(const char *text, char *msg, int32_t msgSize, int32_t *msgLen) {
  if (msg == nullptr || msgSize <= 0) return;
  int32_t n = 0;
  // With a length pointer up to msgSize bytes are copied without a NUL; otherwise the text is cut
  // to msgSize − 1 bytes plus NUL. For example, "hello" in 4 bytes gives "hell" with length 4, or
  // "hel" and NUL.
  while (n < msgSize && text[n] != '\0') {
    msg[n] = text[n];
    ++n;
  }
  if (msgLen) {
    *msgLen = n;
  } else {
    if (n > msgSize - 1) n = msgSize - 1;
    msg[n] = '\0';
  }
}

const ZRDrawCallbacks *ZRGestureCallbacks(ZRContext *ctx) {
  // Callers never get null; the empty callback set stands in when the host gave none.
  return ctx->drawCallbacks ? ctx->drawCallbacks : &nullPlotCB;
}

// ---- The entry points --------------------------------------------------------------------------

int32_t GetAction(ZRContext *ctx, uint8_t modifier, const ZRScale *scale) {
  const int32_t stored = ctx->mouseAction;
  // An invalid scale allows only select or manipulate; any other stored mode manipulates.
  if (!scale->valid) return stored == ZRActionSelect ? ZRActionSelect : ZRActionManipulate;
  if (ZRIs3dMode(scale)) {
    // On 3-D subplots zoom along x becomes a forward dolly in perspective and a plain zoom
    // otherwise; shift becomes orbit, or a lateral dolly with the modifier.
    if (stored == ZRActionZoomX) return ZRCamIsPerspective(scale) ? int32_t{ZRModeForwardDolly} : int32_t{ZRActionZoom};
    if (stored == ZRActionDrag) return modifier ? ZRModeLateralDolly : ZRModeOrbit;
  }
  return stored;
}

void ZR_SetAction(ZRContext **pctx, int32_t action) {
  ZRContext *ctx = *pctx;
  const int32_t mode = storedMode(action);
  // Leaving manipulate sends mouseout to every instance, and ctx is read again because those calls
  // can change *pctx.
  if (ctx->mouseAction == ZRActionManipulate && mode != ZRActionManipulate) {
    // Every instance in array order; their results are not needed.
    for (int32_t i = 0; i < (*pctx)->instanceCount; ++i) CallMouseOut(pctx, ZRInstanceSlot(*pctx, i)->id, 1, nullptr);
    ctx = *pctx;
  }
  ctx->mouseAction = mode;
}

int32_t ZR_GetAction(ZRContext *ctx) { return ctx->mouseAction; }

int32_t ZR_AreActionsEnabled(ZRContext *ctx, int32_t id) {
  int32_t at = -1;
  // A figure element in the document enables actions; without one only a ZRScript instance has
  // them.
  if (ZRGetNextLibElement(ctx, id, &at, ZRElFigure) == 0) return 1;
  return ZRGetInstance(ctx, id) != nullptr && ZR_IsZRScript(ctx, id) ? 1 : 0;
}

int32_t ZR_IsInteractive(ZRContext *ctx, int32_t id) {
  int32_t doc = 0;
  return ZRGetLibOffset(ctx, id, &doc) == 0 && ZRIsElement(ZRGetElements(ctx), ctx->elementsUsed, doc) ? 1 : 0;
}

int32_t ZR_MouseDown(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  // A gesture never released is dropped before the new press takes over the shared state.
  ZRDropPendingGesture(ctx, id);
  ctx->gesture.instance = id;
  if (!ZR_AreActionsEnabled(ctx, id)) return ZRNotHandled;
  in->idleResume = 0;
  bool committed = false;
  // The field's value is committed first and editing ends whether or not it was. A commit remakes,
  // runs the watch handlers and drops the frame that EnterEditingField opened, if that frame
  // changed nothing.
  if (in->editSubplot >= 0) {
    // The field's value is committed first; its handler's error has been displayed.
    committed = EnterEditingField(pctx, id) == ZRRedraw;
    ctx = *pctx;
    ZRGetInstance(ctx, id)->editSubplot = -1;
    if (committed) {
      ZR_MakeSubPlots(pctx, id);
      ZRCallWatchHandlers(pctx, id);
      ZRV_DropUnchangedFrame(ZRGestureStore(*pctx), id);
      ctx = *pctx;
    }
  }
  // After a commit, "nothing to do" answers become ZRRedraw, so the committed value is shown.
  const auto result = [committed](int32_t rc) { return committed && (rc == 0 || rc == ZRNotHandled) ? ZRRedraw : rc; };
  in = ZRGetInstance(ctx, id);
  ctx->gestureSubplot = -1;
  ctx->gesture.selectionCorner = 0;
  ctx->gesture.pressed = 1;
  const int32_t stored = ctx->mouseAction;
  int32_t k = -1, corner = 0;
  // In select mode a corner of the selection is tried first; otherwise the subplot is found by its
  // outer rectangle in select mode and its inner one in the other modes.
  if (stored == ZRActionSelect && FindSelectionCorner(in, x, y, &k, &corner)) {
    ctx->gesture.selectionCorner = corner;
    ctx->gestureSubplot = k;
  } else {
    k = ZRSubplotAt(in, x, y, stored == ZRActionSelect);
  }
  if (k < 0) {
    if (stored == ZRActionSelect) SelectSubPlots(ctx, id, -1, 0);
    return result(ZRNotHandled);
  }
  // Outside select mode, a subplot with no draw handler has nothing to manipulate unless the
  // instance is ZRScript.
  if (!ZRHasDrawHandler(in, k) && !ZR_IsZRScript(ctx, id) && stored != ZRActionSelect) {
    ctx->gestureSubplot = -1;
    return result(ZRNotHandled);
  }
  ctx->gestureSubplot = k;
  ZRScale *s = scaleOf(ctx, id, k);
  const int32_t m = GetAction(ctx, modifier, s);
  ctx->gesture.pressMode = m;
  linkSubplots(ctx, id, k, m, modifier);
  ZRGestureState &g = ctx->gesture;
  switch (m) {
  case ZRActionManipulate:
    return result(manipulatePress(pctx, id, k, x, y, modifier));
  case ZRActionZoom:
  case ZRActionZoomX:
    // Zoom along x is refused on equal-kind scales, as is a zoom that the scale's check rejects;
    // the modifier asks the check about zooming out.
    if ((m == ZRActionZoomX && (s->kind & ZRKindEqual)) ||
        !(m == ZRActionZoom ? ZRCheckZoom(s, modifier ? 0 : 1) : ZRCheckZoomX(s, modifier ? 0 : 1))) {
      ctx->gestureSubplot = -1;
      return result(ZRNotHandled);
    }
    openFrame(ctx, id);
    g.start[0] = g.current[0] = x;
    g.start[1] = g.current[1] = y;
    g.rectShown = 0;
    return result(0);
  case ZRActionDrag:
  case ZRModeOrbit:
  case ZRModeLateralDolly:
    openFrame(ctx, id);
    g.start[0] = x;
    g.start[1] = y;
    return result(0);
  case ZRModeForwardDolly:
    openFrame(ctx, id);
    // The scale is fetched again after openFrame. The press's camera distance and centre distance
    // seed the forward dolly.
    s = scaleOf(ctx, id, k);
    g.start[0] = ZRCamGetDistToTarget(s);
    g.start[1] = centreDistance(s, x, y);
    return result(0);
  case ZRActionSelect:
    return result(ZRSelectPress(pctx, id, k, x, y, modifier));
  default:
    ctx->gestureSubplot = -1;
    return result(ZRNotHandled);
  }
}

int32_t ZR_MouseDrag(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier, char *msg, int32_t msgSize,
                     int32_t *msgLen) {
  // The idle turn first (an unknown instance has none: no gesture or a late event is said first).
  int32_t rc = ZRGetInstance(*pctx, id) != nullptr ? ZRIdle(pctx, id, 0) : 0;
  // Only an idle error stops the drag; a redraw request from the idle turn lets it go on.
  if (rc != 0 && rc != ZRRedraw) return rc;
  ZREmptyMessage(msg, msgSize, msgLen);
  ZRContext *ctx = *pctx;
  if (!pressedIn(ctx, id)) return ZRNotHandled;
  if ((rc = ZRRateLimit(ctx)) != 0) return rc;
  ZRInstance *in = ZRGetInstance(ctx, id);
  const int32_t k = ctx->gestureSubplot;
  // A subplot count that shrank since the press drops the gesture's frame and ends it.
  if (in == nullptr || k >= ZRSubplotCount(in)) {
    ZRGestureCloseFrame(ctx, id);
    ctx->gestureSubplot = -1;
    return in == nullptr ? int32_t{ZRErrNonexistentInstance} : int32_t{ZRNotHandled};
  }
  // While a field edits, drags do nothing.
  if (in->editSubplot >= 0) return 0;
  ZRScale *s = scaleOf(ctx, id, k);
  ZRGestureState &g = ctx->gesture;
  // The mode is worked out again on each drag, so pressing or letting go of the modifier changes
  // the gesture mid-way.
  const int32_t m = GetAction(ctx, modifier, s);
  switch (m) {
  case ZRActionManipulate:
    return manipulateDrag(pctx, id, k, x, y, modifier, msg, msgSize, msgLen);
  case ZRActionZoom:
    return zoomDrag(ctx, id, k, x, y, modifier, false);
  case ZRActionZoomX:
    if (s->kind & ZRKindEqual) {
      ZRGestureCloseFrame(ctx, id);
      ctx->gestureSubplot = -1;
      return ZRNotHandled;
    }
    return zoomDrag(ctx, id, k, x, y, modifier, true);
  case ZRActionDrag:
    ZRConstrainClick(s, &x, &y);
    forLinked(ctx, id, k, [&](int32_t j) {
      ZRScale *sj = scaleOf(ctx, id, j);
      if (modifier) ZRShiftScaleX(sj, x - g.start[0]);
      else ZRShiftScale(sj, x - g.start[0], y - g.start[1]);
    });
    // Shifts are incremental: each drag moves by the delta since the last and then becomes the new
    // start.
    g.start[0] = x;
    g.start[1] = y;
    ZR_MakeSubPlots(pctx, id);
    return ZRRedraw;
  case ZRModeOrbit:
  case ZRModeLateralDolly:
  case ZRModeForwardDolly:
    return cameraDrag(pctx, id, k, m, x, y, modifier);
  case ZRActionSelect:
    return ZRSelectDrag(pctx, id, x, y, modifier);
  default:
    ZRGestureCloseFrame(ctx, id);
    ctx->gestureSubplot = -1;
    return ZRNotHandled;
  }
}

namespace {

// The release in the effective mode of the moment.
int32_t release(ZRContext **pctx, int32_t id, int32_t k, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  ZRScale *s = scaleOf(ctx, id, k);
  const int32_t stored = ctx->mouseAction;
  // A zoom, zoom-along-x or shift gesture on an invalid scale with no element ends without effect.
  if (stored >= ZRActionZoom && stored <= ZRActionDrag && !s->valid && ctx->click.id < 0) {
    ZREndGesture(ctx, id);
    return 0;
  }
  int32_t r = 0;
  switch (GetAction(ctx, modifier, s)) {
  case ZRActionManipulate:
    return manipulateRelease(pctx, id, k);
  case ZRActionZoom:
    return zoomRelease(pctx, id, k, modifier, false);
  case ZRActionZoomX:
    if (s->kind & ZRKindEqual) return ZRNotHandled;
    return zoomRelease(pctx, id, k, modifier, true);
  case ZRActionDrag:
  case ZRModeOrbit:
  case ZRModeLateralDolly:
  case ZRModeForwardDolly:
    // Shift and camera gestures restore the selection, passing 1, and save the figure's
    // properties.
    r = ZRSetSubPlotSelection(ctx, id, ctx->gesture.linkedMask, 1);
    ZRSaveCurrentFigureProps(ctx, id);
    return r;
  case ZRActionSelect:
    return ZRSelectRelease(pctx, id);
  default:
    return 0;
  }
}

} // namespace

int32_t ZR_MouseUp(ZRContext **pctx, int32_t id, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  if (!pressedIn(ctx, id)) return ZRNotHandled;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  // A pending idle resume is turned on with idleState 2.
  if (in->idleResume) in->idleState = 2;
  if (in->editSubplot >= 0) { // the field goes on editing; the press is over
    ZRGestureCloseFrame(ctx, id);
    ZREndGesture(ctx, id);
    return 0;
  }
  const int32_t k = ctx->gestureSubplot;
  // gestureSubplot is cleared before the release helpers run, so ZREndGesture inside them acts on
  // this id.
  ctx->gestureSubplot = -1;
  int32_t r = ZRNotHandled;
  if (k < ZRSubplotCount(in)) r = release(pctx, id, k, modifier);
  else ZREndGesture(ctx, id);
  // The frame is closed last, after the handlers and selection changes, so it is dropped only if
  // none of them changed anything.
  ZRGestureCloseFrame(*pctx, id);
  return r;
}

int32_t ZR_MouseSelect(ZRContext **pctx, int32_t id, double x, double y) {
  // Select mode holds only for this press and release; the previous mode comes back whatever the
  // result, written through *pctx because the calls can move the context.
  const int32_t previous = (*pctx)->mouseAction;
  (*pctx)->mouseAction = ZRActionSelect;
  int32_t rc = ZR_MouseDown(pctx, id, x, y, 0);
  if (rc == 0) rc = ZR_MouseUp(pctx, id, 0);
  (*pctx)->mouseAction = previous;
  return rc;
}
