// The radix sorts of doubles (with scratch, and in place) must leave exactly what ShellSort1 and
// ShellSort2 leave, bit for bit (values, carried positions, signed zeros, NaN bits), in both
// orders and for contiguous, strided and backward items; and they must decline, touching
// nothing, where the Shell sort's arrangement of equal keys could differ from theirs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/radix_sort.h"
#include "runtime/shell_sort.h"

namespace {

using Vec = std::vector<double>;

// Kinds of input: few distinct values (long runs of equal keys), any doubles, and numbers with
// infinities, one sign of zero and NaNs of one bit pattern.
enum class Mix { FewValues, Wide, WithSpecials };

Vec makeInput(std::mt19937 &gen, size_t count, Mix mix) {
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_real_distribution<double> dist(-1e3, 1e3);
  std::uniform_int_distribution<int> exponent(-1000, 1000);
  Vec v(count);
  for (double &x : v) {
    switch (mix) {
    case Mix::FewValues: x = pick(gen) - 4.5; break;
    case Mix::Wide: x = std::ldexp(dist(gen), exponent(gen)); break;
    case Mix::WithSpecials: {
      const int p = pick(gen);
      x = p == 0 ? -0.0 : p == 1 ? std::numeric_limits<double>::quiet_NaN()
                       : p == 2 ? -INFINITY : p == 3 ? INFINITY : std::round(dist(gen) / 100);
      if (x == 0 && p != 0) x = 1; // rounding gives zeros of both signs
      break;
    }
    }
  }
  return v;
}

void expectSameBits(const Vec &got, const Vec &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size());
  size_t differing = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::memcmp(&got[i], &want[i], sizeof(double)) != 0 && ++differing <= 3)
      ADD_FAILURE() << what << " item " << i << ": " << got[i] << " instead of " << want[i];
  EXPECT_EQ(differing, 0u) << what;
}

struct Layout {
  int32_t n, stride; // items of stride elements; a negative stride starts at the last element
};
constexpr Layout kLayouts[] = {{256, 1}, {1000, 1}, {4099, 1}, {700, 3}, {513, -1}, {300, -2}};

double *itemZero(Vec &v, const Layout &l) {
  return l.stride > 0 ? v.data() : v.data() + v.size() - 1;
}

TEST(RadixSort, SameResultAsShellSort) {
  std::mt19937 gen(7);
  for (const Layout &l : kLayouts)
    for (Mix mix : {Mix::FewValues, Mix::Wide, Mix::WithSpecials})
      for (int32_t descending : {0, 1})
        for (bool withIndex : {false, true}) {
          const size_t span = static_cast<size_t>(l.n) * static_cast<size_t>(std::abs(l.stride));
          Vec x = makeInput(gen, span, mix);
          if (withIndex)
            for (double &v : x)
              if (std::isnan(v)) v = 0.0; // without NaN, and with zeros of both signs
          Vec index(span);
          for (int32_t i = 0; i < l.n; ++i) itemZero(index, l)[static_cast<int64_t>(i) * l.stride] = i + 1;
          Vec wantX = x, wantIndex = index;
          if (withIndex) ShellSort2(itemZero(wantX, l), itemZero(wantIndex, l), l.n, l.stride, descending);
          else ShellSort1(itemZero(wantX, l), l.n, l.stride, descending);
          Vec scratch(4 * span);
          const std::string what = "n " + std::to_string(l.n) + " stride " + std::to_string(l.stride) +
                                   " mix " + std::to_string(static_cast<int>(mix)) + " descending " +
                                   std::to_string(descending) + (withIndex ? " with index" : "");
          ASSERT_TRUE(RadixSortDoubles(itemZero(x, l), withIndex ? itemZero(index, l) : nullptr, l.n, l.stride,
                                       descending, scratch.data(), scratch.size()))
              << what;
          expectSameBits(x, wantX, what);
          if (withIndex) expectSameBits(index, wantIndex, what + " (index)");
        }
}

// Inputs whose stable order could differ from the Shell sort's, and too little scratch: nothing
// is touched, and the caller sorts in place or with the Shell sort.
TEST(RadixSort, DeclinesWhereTheOrderOfEqualKeysCouldShow) {
  constexpr int32_t n = 1000;
  Vec base(n);
  for (int32_t i = 0; i < n; ++i) base[i] = (i * 7919) % 101 - 50.0;
  Vec index(n);
  for (int32_t i = 0; i < n; ++i) index[i] = i + 1;
  Vec scratch(4 * n);
  struct Case {
    const char *what;
    void (*change)(Vec &x, Vec &index);
    bool withIndex;
    size_t scratch;
  };
  const Case cases[] = {
      {"both signs of zero", [](Vec &x, Vec &) { x[3] = 0.0, x[500] = -0.0; }, false, 4 * n},
      {"NaNs of different bits",
       [](Vec &x, Vec &) { x[4] = std::nan("1"), x[600] = -std::nan("2"); }, false, 4 * n},
      {"a NaN with positions", [](Vec &x, Vec &) { x[9] = NAN; }, true, 4 * n},
      {"positions not increasing", [](Vec &, Vec &i) { std::swap(i[10], i[11]); }, true, 4 * n},
      {"too little scratch", [](Vec &, Vec &) {}, true, 2 * n - 1},
      {"too short", [](Vec &, Vec &) {}, false, 4 * n},
  };
  for (const Case &c : cases) {
    Vec x = base, ix = index;
    c.change(x, ix);
    const Vec before = x, beforeIndex = ix;
    const int32_t count = std::string(c.what) == "too short" ? 100 : n;
    EXPECT_FALSE(RadixSortDoubles(x.data(), c.withIndex ? ix.data() : nullptr, count, 1, 0, scratch.data(),
                                  c.scratch))
        << c.what;
    expectSameBits(x, before, c.what);
    expectSameBits(ix, beforeIndex, c.what);
  }
}

} // namespace

namespace {

// Inputs for the sort in place, each named for what it exercises.
struct InPlaceInput {
  const char *name;
  double (*element)(std::mt19937 &gen, int32_t i, int32_t n);
};

double uniform(std::mt19937 &gen) { return std::uniform_real_distribution<double>(0, 1)(gen); }

const InPlaceInput kInPlaceInputs[] = {
    {"random", [](std::mt19937 &g, int32_t, int32_t) { return uniform(g); }},
    {"sorted", [](std::mt19937 &, int32_t i, int32_t) { return i * 0.25 - 7; }},
    {"reversed", [](std::mt19937 &, int32_t i, int32_t n) { return static_cast<double>(n - i); }},
    {"many ties", [](std::mt19937 &g, int32_t, int32_t) { return std::floor(uniform(g) * 5) - 2; }},
    {"all equal", [](std::mt19937 &, int32_t, int32_t) { return 3.5; }},
    {"1e-300 to 1e300, both signs",
     [](std::mt19937 &g, int32_t, int32_t) { return (uniform(g) < 0.5 ? -1 : 1) * std::pow(10.0, 600 * uniform(g) - 300); }},
    {"denormals and one sign of zero",
     [](std::mt19937 &g, int32_t i, int32_t) { return i % 7 == 0 ? -0.0 : -std::ldexp(uniform(g), -1040); }},
    {"infinities and NaNs of one kind",
     [](std::mt19937 &g, int32_t i, int32_t) { return i % 5 == 3 ? NAN : i % 5 == 1 ? -INFINITY : i % 5 == 2 ? INFINITY : uniform(g); }},
    {"signed zeros", [](std::mt19937 &g, int32_t i, int32_t) { return i % 3 == 0 ? -0.0 : i % 3 == 1 ? 0.0 : uniform(g) - 0.5; }},
    {"values differing in the last bits",
     [](std::mt19937 &g, int32_t, int32_t) { return 1 + std::ldexp(std::floor(uniform(g) * 1000), -52); }},
};

// What the Shell sort leaves where the sort in place must leave the same; where it must decline
// (mixed signed zeros without positions, NaNs with them) it must touch nothing.
TEST(RadixSort, InPlaceGivesTheShellSortsResult) {
  std::mt19937 gen(11);
  const Layout layouts[] = {{256, 1}, {1000, 1}, {20000, 1}, {700, 3}, {513, -1}, {5000, -2}};
  for (const Layout &l : layouts)
    for (const InPlaceInput &in : kInPlaceInputs)
      for (int32_t descending : {0, 1})
        for (bool withIndex : {false, true}) {
          const size_t span = static_cast<size_t>(l.n) * static_cast<size_t>(std::abs(l.stride));
          Vec x(span, 99.0), index(span, -1.0);
          for (int32_t i = 0; i < l.n; ++i) {
            itemZero(x, l)[static_cast<int64_t>(i) * l.stride] = in.element(gen, i, l.n);
            itemZero(index, l)[static_cast<int64_t>(i) * l.stride] = i + 1;
          }
          const std::string what = std::string(in.name) + " n " + std::to_string(l.n) + " stride " +
                                   std::to_string(l.stride) + (descending ? " descending" : "") +
                                   (withIndex ? " with index" : "");
          const bool mixedZeros = std::string(in.name) == "signed zeros";
          const bool nans = std::string(in.name) == "infinities and NaNs of one kind";
          const bool declines = withIndex ? nans : mixedZeros;
          Vec wantX = x, wantIndex = index;
          if (declines) {
            EXPECT_FALSE(RadixSortDoublesInPlace(itemZero(x, l), withIndex ? itemZero(index, l) : nullptr, l.n,
                                                 l.stride, descending))
                << what;
          } else {
            if (withIndex) ShellSort2(itemZero(wantX, l), itemZero(wantIndex, l), l.n, l.stride, descending);
            else ShellSort1(itemZero(wantX, l), l.n, l.stride, descending);
            ASSERT_TRUE(RadixSortDoublesInPlace(itemZero(x, l), withIndex ? itemZero(index, l) : nullptr, l.n,
                                                l.stride, descending))
                << what;
          }
          expectSameBits(x, wantX, what);
          expectSameBits(index, wantIndex, what + " (index)");
        }
}

// Ranges longer than the cache holds are cut by their next byte before their parts are sorted
// in the cache: long inputs (contiguous, strided, backward) must come out as a stable sort by
// value puts them (NaN last, -0 equal to +0, positions carried).
TEST(RadixSort, InPlaceLongInputsMatchAStableSort) {
  std::mt19937 gen(5);
  const Layout layouts[] = {{75000, -2}};
  // Inputs with one part in ten apart leave a part too long for the cache after the first cut:
  // of one value, of values that differ in the bit after the first cut's, and of one value
  // whose neighbour differs in the key's last bit (the next cut is the positions'). All equal
  // keys leave one long range that only the positions divide.
  const InPlaceInput inputs[] = {
      kInPlaceInputs[0], kInPlaceInputs[4], kInPlaceInputs[5], kInPlaceInputs[7], kInPlaceInputs[8],
      {"two values", [](std::mt19937 &, int32_t i, int32_t) { return i % 10 ? 0.5 : -2.0; }},
      {"positive from 2^-7 to 1, some negative",
       [](std::mt19937 &g, int32_t i, int32_t) { return i % 10 ? std::ldexp(1 + uniform(g), -1 - i % 7) : -uniform(g); }},
      {"neighbours in the last bit",
       [](std::mt19937 &, int32_t i, int32_t) { return i % 10 ? 1.0 : std::nextafter(1.0, 2.0); }},
  };
  for (const Layout &l : layouts)
    for (const InPlaceInput &in : inputs)
      for (int32_t descending : {0, 1})
        for (bool withIndex : {false, true}) {
          const std::string name = in.name;
          if (withIndex ? name == "infinities and NaNs of one kind" : name == "signed zeros") continue; // declined
          const size_t span = static_cast<size_t>(l.n) * static_cast<size_t>(std::abs(l.stride));
          Vec x(span, 99.0), index(span, -1.0), values(static_cast<size_t>(l.n));
          for (int32_t i = 0; i < l.n; ++i) {
            values[i] = in.element(gen, i, l.n);
            itemZero(x, l)[static_cast<int64_t>(i) * l.stride] = values[i];
            itemZero(index, l)[static_cast<int64_t>(i) * l.stride] = i + 1;
          }
          // NaN after every number (+inf among them), in both directions; -0 and +0 equal.
          Vec rank(static_cast<size_t>(l.n));
          std::vector<char> nan(static_cast<size_t>(l.n));
          std::vector<int32_t> order(static_cast<size_t>(l.n));
          for (int32_t i = 0; i < l.n; ++i) {
            nan[i] = std::isnan(values[i]);
            rank[i] = nan[i] ? INFINITY : descending ? -values[i] : values[i];
            order[i] = i;
          }
          std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            return rank[a] < rank[b] || (rank[a] == rank[b] && nan[a] < nan[b]);
          });
          Vec wantX(span, 99.0), wantIndex(span, -1.0);
          for (int32_t k = 0; k < l.n; ++k) {
            itemZero(wantX, l)[static_cast<int64_t>(k) * l.stride] = values[order[k]];
            itemZero(wantIndex, l)[static_cast<int64_t>(k) * l.stride] = withIndex ? order[k] + 1 : k + 1;
          }
          const std::string what = name + " n " + std::to_string(l.n) + " stride " + std::to_string(l.stride) +
                                   (descending ? " descending" : "") + (withIndex ? " with index" : "");
          ASSERT_TRUE(RadixSortDoublesInPlace(itemZero(x, l), withIndex ? itemZero(index, l) : nullptr, l.n,
                                              l.stride, descending))
              << what;
          expectSameBits(x, wantX, what);
          expectSameBits(index, wantIndex, what + " (index)");
        }
}

// Equal keys with positions are ordered by the index values the items carry: any increasing
// whole numbers, also far apart, give the Shell sort's order; others leave it to the Shell sort.
TEST(RadixSort, InPlaceTiesFollowTheIndexValues) {
  constexpr int32_t n = 3000;
  struct Case {
    const char *what;
    double (*indexValue)(int32_t i);
    bool sorts;
  };
  const Case cases[] = {
      {"from 0", [](int32_t i) { return static_cast<double>(i); }, true},
      {"far apart", [](int32_t i) { return i * 1e12; }, true},
      {"up to 2^53 - 1", [](int32_t i) { return 9007199254740991.0 - (n - 1 - i); }, true},
      {"a fraction", [](int32_t i) { return i == 40 ? 40.5 : i; }, false},
      {"negative", [](int32_t i) { return i - 1.0; }, false},
      {"a negative zero", [](int32_t i) { return i == 0 ? -0.0 : i; }, false},
      {"2^53", [](int32_t i) { return 9007199254740992.0 - (n - 1 - i); }, false},
      {"not increasing", [](int32_t i) { return i == 7 ? 5.0 : i; }, false},
  };
  for (const Case &c : cases)
    for (int32_t descending : {0, 1}) {
      Vec x(n), index(n);
      for (int32_t i = 0; i < n; ++i) {
        x[i] = (i * 7919) % 13 == 0 ? -0.0 : (i * 7919) % 13 < 3 ? 0.0 : static_cast<double>((i * 31) % 5);
        index[i] = c.indexValue(i);
      }
      Vec wantX = x, wantIndex = index;
      if (c.sorts) ShellSort2(wantX.data(), wantIndex.data(), n, 1, descending);
      EXPECT_EQ(RadixSortDoublesInPlace(x.data(), index.data(), n, 1, descending), c.sorts) << c.what;
      expectSameBits(x, wantX, c.what);
      expectSameBits(index, wantIndex, std::string(c.what) + " (index)");
    }
}

// Too short to gain, a stride of 0, NaNs of different bits: declined, nothing touched.
TEST(RadixSort, InPlaceDeclines) {
  Vec x(1000);
  for (int32_t i = 0; i < 1000; ++i) x[i] = (i * 7919) % 101 - 50.0;
  x[4] = std::nan("1"), x[600] = -std::nan("2");
  const Vec before = x;
  EXPECT_FALSE(RadixSortDoublesInPlace(x.data(), nullptr, 1000, 1, 0));
  expectSameBits(x, before, "NaNs of different bits");
  x[600] = 1;
  const Vec shortBefore = x;
  EXPECT_FALSE(RadixSortDoublesInPlace(x.data(), nullptr, 255, 1, 0));
  EXPECT_FALSE(RadixSortDoublesInPlace(x.data(), nullptr, 1000, 0, 0));
  expectSameBits(x, shortBefore, "short or no stride");
}

} // namespace
