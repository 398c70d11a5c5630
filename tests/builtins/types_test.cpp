// Class predicates, abs / angle / sign, and the casts: double, single, logical and not, char,
// cast and typecast, swapbytes. Each case pushes the arguments, calls the body and compares
// its code and the described result.
#include <cmath>
#include <functional>

#include "runtime/error_codes.h"
#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Fixture for the value-class, sign and cast builtins; each test gets the engine context `ctx`
// from EngineTest.
class TypesTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;
using Body = std::function<int32_t(KRNContext *)>;

// One table-driven check: push puts the arguments on the stack, body runs the builtin, rc is the
// code it must return, and result is compared only when rc is 0.
struct Case {
  const char *name;
  Push push;
  Body body;
  int32_t rc;
  const char *result; // the top value after success
};

// ASSERT_EQ inside a void helper returns from the helper only, so a failed push stops filling the
// value but lets the calling test run on.
void pushScalar(KRNContext *c, double x) { ASSERT_EQ(KRN_PushReal(c, x), 0); }
// Pushes a 1x1 double that has an imaginary plane, then writes both parts through the pointers the
// push hands back.
void pushComplex(KRNContext *c, double re, double im) {
  double *r = nullptr, *i = nullptr;
  ASSERT_EQ(KRN_PushMatrix(c, 1, 1, &r, &i), 0);
  *r = re;
  *i = im;
}
// Pushes an integer array of `size` bytes per element, signed or unsigned by `isUnsigned`; each
// value is passed on as its 64-bit pattern, so -3 arrives as the two's-complement bits.
void pushInts(KRNContext *c, uint32_t size, bool isUnsigned, std::vector<int64_t> values,
              std::vector<int32_t> dims = {}) {
  // With no dims given, the values form a 1xN row, e.g. three values give dims {1, 3}.
  if (dims.empty()) dims = {1, static_cast<int32_t>(values.size())};
  void *p = nullptr;
  ASSERT_EQ(KRN_PushIntArray(c, static_cast<uint32_t>(dims.size()), dims.data(), size, isUnsigned, &p), 0);
  for (size_t i = 0; i < values.size(); ++i)
    krn::storeIntegerElement(static_cast<uint8_t *>(p), size, i, static_cast<uint64_t>(values[i]));
}
// A one-element list used as the argument that most builtins here must refuse.
void pushList1(KRNContext *c) { pushList(c, {1}); }

// Runs every case in order on one stack, so each case must leave the stack as deep as it found it.
void runCases(KRNContext *ctx, const Case *cases, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.name);
    // Depth is taken before the push so the cleanup below removes both a result and any arguments
    // a failing builtin leaves behind.
    const int depth = stackDepth(ctx);
    c.push(ctx);
    // ASSERT_EQ ends runCases on a wrong return code, so later cases in the table are not run
    // after one mismatch.
    ASSERT_EQ(c.body(ctx), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(describe(ctx), c.result);
    }
    // Removes everything above the recorded depth, e.g. depth 0 with two arguments left gives a
    // removal of 2.
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - depth);
  }
}

// Binds a selector to a two-argument builtin so it fits the one-argument Body type; MS_logical and
// MS_cast use it to pick between two modes.
Body sel(int32_t (*f)(KRNContext *, KRNNativeSelector), int32_t s) {
  return [=](KRNContext *c) { return f(c, s); };
}
// MS_char takes its argument count, so charN(2) reads the top two stack values.
Body charN(int32_t n) {
  return [=](KRNContext *c) { return MS_char(c, n); };
}

TEST_F(TypesTest, ClassPredicates) {
  // char and logical count as integer but not numeric; ischar answers 0 for a list while isscalar
  // and isvector refuse one with KRNErrWrongArgTypes; isvector takes [], a scalar and a column but
  // not 2x2 or 2x2x2.
  const Case cases[] = {
      {"ischar of text", [](KRNContext *c) { pushText(c, "a"); }, MS_ischar, 0, "logical 1x1 [1]"},
      {"ischar of a number", [](KRNContext *c) { pushScalar(c, 1); }, MS_ischar, 0, "logical 1x1 [0]"},
      {"ischar of a list", pushList1, MS_ischar, 0, "logical 1x1 [0]"},
      {"islogical", [](KRNContext *c) { pushLogicalRow(c, {1}); }, MS_islogical, 0, "logical 1x1 [1]"},
      {"isnumeric of int8", [](KRNContext *c) { pushInts(c, 1, false, {1}); }, MS_isnumeric, 0, "logical 1x1 [1]"},
      {"isnumeric of single", [](KRNContext *c) { pushSingleRow(c, {1}); }, MS_isnumeric, 0, "logical 1x1 [1]"},
      {"isnumeric of n-D double", [](KRNContext *c) { pushCounting(c, {1, 1, 2}); }, MS_isnumeric, 0,
       "logical 1x1 [1]"},
      {"isnumeric of char", [](KRNContext *c) { pushText(c, "a"); }, MS_isnumeric, 0, "logical 1x1 [0]"},
      {"isnumeric of logical", [](KRNContext *c) { pushLogicalRow(c, {1}); }, MS_isnumeric, 0, "logical 1x1 [0]"},
      {"isfloat of single", [](KRNContext *c) { pushSingleRow(c, {1}); }, MS_isfloat, 0, "logical 1x1 [1]"},
      {"isfloat of n-D double", [](KRNContext *c) { pushCounting(c, {1, 1, 2}); }, MS_isfloat, 0, "logical 1x1 [1]"},
      {"isfloat of int8", [](KRNContext *c) { pushInts(c, 1, false, {1}); }, MS_isfloat, 0, "logical 1x1 [0]"},
      {"isinteger of char", [](KRNContext *c) { pushText(c, "a"); }, MS_isinteger, 0, "logical 1x1 [1]"},
      {"isinteger of logical", [](KRNContext *c) { pushLogicalRow(c, {1}); }, MS_isinteger, 0, "logical 1x1 [1]"},
      {"isinteger of double", [](KRNContext *c) { pushScalar(c, 1); }, MS_isinteger, 0, "logical 1x1 [0]"},
      {"isscalar of a char", [](KRNContext *c) { pushText(c, "a"); }, MS_isscalar, 0, "logical 1x1 [1]"},
      {"isscalar of a row", [](KRNContext *c) { pushRow(c, {1, 2}); }, MS_isscalar, 0, "logical 1x1 [0]"},
      {"isscalar of a list", pushList1, MS_isscalar, KRNErrWrongArgTypes, ""},
      {"isvector of []", [](KRNContext *c) { KRN_PushEmptyArray(c); }, MS_isvector, 0, "logical 1x1 [1]"},
      {"isvector of a scalar", [](KRNContext *c) { pushScalar(c, 5); }, MS_isvector, 0, "logical 1x1 [1]"},
      {"isvector of a column", [](KRNContext *c) { pushCounting(c, {3, 1}); }, MS_isvector, 0, "logical 1x1 [1]"},
      {"isvector of 2x2", [](KRNContext *c) { pushCounting(c, {2, 2}); }, MS_isvector, 0, "logical 1x1 [0]"},
      {"isvector of 2x2x2", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); }, MS_isvector, 0, "logical 1x1 [0]"},
      {"isvector of a list", pushList1, MS_isvector, KRNErrWrongArgTypes, ""},
  };
  runCases(ctx, cases, std::size(cases));
}

TEST_F(TypesTest, ComplexPlaneFunctions) {
  // 3+4i gives sqrt(9+16)=5; 3e307 and 4e307 would square past the largest double, yet the
  // expected 5e+307 needs the magnitude without that overflow; sign of 3+4i divides by 5 to give
  // 0.6+0.8i, and -1-1i has angle -3*pi/4, about -2.35619.
  const Case cases[] = {
      {"abs of 3+4i is real", [](KRNContext *c) { pushComplex(c, 3, 4); }, MS_abs, 0, "5"},
      {"abs without overflow", [](KRNContext *c) { pushComplex(c, 3e307, 4e307); }, MS_abs, 0, "5e+307"},
      // As for the hypotenuse: a NaN part gives NaN, an infinite part Inf even beside a NaN.
      {"abs of 0+NaNi", [](KRNContext *c) { pushComplex(c, 0, NAN); }, MS_abs, 0, "nan"},
      {"abs of NaN+0i", [](KRNContext *c) { pushComplex(c, NAN, 0); }, MS_abs, 0, "nan"},
      {"abs of Inf+Infi", [](KRNContext *c) { pushComplex(c, INFINITY, -INFINITY); }, MS_abs, 0, "inf"},
      {"abs of NaN-Infi", [](KRNContext *c) { pushComplex(c, NAN, -INFINITY); }, MS_abs, 0, "inf"},
      {"abs of a real row", [](KRNContext *c) { pushRow(c, {-2, 0, 3}); }, MS_abs, 0, "double 1x3 [2 0 3]"},
      {"abs of int8 is refused", [](KRNContext *c) { pushInts(c, 1, false, {-3}); }, MS_abs, KRNErrWrongArgTypes, ""},
      {"abs of single is refused", [](KRNContext *c) { pushSingleRow(c, {-3}); }, MS_abs, KRNErrWrongArgTypes, ""},
      {"angle of real values", [](KRNContext *c) { pushRow(c, {-2, 0, 2, NAN}); }, MS_angle, 0,
       "double 1x4 [3.14159 0 0 3.14159]"},
      {"angle of -1-1i", [](KRNContext *c) { pushComplex(c, -1, -1); }, MS_angle, 0, "-2.35619"},
      {"sign of real values", [](KRNContext *c) { pushRow(c, {-3, 0, 2, NAN}); }, MS_sign, 0,
       "double 1x4 [-1 0 1 0]"},
      {"sign of 3+4i", [](KRNContext *c) { pushComplex(c, 3, 4); }, MS_sign, 0, "double 1x1 [0.6+0.8i]"},
      {"sign of 0+0i stays complex", [](KRNContext *c) { pushComplex(c, 0, 0); }, MS_sign, 0,
       "double 1x1 [0+0i]"},
      {"sign of a list", pushList1, MS_sign, KRNErrWrongArgTypes, ""},
  };
  runCases(ctx, cases, std::size(cases));
}

// A pushed -0-0i must come back from abs as +0, not -0.
TEST_F(TypesTest, AbsOfZeroIsPositiveZero) {
  pushComplex(ctx, -0.0, -0.0);
  ASSERT_EQ(MS_abs(ctx), 0);
  // Starts at -1 so a pop that leaves x unwritten fails the next check.
  double x = -1;
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, 0);
  // EXPECT_EQ above passes for -0 too, since -0 == 0; only signbit tells the two zeros apart.
  EXPECT_FALSE(std::signbit(x));
}

TEST_F(TypesTest, Casts) {
  // 16777217 is 2^24+1, which single cannot hold, so it rounds to 16777216; char truncates 65.9 to
  // 65 and wraps 65536+66 to 66; char pads the shorter row with 32 and drops the empty one; int16
  // 256 has a zero low byte, yet not gives 0, so the whole element is tested.
  const Case cases[] = {
      {"double of int8", [](KRNContext *c) { pushInts(c, 1, false, {-5, 7}); }, MS_double, 0, "double 1x2 [-5 7]"},
      {"double of a list", pushList1, MS_double, KRNErrWrongArgTypes, ""},
      {"single rounds", [](KRNContext *c) { pushInts(c, 4, false, {16777217}); }, MS_single, 0,
       "single 1x1 [1.67772e+07]"},
      {"logical of doubles", [](KRNContext *c) { pushRow(c, {0, 2, -1, NAN}); }, sel(MS_logical, 0), 0,
       "logical 1x4 [0 1 1 1]"},
      {"not of doubles", [](KRNContext *c) { pushRow(c, {0, 2, -1}); }, sel(MS_logical, 1), 0,
       "logical 1x3 [1 0 0]"},
      {"not of int16", [](KRNContext *c) { pushInts(c, 2, false, {0, 256}); }, sel(MS_logical, 1), 0,
       "logical 1x2 [1 0]"},
      {"logical of a list", pushList1, sel(MS_logical, 0), KRNErrWrongArgTypes, ""},
      {"char of doubles wraps", [](KRNContext *c) { pushRow(c, {65.9, 65536 + 66}); }, charN(1), 0,
       "char 1x2 [65 66]"},
      {"char with no argument", [](KRNContext *) {}, charN(0), 0, "char 0x0 []"},
      {"char pads rows", [](KRNContext *c) { pushScalar(c, 72); pushText(c, "ab"); }, charN(2), 0,
       "char 2x2 [72 32 97 98]"},
      {"char skips empty rows", [](KRNContext *c) { pushText(c, "a"); pushText(c, ""); pushText(c, "bc"); },
       charN(3), 0, "char 2x2 [97 32 98 99]"},
      {"char of a 3-D array and text", [](KRNContext *c) { pushCounting(c, {2, 2, 2}); pushText(c, "a"); },
       charN(2), KRNErrBadSize, ""},
      {"char of a list alone", pushList1, charN(1), KRNErrWrongArgTypes, ""},
      {"swapbytes of uint16", [](KRNContext *c) { pushInts(c, 2, true, {1, 0x1234}); }, MS_swapbytes, 0,
       "uint16 1x2 [256 13330]"},
      {"swapbytes drops the imaginary plane", [](KRNContext *c) { pushComplex(c, 1, 2); }, MS_swapbytes, 0,
       "3.03865e-319"},
      {"swapbytes of a list", pushList1, MS_swapbytes, KRNErrWrongArgTypes, ""},
  };
  runCases(ctx, cases, std::size(cases));
}

// cast converts a value to a named class; typecast keeps the bytes and reinterprets them in the
// new class.
TEST_F(TypesTest, CastAndTypecast) {
  // Builds a push that puts the value first and the class name above it, the order MS_cast reads.
  auto with = [](Push x, const char *name) -> Push {
    return [=](KRNContext *c) { x(c); pushText(c, name); };
  };
  auto num = [](double v) -> Push { return [=](KRNContext *c) { pushScalar(c, v); }; };
  const Body cast = sel(MS_cast, 0), typecast = sel(MS_cast, 1);
  // 300 as uint8 is 300-256=44 and -1 is 255; single 1 is the bytes 0 0 128 63, and they give
  // single 1 back; a 2x2 uint8 {1,2,3,4} read in element order pairs into 2*256+1=513 and
  // 4*256+3=1027; three bytes do not split into uint16 elements, so KRNErrBadSize.
  const Case cases[] = {
      {"300 to uint8 wraps", with(num(300), "uint8"), cast, 0, "uint8 1x1 [44]"},
      {"-1 to uint8", with(num(-1), "uint8"), cast, 0, "uint8 1x1 [255]"},
      {"65.9 to char", with(num(65.9), "char"), cast, 0, "char 1x1 [65]"},
      {"int8 to double", with([](KRNContext *c) { pushInts(c, 1, false, {-3}); }, "double"), cast, 0, "-3"},
      {"to logical", with([](KRNContext *c) { pushRow(c, {0, 3}); }, "logical"), cast, 0, "logical 1x2 [0 1]"},
      {"char to int64", with([](KRNContext *c) { pushText(c, "A"); }, "int64"), cast, 0, "int64 1x1 [65]"},
      {"unknown class", with(num(1), "int"), cast, KRNErrUnknownOption, ""},
      {"class names are case-sensitive", with(num(1), "Int8"), cast, KRNErrUnknownOption, ""},
      {"a list to cast", with(pushList1, "int8"), cast, KRNErrWrongArgTypes, ""},
      {"a class name that is not text", [](KRNContext *c) { pushScalar(c, 1); pushScalar(c, 2); }, cast,
       KRNErrWrongArgTypes, ""},
      {"single to uint8 bytes", with([](KRNContext *c) { pushSingleRow(c, {1}); }, "uint8"), typecast, 0,
       "uint8 1x4 [0 0 128 63]"},
      {"a single column gives a column",
       with([](KRNContext *c) { pushMatrix(c, 2, 1, {1, 2}); ASSERT_EQ(KRN_NumToFloat(c, 0, true, nullptr), 0); },
            "uint8"),
       typecast, 0, "uint8 8x1 [0 0 128 63 0 0 0 64]"},
      {"bytes to single", with([](KRNContext *c) { pushInts(c, 1, true, {0, 0, 128, 63}); }, "single"), typecast, 0,
       "single 1x1 [1]"},
      {"a 2-D array of several rows gives a column",
       with([](KRNContext *c) { pushInts(c, 1, true, {1, 2, 3, 4}, {2, 2}); }, "uint16"), typecast, 0,
       "uint16 2x1 [513 1027]"},
      {"an n-D array gives a column",
       with([](KRNContext *c) { pushInts(c, 1, true, {1, 2}, {1, 1, 2}); }, "uint16"), typecast, 0,
       "uint16 1x1 [513]"},
      {"double real part only", with([](KRNContext *c) { pushComplex(c, 1, 2); }, "uint32"), typecast, 0,
       "uint32 1x2 [0 1.07269e+09]"},
      {"bytes that do not divide", with([](KRNContext *c) { pushInts(c, 1, true, {1, 2, 3}); }, "uint16"),
       typecast, KRNErrBadSize, ""},
      {"an empty source", with([](KRNContext *c) { KRN_PushEmptyArray(c); }, "uint8"), typecast, 0,
       "uint8 0x0 []"},
      {"bytes kept in a logical", with([](KRNContext *c) { pushInts(c, 1, true, {7}); }, "logical"), typecast, 0,
       "logical 1x1 [7]"},
  };
  runCases(ctx, cases, std::size(cases));
}

// "float" is not a class name cast accepts, and the failed call must leave value and name
// untouched on the stack.
TEST_F(TypesTest, FailedCastLeavesItsArguments) {
  pushScalar(ctx, 1);
  pushText(ctx, "float");
  const int depth = stackDepth(ctx);
  EXPECT_EQ(MS_cast(ctx, 0), KRNErrUnknownOption);
  EXPECT_EQ(stackDepth(ctx), depth);
  // Depth 1 is the value under the name, still the scalar 1.
  EXPECT_EQ(describe(ctx, 1), "1");
}

} // namespace

namespace {

// Checks the names MS_Class gives each kind of value and how it builds objects from a struct, a
// class name and parent objects.
class ClassTest : public EngineTest {};

// Calls MS_Class with one argument, which replaces the top value by its class name, then pops that
// name as bytes into a 64-byte buffer of which only `len` are used.
std::string classOfTop(KRNContext *ctx) {
  EXPECT_EQ(MS_Class(ctx, 1), 0);
  uint8_t buf[64];
  int32_t len = 0;
  EXPECT_EQ(KRN_PopString(ctx, buf, sizeof buf, &len), 0);
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

TEST_F(ClassTest, NamesOfTheValueKinds) {
  const struct {
    std::function<void(KRNContext *)> push;
    const char *name;
  } rows[] = {
      {[](KRNContext *c) { KRN_PushReal(c, 1); }, "double"},
      {[](KRNContext *c) { pushCounting(c, {1, 1, 2}); ASSERT_EQ(KRN_MakeComplex(c, nullptr), 0); }, "double"},
      {[](KRNContext *c) { pushText(c, "a"); }, "char"},
      {[](KRNContext *c) { pushLogicalRow(c, {1}); }, "logical"},
      {[](KRNContext *c) { pushInts(c, 1, false, {1}); }, "int8"},
      {[](KRNContext *c) { pushInts(c, 8, true, {1}); }, "uint64"},
      {[](KRNContext *c) { pushSingleRow(c, {1}); }, "single"},
      {[](KRNContext *c) { pushList(c, {1}); }, "list"},
      {[](KRNContext *c) { pushCells(c, {1, 2}, {1, 2}); }, "cell"},
      {[](KRNContext *c) { pushStruct(c, {{"a", 1}}); }, "struct"},
      {[](KRNContext *c) { KRN_PushVoid(c); }, "binary"},
      {[](KRNContext *c) { void *p; ASSERT_EQ(KRN_PushBinaryData(c, KRNTagRawBytes, 8, &p), 0); }, "binary"},
  };
  for (const auto &r : rows) {
    r.push(ctx);
    EXPECT_EQ(classOfTop(ctx), r.name);
    // The popped name was the only value, so the stack is empty after each row.
    EXPECT_EQ(stackDepth(ctx), 0);
  }
  // A free list has no class.
  pushList(ctx, {1});
  krn::descriptorAt(ctx, 0)[2] = KRNListFree;
  EXPECT_EQ(classOfTop(ctx), "???");
}

// Two arguments, a struct and a name, make an object p; three add a parent object, whose data goes
// into the child.
TEST_F(ClassTest, ObjectsWithParents) {
  pushStruct(ctx, {{"b", 2}});
  pushText(ctx, "base");
  ASSERT_EQ(MS_Class(ctx, 2), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  // Copies p to the top so classOfTop consumes the copy and p stays for the MS_IsObject check.
  ASSERT_EQ(KRN_PickObjects(ctx, 0, 1), 0);
  EXPECT_EQ(classOfTop(ctx), "base");
  ASSERT_EQ(KRN_PickObjects(ctx, 0, 1), 0);
  ASSERT_EQ(MS_IsObject(ctx), 0);
  EXPECT_EQ(describe(ctx), "logical 1x1 [1]");
  KRN_RemoveObjects(ctx, 0, 1);
  // child(y) with the base object p embedded first, named by its class.
  pushStruct(ctx, {{"y", 3}});
  KRN_RollObjectsN(ctx, 2, 1);
  pushText(ctx, "child");
  KRN_RollObjectsN(ctx, 2, 1); // s, name, p
  // The struct, the name "child" and the parent p become one object, leaving one value.
  ASSERT_EQ(MS_Class(ctx, 3), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  const uint8_t *name = nullptr;
  int32_t len = 0;
  // The parent's field, named by its class "base", comes before the struct's own field y.
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 1, &name, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), static_cast<size_t>(len)), "base");
  ASSERT_EQ(KRN_GetFieldName(ctx, 0, 2, &name, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), static_cast<size_t>(len)), "y");
  // The embedded element is the parent object itself: its kind word is the class id.
  const auto *first = reinterpret_cast<const KRNListElementHeader *>(krn::dataAt(ctx, 0));
  // The embedded element's aux word and its field name both hold the name id of "base".
  EXPECT_EQ(static_cast<int32_t>(first->aux), KRNFindName(ctx, "base", 4));
  EXPECT_EQ(first->nameId, KRNFindName(ctx, "base", 4));
  EXPECT_EQ(classOfTop(ctx), "child");
}

// Every row builds on the same object p left at the bottom of the stack.
TEST_F(ClassTest, ObjectErrors) {
  pushStruct(ctx, {{"b", 2}});
  pushText(ctx, "base");
  ASSERT_EQ(MS_Class(ctx, 2), 0); // p
  const struct {
    const char *name;
    std::function<void(KRNContext *)> push; // above p: s, name, parents (p at depth 0 means p)
    int32_t nargin;
    int32_t rc;
  } rows[] = {
      {"the same parent twice",
       [](KRNContext *c) { pushStruct(c, {{"y", 1}}); pushText(c, "child"); KRN_PickObjects(c, 2, 1); KRN_PickObjects(c, 3, 1); },
       4, KRNErrUndefinedField},
      {"a field named like the parent",
       [](KRNContext *c) { pushStruct(c, {{"base", 1}}); pushText(c, "child"); KRN_PickObjects(c, 2, 1); }, 3,
       KRNErrUndefinedField},
      {"a parent that is no object", [](KRNContext *c) { pushStruct(c, {{"y", 1}}); pushText(c, "child"); KRN_PushReal(c, 5); },
       3, KRNErrNonObjectArg},
      {"s that is no list", [](KRNContext *c) { KRN_PushReal(c, 5); pushText(c, "x"); }, 2, KRNErrWrongArgTypes},
      {"a name that is no text", [](KRNContext *c) { pushStruct(c, {{"y", 1}}); KRN_PushReal(c, 5); }, 2,
       KRNErrWrongType},
      {"a name of 33 characters",
       [](KRNContext *c) { pushStruct(c, {{"y", 1}}); pushText(c, "abcdefghijklmnopqrstuvwxyzabcdefg"); }, 2,
       KRNErrNameTooLong},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    r.push(ctx);
    EXPECT_EQ(MS_Class(ctx, r.nargin), r.rc);
    // Removes everything but one value, keeping p for the next row.
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx) - 1);
  }
  // An empty name keeps the kind.
  pushStruct(ctx, {{"y", 1}});
  pushText(ctx, "");
  ASSERT_EQ(MS_Class(ctx, 2), 0);
  EXPECT_EQ(classOfTop(ctx), "struct");
}

} // namespace

namespace {

class IsATest : public EngineTest {};

// Copies the top value so it stays for the next query, pushes the name, and pops the boolean
// MS_IsA leaves.
bool isa(KRNContext *ctx, const char *name) {
  EXPECT_EQ(KRN_PickObjects(ctx, 0, 1), 0);
  pushText(ctx, name);
  EXPECT_EQ(MS_IsA(ctx), 0);
  uint8_t b = 0;
  EXPECT_EQ(KRN_PopBoolean(ctx, &b), 0);
  return b != 0;
}

// Class names match exactly: "Double", the category "numeric" and an empty name all give false.
TEST_F(IsATest, ClassesAndParents) {
  KRN_PushReal(ctx, 1);
  EXPECT_TRUE(isa(ctx, "double"));
  EXPECT_FALSE(isa(ctx, "Double"));
  EXPECT_FALSE(isa(ctx, "numeric"));
  EXPECT_FALSE(isa(ctx, ""));
  KRN_RemoveObjects(ctx, 0, 1);
  pushStruct(ctx, {{"b", 2}});
  pushText(ctx, "base");
  ASSERT_EQ(MS_Class(ctx, 2), 0);
  pushStruct(ctx, {{"y", 3}});
  pushText(ctx, "child");
  KRN_RollObjectsN(ctx, 3, 1); // s, name, p
  ASSERT_EQ(MS_Class(ctx, 3), 0);
  // An object answers true for its own class and for its parent's, but false for "struct", the
  // kind it was built from.
  EXPECT_TRUE(isa(ctx, "child"));
  EXPECT_TRUE(isa(ctx, "base"));
  EXPECT_FALSE(isa(ctx, "never entered in the name table"));
  EXPECT_FALSE(isa(ctx, "struct"));
  EXPECT_EQ(stackDepth(ctx), 1);
  // A class name that is not text gives KRNErrWrongType.
  KRN_PushReal(ctx, 2);
  EXPECT_EQ(MS_IsA(ctx), KRNErrWrongType);
}

// With one output wanted the methods of an unknown class are an empty list; with -1 the result
// carries the void flag in its first descriptor word.
TEST_F(IsATest, MethodsOfAClassWithoutFunctions) {
  pushText(ctx, "nosuchclass");
  ASSERT_EQ(MS_Methods(ctx, 1), 0);
  EXPECT_EQ(describe(ctx), "list {}");
  KRN_RemoveObjects(ctx, 0, 1);
  pushText(ctx, "nosuchclass");
  ASSERT_EQ(MS_Methods(ctx, -1), 0);
  EXPECT_EQ(descriptor(ctx, 0)[0] & KRNFlagVoid, uint32_t{KRNFlagVoid});
  KRN_RemoveObjects(ctx, 0, 1);
  KRN_PushReal(ctx, 1);
  EXPECT_EQ(MS_Methods(ctx, 1), KRNErrWrongType);
}

} // namespace
