// Index arithmetic: subscripts and linear offsets, the decomposition of an array along one
// dimension, the normalisation of index values on the value stack, and the analysis of a whole
// index expression (selection counts, per-position lists and masks, growth).
//
// Owns no memory. Index lists are rewritten in place inside the index values' own data (as
// 0-based positions, or sorted without duplicates when unique positions are asked for), and
// the selection pointers handed back point into those values: they stay valid while the index
// values stay where they are on the data stack. Sizes are int32 counts; products are formed in
// 64 bits so that no overflow goes unnoticed.
#include <cassert>
#include <cmath>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/indexing.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

// Size of dimension k of an array of ndims dims: 1 at or beyond ndims.
inline int64_t sizeOf(int32_t ndims, const int32_t *dims, int32_t k) {
  return k < ndims ? dims[k] : 1;
}

// Dimension held at storage position s: positions 0 and 1 are dimensions 1 and 0.
inline int32_t storageSwap(int32_t s) { return s == 0 ? 1 : s == 1 ? 0 : s; }

inline bool isColonAt(uint32_t colonMask, int32_t k) {
  return k < 32 && ((colonMask >> k) & 1u) != 0;
}

int32_t countIndexValues(int32_t n, uint32_t colonMask) {
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k)
    if (!isColonAt(colonMask, k)) ++count;
  return count;
}

// Words of a variable reference's data (the reference is made by the machine's variable
// instructions): the heap block of the variable and the unit offset of the designated element.
constexpr int32_t kRefBlockWord = 3;
constexpr int32_t kRefOffsetWord = 4;

// The descriptor words of the value the value at depth designates: its own descriptor, or for
// a variable reference the header of the element it designates in the heap.
const uint32_t *designatedDescriptor(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if ((d[0] & KRNFlagVarRef) == 0 || d[1] < 3) return d;
  const uint32_t *words = reinterpret_cast<const uint32_t *>(dataAt(ctx, depth));
  const int64_t unit = static_cast<int64_t>(static_cast<int32_t>(words[kRefBlockWord])) +
                       static_cast<int32_t>(words[kRefOffsetWord]);
  if (unit < 0 || unit + 2 > static_cast<int64_t>(ctx->heapSize)) return d;
  return reinterpret_cast<const uint32_t *>(ctx->heapBase + unit);
}

// Objects and function values keep their indices: a class method or the function receives them.
bool keepsIndices(const uint32_t *d) {
  const uint32_t kind = d[0] & KRNFlagNotPlainMask;
  if (kind == KRNFlagList) return d[2] > KRNListFree;
  if (kind == KRNFlagBinary) return d[2] == KRNTagInlineFunction || d[2] == KRNTagFunctionRef;
  return false;
}

// The common index, a real double scalar, becomes a 1x1 int32 array where it lies: the values
// above it move up by the two header units. Checks and codes are those of the general
// conversion; returns 1000 when the fast form does not apply (not a real scalar, no room).
int32_t scalarToInt32InPlace(KRNContext *ctx, int32_t depth) {
  uint32_t *d = descriptorAt(ctx, depth);
  if (d[0] != 0 || d[1] != 1 || d[2] != 1) return KRNErrNotSupported;
  constexpr uint32_t extra = 2; // header units of a two-dimensional typed array
  if (ctx->dataTop + uint64_t{extra} > ctx->dataCapacity) return KRNErrNotSupported;
  uint8_t *at = dataAt(ctx, depth);
  double x;
  std::memcpy(&x, at, sizeof x);
  if (!(x == std::floor(x))) return KRNErrNonIntegerIndex; // NaN too
  if (x < -2147483648.0 || x > 2147483647.0) return KRNErrIndexOutOfRange;
  const uint64_t above = unitsOfTop(ctx, depth);
  std::memmove(at + 8 * (1 + extra), at + 8, 8 * above);
  uint32_t *h = reinterpret_cast<uint32_t *>(at);
  h[0] = KRNElInt32;
  h[1] = 2;
  h[2] = 1;
  h[3] = 1;
  const int32_t v = static_cast<int32_t>(x);
  std::memcpy(at + 16, &v, sizeof v);
  std::memset(at + 20, 0, 4);
  d[0] = KRNFlagBinary;
  d[1] = 1 + extra;
  d[2] = KRNTagTypedArray;
  ctx->dataTop += extra;
  return KRNOk;
}

int32_t indexErrorOf(int32_t rc) {
  switch (rc) {
  case KRNErrWrongType: return KRNErrBadIndexType;
  case KRNErrNonIntArg: return KRNErrNonIntegerIndex;
  case KRNErrOutOfRangeArg: return KRNErrIndexOutOfRange;
  default: return rc;
  }
}

// One index value, as read from the stack.
struct IndexValue {
  bool isMask;
  int32_t numel;
  int32_t ndims;
  int32_t dims[KRNMaxIndices];
  void *data;
};

int32_t readIndexValue(KRNContext *ctx, int32_t depth, IndexValue *v) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (!isBinary(d[0]) || !isTypedTag(d[2])) return KRNErrBadIndexType;
  const uint32_t *h = typedHeader(dataAt(ctx, depth));
  if (h[1] > KRNMaxIndices) return KRNErrBadIndexType;
  int32_t elsize = 0;
  uint8_t isUnsigned = 0;
  int32_t rc = KRN_GetIntArray(ctx, depth, &v->ndims, v->dims, &v->numel, &elsize, &isUnsigned,
                               &v->data);
  if (rc != KRNOk) return KRNErrBadIndexType;
  v->isMask = d[2] == KRNTagLogical;
  if (!v->isMask && (elsize != 4 || isUnsigned)) return KRNErrBadIndexType;
  return KRNOk;
}

int32_t countSetBytes(const uint8_t *mask, int32_t n) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) count += mask[i] != 0;
  return count;
}

// Checks the 1-based values of an index list against limit (the size, or no limit when growth
// is allowed: limit < 0) and finds the largest. 29 for a value below 1 or above the limit.
int32_t scanList(const int32_t *values, int32_t count, int64_t limit, int32_t *largest) {
  // The smallest and the largest value decide, found in one pass without branches.
  int32_t top = 0, bottom = 1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = values[i];
    top = v > top ? v : top;
    bottom = v < bottom ? v : bottom;
  }
  if (bottom < 1 || (limit >= 0 && top > limit)) return KRNErrIndexOutOfRange;
  *largest = top;
  return KRNOk;
}

// Rewrites a checked list in place as 0-based positions; with unique, sorted without
// duplicates. Returns the number of positions kept.
int32_t rewriteList(int32_t *values, int32_t count, bool unique) {
  if (!unique) {
    for (int32_t i = 0; i < count; ++i) values[i] -= 1;
    return count;
  }
  ShellSortInt1(values, count);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i)
    if (kept == 0 || values[i] - 1 != values[kept - 1]) values[kept++] = values[i] - 1;
  return kept;
}

// The state shared by the steps of KRNIndexedArraySize.
struct Analysis {
  KRNContext *ctx;
  int32_t ndims;
  const int32_t *dims;
  int32_t rhsNdims;
  const int32_t *rhsDims;
  bool emptyArray;
  bool unique;
  int32_t *counts;
  int32_t **lists;
  uint8_t **masks;
  int32_t *newDims; // null: no growth
};

void setSelection(Analysis &a, int32_t k, int32_t *list, uint8_t *mask) {
  if (a.lists && a.masks) {
    a.lists[k] = list;
    a.masks[k] = mask;
  }
}

// Position k of an n-dimensional index expression; depth is the index value's depth, or -1
// for a colon.
int32_t analysePosition(Analysis &a, int32_t k, int32_t depth) {
  const int64_t size = sizeOf(a.ndims, a.dims, k);
  setSelection(a, k, nullptr, nullptr);
  if (depth < 0) {
    if (a.emptyArray && a.rhsDims) {
      const int32_t c = k < a.rhsNdims ? a.rhsDims[k] : 1;
      a.counts[k] = c;
      if (a.newDims) a.newDims[k] = c;
    } else {
      a.counts[k] = static_cast<int32_t>(size);
    }
    return KRNOk;
  }
  IndexValue v;
  int32_t rc = readIndexValue(a.ctx, depth, &v);
  if (rc != KRNOk) return rc;
  if (v.isMask) {
    if (v.numel != size) return KRNErrIncompatibleSelection;
    uint8_t *mask = static_cast<uint8_t *>(v.data);
    a.counts[k] = countSetBytes(mask, v.numel);
    setSelection(a, k, nullptr, mask);
    return KRNOk;
  }
  int32_t *values = static_cast<int32_t *>(v.data);
  int32_t largest = 0;
  rc = scanList(values, v.numel, a.newDims ? -1 : size, &largest);
  if (rc != KRNOk) return rc;
  if (a.newDims && largest > a.newDims[k]) a.newDims[k] = largest;
  a.counts[k] = rewriteList(values, v.numel, a.unique);
  setSelection(a, k, values, nullptr);
  return KRNOk;
}

// True when the dims of a mask equal the array's, extra dimensions of either being 1.
bool sameShape(int32_t na, const int32_t *da, int32_t nb, const int32_t *db) {
  const int32_t n = na > nb ? na : nb;
  for (int32_t k = 0; k < n; ++k)
    if (sizeOf(na, da, k) != sizeOf(nb, db, k)) return false;
  return true;
}

int64_t productOf(int32_t ndims, const int32_t *dims) {
  int64_t p = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    p *= dims[k] < 0 ? 0 : dims[k];
    if (p > INT32_MAX) return INT32_MAX + int64_t{1};
  }
  return p;
}

// The single position of a linear index expression.
int32_t analyseLinear(Analysis &a, int32_t depth, int32_t *newNdims) {
  const int64_t total = productOf(a.ndims, a.dims);
  setSelection(a, 0, nullptr, nullptr);
  if (depth < 0) {
    if (a.emptyArray && a.rhsDims) {
      // A colon over an empty target takes the right-hand side's shape.
      const int64_t c = productOf(a.rhsNdims, a.rhsDims);
      if (c > INT32_MAX) return KRNErrObjectTooLarge;
      a.counts[0] = static_cast<int32_t>(c);
      if (a.newDims && c > 0) {
        const int32_t nd = a.rhsNdims < 2 ? 2 : a.rhsNdims;
        if (nd > KRNMaxIndices) return KRNErrOutOfRangeArg;
        for (int32_t k = 0; k < nd; ++k) a.newDims[k] = static_cast<int32_t>(sizeOf(a.rhsNdims, a.rhsDims, k));
        if (a.rhsNdims == 1) a.newDims[1] = 1;
        *newNdims = nd;
      }
    } else {
      if (total > INT32_MAX) return KRNErrObjectTooLarge;
      a.counts[0] = static_cast<int32_t>(total);
    }
    return KRNOk;
  }
  IndexValue v;
  int32_t rc = readIndexValue(a.ctx, depth, &v);
  if (rc != KRNOk) return rc;
  if (v.isMask) {
    const bool vectorMask = v.ndims <= 2 && (v.dims[0] <= 1 || v.dims[1] <= 1);
    if (vectorMask ? v.numel != total : !sameShape(v.ndims, v.dims, a.ndims, a.dims))
      return KRNErrIncompatibleSelection;
    uint8_t *mask = static_cast<uint8_t *>(v.data);
    a.counts[0] = countSetBytes(mask, v.numel);
    setSelection(a, 0, nullptr, mask);
    return KRNOk;
  }
  int32_t *values = static_cast<int32_t *>(v.data);
  int32_t largest = 0;
  rc = scanList(values, v.numel, a.newDims ? -1 : total, &largest);
  if (rc != KRNOk) return rc;
  if (largest > total) {
    // Linear growth is for vectors only: a column grows down, anything else along its row.
    if (a.ndims > 2) return KRNErrIndexOutOfRange;
    const int64_t rows = sizeOf(a.ndims, a.dims, 0), cols = sizeOf(a.ndims, a.dims, 1);
    if (rows > 1 && cols > 1) return KRNErrIndexOutOfRange;
    a.newDims[0] = rows > 1 ? largest : 1;
    a.newDims[1] = rows > 1 ? 1 : largest;
  }
  a.counts[0] = rewriteList(values, v.numel, a.unique);
  setSelection(a, 0, values, nullptr);
  return KRNOk;
}

// Number of index positions after colon expansion.
int32_t positionsOf(int32_t ndims, int32_t n, uint32_t colonMask) {
  if (n == 0) return ndims; // A() selects the whole array
  if (n < 2 || !isColonAt(colonMask, n - 1)) return n;
  // Trailing colons extend over the array's own dimensions (or are dropped beyond them); a
  // position that holds an index value is never dropped.
  int32_t positions = ndims < 2 ? 2 : ndims;
  for (int32_t k = positions; k < n; ++k)
    if (!isColonAt(colonMask, k)) positions = k + 1;
  return positions;
}

} // namespace

int32_t KRNSubscript2Index(int32_t ndims, const int32_t *dims, int32_t nsubs, const int32_t *subs) {
  if (nsubs <= 0) return 0;
  if (nsubs == 1) return subs[0];
  // Unsigned arithmetic: offsets beyond int32 wrap modulo 2^32 instead of overflowing.
  auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
  uint64_t page = 0;
  for (int32_t k = nsubs - 1; k >= 2; --k) page = page * u(sizeOf(ndims, dims, k)) + u(subs[k]);
  const uint64_t rows = u(ndims >= 1 ? dims[0] : 1);
  const uint64_t cols = u(ndims >= 2 ? dims[1] : 1);
  return static_cast<int32_t>((page * rows + u(subs[0])) * cols + u(subs[1]));
}

void KRNIndex2Subscript(int32_t ndims, const int32_t *dims, int32_t offset, int32_t *subs) {
  if (ndims < 1) return;
  if (ndims == 1) {
    subs[0] = offset;
    return;
  }
  // A zero dimension holds no element; it is read as 1 so that no division by zero occurs.
  auto extent = [&](int32_t k) -> int64_t { return dims[k] > 0 ? dims[k] : 1; };
  int64_t q = offset;
  subs[1] = static_cast<int32_t>(q % extent(1));
  q /= extent(1);
  subs[0] = static_cast<int32_t>(q % extent(0));
  q /= extent(0);
  for (int32_t k = 2; k < ndims; ++k) {
    subs[k] = static_cast<int32_t>(q % extent(k));
    q /= extent(k);
  }
}

void KRNArrayAlongDim(int32_t ndims, const int32_t *dims, int32_t *dim, int32_t out[3]) {
  if (*dim < 0) {
    int32_t chosen = 0;
    for (int32_t k = 0; k < ndims; ++k)
      if (dims[k] >= 2) {
        chosen = k;
        break;
      }
    *dim = chosen;
  }
  const int32_t s = storageSwap(*dim);
  // Products of the dims of a real array fit in int32; unsigned arithmetic keeps others defined.
  uint64_t inner = 1, outer = 1;
  for (int32_t p = 0; p < s && p < ndims; ++p)
    inner *= static_cast<uint64_t>(sizeOf(ndims, dims, storageSwap(p)));
  for (int32_t p = s + 1; p < ndims; ++p) outer *= static_cast<uint64_t>(sizeOf(ndims, dims, storageSwap(p)));
  out[0] = static_cast<int32_t>(outer);
  out[1] = static_cast<int32_t>(inner);
  out[2] = static_cast<int32_t>(sizeOf(ndims, dims, *dim));
}

int32_t KRNConvertIndicesToInt(KRNContext *ctx, int32_t n, uint32_t colonMask, int32_t *count,
                               bool checkTarget) {
  const int32_t values = countIndexValues(n, colonMask);
  if (count) *count = values;
  if (checkTarget && ctx->descTop >= 3 * static_cast<uint32_t>(values + 1) &&
      keepsIndices(designatedDescriptor(ctx, values)))
    return KRNOk;
  for (int32_t depth = 0; depth < values; ++depth) {
    if (KRN_IsLogicalArray(ctx, depth)) continue;
    int32_t rc = scalarToInt32InPlace(ctx, depth);
    if (rc == KRNOk) continue;
    if (rc != KRNErrNotSupported) return rc;
    rc = KRN_NumToInt(ctx, depth, 4, false, true);
    if (rc != KRNOk) return indexErrorOf(rc);
  }
  return KRNOk;
}

int32_t KRNIndexedArraySize(KRNContext *ctx, int32_t ndims, const int32_t *dims, int32_t rhsNdims,
                            const int32_t *rhsDims, int32_t n, uint32_t colonMask,
                            int32_t *resultNdims, int32_t *resultDims, int32_t *resultNumel,
                            int32_t *objectCount, uint8_t unique, int32_t **lists, uint8_t **masks,
                            int32_t *newNdims, int32_t *newDims, uint8_t *grow) {
  static const int32_t emptyDims[2] = {0, 0};
  if (!dims) {
    dims = emptyDims;
    ndims = 2;
  }
  if (ndims < 0) ndims = 0;
  if (n > 1 && ndims > n && !isColonAt(colonMask, n - 1)) return KRNErrWrongNumIndices;
  if (n > KRNMaxIndices || n < 0) return KRNErrOutOfRangeArg;
  const int32_t positions = positionsOf(ndims, n, colonMask);
  if (positions > KRNMaxIndices) return KRNErrOutOfRangeArg;
  const int32_t values = countIndexValues(n, colonMask);
  if (objectCount) *objectCount = values;
  const bool emptyArray = ndims == 0 || dims[0] == 0;
  if (!newDims) newNdims = nullptr;
  if (!newNdims) newDims = nullptr;

  if (emptyArray && values < (n > positions ? n : positions) && !newDims) {
    // Reading with a colon from an empty array selects nothing.
    *resultNdims = 2;
    resultDims[0] = resultDims[1] = 0;
    if (resultNumel) *resultNumel = 0;
    if (lists && masks)
      for (int32_t k = 0; k < KRNMaxIndices; ++k) {
        lists[k] = nullptr;
        masks[k] = nullptr;
      }
    if (grow) *grow = 0;
    return KRNOk;
  }

  int32_t grownNdims = 0;
  if (newDims) {
    int32_t length = ndims > positions ? ndims : positions;
    if (length < 2) length = 2;
    if (length > KRNMaxIndices) return KRNErrOutOfRangeArg;
    for (int32_t k = 0; k < length; ++k) newDims[k] = static_cast<int32_t>(sizeOf(ndims, dims, k));
    grownNdims = length;
  }

  Analysis a{ctx, ndims, dims, rhsNdims, rhsDims, emptyArray, unique != 0, resultDims, lists,
             masks, newDims};
  int32_t rc = KRNOk;
  if (positions == 1) {
    rc = analyseLinear(a, isColonAt(colonMask, 0) ? -1 : 0, &grownNdims);
  } else {
    int32_t depth = values - 1;
    for (int32_t k = 0; k < positions && rc == KRNOk; ++k) {
      const bool colon = k >= n || isColonAt(colonMask, k);
      rc = analysePosition(a, k, colon ? -1 : depth);
      if (!colon) --depth;
    }
  }
  if (rc != KRNOk) return rc;

  *resultNdims = positions;
  int64_t numel = 1;
  for (int32_t k = 0; k < positions; ++k) {
    numel *= resultDims[k];
    if (numel > INT32_MAX) return KRNErrObjectTooLarge;
  }
  if (resultNumel) *resultNumel = static_cast<int32_t>(numel);
  if (newDims) *newNdims = grownNdims;
  if (grow) {
    bool grown = newDims && grownNdims > ndims;
    for (int32_t k = 0; newDims && k < ndims && !grown; ++k) grown = newDims[k] > dims[k];
    *grow = grown ? 1 : 0;
  }
  return KRNOk;
}
