// Balancing of a real or complex square matrix by diagonal similarity with powers of two:
// A <- D^-1*A*D, repeated passes over the rows until a pass changes nothing. Row i and column i
// are compared by their sums of magnitudes over the whole row and column (diagonal included;
// for a complex matrix the magnitudes of the two planes count as separate numbers); the factor
// doubles or halves while that brings them closer, with at most 49 steps and every factor kept
// strictly between 2^-49 and 2^49, so the passes always end. Powers of two scale exactly.
#include <cmath>
#include <initializer_list>

#include "numerics/linalg/eigen_kernels.h"

namespace {

constexpr double kBig = 562949953421312.0;       // 2^49
constexpr double kSmall = 1.7763568394002505e-15; // 2^-49
constexpr int32_t kMaxSteps = 49;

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

} // namespace

void BalanceMatrix(double *Are, double *Aim, int32_t n, double *d) {
  for (int32_t i = 0; i < n; ++i) d[i] = 1;
  if (n <= 0) return;
  const auto at = [&](double *A, int32_t i, int32_t j) -> double & { return A[static_cast<int64_t>(i) * n + j]; };
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < n; ++i) {
      LineSums column, row;
      for (int32_t j = 0; j < n; ++j) {
        column.add(at(Are, j, i));
        row.add(at(Are, i, j));
        if (Aim) {
          column.add(at(Aim, j, i));
          row.add(at(Aim, i, j));
        }
      }
      if (column.sum == 0 || row.sum == 0) continue;
      const double f = balancingFactor(column, row);
      const double scaled = d[i] * f;
      if (f == 1 || !(scaled > kSmall && scaled < kBig)) continue;
      d[i] = scaled;
      for (double *A : {Are, Aim}) {
        if (!A) continue;
        for (int32_t j = 0; j < n; ++j) at(A, j, i) *= f;
        for (int32_t j = 0; j < n; ++j) at(A, i, j) /= f;
      }
      changed = true;
    }
  }
}
