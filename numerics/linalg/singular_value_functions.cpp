// The functions of the language built on singular values: rank, cond, pinv, orth, null, and
// norm (whose matrix 2-norm is the largest singular value; its other kinds are sums of moduli).
//
// cond of an empty matrix is 0, and cond of a matrix with more columns than rows is +Inf (its
// n-th singular value is zero; the kernel would leave it at rounding level). pinv sums at most
// min(m, n) terms: the kernel's values beyond those are rounding artefacts, not singular values.
#include <cmath>
#include <cstring>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/full_svd.h"
#include "numerics/linalg/linear_algebra_functions.h"
#include "numerics/linalg/svd_kernels.h"
#include "numerics/stack_arguments.h"
#include "runtime/error_codes.h"

using numargs::Matrix;
using numargs::matrixAt;
using numargs::pushZeros;
using numargs::scratch;
using numargs::at;

namespace {

// Replaces the value on top by the real scalar x.
int32_t replaceByScalar(KRNContext *ctx, double x) {
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushReal(ctx, x);
}

// The n singular values of the m x n matrix on top (destroyed when real) into the first n units
// of a scratch area; 9 when the iteration does not converge.
int32_t singularValues(KRNContext *ctx, double **values) {
  Matrix a;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  const int64_t m = a.m, n = a.n;
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, a.complex() ? 4 * m * n + 6 * n + 1 : 2 * n, 0, &area)) return rc;
  const int32_t ok = a.complex() ? SvdComplex(a.re, a.im, a.m, a.n, area, area + n) : SvdRealValues(a.re, a.m, a.n, area, area + n);
  if (!ok) return KRNErrNoConvergence;
  *values = area;
  return KRNOk;
}

} // namespace

int32_t XF_Rank(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, "C[r") != KRNOk) return KRNErrWrongArgTypes;
  double tol = -1;
  if (nargin == 2) {
    KRN_GetReal(ctx, 0, &tol);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  if (a.empty()) return replaceByScalar(ctx, 0);
  const int32_t m = a.m, n = a.n;
  double *s = nullptr;
  if (const int32_t rc = singularValues(ctx, &s)) return rc;
  if (tol < 0) tol = (m > n ? m : n) * s[0] * 1e-12;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (s[i] > tol) ++count;
  return replaceByScalar(ctx, count);
}

int32_t XF_Cond(KRNContext *ctx, int32_t, int32_t, void *) {
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongArgTypes)) return rc;
  if (a.empty()) return replaceByScalar(ctx, 0);
  if (a.m < a.n) return replaceByScalar(ctx, INFINITY);
  const int32_t n = a.n;
  double *s = nullptr;
  if (const int32_t rc = singularValues(ctx, &s)) return rc;
  return replaceByScalar(ctx, s[n - 1] == 0 ? INFINITY : s[0] / s[n - 1]);
}

int32_t XF_Pinv(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  double tol = -1;
  if (nargin == 2) {
    if (const int32_t rc = KRN_GetReal(ctx, 0, &tol)) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongType)) return rc;
  if (a.empty()) return KRNOk;
  const int32_t m = a.m, n = a.n, k = m < n ? m : n;
  const bool complex = a.complex();
  Matrix x;
  if (const int32_t rc = pushZeros(ctx, n, m, complex, &x)) return rc;
  // Real: A <- U' (m x n) with V (n x n); complex: U (m x k) and V (n x k) of the leading columns.
  double *area = nullptr;
  const int64_t units = complex ? n + 2 * (static_cast<int64_t>(m) + n) * k + SvdComplex358WorkSize(m, n, true, k)
                                : static_cast<int64_t>(n) * n + 3 * static_cast<int64_t>(n);
  if (const int32_t rc = scratch(ctx, units, 0, &area)) return rc;
  matrixAt(ctx, 1, &a, KRNErrWrongType);
  double *s = area, *uRe = nullptr, *uIm = nullptr, *vRe = nullptr, *vIm = nullptr;
  int32_t uCols = 0, vCols = 0;
  if (complex) {
    uRe = area + n;
    uIm = uRe + static_cast<int64_t>(m) * k;
    vRe = uIm + static_cast<int64_t>(m) * k;
    vIm = vRe + static_cast<int64_t>(n) * k;
    uCols = vCols = k;
    if (!SvdComplex358(a.re, a.im, m, n, s, uRe, uIm, k, vRe, vIm, k, vIm + static_cast<int64_t>(n) * k))
      return KRNErrNoConvergence;
  } else {
    vRe = area + n;
    uRe = a.re;
    uCols = vCols = n;
    if (!SvdReal(a.re, m, n, s, vRe, vRe + static_cast<int64_t>(n) * n)) return KRNErrNoConvergence;
  }
  if (tol < 0) tol = (m > n ? m : n) * s[0] * 1.1102230246251565e-12;
  for (int32_t i = 0; i < k && s[i] > tol; ++i) { // X += V(:, i) * (1/s_i) * U(:, i)^H
    const double inverse = 1 / s[i];
    for (int32_t r = 0; r < n; ++r) {
      const numkernel::Cx v{vRe[at(r, i, vCols)] * inverse, vIm ? vIm[at(r, i, vCols)] * inverse : 0};
      for (int32_t c = 0; c < m; ++c) {
        const numkernel::Cx u{uRe[at(c, i, uCols)], uIm ? -uIm[at(c, i, uCols)] : 0};
        const numkernel::Cx term = v * u;
        x.re[at(r, c, m)] += term.re;
        if (complex) x.im[at(r, c, m)] += term.im;
      }
    }
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

namespace {

// orth (range, the leading r columns of U) or null (null space, the trailing n - r of V).
int32_t rangeOrNullSpace(KRNContext *ctx, bool nullSpace) {
  if (KRN_CheckArgTypes(ctx, 1, "C") != KRNOk) return KRNErrWrongArgTypes;
  Matrix a;
  matrixAt(ctx, 0, &a, KRNErrWrongType);
  if (a.empty()) return KRNOk;
  const int32_t m = a.m, n = a.n, k = m < n ? m : n;
  const bool complex = a.complex();
  const int64_t uUnits = numargs::unitsOf(m, m, complex), vUnits = numargs::unitsOf(n, n, complex);
  const int64_t result = nullSpace ? vUnits : numargs::unitsOf(m, k, complex);
  double *area = nullptr;
  if (const int32_t rc = scratch(ctx, uUnits + vUnits + k + numsvd::fullSvdScratch(m, n, complex), result, &area)) return rc;
  double *uRe = area, *vRe = area + uUnits, *s = vRe + vUnits;
  double *uIm = complex ? uRe + static_cast<int64_t>(m) * m : nullptr, *vIm = complex ? vRe + static_cast<int64_t>(n) * n : nullptr;
  if (!numsvd::fullSvd(a.re, a.im, m, n, uRe, uIm, s, vRe, vIm, s + k)) return KRNErrNoConvergence;
  const double threshold = (m > n ? m : n) * s[0] * 1e-12;
  int32_t r = 0;
  while (r < k && s[r] > threshold) ++r;
  const int32_t rows = nullSpace ? n : m, first = nullSpace ? r : 0, cols = nullSpace ? n - r : r;
  const double *srcRe = nullSpace ? vRe : uRe, *srcIm = nullSpace ? vIm : uIm;
  Matrix out;
  if (const int32_t rc = pushZeros(ctx, rows, cols, complex, &out)) return rc;
  if (!out.empty())
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        out.re[at(i, j, cols)] = srcRe[at(i, first + j, rows)];
        if (complex) out.im[at(i, j, cols)] = srcIm[at(i, first + j, rows)];
      }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

} // namespace

int32_t XF_Orth(KRNContext *ctx, int32_t, int32_t, void *) { return rangeOrNullSpace(ctx, false); }

int32_t XF_Null(KRNContext *ctx, int32_t, int32_t, void *) { return rangeOrNullSpace(ctx, true); }

namespace {

enum class NormKind { One, Two, Infinity, MinusInfinity, Frobenius, General };

int32_t readNormKind(KRNContext *ctx, NormKind *kind, double *p) {
  if (KRN_IsCharArray(ctx, 0)) {
    uint8_t *text = nullptr;
    int32_t len = 0;
    if (const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) return rc;
    if (len == 3 && std::memcmp(text, "fro", 3) == 0) *kind = NormKind::Frobenius;
    else if (len == 3 && std::memcmp(text, "inf", 3) == 0) *kind = NormKind::Infinity;
    else return KRNErrUnknownOption;
    return KRNOk;
  }
  if (const int32_t rc = KRN_GetReal(ctx, 0, p)) return rc;
  if (*p == 1) *kind = NormKind::One;
  else if (*p == 2) *kind = NormKind::Two;
  else if (*p > 1e30) *kind = NormKind::Infinity;
  else if (*p < -1e30) *kind = NormKind::MinusInfinity;
  else *kind = NormKind::General;
  return KRNOk;
}

inline double modulusAt(const Matrix &a, int64_t k) { return a.im ? numkernel::modulus({a.re[k], a.im[k]}) : std::fabs(a.re[k]); }

// The power of two nearest below the largest part of a's elements (1 when they are all zero,
// or one is infinite or NaN): sums of squares and powers are formed on the elements divided by
// it, so that they neither overflow nor underflow, and the result is multiplied back.
double vectorUnit(const Matrix &a) {
  const int64_t count = a.count();
  double largest = 0;
  for (int64_t k = 0; k < count; ++k) {
    largest = std::fmax(largest, std::fabs(a.re[k]));
    if (a.im) largest = std::fmax(largest, std::fabs(a.im[k]));
  }
  return largest > 0 && std::isfinite(largest) ? std::ldexp(1.0, std::ilogb(largest)) : 1;
}

double vectorNorm(const Matrix &a, NormKind kind, double p) {
  const int64_t count = a.count();
  double result = kind == NormKind::MinusInfinity ? INFINITY : 0;
  switch (kind) {
  case NormKind::Infinity:
    for (int64_t k = 0; k < count; ++k) result = std::fmax(result, modulusAt(a, k));
    return result;
  case NormKind::MinusInfinity:
    for (int64_t k = 0; k < count; ++k) result = std::fmin(result, modulusAt(a, k));
    return result;
  default:
    break;
  }
  const double unit = vectorUnit(a);
  const auto scaledSquare = [&a, unit](int64_t k) {
    const double re = a.re[k] / unit, im = a.im ? a.im[k] / unit : 0;
    return re * re + im * im;
  };
  if (kind == NormKind::Two || kind == NormKind::Frobenius) {
    for (int64_t k = 0; k < count; ++k) result += scaledSquare(k);
    return std::sqrt(result) * unit;
  }
  // 1 and general p: (sum |x|^p)^(1/p), |x|^p of a complex x as (re^2 + im^2)^(p/2)
  if (kind == NormKind::One) p = 1;
  for (int64_t k = 0; k < count; ++k)
    result += a.im ? std::pow(scaledSquare(k), p / 2) : std::pow(std::fabs(a.re[k]) / unit, p);
  return std::pow(result, 1 / p) * unit;
}

// The largest column sum (columns true) or row sum of moduli.
double largestLineSum(const Matrix &a, bool columns) {
  double best = 0;
  const int32_t lines = columns ? a.n : a.m, length = columns ? a.m : a.n;
  for (int32_t l = 0; l < lines; ++l) {
    double sum = 0;
    for (int32_t t = 0; t < length; ++t) sum += modulusAt(a, columns ? at(t, l, a.n) : at(l, t, a.n));
    best = std::fmax(best, sum);
  }
  return best;
}

} // namespace

int32_t XF_Norm(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  NormKind kind = NormKind::Two;
  double p = 2;
  if (nargin == 2) {
    if (const int32_t rc = readNormKind(ctx, &kind, &p)) return rc;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  Matrix a;
  if (const int32_t rc = matrixAt(ctx, 0, &a, KRNErrWrongType)) return rc;
  if (a.empty()) return replaceByScalar(ctx, NAN);
  if (a.vector()) return replaceByScalar(ctx, vectorNorm(a, kind, p));
  switch (kind) {
  case NormKind::One: return replaceByScalar(ctx, largestLineSum(a, true));
  case NormKind::Infinity:
  case NormKind::MinusInfinity: return replaceByScalar(ctx, largestLineSum(a, false));
  case NormKind::Frobenius: return replaceByScalar(ctx, vectorNorm(a, NormKind::Frobenius, 2));
  case NormKind::General: return KRNErrUnknownOption;
  case NormKind::Two: break;
  }
  // A NaN element makes the 2-norm NaN and an infinite one makes it infinite (it is at least
  // the largest modulus); the singular value iteration would not converge on either.
  double nonFinite = 0;
  for (int64_t i = 0, count = a.count() * (a.complex() ? 2 : 1); i < count; ++i) {
    const double v = i < a.count() ? a.re[i] : a.im[i - a.count()];
    if (std::isnan(v)) return replaceByScalar(ctx, NAN);
    if (std::isinf(v)) nonFinite = INFINITY;
  }
  if (nonFinite != 0) return replaceByScalar(ctx, nonFinite);
  double *s = nullptr;
  if (const int32_t rc = singularValues(ctx, &s)) return rc;
  return replaceByScalar(ctx, s[0]);
}
