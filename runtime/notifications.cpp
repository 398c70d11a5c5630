// The notification queue: posting native and function-call entries, the references handed to
// posters, and the function-call buffers they post.
//
// The queue is the context's array of 16 entries {a, b} with its count; it is first in, first
// out, and only the machine removes entries (vm/notifications.cpp). Invariant: 0 <= count <= 16
// and entries 0 to count - 1 are the pending ones, the oldest first. Posting never fails loudly:
// a full queue drops the new entry and tells the poster with 0.
#include "runtime/notifications.h"

#include <cstring>

#include "runtime/error_codes.h"

namespace {

KRNContext *contextOf(const KRNNotificationRef &ref) {
  if (ref.getKRNPtr != nullptr) return ref.getKRNPtr(ref.instance);
  return static_cast<KRNContext *>(ref.instance);
}

int32_t append(KRNContext *ctx, void *a, void *b) {
  if (ctx == nullptr) return 0;
  if (ctx->notificationCount < 0 || ctx->notificationCount >= KRNNotificationQueueSize) return 0;
  ctx->notifications[ctx->notificationCount] = {a, b};
  ++ctx->notificationCount;
  return 1;
}

// True when the function value at fnDepth and n values above it lie on the stack.
bool depthsOnStack(KRNContext *ctx, int32_t fnDepth, int32_t n) {
  const int64_t depth = ctx->descTop / 3;
  return fnDepth >= 0 && n >= 0 && fnDepth < depth && n <= depth;
}

} // namespace

void KRN_SetGetKRNPtrCB(KRNContext *ctx, KRNGetKRNPtrFn callback, void *instance) {
  ctx->getKRNPtr = reinterpret_cast<void *>(callback);
  ctx->getKRNPtrInstance = instance;
}

void KRN_GetNotificationRef(KRNContext *ctx, KRNNotificationRef *ref) {
  ref->getKRNPtr = reinterpret_cast<KRNGetKRNPtrFn>(ctx->getKRNPtr);
  ref->post = KRNPostNotification;
  ref->postFun = KRNPostKRNFunNotification;
  ref->instance = ref->getKRNPtr != nullptr ? ctx->getKRNPtrInstance : ctx;
}

int32_t KRNPostNotification(KRNNotificationRef ref, KRNNotificationFn a, void *b) {
  return append(contextOf(ref), reinterpret_cast<void *>(a), b);
}

int32_t KRNPostKRNFunNotification(KRNNotificationRef ref, const double *buffer) {
  return append(contextOf(ref), nullptr, const_cast<double *>(buffer));
}

int32_t KRN_GetNotificationSize(KRNContext *ctx, int32_t fnDepth, int32_t n, int32_t *size) {
  if (!depthsOnStack(ctx, fnDepth, n)) return KRNErrIllegal;
  int64_t words = 1; // the count
  uint32_t w = 0;
  int32_t rc = KRN_GetStackObjectSize(ctx, fnDepth, &w);
  if (rc != KRNOk) return rc;
  words += w;
  for (int32_t d = n - 1; d >= 0; --d) {
    if ((rc = KRN_GetStackObjectSize(ctx, d, &w)) != KRNOk) return rc;
    words += w;
  }
  if (32 * words > INT32_MAX) return KRNErrDataOverflow;
  *size = static_cast<int32_t>(32 * words);
  return KRNOk;
}

int32_t KRN_GetNotificationFun(KRNContext *ctx, int32_t fnDepth, int32_t n, KRNNotificationRef *ref,
                               double *buffer) {
  if (!depthsOnStack(ctx, fnDepth, n)) return KRNErrIllegal;
  KRN_GetNotificationRef(ctx, ref);
  buffer[0] = n;
  double *p = buffer + 1;
  uint32_t w = 0;
  int32_t rc = KRN_CopyStackObject(ctx, fnDepth, p);
  if (rc == KRNOk) rc = KRN_GetStackObjectSize(ctx, fnDepth, &w);
  for (int32_t d = n - 1; rc == KRNOk && d >= 0; --d) {
    p += w;
    rc = KRN_CopyStackObject(ctx, d, p);
    if (rc == KRNOk) rc = KRN_GetStackObjectSize(ctx, d, &w);
  }
  return rc;
}
