// Command lines compiled and run: results shown, variables kept in the base workspace between
// lines, loops and function definitions on the command line, errors displayed and unwound.
#include "tests/vm/vm_fixture.h"

namespace {

// Each test gets a fresh base workspace, so variables set by one command line stay for the later
// lines of the same test.
class CommandLineTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  }

  // Runs one command line as the command host does; returns the last status and the output.
  int32_t run(const std::string &line, int32_t limit = 1000000) {
    log.text.clear();
    // A command line may yield with KRNNotFinished; the loop keeps giving it KRN_Execute slices.
    // The high limit lets loops of many iterations finish, and the last status is returned
    // whatever it is.
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }
};

// output is what shown() must give after the line; a line ending in a semicolon shows nothing.
struct CommandCase {
  const char *line;
  const char *output;
};

TEST_F(CommandLineTest, LinesRunAndShowTheirResults) {
  // Worked steps: 5:-2:1 gives 5, 3, 1, sum 9; a zero step runs no iteration;
  // int32(10):int32(-4):int32(1) gives 10, 6, 2, sum 18; a matrix is walked column by column, so c
  // = [1; 3] + [2; 4], shown as 3 7; while runs until k - 7 is zero.
  const CommandCase cases[] = {
      {"x = 3", "x = 3"},
      {"y = x + 4", "y = 7"},
      {"s = 0; for i = 1:10, s = s + i; end; s", "s = 55"},
      {"t = 0; for i = 5:-2:1, t = t + i; end; t", "t = 9"},
      {"n = 0; for i = 1:0:5, n = n + 1; end; n", "n = 0"},
      {"k = 0; while k - 7, k = k + 1; end; k", "k = 7"},
      {"u = 0; for i = int8(1):int8(3), u = u + i; end; u", "u = 6"},
      {"w = 0; for i = int32(10):int32(-4):int32(1), w = w + i; end; w", "w = 18"},
      {"m = 0; for i = 1:int16(3), m = m + 1; end; m", "m = 3"},
      {"c = 0; for v = [1 2; 3 4], c = c + v; end; c", "c = 3 7"},
      {"t = 0; for e = {1, 2, 3}, t = t + e; end; t", "t = 6"},
      {"r = [1, 2, 3]", "r = 1 2 3"},
      {"switch y, case 6, z = 1; case 7, z = 2; otherwise, z = 3; end; z", "z = 2"},
      {"x + y;", ""},
      {"a = 2.5", "a = 2.5"},
      {"b = 100000 + 0.25", "b = 100000.25"},
      {"c = 'hi'", "c = hi"},
      {"e = pi", "e = 3.1416"},
      {"f = 1e300 + 1e300", "f = 2e300"},
      {"g = 'a''b'; g", "g = a'b"},
  };
  // The cases share one workspace in this order: x = 3 feeds y = 7, and the switch on y picks z =
  // 2.
  for (const CommandCase &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << " " << log.text;
    EXPECT_EQ(shown(), c.output) << c.line << " gave " << log.text;
  }
}

// Code that eval compiles from a command line sees the base workspace through the command's
// frame: it reads and creates variables there, and a failing compile leaves the command running.
TEST_F(CommandLineTest, EvalFromTheCommandLineWorksInTheBaseWorkspace) {
  ASSERT_EQ(run("base = 10;"), 0) << log.text;
  // eval sees base through the command's frame and creates w there, so the next line reads 14.
  EXPECT_EQ(run("eval('w = base + 4;')"), 0) << log.text;
  EXPECT_EQ(run("w"), 0) << log.text;
  EXPECT_EQ(shown(), "w = 14");
  // The compile error of '1 +' is raised inside the try and caught, and the line goes on to set q.
  EXPECT_EQ(run("try, eval('1 +'), catch, q = 5; end; q"), 0) << log.text;
  EXPECT_EQ(shown(), "q = 5");
  EXPECT_EQ(run("base"), 0) << log.text;
  EXPECT_EQ(shown(), "base = 10");
}

TEST_F(CommandLineTest, BaseWorkspaceGrowsPastItsFirstSlots) {
  std::string line;
  // Forty assignments in one line make the workspace grow while the line is compiled; v0 + v38 =
  // 38 goes to ans.
  for (int k = 0; k < 40; ++k) line += "v" + std::to_string(k) + " = " + std::to_string(k) + "; ";
  line += "v39";
  EXPECT_EQ(run(line), 0) << log.text;
  EXPECT_EQ(shown(), "v39 = 39");
  EXPECT_EQ(run("v0 + v38"), 0);
  EXPECT_EQ(shown(), "ans = 38");
}

// One command line with thousands of new variables compiles in time linear in their number
// (the variable table is looked up through a hash index and the workspace's slots grow by
// doubling); with 8,000 names the earlier cubic growth took minutes in this build.
TEST_F(CommandLineTest, ThousandsOfNewVariablesInOneLine) {
  // A larger prepare size for the long line; the base workspace is created again after prepare.
  prepare(32 << 20);
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  std::string line;
  for (int k = 0; k < 8000; ++k) line += "v" + std::to_string(k) + " = " + std::to_string(k) + ";";
  // 7999 - 4000 + 0 = 3999, and later 1 + 7998 = 7999, reading names from both ends of the table.
  line += "v7999 - v4000 + v0";
  EXPECT_EQ(run(line), 0) << log.text.substr(0, 200);
  EXPECT_EQ(shown(), "ans = 3999");
  EXPECT_EQ(run("w = v1 + v7998"), 0);
  EXPECT_EQ(shown(), "w = 7999");
}

TEST_F(CommandLineTest, EndlessLoopGivesTheHostItsTurn) {
  // A length of -1 with a terminated string; the endless loop returns KRNNotFinished after each
  // slice instead of keeping the host waiting.
  int32_t rc = KRN_EvalCmdLineCommand(ctx, "while true, end", -1, 1);
  ASSERT_EQ(rc, KRNNotFinished);
  for (int k = 0; k < 5; ++k) ASSERT_EQ(KRN_Execute(ctx, 1), KRNNotFinished);
  // Once abortFn returns nonzero the next slice stops with KRNCancelHalt and unwinds to the
  // command level.
  ctx->abortFn = [](void *) -> int32_t { return 1; };
  EXPECT_EQ(KRN_Execute(ctx, 1), KRNCancelHalt);
  EXPECT_EQ(ctx->currentFrame, 0);
}

TEST_F(CommandLineTest, ErrorsAreDisplayedAndUnwound) {
  // The error text reaches the log with a 2: prefix; afterwards no frame or code reference is
  // left.
  EXPECT_EQ(run("undefinedname + 1"), 121) << log.text;
  EXPECT_NE(log.text.find("2:Undefined function 'undefinedname'"), std::string::npos) << log.text;
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->codeRef, 0);
}

TEST_F(CommandLineTest, Assertions) {
  EXPECT_EQ(run("assert(1 + 1); a = 1"), 0) << log.text;
  EXPECT_EQ(shown(), "a = 1");
  // A false assertion without a message gives its own code; with a format and arguments the
  // message is formatted, as error's is.
  EXPECT_EQ(run("assert(0)"), 401) << log.text;
  EXPECT_NE(log.text.find("2:Assertion is false"), std::string::npos) << log.text;
  EXPECT_EQ(run("assert(0, 'broken %d', 7)"), 10) << log.text; // a user error, as error() raises
  EXPECT_NE(log.text.find("2:broken 7"), std::string::npos) << log.text;
}

TEST_F(CommandLineTest, SyntaxErrorsStopBeforeRunning) {
  EXPECT_EQ(run("x = (1"), 161) << log.text; // "Incomplete expression"
  EXPECT_NE(log.text.find("2:Incomplete expression"), std::string::npos) << log.text;
  EXPECT_EQ(ctx->currentFrame, 0);
}

TEST_F(CommandLineTest, DeepRecursionOfAFunctionDefinedOnTheCommandLine) {
  // A bigger prepare size for 10,000 nested calls; the workspace is created again on it.
  prepare(16 << 20);
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  EXPECT_EQ(run("function r = depth(n)\n if n\n r = depth(n - 1) + 1;\n else\n r = 0;\n end"), 0)
      << log.text;
  // depth(n) adds 1 for each level down to 0, so it returns n.
  EXPECT_EQ(run("depth(10000)"), 0) << log.text;
  EXPECT_EQ(shown(), "ans = 10000");
}

} // namespace

namespace {

// twice(f): calls f(10) and then f(20) through the re-entry protocol and returns the sum.
struct TwiceState {
  // calls counts entries and nargins keeps each entry's nargin; global because twiceFn gets no
  // user data, and reset before the test uses it.
  int calls = 0;
  std::vector<int32_t> nargins;
};
TwiceState twiceState;

// The first entry has nargin >= 0; each return from user code enters again with a negative nargin
// and the callee's result on top of the objects the function left below it.
int32_t twiceFn(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  ++twiceState.calls;
  twiceState.nargins.push_back(nargin);
  if (nargin >= 0) { // [f] -> [f, step 1, 10]
    KRN_PushReal(ctx, 1);
    KRN_PushReal(ctx, 10);
    return KRN_ExecUFnFromXFn(ctx, 2, 1, 1, 1);
  }
  double result = 0, step = 0;
  KRN_PopReal(ctx, &result); // [f, step, sum so far?] the result is on top
  KRN_PopReal(ctx, &step);
  // Step 1 marks the first return: 100 + result takes the step's place as the state, so the next
  // entry no longer sees 1. With inc, f(10) = 11 gives the state 111.
  if (step == 1) { // keep the first result as the state
    KRN_PushReal(ctx, 100 + result);
    KRN_PushReal(ctx, 20);
    return KRN_ExecUFnFromXFn(ctx, 2, 1, 1, 1);
  }
  // Last entry: step holds 111 and result is inc(20) = 21, so once f is removed the output is 111
  // - 100 + 21 = 32.
  KRN_RemoveObjects(ctx, 0, 1); // f
  return KRN_PushReal(ctx, step - 100 + result);
}

TEST_F(CommandLineTest, ExtensionFunctionsCallUserCodeAndAreResumed) {
  KRNXFnStruct twice = hookRecord("twice", twiceFn);
  twice.minNargin = 1;
  twice.maxNargin = 1;
  twice.minNargout = 0;
  twice.maxNargout = 1;
  addTable({twice});
  ASSERT_EQ(run("function y = inc(x)\n y = x + 1;"), 0) << log.text;
  twiceState = {};
  EXPECT_EQ(run("r = twice('inc')"), 0) << log.text;
  EXPECT_EQ(shown(), "r = 32");
  EXPECT_EQ(twiceState.calls, 3);
  // One first entry with nargin 1, then two re-entries with -2.
  EXPECT_EQ(twiceState.nargins, (std::vector<int32_t>{1, -2, -2}));
  EXPECT_EQ(ctx->currentFrame, 0);
}

TEST_F(CommandLineTest, ReadyCodeRunsInAFrameWithExtraLocals) {
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  const KRNBytecode code[] = {37, 13, 7};
  ASSERT_EQ(KRNPushAsmCode(ctx, code, 3, 2, 2, 2, 0, 0), 0);
  const KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  EXPECT_EQ(frame->locals, 2);
  EXPECT_EQ(KRNFrameSlots(const_cast<KRNCallFrame *>(frame))[0], -1);
  EXPECT_EQ(KRNFrameSlots(const_cast<KRNCallFrame *>(frame))[1], -1);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 3); // the code block and the two arguments
  // The run removes the frame and its code block; two values remain, 7 read at index 0 and the
  // first pushed 1 at index 1.
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(ctx), 2);
  double a = 0, b = 0;
  EXPECT_EQ(KRN_GetReal(ctx, 0, &b), 0);
  EXPECT_EQ(KRN_GetReal(ctx, 1, &a), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 7);
}

int32_t pushOneTwo(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  // onetwo's minimum nargout is 2, so a caller asking for 1 still has it called with 2.
  EXPECT_EQ(nargout, 2); // asked for its minimum
  KRN_PushReal(ctx, 1);
  return KRN_PushReal(ctx, 2);
}
int32_t pushNothing(KRNContext *, int32_t, int32_t, void *) { return 0; }

TEST_F(CommandLineTest, CallsByNameAskForWhatTheCalleeGives) {
  KRNXFnStruct two = hookRecord("onetwo", pushOneTwo);
  two.minNargout = 2;
  two.maxNargout = 2;
  KRNXFnStruct none = hookRecord("nothing", pushNothing);
  two.maxNargin = none.maxNargin = 64;
  addTable({two, none});
  // Asked for one output, the call keeps the first value and drops the second.
  ASSERT_EQ(KRN_ExecAnyFunction(ctx, "onetwo", 0, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  ASSERT_EQ(KRNStackDepthAboveStackFrame(ctx), 1); // the second output was dropped
  double x = 0;
  EXPECT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, 1);
  // With nargout -1 the function that pushes nothing leaves one value flagged void.
  ASSERT_EQ(KRN_ExecAnyFunction(ctx, "nothing", 0, 0, -1, 0, 0, 0), 0);
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  ASSERT_EQ(KRNStackDepthAboveStackFrame(ctx), 1);
  EXPECT_EQ(descriptor(ctx, 0)[0] & KRNFlagVoid, KRNFlagVoid);
  // Three outputs exceed onetwo's maximum of two.
  EXPECT_EQ(KRN_ExecAnyFunction(ctx, "onetwo", 0, 0, 3, 0, 0, 0), 126);
  EXPECT_EQ(KRN_ExecAnyFunction(ctx, "nosuchthing", 0, 0, 1, 0, 0, 0), 121); // the lookup's answer
  EXPECT_EQ(KRN_ExecAnyFunction(ctx, "onetwo", 0, 0, 1, 1, 0, 0), 122); // user functions only
}

} // namespace

namespace {

TEST_F(CommandLineTest, HostCallsACompiledFunction) {
  ASSERT_EQ(run("function y = inc(x)\n y = x + 1;"), 0) << log.text;
  // The host pushes the argument and pops the result after the call: inc(41) = 42.
  ASSERT_EQ(KRN_PushReal(ctx, 41), 0);
  EXPECT_EQ(KRN_ExecFunction(ctx, "inc", 0, 1, 1, 0, 0), 0) << log.text;
  double y = 0;
  EXPECT_EQ(KRN_PopReal(ctx, &y), 0);
  EXPECT_EQ(y, 42);
  log.text.clear();
  // A missing name is reported through the log with the name, and no code reference is left.
  EXPECT_EQ(KRN_ExecFunction(ctx, "nosuchfunction", 0, 0, 0, 0, 0), 121);
  EXPECT_NE(log.text.find("2:"), std::string::npos);
  EXPECT_NE(log.text.find("nosuchfunction"), std::string::npos) << log.text;
  EXPECT_EQ(ctx->codeRef, 0);
}

TEST_F(CommandLineTest, NarginAndNargoutOfTheRunningFunction) {
  // counts returns its nargin and nargout: one argument and one output give 1, two outputs give 2.
  ASSERT_EQ(run("function [n, m] = counts(a, b)\n n = nargin; m = nargout;"), 0) << log.text;
  EXPECT_EQ(run("p = counts(5)"), 0) << log.text;
  EXPECT_EQ(shown(), "p = 1");
  EXPECT_EQ(run("[p, q] = counts(5, 6); q"), 0) << log.text;
  EXPECT_EQ(shown(), "q = 2");
}

TEST_F(CommandLineTest, VersionText) {
  load({330, 322});
  ASSERT_EQ(KRN_Execute(ctx, 0), 0);
  // The run leaves the version text at index 0.
  EXPECT_EQ(stringAt(ctx, 0), "KRN 5.1");
}

} // namespace

namespace {

TEST_F(CommandLineTest, ExpressionListsRunOverTheWorkspace) {
  ASSERT_EQ(run("x = 4;"), 0);
  int32_t count = 0;
  // Three expressions compile and run in one frame over the workspace; their values are 3, 4 + 1 =
  // 5 and 2.5, left in that order.
  ASSERT_EQ(KRN_CompileListOfExpressions(ctx, "3, x + 1, 2.5", -1, &count), 0) << log.text;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(KRN_CheckSimpleExpressions(ctx), 0); // reads a variable
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(reals(), (std::vector<double>{3, 5, 2.5}));
  EXPECT_EQ(ctx->currentFrame, 0);
}

TEST_F(CommandLineTest, SimpleExpressionsMayRunInsideARunningMachine) {
  int32_t count = 0;
  ASSERT_EQ(KRN_CompileListOfExpressions(ctx, "7, -2", -1, &count), 0) << log.text;
  // With no variable read the check passes, and execState is 1 after it.
  EXPECT_EQ(KRN_CheckSimpleExpressions(ctx), 1);
  EXPECT_EQ(ctx->execState, 1);
  ctx->vmByte = 1; // as from an extension function called by the machine
  // The run leaves vmByte as it found it.
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(ctx->vmByte, 1);
  EXPECT_EQ(reals(), (std::vector<double>{7, -2}));
  ctx->vmByte = 0;
}

// A text longer than the descriptor stack has words compiles: the compiler's stack follows the
// text's nesting, not its length (a long dump of values, or a long comment).
TEST_F(CommandLineTest, ATextLongerThanTheDescriptorStackCompiles) {
  // A comment twice the descriptor capacity in characters.
  const std::string comment(2 * static_cast<size_t>(ctx->descCapacity), 'c');
  EXPECT_EQ(run("x = 3; % " + comment), 0) << log.text.substr(0, 200);
  block.grow(block.size + (4 << 20), 3); // room for the text as a string, on the data stack only
  // The same length again, built as a string at run time and passed to eval.
  EXPECT_EQ(run("s = ['y = x + 4; % ', repmat('c', 1, " + std::to_string(comment.size()) + ")]; eval(s);"), 0)
      << log.text.substr(0, 200);
  EXPECT_EQ(run("y"), 0);
  EXPECT_EQ(shown(), "y = 7");
  int32_t count = 0;
  // The long comment is dropped and two expressions are counted.
  EXPECT_EQ(KRN_CompileListOfExpressions(ctx, ("1, 2 % " + comment).c_str(), -1, &count), 0);
  EXPECT_EQ(count, 2);
  KRN_RemoveCompiledExpression(ctx);
}

TEST_F(CommandLineTest, RemovingACompiledListLeavesNothing) {
  // Tops before the compile; removal and a failing compile must both return to them.
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  int32_t count = 0;
  ASSERT_EQ(KRN_CompileListOfExpressions(ctx, "1, 2", -1, &count), 0);
  KRN_RemoveCompiledExpression(ctx);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->dataTop, dataTop);
  EXPECT_EQ(ctx->currentFrame, 0);
  // A failing compile cleans up as removal does.
  EXPECT_NE(KRN_CompileListOfExpressions(ctx, "1, (", -1, &count), 0);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->codeRef, 0);
}

} // namespace

namespace {

class CodeFunctionsTest : public CommandLineTest {
protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    // str2obj takes one text argument and returns one value per expression, up to 64.
    KRNXFnStruct str2obj = hookRecord("str2obj", XF_Str2Obj, nullptr, 1, -1);
    str2obj.maxNargin = 1;
    str2obj.minNargout = 1;
    str2obj.maxNargout = 64;
    KRNXFnStruct trust = hookRecord("sandboxtrust", XF_SandboxTrust, nullptr, 1, -2);
    trust.maxNargin = 1;
    addTable({hookRecord("!KRN", nullptr), str2obj, trust});
  }
};

TEST_F(CodeFunctionsTest, Str2objRunsCheckedExpressionsAtOnce) {
  EXPECT_EQ(run("v = str2obj('3')"), 0) << log.text;
  EXPECT_EQ(shown(), "v = 3");
  // Two expressions give two outputs.
  EXPECT_EQ(run("[a, b] = str2obj('1, 2'); b"), 0) << log.text;
  EXPECT_EQ(shown(), "b = 2");
  EXPECT_EQ(run("a"), 0);
  EXPECT_EQ(shown(), "a = 1");
  // Two values for one output are refused, and so is a text that reads a variable; neither leaves
  // a frame or vmByte set.
  EXPECT_EQ(run("c = str2obj('1, 2')"), 127) << log.text;
  EXPECT_EQ(run("x = 5; d = str2obj('x')"), 107) << log.text;
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->vmByte, 0);
}

TEST_F(CodeFunctionsTest, SandboxtrustMarksTheFunctionsCode) {
  ASSERT_EQ(run("function y = inc(x)\n y = x + 1;"), 0) << log.text;
  // sandboxtrust sets the trusted flag on the first code word of inc's compiled code.
  EXPECT_EQ(run("sandboxtrust('inc')"), 0) << log.text;
  const int32_t fn = KRNGetFunctionOrMethodIndex(ctx, "inc", 3, 0);
  ASSERT_GE(fn, 0);
  EXPECT_TRUE(ctx->codeBase[KRNRecordAt(ctx, fn)->code] & KRNCodeTrusted);
  // Unknown names are refused.
  EXPECT_EQ(run("sandboxtrust('nosuchfunction')"), 121) << log.text;
}

} // namespace

namespace {

int32_t pushFive(KRNContext *ctx, int32_t, int32_t, void *) { return KRN_PushReal(ctx, 5); }

TEST_F(CodeFunctionsTest, SandboxedCodeReachesOnlyTrustedExtensions) {
  // inside and outside differ only in their registration group and last hookRecord argument;
  // outside runs from the command line but is refused from sandboxed code with a security
  // violation.
  KRNXFnStruct sandbox = hookRecord("sandbox", XF_Sandbox, nullptr, 1, -1);
  sandbox.maxNargin = 2;
  sandbox.maxNargout = 1;
  KRNXFnStruct inside = hookRecord("inside", pushFive, nullptr, 0, -1);
  KRNXFnStruct outside = hookRecord("outside", pushFive, nullptr, 0, -2);
  inside.maxNargout = outside.maxNargout = 1;
  addTable({hookRecord("!sb", nullptr), sandbox, inside, hookRecord("@grp", nullptr), outside});
  EXPECT_EQ(run("outside()"), 0) << log.text;
  EXPECT_EQ(run("sandbox('inside();')"), 0) << log.text;
  EXPECT_EQ(run("sandbox('outside();')"), 403) << log.text;
  EXPECT_NE(log.text.find("2:Security violation"), std::string::npos) << log.text;
  EXPECT_EQ(ctx->currentFrame, 0);
}

} // namespace

namespace {

TEST_F(CommandLineTest, AnErrorInNestedCodeLeavesTheOuterRunAlone) {
  // An outer frame with a value of its own, as a running function would have.
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // An outer frame holding one value of its own.
  const KRNBytecode outerCode[] = {13, 2};
  ASSERT_EQ(KRNPushAsmCode(ctx, outerCode, 2, 1, 1, 0, 0, 0), 0);
  const int32_t outerFrame = ctx->currentFrame;
  const uint32_t descTop = ctx->descTop;
  int32_t count = 0;
  // A nested expression list is compiled above the outer frame, and execState and vmByte are set
  // as when it is called from inside the machine.
  ASSERT_EQ(KRN_CompileListOfExpressions(ctx, "1, 2", -1, &count), 0);
  ctx->execState = 1;
  ctx->vmByte = 1;
  // Break the nested code: its first instruction becomes one the machine refuses.
  *KRNGetProgramCounter(ctx) = 319;
  // The refused instruction ends only the nested run: vmByte, the outer frame and the descriptor
  // top are as before.
  EXPECT_EQ(KRN_Execute(ctx, 0), KRNErrNotSupported);
  EXPECT_EQ(ctx->vmByte, 1);
  EXPECT_EQ(ctx->currentFrame, outerFrame);
  EXPECT_EQ(ctx->descTop, descTop);
  ctx->vmByte = 0;
}

} // namespace
