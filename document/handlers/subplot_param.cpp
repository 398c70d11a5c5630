// Subplot parameters: the value that a subplot keeps for its handlers (`_param`), stored as
// element k + 1 of the list in the standard variable `_ppl` of the current undo frame.
//
// The list always holds at least k + 1 elements after subplot k's parameter was stored; missing
// ones are empty arrays. Whatever happens, the value given on the stack is consumed and nothing
// else is left there.
#include "document/core/areas.h"
#include "document/core/variable_store.h"
#include "runtime/lists.h"

namespace {

constexpr int32_t kSubplotParams = 101; // `_ppl`

int32_t pushEmpties(KRNContext *krn, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t rc = KRN_PushEmptyArray(krn);
    if (rc != 0) return rc;
  }
  return 0;
}

// With v deepest and the list's elements above it, leaves the elements in subplot order with v
// as element k + 1; gives their number.
int32_t placeValue(KRNContext *krn, int32_t k, int32_t n, int32_t *count) {
  if (k >= n) {
    const int32_t rc = pushEmpties(krn, k - n);
    if (rc != 0) return rc;
    KRN_RollObjectsN(krn, k + 1, 1); // v above the padding
    *count = k + 1;
    return 0;
  }
  KRN_RemoveObjects(krn, n - 1 - k, 1); // the old element k + 1
  KRN_RollObjectsN(krn, n, 1);          // v on top
  KRN_RollObjectsN(krn, n - k, n - k - 1); // then down to position k + 1
  *count = n;
  return 0;
}

} // namespace

int32_t ZRMakeSubplotParamList(ZRContext *ctx, int32_t id, int32_t subplot) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  uint32_t base = 0; // the descriptor top with v on it
  KRN_GetContext(krn, &base);
  ZRVariableMgr *store = reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
  int32_t size = 0;
  void *stored = nullptr;
  int32_t rc = ZRV_GetVariable(store, id, 0, kSubplotParams, &size, &stored);
  int32_t n = 0, count = 0;
  if (rc == 0 && size > 0) {
    rc = KRN_PushObject(krn, static_cast<const double *>(stored));
    if (rc == 0) rc = KRN_ExplodeList(krn, &n);
  }
  if (rc == 0) rc = placeValue(krn, subplot, n, &count);
  if (rc == 0) rc = KRN_MakeList(krn, count, false, nullptr, 0);
  if (rc == 0) return 0; // the list took v's place
  // Drop what is left of the value and the elements.
  uint32_t top = 0;
  KRN_GetContext(krn, &top);
  const int64_t left = (static_cast<int64_t>(top) - base) / 3 + 1;
  if (left > 0) KRN_RemoveObjects(krn, 0, static_cast<int32_t>(left));
  return rc;
}

int32_t ZRSetSubplotParam(ZRContext *ctx, int32_t id, int32_t subplot) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  if (subplot < 0) {
    KRN_RemoveObjects(krn, 0, 1);
    return 0;
  }
  int32_t rc = ZRMakeSubplotParamList(ctx, id, subplot);
  if (rc != 0) return rc;
  rc = ZRSetZRVar(ctx, id, 0, kSubplotParams, 0, ZRStoreStandard);
  KRN_RemoveObjects(krn, 0, 1);
  return rc;
}
