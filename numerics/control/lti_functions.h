// The extension-function bodies of the LTI table (numerics/control/lti_table.cpp): conversions of
// transfer-function and state-space models and stability margins. Each takes its arguments from
// the value stack and leaves its outputs in their place (first output on top), answering 0 or an
// engine error. Internal to numerics/control/.
#pragma once

#include <cstdint>

struct KRNContext;

// c2dm, d2cm, ss2tf and tf2ss (numerics/control/lti_conversion_functions.cpp).
int32_t XF_C2dm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_D2cm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SS2TF(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_TF2SS(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// margin and dmargin (numerics/control/margin_functions.cpp).
int32_t XF_Margin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DMargin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
