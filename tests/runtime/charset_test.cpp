// Charsets: the multibyte codecs, charset declarations and the charset converter.
#include "runtime/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a string of exactly n bytes, so embedded zero bytes are kept.
std::string str(const uint8_t *p, int32_t n)
{
    return std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
}

// An exact-size heap copy, so that any read past the end is caught by the address sanitizer.
struct Exact {
    uint8_t *p;
    int32_t n;
    // An empty text still gets a 1-byte block, because malloc(0) may return null. n stays 0, so no
    // byte counts as readable.
    explicit Exact(const std::string &s)
        : p(static_cast<uint8_t *>(std::malloc(s.empty() ? 1 : s.size()))), n(static_cast<int32_t>(s.size()))
    {
        std::memcpy(p, s.data(), s.size());
    }
    ~Exact() { std::free(p); }
    // Copying is deleted because two copies would free the same block.
    Exact(const Exact &) = delete;
    Exact &operator=(const Exact &) = delete;
};

// ---- Codecs -------------------------------------------------------------------------------------

TEST(CharsetCodecs, ByteOrderMark)
{
    EXPECT_EQ(decodeBOMUtf8(reinterpret_cast<const uint8_t *>("\xEF\xBB\xBFx"), 4), 3);
    EXPECT_EQ(decodeBOMUtf8(reinterpret_cast<const uint8_t *>("\xEF\xBB\xBF"), 3), 3);
    // The mark is counted only when all three bytes lie within the given length: the same bytes
    // with length 2 give 0.
    EXPECT_EQ(decodeBOMUtf8(reinterpret_cast<const uint8_t *>("\xEF\xBB\xBF"), 2), 0);
    EXPECT_EQ(decodeBOMUtf8(reinterpret_cast<const uint8_t *>("abc"), 3), 0);

    // These assignments check at compile time that each codec matches its function-pointer type.
    KRNBOMDecoderFn bom = decodeBOMUtf8;
    KRNMBDecoderFn decoders[] = {decodeMBUtf8, decodeMBShiftJIS, decodeMBCNGB};
    KRNMBEncoderFn encoders[] = {encodeMBUtf8, encodeMBShiftJIS};
    EXPECT_NE(bom, nullptr);
    EXPECT_NE(decoders[2], nullptr);
    EXPECT_NE(encoders[1], nullptr);
}

// fn is called on text[0..len) starting at position 0; unit and advance are the expected decoded
// unit and the expected new position.
struct DecodeCase {
    KRNMBDecoderFn fn;
    const char *text;
    int32_t len;
    uint16_t unit;
    int32_t advance;
};

TEST(CharsetCodecs, Decoders)
{
    // A stray or cut-off sequence yields unit 0 and advances exactly one byte. This holds for a
    // lone UTF-8 continuation byte and for the first two bytes of a three-byte sequence.
    const DecodeCase cases[] = {
        {decodeMBShiftJIS, "\x88\x9F", 2, 0x889F, 2},
        {decodeMBShiftJIS, "A\x88", 2, 'A', 1},
        {decodeMBShiftJIS, "\x88", 1, 0, 1},  // lead byte at the end: not read past the text
        {decodeMBCNGB, "\xB0\xA1", 2, 0xB0A1, 2},
        {decodeMBCNGB, "\xB0", 1, 0, 1},
        {decodeMBUtf8, "\xC3\xA9", 2, 0xE9, 2},
        {decodeMBUtf8, "\xA9", 1, 0, 1},
        {decodeMBUtf8, "\xE2\x82", 2, 0, 1},
    };
    for (const DecodeCase &c : cases) {
        Exact t(std::string(c.text, static_cast<size_t>(c.len)));
        int32_t pos = 0;
        // 0xFFFF is the starting value, so a decoder that never writes unit fails the rows that
        // expect 0.
        uint16_t unit = 0xFFFF;
        c.fn(t.p, &unit, &pos, t.n);
        EXPECT_EQ(unit, c.unit) << c.text;
        EXPECT_EQ(pos, c.advance) << c.text;
    }
}

TEST(CharsetCodecs, DecoderLoopsEnd)
{
    // Every call advances: a caller's "while (pos < len)" loop always ends.
    Exact t("a\x88\x9F" "b\x88");
    for (KRNMBDecoderFn fn : {decodeMBShiftJIS, decodeMBCNGB, decodeMBUtf8}) {
        int32_t pos = 0;
        int calls = 0;
        uint16_t unit;
        // The limit of 10 calls stops a decoder that never advances. The checks then show that the
        // loop ended exactly at the length, in at most one call per byte.
        while (pos < t.n && calls < 10) {
            fn(t.p, &unit, &pos, t.n);
            calls++;
        }
        EXPECT_EQ(pos, t.n);
        EXPECT_LE(calls, t.n);
    }
}

TEST(CharsetCodecs, Encoders)
{
    uint8_t buf[8];
    int32_t pos = 0;
    // Encoders return 1 when the unit was written and 0 when it does not fit, and pos is left
    // unchanged on 0.
    EXPECT_EQ(encodeMBShiftJIS(0x889F, buf, &pos, 8), 1);
    EXPECT_EQ(encodeMBShiftJIS('A', buf, &pos, 8), 1);
    EXPECT_EQ(str(buf, pos), "\x88\x9F" "A");
    pos = 7;
    EXPECT_EQ(encodeMBShiftJIS(0x889F, buf, &pos, 8), 0);  // two bytes do not fit
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(encodeMBShiftJIS('A', buf, &pos, 8), 1);
    EXPECT_EQ(encodeMBShiftJIS('A', buf, &pos, 8), 0);
    EXPECT_EQ(pos, 8);

    pos = 0;
    // The UTF-8 encoder asks for three free bytes for any unit, even one that takes a single byte,
    // so 'A' at position 6 of 8 is refused.
    EXPECT_EQ(encodeMBUtf8(0x20AC, buf, &pos, 8), 1);
    EXPECT_EQ(str(buf, pos), "\xE2\x82\xAC");
    pos = 6;
    EXPECT_EQ(encodeMBUtf8('A', buf, &pos, 8), 0);  // fewer than three bytes of room: nothing written
    EXPECT_EQ(pos, 6);
}

// ---- Declarations ---------------------------------------------------------------------------------

struct DeclCase {
    const char *text;
    int id;
    const char *name;  // null when no declaration is found
};

TEST(CharsetDeclaration, FindCharset)
{
    // The rows show the rules. Only the first two lines are searched, and LF, CR and CR LF each
    // end one line. The comment sign must start the line, and no spaces may surround '='. ascii
    // and usascii give the UTF-8 id. An unrecognised or empty name gives the unknown id but is
    // still reported. A leading mark is skipped and is not counted as a line.
    const DeclCase cases[] = {
        {"% charset=macintosh\nx=1;\n", KRNCharsetMacRoman, "macintosh"},
        {"// charset=MacOSRoman\n", KRNCharsetMacRoman, "MacOSRoman"},
        {"%charset=iso-8859-1", KRNCharsetISOLatin1, "iso-8859-1"},
        {"%\t \tcharset=ISO-Latin-1;rest", KRNCharsetISOLatin1, "ISO-Latin-1"},
        {"x = 1;\n% charset=utf-8\n", KRNCharsetUTF8, "utf-8"},      // second line
        {"x = 1;\r\n% charset=utf8\r\n", KRNCharsetUTF8, "utf8"},    // CR LF is one line end
        {"x = 1;\ry = 2;\n% charset=utf8\n", KRNCharsetNone, nullptr},  // third line: not seen
        {"a\n\n% charset=utf8\n", KRNCharsetNone, nullptr},
        {"% Charset=utf8\n", KRNCharsetNone, nullptr},             // the keyword is case-sensitive
        {"% charset = utf8\n", KRNCharsetNone, nullptr},
        {" % charset=utf8\n", KRNCharsetNone, nullptr},            // the comment starts the line
        {"/ charset=utf8\n", KRNCharsetNone, nullptr},
        {"% charset=ascii", KRNCharsetUTF8, "ascii"},
        {"% charset=usascii", KRNCharsetUTF8, "usascii"},
        {"% charset=koi8-r\n", KRNCharsetUnknown, "koi8-r"},
        {"% charset=\n", KRNCharsetUnknown, ""},
        {"\xEF\xBB\xBF% charset=macintosh\n", KRNCharsetMacRoman, "macintosh"},  // mark before it
        {"\xEF\xBB\xBFx\n% charset=macintosh\n", KRNCharsetMacRoman, "macintosh"},
        {"", KRNCharsetNone, nullptr},
        {"% charset", KRNCharsetNone, nullptr},
    };
    for (const DeclCase &c : cases) {
        Exact t(c.text);
        // FindCharset returns the id, and KRNFindCharsetName returns the name's bytes and length.
        // The name is compared only when both the call and the row report one.
        EXPECT_EQ(FindCharset(t.p, t.n), c.id) << c.text;
        const uint8_t *name = nullptr;
        int32_t nameLen = -1;
        int found = KRNFindCharsetName(t.p, t.n, &name, &nameLen);
        EXPECT_EQ(found, c.name ? 1 : 0) << c.text;
        if (found && c.name) {
            EXPECT_EQ(str(name, nameLen), c.name);
        }
    }
}

TEST(CharsetDeclaration, ConversionRequiredAndMaxSize)
{
    struct Case {
        const char *text;
        int required;
    };
    // A conversion is required for any declared charset other than UTF-8 or its ascii aliases, an
    // unrecognised one included. A text without a declaration needs none.
    const Case cases[] = {
        {"x=1;", 0}, {"% charset=utf-8\n", 0}, {"% charset=ascii\n", 0},
        {"% charset=macintosh\n", 1}, {"% charset=iso-8859-1\n", 1}, {"% charset=ebcdic\n", 1},
    };
    for (const Case &c : cases) {
        Exact t(c.text);
        EXPECT_EQ(KRNConversionRequired(t.p, t.n), c.required) << c.text;
    }
    Exact mac("% charset=macintosh\n\x80");
    // The worst case counts three output bytes for every byte of the text, the declaration line
    // included. A UTF-8 text keeps its length.
    EXPECT_EQ(KRNConversionMaxSize(mac.p, mac.n), 3 * mac.n);
    Exact utf("% charset=utf8\n\xC3\x84");
    EXPECT_EQ(KRNConversionMaxSize(utf.p, utf.n), utf.n);
}

// ---- Conversion -----------------------------------------------------------------------------------

TEST(CharsetConvert, MaxSizeTable)
{
    struct Case {
        int32_t len;
        int from, to, inPlace;
        int32_t expected;
    };
    // As the existing row comments read, with u = len/2 rounded down, 100 bytes from 5 to 3 give
    // 5*50+5 = 255, and 101 bytes from 6 give 3*50+3 = 153. Lengths of 0 or below give 0.
    const Case cases[] = {
        {100, 3, 3, 1, 100},
        {100, 5, 3, 1, 255}, {101, 6, 3, 0, 153},  // 5u + 5, 3u + 3
        {100, 9, 3, 1, 300}, {100, 0, 3, 0, 300},
        {100, 4, 2, 0, 50},  {101, 7, 2, 0, 51},  {100, 8, 2, 0, 100},
        {100, 3, 5, 1, 300}, {100, 3, 4, 0, 202},  // the mark counts for target 4
        {100, 6, 5, 0, 100}, {100, 5, 4, 0, 102},
        {100, 8, 6, 0, 200}, {100, 9, 4, 0, 202},
        {100, 5, 8, 0, 51},  {100, 3, 9, 0, 100},
        {100, 3, 0, 0, 100}, {100, 3, 1, 0, 100},
        {1000, 9, 3, 1, 3000},
        {0, 9, 3, 1, 0},     {-5, 9, 3, 1, 0},
        {2000000000, 9, 3, 1, INT32_MAX},  // saturates instead of wrapping
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharsetConvertMaxSize(c.len, c.from, c.to, c.inPlace), c.expected)
            << c.len << " " << c.from << "->" << c.to;
}

// Runs CharsetConvert twice. The first run has a null output and only measures. The second writes
// into a buffer one byte longer than the out-of-place bound; the extra byte keeps the vector
// nonempty when that bound is 0. The two lengths must agree and stay within the bound.
std::string convert(const std::string &src, int from, int to, uint8_t replacement = 0)
{
    Exact s(src);
    int32_t measured = -1;
    CharsetConvert(s.p, s.n, from, nullptr, &measured, to, replacement);
    std::vector<uint8_t> out(static_cast<size_t>(CharsetConvertMaxSize(s.n, from, to, 0)) + 1);
    int32_t n = -1;
    CharsetConvert(s.p, s.n, from, out.data(), &n, to, replacement);
    EXPECT_EQ(measured, n) << "measuring must count what converting writes";
    EXPECT_LE(n, CharsetConvertMaxSize(s.n, from, to, 0));
    return str(out.data(), n);
}

TEST(CharsetConvert, CodePagesToUtf8)
{
    struct Case {
        const char *src;
        int from;
        const char *utf8;
    };
    const Case cases[] = {
        {"\xC5", 8, "\xC3\x85"},          // U+00C5
        {"\x9F", 8, "\xC5\xB8"},          // U+0178
        {"\x81", 8, "\xEF\x9C\x82"},      // undefined: U+F702
        {"\x80", 8, "\xE2\x82\xAC"},      // euro sign
        {"\x80", 9, "\xC3\x84"},          // Mac OS Roman: U+00C4
        {"\xDB", 9, "\xE2\x82\xAC"},
        {"\xF0", 9, "\xEF\xA3\xBF"},      // U+F8FF
        {"\xFF", 9, "\xCB\x87"},
        {"abc\xA5", 9, "abc\xE2\x80\xA2"},
        {"a\xE9", 2, "ai"},               // ASCII keeps the low 7 bits
    };
    for (const Case &c : cases) EXPECT_EQ(convert(c.src, c.from, KRNCharsetUTF8), c.utf8) << c.src;
}

// Each byte that starts no complete sequence becomes one unit 0 in the target, so the cut-off pair
// E2 82 gives two zero units.
TEST(CharsetConvert, Utf8Decoding)
{
    // Invalid bytes become the unit 0.
    EXPECT_EQ(convert("a\xFF" "b", 3, 5), std::string("\0a\0\0\0b", 6));
    EXPECT_EQ(convert("\xC3", 3, 5), std::string("\0\0", 2));
    EXPECT_EQ(convert("\xE2\x82\xAC", 3, 6), "\xAC\x20");
    EXPECT_EQ(convert("\xE2\x82", 3, 6), std::string("\0\0\0\0", 4));
    EXPECT_EQ(convert("\xC3\xA9", 3, 3), "\xC3\xA9");
}

TEST(CharsetConvert, Utf16)
{
    EXPECT_EQ(convert(std::string("\0A\x20\xAC", 4), 5, 3), "A\xE2\x82\xAC");
    EXPECT_EQ(convert(std::string("A\0\xAC\x20", 4), 6, 3), "A\xE2\x82\xAC");
    EXPECT_EQ(convert(std::string("A\0B", 3), 6, 3), "A");  // a last odd byte is dropped
    EXPECT_EQ(convert(std::string("\0A", 2), 5, 6), std::string("A\0", 2));
    // Target 4 writes FE FF first and then big-endian units, even for an empty source.
    EXPECT_EQ(convert("AB", 3, 4), std::string("\xFE\xFF\0A\0B", 6));
    EXPECT_EQ(convert("", 8, 4), "\xFE\xFF");
    // Source with mark: the mark gives the order and is not text.
    EXPECT_EQ(convert(std::string("\xFE\xFF\0A", 4), 4, 3), "A");
    EXPECT_EQ(convert(std::string("\xFF\xFE" "A\0", 4), 4, 3), "A");
    // Without a mark, source 4 is read big-endian.
    EXPECT_EQ(convert(std::string("\0A", 2), 4, 3), "A");
    // The host order resolves to one of the two.
    std::string host = convert("A", 3, 7);
    EXPECT_TRUE(host == std::string("A\0", 2) || host == std::string("\0A", 2));
}

TEST(CharsetConvert, EncodingWithReplacement)
{
    // A unit the target cannot hold becomes the replacement byte, or is dropped when the
    // replacement is 0. Ids 0 and 307 on either side produce an empty result.
    EXPECT_EQ(convert("\xC3\x84\xE2\x82\xAC!", 3, 2, '?'), "?" "?!");
    EXPECT_EQ(convert("\xC3\x84\xE2\x82\xAC!", 3, 2, 0), "!");
    EXPECT_EQ(convert("\xC3\x84\xE2\x82\xAC\xE4\xB8\x80", 3, 9, '?'), "\x80\xDB?");
    EXPECT_EQ(convert("\xC5\xB8\xE4\xB8\x80", 3, 8, 0), "\x9F");
    EXPECT_EQ(convert("\xEF\x9C\x82", 3, 8, 0), "\x81");  // the first match wins
    EXPECT_EQ(convert("abc", 3, 0), "");
    EXPECT_EQ(convert("abc", 0, 3), "");
    EXPECT_EQ(convert("abc", 307, 3), "");
}

TEST(CharsetConvert, RoundTripsThroughCodePages)
{
    // Every byte value except 0, and except the four bytes the test leaves out for ISO Latin 1,
    // must come back unchanged through UTF-8 and through UTF-16LE.
    for (int id : {KRNCharsetISOLatin1, KRNCharsetMacRoman}) {
        std::string all;
        for (int b = 1; b < 256; b++)
            if (!(id == KRNCharsetISOLatin1 && (b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)))
                all += static_cast<char>(b);
        std::string utf8 = convert(all, id, KRNCharsetUTF8);
        EXPECT_EQ(convert(utf8, KRNCharsetUTF8, id), all) << id;
        std::string utf16 = convert(all, id, KRNCharsetUTF16LE);
        EXPECT_EQ(convert(utf16, KRNCharsetUTF16LE, id), all) << id;
    }
}

TEST(CharsetConvert, InPlaceNeverOvertakesInput)
{
    // Every source and target pair, in place in a buffer of exactly the worst-case size (or the
    // source's size when the output is never longer).
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC x";
    const int ids[] = {2, 3, 4, 5, 6, 8, 9};
    for (int mid : ids) {
        std::string source = convert(text, KRNCharsetUTF8, mid, '?');
        for (int to : ids) {
            std::string expected = convert(source, mid, to, '?');
            int32_t n = static_cast<int32_t>(source.size());
            // The room is the in-place worst case, raised to the source length so that a
            // conversion that shrinks still has every source byte in the buffer.
            int32_t room = std::max(CharsetConvertMaxSize(n, mid, to, 1), n);
            auto *buf = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(room)));
            std::memcpy(buf, source.data(), source.size());
            int32_t len = -1;
            // Source and target are the same buffer, and the result must equal the out-of-place
            // conversion of the same bytes.
            CharsetConvert(buf, n, mid, buf, &len, to, '?');
            EXPECT_EQ(str(buf, len), expected) << mid << "->" << to;
            std::free(buf);
        }
    }
}

TEST(CharsetConvert, RefusesOutputsBeyondA32BitLength)
{
    // Refused before any byte is read: the worst case of 3 bytes per byte exceeds 2^31 - 1.
    uint8_t one = 0x80;
    int32_t n = -1;
    // Only one byte of real memory backs a length of 1e9. The bound of 3e9 exceeds INT32_MAX, so
    // the call returns 3 and sets n to 0.
    EXPECT_EQ(CharsetConvert(&one, 1000000000, KRNCharsetMacRoman, nullptr, &n, KRNCharsetUTF8, 0), 3);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(CharsetConvertMaxSize(1000000000, KRNCharsetMacRoman, KRNCharsetUTF8, 1), INT32_MAX);
}

// ---- The "+convertcharset" hook ---------------------------------------------------------------------

TEST(CharsetHook, ConvertsInPlace)
{
    std::string text = "% charset=macintosh\nx = '\x80';\n";
    int32_t len = static_cast<int32_t>(text.size());
    // The buffer holds three times the text, which is the room the hook demands. The declaration
    // stays as it is, and only the 0x80 byte turns into the two bytes shown below.
    std::vector<uint8_t> buf(static_cast<size_t>(3 * len));
    std::memcpy(buf.data(), text.data(), text.size());
    EXPECT_EQ(KRNConvertCharset(nullptr, buf.data(), 3 * len, &len, nullptr), 0);
    EXPECT_EQ(str(buf.data(), len), "% charset=macintosh\nx = '\xC3\x84';\n");
}

TEST(CharsetHook, ResultCodes)
{
    std::string mac = "% charset=macintosh\n\x80";
    std::vector<uint8_t> buf(4000);
    // Copies t into the shared buffer, sets len to its size and calls the hook with the given
    // room; len is both input and output.
    auto run = [&](const std::string &t, int32_t bufSize, int32_t *len) {
        std::memcpy(buf.data(), t.data(), t.size());
        *len = static_cast<int32_t>(t.size());
        return KRNConvertCharset(nullptr, buf.data(), bufSize, len);
    };
    int32_t len = 0;
    // The room needed is three bytes for each byte of the whole text, declaration included.
    int32_t need = 3 * static_cast<int32_t>(mac.size());
    EXPECT_EQ(run(mac, need - 1, &len), 3);  // too small for the worst case: nothing changes
    EXPECT_EQ(len, static_cast<int32_t>(mac.size()));
    EXPECT_EQ(str(buf.data(), len), mac);
    EXPECT_EQ(run(mac, need, &len), 0);
    // An unrecognised charset name returns 307.
    EXPECT_EQ(run("% charset=klingon\n\x80", 4000, &len), 307);
    EXPECT_EQ(run("% charset=utf-8\n\xC3\x84", 4, &len), 0);  // nothing to do
    // 18 is the unchanged length: 16 bytes of declaration and 2 of text.
    EXPECT_EQ(len, 18);
    EXPECT_EQ(run("no declaration \x80", 4, &len), 0);
    EXPECT_EQ(str(buf.data(), len), "no declaration \x80");

    // 1000 Mac OS Roman bytes converted in place need 3000 bytes.
    std::string big = "%charset=macintosh\n" + std::string(981, '\x80');
    ASSERT_EQ(big.size(), 1000u);
    EXPECT_EQ(run(big, 2999, &len), 3);
    EXPECT_EQ(run(big, 3000, &len), 0);
    // The 19 declaration bytes stay, and each of the 981 bytes becomes two UTF-8 bytes: 19 + 1962
    // = 1981.
    EXPECT_EQ(len, 19 + 981 * 2);
}

}  // namespace
