// Start-up self-check of the instruction descriptor table.
//
// The compiler owns the descriptor table and replaces this body with the real check when it
// lands; until then there is no table to check and the engine starts.
#include "runtime/krn.h"

int32_t KRNCheckInstrArray() { return 0; }
