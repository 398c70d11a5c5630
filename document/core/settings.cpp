// Host settings and callbacks kept in the document context or passed on to the language engine:
// extension tables, charset, cancel poll, drawing callbacks, figure windows, dialogs, progress,
// compiler options, sandbox defaults, event rate, display format, stream numbers and the time
// source.
//
// Callbacks and their data belong to the host and must stay valid while installed; the engine
// never frees or copies what they point to.
#include "document/document.h"
#include "document/core/document_tables.h"

#include "runtime/streams.h"

int32_t ZR_SetExtensionFunctions(ZRContext *ctx, const KRNXFnStruct *table) {
  return KRN_AddExtensionFunctions(ZR_GetKRNPtr(ctx), table, 1);
}

void ZR_SetMultibyteEncoding(ZRContext *ctx, char letter) { KRN_SetMultibyteEncoding(ZR_GetKRNPtr(ctx), letter); }

void ZR_SetAbortCallback(ZRContext *ctx, KRNAbortFn fn, void *data) {
  ctx->abortFn = fn;
  ctx->abortData = data;
  KRN_SetAbortFunction(ZR_GetKRNPtr(ctx), fn, data);
}

void ZR_SetPlotCallbacks(ZRContext *ctx, const ZRDrawCallbacks *cb) { ctx->drawCallbacks = cb; }

void ZR_SetPlotUserData(ZRContext *ctx, void *ud) { ctx->drawUserData = ud; }

// The callbacks through which the figure commands open and tell about figure windows; the first
// ones make the figure commands available.
void ZR_SetFigWindowCallback(ZRContext *ctx, ZRNewFigureFn newFigureFn, ZRFigureNotifyFn notifyFn,
                             void *data) {
  if (ctx->newFigureFn == nullptr && newFigureFn != nullptr) {
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    KRN_AddExtensionFunctions(krn, ZRFigureExtensionTable(), 1);
    KRN_TrustExtFunctionModule(krn, ZRSectionName, 1);
  }
  ctx->newFigureFn = newFigureFn;
  ctx->figureNotifyFn = notifyFn;
  ctx->figureData = data;
}

int32_t ZR_GetCurrentFigure(ZRContext *ctx, void **hostRef) {
  const ZRInstance *in = ZRGetInstance(ctx, ctx->currentFigure);
  if (hostRef) *hostRef = in ? in->hostFigure : nullptr;
  return ctx->currentFigure;
}

void ZR_SetDialogCallback(ZRContext *ctx, ZRDialogFn fn, void *data) {
  ctx->dialogFn = fn;
  ctx->dialogData = data;
}

void ZR_SetProgressCallback(ZRContext *ctx, ZRProgressFn fn, void *data) {
  ctx->progressFn = fn;
  ctx->progressData = data;
}

void ZR_SetOptimizationLevel(ZRContext *ctx, int32_t level, uint8_t discardAssert) {
  KRN_SetOptimizationLevel(ZR_GetKRNPtr(ctx), level, discardAssert);
}

void ZR_SetIgnorePrivate(ZRContext *ctx, uint8_t flag) { KRN_SetIgnorePrivate(ZR_GetKRNPtr(ctx), flag); }

void ZR_SetDefaultSandboxMode(ZRContext *ctx, uint8_t on) { ctx->defaultSandbox = on; }

uint8_t ZR_GetDefaultSandboxMode(ZRContext *ctx) { return ctx->defaultSandbox; }

void ZR_SetInstanceSandboxMode(ZRContext *ctx, int32_t id, uint8_t on) {
  if (ZRInstance *in = ZRGetInstance(ctx, id)) in->sandbox = on;
}

uint8_t ZR_GetInstanceSandboxMode(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  return in ? in->sandbox : 0;
}

void ZR_SetMoveTimeRate(ZRContext *ctx, double seconds) { ctx->moveTimeRate = seconds; }

void ZR_SetInteractivityHilight(ZRContext *ctx, uint8_t on) { ctx->highlightInteractive = on; }

void ZR_SetDispFormat(ZRContext *ctx, uint8_t letter, int32_t digits, uint8_t imaginaryLetter,
                      uint8_t loose, int32_t width, int32_t flag) {
  KRN_SetDispFormat(ZR_GetKRNPtr(ctx), letter, digits, imaginaryLetter, loose, width, flag);
}

void ZR_GetDispFormat(ZRContext *ctx, uint8_t *letter, int32_t *digits, uint8_t *imaginaryLetter,
                      uint8_t *loose, int32_t *width, uint8_t *flag) {
  KRN_GetDispFormat(ZR_GetKRNPtr(ctx), letter, digits, imaginaryLetter, loose, width, flag);
}

int32_t ZR_GetNewFdBlock(ZRContext *ctx, int32_t count) { return KRN_GetNewFdBlock(ZR_GetKRNPtr(ctx), count); }

void ZR_InstallChronoFunction(ZRContext *ctx, KRNChronoFn fn, void *bases, int32_t stride) {
  KRN_InstallChronoFunction(ZR_GetKRNPtr(ctx), fn, bases, stride);
  ctx->chronoFn = fn;
  ctx->timers = static_cast<uint8_t *>(bases) + 3 * static_cast<int64_t>(stride);
  ctx->timerStride = stride;
  if (fn == nullptr) return;
  for (int k = 0; k < 3; ++k) fn(ctx->timers + k * static_cast<int64_t>(stride), 0, 1);
}
