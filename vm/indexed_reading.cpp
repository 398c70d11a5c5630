// Indexed and field reading: A(i, ...) on a value (the built-in library's KRNIndexValue, with the
// call of a function value indexed by its arguments) or, through a variable reference, on a
// variable without copying it; c{...} and s(...).f; s.f and s.(name); `end`, `beginning`,
// `matrixrow` and `matrixcol` inside index expressions; and the subsref built-in.
//
// Numeric, char and logical arrays are indexed by the indexing kernels straight from where they
// lie (the stack, or the variable's heap block). Lists, cells, structs and struct arrays are
// indexed through an int32 array of element offsets that the same kernels select from. Function
// values indexed with values are called with them. Owns no memory; on error the operands stay on
// the stack (for the method retry of the machine or its error unwinding).
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"
#include "vm/builtin_opcodes.h"
#include "vm/errors.h"
#include "vm/indexed_access.h"
#include "vm/vm.h"

using namespace krn;

namespace {

// Replaces the reference at depth by a copy of what it designates, keeping the values above it.
int32_t dereferenceAt(KRNContext *ctx, int32_t depth) {
  if (depth == 0) return MS_getvaluefromvarref(ctx);
  KRN_RollObjectsN(ctx, depth + 1, 1);
  const int32_t rc = MS_getvaluefromvarref(ctx);
  KRN_RollObjectsN(ctx, depth + 1, depth);
  return rc;
}

// After a result was pushed above a reference: nargout 0 drops both, else the reference goes.
void finishOverReference(KRNContext *ctx, int32_t nargout) {
  if (nargout == 0)
    KRN_RemoveObjects(ctx, 0, 2);
  else
    KRN_RemoveObjects(ctx, 1, 1);
}

// Size of the value at depth for `end` and `matrixrow`/`matrixcol`. has is cleared for values
// without size. throughRefAll: lists and structs through a reference count (for `end` only).
int32_t valueSize(KRNContext *ctx, int32_t depth, bool throughRefAll, int32_t *ndims, int32_t *dims,
                  bool *has) {
  *has = true;
  int32_t numel = 0, nfields = 0;
  uint32_t first = 0;
  if (const uint32_t *ref = KRNRefWordsAt(ctx, depth)) {
    uint32_t *eh = KRNRefElement(ctx, ref, nullptr);
    if (!eh) return KRNErrIllegal;
    if (isListFamily(eh[0])) {
      const uint32_t aux = eh[2];
      if (aux == KRNListCell || (throughRefAll && (aux == KRNListStructArray || aux == KRNListPlain)))
        return KRNRefListShape(ctx, ref, eh, ndims, dims, &numel, &nfields, &first);
      if (throughRefAll && aux == KRNListStruct) {
        *ndims = 0;
        return KRNOk;
      }
      return KRNRefError(ctx, ref, KRNErrWrongVarType);
    }
    KRNArrayView v;
    if (KRNReadArrayView(eh, reinterpret_cast<uint8_t *>(eh + 4), &v) != KRNOk)
      return KRNRefError(ctx, ref, KRNErrWrongVarType);
    *ndims = v.ndims;
    std::memcpy(dims, v.dims, sizeof(int32_t) * static_cast<size_t>(v.ndims));
    return KRNOk;
  }
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isListFamily(d[0])) {
    if (d[2] > KRNListStructArray) return KRNErrWrongVarType;
    return KRNListShape(d[2], dataAt(ctx, depth), d[1], ndims, dims, &numel, &nfields, &first);
  }
  if (KRN_GetArraySize(ctx, depth, ndims, dims, nullptr) == KRNOk) return KRNOk;
  // Values of an extension type may answer through their own method.
  if (isBinary(d[0]) && d[2] >= KRNTagFirstExtension) return KRNErrWrongArgTypes;
  *has = false;
  return KRNOk;
}

int32_t pushRowNumbers(KRNContext *ctx, int32_t m) {
  double *re = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, 1, m, &re, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < m; ++i) re[i] = i + 1;
  return KRNOk;
}

// Each element of an array of the given size holding its row (or column) number.
int32_t pushPositionArray(KRNContext *ctx, int32_t ndims, const int32_t *dims, bool row) {
  double *re = nullptr;
  const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &re, nullptr);
  if (rc != KRNOk) return rc;
  int32_t numel = 0, nd = 0;
  int32_t shape[KRNMaxIndices + 2] = {};
  KRN_GetArraySize(ctx, 0, &nd, shape, &numel);
  const int32_t cols = nd >= 2 ? shape[1] : 1;
  const int32_t page = nd >= 1 ? shape[0] * cols : 1;
  for (int32_t e = 0; e < numel; ++e) {
    const int32_t within = e % page;
    re[e] = row ? within / cols + 1 : within % cols + 1;
  }
  return KRNOk;
}

// Calls the function value below the args values on the top with them as its arguments. A comma
// list among them stands for its elements, so an empty one adds no argument, as in a call by name.
int32_t callFunctionValue(KRNContext *ctx, int32_t library, int32_t args, int32_t nargout) {
  int32_t given = 0;
  if (const int32_t rc = KRNExpandCommaLists(ctx, args, &given)) return rc;
  return MS_feval(ctx, 0, library, given + 1, nargout);
}

} // namespace

// ---- A(i, ...) --------------------------------------------------------------------------------

int32_t MS_extractmat(KRNContext *ctx, int32_t n, int32_t colonMask, int32_t allowCall,
                      int32_t library, int32_t nargout) {
  int32_t callArgs = 0;
  const int32_t rc = KRNIndexValue(ctx, n, colonMask, nargout, allowCall ? &callArgs : nullptr);
  return rc != KRNOk || callArgs == 0 ? rc : callFunctionValue(ctx, library, callArgs - 1, nargout);
}

int32_t MS_getvaluesubsfromvarref(KRNContext *ctx, int32_t library, int32_t n, int32_t colonMask,
                                  int32_t nargout) {
  if (n > KRNMaxIndices) return KRNErrBadDim;
  const uint32_t mask = static_cast<uint32_t>(colonMask);
  if ((nargout == 1 || nargout == -1) && (n == 1 || n == 2)) {
    // A(i) and A(i, j) of a double matrix in a variable: the element is copied straight out.
    const uint32_t *rw = KRNRefWordsAt(ctx, n);
    const uint32_t *eh = rw ? KRNRefElement(ctx, rw, nullptr) : nullptr;
    uint32_t pos = 0;
    if (eh && KRNScalarIndexPosition(ctx, n, mask, eh, &pos)) {
      double x = 0;
      std::memcpy(&x, eh + 4 + 2 * static_cast<size_t>(pos), 8);
      KRN_RemoveObjects(ctx, 0, n + 1);
      std::memcpy(dataTopAddress(ctx), &x, 8);
      pushDescriptor(ctx, 0, 1, 1);
      return KRNOk;
    }
  }
  int32_t count = 0;
  int32_t rc = KRNConvertIndicesToInt(ctx, n, mask, &count, true);
  if (rc != KRNOk) return rc;
  const uint32_t *w = KRNRefWordsAt(ctx, count);
  if (!w) return MS_extractmat(ctx, n, colonMask, 1, library, nargout);
  uint32_t ref[8];
  std::memcpy(ref, w, sizeof ref);
  uint32_t *eh = KRNRefElement(ctx, ref, nullptr);
  if (!eh) return KRNErrIllegal;
  uint8_t *data = reinterpret_cast<uint8_t *>(eh + 4);
  KRNArrayView v;
  const bool numeric = KRNReadArrayView(eh, data, &v) == KRNOk;
  const uint32_t aux = eh[2];
  const bool list = isListFamily(eh[0]) && (aux == KRNListPlain || aux == KRNListCell);
  const KRNSingleIndex single = KRNReadSingleIndex(ctx, n, mask);
  if ((numeric || (list && n == 1 && !single.mask)) && (nargout > 1 || nargout < -1))
    return nargout > 1 ? KRNErrTooManyArgout : KRNErrTooFewArgout;
  if (numeric && n > 0) {
    rc = KRNPushIndexedMatrix(ctx, v.re, v.im, v.ndims, v.dims, v.tag, v.kind, v.isUnsigned, n, mask);
    if (rc != KRNOk) return KRNRefError(ctx, ref, rc);
    finishOverReference(ctx, nargout);
    return KRNOk;
  }
  if (list && n == 1 && !single.mask) {
    int32_t nd = 0, numel = 0, nfields = 0;
    int32_t dims[KRNMaxIndices] = {};
    uint32_t first = 0;
    if (KRNRefListShape(ctx, ref, eh, &nd, dims, &numel, &nfields, &first) != KRNOk) return KRNErrIllegal;
    rc = KRNPushIndexedList(ctx, data + 8 * static_cast<size_t>(first), numel, single.colon ? 1u : 0u);
    if (rc != KRNOk) return KRNRefError(ctx, ref, rc);
    if (!single.colon && !single.oneRow && (rc = KRN_ReshapeCellArray(ctx, single.ndims, single.dims)) != KRNOk)
      return rc;
    finishOverReference(ctx, nargout);
    return KRNOk;
  }
  if (numeric || (isListFamily(eh[0]) && aux <= KRNListStructArray)) {
    if ((rc = KRNCheckOneOutput(nargout)) != KRNOk) return rc;
    if ((rc = dereferenceAt(ctx, count)) != KRNOk) return rc;
    return MS_extractmat(ctx, n, colonMask, 0, 0, nargout);
  }
  if (KRNIsFunctionValue(eh) && !KRNHasColon(n, mask)) {
    if ((rc = dereferenceAt(ctx, count)) != KRNOk) return rc;
    return callFunctionValue(ctx, library, count, nargout);
  }
  return KRNRefError(ctx, ref, KRNErrWrongVarType);
}

// ---- Fields ---------------------------------------------------------------------------------------

int32_t MS_extractfield(KRNContext *ctx, int32_t field, int32_t accessClass) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  if (KRNRefWordsAt(ctx, 0)) return KRNRefFieldStep(ctx, field, accessClass);
  const uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0])) return KRNErrWrongArgTypes;
  const uint32_t aux = d[2];
  const uint8_t *data = dataAt(ctx, 0);
  int32_t at = 0;
  if (aux == KRNListStructArray) {
    // The field of a struct array of one struct is one value; of several (or none), a comma list.
    const int64_t only = KRNOnlyStructField(aux, data, d[1], field);
    if (only < 0) {
      const int32_t rc = KRNPushFieldValues(ctx, data, d[1], field);
      if (rc == KRNOk) KRN_RemoveObjects(ctx, 1, 1);
      return rc;
    }
    at = static_cast<int32_t>(only);
  } else {
    if (aux != KRNListStruct && !isObjectKind(aux)) return KRNErrWrongArgTypes;
    if (isObjectKind(aux) && accessClass == 0) return KRNErrPrivateField;
    const int32_t rc = FindStructField(ctx, data, d[1], field, aux, accessClass, &at);
    if (rc != KRNOk) return rc;
  }
  const KRNListElementHeader *h = elementAt(data, static_cast<uint64_t>(at));
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataExceeds(ctx, h->size)) return KRNErrDataOverflow;
  const uint32_t flags = h->flags, size = h->size, haux = h->aux;
  moveUnits(dataTopAddress(ctx), data + 8 * (static_cast<uint64_t>(at) + 2), size);
  pushDescriptor(ctx, flags, size, haux);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_extractindfield(KRNContext *ctx, int32_t accessClass) {
  if (ctx->descTop < 6) return KRNErrIllegal;
  int32_t rc = KRN_PickObjects(ctx, 0, 1);
  if (rc != KRNOk) return rc;
  uint8_t *name = nullptr;
  int32_t len = 0;
  int32_t id = 0;
  rc = KRN_ConvertStringInPlace(ctx, 0, &name, &len);
  if (rc == KRNOk) rc = KRNAddName(ctx, reinterpret_cast<const char *>(name), len, KRNMaxIdentifierLength, &id);
  popValue(ctx);
  if (rc != KRNOk) return rc;
  KRN_SwapObjects(ctx, 2);
  rc = MS_extractfield(ctx, id, accessClass);
  if (rc == KRNOk)
    KRN_RemoveObjects(ctx, 1, 1);
  else
    KRN_SwapObjects(ctx, 2);
  return rc;
}

// ---- c{...} and s(...).f ---------------------------------------------------------------------------

int32_t KRNFinishBraceSelection(KRNContext *ctx, int32_t structMode, int32_t field) {
  int32_t rc = KRNOk;
  if (structMode) {
    if ((rc = MS_extractfield(ctx, field, 0)) != KRNOk) return rc;
  } else if (auxAt(ctx, 0) == KRNListCell) {
    if ((rc = KRN_ReshapeCellArray(ctx, 0, nullptr)) != KRNOk) return rc;
  }
  uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0]) || (d[2] != KRNListPlain && d[2] != KRNListFree)) return KRNOk;
  // One value selected is that value; several (or none) are a comma list.
  if (countElements(dataAt(ctx, 0), d[1]) == 1) {
    int32_t k = 0;
    return KRN_ExplodeList(ctx, &k);
  }
  d[2] = KRNListFree;
  return KRNOk;
}

int32_t MS_extractarrayel(KRNContext *ctx, int32_t structMode, int32_t n, int32_t colonMask,
                          int32_t field) {
  if (n > KRNMaxIndices) return KRNErrBadDim;
  const uint32_t mask = static_cast<uint32_t>(colonMask);
  int32_t count = NInd2NStackInd(n, mask);
  if (count < 0) count = 0;
  if (!KRNEnoughValues(ctx, count + 1)) return KRNErrIllegal;
  // An object answers through its class's methods, which get the indices as they were given.
  if (KRNGetObjectClass(ctx, count) != 0) {
    const uint32_t *ref = KRNRefWordsAt(ctx, count);
    return ref ? KRNRefError(ctx, ref, KRNErrElementOfNonList) : KRNErrWrongArgTypes;
  }
  int32_t rc = KRNConvertIndicesToInt(ctx, n, mask, &count, false);
  if (rc != KRNOk) return rc;
  if (KRNRefWordsAt(ctx, count)) return KRNRefElementStep(ctx, structMode, n, mask, field, count);
  const uint32_t *d = descriptorAt(ctx, count);
  const uint32_t aux = d[2];
  const bool accepted = isListFamily(d[0]) && (structMode ? aux == KRNListStruct || aux == KRNListStructArray
                                                          : aux == KRNListPlain || aux == KRNListCell);
  if (!accepted) return KRNErrWrongArgTypes;
  bool scalars = !KRNHasColon(n, mask) && count == n;
  for (int32_t i = 0; i < count && scalars; ++i) {
    int32_t numel = 0;
    scalars = KRN_GetArraySize(ctx, i, nullptr, nullptr, &numel) == KRNOk && numel == 1;
  }
  if (!scalars) {
    if ((rc = MS_extractmat(ctx, n, colonMask, 0, 0, 1)) != KRNOk) return rc;
    return KRNFinishBraceSelection(ctx, structMode, field);
  }
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[KRNMaxIndices] = {};
  uint32_t first = 0;
  if ((rc = KRNListShape(aux, dataAt(ctx, count), d[1], &nd, dims, &numel, &nfields, &first)) != KRNOk)
    return rc;
  int32_t subs[KRNMaxIndices] = {};
  if ((rc = FillSubsArray(ctx, subs, count)) != KRNOk) return rc;
  // Each subscript within its dimension; the last one runs over the dimensions that remain.
  for (int32_t k = 0; k < n; ++k) {
    int64_t extent = k < nd ? dims[k] : 1;
    if (k == n - 1)
      for (int32_t j = k + 1; j < nd; ++j) extent *= dims[j];
    if (subs[k] >= extent) return KRNErrIndexOutOfRange;
  }
  if (aux != KRNListStruct) {
    const int32_t pos = n == 1 ? subs[0] : KRNSubscript2Index(nd, dims, n, subs);
    if ((rc = KRN_PushElFromList(ctx, 0, pos + 1)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 1);
  }
  return structMode ? MS_extractfield(ctx, field, 0) : KRNOk;
}

int32_t MS_extractarrayelind(KRNContext *ctx, int32_t n, int32_t colonMask) {
  if (ctx->descTop < 3 || !KRN_IsCharArray(ctx, 0)) return KRNErrWrongArgTypes;
  uint8_t *name = nullptr;
  int32_t len = 0;
  int32_t id = 0;
  int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &name, &len);
  if (rc == KRNOk) rc = KRNAddName(ctx, reinterpret_cast<const char *>(name), len, KRNMaxIdentifierLength, &id);
  if (rc != KRNOk) return rc;
  popValue(ctx);
  return MS_extractarrayel(ctx, 1, n, colonMask, id);
}

// ---- end, beginning, matrixrow, matrixcol --------------------------------------------------------------

int32_t MS_objlastindex(KRNContext *ctx, int32_t depth, int32_t k, int32_t n, int32_t beginning) {
  if (beginning) return KRN_PushReal(ctx, 1);
  if (!KRNEnoughValues(ctx, depth + 1)) return KRNErrIllegal;
  int32_t ndims = 0;
  int32_t dims[KRNMaxIndices + 2] = {};
  bool has = true;
  const int32_t rc = valueSize(ctx, depth, true, &ndims, dims, &has);
  if (rc != KRNOk) return rc;
  // A value without size (a function value, raw bytes) counts as one element, so that the index
  // expression keeps its operands.
  if (!has) return KRN_PushReal(ctx, 1);
  return PushLastIndex(ctx, k, n, ndims, dims);
}

int32_t MS_matrixrowcol(KRNContext *ctx, int32_t depth, int32_t, int32_t n, int32_t row) {
  if (!KRNEnoughValues(ctx, depth + 1)) return KRNErrIllegal;
  int32_t ndims = 0;
  int32_t dims[KRNMaxIndices + 2] = {};
  bool has = true;
  const int32_t rc = valueSize(ctx, depth, false, &ndims, dims, &has);
  if (rc != KRNOk) return rc;
  if (!has) return KRN_PushReal(ctx, 1);
  if (n == 1) return pushPositionArray(ctx, ndims, dims, row != 0);
  const int32_t d = row ? 0 : 1;
  return pushRowNumbers(ctx, d < ndims ? dims[d] : 1);
}

// ---- subsref -----------------------------------------------------------------------------------------

namespace {

// The subscript type of the struct on the top: '.', '(' or '{', or 0 for another text.
int32_t readSubscriptType(KRNContext *ctx, char *type) {
  *type = 0;
  int32_t rc = KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("type"), 4);
  if (rc != KRNOk) return rc;
  uint8_t *s = nullptr;
  int32_t len = 0;
  rc = KRN_ConvertStringInPlace(ctx, 0, &s, &len);
  if (rc == KRNOk) {
    if (len == 1 && s[0] == '.') *type = '.';
    else if (len == 2 && s[0] == '(' && s[1] == ')') *type = '(';
    else if (len == 2 && s[0] == '{' && s[1] == '}') *type = '{';
  }
  popValue(ctx);
  return rc;
}

bool isColonString(KRNContext *ctx, int32_t depth) {
  if (!KRN_IsCharArray(ctx, depth)) return false;
  uint8_t buf[4];
  int32_t len = 0;
  return KRN_GetString(ctx, depth, buf, sizeof buf, &len) == KRNOk && len == 1 && buf[0] == ':';
}

} // namespace

// Replaces the struct s on the top by the values of its subs list, the strings ":" becoming
// colons of mask. n receives the number of indices.
int32_t KRNExplodeSubscripts(KRNContext *ctx, int32_t *n, uint32_t *mask) {
  int32_t rc = KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("subs"), 4);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  const uint32_t *d = descriptorAt(ctx, 0);
  int32_t count = 1;
  if (isListFamily(d[0]) && (d[2] == KRNListPlain || d[2] == KRNListCell)) {
    if ((rc = KRN_ExplodeList(ctx, &count)) != KRNOk) return rc;
  }
  if (count > KRNMaxIndices) return KRNErrBadDim;
  *mask = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t depth = count - 1 - i;
    if (KRN_IsCharArray(ctx, depth)) {
      if (!isColonString(ctx, depth)) return KRNErrBadIndexType;
      *mask |= 1u << i;
    }
  }
  for (int32_t i = count - 1; i >= 0; --i)
    if ((*mask >> i) & 1u) KRN_RemoveObjects(ctx, count - 1 - i, 1);
  *n = count;
  return KRNOk;
}

int32_t MS_subsref(KRNContext *ctx) {
  if (ctx->descTop < 6) return KRNErrIllegal;
  const uint32_t *x = descriptorAt(ctx, 1);
  const bool accepted = isPlainDouble(x[0]) || (isBinary(x[0]) && isTypedTag(x[2])) ||
                        (isListFamily(x[0]) && x[2] <= KRNListCell);
  if (!accepted) return KRNErrWrongArgTypes;
  char type = 0;
  int32_t rc = readSubscriptType(ctx, &type);
  if (rc != KRNOk) return rc;
  if (type == 0) return KRNErrUnknownOption;
  if (type == '.') { // getfield(x, subs)
    rc = KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("subs"), 4);
    if (rc != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 1);
    return MS_GetField(ctx);
  }
  int32_t n = 0;
  uint32_t mask = 0;
  if ((rc = KRNExplodeSubscripts(ctx, &n, &mask)) != KRNOk) return rc;
  if (type == '(') return MS_extractmat(ctx, n, static_cast<int32_t>(mask), 0, 0, 1);
  return MS_extractarrayel(ctx, 0, n, static_cast<int32_t>(mask), 0);
}
