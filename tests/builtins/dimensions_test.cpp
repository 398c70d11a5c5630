// Size queries and index conversion: ndims, size (one output, several outputs, one
// dimension), length, numel, isempty, sub2ind and ind2sub.
#include <functional>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Adds nothing to EngineTest. Each case below calls block.create before it pushes anything, so no
// case sees values that an earlier case left behind.
class DimensionsTest : public EngineTest {};

// Pushes 8 bytes of binary data tagged as raw bytes and leaves their contents unset. In every
// table where it appears, a query on it answers with an error code, never a description.
void pushRaw(KRNContext *c) {
  void *raw = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(c, KRNTagRawBytes, 8, &raw), 0);
}

// An object of class Foo: a struct whose kind word is the class-name id.
void pushObject(KRNContext *c) {
  // The struct is pushed first. Its top descriptor word is then overwritten, so the value the
  // queries see is an object rather than a plain struct.
  pushStruct(c, {{"a", 1}});
  int32_t id = 0;
  ASSERT_EQ(KRNAddName(c, "Foo", 3, 32, &id), 0);
  // The struct just pushed owns the word at descTop - 1. Writing the name id there turns it into
  // an object, which every size query in the tables below refuses with an error code.
  c->descBase[c->descTop - 1] = static_cast<uint32_t>(id);
}

// Each of the five strings is what run returns: the describe text of the result, or the builtin's
// nonzero return code as decimal text.
struct QueryCase {
  const char *name;
  std::function<void(KRNContext *)> push; // the argument
  const char *ndims, *size, *length, *numel, *isempty; // described results, or an error code
};

// Each query runs on a fresh copy of the argument.
const QueryCase kQueryCases[] = {
    {"matrix", [](KRNContext *c) { pushCounting(c, {2, 3}); }, "2", "double 1x2 [2 3]", "3", "6", "logical 1x1 [0]"},
    {"empty", [](KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }, "2", "double 1x2 [0 0]", "0", "0",
     "logical 1x1 [1]"},
    {"n-D", [](KRNContext *c) { pushCounting(c, {3, 5, 2}); }, "3", "double 1x3 [3 5 2]", "5", "30",
     "logical 1x1 [0]"},
    {"empty string", [](KRNContext *c) { pushText(c, ""); }, "2", "double 1x2 [0 0]", "0", "0", "logical 1x1 [1]"},
    {"int8 row", [](KRNContext *c) { pushInts<int8_t>(c, {1, 4}, false, {1, 2, 3, 4}); }, "2", "double 1x2 [1 4]",
     "4", "4", "logical 1x1 [0]"},
    {"plain list", [](KRNContext *c) { pushList(c, {1, 2, 3}); }, "1", "double 1x2 [1 3]", "3", "3",
     "logical 1x1 [0]"},
    {"empty list", [](KRNContext *c) { pushList(c, {}); }, "1", "double 1x2 [0 0]", "0", "0", "logical 1x1 [1]"},
    {"struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}, {"b", 2}}); }, "1", "double 1x2 [1 1]", "1", "1",
     "logical 1x1 [0]"},
    {"cell array", [](KRNContext *c) { pushCells(c, {2, 1, 2}, {1, 2, 3, 4}); }, "3", "double 1x3 [2 1 2]", "2", "4",
     "logical 1x1 [0]"},
    {"empty cell", [](KRNContext *c) { ASSERT_EQ(KRN_PushNewCellArray(c, 0, nullptr), 0); }, "2",
     "double 1x2 [0 0]", "0", "0", "logical 1x1 [1]"},
    {"struct array",
     [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushStruct(c, {{"a", 2}}); ASSERT_EQ(MS_cat(c, 2, 2), 0); },
     "2", "double 1x2 [1 2]", "2", "2", "logical 1x1 [0]"},
    {"raw bytes", pushRaw, "44", "44", "44", "44", "44"},
    {"object", pushObject, "44", "44", "44", "44", "44"},
};

// On failure only the code is compared. On success the depth must be unchanged, because a query
// replaces its one argument with its one result, and the top is then described.
std::string run(KRNContext *ctx, const std::function<int32_t()> &body) {
  const int before = stackDepth(ctx);
  const int32_t rc = body();
  if (rc != 0) return std::to_string(rc);
  EXPECT_EQ(stackDepth(ctx), before);
  return describe(ctx);
}

TEST_F(DimensionsTest, QueriesOfEveryKind) {
  for (const QueryCase &c : kQueryCases) {
    SCOPED_TRACE(c.name);
    // The second argument of MS_length picks between length (0) and numel (1). For example, the
    // 3x5x2 case expects 5 for length and 30 for numel.
    const std::pair<const char *, std::function<int32_t(KRNContext *)>> queries[] = {
        {c.ndims, [](KRNContext *x) { return MS_ndims(x); }},
        {c.size, [](KRNContext *x) { return MS_getsize(x, 1, 1); }},
        {c.length, [](KRNContext *x) { return MS_length(x, 0); }},
        {c.numel, [](KRNContext *x) { return MS_length(x, 1); }},
        {c.isempty, [](KRNContext *x) { return MS_isempty(x); }},
    };
    for (const auto &q : queries) {
      // The argument is pushed again after a new block for every query, so one query's result
      // never becomes the next query's argument.
      block.create(1 << 18);
      c.push(ctx);
      EXPECT_EQ(run(ctx, [&] { return q.second(ctx); }), q.first);
    }
  }
}

// Outputs of [o1, ..., ok] = size(x), first output on top.
std::string sizeOutputs(KRNContext *ctx, int32_t k) {
  // On success the k outputs replace the argument, and output t sits at depth t. The text
  // therefore reads first output first.
  if (int32_t rc = MS_getsize(ctx, 1, k)) return std::to_string(rc);
  std::string s;
  for (int32_t t = 0; t < k; ++t) s += (t ? " " : "") + describe(ctx, t);
  return s;
}

TEST_F(DimensionsTest, SizeWithSeveralOutputs) {
  pushCounting(ctx, {2, 3});
  // A 2x3 matrix asked for three outputs answers 1 for the third dimension. The empty array below
  // answers 0 for it instead.
  EXPECT_EQ(sizeOutputs(ctx, 3), "2 3 1");
  // The single argument has become three outputs.
  EXPECT_EQ(stackDepth(ctx), 3);
  block.create(1 << 18);
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  EXPECT_EQ(sizeOutputs(ctx, 3), "0 0 0");
  block.create(1 << 18);
  pushList(ctx, {1, 2, 3});
  EXPECT_EQ(sizeOutputs(ctx, 3), "1 3 1");
  block.create(1 << 18);
  pushCounting(ctx, {2, 3, 4});
  // With two outputs from a 2x3x4 array, the second output is 3, not the 12 of the folded trailing
  // dimensions.
  EXPECT_EQ(sizeOutputs(ctx, 2), "2 3");
}

// The dimension is pushed after the value, so size gets two inputs. Dimensions 0 and 1.5, or a
// second output, must fail with the codes listed. Dimension 3 of a 2x3 matrix is 1, but of the
// empty array it is 0.
TEST_F(DimensionsTest, SizeOfOneDimension) {
  const struct {
    std::function<void(KRNContext *)> push;
    double dim;
    int32_t nargout;
    const char *result;
  } cases[] = {
      {[](KRNContext *c) { pushCounting(c, {2, 3}); }, 1, 1, "2"},
      {[](KRNContext *c) { pushCounting(c, {2, 3}); }, 2, 1, "3"},
      {[](KRNContext *c) { pushCounting(c, {2, 3}); }, 3, 1, "1"},
      {[](KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }, 3, 1, "0"},
      {[](KRNContext *c) { pushCounting(c, {2, 3, 4}); }, 3, 1, "4"},
      {[](KRNContext *c) { pushList(c, {1, 2, 3}); }, 1, 1, "1"},
      {[](KRNContext *c) { pushList(c, {1, 2, 3}); }, 2, 1, "3"},
      {[](KRNContext *c) { pushList(c, {}); }, 1, 1, "0"},
      {[](KRNContext *c) { pushCounting(c, {2, 3}); }, 0, 1, "34"},
      {[](KRNContext *c) { pushCounting(c, {2, 3}); }, 1.5, 1, "102"},
      {[](KRNContext *c) { pushCounting(c, {2, 3}); }, 1, 2, "126"},
      {pushRaw, 1, 1, "44"},
  };
  for (const auto &c : cases) {
    block.create(1 << 18);
    c.push(ctx);
    ASSERT_EQ(KRN_PushReal(ctx, c.dim), 0);
    const int32_t rc = MS_getsize(ctx, 2, c.nargout);
    EXPECT_EQ(rc ? std::to_string(rc) : describe(ctx), c.result) << "dim " << c.dim;
    if (rc == 0) {
      // Both inputs have been replaced by the single answer.
      EXPECT_EQ(stackDepth(ctx), 1);
    }
  }
}

// ---- sub2ind and ind2sub ------------------------------------------------------------------------------

struct Sub2IndCase {
  // Pushes the size first and then the subscripts. nargin counts every pushed value, size
  // included.
  std::function<void(KRNContext *)> push; // size, then the subscripts
  int32_t nargin;
  const char *result;
};

// The first two cases fix which pushed subscript counts as which dimension: subscripts 1 then 2
// give 2, swapped they give 4. Further down, a lone subscript comes back unchanged. Too few
// subscripts for three dimensions, subscripts of different lengths, a missing subscript, and
// integer, text, object or raw arguments all fail with the codes shown.
const Sub2IndCase kSub2IndCases[] = {
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushRow(c, {1}); pushRow(c, {2}); }, 3, "2"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushRow(c, {2}); pushRow(c, {1}); }, 3, "4"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushRow(c, {1, 2}); pushRow(c, {3}); }, 3, "double 1x2 [3 6]"},
    {[](KRNContext *c) { pushRow(c, {2, 3, 4}); pushRow(c, {2}); pushRow(c, {3}); pushRow(c, {4}); }, 4, "24"},
    {[](KRNContext *c) { pushRow(c, {3}); pushRow(c, {2}); pushRow(c, {2}); }, 3, "5"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushRow(c, {1.9}); pushRow(c, {2.2}); }, 3, "2"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushRow(c, {7, 8}); }, 2, "double 1x2 [7 8]"},
    {[](KRNContext *c) { pushRow(c, {2, 3, 4}); pushRow(c, {1}); pushRow(c, {1}); }, 3, "125"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushRow(c, {1, 2}); pushRow(c, {1, 2, 3}); }, 3, "20"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); }, 1, "125"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushInts<int8_t>(c, {1, 1}, false, {1}); pushRow(c, {1}); }, 3, "43"},
    {[](KRNContext *c) { pushText(c, "ab"); pushRow(c, {1}); pushRow(c, {1}); }, 3, "43"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushObject(c); pushRow(c, {1}); }, 3, "44"},
    {[](KRNContext *c) { pushRow(c, {2, 3}); pushRaw(c); pushRow(c, {1}); }, 3, "43"},
};

TEST_F(DimensionsTest, Sub2IndCases) {
  int i = 0;
  for (const Sub2IndCase &c : kSub2IndCases) {
    SCOPED_TRACE(i++);
    block.create(1 << 18);
    c.push(ctx);
    const int32_t rc = MS_sub2ind(ctx, c.nargin);
    EXPECT_EQ(rc ? std::to_string(rc) : describe(ctx), c.result);
    if (rc == 0) {
      // The size and every subscript have been replaced by one index array.
      EXPECT_EQ(stackDepth(ctx), 1);
    }
  }
}

TEST_F(DimensionsTest, Sub2IndOfHugeSubscriptsStaysDefined) {
  // Sizes of 2e9 make the product of the strides exceed the int32 range several times over. Only
  // success and the depth are checked, not the value.
  pushRow(ctx, {2e9, 2e9, 2e9, 2e9, 2e9});
  for (int i = 0; i < 5; ++i) pushRow(ctx, {2e9});
  ASSERT_EQ(MS_sub2ind(ctx, 6), 0); // not compared with the size; must not overflow
  EXPECT_EQ(stackDepth(ctx), 1);
}

struct Ind2SubCase {
  // The size row and the index row are pushed in that order. nargout is passed as the output
  // count.
  std::initializer_list<double> size;
  std::initializer_list<double> index;
  int32_t nargout;
  const char *result; // outputs from the first (on top) down, or an error code
};

// Asking for more outputs than there are dimensions pads with 1 ("2 1 1"). One output from three
// dimensions, a zero dimension and 17 outputs must fail with the codes given.
const Ind2SubCase kInd2SubCases[] = {
    {{2, 3}, {4}, 2, "2 1"},
    {{2, 3}, {2}, 2, "1 2"},
    {{2, 3, 4}, {24}, 3, "2 3 4"},
    {{2, 3, 4}, {5}, 1, "127"},
    {{2, 3}, {4}, 3, "2 1 1"},
    {{2, 3}, {1, 2, 3, 4, 5, 6}, 2, "double 1x6 [1 1 1 2 2 2] double 1x6 [1 2 3 1 2 3]"},
    {{3}, {5}, 2, "2 2"},
    {{2, 0}, {1}, 2, "21"},
    {{2, 3}, {4}, 17, "126"},
};

TEST_F(DimensionsTest, Ind2SubCases) {
  for (const Ind2SubCase &c : kInd2SubCases) {
    block.create(1 << 18);
    pushRow(ctx, c.size);
    pushRow(ctx, c.index);
    const int32_t rc = MS_ind2sub(ctx, c.nargout);
    std::string got;
    if (rc) {
      got = std::to_string(rc);
    } else {
      // The two inputs have been replaced by exactly nargout outputs. The loop then reads them
      // from the top down.
      EXPECT_EQ(stackDepth(ctx), c.nargout);
      for (int32_t t = 0; t < c.nargout; ++t) got += (t ? " " : "") + describe(ctx, t);
    }
    EXPECT_EQ(got, c.result);
  }
}

// A text index, a text size and an object size are each refused before any conversion. The object
// answers with a different code from the text.
TEST_F(DimensionsTest, Ind2SubRefusals) {
  pushRow(ctx, {2, 3});
  pushText(ctx, "a");
  EXPECT_EQ(MS_ind2sub(ctx, 2), 43);
  block.create(1 << 18);
  pushText(ctx, "ab");
  pushRow(ctx, {1});
  EXPECT_EQ(MS_ind2sub(ctx, 2), 43);
  block.create(1 << 18);
  pushRow(ctx, {2, 3});
  pushObject(ctx);
  EXPECT_EQ(MS_ind2sub(ctx, 2), 44);
}

} // namespace
