// Evaluation and function values: eval, feval and builtin, str2fun and fun2str, and the engine
// service that turns a name string into a function reference.
//
// None of these bodies runs the callee: eval compiles its text into a new frame, feval and
// builtin prepare the call of a name, a function reference or an inline function, and each
// leaves the context's code reference and program counter at the callee's first instruction.
// The machine stored its own program counter (past the calling instruction) before the call, so
// the new frame resumes the caller when it ends. Names are resolved in the library context of
// the calling frame, except for a reference, which carries its own. Nothing is kept here; the
// text that eval compiles lives at the far end of the data stack, whose capacity is lowered
// while the compiler runs so that nothing overwrites it.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kMaxFunctionName = 32; // longer names are cut before the lookup

// 43 from a string conversion means "not a string": the body refuses the operand (44), so that
// the machine may try a method of an object operand.
int32_t refusedType(int32_t rc) { return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc; }

// The binary tag of the value at depth, or -1 for a value that is not binary data.
int32_t binaryTag(KRNContext *ctx, int32_t depth) {
  return krn::isBinary(krn::flagsAt(ctx, depth)) ? static_cast<int32_t>(krn::auxAt(ctx, depth))
                                                 : -1;
}

// Copies the name of the function reference at depth (at most 32 bytes, NUL-terminated) and its
// library. False when the reference's data is malformed.
bool referenceName(KRNContext *ctx, int32_t depth, char name[kMaxFunctionName + 1], int32_t *lib) {
  const uint64_t bytes = 8 * uint64_t{krn::sizeAt(ctx, depth)};
  if (bytes < 4) return false;
  const uint8_t *data = krn::dataAt(ctx, depth);
  uint16_t n = 0, refLib = 0;
  std::memcpy(&n, data, 2);
  std::memcpy(&refLib, data + 2, 2);
  if (4 + uint64_t{n} > bytes) return false;
  const int32_t kept = n > kMaxFunctionName ? kMaxFunctionName : n;
  std::memcpy(name, data + 4, static_cast<size_t>(kept));
  name[kept] = 0;
  *lib = refLib;
  return true;
}

// Starts the inline function at depth nargin with the nargin values above it as its arguments:
// a frame in inline mode (its captured values become the first argument) owns the inline value,
// and the program counter goes to the first instruction of its code.
int32_t startInline(KRNContext *ctx, int32_t lib, int32_t nargin, int32_t nargout) {
  const KRNCodePosition caller{ctx->codeRef, ctx->pc};
  const int32_t rc = KRNNewStackFrame(ctx, &caller, nullptr, lib, 0, nargout, nargin, 1, 0, 0);
  if (rc != KRNOk) return rc;
  // The arguments are in the frame's slots now; the inline value is the one value above it.
  const uint32_t start = krn::dataStartAt(ctx, 0);
  const uint8_t *data = reinterpret_cast<const uint8_t *>(ctx->dataBase + start);
  KRNCodeHeader h;
  std::memcpy(&h, data + 2, sizeof h);
  const uint32_t first =
      8 + 2u * h.nargin + ((h.flags & KRNCodeNoNames) ? 0u : 32u * h.variables);
  ctx->codeRef = KRNCodeDataStack;
  ctx->execState = 0;
  ctx->errorFunction = -1;
  ctx->pc = 8 * start + 2 + first;
  return KRNOk;
}

// The name string at depth as at most 32 bytes; 44 for a value that is no string, 204 for an
// empty one. The string is narrowed to bytes in place.
int32_t nameFromString(KRNContext *ctx, int32_t depth, char name[kMaxFunctionName + 1]) {
  uint8_t *chars = nullptr;
  int32_t len = 0;
  const int32_t rc = KRN_ConvertStringInPlace(ctx, depth, &chars, &len);
  if (rc != KRNOk) return refusedType(rc);
  if (len <= 0) return KRNErrNullName;
  const int32_t kept = len > kMaxFunctionName ? kMaxFunctionName : len;
  std::memcpy(name, chars, static_cast<size_t>(kept));
  name[kept] = 0;
  return KRNOk;
}

} // namespace

int32_t KRN_ConvertStringToFunRef(KRNContext *ctx, int32_t depth, int32_t libIndex) {
  if (depth < 0 || ctx->descTop < 3u * static_cast<uint32_t>(depth + 1)) return KRNErrIllegal;
  uint8_t *chars = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringInPlace(ctx, depth, &chars, &len);
  if (rc != KRNOk) return rc;
  // The reference is pushed above everything, so its copy of the name never overlaps the string.
  rc = KRN_PushFunctionRef(ctx, reinterpret_cast<const char *>(chars), len, libIndex);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, depth + 1, 1);
  if (depth > 0) KRN_RollObjectsN(ctx, depth + 1, depth);
  return KRNOk;
}

int32_t MS_str2fun(KRNContext *ctx, int32_t library) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  return refusedType(KRN_ConvertStringToFunRef(ctx, 0, library));
}

int32_t MS_fun2str(KRNContext *ctx) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  const int32_t tag = binaryTag(ctx, 0);
  const uint8_t *text = nullptr;
  int32_t len = 0;
  if (tag == KRNTagInlineFunction) {
    if (KRNGetInline(ctx, 0, nullptr, &text, &len, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  } else if (tag == KRNTagFunctionRef) {
    const uint64_t bytes = 8 * uint64_t{krn::sizeAt(ctx, 0)};
    const uint8_t *data = krn::dataAt(ctx, 0);
    uint16_t n = 0;
    if (bytes < 4) return KRNErrWrongArgTypes;
    std::memcpy(&n, data, 2);
    if (4 + uint64_t{n} > bytes) return KRNErrWrongArgTypes;
    text = data + 4;
    len = n;
  } else {
    return KRNErrWrongArgTypes;
  }
  // The string is pushed above the function value, so the text it copies stays intact; the
  // text is kept encoded as the compiler read it.
  const int32_t rc = KRN_PushByteString(ctx, len, text);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_feval(KRNContext *ctx, int32_t builtinOnly, int32_t library, int32_t nargin,
                 int32_t nargout) {
  if (nargin < 1) return KRNErrTooFewArgin;
  if (ctx->descTop < 3u * static_cast<uint32_t>(nargin)) return KRNErrIllegal;
  const int32_t depth = nargin - 1; // the function value, below its arguments
  const int32_t tag = builtinOnly ? -1 : binaryTag(ctx, depth);
  if (tag == KRNTagInlineFunction) return startInline(ctx, library, depth, nargout);

  char name[kMaxFunctionName + 1] = {};
  int32_t lib = library;
  bool sandboxed = false;
  if (tag == KRNTagFunctionRef) {
    if (!referenceName(ctx, depth, name, &lib)) return KRNErrWrongArgTypes;
    if (name[0] == 0) return KRNErrNullName;
    sandboxed = KRNFunctionRefSandboxed(krn::dataAt(ctx, depth), 8 * uint64_t{krn::sizeAt(ctx, depth)});
  } else {
    const int32_t rc = nameFromString(ctx, depth, name);
    if (rc != KRNOk) return rc;
  }
  KRN_RemoveObjects(ctx, depth, 1);
  return KRNExecReferencedFunction(ctx, name, lib, depth, nargout, builtinOnly ? 1 : 0, sandboxed);
}

int32_t MS_eval(KRNContext *ctx, int32_t library, int32_t nargout) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  uint8_t *bytes = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringToBytes(ctx, 0, false, &bytes, &len);
  if (rc != KRNOk) return refusedType(rc);
  // The text goes to the far end of the data stack, out of reach of the compiler's buffers.
  const uint32_t units = static_cast<uint32_t>((int64_t{len} + 7) / 8);
  if (uint64_t{ctx->dataTop} + units > ctx->dataCapacity) return KRNErrDataOverflow;
  char *text = reinterpret_cast<char *>(ctx->dataBase + (ctx->dataCapacity - units));
  if (len > 0) std::memmove(text, bytes, static_cast<size_t>(len));
  krn::popValue(ctx);
  if (nargout < 0) {
    if ((rc = KRN_PushVoid(ctx)) != KRNOk) return rc;
    nargout = 0;
  }
  const uint32_t capacity = ctx->dataCapacity;
  const KRNCodePosition caller{ctx->codeRef, ctx->pc};
  const int32_t callerFrame = ctx->currentFrame;
  ctx->dataCapacity -= units;
  rc = KRNCompileSomeCode(ctx, text, len, nargout, 0, 0, library, 0, 1, 1, 0, 0, 1);
  ctx->dataCapacity = capacity;
  // A text that does not compile is an error of the calling code, at its place (unless the
  // failure unwound the caller's frame as well).
  if (rc != KRNOk && ctx->currentFrame == callerFrame) {
    ctx->codeRef = caller.codeRef;
    ctx->pc = caller.pc;
  }
  return rc;
}
