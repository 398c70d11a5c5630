// The element-wise mathematical functions of double arrays: rounding (`MS_real2int`),
// exponentials, logarithms and square roots (`MS_mathfn`, `MS_realmathfn`), the circular and
// hyperbolic functions with their inverses and reciprocals (`MS_trigfn`, `MS_hypfn`), the IEEE
// class tests (`MS_numpredicate`), `MS_atan2` and `MS_deal`.
//
// The one-argument functions overwrite the top value in place. A real argument with an element
// outside the function's real domain makes the whole result complex: one scan decides this
// before any element is written, so the switch to a complex array (`KRN_MakeComplex`, which
// appends the imaginary plane behind the real one without moving it) happens at most once.
// Every body picks its kind and variant before its element loop. Nothing is kept between calls.
#include <cmath>
#include <complex>
#include <limits>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/complex_modulus.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"
#include "runtime/whole_numbers.h"

using krnarray::Planes;
using krnarray::topDoublePlanes;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kInvLn10 = 0.4342944819032518;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kPiOverLn10 = 1.3643763538418412;
constexpr double kPiOverLn2 = 4.532360141827194;
constexpr double kLn10 = 2.302585092994046;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives the real top array its imaginary plane (zeros).
int32_t makeComplex(KRNContext *ctx, Planes *p) {
  const int32_t rc = KRN_MakeComplex(ctx, &p->im);
  if (rc != KRNOk) return rc;
  return KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &p->n, &p->re, &p->im);
}

// ---- Complex scalar arithmetic ---------------------------------------------------------------------

struct Cx {
  double re, im;
};

inline Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx scale(Cx a, double s) { return {a.re * s, a.im * s}; }

// 1 / z by Smith's method (dividing by the larger part); 1 / 0 is inf + 0i.
Cx reciprocal(Cx z) {
  if (std::fabs(z.re) >= std::fabs(z.im)) {
    if (z.re == 0) return {kInf, 0};
    const double r = z.im / z.re, d = z.re + z.im * r;
    return {1 / d, -r / d};
  }
  const double r = z.re / z.im, d = z.im + z.re * r;
  return {r / d, -1 / d};
}

// a / b by Smith's method.
Cx divide(Cx a, Cx b) {
  if (std::fabs(b.re) >= std::fabs(b.im)) {
    if (b.re == 0) return {a.re / b.re, a.im / b.re};
    const double r = b.im / b.re, d = b.re + b.im * r;
    return {(a.re + a.im * r) / d, (a.im - a.re * r) / d};
  }
  const double r = b.re / b.im, d = b.im + b.re * r;
  return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}

Cx cexp(Cx z) {
  const double e = std::exp(z.re);
  return {e * std::cos(z.im), e * std::sin(z.im)};
}

// ---- Sums and products carried exactly --------------------------------------------------------------
//
// a + b = s + e and a * a = p + e exactly (Knuth's two-sum, Dekker's product with Veltkamp's
// split); the product needs |a| well inside the range of doubles.
struct Pair {
  double hi, lo;
};
inline Pair twoSum(double a, double b) {
  const double s = a + b, v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}
inline Pair exactSquare(double a) {
  const double c = 134217729.0 * a; // 2^27 + 1
  const double h = c - (c - a), l = a - h;
  const double p = a * a;
  return {p, ((h * h - p) + 2 * h * l) + l * l};
}

// t + a^2 + b^2 for 2^-500 < |a|, |b| < 2^500 (or zero), with the large terms summed exactly:
// the result is good to a few units of its last place even when the terms nearly cancel.
double sumOfSquaresPlus(double t, double a, double b) {
  const Pair a2 = exactSquare(a), b2 = exactSquare(b);
  const Pair s1 = twoSum(a2.hi, b2.hi), s2 = twoSum(s1.hi, t);
  return s2.hi + (((s1.lo + s2.lo) + a2.lo) + b2.lo);
}

// Half the logarithm of x^2 + y^2. Near the unit circle the logarithm of the rounded sum of
// squares would keep only the digits of its distance from 1: there log1p of x^2 + y^2 - 1,
// summed exactly, gives them. Elsewhere the modulus is scaled only when the squares leave the
// range of doubles, so ordinary values keep the plain formula's rounding.
double halfLogSquares(double x, double y) {
  const double s = x * x + y * y;
  if (s >= 0.5 && s <= 2) return 0.5 * std::log1p(sumOfSquaresPlus(-1, x, y));
  if ((s == kInf || s == 0) && std::isfinite(x) && std::isfinite(y) && (x != 0 || y != 0))
    return std::log(KRNModulus(x, y));
  return 0.5 * std::log(s);
}

Cx clog(Cx z) { return {halfLogSquares(z.re, z.im), std::atan2(z.im, z.re)}; }

// log10 and log2 of z: half the logarithm of x^2 + y^2 and the angle, both times the reciprocal
// logarithm of the base.
Cx clogBase(Cx z, double invLnBase) {
  return {halfLogSquares(z.re, z.im) * invLnBase, std::atan2(z.im, z.re) * invLnBase};
}

// Principal square root: the part of larger size from (m +- x) / 2, the other from y.
Cx csqrt(Cx z) {
  const double x = z.re, y = z.im;
  if (x == 0 && y == 0) return {0, 0};
  const double m = KRNModulus(x, y);
  if (x > 0) {
    const double r = std::sqrt((m + x) / 2);
    return {r, y / (2 * r)};
  }
  double i = std::sqrt((m - x) / 2);
  if (y < 0) i = -i;
  return {y / (2 * i), i};
}

// ---- Circular and hyperbolic functions of complex numbers ------------------------------------------
//
// Every function keeps the principal values and branch cuts of its defining formula (asin z =
// -i log(iz + sqrt(1 - z^2)), acosh z = log(z + sqrt(z^2 - 1)), ...), including the value each
// formula takes on its cut for either sign of a zero part. The formulas evaluated as written lose
// every digit to cancellation (asin(1e8) as log(0)), to overflow of squares and exponentials,
// and to 1 + tiny rounding to 1; the values are therefore taken from the C library's complex
// functions, which agree with the formulas off the cuts (acosh up to the sign of the root the
// formula takes in the left half-plane), and, on the cuts, from real functions. Any NaN part
// gives a complex NaN, as the formulas do.

using StdCx = std::complex<double>;

inline StdCx toStd(Cx z) { return {z.re, z.im}; }
inline Cx fromStd(StdCx w) { return {w.real(), w.imag()}; }
inline bool hasNaN(Cx z) { return std::isnan(z.re) || std::isnan(z.im); }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Cx kComplexNaN = {kNaN, kNaN};

Cx csin(Cx z) {
  return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)};
}

Cx ccos(Cx z) {
  return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)};
}

// sin z / cos z, without the overflow of both for a large imaginary part.
Cx ctan(Cx z) {
  if (hasNaN(z)) return divide(csin(z), ccos(z));
  return fromStd(std::tan(toStd(z)));
}

// asin and acos on the real axis beyond +-1: asin takes the same values for either sign of the
// zero imaginary part y, acos below -1 an angle of pi with the sign of y.
Cx asinBeyondUnit(double x) {
  return x > 0 ? Cx{kHalfPi, -std::acosh(x)} : Cx{-kHalfPi, std::acosh(-x)};
}
Cx acosBeyondUnit(double x, double y) {
  return x > 0 ? Cx{0, std::acosh(x)} : Cx{std::copysign(kPi, y), -std::acosh(-x)};
}

Cx casin(Cx z) {
  if (hasNaN(z)) return kComplexNaN;
  if (z.im == 0 && std::fabs(z.re) > 1) return asinBeyondUnit(z.re);
  return fromStd(std::asin(toStd(z)));
}

Cx cacos(Cx z) {
  if (hasNaN(z)) return kComplexNaN;
  if (z.im == 0 && std::fabs(z.re) > 1) return acosBeyondUnit(z.re, z.im);
  return fromStd(std::acos(toStd(z)));
}

// Real part atan2(2x, 1 - x^2 - y^2) / 2,
// imaginary part log((x^2 + (y + 1)^2) / (x^2 + (y - 1)^2)) / 4.
Cx catan(Cx z) {
  if (hasNaN(z)) return kComplexNaN;
  return fromStd(std::atan(toStd(z)));
}

// sin(w) / w with w = pi z = u + iv. Beyond |v| = 700 sin(w) overflows while the quotient
// may not; there sin(w) is one of its two exponentials to within a part in e^-1400: (i/2)
// e^(-iw) above the axis, -(i/2) e^(iw) below, and the quotient is e^(|v|/2) (e^(|v|/2) /
// (2|w|)) times the unit number (sin u +- i cos u) conj(w) / |w|.
Cx csinc(Cx z) {
  if (z.re == 0 && z.im == 0) return {1, 0};
  const Cx w = scale(z, kPi);
  if (!(std::fabs(w.im) > 700) || !std::isfinite(w.re) || !std::isfinite(w.im))
    return divide(csin(w), w);
  const double m = KRNModulus(w.re, w.im), e = std::exp(std::fabs(w.im) / 2);
  const double c = std::cos(w.re), sn = std::sin(w.re);
  const Cx turn = w.im > 0 ? Cx{sn, c} : Cx{sn, -c};
  return scale(mul(turn, {w.re / m, -w.im / m}), e * (e / (2 * m)));
}

// (e^z - e^-z) / 2, (e^z + e^-z) / 2 and their quotient.
Cx csinh(Cx z) {
  if (hasNaN(z)) return scale(sub(cexp(z), cexp({-z.re, -z.im})), 0.5);
  return fromStd(std::sinh(toStd(z)));
}
Cx ccosh(Cx z) {
  if (hasNaN(z)) return scale(add(cexp(z), cexp({-z.re, -z.im})), 0.5);
  return fromStd(std::cosh(toStd(z)));
}
Cx ctanh(Cx z) {
  if (hasNaN(z)) return divide(csinh(z), ccosh(z));
  return fromStd(std::tanh(toStd(z)));
}

// log(z + sqrt(z^2 + 1)); on the imaginary axis beyond +-i the root is +i sqrt(y^2 - 1) for
// either sign of the real zero.
Cx casinh(Cx z) {
  if (hasNaN(z)) return kComplexNaN;
  if (z.re == 0 && std::fabs(z.im) > 1) {
    const double r = std::acosh(std::fabs(z.im));
    return z.im > 0 ? Cx{r, kHalfPi} : Cx{-r, -kHalfPi};
  }
  return fromStd(std::asinh(toStd(z)));
}

// log(z + sqrt(z^2 - 1)) on the real axis, for either sign of the zero imaginary part: real
// from 1 on, i acos(x) between -1 and 1, and -acosh(-x) + pi i below -1.
Cx acoshOnRealAxis(double x) {
  if (x >= 1) return {std::acosh(x), 0};
  if (x >= -1) return {0, std::acos(x)};
  return {-std::acosh(-x), kPi};
}

// log(z + sqrt(z^2 - 1)). The root of z^2 - 1 is the C library's sqrt(z - 1) sqrt(z + 1) in the
// right half-plane and its negative in the left one, where the formula's logarithm is that of
// the reciprocal: the negated value. On the imaginary axis z^2 - 1 is real and negative and its
// root +i sqrt(1 + y^2).
Cx cacosh(Cx z) {
  if (hasNaN(z)) return kComplexNaN;
  if (z.im == 0) return acoshOnRealAxis(z.re);
  if (z.re == 0) return {std::asinh(z.im), kHalfPi};
  const Cx w = fromStd(std::acosh(toStd(z)));
  return z.re > 0 ? w : Cx{-w.re, -w.im};
}

// The real part of 1/2 log((x + 1) / (x - 1)) for |x| > 1. The quotient tends to 1 for large
// |x|, whose logarithm then loses its digits: there the odd function 1/2 log1p(2 / (|x| - 1))
// with the sign of x gives them (both are exact enough below 3).
double atanhBeyondUnit(double x) {
  if (std::fabs(x) < 3) return 0.5 * std::log((x + 1) / (x - 1));
  const double r = 0.5 * std::log1p(2 / (std::fabs(x) - 1));
  return x < 0 ? -r : r;
}

// 1/2 log((1 + z) / (1 - z)). On the real axis beyond +-1 the quotient is negative with an
// imaginary zero of the formula's sign: -pi/2 above 1, +pi/2 below -1; at +-1 it is infinite
// or zero.
Cx catanh(Cx z) {
  if (hasNaN(z)) return kComplexNaN;
  if (z.im == 0 && std::fabs(z.re) >= 1) {
    if (std::fabs(z.re) == 1) return {z.re * kInf, z.im};
    return {atanhBeyondUnit(z.re), z.re > 0 ? -kHalfPi : kHalfPi};
  }
  return fromStd(std::atanh(toStd(z)));
}

// ---- Loops ----------------------------------------------------------------------------------------------

template <typename F> void mapReal(double *re, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i) re[i] = f(re[i]);
}

template <typename F> void mapComplex(double *re, double *im, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i) {
    const Cx r = f(Cx{re[i], im[i]});
    re[i] = r.re;
    im[i] = r.im;
  }
}

// Real input whose results are complex: f writes both parts of the result of x.
template <typename F> void mapRealToComplex(double *re, double *im, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i) f(re[i], &re[i], &im[i]);
}

template <typename P> bool anyElement(const double *re, int32_t n, P outside) {
  for (int32_t i = 0; i < n; ++i)
    if (outside(re[i])) return true;
  return false;
}

// ---- Rounding ---------------------------------------------------------------------------------------------

inline double fixElement(double x) { return x >= 0 ? std::floor(x) : std::ceil(x); }

template <typename F> void roundPlanes(const Planes &p, F f) {
  mapReal(p.re, p.n, f);
  if (p.im) mapReal(p.im, p.n, f);
}

// ---- Exponentials and logarithms ---------------------------------------------------------------------------

double expm1Real(double x) {
  const double y = std::exp(x);
  if (y - 1 == -1) return -1;
  if (y == 1) return x;
  if (y == kInf) return kInf; // (y - 1) / log(y) would be inf / inf
  return x * (y - 1) / std::log(y);
}

double log1pReal(double x) {
  const double u = 1 + x;
  if (u == 1) return x;
  if (x < -1) return std::numeric_limits<double>::quiet_NaN();
  if (u == kInf) return kInf; // log(u) / (u - 1) would be inf / inf
  return x * std::log(u) / (u - 1);
}

// e^z - 1 = (expm1(x) cos y - 2 sin^2(y/2)) + i e^x sin y: no digit is lost to 1 + tiny, and
// e^x is taken as e^(x/2) twice where it alone would overflow.
Cx expm1Complex(Cx z) {
  const double x = z.re, y = z.im;
  if (y == 0) return {expm1Real(x), y};
  const double c = std::cos(y), sn = std::sin(y), h = std::sin(y / 2);
  if (x > 700) {
    const double e = std::exp(x / 2);
    return {e * c * e - 1, e * sn * e};
  }
  return {std::expm1(x) * c - 2 * h * h, std::exp(x) * sn};
}

// log(1 + z) = 1/2 log1p(2x + x^2 + y^2) + i atan2(y, 1 + x), the argument of log1p summed
// exactly, wherever |1 + z|^2 lies between 1/2 and 2; elsewhere the logarithm of 1 + z.
Cx log1pComplex(Cx z) {
  const double x = z.re, y = z.im;
  const Cx u = {1 + x, y};
  if (u.re == 1 && u.im == 0) return z;
  const double s = u.re * u.re + y * y;
  if (!(s >= 0.5 && s <= 2)) return clog(u);
  return {0.5 * std::log1p(sumOfSquaresPlus(2 * x, x, y)), std::atan2(y, u.re)};
}

// Real elements of log, log10, log2 and sqrt into a complex array: negative elements get the
// results of -x with the constant imaginary part of their kind.
template <typename F>
int32_t negativeToComplex(KRNContext *ctx, Planes *p, F positive, double (*negative)(double),
                          double imagOfNegative) {
  if (!anyElement(p->re, p->n, [](double x) { return x < 0; })) {
    mapReal(p->re, p->n, positive);
    return KRNOk;
  }
  const int32_t rc = makeComplex(ctx, p);
  if (rc != KRNOk) return rc;
  mapRealToComplex(p->re, p->im, p->n, [&](double x, double *r, double *i) {
    if (x < 0) {
      *r = negative(-x);
      *i = imagOfNegative;
    } else {
      *r = positive(x);
      *i = 0;
    }
  });
  return KRNOk;
}

int32_t realMath(KRNContext *ctx, int32_t kind, Planes *p) {
  switch (kind) {
  case 'e': mapReal(p->re, p->n, [](double x) { return std::exp(x); }); return KRNOk;
  case 'E': mapReal(p->re, p->n, expm1Real); return KRNOk;
  case 'L': mapReal(p->re, p->n, log1pReal); return KRNOk;
  case 'l':
    return negativeToComplex(ctx, p, [](double x) { return std::log(x); },
                             [](double x) { return std::log(x); }, kPi);
  case '1':
    return negativeToComplex(ctx, p, [](double x) { return std::log(x) * kInvLn10; },
                             [](double x) { return std::log(x) / kLn10; }, kPiOverLn10);
  case '2':
    return negativeToComplex(ctx, p, [](double x) { return std::log(x) * kInvLn2; },
                             [](double x) { return std::log(x) / kLn2; }, kPiOverLn2);
  case 's': {
    // sqrt(-x) lands in the imaginary part: the real part of a negative element is 0.
    if (!anyElement(p->re, p->n, [](double x) { return x < 0; })) {
      mapReal(p->re, p->n, [](double x) { return std::sqrt(x); });
      return KRNOk;
    }
    const int32_t rc = makeComplex(ctx, p);
    if (rc != KRNOk) return rc;
    mapRealToComplex(p->re, p->im, p->n, [](double x, double *r, double *i) {
      *r = x < 0 ? 0 : std::sqrt(x);
      *i = x < 0 ? std::sqrt(-x) : 0;
    });
    return KRNOk;
  }
  default: return KRNErrNotSupported;
  }
}

int32_t complexMath(int32_t kind, const Planes &p) {
  switch (kind) {
  case 'e': mapComplex(p.re, p.im, p.n, cexp); return KRNOk;
  case 'E': mapComplex(p.re, p.im, p.n, expm1Complex); return KRNOk;
  case 'L': mapComplex(p.re, p.im, p.n, log1pComplex); return KRNOk;
  case 'l': mapComplex(p.re, p.im, p.n, clog); return KRNOk;
  case '1':
    mapComplex(p.re, p.im, p.n, [](Cx z) { return clogBase(z, kInvLn10); });
    return KRNOk;
  case '2':
    mapComplex(p.re, p.im, p.n, [](Cx z) { return clogBase(z, kInvLn2); });
    return KRNOk;
  case 's': mapComplex(p.re, p.im, p.n, csqrt); return KRNOk;
  default: return KRNErrNotSupported;
  }
}

bool isMathKind(int32_t kind) {
  switch (kind) {
  case 'e': case 'E': case 'l': case '1': case '2': case 'L': case 's': return true;
  default: return false;
  }
}

// ---- Circular and hyperbolic functions -----------------------------------------------------------------------

// One function of the trig or hyperbolic family: the real function, the real domain test
// (an element outside it makes the array complex), and the complex function.
struct ElementFn {
  double (*real)(double);
  bool (*outside)(double);     // null: the real function is defined everywhere
  Cx (*outsideReal)(double);   // the complex result of a real element outside the domain
  Cx (*complex)(Cx);
  bool inverse;                // the reciprocal flag inverts the argument, not the result
};

double sincReal(double x) { return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x); }
bool outsideUnit(double x) { return !(x >= -1 && x <= 1); }

// sinh, cosh and tanh are (E - 1/E)/2, (E + 1/E)/2 and their quotient with E = exp(x); the C
// library's functions give those values without the cancellation near 0 and the overflow of E.
double sinhReal(double x) { return std::sinh(x); }
double coshReal(double x) { return std::cosh(x); }
double tanhReal(double x) { return std::tanh(x); }
// log(x + sqrt(x^2 + 1)), and -log(sqrt(x^2 + 1) - x) below 0: the same odd function.
double asinhReal(double x) { return std::asinh(x); }
// log(x + sqrt(x^2 - 1)) from 1 on.
double acoshReal(double x) { return std::acosh(x); }
bool acoshOutside(double x) { return !(x >= 1); }
// 1/2 log((1 + x) / (1 - x)) between -1 and 1.
double atanhReal(double x) { return std::atanh(x); }

// acosh of x < 1 as log(x + sqrt(x^2 - 1)) taken complex: between -1 and 1 the root is
// i sqrt(1 - x^2), so the sum lies on the unit circle and its logarithm is i acos(x); below -1
// the root is real and the logarithm of the negative sum, 1 / (x - sqrt(x^2 - 1)), is
// -acosh(-x) + pi i.
Cx acoshOfReal(double x) {
  if (std::isnan(x)) return kComplexNaN;
  return acoshOnRealAxis(x);
}
// 1/2 log((x + 1) / (x - 1)) + pi/2 i for |x| > 1 (and NaN).
Cx atanhOfReal(double x) { return {atanhBeyondUnit(x), kHalfPi}; }
// The circular inverses take their complex formula with a zero imaginary part.
Cx asinOfReal(double x) { return casin({x, 0}); }
Cx acosOfReal(double x) { return cacos({x, 0}); }

const ElementFn *trigFunction(int32_t kind) {
  static const ElementFn sinF{[](double x) { return std::sin(x); }, nullptr, nullptr, csin, false};
  static const ElementFn cosF{[](double x) { return std::cos(x); }, nullptr, nullptr, ccos, false};
  static const ElementFn tanF{[](double x) { return std::tan(x); }, nullptr, nullptr, ctan, false};
  static const ElementFn asinF{[](double x) { return std::asin(x); }, outsideUnit, asinOfReal, casin, true};
  static const ElementFn acosF{[](double x) { return std::acos(x); }, outsideUnit, acosOfReal, cacos, true};
  static const ElementFn atanF{[](double x) { return std::atan(x); }, nullptr, nullptr, catan, true};
  static const ElementFn sincF{sincReal, nullptr, nullptr, csinc, false};
  switch (kind) {
  case 's': return &sinF;
  case 'c': return &cosF;
  case 't': return &tanF;
  case 'S': return &asinF;
  case 'C': return &acosF;
  case 'T': return &atanF;
  case 'n': return &sincF;
  default: return nullptr;
  }
}

const ElementFn *hypFunction(int32_t kind) {
  static const ElementFn sinhF{sinhReal, nullptr, nullptr, csinh, false};
  static const ElementFn coshF{coshReal, nullptr, nullptr, ccosh, false};
  static const ElementFn tanhF{tanhReal, nullptr, nullptr, ctanh, false};
  static const ElementFn asinhF{asinhReal, nullptr, nullptr, casinh, true};
  static const ElementFn acoshF{acoshReal, acoshOutside, acoshOfReal, cacosh, true};
  static const ElementFn atanhF{atanhReal, outsideUnit, atanhOfReal, catanh, true};
  switch (kind) {
  case 's': return &sinhF;
  case 'c': return &coshF;
  case 't': return &tanhF;
  case 'S': return &asinhF;
  case 'C': return &acoshF;
  case 'T': return &atanhF;
  default: return nullptr;
  }
}

int32_t applyFunction(KRNContext *ctx, const ElementFn *f, bool reciprocalFlag) {
  Planes p;
  int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  const bool invertArgument = reciprocalFlag && f->inverse;
  const bool invertResult = reciprocalFlag && !f->inverse;
  if (p.im) {
    if (invertArgument) mapComplex(p.re, p.im, p.n, reciprocal);
    mapComplex(p.re, p.im, p.n, f->complex);
    if (invertResult) mapComplex(p.re, p.im, p.n, reciprocal);
    return KRNOk;
  }
  if (invertArgument) mapReal(p.re, p.n, [](double x) { return 1 / x; });
  if (f->outside && anyElement(p.re, p.n, f->outside)) {
    if ((rc = makeComplex(ctx, &p)) != KRNOk) return rc;
    mapRealToComplex(p.re, p.im, p.n, [f](double x, double *r, double *i) {
      if (f->outside(x)) {
        const Cx z = f->outsideReal(x);
        *r = z.re;
        *i = z.im;
      } else {
        *r = f->real(x);
        *i = 0;
      }
    });
    if (invertResult) mapComplex(p.re, p.im, p.n, reciprocal);
    return KRNOk;
  }
  mapReal(p.re, p.n, f->real);
  if (invertResult) mapReal(p.re, p.n, [](double x) { return 1 / x; });
  return KRNOk;
}

// ---- IEEE class tests ------------------------------------------------------------------------------------------

template <typename F> void testElements(const Planes &p, uint8_t *out, F test) {
  if (p.im) {
    for (int32_t i = 0; i < p.n; ++i) out[i] = test(p.re[i], p.im[i]) ? 1 : 0;
  } else {
    for (int32_t i = 0; i < p.n; ++i) out[i] = test(p.re[i], 0.0) ? 1 : 0;
  }
}

} // namespace

int32_t MS_real2int(KRNContext *ctx, KRNNativeSelector letter) {
  Planes p;
  const int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  switch (letter) {
  case 'f': roundPlanes(p, [](double x) { return std::floor(x); }); return KRNOk;
  case 'c': roundPlanes(p, [](double x) { return std::ceil(x); }); return KRNOk;
  case 't': roundPlanes(p, fixElement); return KRNOk;
  case 'r': roundPlanes(p, KRNRoundHalfUp); return KRNOk;
  default: return KRNErrNotSupported;
  }
}

int32_t MS_mathfn(KRNContext *ctx, KRNNativeSelector letter) {
  if (!isMathKind(letter)) return KRNErrNotSupported;
  Planes p;
  const int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  return p.im ? complexMath(letter, p) : realMath(ctx, letter, &p);
}

int32_t MS_realmathfn(KRNContext *ctx, KRNNativeSelector letter) {
  if (letter != 'l' && letter != 's') return KRNErrNotSupported;
  Planes p;
  int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  if ((rc = KRN_RealPart(ctx)) != KRNOk) return rc;
  // Outside the real domain the C library gives NaN, which is the result wanted here.
  if (letter == 'l')
    mapReal(p.re, p.n, [](double x) { return std::log(x); });
  else
    mapReal(p.re, p.n, [](double x) { return std::sqrt(x); });
  return KRNOk;
}

int32_t MS_trigfn(KRNContext *ctx, KRNNativeSelector letter, KRNNativeSelector reciprocal) {
  const ElementFn *f = trigFunction(letter);
  if (!f || (letter == 'n' && reciprocal)) return KRNErrNotSupported;
  return applyFunction(ctx, f, reciprocal != 0);
}

int32_t MS_hypfn(KRNContext *ctx, KRNNativeSelector letter, KRNNativeSelector reciprocal) {
  const ElementFn *f = hypFunction(letter);
  if (!f) return KRNErrNotSupported;
  return applyFunction(ctx, f, reciprocal != 0);
}

int32_t MS_numpredicate(KRNContext *ctx, KRNNativeSelector letter) {
  if (letter != 'f' && letter != 'i' && letter != 'n') return KRNErrNotSupported;
  Planes p;
  int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  int32_t ndims = 0, numel = 0, dims[krnarray::kMaxDims];
  if ((rc = krnarray::readArraySize(ctx, 0, &ndims, dims, &numel)) != KRNOk) return rc;
  uint8_t *out = nullptr;
  // The push lands above the argument, whose planes stay where they are.
  if ((rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(ndims), dims, &out)) != KRNOk) return rc;
  switch (letter) {
  case 'n': testElements(p, out, [](double r, double i) { return std::isnan(r) || std::isnan(i); }); break;
  case 'i': testElements(p, out, [](double r, double i) { return std::isinf(r) || std::isinf(i); }); break;
  default: testElements(p, out, [](double r, double i) { return std::isfinite(r) && std::isfinite(i); }); break;
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_atan2(KRNContext *ctx) {
  double *re[2] = {nullptr, nullptr}, *im[2] = {nullptr, nullptr};
  int32_t stride[2] = {0, 0}, ndims = 0, numel = 0, dims[64];
  int32_t rc = KRN_GetScalarFunArgs(ctx, 2, &ndims, dims, &numel, re, im, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, stride);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  double *out = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &out, nullptr)) != KRNOk)
    return rc;
  // Depth 1 is the first operand (y), depth 0 the second (x); only real parts are read.
  const double *y = re[1], *x = re[0];
  const int32_t sy = stride[1], sx = stride[0];
  for (int32_t i = 0; i < numel; ++i) out[i] = std::atan2(y[i * sy], x[i * sx]);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t MS_deal(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargout < 0) {
    if (nargin == 0) return KRN_PushVoid(ctx);
    nargout = 1;
  }
  if (nargin == 1) {
    if (nargout == 0) {
      KRN_RemoveObjects(ctx, 0, 1);
      return KRNOk;
    }
    for (int32_t k = 1; k < nargout; ++k)
      if (const int32_t rc = KRN_PickObjects(ctx, 0, 1); rc != KRNOk) return rc;
    return KRNOk;
  }
  if (nargout > nargin) return KRNErrTooManyArgout;
  KRN_RemoveObjects(ctx, 0, nargin - nargout);
  KRN_SwapObjects(ctx, nargout); // the first output on the top
  return KRNOk;
}
