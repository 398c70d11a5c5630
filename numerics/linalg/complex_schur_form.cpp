// The complex Schur form A = U*T*U^H: Householder reduction to Hessenberg form and double-shift
// QR sweeps in complex arithmetic (3-element complex reflectors), then a unitary 2 x 2 step that
// triangularises each remaining 2 x 2 block with its eigenvector; what that leaves below the
// diagonal (rounding beside the block) is set to zero, so T is upper triangular exactly.
//
// The iteration mirrors the real one (numerics/linalg/real_schur_form.cpp): a matrix far from 1
// is scaled into range by a power of two and T scaled back, negligible subdiagonal elements (by
// the sums of the magnitudes of both parts, when their 2 x 2 block can spare them) are zeroed,
// the bottom-most unreduced block of order 3 or more gets one sweep, every twentieth iteration
// shifts exceptionally (on the real parts of trace and determinant, in units of the block's size
// as in the real iteration), and one budget of 100n iterations serves the whole matrix. The
// bulge entries below each reflected column are always set to zero.
#include <cmath>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/reflector_updates.h"
#include "numerics/linalg/small_blocks.h"

using numkernel::Cx;

namespace {

struct ComplexMatrix {
  double *re;
  double *im;
  int32_t n;
  Cx get(int32_t i, int32_t j) const { return numkernel::load(re, im, static_cast<int64_t>(i) * n + j); }
  void set(int32_t i, int32_t j, Cx a) const { numkernel::store(re, im, static_cast<int64_t>(i) * n + j, a); }
  bool nonzero(int32_t i, int32_t j) const { return !numkernel::isZero(get(i, j)); }
};

// One sweep over the block lo .. hi; (Ure, Uim) is U transposed (may be null), which takes
// U <- U*H as U' <- H'*U' along rows. An exceptional shift delta (0 for none) is counted in
// units of the block's size: delta*unit on the trace, delta*unit^2 on the determinant.
void chaseBulge(const ComplexMatrix &A, double *Ure, double *Uim, int32_t lo, int32_t hi, double delta, double unit) {
  const int32_t n = A.n, size = hi - lo + 1;
  const Cx a = A.get(hi - 1, hi - 1), b = A.get(hi - 1, hi), c = A.get(hi, hi - 1), d = A.get(hi, hi);
  const Cx x = A.get(lo, lo), y = A.get(lo, lo + 1), z = A.get(lo + 1, lo), w = A.get(lo + 1, lo + 1);
  // With s = a + d + delta*unit and t = a*d - b*c + delta*unit^2 the first column is
  // (x^2 - s*x + y*z + t, z*(x + w - s), z*h); its first element is written with the
  // differences from the diagonal, as in the real iteration.
  const double shift = delta * unit;
  Cx s = a + d;
  s.re += shift;
  const Cx p0 = (x - a) * (x - d) - b * c + y * z + shift * Cx{unit - x.re, -x.im};
  const Cx p1 = z * (x + w - s), p2 = z * A.get(lo + 2, lo + 1);
  const double firstRe[3] = {p0.re, p1.re, p2.re}, firstIm[3] = {p0.im, p1.im, p2.im};
  double vre[3] = {}, vim[3] = {};
  for (int32_t k = 0; k + 1 < size; ++k) {
    const int32_t row = lo + k, len = k + 3 > size ? 2 : 3;
    double beta = 1;
    if (k == 0) {
      HouseholderComplex(firstRe, firstIm, 3, 1, vre, vim, &beta);
    } else {
      const int64_t at = static_cast<int64_t>(row) * n + row - 1;
      HouseholderComplex(A.re + at, A.im + at, len, n, vre, vim, &beta);
    }
    numkernel::reflectShortRowsComplex(A.re, A.im, n, vre, vim, beta, len, row, k == 0 ? lo : row - 1, n, false);
    const int32_t lastRow = row + 3 < hi ? row + 3 : hi;
    numkernel::reflectShortColumnsComplex(A.re, A.im, n, vre, vim, beta, len, row, 0, lastRow + 1);
    if (Ure) numkernel::reflectShortRowsComplex(Ure, Uim, n, vre, vim, beta, len, row, 0, n, true);
    if (k > 0)
      for (int32_t i = row + 1; i < row + len; ++i) A.set(i, row - 1, {0, 0});
  }
}

// The unit of the exceptional shift of the block lo .. hi, from the largest modulus of its
// elements (of its Hessenberg part).
double shiftUnit(const ComplexMatrix &A, int32_t lo, int32_t hi) {
  double largest = 0;
  for (int32_t i = lo; i <= hi; ++i)
    for (int32_t j = i > lo ? i - 1 : lo; j <= hi; ++j) largest = std::fmax(largest, numkernel::modulus(A.get(i, j)));
  return numkernel::shiftUnitFor(largest);
}

// Triangularises the 2 x 2 block at rows i-1, i with Q = [e -c; conj(c) conj(e)]/r, whose first
// column is an eigenvector of the block; (Ure, Uim) is U transposed.
void triangulariseBlock(const ComplexMatrix &A, double *Ure, double *Uim, int32_t i) {
  const int32_t n = A.n;
  const Cx a = A.get(i - 1, i - 1), b = A.get(i - 1, i), c = A.get(i, i - 1), d = A.get(i, i);
  const Cx w = numkernel::divide(numkernel::conj(c), c);
  const Cx ad = a - d, wad = w * ad;
  const Cx rt = numkernel::squareRoot(w * w * (ad * ad + Cx{4, 0} * b * c));
  const Cx e = 0.5 * (wad.re >= 0 ? wad + rt : wad - rt);
  const double r = std::sqrt(numkernel::norm2(e) + numkernel::norm2(c));
  const Cx q00 = (1 / r) * e, q01 = (-1 / r) * c, q10 = (1 / r) * numkernel::conj(c), q11 = (1 / r) * numkernel::conj(e);
  for (int32_t j = 0; j < n; ++j) { // A <- A*Q on columns i-1, i
    const Cx x = A.get(j, i - 1), y = A.get(j, i);
    A.set(j, i - 1, x * q00 + y * q10);
    A.set(j, i, x * q01 + y * q11);
  }
  for (int32_t j = 0; j < n; ++j) { // A <- Q^H*A on rows i-1, i
    const Cx x = A.get(i - 1, j), y = A.get(i, j);
    A.set(i - 1, j, numkernel::conj(q00) * x + numkernel::conj(q10) * y);
    A.set(i, j, numkernel::conj(q01) * x + numkernel::conj(q11) * y);
  }
  if (Ure) { // U' <- Q'*U': rows i-1 and i of the transposed U
    const ComplexMatrix U{Ure, Uim, n};
    for (int32_t j = 0; j < n; ++j) {
      const Cx x = U.get(i - 1, j), y = U.get(i, j);
      U.set(i - 1, j, x * q00 + y * q10);
      U.set(i, j, x * q01 + y * q11);
    }
  }
}

} // namespace

int32_t SchurComplex(double *Are, double *Aim, int32_t n, double *Ure, double *Uim, double *work, int64_t workLen) {
  if (n < 1) return 0;
  const ComplexMatrix A{Are, Aim, n};
  const int64_t square = static_cast<int64_t>(n) * n;
  const int32_t exponent = ScaleIntoRange(Are, Aim, square);
  if (workLen >= HessenbergComplexScratch(n)) HessenbergComplexBlocked(Are, Aim, n, Ure, Uim, work);
  else HessenbergComplex(Are, Aim, n, Ure, Uim, work);
  if (Ure) { // transposed (not conjugated) while the iteration runs
    numkernel::transposeInPlace(Ure, nullptr, n);
    numkernel::transposeInPlace(Uim, nullptr, n);
  }
  const int64_t budget = 100 * static_cast<int64_t>(n);
  for (int64_t counter = 0;; ++counter) {
    for (int32_t i = 1; i < n; ++i)
      if (numkernel::negligibleSubdiagonal(A.get(i, i - 1), A.get(i - 1, i), A.get(i - 1, i - 1), A.get(i, i), 1, true))
        A.set(i, i - 1, {0, 0});
    int32_t hi = n - 1;
    while (hi >= 2 && !(A.nonzero(hi, hi - 1) && A.nonzero(hi - 1, hi - 2))) --hi;
    if (hi < 2) break;
    if (counter >= budget) {
      if (Ure) {
        numkernel::transposeInPlace(Ure, nullptr, n);
        numkernel::transposeInPlace(Uim, nullptr, n);
      }
      ScaleByPowerOfTwo(Are, Aim, square, exponent); // T of the given matrix
      return 0;
    }
    int32_t lo = hi;
    while (lo >= 1 && A.nonzero(lo, lo - 1)) --lo;
    const bool exceptional = counter % 20 == 19;
    chaseBulge(A, Ure, Uim, lo, hi, exceptional ? 0.02 * static_cast<double>(counter) : 0, exceptional ? shiftUnit(A, lo, hi) : 1);
  }
  for (int32_t i = 1; i < n;) {
    const Cx c = A.get(i, i - 1);
    // Every block the iteration left coupled is triangularised: one whose coupling is small
    // but above rounding (up to a few thousand eps) would otherwise stay in T, which is then
    // not triangular to rounding and gives its eigenvectors that much error.
    // The subdiagonal element left is rounding beside its block, and T is upper triangular
    // exactly, as the form promises.
    if (!(numkernel::cheapModulus(c) > 0) || numkernel::negligibleSubdiagonal(c, A.get(i - 1, i), A.get(i - 1, i - 1), A.get(i, i), 1)) {
      A.set(i, i - 1, {0, 0});
      ++i;
      continue;
    }
    triangulariseBlock(A, Ure, Uim, i);
    A.set(i, i - 1, {0, 0});
    if (i + 1 < n) A.set(i + 1, i, {0, 0});
    i += 2;
  }
  if (Ure) {
    numkernel::transposeInPlace(Ure, nullptr, n);
    numkernel::transposeInPlace(Uim, nullptr, n);
  }
  ScaleByPowerOfTwo(Are, Aim, square, exponent); // T of the given matrix
  return 1;
}
