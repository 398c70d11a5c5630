// Element references: the steps that move a variable reference inward, one level at a time,
// through fields (s.f), cells (c{...}) and struct-array elements (s(...).f), so that an
// assignment such as s.a(3).b{2}(4) = v changes only the designated element of s. A reference
// that may create (an assignment target) makes what is missing on the way: a fresh element
// becomes an empty struct or list, a missing field is appended, and lists, cells and structs
// grow into larger lists, cell arrays and struct arrays.
//
// Owns no memory beyond the variable's heap block, which it grows in place or reallocates once
// per growth step (the holder and the reference's block word follow). Reference word 5 (fresh)
// is kept true exactly when the designated element holds no data yet. A failed step leaves the
// variable with what earlier steps created.
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/element_index.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "vm/builtin_opcodes.h"
#include "vm/indexed_access.h"

using namespace krn;

namespace {

constexpr uint32_t kEmptyStruct = KRNListStruct;

uint8_t *elementData(uint32_t *eh) { return reinterpret_cast<uint8_t *>(eh + 4); }

// Moves the reference to the element whose header is unit offset at of the designated
// element's data.
void enter(uint32_t *ref, uint32_t at, const uint32_t *target) {
  ref[KRNRefOffset] += 2 + at;
  ref[KRNRefCreated] = target[1] == 0 ? 1 : 0;
}

// Appends the field (value []) to every struct of the struct array the reference designates,
// reallocating the variable once; its field count grows by one.
int32_t addFieldToStructArray(KRNContext *ctx, uint32_t *ref, int32_t field) {
  uint32_t varUnits = 0;
  uint32_t *eh = KRNRefElement(ctx, ref, &varUnits);
  if (!eh) return KRNErrIllegal;
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (KRNListShape(eh[2], elementData(eh), eh[1], &nd, dims, &numel, &nfields, &first) != KRNOk)
    return KRNErrIllegal;
  const uint32_t offset = ref[KRNRefOffset];
  const uint64_t delta = 2 * static_cast<uint64_t>(numel);
  if (uint64_t{varUnits} + delta > KRNHeapSizeMask) return KRNErrVariableOverflow;
  int32_t nb = 0;
  const int32_t rc = KRNAllocVarData(ctx, static_cast<int32_t>(varUnits + delta), &nb);
  if (rc != KRNOk) return rc;
  const int32_t b = static_cast<int32_t>(ref[KRNRefBlock]);
  const uint64_t *from = KRNHeapBlockData(ctx, b);
  uint64_t *to = KRNHeapBlockData(ctx, nb);
  const uint64_t dataStart = offset + 2;
  const uint64_t elemEnd = dataStart + eh[1];
  std::memcpy(to, from, 8 * static_cast<size_t>(dataStart + first));
  const uint8_t *src = reinterpret_cast<const uint8_t *>(from + dataStart);
  uint8_t *dst = reinterpret_cast<uint8_t *>(to + dataStart);
  uint64_t in = first, out = first;
  for (int32_t s = 0; s < numel; ++s) {
    const uint64_t start = in;
    for (int32_t f = 0; f < nfields; ++f) in += elementUnits(src, in);
    std::memcpy(dst + 8 * out, src + 8 * start, 8 * static_cast<size_t>(in - start));
    out += in - start;
    KRNListElementHeader *h = elementAt(dst, out);
    std::memset(h, 0, sizeof *h);
    h->nameId = field;
    out += 2;
  }
  std::memcpy(to + elemEnd + delta, from + elemEnd, 8 * static_cast<size_t>(varUnits - elemEnd));
  uint32_t k = 0;
  int32_t *values = const_cast<int32_t *>(hiddenValues(dst, &k));
  values[k - 1] = nfields + 1;
  KRNFreeVarData(ctx, b);
  *KRNRefHolder(ctx, static_cast<int32_t>(ref[KRNRefSlotPos])) = nb;
  ref[KRNRefBlock] = static_cast<uint32_t>(nb);
  KRNUpdateEnclosingSizes(ctx, nb, offset, static_cast<int32_t>(delta));
  reinterpret_cast<uint32_t *>(to + offset)[1] += static_cast<uint32_t>(delta);
  return KRNOk;
}

// Appends an empty field header {flags, 0, aux, field} to the struct (or object part) whose
// header is at unit offset of the variable; the reference then designates the new field.
int32_t appendField(KRNContext *ctx, uint32_t *ref, uint32_t structOffset, int32_t field, uint32_t flags) {
  uint8_t *room = nullptr;
  const int32_t rc = ResizeElement(ctx, ref, structOffset, 2, &room);
  if (rc != KRNOk) return rc;
  KRNListElementHeader *h = reinterpret_cast<KRNListElementHeader *>(room);
  h->flags = flags;
  h->size = 0;
  h->aux = 0;
  h->nameId = field;
  const uint64_t *base = KRNHeapBlockData(ctx, static_cast<int32_t>(ref[KRNRefBlock]));
  ref[KRNRefOffset] = static_cast<uint32_t>(reinterpret_cast<const uint64_t *>(room) - base);
  ref[KRNRefCreated] = 1;
  return KRNOk;
}

// The value of the first index for the message of a non-list variable (-1 when it has none).
int32_t firstIndexValue(KRNContext *ctx, int32_t n, uint32_t mask, int32_t count) {
  if (count < 1 || n < 1 || (mask & 1u)) return -1;
  int32_t v = -1;
  return KRN_GetInt(ctx, count - 1, &v) == KRNOk && v >= 0 ? v : -1;
}

bool scalarIndices(KRNContext *ctx, int32_t n, uint32_t mask, int32_t count) {
  for (int32_t i = 0; i < n && i < 32; ++i)
    if ((mask >> i) & 1u) return false;
  if (count != n) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t numel = 0;
    if (KRN_GetArraySize(ctx, i, nullptr, nullptr, &numel) != KRNOk || numel != 1) return false;
  }
  return true;
}

// Growth of a list under c{s0} or c{s0, s1, ...}.
int32_t stepIntoList(KRNContext *ctx, uint32_t *ref, const int32_t *subs, int32_t n, int64_t *pos) {
  uint32_t *eh = KRNRefElement(ctx, ref, nullptr);
  if (!eh) return KRNErrIllegal;
  const int32_t len = static_cast<int32_t>(
      KRNElementCountAt(ctx, static_cast<int32_t>(ref[KRNRefBlock]), ref[KRNRefOffset]));
  const bool create = ref[KRNRefCreate] != 0;
  if (n == 1) {
    if (subs[0] >= len) {
      if (!create) return KRNRefError(ctx, ref, KRNErrIndexOutOfRange, 0, subs[0] + 1);
      const int64_t grow = 2 * (static_cast<int64_t>(subs[0]) + 1 - len);
      if (grow > 0x7fffffff) return KRNRefError(ctx, ref, KRNErrVariableOverflow);
      const int32_t rc = ResizeElement(ctx, ref, ref[KRNRefOffset], static_cast<int32_t>(grow), nullptr);
      if (rc != KRNOk) return KRNRefError(ctx, ref, rc);
    }
    *pos = subs[0];
    return KRNOk;
  }
  if (!create) {
    // A list is a row: only (1, j) and (i, 1) forms that stay inside.
    for (int32_t k = 2; k < n; ++k)
      if (subs[k] != 0) return KRNRefError(ctx, ref, KRNErrIndexOutOfRange);
    const int32_t p = subs[0] == 0 ? subs[1] : subs[1] == 0 ? subs[0] : len;
    if (p >= len) return KRNRefError(ctx, ref, KRNErrIndexOutOfRange);
    *pos = p;
    return KRNOk;
  }
  // With create the list becomes a cell array, first 1 x length.
  const int32_t old[2] = {1, len};
  int32_t newDims[KRNMaxIndices] = {};
  for (int32_t k = 0; k < n; ++k) newDims[k] = subs[k] + 1 > (k < 2 ? old[k] : 1) ? subs[k] + 1 : (k < 2 ? old[k] : 1);
  const int32_t rc = ExpandCellArrayVar(ctx, ref, 2, old, -1, n, newDims);
  if (rc != KRNOk) return KRNRefError(ctx, ref, rc);
  *pos = KRNSubscript2Index(n, newDims, n, subs);
  return KRNOk;
}

// Growth of a cell array, struct or struct array under n subscripts; pos receives the element's
// linear position.
int32_t stepIntoArray(KRNContext *ctx, uint32_t *ref, const int32_t *subs, int32_t n, int64_t *pos) {
  uint32_t *eh = KRNRefElement(ctx, ref, nullptr);
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (!eh || KRNRefListShape(ctx, ref, eh, &nd, dims, &numel, &nfields, &first) != KRNOk)
    return KRNRefError(ctx, ref, KRNErrIllegal);
  const bool single = eh[2] == KRNListStruct;
  if (!single && n > 1 && n < nd) return KRNRefError(ctx, ref, KRNErrWrongNumIndices, 0, n);
  const int32_t newNd = n > nd ? n : nd;
  int32_t newDims[KRNMaxIndices] = {};
  for (int32_t k = 0; k < newNd; ++k) newDims[k] = k < nd ? dims[k] : 1;
  bool grow = false;
  int32_t bad = -1;
  if (n == 1) {
    if (subs[0] >= numel) {
      if (nd == 2 && (dims[0] == 1 || numel == 0)) {
        newDims[0] = 1;
        newDims[1] = subs[0] + 1;
      } else if (nd == 2 && dims[1] == 1) {
        newDims[0] = subs[0] + 1;
      } else {
        bad = subs[0];
      }
      grow = bad < 0;
    }
  } else {
    for (int32_t k = 0; k < n; ++k)
      if (subs[k] >= newDims[k]) {
        newDims[k] = subs[k] + 1;
        grow = true;
      }
  }
  if (bad >= 0 || (grow && ref[KRNRefCreate] == 0)) {
    const int32_t at = bad >= 0 ? bad : n == 1 ? subs[0] : -2;
    return KRNRefError(ctx, ref, KRNErrIndexOutOfRange, 0, at + 1);
  }
  if (grow) {
    const int32_t rc = ExpandCellArrayVar(ctx, ref, nd, dims, nfields, newNd, newDims);
    if (rc != KRNOk) return KRNRefError(ctx, ref, rc);
  }
  const int32_t *shape = grow ? newDims : dims;
  const int32_t shapeNd = grow ? newNd : nd;
  *pos = n == 1 ? subs[0] : KRNSubscript2Index(shapeNd, shape, n, subs);
  return KRNOk;
}

} // namespace

int32_t KRNRefFieldStep(KRNContext *ctx, int32_t field, int32_t accessClass) {
  uint32_t *ref = KRNRefWordsAt(ctx, 0);
  uint32_t *eh = ref ? KRNRefElement(ctx, ref, nullptr) : nullptr;
  if (!eh) return KRNErrIllegal;
  const bool create = ref[KRNRefCreate] != 0;
  if (create && ref[KRNRefCreated] != 0 && eh[1] == 0) {
    eh[0] = KRNFlagList;
    eh[2] = kEmptyStruct;
    ref[KRNRefCreated] = 0;
  }
  const uint32_t aux = eh[2];
  const bool structLike = isListFamily(eh[0]) && (aux == KRNListStruct || aux == KRNListStructArray ||
                                                  isObjectKind(aux));
  if (!structLike) return KRNRefError(ctx, ref, KRNErrFieldOfNonStruct, field);
  if (aux == KRNListStructArray) {
    // A struct array of one struct stands for that struct: the reference moves to its field,
    // which a target adds to it when missing.
    int32_t nd = 0, numel = 0, nfields = 0;
    int32_t dims[KRNMaxIndices] = {};
    uint32_t first = 0;
    if (KRNRefListShape(ctx, ref, eh, &nd, dims, &numel, &nfields, &first) != KRNOk)
      return KRNRefError(ctx, ref, KRNErrIllegal);
    if (numel == 1 && field != 0) {
      int64_t at = KRNFieldInRun(elementData(eh), first, nfields, field);
      const bool added = at < 0 && create;
      if (added) {
        const int32_t rc = addFieldToStructArray(ctx, ref, field);
        if (rc != KRNOk) return KRNRefError(ctx, ref, rc);
        if ((eh = KRNRefElement(ctx, ref, nullptr)) == nullptr) return KRNErrIllegal;
        at = KRNFieldInRun(elementData(eh), first, nfields + 1, field);
        if (at < 0) return KRNRefError(ctx, ref, KRNErrIllegal);
      }
      if (at >= 0) {
        enter(ref, static_cast<uint32_t>(at), reinterpret_cast<const uint32_t *>(elementData(eh) + 8 * at));
        if (!added) ref[KRNRefCreated] = 0; // as for the field of a struct
        return KRNOk;
      }
    }
    // Otherwise s.f is read by value: the values of its structs' fields. As a target it would
    // stand for several values at once.
    if (create) return KRNErrFreeListAssignment;
    const int32_t rc = KRNPushFieldValues(ctx, elementData(eh), eh[1], field);
    if (rc == KRNOk) KRN_RemoveObjects(ctx, 1, 1);
    return rc;
  }
  if (isObjectKind(aux) && accessClass == 0) return KRNErrPrivateField;
  int32_t at = 0;
  int32_t rc = FindStructField(ctx, elementData(eh), eh[1], field, aux, accessClass, &at);
  if (rc == KRNOk) {
    enter(ref, static_cast<uint32_t>(at), reinterpret_cast<uint32_t *>(elementData(eh) + 8 * static_cast<size_t>(at)));
    ref[KRNRefCreated] = 0;
    return KRNOk;
  }
  if (rc != KRNErrUndefinedField || !create) return rc;
  // The field is appended to the struct, or to the part of the object the method's class owns.
  uint32_t partOffset = ref[KRNRefOffset];
  if (isObjectKind(aux) && static_cast<uint32_t>(accessClass) != aux) {
    int32_t base = 0, part = 0;
    if ((rc = KRNFindObjectParent(ctx, elementData(eh), eh[1], aux, static_cast<uint32_t>(accessClass),
                                  &base, &part)) != KRNOk)
      return KRNErrPrivateField;
    partOffset += static_cast<uint32_t>(base);
  }
  return appendField(ctx, ref, partOffset, field, KRNFlagList);
}

int32_t KRNRefElementStep(KRNContext *ctx, int32_t structMode, int32_t n, uint32_t mask, int32_t field,
                          int32_t count) {
  uint32_t *ref = KRNRefWordsAt(ctx, count);
  uint32_t *eh = ref ? KRNRefElement(ctx, ref, nullptr) : nullptr;
  if (!eh) return KRNErrIllegal;
  uint32_t saved[8];
  std::memcpy(saved, ref, sizeof saved);
  const bool create = ref[KRNRefCreate] != 0;
  const uint32_t aux = eh[2];
  const bool accepted = isListFamily(eh[0]) && (structMode ? aux == KRNListStruct || aux == KRNListStructArray
                                                           : aux == KRNListPlain || aux == KRNListCell);
  if (!accepted) {
    if (!create || ref[KRNRefCreated] == 0 || eh[1] != 0)
      return KRNRefError(ctx, ref, KRNErrElementOfNonList, 0, firstIndexValue(ctx, n, mask, count));
    eh[0] = KRNFlagList;
    eh[2] = structMode ? KRNListStruct : KRNListPlain;
  }
  int32_t rc = KRNOk;
  if (!scalarIndices(ctx, n, mask, count)) {
    // A selection of several elements is read by value, as a comma list; as a target it would
    // stand for several values at once.
    if (create) return KRNErrFreeListAssignment;
    rc = MS_getvaluesubsfromvarref(ctx, 0, n, static_cast<int32_t>(mask), 1);
    if (rc == KRNErrWrongType || rc == KRNErrNonIntegerIndex || rc == KRNErrIndexOutOfRange)
      return KRNRefError(ctx, saved, rc);
    if (rc != KRNOk) return rc;
    return KRNFinishBraceSelection(ctx, structMode, field);
  }
  int32_t subs[KRNMaxIndices] = {};
  if ((rc = FillSubsArray(ctx, subs, count)) != KRNOk) return KRNRefError(ctx, saved, rc);
  ref = KRNRefWordsAt(ctx, 0);
  eh = ref ? KRNRefElement(ctx, ref, nullptr) : nullptr;
  if (!eh) return KRNErrIllegal;
  int64_t pos = 0;
  if (eh[2] == KRNListPlain) {
    rc = stepIntoList(ctx, ref, subs, n, &pos);
  } else {
    bool inside = eh[2] != KRNListStruct;
    for (int32_t k = 0; k < n && !inside; ++k) inside = subs[k] != 0;
    // A single struct stands for itself when every subscript is 1.
    rc = inside ? stepIntoArray(ctx, ref, subs, n, &pos) : KRNOk;
  }
  if (rc != KRNOk) return rc;
  eh = KRNRefElement(ctx, ref, nullptr);
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if (!eh || KRNRefListShape(ctx, ref, eh, &nd, dims, &numel, &nfields, &first) != KRNOk)
    return KRNRefError(ctx, saved, KRNErrIllegal);
  if (pos < 0 || pos >= numel) return KRNRefError(ctx, ref, KRNErrIndexOutOfRange, 0, static_cast<int32_t>(pos + 1));
  const uint8_t *data = elementData(eh);
  const int32_t block = static_cast<int32_t>(ref[KRNRefBlock]);
  if (!structMode) {
    const int64_t at = KRNElementOffsetAt(ctx, block, ref[KRNRefOffset], pos + (eh[2] == KRNListCell ? 1 : 0));
    if (at < 0) return KRNRefError(ctx, ref, KRNErrIndexOutOfRange, 0, static_cast<int32_t>(pos + 1));
    enter(ref, static_cast<uint32_t>(at), reinterpret_cast<const uint32_t *>(data + 8 * at));
    return KRNOk;
  }
  const bool array = eh[2] == KRNListStructArray;
  const int64_t from = array ? KRNElementOffsetAt(ctx, block, ref[KRNRefOffset], pos * nfields + 1) : 0;
  int64_t at = nfields > 0 && from >= 0 ? KRNFieldInRun(data, static_cast<uint64_t>(from), nfields, field) : -1;
  if (at < 0) {
    if (!create || field == 0)
      return KRNSetFormattedErrorMessage(ctx, KRNErrUndefinedField, -1, field, -1, nullptr);
    if (!array) return appendField(ctx, ref, ref[KRNRefOffset], field, 0);
    if ((rc = addFieldToStructArray(ctx, ref, field)) != KRNOk) return KRNRefError(ctx, ref, rc);
    if ((eh = KRNRefElement(ctx, ref, nullptr)) == nullptr) return KRNErrIllegal;
    data = elementData(eh);
    ++nfields;
    const int64_t start =
        KRNElementOffsetAt(ctx, static_cast<int32_t>(ref[KRNRefBlock]), ref[KRNRefOffset], pos * nfields + 1);
    at = start >= 0 ? KRNFieldInRun(data, static_cast<uint64_t>(start), nfields, field) : -1;
    if (at < 0) return KRNRefError(ctx, ref, KRNErrIllegal);
  }
  enter(ref, static_cast<uint32_t>(at), reinterpret_cast<const uint32_t *>(data + 8 * at));
  return KRNOk;
}
