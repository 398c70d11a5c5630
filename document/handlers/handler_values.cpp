// The values that pass between handlers and document variables: an input pushed onto the
// engine's stack (an integer constant of a declaration, or a variable's value from the current
// or the previous undo frame) and outputs copied from the stack into variables.
//
// Values are stored as flat copies (KRNSerializedObject) in the variable store; a variable that
// holds no value (undefined, marked or empty) reads as []. Storing values marks the instance's
// variables as changed, so that its menu flags are computed again. A store is done whole or not
// at all, and a full variable store grows the block before undo frames are forgotten for room.
#include "document/core/areas.h"
#include "document/core/variable_store.h"

namespace {

ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

} // namespace

bool ZRIsConstantId(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) + 0x40000000u) < 0; }

// The 30-bit constant sign-extended: 0x40000000 + n gives n for n >= 0, 0xC0000000 + n for n < 0.
int32_t ZRConstantValue(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) << 2) >> 2; }

int32_t ZRPushZRVar(ZRContext *ctx, int32_t id, int32_t frameBack, int32_t varId) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (ZRIsConstantId(varId)) return KRN_PushReal(krn, ZRConstantValue(varId));
  int32_t size = 0;
  void *data = nullptr;
  const int32_t rc = ZRV_GetVariable(variableStore(ctx), id, frameBack, varId, &size, &data);
  if (rc != 0) return rc;
  return size > 0 ? KRN_PushObject(krn, static_cast<const double *>(data)) : KRN_PushEmptyArray(krn);
}

namespace {

// A store in progress: its source, the engine of the block as it is now (it may grow), and the
// first error met in reading the values' sizes.
struct Store {
  ZRContext **pctx;
  ZRStoreSource source;
  void *user;
  int32_t error;
};

bool valueOf(void *user, int32_t k, int32_t *nameId, int32_t *size) {
  Store *s = static_cast<Store *>(user);
  int32_t depth = 0;
  if (!s->source(s->user, k, nameId, &depth)) return false;
  if (size == nullptr) return true;
  uint32_t units = 0;
  const int32_t rc = KRN_GetStackObjectSize(ZR_GetKRNPtr(*s->pctx), depth, &units);
  if (rc != 0 && s->error == 0) s->error = rc;
  *size = rc != 0 || units > INT32_MAX ? -1 : static_cast<int32_t>(units); // a size the store refuses
  return true;
}

void copyValue(void *user, int32_t k, void *data) {
  const Store *s = static_cast<const Store *>(user);
  int32_t nameId = 0, depth = 0;
  s->source(s->user, k, &nameId, &depth);
  KRN_CopyStackObject(ZR_GetKRNPtr(*s->pctx), depth, static_cast<double *>(data));
}

} // namespace

namespace {

// The first mode of a store: growth keeps the undo history; without it old frames make room.
int32_t firstMode(int32_t flags) {
  return (flags & ZRStoreDropRedo ? ZRVDropRedo : 0) | (flags & ZRStoreMayGrow ? 0 : ZRVForgetFrames);
}

// After a store that failed with rc in mode: true to try again, the block grown or, at the
// block's maximum, with leave to forget old frames.
bool tryAgain(ZRContext **pctx, int32_t rc, int32_t *mode) {
  if (rc != ZRErrVarTooLargeForUndo || (*mode & ZRVForgetFrames)) return false;
  if (!ZRExpandMem(pctx, rc)) *mode |= ZRVForgetFrames;
  return true;
}

void markChanged(ZRContext *ctx, int32_t id, int32_t flags) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in != nullptr && !(flags & ZRStoreStandard)) in->variablesChanged = 1;
}

} // namespace

int32_t ZRStoreValues(ZRContext **pctx, int32_t id, int32_t frameBack, int32_t count, ZRStoreSource source,
                      void *user, int32_t flags) {
  Store s{pctx, source, user, 0};
  int32_t mode = firstMode(flags), rc = 0;
  do {
    rc = ZRV_SetVariables(variableStore(*pctx), id, frameBack, count, valueOf, copyValue, &s, mode);
    if (s.error != 0) return s.error; // a value that is not there: nothing was stored
  } while (rc != 0 && tryAgain(pctx, rc, &mode));
  if (rc == 0) markChanged(*pctx, id, flags);
  return rc;
}

// One value, the usual store: the same steps without asking a source.
int32_t ZRStoreValue(ZRContext **pctx, int32_t id, int32_t frameBack, int32_t varId, int32_t depth, int32_t flags) {
  uint32_t units = 0;
  int32_t rc = KRN_GetStackObjectSize(ZR_GetKRNPtr(*pctx), depth, &units);
  if (rc != 0) return rc;
  const int32_t size = units > INT32_MAX ? -1 : static_cast<int32_t>(units);
  int32_t mode = firstMode(flags);
  void *data = nullptr;
  do {
    rc = ZRV_SetVariable(variableStore(*pctx), id, frameBack, varId, size, &data, mode);
  } while (rc != 0 && tryAgain(pctx, rc, &mode));
  if (rc != 0) return rc;
  if (data != nullptr) KRN_CopyStackObject(ZR_GetKRNPtr(*pctx), depth, static_cast<double *>(data));
  markChanged(*pctx, id, flags);
  return 0;
}

int32_t ZRStoreGrowsInPlace(const ZRContext *ctx) {
  return ctx->expandInPlace && ctx->expandMemFn != nullptr ? ZRStoreMayGrow : 0;
}

int32_t ZRSetZRVar(ZRContext *ctx, int32_t id, int32_t frameBack, int32_t varId, int32_t depth, int32_t flags) {
  ZRContext *same = ctx; // stays: the block grows only in place
  return ZRStoreValue(&same, id, frameBack, varId, depth, (flags & ~ZRStoreMayGrow) | ZRStoreGrowsInPlace(ctx));
}
