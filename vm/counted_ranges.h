// The packed range of a counted for loop, as the loop's steps (vm/for_switch.cpp) keep it on the
// stack top: descriptor {flags, 2 or 3, n} with the kind bits clear, data {next value, [step,]
// count}. Bit 6 of the flags is set once the count has been made; from then on the last unit
// holds the steps still to go, and each step takes the next value and adds the step to it.
#pragma once

#include "runtime/context.h"

constexpr uint32_t KRNRangeCountedBit = 64;

// Takes the next value of the counted double range on the top without pushing it, exactly as a
// step does: false, with nothing changed, when the top is no such range, its count is not made
// yet, or no step is left.
inline bool KRNTakeCountedRangeValue(KRNContext *ctx, double *value) {
  if (ctx->descTop < 3) return false;
  const uint32_t *d = ctx->descBase + ctx->descTop - 3;
  if ((d[0] & (KRNFlagKindMask | KRNRangeCountedBit)) != KRNRangeCountedBit || d[1] < 2 || d[1] > 3 ||
      ctx->dataTop < d[1])
    return false;
  double *r = reinterpret_cast<double *>(ctx->dataBase + ctx->dataTop - d[1]);
  double *remaining = r + (d[1] - 1);
  if (!(*remaining >= 1)) return false;
  const double step = d[1] == 3 ? r[1] : 1.0;
  *value = r[0];
  r[0] = *value + step;
  *remaining -= 1;
  return true;
}
