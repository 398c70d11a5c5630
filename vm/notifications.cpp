// Draining the notification queue: the machine runs one posted entry at each of its check
// points. A native entry is called with its word; a function-call entry pushes the posted
// function value and arguments and starts the call as feval would, so that the function runs in
// the machine right after this step and returns to the interrupted instruction.
//
// Owns no memory. An entry leaves the queue before it runs, so a failing entry is never tried
// again, and entries posted while one runs wait for later steps. Failures are silent: the stack
// is cut back to where it was and nothing is written.
#include <cmath>

#include "builtins/builtins.h"
#include "runtime/frames.h"
#include "runtime/notifications.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

KRNNotificationEntry takeOldest(KRNContext *ctx) {
  const KRNNotificationEntry entry = ctx->notifications[0];
  const int32_t count = ctx->notificationCount > KRNNotificationQueueSize ? KRNNotificationQueueSize
                                                                          : ctx->notificationCount;
  for (int32_t k = 1; k < count; ++k) ctx->notifications[k - 1] = ctx->notifications[k];
  ctx->notificationCount = count - 1;
  return entry;
}

// Number of values a function-call buffer holds besides the function, or -1 when its count is
// not a number of values that could fit on the stack.
int32_t argumentCount(KRNContext *ctx, const double *buffer) {
  const double n = buffer[0];
  if (!(n >= 0) || !(n < static_cast<double>(ctx->descCapacity / 3))) return -1;
  return static_cast<int32_t>(std::trunc(n));
}

// Pushes the m serialised values of the buffer in order; 0 or the first push's error.
int32_t pushBufferValues(KRNContext *ctx, const double *p, int32_t m) {
  for (int32_t k = 0; k < m; ++k) {
    int32_t rc = KRN_PushObject(ctx, p);
    if (rc != 0) return rc;
    uint32_t words = 0;
    if ((rc = KRN_GetStackObjectSize(ctx, 0, &words)) != 0) return rc;
    p += words;
  }
  return 0;
}

// Removes what a failed entry left above the descriptor-stack top mark.
void cutBackTo(KRNContext *ctx, uint32_t mark) {
  if (ctx->descTop <= mark) return;
  if (mark > 0) {
    KRN_CleanStack(ctx, static_cast<int32_t>(mark));
    return;
  }
  // Level 0 would mean "down to the base workspace" to KRN_CleanStack: with nothing below the
  // entry's values, they are popped one by one.
  while (ctx->descTop >= 3 && ctx->currentFrame < 0) krn::popValue(ctx);
}

void runFunctionEntry(KRNContext *ctx, const double *buffer, KRNBytecode **pc) {
  if (buffer == nullptr) return;
  uint32_t mark = 0;
  KRN_GetContext(ctx, &mark);
  const int32_t errorCode = ctx->errorCode;
  const int32_t n = argumentCount(ctx, buffer);
  int32_t rc = n < 0 ? KRNErrIllegal : pushBufferValues(ctx, buffer + 1, n + 1);
  if (rc == 0) {
    if (pc) KRNChangeProgramCounterOffset(ctx, *pc);
    rc = MS_feval(ctx, 0, 0, n + 1, 0);
    if (pc) *pc = KRNGetProgramCounter(ctx);
  }
  if (rc != 0) {
    cutBackTo(ctx, mark);
    ctx->errorCode = errorCode; // the error was the entry's, not the running code's
  }
}

} // namespace

int32_t ProcessNotifications(KRNContext *ctx, KRNBytecode **pc) {
  if (ctx->notificationCount <= 0) return 0;
  const KRNNotificationEntry entry = takeOldest(ctx);
  if (entry.a != nullptr) {
    if (pc) KRNChangeProgramCounterOffset(ctx, *pc);
    reinterpret_cast<KRNNotificationFn>(entry.a)(ctx, entry.b);
    if (pc) *pc = KRNGetProgramCounter(ctx);
    return 0;
  }
  runFunctionEntry(ctx, static_cast<const double *>(entry.b), pc);
  return 0;
}
