// eval, feval and builtin, str2fun and fun2str, and inline functions: command lines run through
// the machine, and the bodies called directly where the stack shows what they did.
#include "builtins/builtins.h"
#include "runtime/lists.h"
#include "tests/vm/vm_fixture.h"
#include "vm/builtin_opcodes.h"

namespace {

// Each test gets a fresh base workspace from SetUp, so functions and variables that one run
// defines are visible to the later runs of the same test.
class EvaluationTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  }

  // Runs one command line as the command host does; returns the last status.
  int32_t run(const std::string &line) {
    // Clearing the log first keeps messages of earlier runs out of the log.text printed with a
    // failing expectation.
    log.text.clear();
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    // The command line may stop with KRNNotFinished to give the host its turn, so execution is
    // resumed until another status comes back; after 100000 resumptions the loop gives up and
    // KRNNotFinished itself is returned.
    for (int limit = 100000; rc == KRNNotFinished && limit > 0; --limit) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  // The failure message carries the definition text and the log, so a bad definition shows its
  // compiler output.
  void define(const char *text) { ASSERT_EQ(run(text), 0) << text << " " << log.text; }

  // The text of the function value on the top (fun2str), which is consumed.
  std::string textOfTop() {
    // The status is checked without stopping, and the top is then popped as a string in either
    // case.
    EXPECT_EQ(MS_fun2str(ctx), 0);
    return popStringValue(ctx);
  }

};

struct LineCase {
  const char *line;
  const char *output;
};

TEST_F(EvaluationTest, EvalAndFevalRunInTheCallersWorkspace) {
  define("function y = twice(x)\n y = x + x;");
  define("function [s, d] = sumdiff(a, b)\n s = a + b;\n d = a - b;");
  define("function r = evalinside(x)\n r = 0;\n eval('r = x + 1;');");
  define("x = 0;");
  // Each line is run in the same workspace, so x = 0 from the define above is the value eval
  // overwrites; evalinside shows that eval inside a function assigns that function's own r.
  const LineCase cases[] = {
      {"eval('x = 3;'); x", "x = 3"},
      {"eval('x = 4')", "x = 4"},
      {"v = eval('1 + 2')", "v = 3"},
      {"z = evalinside(5)", "z = 6"},
      {"a = feval('twice', 4)", "a = 8"},
      {"b = feval(@twice, 5)", "b = 10"},
      {"f = @twice; c = feval(f, 6)", "c = 12"},
      {"[p, q] = feval('sumdiff', 5, 2)", "p = 7 q = 3"},
      {"g = str2fun('sumdiff'); [p, q] = feval(g, 1, 2)", "p = 3 q = -1"},
      {"t = fun2str(str2fun('cos'))", "t = cos"},
      {"t = fun2str(@twice)", "t = twice"},
      {"h = inline('x + 1'); e = feval(h, 2)", "e = 3"},
      {"k = @(u) u + 10; e = feval(k, 1)", "e = 11"},
      // The code starts after the names, also when a name fills its 32 bytes.
      {"h = inline('function y=f(abcdefghijklmnopqrstuvwxyz012345), y = "
       "abcdefghijklmnopqrstuvwxyz012345 + 1;'); e = h(1)",
       "e = 2"},
      // Without the function apply, a call's outputs are not forwarded: its first one is given.
      {"k = @(u) twice(u); e = k(3)", "e = 6"},
      {"k = @(u) sumdiff(u, 1); e = k(3)", "e = 4"},
  };
  for (const LineCase &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << " " << log.text;
    EXPECT_EQ(shown(), c.output) << c.line << " gave " << log.text;
    // Frame 0 after every line means eval, feval and the anonymous calls left no call frame
    // behind.
    EXPECT_EQ(ctx->currentFrame, 0) << c.line;
  }
}

struct ErrorCase {
  const char *line;
  int32_t code;
};

TEST_F(EvaluationTest, BadFunctionValuesAndTextsGiveTheirErrors) {
  // Each failing line must answer its exact status and leave no frame and no active code (codeRef
  // 0).
  const ErrorCase cases[] = {
      {"eval(3)", KRNErrWrongArgTypes},
      {"feval('', 1)", KRNErrNullName},
      {"feval()", KRNErrTooFewArgin},
      {"feval(3, 1)", KRNErrWrongArgTypes},
      {"builtin(@sin, 0)", KRNErrWrongArgTypes},
      {"feval('nosuchfunction', 1)", KRNErrUndefinedFunction},
      {"f = str2fun('nosuchfunction'); feval(f, 1)", KRNErrUndefinedFunction},
      {"str2fun(3)", KRNErrWrongArgTypes},
      {"fun2str(3)", KRNErrWrongArgTypes},
      {"inline('   ')", KRNErrBadArg},
      {"inline('function y = f(x), y = x;', 1, 2)", KRNErrTooManyArgin},
      {"inline('1', 3)", KRNErrWrongType},
  };
  for (const ErrorCase &c : cases) {
    EXPECT_EQ(run(c.line), c.code) << c.line << " " << log.text;
    EXPECT_EQ(ctx->currentFrame, 0) << c.line;
    EXPECT_EQ(ctx->codeRef, 0) << c.line;
  }
  // A compile error of eval is the compiler's code; the workspace is intact afterwards.
  const int32_t rc = run("eval('1 +')");
  // Only a band of codes is checked, so any compiler code within it passes.
  EXPECT_GE(rc, 150) << log.text;
  EXPECT_LE(rc, 217) << log.text;
  // A plain assignment still runs and is shown after the failed eval.
  EXPECT_EQ(run("q = 1"), 0);
  EXPECT_EQ(shown(), "q = 1");
}

TEST_F(EvaluationTest, ErrorsInsideEvaluatedTextAreCaughtByTheCallersTry) {
  define("function r = failing(x)\n r = x + undefinedthing;");
  // The doubled quotes put a quoted 'inner' inside the evaluated text; r = 1 is skipped because
  // the error jumps straight to the catch.
  EXPECT_EQ(run("try, eval('error(''inner'')'); r = 1; catch, r = 2; end; r"), 0) << log.text;
  EXPECT_EQ(shown(), "r = 2");
  EXPECT_EQ(run("try, feval('failing', 1); r = 1; catch, r = 3; end; r"), 0) << log.text;
  EXPECT_EQ(shown(), "r = 3");
  // A compile error of the evaluated text reaches the catch just as a run-time error does.
  EXPECT_EQ(run("try, eval('1 +'); r = 1; catch, r = 4; end; r"), 0) << log.text;
  EXPECT_EQ(shown(), "r = 4");
}

TEST_F(EvaluationTest, BuiltinSkipsUserFunctionsOfTheSameName) {
  // The user's size answers 99, so feval resolves the name to it, while builtin reaches the
  // built-in size of the 1-by-3 row, shown as 1 3.
  define("function n = size(x)\n n = 99;");
  EXPECT_EQ(run("a = feval('size', [1 2 3])"), 0) << log.text;
  EXPECT_EQ(shown(), "a = 99");
  EXPECT_EQ(run("b = builtin('size', [1 2 3])"), 0) << log.text;
  EXPECT_EQ(shown(), "b = 1 3");
}

TEST_F(EvaluationTest, LongNamesAreCutToTheirFirst32Characters) {
  define("function y = abcdefghijklmnopqrstuvwxyz012345(x)\n y = x + 1;");
  // The defined name has 26 letters and 6 digits, 32 characters in all, so the call name with
  // EXTRA appended resolves to it and gives 1 + 1 = 2.
  EXPECT_EQ(run("a = feval('abcdefghijklmnopqrstuvwxyz012345EXTRA', 1)"), 0) << log.text;
  EXPECT_EQ(shown(), "a = 2");
}

TEST_F(EvaluationTest, Str2funReplacesTheStringAtItsDepth) {
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  pushText(ctx, "cos");
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  // The stack holds 1 at depth 2, 'cos' at depth 1 and 2 at depth 0; an unchanged descTop after
  // the conversion shows the string was replaced in place.
  const uint32_t top = ctx->descTop;
  ASSERT_EQ(KRN_ConvertStringToFunRef(ctx, 1, 7), 0);
  EXPECT_EQ(ctx->descTop, top);
  double x = 0;
  EXPECT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, 2);
  uint32_t tag = 0;
  void *data = nullptr;
  ASSERT_EQ(KRN_GetBinaryData(ctx, 0, &tag, nullptr, &data), 0);
  EXPECT_EQ(tag, uint32_t{KRNTagFunctionRef});
  uint16_t lib = 0;
  // Bytes 2 and 3 of the function reference hold the library number given to the conversion.
  std::memcpy(&lib, static_cast<uint8_t *>(data) + 2, 2);
  EXPECT_EQ(lib, 7);
  EXPECT_EQ(textOfTop(), "cos");
  // After the pops only the real 1 is left, which is not a string.
  EXPECT_EQ(KRN_ConvertStringToFunRef(ctx, 0, 0), KRNErrWrongType); // the real 1
}

TEST_F(EvaluationTest, FevalFromOutsideTheMachineRunsWhenTheMachineRuns) {
  // As the notification queue calls it: library 0, no output wanted.
  Collector got;
  KRNXFnStruct record = hookRecord("collect", collectFn, &got);
  record.minNargin = record.maxNargin = 1;
  addTable({record});
  // descTop returning to this base shows the name and the argument were both consumed by the call.
  const uint32_t base = ctx->descTop;
  pushText(ctx, "collect");
  ASSERT_EQ(KRN_PushReal(ctx, 5), 0);
  // With no output wanted, the collector's value is what shows that the call ran once KRN_Execute
  // was called.
  ASSERT_EQ(MS_feval(ctx, 0, 0, 2, 0), 0) << log.text;
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(got.values, std::vector<double>{5});
  EXPECT_EQ(ctx->descTop, base);
  EXPECT_EQ(ctx->currentFrame, 0);
}

// ---- Inline functions ---------------------------------------------------------------------------

struct InlineCase {
  // The texts are pushed in order, so the first one ends up deepest on the stack.
  std::vector<const char *> args; // texts; the first is the expression or definition
  const char *definition;
};

TEST_F(EvaluationTest, InlineWritesTheDefinitionOfAnExpression) {
  define("function r = a()\n r = 10;");
  const InlineCase cases[] = {
      {{"a + b"}, "function y=f(b);y=a + b;"},
      {{"pi + i"}, "function y=f(x);y=pi + i;"},
      {{"w + y"}, "function y=f(w);y=w + y;"},
      {{"z + 1"}, "function y=f(z);y=z + 1;"},
      {{"u + v", "v", "u"}, "function y=f(v,u);y=u + v;"},
      {{"function y = g(x), y = x;"}, "function y = g(x), y = x;"},
  };
  for (const InlineCase &c : cases) {
    for (const char *s : c.args) pushText(ctx, s);
    ASSERT_EQ(MS_inline(ctx, 0, static_cast<int32_t>(c.args.size())), 0) << c.args[0] << log.text;
    // Exactly one object above the frame means all the pushed texts were replaced by the single
    // function value.
    EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 1);
    EXPECT_EQ(textOfTop(), c.definition);
  }
  // The defined function a answers 10 and the argument b is 1, giving 11.
  EXPECT_EQ(run("f = inline('a + b'); r = feval(f, 1)"), 0) << log.text;
  EXPECT_EQ(shown(), "r = 11");
}

TEST_F(EvaluationTest, InlineCapturesTheFieldsOfAStructure) {
  // One field: it is the first parameter itself.
  pushText(ctx, "a + b");
  pushStruct(ctx, {{"a", 100}});
  ASSERT_EQ(MS_inline(ctx, 0, 2), 0) << log.text;
  // A copy is picked so that fun2str consumes the copy while the original stays on the stack for
  // the call.
  ASSERT_EQ(KRN_PickObjects(ctx, 0, 1), 0);
  EXPECT_EQ(textOfTop(), "function y=f(a,b);y=a + b;");
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(MS_feval(ctx, 0, 0, 2, 1), 0);
  ASSERT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  // The captured field a = 100 plus the argument b = 1 gives 101.
  EXPECT_EQ(reals(), std::vector<double>{101});
  KRN_RemoveObjects(ctx, 0, 1);

  // Several fields with explicit names "_" and "_2": the hidden parameter is "_3".
  pushText(ctx, "_ + _2 + a + b");
  pushText(ctx, "_");
  pushText(ctx, "_2");
  pushStruct(ctx, {{"a", 100}, {"b", 1000}});
  ASSERT_EQ(MS_inline(ctx, 0, 4), 0) << log.text;
  ASSERT_EQ(KRN_PickObjects(ctx, 0, 1), 0);
  // Because _ and _2 are taken as explicit names, the hidden capture becomes _3, and deal unpacks
  // the captured a and b from it.
  EXPECT_EQ(textOfTop(), "function y=f(_3,_,_2);(a,b)=deal(_3{:});y=_ + _2 + a + b;");
  // The value survives serialisation with its captured values.
  uint32_t units = 0;
  ASSERT_EQ(KRN_GetStackObjectSize(ctx, 0, &units), 0);
  std::vector<double> saved(units);
  // The value is copied out into doubles and pushed back, so the call below runs on the restored
  // copy.
  ASSERT_EQ(KRN_CopyStackObject(ctx, 0, saved.data()), 0);
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(KRN_PushObject(ctx, saved.data()), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 10), 0);
  ASSERT_EQ(MS_feval(ctx, 0, 0, 3, 1), 0);
  ASSERT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  // The sum 1 + 10 + 100 + 1000 gives 1111, which can only come out if both captured fields
  // survived the copy.
  EXPECT_EQ(reals(), std::vector<double>{1111});
  KRN_RemoveObjects(ctx, 0, 1);

  // Several fields, automatic argument: "_" then the letter, and the fields unpacked.
  pushText(ctx, "a + b + x");
  pushStruct(ctx, {{"a", 1}, {"b", 2}});
  ASSERT_EQ(MS_inline(ctx, 0, 2), 0) << log.text;
  // With no names given, _ holds the capture and x becomes the automatic argument.
  EXPECT_EQ(textOfTop(), "function y=f(_,x);(a,b)=deal(_{:});y=a + b + x;");

  // An empty structure captures nothing.
  pushText(ctx, "x + 1");
  pushStruct(ctx, {});
  ASSERT_EQ(MS_inline(ctx, 0, 2), 0) << log.text;
  EXPECT_EQ(textOfTop(), "function y=f(x);y=x + 1;");
}

TEST_F(EvaluationTest, InlineCompileErrorsNameTheInlineFunction) {
  define("x = 1;");
  EXPECT_NE(run("x = 2;\ny = 3;\nf = inline('1 +')"), 0);
  EXPECT_NE(log.text.find("((inline);1)"), std::string::npos) << log.text;
  // Forwarding outputs reports any compile error as a syntax error.
  pushText(ctx, "+");
  // The true second argument asks for the outputs to be forwarded.
  ASSERT_EQ(KRN_PushBoolean(ctx, 1), 0);
  EXPECT_EQ(MS_inline(ctx, 0, 2), KRNErrSyntax);
}

TEST_F(EvaluationTest, ShortOfDataStackTheBodiesFailCleanly) {
  // For every small amount of free data units the bodies either work or report a full stack.
  const char *texts[] = {"w * 2 + 1", "x = 1;"};
  for (uint32_t k = 0; k < 96; ++k) {
    for (const char *text : texts) {
      KRN_CleanStack(ctx, 0);
      KRN_RemoveObjects(ctx, 0, KRNStackDepthAboveStackFrame(ctx));
      const uint32_t freeUnits = ctx->dataCapacity - ctx->dataTop;
      void *filler = nullptr;
      // The filler leaves exactly 16 + k data units free, so each pass gives the bodies one more
      // unit of room than the last.
      ASSERT_EQ(KRN_PushBinaryData(ctx, 0, 8 * (freeUnits - 16 - k), &filler), 0) << k;
      const uint32_t top = ctx->descTop;
      // When there is no room even for the text, the pass is skipped.
      if (KRN_PushString(ctx, -1, reinterpret_cast<const uint8_t *>(text)) != 0) continue;
      const bool isInline = text == texts[0];
      const int32_t rc = isInline ? MS_inline(ctx, 0, 1) : MS_eval(ctx, 0, 0);
      EXPECT_TRUE(rc == 0 || rc == KRNErrStackOverflow || rc == KRNErrDataOverflow) << k << " " << rc;
      EXPECT_LE(ctx->dataTop, ctx->dataCapacity);
      if (rc == 0 && isInline) {
        // descTop was read before the text was pushed, so the growth of 3 counts from the stack as
        // it stood before the text.
        EXPECT_EQ(ctx->descTop, top + 3) << k;
      }
      // Clearing codeRef drops any code the body set up, so the next pass does not start with a
      // pending run.
      ctx->codeRef = KRNCodeNone;
    }
  }
  KRN_CleanStack(ctx, 0);
}

} // namespace
