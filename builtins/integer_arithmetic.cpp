// Element loops of the arithmetic operators on integer operands (the eight integer classes;
// char and logical arrays arrive here as uint16 and uint8 after unification).
//
// + - * wrap modulo 2^bits: they compute in an unsigned type of at least 32 bits and keep the
// low bits, so no signed overflow ever happens. Division truncates toward zero and gives 0 for
// a zero divisor; rem gives 0 for a zero divisor; mod gives the dividend for a zero divisor and
// otherwise the remainder moved into the divisor's sign, computed without overflow. The most
// negative value divided by -1 wraps to itself and its remainder is 0.
#include <type_traits>

#include "builtins/arithmetic.h"

namespace arith {
namespace {

// The unsigned type in which + - * wrap: 32 bits for 8-, 16- and 32-bit elements.
template <typename T>
using Wide = std::conditional_t<sizeof(T) <= 4, uint32_t, uint64_t>;

template <typename T> inline T wrapAdd(T a, T b) { return static_cast<T>(Wide<T>(a) + Wide<T>(b)); }
template <typename T> inline T wrapSub(T a, T b) { return static_cast<T>(Wide<T>(a) - Wide<T>(b)); }
template <typename T> inline T wrapMul(T a, T b) { return static_cast<T>(Wide<T>(a) * Wide<T>(b)); }

template <typename T> inline T quotient(T a, T b) {
  if (b == 0) return 0;
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return wrapSub<T>(0, a); // the minimum over -1 wraps to itself
  }
  return static_cast<T>(a / b);
}

template <typename T> inline T remainderOf(T a, T b) {
  if (b == 0) return 0;
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return 0;
  }
  return static_cast<T>(a % b);
}

// rem(b + rem(a, b), b) without its intermediate sum: a nonzero remainder whose sign differs
// from the divisor's moves by one divisor, which cannot overflow.
template <typename T> inline T modulo(T a, T b) {
  if (b == 0) return a;
  T r = remainderOf(a, b);
  if constexpr (std::is_signed_v<T>) {
    if (r != 0 && (r < 0) != (b < 0)) r = static_cast<T>(r + b);
  }
  return r;
}

template <typename T>
void loopOf(int32_t op, const void *av, bool aScalar, const void *bv, bool bScalar, void *rv,
            int32_t n) {
  const T *a = static_cast<const T *>(av);
  const T *b = static_cast<const T *>(bv);
  T *r = static_cast<T *>(rv);
  switch (op) {
  case OpPlus: mapElements(a, aScalar, b, bScalar, r, n, [](T x, T y) { return wrapAdd(x, y); }); break;
  case OpMinus: mapElements(a, aScalar, b, bScalar, r, n, [](T x, T y) { return wrapSub(x, y); }); break;
  case OpTimes: mapElements(a, aScalar, b, bScalar, r, n, [](T x, T y) { return wrapMul(x, y); }); break;
  case OpRDivide: mapElements(a, aScalar, b, bScalar, r, n, [](T x, T y) { return quotient(x, y); }); break;
  case OpRem: mapElements(a, aScalar, b, bScalar, r, n, [](T x, T y) { return remainderOf(x, y); }); break;
  case OpMod: mapElements(a, aScalar, b, bScalar, r, n, [](T x, T y) { return modulo(x, y); }); break;
  default: break; // power is refused before the loop; ldivide became rdivide
  }
}

template <typename T> void negateAll(void *data, int32_t n) {
  T *p = static_cast<T *>(data);
  for (int32_t i = 0; i < n; ++i) p[i] = wrapSub<T>(0, p[i]);
}

} // namespace

void integerLoop(int32_t op, int32_t elsize, bool isUnsigned, const void *a, bool aScalar,
                 const void *b, bool bScalar, void *r, int32_t n) {
  switch (elsize * 2 + (isUnsigned ? 1 : 0)) {
  case 2: loopOf<int8_t>(op, a, aScalar, b, bScalar, r, n); break;
  case 3: loopOf<uint8_t>(op, a, aScalar, b, bScalar, r, n); break;
  case 4: loopOf<int16_t>(op, a, aScalar, b, bScalar, r, n); break;
  case 5: loopOf<uint16_t>(op, a, aScalar, b, bScalar, r, n); break;
  case 8: loopOf<int32_t>(op, a, aScalar, b, bScalar, r, n); break;
  case 9: loopOf<uint32_t>(op, a, aScalar, b, bScalar, r, n); break;
  case 16: loopOf<int64_t>(op, a, aScalar, b, bScalar, r, n); break;
  case 17: loopOf<uint64_t>(op, a, aScalar, b, bScalar, r, n); break;
  default: break;
  }
}

void negateIntegers(void *data, int32_t elsize, int32_t n) {
  switch (elsize) {
  case 1: negateAll<uint8_t>(data, n); break;
  case 2: negateAll<uint16_t>(data, n); break;
  case 4: negateAll<uint32_t>(data, n); break;
  case 8: negateAll<uint64_t>(data, n); break;
  default: break;
  }
}

} // namespace arith
