// Instructions that push a packed range (31), push the current frame's variables as a structure
// (117) and call through a function value with comma lists expanded (320). They are rare, so the
// execution loop reaches them through one call outside its hot path. Nothing is kept here.
#include "runtime/error_codes.h"
#include "vm/vm.h"

int32_t KRNCallAndDataInstruction(KRNContext *, int32_t, const KRNBytecode *) {
  return KRNErrNotSupported;
}
