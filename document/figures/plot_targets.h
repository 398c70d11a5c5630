// Where a plot command draws: the scale of the subplot attached to the document's open plot
// stream and the stream itself. Shared by the plot-command bindings (internal to
// document/figures/).
#pragma once

#include <algorithm>

#include "document/document.h"
#include "runtime/frames.h"

struct ZRPlotTarget {
  ZRScale *scale = nullptr;
  double *mem = nullptr;
  int32_t capacity = 0;
  int32_t *fill = nullptr;
};

// The target of the command running for ud's instance: 0, or 400 when nothing is being drawn
// for it (no open stream, no attached subplot, another instance's stream). The addresses are
// computed afresh: the document memory may have moved since the stream was opened.
int32_t ZRFindPlotTarget(ZRFnUserData *ud, ZRPlotTarget *t);

// The text arguments of a command as its first attempt found them. Bodies read style strings by
// converting them to bytes in place, so that a second attempt would read other bytes: before it,
// the texts that were converted are put back (as the bytes the conversion reads).
struct ZRSavedTexts {
  static constexpr int32_t kBytes = 4096, kTexts = 16;
  uint8_t bytes[kBytes];
  int32_t depth[kTexts], length[kTexts], at[kTexts];
  int32_t count = 0;
  bool complete = true; // every text argument was saved
};
// Saves the texts among the count values on top of the engine stack.
void ZRSaveTexts(KRNContext *krn, int32_t count, ZRSavedTexts *s);
void ZRRestoreTexts(KRNContext *krn, const ZRSavedTexts &s);
// The values that may be a command's arguments when their count is not known.
constexpr int32_t ZRScannedArguments = 16;

// Runs body(*t) for the target just found. A body that does not fit plot memory (10001) under a
// console command, having left the engine stack as it found it (none of the command's arguments
// taken), makes plot memory grow (in place) and runs again, with the records of the failed
// attempt dropped and its text arguments as they were, until it fits or memory can grow no more.
// nargin is the command's argument count (negative: the values above the running code, at most
// ZRScannedArguments of them).
template <typename Body>
int32_t ZRDrawGrowing(ZRFnUserData *ud, ZRPlotTarget *t, Body body, int32_t nargin = -1) {
  KRNContext *krn = ZR_GetKRNPtr(ud->ctx);
  const int32_t used = *t->fill;
  uint32_t mark = 0, top = 0;
  KRN_GetContext(krn, &mark);
  ZRSavedTexts texts;
  ZRSaveTexts(krn, nargin >= 0 ? nargin : std::min(KRNStackDepthAboveStackFrame(krn), ZRScannedArguments), &texts);
  int32_t rc = body(*t);
  for (;;) {
    KRN_GetContext(krn, &top);
    if (rc != ZRErrPlotOverflow || top != mark || !texts.complete) return rc;
    ud->ctx->streamUsed = used;
    if (!ZRGrowPlotStream(ud->ctx)) return rc;
    if (const int32_t found = ZRFindPlotTarget(ud, t)) return found;
    krn = ZR_GetKRNPtr(ud->ctx);
    ZRRestoreTexts(krn, texts);
    rc = body(*t);
  }
}
