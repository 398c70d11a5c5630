// Public handlers and instance functions: `zrcall` runs a document's `publichandler` from the
// console, from another document or from the host (ZR_CallPublicHandler), with the document's
// variables as its first inputs and its first outputs stored back into them; `zrinstances`,
// `zrcurrentinstance` and `zrinstancetitle` name the instances; the host reads and writes a
// document's user variables by index.
//
// `zrcall` runs the handler's function through the machine (the re-entry protocol of extension
// functions): below the function's inputs it keeps the instance id, the handler name, the
// declaration's offset in the document, its own input count and a reference to the function;
// when the function ends, zrcall is called again with its results above them. The function runs
// in the sandbox when the called instance is sandboxed, whoever calls it. The code of a data
// file (restore code, or a data file's own text) may not call it: that code acts on its own
// document only.
#include <cmath>
#include <cstring>

#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "document/core/document_functions.h"
#include "document/core/elements.h"
#include "document/core/name_table.h"
#include "document/core/variable_store.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kLastStandardName = 105;
constexpr int32_t kSavedValues = 5; // id, name, declaration offset, input count, function reference

ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

// The instance id of a real value: its integer part, refused when it names no instance (NaN,
// infinities and values beyond the ids included).
int32_t instanceIdOf(ZRContext *ctx, double value, int32_t *id) {
  if (!(std::fabs(value) < 2147483648.0)) return ZRErrNonexistentInstance;
  *id = static_cast<int32_t>(value);
  return ZRGetInstance(ctx, *id) != nullptr ? 0 : ZRErrNonexistentInstance;
}

// The handler declaration's words (function, n inputs, m outputs, outputs, inputs).
const int32_t *declarationAt(ZRContext *ctx, int32_t id, int32_t offset) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return nullptr;
  const int64_t at = int64_t{doc} + offset;
  const int32_t *d = ZRGetElements(ctx) + at;
  if (offset < 0 || at + 3 > ctx->elementsUsed || d[1] < 0 || d[2] < 0 || at + 3 + int64_t{d[1]} + d[2] > ctx->elementsUsed)
    return nullptr;
  return d;
}

// The NUL-terminated name of a function name id.
bool functionName(ZRContext *ctx, int32_t nameId, char name[NMgrNameLength + 1]) {
  const char *field = nullptr;
  if (NMgr_GetNameFromID(reinterpret_cast<NameMgr *>(ZRAreaStart(ctx, ZRAreaNames)), nameId, &field) != 0) return false;
  std::memset(name, 0, NMgrNameLength + 1);
  std::memcpy(name, field, NMgrNameLength);
  return true;
}

// First entry: pushes the declared inputs and the saved state and starts the function.
int32_t startCall(KRNContext *krn, ZRContext *ctx, int32_t nargin, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(krn, nargin, nullptr);
  if (rc != 0) return rc;
  double value = 0;
  int32_t id = 0;
  if ((rc = KRN_GetReal(krn, nargin - 1, &value)) != 0) return rc;
  if ((rc = instanceIdOf(ctx, value, &id)) != 0) return rc;
  char handler[256];
  int32_t length = 0;
  if ((rc = KRN_GetString(krn, nargin - 2, reinterpret_cast<uint8_t *>(handler), sizeof handler, &length)) != 0)
    return rc;
  int32_t offset = 0;
  if ((rc = GetFNBlockOfPublicHandler(ctx, id, handler, length, &offset)) != 0) return rc;
  const int32_t *d = declarationAt(ctx, id, offset);
  if (d == nullptr || d[0] == -1) return KRNErrIllegal;
  const int32_t fn = d[0], n = d[1], m = d[2], extra = nargin - 2;
  char name[NMgrNameLength + 1];
  if (!functionName(ctx, fn, name)) return KRNErrIllegal;
  for (int32_t i = 0; i < n; ++i) {
    // The declaration stays in place: pushing values does not touch the elements area.
    if ((rc = ZRPushZRVar(ctx, id, 0, declarationAt(ctx, id, offset)[3 + m + i])) != 0) {
      KRN_RemoveObjects(krn, 0, i);
      return rc;
    }
  }
  KRN_RollObjectsN(krn, n + extra, extra); // the declared inputs go below the extra ones
  const int32_t library = ZRGetZRFileLibrary(ctx, id);
  if ((rc = KRN_PushReal(krn, offset)) != 0 || (rc = KRN_PushReal(krn, nargin)) != 0 ||
      (rc = KRN_PushFunctionRef(krn, name, static_cast<int32_t>(std::strlen(name)), library)) != 0)
    return rc;
  KRN_RollObjectsN(krn, 3 + n + extra, n + extra);
  rc = KRN_ExecUFnFromXFn(krn, n + extra, n + extra, nargout > 0 ? m + nargout : m, 1);
  if (rc == 0 && ZRGetInstance(ctx, id)->sandbox) KRN_EnableSandbox(krn);
  return rc;
}

// The declared outputs as the store reads them: output k is the k-th result from the top.
struct DeclaredOutputs {
  ZRContext *ctx;
  int32_t at; // word index of the first output id in the elements area
};

bool declaredOutput(void *user, int32_t k, int32_t *varId, int32_t *depth) {
  const DeclaredOutputs *o = static_cast<const DeclaredOutputs *>(user);
  *varId = ZRGetElements(o->ctx)[o->at + k];
  *depth = k;
  return true;
}

// Re-entry with the function's results (the first on top) above the saved state. The declared
// outputs are stored all or none, from outside any user action of the instance: when there is at
// least one, the frames after the current one go (Redo would bring back what they replaced); a
// handler that declares none keeps them. The block grows for them where it grows in place (the
// call runs inside the machine).
int32_t finishCall(KRNContext *krn, ZRContext *ctx, int32_t nargin, int32_t nargout) {
  const int32_t results = -nargin - 1;
  double offsetValue = 0, idValue = 0;
  KRN_GetReal(krn, results + 2, &offsetValue);
  KRN_GetReal(krn, results + 4, &idValue);
  const int32_t id = static_cast<int32_t>(idValue), offset = static_cast<int32_t>(offsetValue);
  const int32_t *d = declarationAt(ctx, id, offset);
  if (d == nullptr) return KRNErrIllegal;
  const int32_t m = d[2];
  if (results < m) return KRNErrTooFewArgout;
  DeclaredOutputs outputs{ctx, static_cast<int32_t>(d + 3 - ZRGetElements(ctx))};
  ZRContext *same = ctx; // stays: the block grows only in place
  const int32_t rc =
      ZRStoreValues(&same, id, 0, m, declaredOutput, &outputs, ZRStoreDropRedo | ZRStoreGrowsInPlace(ctx));
  if (rc != 0) return rc;
  ZRGetInstance(ctx, id)->redrawRequested = 1;
  if (m > 0) ZRUndefineMakeDep(ctx, id, offset, 0);
  if (nargout > 0) {
    KRN_RemoveObjects(krn, 0, m);
    KRN_RemoveObjects(krn, results - m, kSavedValues);
    return 0;
  }
  KRN_RemoveObjects(krn, 0, results + kSavedValues);
  return KRN_PushVoid(krn);
}

// The name id of the index-th user variable (ids above the standard names).
int32_t GetVarIdFromIndexIgnoringStd(ZRVariableMgr *store, int32_t id, int32_t index, uint8_t skipNonDumpable,
                                     int32_t *nameId) {
  if (index < 0) return ZRErrVarNotFound;
  int32_t user = 0, v = 0, rc = 0;
  for (int32_t k = 0; (rc = ZRV_GetVarIdFromIndex(store, id, k, skipNonDumpable, &v)) == 0; ++k) {
    if (v <= kLastStandardName) continue;
    if (user++ == index) {
      *nameId = v;
      return 0;
    }
  }
  return rc == ZRErrNonexistentUndoSet ? ZRErrNonexistentInstance : ZRErrVarNotFound;
}

} // namespace

int32_t GetFNBlockOfPublicHandler(ZRContext *ctx, int32_t id, const char *name, int32_t length, int32_t *offset) {
  int32_t doc = 0;
  int32_t rc = ZRGetLibOffset(ctx, id, &doc);
  if (rc != 0) return rc;
  for (int32_t at = -1; (rc = ZRGetNextLibElement(ctx, id, &at, ZRElPublicHandler)) == 0;) {
    const int32_t *w = ZRGetElements(ctx) + doc + at;
    int32_t n = 0;
    const char *text = ZRElementString(w + 2, w[1] - 2, &n);
    if (text == nullptr || n != length || std::memcmp(text, name, static_cast<size_t>(n)) != 0) continue;
    *offset = at + 2 + 1 + (n + 4) / 4;
    return 0;
  }
  return rc;
}

int32_t XF_zrcall(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData) {
  const ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  if (nargin < 0) return finishCall(krn, ctx, nargin, nargout);
  // The code of a data file (its restore code, or a data file's text run as a document) acts on
  // its own document only: it reaches no other through their public handlers.
  const ZRInstance *caller = ZRGetInstance(ctx, ud->id);
  if (ctx->restoring || (caller != nullptr && caller->dataText)) return KRNErrSecurityViolation;
  return startCall(krn, ctx, nargin, nargout);
}

int32_t XF_zrcurrentinstance(KRNContext *krn, int32_t, int32_t, void *userData) {
  return KRN_PushReal(krn, userDataOf(userData)->id);
}

int32_t XF_zrinstances(KRNContext *krn, int32_t, int32_t, void *userData) {
  ZRContext *ctx = userDataOf(userData)->ctx;
  const int32_t n = ctx->instanceCount;
  double *re = nullptr;
  const int32_t rc = KRN_PushMatrix(krn, 1, n, &re, nullptr);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < n; ++i) re[i] = ZRInstanceSlot(ctx, i)->id;
  return 0;
}

int32_t XF_zrinstancetitle(KRNContext *krn, int32_t, int32_t, void *userData) {
  ZRContext *ctx = userDataOf(userData)->ctx;
  double value = 0;
  int32_t id = 0;
  if (KRN_GetReal(krn, 0, &value) != 0) return KRNErrWrongArgTypes;
  if (instanceIdOf(ctx, value, &id) != 0) return KRN_ThrowError(krn, "zr:badInstanceId", -1, "Bad ZR instance ID", -1);
  KRN_RemoveObjects(krn, 0, 1);
  int32_t rc = ZRPushInstanceString(ctx, id, 't', 0);
  int32_t numel = 0;
  if (rc == 0) {
    KRN_GetArraySize(krn, 0, nullptr, nullptr, &numel);
    if (numel == 0 || !KRN_IsCharArray(krn, 0)) {
      KRN_RemoveObjects(krn, 0, 1);
      rc = ZRErrUndefElement;
    }
  }
  if (rc == ZRErrNonexistentInstance) return KRN_ThrowError(krn, "zr:badInstanceId", -1, "Bad ZR instance ID", -1);
  if (rc != 0) return KRN_ThrowError(krn, "zr:title", -1, "Cannot get title of ZR instance", -1);
  return 0;
}

int32_t ZR_CallPublicHandler(ZRContext **pctx, int32_t id, const char *name, int32_t inputs, int32_t *outputs) {
  ZRContext *ctx = *pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (ZRGetInstance(ctx, id) == nullptr) return ZRErrNonexistentInstance;
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  if (*outputs < 0) {
    int32_t offset = 0;
    int32_t rc = GetFNBlockOfPublicHandler(ctx, id, name, length, &offset);
    if (rc != 0) return rc;
    const int32_t *d = declarationAt(ctx, id, offset);
    char function[NMgrNameLength + 1];
    if (d == nullptr || d[0] == -1 || !functionName(ctx, d[0], function)) return KRNErrIllegal;
    const int32_t declared = d[2];
    int32_t nargout = 0;
    rc = KRN_GetFunctionNarg(krn, function, nullptr, ZRGetZRFileLibrary(ctx, id), 0, nullptr, &nargout, nullptr,
                             nullptr);
    if (rc != 0) return rc;
    *outputs = nargout > declared ? nargout - declared : 0;
  }
  int32_t rc = KRN_PushReal(krn, id);
  if (rc == 0) rc = KRN_PushString(krn, length, reinterpret_cast<const uint8_t *>(name));
  if (rc != 0) return rc;
  KRN_RollObjectsN(krn, inputs + 2, inputs);
  ZRInitFnUserData(&ctx->userData, 0, ctx, 0);
  rc = KRN_ExecAnyFunction(krn, "zrcall", 0, inputs + 2, *outputs, 0, 0, 1);
  if (rc != 0 && rc != KRNNotFinished) return rc;
  return KRN_Execute(krn, 0);
}

int32_t ZR_GetZRVariableName(ZRContext *ctx, int32_t id, int32_t index, const char **name) {
  if (ZRGetInstance(ctx, id) == nullptr) return ZRErrNonexistentInstance;
  int32_t nameId = 0;
  const int32_t rc = GetVarIdFromIndexIgnoringStd(variableStore(ctx), id, index, 0, &nameId);
  if (rc != 0) return rc;
  return NMgr_GetNameFromID(reinterpret_cast<NameMgr *>(ZRAreaStart(ctx, ZRAreaNames)), nameId, name);
}

int32_t ZR_GetZRVariable(ZRContext *ctx, int32_t id, int32_t index) {
  if (ZRGetInstance(ctx, id) == nullptr) return ZRErrNonexistentInstance;
  int32_t nameId = 0;
  const int32_t rc = GetVarIdFromIndexIgnoringStd(variableStore(ctx), id, index, 0, &nameId);
  return rc != 0 ? rc : ZRPushZRVar(ctx, id, 0, nameId);
}

int32_t ZR_SetZRVariable(ZRContext *ctx, int32_t id, int32_t index) {
  if (ZRGetInstance(ctx, id) == nullptr) return ZRErrNonexistentInstance;
  int32_t nameId = 0;
  int32_t rc = GetVarIdFromIndexIgnoringStd(variableStore(ctx), id, index, 0, &nameId);
  ZRContext *same = ctx; // stays: the block grows only in place
  // A write from outside a user action: the frames after the current one go.
  if (rc == 0) rc = ZRStoreValue(&same, id, 0, nameId, 0, ZRStoreDropRedo | ZRStoreGrowsInPlace(ctx));
  if (rc != 0) return rc;
  KRN_RemoveObjects(ZR_GetKRNPtr(ctx), 0, 1);
  return ZRUndefineMakeDep(ctx, id, nameId, 1);
}

void ZR_RequestRedraw(ZRContext *ctx, int32_t id) {
  if (ZRInstance *in = ZRGetInstance(ctx, id)) in->redrawRequested = 1;
}
