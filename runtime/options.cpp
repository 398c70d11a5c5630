// Option structures over static tables of `KRNOptDescr`: building the default structure,
// updating it from name/value pairs, and reading one option back with its default.
//
// An options structure is an ordinary struct value (list family, kind 1) whose field names are
// entered in the engine's name table; nothing here owns memory. Values are not type-checked
// when they are stored: the readers check them. Updating a field keeps the field order; a new
// field (a hidden option, or one missing from a struct made elsewhere) goes at the end.
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/options.h"

using namespace krn;

namespace {

constexpr int32_t KRNOptNameSize = 16;

int32_t nameLength(const KRNOptDescr &r) {
  int32_t n = 0;
  while (n < KRNOptNameSize && r.name[n] != 0) ++n;
  return n;
}

int32_t pushRealRow(KRNContext *ctx, const double *values, int32_t n) {
  double *re = nullptr;
  int32_t rc = KRN_PushMatrix(ctx, 1, n, &re, nullptr);
  if (rc == KRNOk) std::memcpy(re, values, sizeof(double) * static_cast<size_t>(n));
  return rc;
}

// A short string option stores one character code per double.
int32_t pushShortString(KRNContext *ctx, const double *values, int32_t n) {
  uint16_t *units = nullptr;
  int32_t rc = KRN_PushCharString(ctx, n, &units);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < n; ++i)
    units[i] = static_cast<uint16_t>(static_cast<uint32_t>(saturatingTruncToInt32(values[i])));
  return KRNOk;
}

int32_t pushDefault(KRNContext *ctx, const KRNOptDescr &r) {
  switch (r.type) {
  case KRNOptReal: return KRN_PushReal(ctx, r.data[0]);
  case KRNOptVector2:
  case KRNOptVector3:
  case KRNOptVector4: return pushRealRow(ctx, r.data, r.type + 1);
  case KRNOptBoolean: return KRN_PushBoolean(ctx, r.data[0] != 0 ? 1 : 0);
  case KRNOptList: return KRN_MakeList(ctx, 0, false, nullptr, 0);
  case KRNOptString0:
  case KRNOptString1:
  case KRNOptString2:
  case KRNOptString3:
  case KRNOptString4: return pushShortString(ctx, r.data, r.type - KRNOptString0);
  case KRNOptText:
    return KRN_PushString(ctx, -1, reinterpret_cast<const uint8_t *>(r.text ? r.text : ""));
  default: return KRN_PushEmptyArray(ctx);
  }
}

// The default structure: every option that is not hidden, in table order.
int32_t pushDefaultStruct(KRNContext *ctx, const KRNOptDescr *table) {
  int32_t rc = KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0);
  for (const KRNOptDescr *r = table; rc == KRNOk && r->type != KRNOptEnd; ++r) {
    if (r->hidden) continue;
    rc = pushDefault(ctx, *r);
    if (rc == KRNOk)
      rc = KRN_MakeList(ctx, 1, true, reinterpret_cast<const uint8_t *>(r->name), nameLength(*r));
  }
  return rc;
}

// The option name at depth as bytes. A name that cannot be an option (too long, or holding a
// character beyond ASCII, which would otherwise alias an ASCII name by its low byte) gives 108.
int32_t optionName(KRNContext *ctx, int32_t depth, char *buf, int32_t size, int32_t *len) {
  int32_t rc = KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(buf), size, len);
  if (rc == KRNErrObjectTooLarge) return KRNErrUnknownOption;
  if (rc != KRNOk) return rc;
  const uint16_t *units = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, depth)));
  for (int32_t i = 0; i < *len; ++i)
    if (units[i] > 0x7f) return KRNErrUnknownOption;
  return KRNOk;
}

// Stores the pair whose name lies at nameDepth (its value just above it) into the struct on top.
int32_t applyPair(KRNContext *ctx, int32_t nameDepth, const KRNOptDescr *table) {
  char name[64];
  int32_t len = 0;
  int32_t rc = optionName(ctx, nameDepth, name, sizeof name, &len);
  if (rc != KRNOk) return rc;
  if (FindOptDescr(table, name, len) < 0) return KRNErrUnknownOption;
  int32_t nameId = 0;
  rc = KRNAddName(ctx, name, len, KRNMaxIdentifierLength, &nameId);
  if (rc != KRNOk) return rc;
  rc = KRN_PickObjects(ctx, nameDepth - 1, 1);
  if (rc != KRNOk) return rc;
  rc = KRNSetStructField(ctx, nameId);
  if (rc != KRNOk) KRN_RemoveObjects(ctx, 0, 1);
  return rc;
}

bool isEmptyPlainArray(uint32_t flags, uint32_t size) { return isPlainDouble(flags) && size == 0; }

} // namespace

int32_t FindOptDescr(const KRNOptDescr *table, const char *name, int32_t len) {
  if (len < 0) len = static_cast<int32_t>(std::strlen(name));
  if (len < 1 || len > KRNOptNameSize) return -1;
  for (int32_t i = 0; table[i].type != KRNOptEnd; ++i) {
    const KRNOptDescr &r = table[i];
    if (std::memcmp(r.name, name, static_cast<size_t>(len)) == 0 &&
        (len == KRNOptNameSize || r.name[len] == 0))
      return i;
  }
  return -1;
}

int32_t KRNStructOptions(KRNContext *ctx, int32_t nargin, const KRNOptDescr *table) {
  if (nargin < 0) return KRNErrOutOfRangeArg;
  const int32_t pairs = nargin / 2;
  int32_t rc = KRNOk;
  if (nargin & 1) {
    if (KRN_IsStruct(ctx, nargin - 1) == 0) return KRNErrWrongType;
    KRN_RollObjectsN(ctx, nargin, 1);
  } else {
    rc = pushDefaultStruct(ctx, table);
    if (rc != KRNOk) return rc;
  }
  // With the struct on top, pair p (deepest first) has its name at depth 2(pairs - p).
  for (int32_t p = 0; p < pairs && rc == KRNOk; ++p) rc = applyPair(ctx, 2 * (pairs - p), table);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 2 * pairs);
  return KRNOk;
}

int32_t KRNPickStructOpt(KRNContext *ctx, int32_t argDepth, const char *name,
                         const KRNOptDescr *table) {
  const int32_t index = FindOptDescr(table, name, -1);
  if (index < 0) return KRNErrUndefinedField;
  const KRNOptDescr &r = table[index];
  const uint32_t *d = descriptorAt(ctx, argDepth);
  if (isEmptyPlainArray(d[0], d[1])) return pushDefault(ctx, r);
  if (!isListFamily(d[0]) || d[2] != KRNListStruct) return KRNErrWrongType;
  const int32_t len = static_cast<int32_t>(std::strlen(name));
  const int32_t nameId = KRNFindName(ctx, name, len);
  if (nameId == 0) return pushDefault(ctx, r);
  const uint8_t *data = dataAt(ctx, argDepth);
  const int64_t found = KRNFindNamedElement(data, d[1], nameId);
  if (found < 0) return pushDefault(ctx, r);
  const KRNListElementHeader *h = elementAt(data, static_cast<uint64_t>(found));
  if (isEmptyPlainArray(h->flags, h->size)) return pushDefault(ctx, r);
  return KRN_PushFieldFromStruct(ctx, argDepth, reinterpret_cast<const uint8_t *>(name), len);
}

int32_t KRNPopRealOpt(KRNContext *ctx, double dflt, double *x) {
  int32_t numel = 0;
  int32_t rc = KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel);
  if (rc != KRNOk) return rc;
  if (numel == 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    if (x) *x = dflt;
    return KRNOk;
  }
  if (numel != 1) return KRNErrBadSize;
  if (!isPlainDouble(flagsAt(ctx, 0))) {
    rc = KRN_NumToFloat(ctx, 0, false, nullptr);
    if (rc != KRNOk) return rc;
  }
  return KRN_PopReal(ctx, x);
}

int32_t KRNGetRealOpt(KRNContext *ctx, int32_t argDepth, const char *name, const KRNOptDescr *table,
                      double dflt, double *x) {
  const int32_t index = FindOptDescr(table, name, -1);
  if (index < 0) return KRNErrUndefinedField;
  if (table[index].type == KRNOptReal || table[index].type == KRNOptBoolean) dflt = table[index].data[0];
  int32_t rc = KRNPickStructOpt(ctx, argDepth, name, table);
  if (rc != KRNOk) return rc;
  rc = KRNPopRealOpt(ctx, dflt, x);
  if (rc != KRNOk) KRN_RemoveObjects(ctx, 0, 1); // the picked value; the stack is as it was
  return rc;
}

int32_t KRNGetBooleanOpt(KRNContext *ctx, int32_t argDepth, const char *name,
                         const KRNOptDescr *table, uint8_t dflt, uint8_t *flag) {
  double x = 0;
  int32_t rc = KRNGetRealOpt(ctx, argDepth, name, table, dflt ? 1.0 : 0.0, &x);
  if (rc == KRNOk && flag) *flag = x != 0 ? 1 : 0;
  return rc;
}
