// Indexed read, assignment and deletion of numeric, char and logical arrays, selection of list
// and cell elements, and cell or struct arrays rebuilt from arrays of element offsets.
//
// Every walk over a selection is one pass of an odometer over precomputed strides: storage
// position 0 (the columns, stride 1) is the inner loop, so colons copy whole runs; the other
// positions advance by stride differences. The selection record and the strides are records
// of 16 entries local to each call; they hold addresses into the index values, which do not
// move until the function removes them. Each function first tests the room of the two scratch
// values that a selection needs on the value stack (256 and 128 bytes, 64 and 128 for a
// deletion) and fails with 1 or 3 when a stack lacks it, so that a nearly full stack fails
// before any work, as every caller expects. Nothing is allocated. Source planes handed in by callers may lie anywhere in the block
// (a variable's heap block or a value below the operands): only values above them move here.
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/indexing.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

// ---- Selection records ---------------------------------------------------------------------------

// The selection of one walk, in storage order of the positions.
struct WalkPositions {
  int32_t npos;
  int32_t count[KRNMaxIndices]; // selected positions
  int32_t size[KRNMaxIndices];  // positions along (mask length, colon range)
  int32_t cur[KRNMaxIndices];   // current position value
  int32_t idx[KRNMaxIndices];   // counter into the list
  int32_t *list[KRNMaxIndices];
  uint8_t *mask[KRNMaxIndices];
};
struct WalkStrides {
  int64_t stride[KRNMaxIndices];
};
// The analysis output of KRNIndexedArraySize in dimension order.
struct Selection {
  int32_t ndims;
  int32_t counts[KRNMaxIndices];
  int32_t *lists[KRNMaxIndices];
  uint8_t *masks[KRNMaxIndices];
};

// Scratch sizes of a selection (bytes): the selection record and the strides; a deletion's
// counts and selection pointers.
constexpr uint32_t kSelectionScratch = 256 + 128;
constexpr uint32_t kDeletionScratch = 64 + 128;

// Tests the room of two scratch values of `bytes` in all: 1 when the descriptor stack lacks
// room for two values, 3 when the data stack lacks the units.
int32_t scratchRoom(KRNContext *ctx, uint32_t bytes) {
  if (descriptorFull(ctx, 6)) return KRNErrStackOverflow;
  if (dataFullStrict(ctx, (bytes + 15) >> 3)) return KRNErrDataOverflow;
  return KRNOk;
}

int32_t countIndexValues(int32_t n, uint32_t colonMask) {
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k)
    if (k >= 32 || ((colonMask >> k) & 1u) == 0) ++count;
  return count;
}

inline int64_t sizeOf(int32_t ndims, const int32_t *dims, int32_t k) {
  return k < ndims && dims ? dims[k] : 1;
}
inline int32_t storageSwap(int32_t s) { return s == 0 ? 1 : s == 1 ? 0 : s; }

// Element count of a size; saturates at 2^31 (no array of the engine holds more).
int64_t productOf(int32_t ndims, const int32_t *dims) {
  int64_t p = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    p *= dims[k] < 0 ? 0 : dims[k];
    if (p > INT32_MAX) return INT32_MAX + int64_t{1};
  }
  return p;
}

int32_t elementBytes(int32_t kind) { return kind < 0 ? -kind : kind; }

// ---- The odometer --------------------------------------------------------------------------------

// Fills the walk of a selection over an array of ndims/dims: storage position 0 is dimension 1
// (stride 1), position 1 dimension 0 (stride = columns), position k dimension k.
void setupWalk(const Selection &sel, int32_t ndims, const int32_t *dims, WalkPositions *w,
               WalkStrides *s) {
  w->npos = sel.ndims;
  if (sel.ndims == 1) {
    w->count[0] = sel.counts[0];
    w->size[0] = static_cast<int32_t>(productOf(ndims, dims));
    w->list[0] = sel.lists[0];
    w->mask[0] = sel.masks[0];
    s->stride[0] = 1;
    return;
  }
  int64_t stride = 1;
  for (int32_t p = 0; p < sel.ndims; ++p) {
    const int32_t k = storageSwap(p);
    w->count[p] = sel.counts[k];
    w->size[p] = static_cast<int32_t>(sizeOf(ndims, dims, k));
    w->list[p] = sel.lists[k];
    w->mask[p] = sel.masks[k];
    s->stride[p] = stride;
    stride *= w->size[p];
  }
}

int32_t firstSetByte(const uint8_t *mask, int32_t from, int32_t n) {
  for (int32_t j = from; j < n; ++j)
    if (mask[j]) return j;
  return -1;
}

// Visits every selected element in order: run(offset, seq, len) for runs of consecutive
// elements, one(offset, seq) for single ones. Offsets are element offsets in the walked array,
// seq the position in the selection.
template <typename Run, typename One>
void walkSelection(WalkPositions *w, const WalkStrides *s, Run &&run, One &&one) {
  int64_t total = 1;
  for (int32_t p = 0; p < w->npos; ++p) total *= w->count[p];
  if (total == 0) return;
  int64_t base = 0;
  for (int32_t p = 1; p < w->npos; ++p) {
    w->idx[p] = 0;
    if (w->list[p]) w->cur[p] = w->list[p][0];
    else if (w->mask[p]) w->cur[p] = firstSetByte(w->mask[p], 0, w->size[p]);
    else w->cur[p] = 0;
    base += w->cur[p] * s->stride[p];
  }
  const int32_t *list0 = w->list[0];
  const uint8_t *mask0 = w->mask[0];
  const int32_t count0 = w->count[0], size0 = w->size[0];
  int64_t seq = 0;
  for (;;) {
    if (list0) {
      for (int32_t j = 0; j < count0; ++j) one(base + list0[j], seq++);
    } else if (mask0) {
      for (int32_t j = 0; j < size0; ++j)
        if (mask0[j]) one(base + j, seq++);
    } else {
      run(base, seq, count0);
      seq += count0;
    }
    // Advance the outer positions; the slowest one never wraps.
    int32_t p = 1;
    for (; p < w->npos; ++p) {
      const int64_t stride = s->stride[p];
      if (w->list[p]) {
        const int32_t *l = w->list[p];
        if (++w->idx[p] < w->count[p]) {
          base += static_cast<int64_t>(l[w->idx[p]] - l[w->idx[p] - 1]) * stride;
          break;
        }
        base += static_cast<int64_t>(l[0] - l[w->count[p] - 1]) * stride;
        w->idx[p] = 0;
      } else if (w->mask[p]) {
        const int32_t next = firstSetByte(w->mask[p], w->cur[p] + 1, w->size[p]);
        if (next >= 0) {
          base += static_cast<int64_t>(next - w->cur[p]) * stride;
          w->cur[p] = next;
          break;
        }
        const int32_t first = firstSetByte(w->mask[p], 0, w->size[p]);
        base += static_cast<int64_t>(first - w->cur[p]) * stride;
        w->cur[p] = first;
      } else {
        if (++w->cur[p] < w->size[p]) {
          base += stride;
          break;
        }
        base -= static_cast<int64_t>(w->size[p] - 1) * stride;
        w->cur[p] = 0;
      }
    }
    if (p == w->npos || seq >= total) return;
  }
}

// Copies the selected elements of src (element size bytes) to consecutive elements of dst.
void gather(WalkPositions *w, const WalkStrides *s, const uint8_t *src, uint8_t *dst, int32_t bytes) {
  switch (bytes) {
  case 8: {
    const uint64_t *from = reinterpret_cast<const uint64_t *>(src);
    uint64_t *to = reinterpret_cast<uint64_t *>(dst);
    walkSelection(
        w, s, [&](int64_t off, int64_t seq, int32_t len) { std::memcpy(to + seq, from + off, 8 * static_cast<size_t>(len)); },
        [&](int64_t off, int64_t seq) { to[seq] = from[off]; });
    break;
  }
  case 4: {
    const uint32_t *from = reinterpret_cast<const uint32_t *>(src);
    uint32_t *to = reinterpret_cast<uint32_t *>(dst);
    walkSelection(
        w, s, [&](int64_t off, int64_t seq, int32_t len) { std::memcpy(to + seq, from + off, 4 * static_cast<size_t>(len)); },
        [&](int64_t off, int64_t seq) { to[seq] = from[off]; });
    break;
  }
  case 2: {
    const uint16_t *from = reinterpret_cast<const uint16_t *>(src);
    uint16_t *to = reinterpret_cast<uint16_t *>(dst);
    walkSelection(
        w, s, [&](int64_t off, int64_t seq, int32_t len) { std::memcpy(to + seq, from + off, 2 * static_cast<size_t>(len)); },
        [&](int64_t off, int64_t seq) { to[seq] = from[off]; });
    break;
  }
  default:
    walkSelection(
        w, s, [&](int64_t off, int64_t seq, int32_t len) { std::memcpy(dst + seq, src + off, static_cast<size_t>(len)); },
        [&](int64_t off, int64_t seq) { dst[seq] = src[off]; });
    break;
  }
}

// Stores consecutive elements of src (or its element 0 for every one when scalar) into the
// selected elements of dst.
template <typename T>
void scatterTyped(WalkPositions *w, const WalkStrides *s, const T *src, T *dst, bool scalar) {
  if (scalar) {
    const T v = src[0];
    walkSelection(
        w, s, [&](int64_t off, int64_t, int32_t len) { for (int32_t j = 0; j < len; ++j) dst[off + j] = v; },
        [&](int64_t off, int64_t) { dst[off] = v; });
  } else {
    walkSelection(
        w, s, [&](int64_t off, int64_t seq, int32_t len) { std::memcpy(dst + off, src + seq, sizeof(T) * static_cast<size_t>(len)); },
        [&](int64_t off, int64_t seq) { dst[off] = src[seq]; });
  }
}

void scatter(WalkPositions *w, const WalkStrides *s, const uint8_t *src, uint8_t *dst, int32_t bytes,
             bool scalar) {
  switch (bytes) {
  case 8:
    scatterTyped(w, s, reinterpret_cast<const uint64_t *>(src), reinterpret_cast<uint64_t *>(dst), scalar);
    break;
  case 4:
    scatterTyped(w, s, reinterpret_cast<const uint32_t *>(src), reinterpret_cast<uint32_t *>(dst), scalar);
    break;
  case 2:
    scatterTyped(w, s, reinterpret_cast<const uint16_t *>(src), reinterpret_cast<uint16_t *>(dst), scalar);
    break;
  default:
    scatterTyped(w, s, src, dst, scalar);
    break;
  }
}

// Stores zeros into the selected elements of dst (the imaginary parts of a real right-hand side).
void scatterZero(WalkPositions *w, const WalkStrides *s, uint8_t *dst, int32_t bytes) {
  static const uint64_t zero = 0;
  scatter(w, s, reinterpret_cast<const uint8_t *>(&zero), dst, bytes, true);
}

// ---- Reading arrays ------------------------------------------------------------------------------

// Rank of the array at depth (2 for a plain matrix), or -1 when it is not an array.
int32_t arrayRank(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isPlainDouble(d[0])) return 2;
  if (isBinary(d[0]) && isTypedTag(d[2])) return static_cast<int32_t>(typedHeader(dataAt(ctx, depth))[1]);
  return -1;
}

// A numeric, char or logical array on the stack.
struct ArrayView {
  int32_t kind; // KRNKindDouble, KRNKindSingle, or the integer element size
  bool isUnsigned;
  uint32_t tag; // 3, 4 or 5 for integer kinds
  int32_t ndims;
  int32_t dims[KRNMaxIndices];
  int32_t numel;
  uint8_t *re;
  uint8_t *im;
};

int32_t readArray(KRNContext *ctx, int32_t depth, ArrayView *v) {
  const int32_t rank = arrayRank(ctx, depth);
  if (rank < 0) return KRNErrWrongType;
  if (rank > KRNMaxIndices) return KRNErrOutOfRangeArg;
  double *dre = nullptr, *dim = nullptr;
  if (KRN_GetDoubleArray(ctx, depth, &v->ndims, v->dims, &v->numel, &dre, &dim) == KRNOk) {
    v->kind = KRNKindDouble;
    v->isUnsigned = false;
    v->tag = KRNTagTypedArray;
    v->re = reinterpret_cast<uint8_t *>(dre);
    v->im = reinterpret_cast<uint8_t *>(dim);
    return KRNOk;
  }
  float *fre = nullptr, *fim = nullptr;
  if (KRN_GetSingleArray(ctx, depth, &v->ndims, v->dims, &v->numel, &fre, &fim) == KRNOk) {
    v->kind = KRNKindSingle;
    v->isUnsigned = false;
    v->tag = KRNTagTypedArray;
    v->re = reinterpret_cast<uint8_t *>(fre);
    v->im = reinterpret_cast<uint8_t *>(fim);
    return KRNOk;
  }
  int32_t elsize = 0;
  uint8_t uns = 0;
  void *data = nullptr;
  const int32_t rc = KRN_GetIntArray(ctx, depth, &v->ndims, v->dims, &v->numel, &elsize, &uns, &data);
  if (rc != KRNOk) return rc;
  v->kind = elsize;
  v->isUnsigned = uns != 0;
  v->tag = auxAt(ctx, depth);
  v->re = static_cast<uint8_t *>(data);
  v->im = nullptr;
  return KRNOk;
}

// Pushes an array of the given kind and size; *re / *im receive its planes (im only when
// complex is asked for).
int32_t pushArrayOfKind(KRNContext *ctx, int32_t kind, bool isUnsigned, uint32_t tag, int32_t ndims,
                        const int32_t *dims, bool complex, uint8_t **re, uint8_t **im) {
  int32_t rc;
  *im = nullptr;
  if (kind == KRNKindDouble) {
    double *r = nullptr, *i = nullptr;
    rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &r, complex ? &i : nullptr);
    *re = reinterpret_cast<uint8_t *>(r);
    *im = reinterpret_cast<uint8_t *>(i);
  } else if (kind == KRNKindSingle) {
    float *r = nullptr, *i = nullptr;
    rc = KRN_PushSingleArray(ctx, static_cast<uint32_t>(ndims), dims, &r, complex ? &i : nullptr);
    *re = reinterpret_cast<uint8_t *>(r);
    *im = reinterpret_cast<uint8_t *>(i);
  } else {
    void *p = nullptr;
    rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(ndims), dims, static_cast<uint32_t>(kind),
                          isUnsigned, &p);
    if (rc == KRNOk) descriptorAt(ctx, 0)[2] = isTypedTag(tag) ? tag : KRNTagTypedArray;
    *re = static_cast<uint8_t *>(p);
  }
  return rc;
}

// Result size of a read with one index (a linear selection).
void linearResultSize(KRNContext *ctx, int32_t ndims, const int32_t *dims, const Selection &sel,
                      int32_t count, int32_t *rnd, int32_t *rdims) {
  const bool sourceColumn = ndims == 2 && dims && dims[1] == 1;
  const bool sourceRow = ndims == 2 && dims && dims[0] == 1;
  *rnd = 2;
  rdims[0] = count;
  rdims[1] = 1;
  if (sel.masks[0]) {
    if (sourceRow) {
      rdims[0] = 1;
      rdims[1] = count;
    }
    return;
  }
  if (!sel.lists[0]) return; // a colon: a column
  // An index list: the index value's own size, but vectors follow the source's orientation.
  const uint32_t *h = typedHeader(dataAt(ctx, 0));
  const int32_t ind = static_cast<int32_t>(h[1]);
  const bool indexRow = ind == 2 && h[2] == 1;
  const bool indexColumn = ind == 2 && h[3] == 1;
  if (sourceColumn && indexRow) return;
  if (sourceRow && indexColumn) {
    rdims[0] = 1;
    rdims[1] = count;
    return;
  }
  *rnd = ind;
  for (int32_t k = 0; k < ind && k < KRNMaxIndices; ++k) rdims[k] = static_cast<int32_t>(h[2 + k]);
}

// ---- List elements ------------------------------------------------------------------------------

// Walks a run of elements with a cursor, so that ascending selections cost one pass.
struct ElementCursor {
  const uint8_t *data;
  int32_t number; // 0-based element number at pos
  uint64_t pos;   // unit offset of its header
  void seek(int32_t k) {
    if (k < number) {
      number = 0;
      pos = 0;
    }
    while (number < k) {
      pos += elementUnits(data, pos);
      ++number;
    }
  }
};

// ---- Deletion helpers ----------------------------------------------------------------------------

// True when an index value selects nothing: an empty array or a mask without a set byte.
bool selectsNothing(KRNContext *ctx, int32_t depth) {
  int32_t numel = 0;
  void *data = nullptr;
  if (KRN_GetIntArray(ctx, depth, nullptr, nullptr, &numel, nullptr, nullptr, &data) != KRNOk) {
    if (arrayRank(ctx, depth) > KRNMaxIndices) return false;
    int32_t dims[KRNMaxIndices];
    return KRN_GetArraySize(ctx, depth, nullptr, dims, &numel) == KRNOk && numel == 0;
  }
  if (numel == 0) return true;
  if (!KRN_IsLogicalArray(ctx, depth)) return false;
  const uint8_t *m = static_cast<const uint8_t *>(data);
  for (int32_t i = 0; i < numel; ++i)
    if (m[i]) return false;
  return true;
}

// True when the value at depth is an array without elements.
bool isEmptyValue(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isPlainDouble(d[0])) return d[1] == 0 || d[2] == 0;
  if (isBinary(d[0]) && !isTypedTag(d[2])) return false;
  if (isListFamily(d[0]) && d[2] > KRNListStructArray) return false;
  const int32_t rank = arrayRank(ctx, depth);
  if (rank > KRNMaxIndices) return false;
  int32_t dims[KRNMaxCellDims + 2], numel = 0;
  if (KRN_GetArraySize(ctx, depth, nullptr, dims, &numel) != KRNOk) return false;
  return numel == 0;
}

void setEmptySize(int32_t *ndims, int32_t *dims) {
  *ndims = 2;
  if (dims) dims[0] = dims[1] = 0;
}

void dropTrailingOnes(int32_t *ndims, const int32_t *dims) {
  while (*ndims > 2 && dims[*ndims - 1] == 1) --*ndims;
}

// ---- Cell offsets --------------------------------------------------------------------------------

// Units of the element run of nfields elements (one element when nfields < 0) starting at pos,
// or -1 when the run leaves the limit.
int64_t runUnits(const uint8_t *data, uint64_t pos, uint64_t limit, int32_t nfields) {
  const int32_t n = nfields < 0 ? 1 : nfields;
  uint64_t end = pos;
  for (int32_t f = 0; f < n; ++f) {
    if (end + 2 > limit) return -1;
    end += elementUnits(data, end);
    if (end > limit) return -1;
  }
  return static_cast<int64_t>(end - pos);
}

int32_t pushEmptyListValue(KRNContext *ctx, uint32_t kind) {
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  pushDescriptor(ctx, KRNFlagList, 0, kind);
  return KRNOk;
}

} // namespace

// ---- Indexed read ----------------------------------------------------------------------------------

int32_t KRNPushIndexedMatrix(KRNContext *ctx, const void *re, const void *im, int32_t ndims,
                             const int32_t *dims, uint32_t tag, int32_t kind, bool isUnsigned,
                             int32_t n, uint32_t colonMask) {
  if (n > KRNMaxIndices) return KRNErrBadDim;
  static const int32_t emptyDims[2] = {0, 0};
  if (!dims) {
    dims = emptyDims;
    ndims = 2;
  }
  const int32_t values = countIndexValues(n, colonMask);
  int32_t rc = scratchRoom(ctx, kSelectionScratch);
  if (rc != KRNOk) return rc;
  WalkPositions walk, *w = &walk;
  WalkStrides strides, *s = &strides;
  Selection selection, *sel = &selection;
  int32_t numel = 0;
  rc = KRNIndexedArraySize(ctx, ndims, dims, 0, nullptr, n, colonMask, &sel->ndims, sel->counts,
                           &numel, nullptr, 0, sel->lists, sel->masks, nullptr, nullptr, nullptr);
  if (rc != KRNOk) return rc;
  int32_t rnd = sel->ndims, rdims[KRNMaxIndices];
  if (sel->ndims == 1) {
    linearResultSize(ctx, ndims, dims, *sel, numel, &rnd, rdims);
  } else {
    for (int32_t k = 0; k < sel->ndims; ++k) rdims[k] = sel->counts[k];
  }
  uint8_t *outRe = nullptr, *outIm = nullptr;
  rc = pushArrayOfKind(ctx, kind, isUnsigned, tag, rnd, rdims, im != nullptr, &outRe, &outIm);
  if (rc != KRNOk) return rc;
  if (numel > 0) {
    const int32_t bytes = elementBytes(kind);
    setupWalk(*sel, ndims, dims, w, s);
    gather(w, s, static_cast<const uint8_t *>(re), outRe, bytes);
    if (im && outIm) {
      setupWalk(*sel, ndims, dims, w, s);
      gather(w, s, static_cast<const uint8_t *>(im), outIm, bytes);
    }
  }
  KRN_RemoveObjects(ctx, 1, values);
  return KRNOk;
}

int32_t KRNPushIndexedList(KRNContext *ctx, const void *elements, int32_t count, uint32_t colon) {
  const bool all = (colon & 1u) != 0;
  const int32_t *index = nullptr;
  int32_t selected = count < 0 ? 0 : count;
  if (!all) {
    int32_t elsize = 0;
    uint8_t isUnsigned = 0;
    void *data = nullptr;
    if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &selected, &elsize, &isUnsigned, &data) != KRNOk ||
        elsize != 4 || isUnsigned)
      return KRNErrIllegal;
    index = static_cast<const int32_t *>(data);
  }
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  const uint8_t *data = static_cast<const uint8_t *>(elements);
  ElementCursor cursor{data, 0, 0};
  // Selections in any order from a long run use a table of element positions at the far end
  // of the free data-stack room, given up as soon as the copies would reach it.
  uint32_t *table = nullptr;
  uint64_t tableUnits = 0;
  if (index && count > 16 && !dataExceeds(ctx, (static_cast<uint64_t>(count) + 1) / 2)) {
    tableUnits = (static_cast<uint64_t>(count) + 1) / 2;
    table = reinterpret_cast<uint32_t *>(ctx->dataBase + (ctx->dataCapacity - tableUnits));
    uint64_t pos = 0;
    for (int32_t k = 0; k < count; ++k) {
      table[k] = static_cast<uint32_t>(pos);
      pos += elementUnits(data, pos);
    }
  }
  uint8_t *out = dataTopAddress(ctx);
  uint64_t written = 0;
  for (int32_t i = 0; i < selected; ++i) {
    int32_t k = i;
    if (index) {
      if (index[i] < 1 || index[i] > count) return KRNErrIndexOutOfRange;
      k = index[i] - 1;
    }
    uint64_t pos;
    if (table) {
      pos = table[k];
    } else {
      cursor.seek(k);
      pos = cursor.pos;
    }
    const uint64_t units = elementUnits(data, pos);
    if (dataExceeds(ctx, written + units)) return KRNErrDataOverflow;
    if (table && dataExceeds(ctx, written + units + tableUnits)) table = nullptr;
    moveUnits(out + 8 * written, data + 8 * pos, units);
    written += units;
  }
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(written), KRNListPlain);
  if (!all) KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// ---- Indexed assignment -------------------------------------------------------------------------

namespace {

// Converts the right-hand side at depth to the target's element type.
int32_t convertRightHandSide(KRNContext *ctx, int32_t depth, int32_t kind, bool isUnsigned,
                             bool isLogical) {
  if (kind == KRNKindDouble) return KRN_NumToFloat(ctx, depth, false, nullptr);
  if (kind == KRNKindSingle) return KRN_NumToFloat(ctx, depth, true, nullptr);
  // A logical target keeps logical values: nonzero elements store true.
  if (isLogical) return KRN_NumToBoolean(ctx, depth);
  return KRN_NumToInt(ctx, depth, kind, isUnsigned, false);
}

// Copies the elements of an old array (planes of `bytes` per element) to the same subscripts
// of a new one at least as large. The columns of each old row are one contiguous run in both.
void copyToSameSubscripts(const uint8_t *from, int32_t ndims, const int32_t *dims, uint8_t *to,
                          int32_t newNdims, const int32_t *newDims, int32_t bytes) {
  const int64_t oldCols = sizeOf(ndims, dims, 1), newCols = sizeOf(newNdims, newDims, 1);
  const int64_t cols = oldCols < newCols ? oldCols : newCols;
  if (cols <= 0) return;
  const int64_t rows = productOf(ndims, dims) / oldCols; // old rows of all pages
  // Odometer over every subscript but the column: dimension 0 fastest, then 2, 3, ...
  int32_t sub[KRNMaxIndices] = {};
  for (int64_t r = 0; r < rows; ++r) {
    bool inside = true;
    int64_t pageOld = 0, pageNew = 0;
    for (int32_t k = ndims - 1; k >= 2; --k) {
      inside = inside && sub[k] < sizeOf(newNdims, newDims, k);
      pageOld = pageOld * sizeOf(ndims, dims, k) + sub[k];
      pageNew = pageNew * sizeOf(newNdims, newDims, k) + sub[k];
    }
    inside = inside && sub[0] < sizeOf(newNdims, newDims, 0);
    if (inside) {
      const int64_t oldOff = (pageOld * sizeOf(ndims, dims, 0) + sub[0]) * oldCols;
      const int64_t newOff = (pageNew * sizeOf(newNdims, newDims, 0) + sub[0]) * newCols;
      std::memcpy(to + newOff * bytes, from + oldOff * bytes, static_cast<size_t>(cols * bytes));
    }
    for (int32_t k = 0; k < ndims; ++k) {
      if (k == 1) continue;
      if (++sub[k] < sizeOf(ndims, dims, k)) break;
      sub[k] = 0;
    }
  }
}

} // namespace

int32_t KRNSetIndexedVar(KRNContext *ctx, void *re, void *im, int32_t ndims, const int32_t *dims,
                         int32_t kind, bool isUnsigned, bool isChar, bool isLogical, int32_t n,
                         uint32_t colonMask, uint8_t *resized) {
  if (resized) *resized = 0;
  const int32_t values = countIndexValues(n, colonMask);
  const int32_t rhsDepth = values + 1;
  if (re) {
    const int32_t rc = convertRightHandSide(ctx, rhsDepth, kind, isUnsigned, isLogical);
    if (rc != KRNOk) return rc;
  } else {
    dims = nullptr;
    ndims = 2;
    im = nullptr;
  }
  int32_t rc = scratchRoom(ctx, kSelectionScratch);
  if (rc != KRNOk) return rc;
  WalkPositions walk, *w = &walk;
  WalkStrides strides, *s = &strides;
  Selection selection, *sel = &selection;
  ArrayView rhs;
  rc = readArray(ctx, rhsDepth, &rhs);
  if (rc != KRNOk) return rc;
  int32_t numel = 0, newNdims = 0, newDims[KRNMaxIndices];
  uint8_t grow = 0;
  rc = KRNIndexedArraySize(ctx, ndims, dims, rhs.ndims, rhs.dims, n, colonMask, &sel->ndims,
                           sel->counts, &numel, nullptr, 0, sel->lists, sel->masks, &newNdims,
                           newDims, &grow);
  if (rc == KRNOk && rhs.numel != 1 && rhs.numel != numel) rc = KRNErrIncompatibleAssignment;
  if (rc != KRNOk) return rc;
  const bool floating = kind == KRNKindDouble || kind == KRNKindSingle;
  const bool makeNew = !re || grow || (floating && !im && rhs.im);
  uint8_t *toRe = static_cast<uint8_t *>(re), *toIm = static_cast<uint8_t *>(im);
  const int32_t *toDims = dims;
  int32_t toNdims = ndims;
  int32_t bytes = elementBytes(kind);
  if (makeNew) {
    int32_t newKind = kind;
    bool newUnsigned = isUnsigned;
    uint32_t newTag = isChar ? KRNTagChar : isLogical ? KRNTagLogical : KRNTagTypedArray;
    if (!re) {
      newKind = rhs.kind;
      newUnsigned = rhs.isUnsigned;
      newTag = rhs.tag;
    }
    const bool complex = (newKind == KRNKindDouble || newKind == KRNKindSingle) && (im || rhs.im);
    if (!grow) {
      // Same size (a type change or a first value): the new array takes the old size.
      newNdims = re ? ndims : newNdims;
      if (re)
        for (int32_t k = 0; k < ndims && k < KRNMaxIndices; ++k) newDims[k] = dims[k];
    }
    rc = pushArrayOfKind(ctx, newKind, newUnsigned, newTag, newNdims, newDims, complex, &toRe, &toIm);
    if (rc != KRNOk) return rc;
    bytes = elementBytes(newKind);
    const int64_t newNumel = productOf(newNdims, newDims);
    std::memset(toRe, 0, static_cast<size_t>(newNumel * bytes));
    if (toIm) std::memset(toIm, 0, static_cast<size_t>(newNumel * bytes));
    if (re && productOf(ndims, dims) > 0 && newNumel > 0) {
      copyToSameSubscripts(static_cast<const uint8_t *>(re), ndims, dims, toRe, newNdims, newDims, bytes);
      if (im && toIm)
        copyToSameSubscripts(static_cast<const uint8_t *>(im), ndims, dims, toIm, newNdims, newDims, bytes);
    }
    toDims = newDims;
    toNdims = newNdims;
    if (resized) *resized = 1;
  }
  if (numel > 0) {
    const bool scalar = rhs.numel == 1;
    setupWalk(*sel, toNdims, toDims, w, s);
    scatter(w, s, rhs.re, toRe, bytes, scalar);
    if (toIm) {
      setupWalk(*sel, toNdims, toDims, w, s);
      if (rhs.im) scatter(w, s, rhs.im, toIm, bytes, scalar);
      else scatterZero(w, s, toIm, bytes);
    }
  }
  KRN_RemoveObjects(ctx, makeNew ? 1 : 0, values + 2);
  return KRNOk;
}

// ---- Indexed deletion ---------------------------------------------------------------------------

int32_t KRNDelIndexedVar(KRNContext *ctx, int32_t *ndims, int32_t *dims, int32_t n,
                         uint32_t colonMask, int32_t info[4], int32_t **list, uint8_t **mask) {
  *list = nullptr;
  *mask = nullptr;
  const int32_t values = countIndexValues(n, colonMask);
  if (!isEmptyValue(ctx, values + 1)) return KRNOk; // an assignment, not a deletion
  if (values == 0 || (!dims && values < n)) {
    const int64_t total = dims ? productOf(*ndims, dims) : 0;
    info[KRNDelOuter] = 1;
    info[KRNDelDeleted] = static_cast<int32_t>(total);
    info[KRNDelAlong] = static_cast<int32_t>(total);
    info[KRNDelInner] = 1;
    setEmptySize(ndims, dims);
    *list = info;
    return KRNOk;
  }
  if (values >= 2) {
    for (int32_t depth = 0; depth < values; ++depth)
      if (selectsNothing(ctx, depth)) return KRNOk;
    return KRNErrDeleteMultipleDims;
  }
  int32_t rc = scratchRoom(ctx, kDeletionScratch);
  if (rc != KRNOk) return rc;
  Selection selection, *sel = &selection;
  int32_t numel = 0;
  const int32_t nd = dims ? *ndims : 2;
  rc = KRNIndexedArraySize(ctx, nd, dims, 0, nullptr, n, colonMask, &sel->ndims, sel->counts, &numel,
                           nullptr, 1, sel->lists, sel->masks, nullptr, nullptr, nullptr);
  if (rc != KRNOk) return rc;
  // The position of the only index value.
  int32_t k = 0;
  while (k < n && k < 32 && ((colonMask >> k) & 1u)) ++k;
  if (k >= sel->ndims || (!sel->lists[k] && !sel->masks[k])) {
    return KRNOk; // nothing selected (a colon over an empty array)
  }
  static const int32_t emptyDims[2] = {0, 0};
  const int32_t *d = dims ? dims : emptyDims;
  const int64_t total = productOf(nd, d);
  const int32_t deleted = sel->counts[k];
  int32_t *sizes = dims; // receives the new size (null for a target without value)
  int32_t newNd = nd;
  if (sel->ndims == 1) {
    // A linear index deletes elements in storage order from the whole array.
    info[KRNDelOuter] = 1;
    info[KRNDelAlong] = static_cast<int32_t>(total);
    info[KRNDelInner] = 1;
    const int64_t left = total - deleted;
    if (sizes && deleted > 0) {
      const bool vector = nd == 2 && (d[0] == 1 || d[1] == 1);
      if (left <= 0) {
        setEmptySize(&newNd, sizes);
      } else if (vector) {
        sizes[d[0] == 1 ? 1 : 0] = static_cast<int32_t>(left);
      } else {
        newNd = 2;
        sizes[0] = 1;
        sizes[1] = static_cast<int32_t>(left);
      }
    }
  } else {
    const int32_t s = storageSwap(k);
    int64_t inner = 1;
    for (int32_t p = 0; p < s; ++p) inner *= sizeOf(nd, d, storageSwap(p));
    const int64_t along = sizeOf(nd, d, k);
    info[KRNDelInner] = static_cast<int32_t>(inner);
    info[KRNDelAlong] = static_cast<int32_t>(along);
    info[KRNDelOuter] = along * inner > 0 ? static_cast<int32_t>(total / (along * inner)) : 0;
    if (sizes && deleted > 0) {
      if (along - deleted <= 0) {
        setEmptySize(&newNd, sizes);
      } else {
        sizes[k] = static_cast<int32_t>(along - deleted);
        dropTrailingOnes(&newNd, sizes);
      }
    }
  }
  info[KRNDelDeleted] = deleted;
  *ndims = newNd;
  *list = sel->lists[k];
  *mask = sel->masks[k];
  if (!*list && !*mask) *list = info; // unreachable: a selection always has a list or a mask
  // The index values and the reference go; their data stays above the data top, unchanged
  // until the next push.
  KRN_RemoveObjects(ctx, 0, values + 1);
  return KRNOk;
}

// ---- Cell and struct arrays through offsets -----------------------------------------------------

int32_t KRNMakeCellOffsetArray(KRNContext *ctx, int32_t index, bool absolute) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isListFamily(d[0]) || d[2] > KRNListStructArray) return KRNErrWrongType;
  int32_t nd = 0, dims[KRNMaxCellDims + 2], numel = 0, nfields = -1;
  void *first = nullptr;
  int32_t rc = KRNGetCellArrayOrStruct(ctx, index, '?', &nd, dims, &numel, &nfields, &first);
  if (rc != KRNOk) return rc;
  if (nd < 2) nd = 2;
  const uint8_t *data = static_cast<const uint8_t *>(first);
  const uint8_t *valueData = dataAt(ctx, index);
  const uint64_t limit = d[1] - static_cast<uint64_t>(data - valueData) / 8;
  const int64_t base = absolute ? (data - reinterpret_cast<const uint8_t *>(ctx->dataBase)) / 8 : 0;
  void *p = nullptr;
  rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(nd), dims, 4, false, &p);
  if (rc != KRNOk) return rc;
  int32_t *out = static_cast<int32_t *>(p);
  const int32_t stored = numel < 0 ? 0 : numel;
  uint64_t pos = 0;
  for (int32_t k = 0; k < stored; ++k) {
    out[k] = static_cast<int32_t>(base + static_cast<int64_t>(pos));
    const int64_t units = runUnits(data, pos, limit, nfields);
    if (units > 0) pos += static_cast<uint64_t>(units);
  }
  return KRNOk;
}

int32_t KRNNewCellArrayFromOffsets(KRNContext *ctx, int32_t source, int32_t offsets, int32_t nfields) {
  if (arrayRank(ctx, offsets) > KRNMaxCellDims) return KRNErrWrongType;
  int32_t nd = 0, dims[KRNMaxCellDims], numel = 0, elsize = 0;
  uint8_t isUnsigned = 0;
  void *p = nullptr;
  int32_t rc = KRN_GetIntArray(ctx, offsets, &nd, dims, &numel, &elsize, &isUnsigned, &p);
  if (rc != KRNOk) return rc;
  if (elsize != 4 || isUnsigned) return KRNErrWrongType;
  const int32_t *off = static_cast<const int32_t *>(p);
  const uint8_t *data;
  uint64_t limit;
  if (source >= 0) {
    int32_t snd = 0, sdims[KRNMaxCellDims + 2], snumel = 0;
    void *first = nullptr;
    rc = KRNGetCellArrayOrStruct(ctx, source, '?', &snd, sdims, &snumel, &nfields, &first);
    if (rc != KRNOk) return rc;
    data = static_cast<const uint8_t *>(first);
    limit = sizeAt(ctx, source) - static_cast<uint64_t>(data - dataAt(ctx, source)) / 8;
  } else {
    data = reinterpret_cast<const uint8_t *>(ctx->dataBase);
    limit = ctx->dataTop;
  }
  if (numel == 0) return pushEmptyListValue(ctx, nfields >= 0 ? KRNListStruct : KRNListPlain);
  if (nfields == 0) return pushEmptyListValue(ctx, KRNListStruct);
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  const bool hidden = nfields < 0 || numel >= 2;
  const uint32_t kind = nfields < 0 ? KRNListCell : numel >= 2 ? KRNListStructArray : KRNListStruct;
  uint8_t *out = dataTopAddress(ctx);
  uint64_t written = 0;
  if (hidden) {
    written = hiddenElementUnits(static_cast<uint32_t>(nd + (nfields >= 0 ? 1 : 0)));
    if (dataExceeds(ctx, written)) return KRNErrDataOverflow;
    writeHiddenElement(out, static_cast<uint32_t>(nd), dims, nfields >= 0 ? nfields : -1);
  }
  for (int32_t k = 0; k < numel; ++k) {
    const int64_t pos = off[k];
    const int64_t units = pos < 0 ? -1 : runUnits(data, static_cast<uint64_t>(pos), limit, nfields);
    if (units < 0) return KRNErrIndexOutOfRange;
    if (dataExceeds(ctx, written + static_cast<uint64_t>(units))) return KRNErrDataOverflow;
    moveUnits(out + 8 * written, data + 8 * pos, static_cast<uint64_t>(units));
    written += static_cast<uint64_t>(units);
  }
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(written), kind);
  return KRNOk;
}
