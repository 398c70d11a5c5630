// Numeric values on the value stack: the descriptor-only values (empty array, void, private
// marker), real and complex scalars, plain double matrices and n-D double and single arrays.
//
// Layouts: a plain double matrix m x n is {flags 0 or 1, m*n (2*m*n), n} with row-major data
// (real plane, then imaginary plane); double arrays of more than two dimensions and single
// arrays of any shape are typed arrays (binary tag 3, element codes 64 to 67). Every push makes
// its room tests before writing anything, so a failed push leaves the stack unchanged.
#include <cmath>
#include <cstring>

#include "runtime/value_stack.h"

using namespace krn;

namespace {

// Pushes a value made of a descriptor alone, with zero data units, so only the descriptor stack
// needs room.
int32_t pushDescriptorOnly(KRNContext *ctx, uint32_t flags, uint32_t aux) {
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  pushDescriptor(ctx, flags, 0, aux);
  return KRNOk;
}

// Pushes a typed array (tag 3) of a floating element code.
int32_t pushFloatTyped(KRNContext *ctx, uint32_t code, const Shape &shape, uint64_t elementBytes,
                       uint8_t **elements) {
  // The element bytes start right after the header, whose size in units depends only on the number
  // of dims.
  uint64_t headerBytes = 8 * static_cast<uint64_t>(headerUnits(shape.ndims));
  uint8_t *data = nullptr;
  int32_t rc = pushBinaryBytes(ctx, KRNTagTypedArray, headerBytes + elementBytes, &data);
  if (rc != KRNOk) return rc;
  writeTypedHeader(data, code, shape);
  *elements = data + headerBytes;
  return KRNOk;
}

} // namespace

// Flags 0, no units and 0 columns: KRN_GetMatrix reads this as a 0 x 0 double matrix.
int32_t KRN_PushEmptyArray(KRNContext *ctx) { return pushDescriptorOnly(ctx, 0, 0); }
int32_t KRN_PushVoid(KRNContext *ctx) { return pushDescriptorOnly(ctx, KRNFlagVoid, 0); }
int32_t KRN_PushPrivate(KRNContext *ctx, uint32_t word) {
  return pushDescriptorOnly(ctx, KRNFlagPrivate, word);
}

// Returns 1 or 0 rather than a status code; the marker's word is kept in the descriptor's third
// word.
int32_t KRN_GetPrivate(KRNContext *ctx, int32_t index, uint32_t *word) {
  const uint32_t *d = descriptorAt(ctx, index);
  if ((d[0] & KRNFlagKindMask) != KRNFlagPrivate) return 0;
  if (word) *word = d[2];
  return 1;
}

// A 1 x 1 plain double matrix: one data unit and one column.
int32_t KRN_PushReal(KRNContext *ctx, double x) {
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataFullStrict(ctx, 1)) return KRNErrDataOverflow;
  std::memcpy(dataTopAddress(ctx), &x, 8);
  pushDescriptor(ctx, 0, 1, 1);
  return KRNOk;
}

int32_t KRN_PushInf(KRNContext *ctx) { return KRN_PushReal(ctx, HUGE_VAL); }
int32_t KRN_PushNan(KRNContext *ctx) { return KRN_PushReal(ctx, std::nan("")); }

int32_t KRN_PushComplex(KRNContext *ctx, double re, double im) {
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataFullStrict(ctx, 2)) return KRNErrDataOverflow;
  double *p = reinterpret_cast<double *>(dataTopAddress(ctx));
  p[0] = re;
  // A zero imaginary part gives a real scalar; the real part is already written above the data
  // top, so both cases share that store.
  if (im == 0) {
    pushDescriptor(ctx, 0, 1, 1);
  } else {
    p[1] = im;
    pushDescriptor(ctx, KRNFlagComplex, 2, 1);
  }
  return KRNOk;
}

int32_t KRN_PushBoolean(KRNContext *ctx, uint8_t b) {
  static const int32_t dims[2] = {1, 1};
  uint8_t *p = nullptr;
  // p is only used when the push succeeded.
  int32_t rc = KRN_PushLogicalArray(ctx, 2, dims, &p);
  if (rc == KRNOk) *p = b;
  return rc;
}

int32_t KRNPushZeros(KRNContext *ctx, int32_t rows, int32_t cols, bool complex) {
  // Any nonpositive dimension makes the whole matrix 0 x 0; the complex flag is then also dropped,
  // so an empty matrix is never complex.
  if (rows <= 0 || cols <= 0) rows = cols = 0;
  uint64_t units = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * (complex ? 2 : 1);
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataFullStrict(ctx, units)) return KRNErrDataOverflow;
  std::memset(dataTopAddress(ctx), 0, 8 * units);
  // For rows 2, cols 3, complex: units = 12 (two planes of 6) and the third word holds the 3
  // columns.
  pushDescriptor(ctx, complex && rows > 0 ? uint32_t{KRNFlagComplex} : 0u, static_cast<uint32_t>(units),
                 static_cast<uint32_t>(cols));
  return KRNOk;
}

int32_t KRN_PushMatrix(KRNContext *ctx, int32_t m, int32_t n, double **re, double **im) {
  if (m <= 0 || n <= 0) m = n = 0;
  // The size is computed in double so that a product too big for 32 bits is refused instead of
  // wrapping in the uint32 arithmetic below.
  double count = static_cast<double>(m) * static_cast<double>(n) * (im ? 2.0 : 1.0);
  if (count > 2147483647.0) return dataRefused(ctx, static_cast<uint64_t>(count));
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  const uint32_t plane = static_cast<uint32_t>(m) * static_cast<uint32_t>(n);
  const bool complex = im != nullptr && m >= 1;
  const uint32_t units = complex ? 2 * plane : plane;
  // The room test lets the data stack become exactly full. The data is not cleared; the caller
  // fills it through re and im.
  if (units > ctx->dataCapacity - ctx->dataTop) return dataRefused(ctx, units);
  double *first = reinterpret_cast<double *>(dataTopAddress(ctx));
  if (re) *re = first;
  // The imaginary plane follows the real plane: for m 3, n 4 with im, units = 24 and *im = first +
  // 12.
  if (im) *im = first + plane;
  pushDescriptor(ctx, complex ? uint32_t{KRNFlagComplex} : 0u, units, static_cast<uint32_t>(n));
  return KRNOk;
}

int32_t KRN_GetMatrix(KRNContext *ctx, int32_t index, int32_t *m, int32_t *n, double **re,
                      double **im) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isPlainDouble(d[0])) return KRNErrWrongType;
  const bool complex = (d[0] & KRNFlagComplex) != 0;
  // Rows are units divided by columns, halved for complex: {complex, 24, 4} gives 24 / 4 = 6, then
  // 3. Zero columns give 0 rows and avoid a division by zero.
  uint32_t rows = d[2] == 0 ? 0 : d[1] / d[2];
  if (complex) rows /= 2;
  if (m) *m = static_cast<int32_t>(rows);
  if (n) *n = static_cast<int32_t>(d[2]);
  double *first = reinterpret_cast<double *>(dataAt(ctx, index));
  if (re) *re = first;
  if (im) *im = complex ? first + static_cast<size_t>(d[1] / 2) : nullptr;
  return KRNOk;
}

int32_t KRN_PopMatrix(KRNContext *ctx, int32_t *m, int32_t *n, double **re, double **im) {
  int32_t rc = KRN_GetMatrix(ctx, 0, m, n, re, im);
  // The value is popped only on success; re and im then point at the popped value's data.
  if (rc == KRNOk) popValue(ctx);
  return rc;
}

int32_t KRN_PushDoubleArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, double **re,
                            double **im) {
  Shape shape = normaliseShape(ndims, dims);
  // Shapes of at most two dims become plain double matrices, and empty n-D shapes a 0 x 0 matrix;
  // only nonempty shapes of three or more dims become typed arrays.
  if (shape.ndims <= 2) return KRN_PushMatrix(ctx, shape.dim(0), shape.dim(1), re, im);
  uint32_t numel = 0;
  if (!shapeProduct(shape, &numel) || numel > KRNMaxFloatArrayElements)
    return KRNErrObjectTooLarge;
  if (numel == 0) return KRN_PushMatrix(ctx, 0, 0, re, im);
  uint8_t *elements = nullptr;
  // For dims {2, 3, 4} with im: 24 elements, 384 bytes, and *im = first + 24.
  int32_t rc = pushFloatTyped(ctx, im ? KRNElDoubleComplex : KRNElDouble, shape,
                              8 * static_cast<uint64_t>(numel) * (im ? 2 : 1), &elements);
  if (rc != KRNOk) return rc;
  double *first = reinterpret_cast<double *>(elements);
  if (re) *re = first;
  if (im) *im = first + numel;
  return KRNOk;
}

int32_t KRN_PushSingleArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, float **re,
                            float **im) {
  Shape shape = normaliseShape(ndims, dims);
  uint32_t numel = 0;
  // Single arrays are always typed arrays, even in two dims, so there is no matrix fallback here.
  if (!shapeProduct(shape, &numel) || numel > KRNMaxFloatArrayElements)
    return KRNErrObjectTooLarge;
  if (numel == 0) emptyShape(shape);
  // With zero elements the real code is used, and the byte count is 0 either way.
  const bool complex = im != nullptr && numel >= 1;
  uint8_t *elements = nullptr;
  int32_t rc = pushFloatTyped(ctx, complex ? KRNElSingleComplex : KRNElSingle, shape,
                              4 * static_cast<uint64_t>(numel) * (im ? 2 : 1), &elements);
  if (rc != KRNOk) return rc;
  float *first = reinterpret_cast<float *>(elements);
  if (re) *re = first;
  if (im) *im = first + numel;
  return KRNOk;
}

namespace {

// Reads a typed array of one of two floating codes at depth index; 43 for anything else.
int32_t getFloatTyped(KRNContext *ctx, int32_t index, uint32_t realCode, uint32_t complexCode,
                      int32_t numel, uint8_t **re, uint8_t **im, size_t elementBytes) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isBinary(d[0]) || d[2] != KRNTagTypedArray) return KRNErrWrongType;
  uint8_t *data = dataAt(ctx, index);
  // The element code is the first word of the typed header.
  uint32_t code = typedHeader(data)[0];
  if (code != realCode && code != complexCode) return KRNErrWrongType;
  uint8_t *first = typedElements(data);
  if (re) *re = first;
  // The caller's numel places the imaginary plane after the real one; elementBytes is 8 for
  // doubles and 4 for singles.
  if (im) *im = code == complexCode ? first + elementBytes * static_cast<size_t>(numel) : nullptr;
  return KRNOk;
}

} // namespace

int32_t KRN_GetDoubleArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                           int32_t *numel, double **re, double **im) {
  int32_t count = 0;
  // The size outputs are written before the type is known, so a typed single array still fills
  // them and then returns the wrong-type code.
  int32_t rc = KRN_GetArraySize(ctx, index, ndims, dims, &count);
  if (rc != KRNOk) return rc;
  if (numel) *numel = count;
  if (isPlainDouble(flagsAt(ctx, index))) return KRN_GetMatrix(ctx, index, nullptr, nullptr, re, im);
  uint8_t *r = nullptr, *i = nullptr;
  rc = getFloatTyped(ctx, index, KRNElDouble, KRNElDoubleComplex, count, &r, &i, 8);
  if (rc != KRNOk) return rc;
  if (re) *re = reinterpret_cast<double *>(r);
  if (im) *im = reinterpret_cast<double *>(i);
  return KRNOk;
}

int32_t KRN_GetSingleArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                           int32_t *numel, float **re, float **im) {
  const uint32_t *d = descriptorAt(ctx, index);
  // Unlike the double reader, the tag is checked first, so a plain double matrix is refused before
  // any output is written.
  if (!isBinary(d[0]) || d[2] != KRNTagTypedArray) return KRNErrWrongType;
  int32_t count = 0;
  int32_t rc = KRN_GetArraySize(ctx, index, ndims, dims, &count);
  if (rc != KRNOk) return rc;
  if (numel) *numel = count;
  uint8_t *r = nullptr, *i = nullptr;
  rc = getFloatTyped(ctx, index, KRNElSingle, KRNElSingleComplex, count, &r, &i, 4);
  if (rc != KRNOk) return rc;
  if (re) *re = reinterpret_cast<float *>(r);
  if (im) *im = reinterpret_cast<float *>(i);
  return KRNOk;
}

// Works in place on the top value and shrinks it by dropping its imaginary plane, which always
// lies after the real plane at the data top.
int32_t KRN_RealPart(KRNContext *ctx) {
  uint32_t *d = descriptorAt(ctx, 0);
  if (isPlainDouble(d[0])) {
    if (d[0] & KRNFlagComplex) {
      // A 3 x 4 complex matrix goes from 24 units to 12, and the data top falls by 12.
      uint32_t half = d[1] / 2;
      d[0] &= ~uint32_t{KRNFlagComplex};
      d[1] = half;
      ctx->dataTop -= half;
    }
    return KRNOk;
  }
  if (!isBinary(d[0]) || d[2] != KRNTagTypedArray) return KRNErrWrongType;
  uint8_t *data = dataAt(ctx, 0);
  uint32_t *h = typedHeader(data);
  uint32_t numel = 0;
  // The element count comes from the dims stored in the typed header: the dim count at h[1] and
  // the dims from h + 2.
  dimsProduct(h[1], reinterpret_cast<int32_t *>(h + 2), &numel);
  switch (h[0]) {
  case KRNElDouble:
  case KRNElSingle:
    return KRNOk;
  case KRNElDoubleComplex:
    h[0] = KRNElDouble;
    d[1] -= numel;
    ctx->dataTop -= numel;
    return KRNOk;
  case KRNElSingleComplex: {
    h[0] = KRNElSingle;
    // numel floats of imaginary part fill numel / 2 units, rounded down: for numel 5, the 40
    // element bytes shrink to 3 units (24 bytes). Bytes 20 to 23 held the first imaginary float
    // and are cleared below.
    uint32_t lost = numel >> 1;
    d[1] -= lost;
    ctx->dataTop -= lost;
    // Keep the bytes after the last element zero.
    if (numel & 1) std::memset(typedElements(data) + 4 * static_cast<size_t>(numel), 0, 4);
    return KRNOk;
  }
  default:
    return KRNErrWrongType;
  }
}
