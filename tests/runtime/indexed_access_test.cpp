// Indexed read, assignment and deletion of arrays, and cell or struct arrays indexed through
// offset arrays. Index values are pushed as the machine does (converted by
// KRNConvertIndicesToInt); a target is a buffer of the test, standing in for a variable's block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/indexing.h"
#include "runtime/lists.h"
#include "engine_fixture.h"
#include "builtins/builtins.h"

namespace {

// Field-name arguments take bytes; this reinterprets a C string in place.
const uint8_t *bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

class Indexed : public EngineTest {
protected:
  // A 1xN double row; col below pushes the Nx1 column.
  void row(std::initializer_list<double> v) { pushMatrix(ctx, 1, static_cast<int>(v.size()), v); }
  void col(std::initializer_list<double> v) { pushMatrix(ctx, static_cast<int>(v.size()), 1, v); }
  void mask(std::initializer_list<int32_t> dims, std::initializer_list<uint8_t> bits) {
    uint8_t *p = nullptr;
    ASSERT_EQ(KRN_PushLogicalArray(ctx, static_cast<uint32_t>(dims.size()), dims.begin(), &p), 0);
    std::copy(bits.begin(), bits.end(), p);
  }
  // Every index value must convert; a failure stops the test at the assertion.
  void convert(int32_t n, uint32_t colons) {
    ASSERT_EQ(KRNConvertIndicesToInt(ctx, n, colons, nullptr, false), 0);
  }
  // Reads the top value as doubles (plain or n-D), with its dims.
  std::vector<double> top(std::vector<int32_t> *dims = nullptr, bool imag = false) {
    int32_t nd = 0, d[16] = {}, numel = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(KRN_GetDoubleArray(ctx, 0, &nd, d, &numel, &re, &im), 0);
    if (dims) *dims = std::vector<int32_t>(d, d + nd);
    const double *p = imag ? im : re;
    if (!p) return {};
    return std::vector<double>(p, p + numel);
  }
  std::vector<int64_t> topInts(std::vector<int32_t> *dims = nullptr, uint32_t *code = nullptr) {
    int32_t nd = 0, d[16] = {}, numel = 0, elsize = 0;
    uint8_t uns = 0;
    void *data = nullptr;
    EXPECT_EQ(KRN_GetIntArray(ctx, 0, &nd, d, &numel, &elsize, &uns, &data), 0);
    if (dims) *dims = std::vector<int32_t>(d, d + nd);
    // The type code is the element size plus 128 when unsigned: int16 gives 2 and int8 gives 1.
    // krnTestIntegerElement reads element i by that code, widened to int64.
    const uint32_t c = static_cast<uint32_t>(elsize) + (uns ? 128u : 0u);
    if (code) *code = c;
    std::vector<int64_t> out;
    for (int32_t i = 0; i < numel; ++i) out.push_back(krnTestIntegerElement(static_cast<uint8_t *>(data), c, i));
    return out;
  }
  // Reads A(indices) from a double source in the test's buffer.
  int32_t read(const std::vector<double> &src, std::vector<int32_t> dims, int32_t n, uint32_t colons,
               const double *im = nullptr) {
    convert(n, colons);
    return KRNPushIndexedMatrix(ctx, src.data(), im, static_cast<int32_t>(dims.size()), dims.data(),
                                KRNTagTypedArray, KRNKindDouble, false, n, colons);
  }
};

using V = std::vector<double>;
using D = std::vector<int32_t>;

// ---- Reading --------------------------------------------------------------------------------------

TEST_F(Indexed, LinearReadsFollowTheSourcesOrientation) {
  struct Case {
    D source;
    bool indexIsRow;
    D result;
  } cases[] = {
      {{1, 1}, true, {3, 1}},  // x = 5; x([1 1 1]) is a column
      {{1, 1}, false, {1, 3}}, // x([1; 1; 1]) a row
      {{1, 4}, false, {1, 3}}, // a row indexed by a column stays a row
      {{4, 1}, true, {3, 1}},  // a column indexed by a row stays a column
  };
  const V src = {5, 6, 7, 8};
  // Each case pushes [1 1 1] as a row or a column, reads the first element three times and removes
  // the result.
  for (const Case &c : cases) {
    if (c.indexIsRow) row({1, 1, 1});
    else col({1, 1, 1});
    ASSERT_EQ(read(src, c.source, 1, 0), 0);
    D dims;
    EXPECT_EQ(top(&dims), (V{5, 5, 5}));
    EXPECT_EQ(dims, c.result);
    EXPECT_EQ(stackDepth(ctx), 1); // the index value is gone
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(Indexed, AMatrixIndexKeepsItsOwnShape) {
  const V m = {1, 2, 3, 4}; // [1 2; 3 4], row by row
  pushMatrix(ctx, 2, 2, {4, 3, 2, 1});
  // The values equal their 1-based positions, so the result equals the index and the check covers
  // both order and shape.
  ASSERT_EQ(read(m, {2, 2}, 1, 0), 0);
  D dims;
  EXPECT_EQ(top(&dims), (V{4, 3, 2, 1}));
  EXPECT_EQ(dims, (D{2, 2}));
}

TEST_F(Indexed, SubscriptReadsSelectRowsColumnsAndPages) {
  V a(24);
  // Each element holds its own 0-based offset, so the values read back are offsets.
  for (int i = 0; i < 24; ++i) a[i] = i;
  row({2});
  // A(2, :) takes row 1 of every page, that is page*6 + 3 + {0, 1, 2}: 3..5, 9..11, 15..17 and
  // 21..23.
  ASSERT_EQ(read(a, {2, 3, 4}, 2, 0b10), 0); // A(2, :) on 2x3x4: {1, 3, 4}
  D dims;
  V got = top(&dims);
  EXPECT_EQ(dims, (D{1, 3, 4}));
  EXPECT_EQ(got, (V{3, 4, 5, 9, 10, 11, 15, 16, 17, 21, 22, 23}));
  KRN_RemoveObjects(ctx, 0, 1);
  row({3, 1});
  row({2});
  // A(:, [3 1], 2): the page offset is 6. Row 0 gives 6+2 = 8 and 6+0 = 6; row 1 gives 11 and 9.
  // The singleton page is dropped, leaving 2x2.
  ASSERT_EQ(read(a, {2, 3, 4}, 3, 0b001), 0); // A(:, [3 1], 2)
  EXPECT_EQ(top(&dims), (V{8, 6, 11, 9}));
  EXPECT_EQ(dims, (D{2, 2}));
  KRN_RemoveObjects(ctx, 0, 1);
  mask({1, 2}, {0, 1});
  mask({1, 4}, {1, 0, 0, 1});
  // The colon mask 0b010 makes the second index the colon. The masks pick row 1 and pages 0 and 3,
  // so 3..5 and 18+3..18+5, in shape 1x3x2.
  ASSERT_EQ(read(a, {2, 3, 4}, 3, 0b010), 0); // A(logical([0 1]), :, logical([1 0 0 1]))
  EXPECT_EQ(top(&dims), (V{3, 4, 5, 21, 22, 23}));
  EXPECT_EQ(dims, (D{1, 3, 2}));
}

TEST_F(Indexed, MasksAndColonsReadInStorageOrder) {
  const V m = {1, 2, 3, 4, 5, 6}; // 2x3
  mask({2, 3}, {1, 0, 1, 0, 1, 0});
  // A 2x3 mask as the sole index picks offsets 0, 2 and 4 in storage order and gives a column.
  ASSERT_EQ(read(m, {2, 3}, 1, 0), 0);
  D dims;
  EXPECT_EQ(top(&dims), (V{1, 3, 5}));
  EXPECT_EQ(dims, (D{3, 1}));
  KRN_RemoveObjects(ctx, 0, 1);
  mask({1, 3}, {0, 1, 1});
  ASSERT_EQ(read(V{7, 8, 9}, {1, 3}, 1, 0), 0); // a row masked stays a row
  EXPECT_EQ(top(&dims), (V{8, 9}));
  EXPECT_EQ(dims, (D{1, 2}));
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(read(m, {2, 3}, 1, 0b1), 0); // A(:) is a column
  EXPECT_EQ(top(&dims), m);
  EXPECT_EQ(dims, (D{6, 1}));
}

TEST_F(Indexed, EmptySelectionsAndErrors) {
  const V m = {1, 2, 3, 4};
  pushMatrix(ctx, 0, 0, {});
  // An empty index selects nothing. The result's descriptor words are all zero, and the result
  // replaces the index value.
  ASSERT_EQ(read(m, {2, 2}, 1, 0), 0);
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{0, 0, 0}));
  EXPECT_EQ(stackDepth(ctx), 1);
  KRN_RemoveObjects(ctx, 0, 1);
  // A(:) on an empty source with no index value still pushes a result.
  ASSERT_EQ(read(V{}, {0, 0}, 1, 0b1), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  KRN_RemoveObjects(ctx, 0, 1);
  row({5});
  convert(1, 0);
  const uint32_t dataTop = ctx->dataTop;
  // Index 5 on a 2x2 array is out of range.
  EXPECT_EQ(KRNPushIndexedMatrix(ctx, m.data(), nullptr, 2, D{2, 2}.data(), 3, KRNKindDouble, false, 1, 0),
            KRNErrIndexOutOfRange);
  EXPECT_EQ(stackDepth(ctx), 1); // the index value stays, the scratch values are gone
  EXPECT_EQ(ctx->dataTop, dataTop);
  KRN_RemoveObjects(ctx, 0, 1);
  // Seventeen colons give KRNErrBadDim here, while the index analysis alone answers
  // KRNErrOutOfRangeArg for them.
  EXPECT_EQ(KRNPushIndexedMatrix(ctx, m.data(), nullptr, 2, D{2, 2}.data(), 3, KRNKindDouble, false,
                                 17, 0x1ffff),
            KRNErrBadDim);
}

TEST_F(Indexed, ReadsKeepTheElementType) {
  // int16, char, logical, single and complex sources.
  const int16_t i16[4] = {-1, 2, -3, 4};
  row({4, 1});
  convert(1, 0);
  // The int16 storage is {-1, 2, -3, 4}. The index [4 1] picks 4 and -1, and the result keeps code
  // 2.
  ASSERT_EQ(KRNPushIndexedMatrix(ctx, i16, nullptr, 2, D{2, 2}.data(), KRNTagTypedArray, 2, false, 1, 0), 0);
  uint32_t code = 0;
  EXPECT_EQ(topInts(nullptr, &code), (std::vector<int64_t>{4, -1}));
  EXPECT_EQ(code, 2u);
  KRN_RemoveObjects(ctx, 0, 1);
  const uint16_t text[3] = {'a', 'b', 'c'};
  row({3, 3});
  convert(1, 0);
  // A char source 'abc' read at [3 3] repeats 'c' and stays a char array.
  ASSERT_EQ(KRNPushIndexedMatrix(ctx, text, nullptr, 2, D{1, 3}.data(), KRNTagChar, 2, true, 1, 0), 0);
  EXPECT_EQ(KRN_IsCharArray(ctx, 0), 1);
  EXPECT_EQ(topInts(), (std::vector<int64_t>{'c', 'c'}));
  KRN_RemoveObjects(ctx, 0, 1);
  const uint8_t flags[2] = {1, 0};
  row({2});
  convert(1, 0);
  ASSERT_EQ(KRNPushIndexedMatrix(ctx, flags, nullptr, 2, D{1, 2}.data(), KRNTagLogical, 1, true, 1, 0), 0);
  EXPECT_EQ(KRN_IsLogicalArray(ctx, 0), 1);
  KRN_RemoveObjects(ctx, 0, 1);
  const float fre[2] = {1.5f, 2.5f}, fim[2] = {-1, -2};
  row({2});
  convert(1, 0);
  // The real and imaginary parts come from separate arrays: index 2 picks 2.5 and -2.
  ASSERT_EQ(KRNPushIndexedMatrix(ctx, fre, fim, 2, D{1, 2}.data(), 3, KRNKindSingle, false, 1, 0), 0);
  float *r = nullptr, *i = nullptr;
  ASSERT_EQ(KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, &r, &i), 0);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(r[0], 2.5f);
  EXPECT_EQ(i[0], -2.0f);
  KRN_RemoveObjects(ctx, 0, 1);
  const V re = {1, 2, 3}, im = {4, 5, 6};
  row({3, 1});
  // Complex double: [3 1] takes real parts 3, 1 and imaginary parts 6, 4, and the result is
  // flagged complex.
  ASSERT_EQ(read(re, {1, 3}, 1, 0, im.data()), 0);
  EXPECT_EQ(top(), (V{3, 1}));
  EXPECT_EQ(top(nullptr, true), (V{6, 4}));
  EXPECT_EQ(descriptor(ctx, 0)[0], KRNFlagComplex);
}

// ---- Assignment -----------------------------------------------------------------------------------

class Assign : public Indexed {
protected:
  // 9 is not an answer KRNSetIndexedVar gives, so an unwritten resized shows up.
  uint8_t resized = 9;
  // Right-hand side already pushed: pushes the reference stand-in and the index values.
  void ref() { ASSERT_EQ(KRN_PushPrivate(ctx, 77), 0); }
  // Stack order is right-hand side, reference, then index values. The target is written in place;
  // resized reports whether a grown or retyped value was pushed instead.
  int32_t store(V &target, D dims, int32_t n, uint32_t colons, V *im = nullptr) {
    convert(n, colons);
    return KRNSetIndexedVar(ctx, target.data(), im ? im->data() : nullptr,
                            static_cast<int32_t>(dims.size()), dims.data(), KRNKindDouble, false,
                            false, false, n, colons, &resized);
  }
};

TEST_F(Assign, InPlaceStoresTouchOnlyTheSelection) {
  V a = {1, 2, 3, 4, 5, 6}; // 2x3
  row({9});
  ref();
  row({2});
  row({1, 3});
  // A(2, [1 3]) = 9 on 2x3 writes offsets 1*3+0 = 3 and 1*3+2 = 5 in place.
  ASSERT_EQ(store(a, {2, 3}, 2, 0), 0);
  EXPECT_EQ(resized, 0);
  EXPECT_EQ(a, (V{1, 2, 3, 9, 5, 9}));
  // A successful store consumes the right-hand side, the reference and the index values.
  EXPECT_EQ(stackDepth(ctx), 0);
  // A scalar fills every selected element; a colon walks runs.
  row({0});
  ref();
  mask({1, 3}, {0, 1, 1});
  // The mask picks columns 2 and 3 of both rows, so offsets 1, 2, 4 and 5 take the scalar 0.
  ASSERT_EQ(store(a, {2, 3}, 2, 0b01), 0);
  EXPECT_EQ(a, (V{1, 0, 0, 9, 0, 0}));
  row({7, 8});
  ref();
  row({1});
  ASSERT_EQ(store(a, {2, 3}, 2, 0b01), 0); // A(:, 1) = [7 8]: only the count must agree
  // Offsets 0 and 3, the first column, take 7 and 8.
  EXPECT_EQ(a, (V{7, 0, 0, 8, 0, 0}));
}

TEST_F(Assign, ElementCountsMustAgree) {
  V a = {1, 2, 3};
  row({1, 2, 3});
  ref();
  row({1, 2});
  convert(1, 0);
  const uint32_t dataTop = ctx->dataTop;
  // Three values for two selected elements fail.
  EXPECT_EQ(KRNSetIndexedVar(ctx, a.data(), nullptr, 2, D{1, 3}.data(), KRNKindDouble, false, false,
                             false, 1, 0, &resized),
            KRNErrIncompatibleAssignment);
  EXPECT_EQ(stackDepth(ctx), 3); // operands stay for the caller
  EXPECT_EQ(ctx->dataTop, dataTop);
  // The target is left untouched.
  EXPECT_EQ(a, (V{1, 2, 3}));
}

TEST_F(Assign, GrowthKeepsOldElementsAtTheirSubscripts) {
  V a = {1, 2, 3};
  row({9});
  ref();
  row({5});
  // A(5) = 9 past the end of a 1x3 row pushes a new 1x5 value with 0 in the gap, and resized is 1.
  ASSERT_EQ(store(a, {1, 3}, 1, 0), 0);
  EXPECT_EQ(resized, 1);
  D dims;
  EXPECT_EQ(top(&dims), (V{1, 2, 3, 0, 9}));
  EXPECT_EQ(dims, (D{1, 5}));
  EXPECT_EQ(stackDepth(ctx), 1);
  KRN_RemoveObjects(ctx, 0, 1);
  V m = {1, 2, 3, 4}; // 2x2 grows to 3x4
  row({1});
  ref();
  row({3});
  row({4});
  // A(3, 4) = 1 on 2x2: the old elements keep their subscripts in a 3x4 layout. Row 0 is {1, 2, 0,
  // 0}, row 1 is {3, 4, 0, 0}, and the new element comes last.
  ASSERT_EQ(store(m, {2, 2}, 2, 0), 0);
  EXPECT_EQ(top(&dims), (V{1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(dims, (D{3, 4}));
  KRN_RemoveObjects(ctx, 0, 1);
  row({5}); // A(1, 1, 2) = 5 adds a page
  ref();
  row({1});
  row({1});
  row({2});
  // The growth above pushed a new value, so m still holds {1, 2, 3, 4}. Page 0 keeps it and page 1
  // starts with 5.
  ASSERT_EQ(store(m, {2, 2}, 3, 0), 0);
  EXPECT_EQ(top(&dims), (V{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(dims, (D{2, 2, 2}));
}

TEST_F(Assign, ComplexRightHandSideMakesTheTargetComplex) {
  V a = {1, 2};
  ASSERT_EQ(KRN_PushComplex(ctx, 0, 1), 0);
  ref();
  row({2});
  // A complex value stored into a real target pushes a new complex value even at the same size, so
  // resized is 1.
  ASSERT_EQ(store(a, {1, 2}, 1, 0), 0);
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(top(), (V{1, 0}));
  EXPECT_EQ(top(nullptr, true), (V{0, 1}));
  KRN_RemoveObjects(ctx, 0, 1);
  // A real value stored into a complex target clears the imaginary part.
  V re = {1, 2}, im = {3, 4};
  row({5});
  ref();
  row({1});
  // The complex target takes the real 5 in place, so resized stays 0.
  ASSERT_EQ(store(re, {1, 2}, 1, 0, &im), 0);
  EXPECT_EQ(resized, 0);
  EXPECT_EQ(re, (V{5, 2}));
  EXPECT_EQ(im, (V{0, 4}));
}

TEST_F(Assign, IntegerCharAndLogicalTargetsKeepTheirType) {
  int8_t i8[2] = {1, 2};
  row({300});
  ref();
  row({4});
  convert(1, 0);
  // A(4) = 300 on an int8 row grows it to 1x4 with a zero gap. 300 arrives as 44, which is 300 -
  // 256, and the code stays 1.
  ASSERT_EQ(KRNSetIndexedVar(ctx, i8, nullptr, 2, D{1, 2}.data(), 1, false, false, false, 1, 0, &resized), 0);
  uint32_t code = 0;
  EXPECT_EQ(topInts(nullptr, &code), (std::vector<int64_t>{1, 2, 0, 44}));
  EXPECT_EQ(code, 1u);
  KRN_RemoveObjects(ctx, 0, 1);
  uint16_t text[2] = {'a', 'b'};
  row({67});
  ref();
  row({3});
  convert(1, 0);
  // The char target takes 67 as the character 'C' and stays a char array.
  ASSERT_EQ(KRNSetIndexedVar(ctx, text, nullptr, 2, D{1, 2}.data(), 2, true, true, false, 1, 0, &resized), 0);
  EXPECT_EQ(KRN_IsCharArray(ctx, 0), 1);
  EXPECT_EQ(topInts(), (std::vector<int64_t>{'a', 'b', 'C'}));
  KRN_RemoveObjects(ctx, 0, 1);
  // Nonzero values stored into a logical array store true, also 256 (whose low byte is 0).
  uint8_t flags[3] = {0, 0, 0};
  row({5, 256});
  ref();
  row({1, 3});
  convert(1, 0);
  // A([1 3]) = [5 256] happens in place, and flags[1] is not touched.
  ASSERT_EQ(KRNSetIndexedVar(ctx, flags, nullptr, 2, D{1, 3}.data(), 1, true, false, true, 1, 0, &resized), 0);
  EXPECT_EQ(resized, 0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 1);
}

TEST_F(Assign, ATargetWithoutValueTakesTheRightHandSidesType) {
  row({5});
  ref();
  row({3});
  convert(1, 0);
  // A target with no data and 0x0 dims grows from nothing: A(3) = 5 gives the row {0, 0, 5}.
  ASSERT_EQ(KRNSetIndexedVar(ctx, nullptr, nullptr, 2, D{0, 0}.data(), KRNKindDouble, false, false,
                             false, 1, 0, &resized), 0);
  EXPECT_EQ(resized, 1);
  D dims;
  EXPECT_EQ(top(&dims), (V{0, 0, 5}));
  EXPECT_EQ(dims, (D{1, 3}));
  KRN_RemoveObjects(ctx, 0, 1);
  row({1});
  ref();
  row({2});
  row({3});
  convert(2, 0);
  // With null dims as well, A(2, 3) = 1 gives a 2x3 array with the 1 in the last place.
  ASSERT_EQ(KRNSetIndexedVar(ctx, nullptr, nullptr, 2, nullptr, KRNKindDouble, false, false, false, 2, 0, &resized), 0);
  EXPECT_EQ(top(&dims), (V{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(dims, (D{2, 3}));
  KRN_RemoveObjects(ctx, 0, 1);
  pushInts<int8_t>(ctx, {1, 1}, false, {7});
  ref();
  row({2});
  convert(1, 0);
  // An int8 right-hand side makes the new value int8, although a double kind is passed for the
  // target.
  ASSERT_EQ(KRNSetIndexedVar(ctx, nullptr, nullptr, 2, nullptr, KRNKindDouble, false, false, false, 1, 0, &resized), 0);
  uint32_t code = 0;
  EXPECT_EQ(topInts(&dims, &code), (std::vector<int64_t>{0, 7}));
  EXPECT_EQ(code, 1u);
  KRN_RemoveObjects(ctx, 0, 1);
  col({1, 2, 3});
  ref();
  // A(:) = [1; 2; 3] has no index value to convert, and the new value takes the right-hand side's
  // 3x1 shape.
  ASSERT_EQ(KRNSetIndexedVar(ctx, nullptr, nullptr, 2, nullptr, KRNKindDouble, false, false, false, 1, 1, &resized), 0);
  EXPECT_EQ(top(&dims), (V{1, 2, 3}));
  EXPECT_EQ(dims, (D{3, 1}));
}

TEST_F(Assign, MatricesDoNotGrowLinearly) {
  V m = {1, 2, 3, 4};
  row({1});
  ref();
  row({5});
  // A 2x2 matrix does not grow from linear index 5, and all three operands stay.
  EXPECT_EQ(store(m, {2, 2}, 1, 0), KRNErrIndexOutOfRange);
  EXPECT_EQ(stackDepth(ctx), 3);
}

// ---- Deletion -------------------------------------------------------------------------------------

class Delete : public Indexed {
protected:
  // info starts at -1 so that each written entry shows.
  int32_t info[4] = {-1, -1, -1, -1};
  int32_t *list = nullptr;
  uint8_t *maskOut = nullptr;
  // nd and dims are the shape before deletion going in and the shape after it coming out; they
  // start as 3x3.
  int32_t nd = 2;
  int32_t dims[KRNMaxIndices] = {3, 3};
  void rhsAndRef() {
    // Pushes the empty right-hand side that marks a deletion, then the reference.
    pushMatrix(ctx, 0, 0, {});
    ASSERT_EQ(KRN_PushPrivate(ctx, 77), 0);
  }
  int32_t del(int32_t n, uint32_t colons) {
    convert(n, colons);
    return KRNDelIndexedVar(ctx, &nd, dims, n, colons, info, &list, &maskOut);
  }
};

TEST_F(Delete, ARowOrColumnsGo) {
  rhsAndRef();
  row({2});
  // A(2, :) = [] on 3x3 leaves 2x3. In each case here info reads as outer count, number deleted,
  // length along the dimension and stride, the same split KRNArrayAlongDim gives; for rows of 3x3
  // that is 1, 1, 3, 3.
  ASSERT_EQ(del(2, 0b10), 0); // A(2, :) = []
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ((std::vector<int32_t>(info, info + 4)), (std::vector<int32_t>{1, 1, 3, 3}));
  ASSERT_NE(list, nullptr);
  // The deleted row, as a 0-based index.
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(stackDepth(ctx), 1); // the right-hand side stays
  KRN_RemoveObjects(ctx, 0, 1);
  // Resets the row count; dims[1] is still 3.
  dims[0] = 3;
  rhsAndRef();
  row({3, 1, 3});
  // A(:, [3 1 3]) = [] counts the duplicate 3 once. Two columns go, the list is {0, 2}, and info
  // is 3 outer, 2 deleted, 3 along, stride 1.
  ASSERT_EQ(del(2, 0b01), 0); // A(:, [3 1 3]) = []
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 1);
  EXPECT_EQ((std::vector<int32_t>(info, info + 4)), (std::vector<int32_t>{3, 2, 3, 1}));
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 2);
}

TEST_F(Delete, MultipleDimensionsAreRefusedUnlessNothingIsSelected) {
  rhsAndRef();
  row({1});
  row({2});
  // Deleting by subscripts in two dimensions is refused, and all four operands remain.
  EXPECT_EQ(del(2, 0), KRNErrDeleteMultipleDims);
  EXPECT_EQ(stackDepth(ctx), 4);
  KRN_RemoveObjects(ctx, 0, 4);
  rhsAndRef();
  pushMatrix(ctx, 0, 0, {});
  row({2});
  // An empty first index selects nothing, so the two-dimension case passes, nothing is deleted and
  // all operands stay.
  ASSERT_EQ(del(2, 0), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(maskOut, nullptr);
  EXPECT_EQ(stackDepth(ctx), 4); // nothing deleted, nothing removed
}

TEST_F(Delete, AllColonsOrEveryRowEmptyTheArray) {
  rhsAndRef();
  // A(:) = [] leaves list pointing at info itself rather than at a separate list, and the shape
  // becomes 0x0.
  ASSERT_EQ(del(1, 0b1), 0);
  EXPECT_EQ(list, info);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
  EXPECT_EQ(stackDepth(ctx), 2);
  KRN_RemoveObjects(ctx, 0, 2);
  dims[0] = dims[1] = 3;
  rhsAndRef();
  row({1, 2, 3});
  // Deleting all three rows leaves 0x0, not 0x3.
  ASSERT_EQ(del(2, 0b10), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
}

TEST_F(Delete, ANonEmptyRightHandSideIsNoDeletion) {
  row({1});
  ASSERT_EQ(KRN_PushPrivate(ctx, 77), 0);
  row({2});
  // A right-hand side of 1 is not empty, so nothing is deleted: no list, no mask, and all operands
  // stay.
  ASSERT_EQ(del(1, 0), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(maskOut, nullptr);
  EXPECT_EQ(stackDepth(ctx), 3);
}

TEST_F(Delete, LinearIndicesDeleteFromVectorsAndFlattenMatrices) {
  nd = 2;
  dims[0] = 1;
  dims[1] = 5;
  rhsAndRef();
  row({4, 2});
  // Deleting elements 4 and 2 of a 1x5 row leaves 1x3. info is 1 outer, 2 deleted, 5 along, stride
  // 1.
  ASSERT_EQ(del(1, 0), 0);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ((std::vector<int32_t>(info, info + 4)), (std::vector<int32_t>{1, 2, 5, 1}));
  KRN_RemoveObjects(ctx, 0, 1);
  // A 2x2x2 array loses elements in storage order and becomes a row of the rest.
  nd = 3;
  dims[0] = dims[1] = dims[2] = 2;
  rhsAndRef();
  mask({1, 8}, {1, 0, 0, 0, 0, 0, 0, 1});
  // The mask deletes offsets 0 and 7. The eight elements act as one dimension (1, 2, 8, 1), and
  // the six left become a 1x6 row.
  ASSERT_EQ(del(1, 0), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 6);
  EXPECT_EQ((std::vector<int32_t>(info, info + 4)), (std::vector<int32_t>{1, 2, 8, 1}));
  ASSERT_NE(maskOut, nullptr);
  // The mask itself is handed back, and its last element marks offset 7.
  EXPECT_EQ(maskOut[7], 1);
}

TEST_F(Delete, APageGoesAndTrailingSingletonsAreDropped) {
  nd = 3;
  dims[0] = 2;
  dims[1] = 3;
  dims[2] = 2;
  rhsAndRef();
  row({1});
  // A(:, :, 1) = [] on 2x3x2 removes one page of stride 6. The remaining 2x3x1 drops its trailing
  // singleton.
  ASSERT_EQ(del(3, 0b011), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ((std::vector<int32_t>(info, info + 4)), (std::vector<int32_t>{1, 1, 2, 6}));
}

// ---- Lists, cells and struct arrays -----------------------------------------------------------

class Cells : public Indexed {
protected:
  // A 1x3 cell array {1, 'xy', [1 2 3]}.
  void pushCells() {
    ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
    pushText(ctx, "xy");
    row({1, 2, 3});
    // The three values become a list, then a 1x3 cell array.
    ASSERT_EQ(KRN_MakeList(ctx, 3, false, nullptr, 0), 0);
    const int32_t d[2] = {1, 3};
    ASSERT_EQ(KRN_ReshapeCellArray(ctx, 2, d), 0);
  }
  // Selects through the offsets: the source on top, the index values pushed by push().
  template <typename F> int32_t select(F push, int32_t n, uint32_t colons) {
    // Pushes the offsets of the top value's cells; the index values go above them.
    int32_t rc = KRNMakeCellOffsetArray(ctx, 0, false);
    if (rc) return rc;
    push();
    int32_t values = 0;
    // values receives the count of index values, which is also the depth of the offset array just
    // below them, as the next line uses.
    EXPECT_EQ(KRNConvertIndicesToInt(ctx, n, colons, &values, false), 0);
    int32_t nd = 0, d[16], numel = 0;
    void *offsets = nullptr;
    EXPECT_EQ(KRN_GetIntArray(ctx, values, &nd, d, &numel, nullptr, nullptr, &offsets), 0);
    // The offsets are read as an integer array indexed like any other matrix, so cells are chosen
    // by the same rules as numbers.
    rc = KRNPushIndexedMatrix(ctx, offsets, nullptr, nd, d, KRNTagTypedArray, 4, false, n, colons);
    if (rc) return rc;
    rc = KRNNewCellArrayFromOffsets(ctx, 2, 0, 0);
    if (rc) return rc;
    KRN_RemoveObjects(ctx, 1, 2); // the selected offsets and the offset array
    return 0;
  }
};

TEST_F(Cells, OffsetsCountUnitsFromTheFirstCell) {
  pushCells();
  ASSERT_EQ(KRNMakeCellOffsetArray(ctx, 0, false), 0);
  D dims;
  // Offsets count units from the first cell: the scalar 1 takes 3 units and 'xy' takes 5, giving
  // 0, 3, 8.
  EXPECT_EQ(topInts(&dims), (std::vector<int64_t>{0, 3, 8}));
  EXPECT_EQ(dims, (D{1, 3}));
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(KRNMakeCellOffsetArray(ctx, 0, true), 0);
  // With true the offsets are absolute: the first equals the cell array's data position from
  // dataBase in 8-byte units, plus 5.
  const int64_t base = (krn::dataAt(ctx, 1) - reinterpret_cast<uint8_t *>(ctx->dataBase)) / 8 + 5;
  EXPECT_EQ(topInts()[0], base);
  KRN_RemoveObjects(ctx, 0, 1);
  row({1});
  // A double row is not a cell array.
  EXPECT_EQ(KRNMakeCellOffsetArray(ctx, 0, false), KRNErrWrongType);
}

TEST_F(Cells, SelectedCellsBuildANewCellArray) {
  pushCells();
  // {3, 1} picks [1 2 3] and then 1 into a new 1x2 cell array.
  ASSERT_EQ(select([&] { row({3, 1}); }, 1, 0), 0);
  int32_t nd = 0, d[16], numel = 0;
  ASSERT_EQ(KRN_GetCellArray(ctx, 0, &nd, d, &numel, nullptr), 0);
  EXPECT_EQ(numel, 2);
  EXPECT_EQ(descriptor(ctx, 0)[2], KRNListCell);
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 1), 0);
  EXPECT_EQ(top(), (V{1, 2, 3}));
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 2), 0);
  EXPECT_EQ(top(), (V{1}));
  // Removes the element and the new cell array, leaving the source.
  KRN_RemoveObjects(ctx, 0, 2);
  EXPECT_EQ(stackDepth(ctx), 1);
  // An empty index gives an empty plain list, not a cell array.
  ASSERT_EQ(select([&] { pushMatrix(ctx, 0, 0, {}); }, 1, 0), 0);
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{KRNFlagList, 0, KRNListPlain}));
}

TEST_F(Cells, StructArraysGiveAStructOrAStructArray) {
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  pushStruct(ctx, {{"a", 3}, {"b", 4}});
  pushStruct(ctx, {{"a", 5}, {"b", 6}});
  ASSERT_EQ(KRN_MakeList(ctx, 3, false, nullptr, 0), 0);
  ASSERT_EQ(KRN_ListToStructArray(ctx), 0);
  // Index 2 of a 1x3 struct array gives a single struct, whose field b is 4.
  ASSERT_EQ(select([&] { row({2}); }, 1, 0), 0);
  EXPECT_EQ(descriptor(ctx, 0)[2], KRNListStruct);
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("b"), 1), 0);
  EXPECT_EQ(top(), (V{4}));
  KRN_RemoveObjects(ctx, 0, 2);
  // [3 1] gives a struct array of two elements with both fields. Its first element is the third
  // struct, with a = 5.
  ASSERT_EQ(select([&] { row({3, 1}); }, 1, 0), 0);
  EXPECT_EQ(descriptor(ctx, 0)[2], KRNListStructArray);
  int32_t nd = 0, d[16], numel = 0, nfields = 0;
  ASSERT_EQ(KRNGetCellArrayOrStruct(ctx, 0, 's', &nd, d, &numel, &nfields, nullptr), 0);
  EXPECT_EQ(numel, 2);
  EXPECT_EQ(nfields, 2);
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 1), 0);
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, bytes("a"), 1), 0);
  EXPECT_EQ(top(), (V{5}));
}

TEST_F(Cells, ListElementsAreCopiedByIndexOrAll) {
  pushCells();
  int32_t nd = 0, d[16], numel = 0;
  void *first = nullptr;
  ASSERT_EQ(KRN_GetCellArray(ctx, 0, &nd, d, &numel, &first), 0);
  // With the last argument 1, all three elements are copied into a plain list without any index
  // value.
  ASSERT_EQ(KRNPushIndexedList(ctx, first, numel, 1), 0);
  EXPECT_EQ(descriptor(ctx, 0)[2], KRNListPlain);
  int32_t count = 0;
  ASSERT_EQ(KRN_GetList(ctx, 0, &count, nullptr), 0);
  EXPECT_EQ(count, 3);
  KRN_RemoveObjects(ctx, 0, 1);
  pushInts<int32_t>(ctx, {1, 4}, false, {3, 1, 3, 2});
  ASSERT_EQ(KRN_GetCellArray(ctx, 1, &nd, d, &numel, &first), 0);
  // With 0, the int32 index [3 1 3 2] on top picks elements, repeats allowed; the third copy is
  // element 3.
  ASSERT_EQ(KRNPushIndexedList(ctx, first, numel, 0), 0);
  EXPECT_EQ(stackDepth(ctx), 2); // the index value is gone
  ASSERT_EQ(KRN_GetList(ctx, 0, &count, nullptr), 0);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(KRN_PushElFromList(ctx, 0, 3), 0);
  EXPECT_EQ(top(), (V{1, 2, 3}));
  KRN_RemoveObjects(ctx, 0, 2);
  pushInts<int32_t>(ctx, {1, 1}, false, {4});
  ASSERT_EQ(KRN_GetCellArray(ctx, 1, &nd, d, &numel, &first), 0);
  // Index 4 on three elements fails, and the index value stays.
  EXPECT_EQ(KRNPushIndexedList(ctx, first, numel, 0), KRNErrIndexOutOfRange);
  EXPECT_EQ(stackDepth(ctx), 2);
  KRN_RemoveObjects(ctx, 0, 1);
  row({1});
  ASSERT_EQ(KRN_GetCellArray(ctx, 1, &nd, d, &numel, &first), 0);
  // A double index value is refused, unlike the int32 arrays above.
  EXPECT_EQ(KRNPushIndexedList(ctx, first, numel, 0), KRNErrIllegal);
}

// Elements of a long list copied in reverse order; the free room is tight or ample.
TEST_F(Cells, LongListsAreSelectedInAnyOrder) {
  for (uint32_t spare : {0u, 125u}) {
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(KRN_PushReal(ctx, i), 0);
    ASSERT_EQ(KRN_MakeList(ctx, 40, false, nullptr, 0), 0);
    int32_t *order = pushInts<int32_t>(ctx, {1, 40}, false, {});
    // The index runs from 40 down to 1, so element k of the copy is 41 - k.
    for (int i = 0; i < 40; ++i) order[i] = 40 - i;
    if (spare) leaveFreeUnits(ctx, spare); // room for the copies (120 units), not for the table too
    if (spare) KRN_RollObjectsN(ctx, 2, 1);  // the filler below the index value
    void *first = nullptr;
    int32_t count = 0;
    // The list sits at depth 2 when the filler lies between it and the index value.
    ASSERT_EQ(KRN_GetList(ctx, spare ? 2 : 1, &count, &first), 0);
    ASSERT_EQ(KRNPushIndexedList(ctx, first, count, 0), 0) << spare;
    // Checks k = 1, 14, 27 and 40, the first and last included.
    for (int k = 1; k <= 40; k += 13) {
      ASSERT_EQ(KRN_PushElFromList(ctx, 0, k), 0);
      EXPECT_EQ(top(), (V{41.0 - k})) << spare << " " << k;
      KRN_RemoveObjects(ctx, 0, 1);
    }
    // Clears the stack before the other free-room setting.
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx));
  }
}

TEST_F(Indexed, ANearlyFullStackFailsBeforeAnyWork) {
  const V m = {1, 2, 3, 4};
  row({2});
  convert(1, 0);
  leaveFreeUnits(ctx, 20); // less than the room of a selection's scratch values
  // The descriptor top before the call; it must be unchanged after the overflow.
  const uint32_t depth = ctx->descTop;
  EXPECT_EQ(KRNPushIndexedMatrix(ctx, m.data(), nullptr, 2, D{2, 2}.data(), 3, KRNKindDouble, false, 1, 0),
            KRNErrDataOverflow);
  EXPECT_EQ(ctx->descTop, depth);
}

TEST_F(Indexed, NoIndexSelectsTheWholeArray) {
  const V m = {1, 2, 3, 4, 5, 6};
  // n = 0 with no index value reads the whole 2x3 array with its shape.
  ASSERT_EQ(KRNPushIndexedMatrix(ctx, m.data(), nullptr, 2, D{2, 3}.data(), 3, KRNKindDouble, false, 0, 0), 0);
  D dims;
  EXPECT_EQ(top(&dims), m);
  EXPECT_EQ(dims, (D{2, 3}));
}

TEST_F(Indexed, IndicesOfAnObjectReachedThroughAReferenceStayAsTheyAre) {
  // A variable block holding an object, and a reference to it as the machine makes one.
  ASSERT_EQ(KRN_MakeList(ctx, 0, false, bytes(""), 0), 0);
  krn::descriptorAt(ctx, 0)[2] = 1000; // a class-name id
  int32_t block = -1;
  // block receives the number of the block holding the object.
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &block), 0);
  uint32_t *words = nullptr;
  ASSERT_EQ(KRN_PushBinaryData(ctx, 0, 32, reinterpret_cast<void **>(&words)), 0);
  uint32_t *d = krn::descriptorAt(ctx, 0);
  // The 32-byte binary value is marked as a variable reference, and its words name the block.
  d[0] = KRNFlagVarRef;
  d[2] = 0;
  words[1] = 2;
  words[3] = static_cast<uint32_t>(block);
  words[4] = 0;
  row({1.5});
  int32_t count = -1;
  // With the last argument true, the index 1.5 of an object reached through the reference is
  // counted but not converted.
  EXPECT_EQ(KRNConvertIndicesToInt(ctx, 1, 0, &count, true), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(descriptor(ctx, 0)[0], 0u); // still the double 1.5
}

} // namespace
