// Tests of the statement compiler: statement splitting, function headers and default arguments,
// command syntax, keywords that skip or stop, expression mode, stripped names, and the errors of
// each with their codes and lines.
#include <string>

#include "tests/compiler/bytecode_text.h"
#include "tests/compiler/statement_test_support.h"

namespace {

using bytecodetext::sameCode;
using bytecodetext::Words;

// Each test begins with the second setting off; tests that turn it on get Line instructions in
// their code.
class StatementTest : public StatementCompilerTest {
protected:
  void SetUp() override {
    StatementCompilerTest::SetUp();
    settings(1, false);
  }

  // The words of text, compiled in a copy of the current workspace.
  std::string code(const std::string &text) {
    // Saving and restoring varCount drops the variables the compile registers, so successive calls
    // start from the same workspace.
    const uint32_t saved = varCount;
    CompileResult r = statements(text);
    varCount = saved;
    // Errors come back as text, so comparing two compiles also checks that both fail with the same
    // code.
    return r.rc == 0 ? wordList(r.words) : "error " + std::to_string(r.rc);
  }

  // Whether text, compiled in a copy of the current workspace, gives the words of expected.
  ::testing::AssertionResult compilesTo(const std::string &text, const char *expected) {
    const uint32_t saved = varCount;
    CompileResult r = statements(text);
    varCount = saved;
    if (r.rc != 0) return ::testing::AssertionFailure() << "error " << r.rc;
    return sameCode(r.words, expected);
  }

  std::string name(const std::vector<uint16_t> &header, int32_t v) {
    // A header is 4 words, then h[2] words, then 16 words of name per variable. Variable v's
    // 32-byte name slot therefore starts at word 4 + h[2] + 16·v, and strnlen stops at 32 bytes
    // when a name fills its slot.
    const char *entry = reinterpret_cast<const char *>(header.data() + 4 + header[2] + 16 * v);
    return std::string(entry, strnlen(entry, 32));
  }
};

TEST_F(StatementTest, EmptyTextAndSeparators) {
  EXPECT_TRUE(compilesTo("", "EndOfCode"));
  // Blanks, separators and a comment line compile to EndOfCode alone.
  EXPECT_TRUE(compilesTo(" ,; \n% comment\n", "EndOfCode"));
  vars({"a", "b"});
  EXPECT_TRUE(compilesTo("a = 1, b = 2;",
                         "PushOne; StoreVar 0; ShowVar 0; RealWord 2; StoreVar 1; EndOfCode"))
      << "the first shown, the second silent";
}

TEST_F(StatementTest, AssignmentsRegisterNewVariables) {
  vars({"x"});
  // Variables are numbered in order of first assignment after the existing x: y is 1, p and q are
  // 2 and 3, and s and c are 4 and 5, whether assigned by field, by brace or directly.
  CompileResult r = statements("y = 1; [p, q] = size(x); s.f = 2; c{2} = 3;");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.varCount, 6u);
  EXPECT_STREQ(names[1], "y");
  EXPECT_STREQ(names[2], "p");
  EXPECT_STREQ(names[3], "q");
  EXPECT_STREQ(names[4], "s");
  EXPECT_STREQ(names[5], "c");
  // The loop variable k gets slot 6. Offsets count from the end of each jump: Jump −6 returns to
  // ForRangeNext, and ForRangeNext 4 skips StoreVar and Jump to reach Drop.
  EXPECT_TRUE(compilesTo("for k = 1:2, end",
                         "PushOne; RealWord 2; ForRange 2; ForRangeNext 4; StoreVar 6; Jump -6; Drop; "
                         "EndOfCode"));
  // Only the last argument differs between these calls: with 1 the compile fails with 182, and
  // with 0 it fails with 189 and the message names z.
  EXPECT_EQ(statements("z = 1", 0, 0, false, 4096, 1).rc, 182) << "variable table full";
  EXPECT_EQ(statements("z = 1", 0, 0, false, 4096, 0).rc, 189) << "no new variable allowed";
  EXPECT_EQ(message(), "Variable not found 'z'");
}

// Command syntax is rewritten into a call with string arguments.
TEST_F(StatementTest, CommandSyntax) {
  vars({"a", "b"});
  // A word followed by a space and arguments becomes a call with each blank-separated word as a
  // quoted argument. "a -b" has a space before the minus and none after, so it is a command, while
  // "a - b" and "a(1) -b" are subtraction. A quote inside a word is escaped, a backslash is
  // doubled, and "..." continues the arguments onto the next line.
  const std::pair<const char *, const char *> same[] = {
      {"format long", "format('long')"},
      {"disp -x", "disp('-x')"},
      {"disp a b;", "disp('a','b');"},
      {"disp 'a b'", "disp('a b')"},
      {"disp 'it''s' x", "disp('it''s','x')"},
      {"disp it's", "disp('it\\'s')"},
      {"disp a\\n", "disp('a\\\\n')"},
      {"disp x % comment", "disp('x')"},
      {"disp x ...\n y", "disp('x','y')"},
      {"a -b", "a('-b')"},
      {"a - b", "a-b"},
      {"a(1) -b", "a(1)-b"},
      {"a = b", "a=b"},
      {"disp 1:3", "disp('1:3')"},
  };
  // Each pair must compile to identical words from the same workspace.
  for (const auto &c : same) EXPECT_EQ(code(c.first), code(c.second)) << c.first;
  EXPECT_EQ(code("format long\nformat"), code("format('long')\nformat")) << "a line end ends it";
}

TEST_F(StatementTest, KeywordsThatAreSkippedOrRefused) {
  vars({"x"});
  // use, public and private lines compile to nothing, while include and includeifexists fail with
  // 158, and function, endfunction and define are refused among plain statements.
  EXPECT_EQ(code("use lib\nuse a, b; x = 1;"), code("x = 1;"));
  EXPECT_EQ(code("public\nprivate x = 1;"), code("x = 1;"));
  EXPECT_EQ(code("include lib"), "error 158");
  EXPECT_EQ(code("includeifexists lib"), "error 158");
  EXPECT_EQ(code("function f\n x = 1;"), "error 208");
  EXPECT_EQ(code("endfunction"), "error 209");
  EXPECT_EQ(code("define c = 1"), "error 210");
  // A _pragma line with any argument is skipped.
  EXPECT_EQ(code("_pragma line 10\nx"), code("x"));
  EXPECT_EQ(code("_pragma whatever\nx"), code("x"));
  EXPECT_EQ(code("x\n_pragma\ny = 1"), code("x")) << "a bare pragma ends the text";
  settings(1, true);
  EXPECT_TRUE(compilesTo("_pragma line 10\nx", "Line -1 11; LoadVar 0; ShowNamed 0; EndOfCode"));
  EXPECT_EQ(code("_pragma 1"), "error 174");
}

TEST_F(StatementTest, SkippedAndStoppedFunctions) {
  // A uint64_t vector gives the 16-bit word buffer 8-byte alignment; its 512 entries hold the 2048
  // words passed as capacity.
  std::vector<uint64_t> buffer(512);
  uint16_t *words = reinterpret_cast<uint16_t *>(buffer.data());
  uint32_t length = 0, count = 0;
  const std::string text = "x = 1;\nfunction f\n  y = 2;\nendfunction\ndefine k = 3\nz = 4;\n";
  // In this first call the function block and the define are skipped, and only x and z become
  // variables, hence count 2. The second call differs in the fifth argument and in the
  // second-to-last one, and stops compiling at the function header.
  ASSERT_EQ(KRNCompile(ctx, 0, text.data(), static_cast<int32_t>(text.size()), 0, words, 2048,
                       &length, &names[0][0], &count, 64, -1, 1, 0, nullptr, 0, 1, 1, 0),
            0);
  EXPECT_TRUE(sameCode(Words(words, words + length),
                       "PushOne; StoreVar 0; RealWord 4; StoreVar 1; EndOfCode"));
  EXPECT_EQ(count, 2u);
  count = 0;
  ASSERT_EQ(KRNCompile(ctx, 0, text.data(), static_cast<int32_t>(text.size()), 1, words, 2048,
                       &length, &names[0][0], &count, 64, -1, 1, 0, nullptr, 0, 1, 0, 0),
            0)
      << "stops at the header";
  EXPECT_TRUE(sameCode(Words(words, words + length), "PushOne; StoreVar 0; EndOfCode"));
}

TEST_F(StatementTest, FunctionHeaders) {
  std::vector<uint16_t> h;
  CompileResult r = function("function [a, b] = f(x, y)\n a = x; b = y;\n", &h);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(h.size(), 6u);
  // Outputs come first in the variable table, then inputs: a is 0, b 1, x 2 and y 3. h[2] and h[3]
  // count inputs and outputs, and the h[2] words after the 4-word header list the inputs' variable
  // numbers, 2 and 3.
  EXPECT_EQ(h[0], 0);
  EXPECT_EQ(h[1], 4); // a, b, x, y
  EXPECT_EQ(h[2], 2);
  EXPECT_EQ(h[3], 2);
  EXPECT_EQ(h[4], 2);
  EXPECT_EQ(h[5], 3);
  EXPECT_EQ(name(h, 0), "a");
  EXPECT_EQ(name(h, 3), "y");
  EXPECT_TRUE(sameCode(r.words, "LoadVar 2; StoreVar 0; LoadVar 3; StoreVar 1; Return"));
}

TEST_F(StatementTest, HeaderForms) {
  struct Form {
    const char *text;
    uint16_t flags, vars, nargin, nargout;
  };
  // varargin sets flag 1, varargout sets flag 2, and both together give 3. An output that is also
  // an input, as in r = f(r), takes one variable. Outputs in parentheses and a parameter list
  // across lines are accepted.
  const Form forms[] = {
      {"function f", 0, 0, 0, 0},
      {"function f()", 0, 0, 0, 0},
      {"function r = f", 0, 1, 0, 1},
      {"function Class::method(x)", 0, 1, 1, 0},
      {"function r = Class::method(x)", 0, 2, 1, 1},
      {"function f(varargin)", 1, 1, 1, 0},
      {"function varargout = f(a, varargin)", 3, 3, 2, 1},
      {"function [a, varargout] = f", 2, 2, 0, 2},
      {"function (a b) = f", 0, 2, 0, 2},
      {"function r = f(r)", 0, 1, 1, 1},
      {"function f(a,\n b)", 0, 2, 2, 0},
  };
  for (const Form &f : forms) {
    // Clearing the user functions lets each form define f afresh.
    KRN_ClearUserFunctions(ctx);
    std::vector<uint16_t> h;
    CompileResult r = function(f.text, &h);
    ASSERT_EQ(r.rc, 0) << f.text;
    EXPECT_EQ(h[0], f.flags) << f.text;
    EXPECT_EQ(h[1], f.vars) << f.text;
    EXPECT_EQ(h[2], f.nargin) << f.text;
    EXPECT_EQ(h[3], f.nargout) << f.text;
    EXPECT_TRUE(sameCode(r.words, "Return")) << f.text;
  }
}

TEST_F(StatementTest, DefaultArguments) {
  std::vector<uint16_t> h;
  CompileResult r = function("function r = f(a, b=a+1)\n r = a + b;\n", &h);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(h[1], 3);
  EXPECT_EQ(h[2], 2);
  KRN_ClearUserFunctions(ctx);
  std::vector<uint16_t> h2;
  CompileResult same = function("function r = f(a, b)\nif nargin<2\nb=a+1;\nend\n r = a + b;\n", &h2);
  ASSERT_EQ(same.rc, 0);
  EXPECT_EQ(wordList(r.words), wordList(same.words));
  // Variables are r 0, a 1 and b 2. JumpIfFalse 6 skips LoadVar 1, PushOne, plus and StoreVar 2: 2
  // + 1 + 1 + 2 = 6 words.
  EXPECT_TRUE(sameCode(r.words, "nargin 0; RealWord 2; lt; JumpIfFalse 6; LoadVar 1; PushOne; "
                                "plus; StoreVar 2; LoadVar 1; LoadVar 2; plus; StoreVar 0; Return"));
}

TEST_F(StatementTest, ConstantDefinition) {
  std::vector<uint16_t> h;
  CompileResult r = function("define f = 2*pi;", &h);
  ASSERT_EQ(r.rc, 0);
  // The header has no variables and no inputs; the body computes 2*pi and returns it.
  EXPECT_EQ(h[0], KRNCodeDefine);
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(h[2], 0);
  EXPECT_TRUE(sameCode(r.words, "RealWord 2; pi; mtimes; Return"));
}

TEST_F(StatementTest, StrippedNames) {
  int32_t f = -1;
  // The header is registered first, then the body is compiled by index into the function's record.
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", 1, nullptr, 0, 0, 0, 0, 0, &f), 0);
  const std::string text = "function r = f(a)\n r = a;\n";
  ASSERT_EQ(KRNAddUserFunctionById(ctx, f, text.data(), static_cast<int32_t>(text.size()), 0, 1, 1), 0);
  const uint16_t *h = ctx->codeBase + KRNRecordAt(ctx, f)->code;
  EXPECT_EQ(h[0], KRNCodeNoNames);
  EXPECT_EQ(h[1], 2);
  // With no 16-word name slots, the body starts after the 4 header words and the one input number,
  // at h + 5.
  EXPECT_TRUE(sameCode(Words(h + 5, h + 10), "LoadVar 1; StoreVar 0; Return"));
}

struct ErrorCase {
  const char *text;
  int32_t code;
  int32_t line;
};

TEST_F(StatementTest, FunctionErrors) {
  const ErrorCase cases[] = {
      {"function", 151, 1},
      {"function ;", 151, 1},
      {"function r = ", 152, 1},
      {"function [a, b = f", 152, 1},
      {"function [a b] f", 152, 1},
      {"function f(a", 152, 1},
      {"function f(a b)", 152, 1},
      {"function f(1)", 152, 1},
      // A default value whose string is left open, or ends in an escape, ends with the text.
      {"function result = fun(alpha, beta='x\\", 152, 1},
      {"function result = fun(alpha, beta='xyz", 152, 1},
      {"function f x", 152, 1},
      {"function r = Class::(x)", 152, 1},
      {"function varargin = f", 154, 1},
      {"function [a, varargin] = f", 154, 1},
      {"function f(varargin, x)", 154, 1},
      {"function f(varargout)", 155, 1},
      {"function [varargout, a] = f", 155, 1},
      {"function f(a, a)", 197, 1},
      {"function [a, a] = f", 197, 1},
      {"x = 1;", 211, 1},
      {"\n\nx = 1;", 211, 3},
      {"define x 1", 153, 1},
      {"function f\nfunction g", 208, 2},
      {"function f\npersistent 1", 174, 2},
      {"function f\n x = 1;\n end", 191, 3},
  };
  settings(1, true);
  for (const ErrorCase &c : cases) {
    KRN_ClearUserFunctions(ctx);
    CompileResult r = function(c.text);
    EXPECT_EQ(r.rc, c.code) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
  }
  settings(1, false);
  KRN_ClearUserFunctions(ctx);
  EXPECT_EQ(function("function f\npersistent p").rc, KRNErrNotSupported)
      << "persistent variables need debugging information";
}

TEST_F(StatementTest, StatementErrors) {
  vars({"x"});
  const ErrorCase cases[] = {
      {"if", 159, 1},
      {"x = 1;\nwhile ;", 159, 2},
      {"switch\n", 159, 1},
      {"if x, end x", 160, 1},
      {"break 1", 160, 1},
      {"for x", 162, 1},
      {"for [a, b] = x, end", 162, 1},
      {"for 1 = x, end", 163, 1},
      {"global 1x", 174, 1},
      {"persistent p", 156, 1},
      {"{1 2}", 150, 1},
      {"x\n\n(1", 161, 3},
  };
  for (const ErrorCase &c : cases) {
    // Restoring varCount keeps variables registered by one case out of the next.
    const uint32_t saved = varCount;
    CompileResult r = statements(c.text);
    varCount = saved;
    EXPECT_EQ(r.rc, c.code) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
  }
  EXPECT_EQ(statements("global 1x").rc, 174);
  // The message quotes the token that could not be read.
  EXPECT_EQ(message(), "Unrecognized token '1'");
}

TEST_F(StatementTest, SuccessClearsTheErrorPosition) {
  // errorFunction is set beforehand so the test can see a successful compile reset it to −1 and
  // errorLine to 0.
  ctx->errorFunction = 5;
  std::vector<uint64_t> buffer(64);
  uint32_t length = 0, count = 0;
  ASSERT_EQ(KRNCompile(ctx, 0, "1", 1, 0, reinterpret_cast<uint16_t *>(buffer.data()), 200,
                       &length, &names[0][0], &count, 64, -1, 7, 0, nullptr, 0, 1, 0, 0),
            0);
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
}

TEST_F(StatementTest, ExpressionMode) {
  vars({"x"});
  // The third argument is the number of values asked for. With the fourth argument true, several
  // comma-separated expressions are accepted and counted in exprCount; otherwise only the first is
  // compiled.
  CompileResult r = statements("x", 0, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(sameCode(r.words, "LoadVar 0; EndOfCode"));
  EXPECT_TRUE(sameCode(statements("size(x)", 0, 2).words, "LoadVar 0; size 1 2; EndOfCode"));
  EXPECT_TRUE(sameCode(statements("x, 2", 0, 1).words, "LoadVar 0; EndOfCode"))
      << "only the first expression";
  r = statements("x, 2, [1 2]", 0, 1, true);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.exprCount, 3u);
  EXPECT_TRUE(sameCode(r.words, "LoadVar 0; RealWord 2; PushOne; RealWord 2; horzcat 2; EndOfCode"));
  settings(1, true);
  EXPECT_TRUE(sameCode(statements("x", 0, 1).words, "Line -1 0; LoadVar 0; EndOfCode"));
  settings(1, false);
  // Anything but a bare expression, such as an assignment, a trailing semicolon or a statement
  // keyword, fails with 203.
  EXPECT_EQ(statements("x = 1", 0, 1).rc, 203);
  EXPECT_EQ(statements("x;", 0, 1).rc, 203);
  EXPECT_EQ(statements("if x", 0, 1, true).rc, 203);
  EXPECT_EQ(statements("x, 2, y = 3", 0, 1, true).rc, 203);
  EXPECT_EQ(statements("x", 0, 2).rc, 187) << "fewer values than asked";
  EXPECT_EQ(statements("", 0, 1, true).exprCount, 0u);
  EXPECT_EQ(statements(" % nothing", 0, 1).rc, 187) << "no expression for the value asked";
}

// A command line whose expression compiler adds names keeps the name table clear of the code.
TEST_F(StatementTest, FunctionsCompiledIntoTheCodeAreaLeaveTheNameTableIntact) {
  // nameLowMark falls as names are added. The check multiplies code words by 2 to get bytes: code
  // may reach at most codeSize words plus nameLowMark bytes.
  const int32_t lowBefore = ctx->nameLowMark;
  CompileResult r = function("function f(s)\n s.alpha = 1; s.beta = s.alpha;\n");
  ASSERT_EQ(r.rc, 0);
  EXPECT_LT(ctx->nameLowMark, lowBefore);
  EXPECT_NE(KRNFindName(ctx, "alpha", 5), 0);
  EXPECT_NE(KRNFindName(ctx, "beta", 4), 0);
  EXPECT_LE(static_cast<int64_t>(ctx->codeTop) * 2,
            2 * static_cast<int64_t>(ctx->codeSize) + ctx->nameLowMark);
}

TEST_F(StatementTest, CallingAnUndefinedFunctionDeclaresIt) {
  const int32_t before = ctx->functionCount;
  CompileResult r = function("function f\n g(1);\n");
  ASSERT_EQ(r.rc, 0);
  // Both f and the called g get records; g's code offset is −1 because only its name is known.
  EXPECT_EQ(ctx->functionCount, before + 2);
  const int32_t g = KRNGetFunctionIndex(ctx, "g", 1, nullptr, 0, 0, 0, nullptr);
  ASSERT_GT(g, 0);
  EXPECT_EQ(KRNRecordAt(ctx, g)->code, -1);
}

} // namespace

namespace {

// While a function is compiled into the code area, the names its expressions add go below the
// code written so far, or the compilation fails with 6: names and code never overlap.
TEST_F(StatementTest, NamesAndCodeNeverOverlapInANearlyFullCodeArea) {
  // nameLow is the last word below the names, and codeTop is set gap words beneath it. Gaps from
  // 40 to 397 in steps of 7 must produce both successful and overflowing compiles.
  const uint32_t top = ctx->codeTop;
  int compiled = 0, overflowed = 0;
  for (int32_t gap = 40; gap < 400; gap += 7) {
    KRN_ClearUserFunctions(ctx);
    const int64_t nameLow = static_cast<int64_t>(ctx->codeSize) + ctx->nameLowMark / 2 - 1;
    ctx->codeTop = static_cast<uint32_t>(nameLow - gap);
    std::string text = "function f(s)\n";
    std::vector<std::string> fields;
    for (int k = 0; k < 6; ++k) {
      // Each field name is long and includes the gap and k, so each assignment adds a new name
      // that competes with the code for space.
      fields.push_back("field_" + std::to_string(gap) + "_" + std::to_string(k) + "_abcdefghij");
      text += "s." + fields.back() + " = " + std::to_string(k + 2) + ";\n";
    }
    const int32_t rc = KRN_AddUserFunction(ctx, "f", nullptr, 0, text.data(),
                                           static_cast<int32_t>(text.size()), 1, 0);
    ASSERT_TRUE(rc == 0 || rc == KRNErrCodeOverflow) << "gap " << gap << ": " << rc;
    (rc == 0 ? compiled : overflowed) += 1;
    // This is the same byte comparison as above: the code never passes the lowest name, whether or
    // not the compile succeeded.
    EXPECT_LE(2 * static_cast<int64_t>(ctx->codeTop),
              2 * static_cast<int64_t>(ctx->codeSize) + ctx->nameLowMark)
        << "gap " << gap;
    for (const std::string &f : fields) {
      const int32_t offset = KRNFindName(ctx, f.data(), static_cast<int32_t>(f.size()));
      if (offset == 0) continue; // not reached before the code filled the area
      int32_t len = 0;
      const char *chars = KRNNameAt(ctx, offset, &len);
      // A name that was added must read back intact, so the code did not overwrite it.
      EXPECT_EQ(std::string(chars, static_cast<size_t>(len)), f) << "gap " << gap;
    }
    if (rc == 0) {
      const int32_t index = KRNGetFunctionIndex(ctx, "f", 1, nullptr, 0, 0, 0, nullptr);
      const uint16_t *h = ctx->codeBase + KRNRecordAt(ctx, index)->code;
      // The body follows the 4 header words, the h[2] input numbers and 16 words per variable
      // name.
      const uint16_t *body = h + 4 + h[2] + 16 * h[1];
      EXPECT_EQ(body[0], KRNOpRealWord) << "gap " << gap; // the first value, RealWord 2
    }
  }
  // codeTop is restored for the fixture.
  ctx->codeTop = top;
  EXPECT_GT(compiled, 0);
  EXPECT_GT(overflowed, 0);
}

// Growing the record table moves the code area's contents; it never happens while a function
// is being compiled into it. A full table then gives 198 and the compiled code stays intact.
TEST_F(StatementTest, TheRecordTableDoesNotGrowUnderCodeBeingCompiled) {
  ASSERT_EQ(KRN_AddUserFunction(ctx, "h", nullptr, 0, "function h\n x = 7;\n", 19, 1, 0), 0);
  const int32_t h = KRNGetFunctionIndex(ctx, "h", 1, nullptr, 0, 0, 0, nullptr);
  // The words from h's code up to codeTop are kept to compare after the failure.
  const std::vector<uint16_t> before(ctx->codeBase + KRNRecordAt(ctx, h)->code,
                                     ctx->codeBase + ctx->codeTop);
  // One record slot is left. f takes it, and declaring unknownfn then needs one more, which gives
  // 198.
  while (ctx->functionCount < ctx->maxFunctions - 1) {
    const std::string name = "filler" + std::to_string(ctx->functionCount);
    int32_t index = -1;
    ASSERT_EQ(AddUserFunctionHeader(ctx, name.data(), static_cast<int32_t>(name.size()), nullptr,
                                    0, 0, 0, 0, 0, &index),
              0);
  }
  const std::string text = "function f\n unknownfn(1);\n";
  EXPECT_EQ(KRN_AddUserFunction(ctx, "f", nullptr, 0, text.data(), static_cast<int32_t>(text.size()), 1, 0),
            198);
  EXPECT_EQ(ctx->codeRef, 0) << "the guard is lifted again";
  // h's code may sit at a new offset, so it is read again from the record before comparing.
  const int32_t moved = KRNRecordAt(ctx, h)->code;
  EXPECT_EQ(std::vector<uint16_t>(ctx->codeBase + moved, ctx->codeBase + moved + before.size()),
            before);
}

} // namespace

namespace {

TEST_F(StatementTest, NoRoomForRecordsOrDeclarations) {
  vars({"x"});
  // The data and descriptor tops are saved so each shrinking of free space can be undone.
  const uint32_t dataTop = ctx->dataTop, descTop = ctx->descTop;
  leaveFreeUnits(ctx, 2); // 16 bytes: not even one record header
  EXPECT_EQ(statements("x").rc, 180);
  ctx->dataTop = dataTop;
  ctx->descTop = descTop;
  leaveFreeUnits(ctx, 5); // 40 bytes: a header and 20 bytes of text
  // Both compiles fail with 183 once the 40 bytes run out.
  EXPECT_EQ(statements("x = 1234567890123456789012345;").rc, 183);
  EXPECT_EQ(statements("global aaaaaaaaaa bbbbbbbbbb cccccccccc").rc, 183);
  ctx->dataTop = dataTop;
  ctx->descTop = descTop;

  ctx->codeRef = 3; // code runs: the record table cannot grow
  // The table is filled to its maximum, and with codeRef nonzero it cannot grow, so declaring zz
  // fails with 198.
  while (ctx->functionCount < ctx->maxFunctions) {
    const std::string name = "filler" + std::to_string(ctx->functionCount);
    int32_t index = -1;
    ASSERT_EQ(AddUserFunctionHeader(ctx, name.data(), static_cast<int32_t>(name.size()), nullptr,
                                    0, 0, 0, 0, 0, &index),
              0);
  }
  EXPECT_EQ(statements("global zz").rc, 198);
  // codeRef is reset so later tests can grow the table.
  ctx->codeRef = 0;
}

} // namespace

namespace {

TEST_F(StatementTest, AFailureIsRecordedInTheCurrentFrame) {
  // A base workspace gives the compile a current frame to record the failure in.
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  ASSERT_GE(ctx->currentFrame, 0);
  vars({"x"});
  EXPECT_EQ(statements("x = 1;\n\nuntil x").rc, 196);
  const KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  EXPECT_EQ(frame->line, 3);
  EXPECT_EQ(frame->function, -1);
}

} // namespace
