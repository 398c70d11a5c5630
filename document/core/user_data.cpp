// The per-call user data `ZRFnUserData`: which context and instance the running code belongs
// to, whether it was typed at the console, and the bits by which plot commands, the layout
// functions and `cancel` report back to the caller of the run.
//
// The record lives in the document context and is the engine's default client data, so every
// extension function of the document engine and every plot command receives it. Between runs it
// names instance 0 with the console flag clear; its flags word is kept until the caller of the
// run has read it and clears it.
#include "document/document.h"

void ZRInitFnUserData(ZRFnUserData *ud, int32_t id, ZRContext *ctx, uint8_t console) {
  ud->ctx = ctx;
  ud->id = id;
  ud->console = console;
  ud->flags = 0;
  ud->reserved = 0;
}

void ZRUnflattenFnUserData(ZRFnUserData *ud, ZRContext *ctx) { ud->ctx = ctx; }

int32_t ZRIsPartialCancel(ZRContext *ctx, int32_t status) {
  return status == ZRHandlerBusy && (ctx->userData.flags & ZRFlagPartialCancel) ? 1 : 0;
}

int32_t ZRIsNewPlot(const ZRFnUserData *ud) { return (ud->flags & ZRFlagNewPlot) ? 1 : 0; }

int32_t ZRShouldMakePlots(const ZRFnUserData *ud) { return (ud->flags & ZRFlagRemake) ? 1 : 0; }

void ZRResetNewPlotFlags(ZRFnUserData *ud) { ud->flags = 0; }
