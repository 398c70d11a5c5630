// Fuzz target: the Lisp reader over the input, each form read then evaluated within a step
// budget, in a small heap (the bootstrap library is not loaded: the reader and the core forms).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lisp/lisp.h"

namespace {
void discard(const char *, int32_t, void *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 14) return 0;
  constexpr int32_t kHeapBytes = 1 << 18;
  constexpr int32_t kSteps = 4000; // a full heap collects at every allocation: keep the worst case short
  std::vector<uint64_t> heap(kHeapBytes / 8);
  ovk::OVKContext ctx{};
  if (ovk::OVKInit(&ctx, heap.data(), kHeapBytes) != 0) return 0;
  ovk::OVKSetPrintCB(&ctx, discard, nullptr, 1);
  const char *source = reinterpret_cast<const char *>(data);
  const int32_t length = static_cast<int32_t>(size);
  int32_t position = 0;
  for (int32_t forms = 0; forms < 64; ++forms) {
    int32_t st = ovk::OVKBasicRead(&ctx, source, length, &position, -1);
    if (st != 0) break;
    int32_t steps = 0;
    do {
      st = ovk::OVKEval(&ctx);
    } while (st == ovk::kOvkContinue && ++steps < kSteps);
    if (st == ovk::kOvkContinue) break;
    if (st == 0) ovk::OVKPrint(&ctx, -1, 0, 8, 0, 1);
  }
  ovk::OVKReleaseObjects(&ctx);
  return 0;
}
