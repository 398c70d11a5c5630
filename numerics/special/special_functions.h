// Bodies of the special-function table: special functions, probability distributions,
// number-theoretic and elliptic functions. Each follows the extension calling convention
// (arguments on the value stack, the result left in their place) and selects its variant by
// the user data of its record. Internal to numerics/special/.
#pragma once

#include "runtime/krn.h"

// erf (1), erfc (2), erfinv (3).
int32_t XF_Erf(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_nthroot(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// gamma (1), gammaln (2), factorial (3).
int32_t XF_Gamma(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_GammaInc(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// beta (1), betaln (2).
int32_t XF_Beta(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// pdf ('p'), cdf ('c'), icdf ('i').
int32_t XF_df(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// A kernel of three operands (its address is the user data) applied element-wise.
int32_t XF_SpecFn3(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

int32_t XF_NChooseK(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Factor(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// gcd ('d'), lcm ('m').
int32_t XF_GCD(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Diln(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_hypot(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// ellipam ('a'), ellipj ('j').
int32_t XF_Ellipj(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// ellipe ('e'), ellipf ('f').
int32_t XF_Ellipfe(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Ellipke(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// The kernel type that XF_SpecFn3 applies: 1 on success, 0 on failure.
typedef int32_t (*SpecFn3Kernel)(double x, double a, double b, double *result);
