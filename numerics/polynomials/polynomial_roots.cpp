// Roots of polynomials: Laguerre's method with deflation for real and complex coefficients, and
// the eigenvalues of the companion matrix (EigReal, SchurComplex) with Laguerre as the fallback.
// Both companion matrices are balanced and scaled into range first (EigReal does it itself).
// Coefficients whose ratios to the leading one leave 2^+-1000 (where the companion's first row
// itself would overflow or underflow) are first brought together by the exact substitution
// x = 2^k y, k making the first and last coefficients of the polynomial in y near each other;
// the companion is formed from the mantissas and exponents, and the roots y scaled back (a root
// beyond the range becomes infinite with its sign).
//
// A Laguerre search for one root makes up to 30 attempts of up to 200 steps, starting at 1, 1, 2,
// 3, ...; a real search stays on the real line while the Laguerre discriminant is not negative
// and turns complex for the rest of the attempt when it is (a converged complex attempt gives a
// conjugate pair, divided out as one quadratic factor). An attempt converges when its step falls
// below the tolerance; a step that is not a number ends it only where the polynomial's value is
// down to its rounding error (0/0 at an exact multiple root), not where the evaluation
// overflowed. When all 30 attempts fail, 30 more from the same starts also accept a point where
// the value is down to its rounding error (an ill-conditioned root, round which the steps only
// wander by rounding noise); when these fail too (as with non-finite coefficients) the search
// answers failure rather than inventing a root. The last one or two roots come in closed form.
#include <cmath>
#include <cstdint>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"

using numkernel::Cx;

namespace {

constexpr int32_t kAttempts = 30;
constexpr int32_t kSteps = 200;

double tolerance(int32_t m) { return std::fmax(1e-7 * std::exp(-static_cast<double>(m)), 1e-9); }

// Moves trailing zero coefficients out as zero roots at the top indices; returns the degree left.
template <typename IsZero> int32_t takeOutZeroRoots(int32_t n, double *re, double *im, IsZero isZero) {
  int32_t m = n;
  while (m > 0 && isZero(m)) {
    re[m - 1] = im[m - 1] = 0;
    --m;
  }
  return m;
}

// P, P' and P'' of the degree-m polynomial at z by Horner's scheme, with a running bound of the
// rounding error of P: eps*(2*mu - |P|), mu accumulating the moduli of the partial sums.
struct Derivatives {
  Cx p, d1, d2;
  double pError;
  // P is no larger than its rounding error: z is a root as far as P can tell (false when the
  // evaluation overflowed).
  bool atRoundingLevel() const { return numkernel::modulus(p) <= pError && std::isfinite(pError); }
};
Derivatives evaluate(const double *pRe, const double *pIm, int32_t m, Cx z) {
  Derivatives v{{pRe[0], pIm ? pIm[0] : 0}, {}, {}, 0};
  const double r = numkernel::modulus(z);
  double mu = numkernel::modulus(v.p) / 2;
  for (int32_t j = 1; j <= m; ++j) {
    v.d2 = v.d2 * z + v.d1;
    v.d1 = v.d1 * z + v.p;
    v.p = v.p * z + Cx{pRe[j], pIm ? pIm[j] : 0};
    mu = mu * r + numkernel::modulus(v.p);
  }
  v.d2 = 2.0 * v.d2;
  v.pError = kNumEps * (2 * mu - numkernel::modulus(v.p));
  return v;
}

// The square root of the complex H taken by the Laguerre step, turned towards P'.
Cx laguerreRoot(Cx h, Cx d1) {
  Cx w;
  if (h.re == 0 && h.im == 0) {
    w = {0, 0};
  } else if (h.re >= 0) {
    const double a = std::sqrt((h.re + numkernel::modulus(h)) / 2);
    w = {a, h.im / (2 * a)};
  } else {
    const double b = std::sqrt((numkernel::modulus(h) - h.re) / 2);
    w = {h.im / (2 * b), b};
  }
  if (d1.re * w.re + d1.im * w.im < 0) w = -w;
  return w;
}

// Attempt k starts at 1, 1, 2, 3, ..., 29; the rescue attempts (k >= 30) start there again.
double attemptStart(int32_t k) {
  const int32_t j = k % kAttempts;
  return j == 0 ? 1.0 : j;
}

struct Attempt {
  bool converged = false;
  bool complex = false; // ended in complex mode
  double x = 0, y = 0;
};

// One attempt from x0 (y = -1). complexFromStart: the complex search, complex from the first
// step. pIm may be null (real coefficients). rescue: a value at its rounding level converges.
Attempt laguerreAttempt(const double *pRe, const double *pIm, int32_t m, double x0, bool complexFromStart, bool rescue) {
  const double tol = tolerance(m);
  const double dm = m;
  Attempt a{false, complexFromStart, x0, -1};
  for (int32_t step = 0; step < kSteps; ++step) {
    const Derivatives v = evaluate(pRe, pIm, m, a.complex ? Cx{a.x, a.y} : Cx{a.x, 0});
    if (rescue && v.atRoundingLevel()) {
      a.converged = true;
      return a;
    }
    const Cx h = (dm - 1) * ((dm - 1) * (v.d1 * v.d1) - dm * (v.p * v.d2));
    Cx s;
    if (!a.complex && h.re >= 0) {
      const double root = std::sqrt(h.re);
      const double d = v.d1.re >= 0 ? v.d1.re + root : v.d1.re - root;
      const double sr = d == 0 ? 0 : dm * v.p.re / d;
      if (std::fabs(sr) < tol) {
        a.converged = true;
        return a;
      }
      a.x -= sr;
      continue;
    }
    if (!a.complex) s = numkernel::divide(dm * v.p, Cx{v.d1.re, std::sqrt(-h.re)});
    else s = numkernel::divide(dm * v.p, v.d1 + laguerreRoot(h, v.d1));
    a.complex = true;
    if (std::isnan(s.re) || std::isnan(s.im)) {
      // 0/0 at an exact multiple root ends the search there; an evaluation that overflowed far
      // from the roots, or a polynomial that does not even evaluate (non-finite coefficients),
      // has found nothing.
      a.converged = v.atRoundingLevel();
      return a;
    }
    if (std::fabs(s.re) < tol && std::fabs(s.im) < tol) {
      a.converged = true;
      return a;
    }
    a.x -= s.re;
    a.y -= s.im;
  }
  return a;
}

// The roots of the monic real quadratic or linear factor left in p[0..m] (m <= 2) at indices 0, 1.
int32_t closedFormRoots(const double *p, int32_t m, double *re, double *im) {
  if (m == 1) {
    re[0] = -p[1] / p[0];
    im[0] = 0;
    return 0;
  }
  if (m != 2) return 0;
  const double a = p[0], b = p[1], c = p[2];
  const double disc = b * b - 4 * a * c;
  if (disc >= 0) {
    const double root = std::sqrt(disc);
    re[0] = (root - b) / (2 * a);
    re[1] = (-b - root) / (2 * a);
    im[0] = im[1] = 0;
    return 0;
  }
  re[0] = re[1] = -b / (2 * a);
  const double e = std::sqrt(-disc);
  im[0] = e < 1e-7 ? 0 : e / (2 * a);
  im[1] = e < 1e-7 ? 0 : -e / (2 * a);
  return 1;
}

// The exponent of a coefficient (as ilogb of its largest part), kZero for 0, kNotFinite when a
// part is infinite or not a number.
constexpr int64_t kZero = INT64_MIN, kNotFinite = INT64_MAX;
int64_t exponentOf(double re, double im = 0) {
  if (!std::isfinite(re) || !std::isfinite(im)) return kNotFinite;
  const double largest = std::fmax(std::fabs(re), std::fabs(im));
  return largest == 0 ? kZero : std::ilogb(largest);
}

// 2^e for an exponent far outside the range of ldexp's int: clamped where the result is 0 or
// infinite anyway.
int32_t clampedExponent(int64_t e) { return static_cast<int32_t>(e < -4000 ? -4000 : (e > 4000 ? 4000 : e)); }

// Companion ratios within 2^+-kRatioLimit are left to the eigenvalue iteration, whose balancing
// and scaling into range handle them.
constexpr int64_t kRatioLimit = 1000;

// Whether the coefficients first .. last are left as they are: every ratio to the first within
// 2^+-kRatioLimit (zeros aside), or some coefficient not finite (nothing brings those into range).
template <typename Exponent> bool leftAsTheyAre(int32_t first, int32_t last, Exponent exponent) {
  const int64_t e0 = exponent(first);
  bool inRange = true;
  for (int32_t j = first; j <= last; ++j) {
    const int64_t e = exponent(j);
    if (e == kNotFinite) return true;
    if (e != kZero) inRange = inRange && std::abs(e - e0) <= kRatioLimit;
  }
  return inRange;
}

// The substitution x = 2^k y that brings the companion matrix of the degree-m polynomial (m >= 2,
// nonzero first and last coefficients; exponent(j) of coefficient j) into range: k = 0 when every
// ratio p[j]/p[0] lies within 2^+-1000, and when a coefficient is not finite. Otherwise k makes
// the first and last coefficients of the polynomial in y near each other (|p[0]|*2^(k*m) near
// |p[m]|), raised where that leaves a ratio p[j]/p[0]*2^(-k*j) beyond 2^1000: the roots then span
// more than the range, and those too small to show beside the largest underflow.
template <typename Exponent> int64_t substitutionExponent(int32_t m, Exponent exponent) {
  const int64_t e0 = exponent(0), em = exponent(m);
  if (e0 == kZero || em == kZero || leftAsTheyAre(0, m, exponent)) return 0;
  int64_t k = static_cast<int64_t>(std::nearbyint(static_cast<double>(em - e0) / m));
  for (int32_t j = 1; j <= m; ++j) {
    const int64_t e = exponent(j);
    if (e == kZero) continue;
    const int64_t need = static_cast<int64_t>(std::ceil(static_cast<double>(e - e0 - kRatioLimit) / j));
    if (need > k) k = need;
  }
  return k;
}

// a/b times 2^-shift, the division done on the mantissas so that nothing overflows or underflows
// before the final scaling (the quotient's bits where the plain a/b would have been in range).
double scaledRatio(double a, double b, int64_t shift) {
  if (a == 0) return a / b;
  const int ea = std::ilogb(a), eb = std::ilogb(b);
  return std::ldexp(std::scalbn(a, -ea) / std::scalbn(b, -eb), clampedExponent(ea - eb - shift));
}
Cx scaledRatio(Cx a, Cx b, int64_t shift) {
  if (numkernel::isZero(a)) return numkernel::divide(a, b);
  const int ea = std::ilogb(std::fmax(std::fabs(a.re), std::fabs(a.im)));
  const int eb = std::ilogb(std::fmax(std::fabs(b.re), std::fabs(b.im)));
  const Cx q = numkernel::divide({std::scalbn(a.re, -ea), std::scalbn(a.im, -ea)}, {std::scalbn(b.re, -eb), std::scalbn(b.im, -eb)});
  const int32_t e = clampedExponent(ea - eb - shift);
  return {std::ldexp(q.re, e), std::ldexp(q.im, e)};
}

// The roots x = 2^k y of the polynomial in y (a root beyond the range is infinite with its sign).
void scaleRoots(double *re, double *im, int32_t m, int64_t k) {
  if (k == 0) return;
  const int32_t e = clampedExponent(k);
  for (int32_t i = 0; i < m; ++i) {
    re[i] = std::ldexp(re[i], e);
    im[i] = std::ldexp(im[i], e);
  }
}

// The substitution tried when the companion matrix in range leaves roots off: first and last
// coefficients more than 2^kSpreadLimit apart, the roots all far from 1 together, one with a
// relative residual above kRoughResidual. Balancing the companion matrix does not undo the
// spread of the coefficients of a polynomial whose roots are all far from 1 in modulus (those of
// degree 40 with random coefficients, moved to modulus 4 by x = 4 y, come out a fifth of their
// modulus off), while the substitution would spoil graded roots that balancing handles: the
// roots of the two are compared and those of the substitution kept when their residual is the
// smaller by far.
constexpr int64_t kSpreadLimit = 16;
constexpr double kRoughResidual = 0x1p-40;

// The exponent k that makes the first and last coefficients of the polynomial in y = x / 2^k
// near each other (2^k the geometric mean of the roots' moduli); 0 when they lie within
// 2^kSpreadLimit of each other already, and when a coefficient is not finite.
template <typename Exponent> int64_t meanExponent(int32_t m, Exponent exponent) {
  for (int32_t j = 0; j <= m; ++j)
    if (exponent(j) == kNotFinite) return 0;
  const int64_t e0 = exponent(0), em = exponent(m);
  if (e0 == kZero || em == kZero || std::abs(em - e0) <= kSpreadLimit) return 0;
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(em - e0) / m));
}

// The Newton polygon of the coefficients first .. last: the vertices of the upper hull of the
// points (j, log2 |p_j|) into hull (last - first + 1 integers), their count. logOf(j): log2 |p_j|
// (-infinity for 0, which takes no part). Between neighbouring vertices a < b lie b - a roots
// whose moduli are about 2^hullSlope(a, b), the largest roots first.
template <typename LogOf> int32_t newtonPolygon(int32_t first, int32_t last, LogOf logOf, int32_t *hull) {
  int32_t top = 0;
  for (int32_t j = first; j <= last; ++j) {
    const double y = logOf(j);
    if (!std::isfinite(y)) continue;
    while (top >= 2) {
      const int32_t a = hull[top - 2], b = hull[top - 1];
      const double ya = logOf(a), yb = logOf(b);
      if ((yb - ya) * (j - a) > (y - ya) * (b - a)) break; // b lies above the line from a to j
      --top;
    }
    hull[top++] = j;
  }
  return top;
}
template <typename LogOf> double hullSlope(LogOf logOf, int32_t a, int32_t b) { return (logOf(b) - logOf(a)) / (b - a); }

// Whether the moduli of the roots of the degree-m polynomial, as its Newton polygon tells them,
// all lie within a factor 2^|s| of 2^s, on the side of 1 that 2^s is on: roots far from 1
// together, which y = x / 2^s brings near 1. (Graded roots, spread across 1, are left to the
// balancing, which handles them and which the substitution would undo.) hull: m + 1 integers.
template <typename LogOf> bool farTogether(int32_t m, LogOf logOf, int64_t s, int32_t *hull) {
  const int32_t top = newtonPolygon(0, m, logOf, hull);
  const double target = static_cast<double>(s);
  for (int32_t v = 1; v < top; ++v) {
    const double modulus = hullSlope(logOf, hull[v - 1], hull[v]); // log2 of the roots' modulus
    if (!(std::fabs(modulus - target) < std::fabs(target))) return false;
  }
  return true;
}

// Groups of roots whose moduli lie more than 2^kGroupGap apart are found separately where the
// coefficients leave the range (one substitution cannot hold them all: the small ones would
// underflow beside the large): the roots of p_0 x^b + ... + p_b and of p_b x^(m-b) + ... + p_m
// are those of p to within a relative 2^-kGroupGap times their condition.
constexpr double kGroupGap = 128;

// The end b of the group of largest roots of the polynomial p_a x^(m-a) + ... + p_m (a and m
// nonzero): the first vertex of its Newton polygon where the roots' moduli drop by more than
// 2^kGroupGap, or m when there is none or the coefficients are left as they are. hull: m - a + 1
// integers.
template <typename Exponent, typename LogOf>
int32_t groupEnd(int32_t a, int32_t m, Exponent exponent, LogOf logOf, int32_t *hull) {
  if (leftAsTheyAre(a, m, exponent)) return m;
  const int32_t top = newtonPolygon(a, m, logOf, hull);
  for (int32_t v = 1; v + 1 < top; ++v)
    if (hullSlope(logOf, hull[v - 1], hull[v]) - hullSlope(logOf, hull[v], hull[v + 1]) > kGroupGap) return hull[v];
  return m;
}

// Solves the degree-m polynomial group by group (groupEnd): solve(a, b) finds the b - a roots of
// coefficients a .. b into indices a .. b - 1, and may use the hull's memory; false when one
// fails.
template <typename Exponent, typename LogOf, typename Solve>
bool byGroups(int32_t m, Exponent exponent, LogOf logOf, int32_t *hull, Solve solve) {
  for (int32_t a = 0; a < m;) {
    const int32_t b = groupEnd(a, m, exponent, logOf, hull);
    if (!solve(a, b)) return false;
    a = b;
  }
  return true;
}

// The largest relative residual |p(z)| / sum |p_j| |z|^(m-j) over the m roots z (the reversed
// polynomial at 1/z beyond the unit circle, the coefficients scaled by 2^-top): the roots'
// backward error, coefficient by coefficient. load(j): coefficient j.
template <typename Load> double largestResidual(int32_t m, Load load, int64_t top, const double *re, const double *im) {
  double worst = 0;
  const int32_t by = clampedExponent(-top);
  for (int32_t i = 0; i < m; ++i) {
    Cx z{re[i], im[i]};
    if (!std::isfinite(z.re) || !std::isfinite(z.im)) return INFINITY;
    const bool outside = numkernel::modulus(z) > 1;
    if (outside) z = numkernel::divide({1, 0}, z);
    const double r = numkernel::modulus(z);
    Cx value;
    double bound = 0;
    for (int32_t j = 0; j <= m; ++j) {
      const Cx c = load(outside ? m - j : j);
      const Cx scaled{std::ldexp(c.re, by), std::ldexp(c.im, by)};
      value = value * z + scaled;
      bound = bound * r + numkernel::modulus(scaled);
    }
    const double residual = numkernel::modulus(value) / bound;
    worst = std::fmax(worst, std::isnan(residual) ? INFINITY : residual);
  }
  return worst;
}

// After the companion's roots re, im (m >= 2) of a polynomial in range (load(j): coefficient j):
// when the roots lie far from 1 together (meanExponent, farTogether) and have a rough residual,
// they are sought again in y = x / 2^s (search(s) leaves them in re, im) and kept when their
// residual is the smaller by far, else the first are sought again. False only when that second
// run of the first search fails (it does not: it converged once). hull: m + 1 integers.
template <typename Load, typename Search>
bool preferNearOne(int32_t m, Load load, Search search, const double *re, const double *im, int32_t *hull) {
  const auto exponent = [&](int32_t j) {
    const Cx c = load(j);
    return exponentOf(c.re, c.im);
  };
  const auto logOf = [&](int32_t j) { return std::log2(numkernel::modulus(load(j))); };
  const int64_t s = meanExponent(m, exponent);
  if (s == 0 || !farTogether(m, logOf, s, hull)) return true;
  int64_t top = kZero;
  for (int32_t j = 0; j <= m; ++j) top = std::max(top, exponent(j));
  const double before = largestResidual(m, load, top, re, im);
  if (before <= kRoughResidual || (search(s) && largestResidual(m, load, top, re, im) < before / 16)) return true;
  return search(0);
}

} // namespace

int32_t RootsReal(double *p, int32_t n, double *re, double *im) {
  if (n < 0) return 0;
  const double scale = 1 / p[0];
  p[0] = 1;
  for (int32_t k = 1; k <= n; ++k) p[k] *= scale;
  int32_t m = takeOutZeroRoots(n, re, im, [p](int32_t k) { return p[k] == 0; });
  int32_t result = 0;
  while (m > 2) {
    Attempt found;
    for (int32_t k = 0; k < 2 * kAttempts && !found.converged; ++k) {
      found = laguerreAttempt(p, nullptr, m, attemptStart(k), false, k >= kAttempts);
      if (std::isnan(found.x)) found.converged = false;
    }
    if (!found.converged) return kRootsFailed;
    const double x = found.x;
    if (!found.complex || std::fabs(found.y) < tolerance(m)) {
      re[m - 1] = x;
      im[m - 1] = 0;
      for (int32_t j = 0; j < m; ++j) p[j + 1] += x * p[j];
      --m;
      continue;
    }
    const double y = std::fabs(found.y), r = x * x + y * y;
    re[m - 2] = re[m - 1] = x;
    im[m - 2] = -y;
    im[m - 1] = y;
    for (int32_t j = 0; j + 2 <= m; ++j) {
      p[j + 1] += 2 * x * p[j];
      p[j + 2] -= r * p[j];
    }
    m -= 2;
    result = 1;
  }
  if (closedFormRoots(p, m, re, im)) result = 1;
  return result;
}

int32_t RootsComplex(double *pRe, double *pIm, int32_t n, double *re, double *im) {
  bool real = true;
  for (int32_t k = 0; k <= n && real; ++k) real = pRe[k] + pIm[k] == pRe[k];
  if (real) return RootsReal(pRe, n, re, im) == kRootsFailed ? 0 : 1;
  int32_t m = takeOutZeroRoots(n, re, im, [pRe, pIm](int32_t k) { return pRe[k] == 0 && pIm[k] == 0; });
  while (m > 1) {
    Attempt found;
    bool accepted = false;
    for (int32_t k = 0; k < 2 * kAttempts && !accepted; ++k) {
      found = laguerreAttempt(pRe, pIm, m, attemptStart(k), true, k >= kAttempts);
      accepted = found.converged && ((!std::isnan(found.x) && !std::isnan(found.y)) || k > 9);
    }
    if (!accepted) return 0;
    const Cx z{found.x, found.y};
    numkernel::store(re, im, m - 1, z);
    for (int32_t j = 0; j < m; ++j)
      numkernel::store(pRe, pIm, j + 1, numkernel::load(pRe, pIm, j + 1) + z * numkernel::load(pRe, pIm, j));
    --m;
  }
  if (m == 1) {
    const Cx a = numkernel::load(pRe, pIm, 0), b = numkernel::load(pRe, pIm, 1);
    const double d = numkernel::norm2(a);
    const Cx q = b * numkernel::conj(a);
    re[0] = -(q.re / d);
    im[0] = -(q.im / d);
  }
  return 1;
}

namespace {

// The roots of the real polynomial p (degree m, nonzero first and last coefficients) as the
// eigenvalues of its companion matrix, brought into range by a substitution where it must be.
int32_t companionRootsReal(double *p, int32_t m, double *re, double *im, double *work) {
  if (m <= 1) {
    if (m == 1) {
      re[0] = -p[1] / p[0];
      im[0] = 0;
    }
    return 0;
  }
  const auto exponent = [p](int32_t j) { return exponentOf(p[j]); };
  const int64_t k = substitutionExponent(m, exponent);
  // The eigenvalues of the companion matrix of the polynomial in y = x / 2^s, as roots in x.
  const auto companionRoots = [&](int64_t s) {
    double *companion = work;
    for (int64_t i = 0, count = static_cast<int64_t>(m) * m; i < count; ++i) companion[i] = 0;
    for (int32_t j = 0; j < m; ++j)
      companion[j] = s == 0 ? -p[j + 1] / p[0] : -scaledRatio(p[j + 1], p[0], s * (j + 1));
    for (int32_t i = 1; i < m; ++i) companion[static_cast<int64_t>(i) * m + i - 1] = 1;
    int32_t *perm = reinterpret_cast<int32_t *>(work + static_cast<int64_t>(m) * m);
    if (!EigReal(companion, m, perm, re, im)) return false;
    scaleRoots(re, im, m, s);
    return true;
  };
  if (!companionRoots(k)) {
    if (k != 0) { // the search runs on the monic polynomial in y
      for (int32_t j = m; j >= 1; --j) p[j] = scaledRatio(p[j], p[0], k * j);
      p[0] = 1;
    }
    const int32_t result = RootsReal(p, m, re, im);
    if (result != kRootsFailed) scaleRoots(re, im, m, k);
    return result;
  }
  const auto load = [p](int32_t j) { return Cx{p[j], 0}; };
  if (k == 0 && !preferNearOne(m, load, companionRoots, re, im, reinterpret_cast<int32_t *>(work))) return kRootsFailed;
  if (m == 2 && im[0] != 0) {
    // A conjugate pair's real part is half their sum, -p1/p0, exactly: the eigenvalue search
    // knows it only to the rounding of the pair's modulus, which may be far larger.
    const double half = -(p[1] / p[0]) * 0.5;
    if (std::isfinite(half)) re[0] = re[1] = half;
  }
  int32_t result = 0;
  for (int32_t i = 0; i < m; ++i)
    if (im[i] != 0) result = 1;
  return result;
}

// The same for a complex polynomial; false when the search failed.
bool companionRootsComplex(double *pRe, double *pIm, int32_t m, double *re, double *im, double *work) {
  const Cx lead = numkernel::load(pRe, pIm, 0);
  if (m <= 1) {
    if (m == 1) numkernel::store(re, im, 0, -numkernel::divide(numkernel::load(pRe, pIm, 1), lead));
    return true;
  }
  const auto exponent = [pRe, pIm](int32_t j) { return exponentOf(pRe[j], pIm[j]); };
  const int64_t k = substitutionExponent(m, exponent);
  // The eigenvalues of the companion matrix of the polynomial in y = x / 2^s, as roots in x.
  const auto companionRoots = [&](int64_t s) {
    const int64_t count = static_cast<int64_t>(m) * m;
    double *cRe = work, *cIm = work + count;
    for (int64_t i = 0; i < 2 * count; ++i) work[i] = 0;
    for (int32_t j = 0; j < m; ++j) {
      const Cx c = numkernel::load(pRe, pIm, j + 1);
      numkernel::store(cRe, cIm, j, s == 0 ? -numkernel::divide(c, lead) : -scaledRatio(c, lead, s * (j + 1)));
    }
    for (int32_t i = 1; i < m; ++i) cRe[static_cast<int64_t>(i) * m + i - 1] = 1;
    const int32_t scale = PrepareForEigenvalues(cRe, cIm, m, re); // re: the factors, not needed
    if (!SchurComplex(cRe, cIm, m, nullptr, nullptr, work + 2 * count)) return false;
    for (int32_t i = 0; i < m; ++i) {
      re[i] = std::ldexp(cRe[static_cast<int64_t>(i) * m + i], scale);
      im[i] = std::ldexp(cIm[static_cast<int64_t>(i) * m + i], scale);
    }
    scaleRoots(re, im, m, s);
    return true;
  };
  if (!companionRoots(k)) {
    if (k != 0) { // the search runs on the monic polynomial in y
      for (int32_t j = m; j >= 1; --j) numkernel::store(pRe, pIm, j, scaledRatio(numkernel::load(pRe, pIm, j), lead, k * j));
      numkernel::store(pRe, pIm, 0, {1, 0});
    }
    if (!RootsComplex(pRe, pIm, m, re, im)) return false;
    scaleRoots(re, im, m, k);
    return true;
  }
  const auto load = [pRe, pIm](int32_t j) { return numkernel::load(pRe, pIm, j); };
  return k != 0 || preferNearOne(m, load, companionRoots, re, im, reinterpret_cast<int32_t *>(work));
}

} // namespace

int32_t RootsEigReal(double *p, int32_t n, double *re, double *im, double *work) {
  const int32_t m = takeOutZeroRoots(n, re, im, [p](int32_t k) { return p[k] == 0; });
  const auto exponent = [p](int32_t j) { return exponentOf(p[j]); };
  const auto logOf = [p](int32_t j) { return std::log2(std::fabs(p[j])); };
  int32_t result = 0;
  const bool found = byGroups(m, exponent, logOf, reinterpret_cast<int32_t *>(work), [&](int32_t a, int32_t b) {
    const double last = p[b]; // the next group's first coefficient, which a search may overwrite
    const int32_t r = companionRootsReal(p + a, b - a, re + a, im + a, work);
    p[b] = last;
    if (r == 1) result = 1;
    return r != kRootsFailed;
  });
  return found ? result : kRootsFailed;
}

int32_t RootsEigComplex(double *pRe, double *pIm, int32_t n, double *re, double *im, double *work) {
  const int32_t m = takeOutZeroRoots(n, re, im, [pRe, pIm](int32_t k) { return pRe[k] == 0 && pIm[k] == 0; });
  const auto exponent = [pRe, pIm](int32_t j) { return exponentOf(pRe[j], pIm[j]); };
  const auto logOf = [pRe, pIm](int32_t j) { return std::log2(numkernel::modulus(numkernel::load(pRe, pIm, j))); };
  return byGroups(m, exponent, logOf, reinterpret_cast<int32_t *>(work), [&](int32_t a, int32_t b) {
    const Cx last = numkernel::load(pRe, pIm, b);
    const bool r = companionRootsComplex(pRe + a, pIm + a, b - a, re + a, im + a, work);
    numkernel::store(pRe, pIm, b, last);
    return r;
  }) ? 1 : 0;
}
