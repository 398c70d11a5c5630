// The real Schur form A = U*T*U' by Householder reduction to Hessenberg form and Francis
// double-shift QR sweeps with 3-element reflectors (bulge chasing), and its conversion to the
// complex Schur form.
//
// A matrix whose largest element lies outside 2^+-400 is scaled by a power of two to near 1 for
// the iteration and T scaled back at the end (U needs nothing), so no product of two elements
// overflows or underflows. Each iteration zeroes negligible subdiagonal elements (beside their
// diagonal neighbours, when their 2 x 2 block can spare them: numerics/linalg/small_blocks.h),
// takes the bottom-most unreduced block of
// order 3 or more and chases one double-shift bulge through it (its first column formed from
// differences with the diagonal, so that the shifts keep their effect when the block's
// eigenvalues lie within a small fraction of their size); blocks of order 1 and 2 are left
// for the standardisation, which triangularises 2 x 2 blocks with real eigenvalues by a rotation
// and flags those with complex ones. Every tenth iteration shifts exceptionally, by 0.02 times
// the iteration count in a unit that follows the block's size (1 while its largest element lies
// within 2^+-32, a power of two that keeps pace with it beyond; the determinant takes the unit
// squared), so that a matrix far from 1 gets the help that one near 1 gets. One budget of 100n
// iterations serves the whole matrix; when it runs out the kernel answers 0.
//
// A reflector changes only the block's rows from its first column on and the columns up to the
// bulge's last row: the rest of those rows and columns is zero in a Hessenberg matrix. U is
// kept transposed while the iteration runs (U <- U*H is U' <- H*U', along rows) and transposed
// back at the end.
#include <cmath>

#include "numerics/linalg/complex_scalar.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/reflector_updates.h"
#include "numerics/linalg/small_blocks.h"

using numkernel::Cx;

namespace {

struct Rotation {
  double cs = 1;
  double sn = 0;
};

// The rotation whose first column is proportional to (a, b).
Rotation rotationTowards(double a, double b) {
  const double r = std::hypot(a, b);
  return {a / r, b / r};
}

// Columns c, c+1 of rows first .. last-1: (x, y) <- (cs*x + sn*y, -sn*x + cs*y).
void rotateColumns(double *A, int32_t n, int32_t c, int32_t first, int32_t last, Rotation g) {
  for (int32_t j = first; j < last; ++j) {
    double *p = A + static_cast<int64_t>(j) * n + c;
    const double x = p[0], y = p[1];
    p[0] = g.cs * x + g.sn * y;
    p[1] = -g.sn * x + g.cs * y;
  }
}

// Rows r, r+1 of columns first .. last-1, the same rotation transposed.
void rotateRows(double *A, int32_t n, int32_t r, int32_t first, int32_t last, Rotation g) {
  double *a = A + static_cast<int64_t>(r) * n, *b = a + n;
  for (int32_t j = first; j < last; ++j) {
    const double x = a[j], y = b[j];
    a[j] = g.cs * x + g.sn * y;
    b[j] = -g.sn * x + g.cs * y;
  }
}

// The 2 x 2 block [a b; c d] at rows i-1, i: p = a - d, its discriminant p^2 + 4bc as
// 4*(root^2 * sign), formed without overflow or underflow.
struct Block {
  double a, b, c, d;
  numkernel::Discriminant disc() const { return numkernel::discriminant((a - d) / 2, b, c); }
  bool negligible(double factor) const {
    return numkernel::negligibleSubdiagonal(c, b, a, d, std::fabs(a) + std::fabs(d), factor);
  }
};

// The rotation that makes a block with real eigenvalues triangular with
// d + (p + sign(p)*sqrt(disc))/2 first.
Rotation triangularisingRotation(const Block &k, double root) {
  const double half = (k.a - k.d) / 2;
  return rotationTowards(half + (half < 0 ? -root : root), k.c);
}

// sqrt(x^2 + y^2 + z^2) scaled by a power of two against overflow and underflow (the plain
// formula's bits where it neither overflows nor underflows).
double norm3(double x, double y, double z) {
  const double largest = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
  if (!(largest > 0) || !std::isfinite(largest)) return std::sqrt(x * x + y * y + z * z);
  const int e = std::ilogb(largest);
  x = std::scalbn(x, -e);
  y = std::scalbn(y, -e);
  z = std::scalbn(z, -e);
  return std::scalbn(std::sqrt(x * x + y * y + z * z), e);
}

// One double-shift sweep over the block lo .. hi; Ut is U transposed (may be null). An
// exceptional shift delta (0 for none) is counted in units of the block's size: unit is added
// to the trace delta times and unit^2 to the determinant, as scaling the block by unit would.
void chaseBulge(double *A, int32_t n, double *Ut, int32_t lo, int32_t hi, double delta, double unit) {
  const auto at = [&](int32_t i, int32_t j) -> double & { return A[static_cast<int64_t>(i) * n + j]; };
  const int32_t size = hi - lo + 1;
  const double a = at(hi - 1, hi - 1), b = at(hi - 1, hi), c = at(hi, hi - 1), d = at(hi, hi);
  const double x = at(lo, lo), y = at(lo, lo + 1), z = at(lo + 1, lo), w = at(lo + 1, lo + 1);
  // With s = a + d + delta*unit and t = a*d - b*c + delta*unit^2 the first column is
  // (x^2 - s*x + y*z + t, z*(x + w - s), z*h). Its first element is written with the
  // differences from the diagonal: plainly formed, its terms are of the matrix's size squared
  // while its value may be of the eigenvalues' spread squared, and a spread below the square
  // root of eps leaves it all rounding (the sweeps stall). The second loses only eps over the
  // spread, z times a difference of numbers of the matrix's size.
  const double shift = delta * unit, s = a + d + shift;
  const double first[3] = {(x - a) * (x - d) - b * c + y * z + shift * (unit - x), z * (x + w - s), z * at(lo + 2, lo + 1)};
  double v[3] = {};
  for (int32_t k = 0; k + 1 < size; ++k) {
    const int32_t row = lo + k, len = k + 3 > size ? 2 : 3;
    double beta = 1;
    if (k == 0) HouseholderReal(first, 3, 1, v, &beta);
    else HouseholderReal(&at(row, row - 1), len, n, v, &beta);
    numkernel::reflectShortRows(A, n, v, beta, len, row, k == 0 ? lo : row - 1, n);
    const int32_t lastRow = row + 3 < hi ? row + 3 : hi;
    numkernel::reflectShortColumns(A, n, v, beta, len, row, 0, lastRow + 1);
    if (Ut) numkernel::reflectShortRows(Ut, n, v, beta, len, row, 0, n);
    if (k > 0 && delta == 0)
      for (int32_t i = row + 1; i < row + len; ++i) at(i, row - 1) = 0;
  }
}

// The unit of the exceptional shift of the block lo .. hi, from its largest element (of its
// Hessenberg part).
double shiftUnit(const double *A, int32_t n, int32_t lo, int32_t hi) {
  double largest = 0;
  for (int32_t i = lo; i <= hi; ++i)
    for (int32_t j = i > lo ? i - 1 : lo; j <= hi; ++j) largest = std::fmax(largest, std::fabs(A[static_cast<int64_t>(i) * n + j]));
  return numkernel::shiftUnitFor(largest);
}

// Triangularises the 2 x 2 blocks with real eigenvalues and flags the complex ones; Ut is U
// transposed (may be null).
void standardise(double *A, int32_t n, double *Ut, uint8_t *complexFlag) {
  const auto at = [&](int32_t i, int32_t j) -> double & { return A[static_cast<int64_t>(i) * n + j]; };
  if (complexFlag) *complexFlag = 0;
  for (int32_t i = 1; i < n;) {
    const Block k{at(i - 1, i - 1), at(i - 1, i), at(i, i - 1), at(i, i)};
    if (k.negligible(2)) {
      at(i, i - 1) = 0;
      ++i;
      continue;
    }
    const numkernel::Discriminant disc = k.disc();
    if (disc.sign >= 0) {
      const Rotation g = triangularisingRotation(k, disc.root);
      rotateColumns(A, n, i - 1, 0, i + 1, g);
      rotateRows(A, n, i - 1, i - 1, n, g);
      if (Ut) rotateRows(Ut, n, i - 1, 0, n, g);
      at(i, i - 1) = 0;
    } else if (complexFlag) {
      *complexFlag = 1;
    }
    if (i + 1 < n) at(i + 1, i) = 0;
    i += 2;
  }
  for (int32_t i = 2; i < n; ++i)
    for (int32_t j = 0; j + 1 < i; ++j) at(i, j) = 0;
}

} // namespace

int64_t SchurScratch(int32_t n) {
  const int64_t real = HessenbergRealScratch(n), complex = HessenbergComplexScratch(n);
  return real > complex ? real : complex;
}

int32_t SchurReal(double *A, int32_t n, double *U, uint8_t *complexFlag, double *work, int64_t workLen) {
  if (n < 1) return 0;
  const auto at = [&](int32_t i, int32_t j) -> double & { return A[static_cast<int64_t>(i) * n + j]; };
  const int64_t square = static_cast<int64_t>(n) * n;
  const int32_t exponent = ScaleIntoRange(A, nullptr, square);
  if (workLen >= HessenbergRealScratch(n)) HessenbergRealBlocked(A, n, U, work);
  else HessenbergReal(A, n, U, work);
  if (U) numkernel::transposeInPlace(U, nullptr, n);
  const int64_t budget = 100 * static_cast<int64_t>(n);
  for (int64_t counter = 0;; ++counter) {
    for (int32_t i = 1; i < n; ++i) {
      const double a = at(i - 1, i - 1), d = at(i, i);
      if (numkernel::negligibleSubdiagonal(at(i, i - 1), at(i - 1, i), a, d, std::fabs(a) + std::fabs(d), 1, true))
        at(i, i - 1) = 0;
    }
    int32_t hi = n - 1;
    while (hi >= 2 && !(at(hi, hi - 1) != 0 && at(hi - 1, hi - 2) != 0)) --hi;
    if (hi < 2) break;
    if (counter >= budget) {
      if (U) numkernel::transposeInPlace(U, nullptr, n);
      ScaleByPowerOfTwo(A, nullptr, square, exponent); // T of the given matrix
      return 0;
    }
    int32_t lo = hi;
    while (lo >= 1 && at(lo, lo - 1) != 0) --lo;
    const bool exceptional = counter % 10 == 9;
    chaseBulge(A, n, U, lo, hi, exceptional ? 0.02 * static_cast<double>(counter) : 0, exceptional ? shiftUnit(A, n, lo, hi) : 1);
  }
  standardise(A, n, U, complexFlag);
  if (U) numkernel::transposeInPlace(U, nullptr, n);
  ScaleByPowerOfTwo(A, nullptr, square, exponent); // T of the given matrix
  return 1;
}

namespace {

// The pair (x, y) of complex entries transformed by the 2 x 2 matrix m: as columns,
// (x, y) <- (x*m00 + y*m10, x*m01 + y*m11); as rows, (x, y) <- (m00*x + m01*y, m10*x + m11*y).
struct Unitary2 {
  Cx m00, m01, m10, m11;
};

void transformColumns(double *re, double *im, int32_t n, int32_t c, int32_t first, int32_t last, const Unitary2 &q) {
  for (int32_t j = first; j < last; ++j) {
    const int64_t k = static_cast<int64_t>(j) * n + c;
    const Cx x = numkernel::load(re, im, k), y = numkernel::load(re, im, k + 1);
    numkernel::store(re, im, k, x * q.m00 + y * q.m10);
    numkernel::store(re, im, k + 1, x * q.m01 + y * q.m11);
  }
}

void transformRows(double *re, double *im, int32_t n, int32_t r, int32_t first, int32_t last, const Unitary2 &q) {
  for (int32_t j = first; j < last; ++j) {
    const int64_t a = static_cast<int64_t>(r) * n + j, b = a + n;
    const Cx x = numkernel::load(re, im, a), y = numkernel::load(re, im, b);
    numkernel::store(re, im, a, q.m00 * x + q.m01 * y);
    numkernel::store(re, im, b, q.m10 * x + q.m11 * y);
  }
}

} // namespace

void SchurRealToComplex(double *Tre, double *Tim, double *Ure, double *Uim, int32_t n) {
  const int64_t count = static_cast<int64_t>(n) * n;
  for (int64_t k = 0; k < count; ++k) Tim[k] = 0;
  if (Ure)
    for (int64_t k = 0; k < count; ++k) Uim[k] = 0;
  const auto at = [&](int32_t i, int32_t j) -> double & { return Tre[static_cast<int64_t>(i) * n + j]; };
  for (int32_t i = 1; i < n;) {
    const Block k{at(i - 1, i - 1), at(i - 1, i), at(i, i - 1), at(i, i)};
    if (k.negligible(2)) {
      at(i, i - 1) = 0;
      ++i;
      continue;
    }
    const numkernel::Discriminant disc = k.disc();
    Unitary2 q;
    if (disc.sign >= 0) {
      const Rotation g = triangularisingRotation(k, disc.root);
      q = {{g.cs, 0}, {-g.sn, 0}, {g.sn, 0}, {g.cs, 0}};
    } else {
      const double p = k.a - k.d, c = k.c, w = disc.root, r = norm3(c, p / 2, w);
      const Cx g1 = {p / 2 / r, w / r}, g2 = {c / r, 0};
      q = {g1, -g2, g2, numkernel::conj(g1)};
    }
    const Unitary2 qh = {numkernel::conj(q.m00), numkernel::conj(q.m10), numkernel::conj(q.m01), numkernel::conj(q.m11)};
    transformColumns(Tre, Tim, n, i - 1, 0, i + 1, q);
    transformRows(Tre, Tim, n, i - 1, i - 1, n, qh);
    if (Ure) transformColumns(Ure, Uim, n, i - 1, 0, n, q);
    Tre[static_cast<int64_t>(i) * n + i - 1] = Tim[static_cast<int64_t>(i) * n + i - 1] = 0;
    if (i + 1 < n) Tre[static_cast<int64_t>(i + 1) * n + i] = Tim[static_cast<int64_t>(i + 1) * n + i] = 0;
    i += 2;
  }
}
