// The crossings of a loop's boundary curve with the real axis and the unit circle.
//
// A crossing is a zero of a real polynomial in u^2: on the imaginary axis s = i u,
// Im(num conj(den)) = u P1(u^2) and |num|^2 - |den|^2 = P2(u^2), with P1 and P2 formed from the
// coefficients (a discrete loop is first taken to the axis by z = (1 + s)/(1 - s), which
// multiplies both by |1 - s|^(2n) > 0). Every positive real root of these polynomials is found
// however close to another (numerics/polynomials/positive_real_roots.cpp) and then placed by
// bisection on the sign of the same function evaluated from the loop itself, within the piece that
// holds the root alone, to adjacent doubles: a narrow resonance gives both of its crossings. A
// point is passed on only where that function vanishes within its rounding, so a root that the
// polynomial's own rounding made up is dropped. The sweep of the loop at 201 points is kept as a
// check: where its signs change an odd number of times more than the roots account for, the
// crossing is bisected on the loop.
#include "numerics/control/margin_crossings.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "numerics/linalg/dense_kernels.h"
#include "numerics/polynomials/ordered_bisection.h"
#include "numerics/polynomials/polynomial_kernels.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int32_t kSweepSteps = 200; // theta = k pi/200, u = tan(k pi/400)
// Asymptotes whose crossing with |L| = 1 lies more than 2^16 from the poles get a search of their
// own: the polynomial formed at the poles' scale may not hold them.
constexpr int32_t kFarScale = 16;

// p (degree deg, highest first) at z = zr + i zi with |z| = r: value and sum |p_k| r^(deg-k).
void horner(const double *p, int32_t deg, double zr, double zi, double r, double *re, double *im, double *scale) {
  double a = 0, b = 0, s = 0;
  for (int32_t k = 0; k <= deg; ++k) {
    const double t = a * zr - b * zi + p[k];
    b = a * zi + b * zr;
    a = t;
    s = s * r + std::fabs(p[k]);
  }
  *re = a;
  *im = b;
  *scale = s;
}

// sum p_k t^k over the coefficients highest first (the polynomial reversed) at t = i ti, with
// sum |p_k| |ti|^k.
void hornerReversed(const double *p, int32_t deg, double ti, double *re, double *im, double *scale) {
  double a = 0, b = 0, s = 0;
  for (int32_t k = deg; k >= 0; --k) {
    const double t = -b * ti + p[k];
    b = a * ti;
    a = t;
    s = s * std::fabs(ti) + std::fabs(p[k]);
  }
  *re = a;
  *im = b;
  *scale = s;
}

// The crossing function at a boundary value, with the sign of Im(num conj(den)) or of
// |num| - |den|, and the size of its rounding to first order; formed without squares, so that it
// neither overflows nor underflows where L is far from 1 in size.
double crossingFunction(Crossing kind, const BoundaryValue &v, double *scale) {
  const double n = std::hypot(v.nRe, v.nIm), d = std::hypot(v.dRe, v.dIm);
  if (kind == Crossing::RealAxis) { // sin of the angle between num and den
    if (n == 0 || d == 0) {
      *scale = 1;
      return 0;
    }
    *scale = v.nScale / n + v.dScale / d;
    return (v.nIm / n) * (v.dRe / d) - (v.nRe / n) * (v.dIm / d);
  }
  *scale = v.nScale * v.numFactor + v.dScale;
  return n * v.numFactor - d;
}

struct Search {
  const BoundaryLoop &loop;
  Crossing kind;
  CrossingVisitor visit;
  void *context;

  double at(double u, double *scale, BoundaryValue *value) const {
    *value = EvaluateOnBoundary(loop, u);
    return crossingFunction(kind, *value, scale);
  }
  int32_t signAt(double u) const {
    double scale = 0;
    BoundaryValue value{};
    return SignOf(at(u, &scale, &value));
  }
  // Passes u on when the crossing function vanishes there within its rounding.
  bool offer(double u) const {
    double scale = 0;
    BoundaryValue value{};
    const double g = at(u, &scale, &value);
    if (!(std::fabs(g) <= value.tolerance * scale)) return false;
    visit(context, u, value);
    return true;
  }
  // The crossing in (lo, hi), where the function has the sign sHi at hi and the other at lo.
  double bisect(double lo, double hi, int32_t sHi) const {
    return BisectSignChange(lo, hi, sHi, [this](double u) {
      double scale = 0;
      BoundaryValue value{};
      return at(u, &scale, &value);
    });
  }
};

// The coefficient of s^j of a (degree deg, highest first).
double coefficient(const double *a, int32_t deg, int32_t j) { return j <= deg ? a[deg - j] : 0; }

// Re and Im of i^m.
int32_t realOfPowerOfI(int32_t m) {
  const int32_t r = ((m % 4) + 4) % 4;
  return r == 0 ? 1 : r == 2 ? -1 : 0;
}
int32_t imagOfPowerOfI(int32_t m) {
  const int32_t r = ((m % 4) + 4) % 4;
  return r == 1 ? 1 : r == 3 ? -1 : 0;
}

// poly (highest first) and the sizes of its coefficients' terms <- P1 or P2 in v = u^2 of the loop
// with u = 2^f u' and num and den divided by 2^h; its degree, -1 when it has no terms.
// Coefficients within the rounding of their terms are made exactly zero.
//   Im(N conj D) at s = i u = sum over j + k odd of N_j D_k Im(i^(j-k)) u^(j+k);
//   |N|^2 - |D|^2 = sum over j + k even of (N_j N_k - D_j D_k) Re(i^(j-k)) u^(j+k).
int32_t crossingPolynomial(Crossing kind, const double *num, int32_t degNum, const double *den, int32_t n,
                           int32_t f, int32_t h, double *poly, double *size) {
  const bool imaginary = kind == Crossing::RealAxis;
  const int32_t top = imaginary ? (degNum + n - 1) / 2 : n;
  if (imaginary && degNum + n == 0) return -1;
  const auto N = [&](int32_t j) { return std::ldexp(coefficient(num, degNum, j), f * j - h); };
  const auto D = [&](int32_t k) { return std::ldexp(coefficient(den, n, k), f * k - h); };
  const double roundOff = 4 * (n + 1) * kNumEps;
  for (int32_t m = 0; m <= top; ++m) {
    const int32_t power = imaginary ? 2 * m + 1 : 2 * m;
    double c = 0, s = 0;
    for (int32_t j = std::max(0, power - n); j <= n && j <= power; ++j) {
      const int32_t k = power - j;
      if (imaginary) {
        const double term = imagOfPowerOfI(j - k) * N(j) * D(k);
        c += term;
        s += std::fabs(term);
      } else {
        const double nn = N(j) * N(k), dd = D(j) * D(k);
        c += realOfPowerOfI(j - k) * (nn - dd);
        s += std::fabs(nn) + std::fabs(dd);
      }
    }
    poly[top - m] = std::fabs(c) <= roundOff * s ? 0 : c;
    size[top - m] = s;
  }
  return top;
}

// The exponents 2^f of the frequencies where |L| meets 1 on its asymptotes, far from the poles
// (|L| of 2^500 there would square beyond the range of doubles): at high frequency, where
// |N_a| u^a = |D_n| u^n for the highest powers, and at low frequency, the lowest. 0 when the
// powers are equal.
int32_t asymptoteExponent(const double *num, int32_t degNum, const double *den, int32_t n, bool high) {
  int32_t a = -1, b = -1; // the powers of s
  for (int32_t j = 0; j <= degNum; ++j) {
    const int32_t power = high ? degNum - j : j;
    if (coefficient(num, degNum, power) != 0 && (a < 0 || (high ? power > a : power < a))) a = power;
  }
  for (int32_t k = 0; k <= n; ++k) {
    if (coefficient(den, n, k) != 0 && (b < 0 || (high ? k > b : k < b))) b = k;
  }
  if (a < 0 || b < 0 || a == b) return 0;
  const double ratio = std::log2(std::fabs(coefficient(num, degNum, a))) - std::log2(std::fabs(coefficient(den, n, b)));
  return static_cast<int32_t>(std::lround(std::clamp(ratio / (b - a), -2100.0, 2100.0)));
}

// The sign of poly just above 0 and towards inf: of its lowest and highest nonzero terms.
void endSigns(const double *poly, int32_t deg, int32_t *atZero, int32_t *atInfinity) {
  *atZero = *atInfinity = 0;
  for (int32_t k = deg; k >= 0 && *atZero == 0; --k) *atZero = SignOf(poly[k]);
  for (int32_t k = 0; k <= deg && *atInfinity == 0; ++k) *atInfinity = SignOf(poly[k]);
}

} // namespace

bool BoundaryValue::pole() const { return std::hypot(dRe, dIm) <= tolerance * dScale; }

bool BoundaryValue::zero() const { return numFactor == 0 || std::hypot(nRe, nIm) <= tolerance * nScale; }

void BoundaryValue::loop(double *re, double *im) const {
  if (std::fabs(dRe) >= std::fabs(dIm)) {
    const double r = dIm / dRe, t = dRe + dIm * r;
    *re = (nRe + nIm * r) / t * numFactor;
    *im = (nIm - nRe * r) / t * numFactor;
  } else {
    const double r = dRe / dIm, t = dRe * r + dIm;
    *re = (nRe * r + nIm) / t * numFactor;
    *im = (nIm * r - nRe) / t * numFactor;
  }
}

BoundaryValue EvaluateOnBoundary(const BoundaryLoop &loop, double u) {
  BoundaryValue v{};
  const int32_t n = loop.degDen, m = loop.degNum;
  v.tolerance = 64 * (n + 1) * kNumEps;
  if (loop.discrete) {
    const double theta = 2 * std::atan(u);
    const double zr = std::isinf(u) ? -1 : std::cos(theta), zi = std::isinf(u) ? 0 : std::sin(theta);
    horner(loop.num, m, zr, zi, 1, &v.nRe, &v.nIm, &v.nScale);
    horner(loop.den, n, zr, zi, 1, &v.dRe, &v.dIm, &v.dScale);
  } else if (u <= 1) {
    horner(loop.num, m, 0, u, u, &v.nRe, &v.nIm, &v.nScale);
    horner(loop.den, n, 0, u, u, &v.dRe, &v.dIm, &v.dScale);
  } else {
    // den / (i u)^n and num / (i u)^n in t = 1/(i u) = -i/u: num is the sum times t^(n - m), kept
    // as the rotation (-i)^(n - m) and the factor (1/u)^(n - m), which the crossing of the real
    // axis does not need (its sign must not be lost to underflow far out).
    const double t = -1 / u;
    hornerReversed(loop.den, n, t, &v.dRe, &v.dIm, &v.dScale);
    double re = 0, im = 0;
    hornerReversed(loop.num, m, t, &re, &im, &v.nScale);
    const int32_t r = (n - m) % 4;
    const double c = r == 0 ? 1 : r == 2 ? -1 : 0, s = r == 1 ? -1 : r == 3 ? 1 : 0;
    v.nRe = re * c - im * s;
    v.nIm = re * s + im * c;
    v.numFactor = std::pow(1 / u, n - m);
  }
  return v;
}

namespace {

// One search of the crossing polynomial's roots at the frequency scale 2^f (num and den divided
// by 2^h), each root placed on the loop within its piece; the crossings of sign that were kept,
// ascending, are left in roots (their count the result) for the sweep's count.
int32_t searchRoots(const Search &search, const double *axisNum, int32_t axisDegNum, const double *axisDen, int32_t n,
                    int32_t f, int32_t h, double *work) {
  const int32_t m = n + 1;
  double *poly = work, *size = poly + m, *roots = size + m, *lower = roots + m, *upper = lower + m;
  double *rootWork = upper + m;
  const int32_t deg = crossingPolynomial(search.kind, axisNum, axisDegNum, axisDen, n, f, h, poly, size);
  for (int32_t k = 0; k <= deg; ++k)
    if (!std::isfinite(poly[k]) || !std::isfinite(size[k])) return 0;
  const int32_t count = deg >= 1 ? PositiveRealRoots(poly, size, deg, roots, lower, upper, rootWork) : 0;
  int32_t signZero = 0, signInfinity = 0;
  if (deg >= 0) endSigns(poly, deg, &signZero, &signInfinity);
  int32_t kept = 0;
  for (int32_t k = 0; k < count; ++k) {
    const auto unscaled = [f](double v) { return std::ldexp(std::sqrt(v), f); };
    const double root = unscaled(roots[k]), lo = unscaled(lower[k]), hi = unscaled(upper[k]);
    if (lower[k] == upper[k]) { // touches zero: a pair that rounding does not tell apart
      search.offer(root);
      continue;
    }
    int32_t sLo = lo == 0 ? 0 : search.signAt(lo), sHi = std::isinf(hi) ? 0 : search.signAt(hi);
    if (lo == 0 && std::isinf(hi)) {
      sLo = signZero;
      sHi = signInfinity;
    } else if (lo == 0) {
      sLo = -sHi;
    } else if (std::isinf(hi)) {
      sHi = -sLo;
    }
    // Placed on the loop, and the root itself as well unless that landed next to it (the loop may
    // change sign elsewhere in the piece too).
    double placed = NAN;
    if (sLo * sHi < 0) {
      placed = search.bisect(lo, hi, sHi);
      if (!search.offer(placed)) placed = NAN;
    }
    if (!(std::fabs(placed - root) <= 1e-6 * root) && search.offer(root) && std::isnan(placed)) placed = root;
    if (!std::isnan(placed)) roots[kept++] = placed;
  }
  return kept;
}

} // namespace

void FindCrossings(const BoundaryLoop &loop, const double *axisNum, int32_t axisDegNum, const double *axisDen,
                   int32_t n, Crossing kind, CrossingVisitor visit, void *context, double *work) {
  const Search search{loop, kind, visit, context};
  double *roots = work + 10 * (n + 1);
  const int32_t kept = searchRoots(search, axisNum, axisDegNum, axisDen, n, 0, 0, work);
  std::copy_n(work + 2 * (n + 1), kept, roots); // where searchRoots leaves them
  // Gain crossovers far out on the asymptotes, searched again at their own scale.
  if (kind == Crossing::UnitCircle) {
    for (const bool high : {true, false}) {
      const int32_t f = asymptoteExponent(axisNum, axisDegNum, axisDen, n, high);
      if (std::abs(f) <= kFarScale) continue;
      int32_t b = high ? n : 0;
      while (coefficient(axisDen, n, b) == 0) b += high ? -1 : 1;
      const int32_t h = std::ilogb(coefficient(axisDen, n, b)) + f * b;
      searchRoots(search, axisNum, axisDegNum, axisDen, n, f, h, work);
    }
  }

  // The ends, where L is real.
  for (const double end : {0.0, static_cast<double>(INFINITY)}) {
    if (kind == Crossing::RealAxis) {
      visit(context, end, EvaluateOnBoundary(loop, end));
    } else {
      search.offer(end);
    }
  }

  // The sweep: a change of sign between two of its points that an even number of kept roots
  // (none, mostly) lies between is a crossing the polynomial missed.
  double prevU = 0;
  int32_t prevSign = search.signAt(0), next = 0;
  for (int32_t k = 1; k <= kSweepSteps; ++k) {
    const double u = k == kSweepSteps ? INFINITY : std::tan(k * kPi / (4 * kSweepSteps));
    const int32_t sign = search.signAt(u);
    int32_t between = 0;
    while (next < kept && roots[next] <= u) {
      ++next;
      ++between;
    }
    if (prevSign * sign < 0 && between % 2 == 0) search.offer(search.bisect(prevU, u, sign));
    prevU = u;
    prevSign = sign;
  }
}
