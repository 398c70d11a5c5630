// Roots of polynomials: Laguerre's method with deflation for real and complex coefficients, and
// the eigenvalues of the companion matrix (EigReal, SchurComplex) with Laguerre as the fallback.
// Both companion matrices are balanced and scaled into range first (EigReal does it itself).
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

int32_t RootsEigReal(double *p, int32_t n, double *re, double *im, double *work) {
  const int32_t m = takeOutZeroRoots(n, re, im, [p](int32_t k) { return p[k] == 0; });
  if (m <= 1) {
    if (m == 1) {
      re[0] = -p[1] / p[0];
      im[0] = 0;
    }
    return 0;
  }
  double *companion = work;
  for (int64_t k = 0, count = static_cast<int64_t>(m) * m; k < count; ++k) companion[k] = 0;
  for (int32_t j = 0; j < m; ++j) companion[j] = -p[j + 1] / p[0];
  for (int32_t i = 1; i < m; ++i) companion[static_cast<int64_t>(i) * m + i - 1] = 1;
  int32_t *perm = reinterpret_cast<int32_t *>(work + static_cast<int64_t>(m) * m);
  if (!EigReal(companion, m, perm, re, im)) return RootsReal(p, m, re, im);
  for (int32_t i = 0; i < m; ++i)
    if (im[i] != 0) return 1;
  return 0;
}

int32_t RootsEigComplex(double *pRe, double *pIm, int32_t n, double *re, double *im, double *work) {
  const int32_t m = takeOutZeroRoots(n, re, im, [pRe, pIm](int32_t k) { return pRe[k] == 0 && pIm[k] == 0; });
  const Cx lead = numkernel::load(pRe, pIm, 0);
  if (m <= 1) {
    if (m == 1) numkernel::store(re, im, 0, -numkernel::divide(numkernel::load(pRe, pIm, 1), lead));
    return 1;
  }
  const int64_t count = static_cast<int64_t>(m) * m;
  double *cRe = work, *cIm = work + count;
  for (int64_t k = 0; k < 2 * count; ++k) work[k] = 0;
  for (int32_t j = 0; j < m; ++j) numkernel::store(cRe, cIm, j, -numkernel::divide(numkernel::load(pRe, pIm, j + 1), lead));
  for (int32_t i = 1; i < m; ++i) cRe[static_cast<int64_t>(i) * m + i - 1] = 1;
  const int32_t exponent = PrepareForEigenvalues(cRe, cIm, m, re); // re: the factors, not needed
  if (!SchurComplex(cRe, cIm, m, nullptr, nullptr, work + 2 * count)) return RootsComplex(pRe, pIm, m, re, im);
  for (int32_t i = 0; i < m; ++i) {
    re[i] = std::ldexp(cRe[static_cast<int64_t>(i) * m + i], exponent);
    im[i] = std::ldexp(cIm[static_cast<int64_t>(i) * m + i], exponent);
  }
  return 1;
}
