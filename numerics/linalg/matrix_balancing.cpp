// Balancing of a real or complex square matrix by diagonal similarity with powers of two, in two
// variants, and the power-of-two scaling that brings a matrix into the range where an eigenvalue
// iteration's products neither overflow nor underflow. Powers of two scale exactly, so neither
// changes the eigenvalues.
//
// BalanceMatrix (the `balance` function, and callers that rely on its capped factors): repeated
// passes over the rows until a pass changes nothing. Row i and column i are compared by their
// sums of magnitudes over the whole row and column (diagonal included; for a complex matrix the
// magnitudes of the two planes count as separate numbers); the factor doubles or halves while
// that brings them closer, with at most 49 steps and every factor kept strictly between 2^-49
// and 2^49, so the passes always end.
//
// PrepareForEigenvalues (the eigenvalue paths): the same comparison without the caps, over the
// off-diagonal parts (a similarity leaves the diagonal alone, so it cannot be balanced); nothing
// is judged small by an absolute size, the only limits are those that keep each row's and
// column's largest element in the normal range. A change is kept only when it shrinks the row's
// and column's sums together by 5 %, which ends the passes.
//
// ScaleIntoRange: a matrix whose largest element lies outside 2^+-400 is scaled to centre the
// exponents of its largest and smallest nonzero elements, keeping the largest within 2^400: the
// products of two elements that an iteration forms then neither overflow nor underflow while
// small elements keep the most room. PrepareForEigenvalues centres before balancing (with room
// up to 2^1000, so balancing can bring both ends together) and scales into range after it.
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "numerics/linalg/eigen_kernels.h"

namespace {

constexpr double kBig = 562949953421312.0;       // 2^49
constexpr double kSmall = 1.7763568394002505e-15; // 2^-49
constexpr int32_t kMaxSteps = 49;

// Where an iteration's products of two elements stay normal: largest elements within 2^+-400.
constexpr int32_t kRangeExponent = 400;
// The uncapped balancing keeps every row's and column's largest element within 2^+-1000.
constexpr double kLimitHigh = 0x1p1000, kLimitLow = 0x1p-1000;
// A pass cap that real matrices never reach (each kept change shrinks the off-diagonal sum).
constexpr int32_t kMaxPasses = 1000;

struct LineSums {
  double sum = 0;
  double max = 0;
  void add(double x) {
    const double a = std::fabs(x);
    sum += a;
    if (a > max) max = a;
  }
};

// The factor f of one row and column (1 when they are balanced enough).
double balancingFactor(const LineSums &column, const LineSums &row) {
  const double c = column.sum, r = row.sum;
  double f = 1;
  if (c < r && 2 * c < r && c < kBig && row.max > kSmall) {
    f = 2;
    for (int32_t steps = 1; steps < kMaxSteps && 2 * c * f < r / f && c * f < kBig && row.max / f > kSmall; ++steps) f *= 2;
  } else if (c >= r && 2 * r < c && column.max > kSmall && r < kBig) {
    f = 0.5;
    for (int32_t steps = 1; steps < kMaxSteps && 2 * r / f < c * f && column.max * f > kSmall && r / f < kBig; ++steps) f /= 2;
  }
  return f;
}

// Column i times f, row i divided by f (both planes).
void scaleLine(double *Are, double *Aim, int32_t n, int32_t i, double f) {
  for (double *A : {Are, Aim}) {
    if (!A) continue;
    for (int32_t j = 0; j < n; ++j) A[static_cast<int64_t>(j) * n + i] *= f;
    for (int32_t j = 0; j < n; ++j) A[static_cast<int64_t>(i) * n + j] /= f;
  }
}

// The sums and largest magnitudes of column i and row i, the diagonal included or not.
void lineSums(const double *Are, const double *Aim, int32_t n, int32_t i, bool diagonal, LineSums &column, LineSums &row) {
  for (int32_t j = 0; j < n; ++j) {
    if (j == i && !diagonal) continue;
    for (const double *A : {Are, Aim}) {
      if (!A) continue;
      column.add(A[static_cast<int64_t>(j) * n + i]);
      row.add(A[static_cast<int64_t>(i) * n + j]);
    }
  }
}

// The uncapped factor: f doubles (column up, row down) while c*f stays below r/f by more than a
// factor 2 and the limits hold, or halves symmetrically. 1 when a change would not shrink
// c + r by 5 %.
double uncappedFactor(const LineSums &column, const LineSums &row) {
  const double c = column.sum, r = row.sum;
  double f = 1;
  while (2 * c * f < r / f && column.max * f * 2 < kLimitHigh && row.max / f / 2 > kLimitLow) f *= 2;
  while (2 * r / f < c * f && row.max / f * 2 < kLimitHigh && column.max * f / 2 > kLimitLow) f /= 2;
  return c * f + r / f < 0.95 * (c + r) ? f : 1;
}

double largestMagnitude(const double *Are, const double *Aim, int64_t count, double *smallest) {
  double largest = 0, least = HUGE_VAL;
  for (const double *A : {Are, Aim}) {
    if (!A) continue;
    for (int64_t k = 0; k < count; ++k) {
      const double a = std::fabs(A[k]);
      if (a > largest) largest = a;
      if (a != 0 && a < least) least = a;
    }
  }
  if (smallest) *smallest = least;
  return largest;
}

// When the largest element lies outside 2^+-400: A <- 2^-e*A with e the middle of the exponents
// of the largest and the smallest nonzero element (the most room at both ends), lowered where
// needed to keep the largest within 2^limit. Returns e (0: nothing changed).
int32_t centreExponents(double *Are, double *Aim, int64_t count, int32_t limit) {
  double smallest = 0;
  const double largest = largestMagnitude(Are, Aim, count, &smallest);
  if (!(largest > 0) || !std::isfinite(largest) || std::abs(std::ilogb(largest)) <= kRangeExponent) return 0;
  const int32_t high = std::ilogb(largest);
  int32_t e = (high + std::ilogb(smallest)) / 2;
  if (high - e > limit) e = high - limit;
  ScaleByPowerOfTwo(Are, Aim, count, -e);
  return e;
}

} // namespace

void BalanceMatrix(double *Are, double *Aim, int32_t n, double *d) {
  for (int32_t i = 0; i < n; ++i) d[i] = 1;
  if (n <= 0) return;
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < n; ++i) {
      LineSums column, row;
      lineSums(Are, Aim, n, i, true, column, row);
      if (column.sum == 0 || row.sum == 0) continue;
      const double f = balancingFactor(column, row);
      const double scaled = d[i] * f;
      if (f == 1 || !(scaled > kSmall && scaled < kBig)) continue;
      d[i] = scaled;
      scaleLine(Are, Aim, n, i, f);
      changed = true;
    }
  }
}

int32_t ScaleIntoRange(double *Are, double *Aim, int64_t count) { return centreExponents(Are, Aim, count, kRangeExponent); }

int32_t PrepareForEigenvalues(double *Are, double *Aim, int32_t n, double *d) {
  for (int32_t i = 0; i < n; ++i) d[i] = 1;
  if (n <= 0) return 0;
  const int64_t count = static_cast<int64_t>(n) * n;
  // Centred first with room up to the balancing's own limit, so that balancing can bring
  // together elements at both ends of the range.
  const int32_t centre = centreExponents(Are, Aim, count, 1000);
  for (int32_t pass = 0, changed = 1; changed && pass < kMaxPasses; ++pass) {
    changed = 0;
    for (int32_t i = 0; i < n; ++i) {
      LineSums column, row;
      lineSums(Are, Aim, n, i, false, column, row);
      if (column.sum == 0 || row.sum == 0 || !std::isfinite(column.sum + row.sum)) continue;
      const double f = uncappedFactor(column, row);
      if (f == 1 || std::abs(std::ilogb(d[i] * f)) > 1020) continue;
      d[i] *= f;
      scaleLine(Are, Aim, n, i, f);
      changed = 1;
    }
  }
  return centre + ScaleIntoRange(Are, Aim, count);
}

void ScaleByPowerOfTwo(double *Are, double *Aim, int64_t count, int32_t e) {
  if (e == 0) return;
  for (double *A : {Are, Aim})
    if (A)
      for (int64_t k = 0; k < count; ++k) A[k] = std::ldexp(A[k], e);
}
