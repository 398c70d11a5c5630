// Values copied out of the stack (`KRNSerializedObject`) and back, and the private binary
// data of extension types.
//
// A serialised value is size + 3 f64 words: flags, size and aux as f64 (flags and aux through
// signed 32-bit integers), then the data units bit for bit. It holds no pointers, so the
// document engine may keep it anywhere.
#include <cstring>

#include "runtime/value_stack.h"

using namespace krn;

int32_t KRN_GetStackObjectSize(KRNContext *ctx, int32_t index, uint32_t *n) {
  *n = sizeAt(ctx, index) + 3;
  return KRNOk;
}

int32_t KRN_CopyStackObject(KRNContext *ctx, int32_t index, double *buf) {
  const uint32_t *d = descriptorAt(ctx, index);
  buf[0] = static_cast<double>(static_cast<int32_t>(d[0]));
  buf[1] = static_cast<double>(d[1]);
  buf[2] = static_cast<double>(static_cast<int32_t>(d[2]));
  std::memcpy(buf + 3, dataAt(ctx, index), 8 * static_cast<size_t>(d[1]));
  return KRNOk;
}

namespace {

// Header words come back by truncation toward zero; a word that no 32-bit value gives (NaN,
// out of range) marks a damaged buffer.
bool headerWord(double x, bool isSigned, uint32_t *out) {
  if (isSigned) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
    *out = static_cast<uint32_t>(static_cast<int32_t>(x));
  } else {
    if (!(x > -1.0 && x < 4294967296.0)) return false;
    *out = static_cast<uint32_t>(x);
  }
  return true;
}

} // namespace

int32_t KRN_PushObject(KRNContext *ctx, const double *buf) {
  uint32_t flags = 0, size = 0, aux = 0;
  if (!headerWord(buf[0], true, &flags) || !headerWord(buf[1], false, &size) ||
      !headerWord(buf[2], true, &aux))
    return KRNErrWrongType;
  if (static_cast<uint64_t>(ctx->descTop) + 3 > ctx->descCapacity) return KRNErrStackOverflow;
  if (dataExceeds(ctx, size)) return KRNErrDataOverflow;
  std::memcpy(dataTopAddress(ctx), buf + 3, 8 * static_cast<size_t>(size));
  pushDescriptor(ctx, flags, size, aux);
  return KRNOk;
}

int32_t KRN_PushMyBinaryData(KRNContext *ctx, uint32_t nbytes, void **data) {
  return KRN_PushBinaryData(ctx, static_cast<uint32_t>(ctx->runningExtensionTag), nbytes, data);
}

int32_t KRN_GetMyBinaryData(KRNContext *ctx, int32_t index, uint32_t *nbytes, void **data) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isBinary(d[0]) || d[2] != static_cast<uint32_t>(ctx->runningExtensionTag))
    return KRNErrWrongType;
  return KRN_GetBinaryData(ctx, index, nullptr, nbytes, data);
}

const char *KRNGetBinaryTagName(KRNContext *ctx, int32_t tag) {
  if (tag < 1) return nullptr;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t r = 0; r < entry.count; ++r)
      if (KRNExtensionTypeTag(t, entry.table[r].number) == tag) return entry.table[r].name;
  }
  return nullptr;
}
