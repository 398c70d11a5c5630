// Exact decimal digits of doubles scaled by powers of ten, rounded half away from zero.
//
// A finite a > 0 is m x 2^q exactly, with m odd. Scaled by 10^s it is m x 5^s x 2^(q+s): an
// integer, or a quotient whose rounding is decided by integer remainders. Most scales asked for
// by the formatter keep these numbers within 128 bits, and the digits come from one or two
// integer divisions. The rest (huge values with many fraction digits, tiny values in exponent
// form) takes the exact fixed-point conversion of the standard library, which rounds exact
// halves to even: those halves are recognised from q (a x 10^s lies halfway between two
// integers exactly when q + s = -1) and rounded away from zero instead.
#include "runtime/decimal_digits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 U128;

// Beyond this many digits after the point the expansion of every double has ended: its last
// binary digit weighs at least 2^-1074, which has 1074 decimals.
constexpr int32_t kExactScale = 1100;
// 5^55 is the largest power of five below 2^128.
constexpr int32_t kMaxPowerOfFive = 55;

// a = m x 2^q with m odd; m = 0 for a zero.
struct Binary {
    uint64_t m;
    int32_t q;
};

Binary decompose(double a)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const int32_t exponent = static_cast<int32_t>((bits >> 52) & 0x7ff);
    Binary b = exponent == 0 ? Binary{fraction, -1074} : Binary{fraction | (uint64_t{1} << 52), exponent - 1075};
    if (b.m == 0) return {0, 0};
    const int zeros = std::countr_zero(b.m);
    b.m >>= zeros;
    b.q += zeros;
    return b;
}

int bitLength(U128 v)
{
    const uint64_t high = static_cast<uint64_t>(v >> 64);
    if (high != 0) return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

U128 powerOfFive(int32_t k)
{
    U128 p = 1;
    for (int32_t i = 0; i < k; i++) p *= 5;
    return p;
}

// num / den rounded half up (den > 0).
U128 roundedQuotient(U128 num, U128 den)
{
    const U128 q = num / den, r = num % den;
    return q + (r >= den - r ? 1 : 0);
}

// The rounded integer when every intermediate fits in 128 bits; false otherwise.
bool roundInIntegers(Binary b, int64_t scale, U128 *n)
{
    if (scale >= 0) {
        if (scale > kMaxPowerOfFive) return false;
        const U128 p5 = powerOfFive(static_cast<int32_t>(scale));
        if (bitLength(b.m) + bitLength(p5) > 128) return false;
        const U128 p = b.m * p5;
        const int64_t e = scale + b.q;
        if (e >= 0) {
            if (bitLength(p) + e > 128) return false;
            *n = p << e;
            return true;
        }
        if (e < -128) {
            *n = 0;
            return true;
        }
        if (e == -128) {
            *n = p >> 127; // p / 2^128 reaches one half exactly when its top bit is set
            return true;
        }
        const U128 den = U128{1} << -e;
        const U128 r = p & (den - 1);
        *n = (p >> -e) + (r >= den - r ? 1 : 0);
        return true;
    }
    if (-scale > kMaxPowerOfFive) return false;
    const U128 p5 = powerOfFive(static_cast<int32_t>(-scale));
    const int64_t e = b.q + scale; // a / 10^-scale = m x 2^e / 5^-scale
    if (e >= 0) {
        if (bitLength(b.m) + e > 128) return false;
        *n = roundedQuotient(U128{b.m} << e, p5);
        return true;
    }
    if (bitLength(p5) - e > 128) return false;
    *n = roundedQuotient(b.m, p5 << -e);
    return true;
}

void putInteger(U128 n, KRUDecimalDigits *out)
{
    char reversed[40];
    int32_t len = 0;
    constexpr uint64_t kChunk = 10000000000000000000u; // 10^19
    while (n > UINT64_MAX) {
        uint64_t low = static_cast<uint64_t>(n % kChunk);
        n /= kChunk;
        for (int i = 0; i < 19; i++, low /= 10) reversed[len++] = static_cast<char>('0' + low % 10);
    }
    for (uint64_t v = static_cast<uint64_t>(n); v != 0; v /= 10) reversed[len++] = static_cast<char>('0' + v % 10);
    out->count = len;
    for (int32_t i = 0; i < len; i++) out->digit[i] = reversed[len - 1 - i];
}

// Removes the point and the leading zeros of a fixed-point text written at the front of the digits.
void keepDigits(const char *end, KRUDecimalDigits *out)
{
    int32_t n = 0;
    for (const char *c = out->digit; c < end; c++) {
        if (*c == '.' || (*c == '0' && n == 0)) continue;
        out->digit[n++] = *c;
    }
    out->count = n;
}

// Adds one unit in the last digit.
void incrementLast(KRUDecimalDigits *out)
{
    for (int32_t i = out->count - 1; i >= 0; i--) {
        if (out->digit[i] != '9') {
            out->digit[i]++;
            return;
        }
        out->digit[i] = '0';
    }
    std::memmove(out->digit + 1, out->digit, static_cast<size_t>(out->count));
    out->digit[0] = '1';
    out->count++;
}

void roundThroughText(double a, Binary b, int64_t scale, KRUDecimalDigits *out)
{
    char *text = out->digit;
    char *limit = text + KRUDecimalDigits::kCapacity;
    if (scale >= 0) {
        const int32_t kept = scale > kExactScale ? kExactScale : static_cast<int32_t>(scale);
        out->trailingZeros = scale - kept;
        const bool half = b.q == -(kept + 1);
        const auto r = std::to_chars(text, limit, a, std::chars_format::fixed, half ? kept + 1 : kept);
        keepDigits(r.ptr, out);
        if (half) { // the exact value ends in the 5 just written: drop it and round up
            out->count--;
            incrementLast(out);
        }
        return;
    }
    // Rounding to tens or coarser: only the integer digits matter, the first dropped one decides.
    const auto r = std::to_chars(text, limit, std::floor(a), std::chars_format::fixed, 0);
    keepDigits(r.ptr, out);
    const int64_t kept = out->count + scale;
    if (kept < 0) {
        out->count = 0;
        return;
    }
    const bool up = out->digit[kept] >= '5';
    out->count = static_cast<int32_t>(kept);
    if (up) incrementLast(out);
}

// a >= 10^p, exactly, from the digits of a as text.
bool atLeastPowerOfTenByText(double a, int32_t p)
{
    char text[KRUDecimalDigits::kCapacity];
    char *limit = text + sizeof text;
    if (p >= 0) {
        // floor(a) >= 10^p exactly when it has more than p digits.
        const auto r = std::to_chars(text, limit, std::floor(a), std::chars_format::fixed, 0);
        return r.ptr - text > p && !(r.ptr - text == 1 && text[0] == '0');
    }
    if (a >= 1) return true;
    // 0.000ddd: the zeros after the point tell the exponent of the first digit.
    const auto r = std::to_chars(text, limit, a, std::chars_format::fixed, kExactScale);
    int32_t zeros = 0;
    for (const char *c = text + 2; c < r.ptr && *c == '0'; c++) zeros++;
    return -(zeros + 1) >= p;
}

// a >= 10^p exactly: a = m x 2^q against 5^p x 2^p in 128-bit integers where they fit.
bool atLeastPowerOfTen(double a, int32_t p)
{
    const Binary b = decompose(a);
    const int32_t k = p >= 0 ? p : -p;
    if (k > kMaxPowerOfFive) return atLeastPowerOfTenByText(a, p);
    const U128 p5 = powerOfFive(k);
    if (p >= 0) {
        // m x 2^(q-p) >= 5^p
        const int64_t e = static_cast<int64_t>(b.q) - p;
        if (e >= 0) return bitLength(b.m) + e > 128 || (U128{b.m} << e) >= p5;
        return bitLength(p5) - e <= 128 && U128{b.m} >= (p5 << -e);
    }
    // m x 5^k x 2^(q+k) >= 1
    if (bitLength(b.m) + bitLength(p5) > 128) return atLeastPowerOfTenByText(a, p);
    const int64_t e = static_cast<int64_t>(b.q) + k;
    if (e >= 0) return true;
    return -e < 128 && b.m * p5 >= (U128{1} << -e);
}

} // namespace

int32_t KRUDecimalExponent(double a)
{
    const double l = std::log10(a);
    const double f = std::floor(l);
    // log10 is within a few units of its last place: only next to a whole number can its floor
    // be off by one.
    if (l - f > 1e-12 && l - f < 1 - 1e-12) return static_cast<int32_t>(f);
    const int32_t p = static_cast<int32_t>(std::nearbyint(l));
    return atLeastPowerOfTen(a, p) ? p : p - 1;
}

void KRURoundDecimal(double a, int64_t scale, KRUDecimalDigits *out)
{
    out->count = 0;
    out->trailingZeros = 0;
    const Binary b = decompose(a);
    if (b.m == 0) return;
    U128 n = 0;
    if (roundInIntegers(b, scale, &n))
        putInteger(n, out);
    else
        roundThroughText(a, b, scale, out);
}
