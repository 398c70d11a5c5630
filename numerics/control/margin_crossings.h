// The points of the stability boundary where a loop L = num/den crosses the real axis or the unit
// circle: the crossings that the stability-margin kernels take their margins from. Internal to
// numerics/control.
//
// The boundary is walked by a frequency variable u in [0, inf]: a continuous loop is taken at
// s = i u, a discrete one at z = e^(i theta) with theta = 2 atan(u) (u = tan(theta/2)), so that
// both ends, u = 0 and u = inf, keep their full relative precision.
#pragma once

#include <cstdint>

struct BoundaryLoop {
  const double *num, *den; // highest power first
  int32_t degNum, degDen;
  bool discrete;
};

// num and den at one boundary point, both divided by one common factor when that keeps them in
// range, num times numFactor (L = numFactor n/d), with the sizes of their rounding scales
// (sum |coef| |x|^k, divided alike).
struct BoundaryValue {
  double nRe, nIm, dRe, dIm, nScale, dScale, tolerance;
  double numFactor = 1;
  // den vanishes there within its rounding: a pole of L on the boundary.
  bool pole() const;
  // num vanishes there within its rounding: L = 0.
  bool zero() const;
  // L = num/den.
  void loop(double *re, double *im) const;
};

BoundaryValue EvaluateOnBoundary(const BoundaryLoop &loop, double u);

enum class Crossing {
  RealAxis,   // Im L = 0: Im(num conj(den)), whose zeros include the poles and zeros of L there
  UnitCircle, // |L| = 1: |num|^2 - |den|^2
};

using CrossingVisitor = void (*)(void *context, double u, const BoundaryValue &value);

// Calls visit for every point u where the crossing happens, each once or a few times over: the
// positive real roots of the crossing function as a polynomial in u^2 (formed from the loop on the
// imaginary axis, axisNum of degree axisDegNum over axisDen of degree n: for a discrete loop the
// loop with z = (1 + s)/(1 - s)), each refined on the loop itself; the ends u = 0 and u = inf
// where it holds there (on the real axis it always does); and, where a sweep of the loop at 201
// points evenly spaced in theta sees a change of sign that the roots do not account for, the
// crossing found by bisection there. Every point passed is one where the crossing function
// vanishes within its rounding. work: CrossingsWorkSize(n) doubles.
void FindCrossings(const BoundaryLoop &loop, const double *axisNum, int32_t axisDegNum, const double *axisDen,
                   int32_t n, Crossing kind, CrossingVisitor visit, void *context, double *work);
inline int64_t CrossingsWorkSize(int32_t n) { return 11 * (static_cast<int64_t>(n) + 1); }
