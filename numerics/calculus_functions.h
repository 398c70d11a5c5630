// The extension functions of the calculus table (internal to numerics/): transforms,
// interpolation, ODE solvers, quadrature, function application, zero finding and minimisation.
// Those that call user functions follow the re-entry protocol: they are called again with
// nargin = -(results + 1) and keep all their state on the value stack.
#pragma once

#include "runtime/krn.h"

struct KRNOptDescr;

int32_t XF_Fft(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Fftn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Interp1(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_InterpN(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quad(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_OptimSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_FZero(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_FMin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_FMinSearch(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Apply(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Map(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_FEvalX(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_OdeSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Ode(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
