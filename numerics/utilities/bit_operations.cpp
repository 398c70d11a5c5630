// Bit operations on integer arrays and on doubles holding whole numbers: bitget, bitset, bitand,
// bitor, bitxor, bitcmp, bitshift (element-wise with scalar expansion) and bitall, bitany
// (reductions along a dimension).
//
// Every element is handled as an unsigned pattern of its width held in 64 bits: 8, 16, 32 or 64
// bits for integers, 16 for chars, 1 for logicals (a logical is its one bit, so no operation
// makes one that is neither 0 nor 1) and 53 for doubles, which are read as the whole numbers they
// hold: a double read as a pattern must be whole (102 otherwise) and lie from 0 to 2^53 - 1 (103
// otherwise), so every double result is exact. An integer beside a double in bitand, bitor and
// bitxor is first converted to double, as in all mixed arithmetic, and then obeys the same rule.
// Positions, counts and widths that are NaN or outside the element's range are refused with 29
// rather than shifted by, so no shift is ever wider than its operand. Results are pushed as new
// arrays; the arguments are then removed.
#include <cassert>
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "numerics/elementwise_operands.h"
#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"

namespace {

using krnarray::ArrayClass;
using krnarray::NumericArray;

constexpr int32_t kMaxBitOperands = 3;
constexpr int32_t kDoubleBits = 53;
constexpr double kLargestDoublePattern = 9007199254740991.0; // 2^53 - 1

// The bits that make up an element's value, and the positions bitget may read (a logical's
// storage byte can be read, its only value bit is the lowest).
int32_t valueBits(const NumericArray &a) {
  if (a.klass == ArrayClass::Double) return kDoubleBits;
  return a.tag == KRNTagLogical ? 1 : static_cast<int32_t>(8 * a.elsize);
}

int32_t readableBits(const NumericArray &a) {
  return a.klass == ArrayClass::Double ? kDoubleBits : static_cast<int32_t>(8 * a.elsize);
}

// The real parts of a double array read as patterns must be whole numbers from 0 to 2^53 - 1:
// 102 for a fraction or NaN, 103 for a negative, larger or infinite value. Other arrays pass.
int32_t checkDoublePatterns(const NumericArray &a) {
  if (a.klass != ArrayClass::Double) return KRNOk;
  const double *x = reinterpret_cast<const double *>(a.re);
  for (uint32_t i = 0; i < a.numel; ++i) {
    if (!(x[i] == std::floor(x[i]))) return KRNErrNonIntArg;
    if (x[i] < 0 || x[i] > kLargestDoublePattern) return KRNErrOutOfRangeArg;
  }
  return KRNOk;
}

uint64_t widthMask(int32_t width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// The n lowest bits, n clamped to [0, 64].
uint64_t lowBits(int32_t n) { return n <= 0 ? 0 : widthMask(n); }

struct BitOperand {
  NumericArray a;
  int64_t stride;
  int32_t width;

  bool isDouble() const { return a.klass == ArrayClass::Double; }

  // Doubles only once checkDoublePatterns has passed them.
  uint64_t pattern(int64_t k) const {
    const int64_t i = k * stride;
    if (isDouble()) {
      const double x = reinterpret_cast<const double *>(a.re)[i];
      assert(x >= 0 && x <= kLargestDoublePattern);
      return static_cast<uint64_t>(x);
    }
    uint64_t v = 0;
    std::memcpy(&v, a.re + i * a.elsize, a.elsize); // little-endian host: the low bytes
    return v;
  }

  // The pattern as a signed value of its width (for arithmetic shifts).
  int64_t signedValue(int64_t k) const {
    const uint64_t u = pattern(k);
    if (width >= 64) return static_cast<int64_t>(u);
    const uint64_t sign = uint64_t{1} << (width - 1);
    return static_cast<int64_t>((u ^ sign) - sign);
  }

  // The numeric value, for positions, counts and flags.
  double number(int64_t k) const {
    const int64_t i = k * stride;
    if (isDouble()) return reinterpret_cast<const double *>(a.re)[i];
    const uint64_t u = pattern(k);
    if (a.isUnsigned) return static_cast<double>(u);
    return static_cast<double>(signedValue(k));
  }
};

struct BitCall {
  int32_t n = 0;
  BitOperand op[kMaxBitOperands];
  int32_t ndims = 2;
  int32_t dims[krnarray::kMaxDims] = {1, 1};
  int64_t numel = 1;
};

// Reads the n arguments (argument i at depth above + n - 1 - i): 44 for values that are not
// numeric arrays (objects included), 43 for single-precision ones, 20 for unequal sizes.
int32_t readBitOperands(KRNContext *ctx, int32_t n, int32_t above, BitCall *call) {
  call->n = n;
  bool fixed = false;
  for (int32_t i = 0; i < n; ++i) {
    BitOperand &o = call->op[i];
    const int32_t rc = krnarray::readNumericArray(ctx, above + n - 1 - i, &o.a);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
    if (o.a.klass == ArrayClass::Single) return KRNErrWrongType;
    o.width = valueBits(o.a);
    o.stride = o.a.numel == 1 ? 0 : 1;
    if (o.a.numel == 1) continue;
    if (!fixed) {
      fixed = true;
      call->ndims = o.a.ndims;
      std::memcpy(call->dims, o.a.dims, sizeof(int32_t) * static_cast<size_t>(o.a.ndims));
      call->numel = o.a.numel;
    } else if (o.a.ndims != call->ndims ||
               std::memcmp(o.a.dims, call->dims, sizeof(int32_t) * static_cast<size_t>(o.a.ndims)) != 0) {
      return KRNErrIncompatibleSize;
    }
  }
  return KRNOk;
}

// Where results go: a double array, or an array of the prototype's integer class.
struct BitResult {
  bool isDouble;
  uint32_t elsize;
  uint8_t *data;

  void store(int64_t k, uint64_t v) const {
    if (isDouble) reinterpret_cast<double *>(data)[k] = static_cast<double>(v);
    else std::memcpy(data + k * elsize, &v, elsize);
  }
};

int32_t pushResult(KRNContext *ctx, const BitCall &call, const NumericArray &proto, bool asDouble, BitResult *out) {
  out->isDouble = asDouble;
  out->elsize = proto.elsize;
  if (asDouble) {
    double *re = nullptr;
    const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(call.ndims), call.dims, &re, nullptr);
    out->data = reinterpret_cast<uint8_t *>(re);
    return rc;
  }
  return krnarray::pushArrayLike(ctx, proto, call.ndims, call.dims, false, &out->data, nullptr);
}

// Runs an element-wise bit function of nargin arguments, the first `patterns` of which are read
// as bit patterns: reads and checks them, pushes the result (double when asDouble, else of the
// first argument's class), fills it with f(call, k, &value) and removes the arguments. f returns
// 0 or an error code.
template <typename F>
int32_t runElementwise(KRNContext *ctx, int32_t nargin, int32_t patterns, bool (*asDouble)(const BitCall &), F f) {
  BitCall call;
  if (const int32_t rc = readBitOperands(ctx, nargin, 0, &call)) return rc;
  for (int32_t i = 0; i < patterns; ++i)
    if (const int32_t rc = checkDoublePatterns(call.op[i].a)) return rc;
  BitResult out{};
  if (const int32_t rc = pushResult(ctx, call, call.op[0].a, asDouble(call), &out)) return rc;
  if (const int32_t rc = readBitOperands(ctx, nargin, 1, &call)) return rc; // after the push
  for (int64_t k = 0; k < call.numel; ++k) {
    uint64_t v = 0;
    if (const int32_t rc = f(call, k, &v)) return rc;
    out.store(k, v);
  }
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

bool firstIsDouble(const BitCall &call) { return call.op[0].isDouble(); }

// A bit position or a width as an integer; false for NaN and values beyond 32 bits.
bool integerArgument(double x, int32_t *out) { return numlib::TruncToInt32(x, out); }

// Bit n (1-based) of element k of the first operand must be one of its `bits`: 0 or 29.
int32_t bitPosition(const BitCall &call, int64_t k, int32_t bits, int32_t *bit) {
  int32_t n = 0;
  if (!integerArgument(call.op[1].number(k), &n) || n < 1 || n > bits) return KRNErrIndexOutOfRange;
  *bit = n - 1;
  return KRNOk;
}

int32_t bitOp(KRNContext *ctx, char op) {
  for (int32_t depth = 0; depth < 2; ++depth) {
    NumericArray a;
    const int32_t rc = krnarray::readNumericArray(ctx, depth, &a);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
    if (a.klass == ArrayClass::Single) return KRNErrWrongType;
  }
  if (const int32_t rc = KRN_UnifyTypes(ctx, 2)) return rc;
  return runElementwise(ctx, 2, 2, firstIsDouble, [op](const BitCall &call, int64_t k, uint64_t *v) -> int32_t {
    const uint64_t u = call.op[0].pattern(k), w = call.op[1].pattern(k);
    *v = op == '&' ? (u & w) : op == '|' ? (u | w) : (u ^ w);
    return KRNOk;
  });
}

} // namespace

int32_t XF_BitGet(KRNContext *ctx, int32_t, int32_t, void *) {
  return runElementwise(ctx, 2, 1, firstIsDouble, [](const BitCall &call, int64_t k, uint64_t *v) -> int32_t {
    int32_t bit = 0;
    if (const int32_t rc = bitPosition(call, k, readableBits(call.op[0].a), &bit)) return rc;
    *v = (call.op[0].pattern(k) >> bit) & 1;
    return KRNOk;
  });
}

int32_t XF_BitSet(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  return runElementwise(ctx, nargin, 1, firstIsDouble, [](const BitCall &call, int64_t k, uint64_t *v) -> int32_t {
    int32_t bit = 0;
    if (const int32_t rc = bitPosition(call, k, call.op[0].width, &bit)) return rc;
    const bool on = call.n < 3 || call.op[2].number(k) != 0;
    const uint64_t u = call.op[0].pattern(k), mask = uint64_t{1} << bit;
    *v = on ? (u | mask) : (u & ~mask);
    return KRNOk;
  });
}

int32_t XF_BitAnd(KRNContext *ctx, int32_t, int32_t, void *) { return bitOp(ctx, '&'); }
int32_t XF_BitOr(KRNContext *ctx, int32_t, int32_t, void *) { return bitOp(ctx, '|'); }
int32_t XF_BitXor(KRNContext *ctx, int32_t, int32_t, void *) { return bitOp(ctx, '^'); }

int32_t XF_BitCmp(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin == 1) {
    NumericArray a;
    const int32_t rc = krnarray::readNumericArray(ctx, 0, &a);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
    if (a.klass != ArrayClass::Integer) return KRNErrWrongType; // doubles need a width
  }
  return runElementwise(ctx, nargin, 1, firstIsDouble, [](const BitCall &call, int64_t k, uint64_t *v) -> int32_t {
    const BitOperand &a = call.op[0];
    int32_t n = a.width;
    if (call.n > 1 && (!integerArgument(call.op[1].number(k), &n) || n < 0 || n > a.width))
      return KRNErrIndexOutOfRange;
    *v = ~a.pattern(k) & lowBits(n);
    return KRNOk;
  });
}

int32_t XF_BitShift(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  return runElementwise(ctx, nargin, 1, firstIsDouble, [](const BitCall &call, int64_t k, uint64_t *v) -> int32_t {
    const BitOperand &a = call.op[0];
    const double shift = call.op[1].number(k);
    if (std::isnan(shift)) return KRNErrIndexOutOfRange;
    // Counts beyond the width shift everything out; clamp them before shifting.
    const int32_t count = shift >= 64 ? 64 : shift <= -64 ? -64 : static_cast<int32_t>(shift);
    uint64_t u = a.pattern(k);
    if (count >= 0) {
      u = count >= a.width ? 0 : (u << count) & widthMask(a.width);
    } else if (a.isDouble() || a.a.isUnsigned) {
      u = -count >= a.width ? 0 : u >> -count;
    } else {
      const int64_t s = a.signedValue(k) >> (-count >= 64 ? 63 : -count);
      u = static_cast<uint64_t>(s) & widthMask(a.width);
    }
    if (call.n > 2) {
      const double bits = call.op[2].number(k);
      if (std::isnan(bits)) return KRNErrIndexOutOfRange;
      u &= lowBits(bits >= 64 ? 64 : bits <= 0 ? 0 : static_cast<int32_t>(bits));
    }
    *v = u;
    return KRNOk;
  });
}

int32_t XF_BitAllAny(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  const bool all = reinterpret_cast<uintptr_t>(userData) == '&';
  int32_t dim = -1;
  if (nargin == 2) {
    int32_t whole = 0;
    if (const int32_t rc = KRN_PopInt(ctx, &whole)) return rc;
    if (whole < 1) return KRNErrBadDim;
    dim = whole - 1;
  }
  NumericArray a;
  int32_t rc = krnarray::readNumericArray(ctx, 0, &a);
  if (rc == KRNErrWrongType || (rc == KRNOk && a.klass == ArrayClass::Single)) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if ((rc = checkDoublePatterns(a)) != KRNOk) return rc;
  int64_t layout[3];
  krnarray::arrayAlongDim(a.ndims, a.dims, &dim, layout);
  int32_t ndims = a.ndims;
  int32_t dims[krnarray::kMaxDims + 1];
  std::memcpy(dims, a.dims, sizeof(int32_t) * static_cast<size_t>(ndims));
  if (dim < ndims) {
    if (dim == ndims - 1 && ndims > 2) --ndims;
    else dims[dim] = 1;
  }
  BitCall shape;
  shape.ndims = ndims;
  std::memcpy(shape.dims, dims, sizeof(int32_t) * static_cast<size_t>(ndims));
  BitResult out{};
  if ((rc = pushResult(ctx, shape, a, a.klass == ArrayClass::Double, &out)) != KRNOk) return rc;
  BitOperand o{};
  if ((rc = krnarray::readNumericArray(ctx, 1, &o.a)) != KRNOk) return rc; // after the push
  o.stride = 1;
  o.width = valueBits(o.a);
  const int64_t outer = layout[0], inner = layout[1], length = layout[2];
  for (int64_t b = 0; b < outer; ++b)
    for (int64_t i = 0; i < inner; ++i) {
      uint64_t acc = all ? widthMask(o.width) : 0;
      for (int64_t j = 0; j < length; ++j) {
        const uint64_t u = o.pattern((b * length + j) * inner + i);
        acc = all ? (acc & u) : (acc | u);
      }
      out.store(b * inner + i, acc);
    }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}
