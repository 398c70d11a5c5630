// For-loop steps and range packing. A counted loop keeps only its packed range on the stack
// top, updated in place; a loop over a value keeps that value on the top and counts its steps
// in bits 6 to 31 of the value's own flags word, which the value API ignores.
//
// Double ranges count once: at the first step (flags bit 6 still clear) the number of values
// is computed with the colon operator's own rule and stored in the range's last slot, which from
// then on holds the steps still to go; so a loop runs exactly as often as a:s:b has elements,
// and a zero step runs zero times. The values themselves are formed by repeated addition, as
// the colon operator forms them.
#include <cmath>
#include <cstring>

#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

constexpr uint32_t kStepUnit = 64; // one step in the flags word of an iterated value
constexpr uint32_t kCountedBit = 64;
// The colon operator's tolerance factor on the element count (bit pattern 0x3FF00000000003E8).
constexpr double kCountTolerance = 1.000000000000222;

int32_t roomFor(KRNContext *ctx, uint64_t units) {
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  if (krn::dataExceeds(ctx, units)) return KRNErrDataOverflow;
  return 0;
}

int32_t pushRealScalar(KRNContext *ctx, double x) {
  if (const int32_t rc = roomFor(ctx, 1)) return rc;
  std::memcpy(ctx->dataBase + ctx->dataTop, &x, 8);
  krn::pushDescriptor(ctx, 0, 1, 1);
  return 0;
}

double rangeCount(double a, double s, double b) {
  if (s == 0) return 0;
  const double n = std::floor((b - a + s) / s * kCountTolerance);
  return n >= 1 ? n : 0; // NaN and negative counts: empty
}

int32_t stepDoubleRange(KRNContext *ctx) {
  uint32_t *d = krn::descriptorAt(ctx, 0);
  double *r = reinterpret_cast<double *>(ctx->dataBase + ctx->dataTop - d[1]);
  const bool withStep = d[1] >= 3;
  double *remaining = withStep ? r + 2 : r + 1;
  const double step = withStep ? r[1] : 1.0;
  if (!(d[0] & kCountedBit)) {
    *remaining = rangeCount(r[0], step, *remaining);
    d[0] |= kCountedBit;
  }
  if (*remaining < 1) return KRNErrIndexOutOfRange;
  const double next = r[0];
  if (const int32_t rc = pushRealScalar(ctx, next)) return rc;
  r[0] = next + step;
  *remaining -= 1;
  return 0;
}

uint32_t elementBytes(uint32_t code) { return code & 0x0f; }
bool isUnsignedCode(uint32_t code) { return (code & 0x80) != 0; }

uint64_t widthMask(uint32_t bytes) { return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1; }

// a < b in the integer class (bits zero-extended to 64).
bool lessInClass(uint64_t a, uint64_t b, uint32_t bytes, bool isUnsigned) {
  if (isUnsigned) return a < b;
  const uint32_t shift = 64 - 8 * bytes;
  const int64_t sa = static_cast<int64_t>(a << shift) >> shift;
  const int64_t sb = static_cast<int64_t>(b << shift) >> shift;
  return sa < sb;
}

int32_t stepIntegerRange(KRNContext *ctx) {
  uint8_t *data = krn::dataAt(ctx, 0);
  const uint32_t code = krn::typedHeader(data)[0];
  const uint32_t count = krn::typedHeader(data)[1] == 2 ? krn::typedHeader(data)[3] : 0;
  if (!krn::isIntegerCode(code) || count < 2 || count > 4) return KRNErrWrongArgTypes;
  const uint32_t bytes = elementBytes(code);
  const bool isUnsigned = isUnsignedCode(code);
  const uint64_t mask = widthMask(bytes);
  uint8_t *el = krn::typedElements(data);
  auto get = [&](uint32_t i) { return static_cast<uint64_t>(krn::integerElement(el, code, i)) & mask; };
  const uint64_t next = get(0);
  const uint64_t step = count == 2 ? 1 : get(1);
  const uint64_t last = get(count == 4 ? 2 : count - 1);
  const bool stepNegative = !isUnsigned && count >= 3 && lessInClass(step, 0, bytes, false);
  const bool down = count == 4 || stepNegative;
  if (down ? lessInClass(next, last, bytes, isUnsigned) : lessInClass(last, next, bytes, isUnsigned))
    return KRNErrIndexOutOfRange;
  const int32_t dims[2] = {1, 1};
  void *p = nullptr;
  if (const int32_t rc = KRN_PushIntArray(ctx, 2, dims, bytes, isUnsigned, &p)) return rc;
  krn::storeIntegerElement(static_cast<uint8_t *>(p), bytes, 0, next);
  el = krn::typedElements(krn::dataAt(ctx, 1));
  const uint64_t moved = (next + step) & mask;
  const bool wrapped = down ? lessInClass(next, moved, bytes, isUnsigned)
                            : lessInClass(moved, next, bytes, isUnsigned);
  if (!wrapped) {
    krn::storeIntegerElement(el, bytes, 0, moved);
    return 0;
  }
  // The class's range was left: rewrite the state so that the next test ends the loop.
  krn::storeIntegerElement(el, bytes, 0, count == 4 ? 0 : 2);
  krn::storeIntegerElement(el, bytes, 1, 1);
  if (count >= 3) krn::storeIntegerElement(el, bytes, 2, 1);
  return 0;
}

bool isRealDoubleScalar(uint32_t flags, uint32_t size, uint32_t aux) {
  return (flags & KRNFlagKindMask) == 0 && size == 1 && aux == 1;
}

int32_t stepMatrixColumns(KRNContext *ctx, uint32_t flags, int32_t k) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  const uint32_t size = d[1], cols = d[2];
  const bool complex = (flags & KRNFlagComplex) != 0;
  if (cols == 0 || k > static_cast<int32_t>(cols)) return KRNErrIndexOutOfRange;
  const uint32_t planes = complex ? 2 : 1;
  const uint32_t rows = size / planes / cols;
  if (const int32_t rc = roomFor(ctx, uint64_t{planes} * rows)) return rc;
  const double *src = reinterpret_cast<const double *>(ctx->dataBase + ctx->dataTop - size);
  double *dst = reinterpret_cast<double *>(ctx->dataBase + ctx->dataTop);
  for (uint32_t p = 0; p < planes; ++p)
    for (uint32_t i = 0; i < rows; ++i) dst[p * rows + i] = src[p * rows * cols + i * cols + (k - 1)];
  krn::pushDescriptor(ctx, complex ? uint32_t{KRNFlagComplex} : 0u, planes * rows, 1);
  return 0;
}

int32_t stepListElements(KRNContext *ctx, int32_t k) {
  const uint32_t size = krn::sizeAt(ctx, 0);
  const uint64_t *data = ctx->dataBase + ctx->dataTop - size;
  uint32_t at = 0;
  for (int32_t i = 1; at < size; ++i) {
    const auto *h = reinterpret_cast<const KRNListElementHeader *>(data + at);
    if (i == k) {
      if (const int32_t rc = roomFor(ctx, h->size)) return rc;
      std::memcpy(ctx->dataBase + ctx->dataTop, data + at + 2, 8 * size_t{h->size});
      krn::pushDescriptor(ctx, h->flags, h->size, h->aux);
      return 0;
    }
    at += 2 + h->size;
  }
  return KRNErrIndexOutOfRange;
}

} // namespace

int32_t MS_getcount(KRNContext *ctx) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  const uint32_t flags = krn::flagsAt(ctx, 0);
  if ((flags & KRNFlagKindMask) == 0) {
    const uint32_t size = krn::sizeAt(ctx, 0);
    if (size < 2 || size > 3) return KRNErrIllegal;
    return stepDoubleRange(ctx);
  }
  if (krn::isBinary(flags) && krn::auxAt(ctx, 0) == KRNTagTypedArray) return stepIntegerRange(ctx);
  return KRNErrIllegal;
}

int32_t MS_getfor(KRNContext *ctx) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  uint32_t *d = krn::descriptorAt(ctx, 0);
  const uint32_t flags = d[0];
  const bool plain = krn::isPlainDouble(flags);
  const bool list = krn::isListFamily(flags);
  if (!plain && !list && !(krn::isBinary(flags) && krn::isTypedTag(d[2]))) return KRNErrWrongArgTypes;
  d[0] = flags + kStepUnit;
  const int32_t k = static_cast<int32_t>(d[0]) >> 6;
  // Past 33,554,431 steps the count no longer reads back as positive: the loop ends there.
  if (k < 1) return KRNErrIndexOutOfRange;
  if (plain) return stepMatrixColumns(ctx, flags, k);
  if (list && d[2] == KRNListPlain) return stepListElements(ctx, k);
  // Typed arrays, cells, structs and struct arrays step through indexed selection, which is
  // not part of the machine yet.
  d[0] = flags;
  return KRNErrNotSupported;
}

int32_t KRNPackRange(KRNContext *ctx, int32_t n) {
  if (n < 2 || n > 3 || ctx->descTop < 3u * static_cast<uint32_t>(n)) return KRNErrIllegal;
  const uint32_t *top = krn::descriptorAt(ctx, 0);
  bool fast = krn::isPlainDouble(top[0]) && top[2] == 1 &&
              top[1] == ((top[0] & KRNFlagComplex) ? 2u : 1u);
  for (int32_t k = 1; fast && k < n; ++k) {
    const uint32_t *d = krn::descriptorAt(ctx, k);
    fast = isRealDoubleScalar(d[0], d[1], d[2]);
  }
  if (!fast) {
    // Mixed or integer ranges: brought to one class first (not part of the machine yet).
    return KRNErrNotSupported;
  }
  if (top[0] & KRNFlagComplex) ctx->dataTop -= 1; // the imaginary part of the bound goes
  ctx->descTop -= 3u * static_cast<uint32_t>(n);
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = 0;
  d[1] = static_cast<uint32_t>(n);
  d[2] = static_cast<uint32_t>(n);
  ctx->descTop += 3;
  return 0;
}

int32_t KRNRangeLastElement(KRNContext *ctx) {
  if (ctx->descTop < 3) return KRNErrIllegal;
  const uint32_t size = krn::sizeAt(ctx, 0);
  if (!krn::isPlainRealDouble(krn::flagsAt(ctx, 0)) || size < 2) return KRNErrIllegal;
  const double *r = reinterpret_cast<const double *>(ctx->dataBase + ctx->dataTop - size);
  const double last = size == 2 ? r[0] + std::floor(r[1] - r[0])
                                : r[1] * std::floor((r[2] - r[0]) / r[1]) + r[0];
  if (const int32_t rc = pushRealScalar(ctx, last)) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return 0;
}
