// The pointer without a gesture: moving over a figure (mouse-over handlers, or the help text of
// the interaction mode), leaving a subplot or the window (mouse-out handlers), the scroll wheel
// (mousescroll handlers, scrolling of widget panels and of scales), double clicks and the cursor
// kind to show at a point. None of these opens an undo frame.
//
// The pointer subplot (ZRInstance::pointerSubplot) is the subplot whose mouseover handler ran
// last and whose mouseout handler is due when the pointer leaves it.
#include <cmath>

#include "document/core/elements.h"
#include "document/gestures.h"

namespace {

// Tolerance given to every ZRConvertClick call in this file, so hovering, scrolling, double clicks
// and cursor probing all find the element under the pointer in the same way.
constexpr double kTolerance = 20.0;
// The bounds are inclusive and are checked by changesNoVariable: an output index of 33 or 39
// passes, 32 or 40 does not.
constexpr int32_t kFirstNonVariableOutput = 33, kLastNonVariableOutput = 39; // `_xdata` ... `_idleamount`

// The help texts are returned by helpText, and ZR_MouseOver copies them into the caller's message
// buffer.
const char *const msgHelpZoom = "Zoom (hold down the Shift key to zoom out)";
const char *const msgHelpZoomX = "Zoom along x axis (hold down the Shift key to zoom out)";
const char *const msgHelpDrag = "Drag (hold down the Shift key to drag along x axis)";
const char *const msgHelpSelectCorner = "Resize";
const char *const msgHelpSelect = "Select (hold down the Shift key for multiple selection)";
const char *const msgHelp3dOrbit = "Orbit around target";
const char *const msgHelp3dDolly = "Make camera dolly laterally";
const char *const msgHelp3dDollyFwdMod = "Make camera dolly forward (fixed target)";
const char *const msgHelp3dDollyFwd = "Make camera dolly forward";

// Whether every output of subplot k's handler declaration is a standard name that changes no
// variable (so that nothing needs to be remade).
bool changesNoVariable(ZRContext *ctx, int32_t id, int32_t k, int32_t handler) {
  // The handler slot holds an offset from the library offset; the element at +2 is the output
  // count and the outputs follow it from +3. Any failed lookup or out-of-range record returns
  // false, which callers treat as needing a remake. A handler with zero outputs returns true.
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return false;
  const int32_t at = doc + ZRGetInstance(ctx, id)->subplots[k].handlers[handler];
  const int32_t *w = ZRGetElements(ctx);
  if (at < 0 || at + 3 > ctx->elementsUsed) return false;
  const int32_t nargout = w[at + 2];
  if (nargout < 0 || at + 3 + nargout > ctx->elementsUsed) return false;
  for (int32_t i = 0; i < nargout; ++i)
    if (w[at + 3 + i] < kFirstNonVariableOutput || w[at + 3 + i] > kLastNonVariableOutput) return false;
  return true;
}

// The help text of an effective mode at a point, or null.
const char *helpText(ZRContext *ctx, int32_t id, int32_t k, int32_t mode, uint8_t modifier, bool onCorner) {
  ZRScale *s = &ZRGetInstance(ctx, id)->subplots[k].scale;
  switch (mode) {
  case ZRActionZoom:
    // A nonzero modifier (Shift) asks ZRCheckZoom about zooming out (0), otherwise zooming in (1).
    // There is no text when that zoom is impossible, which matches the arrow that ZR_WhichCursor
    // shows in the same case.
    return ZRCheckZoom(s, modifier ? 0 : 1) ? msgHelpZoom : nullptr;
  case ZRActionZoomX:
    // Scales of the equal kind never offer x-only zoom.
    return !(s->kind & ZRKindEqual) && ZRCheckZoomX(s, modifier ? 0 : 1) ? msgHelpZoomX : nullptr;
  case ZRActionDrag:
    return msgHelpDrag;
  case ZRActionSelect:
    return onCorner ? msgHelpSelectCorner : msgHelpSelect;
  case ZRModeOrbit:
    return msgHelp3dOrbit;
  case ZRModeLateralDolly:
    return msgHelp3dDolly;
  case ZRModeForwardDolly:
    return modifier ? msgHelp3dDollyFwdMod : msgHelp3dDollyFwd;
  default:
    return nullptr;
  }
}

// The figure's handlers for the element under the pointer go into k's slots (all but draw and
// mouseout).
int32_t chooseHandlers(ZRContext *ctx, int32_t id, int32_t k, int32_t elementId, bool withOver) {
  // Slots passed as null stay unchanged. With withOver false, the scroll path refills the other
  // slots but keeps the mouseover handler chosen by the last hover. The return value is
  // ZRGetFigEntries' status.
  ZRSubplot &sp = ZRGetInstance(ctx, id)->subplots[k];
  int32_t *h = sp.handlers;
  return ZRGetFigEntries(ctx, id, sp.figure, elementId, nullptr, &h[ZRHandlerMouseDown], &h[ZRHandlerMouseDrag],
                         &h[ZRHandlerMouseDragCont], &h[ZRHandlerMouseUp], &h[ZRHandlerMouseDoubleClick],
                         withOver ? &h[ZRHandlerMouseOver] : nullptr, nullptr, nullptr, &h[ZRHandlerMouseScroll],
                         &h[ZRHandlerDragIn], &h[ZRHandlerDragOut]);
}

// Hovering in manipulate mode. It first runs the pointer subplot's mouseout handler if the pointer
// changed subplot, then converts the point, picks handlers, and runs the mouseover handler. A
// single remake covers both handlers.
int32_t hoverManipulate(ZRContext **pctx, int32_t id, int32_t k, double x, double y, uint8_t modifier, char *msg,
                        int32_t msgSize, int32_t *msgLen) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  // Outside any subplot, or over one that has no draw handler, hovering only ends the previous
  // hover and remakes at once.
  if (k < 0 || !ZRHasDrawHandler(in, k)) return CallMouseOut(pctx, id, 1, nullptr);
  ctx->gestureSubplot = k;
  ctx->gesture.instance = id;
  uint8_t outChanged = 0;
  // The mouseout handler runs without its own remake; outChanged records that a remake is owed.
  if (in->pointerSubplot >= 0 && in->pointerSubplot != k) {
    const int32_t rc = CallMouseOut(pctx, id, 0, &outChanged);
    if (rc != 0) return rc;
    // The call takes pctx and may replace the context, so ctx is read again. The same holds after
    // each later call that takes pctx.
    ctx = *pctx;
  }
  // This fills ctx->click with the element under the pointer; its id selects the handlers just
  // below.
  ZRConvertClick(ctx, id, k, &ZRGetInstance(ctx, id)->subplots[k].scale, x, y, kTolerance, modifier, 0, &ctx->click,
                 ctx->drawCallbacks, ctx->drawUserData);
  chooseHandlers(ctx, id, k, ctx->click.id, true);
  int32_t rc = 0;
  bool remake = outChanged != 0;
  if (ctx->click.flags & ZRClickLegend) {
    // cursorFlag is read later by ZR_WhichCursor for subplots with a valid scale.
    ctx->gesture.cursorFlag = 1;
  } else if (!ZRHasHandler(ZRGetInstance(ctx, id), k, ZRHandlerMouseOver)) {
    ctx->gesture.cursorFlag = 0;
  } else {
    ctx->gesture.cursorFlag = 1;
    rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseOver, 0, msg, msgSize, msgLen);
    ctx = *pctx;
    if (rc == 0) {
      // The subplot becomes the pointer subplot only when its handler succeeded, so the next
      // CallMouseOut targets it.
      ZRGetInstance(ctx, id)->pointerSubplot = k;
      remake = remake || !changesNoVariable(ctx, id, k, ZRHandlerMouseOver);
    }
  }
  // One remake serves the mouse-out handler of the subplot left and the mouse-over handler.
  if (remake) {
    rc = ZR_MakeSubPlots(pctx, id);
    ctx = *pctx;
    if (rc == 0) ZRGetInstance(ctx, id)->pointerSubplot = k;
    return rc == 0 ? ZRRedraw : rc;
  }
  if (rc == 0) ZRGetInstance(ctx, id)->pointerSubplot = k;
  return rc;
}

} // namespace

// The pointer subplot is always cleared to -1, even when there is no handler or the handler fails.
// With remake set, it remakes and returns ZRRedraw; otherwise success is reported through
// outChanged, so the caller can combine remakes.
int32_t CallMouseOut(ZRContext **pctx, int32_t id, int32_t remake, uint8_t *outChanged) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (outChanged) *outChanged = 0;
  const int32_t k = in->pointerSubplot;
  int32_t rc = 0;
  if (k >= 0 && k < ZRSubplotCount(in) && ZRHasHandler(in, k, ZRHandlerMouseOut)) {
    // The click is reset so the mouseout handler sees no element under the pointer.
    ZRResetClick(&ctx->click);
    rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseOut, 0);
    if (rc == 0 && remake) {
      rc = ZR_MakeSubPlots(pctx, id);
      if (rc == 0) rc = ZRRedraw;
    } else if (rc == 0 && outChanged) {
      *outChanged = 1;
    }
  }
  // Read through *pctx because the handler or the remake may have replaced the context.
  ZRGetInstance(*pctx, id)->pointerSubplot = -1;
  return rc;
}

// Leaving the window remakes at once, since no mouseover follows to share the remake.
int32_t ZR_MouseOut(ZRContext **pctx, int32_t id) { return CallMouseOut(pctx, id, 1, nullptr); }

int32_t ZR_MouseOver(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier, char *msg,
                     int32_t msgSize, int32_t *msgLen) {
  // The message is emptied first so that every early return leaves no stale help text.
  ZREmptyMessage(msg, msgSize, msgLen);
  ZRContext *ctx = *pctx;
  int32_t rc = ZRRateLimit(ctx);
  if (rc != 0) return rc;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  // While a text field is being edited, hovering does nothing.
  if (in->editSubplot >= 0) return 0;
  ZRDropPendingGesture(ctx, id);
  int32_t k = ZRSubplotAt(in, x, y, false);
  if (ctx->mouseAction == ZRActionManipulate) return hoverManipulate(pctx, id, k, x, y, modifier, msg, msgSize, msgLen);
  bool onCorner = false;
  if (k < 0) {
    int32_t corner = 0;
    // Outside every subplot, only select mode in a free layout reacts, and then only on a
    // selection corner, which also supplies k.
    if (ctx->mouseAction != ZRActionSelect || !in->freeLayout || !FindSelectionCorner(in, x, y, &k, &corner))
      return 0;
    onCorner = true;
  } else if (!ZRHasDrawHandler(in, k)) {
    return 0;
  }
  // Inside a subplot the pointer may also be on a selected subplot's corner; only whether it is on
  // one matters, so j is discarded.
  if (!onCorner && ctx->mouseAction == ZRActionSelect && in->freeLayout) {
    int32_t j = -1, corner = 0;
    onCorner = FindSelectionCorner(in, x, y, &j, &corner) != 0;
  }
  const char *text = helpText(ctx, id, k, GetAction(ctx, modifier, &in->subplots[k].scale), modifier, onCorner);
  if (text) ZRCopyMessage(text, msg, msgSize, msgLen);
  return 0;
}

int32_t ZR_MouseScroll(ZRContext **pctx, int32_t id, double x, double y, double dx, double dy, uint8_t modifier,
                       char *msg, int32_t msgSize, int32_t *msgLen) {
  // An idle pass runs before the scroll; its ZRRedraw is not an error.
  int32_t rc = ZRIdle(pctx, id, 0);
  if (rc != 0 && rc != ZRRedraw) return rc;
  ZREmptyMessage(msg, msgSize, msgLen);
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  const int32_t k = ZRSubplotAt(in, x, y, false);
  if (k < 0) return 0;
  ZRScale *s = &in->subplots[k].scale;
  // A panel without a valid scale scrolls vertically, one character height per wheel unit, clamped
  // to [0, max[1]]. For example, yOffset 10, dy 2 and charHeight 12 give 34, which becomes 30 if
  // max[1] is 30. The negated test also turns NaN into 0.
  if (!s->valid && s->limitState[1] != ZRLimitNone) {
    double offset = s->yOffset + dy * s->charHeight;
    if (offset > s->max[1]) offset = s->max[1];
    if (!(offset > 0)) offset = 0;
    s->yOffset = offset;
    return ZRRedraw;
  }
  switch (GetAction(ctx, modifier, s)) {
  case ZRActionDrag:
    // Dragging by wheel shifts the scale one character cell per unit, against the wheel direction.
    // The remake status is ignored and a redraw is requested anyway.
    ZRShiftScale(s, -dx * std::fabs(s->charWidth), -dy * std::fabs(s->charHeight));
    ZR_MakeSubPlots(pctx, id);
    return ZRRedraw;
  case ZRActionManipulate:
    // Handlers are chosen for the element recorded in ctx->click by the last conversion, before
    // this scroll converts its own point.
    if (chooseHandlers(ctx, id, k, ctx->click.id, false) != 0) return 0;
    if (!ZRHasHandler(ZRGetInstance(ctx, id), k, ZRHandlerMouseScroll)) return 0;
    ZRConvertClick(ctx, id, k, s, x, y, kTolerance, modifier, 0, &ctx->click, ctx->drawCallbacks, ctx->drawUserData);
    ZRConvertDisplacement(dx, dy, &ctx->click);
    rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseScroll, 0, msg, msgSize, msgLen);
    if (rc != 0) return ZRRedraw; // the handler's error has been displayed
    ctx = *pctx;
    // The scrolled subplot becomes the pointer subplot, so its mouseout handler runs when the
    // pointer leaves.
    ZRGetInstance(ctx, id)->pointerSubplot = k;
    // Outputs limited to the standard range need no remake, only a redraw.
    if (changesNoVariable(ctx, id, k, ZRHandlerMouseScroll)) return ZRRedraw;
    rc = ZR_MakeSubPlots(pctx, id);
    return rc != 0 ? rc : ZRRedraw;
  default:
    return 0;
  }
}

int32_t ZR_MouseDoubleClick(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier) {
  ZRContext *ctx = *pctx;
  // Double clicks matter only in manipulate mode; otherwise nothing happens and 0 is returned.
  if (ctx->mouseAction != ZRActionManipulate) return 0;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  ZRDropPendingGesture(ctx, id);
  // The gesture state is cleared so that no drag or corner resize continues from the first click.
  ctx->gestureSubplot = -1;
  ctx->gesture.selectionCorner = 0;
  const int32_t k = ZRSubplotAt(in, x, y, false);
  if (k < 0 || !ZRHasHandler(in, k, ZRHandlerMouseDoubleClick)) return 0;
  // An existing selection is cleared; without one, only the linked mask is reset.
  if (in->selection != 0) SelectSubPlots(ctx, id, -1, 0);
  else ctx->gesture.linkedMask = 0;
  ZRConvertClick(ctx, id, k, &ZRGetInstance(ctx, id)->subplots[k].scale, x, y, kTolerance, modifier, 0, &ctx->click,
                 ctx->drawCallbacks, ctx->drawUserData);
  const int32_t rc = ZRCallMouseHandler(pctx, id, k, ZRHandlerMouseDoubleClick, 0);
  if (rc != 0) return rc;
  // The remake status is ignored; watch handlers run after the remake, and a redraw is always
  // requested.
  ZR_MakeSubPlots(pctx, id);
  ZRCallWatchHandlers(pctx, id);
  return ZRRedraw;
}

int32_t ZR_WhichCursor(ZRContext *ctx, int32_t id, double x, double y, uint8_t modifier) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  const bool select = ctx->mouseAction == ZRActionSelect;
  const int32_t k = ZRSubplotAt(in, x, y, select);
  if (k < 0) return ZRCursorArrow;
  const bool script = ZR_IsZRScript(ctx, id) != 0;
  if (!ZRHasDrawHandler(in, k) && !script && !select) return ZRCursorArrow;
  ZRScale *s = &in->subplots[k].scale;
  // Probing converts into a local state, so ctx->click and the handlers chosen by hovering stay
  // untouched.
  ZRClickState probe{};
  switch (GetAction(ctx, modifier, s)) {
  case ZRActionManipulate: {
    const auto convert = [&]() {
      return ZRConvertClick(ctx, id, k, s, x, y, kTolerance, modifier, 0, &probe, ctx->drawCallbacks,
                            ctx->drawUserData);
    };
    if (script) {
      // A failed conversion keeps whatever cursor is currently shown.
      if (!convert()) return ZRCursorUnchanged;
      return probe.id >= 0 || (probe.flags & ZRClickLegend) ? ZRCursorElement : ZRCursorArrow;
    }
    // Without any press, drag or release handler, nothing can be manipulated, so the arrow is
    // shown.
    if (!ZRHasHandler(in, k, ZRHandlerMouseDown) && !ZRHasHandler(in, k, ZRHandlerMouseDrag) &&
        !ZRHasHandler(in, k, ZRHandlerMouseDragCont) && !ZRHasHandler(in, k, ZRHandlerMouseUp))
      return ZRCursorArrow;
    if (s->valid)
      return ctx->gesture.cursorFlag || ctx->gesture.cursorSubplot != k ? ZRCursorElement : ZRCursorArrow;
    if (!convert()) return ZRCursorUnchanged;
    if (probe.id >= 0) {
      // The flag is set so later queries keep the element cursor.
      ctx->gesture.cursorFlag = 1;
      return ZRCursorElement;
    }
    // Without an element under the pointer, a panel with vertical limits offers scrolling by drag.
    return s->limitState[1] != ZRLimitNone ? ZRCursorDrag : ZRCursorArrow;
  }
  case ZRActionZoom:
    if (!ZRCheckZoom(s, modifier ? 0 : 1)) return ZRCursorArrow;
    return modifier ? ZRCursorZoomOut : ZRCursorZoomIn;
  case ZRActionZoomX:
    if ((s->kind & ZRKindEqual) || !ZRCheckZoomX(s, modifier ? 0 : 1)) return ZRCursorArrow;
    return modifier ? ZRCursorZoomOutX : ZRCursorZoomInX;
  case ZRActionDrag:
    if (!s->valid) return ZRCursorArrow;
    return modifier ? ZRCursorDragX : ZRCursorDrag;
  case ZRActionSelect:
    return ZRCursorSelect;
  case ZRModeOrbit:
    return ZRCursorOrbit;
  case ZRModeLateralDolly:
    return ZRCursorDolly;
  case ZRModeForwardDolly:
    return ZRCursorDollyForward;
  default:
    return ZRCursorArrow;
  }
}
