// Quaternion arithmetic and functions: +, -, unary minus and plus, element-wise and scalar
// products and quotients, powers, equality, abs, qnorm, real, the element-wise functions conj,
// exp, log, sin, cos, sqrt, sign, qinv, qimag, and the attitude functions rpy2q, q2rpy, q2mat
// and qslerp.
//
// Binary operations accept a quaternion array and a double array (quaternions with zero vector
// part) in either order and expand a single element against an array; most compute in place in
// one operand, which becomes the result. Products follow Hamilton's rules (ij = k, jk = i,
// ki = j). Division by a zero quaternion gives infinite or NaN parts, never an error.
//
// Norms are taken in two passes, as careful hypot routines take them: the plain sum of squares
// first, and where it overflowed or fell so low that squares below the normal range may have
// lost digits (or a part is zero, infinite or NaN), again on parts scaled by a power of two. So
// ordinary values cost the plain formulas, and every result that is a finite double (abs, sign,
// qinv, log, sqrt, the quotients, q2mat, q2rpy, qslerp at any scale from the least subnormal to
// the largest double) comes out as one; both passes give the same bits wherever no part,
// quotient or result falls below the normal range.
// exp, sin and cos never form an e^n that overflows where the part it scales would not.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "numerics/elementwise_operands.h"
#include "numerics/quaternion/quaternion.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLn2 = 0.6931471805599453;
// ln 2 split so that k ln2Hi is exact for |k| < 2^21 (Cody and Waite's reduction).
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
// Within this angle (rad) of +-pi/2 the pitch is taken as +-pi/2 and the roll as 0: the split of
// the turn about the vertical between roll and yaw is then rounding noise, and the rotation of the
// angles differs from the quaternion's by less than (1 + pi) times this.
constexpr double kGimbalBand = 1e-12;
constexpr double kNearlyParallel = 0.9995;
// The plain sum of squares serves where it is finite (no square overflowed) and at least 2^-970:
// the squares that fell below the normal range then lost less than 2^-51 of a unit in the sum's
// last place, and no quotient of a part by the norm or its square leaves the double range
// unless the exact one does.
constexpr double kPlainLow = 0x1p-970;
constexpr double kPlainHigh = DBL_MAX;
// Below this |t| (and for n up to it) e^t, cosh n and sinh n are finite doubles, so a part can be
// scaled by them directly.
constexpr double kExpPlain = 700;
// Below this length b - d a of two unit quaternions is what rounding leaves of opposite ones.
constexpr double kOppositeResidue = 1e-12;

struct Q {
  double w, x, y, z;
};

// Element i of an operand (0 when it has one element); a double has zero vector part.
Q elementOf(const quat::Operand &o, int32_t i) {
  const int32_t k = o.numel == 1 ? 0 : i;
  if (!o.isQuaternion) return {o.w[k], 0, 0, 0};
  return {o.w[k], o.x[k], o.y[k], o.z[k]};
}

void store(const quat::Operand &o, int32_t i, const Q &q) {
  o.w[i] = q.w;
  o.x[i] = q.x;
  o.y[i] = q.y;
  o.z[i] = q.z;
}

Q hamilton(const Q &a, const Q &b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Q scaled(const Q &q, double s) { return {q.w * s, q.x * s, q.y * s, q.z * s}; }

double norm2(const Q &q) { return quatnorm(q.w, q.x, q.y, q.z); }

// Whether a plain sum of squares is accurate and leaves room for the quotients taken with it
// (false for NaN).
bool plainSum(double sumOfSquares) { return sumOfSquares >= kPlainLow && sumOfSquares <= kPlainHigh; }

double vectorSquares(const Q &q) { return q.x * q.x + q.y * q.y + q.z * q.z; }

bool isZero(const Q &q) { return q.w == 0 && q.x == 0 && q.y == 0 && q.z == 0; }

// The sum of the squares of the parts scaled by 2^-e, e the exponent of the largest part, so no
// square overflows or underflows; within the double range it is the plain sum times 2^-2e bit
// for bit. Zero, infinite or NaN parts give e = 0 and the plain sum's value (NaN when any part is
// NaN).
struct ScaledSquares {
  double sum;
  int e;
};

ScaledSquares scaledSquares(std::initializer_list<double> parts) {
  double big = 0;
  for (const double p : parts) {
    const double a = std::fabs(p);
    if (std::isnan(a)) return {a, 0};
    if (a > big) big = a;
  }
  if (big == 0 || std::isinf(big)) return {big, 0};
  int e = 0;
  std::frexp(big, &e);
  double sum = 0;
  for (const double p : parts) {
    const double t = std::ldexp(p, -e);
    sum += t * t;
  }
  return {sum, e};
}

// A length held as m 2^e, for the values the plain sum does not serve; within the double range
// m 2^e is bit for bit the plain root of the sum of squares.
struct Length {
  double m;
  int e;
};

Length scaledLength(std::initializer_list<double> parts) {
  const ScaledSquares s = scaledSquares(parts);
  return {std::sqrt(s.sum), s.e};
}

Length scaledLength(const Q &q) { return scaledLength({q.w, q.x, q.y, q.z}); }
Length scaledVectorLength(const Q &q) { return scaledLength({q.x, q.y, q.z}); }
double valueOf(const Length &l) { return std::ldexp(l.m, l.e); }

// p / length, without forming the length: a part of a unit vector.
double over(double p, const Length &l) { return std::ldexp(p, -l.e) / l.m; }

// The natural logarithm of a length, also beyond the double range.
double logOf(const Length &l) {
  const double v = valueOf(l);
  if (v >= 2.2250738585072014e-308 && v <= 1.7976931348623157e308) return std::log(v);
  return std::log(l.m) + l.e * kLn2;
}

// c e^t 2^shift, finite whenever the product is: e^t is never formed alone where it would
// overflow (or underflow) while the product stays in range. A factor c of 0 gives 0, as the
// factor it stands for is 0 whatever e^t is.
double expTimes(double c, double t, int shift = 0) {
  if (c == 0) return c;
  if (!(std::fabs(t) > kExpPlain) || std::isinf(t)) return std::ldexp(c * std::exp(t), shift);
  if (t > 2200) return c * HUGE_VAL; // beyond DBL_MAX even for the least subnormal c
  if (t < -2200) return c * 0.0;
  const double k = std::nearbyint(t / kLn2);
  const double r = (t - k * kLn2Hi) - k * kLn2Lo;
  return std::ldexp(c * std::exp(r), static_cast<int>(k) + shift);
}

// c cosh n and c sinh n for n >= 0, through the library's cosh and sinh, and beyond their range
// as c e^n / 2 (e^-n is below rounding there).
double coshTimes(double c, double n) {
  if (c == 0) return c;
  return n <= kExpPlain ? c * std::cosh(n) : expTimes(c, n, -1);
}
double sinhTimes(double c, double n) {
  if (c == 0) return c;
  return n <= kExpPlain ? c * std::sinh(n) : expTimes(c, n, -1);
}

// |q|.
double absOf(const Q &q) {
  const double s = norm2(q);
  if (plainSum(s)) return std::sqrt(s);
  return valueOf(scaledLength(q));
}

// q / |q|: a zero q gives NaN parts, an infinite part NaN or 0.
Q unitOf(const Q &q) {
  const double s = norm2(q);
  if (plainSum(s)) {
    const double m = std::sqrt(s);
    return {q.w / m, q.x / m, q.y / m, q.z / m};
  }
  const Length l = scaledLength(q);
  return {over(q.w, l), over(q.x, l), over(q.y, l), over(q.z, l)};
}

// conj(q) / quatnorm(q), the sum taken scaled where the plain one is not accurate, so that the
// inverse of every quaternion whose inverse is a finite double comes out finite; a zero q gives
// NaN parts (0/0), as the plain formula does.
Q inverseOf(const Q &q) {
  const double s = norm2(q);
  if (plainSum(s)) return {q.w / s, -q.x / s, -q.y / s, -q.z / s};
  const ScaledSquares n2 = scaledSquares({q.w, q.x, q.y, q.z});
  auto part = [&](double p) { return std::ldexp(std::ldexp(p, -n2.e) / n2.sum, -n2.e); };
  return {part(q.w), -part(q.x), -part(q.y), -part(q.z)};
}

// Swaps the two operands on top of the stack and records it.
void swapOperands(KRNContext *ctx, bool *swapped) {
  KRN_SwapObjects(ctx, 2);
  *swapped = !*swapped;
}

// Turns the double array at depth (0 or 1) into a quaternion array in place.
int32_t toQuaternion(KRNContext *ctx, int32_t depth) {
  if (depth == 1) KRN_RollObjectsN(ctx, 2, 1);
  int32_t rc = KRN_RealPart(ctx);
  if (rc == KRNOk) rc = XF_Quaternion(ctx, 1, 1, nullptr);
  if (depth == 1) KRN_RollObjectsN(ctx, 2, 1);
  return rc;
}

// Prepares the operands A (depth 1) and B (depth 0) of a binary operation (see quaternion.h):
// 0, 43 for an operand that is neither a quaternion nor a double array, 20 for unequal sizes.
int32_t Get2QuaternionArgs(KRNContext *ctx, quat::Operand *A, quat::Operand *B, bool commutative, bool *swapped) {
  *swapped = false;
  auto read = [&]() -> int32_t {
    if (const int32_t rc = quat::ReadOperand(ctx, 1, A)) return rc;
    return quat::ReadOperand(ctx, 0, B);
  };
  if (const int32_t rc = read()) return rc;
  if (commutative) {
    const bool single = A->numel == 1 && B->numel > 1;
    const bool doubleFirst = !A->isQuaternion && !(A->numel > 1 && B->numel == 1);
    if (single || doubleFirst) {
      swapOperands(ctx, swapped);
      if (const int32_t rc = read()) return rc;
    }
  }
  if (!A->isQuaternion && A->numel > 1 && B->numel == 1) {
    if (const int32_t rc = toQuaternion(ctx, 1)) return rc;
    if (const int32_t rc = read()) return rc;
  }
  if (!B->isQuaternion && B->numel > 1 && A->numel == 1) {
    if (const int32_t rc = toQuaternion(ctx, 0)) return rc;
    if (const int32_t rc = read()) return rc;
  }
  if (A->numel != 1 && B->numel != 1 &&
      (A->ndims != B->ndims || std::memcmp(A->dims, B->dims, sizeof(int32_t) * static_cast<size_t>(A->ndims)) != 0))
    return KRNErrIncompatibleSize;
  return KRNOk;
}

int32_t binaryOperands(KRNContext *ctx, quat::Operand *A, quat::Operand *B, bool commutative, bool *swapped) {
  const int32_t rc = Get2QuaternionArgs(ctx, A, B, commutative, swapped);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

// Negates every part of a quaternion operand, or the real plane of a double one.
void negate(const quat::Operand &o) {
  double *planes[4] = {o.w, o.x, o.y, o.z};
  for (double *p : planes)
    if (p)
      for (int32_t i = 0; i < o.numel; ++i) p[i] = -p[i];
}

void invertElements(const quat::Operand &o) {
  if (!o.isQuaternion) {
    for (int32_t i = 0; i < o.numel; ++i) o.w[i] = 1 / o.w[i];
    return;
  }
  double *const planes[4] = {o.w, o.x, o.y, o.z};
  quatFnPlanes('v', o.numel, planes, planes);
}

// The product of two elements, a double scaling the other.
Q product(const quat::Operand &A, const quat::Operand &B, int32_t i) {
  const Q a = elementOf(A, i), b = elementOf(B, i);
  if (!A.isQuaternion) return scaled(b, a.w);
  if (!B.isQuaternion) return scaled(a, b.w);
  return hamilton(a, b);
}

Q qexp(const Q &q) {
  Q r;
  quatexp(q.w, q.x, q.y, q.z, &r.w, &r.x, &r.y, &r.z);
  return r;
}

Q qlog(const Q &q) {
  Q r;
  quatlog(q.w, q.x, q.y, q.z, &r.w, &r.x, &r.y, &r.z);
  return r;
}

// sqrt of a q whose parts the plain sums do not serve (or whose vector part is zero).
Q scaledSqrt(const Q &q) {
  const Length nv = scaledVectorLength(q);
  if (nv.m == 0) return q.w >= 0 ? Q{std::sqrt(q.w), 0, 0, 0} : Q{0, std::sqrt(-q.w), 0, 0};
  const Length m = scaledLength(q);
  if (!std::isfinite(m.m)) { // infinite or NaN parts: the plain formula
    const double n = valueOf(nv);
    double s = 0, t = 0;
    if (q.w >= 0) {
      s = std::sqrt((q.w + m.m) / 2);
      t = n / (2 * s);
    } else {
      t = std::sqrt((m.m - q.w) / 2);
      s = n / (2 * t);
    }
    return {s, t * q.x / n, t * q.y / n, t * q.z / n};
  }
  // In units of 2^E, E even, so that the square root takes 2^(E/2) out exactly.
  const int E = m.e + (m.e & 1);
  const double ws = std::ldexp(q.w, -E), ms = std::ldexp(m.m, m.e - E);
  double s = 0, t = 0;
  if (q.w >= 0) {
    const double ss = std::sqrt((ws + ms) / 2);
    s = std::ldexp(ss, E / 2);
    t = std::ldexp(nv.m / (2 * ss), nv.e - E / 2); // n / (2 s)
  } else {
    const double ts = std::sqrt((ms - ws) / 2);
    t = std::ldexp(ts, E / 2);
    s = std::ldexp(nv.m / (2 * ts), nv.e - E / 2);
  }
  return {s, t * over(q.x, nv), t * over(q.y, nv), t * over(q.z, nv)};
}

// With m = |q| and n = |v|: s = sqrt((w + m)/2), t = n/(2 s) for w >= 0, t = sqrt((m - w)/2),
// s = n/(2 t) otherwise, and sqrt q = (s, t v/n).
Q qsqrt(const Q &q) {
  const double sv = vectorSquares(q), sq = norm2(q);
  if (!plainSum(sv) || !plainSum(sq)) return scaledSqrt(q);
  const double n = std::sqrt(sv), m = std::sqrt(sq);
  double s = 0, t = 0;
  if (q.w >= 0) {
    s = std::sqrt((q.w + m) / 2);
    t = n / (2 * s);
  } else {
    t = std::sqrt((m - q.w) / 2);
    s = n / (2 * t);
  }
  return {s, t * (q.x / n), t * (q.y / n), t * (q.z / n)};
}

// sin q = (sin w cosh n, cos w sinh n v/n), cos q = (cos w cosh n, -sin w sinh n v/n); each
// part's factor is taken before the hyperbolic one, so that a part that is 0 stays 0 and one
// that overflows is infinite, not NaN.
Q qsinOrCos(const Q &q, bool sine) {
  const double sw = std::sin(q.w), cw = std::cos(q.w);
  const double first = sine ? sw : cw, second = sine ? cw : -sw;
  const double sv = vectorSquares(q);
  if (plainSum(sv)) {
    const double n = std::sqrt(sv);
    if (n <= kExpPlain) { // cosh n >= 1 and sinh n > 0 finite: a zero factor stays the same zero
      const double ch = std::cosh(n), sh = std::sinh(n);
      return {first * ch, second * (q.x / n) * sh, second * (q.y / n) * sh, second * (q.z / n) * sh};
    }
  }
  const Length nv = scaledVectorLength(q);
  if (nv.m == 0) return {first, 0, 0, 0};
  const double n = valueOf(nv);
  return {coshTimes(first, n), sinhTimes(second * over(q.x, nv), n), sinhTimes(second * over(q.y, nv), n),
          sinhTimes(second * over(q.z, nv), n)};
}

// One element function by its user-data letter.
Q elementFunction(uintptr_t letter, const Q &q) {
  switch (letter) {
  case 'c': return {q.w, -q.x, -q.y, -q.z};
  case 'e': return qexp(q);
  case 'l': return qlog(q);
  case 'S': return qsinOrCos(q, true);
  case 'C': return qsinOrCos(q, false);
  case 'q': return qsqrt(q);
  case 's': return unitOf(q);
  case 'v': return inverseOf(q);
  default: return {0, q.x, q.y, q.z}; // 'i' qimag
  }
}

// An angle of (-2 pi, 2 pi) brought into (-pi, pi].
double wrapped(double a) {
  if (a > kPi) return a - 2 * kPi;
  if (a <= -kPi) return a + 2 * kPi;
  return a;
}

// Roll, pitch and yaw of q = +-qz(yaw) qy(pitch) qx(roll). With the half angles r, p, h of roll,
// pitch and yaw, B = cos p + sin p and A = cos p - sin p (both >= 0 for a pitch in [-pi/2, pi/2]):
//   w + y = B cos(h - r), z - x = B sin(h - r), w - y = A cos(h + r), x + z = A sin(h + r),
// and for a unit q A^2 = (w - y)^2 + (x + z)^2, B^2 = (w + y)^2 + (x - z)^2, cos pitch = A B,
// sin pitch = -2 (x z - w y). So yaw - roll and yaw + roll come from two atan2 and the pitch from
// a third, all from the quaternion itself: where A is small (pitch near pi/2) yaw + roll is
// poorly known, but its error enters the quaternion weighed by A, so the angles give back the
// rotation to rounding at every pitch. Within kGimbalBand of +-pi/2 the roll is 0 and the yaw
// takes the whole turn about the vertical. A zero q gives 0 angles, NaN parts NaN angles.
void anglesOf(const Q &q, double v[3]) {
  v[0] = v[1] = v[2] = 0;
  if (isZero(q)) return;
  const Q u = unitOf(q);
  const double A = std::sqrt((u.w - u.y) * (u.w - u.y) + (u.x + u.z) * (u.x + u.z));
  const double B = std::sqrt((u.w + u.y) * (u.w + u.y) + (u.x - u.z) * (u.x - u.z));
  const double sum = 2 * std::atan2(u.x + u.z, u.w - u.y);  // yaw + roll
  const double diff = 2 * std::atan2(u.z - u.x, u.w + u.y); // yaw - roll
  // 2 atan2(A, B) is about 2 A/B or more, so where A >= B kGimbalBand it lies outside the band
  // and that atan2 need not be taken; likewise with A and B exchanged.
  if (A < B * kGimbalBand && 2 * std::atan2(A, B) <= kGimbalBand) { // pitch pi/2 less that angle
    v[1] = kPi / 2;
    v[2] = wrapped(diff);
  } else if (B < A * kGimbalBand && 2 * std::atan2(B, A) <= kGimbalBand) {
    v[1] = -kPi / 2;
    v[2] = wrapped(sum);
  } else {
    v[0] = wrapped((sum - diff) / 2);
    v[1] = std::atan2(-2 * (u.x * u.z - u.w * u.y), A * B);
    v[2] = wrapped((sum + diff) / 2);
  }
}

// Quaternion operand at depth as Q for unary methods: 43 when it is none.
int32_t readQuaternion(KRNContext *ctx, int32_t depth, quat::Operand *o) {
  if (GetQuat(ctx, depth, &o->ndims, o->dims, &o->numel, &o->w, &o->x, &o->y, &o->z) != KRNOk) return KRNErrWrongType;
  o->isQuaternion = true;
  return KRNOk;
}

} // namespace

double quatnorm(double w, double x, double y, double z) { return w * w + x * x + y * y + z * z; }

void quatexp(double w, double x, double y, double z, double *rw, double *rx, double *ry, double *rz) {
  const double sv = x * x + y * y + z * z;
  if (plainSum(sv) && std::fabs(w) <= kExpPlain) { // e^w finite and positive
    const double n = std::sqrt(sv), sn = std::sin(n), e = std::exp(w);
    *rw = std::cos(n) * e;
    *rx = sn * (x / n) * e;
    *ry = sn * (y / n) * e;
    *rz = sn * (z / n) * e;
    return;
  }
  const Length nv = scaledLength({x, y, z});
  if (nv.m == 0) {
    *rw = std::exp(w);
    *rx = *ry = *rz = 0;
    return;
  }
  const double n = valueOf(nv), sn = std::sin(n);
  *rw = expTimes(std::cos(n), w);
  *rx = expTimes(sn * over(x, nv), w);
  *ry = expTimes(sn * over(y, nv), w);
  *rz = expTimes(sn * over(z, nv), w);
}

void quatlog(double w, double x, double y, double z, double *rw, double *rx, double *ry, double *rz) {
  const double sv = x * x + y * y + z * z, sq = quatnorm(w, x, y, z);
  if (plainSum(sv) && plainSum(sq)) {
    const double n = std::sqrt(sv), a = std::atan2(n, w);
    *rw = std::log(std::sqrt(sq));
    *rx = a * (x / n);
    *ry = a * (y / n);
    *rz = a * (z / n);
    return;
  }
  const Length nv = scaledLength({x, y, z});
  if (nv.m == 0) {
    *rw = std::log(std::fabs(w));
    *rx = w < 0 ? kPi : 0;
    *ry = *rz = 0;
    return;
  }
  const Length m = scaledLength({w, x, y, z});
  // atan2 needs only the ratio of n to w: both in units of 2^m.e.
  const double a = std::atan2(std::ldexp(nv.m, nv.e - m.e), std::ldexp(w, -m.e));
  *rw = logOf(m);
  *rx = a * over(x, nv);
  *ry = a * over(y, nv);
  *rz = a * over(z, nv);
}

void quatpower(const double q[4], const double p[4], double r[4]) {
  const Q l = qlog({q[0], q[1], q[2], q[3]});
  const Q e = qexp(hamilton({p[0], p[1], p[2], p[3]}, l));
  r[0] = e.w;
  r[1] = e.x;
  r[2] = e.y;
  r[3] = e.z;
}

void quatRealFnPlanes(uintptr_t letter, int32_t n, const double *const in[4], double *out) {
  for (int32_t i = 0; i < n; ++i) {
    const Q e = {in[0][i], in[1][i], in[2][i], in[3][i]};
    out[i] = letter == 'r' ? e.w : letter == 'n' ? norm2(e) : absOf(e);
  }
}

void quatFnPlanes(uintptr_t letter, int32_t n, const double *const in[4], double *const out[4]) {
  for (int32_t i = 0; i < n; ++i) {
    const Q r = elementFunction(letter, {in[0][i], in[1][i], in[2][i], in[3][i]});
    out[0][i] = r.w;
    out[1][i] = r.x;
    out[2][i] = r.y;
    out[3][i] = r.z;
  }
}

void quatAnglePlanes(int32_t n, const double *const in[4], double *const angle[3], int32_t count) {
  for (int32_t i = 0; i < n; ++i) {
    double v[3];
    anglesOf({in[0][i], in[1][i], in[2][i], in[3][i]}, v);
    for (int32_t k = 0; k < count; ++k) angle[k][i] = v[k];
  }
}

int32_t XF_Quaternion_Plus(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, true, &swapped)) return rc;
  for (int32_t i = 0; i < A.numel; ++i) {
    const Q b = elementOf(B, i);
    A.w[i] += b.w;
    if (B.isQuaternion) {
      A.x[i] += b.x;
      A.y[i] += b.y;
      A.z[i] += b.z;
    }
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Minus(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  quat::Operand B;
  const int32_t rc = quat::ReadOperand(ctx, 0, &B);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  negate(B);
  return XF_Quaternion_Plus(ctx, nargin, nargout, userData);
}

int32_t XF_Quaternion_UMinus(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  negate(q);
  return KRNOk;
}

int32_t XF_Quaternion_UPlus(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand q;
  return readQuaternion(ctx, 0, &q);
}

int32_t XF_Quaternion_Times(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t op = reinterpret_cast<uintptr_t>(userData);
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, false, &swapped)) return rc;
  if ((op == 'T' && A.numel != 1 && B.numel != 1) || (op == 'R' && B.numel != 1) || (op == 'L' && A.numel != 1))
    return KRNErrIncompatibleSize;
  if (op == 'r' || op == 'R') invertElements(B);
  if (op == 'l' || op == 'L') invertElements(A);
  const bool intoB = !A.isQuaternion || (A.numel == 1 && B.numel > 1);
  const quat::Operand &target = intoB ? B : A;
  for (int32_t i = 0; i < target.numel; ++i) store(target, i, product(A, B, i));
  if (intoB) KRN_RemoveObjects(ctx, 1, 1);
  else KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Power(KRNContext *ctx, int32_t, int32_t, void *userData) {
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, true, &swapped)) return rc;
  if (reinterpret_cast<uintptr_t>(userData) == 'm' && (A.numel != 1 || B.numel != 1)) return KRNErrIncompatibleSize;
  const quat::Operand &base = swapped ? B : A, &exponent = swapped ? A : B;
  for (int32_t i = 0; i < A.numel; ++i) {
    const Q b = elementOf(base, i), e = elementOf(exponent, i);
    const double q[4] = {b.w, b.x, b.y, b.z}, p[4] = {e.w, e.x, e.y, e.z};
    double r[4];
    quatpower(q, p, r);
    store(A, i, {r[0], r[1], r[2], r[3]});
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Compare(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const bool notEqual = reinterpret_cast<uintptr_t>(userData) == 'n';
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, true, &swapped)) return rc;
  uint8_t *out = nullptr;
  if (const int32_t rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(A.ndims), A.dims, &out)) return rc;
  if (const int32_t rc = quat::ReadOperand(ctx, 2, &A)) return rc; // after the push
  if (const int32_t rc = quat::ReadOperand(ctx, 1, &B)) return rc;
  for (int32_t i = 0; i < A.numel; ++i) {
    const Q a = elementOf(A, i), b = elementOf(B, i);
    const bool equal = a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
    out[i] = equal != notEqual ? 1 : 0;
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t XF_Quaternion_RealFn(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(userData);
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  double *out = nullptr;
  if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(q.ndims), q.dims, &out, nullptr)) return rc;
  if (const int32_t rc = readQuaternion(ctx, 1, &q)) return rc;
  const double *const planes[4] = {q.w, q.x, q.y, q.z};
  quatRealFnPlanes(which, q.numel, planes, out);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Quaternion_QFn(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t letter = reinterpret_cast<uintptr_t>(userData);
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  double *const planes[4] = {q.w, q.x, q.y, q.z};
  quatFnPlanes(letter, q.numel, planes, planes);
  return KRNOk;
}

int32_t XF_Quaternion_rpy2q(KRNContext *ctx, int32_t, int32_t, void *) {
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 3, &ops)) return rc;
  double *out[4] = {};
  if (const int32_t rc = PushQuat(ctx, ops.ndims, ops.dims, &out[0], &out[1], &out[2], &out[3])) return rc;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 3, &ops, 1)) return rc;
  for (int32_t i = 0; i < ops.numel; ++i) {
    const double r = ops.at(2, i) / 2, p = ops.at(1, i) / 2, y = ops.at(0, i) / 2;
    const double cr = std::cos(r), sr = std::sin(r), cp = std::cos(p), sp = std::sin(p), cy = std::cos(y),
                 sy = std::sin(y);
    out[0][i] = cr * cp * cy + sr * sp * sy;
    out[1][i] = sr * cp * cy - cr * sp * sy;
    out[2][i] = cr * sp * cy + sr * cp * sy;
    out[3][i] = cr * cp * sy - sr * sp * cy;
  }
  KRN_RemoveObjects(ctx, 1, 3);
  return KRNOk;
}

int32_t XF_Quaternion_q2rpy(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  const int32_t outputs = nargout < 1 ? 1 : nargout > 3 ? 3 : nargout;
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  double *angle[3] = {}; // roll, pitch, yaw; pushed yaw first so that roll ends on top
  for (int32_t k = outputs - 1; k >= 0; --k)
    if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(q.ndims), q.dims, &angle[k], nullptr))
      return rc;
  if (const int32_t rc = readQuaternion(ctx, outputs, &q)) return rc;
  const double *const planes[4] = {q.w, q.x, q.y, q.z};
  quatAnglePlanes(q.numel, planes, angle, outputs);
  KRN_RemoveObjects(ctx, outputs, 1);
  return KRNOk;
}

int32_t XF_Quaternion_q2mat(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  if (q.numel != 1) return KRNErrBadSize;
  const Q q0 = elementOf(q, 0);
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!isZero(q0)) { // every non-zero quaternion has its rotation
    const Q e = unitOf(q0);
    const double w = e.w, x = e.x, y = e.y, z = e.z;
    const double r[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (x * z + w * y),
                         2 * (x * y + w * z),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                         2 * (x * z - w * y),           2 * (y * z + w * x),           w * w - x * x - y * y + z * z};
    std::memcpy(m, r, sizeof m);
  }
  double *out = nullptr;
  if (const int32_t rc = KRN_PushMatrix(ctx, 3, 3, &out, nullptr)) return rc;
  std::memcpy(out, m, sizeof m);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Qslerp(KRNContext *ctx, int32_t, int32_t, void *) {
  // (q1, q2, t): q1 and q2 through the constructor, so that doubles count as quaternions.
  for (int32_t k = 0; k < 2; ++k) {
    KRN_RollObjectsN(ctx, 3, 1);
    if (const int32_t rc = XF_Quaternion(ctx, 1, 1, nullptr)) return rc;
  }
  KRN_RollObjectsN(ctx, 3, 1);
  quat::Operand a, b;
  if (readQuaternion(ctx, 2, &a) != KRNOk || readQuaternion(ctx, 1, &b) != KRNOk) return KRNErrWrongArgTypes;
  numlib::DoubleOperands t;
  if (KRN_GetArraySize(ctx, 0, &t.ndims, nullptr, nullptr) != KRNOk || t.ndims > numlib::kMaxOperandDims)
    return KRNErrWrongArgTypes;
  int32_t rc = KRN_GetDoubleArray(ctx, 0, &t.ndims, t.dims, &t.numel, &t.re[0], nullptr);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  int32_t ndims = t.ndims, numel = t.numel;
  int32_t dims[quat::kMaxDims];
  std::memcpy(dims, t.dims, sizeof(int32_t) * static_cast<size_t>(ndims));
  for (const quat::Operand *o : {&a, &b}) {
    if (o->numel == 1) continue;
    if (numel == 1) {
      ndims = o->ndims;
      numel = o->numel;
      std::memcpy(dims, o->dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    } else if (o->ndims != ndims || std::memcmp(o->dims, dims, sizeof(int32_t) * static_cast<size_t>(ndims)) != 0) {
      return KRNErrIncompatibleSize;
    }
  }
  for (const quat::Operand *o : {&a, &b}) {
    double *const planes[4] = {o->w, o->x, o->y, o->z};
    quatFnPlanes('s', o->numel, planes, planes);
  }
  double *out[4] = {};
  if ((rc = PushQuat(ctx, ndims, dims, &out[0], &out[1], &out[2], &out[3])) != KRNOk) return rc;
  readQuaternion(ctx, 3, &a);
  readQuaternion(ctx, 2, &b);
  KRN_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &t.re[0], nullptr);
  for (int32_t i = 0; i < numel; ++i) {
    const Q p = elementOf(a, i), q = elementOf(b, i);
    const double tau = t.re[0][t.numel == 1 ? 0 : i];
    const double d = p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
    Q r;
    if (d > kNearlyParallel) {
      r = {(1 - tau) * p.w + tau * q.w, (1 - tau) * p.x + tau * q.x, (1 - tau) * p.y + tau * q.y,
           (1 - tau) * p.z + tau * q.z};
    } else {
      const double theta = d < -1 ? tau * kPi : tau * std::acos(d);
      Q c = {q.w - d * p.w, q.x - d * p.x, q.y - d * p.y, q.z - d * p.z};
      double len = std::sqrt(norm2(c));
      if (len < kOppositeResidue) { // opposite quaternions: c is rounding noise; any unit
                                    // direction orthogonal to p serves
        c = {-p.x, p.w, -p.z, p.y};
        len = std::sqrt(norm2(c));
      }
      const double cs = std::cos(theta), sn = std::sin(theta) / len;
      r = {p.w * cs + c.w * sn, p.x * cs + c.x * sn, p.y * cs + c.y * sn, p.z * cs + c.z * sn};
    }
    out[0][i] = r.w;
    out[1][i] = r.x;
    out[2][i] = r.y;
    out[3][i] = r.z;
  }
  KRN_RemoveObjects(ctx, 1, 3);
  return KRNOk;
}
