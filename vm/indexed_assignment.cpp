// Indexed assignment and deletion through a variable reference, A(i, ...) = v and
// A(i, ...) = [], on the element the reference designates (a whole variable or an element nested
// in it), and the subsasgn built-in, which runs the same instructions in a generated sequence.
//
// Numeric, char and logical targets are stored in place by the indexing kernels when the
// selection fits; a grown or retyped array is copied into the variable's block once. Lists and
// cell arrays are rebuilt in one pass into a new block. Deletions compact the elements in place
// and give the freed tail back to the heap. The sizes of every enclosing element follow each
// change. Owns no memory beyond the variable's block; scratch is the free data stack.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/bytecode.h"
#include "compiler/compiler.h"
#include "runtime/element_index.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "vm/builtin_opcodes.h"
#include "vm/indexed_access.h"
#include "vm/vm.h"

using namespace krn;

namespace {

uint8_t *elementData(uint32_t *eh) { return reinterpret_cast<uint8_t *>(eh + 4); }

// Codes whose messages name the variable.
int32_t named(KRNContext *ctx, const uint32_t *ref, int32_t rc) {
  switch (rc) {
  case KRNOk:
  case KRNErrStackOverflow:
  case KRNErrDataOverflow:
    return rc;
  default:
    return KRNRefError(ctx, ref, rc);
  }
}

// Stores the value at depth into the element the reference designates (its name word kept),
// in a larger block when it grows. 0, 5, 12.
int32_t storeElement(KRNContext *ctx, uint32_t *ref, int32_t depth) {
  return KRNStoreIntoElement(ctx, ref, depth, KRNFlagKindMask);
}

// Element count of the value at depth, or -1 when it has no elements to count (void).
int64_t elementCount(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (d[0] & KRNFlagVoid) return -1;
  if (isListFamily(d[0])) {
    if (d[2] == KRNListPlain || d[2] == KRNListFree) return countElements(dataAt(ctx, depth), d[1]);
    int32_t nd = 0, numel = 0, nfields = 0;
    int32_t dims[KRNMaxIndices] = {};
    uint32_t first = 0;
    if (KRNListShape(d[2], dataAt(ctx, depth), d[1], &nd, dims, &numel, &nfields, &first) == KRNOk)
      return numel;
    return 1;
  }
  KRNArrayView v;
  if (KRNReadArrayView(d, dataAt(ctx, depth), &v) == KRNOk) return v.numel;
  return 1;
}

// Replaces the value at depth by the empty double matrix.
int32_t replaceByEmpty(KRNContext *ctx, int32_t depth) {
  KRN_RemoveObjects(ctx, depth, 1);
  const int32_t rc = KRN_PushEmptyArray(ctx);
  if (rc != KRNOk) return rc;
  KRN_RollObjectsN(ctx, depth + 1, depth);
  return KRNOk;
}

// Pushes an empty container of kind aux (a list, cell array or struct array of nfields fields).
int32_t pushEmptyContainer(KRNContext *ctx, uint32_t aux, int32_t nfields) {
  if (aux == KRNListPlain) return KRN_MakeList(ctx, 0, false, nullptr, 0);
  const bool structs = aux != KRNListCell;
  const int32_t dims[2] = {0, 0};
  const uint32_t units = hiddenElementUnits(structs ? 3 : 2);
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataFullStrict(ctx, units)) return KRNErrDataOverflow;
  writeHiddenElement(dataTopAddress(ctx), 2, dims, structs ? (nfields < 0 ? 0 : nfields) : -1);
  pushDescriptor(ctx, KRNFlagList, units, structs ? KRNListStructArray : KRNListCell);
  return KRNOk;
}

// Whether position a along the deletion dimension is deleted.
struct DeletedPositions {
  const int32_t *list;
  const uint8_t *mask;
  int32_t count;
  bool at(int32_t a, int32_t *cursor) const {
    if (mask) return mask[a] != 0;
    while (*cursor < count && list[*cursor] < a) ++*cursor;
    return *cursor < count && list[*cursor] == a;
  }
};

// Moves the kept runs of one plane (inner elements of es bytes each) to the front of dst.
void compactPlane(uint8_t *dst, const uint8_t *src, const int32_t info[4], const DeletedPositions &del,
                  size_t es) {
  const size_t run = static_cast<size_t>(info[KRNDelInner]) * es;
  for (int32_t o = 0; o < info[KRNDelOuter]; ++o) {
    int32_t cursor = 0;
    for (int32_t a = 0; a < info[KRNDelAlong]; ++a) {
      if (del.at(a, &cursor)) continue;
      const size_t from = (static_cast<size_t>(o) * info[KRNDelAlong] + a) * run;
      std::memmove(dst, src + from, run);
      dst += run;
    }
  }
}

// The deletion planned by the kernel, done in place on a numeric, char or logical element.
int32_t compactArray(KRNContext *ctx, uint32_t *ref, const KRNArrayView &old, int32_t nd,
                     const int32_t *dims, const int32_t info[4], const DeletedPositions &del) {
  uint32_t *eh = KRNRefElement(ctx, ref, nullptr);
  if (!eh) return KRNErrIllegal;
  uint32_t numel = 0;
  if (!dimsProduct(static_cast<uint32_t>(nd), dims, &numel)) return KRNErrIllegal;
  const size_t es = old.kind < 0 ? static_cast<size_t>(-old.kind) : static_cast<size_t>(old.kind);
  const bool plain = old.kind == KRNKindDouble && nd <= 2;
  const bool complex = old.im != nullptr && (!plain || numel > 0);
  const Shape shape = normaliseShape(static_cast<uint32_t>(nd), dims);
  const uint32_t header = plain ? 0 : headerUnits(shape.ndims);
  uint8_t *data = elementData(eh);
  const uint32_t code = plain ? 0 : typedHeader(data)[0];
  uint8_t *re = data + 8 * static_cast<size_t>(header);
  compactPlane(re, static_cast<const uint8_t *>(old.re), info, del, es);
  if (complex) compactPlane(re + es * numel, static_cast<const uint8_t *>(old.im), info, del, es);
  const uint64_t bytes = es * numel * (complex ? 2 : 1);
  const uint32_t units = header + static_cast<uint32_t>((bytes + 7) / 8);
  std::memset(re + bytes, 0, 8 * size_t{units} - 8 * size_t{header} - bytes);
  if (plain) {
    eh[0] = complex ? uint32_t{KRNFlagComplex} : 0u;
    eh[2] = numel == 0 ? 0 : static_cast<uint32_t>(shape.dim(1));
  } else {
    writeTypedHeader(data, code, shape);
  }
  return ResizeElement(ctx, ref, ref[KRNRefOffset], static_cast<int32_t>(units) - static_cast<int32_t>(eh[1]),
                       nullptr);
}

// The same for the elements (cells, structs of nfields fields, list values) of a list-family
// element; its hidden dims element takes the new size.
int32_t compactElements(KRNContext *ctx, uint32_t *ref, int32_t nd, const int32_t *dims, int32_t nfields,
                        const int32_t info[4], const DeletedPositions &del) {
  uint32_t *eh = KRNRefElement(ctx, ref, nullptr);
  if (!eh) return KRNErrIllegal;
  uint8_t *data = elementData(eh);
  const uint32_t aux = eh[2];
  int32_t oldNd = 0, oldNumel = 0, oldFields = 0;
  int32_t oldDims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (KRNListShape(aux, data, eh[1], &oldNd, oldDims, &oldNumel, &oldFields, &first) != KRNOk) return KRNErrIllegal;
  const bool hidden = aux == KRNListCell || aux == KRNListStructArray;
  const Shape shape = normaliseShape(static_cast<uint32_t>(nd), dims);
  const uint32_t newFirst = hidden ? hiddenElementUnits(shape.ndims + (aux == KRNListStructArray ? 1 : 0)) : 0;
  const int32_t group = nfields >= 0 ? nfields : 1;
  uint64_t src = first, dst = newFirst;
  for (int32_t o = 0; o < info[KRNDelOuter]; ++o) {
    int32_t cursor = 0;
    for (int32_t a = 0; a < info[KRNDelAlong]; ++a) {
      const bool gone = del.at(a, &cursor);
      for (int32_t i = 0; i < info[KRNDelInner]; ++i) {
        uint64_t units = 0;
        for (int32_t f = 0; f < group; ++f) units += elementUnits(data, src + units);
        if (!gone) {
          moveUnits(data + 8 * dst, data + 8 * src, units);
          dst += units;
        }
        src += units;
      }
    }
  }
  if (hidden) {
    int32_t newDims[KRNMaxIndices] = {};
    for (uint32_t k = 0; k < shape.ndims; ++k) newDims[k] = shape.dim(k);
    writeHiddenElement(data, shape.ndims, newDims, aux == KRNListStructArray ? nfields : -1);
  }
  KRNForgetElementIndexes(ctx, static_cast<int32_t>(ref[KRNRefBlock]));
  return ResizeElement(ctx, ref, ref[KRNRefOffset], static_cast<int32_t>(dst) - static_cast<int32_t>(eh[1]),
                       nullptr);
}

// Operands of the assignment: rhs, reference, count index values (from the bottom).
struct Assignment {
  uint32_t ref[8];
  int32_t n;
  uint32_t mask;
  int32_t count;
};

// The stored element becomes the empty container or array after deleting everything.
int32_t deleteEverything(KRNContext *ctx, Assignment &a, uint32_t aux, int32_t nfields, bool listFamily,
                         const KRNArrayView *old) {
  int32_t rc = KRNOk;
  if (listFamily) {
    rc = pushEmptyContainer(ctx, aux, nfields);
  } else if (old && old->kind != KRNKindDouble) {
    const int32_t dims[2] = {0, 0};
    void *p = nullptr;
    rc = old->kind == KRNKindSingle ? KRN_PushSingleArray(ctx, 2, dims, nullptr, nullptr)
                                    : KRN_PushIntArray(ctx, 2, dims, static_cast<uint32_t>(old->kind), old->isUnsigned, &p);
    if (rc == KRNOk && old->kind > 0) descriptorAt(ctx, 0)[2] = old->tag;
  } else {
    rc = KRN_PushEmptyArray(ctx);
  }
  if (rc != KRNOk) return rc;
  rc = storeElement(ctx, a.ref, 0);
  popValue(ctx);
  return named(ctx, a.ref, rc);
}

// x(numel + 1) = v on a real double row, column or empty matrix x with a real scalar v: x
// grows by one unit in place, in the room its variable's block keeps for growth, instead of
// being rebuilt (as the general path would build it: an empty x becomes 1 x 1, a scalar a row).
// True when done (rc then holds the result); false leaves everything to the general path.
bool appendScalar(KRNContext *ctx, Assignment &a, const uint32_t *eh, int32_t *rc) {
  if (a.n != 1 || a.mask != 0 || a.count != 1 || eh[0] != 0) return false;
  const uint32_t size = eh[1], cols = eh[2];
  const bool empty = cols == 0 && size == 0, row = cols > 0 && size == cols, column = cols == 1 && size >= 2;
  if (!(empty || row || column)) return false;
  KRNArrayView index;
  const uint32_t *rd = descriptorAt(ctx, 2);
  if (KRNReadArrayView(descriptorAt(ctx, 0), dataAt(ctx, 0), &index) != KRNOk || index.kind != 4 ||
      index.isUnsigned || index.numel != 1 || index.tag != KRNTagTypedArray ||
      static_cast<const int32_t *>(index.re)[0] != static_cast<int64_t>(size) + 1 ||
      (rd[0] & KRNFlagKindMask) != 0 || rd[1] != 1 || rd[2] != 1)
    return false;
  double x = 0;
  std::memcpy(&x, dataAt(ctx, 2), 8);
  uint8_t *room = nullptr;
  if ((*rc = ResizeElement(ctx, a.ref, a.ref[KRNRefOffset], 1, &room)) != KRNOk) {
    *rc = named(ctx, a.ref, *rc);
    return true;
  }
  std::memcpy(room, &x, 8);
  KRNRefElement(ctx, a.ref, nullptr)[2] = column ? 1 : size + 1;
  KRN_RemoveObjects(ctx, 0, a.count + 2);
  return true;
}

// Numeric, char and logical targets (or a target without value yet).
int32_t assignArray(KRNContext *ctx, Assignment &a, bool hasValue) {
  uint32_t *eh = KRNRefElement(ctx, a.ref, nullptr);
  if (!eh) return KRNErrIllegal;
  if (int32_t appended = KRNOk; hasValue && appendScalar(ctx, a, eh, &appended)) return appended;
  KRNArrayView v;
  if (hasValue && KRNReadArrayView(eh, elementData(eh), &v) != KRNOk) return KRNRefError(ctx, a.ref, KRNErrWrongVarType);
  int32_t nd = hasValue ? v.ndims : 2;
  int32_t dims[KRNMaxIndices] = {};
  if (hasValue) std::memcpy(dims, v.dims, sizeof(int32_t) * static_cast<size_t>(v.ndims));
  int32_t info[4] = {};
  int32_t *list = nullptr;
  uint8_t *mask = nullptr;
  int32_t rc = KRNDelIndexedVar(ctx, &nd, hasValue ? dims : nullptr, a.n, a.mask, info, &list, &mask);
  if (rc != KRNOk) return named(ctx, a.ref, rc);
  if (list == info) {
    if ((rc = deleteEverything(ctx, a, 0, -1, false, hasValue ? &v : nullptr)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, a.count + 2);
    return KRNOk;
  }
  if (list || mask) {
    // The kernel removed the reference and the index values; the right-hand side stays.
    const DeletedPositions del{list, mask, info[KRNDelDeleted]};
    if (hasValue) rc = compactArray(ctx, a.ref, v, nd, dims, info, del);
    popValue(ctx);
    return named(ctx, a.ref, rc);
  }
  uint8_t resized = 0;
  rc = KRNSetIndexedVar(ctx, hasValue ? v.re : nullptr, hasValue ? v.im : nullptr, nd, hasValue ? dims : nullptr,
                        hasValue ? v.kind : KRNKindDouble, hasValue && v.isUnsigned,
                        hasValue && v.tag == KRNTagChar, hasValue && v.tag == KRNTagLogical, a.n, a.mask,
                        &resized);
  if (rc != KRNOk) return named(ctx, a.ref, rc);
  if (!resized) return KRNOk;
  rc = storeElement(ctx, a.ref, 0);
  popValue(ctx);
  return named(ctx, a.ref, rc);
}

// Deletion of elements of a list, cell array, struct or struct array.
int32_t deleteElements(KRNContext *ctx, Assignment &a) {
  uint32_t *eh = KRNRefElement(ctx, a.ref, nullptr);
  if (!eh) return KRNErrIllegal;
  const uint32_t aux = eh[2];
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (KRNListShape(aux, elementData(eh), eh[1], &nd, dims, &numel, &nfields, &first) != KRNOk)
    return KRNRefError(ctx, a.ref, KRNErrIllegal);
  if (aux == KRNListPlain && numel == 0) dims[0] = 1; // an empty list counts as 1 x 0
  int32_t info[4] = {};
  int32_t *list = nullptr;
  uint8_t *mask = nullptr;
  int32_t rc = KRNDelIndexedVar(ctx, &nd, dims, a.n, a.mask, info, &list, &mask);
  if (rc != KRNOk) return named(ctx, a.ref, rc);
  const bool planned = (list != nullptr && list != info) || mask != nullptr;
  if (planned && info[KRNDelDeleted] == 0) { // nothing selected: nothing goes
    popValue(ctx);
    return KRNOk;
  }
  uint32_t remaining = 0;
  dimsProduct(static_cast<uint32_t>(nd), dims, &remaining);
  if (list == info || (planned && (remaining == 0 || aux == KRNListStruct))) {
    // Everything goes: the container becomes empty (a single struct an empty struct array).
    rc = deleteEverything(ctx, a, aux == KRNListStruct ? KRNListStructArray : aux, nfields, true, nullptr);
    if (rc != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 0, planned ? 1 : a.count + 2);
    return KRNOk;
  }
  if (!planned) {
    KRN_RemoveObjects(ctx, 0, a.count + 2);
    return KRNOk;
  }
  const DeletedPositions del{list, mask, info[KRNDelDeleted]};
  rc = compactElements(ctx, a.ref, nd, dims, nfields, info, del);
  popValue(ctx);
  return named(ctx, a.ref, rc);
}

// Offsets (units from data) of the count elements of a run starting at unit from, into out.
void elementOffsets(const uint8_t *data, uint64_t from, int32_t count, uint32_t *out) {
  uint64_t pos = from;
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint32_t>(pos);
    pos += elementUnits(data, pos);
  }
}

// c(i, ...) = cell or list: the selected elements take the right-hand side's elements.
int32_t assignElements(KRNContext *ctx, Assignment &a) {
  const uint32_t *rd = descriptorAt(ctx, a.count + 1);
  if (!isListFamily(rd[0]) || (rd[2] != KRNListPlain && rd[2] != KRNListCell))
    return isListFamily(rd[0]) && (rd[2] == KRNListStruct || rd[2] == KRNListStructArray) ? KRNErrWrongType
                                                                                          : KRNErrWrongArgTypes;
  int32_t rnd = 0, rnumel = 0, rfields = 0;
  int32_t rdims[KRNMaxIndices] = {};
  uint32_t rfirst = 0;
  if (KRNListShape(rd[2], dataAt(ctx, a.count + 1), rd[1], &rnd, rdims, &rnumel, &rfields, &rfirst) != KRNOk)
    return KRNErrIllegal;
  if (rd[2] == KRNListPlain) {
    rdims[0] = 1;
    rdims[1] = rnumel;
  }
  uint32_t *eh = KRNRefElement(ctx, a.ref, nullptr);
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (!eh || KRNListShape(eh[2], elementData(eh), eh[1], &nd, dims, &numel, &nfields, &first) != KRNOk)
    return KRNRefError(ctx, a.ref, KRNErrIllegal);
  // The size analysis rewrites index lists in place: it runs on copies.
  int32_t rc = KRN_PickObjects(ctx, 0, a.count);
  if (rc != KRNOk) return rc;
  int32_t resNd = 0, resNumel = 0, newNd = 0;
  int32_t resDims[KRNMaxIndices] = {}, newDims[KRNMaxIndices] = {};
  uint8_t grow = 0;
  rc = KRNIndexedArraySize(ctx, nd, numel ? dims : nullptr, rnd, rdims, a.n, a.mask, &resNd, resDims, &resNumel,
                           nullptr, 0, nullptr, nullptr, &newNd, newDims, &grow);
  KRN_RemoveObjects(ctx, 0, a.count);
  if (rc != KRNOk) return named(ctx, a.ref, rc);
  if (grow) {
    if ((rc = ExpandCellArrayVar(ctx, a.ref, nd, dims, -1, newNd, newDims)) != KRNOk) return named(ctx, a.ref, rc);
    eh = KRNRefElement(ctx, a.ref, nullptr);
    if (!eh || KRNListShape(eh[2], elementData(eh), eh[1], &nd, dims, &numel, &nfields, &first) != KRNOk)
      return KRNRefError(ctx, a.ref, KRNErrIllegal);
  }
  // Element numbers 1..numel in the target's shape, indexed like the target.
  void *p = nullptr;
  if (nd < 2) dims[1] = 1;
  if ((rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(nd < 2 ? 2 : nd), dims, 4, false, &p)) != KRNOk) return rc;
  for (int32_t i = 0; i < numel; ++i) static_cast<int32_t *>(p)[i] = i + 1;
  KRN_RollObjectsN(ctx, a.count + 1, a.count);
  if ((rc = MS_extractmat(ctx, a.n, static_cast<int32_t>(a.mask), 0, 0, 1)) != KRNOk) {
    KRN_RemoveObjects(ctx, a.count, 1);
    return named(ctx, a.ref, rc);
  }
  // (rhs, reference, selected element numbers)
  KRNArrayView sel;
  if (KRNReadArrayView(descriptorAt(ctx, 0), dataAt(ctx, 0), &sel) != KRNOk || sel.kind != 4) return KRNErrIllegal;
  int32_t *keys = static_cast<int32_t *>(sel.re);
  const int32_t m = sel.numel;
  for (int32_t i = 0; i < m; ++i)
    if (keys[i] < 1 || keys[i] > numel) return KRNRefError(ctx, a.ref, KRNErrIndexOutOfRange, 0, keys[i]);
  if (m == 0) {
    if (rnumel > 1) return KRNErrBadSize;
    KRN_RemoveObjects(ctx, 0, 3);
    return KRNOk;
  }
  if (rnumel != 1 && rnumel != m) return KRNRefError(ctx, a.ref, KRNErrIncompatibleAssignment);
  // Scratch above the data top: the ranks of the selection, then the offsets of the rhs elements.
  uint32_t freeBytes = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &freeBytes, &scratch);
  if (uint64_t{freeBytes} < 4 * (static_cast<uint64_t>(m) + static_cast<uint64_t>(rnumel))) return KRNErrDataOverflow;
  uint32_t *ranks = static_cast<uint32_t *>(scratch);
  uint32_t *rhsAt = ranks + m;
  for (int32_t i = 0; i < m; ++i) ranks[i] = static_cast<uint32_t>(i);
  ShellSortInt2(keys, ranks, m);
  const uint8_t *rhs = dataAt(ctx, 2);
  elementOffsets(rhs, rfirst, rnumel, rhsAt);
  // First pass: the new size.
  if ((eh = KRNRefElement(ctx, a.ref, nullptr)) == nullptr) return KRNErrIllegal;
  const uint8_t *data = elementData(eh);
  uint64_t size = first;
  uint64_t pos = first;
  int32_t j = 0;
  for (int32_t e = 1; e <= numel; ++e) {
    const uint64_t units = elementUnits(data, pos);
    int32_t take = -1;
    while (j < m && keys[j] == e) take = static_cast<int32_t>(ranks[j++]);
    size += take < 0 ? units : elementUnits(rhs, rhsAt[rnumel == 1 ? 0 : take]);
    pos += units;
  }
  uint32_t varUnits = 0;
  KRNRefElement(ctx, a.ref, &varUnits);
  const uint32_t off = a.ref[KRNRefOffset];
  const int64_t delta = static_cast<int64_t>(size) - eh[1];
  if (uint64_t(varUnits + delta) > KRNHeapSizeMask) return KRNRefError(ctx, a.ref, KRNErrVariableOverflow);
  int32_t nb = 0;
  if ((rc = KRNAllocVarData(ctx, static_cast<int32_t>(varUnits + delta), &nb)) != KRNOk) return named(ctx, a.ref, rc);
  // Second pass: the new block, built in one go.
  const int32_t b = static_cast<int32_t>(a.ref[KRNRefBlock]);
  const uint64_t *from = KRNHeapBlockData(ctx, b);
  uint64_t *to = KRNHeapBlockData(ctx, nb);
  const uint32_t dataStart = off + 2;
  std::memcpy(to, from, 8 * static_cast<size_t>(dataStart + first));
  uint8_t *out = reinterpret_cast<uint8_t *>(to + dataStart);
  data = reinterpret_cast<const uint8_t *>(from + dataStart);
  uint64_t at = first;
  pos = first;
  j = 0;
  for (int32_t e = 1; e <= numel; ++e) {
    const uint64_t units = elementUnits(data, pos);
    int32_t take = -1;
    while (j < m && keys[j] == e) take = static_cast<int32_t>(ranks[j++]);
    if (take < 0) {
      std::memcpy(out + 8 * at, data + 8 * pos, 8 * static_cast<size_t>(units));
      at += units;
    } else {
      const uint32_t r = rhsAt[rnumel == 1 ? 0 : take];
      const uint64_t ru = elementUnits(rhs, r);
      std::memcpy(out + 8 * at, rhs + 8 * static_cast<size_t>(r), 8 * static_cast<size_t>(ru));
      elementAt(out, at)->nameId = 0;
      at += ru;
    }
    pos += units;
  }
  const uint32_t restStart = dataStart + eh[1];
  if (varUnits > restStart)
    std::memcpy(to + dataStart + size, from + restStart, 8 * static_cast<size_t>(varUnits - restStart));
  KRNFreeVarData(ctx, b);
  *KRNRefHolder(ctx, static_cast<int32_t>(a.ref[KRNRefSlotPos])) = nb;
  a.ref[KRNRefBlock] = static_cast<uint32_t>(nb);
  if (delta != 0) KRNUpdateEnclosingSizes(ctx, nb, off, static_cast<int32_t>(delta));
  reinterpret_cast<uint32_t *>(to + off)[1] = static_cast<uint32_t>(size);
  KRN_RemoveObjects(ctx, 0, 3);
  return KRNOk;
}

} // namespace

int32_t MS_setvaluesubsfromvarref(KRNContext *ctx, int32_t n, int32_t colonMask) {
  if (n > KRNMaxIndices) return KRNErrBadDim;
  if (n == 1 || n == 2) {
    // A(i) = x and A(i, j) = x inside a double matrix: stored in place.
    const uint32_t *rw = KRNRefWordsAt(ctx, n);
    uint32_t *eh = rw ? KRNRefElement(ctx, rw, nullptr) : nullptr;
    uint32_t pos = 0;
    if (eh && KRNScalarIndexPosition(ctx, n, static_cast<uint32_t>(colonMask), eh, &pos)) {
      const uint32_t *rd = descriptorAt(ctx, n + 1);
      if ((rd[0] & KRNFlagKindMask) == 0 && rd[1] == 1 && rd[2] == 1) {
        std::memcpy(eh + 4 + 2 * static_cast<size_t>(pos), dataAt(ctx, n + 1), 8);
        KRN_RemoveObjects(ctx, 0, n + 2);
        return KRNOk;
      }
    }
  }
  Assignment a{};
  a.n = n;
  a.mask = static_cast<uint32_t>(colonMask);
  int32_t rc = KRNConvertIndicesToInt(ctx, n, a.mask, &a.count, true);
  const uint32_t *w = KRNRefWordsAt(ctx, a.count);
  if (rc != KRNOk) return w ? KRNRefError(ctx, w, rc) : rc;
  if (!w || uint64_t{3} * static_cast<uint64_t>(a.count + 2) > ctx->descTop) return KRNErrIllegal;
  std::memcpy(a.ref, w, sizeof a.ref);
  uint32_t *eh = KRNRefElement(ctx, a.ref, nullptr);
  if (!eh) return KRNErrIllegal;
  const int32_t rhsDepth = a.count + 1;
  const int64_t rhsCount = elementCount(ctx, rhsDepth);
  if (rhsCount < 0) { // a function that returned nothing: nothing is assigned
    KRN_RemoveObjects(ctx, 0, a.count + 2);
    return KRNOk;
  }
  if (rhsCount == 0 && (rc = replaceByEmpty(ctx, rhsDepth)) != KRNOk) return rc;
  const uint32_t *rd = descriptorAt(ctx, rhsDepth);
  const bool deletion = isPlainDouble(rd[0]) && rd[1] == 0;
  const uint32_t aux = eh[2];
  const bool listFamily = isListFamily(eh[0]) && aux <= KRNListStructArray;
  const bool fresh = listFamily && aux == KRNListPlain && a.ref[KRNRefCreated] != 0 && eh[1] == 0;
  if (listFamily && !(fresh && !isListFamily(rd[0]))) {
    if (deletion) return deleteElements(ctx, a);
    if (aux == KRNListStruct || aux == KRNListStructArray) return KRNErrWrongArgTypes;
    return assignElements(ctx, a);
  }
  if (!fresh && isListFamily(eh[0])) return KRNRefError(ctx, a.ref, KRNErrWrongVarType);
  return assignArray(ctx, a, !fresh);
}

// ---- subsasgn ----------------------------------------------------------------------------------------

namespace {

// subsasgn(x, s, v) with "()" or "{}" runs as code of its own frame with x in local variable 0:
// the same instructions as x(...) = v or x{...} = v, then x is the frame's result.
int32_t runAssignment(KRNContext *ctx, char type, int32_t n, uint32_t mask, int32_t values) {
  KRNBytecode code[16];
  int32_t k = 0;
  code[k++] = KRNOpStoreVar;
  code[k++] = 0;
  code[k++] = KRNOpRefAssign;
  code[k++] = 0;
  code[k++] = 39; // roll: the reference goes below the index values
  code[k++] = static_cast<KRNBytecode>(values + 1);
  code[k++] = static_cast<KRNBytecode>(values);
  code[k++] = type == '(' ? KRNOpRefIndexStore : KRNOpBraceIndex;
  code[k++] = static_cast<KRNBytecode>(n);
  code[k++] = static_cast<KRNBytecode>(mask);
  if (type == '{') code[k++] = KRNOpRefStore;
  code[k++] = KRNOpLoadVar;
  code[k++] = 0;
  return KRNPushAsmCode(ctx, code, k, values + 2, 1, 1, KRN_GetCurrentLibrary(ctx), 1);
}

} // namespace

int32_t MS_subsasgn(KRNContext *ctx) {
  if (ctx->descTop < 9) return KRNErrIllegal;
  const uint32_t *x = descriptorAt(ctx, 2);
  const bool accepted = isPlainDouble(x[0]) || (isBinary(x[0]) && isTypedTag(x[2])) ||
                        (isListFamily(x[0]) && x[2] <= KRNListCell);
  if (!accepted) return KRNErrWrongArgTypes;
  KRN_SwapObjects(ctx, 2); // (x, v, s)
  int32_t rc = KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("type"), 4);
  char type = 0;
  if (rc == KRNOk) {
    uint8_t *s = nullptr;
    int32_t len = 0;
    rc = KRN_ConvertStringInPlace(ctx, 0, &s, &len);
    if (rc == KRNOk) {
      if (len == 1 && s[0] == '.') type = '.';
      else if (len == 2 && s[0] == '(' && s[1] == ')') type = '(';
      else if (len == 2 && s[0] == '{' && s[1] == '}') type = '{';
    }
    popValue(ctx);
  }
  if (rc != KRNOk) return rc;
  if (type == 0) return KRNErrUnknownOption;
  if (type == '.') { // setfield(x, subs, v)
    if ((rc = KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("subs"), 4)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 1);
    KRN_SwapObjects(ctx, 2);
    return MS_SetField(ctx);
  }
  int32_t n = 0;
  uint32_t mask = 0;
  if ((rc = KRNExplodeSubscripts(ctx, &n, &mask)) != KRNOk) return rc;
  const int32_t values = NInd2NStackInd(n, mask);
  KRN_RollObjectsN(ctx, values + 2, 1); // (v, index values, x)
  return runAssignment(ctx, type, n, mask, values);
}
