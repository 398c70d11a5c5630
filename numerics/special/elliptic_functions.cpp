// Elliptic functions: the Jacobi amplitude and the functions sn, cn, dn by the arithmetic-
// geometric mean (sfEllipj, with caller-supplied work arrays), the incomplete integrals F(phi|m)
// and E(phi|m) by the descending Landen transformation, and the complete integrals K and E.
//
// Parameters outside a function's domain give 9 (noConvergence), as do iteration limits; NaN
// arguments give NaN. E(phi|m) for m < 0 uses the imaginary-modulus transformation
// E(phi|m) = sqrt(1 - m) (E(m') - E(pi/2 - phi | m')), m' = m / (m - 1).
#include <cmath>
#include <initializer_list>

#include "numerics/elementwise_operands.h"
#include "numerics/special/special_functions.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;
constexpr double kTwoPi = 2 * kPi;
constexpr double kDefaultTolerance = 2.220446049250313e-16;
constexpr double kLandenTolerance = 1.1102230246251565e-15;
constexpr double kPointFourPi = 1.2566370614359172;
constexpr double kPointSixPi = 1.8849555921538759;
// Complete integrals: the AGM converges quadratically and a run also ends when its terms no
// longer change the sum, so this bound only guards a tolerance below zero.
constexpr int32_t kMaxCompleteRounds = 64;

} // namespace

// Amplitude and Jacobi functions of u for parameter m; 1, or 0 for m outside [0, 1] or work
// arrays too short for the iteration. Null outputs are skipped.
int32_t sfEllipj(double u, double m, double tol, double *am, double *sn, double *cn, double *dn, double *work,
                 int32_t workLength) {
  double phi = 0;
  if (std::isnan(m)) {
    const double undefined = std::nan("");
    for (double *out : {am, sn, cn, dn})
      if (out) *out = undefined;
    return 1;
  }
  if (m == 1) {
    phi = 2 * std::atan(std::exp(u)) - kHalfPi;
    const double sech = 1 / std::cosh(u);
    if (am) *am = phi;
    if (sn) *sn = std::tanh(u);
    if (cn) *cn = sech;
    if (dn) *dn = sech;
    return 1;
  }
  if (m > 1 || m < 0) return 0;
  int32_t length = workLength / 4;
  if (length < 2) return 0;
  double *a = work, *b = work + length, *c = work + 2 * length;
  a[0] = 1;
  b[0] = std::sqrt(1 - m);
  c[0] = std::sqrt(m);
  int32_t n = 0;
  double scale = 1;
  while (std::fabs(c[n]) > tol) {
    if (n + 1 >= length) return 0;
    a[n + 1] = (a[n] + b[n]) / 2;
    b[n + 1] = std::sqrt(a[n] * b[n]);
    c[n + 1] = (a[n] - b[n]) / 2;
    scale *= 2;
    ++n;
  }
  phi = scale * a[n] * u;
  for (int32_t i = n; i >= 1; --i) phi = (phi + std::asin(c[i] * std::sin(std::fmod(phi, kTwoPi)) / a[i])) / 2;
  // The amplitude is not reduced modulo 2 pi: it grows with u (by 2 pi every 4 K(m)), so that
  // F(am(u|m) | m) = u for every u.
  const double s = std::sin(phi);
  if (am) *am = phi;
  if (sn) *sn = s;
  if (cn) *cn = std::cos(phi);
  if (dn) *dn = std::sqrt(1 - m * s * s);
  return 1;
}

namespace {

// One descending Landen run for angle phi and parameter m in [0, 1): the integral of the first
// kind, and of the second kind when second is set; k receives pi / (2 a_N) = K(m) and, for the
// second kind, e K(m) = E(m). 0 when the round limit is exceeded.
int32_t landen(double phi, double m, bool second, double *value, double *completeK, double *completeE) {
  const double sigma = phi <= 0 ? -1 : 1;
  phi = std::fabs(phi);
  double a = 1, b = std::sqrt(1 - m), c = (1 - b) / 2;
  double e = 1 - m / 2, g = 0;
  double twoK = 1; // 2^k of the current step
  double scale = 1;
  const int32_t maxRounds = second ? 101 : 102;
  for (int32_t round = 0; c != 0; ++round) {
    if (round >= maxRounds) return 0;
    double turns = 0;
    if (second) {
      turns = std::floor((phi + (std::tan(phi) > 0 ? kPointFourPi : kPointSixPi)) / kPi);
    } else {
      const double t = (phi + kHalfPi) / kPi;
      if (t == std::floor(t)) phi *= 1.000000000000222;
      turns = std::floor((phi + kHalfPi) / kPi);
    }
    phi = phi + turns * kPi + std::atan(b / a * std::tan(phi));
    if (second) {
      g += c * std::sin(phi);
      e -= twoK * c * c;
    }
    twoK *= 2;
    const double next = a - c;
    scale *= 2;
    const bool converged = std::fabs(next - a) < (std::fabs(next) + std::fabs(a)) * kLandenTolerance;
    if (converged) {
      a = next;
      break;
    }
    b = std::sqrt(a * b);
    c = (next - b) / 2;
    a = next;
  }
  const double f = sigma * phi / (scale * a) + 0.0; // no negative zero at phi = 0
  *value = second ? e * f + sigma * g : f;
  *completeK = kPi / (2 * a);
  *completeE = e * *completeK;
  return 1;
}

// F(phi|m) (second false) or E(phi|m); 0 when the transformation's run fails.
int32_t incompleteIntegral(double phi, double m, bool second, double *result) {
  if (std::isnan(phi) || std::isnan(m)) {
    *result = std::nan("");
    return 1;
  }
  double angle = phi, parameter = m;
  if (m > 1) {
    angle = std::asin(std::sqrt(m) * std::sin(phi));
    parameter = 1 / m;
  } else if (m < 0) {
    angle = kHalfPi - phi;
    parameter = m / (m - 1);
  }
  double value = 0, k = 0, e = 0;
  if (parameter == 1) {
    const double s = std::sin(angle);
    if (!second) {
      value = std::atanh(s);
    } else {
      // E(phi|1) is the integral of |cos t|: 2n + (-1)^n sin phi on the n-th half period.
      const double n = std::floor((angle + kHalfPi) / kPi);
      value = 2 * n + (std::fmod(n, 2) == 0 ? s : -s);
    }
  } else if (!landen(angle, parameter, second, &value, &k, &e)) {
    return 0;
  }
  if (m > 1) {
    if (!second) {
      *result = value / std::sqrt(m);
    } else {
      double f = 0;
      if (parameter == 1) f = std::atanh(std::sin(angle));
      else if (!landen(angle, parameter, false, &f, &k, &e)) return 0;
      *result = std::sqrt(m) * (value - (1 - parameter) * f);
    }
  } else if (m < 0) {
    *result = second ? std::sqrt(1 - m) * (e - value) : (k - value) / std::sqrt(1 - m);
  } else {
    *result = value;
  }
  return 1;
}

// K(m) and E(m) by the AGM; 0 for m outside [0, 1].
int32_t completeIntegrals(double m, double tol, double *k, double *e) {
  if (std::isnan(m)) {
    *k = *e = std::nan("");
    return 1;
  }
  if (m == 1) {
    *k = HUGE_VAL;
    *e = 1;
    return 1;
  }
  if (m < 0 || m > 1) return 0;
  double a = 1, b = std::sqrt(1 - m), s = m, p = 1;
  for (int32_t round = 0; round < kMaxCompleteRounds; ++round) {
    p *= 2;
    const double an = (a + b) / 2, bn = std::sqrt(a * b), c = (a - b) / 2;
    const double t = p * c * c;
    const double before = s;
    s += t;
    a = an;
    b = bn;
    // A term that no longer changes the sum ends the run whatever the tolerance asks.
    if (!(t > tol) || s == before) break;
  }
  *k = kPi / (2 * a);
  *e = *k * (1 - s / 2);
  return 1;
}

// The operands of the elliptic functions with an optional tolerance, read below `above` pushed
// results: entries u (or m) first, then m, then tol.
struct EllipticOperands {
  numlib::DoubleOperands ops;
  int32_t n;
  double value(int32_t which, int32_t k) const { return ops.at(n - 1 - which, k); }
};

} // namespace

int32_t XF_Ellipj(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  const bool amplitude = reinterpret_cast<uintptr_t>(userData) == 'a';
  const int32_t results = amplitude ? 1 : nargout < 1 ? 1 : nargout > 3 ? 3 : nargout;
  EllipticOperands in{{}, nargin};
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, nargin, &in.ops)) return rc;
  // Pushed last requested first, so that the first output ends on top.
  double *out[3] = {};
  for (int32_t r = results - 1; r >= 0; --r)
    if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(in.ops.ndims), in.ops.dims, &out[r], nullptr))
      return rc;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, nargin, &in.ops, results)) return rc;
  uint32_t bytes = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &scratch);
  const uint32_t doubles = bytes / sizeof(double);
  const int32_t workLength = doubles > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(doubles);
  double *work = static_cast<double *>(scratch);
  for (int32_t k = 0; k < in.ops.numel; ++k) {
    const double u = in.value(0, k), m = in.value(1, k);
    const double tol = nargin > 2 ? in.value(2, k) : kDefaultTolerance;
    double v[3] = {};
    const int32_t ok = amplitude ? sfEllipj(u, m, tol, &v[0], nullptr, nullptr, nullptr, work, workLength)
                                 : sfEllipj(u, m, tol, nullptr, &v[0], &v[1], &v[2], work, workLength);
    if (!ok) return KRNErrNoConvergence;
    for (int32_t r = 0; r < results; ++r) out[r][k] = v[r];
  }
  KRN_RemoveObjects(ctx, results, nargin);
  return KRNOk;
}

int32_t XF_Ellipfe(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const bool second = reinterpret_cast<uintptr_t>(userData) == 'e';
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 2, &ops)) return rc;
  const int32_t order[2] = {0, 1};
  const int32_t target = numlib::ResultDepth(ops, order, 2);
  double *out = ops.re[target];
  for (int32_t k = 0; k < ops.numel; ++k) {
    double y = 0;
    if (!incompleteIntegral(ops.at(1, k), ops.at(0, k), second, &y)) return KRNErrNoConvergence;
    out[static_cast<int64_t>(ops.stride[target]) * k] = y;
  }
  numlib::KeepOperandAsResult(ctx, 2, target);
  return KRNOk;
}

int32_t XF_Ellipke(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  const int32_t results = nargout >= 2 ? 2 : 1;
  EllipticOperands in{{}, nargin};
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, nargin, &in.ops)) return rc;
  double *out[2] = {};
  for (int32_t r = results - 1; r >= 0; --r)
    if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(in.ops.ndims), in.ops.dims, &out[r], nullptr))
      return rc;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, nargin, &in.ops, results)) return rc;
  for (int32_t k = 0; k < in.ops.numel; ++k) {
    const double tol = nargin > 1 ? in.value(1, k) : kDefaultTolerance;
    double v[2] = {};
    if (!completeIntegrals(in.value(0, k), tol, &v[0], &v[1])) return KRNErrNoConvergence;
    for (int32_t r = 0; r < results; ++r) out[r][k] = v[r];
  }
  KRN_RemoveObjects(ctx, results, nargin);
  return KRNOk;
}
