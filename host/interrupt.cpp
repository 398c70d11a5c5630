// The user's cancel request: the SIGINT handler sets a flag that the engine's abort poll takes.
//
// Owns the process-wide flag gCancelRequested (volatile std::sig_atomic_t): 1 from the signal
// until the poll reports it or the host forgets it before the next command; nothing else.
#include "host/interrupt.h"

#include <cerrno>
#include <csignal>

#include <signal.h>

namespace {

volatile std::sig_atomic_t gCancelRequested = 0;

void onInterrupt(int) { gCancelRequested = 1; }

} // namespace

int32_t HostInstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: a blocked read returns EINTR
  return sigaction(SIGINT, &action, nullptr) == 0 ? 0 : errno;
}

int32_t HostCancelRequested(void *) {
  if (gCancelRequested == 0) return 0;
  gCancelRequested = 0;
  return 1;
}

bool HostCancelPending() { return gCancelRequested != 0; }

void HostRequestCancel() { gCancelRequested = 1; }

void HostClearCancel() { gCancelRequested = 0; }
