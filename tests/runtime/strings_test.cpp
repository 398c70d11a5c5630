// Strings on the stack: pushes from bytes, units, UTF-8 and the platform charset, two-phase
// pushes, and reading char arrays back as bytes.
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// Reads the object at the given depth as 16-bit units and requires it to be a char array; both
// checks are recorded as test failures rather than stopping the test.
std::u16string units(KRNContext *ctx, int depth) {
  void *p = nullptr;
  int32_t numel = 0;
  EXPECT_EQ(KRN_GetIntArray(ctx, depth, nullptr, nullptr, &numel, nullptr, nullptr, &p), 0);
  EXPECT_EQ(KRN_IsCharArray(ctx, depth), 1);
  return std::u16string(static_cast<const char16_t *>(p), static_cast<size_t>(numel));
}

const uint8_t *bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

// A length of -1 reads up to the NUL. A length of 1 turns byte 0xE9 into the unit 0xE9, and
// KRN_PushWString with -1 stops at its zero unit.
TEST_F(EngineTest, PushStringFromBytes) {
  ASSERT_EQ(KRN_PushString(ctx, -1, bytes("abc")), 0);
  EXPECT_EQ(units(ctx, 0), u"abc");
  ASSERT_EQ(KRN_PushString(ctx, 0, bytes("abc")), 0);
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{0x02, 2, 4}));
  const uint8_t e9 = 0xE9;
  ASSERT_EQ(KRN_PushString(ctx, 1, &e9), 0);
  EXPECT_EQ(units(ctx, 0), u"\u00e9");
  const uint16_t w[] = {0x20AC, 'x', 0};
  ASSERT_EQ(KRN_PushWString(ctx, -1, w), 0);
  EXPECT_EQ(units(ctx, 0), u"\u20acx");
}

struct Utf8Case {
  std::vector<uint8_t> in;
  std::u16string out;
};

class Utf8PushTest : public EngineTest, public ::testing::WithParamInterface<Utf8Case> {};

// The real pushed first checks that the string push leaves the object below it untouched.
TEST_P(Utf8PushTest, Decodes) {
  const Utf8Case &c = GetParam();
  KRN_PushReal(ctx, 7); // below the string: must survive
  ASSERT_EQ(KRN_PushUtf8String(ctx, static_cast<int32_t>(c.in.size()), c.in.data()), 0);
  EXPECT_EQ(units(ctx, 0), c.out);
  EXPECT_EQ(stackDepth(ctx), 2);
  double x = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 1, &x), 0);
  EXPECT_EQ(x, 7);
}

// A stray continuation byte becomes a 0 unit, and an incomplete three-byte sequence at the end
// yields two 0 units, so the results keep one unit per undecodable byte.
INSTANTIATE_TEST_SUITE_P(Strings, Utf8PushTest,
                         ::testing::Values(Utf8Case{{0xC3, 0xA9}, u"\u00e9"},
                                           Utf8Case{{0xE2, 0x82, 0xAC}, u"\u20ac"},
                                           Utf8Case{{'a', 0xA9, 'b'}, std::u16string(u"a\0b", 3)},
                                           Utf8Case{{'a', 0xE2, 0x82}, std::u16string(u"a\0\0", 3)},
                                           Utf8Case{{}, u""}));

// Without a codec each byte becomes a unit of the same value; after 's' the bytes 0x88 0x9F form
// the single unit 0x889F. Selecting 'x' leaves both the decoder and the encoder null.
TEST_F(EngineTest, PushByteStringUsesTheContextDecoder) {
  const uint8_t sjis[] = {'a', 0x88, 0x9F};
  ASSERT_EQ(KRN_PushByteString(ctx, 3, sjis), 0);
  EXPECT_EQ(units(ctx, 0), u"a\u0088\u009f"); // single bytes without a codec
  KRN_SetMultibyteEncoding(ctx, 's');
  ASSERT_EQ(KRN_PushByteString(ctx, 3, sjis), 0);
  EXPECT_EQ(units(ctx, 0), u"a\u889f");
  // A lead byte at the very end is not read past the text.
  ASSERT_EQ(KRN_PushByteString(ctx, 2, sjis), 0);
  EXPECT_EQ(units(ctx, 0).size(), 2u);
  KRN_SetMultibyteEncoding(ctx, 'x');
  EXPECT_EQ(ctx->mbDecoder, nullptr);
  EXPECT_EQ(ctx->mbEncoder, nullptr);
}

// With the same free room, a length of -1 grants 376 units and -2 grants 200. The UTF-8 begin
// grants 752 bytes, twice the 376 units.
TEST_F(EngineTest, BeginPushGrantsShareOfTheFreeRoom) {
  leaveFreeUnits(ctx, 100);
  int32_t len = -1;
  void *p = nullptr;
  ASSERT_EQ(KRN_BeginPushString(ctx, &len, &p), 0);
  EXPECT_EQ(len, 376);
  KRN_RemoveObjects(ctx, 0, 1);
  len = -2;
  ASSERT_EQ(KRN_BeginPushString(ctx, &len, &p), 0);
  EXPECT_EQ(len, 200);
  KRN_RemoveObjects(ctx, 0, 1);
  uint8_t *b = nullptr;
  len = -1;
  ASSERT_EQ(KRN_BeginPushUtf8String(ctx, &len, &b), 0);
  EXPECT_EQ(len, 752);
}

// KRN_BeginPushString hands out a byte area: the five bytes of "hello" become five units. The End
// call gives the count actually used, here less than granted.
TEST_F(EngineTest, TwoPhasePushes) {
  int32_t len = 10;
  void *p = nullptr;
  ASSERT_EQ(KRN_BeginPushString(ctx, &len, &p), 0);
  std::memcpy(p, "hello", 5);
  ASSERT_EQ(KRN_EndPushString(ctx, 5), 0);
  EXPECT_EQ(units(ctx, 0), u"hello");
  len = 4;
  ASSERT_EQ(KRN_BeginPushWString(ctx, &len, &p), 0);
  static_cast<uint16_t *>(p)[0] = 0x3042;
  ASSERT_EQ(KRN_EndPushWString(ctx, 1), 0);
  EXPECT_EQ(units(ctx, 0), u"\u3042");
  uint8_t *b = nullptr;
  len = -1;
  ASSERT_EQ(KRN_BeginPushUtf8String(ctx, &len, &b), 0);
  std::memcpy(b, "x\xC3\xA9y", 4);
  ASSERT_EQ(KRN_EndPushUtf8String(ctx, 4), 0);
  EXPECT_EQ(units(ctx, 0), u"x\u00e9y");
  EXPECT_EQ(stackDepth(ctx), 3);
  // More than was granted is refused.
  len = 2;
  ASSERT_EQ(KRN_BeginPushString(ctx, &len, &p), 0);
  EXPECT_NE(KRN_EndPushString(ctx, 3), 0);
}

// With too little room, the UTF-8 push fails with 3, and both depth and free room stay as they
// were before the call.
TEST_F(EngineTest, Utf8PushWithoutRoomFailsAndLeavesTheStackAsItWas) {
  leaveFreeUnits(ctx, 6);
  EXPECT_EQ(KRN_PushUtf8String(ctx, 20, bytes("aaaaaaaaaaaaaaaaaaaa")), 3);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(freeDataUnits(ctx), 6u);
  // Room for the bytes but not for the decoded units as well.
  KRN_RemoveObjects(ctx, 0, 1);
  leaveFreeUnits(ctx, 12);
  EXPECT_EQ(KRN_PushByteString(ctx, 20, bytes("bbbbbbbbbbbbbbbbbbbb")), 3);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(freeDataUnits(ctx), 12u);
}

// Without a length pointer the buffer must also hold a NUL, so 5 bytes for "abcde" fail with 109
// and 6 succeed. With a length pointer, 5 is enough and no NUL is written; a failure still reports
// the needed length, 5.
TEST_F(EngineTest, GetStringBufferRules) {
  pushText(ctx, "abcde");
  uint8_t buf[8] = {};
  EXPECT_EQ(KRN_GetString(ctx, 0, buf, 5, nullptr), 109);
  ASSERT_EQ(KRN_GetString(ctx, 0, buf, 6, nullptr), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(buf), "abcde");
  std::memset(buf, 'z', sizeof buf);
  int32_t len = 0;
  ASSERT_EQ(KRN_GetString(ctx, 0, buf, 5, &len), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(buf[5], 'z'); // no NUL with a length pointer
  EXPECT_EQ(KRN_GetString(ctx, 0, buf, 4, &len), 109);
  EXPECT_EQ(len, 5);
  ASSERT_EQ(KRN_PopString(ctx, buf, 8, nullptr), 0);
  EXPECT_EQ(stackDepth(ctx), 0);
  KRN_PushReal(ctx, 1);
  // Popping a real as a string fails with 43 and leaves the real on the stack.
  EXPECT_EQ(KRN_PopString(ctx, buf, 8, nullptr), 43);
  EXPECT_EQ(stackDepth(ctx), 1);
}

// The string is turned into bytes in place, with a NUL after them. The returned pointer is
// compared with the last data unit of the stack's data area.
TEST_F(EngineTest, ConvertStringInPlace) {
  pushText(ctx, "ab");
  uint8_t *s = nullptr;
  int32_t len = -1;
  ASSERT_EQ(KRN_ConvertStringInPlace(ctx, 0, &s, &len), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(s[0], 0x61);
  EXPECT_EQ(s[1], 0x62);
  EXPECT_EQ(s[2], 0);
  EXPECT_EQ(s, reinterpret_cast<uint8_t *>(ctx->dataBase + ctx->dataTop - 1));
  KRN_PushString(ctx, 0, bytes(""));
  ASSERT_EQ(KRN_ConvertStringInPlace(ctx, 0, &s, &len), 0);
  EXPECT_EQ(len, 0);
}

// With true a NUL is added, so "ab" at depth 1 becomes a 1-by-3 byte array whose data pointer is
// the one returned; the real above it stays at depth 0. With false the array has 2 bytes.
TEST_F(EngineTest, ConvertStringToBytes) {
  pushText(ctx, "ab");
  KRN_PushReal(ctx, 5);
  uint8_t *p = nullptr;
  int32_t len = 0;
  ASSERT_EQ(KRN_ConvertStringToBytes(ctx, 1, true, &p, &len), 0);
  EXPECT_EQ(len, 2);
  int32_t dims[2] = {};
  int32_t elsize = 0;
  void *q = nullptr;
  ASSERT_EQ(KRN_GetIntArray(ctx, 1, nullptr, dims, nullptr, &elsize, nullptr, &q), 0);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ(elsize, 1);
  EXPECT_EQ(q, p);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(p), 3), std::string("ab\0", 3));
  double x = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 0, &x), 0);
  EXPECT_EQ(x, 5);

  pushText(ctx, "ab");
  ASSERT_EQ(KRN_ConvertStringToBytes(ctx, 0, false, &p, &len), 0);
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, dims, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dims[1], 2);

  // With 'u', 0xE9 becomes two bytes and 0x20AC three, so len is 5, followed by a NUL; a real on
  // top fails with 43.
  KRN_SetMultibyteEncoding(ctx, 'u');
  const uint16_t e9[] = {0xE9, 0x20AC, 0};
  KRN_PushWString(ctx, -1, e9);
  ASSERT_EQ(KRN_ConvertStringToBytes(ctx, 0, true, &p, &len), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(p), 6), std::string("\xC3\xA9\xE2\x82\xAC\0", 6));
  KRN_PushReal(ctx, 1);
  EXPECT_EQ(KRN_ConvertStringToBytes(ctx, 0, true, &p, &len), 43);
}

TEST_F(EngineTest, ConvertStringToBytesWithoutRoomKeepsTheSource) {
  KRN_SetMultibyteEncoding(ctx, 'u');
  // 40 units of 0x20AC need 120 bytes in UTF-8, far more than the 8 free units left; the roll puts
  // the string back on top, as the char-array check after the call shows.
  std::vector<uint16_t> text(40, 0x20AC);
  text.push_back(0);
  KRN_PushWString(ctx, -1, text.data());
  leaveFreeUnits(ctx, 8);
  KRN_RollObjectsN(ctx, 2, 1);
  uint8_t *p = nullptr;
  EXPECT_EQ(KRN_ConvertStringToBytes(ctx, 0, false, &p, nullptr), 3);
  EXPECT_EQ(KRN_IsCharArray(ctx, 0), 1);
  EXPECT_EQ(stackDepth(ctx), 2);
}

// Without a codec the UTF-8 byte order mark is not taken as one and 0 is returned; with 'u' it
// counts as 3 bytes, and when only 2 bytes are given it is not recognised.
TEST_F(EngineTest, ByteOrderMark) {
  const uint8_t bom[] = {0xEF, 0xBB, 0xBF, 'x'};
  EXPECT_EQ(KRN_DecodeBOMChar(ctx, bom, 4), 0);
  KRN_SetMultibyteEncoding(ctx, 'u');
  EXPECT_EQ(KRN_DecodeBOMChar(ctx, bom, 4), 3);
  EXPECT_EQ(KRN_DecodeBOMChar(ctx, bom, 2), 0);
}

} // namespace
