// The built-ins nargin and nargout: the argument counts of the running function, or those
// that a named function or function value declares. Nothing here keeps state.
#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"

int32_t MS_pushnarginout(KRNContext *ctx, int32_t outFlag) {
  int32_t count = 0;
  if (ctx->currentFrame >= 0) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
    count = outFlag ? frame->nargout : frame->nargin;
    if (count < 0) count = 0;
  }
  return KRN_PushReal(ctx, count);
}

int32_t MS_pushnarginout1(KRNContext *ctx, int32_t library, int32_t outFlag) {
  int32_t nin = 0, nout = 0;
  const int32_t rc = KRN_GetObjectNarg(ctx, 0, 0, library, &nin, &nout);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushReal(ctx, outFlag ? nout : nin);
}
