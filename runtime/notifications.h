// Notifications and profiler data.
//
// Code outside the virtual machine (host callbacks, dialogs, extension functions) posts work
// for the engine into the context's queue of 16 entries {a, b}: a native routine called later
// as a(ctx, b), or (a null) a function-call buffer that the machine calls as if by feval. The
// machine takes one entry at each of its check points (ProcessNotifications). A poster that holds
// only a host object gets a `KRNNotificationRef`, which finds the context through the host's
// callback, so that it stays valid when the memory block moves.
//
// The profiler times the lines of one user function: a heap block of one f64 per source line
// (seconds of processor time), filled by the machine at its line markers and returns.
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

// Starts profiling one function (class::method for a method). 0; 600 without a time source or
// without debugging information; 107 for a malformed name; 121 for an unknown one; 5 when the
// heap is full; or the source reader's error. Profiling of a previous function ends.
int32_t KRN_StartProfiler(KRNContext *ctx, const char *name, int32_t nameLen);
// Stops profiling and frees the time block.
void KRN_StopProfiler(KRNContext *ctx);

// ---- The machine's side --------------------------------------------------------------------
// A line marker of function fn at line: closes the time of the line being timed (or restarts the
// profiler's clock) and starts timing this line. Only for the profiled function.
void KRNProfilerLine(KRNContext *ctx, int32_t fn, int32_t line);
// Function fn returns: when it is the profiled one, closes the time of its current line; no
// line is timed after.
void KRNProfilerCloseLine(KRNContext *ctx, int32_t fn);

// Runs at most one queued notification. pc (may be null) is the machine's cached program
// counter: stored before the entry runs and reloaded after, so that a call the entry starts runs
// next and returns to the interrupted instruction. Failures are dropped; returns 0.
int32_t ProcessNotifications(KRNContext *ctx, uint16_t **pc);
// The slow part of a line marker [329, fn, line], run when the profiler, echo, breakpoints or
// the frame's debug state ask for it (the frame's function and line are already stored):
// profiler, echo, breakpoints and the place written to stream 2. Returns 0 to go on, or 505
// when the frame must be suspended before the line.
int32_t KRNLineMarkerChecks(KRNContext *ctx, int32_t fn, int32_t line);
