// Type conversions of values in place: to double or single, to integers of a given size and
// signedness, to logical, the unification of operand types, and promotion to complex.
//
// A converted value ends at the depth of its source, with the values above it undisturbed.
// Conversions that need a new array push it, fill it, remove the source and roll the result
// back down; conversions that fit in the source's own storage bring the value to the top, work
// there and roll it back. Every float-to-integer conversion is defined for NaN, infinities and
// out-of-range values (saturating truncation), never left to the machine.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/value_stack.h"

using namespace krn;

namespace {

// ---- element conversions ------------------------------------------------------------------

// Round to nearest single, with overflow to infinity defined.
float toSingle(double x) {
  constexpr double kHalfUlpAboveMax = 0x1p103; // FLT_MAX + this rounds (to even) to infinity
  if (x > FLT_MAX) return x < FLT_MAX + kHalfUlpAboveMax ? FLT_MAX : HUGE_VALF;
  if (x < -FLT_MAX) return x > -FLT_MAX - kHalfUlpAboveMax ? -FLT_MAX : -HUGE_VALF;
  return static_cast<float>(x);
}

double uint64ToDouble(uint64_t x) {
  if ((x >> 63) == 0) return static_cast<double>(static_cast<int64_t>(x));
  // Halve keeping the lowest bit (round to odd), convert, double: correctly rounded.
  return 2.0 * static_cast<double>(static_cast<int64_t>((x >> 1) | (x & 1)));
}

int64_t saturatingTruncToInt64(double x) {
  if (x != x) return INT64_MIN;
  if (x >= 0x1p63) return INT64_MAX;
  if (x < -0x1p63) return INT64_MIN;
  return static_cast<int64_t>(x);
}

uint64_t saturatingTruncToUInt64(double x) {
  if (x >= 0x1p64) return UINT64_MAX;
  return static_cast<uint64_t>(x); // caller guarantees 0 <= x
}

// Bits of a floating value converted to an integer of `size` bytes (kept by the caller).
uint64_t floatToIntegerBits(double x, uint32_t size, bool isUnsigned) {
  if (size == 8) {
    if (isUnsigned && x >= 0) return saturatingTruncToUInt64(x);
    return static_cast<uint64_t>(saturatingTruncToInt64(x));
  }
  if (size == 4 && isUnsigned && x >= 0x1p31) {
    if (x >= 4294967295.0) return 0xffffffffu;
    return static_cast<uint64_t>(static_cast<uint32_t>(x));
  }
  return static_cast<uint64_t>(static_cast<int64_t>(saturatingTruncToInt32(x)));
}

bool inIntegerRange(double x, uint32_t size, bool isUnsigned) {
  const double bits = 8.0 * size;
  const double lo = isUnsigned ? 0.0 : -std::ldexp(1.0, static_cast<int>(bits) - 1);
  const double hi = isUnsigned ? std::ldexp(1.0, static_cast<int>(bits)) - 1
                               : std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
  return x >= lo && x <= hi;
}

// ---- moving a value to the top and back ----------------------------------------------------

void bringToTop(KRNContext *ctx, int32_t depth) {
  if (depth > 0) KRN_RollObjectsN(ctx, depth + 1, 1);
}

void putBack(KRNContext *ctx, int32_t depth) {
  if (depth > 0) KRN_RollObjectsN(ctx, depth + 1, depth);
}

// Replaces the source (now at depth + 1 below the freshly pushed top) by the top value.
void replaceSource(KRNContext *ctx, int32_t depth) {
  KRN_RemoveObjects(ctx, depth + 1, 1);
  putBack(ctx, depth);
}

// Reads the shape of the array at depth (dims must hold its ndims entries).
struct ArrayInfo {
  int32_t ndims;
  int32_t numel;
  int32_t dims[64];
};

bool readShape(KRNContext *ctx, int32_t depth, ArrayInfo *info) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isBinary(d[0]) && isTypedTag(d[2]) && typedHeader(dataAt(ctx, depth))[1] > 64) return false;
  return KRN_GetArraySize(ctx, depth, &info->ndims, info->dims, &info->numel) == KRNOk;
}

bool isDoubleValue(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isPlainDouble(d[0])) return true;
  if (!isBinary(d[0]) || d[2] != KRNTagTypedArray) return false;
  const uint32_t code = typedHeader(dataAt(ctx, depth))[0];
  return code == KRNElDouble || code == KRNElDoubleComplex;
}

bool isSingleValue(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (!isBinary(d[0]) || d[2] != KRNTagTypedArray) return false;
  const uint32_t code = typedHeader(dataAt(ctx, depth))[0];
  return code == KRNElSingle || code == KRNElSingleComplex;
}

bool isIntegerValue(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  return isBinary(d[0]) && isTypedTag(d[2]) && isIntegerCode(typedHeader(dataAt(ctx, depth))[0]);
}

// Turns the typed array on top, whose elements are already doubles (numel of them per plane,
// `planes` planes), into a plain matrix when it has at most two dimensions, else relabels it.
void finishAsDouble(KRNContext *ctx, uint32_t numel, uint32_t planes) {
  uint32_t *d = descriptorAt(ctx, 0);
  uint8_t *data = dataAt(ctx, 0);
  uint32_t *h = typedHeader(data);
  const uint32_t hu = headerUnits(h[1]);
  const uint32_t elementUnits = numel * planes;
  if (h[1] <= 2) {
    const uint32_t rows = h[2], cols = h[3];
    std::memmove(data, data + 8 * static_cast<size_t>(hu), 8 * static_cast<size_t>(elementUnits));
    const bool complex = planes == 2 && rows >= 1;
    d[0] = (d[0] & ~uint32_t{KRNFlagKindMask}) | (complex ? uint32_t{KRNFlagComplex} : 0u);
    d[1] = elementUnits;
    d[2] = rows == 0 ? 0 : cols;
    ctx->dataTop = static_cast<uint32_t>(data - reinterpret_cast<uint8_t *>(ctx->dataBase)) / 8 + elementUnits;
    return;
  }
  h[0] = planes == 2 ? KRNElDoubleComplex : KRNElDouble;
  d[2] = KRNTagTypedArray;
  d[1] = hu + elementUnits;
  ctx->dataTop = static_cast<uint32_t>(data - reinterpret_cast<uint8_t *>(ctx->dataBase)) / 8 + d[1];
}

// Integer, char or logical array on top, converted inside its own storage.
int32_t integerToFloatInPlace(KRNContext *ctx, bool single) {
  uint8_t *data = dataAt(ctx, 0);
  uint32_t *h = typedHeader(data);
  const uint32_t code = h[0];
  uint32_t numel = 0;
  KRN_GetIntArray(ctx, 0, nullptr, nullptr, reinterpret_cast<int32_t *>(&numel), nullptr, nullptr,
                  nullptr);
  if (dataExceeds(ctx, numel)) return KRNErrDataOverflow;
  uint8_t *elements = typedElements(data);
  const uint32_t size = code & 0x7f;
  if (single) {
    float *out = reinterpret_cast<float *>(elements);
    auto convert = [&](size_t i) {
      const int64_t v = integerElement(elements, code, i);
      float f;
      if (code == KRNElUInt64) f = toSingle(uint64ToDouble(static_cast<uint64_t>(v)));
      else f = static_cast<float>(v);
      out[i] = f;
    };
    if (size == 8)
      for (size_t i = 0; i < numel; ++i) convert(i);
    else
      for (size_t i = numel; i-- > 0;) convert(i);
    const uint32_t units = (numel + 1) >> 1;
    if (numel & 1) out[numel] = 0;
    uint32_t *d = descriptorAt(ctx, 0);
    h[0] = KRNElSingle;
    d[2] = KRNTagTypedArray;
    d[1] = headerUnits(h[1]) + units;
    ctx->dataTop = static_cast<uint32_t>(elements - reinterpret_cast<uint8_t *>(ctx->dataBase)) / 8 + units;
    return KRNOk;
  }
  double *out = reinterpret_cast<double *>(elements);
  for (size_t i = numel; i-- > 0;) {
    const int64_t v = integerElement(elements, code, i);
    out[i] = code == KRNElUInt64 ? uint64ToDouble(static_cast<uint64_t>(v)) : static_cast<double>(v);
  }
  ctx->dataTop = static_cast<uint32_t>(elements - reinterpret_cast<uint8_t *>(ctx->dataBase)) / 8 + numel;
  descriptorAt(ctx, 0)[1] = headerUnits(h[1]) + numel;
  finishAsDouble(ctx, numel, 1);
  return KRNOk;
}

// Single array on top, widened to double inside its own storage.
int32_t singleToDoubleInPlace(KRNContext *ctx) {
  uint8_t *data = dataAt(ctx, 0);
  uint32_t *h = typedHeader(data);
  uint32_t numel = 0;
  KRN_GetSingleArray(ctx, 0, nullptr, nullptr, reinterpret_cast<int32_t *>(&numel), nullptr, nullptr);
  const uint32_t planes = h[0] == KRNElSingleComplex ? 2 : 1;
  const uint32_t total = numel * planes;
  if (dataExceeds(ctx, total)) return KRNErrDataOverflow;
  uint8_t *elements = typedElements(data);
  const float *in = reinterpret_cast<const float *>(elements);
  double *out = reinterpret_cast<double *>(elements);
  for (size_t i = total; i-- > 0;) out[i] = static_cast<double>(in[i]);
  descriptorAt(ctx, 0)[1] = headerUnits(h[1]) + total;
  ctx->dataTop = static_cast<uint32_t>(elements - reinterpret_cast<uint8_t *>(ctx->dataBase)) / 8 + total;
  finishAsDouble(ctx, numel, planes);
  return KRNOk;
}

// Double array at depth converted to a new single array that takes its place.
int32_t doubleToSingle(KRNContext *ctx, int32_t depth) {
  ArrayInfo info;
  if (!readShape(ctx, depth, &info)) return KRNErrObjectTooLarge;
  double *re = nullptr, *im = nullptr;
  KRN_GetDoubleArray(ctx, depth, nullptr, nullptr, nullptr, &re, &im);
  const bool complex = im != nullptr;
  float *sre = nullptr, *sim = nullptr;
  int32_t rc = KRN_PushSingleArray(ctx, static_cast<uint32_t>(info.ndims), info.dims, &sre,
                                   complex ? &sim : nullptr);
  if (rc != KRNOk) return rc;
  KRN_GetDoubleArray(ctx, depth + 1, nullptr, nullptr, nullptr, &re, &im);
  for (int32_t i = 0; i < info.numel; ++i) {
    sre[i] = toSingle(re[i]);
    if (complex) sim[i] = toSingle(im[i]);
  }
  replaceSource(ctx, depth);
  return KRNOk;
}

// Converts the value at depth; *did tells whether anything changed.
int32_t convertOneToFloat(KRNContext *ctx, int32_t depth, bool single, bool *did) {
  *did = false;
  const uint32_t *d = descriptorAt(ctx, depth);
  if (!isPlainDouble(d[0]) && !(isBinary(d[0]) && isTypedTag(d[2]))) return KRNErrWrongType;
  if (isIntegerValue(ctx, depth)) {
    bringToTop(ctx, depth);
    int32_t rc = integerToFloatInPlace(ctx, single);
    if (rc != KRNOk) return rc;
  } else if (isSingleValue(ctx, depth) && !single) {
    bringToTop(ctx, depth);
    int32_t rc = singleToDoubleInPlace(ctx);
    if (rc != KRNOk) return rc;
  } else if (isDoubleValue(ctx, depth) && single) {
    int32_t rc = doubleToSingle(ctx, depth);
    *did = rc == KRNOk;
    return rc;
  } else if (isDoubleValue(ctx, depth) || isSingleValue(ctx, depth)) {
    return KRNOk;
  } else {
    return KRNErrWrongType;
  }
  putBack(ctx, depth);
  *did = true;
  return KRNOk;
}

// ---- conversions to integers ----------------------------------------------------------------

int32_t checkFloatElements(const double *dre, const float *sre, int32_t numel, uint32_t size,
                           bool isUnsigned) {
  for (int32_t i = 0; i < numel; ++i) {
    const double x = dre ? dre[i] : static_cast<double>(sre[i]);
    if (!(x == std::floor(x))) return KRNErrNonIntArg;
    if (!inIntegerRange(x, size, isUnsigned)) return KRNErrOutOfRangeArg;
  }
  return KRNOk;
}

// The error of a checked conversion of x to int32 when x is not an int32 value: 102 for a
// value with a fraction (NaN too), else 103.
int32_t int32Failure(double x) {
  return x == std::floor(x) ? KRNErrOutOfRangeArg : KRNErrNonIntArg;
}

// Double elements to int32 with the check, in one pass: the common case of index values. The
// result is the first failing element's error, as the separate check would give it; nothing
// stays pushed then. False when the result does not fit on the stack (the general path then
// checks first and reports what it finds).
bool doubleToInt32Checked(KRNContext *ctx, int32_t depth, const ArrayInfo &info, int32_t *result) {
  void *out = nullptr;
  int32_t rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(info.ndims), info.dims, 4, false, &out);
  if (rc != KRNOk) return false;
  double *dre = nullptr;
  KRN_GetDoubleArray(ctx, depth + 1, nullptr, nullptr, nullptr, &dre, nullptr);
  int32_t *to = static_cast<int32_t *>(out);
  for (int32_t i = 0; i < info.numel; ++i) {
    const double x = dre[i];
    if (!(x >= -2147483648.0 && x <= 2147483647.0)) {
      rc = int32Failure(x);
      break;
    }
    const int32_t v = static_cast<int32_t>(x);
    if (static_cast<double>(v) != x) {
      rc = KRNErrNonIntArg;
      break;
    }
    to[i] = v;
  }
  if (rc != KRNOk)
    popValue(ctx);
  else
    replaceSource(ctx, depth);
  *result = rc;
  return true;
}

int32_t floatToInt(KRNContext *ctx, int32_t depth, uint32_t size, bool isUnsigned, bool check) {
  ArrayInfo info;
  if (!readShape(ctx, depth, &info)) return KRNErrObjectTooLarge;
  int32_t rc = KRNOk;
  if (check && size == 4 && !isUnsigned && isDoubleValue(ctx, depth) && doubleToInt32Checked(ctx, depth, info, &rc))
    return rc;
  double *dre = nullptr;
  float *sre = nullptr;
  if (isDoubleValue(ctx, depth)) KRN_GetDoubleArray(ctx, depth, nullptr, nullptr, nullptr, &dre, nullptr);
  else KRN_GetSingleArray(ctx, depth, nullptr, nullptr, nullptr, &sre, nullptr);
  if (check && (rc = checkFloatElements(dre, sre, info.numel, size, isUnsigned)) != KRNOk) return rc;
  void *out = nullptr;
  rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(info.ndims), info.dims, size, isUnsigned, &out);
  if (rc != KRNOk) return rc;
  if (dre) KRN_GetDoubleArray(ctx, depth + 1, nullptr, nullptr, nullptr, &dre, nullptr);
  else KRN_GetSingleArray(ctx, depth + 1, nullptr, nullptr, nullptr, &sre, nullptr);
  for (int32_t i = 0; i < info.numel; ++i) {
    const double x = dre ? dre[i] : static_cast<double>(sre[i]);
    storeIntegerElement(static_cast<uint8_t *>(out), size, static_cast<size_t>(i),
                        floatToIntegerBits(x, size, isUnsigned));
  }
  replaceSource(ctx, depth);
  return KRNOk;
}

// Whether an integer conversion from (S, su) to (T, tu) checks its elements, and the range.
bool integerCheckRange(uint32_t s, bool su, uint32_t t, bool tu, int64_t *lo, int64_t *hi) {
  const bool checked = (t < s && su == tu) || (!su && tu) || (su && !tu && t < s);
  if (!checked) return false;
  const int64_t signedMax = t == 8 ? INT64_MAX : (int64_t{1} << (8 * t - 1)) - 1;
  *hi = signedMax;
  *lo = (!su && !tu) ? -signedMax - 1 : 0;
  return true;
}

int32_t integerToInt(KRNContext *ctx, int32_t depth, uint32_t size, bool isUnsigned, bool check) {
  uint8_t *data = dataAt(ctx, depth);
  uint32_t *h = typedHeader(data);
  const uint32_t code = h[0];
  const uint32_t srcSize = code & 0x7f;
  const bool srcUnsigned = code > 128;
  if (srcSize == size) {
    h[0] = isUnsigned ? 128 + size : size;
    descriptorAt(ctx, depth)[2] = KRNTagTypedArray;
    return KRNOk;
  }
  ArrayInfo info;
  if (!readShape(ctx, depth, &info)) return KRNErrObjectTooLarge;
  int64_t lo = 0, hi = 0;
  if (check && integerCheckRange(srcSize, srcUnsigned, size, isUnsigned, &lo, &hi)) {
    const uint8_t *in = typedElements(data);
    for (int32_t i = 0; i < info.numel; ++i) {
      const int64_t v = integerElement(in, code, static_cast<size_t>(i));
      // uint64 values with the top bit set read negative: above every signed maximum.
      const bool tooBig = code == KRNElUInt64 ? static_cast<uint64_t>(v) > static_cast<uint64_t>(hi) : v > hi;
      if (tooBig || (code != KRNElUInt64 && v < lo)) return KRNErrOutOfRangeArg;
    }
  }
  void *out = nullptr;
  int32_t rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(info.ndims), info.dims, size, isUnsigned, &out);
  if (rc != KRNOk) return rc;
  const uint8_t *in = typedElements(dataAt(ctx, depth + 1));
  for (int32_t i = 0; i < info.numel; ++i)
    storeIntegerElement(static_cast<uint8_t *>(out), size, static_cast<size_t>(i),
                        static_cast<uint64_t>(integerElement(in, code, static_cast<size_t>(i))));
  replaceSource(ctx, depth);
  return KRNOk;
}

// ---- conversion to logical ------------------------------------------------------------------

int32_t floatToBoolean(KRNContext *ctx, int32_t depth) {
  ArrayInfo info;
  if (!readShape(ctx, depth, &info)) return KRNErrObjectTooLarge;
  uint8_t *out = nullptr;
  int32_t rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(info.ndims), info.dims, &out);
  if (rc != KRNOk) return rc;
  if (isDoubleValue(ctx, depth + 1)) {
    double *re = nullptr, *im = nullptr;
    KRN_GetDoubleArray(ctx, depth + 1, nullptr, nullptr, nullptr, &re, &im);
    for (int32_t i = 0; i < info.numel; ++i) out[i] = re[i] != 0 || (im && im[i] != 0);
  } else {
    float *re = nullptr, *im = nullptr;
    KRN_GetSingleArray(ctx, depth + 1, nullptr, nullptr, nullptr, &re, &im);
    for (int32_t i = 0; i < info.numel; ++i) out[i] = re[i] != 0 || (im && im[i] != 0);
  }
  replaceSource(ctx, depth);
  return KRNOk;
}

int32_t integerToBoolean(KRNContext *ctx, int32_t depth) {
  uint8_t *data = dataAt(ctx, depth);
  const uint32_t code = typedHeader(data)[0];
  ArrayInfo info;
  if (!readShape(ctx, depth, &info)) return KRNErrObjectTooLarge;
  if ((code & 0x7f) == 1) {
    typedHeader(data)[0] = KRNElUInt8;
    descriptorAt(ctx, depth)[2] = KRNTagLogical;
    uint8_t *p = typedElements(data);
    for (int32_t i = 0; i < info.numel; ++i) p[i] = p[i] != 0;
    return KRNOk;
  }
  uint8_t *out = nullptr;
  int32_t rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(info.ndims), info.dims, &out);
  if (rc != KRNOk) return rc;
  const uint8_t *in = typedElements(dataAt(ctx, depth + 1));
  for (int32_t i = 0; i < info.numel; ++i) out[i] = integerElement(in, code, static_cast<size_t>(i)) != 0;
  replaceSource(ctx, depth);
  return KRNOk;
}

} // namespace

int32_t KRN_NumToFloat(KRNContext *ctx, int32_t index, bool toSingleType, uint8_t *changed) {
  if (changed) *changed = 0;
  const int32_t first = index < 0 ? -index - 1 : index;
  const int32_t last = index < 0 ? 0 : index;
  for (int32_t depth = first; depth >= last; --depth) {
    bool did = false;
    int32_t rc = convertOneToFloat(ctx, depth, toSingleType, &did);
    if (did && changed) *changed = 1;
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

int32_t KRN_NumToInt(KRNContext *ctx, int32_t index, int32_t size, bool isUnsigned, bool check) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return KRNErrWrongType;
  const uint32_t t = static_cast<uint32_t>(size);
  if (isDoubleValue(ctx, index) || isSingleValue(ctx, index))
    return floatToInt(ctx, index, t, isUnsigned, check);
  if (isIntegerValue(ctx, index)) return integerToInt(ctx, index, t, isUnsigned, check);
  return KRNErrWrongType;
}

int32_t KRN_UnifyTypes(KRNContext *ctx, int32_t n) {
  int32_t marker = 1;
  bool isUnsigned = false;
  for (int32_t depth = 0; depth < n; ++depth) {
    if (isDoubleValue(ctx, depth)) {
      marker = 28;
    } else if (isSingleValue(ctx, depth)) {
      if (marker < 24) marker = 24;
    } else {
      int32_t elsize = 0;
      uint8_t u = 0;
      int32_t rc = KRN_GetIntArray(ctx, depth, nullptr, nullptr, nullptr, &elsize, &u, nullptr);
      if (rc != KRNOk) return rc;
      if (marker < elsize) {
        marker = elsize;
        isUnsigned = u != 0;
      } else if (marker == elsize && u) {
        isUnsigned = true;
      }
    }
  }
  if (marker == 28) return KRN_NumToFloat(ctx, -n, false, nullptr);
  if (marker == 24) return KRN_NumToFloat(ctx, -n, true, nullptr);
  for (int32_t depth = 0; depth < n; ++depth) {
    int32_t rc = KRN_NumToInt(ctx, depth, marker, isUnsigned, false);
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

int32_t KRN_NumToBoolean(KRNContext *ctx, int32_t index) {
  if (isDoubleValue(ctx, index) || isSingleValue(ctx, index)) return floatToBoolean(ctx, index);
  if (isIntegerValue(ctx, index)) return integerToBoolean(ctx, index);
  return KRNErrWrongType;
}

int32_t KRN_MakeComplex(KRNContext *ctx, double **im) {
  uint32_t *d = descriptorAt(ctx, 0);
  if (isPlainDouble(d[0])) {
    if (!(d[0] & KRNFlagComplex) && d[1] > 0) {
      if (dataFullStrict(ctx, d[1])) return KRNErrDataOverflow;
      std::memset(dataTopAddress(ctx), 0, 8 * static_cast<size_t>(d[1]));
      ctx->dataTop += d[1];
      d[0] |= KRNFlagComplex;
      d[1] *= 2;
    }
    if (im) *im = reinterpret_cast<double *>(dataTopAddress(ctx)) - d[1] / 2;
    return KRNOk;
  }
  if (!isDoubleValue(ctx, 0) && !isSingleValue(ctx, 0)) return KRNErrWrongType;
  uint8_t *data = dataAt(ctx, 0);
  uint32_t *h = typedHeader(data);
  uint32_t numel = 0;
  KRN_GetArraySize(ctx, 0, nullptr, nullptr, reinterpret_cast<int32_t *>(&numel));
  uint8_t *elements = typedElements(data);
  const uint32_t hu = headerUnits(h[1]);
  if (h[0] == KRNElDouble || h[0] == KRNElDoubleComplex) {
    double *plane = reinterpret_cast<double *>(elements) + numel;
    if (h[0] == KRNElDouble) {
      if (dataExceeds(ctx, numel)) return KRNErrDataOverflow;
      std::memset(plane, 0, 8 * static_cast<size_t>(numel));
      h[0] = KRNElDoubleComplex;
      d[1] += numel;
      ctx->dataTop += numel;
    }
    if (im) *im = plane;
    return KRNOk;
  }
  float *plane = reinterpret_cast<float *>(elements) + numel;
  if (h[0] == KRNElSingle) {
    if (dataExceeds(ctx, numel)) return KRNErrDataOverflow;
    std::memset(plane, 0, 4 * static_cast<size_t>(numel));
    h[0] = KRNElSingleComplex;
    const uint32_t newSize = hu + numel;
    ctx->dataTop += newSize - d[1];
    d[1] = newSize;
  }
  if (im) *im = reinterpret_cast<double *>(plane);
  return KRNOk;
}
