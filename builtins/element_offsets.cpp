// Element-offset arrays: lists, cell arrays, structs and struct arrays are rearranged by
// rearranging an int32 array that holds the data offsets of their elements, and then rebuilt
// by copying the elements those offsets designate.
//
// Owns no memory. Offsets count 8-byte units; relative offsets start at a value's first element
// after its hidden dims element, absolute ones at the data-stack base. Invariant relied on: a
// list-family value's element run fills its data exactly (the runtime's builders keep it so).
#include <cstring>

#include "builtins/array_support.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;

namespace krnarray {

namespace {

// Units taken by `count` consecutive elements starting at unit pos of data.
uint64_t runUnits(const uint8_t *data, uint64_t pos, int32_t count) {
  uint64_t end = pos;
  for (int32_t i = 0; i < count; ++i) end += elementUnits(data, end);
  return end - pos;
}

int32_t pushEmptyListValue(KRNContext *ctx, uint32_t kind) {
  if (static_cast<uint64_t>(ctx->descTop) + 3 > ctx->descCapacity) return KRNErrStackOverflow;
  pushDescriptor(ctx, KRNFlagList, 0, kind);
  return KRNOk;
}

} // namespace

int32_t pushElementOffsetsOf(KRNContext *ctx, const uint32_t desc[3], uint64_t dataStart, bool absolute) {
  const uint32_t d[3] = {desc[0], desc[1], desc[2]};
  if (!isListFamily(d[0]) || d[2] > KRNListStructArray) return KRNErrWrongType;
  int32_t ndims = 0, numel = 0, nfields = -1;
  int32_t dims[kMaxDims] = {};
  void *first = nullptr;
  const uint8_t *valueData = reinterpret_cast<const uint8_t *>(ctx->dataBase + dataStart);
  int32_t rc = KRNGetCellArrayOrStructFromData(d, valueData, '?', &ndims, dims, &numel, &nfields, &first);
  if (rc != KRNOk) return rc;
  if (ndims < 2) ndims = 2; // lists and structs: dims already hold [1 n], [0 0] or [1 1]
  uint32_t product = 0;
  if (!dimsProduct(static_cast<uint32_t>(ndims), dims, &product) || product != static_cast<uint32_t>(numel))
    return KRNErrBadSize;
  const uint64_t firstUnit = static_cast<uint64_t>(static_cast<const uint8_t *>(first) - valueData) / 8;
  const uint32_t units = d[1];
  const int32_t perElement = nfields >= 0 ? nfields : 1;
  const uint64_t base = absolute ? dataStart + firstUnit : 0;
  void *p = nullptr;
  rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(ndims), dims, 4, false, &p);
  if (rc != KRNOk) return rc;
  int32_t *out = static_cast<int32_t *>(p);
  // The value's data did not move: the push only added above the top.
  const uint8_t *data = reinterpret_cast<const uint8_t *>(ctx->dataBase + dataStart);
  uint64_t pos = firstUnit;
  for (int32_t e = 0; e < numel; ++e) {
    // Every element must really be there: a cell array's dims are not tied to its run.
    if (perElement > 0 && pos + 2 > units) return KRNErrBadSize;
    out[e] = static_cast<int32_t>(base + pos - firstUnit);
    pos += runUnits(data, pos, perElement);
  }
  return KRNOk;
}

int32_t pushElementOffsets(KRNContext *ctx, int32_t depth, bool absolute) {
  return pushElementOffsetsOf(ctx, descriptorAt(ctx, depth), dataStartAt(ctx, depth), absolute);
}

int32_t pushFromElementOffsets(KRNContext *ctx, int32_t sourceDepth, int32_t offsetsDepth,
                               int32_t nfields) {
  NumericArray offsets;
  int32_t rc = readNumericArray(ctx, offsetsDepth, &offsets);
  if (rc != KRNOk) return rc;
  if (offsets.klass != ArrayClass::Integer || offsets.elsize != 4) return KRNErrWrongType;
  const uint8_t *base = reinterpret_cast<const uint8_t *>(ctx->dataBase);
  if (sourceDepth >= 0) {
    void *first = nullptr;
    rc = KRNGetCellArrayOrStruct(ctx, sourceDepth, '?', nullptr, nullptr, nullptr, &nfields, &first);
    if (rc != KRNOk) return rc;
    base = static_cast<const uint8_t *>(first);
  }
  const bool structs = nfields >= 0;
  if (offsets.numel == 0 || nfields == 0)
    return pushEmptyListValue(ctx, structs ? KRNListStruct : KRNListPlain);
  const int32_t perElement = structs ? nfields : 1;
  const int32_t *at = reinterpret_cast<const int32_t *>(offsets.re);
  uint64_t elementsUnits = 0;
  for (uint32_t e = 0; e < offsets.numel; ++e)
    elementsUnits += runUnits(base, static_cast<uint64_t>(at[e]), perElement);
  const bool single = structs && offsets.numel == 1;
  const uint32_t hiddenValues = static_cast<uint32_t>(offsets.ndims) + (structs ? 1 : 0);
  const uint64_t hidden = single ? 0 : hiddenElementUnits(hiddenValues);
  const uint64_t total = hidden + elementsUnits;
  if (static_cast<uint64_t>(ctx->descTop) + 3 > ctx->descCapacity) return KRNErrStackOverflow;
  if (total > 0xffffffffu || dataExceeds(ctx, total)) return KRNErrDataOverflow;
  uint8_t *to = dataTopAddress(ctx);
  if (!single)
    writeHiddenElement(to, static_cast<uint32_t>(offsets.ndims), offsets.dims, structs ? nfields : -1);
  to += 8 * hidden;
  for (uint32_t e = 0; e < offsets.numel; ++e) {
    const uint64_t pos = static_cast<uint64_t>(at[e]);
    const uint64_t units = runUnits(base, pos, perElement);
    std::memcpy(to, base + 8 * pos, 8 * static_cast<size_t>(units));
    to += 8 * units;
  }
  const uint32_t kind = !structs ? KRNListCell : single ? KRNListStruct : KRNListStructArray;
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(total), kind);
  return KRNOk;
}

} // namespace krnarray
