// intmax, intmin and map2int: the limits of every class read back byte-exact, the codes of the
// quantiser at the ends and inside its range (64-bit classes included), and the errors of bad
// arguments through the machine.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/builtins/extension_fixture.h"

namespace {

class IntegerFunctionsTest : public ExtensionTest {
protected:
  // The integer array on the top: class and elements widened to 64 bits; popped.
  struct Codes {
    int32_t elsize = 0;
    bool isUnsigned = false;
    std::vector<int32_t> dims;
    std::vector<uint64_t> values;
  };
  // Reads the integer array at depth 0, copies its dimensions, widens each element to 64 bits by
  // its byte size and signedness, and pops the array, so the stack returns to the depth it had
  // before the result was pushed.
  Codes popCodes() {
    Codes c;
    int32_t ndims = 0, numel = 0, elsize = 0;
    // Room for up to 16 dimensions, far more than the 1x1 and 1xN results these tests read.
    int32_t dims[16] = {};
    uint8_t isUnsigned = 0;
    void *data = nullptr;
    EXPECT_EQ(KRN_GetIntArray(ctx, 0, &ndims, dims, &numel, &elsize, &isUnsigned, &data), 0);
    c.elsize = elsize;
    c.isUnsigned = isUnsigned != 0;
    c.dims.assign(dims, dims + ndims);
    // Elements are copied out by byte offset with memcpy, so the data pointer needs no alignment
    // for the wider classes.
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (int32_t i = 0; i < numel; ++i) {
      int64_t v = 0;
      switch (elsize) {
      // Signed classes sign-extend and unsigned ones zero-extend: the byte 0x80 becomes -128 for
      // int8 and 128 for uint8.
      case 1: v = isUnsigned ? int64_t{p[i]} : int64_t{static_cast<int8_t>(p[i])}; break;
      case 2: {
        uint16_t u = 0;
        std::memcpy(&u, p + 2 * i, 2);
        v = isUnsigned ? int64_t{u} : int64_t{static_cast<int16_t>(u)};
        break;
      }
      case 4: {
        uint32_t u = 0;
        std::memcpy(&u, p + 4 * i, 4);
        v = isUnsigned ? int64_t{u} : int64_t{static_cast<int32_t>(u)};
        break;
      }
      // Size 8, and any size not listed above, is copied as raw 64-bit bits with no widening.
      default: std::memcpy(&v, p + 8 * i, 8); break;
      }
      // Stored as unsigned so the bits stay exact: int8 -128 becomes 0xFFFFFFFFFFFFFF80, the same
      // pattern LimitCase::value holds.
      c.values.push_back(static_cast<uint64_t>(v));
    }
    KRN_RemoveObjects(ctx, 0, 1);
    return c;
  }
};

// The two selectors handed to XF_IntMaxMin as its last, pointer-sized argument; each case picks
// the limit it expects by using one of them.
constexpr uintptr_t kMax = 'a', kMin = 'i';

// One call of XF_IntMaxMin: the optional class name, the selector, and the class, signedness and
// bit pattern its single result must have.
struct LimitCase {
  const char *type; // null: no argument
  uintptr_t which;
  int32_t elsize;
  bool isUnsigned;
  uint64_t value; // two's complement bits widened to 64
};

TEST_F(IntegerFunctionsTest, LimitsOfEveryClass) {
  // With no argument or an empty name the result is a signed 4-byte integer; the int64 minimum is
  // written as 1 shifted left by 63 because that is its two's complement pattern.
  const LimitCase cases[] = {
      {nullptr, kMax, 4, false, 2147483647},
      {nullptr, kMin, 4, false, static_cast<uint64_t>(int64_t{-2147483647} - 1)},
      {"", kMax, 4, false, 2147483647},
      {"int8", kMax, 1, false, 127},
      {"int8", kMin, 1, false, static_cast<uint64_t>(int64_t{-128})},
      {"uint8", kMax, 1, true, 255},
      {"uint16", kMax, 2, true, 65535},
      {"int16", kMin, 2, false, static_cast<uint64_t>(int64_t{-32768})},
      {"uint32", kMax, 4, true, 4294967295u},
      {"int64", kMin, 8, false, uint64_t{1} << 63},
      {"int64", kMax, 8, false, INT64_MAX},
      {"uint64", kMax, 8, true, UINT64_MAX},
      {"uint64", kMin, 8, true, 0},
  };
  for (const LimitCase &c : cases) {
    SCOPED_TRACE(c.type ? c.type : "(none)");
    const int32_t base = stackDepth(ctx);
    if (c.type) pushText(ctx, c.type);
    // The argument count is 1 only when a name was pushed; the selector travels cast to void*.
    ASSERT_EQ(XF_IntMaxMin(ctx, c.type ? 1 : 0, 1, reinterpret_cast<void *>(c.which)), 0);
    ASSERT_EQ(stackDepth(ctx), base + 1); // the argument is gone
    const Codes got = popCodes();
    EXPECT_EQ(got.elsize, c.elsize);
    EXPECT_EQ(got.isUnsigned, c.isUnsigned);
    // Every limit comes back as a 1x1 array.
    EXPECT_EQ(got.dims, (std::vector<int32_t>{1, 1}));
    ASSERT_EQ(got.values.size(), 1u);
    EXPECT_EQ(got.values[0], c.value);
  }
}

// nargin picks what is pushed after x: 1 pushes nothing more, 3 adds lo and hi, 4 adds the class
// name as well; fields that are not pushed are ignored.
struct MapCase {
  std::vector<double> x;
  double lo, hi;
  const char *type; // null: the two-bound or one-argument defaults
  int32_t nargin;
  std::vector<int64_t> codes;
};

TEST_F(IntegerFunctionsTest, QuantiserCodes) {
  const double nan = std::nan("");
  // The nargin 1 cases expect codes 0 to 255 over 0..1 and the nargin 3 case the same codes over
  // lo..hi, so both defaults yield uint8 codes; a NaN element gives code 0.
  const MapCase cases[] = {
      {{0, 0.5, 1}, 0, 1, nullptr, 1, {0, 127, 255}},
      {{-1, 2}, 0, 1, nullptr, 1, {0, 255}}, // clamped
      {{0, 10}, 0, 10, "int8", 4, {-128, 127}},
      {{5}, 0, 10, "int8", 4, {-1}}, // floor(127.9995 - 128)
      {{2, 3, 4}, 2, 4, nullptr, 3, {0, 127, 255}},
      {{0, 1}, 0, 1, "uint16", 4, {0, 65535}},
      {{0, 1}, 0, 1, "int16", 4, {-32768, 32767}},
      {{0, 0.5, 1}, 0, 1, "uint32", 4, {0, 2147483647, 4294967295}},
      {{0, 1}, 0, 1, "int32", 4, {-2147483648LL, 2147483647}},
      {{1}, 0, 1, "uint64", 4, {-1}}, // all bits set
      {{0}, 0, 1, "uint64", 4, {0}},
      {{0}, 0, 1, "int64", 4, {INT64_MIN}},
      {{0.5}, 0, 1, "int64", 4, {0}},
      {{0.75}, 0, 1, "int64", 4, {int64_t{1} << 62}}, // codes above 2^63 keep their order
      {{1}, 0, 1, "int64", 4, {INT64_MAX}},
      {{nan}, 0, 1, nullptr, 1, {0}},
      {{3}, 2, 2, "int8", 4, {0}}, // infinite scale: 0 * inf is NaN
      {{}, 0, 1, nullptr, 1, {}},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.type ? c.type : "uint8");
    double *re = nullptr;
    // x goes in as a 1xN row; the empty case pushes a 1x0 row and expects no codes back.
    ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(c.x.size()), &re, nullptr), 0);
    std::copy(c.x.begin(), c.x.end(), re);
    if (c.nargin >= 3) {
      ASSERT_EQ(KRN_PushReal(ctx, c.lo), 0);
      ASSERT_EQ(KRN_PushReal(ctx, c.hi), 0);
    }
    if (c.nargin == 4) pushText(ctx, c.type);
    // base is the depth before x was pushed, since the call consumes all nargin arguments and
    // leaves one result.
    const int32_t base = stackDepth(ctx) - c.nargin;
    ASSERT_EQ(XF_Map2Int(ctx, c.nargin, 1, nullptr), 0);
    ASSERT_EQ(stackDepth(ctx), base + 1);
    const Codes got = popCodes();
    ASSERT_EQ(got.values.size(), c.codes.size());
    // Expected codes are written as int64 and compared by bit pattern, so -1 stands for a uint64
    // code with all bits set.
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(got.values[i], static_cast<uint64_t>(c.codes[i])) << i;
  }
}

TEST_F(IntegerFunctionsTest, ResultKeepsTheShapeOfX) {
  // output runs a line through the machine and returns what it displayed; the 2x3x2 shape of the
  // argument survives in the result.
  EXPECT_EQ(output("disp(size(map2int(zeros(2,3,2))))"), "         2         3         2\n");
  EXPECT_EQ(output("disp(class(map2int(1, 0, 1, 'int16')))"), "int16\n");
  EXPECT_EQ(output("disp(class(intmin('uint32')))"), "uint32\n");
}

struct ErrorCase {
  const char *line;
  int32_t code;
};

// Class names must match exactly: wrong case, a trailing space, bare int or uint, an unlisted
// width and a non-integer class are unknown options, while numeric names, complex x and non-scalar
// bounds are wrong types.
TEST_F(IntegerFunctionsTest, BadArguments) {
  const ErrorCase cases[] = {
      {"intmax('Int8')", KRNErrUnknownOption},     {"intmax('int')", KRNErrUnknownOption},
      {"intmax('uint')", KRNErrUnknownOption},     {"intmax('int12')", KRNErrUnknownOption},
      {"intmax('double')", KRNErrUnknownOption},   {"intmin('int8 ')", KRNErrUnknownOption},
      {"intmax(8)", KRNErrWrongArgTypes},          {"map2int([1 2], 0)", KRNErrTooFewArgin},
      {"map2int([1 2], 0, 1, 'UINT8')", KRNErrUnknownOption},
      {"map2int([1+2i 2])", KRNErrWrongArgTypes},  {"map2int([1 2], [0 1], 1)", KRNErrWrongArgTypes},
      {"map2int([1 2], 0, 1, 8)", KRNErrWrongArgTypes},
  };
  // run executes the line through the machine and returns its error code.
  for (const ErrorCase &c : cases) EXPECT_EQ(run(c.line), c.code) << c.line;
}

} // namespace
