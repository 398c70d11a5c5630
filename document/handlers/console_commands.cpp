// Console commands: a command line typed by the user runs in the current figure's instance with
// the console flag set, its plot commands append to that figure's plot block, and the figure is
// remade when the code asks for it; console input asked for by running code is the next line the
// host hands over; expressions are evaluated for the host; engine threads get their slices; the
// prompt is written.
//
// Console input is process-wide state (one context at a time may wait for a line): 0 nothing
// pending, 1 running code asked for a line and the engine answered 503, 2 a line was handed over
// and not yet read whole. The handed-over line is copied into a buffer of its own, so that a
// reader that comes later (an engine thread) never meets a host's line that has gone.
//
// Invariants: a command leaves the plot stream closed and the per-call user data with the
// console flag clear; after an error other than a suspension the engine is unwound to its first
// suspended frame; a memory error (other than a stack overflow) grows the block for the next
// command, which is never run again.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "runtime/frames.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kConsoleLineCapacity = 1 << 16;

int32_t stdinState = 0;
char stdinBuf[kConsoleLineCapacity];
int32_t stdinLen = 0;
int32_t stdinPos = 0;

// Runs the prepared code: while it answers 500 when the host can cancel (the engine polls), once
// otherwise, a remaining 500 then being reported as halted.
int32_t runPrepared(ZRContext *ctx) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (ctx->abortFn == nullptr) {
    int32_t rc = KRN_Execute(krn, 0);
    if (rc == KRNNotFinished) {
      KRN_SetErrorInfo(krn, rc, -1);
      KRN_DisplayErrorMessage(krn, rc, 1);
    }
    return rc;
  }
  int32_t rc = KRNNotFinished;
  while (rc == KRNNotFinished) rc = KRN_Execute(krn, 1);
  return rc;
}

// Opens the current figure's plot stream for appending, attached to the console subplot; the
// instance, or null (10040) when the current figure has none.
ZRInstance *openConsoleStream(ZRContext *ctx, int32_t id, uint8_t console) {
  ZRInitFnUserData(&ctx->userData, id, ctx, console);
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return nullptr;
  ZROpenPlotInstance(ctx, id, 0);
  in = ZRGetInstance(ctx, id);
  const int32_t n = in->rows * in->columns;
  if (ctx->consoleSubplot < 0 || ctx->consoleSubplot >= n) ctx->consoleSubplot = n - 1;
  ZRAttachSubplotToPlotInstance(ctx, ctx->consoleSubplot);
  return in;
}

// What a run that ended with rc (0, 503 or 505) asks of the figure: a remake (its error or
// 10201), a redraw (10201), or nothing. A run that waits for console input (503) or stopped in
// the debugger (505) keeps its answer, so that the host hands the input over and the code goes
// on: the figure is remade or closed now, and the redraw is answered when the command ends.
int32_t figureAfterRun(ZRContext **pctx, int32_t id, int32_t rc) {
  ZRContext *ctx = *pctx;
  int32_t result = rc;
  if (ZRShouldMakePlots(&ctx->userData)) {
    ZRClosePlotInstance(ctx);
    const int32_t made = ZR_MakeSubPlots(pctx, id);
    ctx = *pctx;
    result = made != 0 ? made : ZRRedraw;
  } else if (ZRIsNewPlot(&ctx->userData)) {
    ZRClosePlotInstance(ctx);
    result = ZRRedraw;
  }
  if (result == ZRRedraw) ctx->consoleRedraw = 1;
  if (rc == KRNConsoleInput || rc == KRNSuspended) return rc; // a failed remake was shown
  if (result == 0 && ctx->consoleRedraw) result = ZRRedraw;
  ctx->consoleRedraw = 0;
  return result;
}

void endCommand(ZRContext **pctx, int32_t rc) {
  ZRContext *ctx = *pctx;
  ZRClosePlotInstance(ctx);
  ZRAttachSubplotToPlotInstance(ctx, -1);
  ctx->userData.console = 0;
  // A stack overflow at the console comes from a recursion without end, almost always: more
  // memory would only let it run deeper, and the command is not run again anyway.
  if (ZRIsMemoryError(rc) && rc != KRNErrStackOverflow && rc != KRNErrStackOverflow2) ZRExpandMem(pctx, rc);
}

} // namespace

int32_t ZR_ExecCommand(ZRContext **pctx, const char *text, int32_t length) {
  ZRContext *ctx = *pctx;
  const int32_t id = ctx->currentFigure;
  if (text != nullptr && length < 0) length = static_cast<int32_t>(std::strlen(text));
  if (text == nullptr) length = 0;
  if (openConsoleStream(ctx, id, 1) == nullptr) return ZRErrNonexistentInstance;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t rc = KRNNotFinished;
  ctx->commandRan = 0;
  if (stdinState == 1) {
    // The line that running code waits for: the engine resumes where it stopped.
    stdinLen = length < kConsoleLineCapacity ? length : kConsoleLineCapacity;
    if (stdinLen > 0) std::memcpy(stdinBuf, text, static_cast<size_t>(stdinLen));
    stdinPos = 0;
    stdinState = 2;
    ctx->commandRan = 1;
  } else {
    stdinState = 0;
    ctx->consoleRedraw = 0;
    rc = KRN_EvalCmdLineCommand(krn, text, length, 1);
    ctx->commandRan = rc == KRNNotFinished ? 1 : 0;
  }
  if (rc == KRNNotFinished) {
    ZRResetNewPlotFlags(&ctx->userData);
    ctx->commandRunning = 1;
    rc = runPrepared(ctx);
    (*pctx)->commandRunning = 0;
    if (rc == 0 || rc == KRNConsoleInput || rc == KRNSuspended) {
      rc = figureAfterRun(pctx, id, rc);
    } else {
      KRN_CleanStack(ZR_GetKRNPtr(*pctx), -1);
    }
  }
  endCommand(pctx, rc);
  return rc;
}

int32_t ZR_LastCommandRan(ZRContext *ctx) { return ctx->commandRan; }

int32_t cbRead(KRNContext *, int32_t fd, uint8_t *buffer, int32_t size, int32_t *count, void *userData) {
  if (fd != 0) return KRNHookPassOn;
  const ZRFnUserData *ud = static_cast<const ZRFnUserData *>(userData);
  if (ud == nullptr || !ud->console) return KRNErrBadContext; // handlers cannot read the console
  if (stdinState == 2) {
    int32_t n = stdinLen - stdinPos;
    if (n > size) n = size;
    if (n < 0) n = 0;
    for (int32_t i = 0; i < n; ++i) {
      const char c = stdinBuf[stdinPos + i];
      buffer[i] = c == '\r' ? '\n' : static_cast<uint8_t>(c);
    }
    *count = n;
    stdinPos += n;
    if (stdinPos >= stdinLen) stdinState = 0; // what did not fit stays for the next read
    return 0;
  }
  stdinState = 1;
  return KRNConsoleInput;
}

int32_t ZR_ConsoleInputState() { return stdinState; }

void ZR_ResetConsoleInput() {
  stdinState = 0;
  stdinLen = stdinPos = 0;
}

int32_t ZR_ExecKRNThreads(ZRContext *ctx) { return KRN_Execute(ZR_GetKRNPtr(ctx), 0); }

int32_t ZR_IsSuspended(ZRContext *ctx) { return KRN_IsSuspended(ZR_GetKRNPtr(ctx)) ? 1 : 0; }

void ZR_DisplayPrompt(ZRContext *ctx) {
  if (stdinState == 1) return;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (KRN_IsSuspended(krn)) KRN_Write(krn, 3, reinterpret_cast<const uint8_t *>("D> "), 3);
  else KRN_Write(krn, 3, reinterpret_cast<const uint8_t *>("> "), 2);
}

int32_t ZR_EvalExpression(ZRContext **pctx, const char *text, int32_t length, ZREvalResultFn callback,
                          void *callbackData) {
  ZRContext *ctx = *pctx;
  const int32_t id = ctx->currentFigure;
  if (text != nullptr && length < 0) length = static_cast<int32_t>(std::strlen(text));
  if (openConsoleStream(ctx, id, 1) == nullptr) return ZRErrNonexistentInstance;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  uint32_t mark = 0;
  KRN_GetContext(krn, &mark);
  int32_t count = 0;
  int32_t rc = KRN_CompileListOfExpressions(krn, text, length, &count);
  if (rc == 0 && count >= 2) {
    KRN_RemoveCompiledExpression(krn);
    rc = KRNErrTooManyArgout;
    KRN_SetErrorInfo(krn, rc, -1);
    KRN_DisplayErrorMessage(krn, rc, 1);
  }
  if (rc == 0) {
    ZRResetNewPlotFlags(&ctx->userData);
    ctx->commandRunning = 1;
    rc = runPrepared(ctx);
    ctx = *pctx;
    ctx->commandRunning = 0;
    krn = ZR_GetKRNPtr(ctx);
    if (rc == 0) {
      if (ZRShouldMakePlots(&ctx->userData) || ZRIsNewPlot(&ctx->userData)) {
        rc = figureAfterRun(pctx, id, rc);
      } else if (count == 1) {
        char *scratch = nullptr;
        int32_t size = 0, written = 0;
        ZR_GetTmpMemPlot(ctx, &scratch, &size);
        KRN_SetStringOutput(krn, reinterpret_cast<uint8_t *>(scratch), size, &written);
        rc = KRN_WriteObject(krn, 5);
        KRN_SetStringOutput(krn, nullptr, 0, nullptr);
        if (rc == 0 && callback != nullptr) rc = callback(krn, 1, scratch, written, callbackData);
      }
      uint32_t top = 0;
      KRN_GetContext(krn, &top);
      if (top > mark) KRN_RemoveObjects(krn, 0, static_cast<int32_t>((top - mark) / 3));
    } else {
      KRN_CleanStack(krn, -1);
    }
  }
  endCommand(pctx, 0);
  return rc;
}
