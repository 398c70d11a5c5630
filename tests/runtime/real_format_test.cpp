// Real-number formatting (KRUAppendReal, KRUAppendComplex), parsing (KRUDecodeReal) and the
// UTF-8 scanner (KRNUtilDecodeUtf8).
#include "runtime/kru.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Flags {
    int32_t width = 0;
    int leftAlign = 1, upperCase = 0, plus = 0, space = 0, zeroPad = 0, alternate = 0;
};

// Formats into a buffer of bufSize bytes followed by a guard region that must stay untouched.
std::string real(double x, int32_t precision, char letter, Flags f = {}, int32_t bufSize = 400)
{
    static uint8_t buf[4096];
    std::memset(buf, '#', sizeof buf);
    int32_t pos = 0;
    KRUAppendReal(buf, &pos, x, precision, letter, f.width, f.leftAlign, f.upperCase, f.plus, f.space, f.zeroPad,
                  f.alternate, bufSize);
    for (int32_t i = bufSize; i < bufSize + 64; i++)
        if (buf[i] != '#') ADD_FAILURE() << "byte written at " << i << " with bufSize " << bufSize;
    EXPECT_LT(pos, bufSize + 1);
    return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(pos));
}

Flags rightIn(int32_t width)
{
    Flags f;
    f.width = width;
    f.leftAlign = 0;
    return f;
}

struct RealCase {
    double x;
    int32_t precision;
    char letter;
    const char *expected;
};

void expectAll(const RealCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(real(cases[i].x, cases[i].precision, cases[i].letter), cases[i].expected)
            << cases[i].x << " '" << cases[i].letter << "' " << cases[i].precision;
}

TEST(KRUAppendReal, LetterG)
{
    const RealCase cases[] = {
        {3.14159, 4, 'g', "3.1416"},
        {100, 4, 'g', "100"},
        {0.25, 4, 'g', "0.25"},
        {0, 4, 'g', "0"},
        {0.05, 4, 'g', "5e-2"},
        {2e9, 4, 'g', "2e9"},
        {1.23456789012e11, 4, 'g', "1.2346e11"},
        {1999999999, 4, 'g', "1999999999"},  // just below the exponent threshold
        {0.1, 4, 'g', "0.1"},
        {0.3, 15, 'g', "0.3"},
        {1.0 / 3, 4, 'g', "0.3333"},
        {1.0 / 3, 15, 'g', "0.333333333333333"},
        {2.0 / 3, 4, 'g', "0.6667"},
        {1.9996, 3, 'g', "2"},               // rounding carries, trailing zeros trimmed
        {9.99999, 4, 'g', "10"},
        {-7.25, 4, 'g', "-7.25"},
        {1.5e-5, 4, 'g', "1.5e-5"},
        {123456.789, 2, 'g', "123456.79"},  // 'g' counts digits after the point
        {0.099999, 4, 'g', "9.9999e-2"},
        {1e100, 4, 'g', "1e100"},
    };
    expectAll(cases, std::size(cases));
}

TEST(KRUAppendReal, LettersFAndE)
{
    const RealCase cases[] = {
        {1.5, 3, 'f', "1.500"},
        {1e20, 2, 'f', "1.00e20"},
        {1e18, 2, 'f', "1000000000000000000.00"},  // fixed up to 1e18
        {0.001, 3, 'f', "0.001"},                 // 'f' stays fixed for small values
        {2.5, 0, 'f', "3"},
        {0.4, 0, 'f', "0"},
        {-0.125, 2, 'f', "-0.13"},
        {12345, 2, 'e', "1.23e4"},
        {0, 4, 'e', "0.0000e0"},
        {0.999996, 4, 'e', "10.0000e-1"},  // the mantissa is not normalised again
        {1.5, 0, 'e', "2e0"},
        {6.02214076e23, 3, 'e', "6.022e23"},
        {1.6e-19, 1, 'e', "1.6e-19"},
        {1e-100, 1, 'e', "1.0e-100"},
    };
    expectAll(cases, std::size(cases));
}

TEST(KRUAppendReal, EngineeringAndShortest)
{
    const RealCase cases[] = {
        {12345, 1, 'n', "12.3e3"},
        {0.001234, 2, 'n', "1.23e-3"},
        {999, 0, 'n', "999e0"},
        {0.5, 1, 'n', "500.0e-3"},
        {1234, 4, 'k', "1234"},
        {0.00012, 4, 'k', "12e-5"},
        {1.2e6, 4, 'k', "12e5"},
        {0.5, 4, 'k', "0.5"},
        {1000, 4, 'k', "1e3"},
        {100, 4, 'k', "100"},
        {1234567, 2, 'k', "123e4"},
        {0.25, 3, 'k', "0.25"},
        {1.5e-7, 4, 'k', "15e-8"},  // the integer mantissa is shortest
        {0, 4, 'k', "0"},
        {1000, 4, 'K', "1000"},  // 'K' favours the fixed spelling
        {0.001, 3, 'K', "0.001"},
        {0.001, 3, 'k', "1e-3"},
        {0.0015, 3, 'K', "0.0015"},
        {0.0015, 3, 'k', "15e-4"},
        {0.0001, 3, 'K', "1e-4"},
        {0.0001, 3, 'k', "1e-4"},
        {0, 3, 'K', "0"},
        {-2.5, 3, 'K', "-2.5"},
        {1e5, 3, 'K', "1e5"},
        {0.001, 4, 'K', "0.001"},
        {0.001, 4, 'k', "1e-3"},
    };
    expectAll(cases, std::size(cases));
}

TEST(KRUAppendReal, OtherLettersBehaveAsGWithoutFraction)
{
    EXPECT_EQ(real(3.75, 4, 'x'), "4");
    EXPECT_EQ(real(0.05, 4, 'G'), "5e-2");
    EXPECT_EQ(real(2.5e10, 4, 'd'), "3e10");
}

TEST(KRUAppendReal, NaNAndInfinities)
{
    Flags upper;
    upper.upperCase = 1;
    Flags plus;
    plus.plus = 1;
    Flags space;
    space.space = 1;
    EXPECT_EQ(real(kNaN, 4, 'g', upper), "NaN");
    EXPECT_EQ(real(kNaN, 4, 'g'), "nan");
    EXPECT_EQ(real(-kNaN, 4, 'g', plus), "nan");
    EXPECT_EQ(real(-kInf, 4, 'g'), "-inf");
    EXPECT_EQ(real(-kInf, 4, 'g', upper), "-Inf");
    EXPECT_EQ(real(kInf, 4, 'g', plus), "+inf");
    EXPECT_EQ(real(kInf, 4, 'g', space), " inf");
    EXPECT_EQ(real(kInf, 4, 'e'), "inf");
    Flags padded = rightIn(6);
    padded.zeroPad = 1;  // zero padding does not apply
    EXPECT_EQ(real(kInf, 4, 'g', padded), "   inf");
    Flags left;
    left.width = 5;
    EXPECT_EQ(real(kNaN, 4, 'g', left), "nan  ");
}

TEST(KRUAppendReal, SignsAndNegativeZero)
{
    Flags plus;
    plus.plus = 1;
    Flags space;
    space.space = 1;
    EXPECT_EQ(real(-0.0, 4, 'g'), "0");
    EXPECT_EQ(real(-0.0, 2, 'f'), "0.00");
    EXPECT_EQ(real(2.5, 4, 'g', plus), "+2.5");
    EXPECT_EQ(real(2.5, 4, 'g', space), " 2.5");
    EXPECT_EQ(real(-2.5, 4, 'g', plus), "-2.5");
}

TEST(KRUAppendReal, WidthAndPadding)
{
    Flags zero = rightIn(8);
    zero.zeroPad = 1;
    EXPECT_EQ(real(-2.5, 4, 'g', zero), "-00002.5");

    Flags spaceZero = rightIn(6);
    spaceZero.space = 1;
    spaceZero.zeroPad = 1;
    EXPECT_EQ(real(2.5, 4, 'g', spaceZero), "00 2.5");  // the blank sign is not skipped

    Flags plusZero = rightIn(7);
    plusZero.plus = 1;
    plusZero.zeroPad = 1;
    EXPECT_EQ(real(1e5, 1, 'e', plusZero), "+01.0e5");

    EXPECT_EQ(real(3.5, 4, 'g', rightIn(6)), "   3.5");
    Flags left;
    left.width = 6;
    EXPECT_EQ(real(3.5, 4, 'g', left), "3.5   ");
    EXPECT_EQ(real(123.25, 4, 'g', rightIn(3)), "123.25");  // wider than the field: no cut

    Flags alt;
    alt.alternate = 1;
    EXPECT_EQ(real(3, 4, 'g', alt), "3.");
    EXPECT_EQ(real(2e9, 0, 'g', alt), "2.e9");
    Flags upper;
    upper.upperCase = 1;
    EXPECT_EQ(real(1.5e-7, 2, 'e', upper), "1.50E-7");
}

TEST(KRUAppendReal, HugeAndTinyValues)
{
    const RealCase cases[] = {
        {1.7976931348623157e308, 15, 'g', "1.797693134862316e308"},
        {-1.7976931348623157e308, 3, 'e', "-1.798e308"},
        {4.9406564584124654e-324, 4, 'g', "4.9407e-324"},
        {2.2250738585072014e-308, 4, 'g', "2.2251e-308"},
        {1e-310, 4, 'n', "100.0000e-312"},
        {1e-320, 2, 'k', "10e-321"},  // subnormal: log10 lands below the mantissa's carry
    };
    expectAll(cases, std::size(cases));
}

TEST(KRUAppendReal, PrecisionZeroAndLarge)
{
    EXPECT_EQ(real(123.456, 0, 'g'), "123");
    EXPECT_EQ(real(123.456, -5, 'f'), "123");
    EXPECT_EQ(real(0.75, 0, 'e'), "8e-1");
    // 'g' stops by itself once the fraction is exhausted.
    EXPECT_EQ(real(0.5, 1000, 'g'), "0.5");
    // Every fraction digit is the exact value's, beyond the 17th significant one too.
    EXPECT_EQ(real(0.1, 30, 'f'), "0.100000000000000005551115123126");
    std::string many = real(1.0, 100000, 'f', {}, 300);
    EXPECT_EQ(many.size(), 298u);  // a digit needs pos + 2 < bufSize
    EXPECT_EQ(many.substr(0, 4), "1.00");
    std::string g = real(1.0 / 3, std::numeric_limits<int32_t>::max(), 'g');
    EXPECT_EQ(g.substr(0, 18), "0.3333333333333333");
}

TEST(KRUAppendReal, DigitsAreTheExactValuesCorrectlyRounded)
{
    const RealCase cases[] = {
        {4503599627370497.0, 0, 'f', "4503599627370497"},  // 2^52 + 1
        {2.675, 2, 'f', "2.67"},                            // 2.67499999999999982236...
        {1.005, 2, 'f', "1.00"},                            // 1.00499999999999989341...
        {0.15, 1, 'f', "0.1"},                              // 0.14999999999999999444...
        {0.125, 2, 'f', "0.13"},                            // an exact half goes away from zero
        {-2.5, 0, 'f', "-3"},
        {576460752303423488.0, 0, 'f', "576460752303423488"},  // 2^59, every digit
        {123456789012345678.0, 1, 'f', "123456789012345680.0"},
        {0.3, 17, 'f', "0.29999999999999999"},
        {2.675, 2, 'g', "2.67"},
        {5e-324, 3, 'e', "4.941e-324"},
        {1.7976931348623157e308, 16, 'e', "1.7976931348623157e308"},
        {1.115e-5, 2, 'e', "1.11e-5"},  // 1.11499999999999999718...e-5
        {8.345e-3, 2, 'n', "8.34e-3"},  // 8.34499999999999999872...e-3
        {6.02214076e23, 15, 'e', "6.022140760000000e23"},
        {0.1, 20, 'f', "0.10000000000000000555"},
        // log10 of these rounds to a whole number: the exponent is still the exact value's.
        {1e-20, 16, 'e', "9.9999999999999995e-21"},
        {1e23, 16, 'e', "9.9999999999999992e22"},
        {1e-5, 3, 'n', "10.000e-6"},
        {1e22, 2, 'e', "1.00e22"},
        // ...unless its digits round up to the next power: then that power's exponent.
        {1e-6, 4, 'g', "1e-6"},
        {-1e-7, 2, 'e', "-1.00e-7"},
        {1e-20, 4, 'e', "1.0000e-20"},
    };
    expectAll(cases, std::size(cases));
}

// A deterministic spread of doubles: random bit patterns and random values of moderate size.
std::vector<double> spreadOfDoubles(int count)
{
    std::vector<double> values;
    uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    while (static_cast<int>(values.size()) < count) {
        uint64_t bits = next() & 0x7fffffffffffffffu;
        double x = 0;
        std::memcpy(&x, &bits, sizeof x);
        if (values.size() % 2) x = std::ldexp(static_cast<double>(next() >> 11), static_cast<int>(next() % 120) - 80);
        if (std::isfinite(x)) values.push_back(x);
    }
    return values;
}

// True when x has exactly half a unit of the last of `places` decimals after its point: the
// C library rounds those halves to even, the formatter away from zero.
bool isDecimalHalf(double x, int places)
{
    char exact[1600];
    std::snprintf(exact, sizeof exact, "%.*f", places + 40, x);
    const char *tail = std::strchr(exact, '.') + 1 + places;
    return tail[0] == '5' && std::strspn(tail + 1, "0") == std::strlen(tail + 1);
}

TEST(KRUAppendReal, FixedAndExponentDigitsMatchTheCLibrary)
{
    int compared = 0;
    for (double x : spreadOfDoubles(4000)) {
        for (int precision : {0, 1, 3, 7, 12, 16, 19}) {
            if (x <= 1e18 && !isDecimalHalf(x, precision)) {
                char expected[1600];
                std::snprintf(expected, sizeof expected, "%.*f", precision, x);
                ASSERT_EQ(real(x, precision, 'f', {}, 1600), expected) << x << " 'f' " << precision;
                compared++;
            }
            // 'e' leaves a mantissa that rounds up to 10 as it is; compare the others.
            char c[64];
            std::snprintf(c, sizeof c, "%.*e", precision, x);
            char *e = std::strchr(c, 'e');
            const std::string expected = std::string(c, e) + "e" + std::to_string(std::atoi(e + 1));
            const std::string got = real(x, precision, 'e');
            const std::string finer = real(x, precision + 1, 'e');
            const bool maybeHalf = finer[finer.find('e') - 1] == '5';
            if (got.compare(0, 2, "10") != 0 && !maybeHalf) {
                EXPECT_EQ(got, expected) << x << " 'e' " << precision;
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// The exact decimal expansion of x in C's fixed ('f') or exponent ('e') form.
std::string exactExpansion(double x, char form)
{
    char text[1600];
    std::snprintf(text, sizeof text, form == 'f' ? "%.1100f" : "%.800e", x);
    return text;
}

// True when x lies exactly halfway between two neighbours of `places` digits after the point of
// its fixed or exponent form: the C library rounds those to even, the formatter away from zero.
bool isHalfAt(double x, char form, int places)
{
    const std::string exact = exactExpansion(x, form);
    const size_t point = exact.find('.');
    const size_t end = exact.find('e');
    const std::string tail = exact.substr(point + 1 + places, (end == std::string::npos ? exact.size() : end) - point - 1 - places);
    return !tail.empty() && tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos;
}

// A C text in this system's spelling: the mantissa's trailing zeros and a bare point dropped,
// the exponent without '+' and leading zeros.
std::string inOwnSpelling(const char *c)
{
    const char *e = std::strchr(c, 'e');
    std::string mantissa = e ? std::string(c, e) : std::string(c);
    if (mantissa.find('.') != std::string::npos) {
        mantissa.erase(mantissa.find_last_not_of('0') + 1);
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return e ? mantissa + "e" + std::to_string(std::atoi(e + 1)) : mantissa;
}

// The C library's own %g with the differences this system documents: 'g' counts digits after
// the point, which in the fixed form (0.1 <= |x| < 2e9, and 0) is C's %.(P+n)g for n integer
// digits, and in the exponent form is the mantissa of C's %.Pe with its trailing zeros dropped;
// the exponent has no '+' and no leading zeros; an exact half rounds away from zero (C rounds it
// to even: where C kept the exact expansion's own last digit, one unit more).
std::string cLibraryG(double x, int precision)
{
    const double a = std::fabs(x);
    const bool fixed = a == 0 || (a >= 0.1 && a < 2e9);
    char c[1700];
    if (isHalfAt(x, fixed ? 'f' : 'e', precision)) {
        std::snprintf(c, sizeof c, fixed ? "%.*f" : "%.*e", precision, x);
        const std::string exact = exactExpansion(x, fixed ? 'f' : 'e');
        char *last = fixed ? c + std::strlen(c) - 1 : std::strchr(c, 'e') - 1;
        if (*last == exact[exact.find('.') + static_cast<size_t>(precision)]) ++*last; // even: no carry
        return inOwnSpelling(c);
    }
    if (fixed) {
        const int integerDigits = a >= 1 ? std::snprintf(nullptr, 0, "%.0f", std::floor(a)) : 0;
        if (precision + integerDigits == 0) std::snprintf(c, sizeof c, "%.0f", x); // %.0g would be %.1g
        else std::snprintf(c, sizeof c, "%.*g", precision + integerDigits, x);
        return c;
    }
    std::snprintf(c, sizeof c, "%.*e", precision, x);
    return inOwnSpelling(c);
}

// x with the given digits after the point of its fixed or exponent form, as C writes it.
std::string cWithDecimals(double x, int decimals)
{
    const double a = std::fabs(x);
    char c[1700];
    std::snprintf(c, sizeof c, a == 0 || (a >= 0.1 && a < 2e9) ? "%.*f" : "%.*e", decimals, x);
    return c;
}

// Digits after the point of a 'g' text (of its mantissa in the exponent form).
int decimalsOf(const std::string &text)
{
    const size_t point = text.find('.');
    if (point == std::string::npos) return 0;
    const size_t end = text.find('e');
    return static_cast<int>((end == std::string::npos ? text.size() : end) - point - 1);
}

// Doubles next to digit boundaries at every scale, and halves.
std::vector<double> boundaryDoubles()
{
    std::vector<double> values = {0.9999996, 9.9999995e-5, 0.5 - 1e-12, 0.499999999872992, 1.0000001,
                                  0.1 + 0.2, 1000.1, 123456.7, 1999999999.5, 0.0999999999, 0.95, 99.5,
                                  0.5, 2.5, 0.125, 0.375, 1e-6, 5e-324, 1.7976931348623157e308, 1.0000008,
                                  0.1, 1.0 / 3, 2.0 / 3, 1e-300, 1e22, 9.5, 0.05};
    for (int k = -30; k <= 30; k++)
        for (double t : {1 - 0x1p-20, 1 - 0x1p-30, 1 - 0x1p-40, 1 - 0x1p-52, 1 + 4e-7, 1 + 0x1p-40, 5.0 + 1e-9})
            values.push_back(std::pow(10.0, k) * t);
    return values;
}

TEST(KRUAppendReal, GKeepsEveryDigitAskedForAsTheCLibraryWritesIt)
{
    std::vector<double> values = boundaryDoubles();
    for (double x : spreadOfDoubles(1500)) values.push_back(x);
    int compared = 0, readBack = 0;
    for (double v : values) {
        for (double x : {v, -v}) {
            for (int precision = 1; precision <= 17; precision++) {
                const std::string got = real(x, precision, 'g', {}, 1600);
                const std::string want = cLibraryG(x, precision);
                compared++;
                if (got == want) continue;
                // A mantissa that rounds up to 10 may stay 10 under the exponent below.
                const size_t ge = got.find('e'), we = want.find('e');
                if (ge != std::string::npos && we != std::string::npos && got.substr(0, ge) == want.substr(0, we) + "0" &&
                    std::atoi(got.c_str() + ge + 1) + 1 == std::atoi(want.c_str() + we + 1) &&
                    want.substr(want[0] == '-' ? 1 : 0, we - (want[0] == '-' ? 1 : 0)) == "1")
                    continue;
                // Where more than 15 significant digits are asked for, the text may stop where its
                // digits read back as x itself: then they are the C library's own at that length,
                // and one fewer does not read back.
                const int decimals = decimalsOf(got);
                ASSERT_LT(decimals, precision) << x << " %." << precision << "g: " << got << ", C: " << want;
                EXPECT_EQ(std::strtod(got.c_str(), nullptr), x) << x << " %." << precision << "g: " << got;
                EXPECT_EQ(got, cLibraryG(x, decimals)) << x << " %." << precision << "g";
                const double a = std::abs(x);
                const int digitsBefore = a >= 0.1 && a < 2e9 ? (a >= 1 ? std::snprintf(nullptr, 0, "%.0f", std::floor(a)) : 0) : 1;
                EXPECT_GT(digitsBefore + precision, 15) << x << " %." << precision << "g: " << got << ", C: " << want;
                if (decimals > 0) {
                    EXPECT_NE(std::strtod(cWithDecimals(x, decimals - 1).c_str(), nullptr), x) << x << " %." << precision << "g: " << got;
                }
                readBack++;
            }
        }
    }
    EXPECT_GT(compared, 50000);
    EXPECT_GT(readBack, 1000);
}

// The form of the spelling.
TEST(KRUAppendReal, GStopsWhereTheRestRoundsToZerosOrTheValueIsSpelt)
{
    const RealCase cases[] = {
        {0.9999996, 17, 'g', "0.9999996"},
        {-0.499999999872992, 15, 'g', "-0.499999999872992"},
        {1.0000001, 15, 'g', "1.0000001"},
        {1.0000001, 4, 'g', "1"},                // the short forms as they were
        {0.12345678, 3, 'g', "0.123"},
        {0.1 + 0.2, 4, 'g', "0.3"},
        {0.1 + 0.2, 17, 'g', "0.30000000000000004"},
        {1.0000008, 6, 'g', "1.000001"},         // the sixth digit is asked for
        {9.9999995e-5, 7, 'g', "9.9999995e-5"},
        {9.9999995e-5, 6, 'g', "9.999999e-5"},  // 9.99999949999...e-5
        {0.5 - 1e-12, 12, 'g', "0.499999999999"},
        {0.5 - 1e-12, 11, 'g', "0.5"},
        {1000.1, 15, 'g', "1000.1"},             // not 1000.100000000000023: past the value
        {1000.1, 15, 'f', "1000.100000000000023"},
        {123456.7, 17, 'g', "123456.7"},
        {1e-20, 17, 'g', "1e-20"},               // not 10e-21
        {1.0 / 3, 40, 'g', "0.3333333333333333"},
        {5e-324, 17, 'g', "5e-324"},
        {5e-324, 1, 'g', "4.9e-324"},            // no more than 15 digits asked for: all kept
        {0, 17, 'g', "0"},
        {2.5, 0, 'g', "3"},
    };
    expectAll(cases, std::size(cases));
    EXPECT_EQ(real(0, std::numeric_limits<int32_t>::max(), 'g'), "0");
    EXPECT_EQ(real(0.25, std::numeric_limits<int32_t>::max(), 'g'), "0.25");
}

TEST(KRUAppendReal, NeverWritesAtOrBeyondBufSize)
{
    const double values[] = {0, -0.0, 1, -3.25, 1e300, -1e-300, 123456789, kNaN, -kInf, 5e-324, 0.999996};
    const char letters[] = {'f', 'e', 'g', 'n', 'k', 'K', 'z'};
    for (int32_t size = 0; size <= 12; size++)
        for (double x : values)
            for (char letter : letters)
                for (int32_t width : {0, 5, 40, std::numeric_limits<int32_t>::max()})
                    for (int leftAlign : {0, 1})
                        for (int32_t precision : {0, 3, 500}) {
                            Flags f;
                            f.width = width;
                            f.leftAlign = leftAlign;
                            f.zeroPad = 1;
                            f.plus = 1;
                            real(x, precision, letter, f, size);
                        }
    // The digit, exponent and padding rules.
    EXPECT_EQ(real(12345, 4, 'g', {}, 5), "123");
    EXPECT_EQ(real(1.5e10, 1, 'e', {}, 6), "1.5");
    EXPECT_EQ(real(1.5e10, 1, 'e', {}, 9), "1.5e10");
    EXPECT_EQ(real(2.5, 4, 'g', rightIn(8), 10), "2.5");  // no room for the padding: none added
    EXPECT_EQ(real(2.5, 4, 'g', rightIn(8), 11), "     2.5");
}

TEST(KRUAppendReal, AppendsAtPosition)
{
    uint8_t buf[32] = "x=";
    int32_t pos = 2;
    KRUAppendReal(buf, &pos, 0.5, 4, 'g', 0, 1, 0, 0, 0, 0, 0, sizeof buf);
    KRUAppendReal(buf, &pos, -4, 4, 'g', 3, 0, 0, 0, 0, 1, 0, sizeof buf);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(pos)), "x=0.5-04");
}

// ---- Shortest round-trip text ------------------------------------------------------------------

std::string shortest(double x, int isSingle = 0, int32_t bufSize = 64)
{
    uint8_t buf[64];
    std::memset(buf, '#', sizeof buf);
    int32_t pos = 0;
    const int32_t n = KRUAppendShortestReal(buf, &pos, x, isSingle, bufSize);
    EXPECT_EQ(n, pos);
    return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(pos));
}

TEST(KRUAppendShortestReal, Spellings)
{
    struct Case {
        double x;
        int isSingle;
        const char *text;
    } cases[] = {
        {0.1, 0, "0.1"},
        {100, 0, "100"},  // as long as 1e2: the fixed spelling wins the tie
        {1e-5, 0, "1e-5"},
        {1.5e300, 0, "1.5e300"},
        {1.0 / 3, 0, "0.3333333333333333"},
        {0.1 + 0.2, 0, "0.30000000000000004"},
        {-0.0, 0, "-0"},
        {0, 0, "0"},
        {123456789012345680.0, 0, "123456789012345680"},
        {5e-324, 0, "5e-324"},
        {1.7976931348623157e308, 0, "1.7976931348623157e308"},
        {-0.001, 0, "-1e-3"},
        {2.5, 0, "2.5"},
        {kInf, 0, "inf"},
        {-kInf, 0, "-inf"},
        {kNaN, 0, "nan"},
        {0.1f, 1, "0.1"},
        {1.0f / 3, 1, "0.33333334"},
        {1.2345679e17f, 1, "1.2345679e17"},
        {-kInf, 1, "-inf"},
        {1.4e-45f, 1, "1e-45"},
    };
    for (const Case &c : cases) EXPECT_EQ(shortest(c.x, c.isSingle), c.text) << c.x;
}

TEST(KRUAppendShortestReal, ReadsBackBitForBit)
{
    for (double x : spreadOfDoubles(20000)) {
        for (double v : {x, -x}) {
            const std::string t = shortest(v);
            double back = 0;
            int32_t pos = 0;
            ASSERT_EQ(KRUDecodeReal(t.c_str(), static_cast<int32_t>(t.size()), &pos, &back), 1) << t;
            EXPECT_EQ(pos, static_cast<int32_t>(t.size())) << t;
            EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << t;
            // Single values are read as doubles, then rounded to single.
            const float f = static_cast<float>(v);
            if (!std::isfinite(f)) continue;
            const std::string ts = shortest(f, 1);
            KRUDecodeReal(ts.c_str(), static_cast<int32_t>(ts.size()), nullptr, &back);
            const float g = static_cast<float>(back);
            EXPECT_EQ(std::memcmp(&g, &f, sizeof f), 0) << ts;
            EXPECT_LE(ts.size(), 16u) << ts;
        }
    }
}

TEST(KRUAppendShortestReal, WritesAllOrNothing)
{
    EXPECT_EQ(shortest(1.0 / 3, 0, 18), "0.3333333333333333");
    EXPECT_EQ(shortest(1.0 / 3, 0, 17), "");
    uint8_t buf[8] = "x=";
    int32_t pos = 2;
    EXPECT_EQ(KRUAppendShortestReal(buf, &pos, -2.5, 0, sizeof buf), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(pos)), "x=-2.5");
}

// ---- Complex ---------------------------------------------------------------------------------------

std::string complex(double re, double im, int32_t width, int leftAlign, char unit = 'j', int upperCase = 0,
                    int32_t bufSize = 200)
{
    static uint8_t buf[400];
    std::memset(buf, '#', sizeof buf);
    int32_t pos = 0;
    KRUAppendComplex(buf, &pos, re, im, 4, 'g', width, leftAlign, upperCase, unit, 0, 0, 0, bufSize);
    for (int32_t i = bufSize; i < bufSize + 32; i++)
        if (buf[i] != '#') ADD_FAILURE() << "byte written at " << i;
    return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(pos));
}

TEST(KRUAppendComplex, Spellings)
{
    EXPECT_EQ(complex(1, 2, 0, 1), "1+2j");
    EXPECT_EQ(complex(1e20, 1, 0, 1), "1e20");
    EXPECT_EQ(complex(1, -2.5, 0, 1, 'i'), "1-2.5i");
    EXPECT_EQ(complex(1, 2, 0, 1, 'i', 1), "1+2I");
    EXPECT_EQ(complex(1, 2, 0, 1, 'j', 1), "1+2J");
    EXPECT_EQ(complex(0, kNaN, 0, 1), "0+nanj");
    EXPECT_EQ(complex(0, -kInf, 0, 1), "0-infj");
    EXPECT_EQ(complex(3, 0, 0, 1), "3");
    EXPECT_EQ(complex(kNaN, 1, 0, 1), "nan+1j");
}

TEST(KRUAppendComplex, Columns)
{
    // Each part gets (width - 2) / 2 columns; blanks surround the sign, one more for odd widths.
    EXPECT_EQ(complex(1.5, -2, 12, 0), "  1.5 -    2j");
    EXPECT_EQ(complex(1.5, 2, 13, 0), "  1.5 +     2j");
    // A lost imaginary part leaves the whole field padded.
    EXPECT_EQ(complex(1.5, 0, 12, 0), "  1.5       ");
    EXPECT_EQ(complex(1.5, 0, 8, 1), "1.5     ");
}

TEST(KRUAppendComplex, NeverWritesAtOrBeyondBufSize)
{
    for (int32_t size = 0; size <= 16; size++)
        for (int leftAlign : {0, 1})
            for (int32_t width : {0, 9, 30}) complex(-1.25e-7, -3.5e12, width, leftAlign, 'j', 0, size);
    EXPECT_EQ(complex(1, 2, 0, 1, 'j', 0, 4), "1");  // no room for the imaginary part
    EXPECT_EQ(complex(1, 2, 0, 1, 'j', 0, 5), "1+j");
}

// ---- KRUDecodeReal ------------------------------------------------------------------------------

struct DecodeCase {
    const char *text;
    int result;
    double value;
    int32_t endPos;
};

TEST(KRUDecodeReal, Syntax)
{
    const DecodeCase cases[] = {
        {"  -1.5e3x", 1, -1500, 8},
        {"e5", 0, 0, 0},
        {"3e", 1, 3, 2},
        {"3e+", 1, 3, 3},
        {"3E-2", 1, 0.03, 4},
        {"\t+42;", 1, 42, 4},
        {".", 1, 0, 1},
        {".5", 1, 0.5, 2},
        {"5.", 1, 5, 2},
        {"-.25e1", 1, -2.5, 6},
        {"", 0, 0, 0},
        {"   ", 0, 0, 0},
        {"-", 0, 0, 0},
        {"- 1", 0, 0, 0},
        {"x1", 0, 0, 0},
        {"1e5e5", 1, 1e5, 3},
        {"0x10", 1, 0, 1},
        {"007", 1, 7, 3},
        {"1..2", 1, 1, 2},
    };
    for (const DecodeCase &c : cases) {
        int32_t pos = 0;
        double v = -999;
        int r = KRUDecodeReal(c.text, static_cast<int32_t>(std::strlen(c.text)), &pos, &v);
        EXPECT_EQ(r, c.result) << '"' << c.text << '"';
        if (r) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
            EXPECT_EQ(pos, c.endPos) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(pos, 0) << '"' << c.text << '"';
        }
    }
}

TEST(KRUDecodeReal, CorrectlyRounded)
{
    const char *texts[] = {
        "0.3", "0.1", "2.2250738585072014e-308", "4.9406564584124654e-324", "1.7976931348623157e308",
        "9007199254740993", "123456789012345678901234567890", "3.141592653589793238462643383279",
        "1e23", "8.589973e9", "0.000001", "2.4703282292062328e-324",
        "1.00000000000000011102230246251565404236316680908203125",  // exactly halfway: ties to even
        "1.00000000000000011102230246251565404236316680908203126",
        "7.2057594037927933e16", "1e-320",
    };
    for (const char *t : texts) {
        double v = 0;
        ASSERT_EQ(KRUDecodeReal(t, static_cast<int32_t>(std::strlen(t)), nullptr, &v), 1) << t;
        EXPECT_EQ(v, std::strtod(t, nullptr)) << t;
    }
}

TEST(KRUDecodeReal, LongAndExtremeInputs)
{
    // Many digits: the digits beyond what rounding needs only count as "nonzero follows".
    std::string halfway = "1.00000000000000011102230246251565404236316680908203125" + std::string(2000, '0');
    std::string above = halfway + "1";
    double h = 0, a = 0;
    KRUDecodeReal(halfway.c_str(), static_cast<int32_t>(halfway.size()), nullptr, &h);
    KRUDecodeReal(above.c_str(), static_cast<int32_t>(above.size()), nullptr, &a);
    EXPECT_EQ(h, 1.0);
    EXPECT_EQ(a, std::nextafter(1.0, 2.0));

    std::string longInt = std::string(1000, '9') + "e-1000";
    double v = 0;
    KRUDecodeReal(longInt.c_str(), static_cast<int32_t>(longInt.size()), nullptr, &v);
    EXPECT_EQ(v, 1.0);
    std::string tinyFrac = "0." + std::string(400, '0') + "5e400";
    KRUDecodeReal(tinyFrac.c_str(), static_cast<int32_t>(tinyFrac.size()), nullptr, &v);
    EXPECT_EQ(v, 0.5);

    const DecodeCase extremes[] = {
        {"1e400", 1, kInf, 5},
        {"-1e400", 1, -kInf, 6},
        {"1e-400", 1, 0, 6},
        {"1e99999999999999999999", 1, kInf, 22},
        {"1e-99999999999999999999", 1, 0, 23},
        {"0e99999", 1, 0, 7},
    };
    for (const DecodeCase &c : extremes) {
        int32_t pos = 0;
        ASSERT_EQ(KRUDecodeReal(c.text, static_cast<int32_t>(std::strlen(c.text)), &pos, &v), 1) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(pos, c.endPos) << c.text;
    }
    KRUDecodeReal("-0", 2, nullptr, &v);
    EXPECT_TRUE(std::signbit(v));
}

TEST(KRUDecodeReal, StopsAtLengthAndStartsAtPosition)
{
    const char text[] = "12345";
    double v = 0;
    int32_t pos = 0;
    EXPECT_EQ(KRUDecodeReal(text, 3, &pos, &v), 1);
    EXPECT_EQ(v, 123);
    EXPECT_EQ(pos, 3);
    const char list[] = "1.5, 2.5";
    pos = 4;
    EXPECT_EQ(KRUDecodeReal(list, 8, &pos, &v), 1);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(KRUDecodeReal(list, 8, &pos, &v), 0);
    // "1.5e" cut before the exponent digits: the 'e' is consumed.
    pos = 0;
    EXPECT_EQ(KRUDecodeReal("1.5e7", 4, &pos, &v), 1);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(pos, 4);
}

// ---- KRNUtilDecodeUtf8 -------------------------------------------------------------------------

TEST(KRNUtilDecodeUtf8, Sequences)
{
    struct Case {
        const char *bytes;
        int32_t len;
        int result;
        uint16_t unit;
        int32_t advance;
    };
    const Case cases[] = {
        {"A", 1, 1, 'A', 1},
        {"\xC3\xA9", 2, 1, 0xE9, 2},
        {"\xA9", 1, 0, 0, 1},              // stray continuation byte
        {"\xE2\x82\xAC", 3, 1, 0x20AC, 3},
        {"\xC3", 1, 0, 0, 1},              // lead byte at the end: not read past len
        {"\xE2\x82", 2, 0, 0, 1},
        {"\xE2\x82\xAC", 2, 0, 0, 1},      // length cuts the sequence
        {"\xF0\x9F\x98\x80", 4, 0, 0, 1},  // four-byte lead
        {"\xC3(", 2, 0, 0, 1},             // missing continuation
        {"\xC0\x80", 2, 1, 0, 2},          // overlong forms are not rejected
        {"\xED\xA0\x80", 3, 1, 0xD800, 3},
    };
    for (const Case &c : cases) {
        // Copy to an exact-size heap block so that reading past len is caught.
        auto *bytes = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(c.len)));
        std::memcpy(bytes, c.bytes, static_cast<size_t>(c.len));
        int32_t pos = 0;
        uint16_t unit = 0xFFFF;
        EXPECT_EQ(KRNUtilDecodeUtf8(bytes, c.len, &pos, &unit), c.result) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
        EXPECT_EQ(pos, c.advance) << c.bytes;
        std::free(bytes);
    }
    uint16_t unit = 0;
    EXPECT_EQ(KRNUtilDecodeUtf8("\xC3\xA9", 2, nullptr, &unit), 1);
    EXPECT_EQ(unit, 0xE9);
}

TEST(KRNUtilDecodeUtf8, LoopOverText)
{
    const char text[] = "a\xC3\xA9\xFF\xE2\x82\xAC";
    int32_t pos = 0;
    uint16_t units[8];
    int n = 0;
    while (pos < 7 && n < 8) KRNUtilDecodeUtf8(text, 7, &pos, &units[n++]);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 0xE9);
    EXPECT_EQ(units[2], 0);
    EXPECT_EQ(units[3], 0x20AC);
    // At the end: nothing read, still one step forward.
    uint16_t u = 7;
    EXPECT_EQ(KRNUtilDecodeUtf8(text, 7, &pos, &u), 0);
    EXPECT_EQ(pos, 8);
}

}  // namespace
