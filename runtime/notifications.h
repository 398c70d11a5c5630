// Notifications.
//
// Code outside the virtual machine (host callbacks, dialogs, extension functions) posts work
// for the engine into the context's queue of 16 entries {a, b}: a native routine called later
// as a(ctx, b), or (a null) a function-call buffer that the machine calls as if by feval. The
// machine takes one entry at each of its check points (ProcessNotifications). A poster that holds
// only a host object gets a `KRNNotificationRef`, which finds the context through the host's
// callback, so that it stays valid when the memory block moves.
//
// The profiler, which times the lines of one user function, and the machine's side of the queue
// are the machine's (vm/vm.h).
#pragma once

#include <cstdint>

#include "runtime/context.h"

struct KRNNotificationRef;

// A native notification: called with the context and the posted word; its result is ignored.
typedef int32_t (*KRNNotificationFn)(KRNContext *ctx, void *b);
// The host's callback that maps its instance to the engine context to post to.
typedef KRNContext *(*KRNGetKRNPtrFn)(void *instance);
typedef int32_t (*KRNPostNotificationFn)(KRNNotificationRef ref, KRNNotificationFn a, void *b);
typedef int32_t (*KRNPostFunNotificationFn)(KRNNotificationRef ref, const double *buffer);

// What code that posts notifications is handed (by value).
struct KRNNotificationRef {
  KRNGetKRNPtrFn getKRNPtr;          // null: instance is the context itself
  KRNPostNotificationFn post;        // KRNPostNotification
  KRNPostFunNotificationFn postFun;  // KRNPostKRNFunNotification
  void *instance;                    // the host's instance, or the context
};

// Installs the host's callback and the instance given to it.
void KRN_SetGetKRNPtrCB(KRNContext *ctx, KRNGetKRNPtrFn callback, void *instance);
// Fills ref for posting to this context.
void KRN_GetNotificationRef(KRNContext *ctx, KRNNotificationRef *ref);
// Appends {a, b} to the queue of the context ref finds: 1, or 0 when the queue is full (the
// entry is dropped) or no context is found.
int32_t KRNPostNotification(KRNNotificationRef ref, KRNNotificationFn a, void *b);
// Appends a function-call entry {0, buffer}; the buffer stays the poster's and must live until
// the machine has run the entry. 1 or 0 as KRNPostNotification.
int32_t KRNPostKRNFunNotification(KRNNotificationRef ref, const double *buffer);
// Bytes to allocate for the function-call buffer of the function value at depth fnDepth and the
// n values at depths n - 1 to 0: 32 per 8-byte word of the buffer (its count word included).
// 0, or 12 when a depth lies beyond the stack.
int32_t KRN_GetNotificationSize(KRNContext *ctx, int32_t fnDepth, int32_t n, int32_t *size);
// Fills ref (as KRN_GetNotificationRef) and writes the function-call buffer: the count n as an
// f64, the function value, then the n values, the deepest first, each serialised
// (KRN_CopyStackObject). The values stay on the stack. 0, or 12 for a depth beyond the stack.
int32_t KRN_GetNotificationFun(KRNContext *ctx, int32_t fnDepth, int32_t n, KRNNotificationRef *ref,
                               double *buffer);
