// Type conversions in place: to double and single, to integers, unification, to logical, and
// promotion to complex.
#include <cmath>
#include <limits>
#include <vector>

#include "engine_fixture.h"

namespace {

using Desc = std::array<uint32_t, 3>;

// Reads the element code of the value at `depth`. Values sit end to end below dataTop, so the
// sizes (descriptor word 1, in data units) of all shallower values are skipped, then the value's
// own size, and the first 32-bit word of its data is returned. Example: depth 1, of size 4, under
// a top value of size 6, starts at dataTop - 6 - 4 = dataTop - 10.
uint32_t elementCode(KRNContext *ctx, int depth) {
  int32_t skip = 0;
  for (int k = 0; k < depth; ++k) skip += descriptor(ctx, k)[1];
  const uint32_t size = descriptor(ctx, depth)[1];
  return reinterpret_cast<const uint32_t *>(ctx->dataBase + ctx->dataTop - skip - size)[0];
}

// Copies the elements of the integer array at `depth` into a vector, failing the test if the
// element size isn't sizeof(T); the logical results below are read this way as uint8.
template <typename T> std::vector<T> intElements(KRNContext *ctx, int depth) {
  void *p = nullptr;
  int32_t numel = 0, elsize = 0;
  EXPECT_EQ(KRN_GetIntArray(ctx, depth, nullptr, nullptr, &numel, &elsize, nullptr, &p), 0);
  EXPECT_EQ(elsize, static_cast<int32_t>(sizeof(T)));
  const T *t = static_cast<const T *>(p);
  return std::vector<T>(t, t + numel);
}

// An int16 2x3 array becomes a double matrix with descriptor {0, 6, 3}: 6 units, one per element,
// and dataTop 6 shows nothing else is on the data stack. `changed` starts at 9 so that a call
// which never writes it would be caught.
TEST_F(EngineTest, IntegerToDoubleBecomesAPlainMatrix) {
  pushInts<int16_t>(ctx, {2, 3}, false, {1, -2, 3, -4, 5, -6});
  uint8_t changed = 9;
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, false, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0, 6, 3}));
  EXPECT_EQ(ctx->dataTop, 6u);
  double *re = nullptr;
  KRN_GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr);
  EXPECT_EQ(re[5], -6);
  // The second call finds the value already double, so changed drops to 0.
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, false, &changed), 0);
  EXPECT_EQ(changed, 0);
}

// A 3-D uint8 array keeps flag 0x02 and 3 units beyond its data: 8 doubles take 8 units, while 8
// singles take 4, two per 8-byte unit. Element code 64 follows the double conversion and 66 the
// single one.
TEST_F(EngineTest, NdIntegerArraysBecomeTypedDoubleOrSingle) {
  pushInts<uint8_t>(ctx, {2, 2, 2}, true, {1, 2, 3, 4, 5, 6, 7, 255});
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, false, nullptr), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3 + 8, 3}));
  EXPECT_EQ(elementCode(ctx, 0), 64u);
  double *re = nullptr;
  KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, nullptr, &re, nullptr);
  EXPECT_EQ(re[7], 255);
  pushInts<uint8_t>(ctx, {2, 2, 2}, true, {1, 2, 3, 4, 5, 6, 7, 200});
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, true, nullptr), 0);
  EXPECT_EQ(elementCode(ctx, 0), 66u);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 3 + 4, 3}));
  float *f = nullptr;
  KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, &f, nullptr);
  EXPECT_EQ(f[7], 200.0f);
}

// Conversion rounds to nearest. UINT64_MAX (2^64 - 1) has no double, so it becomes 2^64, and 2^63
// + 1 becomes 2^63. In single, INT64_MIN (-2^63) is exact, and 16777217 (2^24 + 1) lies halfway
// between two singles, rounding to 2^24 = 16777216.
TEST_F(EngineTest, WideIntegersConvertWithCorrectRounding) {
  pushInts<uint64_t>(ctx, {1, 2}, true, {UINT64_MAX, (uint64_t{1} << 63) + 1});
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, false, nullptr), 0);
  double *re = nullptr;
  KRN_GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr);
  EXPECT_EQ(re[0], 18446744073709551616.0);
  EXPECT_EQ(re[1], 9223372036854775808.0);
  pushInts<int64_t>(ctx, {1, 3}, false, {-5, INT64_MIN, 16777217});
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, true, nullptr), 0);
  float *f = nullptr;
  KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, &f, nullptr);
  EXPECT_EQ(f[0], -5.0f);
  EXPECT_EQ(f[1], -9223372036854775808.0f);
  EXPECT_EQ(f[2], 16777216.0f);
}

// Depth -3 converts the top three values in one call: a real, an int8 row and a single. Each ends
// as single (code 66) at its old depth, and changed is 1 because at least one of them changed.
TEST_F(EngineTest, NumToFloatOnSeveralValuesKeepsTheirDepths) {
  KRN_PushReal(ctx, 1.5);
  pushInts<int8_t>(ctx, {1, 2}, false, {-3, 4});
  float *f = nullptr;
  const int32_t one[] = {1, 1};
  ASSERT_EQ(KRN_PushSingleArray(ctx, 2, one, &f, nullptr), 0);
  f[0] = 2.5f;
  uint8_t changed = 0;
  ASSERT_EQ(KRN_NumToFloat(ctx, -3, true, &changed), 0);
  EXPECT_EQ(changed, 1);
  for (int depth = 0; depth < 3; ++depth) EXPECT_EQ(elementCode(ctx, depth), 66u) << depth;
  float *g = nullptr;
  KRN_GetSingleArray(ctx, 2, nullptr, nullptr, nullptr, &g, nullptr);
  EXPECT_EQ(g[0], 1.5f);
  KRN_GetSingleArray(ctx, 1, nullptr, nullptr, nullptr, &g, nullptr);
  EXPECT_EQ(g[0], -3.0f);
  KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, &g, nullptr);
  EXPECT_EQ(g[0], 2.5f);
  // The void value on top is refused with code 43.
  KRN_PushVoid(ctx);
  EXPECT_EQ(KRN_NumToFloat(ctx, 0, false, nullptr), 43);
}

// A complex single 1x2 becomes double with 2 real plus 2 imaginary doubles, hence size 4 and flag
// 1. In the other direction, doubles beyond the single range overflow to signed infinities, while
// 0.1 rounds to the same float as the literal 0.1f.
TEST_F(EngineTest, SingleToDoubleAndBack) {
  float *re = nullptr, *im = nullptr;
  const int32_t d12[] = {1, 2};
  ASSERT_EQ(KRN_PushSingleArray(ctx, 2, d12, &re, &im), 0);
  re[0] = 1.5f, re[1] = 2.5f, im[0] = -1, im[1] = -2;
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, false, nullptr), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{1, 4, 2}));
  double *dre = nullptr, *dim = nullptr;
  KRN_GetMatrix(ctx, 0, nullptr, nullptr, &dre, &dim);
  EXPECT_EQ(dre[1], 2.5);
  EXPECT_EQ(dim[1], -2);
  pushMatrix(ctx, 1, 3, {1e300, -1e300, 0.1});
  ASSERT_EQ(KRN_NumToFloat(ctx, 0, true, nullptr), 0);
  KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, &re, nullptr);
  EXPECT_TRUE(std::isinf(re[0]) && re[0] > 0);
  EXPECT_TRUE(std::isinf(re[1]) && re[1] < 0);
  EXPECT_EQ(re[2], 0.1f);
}

// One double-to-integer row: input values, target element size in bytes, signedness, whether the
// range check is on, the expected return code and, when that is 0, the expected elements read back
// as int64.
struct ToIntCase {
  std::vector<double> in;
  int32_t size;
  bool isUnsigned;
  bool check;
  int32_t rc;
  std::vector<int64_t> out;
};

class DoubleToIntTest : public EngineTest, public ::testing::WithParamInterface<ToIntCase> {};

// The matrix sits at depth 1 under a real 99, so the conversion must rewrite a value that isn't on
// top without disturbing the value above it. On failure its descriptor flags must stay 0.
TEST_P(DoubleToIntTest, Converts) {
  const ToIntCase &c = GetParam();
  double *re = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(c.in.size()), &re, nullptr), 0);
  std::copy(c.in.begin(), c.in.end(), re);
  KRN_PushReal(ctx, 99); // a value above, which must stay in place
  ASSERT_EQ(KRN_NumToInt(ctx, 1, c.size, c.isUnsigned, c.check), c.rc);
  double above = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 0, &above), 0);
  EXPECT_EQ(above, 99);
  if (c.rc != 0) {
    EXPECT_EQ(descriptor(ctx, 1)[0], 0u); // unchanged
    return;
  }
  void *p = nullptr;
  int32_t elsize = 0;
  uint8_t u = 0;
  ASSERT_EQ(KRN_GetIntArray(ctx, 1, nullptr, nullptr, nullptr, &elsize, &u, &p), 0);
  EXPECT_EQ(elsize, c.size);
  EXPECT_EQ(u, c.isUnsigned ? 1 : 0);
  // The element code is the byte size plus 128 when unsigned, so uint32 gives 4 + 128 = 132.
  const uint32_t code = static_cast<uint32_t>(c.size) + (c.isUnsigned ? 128 : 0);
  for (size_t i = 0; i < c.out.size(); ++i)
    EXPECT_EQ(krnTestIntegerElement(static_cast<uint8_t *>(p), code, i), c.out[i]) << i;
}

// Unchecked rows truncate toward zero: 300.7 to int8 gives 44, that is 300 - 256; -1.5 gives -1
// and -7.9 gives -7. int64 saturates, with 1e30 giving INT64_MAX and NaN and -1e30 giving
// INT64_MIN. Checked rows fail with 102 for 300.7 and NaN, and with 103 for 256 into uint8 and for
// infinity. uint64 results are read back through int64, so all-ones shows as -1.
INSTANTIATE_TEST_SUITE_P(
    Conversions, DoubleToIntTest,
    ::testing::Values(
        ToIntCase{{300.7, -1.5, 1e10}, 1, false, false, 0, {44, -1, -1}},
        ToIntCase{{300.7, -1.5, 1e10}, 1, false, true, 102, {}},
        ToIntCase{{3e9}, 4, true, false, 0, {3000000000}},
        ToIntCase{{-1}, 4, true, false, 0, {4294967295}},
        ToIntCase{{5e9, NAN}, 4, true, false, 0, {4294967295, 2147483648}},
        ToIntCase{{1.0, 256.0}, 1, true, true, 103, {}},
        ToIntCase{{1.0, 255.0}, 1, true, true, 0, {1, 255}},
        ToIntCase{{NAN, INFINITY, -INFINITY}, 2, false, false, 0, {0, -1, 0}},
        ToIntCase{{NAN, 1e30, -1e30, -7.9}, 8, false, false, 0, {INT64_MIN, INT64_MAX, INT64_MIN, -7}},
        ToIntCase{{1e30, 1.8446744073709552e19, -1}, 8, true, false, 0, {-1, -1, -1}},
        ToIntCase{{INFINITY}, 4, false, true, 103, {}},
        ToIntCase{{NAN}, 4, false, true, 102, {}}));

// One integer-to-integer row: source size and signedness, the value whose low bytes are stored,
// target size and signedness, check flag, expected return and expected result.
struct IntToIntCase {
  uint32_t fromSize;
  bool fromUnsigned;
  int64_t value;
  int32_t toSize;
  bool toUnsigned;
  bool check;
  int32_t rc;
  int64_t out;
};

class IntToIntTest : public EngineTest, public ::testing::WithParamInterface<IntToIntCase> {};

TEST_P(IntToIntTest, Converts) {
  const IntToIntCase &c = GetParam();
  const int32_t dims[] = {1, 1};
  void *p = nullptr;
  ASSERT_EQ(KRN_PushIntArray(ctx, 2, dims, c.fromSize, c.fromUnsigned, &p), 0);
  std::memcpy(p, &c.value, c.fromSize); // little-endian: the low bytes
  ASSERT_EQ(KRN_NumToInt(ctx, 0, c.toSize, c.toUnsigned, c.check), c.rc);
  if (c.rc != 0) return;
  void *q = nullptr;
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &q), 0);
  const uint32_t code = static_cast<uint32_t>(c.toSize) + (c.toUnsigned ? 128 : 0);
  EXPECT_EQ(elementCode(ctx, 0), code);
  // A converted integer array carries tag 3.
  EXPECT_EQ(descriptor(ctx, 0)[2], 3u);
  EXPECT_EQ(krnTestIntegerElement(static_cast<uint8_t *>(q), code, 0), c.out);
}

// Unchecked narrowing keeps the low bits: int32 70000 to int16 gives 70000 - 65536 = 4464. int8 -1
// widens to uint16 as 65535. Checked rows fail with 103 for 100000 into int16, int16 -1 into
// uint32 and uint64 all-ones into int32.
INSTANTIATE_TEST_SUITE_P(
    Conversions, IntToIntTest,
    ::testing::Values(IntToIntCase{1, true, 200, 2, false, false, 0, 200},
                      IntToIntCase{1, false, -1, 2, true, false, 0, 65535},
                      IntToIntCase{4, false, 100000, 2, false, true, 103, 0},
                      IntToIntCase{8, false, 100000, 4, false, true, 0, 100000},
                      IntToIntCase{2, true, 200, 1, true, true, 103, 0},
                      IntToIntCase{1, false, -1, 1, true, true, 0, 255},
                      IntToIntCase{2, false, -1, 4, true, true, 103, 0},
                      IntToIntCase{4, false, 70000, 2, false, false, 0, 4464},
                      IntToIntCase{8, true, -1, 4, false, true, 103, 0},
                      IntToIntCase{2, true, 40000, 4, false, true, 0, 40000}));

// A char value converts like a number, ending with tag 3 and element code 2, the int16 code.
TEST_F(EngineTest, CharAndLogicalRelabelledAsNumeric) {
  pushText(ctx, "A");
  ASSERT_EQ(KRN_NumToInt(ctx, 0, 2, false, false), 0);
  EXPECT_EQ(descriptor(ctx, 0)[2], 3u);
  EXPECT_EQ(elementCode(ctx, 0), 2u);
}

struct UnifyCase {
  const char *name;
  std::function<void(KRNContext *)> push;
  uint32_t code; // expected element code of both (0: plain double)
};

// Each case pushes two values of different types, and KRN_UnifyTypes on the top two must give both
// one type. uint16 wins over int8 (130 = 2 + 128), double over char (a plain double), and single
// over int32 (66). Logical with int8 gives 129, that is 1 + 128.
TEST_F(EngineTest, UnifyTypes) {
  const UnifyCase cases[] = {
      {"int8 and uint16", [](KRNContext *c) { pushInts<int8_t>(c, {1, 1}, false, {1}); pushInts<uint16_t>(c, {1, 1}, true, {2}); }, 130},
      {"char and double", [](KRNContext *c) { pushText(c, "a"); KRN_PushReal(c, 2); }, 0},
      {"int32 and single", [](KRNContext *c) {
         pushInts<int32_t>(c, {1, 1}, false, {1});
         const int32_t one[] = {1, 1};
         KRN_PushSingleArray(c, 2, one, nullptr, nullptr);
       }, 66},
      {"logical and int8", [](KRNContext *c) { KRN_PushBoolean(c, 1); pushInts<int8_t>(c, {1, 1}, false, {-1}); }, 129},
  };
  for (const UnifyCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying both stacks makes depths 0 and 1 the pair just pushed.
    ctx->descTop = ctx->dataTop = 0;
    c.push(ctx);
    ASSERT_EQ(KRN_UnifyTypes(ctx, 2), 0);
    for (int depth = 0; depth < 2; ++depth) {
      if (c.code == 0) {
        EXPECT_EQ(descriptor(ctx, depth)[0], 0u);
      } else {
        EXPECT_EQ(descriptor(ctx, depth)[2], 3u);
        EXPECT_EQ(elementCode(ctx, depth), c.code);
      }
    }
  }
  ctx->descTop = ctx->dataTop = 0;
  KRN_PushReal(ctx, 1);
  KRN_PushVoid(ctx);
  // A void among the values fails the whole call with 43.
  EXPECT_EQ(KRN_UnifyTypes(ctx, 2), 43);
}

// Any nonzero element, NaN included, becomes 1, and a complex 0+1i counts as nonzero through its
// imaginary part. An unsigned 8-bit array is relabelled without moving its data, and an int32 row
// at depth 1 converts under a real above it.
TEST_F(EngineTest, NumToBoolean) {
  pushMatrix(ctx, 1, 3, {0, 2, NAN});
  ASSERT_EQ(KRN_NumToBoolean(ctx, 0), 0);
  EXPECT_EQ(KRN_IsLogicalArray(ctx, 0), 1);
  EXPECT_EQ(intElements<uint8_t>(ctx, 0), (std::vector<uint8_t>{0, 1, 1}));
  KRN_PushComplex(ctx, 0, 1);
  ASSERT_EQ(KRN_NumToBoolean(ctx, 0), 0);
  EXPECT_EQ(intElements<uint8_t>(ctx, 0), (std::vector<uint8_t>{1}));
  pushInts<uint8_t>(ctx, {1, 2}, true, {0, 7});
  const uint32_t top = ctx->dataTop;
  ASSERT_EQ(KRN_NumToBoolean(ctx, 0), 0);
  EXPECT_EQ(ctx->dataTop, top); // relabelled in place
  EXPECT_EQ(intElements<uint8_t>(ctx, 0), (std::vector<uint8_t>{0, 1}));
  pushInts<int32_t>(ctx, {1, 2}, false, {0, -5});
  KRN_PushReal(ctx, 3);
  ASSERT_EQ(KRN_NumToBoolean(ctx, 1), 0);
  EXPECT_EQ(intElements<uint8_t>(ctx, 1), (std::vector<uint8_t>{0, 1}));
  KRN_PushVoid(ctx);
  EXPECT_EQ(KRN_NumToBoolean(ctx, 0), 43);
}

// Promoting the 2x2 double matrix puts 4 zeroed imaginary doubles right after the 4 real ones
// (dataBase + 4, since it is the only value), so the size becomes 8 and the flag 1. Promoting
// again returns the same part and adds nothing.
TEST_F(EngineTest, MakeComplex) {
  pushMatrix(ctx, 2, 2, {1, 2, 3, 4});
  double *im = nullptr;
  ASSERT_EQ(KRN_MakeComplex(ctx, &im), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{1, 8, 2}));
  EXPECT_EQ(im, reinterpret_cast<double *>(ctx->dataBase + 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(im[i], 0);
  double *again = nullptr;
  ASSERT_EQ(KRN_MakeComplex(ctx, &again), 0);
  EXPECT_EQ(again, im);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{1, 8, 2}));

  // For a 1x3 single, the 3 zero imaginary floats follow the real ones in the same buffer (re[3]
  // to re[5]). The size grows from 2 + 2 to 2 + 3 units, and the code becomes 67.
  float *re = nullptr;
  const int32_t d13[] = {1, 3};
  ASSERT_EQ(KRN_PushSingleArray(ctx, 2, d13, &re, nullptr), 0);
  re[0] = re[1] = re[2] = 1;
  ASSERT_EQ(KRN_MakeComplex(ctx, nullptr), 0);
  EXPECT_EQ(descriptor(ctx, 0), (Desc{0x02, 2 + 3, 3}));
  EXPECT_EQ(elementCode(ctx, 0), 67u);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(re[i], 0.0f);

  // For a 2x2x2 double array, the imaginary part starts 8 doubles after the real part, and the
  // code becomes 65.
  const int32_t d222[] = {2, 2, 2};
  double *dre = nullptr;
  ASSERT_EQ(KRN_PushDoubleArray(ctx, 3, d222, &dre, nullptr), 0);
  ASSERT_EQ(KRN_MakeComplex(ctx, &im), 0);
  EXPECT_EQ(im, dre + 8);
  EXPECT_EQ(elementCode(ctx, 0), 65u);

  // An int8 value is refused with 43. With only 2 units left free by the filler and the objects
  // rolled, the call returns 3.
  pushInts<int8_t>(ctx, {1, 1}, false, {1});
  EXPECT_EQ(KRN_MakeComplex(ctx, &im), 43);
  pushMatrix(ctx, 1, 2, {1, 2});
  leaveFreeUnits(ctx, 2);
  KRN_RollObjectsN(ctx, 2, 1);
  EXPECT_EQ(KRN_MakeComplex(ctx, &im), 3);
}

} // namespace
