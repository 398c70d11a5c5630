// The printf engine: conversions, flags, widths and precisions, the value cursor across
// arguments and elements, reuse of the format, the end of output at a missing value, the room
// limit, and the sprintf / fprintf built-ins.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hook_fixture.h"
#include "builtins/builtins.h"
#include "runtime/charset.h"
#include "runtime/printf.h"
#include "runtime/value_stack.h"

namespace {

using Push = std::function<void(KRNContext *)>;

// Each helper returns a closure, so a Case lists its arguments before any context exists;
// sprintfOf runs them in order, the first pushed ending deepest.
Push num(double x) {
  return [x](KRNContext *ctx) { ASSERT_EQ(KRN_PushReal(ctx, x), 0); };
}
// Pushes an m-by-n real matrix and fills its real part from v in storage order.
Push mat(int m, int n, std::vector<double> v) {
  return [=](KRNContext *ctx) {
    double *re = nullptr;
    ASSERT_EQ(KRN_PushMatrix(ctx, m, n, &re, nullptr), 0);
    std::copy(v.begin(), v.end(), re);
  };
}
Push str(const char *s) {
  return [s](KRNContext *ctx) { pushText(ctx, s); };
}
// Pushes a 1-by-N integer array whose element width is sizeof(T), signed or unsigned as given.
template <typename T> Push ints(std::vector<T> v, bool isUnsigned) {
  return [=](KRNContext *ctx) {
    void *p = nullptr;
    const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
    ASSERT_EQ(KRN_PushIntArray(ctx, 2, dims, sizeof(T), isUnsigned, &p), 0);
    std::copy(v.begin(), v.end(), static_cast<T *>(p));
  };
}
Push single(float x) {
  return [x](KRNContext *ctx) {
    float *re = nullptr;
    const int32_t dims[2] = {1, 1};
    ASSERT_EQ(KRN_PushSingleArray(ctx, 2, dims, &re, nullptr), 0);
    *re = x;
  };
}
Push logical(uint8_t b) {
  return [b](KRNContext *ctx) { ASSERT_EQ(KRN_PushBoolean(ctx, b), 0); };
}
// A list-family value (an empty cell array): a value printf does not take.
Push cell() {
  // Pushes only a list descriptor of the cell kind, with no elements.
  return [](KRNContext *ctx) { krn::pushDescriptor(ctx, KRNFlagList, 0, KRNListCell); };
}

struct Case {
  const char *format;
  std::vector<Push> args;
  const char *expected;
};

// The format is pushed before the arguments, so nargin counts it too, e.g. 4 for "%d,%d;" with
// three numbers; a failure comes back as "<error N>", which no expected string matches, and on
// success only the result string may remain.
std::string sprintfOf(KRNContext *ctx, const Case &c, int32_t *rc = nullptr) {
  pushText(ctx, c.format);
  for (const Push &p : c.args) p(ctx);
  const int32_t nargin = 1 + static_cast<int32_t>(c.args.size());
  const int32_t r = MS_sprintf(ctx, nargin);
  if (rc) *rc = r;
  if (r != 0) return "<error " + std::to_string(r) + ">";
  EXPECT_EQ(stackDepth(ctx), 1) << c.format;
  return popStringValue(ctx);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;

// Gives each parameterized case the fixture's fresh context.
class Sprintf : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Sprintf, Formats) {
  const Case &c = GetParam();
  EXPECT_EQ(sprintfOf(ctx, c), c.expected) << "format " << c.format;
}

// A format restarts while values remain and output ends at the first conversion without one:
// "%d,%d;" with 1, 2, 3 writes "1,2;", then "3," and stops at the second %d; empty arguments are
// skipped, and a cell ends output like a missing value.
INSTANTIATE_TEST_SUITE_P(
    Values, Sprintf,
    ::testing::Values(
        // Elements row by row, across arguments; reuse stops at the conversion without value.
        Case{"%d,", {mat(2, 2, {1, 2, 3, 4})}, "1,2,3,4,"},
        Case{"%d,%d;", {num(1), num(2), num(3)}, "1,2;3,"},
        Case{"abc", {num(1), num(2)}, "abc"},
        Case{"a%d", {}, "a"},
        Case{"%d;", {num(1), mat(0, 0, {}), num(2)}, "1;2;"},
        Case{"%d;", {num(1), mat(0, 0, {})}, "1;"},
        Case{"%d", {cell()}, ""},
        Case{"x%d", {num(1), cell()}, "x1"},
        // Reals: default precision 4, the engine's own exponent spelling.
        Case{"%f", {num(kPi)}, "3.1416"},
        Case{"%g", {num(1e10)}, "1e10"},
        Case{"%e", {num(12345)}, "1.2345e4"},
        Case{"%E", {num(12345)}, "1.2345E4"},
        Case{"%.2f", {num(kPi)}, "3.14"},
        Case{"%07.2f", {num(-1.5)}, "-001.50"},
        Case{"%8.3f|", {num(kPi)}, "   3.142|"},
        Case{"%-8.3f|", {num(kPi)}, "3.142   |"},
        Case{"%+.1f", {num(2)}, "+2.0"},
        Case{"%k", {num(1234)}, "1234"},
        Case{"%F", {num(0.5)}, "0.5000"},
        Case{"%f", {single(0.5f)}, "0.5000"},
        // Integers: rounding half up, every digit of a whole double (no 32-bit saturation), fall
        // back to the real conversion.
        Case{"%d", {num(2.5)}, "3"},
        Case{"%d", {num(-2.5)}, "-2"},
        Case{"%d", {num(-0.4)}, "0"},
        Case{"%d", {num(1e10)}, "10000000000"},
        Case{"%d", {num(-1e10)}, "-10000000000"},
        Case{"%d", {num(3e9)}, "3000000000"},
        Case{"%i", {num(-3e9)}, "-3000000000"},
        Case{"%d", {num(2147483647.5)}, "2147483648"},
        Case{"%d", {num(9007199254740994.0)}, "9007199254740994"},
        Case{"%d", {num(1e20)}, "100000000000000000000"},
        Case{"%d", {num(1e23)}, "99999999999999991611392"},
        Case{"%d", {num(18446744073709551616.0)}, "18446744073709551616"},
        Case{"%d", {num(-9223372036854775808.0)}, "-9223372036854775808"},
        Case{"%14d|%-12d|%+d|%.11d", {num(3e9), num(-3e9), num(3e9), num(3e9)},
             "    3000000000|-3000000000 |+3000000000|03000000000"},
        Case{"%d", {single(3e9f)}, "3000000000"},
        Case{"%d", {num(kNaN)}, "nan"},
        Case{"%d", {num(-kInf)}, "-inf"},
        Case{"%i", {num(7)}, "7"},
        Case{"%05d", {num(42)}, "   42"},
        Case{"%5.3d", {num(42)}, "  042"},
        Case{"%-5d|", {num(42)}, "42   |"},
        Case{"%+d % d", {num(5), num(5)}, "+5  5"},
        Case{"%d", {logical(1)}, "1"},
        Case{"%d", {single(2.5f)}, "3"},
        Case{"%d", {ints<int64_t>({9007199254740993LL}, false)}, "9007199254740993"},
        Case{"%d", {ints<uint64_t>({18446744073709551615ULL}, true)}, "18446744073709551615"},
        Case{"%d", {ints<uint32_t>({4000000000u}, true)}, "4000000000"},
        Case{"%d,", {ints<int8_t>({-128, 127}, false)}, "-128,127,"},
        Case{"%x", {num(255)}, "ff"},
        Case{"%X", {num(255)}, "FF"},
        Case{"%#x", {num(255)}, "0xff"},
        Case{"%o", {num(8)}, "10"},
        Case{"%x", {num(4294967296.0 + 15)}, "f"},
        Case{"%x", {num(15.9)}, "f"},
        Case{"%x", {num(-1)}, "-1"},
        Case{"%x", {ints<uint64_t>({18446744073709551615ULL}, true)}, "ffffffffffffffff"},
        Case{"%o", {ints<int64_t>({-8}, false)}, "-8"},
        // Width and precision from values.
        Case{"%*d", {num(5), num(42)}, "   42"},
        Case{"%-*d|", {num(4), num(7)}, "7   |"},
        Case{"%*d|", {num(-4), num(7)}, "7   |"},
        Case{"%.*f", {num(2), num(kPi)}, "3.14"},
        Case{"%*d", {}, ""},
        // Characters and strings.
        Case{"%c%c", {num(72), num(105)}, "Hi"},
        Case{"%3c|%-3c|", {num(65), num(66)}, "  A|B  |"},
        Case{"%s", {mat(1, 2, {72, 105})}, "Hi"},
        Case{"%s-%s", {str("ab"), str("cd")}, "ab-cd"},
        Case{"%.1s|", {str("abc"), str("de")}, "a|d|"},
        Case{"%5s|%-4s|", {str("ab"), str("cd")}, "   ab|cd  |"},
        Case{"%s=%d;", {str("x"), num(3), str("y"), num(4)}, "x=3;y=4;"},
        Case{"%s", {str("a\nb")}, "a\nb"},
        Case{"%s", {str("")}, ""},
        // Not conversions.
        Case{"%q", {}, "%q"},
        Case{"%5q", {num(1)}, "%q"},
        Case{"100%", {}, "100%"},
        Case{"%%d", {num(1)}, "%d"},
        Case{"%5%", {}, "%"},
        Case{"a%-", {}, "a-"},
        Case{"a%5", {num(1)}, "a5"},
        Case{"", {num(1)}, ""}));

// ---- Errors and room --------------------------------------------------------------------------------

using SprintfErrors = EngineTest;

TEST_F(SprintfErrors, FormatMustBeAString) {
  KRN_PushReal(ctx, 1);
  // A real in the format's place gives KRNErrBadArg, a call without arguments KRNErrTooFewArgin,
  // and neither removes the real.
  EXPECT_EQ(MS_sprintf(ctx, 1), KRNErrBadArg);
  EXPECT_EQ(MS_sprintf(ctx, 0), KRNErrTooFewArgin);
  EXPECT_EQ(stackDepth(ctx), 1);
}

TEST_F(SprintfErrors, AStarValueOfAnotherKindIsAnError) {
  pushText(ctx, "%*d");
  cell()(ctx);
  // Where "%d" just ends output at a cell, "*" needs a number, so the call fails and both
  // arguments stay.
  EXPECT_EQ(MS_sprintf(ctx, 2), KRNErrWrongType);
  EXPECT_EQ(stackDepth(ctx), 2);
}

TEST_F(SprintfErrors, OutputBeyondTheFreeSpaceGives3) {
  // leaveFreeUnits pushes a filler object, so depth 3 below counts it with the two arguments; the
  // 2000-character field exceeds the 388 characters of room.
  leaveFreeUnits(ctx, 105);
  pushText(ctx, "%2000d"); // 4 units
  KRN_PushReal(ctx, 1);     // 1 unit: 100 stay free, room for 388 characters
  EXPECT_EQ(MS_sprintf(ctx, 2), KRNErrDataOverflow);
  EXPECT_EQ(stackDepth(ctx), 3);
}

// With the same 388 characters of room, 380 digits plus the margin of 8 reach it exactly, so the
// call succeeds.
TEST_F(SprintfErrors, OutputFillingTheFreeSpaceFits) {
  leaveFreeUnits(ctx, 105);
  pushText(ctx, "%380d"); // numbers keep a margin of 8 characters from the room
  KRN_PushReal(ctx, 1);
  ASSERT_EQ(MS_sprintf(ctx, 2), 0);
  const std::string s = stringAt(ctx, 0);
  EXPECT_EQ(s.size(), 380u);
  EXPECT_EQ(s.back(), '1');
}

TEST_F(SprintfErrors, ReuseWithoutValuesTerminates) {
  // A format that takes no value is written once even when values remain.
  pushText(ctx, "%%");
  KRN_PushReal(ctx, 1);
  ASSERT_EQ(MS_sprintf(ctx, 2), 0);
  EXPECT_EQ(popStringValue(ctx), "%");
}

TEST_F(SprintfErrors, NoDescriptorRoomGives1) {
  pushText(ctx, "x");
  const uint32_t saved = ctx->descCapacity;
  // Only three descriptor slots stay free, too few for sprintf; the capacity is restored so later
  // use of the context sees the real one.
  ctx->descCapacity = ctx->descTop + 3;
  EXPECT_EQ(MS_sprintf(ctx, 1), KRNErrStackOverflow);
  ctx->descCapacity = saved;
}

// ---- Value cursor ----------------------------------------------------------------------------------

TEST_F(SprintfErrors, CursorWalksElementsAndSkipsEmptyArguments) {
  mat(1, 2, {1, 2})(ctx);
  mat(0, 0, {})(ctx);
  ints<int64_t>({-5}, false)(ctx);
  const void *data = nullptr;
  uint32_t code = 0;
  // The cursor's state is the data pointer, type code, element count, next depth and index;
  // starting at depth 2 with count and index 0 begins at the deepest of the three arguments, the
  // 1-by-2 matrix.
  int32_t count = 0, nextDepth = 2, index = 0;
  double x = 0;
  int64_t raw = 0;
  std::vector<double> seen;
  // Mode 0 writes doubles; each call yields the next element, skips the empty matrix, and returns
  // nonzero once every argument is used, leaving nextDepth at -1.
  while (LLSGetNextNumber(ctx, 0, &data, &code, &count, &nextDepth, &index, &x, &raw) == 0)
    seen.push_back(x);
  EXPECT_EQ(seen, (std::vector<double>{1, 2, -5}));
  // raw also receives the integer argument's value as an int64.
  EXPECT_EQ(raw, -5);
  EXPECT_EQ(nextDepth, -1);
  nextDepth = 2;
  index = count = 0;
  int32_t i = 0;
  // Mode 1 writes an int32 instead of a double, and raw may be nullptr.
  ASSERT_EQ(LLSGetNextNumber(ctx, 1, &data, &code, &count, &nextDepth, &index, &i, nullptr), 0);
  EXPECT_EQ(i, 1);
}

TEST_F(SprintfErrors, IntegerReadingTruncatesAndMapsNaN) {
  mat(1, 3, {-2.7, kNaN, 3e10})(ctx);
  const void *data = nullptr;
  uint32_t code = 0;
  int32_t count = 0, nextDepth = 0, index = 0;
  std::vector<int32_t> seen;
  int32_t v = 0;
  // In int32 mode -2.7 truncates toward zero to -2, NaN becomes INT32_MIN and 3e10 saturates at
  // INT32_MAX.
  while (LLSGetNextNumber(ctx, 1, &data, &code, &count, &nextDepth, &index, &v, nullptr) == 0)
    seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<int32_t>{-2, INT32_MIN, INT32_MAX}));
}

// ---- fprintf ----------------------------------------------------------------------------------------

using Fprintf = HookTest;

TEST_F(Fprintf, LineFeedsBecomeTheConsoleLineEnd) {
  WriteLog log;
  // The log records each write as "stream:text|"; a hook added with 2 gets "\r\n" for each line
  // feed.
  addWriter(&log, 2);
  pushText(ctx, "a\n");
  // The last argument selects the result: 0 pushes nothing, 1 the count of bytes written, -1 a
  // void value; with only a format the output goes to stream 1.
  ASSERT_EQ(MS_fprintf(ctx, 1, 0), 0);
  EXPECT_EQ(log.text, "1:a\r\n|");
  EXPECT_EQ(stackDepth(ctx), 0);
}

TEST_F(Fprintf, LineEndOfTheFirstAcceptingHookForCAndS) {
  WriteLog other, console;
  // This hook takes only stream 9, so the console hook's CR applies to both the line feed made by
  // %c from 10 and the one inside the %s string.
  other.onlyFd = 9;
  addWriter(&other, 2);
  addWriter(&console, 0); // CR
  pushText(ctx, "%c%s");
  KRN_PushReal(ctx, 10);
  pushText(ctx, "x\n");
  ASSERT_EQ(MS_fprintf(ctx, 3, 0), 0);
  EXPECT_EQ(console.text, "1:\rx\r|");
}

TEST_F(Fprintf, StreamNumberFirstAndByteCountOut) {
  WriteLog log;
  addWriter(&log, 1);
  // A number before the format is the stream, here 2; "10-20" is five bytes, the count pushed.
  KRN_PushReal(ctx, 2);
  pushText(ctx, "%d-%d");
  KRN_PushReal(ctx, 10);
  KRN_PushReal(ctx, 20);
  ASSERT_EQ(MS_fprintf(ctx, 4, 1), 0);
  EXPECT_EQ(log.text, "2:10-20|");
  double n = 0;
  ASSERT_EQ(KRN_PopReal(ctx, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(stackDepth(ctx), 0);
  pushText(ctx, "x");
  ASSERT_EQ(MS_fprintf(ctx, 1, -1), 0);
  EXPECT_EQ(descriptor(ctx, 0)[0], KRNFlagVoid);
}

TEST_F(Fprintf, MultibyteEncodingCountsBytes) {
  WriteLog log;
  addWriter(&log, 1);
  // With the 'u' multibyte encoding, character 233 is written as two bytes, and the count is of
  // bytes, not characters.
  KRN_SetMultibyteEncoding(ctx, 'u');
  pushText(ctx, "%c");
  KRN_PushReal(ctx, 233);
  ASSERT_EQ(MS_fprintf(ctx, 2, 1), 0);
  EXPECT_EQ(log.text, "1:\xC3\xA9|");
  double n = 0;
  ASSERT_EQ(KRN_PopReal(ctx, &n), 0);
  EXPECT_EQ(n, 2);
}

TEST_F(Fprintf, BadStreamArguments) {
  mat(1, 2, {1, 2})(ctx);
  pushText(ctx, "x");
  // A 1-by-2 stream number gives KRNErrNonScalarArg.
  EXPECT_EQ(MS_fprintf(ctx, 2, 0), KRNErrNonScalarArg);
  KRN_RemoveObjects(ctx, 0, 2);
  EXPECT_EQ(MS_fprintf(ctx, 0, 0), KRNErrTooFewArgin);
  KRN_PushReal(ctx, 7);
  pushText(ctx, "x");
  EXPECT_EQ(MS_fprintf(ctx, 2, 0), KRNHookPassOn); // no hook takes stream 7
}

} // namespace
