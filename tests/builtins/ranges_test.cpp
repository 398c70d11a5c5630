// The colon operator: counts with the tolerance of real ranges, repeated addition, empty and
// too large ranges, complex ranges by projection, single ranges, integer ranges counted
// exactly (signed, unsigned, unsigned downward by a negative signed step, wrap at the class's
// ends) and the argument checks; magic squares of every kind of order.
#include <cmath>
#include <functional>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Adds no members; the tests use ctx and block from EngineTest.
class RangesTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;

// One colon call. nargin is 2 for a:b and 3 for a:step:b, rc is the expected return code, and
// result is the described value that must be alone on the stack when rc is 0.
struct RangeCase {
  const char *name;
  Push args; // a, [step,] b
  int32_t nargin;
  int32_t rc;
  const char *result;
};

// Each helper pushes one scalar of its class: real a double, complexScalar a 1x1 double with an
// imaginary part, and single a one-element single row.
void real(KRNContext *c, double x) { ASSERT_EQ(KRN_PushReal(c, x), 0); }
void complexScalar(KRNContext *c, double re, double im) { pushMatrix(c, 1, 1, {re}, {im}); }
// The flag passed to pushInts is true for unsigned T and false for signed T. This is what lets
// integer<uint8_t>(c, 5) and integer<int8_t>(c, -1) be mixed in one range.
template <typename T> void integer(KRNContext *c, T x) {
  pushInts<T>(c, {1, 1}, !std::is_signed_v<T>, {x});
}
void single(KRNContext *c, float x) { pushSingleRow(c, {x}); }

// Worked: 1:0.5:3 spans 2 in steps of 0.5, giving 2/0.5 + 1 = 5 elements. A complex span is
// projected on the step: 1+1i:1+1i:4+4i has span 3+3i and Re((3+3i)(1-1i))/|1+1i|^2 = 6/2 = 3, so
// 4 elements; 0:1i:2 projects to 0 and yields only 0. int64 MIN:MAX:MAX spans 2^64 - 1, which
// holds 2 whole steps, giving MIN, -1 and MAX - 1. 0:UINT64_MAX would need 2^64 elements and fails
// with 3.
const RangeCase kRangeCases[] = {
    {"1:5", [](KRNContext *c) { real(c, 1); real(c, 5); }, 2, 0, "double 1x5 [1 2 3 4 5]"},
    {"1:0.5:3", [](KRNContext *c) { real(c, 1); real(c, 0.5); real(c, 3); }, 3, 0, "double 1x5 [1 1.5 2 2.5 3]"},
    {"5:-1:1", [](KRNContext *c) { real(c, 5); real(c, -1); real(c, 1); }, 3, 0, "double 1x5 [5 4 3 2 1]"},
    {"1:0", [](KRNContext *c) { real(c, 1); real(c, 0); }, 2, 0, "double 0x0 []"},
    {"1:0:5", [](KRNContext *c) { real(c, 1); real(c, 0); real(c, 5); }, 3, 109, ""},
    {"5:0:1", [](KRNContext *c) { real(c, 5); real(c, 0); real(c, 1); }, 3, 0, "double 0x0 []"},
    {"1:NaN", [](KRNContext *c) { real(c, 1); real(c, NAN); }, 2, 0, "double 0x0 []"},
    {"1:Inf", [](KRNContext *c) { real(c, 1); real(c, INFINITY); }, 2, 109, ""},
    {"bound's imaginary part ignored", [](KRNContext *c) { real(c, 1); complexScalar(c, 3, 5); }, 2, 0,
     "double 1x3 [1 2 3]"},
    {"complex step", [](KRNContext *c) { complexScalar(c, 1, 1); complexScalar(c, 1, 1); complexScalar(c, 4, 4); }, 3,
     0, "double 1x4 [1+1i 2+2i 3+3i 4+4i]"},
    {"complex bounds advance along the real axis",
     [](KRNContext *c) { complexScalar(c, 1, 1); complexScalar(c, 4, 4); }, 2, 0,
     "double 1x7 [1+1i 2+1i 3+1i 4+1i 5+1i 6+1i 7+1i]"},
    {"complex step away from the bound", [](KRNContext *c) { complexScalar(c, 1, 1); real(c, -1); real(c, 4); }, 3, 0,
     "double 0x0 []"},
    {"equal complex bounds", [](KRNContext *c) { complexScalar(c, 0, 1); complexScalar(c, 0, 1); }, 2, 0,
     "double 1x1 [0+1i]"},
    {"step across the segment", [](KRNContext *c) { real(c, 0); complexScalar(c, 0, 1); real(c, 2); }, 3, 0,
     "double 1x1 [0+0i]"},
    {"non-scalar double", [](KRNContext *c) { pushRow(c, {1, 2}); real(c, 3); }, 2, 43, ""},
    {"single", [](KRNContext *c) { single(c, 1); real(c, 3); }, 2, 0, "double 1x3 [1 2 3]"},
    {"single with single", [](KRNContext *c) { single(c, 1); single(c, 3); }, 2, 0, "single 1x3 [1 2 3]"},
    {"single non-scalar", [](KRNContext *c) { pushSingleRow(c, {1, 2}); single(c, 3); }, 2, 104, ""},
    {"int8 step 2", [](KRNContext *c) { integer<int8_t>(c, 1); integer<int8_t>(c, 2); integer<int8_t>(c, 6); }, 3, 0,
     "int8 1x3 [1 3 5]"},
    {"int8 downward", [](KRNContext *c) { integer<int8_t>(c, 5); integer<int8_t>(c, -2); integer<int8_t>(c, 1); }, 3,
     0, "int8 1x3 [5 3 1]"},
    {"int8 empty", [](KRNContext *c) { integer<int8_t>(c, 2); integer<int8_t>(c, 5); integer<int8_t>(c, 1); }, 3, 0,
     "int8 0x0 []"},
    {"uint32 empty", [](KRNContext *c) { integer<uint32_t>(c, 5); integer<uint32_t>(c, 2); integer<uint32_t>(c, 1); },
     3, 0, "uint32 0x0 []"},
    {"uint8 downward by a signed step",
     [](KRNContext *c) { integer<uint8_t>(c, 5); integer<int8_t>(c, -1); integer<uint8_t>(c, 1); }, 3, 0,
     "uint8 1x5 [5 4 3 2 1]"},
    {"uint32 downward by a signed step of its size",
     [](KRNContext *c) { integer<uint32_t>(c, 9); integer<int32_t>(c, -4); integer<uint32_t>(c, 1); }, 3, 0,
     "uint32 1x3 [9 5 1]"},
    {"zero integer step", [](KRNContext *c) { integer<int8_t>(c, 1); integer<int8_t>(c, 0); integer<int8_t>(c, 5); },
     3, 0, "int8 0x0 []"},
    {"zero uint64 step", [](KRNContext *c) { integer<uint64_t>(c, 7); integer<uint64_t>(c, 0); integer<uint64_t>(c, 1); },
     3, 0, "uint64 0x0 []"},
    {"zero int32 step at equal bounds",
     [](KRNContext *c) { integer<int32_t>(c, 4); integer<int32_t>(c, 0); integer<int32_t>(c, 4); }, 3, 0, "int32 0x0 []"},
    {"int8 to the class's end", [](KRNContext *c) { integer<int8_t>(c, 125); integer<int8_t>(c, 127); }, 2, 0,
     "int8 1x3 [125 126 127]"},
    {"int64 span beyond 64 bits",
     [](KRNContext *c) { integer<int64_t>(c, INT64_MIN); integer<int64_t>(c, INT64_MAX); integer<int64_t>(c, INT64_MAX); },
     3, 0, "int64 1x3 [-9.22337e+18 -1 9.22337e+18]"},
    {"uint64 count too large", [](KRNContext *c) { integer<uint64_t>(c, 0); integer<uint64_t>(c, UINT64_MAX); }, 2, 3,
     ""},
    {"char bounds count as uint16", [](KRNContext *c) { pushText(c, "a"); pushText(c, "c"); }, 2, 0,
     "uint16 1x3 [97 98 99]"},
    {"integer non-scalar", [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {1, 2}); integer<int8_t>(c, 3); }, 2,
     104, ""},
    {"list", [](KRNContext *c) { pushList(c, {1}); real(c, 3); }, 2, 44, ""},
};

// The return code is ASSERTed but depth and value are EXPECTed, so a wrong result still lets the
// later cases run.
TEST_F(RangesTest, ColonCases) {
  for (const RangeCase &c : kRangeCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.args(ctx);
    ASSERT_EQ(MS_range(ctx, c.nargin), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

TEST_F(RangesTest, CountToleranceAndRepeatedAddition) {
  // MS_pushrange takes a, b, step and a flag that the single test sets to 1; here 0:0.1:1 must
  // give 11 elements.
  ASSERT_EQ(MS_pushrange(ctx, 0, 1, 0.1, 0), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  ASSERT_EQ(n, 11);
  double x = 0;
  // Each element must equal the running sum x += 0.1 bit for bit, so element k is the k-fold
  // repeated addition of the step.
  for (int32_t k = 0; k < n; ++k, x += 0.1) EXPECT_EQ(re[k], x) << k;
  KRN_RemoveObjects(ctx, 0, 1);
  // (2 - 1 + 0.2) / 0.2 is 5.999999999999999: the tolerance makes it 6 elements.
  ASSERT_EQ(MS_pushrange(ctx, 1, 2, 0.2, 0), 0);
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  EXPECT_EQ(n, 6);
  KRN_RemoveObjects(ctx, 0, 1);
  // For 0:0.1:0.3 the count is 4, and the fourth element, 0.1 + 0.1 + 0.1 = 0.30000000000000004,
  // lies just past b.
  ASSERT_EQ(MS_pushrange(ctx, 0, 0.3, 0.1, 0), 0);
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  ASSERT_EQ(n, 4);
  EXPECT_GT(re[3], 0.3) << "the last element passes b within the tolerance";
}

TEST_F(RangesTest, SingleRangesRoundEachSumOfDoubles) {
  // With the flag set the range is single. Its re[3] must still equal the double sum 0.1 + 0.1 +
  // 0.1 rounded once to float, so the sums run in double and each element is rounded separately.
  ASSERT_EQ(MS_pushrange(ctx, 0, 1, 0.1, 1), 0);
  int32_t numel = 0;
  float *re = nullptr;
  ASSERT_EQ(KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &numel, &re, nullptr), 0);
  ASSERT_EQ(numel, 11);
  EXPECT_EQ(re[3], static_cast<float>(0.1 + 0.1 + 0.1));
  // 1:1:0 is empty, and the empty result is a double even with the single flag set.
  ASSERT_EQ(MS_pushrange(ctx, 1, 0, 1, 1), 0);
  EXPECT_EQ(describe(ctx), "double 0x0 []");
}

TEST_F(RangesTest, FullStacksAreErrors) {
  leaveFreeUnits(ctx, 4);
  // With four free units, 1:5 needs five elements and fails with 3, while 1:4 below fits.
  EXPECT_EQ(MS_pushrange(ctx, 1, 5, 1, 0), 3);
  EXPECT_EQ(MS_pushcomplexrange(ctx, 0, 0, 4, 0, 1, 1, 0), 3);
  EXPECT_EQ(MS_pushrange(ctx, 1, 4, 1, 0), 0);
  // Setting descTop two below descCapacity gives code 1 instead, even for the one-element range
  // 1:1.
  ctx->descTop = ctx->descCapacity - 2;
  EXPECT_EQ(MS_pushrange(ctx, 1, 1, 1, 0), 1);
}

TEST_F(RangesTest, ComplexCountIsBoundedByTheDataStack) {
  // A step that advances by almost nothing along the segment would count for ever: counting
  // stops at the data stack's capacity, which a value already on the stack makes too much.
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(MS_pushcomplexrange(ctx, 0, 0, 1, 0, 1e-300, 1, 0), 3);
}

// ---- magic ---------------------------------------------------------------------------------------

struct MagicCase {
  // n is pushed as a real scalar, so fractions, zero, negatives and NaN all reach MS_magic.
  double n;
  const char *result;
};

// Worked: each row of the order-3 square, such as 8 1 6, sums to 3(9 + 1)/2 = 15. 2.7 gives the
// order-2 result, while 0, -3 and NaN give an empty double. Order 1 describes as the scalar 1.
const MagicCase kMagicCases[] = {
    {3, "double 3x3 [8 1 6 3 5 7 4 9 2]"},
    {4, "double 4x4 [16 2 3 13 5 11 10 8 9 7 6 12 4 14 15 1]"},
    {2, "double 2x2 [1 3 4 2]"},
    {1, "1"},
    {0, "double 0x0 []"},
    {-3, "double 0x0 []"},
    {2.7, "double 2x2 [1 3 4 2]"},
    {NAN, "double 0x0 []"},
};

// All cases share one stack, and each result is removed so the next describe sees only the new
// square.
TEST_F(RangesTest, MagicCases) {
  for (const MagicCase &c : kMagicCases) {
    SCOPED_TRACE(c.n);
    ASSERT_EQ(KRN_PushReal(ctx, c.n), 0);
    ASSERT_EQ(MS_magic(ctx), 0);
    EXPECT_EQ(describe(ctx), c.result);
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(RangesTest, MagicSquaresHaveEqualSums) {
  // Room for the largest order, 30; Magic writes its n*n values at the front of the buffer.
  std::vector<double> M(30 * 30);
  // The orders cover odd ones (3, 5, 17), multiples of 4 (8, 12) and even orders not divisible by
  // 4 (6, 10, 14, 18, 30).
  for (int32_t n : {3, 5, 6, 8, 10, 12, 14, 17, 18, 30}) {
    SCOPED_TRACE(n);
    Magic(M.data(), n);
    // The magic constant n(n^2 + 1)/2 is 15 for n = 3 and 13515 for n = 30. These integer sums are
    // exact in double, so EXPECT_EQ can compare them directly.
    const double sum = n * (static_cast<double>(n) * n + 1) / 2;
    // seen[v] counts how often value v occurs. Slot 0 is unused, so the values 1..n^2 index it
    // directly.
    std::vector<int> seen(static_cast<size_t>(n * n) + 1, 0);
    double d1 = 0, d2 = 0;
    for (int32_t i = 0; i < n; ++i) {
      double row = 0, col = 0;
      for (int32_t j = 0; j < n; ++j) {
        row += M[i * n + j];
        col += M[j * n + i];
        ++seen[static_cast<size_t>(M[i * n + j])];
      }
      EXPECT_EQ(row, sum);
      EXPECT_EQ(col, sum);
      d1 += M[i * n + i];
      d2 += M[i * n + n - 1 - i];
    }
    EXPECT_EQ(d1, sum);
    EXPECT_EQ(d2, sum);
    // Every value 1..n^2 must occur exactly once, so a square with equal sums but repeated entries
    // still fails.
    for (int32_t k = 1; k <= n * n; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)], 1) << k;
  }
}

TEST_F(RangesTest, MagicRefusals) {
  ASSERT_EQ(KRN_PushReal(ctx, 16384), 0);
  EXPECT_EQ(MS_magic(ctx), 109);
  pushText(ctx, "a");
  EXPECT_EQ(MS_magic(ctx), 44);
  // A complex order 3+1i is accepted and gives the order-3 square.
  pushMatrix(ctx, 1, 1, {3}, {1});
  ASSERT_EQ(MS_magic(ctx), 0);
  EXPECT_EQ(describe(ctx), "double 3x3 [8 1 6 3 5 7 4 9 2]");
  // Ten free units are fewer than the 16 elements of an order-4 square, so the call fails with 3.
  leaveFreeUnits(ctx, 10);
  ASSERT_EQ(KRN_PushReal(ctx, 4), 0);
  EXPECT_EQ(MS_magic(ctx), 3);
}

} // namespace
