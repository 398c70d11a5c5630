// Registered extension-function tables: registration, lookup by name and by global index, the
// hook call by id, trust marks, client data and the native-address list.
//
// The list of `KRNXFnTableEntry` lives right after the context, carved from the bottom of the
// data stack; the native-address pairs follow it, then the data stack. Invariant: the data
// stack starts KRNFixedListRoom(tables, pairs) bytes after the context's end once any table is
// registered, and growing the list moves the data stack's contents up with it. Global indices
// number the records of all tables consecutively in list order.
#include <cstring>

#include "runtime/kru.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

bool namesEqual(const char *a, const char *b) { return std::strncmp(a, b, 32) == 0; }

// Moves the data stack (and the native pairs) up so that the list can hold `entries` entries.
// Returns 3 when the data stack cannot give up the room.
int32_t makeListRoom(KRNContext *ctx, int32_t entries) {
  uint8_t *listStart = reinterpret_cast<uint8_t *>(ctx) + sizeof(KRNContext);
  uint8_t *newData = listStart + KRNFixedListRoom(entries, ctx->nativeAddressCount);
  uint8_t *oldData = reinterpret_cast<uint8_t *>(ctx->dataBase);
  if (newData <= oldData) return KRNOk;
  const uint32_t given = static_cast<uint32_t>((newData - oldData) / 8);
  if (static_cast<uint64_t>(ctx->dataTop) + given > ctx->dataCapacity) return KRNErrDataOverflow;
  std::memmove(newData, oldData, 8 * static_cast<size_t>(ctx->dataTop));
  uint8_t *natives = listStart + ((sizeof(KRNXFnTableEntry) * static_cast<size_t>(entries)) & ~size_t{7}) + 8;
  if (ctx->nativeAddressCount > 0)
    std::memmove(natives, ctx->nativeAddresses,
                 sizeof(KRNNativeAddress) * static_cast<size_t>(ctx->nativeAddressCount));
  if (ctx->nativeAddresses != nullptr) ctx->nativeAddresses = reinterpret_cast<KRNNativeAddress *>(natives);
  ctx->dataBase = reinterpret_cast<uint64_t *>(newData);
  ctx->dataCapacity -= given;
  return KRNOk;
}

} // namespace

int32_t KRNExtensionTypeTag(int32_t tablePosition, int32_t number) {
  return 128 * tablePosition + (number < 0 ? -number : number) + 6;
}

int32_t KRN_AddExtensionFunctions(KRNContext *ctx, const KRNXFnStruct *table, int32_t prepend) {
  if (table == nullptr || table[0].name[0] == 0) return KRNOk;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t)
    if (ctx->xfnTables[t].table == table) return KRNErrInitialization;
  int32_t count = 0;
  for (; table[count].name[0] != 0; ++count)
    if (table[count].number < -127 || table[count].number > 127) return KRNErrInitialization;

  int32_t rc = makeListRoom(ctx, ctx->xfnTableCount + 1);
  if (rc != KRNOk) return rc;
  KRNXFnTableEntry *list = reinterpret_cast<KRNXFnTableEntry *>(reinterpret_cast<uint8_t *>(ctx) +
                                                                sizeof(KRNContext));
  KRNXFnTableEntry entry{table, count, 0, {0, 0, 0}};
  if (prepend) {
    std::memmove(list + 1, list, sizeof(KRNXFnTableEntry) * static_cast<size_t>(ctx->xfnTableCount));
    list[0] = entry;
  } else {
    list[ctx->xfnTableCount] = entry;
  }
  ctx->xfnTables = list;
  ++ctx->xfnTableCount;
  return KRNOk;
}

const KRNXFnStruct *KRN_GetExtensionFunction(KRNContext *ctx, const char *name,
                                             const KRNXFnStruct *after, int32_t tag, int32_t *index) {
  int32_t global = 0;
  bool skipping = after != nullptr;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t r = 0; r < entry.count; ++r, ++global) {
      const KRNXFnStruct *rec = entry.table + r;
      if (!namesEqual(rec->name, name)) continue;
      if (tag != 0) {
        int32_t own = KRNExtensionTypeTag(t, rec->number);
        if (own != tag && own != -tag) continue;
      }
      if (skipping) {
        if (rec == after) skipping = false;
        continue;
      }
      if (index) *index = global;
      return rec;
    }
  }
  if (index) *index = global;
  return nullptr;
}

const KRNXFnStruct *KRN_GetExtensionFunctionInd(KRNContext *ctx, int32_t index) {
  if (index < 0) return nullptr;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    if (index < entry.count) return entry.table + index;
    index -= entry.count;
  }
  return nullptr;
}

int32_t KRN_CallHook(KRNContext *ctx, const char *hookName, int32_t id, void *arg) {
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t r = 0; r < entry.count; ++r) {
      const KRNXFnStruct &rec = entry.table[r];
      if (rec.fn == nullptr || rec.number != id || !namesEqual(rec.name, hookName)) continue;
      void *userData = rec.userData ? rec.userData : ctx->defaultClientData;
      return KRNHookAs<KRNCallHookFn>(rec.fn)(ctx, arg, userData);
    }
  }
  return KRNErrUnknownName;
}

void *KRN_GetNativeAddress(KRNContext *ctx, const char *name) {
  for (int32_t i = 0; i < ctx->nativeAddressCount; ++i)
    if (KRUAreStringsEqual(ctx->nativeAddresses[i].name, -1, name, -1, 0))
      return ctx->nativeAddresses[i].address;
  return nullptr;
}

void KRN_SetExtensionFunctionClientData(KRNContext *ctx, void *data) {
  ctx->defaultClientData = data;
}

void KRN_Set1ExtensionFunctionClientData(KRNXFnStruct *table, KRNXFnFunction fn, void *data) {
  for (; table->name[0] != 0; ++table)
    if (table->fn == fn) table->userData = data;
}

int32_t KRN_TrustExtFunctionModule(KRNContext *ctx, const char *name, uint8_t flag) {
  bool found = false;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t r = 0; r < entry.count; ++r) {
      const char *recName = entry.table[r].name;
      if ((recName[0] != '!' && recName[0] != '@') || std::strcmp(recName + 1, name) != 0)
        continue;
      if (recName[0] == '@') return KRNErrSecurityViolation;
      entry.trusted = flag;
      found = true;
    }
  }
  return found ? KRNOk : KRNErrSourceNotFound;
}
