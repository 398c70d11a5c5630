// Reshaping: reshape with a size vector or size arguments (one free []), the column form,
// squeeze, and permute / ipermute of numeric, complex, integer, char and cell arrays.
#include <functional>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

class ReshapeTest : public EngineTest {};

// One row of the reshape table: push builds the stack with x deepest and every size argument above
// it, in the order reshape reads them.
struct ReshapeCase {
  const char *name;
  std::function<void(KRNContext *)> push; // x, then the size arguments
  // A value of 1 takes the column form x(:), 2 takes one size vector, and larger counts take one
  // scalar or one free [] per dimension.
  int32_t nargin;                         // as the opcode passes it (-1 squeeze)
  // Status expected from MS_reshape; when it is not zero, the loop skips result and the stack is
  // not inspected.
  int32_t rc;
  const char *result;
};

// An empty array among the size arguments marks the free dimension that reshape derives from the
// element count.
void pushEmpty(KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }

// Derived sizes: in "free rows", 6 elements with [] and 2 give 6 / 2 = 3 rows, so 3x2. In "free
// columns that do not divide", 6 / 4 is not whole and fails with 21, as do two free dimensions. In
// "overflowing product", 65536 * 65536 * 6 exceeds 32 bits and must be refused, not wrapped.
// Trailing 1s in the size vector vanish from the result, while the column form and squeeze keep
// the storage order of the values.
const ReshapeCase kReshapeCases[] = {
    {"free rows", [](KRNContext *c) { pushCounting(c, {1, 6}); pushEmpty(c); pushRow(c, {2}); }, 3, 0,
     "double 3x2 [1 2 3 4 5 6]"},
    {"free columns that do not divide", [](KRNContext *c) { pushCounting(c, {1, 6}); pushRow(c, {4}); pushEmpty(c); },
     3, 21, ""},
    {"two free dimensions", [](KRNContext *c) { pushCounting(c, {1, 6}); pushEmpty(c); pushEmpty(c); }, 3, 21, ""},
    {"trailing singletons dropped", [](KRNContext *c) { pushCounting(c, {1, 6}); pushRow(c, {2, 3, 1, 1}); }, 2, 0,
     "double 2x3 [1 2 3 4 5 6]"},
    {"non-integer size", [](KRNContext *c) { pushCounting(c, {1, 6}); pushRow(c, {2}); pushRow(c, {2.5}); }, 3, 102,
     ""},
    {"negative size", [](KRNContext *c) { pushCounting(c, {1, 6}); pushRow(c, {-2, -3}); }, 2, 21, ""},
    {"count changes", [](KRNContext *c) { pushCounting(c, {1, 6}); pushRow(c, {4, 2}); }, 2, 21, ""},
    {"overflowing product", [](KRNContext *c) { pushCounting(c, {1, 6}); pushRow(c, {65536, 65536, 6}); }, 2, 21,
     ""},
    {"three dimensions", [](KRNContext *c) { pushCounting(c, {1, 8}); pushRow(c, {2}); pushRow(c, {2}); pushRow(c, {2}); },
     4, 0, "double 2x2x2 [1 2 3 4 5 6 7 8]"},
    {"back to a matrix", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); pushRow(c, {4, 2}); }, 2, 0,
     "double 4x2 [1 2 3 4 5 6 7 8]"},
    {"one entry is a column", [](KRNContext *c) { pushCounting(c, {2, 3}); pushRow(c, {6}); }, 2, 0,
     "double 6x1 [1 2 3 4 5 6]"},
    {"free dimension of an empty array", [](KRNContext *c) { pushEmpty(c); pushRow(c, {0}); pushEmpty(c); }, 3, 0,
     "double 0x0 []"},
    {"size vector of another kind", [](KRNContext *c) { pushCounting(c, {1, 6}); pushText(c, "ab"); }, 2, 43, ""},
    {"int8 keeps its class", [](KRNContext *c) { pushInts<int8_t>(c, {1, 4}, false, {1, -2, 3, -4}); pushRow(c, {2, 2}); },
     2, 0, "int8 2x2 [1 -2 3 -4]"},
    {"cells", [](KRNContext *c) { pushCells(c, {1, 4}, {1, 2, 3, 4}); pushRow(c, {2, 2}); }, 2, 0,
     "cell 2x2 {1 2 3 4}"},
    {"column form", [](KRNContext *c) { pushCounting(c, {2, 3}); }, 1, 0, "double 6x1 [1 2 3 4 5 6]"},
    {"column form of cells", [](KRNContext *c) { pushCells(c, {2, 2}, {1, 2, 3, 4}); }, 1, 0, "cell 4x1 {1 2 3 4}"},
    {"column form of a char row", [](KRNContext *c) { pushText(c, "ab"); }, 1, 0, "char 2x1 [97 98]"},
    {"squeeze pages", [](KRNContext *c) { pushCounting(c, {1, 1, 3}); }, -1, 0, "double 3x1 [1 2 3]"},
    {"squeeze a row", [](KRNContext *c) { pushCounting(c, {1, 3}); }, -1, 0, "double 3x1 [1 2 3]"},
    {"squeeze inner singleton", [](KRNContext *c) { pushCounting(c, {2, 1, 3}); }, -1, 0, "double 2x3 [1 2 3 4 5 6]"},
    {"squeeze a matrix", [](KRNContext *c) { pushCounting(c, {2, 3}); }, -1, 0, "double 2x3 [1 2 3 4 5 6]"},
    {"squeeze a struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); }, -1, 0, "struct (a) {1}"},
};

TEST_F(ReshapeTest, Cases) {
  for (const ReshapeCase &c : kReshapeCases) {
    SCOPED_TRACE(c.name);
    // Each case recreates the block at 1 << 18 (262144) before pushing, so no case sees values an
    // earlier one left behind and the depth check of 1 holds.
    block.create(1 << 18);
    c.push(ctx);
    // ASSERT rather than EXPECT: a wrong status ends the whole table, since the checks that follow
    // would read a stack of unknown shape.
    ASSERT_EQ(MS_reshape(ctx, c.nargin), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// A raw-bytes value has no size, so every form (size vector, squeeze, column form) returns 44 and
// leaves the arguments where they were.
TEST_F(ReshapeTest, ValuesWithoutSizeAreRefusedUntouched) {
  void *raw = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagRawBytes, 8, &raw), 0);
  pushRow(ctx, {1, 1});
  EXPECT_EQ(MS_reshape(ctx, 2), 44);
  EXPECT_EQ(stackDepth(ctx), 2);
  // Drops the top value, the size row, so the raw value alone is x for the squeeze (-1) and column
  // (1) forms.
  KRN_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(MS_reshape(ctx, -1), 44);
  EXPECT_EQ(MS_reshape(ctx, 1), 44);
  EXPECT_EQ(stackDepth(ctx), 1);
}

// ---- permute and ipermute -----------------------------------------------------------------------------

struct PermuteCase {
  const char *name;
  std::function<void(KRNContext *)> push; // x
  // Pushed by the test loop as a double row above x, so push puts only x on the stack.
  std::initializer_list<double> order;
  // Non-zero selects ipermute, which undoes permute with the same order.
  int32_t inverse;
  int32_t rc;
  const char *result;
};

// Worked orders on the 2x3 counting matrix [1..6], stored by columns: {2 1} swaps the dimensions
// and gives 3x2 [1 4 2 5 3 6]. {3 1 2} treats x as 2x3x1 and takes sizes (1, 2, 3), so 1x2x3. Its
// inverse puts size k at position order(k), which gives 3x1x2 with the values unchanged. A
// repeated entry and an entry beyond the order's length both give 106, and 17 entries give 103.
const PermuteCase kPermuteCases[] = {
    {"transpose", [](KRNContext *c) { pushCounting(c, {2, 3}); }, {2, 1}, 0, 0, "double 3x2 [1 4 2 5 3 6]"},
    {"matrix to pages", [](KRNContext *c) { pushCounting(c, {2, 3}); }, {3, 1, 2}, 0, 0,
     "double 1x2x3 [1 4 2 5 3 6]"},
    {"inverse of the same order", [](KRNContext *c) { pushCounting(c, {2, 3}); }, {3, 1, 2}, 1, 0,
     "double 3x1x2 [1 2 3 4 5 6]"},
    {"pages to rows", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); }, {3, 2, 1}, 0, 0,
     "double 2x2x2 [1 2 5 6 3 4 7 8]"},
    {"short order keeps the rest", [](KRNContext *c) { pushCounting(c, {2, 3, 2}); }, {2, 1}, 0, 0,
     "double 3x2x2 [1 4 2 5 3 6 7 10 8 11 9 12]"},
    {"identity", [](KRNContext *c) { pushCounting(c, {2, 3}); }, {1, 2}, 0, 0, "double 2x3 [1 2 3 4 5 6]"},
    {"repeated entry", [](KRNContext *c) { pushCounting(c, {2, 3}); }, {1, 1}, 0, 106, ""},
    {"entry out of range", [](KRNContext *c) { pushCounting(c, {2, 3}); }, {1, 3}, 0, 106, ""},
    {"too many entries", [](KRNContext *c) { pushCounting(c, {2, 3}); },
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 0, 103, ""},
    {"complex planes move alike", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}, {3, 4}); }, {2, 1}, 0, 0,
     "double 2x1 [1+3i 2+4i]"},
    {"single", [](KRNContext *c) { pushSingleRow(c, {1, 2}); }, {2, 1}, 0, 0, "single 2x1 [1 2]"},
    {"int16", [](KRNContext *c) { pushInts<int16_t>(c, {2, 2}, false, {1, 2, 3, -4}); }, {2, 1}, 0, 0,
     "int16 2x2 [1 3 2 -4]"},
    {"char", [](KRNContext *c) { pushText(c, "ab"); }, {2, 1}, 0, 0, "char 2x1 [97 98]"},
    {"logical", [](KRNContext *c) { pushLogicalRow(c, {1, 0, 1}); }, {2, 1}, 0, 0, "logical 3x1 [1 0 1]"},
    {"cells", [](KRNContext *c) { pushCells(c, {2, 3}, {1, 2, 3, 4, 5, 6}); }, {2, 1}, 0, 0,
     "cell 3x2 {1 4 2 5 3 6}"},
    {"list", [](KRNContext *c) { pushList(c, {1, 2}); }, {2, 1}, 0, 0, "cell 2x1 {1 2}"},
    {"empty", [](KRNContext *c) { pushEmpty(c); }, {2, 1}, 0, 0, "double 0x0 []"},
};

TEST_F(ReshapeTest, PermuteCases) {
  for (const PermuteCase &c : kPermuteCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.push(ctx);
    pushRow(ctx, c.order);
    // The second argument is the inverse flag, not an argument count; the stack always holds x and
    // the order.
    ASSERT_EQ(MS_permute(ctx, c.inverse), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// Permute and then ipermute with the same order must give back the original value exactly. Only
// the 14 characters "double 4x2x5x3" (class and size) are checked between the two calls.
TEST_F(ReshapeTest, InversePermutationRestores) {
  pushCounting(ctx, {2, 3, 4, 5});
  const std::string original = describe(ctx);
  pushRow(ctx, {3, 1, 4, 2});
  ASSERT_EQ(MS_permute(ctx, 0), 0);
  EXPECT_EQ(describe(ctx).substr(0, 14), "double 4x2x5x3");
  pushRow(ctx, {3, 1, 4, 2});
  ASSERT_EQ(MS_permute(ctx, 1), 0);
  EXPECT_EQ(describe(ctx), original);
}

// Raw bytes as x give 44 and keep both arguments on the stack. A char order with a numeric x gives
// 43. The block is recreated between the two checks, so the second check starts from an empty
// stack.
TEST_F(ReshapeTest, PermuteRefusals) {
  void *raw = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagRawBytes, 8, &raw), 0);
  pushRow(ctx, {2, 1});
  EXPECT_EQ(MS_permute(ctx, 0), 44);
  EXPECT_EQ(stackDepth(ctx), 2);
  block.create(1 << 18);
  pushRow(ctx, {1, 2});
  pushText(ctx, "ab");
  EXPECT_EQ(MS_permute(ctx, 0), 43);
}

} // namespace
