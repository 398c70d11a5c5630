// Spare blocks given back to the heap (runtime/spare_blocks.h).
#include "runtime/spare_blocks.h"

bool KRNReleaseSpareBlocks(KRNContext *ctx) {
  const bool any = ctx->spareBlockCount > 0;
  while (ctx->spareBlockCount > 0) KRNFreeVarData(ctx, ctx->spareBlocks[--ctx->spareBlockCount]);
  return any;
}
