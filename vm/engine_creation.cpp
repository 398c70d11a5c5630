// KRN_New: the engine built in the host's block. The machine builds it because it fills the
// callback table with its own entry points (and those of the layers below it) and installs the
// entry through which built-ins make their result in the receiving variable; the block's layout
// and the defaults of the context are the runtime's (KRNBuildContext).
//
// Nothing is written when the block is refused or the instruction tables fail their check; on
// success the context is at the start of the block.
#include "compiler/compiler.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

int32_t KRN_New(void *mem, int64_t size, KRNContext **ctxOut) {
  if (ctxOut == nullptr || KRNBlockRefused(mem, size)) return KRNErrInitialization;
  if (KRNCheckInstrArray() != 0) return KRNErrInitialization;
  KRNContext *ctx = KRNBuildContext(mem, size);
  SetKRNCB(&ctx->callbacks);
  ctx->storeResultInPlace = KRNPrepareResultBlock;
  *ctxOut = ctx;
  return KRNOk;
}
