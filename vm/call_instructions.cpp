// Instructions that push a packed range (31), push the current frame's variables as a structure
// (117) and call through a function value with comma lists expanded (320). They are rare, so the
// execution loop reaches them through one call outside its hot path.
//
// The loop stores the program counter just after the opcode word before the call; each
// instruction here moves it past its own operands, and a call through a function value leaves
// it at the callee's first instruction instead. Nothing is kept between calls.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kOpRange = 31;       // [31, a, b, s]
constexpr int32_t kOpVariables = 117;  // [117]
constexpr int32_t kOpCallValue = 320;  // [320, n, nargout]
constexpr uint32_t kNotPlainDouble = 0x3e; // flags that make a value other than a double matrix

void skipOperands(KRNContext *ctx, const KRNBytecode *operands, int32_t words) {
  KRNChangeProgramCounterOffset(ctx, operands + words);
}

// [320, n, nargout]: the function value is on the top (usually a name string) or, when the top
// is the empty matrix that marks feval, the deepest of the other values.
int32_t callThroughValue(KRNContext *ctx, const KRNBytecode *operands) {
  const int32_t n = KRNSignedWord(operands[0]);
  const int32_t nargout = KRNSignedWord(operands[1]);
  if (n < 1 || ctx->descTop < 3u * static_cast<uint32_t>(n)) return KRNErrIllegal;
  const uint32_t *top = krn::descriptorAt(ctx, 0);
  int32_t values = n;
  if ((top[0] & kNotPlainDouble) == 0 && top[1] == 0) {
    krn::popValue(ctx);
    values = n - 1;
    if (values < 1) return KRNErrTooFewArgin;
  } else {
    KRN_RollObjectsN(ctx, n, n - 1);
  }
  int32_t args = 0;
  if (const int32_t rc = KRNExpandCommaLists(ctx, values - 1, &args)) return rc;
  skipOperands(ctx, operands, 2);
  return MS_feval(ctx, 0, KRN_GetCurrentLibrary(ctx), args + 1, nargout);
}

} // namespace

// The frame whose variables code of the current frame sees: the current one, or the nearest
// frame before it with locals when it has none and runs no function; -1 when there is none.
int32_t KRNVariableFrame(KRNContext *ctx) {
  int32_t index = ctx->currentFrame;
  while (index >= 0) {
    const KRNCallFrame *f = KRNFrameAt(ctx, index);
    if (f->locals > 0) return index;
    if (f->function >= 0) return -1; // a function without local variables
    index = KRNPreviousFrame(ctx, index);
  }
  return -1;
}

int32_t KRNCallAndDataInstruction(KRNContext *ctx, int32_t opcode, const KRNBytecode *operands) {
  switch (opcode) {
  case kOpRange: {
    const int32_t rc = MS_pushrange(ctx, KRNSignedWord(operands[0]), KRNSignedWord(operands[1]),
                                    KRNSignedWord(operands[2]), 0);
    if (rc == KRNOk) skipOperands(ctx, operands, 3);
    return rc;
  }
  case kOpVariables: {
    const int32_t rc = KRNVarToStruct(ctx);
    if (rc == KRNOk) skipOperands(ctx, operands, 0);
    return rc;
  }
  case kOpCallValue:
    return callThroughValue(ctx, operands);
  default:
    return KRNErrNotSupported;
  }
}
