// Adaptive sampling of Nyquist and Nichols curves. The frequency response G is evaluated along
// the unit circle z = e^(j theta) (a continuous model after the substitution s = (z-1)/(z+1), so
// that theta = 2 atan(w)); the angles are chosen so that the curve is smooth at the resolution
// of the visible window, while parts outside it are kept at the coarse step and compressed.
//
// Layout of the output array (capacity slots): the rows x, y and the parameter (frequency) of at
// most p points at fixed places from out[1] while sampling, compacted at the end to
// [n, x..., y..., parameters...]; its top 32 slots hold the subdivision stack (pending upper
// angles A, lower ends B, and the probe at each A); a continuous entry keeps the substituted
// polynomials below those 32 slots and hands the sampler the capacity under them. Every loop is
// bounded: the angles are clamped to [0, pi] and the stack is at most 8 deep.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"
#include "numerics/numerics.h"

namespace {

constexpr double kCoarseStep = 0.05;
constexpr double kSmallestStep = 0.0001953125; // 0.05 / 256
constexpr double kPrecision = 2.220446049250313e-15;
constexpr int32_t kStackDepth = 8;
constexpr int32_t kReserve = 67;
constexpr int32_t kScratchSlots = 4 * kStackDepth;
constexpr double kMagnitudeFloor = 1e-9;
constexpr int32_t kUnwrapSteps = 20;
// Bounds of the entry search's loops (they end well before by their own tests).
constexpr int32_t kMaxSearchSteps = 100000;

enum class Curve { nyquist, nichols };

struct Sampler {
  const double *den, *num;
  int32_t degDen, degNum;
  bool negFreq, continuous, withParam, yLog;
  double delay;
  Curve curve;
  double tolX, tolY; // Nyquist: tolX alone
  double xmin, xmax, ymin, ymax;
};

// The delay's phase at theta: -tau w on the positive branch, +tau w on the negative one; none at
// an infinite frequency, where it is not defined.
double delayPhase(const Sampler &s, double theta) {
  if (!s.continuous || s.delay == 0 || theta >= M_PI) return 0;
  const double phi = -s.delay * std::tan(theta / 2);
  return s.negFreq ? -phi : phi;
}

// The frequency of a point at theta.
double parameterOf(const Sampler &s, double theta) {
  double v = theta;
  if (s.continuous) v = theta >= M_PI ? INFINITY : std::tan(theta / 2);
  return s.negFreq ? -v : v;
}

// The point at theta: (re, im) turned by the delay (Nyquist), or (phase + delay, magnitude)
// before unwrapping (Nichols).
void evaluate(const Sampler &s, double theta, double *x, double *y) {
  double re = 0, im = 0;
  TFEval(s.num, s.degNum, s.den, s.degDen, std::cos(theta), s.negFreq ? -std::sin(theta) : std::sin(theta), &re, &im);
  const double phi = delayPhase(s, theta);
  if (s.curve == Curve::nyquist) {
    if (phi != 0) {
      const double c = std::cos(phi), sn = std::sin(phi);
      const double r = re * c - im * sn;
      im = re * sn + im * c;
      re = r;
    }
    *x = re;
    *y = im;
  } else {
    *x = std::atan2(im, re) + phi;
    *y = std::hypot(re, im);
  }
}

// Region codes: Nyquist numbers the eight outer regions as a ring (adjacent codes differ by 1,
// or 7 across the wrap); Nichols adds an x part and a y part and compares codes for equality.
int32_t regionCode(const Sampler &s, double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return 0;
  if (s.curve == Curve::nichols)
    return (x < s.xmin ? 3 : x > s.xmax ? 6 : 0) + (y < s.ymin ? 1 : y > s.ymax ? 2 : 0);
  static constexpr int32_t ring[3][3] = {{4, 3, 2}, {5, 0, 1}, {6, 7, 8}};
  const int32_t col = x < s.xmin ? 0 : x > s.xmax ? 2 : 1;
  const int32_t row = y > s.ymax ? 0 : y < s.ymin ? 2 : 1;
  return ring[row][col];
}

bool adjacent(int32_t a, int32_t b) {
  const int32_t d = a > b ? a - b : b - a;
  return d <= 1 || d == 7;
}

// A Nichols phase brought within pi of the reference (at most 20 turns each way); a vanishing
// magnitude takes the reference itself.
double unwrapTo(double phase, double magnitude, double reference) {
  if (magnitude <= kMagnitudeFloor) return reference;
  if (std::isnan(phase) || std::isnan(reference)) return phase;
  for (int32_t k = 0; k < kUnwrapSteps && phase > reference + M_PI; ++k) phase -= 2 * M_PI;
  for (int32_t k = 0; k < kUnwrapSteps && phase < reference - M_PI; ++k) phase += 2 * M_PI;
  return phase;
}

// The stored points: x, y and parameter rows of at most p points, with the region codes of the
// last two.
struct Rows {
  double *x, *y, *par;
  int32_t p;
  int32_t count = 0;
  int32_t codeLast = 0, codePrev = 0;
  bool withParam;

  void set(int32_t i, double px, double py, double pp) {
    x[i] = px;
    y[i] = py;
    if (withParam) par[i] = pp;
  }
  // A run of points in one outside region keeps its first and last point.
  void store(double px, double py, double pp, int32_t code) {
    if ((code != 0 && code == codeLast && code == codePrev && count >= 1) || count >= p) {
      set(count - 1, px, py, pp);
      codeLast = code;
      return;
    }
    set(count++, px, py, pp);
    codePrev = codeLast;
    codeLast = code;
  }
};

// The subdivision stack: pending upper angles A, lower ends B and the probe evaluated at each A.
struct Stack {
  double *A, *B, *qx, *qy;
};

// The deviation of Q from the curve so far, for the refinement test: whether the interval of
// entry k is to be split.
bool wantsSplit(const Sampler &s, const Rows &r, int32_t k, double qx, double qy, int32_t codeQ) {
  if (k >= kStackDepth - 1 || r.count >= r.p - kReserve - k) return false;
  const double xP = r.x[r.count - 1], yP = r.y[r.count - 1];
  const bool two = r.count >= 2;
  const double xO = two ? r.x[r.count - 2] : 0, yO = two ? r.y[r.count - 2] : 0;
  bool far = false;
  if (s.curve == Curve::nyquist) {
    double m = std::fabs(xP - qx) + std::fabs(yP - qy);
    if (m > s.tolX && two)
      m = 3 * std::fabs((xP - qx) * (yO - qy) - (yP - qy) * (xO - qx)) / (std::fabs(xP - xO) + std::fabs(yP - yO));
    far = m > s.tolX;
  } else {
    const auto diff = [&s](double a, double b) { return s.yLog ? std::log(a / b) : a - b; };
    double dx = std::fabs(xP - qx), dy = std::fabs(diff(yP, qy));
    if ((dx > s.tolX || dy > s.tolY) && dx < 10 * s.tolX && dy < 10 * s.tolY && two) {
      dx = 3 * std::fabs(diff(yO, qy) * (xP - qx) - diff(yP, qy) * (xO - qx)) /
           (std::fabs(diff(yP, yO)) + (s.tolY / s.tolX) * std::fabs(xP - xO));
      dy = 0;
    }
    far = dx > s.tolX || dy > s.tolY;
  }
  return far && (codeQ == 0 || codeQ != r.codeLast);
}

// The main loop from the interval [B[0], A[0]] on: refines while the probes deviate, stores them
// and advances by the coarse step until theta1.
void mainLoop(const Sampler &s, Rows &r, Stack &st, double theta1) {
  int32_t top = 0;
  while (r.count < r.p - 3) {
    evaluate(s, st.A[top], &st.qx[top], &st.qy[top]);
    bool done = false;
    for (int32_t k = top; k >= 0; --k) {
      double qx = st.qx[k];
      const double qy = st.qy[k];
      if (s.curve == Curve::nichols) qx = unwrapTo(qx, qy, r.x[r.count - 1]);
      const int32_t code = regionCode(s, qx, qy);
      // An interval as narrow as the angles' resolution is not split: where the computed curve
      // jumps between neighbouring angles, halving would approach the jump for ever.
      const double mid = (st.B[k] + st.A[k]) / 2;
      if (mid > st.B[k] && mid < st.A[k] && wantsSplit(s, r, k, qx, qy, code)) {
        st.B[k + 1] = st.B[k];
        st.A[k + 1] = mid;
        top = k + 1;
        break;
      }
      r.store(qx, qy, parameterOf(s, st.A[k]), code);
      if (k > 0) {
        st.B[k - 1] = st.A[k];
        continue;
      }
      if (st.A[0] >= theta1) {
        done = true;
        break;
      }
      st.B[0] = st.A[0];
      st.A[0] = std::min(st.A[0] + kCoarseStep, theta1);
      top = 0;
    }
    if (done) break;
  }
}

// Nyquist only: the angle just before the curve first enters the window, whose point replaces
// point 1; the start of the main loop's first interval.
double enterWindow(const Sampler &s, Rows &r, double theta0, double theta1) {
  double x = 0, y = 0;
  const auto replaceFirst = [&](double theta) {
    r.set(0, x, y, parameterOf(s, theta));
    r.codeLast = r.codePrev = regionCode(s, x, y);
  };
  double lastOutside = theta0, h = kCoarseStep, T = theta0 + h;
  int32_t code = r.codeLast;
  bool entered = false;
  for (int32_t guard = 0; theta1 > T && guard < kMaxSearchSteps; ++guard) {
    evaluate(s, T, &x, &y);
    const int32_t c = regionCode(s, x, y);
    if (c == 0) {
      entered = true;
      break;
    }
    if (c == code || adjacent(c, code)) {
      replaceFirst(T);
      lastOutside = T;
      code = c;
      T += h;
      continue;
    }
    // The curve may have crossed the window between the two angles: look closer.
    T -= h;
    h /= 2;
    if (h < kSmallestStep) {
      T += h;
      h = kCoarseStep;
      code = c;
    }
    T += h;
  }
  if (!entered) T = theta1; // the curve never enters: approach the end
  // Approach the entry from the last outside angle Tp.
  double Tp = lastOutside;
  for (int32_t guard = 0; T - Tp > kPrecision * std::fabs(T) && guard < kMaxSearchSteps; ++guard) {
    const double a = 0.7 * Tp + 0.3 * T;
    evaluate(s, a, &x, &y);
    if (regionCode(s, x, y) == 0) break;
    Tp = a;
    replaceFirst(a);
  }
  double f = 0.5;
  for (int32_t guard = 0; (T - Tp) * f > kPrecision * std::fabs(T) && guard < kMaxSearchSteps; ++guard) {
    const double a = Tp + f * (T - Tp);
    evaluate(s, a, &x, &y);
    if (regionCode(s, x, y) != 0) {
      Tp = a;
      replaceFirst(a);
      break;
    }
    f /= 2;
  }
  return Tp;
}

int32_t emptyCurve(double *out, int32_t capacity) {
  if (capacity < 1) return 0;
  out[0] = 0;
  return 1;
}

int32_t sample(const Sampler &s, double theta0, double theta1, double *out, int32_t capacity, int32_t maxPoints) {
  int32_t p = capacity < kScratchSlots ? 0 : (capacity - kScratchSlots) / (s.withParam ? 3 : 2);
  if (p > maxPoints) p = maxPoints;
  if (p <= 4) return emptyCurve(out, capacity);
  // Angles outside [0, pi] are no part of the circle's upper half (and would stall the steps).
  const auto clamp = [](double t) { return std::isnan(t) ? 0.0 : std::min(std::max(t, 0.0), M_PI); };
  theta0 = clamp(theta0);
  theta1 = clamp(theta1);
  Rows r{out + 1, out + 1 + p, out + 1 + 2 * int64_t{p}, p, 0, 0, 0, s.withParam};
  double *scratch = out + capacity - kScratchSlots;
  Stack st{scratch, scratch + kStackDepth, scratch + 2 * kStackDepth, scratch + 3 * kStackDepth};

  double x = 0, y = 0;
  evaluate(s, theta0, &x, &y);
  if (s.curve == Curve::nichols && theta0 == 0) {
    double re = 0, im = 0;
    TFEval(s.num, s.degNum, s.den, s.degDen, 1, 0, &re, &im);
    x = re >= 0 ? 0 : M_PI;
  }
  r.set(0, x, y, parameterOf(s, theta0));
  r.count = 1;
  double start = theta0;
  if (s.curve == Curve::nyquist) {
    r.codeLast = r.codePrev = regionCode(s, x, y);
    if (r.codeLast != 0) start = enterWindow(s, r, theta0, theta1);
    st.B[0] = start;
    st.A[0] = std::min(start + kCoarseStep, theta1);
  } else {
    r.codeLast = r.codePrev = 0;
    st.B[0] = start;
    st.A[0] = start + kCoarseStep;
  }
  mainLoop(s, r, st, theta1);

  // The point at theta1 closes the curve.
  evaluate(s, theta1, &x, &y);
  if (s.curve == Curve::nichols) {
    const double previous = r.x[r.count - 1];
    const bool noPhase = y <= kMagnitudeFloor || (s.continuous && s.delay != 0 && theta1 >= M_PI);
    x = noPhase ? previous : unwrapTo(x, y, previous);
  }
  if (r.count < p) ++r.count;
  r.set(r.count - 1, x, y, parameterOf(s, theta1));

  const int32_t n = r.count;
  out[0] = n;
  std::memmove(out + 1 + n, r.y, sizeof(double) * n);
  if (s.withParam) std::memmove(out + 1 + 2 * int64_t{n}, r.par, sizeof(double) * n);
  return (s.withParam ? 3 : 2) * n + 1;
}

// A continuous model on the unit circle: s = (z - 1)/(z + 1), both polynomials of the larger
// degree, kept at the top of out (denominator, numerator, the substitution's work downwards).
// The sampler gets the capacity below them; false when they do not fit.
bool substitute(const double *den, int32_t degDen, const double *num, int32_t degNum, double *out, int32_t capacity,
                Sampler *s, int32_t *rest) {
  const int32_t N = std::max(degDen, degNum);
  const int64_t size = N + 1;
  if (capacity < 3 * size + 1) return false;
  double *denZ = out + capacity - size, *numZ = denZ - size, *work = numZ - size;
  // No normalisation: the leading coefficient vanishes for a pole at s = 1.
  if (degNum <= degDen) SubstRat(num, degNum, den, degDen, 1, -1, 1, 1, 0, numZ, denZ, work);
  else SubstRat(den, degDen, num, degNum, 1, -1, 1, 1, 0, denZ, numZ, work); // an improper model
  s->den = denZ;
  s->num = numZ;
  s->degDen = s->degNum = N;
  *rest = static_cast<int32_t>(capacity - 3 * size);
  return true;
}

double angleOf(double w) { return 2 * std::atan(w); }

} // namespace

int32_t ZRDNyquist(const double *den, int32_t degDen, const double *num, int32_t degNum, uint8_t negFreq,
                   double theta0, double theta1, double tol, uint8_t withParam, double xmin, double xmax, double ymin,
                   double ymax, double *out, int32_t capacity, int32_t maxPoints) {
  const Sampler s{den,  num,   degDen, degNum, negFreq != 0, false, withParam != 0, false, 0, Curve::nyquist,
                  tol,  tol,   xmin,   xmax,   ymin,         ymax};
  return sample(s, theta0, theta1, out, capacity, maxPoints);
}

int32_t ZRNyquist(const double *den, int32_t degDen, const double *num, int32_t degNum, double delay, uint8_t negFreq,
                  double w0, double w1, double tol, uint8_t withParam, double xmin, double xmax, double ymin,
                  double ymax, double *out, int32_t capacity, int32_t maxPoints) {
  Sampler s{den, num, degDen, degNum, negFreq != 0, true, withParam != 0, false, delay, Curve::nyquist,
            tol, tol, xmin,   xmax,   ymin,         ymax};
  int32_t rest = 0;
  if (!substitute(den, degDen, num, degNum, out, capacity, &s, &rest)) return emptyCurve(out, capacity);
  return sample(s, angleOf(w0), w1 == 0 ? M_PI : angleOf(w1), out, rest, maxPoints);
}

int32_t ZRDNichols(const double *den, int32_t degDen, const double *num, int32_t degNum, uint8_t negFreq,
                   double theta0, double theta1, double tolX, double tolY, uint8_t yLog, uint8_t withParam,
                   double xmin, double xmax, double ymin, double ymax, double *out, int32_t capacity,
                   int32_t maxPoints) {
  const Sampler s{den,  num,  degDen, degNum, negFreq != 0, false, withParam != 0, yLog != 0, 0, Curve::nichols,
                  tolX, tolY, xmin,   xmax,   ymin,         ymax};
  return sample(s, theta0, theta1, out, capacity, maxPoints);
}

int32_t ZRNichols(const double *den, int32_t degDen, const double *num, int32_t degNum, double delay, uint8_t negFreq,
                  double w0, double w1, double tolX, double tolY, uint8_t yLog, uint8_t withParam, double xmin,
                  double xmax, double ymin, double ymax, double *out, int32_t capacity, int32_t maxPoints) {
  Sampler s{den,  num,  degDen, degNum, negFreq != 0, true, withParam != 0, yLog != 0, delay, Curve::nichols,
            tolX, tolY, xmin,   xmax,   ymin,         ymax};
  int32_t rest = 0;
  if (!substitute(den, degDen, num, degNum, out, capacity, &s, &rest)) return emptyCurve(out, capacity);
  return sample(s, angleOf(w0), w1 == 0 ? M_PI : angleOf(w1), out, rest, maxPoints);
}
