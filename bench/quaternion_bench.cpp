// The quaternion element functions over 10^6 quaternions, each taken three ways in one run:
//   way:0  norms from the plain sum of squares alone, as they were first computed (a square that
//          overflows or underflows makes abs, sign, qinv, log, sqrt... Inf, 0 or NaN);
//   way:1  every norm taken on parts scaled by a power of two (finite at every scale, but each
//          norm pays for frexp and an ldexp per part, and exp and sin formed e^w and sinh n once
//          per part);
//   way:2  the library's own kernels: the plain sum where it is accurate, else scaled.
// Ways 0 and 1 are copies kept here only to be timed; the library has way 2 alone. The rows
// "Ordinary" take parts uniform in (-1/2, 1/2), the values users mostly meet; the rows "Extreme"
// take the same quaternions times 1e200 or 1e-200 (every other element), where ways 1 and 2 both
// scale (way 0 gives wrong results there and is left out). rdivide is p ./ q, the inverse of q's
// element then Hamilton's product; qslerp normalises both arrays and interpolates at random t.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "numerics/quaternion/quaternion.h"

namespace {

// Used as the angle of a negative real's logarithm, as the middle angle at the poles, and as the
// wrap step.
constexpr double kPi = 3.141592653589793;
// The number of quaternions in each plane; run reports this many items per iteration.
constexpr int32_t kCount = 1000000;

// One quaternion w + xi + yj + zk.
struct Q {
  double w, x, y, z;
};

// Plain sum of squares: it overflows to Inf once a part passes about 1e154 and underflows to 0
// below about 1e-162, so the 1e200 and 1e-200 extreme data break it.
double norm2(const Q &q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z; }
Q scaled(const Q &q, double s) { return {q.w * s, q.x * s, q.y * s, q.z * s}; }

// Way 0: the plain sums, as first written.
namespace plain {

// Built from two exps, so both overflow once n passes about 709.
double coshOf(double n) { return (std::exp(n) + std::exp(-n)) / 2; }
double sinhOf(double n) { return (std::exp(n) - std::exp(-n)) / 2; }

// e^w (cos n + sin n v/n), with n the length of the vector part v; the n == 0 branch avoids 0/0.
Q qexp(const Q &q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  const double e = std::exp(q.w);
  if (n == 0) return {e, 0, 0, 0};
  const double s = e * std::sin(n) / n;
  return {e * std::cos(n), s * q.x, s * q.y, s * q.z};
}

// log|q| + atan2(n, w) v/n; a negative real takes pi on the x part, and zero gives a real part of
// -Inf.
Q qlog(const Q &q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (n == 0) return {std::log(std::fabs(q.w)), q.w < 0 ? kPi : 0, 0, 0};
  const double a = std::atan2(n, q.w) / n;
  return {std::log(std::sqrt(norm2(q))), a * q.x, a * q.y, a * q.z};
}

// Takes the half-angle root without cancellation, (w + m)/2 for w >= 0 or (m - w)/2 otherwise,
// then the other part from n = 2st; for -3 + 4i, n = 4 and m = 5, so t = 2, s = 1, and (1 + 2i)^2
// = -3 + 4i.
Q qsqrt(const Q &q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (n == 0) return q.w >= 0 ? Q{std::sqrt(q.w), 0, 0, 0} : Q{0, std::sqrt(-q.w), 0, 0};
  const double m = std::sqrt(norm2(q));
  double s = 0, t = 0;
  if (q.w >= 0) {
    s = std::sqrt((q.w + m) / 2);
    t = n / (2 * s);
  } else {
    t = std::sqrt((m - q.w) / 2);
    s = n / (2 * t);
  }
  return {s, t * q.x / n, t * q.y / n, t * q.z / n};
}

// Letters: 'e' exp, 'l' log, 'S' sin, 'q' sqrt, 's' sign, 'v' inverse; any other letter returns q
// unchanged.
Q elementFunction(uintptr_t letter, const Q &q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  switch (letter) {
  case 'e': return qexp(q);
  case 'l': return qlog(q);
  // sin q = sin w cosh n + cos w sinh n v/n.
  case 'S':
    if (n == 0) return {std::sin(q.w), 0, 0, 0};
    return {std::sin(q.w) * coshOf(n), std::cos(q.w) * sinhOf(n) * q.x / n, std::cos(q.w) * sinhOf(n) * q.y / n,
            std::cos(q.w) * sinhOf(n) * q.z / n};
  case 'q': return qsqrt(q);
  // q/|q|; a zero quaternion gives 0 * Inf, so NaN parts.
  case 's': return scaled(q, 1 / std::sqrt(norm2(q)));
  // The conjugate over the squared norm.
  case 'v': {
    const double m = norm2(q);
    return {q.w / m, -q.x / m, -q.y / m, -q.z / m};
  }
  default: return q;
  }
}

double absOf(const Q &q) { return std::sqrt(norm2(q)); }

// Angles from the unit quaternion; when |s| passes 0.9999999 the middle angle is pinned at ±pi/2,
// the first stays 0 and the third takes the only combination still defined.
void anglesOf(const Q &q, double v[3]) {
  v[0] = v[1] = v[2] = 0;
  if (norm2(q) < 2.220446049250313e-16) return;
  const Q e = scaled(q, 1 / std::sqrt(norm2(q)));
  const double s = 2 * (e.x * e.z - e.w * e.y);
  if (std::fabs(s) <= 0.9999999) {
    v[0] = std::atan2(2 * (e.y * e.z + e.w * e.x), e.w * e.w - e.x * e.x - e.y * e.y + e.z * e.z);
    v[1] = std::asin(-s);
    v[2] = std::atan2(2 * (e.x * e.y + e.w * e.z), e.w * e.w + e.x * e.x - e.y * e.y - e.z * e.z);
  } else {
    v[1] = s >= 0 ? -kPi / 2 : kPi / 2;
    v[2] = std::atan2(-2 * (e.x * e.y - e.w * e.z), -2 * s * (e.x * e.z + e.w * e.y));
  }
}

} // namespace plain

// Way 1: every norm scaled.
namespace everyScaled {

constexpr double kLn2 = 0.6931471805599453;
// ln 2 split into two parts, so that t - k ln 2 keeps its low bits when k is large.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

// A norm held as m * 2^e, so it stays finite where the norm itself would overflow or underflow.
struct Length {
  double m;
  int e;
};

// e comes from frexp of the largest magnitude, so every scaled part lies below 1; for (3, 4), e =
// 3, the scaled parts are 0.375 and 0.5, m = 0.625, and the value is 0.625 * 8 = 5. A NaN part,
// all zeros or an infinite part return unscaled with e = 0.
Length lengthOf(std::initializer_list<double> parts) {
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
  return {std::sqrt(sum), e};
}

Length lengthOf(const Q &q) { return lengthOf({q.w, q.x, q.y, q.z}); }
Length vectorLength(const Q &q) { return lengthOf({q.x, q.y, q.z}); }
double valueOf(const Length &l) { return std::ldexp(l.m, l.e); }
// p / |q| without forming |q|: scale first, then divide by m.
double over(double p, const Length &l) { return std::ldexp(p, -l.e) / l.m; }

// A direct log when the value is a finite normal double, else log m + e ln 2.
double logOf(const Length &l) {
  const double v = valueOf(l);
  if (v >= 2.2250738585072014e-308 && v <= 1.7976931348623157e308) return std::log(v);
  return std::log(l.m) + l.e * kLn2;
}

// c * e^t * 2^shift. Plain exp when |t| <= 700, t is infinite or t is NaN; past ±2200 the result
// is only Inf or 0 with c's sign. In between, t = k ln 2 + r and ldexp applies 2^k, so c = 1e-10
// and t = 720 give about 1e302, while exp(720) alone overflows.
double expTimes(double c, double t, int shift = 0) {
  if (c == 0) return c;
  if (!(std::fabs(t) > 700) || std::isinf(t)) return std::ldexp(c * std::exp(t), shift);
  if (t > 2200) return c * HUGE_VAL;
  if (t < -2200) return c * 0.0;
  const double k = std::nearbyint(t / kLn2);
  const double r = (t - k * kLn2Hi) - k * kLn2Lo;
  return std::ldexp(c * std::exp(r), static_cast<int>(k) + shift);
}

double coshTimes(double c, double n) {
  if (c == 0) return c;
  // Past 700, cosh n and sinh n both equal e^n / 2 in double precision, hence the shift of -1; c
  // == 0 returns early to avoid 0 * Inf.
  return n <= 700 ? c * std::cosh(n) : expTimes(c, n, -1);
}
double sinhTimes(double c, double n) {
  if (c == 0) return c;
  return n <= 700 ? c * std::sinh(n) : expTimes(c, n, -1);
}

Q unitOf(const Q &q) {
  const Length l = lengthOf(q);
  return {over(q.w, l), over(q.x, l), over(q.y, l), over(q.z, l)};
}

// The conjugate over |q|^2 applied as 2^-e, then / m^2, then 2^-e again, so |q|^2 itself is never
// formed.
Q inverseOf(const Q &q) {
  const Length l = lengthOf(q);
  const double n2 = l.m * l.m;
  auto part = [&](double p) { return std::ldexp(std::ldexp(p, -l.e) / n2, -l.e); };
  return {part(q.w), -part(q.x), -part(q.y), -part(q.z)};
}

Q qexp(const Q &q) {
  const Length nv = vectorLength(q);
  if (nv.m == 0) return {std::exp(q.w), 0, 0, 0};
  const double n = valueOf(nv), sn = std::sin(n);
  return {expTimes(std::cos(n), q.w), expTimes(sn * over(q.x, nv), q.w), expTimes(sn * over(q.y, nv), q.w),
          expTimes(sn * over(q.z, nv), q.w)};
}

Q qlog(const Q &q) {
  const Length nv = vectorLength(q);
  if (nv.m == 0) return {std::log(std::fabs(q.w)), q.w < 0 ? kPi : 0, 0, 0};
  const Length m = lengthOf(q);
  // Both atan2 arguments are scaled by 2^-m.e, which leaves their ratio and the angle unchanged.
  const double a = std::atan2(std::ldexp(nv.m, nv.e - m.e), std::ldexp(q.w, -m.e));
  return {logOf(m), a * over(q.x, nv), a * over(q.y, nv), a * over(q.z, nv)};
}

Q qsqrt(const Q &q) {
  const Length nv = vectorLength(q);
  if (nv.m == 0) return q.w >= 0 ? Q{std::sqrt(q.w), 0, 0, 0} : Q{0, std::sqrt(-q.w), 0, 0};
  const Length m = lengthOf(q);
  // Parts with an Inf or NaN fall back to the plain formulas.
  if (!std::isfinite(m.m)) {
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
  // E is m.e rounded up to even, so sqrt(x * 2^E) = sqrt(x) * 2^(E/2) exactly; m.e = 3 gives E = 4
  // and a factor of 2^2.
  const int E = m.e + (m.e & 1);
  const double ws = std::ldexp(q.w, -E), ms = std::ldexp(m.m, m.e - E);
  double s = 0, t = 0;
  if (q.w >= 0) {
    const double ss = std::sqrt((ws + ms) / 2);
    s = std::ldexp(ss, E / 2);
    t = std::ldexp(nv.m / (2 * ss), nv.e - E / 2);
  } else {
    const double ts = std::sqrt((ms - ws) / 2);
    t = std::ldexp(ts, E / 2);
    s = std::ldexp(nv.m / (2 * ts), nv.e - E / 2);
  }
  return {s, t * over(q.x, nv), t * over(q.y, nv), t * over(q.z, nv)};
}

Q qsin(const Q &q) {
  const Length nv = vectorLength(q);
  const double sw = std::sin(q.w), cw = std::cos(q.w);
  if (nv.m == 0) return {sw, 0, 0, 0};
  const double n = valueOf(nv);
  // sin w and cos w multiply before expTimes, so a zero factor returns 0 rather than 0 * Inf.
  return {coshTimes(sw, n), sinhTimes(cw * over(q.x, nv), n), sinhTimes(cw * over(q.y, nv), n),
          sinhTimes(cw * over(q.z, nv), n)};
}

Q elementFunction(uintptr_t letter, const Q &q) {
  switch (letter) {
  case 'e': return qexp(q);
  case 'l': return qlog(q);
  case 'S': return qsin(q);
  case 'q': return qsqrt(q);
  case 's': return unitOf(q);
  case 'v': return inverseOf(q);
  default: return q;
  }
}

double absOf(const Q &q) { return valueOf(lengthOf(q)); }

// One correction step maps (-3pi, 3pi] into (-pi, pi]; the half sums and differences below lie
// within [-2pi, 2pi].
double wrapped(double a) {
  if (a > kPi) return a - 2 * kPi;
  if (a <= -kPi) return a + 2 * kPi;
  return a;
}

// The outer angles come from the half-sum and half-difference of two atan2 results, and the middle
// angle from atan2 against A*B rather than asin. When A or B vanishes to 1e-12, only one
// combination is defined: it goes into v[2], and v[0] stays 0.
void anglesOf(const Q &q, double v[3]) {
  v[0] = v[1] = v[2] = 0;
  if (lengthOf(q).m == 0) return;
  const Q u = unitOf(q);
  const double A = std::sqrt((u.w - u.y) * (u.w - u.y) + (u.x + u.z) * (u.x + u.z));
  const double B = std::sqrt((u.w + u.y) * (u.w + u.y) + (u.x - u.z) * (u.x - u.z));
  const double sum = 2 * std::atan2(u.x + u.z, u.w - u.y);
  const double diff = 2 * std::atan2(u.z - u.x, u.w + u.y);
  if (2 * std::atan2(A, B) <= 1e-12) {
    v[1] = kPi / 2;
    v[2] = wrapped(diff);
  } else if (2 * std::atan2(B, A) <= 1e-12) {
    v[1] = -kPi / 2;
    v[2] = wrapped(sum);
  } else {
    v[0] = wrapped((sum - diff) / 2);
    v[1] = std::atan2(-2 * (u.x * u.z - u.w * u.y), A * B);
    v[2] = wrapped((sum + diff) / 2);
  }
}

} // namespace everyScaled

// Planes of n quaternions.
struct Planes {
  // Structure of arrays: one plane each for w, x, y and z.
  std::vector<double> p[4];
  explicit Planes(int32_t n) {
    for (auto &v : p) v.assign(static_cast<size_t>(n), 0.0);
  }
  Q at(int32_t i) const {
    const size_t k = static_cast<size_t>(i);
    return {p[0][k], p[1][k], p[2][k], p[3][k]};
  }
  void put(int32_t i, const Q &q) {
    const size_t k = static_cast<size_t>(i);
    p[0][k] = q.w;
    p[1][k] = q.x;
    p[2][k] = q.y;
    p[3][k] = q.z;
  }
  // Refreshed on each call, because a Planes returned or copied by value carries its own vectors
  // while ro and rw would still point into the source's.
  const double *const *in() {
    for (int k = 0; k < 4; ++k) ro[k] = p[k].data();
    return ro;
  }
  double *const *out() {
    for (int k = 0; k < 4; ++k) rw[k] = p[k].data();
    return rw;
  }
  const double *ro[4] = {};
  double *rw[4] = {};
};

// Parts uniform in (-1/2, 1/2); extreme: every element times 1e200 or 1e-200 in turn.
Planes randomPlanes(uint64_t seed, bool extreme) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  Planes q(kCount);
  for (int32_t i = 0; i < kCount; ++i) {
    // Even elements are scaled up and odd ones down, so each extreme run meets both overflow and
    // underflow.
    const double s = !extreme ? 1.0 : (i % 2 == 0 ? 1e200 : 1e-200);
    q.put(i, {u(g) * s, u(g) * s, u(g) * s, u(g) * s});
  }
  return q;
}

// Interpolation parameters in [0, 1) for qslerp.
std::vector<double> randomTimes(uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> t(kCount);
  for (double &v : t) v = u(g);
  return t;
}

// The value equals the benchmark argument, so way:N selects it.
enum Way { kPlain = 0, kEveryScaled = 1, kTwoPass = 2 };

// One element function of the three ways over all of in into out, as the library's loop runs it.
void elementFunctions(Way way, uintptr_t letter, Planes &in, Planes &out) {
  // Way 2 hands whole planes to the library kernel; ways 0 and 1 loop over single quaternions.
  if (way == kTwoPass) {
    quatFnPlanes(letter, kCount, in.in(), out.out());
    return;
  }
  for (int32_t i = 0; i < kCount; ++i)
    out.put(i, way == kPlain ? plain::elementFunction(letter, in.at(i)) : everyScaled::elementFunction(letter, in.at(i)));
}

void absolute(Way way, Planes &in, std::vector<double> &out) {
  if (way == kTwoPass) {
    quatRealFnPlanes('a', kCount, in.in(), out.data());
    return;
  }
  for (int32_t i = 0; i < kCount; ++i)
    out[static_cast<size_t>(i)] = way == kPlain ? plain::absOf(in.at(i)) : everyScaled::absOf(in.at(i));
}

// Hamilton product a * b; the order matters, since quaternion products do not commute.
Q hamilton(const Q &a, const Q &b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// q and p are inputs; out, out2, real and angle receive results and t holds qslerp's parameters.
struct Data {
  Planes q, p, out, out2;
  std::vector<double> t, real;
  std::vector<double> angle[3];
  explicit Data(bool extreme)
      : q(randomPlanes(1, extreme)), p(randomPlanes(2, extreme)), out(kCount), out2(kCount), t(randomTimes(3)),
        real(static_cast<size_t>(kCount)) {
    for (auto &a : angle) a.assign(static_cast<size_t>(kCount), 0.0);
  }
};

// Function-local statics are built on first use outside any timing loop and are shared by every
// row and way.
Data &ordinary() {
  static Data d(false);
  return d;
}
Data &extreme() {
  static Data d(true);
  return d;
}

using Body = void (*)(Way, Data &);

void runAbs(Way way, Data &d) { absolute(way, d.q, d.real); }
void runQinv(Way way, Data &d) { elementFunctions(way, 'v', d.q, d.out); }
void runSign(Way way, Data &d) { elementFunctions(way, 's', d.q, d.out); }
void runSqrt(Way way, Data &d) { elementFunctions(way, 'q', d.q, d.out); }
void runExp(Way way, Data &d) { elementFunctions(way, 'e', d.q, d.out); }
void runLog(Way way, Data &d) { elementFunctions(way, 'l', d.q, d.out); }
void runSin(Way way, Data &d) { elementFunctions(way, 'S', d.q, d.out); }

// p ./ q: q's inverse, then p times it.
void runRdivide(Way way, Data &d) {
  elementFunctions(way, 'v', d.q, d.out);
  // Each i reads only its own out element before overwriting it, so the product can replace the
  // inverse in place.
  for (int32_t i = 0; i < kCount; ++i) d.out.put(i, hamilton(d.p.at(i), d.out.at(i)));
}

void runQ2rpy(Way way, Data &d) {
  double *const angle[3] = {d.angle[0].data(), d.angle[1].data(), d.angle[2].data()};
  if (way == kTwoPass) {
    quatAnglePlanes(kCount, d.q.in(), angle, 3);
    return;
  }
  for (int32_t i = 0; i < kCount; ++i) {
    double v[3];
    if (way == kPlain) plain::anglesOf(d.q.at(i), v);
    else everyScaled::anglesOf(d.q.at(i), v);
    for (int k = 0; k < 3; ++k) angle[k][i] = v[k];
  }
}

// qslerp(q, p, t): both made unit quaternions, then the interpolation the library does.
void runQslerp(Way way, Data &d) {
  elementFunctions(way, 's', d.q, d.out);
  elementFunctions(way, 's', d.p, d.out2);
  for (int32_t i = 0; i < kCount; ++i) {
    const Q a = d.out.at(i), b = d.out2.at(i);
    const double tau = d.t[static_cast<size_t>(i)];
    const double dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    Q r;
    // Nearly parallel unit quaternions are blended linearly, without acos.
    if (dot > 0.9995) {
      r = {(1 - tau) * a.w + tau * b.w, (1 - tau) * a.x + tau * b.x, (1 - tau) * a.y + tau * b.y,
           (1 - tau) * a.z + tau * b.z};
    } else {
      // A dot pushed below -1 by rounding would make acos NaN, so pi stands for it.
      const double theta = dot < -1 ? tau * kPi : tau * std::acos(dot);
      // b's component orthogonal to a; when b = -a it vanishes, and {-x, w, -z, y} is orthogonal
      // to a instead.
      Q c = {b.w - dot * a.w, b.x - dot * a.x, b.y - dot * a.y, b.z - dot * a.z};
      double len = std::sqrt(norm2(c));
      if (len < 1e-12) {
        c = {-a.x, a.w, -a.z, a.y};
        len = std::sqrt(norm2(c));
      }
      // Dividing sin theta by len normalises c within the same step.
      const double cs = std::cos(theta), sn = std::sin(theta) / len;
      r = {a.w * cs + c.w * sn, a.x * cs + c.x * sn, a.y * cs + c.y * sn, a.z * cs + c.z * sn};
    }
    d.out.put(i, r);
  }
}

// Argument 0 selects the way; every output is marked used and memory clobbered so the stores stay
// in the timed loop.
void run(benchmark::State &state, Body body, bool extremeData) {
  Data &d = extremeData ? extreme() : ordinary();
  const Way way = static_cast<Way>(state.range(0));
  for (auto _ : state) {
    body(way, d);
    benchmark::DoNotOptimize(d.out.p[0].data());
    benchmark::DoNotOptimize(d.real.data());
    benchmark::DoNotOptimize(d.angle[0].data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The extreme flag decides whether an Extreme row is registered; Exp and Sin have none.
const struct {
  const char *name;
  Body body;
  bool extreme;
} kRows[] = {
    {"Abs", runAbs, true},   {"Qinv", runQinv, true},     {"Rdivide", runRdivide, true}, {"Sqrt", runSqrt, true},
    {"Sign", runSign, true}, {"Exp", runExp, false},      {"Log", runLog, true},         {"Sin", runSin, false},
    {"Qslerp", runQslerp, true}, {"Q2rpy", runQ2rpy, true},
};

// Runs at static initialisation: Ordinary rows take ways 0 to 2, and Extreme rows only ways 1 and
// 2, since way 0 gives wrong results there.
const bool registered = [] {
  for (const auto &r : kRows) {
    benchmark::RegisterBenchmark((std::string("Ordinary/") + r.name).c_str(), run, r.body, false)
        ->ArgName("way")
        ->DenseRange(0, 2)
        ->Unit(benchmark::kMillisecond);
    if (r.extreme)
      benchmark::RegisterBenchmark((std::string("Extreme/") + r.name).c_str(), run, r.body, true)
          ->ArgName("way")
          ->DenseRange(1, 2)
          ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

} // namespace
