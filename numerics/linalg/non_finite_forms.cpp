// The shape tests and fills behind the answers for matrices with Inf or NaN elements (see
// numerics/linalg/non_finite_forms.h).
#include "numerics/linalg/non_finite_forms.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace numlinalg {

bool allFinite(const numargs::Matrix &a) {
  // A null plane is skipped, so a matrix with no imaginary plane is judged on re alone.
  for (const double *p : {a.re, a.im})
    if (p)
      for (int64_t k = 0; k < a.count(); ++k)
        if (!std::isfinite(p[k])) return false;
  return true;
}

bool zeroOutsideBand(const numargs::Matrix &a, int32_t below, int32_t above) {
  for (int32_t i = 0; i < a.m; ++i)
    for (int32_t j = 0; j < a.n; ++j) {
      // Elements inside the band are not checked: with below 0 and above n, element (2, 1) has i -
      // j = 1 > 0, so it is tested and must be zero.
      if (i - j <= below && j - i <= above) continue;
      const int64_t k = numargs::at(i, j, a.n);
      // A NaN compares unequal to 0, so it counts as nonzero here.
      if (a.re[k] != 0 || (a.im && a.im[k] != 0)) return false;
    }
  return true;
}

void fillNaN(double *re, double *im, int32_t n, int32_t below) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const int64_t k = numargs::at(i, j, n);
      // With below n - 1 every element becomes NaN, since i - j never exceeds n - 1.
      re[k] = i - j <= below ? std::numeric_limits<double>::quiet_NaN() : 0;
      // The imaginary plane copies re, so NaN and 0 land in the same places in both planes.
      if (im) im[k] = re[k];
    }
}

void setIdentity(double *re, double *im, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const int64_t k = numargs::at(i, j, n);
      re[k] = i == j ? 1 : 0;
      if (im) im[k] = 0;
    }
}

} // namespace numlinalg
