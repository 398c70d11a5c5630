// Reductions along a dimension: the default dimension, dimension arguments (beyond the array,
// of length 1, below 1), empty arguments, complex data, the moments and their edge values,
// running sums and products, cov, trace, cross and dot with their size rules and refusals.
#include <cmath>
#include <functional>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Tests the engine's reduction builtins MS_sumprod, MS_allany, MS_cumsumprod, MS_cov, MS_trace,
// MS_cross and MS_dot, mostly through tables of cases. Each case pushes its arguments onto the
// engine stack, calls one builtin with a selector letter and an argument count, and asserts the
// return code. Only when that code is 0 does a case go on: exactly one value must then be left on
// the stack, and its describe() text must equal the expected string. Every table case recreates
// the block first, so operands a refused case leaves behind never reach the next case. Separate
// tests check NaN for 0/0 results, bit-exact rounding in variance and cross products, and the
// error code when the data stack is full.
class ReductionsTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;

// One table row: letter selects the operation (for MS_sumprod 's', 'p', 'm', 'v', 't', 'M', 'e',
// 'k'; for MS_allany and MS_cumsumprod 0 or 1), nargin is how many stack values the builtin
// consumes with x counted, and result is compared only when the call returns rc 0.
struct ReductionCase {
  const char *name;
  Push args; // x, then the other arguments
  int32_t letter;
  int32_t nargin;
  int32_t rc;
  const char *result;
};

// ASSERT_EQ inside a void helper returns only from the helper when it fails, so the case is marked
// failed but the loop still goes on to the builtin call.
void real(KRNContext *c, double x) { ASSERT_EQ(KRN_PushReal(c, x), 0); }
// Its signature matches Push, so it is used directly as the pusher of the empty-argument cases.
void empty(KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }

// Matrix literals read row by row, as the results show: [1 2; 3 4] has column sums 4 and 6 and row
// sums 3 and 7. Var of [1 2 3 4] sums squared deviations 2.25+0.25+0.25+2.25 = 5, giving 5/3 by
// default and 5/4 with the flag 1. 'M' gives central moments over n, so order 3 cancels to 0 and
// order 2 is 1.25. For [0 0 3] the deviations -1, -1, 2 give m2 = 2, m3 = 2, m4 = 6, so skewness
// is 2/2^1.5 = 0.707107 and kurtosis 6/4 = 1.5.
const ReductionCase kSumprodCases[] = {
    {"sum of columns", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); }, 's', 1, 0, "double 1x2 [4 6]"},
    {"sum of rows", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); real(c, 2); }, 's', 2, 0,
     "double 2x1 [3 7]"},
    {"sum of a row", [](KRNContext *c) { pushRow(c, {1, 2, 3}); }, 's', 1, 0, "6"},
    {"sum along pages", [](KRNContext *c) { pushCounting(c, {2, 3, 4}); real(c, 3); }, 's', 2, 0,
     "double 2x3 [40 44 48 52 56 60]"},
    {"sum beyond the dimensions", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); real(c, 3); }, 's', 2, 0,
     "double 2x2 [1 2 3 4]"},
    {"sum along a dimension of length 1", [](KRNContext *c) { pushRow(c, {1, 2}); real(c, 1); }, 's', 2, 0,
     "double 1x2 [1 2]"},
    {"dimension 0", [](KRNContext *c) { pushRow(c, {1, 2}); real(c, 0); }, 's', 2, 34, ""},
    {"non-integer dimension", [](KRNContext *c) { pushRow(c, {1, 2}); real(c, 1.5); }, 's', 2, 102, ""},
    {"sum of empty", empty, 's', 1, 0, "0"},
    {"prod of empty", empty, 'p', 1, 0, "1"},
    {"mean of empty", empty, 'm', 1, 0, "nan"},
    {"sum of empty along a dimension", [](KRNContext *c) { empty(c); real(c, 1); }, 's', 2, 0, "double 0x0 []"},
    {"int8 is refused", [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {1, 2}); }, 's', 1, 44, ""},
    {"single is refused", [](KRNContext *c) { pushSingleRow(c, {1}); }, 's', 1, 44, ""},
    {"complex sum", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}, {3, -1}); }, 's', 1, 0, "double 1x1 [3+2i]"},
    {"complex product", [](KRNContext *c) { pushMatrix(c, 1, 2, {0, 0}, {1, 1}); }, 'p', 1, 0, "double 1x1 [-1+0i]"},
    {"prod of columns", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); }, 'p', 1, 0, "double 1x2 [3 8]"},
    {"mean of rows", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 5}); real(c, 2); }, 'm', 2, 0,
     "double 2x1 [1.5 4]"},
    {"var", [](KRNContext *c) { pushRow(c, {1, 2, 3, 4}); }, 'v', 1, 0, "1.66667"},
    {"var normalised by n", [](KRNContext *c) { pushRow(c, {1, 2, 3, 4}); real(c, 1); }, 'v', 2, 0, "1.25"},
    {"var of one element by n", [](KRNContext *c) { real(c, 5); real(c, 1); }, 'v', 2, 0, "0"},
    {"var of complex data is real", [](KRNContext *c) { pushMatrix(c, 1, 2, {0, 0}, {1, -1}); }, 'v', 1, 0, "2"},
    {"std", [](KRNContext *c) { pushRow(c, {2, 4, 4, 4, 5, 5, 7, 9}); real(c, 1); }, 't', 2, 0, "2"},
    {"moment of order 0", [](KRNContext *c) { pushRow(c, {1, 5}); real(c, 0); }, 'M', 2, 0, "1"},
    {"moment of order 1", [](KRNContext *c) { pushRow(c, {1, 5}); real(c, 1); }, 'M', 2, 0, "0"},
    {"odd moment keeps signs", [](KRNContext *c) { pushRow(c, {1, 2, 3, 4}); real(c, 3); }, 'M', 2, 0, "0"},
    {"moment of order 2", [](KRNContext *c) { pushRow(c, {1, 2, 3, 4}); real(c, 2); }, 'M', 2, 0, "1.25"},
    {"negative order", [](KRNContext *c) { pushRow(c, {1, 2}); real(c, -1); }, 'M', 2, 103, ""},
    {"complex moment of order 1", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}, {1, 0}); real(c, 1); }, 'M', 2, 0,
     "double 1x1 [0+0i]"},
    {"complex moment of order 2", [](KRNContext *c) { pushMatrix(c, 1, 2, {0, 0}, {1, -1}); real(c, 2); }, 'M', 2,
     0, "double 1x1 [-1+0i]"},
    {"skewness", [](KRNContext *c) { pushRow(c, {0, 0, 3}); }, 'e', 1, 0, "0.707107"},
    {"kurtosis", [](KRNContext *c) { pushRow(c, {0, 0, 3}); }, 'k', 1, 0, "1.5"},
    {"unknown letter", [](KRNContext *c) { pushRow(c, {1}); }, 'z', 1, 12, ""},
};

// Reusing one fixture for every row works because each row rebuilds the block before pushing. Once
// rc 0 is asserted, a depth of exactly 1 shows that the builtin consumed all nargin arguments and
// pushed a single result.
TEST_F(ReductionsTest, SumprodCases) {
  for (const ReductionCase &c : kSumprodCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.args(ctx);
    ASSERT_EQ(MS_sumprod(ctx, c.letter, c.nargin), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// 0/0 results: NaN whatever its sign bit.
TEST_F(ReductionsTest, UndefinedResultsAreNaN) {
  // With the default n-1 normalisation, a single element gives a zero sum of squares divided by
  // 1-1 = 0.
  ASSERT_EQ(KRN_PushReal(ctx, 5), 0);
  ASSERT_EQ(MS_sumprod(ctx, 'v', 1), 0); // var of one element
  double x = 0;
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_TRUE(std::isnan(x));
  // A constant row has every deviation 0, so kurtosis divides m4 = 0 by m2 squared = 0.
  pushRow(ctx, {2, 2, 2});
  ASSERT_EQ(MS_sumprod(ctx, 'k', 1), 0); // kurtosis of a constant
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_TRUE(std::isnan(x));
  pushMatrix(ctx, 1, 2, {1, 2}); // var(x, 0, 3): one element per slice
  ASSERT_EQ(KRN_PushReal(ctx, 0), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  // nargin 3 consumes x, the flag 0 and the dimension 3. Along dimension 3 the 1x2 has length 1,
  // so each of its two slices computes 0/(1-1).
  ASSERT_EQ(MS_sumprod(ctx, 'v', 3), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  // Reducing along a dimension of length 1 keeps the 1x2 shape, so both columns must come back.
  ASSERT_EQ(n, 2);
  EXPECT_TRUE(std::isnan(re[0]) && std::isnan(re[1]));
}

// The expected value is built with std::fma and compared with EXPECT_EQ, not a tolerance. So the
// builtin passes only if each squared deviation and its addition round exactly once, before the
// total is divided by n-1 = 2.
TEST_F(ReductionsTest, VarianceAddsEachSquareWithOneRounding) {
  // Squares of deviations whose rounding differs from the fused form: 0.1, 0.2, 0.3.
  pushRow(ctx, {0.1, 0.2, 0.3});
  ASSERT_EQ(MS_sumprod(ctx, 'v', 1), 0);
  const double m = (0.1 + 0.2 + 0.3) / 3;
  double s = 0;
  for (double x : {0.1, 0.2, 0.3}) s = std::fma(x - m, x - m, s);
  double v = 0;
  ASSERT_EQ(KRN_PopReal(ctx, &v), 0);
  EXPECT_EQ(v, s / 2);
}

// Letter 0 is any and 1 is all, as the empty cases show: all of empty is 1 and any of empty is 0.
// NaN counts as non-zero, and so does a complex value when either part is. In the int32 case, 256
// and 65536 have a zero low byte, so all returns 1 only if every byte of each element is tested.
// The 2x2 [1 0; 1 1] has columns [1 1] and [0 1], hence [1 0].
const ReductionCase kAllAnyCases[] = {
    {"any of a row", [](KRNContext *c) { pushRow(c, {0, 0, 1}); }, 0, 1, 0, "logical 1x1 [1]"},
    {"all of columns", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 0, 1, 1}); }, 1, 1, 0, "logical 1x2 [1 0]"},
    {"any of rows", [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 0, 1, 0}); real(c, 2); }, 0, 2, 0,
     "logical 2x1 [0 1]"},
    {"NaN is non-zero", [](KRNContext *c) { pushRow(c, {0, NAN}); }, 0, 1, 0, "logical 1x1 [1]"},
    {"all with NaN", [](KRNContext *c) { pushRow(c, {1, NAN}); }, 1, 1, 0, "logical 1x1 [1]"},
    {"complex is non-zero when either part is", [](KRNContext *c) { pushMatrix(c, 1, 2, {0, 1}, {1, 0}); }, 1, 1, 0,
     "logical 1x1 [1]"},
    {"all of empty", empty, 1, 1, 0, "logical 1x1 [1]"},
    {"any of empty", empty, 0, 1, 0, "logical 1x1 [0]"},
    {"int8", [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {0, 3}); }, 0, 1, 0, "logical 1x1 [1]"},
    {"int32 elements wider than the mask", [](KRNContext *c) { pushInts<int32_t>(c, {1, 3}, false, {256, 1, 65536}); },
     1, 1, 0, "logical 1x1 [1]"},
    {"char", [](KRNContext *c) { pushText(c, "a"); }, 1, 1, 0, "logical 1x1 [1]"},
    {"single is refused", [](KRNContext *c) { pushSingleRow(c, {1}); }, 0, 1, 44, ""},
    {"pages", [](KRNContext *c) { pushCounting(c, {1, 2, 2}, -2); real(c, 3); }, 1, 2, 0, "logical 1x2 [1 0]"},
    {"dimension 0", [](KRNContext *c) { pushRow(c, {1}); real(c, 0); }, 1, 2, 34, ""},
};

// This loop has the same shape as SumprodCases, but the letter goes to MS_allany, whose results
// are logical arrays rather than doubles.
TEST_F(ReductionsTest, AllAnyCases) {
  for (const ReductionCase &c : kAllAnyCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.args(ctx);
    ASSERT_EQ(MS_allany(ctx, c.letter, c.nargin), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// Letter 0 gives running sums and 1 running products, and the result keeps x's shape. Complex
// cumprod of i, i, i gives i, then i*i = -1+0i, then (-1+0i)(0+1i), whose real part -1*0 - 0*1 is
// -0, printed as -0-1i. A dimension beyond the array's makes each element its own running value.
const ReductionCase kCumulativeCases[] = {
    {"cumsum of a row", [](KRNContext *c) { pushRow(c, {1, 2, 3}); }, 0, 1, 0, "double 1x3 [1 3 6]"},
    {"cumprod of a row", [](KRNContext *c) { pushRow(c, {1, 2, 3}); }, 1, 1, 0, "double 1x3 [1 2 6]"},
    {"cumsum of columns", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); }, 0, 1, 0,
     "double 2x2 [1 2 4 6]"},
    {"cumsum of rows", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); real(c, 2); }, 0, 2, 0,
     "double 2x2 [1 3 3 7]"},
    {"beyond the dimensions", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}); real(c, 3); }, 0, 2, 0,
     "double 2x2 [1 2 3 4]"},
    {"complex cumprod", [](KRNContext *c) { pushMatrix(c, 1, 3, {0, 0, 0}, {1, 1, 1}); }, 1, 1, 0,
     "double 1x3 [0+1i -1+0i -0-1i]"},
    {"logical is refused", [](KRNContext *c) { pushLogicalRow(c, {1}); }, 0, 1, 44, ""},
};

// MS_cumsumprod keeps the input's size, so its single result has as many elements as x.
TEST_F(ReductionsTest, CumulativeCases) {
  for (const ReductionCase &c : kCumulativeCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.args(ctx);
    ASSERT_EQ(MS_cumsumprod(ctx, c.letter, c.nargin), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// Here body makes the whole call, argument count included, so builtins with different signatures
// share one table: MS_trace is passed as it is, and the others are wrapped in lambdas.
struct MeasureCase {
  const char *name;
  Push args;
  std::function<int32_t(KRNContext *)> body;
  int32_t rc;
  const char *result;
};

// The first cov case has columns [1 3 5] and [2 4 7] with means 3 and 13/3. Their variances are
// 8/2 = 4 and (114/9)/2 = 6.33333, and their covariance is 10/2 = 5. A single row is one
// observation and gives zeros, not NaN. Trace sums the min(m, n) diagonal entries, so the 2x3
// gives 2. Cross uses the first dimension of length 3 unless one is given, so a 2x2 is refused.
// Dot of [1 2 3] and [4 5 6] is 4+10+18 = 32.
const MeasureCase kMeasureCases[] = {
    {"cov of three observations", [](KRNContext *c) { pushMatrix(c, 3, 2, {1, 2, 3, 4, 5, 7}); },
     [](KRNContext *c) { return MS_cov(c, 1); }, 0, "double 2x2 [4 5 5 6.33333]"},
    {"cov normalised by m", [](KRNContext *c) { pushMatrix(c, 2, 1, {1, 3}); real(c, 1); },
     [](KRNContext *c) { return MS_cov(c, 2); }, 0, "1"},
    {"cov of one observation", [](KRNContext *c) { pushRow(c, {1, 2, 3}); },
     [](KRNContext *c) { return MS_cov(c, 1); }, 0, "double 3x3 [0 0 0 0 0 0 0 0 0]"},
    {"cov of empty", empty, [](KRNContext *c) { return MS_cov(c, 1); }, 0, "double 0x0 []"},
    {"cov of complex data is real", [](KRNContext *c) { pushMatrix(c, 2, 1, {0, 0}, {1, -1}); },
     [](KRNContext *c) { return MS_cov(c, 1); }, 0, "2"},
    {"cov of a string", [](KRNContext *c) { pushText(c, "ab"); }, [](KRNContext *c) { return MS_cov(c, 1); }, 44,
     ""},
    {"trace of a wide matrix", [](KRNContext *c) { pushMatrix(c, 2, 3, {1, 1, 1, 1, 1, 1}); }, MS_trace, 0, "2"},
    {"trace of a complex matrix", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 0, 3, 4}, {0, 2, 0, 0}); }, MS_trace, 0,
     "5"},
    {"trace with an imaginary sum", [](KRNContext *c) { pushMatrix(c, 1, 1, {1}, {2}); }, MS_trace, 0,
     "double 1x1 [1+2i]"},
    {"trace of empty", empty, MS_trace, 0, "0"},
    {"cross of rows", [](KRNContext *c) { pushRow(c, {1, 0, 0}); pushRow(c, {0, 1, 0}); },
     [](KRNContext *c) { return MS_cross(c, 2); }, 0, "double 1x3 [0 0 1]"},
    {"cross of a row and a column", [](KRNContext *c) { pushRow(c, {1, 0, 0}); pushMatrix(c, 3, 1, {0, 1, 0}); },
     [](KRNContext *c) { return MS_cross(c, 2); }, 0, "double 1x3 [0 0 1]"},
    {"cross of 2x3 matrices row by row",
     [](KRNContext *c) { pushMatrix(c, 2, 3, {1, 0, 0, 0, 1, 0}); pushMatrix(c, 2, 3, {0, 1, 0, 0, 0, 1}); },
     [](KRNContext *c) { return MS_cross(c, 2); }, 0, "double 2x3 [0 0 1 1 0 0]"},
    {"cross of 3x2 matrices column by column",
     [](KRNContext *c) { pushMatrix(c, 3, 2, {1, 0, 0, 1, 0, 0}); pushMatrix(c, 3, 2, {0, 0, 1, 0, 0, 1}); },
     [](KRNContext *c) { return MS_cross(c, 2); }, 0, "double 3x2 [0 1 0 0 1 0]"},
    {"cross along a given dimension",
     [](KRNContext *c) { pushMatrix(c, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}); pushMatrix(c, 3, 3, {0, 0, 1, 1, 0, 0, 0, 1, 0}); real(c, 1); },
     [](KRNContext *c) { return MS_cross(c, 3); }, 0, "double 3x3 [0 1 0 0 0 1 1 0 0]"},
    {"cross without a dimension of length 3", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 1, 1, 1}); pushMatrix(c, 2, 2, {1, 1, 1, 1}); },
     [](KRNContext *c) { return MS_cross(c, 2); }, 21, ""},
    {"cross of other sizes", [](KRNContext *c) { pushMatrix(c, 2, 3, {1, 1, 1, 1, 1, 1}); pushMatrix(c, 3, 2, {1, 1, 1, 1, 1, 1}); },
     [](KRNContext *c) { return MS_cross(c, 2); }, 20, ""},
    {"cross along a dimension of length 2", [](KRNContext *c) { pushRow(c, {1, 0, 0}); pushRow(c, {0, 1, 0}); real(c, 1); },
     [](KRNContext *c) { return MS_cross(c, 3); }, 21, ""},
    {"cross of complex data", [](KRNContext *c) { pushMatrix(c, 1, 3, {0, 0, 0}, {1, 0, 0}); pushRow(c, {0, 1, 0}); },
     [](KRNContext *c) { return MS_cross(c, 2); }, 44, ""},
    {"dot of a row and a column", [](KRNContext *c) { pushRow(c, {1, 2, 3}); pushMatrix(c, 3, 1, {4, 5, 6}); },
     [](KRNContext *c) { return MS_dot(c, 2); }, 0, "32"},
    {"dot of matrices by columns", [](KRNContext *c) { pushMatrix(c, 2, 3, {1, 2, 3, 4, 5, 6}); pushMatrix(c, 2, 3, {1, 1, 1, 1, 1, 1}); },
     [](KRNContext *c) { return MS_dot(c, 2); }, 0, "double 1x3 [5 7 9]"},
    {"dot along rows", [](KRNContext *c) { pushMatrix(c, 2, 3, {1, 2, 3, 4, 5, 6}); pushMatrix(c, 2, 3, {1, 1, 1, 1, 1, 1}); real(c, 2); },
     [](KRNContext *c) { return MS_dot(c, 3); }, 0, "double 2x1 [6 15]"},
    {"dot of other sizes", [](KRNContext *c) { pushMatrix(c, 2, 3, {1, 1, 1, 1, 1, 1}); pushMatrix(c, 3, 2, {1, 1, 1, 1, 1, 1}); },
     [](KRNContext *c) { return MS_dot(c, 2); }, 20, ""},
    {"dot of pages along dimension 3", [](KRNContext *c) { pushCounting(c, {1, 1, 3}); pushCounting(c, {1, 1, 3}); },
     [](KRNContext *c) { return MS_dot(c, 2); }, 0, "14"},
};

// Pushes args, then lets body make the call with its own argument count. The checks after that
// match the other table loops.
TEST_F(ReductionsTest, MeasureCases) {
  for (const MeasureCase &c : kMeasureCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.args(ctx);
    ASSERT_EQ(c.body(ctx), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// x = 1 + 2^-30 squares exactly to 1 + 2^-29 + 2^-60, and 2^-60 is below a double's precision near
// 1. So for equal rows, a2 b3 - a3 b2 is 0 when both products are rounded, but 2^-60 when only the
// second product is rounded and then subtracted from the exact first.
TEST_F(ReductionsTest, CrossSubtractsTheRoundedSecondProductOnce) {
  // a1 b2 - a2 b1 with a1 b2 inexact: the fused form keeps its low bits.
  const double x = 1 + std::ldexp(1.0, -30);
  pushRow(ctx, {0, x, x});
  pushRow(ctx, {0, x, x});
  ASSERT_EQ(MS_cross(ctx, 2), 0);
  double *re = nullptr;
  int32_t m = 0, n = 0;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  // The NE check makes sure the expected value itself is non-zero, so a plain difference of two
  // rounded products cannot pass.
  EXPECT_EQ(re[0], std::fma(x, x, -(x * x)));
  EXPECT_NE(re[0], 0.0);
}

// Only one free unit is left before the call, and MS_sumprod must then return 3 instead of
// producing the 4x4's column sums.
TEST_F(ReductionsTest, FullDataStackLeavesTheError) {
  pushCounting(ctx, {4, 4});
  leaveFreeUnits(ctx, 1);
  KRN_RollObjectsN(ctx, 2, 1);
  EXPECT_EQ(MS_sumprod(ctx, 's', 1), 3);
}

} // namespace
