// The built-ins sprintf and fprintf: the runtime's printf engine (`LLSprintf`) formats the
// arguments on the value stack; sprintf pushes the text as a char array, fprintf writes it to a
// stream. Nothing here keeps state.
#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/printf.h"
#include "runtime/stream_access.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"

using namespace krn;

int32_t MS_sprintf(KRNContext *ctx, int32_t nargin) {
  const int32_t rc = LLSprintf(ctx, nargin, 0, nullptr, nullptr);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

int32_t MS_fprintf(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 1) return KRNErrTooFewArgin;
  int32_t fd = KRNFdStdout;
  int32_t nargs = nargin;
  if (KRN_CheckArgTypes(ctx, nargin, "S*") != KRNOk) {
    double x = 0;
    if (KRN_GetReal(ctx, nargin - 1, &x) != KRNOk ||
        (descriptorAt(ctx, nargin - 1)[0] & KRNFlagComplex) != 0)
      return KRNErrNonScalarArg;
    fd = saturatingTruncToInt32(x);
    --nargs;
  }
  const uint8_t *text = nullptr;
  int32_t len = 0;
  int32_t rc = checkStreamAccess(ctx, fd);
  if (rc == KRNOk) rc = LLSprintf(ctx, nargs, 1, &text, &len);
  if (rc == KRNOk) rc = KRN_Write(ctx, fd, text, len);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, nargin);
  if (nargout > 0) return KRN_PushReal(ctx, len);
  if (nargout < 0) return KRN_PushVoid(ctx);
  return KRNOk;
}
