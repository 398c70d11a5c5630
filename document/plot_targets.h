// Where a plot command draws: the scale of the subplot attached to the document's open plot
// stream and the stream itself. Shared by the plot-command bindings (internal to document/).
#pragma once

#include "document/document.h"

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

// Runs body(*t) for the target just found. A body that does not fit plot memory (10001) under a
// console command, having left the engine stack as it found it (none of the command's arguments
// taken), makes plot memory grow (in place) and runs again, with the records of the failed
// attempt dropped, until it fits or memory can grow no more.
template <typename Body> int32_t ZRDrawGrowing(ZRFnUserData *ud, ZRPlotTarget *t, Body body) {
  KRNContext *krn = ZR_GetKRNPtr(ud->ctx);
  const int32_t used = *t->fill;
  uint32_t mark = 0, top = 0;
  KRN_GetContext(krn, &mark);
  int32_t rc = body(*t);
  for (;;) {
    KRN_GetContext(krn, &top);
    if (rc != ZRErrPlotOverflow || top != mark) return rc;
    ud->ctx->streamUsed = used;
    if (!ZRGrowPlotStream(ud->ctx)) return rc;
    if (const int32_t found = ZRFindPlotTarget(ud, t)) return found;
    rc = body(*t);
  }
}
