// find and nnz (orientation of the outputs, counts, the scan from the end, rows and columns in
// storage order, values in x's class, refusals) and the transposes (matrices of every class,
// arrays of more dimensions and cells through permute, conjugation only where it applies).
#include <cmath>
#include <functional>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

class SearchTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;

// One row of the find table: args pushes x, then an optional count, then an optional direction,
// and nargin says how many of these were pushed.
struct FindCase {
  const char *name;
  Push args;
  // nargout is also the stack depth the loop expects after success.
  int32_t nargin, nargout;
  int32_t rc;
  const char *result; // outputs from the top (the first) down, separated by " | "
};

// Pushes a scalar double, used here for the count argument of find.
void real(KRNContext *c, double x) { ASSERT_EQ(KRN_PushReal(c, x), 0); }

// Rows come from a scan in storage order: the 2x2 {0 1 1 1} has non-zeros at 2, 3 and 4, so the
// result is a column. In "last two, larger first", the row {0 1 0 1 1} scanned from the end picks
// index 5 and then 4, which gives [5 4]; "l" is accepted as the direction. An empty direction
// scans from the start, a count of 0 gives a 0x0 result, and NaN counts as non-zero. A 3-D x with
// two outputs fails with 21, and a list fails with 44.
const FindCase kFindCases[] = {
    {"row", [](KRNContext *c) { pushRow(c, {0, 3, 0, 5}); }, 1, 1, 0, "double 1x2 [2 4]"},
    {"column", [](KRNContext *c) { pushMatrix(c, 2, 1, {0, 3}); }, 1, 1, 0, "2"},
    {"matrix gives a column in storage order", [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 1, 1, 1}); }, 1, 1, 0,
     "double 3x1 [2 3 4]"},
    {"rows and columns", [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 1, 1, 0}); }, 1, 2, 0,
     "double 2x1 [1 2] | double 2x1 [2 1]"},
    {"values keep int8", [](KRNContext *c) { pushInts<int8_t>(c, {1, 3}, false, {0, -4, 7}); }, 1, 3, 0,
     "double 1x2 [1 1] | double 1x2 [2 3] | int8 1x2 [-4 7]"},
    {"complex values", [](KRNContext *c) { pushMatrix(c, 1, 2, {0, 0}, {0, 2}); }, 1, 3, 0,
     "1 | 2 | double 1x1 [0+2i]"},
    {"first one", [](KRNContext *c) { pushRow(c, {0, 1, 0, 1, 1}); real(c, 1); }, 2, 1, 0, "2"},
    {"last one", [](KRNContext *c) { pushRow(c, {0, 1, 0, 1, 1}); real(c, 1); pushText(c, "last"); }, 3, 1, 0, "5"},
    {"last two, larger first", [](KRNContext *c) { pushRow(c, {0, 1, 0, 1, 1}); real(c, 2); pushText(c, "l"); }, 3,
     1, 0, "double 1x2 [5 4]"},
    {"first two", [](KRNContext *c) { pushRow(c, {0, 1, 0, 1, 1}); real(c, 2); pushText(c, "first"); }, 3, 1, 0,
     "double 1x2 [2 4]"},
    {"empty direction scans from the start", [](KRNContext *c) { pushRow(c, {1, 1}); real(c, 1); pushText(c, ""); }, 3,
     1, 0, "1"},
    {"unknown direction", [](KRNContext *c) { pushRow(c, {1}); real(c, 1); pushText(c, "middle"); }, 3, 1, 108, ""},
    {"direction that is no text", [](KRNContext *c) { pushRow(c, {1}); real(c, 1); real(c, 1); }, 3, 1, 43, ""},
    {"zero count", [](KRNContext *c) { pushRow(c, {1, 1}); real(c, 0); }, 2, 1, 0, "double 0x0 []"},
    {"NaN is non-zero", [](KRNContext *c) { pushRow(c, {0, NAN}); }, 1, 1, 0, "2"},
    {"nothing found", [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 0, 0, 0}); }, 1, 1, 0, "double 0x0 []"},
    {"pages", [](KRNContext *c) { pushCounting(c, {2, 1, 2}); }, 1, 1, 0, "double 4x1 [1 2 3 4]"},
    {"pages with two outputs", [](KRNContext *c) { pushCounting(c, {2, 1, 2}); }, 1, 2, 21, ""},
    {"logical", [](KRNContext *c) { pushLogicalRow(c, {1, 0, 1}); }, 1, 3, 0,
     "double 1x2 [1 1] | double 1x2 [1 3] | logical 1x2 [1 1]"},
    {"single", [](KRNContext *c) { pushSingleRow(c, {0, 2.5f}); }, 1, 3, 0, "1 | 2 | single 1x1 [2.5]"},
    {"list", [](KRNContext *c) { pushList(c, {1}); }, 1, 1, 44, ""},
};

TEST_F(SearchTest, FindCases) {
  for (const FindCase &c : kFindCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.args(ctx);
    ASSERT_EQ(MS_find(ctx, c.nargin, c.nargout), c.rc);
    if (c.rc != 0) continue;
    ASSERT_EQ(stackDepth(ctx), c.nargout);
    std::string all;
    // describe(ctx, 0) is the top value, so the string starts with the first output and joins the
    // rest with " | ".
    for (int32_t k = 0; k < c.nargout; ++k) all += (k ? " | " : "") + describe(ctx, k);
    EXPECT_EQ(all, c.result);
  }
}

// Complex x: element 1 counts through its imaginary part and element 3 is NaN, so 2. The char
// value holds 'a' and a zero code unit, and only the 'a' counts, which gives 1. A list returns 44.
TEST_F(SearchTest, Nnz) {
  pushMatrix(ctx, 1, 3, {0, 0, NAN}, {1, 0, 0});
  ASSERT_EQ(MS_nnz(ctx), 0);
  EXPECT_EQ(describe(ctx), "2");
  uint16_t *chars = nullptr;
  // The char array is pushed unfilled; its two code units are written through the returned
  // pointer.
  ASSERT_EQ(KRN_PushCharString(ctx, 2, &chars), 0);
  chars[0] = 'a';
  chars[1] = 0;
  ASSERT_EQ(MS_nnz(ctx), 0);
  EXPECT_EQ(describe(ctx), "1");
  pushList(ctx, {1});
  EXPECT_EQ(MS_nnz(ctx), 44);
}

// ---- transposes ----------------------------------------------------------------------------------

struct TransposeCase {
  const char *name;
  Push x;
  // True runs MS_transpconj, false MS_transpose; the two differ only on complex values.
  bool conjugate;
  int32_t rc;
  const char *result;
};

// Conjugation negates only the imaginary part of complex values; char, logical, integer, single
// and cell values come out merely transposed. The 2x3x2 pages give 3x2x2, the same result as
// permute with order {2 1}.
const TransposeCase kTransposeCases[] = {
    {"matrix", [](KRNContext *c) { pushCounting(c, {2, 3}); }, false, 0, "double 3x2 [1 4 2 5 3 6]"},
    {"complex without conjugation", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 3}, {2, 1}); }, false, 0,
     "double 2x1 [1+2i 3+1i]"},
    {"complex with conjugation", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 3}, {2, 1}); }, true, 0,
     "double 2x1 [1-2i 3-1i]"},
    {"char row", [](KRNContext *c) { pushText(c, "ab"); }, true, 0, "char 2x1 [97 98]"},
    {"logical", [](KRNContext *c) { pushLogicalRow(c, {1, 0}); }, true, 0, "logical 2x1 [1 0]"},
    {"int16 matrix", [](KRNContext *c) { pushInts<int16_t>(c, {2, 2}, false, {1, 2, 3, -4}); }, true, 0,
     "int16 2x2 [1 3 2 -4]"},
    {"single", [](KRNContext *c) { pushSingleRow(c, {1, 2}); }, true, 0, "single 2x1 [1 2]"},
    {"pages", [](KRNContext *c) { pushCounting(c, {2, 3, 2}); }, false, 0,
     "double 3x2x2 [1 4 2 5 3 6 7 10 8 11 9 12]"},
    {"cells", [](KRNContext *c) { pushCells(c, {1, 2}, {1, 2}); }, true, 0, "cell 2x1 {1 2}"},
    {"empty", [](KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }, true, 0, "double 0x0 []"},
};

TEST_F(SearchTest, TransposeCases) {
  for (const TransposeCase &c : kTransposeCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.x(ctx);
    ASSERT_EQ(c.conjugate ? MS_transpconj(ctx) : MS_transpose(ctx), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// Each 1x2 page becomes 2x1, so storage order is unchanged, and conjugation flips every imaginary
// part from 1 to -1.
TEST_F(SearchTest, ComplexPagesAreConjugated) {
  double *re = nullptr, *im = nullptr;
  const int32_t dims[3] = {1, 2, 2};
  // Passing a non-null im asks for an imaginary plane, filled here through im next to re.
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, dims, &re, &im), 0);
  for (int k = 0; k < 4; ++k) {
    re[k] = k;
    im[k] = 1;
  }
  ASSERT_EQ(MS_transpconj(ctx), 0);
  EXPECT_EQ(describe(ctx), "double 2x1x2 [0-1i 1-1i 2-1i 3-1i]");
}

} // namespace
