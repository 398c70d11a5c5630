// The shortest text of a real number that reads back to the same bits.
//
// The digits are the shortest that round to x (the standard library's shortest round-trip
// conversion; for single-precision values the shortest that round to the single value). A
// single value is read back as a double and then rounded to single, so its candidate is
// checked through that path and widened to nine digits, which always survive it, when it does
// not. The digits are then spelt in the system's own number syntax. Nothing is allocated.
#include "runtime/kru.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Digits d1 d2 ... dn of d1.d2...dn x 10^exponent.
struct ShortestDigits {
    char digit[32];
    int32_t count;
    int32_t exponent;
};

// Reads the digits and exponent of a scientific text "d.ddde+XX" written by std::to_chars.
void readScientific(const char *text, const char *end, ShortestDigits *d)
{
    d->count = 0;
    const char *c = text;
    for (; c < end && *c != 'e'; c++)
        if (*c != '.') d->digit[d->count++] = *c;
    d->exponent = 0;
    if (c < end) {
        c++;
        if (c < end && *c == '+') c++;
        std::from_chars(c, end, d->exponent);
    }
    while (d->count > 1 && d->digit[d->count - 1] == '0') d->count--;
}

bool readsBackAsSingle(const char *text, const char *end, float f)
{
    double back = 0;
    if (!KRUDecodeReal(text, static_cast<int32_t>(end - text), nullptr, &back)) return false;
    const float g = static_cast<float>(back);
    return std::memcmp(&g, &f, sizeof f) == 0;
}

void shortestDigits(double a, bool single, ShortestDigits *d)
{
    char text[64];
    if (!single) {
        const auto r = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific);
        readScientific(text, r.ptr, d);
        return;
    }
    const float f = static_cast<float>(a);
    auto r = std::to_chars(text, text + sizeof text, f, std::chars_format::scientific);
    if (!readsBackAsSingle(text, r.ptr, f))
        r = std::to_chars(text, text + sizeof text, f, std::chars_format::scientific, 8);
    readScientific(text, r.ptr, d);
}

int32_t decimalLength(int32_t n)
{
    int32_t len = 1;
    for (n = std::abs(n); n >= 10; n /= 10) len++;
    return len;
}

// The text of a >= 0 (finite) into out; its length.
int32_t spell(const ShortestDigits &d, char *out)
{
    const int32_t n = d.count, X = d.exponent;
    const int32_t fixedLength = X >= n - 1 ? X + 1 : (X >= 0 ? n + 1 : n + 1 - X);
    const int32_t exponentLength = n + (n > 1 ? 1 : 0) + 1 + (X < 0 ? 1 : 0) + decimalLength(X);
    int32_t len = 0;
    if (fixedLength <= exponentLength) {
        if (X < 0) {
            out[len++] = '0';
            out[len++] = '.';
            for (int32_t i = 0; i < -X - 1; i++) out[len++] = '0';
            for (int32_t i = 0; i < n; i++) out[len++] = d.digit[i];
            return len;
        }
        for (int32_t i = 0; i <= X || i < n; i++) {
            if (i == X + 1) out[len++] = '.';
            out[len++] = i < n ? d.digit[i] : '0';
        }
        return len;
    }
    out[len++] = d.digit[0];
    if (n > 1) out[len++] = '.';
    for (int32_t i = 1; i < n; i++) out[len++] = d.digit[i];
    out[len++] = 'e';
    const auto r = std::to_chars(out + len, out + len + 8, X);
    return static_cast<int32_t>(r.ptr - out);
}

} // namespace

int32_t KRUAppendShortestReal(uint8_t *buf, int32_t *pos, double x, int isSingle, int32_t bufSize)
{
    if (!buf || !pos || *pos < 0) return 0;
    char text[48];
    int32_t len = 0;
    if (std::isnan(x)) {
        std::memcpy(text, "nan", 3);
        len = 3;
    } else {
        if (std::signbit(x)) text[len++] = '-';
        if (std::isinf(x)) {
            std::memcpy(text + len, "inf", 3);
            len += 3;
        } else if (x == 0) {
            text[len++] = '0';
        } else {
            ShortestDigits d;
            shortestDigits(std::fabs(x), isSingle != 0, &d);
            len += spell(d, text + len);
        }
    }
    if (static_cast<int64_t>(*pos) + len > bufSize) return 0;
    std::memcpy(buf + *pos, text, static_cast<size_t>(len));
    *pos += len;
    return len;
}
