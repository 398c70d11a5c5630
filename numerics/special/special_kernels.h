// Scalar kernels of the special functions that the element-wise language functions, the
// probability distributions and the combinatorial functions share. They are plain functions of
// doubles with no state; out-of-domain arguments give NaN or an infinity, never a trap.
// Internal to numerics/special/.
#pragma once

#include <cstdint>

// erf(x), or erfc(x) when complement is nonzero.
double sfErf(double x, int32_t complement);
// erfcx(x) = e^(x^2) erfc(x) for x >= 0, which falls as 1/(x sqrt(pi)) where erfc underflows.
double sfErfcx(double x);
// The x with erf(x) = y: +-Inf at +-1, NaN beyond.
double sfErfInv(double y);
// The x with erfc(x) = q, to the relative accuracy of q also where 1 - q rounds to 1: +Inf at
// 0, -Inf at 2, NaN outside [0, 2].
double sfErfcInv(double q);
// Gamma(x), or x! = Gamma(x + 1) rounded to an integer when factorial is nonzero (NaN for a
// negative or non-integral x). At the whole numbers 1 .. 171 Gamma is the factorial of the one
// below, correctly rounded (exact up to 22!, the last factorial a double holds), and so is x!.
// Below 0 by the reflection, also near the poles and down to the subnormal doubles (0 from
// where the value lies below them, about -185).
double sfGamma(double x, int32_t factorial);
// ln Gamma(x) for x >= 0 to a few units in its last place, also next to its zeros at 1 and 2
// (relative to its small value there) and for x tiny or near 2.56e305, past which it is +Inf;
// 0 and +Inf give +Inf, a negative x NaN.
double gammaln(double x);
// The regularised lower incomplete gamma function P(a, x) for every a >= 0 and x >= 0 (NaN for
// negative or NaN arguments); 1, or 0 for a NaN or infinite x, which the iterations cannot reach.
int32_t sfGammaInc(double a, double x, double *result);
// P(a, x) and Q(a, x) = 1 - P(a, x) together, the smaller of the two to its own relative
// accuracy (the tails of the gamma distribution); results as sfGammaInc.
int32_t sfGammaIncPair(double a, double x, double *lower, double *upper);
// B(a, b); NaN for a negative argument.
double sfBeta(double a, double b);
// ln(1 + m) - m for m > -1, to its own relative accuracy also for small |m|.
double sfLogOnePlusMinus(double m);
// ln Gamma(a) - ((a - 1/2) ln a - a + ln sqrt(2 pi)), Stirling's remainder, for a >= 10.
double sfStirlingRemainder(double a);

// The regularised incomplete beta function I_x(a, b); 1, or 0 when the continued fraction does
// not converge. NaN (success) for x outside [0, 1].
int32_t sfnBetaInc(double x, double a, double b, double *result);
// I_x(a, b) and 1 - I_x(a, b) together, the smaller to its own relative accuracy, with y = 1 - x
// given as well (formed by the caller without rounding away its digits when x is near 1).
int32_t sfnBetaIncPair(double x, double y, double a, double b, double *lower, double *upper);
// The inverse of I_x(a, b) in x: 0 at p = 0, 1 at p = 1, NaN for p outside [0, 1] or a
// negative parameter; 1, or 0 without convergence.
int32_t sfnBetaICDF(double p, double a, double b, double *result);
// The same with 1 - x as well (*rest), each to its own relative accuracy: the smaller tail is
// the one solved for.
int32_t sfnBetaICDFPair(double p, double a, double b, double *x, double *rest);
// The inverse of the gamma distribution's cdf; 1, or 0 without convergence.
int32_t sfnGammaICDF(double p, double k, double theta, double *result);
