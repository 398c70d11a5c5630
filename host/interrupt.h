// The user's cancel request: Ctrl+C (SIGINT) sets a flag, and the engine's abort poll reports
// it, so that running code stops through the engine's cancel path ("Execution halted") and the
// process itself is never killed by the signal.
//
// The flag is the one piece of process-wide state of the host: a signal handler can reach
// nothing else. It is a volatile std::sig_atomic_t, written by the handler and read (and
// cleared) by the poll on the host's single thread.
#pragma once

#include <cstdint>

// Installs the SIGINT handler. Reads of the terminal are not restarted after the signal, so a
// line being typed is abandoned. Returns 0, or the errno of sigaction.
int32_t HostInstallInterruptHandler();

// Installs the SIGHUP and SIGTERM handlers of a session at a terminal: each stops the running
// command as a cancel does and asks the session to end as at `quit` (its history is saved).
// Returns 0, or the errno of sigaction.
int32_t HostInstallEndHandlers();

// Whether SIGHUP or SIGTERM asked the session to end.
bool HostEndRequested();

// What a cancel request that ends the session does before it is reported: fn(arg).
struct HostEndingCancel {
  void (*fn)(void *arg) = nullptr;
  void *arg = nullptr;
};

// The engine's abort callback (KRN_SetAbortFunction): 1 once for each cancel request, else 0.
// arg is null or a HostEndingCancel, called for a request that ends the session (SIGHUP,
// SIGTERM) as it is taken.
int32_t HostCancelRequested(void *arg);

// Whether a cancel request is pending, without taking it.
bool HostCancelPending();

// Records a cancel request (what the signal handler does) or forgets a pending one.
void HostRequestCancel();
void HostClearCancel();
