// Comparing and searching text, and the identity of values: `strcmp` and `strcmpi`
// (`MS_strcmp`), `findstr` (`MS_findstr`), `strmatch` (`MS_strmatch`) and the operators ===
// and ~== (`same`, `unsame`: `MS_same`).
//
// Owns no memory. Char arrays are compared as the sequences of their 16-bit units in storage
// order; case folding covers ASCII letters only. Identity compares the stored form of two
// values: their descriptor words and then their data, bit for bit. The arguments are read in
// place and removed only when the result is known, so that an error leaves them on the stack.
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/krn.h"
#include "runtime/list_layout.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

// A char array read in place: its units and their count, and rows x cols for strmatch.
struct Text {
  const uint16_t *units = nullptr;
  int32_t count = 0;
  int32_t rows = 0;
  int32_t cols = 0;
};

// Reads a char array given by its descriptor words and data.
bool readText(uint32_t flags, uint32_t aux, const uint8_t *data, Text *t) {
  if (!isBinary(flags) || aux != KRNTagChar) return false;
  const uint32_t *h = reinterpret_cast<const uint32_t *>(data);
  const int32_t *dims = reinterpret_cast<const int32_t *>(h + 2);
  uint32_t numel = 0;
  if (h[1] < 1 || !dimsProduct(h[1], dims, &numel) || numel > 0x7fffffffu) return false;
  t->units = reinterpret_cast<const uint16_t *>(data + 8 * headerUnits(h[1]));
  t->count = static_cast<int32_t>(numel);
  // Rows are the runs of the second dim: every other dim counts rows.
  t->cols = h[1] >= 2 ? (dims[1] < 0 ? 0 : dims[1]) : 1;
  t->rows = t->cols > 0 ? t->count / t->cols : 0;
  return true;
}

bool textAt(KRNContext *ctx, int32_t depth, Text *t) {
  const uint32_t *d = descriptorAt(ctx, depth);
  return readText(d[0], d[2], dataAt(ctx, depth), t);
}

uint16_t foldUnit(uint16_t u) { return u >= 'a' && u <= 'z' ? static_cast<uint16_t>(u - 32) : u; }

bool sameUnits(const uint16_t *a, const uint16_t *b, int32_t n, bool fold) {
  for (int32_t i = 0; i < n; ++i)
    if (a[i] != b[i] && (!fold || foldUnit(a[i]) != foldUnit(b[i]))) return false;
  return true;
}

// Replaces the n arguments on top by a result built by push.
template <typename Push> int32_t replaceArguments(KRNContext *ctx, int32_t n, Push push) {
  const int32_t rc = push();
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, n);
  return KRNOk;
}

// strmatch against the rows of a char matrix: the 1-based row, or 0.
double matchRows(const Text &str, const Text &rows, bool exact) {
  if (exact && rows.cols != str.count) return 0;
  if (rows.cols < str.count || rows.rows < 1) return 0;
  for (int32_t r = 0; r < rows.rows; ++r)
    if (sameUnits(rows.units + static_cast<int64_t>(r) * rows.cols, str.units, str.count, false)) return r + 1;
  return 0;
}

// strmatch against the elements of a plain list: the 1-based index, 0, or -1 when an element
// reached is no char array.
double matchList(const Text &str, const uint8_t *data, uint32_t units, bool exact) {
  int32_t k = 1;
  for (uint64_t pos = 0; pos + 2 <= units; pos += elementUnits(data, pos), ++k) {
    const KRNListElementHeader *h = elementAt(data, pos);
    Text e;
    if (!readText(h->flags, h->aux, data + 8 * (pos + 2), &e)) return -1;
    const bool lengthFits = exact ? e.count == str.count : e.count >= str.count;
    if (lengthFits && sameUnits(e.units, str.units, str.count, false)) return k;
  }
  return 0;
}

} // namespace

int32_t MS_same(KRNContext *ctx, KRNNativeSelector negate) {
  const uint32_t *a = descriptorAt(ctx, 1);
  const uint32_t *b = descriptorAt(ctx, 0);
  bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  if (same && a[1] > 0)
    same = std::memcmp(dataAt(ctx, 1), dataAt(ctx, 0), 8 * static_cast<size_t>(a[1])) == 0;
  KRN_RemoveObjects(ctx, 0, 2);
  return KRN_PushBoolean(ctx, same != (negate != 0) ? 1 : 0);
}

int32_t MS_strcmp(KRNContext *ctx, KRNNativeSelector ignoreCase, int32_t nargin) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "SS[i");
  if (rc != KRNOk) return rc;
  int32_t n = 0;
  if (nargin >= 3) {
    double x = 0;
    KRN_GetReal(ctx, 0, &x);
    n = static_cast<int32_t>(x); // an int32-exact integer (the template checked it)
    KRN_RemoveObjects(ctx, 0, 1);
    if (n <= 0) {
      KRN_RemoveObjects(ctx, 0, 2);
      return KRN_PushBoolean(ctx, 1);
    }
  }
  Text a, b;
  textAt(ctx, 1, &a);
  textAt(ctx, 0, &b);
  bool equal;
  if (n > 0 && a.count >= n && b.count >= n)
    equal = sameUnits(a.units, b.units, n, ignoreCase != 0);
  else
    equal = a.count == b.count && sameUnits(a.units, b.units, a.count, ignoreCase != 0);
  KRN_RemoveObjects(ctx, 0, 2);
  return KRN_PushBoolean(ctx, equal ? 1 : 0);
}

// findstr scans in linear time (Knuth-Morris-Pratt): the failure table of the pattern lives in
// scratch at the far end of the free data stack, and the result is pushed below it only when
// both fit, so that the second scan, which stores the positions, still finds the table.
int32_t MS_findstr(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, "SS");
  if (rc != KRNOk) return rc;
  Text text, pattern;
  textAt(ctx, 1, &text);
  textAt(ctx, 0, &pattern);
  if (text.count == 0 || pattern.count == 0 || pattern.count > text.count)
    return replaceArguments(ctx, 2, [&]() -> int32_t { return KRN_PushEmptyArray(ctx); });
  const int32_t m = pattern.count;
  const int32_t tableUnits = (m + 1) / 2;
  int32_t *fail = nullptr;
  rc = KRN_GetTemporaryStorage(ctx, tableUnits, reinterpret_cast<void **>(&fail));
  if (rc != KRNOk) return rc;
  const uint16_t *p = pattern.units;
  fail[0] = 0;
  for (int32_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && p[i] != p[k]) k = fail[k - 1];
    if (p[i] == p[k]) ++k;
    fail[i] = k;
  }
  // Calls store(position) for every start of the pattern in the text, overlapping ones too.
  auto scan = [&](auto store) {
    for (int32_t i = 0, k = 0; i < text.count; ++i) {
      while (k > 0 && text.units[i] != p[k]) k = fail[k - 1];
      if (text.units[i] == p[k]) ++k;
      if (k == m) {
        store(i - m + 2);
        k = fail[k - 1];
      }
    }
  };
  int32_t found = 0;
  scan([&](int32_t) { ++found; });
  // Room for the result row (descriptor aside) and the table above it.
  if (dataExceeds(ctx, static_cast<uint64_t>(found) + tableUnits + 1)) return KRNErrDataOverflow;
  return replaceArguments(ctx, 2, [&]() -> int32_t {
    double *re = nullptr;
    const int32_t prc = KRN_PushMatrix(ctx, found > 0 ? 1 : 0, found, &re, nullptr);
    if (prc != KRNOk) return prc;
    int32_t k = 0;
    scan([&](int32_t position) { re[k++] = position; });
    return KRNOk;
  });
}

int32_t MS_strmatch(KRNContext *ctx, int32_t nargin) {
  const int32_t strsDepth = nargin - 2;
  if (nargin < 2 || !KRN_IsCharArray(ctx, nargin - 1)) return KRNErrWrongArgTypes;
  const uint32_t *sd = descriptorAt(ctx, strsDepth);
  const bool list = isListFamily(sd[0]) && sd[2] == KRNListPlain;
  if (!list && !KRN_IsCharArray(ctx, strsDepth)) return KRNErrWrongArgTypes;
  bool exact = false;
  if (nargin >= 3) {
    Text opt;
    if (!textAt(ctx, 0, &opt)) return KRNErrWrongType;
    if (opt.count > 0) {
      if ((opt.units[0] & 0xff) != 'e') return KRNErrUnknownOption;
      exact = true;
    }
  }
  Text str;
  textAt(ctx, nargin - 1, &str);
  double index = 0;
  if (list) {
    index = matchList(str, dataAt(ctx, strsDepth), sizeAt(ctx, strsDepth), exact);
    if (index < 0) return KRNErrWrongType;
  } else {
    Text rows;
    textAt(ctx, strsDepth, &rows);
    index = matchRows(str, rows, exact);
  }
  return replaceArguments(ctx, nargin, [&]() -> int32_t { return KRN_PushReal(ctx, index); });
}
