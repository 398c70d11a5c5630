// Extension functions that compile code and run it: str2obj (a checked list of expressions run
// at once), sandbox (statements run in a sandboxed frame after the call returns) and
// sandboxtrust (marks a function to run unsandboxed). The host registers them in its table.
// The text to compile is kept either in the argument itself or at the top end of the data
// stack, whose capacity is lowered meanwhile so that the compiler's buffer cannot reach it.
#include <cstring>

#include "compiler/compiler.h"
#include "runtime/frames.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kBadArgument = 107;
constexpr int32_t kTooManyOutputs = 126;
constexpr int32_t kTooFewOutputs = 127;

int32_t currentLibrary(KRNContext *ctx) {
  return ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->library : 0;
}

} // namespace

int32_t XF_Str2Obj(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin != 1) return KRNErrIllegal;
  const int32_t wanted = nargout < 1 ? 1 : nargout;
  // The text is encoded as eval encodes it (UTF-8 for the usual codec), so that every character
  // reaches the compiler, which decodes it again; it stays in the argument, below the
  // compiler's buffer.
  uint8_t *text = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringToBytes(ctx, 0, false, &text, &len);
  if (rc != 0) return rc;
  KRNCodePosition saved{};
  KRN_GetPC(ctx, &saved);
  int32_t count = 0;
  rc = KRN_CompileListOfExpressions(ctx, reinterpret_cast<const char *>(text), len, &count);
  if (rc != 0) {
    KRN_RestorePC(ctx, &saved);
    return rc;
  }
  if (count != wanted || !KRN_CheckSimpleExpressions(ctx)) {
    KRN_RemoveCompiledExpression(ctx);
    KRN_RestorePC(ctx, &saved);
    return wanted < count ? kTooFewOutputs : wanted > count ? kTooManyOutputs : kBadArgument;
  }
  KRN_ResetErrorInfo(ctx);
  rc = KRN_Execute(ctx, 0);
  KRN_RestorePC(ctx, &saved);
  if (rc != 0) return rc;
  KRN_RemoveObjects(ctx, wanted, 1); // the text below the results
  KRN_SwapObjects(ctx, wanted);      // output k is the value of expression k
  return 0;
}

int32_t XF_Sandbox(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin < 1 || nargin > 2) return KRNErrIllegal;
  if (nargout == -1) {
    if (const int32_t rc = KRN_PushVoid(ctx)) return rc;
    KRN_RollObjectsN(ctx, nargin + 1, nargin);
  }
  // The code text, encoded as eval encodes it, moves to the top end of the data stack, out of the
  // compiler's reach.
  uint8_t *text = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringToBytes(ctx, nargin - 1, false, &text, &len);
  if (rc != 0) return rc;
  const uint32_t units = static_cast<uint32_t>((len + 7) / 8);
  if (ctx->dataTop + uint64_t{units} > ctx->dataCapacity) return KRNErrDataOverflow;
  uint8_t *kept = reinterpret_cast<uint8_t *>(ctx->dataBase + ctx->dataCapacity - units);
  std::memmove(kept, text, static_cast<size_t>(len));
  KRN_RemoveObjects(ctx, nargin - 1, 1);
  const uint32_t capacity = ctx->dataCapacity;
  ctx->dataCapacity -= units;
  rc = KRNCompileSomeCode(ctx, reinterpret_cast<const char *>(kept), len, 0, nargin == 2 ? 1 : 0,
                          nargout == 1 ? 1 : 0, currentLibrary(ctx), 1, 1, 0, 1, 1, 1);
  ctx->dataCapacity = capacity;
  if (rc == 0) KRNFrameAt(ctx, ctx->currentFrame)->sandbox = 1;
  return rc;
}

int32_t XF_SandboxTrust(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin != 1) return KRNErrIllegal;
  char name[KRNVarNameBytes + 1] = {};
  int32_t len = 0, lib = currentLibrary(ctx);
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (krn::isBinary(d[0]) && d[2] == KRNTagFunctionRef) {
    const uint8_t *data = krn::dataAt(ctx, 0);
    uint16_t n = 0, refLib = 0;
    std::memcpy(&n, data, 2);
    std::memcpy(&refLib, data + 2, 2);
    if (n > KRNVarNameBytes) return 121;
    std::memcpy(name, data + 4, n);
    len = n;
    lib = refLib;
  } else if (const int32_t rc = KRN_GetString(ctx, 0, reinterpret_cast<uint8_t *>(name), sizeof name, &len)) {
    return rc == KRNErrObjectTooLarge ? 121 : rc;
  }
  const int32_t fn = KRNGetFunctionIndex(ctx, name, len, nullptr, 0, lib, 1, nullptr);
  if (fn < 0) return 121;
  KRN_RemoveObjects(ctx, 0, 1);
  if (KRNRecordAt(ctx, fn)->code <= 0) {
    (void)KRNAddUserFunctionById(ctx, fn, nullptr, 0, 1, 0, 0);
    if (KRNRecordAt(ctx, fn)->code <= 0) return 121;
  }
  ctx->codeBase[KRNRecordAt(ctx, fn)->code] |= KRNCodeTrusted;
  return 0;
}
