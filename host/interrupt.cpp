// The user's cancel request: the SIGINT handler sets a flag that the engine's abort poll takes.
// The end of the terminal (SIGHUP) or a request to end (SIGTERM) asks for a cancel too, and
// marks the session as ending, so that it stops and keeps its history as at `quit`.
//
// Owns the process-wide flags gCancelRequested and gEndRequested (volatile std::sig_atomic_t):
// the first 1 from the signal until the poll reports it or the host forgets it before the next
// command, the second 1 from the signal on; nothing else.
#include "host/interrupt.h"

#include <cerrno>
#include <csignal>

#include <signal.h>

namespace {

volatile std::sig_atomic_t gCancelRequested = 0;
volatile std::sig_atomic_t gEndRequested = 0;

void onInterrupt(int) { gCancelRequested = 1; }

void onEnd(int) {
  gEndRequested = 1;
  gCancelRequested = 1;
}

} // namespace

int32_t HostInstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: a blocked read returns EINTR
  return sigaction(SIGINT, &action, nullptr) == 0 ? 0 : errno;
}

int32_t HostInstallEndHandlers() {
  struct sigaction action {};
  action.sa_handler = onEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // a blocked read returns EINTR
  if (sigaction(SIGHUP, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) return errno;
  return 0;
}

bool HostEndRequested() { return gEndRequested != 0; }

int32_t HostCancelRequested(void *arg) {
  if (gCancelRequested == 0) return 0;
  gCancelRequested = 0;
  if (gEndRequested != 0 && arg != nullptr) {
    const HostEndingCancel *ending = static_cast<const HostEndingCancel *>(arg);
    if (ending->fn != nullptr) ending->fn(ending->arg);
  }
  return 1;
}

bool HostCancelPending() { return gCancelRequested != 0; }

void HostRequestCancel() { gCancelRequested = 1; }

void HostClearCancel() { gCancelRequested = 0; }
