// Which streams the running code may reach: sandboxed code may only write to the standard
// output, the error output and the markup stream (1, 2 and 4); reading, writing, seeking,
// closing any other stream from a sandboxed frame is a security violation, and so is any
// redirection (it would outlive the sandboxed call).
// Nothing here keeps state.
#pragma once

#include "runtime/frames.h"
#include "runtime/krn.h"

// 0 when the innermost frame may use stream fd, else 403 ("Security violation").
inline int32_t checkStreamAccess(KRNContext *ctx, int32_t fd) {
  if (fd == 1 || fd == 2 || fd == 4) return KRNOk;
  return KRNIsSandboxed(ctx) ? KRNErrSecurityViolation : KRNOk;
}
