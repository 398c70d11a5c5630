// Sorting, sets, extremes, differences and Kronecker products at the level of their bodies:
// results and error codes as the machine sees them (44 lets it retry elsewhere, so the language
// cases cannot show it), stack effects, long inputs that take every Shell-sort gap, and the
// refusals when the free data-stack room is too small.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

class SortingTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;
using Body = std::function<int32_t(KRNContext *)>;

struct BodyCase {
  const char *name;
  Push args;
  Body body;
  int32_t nout; // values expected on the stack after success
  int32_t rc;
  const char *result; // outputs from the top down, separated by " | "
};

void real(KRNContext *c, double x) { ASSERT_EQ(KRN_PushReal(c, x), 0); }

const BodyCase kCases[] = {
    {"sort without outputs leaves nothing", [](KRNContext *c) { pushRow(c, {2, 1}); },
     [](KRNContext *c) { return MS_sort(c, 1, 0); }, 0, 0, ""},
    {"sort of a page array along dimension 3",
     [](KRNContext *c) { pushCounting(c, {1, 2, 2}); },
     [](KRNContext *c) { pushText(c, "d"); real(c, 3); KRN_RollObjectsN(c, 2, 1); return MS_sort(c, 3, 2); }, 2, 0,
     "double 1x2x2 [3 4 1 2] | double 1x2x2 [2 2 1 1]"},
    {"complex single by modulus, NaN last descending",
     [](KRNContext *c) {
       const int32_t dims[2] = {1, 3};
       float *re = nullptr, *im = nullptr;
       ASSERT_EQ(KRN_PushSingleArray(c, 2, dims, &re, &im), 0);
       re[0] = NAN, im[0] = 0, re[1] = 1, im[1] = 0, re[2] = 0, im[2] = 2;
     },
     [](KRNContext *c) { pushText(c, "descend"); return MS_sort(c, 2, 2); }, 2, 0,
     "single 1x3 [0+2i 1+0i nan+0i] | double 1x3 [3 2 1]"},
    {"sort of a struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); },
     [](KRNContext *c) { return MS_sort(c, 1, 1); }, 0, 43, ""},
    {"unique of an n-D double gives a column", [](KRNContext *c) { pushCounting(c, {1, 2, 2}); },
     [](KRNContext *c) { return MS_unique(c, 2); }, 2, 0, "double 4x1 [1 2 3 4] | double 1x4 [1 2 3 4]"},
    {"unique of an int8 column", [](KRNContext *c) { pushInts<int8_t>(c, {3, 1}, false, {-1, 5, -1}); },
     [](KRNContext *c) { return MS_unique(c, 3); }, 3, 0,
     "int8 2x1 [-1 5] | double 1x2 [1 2] | double 1x3 [1 2 1]"},
    {"unique of int64 beyond 2^32", [](KRNContext *c) { pushInts<int64_t>(c, {1, 3}, false, {1LL << 40, -(1LL << 40), 1LL << 40}); },
     [](KRNContext *c) { return MS_unique(c, 1); }, 1, 0, "int64 1x2 [-1.09951e+12 1.09951e+12]"},
    {"ismember of a scalar", [](KRNContext *c) { real(c, 2); pushRow(c, {1, 2}); },
     [](KRNContext *c) { return MS_ismember(c); }, 1, 0, "logical 1x1 [1]"},
    {"diff of int8 asks for a retry", [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {1, 2}); },
     [](KRNContext *c) { return MS_diff(c, 1); }, 0, 44, ""},
    {"diff order that is not double", [](KRNContext *c) { pushRow(c, {1, 2}); pushText(c, "a"); },
     [](KRNContext *c) { return MS_diff(c, 2); }, 0, 44, ""},
    {"diff along pages", [](KRNContext *c) { pushCounting(c, {1, 2, 3}); pushMatrix(c, 0, 0, {}); real(c, 3); },
     [](KRNContext *c) { return MS_diff(c, 3); }, 1, 0, "double 1x2x2 [2 2 2 2]"},
    {"kron of int8 asks for a retry", [](KRNContext *c) { pushInts<int8_t>(c, {1, 1}, false, {1}); real(c, 2); },
     [](KRNContext *c) { return MS_kron(c); }, 0, 44, ""},
    {"kron of an n-D array", [](KRNContext *c) { pushCounting(c, {1, 1, 2}); real(c, 2); },
     [](KRNContext *c) { return MS_kron(c); }, 0, 44, ""},
    {"max of a list", [](KRNContext *c) { pushList(c, {1}); },
     [](KRNContext *c) { return MS_minmax(c, 1, 1, 1); }, 0, 44, ""},
    {"unknown selector", [](KRNContext *c) { real(c, 1); },
     [](KRNContext *c) { return MS_minmax(c, 'x', 1, 1); }, 0, 12, ""},
    {"min along the last of three dimensions drops it",
     [](KRNContext *c) { pushCounting(c, {2, 1, 2}); pushMatrix(c, 0, 0, {}); real(c, 3); },
     [](KRNContext *c) { return MS_minmax(c, 0, 3, 2); }, 2, 0, "double 2x1 [1 2] | double 2x1 [1 1]"},
    {"min along the first non-singleton dimension of pages", [](KRNContext *c) { pushCounting(c, {2, 1, 2}); },
     [](KRNContext *c) { return MS_minmax(c, 0, 1, 2); }, 2, 0, "double 1x1x2 [1 3] | double 1x1x2 [1 1]"},
    {"max of int64 pairs compares the high words with their sign",
     [](KRNContext *c) { pushInts<int64_t>(c, {1, 2}, false, {-(1LL << 40), 5}); pushInts<int64_t>(c, {1, 1}, false, {3}); },
     [](KRNContext *c) { return MS_minmax(c, 1, 2, 1); }, 1, 0, "int64 1x2 [3 5]"},
};

TEST_F(SortingTest, Bodies) {
  for (const BodyCase &c : kCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.args(ctx);
    ASSERT_EQ(c.body(ctx), c.rc);
    if (c.rc != 0) continue;
    ASSERT_EQ(stackDepth(ctx), c.nout);
    std::string all;
    for (int32_t k = 0; k < c.nout; ++k) all += (k ? " | " : "") + describe(ctx, k);
    EXPECT_EQ(all, c.result);
  }
}

// Long inputs take every gap of the sort; results must equal a stable sort of the same keys, in
// both directions, with NaN last, for doubles (positions kept) and for int16 (comparator path).
TEST_F(SortingTest, LongInputsMatchAStableSort) {
  for (int32_t n : {2, 4, 5, 14, 41, 500}) {
    for (int32_t desc = 0; desc < 2; ++desc) {
      SCOPED_TRACE(std::to_string(n) + (desc ? " descending" : " ascending"));
      block.create(1 << 20);
      std::vector<double> keys(static_cast<size_t>(n));
      uint32_t seed = 12345u + static_cast<uint32_t>(n);
      for (double &k : keys) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = (seed >> 16) % 11;
        k = r == 10 ? NAN : static_cast<double>(r) - 5;
      }
      double *re = nullptr;
      ASSERT_EQ(KRN_PushMatrix(ctx, 1, n, &re, nullptr), 0);
      std::copy(keys.begin(), keys.end(), re);
      if (desc) pushText(ctx, "descend");
      ASSERT_EQ(MS_sort(ctx, desc ? 2 : 1, 2), 0);
      std::vector<int32_t> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const double x = keys[static_cast<size_t>(a)], y = keys[static_cast<size_t>(b)];
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return desc ? x > y : x < y;
      });
      double *s = nullptr, *pos = nullptr;
      int32_t m = 0, cols = 0;
      ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &cols, &s, nullptr), 0);
      ASSERT_EQ(KRN_GetMatrix(ctx, 1, &m, &cols, &pos, nullptr), 0);
      for (int32_t k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>(order[static_cast<size_t>(k)]);
        if (std::isnan(keys[at])) {
          EXPECT_TRUE(std::isnan(s[k])) << k;
          continue; // NaN among themselves: no order promised
        }
        EXPECT_EQ(s[k], keys[at]) << k;
        EXPECT_EQ(pos[k], static_cast<double>(at + 1)) << k;
      }
      KRN_RemoveObjects(ctx, 0, 2);
      // The same keys (NaN as 6) as int16 through the comparator path.
      int16_t *ints = pushInts<int16_t>(ctx, {1, n}, false, {});
      for (int32_t k = 0; k < n; ++k) ints[k] = static_cast<int16_t>(std::isnan(keys[static_cast<size_t>(k)]) ? 6 : keys[static_cast<size_t>(k)]);
      if (desc) pushText(ctx, "d");
      ASSERT_EQ(MS_sort(ctx, desc ? 2 : 1, 2), 0);
      ASSERT_EQ(KRN_GetMatrix(ctx, 1, &m, &cols, &pos, nullptr), 0);
      std::vector<int32_t> iorder(static_cast<size_t>(n));
      std::iota(iorder.begin(), iorder.end(), 0);
      auto keyOf = [&](int32_t a) { const double x = keys[static_cast<size_t>(a)]; return std::isnan(x) ? 6.0 : x; };
      std::stable_sort(iorder.begin(), iorder.end(),
                       [&](int32_t a, int32_t b) { return desc ? keyOf(a) > keyOf(b) : keyOf(a) < keyOf(b); });
      for (int32_t k = 0; k < n; ++k) EXPECT_EQ(pos[k], iorder[static_cast<size_t>(k)] + 1.0) << k;
    }
  }
}

// Long real rows are sorted through a radix sort when the free room above the top allows; the
// outputs must be exactly those of the Shell sort alone, which runs when the room is short:
// signed zeros, NaNs (which keep the radix sort out when positions are asked for), both
// directions, sort with and without positions and unique with all three outputs.
TEST_F(SortingTest, LongRowsDoNotDependOnTheFreeRoom) {
  struct Input {
    const char *name;
    double (*element)(int32_t k);
  };
  const Input inputs[] = {
      {"ties", [](int32_t k) { return static_cast<double>((k * 7919) % 37) - 18; }},
      {"signed zeros", [](int32_t k) { return k % 3 == 0 ? -0.0 : k % 3 == 1 ? 0.0 : k * 0.5 - 300; }},
      {"NaNs", [](int32_t k) { return k % 11 == 0 ? NAN : static_cast<double>((k * 31) % 97); }},
  };
  constexpr int32_t n = 700;
  for (const Input &in : inputs)
    for (int32_t desc = 0; desc < 2; ++desc)
      for (int32_t body = 0; body < 3; ++body) { // sort to 1 and 2 outputs, unique to 3
        std::string results[2];
        for (int32_t room = 0; room < 2; ++room) {
          block.create(1 << 20);
          double *re = nullptr;
          ASSERT_EQ(KRN_PushMatrix(ctx, 1, n, &re, nullptr), 0);
          for (int32_t k = 0; k < n; ++k) re[k] = in.element(k);
          if (room == 0) { // room for the outputs, not for the radix sort's scratch
            const uint32_t outputsRoom[3] = {0, n, 3 * n};
            leaveFreeUnits(ctx, outputsRoom[body] + 64);
            KRN_RollObjectsN(ctx, 2, 1);
          }
          int32_t outputs = body + 1;
          if (body == 2) {
            ASSERT_EQ(MS_unique(ctx, 3), 0);
          } else {
            if (desc) pushText(ctx, "descend");
            ASSERT_EQ(MS_sort(ctx, desc ? 2 : 1, outputs), 0);
          }
          for (int32_t d = 0; d < outputs; ++d) {
            double *v = nullptr;
            int32_t rows = 0, cols = 0;
            ASSERT_EQ(KRN_GetMatrix(ctx, d, &rows, &cols, &v, nullptr), 0);
            results[room].append(reinterpret_cast<const char *>(v), 8 * static_cast<size_t>(rows) * cols);
          }
        }
        EXPECT_TRUE(results[0] == results[1]) << in.name << (desc ? " descending" : "") << " body " << body;
      }
}

// Complex doubles need one unit per element of free room for their moduli; the comparator
// path needs two. Without them the bodies answer 3 and nothing is corrupted.
TEST_F(SortingTest, NoRoomForScratch) {
  block.create(1 << 16);
  pushMatrix(ctx, 1, 4, {4, 3, 2, 1}, {0, 0, 0, 0});
  leaveFreeUnits(ctx, 4);
  KRN_RollObjectsN(ctx, 2, 1);
  EXPECT_EQ(MS_sort(ctx, 1, 1), 3);
  EXPECT_EQ(MS_unique(ctx, 1), 3);
  KRN_RemoveObjects(ctx, 0, 2);
  pushInts<int32_t>(ctx, {1, 4}, false, {4, 3, 2, 1});
  leaveFreeUnits(ctx, 7);
  KRN_RollObjectsN(ctx, 2, 1);
  EXPECT_EQ(MS_sort(ctx, 1, 1), 3);
  EXPECT_EQ(describe(ctx), "int32 1x4 [4 3 2 1]");
}

// Lists of strings are ordered by rotations of the stack top: every size and both directions
// must give a stable code-unit order (a prefix first) with the right input positions, and
// unique must keep the first of each run.
TEST_F(SortingTest, ListsOfStringsMatchAStableSort) {
  auto describeText = [this](const std::string &w) {
    pushText(ctx, w.c_str());
    const std::string d = describe(ctx, 0);
    KRN_RemoveObjects(ctx, 0, 1);
    return d;
  };
  for (int32_t n : {1, 2, 5, 14, 150}) {
    for (int32_t desc = 0; desc < 2; ++desc) {
      SCOPED_TRACE(std::to_string(n) + (desc ? " descending" : " ascending"));
      block.create(1 << 20);
      std::vector<std::string> words;
      uint32_t seed = 777u + static_cast<uint32_t>(n);
      for (int32_t k = 0; k < n; ++k) {
        seed = seed * 1103515245u + 12345u;
        std::string w(static_cast<size_t>((seed >> 8) % 3), 'a');
        for (char &ch : w) {
          seed = seed * 1103515245u + 12345u;
          ch = static_cast<char>('a' + (seed >> 16) % 3);
        }
        words.push_back(w);
        pushText(ctx, w.c_str());
      }
      ASSERT_EQ(KRN_MakeList(ctx, n, false, nullptr, 0), 0);
      ASSERT_EQ(KRN_PickObjects(ctx, 0, 1), 0); // a copy for unique
      if (desc) pushText(ctx, "d");
      ASSERT_EQ(MS_sort(ctx, desc ? 2 : 1, 2), 0);
      std::vector<int32_t> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const std::string &x = words[static_cast<size_t>(a)], &y = words[static_cast<size_t>(b)];
        return desc ? y < x : x < y;
      });
      std::string want, positions;
      for (int32_t k = 0; k < n; ++k) {
        want += (k ? " " : "") + describeText(words[static_cast<size_t>(order[static_cast<size_t>(k)])]);
        positions += (k ? " " : "") + std::to_string(order[static_cast<size_t>(k)] + 1);
      }
      EXPECT_EQ(describeElements(ctx, n), want);
      EXPECT_EQ(describe(ctx, 1), n == 1 ? positions : "double 1x" + std::to_string(n) + " [" + positions + "]");
      KRN_RemoveObjects(ctx, 0, 2);
      ASSERT_EQ(MS_unique(ctx, 2), 0);
      std::vector<int32_t> firsts;
      for (int32_t k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>(order[static_cast<size_t>(k)]);
        bool seen = false;
        for (int32_t f : firsts) seen = seen || words[static_cast<size_t>(f)] == words[at];
        if (!seen) firsts.push_back(static_cast<int32_t>(at));
      }
      if (desc) std::reverse(firsts.begin(), firsts.end());
      std::string kept, keptPositions;
      for (size_t k = 0; k < firsts.size(); ++k) {
        kept += (k ? " " : "") + describeText(words[static_cast<size_t>(firsts[k])]);
        keptPositions += (k ? " " : "") + std::to_string(firsts[k] + 1);
      }
      EXPECT_EQ(describeElements(ctx, static_cast<int32_t>(firsts.size())), kept);
      EXPECT_EQ(describe(ctx, 1), firsts.size() == 1 ? keptPositions
                                                     : "double 1x" + std::to_string(firsts.size()) + " [" + keptPositions + "]");
    }
  }
}

} // namespace
