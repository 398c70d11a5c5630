// Struct built-ins: `struct`, `structarray`, `struct2cell`, `cell2struct`, `isstruct`,
// `isfield`, `getfield`, `setfield`, `rmfield`, `fieldnames` and `orderfields`, and the in-place
// conversion between a struct array and the cell array of its field values
// (`ConvertStructCellArray`).
//
// Owns no memory. A struct array of dims [d1, d2, d3, ...] with nf fields and the cell array
// of dims [d2, nf, d1, d3, ...] share one element order (element e is field e mod nf of struct
// e div nf), so converting between them rewrites only the hidden dims element and the kind;
// the built-ins that turn fields into cells or back reduce to one permutation each. Field names
// are name-table ids in the element headers; names given by the caller are interned into a
// temporary double array of ids above the arguments before anything moves, so that a bad name
// leaves the arguments as they were. Structs are compacted in place or rebuilt above the data
// top; a value's data never moves while a value below it is read. getfield and setfield also
// take objects: a method reaches every field of its own class's objects, and only the embedded
// parent object of its class in others (`KRNFindObjectParent`, which the machine's field access
// uses too).
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;

namespace {

// Hidden dims elements hold at most 16 dims and a field count (one more while a cell array
// gains its third dim).
constexpr uint32_t kMaxHidden = KRNMaxCellDims + 2;

bool isKind(const uint32_t *d, uint32_t kind) { return isListFamily(d[0]) && d[2] == kind; }
bool isStructLike(const uint32_t *d) {
  return isKind(d, KRNListStruct) || isKind(d, KRNListStructArray);
}
bool isListOrCell(const uint32_t *d) { return isKind(d, KRNListPlain) || isKind(d, KRNListCell); }

// ---- Names --------------------------------------------------------------------------------------

// The text of a char array given by its descriptor words and data, narrowed to the low byte of
// each unit into buf (at most 256 bytes kept; len gets the full count). False for other values.
bool narrowChars(uint32_t flags, uint32_t aux, const uint8_t *data, char buf[256], int32_t *len) {
  if (!isBinary(flags) || aux != KRNTagChar) return false;
  const uint32_t *h = reinterpret_cast<const uint32_t *>(data);
  uint32_t numel = 0;
  if (!dimsProduct(h[1], reinterpret_cast<const int32_t *>(h + 2), &numel)) return false;
  const uint16_t *units = reinterpret_cast<const uint16_t *>(data + 8 * headerUnits(h[1]));
  const uint32_t kept = numel < 256 ? numel : 256;
  for (uint32_t i = 0; i < kept; ++i) buf[i] = static_cast<char>(units[i] & 0xff);
  *len = numel > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(numel);
  return true;
}

// Interns the name held by a char array (descriptor words, data): 0 with its id, notChar for a
// value that is no char array, 204 for an empty name, 205 for one longer than 32 characters.
int32_t internChars(KRNContext *ctx, uint32_t flags, uint32_t aux, const uint8_t *data,
                    int32_t notChar, int32_t *id) {
  char buf[256];
  int32_t len = 0;
  if (!narrowChars(flags, aux, data, buf, &len)) return notChar;
  if (len > KRNMaxIdentifierLength) return KRNErrNameTooLong;
  return KRNAddName(ctx, buf, len, KRNMaxIdentifierLength, id);
}

// The id of the name held by a char array (0 when the name table never held it); false for a
// value that is no char array.
bool findChars(KRNContext *ctx, uint32_t flags, uint32_t aux, const uint8_t *data, int32_t *id) {
  char buf[256];
  int32_t len = 0;
  if (!narrowChars(flags, aux, data, buf, &len)) return false;
  *id = len < 1 || len > 255 ? 0 : KRNFindName(ctx, buf, len);
  return true;
}

int32_t internValue(KRNContext *ctx, int32_t depth, int32_t notChar, int32_t *id) {
  const uint32_t *d = descriptorAt(ctx, depth);
  return internChars(ctx, d[0], d[2], dataAt(ctx, depth), notChar, id);
}

// The id of the name held by the char array at depth, 0 when unknown or not a char array.
int32_t findValue(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  int32_t id = 0;
  return findChars(ctx, d[0], d[2], dataAt(ctx, depth), &id) ? id : 0;
}

// Pushes a double row of n entries for the name ids of the caller to fill; ids[] gets it.
int32_t pushIdRow(KRNContext *ctx, int32_t n, double **ids) {
  return KRN_PushMatrix(ctx, n > 0 ? 1 : 0, n, ids, nullptr);
}

// Names the elements of the run of `units` units at data (after any hidden element) in turn
// with the ids of row ids (n entries, cycling).
void nameElements(uint8_t *data, uint64_t from, uint32_t units, const double *ids, int32_t n) {
  if (n < 1) return;
  int32_t j = 0;
  for (uint64_t pos = from; pos + 2 <= units; pos += elementUnits(data, pos)) {
    elementAt(data, pos)->nameId = static_cast<int32_t>(ids[j]);
    if (++j == n) j = 0;
  }
}

// Unit offset of the first element named id in the run, and its 1-based position, or -1.
int64_t findField(const uint8_t *data, uint32_t units, int32_t id, int32_t *position) {
  int32_t k = 1;
  for (uint64_t pos = 0; pos + 2 <= units; pos += elementUnits(data, pos), ++k)
    if (elementAt(data, pos)->nameId == id) {
      if (position) *position = k;
      return static_cast<int64_t>(pos);
    }
  return -1;
}

// ---- Hidden dims element ------------------------------------------------------------------------

// Reads the hidden element of the cell or struct array at depth into values (k entries).
uint32_t readHidden(KRNContext *ctx, int32_t depth, int32_t *values) {
  uint32_t k = 0;
  const int32_t *v = hiddenValues(dataAt(ctx, depth), &k);
  if (k > kMaxHidden) k = kMaxHidden;
  std::memcpy(values, v, sizeof(int32_t) * k);
  return k;
}

// Rewrites the hidden element of the list-family value at depth to hold the k values given;
// when it grows or shrinks by whole units, everything after it up to the data top moves.
int32_t writeHidden(KRNContext *ctx, int32_t depth, const int32_t *values, uint32_t k) {
  uint32_t oldK = 0;
  hiddenValues(dataAt(ctx, depth), &oldK);
  const int64_t delta = static_cast<int64_t>(hiddenElementUnits(k)) - hiddenElementUnits(oldK);
  if (delta > 0 && dataExceeds(ctx, static_cast<uint64_t>(delta))) return KRNErrDataOverflow;
  if (delta != 0) {
    const uint64_t after = dataStartAt(ctx, depth) + hiddenElementUnits(oldK);
    moveUnits(reinterpret_cast<uint8_t *>(ctx->dataBase + after + delta),
              reinterpret_cast<uint8_t *>(ctx->dataBase + after), ctx->dataTop - after);
    uint32_t *d = descriptorAt(ctx, depth);
    d[1] = static_cast<uint32_t>(d[1] + delta);
    ctx->dataTop = static_cast<uint32_t>(ctx->dataTop + delta);
  }
  uint8_t *data = dataAt(ctx, depth);
  elementAt(data, 0)->size = hiddenElementUnits(k) - 2;
  uint32_t *typed = reinterpret_cast<uint32_t *>(data + 16);
  typed[2] = 1;
  typed[3] = k;
  int32_t *v = reinterpret_cast<int32_t *>(typed + 4);
  std::memcpy(v, values, sizeof(int32_t) * k);
  if (k & 1) v[k] = 0;
  return KRNOk;
}

// Dims after the shape rules of arrays: trailing 1s dropped beyond two, no elements 0 x 0.
uint32_t normaliseDims(int32_t *dims, uint32_t nd) {
  while (nd > 2 && dims[nd - 1] == 1) --nd;
  uint32_t numel = 0;
  if (!dimsProduct(nd, dims, &numel) || numel == 0) {
    dims[0] = dims[1] = 0;
    nd = 2;
  }
  return nd;
}

// ---- Stack helpers ------------------------------------------------------------------------------

int32_t pushEmptyStruct(KRNContext *ctx) {
  return KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0);
}

// Pushes the inverse of the 1-based permutation p (n entries) applied by MS_permute to the
// value on top.
int32_t inversePermute(KRNContext *ctx, const int32_t *p, int32_t n) {
  double *row = nullptr;
  int32_t rc = KRN_PushMatrix(ctx, 1, n, &row, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < n; ++i) row[i] = p[i];
  return MS_permute(ctx, 1);
}

// Number of dims of a list or cell array (a plain list counts 2).
// Number of dims of the list or cell array whose descriptor words and data are given (a plain
// list counts 2).
uint32_t cellDimCount(const uint32_t *d, const uint8_t *data) {
  if (d[2] == KRNListPlain || d[1] < 2) return 2;
  uint32_t k = 0;
  hiddenValues(data, &k);
  return k;
}

// structarray's pairs, walked from the deepest: every name a char array and every value a
// list or cell array (44), all of one number of dims (21), given in *dimCount.
int32_t checkStructArrayPairs(KRNContext *ctx, int32_t k, uint32_t *dimCount) {
  const uint32_t *d = descriptorAt(ctx, 2 * k - 1);
  uint64_t start = dataStartAt(ctx, 2 * k - 1);
  for (int32_t j = 1; j <= k; ++j, d += 6) {
    if (!isBinary(d[0]) || d[2] != KRNTagChar || !isListOrCell(d + 3)) return KRNErrWrongArgTypes;
    start += d[1];
    const uint32_t nd = cellDimCount(d + 3, reinterpret_cast<uint8_t *>(ctx->dataBase + start));
    start += d[4];
    if (j > 1 && nd != *dimCount) return KRNErrBadSize;
    *dimCount = nd;
  }
  return KRNOk;
}

// With name/value pairs at depths 2k .. 1 under a row of ids on top, removes the names in one
// sweep: the values, then the row, slide down over them in order.
void dropPairNames(KRNContext *ctx, int32_t k) {
  const int32_t count = 2 * k + 1;
  uint32_t *first = descriptorAt(ctx, count - 1);
  uint64_t read = dataStartAt(ctx, count - 1), write = read;
  uint32_t *out = first;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t *d = first + 3 * i;
    const uint32_t units = d[1];
    if (i % 2 == 1 || i == count - 1) {
      moveUnits(reinterpret_cast<uint8_t *>(ctx->dataBase + write),
                reinterpret_cast<uint8_t *>(ctx->dataBase + read), units);
      std::memmove(out, d, 3 * sizeof(uint32_t));
      out += 3;
      write += units;
    }
    read += units;
  }
  ctx->descTop = static_cast<uint32_t>(out - ctx->descBase);
  ctx->dataTop = static_cast<uint32_t>(write);
}

// Interns the names of k name/value pairs (name j at depth 2(k - j) + 1 + extra) into ids.
// The pairs are walked from the deepest value up, so that each one's data is found at once.
int32_t internPairNames(KRNContext *ctx, int32_t k, int32_t extra, int32_t notChar, double *ids) {
  const int32_t deepest = 2 * k - 1 + extra;
  const uint32_t *d = descriptorAt(ctx, deepest);
  uint64_t start = dataStartAt(ctx, deepest);
  for (int32_t j = 1; j <= k; ++j, d += 6) {
    int32_t id = 0;
    const int32_t rc = internChars(ctx, d[0], d[2], reinterpret_cast<uint8_t *>(ctx->dataBase + start), notChar, &id);
    if (rc != KRNOk) return rc;
    ids[j - 1] = id;
    start += static_cast<uint64_t>(d[1]) + d[4];
  }
  return KRNOk;
}

// struct(x) of one argument: a struct stays, an object becomes the struct of its fields (its
// embedded parents included, named by their class).
int32_t relabelAsStruct(KRNContext *ctx) {
  uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0])) return KRNErrWrongArgTypes;
  if (d[2] == KRNListStruct) return KRNOk;
  // Lists, cell and struct arrays and free lists are refused: their elements are no fields.
  if (!isObjectKind(d[2])) return KRNErrWrongArgTypes;
  d[2] = KRNListStruct;
  return KRNOk;
}

// ---- orderfields ------------------------------------------------------------------------------------
//
// The fields' unit offsets in s are kept in a double row on the stack, so that the comparator
// and the copies reach any field at once. Work arrays that no push follows (the sort's index
// array, the lookup keys, the marks of fields taken) live in scratch above the data top.

// Field names compared as signed bytes, a prefix before the longer name, unnamed first.
int32_t compareNames(const uint8_t *a, int32_t la, const uint8_t *b, int32_t lb) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  const int32_t n = la < lb ? la : lb;
  for (int32_t t = 0; t < n; ++t) {
    const int8_t x = static_cast<int8_t>(a[t]), y = static_cast<int8_t>(b[t]);
    if (x != y) return x < y ? -1 : 1;
  }
  return la < lb ? -1 : la > lb ? 1 : 0;
}

struct FieldOrderData {
  KRNContext *ctx;
  const uint8_t *fields;  // s's data
  const double *offsets;  // unit offset of each field's header
};

// The comparator of orderfields: fields i and j (0-based) of the struct by name.
int32_t CompareFields(int32_t i, int32_t j, void *data) {
  const FieldOrderData *f = static_cast<const FieldOrderData *>(data);
  int32_t la = 0, lb = 0;
  const char *a = KRNNameAt(f->ctx, elementAt(f->fields, static_cast<uint64_t>(f->offsets[i]))->nameId, &la);
  const char *b = KRNNameAt(f->ctx, elementAt(f->fields, static_cast<uint64_t>(f->offsets[j]))->nameId, &lb);
  return compareNames(reinterpret_cast<const uint8_t *>(a), la, reinterpret_cast<const uint8_t *>(b), lb);
}

// Shell sort (gaps 1, 4, 13, ...) of the 0-based items 0 .. n-1 into idx by cmp, ties kept in
// item order.
void shellSortItems(int32_t n, int32_t (*cmp)(int32_t, int32_t, void *), int32_t *idx, void *data) {
  for (int32_t i = 0; i < n; ++i) idx[i] = i;
  int32_t h = 1;
  while (h < n) h = 3 * h + 1;
  for (; h >= 1; h /= 3)
    for (int32_t p = h; p < n; ++p) {
      const int32_t v = idx[p];
      int32_t k = p;
      for (; k >= h; k -= h) {
        const int32_t c = cmp(idx[k - h], v, data);
        if (c < 0 || (c == 0 && idx[k - h] < v)) break;
        idx[k] = idx[k - h];
      }
      idx[k] = v;
    }
}

// Lookup of s's fields by name id: keys (name id, position) sorted, and one mark per field.
struct FieldIndex {
  uint64_t *keys;
  uint8_t *taken;
  int32_t n;
};

uint64_t fieldKey(int32_t id, int32_t position) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32) | static_cast<uint32_t>(position);
}

// Builds the index of the n fields of s (data at fields) in scratch: 3 when it does not fit.
int32_t buildFieldIndex(KRNContext *ctx, const uint8_t *fields, const double *offsets, int32_t n,
                        FieldIndex *index) {
  const int32_t units = n + (n + 7) / 8;
  void *scratch = nullptr;
  if (n > 0 && KRN_GetTemporaryStorage(ctx, units, &scratch) != KRNOk) return KRNErrDataOverflow;
  index->keys = static_cast<uint64_t *>(scratch);
  index->taken = reinterpret_cast<uint8_t *>(index->keys + n);
  index->n = n;
  for (int32_t i = 0; i < n; ++i) {
    index->keys[i] = fieldKey(elementAt(fields, static_cast<uint64_t>(offsets[i]))->nameId, i + 1);
    index->taken[i] = 0;
  }
  std::sort(index->keys, index->keys + n);
  return KRNOk;
}

// The 1-based position of the first field named id, or 0.
int32_t firstFieldNamed(const FieldIndex &index, int32_t id) {
  if (id == 0) return 0;
  const uint64_t *at = std::lower_bound(index.keys, index.keys + index.n, fieldKey(id, 0));
  if (at == index.keys + index.n || (*at >> 32) != static_cast<uint32_t>(id)) return 0;
  return static_cast<int32_t>(*at & 0xffffffffu);
}

// Marks field position q (1-based) as the k-th of the order; 107 when it was taken already or
// is out of range.
int32_t takeField(FieldIndex &index, double *perm, int32_t k, int32_t q) {
  if (q < 1 || q > index.n || index.taken[q - 1]) return KRNErrBadArg;
  index.taken[q - 1] = 1;
  perm[k] = q;
  return KRNOk;
}

// orderfields(s, names): a plain list of names at depth 2 (offsets at 1, perm on top).
int32_t orderByNames(KRNContext *ctx, FieldIndex &index, double *perm) {
  const uint32_t *od = descriptorAt(ctx, 2);
  const uint8_t *names = dataAt(ctx, 2);
  if (countElements(names, od[1]) != index.n) return KRNErrBadSize;
  int32_t k = 0;
  for (uint64_t pos = 0; pos + 2 <= od[1]; pos += elementUnits(names, pos), ++k) {
    const KRNListElementHeader *h = elementAt(names, pos);
    int32_t id = 0;
    if (!findChars(ctx, h->flags, h->aux, names + 8 * (pos + 2), &id)) return KRNErrWrongType;
    const int32_t rc = takeField(index, perm, k, firstFieldNamed(index, id));
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

// orderfields(s, t): the fields of s in the order of the struct t's fields (t at depth 2).
int32_t orderByStruct(KRNContext *ctx, FieldIndex &index, double *perm) {
  const uint32_t tUnits = sizeAt(ctx, 2);
  const uint8_t *t = dataAt(ctx, 2);
  if (countElements(t, tUnits) != index.n) return KRNErrBadSize;
  int32_t k = 0;
  for (uint64_t pos = 0; pos + 2 <= tUnits; pos += elementUnits(t, pos), ++k) {
    const int32_t rc = takeField(index, perm, k, firstFieldNamed(index, elementAt(t, pos)->nameId));
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

// orderfields(s, p): p (at depth 2) a permutation of 1 .. n.
int32_t orderByIndices(KRNContext *ctx, FieldIndex &index, double *perm) {
  int32_t m = 0, cols = 0;
  double *re = nullptr;
  if (KRN_GetMatrix(ctx, 2, &m, &cols, &re, nullptr) != KRNOk) return KRNErrWrongType;
  if (static_cast<int64_t>(m) * cols != index.n) return KRNErrBadSize;
  for (int32_t k = 0; k < index.n; ++k)
    if (!isInt32Representable(re[k])) return KRNErrNonIntArg;
  for (int32_t k = 0; k < index.n; ++k) {
    const int32_t rc = takeField(index, perm, k, static_cast<int32_t>(re[k]));
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

// Fills perm (n entries, 1-based field positions) from the order argument at depth 2 or, with
// one argument, by sorting the names. s at sDepth, the offsets row at depth 1.
int32_t fillPermutation(KRNContext *ctx, int32_t nargin, int32_t sDepth, int32_t n, double *perm) {
  double *offsets = nullptr;
  int32_t rows = 0, cols = 0;
  KRN_GetMatrix(ctx, 1, &rows, &cols, &offsets, nullptr);
  const uint8_t *fields = dataAt(ctx, sDepth);
  if (nargin == 1) {
    int32_t *idx = nullptr;
    if (n > 0 && KRN_GetTemporaryStorage(ctx, (n + 1) / 2, reinterpret_cast<void **>(&idx)) != KRNOk)
      return KRNErrDataOverflow;
    FieldOrderData data{ctx, fields, offsets};
    shellSortItems(n, CompareFields, idx, &data);
    for (int32_t k = 0; k < n; ++k) perm[k] = idx[k] + 1;
    return KRNOk;
  }
  const uint32_t *od = descriptorAt(ctx, 2);
  const bool names = isKind(od, KRNListPlain), fieldsOf = isKind(od, KRNListStruct);
  if (!names && !fieldsOf && !isPlainDouble(od[0])) return KRNErrWrongType;
  FieldIndex index{};
  const int32_t rc = buildFieldIndex(ctx, fields, offsets, n, &index);
  if (rc != KRNOk) return rc;
  if (names) return orderByNames(ctx, index, perm);
  if (fieldsOf) return orderByStruct(ctx, index, perm);
  return orderByIndices(ctx, index, perm);
}

// Pushes the row of the unit offsets of the n fields of the struct at depth.
int32_t pushFieldOffsets(KRNContext *ctx, int32_t depth, int32_t n) {
  double *row = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, n > 0 ? 1 : 0, n, &row, nullptr);
  if (rc != KRNOk) return rc;
  const uint8_t *s = dataAt(ctx, depth + 1);
  const uint32_t units = sizeAt(ctx, depth + 1);
  int32_t k = 0;
  for (uint64_t pos = 0; pos + 2 <= units && k < n; pos += elementUnits(s, pos)) row[k++] = static_cast<double>(pos);
  return KRNOk;
}

// Appends to the struct on top a copy of the element at unit offset `at` of the struct at sDepth.
int32_t appendFieldCopy(KRNContext *ctx, int32_t sDepth, uint64_t at) {
  const uint8_t *s = dataAt(ctx, sDepth);
  const uint64_t units = elementUnits(s, at);
  if (dataExceeds(ctx, units)) return KRNErrDataOverflow;
  moveUnits(dataTopAddress(ctx), s + 8 * at, units);
  descriptorAt(ctx, 0)[1] += static_cast<uint32_t>(units);
  ctx->dataTop += static_cast<uint32_t>(units);
  return KRNOk;
}

// ---- Fields of objects ------------------------------------------------------------------------------

// The class of the running method, 0 outside methods.
int32_t runningClass(KRNContext *ctx) {
  return ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->classId : 0;
}

bool isObjectValue(const uint32_t *d) { return isListFamily(d[0]) && isObjectKind(d[2]); }

// getfield and setfield take a struct, or an object, and a name: 44 otherwise.
int32_t checkStructOrObject(KRNContext *ctx, int32_t nargs, const char *templ) {
  if (!isObjectValue(descriptorAt(ctx, nargs - 1))) return KRN_CheckArgTypes(ctx, nargs, templ);
  return KRN_IsCharArray(ctx, nargs - 2) ? KRNOk : KRNErrWrongArgTypes;
}

// The part of the object (cls, data of size units) that a method of the running class may
// reach: the whole object inside its own class's methods, else the embedded parent object of
// the running method's class. 40 when there is none, 3 when the search has no room.
int32_t reachablePart(KRNContext *ctx, const uint8_t *data, uint32_t size, uint32_t cls,
                      int32_t *base, int32_t *units) {
  *base = 0;
  *units = static_cast<int32_t>(size);
  const int32_t running = runningClass(ctx);
  if (static_cast<uint32_t>(running) == cls) return KRNOk;
  const int32_t rc = KRNFindObjectParent(ctx, data, size, cls, static_cast<uint32_t>(running), base, units);
  if (rc == KRNErrDataOverflow) return rc;
  return rc == KRNOk ? KRNOk : KRNErrPrivateField;
}

// The unit offset (from the value's data) of the header of the field named id in the struct
// or object at depth, or -1; 40 or 3 from the object rule.
int32_t locateField(KRNContext *ctx, int32_t depth, int32_t id, int64_t *at) {
  const uint32_t *d = descriptorAt(ctx, depth);
  const uint8_t *data = dataAt(ctx, depth);
  int32_t base = 0, units = static_cast<int32_t>(d[1]);
  if (isObjectKind(d[2])) {
    const int32_t rc = reachablePart(ctx, data, d[1], d[2], &base, &units);
    if (rc != KRNOk) return rc;
  }
  const int64_t found = id == 0 ? -1 : findField(data + 8 * static_cast<int64_t>(base), static_cast<uint32_t>(units), id, nullptr);
  *at = found < 0 ? -1 : found + base;
  return KRNOk;
}

// Adds delta to the sizes of the elements of the run (units at data) that enclose the element
// whose header is at unit `at`: the embedded parent objects around a field of one of them.
void resizeEnclosing(uint8_t *data, uint64_t units, uint64_t at, int64_t delta) {
  uint64_t pos = 0, end = units;
  while (pos + 2 <= end) {
    const uint64_t next = pos + elementUnits(data, pos);
    if (pos == at) return;
    if (at > pos && at < next) {
      KRNListElementHeader *h = elementAt(data, pos);
      h->size = static_cast<uint32_t>(h->size + delta);
      end = next;
      pos += 2;
      continue;
    }
    pos = next;
  }
}

// setfield on an object whose field lies at unit `at` of its data (object at depth 1, value on
// top): a new object is built above the top with the value in the field's place, the enclosing
// parent objects resized, and replaces both.
int32_t replaceObjectField(KRNContext *ctx, int64_t at) {
  const uint32_t *od = descriptorAt(ctx, 1);
  const uint32_t *vd = descriptorAt(ctx, 0);
  const uint8_t *data = dataAt(ctx, 1);
  const uint8_t *value = dataAt(ctx, 0);
  const KRNListElementHeader old = *elementAt(data, static_cast<uint64_t>(at));
  const uint64_t before = static_cast<uint64_t>(at);
  const uint64_t after = od[1] - before - 2 - old.size;
  const uint64_t total = before + 2 + vd[1] + after;
  if (total > 0xffffffffu) return KRNErrDataOverflow;
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataExceeds(ctx, total)) return KRNErrDataOverflow;
  uint8_t *to = dataTopAddress(ctx);
  moveUnits(to, data, before);
  *elementAt(to, before) = KRNListElementHeader{vd[0], vd[1], vd[2], old.nameId};
  moveUnits(to + 8 * (before + 2), value, vd[1]);
  moveUnits(to + 8 * (before + 2 + vd[1]), data + 8 * (before + 2 + old.size), after);
  resizeEnclosing(to, total, before, static_cast<int64_t>(vd[1]) - old.size);
  const uint32_t cls = od[2];
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(total), cls);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

} // namespace

// ---- Conversion between struct arrays and cell arrays ---------------------------------------------

int32_t ConvertStructCellArray(KRNContext *ctx, int32_t depth, int32_t toCell) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (!isKind(d, toCell ? KRNListStructArray : KRNListCell) || d[1] < 2) return KRNErrWrongType;
  int32_t v[kMaxHidden];
  const uint32_t k = readHidden(ctx, depth, v);
  int32_t out[kMaxHidden];
  uint32_t nd = 0;
  if (toCell) {
    // [d1, d2, d3, ...] with nf fields -> [d2, nf, d1, d3, ...].
    if (k < 3) return KRNErrWrongType;
    const uint32_t n = k - 1;
    out[0] = v[1];
    out[1] = v[n];
    out[2] = v[0];
    for (uint32_t i = 2; i < n; ++i) out[i + 1] = v[i];
    nd = normaliseDims(out, n + 1);
  } else {
    // [c1, c2, c3, ...] -> [c3, c1, c4, ...] with c2 fields; a missing c3 counts 1.
    if (k < 2) return KRNErrWrongType;
    out[0] = k > 2 ? v[2] : 1;
    out[1] = v[0];
    for (uint32_t i = 3; i < k; ++i) out[i - 1] = v[i];
    nd = normaliseDims(out, k > 2 ? k - 1 : 2);
    out[nd] = v[1];
    ++nd;
  }
  const int32_t rc = writeHidden(ctx, depth, out, nd);
  if (rc != KRNOk) return rc;
  descriptorAt(ctx, depth)[2] = toCell ? KRNListCell : KRNListStructArray;
  return KRNOk;
}

// ---- Kind tests ---------------------------------------------------------------------------------------

int32_t MS_IsStruct(KRNContext *ctx) {
  const bool yes = isStructLike(descriptorAt(ctx, 0));
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, yes ? 1 : 0);
}

int32_t MS_IsField(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, "tS");
  if (rc != KRNOk) return rc;
  const int32_t id = findValue(ctx, 0);
  const bool yes = id != 0 && findField(dataAt(ctx, 1), sizeAt(ctx, 1), id, nullptr) >= 0;
  KRN_RemoveObjects(ctx, 0, 2);
  return KRN_PushBoolean(ctx, yes ? 1 : 0);
}

// ---- Building structs ---------------------------------------------------------------------------------

int32_t MS_Struct(KRNContext *ctx, int32_t nargin) {
  if (nargin == 0) return pushEmptyStruct(ctx);
  if (nargin == 1) return relabelAsStruct(ctx);
  if (nargin & 1) return KRNErrTooFewArgin;
  const int32_t k = nargin / 2;
  double *ids = nullptr;
  int32_t rc = pushIdRow(ctx, k, &ids);
  if (rc != KRNOk) return rc;
  rc = internPairNames(ctx, k, 1, KRNErrWrongType, ids);
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, 0, 1);
    return rc;
  }
  dropPairNames(ctx, k);
  // [ids v1 .. vk]: the values packed, then named.
  KRN_RollObjectsN(ctx, k + 1, k);
  rc = KRN_MakeList(ctx, k, false, reinterpret_cast<const uint8_t *>(""), 0);
  if (rc != KRNOk) return rc;
  double *row = nullptr;
  int32_t m = 0, n = 0;
  KRN_GetMatrix(ctx, 1, &m, &n, &row, nullptr);
  nameElements(dataAt(ctx, 0), 0, sizeAt(ctx, 0), row, k);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_StructArray(KRNContext *ctx, int32_t nargin) {
  if (nargin == 0) return pushEmptyStruct(ctx);
  if (nargin & 1) return KRNErrTooFewArgin;
  const int32_t k = nargin / 2;
  uint32_t dimCount = 0;
  int32_t rc = checkStructArrayPairs(ctx, k, &dimCount);
  if (rc != KRNOk) return rc;
  double *ids = nullptr;
  rc = pushIdRow(ctx, k, &ids);
  if (rc != KRNOk) return rc;
  rc = internPairNames(ctx, k, 1, KRNErrWrongArgTypes, ids);
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, 0, 1);
    return rc;
  }
  dropPairNames(ctx, k);
  KRN_RollObjectsN(ctx, k + 1, k); // [ids v1 .. vk]
  // The cells side by side along a new last dim; a single one is joined with an empty list so
  // that a plain list becomes a cell array too.
  const int32_t D = static_cast<int32_t>(dimCount);
  if (k == 1) {
    rc = KRN_MakeList(ctx, 0, false, nullptr, 0);
    if (rc == KRNOk) rc = MS_cat(ctx, 2, D + 1);
  } else {
    rc = MS_cat(ctx, k, D + 1);
  }
  if (rc != KRNOk) return rc;
  int32_t p[kMaxHidden];
  p[0] = 3;
  p[1] = 1;
  for (int32_t i = 2; i < D; ++i) p[i] = i + 2;
  p[D] = 2;
  rc = inversePermute(ctx, p, D + 1);
  if (rc == KRNOk && isKind(descriptorAt(ctx, 0), KRNListPlain)) {
    // No element at all: an empty struct array of k fields.
    const int32_t empty[2] = {0, 0};
    rc = KRN_ReshapeCellArray(ctx, 2, empty);
  }
  if (rc != KRNOk) return rc;
  rc = ConvertStructCellArray(ctx, 0, 0);
  if (rc != KRNOk) return rc;
  double *row = nullptr;
  int32_t m = 0, n = 0;
  KRN_GetMatrix(ctx, 1, &m, &n, &row, nullptr);
  uint8_t *data = dataAt(ctx, 0);
  int32_t v[kMaxHidden];
  const uint32_t hk = readHidden(ctx, 0, v);
  if (v[hk - 1] != k) {
    v[hk - 1] = k; // zero structs: the field count is the number of pairs
    rc = writeHidden(ctx, 0, v, hk);
    if (rc != KRNOk) return rc;
    data = dataAt(ctx, 0);
  }
  nameElements(data, elementUnits(data, 0), sizeAt(ctx, 0), row, k);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// ---- Structs and cells ------------------------------------------------------------------------------

int32_t MS_struct2cell(KRNContext *ctx) {
  uint32_t *d = descriptorAt(ctx, 0);
  if (!isStructLike(d)) return KRNErrWrongArgTypes;
  uint8_t *data = dataAt(ctx, 0);
  for (uint64_t pos = 0; pos + 2 <= d[1]; pos += elementUnits(data, pos))
    elementAt(data, pos)->nameId = 0;
  int32_t rc = KRNOk;
  if (d[2] == KRNListStruct) {
    d[2] = KRNListPlain;
    const int32_t p[2] = {2, 1};
    rc = inversePermute(ctx, p, 2);
  } else {
    int32_t v[kMaxHidden];
    const int32_t n = static_cast<int32_t>(readHidden(ctx, 0, v)) - 1; // struct dims
    rc = ConvertStructCellArray(ctx, 0, 1);
    if (rc != KRNOk) return rc;
    // Cell (f, i, j, ...) is field f of struct (i, j, ...).
    int32_t p[kMaxHidden] = {3, 1, 2};
    for (int32_t i = 3; i <= n; ++i) p[i] = i + 1;
    rc = inversePermute(ctx, p, n + 1 > 3 ? n + 1 : 3);
  }
  if (rc == KRNOk && isKind(descriptorAt(ctx, 0), KRNListPlain)) {
    const int32_t empty[2] = {0, 0}; // nothing to hold: an empty cell array all the same
    rc = KRN_ReshapeCellArray(ctx, 2, empty);
  }
  return rc;
}

int32_t MS_cell2struct(KRNContext *ctx, int32_t nargin) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "EE[i");
  if (rc != KRNOk) return rc;
  int32_t dim = 1;
  if (nargin >= 3) {
    rc = KRN_PopInt(ctx, &dim);
    if (rc != KRNOk) return rc;
    if (dim < 1) return KRNErrBadDim;
  }
  // Field names: a cell array of names is read as the list of its elements.
  if (isKind(descriptorAt(ctx, 0), KRNListCell)) {
    rc = KRN_ReshapeCellArray(ctx, 0, nullptr);
    if (rc != KRNOk) return rc;
  }
  const int32_t nf = countElements(dataAt(ctx, 0), sizeAt(ctx, 0));
  double *ids = nullptr;
  rc = pushIdRow(ctx, nf, &ids);
  if (rc != KRNOk) return rc;
  const uint8_t *names = dataAt(ctx, 1);
  int32_t j = 0;
  for (uint64_t pos = 0; pos + 2 <= sizeAt(ctx, 1); pos += elementUnits(names, pos), ++j) {
    const KRNListElementHeader *h = elementAt(names, pos);
    int32_t id = 0;
    rc = internChars(ctx, h->flags, h->aux, names + 8 * (pos + 2), KRNErrWrongType, &id);
    if (rc != KRNOk) {
      KRN_RemoveObjects(ctx, 0, 1);
      return rc;
    }
    ids[j] = id;
  }
  KRN_RemoveObjects(ctx, 1, 1);
  KRN_RollObjectsN(ctx, 2, 1); // [ids cells]
  if (isKind(descriptorAt(ctx, 0), KRNListPlain)) {
    const int32_t n = countElements(dataAt(ctx, 0), sizeAt(ctx, 0));
    const int32_t row[2] = {n ? 1 : 0, n};
    rc = KRN_ReshapeCellArray(ctx, 2, row);
    if (rc != KRNOk) return rc;
  }
  int32_t v[kMaxHidden];
  const int32_t D = static_cast<int32_t>(readHidden(ctx, 0, v));
  const int32_t along = dim <= D ? v[dim - 1] : 1;
  if (along != nf) return KRNErrIncompatibleSize;
  // Every dim beyond the cells' own has length 1: the one after their last stands for them all.
  if (dim > D + 1) dim = D + 1;
  // The names' dim moves to position 2 and the others keep their order around it.
  int32_t p[kMaxHidden + 1];
  int32_t m = 0;
  if (dim == 1) {
    p[0] = 2, p[1] = 3, p[2] = 1, m = 3;
  } else if (dim == 2) {
    p[0] = 3, p[1] = 2, p[2] = 1, m = 3;
  } else {
    if (dim > KRNMaxCellDims) return KRNErrOutOfRangeArg;
    p[0] = 3, p[1] = 1;
    for (int32_t i = 4; i <= dim; ++i) p[i - 2] = i;
    p[dim - 1] = 2;
    m = dim;
  }
  for (; m < D; ++m) p[m] = m + 1;
  rc = inversePermute(ctx, p, m);
  if (rc == KRNOk && isKind(descriptorAt(ctx, 0), KRNListPlain)) {
    const int32_t empty[2] = {0, 0};
    rc = KRN_ReshapeCellArray(ctx, 2, empty);
  }
  if (rc == KRNOk) rc = ConvertStructCellArray(ctx, 0, 0);
  if (rc != KRNOk) return rc;
  const uint32_t hk = readHidden(ctx, 0, v);
  if (v[hk - 1] != nf) {
    // Only an array without elements can disagree: it keeps the names' count.
    v[hk - 1] = nf;
    rc = writeHidden(ctx, 0, v, hk);
    if (rc != KRNOk) return rc;
  }
  double *row = nullptr;
  int32_t rows = 0, cols = 0;
  KRN_GetMatrix(ctx, 1, &rows, &cols, &row, nullptr);
  uint8_t *data = dataAt(ctx, 0);
  nameElements(data, elementUnits(data, 0), sizeAt(ctx, 0), row, nf);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// ---- Field access ---------------------------------------------------------------------------------------

int32_t MS_GetField(KRNContext *ctx) {
  int32_t rc = checkStructOrObject(ctx, 2, "tS");
  if (rc != KRNOk) return rc;
  const int32_t id = findValue(ctx, 0);
  int64_t at = -1;
  rc = locateField(ctx, 1, id, &at);
  if (rc != KRNOk) return rc;
  if (at < 0) return KRNErrUndefinedField;
  const uint8_t *s = dataAt(ctx, 1);
  const KRNListElementHeader h = *elementAt(s, static_cast<uint64_t>(at));
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataExceeds(ctx, h.size)) return KRNErrDataOverflow;
  moveUnits(dataTopAddress(ctx), s + 8 * (at + 2), h.size);
  pushDescriptor(ctx, h.flags, h.size, h.aux);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t MS_SetField(KRNContext *ctx) {
  int32_t rc = checkStructOrObject(ctx, 3, "tS?");
  if (rc != KRNOk) return rc;
  int32_t id = 0;
  rc = internValue(ctx, 1, KRNErrWrongType, &id);
  if (rc != KRNOk) return rc;
  uint32_t *d = descriptorAt(ctx, 2);
  if (!isObjectKind(d[2])) {
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNSetStructField(ctx, id);
  }
  int64_t at = -1;
  rc = locateField(ctx, 2, id, &at);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  if (at >= 0) return replaceObjectField(ctx, at);
  // A new field goes after the object's last element, as on a struct.
  d = descriptorAt(ctx, 1);
  const uint32_t cls = d[2];
  d[2] = KRNListStruct;
  rc = KRNSetStructField(ctx, id);
  descriptorAt(ctx, rc == KRNOk ? 0 : 1)[2] = cls;
  return rc;
}

int32_t MS_RmField(KRNContext *ctx) {
  if (!isStructLike(descriptorAt(ctx, 1))) return KRNErrWrongArgTypes;
  const uint32_t *nd = descriptorAt(ctx, 0);
  const bool single = !isListFamily(nd[0]);
  if (single) {
    if (!KRN_IsCharArray(ctx, 0)) return KRNErrWrongType;
  } else {
    if (!isListOrCell(nd)) return KRNErrWrongType;
    const uint8_t *names = dataAt(ctx, 0);
    const uint64_t from = nd[2] == KRNListCell ? elementUnits(names, 0) : 0;
    for (uint64_t pos = from; pos + 2 <= nd[1]; pos += elementUnits(names, pos)) {
      const KRNListElementHeader *h = elementAt(names, pos);
      if (!isBinary(h->flags) || h->aux != KRNTagChar) return KRNErrWrongType;
    }
  }
  KRN_RollObjectsN(ctx, 2, 1); // [names s]
  uint32_t *d = descriptorAt(ctx, 0);
  const bool array = d[2] == KRNListStructArray;
  uint8_t *s = dataAt(ctx, 0);
  const uint64_t first = array ? elementUnits(s, 0) : 0;
  int32_t structs = 1;
  if (array) KRNGetCellArrayOrStruct(ctx, 0, 's', nullptr, nullptr, &structs, nullptr, nullptr);
  // The ids of the names, sorted in scratch, let one sweep remove every field; without room for
  // them, one sweep per name does it.
  const uint32_t *ld = descriptorAt(ctx, 1);
  const uint8_t *names = dataAt(ctx, 1);
  const uint64_t from = single || ld[2] != KRNListCell ? 0 : elementUnits(names, 0);
  const int32_t count = single ? 1 : countElements(names + 8 * from, static_cast<uint32_t>(ld[1] - from));
  int32_t *ids = nullptr;
  const bool sorted = KRN_GetTemporaryStorage(ctx, (count + 1) / 2, reinterpret_cast<void **>(&ids)) == KRNOk;
  int32_t removed = 0, held = 0;
  auto sweep = [&](const int32_t *list, int32_t n) {
    uint64_t write = first;
    for (uint64_t pos = first; pos + 2 <= d[1];) {
      const uint64_t units = elementUnits(s, pos);
      const int32_t id = elementAt(s, pos)->nameId;
      if (id != 0 && std::binary_search(list, list + n, id)) {
        ++removed;
      } else {
        if (write != pos) moveUnits(s + 8 * write, s + 8 * pos, units);
        write += units;
      }
      pos += units;
    }
    ctx->dataTop -= static_cast<uint32_t>(d[1] - write);
    d[1] = static_cast<uint32_t>(write);
  };
  auto take = [&](int32_t id) {
    if (id == 0) return;
    if (!sorted) {
      sweep(&id, 1);
      return;
    }
    ids[held++] = id;
  };
  if (single) {
    take(findValue(ctx, 1));
  } else {
    for (uint64_t pos = from; pos + 2 <= ld[1]; pos += elementUnits(names, pos)) {
      const KRNListElementHeader *h = elementAt(names, pos);
      int32_t id = 0;
      if (findChars(ctx, h->flags, h->aux, names + 8 * (pos + 2), &id)) take(id);
    }
  }
  if (sorted && held > 0) {
    std::sort(ids, ids + held);
    sweep(ids, held);
  }
  if (array && structs > 0 && removed > 0) {
    int32_t v[kMaxHidden];
    const uint32_t hk = readHidden(ctx, 0, v);
    if (hk > 0) {
      v[hk - 1] -= removed / structs;
      writeHidden(ctx, 0, v, hk); // the same size: cannot fail
    }
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_FieldNames(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, "T");
  if (rc != KRNOk) return rc;
  int32_t numel = 0, nfields = 0;
  KRNGetCellArrayOrStruct(ctx, 0, 's', nullptr, nullptr, &numel, &nfields, nullptr);
  const bool array = auxAt(ctx, 0) == KRNListStructArray;
  const int32_t count = numel > 0 ? nfields : 0;
  // The struct's data stays in place below the list that grows above it.
  const uint8_t *s = dataAt(ctx, 0);
  uint64_t pos = array ? elementUnits(s, 0) : 0;
  rc = KRN_MakeList(ctx, 0, false, nullptr, 0);
  for (int32_t k = 1; rc == KRNOk && k <= count; ++k, pos += elementUnits(s, pos)) {
    int32_t len = 0;
    const char *name = KRNNameAt(ctx, elementAt(s, pos)->nameId, &len);
    rc = KRN_PushString(ctx, name ? len : 0, reinterpret_cast<const uint8_t *>(name ? name : ""));
    if (rc == KRNOk) rc = KRN_MakeList(ctx, 1, true, nullptr, 0);
  }
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_OrderFields(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "t*");
  if (rc != KRNOk) return rc;
  const int32_t sDepth = nargin - 1;
  const int32_t n = countElements(dataAt(ctx, sDepth), sizeAt(ctx, sDepth));
  // [s order? offsets perm]
  rc = pushFieldOffsets(ctx, sDepth, n);
  if (rc != KRNOk) return rc;
  double *perm = nullptr;
  rc = KRN_PushMatrix(ctx, n, n > 0 ? 1 : 0, &perm, nullptr);
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, 0, 1);
    return rc;
  }
  rc = fillPermutation(ctx, nargin, sDepth + 2, n, perm);
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, 0, 2); // the arguments stay
    return rc;
  }
  // [s order? offsets perm new]: the fields are copied by position, so that a name given twice
  // keeps both of its fields.
  rc = pushEmptyStruct(ctx);
  for (int32_t k = 0; rc == KRNOk && k < n; ++k) {
    double *p = nullptr, *offsets = nullptr;
    int32_t m = 0, c = 0;
    KRN_GetMatrix(ctx, 1, &m, &c, &p, nullptr);
    KRN_GetMatrix(ctx, 2, &m, &c, &offsets, nullptr);
    rc = appendFieldCopy(ctx, sDepth + 3, static_cast<uint64_t>(offsets[static_cast<int32_t>(p[k]) - 1]));
  }
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 2, 1); // the offsets
  if (nargout >= 2) {
    KRN_RemoveObjects(ctx, 2, nargin);
  } else {
    KRN_RemoveObjects(ctx, 1, nargin + 1);
  }
  return KRNOk;
}

int32_t KRNFindObjectParent(KRNContext *ctx, const uint8_t *data, uint32_t size, uint32_t cls,
                            uint32_t wantedClass, int32_t *offset, int32_t *partSize) {
  if (wantedClass == cls) {
    *offset = 0;
    *partSize = static_cast<int32_t>(size);
    return KRNOk;
  }
  if (wantedClass == 0 || cls == 0) return KRNErrWrongType;
  // Depth-first over the leading embedded parents of each level; (position, end) pairs in the
  // free data stack.
  uint32_t bytes = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &scratch);
  const uint32_t capacity = bytes / 8;
  if (capacity < 2) return KRNErrDataOverflow;
  uint32_t *pairs = static_cast<uint32_t *>(scratch);
  uint32_t sp = 1;
  pairs[0] = 0;
  pairs[1] = size;
  while (sp > 0) {
    uint32_t *top = pairs + 2 * (sp - 1);
    const uint32_t pos = top[0], end = top[1];
    if (pos + 2 > end) {
      --sp;
      continue;
    }
    const KRNListElementHeader *h = elementAt(data, pos);
    const bool parent = isListFamily(h->flags) && isObjectKind(h->aux) &&
                        h->nameId == static_cast<int32_t>(h->aux) && pos + 2 + uint64_t{h->size} <= end;
    if (!parent) {
      --sp; // the first element that is no embedded parent ends the level
      continue;
    }
    top[0] = pos + 2 + h->size;
    if (h->aux == wantedClass) {
      *offset = static_cast<int32_t>(pos + 2);
      *partSize = static_cast<int32_t>(h->size);
      return KRNOk;
    }
    if (sp >= capacity) return KRNErrDataOverflow;
    pairs[2 * sp] = pos + 2;
    pairs[2 * sp + 1] = pos + 2 + h->size;
    ++sp;
  }
  return KRNErrUndefinedField;
}
