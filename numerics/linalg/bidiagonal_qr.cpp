// Implicit-shift QR sweeps on a real upper bidiagonal matrix B (diagonal d, superdiagonal e),
// the last stage of the Golub-Reinsch and Businger-Golub decompositions.
//
// The matrix splits into blocks where a coupling e[l] is negligible (it is set to zero) or,
// through a chain of rotations with row l-1 that cancels e[l], where a diagonal element d[l-1]
// is. A zero d[k] at the bottom of a block is split off by rotations of columns that cancel
// e[k]. Otherwise the lowest unreduced block [l, k] gets one QR sweep at a time, shifted
// by the eigenvalue of the 2 x 2 corner of B'B at the block's deflating end; a block of one
// element is a singular value.
//
// A sweep runs from the block's top down and deflates at its bottom, unless the bottom is far
// smaller than the top: the shift then vanishes beside the square of the element the sweep
// starts from, the sweep is in effect unshifted, and values that are nearly equal at the bottom
// (as every value of the real form of a complex matrix is double) never part. Such a block is
// swept from the bottom up and deflates at its top, with the shift of the top corner: the sweep
// is the same sweep on the block turned round, B reversed and transposed, with the roles of
// U and V exchanged.
//
// An element is negligible when adding it to norm does not change norm; after 30 sweeps on one
// block, anything within max(n, 10)*eps*norm is: values equal to rounding (all of them, for an
// orthogonal matrix) leave their couplings at a few ulps of the norm, the rounding of the
// reduction to bidiagonal form, where the sweeps only move them by rounding; setting them to
// zero changes the values by no more than that rounding. 30 more sweeps, then the kernel gives up.
#include "numerics/linalg/bidiagonal_qr.h"

#include <cmath>

#include "numerics/linalg/dense_kernels.h"

namespace {

constexpr int32_t kSweeps = 30;
// A block whose bottom element is below this fraction of its top one (the square of the
// fraction being eps) is swept from the bottom.
constexpr double kTurnRatio = 0x1p-26;

inline double signOf(double magnitude, double s) { return s >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

// sqrt(a^2 + b^2) without overflow; 0 when both are 0. Where the larger magnitude is far from
// both ends of the range the squares are formed directly (the smaller square may underflow
// only when it could not change the sum); elsewhere the larger is factored out, at the price of
// a division.
double pythag(double a, double b) {
  const double absa = std::fabs(a), absb = std::fabs(b);
  const double big = absa > absb ? absa : absb;
  if (big > 0x1p-450 && big < 0x1p450) return std::sqrt(absa * absa + absb * absb);
  if (absa > absb) {
    const double r = absb / absa;
    return absa * std::sqrt(1 + r * r);
  }
  if (absb == 0) return 0;
  const double r = absa / absb;
  return absb * std::sqrt(1 + r * r);
}

inline bool negligible(double x, double norm, bool relaxed, int32_t n) {
  return std::fabs(x) + norm == norm || (relaxed && std::fabs(x) <= (n > 10 ? n : 10) * kNumEps * norm);
}

// The block [l, k] as a sweep sees it: position r is element r of d, or element l + k - r when
// the block is turned round; E(r) couples positions r-1 and r.
struct Block {
  double *d, *e;
  int32_t l, k;
  bool turned;
  int32_t at(int32_t r) const { return turned ? l + k - r : r; }
  double &D(int32_t r) const { return d[at(r)]; }
  double &E(int32_t r) const { return e[turned ? l + k + 1 - r : r]; }
};

void rotateIf(const BidiagonalVectors &v, void *target, const Block &b, int32_t j, double c, double s) {
  if (target) v.rotate(target, b.at(j), b.at(j + 1), c, s);
}

// The shift of a sweep from the corner x = D(l), y = D(k-1), z = D(k), g = E(k-1), h = E(k),
// computed on them scaled by their largest magnitude so that no square overflows or underflows:
// the first rotation's f = (x^2 - mu)/x, mu the eigenvalue of the corner of B'B nearer z^2.
double sweepShift(double x, double y, double z, double g, double h) {
  double largest = std::fmax(std::fmax(std::fabs(x), std::fabs(y)), std::fmax(std::fabs(z), std::fmax(std::fabs(g), std::fabs(h))));
  // A power of two, so that the shift keeps every bit it has without the scaling.
  const double unit = largest > 0 && std::isfinite(largest) ? std::ldexp(1.0, std::ilogb(largest)) : 1;
  x /= unit;
  y /= unit;
  z /= unit;
  g /= unit;
  h /= unit;
  double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
  const double r = pythag(f, 1);
  f = ((x - z) * (x + z) + h * ((y / (f + signOf(r, f))) - h)) / x;
  return f * unit;
}

// The rotation (c, s) that takes (f, h) to (r, 0); returns r. A zero pair gives the identity.
double rotation(double f, double h, double &c, double &s) {
  const double r = pythag(f, h);
  if (r != 0) {
    c = f / r;
    s = h / r;
  } else {
    c = 1;
    s = 0;
  }
  return r;
}

// One QR sweep down the block as seen, deflating at position k.
void sweep(const Block &b, const BidiagonalVectors &v) {
  const int32_t l = b.l, k = b.k;
  // Rotations from the right of the block as seen act on V, or on U when it is turned round.
  void *right = b.turned ? v.left : v.right, *left = b.turned ? v.right : v.left;
  double x = b.D(l);
  double f = sweepShift(x, b.D(k - 1), b.D(k), b.E(k - 1), b.E(k));
  double c = 1, s = 1;
  for (int32_t j = l; j < k; ++j) {
    const int32_t i = j + 1;
    double g = b.E(i), y = b.D(i);
    double h = s * g;
    g = c * g;
    const double r = rotation(f, h, c, s);
    if (j > l) b.E(j) = r;
    f = x * c + g * s;
    g = g * c - x * s;
    h = y * s;
    y *= c;
    rotateIf(v, right, b, j, c, s);
    b.D(j) = rotation(f, h, c, s);
    f = c * g + s * y;
    x = c * y - s * g;
    rotateIf(v, left, b, j, c, s);
  }
  b.E(k) = f;
  b.D(k) = x;
}

// d[l-1] is negligible: rotations of rows l-1 and i = l, l+1, ... cancel e[l] and the element
// each leaves in row l-1, until that element is negligible.
void cancel(double *d, double *e, int32_t l, int32_t k, double norm, const BidiagonalVectors &v) {
  double c = 0, s = 1;
  for (int32_t i = l; i <= k; ++i) {
    const double f = s * e[i];
    e[i] = c * e[i];
    if (std::fabs(f) + norm == norm) break;
    const double g = d[i], h = pythag(f, g);
    d[i] = h;
    c = g / h;
    s = -f / h;
    if (v.left) v.rotate(v.left, l - 1, i, c, s);
  }
}

// d[k] is zero: rotations of columns i = k-1, k-2, ... with column k cancel e[k] and the
// element each leaves in column k, until that element is negligible. Only V turns: a wide m x n
// matrix, whose bidiagonal couples its last row to a column of its own (a zero d[m] below
// e[m]), so keeps the columns of U that belong to its rows apart from the ones that stand for
// the rows it does not have (zero there, they would take a share of the others' length).
void chase(double *d, double *e, int32_t l, int32_t k, double norm, const BidiagonalVectors &v) {
  double f = e[k];
  e[k] = 0;
  for (int32_t i = k - 1; i >= l; --i) {
    double c = 1, s = 0;
    d[i] = rotation(d[i], f, c, s);
    if (v.right) v.rotate(v.right, i, k, c, s);
    if (i == l) break;
    f = -s * e[i];
    e[i] = c * e[i];
    if (std::fabs(f) + norm == norm) break;
  }
}

} // namespace

bool DiagonaliseBidiagonal(double *d, double *e, int32_t n, double norm, const BidiagonalVectors &vectors) {
  int32_t sweeps = 0, blockL = -1, blockK = -1;
  for (int32_t k = n - 1; k >= 0;) {
    const bool relaxed = sweeps >= kSweeps;
    int32_t l = k;
    for (; l > 0; --l) {
      if (negligible(e[l], norm, relaxed, n)) {
        e[l] = 0;
        break;
      }
      if (negligible(d[l - 1], norm, relaxed, n)) {
        cancel(d, e, l, k, norm, vectors);
        break;
      }
    }
    if (l == k) { // a value
      if (d[k] < 0) {
        d[k] = -d[k];
        if (vectors.right) vectors.negate(vectors.right, k);
      }
      --k;
      sweeps = 0;
      continue;
    }
    if (d[k] == 0) {
      chase(d, e, l, k, norm, vectors);
      continue;
    }
    if (l != blockL || k != blockK) {
      sweeps = 0;
      blockL = l;
      blockK = k;
    }
    if (++sweeps > 2 * kSweeps) return false;
    // A turned sweep starts from d[k] and divides by it; a negligible d[k] is deflated at the
    // bottom by the sweep down, whose shift is then nearly 0.
    const bool turned = std::fabs(d[k]) < kTurnRatio * std::fabs(d[l]) && !negligible(d[k], norm, false, n);
    sweep(Block{d, e, l, k, turned}, vectors);
  }
  return true;
}
