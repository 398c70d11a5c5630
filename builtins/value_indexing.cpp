// A(i, ...) on a value on the stack and the readers it is made of (builtins/value_indexing.h).
// Numeric, char and logical arrays are indexed by the indexing kernels straight from where they
// lie; lists, cells, structs and struct arrays through an int32 array of their element offsets
// that the same kernels select from. Owns no memory; on error the operands stay on the stack.
#include "builtins/value_indexing.h"

#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;

namespace {

bool isComplexCode(uint32_t code) { return code == KRNElDoubleComplex || code == KRNElSingleComplex; }

// Element bytes of a typed-array element code (0 for codes that are none).
uint32_t codeBytes(uint32_t code) {
  switch (code) {
  case KRNElDouble: case KRNElDoubleComplex: return 8;
  case KRNElSingle: case KRNElSingleComplex: return 4;
  default: return isIntegerCode(code) ? (code & 0x0f) : 0;
  }
}

int32_t readPlainDouble(const uint32_t *desc, uint8_t *data, KRNArrayView *v) {
  const bool complex = (desc[0] & KRNFlagComplex) != 0;
  const uint32_t cols = desc[2];
  uint32_t rows = cols == 0 ? 0 : desc[1] / cols;
  if (complex) rows /= 2;
  v->ndims = 2;
  v->dims[0] = static_cast<int32_t>(cols == 0 ? 0 : rows);
  v->dims[1] = static_cast<int32_t>(cols == 0 ? 0 : cols);
  v->numel = v->dims[0] * v->dims[1];
  v->kind = KRNKindDouble;
  v->isUnsigned = false;
  v->tag = KRNTagTypedArray;
  v->re = data;
  v->im = complex && v->numel > 0 ? data + 8 * static_cast<size_t>(v->numel) : nullptr;
  return KRNOk;
}

} // namespace

int32_t KRNReadArrayView(const uint32_t *desc, uint8_t *data, KRNArrayView *v) {
  if (isPlainDouble(desc[0])) return readPlainDouble(desc, data, v);
  if (!isBinary(desc[0]) || !isTypedTag(desc[2]) || desc[1] < 1) return KRNErrWrongType;
  const uint32_t *h = typedHeader(data);
  const uint32_t code = h[0], nd = h[1];
  const uint32_t bytes = codeBytes(code);
  if (bytes == 0 || nd < 1 || nd > static_cast<uint32_t>(KRNMaxIndices) || headerUnits(nd) > desc[1])
    return KRNErrWrongType;
  uint32_t numel = 0;
  if (!dimsProduct(nd, reinterpret_cast<const int32_t *>(h + 2), &numel)) return KRNErrWrongType;
  const uint64_t planes = isComplexCode(code) ? 2 : 1;
  if (uint64_t{headerUnits(nd)} * 8 + planes * bytes * numel > uint64_t{desc[1]} * 8) return KRNErrWrongType;
  v->ndims = static_cast<int32_t>(nd);
  for (uint32_t i = 0; i < nd; ++i) v->dims[i] = static_cast<int32_t>(h[2 + i]);
  v->numel = static_cast<int32_t>(numel);
  v->kind = code == KRNElDouble || code == KRNElDoubleComplex ? KRNKindDouble
            : code == KRNElSingle || code == KRNElSingleComplex ? KRNKindSingle
                                                                 : static_cast<int32_t>(bytes);
  v->isUnsigned = isIntegerCode(code) && (code & 0x80) != 0;
  v->tag = desc[2];
  uint8_t *elements = typedElements(data);
  v->re = elements;
  v->im = isComplexCode(code) ? elements + static_cast<size_t>(bytes) * numel : nullptr;
  return KRNOk;
}

KRNSingleIndex KRNReadSingleIndex(KRNContext *ctx, int32_t n, uint32_t colonMask) {
  KRNSingleIndex s;
  if (n != 1) return s;
  s.colon = (colonMask & 1u) != 0;
  if (s.colon) return s;
  s.mask = KRN_IsLogicalArray(ctx, 0) != 0;
  if (KRN_GetArraySize(ctx, 0, &s.ndims, s.dims, nullptr) == KRNOk)
    s.oneRow = s.ndims == 2 && s.dims[0] == 1;
  return s;
}

namespace {

// Elements of the list, struct, cell or struct array below the count index values, selected
// through an offset array; the value and the work arrays are removed below the result.
int32_t selectElements(KRNContext *ctx, int32_t n, uint32_t colonMask, int32_t count) {
  const KRNSingleIndex single = KRNReadSingleIndex(ctx, n, colonMask);
  const uint32_t sourceKind = auxAt(ctx, count);
  int32_t rc = KRNMakeCellOffsetArray(ctx, count, false);
  if (rc != KRNOk) return rc;
  KRN_RollObjectsN(ctx, count + 1, count); // the offsets go below the index values
  KRNArrayView offsets;
  rc = KRNReadArrayView(descriptorAt(ctx, count), dataAt(ctx, count), &offsets);
  if (rc == KRNOk)
    rc = KRNPushIndexedMatrix(ctx, offsets.re, nullptr, offsets.ndims, offsets.dims, KRNTagTypedArray,
                              4, false, n, colonMask);
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, count, 1);
    return rc;
  }
  if ((rc = KRNNewCellArrayFromOffsets(ctx, 2, 0, -1)) != KRNOk) {
    KRN_RemoveObjects(ctx, 0, 2);
    return rc;
  }
  KRN_RemoveObjects(ctx, 1, 3);
  const bool listSource = sourceKind == KRNListPlain || sourceKind == KRNListCell;
  if (listSource && (single.colon || single.mask || single.oneRow) && auxAt(ctx, 0) == KRNListCell)
    return KRN_ReshapeCellArray(ctx, 0, nullptr);
  return KRNOk;
}

} // namespace

int32_t KRNIndexValue(KRNContext *ctx, int32_t n, int32_t colonMask, int32_t nargout, int32_t *callArgs) {
  if (n > KRNMaxIndices) return KRNErrBadDim;
  const uint32_t mask = static_cast<uint32_t>(colonMask);
  int32_t count = 0;
  int32_t rc = KRNConvertIndicesToInt(ctx, n, mask, &count, true);
  if (rc != KRNOk) return rc;
  if (!KRNEnoughValues(ctx, count + 1)) return KRNErrIllegal;
  const uint32_t *d = descriptorAt(ctx, count);
  KRNArrayView v;
  if (KRNReadArrayView(d, dataAt(ctx, count), &v) == KRNOk) {
    if (n <= 0) return KRNOk; // A() is A
    rc = KRNPushIndexedMatrix(ctx, v.re, v.im, v.ndims, v.dims, v.tag, v.kind, v.isUnsigned, n, mask);
    if (rc != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  if (callArgs != nullptr && !KRNHasColon(n, mask) && KRNIsFunctionValue(d)) {
    *callArgs = count + 1;
    return KRNOk;
  }
  if ((rc = KRNCheckOneOutput(nargout)) != KRNOk) return rc;
  if (!isListFamily(d[0]) || d[2] > KRNListStructArray) return KRNErrWrongArgTypes;
  if (n <= 0) return KRNOk;
  return selectElements(ctx, n, mask, count);
}
