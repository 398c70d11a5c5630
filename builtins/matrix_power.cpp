// The matrix power operator `MS_power` (mpower, ^) and the kernels behind a scalar raised to a
// matrix: the matrix exponential of a real or complex square matrix (`ExpmReal`, `ExpmComplex`)
// by scaling and squaring with the diagonal Pade approximant of degree 6 (its even and odd parts
// from four products, every product and square through the blocked product), and the power of a
// scalar to a square matrix (`PowmReal`, `PowmComplex`) as exp(log(a) B).
//
// The kernels keep no state and own no memory: every intermediate matrix lives in the caller's
// work area, laid out as a row buffer (n values, 2n when complex; its first n words double as
// the pivot vector of the final solve), then two work matrices X and D (the powers of A, then
// the denominator in X and the squares alternating between it and the result). The
// input matrix is scaled in place; the result must overlap neither it nor the work area.
// `MS_power` takes its work areas from the free data stack above the top without reserving
// them (nothing is pushed while they are in use): a scalar to a matrix pushes the result and
// works above it; a matrix to an integer power squares and multiplies in two work matrices and
// copies the last one over the operand.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "builtins/arithmetic.h"
#include "builtins/builtins.h"
#include "builtins/matrix.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"
#include "runtime/whole_numbers.h"

namespace {

constexpr int32_t kMaxDoublings = 30;

struct Scaling {
  double s = 1;
  int32_t k = 0; // squaring steps after the approximant
};

// The smallest power of two s with norm < s / 2, at most 2^30; a NaN norm leaves s = 1.
Scaling scalingFor(double norm) {
  Scaling sc;
  while (norm >= sc.s / 2 && sc.k < kMaxDoublings) {
    sc.s *= 2;
    ++sc.k;
  }
  return sc;
}

// The infinity norm of a real matrix: the largest row sum of magnitudes; a NaN sum never wins.
double realNorm(const double *a, int32_t n) {
  double norm = 0;
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += std::fabs(a[static_cast<size_t>(i) * n + j]);
    if (sum > norm) norm = sum;
  }
  return norm;
}

double complexNorm(const double *re, const double *im, int32_t n) {
  double norm = 0;
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) {
      const size_t e = static_cast<size_t>(i) * n + j;
      sum += std::sqrt(re[e] * re[e] + im[e] * im[e]);
    }
    if (sum > norm) norm = sum;
  }
  return norm;
}

// The Pade coefficients c_1 .. c_6: c_j = c_(j-1) (7 - j) / (j (13 - j)), c_1 = 1/2.
inline double nextCoefficient(double c, int32_t j) { return c * (7 - j) / (j * (13 - j)); }

// The diagonal Pade approximant of degree 6, r(A) = D(A)^-1 N(A) with N(A) = sum c_j A^j and
// D(A) = sum (-1)^j c_j A^j (c_0 = 1), split into its even and odd parts,
//   U = c6 A6 + c4 A4 + c2 A2 + I,  V = c5 A4 + c3 A2 + c1 I,  N = U + A V,  D = U - A V,
// which takes four matrix products (A2 = A A, A4 = A2 A2, A6 = A2 A4, A V). The sums run over
// both planes of a complex matrix alike; the identity goes on the real plane only.

// g added to the diagonal of the first plane of y.
void addToDiagonal(double *y, int32_t n, double g) {
  for (int32_t i = 0; i < n; ++i) y[static_cast<size_t>(i) * n + i] += g;
}

// Leaves N(A) in E and D(A) in X for the scaled A; X and D are work matrices of count doubles
// (n^2 per plane); multiply(P, Q, R) sets R = P Q.
template <typename Multiply>
void padeNumeratorAndDenominator(const double *A, double *E, double *X, double *D, size_t count, int32_t n,
                                 Multiply multiply) {
  double c[7] = {1, 0.5, 0, 0, 0, 0, 0};
  for (int32_t j = 2; j <= 6; ++j) c[j] = nextCoefficient(c[j - 1], j);
  multiply(A, A, X);                                  // A2
  multiply(X, X, D);                                  // A4
  multiply(X, D, E);                                  // A6
  for (size_t i = 0; i < count; ++i) {
    E[i] = (c[6] * E[i] + c[4] * D[i]) + c[2] * X[i]; // U
    X[i] = c[3] * X[i] + c[5] * D[i];                 // V
  }
  addToDiagonal(E, n, 1);
  addToDiagonal(X, n, c[1]);
  multiply(A, X, D); // A V
  for (size_t i = 0; i < count; ++i) {
    X[i] = E[i] - D[i];
    E[i] = E[i] + D[i];
  }
}

// Squares e k times, alternating between e and x, and leaves the result in e.
template <typename Multiply>
void squareRepeatedly(double *e, double *x, int32_t k, size_t units, Multiply multiply) {
  double *from = e, *to = x;
  for (int32_t step = 0; step < k; ++step) {
    multiply(from, to);
    double *t = from;
    from = to;
    to = t;
  }
  if (from != e) std::memcpy(e, from, 8 * units);
}

} // namespace

MATRIX_KERNEL_VARIANTS void ExpmReal(double *A, int32_t n, double *E, double *work) {
  if (n < 1) return;
  const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
  double *row = work;
  double *X = work + n;
  double *D = X + count;
  const Scaling sc = scalingFor(realNorm(A, n));
  for (size_t i = 0; i < count; ++i) A[i] /= sc.s;
  const auto multiply = [n](const double *P, const double *Q, double *R) { MultRealMatrices(n, n, n, P, Q, R); };
  padeNumeratorAndDenominator(A, E, X, D, count, n, multiply);
  BackDivRealMatrix(X, E, n, n, reinterpret_cast<uint32_t *>(row), 0);
  squareRepeatedly(E, X, sc.k, count, [&](const double *f, double *t) { multiply(f, f, t); });
}

MATRIX_KERNEL_VARIANTS void ExpmComplex(double *A, int32_t n, double *E, double *work) {
  if (n < 1) return;
  const size_t plane = static_cast<size_t>(n) * static_cast<size_t>(n);
  double *row = work;
  double *X = work + 2 * static_cast<size_t>(n);
  double *D = X + 2 * plane;
  const Scaling sc = scalingFor(complexNorm(A, A + plane, n));
  for (size_t i = 0; i < 2 * plane; ++i) A[i] /= sc.s;
  const auto multiply = [n](const double *P, const double *Q, double *R) { MultComplexMatrices(n, n, n, P, Q, R); };
  padeNumeratorAndDenominator(A, E, X, D, 2 * plane, n, multiply);
  BackDivComplexMatrix(X, E, n, n, reinterpret_cast<uint32_t *>(row));
  squareRepeatedly(E, X, sc.k, 2 * plane, [&](const double *f, double *t) { multiply(f, f, t); });
}

void PowmReal(double a, double *B, int32_t n, double *R, double *work) {
  if (n < 1) return;
  const double l = std::log(a);
  const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
  for (size_t i = 0; i < count; ++i) B[i] *= l;
  ExpmReal(B, n, R, work);
}

void PowmComplex(double ar, double ai, double *B, int32_t n, double *R, double *work) {
  if (n < 1) return;
  const double lre = 0.5 * std::log(ar * ar + ai * ai);
  const double lim = std::atan2(ai, ar);
  const size_t plane = static_cast<size_t>(n) * static_cast<size_t>(n);
  double *bi = B + plane;
  for (size_t i = 0; i < plane; ++i) {
    const double re = lre * B[i] - lim * bi[i];
    bi[i] = lim * B[i] + lre * bi[i];
    B[i] = re;
  }
  ExpmComplex(B, n, R, work);
}

namespace {

using matrixop::PlainMatrix;
using matrixop::plainMatrixAt;

constexpr int32_t kMaxIntegerExponent = 1023;

// Two scalars: the real rule when both are real and the result stays real (2 squares with one
// multiplication, a negative base with an integral exponent takes the exponent's parity), else
// the principal value of the complex power (real when its imaginary part is zero).
int32_t scalarPower(KRNContext *ctx, const PlainMatrix &A, const PlainMatrix &B) {
  const double ar = A.re[0], ai = A.complex ? A.im[0] : 0;
  const double br = B.re[0], bi = B.complex ? B.im[0] : 0;
  if (!A.complex && !B.complex) {
    double r = ar * ar;
    if (br == 2 || arith::realPowerElement(ar, br, &r)) {
      matrixop::replaceScalars(ctx, 2, r, 0, false);
      return KRNOk;
    }
  }
  double re = 0, im = 0;
  ComplexScalarPower(ar, ai, br, bi, &re, &im);
  matrixop::replaceScalars(ctx, 2, re, im, im != 0);
  return KRNOk;
}

// a ^ B for a scalar a (depth 1) and a square matrix B (top): R = expm(log(a) B).
int32_t scalarToMatrixPower(KRNContext *ctx) {
  PlainMatrix A = plainMatrixAt(ctx, 1), B = plainMatrixAt(ctx, 0);
  if (B.isEmpty()) {
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  if (!B.isSquare()) return KRNErrNonSquare;
  const bool complex = A.complex || B.complex;
  const int32_t n = B.rows;
  int32_t rc = KRNOk;
  if (complex && !B.complex && (rc = KRN_MakeComplex(ctx, nullptr)) != KRNOk) return rc;
  if ((rc = KRNPushZeros(ctx, n, n, complex)) != KRNOk) return rc;
  const uint64_t nn = static_cast<uint64_t>(n);
  const uint64_t work = (nn + 2 * nn * nn) * (complex ? 2 : 1);
  if (krn::dataFullStrict(ctx, work)) {
    krn::popValue(ctx);
    return KRNErrDataOverflow;
  }
  A = plainMatrixAt(ctx, 2);
  B = plainMatrixAt(ctx, 1);
  const PlainMatrix R = plainMatrixAt(ctx, 0);
  double *scratch = reinterpret_cast<double *>(krn::dataTopAddress(ctx));
  if (complex)
    PowmComplex(A.re[0], A.complex ? A.im[0] : 0, B.re, n, R.re, scratch);
  else
    PowmReal(A.re[0], B.re, n, R.re, scratch);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

// The exponent of a matrix power: a real double scalar holding an integer in [-1023, 1023].
bool integerExponent(KRNContext *ctx, int32_t *k) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if ((d[0] & KRNFlagKindMask) != 0 || d[1] != 1) return false;
  const double b = *reinterpret_cast<const double *>(krn::dataAt(ctx, 0));
  if (!KRNIsWhole(b) || b < -kMaxIntegerExponent || b > kMaxIntegerExponent)
    return false;
  *k = static_cast<int32_t>(b);
  return true;
}

// A^k for k >= 2 by binary powering in two work matrices above the data top: for each bit of k
// below the highest, square, then multiply by A when the bit is set.
int32_t binaryPower(KRNContext *ctx, int32_t k) {
  const PlainMatrix A = plainMatrixAt(ctx, 0);
  const int32_t n = A.rows;
  const size_t units = A.units;
  if (static_cast<uint64_t>(ctx->dataCapacity - ctx->dataTop) < 2 * static_cast<uint64_t>(units))
    return KRNErrDataOverflow;
  double *w1 = reinterpret_cast<double *>(krn::dataTopAddress(ctx));
  double *w2 = w1 + units;
  std::memcpy(w1, A.re, 8 * units);
  const auto multiply = [&](const double *x, const double *y, double *z) {
    if (A.complex)
      MultComplexMatrices(n, n, n, x, y, z);
    else
      MultRealMatrices(n, n, n, x, y, z);
  };
  int32_t bit = 30;
  while (((k >> bit) & 1) == 0) --bit;
  for (--bit; bit >= 0; --bit) {
    multiply(w1, w1, w2);
    if ((k >> bit) & 1)
      multiply(w2, A.re, w1);
    else
      std::swap(w1, w2);
  }
  std::memcpy(A.re, w1, 8 * units);
  return KRNOk;
}

// A ^ b for a matrix A (depth 1) and an integral real exponent b (top).
int32_t matrixToIntegerPower(KRNContext *ctx) {
  int32_t k = 0;
  if (!integerExponent(ctx, &k)) return KRNErrNotSupported;
  const PlainMatrix A = plainMatrixAt(ctx, 1);
  if (A.isEmpty()) {
    krn::popValue(ctx);
    return KRNOk;
  }
  if (!A.isSquare()) return KRNErrNonSquare;
  const int32_t n = A.rows;
  krn::popValue(ctx);
  if (k == 0) {
    krn::popValue(ctx);
    const int32_t rc = KRNPushZeros(ctx, n, n, false);
    if (rc != KRNOk) return rc;
    matrixop::setIdentityDiagonal(plainMatrixAt(ctx, 0).re, n);
    return KRNOk;
  }
  if (k < 0) {
    const int32_t rc = MS_inv(ctx);
    if (rc != KRNOk) return rc;
    k = -k;
  }
  if (k == 1) return KRNOk;
  return binaryPower(ctx, k);
}

} // namespace

int32_t MS_power(KRNContext *ctx) {
  if (!matrixop::isPlainMatrix(ctx, 0) || !matrixop::isPlainMatrix(ctx, 1))
    return matrixop::elementwiseFallback(ctx, matrixop::ScalarRule::PowerOperands, '^');
  const PlainMatrix A = plainMatrixAt(ctx, 1), B = plainMatrixAt(ctx, 0);
  if (A.isScalar() && B.isScalar()) return scalarPower(ctx, A, B);
  if (A.isScalar()) return scalarToMatrixPower(ctx);
  return matrixToIntegerPower(ctx);
}
