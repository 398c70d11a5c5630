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
#include "tests/compiler/bytecode_text.h"
#include "tests/runtime/engine_fixture.h"

namespace {

using bytecodetext::assemble;
using bytecodetext::sameCode;
using Words = bytecodetext::Words;

// Words of a double instruction written at code position at (padding first).
Words dbl(uint16_t op, double x, uint32_t at = 0) {
  // The padding puts the opcode at a position that is 3 modulo 4, so the four operand words start
  // at a multiple of 4 words, that is of 8 bytes. For at = 0 three padding words come first and
  // the double starts at word 4; at = 3 needs none; at = 5 needs two.
  Words w((3 - at % 4) % 4, 0);
  uint16_t parts[4];
  // The double's 8 bytes are copied into four 16-bit words in host byte order, the order in which
  // the expected code holds them after the opcode.
  std::memcpy(parts, &x, sizeof x);
  w.push_back(op);
  w.insert(w.end(), parts, parts + 4);
  return w;
}

// Result of one compile: rc is the compiler's return code, words are the words from the starting
// position up to the final length, and pos is the text index where the compiler stopped.
struct Compiled {
  int32_t rc;
  Words words; // from the prefix on
  int32_t pos;
};

// Compiles a literal at code position `at` (the words before it are arbitrary).
Compiled compileNumber(const std::string &text, uint32_t at = 0, KRNContext *ctx = nullptr,
                       uint32_t capacity = 64) {
  // Every word starts as 0x5a5a, so the words before at are nonzero and any padding in the result
  // must have been written by the compiler. The vector is 8 words longer than the capacity passed
  // in.
  std::vector<uint16_t> code(capacity + 8, 0x5a5a);
  // The compiler appends at *len and advances it. Starting it at at stands for earlier code, and a
  // failed compile that writes nothing leaves it there, so the words slice is empty.
  uint32_t len = at;
  // pos is the text index where scanning begins and, on return, the index just past the consumed
  // characters.
  int32_t pos = 0;
  const int32_t rc = KRNCompileNumberLiteral(ctx, text.data(), static_cast<int32_t>(text.size()),
                                             &pos, code.data(), capacity, &len);
  return {rc, Words(code.begin() + at, code.begin() + len), pos};
}

Compiled compileString(const std::string &text, KRNContext *ctx = nullptr,
                       uint32_t capacity = 1 << 17) {
  // The default capacity of 131072 words leaves room for the 65535-character string used below.
  // Otherwise this mirrors compileNumber with the code starting at word 0.
  std::vector<uint16_t> code(capacity + 8, 0x5a5a);
  uint32_t len = 0;
  int32_t pos = 0;
  const int32_t rc = KRNCompileStringLiteral(ctx, text.data(), static_cast<int32_t>(text.size()),
                                             &pos, code.data(), capacity, &len);
  return {rc, Words(code.begin(), code.begin() + len), pos};
}

// ---- Numbers ---------------------------------------------------------------------------------

struct NumberCase {
  const char *text;
  const char *code;
  int pos; // -1: the whole text
};

TEST(NumberLiterals, InstructionPerLiteral) {
  // Where pos is given, the literal ends before the text does: "018" is octal and stops after "01"
  // because 8 is no octal digit, "1./x" leaves the dot to the ./ operator, and "3+4" stops at the
  // plus. Wide integers split into 16-bit words, low word first: 70000 = 1·65536 + 4464 gives
  // "Int32Long 4464 1", and 4294967301 = 2^32 + 5 gives "Int64Long 5 0 1 0". 32768 is one past the
  // signed-word maximum, so it needs a padded double.
  const NumberCase cases[] = {
      {"0", "PushZero", -1},
      {"1", "PushOne", -1},
      {"1i", "i", -1},
      {"1j", "i", -1},
      {"0i", "PushZero", -1},
      {"0.0", "PushZero", -1},
      {"1.0", "PushOne", -1},
      {"2i", "ImagWord 2", -1},
      {"32767", "RealWord 32767", -1},
      {"32768", "Nop; Nop; Nop; RealDouble (32768)", -1},
      {"1e3", "RealWord 1000", -1},
      {"2E+2", "RealWord 200", -1},
      {"5e-0", "RealWord 5", -1},
      {"1e-3", "Nop; Nop; Nop; RealDouble (0.001)", -1},
      {"1e", "PushOne", -1},
      {"10.0", "Nop; Nop; Nop; RealDouble (10)", -1},
      {"2.", "Nop; Nop; Nop; RealDouble (2)", -1},
      {".5", "Nop; Nop; Nop; RealDouble (0.5)", -1},
      {"2.5i", "Nop; Nop; Nop; ImagDouble (2.5)", -1},
      {"1e400", "Nop; Nop; Nop; RealDouble (inf)", -1},
      {"017", "RealWord 15", -1},
      {"0777", "RealWord 511", -1},
      {"0x1F", "RealWord 31", -1},
      {"0x1f", "RealWord 31", -1},
      {"0b101", "RealWord 5", -1},
      {"0x", "PushZero", -1},
      {"09", "PushZero", 1},
      {"018", "PushOne", 2},
      {"017.5", "RealWord 15", 3},
      {"0x10.5", "RealWord 16", 4},
      {"1./x", "PushOne", 1},
      {"2.*x", "RealWord 2", 1},
      {"2.\\x", "RealWord 2", 1},
      {"2.^x", "RealWord 2", 1},
      {"1.'", "PushOne", 2},
      {"3+4", "RealWord 3", 1},
      {"1.5single", "Nop; Nop; Nop; RealSingle (1.5)", -1},
      {"0single", "Nop; Nop; Nop; RealSingle (0)", -1},
      {"3isingle", "Nop; Nop; Nop; ImagSingle (3)", -1},
      {"255uint8", "UInt8Word 255", -1},
      {"300uint8", "UInt8Word 300", -1},
      {"0x7Fint8", "Int8Word 127", -1},
      {"017int16", "Int16Word 15", -1},
      {"0b11int8", "Int8Word 3", -1},
      {"65535uint16", "UInt16Word 0xffff", -1},
      {"70000int32", "Int32Long 4464 1", -1},
      {"40000int32", "Int32Long 40000 0", -1},
      {"4294967295uint32", "UInt32Word 0xffff", -1},
      {"10int64", "Int64Word 10", -1},
      {"4294967301int64", "Int64Long 5 0 1 0", -1},
      {"18446744073709551615uint64", "UInt64Word 0xffff", -1},
      {"18446744073709551616int64", "Int64Word 0", -1}, // wraps modulo 2^64
      {"9223372036854775808int64", "Int64Long 0 0 0 0x8000", -1},
      {"5int8+1", "Int8Word 5", 5},
  };
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(c.text);
    const Compiled r = compileNumber(c.text);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(sameCode(r.words, c.code));
    // A negative pos in the table stands for the full text length.
    EXPECT_EQ(r.pos, c.pos < 0 ? static_cast<int>(std::strlen(c.text)) : c.pos);
  }
}

TEST(NumberLiterals, DoublesStartOnEightByteBoundaries) {
  for (uint32_t at = 0; at < 8; ++at) {
    SCOPED_TRACE(at);
    const Compiled r = compileNumber("1.5", at);
    // dbl computes the expected padding with the same rule the compiler must follow.
    EXPECT_TRUE(sameCode(r.words, dbl(KRNOpRealDouble, 1.5, at)));
    // The words are padding, opcode and four operand words, so at + size − 4 is the double's
    // buffer position. For example, at = 1 gives two padding words and a size of 7, and 1 + 7 − 4
    // = 4.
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
    // std::strtod supplies the reference value for each decimal text.
    const double expected = std::strtod(t, nullptr);
    // Values that fit in a signed 16-bit word compile to RealWord, so that word is read back as
    // int16_t. Every other value must be a padded double whose operand starts at word 4.
    if (r.words[0] == KRNOpRealWord) {
      EXPECT_EQ(static_cast<int16_t>(r.words[1]), expected);
    } else {
      ASSERT_EQ(r.words.size(), 8u);
      EXPECT_EQ(KRNReadDoubleOperand(r.words.data() + 4), expected);
    }
  }
  // Hex, octal and binary texts with more than 53 significant bits must round to nearest, ties to
  // even. 0x20000000000001 is 2^53 + 1, halfway between 2^53 and 2^53 + 2, and goes to the even
  // 2^53, while 2^53 + 3 goes up to 2^53 + 4. A 1 far below the halfway bit, as in the last digit
  // of the sticky-bits case, pushes a tie up to (2^53 + 2)·2^64. The octal 2^64 − 1 rounds up to
  // 2^64, and 53 binary ones fit exactly.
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
  // A 1 followed by 300 hex zeros is 2^1200, above the largest double, so the literal compiles to
  // infinity rather than failing.
  const Compiled huge = compileNumber("0x1" + std::string(300, '0'));
  ASSERT_EQ(huge.words.size(), 8u);
  EXPECT_EQ(KRNReadDoubleOperand(huge.words.data() + 4), std::numeric_limits<double>::infinity());
}

// These cases pass the fixture's ctx, which the error-message lookup below needs.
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
  // The message for 174 must name the offending x.
  EXPECT_NE(std::string(reinterpret_cast<char *>(msg), static_cast<size_t>(len)).find('x'),
            std::string::npos);
}

TEST(NumberLiterals, NoRoomLeavesTheCodeUnchanged) {
  // Capacity counts words from the buffer start, not from at, and 6 is returned when the words do
  // not fit. "5" needs two words and "0" one. "1.5" needs eight at 0 (three padding, opcode, four
  // operand words), and from at = 3 it also reaches word 8 with no padding. "70000int32" needs
  // three words, and "4294967301int64" at 1 ends at word 6, past a capacity of 5.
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
    // On failure nothing is written, len stays at at, and pos is not advanced.
    if (c.rc != 0) {
      EXPECT_TRUE(r.words.empty());
      EXPECT_EQ(r.pos, 0);
    }
  }
}

// ---- Strings ---------------------------------------------------------------------------------

struct StringCase {
  // text is a std::string, so cases can hold raw bytes such as \xc3\xa9.
  std::string text;
  const char *code;
  int pos;
};

TEST(StringLiterals, CharactersAndEscapes) {
  // A doubled quote is one quote character. An escape takes at most two hex or three octal digits,
  // so "\x414" is 'A' then '4', and "\1234" is octal 123 = 83, 'S', then '4'. A bare "\x" and
  // "\400" each give one zero character. One character above 0xff turns the whole literal into a
  // WideString with a word per character, including the characters before it.
  const StringCase cases[] = {
      {"'it''s'", "ByteString 'it''s'", -1},
      {"''", "ByteString 0", -1},
      {"''''", "ByteString ''''", -1},
      {"'ab' + 1", "ByteString 'ab'", 4},
      {"'\\x41\\101\\u0041'", "ByteString 'AAA'", -1},
      {"'\\377'", "ByteString '\xff'", -1},
      {"'\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\\\'", "ByteString '\a\b\f\n\r\t\v\"''\\'", -1},
      {"'\\x'", "ByteString 1 0", -1},
      {"'\\x414'", "ByteString 'A4'", -1},
      {"'\\1234'", "ByteString 'S4'", -1},
      {"'\\400'", "ByteString 1 0", -1},
      {"'\\0'", "ByteString 1 0", -1},
      {"'\\u00e9'", "ByteString '\xe9'", -1},
      {"'\\u20AC'", "WideString 1 0x20ac", -1},
      {"'a\\u0100b'", "WideString 3 97 0x100 98", -1},
      {"'abc\\u0100'", "WideString 4 97 98 99 0x100", -1},
      {"'\xc3\xa9'", "ByteString '\xc3\xa9'", -1}, // no decoder: bytes are characters
  };
  for (const StringCase &c : cases) {
    SCOPED_TRACE(c.text);
    const Compiled r = compileString(c.text);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(sameCode(r.words, c.code));
    // This uses the same pos convention as the number table: negative means the whole text.
    EXPECT_EQ(r.pos, c.pos < 0 ? static_cast<int>(c.text.size()) : c.pos);
  }
}

TEST(StringLiterals, Errors) {
  // 164 covers each text whose closing quote is missing. That includes "'\\'", where the escaped
  // quote cannot close the string, and "'it''", where the final pair is one quote character. 165
  // covers unknown escapes, and 8 is not an octal digit.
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
  // The counts fit an opcode word, a length word and two characters per word. 'abcd' takes 2 + 2 =
  // 4 words and fits, 'abcde' takes 5 and does not, and even the empty string needs 2.
  EXPECT_EQ(compileString("'abcd'", nullptr, 4).rc, 0);
  EXPECT_EQ(compileString("'abcde'", nullptr, 4).rc, 6);
  EXPECT_EQ(compileString("''", nullptr, 1).rc, 6);
  EXPECT_EQ(compileString("'ab\\u0100'", nullptr, 4).rc, 6); // widening needs a word per char
  EXPECT_EQ(compileString("'ab\\u0100'", nullptr, 5).rc, 0);
  // 65535 characters is the longest string the language accepts.
  EXPECT_EQ(compileString("'" + std::string(65535, 'a') + "'").rc, 0);
  // One more is a limit of the language (its own error), not a lack of room.
  EXPECT_EQ(compileString("'" + std::string(65536, 'a') + "'").rc, KRNErrStringTooLong);
}

class DecodedStrings : public EngineTest {};

TEST_F(DecodedStrings, MultibyteCharactersThroughTheDecoder) {
  // With the multibyte encoding set, byte sequences are decoded into characters before the
  // byte-or-wide choice. The decoded 0xe9 still fits a ByteString, while 0x20ac forces a
  // WideString.
  KRN_SetMultibyteEncoding(ctx, 'u');
  EXPECT_TRUE(sameCode(compileString("'\xc3\xa9'", ctx).words, "ByteString '\xe9'"));
  EXPECT_TRUE(sameCode(compileString("'x\xe2\x82\xac'", ctx).words, "WideString 2 120 0x20ac"));
  // An invalid sequence is dropped.
  EXPECT_TRUE(sameCode(compileString("'a\xff" "b'", ctx).words, "ByteString 'ab'"));
  // A sequence cut short by the closing quote does not make the compile fail.
  EXPECT_EQ(compileString("'a\xe2\x82'", ctx).rc, 0);
}

// ---- Constant folding ------------------------------------------------------------------------

Words fold(Words code, uint32_t start = 0, uint32_t *tracked = nullptr) {
  // KRNFoldConstants rewrites the words in place and stores the new length through len; resize
  // then keeps just the words it reports.
  uint32_t len = static_cast<uint32_t>(code.size());
  KRNFoldConstants(code.data(), start, &len, tracked);
  code.resize(len);
  return code;
}

// Folds the code of text.
::testing::AssertionResult folds(const char *text, const char *folded, uint32_t start = 0) {
  // start is the buffer position where folding begins; alignment is still judged from word 0 of
  // the buffer.
  return sameCode(fold(assemble(text), start), folded);
}

struct FoldCase {
  const char *what;
  const char *code;
  const char *folded;
};

TEST(ConstantFolding, Rules) {
  // The folded doubles are computed at 0.5 with the host math library, and the $name placeholders
  // in the expected texts are looked up in values.
  const double x = 0.5;
  const bytecodetext::NamedValues values = {{"sin", std::sin(x)}, {"cos", std::cos(x)},
                                            {"tan", std::tan(x)}, {"atan", std::atan(x)},
                                            {"exp", std::exp(x)}};
  // Double negation becomes uplus rather than vanishing, and three negations leave one. Integer
  // conversions wrap: int8(300) is 300 − 256 = 44, int8(200) is −56, and uint8(−1) is 255. sqrt
  // folds only −1, to i. A product folds only a real word times i, so in 2*i*3 the second product
  // stays. Doubles whose result is a small integer, such as imag(0.5) and sign(0.5), shrink to
  // PushZero or PushOne.
  const FoldCase cases[] = {
      {"-5", "RealWord 5; uminus", "RealWord -5"},
      {"--x", "LoadVar 3; uminus; uminus", "LoadVar 3; uplus"},
      {"-+x", "LoadVar 3; uminus; uplus", "LoadVar 3; uminus"},
      {"+-x", "LoadVar 3; uplus; uminus", "LoadVar 3; uminus"},
      {"++x", "LoadVar 3; uplus; uplus", "LoadVar 3; uplus"},
      {"---x", "LoadVar 3; uminus; uminus; uminus", "LoadVar 3; uminus"},
      {"-1", "PushOne; uminus", "RealWord -1"},
      {"int8(3)", "RealWord 3; int8", "Int8Word 3"},
      {"int8(300)", "RealWord 300; int8", "Int8Word 44"},
      {"int8(200)", "RealWord 200; int8", "Int8Word -56"},
      {"uint8(-1)", "RealWord -1; uint8", "UInt8Word 255"},
      {"uint16(-1)", "RealWord -1; uint16", "UInt16Word -1"},
      {"int32(7)", "RealWord 7; int32", "Int32Word 7"},
      {"uint32(7)", "RealWord 7; uint32", "UInt32Word 7"},
      {"int64(7)", "RealWord 7; int64", "Int64Word 7"},
      {"uint64(7)", "RealWord 7; uint64", "UInt64Word 7"},
      {"int16(0)", "PushZero; int16", "Int16Word 0"},
      {"uint64(1)", "PushOne; uint64", "UInt64Word 1"},
      {"int8(-1)", "PushOne; uminus; int8", "Int8Word -1"},
      {"sqrt(-1)", "PushOne; uminus; sqrt", "i"},
      {"sqrt(-2)", "RealWord -2; sqrt", "RealWord -2; sqrt"},
      {"abs(-7)", "RealWord -7; abs", "RealWord 7"},
      {"sign(-7)", "RealWord -7; sign", "RealWord -1"},
      {"sign(7)", "RealWord 7; sign", "RealWord 1"},
      {"double(7)", "RealWord 7; double", "RealWord 7"},
      {"+7", "RealWord 7; uplus", "RealWord 7"},
      {"-2i", "ImagWord 2; uminus", "ImagWord -2"},
      {"2*i", "RealWord 2; i; mtimes", "ImagWord 2"},
      {"i*2", "i; RealWord 2; mtimes", "ImagWord 2"},
      {"-2*i", "RealWord 2; uminus; i; mtimes", "ImagWord -2"},
      {"2*i*3", "RealWord 2; i; mtimes; RealWord 3; mtimes", "ImagWord 2; RealWord 3; mtimes"},
      {"2+i", "RealWord 2; i; plus", "RealWord 2; i; plus"},
      {"sin(0.5)", "Nop; Nop; Nop; RealDouble (0.5); sin", "Nop; Nop; Nop; RealDouble ($sin)"},
      {"cos(0.5)", "Nop; Nop; Nop; RealDouble (0.5); cos", "Nop; Nop; Nop; RealDouble ($cos)"},
      {"tan(0.5)", "Nop; Nop; Nop; RealDouble (0.5); tan", "Nop; Nop; Nop; RealDouble ($tan)"},
      {"atan(0.5)", "Nop; Nop; Nop; RealDouble (0.5); atan", "Nop; Nop; Nop; RealDouble ($atan)"},
      {"exp(0.5)", "Nop; Nop; Nop; RealDouble (0.5); exp", "Nop; Nop; Nop; RealDouble ($exp)"},
      {"abs(-0.5)", "Nop; Nop; Nop; RealDouble (-0.5); abs", "Nop; Nop; Nop; RealDouble (0.5)"},
      {"-0.5", "Nop; Nop; Nop; RealDouble (0.5); uminus", "Nop; Nop; Nop; RealDouble (-0.5)"},
      {"conj(0.5)", "Nop; Nop; Nop; RealDouble (0.5); conj", "Nop; Nop; Nop; RealDouble (0.5)"},
      {"real(0.5)", "Nop; Nop; Nop; RealDouble (0.5); real", "Nop; Nop; Nop; RealDouble (0.5)"},
      {"imag(0.5)", "Nop; Nop; Nop; RealDouble (0.5); imag", "PushZero"},
      {"sign(-0.5)", "Nop; Nop; Nop; RealDouble (-0.5); sign", "RealWord -1"},
      {"sign(0.5)", "Nop; Nop; Nop; RealDouble (0.5); sign", "PushOne"},
      {"-0.5i", "Nop; Nop; Nop; ImagDouble (0.5); uminus", "Nop; Nop; Nop; ImagDouble (-0.5)"},
      {"sqrt(0.5)",
       "Nop; Nop; Nop; RealDouble (0.5); sqrt",
       "Nop; Nop; Nop; RealDouble (0.5); sqrt"},
      {"-(-0.5)",
       "Nop; Nop; Nop; RealDouble (0.5); uminus; uminus",
       "Nop; Nop; Nop; RealDouble (0.5)"},
      {"x+1", "LoadVar 3; PushOne; plus", "LoadVar 3; PushOne; plus"},
  };
  for (const FoldCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(sameCode(fold(assemble(c.code)), c.folded, values));
  }
}

TEST(ConstantFolding, LiteralsFromTheCompiler) {
  // "sin(0.5)" at optimisation level 4: one double literal.
  std::vector<uint16_t> code(32, 0);
  uint32_t len = 0;
  int32_t pos = 0;
  // The literal takes three padding words, the opcode and four operand words, so len is 8 when the
  // sin opcode is appended right after it.
  ASSERT_EQ(KRNCompileNumberLiteral(nullptr, "0.5", 3, &pos, code.data(), 32, &len), 0);
  code[len++] = KRNOpSin;
  // Folding replaces the literal and sin with one double holding sin(0.5), keeping the padding in
  // front.
  KRNFoldConstants(code.data(), 0, &len, nullptr);
  EXPECT_TRUE(sameCode(Words(code.begin(), code.begin() + len), "Nop; Nop; Nop; RealDouble ($y)",
                       {{"y", std::sin(0.5)}}));
}

// In the first case uminus; uminus becomes one uplus at word 2, so RealDouble moves from word 7 to
// word 3 and its operand to word 4. The three padding words would misalign it and are dropped. In
// the second case RealWord −1 replaces PushOne; uminus in words 1 to 2, and the double stays at
// word 4.
TEST(ConstantFolding, ShrinkingRealignsDoubles) {
  // Two negations, then padding and a double: the negations fold and the padding goes.
  EXPECT_TRUE(folds("LoadVar 7; uminus; uminus; Nop; Nop; Nop; RealDouble (2.5)",
                    "LoadVar 7; uplus; RealDouble (2.5)"));
  // Folding at a position past the start of the buffer keeps alignment to the buffer.
  EXPECT_TRUE(folds("EmptyArray; PushOne; uminus; RealDouble (2.5)",
                    "EmptyArray; RealWord -1; RealDouble (2.5)", 1));
}

// From the first jump on, jump offsets count words, so a fold leaves Nops behind instead of
// shrinking. "RealWord 5; uminus" becomes "RealWord -5; Nop", keeping the same three words.
TEST(ConstantFolding, FromTheFirstJumpLengthsAreKept) {
  // A jump to the end; what follows keeps its length.
  EXPECT_TRUE(folds("Jump 3; RealWord 5; uminus", "Jump 3; RealWord -5; Nop"));
  EXPECT_TRUE(folds("OrElse 4; RealWord 2; i; mtimes", "OrElse 4; ImagWord 2; Nop; Nop"));
  // Before the jump the code shrinks, then padding restores the jump's position modulo 4.
  EXPECT_TRUE(folds("LoadVar 1; uminus; uminus; JumpIfFalse 2; LoadVar 2; uminus; uminus",
                    "LoadVar 1; uplus; Nop; JumpIfFalse 2; LoadVar 2; uplus; Nop"));
  // An imaginary double is negated only before the first jump.
  const char *imag = "Jump 7; Nop; ImagDouble (2.5); uminus";
  EXPECT_TRUE(folds(imag, imag));
  EXPECT_TRUE(folds("Jump 7; Nop; RealDouble (2.5); uminus", "Jump 7; Nop; RealDouble (-2.5); Nop"));
}

// A jump target inside a pattern blocks the fold, since code arriving by the jump would skip the
// folded-away instruction. In branches, offsets count from the end of the jump: JumpIfFalse 4
// lands on RealWord 3 and Jump 2 lands on the uminus, so RealWord 3; uminus stays.
TEST(ConstantFolding, NeverAcrossAJumpTarget) {
  // -(c ? 2 : 3): the jump of the first branch lands on the negation, which must still run.
  const char *branches = "LoadVar 1; JumpIfFalse 4; RealWord 2; Jump 2; RealWord 3; uminus";
  EXPECT_TRUE(folds(branches, branches));
  // -(a || 2): the short-circuit jump lands on the negation too.
  const char *orElse = "LoadVar 1; OrElse 2; RealWord 2; uminus";
  EXPECT_TRUE(folds(orElse, orElse));
  // A jump to the first instruction of a pattern does not stop the rule.
  EXPECT_TRUE(folds("LoadVar 1; JumpIfFalse 0; RealWord 2; uminus",
                    "LoadVar 1; JumpIfFalse 0; RealWord -2; Nop"));
}

TEST(ConstantFolding, ResultsThatHaveNoLiteralFormStay) {
  // Negating −32768 or taking its abs gives 32768, which a signed word cannot hold, so such code
  // is left as it was.
  const char *stay[] = {"RealWord -32768; uminus", "RealWord -32768; abs", "ImagWord -32768; uminus",
                        // sign(NaN) is NaN at run time, so it is not folded to 0.
                        "Nop; Nop; Nop; RealDouble (nan); sign"};
  for (const char *code : stay) EXPECT_TRUE(folds(code, code));
}

TEST(ConstantFolding, TrackedPositionFollowsItsInstruction) {
  // tracked is a word position. 2 is LoadVar 3 after two one-word negations, and once they fold to
  // one uplus it becomes 1.
  uint32_t tracked = 2;
  EXPECT_TRUE(sameCode(fold(assemble("uminus; uminus; LoadVar 3"), 0, &tracked), "uplus; LoadVar 3"));
  EXPECT_EQ(tracked, 1u);
  // In the second run, PushOne and four negations in words 0 to 4 fold to the two-word RealWord 1,
  // so LoadVar 3 moves from word 5 to word 2.
  tracked = 5;
  const Words negations = assemble("PushOne; uminus; uminus; uminus; uminus; LoadVar 3");
  EXPECT_TRUE(sameCode(fold(negations, 0, &tracked), "RealWord 1; LoadVar 3"));
  EXPECT_EQ(tracked, 2u);
}

TEST(ConstantFolding, MalformedCodeIsLeftAlone) {
  // RealDouble at word 2 puts its operand at word 3, off the 4-word grid, and the trailing
  // RealWord has no operand. Folding leaves such code untouched, and empty code stays empty.
  EXPECT_TRUE(folds("uminus; uminus; RealDouble (0)", "uminus; uminus; RealDouble (0)"))
      << "a double out of alignment";
  EXPECT_TRUE(folds("uminus; uminus; RealWord", "uminus; uminus; RealWord")) << "cut off";
  EXPECT_EQ(fold({}), Words{});
}

} // namespace
