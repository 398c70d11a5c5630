// Exact decimal digits of doubles, for the number writers of this directory.
//
// KRURoundDecimal gives the digits of a finite a >= 0 scaled by a power of ten and rounded to an
// integer, half away from zero, from the exact binary value: every digit is the value's own,
// however many are asked for. Nothing is allocated; the digits live in the caller's record.
#pragma once

#include <cstdint>

// Digits of round(a x 10^scale): digit[0 .. count) without leading zeros (count 0 for zero),
// then trailingZeros more zeros (scales beyond the end of the exact expansion).
struct KRUDecimalDigits {
    static constexpr int32_t kCapacity = 1536;
    char digit[kCapacity];
    int32_t count;
    int64_t trailingZeros;

    int64_t length() const { return count + trailingZeros; }
    // The i-th digit from the left of the whole number (a '0' among the trailing zeros).
    char at(int64_t i) const { return i < count ? digit[i] : '0'; }
};

// Fills out with the digits of a x 10^scale rounded half away from zero (a finite, a >= 0).
void KRURoundDecimal(double a, int64_t scale, KRUDecimalDigits *out);

// floor(log10(a)) of the exact value (a finite, a > 0): log10 rounded in floating point can
// land on the wrong side of a power of ten, which is then decided exactly.
int32_t KRUDecimalExponent(double a);
