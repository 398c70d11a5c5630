// The values that pass between handlers and document variables: an input pushed onto the
// engine's stack (an integer constant of a declaration, or a variable's value from the current
// or the previous undo frame) and an output copied from the stack into a variable.
//
// Values are stored as flat copies (KRNSerializedObject) in the variable store; a variable that
// holds no value (undefined, marked or empty) reads as []. Storing a value marks the instance's
// variables as changed, so that its menu flags are computed again.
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

int32_t ZRSetZRVar(ZRContext *ctx, int32_t id, int32_t frameBack, int32_t varId, int32_t depth) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  uint32_t units = 0;
  int32_t rc = KRN_GetStackObjectSize(krn, depth, &units);
  void *data = nullptr;
  if (rc == 0) rc = ZRV_SetVariable(variableStore(ctx), id, frameBack, varId, static_cast<int32_t>(units), &data);
  if (rc == 0 && data != nullptr) rc = KRN_CopyStackObject(krn, depth, static_cast<double *>(data));
  if (rc != 0) return rc;
  if (ZRInstance *in = ZRGetInstance(ctx, id)) in->variablesChanged = 1;
  return 0;
}
