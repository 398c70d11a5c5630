// Arrays made from a size alone: `zeros`, `ones`, `eye`, `rand`, `randn` and `cell`
// (`MS_constarray`), `true` and `false` (`MS_logicalarray`), `inf`, `nan`, `realmax` and
// `realmin` (`MS_infnan`); the machine epsilon `MS_eps`; integer literals (`MS_PushInt`); and
// the complex-number built-ins `MS_complex` and `MS_imag`.
//
// The size arguments are read into a local dimension list (at most 16 dimensions) and removed
// before the result is pushed, so a result never has to be moved below its arguments. The
// three families read sizes by one routine that differs only in the few places their rules do
// (`SizeRules`). Random numbers are drawn only after the result array has been pushed: a call
// that fails leaves the generator state as it was. Nothing here keeps state of its own.
#include <cmath>
#include <cstring>
#include <limits>

#include "builtins/random.h"
#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"

namespace {

constexpr int32_t kMaxSizeDims = 16;
constexpr int32_t kMaxSquareSide = 16383;
constexpr double kMaxElements = 2147483647.0;

// ---- Class options ---------------------------------------------------------------------------------------

// The class options of zeros, ones and eye: element size 0 is double, -1 single.
struct TypeOption {
  const char *name;
  int32_t elementSize;
  bool isUnsigned;
};

constexpr TypeOption typeTable[] = {
    {"int8", 1, false},  {"int16", 2, false},  {"int32", 4, false},  {"uint8", 1, true},
    {"uint16", 2, true}, {"uint32", 4, true},  {"int64", 8, false},  {"uint64", 8, true},
    {"double", 0, false}, {"single", -1, false}, {nullptr, 0, false},
};

bool sameText(const uint8_t *text, int32_t len, const char *name) {
  return static_cast<int32_t>(std::strlen(name)) == len && std::memcmp(text, name, static_cast<size_t>(len)) == 0;
}

// Removes a char array on the top, the class name, and finds it in table (ended by a null
// name); 108 when it is not there (the narrowed name then stays on the stack).
template <typename T>
int32_t popClassName(KRNContext *ctx, const T *table, const T **found) {
  uint8_t *text = nullptr;
  int32_t len = 0;
  const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len);
  if (rc != KRNOk) return rc;
  for (const T *t = table; t->name; ++t) {
    if (sameText(text, len, t->name)) {
      *found = t;
      KRN_RemoveObjects(ctx, 0, 1);
      return KRNOk;
    }
  }
  return KRNErrUnknownOption;
}

// ---- Size arguments ---------------------------------------------------------------------------------------

// Where the families' size rules differ.
struct SizeRules {
  int32_t wrongKind;        // the code for an argument that is not a plain double matrix
  bool countBeforeElements; // a size vector of more than 16 elements fails before its values
                            // are looked at (else only when none of them is below 1)
};

constexpr SizeRules kConstArrayRules{KRNErrWrongArgTypes, false};
constexpr SizeRules kLogicalRules{KRNErrWrongArgTypes, true};
constexpr SizeRules kInfNanRules{KRNErrWrongType, true};

struct Size {
  int32_t ndims; // 0: no dimension given (a 1 x 1 result, or an empty cell array)
  int32_t dims[kMaxSizeDims];
  bool empty;    // a dimension below 1: the empty result
};

// A size value truncated toward zero; NaN and values beyond int32 saturate, so NaN and
// -inf read as empty sizes.
inline int32_t sizeValue(double x) { return krn::saturatingTruncToInt32(x); }

int32_t readSizeVector(KRNContext *ctx, const SizeRules &rules, Size *size) {
  int32_t m = 0, n = 0;
  double *re = nullptr;
  int32_t rc = KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr);
  if (rc != KRNOk) return rc;
  const int64_t count = static_cast<int64_t>(m) * n;
  if (count == 0) {
    size->ndims = 0;
  } else if (count == 1) {
    const int32_t s = sizeValue(re[0]);
    if (s > kMaxSquareSide) return KRNErrObjectTooLarge;
    size->empty = s <= 0;
    size->ndims = 2;
    size->dims[0] = size->dims[1] = s;
  } else {
    if (rules.countBeforeElements && count > kMaxSizeDims) return KRNErrObjectTooLarge;
    for (int64_t i = 0; i < count && !size->empty; ++i) size->empty = sizeValue(re[i]) < 1;
    if (size->empty) {
      size->ndims = 0;
    } else {
      if (count > kMaxSizeDims) return KRNErrObjectTooLarge;
      size->ndims = static_cast<int32_t>(count);
      for (int32_t i = 0; i < size->ndims; ++i) size->dims[i] = sizeValue(re[i]);
    }
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

// Reads the nargs top values as a size and removes them. Several scalars are popped from the
// last; the first one below 1 removes the rest and makes the result empty.
int32_t readSize(KRNContext *ctx, int32_t nargs, const SizeRules &rules, Size *size) {
  size->ndims = 0;
  size->empty = false;
  if (nargs > kMaxSizeDims) return KRNErrTooManyArgin;
  for (int32_t k = 0; k < nargs; ++k)
    if (!krn::isPlainDouble(krn::flagsAt(ctx, k))) return rules.wrongKind;
  if (nargs == 0) return KRNOk;
  if (nargs == 1) return readSizeVector(ctx, rules, size);
  size->ndims = nargs;
  for (int32_t k = nargs - 1; k >= 0; --k) {
    double x = 0;
    const int32_t rc = KRN_PopReal(ctx, &x);
    if (rc != KRNOk) return rc;
    const int32_t s = sizeValue(x);
    if (s <= 0) {
      KRN_RemoveObjects(ctx, 0, k);
      size->empty = true;
      size->ndims = 0;
      return KRNOk;
    }
    size->dims[k] = s;
  }
  return KRNOk;
}

// 109 when the product of the dimensions exceeds the largest element count.
int32_t checkProduct(const Size &size) {
  double product = 1;
  for (int32_t i = 0; i < size.ndims; ++i) product *= size.dims[i];
  return product > kMaxElements ? KRNErrObjectTooLarge : KRNOk;
}

// Drops trailing singleton dimensions beyond the second.
int32_t significantDims(const Size &size) {
  int32_t n = size.ndims;
  while (n > 2 && size.dims[n - 1] == 1) --n;
  return n;
}

// ---- Filling ----------------------------------------------------------------------------------------------

int32_t elementCount(KRNContext *ctx) {
  int32_t numel = 0;
  KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel);
  return numel;
}

// Pushes the array of size in the class of option (double when null), all elements zero when
// clear is set (else as the stack held them). A double array called as y = f(...) is made in
// y's block instead (KRNStoreResultInPlace): *data is then there, and the stack's copy, never
// written, costs no memory.
int32_t pushArray(KRNContext *ctx, const Size &size, const TypeOption *option, bool clear, uint8_t **data) {
  const uint32_t nd = static_cast<uint32_t>(size.ndims);
  int32_t rc;
  size_t elementBytes;
  if (!option || option->elementSize == 0) {
    double *re = nullptr;
    rc = KRN_PushDoubleArray(ctx, nd, size.dims, &re, nullptr);
    if (rc == KRNOk)
      if (uint64_t *target = KRNStoreResultInPlace(ctx)) re = reinterpret_cast<double *>(target);
    *data = reinterpret_cast<uint8_t *>(re);
    elementBytes = 8;
  } else if (option->elementSize < 0) {
    float *re = nullptr;
    rc = KRN_PushSingleArray(ctx, nd, size.dims, &re, nullptr);
    *data = reinterpret_cast<uint8_t *>(re);
    elementBytes = 4;
  } else {
    void *p = nullptr;
    rc = KRN_PushIntArray(ctx, nd, size.dims, static_cast<uint32_t>(option->elementSize), option->isUnsigned, &p);
    *data = static_cast<uint8_t *>(p);
    elementBytes = static_cast<size_t>(option->elementSize);
  }
  if (rc != KRNOk) return rc;
  if (clear) std::memset(*data, 0, elementBytes * static_cast<size_t>(elementCount(ctx)));
  return KRNOk;
}

// Stores 1 at element i of an array of the option's class.
void storeOne(uint8_t *data, const TypeOption *option, int64_t i) {
  if (!option || option->elementSize == 0)
    reinterpret_cast<double *>(data)[i] = 1;
  else if (option->elementSize < 0)
    reinterpret_cast<float *>(data)[i] = 1;
  else
    krn::storeIntegerElement(data, static_cast<uint32_t>(option->elementSize), static_cast<size_t>(i), 1);
}

int32_t fillOnes(KRNContext *ctx, uint8_t *data, const TypeOption *option) {
  const int32_t n = elementCount(ctx);
  for (int32_t i = 0; i < n; ++i) storeOne(data, option, i);
  return KRNOk;
}

// Ones on the diagonal: element (i, i) lies at i * columns + i in storage order.
int32_t fillEye(const Size &size, uint8_t *data, const TypeOption *option) {
  const int64_t rows = size.ndims == 0 ? 1 : size.dims[0];
  const int64_t cols = size.ndims == 0 ? 1 : size.dims[1];
  for (int64_t i = 0; i < rows && i < cols; ++i) storeOne(data, option, i * cols + i);
  return KRNOk;
}

int32_t fillRandom(KRNContext *ctx, double *re, bool normal) {
  const int32_t n = elementCount(ctx);
  if (normal) {
    for (int32_t i = 0; i < n; ++i) re[i] = krnrandom::normal(&ctx->normalRandom);
  } else {
    for (int32_t i = 0; i < n; ++i) re[i] = KRNNewRandom(&ctx->uniformRandom);
  }
  return KRNOk;
}

int32_t pushConstArray(KRNContext *ctx, int32_t kind, const Size &size, const TypeOption *option) {
  if (kind == 'c') {
    if (size.empty) return KRN_PushNewCellArray(ctx, 0, nullptr);
    if (const int32_t rc = checkProduct(size); rc != KRNOk) return rc;
    return KRN_PushNewCellArray(ctx, size.ndims, size.dims);
  }
  if (size.empty) return KRN_PushEmptyArray(ctx);
  if (kind == 'e' && significantDims(size) > 2) return KRNErrBadSize;
  if (const int32_t rc = checkProduct(size); rc != KRNOk) return rc;
  uint8_t *data = nullptr;
  // Ones and random numbers write every element; zeros and eye start from zeros.
  const int32_t rc = pushArray(ctx, size, option, kind == 'z' || kind == 'e', &data);
  if (rc != KRNOk) return rc;
  switch (kind) {
  case 'o': return fillOnes(ctx, data, option);
  case 'e': return fillEye(size, data, option);
  case 'r': return fillRandom(ctx, reinterpret_cast<double *>(data), false);
  case 'n': return fillRandom(ctx, reinterpret_cast<double *>(data), true);
  default: return KRNOk;
  }
}

// ---- inf, nan, realmax, realmin ---------------------------------------------------------------------------

struct PrecisionOption {
  const char *name;
  bool single;
};
constexpr PrecisionOption precisionTable[] = {{"single", true}, {"double", false}, {nullptr, false}};

// The largest finite number: the last finite power of two times the number nearest below 2.
template <typename T> T largestFinite(T nearlyTwo) {
  T p = 1;
  for (T next = p * 2; std::isfinite(next); next = p * 2) p = next;
  return p * nearlyTwo;
}

// The smallest normalised number: 1 and its successor are halved together until they become
// equal (their difference no longer fits below the normal range), then doubled once.
template <typename T> T smallestNormal(T successorOfOne) {
  T a = 1, b = successorOfOne;
  while (a != b) {
    a = a / 2;
    b = b / 2;
  }
  return a * 2;
}

double constantValue(int32_t kind, bool single) {
  switch (kind) {
  case 'i': return std::numeric_limits<double>::infinity();
  case 'n': return std::numeric_limits<double>::quiet_NaN();
  case 'M': return single ? largestFinite<float>(1.9999999f) : largestFinite<double>(1.9999999999999998);
  default: return single ? smallestNormal<float>(1.0000001f) : smallestNormal<double>(1.0000000000000002);
  }
}

// ---- eps ----------------------------------------------------------------------------------------------------

// The distance from x to the next number of larger magnitude in its binade, with x's sign:
// keep the 4 highest fraction bits (so that a NaN stays a NaN), then subtract that from the
// same number with its lowest fraction bit set.
double epsOfDouble(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  bits &= ~((uint64_t{1} << 48) - 1);
  double y, z;
  std::memcpy(&y, &bits, 8);
  bits |= 1;
  std::memcpy(&z, &bits, 8);
  return z - y;
}

float epsOfSingle(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  bits &= ~((uint32_t{1} << 16) - 1);
  float y, z;
  std::memcpy(&y, &bits, 4);
  bits |= 1;
  std::memcpy(&z, &bits, 4);
  return z - y;
}

int32_t pushSingleScalar(KRNContext *ctx, float x) {
  const int32_t dims[2] = {1, 1};
  float *re = nullptr;
  const int32_t rc = KRN_PushSingleArray(ctx, 2, dims, &re, nullptr);
  if (rc == KRNOk) *re = x;
  return rc;
}

constexpr double kDoubleEps = 2.220446049250313e-16;
constexpr float kSingleEps = 1.1920929e-07f;

} // namespace

int32_t MS_constarray(KRNContext *ctx, KRNNativeSelector kind, int32_t nargin) {
  switch (kind) {
  case 'z': case 'o': case 'e': case 'r': case 'n': case 'c': break;
  default: return KRNErrNotSupported;
  }
  if ((kind == 'r' || kind == 'n') && nargin > 0 && KRN_IsCharArray(ctx, nargin - 1))
    return krnrandom::stateCommand(ctx, kind == 'n', nargin);
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  const TypeOption *option = nullptr;
  if ((kind == 'z' || kind == 'o' || kind == 'e') && nargin > 0 && KRN_IsCharArray(ctx, 0)) {
    if ((rc = popClassName(ctx, typeTable, &option)) != KRNOk) return rc;
    --nargin;
  }
  Size size;
  if ((rc = readSize(ctx, nargin, kConstArrayRules, &size)) != KRNOk) return rc;
  return pushConstArray(ctx, kind, size, option);
}

int32_t MS_logicalarray(KRNContext *ctx, KRNNativeSelector kind, int32_t nargin) {
  if (kind != 't' && kind != 'f') return KRNErrNotSupported;
  Size size;
  int32_t rc = readSize(ctx, nargin, kLogicalRules, &size);
  if (rc != KRNOk) return rc;
  uint8_t *data = nullptr;
  if (size.empty) {
    const int32_t none[2] = {0, 0};
    return KRN_PushLogicalArray(ctx, 2, none, &data);
  }
  if ((rc = checkProduct(size)) != KRNOk) return rc;
  if ((rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(size.ndims), size.dims, &data)) != KRNOk)
    return rc;
  std::memset(data, kind == 't' ? 1 : 0, static_cast<size_t>(elementCount(ctx)));
  return KRNOk;
}

int32_t MS_infnan(KRNContext *ctx, KRNNativeSelector kind, int32_t nargin) {
  switch (kind) {
  case 'i': case 'n': case 'm': case 'M': break;
  default: return KRNErrIllegal;
  }
  const PrecisionOption *precision = nullptr;
  int32_t rc;
  if (nargin > 0 && KRN_IsCharArray(ctx, 0)) {
    if ((rc = popClassName(ctx, precisionTable, &precision)) != KRNOk) return rc;
    --nargin;
  }
  const bool single = precision && precision->single;
  Size size;
  if ((rc = readSize(ctx, nargin, kInfNanRules, &size)) != KRNOk) return rc;
  if (size.empty) return KRN_PushEmptyArray(ctx);
  if ((rc = checkProduct(size)) != KRNOk) return rc;
  const double value = constantValue(kind, single);
  const uint32_t nd = static_cast<uint32_t>(size.ndims);
  if (single) {
    float *re = nullptr;
    if ((rc = KRN_PushSingleArray(ctx, nd, size.dims, &re, nullptr)) != KRNOk) return rc;
    const float v = static_cast<float>(value);
    for (int32_t i = 0, n = elementCount(ctx); i < n; ++i) re[i] = v;
    return KRNOk;
  }
  double *re = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, nd, size.dims, &re, nullptr)) != KRNOk) return rc;
  for (int32_t i = 0, n = elementCount(ctx); i < n; ++i) re[i] = value;
  return KRNOk;
}

int32_t MS_eps(KRNContext *ctx, int32_t nargin) {
  if (nargin <= 0) return KRN_PushReal(ctx, kDoubleEps);
  if (nargin > 1) return KRNErrTooManyArgin;
  if (KRN_IsCharArray(ctx, 0)) {
    const PrecisionOption *precision = nullptr;
    const int32_t rc = popClassName(ctx, precisionTable, &precision);
    if (rc != KRNOk) return rc;
    return precision->single ? pushSingleScalar(ctx, kSingleEps) : KRN_PushReal(ctx, kDoubleEps);
  }
  int32_t n = 0;
  double *re = nullptr, *im = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &n, &re, &im) == KRNOk) {
    if (im) KRN_RealPart(ctx);
    for (int32_t i = 0; i < n; ++i) re[i] = epsOfDouble(re[i]);
    return KRNOk;
  }
  float *sre = nullptr, *sim = nullptr;
  if (KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &n, &sre, &sim) == KRNOk) {
    if (sim) KRN_RealPart(ctx);
    for (int32_t i = 0; i < n; ++i) sre[i] = epsOfSingle(sre[i]);
    return KRNOk;
  }
  return KRNErrWrongType;
}

int32_t MS_PushInt(KRNContext *ctx, int32_t bytes, int32_t isUnsigned, int32_t value) {
  if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) return KRNErrIllegal;
  const int32_t dims[2] = {1, 1};
  void *data = nullptr;
  const int32_t rc = KRN_PushIntArray(ctx, 2, dims, static_cast<uint32_t>(bytes), isUnsigned != 0, &data);
  if (rc != KRNOk) return rc;
  // Sign-extended to 64 bits (also for uint64), then cut to the element size.
  krn::storeIntegerElement(static_cast<uint8_t *>(data), static_cast<uint32_t>(bytes), 0,
                           static_cast<uint64_t>(static_cast<int64_t>(value)));
  return KRNOk;
}

int32_t MS_complex(KRNContext *ctx) {
  double *re[2] = {nullptr, nullptr}, *im[2] = {nullptr, nullptr};
  int32_t stride[2] = {0, 0}, ndims = 0, numel = 0, dims[64];
  int32_t rc = KRN_GetScalarFunArgs(ctx, 2, &ndims, dims, &numel, re, im, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, stride);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  double *outRe = nullptr, *outIm = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &outRe, &outIm)) != KRNOk)
    return rc;
  // Depth 1 is the real part's argument, depth 0 the imaginary part's.
  for (int32_t i = 0; i < numel; ++i) {
    outRe[i] = re[1][i * stride[1]];
    outIm[i] = re[0][i * stride[0]];
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t MS_imag(KRNContext *ctx) {
  int32_t n = 0;
  double *re = nullptr, *im = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &n, &re, &im) != KRNOk) return KRNErrWrongArgTypes;
  if (!im) {
    std::memset(re, 0, 8 * static_cast<size_t>(n));
    return KRNOk;
  }
  std::memmove(re, im, 8 * static_cast<size_t>(n));
  return KRN_RealPart(ctx);
}
