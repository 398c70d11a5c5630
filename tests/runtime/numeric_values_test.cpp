// Numeric values on the stack: scalars, plain matrices, n-D double and single arrays, typed
// integer, char and logical arrays, binary data, sizes and the real part.
#include <cmath>
#include <vector>

#include "engine_fixture.h"

namespace {

using Desc = std::array<uint32_t, 3>;

TEST_F(EngineTest, DescriptorsOfScalarComplexMatrixAndString) {
  ASSERT_EQ(KRN_PushReal(ctx, 1.5), 0);
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1});
  pushText(ctx, "ab");
  // Read top first, these are the text, the complex 2x3 matrix with 12 data units (six real plus
  // six imaginary), and the scalar with one unit. For the plain matrices shown, the third word
  // equals the column count.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3, 4}));
  EXPECT_EQ(descriptor(ctx, 1), (Desc{0x01, 12, 3}));
  EXPECT_EQ(descriptor(ctx, 2), (Desc{0, 1, 1}));
  // The text occupies the last three units. Four header words (a leading word, ndims 2, dims 1 and
  // 2) fill two units, and the two 16-bit characters plus two zero halves fill the third.
  const uint32_t *w = reinterpret_cast<const uint32_t *>(ctx->dataBase + ctx->dataTop - 3);
  EXPECT_EQ(w[0], 130u);
  EXPECT_EQ(w[1], 2u);
  EXPECT_EQ(w[2], 1u);
  EXPECT_EQ(w[3], 2u);
  const uint16_t *u = reinterpret_cast<const uint16_t *>(w + 4);
  EXPECT_EQ(u[0], 'a');
  EXPECT_EQ(u[1], 'b');
  EXPECT_EQ(u[2], 0);
  EXPECT_EQ(u[3], 0);
}

TEST_F(EngineTest, DescriptorOnlyValues) {
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  ASSERT_EQ(KRN_PushVoid(ctx), 0);
  ASSERT_EQ(KRN_PushPrivate(ctx, 0xdeadbeef), 0);
  // These three pushes write only descriptors. The private word lands in the third descriptor
  // word, and the data stack stays empty.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x20, 0, 0xdeadbeef}));
  EXPECT_EQ(descriptor(ctx, 1), (Desc{0x10, 0, 0}));
  EXPECT_EQ(descriptor(ctx, 2), (Desc{0, 0, 0}));
  uint32_t word = 0;
  EXPECT_EQ(KRN_GetPrivate(ctx, 0, &word), 1);
  EXPECT_EQ(word, 0xdeadbeefu);
  // GetPrivate returns 1 and sets the word only for a private value; on the void value it returns
  // 0.
  EXPECT_EQ(KRN_GetPrivate(ctx, 1, &word), 0);
  EXPECT_EQ(ctx->dataTop, 0u);
}

TEST_F(EngineTest, PushComplexKeepsZeroImaginaryPartsReal) {
  // A negative-zero imaginary part still compares equal to zero, so the value stays a real scalar.
  // A NaN imaginary part does not, so it becomes complex with two units.
  ASSERT_EQ(KRN_PushComplex(ctx, 1, -0.0), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 1, 1}));
  ASSERT_EQ(KRN_PushComplex(ctx, 1, std::nan("")), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{1, 2, 1}));
  ASSERT_EQ(KRN_PushInf(ctx), 0);
  ASSERT_EQ(KRN_PushNan(ctx), 0);
  double x = 0;
  // Pops come back in reverse push order: the NaN first, then positive infinity.
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_TRUE(std::isnan(x));
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_TRUE(std::isinf(x) && x > 0);
}

TEST_F(EngineTest, RoomTestsOfScalarsAndMatrices) {
  // With one free data unit the scalar pushes are refused with 3, while a 1x1 matrix fits and
  // fills the data stack exactly.
  leaveFreeUnits(ctx, 1);
  EXPECT_EQ(KRN_PushReal(ctx, 1), 3);
  EXPECT_EQ(KRN_PushComplex(ctx, 1, 0), 3); // tests two units even for a real result
  double *re = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, 1, 1, &re, nullptr), 0);
  EXPECT_EQ(ctx->dataTop, ctx->dataCapacity);
  // A full descriptor stack gives 1 before any data test.
  ctx->descTop = ctx->descCapacity - 3;
  // Exactly three descriptor words left already counts as full, even for a push that needs no
  // data.
  EXPECT_EQ(KRN_PushVoid(ctx), 1);
  EXPECT_EQ(KRN_PushReal(ctx, 1), 1);
}

TEST_F(EngineTest, PushMatrixShapes) {
  double *re = nullptr, *im = nullptr;
  // A zero dimension gives the empty descriptor whatever the other dimension is.
  ASSERT_EQ(KRN_PushMatrix(ctx, 0, 5, &re, &im), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 0, 0}));
  // 50000 x 50000 is 2.5e9 elements, far beyond the data room, so the push returns 3.
  EXPECT_EQ(KRN_PushMatrix(ctx, 50000, 50000, &re, nullptr), 3);
  ASSERT_EQ(KRN_PushMatrix(ctx, 2, 3, &re, &im), 0);
  // The imaginary part follows the real part directly, six doubles after re.
  EXPECT_EQ(im, re + 6);
  int32_t m = 0, n = 0;
  double *gre = nullptr, *gim = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &gre, &gim), 0);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(gre, re);
  EXPECT_EQ(gim, im);
  // Null outputs are allowed. The pop removes the 2x3 matrix and leaves the empty 0x5 one.
  ASSERT_EQ(KRN_PopMatrix(ctx, &m, &n, nullptr, nullptr), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  pushText(ctx, "x");
  EXPECT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, nullptr, nullptr), 43);
  // On a non-numeric value both calls return 43, and the failed pop leaves the text on the stack.
  EXPECT_EQ(KRN_PopMatrix(ctx, &m, &n, nullptr, nullptr), 43);
  EXPECT_EQ(stackDepth(ctx), 2);
}

TEST_F(EngineTest, DoubleArrayShapes) {
  double *re = nullptr, *im = nullptr;
  const int32_t d2311[] = {2, 3, 1, 1};
  // Trailing singleton dimensions are dropped, so 2x3x1x1 is stored as a plain 2x3 matrix: six
  // units and no header.
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 4, d2311, &re, nullptr), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 6, 3}));
  const int32_t d205[] = {2, 0, 5};
  // A zero dimension anywhere collapses the array to the empty descriptor.
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, d205, &re, nullptr), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 0, 0}));
  const int32_t huge[] = {1024, 1024, 1024};
  // 1024^3 elements are refused with 109, not with the room error 3.
  EXPECT_EQ(KRN_PushDoubleArray(ctx, 3, huge, &re, nullptr), 109);
  const int32_t d234[] = {2, 3, 4};
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, d234, &re, &im), 0);
  // A true 3-D complex array has three header units before its 24 real and 24 imaginary doubles: 3
  // + 48.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3 + 48, 3}));
  EXPECT_EQ(im, re + 24);
  // The header sits six 32-bit words before the data: a leading word, ndims 3, dims 2, 3 and 4,
  // then a zero pad word to end on an 8-byte boundary.
  const uint32_t *h = reinterpret_cast<const uint32_t *>(re) - 6;
  EXPECT_EQ(h[0], 65u);
  EXPECT_EQ(h[1], 3u);
  EXPECT_EQ(h[5], 0u); // pad word
  int32_t nd = 0, dims[4] = {}, numel = 0;
  double *gre = nullptr, *gim = nullptr;
  ASSERT_EQ(KRN_GetDoubleArray(ctx, 0, &nd, dims, &numel, &gre, &gim), 0);
  EXPECT_EQ(nd, 3);
  EXPECT_EQ(numel, 24);
  EXPECT_EQ(dims[2], 4);
  EXPECT_EQ(gre, re);
  EXPECT_EQ(gim, im);
  const int32_t one[] = {5};
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 1, one, &re, nullptr), 0);
  // A single dimension is stored as a plain 5x1 matrix.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 5, 1}));
  // No dimensions at all give a real scalar.
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 0, nullptr, &re, nullptr), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 1, 1}));
}

TEST_F(EngineTest, SingleArrays) {
  float *re = nullptr, *im = nullptr;
  const int32_t d203[] = {2, 0, 3};
  ASSERT_EQ(KRN_PushSingleArray(ctx, 3, d203, &re, &im), 0);
  // For 2x0x3 the header is four words: a leading word, then ndims 2 with dims 0 and 0, since a
  // zero dimension reduces the shape to 0x0.
  const uint32_t *h = reinterpret_cast<const uint32_t *>(re) - 4;
  EXPECT_EQ(h[0], 66u);
  EXPECT_EQ(h[1], 2u);
  EXPECT_EQ(h[2], 0u);
  EXPECT_EQ(h[3], 0u);
  const int32_t d13[] = {1, 3};
  // For a 1x3 complex single array, the four header words take 2 units, and three real plus three
  // imaginary floats (24 bytes) take 3 units.
  ASSERT_EQ(KRN_PushSingleArray(ctx, 2, d13, &re, &im), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 2 + 3, 3}));
  EXPECT_EQ(im, re + 3);
  int32_t numel = 0;
  float *gre = nullptr, *gim = nullptr;
  ASSERT_EQ(KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &numel, &gre, &gim), 0);
  EXPECT_EQ(numel, 3);
  EXPECT_EQ(gim, im);
  // Each of the single and double readers returns 43 on the other's kind.
  EXPECT_EQ(KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 43);
  KRN_PushReal(ctx, 1);
  EXPECT_EQ(KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 43);
}

TEST_F(EngineTest, IntArrayShapesAndLimits) {
  struct Case {
    std::vector<int32_t> dims;
    std::vector<uint32_t> header; // ndims then dims
  };
  // Each case pairs the dims passed with the header words stored after the element-size word. One
  // dimension gains a trailing 1, trailing singletons are dropped down to two, a zero dimension
  // becomes 0x0, and no dimensions become 1x1.
  const Case cases[] = {
      {{5}, {2, 5, 1}},       {{2, 1, 1}, {2, 2, 1}}, {{2, 0, 7}, {2, 0, 0}},
      {{}, {2, 1, 1}},        {{1, 2, 3, 4, 5}, {5, 1, 2, 3, 4, 5}},
  };
  for (const Case &c : cases) {
    void *p = nullptr;
    ASSERT_EQ(KRN_PushIntArray(ctx, static_cast<uint32_t>(c.dims.size()), c.dims.data(), 1, false, &p), 0);
    const uint32_t *h = reinterpret_cast<const uint32_t *>(ctx->dataBase + ctx->dataTop - descriptor(ctx, 0)[1]);
    EXPECT_EQ(h[0], 1u);
    for (size_t i = 0; i < c.header.size(); ++i) EXPECT_EQ(h[1 + i], c.header[i]) << i;
    // Five dimensions need seven header words, padded with a zero eighth word, so the elements
    // start 32 bytes after the header.
    if (c.header[0] == 5) {
      EXPECT_EQ(static_cast<uint8_t *>(p) - reinterpret_cast<const uint8_t *>(h), 32);
      EXPECT_EQ(h[7], 0u);
    }
  }
  const int32_t tooMany[] = {100000001};
  // A count above 100000000 is refused with 3, and so is 70000 x 70000, whose product of 4.9e9
  // overflows 32 bits.
  EXPECT_EQ(KRN_PushIntArray(ctx, 1, tooMany, 1, false, nullptr), 3);
  const int32_t overflow[] = {70000, 70000};
  EXPECT_EQ(KRN_PushIntArray(ctx, 2, overflow, 1, false, nullptr), 3);
  const int32_t two[] = {2};
  // An element size of 3 is not accepted and gives 43.
  EXPECT_EQ(KRN_PushIntArray(ctx, 1, two, 3, false, nullptr), 43);
}

TEST_F(EngineTest, Int8ArrayLayoutAndElementOffset) {
  const int32_t dims[] = {2, 3, 4};
  void *p = nullptr;
  ASSERT_EQ(KRN_PushIntArray(ctx, 3, dims, 1, false, &p), 0);
  // Five header words padded to six make 3 units, and the 24 one-byte elements fill the other 3.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3 + 3, 3}));
  // Element (1, 2, 3): page 3, row 1, column 2.
  static_cast<int8_t *>(p)[(3 * 2 + 1) * 3 + 2] = 42;
  const int8_t *elements = reinterpret_cast<const int8_t *>(ctx->dataBase + ctx->dataTop - 3);
  EXPECT_EQ(elements[23], 42);
}

TEST_F(EngineTest, TypedReadersAndKindTests) {
  uint16_t *c = nullptr;
  ASSERT_EQ(KRN_PushCharString(ctx, 3, &c), 0);
  int32_t nd = 0, dims[2] = {}, numel = 0, elsize = 0;
  uint8_t isUnsigned = 0;
  void *data = nullptr;
  // A char string reads back through the integer reader as unsigned 16-bit elements, at the same
  // pointer the push returned.
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, &nd, dims, &numel, &elsize, &isUnsigned, &data), 0);
  EXPECT_EQ(elsize, 2);
  EXPECT_EQ(isUnsigned, 1);
  EXPECT_EQ(numel, 3);
  EXPECT_EQ(data, c);
  EXPECT_EQ(KRN_IsCharArray(ctx, 0), 1);
  EXPECT_EQ(KRN_IsLogicalArray(ctx, 0), 0);
  ASSERT_EQ(KRN_PushBoolean(ctx, 1), 0);
  // The logical scalar differs from the char array only in the third descriptor word here, and
  // reads as unsigned 1-byte elements.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3, 5}));
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, &elsize, &isUnsigned, nullptr), 0);
  EXPECT_EQ(elsize, 1);
  EXPECT_EQ(isUnsigned, 1);
  EXPECT_EQ(KRN_IsLogicalArray(ctx, 0), 1);
  const int32_t d222[] = {2, 2, 2};
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, d222, nullptr, nullptr), 0);
  EXPECT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 43);
  ASSERT_EQ(KRN_PushCharString(ctx, 0, &c), 0);
  // An empty char string keeps just its two header units and no element data.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 2, 4}));
}

TEST_F(EngineTest, BinaryDataIsPaddedWithZeros) {
  void *p = nullptr;
  // Five bytes are rounded up to one 8-byte unit, and bytes 5 to 7 are zero.
  ASSERT_EQ(KRN_PushBinaryData(ctx, 0, 5, &p), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 1, 0}));
  const uint8_t *b = static_cast<uint8_t *>(p);
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(b[7], 0);
  uint32_t tag = 9, nbytes = 0;
  void *q = nullptr;
  ASSERT_EQ(KRN_GetBinaryData(ctx, 0, &tag, &nbytes, &q), 0);
  EXPECT_EQ(tag, 0u);
  // The reported length is the padded 8 bytes, not the 5 requested.
  EXPECT_EQ(nbytes, 8u);
  EXPECT_EQ(q, p);
  KRN_PushReal(ctx, 0);
  EXPECT_EQ(KRN_GetBinaryData(ctx, 0, &tag, nullptr, nullptr), 43);
}

TEST_F(EngineTest, ArraySizeOfEveryKind) {
  int32_t nd = 0, dims[4] = {}, numel = 0;
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(KRN_GetArraySize(ctx, 0, &nd, dims, &numel), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(numel, 6);
  // An empty list: ndims 1, dims {0, 0}.
  ctx->descBase[ctx->descTop] = 0x04;
  ctx->descBase[ctx->descTop + 1] = 0;
  ctx->descBase[ctx->descTop + 2] = 0;
  // This descriptor is written by hand with zero data units.
  ctx->descTop += 3;
  ASSERT_EQ(KRN_GetArraySize(ctx, 0, &nd, dims, &numel), 0);
  EXPECT_EQ(nd, 1);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
  EXPECT_EQ(numel, 0);
  KRN_PushVoid(ctx);
  // Void and private values have no array size and give 43.
  EXPECT_EQ(KRN_GetArraySize(ctx, 0, &nd, dims, &numel), 43);
  KRN_PushPrivate(ctx, 1);
  EXPECT_EQ(KRN_GetArraySize(ctx, 0, &nd, dims, &numel), 43);
}

TEST_F(EngineTest, CellAndStructArraySizesFromTheirHiddenElement) {
  // A 2x3 cell array of empty cells: hidden element {0x02, 3, 3, 0}, {4, 2, 1, 2, 2, 3}.
  const uint32_t cell[] = {0x02, 3, 3, 0, 4, 2, 1, 2, 2, 3};
  // The ten words fill five units, then six 16-byte cells are zeroed: 5 + 12 = 17 units, matching
  // the descriptor's second word.
  uint64_t *data = ctx->dataBase + ctx->dataTop;
  std::memcpy(data, cell, sizeof cell);
  std::memset(data + 5, 0, 6 * 16);
  ctx->dataTop += 5 + 12;
  const uint32_t d[3] = {0x04, 17, 2};
  std::memcpy(ctx->descBase + ctx->descTop, d, 12);
  ctx->descTop += 3;
  int32_t nd = 0, dims[4] = {}, numel = 0;
  // The size comes from the hidden element's header (ndims 2, dims 2 and 3), so numel is 6.
  ASSERT_EQ(KRN_GetArraySize(ctx, 0, &nd, dims, &numel), 0);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ(numel, 6);
  // An object (class-name id as aux) has no size.
  ctx->descBase[ctx->descTop - 1] = static_cast<uint32_t>(-20);
  EXPECT_EQ(KRN_GetArraySize(ctx, 0, &nd, dims, &numel), 43);
}

TEST_F(EngineTest, RealPartOfEachArrayKind) {
  pushMatrix(ctx, 1, 2, {1, 2}, {3, 4});
  // The imaginary units are released, so dataTop drops from 4 to 2.
  ASSERT_EQ(KRN_RealPart(ctx), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 2, 2}));
  EXPECT_EQ(ctx->dataTop, 2u);
  float *re = nullptr, *im = nullptr;
  const int32_t d13[] = {1, 3};
  ASSERT_EQ(KRN_PushSingleArray(ctx, 2, d13, &re, &im), 0);
  // im starts at re + 3, so this write also fills the slot just after the third real float.
  im[0] = 7;
  ASSERT_EQ(KRN_RealPart(ctx), 0);
  // Three floats take 12 bytes, rounded up to 2 units, after the 2 header units.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 2 + 2, 3}));
  EXPECT_EQ(re[3], 0.0f); // the bytes after the last element stay zero
  const int32_t d234[] = {2, 3, 4};
  double *dre = nullptr, *dim = nullptr;
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, d234, &dre, &dim), 0);
  ASSERT_EQ(KRN_RealPart(ctx), 0);
  // Only the 24 imaginary doubles go; the three header units stay.
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3 + 24, 3}));
  pushInts<int8_t>(ctx, {2}, false, {1, 2});
  // An int8 array is refused with 43.
  EXPECT_EQ(KRN_RealPart(ctx), 43);
}

} // namespace
