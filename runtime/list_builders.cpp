// Builders of list-family values: packing values into a list or struct, new cell arrays,
// exploding a list back into values, setting one field of a struct.
//
// Every builder works in place on the data stack: element headers are opened up by moving
// data toward higher addresses (last value first) or closed by moving it down (first element
// first), so no scratch memory is needed. Room is tested before anything moves, except where
// noted (the append of KRN_MakeList consumes its values on 107, as callers expect).
#include <algorithm>
#include <cassert>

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
