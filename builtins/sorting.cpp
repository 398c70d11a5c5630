// `sort` (`MS_sort`) and `unique` (`MS_unique`), with the element comparators they hand to the
// runtime's Shell-sort kernels (runtime/shell_sort.h).
//
// Everything is sorted in place in the argument's own storage: real doubles directly, complex
// doubles by squared moduli written into the free data-stack room above the top, every other
// class (single, integer, char, logical) through an int32 index array sorted by a comparator in
// `KRNTemporaryStorage` (index words, then a copy area through which the elements are written
// back in order). Lists of strings are ordered by rotations of the stack top, never copied.
// Sorting is Shell sort with gaps 1, 4, 13, ... (h = 3h + 1), made stable by explicit tie-breaks
// on the input position (long real doubles go through a radix sort that leaves exactly the same
// result wherever it can promise so: in the free room above the top when it is large enough,
// else in the array's own storage); NaN ends after every number in both directions, and a
// descending sort is the reversed comparison (equal values keep their input order). Nothing here keeps state;
// addresses into the data stack are fetched again after every call that may move data.
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/fused_variants.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/lists.h"
#include "runtime/radix_sort.h"
#include "runtime/shell_sort.h"
#include "runtime/value_stack.h"

using krnarray::ArrayClass;
using krnarray::NumericArray;

namespace {

// ---- Comparators ------------------------------------------------------------------------------

struct ShellSortCompareData {
  const void *data;  // element 0 of the slice
  const void *im;    // imaginary plane of a complex single, or null
  uint8_t ascending; // 1 for an ascending sort: NaN then ranks after numbers in both orders
  int32_t stride;    // item k is element k * stride
};

template <typename T> int32_t compareInts(int32_t i, int32_t j, void *p) {
  const auto *d = static_cast<const ShellSortCompareData *>(p);
  const T *x = static_cast<const T *>(d->data);
  const T a = x[static_cast<int64_t>(i) * d->stride], b = x[static_cast<int64_t>(j) * d->stride];
  return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t CompareUInt8Fn(int32_t i, int32_t j, void *d) { return compareInts<uint8_t>(i, j, d); }
int32_t CompareInt8Fn(int32_t i, int32_t j, void *d) { return compareInts<int8_t>(i, j, d); }
int32_t CompareUInt16Fn(int32_t i, int32_t j, void *d) { return compareInts<uint16_t>(i, j, d); }
int32_t CompareInt16Fn(int32_t i, int32_t j, void *d) { return compareInts<int16_t>(i, j, d); }
int32_t CompareUInt32Fn(int32_t i, int32_t j, void *d) { return compareInts<uint32_t>(i, j, d); }
int32_t CompareInt32Fn(int32_t i, int32_t j, void *d) { return compareInts<int32_t>(i, j, d); }
// 64-bit values: comparing the whole words orders them as high words (with the sign) and then
// low words unsigned.
int32_t CompareUInt64Fn(int32_t i, int32_t j, void *d) { return compareInts<uint64_t>(i, j, d); }
int32_t CompareInt64Fn(int32_t i, int32_t j, void *d) { return compareInts<int64_t>(i, j, d); }

float singleKey(const ShellSortCompareData *d, int32_t i) {
  const int64_t k = static_cast<int64_t>(i) * d->stride;
  const float re = static_cast<const float *>(d->data)[k];
  if (!d->im) return re;
  const float im = static_cast<const float *>(d->im)[k];
  return std::fma(re, re, im * im);
}

int32_t compareSingles(int32_t i, int32_t j, void *p) {
  const auto *d = static_cast<const ShellSortCompareData *>(p);
  const float a = singleKey(d, i), b = singleKey(d, j);
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na && nb) return 0;
  if (nb) return d->ascending ? -1 : 1;
  return d->ascending ? 1 : -1;
}

// The comparison of singles in the variant the processor takes, chosen once for a whole sort.
ShellSortCompareFn singleComparator() {
#if ZR_FUSED_VARIANTS
  return fused::useInstructions() ? &fused::withInstructions<compareSingles, int32_t, int32_t, void *>
                                  : &fused::withLibrary<compareSingles, int32_t, int32_t, void *>;
#else
  return compareSingles;
#endif
}

// keys[k] = re^2 + im^2 of element k * stride (the second square rounded, the sum fused).
void squaredModuli(const double *re, const double *im, int64_t stride, int64_t n, double *keys) {
  for (int64_t k = 0; k < n; ++k) {
    const double r = re[k * stride], m = im[k * stride];
    keys[k] = std::fma(r, r, m * m);
  }
}

// Code units of the char array whose data starts at unit `start` of the data stack (its count
// in *n, the product of its dims).
const uint16_t *stringFrom(KRNContext *ctx, uint32_t start, int32_t *n) {
  uint8_t *data = reinterpret_cast<uint8_t *>(ctx->dataBase + start);
  const uint32_t *h = krn::typedHeader(data);
  int64_t count = 1;
  for (uint32_t k = 0; k < h[1]; ++k) count *= h[2 + k];
  *n = static_cast<int32_t>(count);
  return reinterpret_cast<const uint16_t *>(krn::typedElements(data));
}

// Code-unit order, a prefix first.
int32_t compareStrings(const uint16_t *a, int32_t na, const uint16_t *b, int32_t nb) {
  const int32_t m = na < nb ? na : nb;
  for (int32_t k = 0; k < m; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Items are the strings at depths i + 1 and j + 1 (the index array lies on top of them); their
// data starts are looked up in a table kept beside the index words, so that a comparison costs
// no walk down the stack. The result is reversed: the sorted index runs from the largest string
// down, and the list is rebuilt from the deepest value, which reverses it again.
struct StringItems {
  KRNContext *ctx;
  const uint32_t *start; // data start (units from the data base) of item i
};

int32_t CompareStrFn(int32_t i, int32_t j, void *p) {
  const auto *items = static_cast<const StringItems *>(p);
  int32_t na = 0, nb = 0;
  const uint16_t *a = stringFrom(items->ctx, items->start[i], &na);
  const uint16_t *b = stringFrom(items->ctx, items->start[j], &nb);
  return -compareStrings(a, na, b, nb);
}

ShellSortCompareFn comparatorFor(const NumericArray &x) {
  if (x.klass == ArrayClass::Single) return singleComparator();
  switch (x.elsize) {
  case 1: return x.isUnsigned ? CompareUInt8Fn : CompareInt8Fn;
  case 2: return x.isUnsigned ? CompareUInt16Fn : CompareInt16Fn;
  case 4: return x.isUnsigned ? CompareUInt32Fn : CompareInt32Fn;
  default: return x.isUnsigned ? CompareUInt64Fn : CompareInt64Fn;
  }
}

// ---- Stack helpers ----------------------------------------------------------------------------

void popTop(KRNContext *ctx, int32_t n) { KRN_RemoveObjects(ctx, 0, n); }

bool isList(KRNContext *ctx, int32_t depth) { return krn::isListFamily(krn::flagsAt(ctx, depth)); }

// The numeric array at depth, refusing other values with 43.
int32_t readSortable(KRNContext *ctx, int32_t depth, NumericArray *x) {
  return krnarray::readNumericArray(ctx, depth, x);
}

double *planeOf(uint8_t *p) { return reinterpret_cast<double *>(p); }

// Writes a slice of a single, integer, char or logical array back in the order of index through
// the copy area (both planes of a complex single).
void permuteSlice(const NumericArray &x, int64_t base, int64_t stride, int32_t len, const int32_t *index,
                  uint8_t *copy) {
  const size_t es = x.elsize;
  uint8_t *planes[2] = {x.re, x.im};
  for (uint8_t *plane : planes) {
    if (!plane) continue;
    uint8_t *first = plane + static_cast<size_t>(base) * es;
    for (int32_t k = 0; k < len; ++k)
      std::memcpy(copy + k * es, first + static_cast<size_t>(index[k]) * static_cast<size_t>(stride) * es, es);
    for (int32_t k = 0; k < len; ++k) std::memcpy(first + static_cast<size_t>(k) * static_cast<size_t>(stride) * es, copy + k * es, es);
  }
}

// ---- sort of numeric arrays -------------------------------------------------------------------

// Real doubles, with their positions when given: by a radix sort wherever it promises the Shell
// sort's very result (the stable one where room of bytes bytes holds its scratch, else the one
// in place), else by the Shell sort itself.
void sortDoubles(double *x, double *positions, int32_t len, int32_t stride, int32_t desc, void *room,
                 uint32_t bytes) {
  if (RadixSortDoubles(x, positions, len, stride, desc, static_cast<double *>(room), bytes / 8)) return;
  if (RadixSortDoublesInPlace(x, positions, len, stride, desc)) return;
  if (positions) ShellSort2(x, positions, len, stride, desc);
  else ShellSort1(x, len, stride, desc);
}

// Sorts every slice of the array on top along dim; positions, when given, is a double array of
// the same size filled with the positions along dim, moved with the elements.
int32_t sortSlices(KRNContext *ctx, const NumericArray &x, int32_t dim, bool descending, double *positions) {
  int64_t out[3] = {1, 1, 1};
  krnarray::arrayAlongDim(x.ndims, x.dims, &dim, out);
  const int64_t outer = out[0], inner = out[1];
  const int32_t len = static_cast<int32_t>(out[2]);
  if (positions)
    for (int64_t o = 0; o < outer; ++o)
      for (int64_t a = 0; a < len; ++a)
        for (int64_t i = 0; i < inner; ++i) positions[(o * len + a) * inner + i] = static_cast<double>(a + 1);
  if (x.numel == 0 || len < 2) return KRNOk;
  const int32_t desc = descending ? 1 : 0;
  const int32_t stride = static_cast<int32_t>(inner);
  if (x.klass == ArrayClass::Double && !x.im) {
    double *re = planeOf(x.re);
    uint32_t bytes = 0;
    void *room = nullptr;
    KRN_GetAllTemporaryStorage(ctx, &bytes, &room);
    for (int64_t o = 0; o < outer; ++o)
      for (int64_t i = 0; i < inner; ++i) {
        const int64_t base = o * len * inner + i;
        sortDoubles(re + base, positions ? positions + base : nullptr, len, stride, desc, room, bytes);
      }
    return KRNOk;
  }
  if (x.klass == ArrayClass::Double) {
    uint32_t bytes = 0;
    void *room = nullptr;
    KRN_GetAllTemporaryStorage(ctx, &bytes, &room);
    if (bytes / 8 <= static_cast<uint32_t>(len)) return KRNErrDataOverflow;
    double *keys = static_cast<double *>(room);
    double *re = planeOf(x.re), *im = planeOf(x.im);
    for (int64_t o = 0; o < outer; ++o)
      for (int64_t i = 0; i < inner; ++i) {
        const int64_t base = o * len * inner + i;
        fused::call<squaredModuli>(static_cast<const double *>(re + base), static_cast<const double *>(im + base), inner,
                                   len, keys);
        ShellSort4(keys, re + base, im + base, positions ? positions + base : nullptr, len, stride, desc);
      }
    return KRNOk;
  }
  void *room = nullptr;
  const int32_t rc = KRN_GetTemporaryStorage(ctx, 2 * len, &room);
  if (rc != KRNOk) return rc;
  int32_t *index = static_cast<int32_t *>(room);
  uint8_t *copy = static_cast<uint8_t *>(room) + 8 * static_cast<size_t>(len);
  const ShellSortCompareFn cmp = comparatorFor(x);
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t i = 0; i < inner; ++i) {
      const int64_t base = o * len * inner + i;
      ShellSortCompareData d{x.re + base * x.elsize, x.im ? x.im + base * x.elsize : nullptr,
                             static_cast<uint8_t>(descending ? 0 : 1), stride};
      ShellSortFn(len, cmp, index, &d, desc);
      permuteSlice(x, base, inner, len, index, copy);
      if (positions)
        for (int32_t k = 0; k < len; ++k) positions[base + k * inner] = index[k] + 1.0;
    }
  return KRNOk;
}

// ---- Lists of strings -------------------------------------------------------------------------

// Explodes the list on top and checks that every element is a char array: 43 otherwise.
int32_t explodeStrings(KRNContext *ctx, int32_t *n) {
  int32_t rc = KRN_ExplodeList(ctx, n);
  if (rc != KRNOk) return rc;
  for (int32_t k = 0; k < *n; ++k)
    if (!KRN_IsCharArray(ctx, k)) return KRNErrWrongType;
  return KRNOk;
}

// The n exploded strings on top are ordered by an index array sorted with CompareStrFn; with
// positions, a 1 x n row of their 1-based input positions is placed below them. On return the
// string of sorted position m lies at depth m (the list order is the deepest first). fill, when
// given, receives the same input positions in list order instead of a new row.
int32_t orderStrings(KRNContext *ctx, int32_t n, bool descending, bool positions, double *fill) {
  double *scratch = nullptr;
  int32_t rc = KRN_PushMatrix(ctx, n, 1, &scratch, nullptr);
  if (rc != KRNOk) return rc;
  int32_t *index = reinterpret_cast<int32_t *>(scratch);
  // The second half of the scratch holds the data starts of the items, deepest last.
  uint32_t *starts = reinterpret_cast<uint32_t *>(scratch) + n;
  uint32_t unit = ctx->dataTop - krn::sizeAt(ctx, 0);
  for (int32_t i = 0; i < n; ++i) {
    unit -= krn::sizeAt(ctx, i + 1);
    starts[i] = unit;
  }
  StringItems items{ctx, starts};
  ShellSortFn(n, CompareStrFn, index, &items, descending ? 1 : 0);
  if (fill)
    for (int32_t p = 0; p < n; ++p) fill[p] = n - index[n - 1 - p];
  if (positions) {
    double *pos = nullptr;
    if ((rc = KRN_PushMatrix(ctx, 1, n, &pos, nullptr)) != KRNOk) return rc;
    index = reinterpret_cast<int32_t *>(krn::dataAt(ctx, 1));
    for (int32_t p = 0; p < n; ++p) pos[p] = n - index[n - 1 - p];
    KRN_RollObjectsN(ctx, n + 2, n + 1);
  }
  index = reinterpret_cast<int32_t *>(krn::dataAt(ctx, 0));
  popTop(ctx, 1);
  // From here on the index lies above the data top; rotations move only values below it.
  for (int32_t m = n - 1; m >= 1; --m) {
    const int32_t at = index[m];
    KRN_RollObjectsN(ctx, m + 1, m - at);
    for (int32_t k = 0; k < m; ++k) index[k] = (m + index[k] - at) % (m + 1);
  }
  return KRNOk;
}

int32_t sortList(KRNContext *ctx, int32_t nargin, int32_t nargout, bool descending) {
  if (nargin > 2) return KRNErrTooManyArgin;
  if (nargin == 2) return KRNErrWrongType;
  int32_t n = 0;
  int32_t rc = explodeStrings(ctx, &n);
  if (rc != KRNOk) return rc;
  if ((rc = orderStrings(ctx, n, descending, nargout >= 2, nullptr)) != KRNOk) return rc;
  return KRN_MakeList(ctx, n, false, nullptr, 0);
}

// ---- unique -----------------------------------------------------------------------------------

struct UniqueOutputs {
  double *i = nullptr; // first-occurrence positions (nargout >= 2), at depth 1 below x
  double *j = nullptr; // value numbers of the elements (nargout 3), at depth 2
};

// Cuts the position row at depth 1 (below b on top) to count entries, keeping its data.
int32_t cutPositions(KRNContext *ctx, int32_t count) {
  KRN_RollObjectsN(ctx, 2, 1);
  const double *old = reinterpret_cast<const double *>(krn::dataAt(ctx, 0));
  popTop(ctx, 1);
  double *row = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, count ? 1 : 0, count, &row, nullptr);
  if (rc != KRNOk) return rc;
  if (count) std::memmove(row, old, 8 * static_cast<size_t>(count));
  KRN_RollObjectsN(ctx, 2, 1);
  return KRNOk;
}

// Turns the double array on top into a plain matrix of cols columns in place (the n-D header,
// if any, removed and the planes slid down over it).
void reshapeTopDouble(KRNContext *ctx, const NumericArray &x, uint32_t cols) {
  uint32_t *desc = krn::descriptorAt(ctx, 0);
  uint8_t *data = krn::dataAt(ctx, 0);
  const size_t bytes = 8 * static_cast<size_t>(x.numel);
  if (x.re != data) {
    std::memmove(data, x.re, bytes);
    if (x.im) std::memmove(data + bytes, x.im, bytes);
  }
  const uint32_t units = x.numel * (x.im ? 2u : 1u);
  const uint32_t oldUnits = desc[1];
  desc[0] = (desc[0] & ~uint32_t{KRNFlagKindMask}) | (x.im ? uint32_t{KRNFlagComplex} : 0u);
  desc[1] = units;
  desc[2] = cols;
  ctx->dataTop -= oldUnits - units;
}

// Shrinks the plain double matrix on top (a row or a column) to count elements.
void shrinkTopDouble(KRNContext *ctx, uint32_t count, bool complex) {
  uint32_t *desc = krn::descriptorAt(ctx, 0);
  const uint32_t units = count * (complex ? 2u : 1u);
  ctx->dataTop -= desc[1] - units;
  desc[1] = units;
  if (desc[2] > 1) desc[2] = count;
}

int32_t uniqueDouble(KRNContext *ctx, NumericArray &x, const UniqueOutputs &out) {
  const uint32_t n = x.numel;
  const bool row = x.ndims == 2 && x.dims[0] == 1;
  reshapeTopDouble(ctx, x, row ? n : 1);
  double *re = planeOf(krn::dataAt(ctx, 0));
  double *im = x.im ? re + n : nullptr;
  if (out.i)
    for (uint32_t k = 0; k < n; ++k) out.i[k] = k + 1.0;
  const int32_t len = static_cast<int32_t>(n);
  double *keys = nullptr;
  if (!im) {
    uint32_t bytes = 0;
    void *room = nullptr;
    KRN_GetAllTemporaryStorage(ctx, &bytes, &room);
    sortDoubles(re, out.i, len, 1, 0, room, bytes);
  } else {
    uint32_t bytes = 0;
    void *room = nullptr;
    KRN_GetAllTemporaryStorage(ctx, &bytes, &room);
    if (bytes / 8 <= n) return -KRNErrDataOverflow;
    keys = static_cast<double *>(room);
    fused::call<squaredModuli>(static_cast<const double *>(re), static_cast<const double *>(im), int64_t{1},
                               static_cast<int64_t>(n), keys);
    ShellSort4(keys, re, im, out.i, len, 1, 0);
  }
  // An element is dropped when it equals a kept value: for reals the last one; for complex
  // values any kept one of the same modulus (equal moduli may interleave distinct values).
  uint32_t kept = 0, runStart = 0;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t match = kept; // none
    if (!im) {
      if (kept > 0 && re[k] == re[kept - 1]) match = kept - 1;
    } else {
      if (k == 0 || !(keys[k] == keys[k - 1])) runStart = kept;
      for (uint32_t m = runStart; m < kept && match == kept; ++m)
        if (re[m] == re[k] && im[m] == im[k]) match = m;
    }
    const double position = out.i ? out.i[k] : 0;
    if (match == kept) {
      re[kept] = re[k];
      if (im) im[kept] = im[k];
      if (out.i) out.i[kept] = position;
      ++kept;
    }
    if (out.j) out.j[static_cast<uint32_t>(position) - 1] = match + 1.0;
  }
  if (im) std::memmove(re + kept, im, 8 * static_cast<size_t>(kept));
  shrinkTopDouble(ctx, kept, im != nullptr);
  return static_cast<int32_t>(kept);
}

// True when elements a and b of x (single, integer, char or logical) are the same value: for
// singles numerically (NaN never equals), for the others bit for bit.
bool sameElement(const NumericArray &x, uint32_t a, uint32_t b) {
  if (x.klass == ArrayClass::Single) {
    const float *re = reinterpret_cast<const float *>(x.re);
    const float *im = reinterpret_cast<const float *>(x.im);
    return re[a] == re[b] && (!im || im[a] == im[b]);
  }
  return std::memcmp(x.re + a * x.elsize, x.re + b * x.elsize, x.elsize) == 0;
}

// In the sorted x, the earlier element that element k repeats, or -1: its predecessor for every
// class but complex singles, whose equal values may be separated by others of the same modulus
// (from runStart, the first element of k's modulus, on).
int64_t repeatedElement(const NumericArray &x, uint32_t k, uint32_t runStart) {
  if (k == 0) return -1;
  if (!(x.klass == ArrayClass::Single && x.im)) return sameElement(x, k, k - 1) ? int64_t{k} - 1 : -1;
  for (uint32_t m = runStart; m < k; ++m)
    if (sameElement(x, k, m)) return m;
  return -1;
}

// The first element of k's run of equal squared moduli (complex singles; k itself otherwise).
uint32_t nextRunStart(const NumericArray &x, uint32_t k, uint32_t runStart) {
  if (k == 0 || !(x.klass == ArrayClass::Single && x.im)) return k;
  ShellSortCompareData d{x.re, x.im, 1, 1};
  return singleKey(&d, static_cast<int32_t>(k)) == singleKey(&d, static_cast<int32_t>(k - 1)) ? runStart : k;
}

// Single and integer classes: x on top is sorted in place, its distinct values pushed as a new
// array and x removed below it. Gives the kept count (or a negative error code).
int32_t uniqueOther(KRNContext *ctx, NumericArray &x, const UniqueOutputs &out) {
  const uint32_t n = x.numel;
  const int32_t len = static_cast<int32_t>(n);
  void *room = nullptr;
  int32_t rc = KRN_GetTemporaryStorage(ctx, 2 * len, &room);
  if (rc != KRNOk) return -rc;
  int32_t *index = static_cast<int32_t *>(room);
  uint8_t *copy = static_cast<uint8_t *>(room) + 8 * static_cast<size_t>(n);
  ShellSortCompareData d{x.re, x.im, 1, 1};
  ShellSortFn(len, comparatorFor(x), index, &d, 0);
  permuteSlice(x, 0, 1, len, index, copy);
  uint32_t kept = 0, runStart = 0;
  for (uint32_t k = 0; k < n; ++k) {
    runStart = nextRunStart(x, k, runStart);
    const int64_t m = repeatedElement(x, k, runStart);
    if (m < 0) {
      if (out.i) out.i[kept] = index[k] + 1.0;
      ++kept;
      if (out.j) out.j[index[k]] = kept;
    } else if (out.j) {
      out.j[index[k]] = out.j[index[m]];
    }
  }
  const bool row = x.dims[0] == 1;
  const int32_t dims[2] = {row ? 1 : static_cast<int32_t>(kept), row ? static_cast<int32_t>(kept) : 1};
  uint8_t *re = nullptr, *im = nullptr;
  if ((rc = krnarray::pushArrayLike(ctx, x, 2, dims, x.im != nullptr, &re, &im)) != KRNOk) return -rc;
  const size_t es = x.elsize;
  uint32_t at = 0;
  runStart = 0;
  for (uint32_t k = 0; k < n; ++k) {
    runStart = nextRunStart(x, k, runStart);
    if (repeatedElement(x, k, runStart) >= 0) continue;
    std::memcpy(re + at * es, x.re + k * es, es);
    if (im) std::memcpy(im + at * es, x.im + k * es, es);
    ++at;
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return static_cast<int32_t>(kept);
}

// A list of strings on top: ordered as by sort, repeated strings removed, packed into a list.
int32_t uniqueList(KRNContext *ctx, const UniqueOutputs &outIn) {
  UniqueOutputs out = outIn;
  int32_t n = 0;
  KRN_GetArraySize(ctx, 0, nullptr, nullptr, &n);
  int32_t rc = KRNOk;
  if (n == 0) return 0;
  const int32_t sized = n;
  if ((rc = explodeStrings(ctx, &n)) != KRNOk) return -rc;
  if (n != sized) return -KRNErrBadSize; // the position rows were made for `sized` elements
  // The position rows lie below the strings: fetch them again.
  if (out.i) out.i = reinterpret_cast<double *>(krn::dataAt(ctx, n));
  if (out.j) out.j = reinterpret_cast<double *>(krn::dataAt(ctx, n + 1));
  if ((rc = orderStrings(ctx, n, false, false, out.i)) != KRNOk) return -rc;
  // Walk the strings in list order (the deepest first) with the data start of each: a removed
  // string lets the next one slide into its place; a kept one stays where it is.
  int32_t kept = 0;
  uint32_t cursor = krn::dataStartAt(ctx, n - 1), keptStart = cursor;
  for (int32_t e = 0; e < n; ++e) {
    // Removals happen only above the deeper strings already walked: e keeps its depth.
    const int32_t depth = n - 1 - e;
    const int32_t position = out.i ? static_cast<int32_t>(out.i[e]) : 0;
    bool same = false;
    if (e > 0) {
      int32_t na = 0, nb = 0;
      const uint16_t *a = stringFrom(ctx, cursor, &na);
      const uint16_t *b = stringFrom(ctx, keptStart, &nb);
      same = compareStrings(a, na, b, nb) == 0;
    }
    if (same) {
      KRN_RemoveObjects(ctx, depth, 1);
    } else {
      if (out.i) out.i[kept] = position;
      ++kept;
      keptStart = cursor;
      cursor += krn::sizeAt(ctx, depth);
    }
    if (out.j) out.j[position - 1] = kept;
  }
  if ((rc = KRN_MakeList(ctx, kept, false, nullptr, 0)) != KRNOk) return -rc;
  return kept;
}

} // namespace

int32_t MS_sort(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  if (nargout == 0) {
    popTop(ctx, nargin);
    return KRNOk;
  }
  bool descending = false;
  if (nargin >= 2 && KRN_IsCharArray(ctx, 0)) {
    uint8_t *mode = nullptr;
    int32_t len = 0;
    if ((rc = KRN_ConvertStringInPlace(ctx, 0, &mode, &len)) != KRNOk) return rc;
    if (len > 0) {
      if (mode[0] == 'd') descending = true;
      else if (mode[0] != 'a') return KRNErrUnknownOption;
    }
    popTop(ctx, 1);
    --nargin;
  }
  if (isList(ctx, nargin - 1)) return sortList(ctx, nargin, nargout, descending);
  if (nargin > 2) return KRNErrBadArg;
  NumericArray x{};
  if ((rc = readSortable(ctx, nargin - 1, &x)) != KRNOk) return rc;
  int32_t dim = -1;
  if (nargin == 2) {
    int32_t d = 0;
    if ((rc = KRN_PopInt(ctx, &d)) != KRNOk) return rc;
    if (d < 1) return KRNErrBadDim;
    dim = d - 1;
  }
  if ((rc = readSortable(ctx, 0, &x)) != KRNOk) return rc;
  double *positions = nullptr;
  if (nargout >= 2) {
    if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(x.ndims), x.dims, &positions, nullptr)) != KRNOk)
      return rc;
  }
  if ((rc = sortSlices(ctx, x, dim, descending, positions)) != KRNOk) return rc;
  if (nargout >= 2) KRN_RollObjectsN(ctx, 2, 1);
  return KRNOk;
}

int32_t MS_unique(KRNContext *ctx, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, nullptr);
  if (rc != KRNOk) return rc;
  int32_t n = 0;
  if ((rc = KRN_GetArraySize(ctx, 0, nullptr, nullptr, &n)) != KRNOk) return rc;
  int32_t pushed = 0;
  if (nargout >= 3) {
    if ((rc = KRN_PushMatrix(ctx, 1, n, nullptr, nullptr)) != KRNOk) return rc;
    ++pushed;
  }
  if (nargout >= 2) {
    if ((rc = KRN_PushMatrix(ctx, 1, n, nullptr, nullptr)) != KRNOk) return rc;
    ++pushed;
  }
  KRN_RollObjectsN(ctx, pushed + 1, 1);
  UniqueOutputs out;
  if (nargout >= 2) out.i = reinterpret_cast<double *>(krn::dataAt(ctx, 1));
  if (nargout >= 3) out.j = reinterpret_cast<double *>(krn::dataAt(ctx, 2));
  int32_t kept = 0;
  if (isList(ctx, 0)) {
    kept = uniqueList(ctx, out);
  } else {
    NumericArray x{};
    if ((rc = readSortable(ctx, 0, &x)) != KRNOk) return rc;
    if (x.numel == 0) return KRNOk;
    kept = x.klass == ArrayClass::Double ? uniqueDouble(ctx, x, out) : uniqueOther(ctx, x, out);
  }
  if (kept < 0) return -kept;
  if (nargout >= 2 && n > 0) return cutPositions(ctx, kept);
  return KRNOk;
}
