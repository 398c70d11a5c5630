// The one list of built-in bodies that the opcode table calls but that are not built yet.
//
// Each answers "Not supported" (1000) and leaves the stack as it found it, so the error handling
// reports the built-in as missing. When a body lands in its own library, its line leaves this
// list (a body defined twice does not link); the list only ever shrinks. Nothing here keeps
// state.
#include "builtins/builtins.h"
#include "runtime/krn.h"
#include "vm/builtin_opcodes.h"

using I = int32_t;
using C = KRNContext;
using S = KRNNativeSelector;
#define PENDING(name, ...)                                                                        \
  I name(C * __VA_OPT__(, ) __VA_ARGS__) { return KRNErrNotSupported; }

// ---- (ctx) ------------------------------------------------------------------------------------
PENDING(MS_fliplr)
PENDING(MS_ismember)
PENDING(MS_kron)
PENDING(MS_addpol)

// ---- (ctx, nargin) -----------------------------------------------------------------------------
PENDING(MS_rot90, I)
PENDING(MS_diag, I)
PENDING(MS_repmat, I)
PENDING(MS_diff, I)
PENDING(MS_conv, I)
PENDING(MS_conv2, I)

// ---- (ctx, nargout) ----------------------------------------------------------------------------
PENDING(MS_unique, I)
PENDING(MS_union, I)
PENDING(MS_intersect, I)
PENDING(MS_setdiff, I)
PENDING(MS_setxor, I)
PENDING(MS_deconv, I)

// ---- (ctx, nargin, nargout) --------------------------------------------------------------------
PENDING(MS_sort, I, I)
PENDING(MS_filter, I, I)

// ---- Families with a selector --------------------------------------------------------------------
PENDING(MS_flipdim, S)
PENDING(MS_minmax, S, I, I)
PENDING(MS_ndgrid, I, I, S)
PENDING(MS_tri, S, I)

// ---- Calls, evaluation and function values ---------------------------------------------------------

// ---- Indexed and field access ------------------------------------------------------------------------
