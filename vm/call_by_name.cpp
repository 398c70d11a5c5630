// Calls prepared without compiling source text: a function called by name (a user function at
// its compiled code, an extension or built-in function through a tiny generated sequence), a
// function value called from an extension function, and a ready bytecode sequence. Each makes a
// new frame, points the program counter at the code to run and returns; the machine runs it.
//
// Generated and copied code lives on the data stack as a block {0, S, S} placed directly below
// the call's arguments, which stay above the frame for that code to use; its final 322 drops the
// frame, the block and whatever is left above the outputs.
#include <cstring>

#include "compiler/compiler.h"
#include "runtime/frames.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kNoSuchFunction = 122;
constexpr int32_t kUndefinedFunction = 121;
constexpr int32_t kTooManyOutputs = 126;
constexpr int32_t kNameTooLong = 200; // a function value naming more than 32 characters
constexpr uint32_t kCountFromOperand = 0x8000; // bit 15 of a built-in's nin / nout field
constexpr int32_t kAnyCount = 64;              // an extension record's "any" count

// Makes a frame without code header whose nargin arguments stay above it (the frame is moved
// below them) with extraLocals unset slots.
int32_t frameBelowArguments(KRNContext *ctx, const KRNCodePosition *callerRef, int32_t lib,
                            int32_t nargout, int32_t nargin, int32_t extraLocals) {
  if (nargin < 0 || ctx->descTop < 3u * static_cast<uint32_t>(nargin)) return KRNErrIllegal;
  const int32_t rc = KRNNewStackFrame(ctx, callerRef, nullptr, lib, 0, nargout, 0, 0, 0, 0);
  if (rc != 0) return rc;
  const uint32_t top = static_cast<uint32_t>(ctx->currentFrame);
  const uint32_t extra = static_cast<uint32_t>(extraLocals > 0 ? extraLocals : 0);
  if (uint64_t{ctx->descTop} + extra >= ctx->descCapacity) {
    ctx->currentFrame = KRNPreviousFrame(ctx, static_cast<int32_t>(top));
    ctx->descTop = top;
    return KRNErrStackOverflow;
  }
  KRNCallFrame header = *KRNFrameAt(ctx, static_cast<int32_t>(top));
  const uint32_t argWords = 3u * static_cast<uint32_t>(nargin);
  const uint32_t at = top - argWords;
  const uint32_t frameWords = KRNFrameHeaderWords + extra;
  uint32_t *desc = ctx->descBase;
  std::memmove(desc + at + frameWords, desc + at, 4 * size_t{argWords});
  const int32_t previous = header.distance >= 1 ? static_cast<int32_t>(top) - header.distance : -1;
  header.distance = previous >= 0 ? static_cast<int32_t>(at) - previous : -1;
  header.locals = static_cast<int32_t>(extra);
  std::memcpy(desc + at, &header, sizeof header);
  for (uint32_t k = 0; k < extra; ++k) desc[at + KRNFrameHeaderWords + k] = static_cast<uint32_t>(-1);
  ctx->currentFrame = static_cast<int32_t>(at);
  ctx->descTop = at + frameWords + argWords;
  return 0;
}

// Pushes words (and a final 322) as a code block below the nargin top values and points the
// program counter at it.
int32_t pushCodeBelowArguments(KRNContext *ctx, const KRNBytecode *words, uint32_t n,
                               int32_t nargin) {
  const uint32_t units = (2 * n + 2 + 7) / 8;
  if (ctx->dataTop + uint64_t{units} >= ctx->dataCapacity) return KRNErrDataOverflow;
  if (ctx->descTop + 3u >= ctx->descCapacity) return KRNErrStackOverflow;
  uint8_t *to = krn::dataTopAddress(ctx);
  std::memset(to, 0, 8 * size_t{units});
  if (n) std::memcpy(to, words, 2 * size_t{n});
  reinterpret_cast<KRNBytecode *>(to)[n] = KRNOpEndOfCode;
  krn::pushDescriptor(ctx, 0, units, units);
  KRN_RollObjectsN(ctx, nargin + 1, nargin);
  KRNFrameAt(ctx, ctx->currentFrame)->ownedValues = 1;
  ctx->codeRef = KRNCodeDataStack;
  ctx->execState = 0;
  ctx->pc = 8 * krn::dataStartAt(ctx, nargin);
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  return 0;
}

} // namespace

int32_t KRNStartUserFunction(KRNContext *ctx, int32_t fn, int32_t classId, int32_t nargin,
                             int32_t nargout, const KRNCodePosition *callerRef) {
  if (KRNRecordAt(ctx, fn)->code <= 0) {
    (void)KRNAddUserFunctionById(ctx, fn, nullptr, 0, 1, 0, 0); // may move the code area
    if (KRNRecordAt(ctx, fn)->code <= 0) return kUndefinedFunction;
  }
  const KRNFunctionRecord *rec = KRNRecordAt(ctx, fn);
  const int32_t code = rec->code;
  const int32_t library = static_cast<int32_t>(rec->info & KRNRecordLibraryMask);
  const int32_t rc = KRNNewStackFrame(ctx, callerRef, ctx->codeBase + code, library, classId,
                                      nargout, nargin, 0, 0, 0);
  if (rc != 0) return rc;
  ctx->codeRef = KRNCodeArea;
  ctx->execState = 0;
  ctx->errorFunction = -1;
  ctx->pc = 2 * static_cast<uint32_t>(code) + KRNFirstInstructionByte(ctx->codeBase + code);
  return 0;
}

namespace {

// Outputs to ask of a callee with output range [lo, hi]: K (the asked count, or the default
// when not given) and D values to drop when K is below the minimum.
int32_t outputPlan(int32_t nargout, int32_t lo, int32_t hi, int32_t *k, int32_t *drop) {
  *k = nargout >= 0 ? nargout : (lo >= 1 ? 1 : 0);
  *drop = 0;
  if (*k > hi) return kTooManyOutputs;
  if (*k < lo) {
    *drop = lo - *k;
    *k = lo;
  }
  return 0;
}

void builtinOutputRange(const KRNBuiltinRecord *b, int32_t *lo, int32_t *hi) {
  const uint32_t nout = static_cast<uint32_t>(b->nout);
  if (!(nout & kCountFromOperand)) {
    *lo = *hi = static_cast<int32_t>(nout);
    return;
  }
  *lo = static_cast<int32_t>(nout & 0x7f);
  *hi = ((nout >> 7) & 0x1ff) == 0x1ff ? 32767 : static_cast<int32_t>((nout >> 7) & 0x7f);
}

} // namespace

int32_t KRNPushAsmCode(KRNContext *ctx, const KRNBytecode *code, int32_t nWords, int32_t nargin,
                       int32_t nargout, int32_t extraLocals, int32_t lib, int32_t saveCallerPC) {
  const KRNCodePosition caller{ctx->codeRef, ctx->pc};
  int32_t rc = frameBelowArguments(ctx, saveCallerPC ? &caller : nullptr, lib,
                                   nargout < 0 ? 1 : nargout, nargin, extraLocals);
  if (rc != 0) return rc;
  rc = pushCodeBelowArguments(ctx, code, static_cast<uint32_t>(nWords), nargin);
  if (rc != 0) KRNRemoveStackFrame(ctx);
  return rc;
}

int32_t KRN_ExecAnyFunction(KRNContext *ctx, const char *name, int32_t lib, int32_t nargin,
                            int32_t nargout, int32_t userOnly, int32_t noUserLookup,
                            int32_t saveCallerPC) {
  const KRNCodePosition caller{ctx->codeRef, ctx->pc};
  const KRNCodePosition *callerRef = saveCallerPC ? &caller : nullptr;
  int32_t fn = -1, classId = 0, opcode = -1;
  const KRNXFnStruct *xrec = nullptr;
  const KRNBuiltinRecord *builtin = nullptr;
  int32_t rc = KRNWhichFunction(ctx, name, lib, nargin, -1, noUserLookup ? nullptr : &fn, &classId,
                                &xrec, &opcode, &builtin);
  if (rc != 0) return rc;
  if (fn >= 0) return KRNStartUserFunction(ctx, fn, classId, nargin, nargout, callerRef);
  if (userOnly) return kNoSuchFunction;

  KRNBytecode words[8 + 64];
  uint32_t n = 0;
  int32_t k = 0, drop = 0;
  if (xrec != nullptr) {
    const int32_t hi = xrec->maxNargout == kAnyCount ? 32767 : xrec->maxNargout;
    if ((rc = outputPlan(nargout, xrec->minNargout, hi, &k, &drop)) != 0) return rc;
    words[n++] = static_cast<KRNBytecode>(opcode);
    words[n++] = static_cast<KRNBytecode>(nargin);
    words[n++] = static_cast<KRNBytecode>(k);
  } else if (builtin != nullptr) {
    int32_t lo = 0, hi = 0;
    builtinOutputRange(builtin, &lo, &hi);
    if ((rc = outputPlan(nargout, lo, hi, &k, &drop)) != 0) return rc;
    words[n++] = builtin->opcode;
    if (static_cast<uint32_t>(builtin->nin) & kCountFromOperand) words[n++] = static_cast<KRNBytecode>(nargin);
    if (static_cast<uint32_t>(builtin->nout) & kCountFromOperand) words[n++] = static_cast<KRNBytecode>(k);
  } else {
    return kNoSuchFunction;
  }
  if (drop > 64) return kTooManyOutputs;
  for (int32_t d = 0; d < drop; ++d) words[n++] = KRNOpDrop;
  if (nargout < 0 && k == 0) words[n++] = KRNOpVoid;
  if ((rc = frameBelowArguments(ctx, callerRef, lib, nargout < 0 ? 1 : nargout, nargin, 0)) != 0)
    return rc;
  if ((rc = pushCodeBelowArguments(ctx, words, n, nargin)) != 0) KRNRemoveStackFrame(ctx);
  return rc;
}

int32_t KRNExecReferencedFunction(KRNContext *ctx, const char *name, int32_t lib, int32_t nargin,
                                  int32_t nargout, int32_t noUserLookup, bool sandboxed) {
  const int32_t caller = ctx->currentFrame;
  if (!sandboxed || caller < 0) {
    const int32_t rc = KRN_ExecAnyFunction(ctx, name, lib, nargin, nargout, 0, noUserLookup, 1);
    if (rc == 0 && sandboxed) KRN_EnableSandbox(ctx);
    return rc;
  }
  // The new frame takes its sandbox flag from its caller's (a trusted function's clears it): the
  // caller's is set while the frame is built.
  const int32_t was = KRNFrameAt(ctx, caller)->sandbox;
  KRNFrameAt(ctx, caller)->sandbox = 1;
  const int32_t rc = KRN_ExecAnyFunction(ctx, name, lib, nargin, nargout, 0, noUserLookup, 1);
  KRNFrameAt(ctx, caller)->sandbox = was;
  return rc;
}

int32_t KRN_ExecUFnFromXFn(KRNContext *ctx, int32_t depth, int32_t nargin, int32_t nargout,
                           int32_t markRef) {
  if (KRN_CheckAbort(ctx)) return KRNCancelHalt;
  const int32_t lib = ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->library : 0;
  if (depth < 0 || ctx->descTop < 3u * static_cast<uint32_t>(depth + 1)) return KRNErrIllegal;
  const KRNCodePosition caller{ctx->codeRef, ctx->pc};
  char name[KRNVarNameBytes + 1] = {};
  int32_t len = 0;
  int32_t rc = KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(name), sizeof name, &len);
  bool called = false;
  if (rc == KRNErrObjectTooLarge) return kNameTooLong; // a string, but no name fits it
  if (rc == 0) {
    if (len > KRNVarNameBytes) return kNameTooLong;
    if (len == 0) return KRNErrNullName;
    rc = KRN_ExecAnyFunction(ctx, name, lib, nargin, nargout, 0, 0, 1);
    called = true;
  } else if (krn::isBinary(krn::flagsAt(ctx, depth))) {
    const uint32_t tag = krn::auxAt(ctx, depth);
    if (tag == KRNTagFunctionRef) {
      const uint8_t *data = krn::dataAt(ctx, depth);
      uint16_t n = 0, refLib = 0;
      std::memcpy(&n, data, 2);
      std::memcpy(&refLib, data + 2, 2);
      if (n > KRNVarNameBytes) return kNameTooLong;
      if (n == 0) return KRNErrNullName;
      std::memcpy(name, data + 4, n);
      name[n] = 0;
      const bool sandboxed = KRNFunctionRefSandboxed(data, 8 * uint64_t{krn::sizeAt(ctx, depth)});
      rc = KRNExecReferencedFunction(ctx, name, refLib, nargin, nargout, 0, sandboxed);
      called = markRef != 0;
    } else if (tag == KRNTagInlineFunction) {
      if ((rc = KRN_PickObjects(ctx, depth, 1)) != 0) return rc;
      KRN_RollObjectsN(ctx, nargin + 1, nargin);
      rc = KRNNewStackFrame(ctx, &caller, nullptr, lib, 0, nargout, nargin, 1, 0, 1);
      if (rc != 0) return rc;
      const uint8_t *data = krn::dataAt(ctx, 0); // the inline value, owned by the frame
      const uint16_t *header = reinterpret_cast<const uint16_t *>(data + 2);
      ctx->codeRef = KRNCodeDataStack;
      ctx->execState = 0;
      ctx->pc = 8 * krn::dataStartAt(ctx, 0) + 2 + KRNFirstInstructionByte(header);
      return 0;
    }
  }
  if (rc == 0 && called) KRNFrameAt(ctx, ctx->currentFrame)->fromExtension = 1;
  return rc;
}
