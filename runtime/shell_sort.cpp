// Shell sorts of 32-bit integers, in place, with the gap sequence 1, 4, 13, 40, ... (h = 3h + 1),
// the first gap being the first of these that is not below n. No allocation, no recursion.
#include "runtime/indexing.h"

namespace {

// The first gap of the sequence that is not below n (computed in 64 bits: for n near the int32
// limit it exceeds it; the passes start at the next smaller gap anyway).
int64_t firstGap(int32_t n) {
  int64_t h = 1;
  while (n > h) h = 3 * h + 1;
  return h;
}

} // namespace

void ShellSortInt1(int32_t *x, int32_t n) {
  if (n < 2) return;
  for (int64_t gap = firstGap(n); gap > 1;) {
    gap /= 3;
    if (gap >= n) continue;
    const int32_t h = static_cast<int32_t>(gap);
    for (int32_t p = h; p < n; ++p) {
      const int32_t v = x[p];
      int32_t k = p;
      for (; k >= h && v < x[k - h]; k -= h) x[k] = x[k - h];
      x[k] = v;
    }
  }
}

void ShellSortInt2(int32_t *keys, uint32_t *values, int32_t n) {
  if (n < 2) return;
  for (int64_t gap = firstGap(n); gap > 1;) {
    gap /= 3;
    if (gap >= n) continue;
    const int32_t h = static_cast<int32_t>(gap);
    for (int32_t p = h; p < n; ++p) {
      const int32_t v = keys[p];
      const uint32_t carried = values[p];
      int32_t k = p;
      for (; k >= h && v < keys[k - h]; k -= h) {
        keys[k] = keys[k - h];
        values[k] = values[k - h];
      }
      keys[k] = v;
      values[k] = carried;
    }
  }
}
