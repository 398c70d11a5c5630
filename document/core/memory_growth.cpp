// Growing the block of a document context: flattening the engine so that the block may move,
// asking the host for a bigger block, and dividing the grown block again with the growth given
// to the area that ran out.
//
// Invariants kept by a re-division: the areas stay in their order and no area shrinks (a
// division that would shrink one is refused and the old layout kept); every area keeps its
// contents, moved to its new start (the highest area first, so that nothing is overwritten);
// plot memory keeps its blocks below the instance records, which stay at the top of the plot
// area. Whatever happens, the engine is made usable again.
#include <algorithm>
#include <cstring>

#include "document/core/areas.h"
#include "document/core/name_table.h"
#include "document/core/variable_store.h"
#include "runtime/context.h"
#include "runtime/kru.h"
#include "runtime/streams.h"

namespace {

constexpr int kAreas = 5;

struct AreaSizes {
  int64_t size[kAreas];
};

AreaSizes proportional(int64_t usable) {
  AreaSizes a;
  a.size[ZRAreaEngine] = 3 * (usable / 8);
  a.size[ZRAreaPlot] = 3 * (usable / 8);
  a.size[ZRAreaElements] = usable / 32;
  a.size[ZRAreaNames] = usable / 32;
  a.size[ZRAreaVariables] = usable - 2 * a.size[ZRAreaEngine] - 2 * a.size[ZRAreaElements];
  return a;
}

AreaSizes current(const ZRContext *ctx) {
  return {{ctx->engineSize, ctx->plotSize, ctx->elementsSize, ctx->namesSize, ctx->variablesSize}};
}

void store(ZRContext *ctx, const AreaSizes &a) {
  ctx->engineSize = static_cast<int32_t>(a.size[ZRAreaEngine]);
  ctx->plotSize = static_cast<int32_t>(a.size[ZRAreaPlot]);
  ctx->elementsSize = static_cast<int32_t>(a.size[ZRAreaElements]);
  ctx->namesSize = static_cast<int32_t>(a.size[ZRAreaNames]);
  ctx->variablesSize = static_cast<int32_t>(a.size[ZRAreaVariables]);
}

int64_t total(const AreaSizes &a) {
  int64_t sum = 0;
  for (int64_t s : a.size) sum += s;
  return sum;
}

// The area that an error code names for growth, or -1: a new proportional division. Every area
// that can run out has its code, so that growth never divides afresh a block whose areas have
// left the set-up proportions (a division that would shrink one is refused).
int areaOfCode(int32_t code) {
  if (code <= 9999) return ZRAreaEngine;
  switch (code) {
  case ZRErrNotEnoughMemForZRFile:
    return ZRAreaElements;
  case ZRErrVarTooLargeForUndo:
  case ZRErrTooManyVarInUndoBuf:
    return ZRAreaVariables;
  case ZRErrNoMoreNameSlot:
    return ZRAreaNames;
  case ZRErrPlotOverflow:
  case ZRErrExhaustedResources: // plot memory that cannot shrink under a new instance, or scratch
    return ZRAreaPlot;
  default:
    return -1;
  }
}

// The engine region that an engine error names for growth: the compiler's overflows name the
// region they ran out of (the data stack, where the statement records are made, for a
// compilation overflow or an expression too large; the code area for the function records).
int32_t engineReason(int32_t code) {
  switch (code) {
  case 198: // too many user functions
    return 6;
  case 180: // compilation overflow
  case 183: // expression too large
    return 3;
  default:
    return code;
  }
}

// The division of a block of newSize bytes after code, or false when it would not be larger
// (its usable size no more than the areas' now) or would shrink an area.
bool divide(const AreaSizes &old, int64_t newSize, int32_t code, AreaSizes *out) {
  const int64_t usable = ZRUsableSize(newSize);
  if (usable <= total(old)) return false;
  const int area = areaOfCode(code);
  AreaSizes a = old;
  if (area < 0) {
    a = proportional(usable);
  } else {
    a.size[area] = usable - (total(old) - old.size[area]);
  }
  for (int i = 0; i < kAreas; ++i)
    if (a.size[i] < old.size[i]) return false;
  *out = a;
  return true;
}

void reattachEngine(ZRContext *ctx, int64_t engineSize, int32_t code) {
  ctx->userData.ctx = ctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  KRN_Unflatten(krn, engineSize, code);
  KRN_SetExtensionFunctionClientData(krn, &ctx->userData);
}

// Moves the first bytes of an area to its new start; nothing when it stays where it is.
void moveArea(uint8_t *to, const uint8_t *from, int64_t bytes) {
  if (to != from && bytes > 0) std::memmove(to, from, static_cast<size_t>(bytes));
}

// Moves every area to its place in the new division and tells each its new size.
void relayOut(ZRContext *ctx, const AreaSizes &old, const AreaSizes &grown) {
  uint8_t *oldStart[kAreas], *newStart[kAreas];
  for (int i = 0; i < kAreas; ++i) oldStart[i] = ZRAreaStart(ctx, i);
  uint8_t *const oldTop = ZRInstanceTop(ctx);
  store(ctx, grown);
  for (int i = 0; i < kAreas; ++i) newStart[i] = ZRAreaStart(ctx, i);

  // The variable store, the name table and the compiled documents move what they hold, and an
  // area that stays in place is not copied onto itself: a large area that holds little costs
  // little to move, and its pages that were never used stay untouched.
  ZRV_MoveVariableMgr(reinterpret_cast<ZRVariableMgr *>(oldStart[ZRAreaVariables]), newStart[ZRAreaVariables],
                      ctx->variablesSize);
  const int64_t names = NMgr_BytesInUse(reinterpret_cast<NameMgr *>(oldStart[ZRAreaNames]));
  moveArea(newStart[ZRAreaNames], oldStart[ZRAreaNames], std::min(names, old.size[ZRAreaNames]));
  moveArea(newStart[ZRAreaElements], oldStart[ZRAreaElements],
           std::min(4 * int64_t{ctx->elementsUsed}, old.size[ZRAreaElements]));
  NMgr_ExpandNameMgr(reinterpret_cast<NameMgr *>(newStart[ZRAreaNames]), ctx->namesSize);
  ZRMoveInstanceArray(oldTop, ZRInstanceTop(ctx), ctx->instanceCount);
  ZRMoveAndExpandPlotBlocks(reinterpret_cast<ZRPlotMemory *>(oldStart[ZRAreaPlot]), ZRGetPlotMemory(ctx),
                            static_cast<int32_t>(ZRPlotMemoryDoubles(ctx, ctx->instanceCount)));
}

void writeGrowthMessage(ZRContext *ctx, int32_t size) {
  uint8_t text[80];
  int32_t pos = 0;
  const bool megabytes = size >= 1048576;
  KRUAppendString(text, &pos, "ZR memory expanded to ", sizeof text);
  KRUAppendReal(text, &pos, size / (megabytes ? 1048576.0 : 1024.0), megabytes ? 1 : 0, 'f', 0, 0, 0, 0,
                0, 0, 0, sizeof text);
  KRUAppendString(text, &pos, megabytes ? " MB" : " KB", sizeof text);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  KRN_Write(krn, 2, text, pos);
  KRN_WriteEol(krn, 2);
}

} // namespace

void ZRDivideBlock(ZRContext *ctx, int64_t size) { store(ctx, proportional(ZRUsableSize(size))); }

void ZR_Flatten(ZRContext *ctx) { KRN_Flatten(ZR_GetKRNPtr(ctx)); }

int32_t ZR_Unflatten(ZRContext *ctx, int32_t newSize, int32_t code) {
  const AreaSizes old = current(ctx);
  AreaSizes grown;
  if (newSize <= total(old) || !divide(old, newSize, code, &grown)) {
    reattachEngine(ctx, 0, code);
    return 0;
  }
  relayOut(ctx, old, grown);
  const bool engineGrew = grown.size[ZRAreaEngine] != old.size[ZRAreaEngine];
  reattachEngine(ctx, engineGrew ? grown.size[ZRAreaEngine] : 0, engineReason(code));
  return 1;
}

int32_t ZRExpandMem(ZRContext **pctx, int32_t code) {
  ZRContext *ctx = *pctx;
  if (ctx->expandMemFn == nullptr) return 0;
  // An open plot stream is committed first and opened again after (with its records), so that
  // it has the room plot memory gained: its capacity was that of the free block it opened in.
  const int32_t stream = ctx->streamInstance, subplot = ctx->streamSubplot;
  if (stream >= 0) ZRClosePlotInstance(ctx);
  int32_t size = static_cast<int32_t>(total(current(ctx)));
  ZR_Flatten(ctx);
  ZRContext *block = ctx;
  ctx->growthCode = code;
  const int32_t grown = ctx->expandMemFn(&block, &size, ctx->expandData);
  *pctx = block;
  const int32_t divided = ZR_Unflatten(block, grown ? size : 0, code);
  if (divided) writeGrowthMessage(block, size);
  if (stream >= 0) {
    ZROpenPlotInstance(block, stream, 0);
    ZRAttachSubplotToPlotInstance(block, subplot);
  }
  return divided;
}

void ZR_SetExpandMemCallback(ZRContext *ctx, ZRExpandMemFn fn, void *data) {
  ctx->expandMemFn = fn;
  ctx->expandData = data;
}

void ZR_SetExpandMemInPlace(ZRContext *ctx, int32_t inPlace) { ctx->expandInPlace = inPlace != 0; }

namespace {

// The memory errors that growth mends, ended by 0: the engine's stacks, heap and code area, the
// compiler's overflows (compiled code, statement records, function table), and the document
// areas (plot memory, names, compiled documents, the variable store).
const int32_t kGrowthCodes[] = {
    1, 2, 3, 4, 5, 6, 180, 183, 198,
    ZRErrExhaustedResources, ZRErrPlotOverflow, ZRErrNoMoreNameSlot, ZRErrNotEnoughMemForZRFile,
    ZRErrTooManyVarInUndoBuf, ZRErrVarTooLargeForUndo, 0,
};

} // namespace

bool ZRIsMemoryError(int32_t code) {
  for (const int32_t *p = kGrowthCodes; *p != 0; ++p)
    if (*p == code) return true;
  return false;
}

const int32_t *ZRHoldMemoryErrors(ZRContext *ctx, const int32_t *hold) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const int32_t *before = krn->heldErrorCodes;
  krn->heldErrorCodes = hold;
  return before;
}

const int32_t *ZRMemoryErrorCodes() { return kGrowthCodes; }

void ZRShowOrHoldError(ZRContext *ctx, int32_t rc) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (!KRNErrorHeld(krn, rc)) {
    KRN_DisplayErrorMessage(krn, rc, 1);
    return;
  }
  // The message is made now, with the error's place (the code may be gone when it is shown),
  // and becomes the one shown unless the operation runs again: not the last error's.
  uint8_t text[160];
  int32_t n = 0;
  KRN_GetErrorMessage(krn, rc, 1, text, sizeof text, &n);
  KRN_SetErrorMessage(krn, rc, text, n, 0);
  KRNActivateErrorMessage(krn);
  krn->heldError = rc;
}

int32_t ZRRetryAfterGrowth(ZRContext **pctx, int32_t rc, int32_t mayRetry) {
  if (mayRetry && ZRIsMemoryError(rc) && ZRExpandMem(pctx, rc)) {
    ZR_GetKRNPtr(*pctx)->heldError = 0;
    return 1;
  }
  KRNContext *krn = ZR_GetKRNPtr(*pctx);
  if (krn->heldErrorCodes != nullptr) return 0; // an outer caller holds: it shows the message
  const int32_t held = krn->heldError;
  krn->heldError = 0;
  if (held != 0) KRN_DisplayErrorMessage(krn, held, 0);
  return 0;
}
