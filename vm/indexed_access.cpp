// Helpers shared by the indexing instructions: arrays read in place (on the stack or inside a
// variable's heap block), variable references, struct fields and embedded parent objects, the
// shape of list-family values, `end` values, subscript lists, and the two operations that grow
// an element inside its variable's block (ResizeElement, ExpandCellArrayVar).
//
// Owns no memory. Scratch (the walk over embedded parents, values being built) is the free
// part of the data stack. Invariants kept for every variable block touched: the block holds its
// header and exactly header size units of data after it; every element's size word covers its
// nested elements, so the sizes of all enclosing elements change together with an element's.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "runtime/element_index.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "vm/indexed_access.h"

using namespace krn;

namespace {

// The view of a heap element; 35 when it is not of the accepted kind.
int32_t heapView(uint32_t *header, KRNArrayView *v, int32_t kind) {
  // KRNReadArrayView reads the header and the data that starts 4 words (16 bytes) after it. Any
  // failure to read the view is reported as the wrong-type code, just like a kind mismatch.
  if (KRNReadArrayView(header, reinterpret_cast<uint8_t *>(header + 4), v) != KRNOk)
    return KRNErrWrongVarType;
  // A positive kind accepts any view whose kind is positive; GetIntArrayEl passes 1 this way and
  // reports the view's kind as the element size. Any other kind must match exactly.
  const bool accepted = kind > 0 ? v->kind > 0 : v->kind == kind;
  return accepted ? KRNOk : KRNErrWrongVarType;
}

// Each output pointer may be null and is then skipped. When dims is given, it must have room for
// v.ndims entries.
void copyShape(const KRNArrayView &v, int32_t *ndims, int32_t *dims, int32_t *numel) {
  if (ndims) *ndims = v.ndims;
  if (dims)
    for (int32_t i = 0; i < v.ndims; ++i) dims[i] = v.dims[i];
  if (numel) *numel = v.numel;
}

} // namespace

// The re and im pointers are the ones the view holds, so they point into the element's data rather
// than to a copy built here. Any failure from heapView is returned and leaves the outputs unset.
int32_t GetArrayEl(uint32_t *header, int32_t *ndims, int32_t *dims, int32_t *numel, double **re,
                   double **im) {
  KRNArrayView v;
  const int32_t rc = heapView(header, &v, KRNKindDouble);
  if (rc != KRNOk) return rc;
  copyShape(v, ndims, dims, numel);
  if (re) *re = static_cast<double *>(v.re);
  if (im) *im = static_cast<double *>(v.im);
  return KRNOk;
}

int32_t GetSingleArrayEl(uint32_t *header, int32_t *ndims, int32_t *dims, int32_t *numel,
                         float **re, float **im) {
  KRNArrayView v;
  const int32_t rc = heapView(header, &v, KRNKindSingle);
  if (rc != KRNOk) return rc;
  copyShape(v, ndims, dims, numel);
  if (re) *re = static_cast<float *>(v.re);
  if (im) *im = static_cast<float *>(v.im);
  return KRNOk;
}

// The element size written to elsize is the view's kind value, which heapView has already required
// to be positive.
int32_t GetIntArrayEl(uint32_t *header, int32_t *ndims, int32_t *dims, int32_t *numel,
                      int32_t *elsize, uint8_t *isUnsigned, void **data) {
  KRNArrayView v;
  const int32_t rc = heapView(header, &v, 1);
  if (rc != KRNOk) return rc;
  copyShape(v, ndims, dims, numel);
  if (elsize) *elsize = v.kind;
  if (isUnsigned) *isUnsigned = v.isUnsigned ? 1 : 0;
  if (data) *data = v.re;
  return KRNOk;
}

// This is a fast check for A(i) or A(i,j) with real scalar subscripts on top of the stack. It
// needs n descriptors of subscripts plus one more below them (3 words each), no colon among the
// subscripts, kind bits of zero in the header, and a nonzero header[2].
bool KRNScalarIndexPosition(KRNContext *ctx, int32_t n, uint32_t colonMask, const uint32_t *header,
                            uint32_t *position) {
  if (n < 1 || n > 2 || (colonMask & (n == 1 ? 1u : 3u)) != 0 || (header[0] & KRNFlagKindMask) != 0 ||
      header[2] == 0 || uint64_t{3} * static_cast<uint64_t>(n + 1) > ctx->descTop)
    return false;
  // header[2] gives the columns, and the rows are the total in header[1] divided by it. For
  // example, 6 and 3 give 2 rows.
  const uint32_t cols = header[2], rows = header[1] / cols;
  double x[2] = {0, 0};
  for (int32_t k = 0; k < n; ++k) {
    // The subscripts were pushed first to last, so subscript k sits at depth n-1-k.
    const uint32_t *d = descriptorAt(ctx, n - 1 - k);
    if ((d[0] & KRNFlagKindMask) != 0 || d[1] != 1 || d[2] != 1) return false;
    std::memcpy(&x[k], dataAt(ctx, n - 1 - k), 8);
    // The negated test also rejects NaN. Values of 4e18 or more are compared against 0 and fail,
    // which keeps the int64 cast in range. A value that is not a whole number fails the equality.
    if (!(x[k] >= 1) || x[k] != static_cast<double>(static_cast<int64_t>(x[k] < 4e18 ? x[k] : 0))) return false;
  }
  if (n == 1) {
    // A single subscript is a linear index checked against header[1]. For example, x = 3 gives
    // position 2.
    if (x[0] > static_cast<double>(header[1])) return false;
    *position = static_cast<uint32_t>(x[0]) - 1;
    return true;
  }
  // Positions are row-major here. In a 2×3 array, A(2,3) gives (2-1)*3 + 3-1 = 5.
  if (x[0] > rows || x[1] > cols) return false;
  *position = (static_cast<uint32_t>(x[0]) - 1) * cols + static_cast<uint32_t>(x[1]) - 1;
  return true;
}

// ---- Variable references ---------------------------------------------------------------------------

int32_t KRNRefError(KRNContext *ctx, const uint32_t *ref, int32_t code, int32_t field, int32_t intArg) {
  // The message names the variable by the slot number stored in the reference.
  return KRNSetFormattedErrorMessage(ctx, code, static_cast<int32_t>(ref[KRNRefSlot]), field, intArg,
                                     nullptr);
}

// ---- Structs, objects and lists ----------------------------------------------------------------------

int32_t FindStructField(KRNContext *ctx, const uint8_t *data, uint32_t size, int32_t field,
                        uint32_t cls, int32_t accessClass, int32_t *element) {
  // By default the field is searched for in all size units of the data.
  int32_t base = 0;
  int32_t part = static_cast<int32_t>(size);
  // When an object is reached from a different class, only the embedded parent part for
  // accessClass is searched; base and part then mark where that part starts and how long it is.
  if (isObjectKind(cls) && static_cast<uint32_t>(accessClass) != cls) {
    const int32_t rc = KRNFindObjectParent(ctx, data, size, cls, static_cast<uint32_t>(accessClass),
                                           &base, &part);
    // A data overflow from the parent search is passed through unchanged. Every other failure
    // means the parent is not reachable and becomes the private-field error.
    if (rc == KRNErrDataOverflow) return rc;
    if (rc != KRNOk) return KRNErrPrivateField;
  }
  // base counts 8-byte units. The returned position is relative to the part, and base is added
  // back so that *element indexes the whole data.
  const int64_t at = KRNFindNamedElement(data + 8 * static_cast<size_t>(base), static_cast<uint32_t>(part), field);
  // Field 0 is treated as undefined even when an element with name 0 is found.
  if (at < 0 || field == 0)
    return KRNSetFormattedErrorMessage(ctx, KRNErrUndefinedField, -1, field, -1, nullptr);
  *element = base + static_cast<int32_t>(at);
  return KRNOk;
}

// This counts the elements in the header[1] units that follow the element's 4-word header.
int32_t KRNGetListElLength(const uint32_t *header) {
  return countElements(reinterpret_cast<const uint8_t *>(header + 4), header[1]);
}

// A known count of zero or more skips the walk over the data. For cell and struct arrays, that
// count includes the hidden dims element.
int32_t KRNListShape(uint32_t aux, const uint8_t *data, uint32_t size, int32_t *ndims,
                     int32_t *dims, int32_t *numel, int32_t *nfields, uint32_t *first, int64_t known) {
  *first = 0;
  // A plain list is a row, 1×n, or 0×0 when it is empty. It has no fields (-1).
  if (aux == KRNListPlain) {
    const int32_t n = known >= 0 ? static_cast<int32_t>(known) : countElements(data, size);
    *ndims = 2;
    dims[0] = n ? 1 : 0;
    dims[1] = n;
    *numel = n;
    *nfields = -1;
    return KRNOk;
  }
  // A single struct is 1×1, and its element count is its field count.
  if (aux == KRNListStruct) {
    *ndims = 2;
    dims[0] = dims[1] = 1;
    *numel = 1;
    *nfields = known >= 0 ? static_cast<int32_t>(known) : countElements(data, size);
    return KRNOk;
  }
  // Cell and struct arrays begin with a hidden element that holds their dims. For struct arrays,
  // the last value in that element is the field count.
  if (aux != KRNListCell && aux != KRNListStructArray) return KRNErrWrongType;
  // The hidden dims element: header {2, units, 3, 0}, typed header {4, 2, 1, k}.
  if (size < 4) return KRNErrIllegal;
  const uint32_t *h = reinterpret_cast<const uint32_t *>(data);
  // k is the number of int32 values in the hidden element, so a struct array has k-1 dims. A
  // struct array needs at least 2 dims plus the field count, hence 3.
  const uint32_t k = h[7];
  const bool structs = aux == KRNListStructArray;
  const uint32_t nd = structs ? k - 1 : k;
  // Two int32 values fit in each unit, so the data size must be 2 + ceil(k/2). For example, k = 3
  // needs 4 units.
  if (h[0] != KRNFlagBinary || h[2] != KRNTagTypedArray || h[4] != KRNElInt32 || h[5] != 2 ||
      h[6] != 1 || k < (structs ? 3u : 2u) || nd > static_cast<uint32_t>(KRNMaxIndices) ||
      h[1] != 2 + ((k + 1) >> 1) || hiddenElementUnits(k) > size)
    return KRNErrIllegal;
  const int32_t *values = reinterpret_cast<const int32_t *>(h + 8);
  uint32_t count = 0;
  if (!dimsProduct(nd, values, &count)) return KRNErrIllegal;
  *ndims = static_cast<int32_t>(nd);
  // Negative dims are stored as 0, but the dims in the hidden element must still give a valid
  // product.
  for (uint32_t i = 0; i < nd; ++i) dims[i] = values[i] < 0 ? 0 : values[i];
  *nfields = structs ? values[nd] : -1;
  if (structs && *nfields < 0) return KRNErrIllegal;
  *numel = static_cast<int32_t>(count);
  *first = hiddenElementUnits(k);
  // A known count includes the hidden element, hence the minus 1. Otherwise only the elements
  // after it are counted.
  const int64_t elements = known >= 0 ? known - 1 : countElements(data + 8 * size_t{*first}, size - *first);
  // Each struct holds nfields elements. For example, a 2×3 struct array with 2 fields must have 12
  // elements.
  const int64_t expected = structs ? int64_t{count} * *nfields : int64_t{count};
  return elements == expected ? KRNOk : KRNErrIllegal;
}

// Only list-family values take their count from the variable's element index. Any other value
// passes -1, so KRNListShape works from the data.
int32_t KRNRefListShape(KRNContext *ctx, const uint32_t *ref, const uint32_t *eh, int32_t *ndims,
                        int32_t *dims, int32_t *numel, int32_t *nfields, uint32_t *first) {
  const int64_t elements = isListFamily(eh[0]) ? KRNElementCountAt(ctx, static_cast<int32_t>(ref[KRNRefBlock]),
                                                                   ref[KRNRefOffset])
                                               : -1;
  return KRNListShape(eh[2], reinterpret_cast<const uint8_t *>(eh + 4), eh[1], ndims, dims, numel, nfields,
                      first, elements);
}

// This walks nfields consecutive elements starting at unit from. It returns the unit position of
// the element named field, or -1 when none is.
int64_t KRNFieldInRun(const uint8_t *data, uint64_t from, int32_t nfields, int32_t field) {
  uint64_t pos = from;
  for (int32_t f = 0; f < nfields; ++f) {
    if (elementAt(data, pos)->nameId == field) return static_cast<int64_t>(pos);
    pos += elementUnits(data, pos);
  }
  return -1;
}

// A result is given only for a struct array with exactly one struct and a nonzero field. Every
// other case gives -1.
int64_t KRNOnlyStructField(uint32_t aux, const uint8_t *data, uint32_t size, int32_t field, int64_t elements) {
  if (aux != KRNListStructArray || field == 0) return -1;
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (KRNListShape(aux, data, size, &nd, dims, &numel, &nfields, &first, elements) != KRNOk || numel != 1)
    return -1;
  return KRNFieldInRun(data, first, nfields, field);
}

// The first pass sums the matching units so that both stacks are checked before anything is
// written. The copies lose their names and are pushed as one free list. Field 0 matches nothing
// and pushes an empty list.
int32_t KRNPushFieldValues(KRNContext *ctx, const uint8_t *data, uint32_t size, int32_t field) {
  uint64_t total = 0;
  for (uint64_t pos = 0; pos + 2 <= size; pos += elementUnits(data, pos))
    if (elementAt(data, pos)->nameId == field && field != 0) total += elementUnits(data, pos);
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataExceeds(ctx, total)) return KRNErrDataOverflow;
  uint8_t *out = dataTopAddress(ctx);
  uint64_t at = 0;
  for (uint64_t pos = 0; pos + 2 <= size; pos += elementUnits(data, pos)) {
    if (elementAt(data, pos)->nameId != field || field == 0) continue;
    const uint64_t units = elementUnits(data, pos);
    moveUnits(out + 8 * at, data + 8 * pos, units);
    elementAt(out, at)->nameId = 0;
    at += units;
  }
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(total), KRNListFree);
  return KRNOk;
}

// This gives the value of `end` at subscript k of n. Before the last subscript, it is that dim, or
// 1 past ndims. At the last subscript, it is the product of the remaining dims. For dims 2×3×4
// with n = 2 and k = 2, that is 12.
int32_t PushLastIndex(KRNContext *ctx, int32_t k, int32_t n, int32_t ndims, const int32_t *dims) {
  if (k < 1) k = 1;
  double value = 1;
  if (k < n) {
    value = k <= ndims ? dims[k - 1] : 1;
  } else {
    for (int32_t d = k; d <= ndims; ++d) value *= dims[d - 1];
  }
  return KRN_PushReal(ctx, value);
}

// Subscript i sits at depth n-1-i, and each is stored zero-based. The subscripts leave the stack
// only when every one has been read; a failure leaves them in place.
int32_t FillSubsArray(KRNContext *ctx, int32_t *subs, int32_t n) {
  if (n > KRNMaxIndices) return KRNErrBadDim;
  if (n < 0 || uint64_t{3} * static_cast<uint64_t>(n) > ctx->descTop) return KRNErrIllegal;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t depth = n - 1 - i;
    const uint32_t *d = descriptorAt(ctx, depth);
    if (!isPlainDouble(d[0]) && !(isBinary(d[0]) && isTypedTag(d[2]))) return KRNErrBadListIndex;
    int32_t v = 0;
    const int32_t rc = KRN_GetInt(ctx, depth, &v);
    if (rc != KRNOk) return rc;
    if (v < 1) return KRNErrIndexOutOfRange;
    subs[i] = v - 1;
  }
  KRN_RemoveObjects(ctx, 0, n);
  return KRNOk;
}

// ---- Growing elements inside a variable ----------------------------------------------------------------

int32_t ResizeElement(KRNContext *ctx, uint32_t *ref, uint32_t offset, int32_t delta, uint8_t **room) {
  // The offset in ref is set to the target element only while it is located, then restored.
  // varUnits gets the size of the variable's data.
  if (room) *room = nullptr;
  uint32_t varUnits = 0;
  const uint32_t saved = ref[KRNRefOffset];
  ref[KRNRefOffset] = offset;
  uint32_t *eh = KRNRefElement(ctx, ref, &varUnits);
  ref[KRNRefOffset] = saved;
  if (!eh) return KRNErrIllegal;
  const int32_t b = static_cast<int32_t>(ref[KRNRefBlock]);
  // elemEnd is the unit just past the element: 2 header units plus its size. rest is the number of
  // units after it in the variable.
  const uint32_t elemEnd = offset + 2 + eh[1];
  const uint32_t rest = varUnits - elemEnd;
  const uint32_t oldSize = eh[1];
  if (delta < 0) {
    const uint32_t cut = static_cast<uint32_t>(-static_cast<int64_t>(delta));
    if (cut > oldSize) return KRNErrIllegal;
    uint64_t *base = KRNHeapBlockData(ctx, b);
    // Shrinking cuts the last cut units of the element. The tail moves down over them before the
    // sizes of the enclosing elements, and then of the element itself, are lowered.
    if (rest > 0) std::memmove(base + elemEnd - cut, base + elemEnd, 8 * static_cast<size_t>(rest));
    KRNUpdateEnclosingSizes(ctx, b, offset, delta);
    reinterpret_cast<uint32_t *>(base + offset)[1] -= cut;
    KRNElementResized(ctx, b, offset, oldSize, oldSize - cut, true);
    ReduceVarSize(ctx, b, static_cast<int32_t>(varUnits - cut));
    return KRNOk;
  }
  // A zero delta only returns a pointer to the element's end.
  if (delta == 0) {
    if (room) *room = reinterpret_cast<uint8_t *>(KRNHeapBlockData(ctx, b) + elemEnd);
    return KRNOk;
  }
  // The grown variable must still fit in a heap size field.
  if (uint64_t{varUnits} + static_cast<uint64_t>(delta) > KRNHeapSizeMask) return KRNErrVariableOverflow;
  const int32_t rc = KRNEnsureVarRoom(ctx, ref, varUnits + static_cast<uint64_t>(delta), varUnits);
  if (rc != KRNOk) return rc;
  // KRNEnsureVarRoom may change the block held in ref, so the block is read again here.
  const int32_t nb = static_cast<int32_t>(ref[KRNRefBlock]);
  uint64_t *to = KRNHeapBlockData(ctx, nb);
  // The tail moves up by delta units, and the gap is zeroed. room points at the new units at the
  // end of the element.
  if (rest > 0) std::memmove(to + elemEnd + delta, to + elemEnd, 8 * static_cast<size_t>(rest));
  std::memset(to + elemEnd, 0, 8 * static_cast<size_t>(delta));
  KRNUpdateEnclosingSizes(ctx, nb, offset, delta);
  reinterpret_cast<uint32_t *>(to + offset)[1] += static_cast<uint32_t>(delta);
  KRNElementResized(ctx, nb, offset, oldSize, oldSize + static_cast<uint32_t>(delta), true);
  if (room) *room = reinterpret_cast<uint8_t *>(to + elemEnd);
  return KRNOk;
}

namespace {

// Units of the elements [from, from + count elements) of a run.
uint64_t runUnits(const uint8_t *data, uint64_t from, int64_t count) {
  uint64_t pos = from;
  for (int64_t i = 0; i < count; ++i) pos += elementUnits(data, pos);
  return pos - from;
}

// A cell or struct array of two dims that keeps its old elements in front (a row or a column
// growing along its length, or an empty one) grows in place: its hidden dims element takes the
// new dims, fresh empty cells (structs with the first struct's field names) follow the run, and
// the variable's element index stays valid.
int32_t appendCells(KRNContext *ctx, uint32_t *ref, const int32_t *newDims, int32_t nfields, uint64_t fresh) {
  // Each new cell is one empty element of 2 units, and each new struct is nfields of them. With 0
  // fields, nothing is written.
  const int64_t group = nfields >= 0 ? nfields : 1;
  const uint64_t units = 2 * fresh * static_cast<uint64_t>(group);
  // The limit keeps the count within the int32 delta that ResizeElement takes.
  if (units > 0x7fffffffu) return KRNErrDataOverflow;
  uint8_t *room = nullptr;
  const uint32_t offset = ref[KRNRefOffset];
  const int32_t rc = ResizeElement(ctx, ref, offset, static_cast<int32_t>(units), &room);
  if (rc != KRNOk) return rc;
  // The block is read again after the resize, since ResizeElement may change the block held in
  // ref.
  uint8_t *data = reinterpret_cast<uint8_t *>(KRNHeapBlockData(ctx, static_cast<int32_t>(ref[KRNRefBlock])) +
                                              offset + 2);
  // The hidden element keeps its 2 dims, so its size does not change and only the dims values are
  // replaced.
  writeHiddenElement(data, 2, newDims, nfields);
  // The first struct's fields follow the hidden element, whose int32 count includes the field
  // count for structs.
  const uint8_t *firstStruct = data + 8 * static_cast<size_t>(hiddenElementUnits(nfields >= 0 ? 3 : 2));
  for (uint64_t e = 0, at = 0; e < fresh; ++e) {
    uint64_t field = 0;
    for (int64_t f = 0; f < group; ++f, at += 2) {
      KRNListElementHeader *h = elementAt(room, at);
      std::memset(h, 0, sizeof *h);
      if (nfields >= 0) {
        // Each new struct copies the name ids of the first struct's fields, in their order.
        h->nameId = elementAt(firstStruct, field)->nameId;
        field += elementUnits(firstStruct, field);
      }
    }
  }
  return KRNOk;
}

} // namespace

int32_t ExpandCellArrayVar(KRNContext *ctx, uint32_t *ref, int32_t ndims, const int32_t *dims,
                           int32_t nfields, int32_t newNdims, const int32_t *newDims) {
  uint32_t *eh = KRNRefElement(ctx, ref, nullptr);
  if (!eh || newNdims < 1 || newNdims > KRNMaxIndices || ndims < 0 || ndims > KRNMaxIndices)
    return KRNErrIllegal;
  const uint8_t *data = reinterpret_cast<const uint8_t *>(eh + 4);
  int32_t oldNd = 0, oldNumel = 0, oldFields = 0;
  int32_t oldDims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (KRNRefListShape(ctx, ref, eh, &oldNd, oldDims, &oldNumel, &oldFields, &first) != KRNOk)
    return KRNErrIllegal;
  const bool structs = nfields >= 0;
  // A result always has at least 2 dims, and any dims beyond newNdims are 1.
  int32_t nd = newNdims < 2 ? 2 : newNdims;
  int32_t nextDims[KRNMaxIndices] = {1, 1};
  for (int32_t i = 0; i < newNdims; ++i) nextDims[i] = newDims[i] < 0 ? 0 : newDims[i];
  auto oldDim = [&](int32_t d) { return d < ndims ? dims[d] : 1; };
  // A non-empty array may only grow. Any dim that would shrink is rejected.
  for (int32_t d = 0; d < nd; ++d)
    if (nextDims[d] < oldDim(d) && oldNumel > 0) return KRNErrIllegal;
  uint32_t count = 0;
  if (!dimsProduct(static_cast<uint32_t>(nd), nextDims, &count)) return KRNErrDataOverflow;
  // New structs take their field names from the first old struct; with none there is nothing to
  // name them by, and the new structs have no fields.
  int32_t fields = structs ? nfields : -1;
  if (structs && oldNumel == 0) fields = 0;
  const int64_t group = structs ? fields : 1;
  // The in-place append is used for a 2-dim array of the same list kind when it is a row staying a
  // row, a column staying a column, or empty with only the hidden element. In all these cases the
  // old elements stay in front.
  if (nd == 2 && oldNd == 2 && eh[2] == (structs ? KRNListStructArray : KRNListCell) &&
      (oldNumel > 0 ? (oldDims[0] == 1 && nextDims[0] == 1) || (oldDims[1] == 1 && nextDims[1] == 1)
                    : eh[1] == first))
    return appendCells(ctx, ref, nextDims, structs ? fields : -1, count - static_cast<uint32_t>(oldNumel));
  // Otherwise the new value is built in the free data stack: the hidden element, then each slot in
  // storage order.
  const uint64_t oldUnits = eh[1] - first;
  const uint32_t hidden = hiddenElementUnits(static_cast<uint32_t>(nd + (structs ? 1 : 0)));
  // For example, growing 2×2 to 2×3 gives 2 fresh slots.
  const uint64_t fresh = static_cast<uint64_t>(count) - static_cast<uint64_t>(oldNumel > 0 ? oldNumel : 0);
  const uint64_t total = hidden + (oldNumel > 0 ? oldUnits : 0) + 2 * fresh * static_cast<uint64_t>(group);
  if (total > 0x7fffffffu) return KRNErrDataOverflow;
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataFullStrict(ctx, total)) return KRNErrDataOverflow;

  uint8_t *out = dataTopAddress(ctx);
  writeHiddenElement(out, static_cast<uint32_t>(nd), nextDims, structs ? fields : -1);
  uint64_t at = hidden;
  uint64_t src = first;
  const uint8_t *firstStruct = data + 8 * static_cast<size_t>(first);
  int32_t subs[KRNMaxIndices] = {};
  // Old elements are met in the same storage order as new positions inside the old dims. That is
  // why src only moves forward.
  for (uint32_t e = 0; e < count; ++e) {
    bool inside = oldNumel > 0;
    for (int32_t d = 0; d < nd && inside; ++d) inside = subs[d] < oldDim(d);
    if (inside) {
      const uint64_t units = runUnits(data, src, group);
      moveUnits(out + 8 * at, data + 8 * src, units);
      at += units;
      src += units;
    } else {
      for (int64_t f = 0; f < group; ++f) {
        KRNListElementHeader *h = elementAt(out, at);
        std::memset(h, 0, sizeof *h);
        // A new struct's field f takes the name of the first old struct's field f.
        if (structs) h->nameId = elementAt(firstStruct, runUnits(firstStruct, 0, f))->nameId;
        at += 2;
      }
    }
    // Odometer in storage order: columns fastest, then rows, then pages.
    for (int32_t p = 0; p < nd; ++p) {
      const int32_t d = p == 0 ? 1 : p == 1 ? 0 : p;
      if (++subs[d] < nextDims[d]) break;
      subs[d] = 0;
    }
  }
  // The built value becomes a stack value, and popValue removes it whether the resize succeeds or
  // fails.
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(total), structs ? KRNListStructArray : KRNListCell);
  const uint32_t offset = ref[KRNRefOffset];
  // delta is the new total minus the element's old data size. It may be negative.
  const int64_t delta = static_cast<int64_t>(total) - static_cast<int64_t>(eh[1]);
  int32_t rc = ResizeElement(ctx, ref, offset, static_cast<int32_t>(delta), nullptr);
  if (rc == KRNOk) {
    uint32_t *nh = reinterpret_cast<uint32_t *>(KRNHeapBlockData(ctx, static_cast<int32_t>(ref[KRNRefBlock])) + offset);
    // After the resize, the element's header words are set to the list kind, and the built data is
    // copied from the top.
    nh[0] = KRNFlagList;
    nh[2] = structs ? KRNListStructArray : KRNListCell;
    std::memcpy(nh + 4, dataAt(ctx, 0), 8 * static_cast<size_t>(total));
    // The layout has changed throughout, so the variable's element indexes are dropped. The
    // in-place append keeps them.
    KRNForgetElementIndexes(ctx, static_cast<int32_t>(ref[KRNRefBlock]));
  }
  popValue(ctx);
  return rc;
}
