// Set-up and reset of a document context in the host's block: the division into areas, the
// language engine built in its area, the document engine's tables registered with it, and the
// document side returned to its freshly set-up state.
//
// After a successful ZR_InitZR the block holds: the header, the engine (its base workspace
// built), plot memory formatted below instance 0's record, an empty elements area, the name
// table with the standard names, and the variable store with instance 0's group and its frame.
#include <cstring>

#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "document/core/document_tables.h"
#include "document/core/name_table.h"
#include "document/core/variable_store.h"
#include "runtime/frames.h"
#include "runtime/notifications.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kMinBlock = 8192;
constexpr int32_t kOptimizationLevel = 4;

// The engine context of the document context whose pointer the host keeps at instance.
KRNContext *engineOfHostPointer(void *instance) {
  ZRContext *ctx = *static_cast<ZRContext **>(instance);
  return ctx != nullptr ? ZR_GetKRNPtr(ctx) : nullptr;
}

void setDefaults(ZRContext *ctx, const char *charset, int32_t eolMode) {
  ctx->elementsUsed = 0;
  ctx->busy = 0;
  ctx->charset = charset;
  ctx->eolMode = eolMode;
  ctx->currentFigure = 0;
  ctx->streamInstance = -1;
  ctx->streamUsed = 0;
  ctx->streamSubplot = -1;
  ctx->drawCallbacks = &nullPlotCB;
  ctx->mouseAction = ZRActionManipulate;
  ctx->defaultAttr[0] = {256, 204, 204, 204};
  ctx->defaultAttr[1] = {256, 204, 204, 204};
  ctx->highlightInteractive = 1;
  ctx->gestureSubplot = -1;
  ctx->embeddedFirstFd = -1;
  ZRInitEmbeddeFileIO(ctx);
  ctx->gesture.blockedSubplot = -1;
  ctx->gesture.targetCell = -1;
}

} // namespace

KRNContext *ZR_GetKRNPtr(ZRContext *ctx) {
  return reinterpret_cast<KRNContext *>(reinterpret_cast<uint8_t *>(ctx) + sizeof(ZRContext));
}

int32_t ZR_InitZR(ZRContext **pctx, void *block, int32_t size, const char *charsetName,
                  int32_t endOfLineMode) {
  *pctx = nullptr;
  if (block == nullptr || size < kMinBlock) return ZRErrNotEnoughMemForZR;
  ZRContext *ctx = static_cast<ZRContext *>(block);
  *pctx = ctx;
  std::memset(ctx, 0, sizeof *ctx);
  ZRDivideBlock(ctx, size);

  KRNContext *krn = nullptr;
  int32_t rc = KRN_New(ZR_GetKRNPtr(ctx), ctx->engineSize, &krn);
  if (rc != 0) {
    *pctx = nullptr;
    return rc;
  }
  // The plot area must hold instance 0's record above plot memory's header and one slot.
  if (ZRPlotMemoryDoubles(ctx, 1) < ZRMinPlotMemoryDoubles) {
    *pctx = nullptr;
    return ZRErrNotEnoughMemForZR;
  }

  ctx->userData = {ctx, 0, 0, 0, 0};
  rc = KRN_AddExtensionFunctions(krn, ZRDocumentExtensionTable(), 1);
  if (rc != 0) return rc;
  rc = KRN_AddExtensionFunctions(krn, ZRPlotCommandTable(), 1);
  if (rc != 0) return rc;
  KRN_SetExtensionFunctionClientData(krn, &ctx->userData);
  KRN_TrustExtFunctionModule(krn, ZRSectionName, 1);
  KRN_SetGetKRNPtrCB(krn, engineOfHostPointer, pctx);
  KRN_DebuggingInfo(krn, 1);
  KRN_SetOptimizationLevel(krn, kOptimizationLevel, 0);
  rc = KRN_CreateBaseWorkspace(krn);
  if (rc != 0) return rc;

  setDefaults(ctx, charsetName, endOfLineMode);
  ZRInitInstances(ctx);
  ctx->consoleSubplot = 0;
  ctx->moveTimeRate = 0.0;
  return ZR_ClearLibMgr(ctx, 1);
}

int32_t ZR_ClearLibMgr(ZRContext *ctx, int32_t clearUserFunctions) {
  NameMgr *names = nullptr;
  ZRVariableMgr *store = nullptr;
  int32_t rc = NMgr_InitNameMgr(&names, ZRAreaStart(ctx, ZRAreaNames), ctx->namesSize);
  if (rc != 0) {
    ZRV_InitVariableMgr(&store, ZRAreaStart(ctx, ZRAreaVariables), ctx->variablesSize);
    return rc;
  }
  rc = ZRV_InitVariableMgr(&store, ZRAreaStart(ctx, ZRAreaVariables), ctx->variablesSize);
  if (rc != 0) return rc;
  for (const NMgrStdParam *p = stdParam; p->id != -1; ++p) {
    rc = NMgr_AddNameWithID(names, p->id, p->name, -1);
    if (rc != 0) return rc;
  }
  // Plot memory below the records present before the reset; instance 0 alone then takes back
  // the room of the others.
  ZRInitPlotBlocks(ZRGetPlotMemory(ctx), static_cast<int32_t>(ZRPlotMemoryDoubles(ctx, ctx->instanceCount)));
  ctx->streamInstance = -1;
  ctx->streamUsed = 0;
  ctx->currentFigure = 0;
  ctx->instanceCount = 1;
  ctx->nextInstanceId = 1;
  rc = ZRNewInstance(ctx, nullptr);
  if (rc != 0) return rc;
  ctx->elementsUsed = 0;
  if (clearUserFunctions) KRN_ClearUserFunctions(ZR_GetKRNPtr(ctx));
  ctx->gesture.cursorFlag = 1;
  ctx->busy = 0;
  return 0;
}
