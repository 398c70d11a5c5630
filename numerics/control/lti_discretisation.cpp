// Continuous-to-discrete conversion of LTI models: zero-order and first-order hold through the
// exponential of one augmented matrix, matched pole-zero mapping, and the substitution of a
// rational function's variable by a Moebius expression (Tustin's method and its inverse).
//
// The hold conversions of a transfer function go through state space: the controller
// realisation, balanced by a diagonal similarity of powers of two (a companion matrix of a
// polynomial with large coefficients has entries of every magnitude, which the exponential's
// scaling cannot cope with), is discretised to (Phi, Gamma, c, d). The discrete denominator is
// the characteristic polynomial of Phi; the numerator det(zI - Phi)(c (zI - Phi)^-1 Gamma + d)
// is the determinant of the bordered matrix [zI - Phi, Gamma; -c, d], interpolated from points
// of the unit circle (StateSpaceNumerator, numerics/control/lti_numerators.cpp). Every matrix
// lives in the caller's work array at the offsets stated with each kernel, so one scratch block
// serves a whole conversion.
#include <cmath>
#include <algorithm>

#include "builtins/builtins.h"
#include "numerics/control/lti_kernels.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"

namespace {

inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

// E (N x N) <- exp(M) for M in work[0 .. N^2-1]; E at work[N^2], the exponential's scratch after.
double *exponentialOfWork(double *work, int32_t N) {
  const int64_t square = static_cast<int64_t>(N) * N;
  double *E = work + square;
  ExpmReal(work, N, E, work + 2 * square);
  return E;
}

} // namespace

double BalancedRealisation(const double *num, int32_t degNum, const double *den, int32_t n, double *A, double *c,
                           double *d, double *work) {
  const int32_t e = RootScaleExponent(den, n);
  double *factors = work, *scaledNum = work + n, *scaledDen = scaledNum + degNum + 1;
  ScaleTimeOfTransferFunction(num, degNum, den, n, e, scaledNum, scaledDen);
  Tf2Ss(scaledNum, degNum, 1, scaledDen, n, A, nullptr, c, d);
  if (n > 0) {
    // A <- F^-1 A F: the input column would become e1 / F[0] and the output row c F; c F / F[0]
    // keeps the input e1, exactly.
    BalanceMatrix(A, nullptr, n, factors);
    for (int32_t j = 0; j < n; ++j) c[j] *= factors[j] / factors[0];
  }
  return std::ldexp(1.0, e);
}

void ContToDiscreteZOHRealisation(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts,
                                  double *Phi, double *Gamma, double *c, double *d, double *work) {
  const int32_t n = degDen, N = n + 1;
  Ts *= BalancedRealisation(num, degNum, den, n, Phi, c, d, work);
  // exp(Ts [A e1; 0 0]) holds Phi and Gamma in its first n rows.
  double *M = work;
  std::fill_n(M, static_cast<int64_t>(N) * N, 0.0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) M[at(i, j, N)] = Ts * Phi[at(i, j, n)];
  if (n > 0) M[at(0, n, N)] = Ts;
  const double *E = exponentialOfWork(work, N);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) Phi[at(i, j, n)] = E[at(i, j, N)];
    Gamma[i] = E[at(i, n, N)];
  }
}

namespace {

// denD (n+1, monic) <- det(zI - Phi) through the eigenvalues of Phi', and numD (degree+1, when
// degree >= 0) <- the numerator of c (zI - Phi)^-1 g + d over it (Phi, g and c are
// overwritten). The result of CharPolyReal. work: max(n^2 + 4n + 1,
// StateSpaceNumeratorWorkSize(n)) doubles.
int32_t discreteTransferFunction(double *Phi, double *g, double *c, double d, int32_t n, int32_t degree, double *numD,
                                 double *denD, double *work) {
  const int64_t square = static_cast<int64_t>(n) * n;
  // The transpose has the same polynomial; for a chain of integrators it is upper triangular,
  // so that the eigenvalue search finds the repeated eigenvalue 1 exactly.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) work[at(j, i, n)] = Phi[at(i, j, n)];
  const int32_t result = CharPolyReal(work, n, denD, work + square);
  if (degree < 0) return result;
  const int unitCircle = 0;
  StateSpaceNumerator(Phi, g, c, d, n, degree, &unitCircle, 1, numD, work);
  return result;
}

} // namespace

int32_t ContToDiscreteZOH(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts, double *numD,
                          double *denD, double *work) {
  const int32_t n = degDen;
  const int64_t square = static_cast<int64_t>(n) * n;
  // Phi, Gamma, c and d take (n+1)^2 doubles; the realisation's work and later the scratch of
  // the characteristic polynomial and of the numerator follow.
  double *Phi = work, *Gamma = Phi + square, *c = Gamma + n, *d = c + n, *rest = d + 1;
  ContToDiscreteZOHRealisation(num, degNum, den, n, Ts, Phi, Gamma, c, d, rest);
  const int32_t degree = !numD ? -1 : degNum == n ? n : n - 1;
  return discreteTransferFunction(Phi, Gamma, c, *d, n, degree, numD, denD, rest);
}

int32_t ContToDiscreteFOH(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts, double *numD,
                          double *denD, double *work) {
  const int64_t n = degDen;
  double *scratch = work;
  double *A = work + std::max(n * n + 4 * n + 1, 4 * (n + 2) * (n + 2) + n + 2);
  double *B = A + n * n, *C = B + n, *D = C + n, *Phi = D + 1, *Gamma = Phi + n * n, *Dd = Gamma + n;
  const double timeFactor = BalancedRealisation(num, degNum, den, degDen, A, C, D, scratch);
  std::fill_n(B, n, 0.0);
  if (n > 0) B[0] = 1;
  SSContToDiscreteFOH(A, B, C, D, degDen, 1, 1, Ts * timeFactor, Phi, Gamma, Dd, scratch, nullptr, nullptr);
  return discreteTransferFunction(Phi, Gamma, C, *Dd, degDen, degDen, numD, denD, scratch);
}

namespace {

// A polynomial mapped root by root: its zero roots (exactly zero, as the root search sets them)
// become roots at exactly 1, and the value at 1 of the rest: the product of 1 - e^(Ts r) over
// the other roots r (with 2 for each extra root at -1), each factor formed from expm1 and the
// half-angle sine so that it keeps its digits when Ts r is small (a root near 1).
struct MappedRoots {
  int32_t result;  // PolyComplex's, or kRootsFailed
  int32_t atOne;   // roots mapped to exactly 1
  double restAtOne; // the value at 1 with those roots divided out
};

MappedRoots mapRoots(const double *p, int32_t deg, int32_t extra, double Ts, double *out, double *work) {
  const int32_t K = deg + extra;
  double *re = work, *im = work + K, *copy = work + 2 * static_cast<int64_t>(K);
  // The roots of p(2^e s), of size 1, scaled back by 2^e.
  const int32_t e = RootScaleExponent(p, deg);
  double unusedNum = 0;
  ScaleTimeOfTransferFunction(p, 0, p, deg, e, &unusedNum, copy);
  if (RootsEigReal(copy, deg, re, im, work + 3 * static_cast<int64_t>(K) + 1) == kRootsFailed)
    return {kRootsFailed, 0, 0};
  MappedRoots mapped{0, 0, 1};
  double valueIm = 0;
  for (int32_t k = 0; k < deg; ++k) {
    const double x = Ts * std::ldexp(re[k], e), y = Ts * std::ldexp(im[k], e);
    const double radius = std::exp(x), cosY = std::cos(y), sinY = std::sin(y);
    if (re[k] == 0 && im[k] == 0) {
      ++mapped.atOne;
    } else {
      const double half = std::sin(y / 2), factorRe = 2 * half * half - std::expm1(x) * cosY;
      const double factorIm = -radius * sinY, r = mapped.restAtOne;
      mapped.restAtOne = r * factorRe - valueIm * factorIm;
      valueIm = r * factorIm + valueIm * factorRe;
    }
    re[k] = radius * cosY;
    im[k] = radius * sinY;
  }
  for (int32_t k = deg; k < K; ++k) {
    re[k] = -1;
    im[k] = 0;
    mapped.restAtOne *= 2;
  }
  mapped.result = PolyComplex(re, im, K, out, work + 2 * static_cast<int64_t>(K));
  return mapped;
}

} // namespace

int32_t PolyMapZeros(const double *p, int32_t deg, int32_t extra, double Ts, double *out, double *work) {
  return mapRoots(p, deg, extra, Ts, out, work).result;
}

int32_t ContToDiscreteZPMap(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts,
                            double *numD, double *denD, double *work) {
  const int32_t n = degDen, m = degNum;
  const MappedRoots poles = mapRoots(den, n, 0, Ts, denD, work);
  if (poles.result == kRootsFailed) return kRootsFailed;
  if (!numD) return 1;
  // A relative degree above 1 puts the zeros at infinity, but one, at z = -1.
  const int32_t extra = n > m ? n - m - 1 : 0, L = n > m ? n - 1 : m;
  const MappedRoots zeros = mapRoots(num, m, extra, Ts, numD, work);
  if (zeros.result == kRootsFailed) return kRootsFailed;
  // The gain: with k = (integrators) - (zeros at s = 0), s^k G(s) at s = 0 and
  // (z - 1)^k Gd(z) / Ts^k at z = 1 agree (k = 0: the gains at s = 0 and z = 1); both are
  // finite and read from the lowest nonzero coefficients and the mapped roots.
  int32_t lowNum = m, lowDen = n;
  while (lowNum > 0 && num[lowNum] == 0) --lowNum;
  while (lowDen > 0 && den[lowDen] == 0) --lowDen;
  const double low = num[lowNum] / den[lowDen];
  const double gain = low == 0 ? 0
                               : low * std::pow(Ts, poles.atOne - zeros.atOne) * poles.restAtOne / zeros.restAtOne;
  if (!std::isfinite(gain)) return kNoFiniteMatch;
  for (int32_t k = 0; k <= L; ++k) numD[k] *= gain;
  return 1;
}

void SubstRat(const double *num, int32_t degNum, const double *den, int32_t degDen, double a, double b, double c,
              double d, int32_t normalise, double *numOut, double *denOut, double *work) {
  const int32_t n = degDen, shift = n - degNum;
  // numP: num padded in front to n+1 coefficients.
  const auto numP = [num, shift](int32_t i) { return i < shift ? 0.0 : num[i - shift]; };
  // Horner-like accumulation: out <- (a*z + b)*out + coefficient*(c*z + d)^i, top down in place.
  const auto accumulate = [a, b, work](double *out, int32_t i, double coefficient) {
    out[i] = b * out[i - 1] + coefficient * work[i];
    for (int32_t j = i - 1; j >= 1; --j) out[j] = a * out[j] + b * out[j - 1] + coefficient * work[j];
    out[0] = a * out[0] + coefficient * work[0];
  };
  if (numOut) numOut[0] = numP(0);
  const double lead = den[0]; // read before work[0] is written: work may be den
  if (denOut) denOut[0] = lead;
  work[0] = 1;
  for (int32_t i = 1; i <= n; ++i) {
    const double denI = den[i], numI = numP(i); // before work[i] is written
    work[i] = d * work[i - 1];
    for (int32_t j = i - 1; j >= 1; --j) work[j] = c * work[j] + d * work[j - 1];
    work[0] = c * work[0];
    if (denOut) accumulate(denOut, i, denI);
    if (numOut) accumulate(numOut, i, numI);
  }
  // A zero leading coefficient (the substitution maps a root to infinity) is left as it is.
  if (!normalise || !denOut || denOut[0] == 0) return;
  const double scale = 1 / denOut[0];
  if (numOut)
    for (int32_t k = 0; k <= n; ++k) numOut[k] *= scale;
  for (int32_t k = 1; k <= n; ++k) denOut[k] *= scale;
  denOut[0] = 1;
}

namespace {

// The exponent by which the input columns Ts B of an augmented matrix are scaled down: those
// above the size of Ts A (or 1) would set the exponential's scaling and squaring, and cost the
// Phi block its accuracy; the hold's input blocks are linear in B and are scaled back exactly.
int32_t inputScaleExponent(const double *A, const double *B, int32_t n, int32_t m, double Ts) {
  double largestA = 1, largestB = 0;
  for (int64_t k = 0; k < static_cast<int64_t>(n) * n; ++k) largestA = std::max(largestA, std::fabs(Ts * A[k]));
  for (int64_t k = 0; k < static_cast<int64_t>(n) * m; ++k) largestB = std::max(largestB, std::fabs(Ts * B[k]));
  if (!(largestB > largestA) || !std::isfinite(largestB) || !std::isfinite(largestA)) return 0;
  return std::ilogb(largestB) - std::ilogb(largestA);
}

} // namespace

void SSContToDiscreteZOH(const double *A, const double *B, int32_t n, int32_t m, double Ts, double *Phi, double *Gamma,
                         double *work) {
  const int32_t N = n + m, f = inputScaleExponent(A, B, n, m, Ts);
  double *M = work;
  std::fill_n(M, static_cast<int64_t>(N) * N, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) M[at(i, j, N)] = Ts * A[at(i, j, n)];
    for (int32_t k = 0; k < m; ++k) M[at(i, n + k, N)] = std::ldexp(Ts * B[at(i, k, m)], -f);
  }
  const double *E = exponentialOfWork(work, N);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) Phi[at(i, j, n)] = E[at(i, j, N)];
    for (int32_t k = 0; k < m; ++k) Gamma[at(i, k, m)] = std::ldexp(E[at(i, n + k, N)], f);
  }
}

void SSContToDiscreteFOH(const double *A, const double *B, const double *C, const double *D, int32_t n, int32_t m,
                         int32_t p, double Ts, double *Phi, double *Gamma, double *Dd, double *work, double *x,
                         const double *u) {
  const int32_t N = n + 2 * m, f = inputScaleExponent(A, B, n, m, Ts);
  // M = [Ts*A, Ts*B, 0; 0, 0, I; 0, 0, 0]: exp(M) holds Phi, E12 and E13 in its first n rows
  // (with Ts*B scaled down by 2^f, E12 and E13 are scaled back).
  double *M = work;
  std::fill_n(M, static_cast<int64_t>(N) * N, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) M[at(i, j, N)] = Ts * A[at(i, j, n)];
    for (int32_t k = 0; k < m; ++k) M[at(i, n + k, N)] = std::ldexp(Ts * B[at(i, k, m)], -f);
  }
  for (int32_t k = 0; k < m; ++k) M[at(n + k, n + m + k, N)] = 1;
  const double *E = exponentialOfWork(work, N);
  const auto E12 = [E, N, n, f](int32_t i, int32_t k) { return std::ldexp(E[at(i, n + k, N)], f); };
  const auto E13 = [E, N, n, m, f](int32_t i, int32_t k) { return std::ldexp(E[at(i, n + m + k, N)], f); };
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) Phi[at(i, j, n)] = E[at(i, j, N)];
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < m; ++k) {
      double s = E12(i, k) - E13(i, k);
      for (int32_t j = 0; j < n; ++j) s += Phi[at(i, j, n)] * E13(j, k);
      Gamma[at(i, k, m)] = s;
    }
  for (int32_t r = 0; r < p; ++r)
    for (int32_t k = 0; k < m; ++k) {
      double s = D[at(r, k, m)];
      for (int32_t j = 0; j < n; ++j) s += C[at(r, j, n)] * E13(j, k);
      Dd[at(r, k, m)] = s;
    }
  if (!x) return;
  for (int32_t i = 0; i < n; ++i) {
    double s = x[i];
    for (int32_t k = 0; k < m; ++k) s -= E13(i, k) * u[k];
    x[i] = s;
  }
}
