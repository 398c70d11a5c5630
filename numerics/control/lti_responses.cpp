// Point responses of LTI models and the automatic spans of response plots.
//
// TFEval evaluates a rational function with one complex Horner pass per polynomial and Smith's
// scaled division; it is called for every point of every frequency curve and by the margin
// sweep. FreqRespSS and SigmaRespSS solve with sI - A for one complex frequency. The spans come
// from the poles: roots of the denominator or eigenvalues of A, copied first because both
// searches destroy their input; work is laid out as re (count), im (count), then the copy (the
// state-space forms keep the eigenvalue search's integers in front, the transfer-function forms
// the companion matrix of the roots' second search after).
#include <algorithm>
#include <cmath>
#include <limits>

#include "builtins/builtins.h"
#include "numerics/control/lti_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/linalg/svd_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"

namespace {

inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

// The span and end time that a plot takes when the poles tell nothing.
constexpr double kDefaultWmin = 1, kDefaultWmax = 10, kDefaultTmax = 10;
// A pole adds to the end time unless it is zero to within the rounding of the pole search: its
// modulus (a discrete pole's |log z|) at most this fraction of the largest modulus (of 1).
constexpr double kPoleNoise = 64 * 2.220446049250313e-16;
// A discrete response ends within this many periods (it is drawn sample by sample).
constexpr double kMaxPeriods = 1e6;

// The poles of a model, found in the work array: 1, or kRootsFailed.
struct Poles {
  const double *re = nullptr, *im = nullptr;
  int32_t count = 0;
};

// The Laguerre search first; where it gives up (on a cluster of many equal poles, as the hold
// equivalent of a multiple pole has near z = 1), the eigenvalues of the balanced companion
// matrix, whose iteration converges there, from a fresh copy (the search deflated the first).
// A continuous model's poles are searched as those of den(2^e s), whose roots are of size 1, and
// scaled back by 2^e: exact, and the searches' tolerances then hold at every time scale. (A
// discrete model's poles are searched as they are: their place relative to the unit circle is
// what counts.)
int32_t rootsOf(const double *den, int32_t degDen, bool continuous, double *work, Poles *poles) {
  double *re = work, *im = work + degDen, *copy = work + 2 * static_cast<int64_t>(degDen);
  double *companion = copy + degDen + 1;
  *poles = {re, im, degDen};
  const int32_t e = continuous ? RootScaleExponent(den, degDen) : 0;
  double unusedNum = 0;
  ScaleTimeOfTransferFunction(den, 0, den, degDen, e, &unusedNum, copy);
  int32_t found = RootsReal(copy, degDen, re, im);
  if (found == kRootsFailed) {
    ScaleTimeOfTransferFunction(den, 0, den, degDen, e, &unusedNum, copy);
    found = RootsEigReal(copy, degDen, re, im, companion);
  }
  if (found == kRootsFailed) return kRootsFailed;
  for (int32_t k = 0; k < degDen; ++k) {
    re[k] = std::ldexp(re[k], e);
    im[k] = std::ldexp(im[k], e);
  }
  return 1;
}

// The eigenvalues of A over 2^e, with 2^e the power of two of its largest entry, scaled back.
int32_t eigenvaluesOf(const double *A, int32_t n, double *work, Poles *poles) {
  int32_t *perm = reinterpret_cast<int32_t *>(work);
  double *re = work + n, *im = re + n, *copy = im + n;
  const int64_t square = static_cast<int64_t>(n) * n;
  double largest = 0;
  for (int64_t k = 0; k < square; ++k) largest = std::max(largest, std::fabs(A[k]));
  const int32_t e = largest > 0 && std::isfinite(largest) ? std::ilogb(largest) : 0;
  for (int64_t k = 0; k < square; ++k) copy[k] = std::ldexp(A[k], -e);
  *poles = {re, im, n};
  if (!EigReal(copy, n, perm, re, im)) return kRootsFailed;
  for (int32_t k = 0; k < n; ++k) {
    re[k] = std::ldexp(re[k], e);
    im[k] = std::ldexp(im[k], e);
  }
  return 1;
}

// Step 5 of the frequency span: at most four decades on a logarithmic axis; from 0 on a linear
// axis when the span exceeds a decade.
void limitSpan(int32_t logScale, double *wmin, double *wmax) {
  const double ratio = std::fabs(*wmax / *wmin);
  if (logScale) {
    if (ratio > 1e4) *wmin = *wmax / 1e4;
  } else if (ratio > 10) {
    *wmin = 0;
  }
}

// Steps 3 and 4: the span from the smallest and largest squared pole modulus.
void spanOfPoles(const Poles &poles, double *wmin, double *wmax) {
  double smallest = 1e30, largest = 0;
  for (int32_t k = 0; k < poles.count; ++k) {
    const double m2 = poles.re[k] * poles.re[k] + poles.im[k] * poles.im[k];
    smallest = std::min(smallest, m2);
    largest = std::max(largest, m2);
  }
  if (largest == 0) {
    *wmax = 10;
    *wmin = smallest;
  } else if (poles.count > 6 && largest > 1e12) {
    *wmax = 1e6;
    *wmin = 0;
  } else {
    *wmin = std::sqrt(smallest) / 10;
    *wmax = std::sqrt(largest) * 10;
  }
}

// How a pole enters the end time: its squared modulus, or that of log(z)/Ts for a discrete one.
enum class TimeMeasure { continuous, discrete };

// The sum of 10/|p| over the poles that are not zero: a continuous pole p, or log(z)/Ts for a
// discrete one. Every pole counts however slow, so the span scales with the model's time; only
// a discrete response is limited, to kMaxPeriods samples.
double endTimeOfPoles(const Poles &poles, TimeMeasure kind, double Ts) {
  // Moduli, not their squares, which would underflow for the slow poles of a fast time scale.
  const auto rateOf = [&](int32_t k) {
    const double x = poles.re[k], y = poles.im[k];
    if (kind == TimeMeasure::continuous) return std::hypot(x, y);
    return std::hypot(std::log(std::hypot(x, y)), std::atan2(y, x)) / Ts;
  };
  double floor = kPoleNoise / Ts;
  if (kind == TimeMeasure::continuous) {
    double largest = 0;
    for (int32_t k = 0; k < poles.count; ++k) {
      const double rate = rateOf(k);
      if (std::isfinite(rate)) largest = std::max(largest, rate);
    }
    floor = kPoleNoise * largest;
  }
  double tmax = 0;
  for (int32_t k = 0; k < poles.count; ++k) {
    const double rate = rateOf(k);
    if (rate > floor) tmax += 10 / rate;
  }
  if (kind == TimeMeasure::discrete) return std::min(tmax, kMaxPeriods * Ts);
  return std::min(tmax, std::numeric_limits<double>::max());
}

int32_t transferFunctionEndTime(const double *den, int32_t degDen, TimeMeasure kind, double Ts, double *work,
                                double *tmax) {
  *tmax = kDefaultTmax;
  if (degDen == 0) return 1;
  Poles poles;
  if (rootsOf(den, degDen, kind == TimeMeasure::continuous, work, &poles) == kRootsFailed) return kRootsFailed;
  *tmax = endTimeOfPoles(poles, kind, Ts);
  return 1;
}

int32_t stateSpaceEndTime(const double *A, int32_t n, TimeMeasure kind, double Ts, double *work, double *tmax) {
  *tmax = kDefaultTmax;
  if (n <= 0) return 1;
  Poles poles;
  if (eigenvaluesOf(A, n, work, &poles) == kRootsFailed) return kRootsFailed;
  *tmax = endTimeOfPoles(poles, kind, Ts);
  return 1;
}

// Steps 1 to 3 of FreqRespSS: X (p x n, complex planes) <- C*(sI - A)^-1 with M = sI - A in
// work[0 .. 2n^2-1] and perm the n words after X.
void solveWithResolvent(const double *A, const double *C, int32_t n, int32_t p, double sigma, double omega,
                        double *work, double *X) {
  const int64_t square = static_cast<int64_t>(n) * n, pn = static_cast<int64_t>(p) * n;
  double *Mre = work, *Mim = work + square;
  for (int64_t k = 0; k < square; ++k) {
    Mre[k] = -A[k];
    Mim[k] = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    Mre[at(i, i, n)] += sigma;
    Mim[at(i, i, n)] = omega;
  }
  std::copy_n(C, pn, X);
  std::fill_n(X + pn, pn, 0.0);
  DivComplexMatrix(work, X, n, p, reinterpret_cast<uint32_t *>(X + 2 * pn));
}

} // namespace

void TFEval(const double *num, int32_t degNum, const double *den, int32_t degDen, double re, double im, double *outRe,
            double *outIm) {
  const auto horner = [re, im](const double *p, int32_t deg, double *vr, double *vi) {
    double r = p[0], i = 0;
    for (int32_t k = 1; k <= deg; ++k) {
      const double t = r * re - i * im + p[k];
      i = r * im + i * re;
      r = t;
    }
    *vr = r;
    *vi = i;
  };
  double Nr = 0, Ni = 0, Dr = 0, Di = 0;
  horner(num, degNum, &Nr, &Ni);
  horner(den, degDen, &Dr, &Di);
  if (std::fabs(Dr) > std::fabs(Di)) {
    const double r = Di / Dr, t = Dr + Di * r;
    *outRe = (Nr + Ni * r) / t;
    *outIm = (Ni - Nr * r) / t;
  } else if (Di != 0) {
    const double r = Dr / Di, t = Dr * r + Di;
    *outRe = (Nr * r + Ni) / t;
    *outIm = (Ni * r - Nr) / t;
  } else if (Ni == 0) {
    *outRe = Nr / Dr;
    *outIm = 0;
  } else {
    *outRe = *outIm = Dr / Dr;
  }
}

int32_t CalcInterestingFreqRange(const double *den, int32_t degDen, int32_t logScale, double *work, double *wmin,
                                 double *wmax) {
  *wmin = kDefaultWmin;
  *wmax = kDefaultWmax;
  if (degDen > 0) {
    Poles poles;
    if (rootsOf(den, degDen, true, work, &poles) == kRootsFailed) return kRootsFailed;
    spanOfPoles(poles, wmin, wmax);
  }
  limitSpan(logScale, wmin, wmax);
  return 1;
}

int32_t CalcInterestingFreqSSRange(const double *A, int32_t n, int32_t logScale, double *work, double *wmin,
                                   double *wmax) {
  *wmin = kDefaultWmin;
  *wmax = kDefaultWmax;
  if (n > 0) {
    Poles poles;
    if (eigenvaluesOf(A, n, work, &poles) == kRootsFailed) return kRootsFailed;
    spanOfPoles(poles, wmin, wmax);
  }
  limitSpan(logScale, wmin, wmax);
  return 1;
}

int32_t CalcInterestingTimeRange(const double *den, int32_t degDen, double *work, double *tmax) {
  return transferFunctionEndTime(den, degDen, TimeMeasure::continuous, 1, work, tmax);
}

int32_t CalcInterestingDiscreteTimeRange(const double *den, int32_t degDen, double Ts, double *work, double *tmax) {
  return transferFunctionEndTime(den, degDen, TimeMeasure::discrete, Ts, work, tmax);
}

int32_t CalcInterestingTimeSSRange(const double *A, int32_t n, double *work, double *tmax) {
  return stateSpaceEndTime(A, n, TimeMeasure::continuous, 1, work, tmax);
}

int32_t CalcInterestingDTimeSSRange(const double *A, int32_t n, double Ts, double *work, double *tmax) {
  return stateSpaceEndTime(A, n, TimeMeasure::discrete, Ts, work, tmax);
}

void FreqRespSS(const double *A, const double *B, const double *C, const double *D, int32_t n, int32_t p, double sigma,
                double omega, double *outRe, double *outIm, double *work) {
  const int64_t pn = static_cast<int64_t>(p) * n;
  double *X = work + 2 * static_cast<int64_t>(n) * n;
  solveWithResolvent(A, C, n, p, sigma, omega, work, X);
  for (int32_t r = 0; r < p; ++r) {
    double sr = D ? D[r] : 0, si = 0;
    for (int32_t j = 0; j < n; ++j) {
      sr += X[at(r, j, n)] * B[j];
      si += X[pn + at(r, j, n)] * B[j];
    }
    outRe[r] = sr;
    outIm[r] = si;
  }
}

int32_t SigmaRespSS(const double *A, const double *B, const double *C, const double *D, int32_t n, int32_t m,
                    int32_t p, double sigma, double omega, double *sv, double *work) {
  const int64_t pn = static_cast<int64_t>(p) * n, pm = static_cast<int64_t>(p) * m;
  double *X = work + 2 * std::max(pm, static_cast<int64_t>(n) * n);
  solveWithResolvent(A, C, n, p, sigma, omega, work, X);
  // G over the start of work, where sI - A is no longer needed.
  double *Gre = work, *Gim = work + pm;
  for (int32_t r = 0; r < p; ++r)
    for (int32_t k = 0; k < m; ++k) {
      double sr = D ? D[at(r, k, m)] : 0, si = 0;
      for (int32_t j = 0; j < n; ++j) {
        sr += X[at(r, j, n)] * B[at(j, k, m)];
        si += X[pn + at(r, j, n)] * B[at(j, k, m)];
      }
      Gre[at(r, k, m)] = sr;
      Gim[at(r, k, m)] = si;
    }
  return SvdComplex(Gre, Gim, p, m, sv, X);
}
