// Polling the host for the user's cancel request, and the interrupt-into-debugger setting.
//
// The host's abort callback is the only way into a running engine; the engine calls it from its
// own thread at its check points, and the host reports each request once. Without
// interrupt-into-debugger every check stops the code at the first request. With it, a request
// that a check answers with "go on" stays pending in the abort toggle until a check acts on it,
// so that no request is lost:
// - in a run with debug checks the next line marker acts on a pending request: it suspends into
//   the debugger and shows where; the machine's debug check leaves a new request pending for it
//   (KRNTakeCancelRequest) and suspends, without a place to show, only on one still pending when
//   it comes round again (code that passes no line on its way);
// - the machine's twelfth-pass poll in a run with debug checks always answers "go on", leaving
//   the request to those checks, however long the way to them;
// - KRN_CheckAbort (extension functions, long built-ins, and the twelfth-pass poll of a run
//   without debug checks) answers the first of two successive requests with 0, leaving it
//   pending, and the second with 1: code that reaches no debug check still stops.
// A pending request makes every line marker look at it (lineChecks), and goes when the run ends.
#include <cstring>

#include "runtime/frames.h"
#include "runtime/try_catch.h"

namespace {

constexpr char kOnAbortHook[] = "+onabort";

bool abortRequested(KRNContext *ctx) { return ctx->abortFn != nullptr && ctx->abortFn(ctx->abortArg) != 0; }

void setPending(KRNContext *ctx, uint8_t pending) {
  ctx->abortToggle = pending;
  KRNLineChecksChanged(ctx);
}

} // namespace

// (Kept out of line: the polls that find no request, nearly all of them, then need no registers
// of their own.)
[[gnu::noinline]] void CallOnAbortCallbacks(KRNContext *ctx) {
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t r = 0; r < entry.count; ++r) {
      const KRNXFnStruct &rec = entry.table[r];
      if (rec.fn == nullptr || std::strncmp(rec.name, kOnAbortHook, sizeof rec.name) != 0) continue;
      void *userData = rec.userData ? rec.userData : ctx->defaultClientData;
      (void)KRNHookAs<KRNOnAbortHookFn>(rec.fn)(ctx, userData);
    }
  }
}

int32_t KRNCheckDebugInterrupt(KRNContext *ctx) {
  if (ctx->abortToggle == 0 && !abortRequested(ctx)) return KRNCancelGoOn;
  return KRNDebugInterruptAnswer(ctx);
}

int32_t KRNDebugInterruptAnswer(KRNContext *ctx) {
  // A pending request had its hooks called when it was taken from the host.
  if (ctx->abortToggle == 0) CallOnAbortCallbacks(ctx);
  else setPending(ctx, 0);
  if (!ctx->debugInterrupt) return KRNCancelHalt;
  if (ctx->currentFrame >= 0) KRNFrameAt(ctx, ctx->currentFrame)->debugState = 2;
  return KRNCancelSuspend;
}

int32_t KRN_CheckAbort(KRNContext *ctx) {
  if (!abortRequested(ctx)) return 0;
  CallOnAbortCallbacks(ctx);
  const uint8_t pending = ctx->abortToggle;
  if (!ctx->debugInterrupt || pending) {
    if (pending) setPending(ctx, 0); // the code stops: nothing is left to act on
    return 1;
  }
  setPending(ctx, 1);
  return 0;
}

int32_t KRNTakeCancelRequest(KRNContext *ctx) {
  if (!ctx->debugInterrupt) return KRNDebugInterruptAnswer(ctx); // (the host may clear it as it reports)
  CallOnAbortCallbacks(ctx);
  setPending(ctx, 1);
  return KRNCancelGoOn;
}

int32_t KRNMachineCheckAbort(KRNContext *ctx, int32_t debugChecks) {
  if (debugChecks == 0 || ctx->debugInterrupt == 0) return KRN_CheckAbort(ctx);
  // The checks that come next act on the request: until then a new one adds nothing.
  if (ctx->abortToggle == 0 && abortRequested(ctx) && KRNTakeCancelRequest(ctx) != KRNCancelGoOn) return 1;
  return 0;
}

void KRNDropCancelRequest(KRNContext *ctx) {
  if (ctx->abortToggle != 0) setPending(ctx, 0);
}

int32_t KRN_SetInterruptDebug(KRNContext *ctx, int32_t flag) {
  ctx->debugInterrupt = flag != 0 ? 1 : 0;
  setPending(ctx, 0);
  return KRNOk;
}

int32_t KRN_GetInterruptDebug(KRNContext *ctx) { return ctx->debugInterrupt; }
