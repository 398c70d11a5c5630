// The idle tick of a figure (the document's `idle` handler at the rate it asks for), and undo and
// redo of user actions with the figure brought back from the snapshot of the frame.
//
// The idle clock is the first of the document engine's host timers, read without reset (0.0
// without a time source). An idle handler that fails turns idle off until the document is reset.
// While a mouse gesture holds its undo frame (from the press to the release) there is nothing to
// undo or redo: the gesture's drags go on writing into its frame, and its release makes it one
// step. Refusing rather than ending the gesture keeps its release handlers (a button or menu
// counts only at its release) and the drags that follow while the mouse button is still down;
// every host is covered, and ZR_CanUndo and ZR_CanRedo answer 0 meanwhile, so that a host can
// disable its commands.
#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/gestures.h"
#include "document/core/variable_store.h"

namespace {

constexpr double kDefaultIdlePeriod = 0.1;

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

double idleClock(ZRContext *ctx) {
  return ctx->chronoFn != nullptr && ctx->timers != nullptr ? ctx->chronoFn(ctx->timers, 0, 0) : 0.0;
}

// After the idle handler: when it runs next. With `_idleamount` a the handler is given the share a
// of the time: the next call comes when its duration d is a of the time since t (t + d / a).
void schedule(ZRContext *ctx, ZRInstance *in, double t) {
  const double value = in->nextIdleTime;
  switch (in->idleRateMode) {
  case 1:
    in->nextIdleTime = t + value;
    break;
  case 2: {
    if (in->lastIdleTime == -1.0 || !(value > 0)) {
      in->nextIdleTime = t + kDefaultIdlePeriod;
      break;
    }
    const double share = value > 1 ? 1 : value;
    const double d = idleClock(ctx) - t;
    in->nextIdleTime = t + (d > 0 ? d / share : 0);
    break;
  }
  default:
    in->nextIdleTime = t + kDefaultIdlePeriod;
    break;
  }
  in->lastIdleTime = t;
}

} // namespace

int32_t ZRIdle(ZRContext **pctx, int32_t id, int32_t makePlots) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  const double t = idleClock(ctx);
  if (in->nextIdleTime > 0 && t > 0 && t < in->nextIdleTime) return 0;
  if (!in->idleAllowed || in->idleState != 2) return 0;
  int32_t at = -1;
  if (ZRGetNextLibElement(ctx, id, &at, ZRElIdle) != 0) return 0;
  in->idleRateMode = 0;
  const int32_t rc =
      ZRCallFunction(pctx, id, at + 2, 0, 1, 0, -1, 0, 0, 1, -1, nullptr, 0, nullptr, nullptr, 0, nullptr);
  ctx = *pctx;
  in = ZRGetInstance(ctx, id);
  schedule(ctx, in, t);
  if (rc != 0) {
    in->idleState = 0;
    return rc == ZRHandlerBusy ? 0 : rc;
  }
  if (!makePlots || ZRIsPartialCancel(ctx, ZRHandlerBusy)) return 0;
  if (in->rows == 1 && in->columns == 1 &&
      (in->subplots[0].figure < 0 || in->subplots[0].handlers[ZRHandlerDraw] < 0))
    return 0;
  if (ZRMakeSubPlotsNoSaveFig(pctx, id) != 0) ZRGetInstance(*pctx, id)->idleState = 0;
  return ZRRedraw;
}

int32_t ZR_Idle(ZRContext **pctx, int32_t id) {
  if ((*pctx)->busy) return 0;
  return ZRIdle(pctx, id, 1);
}

double ZR_GetIdleNextTime(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  return in != nullptr ? in->nextIdleTime : -1.0;
}

namespace {

int32_t moveFrame(ZRContext **pctx, int32_t id, bool redo) {
  ZRContext *ctx = *pctx;
  if (ZRGetInstance(ctx, id) == nullptr || ZRGestureHoldsFrame(ctx, id)) return 0;
  ZRVariableMgr *store = variableStore(ctx);
  if ((redo ? ZRV_Redo(store, id) : ZRV_Undo(store, id)) != 0) return 0;
  RestoreFigureProps(ctx, id);
  ZR_MakeSubPlots(pctx, id);
  ZRCallWatchHandlers(pctx, id);
  return ZRRedraw;
}

} // namespace

int32_t ZR_Undo(ZRContext **pctx, int32_t id) { return moveFrame(pctx, id, false); }

int32_t ZR_Redo(ZRContext **pctx, int32_t id) { return moveFrame(pctx, id, true); }

int32_t ZR_CanUndo(ZRContext *ctx, int32_t id) {
  return ZRGestureHoldsFrame(ctx, id) ? 0 : ZRV_CanUndo(variableStore(ctx), id);
}

int32_t ZR_CanRedo(ZRContext *ctx, int32_t id) {
  return ZRGestureHoldsFrame(ctx, id) ? 0 : ZRV_CanRedo(variableStore(ctx), id);
}
