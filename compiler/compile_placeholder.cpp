// The step that compiles one user function's text into the code area. The statement and
// expression compilers that do the work are not part of the engine yet, so this entry point
// answers "not supported" (1000): every caller (compilation on first call, library functions,
// functions defined at the prompt) already treats a compile error as a failed compilation and
// leaves the function known but uncompiled.
#include "compiler/compiler.h"

int32_t KRNCompileFunctionBody(KRNContext *, int32_t, const char *, int32_t, uint8_t, uint16_t *,
                               int64_t, uint32_t *codeLength, int32_t, int32_t, uint8_t, uint8_t) {
  if (codeLength) *codeLength = 0;
  return KRNErrNotSupported;
}
