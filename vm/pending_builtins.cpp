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

// ---- (ctx, nargin) -----------------------------------------------------------------------------

// ---- (ctx, nargout) ----------------------------------------------------------------------------

// ---- (ctx, nargin, nargout) --------------------------------------------------------------------

// ---- Families with a selector --------------------------------------------------------------------

// ---- Calls, evaluation and function values ---------------------------------------------------------

// ---- Indexed and field access ------------------------------------------------------------------------
