// Gain and phase margins of a loop L = num/den under unity negative feedback.
//
// The discrete kernel first tests the closed loop den + num by the Schur-Cohn reduction, then
// sweeps the upper half of the unit circle from z = 1 to z = -1 in steps of pi/200, locating each
// crossing of the real axis (a critical gain -1/X) and of the unit circle (a phase margin) by
// bisection down to adjacent doubles. Every crossing is placed in [0, pi]: the lower half of the
// circle only mirrors the upper one, so the sweep neither starts below z = 1 nor runs past
// z = -1, and at both, where L is real, the side of the real axis is read just inside the sweep.
// A loop with a coefficient that is not a finite number has no margins: all NaN.
// The gain margins are kept as the interval [gm[0], gm[1]] around 1 of the gain factors for
// which the closed loop stays stable. The continuous kernel maps the imaginary axis onto the unit
// circle by s = 2^e (z - 1)/(z + 1), 2^e the size of its poles (the loop's time scale taken out,
// so that its crossings lie in the middle of the circle at every scale), runs the discrete
// kernel and maps the angles back by w = 2^e tan(theta/2).
#include <cmath>

#include "numerics/control/lti_kernels.h"
#include "numerics/linalg/dense_kernels.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kStep = 0.015707963267948967;      // pi/200
constexpr int32_t kSweepPoints = 201;               // 0 .. pi (199 from pi/100)
// More than a double's halvings of any interval in [0, pi], down to a crossing next to 0.
constexpr int32_t kBisectionSteps = 1100;
// Just above z = 1 and just below z = -1, where L is real: the sides of the real axis that L
// leaves the one from and approaches the other from.
constexpr double kAboveZero = kStep / 1024;
constexpr double kBelowPi = kPi - kStep / 1024;
constexpr double kNoCrossover = 10;                 // more than any angle
constexpr double kIntegratorTolerance = 1e-6;       // |den(1)| relative to its coefficients

// The loop at z = e^(i*theta): (z + 1)^zeros * num/den. The continuous kernel's loop has its
// zeros at infinite frequency at z = -1; they are kept as the factor
// (z + 1)^zeros = (2 cos(theta/2))^zeros e^(i zeros theta/2), exact near z = -1, where the
// expanded numerator would leave only its rounding (a spurious crossing, and a gain of 1e16
// instead of an infinite one).
struct Loop {
  const double *num, *den;
  int32_t degNum, degDen, zeros;
  void at(double theta, double *x, double *y) const {
    if (theta == kPi) { // z = -1 itself, on the real axis
      *x = realAtMinusOne();
      *y = 0;
      return;
    }
    TFEval(num, degNum, den, degDen, std::cos(theta), std::sin(theta), x, y);
    if (zeros == 0) return;
    const double magnitude = std::pow(2 * std::cos(theta / 2), zeros), angle = zeros * theta / 2;
    const double c = magnitude * std::cos(angle), s = magnitude * std::sin(angle);
    const double re = *x * c - *y * s, im = *x * s + *y * c;
    *x = re;
    *y = im;
  }
  // Re L(-1); a zero there is signed as L approaches it along the circle from below pi.
  double realAtMinusOne() const {
    double x = 0, y = 0;
    if (zeros > 0) {
      at(kBelowPi, &x, &y);
      return std::copysign(0.0, x);
    }
    TFEval(num, degNum, den, degDen, -1, 0, &x, &y);
    return x;
  }
};

// Whether the closed-loop polynomial q (degree deg, destroyed) has all its roots strictly inside
// the unit circle. A polynomial that vanishes identically (num = -den) is no stable loop.
bool closedLoopStable(double *q, int32_t deg) {
  int32_t lead = 0;
  while (lead <= deg && q[lead] == 0) ++lead;
  if (lead > deg) return false;
  q += lead;
  const int32_t d = deg - lead;
  if (q[0] < 0)
    for (int32_t k = 0; k <= d; ++k) q[k] = -q[k];
  for (int32_t e = d; e >= 1; --e) {
    const double k = q[e] / q[0];
    int32_t i = 0, j = e;
    for (; i < j; ++i, --j) {
      const double qi = q[i], qj = q[j];
      q[i] = qi - k * qj;
      q[j] = qj - k * qi;
    }
    if (i == j) q[i] = (1 - k) * q[i];
    if (q[0] <= 0) return false;
  }
  return true;
}

// The sweep's record of critical gains: the first crossing initialises both ends; later ones
// narrow the interval around 1 from above (gm[1]) or below (gm[0]).
struct GainMargins {
  double *gm, *wgm;
  bool initialised = false;
  void crossing(double X, double theta) {
    if (!initialised) {
      gm[0] = gm[1] = -1 / X;
      wgm[0] = wgm[1] = theta;
      initialised = true;
    } else if (X < -1 / gm[1] && (X > -1 || gm[1] < 1)) {
      gm[1] = -1 / X;
      wgm[1] = theta;
    } else if (X > -1 / gm[0] && (gm[0] > 1 || X < 1)) {
      gm[0] = -1 / X;
      wgm[0] = theta;
    }
  }
};

// The midpoint of [lo, hi] after bisecting on the predicate, whose value at hi is atEnd, until
// the interval's ends are adjacent doubles: the crossing to full precision (twenty steps would
// leave it h/2^21, about 1e-8 of a crossing near 1, and a crossing next to 0 at h/2^21).
template <typename Predicate> double bisect(double lo, double hi, bool atEnd, Predicate predicate) {
  for (int32_t step = 0; step < kBisectionSteps; ++step) {
    const double mid = (lo + hi) / 2;
    if (mid <= lo || mid >= hi) break;
    if (predicate(mid) == atEnd) hi = mid;
    else lo = mid;
  }
  return (lo + hi) / 2;
}

// Whether the closed loop den + num is stable; work: degDen + 1 doubles.
bool loopStable(const double *den, int32_t degDen, const double *num, int32_t degNum, double *work) {
  for (int32_t k = 0; k <= degDen; ++k) work[k] = den[k];
  for (int32_t k = 0; k <= degNum; ++k) work[degDen - degNum + k] += num[k];
  return closedLoopStable(work, degDen);
}

// Whether every coefficient of p (degree deg) is a finite number.
bool allFinite(const double *p, int32_t deg) {
  for (int32_t k = 0; k <= deg; ++k)
    if (!std::isfinite(p[k])) return false;
  return true;
}

// The margins of a loop with a coefficient that is not a finite number: unknown.
void unknownMargins(double *pm, double *wpm, double gm[2], double wgm[2]) {
  *pm = *wpm = gm[0] = gm[1] = wgm[0] = wgm[1] = NAN;
}

// The sweep of a stable loop (the steps after the stability test).
void sweepMargins(const Loop &L, double *pm, double *wpm, double gm[2], double wgm[2]) {
  const double *den = L.den;
  const int32_t degDen = L.degDen;
  GainMargins margins{gm, wgm};
  double S = 0, T = 0;
  for (int32_t k = 0; k <= degDen; ++k) {
    S += den[k];
    T += std::fabs(den[k]);
  }
  double start = 0;
  int32_t points = kSweepPoints;
  if (std::fabs(S / T) < kIntegratorTolerance) { // a pole at z = 1
    gm[0] = -INFINITY;
    gm[1] = INFINITY;
    wgm[0] = 0;
    wgm[1] = kPi;
    margins.initialised = true;
    start = kPi / 100;
    points -= 2;
  }
  *pm = kNoCrossover;
  *wpm = 0; // meaningless while pm stays kNoCrossover
  // The states before the first point are those of L as it leaves z = 1: the side of the real
  // axis just above it (L(1) itself is real), inside or outside the unit circle at z = 1 itself
  // (outside at a pole there; just above it where L(1) is 0/0). L's mirror image below z = 1
  // would put a gain crossover below the first point at its negative angle, and a real-axis
  // crossing at z = 1 at a tiny positive one; a reference above the first point, as with a pole
  // at z = 1 where the sweep starts at 2h, would miss the crossings below it.
  double X = 0, Y = 0;
  L.at(kAboveZero, &X, &Y);
  bool prevNeg = Y < 0, prevIn = X * X + Y * Y < 1;
  L.at(0, &X, &Y);
  if (std::isinf(X) || std::isinf(Y)) prevIn = false;
  else if (!std::isnan(X) && !std::isnan(Y)) prevIn = X * X + Y * Y < 1;
  double from = 0; // the previous point: a crossing is sought in [from, theta]

  const auto imaginaryNegative = [&L](double t) {
    double x = 0, y = 0;
    L.at(t, &x, &y);
    return y < 0;
  };
  const auto insideUnitCircle = [&L](double t) {
    double x = 0, y = 0;
    L.at(t, &x, &y);
    return x * x + y * y < 1;
  };
  for (int32_t k = 0; k < points; ++k) {
    // The points are counted rather than summed, and the one within rounding of pi is pi, so
    // that z = -1 itself is met and no point lies a rounding error away from it.
    double theta = start + k * kStep;
    if (std::fabs(theta - kPi) < kStep / 1024) theta = kPi;
    L.at(theta, &X, &Y);
    // L(-1) is real: the side it is approached from tells a crossing just below pi.
    const double signAt = theta == kPi ? kBelowPi : theta;
    double Ys = Y;
    if (theta == kPi) {
      double xs = 0;
      L.at(signAt, &xs, &Ys);
    }
    const bool neg = prevNeg ? Ys < kNumEps : Ys < -kNumEps;
    const bool in = X * X + Y * Y < 1;
    if (neg != prevNeg) {
      const double thetaC = bisect(from, signAt, neg, imaginaryNegative);
      double xc = 0, yc = 0;
      L.at(thetaC, &xc, &yc);
      margins.crossing(xc, thetaC);
    }
    if (Y == 0) margins.crossing(X, theta); // on the real axis: z = 1, z = -1, or exactly
    if (in != prevIn) {
      const double thetaC = bisect(from, theta, in, insideUnitCircle);
      double xc = 0, yc = 0;
      L.at(thetaC, &xc, &yc);
      const double phi = std::fabs(std::atan2(-yc, -xc));
      if (phi < *pm) {
        *pm = phi;
        *wpm = thetaC;
      }
    }
    prevNeg = neg;
    prevIn = in;
    from = theta;
  }
  margins.crossing(L.realAtMinusOne(), kPi);

  if (std::isinf(gm[0])) gm[0] = -INFINITY;
  if (std::fabs(gm[0]) < den[0] * kNumEps && std::fabs(gm[0]) < kNumEps) gm[0] = 0;
  if (std::isinf(gm[1])) gm[1] = INFINITY;
}

} // namespace

int32_t CalcDMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                     double gm[2], double wgm[2], double *work) {
  if (!allFinite(den, degDen) || !allFinite(num, degNum)) {
    unknownMargins(pm, wpm, gm, wgm);
    return 1;
  }
  if (!loopStable(den, degDen, num, degNum, work)) return 0;
  sweepMargins(Loop{num, den, degNum, degDen, 0}, pm, wpm, gm, wgm);
  return 1;
}

int32_t CalcMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                    double gm[2], double wgm[2], double *work) {
  if (!allFinite(den, degDen) || !allFinite(num, degNum)) {
    unknownMargins(pm, wpm, gm, wgm);
    return 1;
  }
  const int32_t n = degDen;
  double *denOut = work + (n + 1), *numOut = denOut + (n + 1);
  double *scaledDen = numOut + (n + 1), *scaledNum = scaledDen + (n + 1);
  const int32_t e = RootScaleExponent(den, n);
  ScaleTimeOfTransferFunction(num, degNum, den, n, e, scaledNum, scaledDen);
  SubstRat(scaledNum, degNum, scaledDen, n, 1, -1, 1, 1, 1, numOut, denOut, work);
  if (!loopStable(denOut, n, numOut, n, work)) return 0;
  // Each degree the numerator lacks is a zero of the mapped numerator at z = -1: divided out
  // (the remainders are its rounding), it becomes the loop's exact factor (z + 1).
  int32_t lead = 0;
  while (lead < degNum && num[lead] == 0) ++lead;
  const int32_t zeros = num[lead] == 0 ? 0 : n - (degNum - lead);
  int32_t degQ = n;
  for (int32_t z = 0; z < zeros; ++z, --degQ)
    for (int32_t k = 1; k < degQ; ++k) numOut[k] -= numOut[k - 1];
  sweepMargins(Loop{numOut, denOut, degQ, n, zeros}, pm, wpm, gm, wgm);
  *wpm = std::ldexp(std::tan(*wpm / 2), e);
  for (int32_t k = 0; k < 2; ++k) wgm[k] = wgm[k] == kPi ? INFINITY : std::ldexp(std::tan(wgm[k] / 2), e);
  return 1;
}
