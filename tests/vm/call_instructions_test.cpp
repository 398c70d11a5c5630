// The call through a function value with comma lists expanded [320, n, nargout] and the frame's
// variables as a structure [117], run from hand-assembled code.
#include "builtins/builtins.h"
#include "runtime/lists.h"
#include "tests/vm/vm_fixture.h"

namespace {

class CallInstructionsTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    // sub2(a, b) = a - b: the order of its arguments shows in the result.
    addFunction("sub2", "function y = sub2(a, b)\n y = a - b;");
  }

  void addFunction(const char *name, const char *text) {
    ASSERT_EQ(KRN_AddUserFunction(ctx, name, nullptr, 0, text, static_cast<int32_t>(std::strlen(text)),
                                  1, 0),
              0)
        << log.text;
  }

  // A comma list (free list) of the given reals.
  void pushCommaList(std::initializer_list<double> values) {
    for (double v : values) ASSERT_EQ(KRN_PushReal(ctx, v), 0);
    ASSERT_EQ(KRN_MakeList(ctx, static_cast<int32_t>(values.size()), false, nullptr, 0), 0);
    krn::descriptorAt(ctx, 0)[2] = KRNListFree;
  }
};

TEST_F(CallInstructionsTest, CallByNameExpandsCommaListsAmongTheArguments) {
  pushCommaList({10, 4});
  pushText(ctx, "sub2"); // the name comes last, on the top
  load({320, 2, 1, 322});
  ASSERT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(reals(), std::vector<double>{6});
}

TEST_F(CallInstructionsTest, FevalMarkerLeavesTheFunctionValueDeepest) {
  pushText(ctx, "sub2");
  ASSERT_EQ(KRN_ConvertStringToFunRef(ctx, 0, 0), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  pushCommaList({5});
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  load({320, 4, 1, 13, 100, 322}); // the run goes on after the callee: 100 is pushed next
  ASSERT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(reals(), (std::vector<double>{-4, 100}));
}

TEST_F(CallInstructionsTest, ErrorsOfTheCallAreThoseOfFeval) {
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  load({320, 1, 1, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrTooFewArgin);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0); // a number where the name should be
  load({320, 2, 1, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrWrongArgTypes);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  pushText(ctx, "");
  load({320, 2, 1, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrNullName);
}

TEST_F(CallInstructionsTest, ExtensionCallsRefuseNamesThatAreNotNames) {
  struct Case {
    const char *name;
    int32_t error;
  };
  const Case cases[] = {
      {"", KRNErrNullName},
      {"abcdefghijklmnopqrstuvwxyz0123456", 200},                        // 33 characters
      {"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz", 200}, // longer
  };
  for (const Case &c : cases) {
    pushText(ctx, c.name);
    const uint32_t top = ctx->descTop;
    EXPECT_EQ(KRN_ExecUFnFromXFn(ctx, 0, 0, 1, 1), c.error) << c.name;
    EXPECT_EQ(ctx->descTop, top) << c.name;
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(CallInstructionsTest, RangeFromThreeSignedWords) {
  load({31, 1, 7, 3, 31, 2, word(-4), word(-3), 322}); // 1:3:7 and 2:-3:-4
  ASSERT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  const std::vector<std::vector<double>> expected = {{2, -1, -4}, {1, 4, 7}};
  for (const auto &row : expected) {
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, &im), 0);
    EXPECT_EQ(m, 1);
    ASSERT_EQ(n, static_cast<int32_t>(row.size()));
    EXPECT_EQ(std::vector<double>(re, re + n), row);
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(CallInstructionsTest, VariablesOfAFunctionBecomeAStructureOfTheSetOnes) {
  // b is declared by the code but never set; s is set only after the structure is made.
  addFunction("vars", "function s = vars(a)\n c = 'x';\n if 0, b = 1; end\n s = variables;");
  ASSERT_EQ(KRN_PushReal(ctx, 7), 0);
  ASSERT_EQ(KRN_ExecFunction(ctx, "vars", 0, 1, 1, 0, 0), 0) << log.text;
  ASSERT_TRUE(KRN_IsStruct(ctx, 0));
  int32_t fields = 0;
  ASSERT_EQ(KRN_GetList(ctx, 0, &fields, nullptr), 0);
  ASSERT_EQ(fields, 2);
  const char *expected[] = {"a", "c"};
  for (int32_t k = 0; k < fields; ++k) {
    const uint8_t *name = nullptr;
    int32_t len = 0;
    ASSERT_EQ(KRN_GetFieldName(ctx, 0, k + 1, &name, &len), 0); // fields count from 1
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), len), expected[k]);
  }
  ASSERT_EQ(KRN_PushFieldFromStruct(ctx, 0, reinterpret_cast<const uint8_t *>("a"), 1), 0);
  double a = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 0, &a), 0);
  EXPECT_EQ(a, 7);
}

TEST_F(CallInstructionsTest, VariablesWithoutAFrameIsAnEmptyStructure) {
  load({117, 322});
  ASSERT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  ASSERT_TRUE(KRN_IsStruct(ctx, 0));
  int32_t fields = -1;
  ASSERT_EQ(KRN_GetList(ctx, 0, &fields, nullptr), 0);
  EXPECT_EQ(fields, 0);
}

} // namespace
