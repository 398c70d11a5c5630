// The host's time source: a steady wall clock and the process's processor time, measured from a
// reference the engine keeps in its chrono data (one double per slot). Nothing is kept here.
#include "host/chrono.h"

#include <chrono>
#include <ctime>
#include <cstring>

double HostChrono(void *data, int32_t processorTime, int32_t reset) {
  const double now =
      processorTime ? static_cast<double>(std::clock()) / CLOCKS_PER_SEC
                    : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  double reference = 0;
  std::memcpy(&reference, data, sizeof reference);
  if (reset) std::memcpy(data, &now, sizeof now);
  return now - reference;
}
