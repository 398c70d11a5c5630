// Error catching, user cancel and debugger state on the engine side: finding the frame whose
// try catches an error and unwinding to it, polling the host's abort callback, suspension and
// resumption of frames. The virtual machine decides when to call these; the breakpoint list and
// the echo setting are the machine's (vm/vm.h).
#pragma once

#include "runtime/context.h"

// Where the virtual machine continues after a caught error.
struct KRNCatchTarget {
  int32_t codeRef;
  int32_t execState; // always 0
  uint32_t pc;
};

// Signature of a "+onabort" hook: called with the context and the record's user data (the
// context's default client data when the record has none); its result is ignored.
typedef int32_t (*KRNOnAbortHookFn)(KRNContext *ctx, void *userData);

// Answers of the virtual machine's cancel check.
enum KRNCancelAnswer : int32_t {
  KRNCancelGoOn = 500,
  KRNCancelHalt = 501,    // "Execution halted": the user's cancel, never caught by a try
  KRNCancelSuspend = 505, // suspend into the debugger
};

// 1 when some frame catches the current error, else 0. With target, also unwinds to the
// catching frame (its try's kept values stay) and fills target.
int32_t KRNCatch(KRNContext *ctx, int32_t sandboxOnly, KRNCatchTarget *target);
// The index of the frame whose try would catch the current error (as KRNCatch finds it), or -1.
int32_t KRNCatchingFrame(KRNContext *ctx, int32_t sandboxOnly);
// Whether an error code may be caught by a try at all: the user's cancel may not (it has its
// own code, 501, so that a plain user error, 10, stays catchable), nor may the machine's
// control answers (500 to 505). 403 and 404 are caught only outside sandboxed frames, which
// KRNSandboxOnlyCatch tells.
bool KRNErrorIsCatchable(int32_t code);
inline bool KRNSandboxOnlyCatch(int32_t code) { return code == 403 || code == 404; }

// 1 when execution is inside a user function, else 0.
int32_t KRN_IsInFunction(KRNContext *ctx);

// Calls every "+onabort" hook in table order.
void CallOnAbortCallbacks(KRNContext *ctx);
// The virtual machine's debug check: 500 go on, 501 stop, 505 suspend for debugging. A request
// left pending (the abort toggle, runtime/cancel.cpp) counts as a new one.
int32_t KRNCheckDebugInterrupt(KRNContext *ctx);
// The rest of that check once a request is found (new or pending, which it takes): 501 or 505.
int32_t KRNDebugInterruptAnswer(KRNContext *ctx);
// The cancel check of extension functions and long built-ins: 1 stop, 0 go on. With
// interrupt-into-debugger set, of two successive requests the first answers 0 and stays pending
// for the machine's next debug check, the second answers 1.
int32_t KRN_CheckAbort(KRNContext *ctx);
// A new request met by the machine's debug check in a run with debug checks: with
// interrupt-into-debugger set it is left pending for the next line marker, which suspends and
// shows where the code stops (or for the next debug check when no line comes first), and the
// answer is 500 (go on); without, KRNDebugInterruptAnswer's (501).
int32_t KRNTakeCancelRequest(KRNContext *ctx);
// The machine's twelfth-pass poll: KRN_CheckAbort, except in a run with debug checks and
// interrupt-into-debugger set, where it always answers 0 and leaves a request pending.
int32_t KRNMachineCheckAbort(KRNContext *ctx, int32_t debugChecks);
// Forgets a pending request (its run has ended).
void KRNDropCancelRequest(KRNContext *ctx);
// Sets the interrupt-into-debugger flag and clears the abort toggle; returns 0.
int32_t KRN_SetInterruptDebug(KRNContext *ctx, int32_t flag);
int32_t KRN_GetInterruptDebug(KRNContext *ctx);

// 1 when the innermost frame is suspended in the debugger.
int32_t KRN_IsSuspended(KRNContext *ctx);
// Unwinds to the first suspended frame and continues where it stopped; 0, or 400 when
// nothing is suspended.
int32_t KRN_Resume(KRNContext *ctx);

