// The radix sort of doubles must leave exactly what ShellSort1 and ShellSort2 leave, bit for bit
// (values, carried positions, signed zeros, NaN bits), in both orders and for contiguous,
// strided and backward items; and it must decline, touching nothing, where the Shell sort's
// arrangement of equal keys could differ from a stable one.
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
// is touched and the caller sorts with the Shell sort.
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
