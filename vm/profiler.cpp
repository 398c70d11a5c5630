// The profiler's data: the time block of the one function being profiled, its start and stop,
// and the accounting of line times that the machine triggers at line markers and returns.
//
// Owns one heap block (profilerTimeBlock, -1 none) of one f64 per source line of the profiled
// function, counted from its header line (profilerFirstLine). Invariants: the time block exists
// only while a function is profiled; profilerLine is -1 or the index of the line being timed,
// which may lie outside the block (then nothing is added). The profiler's clock is the second
// slot of the host's chrono data (the first serves the main thread's scheduling), so that it
// never touches an engine thread's block.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/language_tables.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/notifications.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

namespace {

// Lines of the function whose source (from its header) is text: up to the header of the next
// function of the file. Blank and comment lines inside count, so that every line marker of the
// function has its slot.
int32_t countFunctionLines(KRNContext *ctx, const char *text, int32_t len) {
  int32_t lines = 1;
  int32_t p = 0;
  while (p < len && !KRN_CheckAbort(ctx)) {
    p = KRNPastLineEnd(text, len, p);
    int32_t crossed = 0;
    KRNSkipBlanks(ctx, text, len, &p, KRNSkipExpression, &crossed);
    if (p >= len) break;
    int32_t q = p;
    if (KRNMatchKeyword(text, len, &q, "function")) break;
    lines += 1 + crossed;
  }
  return lines;
}

void *profilerChronoData(KRNContext *ctx) {
  if (ctx->chronoData == nullptr) return nullptr;
  return static_cast<uint8_t *>(ctx->chronoData) + ctx->chronoDataSize;
}

// Adds the processor time since the last restart to the line being timed, or only restarts the
// clock when no line is timed or the profiler is paused.
void accountLine(KRNContext *ctx) {
  void *data = profilerChronoData(ctx);
  if (ctx->chronoFn == nullptr || data == nullptr) return;
  const double elapsed = ctx->chronoFn(data, 1, 1);
  const int32_t k = ctx->profilerLine;
  if (!ctx->profilerRunning || k < 0 || k >= ctx->profilerLineCount) return;
  if (!KRNIsHeapBlock(ctx, ctx->profilerTimeBlock)) return;
  double t = 0;
  uint64_t *slot = KRNHeapBlockData(ctx, ctx->profilerTimeBlock) + k;
  std::memcpy(&t, slot, 8);
  t += elapsed;
  std::memcpy(slot, &t, 8);
}

bool profiling(KRNContext *ctx, int32_t fn) {
  return ctx->profilerTimeBlock >= 0 && ctx->profiledFunction >= 0 && ctx->profiledFunction == fn;
}

} // namespace

int32_t KRN_StartProfiler(KRNContext *ctx, const char *name, int32_t nameLen) {
  if (ctx->chronoFn == nullptr || !ctx->debuggingInfo) return KRNErrInitialization;
  ctx->profilerLine = -1;
  int32_t len = 0;
  if (name != nullptr)
    while ((nameLen < 0 || len < nameLen) && name[len] != '\0') ++len;
  const int32_t fn = name != nullptr ? KRNGetPromptFunctionIndex(ctx, name, len) : -1;
  if (fn == KRNBadQualifier) return KRNErrBadArg;
  if (fn < 0) {
    uint8_t text[KRNMaxIdentifierLength + 1] = {};
    const int32_t shown = len < KRNMaxIdentifierLength ? len : KRNMaxIdentifierLength;
    if (shown > 0) std::memcpy(text, name, static_cast<size_t>(shown));
    return KRNSetFormattedErrorMessage(ctx, KRNErrUndefinedFunction, -1, 0, -1, text);
  }
  uint32_t room = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &room, &scratch);
  const int32_t size = room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room);
  int32_t textLen = 0, firstLine = 1;
  int32_t rc =
      KRNGetFunctionSourceCode(ctx, fn, static_cast<char *>(scratch), size, &textLen, &firstLine);
  if (rc != KRNOk) return rc;
  KRN_GetAllTemporaryStorage(ctx, &room, &scratch); // the reader may have called the host
  const int32_t lines = countFunctionLines(ctx, static_cast<const char *>(scratch), textLen);
  int32_t block = 0;
  if ((rc = KRNAllocVarData(ctx, lines, &block)) != KRNOk) return rc;
  KRN_StopProfiler(ctx); // a previous function's block goes only once the new one exists
  std::memset(KRNHeapBlockData(ctx, block), 0, 8 * static_cast<size_t>(lines));
  ctx->profilerTimeBlock = block;
  ctx->profilerLineCount = lines;
  ctx->profilerFirstLine = firstLine;
  ctx->profiledFunction = fn;
  ctx->profilerLine = -1;
  ctx->profilerRunning = 1;
  KRNLineChecksChanged(ctx);
  return KRNOk;
}

void KRN_StopProfiler(KRNContext *ctx) {
  ctx->profiledFunction = -1;
  ctx->profilerLine = -1;
  if (ctx->profilerTimeBlock >= 0) {
    KRNFreeVarData(ctx, ctx->profilerTimeBlock);
    ctx->profilerTimeBlock = -1;
  }
  KRNLineChecksChanged(ctx);
}

void KRNProfilerLine(KRNContext *ctx, int32_t fn, int32_t line) {
  if (!profiling(ctx, fn)) return;
  accountLine(ctx);
  const int64_t k = int64_t{line} - ctx->profilerFirstLine;
  ctx->profilerLine = k < INT32_MIN || k > INT32_MAX ? -1 : static_cast<int32_t>(k);
}

void KRNProfilerCloseLine(KRNContext *ctx, int32_t fn) {
  if (!profiling(ctx, fn)) return;
  accountLine(ctx);
  ctx->profilerLine = -1;
}
