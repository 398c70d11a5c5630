// Kernels of linear time-invariant models: conversions between continuous and discrete time and
// between transfer-function and state-space form, frequency and time responses with their
// automatic spans, and gain and phase margins. The language functions c2dm, d2cm, ss2tf, tf2ss,
// margin and dmargin call them, and so do the control-design plots.
//
// Conventions (with those of numerics/linalg/dense_kernels.h):
// - A polynomial is deg+1 doubles, highest power first, passed with its degree. A transfer
//   function is (num, degNum) over (den, degDen) with den[0] != 0 and degNum <= degDen: the
//   callers ensure both, no kernel tests them.
// - A state-space model is row-major: A n x n, B n x m, C p x n, D p x m.
// - Ts is the sampling period; kernels do not test it.
// - Results and scratch are the caller's, in the sizes the *WorkSize helpers below give (in
//   doubles). No kernel allocates or reports a size error; a zero den[0] or a singular system
//   gives infinite or NaN coefficients.
// - Kernels that search roots or eigenvalues answer kRootsFailed
//   (numerics/polynomials/polynomial_kernels.h) when that search did not converge: the callers
//   report "Algorithm does not converge" (9).
#pragma once

#include <algorithm>
#include <cstdint>

// ---- Conversions --------------------------------------------------------------------------------

// ---- Time scale ---------------------------------------------------------------------------------

// A model whose time is scaled (poles p/s) has coefficients of every magnitude, which pole
// searches and exponentials handle badly; the kernels work on the model with its time scale
// taken out by a power of two, which is exact.
//
// The exponent e of the power of two nearest the size of the roots of den (degree n):
// round(max_k log2|den[k]/den[0]| / k) over the nonzero den[k], k >= 1; 0 when there are none.
int32_t RootScaleExponent(const double *den, int32_t n);
// numOut (degNum+1) and denOut (n+1) <- num(2^e x) and den(2^e x), both scaled by one power of
// two so that |denOut[0]| lies in [1, 2): the transfer function G(2^e x), whose poles are those
// of num/den over 2^e. Each coefficient is scaled by one exact ldexp.
void ScaleTimeOfTransferFunction(const double *num, int32_t degNum, const double *den, int32_t n, int32_t e,
                                 double *numOut, double *denOut);

// Zero-order hold of num/den: denD degDen+1 coefficients (monic), numD degDen+1 when
// degNum = degDen, else degDen (numD may be null: denominator only). The numerator is
// interpolated from the discretised realisation, never formed as a difference of characteristic
// polynomials. The result of the denominator's characteristic polynomial (1 when its
// eigenvalues paired up as conjugates, else 0), or kRootsFailed.
int32_t ContToDiscreteZOH(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts, double *numD,
                          double *denD, double *work);
inline int64_t ContToDiscreteZOHWorkSize(int32_t degDen) {
  const int64_t N = degDen + 1;
  return 5 * N * N + N;
}

// The controller realisation (A, e1, c, d) of G(2^e s) = num(2^e s)/den(2^e s), the time scale
// 2^e of den taken out (RootScaleExponent), with A balanced by a diagonal similarity of powers
// of two: A n x n, c n values, d one. Its response at time t/2^e is that of num/den at t (its
// hold equivalent with the period 2^e Ts is that of num/den with Ts). The time factor 2^e.
double BalancedRealisation(const double *num, int32_t degNum, const double *den, int32_t n, double *A, double *c,
                           double *d, double *work);
inline int64_t BalancedRealisationWorkSize(int32_t degNum, int32_t n) {
  return static_cast<int64_t>(n) + degNum + n + 2;
}

// Zero-order hold of num/den as a discrete state-space model x' = Phi x + Gamma u,
// y = c x + d u with degDen states: the controller realisation balanced by powers of two, then
// discretised. Phi degDen x degDen, Gamma and c degDen values, d one. A response simulated from
// it keeps its accuracy where the coefficients of the discrete transfer function would not
// (high orders, small gains, multiple poles).
void ContToDiscreteZOHRealisation(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts,
                                  double *Phi, double *Gamma, double *c, double *d, double *work);
inline int64_t ContToDiscreteZOHRealisationWorkSize(int32_t degDen) {
  const int64_t N = degDen + 1;
  return 4 * N * N + N;
}

// First-order (triangle) hold of num/den: numD and denD degDen+1 coefficients each. As
// ContToDiscreteZOH for the result.
int32_t ContToDiscreteFOH(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts, double *numD,
                          double *denD, double *work);
inline int64_t ContToDiscreteFOHWorkSize(int32_t degDen) {
  const int64_t n = degDen;
  return std::max(n * n + 4 * n + 1, 4 * (n + 2) * (n + 2) + n + 2) + 2 * n * n + 3 * n + 2;
}

// Matched pole-zero mapping of num/den: denD degDen+1 coefficients; numD (may be null) degDen
// when degNum < degDen, else degNum+1. The gain at z = 1 equals the continuous gain at s = 0;
// with k integrators (less zeros at s = 0), s^k G(s) at s = 0 equals (z - 1)^k Gd(z) / Ts^k at
// z = 1. 1, kRootsFailed, or kNoFiniteMatch when that gain has no finite value (a pole that maps
// onto z = 1 without being at s = 0).
constexpr int32_t kNoFiniteMatch = -2;
int32_t ContToDiscreteZPMap(const double *num, int32_t degNum, const double *den, int32_t degDen, double Ts,
                            double *numD, double *denD, double *work);
inline int64_t ContToDiscreteZPMapWorkSize(int32_t degDen) {
  const int64_t n = degDen;
  return n * n + 4 * n + 1;
}

// out (deg+extra+1, monic) <- the polynomial whose roots are e^(Ts*r) for the roots r of p, and
// extra roots at -1. The result of PolyComplex, or kRootsFailed. work: 3(deg+extra) + 1 + deg^2
// + deg doubles.
int32_t PolyMapZeros(const double *p, int32_t deg, int32_t extra, double Ts, double *out, double *work);

// Substitutes the variable of num/den by (a*z + b)/(c*z + d): numOut and denOut (each may be null)
// receive degDen+1 coefficients of (c*z + d)^degDen times num and den at that point. With
// normalise, both are divided by denOut[0] (made exactly 1) unless that is zero. work: degDen+1
// doubles; it may be den itself (den is then destroyed), since each den[i] is read before the
// work element of the same index is written.
void SubstRat(const double *num, int32_t degNum, const double *den, int32_t degDen, double a, double b, double c,
              double d, int32_t normalise, double *numOut, double *denOut, double *work);

// Zero-order hold of (A, B): Phi (n x n) and Gamma (n x m).
void SSContToDiscreteZOH(const double *A, const double *B, int32_t n, int32_t m, double Ts, double *Phi, double *Gamma,
                         double *work);
inline int64_t SSContToDiscreteZOHWorkSize(int32_t n, int32_t m) {
  const int64_t N = static_cast<int64_t>(n) + m;
  return 4 * N * N + N;
}

// First-order hold of (A, B, C, D; D required): Phi (n x n), Gamma (n x m), Dd (p x m). When x
// (n) is given, it is corrected in place for a simulation that starts with the input u (m).
void SSContToDiscreteFOH(const double *A, const double *B, const double *C, const double *D, int32_t n, int32_t m,
                         int32_t p, double Ts, double *Phi, double *Gamma, double *Dd, double *work, double *x,
                         const double *u);
inline int64_t SSContToDiscreteFOHWorkSize(int32_t n, int32_t m) {
  const int64_t N = static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m);
  return 4 * N * N + N;
}

// Controller canonical realisation of num (p rows of degNum+1) over den: A (n x n), B (n x 1),
// C (p x n), D (p x 1) with n = degDen; B, C and D may be null.
void Tf2Ss(const double *num, int32_t degNum, int32_t p, const double *den, int32_t degDen, double *A, double *B,
           double *C, double *D);

// num (degree+1 coefficients) <- det([zI - A, b; -c, d]) = det(zI - A)(c (zI - A)^-1 b + d), the
// numerator of the model (A, b, c, d) with one input and one output, which must have at most
// that degree. It is evaluated, with A balanced and reduced to Hessenberg form, at degree+1
// points of each circle |z| = 2^k for the circles' exponents k, and each coefficient is read off
// the circle where its term weighs most: the unit circle serves a discrete model, circles
// through the poles a continuous one. A, b and c are overwritten.
void StateSpaceNumerator(double *A, double *b, double *c, double d, int32_t n, int32_t degree,
                         const int *radiusExponents, int32_t circles, double *num, double *work);
inline int64_t StateSpaceNumeratorWorkSize(int32_t n) {
  const int64_t N = static_cast<int64_t>(n) + 1;
  return 2 * N * N + 3 * N;
}

// Transfer functions from input iu (0-based) to each of the p outputs: denOut (n+1) and numOut
// (may be null) p rows of n+1 coefficients with D, of n without (D null: no direct term); the
// numerators by StateSpaceNumerator, their leading coefficients exactly zero where the model's
// leading Markov parameters are. The result of the denominator's characteristic polynomial, or
// kRootsFailed.
int32_t SsToTf(const double *A, const double *B, const double *C, const double *D, int32_t iu, int32_t n, int32_t m,
               int32_t p, double *work, double *numOut, double *denOut);
inline int64_t SsToTfWorkSize(int32_t n) {
  const int64_t square = static_cast<int64_t>(n) * n, twice = 2 * static_cast<int64_t>(n);
  return square + twice + std::max(2 * twice + 1, StateSpaceNumeratorWorkSize(n));
}

// ---- Responses ----------------------------------------------------------------------------------

// num/den at s = re + i*im. A denominator of exactly zero gives num/0 (an infinity, NaN for
// 0/0) with a zero imaginary part when the numerator is real, else NaN for both.
void TFEval(const double *num, int32_t degNum, const double *den, int32_t degDen, double re, double im, double *outRe,
            double *outIm);

// Automatic frequency span of a response plot from the poles (logScale nonzero for a
// logarithmic axis). 1, or kRootsFailed when the pole search did not converge: the span is then
// the default [1, 10] (which a state-space plot keeps; a transfer-function one reports 9).
int32_t CalcInterestingFreqRange(const double *den, int32_t degDen, int32_t logScale, double *work, double *wmin,
                                 double *wmax);
int32_t CalcInterestingFreqSSRange(const double *A, int32_t n, int32_t logScale, double *work, double *wmin,
                                   double *wmax);

// Automatic end time of a time response (continuous, or discrete with period Ts) from the poles.
// Results as for the frequency spans, the default being 10.
int32_t CalcInterestingTimeRange(const double *den, int32_t degDen, double *work, double *tmax);
int32_t CalcInterestingDiscreteTimeRange(const double *den, int32_t degDen, double Ts, double *work, double *tmax);
int32_t CalcInterestingTimeSSRange(const double *A, int32_t n, double *work, double *tmax);
int32_t CalcInterestingDTimeSSRange(const double *A, int32_t n, double Ts, double *work, double *tmax);
inline int64_t CalcInterestingRangeWorkSize(int32_t degDen) {
  const int64_t n = degDen;
  return 3 * n + 1 + n * n + n;
}
inline int64_t CalcInterestingSSRangeWorkSize(int32_t n) {
  return static_cast<int64_t>(n) * n + 3 * static_cast<int64_t>(n);
}

// C*(sI - A)^-1*B + D at s = sigma + i*omega for one input: B n values, D p values or null;
// outRe, outIm p values each.
void FreqRespSS(const double *A, const double *B, const double *C, const double *D, int32_t n, int32_t p, double sigma,
                double omega, double *outRe, double *outIm, double *work);
inline int64_t FreqRespSSWorkSize(int32_t n, int32_t p) {
  return 2 * static_cast<int64_t>(n) * n + 2 * static_cast<int64_t>(p) * n + (n + 1) / 2;
}

// sv (m) <- the singular values of the p x m matrix C*(sI - A)^-1*B + D (D may be null) at
// s = sigma + i*omega. The result of SvdComplex: 1, or 0 when it did not converge.
int32_t SigmaRespSS(const double *A, const double *B, const double *C, const double *D, int32_t n, int32_t m,
                    int32_t p, double sigma, double omega, double *sv, double *work);
inline int64_t SigmaRespSSWorkSize(int32_t n, int32_t m, int32_t p) {
  const int64_t pm = static_cast<int64_t>(p) * m, nn = static_cast<int64_t>(n) * n;
  return 2 * std::max(pm, nn) + std::max(2 * static_cast<int64_t>(p) * n + n, 4 * pm + 5 * static_cast<int64_t>(m) + 1);
}

// ---- Stability margins --------------------------------------------------------------------------

// Gain and phase margins of the loop num/den under unity negative feedback, discrete (angles in
// radians per sample, 0 .. pi) or continuous (frequencies in rad/s, +Inf for infinite frequency).
// gm[0] < 1 < gm[1] bound the interval of gain factors k around 1 for which the closed loop with
// k num/den is stable: each end is the nearest gain on its side of 1 at which a root of the closed
// loop reaches the stability boundary (0 for a pole of the loop on it), at the frequency wgm where
// it does (NaN for a discrete closed loop whose degree drops there: a root through infinity); an
// end that does not exist is -Inf or Inf, at the frequency where num/den vanishes on the
// boundary, else at 0 for the lower end and at the boundary's end (pi, or +Inf) for the upper.
// pm is the smallest phase margin in radians over every gain crossover, at the frequency wpm
// (pm 10 and wpm 0 when there is none). 1 when the closed loop is stable, else 0 with every
// output untouched; a coefficient that is not a finite number makes every output NaN (result 1).
int32_t CalcDMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                     double gm[2], double wgm[2], double *work);
int32_t CalcMargins(const double *den, int32_t degDen, const double *num, int32_t degNum, double *pm, double *wpm,
                    double gm[2], double wgm[2], double *work);
inline int64_t CalcDMarginsWorkSize(int32_t degDen) { return 14 * (static_cast<int64_t>(degDen) + 1); }
inline int64_t CalcMarginsWorkSize(int32_t degDen) { return 14 * (static_cast<int64_t>(degDen) + 1); }
