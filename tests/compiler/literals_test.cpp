// Number and string literals and constant folding: the words each literal compiles to, its
// value (correctly rounded), the errors, and the folding of unary operations on literals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"
#include "tests/runtime/engine_fixture.h"

namespace {

using Words = std::vector<uint16_t>;

// Words of a double instruction written at code position at (padding first).
Words dbl(uint16_t op, double x, uint32_t at = 0) {
  Words w((3 - at % 4) % 4, 0);
  uint16_t parts[4];
  std::memcpy(parts, &x, sizeof x);
  w.push_back(op);
  w.insert(w.end(), parts, parts + 4);
  return w;
}

// Words of a byte string: [32, n, bytes in memory order, zero pad].
Words bytes(const std::string &s) {
  Words w{32, static_cast<uint16_t>(s.size())};
  Words body((s.size() + 1) / 2, 0);
  std::memcpy(body.data(), s.data(), s.size());
  w.insert(w.end(), body.begin(), body.end());
  return w;
}

struct Compiled {
  int32_t rc;
  Words words; // from the prefix on
  int32_t pos;
};

// Compiles a literal at code position `at` (the words before it are arbitrary).
Compiled compileNumber(const std::string &text, uint32_t at = 0, KRNContext *ctx = nullptr,
                       uint32_t capacity = 64) {
  std::vector<uint16_t> code(capacity + 8, 0x5a5a);
  uint32_t len = at;
  int32_t pos = 0;
  const int32_t rc = KRNCompileNumberLiteral(ctx, text.data(), static_cast<int32_t>(text.size()),
                                             &pos, code.data(), capacity, &len);
  return {rc, Words(code.begin() + at, code.begin() + len), pos};
}

Compiled compileString(const std::string &text, KRNContext *ctx = nullptr,
                       uint32_t capacity = 1 << 17) {
  std::vector<uint16_t> code(capacity + 8, 0x5a5a);
  uint32_t len = 0;
  int32_t pos = 0;
  const int32_t rc = KRNCompileStringLiteral(ctx, text.data(), static_cast<int32_t>(text.size()),
                                             &pos, code.data(), capacity, &len);
  return {rc, Words(code.begin(), code.begin() + len), pos};
}

Words cat(Words a, const Words &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- Numbers ---------------------------------------------------------------------------------

struct NumberCase {
  const char *text;
  Words words;
  int pos; // -1: the whole text
};

TEST(NumberLiterals, InstructionPerLiteral) {
  const NumberCase cases[] = {
      {"0", {1}, -1},
      {"1", {2}, -1},
      {"1i", {3}, -1},
      {"1j", {3}, -1},
      {"0i", {1}, -1},
      {"0.0", {1}, -1},
      {"1.0", {2}, -1},
      {"2i", {14, 2}, -1},
      {"32767", {13, 32767}, -1},
      {"32768", dbl(15, 32768), -1},
      {"1e3", {13, 1000}, -1},
      {"2E+2", {13, 200}, -1},
      {"5e-0", {13, 5}, -1},
      {"1e-3", dbl(15, 0.001), -1},
      {"1e", {2}, -1},
      {"10.0", dbl(15, 10), -1},
      {"2.", dbl(15, 2), -1},
      {".5", dbl(15, 0.5), -1},
      {"2.5i", dbl(16, 2.5), -1},
      {"1e400", dbl(15, std::numeric_limits<double>::infinity()), -1},
      {"017", {13, 15}, -1},
      {"0777", {13, 511}, -1},
      {"0x1F", {13, 31}, -1},
      {"0x1f", {13, 31}, -1},
      {"0b101", {13, 5}, -1},
      {"0x", {1}, -1},
      {"09", {1}, 1},
      {"018", {2}, 2},
      {"017.5", {13, 15}, 3},
      {"0x10.5", {13, 16}, 4},
      {"1./x", {2}, 1},
      {"2.*x", {13, 2}, 1},
      {"2.\\x", {13, 2}, 1},
      {"2.^x", {13, 2}, 1},
      {"1.'", {2}, 2},
      {"3+4", {13, 3}, 1},
      {"1.5single", dbl(17, 1.5), -1},
      {"0single", dbl(17, 0), -1},
      {"3isingle", dbl(18, 3), -1},
      {"255uint8", {22, 255}, -1},
      {"300uint8", {22, 300}, -1},
      {"0x7Fint8", {19, 127}, -1},
      {"017int16", {20, 15}, -1},
      {"0b11int8", {19, 3}, -1},
      {"65535uint16", {23, 0xffff}, -1},
      {"70000int32", {25, 4464, 1}, -1},
      {"40000int32", {25, 40000, 0}, -1},
      {"4294967295uint32", {24, 0xffff}, -1},
      {"10int64", {27, 10}, -1},
      {"4294967301int64", {29, 5, 0, 1, 0}, -1},
      {"18446744073709551615uint64", {28, 0xffff}, -1},
      {"18446744073709551616int64", {27, 0}, -1}, // wraps modulo 2^64
      {"9223372036854775808int64", {29, 0, 0, 0, 0x8000}, -1},
      {"5int8+1", {19, 5}, 5},
  };
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(c.text);
    const Compiled r = compileNumber(c.text);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.words, c.words);
    EXPECT_EQ(r.pos, c.pos < 0 ? static_cast<int>(std::strlen(c.text)) : c.pos);
  }
}

TEST(NumberLiterals, DoublesStartOnEightByteBoundaries) {
  for (uint32_t at = 0; at < 8; ++at) {
    SCOPED_TRACE(at);
    const Compiled r = compileNumber("1.5", at);
    EXPECT_EQ(r.words, dbl(15, 1.5, at));
    EXPECT_EQ((at + r.words.size() - 4) % 4, 0u); // the double's first word
  }
}

TEST(NumberLiterals, ValuesAreCorrectlyRounded) {
  const char *decimals[] = {"0.3", "3.14159", "0.1", "1.1", "123.456", "1e23",
                            "2.2250738585072011e-308", "9007199254740993", "4.9e-324",
                            "1.7976931348623157e308", "123456789012345678901234567890"};
  for (const char *t : decimals) {
    SCOPED_TRACE(t);
    const Compiled r = compileNumber(t);
    ASSERT_EQ(r.rc, 0);
    const double expected = std::strtod(t, nullptr);
    if (r.words[0] == 13) {
      EXPECT_EQ(static_cast<int16_t>(r.words[1]), expected);
    } else {
      ASSERT_EQ(r.words.size(), 8u);
      EXPECT_EQ(KRNReadDoubleOperand(r.words.data() + 4), expected);
    }
  }
  struct Exact {
    const char *text;
    double value;
  } exact[] = {
      {"0x20000000000001", 9007199254740992.0},                // a tie goes to even
      {"0x20000000000003", 9007199254740996.0},
      {"0x100000000000000000000", std::ldexp(1.0, 80)},
      {"0x10000000000000000001", std::ldexp(1.0, 76)},
      {"0x200000000000010000000000000001", std::ldexp(9007199254740994.0, 64)}, // sticky bits
      {"0x200000000000010000000000000000", std::ldexp(9007199254740992.0, 64)},
      {"01777777777777777777777", 18446744073709551616.0},
      {"0b" "11111111111111111111111111111111111111111111111111111", 9007199254740991.0},
  };
  for (const Exact &e : exact) {
    SCOPED_TRACE(e.text);
    const Compiled r = compileNumber(e.text);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.words.size(), 8u);
    EXPECT_EQ(KRNReadDoubleOperand(r.words.data() + 4), e.value);
  }
  const Compiled huge = compileNumber("0x1" + std::string(300, '0'));
  ASSERT_EQ(huge.words.size(), 8u);
  EXPECT_EQ(KRNReadDoubleOperand(huge.words.data() + 4), std::numeric_limits<double>::infinity());
}

class LiteralErrors : public EngineTest {};

TEST_F(LiteralErrors, IntegerSizeAndType) {
  struct Case {
    const char *text;
    int rc;
  } cases[] = {{"12int7", 173}, {"12int", 173}, {"5uint128", 173}, {"5int8x", 0},
               {"12xint8", 174}, {"12print", 174}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compileNumber(c.text, 0, ctx).rc, c.rc);
  }
  ASSERT_EQ(compileNumber("12xint8", 0, ctx).rc, 174);
  uint8_t msg[128];
  int32_t len = 0;
  ASSERT_EQ(KRN_GetErrorMessage(ctx, 174, 1, msg, sizeof msg, &len), 0);
  EXPECT_NE(std::string(reinterpret_cast<char *>(msg), static_cast<size_t>(len)).find('x'),
            std::string::npos);
}

TEST(NumberLiterals, NoRoomLeavesTheCodeUnchanged) {
  struct Case {
    const char *text;
    uint32_t at, capacity;
    int rc;
  } cases[] = {{"5", 0, 1, 6},     {"5", 0, 2, 0},       {"0", 0, 0, 6},
               {"1.5", 0, 7, 6},   {"1.5", 0, 8, 0},     {"1.5", 3, 7, 6},
               {"1.5", 3, 8, 0},   {"70000int32", 0, 2, 6}, {"4294967301int64", 1, 5, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Compiled r = compileNumber(c.text, c.at, nullptr, c.capacity);
    EXPECT_EQ(r.rc, c.rc);
    if (c.rc != 0) {
      EXPECT_TRUE(r.words.empty());
      EXPECT_EQ(r.pos, 0);
    }
  }
}

// ---- Strings ---------------------------------------------------------------------------------

struct StringCase {
  std::string text;
  Words words;
  int pos;
};

TEST(StringLiterals, CharactersAndEscapes) {
  const StringCase cases[] = {
      {"'it''s'", bytes("it's"), -1},
      {"''", {32, 0}, -1},
      {"''''", bytes("'"), -1},
      {"'ab' + 1", bytes("ab"), 4},
      {"'\\x41\\101\\u0041'", bytes("AAA"), -1},
      {"'\\377'", bytes("\xff"), -1},
      {"'\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\\\'", bytes("\a\b\f\n\r\t\v\"'\\"), -1},
      {"'\\x'", bytes(std::string(1, '\0')), -1},
      {"'\\x414'", bytes("A4"), -1},
      {"'\\1234'", bytes("S4"), -1},
      {"'\\400'", bytes(std::string(1, '\0')), -1},
      {"'\\0'", bytes(std::string(1, '\0')), -1},
      {"'\\u00e9'", bytes("\xe9"), -1},
      {"'\\u20AC'", {33, 1, 0x20ac}, -1},
      {"'a\\u0100b'", {33, 3, 'a', 0x100, 'b'}, -1},
      {"'abc\\u0100'", {33, 4, 'a', 'b', 'c', 0x100}, -1},
      {"'\xc3\xa9'", bytes("\xc3\xa9"), -1}, // no decoder: bytes are characters
  };
  for (const StringCase &c : cases) {
    SCOPED_TRACE(c.text);
    const Compiled r = compileString(c.text);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.words, c.words);
    EXPECT_EQ(r.pos, c.pos < 0 ? static_cast<int>(c.text.size()) : c.pos);
  }
}

TEST(StringLiterals, Errors) {
  struct Case {
    std::string text;
    int rc;
  } cases[] = {{"'abc", 164}, {"'abc\\", 164}, {"'", 164}, {"'it''", 164},
               {"'\\q'", 165}, {"'\\8'", 165}, {"'\\'", 164}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compileString(c.text).rc, c.rc);
  }
}

TEST(StringLiterals, RoomIsCheckedForEveryCharacter) {
  EXPECT_EQ(compileString("'abcd'", nullptr, 4).rc, 0);
  EXPECT_EQ(compileString("'abcde'", nullptr, 4).rc, 6);
  EXPECT_EQ(compileString("''", nullptr, 1).rc, 6);
  EXPECT_EQ(compileString("'ab\\u0100'", nullptr, 4).rc, 6); // widening needs a word per char
  EXPECT_EQ(compileString("'ab\\u0100'", nullptr, 5).rc, 0);
  EXPECT_EQ(compileString("'" + std::string(65535, 'a') + "'").rc, 0);
  // One more is a limit of the language (its own error), not a lack of room.
  EXPECT_EQ(compileString("'" + std::string(65536, 'a') + "'").rc, KRNErrStringTooLong);
}

class DecodedStrings : public EngineTest {};

TEST_F(DecodedStrings, MultibyteCharactersThroughTheDecoder) {
  KRN_SetMultibyteEncoding(ctx, 'u');
  EXPECT_EQ(compileString("'\xc3\xa9'", ctx).words, bytes("\xe9"));
  EXPECT_EQ(compileString("'x\xe2\x82\xac'", ctx).words, (Words{33, 2, 'x', 0x20ac}));
  // An invalid sequence is dropped.
  EXPECT_EQ(compileString("'a\xff" "b'", ctx).words, bytes("ab"));
  EXPECT_EQ(compileString("'a\xe2\x82'", ctx).rc, 0);
}

// ---- Constant folding ------------------------------------------------------------------------

Words fold(Words code, uint32_t start = 0, uint32_t *tracked = nullptr) {
  uint32_t len = static_cast<uint32_t>(code.size());
  KRNFoldConstants(code.data(), start, &len, tracked);
  code.resize(len);
  return code;
}

const uint16_t kMinus1 = 0xffff;

struct FoldCase {
  const char *what;
  Words code;
  Words folded;
};

TEST(ConstantFolding, Rules) {
  const double x = 0.5;
  const FoldCase cases[] = {
      {"-5", {13, 5, 119}, {13, static_cast<uint16_t>(-5)}},
      {"--x", {88, 3, 119, 119}, {88, 3, 118}},
      {"-+x", {88, 3, 119, 118}, {88, 3, 119}},
      {"+-x", {88, 3, 118, 119}, {88, 3, 119}},
      {"++x", {88, 3, 118, 118}, {88, 3, 118}},
      {"---x", {88, 3, 119, 119, 119}, {88, 3, 119}},
      {"-1", {2, 119}, {13, kMinus1}},
      {"int8(3)", {13, 3, 205}, {19, 3}},
      {"int8(300)", {13, 300, 205}, {19, 44}},
      {"int8(200)", {13, 200, 205}, {19, static_cast<uint16_t>(-56)}},
      {"uint8(-1)", {13, kMinus1, 208}, {22, 255}},
      {"uint16(-1)", {13, kMinus1, 209}, {23, kMinus1}},
      {"int32(7)", {13, 7, 207}, {21, 7}},
      {"uint32(7)", {13, 7, 210}, {24, 7}},
      {"int64(7)", {13, 7, 211}, {27, 7}},
      {"uint64(7)", {13, 7, 212}, {28, 7}},
      {"int16(0)", {1, 206}, {20, 0}},
      {"uint64(1)", {2, 212}, {28, 1}},
      {"int8(-1)", {2, 119, 205}, {19, kMinus1}},
      {"sqrt(-1)", {2, 119, 177}, {3}},
      {"sqrt(-2)", {13, static_cast<uint16_t>(-2), 177}, {13, static_cast<uint16_t>(-2), 177}},
      {"abs(-7)", {13, static_cast<uint16_t>(-7), 124}, {13, 7}},
      {"sign(-7)", {13, static_cast<uint16_t>(-7), 126}, {13, kMinus1}},
      {"sign(7)", {13, 7, 126}, {13, 1}},
      {"double(7)", {13, 7, 203}, {13, 7}},
      {"+7", {13, 7, 118}, {13, 7}},
      {"-2i", {14, 2, 119}, {14, static_cast<uint16_t>(-2)}},
      {"2*i", {13, 2, 3, 235}, {14, 2}},
      {"i*2", {3, 13, 2, 235}, {14, 2}},
      {"-2*i", {13, 2, 119, 3, 235}, {14, static_cast<uint16_t>(-2)}},
      {"2*i*3", {13, 2, 3, 235, 13, 3, 235}, {14, 2, 13, 3, 235}},
      {"2+i", {13, 2, 3, 233}, {13, 2, 3, 233}},
      {"sin(0.5)", cat(dbl(15, x), {151}), dbl(15, std::sin(x))},
      {"cos(0.5)", cat(dbl(15, x), {152}), dbl(15, std::cos(x))},
      {"tan(0.5)", cat(dbl(15, x), {153}), dbl(15, std::tan(x))},
      {"atan(0.5)", cat(dbl(15, x), {165}), dbl(15, std::atan(x))},
      {"exp(0.5)", cat(dbl(15, x), {144}), dbl(15, std::exp(x))},
      {"abs(-0.5)", cat(dbl(15, -x), {124}), dbl(15, x)},
      {"-0.5", cat(dbl(15, x), {119}), dbl(15, -x)},
      {"conj(0.5)", cat(dbl(15, x), {120}), dbl(15, x)},
      {"real(0.5)", cat(dbl(15, x), {122}), dbl(15, x)},
      {"imag(0.5)", cat(dbl(15, x), {123}), {1}},
      {"sign(-0.5)", cat(dbl(15, -x), {126}), {13, kMinus1}},
      {"sign(0.5)", cat(dbl(15, x), {126}), {2}},
      {"-0.5i", cat(dbl(16, x), {119}), dbl(16, -x)},
      {"sqrt(0.5)", cat(dbl(15, x), {177}), cat(dbl(15, x), {177})},
      {"-(-0.5)", cat(dbl(15, x), {119, 119}), dbl(15, x)},
      {"x+1", {88, 3, 2, 233}, {88, 3, 2, 233}},
  };
  for (const FoldCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fold(c.code), c.folded);
  }
}

TEST(ConstantFolding, LiteralsFromTheCompiler) {
  // "sin(0.5)" at optimisation level 4: one double literal.
  std::vector<uint16_t> code(32, 0);
  uint32_t len = 0;
  int32_t pos = 0;
  ASSERT_EQ(KRNCompileNumberLiteral(nullptr, "0.5", 3, &pos, code.data(), 32, &len), 0);
  code[len++] = 151;
  KRNFoldConstants(code.data(), 0, &len, nullptr);
  EXPECT_EQ(Words(code.begin(), code.begin() + len), dbl(15, std::sin(0.5)));
}

TEST(ConstantFolding, ShrinkingRealignsDoubles) {
  // [88, 7][119][119] then padding and a double: the negations fold and the padding goes.
  const Words code = cat({88, 7, 119, 119}, dbl(15, 2.5, 4));
  EXPECT_EQ(code.size(), 12u);
  EXPECT_EQ(fold(code), cat({88, 7, 118}, dbl(15, 2.5, 3)));
  // Folding at a position past the start of the buffer keeps alignment to the buffer.
  const Words shifted = cat(cat({60}, {2, 119}), dbl(15, 2.5, 3));
  EXPECT_EQ(fold(shifted, 1), cat({60, 13, kMinus1}, dbl(15, 2.5, 3)));
}

TEST(ConstantFolding, FromTheFirstJumpLengthsAreKept) {
  // [307, 3] jumps to the end; what follows keeps its length.
  EXPECT_EQ(fold({307, 3, 13, 5, 119}), (Words{307, 3, 13, static_cast<uint16_t>(-5), 0}));
  EXPECT_EQ(fold({316, 4, 13, 2, 3, 235}), (Words{316, 4, 14, 2, 0, 0}));
  // Before the jump the code shrinks, then padding restores the jump's position modulo 4.
  const Words before = {88, 1, 119, 119, 309, 2, 88, 2, 119, 119};
  EXPECT_EQ(fold(before), (Words{88, 1, 118, 0, 309, 2, 88, 2, 118, 0}));
  // An imaginary double is negated only before the first jump.
  const Words imag = cat({307, 7}, cat(dbl(16, 2.5, 2), {119}));
  EXPECT_EQ(fold(imag), imag);
  const Words real = cat({307, 7}, cat(dbl(15, 2.5, 2), {119}));
  EXPECT_EQ(fold(real), cat({307, 7}, cat(dbl(15, -2.5, 2), {0})));
}

TEST(ConstantFolding, NeverAcrossAJumpTarget) {
  // -(c ? 2 : 3): the jump of the first branch lands on the negation, which must still run.
  const Words code = {88, 1, 309, 4, 13, 2, 307, 2, 13, 3, 119};
  EXPECT_EQ(fold(code), code);
  // -(a || 2): the short-circuit jump lands on the negation too.
  const Words orElse = {88, 1, 316, 2, 13, 2, 119};
  EXPECT_EQ(fold(orElse), orElse);
  // A jump to the first instruction of a pattern does not stop the rule.
  const Words toStart = {88, 1, 309, 0, 13, 2, 119};
  EXPECT_EQ(fold(toStart), (Words{88, 1, 309, 0, 13, static_cast<uint16_t>(-2), 0}));
}

TEST(ConstantFolding, ResultsThatHaveNoLiteralFormStay) {
  const Words negMin = {13, 0x8000, 119};
  EXPECT_EQ(fold(negMin), negMin);
  const Words absMin = {13, 0x8000, 124};
  EXPECT_EQ(fold(absMin), absMin);
  const Words imagMin = {14, 0x8000, 119};
  EXPECT_EQ(fold(imagMin), imagMin);
  // sign(NaN) is NaN at run time, so it is not folded to 0.
  const Words signNaN = cat(dbl(15, std::nan("")), {126});
  EXPECT_EQ(fold(signNaN), signNaN);
}

TEST(ConstantFolding, TrackedPositionFollowsItsInstruction) {
  uint32_t tracked = 2;
  EXPECT_EQ(fold({119, 119, 88, 3}, 0, &tracked), (Words{118, 88, 3}));
  EXPECT_EQ(tracked, 1u);
  tracked = 5;
  EXPECT_EQ(fold({2, 119, 119, 119, 119, 88, 3}, 0, &tracked), (Words{13, 1, 88, 3}));
  EXPECT_EQ(tracked, 2u);
}

TEST(ConstantFolding, MalformedCodeIsLeftAlone) {
  const Words misaligned = cat({119, 119, 15}, {0, 0, 0, 0});
  EXPECT_EQ(fold(misaligned), misaligned);
  const Words truncated = {119, 119, 13};
  EXPECT_EQ(fold(truncated), truncated);
  EXPECT_EQ(fold({}), Words{});
}

} // namespace
