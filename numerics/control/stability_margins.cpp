// Gain and phase margins of a loop L = num/den under unity negative feedback.
//
// The discrete kernel first tests the closed loop den + num by the Schur-Cohn reduction, then
// sweeps the upper half of the unit circle in steps of pi/200, locating each crossing of the
// real axis (a critical gain -1/X) and of the unit circle (a phase margin) by bisection down to
// adjacent doubles.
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
constexpr int32_t kSweepPoints = 203;               // 0 .. 1.01*pi (201 from pi/100)
constexpr int32_t kBisectionSteps = 64; // more than a double's halvings of [theta - h, theta]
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
      at(kPi - kStep / 1024, &x, &y);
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

// The midpoint of [theta - h, theta] after bisecting on the predicate, whose value at theta is
// atEnd, until the interval's ends are adjacent doubles: the crossing to full precision (twenty
// steps would leave it h/2^21, about 1e-8 of a crossing near 1).
template <typename Predicate> double bisect(double theta, bool atEnd, Predicate predicate) {
  double lo = theta - kStep, hi = theta;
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
  double start = 0, reference = -kStep;
  int32_t points = kSweepPoints;
  if (std::fabs(S / T) < kIntegratorTolerance) { // a pole at z = 1
    gm[0] = -INFINITY;
    gm[1] = INFINITY;
    wgm[0] = 0;
    wgm[1] = kPi;
    margins.initialised = true;
    start = kPi / 100;
    points -= 2;
    reference = kStep;
  }
  *pm = kNoCrossover;
  *wpm = 0; // meaningless while pm stays kNoCrossover
  double X = 0, Y = 0;
  L.at(reference, &X, &Y);
  bool prevNeg = Y < 0, prevIn = X * X + Y * Y < 1;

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
    const bool neg = prevNeg ? Y < kNumEps : Y < -kNumEps;
    const bool in = X * X + Y * Y < 1;
    if (neg != prevNeg) {
      if (Y == 0 && theta <= kPi) {
        margins.crossing(X, theta);
      } else if (theta >= kPi) { // the points beyond pi mirror those before it
        margins.crossing(L.realAtMinusOne(), kPi);
      } else {
        const double thetaC = bisect(theta, neg, imaginaryNegative);
        double xc = 0, yc = 0;
        L.at(thetaC, &xc, &yc);
        margins.crossing(xc, thetaC);
      }
    } else if (Y == 0) {
      if (theta <= kPi) margins.crossing(X, theta);
      else margins.crossing(L.realAtMinusOne(), kPi);
    }
    if (in != prevIn) {
      const double thetaC = bisect(theta, in, insideUnitCircle);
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
  }
  margins.crossing(L.realAtMinusOne(), kPi);

  if (std::isinf(gm[0])) gm[0] = -INFINITY;
  if (std::fabs(gm[0]) < den[0] * kNumEps && std::fabs(gm[0]) < kNumEps) gm[0] = 0;
  if (std::isinf(gm[1])) gm[1] = INFINITY;
}

} // namespace

int32_t CalcDMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                     double gm[2], double wgm[2], double *work) {
  if (!loopStable(den, degDen, num, degNum, work)) return 0;
  sweepMargins(Loop{num, den, degNum, degDen, 0}, pm, wpm, gm, wgm);
  return 1;
}

int32_t CalcMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                    double gm[2], double wgm[2], double *work) {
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
