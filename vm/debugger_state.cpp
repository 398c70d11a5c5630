// The breakpoint list and the echo setting, kept for the debugger commands and read by the
// virtual machine at its line markers.
//
// Breakpoints are pairs of 32-bit words {function index, line} in one heap block, in order of
// addition; the block holds at least 8 pairs (one pair per unit) and grows 8 pairs at a time.
// Invariant: breakpoints is -1 exactly when the count is 0 after any change made here; the
// block is named by its index, so it survives moves of the memory block.
#include <cstring>

#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kBadArgument = 107;       // a lone ':' in a class::method name
constexpr int32_t kUndefinedFunction = 121; // "Undefined function"
constexpr int32_t kPairsPerGrowth = 8;

int32_t textLength(const char *s, int32_t len) {
  if (s == nullptr) return 0;
  if (len < 0) return static_cast<int32_t>(std::strlen(s));
  int32_t n = 0;
  while (n < len && s[n] != '\0') ++n;
  return n;
}

// Raises 121 with the message naming the function as it was given.
int32_t undefinedFunction(KRNContext *ctx, const char *name, int32_t len) {
  uint8_t text[KRNMaxIdentifierLength + 1] = {};
  std::memcpy(text, name, static_cast<size_t>(len < KRNMaxIdentifierLength ? len : KRNMaxIdentifierLength));
  return KRNSetFormattedErrorMessage(ctx, kUndefinedFunction, -1, 0, -1, text);
}

// The user function a debugger command names: the one a call typed at the prompt runs (the
// base library, then its use list); a method is written class::method. 0 with *index, 107 or
// 121.
int32_t findNamedFunction(KRNContext *ctx, const char *name, int32_t len, int32_t *index) {
  *index = KRNGetPromptFunctionIndex(ctx, name, len);
  if (*index == KRNBadQualifier) return kBadArgument;
  if (*index < 0) return undefinedFunction(ctx, name, len);
  return KRNOk;
}

int32_t *pairs(KRNContext *ctx) { return reinterpret_cast<int32_t *>(KRNHeapBlockData(ctx, ctx->breakpoints)); }

void freeListIfEmpty(KRNContext *ctx) {
  KRNLineChecksChanged(ctx);
  if (ctx->breakpointCount > 0) return;
  KRNFreeVarData(ctx, ctx->breakpoints);
  ctx->breakpoints = -1;
  ctx->breakpointCount = 0;
}

// Makes room for one more pair: a first block of 8 pairs, or a block 8 pairs larger.
int32_t roomForOnePair(KRNContext *ctx) {
  bool created = false;
  const int32_t rc = KRNRoomForOneUnit(ctx, &ctx->breakpoints, &ctx->breakpointCount, kPairsPerGrowth, &created);
  if (created) KRNLineChecksChanged(ctx);
  return rc;
}

// Removes the pairs for which drop(function, line, position) holds, keeping the others' order.
template <typename Pred> void removePairs(KRNContext *ctx, Pred drop) {
  int32_t *p = pairs(ctx);
  int32_t kept = 0;
  for (int32_t k = 0; k < ctx->breakpointCount; ++k) {
    if (drop(p[2 * k], p[2 * k + 1], k)) continue;
    p[2 * kept] = p[2 * k];
    p[2 * kept + 1] = p[2 * k + 1];
    ++kept;
  }
  ctx->breakpointCount = kept;
  freeListIfEmpty(ctx);
}

} // namespace

int32_t KRN_AddBreakpoint(KRNContext *ctx, const char *name, int32_t nameLen, int32_t line) {
  const int32_t len = textLength(name, nameLen);
  int32_t fn = -1;
  int32_t rc = findNamedFunction(ctx, name, len, &fn);
  if (rc != KRNOk) return rc;
  rc = roomForOnePair(ctx);
  if (rc != KRNOk) return rc;
  int32_t *p = pairs(ctx);
  p[2 * ctx->breakpointCount] = fn;
  p[2 * ctx->breakpointCount + 1] = line;
  ++ctx->breakpointCount;
  KRNLineChecksChanged(ctx);
  return KRNOk;
}

int32_t KRN_ClearBreakpoint(KRNContext *ctx, const char *name, int32_t nameLen,
                            int32_t lineOrIndex) {
  if (ctx->breakpointCount <= 0 || !KRNIsHeapBlock(ctx, ctx->breakpoints)) return KRNOk;
  const int32_t len = textLength(name, nameLen);
  if (len == 0) {
    if (lineOrIndex < 0) {
      ctx->breakpointCount = 0;
      freeListIfEmpty(ctx);
      return KRNOk;
    }
    if (lineOrIndex >= ctx->breakpointCount) return KRNErrOutOfRangeArg;
    removePairs(ctx, [&](int32_t, int32_t, int32_t k) { return k == lineOrIndex; });
    return KRNOk;
  }
  int32_t fn = -1;
  const int32_t rc = findNamedFunction(ctx, name, len, &fn);
  if (rc != KRNOk) return rc;
  removePairs(ctx, [&](int32_t f, int32_t line, int32_t) {
    return f == fn && (lineOrIndex < 0 || line == lineOrIndex);
  });
  return KRNOk;
}

int32_t KRN_SetEcho(KRNContext *ctx, int32_t on, const char *name, int32_t nameLen,
                    int32_t option) {
  if (!on) {
    ctx->echoMode = -1;
    KRNLineChecksChanged(ctx);
    return KRNOk;
  }
  const int32_t len = textLength(name, nameLen);
  int32_t mode = -2;
  if (len > 0) {
    const int32_t rc = findNamedFunction(ctx, name, len, &mode);
    if (rc != KRNOk) return rc;
  }
  ctx->echoMode = mode;
  ctx->echoOption = option;
  KRNLineChecksChanged(ctx);
  return KRNOk;
}
