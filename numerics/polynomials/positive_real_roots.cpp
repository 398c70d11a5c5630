// The real roots of a real polynomial on the open half-line (0, inf), found without its complex
// roots, so that two roots however close are both found as long as the polynomial's sign between
// them is told apart from its rounding.
//
// The derivatives are taken from the highest (linear) down: the roots of the derivative of order
// r+1 cut the half-line into pieces on each of which the derivative of order r is monotonic, so
// a piece holds at most one of its roots, found where its sign changes by bisection to adjacent
// doubles (ordered_bisection.h). A root of a derivative where the polynomial of the order below
// comes within rounding of zero without changing sign (a double root, or two roots closer than
// rounding tells apart) is kept as a root of that order too, so that the pieces of the order below
// are cut there as well. Each derivative is scaled to the
// leading coefficient of the polynomial, and a point above 1 is evaluated in 1/x, so that nothing
// overflows before the sign is known.
#include <cmath>

#include "numerics/linalg/dense_kernels.h"
#include "numerics/polynomials/ordered_bisection.h"
#include "numerics/polynomials/polynomial_kernels.h"

namespace {

// The value of p (degree deg) at x >= 0 and the size of its rounding scale sum |size_k| x^k,
// both divided by x^deg when x > 1 (the value's sign is kept); at x = inf the leading terms.
void evaluate(const double *p, const double *size, int32_t deg, double x, double *value, double *scale) {
  double v = 0, s = 0;
  if (x <= 1) {
    for (int32_t k = 0; k <= deg; ++k) {
      v = v * x + p[k];
      s = s * x + size[k];
    }
  } else {
    const double w = 1 / x;
    for (int32_t k = deg; k >= 0; --k) {
      v = v * w + p[k];
      s = s * w + size[k];
    }
  }
  *value = v;
  *scale = s;
}

// The roots of one derivative, in increasing order, at most its degree of them.
struct RootList {
  double *roots, *lower, *upper;
  int32_t capacity, count = 0;
  void add(double root, double lo, double hi) {
    if (count == capacity) return;
    roots[count] = root;
    lower[count] = lo;
    upper[count] = hi;
    ++count;
  }
};

} // namespace

int32_t PositiveRealRoots(const double *p, const double *size, int32_t deg, double *roots, double *lower,
                          double *upper, double *work) {
  // Leading zeros lower the degree; trailing ones are roots at 0, outside the half-line.
  while (deg > 0 && p[0] == 0) {
    ++p;
    if (size) ++size;
    --deg;
  }
  while (deg > 0 && p[deg] == 0) --deg;
  if (deg <= 0) return 0;
  double *coef = work, *coefSize = coef + (deg + 1), *points = coefSize + (deg + 1);
  double *values = points + (deg + 1), *scales = values + (deg + 1);
  const double tolerance = 32 * (deg + 1) * kNumEps;
  int32_t nCuts = 0; // the roots of the derivative of the order above, points[1 .. nCuts]
  int32_t count = 0;
  for (int32_t order = deg - 1; order >= 0; --order) {
    // The derivative of this order over deg!/(deg - order)!, whose leading coefficient is p[0].
    const int32_t d = deg - order;
    for (int32_t j = 0; j <= d; ++j) {
      double f = 1;
      for (int32_t t = 0; t < order; ++t) f *= static_cast<double>(deg - j - t) / (deg - t);
      coef[j] = p[j] * f;
      coefSize[j] = (size ? size[j] : std::fabs(p[j])) * f;
    }
    // The pieces between 0, the cuts and inf.
    points[0] = 0;
    points[nCuts + 1] = INFINITY;
    for (int32_t i = 0; i <= nCuts + 1; ++i) evaluate(coef, coefSize, d, points[i], &values[i], &scales[i]);
    RootList found{roots, lower, upper, d};
    for (int32_t i = 0; i <= nCuts; ++i) {
      const int32_t left = SignOf(values[i]), right = SignOf(values[i + 1]);
      // A cut where the derivative touches zero, unless its rounding already put a sign change
      // into a piece beside it.
      if (i > 0 && std::fabs(values[i]) <= tolerance * scales[i] && SignOf(values[i - 1]) * left >= 0 &&
          left * right >= 0)
        found.add(points[i], points[i], points[i]);
      if (points[i + 1] > points[i] && left * right < 0)
        found.add(BisectSignChange(points[i], points[i + 1], right,
                                   [&](double x) {
                                     double v = 0, unused = 0;
                                     evaluate(coef, coefSize, d, x, &v, &unused);
                                     return v;
                                   }),
                  points[i], points[i + 1]);
    }
    count = found.count;
    if (order > 0) {
      for (int32_t k = 0; k < count; ++k) points[k + 1] = roots[k];
      nCuts = count;
    }
  }
  return count;
}
