// Making a document's figure: the (re)start of a document (terminate, clear, first figure, init
// handlers, data block), the remake of every subplot's plots by its draw handler into the
// instance's plot memory, the figure-menu choice, the change of the grid as a user action, the
// watch handlers that follow user actions, and the host's questions about subplots.
//
// Invariants: a remake leaves the plot stream closed and, for a document, the figure properties
// of the current undo frame describing the figure; records of a remake that stopped early stay.
// The console (instance 0) and any instance without a document have nothing to remake: their
// remake only saves the figure properties, so layout changes and `redraw` work there too.
#include <algorithm>

#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/variable_store.h"

namespace {

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

int32_t callPlain(ZRContext **pctx, int32_t id, int32_t declOffset) {
  return ZRCallFunction(pctx, id, declOffset, 0, 1, 0, -1, 0, 0, 1, -1, nullptr, 0, nullptr, nullptr, 0, nullptr);
}

bool hasElement(ZRContext *ctx, int32_t id, int32_t type, int32_t *offset = nullptr) {
  int32_t at = -1;
  const bool found = ZRGetNextLibElement(ctx, id, &at, type) == 0;
  if (found && offset) *offset = at;
  return found;
}

// The document's data (a data file's, else its own data block), in every language: the values are
// the document's whichever language it shows, and a block saved with them stands after the
// language sections, outside the scope of each.
bool findData(ZRContext *ctx, int32_t id, int32_t *offset = nullptr) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return false;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  for (int32_t pos = ZRNextElement(w, used, doc); ZRIsElement(w, used, pos) && w[pos] != ZRElHeader;
       pos = ZRNextElement(w, used, pos)) {
    if (w[pos] != ZRElData) continue;
    if (offset) *offset = pos - doc;
    return true;
  }
  return false;
}

// Whether a 1 × 1 grid shows no figure with a draw handler (nothing to make).
bool showsNothing(const ZRInstance *in) {
  return in->rows == 1 && in->columns == 1 && (in->subplots[0].figure < 0 || in->subplots[0].handlers[ZRHandlerDraw] < 0);
}

// Whether a failure of a draw handler leaves the other subplots to be drawn: not when the
// block is full or another handler runs (every call would fail alike).
bool othersDrawAfter(int32_t rc) { return rc != ZRHandlerBusy && !ZRIsMemoryError(rc); }

// Runs the draw handler of every subplot into a cleared plot stream; 0 also when plot memory
// cannot hold a subplot's start record (the remake ends there). A subplot whose handler fails
// stays empty and the others are drawn all the same, so that a panel of widgets beside a failed
// plot (or one stopped at a breakpoint) stays there to mend the state with; the first error is
// the result, and a handler that failed is not run again for another subplot of the remake.
int32_t drawSubplots(ZRContext **pctx, int32_t id, int32_t clickValid) {
  // New records end the editing of a text field: its offset would name another record.
  ZRGetInstance(*pctx, id)->editSubplot = -1;
  ZROpenPlotInstance(*pctx, id, 1);
  int32_t rc = 0;
  int32_t failed[ZRMaxSubplots];
  int32_t failures = 0;
  const int32_t n = ZRGetInstance(*pctx, id)->rows * ZRGetInstance(*pctx, id)->columns;
  for (int32_t k = 0; k < n && k < ZRMaxSubplots && (rc == 0 || othersDrawAfter(rc)); ++k) {
    ZRContext *ctx = *pctx;
    ZRAttachSubplotToPlotInstance(ctx, k);
    if (!ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, k)) break; // no room
    ZRInstance *in = ZRGetInstance(ctx, id);
    ZRResetLimits(&in->subplots[k].scale);
    const int32_t draw = in->subplots[k].handlers[ZRHandlerDraw];
    if (draw < 0 || std::find(failed, failed + failures, draw) != failed + failures) continue;
    const int32_t drawn =
        ZRCallFunction(pctx, id, draw, 0, 1, 0, k, clickValid, 0, 1, -1, nullptr, 0, nullptr, nullptr, 0, nullptr);
    // Plot options given by draw handlers act only on their first draw.
    ZRGetInstance(*pctx, id)->subplots[k].scale.firstDrawDone = 1;
    if (drawn == 0) continue;
    failed[failures++] = draw;
    if (rc == 0 || !othersDrawAfter(drawn)) rc = drawn;
  }
  ZRClosePlotInstance(*pctx);
  return rc;
}

// A figure handler that names a function the document lacks is found when the figure is set
// up: no code ran that would show the error, so it is shown here.
int32_t showSetupError(ZRContext *ctx, int32_t rc) {
  if (rc != 0 && rc < ZRErrExhaustedResources && !ZRIsMemoryError(rc)) KRN_DisplayErrorMessage(ZR_GetKRNPtr(ctx), rc, 1);
  return rc;
}

// Notes whether a start of the document left the data of a data file (or of the document's own
// data block) unapplied: the host then keeps the file it came from, since the instance holds
// other values. Returns rc.
int32_t noteStartFailure(ZRContext *ctx, int32_t id, int32_t rc) {
  if (ZRInstance *in = ZRGetInstance(ctx, id)) in->dataFailed = rc != 0 && findData(ctx, id) ? rc : 0;
  return rc;
}

int32_t firstFigure(ZRContext *ctx, int32_t id) {
  int32_t at = -1;
  return ZRGetNextLibElement(ctx, id, &at, ZRElFigure) == 0 ? at : ZRFigureNone;
}

} // namespace

int32_t ZR_ResetZRFile(ZRContext **pctx, int32_t id) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (ZR_IsZRScript(ctx, id)) {
    in->firstRun = 1;
    ZRInitSubPlots(ctx, id, 0);
    return 0;
  }
  int32_t doc = 0;
  int32_t rc = ZRGetLibOffset(ctx, id, &doc);
  if (rc != 0) return rc;
  in->idleState = 1;
  in->nextIdleTime = in->lastIdleTime = -1.0;
  if (in->initialised && (rc = CallTermHandlers(pctx, id)) != 0 && rc != ZRHandlerBusy) {
    // A failing terminate handler does not keep the document from starting again.
  }
  ctx = *pctx;
  ZRGetInstance(ctx, id)->selection = 0;
  rc = ZRV_ClearVariables(variableStore(ctx), id);
  if (rc != 0) return noteStartFailure(ctx, id, rc);
  ZRInitSubPlots(ctx, id, 0);
  rc = ZRSetSubPlot(ctx, id, -1, -1, firstFigure(ctx, id), 1);
  if (rc != 0) return noteStartFailure(ctx, id, showSetupError(ctx, rc));
  int32_t at = -1;
  if (hasElement(ctx, id, ZRElUserInterface, &at)) {
    const int32_t *w = ZRGetElements(ctx) + doc + at;
    if (w[1] >= 3) ZRGetInstance(ctx, id)->uiFlags = static_cast<uint32_t>(w[2]);
  }
  at = -1;
  while (rc == 0 && ZRGetNextLibElement(*pctx, id, &at, ZRElInit) == 0) rc = callPlain(pctx, id, at + 2);
  ctx = *pctx;
  ZRClearPlot(ctx, id);
  // The data a data file gives, loaded again after growth (its text is found again: the
  // elements area may have moved).
  for (bool more = rc == 0 && findData(ctx, id, &at); more;) {
    int32_t length = 0;
    const int32_t *w = ZRGetElements(ctx) + doc + at;
    const char *text = ZRElementString(w + 2, w[1] - 2, &length);
    if (text == nullptr) break;
    const int32_t *held = ZRHoldMemoryErrors(ctx, ZRMemoryErrorCodes());
    rc = ZR_LoadVariables(pctx, id, text, length);
    ZRHoldMemoryErrors(*pctx, held);
    more = ZRRetryAfterGrowth(pctx, rc, 1) != 0;
    ctx = *pctx;
  }
  noteStartFailure(ctx, id, rc);
  in = ZRGetInstance(ctx, id);
  if (rc == 0) {
    in->initialised = 1;
    in->idleState = hasElement(ctx, id, ZRElIdle) ? 2 : 0;
  } else {
    in->idleState = 0;
  }
  in->idleRateMode = 0;
  return rc;
}

int32_t ZR_DataLoadFailed(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  return in != nullptr ? in->dataFailed : 0;
}

int32_t ZR_MakeSubPlots(ZRContext **pctx, int32_t id) {
  ZRContext *ctx = *pctx;
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  in->editSubplot = -1;
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) {
    ZRSaveCurrentFigureProps(ctx, id); // the console: nothing to remake
    return 0;
  }
  const bool script = ZR_IsZRScript(ctx, id) != 0;
  // A document whose data did not load is not started again by every remake (each would run its
  // init handlers and the data's code again, at every resize and redraw): ZR_ResetZRFile (the
  // host's Reset and Reload) starts it again.
  if (!in->initialised && in->dataFailed != 0) return in->dataFailed;
  if (!script && !hasElement(ctx, id, ZRElFigure)) return in->initialised ? 0 : ZR_ResetZRFile(pctx, id);
  ZRClearPlot(ctx, id);
  if (script) {
    for (ZRSubplot &sp : in->subplots) ZRResetLimits(&sp.scale);
    ZROpenPlotInstance(ctx, id, 1);
    const int32_t rc = ZRExecZRScript(pctx, id);
    ctx = *pctx;
    ZRClosePlotInstance(ctx);
    in = ZRGetInstance(ctx, id);
    in->specialArgsValid = 0;
    in->firstRun = 0;
    return rc;
  }
  if (!in->initialised) {
    const int32_t rc = ZR_ResetZRFile(pctx, id);
    if (rc != 0) return rc;
  }
  const int32_t rc = drawSubplots(pctx, id, 1);
  ZRSaveCurrentFigureProps(*pctx, id);
  return rc;
}

int32_t ZRMakeSubPlotsNoSaveFig(ZRContext **pctx, int32_t id) {
  ZRClearPlot(*pctx, id);
  if (ZRGetInstance(*pctx, id) == nullptr) return ZRErrNonexistentInstance;
  return drawSubplots(pctx, id, 0);
}

int32_t ZR_SetSubPlot(ZRContext **pctx, int32_t id, int32_t figure) {
  ZRContext *ctx = *pctx;
  KRN_ResetErrorInfo(ZR_GetKRNPtr(ctx));
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  ZRVariableMgr *store = variableStore(ctx);
  if (figure < 0 && in->freeLayout) {
    ZRV_CreateNewFrame(store, id);
    in = ZRGetInstance(ctx, id);
    const int32_t n = in->rows * in->columns;
    int32_t kept = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (in->selection & (1u << k)) continue;
      if (kept != k) in->subplots[kept] = in->subplots[k];
      ++kept;
    }
    if (kept == 0) { // every subplot deleted: the last one stays, showing nothing
      in->subplots[0] = in->subplots[n - 1];
      ZRResetScale(&in->subplots[0].scale, 1);
      in->subplots[0].figure = ZRFigureNone;
      for (int32_t &h : in->subplots[0].handlers) h = ZRNoHandler;
      kept = 1;
    }
    in->rows = kept;
    in->columns = 1;
    in->selection = 0;
    ZRRecalcSubplotDrawingArea(in);
    ZR_MakeSubPlots(pctx, id);
    return 0;
  }
  if (figure < 0) {
    const int32_t rc = ZRSetSubPlot(ctx, id, -1, -1, ZRFigureNone, 1);
    if (rc != 0) return showSetupError(ctx, rc);
  } else {
    const int32_t n = in->rows * in->columns;
    if (in->freeLayout && in->selection == 0 && n < ZRMaxSubplots) {
      ZRSubplot &added = in->subplots[n];
      ZRInitScale(&added.scale);
      added.figure = ZRFigureNone;
      for (int32_t &h : added.handlers) h = ZRNoHandler;
      const ZRDrawCallbacks *cb = ctx->drawCallbacks;
      const double gx = cb ? cb->gridX : 0, gy = cb ? cb->gridY : 0;
      double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
      ZRGetWindow(&in->subplots[0].scale, &x0, &x1, &y0, &y1);
      ZRSetWindow(&added.scale, x0 + gx, x1 + gx, y0 + gy, y1 + gy);
      in->rows = n + 1;
      in->columns = 1;
      in->selection = 1u << n;
    }
    const int32_t rc = ZRSetSubPlot(ctx, id, -1, -1, figure, 1);
    if (rc != 0) return showSetupError(ctx, rc);
  }
  ZRV_CreateNewFrame(variableStore(*pctx), id);
  in = ZRGetInstance(*pctx, id);
  if (showsNothing(in)) {
    ZRClearPlot(*pctx, id);
    ZRSaveCurrentFigureProps(*pctx, id);
    return 0;
  }
  const int32_t rc = ZR_MakeSubPlots(pctx, id);
  return rc;
}

int32_t ZR_SetSubPlotArray(ZRContext **pctx, int32_t id, int32_t rows, int32_t columns) {
  ZRContext *ctx = *pctx;
  if (ZRGetInstance(ctx, id) == nullptr) return ZRErrNonexistentInstance;
  // The frame left behind keeps the figure as it was (the console's first frame has no snapshot).
  if (!ZRV_IsVariableDefined(variableStore(ctx), id, 0, 100)) ZRSaveCurrentFigureProps(ctx, id);
  ZRV_CreateNewFrame(variableStore(ctx), id);
  ZRSetSubPlotArray(ctx, id, rows, columns);
  return ZR_MakeSubPlots(pctx, id);
}

int32_t ZRCallWatchHandlers(ZRContext **pctx, int32_t id) {
  int32_t at = -1;
  while (ZRGetNextLibElement(*pctx, id, &at, ZRElWatch) == 0) {
    ZRContext *ctx = *pctx;
    int32_t doc = 0;
    if (ZRGetLibOffset(ctx, id, &doc) != 0) return ZRErrNonexistentInstance;
    const int32_t *w = ZRGetElements(ctx) + doc + at;
    const int32_t n = w[2];
    if (n < 0 || 3 + n > w[1]) continue;
    bool run = n == 0;
    for (int32_t i = 0; i < n && !run; ++i) run = ZRV_IsVariableDefined(variableStore(ctx), id, 0, w[3 + i]) != 0;
    if (!run) continue;
    const int32_t rc = callPlain(pctx, id, at + 3 + n);
    if (rc != 0) return rc;
  }
  return ZRNoMoreElements;
}

int32_t ZR_ShouldMakeSubplots(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  return in != nullptr && in->redrawRequested ? 1 : 0;
}

int32_t ZR_GetSubPlot(ZRContext *ctx, int32_t id, int32_t row, int32_t column) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return -2;
  int32_t k = -1;
  if (row < 0 || column < 0) k = ZR_GetSelectedSubPlot(ctx, id);
  else if (row < in->rows && column < in->columns) k = row * in->columns + column;
  if (k < 0 || k >= ZRMaxSubplots) return -1;
  return in->subplots[k].figure;
}

int32_t ZR_CanSelectAllSubPlots(ZRContext *ctx, int32_t id) { return ZR_HasUIFeature(ctx, id, 9); }

int32_t ZR_SelectAllSubPlots(ZRContext *ctx, int32_t id, int32_t select) {
  if (!ZR_HasUIFeature(ctx, id, 9)) return 0;
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  const int32_t n = in->rows * in->columns;
  const uint32_t all = n >= 32 ? ~0u : (1u << n) - 1;
  return ZRSetSubPlotSelection(ctx, id, select ? all : 0, 1);
}

void ZRBringSelSubPlotsToFront(ZRContext *ctx, int32_t id, int32_t *subplot) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr || !in->freeLayout) return;
  in->rows *= in->columns;
  in->columns = 1;
  const int32_t n = in->rows;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t k = 0; k + 1 < n; ++k) {
      const bool sel = in->selection & (1u << k), next = in->selection & (1u << (k + 1));
      if (!sel || next) continue;
      const ZRSubplot t = in->subplots[k];
      in->subplots[k] = in->subplots[k + 1];
      in->subplots[k + 1] = t;
      double springs[6];
      std::copy(in->springs[k], in->springs[k] + 6, springs);
      std::copy(in->springs[k + 1], in->springs[k + 1] + 6, in->springs[k]);
      std::copy(springs, springs + 6, in->springs[k + 1]);
      in->selection = (in->selection & ~(3u << k)) | (2u << k);
      if (subplot && *subplot == k) *subplot = k + 1;
      else if (subplot && *subplot == k + 1) *subplot = k;
      swapped = true;
      break;
    }
  }
}
