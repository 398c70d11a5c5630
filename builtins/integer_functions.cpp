// Extension functions of the integer classes: `intmax` and `intmin` (the limits of a class,
// served by `XF_IntMaxMin` with user data 'a' or 'i') and `map2int` (`XF_Map2Int`, a quantiser
// from real values on [lo, hi] to the full code range of an integer class).
//
// Both follow the extension calling convention: arguments on the value stack, the first
// deepest; the result is left on the top with the arguments removed. Nothing here owns memory:
// map2int clamps x in its own argument storage and writes the codes straight into the pushed
// array, so it needs no scratch. Every double-to-integer conversion is defined (NaN gives 0,
// out-of-range values saturate) before the code is cut to the element size.
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/extension_functions.h"
#include "builtins/fused_variants.h"
#include "runtime/error_codes.h"

namespace {

// One integer class: element size in bytes and signedness.
struct IntClass {
  const char *name;
  uint32_t size;
  bool isUnsigned;
};

// map2int's class names in the order they are compared.
constexpr IntClass kMapClasses[] = {
    {"uint8", 1, true},  {"uint16", 2, true}, {"uint32", 4, true}, {"int8", 1, false},
    {"int16", 2, false}, {"int32", 4, false}, {"uint64", 8, true}, {"int64", 8, false},
};

bool hostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// "int8".."int64" and "uint8".."uint64", case-sensitive; an empty name is int32.
int32_t parseLimitClass(const uint8_t *text, int32_t len, IntClass *out) {
  if (len == 0) {
    *out = {"int32", 4, false};
    return KRNOk;
  }
  int32_t p = 0;
  out->isUnsigned = text[0] == 'u';
  if (out->isUnsigned) p = 1;
  if (len - p < 4 || std::memcmp(text + p, "int", 3) != 0) return KRNErrUnknownOption;
  p += 3;
  static constexpr struct {
    const char *bits;
    uint32_t size;
  } kBits[] = {{"8", 1}, {"16", 2}, {"32", 4}, {"64", 8}};
  for (const auto &b : kBits) {
    const size_t n = std::strlen(b.bits);
    if (static_cast<size_t>(len - p) == n && std::memcmp(text + p, b.bits, n) == 0) {
      out->size = b.size;
      return KRNOk;
    }
  }
  return KRNErrUnknownOption;
}

int32_t parseMapClass(const uint8_t *text, int32_t len, const IntClass **out) {
  for (const IntClass &c : kMapClasses) {
    if (static_cast<size_t>(len) == std::strlen(c.name) && std::memcmp(text, c.name, static_cast<size_t>(len)) == 0) {
      *out = &c;
      return KRNOk;
    }
  }
  return KRNErrUnknownOption;
}

// Defined conversions: NaN gives 0, values beyond the range saturate; fractions truncate.
uint64_t toUnsigned64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

int64_t toSigned64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

void storeCode(uint8_t *elements, int32_t i, uint32_t size, uint64_t code) {
  switch (size) {
  case 1: elements[i] = static_cast<uint8_t>(code); break;
  case 2: {
    const uint16_t v = static_cast<uint16_t>(code);
    std::memcpy(elements + 2 * static_cast<size_t>(i), &v, 2);
    break;
  }
  case 4: {
    const uint32_t v = static_cast<uint32_t>(code);
    std::memcpy(elements + 4 * static_cast<size_t>(i), &v, 4);
    break;
  }
  default: std::memcpy(elements + 8 * static_cast<size_t>(i), &code, 8); break;
  }
}

// The code of one clamped value d = x - lo (x >= hi already tested by the caller for 64 bits).
uint64_t codeOf(const IntClass &c, double f, double d, bool atTop) {
  if (c.size == 8) {
    if (c.isUnsigned) return atTop ? UINT64_MAX : toUnsigned64(f * d);
    // Codes from 0 to 2^64 shifted down by 2^63: the unsigned code with its top bit flipped.
    return atTop ? static_cast<uint64_t>(INT64_MAX) : toUnsigned64(f * d) ^ (uint64_t{1} << 63);
  }
  if (c.isUnsigned) return toUnsigned64(std::trunc(f * d));
  const double half = c.size == 1 ? 128.0 : c.size == 2 ? 32768.0 : 2147483648.0;
  return static_cast<uint64_t>(toSigned64(std::floor(std::fma(f, d, -half))));
}

// The codes of the clamped x[0 .. numel-1] (f: the class constant over hi - lo).
void storeCodes(uint8_t *codes, const IntClass *c, double f, const double *x, int32_t numel, double lo, double hi) {
  for (int32_t i = 0; i < numel; ++i) storeCode(codes, i, c->size, codeOf(*c, f, x[i] - lo, x[i] >= hi));
}

double classConstant(const IntClass &c) {
  switch (c.size) {
  case 1: return 255.999;
  case 2: return 65535.999;
  case 4: return 4294967295.999;
  default: return 18446744073709551616.0;
  }
}

} // namespace

int32_t XF_IntMaxMin(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  if (nargin > 1) return KRNErrTooManyArgin;
  const bool isMax = reinterpret_cast<uintptr_t>(userData) == 'a';
  IntClass c{"int32", 4, false};
  if (nargin == 1) {
    if (!KRN_IsCharArray(ctx, 0)) return KRNErrWrongArgTypes;
    uint8_t *text = nullptr;
    int32_t len = 0;
    if (const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) return rc;
    if (const int32_t rc = parseLimitClass(text, len, &c)) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  const int32_t dims[2] = {1, 1};
  void *data = nullptr;
  if (const int32_t rc = KRN_PushIntArray(ctx, 2, dims, c.size, c.isUnsigned, &data)) return rc;
  uint8_t *bytes = static_cast<uint8_t *>(data);
  std::memset(bytes, isMax ? 0xFF : 0x00, c.size);
  if (!c.isUnsigned) bytes[hostIsBigEndian() ? 0 : c.size - 1] = isMax ? 0x7F : 0x80;
  return KRNOk;
}

int32_t XF_Map2Int(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin < 1) return KRNErrTooFewArgin;
  if (nargin > 4) return KRNErrTooManyArgin;
  if (nargin == 2) return KRNErrTooFewArgin;
  if (KRN_CheckArgTypes(ctx, nargin, "a[rrS") != KRNOk) return KRNErrWrongArgTypes;
  const int32_t xDepth = nargin - 1;
  double lo = 0, hi = 1;
  if (nargin >= 3) {
    if (const int32_t rc = KRN_GetReal(ctx, xDepth - 1, &lo)) return rc;
    if (const int32_t rc = KRN_GetReal(ctx, xDepth - 2, &hi)) return rc;
  }
  const IntClass *c = &kMapClasses[0];
  if (nargin == 4) {
    uint8_t *text = nullptr;
    int32_t len = 0;
    if (const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) return rc;
    if (const int32_t rc = parseMapClass(text, len, &c)) return rc;
  }
  int32_t ndims = 0, numel = 0;
  int32_t dims[krnarray::kMaxDims];
  if (const int32_t rc = krnarray::readArraySize(ctx, xDepth, &ndims, dims, &numel)) return rc;
  double *x = nullptr;
  if (const int32_t rc = KRN_GetDoubleArray(ctx, xDepth, nullptr, nullptr, nullptr, &x, nullptr)) return rc;
  const double s = 1 / (hi - lo);
  for (int32_t i = 0; i < numel; ++i) {
    if (x[i] < lo) x[i] = lo;
    else if (x[i] > hi) x[i] = hi;
  }
  void *data = nullptr;
  if (const int32_t rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(ndims), dims, c->size, c->isUnsigned, &data))
    return rc;
  // The push may have moved the block: fetch x again (one deeper now).
  KRN_GetDoubleArray(ctx, xDepth + 1, nullptr, nullptr, nullptr, &x, nullptr);
  uint8_t *codes = static_cast<uint8_t *>(data);
  const double f = s * classConstant(*c);
  fused::call<storeCodes>(codes, c, f, static_cast<const double *>(x), numel, lo, hi);
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

namespace {

using krnxf::record;

const KRNXFnStruct kIntegerTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    record("intmax", XF_IntMaxMin, 'a', 0, 1, 1, 1),
    record("intmin", XF_IntMaxMin, 'i', 0, 1, 1, 1),
    record("map2int", XF_Map2Int, 0, 1, 4, 1, 1),
    {},
};

} // namespace

const KRNXFnStruct *KRNIntegerFunctionTable() { return kIntegerTable; }
