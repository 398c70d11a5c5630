// What the mouse entry points of the document engine share: the subplot hit test, the effective
// interaction mode of a gesture, the rate limit of drag and hover events, the call of a subplot's
// mouse handler, the end of a gesture, the message buffer convention and the pieces of the select
// mode used by the press, drag and release.
// Internal to document/: mouse/ includes it, and handlers/ (undo and redo) asks it whether a
// gesture holds its undo frame.
#pragma once

#include "document/core/areas.h"
#include "document/core/variable_store.h"

// Effective modes beyond the stored ones (3-D camera operations).
enum ZREffectiveMode : int32_t { ZRModeOrbit = 8, ZRModeLateralDolly = 11, ZRModeForwardDolly = 12 };

inline ZRVariableMgr *ZRGestureStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}
// Number of subplots the instance shows (rows × columns, at most 25).
int32_t ZRSubplotCount(const ZRInstance *in);
// The subplot under (x, y), the one drawn last winning: by the outer windows with outer, else by
// the inner windows; -1 when none.
int32_t ZRSubplotAt(const ZRInstance *in, double x, double y, bool outer);
bool ZRHasDrawHandler(const ZRInstance *in, int32_t k);
bool ZRHasHandler(const ZRInstance *in, int32_t k, int32_t handler);
// 10203 when the event comes sooner than the move-time rate allows, else 0 (the timer restarts).
int32_t ZRRateLimit(ZRContext *ctx);
// Calls subplot k's mouse handler of one kind for the event (fromPrevious: inputs from the frame
// before the gesture) with an optional message buffer.
int32_t ZRCallMouseHandler(ZRContext **pctx, int32_t id, int32_t k, int32_t handler, int32_t fromPrevious,
                           char *msg = nullptr, int32_t msgSize = 0, int32_t *msgLen = nullptr);
// The undo frame of a gesture (of the gesture's instance): opened at the press (or again after a
// hand-over), popped when a handler fails, and closed when the gesture ends: a frame that holds
// the same values as the one before it is then dropped, so that a gesture that changed nothing
// leaves no undo step.
void ZRGestureOpenFrame(ZRContext *ctx, int32_t id);
void ZRGesturePopFrame(ZRContext *ctx, int32_t id);
void ZRGestureCloseFrame(ZRContext *ctx, int32_t id);
// True while a press of the instance is held, from the press to the release, whether or not it
// opened its undo frame yet (a text field held down opens none): undo and redo are refused
// meanwhile, so that the gesture stays one step, its handlers write into its own frame, and no
// drag of it meets a frame that an undo put in its place.
bool ZRGestureHoldsFrame(const ZRContext *ctx, int32_t id);
// Ends the gesture: the blocked scale is unblocked and no gesture remains.
void ZREndGesture(ZRContext *ctx, int32_t id);
// Ends a gesture whose release never came, running no handler: unblocks the scale, resumes idle
// processing, gives the linked subplots their selection back and erases the zoom rectangle or
// the dragged outline.
void ZRDropPendingGesture(ZRContext *ctx, int32_t id);
// The message buffer: emptied at the start of an event; a text copied up to its NUL.
void ZREmptyMessage(char *msg, int32_t msgSize, int32_t *msgLen);
void ZRCopyMessage(const char *text, char *msg, int32_t msgSize, int32_t *msgLen);
// The drawing callbacks for the mouse code (never null).
const ZRDrawCallbacks *ZRGestureCallbacks(ZRContext *ctx);

// The select mode (subplot_selection.cpp).
void SelectSubPlots(ZRContext *ctx, int32_t id, int32_t k, int32_t extend);
void DisplayDraggedSelectionRect(ZRContext *ctx, int32_t id, double dx, double dy, uint8_t on);
int32_t FindSelectionCorner(const ZRInstance *in, double x, double y, int32_t *k, int32_t *corner);
int32_t ZRSelectPress(ZRContext **pctx, int32_t id, int32_t k, double x, double y, uint8_t modifier);
int32_t ZRSelectDrag(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier);
int32_t ZRSelectRelease(ZRContext **pctx, int32_t id);
