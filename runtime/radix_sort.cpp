// The radix sorts of doubles (runtime/radix_sort.h).
//
// The stable one is least-significant-digit first: six digits of 11 bits of an unsigned key that
// orders the numbers as the Shell sorts do (-0 and +0 share a key, so they stay in input order;
// a descending sort inverts the key). One survey pass decides whether the result can differ
// from the Shell sort's and counts every digit; digits that all keys share are skipped. NaNs
// are kept out of the passes and written after the numbers. Items are moved between two
// buffers: x itself and scratch when x is contiguous, else two halves of scratch after a gather.
//
// The one in place is most-significant-digit first, over one sequence of bits per item: its
// key's 64, then, with index, the bits of its index value, which break ties. One pass rewrites
// every item in its own storage as its key (x) and, with index, its tag (index: the index value
// as a whole number, with the sign of a zero in the top bit), surveying as it goes; a last pass
// writes both back as doubles. Without index the key maps back to the number's own bits (equal
// keys have equal bits, or the sort declines), NaN taking the largest key. A range longer than
// the cache holds is cut into the 256 buckets of its next 8 bits (a range that shares them
// costs one more pass, which finds where it differs); a range that fits is cut from its own
// first differing bit into an eighth to a quarter as many buckets as it holds, and ranges of at most
// 16 items are finished by a sorting network. A cut moves items by swaps in rounds, four
// independent ones at a time. The ranges still to cut wait on stacks in the functions' frames,
// bounded as stated there. Nothing is allocated; no recursion.
#include "runtime/radix_sort.h"

#include <algorithm>
#include <bit>
#include <cassert>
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
  const bool contiguous = stride == 1;
  const size_t buffers = (contiguous ? 1 : 2) * (index ? 2 : 1);
  if (scratchCount / buffers < static_cast<size_t>(n)) return false; // before the survey's pass
  const int64_t step = stride;
  const Survey s = survey(x, index, n, step);
  if (index ? s.nans > 0 || !s.indexIncreasing : (s.positiveZero && s.negativeZero) || !s.nanUniform)
    return false;
  const size_t m = static_cast<size_t>(n - s.nans);

  // a (with ia) holds the items to sort, b (with ib) receives each pass.
  double *a = x, *b = scratch, *ia = index, *ib = index ? scratch + m : nullptr;
  if (!contiguous) {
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

  if (contiguous) {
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

// ---- In place ---------------------------------------------------------------------------------

namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;
constexpr int kLongDigitBits = 8;             // a long range is cut into at most 256 buckets
constexpr uint32_t kLongBuckets = 1u << kLongDigitBits;
constexpr int kCachedDigitBits = 11;          // one in the cache into at most 2048
constexpr uint32_t kCachedBuckets = 1u << kCachedDigitBits;
constexpr uint32_t kLeafLength = 16;          // ranges this short are finished by a network
constexpr uint32_t kCachedLength = 1u << 16; // ranges this short are sorted in the cache
constexpr int kMaxTieBits = 53;               // tie values are whole numbers below 2^53
constexpr double kWholeLimit = 9007199254740992.0; // 2^53
constexpr int kMaxBits = 64 + kMaxTieBits;    // the bits of a key, then of a tie value
constexpr uint64_t kNanKey = ~uint64_t{0};    // above every number's key in both orders
constexpr uint64_t kInfinityBits = 0x7FF0000000000000; // the largest bits, sign aside, below a NaN's

// The key in sort order that maps back to the number's own bits (-0 just below +0); flip is all
// ones for a descending sort.
inline uint64_t exactKey(uint64_t bits, uint64_t flip) { return ((bits >> 63) != 0 ? ~bits : bits | kTopBit) ^ flip; }
inline uint64_t bitsOfKey(uint64_t key, uint64_t flip) {
  key ^= flip;
  return (key >> 63) != 0 ? key & ~kTopBit : ~key;
}

// Items in their storage: item i at p[i * stride], read and written as 64 bits.
struct Column {
  double *p;
  int64_t stride;
  uint64_t get(int64_t i) const {
    uint64_t b = 0;
    std::memcpy(&b, p + i * stride, sizeof b);
    return b;
  }
  void set(int64_t i, uint64_t b) const { std::memcpy(p + i * stride, &b, sizeof b); }
};

// Batcher's odd-even merge sort of kLeafLength items, and for each shorter length m its
// comparators that join two of the first m items: the others only ever meet items larger than
// any of those, which stay where they are, so what remains sorts m items.
struct SortingNetwork {
  uint32_t count = 0;
  uint8_t pairs[64][2] = {};
};
struct SortingNetworks {
  SortingNetwork of[kLeafLength + 1];
};

constexpr SortingNetworks makeNetworks() {
  SortingNetworks all;
  constexpr uint32_t n = kLeafLength;
  for (uint32_t p = 1; p < n; p <<= 1)
    for (uint32_t k = p; k >= 1; k >>= 1)
      for (uint32_t j = k % p; j + k < n; j += 2 * k)
        for (uint32_t i = 0; i < k && i + j + k < n; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
            for (uint32_t m = i + j + k + 1; m <= n; ++m) {
              SortingNetwork &net = all.of[m];
              net.pairs[net.count][0] = static_cast<uint8_t>(i + j);
              net.pairs[net.count][1] = static_cast<uint8_t>(i + j + k);
              ++net.count;
            }
  return all;
}
constexpr SortingNetworks kNetworks = makeNetworks();
static_assert(kNetworks.of[kLeafLength].count == 63 && kNetworks.of[2].count == 1, "Batcher's network of 16");

// Sorts items ascending by the bits of their key and then, with tags (kTags), the tie bits of
// their tag: one sequence of 64 + tieBits bits, bit 0 the key's highest.
template <bool kTags> class InPlaceSorter {
public:
  InPlaceSorter(Column keys, Column tags, int tieBits)
      : keys_(keys), tags_(tags), tieShift_(kTags ? 64 - tieBits : 0), totalBits_(kTags ? 64 + tieBits : 64) {}

  // bit: the first bit where the items may differ (all bits before it are equal). Long ranges
  // are cut by the next 8 bits, wherever they lie in memory; each part that fits the cache is
  // sorted there at once.
  void sort(uint32_t n, int bit) {
    struct Range {
      uint32_t begin, count;
      int32_t bit;
    };
    // Along one path of cuts the bits only grow; a cut of w bits leaves at most 2^w - 1
    // siblings, which is at most 255 w / 8 for w up to 8.
    constexpr uint32_t kPending = (kLongBuckets - 1) * kMaxBits / kLongDigitBits + 2;
    static_assert(kLongDigitBits == 8, "the bound above");
    Range pending[kPending];
    uint32_t top = 0;
    auto push = [&](Range r) {
      assert(top < kPending);
      pending[top++] = r;
    };
    auto settle = [&](uint32_t begin, uint32_t count, int from) {
      if (count <= kLeafLength) leaf(begin, count);
      else if (count <= kCachedLength) sortCached(begin, count);
      else push({begin, count, from});
    };
    settle(0, n, bit);
    while (top > 0) {
      const Range r = pending[--top];
      if (r.bit >= totalBits_) continue; // all equal
      const int width = widthAt(r.bit, kLongDigitBits);
      uint32_t counts[kLongBuckets];
      const Digit digit = countDigits(r.begin, r.count, r.bit, width, counts);
      if (counts[digit.of(keys_.get(r.begin), tagAt(r.begin))] == r.count) {
        // The whole range shares these bits: on from where it differs.
        push({r.begin, r.count, firstDifferingBit(r.begin, r.count)});
        continue;
      }
      cut(r.begin, digit, counts, 1u << width);
      uint32_t start = r.begin;
      for (uint32_t b = 0; b < (1u << width); start += counts[b], ++b)
        if (counts[b] > 1) settle(start, counts[b], r.bit + width);
    }
  }

private:
  // The bits from..from + width - 1 of the sequence, as a bucket number.
  struct Digit {
    bool fromTag;
    int tieShift, left, right;
    uint32_t of(uint64_t key, uint64_t tag) const {
      const uint64_t word = fromTag ? tag << tieShift : key;
      return static_cast<uint32_t>((word << left) >> right);
    }
  };
  Digit digitAt(int from, int width) const {
    return from < 64 ? Digit{false, tieShift_, from, 64 - width} : Digit{true, tieShift_, from - 64, 64 - width};
  }

  // A range of at most kCachedLength items (more than kLeafLength), in the cache: each part is
  // cut from its own first differing bit into an eighth to a quarter as many buckets as it
  // holds (at most 2^11), which leaves parts for the networks in one or two cuts. The parts still to cut
  // are disjoint and longer than kLeafLength, so few wait at any time.
  void sortCached(uint32_t begin, uint32_t count) {
    struct Part {
      uint32_t begin, count;
    };
    constexpr uint32_t kPending = kCachedLength / (kLeafLength + 1) + 1;
    Part pending[kPending];
    uint32_t top = 0;
    pending[top++] = {begin, count};
    while (top > 0) {
      const Part p = pending[--top];
      const int bit = firstDifferingBit(p.begin, p.count);
      if (bit >= totalBits_) continue; // all equal
      const int width = widthAt(bit, std::clamp(static_cast<int>(std::bit_width(p.count)) - 3, 1, kCachedDigitBits));
      uint32_t counts[kCachedBuckets];
      const Digit digit = countDigits(p.begin, p.count, bit, width, counts);
      cut(p.begin, digit, counts, 1u << width);
      uint32_t start = p.begin;
      for (uint32_t b = 0; b < (1u << width); start += counts[b], ++b) {
        if (counts[b] < 2) continue;
        if (counts[b] <= kLeafLength) {
          leaf(start, counts[b]);
        } else {
          assert(top < kPending);
          pending[top++] = {start, counts[b]};
        }
      }
    }
  }

  // At most `width` bits from `from` on, within the key or within the tie bits.
  int widthAt(int from, int width) const { return std::min(width, (from < 64 ? 64 : totalBits_) - from); }

  // Counts the items of the range per value of the digit of `width` bits at `from`.
  Digit countDigits(uint32_t begin, uint32_t count, int from, int width, uint32_t *counts) const {
    const Digit digit = digitAt(from, width);
    std::fill(counts, counts + (1u << width), 0u);
    for (int64_t i = begin; i < int64_t{begin} + count; ++i) ++counts[digit.of(keys_.get(i), tagAt(i))];
    return digit;
  }

  uint64_t tagAt(int64_t i) const { return kTags ? tags_.get(i) : 0; }
  // The tie bits at the top of a word (the sign of a zero, above them in the tag, drops out).
  uint64_t tieOf(uint64_t tag) const { return kTags ? tag << tieShift_ : 0; }
  void put(int64_t i, uint64_t key, uint64_t tag) const {
    keys_.set(i, key);
    if (kTags) tags_.set(i, tag);
  }
  bool before(uint64_t k1, uint64_t t1, uint64_t k2, uint64_t t2) const {
    return k1 < k2 || (kTags && k1 == k2 && tieOf(t1) < tieOf(t2));
  }

  // Sorts a range of at most kLeafLength items through the network for its length, in
  // registers: each comparator puts the smaller of its two items first, without branching.
  void leaf(uint32_t begin, uint32_t count) const {
    uint64_t k[kLeafLength], t[kLeafLength];
    for (uint32_t i = 0; i < count; ++i) {
      k[i] = keys_.get(int64_t{begin} + i);
      t[i] = tagAt(int64_t{begin} + i);
    }
    const SortingNetwork &net = kNetworks.of[count];
    for (uint32_t c = 0; c < net.count; ++c) {
      const uint8_t a = net.pairs[c][0], b = net.pairs[c][1];
      const bool swap = before(k[b], t[b], k[a], t[a]);
      const uint64_t ka = k[a], kb = k[b];
      k[a] = swap ? kb : ka;
      k[b] = swap ? ka : kb;
      if (kTags) {
        const uint64_t ta = t[a], tb = t[b];
        t[a] = swap ? tb : ta;
        t[b] = swap ? ta : tb;
      }
    }
    for (uint32_t i = 0; i < count; ++i) put(int64_t{begin} + i, k[i], t[i]);
  }

  // The first bit of the sequence where items of the range differ (totalBits_: none).
  int firstDifferingBit(uint32_t begin, uint32_t count) const {
    const uint64_t k0 = keys_.get(begin), t0 = tieOf(tagAt(begin));
    uint64_t keyDiff = 0, tieDiff = 0;
    for (int64_t i = int64_t{begin} + 1; i < int64_t{begin} + count; ++i) {
      keyDiff |= keys_.get(i) ^ k0;
      tieDiff |= tieOf(tagAt(i)) ^ t0;
    }
    if (keyDiff != 0) return std::countl_zero(keyDiff);
    return tieDiff != 0 ? 64 + std::countl_zero(tieDiff) : totalBits_;
  }

  // Moves every item of the range into its bucket (counts: the bucket sizes). In rounds: each
  // unchecked slot of an unfinished bucket sends its item to the next slot of the item's own
  // bucket and takes the item that was there. Four slots at a time, so that their fetches
  // overlap; a slot's own bucket fills only up to the slot being sent, so the four items read
  // ahead stay where they were read. Every send settles one item for good; once a single bucket
  // is unfinished, what it holds is its own.
  void cut(uint32_t begin, Digit digit, const uint32_t *counts, uint32_t buckets) const {
    uint32_t next[kCachedBuckets], end[kCachedBuckets];
    uint16_t unfinished[kCachedBuckets];
    uint32_t at = begin, count = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
      next[b] = at;
      at += counts[b];
      end[b] = at;
      if (counts[b] > 0) unfinished[count++] = static_cast<uint16_t>(b);
    }
    while (count > 1) {
      uint32_t still = 0;
      for (uint32_t u = 0; u < count; ++u) {
        const uint32_t b = unfinished[u];
        int64_t i = next[b];
        const int64_t last = end[b];
        for (; i + 4 <= last; i += 4) {
          uint64_t k[4], t[4];
          uint32_t d[4];
          for (int q = 0; q < 4; ++q) {
            k[q] = keys_.get(i + q);
            t[q] = tagAt(i + q);
            d[q] = digit.of(k[q], t[q]);
          }
          for (int q = 0; q < 4; ++q) send(i + q, k[q], t[q], next[d[q]]++);
        }
        for (; i < last; ++i) {
          const uint64_t k = keys_.get(i), t = tagAt(i);
          send(i, k, t, next[digit.of(k, t)]++);
        }
        if (next[b] < end[b]) unfinished[still++] = static_cast<uint16_t>(b);
      }
      count = still;
    }
  }

  // The item (k, t) read from slot i goes to slot j, whose item comes to i.
  void send(int64_t i, uint64_t k, uint64_t t, int64_t j) const {
    put(i, keys_.get(j), tagAt(j));
    put(j, k, t);
  }

  Column keys_, tags_;
  int tieShift_, totalBits_;
};

// Writes the items 0 .. count - 1 back from their keys (and tags, when their column has
// storage) as doubles: a NaN's key as nanBits; with tags, a zero with the sign its tag keeps,
// and the index value from the tag.
void restoreItems(Column keys, Column tags, int64_t count, uint64_t flip, uint64_t nanBits) {
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t key = keys.get(i);
    if (tags.p) {
      const uint64_t tag = tags.get(i);
      keys.set(i, (tag & kTopBit) != 0 ? kTopBit : bitsOfKey(key, flip));
      tags.p[i * tags.stride] = static_cast<double>(tag & ~kTopBit);
    } else {
      keys.set(i, key == kNanKey ? nanBits : bitsOfKey(key, flip));
    }
  }
}

} // namespace

bool RadixSortDoublesInPlace(double *x, double *index, int32_t n, int32_t stride, int32_t descending) {
  if (n < kShortest || stride == 0) return false;
  // Each item becomes its key (and tag) in one pass, which also surveys the items: where the
  // sort must decline, the items already rewritten are restored. It notes the bits where keys
  // differ and the largest tie value.
  const int64_t step = stride;
  const uint64_t flip = descending ? ~uint64_t{0} : 0;
  const Column keys{x, step}, tags{index, step};
  uint64_t firstKey = 0, keyDiff = 0, largestTie = 0, nanBits = 0;
  bool nan = false, positiveZero = false, negativeZero = false;
  int64_t i = 0;
  for (; i < n; ++i) {
    const uint64_t bits = keys.get(i);
    const bool isNan = (bits & ~kTopBit) > kInfinityBits, zero = (bits << 1) == 0;
    uint64_t key = 0;
    if (index) {
      // NaNs keep out (the Shell sort's order among them shows in the positions); ties go by
      // the index values, which must increase and be whole. -0 and +0 are equal keys; the tag
      // keeps the sign.
      const double c = index[i * step];
      if (isNan || !(c >= 0 && c < kWholeLimit && c == std::floor(c)) || std::signbit(c)) break;
      const uint64_t tie = static_cast<uint64_t>(c);
      if (i > 0 && tie <= largestTie) break;
      largestTie = tie;
      key = exactKey(zero ? 0 : bits, flip);
      tags.set(i, tie | (zero ? bits & kTopBit : 0));
    } else if (isNan) {
      // Equal keys must have equal bits: NaNs of one kind only, zeros of one sign.
      if (nan && bits != nanBits) break;
      nan = true;
      nanBits = bits;
      key = kNanKey;
    } else {
      if (zero) ((bits >> 63) != 0 ? negativeZero : positiveZero) = true;
      if (positiveZero && negativeZero) break;
      key = exactKey(bits, flip);
    }
    keys.set(i, key);
    if (i == 0) firstKey = key;
    keyDiff |= key ^ firstKey;
  }
  if (i < n) {
    restoreItems(keys, tags, i, flip, nanBits);
    return false;
  }

  if (index) {
    // The tie bits: at least one, as many as the largest tie value needs.
    const int tieBits = std::max(1, static_cast<int>(std::bit_width(largestTie)));
    InPlaceSorter<true>(keys, tags, tieBits).sort(static_cast<uint32_t>(n), keyDiff != 0 ? std::countl_zero(keyDiff) : 64);
  } else if (keyDiff != 0) {
    InPlaceSorter<false>(keys, tags, 0).sort(static_cast<uint32_t>(n), std::countl_zero(keyDiff));
  }
  restoreItems(keys, tags, n, flip, nanBits);
  return true;
}
