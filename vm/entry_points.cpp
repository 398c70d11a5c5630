// Compile-and-run entry points: a command line, or statements compiled as the code of a new
// frame. None of them runs anything: they leave a frame whose code block lies on the data stack
// just above it (owned by the frame, word 6), the code reference 3 and the program counter at
// the block's first word; the host then calls KRN_Execute while it answers 500. The block ends
// with 322, which drops the frame and its block and resumes the caller.
//
// While compiling, half of the free data stack is lent to the compiler as its output buffer; the
// code is then already where its block goes, so pushing the block is one descriptor.
#include <algorithm>
#include <cstring>

#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

// Points the machine at code about to be compiled at the data-stack top: the code reference is
// the data stack, the program counter its first unit, and half of the free units are reserved
// for the code (start: its first unit; half: the units reserved).
void beginCodeOnDataStack(KRNContext *ctx, uint32_t *start, uint32_t *half) {
  ctx->codeRef = KRNCodeDataStack;
  ctx->execState = 0;
  ctx->errorFunction = -1;
  *start = ctx->dataTop;
  ctx->pc = 8 * *start;
  *half = (ctx->dataCapacity - ctx->dataTop) / 2;
  ctx->dataTop += *half;
}

// Descriptor words that compiling len bytes of text needs free, besides its frame: the
// compiler's stack of open brackets and operators (seven words each), which follows the text's
// nesting, not its length; a text nested deeper than the room there is answers 181. A long
// text of values (a dump of a large array) needs no descriptor stack as long as itself.
constexpr uint64_t kCompileStackWords = 7 * 1024;
uint64_t compileRoom(int32_t len) {
  return std::min<uint64_t>(static_cast<uint64_t>(len), kCompileStackWords) + KRNFrameHeaderWords;
}

constexpr int32_t kVariableTableOverflow = 182;
constexpr uint32_t kKeepFreeWords = 1024; // descriptor words kept free when slots grow
constexpr uint32_t kNameWords = KRNVarNameBytes / 4;

bool isAnsName(const char *name) { return std::strncmp(name, "ans", KRNVarNameBytes) == 0; }

char *baseNames(KRNContext *ctx) {
  KRNCallFrame *f = KRNFrameAt(ctx, 0);
  return reinterpret_cast<char *>(KRNFrameSlots(f) + f->namedCapacity);
}

// Keeps, in order, the base workspace slots whose value is set, and slot 0 when named "ans".
void compactBaseWorkspace(KRNContext *ctx) {
  KRNCallFrame *f = KRNFrameAt(ctx, 0);
  int32_t *slots = KRNFrameSlots(f);
  char *names = baseNames(ctx);
  int32_t kept = 0;
  for (int32_t k = 0; k < f->locals; ++k) {
    if (slots[k] < 0 && !(k == 0 && isAnsName(names))) continue;
    if (kept != k) {
      slots[kept] = slots[k];
      std::memcpy(names + KRNVarNameBytes * kept, names + KRNVarNameBytes * k, KRNVarNameBytes);
    }
    ++kept;
  }
  for (int32_t k = kept; k < f->locals; ++k) {
    slots[k] = -1;
    std::memset(names + KRNVarNameBytes * k, 0, KRNVarNameBytes);
  }
  f->locals = kept;
}

// Makes room for `wanted` more variables in the named slots of the frame at index (the base
// workspace, or a frame made for code compiled with its own variables): new unset slots are
// inserted before the names, the names and whatever lies above the frame move up. True when it
// grew; the frame's slots and names are its own from then on.
bool growNamedSlots(KRNContext *ctx, int32_t index, int32_t wanted) {
  KRNCallFrame *f = KRNFrameAt(ctx, index);
  const int32_t capacity = f->namedCapacity;
  if (wanted <= capacity - f->locals) return false;
  int64_t g = int64_t{f->locals} + wanted - capacity;
  if (ctx->descTop + 9 * g + kKeepFreeWords >= ctx->descCapacity)
    g = (int64_t{ctx->descCapacity} - ctx->descTop - kKeepFreeWords) / 9;
  if (g <= 0) return false;
  uint32_t *desc = ctx->descBase + index;
  const uint32_t end = KRNFrameHeaderWords + 9 * static_cast<uint32_t>(capacity);
  // Values above the frame move up by 9g words; the names by g (after the g new slot words).
  std::memmove(desc + end + 9 * g, desc + end, 4 * size_t{ctx->descTop - index - end});
  const uint32_t namesAt = KRNFrameHeaderWords + static_cast<uint32_t>(capacity);
  std::memmove(desc + namesAt + g, desc + namesAt, 4 * size_t{kNameWords} * capacity);
  int32_t *slots = reinterpret_cast<int32_t *>(desc + KRNFrameHeaderWords);
  for (int64_t k = capacity; k < capacity + g; ++k) slots[k] = -1;
  std::memset(desc + namesAt + g + kNameWords * capacity, 0, 4 * size_t{kNameWords} * g);
  f->namedCapacity = capacity + static_cast<int32_t>(g);
  f->names = 0;
  ctx->descTop += static_cast<uint32_t>(9 * g);
  if (ctx->currentFrame > index) ctx->currentFrame += static_cast<int32_t>(9 * g);
  return true;
}

// A frame made for code of its own gets "ans" as slot 0 (unset) when it has a free slot and no
// slot bears that name yet; the other slots move up by one, names with them.
void insertAnsSlot(KRNContext *ctx, int32_t index) {
  KRNCallFrame *f = KRNFrameAt(ctx, index);
  const int32_t capacity = f->namedCapacity, used = f->locals;
  if (capacity <= used || f->names != 0) return;
  int32_t *slots = KRNFrameSlots(f);
  char *names = reinterpret_cast<char *>(slots + capacity);
  for (int32_t k = 0; k < used; ++k)
    if (isAnsName(names + KRNVarNameBytes * k)) return;
  std::memmove(slots + 1, slots, 4 * static_cast<size_t>(used));
  std::memmove(names + KRNVarNameBytes, names, KRNVarNameBytes * static_cast<size_t>(used));
  slots[0] = -1;
  std::memset(names, 0, KRNVarNameBytes);
  std::memcpy(names, "ans", 3);
  f->locals = used + 1;
}

struct Names {
  char *names = nullptr;
  uint32_t count = 0;
  uint32_t max = 0;
  bool base = false;
};

// Names of the scope the statements compile in: the base workspace's (which may grow), or those
// of the first enclosing frame with variables or a function, which the code may not extend.
Names scopeNames(KRNContext *ctx, bool slotsOnly = false) {
  Names n;
  if (ctx->currentFrame < 0) return n;
  if (!slotsOnly && KRNIsBaseWorkspace(ctx, ctx->currentFrame)) {
    KRNCallFrame *f = KRNFrameAt(ctx, 0);
    n = {baseNames(ctx), static_cast<uint32_t>(f->locals), static_cast<uint32_t>(f->namedCapacity), true};
    return n;
  }
  for (int32_t i = ctx->currentFrame; i >= 0; i = KRNPreviousFrame(ctx, i)) {
    KRNCallFrame *f = KRNFrameAt(ctx, i);
    if (!slotsOnly && KRNIsBaseWorkspace(ctx, i)) {
      // Code run from the command line (through frames without variables, such as eval's)
      // sees the base workspace, and may add variables up to its free capacity.
      n = {baseNames(ctx), static_cast<uint32_t>(f->locals), static_cast<uint32_t>(f->namedCapacity), true};
      return n;
    }
    if (f->locals <= 0 && (slotsOnly || f->function < 0)) continue;
    if (f->names == 0 && f->namedCapacity > 0)
      n.names = reinterpret_cast<char *>(KRNFrameSlots(f) + f->namedCapacity);
    else if (f->names == 0)
      n.names = reinterpret_cast<char *>(KRNFrameSlots(f) + KRNFrameSlotCount(f));
    else if (f->names > 0)
      n.names = reinterpret_cast<char *>(ctx->codeBase + f->names);
    else if (f->names < -1)
      n.names = reinterpret_cast<char *>(ctx->dataBase) - f->names;
    n.count = n.names ? static_cast<uint32_t>(f->locals) : 0;
    n.max = 0;
    return n;
  }
  return n;
}

bool hasReadfnHook(KRNContext *ctx) {
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t)
    for (int32_t i = 0; i < ctx->xfnTables[t].count; ++i)
      if (std::strncmp(ctx->xfnTables[t].table[i].name, "+readfn", 32) == 0) return true;
  return false;
}

// Pushes the code block of length words compiled at unit `at`, owned by the innermost frame.
int32_t pushCodeBlock(KRNContext *ctx, uint32_t words) {
  const uint32_t units = (2 * words + 7) / 8;
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  if (krn::dataExceeds(ctx, units)) return KRNErrDataOverflow;
  krn::pushDescriptor(ctx, 0, units, units);
  KRNFrameAt(ctx, ctx->currentFrame)->ownedValues = 1;
  return 0;
}

int32_t failCompile(KRNContext *ctx, int32_t rc) {
  ctx->codeRef = KRNCodeNone;
  return rc;
}

} // namespace

int32_t KRNCompileSomeCode(KRNContext *ctx, const char *text, int32_t len, int32_t nargout,
                           int32_t varsFromList, int32_t returnVars, int32_t lib,
                           int32_t frameFirst, int32_t resolveAfter, int32_t declareAlways,
                           uint8_t ansFlag, uint8_t skipFunctions, int32_t saveCallerPC) {
  KRNCodePosition caller{ctx->codeRef, ctx->pc};
  const KRNCodePosition *callerRef = saveCallerPC ? &caller : nullptr;
  const int32_t frameNargout = returnVars ? 1 : nargout;
  if (frameFirst) {
    const int32_t rc = KRNNewStackFrame(ctx, callerRef, nullptr, lib, 0, frameNargout, 0, 0,
                                        varsFromList ? 1 : 0, 0);
    if (rc != 0) return failCompile(ctx, rc);
  }
  // The growth request doubles on each round (16, 32, 64, ...): a text with n new variables
  // compiles O(log n) times, not n / 16 times.
  for (int32_t growth = 16;; growth = growth < (1 << 28) ? 2 * growth : growth) {
    bool grew = false;
    const bool atBase = ctx->currentFrame == 0 && KRNIsBaseWorkspace(ctx, 0);
    if (atBase) {
      compactBaseWorkspace(ctx);
      grew = growNamedSlots(ctx, 0, growth);
    } else if (frameFirst && ctx->currentFrame >= 0) {
      grew = growNamedSlots(ctx, ctx->currentFrame, growth);
    }
    Names names;
    if (frameFirst) {
      // The new frame's own variables (from the list, and the room made above) are the scope.
      if (ansFlag) insertAnsSlot(ctx, ctx->currentFrame);
      KRNCallFrame *f = KRNFrameAt(ctx, ctx->currentFrame);
      names = {reinterpret_cast<char *>(KRNFrameSlots(f) + f->namedCapacity),
               static_cast<uint32_t>(f->locals), static_cast<uint32_t>(f->namedCapacity), false};
    } else {
      names = scopeNames(ctx);
    }
    if (uint64_t{ctx->descTop} + compileRoom(len) >= ctx->descCapacity)
      return failCompile(ctx, KRNErrStackOverflow);
    if (!frameFirst) {
      const int32_t rc = KRNNewStackFrame(ctx, callerRef, nullptr, lib, 0, frameNargout, 0, 0, 0, 0);
      if (rc != 0) return failCompile(ctx, rc);
      if (names.base) names.names = baseNames(ctx); // the frame above does not move the base
    }
    uint32_t start = 0, half = 0;
    beginCodeOnDataStack(ctx, &start, &half);
    uint32_t codeLength = 0;
    uint32_t count = names.count;
    const uint8_t declare = (declareAlways || !resolveAfter || hasReadfnHook(ctx)) ? 1 : 0;
    int32_t rc = KRNCompile(ctx, static_cast<uint32_t>(lib), text, len, 0,
                            reinterpret_cast<uint16_t *>(ctx->dataBase + start),
                            half > 0 ? 4 * half - 1 : 0, &codeLength, names.names, &count,
                            names.max, -1, 1, returnVars ? 0 : nargout, nullptr, ansFlag, declare,
                            skipFunctions, 0);
    ctx->dataTop = start;
    if (rc == 0 && names.base) KRNFrameAt(ctx, 0)->locals = static_cast<int32_t>(count);
    if (rc == 0 && frameFirst)
      KRNFrameAt(ctx, ctx->currentFrame)->locals = static_cast<int32_t>(count);
    if (rc != 0) {
      if (atBase)
        KRN_CleanStack(ctx, 0); // drops the new frame with everything above the base workspace
      else if (!frameFirst)
        KRNRemoveStackFrame(ctx);
      if (rc == kVariableTableOverflow && grew) continue;
      return failCompile(ctx, rc);
    }
    if (returnVars) {
      uint16_t *code = reinterpret_cast<uint16_t *>(ctx->dataBase + start);
      if (codeLength == 0 || code[codeLength - 1] != KRNOpEndOfCode ||
          2 * (codeLength + 1) > 8 * size_t{half})
        return failCompile(ctx, KRNErrIllegal);
      code[codeLength - 1] = 117;
      code[codeLength++] = KRNOpEndOfCode;
    }
    if ((rc = pushCodeBlock(ctx, codeLength)) != 0) return failCompile(ctx, rc);
    if (resolveAfter) {
      rc = KRN_ResolveUndefinedFunctions(ctx, 0);
      if (rc == 200) KRN_SetErrorMessage(ctx, 0, nullptr, 0, 0); // surfaces when called
      if (rc != 0 && rc != 200) {
        KRN_RemoveObjects(ctx, 0, 1);
        KRNFrameAt(ctx, ctx->currentFrame)->ownedValues = 0;
        return failCompile(ctx, rc);
      }
    }
    return 0;
  }
}

namespace {

int32_t evalCommand(KRNContext *ctx, const char *text, int32_t len, uint8_t ansFlag, uint8_t sandboxed) {
  int32_t lib = 0;
  int32_t rc = 0;
  if (len < 0) len = static_cast<int32_t>(std::strlen(text));
  if (KRN_IsSuspended(ctx)) {
    bool blank = true;
    for (int32_t i = 0; i < len && blank; ++i) blank = text[i] == ' ' || text[i] == '\t';
    if (blank) {
      text = "dbstep";
      len = 6;
    }
    lib = KRNFrameAt(ctx, ctx->currentFrame)->library;
  } else {
    int32_t cli = 0;
    rc = KRN_AddLibrary(ctx, "_cli", 4, 1, &cli);
    if (rc == 0) rc = KRN_ResolveLibraries(ctx, cli, text, len, 1, 0, 0);
    if (rc == 0) rc = ResolveUse(ctx, 0, text, len, 1, 0, 0);
    if (rc != 0 && rc != 211) {
      KRN_DisplayErrorMessage(ctx, rc, 1);
      return rc;
    }
    rc = KRN_AddUserFunctions(ctx, cli, text, len, 1, sandboxed, 1, 1);
    // A missing definition surfaces when the function is called: its message must not stand in
    // for a later error of this command.
    if (rc == 200) KRN_SetErrorMessage(ctx, 0, nullptr, 0, 0);
    if (rc == 0 || rc == 200) rc = KRN_ResolveLibraries(ctx, 0, "use _cli", 8, 1, 0, 0);
    if (rc != 0) {
      if (ctx->pendingMessage < 0) {
        // This error's own text (with its position): the last error's message stays out of it.
        uint8_t buf[124];
        int32_t n = 0;
        KRN_GetErrorMessage(ctx, rc, 1, buf, sizeof buf, &n);
        KRN_SetErrorMessage(ctx, rc, buf, n, 0);
      }
      KRN_DisplayErrorMessage(ctx, rc, 1);
      return rc;
    }
    lib = cli;
  }
  const bool debugging = KRN_IsSuspended(ctx) != 0;
  rc = KRNCompileSomeCode(ctx, text, len, 0, 0, 0, lib, sandboxed, 1, 1, ansFlag, 1, 0);
  if (rc == 0) {
    // A command typed while stopped is the user's, not a call of the stopped function: a step
    // into calls ("dbstep in") must not stop at the command's own line.
    if (debugging && ctx->currentFrame >= 0) KRNFrameAt(ctx, ctx->currentFrame)->debugState = 0;
    if (sandboxed) KRN_EnableSandbox(ctx);
    ctx->errorCode = 0;
    return KRNNotFinished;
  }
  if (ctx->errorFunction < 0 && ctx->errorLine < 1) KRN_SetErrorInfo(ctx, rc, ctx->errorLine);
  KRN_CleanStack(ctx, -1);
  if (rc == KRNSuspended) return rc;
  KRN_DisplayErrorMessage(ctx, rc, 1);
  KRN_CleanStack(ctx, -1);
  return rc;
}

} // namespace

int32_t KRN_EvalCmdLineCommand(KRNContext *ctx, const char *text, int32_t len, uint8_t ansFlag) {
  ctx->refusedUnits = 0; // what an earlier command asked for does not stop this one's growth
  return evalCommand(ctx, text, len, ansFlag, 0);
}

int32_t KRNEvalSandboxedCommand(KRNContext *ctx, const char *text, int32_t len) {
  return evalCommand(ctx, text, len, 0, 1);
}

// ---------------------------------------------------------------------------------------------
// Expression lists and the check that makes code safe to run inside a running machine.

namespace {

// Instructions without side effects beyond their result, allowed in code that may run while
// the machine is already running (the first entry is not an instruction of the list).
constexpr uint16_t _safeInstr[] = {
    0,   1,   2,   3,   4,   5,   60,  204, 205, 206, 207, 208, 209, 210, 211, 212, 62,
    61,  83,  119, 127, 128, 233, 234, 238, 235, 304, 305, 274, 10,  6,   7,   11,  12,
    64,  13,  14,  19,  20,  21,  22,  23,  24,  27,  28,  303, 73,  63,  77,  78,  79,
    191, 285, 286, 287, 288, 296, 15,  16,  17,  18,  32,  33,  322, 329, 332};

bool safeInstruction(int32_t opcode) {
  for (size_t i = 1; i < sizeof _safeInstr / sizeof _safeInstr[0] && _safeInstr[i] != 332; ++i)
    if (_safeInstr[i] == opcode) return true;
  return false;
}

// An extension record is safe when it is a function of a trusted section, or when it stands for
// a built-in that is safe itself.
bool safeExtension(KRNContext *ctx, int32_t g) {
  if (g < 0) return false;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    if (g >= entry.count) {
      g -= entry.count;
      continue;
    }
    const KRNXFnStruct &rec = entry.table[g];
    if (rec.number < 0) {
      bool trusted = false;
      for (int32_t i = 0; i < g; ++i) {
        if (entry.table[i].name[0] == '!') trusted = true;
        if (entry.table[i].name[0] == '@') trusted = false;
      }
      return g > 0 && trusted;
    }
    for (const KRNBuiltinRecord *b = _krnbf; b->opcode != KRNBuiltinEndOpcode; ++b)
      if (std::strncmp(b->name, rec.name, sizeof b->name) == 0 && rec.name[sizeof b->name] == 0)
        return b->opcode == 0 || safeInstruction(b->opcode);
    return false;
  }
  return false;
}

} // namespace

int32_t KRN_CheckSimpleExpressions(KRNContext *ctx) {
  const KRNBytecode *pc = KRNGetProgramCounter(ctx);
  if (pc == nullptr) return 0;
  for (;; pc += KRNGetInstrLength(pc)) {
    const int32_t opcode = KRNSignedWord(*pc);
    if (opcode == KRNOpEndOfCode) break;
    if (opcode == 0) continue;
    if (opcode < 0) return 0;
    if (opcode <= 332 ? !safeInstruction(opcode) : !safeExtension(ctx, opcode - KRNOpExtensionBase))
      return 0;
  }
  ctx->execState = 1;
  return 1;
}

void KRN_RemoveCompiledExpression(KRNContext *ctx) {
  if (ctx->currentFrame < 0 || KRNIsBaseWorkspace(ctx, ctx->currentFrame)) return;
  KRNFrameAt(ctx, ctx->currentFrame)->nargout = 0;
  KRNRemoveStackFrame(ctx);
}

int32_t KRN_CompileListOfExpressions(KRNContext *ctx, const char *text, int32_t len,
                                     int32_t *count) {
  if (len < 0) len = static_cast<int32_t>(std::strlen(text));
  Names names = scopeNames(ctx, true);
  if (ctx->descCapacity <= uint64_t{ctx->descTop} + compileRoom(len))
    return KRNErrStackOverflow;
  const int32_t frame = ctx->currentFrame;
  int32_t rc = KRNNewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 0, 0, 0, 0);
  if (rc != 0) return rc;
  if (names.base || (names.names && frame == 0)) names.names = baseNames(ctx);
  uint32_t start = 0, half = 0;
  beginCodeOnDataStack(ctx, &start, &half);
  uint32_t codeLength = 0, exprCount = 0, varCount = names.count;
  rc = KRNCompile(ctx, 0, text, len, 0, reinterpret_cast<uint16_t *>(ctx->dataBase + start),
                  4 * half, &codeLength, names.names, &varCount, names.count, -1, 1, 1, &exprCount,
                  0, hasReadfnHook(ctx) ? 1 : 0, 0, 0);
  ctx->dataTop = start;
  if (rc == 0) rc = pushCodeBlock(ctx, codeLength);
  if (rc != 0) {
    ctx->errorLine = 0;
    ctx->errorFunction = -1;
    KRN_RemoveCompiledExpression(ctx);
    ctx->codeRef = KRNCodeNone;
    return rc;
  }
  KRNFrameAt(ctx, ctx->currentFrame)->nargout = static_cast<int32_t>(exprCount);
  if (count) *count = static_cast<int32_t>(exprCount);
  return 0;
}
