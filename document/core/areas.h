// Where the areas of a document context lie: the header, then the engine, plot, elements, names
// and variables areas back to back. Each start is recomputed from the header's sizes, so these
// stay right after the block moves; the addresses they give are valid until it moves again.
// Internal to document/: every folder of the engine includes it.
#pragma once

#include "document/document.h"

inline uint8_t *ZRAreaStart(ZRContext *ctx, int area) {
  const int32_t sizes[4] = {ctx->engineSize, ctx->plotSize, ctx->elementsSize, ctx->namesSize};
  uint8_t *p = reinterpret_cast<uint8_t *>(ctx) + sizeof(ZRContext);
  for (int i = 0; i < area; ++i) p += sizes[i];
  return p;
}

enum ZRArea : int { ZRAreaEngine, ZRAreaPlot, ZRAreaElements, ZRAreaNames, ZRAreaVariables };

// The top of the plot area, where instance 0's record ends.
inline uint8_t *ZRInstanceTop(ZRContext *ctx) { return ZRAreaStart(ctx, ZRAreaPlot) + ctx->plotSize; }

// Slot i of the instance array (0 topmost).
inline ZRInstance *ZRInstanceSlot(ZRContext *ctx, int32_t i) {
  return reinterpret_cast<ZRInstance *>(ZRInstanceTop(ctx) - (i + 1) * static_cast<int64_t>(sizeof(ZRInstance)));
}

// Doubles of plot memory below count instance records (negative when they do not fit).
inline int64_t ZRPlotMemoryDoubles(ZRContext *ctx, int32_t count) {
  const int64_t bytes = ctx->plotSize - count * static_cast<int64_t>(sizeof(ZRInstance));
  return bytes < 0 ? -1 : bytes / 8;
}

// The least plot memory an instance array leaves: the header and one slot.
constexpr int64_t ZRMinPlotMemoryDoubles = 5;

// The usable size of a block of size bytes: less the header and 8 bytes, rounded down to a
// multiple of 2048.
inline int64_t ZRUsableSize(int64_t size) {
  const int64_t u = size - static_cast<int64_t>(sizeof(ZRContext)) - 8;
  return u > 0 ? u / 2048 * 2048 : 0;
}

// Divides a block of size bytes in the set-up proportions: 3/8 of the usable size each to the
// engine and plot memory, 1/32 each to the elements and the names, the rest to the variables.
void ZRDivideBlock(ZRContext *ctx, int64_t size);
