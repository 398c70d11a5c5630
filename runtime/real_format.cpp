// Real-number formatting and parsing, and the UTF-8 scanner.
//
// KRUAppendReal decides how every real number of the system looks. Its conversion letters are
// its own: 'f' fixed, 'e' exponent, 'g' fixed for 0.1 <= |x| < 2e9 and exponent otherwise, with
// its digit count counting digits after the point (at most that many: it drops the trailing ones
// that round to zeros and, where more than 15 significant digits are asked for, those past the
// digits that already read back as the value), 'n' engineering, 'k' and 'K' the shortest of
// fixed, mantissa and integer-mantissa spellings (these two stop early where the rest of the
// fraction lies within 1e-6 of a whole digit). Exponents have no '+' and no leading zeros (1.5e3,
// 2e-5). The form and the number of digits are decided in floating point; the exponent and the
// digits are the exact value's (the digits rounded half away from zero, KRURoundDecimal), so
// every digit written is a true one. A mantissa that rounds up to 10 stays as it is (9.99996 with
// four digits is 10.0000e0).
//
// Every writer checks the buffer size before each byte: nothing is ever written at or beyond
// bufSize, whatever width or precision is asked for. No terminating NUL is written.
//
// KRUDecodeReal scans a number itself (what it accepts is decided here) and converts the digits
// it kept with a correctly rounded, locale-independent conversion.
#include "runtime/kru.h"

#include "runtime/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// ---- Byte writers with the formatter's room rules -------------------------------------------

// The sign, a lone '0' and the point need one byte to spare; digits need two.
constexpr int kRoomSign = 1;
constexpr int kRoomDigit = 2;
constexpr int kRoomExponent = 5;

inline bool hasRoom(const int32_t *pos, int reserve, int32_t bufSize)
{
    return *pos >= 0 && static_cast<int64_t>(*pos) + reserve < bufSize;
}

inline void putChecked(uint8_t *buf, int32_t *pos, char c, int reserve, int32_t bufSize)
{
    if (hasRoom(pos, reserve, bufSize)) buf[(*pos)++] = static_cast<uint8_t>(c);
}

inline double pow10i(int32_t e)
{
    return std::pow(10.0, static_cast<double>(e));
}

// Pads the text written since p0 to width: blanks after it with leftAlign; otherwise, when the
// padding fits, the text moves right and its front is filled with zeros (after a leading '+' or
// '-') or blanks.
void padField(uint8_t *buf, int32_t *pos, int32_t p0, int32_t width, bool leftAlign, bool zeroPad,
              int32_t bufSize)
{
    int64_t n = static_cast<int64_t>(width) - (*pos - p0);
    if (leftAlign) {
        if (n > 0) KRUAppendChar(buf, pos, ' ', static_cast<int32_t>(n), bufSize);
        return;
    }
    if (n <= 0 || static_cast<int64_t>(*pos) + n + 2 >= bufSize) return;
    int32_t at = p0;
    if (zeroPad && *pos > p0 && (buf[p0] == '+' || buf[p0] == '-')) at++;
    std::memmove(buf + at + n, buf + at, static_cast<size_t>(*pos - at));
    std::memset(buf + at, zeroPad ? '0' : ' ', static_cast<size_t>(n));
    *pos += static_cast<int32_t>(n);
}

// NaN and the infinities: fixed spellings, padded with blanks only.
void appendNonFinite(uint8_t *buf, int32_t *pos, double x, int32_t width, bool leftAlign, bool upperCase,
                     bool plus, bool space, int32_t bufSize)
{
    int32_t p0 = *pos;
    const char *word = std::isnan(x) ? (upperCase ? "NaN" : "nan") : (upperCase ? "Inf" : "inf");
    if (!std::isnan(x)) {
        char sign = x < 0 ? '-' : plus ? '+' : space ? ' ' : 0;
        if (sign) putChecked(buf, pos, sign, kRoomSign, bufSize);
    }
    for (const char *c = word; *c; c++) putChecked(buf, pos, *c, kRoomSign, bufSize);
    padField(buf, pos, p0, width, leftAlign, false, bufSize);
}

// ---- The number's spelling -------------------------------------------------------------------

struct Spelling {
    KRUDecimalDigits digits; // the number rounded to D digits after the point, point removed
    int32_t D;               // digits after the point
    int32_t E;               // exponent
    bool hasExponent;
};

inline bool letterIn(int letter, const char *set)
{
    return letter != 0 && std::strchr(set, letter) != nullptr;
}

bool usesFixedForm(double a, int letter)
{
    if (letterIn(letter, "enkK")) return false;
    bool f = letter == 'f';
    return (a < 2e9 || f) && a <= 1e18 && (a >= 0.1 || a == 0 || f);
}

// The exponent of the exponent form: floor(log10(a)) taken in floating point (times 1.0001,
// truncated toward zero), and the exact value's own floor(log10(a)). The two differ only next to
// a power of ten, where the rounded logarithm lands on the power above a value just below it
// (1e-6 is 9.99...95e-7).
int32_t roundedExponent(double a)
{
    if (a == 0) return 0;
    return static_cast<int32_t>(std::floor(std::log10(a)) * 1.0001);
}

int32_t exactExponent(double a)
{
    if (a == 0) return 0;
    return KRUDecimalExponent(a);
}

// a / 10^E; in two steps when 10^E leaves the normal range, and 0 when even that overflows.
double mantissaOf(double a, int32_t E)
{
    if (E >= -307) return a / pow10i(E);
    int32_t h = E / 2;
    double m = a / pow10i(h) / pow10i(E - h);
    return std::isfinite(m) ? m : 0.0;
}

// Digits after the point: P for 'f', 'e', 'n' and 'g' ('g' drops the ones that round to zeros
// afterwards); for 'k' and 'K' at most P, stopping where the rest of the fraction lies within
// 1e-6 of a whole digit.
int32_t fractionDigits(double value, int32_t P, int letter)
{
    if (P <= 0) return 0;
    if (letterIn(letter, "feng")) return P;
    if (!letterIn(letter, "kK")) return 0;
    double f = value - std::floor(value);
    int32_t D = 0;
    while (D < P && f > 1e-6 && f < 0.999999) {
        f *= 10;
        f -= std::floor(f);
        D++;
    }
    return D;
}

// The digits of a with D digits after the point of a mantissa of exponent E.
inline void roundAt(Spelling &s, double a)
{
    KRURoundDecimal(a, static_cast<int64_t>(s.D) - s.E, &s.digits);
}

// Drops trailing zero digits after the point (a units digit of 0 ends the count at 0).
void trimTrailingZeros(Spelling &s)
{
    KRUDecimalDigits &d = s.digits;
    if (d.length() == 0) {
        s.D = 0;
        return;
    }
    // The zeros beyond the exact expansion at once: there may be very many.
    const int64_t drop = d.trailingZeros < s.D ? d.trailingZeros : s.D;
    d.trailingZeros -= drop;
    s.D -= static_cast<int32_t>(drop);
    while (s.D > 0 && (d.length() == 0 || d.at(d.length() - 1) == '0')) {
        if (d.trailingZeros > 0) d.trailingZeros--;
        else if (d.count > 0) d.count--;
        s.D--;
    }
}

// Whether the digits, times 10^-scale, read back as a itself.
bool readsBack(const KRUDecimalDigits &d, int64_t scale, double a)
{
    if (d.count == 0) return a == 0;
    char text[KRUDecimalDigits::kCapacity + 32];
    std::memcpy(text, d.digit, static_cast<size_t>(d.count));
    char *end = text + d.count;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, d.trailingZeros - scale).ptr;
    double back = 0;
    const auto r = std::from_chars(text, end, back, std::chars_format::scientific);
    return r.ec == std::errc() && back == a;
}

// More significant digits than a double always carries (15) asked of 'g': the digits past those
// that already read back as the value itself only spell out the rounding of its binary value
// (1000.1 is 1000.100000000000023 to 15 places), and are dropped too: the fewest digits after
// the point, below D, whose rounding reads back as a. They are found from the count of the
// shortest digits that read back. A mantissa that this rounding carries up to 10 is spelt as
// that power of ten (1e-20, not 10e-21).
constexpr int64_t kDigitsAlwaysCarried = 15;

void dropDigitsPastTheValue(Spelling &s, double a)
{
    if (s.D == 0 || a == 0) return;
    char shortest[40];
    const auto r = std::to_chars(shortest, shortest + sizeof shortest, a, std::chars_format::scientific);
    int64_t needed = 0;
    for (const char *c = shortest; c < r.ptr && *c != 'e'; c++)
        if (*c != '.') needed++;
    const int64_t surplus = s.digits.length() - needed;
    if (surplus <= 0) return;
    KRUDecimalDigits fewer;
    for (int64_t D = s.D > surplus ? s.D - surplus : 0; D < s.D; D++) {
        KRURoundDecimal(a, D - s.E, &fewer);
        if (!readsBack(fewer, D - s.E, a)) continue;
        s.digits = fewer;
        s.D = static_cast<int32_t>(D);
        if (s.hasExponent && s.digits.length() - s.D > 1) { // a mantissa of 10: one more place
            s.E++;
            s.D++;
        }
        trimTrailingZeros(s);
        return;
    }
}

inline int32_t exponentDigits(int32_t n)
{
    return (n >= -9 && n <= 9) ? 1 : 2;
}

// 'k' and 'K': fixed, mantissa-with-point or integer-mantissa spelling, whichever is shortest
// ('K' favours the fixed spelling by one character).
void chooseShortest(Spelling &s, double a, int letter)
{
    int32_t D = s.D, E = s.E;
    int32_t Lf = E >= D ? E : (E >= 0 ? D + 1 : D - E + 1);
    int32_t Le = D + (E < 0 ? 1 : 0) + exponentDigits(E) + 2;
    int32_t Li = D + (E - D < 0 ? 1 : 0) + exponentDigits(E - D) + 1;
    int32_t slack = letter == 'K' ? 1 : 0;
    if (Lf <= Le + slack && Lf <= Li + slack) {
        s.D = E <= D ? D - E : 0;
        s.E = 0;
        s.hasExponent = false;
        roundAt(s, a);
    } else if (Le > Li) {
        s.E = E - D; // the same digits, all before the point
        s.D = 0;
    }
}

// Digits of a as a mantissa of exponent E (lowered to a multiple of 3 for 'n').
void spellWithExponent(Spelling &s, double a, int32_t E, int32_t precision, int letter)
{
    if (letter == 'n') E -= ((E % 3) + 3) % 3;
    s.E = E;
    s.hasExponent = true;
    s.D = fractionDigits(mantissaOf(a, E), precision, letter);
    roundAt(s, a);
}

void spell(Spelling &s, double a, int32_t precision, int letter)
{
    s.E = 0;
    s.hasExponent = false;
    if (usesFixedForm(a, letter)) {
        s.D = fractionDigits(a, precision, letter);
        roundAt(s, a);
    } else {
        // The exact exponent makes every digit the value's own; where the value lies just below
        // a power of ten and its digits round up to 10 at the precision asked, the rounded
        // exponent spells it as that power (1e-6, not 10e-7), as it always has. A mantissa that
        // rounds up to 10 under an exponent both agree on stays as it is (0.999996 is
        // 10.0000e-1 with 'e' and precision 4).
        const int32_t rounded = roundedExponent(a);
        const int32_t exact = exactExponent(a);
        spellWithExponent(s, a, exact, precision, letter);
        if (rounded != exact && s.digits.length() - s.D > 1)
            spellWithExponent(s, a, rounded, precision, letter);
    }
    const int64_t asked = s.digits.length();
    if (letterIn(letter, "gkK")) trimTrailingZeros(s);
    if (letter == 'g' && asked > kDigitsAlwaysCarried) dropDigitsPastTheValue(s, a);
    if (letter == 'k' || letter == 'K') chooseShortest(s, a, letter);
}

void writeDigits(uint8_t *buf, int32_t *pos, const Spelling &s, bool alternate, int32_t bufSize)
{
    const KRUDecimalDigits &d = s.digits;
    const int64_t integerDigits = d.length() - s.D;
    if (integerDigits > 0) {
        for (int64_t i = 0; i < integerDigits && hasRoom(pos, kRoomDigit, bufSize); i++)
            buf[(*pos)++] = static_cast<uint8_t>(d.at(i));
    } else {
        putChecked(buf, pos, '0', kRoomSign, bufSize);
    }
    if (s.D > 0 || alternate) putChecked(buf, pos, '.', kRoomSign, bufSize);
    for (int64_t i = 0; i < s.D && hasRoom(pos, kRoomDigit, bufSize); i++) {
        const int64_t at = integerDigits + i;
        buf[(*pos)++] = static_cast<uint8_t>(at < 0 ? '0' : d.at(at));
    }
}

void writeExponent(uint8_t *buf, int32_t *pos, int32_t E, bool upperCase, int32_t bufSize)
{
    if (!hasRoom(pos, kRoomExponent, bufSize)) return;
    buf[(*pos)++] = upperCase ? 'E' : 'e';
    if (E < 0) buf[(*pos)++] = '-';
    char digits[12];
    int n = 0;
    int64_t m = E < 0 ? -static_cast<int64_t>(E) : E;
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    while (n > 0) putChecked(buf, pos, digits[--n], 0, bufSize);
}

// ---- Parsing ------------------------------------------------------------------------------------

inline bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Keeps the significant digits of a decimal number, enough of them to round correctly: a
// rounding boundary between two doubles has fewer than 770 significant digits, so the digits
// beyond kMaxDigits only matter as "some nonzero digit follows" (the sticky digit).
class DecimalDigits {
public:
    void add(uint8_t c, bool afterPoint)
    {
        int d = c - '0';
        if (count_ == 0 && d == 0) {
            if (afterPoint) scale_--;
            return;
        }
        if (count_ < kMaxDigits) {
            digits_[count_++] = static_cast<char>(c);
            if (afterPoint) scale_--;
        } else {
            if (!afterPoint) scale_++;
            if (d != 0) sticky_ = true;
        }
    }

    // The value digits x 10^(scale + exponent), correctly rounded.
    double toDouble(int64_t exponent)
    {
        if (count_ == 0) return 0.0;
        int64_t e10 = scale_ + exponent;
        if (sticky_) {
            digits_[count_++] = '1';
            e10--;
        }
        if (e10 + count_ > 330) return std::numeric_limits<double>::infinity();
        if (e10 + count_ < -360) return 0.0;
        char text[kMaxDigits + 32];
        std::memcpy(text, digits_, static_cast<size_t>(count_));
        char *end = text + count_;
        *end++ = 'e';
        end = std::to_chars(end, text + sizeof text, e10).ptr;
        double v = 0;
        auto r = std::from_chars(text, end, v, std::chars_format::scientific);
        if (r.ec == std::errc::result_out_of_range)
            return e10 + count_ > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return v;
    }

private:
    static constexpr int kMaxDigits = 800;
    char digits_[kMaxDigits + 1];
    int count_ = 0;
    int64_t scale_ = 0;
    bool sticky_ = false;
};

}  // namespace

// ---- KRUAppendReal ----------------------------------------------------------------------------

void KRUAppendReal(uint8_t *buf, int32_t *pos, double x, int32_t precision, int letter, int32_t width,
                   int leftAlign, int upperCase, int plus, int space, int zeroPad, int alternate,
                   int32_t bufSize)
{
    if (!buf || !pos || *pos < 0) return;
    if (!std::isfinite(x)) {
        appendNonFinite(buf, pos, x, width, leftAlign, upperCase, plus, space, bufSize);
        return;
    }
    int32_t p0 = *pos;
    char sign = x < 0 ? '-' : plus ? '+' : space ? ' ' : 0;
    if (sign) putChecked(buf, pos, sign, kRoomSign, bufSize);

    Spelling s;
    spell(s, std::fabs(x), precision, letter);
    writeDigits(buf, pos, s, alternate != 0, bufSize);
    if (s.hasExponent) writeExponent(buf, pos, s.E, upperCase != 0, bufSize);
    padField(buf, pos, p0, width, leftAlign != 0, zeroPad != 0, bufSize);
}

// ---- KRUAppendComplex -------------------------------------------------------------------------

void KRUAppendComplex(uint8_t *buf, int32_t *pos, double re, double im, int32_t precision, int letter,
                      int32_t width, int leftAlign, int upperCase, int unitLetter, int plus, int space,
                      int alternate, int32_t bufSize)
{
    if (!buf || !pos || *pos < 0) return;
    int32_t p0 = *pos;
    int32_t partWidth = leftAlign ? 0 : (width - 2) / 2;
    KRUAppendReal(buf, pos, re, precision, letter, partWidth, leftAlign, upperCase, plus, space, 0, alternate,
                  bufSize);

    // A zero imaginary part, one lost in the real part, or no room left: pad to width and stop.
    if (im == 0 || re + im == re || static_cast<int64_t>(*pos) >= static_cast<int64_t>(bufSize) - 3) {
        int64_t n = static_cast<int64_t>(width) - (*pos - p0);
        if (n > 0) KRUAppendChar(buf, pos, ' ', static_cast<int32_t>(n), bufSize);
        return;
    }
    if (!leftAlign) putChecked(buf, pos, ' ', 0, bufSize);
    putChecked(buf, pos, (im > 0 || std::isnan(im)) ? '+' : '-', 0, bufSize);
    if (!leftAlign && (width & 1)) putChecked(buf, pos, ' ', 0, bufSize);

    KRUAppendReal(buf, pos, std::fabs(im), precision, letter, partWidth, leftAlign, upperCase, 0, 0, 0,
                  alternate, bufSize - 1);
    char unit = unitLetter == 'j' ? (upperCase ? 'J' : 'j') : (upperCase ? 'I' : 'i');
    putChecked(buf, pos, unit, 0, bufSize);
}

// ---- KRUDecodeReal ----------------------------------------------------------------------------

int KRUDecodeReal(const uint8_t *text, int32_t len, int32_t *pos, double *value)
{
    int32_t p = pos ? *pos : 0;
    if (!text || p < 0) return 0;
    while (p < len && (text[p] == ' ' || text[p] == '\t')) p++;
    bool negative = false;
    if (p < len && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    if (p >= len || !(isDigit(text[p]) || text[p] == '.')) return 0;

    DecimalDigits digits;
    for (; p < len && isDigit(text[p]); p++) digits.add(text[p], false);
    if (p < len && text[p] == '.')
        for (p++; p < len && isDigit(text[p]); p++) digits.add(text[p], true);

    int64_t exponent = 0;
    if (p < len && (text[p] == 'e' || text[p] == 'E')) {
        p++;
        bool negativeExponent = false;
        if (p < len && (text[p] == '-' || text[p] == '+')) negativeExponent = text[p++] == '-';
        for (; p < len && isDigit(text[p]); p++)
            if (exponent < 1000000000) exponent = exponent * 10 + (text[p] - '0');
        if (negativeExponent) exponent = -exponent;
    }
    double v = digits.toDouble(exponent);
    if (value) *value = negative ? -v : v;
    if (pos) *pos = p;
    return 1;
}

// ---- KRNUtilDecodeUtf8 ------------------------------------------------------------------------

int KRNUtilDecodeUtf8(const uint8_t *text, int32_t len, int32_t *pos, uint16_t *unit)
{
    int32_t p = pos ? *pos : 0;
    uint16_t u = 0;
    int advance = 1;
    int ok = 0;
    if (text && p >= 0 && p < len) {
        uint8_t b0 = text[p];
        if (b0 < 0x80) {
            u = b0;
            ok = 1;
        } else if ((b0 & 0xE0) == 0xC0 && p + 1 < len && (text[p + 1] & 0xC0) == 0x80) {
            u = static_cast<uint16_t>(((b0 & 0x1F) << 6) | (text[p + 1] & 0x3F));
            advance = 2;
            ok = 1;
        } else if ((b0 & 0xF0) == 0xE0 && p + 2 < len && (text[p + 1] & 0xC0) == 0x80 &&
                   (text[p + 2] & 0xC0) == 0x80) {
            u = static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((text[p + 1] & 0x3F) << 6) | (text[p + 2] & 0x3F));
            advance = 3;
            ok = 1;
        }
    }
    if (unit) *unit = u;
    if (pos && p < std::numeric_limits<int32_t>::max() - 3) *pos = p + advance;
    return ok;
}
