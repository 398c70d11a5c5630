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
