// Expression compiler: the exact words each expression compiles to (at the engine's default
// settings and at the document engine's: optimisation level 4 with debugging information),
// operator precedence, calls with their counts, indices and fields, matrices and cells,
// anonymous functions, assignment targets, and every compile error with its code.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/function_table.h"
#include "runtime/error_codes.h"
#include "tests/runtime/hook_fixture.h"

namespace {

using Words = std::vector<uint16_t>;

Words str(const std::string &s) {
  Words w{32, static_cast<uint16_t>(s.size())};
  Words body((s.size() + 1) / 2, 0);
  std::memcpy(body.data(), s.data(), s.size());
  w.insert(w.end(), body.begin(), body.end());
  return w;
}

Words cat(std::initializer_list<Words> parts) {
  Words out;
  for (const Words &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr uint16_t W(int v) { return static_cast<uint16_t>(v); }

int32_t noFunction(KRNContext *, int32_t, int32_t, void *) { return 0; }

KRNXFnStruct fnRecord(const char *name, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                      uint8_t maxOut, int32_t number = 0) {
  KRNXFnStruct r = hookRecord(name, noFunction, nullptr, minIn, number);
  r.maxNargin = maxIn;
  r.minNargout = minOut;
  r.maxNargout = maxOut;
  return r;
}

// Visible variables: a b x c v s (indices 0..5).
enum Var { A, B, X, C, V, S };

struct Options {
  int32_t nOut = 0;
  bool valueWanted = false;
  bool defineUndefined = false;
  bool target = false;
  uint32_t capacity = 4096;
  int32_t room = 64;
};

struct Result {
  int32_t rc;
  Words words;
  int32_t nValues;
  int32_t lastVar;
  int32_t pos;
};

// The two configurations every table case runs in: (optimisation level, debugging information).
struct Setting {
  int32_t level;
  uint8_t debug;
};
constexpr Setting kSettings[] = {{1, 0}, {1, 1}, {4, 0}, {4, 1}};

class ExprTest : public HookTest {
protected:
  std::vector<char> names;
  uint32_t varCount = 0;

  void SetUp() override {
    addErrorTable();
    for (const char *n : {"a", "b", "x", "c", "v", "s"}) variable(n);
  }
  void variable(const char *name) {
    names.resize(names.size() + 32, 0);
    std::memcpy(names.data() + 32 * varCount, name, std::strlen(name));
    ++varCount;
  }
  int32_t userFunction(const char *name) {
    int32_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, name, static_cast<int32_t>(std::strlen(name)), nullptr, 0,
                                    0, 0, 0, 0, &index),
              0);
    return index;
  }
  int32_t nameOffset(const char *text) {
    return KRNFindName(ctx, text, static_cast<int32_t>(std::strlen(text)));
  }
  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }

  Result compile(const std::string &text, const Options &o = {}) {
    std::vector<uint64_t> buffer(o.capacity / 4 + 2, 0);
    KRNBytecode *code = reinterpret_cast<KRNBytecode *>(buffer.data());
    std::vector<KRNCompileEntry> ops(static_cast<size_t>(o.room) + 1);
    uint32_t length = 0;
    int32_t pos = 0, nValues = -7, lastVar = -7;
    const int32_t rc =
        CompileExpr(ctx, 0, text.data(), &pos, static_cast<int32_t>(text.size()), ops.data(),
                    o.room, code, o.capacity, &length, o.nOut, o.valueWanted, o.defineUndefined,
                    names.data(), varCount, &nValues, &lastVar, o.target);
    return {rc, Words(code, code + length), nValues, lastVar, pos};
  }

public:
  Result compileAt(const std::string &text, Setting setting, const Options &o = {}) {
    ctx->optimizationLevel = setting.level;
    ctx->debuggingInfo = setting.debug;
    return compile(text, o);
  }
};

struct Case {
  const char *text;
  Words level1;
  Words level4; // empty: as at level 1
  Options options{};
};

void expectCases(ExprTest *t, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    for (Setting setting : kSettings) {
      const Result r = t->compileAt(c.text, setting, c.options);
      const Words &expected = setting.level >= 4 && !c.level4.empty() ? c.level4 : c.level1;
      EXPECT_EQ(r.rc, 0) << c.text << " at level " << setting.level;
      EXPECT_EQ(r.words, expected)
          << c.text << " at level " << setting.level << ", debug " << int(setting.debug);
    }
  }
}

// ---- Operators and precedence -------------------------------------------------------------------

TEST_F(ExprTest, OperatorPrecedence) {
  expectCases(
      this, {
                {"1+2*3", {2, 13, 2, 13, 3, 235, 233}, {}},
                {"2^-1", {13, 2, 2, 119, 248}, {13, 2, 13, W(-1), 248}},
                {"-2^2", {13, 2, 13, 2, 248, 119}, {}},
                {"~a==b", {88, A, 88, B, 252, 263}, {}},
                {"a-b-c", {88, A, 88, B, 234, 88, C, 234}, {}},
                {"a^b^c", {88, A, 88, B, 248, 88, C, 248}, {}},
                {"a'*b.'", {88, A, 127, 88, B, 128, 235}, {}},
                {"a<=b&b~=c|~a", {88, A, 88, B, 258, 88, B, 88, C, 253, 260, 88, A, 263, 261}, {}},
                {"a===b", {88, A, 88, B, 254}, {}},
                {"a~==b", {88, A, 88, B, 255}, {}},
                {"a.*b./c.\\a", {88, A, 88, B, 238, 88, C, 239, 88, A, 240}, {}},
                {"a\\b", {88, A, 88, B, 237}, {}},
                {"--x", {88, X, 119, 119}, {88, X, 118}},
                {"-5", {13, 5, 119}, {13, W(-5)}},
                {"(a+b)*c", {88, A, 88, B, 233, 88, C, 235}, {}},
            });
}

TEST_F(ExprTest, ShortCircuitAndConditional) {
  expectCases(this, {
                        {"a||b", {88, A, 316, 2, 88, B}, {}},
                        {"a&&b", {88, A, 317, 2, 88, B}, {}},
                        {"a||b&&c", {88, A, 316, 6, 88, B, 317, 2, 88, C}, {}},
                        {"c?a:b", {88, C, 309, 4, 88, A, 307, 2, 88, B}, {}},
                        {"c?a:1:2", {88, C, 309, 4, 88, A, 307, 5, 2, 13, 2, 83, 2}, {}},
                    });
}

TEST_F(ExprTest, RangesTakeTwoOrThreeOperandsAndChainOnTheResult) {
  expectCases(this, {
                        {"1:a", {2, 88, A, 83, 2}, {}},
                        {"1:2:a", {2, 13, 2, 88, A, 83, 3}, {}},
                        {"1:2:3:4", {2, 13, 2, 13, 3, 83, 3, 13, 4, 83, 2}, {}},
                        {"a+1:b", {88, A, 2, 233, 88, B, 83, 2}, {}},
                    });
}

TEST_F(ExprTest, AUserFunctionNamedLikeAnOperatorTakesItOver) {
  const int32_t plus = userFunction("plus");
  expectCases(this, {{"1+2", {2, 13, 2, 318, W(plus), 2, 1}, {}}});
  // A user's vertcat gets the rows of a bracket two at a time, as it takes them.
  const int32_t vertcat = userFunction("vertcat");
  expectCases(this, {{"[a;b;c]", {88, A, 61, 1, 88, B, 61, 1, 318, W(vertcat), 2, 1, 88, C, 61, 1, 318,
                                  W(vertcat), 2, 1},
                      {}}});
}

TEST_F(ExprTest, ALongColumnIsJoinedInSteps) {
  // One join takes the most rows a built-in call takes; the next one starts from its result.
  std::string text = "[";
  const int32_t rows = KRNMaxBracketRows + 2;
  for (int32_t k = 0; k < rows; ++k) text += k == 0 ? "1" : ";1";
  text += "]";
  const Result r = compile(text, Options{.capacity = 8 * rows + 64});
  ASSERT_EQ(r.rc, 0);
  std::vector<uint16_t> joins;
  for (size_t k = 0; k + 1 < r.words.size(); ++k)
    if (r.words[k] == 62 && (k < 2 || r.words[k - 2] == 61)) joins.push_back(r.words[k + 1]);
  EXPECT_EQ(joins, (std::vector<uint16_t>{KRNMaxBracketRows, 3}));
}

TEST_F(ExprTest, AnExtensionFunctionCanPerformAnOperator) {
  addTable({fnRecord("mtimes", 2, 2, 1, 1, 5), fnRecord("mtimes", 2, 2, 1, 1)});
  expectCases(this, {{"a*b", {88, A, 88, B, 333 + 2, 2, 1}, {}}});
}

// ---- Matrices and cells
// ---------------------------------------------------------------------------

TEST_F(ExprTest, MatricesAndCells) {
  expectCases(this, {
                        {"[1,2;3,4]", {2, 13, 2, 61, 2, 13, 3, 13, 4, 61, 2, 62, 2}, {}},
                        // The rows of a bracket are joined at once, not two at a time.
                        {"[1;2;3]", {2, 61, 1, 13, 2, 61, 1, 13, 3, 61, 1, 62, 3}, {}},
                        {"{a;b;c}", {88, A, 64, 1, 88, B, 64, 1, 88, C, 64, 1, 62, 3}, {}},
                        {"[[1;2];3]", {2, 61, 1, 13, 2, 61, 1, 62, 2, 61, 1, 13, 3, 61, 1, 62, 2}, {}},
                        {"[]", {60}, {}},
                        {"{}", {64, 0}, {}},
                        {"{1,'a'}", cat({{2}, str("a"), {64, 2}}), {}},
                        {"{a;b}", {88, A, 64, 1, 88, B, 64, 1, 62, 2}, {}},
                        {"[[],a]", {60, 88, A, 61, 2}, {}},
                    });
}

// ---- Variables, indices and fields
// ----------------------------------------------------------------

TEST_F(ExprTest, IndicesAndFields) {
  const Options shown{0, true};
  const Options silent{};
  Case cases[] = {
      {"a(:,1)", {108, A, 2, 111, 2, 1, W(-1)}, {}, shown},
      {"a(:,1)", {108, A, 2, 111, 2, 1, 0}, {}, silent},
      {"x(end)", {108, X, 105, 0, 1, 1, 111, 1, 0, W(-1)}, {}, shown},
      {"x(1,end)+1", {108, X, 2, 105, 1, 2, 2, 111, 2, 0, 1, 2, 233}, {}, shown},
      {"x(beginning,matrixcol)", {108, X, 104, 0, 1, 2, 107, 1, 2, 2, 111, 2, 0, 0}, {}, silent},
      {"x{1}", {108, X, 2, 101, 1, 0, 110}, {}, silent},
      {"c{:}", {108, C, 101, 1, 1, 110}, {}, silent},
      {"(a)(2)", {88, A, 13, 2, 100, 1, 0, 0}, {}, silent},
      {"x(2:end)", {108, X, 13, 2, 105, 1, 1, 1, 83, 2, 111, 1, 0, 0}, {}, silent},
      {"x(a+end)", {108, X, 88, A, 105, 1, 1, 1, 233, 111, 1, 0, 0}, {}, silent},
      {"x(:,end)", {108, X, 105, 0, 2, 2, 111, 2, 1, 0}, {}, silent},
      {"c{x(end)}", {108, C, 108, X, 105, 0, 1, 1, 111, 1, 0, 1, 101, 1, 0, 110}, {}, silent},
      {"x(1)(2)", {108, X, 2, 111, 1, 0, 1, 13, 2, 100, 1, 0, 0}, {}, silent},
  };
  for (const Case &c : cases) expectCases(this, {c});
}

TEST_F(ExprTest, FieldsUseTheNameTable) {
  ASSERT_EQ(compile("s.f").rc, 0);
  const int32_t f = nameOffset("f");
  ASSERT_NE(f, 0);
  expectCases(this, {
                        {"s.f", {108, S, 98, W(f), 110}, {}},
                        {"s(2).f", {108, S, 13, 2, 102, 1, 0, W(f), 110}, {}},
                        {"s.(x)", {108, S, 88, X, 99, 110}, {}},
                        {"s(1).(x)", {108, S, 2, 88, X, 103, 1, 0, 110}, {}},
                    });
}

TEST_F(ExprTest, AssignmentTargets) {
  Options target{};
  target.target = true;
  ASSERT_EQ(compile("s.f").rc, 0);
  const int32_t f = nameOffset("f");
  struct TargetCase {
    const char *text;
    Words words;
    int32_t rc;
    int32_t lastVar;
    int32_t pos;
  } cases[] = {
      {"v(1)", {109, V, 2, 113, 1, 0}, 0, 0, 4},
      {"s.f", {109, S, 98, W(f), 112}, 0, 0, 3},
      {"x", {88, X}, 0, 0, 1},
      {"x,a", {88, X}, 202, 0, 1},
      {"v(1,:)]", {109, V, 2, 113, 2, 2}, 202, 0, 6},
      {"v{2}", {109, V, 13, 2, 101, 1, 0, 112}, 0, 0, 4},
  };
  for (const TargetCase &c : cases) {
    const Result r = compile(c.text, target);
    EXPECT_EQ(r.rc, c.rc) << c.text;
    EXPECT_EQ(r.words, c.words) << c.text;
    EXPECT_EQ(r.lastVar, c.lastVar) << c.text;
    EXPECT_EQ(r.pos, c.pos) << c.text;
  }
}

TEST_F(ExprTest, LastVariableInstructionMarksPlainLoadsAtDepthZero) {
  EXPECT_EQ(compile("x").lastVar, 0);
  EXPECT_EQ(compile("a+x").lastVar, -1);
  EXPECT_EQ(compile("(x)").lastVar, -1);
  ctx->optimizationLevel = 4;
  EXPECT_EQ(compile("x").lastVar, 0);
}

// ---- Calls
// ----------------------------------------------------------------------------------------

TEST_F(ExprTest, BuiltinCallsGetTheirCountWords) {
  Options two{};
  two.nOut = 2;
  Options shown{};
  shown.valueWanted = true;
  const Case cases[] = {
      {"sin(a)", {88, A, 151}, {}, shown},
      {"zeros(2,3)", {13, 2, 13, 3, 77, 2}, {}, shown},
      {"size(x)", {88, X, 70, 1, 2}, {}, two},
      {"size(x)+1", {88, X, 70, 1, 1, 2, 233}, {}, shown},
      {"sort(x)", {88, X, 133, 1, W(-1)}, {}, shown},
      {"sort(x)", {88, X, 133, 1, 0}, {}, {}},
      {"pi", {4}, {}, shown},
      {"lasterr", {326, 1}, {}, {}},
      {"lasterr", {326, 2}, {}, two},
      {"clc", {59, 0}, {}, shown},
      {"disp(a)", {88, A, 40}, {}, {}},
      {"true", {11, 0}, {}, {}},
      {"rand()", {80, 0}, {}, {}},
      {"sqrt(-1)", {2, 119, 177}, {3}, {}},
      {"int8(3)", {13, 3, 205}, {19, 3}, {}},
      {"2*i", {13, 2, 3, 235}, {14, 2}, {}},
  };
  for (const Case &c : cases) expectCases(this, {c});
  ASSERT_EQ(compile("size(x)", two).nValues, 2);
  ASSERT_EQ(compile("disp(a)").nValues, 0);
}

TEST_F(ExprTest, UserCallsAndCallsByName) {
  const int32_t f = userFunction("f");
  Options shown{};
  shown.valueWanted = true;
  Options two{};
  two.nOut = 2;
  const Case cases[] = {
      {"f(1,2)", {2, 13, 2, 318, W(f), 2, W(-1)}, {}, shown},
      {"f(1,2)", {2, 13, 2, 318, W(f), 2, 0}, {}, {}},
      {"f(1)+f", {2, 318, W(f), 1, 1, 318, W(f), 0, 1, 233}, {}, {}},
      {"f()", {318, W(f), 0, 2}, {}, two},
      {"f", {318, W(f), 0, W(-1)}, {}, shown},
      {"1+lasterr", {2, 326, 1, 233}, {}, shown},
      {"f(c{:})", cat({{108, C, 101, 1, 1, 110}, str("f"), {320, 2, W(-1)}}), {}, shown},
      {"f(s.a)", cat({{108, S, 98, 0, 110}, str("f"), {320, 2, W(-1)}}), {}, shown},
      {"sin(c{1})+1", cat({{108, C, 2, 101, 1, 0, 110}, str("sin"), {320, 2, 1, 2, 233}}), {}, {}},
      {"feval(c{:})", {108, C, 101, 1, 1, 110, 60, 320, 2, 0}, {}, {}},
      {"Inf(c{:})", cat({{108, C, 101, 1, 1, 110}, str("inf"), {320, 2, 0}}), {}, {}},
      {"f(x{1},2)", cat({{108, X, 2, 101, 1, 0, 110, 13, 2}, str("f"), {320, 3, 0}}), {}, {}},
  };
  for (Case c : cases) {
    if (std::string(c.text) == "f(s.a)") { // the field's offset is known after a first compile
      ASSERT_EQ(compile(c.text).rc, 0);
      c.level1[3] = W(nameOffset("a"));
    }
    expectCases(this, {c});
  }
  EXPECT_EQ(KRNRecordAt(ctx, f)->code, -1) << "a called function is marked as referenced";
  EXPECT_EQ(compile("f(1)", two).nValues, 2);
  EXPECT_EQ(compile("f(1)", shown).nValues, 1);
  EXPECT_EQ(compile("f(1)").nValues, 0);
}

TEST_F(ExprTest, FoldingMakesOneLiteralOfAFunctionOfADouble) {
  const double x = 0.5;
  Words level1{0, 0, 0, 15, 0, 0, 0, 0, 151};
  std::memcpy(&level1[4], &x, sizeof x);
  const double y = std::sin(0.5);
  Words level4{0, 0, 0, 15, 0, 0, 0, 0};
  std::memcpy(&level4[4], &y, sizeof y);
  expectCases(this, {{"sin(0.5)", level1, level4}});
}

TEST_F(ExprTest, AJumpThatDoesNotFitIsAnOverflowNotATruncation) {
  const std::string part = "'" + std::string(30000, 'z') + "'";
  Options big{};
  big.capacity = 1 << 17;
  EXPECT_EQ(compile("c?[" + part + "," + part + "," + part + "]:b", big).rc, 180);
  EXPECT_EQ(compile("c||[" + part + "," + part + "," + part + "]", big).rc, 180);
  EXPECT_EQ(compile("c?[" + part + "]:b", big).rc, 0);
}

TEST_F(ExprTest, FevalThroughParenthesesOfAValue) {
  Options shown{};
  shown.valueWanted = true;
  expectCases(this, {{"x()", {108, X, 110, 301, 1, W(-1)}, {}, shown},
                     {"x()+1", {108, X, 110, 301, 1, 1, 2, 233}, {}, shown}});
}

TEST_F(ExprTest, ExtensionCalls) {
  addTable({fnRecord("ext", 1, 2, 0, 1), fnRecord("typed", 0, 0, 1, 1, 3),
            fnRecord("any", 0, 64, 0, 64)});
  Options shown{};
  shown.valueWanted = true;
  const Case cases[] = {
      {"ext(a)", {88, A, 334, 1, W(-1)}, {}, shown},
      {"ext(a,b)+1", {88, A, 88, B, 334, 2, 1, 2, 233}, {}, {}},
      {"typed", {335, 0, 1}, {}, shown},
      {"any(1,2,3)", {2, 13, 2, 13, 3, 336, 3, 0}, {}, {}},
  };
  for (const Case &c : cases) expectCases(this, {c});
  EXPECT_EQ(compile("ext(1,2,3)").rc, 186) << "too many inputs and no user function";
  EXPECT_EQ(compile("ext").rc, 186) << "written without parentheses it takes no inputs";
}

TEST_F(ExprTest, AnExtensionRefusingTheCountsFallsBackToAUserFunction) {
  addTable({fnRecord("g", 1, 1, 1, 1)});
  int32_t method = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", 1, "K", 1, 0, 0, 0, 0, &method), 0);
  const Result r = compile("g(1,2)");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.words, (Words{2, 13, 2, 318, W(method), 2, 0}));
}

TEST_F(ExprTest, APositiveIdExtensionLosesToABuiltin) {
  addTable({fnRecord("sin", 1, 1, 1, 1, 4), fnRecord("only", 0, 0, 1, 1, 4)});
  EXPECT_EQ(compile("sin(1)").words, (Words{2, 151}));
  EXPECT_EQ(compile("only").words, (Words{335, 0, 1}));
}

TEST_F(ExprTest, UndefinedNamesBecomeNewFunctionRecordsWhenAsked) {
  Options define{};
  define.defineUndefined = true;
  const int32_t before = ctx->functionCount;
  const Result r = compile("newfn(1)", define);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(ctx->functionCount, before + 1);
  const KRNFunctionRecord *rec = KRNRecordAt(ctx, before);
  EXPECT_EQ(rec->info, 0u);
  EXPECT_EQ(rec->code, -1);
  EXPECT_EQ(rec->owner, 0);
  EXPECT_EQ(r.words, (Words{2, 318, W(before), 1, 0}));
  EXPECT_EQ(compile("newfn").rc, 0) << "now a known function";
}

TEST_F(ExprTest, FunctionReferencesAndAnonymousFunctions) {
  userFunction("f");
  expectCases(this,
              {
                  {"@sin", cat({str("sin"), {305, 0}}), {}},
                  {"@(x)x+a", cat({str("x+a"), str("x"), str("a"), {88, A, 285, 2, 303, 3}}), {}},
                  {"@()1", cat({str("1"), {303, 1}}), {}},
                  {"@(p,q)p*q", cat({str("p*q"), str("p"), str("q"), {303, 3}}), {}},
                  {"@(p)size(p)", cat({str("size(p)"), str("p"), {11, 0, 303, 3}}), {}},
                  {"@(p)f(p)", cat({str("f(p)"), str("p"), {11, 0, 303, 3}}), {}},
                  {"@(p)unknownfn(p)+b",
                   cat({str("unknownfn(p)+b"), str("p"), str("b"), {88, B, 285, 2, 303, 3}}),
                   {}},
                  {"{@(p)p,a}", cat({str("p"), str("p"), {303, 2, 88, A, 64, 2}}), {}},
                  {"@(p)@(q)p+q+b",
                   cat({str("@(q)p+q+b"), str("p"), str("b"), {88, B, 285, 2, 303, 3}}),
                   {}},
              });
}

TEST_F(ExprTest, AnonymousParametersShadowNothingOutside) {
  // "x" is a visible variable and a parameter: it is not captured.
  const Result r = compile("@(x)x+a");
  EXPECT_EQ(r.words, cat({str("x+a"), str("x"), str("a"), {88, A, 285, 2, 303, 3}}));
}

TEST_F(ExprTest, AssertionsAreDiscardedWhenAsked) {
  ctx->optimizationFlag = 1;
  Result r = compile("assert(x,'m')");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.words.empty());
  EXPECT_EQ(r.nValues, 0);
  ctx->optimizationFlag = 0;
  r = compile("assert(x)");
  EXPECT_EQ(r.words, (Words{88, X, 331, 1}));
}

// ---- Errors
// ---------------------------------------------------------------------------------------

TEST_F(ExprTest, ErrorCodes) {
  Options two{};
  two.nOut = 2;
  Options tiny{};
  tiny.capacity = 3;
  const std::string longName(33, 'n');
  struct ErrorCase {
    std::string text;
    int32_t rc;
    Options options;
  } cases[] = {
      {"[1,2,3]", 6, tiny},
      {"a(1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,:)", 29, {}},
      {"1+", 161, {}},
      {"(1", 161, {}},
      {"sin(1", 161, {}},
      {"@(x)", 207, {}},
      {"(1,2)", 166, {}},
      {"(1;2)", 167, {}},
      {"[1)", 168, {}},
      {"[1,]", 169, {}},
      {"(1]", 169, {}},
      {"{1,}", 170, {}},
      {"(1}", 170, {}},
      {":", 171, {}},
      {"1+:", 171, {}},
      {"a(:", 171, {}},
      {"1=2", 174, {}},
      {"#", 174, {}},
      {"end", 175, {}},
      {"beginning+1", 176, {}},
      {"matrixrow", 177, {}},
      {"matrixcol", 178, {}},
      {"x(1,matrixrow)", 179, {}},
      {"x(matrixcol,1)", 179, {}},
      {"sin(1,2)", 186, {}},
      {"c?a", 186, {}},
      {"disp", 186, {}},
      {"1+disp(1)", 187, {}},
      {"sin(1)", 187, two},
      {"1", 187, two},
      {"nosuch", 201, {}},
      {"1)", 202, {}},
      {"1,2", 202, {}},
      {"1]", 202, {}},
      {"1}", 202, {}},
      {longName, 205, {}},
      {"s." + longName, 205, {}},
      {"@1", 206, {}},
      {"@", 206, {}},
      {"@(x", 207, {}},
      {"'abc", 164, {}},
      {"'\\q'", 165, {}},
      {"1int7", 173, {}},
  };
  for (const ErrorCase &c : cases) {
    for (Setting setting : kSettings)
      EXPECT_EQ(compileAt(c.text, setting, c.options).rc, c.rc) << c.text;
  }
}

TEST_F(ExprTest, ErrorMessagesNameWhatFailed) {
  EXPECT_EQ(compile("nosuch+1").rc, 201);
  EXPECT_EQ(message(), "Unknown variable or function 'nosuch'");
  EXPECT_EQ(compile("sin(1,2)").rc, 186);
  EXPECT_EQ(message(), "Wrong number of input arguments (2) for function 'sin'");
  Options two{};
  two.nOut = 2;
  EXPECT_EQ(compile("1", two).rc, 187);
  EXPECT_EQ(message(), "Wrong number of output arguments");
  EXPECT_EQ(compile("sin(1)", two).rc, 187);
  EXPECT_EQ(message(), "Wrong number of output arguments (2) for function 'sin'");
  EXPECT_EQ(compile("@#").rc, 206);
  EXPECT_EQ(message(), "Bad function reference '#'");
  EXPECT_EQ(compile("n" + std::string(40, 'x')).rc, 205);
  EXPECT_EQ(message(), "Name too long 'n" + std::string(40, 'x') + "'");
  EXPECT_EQ(compile("a $").rc, 174);
  EXPECT_NE(message().find("Unrecognized token"), std::string::npos);
}

TEST_F(ExprTest, DeepNestingFailsWithAFullOperatorStack) {
  for (const std::string &text :
       {std::string(100000, '(') + "1" + std::string(100000, ')'), std::string(100000, '-') + "1",
        std::string(100000, '[') + "1" + std::string(100000, ']'),
        "@(p)" + std::string(100000, '{') + "1" + std::string(100000, '}')})
    EXPECT_EQ(compile(text).rc, 181) << text.substr(0, 4);
  const std::string nested = std::string(60, '(') + "1" + std::string(60, ')');
  EXPECT_EQ(compile(nested).words, (Words{2})) << "nesting within the room compiles";
}

TEST_F(ExprTest, FullFunctionTableWhileCompilingInPlace) {
  // Code written in place in the code area: the table must not grow under it.
  ctx->maxFunctions = ctx->functionCount;
  KRNBytecode *code = ctx->codeBase + ctx->codeTop;
  std::vector<KRNCompileEntry> ops(16);
  uint32_t length = 0;
  int32_t pos = 0;
  const char text[] = "undefinedfn(1)";
  EXPECT_EQ(CompileExpr(ctx, 0, text, &pos, sizeof text - 1, ops.data(), 16, code, 64, &length, 0,
                        0, 1, names.data(), varCount, nullptr, nullptr, 0),
            198);
}

TEST_F(ExprTest, ArbitraryTextCompilesOrFailsCleanly) {
  // Fragments that exercise every bracket, operator and keyword path in random order.
  static const char *const kFragments[] = {
      "(",     ")",      "[",         "]",    "{",     "}", ",",   ";",       ":",
      "@(",    "@",      "x",         "a",    "c",     "f", "sin", "end",     "matrixrow",
      "1",     "2.5",    "'s'",       "'",    ".'",    "+", "-",   "~",       "*",
      "^",     "==",     "&&",        "||",   "?",     ".", ".f",  ".(",      "size",
      "feval", "assert", "beginning", "0x1F", "3int8", "#", "\\",  "newname", "ext"};
  userFunction("f");
  addTable({fnRecord("ext", 1, 2, 0, 1)});
  ctx->optimizationFlag = 1;
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const size_t count = sizeof kFragments / sizeof kFragments[0];
  for (int i = 0; i < 6000; ++i) {
    std::string text;
    const int fragments = 1 + static_cast<int>(next() % 12);
    for (int k = 0; k < fragments; ++k) text += kFragments[next() % count];
    Options o{};
    o.nOut = static_cast<int32_t>(next() % 3);
    o.valueWanted = next() % 2;
    o.target = next() % 5 == 0;
    o.defineUndefined = next() % 4 == 0;
    o.capacity = 8 + next() % 64;
    o.room = 1 + static_cast<int32_t>(next() % 12);
    ctx->optimizationLevel = next() % 2 ? 4 : 1;
    const Result r = compile(text, o);
    EXPECT_LE(r.words.size(), o.capacity) << text;
    EXPECT_GE(r.pos, 0) << text;
    EXPECT_LE(r.pos, static_cast<int32_t>(text.size())) << text;
  }
}

TEST_F(ExprTest, CountArgumentsSkipsNestedBracketsAndStrings) {
  struct {
    const char *text;
    int32_t count;
  } cases[] = {{")", 1},     {"1,2)", 2},      {"f(1,2),[3,4],'a,b')", 3},
               {"a',b)", 2}, {"'\\',',1)", 2}, {"x(1,2))", 1}};
  for (const auto &c : cases)
    EXPECT_EQ(CountArguments(c.text, static_cast<int32_t>(std::strlen(c.text)), 0), c.count)
        << c.text;
}

} // namespace
