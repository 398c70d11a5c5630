// Calls and returns of user functions inside the machine. A call builds the callee's frame on
// the descriptor stack with the caller's code reference and program counter in its words 0 and
// 1, then points the program counter at the callee's first instruction; a return drops the frame
// and restores the caller's place. Nothing here recurses: n nested calls cost n frames.
#include <cstring>

#include "vm/program_counter.h"
#include "vm/vm.h"

#include "compiler/compiler.h"
#include "compiler/function_lookup.h"
#include "compiler/function_table.h"
#include "runtime/error_codes.h"
#include "runtime/fixed_frames.h"
#include "runtime/frames.h"
#include "runtime/value_stack.h"

namespace {

// Whether one of the nargin top values is an object, whose class's methods the lookup by name
// tries first.
bool anyObjectArgument(KRNContext *ctx, int32_t nargin) {
  const uint32_t *d = ctx->descBase + ctx->descTop;
  for (int32_t depth = 0; depth < nargin && 3 * uint64_t(depth + 1) <= ctx->descTop; ++depth) {
    d -= 3;
    if (krn::isListFamily(d[0]) && d[2] > KRNListFree) return true;
  }
  return false;
}

// The slot of the callee cache that holds record fn called from library lib.
KRNCallTarget &targetSlot(KRNContext *ctx, int32_t fn, int32_t lib) {
  const uint32_t h = static_cast<uint32_t>(fn) * 0x9e3779b1u ^ static_cast<uint32_t>(lib);
  return ctx->callTargets[(h >> 16) % KRNCallTargetSlots];
}

// The user function that record fn (a name the lookup may resolve) stands for, called from
// library lib without an object argument: the record the search of lib and its use list finds,
// remembered until the function table changes. False when the search finds none (or the name
// does not suit it), which leaves the call to the call by name.
bool findCallee(KRNContext *ctx, int32_t fn, int32_t lib, int32_t *found, int32_t *classId) {
  KRNCallTarget &t = targetSlot(ctx, fn, lib);
  if (t.fnPlusOne == fn + 1 && t.library == lib && t.stamp == ctx->functionTableStamp &&
      t.ignorePrivate == ctx->ignorePrivate) {
    *found = t.found;
    *classId = t.classId;
    return true;
  }
  // The record's name is its own name-table entry, and entries are unique: looking the whole
  // name up finds that entry again. Without an object argument only the search of the calling
  // library and its use list is left of the lookup.
  const char *chars = nullptr;
  int32_t len = 0;
  KRNGetFunctionName(ctx, fn, &chars, &len);
  if (chars == nullptr || len <= 0 || len > KRNVarNameBytes || KRNIdentifierLength(chars, len) != len)
    return false;
  *classId = 0;
  *found = KRNFindFunctionRecord(ctx, KRNRecordAt(ctx, fn)->name, 0, false, lib, true, classId);
  if (*found < 0) return false;
  t = {fn + 1, lib, *found, *classId, ctx->functionTableStamp, ctx->ignorePrivate};
  return true;
}

} // namespace

int32_t KRNCallUserFunction(KRNContext *ctx, int32_t fn, int32_t nargin, int32_t nargout,
                            const KRNBytecode *returnPc) {
  const KRNFunctionRecord *records = reinterpret_cast<const KRNFunctionRecord *>(ctx->codeBase);
  if (fn < 0 || fn >= ctx->functionCount || records[fn].name >= 0) return 121;
  // Called by name, so that the lookup rules (methods of the first object argument, library
  // chains) decide which function runs; a name of 32 bytes or more is cut to 32.
  const int32_t lib = ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->library : 0;
  // A user function that the search of the calling library finds is started as the call by
  // name starts it. Anything else takes the call by name.
  int32_t found = -1, classId = 0;
  if (!anyObjectArgument(ctx, nargin) && findCallee(ctx, fn, lib < 0 ? 0 : lib, &found, &classId)) {
    KRNStoreProgramCounter(ctx, returnPc);
    const KRNCodePosition caller{ctx->codeRef, ctx->pc};
    // A compiled function of fixed inputs and outputs gets its frame on the short path, and
    // starts as KRNStartUserFunction starts it.
    const KRNFunctionRecord *rec = records + found;
    const int32_t code = rec->code;
    if (code > 0) {
      const uint16_t *header = ctx->codeBase + code;
      const int32_t library = static_cast<int32_t>(rec->info & KRNRecordLibraryMask);
      if (KRNBuildFixedFrame(ctx, &caller, header, library, classId, nargout, nargin) == 0) {
        ctx->codeRef = KRNCodeArea;
        ctx->execState = 0;
        ctx->errorFunction = -1;
        ctx->pc = 2 * static_cast<uint32_t>(code) + KRNFirstInstructionByte(header);
        return 0;
      }
    }
    return KRNStartUserFunction(ctx, found, classId, nargin, nargout, &caller);
  }
  const char *chars = nullptr;
  int32_t len = 0;
  KRNGetFunctionName(ctx, fn, &chars, &len);
  char name[KRNVarNameBytes + 1] = {};
  if (chars != nullptr && len > 0) std::memcpy(name, chars, static_cast<size_t>(len < KRNVarNameBytes ? len : KRNVarNameBytes));
  KRNStoreProgramCounter(ctx, returnPc);
  return KRN_ExecAnyFunction(ctx, name, lib, nargin, nargout, 0, 0, 1);
}

int32_t KRNReturnFromFrame(KRNContext *ctx, int32_t keepTopValues) {
  const int32_t index = ctx->currentFrame;
  if (index < 0 || KRNIsBaseWorkspace(ctx, index)) {
    // Top-level code of the base workspace: its end is the end of the run.
    ctx->codeRef = KRNCodeNone;
    return 0;
  }
  // A frame entered from an extension function resumes that function when it is gone (the
  // frame functions call KRNReenterExtension).
  return keepTopValues ? KRNRemoveStackFrame(ctx) : KRNPopStackFrame(ctx);
}

int32_t KRNReenterExtension(KRNContext *ctx, int32_t results) {
  const KRNBytecode *pc = KRNProgramCounterAddress(ctx);
  if (pc == nullptr) return 0;
  return KRNExecXFunctionByXEntry(ctx, pc[-3], -(results + 1), KRNSignedWord(pc[-1]));
}

// ---------------------------------------------------------------------------------------------
// Extension functions. Global index g numbers the records of all registered tables in list
// order, each table's records in their order; section markers, group markers and hooks count.

namespace {

struct ExtensionRecord {
  const KRNXFnStruct *record = nullptr;
  int32_t table = 0; // position of its table in the list
  int32_t index = 0; // position in its table
};

bool findExtension(KRNContext *ctx, int32_t g, ExtensionRecord *out) {
  if (g < 0) return false;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    if (g < entry.count) {
      *out = {entry.table + g, t, g};
      return true;
    }
    g -= entry.count;
  }
  return false;
}

int32_t runningTag(const ExtensionRecord &x) {
  const int32_t id = x.record->number;
  return 6 + 128 * x.table + (id < 0 ? -id : id);
}

void *userDataOf(KRNContext *ctx, const KRNXFnStruct *record) {
  return record->userData ? record->userData : ctx->defaultClientData;
}

// A sandboxed frame may call only the records of a trusted section: the last "!" or "@" record
// before the called one must be a "!" record. The first record of a table is never allowed.
bool allowedInSandbox(KRNContext *ctx, const ExtensionRecord &x) {
  const KRNXFnStruct *table = ctx->xfnTables[x.table].table;
  for (int32_t i = x.index - 1; i >= 0; --i) {
    if (table[i].name[0] == '!') return true;
    if (table[i].name[0] == '@') return false;
  }
  return false;
}

} // namespace

int32_t KRNCallExtensionOpcode(KRNContext *ctx, int32_t opcode, const KRNBytecode *operands) {
  ExtensionRecord x;
  if (opcode < KRNOpExtensionBase || !findExtension(ctx, opcode - KRNOpExtensionBase, &x))
    return KRNErrNotSupported;
  if (ctx->currentFrame >= 0 && KRNFrameAt(ctx, ctx->currentFrame)->sandbox &&
      !allowedInSandbox(ctx, x))
    return KRNErrSecurityViolation;
  if (x.record->number > 0) return KRNErrWrongArgTypes; // a method: reached by the retry only
  const int32_t nargin = KRNSignedWord(operands[0]);
  const int32_t nargout = KRNSignedWord(operands[1]);
  KRNStoreProgramCounter(ctx, operands + 2);
  ctx->runningExtensionTag = runningTag(x);
  return x.record->fn(ctx, nargin, nargout, userDataOf(ctx, x.record));
}

int32_t KRNExecXFunctionByXEntry(KRNContext *ctx, int32_t opcode, int32_t nargin, int32_t nargout) {
  ExtensionRecord x;
  const int32_t g = static_cast<int16_t>(static_cast<uint16_t>(opcode)) - KRNOpExtensionBase;
  if (!findExtension(ctx, g, &x) || x.record->fn == nullptr) return KRNErrIllegal;
  ctx->runningExtensionTag = runningTag(x);
  return x.record->fn(ctx, nargin, nargout, userDataOf(ctx, x.record));
}

int32_t KRN_ExecXFunction(KRNContext *ctx, KRNXFnFunction fn, int32_t nargin, int32_t nargout) {
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t i = 0; i < entry.count; ++i) {
      if (entry.table[i].fn != fn) continue;
      const ExtensionRecord x{entry.table + i, t, i};
      ctx->runningExtensionTag = runningTag(x);
      return fn(ctx, nargin, nargout, userDataOf(ctx, x.record));
    }
  }
  return fn(ctx, nargin, nargout, ctx->defaultClientData);
}

// ---------------------------------------------------------------------------------------------
// Calling a compiled user function from the host and running it.

int32_t KRN_ExecFunction(KRNContext *ctx, const char *name, int32_t library, int32_t nargin,
                         int32_t nargout, int32_t sandbox, int32_t debugChecks) {
  int32_t fn = -1, classId = 0;
  int32_t rc = KRNWhichFunction(ctx, name, library, nargin, nargout, &fn, &classId, nullptr,
                                nullptr, nullptr);
  if (rc == 0 && (fn < 0 || KRNRecordAt(ctx, fn)->code <= 0)) rc = 121;
  if (rc == 0) {
    const int32_t code = KRNRecordAt(ctx, fn)->code;
    rc = KRNNewStackFrame(ctx, nullptr, ctx->codeBase + code, library, classId, nargout, nargin,
                          0, 0, 0);
    if (rc == 0) {
      if (sandbox) KRN_EnableSandbox(ctx);
      const auto *h = reinterpret_cast<const KRNCodeHeader *>(ctx->codeBase + code);
      uint32_t unit = static_cast<uint32_t>(code) + 4 + h->nargin;
      if (!(h->flags & KRNCodeNoNames)) unit += 16u * h->variables;
      ctx->codeRef = KRNCodeArea;
      ctx->execState = 0;
      ctx->pc = 2 * unit;
      return KRN_Execute(ctx, debugChecks);
    }
  }
  // The token holds 32 bytes: a longer name is cut, a shorter one ends with its NUL.
  std::memset(ctx->errorToken, 0, sizeof ctx->errorToken);
  const size_t n = std::strlen(name);
  std::memcpy(ctx->errorToken, name, n < sizeof ctx->errorToken ? n : sizeof ctx->errorToken);
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  KRN_DisplayErrorMessage(ctx, rc, 0);
  ctx->codeRef = KRNCodeNone;
  return rc;
}
