// Concatenation: the bracket forms [a, b] and [a; b], `horzcat`, `vertcat` and `cat`
// (`MS_cat`), the list joins (`MS_join`, `MS_PrependToList`), the alignment of struct
// fields (`KRNExpandStructArrayFields`) and a list of structs stacked into a struct array
// (`KRN_ListToStructArray`).
//
// Owns no memory. Numeric, char and logical values are joined directly; lists, cell arrays,
// structs and struct arrays are joined through int32 arrays of their element offsets, so one
// joining routine serves every kind. Rows of cells put below a cell array are appended in place
// (cells are stored row by row), so that a cell column of n rows written {a; b; ...} costs
// O(n), not O(n^2). Work values (field-name ids, aligned copies, offset
// arrays) are pushed above the arguments and removed with them, so that every address into
// the arguments stays valid while the result is built.
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;
using namespace krnarray;

namespace {

// ---- Field lists of structs and struct arrays ---------------------------------------------------

// The fields of a struct, or of the first struct of a struct array. An empty struct array keeps
// its field count but no names (known is false then).
struct FieldList {
  int32_t count;
  int32_t numel;
  const uint8_t *first; // header of the first field
  bool known;
};

FieldList fieldListOf(const uint32_t *desc, const uint8_t *data) {
  FieldList f{};
  void *first = nullptr;
  KRNGetCellArrayOrStructFromData(desc, data, 's', nullptr, nullptr, &f.numel, &f.count, &first);
  f.first = static_cast<const uint8_t *>(first);
  f.known = f.numel > 0 || f.count == 0;
  return f;
}

FieldList fieldListAt(KRNContext *ctx, int32_t depth) {
  return fieldListOf(descriptorAt(ctx, depth), dataAt(ctx, depth));
}

bool fieldsAre(const FieldList &f, const int32_t *ids, int32_t n) {
  if (f.count != n) return false;
  if (!f.known) return true;
  uint64_t pos = 0;
  for (int32_t i = 0; i < n; ++i, pos += elementUnits(f.first, pos))
    if (elementAt(f.first, pos)->nameId != ids[i]) return false;
  return true;
}

bool sameFields(const FieldList &a, const FieldList &b) {
  if (a.count != b.count) return false;
  if (!a.known || !b.known) return true;
  uint64_t pa = 0, pb = 0;
  for (int32_t i = 0; i < a.count; ++i) {
    if (elementAt(a.first, pa)->nameId != elementAt(b.first, pb)->nameId) return false;
    pa += elementUnits(a.first, pa);
    pb += elementUnits(b.first, pb);
  }
  return true;
}

// Unit offset of the field named id among the `count` fields starting at unit pos, or -1.
int64_t findField(const uint8_t *data, uint64_t pos, int32_t count, int32_t id) {
  for (int32_t j = 0; j < count; ++j, pos += elementUnits(data, pos))
    if (elementAt(data, pos)->nameId == id) return static_cast<int64_t>(pos);
  return -1;
}

// Pushes a copy of the struct or struct array (descriptor desc, data at value) whose fields are
// ids[0 .. n-1] in this order: copies of the element's fields of those names, or empty double
// arrays named by the id.
int32_t pushAlignedStruct(KRNContext *ctx, const uint32_t *desc, const uint8_t *value, const int32_t *ids,
                          int32_t n) {
  const uint32_t kind = desc[2];
  int32_t ndims = 0, numel = 0, nfields = 0;
  int32_t dims[kMaxDims] = {};
  void *first = nullptr;
  int32_t rc = KRNGetCellArrayOrStructFromData(desc, value, 's', &ndims, dims, &numel, &nfields, &first);
  if (rc != KRNOk) return rc;
  const uint8_t *data = static_cast<const uint8_t *>(first);
  const bool array = kind == KRNListStructArray;
  uint64_t total = array ? hiddenElementUnits(static_cast<uint32_t>(ndims) + 1) : 0;
  uint64_t pos = 0;
  for (int32_t e = 0; e < numel; ++e) {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t at = findField(data, pos, nfields, ids[i]);
      total += 2 + (at < 0 ? 0 : elementAt(data, static_cast<uint64_t>(at))->size);
    }
    for (int32_t j = 0; j < nfields; ++j) pos += elementUnits(data, pos);
  }
  if (static_cast<uint64_t>(ctx->descTop) + 3 > ctx->descCapacity) return KRNErrStackOverflow;
  if (total > 0xffffffffu || dataExceeds(ctx, total)) return KRNErrDataOverflow;
  uint8_t *to = dataTopAddress(ctx);
  if (array) {
    writeHiddenElement(to, static_cast<uint32_t>(ndims), dims, n);
    to += 8 * hiddenElementUnits(static_cast<uint32_t>(ndims) + 1);
  }
  pos = 0;
  for (int32_t e = 0; e < numel; ++e) {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t at = findField(data, pos, nfields, ids[i]);
      if (at < 0) {
        *reinterpret_cast<KRNListElementHeader *>(to) = KRNListElementHeader{0, 0, 0, ids[i]};
        to += 16;
        continue;
      }
      const uint64_t units = elementUnits(data, static_cast<uint64_t>(at));
      std::memcpy(to, data + 8 * static_cast<uint64_t>(at), 8 * static_cast<size_t>(units));
      to += 8 * units;
    }
    for (int32_t j = 0; j < nfields; ++j) pos += elementUnits(data, pos);
  }
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(total), kind);
  return KRNOk;
}

// The k operands of a concatenation: their data lies consecutively from unit `start`, the
// first deepest; `above` values have been pushed over them. Walking them keeps a running data
// position so that many operands cost linear time.
struct Operands {
  KRNContext *ctx;
  int32_t k;
  uint64_t start;
  const uint32_t *desc(int32_t i, int32_t above) const { return descriptorAt(ctx, k - 1 - i + above); }
  const uint8_t *data(uint64_t unit) const { return reinterpret_cast<const uint8_t *>(ctx->dataBase + unit); }
};

// Pushes an int32 row holding the union of the operands' field names, in order of first
// appearance when they are scanned from the last to the first; *n receives the number of
// names (the row may be longer). Operands whose names are unknown add none.
int32_t pushFieldUnion(const Operands &ops, int32_t *n) {
  KRNContext *ctx = ops.ctx;
  int64_t capacity = 0;
  uint64_t unit = ops.start;
  for (int32_t i = 0; i < ops.k; ++i) {
    const uint32_t *desc = ops.desc(i, 0);
    const FieldList f = fieldListOf(desc, ops.data(unit));
    if (f.known) capacity += f.count;
    unit += desc[1];
  }
  if (capacity > INT32_MAX) return KRNErrObjectTooLarge;
  const int32_t dims[2] = {capacity ? 1 : 0, static_cast<int32_t>(capacity)};
  void *p = nullptr;
  int32_t rc = KRN_PushIntArray(ctx, 2, dims, 4, false, &p);
  if (rc != KRNOk) return rc;
  int32_t *ids = static_cast<int32_t *>(p);
  int32_t count = 0;
  uint64_t end = unit;
  for (int32_t i = ops.k - 1; i >= 0; --i) {
    const uint32_t *desc = ops.desc(i, 1);
    end -= desc[1];
    const FieldList f = fieldListOf(desc, ops.data(end));
    if (!f.known) continue;
    uint64_t pos = 0;
    for (int32_t j = 0; j < f.count; ++j, pos += elementUnits(f.first, pos)) {
      const int32_t id = elementAt(f.first, pos)->nameId;
      bool seen = false;
      for (int32_t m = 0; m < count && !seen; ++m) seen = ids[m] == id;
      if (!seen) ids[count++] = id;
    }
  }
  *n = count;
  return KRNOk;
}

// ---- Joining list-family values -------------------------------------------------------------------

// Pushes the absolute offset arrays of the k values, in order, value i being described by
// source(i) = {descriptor, data unit} (called once per value, in order); joins them along d;
// builds the result from the joined offsets.
struct Source {
  const uint32_t *desc;
  uint64_t unit;
};

template <typename SourceOf>
int32_t joinThroughOffsets(KRNContext *ctx, int32_t k, int32_t d, int32_t nfields, SourceOf sourceOf) {
  for (int32_t i = 0; i < k; ++i) {
    const Source src = sourceOf(i);
    int32_t rc = pushElementOffsetsOf(ctx, src.desc, src.unit, true);
    if (rc != KRNOk) return rc;
  }
  int32_t rc = catArrays(ctx, k, d);
  if (rc != KRNOk) return rc;
  return pushFromElementOffsets(ctx, -1, 0, nfields);
}

// Joins the operands themselves (value i lies at depth k - 1 once i offset arrays are pushed).
int32_t joinOperands(const Operands &ops, int32_t d, int32_t nfields) {
  uint64_t unit = ops.start;
  return joinThroughOffsets(ops.ctx, ops.k, d, nfields, [&](int32_t i) {
    const Source src{ops.desc(i, i), unit};
    unit += src.desc[1];
    return src;
  });
}

// Lists and cell arrays at depths k-1 .. 0: a cell array replaces them.
int32_t catLists(KRNContext *ctx, int32_t k, int32_t d) {
  for (int32_t depth = 0; depth < k; ++depth) {
    const uint32_t *desc = descriptorAt(ctx, depth);
    if (!isListFamily(desc[0]) || (desc[2] != KRNListPlain && desc[2] != KRNListCell))
      return KRNErrWrongArgTypes;
  }
  const Operands ops{ctx, k, dataStartAt(ctx, k - 1)};
  int32_t rc = joinOperands(ops, d, -1);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1 + k);
  return KRNOk;
}

// Structs and struct arrays at depths k-1 .. 0: a struct array with their fields aligned
// replaces them. Values whose fields differ from the common list get aligned copies first.
int32_t catStructs(KRNContext *ctx, int32_t k, int32_t d) {
  for (int32_t depth = 0; depth < k; ++depth) {
    const uint32_t *desc = descriptorAt(ctx, depth);
    if (!isListFamily(desc[0]) || (desc[2] != KRNListStruct && desc[2] != KRNListStructArray))
      return KRNErrWrongArgTypes;
  }
  const Operands ops{ctx, k, dataStartAt(ctx, k - 1)};
  const uint64_t argsEnd = ctx->dataTop;
  // Aligned already when every operand has the same field count and every one whose names are
  // known has the same names.
  const FieldList last = fieldListAt(ctx, 0);
  FieldList named = last;
  bool aligned = true;
  uint64_t unit = ops.start;
  for (int32_t i = 0; i < k - 1 && aligned; ++i) {
    const uint32_t *desc = ops.desc(i, 0);
    const FieldList f = fieldListOf(desc, ops.data(unit));
    if (!named.known) named = f;
    aligned = f.count == last.count && sameFields(f, named);
    unit += desc[1];
  }
  int32_t rc = KRNOk;
  if (aligned) {
    rc = joinOperands(ops, d, last.count);
    if (rc != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 1 + k);
    return KRNOk;
  }
  int32_t n = 0;
  rc = pushFieldUnion(ops, &n);
  if (rc != KRNOk) return rc;
  const uint64_t idsUnit = argsEnd;
  const uint64_t copiesStart = ctx->dataTop;
  auto ids = [&]() {
    return reinterpret_cast<const int32_t *>(typedElements(reinterpret_cast<uint8_t *>(ctx->dataBase + idsUnit)));
  };
  // Aligned copies of the operands that need them, in order.
  int32_t copies = 0;
  unit = ops.start;
  for (int32_t i = 0; i < k; ++i) {
    const uint32_t *desc = ops.desc(i, 1 + copies);
    const uint64_t at = unit;
    unit += desc[1];
    if (fieldsAre(fieldListOf(desc, ops.data(at)), ids(), n)) continue;
    rc = pushAlignedStruct(ctx, desc, ops.data(at), ids(), n);
    if (rc != KRNOk) return rc;
    ++copies;
  }
  // Operand i is its copy when it needed one, else itself.
  uint64_t original = ops.start, copy = copiesStart;
  int32_t copiesBefore = 0;
  rc = joinThroughOffsets(ctx, k, d, n, [&](int32_t i) {
    const uint32_t *desc = ops.desc(i, 1 + copies + i);
    const uint64_t at = original;
    original += desc[1];
    if (fieldsAre(fieldListOf(desc, ops.data(at)), ids(), n)) return Source{desc, at};
    const Source src{descriptorAt(ctx, copies - 1 - copiesBefore + i), copy};
    copy += src.desc[1];
    ++copiesBefore;
    return src;
  });
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1 + copies + 1 + k);
  return KRNOk;
}

bool isPlainOrCell(const uint32_t *desc) {
  return isListFamily(desc[0]) && (desc[2] == KRNListPlain || desc[2] == KRNListCell);
}

constexpr int32_t kNotRows = -1; // appendRows: not its case; the general join does it

// Rows and columns of a nonempty list (one row) or two-dimensional cell array, and the units of
// its hidden dims element (0 for a list). False for any other value. With `counted`, a cell
// array's elements are counted against its dims; else its dims are trusted.
bool cellRows(const uint32_t *desc, const uint8_t *data, bool counted, int32_t *rows,
              int32_t *cols, uint32_t *hidden) {
  if (!isPlainOrCell(desc) || desc[1] < 2) return false;
  if (desc[2] == KRNListPlain) {
    *rows = 1;
    *cols = countElements(data, desc[1]);
    *hidden = 0;
    return true;
  }
  const KRNListElementHeader *h = elementAt(data, 0);
  uint32_t k = 0;
  const int32_t *dims = hiddenValues(data, &k);
  if (h->size + 2u != hiddenElementUnits(2) || k != 2 || dims[0] < 1 || dims[1] < 1) return false;
  *rows = dims[0];
  *cols = dims[1];
  *hidden = hiddenElementUnits(2);
  if (!counted) return true;
  const int64_t cells = static_cast<int64_t>(*rows) * *cols;
  return countElements(data + 8 * size_t{*hidden}, desc[1] - *hidden) == cells;
}

// [a; b] with a a list or cell array of r x c cells and b a list or cell array of rows of c
// cells: b's cells follow a's in place and a's dims grow, which is what the general join
// builds, at the cost of b alone (a list a gets its dims element once). kNotRows otherwise.
int32_t appendRows(KRNContext *ctx) {
  const uint32_t *da = descriptorAt(ctx, 1);
  const uint32_t *db = descriptorAt(ctx, 0);
  const uint64_t startA = dataStartAt(ctx, 1);
  const uint64_t startB = startA + da[1];
  uint8_t *base = reinterpret_cast<uint8_t *>(ctx->dataBase);
  int32_t ra = 0, ca = 0, rb = 0, cb = 0;
  uint32_t hiddenA = 0, hiddenB = 0;
  if (!cellRows(da, base + 8 * startA, false, &ra, &ca, &hiddenA) ||
      !cellRows(db, base + 8 * startB, true, &rb, &cb, &hiddenB) || ca != cb ||
      rb > INT32_MAX - ra)
    return kNotRows;
  const uint32_t hidden = hiddenElementUnits(2);
  const uint64_t cellsB = db[1] - hiddenB;
  const uint64_t total = hidden + (da[1] - hiddenA) + cellsB;
  if (total > 0xffffffffu || startA + total > ctx->dataCapacity) return kNotRows;
  moveUnits(base + 8 * (startB + hidden - hiddenA), base + 8 * (startB + hiddenB), cellsB);
  if (hiddenA == 0) moveUnits(base + 8 * (startA + hidden), base + 8 * startA, da[1]);
  const int32_t dims[2] = {ra + rb, ca};
  writeHiddenElement(base + 8 * startA, 2, dims, -1);
  ctx->descTop -= 3;
  ctx->dataTop = static_cast<uint32_t>(startA + total);
  uint32_t *d = ctx->descBase + ctx->descTop - 3;
  d[0] = KRNFlagList;
  d[1] = static_cast<uint32_t>(total);
  d[2] = KRNListCell;
  return KRNOk;
}

} // namespace

int32_t KRNExpandStructArrayFields(KRNContext *ctx, const int32_t *ids, int32_t n) {
  const uint32_t *desc = descriptorAt(ctx, 0);
  if (!isListFamily(desc[0]) || (desc[2] != KRNListStruct && desc[2] != KRNListStructArray))
    return KRNErrWrongType;
  if (fieldsAre(fieldListAt(ctx, 0), ids, n)) return KRNOk;
  int32_t rc = pushAlignedStruct(ctx, descriptorAt(ctx, 0), dataAt(ctx, 0), ids, n);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_cat(KRNContext *ctx, int32_t n, int32_t dim) {
  int32_t k = n;
  int32_t d = dim;
  if (dim < 0) {
    if (n < 1) return KRNErrTooFewArgin;
    int32_t rc = KRN_GetInt(ctx, n - 1, &d);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
    k = n - 1;
  }
  if (d < 1 || d > kMaxDims) return KRNErrBadDim;
  if (k <= 0) {
    KRN_RemoveObjects(ctx, 0, n);
    return KRN_PushEmptyArray(ctx);
  }
  if (k == 1) {
    KRN_RemoveObjects(ctx, 1, n - 1);
    return KRNOk;
  }
  if (n == 2 && d == 1) {
    const int32_t rc = appendRows(ctx);
    if (rc != kNotRows) return rc;
  }
  const uint32_t *last = descriptorAt(ctx, 0);
  int32_t rc = KRNOk;
  if (isListFamily(last[0])) {
    if (last[2] == KRNListPlain || last[2] == KRNListCell)
      rc = catLists(ctx, k, d - 1);
    else if (last[2] == KRNListStruct || last[2] == KRNListStructArray)
      rc = catStructs(ctx, k, d - 1);
    else
      return KRNErrWrongArgTypes;
  } else {
    for (int32_t depth = 0; depth < k; ++depth)
      if (!isNumericValue(ctx, depth)) return KRNErrWrongArgTypes;
    rc = catArrays(ctx, k, d - 1);
  }
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, n - k);
  return KRNOk;
}

int32_t MS_join(KRNContext *ctx, int32_t n) {
  if (n <= 0) {
    if (static_cast<uint64_t>(ctx->descTop) + 3 > ctx->descCapacity) return KRNErrStackOverflow;
    pushDescriptor(ctx, KRNFlagList, 0, KRNListPlain);
    return KRNOk;
  }
  for (int32_t depth = 0; depth < n; ++depth)
    if (!isPlainOrCell(descriptorAt(ctx, depth))) return KRNErrWrongArgTypes;
  // The values' data is contiguous; slide each one down over the hidden dims elements of the
  // cell arrays before it (and its own), deepest first.
  const uint64_t start = dataStartAt(ctx, n - 1);
  uint64_t read = start, write = start;
  uint8_t *base = reinterpret_cast<uint8_t *>(ctx->dataBase);
  for (int32_t depth = n - 1; depth >= 0; --depth) {
    const uint32_t *desc = descriptorAt(ctx, depth);
    const uint64_t units = desc[1];
    const uint64_t hidden = desc[2] == KRNListCell && units >= 2 ? elementUnits(base + 8 * read, 0) : 0;
    moveUnits(base + 8 * write, base + 8 * (read + hidden), units - hidden);
    write += units - hidden;
    read += units;
  }
  ctx->descTop -= 3 * static_cast<uint32_t>(n);
  ctx->dataTop = static_cast<uint32_t>(start);
  pushDescriptor(ctx, KRNFlagList, static_cast<uint32_t>(write - start), KRNListPlain);
  return KRNOk;
}

int32_t MS_PrependToList(KRNContext *ctx, int32_t n) {
  if (n < 1) return KRNErrTooFewArgin;
  if (!isPlainOrCell(descriptorAt(ctx, 0))) return KRNErrWrongArgTypes;
  KRN_RollObjectsN(ctx, n, n - 1);
  int32_t rc = KRN_MakeList(ctx, n - 1, false, nullptr, 0);
  if (rc != KRNOk) return rc;
  KRN_RollObjectsN(ctx, 2, 1);
  return MS_join(ctx, 2);
}

namespace {

// Fields of a struct element (its name ids in order) compared with those of another.
bool sameFieldNames(const uint8_t *a, uint32_t aUnits, const uint8_t *b, uint32_t bUnits) {
  uint64_t pa = 0, pb = 0;
  while (pa + 2 <= aUnits && pb + 2 <= bUnits) {
    if (elementAt(a, pa)->nameId != elementAt(b, pb)->nameId) return false;
    pa += elementUnits(a, pa);
    pb += elementUnits(b, pb);
  }
  return pa + 2 > aUnits && pb + 2 > bUnits;
}

} // namespace

// Only lists or cell arrays of structs qualify. Zero structs give a struct without fields and
// one struct stays itself. Structs whose fields agree in names and order are stacked into an
// n x 1 struct array here, in place; structs whose fields differ in order are concatenated by
// MS_cat, which aligns their fields.
int32_t KRN_ListToStructArray(KRNContext *ctx) {
  const auto unitAddress = [ctx](uint64_t unit) { return reinterpret_cast<uint8_t *>(ctx->dataBase + unit); };
  uint32_t *d = descriptorAt(ctx, 0);
  if (!isListFamily(d[0]) || (d[2] != KRNListPlain && d[2] != KRNListCell)) return KRNErrWrongType;
  const uint32_t units = d[1];
  const uint64_t listStart = ctx->dataTop - units;
  const uint8_t *data = unitAddress(listStart);
  uint64_t pos = 0;
  if (d[2] == KRNListCell) {
    if (units < 2) return KRNErrWrongType;
    pos = elementUnits(data, 0);
  }
  const uint64_t firstStruct = pos;
  int32_t n = 0, nfields = 0;
  bool aligned = true;
  uint64_t structUnits = 0;
  for (; pos + 2 <= units; pos += elementUnits(data, pos), ++n) {
    const KRNListElementHeader *h = elementAt(data, pos);
    if (!isListFamily(h->flags) || h->aux != KRNListStruct) return KRNErrWrongType;
    const uint8_t *fields = data + 8 * (pos + 2);
    if (n == 0) {
      nfields = countElements(fields, h->size);
    } else if (aligned) {
      const KRNListElementHeader *h0 = elementAt(data, firstStruct);
      aligned = sameFieldNames(data + 8 * (firstStruct + 2), h0->size, fields, h->size);
    }
    structUnits += h->size;
  }
  if (n == 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0);
  }
  if (n == 1) return KRN_ExplodeList(ctx, nullptr);
  if (!aligned) {
    // Fields in different orders: the concatenation built-in aligns them.
    int32_t count = 0;
    int32_t rc = KRN_ExplodeList(ctx, &count);
    if (rc != KRNOk) return rc;
    return MS_cat(ctx, count, 1);
  }
  const uint32_t hidden = hiddenElementUnits(3);
  if (listStart + hidden + structUnits > ctx->dataCapacity) return KRNErrDataOverflow;
  // Close up the element headers, then open room for the hidden dims element in front.
  uint64_t write = listStart;
  for (pos = firstStruct; pos + 2 <= units;) {
    const uint32_t size = elementAt(unitAddress(listStart), pos)->size;
    moveUnits(unitAddress(write), unitAddress(listStart + pos + 2), size);
    write += size;
    pos += 2 + static_cast<uint64_t>(size);
  }
  moveUnits(unitAddress(listStart + hidden), unitAddress(listStart), structUnits);
  const int32_t dims[2] = {n, 1};
  writeHiddenElement(unitAddress(listStart), 2, dims, nfields);
  d[0] = (d[0] & ~static_cast<uint32_t>(KRNFlagKindMask)) | KRNFlagList;
  d[1] = static_cast<uint32_t>(hidden + structUnits);
  d[2] = KRNListStructArray;
  ctx->dataTop = static_cast<uint32_t>(listStart + hidden + structUnits);
  return KRNOk;
}
