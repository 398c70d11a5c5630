// Gain and phase margins of a loop L = num/den under unity negative feedback.
//
// Both kernels first test the closed loop den + num (closed_loop_stability.cpp). The closed loop
// with the gain k has a root on the stability boundary exactly where L is real there and equal to
// -1/k, where den vanishes there (k = 0), and, for a discrete loop, where its degree drops (a root
// through infinity). These critical gains are the only ones where stability can change, so the
// stable interval of gains around 1 runs from the nearest below 1 to the nearest above it
// (margin_crossings.cpp finds every point where L is real, and every gain crossover, however
// narrow the resonance). An end that does not exist is -Inf or Inf, at the frequency where L
// vanishes on the boundary (where a root of the closed loop goes as k grows without bound), else
// at 0 for the lower end and at the end of the boundary (pi, or infinite frequency) for the
// upper. The phase margin is the smallest over every gain crossover; a continuous loop whose gain
// only tends to 1 at infinite frequency has no crossover there.
//
// The boundary is walked by u in [0, inf]: a continuous loop with its time scale 2^e taken out
// (the size of its poles, so that its crossings lie near 1 at every scale) at s = i u, w = 2^e u;
// a discrete loop at z = e^(i theta), theta = 2 atan(u).
// A loop with a coefficient that is not a finite number has no margins: all NaN.
#include <cmath>

#include "numerics/control/closed_loop_stability.h"
#include "numerics/control/lti_kernels.h"
#include "numerics/control/margin_crossings.h"
#include "numerics/linalg/dense_kernels.h"

namespace {

constexpr double kNoCrossover = 10; // more than any angle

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

// The margins gathered over the crossings, in the variable u.
struct Margins {
  double lower = -INFINITY, upper = INFINITY, uLower = NAN, uUpper = NAN;
  double pm = kNoCrossover, uPm = 0;
  double uZero = INFINITY; // the lowest u where L vanishes
  bool zeroSeen = false;
  bool discrete = false;

  // A critical gain; of equal ones the lowest frequency.
  void critical(double gain, double u) {
    if (gain >= 1 && (gain < upper || (gain == upper && u < uUpper))) {
      upper = gain;
      uUpper = u;
    }
    if (gain <= 1 && (gain > lower || (gain == lower && u < uLower))) {
      lower = gain;
      uLower = u;
    }
  }
};

void realAxisPoint(void *context, double u, const BoundaryValue &value) {
  Margins &margins = *static_cast<Margins *>(context);
  if (value.pole()) { // the open loop's pole: the closed loop with k = 0
    margins.critical(0, u);
    return;
  }
  if (value.zero()) {
    margins.zeroSeen = true;
    margins.uZero = std::fmin(margins.uZero, u);
    return;
  }
  double X = 0, Y = 0;
  value.loop(&X, &Y);
  if (X != 0 && std::isfinite(X)) margins.critical(-1 / X, u);
}

void gainCrossover(void *context, double u, const BoundaryValue &value) {
  Margins &margins = *static_cast<Margins *>(context);
  if (value.pole() || value.zero() || (std::isinf(u) && !margins.discrete)) return;
  double X = 0, Y = 0;
  value.loop(&X, &Y);
  const double phi = std::fabs(std::atan2(-Y, -X));
  if (phi < margins.pm || (phi == margins.pm && u < margins.uPm)) {
    margins.pm = phi;
    margins.uPm = u;
  }
}

// The margins of a loop whose closed loop is stable, in u; axisNum/axisDen: the loop on the
// imaginary axis (FindCrossings).
Margins findMargins(const BoundaryLoop &loop, const double *axisNum, int32_t axisDegNum, const double *axisDen,
                    double *work) {
  Margins margins;
  margins.discrete = loop.discrete;
  const int32_t n = loop.degDen;
  FindCrossings(loop, axisNum, axisDegNum, axisDen, n, Crossing::RealAxis, realAxisPoint, &margins, work);
  FindCrossings(loop, axisNum, axisDegNum, axisDen, n, Crossing::UnitCircle, gainCrossover, &margins, work);
  // A discrete closed loop loses a root through infinity where its leading coefficient vanishes.
  if (loop.discrete && loop.degNum == n && loop.num[0] != 0) margins.critical(-loop.den[0] / loop.num[0], NAN);
  if (std::isinf(margins.lower)) margins.uLower = margins.zeroSeen ? margins.uZero : 0;
  if (std::isinf(margins.upper)) margins.uUpper = margins.zeroSeen ? margins.uZero : INFINITY;
  return margins;
}

// The outputs from the margins in u, with the frequency map of the loop.
template <typename Frequency>
void storeMargins(const Margins &margins, const double *den, double *pm, double *wpm, double gm[2], double wgm[2],
                  Frequency frequency) {
  *pm = margins.pm;
  *wpm = margins.pm == kNoCrossover ? 0 : frequency(margins.uPm);
  gm[0] = margins.lower;
  gm[1] = margins.upper;
  wgm[0] = frequency(margins.uLower);
  wgm[1] = frequency(margins.uUpper);
  if (std::fabs(gm[0]) < den[0] * kNumEps && std::fabs(gm[0]) < kNumEps) gm[0] = 0;
}

} // namespace

int32_t CalcDMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                     double gm[2], double wgm[2], double *work) {
  if (!allFinite(den, degDen) || !allFinite(num, degNum)) {
    unknownMargins(pm, wpm, gm, wgm);
    return 1;
  }
  if (!ClosedLoopStable(den, degDen, num, degNum, true, work)) return 0;
  // The loop on the imaginary axis: z = (1 + s)/(1 - s).
  const int32_t n = degDen;
  double *axisNum = work, *axisDen = axisNum + (n + 1), *scratch = axisDen + (n + 1);
  SubstRat(num, degNum, den, n, 1, 1, -1, 1, 0, axisNum, axisDen, scratch);
  const Margins margins = findMargins(BoundaryLoop{num, den, degNum, n, true}, axisNum, n, axisDen, scratch);
  storeMargins(margins, den, pm, wpm, gm, wgm, [](double u) { return 2 * std::atan(u); });
  return 1;
}

int32_t CalcMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                    double gm[2], double wgm[2], double *work) {
  if (!allFinite(den, degDen) || !allFinite(num, degNum)) {
    unknownMargins(pm, wpm, gm, wgm);
    return 1;
  }
  const int32_t n = degDen;
  double *scaledNum = work, *scaledDen = scaledNum + (n + 1), *scratch = scaledDen + (n + 1);
  const int32_t e = RootScaleExponent(den, n);
  ScaleTimeOfTransferFunction(num, degNum, den, n, e, scaledNum, scaledDen);
  if (!ClosedLoopStable(scaledDen, n, scaledNum, degNum, false, scratch)) return 0;
  const Margins margins =
      findMargins(BoundaryLoop{scaledNum, scaledDen, degNum, n, false}, scaledNum, degNum, scaledDen, scratch);
  storeMargins(margins, den, pm, wpm, gm, wgm, [e](double u) { return std::ldexp(u, e); });
  return 1;
}
