// The exact geometric tests of triangulations. Orientation is the sign of det [p_0 1; ...;
// p_d 1]; the in-sphere test is the sign of det [p_0 |p_0|^2 1; ...; q |q|^2 1] times the
// orientation of the simplex, positive when q lies inside the sphere.
//
// A determinant is expanded along its rows over the subsets of columns (a minor for every
// subset, built from the minors one row up). It is first summed in rounded arithmetic together
// with the same sum of absolute values, which bounds the rounding error: when the value is
// clear of the bound its sign is final. Otherwise the expansion is repeated exactly, every
// number held as a sum of non-overlapping doubles (an expansion, its components in increasing
// magnitude) with error-free sums and products, so the sign is that of the largest component.
// Products use Veltkamp's split, exact while no product leaves the range of doubles; a
// minor whose expansion would outgrow its room, or a component that overflows, leaves the
// rounded sign. Nothing is kept between calls; the room lives on the caller's stack.
#include "numerics/geometry/geometric_predicates.h"

#include <bit>
#include <cmath>
#include <utility>

namespace {

constexpr double kEpsilon = 1.1102230246251565e-16; // 2^-53
constexpr int32_t kMaxOrder = kExactPredicateOrder;
constexpr int32_t kEntryRoom = 2 * kMaxOrder; // components of an entry (a sum of squares)
constexpr int32_t kMinorRoom = 32;            // components kept per minor
constexpr int32_t kWorkRoom = 2 * kMinorRoom * kEntryRoom + kMinorRoom;

inline void twoSum(double a, double b, double &x, double &y) {
  x = a + b;
  const double bv = x - a, av = x - bv;
  y = (a - av) + (b - bv);
}

inline void fastTwoSum(double a, double b, double &x, double &y) { // |a| >= |b|
  x = a + b;
  y = b - (x - a);
}

inline void split(double a, double &hi, double &lo) {
  const double c = 134217729.0 * a; // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

inline void twoProduct(double a, double b, double &x, double &y) {
  x = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  y = al * bl - (((x - ah * bh) - al * bh) - ah * bl);
}

// h = e + b; h has room for n + 1 components. Returns the length (at least 1).
int32_t growExpansion(const double *e, int32_t n, double b, double *h) {
  double q = b;
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    double sum, err;
    twoSum(q, e[i], sum, err);
    q = sum;
    if (err != 0) h[k++] = err;
  }
  if (q != 0 || k == 0) h[k++] = q;
  return k;
}

// h = e * b; h has room for 2n components. Returns the length (at least 1).
int32_t scaleExpansion(const double *e, int32_t n, double b, double *h) {
  double q, err;
  twoProduct(e[0], b, q, err);
  int32_t k = 0;
  if (err != 0) h[k++] = err;
  for (int32_t i = 1; i < n; ++i) {
    double high, low, sum;
    twoProduct(e[i], b, high, low);
    twoSum(q, low, sum, err);
    if (err != 0) h[k++] = err;
    fastTwoSum(high, sum, q, err);
    if (err != 0) h[k++] = err;
  }
  if (q != 0 || k == 0) h[k++] = q;
  return k;
}

// Rewrites e (n components) in place with as few components as the sums allow; returns the
// new length.
int32_t compress(double *e, int32_t n) {
  int32_t bottom = n - 1;
  double q = e[bottom];
  for (int32_t i = n - 2; i >= 0; --i) {
    double sum, err;
    fastTwoSum(q, e[i], sum, err);
    if (err != 0) {
      e[bottom--] = sum;
      q = err;
    } else {
      q = sum;
    }
  }
  int32_t top = 0;
  for (int32_t i = bottom + 1; i < n; ++i) {
    double sum, err;
    fastTwoSum(e[i], q, sum, err);
    if (err != 0) e[top++] = err;
    q = sum;
  }
  e[top++] = q;
  return top;
}

// sum += b for every component b of the n in add; sum has room for kWorkRoom components.
int32_t addExpansion(double *sum, int32_t have, const double *add, int32_t n, double *spare) {
  for (int32_t k = 0; k < n; ++k) {
    have = growExpansion(sum, have, add[k], spare);
    for (int32_t i = 0; i < have; ++i) sum[i] = spare[i];
  }
  return have;
}

inline int32_t signOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A square matrix of order n whose entries are expansions, with their rounded values.
struct Matrix {
  int32_t n = 0;
  double value[kMaxOrder][kMaxOrder];
  double parts[kMaxOrder][kMaxOrder][kEntryRoom];
  int32_t length[kMaxOrder][kMaxOrder];

  void set(int32_t r, int32_t c, double v) {
    value[r][c] = v;
    parts[r][c][0] = v;
    length[r][c] = 1;
  }
  // The entry |x|^2 of the d coordinates x, exactly.
  void setSquares(int32_t r, int32_t c, const double *x, int32_t d) {
    double rounded = 0, sum[kEntryRoom + 1], spare[kEntryRoom + 1];
    int32_t have = 1;
    sum[0] = 0;
    for (int32_t k = 0; k < d; ++k) {
      rounded += x[k] * x[k];
      double hi, lo;
      twoProduct(x[k], x[k], hi, lo);
      const double square[2] = {lo, hi};
      have = addExpansion(sum, have, square, 2, spare);
      have = compress(sum, have);
    }
    value[r][c] = rounded;
    for (int32_t i = 0; i < have; ++i) parts[r][c][i] = sum[i];
    length[r][c] = have;
  }
};

// Sign of the cofactor expanding row r along column j among the columns of mask.
inline double cofactorSign(uint32_t mask, int32_t j, int32_t r) {
  int32_t below = 0;
  for (int32_t c = 0; c < j; ++c) below += (mask >> c) & 1;
  return ((below + r) & 1) ? -1.0 : 1.0;
}

// The determinant in rounded arithmetic and the bound of its error, entries rounded by up to
// entryError of their size included.
void roundedDeterminant(const Matrix &m, double entryError, double *value, double *bound) {
  const int32_t n = m.n;
  double minor[1 << kMaxOrder], size[1 << kMaxOrder];
  minor[0] = 1;
  size[0] = 1;
  for (int32_t r = 0; r < n; ++r)
    for (uint32_t mask = 1; mask < (1u << n); ++mask) {
      if (std::popcount(mask) != r + 1) continue;
      double v = 0, s = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (!((mask >> j) & 1)) continue;
        const uint32_t rest = mask & ~(1u << j);
        v += cofactorSign(mask, j, r) * m.value[r][j] * minor[rest];
        s += std::fabs(m.value[r][j]) * size[rest];
      }
      minor[mask] = v;
      size[mask] = s;
    }
  const uint32_t all = (1u << n) - 1;
  *value = minor[all];
  *bound = ((2.0 * n * n + 2) * kEpsilon + n * entryError) * size[all];
}

// The sign of the determinant in exact arithmetic; false when the expansions do not fit or
// leave the range of doubles.
bool exactSign(const Matrix &m, int32_t *sign) {
  const int32_t n = m.n;
  double minors[1 << kMaxOrder][kMinorRoom];
  int32_t length[1 << kMaxOrder];
  double sum[kWorkRoom], spare[kWorkRoom], term[2 * kMinorRoom];
  minors[0][0] = 1;
  length[0] = 1;
  for (int32_t r = 0; r < n; ++r)
    for (uint32_t mask = 1; mask < (1u << n); ++mask) {
      if (std::popcount(mask) != r + 1) continue;
      int32_t have = 1;
      sum[0] = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (!((mask >> j) & 1)) continue;
        const uint32_t rest = mask & ~(1u << j);
        const double s = cofactorSign(mask, j, r);
        for (int32_t k = 0; k < m.length[r][j]; ++k) {
          const double a = s * m.parts[r][j][k];
          if (a == 0) continue;
          const int32_t t = scaleExpansion(minors[rest], length[rest], a, term);
          if (have + t > kWorkRoom) return false;
          have = compress(sum, addExpansion(sum, have, term, t, spare));
        }
      }
      if (have > kMinorRoom) return false;
      for (int32_t i = 0; i < have; ++i) {
        if (!std::isfinite(sum[i])) return false;
        minors[mask][i] = sum[i];
      }
      length[mask] = have;
    }
  const uint32_t all = (1u << n) - 1;
  *sign = signOf(minors[all][length[all] - 1]);
  return true;
}

// The sign of det m by elimination with partial pivoting in rounded arithmetic: orders beyond
// the exact ones.
int32_t eliminationSign(const double *values, int32_t n, double *a) {
  for (int32_t i = 0; i < n * n; ++i) a[i] = values[i];
  int32_t sign = 1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t r = k + 1; r < n; ++r)
      if (std::fabs(a[r * n + k]) > std::fabs(a[p * n + k])) p = r;
    if (!(a[p * n + k] != 0)) return 0;
    if (p != k) {
      sign = -sign;
      for (int32_t c = 0; c < n; ++c) std::swap(a[p * n + c], a[k * n + c]);
    }
    if (a[k * n + k] < 0) sign = -sign;
    for (int32_t r = k + 1; r < n; ++r) {
      const double f = a[r * n + k] / a[k * n + k];
      for (int32_t c = k; c < n; ++c) a[r * n + c] -= f * a[k * n + c];
    }
  }
  return sign;
}

int32_t determinantSign(const Matrix &m, double entryError) {
  double value = 0, bound = 0;
  roundedDeterminant(m, entryError, &value, &bound);
  if (std::isfinite(bound) && std::fabs(value) > bound) return signOf(value);
  int32_t sign = 0;
  if (exactSign(m, &sign)) return sign;
  return signOf(value);
}

// Orders beyond the exact ones: the rows are written into scratch of n * n doubles (n at most
// 64) and eliminated there.
constexpr int32_t kLargestOrder = 64;

const double *rowOf(const double *rows, int32_t d, const int32_t *index, int32_t k, int32_t last, const double *q) {
  return k == last ? q : rows + static_cast<int64_t>(index[k]) * d;
}

} // namespace

int32_t OrientationSign(const double *rows, int32_t d, const int32_t *index, const double *q) {
  const int32_t n = d + 1;
  if (n > kMaxOrder) {
    if (n > kLargestOrder) return 0;
    double values[kLargestOrder * kLargestOrder], scratch[kLargestOrder * kLargestOrder];
    for (int32_t r = 0; r < n; ++r) {
      const double *x = rowOf(rows, d, index, r, d, q);
      for (int32_t c = 0; c < d; ++c) values[r * n + c] = x[c];
      values[r * n + d] = 1;
    }
    return eliminationSign(values, n, scratch);
  }
  Matrix m;
  m.n = n;
  for (int32_t r = 0; r < n; ++r) {
    const double *x = rowOf(rows, d, index, r, d, q);
    for (int32_t c = 0; c < d; ++c) m.set(r, c, x[c]);
    m.set(r, d, 1);
  }
  return determinantSign(m, 0);
}

int32_t InSphereSign(const double *rows, int32_t d, const int32_t *index, const double *q) {
  const int32_t orientation = OrientationSign(rows, d, index, rows + static_cast<int64_t>(index[d]) * d);
  if (orientation == 0) return 0;
  const int32_t n = d + 2;
  int32_t lifted = 0;
  if (n > kMaxOrder) {
    if (n > kLargestOrder) return 0;
    double values[kLargestOrder * kLargestOrder], scratch[kLargestOrder * kLargestOrder];
    for (int32_t r = 0; r < n; ++r) {
      const double *x = rowOf(rows, d, index, r, d + 1, q);
      double s = 0;
      for (int32_t c = 0; c < d; ++c) {
        values[r * n + c] = x[c];
        s += x[c] * x[c];
      }
      values[r * n + d] = s;
      values[r * n + d + 1] = 1;
    }
    lifted = eliminationSign(values, n, scratch);
  } else {
    Matrix m;
    m.n = n;
    for (int32_t r = 0; r < n; ++r) {
      const double *x = rowOf(rows, d, index, r, d + 1, q);
      for (int32_t c = 0; c < d; ++c) m.set(r, c, x[c]);
      m.setSquares(r, d, x, d);
      m.set(r, d + 1, 1);
    }
    lifted = determinantSign(m, (d + 1) * kEpsilon);
  }
  return lifted * orientation;
}
