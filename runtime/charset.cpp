// Charsets and multibyte encodings: the context's codecs and the whole-text charset converter.
//
// The codecs decode one character of byte text into a 16-bit unit (or encode one unit) at a
// position; they never read at or beyond len and never write at or beyond size, and every
// decoder call advances the position by at least one byte so that callers' loops end.
// The converter decodes a source charset into 16-bit units and encodes them into the target
// charset, one character at a time. In place, the source is first moved up in the buffer by
// the difference between the worst-case output size and its length, so that output written from
// the start never overtakes unread input. The code-page tables are constant data.
#include "runtime/charset.h"

#include "runtime/kru.h"

#include <bit>
#include <cstring>
#include <limits>

namespace {

// Windows-1252 bytes 0x80..0xFF; the five bytes the code page leaves undefined read as U+F702.
constexpr uint16_t kWindows1252Upper[128] = {
    0x20AC, 0xF702, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xF702, 0x017D, 0xF702,  // 88
    0xF702, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xF702, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Mac OS Roman bytes 0x80..0xFF.
constexpr uint16_t kMacRomanUpper[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Declared names and the charsets they give; compared without regard to case.
struct CharsetName {
    const char *name;
    int id;
};
constexpr CharsetName kCharsetNames[] = {
    {"ascii", KRNCharsetUTF8},      {"usascii", KRNCharsetUTF8},      {"utf-8", KRNCharsetUTF8},
    {"utf8", KRNCharsetUTF8},       {"iso-8859-1", KRNCharsetISOLatin1}, {"iso-latin-1", KRNCharsetISOLatin1},
    {"macintosh", KRNCharsetMacRoman}, {"macosroman", KRNCharsetMacRoman},
};

constexpr char kDeclarationKeyword[] = "charset=";

const uint16_t *codePageOf(int id)
{
    return id == KRNCharsetISOLatin1 ? kWindows1252Upper : id == KRNCharsetMacRoman ? kMacRomanUpper : nullptr;
}

bool isUtf16(int id)
{
    return id >= KRNCharsetUTF16BOM && id <= KRNCharsetUTF16Host;
}

int resolveHostOrder(int id)
{
    if (id != KRNCharsetUTF16Host) return id;
    return std::endian::native == std::endian::big ? KRNCharsetUTF16BE : KRNCharsetUTF16LE;
}

bool canDecode(int id)
{
    return id == KRNCharsetASCII || id == KRNCharsetUTF8 || isUtf16(id) || codePageOf(id) != nullptr;
}

int32_t clampSize(int64_t n)
{
    return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n);
}

// The worst-case output size, unclamped.
int64_t worstCaseSize(int32_t len, int fromId, int toId, int inPlace)
{
    int64_t n = len > 0 ? len : 0;
    int64_t u = n / 2;
    int64_t b = toId == KRNCharsetUTF16BOM ? 2 : 0;
    bool fromUtf16 = isUtf16(fromId);
    int64_t size = n;
    if (toId == KRNCharsetUTF8) {
        size = fromId == KRNCharsetUTF8 ? n : fromUtf16 ? (inPlace ? 5 * u + 5 : 3 * u + 3) : 3 * n;
    } else if (toId == KRNCharsetASCII) {
        size = fromUtf16 ? (n + 1) / 2 : n;
    } else if (isUtf16(toId)) {
        // Every target here may carry the 2-byte mark, single-byte sources included.
        size = fromId == KRNCharsetUTF8 ? (inPlace ? 3 * n + b : 2 * n + b) : fromUtf16 ? n + b : 2 * n + b;
    } else if (toId >= KRNCharsetISOLatin1) {
        size = fromUtf16 ? u + 1 : n;
    }
    return size;
}

// ---- Declaration scanner ----------------------------------------------------------------------

bool isNameByte(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A declaration at the line starting at p: "%" or "//", blanks or tabs, "charset=", the name.
bool declarationAt(const uint8_t *text, int32_t len, int32_t p, const uint8_t **name, int32_t *nameLen)
{
    if (p < len && text[p] == '%') p += 1;
    else if (p + 1 < len && text[p] == '/' && text[p + 1] == '/') p += 2;
    else return false;
    while (p < len && (text[p] == ' ' || text[p] == '\t')) p++;
    int32_t keyLen = static_cast<int32_t>(sizeof kDeclarationKeyword - 1);
    if (len - p < keyLen || std::memcmp(text + p, kDeclarationKeyword, static_cast<size_t>(keyLen)) != 0)
        return false;
    p += keyLen;
    int32_t start = p;
    while (p < len && isNameByte(text[p])) p++;
    if (name) *name = text + start;
    if (nameLen) *nameLen = p - start;
    return true;
}

// The position after the line end ("\n", "\r" or "\r\n") of the line starting at p, len at the end.
int32_t nextLine(const uint8_t *text, int32_t len, int32_t p)
{
    while (p < len && text[p] != '\n' && text[p] != '\r') p++;
    if (p + 1 < len && text[p] == '\r' && text[p + 1] == '\n') return p + 2;
    return p < len ? p + 1 : p;
}

// ---- Converter: one character in, one character out -------------------------------------------

struct Source {
    const uint8_t *text;
    int32_t len;
    int32_t pos;
    int id;
    bool littleEndian;
};

uint16_t decodeNext(Source &s)
{
    const uint8_t *t = s.text;
    int32_t p = s.pos;
    if (isUtf16(s.id)) {
        uint8_t a = t[p], b = t[p + 1];  // the caller guarantees two bytes
        s.pos += 2;
        return static_cast<uint16_t>(s.littleEndian ? (b << 8) | a : (a << 8) | b);
    }
    uint8_t b0 = t[p];
    s.pos++;
    if (s.id == KRNCharsetASCII) return b0 & 0x7F;
    if (s.id == KRNCharsetUTF8) {
        if (b0 < 0x80) return b0;
        if ((b0 & 0xE0) == 0xC0 && p + 1 < s.len && (t[p + 1] & 0xC0) == 0x80) {
            s.pos = p + 2;
            return static_cast<uint16_t>(((b0 & 0x1F) << 6) | (t[p + 1] & 0x3F));
        }
        if ((b0 & 0xF0) == 0xE0 && p + 2 < s.len && (t[p + 1] & 0xC0) == 0x80 && (t[p + 2] & 0xC0) == 0x80) {
            s.pos = p + 3;
            return static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((t[p + 1] & 0x3F) << 6) | (t[p + 2] & 0x3F));
        }
        return 0;
    }
    return b0 < 0x80 ? b0 : codePageOf(s.id)[b0 - 0x80];
}

bool sourceHasMore(const Source &s)
{
    return isUtf16(s.id) ? s.pos + 1 < s.len : s.pos < s.len;
}

// Writes (or with dst null only counts) the bytes of one unit in the target charset.
void encodeUnit(uint16_t u, int toId, uint8_t replacement, uint8_t *dst, int32_t *n)
{
    uint8_t bytes[3];
    int count = 0;
    if (toId == KRNCharsetASCII) {
        if (u < 0x80) bytes[count++] = static_cast<uint8_t>(u);
        else if (replacement) bytes[count++] = replacement;
    } else if (toId == KRNCharsetUTF8) {
        int32_t k = 0;
        KRUAppendUtf(bytes, &k, u, 3);
        count = k;
    } else if (toId == KRNCharsetUTF16BOM || toId == KRNCharsetUTF16BE) {
        bytes[count++] = static_cast<uint8_t>(u >> 8);
        bytes[count++] = static_cast<uint8_t>(u);
    } else if (toId == KRNCharsetUTF16LE) {
        bytes[count++] = static_cast<uint8_t>(u);
        bytes[count++] = static_cast<uint8_t>(u >> 8);
    } else if (const uint16_t *page = codePageOf(toId)) {
        if (u < 0x80) {
            bytes[count++] = static_cast<uint8_t>(u);
        } else {
            int i = 0;
            while (i < 128 && page[i] != u) i++;
            if (i < 128) bytes[count++] = static_cast<uint8_t>(0x80 + i);
            else if (replacement) bytes[count++] = replacement;
        }
    }
    if (dst) std::memcpy(dst + *n, bytes, static_cast<size_t>(count));
    *n += count;
}

}  // namespace

// ---- Codecs -------------------------------------------------------------------------------------

int decodeBOMUtf8(const uint8_t *text, int32_t len)
{
    return (text && len >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) ? 3 : 0;
}

int decodeMBUtf8(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len)
{
    return KRNUtilDecodeUtf8(text, len, pos, unit);
}

// Double-byte codes are kept as they are (lead byte x 256 + trail byte). A lead byte without
// its trail byte at the end of the text gives the unit 0 and 0, after one byte.
static int decodeDoubleByte(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len)
{
    int32_t p = *pos;
    if (p < 0 || p >= len) {
        *unit = 0;
        if (p < len) *pos = p + 1;
        return 0;
    }
    uint8_t b0 = text[p];
    if (b0 < 0x80) {
        *unit = b0;
        *pos = p + 1;
        return 1;
    }
    if (p + 1 < len) {
        *unit = static_cast<uint16_t>((b0 << 8) | text[p + 1]);
        *pos = p + 2;
        return 1;
    }
    *unit = 0;
    *pos = p + 1;
    return 0;
}

int decodeMBShiftJIS(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len)
{
    return decodeDoubleByte(text, unit, pos, len);
}

int decodeMBCNGB(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len)
{
    return decodeDoubleByte(text, unit, pos, len);
}

int encodeMBUtf8(uint16_t unit, uint8_t *buf, int32_t *pos, int32_t size)
{
    int32_t before = *pos;
    KRUAppendUtf(buf, pos, unit, size);
    return *pos != before ? 1 : 0;
}

int encodeMBShiftJIS(uint16_t unit, uint8_t *buf, int32_t *pos, int32_t size)
{
    int32_t p = *pos;
    if (p < 0) return 0;
    if (unit > 0x7F) {
        if (static_cast<int64_t>(p) + 1 >= size) return 0;
        buf[p] = static_cast<uint8_t>(unit >> 8);
        buf[p + 1] = static_cast<uint8_t>(unit);
        *pos = p + 2;
        return 1;
    }
    if (p >= size) return 0;
    buf[p] = static_cast<uint8_t>(unit);
    *pos = p + 1;
    return 1;
}

// ---- Declarations -------------------------------------------------------------------------------

int KRNFindCharsetName(const uint8_t *text, int32_t len, const uint8_t **name, int32_t *nameLen)
{
    if (!text || len <= 0) return 0;
    int32_t p = decodeBOMUtf8(text, len);
    for (int line = 0; line < 2 && p < len; line++) {
        if (declarationAt(text, len, p, name, nameLen)) return 1;
        p = nextLine(text, len, p);
    }
    return 0;
}

int FindCharset(const uint8_t *text, int32_t len)
{
    const uint8_t *name = nullptr;
    int32_t nameLen = 0;
    if (!KRNFindCharsetName(text, len, &name, &nameLen)) return KRNCharsetNone;
    for (const CharsetName &c : kCharsetNames)
        if (KRUAreStringsEqual(reinterpret_cast<const char *>(name), nameLen, c.name, -1, 1)) return c.id;
    return KRNCharsetUnknown;
}

int KRNConversionRequired(const uint8_t *text, int32_t len)
{
    int id = FindCharset(text, len);
    return (id == KRNCharsetNone || id == KRNCharsetASCII || id == KRNCharsetUTF8) ? 0 : 1;
}

int32_t KRNConversionMaxSize(const uint8_t *text, int32_t len)
{
    return CharsetConvertMaxSize(len, FindCharset(text, len), KRNCharsetUTF8, 1);
}

int KRNConvertCharset(struct KRNContext *, uint8_t *buf, int32_t bufSize, int32_t *len, void *)
{
    if (!buf || !len || *len <= 0) return KRNCharsetOK;
    int id = FindCharset(buf, *len);
    if (id == KRNCharsetUnknown) return KRNCharsetErrUnknown;
    if (id == KRNCharsetNone || id == KRNCharsetASCII || id == KRNCharsetUTF8) return KRNCharsetOK;
    if (worstCaseSize(*len, id, KRNCharsetUTF8, 1) > bufSize) return KRNCharsetErrDataStackOverflow;
    return CharsetConvert(buf, *len, id, buf, len, KRNCharsetUTF8, 0);
}

// ---- Conversion ---------------------------------------------------------------------------------

int32_t CharsetConvertMaxSize(int32_t len, int fromId, int toId, int inPlace)
{
    return clampSize(worstCaseSize(len, fromId, toId, inPlace));
}

int CharsetConvert(const uint8_t *src, int32_t srcLen, int fromId, uint8_t *dst, int32_t *dstLen, int toId,
                   uint8_t replacement)
{
    int32_t n = 0;
    fromId = resolveHostOrder(fromId);
    toId = resolveHostOrder(toId);
    if (!src || srcLen < 0 || !canDecode(fromId)) {
        if (dstLen) *dstLen = 0;
        return 0;
    }
    // Outputs that a 32-bit length cannot hold are refused.
    int64_t room = worstCaseSize(srcLen, fromId, toId, dst == src ? 1 : 0);
    if (room > std::numeric_limits<int32_t>::max()) {
        if (dstLen) *dstLen = 0;
        return KRNCharsetErrDataStackOverflow;
    }
    if (dst && dst == src) {
        if (room > srcLen) {
            std::memmove(dst + (room - srcLen), src, static_cast<size_t>(srcLen));
            src = dst + (room - srcLen);
        }
    }
    Source s{src, srcLen, 0, fromId, fromId == KRNCharsetUTF16LE};
    // A UTF-16 text with byte-order mark says its order with the mark; the mark is not text.
    if (fromId == KRNCharsetUTF16BOM && srcLen >= 2) {
        if (src[0] == 0xFE && src[1] == 0xFF) s.pos = 2;
        else if (src[0] == 0xFF && src[1] == 0xFE) s.pos = 2, s.littleEndian = true;
    }
    if (toId == KRNCharsetUTF16BOM) {
        if (dst) dst[0] = 0xFE, dst[1] = 0xFF;
        n = 2;
    }
    while (sourceHasMore(s)) encodeUnit(decodeNext(s), toId, replacement, dst, &n);
    if (dstLen) *dstLen = n;
    return 0;
}
