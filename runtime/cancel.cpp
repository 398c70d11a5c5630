// Polling the host for the user's cancel request, and the interrupt-into-debugger setting.
//
// The host's abort callback is the only way into a running engine; the engine calls it from its
// own thread at its check points. The abort toggle makes successive positive polls of
// KRN_CheckAbort alternate when cancelling means "enter the debugger", so that the virtual
// machine reaches its own check, which suspends instead of stopping.
#include <cstring>

#include "runtime/frames.h"
#include "runtime/try_catch.h"

namespace {

constexpr char kOnAbortHook[] = "+onabort";

bool abortRequested(KRNContext *ctx) { return ctx->abortFn != nullptr && ctx->abortFn(ctx->abortArg) != 0; }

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
  ctx->abortToggle = 0;
  if (!abortRequested(ctx)) return KRNCancelGoOn;
  return KRNDebugInterruptAnswer(ctx);
}

int32_t KRNDebugInterruptAnswer(KRNContext *ctx) {
  ctx->abortToggle = 0;
  CallOnAbortCallbacks(ctx);
  if (!ctx->debugInterrupt) return KRNCancelHalt;
  if (ctx->currentFrame >= 0) KRNFrameAt(ctx, ctx->currentFrame)->debugState = 2;
  return KRNCancelSuspend;
}

int32_t KRN_CheckAbort(KRNContext *ctx) {
  if (!abortRequested(ctx)) return 0;
  CallOnAbortCallbacks(ctx);
  if (!ctx->debugInterrupt) return 1;
  const int32_t before = ctx->abortToggle;
  ctx->abortToggle = before ? 0 : 1;
  return before;
}

int32_t KRN_SetInterruptDebug(KRNContext *ctx, int32_t flag) {
  ctx->debugInterrupt = flag != 0 ? 1 : 0;
  ctx->abortToggle = 0;
  return KRNOk;
}

int32_t KRN_GetInterruptDebug(KRNContext *ctx) { return ctx->debugInterrupt; }
