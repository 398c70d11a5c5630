// For-loop steps, range packing and the case test of switch. A counted loop keeps only its
// packed range on the stack top, updated in place; a loop over a value keeps that value on the
// top and counts its steps in bits 6 to 31 of the value's own flags word, which the value API
// ignores. Matrices give their columns and lists their elements directly; other values (typed
// arrays, cells, structs) give A(:, k, :, ...) through the machine's indexed read.
//
// Double ranges count once: at the first step (flags bit 6 still clear) the number of values
// is computed with the colon operator's own rule and stored in the range's last slot, which from
// then on holds the steps still to go; so a loop runs exactly as often as a:s:b has elements,
// and a zero step runs zero times. The values themselves are formed by repeated addition, as
// the colon operator forms them.
#include <cmath>
#include <cstring>

#include "runtime/value_stack.h"
#include "vm/builtin_opcodes.h"
#include "vm/counted_ranges.h"
#include "vm/vm.h"

namespace {

constexpr uint32_t kStepUnit = 64; // one step in the flags word of an iterated value
constexpr uint32_t kCountedBit = KRNRangeCountedBit;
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

// Typed arrays, cells, structs and struct arrays: A(:, k, :, ...) of a copy, so that each step
// gives one column of every page (the trailing colons collapse onto the value's dimensions).
int32_t stepSelection(KRNContext *ctx, int32_t k) {
  // Past the last column (or at once for an empty value) the loop is over; the selection
  // itself would answer an empty column for an empty value.
  int32_t ndims = 0, numel = 0;
  int32_t dims[18] = {};
  if (KRN_GetArraySize(ctx, 0, &ndims, dims, &numel) != 0) return KRNErrWrongArgTypes;
  if (numel == 0 || k > (ndims >= 2 ? dims[1] : 1)) return KRNErrIndexOutOfRange;
  if (const int32_t rc = KRN_PickObjects(ctx, 0, 1)) return rc;
  krn::descriptorAt(ctx, 0)[0] &= KRNFlagKindMask; // the copy does not count steps
  if (const int32_t rc = pushRealScalar(ctx, k)) {
    krn::popValue(ctx);
    return rc;
  }
  constexpr int32_t kIndices = 16;
  constexpr int32_t kAllButSecond = 0xffff & ~0x2;
  const int32_t rc = MS_extractmat(ctx, kIndices, kAllButSecond, 0, 0, 1);
  if (rc == KRNErrIndexOutOfRange) KRN_RemoveObjects(ctx, 0, 2);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Case test. The switch value is a number x or a string; case values are compared with it
// without building anything on the stack.

struct SwitchValue {
  bool empty = false;
  bool isString = false;
  double x = 0;
  const uint16_t *units = nullptr;
  uint32_t length = 0;
};

struct TypedView {
  uint32_t code = 0;
  uint32_t numel = 1;
  uint32_t ndims = 0;
  const uint32_t *dims = nullptr;
  const uint8_t *elements = nullptr;
};

TypedView typedView(const uint8_t *data) {
  TypedView v;
  const uint32_t *h = reinterpret_cast<const uint32_t *>(data);
  v.code = h[0];
  v.ndims = h[1];
  v.dims = h + 2;
  for (uint32_t k = 0; k < v.ndims; ++k) v.numel *= h[2 + k];
  v.elements = data + 8 * size_t{krn::headerUnits(v.ndims)};
  return v;
}

bool isComplexCode(uint32_t code) { return code == KRNElDoubleComplex || code == KRNElSingleComplex; }

// Element i of a numeric typed array as a double (for complex arrays, i runs over both planes).
double typedElement(const TypedView &v, uint32_t i) {
  switch (v.code) {
  case KRNElDouble:
  case KRNElDoubleComplex:
    return reinterpret_cast<const double *>(v.elements)[i];
  case KRNElSingle:
  case KRNElSingleComplex:
    return reinterpret_cast<const float *>(v.elements)[i];
  case KRNElUInt64:
    return static_cast<double>(static_cast<uint64_t>(krn::integerElement(v.elements, v.code, i)));
  default:
    return static_cast<double>(krn::integerElement(v.elements, v.code, i));
  }
}

// x brought to the class of an integer or single array, as the two would be unified before an
// element-wise comparison: integers round half away from zero and saturate, NaN becomes 0.
double inClassOf(uint32_t code, double x) {
  if (code == KRNElSingle || code == KRNElSingleComplex) return static_cast<float>(x);
  if (code == KRNElDouble || code == KRNElDoubleComplex || !krn::isIntegerCode(code)) return x;
  if (x != x) return 0;
  const uint32_t bytes = code & 0x0f;
  const bool isUnsigned = (code & 0x80) != 0;
  const double hi = isUnsigned ? std::ldexp(1.0, 8 * static_cast<int>(bytes)) - 1
                               : std::ldexp(1.0, 8 * static_cast<int>(bytes) - 1) - 1;
  const double lo = isUnsigned ? 0 : -std::ldexp(1.0, 8 * static_cast<int>(bytes) - 1);
  const double r = std::round(x);
  return r > hi ? hi : r < lo ? lo : r;
}

int32_t readSwitchValue(KRNContext *ctx, SwitchValue *sv) {
  const uint32_t *d = krn::descriptorAt(ctx, 1);
  const uint8_t *data = krn::dataAt(ctx, 1);
  if (krn::isPlainDouble(d[0])) {
    if ((d[0] & KRNFlagComplex) || d[1] > 1) return KRNErrWrongType;
    sv->empty = d[1] == 0;
    if (!sv->empty) std::memcpy(&sv->x, data, 8);
    return 0;
  }
  // Only char, typed and logical arrays carry the array header that typedView reads.
  if (!krn::isBinary(d[0])) return KRNErrWrongType;
  if (d[2] != KRNTagChar && d[2] != KRNTagTypedArray && d[2] != KRNTagLogical) return KRNErrWrongType;
  const TypedView v = typedView(data);
  if (d[2] == KRNTagChar) {
    sv->isString = true;
    sv->units = reinterpret_cast<const uint16_t *>(v.elements);
    sv->length = v.numel;
    return 0;
  }
  if (v.ndims != 2 || v.dims[0] != 1 || v.dims[1] != 1) return KRNErrBadSize;
  sv->x = typedElement(v, 0);
  return 0;
}

bool sameString(const SwitchValue &sv, const uint8_t *charData) {
  const TypedView v = typedView(charData);
  return v.numel == sv.length &&
         (sv.length == 0 || std::memcmp(v.elements, sv.units, 2 * size_t{sv.length}) == 0);
}

// One alternative of a case list, its header at h.
int32_t matchListElement(const SwitchValue &sv, const KRNListElementHeader *h, bool *match) {
  const uint8_t *data = reinterpret_cast<const uint8_t *>(h + 1);
  const bool binary = krn::isBinary(h->flags);
  if (sv.isString) {
    if (!binary || h->aux != KRNTagChar) return KRNErrWrongType;
    *match = sameString(sv, data);
    return 0;
  }
  if (krn::isPlainDouble(h->flags)) {
    if ((h->flags & KRNFlagComplex) || h->size != 1) return KRNErrBadSize;
    double y = 0;
    std::memcpy(&y, data, 8);
    *match = y == sv.x;
    return 0;
  }
  if (binary && (h->aux == KRNTagTypedArray || h->aux == KRNTagLogical)) return KRNErrNotSupported;
  return KRNErrWrongType;
}

int32_t matchCase(KRNContext *ctx, const SwitchValue &sv, bool *match) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  const uint8_t *data = krn::dataAt(ctx, 0);
  if (krn::isListFamily(d[0]) && d[2] == KRNListPlain) {
    for (uint32_t at = 0; at < d[1] && !*match;) {
      const auto *h = reinterpret_cast<const KRNListElementHeader *>(data + 8 * size_t{at});
      if (const int32_t rc = matchListElement(sv, h, match)) return rc;
      at += 2 + h->size;
    }
    return 0;
  }
  if (krn::isBinary(d[0]) && d[2] == KRNTagChar) {
    if (!sv.isString) return KRNErrWrongType;
    *match = sameString(sv, data);
    return 0;
  }
  if (krn::isBinary(d[0]) && (d[2] == KRNTagTypedArray || d[2] == KRNTagLogical)) {
    if (sv.isString) return KRNErrWrongType;
    const TypedView v = typedView(data);
    const double x = inClassOf(v.code, sv.x);
    const uint32_t n = isComplexCode(v.code) ? 2 * v.numel : v.numel;
    for (uint32_t i = 0; i < n && !*match; ++i) *match = typedElement(v, i) == x;
    return 0;
  }
  if (krn::isPlainDouble(d[0])) {
    if (sv.isString) return KRNErrWrongType;
    const double *y = reinterpret_cast<const double *>(data);
    const bool complex = (d[0] & KRNFlagComplex) != 0;
    if (d[1] == (complex ? 2u : 1u)) {
      *match = y[0] == sv.x; // a scalar: its real part
      return 0;
    }
    for (uint32_t i = 0; i < d[1] && !*match; ++i) *match = y[i] == sv.x;
    return 0;
  }
  return KRNErrWrongType;
}

// Bounds and step of other classes: brought to one class, then packed as a double row or, for
// integer classes, as a 1 x n array of that class (with a fourth, unwritten element marking an
// unsigned range whose step was given as a negative signed integer).
int32_t packUnifiedRange(KRNContext *ctx, int32_t n) {
  bool signedStep = false;
  if (n == 3) {
    const uint32_t *d = krn::descriptorAt(ctx, 1);
    if (krn::isBinary(d[0]) && d[2] == KRNTagTypedArray) {
      const uint32_t code = krn::typedHeader(krn::dataAt(ctx, 1))[0];
      signedStep = krn::isIntegerCode(code) && !isUnsignedCode(code);
    }
  }
  int32_t rc = KRN_UnifyTypes(ctx, n);
  if (rc != 0) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  double values[3] = {0, 0, 0};
  const uint32_t *top = krn::descriptorAt(ctx, 0);
  if (krn::isPlainDouble(top[0])) {
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t *d = krn::descriptorAt(ctx, n - 1 - k);
      const bool complex = (d[0] & KRNFlagComplex) != 0;
      if (!krn::isPlainDouble(d[0]) || d[2] != 1 || d[1] != (complex ? 2u : 1u)) return KRNErrWrongType;
      // Counted loops run over real values: an imaginary part of a bound or step is dropped.
      std::memcpy(&values[k], krn::dataAt(ctx, n - 1 - k), 8);
    }
    KRN_RemoveObjects(ctx, 0, n);
    double *re = nullptr;
    if ((rc = KRN_PushMatrix(ctx, 1, n, &re, nullptr)) != 0) return rc;
    std::memcpy(re, values, 8 * static_cast<size_t>(n));
    return 0;
  }
  if (!krn::isBinary(top[0]) || top[2] != KRNTagTypedArray) return KRNErrWrongArgTypes;
  const uint32_t code = krn::typedHeader(krn::dataAt(ctx, 0))[0];
  if (!krn::isIntegerCode(code)) return KRNErrWrongArgTypes;
  uint64_t bits[3] = {0, 0, 0};
  for (int32_t k = 0; k < n; ++k) {
    uint8_t *data = krn::dataAt(ctx, n - 1 - k);
    const uint32_t *h = krn::typedHeader(data);
    uint32_t numel = 1;
    for (uint32_t j = 0; j < h[1]; ++j) numel *= h[2 + j];
    if (numel != 1) return KRNErrNonScalarArg;
    bits[k] = static_cast<uint64_t>(krn::integerElement(krn::typedElements(data), code, 0));
  }
  const uint32_t bytes = elementBytes(code);
  const bool down = n == 3 && isUnsignedCode(code) && signedStep &&
                    (bits[1] >> (8 * bytes - 1) & 1) != 0;
  KRN_RemoveObjects(ctx, 0, n);
  const int32_t dims[2] = {1, n + (down ? 1 : 0)};
  void *p = nullptr;
  if ((rc = KRN_PushIntArray(ctx, 2, dims, bytes, isUnsignedCode(code), &p)) != 0) return rc;
  for (int32_t k = 0; k < n; ++k) krn::storeIntegerElement(static_cast<uint8_t *>(p), bytes, k, bits[k]);
  return 0;
}

} // namespace

int32_t MS_comparecase(KRNContext *ctx, uint8_t *match) {
  *match = 0;
  if (ctx->descTop < 6) return KRNErrIllegal;
  SwitchValue sv;
  if (const int32_t rc = readSwitchValue(ctx, &sv)) return rc;
  bool found = false;
  if (!sv.empty) {
    if (const int32_t rc = matchCase(ctx, sv, &found)) return rc;
  }
  *match = found ? 1 : 0;
  krn::popValue(ctx);
  return 0;
}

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
  if (list && (d[2] == KRNListPlain || d[2] == KRNListFree)) return stepListElements(ctx, k);
  return stepSelection(ctx, k);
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
  if (!fast) return packUnifiedRange(ctx, n);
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
