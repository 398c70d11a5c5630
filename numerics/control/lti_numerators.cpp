// Numerators of single-input, single-output state-space models: det(zI - A)(c (zI - A)^-1 b + d)
// is the determinant of the bordered matrix [zI - A, b; -c, d]. A is balanced by powers of two
// and reduced to Hessenberg form, which keeps the bordered matrix Hessenberg but for its last
// row; the determinant is evaluated at points of circles |z| = 2^k, and the coefficients are
// recovered from those values by discrete Fourier sums, each from the circle where its rounding
// error is least.
//
// The numerator is never formed as the difference of two characteristic polynomials
// (det(zI - A + b c) - det(zI - A)): their leading coefficients agree, and for a model of high
// order and small gain the difference is lost in their rounding. The hold conversions (the unit
// circle) and the conversion of a continuous model to transfer functions (circles through its
// poles) share this code; everything lives in the caller's work array.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "numerics/control/lti_kernels.h"
#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"

namespace {

using numkernel::Cx;

inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

// The exponent e for which 2^e brings the largest magnitude into [1/2, 1) (0 when there is no
// finite nonzero magnitude).
int unitExponent(double largest) {
  if (!(largest > 0) || !std::isfinite(largest)) return 0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return -exponent;
}

// A determinant value * 2^exponent with the scale of its rounding error, error * 2^exponent.
struct Determinant {
  Cx value;
  double error = 0;
  int exponent = 0;
};

// The determinant of the complex N x N matrix (re, im; destroyed) that is upper Hessenberg but
// for a full last row, by elimination with partial pivoting: column k has nonzeros below the
// diagonal only in rows k+1 and N-1, and a swap among rows k, k+1 and N-1 keeps that shape, so
// each column costs two row operations. The binary exponent is kept apart so that a product of
// many pivots neither overflows nor underflows.
//
// The last column is the border (the input column), and the last pivot the Schur complement
// d - c (zI - H)^-1 g: for a small gain it is a sum of terms far larger than itself. Its
// rounding error follows the magnitudes of what was summed into it, tracked along the last
// column (the rows of column k's elimination carry theirs from earlier steps), and the error of
// the determinant is that times the product of the other pivots.
Determinant borderedHessenbergDeterminant(double *re, double *im, int32_t N) {
  const auto element = [re, im, N](int32_t i, int32_t j) { return numkernel::load(re, im, at(i, j, N)); };
  const auto size = [](Cx a) { return std::fabs(a.re) + std::fabs(a.im); };
  Determinant det{{1, 0}, 0, 0};
  // The error scales of the last-column entries of rows k and N-1 (row k+1 is read fresh: no
  // step before k touches it).
  double sizeOfRowK = size(element(0, N - 1)), sizeOfLastRow = size(element(N - 1, N - 1));
  for (int32_t k = 0; k < N; ++k) {
    const int32_t below[2] = {k + 1 < N - 1 ? k + 1 : -1, k < N - 1 ? N - 1 : -1};
    double scales[2] = {below[0] >= 0 ? size(element(k + 1, N - 1)) : 0, sizeOfLastRow};
    double pivotScale = k == N - 1 ? sizeOfLastRow : sizeOfRowK;
    int32_t pivot = k;
    double largest = 0;
    for (const int32_t i : {k, below[0], below[1]}) {
      if (i < 0) continue;
      const double s = size(element(i, k));
      if (std::isnan(s)) return {{NAN, NAN}, NAN, 0};
      if (s > largest) {
        largest = s;
        pivot = i;
      }
    }
    if (largest == 0) return {{0, 0}, 0, 0};
    if (pivot != k) {
      for (int32_t j = k; j < N; ++j) {
        std::swap(re[at(k, j, N)], re[at(pivot, j, N)]);
        std::swap(im[at(k, j, N)], im[at(pivot, j, N)]);
      }
      std::swap(pivotScale, scales[pivot == below[0] ? 0 : 1]);
      det.value = -det.value;
    }
    const Cx diagonal = element(k, k);
    if (k == N - 1) det.error = size(det.value) * pivotScale;
    det.value = det.value * diagonal;
    int shift = 0;
    std::frexp(std::max(std::fabs(det.value.re), std::fabs(det.value.im)), &shift);
    det.value = {std::ldexp(det.value.re, -shift), std::ldexp(det.value.im, -shift)};
    det.error = std::ldexp(det.error, -shift);
    det.exponent += shift;
    for (int32_t r = 0; r < 2; ++r) {
      const int32_t i = below[r];
      if (i < 0) continue;
      const Cx f = numkernel::divide(element(i, k), diagonal);
      if (numkernel::isZero(f)) continue;
      for (int32_t j = k + 1; j < N; ++j) numkernel::store(re, im, at(i, j, N), element(i, j) - f * element(k, j));
      scales[r] += size(f) * pivotScale;
    }
    sizeOfRowK = scales[0];
    sizeOfLastRow = scales[1];
    if (k + 1 == N - 1) sizeOfRowK = sizeOfLastRow;
  }
  det.error += size(det.value);
  return det;
}

// The border scales: powers of two that bring the largest element of the column g and of the
// row (-c, d) to [1/2, 1), so that pivoting compares the border with the rest on equal terms.
struct Border {
  int column = 0, row = 0;
  int both() const { return column + row; }
};

Border borderScales(const double *g, const double *c, double d, int32_t n) {
  Border border;
  double largest = 0;
  for (int32_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(g[i]));
  border.column = unitExponent(largest);
  largest = std::ldexp(std::fabs(d), border.column);
  for (int32_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(c[j]));
  border.row = unitExponent(largest);
  return border;
}

// (valueRe, valueIm)[j] <- det([zI - H, g; -c, d]) / R^degree at z_j = R e^(i theta_j),
// theta_j = pi (2j+1)/P, R = 2^radiusExponent, for the P = degree+1 points in the upper half
// plane and on the real axis (the others are their conjugates), and *error <- the largest scale
// of their rounding errors. The border scales and the power of R are divided out exactly; a
// large radius thus overflows nothing that the unit circle would not. work: 2(n+1)^2 doubles.
void valuesOnCircle(const double *H, const double *g, const double *c, double d, int32_t n, int32_t degree,
                    int radiusExponent, Border border, double *valueRe, double *valueIm, double *error,
                    double *work) {
  const int32_t N = n + 1, P = degree + 1, half = (P + 1) / 2;
  const int64_t square = static_cast<int64_t>(N) * N;
  double *re = work, *im = work + square;
  const double step = std::numbers::pi / P;
  *error = 0;
  for (int32_t j = 0; j < half; ++j) {
    const double theta = step * (2 * j + 1);
    const double x = std::ldexp(std::cos(theta), radiusExponent);
    const double y = 2 * j + 1 == P ? 0 : std::ldexp(std::sin(theta), radiusExponent);
    std::fill_n(re, 2 * square, 0.0);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t k = std::max(i - 1, 0); k < n; ++k) re[at(i, k, N)] = -H[at(i, k, n)];
      re[at(i, i, N)] += x;
      im[at(i, i, N)] = y;
      re[at(i, n, N)] = std::ldexp(g[i], border.column);
      re[at(n, i, N)] = -std::ldexp(c[i], border.row);
    }
    re[at(n, n, N)] = std::ldexp(d, border.both());
    const Determinant v = borderedHessenbergDeterminant(re, im, N);
    const int scale = v.exponent - border.both() - degree * radiusExponent;
    valueRe[j] = std::ldexp(v.value.re, scale);
    valueIm[j] = std::ldexp(v.value.im, scale);
    *error = std::max(*error, std::ldexp(v.error, scale));
  }
}

// Coefficient i (of z^(degree-i)) from the values on the circle of radius 2^radiusExponent: with
// q = degree - i, b_q R^q = (1/P) sum_j Re(v_j e^(-i q theta_j)), the sum over all P points
// folded onto the half that valuesOnCircle computed.
double coefficientFromValues(const double *valueRe, const double *valueIm, int32_t degree, int radiusExponent,
                             int32_t i) {
  const int32_t P = degree + 1, half = (P + 1) / 2, q = degree - i;
  const double step = std::numbers::pi / P;
  double sum = 0;
  for (int32_t j = 0; j < half; ++j) {
    // q theta_j reduced exactly to [0, 2 pi): (q (2j+1) mod 2P) pi / P.
    const double angle = step * static_cast<double>((int64_t{q} * (2 * j + 1)) % (2 * int64_t{P}));
    const double part = valueRe[j] * std::cos(angle) + valueIm[j] * std::sin(angle);
    sum += 2 * j + 1 == P ? part : 2 * part;
  }
  return std::ldexp(sum / P, i * radiusExponent);
}

// numD (degree+1 coefficients, highest power first) <- det([zI - H, g; -c, d]) for an upper
// Hessenberg H, interpolated from its values on each of the given circles |z| = 2^k. The error
// of a coefficient read off a circle is about the largest rounding error of the values there
// divided by the power of the radius that the coefficient carries: each coefficient is taken
// from the circle where that quotient is least. For numerator roots of many magnitudes that is
// the circle where the coefficient's own term dominates; for a small gain summed from large
// terms, the circle where the sum cancels least. work: 2(n+1)^2 + 2(degree+1) doubles.
void borderedNumerator(const double *H, const double *g, const double *c, double d, int32_t n, int32_t degree,
                       const int *radiusExponents, int32_t circles, double *numD, double *work) {
  const int32_t N = n + 1, P = degree + 1;
  // An overflowed model (a fast unstable pole over a long period) has no numerator to offer.
  bool finite = std::isfinite(d);
  for (int32_t i = 0; i < n && finite; ++i) {
    finite = std::isfinite(g[i]) && std::isfinite(c[i]);
    for (int32_t k = std::max(i - 1, 0); k < n; ++k) finite = finite && std::isfinite(H[at(i, k, n)]);
  }
  if (!finite) {
    std::fill_n(numD, P, NAN);
    return;
  }
  const Border border = borderScales(g, c, d, n);
  // valueRe and valueIm take (P+1)/2 doubles each; the log2 of the least error found so far for
  // each coefficient follows.
  const int32_t half = (P + 1) / 2;
  double *valueRe = work + 2 * static_cast<int64_t>(N) * N, *valueIm = valueRe + half, *bestError = valueIm + half;
  for (int32_t k = 0; k < circles; ++k) {
    const int radiusExponent = radiusExponents[k];
    double error = 0;
    valuesOnCircle(H, g, c, d, n, degree, radiusExponent, border, valueRe, valueIm, &error, work);
    for (int32_t i = 0; i < P; ++i) {
      const double coefficientError = std::log2(error) + i * radiusExponent;
      if (k > 0 && !(coefficientError < bestError[i])) continue;
      bestError[i] = coefficientError;
      numD[i] = coefficientFromValues(valueRe, valueIm, degree, radiusExponent, i);
    }
  }
}

} // namespace

void StateSpaceNumerator(double *A, double *b, double *c, double d, int32_t n, int32_t degree,
                         const int *radiusExponents, int32_t circles, double *num, double *work) {
  // A <- F^-1 A F balanced by powers of two, b <- F^-1 b, c <- c F: the entries of a companion
  // matrix, or of a transition matrix over a long period, span many magnitudes, which the
  // evaluation would mix.
  double *Q = work, *moved = work + static_cast<int64_t>(n) * n;
  if (n > 0) BalanceMatrix(A, nullptr, n, moved);
  for (int32_t i = 0; i < n; ++i) {
    b[i] /= moved[i];
    c[i] *= moved[i];
  }
  // A <- Q' A Q upper Hessenberg, b <- Q' b, c <- c Q.
  HessenbergReal(A, n, Q, moved);
  for (int32_t j = 0; j < n; ++j) {
    double qb = 0, cq = 0;
    for (int32_t i = 0; i < n; ++i) {
      qb += Q[at(i, j, n)] * b[i];
      cq += c[i] * Q[at(i, j, n)];
    }
    moved[j] = qb;
    moved[n + j] = cq;
  }
  std::copy_n(moved, n, b);
  std::copy_n(moved + n, n, c);
  borderedNumerator(A, b, c, d, n, degree, radiusExponents, circles, num, work);
}
