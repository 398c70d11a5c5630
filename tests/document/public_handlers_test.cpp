// Public handlers called with zrcall (from the console) and by the host, the instance functions,
// the host's access to a document's variables by index, and the document checker with the
// example document.
#include "document_fixture.h"
#include "vm/vm.h"

namespace {

// Trace with `zrcall(ID, 'step', 2)`: `step` gets the stored `v` (1) and the extra argument `k` =
// 2, so it stores `v` = 3 and hands back `r` = 20 to the caller. `fmt` has no arguments and exists
// only to run `format`.
const std::string kDocument = R"(title "Public"
variables v w
init (v, w) = start
publichandler "step" v = step(v)
publichandler "fmt" fmt
functions {@
function (v, w) = start
  v = 1;
  w = 5;
function (v, r) = step(v, k)
  v = v + k;
  r = 10 * k;
function fmt
  format long;
  format short;
@}
figure "F"
draw show(v)
functions {@
function show(v)
@}
)";

// Each test gets a fresh 1 MiB block with the document loaded and its subplots made, so `v` is 1
// and `w` is 5 at the start.
struct PublicHandlerTest : ::testing::Test {
  DocBlock b;
  // A reference, so calls that take `&ctx` write straight into `b.ctx`.
  ZRContext *&ctx = b.ctx;
  int32_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(b.load(kDocument, &id), 0) << b.err;
    ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0) << b.err;
  }
  std::string run(const std::string &text) { return b.command(text); }
  // Rescans from the start after each replacement; the digits put in never contain "ID", so the
  // loop ends.
  std::string withId(std::string text) {
    for (size_t at; (at = text.find("ID")) != std::string::npos;) text.replace(at, 2, std::to_string(id));
    return text;
  }
  // Reads the value stored for `v`, looked up by its name id.
  double v() { return storedReal(ctx, id, nameIdOf(ctx, "v")); }
};

TEST_F(PublicHandlerTest, ZrcallPassesTheVariablesAndStoresTheirOutputs) {
  // `r` is the handler's undeclared second output; `v` is stored, which also marks the subplots to
  // be remade.
  EXPECT_EQ(run(withId("r = zrcall(ID, 'step', 2); fprintf('%g\\n', r);")), "20\n");
  EXPECT_EQ(v(), 3);
  EXPECT_EQ(ZR_ShouldMakeSubplots(ctx, id), 1);
  // Without the extra input the function fails, and nothing is stored.
  const std::string failed = run(withId("zrcall(ID, 'step')"));
  // An error reply is recognised by the '|' in the console text.
  EXPECT_NE(failed.find('|'), std::string::npos) << failed;
  EXPECT_EQ(v(), 3);
  // A statement without outputs stores the declared ones.
  EXPECT_EQ(run(withId("zrcall(ID, 'step', 1);")), "");
  EXPECT_EQ(v(), 4);
}

TEST_F(PublicHandlerTest, ZrcallErrors) {
  EXPECT_NE(run(withId("zrcall(ID, 'nothing')")).find("Undefined element"), std::string::npos);
  // Ids that are out of range, not finite or zero all get the same answer.
  EXPECT_NE(run("zrcall(77, 'step')").find("Nonexistent instance"), std::string::npos);
  EXPECT_NE(run("zrcall(NaN, 'step')").find("Nonexistent instance"), std::string::npos);
  EXPECT_NE(run("zrcall(Inf, 'step')").find("Nonexistent instance"), std::string::npos);
  EXPECT_NE(run("zrcall(1e300, 'step')").find("Nonexistent instance"), std::string::npos);
  EXPECT_NE(run("zrcall(0, 'step')").find("Nonexistent instance"), std::string::npos); // no document
}

TEST_F(PublicHandlerTest, ASandboxedDocumentIsCalledSandboxed) {
  EXPECT_EQ(run(withId("zrcall(ID, 'fmt');")), "");
  ZR_SetInstanceSandboxMode(ctx, id, 1);
  // Matches both "Security" and "security". The sandbox refuses `format`, which the unsandboxed
  // call ran without output.
  EXPECT_NE(run(withId("zrcall(ID, 'fmt');")).find("ecurity"), std::string::npos);
}

TEST_F(PublicHandlerTest, InstanceFunctions) {
  // The printed text is "0 <id> 0": `zrinstances` lists 0 and the loaded document, and the current
  // instance is 0.
  EXPECT_EQ(run("fprintf('%d ', zrinstances); fprintf('%d\\n', zrcurrentinstance);"), "0 " + std::to_string(id) + " 0\n");
  EXPECT_EQ(run(withId("disp(zrinstancetitle(ID))")), "Public\n");
  EXPECT_NE(run("zrinstancetitle(55)").find("Bad ZR instance ID"), std::string::npos);
  int32_t untitled = -1;
  // This document has no title statement, so asking for its title fails.
  ASSERT_EQ(b.load("variables a\n", &untitled, "untitled.zr"), 0);
  EXPECT_NE(run("zrinstancetitle(" + std::to_string(untitled) + ")").find("Cannot get title of ZR instance"),
            std::string::npos);
  EXPECT_NE(run("zrinstancetitle('a')").find('|'), std::string::npos);
  // The second output of `lasterr` is the error identifier.
  EXPECT_EQ(run("try, zrinstancetitle(55), catch, [m, i] = lasterr; disp(i), end"), "zr:badInstanceId\n");
}

TEST_F(PublicHandlerTest, TheHostCallsAPublicHandler) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  // The host pushes `k` = 4 on the kernel stack. `step` stores `v` = 1 + 4 = 5 and leaves `r` = 40
  // as its one output on that stack.
  ASSERT_EQ(KRN_PushReal(krn, 4), 0);
  int32_t outputs = -1;
  ASSERT_EQ(ZR_CallPublicHandler(&ctx, id, "step", 1, &outputs), 0) << b.err;
  EXPECT_EQ(outputs, 1);
  double r = 0;
  // The kernel pointer is fetched again because the call took `&ctx` and may have replaced the
  // context.
  EXPECT_EQ(KRN_PopReal(ZR_GetKRNPtr(ctx), &r), 0);
  EXPECT_EQ(r, 40);
  EXPECT_EQ(v(), 5);
  outputs = -1;
  // An unknown handler name is answered with `ZRNoMoreElements`, not an error code.
  EXPECT_EQ(ZR_CallPublicHandler(&ctx, id, "none", 0, &outputs), ZRNoMoreElements);
  EXPECT_EQ(ZR_CallPublicHandler(&ctx, id + 9, "step", 0, &outputs), ZRErrNonexistentInstance);
}

TEST_F(PublicHandlerTest, VariablesByIndex) {
  const char *name = nullptr;
  // Indexes follow the order of the `variables` statement: 0 is `v`, 1 is `w`; 2 and -1 are
  // outside it.
  ASSERT_EQ(ZR_GetZRVariableName(ctx, id, 0, &name), 0);
  EXPECT_EQ(std::string(name, 1), "v");
  ASSERT_EQ(ZR_GetZRVariableName(ctx, id, 1, &name), 0);
  EXPECT_EQ(std::string(name, 1), "w");
  EXPECT_EQ(ZR_GetZRVariableName(ctx, id, 2, &name), ZRErrVarNotFound);
  EXPECT_EQ(ZR_GetZRVariableName(ctx, id, -1, &name), ZRErrVarNotFound);
  EXPECT_EQ(ZR_GetZRVariableName(ctx, id + 9, 0, &name), ZRErrNonexistentInstance);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  // Getting pushes `w` on the kernel stack; setting pops the top of that stack into `w`.
  ASSERT_EQ(ZR_GetZRVariable(ctx, id, 1), 0);
  double w = 0;
  EXPECT_EQ(KRN_PopReal(krn, &w), 0);
  EXPECT_EQ(w, 5);
  ASSERT_EQ(KRN_PushReal(krn, 9), 0);
  ASSERT_EQ(ZR_SetZRVariable(ctx, id, 1), 0);
  EXPECT_EQ(storedReal(ctx, id, nameIdOf(ctx, "w")), 9);
  // Clearing the flag first means the result below comes only from `ZR_RequestRedraw`.
  ZRGetInstance(ctx, id)->redrawRequested = 0;
  ZR_RequestRedraw(ctx, id);
  EXPECT_EQ(ZR_ShouldMakeSubplots(ctx, id), 1);
}

// ---- The document checker ---------------------------------------------------------------------

struct CheckerTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  void SetUp() override { ASSERT_EQ(b.create(1 << 20), 0); }
  std::string check(const std::string &text) {
    int32_t id = -1;
    // The file name "checked.zr" appears in the warning header; `err` is cleared afterwards so
    // only the checker's text is returned.
    EXPECT_EQ(b.load(text, &id, "checked.zr"), 0) << b.err;
    b.err.clear();
    ZRCheckInstance(ctx, id);
    return b.err;
  }
};

TEST_F(CheckerTest, TwoUserInterfaceStatements) {
  EXPECT_EQ(check("userinterface noplotchoice\nuserinterface noselectall\nvariables a\ninit a = f\n"
                  "functions {@\nfunction a = f\n  a = 1;\n@}\n"),
            "Multiple userinterface statements (2)\n\n");
}

TEST_F(CheckerTest, ArgumentsInTheWrongOrderAndUninitialisedVariables) {
  const std::string out = check("variables a b c\ninit (a, b) = f\n"
                                "functions {@\nfunction (a, b) = f\n  a = 1; b = 2;\n"
                                "function g(a, b)\nfunction c = h(x)\n  c = x;\n@}\n"
                                "figure \"F\"\ndraw g(b, a)\nmousedrag c = h(_x)\n");
  // `c` is set only by the `mousedrag` handler, never by `init`. `draw g(b, a)` swaps the declared
  // order, so each of the two arguments gets its own line.
  EXPECT_EQ(out, "\n\nWARNING for ZR file checked.zr: \n"
                 "3 var, 1 init, 0 terminate, 0 keydown, 0 idle, 0 make,\n"
                 "0 input, 0 output, 0 import, 0 export, 0 menu, 1 figure\n"
                 "Variables not initialized by init or make handlers: c \n"
                 "In handler function g, input arg b doesn't match the handler declaration.\n"
                 "In handler function g, input arg a doesn't match the handler declaration.\n\n");
}

TEST_F(CheckerTest, CountsAndMissingFunctions) {
  // Errors put in on purpose: `init` and `terminate` take arguments they must not have, `draw`
  // names an undefined function, and `mousedown` declares two outputs for a function that has one.
  const std::string out = check("variables a\ninit a = f(a)\nterminate a = f(a)\n"
                                "functions {@\nfunction a = f(x)\n  a = 1;\n"
                                "function a = v(varargin)\n  a = 1;\n@}\n"
                                "figure \"F\"\ndraw missing\nmousedown (a, a) = v(a, a, a)\n");
  EXPECT_NE(out.find("Init handler should not have input arguments.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Terminate handler should not have output arguments.\n"), std::string::npos);
  EXPECT_NE(out.find("Handler function missing is undefined.\n"), std::string::npos);
  // varargin: no input count check, but the output count is checked.
  EXPECT_NE(out.find("Handler function v has 1 output(s) but is declared with 2 output(s).\n"), std::string::npos);
  EXPECT_EQ(out.find("input(s)"), std::string::npos);
}

TEST_F(CheckerTest, NothingForADocumentWithoutWarnings) {
  EXPECT_EQ(check("variables a\ninit a = f\nfunctions {@\nfunction a = f\n  a = 1;\n@}\n"), "");
  // Unknown instances and instance 0 make the checker write nothing.
  ZRCheckInstance(ctx, 77);
  ZRCheckInstance(ctx, 0);
  EXPECT_EQ(b.err, "");
  // Without init: always a warning (the standard variables count).
  EXPECT_NE(check("title \"x\"\n").find("No init to initialize variables.\n"), std::string::npos);
}

TEST_F(CheckerTest, TheExampleDocument) {
  int32_t id = -1;
  uint8_t created = 0;
  // The example document is reported under the file name "Example"; the name is read with the
  // length returned alongside it.
  ASSERT_EQ(ZRLoadDemo(&ctx, &id, &created), 0) << b.err;
  const char *name = nullptr;
  int32_t length = 0;
  ASSERT_EQ(ZR_GetZRFileFilename(ctx, id, &name, &length), 0);
  EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "Example");
  ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0) << b.err;
  b.out.clear();
  // The saved text goes to `b.out` and includes the document's `title` statement; the checker then
  // finds nothing to report.
  ASSERT_EQ(ZR_SaveVariables(&ctx, id, 1, 1), 0);
  EXPECT_NE(b.out.find("title \"Example\""), std::string::npos);
  b.err.clear();
  ZRCheckInstance(ctx, id);
  EXPECT_EQ(b.err, "");
}

} // namespace
