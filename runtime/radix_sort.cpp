// The stable radix sort of doubles (runtime/radix_sort.h): least-significant-digit first, six
// digits of 11 bits of an unsigned key that orders the numbers as the Shell sorts do (-0 and +0
// share a key, so they stay in input order; a descending sort inverts the key). One survey pass
// decides whether the result can differ from the Shell sort's and counts every digit; digits
// that all keys share are skipped. NaNs are kept out of the passes and written after the
// numbers. Items are moved between two buffers: x itself and scratch when x is contiguous,
// else two halves of scratch after a gather. Nothing is allocated; no recursion.
#include "runtime/radix_sort.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int kDigitBits = 11;
constexpr int kDigits = 6; // 6 x 11 bits cover the 64 of a key
constexpr uint32_t kBuckets = 1u << kDigitBits;
constexpr int32_t kShortest = 256; // below this the Shell sort is as fast

inline uint64_t bitsOf(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The key of a number in sort order; flip is all ones for a descending sort.
inline uint64_t orderKey(double v, uint64_t flip) {
  uint64_t b = bitsOf(v);
  if ((b << 1) == 0) b = 0; // -0 sorts with +0
  b = (b >> 63) != 0 ? ~b : b | (uint64_t{1} << 63);
  return b ^ flip;
}

inline uint32_t digitOf(uint64_t key, int d) {
  return static_cast<uint32_t>(key >> (d * kDigitBits)) & (kBuckets - 1);
}

// What the survey pass finds out about x (and index).
struct Survey {
  int64_t nans = 0;
  uint64_t nanBits = 0;
  bool nanUniform = true;
  bool positiveZero = false, negativeZero = false;
  bool indexIncreasing = true;
};

Survey survey(const double *x, const double *index, int32_t n, int64_t stride) {
  Survey s;
  for (int64_t i = 0; i < n; ++i) {
    const double v = x[i * stride];
    if (std::isnan(v)) {
      if (s.nans++ == 0) s.nanBits = bitsOf(v);
      else if (bitsOf(v) != s.nanBits) s.nanUniform = false;
    } else if (v == 0) {
      (std::signbit(v) ? s.negativeZero : s.positiveZero) = true;
    }
    if (index && i > 0 && !(index[i * stride] > index[(i - 1) * stride])) s.indexIncreasing = false;
  }
  return s;
}

} // namespace

bool RadixSortDoubles(double *x, double *index, int32_t n, int32_t stride, int32_t descending,
                      double *scratch, size_t scratchCount) {
  if (n < kShortest || stride == 0) return false;
  const int64_t step = stride;
  const Survey s = survey(x, index, n, step);
  if (index ? s.nans > 0 || !s.indexIncreasing : (s.positiveZero && s.negativeZero) || !s.nanUniform)
    return false;
  const size_t m = static_cast<size_t>(n - s.nans);
  const bool inPlace = stride == 1;
  const size_t buffers = (inPlace ? 1 : 2) * (index ? 2 : 1);
  if (scratchCount / buffers < m) return false;

  // a (with ia) holds the items to sort, b (with ib) receives each pass.
  double *a = x, *b = scratch, *ia = index, *ib = index ? scratch + m : nullptr;
  if (!inPlace) {
    a = scratch;
    b = scratch + m;
    ia = index ? scratch + 2 * m : nullptr;
    ib = index ? scratch + 3 * m : nullptr;
  }
  size_t kept = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = x[i * step];
    if (std::isnan(v)) continue; // only without index, all of the same bits
    a[kept] = v;
    if (ia) ia[kept] = index[i * step];
    ++kept;
  }

  const uint64_t flip = descending ? ~uint64_t{0} : 0;
  static_assert(kDigits * kDigitBits >= 64, "the digits cover the key");
  uint32_t counts[kDigits][kBuckets] = {};
  for (size_t k = 0; k < m; ++k) {
    const uint64_t key = orderKey(a[k], flip);
    for (int d = 0; d < kDigits; ++d) ++counts[d][digitOf(key, d)];
  }
  for (int d = 0; d < kDigits && m > 0; ++d) {
    uint32_t *offset = counts[d];
    if (offset[digitOf(orderKey(a[0], flip), d)] == m) continue; // every key has this digit
    uint32_t sum = 0;
    for (uint32_t q = 0; q < kBuckets; ++q) sum += std::exchange(offset[q], sum);
    for (size_t k = 0; k < m; ++k) {
      const uint32_t to = offset[digitOf(orderKey(a[k], flip), d)]++;
      b[to] = a[k];
      if (ia) ib[to] = ia[k];
    }
    std::swap(a, b);
    std::swap(ia, ib);
  }

  if (inPlace) {
    if (a != x) std::memcpy(x, a, m * sizeof(double));
    if (ia && ia != index) std::memcpy(index, ia, m * sizeof(double));
  } else {
    for (size_t k = 0; k < m; ++k) x[static_cast<int64_t>(k) * step] = a[k];
    if (ia)
      for (size_t k = 0; k < m; ++k) index[static_cast<int64_t>(k) * step] = ia[k];
  }
  for (int64_t i = static_cast<int64_t>(m); i < n; ++i) std::memcpy(&x[i * step], &s.nanBits, sizeof(double));
  return true;
}
