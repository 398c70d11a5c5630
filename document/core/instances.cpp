// Instances: the records of the open documents and of the console figure (instance 0), kept at
// the top of the plot area and growing downward, with their creation, lookup and deletion.
//
// Invariants: the records lie back to back below the top of the plot area, instance 0 in the
// topmost slot and the others in creation order; the plot memory fills the plot area below them
// and holds at least its header and one slot; every instance has a variable group of the same
// id; ids are given in increasing order and never reused within a context. The console's group
// has its undo frames from the start, since console commands save figure properties into it.
#include <cstring>

#include "document/core/areas.h"
#include "document/core/variable_store.h"

namespace {

constexpr int32_t kStandardVariables[] = {100, 101, 102, 103, 104, 105}; // _pl ... _help

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

// Resizes plot memory to the plot area less count records; 10000 when it cannot.
int32_t fitPlotMemory(ZRContext *ctx, int32_t count) {
  const int64_t n = ZRPlotMemoryDoubles(ctx, count);
  if (n < ZRMinPlotMemoryDoubles) return ZRErrExhaustedResources;
  return ZRResizePlotBlocks(ZRGetPlotMemory(ctx), static_cast<int32_t>(n));
}

// The group of a new instance: the six standard variables, and (for the console)
// its frames.
int32_t makeGroup(ZRContext *ctx, int32_t id, bool withFrames) {
  ZRVariableMgr *store = variableStore(ctx);
  int32_t rc = ZRV_CreateNewGroup(store, id);
  if (rc != 0) return rc;
  for (int32_t nameId : kStandardVariables)
    if (rc == 0) rc = ZRV_AddVariable(store, id, nameId, 0);
  if (rc == 0 && withFrames) rc = ZRV_ClearVariables(store, id);
  if (rc != 0) ZRV_DeleteGroup(store, id);
  return rc;
}

void writeDefaults(ZRContext *ctx, ZRInstance *in, int32_t id) {
  std::memset(in, 0, sizeof *in);
  in->id = id;
  in->hasWindow = id == 0 ? 1 : 0;
  in->sandbox = ctx->defaultSandbox;
  in->idleAllowed = 1;
  in->drawAttr[0] = {0, 0, 0, 0};
  in->drawAttr[1] = {39, 0, 0, 0};
  in->drawAttr[2] = ctx->defaultAttr[0];
  in->drawAttr[3] = ctx->defaultAttr[1];
  in->drawAttr[4] = {0, 0, 0, 0};
  in->drawAttr[5] = {4, 0, 0, 0};
  in->maxSubplots = ZRMaxSubplots;
  in->rows = 1;
  in->columns = 1;
  in->drawingArea = {0, 1, 0, 1};
  in->pointerSubplot = -1;
  in->editSubplot = -1;
  for (ZRSubplot &sp : in->subplots) {
    ZRInitScale(&sp.scale);
    sp.figure = ZRFigureNone;
    for (int32_t &h : sp.handlers) h = ZRNoHandler;
  }
  in->variablesChanged = 1;
  in->language = -2;
}

} // namespace

ZRPlotMemory *ZRGetPlotMemory(ZRContext *ctx) {
  return reinterpret_cast<ZRPlotMemory *>(ZRAreaStart(ctx, ZRAreaPlot));
}

int32_t *ZRGetElements(ZRContext *ctx) {
  return reinterpret_cast<int32_t *>(ZRAreaStart(ctx, ZRAreaElements));
}

ZRInstance *ZRGetInstance(ZRContext *ctx, int32_t id) {
  for (int32_t i = 0; i < ctx->instanceCount; ++i) {
    ZRInstance *in = ZRInstanceSlot(ctx, i);
    if (in->id == id) return in;
  }
  return nullptr;
}

void ZRInitInstances(ZRContext *ctx) {
  ctx->instanceCount = 1;
  ctx->nextInstanceId = 1;
  ZRInstanceSlot(ctx, 0)->id = 0;
}

int32_t ZRNewInstance(ZRContext *ctx, int32_t *idOut) {
  const bool console = idOut == nullptr;
  if (console) {
    ZRReleasePlotBlock(ZRGetPlotMemory(ctx), 0);
    ZRV_DeleteGroup(variableStore(ctx), 0);
  }
  // Instance 0 keeps its slot; a document takes one more below the others.
  const int32_t count = ctx->instanceCount + (console ? 0 : 1);
  int32_t rc = fitPlotMemory(ctx, count);
  if (rc != 0) return rc;
  const int32_t id = console ? 0 : ctx->nextInstanceId;
  rc = makeGroup(ctx, id, id == 0);
  if (rc != 0) {
    fitPlotMemory(ctx, ctx->instanceCount); // give the record's room back
    return rc;
  }
  ZRInstance *in = ZRInstanceSlot(ctx, 0);
  if (!console) {
    ctx->nextInstanceId += 1;
    ctx->instanceCount += 1;
    in = ZRInstanceSlot(ctx, ctx->instanceCount - 1);
    *idOut = id;
  }
  writeDefaults(ctx, in, id);
  ZRInitSubPlots(ctx, id, 1);
  return 0;
}

int32_t ZRDeleteInstance(ZRContext *ctx, int32_t id) {
  int32_t slot = -1;
  for (int32_t i = 0; i < ctx->instanceCount && slot < 0; ++i)
    if (ZRInstanceSlot(ctx, i)->id == id) slot = i;
  if (slot < 0) return ZRErrNonexistentInstance;
  ZRV_DeleteGroup(variableStore(ctx), id);
  ZRCloseEmbeddedFiles(ctx, id);
  if (ctx->streamInstance == id) ctx->streamInstance = -1; // its stream can no longer be committed
  ZRClearPlot(ctx, id);
  if (id == 0) return 0;
  // The records below it move one slot up, keeping their order.
  const int32_t below = ctx->instanceCount - 1 - slot;
  std::memmove(reinterpret_cast<uint8_t *>(ZRInstanceSlot(ctx, ctx->instanceCount - 1)) + sizeof(ZRInstance),
               ZRInstanceSlot(ctx, ctx->instanceCount - 1), sizeof(ZRInstance) * static_cast<size_t>(below));
  ctx->instanceCount -= 1;
  return fitPlotMemory(ctx, ctx->instanceCount);
}

void ZRMoveInstanceArray(uint8_t *oldTop, uint8_t *newTop, int32_t count) {
  const size_t bytes = sizeof(ZRInstance) * static_cast<size_t>(count);
  std::memmove(newTop - bytes, oldTop - bytes, bytes);
}

int32_t ZRResetInstanceGroup(ZRContext *ctx, int32_t id, int32_t withFrames) {
  ZRV_DeleteGroup(variableStore(ctx), id);
  return makeGroup(ctx, id, withFrames != 0);
}
