// The plot stream: the one instance's plot block that is open for appending while a plot command
// or a handler runs, described by the context's stream fields (instance, data start as a slot
// index, capacity, slots written, attached subplot).
//
// Invariants: while a stream is open its records lie at the start of a free block of plot memory
// (or, when the block could not be moved for lack of room, its capacity is below its length so
// that every write fails with 10001), and scratch handed out meanwhile lies after them; plot
// memory is not searched, packed, resized or moved until the stream is closed. Closing commits
// only a stream whose written slots fit its capacity. Growth under an open stream (ZRExpandMem)
// commits the stream, grows and opens it again, with the room plot memory gained.
#include <cstdint>

#include "document/core/areas.h"

void ZROpenPlotInstance(ZRContext *ctx, int32_t id, int32_t clear) {
  ZRPlotMemory *mem = ZRGetPlotMemory(ctx);
  double *data = nullptr;
  int32_t length = 0, capacity = 0;
  if (clear) {
    ZRReleasePlotBlock(mem, id);
    ZRGetPlotFreeBlock(mem, &data, &capacity, 1, nullptr);
  } else {
    ZROpenPlotBlock(mem, id, &data, &length, &capacity);
  }
  ctx->streamInstance = id;
  ctx->streamSubplot = -1;
  ctx->streamStart = static_cast<int32_t>(data - ZRPlotSlots(mem));
  ctx->streamCapacity = capacity;
  ctx->streamUsed = length;
}

void ZRAttachSubplotToPlotInstance(ZRContext *ctx, int32_t subplot) { ctx->streamSubplot = subplot; }

void ZRClosePlotInstance(ZRContext *ctx) {
  if (ctx->streamInstance < 0) return;
  if (ctx->streamUsed > 0 && ctx->streamUsed <= ctx->streamCapacity)
    ZRUsePlotFreeBlock(ZRGetPlotMemory(ctx), ctx->streamInstance, ZRGetPlotStreamData(ctx), ctx->streamUsed);
  ctx->streamInstance = -1;
}

double *ZRGetPlotStreamData(ZRContext *ctx) { return ZRPlotSlots(ZRGetPlotMemory(ctx)) + ctx->streamStart; }

int32_t ZRGrowPlotStream(ZRContext *ctx) {
  if (!ctx->expandInPlace || !ctx->commandRunning || ctx->busy || ctx->streamInstance < 0) return 0;
  ZRContext *grown = ctx; // stays: the block grows in place
  return ZRExpandMem(&grown, ZRErrPlotOverflow);
}

void ZRClearPlot(ZRContext *ctx, int32_t id) { ZRReleasePlotBlock(ZRGetPlotMemory(ctx), id); }

// Scratch in free plot memory. While a stream is open its block is the free block being written,
// so the scratch is what follows its records: the records stay, and plot memory is not packed
// under the stream.
void ZR_GetTmpMemPlot(ZRContext *ctx, char **data, int32_t *size) {
  if (ctx->streamInstance >= 0) {
    const int32_t left = ctx->streamCapacity - ctx->streamUsed;
    *data = left > 0 ? reinterpret_cast<char *>(ZRGetPlotStreamData(ctx) + ctx->streamUsed) : nullptr;
    *size = left > 0 && left < INT32_MAX / 8 ? 8 * left : 0;
    return;
  }
  double *free = nullptr;
  int32_t bytes = 0;
  ZRGetPlotBlockFreeMem(ZRGetPlotMemory(ctx), &free, &bytes);
  *data = reinterpret_cast<char *>(free);
  *size = free ? bytes : 0;
}
