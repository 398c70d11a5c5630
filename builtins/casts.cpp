// Conversions between the numeric, char and logical classes: `MS_double`, `MS_single`,
// `MS_logical` (and `not`), `MS_char`, `MS_cast` (converting values) and its typecast form
// (reinterpreting bytes), and `MS_swapbytes`.
//
// Conversions of one value work in place through the value API's converters (truncation
// toward zero and wrap-around for integer targets, no range checks). typecast pushes the new
// array above its source, copies the bytes and then removes the source; char with several
// arguments builds its padded rows the same way. Nothing here keeps state.
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

namespace {

// Value written into each padding slot after a shorter row in stackRows; char elements are 2-byte
// codes, so it is a uint16.
constexpr uint16_t kBlank = 32;

// ---- Class names -------------------------------------------------------------------------------------------

enum class Target : uint8_t { Double, Single, Char, Logical, Integer };

// One entry per class name that cast accepts. elementSize is the byte width of one element of that
// class; typecast divides the source's byte count by it, and conversions pass it to the integer
// converter.
struct ClassName {
  const char *name;
  Target target;
  uint32_t elementSize;
  bool isUnsigned;
};

// Char is listed as 2-byte unsigned, so converting to char reuses the uint16 integer path and then
// changes the tag.
constexpr ClassName kClassNames[] = {
    {"double", Target::Double, 8, false},   {"single", Target::Single, 4, false},
    {"char", Target::Char, 2, true},        {"logical", Target::Logical, 1, true},
    {"int8", Target::Integer, 1, false},    {"int16", Target::Integer, 2, false},
    {"int32", Target::Integer, 4, false},   {"int64", Target::Integer, 8, false},
    {"uint8", Target::Integer, 1, true},    {"uint16", Target::Integer, 2, true},
    {"uint32", Target::Integer, 4, true},   {"uint64", Target::Integer, 8, true},
};

// Matches the length first and then the bytes, because the text need not be NUL-terminated. The
// match is exact and case-sensitive, so "Double" or "int" gives nullptr.
const ClassName *findClassName(const uint8_t *text, int32_t len) {
  for (const ClassName &c : kClassNames)
    if (static_cast<int32_t>(std::strlen(c.name)) == len && std::memcmp(text, c.name, static_cast<size_t>(len)) == 0)
      return &c;
  return nullptr;
}

// Only the wrong-type code is renamed; every other code, KRNOk included, passes through unchanged.
inline int32_t wrongTypeAsArgTypes(int32_t rc) { return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc; }

// Overwrites word 2 of the descriptor at this depth with the tag and leaves the data untouched.
// Callers use it only once the data already holds unsigned 2-byte integers.
void retag(KRNContext *ctx, int32_t depth, uint32_t tag) { krn::descriptorAt(ctx, depth)[2] = tag; }

// ---- cast -----------------------------------------------------------------------------------------------------

int32_t convertTop(KRNContext *ctx, const ClassName &c) {
  switch (c.target) {
  case Target::Double: return KRN_NumToFloat(ctx, 0, false, nullptr);
  case Target::Single: return KRN_NumToFloat(ctx, 0, true, nullptr);
  case Target::Logical: return KRN_NumToBoolean(ctx, 0);
  case Target::Char:
  case Target::Integer: break;
  }
  // Char and every integer class reach this call with the width and signedness from the table;
  // char, for example, gets 2 bytes, unsigned.
  const int32_t rc = KRN_NumToInt(ctx, 0, static_cast<int32_t>(c.elementSize), c.isUnsigned, false);
  // The tag changes only if the conversion succeeded, so a failed char conversion returns its code
  // without retagging.
  if (rc == KRNOk && c.target == Target::Char) retag(ctx, 0, KRNTagChar);
  return rc;
}

// ---- typecast -------------------------------------------------------------------------------------------------

// The bytes of the top array's real elements, its dimension count and its row count.
struct SourceBytes {
  const uint8_t *data;
  uint64_t nbytes;
  int32_t ndims;
  int32_t rows;
};

// Tries the double, single and integer readers in that order, and the first that accepts the top
// array sets the element width. Only real data is requested. If no reader accepts it, the result
// is KRNErrWrongArgTypes.
int32_t describeSource(KRNContext *ctx, SourceBytes *s) {
  int32_t numel = 0;
  double *dre = nullptr;
  float *sre = nullptr;
  void *idata = nullptr;
  int32_t elsize = 0;
  uint64_t unit = 0;
  if (KRN_GetDoubleArray(ctx, 0, &s->ndims, nullptr, &numel, &dre, nullptr) == KRNOk) {
    s->data = reinterpret_cast<const uint8_t *>(dre);
    unit = 8;
  } else if (KRN_GetSingleArray(ctx, 0, &s->ndims, nullptr, &numel, &sre, nullptr) == KRNOk) {
    s->data = reinterpret_cast<const uint8_t *>(sre);
    unit = 4;
  } else if (KRN_GetIntArray(ctx, 0, &s->ndims, nullptr, &numel, &elsize, nullptr, &idata) == KRNOk) {
    s->data = static_cast<const uint8_t *>(idata);
    unit = static_cast<uint64_t>(elsize);
  } else {
    return KRNErrWrongArgTypes;
  }
  s->rows = -1; // n-D arrays always have elements, and they are never rows
  // The row count is read only for 2-D arrays; n-D arrays keep -1, so typecastTop never treats
  // them as empty or as rows.
  if (s->ndims == 2) {
    int32_t dims[2] = {0, 0};
    KRN_GetArraySize(ctx, 0, nullptr, dims, nullptr);
    s->rows = dims[0];
  }
  // For example, 3 doubles give 8 * 3 = 24 bytes.
  s->nbytes = unit * static_cast<uint64_t>(numel);
  return KRNOk;
}

// Pushes a fresh 2-D array of the target class and returns its data through data. The pointer is
// stored even when the push fails, so callers check the code before using it.
int32_t pushTarget(KRNContext *ctx, const ClassName &c, const int32_t dims[2], uint8_t **data) {
  switch (c.target) {
  case Target::Double: {
    double *re = nullptr;
    const int32_t rc = KRN_PushDoubleArray(ctx, 2, dims, &re, nullptr);
    *data = reinterpret_cast<uint8_t *>(re);
    return rc;
  }
  case Target::Single: {
    float *re = nullptr;
    const int32_t rc = KRN_PushSingleArray(ctx, 2, dims, &re, nullptr);
    *data = reinterpret_cast<uint8_t *>(re);
    return rc;
  }
  case Target::Char: {
    uint16_t *p = nullptr;
    const int32_t rc = KRN_PushCharArray(ctx, 2, dims, &p);
    *data = reinterpret_cast<uint8_t *>(p);
    return rc;
  }
  case Target::Logical: return KRN_PushLogicalArray(ctx, 2, dims, data);
  case Target::Integer: break;
  }
  void *p = nullptr;
  const int32_t rc = KRN_PushIntArray(ctx, 2, dims, c.elementSize, c.isUnsigned, &p);
  *data = static_cast<uint8_t *>(p);
  return rc;
}

int32_t typecastTop(KRNContext *ctx, const ClassName &c) {
  SourceBytes s{};
  int32_t rc = describeSource(ctx, &s);
  if (rc != KRNOk) return rc;
  // The bytes must split evenly into target elements: three int16 values (6 bytes) cast to int32
  // leave 6 % 4 = 2 and fail.
  if (s.nbytes % c.elementSize != 0) return KRNErrBadSize;
  const uint64_t count = s.nbytes / c.elementSize;
  // The element count must fit the int32 dimensions.
  if (count > 0x7fffffffu) return KRNErrObjectTooLarge;
  const int32_t n = static_cast<int32_t>(count);
  // The result is a column by default. A 2-D source with no rows gives 0x0, and a 1-row source
  // stays a row: a 1x3 double (24 bytes) cast to uint16 gives 1x12.
  int32_t dims[2] = {n, 1};
  if (s.rows == 0) dims[0] = dims[1] = 0;
  else if (s.ndims == 2 && s.rows == 1) dims[0] = 1, dims[1] = n;
  uint8_t *out = nullptr;
  if ((rc = pushTarget(ctx, c, dims, &out)) != KRNOk) return rc;
  // The source lies below the new array and has not moved.
  if (s.nbytes > 0) std::memcpy(out, s.data, static_cast<size_t>(s.nbytes));
  // Drops the one object below the new array, which is the source, and leaves the result on top.
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// ---- char with several arguments ---------------------------------------------------------------------------

// Rows of all arguments (now uint16 arrays, the first deepest) stacked and padded with blanks
// to the widest; the arguments are then removed.
int32_t stackRows(KRNContext *ctx, int32_t nargin) {
  // Rows are summed in 64 bits so that many tall arguments cannot overflow before the limit check.
  int64_t rows = 0;
  int32_t cols = 0;
  for (int32_t depth = 0; depth < nargin; ++depth) {
    int32_t nd = 0;
    KRN_GetIntArray(ctx, depth, &nd, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Every argument must be 2-D; the check runs before anything is pushed.
    if (nd != 2) return KRNErrBadSize;
    int32_t dims[2] = {0, 0};
    KRN_GetIntArray(ctx, depth, nullptr, dims, nullptr, nullptr, nullptr, nullptr);
    rows += dims[0];
    cols = std::max(cols, dims[1]);
  }
  // The product is taken in 64 bits, which int32 columns and summed rows cannot exceed.
  if (rows * cols > KRNMaxIntArrayElements) return krn::dataBeyondLimits(ctx);
  const int32_t outDims[2] = {static_cast<int32_t>(rows), cols};
  uint16_t *out = nullptr;
  int32_t rc = KRN_PushCharArray(ctx, 2, outDims, &out);
  if (rc != KRNOk) return rc;
  // An empty result still consumes all the arguments.
  if (rows == 0 || cols == 0) {
    KRN_RemoveObjects(ctx, 1, nargin);
    return KRNOk;
  }
  // The arguments lie below the result at depths 1 .. nargin, the first deepest.
  for (int32_t depth = nargin; depth >= 1; --depth) {
    int32_t dims[2] = {0, 0};
    void *data = nullptr;
    KRN_GetIntArray(ctx, depth, nullptr, dims, nullptr, nullptr, nullptr, &data);
    const uint16_t *in = static_cast<const uint16_t *>(data);
    for (int32_t r = 0; r < dims[0]; ++r) {
      std::copy(in + static_cast<size_t>(r) * dims[1], in + static_cast<size_t>(r + 1) * dims[1], out);
      std::fill(out + dims[1], out + cols, kBlank);
      out += cols;
    }
  }
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

} // namespace

int32_t MS_double(KRNContext *ctx) { return wrongTypeAsArgTypes(KRN_NumToFloat(ctx, 0, false, nullptr)); }

int32_t MS_single(KRNContext *ctx) { return wrongTypeAsArgTypes(KRN_NumToFloat(ctx, 0, true, nullptr)); }

// With negate set, each byte is flipped after the logical conversion: zero becomes 1 and any
// nonzero byte becomes 0.
int32_t MS_logical(KRNContext *ctx, KRNNativeSelector negate) {
  const int32_t rc = KRN_NumToBoolean(ctx, 0);
  if (rc != KRNOk) return wrongTypeAsArgTypes(rc);
  if (negate) {
    int32_t n = 0;
    void *data = nullptr;
    // Reads the converted logical data as one byte per element.
    KRN_GetIntArray(ctx, 0, nullptr, nullptr, &n, nullptr, nullptr, &data);
    uint8_t *b = static_cast<uint8_t *>(data);
    for (int32_t i = 0; i < n; ++i) b[i] = b[i] == 0 ? 1 : 0;
  }
  return KRNOk;
}

int32_t MS_swapbytes(KRNContext *ctx) {
  int32_t n = 0, elsize = 0;
  uint8_t *bytes = nullptr;
  double *dre = nullptr, *dim = nullptr;
  float *sre = nullptr, *sim = nullptr;
  void *idata = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &n, &dre, &dim) == KRNOk) {
    // A complex input keeps only its real part, so the swap covers the real data alone.
    if (dim) KRN_RealPart(ctx);
    bytes = reinterpret_cast<uint8_t *>(dre);
    elsize = 8;
  } else if (KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &n, &sre, &sim) == KRNOk) {
    if (sim) KRN_RealPart(ctx);
    bytes = reinterpret_cast<uint8_t *>(sre);
    elsize = 4;
  } else if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &n, &elsize, nullptr, &idata) == KRNOk) {
    bytes = static_cast<uint8_t *>(idata);
  } else {
    return KRNErrWrongArgTypes;
  }
  // Reverses each element's bytes in place: the uint16 bytes 01 02 become 02 01. Elements of width
  // 1 are left unchanged.
  for (int32_t i = 0; i < n; ++i, bytes += elsize) std::reverse(bytes, bytes + elsize);
  return KRNOk;
}

int32_t MS_cast(KRNContext *ctx, KRNNativeSelector typecast) {
  int32_t rc = KRNErrWrongArgTypes;
  // Stops at the first template the two arguments satisfy; if none matches, the code from the last
  // attempt is returned.
  for (const char *templ : {"AS", "BS", "jS"})
    if ((rc = KRN_CheckArgTypes(ctx, 2, templ)) == KRNOk) break;
  if (rc != KRNOk) return rc;
  uint8_t *text = nullptr;
  int32_t len = 0;
  // The class name is the top argument and is converted to text in place.
  if ((rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) != KRNOk) return rc;
  const ClassName *c = findClassName(text, len);
  if (!c) return KRNErrUnknownOption;
  // Pops the class name so that the value to convert is on top for convertTop or typecastTop.
  KRN_RemoveObjects(ctx, 0, 1);
  return typecast ? typecastTop(ctx, *c) : convertTop(ctx, *c);
}

int32_t MS_char(KRNContext *ctx, int32_t nargin) {
  // With no arguments, pushes an empty char string.
  if (nargin <= 0) return KRN_PushCharString(ctx, 0, nullptr);
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t depth = 0; depth < nargin; ++depth) {
    // Each argument becomes uint16 in place. Only the first argument's wrong-type error is renamed
    // to the argument-types code.
    if ((rc = KRN_NumToInt(ctx, depth, 2, true, false)) != KRNOk)
      return depth == 0 ? wrongTypeAsArgTypes(rc) : rc;
  }
  // A single argument needs only its tag changed; two or more are stacked into padded rows.
  if (nargin == 1) {
    retag(ctx, 0, KRNTagChar);
    return KRNOk;
  }
  return stackRows(ctx, nargin);
}
