// Builders of list-family values: packing values into a list or struct, new cell arrays,
// exploding a list back into values, setting one field of a struct, and turning a list of
// structs into a struct array.
//
// Every builder works in place on the data stack: element headers are opened up by moving
// data toward higher addresses (last value first) or closed by moving it down (first element
// first), so no scratch memory is needed. Room is tested before anything moves, except where
// noted (the append of KRN_MakeList consumes its values on 107, as callers expect).
#include <algorithm>
#include <cassert>

#include "builtins/builtins.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;

namespace {

uint8_t *unitAddress(KRNContext *ctx, uint64_t unit) {
  return reinterpret_cast<uint8_t *>(ctx->dataBase + unit);
}

void writeHeader(uint8_t *at, uint32_t flags, uint32_t size, uint32_t aux, int32_t nameId) {
  KRNListElementHeader *h = reinterpret_cast<KRNListElementHeader *>(at);
  h->flags = flags;
  h->size = size;
  h->aux = aux;
  h->nameId = nameId;
}

int32_t pushEmptyList(KRNContext *ctx, uint32_t kind) {
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  pushDescriptor(ctx, KRNFlagList, 0, kind);
  return KRNOk;
}

// Fields of a struct element (its name ids in order) compared with those of another.
bool sameFieldNames(const uint8_t *a, uint32_t aUnits, const uint8_t *b, uint32_t bUnits) {
  uint64_t pa = 0, pb = 0;
  while (pa + 2 <= aUnits && pb + 2 <= bUnits) {
    if (elementAt(a, pa)->nameId != elementAt(b, pb)->nameId) return false;
    pa += elementUnits(a, pa);
    pb += elementUnits(b, pb);
  }
  return pa + 2 > aUnits && pb + 2 > bUnits;
}

} // namespace

int32_t KRN_MakeList(KRNContext *ctx, int32_t n, bool append, const uint8_t *name, int32_t namelen) {
  if (n < 0) return KRNErrOutOfRangeArg;
  const bool named = name != nullptr;
  if (n == 0) return append ? KRNOk : pushEmptyList(ctx, named ? KRNListStruct : KRNListPlain);
  assert(3 * static_cast<uint64_t>(n) <= ctx->descTop);
  const uint64_t headers = 2 * static_cast<uint64_t>(n);
  if (dataExceeds(ctx, headers)) return KRNErrDataOverflow;
  // The name goes into the table before anything moves, so that its errors leave the stack as
  // it was.
  int32_t nameId = 0;
  if (named && namelen > 0) {
    int32_t rc = KRNAddName(ctx, reinterpret_cast<const char *>(name), namelen,
                            KRNMaxIdentifierLength, &nameId);
    if (rc != KRNOk) return rc;
  }
  const uint64_t units = unitsOfTop(ctx, n);
  // From the top value down: value j moves up by 2(n - j) units, its header just before it.
  uint64_t end = ctx->dataTop;
  for (int32_t j = 0; j < n; ++j) {
    const uint32_t *d = descriptorAt(ctx, j);
    const uint64_t start = end - d[1];
    const uint64_t shift = 2 * static_cast<uint64_t>(n - j);
    moveUnits(unitAddress(ctx, start + shift), unitAddress(ctx, start), d[1]);
    writeHeader(unitAddress(ctx, start + shift - 2), d[0], d[1], d[2], nameId);
    end = start;
  }
  ctx->descTop -= 3 * static_cast<uint32_t>(n);
  ctx->dataTop -= static_cast<uint32_t>(units);
  const uint32_t total = static_cast<uint32_t>(units + headers);
  if (!append) {
    pushDescriptor(ctx, KRNFlagList, total, named ? KRNListStruct : KRNListPlain);
    return KRNOk;
  }
  if (ctx->descTop < 3 || !isListFamily(flagsAt(ctx, 0))) return KRNErrBadArg;
  descriptorAt(ctx, 0)[1] += total;
  ctx->dataTop += total;
  return KRNOk;
}

int32_t KRN_PushNewCellArray(KRNContext *ctx, int32_t ndims, const int32_t *dims) {
  if (static_cast<uint64_t>(ctx->descTop) + 3 > ctx->descCapacity) return KRNErrStackOverflow;
  int32_t square[2] = {0, 0};
  const int32_t *shape = square;
  uint32_t k = 2;
  uint32_t cells = 0;
  if (dims != nullptr && ndims >= 1) {
    uint32_t nd = static_cast<uint32_t>(ndims);
    while (nd > 2 && dims[nd - 1] == 1) --nd;
    if (nd == 1) {
      square[0] = square[1] = dims[0] < 0 ? 0 : dims[0];
    } else {
      if (nd > static_cast<uint32_t>(KRNMaxCellDims)) return KRNErrOutOfRangeArg;
      shape = dims;
      k = nd;
    }
    if (!dimsProduct(k, shape, &cells)) return KRNErrDataOverflow;
  }
  if (cells == 0) {
    square[0] = square[1] = 0;
    shape = square;
    k = 2;
  }
  const uint64_t total = hiddenElementUnits(k) + 2 * static_cast<uint64_t>(cells);
  if (dataExceeds(ctx, total)) return KRNErrDataOverflow;
  uint8_t *at = dataTopAddress(ctx);
  writeHiddenElement(at, k, shape, -1);
  std::memset(at + 8 * hiddenElementUnits(k), 0, 16 * static_cast<size_t>(cells));
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(total), KRNListCell);
  return KRNOk;
}

int32_t KRN_ExplodeList(KRNContext *ctx, int32_t *count) {
  const uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0])) return KRNErrWrongType;
  const uint32_t units = d[1];
  const bool cell = d[2] == KRNListCell;
  const uint64_t listStart = ctx->dataTop - units;
  const uint8_t *data = unitAddress(ctx, listStart);
  int32_t elements = countElements(data, units);
  uint64_t pos = 0;
  if (cell && elements > 0) {
    pos = elementUnits(data, 0);
    --elements;
  }
  if (static_cast<uint64_t>(ctx->descTop) - 3 + 3 * static_cast<uint64_t>(elements) > ctx->descCapacity)
    return KRNErrStackOverflow;
  ctx->descTop -= 3;
  ctx->dataTop = static_cast<uint32_t>(listStart);
  // Each copy lands at or below its source and ends before the next header, which is read
  // before it can be overwritten.
  for (int32_t i = 0; i < elements; ++i) {
    const KRNListElementHeader h = *elementAt(unitAddress(ctx, listStart), pos);
    moveUnits(dataTopAddress(ctx), unitAddress(ctx, listStart + pos + 2), h.size);
    pushDescriptor(ctx, h.flags, h.size, h.aux);
    pos += 2 + static_cast<uint64_t>(h.size);
  }
  if (count) *count = elements;
  return KRNOk;
}

int32_t KRNSetStructField(KRNContext *ctx, int32_t nameId) {
  assert(ctx->descTop >= 6 && nameId < 0);
  uint32_t *s = descriptorAt(ctx, 1);
  if (!isListFamily(s[0]) || s[2] != KRNListStruct) return KRNErrWrongType;
  const uint32_t *v = descriptorAt(ctx, 0);
  const uint32_t valueFlags = v[0], valueUnits = v[1], valueAux = v[2];
  const uint64_t structStart = dataStartAt(ctx, 1);
  const uint32_t structUnits = s[1];
  uint8_t *data = unitAddress(ctx, structStart);
  const int64_t found = KRNFindNamedElement(data, structUnits, nameId);
  if (found < 0) {
    if (dataExceeds(ctx, 2)) return KRNErrDataOverflow;
    uint8_t *valueData = data + 8 * static_cast<uint64_t>(structUnits);
    moveUnits(valueData + 16, valueData, valueUnits);
    writeHeader(valueData, valueFlags, valueUnits, valueAux, nameId);
    ctx->descTop -= 3;
    s[1] = structUnits + 2 + valueUnits;
    ctx->dataTop += 2;
    return KRNOk;
  }
  // [old value A][later fields B][new value C] becomes [C][B]; A, rotated to the top, is dropped.
  KRNListElementHeader *h = elementAt(data, static_cast<uint64_t>(found));
  const uint32_t oldUnits = h->size;
  uint64_t *a = ctx->dataBase + structStart + static_cast<uint64_t>(found) + 2;
  uint64_t *top = ctx->dataBase + ctx->dataTop;
  const uint64_t later = structUnits - static_cast<uint64_t>(found) - 2 - oldUnits;
  std::rotate(a, a + oldUnits, top);
  std::rotate(a, a + later, a + later + valueUnits);
  h->flags = valueFlags;
  h->size = valueUnits;
  h->aux = valueAux;
  ctx->descTop -= 3;
  s[1] = structUnits - oldUnits + valueUnits;
  ctx->dataTop -= oldUnits;
  return KRNOk;
}

// Only lists or cell arrays of structs qualify. Zero structs give a struct without fields and
// one struct stays itself. Structs whose fields agree in names and order are stacked into an
// n x 1 struct array here, in place; structs whose fields differ in order are concatenated by
// the built-in library's MS_cat, which aligns their fields.
int32_t KRN_ListToStructArray(KRNContext *ctx) {
  uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0]) || (d[2] != KRNListPlain && d[2] != KRNListCell)) return KRNErrWrongType;
  const uint32_t units = d[1];
  const uint64_t listStart = ctx->dataTop - units;
  const uint8_t *data = unitAddress(ctx, listStart);
  uint64_t pos = 0;
  if (d[2] == KRNListCell) {
    if (units < 2) return KRNErrWrongType;
    pos = elementUnits(data, 0);
  }
  const uint64_t firstStruct = pos;
  int32_t n = 0, nfields = 0;
  bool aligned = true;
  uint64_t structUnits = 0;
  for (; pos + 2 <= units; pos += elementUnits(data, pos), ++n) {
    const KRNListElementHeader *h = elementAt(data, pos);
    if (!isListFamily(h->flags) || h->aux != KRNListStruct) return KRNErrWrongType;
    const uint8_t *fields = data + 8 * (pos + 2);
    if (n == 0) {
      nfields = countElements(fields, h->size);
    } else if (aligned) {
      const KRNListElementHeader *h0 = elementAt(data, firstStruct);
      aligned = sameFieldNames(data + 8 * (firstStruct + 2), h0->size, fields, h->size);
    }
    structUnits += h->size;
  }
  if (n == 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0);
  }
  if (n == 1) return KRN_ExplodeList(ctx, nullptr);
  if (!aligned) {
    // Fields in different orders: the concatenation built-in aligns them.
    int32_t count = 0;
    int32_t rc = KRN_ExplodeList(ctx, &count);
    if (rc != KRNOk) return rc;
    return MS_cat(ctx, count, 1);
  }
  const uint32_t hidden = hiddenElementUnits(3);
  if (listStart + hidden + structUnits > ctx->dataCapacity) return KRNErrDataOverflow;
  // Close up the element headers, then open room for the hidden dims element in front.
  uint64_t write = listStart;
  for (pos = firstStruct; pos + 2 <= units;) {
    const uint32_t size = elementAt(unitAddress(ctx, listStart), pos)->size;
    moveUnits(unitAddress(ctx, write), unitAddress(ctx, listStart + pos + 2), size);
    write += size;
    pos += 2 + static_cast<uint64_t>(size);
  }
  moveUnits(unitAddress(ctx, listStart + hidden), unitAddress(ctx, listStart), structUnits);
  const int32_t dims[2] = {n, 1};
  writeHiddenElement(unitAddress(ctx, listStart), 2, dims, nfields);
  d[0] = (d[0] & ~static_cast<uint32_t>(KRNFlagKindMask)) | KRNFlagList;
  d[1] = static_cast<uint32_t>(hidden + structUnits);
  d[2] = KRNListStructArray;
  ctx->dataTop = static_cast<uint32_t>(listStart + hidden + structUnits);
  return KRNOk;
}
