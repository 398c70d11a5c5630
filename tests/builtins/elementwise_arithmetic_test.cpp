// Element-wise arithmetic operators: result types after unification, the per-type element
// rules (integer wrap, truncating division, rem and mod, the power rule), scalar expansion and
// size errors, complex operands, the errors left on the stack, and the unary operators.
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "runtime/lists.h"
#include "tests/runtime/engine_fixture.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Classes of operands and results: 'd' double, 's' single, 'c' char, 'l' logical, else an
// integer element code (1, 2, 4, 8, 129, 130, 132, 136).
using Class = uint32_t;
// Class tags are character codes, so none of 'd', 's', 'c' or 'l' equals any of the integer
// element codes below, and one Class value can name every kind of operand.
constexpr Class D = 'd', S = 's', C = 'c', L = 'l';
// An integer code is the element size in bytes, plus 128 when unsigned: for example U32 = 4 + 128
// = 132. push takes it apart with code & 15 and code > 128, and read rebuilds it from the size and
// unsigned flag.
constexpr Class I8 = 1, I16 = 2, I32 = 4, I64 = 8, U8 = 129, U16 = 130, U32 = 132, U64 = 136;

// Test-side picture of a stack value: a class, the dimensions, and the elements as doubles in
// storage order. When im is not empty it must be as long as re.
struct Val {
  Class cls = D;
  std::vector<int32_t> dims;
  std::vector<double> re;
  std::vector<double> im; // empty: real
};

// Builds a 1-by-n row from the element list, so row(D, {1, 2, 3}) has dims {1, 3}.
Val row(Class cls, std::vector<double> re, std::vector<double> im = {}) {
  return Val{cls, {1, static_cast<int32_t>(re.size())}, std::move(re), std::move(im)};
}
// A 1-by-1 value of the given class, double by default.
Val sc(double x, Class cls = D) { return row(cls, {x}); }
Val cx(double re, double im) { return row(D, {re}, {im}); }
// Takes the dims as given; nothing checks that their product equals re.size(), so callers must
// keep the two consistent.
Val shaped(Class cls, std::vector<int32_t> dims, std::vector<double> re) {
  return Val{cls, std::move(dims), std::move(re), {}};
}

// Pushes v through the push function for its class and fills the buffer it gets back. ASSERT_EQ
// inside a void helper only returns from push, so a failed push still lets the calling test
// continue.
void push(KRNContext *ctx, const Val &v) {
  const uint32_t nd = static_cast<uint32_t>(v.dims.size());
  // A non-empty imaginary list asks the push function for an imaginary plane; passing nullptr for
  // im pushes a real array.
  const bool cplx = !v.im.empty();
  const size_t n = v.re.size();
  if (v.cls == D) {
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(KRN_PushDoubleArray(ctx, nd, v.dims.data(), &re, cplx ? &im : nullptr), 0);
    for (size_t i = 0; i < n; ++i) re[i] = v.re[i];
    for (size_t i = 0; cplx && i < n; ++i) im[i] = v.im[i];
  } else if (v.cls == S) {
    float *re = nullptr, *im = nullptr;
    ASSERT_EQ(KRN_PushSingleArray(ctx, nd, v.dims.data(), &re, cplx ? &im : nullptr), 0);
    for (size_t i = 0; i < n; ++i) re[i] = static_cast<float>(v.re[i]);
    for (size_t i = 0; cplx && i < n; ++i) im[i] = static_cast<float>(v.im[i]);
  } else {
    // Char is stored as uint16 and logical as uint8 and then retagged below; every other class is
    // already an integer code.
    const uint32_t code = v.cls == C ? U16 : v.cls == L ? U8 : v.cls;
    void *p = nullptr;
    ASSERT_EQ(KRN_PushIntArray(ctx, nd, v.dims.data(), code & 15, code > 128, &p), 0);
    // The double goes through int64_t, which truncates toward zero, and then through uint64_t, so
    // a negative value keeps its two's-complement bits. For example, -56 for an int8 is passed as
    // the 64-bit pattern of -56.
    for (size_t i = 0; i < n; ++i)
      krn::storeIntegerElement(static_cast<uint8_t *>(p), code & 15, i,
                               static_cast<uint64_t>(static_cast<int64_t>(v.re[i])));
    // Retags the value just pushed, at depth 0. Without this it would read back as a plain uint16
    // or uint8 array.
    if (v.cls == C) krn::descriptorAt(ctx, 0)[2] = KRNTagChar;
    if (v.cls == L) krn::descriptorAt(ctx, 0)[2] = KRNTagLogical;
  }
}

// The value at a depth, read back through the value API.
Val read(KRNContext *ctx, int32_t depth = 0) {
  Val v;
  int32_t nd = 0, dims[64] = {}, numel = 0;
  double *dre = nullptr, *dim = nullptr;
  float *sre = nullptr, *sim = nullptr;
  void *idata = nullptr;
  int32_t elsize = 0;
  uint8_t isUnsigned = 0;
  if (KRN_GetDoubleArray(ctx, depth, &nd, dims, &numel, &dre, &dim) == 0) {
    v.cls = D;
    v.re.assign(dre, dre + numel);
    if (dim) v.im.assign(dim, dim + numel);
  } else if (KRN_GetSingleArray(ctx, depth, &nd, dims, &numel, &sre, &sim) == 0) {
    v.cls = S;
    v.re.assign(sre, sre + numel);
    if (sim) v.im.assign(sim, sim + numel);
  } else if (KRN_GetIntArray(ctx, depth, &nd, dims, &numel, &elsize, &isUnsigned, &idata) == 0) {
    // Rebuilds the same code that push used: elsize 2 with the unsigned flag gives 130 (U16).
    const uint32_t code = static_cast<uint32_t>(elsize) + (isUnsigned ? 128 : 0);
    const uint32_t tag = krn::auxAt(ctx, depth);
    // Char and logical share integer storage with uint16 and uint8, so only the auxiliary tag
    // tells them apart.
    v.cls = tag == KRNTagChar ? C : tag == KRNTagLogical ? L : code;
    for (int32_t i = 0; i < numel; ++i)
      v.re.push_back(static_cast<double>(
          krn::integerElement(static_cast<const uint8_t *>(idata), code, static_cast<size_t>(i))));
  } else {
    // ADD_FAILURE is not fatal. The caller gets a Val with class D and no elements, which then
    // fails any comparison with a non-empty expectation.
    ADD_FAILURE() << "not a numeric value at depth " << depth;
  }
  // When every getter fails, nd stays 0 and the dims come back empty.
  v.dims.assign(dims, dims + nd);
  return v;
}

// Equal, both NaN, or within a relative tolerance (for results of transcendental functions).
bool close(double x, double y, double tolerance = 1e-14) {
  // A NaN matches only another NaN, which lets tests expect NaN results.
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  // Exact equality is checked first so that equal infinities match; their difference would be NaN
  // and would fail the tolerance test.
  if (x == y) return true;
  return std::fabs(x - y) <= tolerance * std::fabs(y);
}

// Renders a Val for failure messages: the class as a number, then the dims, the real parts and, if
// present, the imaginary parts.
std::string show(const Val &v) {
  std::string s = "class " + std::to_string(v.cls) + " dims";
  for (int32_t d : v.dims) s += " " + std::to_string(d);
  s += " re";
  for (double x : v.re) s += " " + std::to_string(x);
  if (!v.im.empty()) {
    s += " im";
    for (double x : v.im) s += " " + std::to_string(x);
  }
  return s;
}

::testing::AssertionResult same(const Val &got, const Val &want) {
  bool ok = got.cls == want.cls && got.dims == want.dims && got.re.size() == want.re.size() &&
            got.im.size() == want.im.size();
  for (size_t i = 0; ok && i < want.re.size(); ++i) ok = close(got.re[i], want.re[i]);
  for (size_t i = 0; ok && i < want.im.size(); ++i) ok = close(got.im[i], want.im[i]);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << show(got) << "\nwant " << show(want);
}

// One binary-operator check: a label for the trace, both operands, the operator character passed
// to MS_scalarop, and the expected result.
struct Case {
  const char *what;
  Val a;
  int32_t op;
  Val b;
  Val want;
};

class ArithmeticTest : public EngineTest {
protected:
  // Pushes a and b, applies op and checks that one value replaced them.
  void expectResult(const Case &c) {
    SCOPED_TRACE(c.what);
    // The depth is taken before the operands are pushed, so "one more than before" means the
    // result replaced both operands.
    const int depth = stackDepth(ctx);
    push(ctx, c.a);
    push(ctx, c.b);
    ASSERT_EQ(MS_scalarop(ctx, c.op), 0);
    ASSERT_EQ(stackDepth(ctx), depth + 1);
    EXPECT_TRUE(same(read(ctx), c.want));
    // Drops the result so the stack is back to its starting depth for the next case.
    KRN_RemoveObjects(ctx, 0, 1);
  }
  void expectAll(const std::vector<Case> &cases) {
    for (const Case &c : cases) expectResult(c);
  }
};

// Operator characters as these cases use them: '%' is rem, 'o' is mod, 'r' is realpow and '\\' is
// ldivide (b divided by a). Worked mod case: 1 mod -3 = 1 - floor(-1/3)*(-3) = 1 - 3 = -2. Mod by
// zero returns the dividend, and rem by zero gives NaN.
TEST_F(ArithmeticTest, RealDoubleScalars) {
  expectAll({
      {"plus", sc(1.5), '+', sc(2), sc(3.5)},
      {"minus", sc(1.5), '-', sc(2), sc(-0.5)},
      {"times", sc(1.5), '*', sc(-2), sc(-3)},
      {"rdivide", sc(1), '/', sc(0), sc(kInf)},
      {"ldivide", sc(4), '\\', sc(2), sc(0.5)},
      {"rem keeps the dividend's sign", sc(-7), '%', sc(3), sc(-1)},
      {"rem by zero", sc(5), '%', sc(0), sc(kNaN)},
      {"mod of a negative dividend", sc(-1), 'o', sc(3), sc(2)},
      {"mod takes the divisor's sign", sc(1), 'o', sc(-3), sc(-2)},
      {"mod by zero", sc(5), 'o', sc(0), sc(5)},
      {"mod by negative zero", sc(5), 'o', sc(-0.0), sc(5)},
      {"mod of a tiny dividend keeps it", sc(1e-20), 'o', sc(1), sc(1e-20)},
      {"odd power of a negative base", sc(-2), '^', sc(3), sc(-8)},
      {"even power of a negative base", sc(-2), '^', sc(4), sc(16)},
      {"0^0", sc(0), '^', sc(0), sc(1)},
      {"0^-1", sc(0), '^', sc(-1), sc(kInf)},
      {"square", sc(-3), '^', sc(2), sc(9)},
      {"realpow of a negative base", sc(-8), 'r', sc(1.0 / 3), sc(kNaN)},
      {"realpow", sc(2), 'r', sc(10), sc(1024)},
  });
}

// mod of doubles to the last bit, on the scalar fast path and in the array loop: a remainder
// already in the divisor's sign comes back as fmod gives it, whatever the divisor's magnitude,
// and a zero remainder is the zero of the divisor's sign. Truth: a - floor(a/b)*b in exact
// rational arithmetic (Python's fractions), rounded once.
TEST_F(ArithmeticTest, ModIsExactAtEveryScale) {
  // Each row holds a dividend, a divisor and the exact expected bits of mod(a, b).
  struct ModCase {
    double a, b, want;
  };
  const ModCase cases[] = {
      {7, 1e17, 7},
      {5.5, 9007199254740992.0, 5.5}, // 2^53
      {0.3, 3, 0.3},
      {1e-20, 1, 1e-20},
      {-0.3, -3, -0.3},
      {-1e-20, -1, -1e-20},
      {5, 1e300, 5},
      {-1, 3, 2},
      {1, -3, -2},
      {-2.5, 10, 7.5},
      {1e300, 7, 1},
      {-1e300, 7, 6},
      {-5, 1e-300, 5.184067359801443e-301},
      {1e-300, -1e-301, -4.144523e-317},
      {123456789.0, -1e-05, -1.0099142366620188e-08},
      {-3, 3, 0.0},
      {3, -3, -0.0},
      {-7.25, 8.673617379884035e-19, 0.0}, // 2^-60
      {5, 0, 5},
  };
  // memcmp compares whole bit patterns, so 0.0 and -0.0 differ here, unlike in same(). No row
  // expects NaN.
  auto sameBits = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  std::vector<double> as, bs;
  // Each row goes through the scalar path with two plain reals. The operands are also collected so
  // that the same rows can be run again as one array operation.
  for (const ModCase &c : cases) {
    KRN_PushReal(ctx, c.a);
    KRN_PushReal(ctx, c.b);
    ASSERT_EQ(MS_scalarop(ctx, 'o'), 0);
    double got = 0;
    ASSERT_EQ(KRN_PopReal(ctx, &got), 0);
    EXPECT_TRUE(sameBits(got, c.want)) << "mod(" << c.a << ", " << c.b << ") = " << got;
    as.push_back(c.a);
    bs.push_back(c.b);
  }
  // The second pass pairs element i of one row with element i of the other, and expects the same
  // bits the scalar path gave.
  push(ctx, row(D, as));
  push(ctx, row(D, bs));
  ASSERT_EQ(MS_scalarop(ctx, 'o'), 0);
  const Val got = read(ctx);
  KRN_RemoveObjects(ctx, 0, 1);
  // The size is checked first, since the loop below indexes cases by the result's length.
  ASSERT_EQ(got.re.size(), std::size(cases));
  for (size_t i = 0; i < got.re.size(); ++i)
    EXPECT_TRUE(sameBits(got.re[i], cases[i].want)) << "element " << i << " = " << got.re[i];
  // The expected value is 1e-20 rounded to float and then widened, because single results read
  // back as floats converted to double.
  expectResult({"single keeps a tiny remainder", sc(1e-20, S), 'o', sc(1, S), sc(double(1e-20f), S)});
}

// Two plain double scalars take the fast path: the result is written into the deeper operand's
// data slot, and exactly one data unit is released.
TEST_F(ArithmeticTest, ScalarFastPathKeepsTheDeeperDescriptorAndPopsOneUnit) {
  KRN_PushReal(ctx, 10);
  KRN_PushReal(ctx, 4);
  // The data top is noted after both pushes; afterwards it must be one lower, with 10 - 4 = 6 in
  // the last occupied unit.
  const uint32_t dataTop = ctx->dataTop;
  ASSERT_EQ(MS_scalarop(ctx, '-'), 0);
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{0, 1, 1}));
  EXPECT_EQ(ctx->dataTop, dataTop - 1);
  EXPECT_EQ(reinterpret_cast<double *>(ctx->dataBase)[ctx->dataTop - 1], 6);
}

// Shows which class the result takes when the operand classes differ. Worked cases: 'a' + 'b' = 97
// + 98 = 195 as uint16; int16 -1 plus 'a' gives 96 as uint16. In single precision, 16777216 + 1
// stays 16777216, because 2^24 + 1 is not representable as a float.
TEST_F(ArithmeticTest, ResultTypeFollowsUnification) {
  expectAll({
      {"double with int8", sc(7), '+', sc(5, I8), sc(12)},
      {"int8 with double", sc(5, I8), '+', sc(7), sc(12)},
      {"int8 times a double stays double", sc(100, I8), '*', sc(2), sc(200)},
      {"int8 wraps", sc(100, I8), '+', sc(100, I8), sc(-56, I8)},
      {"uint8 wraps", sc(200, U8), '+', sc(100, U8), sc(44, U8)},
      {"char with char computes in uint16", row(C, {'a'}), '+', row(C, {'b'}), sc(195, U16)},
      {"logical with logical computes in uint8", sc(1, L), '+', sc(1, L), sc(2, U8)},
      {"char with double computes in double", row(C, {'a'}), '+', sc(1), sc(98)},
      {"int16 with char computes in uint16", sc(-1, I16), '+', row(C, {'a'}),
       sc(96, U16)},
      {"int8 with uint16: the widest size wins", sc(-1, I8), '+', sc(1, U16), sc(0, U16)},
      {"single with int32 computes in single", sc(1.5, S), '*', sc(3, I32), sc(4.5, S)},
      {"single with double computes in double", sc(0.1, S), '+', sc(0), sc(double(0.1f))},
      {"single sums round in single precision", sc(16777216, S), '+', sc(1, S),
       sc(16777216, S)},
      {"single rem", sc(5.5, S), '%', sc(-2, S), sc(1.5, S)},
      {"single mod", sc(-1, S), 'o', row(S, {3, -3}), row(S, {2, -1})},
  });
}

// Integer division truncates toward zero, and division by zero gives 0. The minimum over -1 wraps
// back to the minimum. Worked example: INT32_MIN mod INT32_MAX = (-INT32_MAX - 1) + 2*INT32_MAX =
// INT32_MAX - 1. For uint16, 65535 * 65535 = 4294836225, whose low 16 bits are 1.
TEST_F(ArithmeticTest, IntegerElementRules) {
  expectAll({
      {"int32 truncates toward zero", sc(7, I32), '/', sc(2, I32), sc(3, I32)},
      {"negative quotient truncates toward zero", sc(-7, I32), '/', sc(2, I32), sc(-3, I32)},
      {"division by zero gives 0", sc(5, I8), '/', sc(0, I8), sc(0, I8)},
      {"int8 minimum over -1 wraps", sc(-128, I8), '/', sc(-1, I8), sc(-128, I8)},
      {"int32 minimum over -1 wraps", sc(INT32_MIN, I32), '/', sc(-1, I32),
       sc(INT32_MIN, I32)},
      {"int32 minimum rem -1", sc(INT32_MIN, I32), '%', sc(-1, I32), sc(0, I32)},
      {"rem keeps the dividend's sign", sc(-7, I8), '%', sc(3, I8), sc(-1, I8)},
      {"mod takes the divisor's sign", sc(-7, I8), 'o', sc(3, I8), sc(2, I8)},
      {"mod with a negative divisor", sc(7, I16), 'o', sc(-3, I16), sc(-2, I16)},
      {"signed mod by zero", sc(-7, I8), 'o', sc(0, I8), sc(-7, I8)},
      {"unsigned mod by zero", sc(7, U8), 'o', sc(0, U8), sc(7, U8)},
      {"unsigned rem by zero", sc(7, U8), '%', sc(0, U8), sc(0, U8)},
      {"int32 mod near the maximum divisor", sc(5, I32), 'o', sc(INT32_MAX, I32), sc(5, I32)},
      {"int32 mod of the minimum", sc(INT32_MIN, I32), 'o', sc(INT32_MAX, I32),
       sc(INT32_MAX - 1, I32)},
      {"int32 wraps at the maximum", sc(INT32_MAX, I32), '+', sc(1, I32), sc(INT32_MIN, I32)},
      {"uint16 product keeps the low bits", sc(65535, U16), '*', sc(65535, U16), sc(1, U16)},
      {"uint32 difference wraps", sc(1, U32), '-', sc(2, U32), sc(4294967295.0, U32)},
      {"int16 ldivide", sc(2, I16), '\\', sc(7, I16), sc(3, I16)},
  });
}

// int64 operands are pushed directly with the fixture's pushInts, since routing them through a
// double in push would lose bits above 2^53.
TEST_F(ArithmeticTest, SixtyFourBitIntegersKeepTheirLowBitsAndNeverTrap) {
  struct Row {
    const char *what;
    int64_t a;
    int32_t op;
    int64_t b;
    int64_t want;
  };
  // Worked example: INT64_MAX mod INT64_MIN takes the divisor's sign, giving INT64_MAX -
  // (-1)*INT64_MIN = INT64_MAX + INT64_MIN = -1. Likewise, INT64_MAX * 2 keeps its low 64 bits,
  // 2^64 - 2, which reads as -2.
  const Row rows[] = {
      {"product wraps", INT64_MAX, '*', 2, -2},
      {"sum wraps", INT64_MAX, '+', 1, INT64_MIN},
      {"minimum over -1", INT64_MIN, '/', -1, INT64_MIN},
      {"minimum rem -1", INT64_MIN, '%', -1, 0},
      {"minimum mod -1", INT64_MIN, 'o', -1, 0},
      {"mod near the maximum", -1, 'o', INT64_MAX, INT64_MAX - 1},
      {"mod of a positive by the maximum", 5, 'o', INT64_MAX, 5},
      {"mod of the minimum by the maximum", INT64_MIN, 'o', INT64_MAX, INT64_MAX - 1},
      {"mod with a negative divisor", INT64_MAX, 'o', INT64_MIN, -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    pushInts<int64_t>(ctx, {1, 1}, false, {r.a});
    pushInts<int64_t>(ctx, {1, 1}, false, {r.b});
    ASSERT_EQ(MS_scalarop(ctx, r.op), 0);
    void *p = nullptr;
    ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &p), 0);
    EXPECT_EQ(*static_cast<int64_t *>(p), r.want);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  // A uint64 array with a uint64 scalar, holding values above INT64_MAX. UINT64_MAX mod
  // (UINT64_MAX - 1) is 1, and 10 is below the divisor, so it stays 10.
  pushInts<uint64_t>(ctx, {1, 2}, true, {UINT64_MAX, 10});
  pushInts<uint64_t>(ctx, {1, 1}, true, {UINT64_MAX - 1});
  ASSERT_EQ(MS_scalarop(ctx, 'o'), 0);
  void *p = nullptr;
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &p), 0);
  EXPECT_EQ(static_cast<uint64_t *>(p)[0], 1u);
  EXPECT_EQ(static_cast<uint64_t *>(p)[1], 10u);
}

// A scalar operand is applied to every element. Two non-scalar operands must have equal dims, and
// an empty operand gives an empty result of its own size. The uint8 case expects 1 - 2 to wrap to
// 255 rather than stop at 0.
TEST_F(ArithmeticTest, ScalarExpansionAndShapes) {
  const Val m = shaped(D, {2, 2}, {1, 2, 3, 4});
  expectAll({
      {"scalar over matrix", sc(2), '/', m, shaped(D, {2, 2}, {2, 1, 2.0 / 3, 0.5})},
      {"matrix over scalar", m, '/', sc(2), shaped(D, {2, 2}, {0.5, 1, 1.5, 2})},
      {"scalar minus matrix", sc(10), '-', m, shaped(D, {2, 2}, {9, 8, 7, 6})},
      {"matrix with matrix", m, '*', m, shaped(D, {2, 2}, {1, 4, 9, 16})},
      {"the empty operand sets the size", shaped(D, {0, 0}, {}), '+', sc(1),
       shaped(D, {0, 0}, {})},
      {"empty integer result", shaped(I8, {0, 0}, {}), '+', sc(1, I8),
       shaped(I8, {0, 0}, {})},
      {"n-D array with a scalar", shaped(D, {1, 2, 2}, {1, 2, 3, 4}), '+', sc(1),
       shaped(D, {1, 2, 2}, {2, 3, 4, 5})},
      {"n-D int8 with n-D int8", shaped(I8, {1, 1, 3}, {1, 2, 3}), '*',
       shaped(I8, {1, 1, 3}, {4, 5, 6}), shaped(I8, {1, 1, 3}, {4, 10, 18})},
      {"double ldivide", row(D, {2, 4}), '\\', row(D, {6, 8}), row(D, {3, 2})},
      {"single ldivide", row(S, {2, 4}), '\\', row(S, {6, 8}), row(S, {3, 2})},
      {"int32 ldivide", row(I32, {2, 4}), '\\', row(I32, {6, 8}), row(I32, {3, 2})},
      {"scalar ldivide array", sc(2), '\\', row(D, {6, 8}), row(D, {3, 4})},
      {"array ldivide scalar", row(D, {2, 4}), '\\', sc(8), row(D, {4, 2})},
      {"int32 scalar minus array", sc(10, I32), '-', row(I32, {1, 12}), row(I32, {9, -2})},
      {"uint8 array minus array", row(U8, {1, 12}), '-', row(U8, {2, 2}), row(U8, {255, 10})},
      {"mod of an array", row(D, {-1, 5, 7, -6}), 'o', sc(3), row(D, {2, 2, 1, 0})},
      {"rem of arrays", row(D, {-7, 7}), '%', row(D, {2, -2}), row(D, {-1, 1})},
      {"realpow of arrays", row(D, {2, 9}), 'r', row(D, {3, 0.5}), row(D, {8, 3})},
      {"square of an n-D single array", shaped(S, {1, 1, 2}, {-3, 1.5}), '^', sc(2, S),
       shaped(S, {1, 1, 2}, {9, 2.25})},
  });
}

// Neither operand is a scalar, and the dims differ in each pair. This holds even for 2x2x2 against
// 2x4, where both have 8 elements. The stack starts empty here, so a depth of 2 means only the two
// operands remain.
TEST_F(ArithmeticTest, IncompatibleSizesLeaveTheOperands) {
  const std::pair<Val, Val> pairs[] = {
      {row(D, {1, 2}), shaped(D, {2, 1}, {1, 2})},
      {shaped(D, {2, 2, 2}, std::vector<double>(8, 1)), shaped(D, {2, 4}, std::vector<double>(8, 1))},
      {row(I8, {1, 2, 3}), row(I8, {1, 2})},
  };
  for (const auto &[a, b] : pairs) {
    push(ctx, a);
    push(ctx, b);
    EXPECT_EQ(MS_scalarop(ctx, '+'), KRNErrIncompatibleSize);
    EXPECT_EQ(stackDepth(ctx), 2);
    KRN_RemoveObjects(ctx, 0, 2);
  }
}

// With a negative base and a non-whole exponent, '^' returns a complex result for the whole array,
// with a zero imaginary part where the element's power is real. Its real part, such as 1.2246e-16
// for sqrt(-4), comes from the polar form. 'r' keeps only real parts, so (3+4i) realpow 2 gives
// 3^2 = 9.
TEST_F(ArithmeticTest, RealPowerTurnsComplexWhenItMust) {
  expectAll({
      {"principal cube root of -8", sc(-8), '^', sc(1.0 / 3), cx(1.0, 1.732050807568877)},
      {"only the negative element gets an imaginary part", row(D, {4, -4}), '^', sc(0.5),
       row(D, {2, 1.2246467991473532e-16}, {0, 2})},
      {"single operands", row(S, {4, -4}), '^', sc(0.5, S),
       row(S, {2, float(1.2246467991473532e-16)}, {0, 2})},
      {"power of a scalar base over an exponent row", sc(-1), '^', row(D, {2, 0.5, 3}),
       row(D, {1, 6.123233995736766e-17, -1}, {0, 1, 0})},
      {"realpow drops imaginary parts", cx(3, 4), 'r', sc(2), sc(9)},
      {"realpow of a complex array is real", row(D, {3, 1}, {4, 1}), 'r', sc(2), row(D, {9, 1})},
      {"realpow of a complex single array", row(S, {3, 1}, {4, 1}), 'r', row(S, {2, 3}, {1, 1}),
       row(S, {9, 1})},
  });
}

// The real power against the C library's pow over special values, wherever the power rule
// answers a real number (a non-negative base, or a whole exponent: the infinities are whole and
// even), on every path: array base with a scalar exponent, scalar base with an array exponent,
// two plain double scalars through the matrix power, and single operands (computed in double
// and rounded). Values agree bit for bit, the sign of a zero and of an infinity included.
TEST_F(ArithmeticTest, RealPowerAgreesWithTheCLibraryAtSpecialValues) {
  // The comment on the value gives it as 2^53 - 1, an odd whole number, so negative bases keep
  // their sign. The exponent 2*odd + 2 = 2^54 is even.
  const double odd = 9007199254740991.0; // 2^53 - 1
  const std::vector<double> bases = {0, -0.0, 0.5, -0.5, 1, -1, 2, -2, 3, -3, kInf, -kInf, kNaN,
                                     1e300, -1e-300, 0.9999999999999999, -1.0000000000000002};
  const std::vector<double> exponents = {0, -0.0, 0.5, -0.5, 1, -1, 2, -2, 3, -3, kInf, -kInf, kNaN,
                                         odd, -odd, 2 * odd + 2, 4503599627370497.0, 1e300, -1e300, 4.5,
                                         1023, -1075};
  // Predicate for pairs whose power should be real. -0.0 >= 0 holds, so -0.0 counts as a
  // non-negative base. A NaN exponent is never whole, so it is compared only for bases that are
  // not negative; a NaN base never passes the first test, so it is compared only against whole
  // exponents, where pow(NaN, 0) gives 1.
  const auto real = [](double x, double y) { return x >= 0 || std::floor(y) == y; };
  // Any NaN matches any NaN. Otherwise values must be equal with the same sign bit, which
  // separates 0.0 from -0.0 and +inf from -inf.
  const auto sameBits = [](double got, double want) {
    return std::isnan(want) ? std::isnan(got) : got == want && std::signbit(got) == std::signbit(want);
  };
  // Counts only the array-base comparisons in double: at most 17 bases times 22 exponents, 374
  // pairs.
  int compared = 0;
  for (double y : exponents) {
    push(ctx, row(D, bases));
    push(ctx, sc(y));
    ASSERT_EQ(MS_scalarop(ctx, '^'), 0);
    const Val byBase = read(ctx);
    KRN_RemoveObjects(ctx, 0, 1);
    push(ctx, row(S, bases));
    push(ctx, sc(y, S));
    ASSERT_EQ(MS_scalarop(ctx, '^'), 0);
    const Val single = read(ctx);
    KRN_RemoveObjects(ctx, 0, 1);
    for (size_t i = 0; i < bases.size(); ++i) {
      const double x = bases[i];
      if (real(x, y)) {
        EXPECT_TRUE(sameBits(byBase.re[i], std::pow(x, y))) << x << " .^ " << y << " = " << byBase.re[i];
        compared++;
      }
      // Base and exponent are first rounded to float, and the predicate is checked again on the
      // rounded values, because rounding can change the case. For example, 0.9999999999999999
      // becomes 1 and 1e300 becomes infinity. The expected value is the double pow of those,
      // rounded once to float.
      const double xs = static_cast<float>(x), ys = static_cast<float>(y);
      if (real(xs, ys)) {
        const double want = static_cast<float>(std::pow(xs, ys));
        EXPECT_TRUE(sameBits(single.re[i], want)) << "single " << xs << " .^ " << ys << " = " << single.re[i];
      }
      // Plain scalars go through MS_power, the matrix power. The result must match pow and must
      // carry no imaginary plane.
      ASSERT_EQ(KRN_PushReal(ctx, x), 0);
      ASSERT_EQ(KRN_PushReal(ctx, y), 0);
      ASSERT_EQ(MS_power(ctx), 0);
      const Val scalar = read(ctx);
      KRN_RemoveObjects(ctx, 0, 1);
      if (real(x, y)) {
        EXPECT_TRUE(sameBits(scalar.re[0], std::pow(x, y)) && scalar.im.empty()) << x << " ^ " << y << " = " << scalar.re[0];
      }
    }
  }
  // The second pass swaps roles: a scalar base with the whole exponent list as an array.
  for (double x : bases) {
    push(ctx, sc(x));
    push(ctx, row(D, exponents));
    ASSERT_EQ(MS_scalarop(ctx, '^'), 0);
    const Val byExponent = read(ctx);
    KRN_RemoveObjects(ctx, 0, 1);
    for (size_t i = 0; i < exponents.size(); ++i) {
      if (real(x, exponents[i])) {
        EXPECT_TRUE(sameBits(byExponent.re[i], std::pow(x, exponents[i]))) << x << " .^ " << exponents[i];
      }
    }
  }
  // Guards against the predicate skipping so many pairs that the comparisons prove little.
  EXPECT_GT(compared, 250);
}

// Worked cases: (1+2i)(3-i) = 3 + 6i - i + 2 = 5+5i, and (1+2i)/(3+4i) = (1+2i)(3-4i)/25 =
// 0.44+0.08i. A real factor of 2 on 1+inf*i is expected to give 2+inf*i, where a full complex
// product would turn 0*inf into NaN. 1/(0+0i) gives inf, and 1/i gives -i.
TEST_F(ArithmeticTest, ComplexOperands) {
  expectAll({
      {"sum", cx(1, 2), '+', cx(3, -5), cx(4, -3)},
      {"real minus complex", sc(1), '-', cx(3, 2), cx(-2, -2)},
      {"product", cx(1, 2), '*', cx(3, -1), cx(5, 5)},
      {"a real factor scales both parts", sc(2), '*', cx(1, kInf), cx(2, kInf)},
      {"real over complex, with a zero divisor", sc(1), '/', row(D, {0, 0}, {0, 1}),
       row(D, {kInf, 0}, {0, -1})},
      {"complex over complex, with a zero divisor", row(D, {1, 3}, {2, 0}), '/',
       row(D, {0, 0}, {0, 1}), row(D, {kNaN, 0}, {kNaN, -3})},
      {"complex over real zero", cx(1, 2), '/', sc(0), cx(kInf, kInf)},
      {"complex over complex", cx(1, 2), '/', cx(3, 4), cx(0.44, 0.08)},
      {"complex ldivide", cx(3, 4), '\\', cx(1, 2), cx(0.44, 0.08)},
      {"complex square", cx(1, 2), '^', sc(2), cx(-3, 4)},
      {"complex power", cx(0, 1), '^', sc(3), cx(0, -1)},  // whole powers are exact products
      {"zero base and negative exponent", row(D, {0, 0}, {0, 1}), '^', sc(-1), row(D, {kInf, 0}, {0, -1})},
      {"single complex product", row(S, {1}, {2}), '*', row(S, {3}, {-1}), row(S, {5}, {5})},
  });
}

// Quotients whose textbook formulas overflow or underflow, and whole powers, which are exact.
TEST_F(ArithmeticTest, ComplexQuotientsOfExtremeModuliAndWholePowers) {
  expectAll({
      {"huge moduli", cx(1e300, 1e300), '/', cx(1e300, 1e300), cx(1, 0)},
      {"tiny moduli", cx(1e-300, 2e-300), '/', cx(0, 1e-300), cx(2, -1)},
      {"real over a huge complex", sc(1e300), '/', cx(3e300, 4e300), cx(0.12, -0.16)},
      {"huge ldivide", cx(1e300, 1e300), '\\', row(D, {2e300, 1}, {2e300, 0}), row(D, {2, 5e-301}, {0, -5e-301})},
      {"single huge moduli", row(S, {1e30f}, {1e30f}), '/', row(S, {1e30f}, {1e30f}), row(S, {1}, {0})},
      {"i squared", cx(0, 1), '^', sc(2), cx(-1, 0)},
      {"a whole power", cx(1, 1), '^', sc(4), cx(-4, 0)},
      {"a negative whole power", cx(1, 2), '^', sc(-2), cx(-0.12, -0.16)},
      {"a large whole power", cx(1, 1), '^', sc(2000), cx(std::ldexp(1.0, 1000), 0)},
      {"a negative real base through a complex exponent", sc(-2), '^', cx(3, 0), cx(-8, 0)},
  });
}

// ComplexScalarPower writes its result through two pointers. The -7 starting values let a case
// that writes nothing show up as a mismatch.
TEST(ComplexScalarPowerTest, Table) {
  struct Row {
    double ar, ai, br, bi, re, im;
  };
  // Columns are base real and imaginary, exponent real and imaginary, and the expected real and
  // imaginary parts. i^i is the real number e^(-pi/2).
  const Row rows[] = {
      {0, 0, 0, 0, 1, 0},         // zero exponent, also for a zero base
      {2, 3, 0, 0, 1, 0},         //
      {0, 0, 2, 5, 0, 0},         // zero base, positive real part
      {0, 0, -2, 0, kInf, 0},     // zero base, negative real exponent
      {0, 0, -2, 1, kNaN, kNaN},  // zero base, otherwise undefined
      {0, 0, 0, 1, kNaN, kNaN},   //
      {-1, 0, 0.5, 0, 6.123233995736766e-17, 1},
      {0, 1, 0, 1, 0.20787957635076193, 0}, // i^i
      {1e200, 1e200, 0.5, 0, 1.098684113467807e+100, 4.550898605622261e+99}, // no overflow
      {3e-170, 4e-170, 0.5, 0, 2e-85, 1e-85},                               // no underflow
  };
  for (const Row &r : rows) {
    double re = -7, im = -7;
    ComplexScalarPower(r.ar, r.ai, r.br, r.bi, &re, &im);
    // exp(w) carries the rounding of the logarithm, large for extreme moduli.
    EXPECT_TRUE(close(re, r.re, 1e-12)) << r.ar << "," << r.ai << " ^ " << r.br << "," << r.bi << ": " << re;
    EXPECT_TRUE(close(im, r.im, 1e-12)) << r.ar << "," << r.ai << " ^ " << r.br << "," << r.bi << ": " << im;
  }
}

// A complex base with a zero imaginary part follows the real rule for every whole exponent, the
// infinities (even) and those beyond 2^53 included; a whole power of a unit below 2^64 is exact;
// and a power whose modulus goes to 0 is 0 whatever its angle (which an infinite exponent leaves
// undefined). Where modulus and angle are both undefined the answer is NaN.
TEST(ComplexScalarPowerTest, InfiniteAndHugeWholeExponents) {
  struct Row {
    double ar, ai, br, re, im;
  };
  const Row rows[] = {
      {-2, 0, kInf, kInf, 0},       {-1, 0, kInf, 1, 0},           {-0.5, 0, -kInf, kInf, 0},
      {-0.5, 0, kInf, 0, 0},        {0.5, 0, kInf, 0, 0},          {-1, 0, 0x1p60, 1, 0},
      {-1, 0, 0x1p60 + 0x1p8, 1, 0}, {-kInf, 0, kInf, kInf, 0},     {-2, 0, -kInf, 0, 0},
      {0, 1, 0x1p60, 1, 0},         {0, -1, 0x1p53 + 2, -1, 0},     {0, 0.5, kInf, 0, 0},
      {0, 2, -kInf, 0, 0},          {0.3, 0.4, kInf, 0, 0},        {3, 4, -kInf, 0, 0},
      {0, 1, kInf, kNaN, kNaN},     {3, 4, kInf, kNaN, kNaN},
  };
  for (const Row &r : rows) {
    double re = -7, im = -7;
    ComplexScalarPower(r.ar, r.ai, r.br, 0, &re, &im);
    // A NaN expectation needs both parts NaN. Otherwise both parts must be exactly equal; here too
    // the sign of a zero is not checked.
    const bool ok = std::isnan(r.re) ? std::isnan(re) && std::isnan(im) : re == r.re && im == r.im;
    EXPECT_TRUE(ok) << "(" << r.ar << "," << r.ai << ") ^ " << r.br << " = " << re << "," << im;
  }
}

// Each row pairs an operator with operand classes it rejects: '^' and realpow on integers, and rem
// and mod on complex values. The depth of 3 means the operands stay and a result is also on the
// stack when the error code comes back.
TEST_F(ArithmeticTest, ErrorsAfterThePushLeaveOperandsAndResult) {
  struct Row {
    Val a;
    int32_t op;
    Val b;
    int32_t code;
  };
  const Row rows[] = {
      {sc(2, I8), '^', sc(2, I8), KRNErrBadArg},
      {sc(2, U16), 'r', sc(2, U16), KRNErrBadArg},
      {cx(1, 2), '%', sc(2), KRNErrWrongType},
      {sc(1), 'o', cx(1, 2), KRNErrWrongType},
  };
  for (const Row &r : rows) {
    push(ctx, r.a);
    push(ctx, r.b);
    EXPECT_EQ(MS_scalarop(ctx, r.op), r.code);
    EXPECT_EQ(stackDepth(ctx), 3);
    KRN_RemoveObjects(ctx, 0, 3);
  }
}

// A list made from one real, with a real on top, cannot be added: the error leaves both values on
// the stack. The void pushed next is then multiplied with the 2 below it, and again nothing is
// removed.
TEST_F(ArithmeticTest, NonNumericOperandsAskForAMethod) {
  KRN_PushReal(ctx, 1);
  ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
  KRN_PushReal(ctx, 2);
  EXPECT_EQ(MS_scalarop(ctx, '+'), KRNErrWrongArgTypes);
  EXPECT_EQ(stackDepth(ctx), 2);
  KRN_PushVoid(ctx);
  EXPECT_EQ(MS_scalarop(ctx, '*'), KRNErrWrongArgTypes);
  EXPECT_EQ(stackDepth(ctx), 3);
}

// leaveFreeUnits sets how much room is left before the operands are pushed; the counts follow the
// unit sizes given in the comment below.
TEST_F(ArithmeticTest, FullStacksReportTheirCodes) {
  // The result array does not fit: 2 units stay free after the operands.
  leaveFreeUnits(ctx, 6);
  KRN_PushReal(ctx, 1);
  push(ctx, row(D, {1, 2, 3}));
  // The error leaves both operands on the stack.
  EXPECT_EQ(MS_scalarop(ctx, '+'), KRNErrDataOverflow);
  EXPECT_EQ(stackDepth(ctx), 3);
  // With the array first, the result takes the first operand's place and needs no room.
  KRN_RollObjectsN(ctx, 2, 1);
  ASSERT_EQ(MS_scalarop(ctx, '+'), 0);
  EXPECT_TRUE(same(read(ctx), row(D, {2, 3, 4})));
  KRN_RemoveObjects(ctx, 0, 2);
  // The result fits but its imaginary plane does not: 2 units stay free after the result.
  leaveFreeUnits(ctx, 7);
  // A negative element with exponent 0.5 makes the result complex, so an imaginary plane of two
  // units is needed on top of the real result.
  push(ctx, row(D, {4, -4}));
  KRN_PushReal(ctx, 0.5);
  EXPECT_EQ(MS_scalarop(ctx, '^'), KRNErrDataOverflow);
  EXPECT_EQ(stackDepth(ctx), 4);
}

// Integer negation wraps: uint8 -3 is 256 - 3 = 253, char 'a' becomes 65536 - 97 = 65439 as
// uint16, and int8 -128 stays -128. The -0.0 expected for the negated zero imaginary part is not
// told apart from 0.0 by same().
TEST_F(ArithmeticTest, UnaryMinus) {
  struct Row {
    const char *what;
    Val x;
    Val want;
  };
  const Row rows[] = {
      {"uint8", sc(3, U8), sc(253, U8)},
      {"char becomes uint16", row(C, {'a', 0}), row(U16, {65439, 0})},
      {"logical becomes uint8", row(L, {1, 0}), row(U8, {255, 0})},
      {"int8 minimum", sc(-128, I8), sc(-128, I8)},
      {"int64", sc(-5, I64), sc(5, I64)},
      {"complex matrix", row(D, {1, -2}, {3, 0}), row(D, {-1, 2}, {-3, -0.0})},
      {"n-D double", shaped(D, {1, 1, 2}, {1, -2}), shaped(D, {1, 1, 2}, {-1, 2})},
      {"complex single", row(S, {1}, {2}), row(S, {-1}, {-2})},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    push(ctx, r.x);
    ASSERT_EQ(MS_neg(ctx), 0);
    EXPECT_TRUE(same(read(ctx), r.want));
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

// Each row names the unary body to run. conj keeps a char array as char, while uplus turns char
// into uint16 and logical into uint8.
TEST_F(ArithmeticTest, ConjugateAndUnaryPlus) {
  struct Row {
    const char *what;
    int32_t (*body)(KRNContext *);
    Val x;
    Val want;
  };
  const Row rows[] = {
      {"conj of a complex matrix", MS_conj, row(D, {1, 2}, {3, -4}), row(D, {1, 2}, {-3, 4})},
      {"conj of a real matrix", MS_conj, row(D, {1, 2}), row(D, {1, 2})},
      {"conj of n-D complex", MS_conj, Val{D, {1, 1, 2}, {1, 2}, {3, 4}},
       Val{D, {1, 1, 2}, {1, 2}, {-3, -4}}},
      {"conj of complex single", MS_conj, row(S, {1}, {2}), row(S, {1}, {-2})},
      {"conj leaves a char array", MS_conj, row(C, {'a', 'b', 'c'}), row(C, {'a', 'b', 'c'})},
      {"uplus of a char array", MS_uplus, row(C, {'a'}), row(U16, {'a'})},
      {"uplus of a logical array", MS_uplus, row(L, {1}), row(U8, {1})},
      {"uplus of int8", MS_uplus, sc(-3, I8), sc(-3, I8)},
      {"uplus of a complex matrix", MS_uplus, cx(1, 2), cx(1, 2)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    push(ctx, r.x);
    ASSERT_EQ(r.body(ctx), 0);
    EXPECT_TRUE(same(read(ctx), r.want));
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

// For each body, a void, a one-element list and a raw binary block are each rejected in turn. Each
// operand is left in place, with its descriptor unchanged, and the next is pushed on top of it.
TEST_F(ArithmeticTest, UnaryBodiesRefuseNonNumericValues) {
  for (int32_t (*body)(KRNContext *) : {MS_neg, MS_conj, MS_uplus}) {
    KRN_PushVoid(ctx);
    EXPECT_EQ(body(ctx), KRNErrWrongArgTypes);
    EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{KRNFlagVoid, 0, 0}));
    KRN_PushReal(ctx, 1);
    ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
    EXPECT_EQ(body(ctx), KRNErrWrongArgTypes);
    void *raw = nullptr;
    ASSERT_EQ(KRN_PushBinaryData(ctx, KRNTagRawBytes, 8, &raw), 0);
    EXPECT_EQ(body(ctx), KRNErrWrongArgTypes);
    EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{KRNFlagBinary, 1, KRNTagRawBytes}));
    // Removes the three operands left by this body, so the next body starts from the same stack.
    KRN_RemoveObjects(ctx, 0, 3);
  }
}

} // namespace
