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
#include "compiler/compiler.h"
#include "compiler/language_tables.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"
#include "vm/errors.h"
#include "vm/indexed_access.h"
#include "vm/variable_instructions.h"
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

// The method record of an extension type: the first record, over all tables in list order, of
// that type tag and name whose argument limits (signed bytes, bit 64 of a maximum meaning any)
// accept the call; g receives its global index. Null when no record fits.
const KRNXFnStruct *findExtensionMethod(KRNContext *ctx, int32_t tag, const char *method, int32_t nargin,
                                        int32_t nargout, int32_t *g) {
  if (tag < static_cast<int32_t>(KRNTagFirstExtension)) return nullptr;
  int32_t global = 0;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t i = 0; i < entry.count; ++i, ++global) {
      const KRNXFnStruct &rec = entry.table[i];
      const int32_t number = rec.number < 0 ? -rec.number : rec.number;
      if (number == 0 || rec.fn == nullptr || 6 + 128 * t + number != tag) continue;
      if (std::strncmp(rec.name, method, sizeof rec.name) != 0) continue;
      const int32_t minIn = static_cast<int8_t>(rec.minNargin), maxIn = static_cast<int8_t>(rec.maxNargin);
      const int32_t minOut = static_cast<int8_t>(rec.minNargout), maxOut = static_cast<int8_t>(rec.maxNargout);
      if (minIn > nargin || (nargin > maxIn && (maxIn & 64) == 0)) continue;
      if (nargout >= 0 && (minOut > nargout || (nargout > maxOut && (maxOut & 64) == 0))) continue;
      if (nargout < 0 && minOut > 1) continue;
      *g = global;
      return &rec;
    }
  }
  return nullptr;
}

// Calls an extension method with the program counter after the failing instruction and the
// type's tag running. The failing instruction's own message no longer describes an error the
// method answers; one the method stored does.
int32_t callExtensionMethod(KRNContext *ctx, const KRNXFnStruct *rec, int32_t tag, int32_t nargin,
                            int32_t nargout) {
  ctx->runningExtensionTag = tag;
  const int32_t pendingBefore = ctx->pendingMessage;
  const int32_t rc = rec->fn(ctx, nargin, nargout, rec->userData ? rec->userData : ctx->defaultClientData);
  if (rc != 0 && pendingBefore >= 0 && ctx->pendingMessage == pendingBefore) {
    KRNFreeVarData(ctx, pendingBefore);
    ctx->pendingMessage = -1;
  }
  return rc;
}

// A method of an extension type run with the operands in place. kNoRetry when no record fits.
int32_t retryExtensionMethod(KRNContext *ctx, int32_t tag, const char *method, int32_t nargin,
                             int32_t nargout, const KRNBytecode *after) {
  int32_t g = 0;
  const KRNXFnStruct *rec = findExtensionMethod(ctx, tag, method, nargin, nargout, &g);
  if (rec == nullptr) return kNoRetry;
  KRNChangeProgramCounterOffset(ctx, after);
  return callExtensionMethod(ctx, rec, tag, nargin, nargout);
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

// ---- Indexing instructions retried as subsref, subsasgn, end and their kin ----------------------

enum class Kind { Reference, End, Assignment };

struct IndexingRetry {
  const char *method;
  int32_t nargin;
  int32_t nargout; // for matching extension records; class methods are called with 1
  Kind kind;
  int32_t depth;   // of the object operand (or its variable reference)
};

bool indexingRetry(const KRNBytecode *instr, IndexingRetry *r) {
  const int32_t opcode = KRNSignedWord(*instr);
  const KRNBytecode *after = instr + KRNGetInstrLength(instr);
  const int32_t w0 = instr[1], w1 = instr[2];
  switch (opcode) {
  case KRNOpField:
  case KRNOpFieldByValue:
  case KRNOpBraceIndex: {
    const bool assigns = *after == KRNOpRefStore;
    *r = {assigns ? "subsasgn" : "subsref", assigns ? 3 : 2, 1, assigns ? Kind::Assignment : Kind::Reference,
          opcode == KRNOpField ? 0 : opcode == KRNOpFieldByValue ? 1 : NInd2NStackInd(w0, static_cast<uint32_t>(w1))};
    return true;
  }
  case KRNOpIndexValue:
  case KRNOpRefIndex:
    *r = {"subsref", 2, KRNSignedWord(instr[3]), Kind::Reference, NInd2NStackInd(w0, static_cast<uint32_t>(w1))};
    return true;
  case KRNOpRefIndexStore:
    *r = {"subsasgn", 3, 1, Kind::Assignment, NInd2NStackInd(w0, static_cast<uint32_t>(w1))};
    return true;
  case KRNOpIndexBeginning:
  case KRNOpIndexEnd:
  case KRNOpIndexMatrixRow:
  case KRNOpIndexMatrixCol: {
    static const char *const names[] = {"beginning", "end", "matrixrow", "matrixcol"};
    *r = {names[opcode - KRNOpIndexBeginning], 3, 1, Kind::End, w0};
    return true;
  }
  default:
    return false;
  }
}

int32_t pushText(KRNContext *ctx, const char *text) {
  return KRN_PushString(ctx, static_cast<int32_t>(std::strlen(text)), reinterpret_cast<const uint8_t *>(text));
}

// Adds the value on the top to the struct below it as field name (a new struct when below is
// none: first set).
int32_t addField(KRNContext *ctx, const char *name, bool first) {
  return KRN_MakeList(ctx, 1, !first, reinterpret_cast<const uint8_t *>(name), static_cast<int32_t>(std::strlen(name)));
}

// The list of the n indices of an indexing instruction, the m index values on the top replaced
// by it, colons given as ":".
int32_t pushSubscriptList(KRNContext *ctx, int32_t n, uint32_t mask) {
  const int32_t m = NInd2NStackInd(n, mask);
  int32_t rc = KRN_MakeList(ctx, m < 0 ? 0 : m, false, nullptr, 0);
  if (rc != 0 || m == n) return rc;
  int32_t next = 1;
  for (int32_t i = 0; i < n; ++i) {
    rc = i < 32 && ((mask >> i) & 1u) ? pushText(ctx, ":") : KRN_PushElFromList(ctx, i, next++);
    if (rc != 0) return rc;
  }
  if ((rc = KRN_MakeList(ctx, n, false, nullptr, 0)) != 0) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return 0;
}

// Replaces the operands above the object of instr (a field name value, or index values) by the
// subscript struct S, then a variable reference below S by the value it designates.
int32_t buildSubscript(KRNContext *ctx, const KRNBytecode *instr) {
  const int32_t opcode = KRNSignedWord(*instr);
  int32_t rc = 0;
  if (opcode == KRNOpField || opcode == KRNOpFieldByValue) {
    if ((rc = pushText(ctx, ".")) != 0 || (rc = addField(ctx, "type", true)) != 0) return rc;
    if (opcode == KRNOpField) {
      int32_t len = 0;
      const char *name = KRNNameAt(ctx, KRNSignedWord(instr[1]), &len);
      if ((rc = KRN_PushString(ctx, name ? len : 0, reinterpret_cast<const uint8_t *>(name ? name : ""))) != 0)
        return rc;
    } else {
      KRN_SwapObjects(ctx, 2);
    }
    if ((rc = addField(ctx, "subs", false)) != 0) return rc;
  } else {
    if ((rc = pushSubscriptList(ctx, instr[1], instr[2])) != 0 || (rc = addField(ctx, "subs", true)) != 0) return rc;
    if ((rc = pushText(ctx, opcode == KRNOpBraceIndex ? "{}" : "()")) != 0 || (rc = addField(ctx, "type", false)) != 0)
      return rc;
  }
  if (KRNRefWordsAt(ctx, 1) == nullptr) return 0;
  KRN_SwapObjects(ctx, 2);
  rc = MS_getvaluefromvarref(ctx);
  KRN_SwapObjects(ctx, 2);
  return rc;
}

// Brings the stack of a failing assignment instruction to (reference, value, object or its
// reference, name or index values): the reference stays below for the store after the method.
int32_t prepareAssignment(KRNContext *ctx, const KRNBytecode *instr) {
  const int32_t opcode = KRNSignedWord(*instr);
  int32_t rc = 0;
  switch (opcode) {
  case KRNOpField:
    KRN_RollObjectsN(ctx, 2, 1);
    return KRN_PickObjects(ctx, 1, 1);
  case KRNOpFieldByValue:
    if ((rc = KRN_PickObjects(ctx, 1, 1)) != 0) return rc;
    KRN_RollObjectsN(ctx, 4, 3);
    return 0;
  default: {
    const int32_t d = NInd2NStackInd(instr[1], instr[2]);
    if ((rc = KRN_PickObjects(ctx, d, 1)) != 0) return rc;
    KRN_RollObjectsN(ctx, d + 3, d + 2);
    return 0;
  }
  }
}

// The code that calls a subsasgn method (user function fn, or extension opcode) with
// (object, S, value) and stores its result through the reference below them.
int32_t pushAssignmentCall(KRNContext *ctx, const KRNBytecode *instr, int32_t fn, int32_t xopcode) {
  KRNBytecode code[8];
  int32_t k = 0;
  if (xopcode > 0) {
    code[k++] = static_cast<KRNBytecode>(xopcode);
  } else {
    code[k++] = KRNOpCallUser;
    code[k++] = static_cast<KRNBytecode>(fn);
  }
  code[k++] = 3;
  code[k++] = 1;
  code[k++] = 39; // the result goes above the reference
  code[k++] = 2;
  code[k++] = 1;
  const bool storesItself = KRNSignedWord(*instr) == KRNOpRefIndexStore;
  if (storesItself) code[k++] = KRNOpRefStore;
  return KRNPushAsmCode(ctx, code, k, 4, storesItself ? 0 : 2, 0, currentLibrary(ctx), 1);
}

// The arguments of an end-kind method: a copy of the object (dereferenced), then k and n.
int32_t pushEndArguments(KRNContext *ctx, const KRNBytecode *instr) {
  int32_t rc = KRN_PickObjects(ctx, instr[1], 1);
  if (rc == 0) rc = MS_getvaluefromvarref(ctx);
  if (rc == 0) rc = KRN_PushReal(ctx, instr[2]);
  if (rc == 0) rc = KRN_PushReal(ctx, instr[3]);
  return rc;
}

int32_t retryIndexing(KRNContext *ctx, const KRNBytecode *instr, const KRNBytecode *after) {
  IndexingRetry r;
  if (!indexingRetry(instr, &r) || r.depth < 0 || 3 * static_cast<uint64_t>(r.depth + 1) > ctx->descTop)
    return kNoRetry;
  const uint32_t classId = KRNGetObjectClass(ctx, r.depth);
  const int32_t tag = classId == 0 ? static_cast<int32_t>(KRNGetBinaryTag(ctx, r.depth)) : 0;
  int32_t g = 0;
  const KRNXFnStruct *rec = classId == 0 ? findExtensionMethod(ctx, tag, r.method, r.nargin, r.nargout, &g) : nullptr;
  if (classId == 0 && rec == nullptr) return kNoRetry;
  // The failing instruction's message (a field or variable it named) no longer describes an
  // error of the retry: that one is told by its code and the "class::method" token.
  if (ctx->pendingMessage >= 0) {
    KRNFreeVarData(ctx, ctx->pendingMessage);
    ctx->pendingMessage = -1;
  }
  KRNChangeProgramCounterOffset(ctx, after);
  int32_t rc = 0;
  switch (r.kind) {
  case Kind::Reference:
    rc = MakeSubsrefArgs(ctx, instr);
    break;
  case Kind::End:
    rc = MakeBegEndArgs(ctx, instr);
    break;
  case Kind::Assignment:
    rc = prepareAssignment(ctx, instr);
    if (rc == 0) rc = MakeSubsasgnArgs(ctx, instr);
    break;
  }
  if (rc != 0) return rc;
  if (rec != nullptr) {
    if (r.kind == Kind::Assignment) return pushAssignmentCall(ctx, instr, 0, KRNOpExtensionBase + g);
    return callExtensionMethod(ctx, rec, tag, r.nargin, 1);
  }
  if (r.kind == Kind::Assignment) {
    int32_t fn = -1, cls = 0;
    rc = KRNWhichFunction(ctx, r.method, currentLibrary(ctx), 3, 1, &fn, &cls, nullptr, nullptr, nullptr);
    if (rc == 0 && fn < 0) rc = KRNErrUndefinedFunction;
    if (rc == 0) rc = pushAssignmentCall(ctx, instr, fn, 0);
  } else {
    rc = KRN_ExecAnyFunction(ctx, r.method, currentLibrary(ctx), r.nargin, 1, 1, 0, 1);
  }
  if (rc == KRNErrUndefinedFunOrVar) rc = KRNErrUndefinedFunction;
  if (rc != 0) {
    recordMethodToken(ctx, static_cast<int32_t>(classId), r.method);
    if (ctx->pendingMessage >= 0) { // the lookup's own message names the method without its class
      KRNFreeVarData(ctx, ctx->pendingMessage);
      ctx->pendingMessage = -1;
    }
  }
  return rc;
}

int32_t retryAsMethod(KRNContext *ctx, const KRNBytecode *instr) {
  if (instr == nullptr) return kNoRetry;
  const int32_t opcode = KRNSignedWord(*instr);
  const KRNBytecode *after = instr + KRNGetInstrLength(instr);
  if (isDisplayOpcode(opcode)) return retryDisplay(ctx, after);
  if (opcode >= KRNOpField && opcode <= KRNOpRefIndexStore) return retryIndexing(ctx, instr, after);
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

int32_t MakeSubsrefArgs(KRNContext *ctx, const KRNBytecode *instr) {
  switch (KRNSignedWord(*instr)) {
  case KRNOpField: case KRNOpFieldByValue: case KRNOpIndexValue: case KRNOpBraceIndex: case KRNOpRefIndex:
    return buildSubscript(ctx, instr);
  default:
    return KRNErrPrivateField;
  }
}

int32_t MakeSubsasgnArgs(KRNContext *ctx, const KRNBytecode *instr) {
  switch (KRNSignedWord(*instr)) {
  case KRNOpField: case KRNOpFieldByValue: case KRNOpBraceIndex: case KRNOpElementField: case KRNOpRefIndexStore:
    break;
  default:
    return KRNErrPrivateField;
  }
  const int32_t rc = buildSubscript(ctx, instr);
  if (rc != 0) return rc;
  KRN_RollObjectsN(ctx, 3, 1); // (object, S, value)
  return 0;
}

int32_t MakeBegEndArgs(KRNContext *ctx, const KRNBytecode *instr) { return pushEndArguments(ctx, instr); }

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
  const bool catchable = KRNErrorIsCatchable(code);
  if (!nested) KRNUndoMadeVariables(ctx, catchable ? KRNCatchingFrame(ctx, KRNSandboxOnlyCatch(code) ? 1 : 0) : -1);
  if (!nested && catchable) {
    KRNCatchTarget target{};
    if (KRNCatch(ctx, KRNSandboxOnlyCatch(code) ? 1 : 0, &target)) {
      ctx->codeRef = target.codeRef;
      ctx->execState = 0;
      ctx->pc = target.pc;
      return 0;
    }
  }
  // A nested run hands its error to the extension function that started it, which returns it to
  // the outer run: that run catches it or shows it, once. An error the caller holds is kept for
  // it instead (it shows it unless it runs the code again).
  if (code != kBusyHandler && !nested) {
    if (KRNErrorHeld(ctx, code))
      ctx->heldError = code;
    else
      KRN_DisplayErrorMessageWithContext(ctx, code);
  }
  // Frames stopped in the debugger stay: an error in a command typed at the debugger's prompt
  // ends that command, not the suspended call.
  if (!nested)
    KRN_CleanStack(ctx, -1);
  else if (nestedMark > 0)
    KRN_CleanStack(ctx, nestedMark);
  ctx->codeRef = KRNCodeNone;
  return code;
}
