// Binary data on the value stack: raw bytes, integer, char and logical typed arrays, and the
// size reader that serves every array kind.
//
// A typed array is binary data (flag 0x02) with tag 3 (numeric), 4 (char, code 130) or
// 5 (logical, code 129): a header {element code, ndims, dims, zero pad} of (ndims + 3) >> 1
// units, then the elements, then zero bytes up to the end of the last unit.
#include <cstring>

#include "runtime/lists.h"
#include "runtime/value_stack.h"

using namespace krn;

// Rounds nbytes up to 8-byte units, for example 13 bytes to 2 units. The descriptor room is tested
// before the data room, and the data test is strict, so the new data top must stay below the
// capacity. The bytes are placed at the current data top before pushDescriptor moves that top past
// them.
int32_t krn::pushBinaryBytes(KRNContext *ctx, uint32_t tag, uint64_t nbytes, uint8_t **data) {
  const uint64_t units = (nbytes + 7) >> 3;
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataFullStrict(ctx, units)) return KRNErrDataOverflow;
  uint8_t *first = dataTopAddress(ctx);
  // Zeroes the unused tail of the last unit, 3 bytes for 13, so the bytes after the payload always
  // read as 0.
  std::memset(first + nbytes, 0, 8 * units - nbytes);
  pushDescriptor(ctx, KRNFlagBinary, static_cast<uint32_t>(units), tag);
  *data = first;
  return KRNOk;
}

int32_t KRN_PushBinaryData(KRNContext *ctx, uint32_t tag, uint32_t nbytes, void **data) {
  uint8_t *p = nullptr;
  // Data may be null; the out pointer is written only when the push succeeds.
  int32_t rc = pushBinaryBytes(ctx, tag, nbytes, &p);
  if (rc == KRNOk && data) *data = p;
  return rc;
}

int32_t KRN_GetBinaryData(KRNContext *ctx, int32_t index, uint32_t *tag, uint32_t *nbytes,
                          void **data) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isBinary(d[0])) return KRNErrWrongType;
  if (tag) *tag = d[2];
  // Reports whole units, so a value pushed with 13 bytes reads back as 16.
  if (nbytes) *nbytes = 8 * d[1];
  if (data) *data = dataAt(ctx, index);
  return KRNOk;
}

int32_t KRN_PushIntArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, uint32_t elsize,
                         bool isUnsigned, void **data) {
  // Unsigned codes add 128 to the element size, so a uint16 array gets code 130.
  if (elsize != 1 && elsize != 2 && elsize != 4 && elsize != 8) return KRNErrWrongType;
  Shape shape = normaliseShape(ndims, dims);
  uint32_t numel = 0;
  // An element count that overflows 32 bits, or is above the integer-array limit, goes through
  // dataBeyondLimits, which records UINT64_MAX as refused so that no growth of the stack can serve
  // it.
  if (!shapeProduct(shape, &numel)) return dataBeyondLimits(ctx);
  // Any shape with no elements, such as 0 x 5, is stored as 0 x 0.
  if (numel == 0) emptyShape(shape);
  if (numel > KRNMaxIntArrayElements) return dataBeyondLimits(ctx);
  // Example: dims {3, 4, 1} with elsize 4 becomes 3 x 4, so numel is 12 and the header takes (2 +
  // 3) >> 1 = 2 units (16 bytes). The push asks for 16 + 48 = 64 bytes, which is 8 units.
  const uint64_t headerBytes = 8 * static_cast<uint64_t>(headerUnits(shape.ndims));
  uint8_t *p = nullptr;
  int32_t rc = pushBinaryBytes(ctx, KRNTagTypedArray,
                               headerBytes + static_cast<uint64_t>(elsize) * numel, &p);
  if (rc != KRNOk) return rc;
  writeTypedHeader(p, isUnsigned ? 128 + elsize : elsize, shape);
  if (data) *data = p + headerBytes;
  return KRNOk;
}

namespace {

// Copies a typed array's dimensions and counts its elements; each out pointer may be null.
void readTypedShape(const uint32_t *h, int32_t *dims, int32_t *ndims, int32_t *numel) {
  // The count is a 32-bit product and is cast to int32 for numel.
  uint32_t count = 1;
  for (uint32_t i = 0; i < h[1]; ++i) {
    if (dims) dims[i] = static_cast<int32_t>(h[2 + i]);
    count *= h[2 + i];
  }
  if (ndims) *ndims = static_cast<int32_t>(h[1]);
  if (numel) *numel = static_cast<int32_t>(count);
}

int32_t pushRetagged(KRNContext *ctx, uint32_t ndims, const int32_t *dims, uint32_t elsize,
                     uint32_t tag, void **data) {
  // Pushes an unsigned array, then overwrites the aux tag of the new top descriptor. Logical
  // arrays therefore carry code 129 and char arrays code 130.
  int32_t rc = KRN_PushIntArray(ctx, ndims, dims, elsize, true, data);
  if (rc == KRNOk) descriptorAt(ctx, 0)[2] = tag;
  return rc;
}

} // namespace

int32_t KRN_PushLogicalArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, uint8_t **data) {
  void *p = nullptr;
  int32_t rc = pushRetagged(ctx, ndims, dims, 1, KRNTagLogical, &p);
  if (rc == KRNOk && data) *data = static_cast<uint8_t *>(p);
  return rc;
}

int32_t KRN_PushCharArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, uint16_t **data) {
  void *p = nullptr;
  int32_t rc = pushRetagged(ctx, ndims, dims, 2, KRNTagChar, &p);
  if (rc == KRNOk && data) *data = static_cast<uint16_t *>(p);
  return rc;
}

int32_t KRN_PushCharString(KRNContext *ctx, int32_t len, uint16_t **data) {
  // A length of 0 or less gives a 0 x 0 array; otherwise the string is a 1 x len row.
  const int32_t dims[2] = {len > 0 ? 1 : 0, len > 0 ? len : 0};
  return KRN_PushCharArray(ctx, 2, dims, data);
}

int32_t KRN_GetIntArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                        int32_t *numel, int32_t *elsize, uint8_t *isUnsigned, void **data) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isBinary(d[0]) || !isTypedTag(d[2])) return KRNErrWrongType;
  uint8_t *p = dataAt(ctx, index);
  const uint32_t *h = typedHeader(p);
  // The tag test admits char and logical arrays too, because their codes 129 and 130 count as
  // integer codes.
  if (!isIntegerCode(h[0])) return KRNErrWrongType;
  readTypedShape(h, dims, ndims, numel);
  // The low seven bits give the size, so code 130 reads as 2 bytes, unsigned.
  if (elsize) *elsize = static_cast<int32_t>(h[0] & 0x7f);
  if (isUnsigned) *isUnsigned = h[0] > 128 ? 1 : 0;
  if (data) *data = typedElements(p);
  return KRNOk;
}

int32_t KRN_IsCharArray(KRNContext *ctx, int32_t index) {
  const uint32_t *d = descriptorAt(ctx, index);
  // Only the descriptor tag is checked; the header code is not read.
  return isBinary(d[0]) && d[2] == KRNTagChar ? 1 : 0;
}

int32_t KRN_IsLogicalArray(KRNContext *ctx, int32_t index) {
  const uint32_t *d = descriptorAt(ctx, index);
  return isBinary(d[0]) && d[2] == KRNTagLogical ? 1 : 0;
}

namespace {

// Writes only two dims, so it serves only two-dimensional sizes.
void writeSize(int32_t *ndims, int32_t *dims, int32_t *numel, int32_t nd, int32_t d0, int32_t d1,
               int32_t count) {
  if (ndims) *ndims = nd;
  if (dims) {
    dims[0] = d0;
    dims[1] = d1;
  }
  if (numel) *numel = count;
}

} // namespace

int32_t KRN_GetArraySize(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                         int32_t *numel) {
  const uint32_t *d = descriptorAt(ctx, index);
  // Plain doubles always report two dims, and numel is the int32 product m * n.
  if (isPlainDouble(d[0])) {
    int32_t m = 0, n = 0;
    KRN_GetMatrix(ctx, index, &m, &n, nullptr, nullptr);
    writeSize(ndims, dims, numel, 2, m, n, m * n);
    return KRNOk;
  }
  if (isBinary(d[0])) {
    // Binary data without a typed tag has no shape to report.
    if (!isTypedTag(d[2])) return KRNErrWrongType;
    const uint32_t *h = typedHeader(dataAt(ctx, index));
    readTypedShape(h, dims, ndims, numel);
    return KRNOk;
  }
  if (isListFamily(d[0]))
    return KRNGetCellArrayOrStruct(ctx, index, '?', ndims, dims, numel, nullptr, nullptr);
  return KRNErrWrongType;
}
