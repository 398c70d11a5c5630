// Roll, remove, swap and pick; scratch storage; transpose; serialised values and the private
// binary data of extension types.
#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using Desc = std::array<uint32_t, 3>;

// Pushes values named by letters: 'a' 1.0 (1 unit), 'b' [2 2] (2 units), 'c' [3 3 3] (3 units),
// 'd' [4 4 4 4]; 'v' void, 'e' the empty array.
void pushNamed(KRNContext *ctx, const std::string &names) {
  // Each letter is pushed as one object, the first letter deepest. For example, "abve" leaves a,
  // then b, then a void, with the empty array on top.
  for (char c : names) {
    if (c == 'v') {
      KRN_PushVoid(ctx);
      continue;
    }
    if (c == 'e') {
      KRN_PushEmptyArray(ctx);
      continue;
    }
    // A letter's place in the alphabet gives both its length and its fill value. For example, 'c'
    // gives n = 3, so the object is the 1x3 row [3 3 3].
    const int n = c - 'a' + 1;
    double *re = nullptr;
    ASSERT_EQ(KRN_PushMatrix(ctx, 1, n, &re, nullptr), 0);
    for (int i = 0; i < n; ++i) re[i] = n;
  }
}

// Reads the stack back as letters, deepest first.
std::string stackNames(KRNContext *ctx) {
  // The walk runs from depth stackDepth - 1 down to 0, so the string reads in the order pushNamed
  // took.
  std::string s;
  for (int depth = stackDepth(ctx) - 1; depth >= 0; --depth) {
    const auto d = descriptor(ctx, depth);
    // A first descriptor word of 0x10 is read as 'v', and a second word of 0 as 'e', before any
    // matrix is asked for.
    if (d[0] == 0x10) {
      s += 'v';
      continue;
    }
    if (d[1] == 0) {
      s += 'e';
      continue;
    }
    double *re = nullptr;
    int32_t m = 0, n = 0;
    KRN_GetMatrix(ctx, depth, &m, &n, &re, nullptr);
    // Every element must equal the row length. The first mismatch appends '?' and ends the walk,
    // so a damaged object fails the comparison instead of being named wrongly.
    for (int i = 0; i < n; ++i)
      if (re[i] != n) return s + '?';
    s += static_cast<char>('a' + n - 1);
  }
  return s;
}

// The meaning of x and y depends on op. The cases below show it: roll turns the top x objects by
// y, remove drops y objects lying x below the top, swap reverses the top x, and pick copies y
// objects from depth x onto the top.
struct ReorderCase {
  const char *before;
  const char *op;
  int x, y;
  const char *after;
};

class ReorderTest : public EngineTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderTest, Reorders) {
  const ReorderCase &c = GetParam();
  pushNamed(ctx, c.before);
  // The data units in use are recorded so that roll and swap can be checked to move objects
  // without growing or shrinking the data area.
  const uint32_t units = ctx->dataTop;
  const std::string op = c.op;
  if (op == "roll") KRN_RollObjectsN(ctx, c.x, c.y);
  if (op == "remove") KRN_RemoveObjects(ctx, c.x, c.y);
  if (op == "swap") KRN_SwapObjects(ctx, c.x);
  if (op == "pick") {
    ASSERT_EQ(KRN_PickObjects(ctx, c.x, c.y), 0);
  }
  EXPECT_EQ(stackNames(ctx), c.after);
  if (op == "roll" || op == "swap") {
    EXPECT_EQ(ctx->dataTop, units);
  }
}

// Some worked cases: "abc" rolled (3,1) gives "bca", and rolling by 0 or by the full count 3
// changes nothing. Rolling "veab" (4,2) gives "abve", which shows that void and empty objects move
// like the others. Removing (1,2) skips c and drops a and b. Picking (1,2) appends copies of a and
// b.
INSTANTIATE_TEST_SUITE_P(
    StackOps, ReorderTest,
    ::testing::Values(ReorderCase{"abc", "roll", 3, 1, "bca"}, ReorderCase{"abc", "roll", 3, 2, "cab"},
                      ReorderCase{"abc", "roll", 3, 0, "abc"}, ReorderCase{"abc", "roll", 3, 3, "abc"},
                      ReorderCase{"abcd", "roll", 4, 2, "cdab"}, ReorderCase{"veab", "roll", 4, 2, "abve"},
                      ReorderCase{"abve", "roll", 4, 2, "veab"}, ReorderCase{"abcd", "swap", 4, 0, "dcba"},
                      ReorderCase{"abc", "swap", 1, 0, "abc"}, ReorderCase{"abc", "remove", 1, 1, "ac"},
                      ReorderCase{"abc", "remove", 1, 2, "c"}, ReorderCase{"abc", "remove", 0, 1, "ab"},
                      ReorderCase{"abc", "remove", 0, 0, "abc"}, ReorderCase{"abc", "pick", 1, 2, "abcab"},
                      ReorderCase{"abc", "pick", 0, 1, "abcc"}, ReorderCase{"abc", "pick", 0, 0, "abc"}));

// A filler takes the rest of the data area, so the 3-unit copy fills it exactly. A second pick
// then returns 3 for lack of data room. With fewer than three descriptor words free, a pick
// returns 1 instead.
TEST_F(EngineTest, PickMayFillTheStackExactly) {
  pushNamed(ctx, "c");
  leaveFreeUnits(ctx, 3);
  EXPECT_EQ(KRN_PickObjects(ctx, 1, 1), 0);
  EXPECT_EQ(freeDataUnits(ctx), 0u);
  EXPECT_EQ(KRN_PickObjects(ctx, 0, 1), 3);
  ctx->descTop = ctx->descCapacity - 2;
  EXPECT_EQ(KRN_PickObjects(ctx, 0, 1), 1);
}

// Both grants sit at the high end of the free space: 10 units start at dataTop, and 4 units start
// at dataCapacity - 4. Neither reserves anything, so the whole free space is still reported
// afterwards as 80 bytes, which is 10 units of 8 bytes.
TEST_F(EngineTest, TemporaryStorage) {
  pushNamed(ctx, "a");
  leaveFreeUnits(ctx, 10);
  void *p = nullptr;
  ASSERT_EQ(KRN_GetTemporaryStorage(ctx, 10, &p), 0);
  EXPECT_EQ(p, ctx->dataBase + ctx->dataTop);
  EXPECT_EQ(KRN_GetTemporaryStorage(ctx, 11, &p), 3);
  ASSERT_EQ(KRN_GetTemporaryStorage(ctx, 4, &p), 0);
  EXPECT_EQ(p, ctx->dataBase + ctx->dataCapacity - 4);
  uint32_t nbytes = 0;
  KRN_GetAllTemporaryStorage(ctx, &nbytes, &p);
  EXPECT_EQ(nbytes, 80u);
  EXPECT_EQ(p, ctx->dataBase + ctx->dataTop);
}

// Reading the six values as two rows of three, (1 2 3) and (4 5 6) become the rows (1 4), (2 5)
// and (3 6). The imaginary parts move the same way and keep their sign.
TEST_F(EngineTest, TransposePlainMatrices) {
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6});
  ASSERT_EQ(KRN_Transpose(ctx), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, &im), 0);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(n, 2);
  const std::vector<double> expected = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(re[i], expected[i]);
    EXPECT_EQ(im[i], -expected[i]); // no conjugation
  }
  EXPECT_EQ(stackDepth(ctx), 1);
  pushMatrix(ctx, 1, 4, {1, 2, 3, 4});
  ASSERT_EQ(KRN_Transpose(ctx), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 4, 1}));
  KRN_PushEmptyArray(ctx);
  ASSERT_EQ(KRN_Transpose(ctx), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 0, 0}));
}

// The int16 row only has its header rewritten, so dataTop does not change. The character and
// single arrays follow the same row pattern as the plain matrix: "abcdef" becomes "adbecf", and
// re[1] takes 3. Arrays with three dimensions are refused with 25, and a void with 43.
TEST_F(EngineTest, TransposeTypedArrays) {
  pushInts<int16_t>(ctx, {1, 5}, false, {1, 2, 3, 4, 5});
  const uint32_t units = ctx->dataTop;
  ASSERT_EQ(KRN_Transpose(ctx), 0);
  EXPECT_EQ(ctx->dataTop, units); // header rewritten in place
  int32_t dims[2] = {};
  KRN_GetIntArray(ctx, 0, nullptr, dims, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(dims[0], 5);
  EXPECT_EQ(dims[1], 1);

  uint16_t *c = nullptr;
  const int32_t d23[] = {2, 3};
  ASSERT_EQ(KRN_PushCharArray(ctx, 2, d23, &c), 0);
  for (int i = 0; i < 6; ++i) c[i] = static_cast<uint16_t>('a' + i);
  ASSERT_EQ(KRN_Transpose(ctx), 0);
  EXPECT_EQ(KRN_IsCharArray(ctx, 0), 1);
  void *p = nullptr;
  KRN_GetIntArray(ctx, 0, nullptr, dims, nullptr, nullptr, nullptr, &p);
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 2);
  const uint16_t *t = static_cast<uint16_t *>(p);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(t), 6), u"adbecf");

  float *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_PushSingleArray(ctx, 2, d23, &re, &im), 0);
  for (int i = 0; i < 6; ++i) re[i] = static_cast<float>(i), im[i] = static_cast<float>(10 + i);
  ASSERT_EQ(KRN_Transpose(ctx), 0);
  KRN_GetSingleArray(ctx, 0, nullptr, dims, nullptr, &re, &im);
  EXPECT_EQ(re[1], 3.0f);
  EXPECT_EQ(im[1], 13.0f);

  const int32_t d222[] = {2, 2, 2};
  ASSERT_EQ(KRN_PushIntArray(ctx, 3, d222, 1, false, nullptr), 0);
  EXPECT_EQ(KRN_Transpose(ctx), 25);
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, d222, nullptr, nullptr), 0);
  EXPECT_EQ(KRN_Transpose(ctx), 25);
  KRN_PushVoid(ctx);
  EXPECT_EQ(KRN_Transpose(ctx), 43);
}

// The first call meets the filler and returns 43. After the roll puts the matrix back on top, 4
// free units are not enough for the result. The call returns 3, and re[1] still holding 2 shows
// that the source was left as it was.
TEST_F(EngineTest, TransposeWithoutRoomLeavesTheSource) {
  pushMatrix(ctx, 2, 2, {1, 2, 3, 4});
  leaveFreeUnits(ctx, 4);
  EXPECT_EQ(KRN_Transpose(ctx), 43); // the filler is on top: not an array
  KRN_RemoveObjects(ctx, 0, 1);
  leaveFreeUnits(ctx, 4);
  KRN_RollObjectsN(ctx, 2, 1);
  EXPECT_EQ(KRN_Transpose(ctx), 3);
  double *re = nullptr;
  KRN_GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr);
  EXPECT_EQ(re[1], 2);
}

// The buffer holds the three descriptor words as doubles, followed by the data units. That is why
// its size is units + 3, buf[0] is 4 and buf[2] is 3. Pushing the buffer back must reproduce the
// descriptor and every data byte.
TEST_F(EngineTest, SerialisedValueRoundTripIsBitForBit) {
  // A 2x1 struct array with fields a and b, built by hand: hidden element {2, 1, 2}.
  int32_t a = 0, b = 0;
  ASSERT_EQ(KRNAddName(ctx, "a", 1, 32, &a), 0);
  ASSERT_EQ(KRNAddName(ctx, "b", 1, 32, &b), 0);
  std::vector<uint32_t> words = {0x02, 3, 3, 0, 4, 2, 1, 3, 2, 1, 2, 0};
  for (int s = 0; s < 2; ++s)
    for (int32_t name : {a, b}) {
      words.insert(words.end(), {0, 1, 1, static_cast<uint32_t>(name)});
      double v = s * 10 + (name == a ? 1 : 2);
      uint32_t halves[2];
      std::memcpy(halves, &v, 8);
      words.insert(words.end(), {halves[0], halves[1]});
    }
  const uint32_t units = static_cast<uint32_t>(words.size() / 2);
  std::memcpy(ctx->dataBase + ctx->dataTop, words.data(), 4 * words.size());
  const uint32_t d[3] = {0x04, units, 3};
  std::memcpy(ctx->descBase + ctx->descTop, d, 12);
  ctx->descTop += 3;
  ctx->dataTop += units;

  uint32_t len = 0;
  ASSERT_EQ(KRN_GetStackObjectSize(ctx, 0, &len), 0);
  EXPECT_EQ(len, units + 3);
  std::vector<double> buf(len);
  ASSERT_EQ(KRN_CopyStackObject(ctx, 0, buf.data()), 0);
  EXPECT_EQ(buf[0], 4.0);
  EXPECT_EQ(buf[2], 3.0);
  ASSERT_EQ(KRN_PushObject(ctx, buf.data()), 0);
  EXPECT_EQ(descriptor(ctx, 0), descriptor(ctx, 1));
  EXPECT_EQ(std::memcmp(ctx->dataBase + ctx->dataTop - units, ctx->dataBase + ctx->dataTop - 2 * units, 8 * units), 0);

  // Class-name ids (negative aux) keep their sign.
  KRN_PushPrivate(ctx, static_cast<uint32_t>(-7));
  ASSERT_EQ(KRN_CopyStackObject(ctx, 0, buf.data()), 0);
  EXPECT_EQ(buf[2], -7.0);
  ASSERT_EQ(KRN_PushObject(ctx, buf.data()), 0);
  EXPECT_EQ(descriptor(ctx, 0)[2], static_cast<uint32_t>(-7));
}

// The 1x3 copy takes 6 doubles. With 2 free units the push returns 3 and leaves descTop untouched.
// A size word that is NaN or negative is refused with 43.
TEST_F(EngineTest, PushObjectRoomAndDamagedHeaders) {
  pushMatrix(ctx, 1, 3, {1, 2, 3});
  std::vector<double> buf(6);
  KRN_CopyStackObject(ctx, 0, buf.data());
  leaveFreeUnits(ctx, 2);
  const uint32_t top = ctx->descTop;
  EXPECT_EQ(KRN_PushObject(ctx, buf.data()), 3);
  EXPECT_EQ(ctx->descTop, top);
  KRN_RemoveObjects(ctx, 0, 1);
  buf[1] = std::nan("");
  EXPECT_EQ(KRN_PushObject(ctx, buf.data()), 43);
  buf[1] = -1;
  EXPECT_EQ(KRN_PushObject(ctx, buf.data()), 43);
}

// Does nothing and answers 0. It gives the table records below a callable function.
int32_t typeFunction(KRNContext *, int32_t, int32_t, void *) { return 0; }

// Tag 137 names "quaternion", while tags 0 and 5000 name nothing. The binary data is tied to the
// running tag: 12 bytes round up to 2 units, which are reported back as 16 bytes. Under any other
// tag the data is refused with 43.
TEST_F(EngineTest, PrivateBinaryDataOfExtensionTypes) {
  static const KRNXFnStruct first[] = {{typeFunction, nullptr, 0, "plain", 0, 0, 0, 0}, {}};
  static const KRNXFnStruct second[] = {{typeFunction, nullptr, 0, "@lib", 0, 0, 0, 0},
                                        {typeFunction, nullptr, -3, "quaternion", 0, 0, 0, 0},
                                        {}};
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, first, 0), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, second, 0), 0);
  EXPECT_STREQ(KRNGetBinaryTagName(ctx, 128 + 3 + 6), "quaternion");
  EXPECT_EQ(KRNGetBinaryTagName(ctx, 0), nullptr);
  EXPECT_EQ(KRNGetBinaryTagName(ctx, 5000), nullptr);

  ctx->runningExtensionTag = 128 + 3 + 6;
  void *p = nullptr;
  ASSERT_EQ(KRN_PushMyBinaryData(ctx, 12, &p), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 2, 137}));
  uint32_t nbytes = 0;
  void *q = nullptr;
  ASSERT_EQ(KRN_GetMyBinaryData(ctx, 0, &nbytes, &q), 0);
  EXPECT_EQ(q, p);
  EXPECT_EQ(nbytes, 16u);
  ctx->runningExtensionTag = 7; // another library
  EXPECT_EQ(KRN_GetMyBinaryData(ctx, 0, &nbytes, &q), 43);
}

} // namespace
