// The bytes of an encoder's or digest's argument (see byte_arguments.h). Integer elements wider
// than one byte are put in little-endian order in place on a big-endian host, so that a value
// has the same bytes on every machine.
#include "numerics/utilities/byte_arguments.h"

#include <cstring>

namespace numlib {

namespace {

bool hostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

} // namespace

int32_t ArgumentBytes(KRNContext *ctx, int32_t depth, uint8_t **bytes, int64_t *count) {
  int32_t numel = 0, elsize = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  if (KRN_IsCharArray(ctx, depth)) {
    if (KRN_GetIntArray(ctx, depth, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data) != KRNOk)
      return KRNErrWrongArgTypes;
    const uint16_t *units = static_cast<const uint16_t *>(data);
    for (int32_t i = 0; i < numel; ++i)
      if (units[i] > 255) return KRNErrOutOfRangeArg;
    int32_t len = 0;
    if (KRN_ConvertStringInPlace(ctx, depth, bytes, &len) != KRNOk) return KRNErrWrongArgTypes;
    *count = len;
    return KRNOk;
  }
  if (KRN_GetIntArray(ctx, depth, nullptr, nullptr, &numel, &elsize, &isUnsigned, &data) != KRNOk)
    return KRNErrWrongArgTypes;
  uint8_t *p = static_cast<uint8_t *>(data);
  if (elsize > 1 && hostIsBigEndian())
    for (int64_t i = 0; i < numel; ++i)
      for (int32_t a = 0, b = elsize - 1; a < b; ++a, --b) {
        const uint8_t t = p[i * elsize + a];
        p[i * elsize + a] = p[i * elsize + b];
        p[i * elsize + b] = t;
      }
  *bytes = p;
  *count = static_cast<int64_t>(numel) * elsize;
  return KRNOk;
}

} // namespace numlib
