// What the machine does with an error an instruction answered: retry the operation as a method
// of an object operand (or again on doubles when integer, char or logical operands were not
// handled), record and activate the message, let the innermost active try catch it, and
// otherwise stop the run and write the message with the chain of calls that led to it. Also
// the try instruction, which arms or disarms the catch target of the current frame.
//
// Owns no memory: the message lives in the context's pending and active heap blocks, catch
// targets in frame words 3 to 5 (code reference, offset, values kept). Invariant: the active
// message after an error is always the one for that error, whether caught or displayed, so
// that `lasterr` inside a catch block and after an uncaught error answers the same text.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/language_tables.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"
#include "vm/errors.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kMessageBuffer = 124;      // message text built when the code stored none
constexpr int32_t kMaxChainFrames = 1000000; // bound of the call-chain walk
constexpr int32_t kUserError = 10;
constexpr int32_t kBusyHandler = 402;        // a handler that was busy: dropped silently

// Codes with which a body or variable instruction says it does not handle an operand's type.
bool isRetryCode(int32_t code) {
  switch (code) {
  case 35: case 37: case 38: case 39: case 40: case 44:
    return true;
  default:
    return false;
  }
}

bool isDisplayOpcode(int32_t opcode) { return opcode >= 92 && opcode <= 94; }

// An object: a list-family value whose kind word is above 4 (then the class-name id).
bool isObjectAt(KRNContext *ctx, int32_t depth) {
  const uint32_t flags = krn::flagsAt(ctx, depth);
  return (flags & KRNFlagList) != 0 && (flags & KRNFlagVarRef) == 0 && krn::auxAt(ctx, depth) > 4;
}

int32_t binaryTagAt(KRNContext *ctx, int32_t depth) {
  const uint32_t flags = krn::flagsAt(ctx, depth);
  if ((flags & (KRNFlagBinary | KRNFlagList | KRNFlagVarRef)) != KRNFlagBinary) return 0;
  return static_cast<int32_t>(krn::auxAt(ctx, depth));
}

// The failing opcode's name for the error token: the built-in's name, an operator's symbol,
// or an extension function's name; nothing for the machine's own opcodes.
void recordToken(KRNContext *ctx, int32_t opcode) {
  char name[32];
  KRNGetFnOrOpName(ctx, opcode, 1, name);
  std::memset(ctx->errorToken, 0, KRNErrorTokenSize);
  std::memcpy(ctx->errorToken, name, sizeof name < KRNErrorTokenSize ? sizeof name : KRNErrorTokenSize);
  ctx->errorToken[KRNErrorTokenSize - 1] = 0;
}

// "class::method" as the token of a method that failed or was not found.
void recordMethodToken(KRNContext *ctx, int32_t classId, const char *method) {
  int32_t len = 0;
  const char *cls = KRNNameAt(ctx, static_cast<int32_t>(classId), &len);
  char token[KRNErrorTokenSize] = {};
  int32_t pos = 0;
  for (int32_t i = 0; cls != nullptr && i < len && pos < 28; ++i) token[pos++] = cls[i];
  for (const char *s = "::"; *s && pos < KRNErrorTokenSize - 1; ++s) token[pos++] = *s;
  for (const char *s = method; *s && pos < KRNErrorTokenSize - 1; ++s) token[pos++] = *s;
  std::memcpy(ctx->errorToken, token, KRNErrorTokenSize);
}

int32_t currentLibrary(KRNContext *ctx) {
  return ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->library : 0;
}

// Retry outcomes: the operation goes on elsewhere (0), or the error to report.
constexpr int32_t kNoRetry = -1;

// A method of an extension type: the first record, over all tables in list order, of that type
// tag and name whose argument limits (signed bytes, bit 64 of a maximum meaning any) accept the
// call. It runs with the operands in place and the program counter after the failing
// instruction. kNoRetry when no record fits.
int32_t retryExtensionMethod(KRNContext *ctx, int32_t tag, const char *method, int32_t nargin,
                             int32_t nargout, const KRNBytecode *after) {
  if (tag < static_cast<int32_t>(KRNTagFirstExtension)) return kNoRetry;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t i = 0; i < entry.count; ++i) {
      const KRNXFnStruct &rec = entry.table[i];
      const int32_t number = rec.number < 0 ? -rec.number : rec.number;
      if (number == 0 || rec.fn == nullptr || 6 + 128 * t + number != tag) continue;
      if (std::strncmp(rec.name, method, sizeof rec.name) != 0) continue;
      const int32_t minIn = static_cast<int8_t>(rec.minNargin), maxIn = static_cast<int8_t>(rec.maxNargin);
      const int32_t minOut = static_cast<int8_t>(rec.minNargout), maxOut = static_cast<int8_t>(rec.maxNargout);
      if (minIn > nargin || (nargin > maxIn && (maxIn & 64) == 0)) continue;
      if (nargout >= 0 && (minOut > nargout || (nargout > maxOut && (maxOut & 64) == 0))) continue;
      if (nargout < 0 && minOut > 1) continue;
      KRNChangeProgramCounterOffset(ctx, after);
      ctx->runningExtensionTag = tag;
      const int32_t pendingBefore = ctx->pendingMessage;
      const int32_t rc = rec.fn(ctx, nargin, nargout, rec.userData ? rec.userData : ctx->defaultClientData);
      // The failing instruction's own message no longer describes the error; one the method
      // stored does.
      if (rc != 0 && pendingBefore >= 0 && ctx->pendingMessage == pendingBefore) {
        KRNFreeVarData(ctx, pendingBefore);
        ctx->pendingMessage = -1;
      }
      return rc;
    }
  }
  return kNoRetry;
}

// Display instructions on an object call its class's "disp"; without one the value is shown
// plainly. after: the instruction following the failing one.
int32_t retryDisplay(KRNContext *ctx, const KRNBytecode *after) {
  if (ctx->descTop < 3) return kNoRetry;
  if (!isObjectAt(ctx, 0)) return retryExtensionMethod(ctx, binaryTagAt(ctx, 0), "disp", 1, 0, after);
  const int32_t classId = static_cast<int32_t>(krn::auxAt(ctx, 0));
  KRNChangeProgramCounterOffset(ctx, after);
  int32_t rc = KRN_ExecAnyFunction(ctx, "disp", currentLibrary(ctx), 1, 0, 1, 0, 1);
  if (rc == KRNErrUndefinedFunOrVar) {
    rc = MS_display(ctx, 1, 1);
    if (rc == 0) KRNChangeProgramCounterOffset(ctx, after);
  }
  if (rc != 0) recordMethodToken(ctx, classId, "disp");
  return rc;
}

// An operator or built-in call: a method of the first object operand from the deepest, or the
// same instruction again after converting typed numeric, char and logical operands to double.
int32_t retryCall(KRNContext *ctx, const KRNBytecode *instr, const KRNBytecode *after) {
  int32_t nargin = 0;
  int32_t nargout = 0;
  if (KRNGetInstrNargs(instr, &nargin, &nargout) != 0 || nargin < 1) return kNoRetry;
  if (nargin * 3 > static_cast<int32_t>(ctx->descTop)) return kNoRetry;
  const int32_t opcode = KRNSignedWord(*instr);
  char method[33] = {};
  KRNGetFnOrOpName(ctx, opcode, 0, method);
  // A code raised on purpose names the user's error, not an operand type the body lacks.
  if (std::strcmp(method, "error") == 0 || std::strcmp(method, "rethrow") == 0) return kNoRetry;
  for (int32_t depth = nargin - 1; depth >= 0; --depth) {
    if (!isObjectAt(ctx, depth)) continue;
    if (method[0] == 0) return kNoRetry;
    const int32_t classId = static_cast<int32_t>(krn::auxAt(ctx, depth));
    KRNChangeProgramCounterOffset(ctx, after);
    int32_t rc = KRN_ExecAnyFunction(ctx, method, currentLibrary(ctx), nargin, nargout, 1, 0, 1);
    if (rc == KRNErrUndefinedFunOrVar && std::strcmp(method, "disp") == 0) {
      // disp of an object whose class has none: the plain display.
      rc = MS_display(ctx, 1, 1);
      if (rc == 0) KRNChangeProgramCounterOffset(ctx, after);
    }
    if (rc == KRNErrUndefinedFunOrVar) rc = KRNErrUndefinedFunction;
    if (rc != 0) recordMethodToken(ctx, classId, method);
    return rc;
  }
  int32_t tag = 0;
  for (int32_t depth = nargin - 1; depth >= 0 && tag == 0; --depth) tag = binaryTagAt(ctx, depth);
  if (tag >= static_cast<int32_t>(KRNTagFirstExtension))
    return method[0] ? retryExtensionMethod(ctx, tag, method, nargin, nargout, after) : kNoRetry;
  if (tag < static_cast<int32_t>(KRNTagTypedArray)) return kNoRetry;
  uint8_t changed = 0;
  const int32_t rc = KRN_NumToFloat(ctx, -nargin, false, &changed);
  if (rc != 0 && rc != KRNErrWrongType) return rc;
  if (rc != 0 || !changed) return kNoRetry;
  KRNChangeProgramCounterOffset(ctx, instr); // the same instruction, now on doubles
  return 0;
}

int32_t retryAsMethod(KRNContext *ctx, const KRNBytecode *instr) {
  if (instr == nullptr) return kNoRetry;
  const int32_t opcode = KRNSignedWord(*instr);
  const KRNBytecode *after = instr + KRNGetInstrLength(instr);
  if (isDisplayOpcode(opcode)) return retryDisplay(ctx, after);
  if (opcode >= 98 && opcode <= 113) return kNoRetry; // field, index and end access: no classes yet
  return retryCall(ctx, instr, after);
}

// The message of the error becomes the active one (what `lasterr` answers).
void activateMessage(KRNContext *ctx, int32_t code) {
  if (ctx->pendingMessage < 0) {
    uint8_t text[kMessageBuffer];
    int32_t len = 0;
    KRN_GetErrorMessage(ctx, code, 1, text, kMessageBuffer, &len);
    if (ctx->pendingMessage < 0) KRN_SetErrorMessage(ctx, code, text, len, 0);
  }
  KRNActivateErrorMessage(ctx);
}

void writeText(KRNContext *ctx, const char *text, int32_t len) {
  KRN_Write(ctx, 2, reinterpret_cast<const uint8_t *>(text), len);
}
void writeText(KRNContext *ctx, const char *text) {
  writeText(ctx, text, static_cast<int32_t>(std::strlen(text)));
}

void writeRecursion(KRNContext *ctx, int32_t repeats) {
  KRN_WriteReal(ctx, 2, repeats + 1);
  writeText(ctx, " recursive calls");
  KRN_WriteEol(ctx, 2);
}

// "-> library/class::name;line" for one frame of the chain (nothing for frames of no function).
void writeChainLine(KRNContext *ctx, const KRNCallFrame *frame) {
  const int32_t fn = frame->function;
  if (fn < 0 && fn != -2) return;
  writeText(ctx, "-> ");
  if (fn == -2) {
    writeText(ctx, "(inline)");
  } else {
    if (fn < ctx->functionCount) {
      const int32_t *rec = KRNFunctionRecordAt(ctx, fn);
      const int32_t library = rec[0] < 0 ? (rec[1] & 0x3fffffff) : 0;
      if (library != 0) {
        const char *name = nullptr;
        int32_t len = 0;
        KRNGetFunctionName(ctx, library, &name, &len);
        writeText(ctx, name, len);
        writeText(ctx, static_cast<uint32_t>(rec[1]) >> 31 ? "/." : "/");
      }
    }
    if (frame->classId != 0) {
      int32_t len = 0;
      const char *cls = KRNNameAt(ctx, frame->classId, &len);
      if (cls != nullptr) {
        writeText(ctx, cls, len);
        writeText(ctx, "::");
      }
    }
    const char *name = nullptr;
    int32_t len = 0;
    KRNGetFunctionName(ctx, fn, &name, &len);
    writeText(ctx, name, len);
  }
  writeText(ctx, ";");
  KRN_WriteReal(ctx, 2, frame->line);
  KRN_WriteEol(ctx, 2);
}

} // namespace

int32_t NInd2NStackInd(int32_t n, uint32_t mask) {
  if (n <= 0) return n;
  int32_t colons = 0;
  for (int32_t i = 0; i < n && i < 32; ++i) colons += (mask >> i) & 1u;
  return n - colons;
}

void KRN_DisplayErrorMessageWithContext(KRNContext *ctx, int32_t code) {
  KRN_DisplayErrorMessage(ctx, code, 0);
  int32_t index = ctx->currentFrame;
  if (index < 0) return;
  const KRNCallFrame *frame = KRNFrameAt(ctx, index);
  // A distance of 0 would name the same frame again: the chain ends there.
  if (frame->distance <= 0 || frame->callerRef == 0) return;
  index -= frame->distance;
  if (index < 0 || KRNFrameAt(ctx, index)->callerRef == 0) return;
  int32_t repeats = 0;
  int32_t lastFunction = 0;
  int32_t lastLine = 0;
  bool first = true;
  for (int32_t walked = 0; index >= 0 && walked < kMaxChainFrames; ++walked) {
    frame = KRNFrameAt(ctx, index);
    if (frame->callerRef == 0) break;
    const bool shown = frame->function >= 0 || frame->function == -2;
    // Frames that show no line (code without line information) are not counted as
    // repetitions either: a count would stand without the line it repeats.
    if (shown && !first && frame->function == lastFunction && frame->line == lastLine) {
      ++repeats;
    } else {
      if (repeats > 0) writeRecursion(ctx, repeats);
      repeats = 0;
      writeChainLine(ctx, frame);
    }
    first = false;
    lastFunction = frame->function;
    lastLine = frame->line;
    if (frame->distance <= 0) break;
    index -= frame->distance;
  }
  if (repeats > 0) writeRecursion(ctx, repeats);
}

int32_t KRNSetCatchHandler(KRNContext *ctx, const KRNBytecode *operands) {
  if (ctx->currentFrame < 0) return 0;
  const int32_t offset = KRNSignedWord(operands[0]);
  KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  if (offset >= 1) {
    const uint32_t savedPc = ctx->pc;
    KRNChangeProgramCounterOffset(ctx, operands + 2 + offset);
    frame->catchRef = ctx->codeRef;
    frame->catchPC = static_cast<int32_t>(ctx->pc);
    ctx->pc = savedPc;
  } else {
    frame->catchRef = 0;
  }
  frame->catchKeep = operands[1];
  return 0;
}

int32_t KRNRaiseError(KRNContext *ctx, int32_t code, const KRNBytecode *instr, int32_t nested,
                      int32_t nestedMark) {
  if (ctx->errorFunction < 0 && ctx->errorLine <= 0) KRN_SetErrorInfo(ctx, code, 0);
  ctx->errorCode = code;
  const bool cancel = code == KRNCancelHalt;
  if (instr != nullptr && ctx->errorToken[0] == 0 && code != kUserError && !cancel)
    recordToken(ctx, KRNSignedWord(*instr));
  if (!nested && isRetryCode(code)) {
    const int32_t rc = retryAsMethod(ctx, instr);
    if (rc == 0) return 0;
    if (rc != kNoRetry) {
      code = rc;
      ctx->errorCode = code;
    }
  }
  activateMessage(ctx, code);
  if (!nested && KRNErrorIsCatchable(code)) {
    KRNCatchTarget target{};
    if (KRNCatch(ctx, KRNSandboxOnlyCatch(code) ? 1 : 0, &target)) {
      ctx->codeRef = target.codeRef;
      ctx->execState = 0;
      ctx->pc = target.pc;
      return 0;
    }
  }
  if (code != kBusyHandler) KRN_DisplayErrorMessageWithContext(ctx, code);
  if (!nested)
    KRN_CleanStack(ctx, 0);
  else if (nestedMark > 0)
    KRN_CleanStack(ctx, nestedMark);
  ctx->codeRef = KRNCodeNone;
  return code;
}
