// Array rearrangement: flips, quarter turns, triangles, diagonals, tiling and grids of every
// class, list-family values through their element offsets, and the errors of each body.
#include <functional>
#include <random>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Adds no members; the tests use ctx and block from EngineTest.
class RearrangementTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;
using Body = std::function<int32_t(KRNContext *)>;

// One rearrangement call; when rc is 0 the single value left on the stack must describe as result.
struct Case {
  const char *name;
  Push push;
  Body body;
  int32_t rc;
  const char *result; // the single value left, described
};

// A failed ASSERT here returns only from this helper, not from the calling case.
void pushEmpty(KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }

// sel 1 makes flipdim flip along dimension 1 by itself, as the flipud rows use. sel 0 makes it
// read the dimension from the value pushed last.
Body flipdim(int32_t sel) { return [sel](KRNContext *c) { return MS_flipdim(c, sel); }; }
Body fliplr() { return [](KRNContext *c) { return MS_fliplr(c); }; }
Body rot90(int32_t nargin) { return [nargin](KRNContext *c) { return MS_rot90(c, nargin); }; }
// kind 'l' runs tril and 'u' runs triu; with nargin 2 the diagonal offset is the value pushed
// last.
Body tri(char kind, int32_t nargin) { return [=](KRNContext *c) { return MS_tri(c, kind, nargin); }; }
Body diag(int32_t nargin) { return [nargin](KRNContext *c) { return MS_diag(c, nargin); }; }
Body repmat(int32_t nargin) { return [nargin](KRNContext *c) { return MS_repmat(c, nargin); }; }

// Worked: flipud shows [1 2; 3 4; 5 6] as [5 6; 3 4; 1 2]. One quarter turn sends [1 2 3; 4 5 6]
// to [3 6; 2 5; 1 4], and k = -1 matches three turns. diag of [1 2] with offset -1 puts them on
// the first subdiagonal of a 3x3. Extracting offset 1 from [1..4; 5..8; 9..12] reads 2, 7, 12. A
// count of 2.9 tiles as 2. An offset of -2147483647 on a two-element vector, or 2e9 column copies,
// is refused with 109.
const Case kCases[] = {
    // flips
    {"flipud of a matrix", [](KRNContext *c) { pushCounting(c, {3, 2}); }, flipdim(1), 0, "double 3x2 [5 6 3 4 1 2]"},
    {"fliplr of a matrix", [](KRNContext *c) { pushCounting(c, {2, 3}); }, fliplr(), 0, "double 2x3 [3 2 1 6 5 4]"},
    {"flipud of a row is unchanged", [](KRNContext *c) { pushCounting(c, {1, 3}); }, flipdim(1), 0,
     "double 1x3 [1 2 3]"},
    {"flipdim along pages", [](KRNContext *c) { pushCounting(c, {1, 2, 3}); pushReal(c, 3); }, flipdim(0), 0,
     "double 1x2x3 [5 6 3 4 1 2]"},
    {"flipdim beyond the dims", [](KRNContext *c) { pushCounting(c, {2, 2}); pushReal(c, 5); }, flipdim(0), 0,
     "double 2x2 [1 2 3 4]"},
    {"flipdim 0", [](KRNContext *c) { pushCounting(c, {2, 2}); pushReal(c, 0); }, flipdim(0), 34, ""},
    {"flipdim of a fraction", [](KRNContext *c) { pushCounting(c, {2, 2}); pushReal(c, 1.5); }, flipdim(0), 102, ""},
    {"complex planes flip alike", [](KRNContext *c) { pushMatrix(c, 1, 3, {1, 2, 3}, {4, 5, 6}); }, fliplr(), 0,
     "double 1x3 [3+6i 2+5i 1+4i]"},
    {"uint64 keeps its bits",
     [](KRNContext *c) { pushInts<uint64_t>(c, {1, 2}, true, {1, 0x10000000001ull}); }, fliplr(), 0,
     "uint64 1x2 [1.09951e+12 1]"},
    {"logical", [](KRNContext *c) { pushLogicalRow(c, {1, 0, 0}); }, fliplr(), 0, "logical 1x3 [0 0 1]"},
    {"single", [](KRNContext *c) { pushSingleRow(c, {1.5f, 2}); }, fliplr(), 0, "single 1x2 [2 1.5]"},
    {"list stays a list", [](KRNContext *c) { pushList(c, {1, 2, 3}); }, fliplr(), 0, "list {3 2 1}"},
    {"empty list", [](KRNContext *c) { pushList(c, {}); }, fliplr(), 0, "list {}"},
    {"list along dim 2 is a cell array", [](KRNContext *c) { pushList(c, {1, 2}); pushReal(c, 2); }, flipdim(0), 0,
     "cell 1x2 {2 1}"},
    {"cells", [](KRNContext *c) { pushCells(c, {2, 2}, {1, 2, 3, 4}); }, flipdim(1), 0, "cell 2x2 {3 4 1 2}"},
    {"struct alone is unchanged", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); }, fliplr(), 0, "struct (a) {1}"},
    {"raw bytes", [](KRNContext *c) { void *raw = nullptr; ASSERT_EQ(KRN_PushBinaryData(c, KRNTagRawBytes, 8, &raw), 0); },
     fliplr(), 43, ""},
    // rot90
    {"one turn", [](KRNContext *c) { pushCounting(c, {2, 3}); }, rot90(1), 0, "double 3x2 [3 6 2 5 1 4]"},
    {"two turns", [](KRNContext *c) { pushCounting(c, {2, 3}); pushReal(c, 2); }, rot90(2), 0,
     "double 2x3 [6 5 4 3 2 1]"},
    {"minus one is three", [](KRNContext *c) { pushCounting(c, {2, 3}); pushReal(c, -1); }, rot90(2), 0,
     "double 3x2 [4 1 5 2 6 3]"},
    {"four turns", [](KRNContext *c) { pushCounting(c, {2, 3}); pushReal(c, 4); }, rot90(2), 0,
     "double 2x3 [1 2 3 4 5 6]"},
    {"pages turn alone", [](KRNContext *c) { pushCounting(c, {1, 2, 2}); }, rot90(1), 0,
     "double 2x1x2 [2 1 4 3]"},
    {"complex int-free planes", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}, {3, 4}); }, rot90(1), 0,
     "double 2x1 [2+4i 1+3i]"},
    {"int32", [](KRNContext *c) { pushInts<int32_t>(c, {2, 2}, false, {1, 2, 3, 4}); pushReal(c, 3); }, rot90(2), 0,
     "int32 2x2 [3 1 4 2]"},
    {"empty ignores k", [](KRNContext *c) { pushEmpty(c); pushText(c, "x"); }, rot90(2), 0, "double 0x0 []"},
    {"cells", [](KRNContext *c) { pushCells(c, {2, 2}, {1, 2, 3, 4}); }, rot90(1), 0, "cell 2x2 {2 4 1 3}"},
    {"list turns into a column of cells", [](KRNContext *c) { pushList(c, {1, 2}); }, rot90(1), 0,
     "cell 2x1 {2 1}"},
    {"struct array", [](KRNContext *c) {
       // Joins two one-field structs into one struct array; the row then expects rot90 to turn it
       // into a 2x1 with the second struct first.
       pushStruct(c, {{"a", 1}});
       pushStruct(c, {{"a", 2}});
       ASSERT_EQ(MS_cat(c, 2, 2), 0);
     }, rot90(1), 0, "struct 2x1 (a) {{2} {1}}"},
    {"k non-integer", [](KRNContext *c) { pushCounting(c, {2, 2}); pushReal(c, 0.5); }, rot90(2), 102, ""},
    // tril and triu
    {"tril below", [](KRNContext *c) { pushCounting(c, {3, 3}); pushReal(c, -1); }, tri('l', 2), 0,
     "double 3x3 [0 0 0 4 0 0 7 8 0]"},
    {"triu above", [](KRNContext *c) { pushCounting(c, {3, 3}); pushReal(c, 1); }, tri('u', 2), 0,
     "double 3x3 [0 2 3 0 0 6 0 0 0]"},
    {"triu of a wide matrix", [](KRNContext *c) { pushCounting(c, {2, 4}); }, tri('u', 1), 0,
     "double 2x4 [1 2 3 4 0 6 7 8]"},
    {"tril far offset keeps all", [](KRNContext *c) { pushCounting(c, {2, 2}); pushReal(c, 2147483647); },
     tri('l', 2), 0, "double 2x2 [1 2 3 4]"},
    {"triu far offset clears all", [](KRNContext *c) { pushCounting(c, {2, 2}); pushReal(c, 2147483647); },
     tri('u', 2), 0, "double 2x2 [0 0 0 0]"},
    {"complex single", [](KRNContext *c) {
       // Builds a 2x2 complex single with real parts 1..4 and imaginary parts 5..8. triu with
       // offset 1 must keep only 2+6i and zero both planes everywhere else.
       float *re = nullptr, *im = nullptr;
       const int32_t dims[2] = {2, 2};
       ASSERT_EQ(KRN_PushSingleArray(c, 2, dims, &re, &im), 0);
       for (int i = 0; i < 4; ++i) re[i] = static_cast<float>(i + 1), im[i] = static_cast<float>(i + 5);
       pushReal(c, 1);
     }, tri('u', 2), 0, "single 2x2 [0+0i 2+6i 0+0i 0+0i]"},
    {"int8 pages", [](KRNContext *c) { pushInts<int8_t>(c, {2, 2, 2}, false, {1, 2, 3, 4, 5, 6, 7, 8}); },
     tri('l', 1), 34, ""},
    {"n-D double", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); }, tri('l', 1), 44, ""},
    {"cells", [](KRNContext *c) { pushCells(c, {1, 2}, {1, 2}); }, tri('l', 1), 44, ""},
    {"char", [](KRNContext *c) { pushText(c, "ab"); pushReal(c, 1); }, tri('u', 2), 0, "char 1x2 [0 98]"},
    // diag
    {"vector below", [](KRNContext *c) { pushCounting(c, {1, 2}); pushReal(c, -1); }, diag(2), 0,
     "double 3x3 [0 0 0 1 0 0 0 2 0]"},
    {"column above", [](KRNContext *c) { pushCounting(c, {2, 1}); pushReal(c, 1); }, diag(2), 0,
     "double 3x3 [0 1 0 0 0 2 0 0 0]"},
    {"extract above", [](KRNContext *c) { pushCounting(c, {3, 4}); pushReal(c, 1); }, diag(2), 0,
     "double 3x1 [2 7 12]"},
    {"extract below", [](KRNContext *c) { pushCounting(c, {3, 4}); pushReal(c, -1); }, diag(2), 0,
     "double 2x1 [5 10]"},
    {"extract outside", [](KRNContext *c) { pushCounting(c, {2, 3}); pushReal(c, 3); }, diag(2), 0,
     "double 0x0 []"},
    {"extract far below", [](KRNContext *c) { pushCounting(c, {2, 3}); pushReal(c, -2147483647); }, diag(2), 0,
     "double 0x0 []"},
    {"huge offset of a vector", [](KRNContext *c) { pushCounting(c, {1, 2}); pushReal(c, -2147483647); }, diag(2),
     109, ""},
    {"logical", [](KRNContext *c) { pushLogicalRow(c, {1, 1}); }, diag(1), 0, "logical 2x2 [1 0 0 1]"},
    {"complex", [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}); }, diag(1), 0,
     "double 2x1 [1+5i 4+8i]"},
    {"pages", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); }, diag(1), 34, ""},
    {"cells", [](KRNContext *c) { pushCells(c, {1, 2}, {1, 2}); }, diag(1), 43, ""},
    // repmat
    {"m by n", [](KRNContext *c) { pushCounting(c, {1, 2}); pushReal(c, 2); pushReal(c, 2); }, repmat(3), 0,
     "double 2x4 [1 2 1 2 1 2 1 2]"},
    {"truncated count", [](KRNContext *c) { pushCounting(c, {1, 2}); pushReal(c, 2.9); }, repmat(2), 0,
     "double 2x4 [1 2 1 2 1 2 1 2]"},
    {"vector of counts", [](KRNContext *c) { pushCounting(c, {2, 1}); pushRow(c, {1, 2, 2}); }, repmat(2), 0,
     "double 2x2x2 [1 1 2 2 1 1 2 2]"},
    {"zero count", [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {1, 2}); pushReal(c, 2); pushReal(c, 0); },
     repmat(3), 0, "int8 0x0 []"},
    {"zero count of a struct", [](KRNContext *c) { pushStruct(c, {{"a", 1}}); pushReal(c, 0); }, repmat(2), 0,
     "struct () {}"},
    {"zero count of cells", [](KRNContext *c) { pushCells(c, {1, 2}, {1, 2}); pushReal(c, 0); }, repmat(2), 0,
     "list {}"},
    {"no counts", [](KRNContext *c) { pushReal(c, 1); pushEmpty(c); }, repmat(2), 103, ""},
    {"counts of another kind", [](KRNContext *c) { pushReal(c, 1); pushText(c, "a"); }, repmat(2), 44, ""},
    {"non-integer m", [](KRNContext *c) { pushReal(c, 1); pushReal(c, 1.5); pushReal(c, 2); }, repmat(3), 102, ""},
    {"complex", [](KRNContext *c) { pushMatrix(c, 1, 1, {1}, {2}); pushRow(c, {1, 2}); }, repmat(2), 0,
     "double 1x2 [1+2i 1+2i]"},
    {"char", [](KRNContext *c) { pushText(c, "ab"); pushRow(c, {1, 2}); }, repmat(2), 0, "char 1x4 [97 98 97 98]"},
    {"struct tiles into a struct array", [](KRNContext *c) { pushStruct(c, {{"a", 7}}); pushRow(c, {1, 2}); },
     repmat(2), 0, "struct 1x2 (a) {{7} {7}}"},
    {"list tiles into cells", [](KRNContext *c) { pushList(c, {1, 2}); pushRow(c, {2, 1}); }, repmat(2), 0,
     "cell 2x2 {1 2 1 2}"},
    {"oversized result", [](KRNContext *c) { pushCounting(c, {1, 2}); pushReal(c, 1); pushReal(c, 2000000000); },
     repmat(3), 109, ""},
};

// Same loop as the other tables: an ASSERT on the code ends the test at the first mismatching
// case.
TEST_F(RearrangementTest, Cases) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.push(ctx);
    ASSERT_EQ(c.body(ctx), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

// fliplr of a list keeps each element's name with it.
TEST_F(RearrangementTest, ListElementsKeepTheirNames) {
  // Element 1 gets no name, then 2 is added under the name "b". After the flip the named element
  // must come first.
  pushReal(ctx, 1);
  ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
  pushReal(ctx, 2);
  ASSERT_EQ(KRN_MakeList(ctx, 1, true, bytes("b"), 1), 0);
  ASSERT_EQ(MS_fliplr(ctx), 0);
  EXPECT_EQ(describe(ctx), "list {2 1}");
  int32_t count = 0;
  void *first = nullptr;
  ASSERT_EQ(KRN_GetList(ctx, 0, &count, &first), 0);
  ASSERT_EQ(count, 2);
  // nameId is 0 for an unnamed element, so a nonzero id here means "b" moved to the front with its
  // name.
  const auto *h = static_cast<const KRNListElementHeader *>(first);
  EXPECT_NE(h->nameId, 0); // "b" came first
  // The second header is found 16 bytes plus 8 bytes per size unit past the first, per the element
  // layout this walk relies on.
  const auto *second = reinterpret_cast<const KRNListElementHeader *>(
      reinterpret_cast<const uint8_t *>(first) + 16 + 8 * static_cast<size_t>(h->size));
  EXPECT_EQ(second->nameId, 0);
}

TEST_F(RearrangementTest, ListReversalNeedsRoomForACopy) {
  pushList(ctx, {1, 2, 3});
  // Four free units are less than a copy of the list needs; the roll then puts the list back on
  // top of the filler.
  leaveFreeUnits(ctx, 4); // less than the list's data
  KRN_RollObjectsN(ctx, 2, 1);
  // Code 3, with the list still unreversed on top of the filler, so the stack holds both values.
  ASSERT_EQ(MS_fliplr(ctx), 3);
  EXPECT_EQ(stackDepth(ctx), 2);
  EXPECT_EQ(describe(ctx), "list {1 2 3}");
}

// repmat against a direct element-by-element tiling over random shapes and counts.
TEST_F(RearrangementTest, TilingMatchesDirectIndexing) {
  // The fixed seed 7 makes the 200 trials the same on every run.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int32_t> size(1, 3), count(1, 3), ndims(1, 3);
  block.create(1 << 20);
  for (int trial = 0; trial < 200; ++trial) {
    // dims and reps each get 2 to 4 entries, so nd is at least 2 and the two vectors may differ in
    // length.
    std::vector<int32_t> dims(static_cast<size_t>(ndims(gen)) + 1), reps(static_cast<size_t>(ndims(gen)) + 1);
    for (auto &d : dims) d = size(gen);
    for (auto &r : reps) r = count(gen);
    const size_t nd = std::max(dims.size(), reps.size());
    std::vector<int32_t> xd(nd, 1), rd(nd, 1);
    // xd pads the input dims with 1 up to nd entries. rd is the expected result size: each input
    // extent times its count, or times 1 where reps is shorter. Example: dims {2 3} and reps {1 2
    // 2} give xd {2 3 1} and rd {2 6 2}.
    for (size_t i = 0; i < nd; ++i) {
      xd[i] = i < dims.size() ? dims[i] : 1;
      rd[i] = xd[i] * (i < reps.size() ? reps[i] : 1);
    }
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(KRN_PushDoubleArray(ctx, static_cast<uint32_t>(dims.size()), dims.data(), &re, &im), 0);
    int32_t n = 1;
    for (int32_t d : dims) n *= d;
    // Element i holds i + 1 with imaginary part -(i + 1), so every result element names its source
    // index and both planes get checked.
    for (int32_t i = 0; i < n; ++i) re[i] = i + 1, im[i] = -(i + 1);
    // The counts go in as a 1-by-N double row, reusing re for its data.
    ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(reps.size()), &re, nullptr), 0);
    for (size_t i = 0; i < reps.size(); ++i) re[i] = reps[i];
    ASSERT_EQ(MS_repmat(ctx, 2), 0);
    krnarray::NumericArray r;
    ASSERT_EQ(krnarray::readNumericArray(ctx, 0, &r), 0);
    int64_t total = 1;
    for (int32_t d : rd) total *= d;
    ASSERT_EQ(r.numel, static_cast<uint32_t>(total));
    const double *rre = reinterpret_cast<const double *>(r.re), *rim = reinterpret_cast<const double *>(r.im);
    std::vector<int64_t> sub(nd), xs(nd);
    // For each result index k, the subscripts taken modulo the input extents give the source. With
    // xd {2 3 1}, a result subscript (1, 4, 1) maps to (1, 1, 0).
    for (int64_t k = 0; k < total; ++k) {
      krnarray::indexToSubscript(static_cast<int32_t>(nd), rd.data(), k, sub.data());
      for (size_t i = 0; i < nd; ++i) xs[i] = sub[i] % xd[i];
      const int64_t from = krnarray::subscriptToIndex(static_cast<int32_t>(nd), xd.data(), static_cast<int32_t>(nd),
                                                      xs.data());
      ASSERT_EQ(rre[k], from + 1) << "trial " << trial << " element " << k;
      ASSERT_EQ(rim[k], -(from + 1)) << "trial " << trial << " element " << k;
    }
    // Removing the result must empty the stack, which shows repmat consumed both operands.
    KRN_RemoveObjects(ctx, 0, 1);
    ASSERT_EQ(stackDepth(ctx), 0);
  }
}

// ---- ndgrid and meshgrid ------------------------------------------------------------------------------

TEST_F(RearrangementTest, MeshgridOutputsOnTopFirst) {
  pushRow(ctx, {1, 2, 3});
  pushRow(ctx, {4, 5});
  // Flag 1 selects the meshgrid layout. For x of length 3 and y of length 2, both outputs are 2x3:
  // x's grid is on top with x along each row, and y's grid is below with y down each column.
  ASSERT_EQ(MS_ndgrid(ctx, 2, 2, 1), 0);
  ASSERT_EQ(stackDepth(ctx), 2);
  EXPECT_EQ(describe(ctx, 0), "double 2x3 [1 2 3 1 2 3]");
  EXPECT_EQ(describe(ctx, 1), "double 2x3 [4 4 4 5 5 5]");
}

TEST_F(RearrangementTest, GridsKeepTheClassOfTheirInput) {
  pushInts<int8_t>(ctx, {1, 2}, false, {1, 2});
  pushText(ctx, "ab");
  // Flag 0 gives ndgrid: the first input runs down dimension 1, so int8 [1 2] becomes [1 1; 2 2].
  // Each output keeps its own input's class.
  ASSERT_EQ(MS_ndgrid(ctx, 2, 2, 0), 0);
  EXPECT_EQ(describe(ctx, 0), "int8 2x2 [1 1 2 2]");
  EXPECT_EQ(describe(ctx, 1), "char 2x2 [97 98 97 98]");
}

TEST_F(RearrangementTest, FewerOutputsThanInputsDropTheUnused) {
  pushRow(ctx, {1, 2});
  pushRow(ctx, {3, 4, 5});
  pushRow(ctx, {6, 7});
  // With three inputs and one output, only the first input's 2x3x2 grid remains, its values
  // changing only along dimension 1.
  ASSERT_EQ(MS_ndgrid(ctx, 3, 1, 0), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(describe(ctx), "double 2x3x2 [1 1 1 2 2 2 1 1 1 2 2 2]");
}

TEST_F(RearrangementTest, GridErrors) {
  pushRow(ctx, {1, 2});
  // The counts (1, 17) are refused with 103, and (2, 3) below with 126.
  EXPECT_EQ(MS_ndgrid(ctx, 1, 17, 0), 103);
  pushRow(ctx, {1, 2});
  EXPECT_EQ(MS_ndgrid(ctx, 2, 3, 0), 126);
  void *raw = nullptr;
  block.create(1 << 16);
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagRawBytes, 8, &raw), 0);
  // Raw bytes are refused as grid input with 44, the code the tables use for other refused kinds.
  EXPECT_EQ(MS_ndgrid(ctx, 1, 1, 0), 44);
}

} // namespace
