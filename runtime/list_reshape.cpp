// Reshaping: new dims for cell and struct arrays (inserting, replacing or removing their
// hidden dims element) and for numeric, char and logical arrays (rewriting the descriptor of a
// plain double matrix, or the typed-array header).
//
// Room is tested before anything moves. A given dims list of no entry means 1 x 1 and of one
// entry d a d x 1 column; dims are otherwise taken as given (trailing singletons stay) with
// negative dims read as 0. A plain double matrix stays plain up to two dims; beyond, it becomes
// an n-D double typed array, and an n-D double array reshaped to two dims becomes plain again.
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;

namespace {

// A dims request after the rules above, held in its own buffer.
struct DimsRequest {
  uint32_t ndims;
  int32_t dims[KRNMaxCellDims];
};

DimsRequest readDims(int32_t ndims, const int32_t *dims) {
  DimsRequest r{};
  if (ndims < 2) {
    r.ndims = 2;
    r.dims[0] = ndims == 1 ? dims[0] : 1;
    r.dims[1] = 1;
  } else {
    r.ndims = static_cast<uint32_t>(ndims);
    for (uint32_t i = 0; i < r.ndims; ++i) r.dims[i] = dims[i];
  }
  for (uint32_t i = 0; i < r.ndims; ++i)
    if (r.dims[i] < 0) r.dims[i] = 0;
  return r;
}

uint8_t *unitAddress(KRNContext *ctx, uint64_t unit) {
  return reinterpret_cast<uint8_t *>(ctx->dataBase + unit);
}

// Replaces the first `oldUnits` units of the top value's data by `newUnits` units, moving the
// rest of its data; the caller writes the new units. Returns 3 when the data stack is too small.
int32_t resizeFront(KRNContext *ctx, uint32_t oldUnits, uint32_t newUnits) {
  uint32_t *d = descriptorAt(ctx, 0);
  if (newUnits > oldUnits && dataExceeds(ctx, newUnits - oldUnits)) return KRNErrDataOverflow;
  const uint64_t start = ctx->dataTop - d[1];
  moveUnits(unitAddress(ctx, start + newUnits), unitAddress(ctx, start + oldUnits), d[1] - oldUnits);
  d[1] = d[1] - oldUnits + newUnits;
  ctx->dataTop = ctx->dataTop - oldUnits + newUnits;
  return KRNOk;
}

uint8_t *topData(KRNContext *ctx) { return unitAddress(ctx, ctx->dataTop - sizeAt(ctx, 0)); }

int32_t setHiddenDims(KRNContext *ctx, uint32_t oldUnits, const DimsRequest &r, int32_t nfields) {
  const uint32_t k = r.ndims + (nfields >= 0 ? 1 : 0);
  int32_t rc = resizeFront(ctx, oldUnits, hiddenElementUnits(k));
  if (rc != KRNOk) return rc;
  writeHiddenElement(topData(ctx), r.ndims, r.dims, nfields);
  return KRNOk;
}

void writeHeaderDims(uint8_t *data, uint32_t code, const DimsRequest &r) {
  uint32_t *h = typedHeader(data);
  h[0] = code;
  h[1] = r.ndims;
  for (uint32_t i = 0; i < r.ndims; ++i) h[2 + i] = static_cast<uint32_t>(r.dims[i]);
  if (r.ndims & 1) h[2 + r.ndims] = 0;
}

void setKind(uint32_t *d, uint32_t kindBits, uint32_t aux) {
  d[0] = (d[0] & ~static_cast<uint32_t>(KRNFlagKindMask)) | kindBits;
  d[2] = aux;
}

int32_t reshapePlainMatrix(KRNContext *ctx, uint32_t numel, const DimsRequest &r) {
  uint32_t *d = descriptorAt(ctx, 0);
  const bool complex = (d[0] & KRNFlagComplex) != 0;
  if (r.ndims <= 2) {
    d[2] = numel == 0 ? 0 : static_cast<uint32_t>(r.dims[1]);
    return KRNOk;
  }
  const uint32_t header = headerUnits(r.ndims);
  int32_t rc = resizeFront(ctx, 0, header);
  if (rc != KRNOk) return rc;
  writeHeaderDims(topData(ctx), complex ? KRNElDoubleComplex : KRNElDouble, r);
  setKind(d, KRNFlagBinary, KRNTagTypedArray);
  return KRNOk;
}

int32_t reshapeTypedArray(KRNContext *ctx, uint32_t numel, const DimsRequest &r) {
  uint32_t *d = descriptorAt(ctx, 0);
  const uint32_t *h = typedHeader(topData(ctx));
  const uint32_t code = h[0];
  const uint32_t oldHeader = headerUnits(h[1]);
  const bool nDimDouble = d[2] == KRNTagTypedArray && (code == KRNElDouble || code == KRNElDoubleComplex);
  if (nDimDouble && r.ndims <= 2) {
    resizeFront(ctx, oldHeader, 0);
    const bool complex = code == KRNElDoubleComplex && numel > 0;
    setKind(d, complex ? static_cast<uint32_t>(KRNFlagComplex) : 0u, numel == 0 ? 0 : static_cast<uint32_t>(r.dims[1]));
    return KRNOk;
  }
  int32_t rc = resizeFront(ctx, oldHeader, headerUnits(r.ndims));
  if (rc != KRNOk) return rc;
  writeHeaderDims(topData(ctx), code, r);
  return KRNOk;
}

} // namespace

int32_t KRN_ReshapeCellArray(KRNContext *ctx, int32_t ndims, const int32_t *dims) {
  if (ndims > KRNMaxCellDims) return KRNErrOutOfRangeArg;
  int32_t m = 0, numel = 0, nfields = 0;
  int32_t current[KRNMaxCellDims];
  int32_t rc = KRNGetCellArrayOrStruct(ctx, 0, '?', &m, current, &numel, &nfields, nullptr);
  if (rc != KRNOk) return rc;
  uint32_t *d = descriptorAt(ctx, 0);
  const uint32_t aux = d[2];
  const bool hasHidden = isArrayKind(aux);
  uint32_t oldHidden = 0;
  if (hasHidden) {
    uint32_t k = 0;
    hiddenValues(topData(ctx), &k);
    oldHidden = hiddenElementUnits(k);
  }
  if (dims == nullptr) {
    if (aux == KRNListCell) {
      resizeFront(ctx, oldHidden, 0);
      descriptorAt(ctx, 0)[2] = KRNListPlain;
      return KRNOk;
    }
    if (aux != KRNListStructArray) return KRNOk;
    const int32_t column[2] = {numel, numel ? 1 : 0};
    return setHiddenDims(ctx, oldHidden, readDims(2, column), nfields);
  }
  const DimsRequest r = readDims(ndims, dims);
  rc = setHiddenDims(ctx, oldHidden, r, nfields);
  if (rc != KRNOk) return rc;
  if (!hasHidden) descriptorAt(ctx, 0)[2] = aux == KRNListStruct ? KRNListStructArray : KRNListCell;
  return KRNOk;
}

int32_t KRN_ReshapeArray(KRNContext *ctx, int32_t ndims, const int32_t *dims) {
  int32_t rc = KRN_ReshapeCellArray(ctx, ndims, dims);
  if (rc != KRNErrWrongType) return rc;
  int32_t numel = 0;
  rc = KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel);
  if (rc != KRNOk) return rc;
  DimsRequest r{};
  if (dims == nullptr) {
    r.ndims = 2;
    r.dims[0] = numel;
    r.dims[1] = numel ? 1 : 0;
  } else {
    r = readDims(ndims, dims);
    uint32_t product = 0;
    if (!dimsProduct(r.ndims, r.dims, &product) || product != static_cast<uint32_t>(numel))
      return KRNErrBadSize;
  }
  const uint32_t *d = descriptorAt(ctx, 0);
  if (isPlainDouble(d[0])) return reshapePlainMatrix(ctx, static_cast<uint32_t>(numel), r);
  if (isBinary(d[0]) && isTypedTag(d[2])) return reshapeTypedArray(ctx, static_cast<uint32_t>(numel), r);
  return KRNErrWrongType;
}
