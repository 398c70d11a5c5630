// Text buffers: bounded appenders, name comparison and integer formatting.
#include "runtime/kru.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A buffer with a guard region after size: anything written there is a bounds fault.
struct Buffer {
    // Bytes from size up to size + kGuard must still be '#' after a call; this only holds for
    // sizes up to 512, the array's usable length.
    static constexpr int32_t kGuard = 16;
    uint8_t bytes[512 + kGuard];
    // Write position shared with the appenders through a pointer; text() returns the bytes before
    // it.
    int32_t pos = 0;
    int32_t size;
    explicit Buffer(int32_t sz = 512) : size(sz) { std::memset(bytes, '#', sizeof bytes); }
    std::string text() const { return std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(pos)); }
    bool guardIntact() const
    {
        for (int32_t i = size; i < size + kGuard; i++)
            if (bytes[i] != '#') return false;
        return true;
    }
};

// ---- Strings -------------------------------------------------------------------------------------

TEST(KRUStrings, LengthAndCopy)
{
    // KRUStringLength counts bytes up to the NUL.
    EXPECT_EQ(KRUStringLength("hello"), 5);
    EXPECT_EQ(KRUStringLength(""), 0);

    char dst[8];
    std::memset(dst, 'x', sizeof dst);
    // A source length of -1 copies up to the NUL, and with room left the NUL is copied too.
    KRUStringCopy(dst, 8, "abc", -1);
    EXPECT_STREQ(dst, "abc");

    // Exactly dstSize bytes copied: no NUL added.
    std::memset(dst, 'x', sizeof dst);
    KRUStringCopy(dst, 4, "abcdef", -1);
    EXPECT_EQ(std::string(dst, 5), "abcdx");

    // Length given: only that many bytes.
    std::memset(dst, 'x', sizeof dst);
    // With a length of 2 only "ab" is copied, and a NUL follows it, since the 'x' fill would
    // otherwise show.
    KRUStringCopy(dst, 8, "abcdef", 2);
    EXPECT_STREQ(dst, "ab");
}

TEST(KRUStrings, CopyOverlappingBothWays)
{
    // Copying 8 bytes from s to s + 2 gives "01" followed by "01234567", so no byte is read after
    // being overwritten.
    char s[16] = "0123456789";
    KRUStringCopy(s + 2, 14, s, 8);  // destination after source: back to front
    EXPECT_STREQ(s, "0101234567");
    // Copying 7 bytes from t + 3 to t gives "3456789", and a NUL is written after them at index 7,
    // where a '7' was before.
    char t[16] = "0123456789";
    KRUStringCopy(t, 16, t + 3, 7);  // destination before source: front to back
    EXPECT_STREQ(t, "3456789");
}

TEST(KRUStrings, AreStringsEqual)
{
    struct Case {
        const char *a;
        int32_t lenA;
        const char *b;
        int32_t lenB;
        int ignoreCase;
        int expected;
    };
    const Case cases[] = {
        {"abc", 3, "ABC", -1, 1, 1},
        {"abc", 3, "ABC", -1, 0, 0},
        {"abc", 3, "abcd", 4, 0, 0},     // different lengths: 0 at once
        {"abcdef", 3, "abc", -1, 0, 1},  // a length cuts the text
        {"abc", -1, "abcd", -1, 0, 0},
        {"", -1, "", 0, 0, 1},
        {"a[", 2, "A{", 2, 1, 0},        // only A-Z fold
        {"\xC4", 1, "\xE4", 1, 1, 0},    // bytes above 0x7F never fold
        {"Lib_1", -1, "lib_1", -1, 1, 1},
    };
    // A length of -1 means the text runs to its NUL; the last field turns on case folding.
    for (const Case &c : cases)
        EXPECT_EQ(KRUAreStringsEqual(c.a, c.lenA, c.b, c.lenB, c.ignoreCase), c.expected) << c.a << " / " << c.b;
}

TEST(KRUStrings, HasSuffix)
{
    // Suffix lists are NUL-separated entries ended by an extra NUL; the last argument turns on
    // case folding, so "KRL" matches "krl" only with 1.
    const char krl[] = "krl\0";
    const char two[] = "hlp\0txt\0";
    EXPECT_EQ(KRUHasSuffix("lib.KRL", -1, krl, 1), 1);
    EXPECT_EQ(KRUHasSuffix("lib.KRL", -1, krl, 0), 0);
    EXPECT_EQ(KRUHasSuffix("lib", -1, krl, 1), 0);
    EXPECT_EQ(KRUHasSuffix("a.krl.bak", -1, krl, 1), 0);  // the last '.' counts
    EXPECT_EQ(KRUHasSuffix("notes.txt", -1, two, 0), 1);
    // A length of 7 cuts the name to "notes.t", whose suffix "t" is in neither list.
    EXPECT_EQ(KRUHasSuffix("notes.txt", 7, two, 0), 0);   // "notes.t"
    EXPECT_EQ(KRUHasSuffix("x.krl", -1, "", 1), 0);       // empty list
    EXPECT_EQ(KRUHasSuffix("x.", -1, krl, 1), 0);
}

TEST(KRUStrings, FindSubstring)
{
    // The result is the offset of the first match or -1, and the search is case-sensitive; an
    // empty pattern matches at offset 0.
    EXPECT_EQ(KRUFindSubstring("hello world", -1, "world", -1), 6);
    EXPECT_EQ(KRUFindSubstring("hello world", -1, "World", -1), -1);
    EXPECT_EQ(KRUFindSubstring("aaab", 4, "ab", 2), 2);
    EXPECT_EQ(KRUFindSubstring("abc", 3, "", 0), 0);
    EXPECT_EQ(KRUFindSubstring("ab", 2, "abc", 3), -1);
    // Only the first 4 bytes of "abcabc" are searched, so "bc" is found at 1 and not at 4.
    EXPECT_EQ(KRUFindSubstring("abcabc", 4, "bc", 2), 1);
    EXPECT_EQ(KRUFindSubstring("abcab", 4, "ab", 2), 0);
    EXPECT_EQ(KRUFindSubstring("xxab", 3, "ab", 2), -1);  // the match would end beyond textLen
}

// ---- Appenders -----------------------------------------------------------------------------------

TEST(KRUAppend, StringKeepsLastByteFree)
{
    // With size 10 at most 9 bytes are taken and the last byte is never written, not even with a
    // NUL.
    Buffer b(10);
    KRUAppendString(b.bytes, &b.pos, "abcdefghijklmnopqrst", b.size);
    EXPECT_EQ(b.pos, 9);
    EXPECT_EQ(b.text(), "abcdefghi");
    EXPECT_TRUE(b.guardIntact());
    EXPECT_EQ(b.bytes[9], '#');

    // At position 9 of 10, the append takes nothing, and an empty string leaves the position as it
    // is too.
    Buffer full(10);
    full.pos = 9;
    KRUAppendString(full.bytes, &full.pos, "x", full.size);
    EXPECT_EQ(full.pos, 9);
    KRUAppendString(full.bytes, &full.pos, "", full.size);
    EXPECT_EQ(full.pos, 9);
}

TEST(KRUAppend, TextCharAndWChar)
{
    Buffer t(8);
    // An explicit length of 7 copies the embedded NUL like any other byte; 7 of the 8 bytes are
    // then used, so "zz" adds nothing.
    KRUAppendText(t.bytes, &t.pos, "abc\0def", 7, t.size);  // embedded NUL copied
    EXPECT_EQ(t.pos, 7);
    KRUAppendText(t.bytes, &t.pos, "zz", 2, t.size);
    EXPECT_EQ(t.pos, 7);
    Buffer t2(8);
    // With a length of -1 the text runs to its NUL but is cut at 7 bytes, one less than the size.
    KRUAppendText(t2.bytes, &t2.pos, "abcdefghij", -1, t2.size);
    EXPECT_EQ(t2.text(), "abcdefg");

    Buffer c(10);
    c.pos = 8;
    // Unlike the string appenders, repeated chars fill up to the size: from 8 of 10, only 2 of the
    // 5 requested are written.
    KRUAppendChar(c.bytes, &c.pos, '*', 5, c.size);
    EXPECT_EQ(c.pos, 10);
    EXPECT_TRUE(c.guardIntact());
    KRUAppendChar(c.bytes, &c.pos, '*', 5, c.size);
    EXPECT_EQ(c.pos, 10);
    Buffer z;
    // A count of 0 or a negative count writes nothing.
    KRUAppendChar(z.bytes, &z.pos, '*', 0, z.size);
    KRUAppendChar(z.bytes, &z.pos, '*', -3, z.size);
    EXPECT_EQ(z.pos, 0);

    uint16_t w[6] = {0, 0, 0, 0, 0, 0xBEEF};
    int32_t wp = 1;
    // The size is 5 units, so of 10 copies requested from position 1 only w[1] to w[4] are
    // written, and w[5] keeps its marker.
    KRUAppendWChar(w, &wp, 0x263A, 10, 5);
    EXPECT_EQ(wp, 5);
    EXPECT_EQ(w[4], 0x263A);
    EXPECT_EQ(w[5], 0xBEEF);
}

TEST(KRUAppend, Utf)
{
    struct Case {
        uint16_t unit;
        const char *bytes;
    };
    const Case cases[] = {
        {0x41, "\x41"},         {0x7F, "\x7F"},         {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},    {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // surrogates as they are
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case &c : cases) {
        Buffer b(8);
        KRUAppendUtf(b.bytes, &b.pos, c.unit, b.size);
        EXPECT_EQ(b.text(), c.bytes) << std::hex << c.unit;
    }
    // Nothing at all unless three bytes of room remain, even for one-byte characters.
    Buffer b(4);
    b.pos = 2;
    // From position 2 of 4 only 2 bytes remain, so even 'A' is not written; from position 1 the
    // three-byte 0x20AC fits exactly and ends at 4.
    KRUAppendUtf(b.bytes, &b.pos, 'A', b.size);
    EXPECT_EQ(b.pos, 2);
    b.pos = 1;
    KRUAppendUtf(b.bytes, &b.pos, 0x20AC, b.size);
    EXPECT_EQ(b.pos, 4);
    EXPECT_TRUE(b.guardIntact());
}

// ---- Integers ------------------------------------------------------------------------------------

struct DecimalCase {
    // Sign-extended into 64 bits; the 32-bit cases are cast back before the call.
    int64_t value;
    bool is64;
    // Passed in this order after the value: unsigned, width, left alignment, plus sign, blank for
    // a positive sign, minimum digit count.
    int isUnsigned, width, leftAlign, plus, space, minDigits;
    const char *expected;
};

TEST(KRUAppendInteger, Decimal)
{
    const DecimalCase cases[] = {
        {-42, false, 0, 6, 0, 0, 0, 1, "   -42"},
        {42, false, 0, 6, 0, 1, 0, 1, "   +42"},
        {-42, false, 0, 6, 1, 0, 0, 1, "-42   "},
        {42, false, 0, 0, 0, 0, 1, 1, " 42"},
        {42, false, 0, 0, 0, 1, 1, 1, "+42"},  // plus wins over space
        {-42, false, 0, 0, 0, 1, 1, 1, "-42"},
        {0, false, 0, 0, 0, 0, 0, 0, ""},      // value 0 with no digit asked for: no digit
        {0, false, 0, 3, 0, 0, 0, 0, "   "},
        {0, false, 0, 0, 0, 0, 0, 1, "0"},
        {7, false, 0, 0, 0, 0, 0, 3, "007"},
        {-7, false, 0, 6, 0, 0, 0, 3, "  -007"},
        {-1, false, 1, 0, 0, 0, 0, 1, "4294967295"},  // bits read as unsigned
        {INT32_MIN, false, 0, 0, 0, 0, 0, 1, "-2147483648"},
        {INT64_MIN, true, 0, 0, 0, 0, 0, 1, "-9223372036854775808"},
        {-1, true, 1, 0, 0, 0, 0, 1, "18446744073709551615"},
        {1234567890123LL, true, 0, 15, 0, 0, 1, 1, "  1234567890123"},
    };
    for (const DecimalCase &c : cases) {
        Buffer b;
        if (c.is64)
            KRUAppendDecimal64(b.bytes, &b.pos, c.value, c.isUnsigned, c.width, c.leftAlign, c.plus, c.space,
                               c.minDigits, b.size);
        else
            KRUAppendDecimal(b.bytes, &b.pos, static_cast<int32_t>(c.value), c.isUnsigned, c.width, c.leftAlign,
                             c.plus, c.space, c.minDigits, b.size);
        EXPECT_EQ(b.text(), c.expected) << c.value;
    }
}

struct BaseCase {
    char kind;  // 'x' hexa, 'X' hexa64, 'o' octal, 'O' octal64, 'b' binary64
    uint64_t value;
    int width, leftAlign, upper, alternate, minDigits;
    const char *expected;
};

std::string formatBase(const BaseCase &c, int32_t size = 512)
{
    // Each case gets a fresh buffer of the given size, and its guard is checked before the text is
    // returned.
    Buffer b(size);
    switch (c.kind) {
    case 'x':
        KRUAppendHexa(b.bytes, &b.pos, static_cast<uint32_t>(c.value), c.width, c.leftAlign, c.upper, c.alternate,
                      c.minDigits, b.size);
        break;
    case 'X':
        KRUAppendHexa64(b.bytes, &b.pos, c.value, c.width, c.leftAlign, c.upper, c.alternate, c.minDigits, b.size);
        break;
    case 'o':
        KRUAppendOctal(b.bytes, &b.pos, static_cast<uint32_t>(c.value), c.width, c.leftAlign, c.alternate,
                       c.minDigits, b.size);
        break;
    case 'O':
        KRUAppendOctal64(b.bytes, &b.pos, c.value, c.width, c.leftAlign, c.alternate, c.minDigits, b.size);
        break;
    default:
        KRUAppendBinary64(b.bytes, &b.pos, c.value, c.width, c.leftAlign, c.alternate, c.minDigits, b.size);
        break;
    }
    EXPECT_TRUE(b.guardIntact());
    return b.text();
}

TEST(KRUAppendInteger, HexaOctalBinary)
{
    // Fields after the value: width, left alignment, upper case, alternate form, minimum digits.
    // For example, {'b', 5, 8, 1, 0, 0, 4} pads 101 to four digits and left-aligns it in 8
    // columns: "0101    ".
    const BaseCase cases[] = {
        {'x', 255, 6, 0, 0, 1, 1, "  0xff"},
        {'x', 255, 6, 1, 1, 1, 1, "0xFF  "},  // the prefix stays lower case
        {'x', 0, 0, 0, 0, 1, 1, "0"},         // no prefix for 0
        {'x', 0xABC, 0, 0, 0, 0, 5, "00abc"},
        {'x', 0xFFFFFFFF, 0, 0, 1, 0, 1, "FFFFFFFF"},
        {'X', 0xFFFFFFFFFFFFFFFFULL, 0, 0, 0, 1, 1, "0xffffffffffffffff"},
        {'o', 8, 0, 0, 0, 1, 0, "010"},
        {'o', 5, 0, 0, 0, 1, 0, "05"},
        {'o', 8, 0, 0, 0, 1, 1, "010"},
        {'o', 5, 0, 0, 0, 1, 1, "5"},
        {'o', 0, 0, 0, 0, 1, 1, "0"},
        {'o', 0, 0, 0, 0, 1, 0, ""},
        {'o', 8, 5, 0, 0, 1, 0, "  010"},
        {'o', 2147483648u, 0, 0, 0, 0, 1, "20000000000"},
        {'O', 0x8000000000000000ULL, 0, 0, 0, 0, 1, "1000000000000000000000"},
        {'b', 5, 0, 0, 0, 0, 1, "101"},
        {'b', 5, 0, 0, 0, 1, 1, "0b101"},
        {'b', 5, 0, 0, 0, 1, 0, "0b0101"},
        {'b', 0, 0, 0, 0, 1, 1, "0"},
        {'b', 5, 8, 1, 0, 0, 4, "0101    "},
        {'b', 0x8000000000000000ULL, 0, 0, 0, 0, 1, "1000000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const BaseCase &c : cases) EXPECT_EQ(formatBase(c), c.expected) << c.kind << " " << c.value;
}

TEST(KRUAppendInteger, NeverWritesAtOrBeyondSize)
{
    // Cut at the end of the buffer, whatever width and digit count are asked for.
    EXPECT_EQ(formatBase({'x', 0xABCDEF, 0, 0, 0, 1, 1, ""}, 5), "0xabc");
    // Width 30 in a 6-byte buffer leaves only the 6 padding blanks; none of the digits fit.
    EXPECT_EQ(formatBase({'b', 0xFF, 30, 0, 0, 0, 1, ""}, 6), "      ");
    // 1000 minimum digits in a 7-byte buffer give 7 zeros, so unlike KRUAppendString these
    // appenders fill up to the size.
    EXPECT_EQ(formatBase({'O', 1, 0, 0, 0, 0, 1000, ""}, 7), "0000000");

    Buffer b(4);
    // The sign and the first three digits fill the 4 bytes, giving "-123".
    KRUAppendDecimal(b.bytes, &b.pos, -123456, 0, 0, 0, 0, 0, 1, b.size);
    EXPECT_EQ(b.text(), "-123");
    EXPECT_TRUE(b.guardIntact());

    Buffer big(8);
    // Width and digit count both at INT32_MAX still stop at the 8-byte size, with the guard
    // untouched.
    KRUAppendDecimal64(big.bytes, &big.pos, 1, 0, INT32_MAX, 1, 0, 0, INT32_MAX, big.size);
    EXPECT_EQ(big.pos, 8);
    EXPECT_TRUE(big.guardIntact());

    Buffer atEnd(8);
    atEnd.pos = 8;
    // With the position already at the size, nothing is written and the position stays at 8.
    KRUAppendHexa(atEnd.bytes, &atEnd.pos, 0xFF, 4, 0, 0, 1, 1, atEnd.size);
    EXPECT_EQ(atEnd.pos, 8);
    EXPECT_TRUE(atEnd.guardIntact());
}

TEST(KRUAppendInteger, CharOverloadsShareTheBuffer)
{
    // The char overloads append to one plain char array through the same position, so each append
    // starts where the previous one ended.
    char buf[32];
    int32_t pos = 0;
    KRUAppendString(buf, &pos, "n=", sizeof buf);
    KRUAppendDecimal(buf, &pos, 12, 0, 0, 0, 0, 0, 1, sizeof buf);
    KRUAppendChar(buf, &pos, ';', 1, sizeof buf);
    KRUAppendHexa(buf, &pos, 0x1F, 0, 0, 0, 1, 1, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(pos)), "n=12;0x1f");
}

}  // namespace
