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

#include "runtime/shell_sort.h"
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

// Long real rows are sorted through a radix sort with scratch when the free room above the top
// allows, else through the one in place; the outputs must not depend on the room: signed zeros,
// NaNs (which keep the radix sorts out when positions are asked for, and the Shell sort runs),
// both directions, sort with and without positions and unique with all three outputs.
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

// Long arrays sorted with hardly any free room above the top (room for the outputs only) must
// leave what the Shell sort leaves on each slice, bit for bit: rows, columns and pages, with
// and without positions, both directions, over inputs that take the radix sort in place and
// inputs that keep it out (signed zeros without positions, NaNs with them). unique must give its
// defining facts there too.
TEST_F(SortingTest, LongArraysWithoutRoomGiveTheShellSortsResult) {
  struct Shape {
    std::vector<int32_t> dims;
    int32_t dim; // 1-based, 0 for the default
  };
  const Shape shapes[] = {{{1, 1500}, 0}, {{900, 1}, 0}, {{3, 400}, 2}, {{300, 3}, 1}, {{1, 2, 350}, 3}};
  struct Input {
    const char *name;
    double (*element)(int32_t k);
  };
  const Input inputs[] = {
      {"scattered", [](int32_t k) { return std::ldexp(static_cast<double>((k * 7919) % 1009) - 504, (k * 31) % 61 - 30); }},
      {"ties", [](int32_t k) { return static_cast<double>((k * 7919) % 7) - 3; }},
      {"1e-300 to 1e300", [](int32_t k) { return (k % 2 ? -1 : 1) * std::pow(10.0, (k * 7919) % 601 - 300.0); }},
      {"denormals", [](int32_t k) { return std::ldexp(static_cast<double>((k * 7919) % 257), -1074); }},
      {"infinities", [](int32_t k) { return k % 4 == 0 ? INFINITY : k % 4 == 1 ? -INFINITY : k % 97 - 48.0; }},
      {"signed zeros", [](int32_t k) { return k % 3 == 0 ? -0.0 : k % 3 == 1 ? 0.0 : k % 89 - 44.0; }},
      {"NaNs", [](int32_t k) { return k % 5 == 0 ? NAN : static_cast<double>((k * 31) % 97); }},
  };
  for (const Shape &shape : shapes)
    for (const Input &in : inputs)
      for (int32_t desc = 0; desc < 2; ++desc)
        for (int32_t outputs = 1; outputs <= 2; ++outputs) {
          const std::string what = std::string(in.name) + " along " + std::to_string(shape.dim) + " of " +
                                   std::to_string(shape.dims.size()) + "-D " + std::to_string(shape.dims[0]) + "x" +
                                   std::to_string(shape.dims[1]) + (desc ? " descending" : "") +
                                   (outputs == 2 ? " with positions" : "");
          block.create(1 << 20);
          int32_t n = 1;
          for (int32_t d : shape.dims) n *= d;
          std::vector<double> x(static_cast<size_t>(n));
          for (int32_t k = 0; k < n; ++k) x[static_cast<size_t>(k)] = in.element(k);
          double *re = nullptr;
          ASSERT_EQ(KRN_PushDoubleArray(ctx, static_cast<uint32_t>(shape.dims.size()), shape.dims.data(), &re, nullptr), 0);
          std::copy(x.begin(), x.end(), re);
          leaveFreeUnits(ctx, (outputs == 2 ? static_cast<uint32_t>(n) + 8 : 0) + 64);
          KRN_RollObjectsN(ctx, 2, 1);
          int32_t nargin = 1;
          if (shape.dim) real(ctx, shape.dim), ++nargin;
          if (desc) pushText(ctx, "descend"), ++nargin;
          ASSERT_EQ(MS_sort(ctx, nargin, outputs), 0) << what;
          // The reference: every slice along the dimension through the Shell-sort kernels.
          const int32_t along = shape.dim ? shape.dim - 1 : (shape.dims[0] > 1 ? 0 : 1);
          const int32_t len = shape.dims[static_cast<size_t>(along)];
          const int32_t stride = along == 0 ? shape.dims[1] : along == 1 ? 1 : shape.dims[0] * shape.dims[1];
          std::vector<double> want = x, positions(static_cast<size_t>(n));
          for (int32_t first = 0; first < n; ++first) {
            if ((first / stride) % len != 0) continue; // not the first element of a slice
            for (int32_t k = 0; k < len; ++k) positions[static_cast<size_t>(first + k * stride)] = k + 1;
            if (outputs == 2) ShellSort2(&want[static_cast<size_t>(first)], &positions[static_cast<size_t>(first)], len, stride, desc);
            else ShellSort1(&want[static_cast<size_t>(first)], len, stride, desc);
          }
          for (int32_t d = 0; d < outputs; ++d) {
            int32_t ndims = 0, dims[8] = {}, numel = 0;
            double *got = nullptr;
            ASSERT_EQ(KRN_GetDoubleArray(ctx, d, &ndims, dims, &numel, &got, nullptr), 0);
            ASSERT_EQ(numel, n);
            const std::vector<double> &expected = d == 0 ? want : positions;
            EXPECT_EQ(std::memcmp(got, expected.data(), 8 * static_cast<size_t>(n)), 0)
                << what << (d == 0 ? " (values)" : " (positions)");
          }
          if (shape.dim != 0 || desc || outputs != 1) continue;
          // unique of the same array: b ascending and distinct (each NaN its own value), b(j)
          // gives x back, x(i) gives b, and i holds first occurrences.
          block.create(1 << 20);
          ASSERT_EQ(KRN_PushDoubleArray(ctx, static_cast<uint32_t>(shape.dims.size()), shape.dims.data(), &re, nullptr), 0);
          std::copy(x.begin(), x.end(), re);
          leaveFreeUnits(ctx, 2 * static_cast<uint32_t>(n) + 64);
          KRN_RollObjectsN(ctx, 2, 1);
          ASSERT_EQ(MS_unique(ctx, 3), 0) << what;
          int32_t ndims = 0, dims[8] = {}, nb = 0, ni = 0, nj = 0;
          double *b = nullptr, *i = nullptr, *j = nullptr;
          ASSERT_EQ(KRN_GetDoubleArray(ctx, 0, &ndims, dims, &nb, &b, nullptr), 0);
          ASSERT_EQ(KRN_GetDoubleArray(ctx, 1, &ndims, dims, &ni, &i, nullptr), 0);
          ASSERT_EQ(KRN_GetDoubleArray(ctx, 2, &ndims, dims, &nj, &j, nullptr), 0);
          ASSERT_EQ(ni, nb);
          ASSERT_EQ(nj, n);
          bool facts = true;
          for (int32_t k = 0; k + 1 < nb; ++k) facts = facts && (b[k] < b[k + 1] || std::isnan(b[k + 1]));
          for (int32_t k = 0; k < nb; ++k) {
            const double v = x[static_cast<size_t>(i[k]) - 1];
            facts = facts && (v == b[k] || (std::isnan(v) && std::isnan(b[k])));
            for (int32_t e = 0; e + 1 < i[k] && !std::isnan(v); ++e) facts = facts && x[static_cast<size_t>(e)] != v;
          }
          for (int32_t k = 0; k < n; ++k) {
            const double v = b[static_cast<size_t>(j[k]) - 1], w = x[static_cast<size_t>(k)];
            facts = facts && (v == w || (std::isnan(v) && std::isnan(w)));
          }
          EXPECT_TRUE(facts) << what << " (unique)";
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
