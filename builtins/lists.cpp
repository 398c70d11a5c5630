// List built-ins: `num2list`, `num2cell` (`MS_Num2List`, `MS_Num2Cell`), `list2num`
// (`MS_List2Num`), `islist` and `iscell` (`MS_IsList`) and `replist` (`MS_RepList`).
//
// Owns no memory. Results are built above the arguments: an empty list is pushed and every
// new element is appended to it (one value and one header at a time, so the descriptor stack
// never holds more than the list and one element), then the arguments below are removed.
// Addresses into the arguments stay valid while the result grows above them; they are read
// again after each push all the same.
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;
using namespace krnarray;

namespace {

int32_t pushEmptyList(KRNContext *ctx) { return KRN_MakeList(ctx, 0, false, nullptr, 0); }

// Appends the value on top to the list below it.
int32_t appendTop(KRNContext *ctx) { return KRN_MakeList(ctx, 1, true, nullptr, 0); }

// Reads the array argument at depth: a double, single, integer, char or logical array, else 44.
int32_t readArrayArgument(KRNContext *ctx, int32_t depth, NumericArray *x) {
  const int32_t rc = readNumericArray(ctx, depth, x);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  return rc;
}

// Element i of x as a scalar of x's class; a complex double or single element whose imaginary
// part is zero becomes real. xDepth is x's depth before the push.
int32_t pushScalarOf(KRNContext *ctx, int32_t xDepth, uint32_t i) {
  NumericArray x;
  int32_t rc = readNumericArray(ctx, xDepth, &x);
  if (rc != KRNOk) return rc;
  bool complex = false;
  if (x.im) {
    if (x.klass == ArrayClass::Double)
      complex = reinterpret_cast<const double *>(x.im)[i] != 0;
    else if (x.klass == ArrayClass::Single)
      complex = reinterpret_cast<const float *>(x.im)[i] != 0;
  }
  const int32_t one[2] = {1, 1};
  uint8_t *re = nullptr, *im = nullptr;
  rc = pushArrayLike(ctx, x, 2, one, complex, &re, &im);
  if (rc != KRNOk) return rc;
  readNumericArray(ctx, xDepth + 1, &x);
  std::memcpy(re, x.re + static_cast<size_t>(i) * x.elsize, x.elsize);
  if (complex) std::memcpy(im, x.im + static_cast<size_t>(i) * x.elsize, x.elsize);
  return KRNOk;
}

// Pushes the plain list of the scalars of the array at depth, in storage order.
int32_t pushScalarList(KRNContext *ctx, int32_t depth, uint32_t numel) {
  int32_t rc = pushEmptyList(ctx);
  for (uint32_t i = 0; rc == KRNOk && i < numel; ++i) {
    rc = pushScalarOf(ctx, depth + 1, i);
    if (rc == KRNOk) rc = appendTop(ctx);
  }
  return rc;
}

// Pushes a copy of a run of count elements of the array at xDepth (elements first, first + 1,
// ...) with the given dims, both planes for complex arrays; then appends it to the list on top.
int32_t appendRun(KRNContext *ctx, int32_t xDepth, uint32_t first, uint32_t count, int32_t ndims,
                  const int32_t *dims) {
  NumericArray x;
  int32_t rc = readNumericArray(ctx, xDepth, &x);
  if (rc != KRNOk) return rc;
  uint8_t *re = nullptr, *im = nullptr;
  rc = pushArrayLike(ctx, x, ndims, dims, x.complex, &re, &im);
  if (rc != KRNOk) return rc;
  readNumericArray(ctx, xDepth + 1, &x);
  const size_t bytes = static_cast<size_t>(count) * x.elsize;
  const size_t from = static_cast<size_t>(first) * x.elsize;
  if (bytes) std::memcpy(re, x.re + from, bytes);
  if (im && x.im && bytes) std::memcpy(im, x.im + from, bytes);
  return appendTop(ctx);
}

// Replaces the top value by an empty plain list after removing the n values that lie there.
int32_t replaceByEmptyList(KRNContext *ctx, int32_t n) {
  KRN_RemoveObjects(ctx, 0, n);
  return pushEmptyList(ctx);
}

// num2cell(x, dims) for an x with elements, dims already read into listed[]. The pieced
// dimensions are moved first in storage order (dimension 2, 1, 3, 4, ...), the dimensions
// that index cells next, so that each piece is one contiguous run of the permuted array.
int32_t num2cellPieces(KRNContext *ctx, const bool *listed) {
  NumericArray x;
  int32_t rc = readNumericArray(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  const int32_t nd = x.ndims;
  int32_t dims[kMaxDims];
  std::memcpy(dims, x.dims, sizeof(int32_t) * static_cast<size_t>(nd));
  // Dimensions in storage priority.
  int32_t priority[kMaxDims] = {};
  for (int32_t p = 0; p < nd; ++p) priority[p] = p == 0 ? 1 : p == 1 ? 0 : p;
  int32_t order[kMaxDims];
  int32_t m = 0;
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t p = 0; p < nd; ++p) {
      const int32_t d = priority[p];
      const bool big = dims[d] > 1;
      const bool want = pass == 0 ? big && listed[d] : pass == 1 ? big && !listed[d] : !big;
      if (want) order[m++] = d;
    }
  if (nd >= 2) {
    const int32_t t = order[0];
    order[0] = order[1];
    order[1] = t;
  }
  double *perm = nullptr;
  rc = KRN_PushMatrix(ctx, 1, nd, &perm, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < nd; ++i) perm[i] = order[i] + 1;
  rc = MS_permute(ctx, 0);
  if (rc != KRNOk) return rc;
  int32_t pieceDims[kMaxDims], cellDims[kMaxDims];
  uint32_t pieceLen = 1;
  for (int32_t d = 0; d < nd; ++d) {
    pieceDims[d] = listed[d] ? dims[d] : 1;
    cellDims[d] = listed[d] ? 1 : dims[d];
    pieceLen *= static_cast<uint32_t>(pieceDims[d]);
  }
  const uint32_t cells = x.numel / pieceLen;
  rc = pushEmptyList(ctx);
  for (uint32_t c = 0; rc == KRNOk && c < cells; ++c)
    rc = appendRun(ctx, 1, c * pieceLen, pieceLen, nd, pieceDims);
  if (rc != KRNOk) return rc;
  int32_t cellNd = nd;
  while (cellNd > 2 && cellDims[cellNd - 1] == 1) --cellNd;
  rc = KRN_ReshapeCellArray(ctx, cellNd, cellDims);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// Reads the dims argument of num2cell on top into listed[] (dims beyond x's are ignored): 44
// for a value that is not a double array, 34 for an entry below 1.
int32_t readPiecedDims(KRNContext *ctx, int32_t xNdims, bool *listed) {
  int32_t numel = 0;
  double *re = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &re, nullptr) != KRNOk)
    return KRNErrWrongArgTypes;
  for (int32_t i = 0; i < numel; ++i) {
    const int32_t d = saturatingTruncToInt32(re[i]);
    if (d < 1) return KRNErrBadDim;
    if (d <= xNdims) listed[d - 1] = true;
  }
  return KRNOk;
}

} // namespace

int32_t MS_Num2Cell(KRNContext *ctx, int32_t nargin) {
  NumericArray x;
  int32_t rc = readArrayArgument(ctx, nargin - 1, &x);
  if (rc != KRNOk) return rc;
  if (x.numel == 0) return replaceByEmptyList(ctx, nargin);
  if (nargin >= 2) {
    bool listed[kMaxDims] = {};
    rc = readPiecedDims(ctx, x.ndims, listed);
    if (rc != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
    return num2cellPieces(ctx, listed);
  }
  rc = pushScalarList(ctx, 0, x.numel);
  if (rc != KRNOk) return rc;
  readNumericArray(ctx, 1, &x);
  int32_t dims[kMaxDims];
  std::memcpy(dims, x.dims, sizeof(int32_t) * static_cast<size_t>(x.ndims));
  rc = KRN_ReshapeCellArray(ctx, x.ndims, dims);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_Num2List(KRNContext *ctx, int32_t nargin) {
  NumericArray x;
  int32_t rc = readArrayArgument(ctx, nargin - 1, &x);
  if (rc != KRNOk) return rc;
  if (x.numel == 0) return replaceByEmptyList(ctx, nargin);
  if (nargin < 2) {
    rc = pushScalarList(ctx, 0, x.numel);
    if (rc == KRNOk) KRN_RemoveObjects(ctx, 1, 1);
    return rc;
  }
  int32_t dim = 0;
  rc = KRN_GetInt(ctx, 0, &dim);
  if (rc != KRNOk) return rc;
  if (dim < 1) return KRNErrBadDim;
  KRN_RemoveObjects(ctx, 0, 1);
  readNumericArray(ctx, 0, &x);
  int32_t along = dim - 1;
  int64_t layout[3];
  arrayAlongDim(x.ndims, x.dims, &along, layout);
  const int64_t outer = layout[0], inner = layout[1], length = layout[2];
  // The slices keep x's dims with dim set to 1 (the value API drops it when it ends the list).
  int32_t sliceDims[kMaxDims];
  std::memcpy(sliceDims, x.dims, sizeof(int32_t) * static_cast<size_t>(x.ndims));
  if (along < x.ndims) sliceDims[along] = 1;
  rc = pushEmptyList(ctx);
  for (int64_t k = 0; rc == KRNOk && k < length; ++k) {
    // Slice k: element (o, k, i) of x for every outer block o and inner index i.
    NumericArray src;
    readNumericArray(ctx, 1, &src);
    uint8_t *re = nullptr, *im = nullptr;
    rc = pushArrayLike(ctx, src, src.ndims, sliceDims, src.complex, &re, &im);
    if (rc != KRNOk) break;
    readNumericArray(ctx, 2, &src);
    const size_t run = static_cast<size_t>(inner) * src.elsize;
    for (int64_t o = 0; o < outer; ++o) {
      const size_t from = static_cast<size_t>((o * length + k) * inner) * src.elsize;
      const size_t to = static_cast<size_t>(o) * run;
      std::memcpy(re + to, src.re + from, run);
      if (im && src.im) std::memcpy(im + to, src.im + from, run);
    }
    rc = appendTop(ctx);
  }
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_List2Num(KRNContext *ctx) {
  const uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0]) || (d[2] != KRNListPlain && d[2] != KRNListCell)) return KRNErrWrongType;
  int32_t n = 0;
  int32_t rc = KRN_ExplodeList(ctx, &n);
  if (rc != KRNOk) return rc;
  if (n == 0) return KRN_PushEmptyArray(ctx);
  return MS_cat(ctx, n, 2);
}

int32_t MS_IsList(KRNContext *ctx, KRNNativeSelector cellToo) {
  const uint32_t *d = descriptorAt(ctx, 0);
  const bool list = isListFamily(d[0]) && (d[2] == KRNListPlain || (cellToo && d[2] == KRNListCell));
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, list ? 1 : 0);
}

// The n copies are written end to end after the list's own data, which then spans them all.
int32_t MS_RepList(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, "li");
  if (rc != KRNOk) return rc;
  double x = 0;
  KRN_GetReal(ctx, 0, &x);
  const int32_t n = saturatingTruncToInt32(x);
  KRN_RemoveObjects(ctx, 0, 1);
  if (n <= 0) return replaceByEmptyList(ctx, 1);
  uint32_t *d = descriptorAt(ctx, 0);
  const uint64_t units = d[1];
  if (units == 0) return KRNOk; // copies of an empty list are the empty list
  const uint64_t total = units * static_cast<uint64_t>(n);
  if (total > 0xffffffffu || dataExceeds(ctx, total - units)) return KRNErrDataOverflow;
  const uint8_t *data = dataAt(ctx, 0);
  uint8_t *to = dataTopAddress(ctx);
  for (int32_t k = 1; k < n; ++k, to += 8 * units) std::memcpy(to, data, 8 * units);
  d[1] = static_cast<uint32_t>(total);
  ctx->dataTop += static_cast<uint32_t>(total - units);
  return KRNOk;
}
