// Reshaping: `reshape`, `squeeze` (`MS_reshape`) and `permute`, `ipermute` (`MS_permute`).
//
// Owns no memory. `reshape` and `squeeze` only give the value new dims (`KRN_ReshapeArray`:
// the elements stay where they are); `permute` pushes a rearranged copy, walking the source once
// in storage order with an odometer over its dims. Lists, cell arrays, structs and struct arrays
// are permuted through their element-offset arrays. At most 16 dims everywhere (103 beyond).
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;
using namespace krnarray;

namespace {

// ---- reshape and squeeze ------------------------------------------------------------------------

int32_t truncatedDim(double x) { return saturatingTruncToInt32(x); }

bool isEmptyPlainDouble(const uint32_t *desc) { return isPlainDouble(desc[0]) && desc[1] == 0; }

// reshape(x): a column of the elements in storage order. A cell array (or a list) becomes an
// n x 1 cell array; a struct stays as it is.
int32_t reshapeToColumn(KRNContext *ctx) {
  int32_t nd = 0, numel = 0;
  int32_t dims[kMaxDims] = {};
  if (readArraySize(ctx, 0, &nd, dims, &numel) == KRNErrWrongType) return KRNErrWrongArgTypes;
  const uint32_t *desc = descriptorAt(ctx, 0);
  if (isListFamily(desc[0]) && (desc[2] == KRNListCell || desc[2] == KRNListPlain)) {
    if (desc[2] == KRNListPlain && numel <= 1) return KRNOk;
    const int32_t column[2] = {numel, numel ? 1 : 0};
    return KRN_ReshapeArray(ctx, 2, column);
  }
  return KRN_ReshapeArray(ctx, 0, nullptr);
}

int32_t squeeze(KRNContext *ctx) {
  int32_t nd = 0, numel = 0;
  int32_t dims[kMaxDims] = {};
  int32_t rc = readArraySize(ctx, 0, &nd, dims, &numel);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if (nd < 2) nd = 2; // lists and structs report [1 n] (or [0 0]) and [1 1]
  int32_t squeezed[kMaxDims];
  int32_t m = 0;
  for (int32_t i = 0; i < nd; ++i)
    if (dims[i] != 1) squeezed[m++] = dims[i];
  while (m < 2) squeezed[m++] = 1;
  if (m == nd && std::memcmp(squeezed, dims, sizeof(int32_t) * static_cast<size_t>(m)) == 0)
    return KRNOk;
  return KRN_ReshapeArray(ctx, m, squeezed);
}

// Pops the size arguments of reshape(x, d1, d2, ...) from the last; an empty [] marks the free
// dimension (only one may be free: 21).
int32_t popSizeArguments(KRNContext *ctx, int32_t count, int32_t *dims, int32_t *freeDim) {
  for (int32_t i = count - 1; i >= 0; --i) {
    int32_t rc = KRN_PopInt(ctx, &dims[i]);
    if (rc == KRNOk) continue;
    if (!isEmptyPlainDouble(descriptorAt(ctx, 0))) return rc;
    if (*freeDim >= 0) return KRNErrBadSize;
    *freeDim = i;
    dims[i] = 1;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  return KRNOk;
}

int32_t popSizeVector(KRNContext *ctx, int32_t *ndims, int32_t *dims) {
  int32_t m = 0, n = 0;
  double *re = nullptr;
  int32_t rc = KRN_PopMatrix(ctx, &m, &n, &re, nullptr);
  if (rc != KRNOk) return rc;
  const int64_t count = static_cast<int64_t>(m) * n;
  if (count > kMaxDims) return KRNErrOutOfRangeArg;
  for (int64_t i = 0; i < count; ++i) dims[i] = truncatedDim(re[i]);
  *ndims = static_cast<int32_t>(count);
  return KRNOk;
}

} // namespace

int32_t MS_reshape(KRNContext *ctx, int32_t nargin) {
  if (nargin == -1) return squeeze(ctx);
  if (nargin <= 1) return reshapeToColumn(ctx);
  int32_t numel = 0;
  if (KRN_GetArraySize(ctx, nargin - 1, nullptr, nullptr, &numel) != KRNOk) return KRNErrWrongArgTypes;
  int32_t ndims = 0, freeDim = -1;
  int32_t dims[kMaxDims] = {};
  int32_t rc = KRNOk;
  if (nargin == 2) {
    rc = popSizeVector(ctx, &ndims, dims);
  } else {
    ndims = nargin - 1;
    if (ndims > kMaxDims) return KRNErrOutOfRangeArg;
    rc = popSizeArguments(ctx, ndims, dims, &freeDim);
  }
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < ndims; ++i)
    if (dims[i] < 0) return KRNErrBadSize;
  int64_t product = 1;
  for (int32_t i = 0; i < ndims; ++i) {
    if (i == freeDim) continue;
    product *= dims[i];
    if (product > INT32_MAX) product = static_cast<int64_t>(INT32_MAX) + 1; // cannot match
  }
  if (freeDim >= 0) {
    dims[freeDim] = product == 0 ? 0 : static_cast<int32_t>(numel / product);
    product *= dims[freeDim];
  }
  if (product != numel) return KRNErrBadSize;
  while (ndims > 2 && dims[ndims - 1] == 1) --ndims;
  if (product == 0) {
    ndims = 2;
    dims[0] = dims[1] = 0;
  }
  return KRN_ReshapeArray(ctx, ndims, dims);
}

// ---- permute and ipermute -------------------------------------------------------------------------

namespace {

// Reads the order vector on top and turns it into perm (0-based, extended later): 43, 103, 106.
int32_t popPermutation(KRNContext *ctx, bool inverse, int32_t *perm, int32_t *m) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr;
  int32_t rc = KRN_PopMatrix(ctx, &rows, &cols, &re, nullptr);
  if (rc != KRNOk) return rc;
  const int64_t count = static_cast<int64_t>(rows) * cols;
  if (count > kMaxDims) return KRNErrOutOfRangeArg;
  bool seen[kMaxDims] = {};
  int32_t order[kMaxDims];
  for (int64_t i = 0; i < count; ++i) {
    const int32_t v = truncatedDim(re[i]);
    if (v < 1 || v > count || seen[v - 1]) return KRNErrNonPermutation;
    seen[v - 1] = true;
    order[i] = v - 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (inverse)
      perm[order[i]] = i;
    else
      perm[i] = order[i];
  }
  *m = static_cast<int32_t>(count);
  return KRNOk;
}

// Storage strides of an array: dimension 2 fastest, then 1, then 3 and up.
void storageStrides(int32_t ndims, const int32_t *dims, int64_t *strides) {
  strides[1] = 1;
  strides[0] = dims[1];
  int64_t s = static_cast<int64_t>(dims[0]) * dims[1];
  for (int32_t i = 2; i < ndims; ++i) {
    strides[i] = s;
    s *= dims[i];
  }
}

// Copies one plane of n elements of type T from src (storage order over sdims) to dst, element
// j going to the sum of its subscripts times dstStride.
template <typename T>
void permutePlane(const uint8_t *srcBytes, uint8_t *dstBytes, int32_t ndims, const int32_t *sdims,
                  const int64_t *dstStride, uint32_t n) {
  const T *src = reinterpret_cast<const T *>(srcBytes);
  T *dst = reinterpret_cast<T *>(dstBytes);
  int64_t counter[kMaxDims] = {};
  int64_t offset = 0;
  const int64_t inner = sdims[1];
  const int64_t innerStride = dstStride[1];
  for (uint32_t j = 0; j < n;) {
    for (int64_t c = 0; c < inner; ++c) dst[offset + c * innerStride] = src[j++];
    // Carry through dimension 1, then 3, 4, ...
    for (int32_t q = 0; q < ndims; ++q) {
      if (q == 1) continue;
      offset += dstStride[q];
      if (++counter[q] < sdims[q]) break;
      offset -= dstStride[q] * sdims[q];
      counter[q] = 0;
    }
  }
}

void permuteElements(const NumericArray &x, uint8_t *re, uint8_t *im, int32_t ndims,
                     const int32_t *sdims, const int64_t *dstStride) {
  for (int plane = 0; plane < (x.im && im ? 2 : 1); ++plane) {
    const uint8_t *src = plane ? x.im : x.re;
    uint8_t *dst = plane ? im : re;
    switch (x.elsize) {
    case 1: permutePlane<uint8_t>(src, dst, ndims, sdims, dstStride, x.numel); break;
    case 2: permutePlane<uint16_t>(src, dst, ndims, sdims, dstStride, x.numel); break;
    case 4: permutePlane<uint32_t>(src, dst, ndims, sdims, dstStride, x.numel); break;
    default: permutePlane<uint64_t>(src, dst, ndims, sdims, dstStride, x.numel); break;
    }
  }
}

// Replaces the numeric, char or logical array on top by its permutation (perm has m entries).
int32_t permuteTop(KRNContext *ctx, const int32_t *order, int32_t m) {
  NumericArray x;
  int32_t rc = readNumericArray(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  const int32_t nr = m > x.ndims ? m : x.ndims;
  int32_t perm[kMaxDims], sdims[kMaxDims], rdims[kMaxDims], inverse[kMaxDims];
  for (int32_t i = 0; i < nr; ++i) {
    perm[i] = i < m ? order[i] : i;
    sdims[i] = i < x.ndims ? x.dims[i] : 1;
  }
  for (int32_t i = 0; i < nr; ++i) {
    rdims[i] = sdims[perm[i]];
    inverse[perm[i]] = i;
  }
  uint8_t *re = nullptr, *im = nullptr;
  rc = pushArrayLike(ctx, x, nr, rdims, x.complex, &re, &im);
  if (rc != KRNOk) return rc;
  if (x.numel > 0) {
    readNumericArray(ctx, 1, &x);
    int64_t rstride[kMaxDims], dstStride[kMaxDims];
    storageStrides(nr, rdims, rstride);
    for (int32_t q = 0; q < nr; ++q) dstStride[q] = rstride[inverse[q]];
    permuteElements(x, re, im, nr, sdims, dstStride);
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

bool isOffsetKind(const uint32_t *desc) {
  return isListFamily(desc[0]) && desc[2] <= KRNListStructArray;
}

} // namespace

int32_t MS_permute(KRNContext *ctx, KRNNativeSelector inverse) {
  const uint32_t *xd = descriptorAt(ctx, 1);
  const bool listFamily = isOffsetKind(xd);
  if (!listFamily && !isNumericValue(ctx, 1)) return KRNErrWrongArgTypes;
  int32_t order[kMaxDims] = {};
  int32_t m = 0;
  int32_t rc = popPermutation(ctx, inverse != 0, order, &m);
  if (rc != KRNOk) return rc;
  if (!listFamily) return permuteTop(ctx, order, m);
  rc = pushElementOffsets(ctx, 0, false);
  if (rc != KRNOk) return rc;
  rc = permuteTop(ctx, order, m);
  if (rc != KRNOk) return rc;
  rc = pushFromElementOffsets(ctx, 1, 0, -1);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}
