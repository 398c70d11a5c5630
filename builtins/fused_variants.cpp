// The choice between the two variants of the fused kernels (see fused_variants.h): the
// processor's answer, taken once, and the test hook that forces the baseline.
#include "builtins/fused_variants.h"

#include <atomic>

namespace fused {
namespace {

std::atomic<bool> forcedLibrary{false};

bool processorFuses() {
#if ZR_FUSED_VARIANTS
  // The bit is set only when the operating system also saves the 256-bit registers.
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

} // namespace

bool useInstructions() {
  static const bool fuses = processorFuses();
  return fuses && !forcedLibrary.load(std::memory_order_relaxed);
}

void forceLibraryCalls(bool on) { forcedLibrary.store(on, std::memory_order_relaxed); }

} // namespace fused
