// Transfer function to state space (the controller canonical realisation) and back.
//
// The way back: the denominator is the characteristic polynomial of A, and for one input column
// b and one output row c the numerator is det([sI - A, b; -c, d]), interpolated from its values
// on a circle through the middle of the poles (numerics/control/lti_numerators.cpp). It is not
// formed as det(sI - A + b*c) - det(sI - A), which cancels when the gain is small beside the
// coefficients of the denominator.
#include <algorithm>
#include <cmath>

#include "numerics/control/lti_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"

namespace {

inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

// Circles |s| = 2^k on which the numerators are evaluated: one through the geometric mean of the
// poles' moduli, where a numerator whose roots are of the poles' size has terms of like size,
// then circles through the smallest and the largest pole and, when they are more than
// 2^kCircleSpacing apart, between them (kMaxCircles in all at most): numerators with roots of
// many magnitudes, and small gains summed from large terms, are read more accurately off some of
// these. Poles below 2^-26 of the largest (zero poles found as rounding noise) are left out;
// without any, the unit circle. The number of circles.
constexpr int32_t kMaxCircles = 8;
constexpr double kCircleSpacing = 4;

int32_t numeratorCircles(const double *re, const double *im, int32_t n, int exponents[kMaxCircles]) {
  exponents[0] = 0;
  double largest = 0;
  for (int32_t k = 0; k < n; ++k) largest = std::max(largest, std::hypot(re[k], im[k]));
  if (!(largest > 0) || !std::isfinite(largest)) return 1;
  const double floor = std::ldexp(largest, -26);
  double sum = 0, lowest = INFINITY, highest = -INFINITY;
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double modulus = std::hypot(re[k], im[k]);
    if (modulus <= floor) continue;
    const double e = std::log2(modulus);
    sum += e;
    lowest = std::min(lowest, e);
    highest = std::max(highest, e);
    ++count;
  }
  exponents[0] = static_cast<int>(std::lround(sum / count));
  const int low = static_cast<int>(std::lround(lowest)), high = static_cast<int>(std::lround(highest));
  if (low == high) return 1;
  const int32_t spread =
      std::min(kMaxCircles - 1, std::max(2, static_cast<int32_t>(std::ceil((high - low) / kCircleSpacing)) + 1));
  int32_t circles = 1;
  for (int32_t j = 0; j < spread; ++j) {
    const int e = low + static_cast<int>(std::lround(static_cast<double>(high - low) * j / (spread - 1)));
    if (e != exponents[0]) exponents[circles++] = e;
  }
  return circles;
}

// The relative degree r of c (sI - A)^-1 b: the first r with c A^(r-1) b nonzero (n+1 when all
// n Markov parameters are zero, and so the transfer function). The numerator's r-1 leading
// coefficients are zero; found here from the model as given, where zeros of its structure are
// exact, instead of as rounding noise from the interpolation. b is overwritten; work: n doubles.
int32_t relativeDegree(const double *A, double *b, const double *c, int32_t n, double *work) {
  for (int32_t r = 1; r <= n; ++r) {
    double markov = 0;
    for (int32_t j = 0; j < n; ++j) markov += c[j] * b[j];
    if (markov != 0) return r;
    for (int32_t i = 0; i < n; ++i) {
      double s = 0;
      for (int32_t j = 0; j < n; ++j) s += A[at(i, j, n)] * b[j];
      work[i] = s;
    }
    std::copy_n(work, n, b);
  }
  return n + 1;
}

} // namespace

int32_t RootScaleExponent(const double *den, int32_t n) {
  if (n <= 0 || den[0] == 0 || !std::isfinite(den[0])) return 0;
  double largest = -INFINITY;
  const double lead = std::log2(std::fabs(den[0]));
  for (int32_t k = 1; k <= n; ++k)
    if (den[k] != 0) largest = std::max(largest, (std::log2(std::fabs(den[k])) - lead) / k);
  // Beyond the exponent range the scaling could not be exact anyway.
  return std::isfinite(largest) ? static_cast<int32_t>(std::lround(std::clamp(largest, -2100.0, 2100.0))) : 0;
}

void ScaleTimeOfTransferFunction(const double *num, int32_t degNum, const double *den, int32_t n, int32_t e,
                                 double *numOut, double *denOut) {
  // den(2^e x) has den[k] 2^(e (n-k)) at x^(n-k); both are divided by 2^(e n) and by the power
  // of two of den[0]: den[k] 2^(q - e k), num[k] 2^(q + e (degNum - k - n)).
  const int32_t q = den[0] != 0 && std::isfinite(den[0]) ? -std::ilogb(den[0]) : 0;
  for (int32_t k = 0; k <= n; ++k) denOut[k] = std::ldexp(den[k], q - e * k);
  for (int32_t k = 0; k <= degNum; ++k) numOut[k] = std::ldexp(num[k], q + e * (degNum - k - n));
}

void Tf2Ss(const double *num, int32_t degNum, int32_t p, const double *den, int32_t degDen, double *A, double *B,
           double *C, double *D) {
  const int32_t n = degDen;
  const int32_t rowLength = degNum + 1;
  std::fill_n(A, static_cast<int64_t>(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) A[j] = -den[j + 1] / den[0];
  for (int32_t i = 1; i < n; ++i) A[at(i, i - 1, n)] = 1;
  if (B)
    for (int32_t i = 0; i < n; ++i) B[i] = i == 0 ? 1 : 0;
  if (C) {
    std::fill_n(C, static_cast<int64_t>(p) * n, 0.0);
    for (int32_t r = 0; r < p; ++r) {
      const double *row = num + at(r, 0, rowLength);
      if (degNum == n) {
        for (int32_t j = 0; j < n; ++j) C[at(r, j, n)] = row[j + 1] / den[0] - row[0] * den[j + 1] / (den[0] * den[0]);
      } else {
        for (int32_t j = n - 1 - degNum; j < n; ++j) C[at(r, j, n)] = row[j - (n - 1 - degNum)] / den[0];
      }
    }
  }
  if (D)
    for (int32_t r = 0; r < p; ++r) D[r] = degNum == n ? num[at(r, 0, rowLength)] / den[0] : 0;
}

int32_t SsToTf(const double *A, const double *B, const double *C, const double *D, int32_t iu, int32_t n, int32_t m,
               int32_t p, double *work, double *numOut, double *denOut) {
  const int64_t square = static_cast<int64_t>(n) * n;
  double *H = work, *g = H + square, *c = g + n, *rest = c + n;
  std::copy_n(A, square, H);
  const int32_t result = CharPolyReal(H, n, denOut, rest);
  if (!numOut || result == kRootsFailed) return result;
  int circles[kMaxCircles];
  const int32_t circleCount = numeratorCircles(rest + n, rest + 2 * static_cast<int64_t>(n), n, circles);
  const int32_t stride = D ? n + 1 : n;
  for (int32_t r = 0; r < p; ++r) {
    double *row = numOut + at(r, 0, stride);
    const double d = D ? D[at(r, iu, m)] : 0;
    for (int32_t i = 0; i < n; ++i) g[i] = B[at(i, iu, m)];
    std::copy_n(C + at(r, 0, n), n, c);
    const int32_t degree = d != 0 ? n : n - relativeDegree(A, g, c, n, H);
    std::fill_n(row, stride - 1 - degree, 0.0);
    if (degree < 0) continue;
    std::copy_n(A, square, H);
    for (int32_t i = 0; i < n; ++i) g[i] = B[at(i, iu, m)];
    StateSpaceNumerator(H, g, c, d, n, degree, circles, circleCount, row + stride - 1 - degree, rest);
  }
  return result;
}
