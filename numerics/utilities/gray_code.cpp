// Binary-reflected Gray code: graycode and igraycode, element by element in place, for double
// arrays (as unsigned 64-bit integers) and for every integer, char and logical class (on their
// bit patterns, keeping class and size).
//
// A double must be a non-negative number below 2^64 (fractions are truncated); any other
// (negative, NaN, infinite, too large) is refused with 103 before anything is changed, so no
// conversion is undefined.
#include <cmath>
#include <cstring>

#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"

uint32_t graycode(uint32_t v) { return v ^ (v >> 1); }

uint32_t invgraycode(uint32_t g) {
  for (uint32_t shift = 1; shift <= 16; shift <<= 1) {
    const uint32_t s = g >> shift;
    g ^= s;
    if (s <= 1) break; // further shifts change nothing
  }
  return g;
}

uint64_t graycode64(uint64_t v) { return v ^ (v >> 1); }

uint64_t invgraycode64(uint64_t g) {
  for (uint32_t shift = 1; shift <= 32; shift <<= 1) {
    const uint64_t s = g >> shift;
    g ^= s;
    if (s <= 1) break;
  }
  return g;
}

namespace {

constexpr double kTwoTo64 = 18446744073709551616.0;

template <typename T> void codeElements(uint8_t *data, int32_t numel, bool inverse) {
  for (int32_t i = 0; i < numel; ++i) {
    T v;
    std::memcpy(&v, data + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    if constexpr (sizeof(T) == 8) v = inverse ? invgraycode64(v) : graycode64(v);
    else v = static_cast<T>(inverse ? invgraycode(v) : graycode(v));
    std::memcpy(data + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
  }
}

} // namespace

int32_t XF_GrayCode(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const bool inverse = reinterpret_cast<uintptr_t>(userData) == 'i';
  int32_t numel = 0;
  double *re = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &re, nullptr) == KRNOk) {
    for (int32_t i = 0; i < numel; ++i)
      if (!(re[i] >= 0 && re[i] < kTwoTo64)) return KRNErrOutOfRangeArg;
    for (int32_t i = 0; i < numel; ++i) {
      const uint64_t v = static_cast<uint64_t>(re[i]);
      re[i] = static_cast<double>(inverse ? invgraycode64(v) : graycode64(v));
    }
    return KRN_RealPart(ctx);
  }
  int32_t elsize = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data) != KRNOk)
    return KRNErrWrongArgTypes;
  uint8_t *bytes = static_cast<uint8_t *>(data);
  switch (elsize) {
  case 1: codeElements<uint8_t>(bytes, numel, inverse); break;
  case 2: codeElements<uint16_t>(bytes, numel, inverse); break;
  case 4: codeElements<uint32_t>(bytes, numel, inverse); break;
  case 8: codeElements<uint64_t>(bytes, numel, inverse); break;
  default: return KRNErrIllegal;
  }
  return KRNOk;
}
