// Readers of list-family values: kind tests, element counts, the decoding of lists, structs,
// cell arrays and struct arrays, copies of one element or one field, field names, and the
// parts of an inline function.
//
// Nothing here changes a value that is already on the stack; the push functions only append a
// copy above the data top (the source always lies below it, so the copy never overlaps it).
// Invariant relied on: every list-family value was built by the builders of this subsystem, so
// its element run fills its data exactly and its hidden dims element is well formed.
#include "runtime/lists.h"

#include "runtime/list_layout.h"

using namespace krn;

namespace {

bool kindAccepted(char kind, uint32_t aux) {
  switch (kind) {
  case 'c': return aux == KRNListPlain || aux == KRNListCell;
  case 's': return aux == KRNListStruct || aux == KRNListStructArray;
  case '?': return aux <= KRNListStructArray;
  default: return false;
  }
}

void setOut(int32_t *p, int32_t v) {
  if (p) *p = v;
}

// Pushes a copy of `units` units at src with the given descriptor words; the room tests allow
// the stacks to become exactly full.
int32_t pushCopy(KRNContext *ctx, uint32_t flags, uint32_t units, uint32_t aux, const uint8_t *src) {
  if (static_cast<uint64_t>(ctx->descTop) + 3 > ctx->descCapacity) return KRNErrStackOverflow;
  if (dataExceeds(ctx, units)) return KRNErrDataOverflow;
  moveUnits(dataTopAddress(ctx), src, units);
  pushDescriptor(ctx, flags, units, aux);
  return KRNOk;
}

int32_t pushElementCopy(KRNContext *ctx, const uint8_t *data, int64_t offset) {
  const KRNListElementHeader *h = elementAt(data, static_cast<uint64_t>(offset));
  return pushCopy(ctx, h->flags, h->size, h->aux, data + 8 * (offset + 2));
}

// Struct k (1-based) of the struct array whose data is at data: a new struct holding copies of
// its nfields field elements, names included.
int32_t pushStructOfArray(KRNContext *ctx, const uint8_t *data, uint32_t units, int32_t k) {
  int32_t ndims = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxCellDims + 1];
  const uint32_t desc[3] = {KRNFlagList, units, KRNListStructArray};
  int32_t rc = KRNGetCellArrayOrStructFromData(desc, data, 's', &ndims, dims, &numel, &nfields,
                                               nullptr);
  if (rc != KRNOk) return rc;
  if (k < 1 || k > numel) return KRNErrIndexOutOfRange;
  if (nfields == 0) return pushCopy(ctx, KRNFlagList, 0, KRNListStruct, data);
  const int64_t first = elementOffset(data, units, (k - 1) * nfields + 2);
  if (first < 0) return KRNErrIndexOutOfRange;
  uint64_t end = static_cast<uint64_t>(first);
  for (int32_t f = 0; f < nfields && end + 2 <= units; ++f) end += elementUnits(data, end);
  return pushCopy(ctx, KRNFlagList, static_cast<uint32_t>(end - static_cast<uint64_t>(first)),
                  KRNListStruct, data + 8 * first);
}

} // namespace

int32_t KRN_IsListOrCellArray(KRNContext *ctx, int32_t index) {
  const uint32_t *d = descriptorAt(ctx, index);
  return isListFamily(d[0]) && (d[2] == KRNListPlain || d[2] == KRNListCell) ? 1 : 0;
}

int32_t KRN_IsStruct(KRNContext *ctx, int32_t index) {
  const uint32_t *d = descriptorAt(ctx, index);
  return isListFamily(d[0]) && d[2] == KRNListStruct ? 1 : 0;
}

int32_t KRN_IsObject(KRNContext *ctx, int32_t index) {
  const uint32_t *d = descriptorAt(ctx, index);
  return isListFamily(d[0]) && isObjectKind(d[2]) ? 1 : 0;
}

int32_t KRN_GetList(KRNContext *ctx, int32_t index, int32_t *count, void **first) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isListFamily(d[0])) return KRNErrWrongType;
  uint8_t *data = dataAt(ctx, index);
  if (count) *count = countElements(data, d[1]);
  if (first) *first = data;
  return KRNOk;
}

int32_t KRNGetCellArrayOrStructFromData(const uint32_t descriptor[3], const void *first, char kind,
                                        int32_t *ndims, int32_t *dims, int32_t *numel,
                                        int32_t *nfields, void **firstElement) {
  const uint32_t aux = descriptor[2];
  if (!isListFamily(descriptor[0]) || !kindAccepted(kind, aux)) return KRNErrWrongType;
  const uint8_t *data = static_cast<const uint8_t *>(first);
  const int32_t elements = countElements(data, descriptor[1]);
  if (aux == KRNListPlain || aux == KRNListStruct) {
    const bool isStruct = aux == KRNListStruct;
    const int32_t n = isStruct ? 1 : elements;
    setOut(ndims, 1);
    if (dims) {
      dims[0] = n ? 1 : 0;
      dims[1] = n;
    }
    setOut(numel, n);
    setOut(nfields, isStruct ? elements : -1);
    if (firstElement) *firstElement = const_cast<uint8_t *>(data);
    return KRNOk;
  }
  if (elements < 1) return KRNErrWrongType;
  uint32_t k = 0;
  const int32_t *values = hiddenValues(data, &k);
  const bool isStructArray = aux == KRNListStructArray;
  const int32_t nd = static_cast<int32_t>(k) - (isStructArray ? 1 : 0);
  if (nd < 1 || nd > KRNMaxCellDims) return KRNErrWrongType;
  setOut(ndims, nd);
  if (dims)
    for (int32_t i = 0; i < nd; ++i) dims[i] = values[i];
  int32_t count = elements - 1;
  int32_t f = -1;
  if (isStructArray) {
    f = values[k - 1];
    if (f > 0) {
      count /= f;
    } else {
      // A struct array without fields holds no elements; its dims give its size.
      uint32_t product = 0;
      count = dimsProduct(static_cast<uint32_t>(nd), values, &product) ? static_cast<int32_t>(product) : 0;
    }
  }
  setOut(numel, count);
  setOut(nfields, f);
  if (firstElement) *firstElement = const_cast<uint8_t *>(data) + 8 * elementUnits(data, 0);
  return KRNOk;
}

int32_t KRNGetCellArrayOrStruct(KRNContext *ctx, int32_t index, char kind, int32_t *ndims,
                                int32_t *dims, int32_t *numel, int32_t *nfields,
                                void **firstElement) {
  void *first = nullptr;
  int32_t rc = KRN_GetList(ctx, index, nullptr, &first);
  if (rc != KRNOk) return rc;
  return KRNGetCellArrayOrStructFromData(descriptorAt(ctx, index), first, kind, ndims, dims, numel,
                                         nfields, firstElement);
}

int32_t KRN_GetCellArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                         int32_t *numel, void **first) {
  return KRNGetCellArrayOrStruct(ctx, index, 'c', ndims, dims, numel, nullptr, first);
}

int32_t KRN_PushElFromList(KRNContext *ctx, int32_t index, int32_t k) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isListFamily(d[0])) return KRNErrWrongType;
  const uint32_t aux = d[2], units = d[1];
  const uint8_t *data = dataAt(ctx, index);
  if (aux == KRNListStructArray) return pushStructOfArray(ctx, data, units, k);
  if (aux != KRNListPlain && aux != KRNListCell) return KRNErrWrongType;
  if (k < 1) return KRNErrIndexOutOfRange;
  const int64_t offset = elementOffset(data, units, aux == KRNListCell ? k + 1 : k);
  if (offset < 0) return KRNErrIndexOutOfRange;
  return pushElementCopy(ctx, data, offset);
}

int64_t KRNFindNamedElement(const uint8_t *data, uint32_t units, int32_t nameId) {
  for (uint64_t pos = 0; pos + 2 <= units; pos += elementUnits(data, pos))
    if (elementAt(data, pos)->nameId == nameId) return static_cast<int64_t>(pos);
  return -1;
}

int32_t KRN_PushFieldFromStruct(KRNContext *ctx, int32_t index, const uint8_t *name, int32_t len) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isListFamily(d[0]) || d[2] != KRNListStruct) return KRNErrWrongType;
  // A name the table never held cannot be a field: no walk needed.
  const int32_t id = name ? KRNFindName(ctx, reinterpret_cast<const char *>(name), len) : 0;
  if (id == 0) return KRNErrUndefinedField;
  const uint8_t *data = dataAt(ctx, index);
  const int64_t offset = KRNFindNamedElement(data, d[1], id);
  if (offset < 0) return KRNErrUndefinedField;
  return pushElementCopy(ctx, data, offset);
}

int32_t KRN_GetFieldName(KRNContext *ctx, int32_t index, int32_t k, const uint8_t **name,
                         int32_t *len) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isListFamily(d[0]) || d[2] == KRNListPlain || d[2] == KRNListCell) return KRNErrWrongType;
  const uint8_t *data = dataAt(ctx, index);
  const int64_t offset = elementOffset(data, d[1], k);
  if (offset < 0) return KRNErrIndexOutOfRange;
  int32_t n = 0;
  const char *chars = KRNNameAt(ctx, elementAt(data, static_cast<uint64_t>(offset))->nameId, &n);
  if (name) *name = reinterpret_cast<const uint8_t *>(chars);
  if (len) *len = chars ? n : 0;
  return KRNOk;
}

int32_t KRNGetInline(KRNContext *ctx, int32_t index, const uint16_t **code, const uint8_t **text,
                     int32_t *textlen, const double **captured) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isBinary(d[0]) || d[2] != KRNTagInlineFunction) return KRNErrWrongType;
  const uint8_t *data = dataAt(ctx, index);
  const uint64_t bytes = 8 * static_cast<uint64_t>(d[1]);
  uint16_t words = 0, length = 0;
  if (bytes < 4) return KRNErrWrongType;
  std::memcpy(&words, data, 2);
  const uint64_t textLengthAt = 2 + 2 * static_cast<uint64_t>(words);
  if (textLengthAt + 2 > bytes) return KRNErrWrongType;
  std::memcpy(&length, data + textLengthAt, 2);
  const uint64_t textEnd = textLengthAt + 2 + length;
  if (textEnd > bytes) return KRNErrWrongType;
  const uint64_t capturedAt = (textEnd + 7) & ~uint64_t{7};
  if (code) *code = reinterpret_cast<const uint16_t *>(data + 2);
  if (text) *text = data + textLengthAt + 2;
  if (textlen) *textlen = length;
  if (captured)
    *captured = capturedAt < bytes ? reinterpret_cast<const double *>(data + capturedAt) : nullptr;
  return KRNOk;
}
