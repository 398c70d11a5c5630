// Concatenation: [a, b], [a; b] and cat over numeric, char, logical, integer, single and
// complex values with the class of the first value, cell and list joins, struct arrays with
// aligned fields, and the list joins join and the list-building prepend.
#include <functional>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Gives each case a fresh engine context with its own data block.
class ConcatenationTest : public EngineTest {};

// dim 1 or 2 selects the bracket forms [a; b] and [a, b]; any other dim means cat(dim, ...), with
// dim pushed deepest.
struct CatCase {
  const char *name;
  std::function<void(KRNContext *)> push; // pushes the n operands, first deepest
  int32_t n;
  int32_t dim;
  int32_t rc;
  const char *result; // describe() of the top value when rc is 0
};

// Pushes a 1x1 int8 scalar.
void i8(KRNContext *ctx, int32_t v) { pushInts<int8_t>(ctx, {1, 1}, false, {static_cast<int8_t>(v)}); }

// The first operand, even an empty one, decides the class. A later 300 becomes 44 in int8 (300 -
// 256) and 2.7 stays 2 in a logical. Empties take no part in the shape. Any complex operand makes
// the result complex. Dimensions up to 16 work, and 17 gives 34. Mixing a number with a cell,
// struct or list gives 44, while lists and cells join each other. Struct fields follow the last
// operand's order, with missing fields filled by double 0x0 [].
const CatCase kCatCases[] = {
    {"row and short row stacked", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {3}); }, 2, 1, 20, ""},
    {"empties take no part",
     [](KRNContext *c) { pushRow(c, {}); pushRow(c, {1}); pushRow(c, {}); pushRow(c, {2}); }, 4, 2, 0,
     "double 1x2 [1 2]"},
    {"double first makes double", [](KRNContext *c) { pushRow(c, {1}); i8(c, 5); }, 2, 2, 0, "double 1x2 [1 5]"},
    {"int8 first keeps the low bits", [](KRNContext *c) { i8(c, 1); pushRow(c, {300}); }, 2, 2, 0,
     "int8 1x2 [1 44]"},
    {"char first makes char", [](KRNContext *c) { pushText(c, "ab"); pushRow(c, {67}); }, 2, 2, 0,
     "char 1x3 [97 98 67]"},
    {"logical first keeps the byte", [](KRNContext *c) { pushLogicalRow(c, {1}); pushRow(c, {2.7}); }, 2, 2, 0,
     "logical 1x2 [1 2]"},
    {"empty double first decides the class", [](KRNContext *c) { pushRow(c, {}); pushText(c, "ab"); }, 2, 2, 0,
     "double 1x2 [97 98]"},
    {"int16 relabels char", [](KRNContext *c) { pushInts<int16_t>(c, {1, 1}, false, {-1}); pushText(c, "a"); },
     2, 2, 0, "int16 1x2 [-1 97]"},
    {"single first makes single", [](KRNContext *c) { pushSingleRow(c, {1.5f}); pushRow(c, {2}); }, 2, 2, 0,
     "single 1x2 [1.5 2]"},
    {"complex operand makes the result complex",
     [](KRNContext *c) { pushRow(c, {1}); pushMatrix(c, 1, 1, {2}, {3}); }, 2, 2, 0, "double 1x2 [1+0i 2+3i]"},
    {"vertical rows", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {3, 4}); }, 2, 1, 0,
     "double 2x2 [1 2 3 4]"},
    {"column beside matrix",
     [](KRNContext *c) { pushMatrix(c, 2, 1, {1, 2}); pushMatrix(c, 2, 2, {3, 4, 5, 6}); }, 2, 2, 0,
     "double 2x3 [1 3 4 2 5 6]"},
    {"cat 3 builds pages",
     [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 1, 1, 1}); pushMatrix(c, 2, 2, {0, 0, 0, 0}); }, 2, 3, 0,
     "double 2x2x2 [1 1 1 1 0 0 0 0]"},
    {"vertical n-D joins page by page",
     [](KRNContext *c) { pushCounting(c, {2, 2, 2}); pushCounting(c, {2, 2, 2}, 10); }, 2, 1, 0,
     "double 4x2x2 [1 2 3 4 11 12 13 14 5 6 7 8 15 16 17 18]"},
    {"cat 3 of n-D and matrix", [](KRNContext *c) { pushCounting(c, {1, 2, 2}); pushRow(c, {5, 6}); }, 2, 3, 0,
     "double 1x2x3 [1 2 3 4 5 6]"},
    {"extra dimension must be 1", [](KRNContext *c) { pushCounting(c, {1, 2, 3}); pushRow(c, {1, 2}); }, 2, 2, 20,
     ""},
    {"more dimensions than the result", [](KRNContext *c) { pushRow(c, {1, 2}); pushCounting(c, {1, 2, 2}); }, 2,
     2, 20, ""},
    {"dimension 16", [](KRNContext *c) { pushRow(c, {1}); pushRow(c, {2}); }, 2, 16, 0,
     "double 1x1x1x1x1x1x1x1x1x1x1x1x1x1x1x2 [1 2]"},
    {"dimension 17", [](KRNContext *c) { pushRow(c, {1}); pushRow(c, {2}); }, 2, 17, 34, ""},
    {"nothing gives []", [](KRNContext *) {}, 0, 2, 0, "double 0x0 []"},
    {"all empty chars give an empty char", [](KRNContext *c) { pushText(c, ""); pushText(c, ""); }, 2, 2, 0,
     "char 0x0 []"},
    {"number and cell", [](KRNContext *c) { pushRow(c, {5}); pushCells(c, {1, 1}, {1}); }, 2, 2, 44, ""},
    {"cell and number", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); pushRow(c, {5}); }, 2, 2, 44, ""},
    {"struct and number", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushRow(c, {5}); }, 2, 2, 44, ""},
    {"number and struct", [](KRNContext *c) { pushRow(c, {5}); pushStruct(c, {{"a", 1}}); }, 2, 2, 44, ""},
    {"list and struct", [](KRNContext *c) { pushList(c, {1}); pushStruct(c, {{"a", 1}}); }, 2, 2, 44, ""},
    {"lists of one and two elements", [](KRNContext *c) { pushList(c, {1}); pushList(c, {2, 3}); }, 2, 2, 0,
     "cell 1x3 {1 2 3}"},
    {"cell columns side by side",
     [](KRNContext *c) { pushCells(c, {2, 1}, {1, 2}); pushCells(c, {2, 1}, {3, 4}); }, 2, 2, 0,
     "cell 2x2 {1 3 2 4}"},
    {"lists stacked", [](KRNContext *c) { pushList(c, {1, 2}); pushList(c, {3, 4}); }, 2, 1, 0,
     "cell 2x2 {1 2 3 4}"},
    {"lists of different lengths stacked", [](KRNContext *c) { pushList(c, {1, 2}); pushList(c, {3}); }, 2, 1, 20,
     ""},
    {"cells as pages", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); pushCells(c, {1, 1}, {2}); }, 2, 3, 0,
     "cell 1x1x2 {1 2}"},
    {"empty cells give an empty list",
     [](KRNContext *c) { ASSERT_EQ(KRN_PushNewCellArray(c, 0, nullptr), 0); pushList(c, {}); }, 2, 2, 0, "list {}"},
    {"single first with int8", [](KRNContext *c) { pushSingleRow(c, {1}); i8(c, -3); }, 2, 1, 0,
     "single 2x1 [1 -3]"},
    {"char then logical", [](KRNContext *c) { pushText(c, "a"); pushLogicalRow(c, {1}); }, 2, 2, 0,
     "char 1x2 [97 1]"},
    {"empty list takes no part", [](KRNContext *c) { pushList(c, {}); pushList(c, {7}); }, 2, 2, 0, "cell 1x1 {7}"},
    {"fields aligned from the last",
     [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushStruct(c, {{"b", 3}, {"c", 4}}); }, 2, 2, 0,
     "struct 1x2 (b c a) {{2 double 0x0 [] 1} {3 4 double 0x0 []}}"},
    {"same fields stacked",
     [](KRNContext *c) { pushStruct(c, {{"x", 1}}); pushStruct(c, {{"x", 2}}); pushStruct(c, {{"x", 3}}); }, 3, 1,
     0, "struct 3x1 (x) {{1} {2} {3}}"},
    {"fields in another order",
     [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); pushStruct(c, {{"b", 3}, {"a", 4}}); }, 2, 1, 0,
     "struct 2x1 (b a) {{2 1} {3 4}}"},
};

TEST_F(ConcatenationTest, CasesOfTheBracketForms) {
  for (const CatCase &c : kCatCases) {
    SCOPED_TRACE(c.name);
    // The block is created afresh for every case, so `before` is taken on the new stack.
    block.create(1 << 20);
    const int before = stackDepth(ctx);
    int32_t n = c.n;
    // For cat(d, ...) the dimension is pushed first and counted in n. "dimension 17" pushes 17 and
    // two rows, n becomes 3, and the call returns 34.
    if (c.dim != 1 && c.dim != 2) {
      ASSERT_EQ(KRN_PushReal(ctx, c.dim), 0); // cat(d, ...): d deepest
      ++n;
    }
    c.push(ctx);
    ASSERT_EQ(stackDepth(ctx), before + n);
    // The bracket forms pass dim directly; -1 tells MS_cat to read the dimension from the deepest
    // operand.
    const int32_t rc = MS_cat(ctx, n, c.dim == 1 || c.dim == 2 ? c.dim : -1);
    ASSERT_EQ(rc, c.rc);
    // The stack is not cleaned after a refusal; the next case's new block starts over.
    if (rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), before + 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

TEST_F(ConcatenationTest, RefusedOperandsLeaveTheStackForTheMethodRetry) {
  pushRow(ctx, {5});
  pushStruct(ctx, {{"a", 1}});
  const uint32_t top = ctx->dataTop;
  // Code 44 leaves both operands and the data top exactly as they were.
  ASSERT_EQ(MS_cat(ctx, 2, 2), 44);
  EXPECT_EQ(stackDepth(ctx), 2);
  EXPECT_EQ(ctx->dataTop, top);
}

TEST_F(ConcatenationTest, CatDimensionArgument) {
  pushCells(ctx, {1, 1}, {1}); // not a dimension
  pushRow(ctx, {1});
  pushRow(ctx, {2});
  // The count 3 includes the dimension; a cell as the dimension gives 44.
  EXPECT_EQ(MS_cat(ctx, 3, -1), 44);
  // Each refusal leaves its three values on the stack, so a new block is made before the next try.
  block.create(1 << 20);
  ASSERT_EQ(KRN_PushReal(ctx, 2.5), 0);
  pushRow(ctx, {1});
  pushRow(ctx, {2});
  // A fractional dimension gives 102, and the zero below gives 34, the same code as dimension 17.
  EXPECT_EQ(MS_cat(ctx, 3, -1), 102);
  block.create(1 << 20);
  ASSERT_EQ(KRN_PushReal(ctx, 0), 0);
  pushRow(ctx, {1});
  pushRow(ctx, {2});
  EXPECT_EQ(MS_cat(ctx, 3, -1), 34);
}

TEST_F(ConcatenationTest, OneOperandIsReturnedUnchangedWhateverItIs) {
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  uint8_t *raw = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagRawBytes, 5, reinterpret_cast<void **>(&raw)), 0);
  std::memcpy(raw, "hello", 5);
  // cat(2, x) with a single operand returns it untouched, even raw bytes, with no class check.
  ASSERT_EQ(MS_cat(ctx, 2, -1), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  // Word 2 of the descriptor still holds the raw-bytes tag.
  EXPECT_EQ(descriptor(ctx, 0)[2], KRNTagRawBytes);
  uint8_t *data = nullptr;
  ASSERT_EQ(KRN_GetBinaryData(ctx, 0, nullptr, nullptr, reinterpret_cast<void **>(&data)), 0);
  EXPECT_EQ(std::memcmp(data, "hello", 5), 0);
}

TEST_F(ConcatenationTest, DeeperValuesStayIntact) {
  pushText(ctx, "keep");
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  pushStruct(ctx, {{"b", 3}});
  // Joining {a, b} with {b} gives the order (b a), and the missing b... rather, the missing a of
  // the second element, is filled with double 0x0 []; the "keep" below is untouched.
  ASSERT_EQ(MS_cat(ctx, 2, 2), 0);
  ASSERT_EQ(stackDepth(ctx), 2);
  EXPECT_EQ(describe(ctx, 1), "char 1x4 [107 101 101 112]");
  EXPECT_EQ(describe(ctx), "struct 1x2 (b a) {{2 1} {3 double 0x0 []}}");
}

TEST_F(ConcatenationTest, StructArraysJoinWithStructs) {
  pushStruct(ctx, {{"a", 1}});
  pushStruct(ctx, {{"a", 2}});
  // The 1x2 struct array joins next with {z, a}, giving (z a), and the earlier elements get an
  // empty z.
  ASSERT_EQ(MS_cat(ctx, 2, 2), 0); // 1x2 struct array
  pushStruct(ctx, {{"z", 9}, {"a", 3}});
  ASSERT_EQ(MS_cat(ctx, 2, 2), 0);
  EXPECT_EQ(describe(ctx), "struct 1x3 (z a) {{double 0x0 [] 1} {double 0x0 [] 2} {9 3}}");
}

TEST_F(ConcatenationTest, EmptyStructArrayDoesNotHideDifferentNames) {
  // Last an empty struct array of two fields, whose names are gone with its elements.
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  pushStruct(ctx, {{"c", 3}, {"d", 4}});
  pushStruct(ctx, {{"x", 0}, {"y", 0}});
  const int32_t none[2] = {0, 0};
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, none), 0); // a struct array holding its one struct...
  // ...whose elements are dropped, leaving a 0 x 0 struct array of two fields.
  uint32_t *d = ctx->descBase + ctx->descTop - 3;
  const uint32_t hidden = 4 + ((3 + 1) >> 1);
  // dataTop drops by exactly what d[1] loses, so the data area and the descriptor stay in step.
  ctx->dataTop -= d[1] - hidden;
  d[1] = hidden;
  // The result has two elements and takes its order from the second struct, (c d) first; the empty
  // third struct array adds neither elements nor names.
  ASSERT_EQ(MS_cat(ctx, 3, 2), 0);
  EXPECT_EQ(describe(ctx),
            "struct 1x2 (c d a b) {{double 0x0 [] double 0x0 [] 1 2} {3 4 double 0x0 [] double 0x0 []}}");
}

// What the list of records to struct array conversion does with records whose fields differ:
// explode the list and stack the records.
TEST_F(ConcatenationTest, RecordsOfAListStackIntoAStructArray) {
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  pushStruct(ctx, {{"b", 3}, {"a", 4}});
  pushStruct(ctx, {{"a", 5}});
  // The three records are packed into a list, then exploded back with n set to the count.
  ASSERT_EQ(KRN_MakeList(ctx, 3, false, nullptr, 0), 0);
  int32_t n = 0;
  ASSERT_EQ(KRN_ExplodeList(ctx, &n), 0);
  // Stacked records align to the last record's order (a b): {b 3, a 4} becomes a = 4, b = 3, and
  // the last lacks b.
  ASSERT_EQ(MS_cat(ctx, n, 1), 0);
  EXPECT_EQ(describe(ctx), "struct 3x1 (a b) {{1 2} {4 3} {5 double 0x0 []}}");
}

TEST_F(ConcatenationTest, ExpandStructFieldsToAGivenList) {
  int32_t a = 0, c = 0;
  ASSERT_EQ(KRNAddName(ctx, "a", 1, 32, &a), 0);
  ASSERT_EQ(KRNAddName(ctx, "c", 1, 32, &c), 0);
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  const int32_t ids[2] = {c, a};
  // The struct ends up with exactly the listed fields in the listed order: c is added as double
  // 0x0 [] and b is gone.
  ASSERT_EQ(KRNExpandStructArrayFields(ctx, ids, 2), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(describe(ctx), "struct (c a) {double 0x0 [] 1}");
  const uint32_t top = ctx->dataTop;
  // A struct already holding those fields in that order is not copied, so the data top does not
  // move.
  ASSERT_EQ(KRNExpandStructArrayFields(ctx, ids, 2), 0); // already so: untouched
  EXPECT_EQ(ctx->dataTop, top);
  pushRow(ctx, {1});
  // A number on top is no struct, so the call gives 43.
  EXPECT_EQ(KRNExpandStructArrayFields(ctx, ids, 2), 43);
}

TEST_F(ConcatenationTest, FullDataStackGivesDataOverflowAndKeepsTheOperands) {
  pushRow(ctx, {1, 2, 3});
  pushRow(ctx, {4, 5, 6});
  // Only 4 free units remain, too few for the six joined doubles.
  leaveFreeUnits(ctx, 4);
  KRN_RollObjectsN(ctx, 3, 2); // the filler below the operands
  // Code 3 leaves the filler and both operands, with [4 5 6] still on top.
  EXPECT_EQ(MS_cat(ctx, 2, 2), 3);
  EXPECT_EQ(stackDepth(ctx), 3);
  EXPECT_EQ(describe(ctx), "double 1x3 [4 5 6]");
}

TEST_F(ConcatenationTest, ManyOperandsJoinInOnePass) {
  block.create(16 << 20);
  const int32_t n = 20000;
  for (int32_t i = 1; i <= n; ++i) ASSERT_EQ(KRN_PushReal(ctx, i), 0);
  // 20000 scalars join into one 1x20000 row in a single call.
  ASSERT_EQ(MS_cat(ctx, n, 2), 0);
  krnarray::NumericArray a;
  ASSERT_EQ(krnarray::readNumericArray(ctx, 0, &a), 0);
  ASSERT_EQ(a.numel, static_cast<uint32_t>(n));
  const double *re = reinterpret_cast<const double *>(a.re);
  // The elements keep push order, so element i holds i + 1.
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(re[i], i + 1);
  // Structs of alternating field orders: every other one needs an aligned copy.
  block.create(16 << 20);
  // Even i pushes (b a) and odd i pushes (a b); the last, i = 2999, is odd.
  const int32_t m = 3000;
  for (int32_t i = 0; i < m; ++i) {
    if (i % 2)
      pushStruct(ctx, {{"a", static_cast<double>(i)}, {"b", -1}});
    else
      pushStruct(ctx, {{"b", -1}, {"a", static_cast<double>(i)}});
  }
  ASSERT_EQ(MS_cat(ctx, m, 1), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(fieldNames(ctx, 2, 2), "a b"); // the order of the last operand
  for (int32_t k : {1, 2, m}) {
    // Element k (1-based) is struct k - 1, so its a is k - 1, whichever order it was pushed in.
    ASSERT_EQ(KRN_PushElFromList(ctx, 0, k), 0);
    EXPECT_EQ(describe(ctx), "struct (a b) {" + std::to_string(k - 1) + " -1}");
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

// ---- join and list building -------------------------------------------------------------------------

TEST_F(ConcatenationTest, JoinMakesOnePlainList) {
  pushList(ctx, {1});
  pushList(ctx, {2, 3});
  // join flattens lists and cells into one list in storage order.
  ASSERT_EQ(MS_join(ctx, 2), 0);
  EXPECT_EQ(describe(ctx), "list {1 2 3}");
  block.create(1 << 20);
  pushCells(ctx, {2, 2}, {1, 2, 3, 4});
  pushCells(ctx, {2, 2}, {5, 6, 7, 8});
  // Two 2x2 cells give their eight elements as one list.
  ASSERT_EQ(MS_join(ctx, 2), 0);
  EXPECT_EQ(describe(ctx), "list {1 2 3 4 5 6 7 8}");
  block.create(1 << 20);
  pushList(ctx, {1});
  pushCells(ctx, {1, 2}, {2, 3});
  pushList(ctx, {4});
  // Lists and a cell mix freely in one join.
  ASSERT_EQ(MS_join(ctx, 3), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(describe(ctx), "list {1 2 3 4}");
}

TEST_F(ConcatenationTest, JoinOfNothingAndOfOtherValues) {
  // join of nothing pushes an empty list.
  ASSERT_EQ(MS_join(ctx, 0), 0);
  EXPECT_EQ(describe(ctx), "list {}");
  pushRow(ctx, {1});
  // The empty list from above plus a number gives 44, and a struct alone also gives 44.
  EXPECT_EQ(MS_join(ctx, 2), 44);
  pushStruct(ctx, {{"a", 1}});
  EXPECT_EQ(MS_join(ctx, 1), 44);
}

TEST_F(ConcatenationTest, PrependPacksTheValuesBeforeTheLastList) {
  pushRow(ctx, {1});
  pushText(ctx, "x");
  pushList(ctx, {3, 4});
  // Each value before the last list becomes one element, so "x" stays a char array element.
  ASSERT_EQ(MS_PrependToList(ctx, 3), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(describe(ctx), "list {1 char 1x1 [120] 3 4}");
  block.create(1 << 20);
  pushCells(ctx, {1, 2}, {5, 6});
  // A lone cell becomes a list of its elements.
  ASSERT_EQ(MS_PrependToList(ctx, 1), 0);
  EXPECT_EQ(describe(ctx), "list {5 6}");
  pushRow(ctx, {1});
  pushRow(ctx, {2});
  // With no list last, the call is refused with 44.
  EXPECT_EQ(MS_PrependToList(ctx, 2), 44);
}

} // namespace
