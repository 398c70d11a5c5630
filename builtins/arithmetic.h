// Element loops of the element-wise arithmetic operators, shared by the operator bodies
// (elementwise_arithmetic.cpp) and the loop files: real floating point (real_arithmetic.cpp),
// complex (complex_arithmetic.cpp) and integer (integer_arithmetic.cpp).
//
// The loops own no memory: they read the operands' planes where the value stack holds them and
// write the planes of a result that the caller has pushed above the operands or, for the real
// and integer loops, the first operand's own planes (element i is read before it is written).
// A result never overlaps the second operand. A scalar operand (one element) stands for every
// position; two array operands have the same element count. Every loop is specialised by
// element type and operator, so that its inner loop holds no branch on either.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

struct KRNContext;

namespace arith {

// The two operands of a binary operator described with scalar expansion (KRN_GetScalarFunArgs):
// entry 0 is the top value (b), entry 1 the deeper one (a); a scalar has stride 0.
struct Described {
  int32_t ndims = 2;
  int32_t dims[64] = {1, 1};
  int32_t numel = 1;
  double *dre[2] = {nullptr, nullptr};
  double *dim[2] = {nullptr, nullptr};
  float *sre[2] = {nullptr, nullptr};
  float *sim[2] = {nullptr, nullptr};
  void *idata[2] = {nullptr, nullptr};
  int32_t isize[2] = {0, 0};
  uint8_t iunsigned[2] = {0, 0};
  int32_t stride[2] = {0, 0};
  bool exchanged = false;    // the entries were exchanged (ldivide, or > computed as <)
  bool firstComplex = false; // the deeper value holds an imaginary plane
};

// Describes the two top values; 0 or the error of KRN_GetScalarFunArgs.
int32_t describe(KRNContext *ctx, Described *s);
// Exchanges the two entries.
void exchangeOperands(Described *s);

// The operator selectors, as the virtual machine passes them.
enum Selector : int32_t {
  OpPlus = '+',
  OpMinus = '-',
  OpTimes = '*',
  OpRDivide = '/',
  OpLDivide = '\\',
  OpRem = '%',
  OpMod = 'o',
  OpPower = '^',
  OpRealPow = 'r',
};

// One operand as the loops see it: its real plane, its imaginary plane (null when real) and
// whether it is a scalar that stands for every position.
template <typename T> struct Operand {
  const T *re;
  const T *im;
  bool scalar;
};

// r[i] = f(a[i], b[i]) over n positions, a scalar operand standing for every position and read
// once. r is either separate from both operands or the first operand itself (never b); each
// case gets a loop whose pointers the compiler may take as unaliased.
template <typename T, typename F>
inline void mapSeparate(const T *__restrict__ a, bool aScalar, const T *__restrict__ b,
                        bool bScalar, T *__restrict__ r, int32_t n, F f) {
  if (!aScalar && !bScalar) {
    for (int32_t i = 0; i < n; ++i) r[i] = f(a[i], b[i]);
  } else if (!aScalar) {
    const T y = b[0];
    for (int32_t i = 0; i < n; ++i) r[i] = f(a[i], y);
  } else if (!bScalar) {
    const T x = a[0];
    for (int32_t i = 0; i < n; ++i) r[i] = f(x, b[i]);
  } else if (n > 0) {
    r[0] = f(a[0], b[0]);
  }
}

template <typename T, typename F>
inline void mapInto(T *__restrict__ r, const T *__restrict__ b, bool bScalar, int32_t n, F f) {
  if (!bScalar) {
    for (int32_t i = 0; i < n; ++i) r[i] = f(r[i], b[i]);
  } else {
    const T y = b[0];
    for (int32_t i = 0; i < n; ++i) r[i] = f(r[i], y);
  }
}

template <typename T, typename F>
inline void mapElements(const T *a, bool aScalar, const T *b, bool bScalar, T *r, int32_t n,
                        F f) {
  if (r == a)
    mapInto(r, b, bScalar, n, f);
  else
    mapSeparate(a, aScalar, b, bScalar, r, n, f);
}

// mod of real operands: the dividend for a zero divisor (either sign); else fmod's remainder,
// which is exact and has the dividend's sign, moved into the divisor's sign by adding the
// divisor only when the two signs differ, so that a remainder already in range comes back as
// it is (adding the divisor first would round a small one away: mod(1e-20, 1) is 1e-20). A zero
// remainder is the zero of the divisor's sign.
inline double modElement(double a, double b) {
  if (b == 0) return a;
  const double r = std::fmod(a, b);
  if (r == 0) return std::copysign(0.0, b);
  return (r < 0) != (b < 0) ? r + b : r;
}

// ---- Complex quotients without overflow ------------------------------------------------------
//
// The textbook quotient formulas square or multiply the parts of their operands, which overflows
// or underflows for parts beyond about 2^500 or below 2^-500 ((1e300 + 1e300i) / (1e300 + 1e300i)
// gives NaN). Operands in that range keep those formulas, bit for bit; the others are scaled by
// powers of two to magnitudes near 1, divided by Smith's method and scaled back, which is exact
// apart from the final rounding of a result that leaves the range of the type.

// True when a + bi / (c + di) must be scaled: all parts finite, a nonzero divisor, and a part
// outside [2^-e, 2^e] (e = 500 for double, 52 for single).
template <typename T> bool quotientNeedsScaling(T ar, T ai, T br, T bi) {
  constexpr int e = std::numeric_limits<T>::max_exponent / 2 - 12;
  const T big = std::ldexp(T(1), e), small = std::ldexp(T(1), -e);
  const T a = std::fmax(std::fabs(ar), std::fabs(ai)), b = std::fmax(std::fabs(br), std::fabs(bi));
  if (!std::isfinite(a) || !std::isfinite(b) || b == 0) return false;
  return b > big || b < small || a > big;
}

// (ar + i ai) / (br + i bi) for operands quotientNeedsScaling accepts.
template <typename T> void scaledComplexQuotient(T ar, T ai, T br, T bi, T *rr, T *ri) {
  const int eb = std::ilogb(std::fmax(std::fabs(br), std::fabs(bi)));
  const T a = std::fmax(std::fabs(ar), std::fabs(ai));
  const int ea = a == 0 ? 0 : std::ilogb(a);
  ar = std::scalbn(ar, -ea);
  ai = std::scalbn(ai, -ea);
  br = std::scalbn(br, -eb);
  bi = std::scalbn(bi, -eb);
  T qr, qi;
  if (std::fabs(br) >= std::fabs(bi)) {
    const T r = bi / br, d = br + bi * r;
    qr = (ar + ai * r) / d;
    qi = (ai - ar * r) / d;
  } else {
    const T r = br / bi, d = bi + br * r;
    qr = (ar * r + ai) / d;
    qi = (ai * r - ar) / d;
  }
  *rr = std::scalbn(qr, ea - eb);
  *ri = std::scalbn(qi, ea - eb);
}

// Real double or single operands, every selector but power (ldivide has been turned into
// rdivide by the caller). Single operands compute rem, mod and realpow in double precision.
void realLoop(int32_t op, Operand<double> a, Operand<double> b, double *r, int32_t n);
void realLoop(int32_t op, Operand<float> a, Operand<float> b, float *r, int32_t n);

// Power of real operands. An element that needs a complex result makes the result array (the
// top value) complex with KRN_MakeComplex; its code is returned when that fails.
int32_t realPowerLoop(KRNContext *ctx, Operand<double> a, Operand<double> b, double *r,
                      int32_t n);
int32_t realPowerLoop(KRNContext *ctx, Operand<float> a, Operand<float> b, float *r, int32_t n);

// The real power rule for one element: false when the element needs a complex result.
bool realPowerElement(double x, double y, double *r);

// Operands of which at least one is complex, selectors + - * / ^ (rem and mod are refused by
// the caller). The result planes rr and ri have n elements each.
void complexLoop(int32_t op, Operand<double> a, Operand<double> b, double *rr, double *ri,
                 int32_t n);
void complexLoop(int32_t op, Operand<float> a, Operand<float> b, float *rr, float *ri, int32_t n);

// Integer operands of one element size (1, 2, 4, 8) and signedness, selectors + - * / % o.
// Operands and result are raw element arrays of that type.
void integerLoop(int32_t op, int32_t elsize, bool isUnsigned, const void *a, bool aScalar,
                 const void *b, bool bScalar, void *r, int32_t n);

// Negates n integer elements of the given size in place, modulo 2^bits.
void negateIntegers(void *data, int32_t elsize, int32_t n);

} // namespace arith
