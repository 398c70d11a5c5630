// Arrays from sizes (zeros, ones, eye, cell, rand, randn, true, false, inf, nan, realmax,
// realmin), the generator's exact sequence and its state commands, eps, integer literals,
// complex and imag.
#include <cmath>
#include <cstring>
#include <functional>

#include "runtime/error_codes.h"
#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Gives each test a fresh context, with the random states at their initial words.
class ConstantArraysTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;
using Body = std::function<int32_t(KRNContext *)>;


// Pushes real double scalars; a NaN pushes an empty array instead (an empty size vector).
Push args(std::initializer_list<double> values, const char *className = nullptr) {
  // The values are copied into a vector because the initializer_list's elements end with the call,
  // while the lambda runs later.
  std::vector<double> v(values);
  return [=](KRNContext *c) {
    for (double x : v) {
      // A NaN marker pushes [] instead of a number, so a size of [] can sit among the scalars.
      if (std::isnan(x)) ASSERT_EQ(KRN_PushEmptyArray(c), 0);
      else ASSERT_EQ(KRN_PushReal(c, x), 0);
    }
    // The class name always goes last, above the sizes.
    if (className) pushText(c, className);
  };
}
// One size vector.
Push vec(std::initializer_list<double> values, const char *className = nullptr) {
  std::vector<double> v(values);
  return [=](KRNContext *c) {
    double *re = nullptr;
    // A 1xN row holds all sizes as one vector argument.
    ASSERT_EQ(KRN_PushMatrix(c, 1, static_cast<int32_t>(v.size()), &re, nullptr), 0);
    std::copy(v.begin(), v.end(), re);
    if (className) pushText(c, className);
  };
}

// nargin is the number of objects pushed since `depth`.
int32_t countArgs(KRNContext *ctx, int depth) { return stackDepth(ctx) - depth; }

struct SizeCase {
  const char *name;
  int32_t kind; // MS_constarray letter, or 't'/'f' for MS_logicalarray, or 'I'/'N'/'M'/'m' for MS_infnan
  Push push;
  int32_t rc;
  const char *result;
};

// 'N' and 'I' are used for nan and inf here because 'n' already goes to MS_constarray for normal
// numbers; 't' and 'f' go to MS_logicalarray.
int32_t callKind(KRNContext *ctx, int32_t kind, int32_t nargin) {
  switch (kind) {
  case 't': case 'f': return MS_logicalarray(ctx, kind, nargin);
  case 'I': return MS_infnan(ctx, 'i', nargin);
  case 'N': return MS_infnan(ctx, 'n', nargin);
  case 'M': return MS_infnan(ctx, 'M', nargin);
  case 'm': return MS_infnan(ctx, 'm', nargin);
  default: return MS_constarray(ctx, kind, nargin);
  }
}

TEST_F(ConstantArraysTest, SizesAndClasses) {
  // One size gives a square. Negative, NaN or zero sizes make 0x0, even beside other sizes.
  // Fractions truncate. [] gives a scalar. A size of 16384, 17 size values or 70000 x 70000 is too
  // large, but 17 values with a zero are empty. true checks the count first. An empty int8 request
  // comes back as double, and rand takes no class name.
  const SizeCase cases[] = {
      {"zeros(3)", 'z', args({3}), 0, "double 3x3 [0 0 0 0 0 0 0 0 0]"},
      {"ones([2 1 2])", 'o', vec({2, 1, 2}), 0, "double 2x1x2 [1 1 1 1]"},
      {"eye(2, 3)", 'e', args({2, 3}), 0, "double 2x3 [1 0 0 0 1 0]"},
      {"eye(3, 2)", 'e', args({3, 2}), 0, "double 3x2 [1 0 0 1 0 0]"},
      {"eye([2 2 1]) drops the singleton", 'e', vec({2, 2, 1}), 0, "double 2x2 [1 0 0 1]"},
      {"eye([2 2 2])", 'e', vec({2, 2, 2}), KRNErrBadSize, ""},
      {"zeros([]) is a scalar", 'z', args({NAN}), 0, "0"},
      {"eye([]) is a scalar", 'e', args({NAN}), 0, "1"},
      {"zeros(16384) passes the side limit", 'z', args({16384}), KRNErrObjectTooLarge, ""},
      {"zeros(0)", 'z', args({0}), 0, "double 0x0 []"},
      {"zeros(2, -1)", 'z', args({2, -1}), 0, "double 0x0 []"},
      {"zeros(-1, 2, 3) removes the rest", 'z', args({-1, 2, 3}), 0, "double 0x0 []"},
      {"zeros(NaN) is empty", 'z', [](KRNContext *c) { KRN_PushReal(c, NAN); }, 0, "double 0x0 []"},
      {"fractions truncate", 'o', args({2.9, 1.5}), 0, "double 2x1 [1 1]"},
      {"a size vector with a zero", 'o', vec({2, 0, 3}), 0, "double 0x0 []"},
      {"a size vector of 17 values", 'z', vec({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
       KRNErrObjectTooLarge, ""},
      {"17 values with a zero are empty first", 'z', vec({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}), 0,
       "double 0x0 []"},
      {"a product above 2^31 - 1", 'z', args({70000, 70000}), KRNErrObjectTooLarge, ""},
      {"zeros(2, 'int8')", 'z', args({2}, "int8"), 0, "int8 2x2 [0 0 0 0]"},
      {"zeros('int8')", 'z', args({}, "int8"), 0, "int8 1x1 [0]"},
      {"ones(1, 2, 'uint64')", 'o', args({1, 2}, "uint64"), 0, "uint64 1x2 [1 1]"},
      {"eye(2, 'single')", 'e', args({2}, "single"), 0, "single 2x2 [1 0 0 1]"},
      {"ones(1, 'double')", 'o', args({1}, "double"), 0, "1"},
      {"zeros(0, 'int8') is a double empty", 'z', args({0}, "int8"), 0, "double 0x0 []"},
      {"zeros(2, 'Int8')", 'z', args({2}, "Int8"), KRNErrUnknownOption, ""},
      {"rand has no class option", 'r', args({2}, "double"), KRNErrWrongArgTypes, ""},
      {"several sizes, one not scalar", 'z', [](KRNContext *c) { pushRow(c, {2}); pushRow(c, {1, 2}); },
       KRNErrNonScalarArg, ""},
      {"a size that is a list", 'z', [](KRNContext *c) { pushList(c, {1}); }, KRNErrWrongArgTypes, ""},
      {"cell(2)", 'c', args({2}), 0, "cell 2x2 {double 0x0 [] double 0x0 [] double 0x0 [] double 0x0 []}"},
      {"cell(0)", 'c', args({0}), 0, "cell 0x0 {}"},
      {"cell([])", 'c', args({NAN}), 0, "cell 0x0 {}"},
      {"true(2, 1)", 't', args({2, 1}), 0, "logical 2x1 [1 1]"},
      {"false(2)", 'f', args({2}), 0, "logical 2x2 [0 0 0 0]"},
      {"true(0)", 't', args({0}), 0, "logical 0x0 []"},
      {"true([]) is a scalar", 't', args({NAN}), 0, "logical 1x1 [1]"},
      {"true of 17 values with a zero", 't', vec({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}),
       KRNErrObjectTooLarge, ""},
      {"true with a class name", 't', args({2}, "int8"), KRNErrWrongArgTypes, ""},
      {"inf", 'I', args({}), 0, "inf"},
      {"nan(1, 2)", 'N', args({1, 2}), 0, "double 1x2 [nan nan]"},
      {"inf(2, 3, 'single')", 'I', args({2, 3}, "single"), 0, "single 2x3 [inf inf inf inf inf inf]"},
      {"inf([2 1])", 'I', vec({2, 1}), 0, "double 2x1 [inf inf]"},
      {"inf(0)", 'I', args({0}), 0, "double 0x0 []"},
      {"inf(16384)", 'I', args({16384}), KRNErrObjectTooLarge, ""},
      {"nan('Single')", 'N', args({}, "Single"), KRNErrUnknownOption, ""},
      {"inf of a list", 'I', [](KRNContext *c) { pushList(c, {1}); }, KRNErrWrongType, ""},
      {"realmax('single')", 'M', args({}, "single"), 0, "single 1x1 [3.40282e+38]"},
  };
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int depth = stackDepth(ctx);
    c.push(ctx);
    // The argument count is whatever the case pushed, the class name included.
    ASSERT_EQ(callKind(ctx, c.kind, countArgs(ctx, depth)), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(stackDepth(ctx), depth + 1);
      EXPECT_EQ(describe(ctx), c.result);
    }
    // Removes whatever the case left: the result, or the arguments after a refusal.
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - depth);
  }
}

TEST_F(ConstantArraysTest, ObjectsAmongTheArgumentsAreRefused) {
  KRN_PushReal(ctx, 2);
  ASSERT_EQ(KRN_MakeList(ctx, 1, false, nullptr, 0), 0);
  // The list from the real is marked as an object, and that refusal comes before any size is read.
  krn::descriptorAt(ctx, 0)[2] = 1000; // an object's class-name id
  EXPECT_EQ(MS_constarray(ctx, 'z', 1), KRNErrWrongArgTypes);
}

TEST_F(ConstantArraysTest, LimitsAreDerivedExactly) {
  const struct {
    int32_t kind;
    const char *precision;
    double want;
  } rows[] = {
      {'M', nullptr, 1.7976931348623157e308},
      {'m', nullptr, 2.2250738585072014e-308},
      {'M', "double", 1.7976931348623157e308},
      {'M', "single", static_cast<double>(3.4028235e38f)},
      {'m', "single", static_cast<double>(1.1754944e-38f)},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.precision ? r.precision : "default");
    if (r.precision) pushText(ctx, r.precision);
    ASSERT_EQ(MS_infnan(ctx, r.kind, r.precision ? 1 : 0), 0);
    double x = 0;
    // A single result comes back as a single array and is read through a float; the others pop as
    // a double.
    if (r.precision && std::strcmp(r.precision, "single") == 0) {
      float *re = nullptr;
      ASSERT_EQ(KRN_GetSingleArray(ctx, 0, nullptr, nullptr, nullptr, &re, nullptr), 0);
      x = *re;
      KRN_RemoveObjects(ctx, 0, 1);
    } else {
      ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
    }
    // The limits are compared exactly, with the single ones widened from float.
    EXPECT_EQ(x, r.want);
  }
  // 'x' is no letter that MS_infnan knows.
  EXPECT_EQ(MS_infnan(ctx, 'x', 0), KRNErrIllegal);
}

// ---- The generator -------------------------------------------------------------------------------------

double drawUniform(KRNContext *ctx) {
  // rand with no arguments gives one scalar, popped here.
  EXPECT_EQ(MS_constarray(ctx, 'r', 0), 0);
  double x = -1;
  EXPECT_EQ(KRN_PopReal(ctx, &x), 0);
  return x;
}

void setState(KRNContext *ctx, int32_t kind, std::initializer_list<double> v) {
  // rand('state', v): two arguments, returning an empty matrix that is then removed.
  pushText(ctx, "state");
  vec(v)(ctx);
  ASSERT_EQ(MS_constarray(ctx, kind, 2), 0);
  EXPECT_EQ(describe(ctx), "double 0x0 []");
  KRN_RemoveObjects(ctx, 0, 1);
}

std::string readState(KRNContext *ctx, int32_t kind) {
  pushText(ctx, "seed");
  // 'seed' returns the state as a 2x1 column, printed below as whole numbers. Only two words are
  // read, so the state has two.
  EXPECT_EQ(MS_constarray(ctx, kind, 1), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr;
  EXPECT_EQ(KRN_PopMatrix(ctx, &m, &n, &re, nullptr), 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%dx%d [%.0f %.0f]", m, n, re[0], re[1]);
  return buf;
}

TEST_F(ConstantArraysTest, FirstNumbersFromTheInitialState) {
  EXPECT_EQ(readState(ctx, 'r'), "2x1 [0 1]");
  EXPECT_EQ(readState(ctx, 'n'), "2x1 [0 1]");
  // xs 0x00042021 after the three shifts, lcg 0x3C6EF35F; their XOR times 2^-32.
  EXPECT_EQ(drawUniform(ctx), 0.2360050375573337);
  EXPECT_EQ(ctx->uniformRandom.a, 1013904223u);
  EXPECT_EQ(ctx->uniformRandom.b, 0x00042021u);
  EXPECT_EQ(drawUniform(ctx), 0.26306433673016727);
  EXPECT_EQ(drawUniform(ctx), 0.2968806130811572);
  // Setting the words back to 0 and 1 repeats the first number, so the sequence depends only on
  // the state.
  setState(ctx, 'r', {0, 1});
  EXPECT_EQ(drawUniform(ctx), 0.2360050375573337);
}

TEST_F(ConstantArraysTest, ArraysDrawInStorageOrder) {
  KRN_PushReal(ctx, 2);
  KRN_PushReal(ctx, 3);
  ASSERT_EQ(MS_constarray(ctx, 'r', 2), 0);
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr), 0);
  KRNRandomState s{0, 1};
  // rand(2, 3) equals six KRNNewRandom calls from {0, 1}, in storage order, and the context ends
  // in the same state.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(re[i], KRNNewRandom(&s)) << i;
  KRN_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(ctx->uniformRandom.a, s.a);
  EXPECT_EQ(ctx->uniformRandom.b, s.b);
}

TEST_F(ConstantArraysTest, NormalNumbersTakeTwoDraws) {
  setState(ctx, 'n', {0, 2});
  KRN_PushReal(ctx, 1);
  KRN_PushReal(ctx, 4);
  // randn(1, 4) from the normal state {0, 2}.
  ASSERT_EQ(MS_constarray(ctx, 'n', 2), 0);
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr), 0);
  EXPECT_EQ(re[0], 1.5808551523394918);
  EXPECT_EQ(re[1], -0.2401608295891404);
  KRN_RemoveObjects(ctx, 0, 1);
  KRNRandomState s{0, 2};
  // Four normal numbers used eight uniform draws, two each.
  for (int i = 0; i < 8; ++i) KRNNewRandom(&s);
  EXPECT_EQ(ctx->normalRandom.a, s.a);
  EXPECT_EQ(ctx->normalRandom.b, s.b);
  // Word a is still the initial 0, so randn never touched the uniform state.
  EXPECT_EQ(ctx->uniformRandom.a, 0u); // the uniform state is apart
  // The numerical library's entry draws from the same states.
  setState(ctx, 'n', {0, 2});
  // KRN_NewRandom 'n' gives the first randn value again after the reset; 'u' gives the first
  // uniform from the untouched initial state.
  EXPECT_EQ(KRN_NewRandom(ctx, 'n'), 1.5808551523394918);
  EXPECT_EQ(KRN_NewRandom(ctx, 'u'), 0.2360050375573337);
}

TEST_F(ConstantArraysTest, StateWords) {
  // Each row sets the state with rand or randn, then reads it back with 'seed'. The rows show
  // truncation (7.9 becomes 7) and what negative, huge and NaN words become.
  const struct {
    int32_t kind;
    std::vector<double> v;
    const char *state;
  } rows[] = {
      {'r', {5}, "2x1 [5 1]"},
      {'n', {5}, "2x1 [5 2]"},
      {'r', {7.9, -1}, "2x1 [7 4294967295]"},
      {'r', {4294967295.0, 2147483648.7}, "2x1 [4294967295 2147483648]"},
      {'r', {1e20, -1e20}, "2x1 [4294967295 2147483648]"},
      {'r', {NAN, 3}, "2x1 [2147483648 3]"},
  };
  for (const auto &r : rows) {
    pushText(ctx, "state");
    double *re = nullptr;
    ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(r.v.size()), &re, nullptr), 0);
    std::copy(r.v.begin(), r.v.end(), re);
    ASSERT_EQ(MS_constarray(ctx, r.kind, 2), 0);
    KRN_RemoveObjects(ctx, 0, 1);
    EXPECT_EQ(readState(ctx, r.kind), r.state);
  }
}

TEST_F(ConstantArraysTest, StateErrorsLeaveTheGenerator) {
  setState(ctx, 'r', {9, 9});
  const int depth = stackDepth(ctx);
  pushText(ctx, "state");
  vec({1, 2, 3})(ctx);
  // A 1x3 state vector is refused as a bad size.
  EXPECT_EQ(MS_constarray(ctx, 'r', 2), KRNErrBadSize);
  KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - depth);
  pushText(ctx, "state");
  KRN_PushReal(ctx, 1);
  KRN_PushReal(ctx, 2);
  // 'state' with two more values is too many arguments.
  EXPECT_EQ(MS_constarray(ctx, 'r', 3), KRNErrTooManyArgin);
  KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - depth);
  // A size error comes before any draw.
  KRN_PushReal(ctx, 2);
  KRN_PushReal(ctx, 1e6);
  KRN_PushReal(ctx, 1e6);
  // rand(2, 1e6, 1e6) fails on size before any number is drawn.
  EXPECT_EQ(MS_constarray(ctx, 'r', 3), KRNErrObjectTooLarge);
  KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - depth);
  // After all three failures the state still reads [9 9].
  EXPECT_EQ(readState(ctx, 'r'), "2x1 [9 9]");
}

// ---- eps, integer literals, complex and imag -------------------------------------------------------------

TEST_F(ConstantArraysTest, Eps) {
  // eps(x) gives the spacing at |x| with x's sign, so -1 gives -2.22e-16. 0 gives the smallest
  // subnormal, and Inf and NaN give nan. A complex value uses its real part (4 gives 4 x
  // 2.22e-16), and int8 is refused.
  const struct {
    const char *name;
    Push push;
    int32_t nargin;
    int32_t rc;
    const char *result;
  } rows[] = {
      {"no argument", args({}), 0, 0, "2.22045e-16"},
      {"'single'", args({}, "single"), 1, 0, "single 1x1 [1.19209e-07]"},
      {"'double'", args({}, "double"), 1, 0, "2.22045e-16"},
      {"'Single'", args({}, "Single"), 1, KRNErrUnknownOption, ""},
      {"a row", vec({1, 1.5, 2, -1}), 1, 0, "double 1x4 [2.22045e-16 2.22045e-16 4.44089e-16 -2.22045e-16]"},
      {"zero and a subnormal", vec({0, 1e-310}), 1, 0, "double 1x2 [4.94066e-324 4.94066e-324]"},
      {"inf and NaN", vec({INFINITY, NAN}), 1, 0, "double 1x2 [nan nan]"},
      {"complex uses the real part", [](KRNContext *c) { pushMatrix(c, 1, 1, {4}, {3}); }, 1, 0, "8.88178e-16"},
      {"single values", [](KRNContext *c) { pushSingleRow(c, {1, 0}); }, 1, 0, "single 1x2 [1.19209e-07 1.4013e-45]"},
      {"an int8", [](KRNContext *c) {
         void *p = nullptr;
         const int32_t one[2] = {1, 1};
         // A 1x1 one-byte signed integer array.
         ASSERT_EQ(KRN_PushIntArray(c, 2, one, 1, false, &p), 0);
       }, 1, KRNErrWrongType, ""},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const int depth = stackDepth(ctx);
    r.push(ctx);
    ASSERT_EQ(MS_eps(ctx, r.nargin), r.rc);
    if (r.rc == 0) {
      EXPECT_EQ(describe(ctx), r.result);
    }
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - depth);
  }
}

TEST_F(ConstantArraysTest, IntegerLiterals) {
  // The value is cut to the given bytes: 0x1ff in one byte keeps 0xff, read as -1 in int8 or 255
  // in uint8.
  const struct {
    int32_t bytes, isUnsigned, value;
    const char *result;
  } rows[] = {
      {1, 0, 0x1ff, "int8 1x1 [-1]"},     {1, 1, 0x1ff, "uint8 1x1 [255]"},
      {2, 0, -2, "int16 1x1 [-2]"},       {2, 1, 0xffff, "uint16 1x1 [65535]"},
      {4, 1, -1, "uint32 1x1 [4.29497e+09]"}, {8, 0, -5, "int64 1x1 [-5]"},
  };
  for (const auto &r : rows) {
    ASSERT_EQ(MS_PushInt(ctx, r.bytes, r.isUnsigned, r.value), 0);
    EXPECT_EQ(describe(ctx), r.result);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  // uint64 receives the value sign-extended to 64 bits.
  ASSERT_EQ(MS_PushInt(ctx, 8, 1, -1), 0);
  void *data = nullptr;
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &data), 0);
  EXPECT_EQ(*static_cast<uint64_t *>(data), ~uint64_t{0});
  KRN_RemoveObjects(ctx, 0, 1);
  // 3 bytes is no integer width, so the call gives KRNErrIllegal.
  EXPECT_EQ(MS_PushInt(ctx, 3, 0, 1), KRNErrIllegal);
}

TEST_F(ConstantArraysTest, ComplexAndImag) {
  // complex(1, 0) keeps a zero imaginary part, and a scalar expands to the other operand's size.
  // Only real parts of the inputs are used, unequal sizes are refused, and single is refused. imag
  // of a real gives 0.
  const struct {
    const char *name;
    Push push;
    Body body;
    int32_t rc;
    const char *result;
  } rows[] = {
      {"complex(1, 0) stays complex", args({1, 0}), MS_complex, 0, "double 1x1 [1+0i]"},
      {"complex expands a scalar", [](KRNContext *c) { pushRow(c, {1, 2}); KRN_PushReal(c, 3); }, MS_complex, 0,
       "double 1x2 [1+3i 2+3i]"},
      {"complex uses real parts", [](KRNContext *c) { pushMatrix(c, 1, 1, {1}, {5}); pushMatrix(c, 1, 1, {2}, {7}); },
       MS_complex, 0, "double 1x1 [1+2i]"},
      {"complex of n-D arrays", [](KRNContext *c) { pushCounting(c, {1, 1, 2}); pushCounting(c, {1, 1, 2}, 2); },
       MS_complex, 0, "double 1x1x2 [1+3i 2+4i]"},
      {"complex of different sizes", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {1, 2, 3}); }, MS_complex,
       KRNErrIncompatibleSize, ""},
      {"complex of single", [](KRNContext *c) { pushSingleRow(c, {1}); KRN_PushReal(c, 1); }, MS_complex,
       KRNErrWrongArgTypes, ""},
      {"imag(3)", args({3}), MS_imag, 0, "0"},
      {"imag of a complex row", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 3}, {2, -4}); }, MS_imag, 0,
       "double 1x2 [2 -4]"},
      {"imag of n-D complex", [](KRNContext *c) {
         pushCounting(c, {1, 1, 2});
         double *im = nullptr;
         // A zero imaginary part is added to the top value, and its pointer is returned for
         // filling.
         ASSERT_EQ(KRN_MakeComplex(c, &im), 0);
         im[0] = 5;
         im[1] = 6;
       }, MS_imag, 0, "double 1x1x2 [5 6]"},
      {"imag of text", [](KRNContext *c) { pushText(c, "a"); }, MS_imag, KRNErrWrongArgTypes, ""},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const int depth = stackDepth(ctx);
    r.push(ctx);
    // Each body is called with the context alone; MS_complex and MS_imag read their operands from
    // the stack.
    ASSERT_EQ(r.body(ctx), r.rc);
    if (r.rc == 0) {
      EXPECT_EQ(stackDepth(ctx), depth + 1);
      EXPECT_EQ(describe(ctx), r.result);
    }
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - depth);
  }
}

} // namespace
