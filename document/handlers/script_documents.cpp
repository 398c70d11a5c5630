// Script documents: a document file without keywords is kept as one script element and run
// whole, as a command line of the console, each time its figure is made; its plot commands draw
// into the last subplot of the grid.
//
// A script of a sandboxed instance (one that came with a data file) runs sandboxed, in a frame of
// its own. A run leaves the per-call user data naming the instance with the console flag clear and the
// plot stream's subplot detached; after a failure (other than a suspension in the debugger) the
// engine is unwound to its first suspended frame. A memory error grows the block and the script
// runs again from the start.
#include "document/core/elements.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

// The script element's text.
int32_t scriptText(ZRContext *ctx, int32_t id, const char **text, int32_t *length) {
  int32_t doc = 0;
  const int32_t rc = ZRGetLibOffset(ctx, id, &doc);
  if (rc != 0) return rc;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t at = ZRNextElement(w, ctx->elementsUsed, doc);
  if (!ZRIsElement(w, ctx->elementsUsed, at) || w[at] != ZRElScript) return ZRErrUndefElement;
  *text = ZRElementString(w + at + 2, w[at + 1] - 2, length);
  return *text ? 0 : ZRErrUndefElement;
}

int32_t run(ZRContext *ctx) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (ctx->abortFn == nullptr) return KRN_Execute(krn, 0);
  int32_t rc = KRNNotFinished;
  while (rc == KRNNotFinished) {
    rc = KRN_Execute(krn, 1);
    if (rc == KRNNotFinished && ctx->abortFn(ctx->abortData)) {
      KRN_SetErrorInfo(krn, rc, -1);
      KRN_DisplayErrorMessage(krn, rc, 1);
      break;
    }
  }
  return rc;
}

} // namespace

int32_t ZRExecZRScript(ZRContext **pctx, int32_t id) {
  for (;;) {
    ZRContext *ctx = *pctx;
    const char *text = nullptr;
    int32_t length = 0;
    int32_t rc = scriptText(ctx, id, &text, &length);
    if (rc != 0) return rc;
    const ZRInstance *in = ZRGetInstance(ctx, id);
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    KRN_CleanStack(krn, 0);
    ZRInitFnUserData(&ctx->userData, id, ctx, 1);
    ZRAttachSubplotToPlotInstance(ctx, in->rows * in->columns - 1);
    const int32_t *held = ZRHoldMemoryErrors(ctx, ZRMemoryErrorCodes());
    rc = in->sandbox ? KRNEvalSandboxedCommand(krn, text, length) : KRN_EvalCmdLineCommand(krn, text, length, 1);
    if (rc == KRNNotFinished) {
      ZRResetNewPlotFlags(&ctx->userData);
      rc = run(ctx);
    }
    ZRHoldMemoryErrors(*pctx, held);
    if (ZRRetryAfterGrowth(pctx, rc, 1)) continue;
    ctx = *pctx;
    ctx->userData.console = 0;
    ZRAttachSubplotToPlotInstance(ctx, -1);
    if (rc != 0 && rc != KRNSuspended) KRN_CleanStack(ZR_GetKRNPtr(ctx), -1);
    return rc;
  }
}
