// Index arithmetic: subscripts and offsets, decomposition along a dimension, conversion of
// index values, and the analysis of index expressions (counts, lists, masks, growth, errors).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/indexing.h"
#include "runtime/lists.h"
#include "engine_fixture.h"

namespace {

// Offsets are row-major with pages outermost: offset = page*rows*cols + row*cols + col, all
// 0-based. For 2x3 and (1, 2) that is 1*3 + 2 = 5; for 2x3x4 and (1, 2, 3) it is 3*6 + 1*3 + 2 =
// 23.
TEST(Subscripts, OffsetsFollowRowMajorPagesAndInvertBack) {
  const int32_t d23[2] = {2, 3}, d234[3] = {2, 3, 4};
  const int32_t s12[2] = {1, 2}, s123[3] = {1, 2, 3};
  EXPECT_EQ(KRNSubscript2Index(2, d23, 2, s12), 5);
  EXPECT_EQ(KRNSubscript2Index(3, d234, 3, s123), 23);
  // With no subscripts the offset is 0, whatever the subscript array holds.
  EXPECT_EQ(KRNSubscript2Index(3, d234, 0, s123), 0);
  EXPECT_EQ(KRNSubscript2Index(3, d234, 1, s123), 1); // a linear index passes through
  // Fewer subscripts than dimensions: the missing ones count as 0.
  EXPECT_EQ(KRNSubscript2Index(3, d234, 2, s12), 5);
  // Subscripts beyond ndims multiply by size 1; ndims below 2 takes the column factor as 1.
  const int32_t d5[1] = {5}, s30[2] = {3, 0};
  // Traced: the column factor is 1 and the second subscript is 0, so 3*1 + 0 = 3.
  EXPECT_EQ(KRNSubscript2Index(1, d5, 2, s30), 3);
  int32_t subs[3] = {-1, -1, -1};
  // Inverts the 23 above: 23 = 3*6 + 5 gives page 3, then 5 = 1*3 + 2 gives row 1 and column 2.
  KRNIndex2Subscript(3, d234, 23, subs);
  EXPECT_EQ(subs[0], 1);
  EXPECT_EQ(subs[1], 2);
  EXPECT_EQ(subs[2], 3);
  // Round trip over every offset of the 24-element array, so both directions agree on all
  // subscripts and not only on the traced one.
  for (int32_t off = 0; off < 24; ++off) {
    KRNIndex2Subscript(3, d234, off, subs);
    EXPECT_EQ(KRNSubscript2Index(3, d234, 3, subs), off);
  }
  // The sentinel 42 shows that zero dimensions write nothing into subs.
  subs[0] = 42;
  KRNIndex2Subscript(0, d234, 7, subs);
  EXPECT_EQ(subs[0], 42);
  // With one dimension, the offset itself becomes the only subscript.
  KRNIndex2Subscript(1, d234, 7, subs);
  EXPECT_EQ(subs[0], 7);
  const int32_t d0[2] = {0, 0};
  KRNIndex2Subscript(2, d0, 3, subs); // no division by zero on an empty array
}

// out receives the outer count, the stride and the length along the chosen dimension. A dim of -1
// picks the first dimension larger than 1, or 0 if there is none. On 2x3x4 along rows: 4 outer,
// stride 3, 2 along. Along columns: 2*4 = 8 outer, stride 1, 3 along. A dim beyond ndims counts as
// a singleton whose stride is all the elements, 6 for 2x3.
TEST(AlongDim, DecomposesAndChoosesTheFirstNonSingleton) {
  struct Case {
    std::vector<int32_t> dims;
    int32_t dim, chosen, outer, stride, along;
  } cases[] = {
      {{2, 3}, 0, 0, 1, 3, 2},      {{2, 3}, 1, 1, 2, 1, 3},     {{1, 5}, -1, 1, 1, 1, 5},
      {{1, 1}, -1, 0, 1, 1, 1},     {{2, 3, 4}, 2, 2, 1, 6, 4},  {{2, 3, 4}, 0, 0, 4, 3, 2},
      {{2, 3, 4}, 1, 1, 8, 1, 3},   {{2, 3}, 5, 5, 1, 6, 1},     {{}, -1, 0, 1, 1, 1},
  };
  for (const Case &c : cases) {
    int32_t dim = c.dim, out[3] = {-1, -1, -1};
    KRNArrayAlongDim(static_cast<int32_t>(c.dims.size()), c.dims.data(), &dim, out);
    EXPECT_EQ(dim, c.chosen);
    EXPECT_EQ(out[0], c.outer) << c.dim;
    EXPECT_EQ(out[1], c.stride) << c.dim;
    EXPECT_EQ(out[2], c.along) << c.dim;
  }
  // The decomposition addresses every element of a 2x3x4 array exactly once.
  const int32_t d[3] = {2, 3, 4};
  // Outer block o, position a along the dimension and inner step i give offset o*along*stride +
  // a*stride + i. Each of the 24 offsets must be hit exactly once, so the three numbers tile the
  // array with no gap or overlap.
  for (int32_t dim = 0; dim < 3; ++dim) {
    int32_t k = dim, out[3];
    KRNArrayAlongDim(3, d, &k, out);
    std::vector<int> seen(24, 0);
    for (int32_t o = 0; o < out[0]; ++o)
      for (int32_t a = 0; a < out[2]; ++a)
        for (int32_t i = 0; i < out[1]; ++i) ++seen[o * out[2] * out[1] + a * out[1] + i];
    for (int v : seen) EXPECT_EQ(v, 1);
  }
}

TEST(ShellSort, IntegersAscendWithValuesCarried) {
  std::vector<int32_t> x = {5, -1, 3, 3, 0, 9, -7, 2, 8, 1, 4, 6, 13, -2};
  std::vector<int32_t> sorted = x;
  std::sort(sorted.begin(), sorted.end());
  // Must match std::sort, including the duplicate 3s and the negatives.
  ShellSortInt1(x.data(), static_cast<int32_t>(x.size()));
  EXPECT_EQ(x, sorted);
  int32_t keys[5] = {3, 1, 2, 1, 0};
  uint32_t values[5] = {10, 11, 12, 13, 14};
  // Keys sort ascending and each value moves with its key: key 0 brings 14, key 2 brings 12 and
  // key 3 brings 10. The two values under key 1 are not checked, so their relative order is left
  // open.
  ShellSortInt2(keys, values, 5);
  EXPECT_EQ(keys[0], 0);
  EXPECT_EQ(values[0], 14u);
  EXPECT_EQ(values[3], 12u);
  EXPECT_EQ(values[4], 10u);
  // A single element and a null array of length 0 are accepted, and the one element stays.
  int32_t one = 7;
  ShellSortInt1(&one, 1);
  ShellSortInt1(nullptr, 0);
  EXPECT_EQ(one, 7);
}

class IndexAnalysis : public EngineTest {
protected:
  // The outputs start at -1 and 9, values the analysis does not produce, so an unwritten output
  // shows up.
  int32_t resultNdims = 0, resultDims[KRNMaxIndices] = {}, numel = -1, objects = -1;
  int32_t *lists[KRNMaxIndices] = {};
  uint8_t *masks[KRNMaxIndices] = {};
  int32_t newNdims = 0, newDims[KRNMaxIndices] = {};
  uint8_t grow = 9;

  void pushMask(std::initializer_list<int32_t> dims, std::initializer_list<uint8_t> bits) {
    uint8_t *p = nullptr;
    ASSERT_EQ(KRN_PushLogicalArray(ctx, static_cast<uint32_t>(dims.size()), dims.begin(), &p), 0);
    std::copy(bits.begin(), bits.end(), p);
  }
  // Converts the index values and analyses them for an array of dims.
  int32_t analyse(std::vector<int32_t> dims, int32_t n, uint32_t colonMask, bool growth = false,
                  bool unique = false) {
    // Conversion rewrites the index values on the stack as 0-based integers before the analysis. A
    // conversion error is returned as it is, without analysing.
    int32_t rc = KRNConvertIndicesToInt(ctx, n, colonMask, nullptr, false);
    if (rc != 0) return rc;
    // No right-hand side is given (count 0, null dims). Growth outputs are passed only when growth
    // is asked for; otherwise they are null, and an index past the end is refused.
    return KRNIndexedArraySize(ctx, static_cast<int32_t>(dims.size()), dims.data(), 0, nullptr, n,
                               colonMask, &resultNdims, resultDims, &numel, &objects, unique,
                               lists, masks, growth ? &newNdims : nullptr,
                               growth ? newDims : nullptr, &grow);
  }
};

TEST_F(IndexAnalysis, TrailingColonExpandsOverTheArraysDimensions) {
  pushRow(ctx, {1});
  // Bit k of the colon mask marks index k as a colon, here the second, so only one value sits on
  // the stack. A(1, :) on 2x3x4: the trailing colon covers both columns and pages, giving 1x3x4
  // and 1*3*4 = 12 elements.
  ASSERT_EQ(analyse({2, 3, 4}, 2, 0b10), 0);
  EXPECT_EQ(resultNdims, 3);
  EXPECT_EQ(resultDims[0], 1);
  EXPECT_EQ(resultDims[1], 3);
  EXPECT_EQ(resultDims[2], 4);
  EXPECT_EQ(numel, 12);
  EXPECT_EQ(objects, 1);
  ASSERT_NE(lists[0], nullptr);
  EXPECT_EQ(lists[0][0], 0); // rewritten 0-based in place
  EXPECT_EQ(lists[1], nullptr);
  EXPECT_EQ(lists[2], nullptr);
  EXPECT_EQ(grow, 0);
}

TEST_F(IndexAnalysis, TooFewIndicesWithoutTrailingColonIsRefused) {
  pushRow(ctx, {1});
  pushRow(ctx, {2});
  // Two indices on a 3-D array leave the pages unaddressed unless the last index is a colon.
  EXPECT_EQ(analyse({2, 3, 4}, 2, 0), KRNErrWrongNumIndices);
}

TEST_F(IndexAnalysis, TrailingColonBeyondTwoDimensionsIsDropped) {
  pushRow(ctx, {1});
  pushRow(ctx, {2});
  // A(1, 2, :) on 2x3: a colon over a page dimension that does not exist adds nothing, leaving one
  // element in two dimensions.
  ASSERT_EQ(analyse({2, 3}, 3, 0b100), 0);
  EXPECT_EQ(resultNdims, 2);
  EXPECT_EQ(numel, 1);
}

TEST_F(IndexAnalysis, AnIndexValueAfterADroppedColonStillCounts) {
  // A(1, :, 2, :) on a 2x3 array: the page index 2 does not exist.
  pushRow(ctx, {1});
  pushRow(ctx, {2});
  // The mask 0b1010 makes the second and fourth indices colons, so 1 and 2 are the row and page
  // indices. The page index is still checked although the colon after it is dropped.
  EXPECT_EQ(analyse({2, 3}, 4, 0b1010), KRNErrIndexOutOfRange);
}

TEST_F(IndexAnalysis, LinearGrowthOfVectorsOnly) {
  struct Case {
    std::vector<int32_t> dims;
    int32_t rc, rows, cols;
  } cases[] = {
      {{1, 2}, 0, 1, 5}, {{3, 1}, 0, 5, 1}, {{2, 2}, KRNErrIndexOutOfRange, 0, 0},
      {{0, 0}, 0, 1, 5}, {{1, 1}, 0, 1, 5}, {{2, 1, 2}, KRNErrIndexOutOfRange, 0, 0},
  };
  for (const Case &c : cases) {
    pushRow(ctx, {5, 3});
    // The linear index [5 3] with growth. A row grows to 1x5 and a column to 5x1. An empty or
    // scalar array becomes a 1x5 row. Arrays with more than one non-singleton dimension refuse.
    // numel is 2, the count of index values, not the new size.
    ASSERT_EQ(analyse(c.dims, 1, 0, true), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(newNdims, 2);
      EXPECT_EQ(newDims[0], c.rows);
      EXPECT_EQ(newDims[1], c.cols);
      EXPECT_EQ(grow, 1);
      EXPECT_EQ(numel, 2);
    }
    // The analysis leaves the index value on the stack, so each case removes it before the next.
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(IndexAnalysis, NDimensionalGrowthTakesTheLargestIndex) {
  pushRow(ctx, {2});
  pushRow(ctx, {1, 4});
  // A(2, [1 4]) on 2x3: each dimension grows to its largest index, so the 2 rows stay and the
  // columns become 4.
  ASSERT_EQ(analyse({2, 3}, 2, 0, true), 0);
  EXPECT_EQ(newNdims, 2);
  EXPECT_EQ(newDims[0], 2);
  EXPECT_EQ(newDims[1], 4);
  EXPECT_EQ(grow, 1);
  KRN_RemoveObjects(ctx, 0, 2);
  pushRow(ctx, {1});
  pushRow(ctx, {1});
  pushRow(ctx, {3});
  // A(1, 1, 3) adds a third dimension of size 3.
  ASSERT_EQ(analyse({2, 3}, 3, 0, true), 0);
  EXPECT_EQ(newNdims, 3);
  EXPECT_EQ(newDims[2], 3);
  EXPECT_EQ(grow, 1);
}

TEST_F(IndexAnalysis, BadIndexValuesGiveIndexErrors) {
  struct Case {
    int what;
    int32_t rc;
  } cases[] = {{0, KRNErrIndexOutOfRange}, {1, KRNErrNonIntegerIndex},
               {2, KRNErrIndexOutOfRange}, {3, KRNErrBadIndexType}, {4, KRNErrIndexOutOfRange},
               {5, KRNErrNonIntegerIndex},  {6, KRNErrIndexOutOfRange}};
  // Each case is one linear index on a 2x2 array. 0 lies below the 1-based range, 1.5 and NaN are
  // not integers, 7 exceeds 4 elements, 3e9 exceeds the int32 range and -inf is out of range. A
  // list value has the wrong type.
  for (const Case &c : cases) {
    switch (c.what) {
    case 0: pushRow(ctx, {0}); break;
    case 1: pushRow(ctx, {1.5}); break;
    case 2: pushRow(ctx, {7}); break; // beyond the 2x2 array without growth
    case 3:
      pushRow(ctx, {1});
      // Wraps the pushed row into a one-element list; the check confirms it is a plain list.
      ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
      ASSERT_EQ(descriptor(ctx, 0)[2], KRNListPlain);
      break;
    case 4: pushRow(ctx, {3e9}); break;
    case 5: pushRow(ctx, {std::nan("")}); break;
    case 6: pushRow(ctx, {-INFINITY}); break;
    }
    EXPECT_EQ(analyse({2, 2}, 1, 0), c.rc) << c.what;
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(IndexAnalysis, CharIndexSelectsByCode) {
  pushText(ctx, "a");
  // A char index uses its character code: 'a' is 97, 0-based 96, which lies inside the 100
  // columns.
  ASSERT_EQ(analyse({1, 100}, 1, 0), 0);
  ASSERT_NE(lists[0], nullptr);
  EXPECT_EQ(lists[0][0], 96);
}

TEST_F(IndexAnalysis, LogicalMasksMustMatchTheirDimension) {
  pushMask({2, 2}, {1, 0, 0, 1});
  // As the sole index, a mask of the array's own shape selects its true elements, 2 here. It is
  // kept as a mask, with no list.
  ASSERT_EQ(analyse({2, 2}, 1, 0), 0);
  EXPECT_EQ(numel, 2);
  EXPECT_NE(masks[0], nullptr);
  EXPECT_EQ(lists[0], nullptr);
  KRN_RemoveObjects(ctx, 0, 1);
  pushMask({1, 4}, {1, 1, 1, 0});
  // A 1x4 mask passes on 2x2 because the element counts agree, 4 and 4; three elements are true.
  ASSERT_EQ(analyse({2, 2}, 1, 0), 0);
  EXPECT_EQ(numel, 3);
  KRN_RemoveObjects(ctx, 0, 1);
  pushMask({3, 1}, {1, 1, 1});
  EXPECT_EQ(analyse({2, 2}, 1, 0), KRNErrIncompatibleSelection);
  KRN_RemoveObjects(ctx, 0, 1);
  pushMask({1, 3}, {0, 1, 1});
  // A(:, mask) on 2x3: the mask has the column count 3 and picks two columns, giving 2 rows by 2
  // columns.
  ASSERT_EQ(analyse({2, 3}, 2, 0b01), 0);
  EXPECT_EQ(resultDims[0], 2);
  EXPECT_EQ(resultDims[1], 2);
  KRN_RemoveObjects(ctx, 0, 1);
  pushMask({1, 2}, {0, 1});
  // Two mask elements against three columns are refused.
  EXPECT_EQ(analyse({2, 3}, 2, 0b01), KRNErrIncompatibleSelection);
}

TEST_F(IndexAnalysis, UniqueListsAreSortedWithoutDuplicates) {
  pushRow(ctx, {3, 1, 3});
  // The unique flag sorts the list and drops duplicates: [3 1 3] becomes 0-based {0, 2}, with
  // numel 2.
  ASSERT_EQ(analyse({1, 5}, 1, 0, false, true), 0);
  EXPECT_EQ(numel, 2);
  EXPECT_EQ(lists[0][0], 0);
  EXPECT_EQ(lists[0][1], 2);
}

TEST_F(IndexAnalysis, ColonOnAnEmptyArrayReadsNothing) {
  ASSERT_EQ(analyse({0, 0}, 1, 0b1), 0);
  EXPECT_EQ(resultNdims, 2);
  EXPECT_EQ(numel, 0);
  // Two colons with ndims 0, null dims and null optional outputs still give an empty selection.
  ASSERT_EQ(KRNIndexedArraySize(ctx, 0, nullptr, 0, nullptr, 2, 0b11, &resultNdims, resultDims,
                                &numel, nullptr, 0, lists, masks, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(numel, 0);
}

TEST_F(IndexAnalysis, ColonsOverAnEmptyTargetTakeTheRightHandSidesSize) {
  const int32_t rhs[2] = {3, 1};
  pushRow(ctx, {2});
  // The target has two dimensions but null dims, as for a variable without a value. The right-hand
  // side is 3x1, and the value 2 is the column index.
  ASSERT_EQ(KRNConvertIndicesToInt(ctx, 2, 0b01, nullptr, false), 0);
  ASSERT_EQ(KRNIndexedArraySize(ctx, 2, nullptr, 2, rhs, 2, 0b01, &resultNdims, resultDims, &numel,
                                nullptr, 0, lists, masks, &newNdims, newDims, &grow),
            0);
  // The colon takes its size 3 from the right-hand side and the column index 2 makes two columns,
  // so the new value is 3x2 and grows.
  EXPECT_EQ(resultDims[0], 3);
  EXPECT_EQ(newDims[0], 3);
  EXPECT_EQ(newDims[1], 2);
  EXPECT_EQ(grow, 1);
  KRN_RemoveObjects(ctx, 0, 1);
  // A single colon: the new value takes the right-hand side's shape.
  ASSERT_EQ(KRNIndexedArraySize(ctx, 2, nullptr, 2, rhs, 1, 0b1, &resultNdims, resultDims, &numel,
                                nullptr, 0, lists, masks, &newNdims, newDims, &grow),
            0);
  EXPECT_EQ(numel, 3);
  EXPECT_EQ(newDims[0], 3);
  EXPECT_EQ(newDims[1], 1);
}

TEST_F(IndexAnalysis, MoreThanSixteenIndicesAreRefused) {
  // Seventeen colons exceed the limit of sixteen indices, so no value needs to be pushed.
  EXPECT_EQ(analyse({2, 2}, 17, 0x1ffff), KRNErrOutOfRangeArg);
}

TEST_F(IndexAnalysis, ConversionLeavesIndicesOfFunctionValuesAlone) {
  void *p = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagFunctionRef, 8, &p), 0);
  pushRow(ctx, {1.5});
  int32_t count = -1;
  // The function value lies below the index 1.5. With the last argument true, 1.5 stays a double
  // and one index value is still counted. With false, the same value fails as non-integer.
  EXPECT_EQ(KRNConvertIndicesToInt(ctx, 2, 0b10, &count, true), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(descriptor(ctx, 0)[0], 0u); // still a double
  EXPECT_EQ(KRNConvertIndicesToInt(ctx, 2, 0b10, &count, false), KRNErrNonIntegerIndex);
}

} // namespace
