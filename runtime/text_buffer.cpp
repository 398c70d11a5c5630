// Text buffers: bounded appenders, name comparison and integer formatting.
//
// A text buffer is (bytes, position, size) owned by the caller. Every appender writes at the
// position and advances it, and never writes at or beyond size; a text that does not fit is cut.
// The string appenders keep the last byte free (room for the caller's NUL); the character and
// integer appenders may fill the buffer to its end. Nothing here allocates or keeps state.
#include "runtime/kru.h"

#include <cmath>
#include <cstring>

namespace {

inline uint8_t foldAscii(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

inline bool textEnded(const char *s, int32_t len, int32_t i)
{
    return len >= 0 ? i >= len : s[i] == 0;
}

// Writes one byte when the position is below limit.
inline void putByte(uint8_t *buf, int32_t *pos, uint8_t c, int32_t limit)
{
    if (*pos >= 0 && *pos < limit) buf[(*pos)++] = c;
}

// Writes count copies of c, stopping at limit; count may exceed the int32 range.
void putRun(uint8_t *buf, int32_t *pos, uint8_t c, int64_t count, int32_t limit)
{
    if (*pos < 0) return;
    int64_t room = static_cast<int64_t>(limit) - *pos;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memset(buf + *pos, c, static_cast<size_t>(count));
    *pos += static_cast<int32_t>(count);
}

// The shared layout of every integer appender: padding, sign, prefix, leading zeros, digits.
struct IntegerLayout {
    uint64_t magnitude;
    unsigned base;
    bool upper;
    char sign;           // 0: none
    const char *prefix;  // "" when none
    int32_t minDigits;   // digit count asked for (leading zeros fill up to it)
    bool extraZero;      // one more leading zero counted (octal and binary alternate forms)
    int32_t width;
    bool leftAlign;
};

// Lays out n digits (least significant first) with the layout's sign, prefix and padding.
uint8_t *appendDigits(uint8_t *buf, int32_t *pos, const char *digits, int32_t n, const IntegerLayout &l,
                      int32_t size)
{
    int64_t count = n > l.minDigits ? n : l.minDigits;
    if (l.extraZero) count++;
    int64_t prefixLen = static_cast<int64_t>(std::strlen(l.prefix));
    int64_t total = count + (l.sign ? 1 : 0) + prefixLen;

    if (!l.leftAlign && l.width > total) putRun(buf, pos, ' ', l.width - total, size);
    if (l.sign) putByte(buf, pos, static_cast<uint8_t>(l.sign), size);
    for (const char *p = l.prefix; *p; p++) putByte(buf, pos, static_cast<uint8_t>(*p), size);
    putRun(buf, pos, '0', count - n, size);
    while (n > 0) putByte(buf, pos, static_cast<uint8_t>(digits[--n]), size);
    if (l.leftAlign && l.width > total) putRun(buf, pos, ' ', l.width - total, size);
    return buf;
}

uint8_t *appendInteger(uint8_t *buf, int32_t *pos, const IntegerLayout &l, int32_t size)
{
    char digits[64];
    int32_t n = 0;
    for (uint64_t m = l.magnitude; m != 0; m /= l.base) {
        unsigned d = static_cast<unsigned>(m % l.base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : (l.upper ? 'A' : 'a') + (d - 10));
    }
    return appendDigits(buf, pos, digits, n, l, size);
}

uint8_t *appendDecimal(uint8_t *buf, int32_t *pos, uint64_t magnitude, bool negative, int32_t width,
                       int leftAlign, int plus, int space, int32_t minDigits, int32_t size)
{
    char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    IntegerLayout l{magnitude, 10, false, sign, "", minDigits, false, width, leftAlign != 0};
    return appendInteger(buf, pos, l, size);
}

uint8_t *appendHexa(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign, int upper,
                    int alternate, int32_t minDigits, int32_t size)
{
    const char *prefix = (alternate && value != 0) ? "0x" : "";
    IntegerLayout l{value, 16, upper != 0, 0, prefix, minDigits, false, width, leftAlign != 0};
    return appendInteger(buf, pos, l, size);
}

// Alternate octal has exactly one leading zero: counted as a digit when no digit count is asked
// for, else written as a prefix in front of values that have more than one digit.
uint8_t *appendOctal(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign, int alternate,
                     int32_t minDigits, int32_t size)
{
    bool alt = alternate && value != 0;
    bool extraZero = alt && minDigits <= 0;
    const char *prefix = (alt && !extraZero && value > 7) ? "0" : "";
    IntegerLayout l{value, 8, false, 0, prefix, minDigits, extraZero, width, leftAlign != 0};
    return appendInteger(buf, pos, l, size);
}

}  // namespace

// ---- Strings --------------------------------------------------------------------------------

int32_t KRUStringLength(const char *s)
{
    if (!s) return 0;
    int32_t n = 0;
    while (s[n]) n++;
    return n;
}

char *KRUStringCopy(char *dst, int32_t dstSize, const char *src, int32_t srcLen)
{
    if (dstSize <= 0) return dst;
    if (srcLen < 0) srcLen = KRUStringLength(src);
    int32_t n = srcLen < dstSize ? srcLen : dstSize;
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
    if (n < dstSize) dst[n] = 0;
    return dst;
}

int KRUAreStringsEqual(const char *a, int32_t lenA, const char *b, int32_t lenB, int ignoreCase)
{
    if (lenA >= 0 && lenB >= 0 && lenA != lenB) return 0;
    for (int32_t i = 0;; i++) {
        bool endA = textEnded(a, lenA, i), endB = textEnded(b, lenB, i);
        if (endA || endB) return endA == endB ? 1 : 0;
        uint8_t ca = static_cast<uint8_t>(a[i]), cb = static_cast<uint8_t>(b[i]);
        if (ignoreCase) {
            ca = foldAscii(ca);
            cb = foldAscii(cb);
        }
        if (ca != cb) return 0;
    }
}

int KRUHasSuffix(const char *name, int32_t len, const char *suffixList, int ignoreCase)
{
    if (!name || !suffixList) return 0;
    if (len < 0) len = KRUStringLength(name);
    int32_t dot = len - 1;
    while (dot >= 0 && name[dot] != '.') dot--;
    if (dot < 0) return 0;
    for (const char *s = suffixList; *s; s += KRUStringLength(s) + 1)
        if (KRUAreStringsEqual(name + dot + 1, len - dot - 1, s, -1, ignoreCase)) return 1;
    return 0;
}

int32_t KRUFindSubstring(const char *text, int32_t textLen, const char *pattern, int32_t patternLen)
{
    if (textLen < 0) textLen = KRUStringLength(text);
    if (patternLen < 0) patternLen = KRUStringLength(pattern);
    if (patternLen == 0) return 0;
    for (int32_t i = 0; i <= textLen - patternLen; i++)
        if (text[i] == pattern[0] && std::memcmp(text + i, pattern, static_cast<size_t>(patternLen)) == 0)
            return i;
    return -1;
}

// ---- Appenders ------------------------------------------------------------------------------

uint8_t *KRUAppendString(uint8_t *buf, int32_t *pos, const char *s, int32_t size)
{
    if (!s || *pos < 0) return buf;
    while (*s && static_cast<int64_t>(*pos) + 1 < size) buf[(*pos)++] = static_cast<uint8_t>(*s++);
    return buf;
}

uint8_t *KRUAppendText(uint8_t *buf, int32_t *pos, const char *text, int32_t len, int32_t size)
{
    if (!text || *pos < 0) return buf;
    if (len < 0) len = KRUStringLength(text);
    int64_t room = static_cast<int64_t>(size) - 1 - *pos;
    int32_t n = len < room ? len : static_cast<int32_t>(room > 0 ? room : 0);
    if (n <= 0) return buf;
    std::memmove(buf + *pos, text, static_cast<size_t>(n));
    *pos += n;
    return buf;
}

uint8_t *KRUAppendChar(uint8_t *buf, int32_t *pos, uint8_t ch, int32_t count, int32_t size)
{
    putRun(buf, pos, ch, count, size);
    return buf;
}

uint16_t *KRUAppendWChar(uint16_t *wbuf, int32_t *pos, uint16_t ch, int32_t count, int32_t size)
{
    for (; count > 0 && *pos >= 0 && *pos < size; count--) wbuf[(*pos)++] = ch;
    return wbuf;
}

uint8_t *KRUAppendUtf(uint8_t *buf, int32_t *pos, uint16_t ch, int32_t size)
{
    if (*pos < 0 || static_cast<int64_t>(*pos) + 3 > size) return buf;
    uint8_t *p = buf + *pos;
    if (ch < 0x80) {
        p[0] = static_cast<uint8_t>(ch);
        *pos += 1;
    } else if (ch < 0x800) {
        p[0] = static_cast<uint8_t>(0xC0 | (ch >> 6));
        p[1] = static_cast<uint8_t>(0x80 | (ch & 0x3F));
        *pos += 2;
    } else {
        p[0] = static_cast<uint8_t>(0xE0 | (ch >> 12));
        p[1] = static_cast<uint8_t>(0x80 | ((ch >> 6) & 0x3F));
        p[2] = static_cast<uint8_t>(0x80 | (ch & 0x3F));
        *pos += 3;
    }
    return buf;
}

// ---- Integers -------------------------------------------------------------------------------

uint8_t *KRUAppendDecimal(uint8_t *buf, int32_t *pos, int32_t value, int isUnsigned, int32_t width,
                          int leftAlign, int plus, int space, int32_t minDigits, int32_t size)
{
    bool negative = !isUnsigned && value < 0;
    uint64_t magnitude = isUnsigned ? static_cast<uint32_t>(value)
                         : negative ? static_cast<uint64_t>(-static_cast<int64_t>(value))
                                    : static_cast<uint64_t>(value);
    return appendDecimal(buf, pos, magnitude, negative, width, leftAlign, plus, space, minDigits, size);
}

uint8_t *KRUAppendDecimal64(uint8_t *buf, int32_t *pos, int64_t value, int isUnsigned, int32_t width,
                            int leftAlign, int plus, int space, int32_t minDigits, int32_t size)
{
    bool negative = !isUnsigned && value < 0;
    uint64_t bits = static_cast<uint64_t>(value);
    uint64_t magnitude = negative ? 0 - bits : bits;  // unsigned negation: defined for INT64_MIN
    return appendDecimal(buf, pos, magnitude, negative, width, leftAlign, plus, space, minDigits, size);
}

// The exact decimal digits of a whole double of any size: its significand doubled as often as
// its binary exponent says, in limbs of nine decimal digits (1024 bits need 35 of them).
uint8_t *KRUAppendWholeReal(uint8_t *buf, int32_t *pos, double value, int32_t width, int leftAlign, int plus,
                            int space, int32_t minDigits, int32_t size)
{
    const bool negative = std::signbit(value) && value != 0;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
    // The significand as a whole number m < 2^53 with value = m * 2^shift.
    int shift = exponent - 53;
    uint64_t m = static_cast<uint64_t>(std::ldexp(fraction, 53));
    // Not whole: callers round first; the fraction is dropped.
    if (shift < 0) m = shift <= -64 ? 0 : m >> -shift;
    constexpr uint32_t kLimbBase = 1000000000;
    uint32_t limbs[40];
    int32_t used = 0;
    for (; m != 0; m /= kLimbBase) limbs[used++] = static_cast<uint32_t>(m % kLimbBase);
    for (int k = 0; k < shift; ++k) {
        uint32_t carry = 0;
        for (int32_t i = 0; i < used; ++i) {
            const uint64_t v = static_cast<uint64_t>(limbs[i]) * 2 + carry;
            limbs[i] = static_cast<uint32_t>(v % kLimbBase);
            carry = static_cast<uint32_t>(v / kLimbBase);
        }
        if (carry != 0 && used < 40) limbs[used++] = carry;
    }
    char digits[40 * 9];
    int32_t n = 0;
    for (int32_t i = 0; i < used; ++i) {
        uint32_t limb = limbs[i];
        for (int d = 0; d < 9 && (i + 1 < used || limb != 0); ++d, limb /= 10)
            digits[n++] = static_cast<char>('0' + limb % 10);
    }
    const char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    const IntegerLayout l{0, 10, false, sign, "", minDigits, false, width, leftAlign != 0};
    return appendDigits(buf, pos, digits, n, l, size);
}

uint8_t *KRUAppendHexa(uint8_t *buf, int32_t *pos, uint32_t value, int32_t width, int leftAlign, int upper,
                       int alternate, int32_t minDigits, int32_t size)
{
    return appendHexa(buf, pos, value, width, leftAlign, upper, alternate, minDigits, size);
}

uint8_t *KRUAppendHexa64(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign, int upper,
                         int alternate, int32_t minDigits, int32_t size)
{
    return appendHexa(buf, pos, value, width, leftAlign, upper, alternate, minDigits, size);
}

uint8_t *KRUAppendOctal(uint8_t *buf, int32_t *pos, uint32_t value, int32_t width, int leftAlign,
                        int alternate, int32_t minDigits, int32_t size)
{
    return appendOctal(buf, pos, value, width, leftAlign, alternate, minDigits, size);
}

uint8_t *KRUAppendOctal64(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign,
                          int alternate, int32_t minDigits, int32_t size)
{
    return appendOctal(buf, pos, value, width, leftAlign, alternate, minDigits, size);
}

// Alternate binary: the prefix "0b", and one more leading zero when no digit count is asked for.
uint8_t *KRUAppendBinary64(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign,
                           int alternate, int32_t minDigits, int32_t size)
{
    bool alt = alternate && value != 0;
    IntegerLayout l{value, 2, false, 0, alt ? "0b" : "", minDigits, alt && minDigits <= 0, width, leftAlign != 0};
    return appendInteger(buf, pos, l, size);
}
