// Text built-ins that look at characters one by one: the predicates `isletter`, `isdigit` and
// `isspace` (`MS_charpredicate`), `upper` and `lower` (`MS_upperlower`), `deblank` and
// `strtrim` (`MS_deblank`) and `strtok` (`MS_strtok`, with `FindNextSep`).
//
// Owns no memory. A char array is read as the sequence of its 16-bit units in storage order,
// whatever its dims; only ASCII units are letters, digits, blanks or change case. Results are
// pushed above the argument, which is removed after (its data stays in place meanwhile), except
// the case conversion, which rewrites the argument's own units. On an error the arguments stay.
#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/krn.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

// The units, count and dims of the char array at depth: 0, 44 when it is no char array, 103
// beyond 16 dims.
int32_t charUnits(KRNContext *ctx, int32_t depth, uint16_t **units, int32_t *count, int32_t *ndims,
                  int32_t *dims) {
  if (!KRN_IsCharArray(ctx, depth)) return KRNErrWrongArgTypes;
  krnarray::NumericArray a;
  const int32_t rc = krnarray::readNumericArray(ctx, depth, &a);
  if (rc != KRNOk) return rc;
  *units = reinterpret_cast<uint16_t *>(a.re);
  *count = static_cast<int32_t>(a.numel);
  *ndims = a.ndims;
  for (int32_t i = 0; i < a.ndims; ++i) dims[i] = a.dims[i];
  return KRNOk;
}

bool isAsciiLetter(uint16_t u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }
bool isAsciiDigit(uint16_t u) { return u >= '0' && u <= '9'; }
bool isSpaceUnit(uint16_t u) { return u == ' ' || u == '\t' || u == '\r' || u == '\n'; }
bool isBlankUnit(uint16_t u) { return u == 0 || isSpaceUnit(u); }

bool unitMatches(KRNNativeSelector letter, uint16_t u) {
  switch (letter) {
  case 'l': return isAsciiLetter(u);
  case 'd': return isAsciiDigit(u);
  default: return isSpaceUnit(u);
  }
}

// Pushes a 1 x n char row holding n units (0 x 0 when n is 0).
int32_t pushUnits(KRNContext *ctx, const uint16_t *units, int32_t n) {
  uint16_t *p = nullptr;
  const int32_t rc = KRN_PushCharString(ctx, n, &p);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < n; ++i) p[i] = units[i];
  return KRNOk;
}

// The default separators of strtok.
const uint16_t kDefaultSeps[4] = {' ', '\t', '\r', '\n'};

} // namespace

int32_t FindNextSep(const uint16_t *text, int32_t len, const uint16_t *seps, int32_t nseps,
                    int32_t wantSep) {
  for (int32_t i = 0; i < len; ++i) {
    bool sep = false;
    for (int32_t j = 0; j < nseps && !sep; ++j) sep = text[i] == seps[j];
    if (sep == (wantSep != 0)) return i;
  }
  return len;
}

int32_t MS_charpredicate(KRNContext *ctx, KRNNativeSelector letter) {
  uint16_t *units = nullptr;
  int32_t n = 0, ndims = 0;
  int32_t dims[krnarray::kMaxDims] = {};
  int32_t rc = charUnits(ctx, 0, &units, &n, &ndims, dims);
  if (rc != KRNOk) return rc;
  uint8_t *out = nullptr;
  rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(ndims), dims, &out);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < n; ++i) out[i] = unitMatches(letter, units[i]) ? 1 : 0;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_upperlower(KRNContext *ctx, KRNNativeSelector letter) {
  uint16_t *units = nullptr;
  int32_t n = 0, ndims = 0;
  int32_t dims[krnarray::kMaxDims] = {};
  const int32_t rc = charUnits(ctx, 0, &units, &n, &ndims, dims);
  if (rc != KRNOk) return rc;
  const uint16_t from = letter == 'u' ? 'a' : 'A';
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t u = units[i];
    if (u >= from && u <= from + 25) units[i] = static_cast<uint16_t>(letter == 'u' ? u - 32 : u + 32);
  }
  return KRNOk;
}

int32_t MS_deblank(KRNContext *ctx, KRNNativeSelector trimBoth) {
  uint16_t *units = nullptr;
  int32_t n = 0, ndims = 0;
  int32_t dims[krnarray::kMaxDims] = {};
  int32_t rc = charUnits(ctx, 0, &units, &n, &ndims, dims);
  if (rc != KRNOk) return rc;
  int32_t first = 0, end = n;
  while (end > 0 && isBlankUnit(units[end - 1])) --end;
  if (trimBoth)
    while (first < end && isBlankUnit(units[first])) ++first;
  rc = pushUnits(ctx, units + first, end - first);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_strtok(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "S[S");
  if (rc != KRNOk) return rc;
  uint16_t *s = nullptr, *seps = nullptr;
  int32_t len = 0, nseps = 4, ndims = 0;
  int32_t dims[krnarray::kMaxDims] = {};
  rc = charUnits(ctx, nargin - 1, &s, &len, &ndims, dims);
  if (rc == KRNOk && nargin >= 2) rc = charUnits(ctx, 0, &seps, &nseps, &ndims, dims);
  if (rc != KRNOk) return rc;
  const uint16_t *sepUnits = nargin >= 2 ? seps : kDefaultSeps;
  int32_t start = FindNextSep(s, len, sepUnits, nseps, 0);
  int32_t end = 0;
  if (start < len)
    end = start + FindNextSep(s + start, len - start, sepUnits, nseps, 1);
  else
    start = 0;
  const int32_t outputs = nargout >= 2 ? 2 : 1;
  if (outputs == 2) {
    rc = pushUnits(ctx, s + end, len - end);
    if (rc != KRNOk) return rc;
  }
  rc = pushUnits(ctx, s + start, end - start);
  if (rc != KRNOk) {
    KRN_RemoveObjects(ctx, 0, outputs - 1);
    return rc;
  }
  KRN_RemoveObjects(ctx, outputs, nargin);
  return KRNOk;
}
