// Set operations: `union`, `intersect`, `setdiff`, `setxor` (`MS_union` ... `MS_setxor`) and
// `ismember` (`MS_ismember`), composed of `unique`, `sort`, the joining of two sets
// (`concatSet`) and indexed reads, all on the value stack.
//
// Sets of arrays are joined as columns (so results are columns, a single element 1 x 1) and
// sets of lists as lists; every position output is a double row. The intermediate values live on
// the stack in a fixed order that each body states before it rearranges them; no body keeps an
// address across a call that may move data, and nothing here keeps state. After an error the
// arguments may already have been consumed or rearranged.
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/value_indexing.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"

namespace {

// Joins the two top values into one set, the deeper one's elements first: two lists or cell
// arrays into one list, anything else as two columns concatenated vertically.
int32_t concatSet(KRNContext *ctx) {
  if (KRN_IsListOrCellArray(ctx, 0) && KRN_IsListOrCellArray(ctx, 1)) return MS_join(ctx, 2);
  int32_t rc = MS_reshape(ctx, 1);
  if (rc != KRNOk) return rc;
  KRN_RollObjectsN(ctx, 2, 1);
  if ((rc = MS_reshape(ctx, 1)) != KRNOk) return rc;
  KRN_RollObjectsN(ctx, 2, 1);
  return MS_cat(ctx, 2, 1);
}

int32_t elementCount(KRNContext *ctx, int32_t depth, int32_t *n) {
  *n = 0;
  return KRN_GetArraySize(ctx, depth, nullptr, nullptr, n);
}

// The elements of the plain double row (or empty matrix) at depth.
const double *rowAt(KRNContext *ctx, int32_t depth, int32_t *n) {
  *n = 0;
  KRN_GetArraySize(ctx, depth, nullptr, nullptr, n);
  return reinterpret_cast<const double *>(krn::dataAt(ctx, depth));
}

// Pushes a 1 x n double row (0 x 0 when n is 0).
int32_t pushRow(KRNContext *ctx, int32_t n, double **p) {
  *p = nullptr;
  return KRN_PushMatrix(ctx, n > 0 ? 1 : 0, n, p, nullptr);
}

// Cuts the plain double row on top to its first count entries, in place.
void cutTopRow(KRNContext *ctx, int32_t count) {
  uint32_t *desc = krn::descriptorAt(ctx, 0);
  const uint32_t units = static_cast<uint32_t>(count);
  ctx->dataTop -= desc[1] - units;
  desc[1] = units;
  desc[2] = units;
}

int32_t extract(KRNContext *ctx) { return KRNIndexValue(ctx, 1, 0, 1, nullptr); }

} // namespace

int32_t MS_union(KRNContext *ctx, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  int32_t na = 0;
  if ((rc = elementCount(ctx, 1, &na)) != KRNOk) return rc;
  if ((rc = concatSet(ctx)) != KRNOk) return rc;
  if ((rc = MS_unique(ctx, nargout >= 2 ? 2 : 1)) != KRNOk) return rc;
  if (nargout < 2) return KRNOk;
  // Stack: positions, c.
  int32_t n = 0;
  const double *pos = rowAt(ctx, 1, &n);
  int32_t fromA = 0;
  for (int32_t k = 0; k < n; ++k) fromA += pos[k] <= na ? 1 : 0;
  double *ia = nullptr, *ib = nullptr;
  if ((rc = pushRow(ctx, fromA, &ia)) != KRNOk) return rc;
  if (nargout >= 3 && (rc = pushRow(ctx, n - fromA, &ib)) != KRNOk) return rc;
  pos = rowAt(ctx, nargout >= 3 ? 3 : 2, &n);
  for (int32_t k = 0, a = 0, b = 0; k < n; ++k) {
    if (pos[k] <= na) ia[a++] = pos[k];
    else if (ib) ib[b++] = pos[k] - na;
  }
  const int32_t outputs = nargout >= 3 ? 3 : 2;
  KRN_RemoveObjects(ctx, outputs, 1);
  KRN_SwapObjects(ctx, outputs);
  return KRNOk;
}

int32_t MS_intersect(KRNContext *ctx, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  // a, b -> a, Ib, ub -> Ib, ub, Ia, ua
  if ((rc = MS_unique(ctx, 2)) != KRNOk) return rc;
  KRN_RollObjectsN(ctx, 3, 1);
  if ((rc = MS_unique(ctx, 2)) != KRNOk) return rc;
  int32_t na = 0;
  if ((rc = elementCount(ctx, 0, &na)) != KRNOk) return rc;
  // -> Ib, Ia, ua, ub -> Ib, Ia, w -> Ib, Ia, Iw, sw
  KRN_RollObjectsN(ctx, 3, 1);
  if ((rc = concatSet(ctx)) != KRNOk) return rc;
  if ((rc = MS_sort(ctx, 1, 2)) != KRNOk) return rc;
  // -> Ib, Ia, Iw, sw, J, U: the first position in sw of each distinct value and the value
  // number of every element of sw.
  if ((rc = KRN_PickObjects(ctx, 0, 1)) != KRNOk) return rc;
  if ((rc = MS_unique(ctx, 3)) != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  // ua and ub hold distinct values each, so a value common to both has exactly two elements in
  // sw, the one from ua first (ties keep their order). Usually they are neighbours; complex
  // values of one modulus may stand between them, so the second one is found through J.
  // U becomes K, the first positions of the common values; J's front their second positions.
  int32_t nu = 0, nj = 0;
  double *u = const_cast<double *>(rowAt(ctx, 0, &nu));
  double *jrow = const_cast<double *>(rowAt(ctx, 1, &nj));
  void *room = nullptr;
  if (nu > 0 && (rc = KRN_GetTemporaryStorage(ctx, nu, &room)) != KRNOk) return rc;
  double *second = static_cast<double *>(room);
  for (int32_t v = 0; v < nu; ++v) second[v] = 0;
  for (int32_t p = 0; p < nj; ++p) {
    const int32_t v = static_cast<int32_t>(jrow[p]) - 1;
    if (v < 0 || v >= nu) return KRNErrIllegal;
    if (u[v] != p + 1) second[v] = p + 1;
  }
  int32_t count = 0;
  for (int32_t v = 0; v < nu; ++v) {
    if (second[v] == 0) continue;
    u[count] = u[v];
    jrow[count] = second[v];
    ++count;
  }
  cutTopRow(ctx, count);
  int32_t rows = 0;
  if (nargout >= 2) {
    double *ia = nullptr, *ib = nullptr;
    if ((rc = pushRow(ctx, count, &ia)) != KRNOk) return rc;
    ++rows;
    if (nargout >= 3) {
      if ((rc = pushRow(ctx, count, &ib)) != KRNOk) return rc;
      ++rows;
    }
    int32_t n = 0, niw = 0, npa = 0, npb = 0;
    const double *kk = rowAt(ctx, rows, &n);
    const double *twin = reinterpret_cast<const double *>(krn::dataAt(ctx, rows + 1));
    const double *iw = rowAt(ctx, rows + 3, &niw);
    const double *pa = rowAt(ctx, rows + 4, &npa);
    const double *pb = rowAt(ctx, rows + 5, &npb);
    for (int32_t k = 0; k < count; ++k) {
      // Positions in sw (1-based) of the element from ua and of its twin from ub.
      const int32_t p = static_cast<int32_t>(kk[k]), q = static_cast<int32_t>(twin[k]);
      if (p < 1 || p > niw || q < 1 || q > niw) return KRNErrIllegal;
      const int32_t inA = static_cast<int32_t>(iw[p - 1]), inB = static_cast<int32_t>(iw[q - 1]) - na;
      if (inA < 1 || inA > npa || inB < 1 || inB > npb) return KRNErrIllegal;
      ia[k] = pa[inA - 1];
      if (ib) ib[k] = pb[inB - 1];
    }
  }
  KRN_RemoveObjects(ctx, rows + 1, 1); // J
  // -> Ib, Ia, Iw, ia, ib, sw, K -> Ib, Ia, Iw, ia, ib, c
  KRN_RollObjectsN(ctx, rows + 2, 2);
  if ((rc = extract(ctx)) != KRNOk) return rc;
  KRN_RemoveObjects(ctx, rows + 1, 3);
  if (rows == 2) {
    // ia, ib, c -> ib, c, ia -> ib, ia, c
    KRN_RollObjectsN(ctx, 3, 1);
    KRN_RollObjectsN(ctx, 2, 1);
  }
  return KRNOk;
}

int32_t MS_setdiff(KRNContext *ctx, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  if (nargout > 2) return KRNErrTooManyArgout;
  // a, b -> b, a -> b, Ia, ua
  KRN_RollObjectsN(ctx, 2, 1);
  if ((rc = MS_unique(ctx, 2)) != KRNOk) return rc;
  int32_t na = 0;
  if ((rc = elementCount(ctx, 0, &na)) != KRNOk) return rc;
  if (na == 0) {
    // Nothing to remove: ua and its (empty) positions are the result.
    KRN_RemoveObjects(ctx, 2, 1);
    if (nargout < 2) KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  // -> b, Ia, ua, ua, b -> b, Ia, ua, P, c -> b, Ia, ua, P
  if ((rc = KRN_PickObjects(ctx, 0, 1)) != KRNOk) return rc;
  if ((rc = KRN_PickObjects(ctx, 3, 1)) != KRNOk) return rc;
  if ((rc = MS_intersect(ctx, 2)) != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  const int32_t dims[2] = {1, na};
  uint8_t *mask = nullptr;
  if ((rc = KRN_PushLogicalArray(ctx, 2, dims, &mask)) != KRNOk) return rc;
  std::memset(mask, 1, static_cast<size_t>(na));
  int32_t np = 0;
  const double *p = rowAt(ctx, 1, &np);
  for (int32_t k = 0; k < np; ++k) mask[static_cast<int32_t>(p[k]) - 1] = 0;
  // -> b, Ia, ua, mask
  KRN_RemoveObjects(ctx, 1, 1);
  if (nargout >= 2) {
    // -> b, Ia, ua, mask, Ia, mask -> b, Ia, ua, mask, ia -> b, Ia, ia, ua, mask
    if ((rc = KRN_PickObjects(ctx, 2, 1)) != KRNOk) return rc;
    if ((rc = KRN_PickObjects(ctx, 1, 1)) != KRNOk) return rc;
    if ((rc = extract(ctx)) != KRNOk) return rc;
    KRN_RollObjectsN(ctx, 3, 2);
  }
  if ((rc = extract(ctx)) != KRNOk) return rc;
  const int32_t outputs = nargout >= 2 ? 2 : 1;
  KRN_RemoveObjects(ctx, outputs, 2);
  return KRNOk;
}

int32_t MS_setxor(KRNContext *ctx, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  // a, b -> a, b, c0
  if ((rc = KRN_PickObjects(ctx, 0, 2)) != KRNOk) return rc;
  if ((rc = MS_intersect(ctx, 1)) != KRNOk) return rc;
  // -> a, b, c0, ib, d1
  if ((rc = KRN_PickObjects(ctx, 1, 1)) != KRNOk) return rc;
  if ((rc = KRN_PickObjects(ctx, 1, 1)) != KRNOk) return rc;
  if ((rc = MS_setdiff(ctx, 2)) != KRNOk) return rc;
  // -> a, b, c0, ib, d1, ia, d2
  if ((rc = KRN_PickObjects(ctx, 4, 1)) != KRNOk) return rc;
  if ((rc = KRN_PickObjects(ctx, 3, 1)) != KRNOk) return rc;
  if ((rc = MS_setdiff(ctx, 2)) != KRNOk) return rc;
  // -> a, b, c0, ib, d1, ia, c
  if ((rc = KRN_PickObjects(ctx, 2, 1)) != KRNOk) return rc;
  if ((rc = MS_union(ctx, 1)) != KRNOk) return rc;
  // -> ib, ia, c
  KRN_RemoveObjects(ctx, 2, 1);
  KRN_RemoveObjects(ctx, 3, 3);
  if (nargout < 3) KRN_RemoveObjects(ctx, nargout < 2 ? 1 : 2, nargout < 2 ? 2 : 1);
  return KRNOk;
}

int32_t MS_ismember(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  int32_t ndims = 0, dims[krnarray::kMaxDims] = {0}, numel = 0;
  if ((rc = krnarray::readArraySize(ctx, 1, &ndims, dims, &numel)) != KRNOk) return rc;
  if (ndims < 2) ndims = 2;
  if (numel == 0) {
    uint8_t *none = nullptr;
    const int32_t empty[2] = {0, 0};
    if ((rc = KRN_PushLogicalArray(ctx, 2, empty, &none)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 2);
    return KRNOk;
  }
  // a, s -> a, s, j, i, ua -> a, s, j, ua
  if ((rc = KRN_PickObjects(ctx, 1, 1)) != KRNOk) return rc;
  if ((rc = MS_unique(ctx, 3)) != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  int32_t nu = 0;
  if ((rc = elementCount(ctx, 0, &nu)) != KRNOk) return rc;
  // -> a, s, j, ua, s -> a, s, j, P
  if ((rc = KRN_PickObjects(ctx, 2, 1)) != KRNOk) return rc;
  if ((rc = MS_intersect(ctx, 2)) != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  // -> a, s, j, P, flags, result
  const int32_t flagDims[2] = {1, nu};
  uint8_t *flags = nullptr, *result = nullptr;
  if ((rc = KRN_PushLogicalArray(ctx, 2, flagDims, &flags)) != KRNOk) return rc;
  std::memset(flags, 0, static_cast<size_t>(nu));
  int32_t np = 0;
  const double *p = rowAt(ctx, 1, &np);
  for (int32_t k = 0; k < np; ++k) flags[static_cast<int32_t>(p[k]) - 1] = 1;
  if ((rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(ndims), dims, &result)) != KRNOk) return rc;
  flags = krn::typedElements(krn::dataAt(ctx, 1));
  int32_t nj = 0;
  const double *j = rowAt(ctx, 3, &nj);
  for (int32_t k = 0; k < numel && k < nj; ++k) result[k] = flags[static_cast<int32_t>(j[k]) - 1];
  KRN_RemoveObjects(ctx, 1, 5);
  return KRNOk;
}
