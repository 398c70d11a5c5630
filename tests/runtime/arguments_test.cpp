// Argument access: the type-template checker, scalar readers, truth tests and the operand
// preparation of element-wise operations.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// Builders of argument values, by a short name.
void pushArg(KRNContext *ctx, const std::string &kind) {
  // Each short name pushes one value onto the engine stack through ctx. An unknown name fails the
  // running test, so a typo in a case table is reported instead of silently pushing nothing.
  if (kind == "r") KRN_PushReal(ctx, 3);
  else if (kind == "r2.5") KRN_PushReal(ctx, 2.5);
  else if (kind == "rmin") KRN_PushReal(ctx, -2147483648.0);
  else if (kind == "r3e9") KRN_PushReal(ctx, 3e9);
  else if (kind == "rnan") KRN_PushNan(ctx);
  else if (kind == "c") KRN_PushComplex(ctx, 1, 2);
  else if (kind == "R") pushMatrix(ctx, 2, 2, {1, 2, 3, 4});
  else if (kind == "C") pushMatrix(ctx, 1, 2, {1, 2}, {3, 4});
  else if (kind == "S") pushText(ctx, "abc");
  else if (kind == "s") pushText(ctx, "x");
  else if (kind == "S0") pushText(ctx, "");
  else if (kind == "L") KRN_PushBoolean(ctx, 1);
  else if (kind == "j8") pushInts<int8_t>(ctx, {1, 1}, false, {-3});
  else if (kind == "B") {
    // The dimensions are 1x2, and both element-address outputs are null, so the elements are never
    // filled; the template check only looks at the value's kind.
    const int32_t d[] = {1, 2};
    KRN_PushSingleArray(ctx, 2, d, nullptr, nullptr);
  } else if (kind == "l" || kind == "t" || kind == "o" || kind == "e") {
    // The four names share one hand-written descriptor layout and differ in the third word: l
    // gives 0, t gives 1, e gives 2, and o gives the unsigned wrap of -12.
    const uint32_t aux = kind == "l" ? 0 : kind == "t" ? 1 : kind == "e" ? 2 : static_cast<uint32_t>(-12);
    if (kind == "e") {
      // An empty 0x0 cell array: only its hidden dims element.
      const uint32_t hidden[] = {0x02, 3, 3, 0, 4, 2, 1, 2, 0, 0};
      // Ten uint32 values fill 40 bytes, which is exactly the 5 eight-byte data units that the
      // advance below reserves. The copy must go at the current data top, before dataTop moves
      // past it.
      std::memcpy(ctx->dataBase + ctx->dataTop, hidden, sizeof hidden);
    }
    const uint32_t size = kind == "e" ? 5 : 0;
    // The three descriptor words are 0x04, the data size and the aux word, written in that order.
    // descTop moves past all three so that the next push lands after this value.
    ctx->descBase[ctx->descTop] = 0x04;
    ctx->descBase[ctx->descTop + 1] = size;
    ctx->descBase[ctx->descTop + 2] = aux;
    ctx->descTop += 3;
    // Only e reserves data; l, t and o have size 0 and leave dataTop unchanged.
    ctx->dataTop += size;
  } else if (kind == "f") {
    void *p = nullptr;
    // A function reference with an 8-byte payload. p only receives an address and the payload is
    // left unwritten, because the template check does not read it.
    KRN_PushBinaryData(ctx, KRNTagFunctionRef, 8, &p);
  } else if (kind == "x") {
    void *p = nullptr;
    // Tag 140 is pushed as it stands. Its only row expects 44 under a null template, while r
    // followed by R passes the null template.
    KRN_PushBinaryData(ctx, 140, 8, &p);
  } else {
    FAIL() << "unknown kind " << kind;
  }
}

// One row holds the names pushed in order, the template (which may be null) and the expected
// return of KRN_CheckArgTypes.
struct TemplateCase {
  std::vector<std::string> args;
  const char *templ;
  int32_t rc;
};

class TemplateTest : public EngineTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateTest, Checks) {
  const TemplateCase &c = GetParam();
  for (const std::string &a : c.args) pushArg(ctx, a);
  // The count passed is the number of values pushed, so each row's argument list is what the
  // template is matched against.
  EXPECT_EQ(KRN_CheckArgTypes(ctx, static_cast<int32_t>(c.args.size()), c.templ), c.rc);
}

// The rows show the rules. "rr" with one value gives 44 but "r[r" gives 0, so letters after [ may
// be absent. Values beyond the template pass, as with S S r against "SS". "R+" accepts R r R but
// not R followed by a text, and not an empty list. "li" accepts 3 and -2147483648 but refuses 2.5,
// 3e9 and NaN. Any template containing ~ gives 44. An empty template accepts one value, while "r"
// refuses zero values.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TemplateTest,
    ::testing::Values(TemplateCase{{"r", "r"}, "rr", 0}, TemplateCase{{"r"}, "rr", 44},
                      TemplateCase{{"r"}, "r[r", 0}, TemplateCase{{"S", "S", "r"}, "SS", 0},
                      TemplateCase{{"R"}, "R+", 0}, TemplateCase{{"R", "r", "R"}, "R+", 0},
                      TemplateCase{{"R", "S"}, "R+", 44}, TemplateCase{{}, "R+", 44},
                      TemplateCase{{"l", "r"}, "li", 0}, TemplateCase{{"l", "rmin"}, "li", 0},
                      TemplateCase{{"l", "r2.5"}, "li", 44}, TemplateCase{{"l", "r3e9"}, "li", 44},
                      TemplateCase{{"l", "rnan"}, "li", 44}, TemplateCase{{"R", "c"}, "C[c", 0},
                      TemplateCase{{"R", "c"}, "C[r", 44}, TemplateCase{{"s"}, "s", 0},
                      TemplateCase{{"S0"}, "s", 44}, TemplateCase{{"R"}, "I", 0},
                      TemplateCase{{"C"}, "R", 44}, TemplateCase{{"C"}, "A", 0},
                      TemplateCase{{"C"}, "a", 44}, TemplateCase{{"B"}, "Bb", 44},
                      TemplateCase{{"B"}, "b", 0}, TemplateCase{{"L", "j8"}, "Lj", 0},
                      TemplateCase{{"S"}, "j", 0}, TemplateCase{{"e", "l"}, "eE", 0},
                      TemplateCase{{"l"}, "e", 44}, TemplateCase{{"t"}, "T", 0},
                      TemplateCase{{"f", "r", "S"}, "f*", 0}, TemplateCase{{"r"}, "x", 44},
                      TemplateCase{{"r"}, "r~", 44}, TemplateCase{{"r", "r"}, "r~", 44}, TemplateCase{{"r"}, "~", 44},
                      TemplateCase{{"r"}, "", 0}, TemplateCase{{}, "r", 44}, TemplateCase{{}, "[r", 0},
                      TemplateCase{{}, "*", 0}, TemplateCase{{"l", "o"}, nullptr, 44},
                      TemplateCase{{"r", "R"}, nullptr, 0}, TemplateCase{{"x"}, nullptr, 44}));

// Each field pair gives the expected return and result of KRN_GetReal, KRN_GetInt and
// KRN_GetBoolean for one pushed value. A result is compared only when its return is 0.
struct ReadCase {
  const char *name;
  std::function<void(KRNContext *)> push;
  int32_t realRc;
  double real;
  int32_t intRc;
  int32_t integer;
  int32_t boolRc;
  uint8_t boolean;
};

TEST_F(EngineTest, ScalarReaders) {
  // Makes a pusher for a 1x1 single-precision array. The element is written through the address
  // that KRN_PushSingleArray hands back in re.
  auto single = [](float v) {
    return [v](KRNContext *c) {
      float *re = nullptr;
      const int32_t d[] = {1, 1};
      KRN_PushSingleArray(c, 2, d, &re, nullptr);
      re[0] = v;
    };
  };
  // The rows show the rules. GetReal accepts only double values: single, integer, logical and text
  // values give 43. A complex value with a zero imaginary part reads as real, but any nonzero
  // imaginary part gives 43. Non-scalars give 104 for GetReal but 43 for GetInt and GetBoolean.
  // GetInt refuses a fraction or NaN with 102. The int64 value 2^32+5 reads as 5 through GetInt.
  const ReadCase cases[] = {
      {"7.0", [](KRNContext *c) { KRN_PushReal(c, 7); }, 0, 7, 0, 7, 0, 1},
      {"7.5", [](KRNContext *c) { KRN_PushReal(c, 7.5); }, 0, 7.5, 102, 0, 0, 1},
      {"3+0i", [](KRNContext *c) { pushMatrix(c, 1, 1, {3}, {0}); }, 0, 3, 0, 3, 0, 1},
      {"3+1i", [](KRNContext *c) { KRN_PushComplex(c, 3, 1); }, 43, 0, 43, 0, 0, 1},
      {"0+1i", [](KRNContext *c) { KRN_PushComplex(c, 0, 1); }, 43, 0, 43, 0, 0, 1},
      {"NaN", [](KRNContext *c) { KRN_PushNan(c); }, 0, NAN, 102, 0, 0, 1},
      {"[1 2]", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}); }, 104, 0, 43, 0, 43, 0},
      {"[]", [](KRNContext *c) { KRN_PushEmptyArray(c); }, 104, 0, 43, 0, 43, 0},
      {"single 7", single(7), 43, 0, 0, 7, 0, 1},
      {"single 0.5", single(0.5f), 43, 0, 102, 0, 0, 1},
      {"uint8 200", [](KRNContext *c) { pushInts<uint8_t>(c, {1, 1}, true, {200}); }, 43, 0, 0, 200, 0, 1},
      {"int8 -3", [](KRNContext *c) { pushInts<int8_t>(c, {1, 1}, false, {-3}); }, 43, 0, 0, -3, 0, 1},
      {"int64 2^32+5", [](KRNContext *c) { pushInts<int64_t>(c, {1, 1}, false, {(int64_t{1} << 32) + 5}); }, 43, 0, 0, 5, 0, 1},
      {"int32 1x2", [](KRNContext *c) { pushInts<int32_t>(c, {1, 2}, false, {1, 2}); }, 43, 0, 104, 0, 43, 0},
      {"logical false", [](KRNContext *c) { KRN_PushBoolean(c, 0); }, 43, 0, 0, 0, 0, 0},
      {"string", [](KRNContext *c) { pushText(c, "ab"); }, 43, 0, 104, 0, 43, 0},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Both stack tops are reset so that each row starts empty and index 0 is the value just
    // pushed.
    ctx->descTop = ctx->dataTop = 0;
    c.push(ctx);
    // The sentinel values expose an output that was left unwritten. Only outputs whose return is 0
    // are compared.
    double x = -99;
    EXPECT_EQ(KRN_GetReal(ctx, 0, &x), c.realRc);
    // NaN never equals itself, so the NaN row checks only its return code.
    if (c.realRc == 0 && !std::isnan(c.real)) {
      EXPECT_EQ(x, c.real);
    }
    int32_t i = -99;
    EXPECT_EQ(KRN_GetInt(ctx, 0, &i), c.intRc);
    if (c.intRc == 0) {
      EXPECT_EQ(i, c.integer);
    }
    uint8_t b = 9;
    EXPECT_EQ(KRN_GetBoolean(ctx, 0, &b), c.boolRc);
    if (c.boolRc == 0) {
      EXPECT_EQ(b, c.boolean);
    }
    // The three Get calls read without popping, so the single pushed value is still there.
    EXPECT_EQ(stackDepth(ctx), 1);
    // The Pop variants pop exactly on success.
    EXPECT_EQ(KRN_PopReal(ctx, &x), c.realRc);
    // A failed pop leaves the value on the stack.
    EXPECT_EQ(stackDepth(ctx), c.realRc == 0 ? 0 : 1);
  }
}

// PopComplex reads a real as im 0. The 1x2 matrix gives 104 and the text gives 43, and both
// failures leave their values on the stack, hence a depth of 2 at the end.
TEST_F(EngineTest, PopIntBooleanAndComplex) {
  KRN_PushReal(ctx, 4);
  int32_t i = 0;
  ASSERT_EQ(KRN_PopInt(ctx, &i), 0);
  EXPECT_EQ(i, 4);
  KRN_PushBoolean(ctx, 1);
  uint8_t b = 0;
  ASSERT_EQ(KRN_PopBoolean(ctx, &b), 0);
  EXPECT_EQ(b, 1);
  KRN_PushComplex(ctx, 1, 2);
  double re = 0, im = 0;
  ASSERT_EQ(KRN_PopComplex(ctx, &re, &im), 0);
  EXPECT_EQ(re, 1);
  EXPECT_EQ(im, 2);
  KRN_PushReal(ctx, 5);
  ASSERT_EQ(KRN_PopComplex(ctx, &re, &im), 0);
  EXPECT_EQ(im, 0);
  pushMatrix(ctx, 1, 2, {1, 2});
  EXPECT_EQ(KRN_PopComplex(ctx, &re, &im), 104);
  pushText(ctx, "a");
  EXPECT_EQ(KRN_PopComplex(ctx, &re, &im), 43);
  EXPECT_EQ(stackDepth(ctx), 2);
}

TEST_F(EngineTest, Predicates) {
  struct Case {
    const char *name;
    std::function<void(KRNContext *)> push;
    int32_t rc;
    uint8_t truth;
  };
  // Truth follows the rows. Empty is false; a value is true only when every element is nonzero.
  // NaN counts as nonzero, and so does a complex element whose imaginary part alone is nonzero. A
  // nonempty text is true, while a list or a void value gives 42.
  const Case cases[] = {
      {"[]", [](KRNContext *c) { KRN_PushEmptyArray(c); }, 0, 0},
      {"[1 2 3]", [](KRNContext *c) { pushMatrix(c, 1, 3, {1, 2, 3}); }, 0, 1},
      {"[1 0]", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 0}); }, 0, 0},
      {"[NaN]", [](KRNContext *c) { KRN_PushNan(c); }, 0, 1},
      {"[0+1i 2]", [](KRNContext *c) { pushMatrix(c, 1, 2, {0, 2}, {1, 0}); }, 0, 1},
      {"int8 [1 0]", [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {1, 0}); }, 0, 0},
      {"'ab'", [](KRNContext *c) { pushText(c, "ab"); }, 0, 1},
      {"list", [](KRNContext *c) { pushArg(c, "l"); }, 42, 0},
      {"void", [](KRNContext *c) { KRN_PushVoid(c); }, 42, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx->descTop = ctx->dataTop = 0;
    c.push(ctx);
    uint8_t b = 9;
    EXPECT_EQ(KRN_GetPredicate(ctx, 0, &b), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(b, c.truth);
    }
    // PopPredicate returns the same code as GetPredicate and pops only when that code is 0.
    EXPECT_EQ(KRN_PopPredicate(ctx, &b), c.rc);
    EXPECT_EQ(stackDepth(ctx), c.rc == 0 ? 0 : 1);
  }
}

TEST_F(EngineTest, ScalarFunArgsStridesAndShapes) {
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  KRN_PushReal(ctx, 10);
  int32_t nd = 0, dims[4] = {}, numel = 0, stride[2] = {-1, -1};
  double *dre[2] = {}, *dim[2] = {};
  // Index 0 of each output array is the value on top of the stack, here the scalar 10, and index 1
  // is the matrix below it. The scalar's stride is 0, so an element loop reuses it for all 6
  // elements, and the reported shape is the matrix's 2x3.
  ASSERT_EQ(KRN_GetScalarFunArgs(ctx, 2, &nd, dims, &numel, dre, dim, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, stride),
            0);
  EXPECT_EQ(stride[0], 0);
  EXPECT_EQ(stride[1], 1);
  EXPECT_EQ(numel, 6);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ(dre[0][0], 10);
  // A real operand reports a null imaginary pointer.
  EXPECT_EQ(dim[0], nullptr);

  ctx->descTop = ctx->dataTop = 0;
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  pushMatrix(ctx, 3, 2, {1, 2, 3, 4, 5, 6});
  // 2x3 and 3x2 have the same element count, but neither is a scalar and their shapes differ, so
  // the call returns 20.
  EXPECT_EQ(KRN_GetScalarFunArgs(ctx, 2, &nd, dims, &numel, dre, dim, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, stride),
            20);

  // Integer operands go to idata when the caller takes them; doubles then fall through.
  ctx->descTop = ctx->dataTop = 0;
  pushInts<uint16_t>(ctx, {1, 2}, true, {1, 2});
  pushText(ctx, "xy");
  void *idata[2] = {};
  int32_t isize[2] = {};
  uint8_t iu[2] = {};
  ASSERT_EQ(KRN_GetScalarFunArgs(ctx, 2, &nd, dims, &numel, nullptr, nullptr, nullptr, nullptr, idata,
                                 isize, iu, stride),
            0);
  // The text on top reports element size 2 and is read here as 16-bit units. The uint16 array
  // below it, pushed with the unsigned flag, reports iu 1.
  EXPECT_EQ(isize[0], 2);
  EXPECT_EQ(iu[1], 1);
  EXPECT_EQ(static_cast<uint16_t *>(idata[0])[1], 'y');
  KRN_PushReal(ctx, 1);
  // With idata taken but no double addresses given, the real on top gives 43.
  EXPECT_EQ(KRN_GetScalarFunArgs(ctx, 1, &nd, dims, &numel, nullptr, nullptr, nullptr, nullptr, idata,
                                 isize, iu, stride),
            43);
  // Both null: doubles are accepted without addresses; all scalars give 1x1.
  ASSERT_EQ(KRN_GetScalarFunArgs(ctx, 1, &nd, dims, &numel, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, stride),
            0);
  EXPECT_EQ(numel, 1);
  EXPECT_EQ(dims[0], 1);
  pushArg(ctx, "l");
  // A list is refused as an element-wise operand.
  EXPECT_EQ(KRN_GetScalarFunArgs(ctx, 1, &nd, dims, &numel, dre, dim, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, stride),
            43);
}

} // namespace
