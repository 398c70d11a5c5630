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
#include "tests/compiler/bytecode_text.h"
#include "tests/runtime/hook_fixture.h"

namespace {

using bytecodetext::NamedValues;
using bytecodetext::sameCode;
using Words = bytecodetext::Words;

// Stub body for every extension record made here; the tests only compile, so it is never expected
// to run and returns 0.
int32_t noFunction(KRNContext *, int32_t, int32_t, void *) { return 0; }

// Builds an extension record through hookRecord with minIn and the given number (0 unless passed),
// then overwrites the input maximum and both output bounds. For example, fnRecord("ext", 1, 2, 0,
// 1) accepts one or two inputs and zero or one outputs.
KRNXFnStruct fnRecord(const char *name, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                      uint8_t maxOut, int32_t number = 0) {
  KRNXFnStruct r = hookRecord(name, noFunction, nullptr, minIn, number);
  r.maxNargin = maxIn;
  r.minNargout = minOut;
  r.maxNargout = maxOut;
  return r;
}

// Visible variables: a b x c v s (indices 0..5), named $a ... $s in expected code.
const NamedValues kVariables = {{"a", 0}, {"b", 1}, {"x", 2}, {"c", 3}, {"v", 4}, {"s", 5}};

// Per-compile arguments forwarded unchanged to CompileExpr. The defaults are no requested outputs,
// no shown value, no target, 4096 code words and 64 operator-stack entries.
struct Options {
  int32_t nOut = 0;
  bool valueWanted = false;
  bool defineUndefined = false;
  bool target = false;
  // Code capacity passed to CompileExpr; compile sizes its buffer from it.
  uint32_t capacity = 4096;
  // Operator-stack entries the compiler may use; DeepNestingFailsWithAFullOperatorStack shows 60
  // nested parentheses fit in the default 64.
  int32_t room = 64;
};

// Everything a test checks after one CompileExpr call: the return code, the words written up to
// the reported length, and the three out-values.
struct Result {
  int32_t rc;
  Words words;
  int32_t nValues;
  int32_t lastVar;
  // Position in the text where compilation stopped; AssignmentTargets checks it against the
  // offending character.
  int32_t pos;
};

// The two configurations every table case runs in: (optimisation level, debugging information).
struct Setting {
  int32_t level;
  uint8_t debug;
};
// Each table case is run in all four pairs: levels 1 and 4, each with debugging information off
// and on.
constexpr Setting kSettings[] = {{1, 0}, {1, 1}, {4, 0}, {4, 1}};

// Fixture that owns the packed variable-name table handed to CompileExpr and wraps the call so
// each test states only text and options.
class ExprTest : public HookTest {
protected:
  // Names packed in 32-byte zero-filled slots, one per variable, in declaration order.
  std::vector<char> names;
  uint32_t varCount = 0;

  // The error table is added before any compile so that failures have text for message(). The six
  // variables are declared in kVariables order, so slot k matches index k.
  void SetUp() override {
    addErrorTable();
    for (const char *n : {"a", "b", "x", "c", "v", "s"}) variable(n);
  }
  // Grows the table by one zeroed 32-byte slot and copies the name without its terminator; the
  // zero fill ends shorter names.
  void variable(const char *name) {
    names.resize(names.size() + 32, 0);
    std::memcpy(names.data() + 32 * varCount, name, std::strlen(name));
    ++varCount;
  }
  // Registers a user function with no extra header data and returns the index
  // AddUserFunctionHeader reports, or -1 if it reports none. A nonzero return fails the test but
  // still returns.
  int32_t userFunction(const char *name) {
    int32_t index = -1;
    EXPECT_EQ(AddUserFunctionHeader(ctx, name, static_cast<int32_t>(std::strlen(name)), nullptr, 0,
                                    0, 0, 0, 0, &index),
              0);
    return index;
  }
  // Looks up a name's offset in the context's name table; field names become findable only after
  // some compile has used them.
  int32_t nameOffset(const char *text) {
    return KRNFindName(ctx, text, static_cast<int32_t>(std::strlen(text)));
  }
  // Makes the last error current and copies its text, giving an empty string when no text comes
  // back.
  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }

  // Runs one CompileExpr over the whole text from position 0 and copies out the words written.
  Result compile(const std::string &text, const Options &o = {}) {
    // The buffer is made of 64-bit elements so the code starts 8-byte aligned, which the padded
    // double literals rely on. capacity/4+2 elements give 2*capacity+16 bytes; for 4096 that is
    // 1026 elements.
    std::vector<uint64_t> buffer(o.capacity / 4 + 2, 0);
    KRNBytecode *code = reinterpret_cast<KRNBytecode *>(buffer.data());
    // One more operator entry is allocated than the room passed.
    std::vector<KRNCompileEntry> ops(static_cast<size_t>(o.room) + 1);
    uint32_t length = 0;
    // nValues and lastVar start at -7 so a test can tell whether the compiler wrote them.
    int32_t pos = 0, nValues = -7, lastVar = -7;
    const int32_t rc =
        CompileExpr(ctx, 0, text.data(), &pos, static_cast<int32_t>(text.size()), ops.data(),
                    o.room, code, o.capacity, &length, o.nOut, o.valueWanted, o.defineUndefined,
                    names.data(), varCount, &nValues, &lastVar, o.target);
    return {rc, Words(code, code + length), nValues, lastVar, pos};
  }

public:
  // The level and debug flag are stored on the context and stay there. A later plain compile in
  // the same test, after expectCases, runs at level 4 with debugging information, the last entry
  // of kSettings.
  Result compileAt(const std::string &text, Setting setting, const Options &o = {}) {
    ctx->optimizationLevel = setting.level;
    ctx->debuggingInfo = setting.debug;
    return compile(text, o);
  }
};

// The variables' names and the given ones, for expected code.
NamedValues named(const NamedValues &more = {}) {
  NamedValues all = kVariables;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// A table row: source text, expected words at level 1, optionally different words at level 4, and
// the options to compile with.
struct Case {
  const char *text;
  const char *level1;
  const char *level4; // null: as at level 1
  Options options{};
};

// Every case is compiled in all four settings and must succeed. It is compared with level4 only
// when the level is at least 4 and level4 is given, and otherwise with level1.
void expectCases(ExprTest *t, const std::vector<Case> &cases, const NamedValues &more = {}) {
  for (const Case &c : cases) {
    for (Setting setting : kSettings) {
      const Result r = t->compileAt(c.text, setting, c.options);
      const char *expected = setting.level >= 4 && c.level4 ? c.level4 : c.level1;
      EXPECT_EQ(r.rc, 0) << c.text << " at level " << setting.level;
      EXPECT_TRUE(sameCode(r.words, expected, named(more)))
          << c.text << " at level " << setting.level << ", debug " << int(setting.debug);
    }
  }
}

// ---- Operators and precedence -------------------------------------------------------------------

TEST_F(ExprTest, OperatorPrecedence) {
  // The expected orders show binding. In 1+2*3, mtimes precedes plus. In -2^2, mpower comes before
  // uminus. In ~a==b, not is applied after eq. a-b-c and a^b^c group to the left. At level 4 a
  // negated literal folds: 2^-1 gives RealWord -1, and --x becomes a single uplus.
  expectCases(
      this, {
                {"1+2*3", "PushOne; RealWord 2; RealWord 3; mtimes; plus", {}},
                {"2^-1", "RealWord 2; PushOne; uminus; mpower", "RealWord 2; RealWord -1; mpower"},
                {"-2^2", "RealWord 2; RealWord 2; mpower; uminus", {}},
                {"~a==b", "LoadVar $a; LoadVar $b; eq; not", {}},
                {"a-b-c", "LoadVar $a; LoadVar $b; minus; LoadVar $c; minus", {}},
                {"a^b^c", "LoadVar $a; LoadVar $b; mpower; LoadVar $c; mpower", {}},
                {"a'*b.'", "LoadVar $a; ctranspose; LoadVar $b; transpose; mtimes", {}},
                {"a<=b&b~=c|~a",
                 "LoadVar $a; LoadVar $b; le; LoadVar $b; LoadVar $c; ne; and; LoadVar $a; not; or",
                 {}},
                {"a===b", "LoadVar $a; LoadVar $b; same", {}},
                {"a~==b", "LoadVar $a; LoadVar $b; unsame", {}},
                {"a.*b./c.\\a",
                 "LoadVar $a; LoadVar $b; times; LoadVar $c; rdivide; LoadVar $a; ldivide",
                 {}},
                {"a\\b", "LoadVar $a; LoadVar $b; mldivide", {}},
                {"--x", "LoadVar $x; uminus; uminus", "LoadVar $x; uplus"},
                {"-5", "RealWord 5; uminus", "RealWord -5"},
                {"(a+b)*c", "LoadVar $a; LoadVar $b; plus; LoadVar $c; mtimes", {}},
            });
}

TEST_F(ExprTest, ShortCircuitAndConditional) {
  // Jump operands count the words skipped, with LoadVar, RealWord and colon taking two words each
  // and PushOne taking one. In a||b&&c, OrElse 6 skips LoadVar $b, AndThen 2 and LoadVar $c
  // (2+2+2). In c?a:1:2, Jump 5 skips PushOne, RealWord 2 and colon 2 (1+2+2), so the else branch
  // is the range 1:2.
  expectCases(this, {
                        {"a||b", "LoadVar $a; OrElse 2; LoadVar $b", {}},
                        {"a&&b", "LoadVar $a; AndThen 2; LoadVar $b", {}},
                        {"a||b&&c", "LoadVar $a; OrElse 6; LoadVar $b; AndThen 2; LoadVar $c", {}},
                        {"c?a:b", "LoadVar $c; JumpIfFalse 4; LoadVar $a; Jump 2; LoadVar $b", {}},
                        {"c?a:1:2",
                         "LoadVar $c; JumpIfFalse 4; LoadVar $a; Jump 5; PushOne; RealWord 2; "
                         "colon 2",
                         {}},
                    });
}

TEST_F(ExprTest, RangesTakeTwoOrThreeOperandsAndChainOnTheResult) {
  // A range takes at most three operands: 1:2:3:4 builds colon 3 from 1:2:3 and then joins that
  // result with 4 by colon 2. In a+1:b the plus is emitted before the colon.
  expectCases(this, {
                        {"1:a", "PushOne; LoadVar $a; colon 2", {}},
                        {"1:2:a", "PushOne; RealWord 2; LoadVar $a; colon 3", {}},
                        {"1:2:3:4",
                         "PushOne; RealWord 2; RealWord 3; colon 3; RealWord 4; colon 2",
                         {}},
                        {"a+1:b", "LoadVar $a; PushOne; plus; LoadVar $b; colon 2", {}},
                    });
}

TEST_F(ExprTest, AUserFunctionNamedLikeAnOperatorTakesItOver) {
  // Once a user function named plus exists, the + operator compiles to CallUser with two inputs
  // and one output instead of the built-in word.
  const int32_t plus = userFunction("plus");
  expectCases(this, {{"1+2", "PushOne; RealWord 2; CallUser $plus 2 1", {}}}, {{"plus", plus}});
  // A user's vertcat gets the rows of a bracket two at a time, as it takes them.
  const int32_t vertcat = userFunction("vertcat");
  expectCases(this, {{"[a;b;c]",
                      "LoadVar $a; horzcat 1; LoadVar $b; horzcat 1; CallUser $vertcat 2 1; "
                      "LoadVar $c; horzcat 1; CallUser $vertcat 2 1",
                      {}}},
              {{"vertcat", vertcat}});
}

// Only a vertcat preceded two words earlier by a horzcat counts as a join, so operand words that
// happen to equal the opcode are ignored. With KRNMaxBracketRows+2 rows, the first join takes
// KRNMaxBracketRows rows and the second takes its result plus the last two rows, giving 3.
TEST_F(ExprTest, ALongColumnIsJoinedInSteps) {
  // One join takes the most rows a built-in call takes; the next one starts from its result.
  std::string text = "[";
  const int32_t rows = KRNMaxBracketRows + 2;
  for (int32_t k = 0; k < rows; ++k) text += k == 0 ? "1" : ";1";
  text += "]";
  // Each row needs several words, so the capacity grows with the row count.
  const Result r = compile(text, Options{.capacity = 8 * rows + 64});
  ASSERT_EQ(r.rc, 0);
  std::vector<uint16_t> joins;
  for (size_t k = 0; k + 1 < r.words.size(); ++k)
    if (r.words[k] == KRNOpVertcat && (k < 2 || r.words[k - 2] == KRNOpHorzcat))
      joins.push_back(r.words[k + 1]);
  EXPECT_EQ(joins, (std::vector<uint16_t>{KRNMaxBracketRows, 3}));
}

TEST_F(ExprTest, AnExtensionFunctionCanPerformAnOperator) {
  // Both records are named mtimes. The expected word names the second record, the one whose number
  // is left at zero.
  addTable({fnRecord("mtimes", 2, 2, 1, 1, 5), fnRecord("mtimes", 2, 2, 1, 1)});
  expectCases(this, {{"a*b", "LoadVar $a; LoadVar $b; ExtensionBase+2 2 1", {}}});
}

// ---- Matrices and cells
// ---------------------------------------------------------------------------

TEST_F(ExprTest, MatricesAndCells) {
  // A single-row bracket still gets horzcat 1 per row, and a nested bracket becomes one element of
  // the outer row. [] compiles to EmptyArray and {} to CellRow 0.
  expectCases(this, {
                        {"[1,2;3,4]",
                         "PushOne; RealWord 2; horzcat 2; RealWord 3; RealWord 4; horzcat 2; "
                         "vertcat 2",
                         {}},
                        // The rows of a bracket are joined at once, not two at a time.
                        {"[1;2;3]",
                         "PushOne; horzcat 1; RealWord 2; horzcat 1; RealWord 3; horzcat 1; "
                         "vertcat 3",
                         {}},
                        {"{a;b;c}",
                         "LoadVar $a; CellRow 1; LoadVar $b; CellRow 1; LoadVar $c; CellRow 1; "
                         "vertcat 3",
                         {}},
                        {"[[1;2];3]",
                         "PushOne; horzcat 1; RealWord 2; horzcat 1; vertcat 2; horzcat 1; "
                         "RealWord 3; horzcat 1; vertcat 2",
                         {}},
                        {"[]", "EmptyArray", {}},
                        {"{}", "CellRow 0", {}},
                        {"{1,'a'}", "PushOne; ByteString 'a'; CellRow 2", {}},
                        {"{a;b}", "LoadVar $a; CellRow 1; LoadVar $b; CellRow 1; vertcat 2", {}},
                        {"[[],a]", "EmptyArray; LoadVar $a; horzcat 2", {}},
                    });
}

// ---- Variables, indices and fields
// ----------------------------------------------------------------

TEST_F(ExprTest, IndicesAndFields) {
  // shown is nOut 0 with the value wanted. The last RefIndex word is -1 when shown, 0 when silent,
  // and 1 when the result feeds a larger expression, as in x(1,end)+1 and inside c{x(end)}.
  const Options shown{0, true};
  const Options silent{};
  Case cases[] = {
      {"a(:,1)", "RefRead $a; PushOne; RefIndex 2 1 -1", {}, shown},
      {"a(:,1)", "RefRead $a; PushOne; RefIndex 2 1 0", {}, silent},
      {"x(end)", "RefRead $x; IndexEnd 0 1 1; RefIndex 1 0 -1", {}, shown},
      {"x(1,end)+1",
       "RefRead $x; PushOne; IndexEnd 1 2 2; RefIndex 2 0 1; PushOne; plus",
       {},
       shown},
      {"x(beginning,matrixcol)",
       "RefRead $x; IndexBeginning 0 1 2; IndexMatrixCol 1 2 2; RefIndex 2 0 0",
       {},
       silent},
      {"x{1}", "RefRead $x; PushOne; BraceIndex 1 0; RefValue", {}, silent},
      {"c{:}", "RefRead $c; BraceIndex 1 1; RefValue", {}, silent},
      {"(a)(2)", "LoadVar $a; RealWord 2; IndexValue 1 0 0", {}, silent},
      {"x(2:end)", "RefRead $x; RealWord 2; IndexEnd 1 1 1; colon 2; RefIndex 1 0 0", {}, silent},
      {"x(a+end)", "RefRead $x; LoadVar $a; IndexEnd 1 1 1; plus; RefIndex 1 0 0", {}, silent},
      {"x(:,end)", "RefRead $x; IndexEnd 0 2 2; RefIndex 2 1 0", {}, silent},
      {"c{x(end)}",
       "RefRead $c; RefRead $x; IndexEnd 0 1 1; RefIndex 1 0 1; BraceIndex 1 0; RefValue",
       {},
       silent},
      {"x(1)(2)", "RefRead $x; PushOne; RefIndex 1 0 1; RealWord 2; IndexValue 1 0 0", {}, silent},
  };
  // The cases sit in a plain array, so each one is handed to expectCases as a one-element list.
  for (const Case &c : cases) expectCases(this, {c});
}

TEST_F(ExprTest, FieldsUseTheNameTable) {
  // Compiling s.f first puts f in the name table. The test requires a nonzero offset before using
  // it as $f.
  ASSERT_EQ(compile("s.f").rc, 0);
  const int32_t f = nameOffset("f");
  ASSERT_NE(f, 0);
  expectCases(this, {
                        {"s.f", "RefRead $s; Field $f; RefValue", {}},
                        {"s(2).f", "RefRead $s; RealWord 2; ElementField 1 0 $f; RefValue", {}},
                        {"s.(x)", "RefRead $s; LoadVar $x; FieldByValue; RefValue", {}},
                        {"s(1).(x)",
                         "RefRead $s; PushOne; LoadVar $x; ElementFieldByValue 1 0; RefValue",
                         {}},
                    },
              {{"f", f}});
}

// With target set, the same indexing and field syntax compiles to store forms (RefAssign,
// RefIndexStore, RefStore). A plain variable stays a LoadVar.
TEST_F(ExprTest, AssignmentTargets) {
  Options target{};
  target.target = true;
  ASSERT_EQ(compile("s.f").rc, 0);
  const int32_t f = nameOffset("f");
  struct TargetCase {
    const char *text;
    const char *words;
    int32_t rc;
    int32_t lastVar;
    int32_t pos;
  } cases[] = {
      {"v(1)", "RefAssign $v; PushOne; RefIndexStore 1 0", 0, 0, 4},
      {"s.f", "RefAssign $s; Field $f; RefStore", 0, 0, 3},
      {"x", "LoadVar $x", 0, 0, 1},
      {"x,a", "LoadVar $x", 202, 0, 1},
      {"v(1,:)]", "RefAssign $v; PushOne; RefIndexStore 2 2", 202, 0, 6},
      {"v{2}", "RefAssign $v; RealWord 2; BraceIndex 1 0; RefStore", 0, 0, 4},
  };
  // Failing targets still report the words written so far and where parsing stopped. In "v(1,:)]"
  // the code for v(1,:) is kept and pos is 6, the offset of the unmatched ].
  for (const TargetCase &c : cases) {
    const Result r = compile(c.text, target);
    EXPECT_EQ(r.rc, c.rc) << c.text;
    EXPECT_TRUE(sameCode(r.words, c.words, named({{"f", f}}))) << c.text;
    EXPECT_EQ(r.lastVar, c.lastVar) << c.text;
    EXPECT_EQ(r.pos, c.pos) << c.text;
  }
}

// lastVar is 0 only when the whole expression is a lone variable load. It is -1 for a sum and for
// a parenthesised variable, and level 4 does not change this.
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
  // two asks for two outputs and shown for a displayed value. Count words follow the same pattern
  // as indices: sort 1 -1 when shown and sort 1 0 when silent. size with two outputs is size 1 2,
  // and inside a sum it is size 1 1.
  Options two{};
  two.nOut = 2;
  Options shown{};
  shown.valueWanted = true;
  // At level 4 some built-in calls on literals fold into one literal word: sqrt(-1) becomes i,
  // int8(3) becomes Int8Word 3, and 2*i becomes ImagWord 2.
  const Case cases[] = {
      {"sin(a)", "LoadVar $a; sin", {}, shown},
      {"zeros(2,3)", "RealWord 2; RealWord 3; zeros 2", {}, shown},
      {"size(x)", "LoadVar $x; size 1 2", {}, two},
      {"size(x)+1", "LoadVar $x; size 1 1; PushOne; plus", {}, shown},
      {"sort(x)", "LoadVar $x; sort 1 -1", {}, shown},
      {"sort(x)", "LoadVar $x; sort 1 0", {}, {}},
      {"pi", "pi", {}, shown},
      {"lasterr", "lasterr 1", {}, {}},
      {"lasterr", "lasterr 2", {}, two},
      {"clc", "clc 0", {}, shown},
      {"disp(a)", "LoadVar $a; disp", {}, {}},
      {"true", "true 0", {}, {}},
      {"rand()", "rand 0", {}, {}},
      {"sqrt(-1)", "PushOne; uminus; sqrt", "i", {}},
      {"int8(3)", "RealWord 3; int8", "Int8Word 3", {}},
      {"2*i", "RealWord 2; i; mtimes", "ImagWord 2", {}},
  };
  for (const Case &c : cases) expectCases(this, {c});
  // nValues reports how many values the code leaves: 2 for size with two outputs and 0 for disp.
  ASSERT_EQ(compile("size(x)", two).nValues, 2);
  ASSERT_EQ(compile("disp(a)").nValues, 0);
}

TEST_F(ExprTest, UserCallsAndCallsByName) {
  const int32_t f = userFunction("f");
  Options shown{};
  shown.valueWanted = true;
  Options two{};
  two.nOut = 2;
  // Calls whose arguments contain a brace or field reference become CallByName. The function's
  // name is pushed last and counted among the inputs, so f(x{1},2) has count 3. feval pushes
  // EmptyArray in place of a name, and Inf is pushed as 'inf'.
  const Case cases[] = {
      {"f(1,2)", "PushOne; RealWord 2; CallUser $f 2 -1", {}, shown},
      {"f(1,2)", "PushOne; RealWord 2; CallUser $f 2 0", {}, {}},
      {"f(1)+f", "PushOne; CallUser $f 1 1; CallUser $f 0 1; plus", {}, {}},
      {"f()", "CallUser $f 0 2", {}, two},
      {"f", "CallUser $f 0 -1", {}, shown},
      {"1+lasterr", "PushOne; lasterr 1; plus", {}, shown},
      {"f(c{:})",
       "RefRead $c; BraceIndex 1 1; RefValue; ByteString 'f'; CallByName 2 -1",
       {},
       shown},
      {"f(s.a)", "RefRead $s; Field $a_field; RefValue; ByteString 'f'; CallByName 2 -1", {}, shown},
      {"sin(c{1})+1",
       "RefRead $c; PushOne; BraceIndex 1 0; RefValue; ByteString 'sin'; CallByName 2 1; PushOne; "
       "plus",
       {},
       {}},
      {"feval(c{:})", "RefRead $c; BraceIndex 1 1; RefValue; EmptyArray; CallByName 2 0", {}, {}},
      {"Inf(c{:})",
       "RefRead $c; BraceIndex 1 1; RefValue; ByteString 'inf'; CallByName 2 0",
       {},
       {}},
      {"f(x{1},2)",
       "RefRead $x; PushOne; BraceIndex 1 0; RefValue; RealWord 2; ByteString 'f'; CallByName 3 0",
       {},
       {}},
  };
  for (const Case &c : cases) {
    // The offset of field a is known after a first compile.
    if (std::string(c.text) == "f(s.a)") {
      ASSERT_EQ(compile(c.text).rc, 0);
    }
    // $a_field is looked up for every case, but only f(s.a) uses it, and it has been compiled once
    // by then.
    expectCases(this, {c}, {{"f", f}, {"a_field", nameOffset("a")}});
  }
  EXPECT_EQ(KRNRecordAt(ctx, f)->code, -1) << "a called function is marked as referenced";
  // The value count follows the options: 2 for two outputs, 1 for a shown value, 0 otherwise.
  EXPECT_EQ(compile("f(1)", two).nValues, 2);
  EXPECT_EQ(compile("f(1)", shown).nValues, 1);
  EXPECT_EQ(compile("f(1)").nValues, 0);
}

// At level 4 the call is evaluated at compile time. The expected literal is std::sin(0.5), passed
// in as $y.
TEST_F(ExprTest, FoldingMakesOneLiteralOfAFunctionOfADouble) {
  // The double literal is aligned to 8 bytes by padding before it.
  expectCases(this,
              {{"sin(0.5)", "Nop; Nop; Nop; RealDouble (0.5); sin",
                "Nop; Nop; Nop; RealDouble ($y)"}},
              {{"y", std::sin(0.5)}});
}

TEST_F(ExprTest, AJumpThatDoesNotFitIsAnOverflowNotATruncation) {
  // Each part is a 30000-character string literal, with its quotes making 30002 characters. Three
  // in a branch make the skipped code too long for a jump, whether the branch is conditional or
  // short-circuit, while one fits. The capacity is raised to 131072 so the words have room.
  const std::string part = "'" + std::string(30000, 'z') + "'";
  Options big{};
  big.capacity = 1 << 17;
  EXPECT_EQ(compile("c?[" + part + "," + part + "," + part + "]:b", big).rc, 180);
  EXPECT_EQ(compile("c||[" + part + "," + part + "," + part + "]", big).rc, 180);
  EXPECT_EQ(compile("c?[" + part + "]:b", big).rc, 0);
}

// Empty parentheses after a variable read its value and call it through feval, with one input and
// the usual output word.
TEST_F(ExprTest, FevalThroughParenthesesOfAValue) {
  Options shown{};
  shown.valueWanted = true;
  expectCases(this, {{"x()", "RefRead $x; RefValue; feval 1 -1", {}, shown},
                     {"x()+1", "RefRead $x; RefValue; feval 1 1; PushOne; plus", {}, shown}});
}

TEST_F(ExprTest, ExtensionCalls) {
  // ext takes one or two inputs and at most one output. typed takes none and returns one. any
  // takes up to 64 each way. ExtensionBase+k names the k-th record of the table.
  addTable({fnRecord("ext", 1, 2, 0, 1), fnRecord("typed", 0, 0, 1, 1, 3),
            fnRecord("any", 0, 64, 0, 64)});
  Options shown{};
  shown.valueWanted = true;
  const Case cases[] = {
      {"ext(a)", "LoadVar $a; ExtensionBase+1 1 -1", {}, shown},
      {"ext(a,b)+1", "LoadVar $a; LoadVar $b; ExtensionBase+1 2 1; PushOne; plus", {}, {}},
      {"typed", "ExtensionBase+2 0 1", {}, shown},
      {"any(1,2,3)", "PushOne; RealWord 2; RealWord 3; ExtensionBase+3 3 0", {}, {}},
  };
  for (const Case &c : cases) expectCases(this, {c});
  // Both counts fall outside ext's one to two inputs, and with no user function ext there is
  // nothing else to call, so both give 186.
  EXPECT_EQ(compile("ext(1,2,3)").rc, 186) << "too many inputs and no user function";
  EXPECT_EQ(compile("ext").rc, 186) << "written without parentheses it takes no inputs";
}

TEST_F(ExprTest, AnExtensionRefusingTheCountsFallsBackToAUserFunction) {
  // The extension g accepts exactly one input. The user function g is registered with the header
  // arguments as given.
  addTable({fnRecord("g", 1, 1, 1, 1)});
  int32_t method = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", 1, "K", 1, 0, 0, 0, 0, &method), 0);
  // Two inputs are refused by the extension, so the call goes to the user function's index with
  // two inputs.
  const Result r = compile("g(1,2)");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(sameCode(r.words, "PushOne; RealWord 2; CallUser $method 2 0", {{"method", method}}));
}

TEST_F(ExprTest, APositiveIdExtensionLosesToABuiltin) {
  // Both records carry number 4. sin stays the built-in opcode, while only, which has no built-in,
  // compiles to the second record.
  addTable({fnRecord("sin", 1, 1, 1, 1, 4), fnRecord("only", 0, 0, 1, 1, 4)});
  EXPECT_TRUE(sameCode(compile("sin(1)").words, "PushOne; sin"));
  EXPECT_TRUE(sameCode(compile("only").words, "ExtensionBase+2 0 1"));
}

// defineUndefined lets an unknown called name become a new function record at the end of the
// table. Its fields start zeroed, except code, which is -1. The call uses that new index.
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
  EXPECT_TRUE(sameCode(r.words, "PushOne; CallUser $before 1 0", {{"before", before}}));
  // The second compile is made without defineUndefined, so it succeeds only because the first
  // added the record.
  EXPECT_EQ(compile("newfn").rc, 0) << "now a known function";
}

TEST_F(ExprTest, FunctionReferencesAndAnonymousFunctions) {
  userFunction("f");
  // @sin pushes the name and FunctionRef 0. An anonymous function pushes its body text, its
  // parameter names and, if it uses an outside variable, that name and value joined by struct 2.
  // The inline count equals the values pushed. A body calling a function with no capture pushes
  // true 0 instead. A nested anonymous function stays inside the outer body text, and the outer
  // one captures b.
  expectCases(this,
              {
                  {"@sin", "ByteString 'sin'; FunctionRef 0", {}},
                  {"@(x)x+a",
                   "ByteString 'x+a'; ByteString 'x'; ByteString 'a'; LoadVar $a; struct 2; "
                   "inline 3",
                   {}},
                  {"@()1", "ByteString '1'; inline 1", {}},
                  {"@(p,q)p*q", "ByteString 'p*q'; ByteString 'p'; ByteString 'q'; inline 3", {}},
                  {"@(p)size(p)", "ByteString 'size(p)'; ByteString 'p'; true 0; inline 3", {}},
                  {"@(p)f(p)", "ByteString 'f(p)'; ByteString 'p'; true 0; inline 3", {}},
                  {"@(p)unknownfn(p)+b",
                   "ByteString 'unknownfn(p)+b'; ByteString 'p'; ByteString 'b'; LoadVar $b; "
                   "struct 2; inline 3",
                   {}},
                  {"{@(p)p,a}",
                   "ByteString 'p'; ByteString 'p'; inline 2; LoadVar $a; CellRow 2",
                   {}},
                  {"@(p)@(q)p+q+b",
                   "ByteString '@(q)p+q+b'; ByteString 'p'; ByteString 'b'; LoadVar $b; struct 2; "
                   "inline 3",
                   {}},
              });
}

TEST_F(ExprTest, AnonymousParametersShadowNothingOutside) {
  // "x" is a visible variable and a parameter: it is not captured.
  const Result r = compile("@(x)x+a");
  EXPECT_TRUE(sameCode(r.words,
                       "ByteString 'x+a'; ByteString 'x'; ByteString 'a'; LoadVar $a; struct 2; "
                       "inline 3",
                       kVariables));
}

// With optimizationFlag set, an assert call compiles to nothing and leaves no values. With it
// cleared, assert stays a built-in call with one input.
TEST_F(ExprTest, AssertionsAreDiscardedWhenAsked) {
  ctx->optimizationFlag = 1;
  Result r = compile("assert(x,'m')");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.words.empty());
  EXPECT_EQ(r.nValues, 0);
  ctx->optimizationFlag = 0;
  r = compile("assert(x)");
  EXPECT_TRUE(sameCode(r.words, "LoadVar $x; assert 1", kVariables));
}

// ---- Errors
// ---------------------------------------------------------------------------------------

TEST_F(ExprTest, ErrorCodes) {
  // tiny allows only 3 code words, so even [1,2,3] fails with 6. longName is 33 characters.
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
  // Each error must give the same code at all four settings.
  for (const ErrorCase &c : cases) {
    for (Setting setting : kSettings)
      EXPECT_EQ(compileAt(c.text, setting, c.options).rc, c.rc) << c.text;
  }
}

// Messages carry the offending name and, where relevant, the count that was refused.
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

// Each text nests 100000 levels of parentheses, unary minus, brackets, or braces inside an
// anonymous function, which is far beyond the default room of 64, so each gives 181. Sixty nested
// parentheses still fit and leave only the literal's word.
TEST_F(ExprTest, DeepNestingFailsWithAFullOperatorStack) {
  for (const std::string &text :
       {std::string(100000, '(') + "1" + std::string(100000, ')'), std::string(100000, '-') + "1",
        std::string(100000, '[') + "1" + std::string(100000, ']'),
        "@(p)" + std::string(100000, '{') + "1" + std::string(100000, '}')})
    EXPECT_EQ(compile(text).rc, 181) << text.substr(0, 4);
  const std::string nested = std::string(60, '(') + "1" + std::string(60, ')');
  EXPECT_TRUE(sameCode(compile(nested).words, "PushOne")) << "nesting within the room compiles";
}

TEST_F(ExprTest, FullFunctionTableWhileCompilingInPlace) {
  // Code written in place in the code area: the table must not grow under it.
  ctx->maxFunctions = ctx->functionCount;
  KRNBytecode *code = ctx->codeBase + ctx->codeTop;
  std::vector<KRNCompileEntry> ops(16);
  uint32_t length = 0;
  int32_t pos = 0;
  const char text[] = "undefinedfn(1)";
  // defineUndefined is 1 here, so the unknown name needs a new record that cannot be added, and
  // the call returns 198. Null is passed for both nValues and lastVar.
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
  // A fixed seed makes the 6000 texts the same on every run. next() is a linear congruential step
  // returning 15 bits, so values are 0 to 32767.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const size_t count = sizeof kFragments / sizeof kFragments[0];
  // Each text joins 1 to 12 random fragments and is compiled with random outputs, flags, a
  // capacity of 8 to 71 words, a room of 1 to 12 and level 1 or 4. The return code is not checked.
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
    // Whatever the outcome, the code written must stay within the capacity and the stop position
    // inside the text.
    EXPECT_LE(r.words.size(), o.capacity) << text;
    EXPECT_GE(r.pos, 0) << text;
    EXPECT_LE(r.pos, static_cast<int32_t>(text.size())) << text;
  }
}

// Arguments are counted from just after an opening parenthesis to its closing one. Commas inside
// nested calls, brackets and strings are skipped. x(1,2)) counts 1 because the first ) is nested,
// and ")" alone counts 1. In a',b) the quote after a is a transpose, not a string.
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
