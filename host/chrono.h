// The host's time source for the engine: elapsed wall-clock or processor time since a reference
// kept in the caller's data, optionally restarting the measurement. The engine uses it for the
// time slices of engine threads, their sleeps, the profiler and tic/toc.
#pragma once

#include <cstdint>

// Seconds since the reference time stored at data (a double); with reset the reference becomes
// now. processorTime chooses processor time instead of wall-clock time.
double HostChrono(void *data, int32_t processorTime, int32_t reset);
