// Errors in the machine: try and catch (kept values, nesting, functions, the end of a try
// block), the message that `lasterr` answers, the message line with function and line and the
// call chain below it, the user's cancel that no try catches, and the retry on doubles of an
// operation whose body does not take integer, char or logical operands.
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/streams.h"
#include "tests/vm/vm_fixture.h"
#include "vm/errors.h"

namespace {

class ErrorsTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    ctx->debuggingInfo = 1;
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  }
};

struct CatchCase {
  const char *line;
  const char *output;
};

TEST_F(ErrorsTest, TryCatchesAndTheRunGoesOn) {
  const CatchCase cases[] = {
      {"try, error('boom'), catch, disp(lasterr), end, disp(7)", "boom 7"},
      {"try, x = {1} + 1; catch, disp(lasterr), end", "Wrong type '+'"},
      {"try, disp(1), catch, disp(2), end, disp(3)", "1 3"},
      {"try, error('a'), catch, try, error('b'), catch, disp(lasterr), end, disp(lasterr), end", "b b"},
      {"try, try, error('in'), catch, error('again'), end, catch, disp(lasterr), end", "again"},
      {"try, error('my:id', 'with id %d', 4), catch, disp(lasterr), end", "with id 4"},
      // The values of enclosing loops and switches survive the catch.
      {"for i = 1:3, try, if i - 2, disp(i), else, error('x'), end, catch, disp(-i), end, end", "1 -2 3"},
      {"switch 2, case 2, try, error('x'), catch, disp(5), end, end, disp(6)", "5 6"},
      {"while 1, try, error('x'), catch, break, end, end, disp(8)", "8"},
  };
  for (const CatchCase &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << " " << log.text;
    EXPECT_EQ(shown(), c.output) << c.line;
    EXPECT_EQ(stream(2), "") << c.line;
    EXPECT_EQ(ctx->currentFrame, 0) << c.line;
  }
}

TEST_F(ErrorsTest, AnErrorAfterTheTryBlockIsNotCaughtByIt) {
  EXPECT_EQ(run("try, a = 1; catch, disp(2), end, error('after')"), 10);
  EXPECT_EQ(stream(2), "after\n");
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(ctx->codeRef, 0);
  EXPECT_EQ(run("try, error('x'), catch, a = 2; end, error('later')"), 10);
  EXPECT_EQ(stream(2), "later\n");
}

TEST_F(ErrorsTest, LasterrAnswersTheLastErrorCaughtOrShown) {
  EXPECT_EQ(run("error('first')"), 10);
  EXPECT_EQ(run("disp(lasterr)"), 0);
  EXPECT_EQ(shown(), "first");
  EXPECT_EQ(run("undefinedname + 1"), 121);
  EXPECT_EQ(run("disp(lasterr)"), 0);
  EXPECT_EQ(shown(), "Undefined function 'undefinedname'");
  EXPECT_EQ(run("try, error('caught'), catch, end, disp(lasterr)"), 0);
  EXPECT_EQ(shown(), "caught");
}

TEST_F(ErrorsTest, ErrorsInFunctionsAreCaughtByTheCallersTry) {
  ASSERT_EQ(run("function y = inner(x)\n y = x;\n error('inner failed %d', x);"), 0) << log.text;
  ASSERT_EQ(run("function y = outer(x)\n try\n y = inner(x);\n catch\n y = -x;\n end"), 0) << log.text;
  EXPECT_EQ(run("outer(4)"), 0) << log.text;
  EXPECT_EQ(shown(), "ans = -4");
  EXPECT_EQ(run("try, inner(2), catch, disp(lasterr), end, disp(9)"), 0) << log.text;
  EXPECT_EQ(shown(), "inner failed 2 (_cli/inner;3) 9");
  EXPECT_EQ(ctx->currentFrame, 0);
}

// An assignment that fails after its reference made the variable takes the variable back,
// whether the error is caught or not; a variable that had a value keeps it.
TEST_F(ErrorsTest, AFailedAssignmentLeavesANewVariableUndefined) {
  ASSERT_EQ(run("function y = fails()\n error('no index');"), 0) << log.text;
  const char *const failing[] = {"q(0) = 1", "q(end) = 5", "q.a(0) = 1", "q{0} = 1", "q(fails()) = 1",
                                 "q.a(fails()) = 2"};
  for (const char *line : failing) {
    EXPECT_NE(run(line), 0) << line;
    EXPECT_EQ(run("q"), KRNErrUndefinedFunction) << line << " " << log.text; // no such name left
  }
  ASSERT_EQ(run("k = 3;"), 0);
  EXPECT_NE(run("k(0) = 1"), 0);
  EXPECT_NE(run("k.a(0) = 1"), 0);
  EXPECT_EQ(run("disp(k)"), 0);
  EXPECT_EQ(shown(), "3");
}

TEST_F(ErrorsTest, UncaughtErrorsShowFunctionLineAndCallChain) {
  ASSERT_EQ(run("function y = g(x)\n y = x;\n error('bad %d', x);"), 0) << log.text;
  ASSERT_EQ(run("function y = f(x)\n z = 1;\n y = g(x);"), 0) << log.text;
  EXPECT_EQ(run("f(3)"), 10);
  EXPECT_EQ(stream(2), "bad 3 (_cli/g;3)\n-> _cli/f;3\n");
  EXPECT_EQ(ctx->codeRef, 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  // A table message gets the position and the failing operator.
  ASSERT_EQ(run("function y = h(x)\n y = x + {1};"), 0) << log.text;
  EXPECT_EQ(run("h(1)"), 44);
  EXPECT_EQ(stream(2), "Wrong type (_cli/h;2) '+'\n");
}

TEST_F(ErrorsTest, RecursiveCallsAreShownOnceWithTheirCount) {
  ASSERT_EQ(run("function r = d(n)\n if n\n r = d(n - 1);\n else\n error('deep');\n end"), 0);
  EXPECT_EQ(run("d(3)"), 10);
  EXPECT_EQ(stream(2), "deep (_cli/d;5)\n-> _cli/d;3\n3 recursive calls\n");
  ASSERT_EQ(run("function r = e(n)\n r = d(n);"), 0);
  EXPECT_EQ(run("e(1)"), 10);
  EXPECT_EQ(stream(2), "deep (_cli/d;5)\n-> _cli/d;3\n-> _cli/e;2\n");
  // A try far out catches an error deep down, and the frames between are gone.
  EXPECT_EQ(run("try, d(200), catch, disp(lasterr), end, disp(1)"), 0) << log.text;
  EXPECT_EQ(shown(), "deep (_cli/d;5) 1");
  EXPECT_EQ(ctx->currentFrame, 0);
  // Without line information no chain is shown, and no count of repetitions without a line.
  ctx->debuggingInfo = 0;
  ASSERT_EQ(run("function r = dd(n)\n if n\n r = dd(n - 1);\n else\n error('deep');\n end"), 0);
  EXPECT_EQ(run("dd(3)"), 10);
  EXPECT_EQ(stream(2), "deep\n");
}

int32_t alwaysAbort(void *) { return 1; }

TEST_F(ErrorsTest, TheUsersCancelIsNeverCaught) {
  KRN_SetAbortFunction(ctx, alwaysAbort, nullptr);
  EXPECT_EQ(run("try, while 1, end, catch, disp(1), end"), KRNCancelHalt);
  EXPECT_EQ(shown(), "");
  EXPECT_NE(stream(2).find("Execution halted"), std::string::npos) << log.text;
  EXPECT_EQ(ctx->codeRef, 0);
}

// onlydouble(x): 2 x for a double, 44 for anything else.
int32_t onlyDouble(KRNContext *ctx, int32_t, int32_t, void *) {
  double x = 0;
  if (KRN_GetReal(ctx, 0, &x) != 0 || !(krn::flagsAt(ctx, 0) == 0)) return 44;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushReal(ctx, 2 * x);
}

TEST_F(ErrorsTest, IntegerCharAndLogicalOperandsAreRetriedOnDoubles) {
  KRNXFnStruct rec = hookRecord("onlydouble", onlyDouble);
  rec.minNargin = 1;
  rec.maxNargin = 1;
  rec.minNargout = 0;
  rec.maxNargout = 1;
  addTable({rec});
  const CatchCase cases[] = {
      {"disp(onlydouble(4))", "8"},
      {"disp(onlydouble(int8(4)))", "8"},
      {"disp(onlydouble('a'))", "194"},
      {"disp(onlydouble(int16(-3)))", "-6"},
  };
  for (const CatchCase &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << " " << log.text;
    EXPECT_EQ(shown(), c.output) << c.line;
  }
  EXPECT_EQ(run("onlydouble({1})"), 44);
  EXPECT_EQ(stream(2), "Wrong type 'onlydouble'\n");
}

// An extension type "thing" holding one double: mkthing(x) makes one; its methods plus(a, b)
// (a thing and a double, in either order) and disp(t) are reached only through the retry.
double thingValue(KRNContext *ctx, int32_t depth) {
  void *data = nullptr;
  uint32_t n = 0;
  double x = 0;
  if (KRN_GetMyBinaryData(ctx, depth, &n, &data) == 0 && n == 8) std::memcpy(&x, data, 8);
  else KRN_GetReal(ctx, depth, &x);
  return x;
}
int32_t mkThing(KRNContext *ctx, int32_t, int32_t, void *) {
  double x = 0;
  if (KRN_PopReal(ctx, &x) != 0) return 44;
  void *data = nullptr;
  const int32_t rc = KRN_PushMyBinaryData(ctx, 8, &data);
  if (rc == 0) std::memcpy(data, &x, 8);
  return rc;
}
int32_t thingPlus(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin != 2) return 44;
  const double sum = thingValue(ctx, 0) + thingValue(ctx, 1) + 1000;
  KRN_RemoveObjects(ctx, 0, 2);
  return KRN_PushReal(ctx, sum);
}
int32_t thingDisp(KRNContext *ctx, int32_t, int32_t, void *) {
  const double x = thingValue(ctx, 0);
  KRN_RemoveObjects(ctx, 0, 1);
  const std::string text = "thing " + std::to_string(static_cast<int>(x));
  KRN_Write(ctx, 1, reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()));
  return KRN_WriteEol(ctx, 1);
}

KRNXFnStruct typeRecord(const char *name, KRNXFnFunction fn, int32_t number, uint8_t nin, uint8_t nout) {
  KRNXFnStruct rec = hookRecord(name, fn, nullptr, 0, number);
  rec.minNargin = nin;
  rec.maxNargin = nin;
  rec.minNargout = 0;
  rec.maxNargout = nout;
  return rec;
}

TEST_F(ErrorsTest, OperatorsOnAnExtensionTypeCallItsMethods) {
  addTable({typeRecord("mkthing", mkThing, -1, 1, 1), typeRecord("plus", thingPlus, 1, 2, 1),
            typeRecord("disp", thingDisp, 1, 1, 0)});
  const CatchCase cases[] = {
      {"t = mkthing(5); disp(t + 1)", "1006"},
      {"t = mkthing(5); disp(2 + t)", "1007"},
      {"t = mkthing(5); disp(t)", "thing 5"},
  };
  for (const CatchCase &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << " " << log.text;
    EXPECT_EQ(shown(), c.output) << c.line;
  }
  EXPECT_EQ(run("t = mkthing(6); t"), 0) << log.text; // shown under its name by its disp
  EXPECT_NE(shown().find("thing 6"), std::string::npos) << log.text;
  // No method of that name: the operator's own error, with the operator as its token.
  EXPECT_NE(run("t = mkthing(5); t - 1"), 0);
  EXPECT_NE(stream(2).find("'-'"), std::string::npos) << log.text;
}

TEST_F(ErrorsTest, TryInstructionArmsAndDisarmsTheFrame) {
  const uint32_t at = place({328, 5, 2, 328, 0, 1});
  const KRNBytecode *code = ctx->codeBase + at;
  ctx->codeRef = KRNCodeArea;
  ctx->pc = 2 * at + 6;
  KRNSetCatchHandler(ctx, code + 1);
  const KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  EXPECT_EQ(frame->catchRef, KRNCodeArea);
  EXPECT_EQ(frame->catchPC, static_cast<int32_t>(2 * (at + 3 + 5)));
  EXPECT_EQ(frame->catchKeep, 2);
  EXPECT_EQ(ctx->pc, 2 * at + 6); // the program counter is left alone
  KRNSetCatchHandler(ctx, code + 4);
  EXPECT_EQ(frame->catchRef, 0);
  EXPECT_EQ(frame->catchKeep, 1);
}

TEST_F(ErrorsTest, IndexValuesOnTheStack) {
  struct Case {
    int32_t n;
    uint32_t mask;
    int32_t expected;
  } const cases[] = {{0, 0, 0}, {-1, 0, -1}, {2, 0, 2}, {2, 2, 1}, {3, 5, 1}, {2, 0xfc, 2}, {1, 1, 0}};
  for (const Case &c : cases) EXPECT_EQ(NInd2NStackInd(c.n, c.mask), c.expected) << c.n << " " << c.mask;
}

} // namespace
