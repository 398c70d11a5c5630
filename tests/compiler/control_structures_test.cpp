// Tests of the code of statements and control structures: exact words emitted for each form at
// the engine's default settings (optimisation level 1, no debugging information) and the
// document engine's (level 4, debugging information on), and each compile error with its code
// and line. Workspace variables x, a, b are 0, 1, 2; variables first assigned follow.
#include <string>

#include "tests/compiler/statement_test_support.h"

namespace {

struct CodeCase {
  const char *text;
  std::vector<int> words; // signed for readability
};

class ControlTest : public StatementCompilerTest {
protected:
  void SetUp() override {
    StatementCompilerTest::SetUp();
    vars({"x", "a", "b"});
  }

  void check(const std::vector<CodeCase> &cases, int32_t level, bool debug) {
    for (const CodeCase &c : cases) {
      settings(level, debug);
      const uint32_t saved = varCount;
      CompileResult r = statements(c.text);
      varCount = saved;
      std::vector<uint16_t> expected;
      for (int w : c.words) expected.push_back(static_cast<uint16_t>(w));
      EXPECT_EQ(r.rc, 0) << c.text;
      EXPECT_EQ(wordList(r.words), wordList(expected)) << c.text << " (level " << level
                                                       << (debug ? ", debugging)" : ")");
    }
  }
};

// Engine defaults: level 1, no line markers. Constant conditions are folded; jumps are not
// optimised.
TEST_F(ControlTest, DefaultSettings) {
  check({
      {"x",
       {88, 0, 94, 0, 322}},
      {"x;",
       {88, 0, 37, 322}},
      {"if 0, a = 1; end",
       {307, 3, 2, 90, 1, 322}},
      {"while 1, a = 1; end",
       {310, 5, 2, 90, 1, 307, -7, 322}},
      {"for i = 1:3, a = i; end",
       {2, 13, 3, 314, 2, 313, 8, 90, 3, 88, 3, 90, 1, 307, -10, 37, 322}},
      {"switch x, case 1, a = 1; case 2, a = 2; otherwise, a = 3; end",
       {88, 0, 307, 2, 307, 22, 2, 311, 5, 2, 90, 1, 307, 14, 13, 2, 311, 6, 13, 2, 90, 1, 307, 4, 13, 3, 90, 1, 37, 322}},
      {"repeat, a = 1; until x",
       {2, 90, 1, 88, 0, 309, -7, 322}},
      {"for i = x, switch a, case 1, break; end, end",
       {88, 0, 312, 17, 90, 3, 88, 1, 307, 2, 307, 6, 2, 311, 3, 37, 307, 3, 37, 307, -19, 37, 322}},
      {"try, a = 1; catch, b = 2; end",
       {328, 8, 0, 2, 90, 1, 328, 0, 0, 307, 7, 328, 0, 0, 13, 2, 90, 2, 322}},
      {"try, a = 1; end",
       {328, 3, 0, 2, 90, 1, 328, 0, 0, 322}},
      {"if x, a = 1; elseif a, b = 1; else b = 2; end",
       {88, 0, 309, 5, 2, 90, 1, 307, 13, 88, 1, 309, 5, 2, 90, 2, 307, 4, 13, 2, 90, 2, 322}},
      {"while x, continue; end",
       {88, 0, 309, 4, 307, -6, 307, -8, 322}},
      {"repeat, continue; until x",
       {307, 0, 88, 0, 309, -6, 322}},
      {"global g",
       {86, 3, 0, 322}},
      {"for i = 1:10, end",
       {2, 13, 10, 314, 2, 313, 4, 90, 3, 307, -6, 37, 322}},
      {"while x, try, break; end, end",
       {88, 0, 309, 13, 328, 5, 0, 328, 0, 0, 307, 5, 328, 0, 0, 307, -17, 322}},
      {"try, try, x; catch, a; end, catch, b; end",
       {328, 22, 0, 328, 8, 0, 88, 0, 37, 328, 13, 0, 307, 6, 328, 8, 0, 88, 1, 37, 328, 0, 0, 307, 6, 328, 0, 0, 88, 2, 37, 322}},
  }, 1, false);
}

// Line markers before every statement except elseif, case, while (placed after the loop top)
// and repeat (none).
TEST_F(ControlTest, DefaultLevelWithLineMarkers) {
  check({
      {"x",
       {329, -1, 1, 88, 0, 94, 0, 322}},
      {"x;",
       {329, -1, 1, 88, 0, 37, 322}},
      {"if 0, a = 1; end",
       {329, -1, 1, 307, 9, 329, -1, 1, 2, 90, 1, 329, -1, 1, 322}},
      {"while 1, a = 1; end",
       {329, -1, 1, 310, 11, 329, -1, 1, 2, 90, 1, 329, -1, 1, 307, -16, 322}},
      {"for i = 1:3, a = i; end",
       {329, -1, 1, 2, 13, 3, 314, 2, 313, 14, 90, 3, 329, -1, 1, 88, 3, 90, 1, 329, -1, 1, 307, -16, 37, 322}},
      {"switch x, case 1, a = 1; case 2, a = 2; otherwise, a = 3; end",
       {329, -1, 1, 88, 0, 307, 2, 307, 43, 329, -1, 1, 2, 311, 8, 329, -1, 1, 2, 90, 1, 307, 29, 329, -1, 1, 13, 2, 311, 12, 329, -1, 1, 13, 2, 90, 1, 329, -1, 1, 307, 10, 329, -1, 1, 13, 3, 90, 1, 329, -1, 1, 37, 322}},
      {"repeat, a = 1; until x",
       {329, -1, 1, 2, 90, 1, 329, -1, 1, 88, 0, 309, -13, 322}},
      {"for i = x, switch a, case 1, break; end, end",
       {329, -1, 1, 88, 0, 312, 32, 90, 3, 329, -1, 1, 88, 1, 307, 2, 307, 15, 329, -1, 1, 2, 311, 9, 329, -1, 1, 37, 307, 9, 329, -1, 1, 37, 329, -1, 1, 307, -34, 37, 322}},
      {"try, a = 1; catch, b = 2; end",
       {329, -1, 1, 328, 14, 0, 329, -1, 1, 2, 90, 1, 329, -1, 1, 328, 0, 0, 307, 13, 328, 0, 0, 329, -1, 1, 13, 2, 90, 2, 329, -1, 1, 322}},
      {"try, a = 1; end",
       {329, -1, 1, 328, 9, 0, 329, -1, 1, 2, 90, 1, 329, -1, 1, 328, 0, 0, 322}},
      {"if x, a = 1; elseif a, b = 1; else b = 2; end",
       {329, -1, 1, 88, 0, 309, 8, 329, -1, 1, 2, 90, 1, 307, 28, 329, -1, 1, 88, 1, 309, 11, 329, -1, 1, 2, 90, 2, 329, -1, 1, 307, 10, 329, -1, 1, 13, 2, 90, 2, 329, -1, 1, 322}},
      {"while x, continue; end",
       {329, -1, 1, 88, 0, 309, 10, 329, -1, 1, 307, -12, 329, -1, 1, 307, -17, 322}},
      {"repeat, continue; until x",
       {329, -1, 1, 307, 3, 329, -1, 1, 88, 0, 309, -12, 322}},
      {"global g",
       {329, -1, 1, 86, 3, 0, 322}},
      {"for i = 1:10, end",
       {329, -1, 1, 2, 13, 10, 314, 2, 313, 7, 90, 3, 329, -1, 1, 307, -9, 37, 322}},
      {"while x, try, break; end, end",
       {329, -1, 1, 88, 0, 309, 25, 329, -1, 1, 328, 11, 0, 329, -1, 1, 328, 0, 0, 307, 11, 329, -1, 1, 328, 0, 0, 329, -1, 1, 307, -32, 322}},
      {"try, try, x; catch, a; end, catch, b; end",
       {329, -1, 1, 328, 40, 0, 329, -1, 1, 328, 14, 0, 329, -1, 1, 88, 0, 37, 329, -1, 1, 328, 22, 0, 307, 12, 328, 17, 0, 329, -1, 1, 88, 1, 37, 329, -1, 1, 329, -1, 1, 328, 0, 0, 307, 12, 328, 0, 0, 329, -1, 1, 88, 2, 37, 329, -1, 1, 322}},
  }, 1, true);
}

// Level 4: pure silent statements vanish, jumps are optimised, empty counted loops finish at once.
TEST_F(ControlTest, LevelFourWithoutLineMarkers) {
  check({
      {"x",
       {88, 0, 94, 0, 322}},
      {"x;",
       {322}},
      {"if 0, a = 1; end",
       {307, 3, 2, 90, 1, 322}},
      {"while 1, a = 1; end",
       {310, 5, 2, 90, 1, 307, -5, 322}},
      {"for i = 1:3, a = i; end",
       {2, 13, 3, 314, 2, 313, 8, 90, 3, 88, 3, 90, 1, 307, -10, 37, 322}},
      {"switch x, case 1, a = 1; case 2, a = 2; otherwise, a = 3; end",
       {88, 0, 307, 2, 307, 22, 2, 311, 5, 2, 90, 1, 307, 14, 13, 2, 311, 6, 13, 2, 90, 1, 307, 4, 13, 3, 90, 1, 37, 322}},
      {"repeat, a = 1; until x",
       {2, 90, 1, 88, 0, 309, -7, 322}},
      {"for i = x, switch a, case 1, break; end, end",
       {88, 0, 312, 17, 90, 3, 88, 1, 307, 2, 307, 6, 2, 311, 3, 37, 307, 3, 37, 307, -19, 37, 322}},
      {"try, a = 1; catch, b = 2; end",
       {328, 8, 0, 2, 90, 1, 328, 0, 0, 307, 7, 328, 0, 0, 13, 2, 90, 2, 322}},
      {"try, a = 1; end",
       {328, 3, 0, 2, 90, 1, 328, 0, 0, 322}},
      {"if x, a = 1; elseif a, b = 1; else b = 2; end",
       {88, 0, 309, 5, 2, 90, 1, 307, 13, 88, 1, 309, 5, 2, 90, 2, 307, 4, 13, 2, 90, 2, 322}},
      {"while x, continue; end",
       {88, 0, 309, 4, 307, -6, 307, -8, 322}},
      {"repeat, continue; until x",
       {307, 0, 88, 0, 309, -4, 322}},
      {"global g",
       {86, 3, 0, 322}},
      {"for i = 1:10, end",
       {2, 13, 10, 314, 2, 315, 90, 3, 307, 2, 0, 0, 322}},
      {"while x, try, break; end, end",
       {88, 0, 309, 13, 328, 5, 0, 328, 0, 0, 307, 5, 328, 0, 0, 307, -17, 322}},
      {"try, try, x; catch, a; end, catch, b; end",
       {328, 16, 0, 328, 5, 0, 328, 10, 0, 307, 3, 328, 5, 0, 328, 0, 0, 307, 3, 328, 0, 0, 322}},
  }, 4, false);
}

// The document engine's settings.
TEST_F(ControlTest, DocumentSettings) {
  check({
      {"x",
       {329, -1, 1, 88, 0, 94, 0, 322}},
      {"x;",
       {329, -1, 1, 322}},
      {"if 0, a = 1; end",
       {329, -1, 1, 307, 9, 329, -1, 1, 2, 90, 1, 329, -1, 1, 322}},
      {"while 1, a = 1; end",
       {329, -1, 1, 310, 11, 329, -1, 1, 2, 90, 1, 329, -1, 1, 307, -11, 322}},
      {"for i = 1:3, a = i; end",
       {329, -1, 1, 2, 13, 3, 314, 2, 313, 14, 90, 3, 329, -1, 1, 88, 3, 90, 1, 329, -1, 1, 307, -16, 37, 322}},
      {"switch x, case 1, a = 1; case 2, a = 2; otherwise, a = 3; end",
       {329, -1, 1, 88, 0, 307, 2, 307, 43, 329, -1, 1, 2, 311, 8, 329, -1, 1, 2, 90, 1, 307, 29, 329, -1, 1, 13, 2, 311, 12, 329, -1, 1, 13, 2, 90, 1, 329, -1, 1, 307, 10, 329, -1, 1, 13, 3, 90, 1, 329, -1, 1, 37, 322}},
      {"repeat, a = 1; until x",
       {329, -1, 1, 2, 90, 1, 329, -1, 1, 88, 0, 309, -13, 322}},
      {"for i = x, switch a, case 1, break; end, end",
       {329, -1, 1, 88, 0, 312, 32, 90, 3, 329, -1, 1, 88, 1, 307, 2, 307, 15, 329, -1, 1, 2, 311, 9, 329, -1, 1, 37, 307, 9, 329, -1, 1, 37, 329, -1, 1, 307, -34, 37, 322}},
      {"try, a = 1; catch, b = 2; end",
       {329, -1, 1, 328, 14, 0, 329, -1, 1, 2, 90, 1, 329, -1, 1, 328, 0, 0, 307, 13, 328, 0, 0, 329, -1, 1, 13, 2, 90, 2, 329, -1, 1, 322}},
      {"try, a = 1; end",
       {329, -1, 1, 328, 9, 0, 329, -1, 1, 2, 90, 1, 329, -1, 1, 328, 0, 0, 322}},
      {"if x, a = 1; elseif a, b = 1; else b = 2; end",
       {329, -1, 1, 88, 0, 309, 8, 329, -1, 1, 2, 90, 1, 307, 28, 329, -1, 1, 88, 1, 309, 11, 329, -1, 1, 2, 90, 2, 329, -1, 1, 307, 10, 329, -1, 1, 13, 2, 90, 2, 329, -1, 1, 322}},
      {"while x, continue; end",
       {329, -1, 1, 88, 0, 309, 10, 329, -1, 1, 307, -12, 329, -1, 1, 307, -17, 322}},
      {"repeat, continue; until x",
       {329, -1, 1, 307, 3, 329, -1, 1, 88, 0, 309, -4, 322}},
      {"global g",
       {329, -1, 1, 86, 3, 0, 322}},
      {"for i = 1:10, end",
       {329, -1, 1, 2, 13, 10, 314, 2, 315, 90, 3, 307, 5, 0, 0, 0, 0, 0, 322}},
      {"while x, try, break; end, end",
       {329, -1, 1, 88, 0, 309, 25, 329, -1, 1, 328, 11, 0, 329, -1, 1, 328, 0, 0, 307, 11, 329, -1, 1, 328, 0, 0, 329, -1, 1, 307, -32, 322}},
      {"try, try, x; catch, a; end, catch, b; end",
       {329, -1, 1, 328, 34, 0, 329, -1, 1, 328, 11, 0, 329, -1, 1, 329, -1, 1, 328, 19, 0, 307, 9, 328, 14, 0, 329, -1, 1, 329, -1, 1, 329, -1, 1, 328, 0, 0, 307, 9, 328, 0, 0, 329, -1, 1, 329, -1, 1, 322}},
  }, 4, true);
}

TEST_F(ControlTest, LineMarkersCarryEachStatementsLine) {
  check({{"a = 1;\nif x\n  b = 2;\nend",
          {329, -1, 1, 2, 90, 1, 329, -1, 2, 88, 0, 309, 10, 329, -1, 3, 13, 2, 90, 2, 329, -1, 4,
           322}},
         {"while x\n  a = 1;\nend",
          {329, -1, 1, 88, 0, 309, 11, 329, -1, 2, 2, 90, 1, 329, -1, 3, 307, -18, 322}}},
        1, true);
}

TEST_F(ControlTest, ConstantConditionsAreKeptAtLevelZero) {
  check({{"if 0, end", {1, 309, 0, 322}},
         {"while true, end", {11, 0, 309, 2, 307, -6, 322}},
         {"repeat, until false", {12, 0, 309, -4, 322}}},
        0, false);
  check({{"repeat, until false", {307, -2, 322}}, {"repeat, until 1", {310, -2, 322}}}, 1, false);
}

TEST_F(ControlTest, ShownValuesGoToAnsWhenAsked) {
  std::strncpy(names[0], "ans", 32); // variable 0 is now "ans"
  settings(1, false);
  EXPECT_EQ(wordList(statements("1", 1).words), wordList({2, 93, 0, 322}));
  EXPECT_EQ(wordList(statements("1;", 1).words), wordList({2, 90, 0, 322}));
  EXPECT_EQ(wordList(statements("a", 1).words), wordList({88, 1, 94, 1, 322}))
      << "a plain variable is shown with its name and leaves ans alone";
  EXPECT_EQ(wordList(statements("1").words), wordList({2, 40, 322})) << "without the flag";
  EXPECT_EQ(wordList(statements("[a, b] = size(ans)").words),
            wordList({88, 0, 70, 1, 2, 90, 1, 92, 1, 90, 2, 92, 2, 322}))
      << "targets from the left, each shown";
}

TEST_F(ControlTest, DeclarationsBindVariableRecords) {
  settings(1, false);
  const int32_t before = ctx->functionCount;
  CompileResult r = statements("global g h");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(wordList(r.words), wordList({86, 3, 0, 86, 4, 0, 322}));
  ASSERT_EQ(ctx->functionCount, before + 2);
  const KRNFunctionRecord *g = KRNRecordAt(ctx, before);
  EXPECT_EQ(g->name, KRNRecordVariable);
  EXPECT_EQ(static_cast<int32_t>(g->info), KRNFindName(ctx, "g", 1));
  EXPECT_EQ(g->code, -1);
  EXPECT_EQ(g->owner, -1);
  ASSERT_EQ(statements("global g").rc, 0);
  EXPECT_EQ(ctx->functionCount, before + 2) << "an existing record is reused";
  EXPECT_EQ(wordList(statements("global a, b").words), wordList({86, 1, 0, 88, 2, 94, 2, 322}))
      << "a comma ends the declaration";
}

TEST_F(ControlTest, PersistentVariablesBelongToTheirFunction) {
  settings(1, true);
  const int32_t before = ctx->functionCount;
  CompileResult r = function("function f\npersistent p\np = 1;\n");
  ASSERT_EQ(r.rc, 0);
  const int32_t f = KRNGetFunctionIndex(ctx, "f", 1, nullptr, 0, 0, 0, nullptr);
  EXPECT_EQ(wordList(r.words),
            wordList({329, f, 2, 86, 0, 1, 329, f, 3, 2, 90, 0, 321}));
  const KRNFunctionRecord *p = KRNRecordAt(ctx, ctx->functionCount - 1);
  EXPECT_EQ(ctx->functionCount, before + 2) << "the function and its persistent variable";
  EXPECT_EQ(p->name, KRNRecordVariable);
  EXPECT_EQ(p->owner, f);
}

TEST_F(ControlTest, SilentStatementsInAFunction) {
  for (int level : {1, 4}) {
    settings(level, false);
    KRN_ClearUserFunctions(ctx);
    CompileResult r = function("function f(x)\nx;\ny = x;\n");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(wordList(r.words), level == 1 ? wordList({88, 0, 37, 88, 0, 90, 1, 321})
                                            : wordList({88, 0, 90, 1, 321}));
  }
}

TEST_F(ControlTest, AReturnJumpBecomesAReturnAtLevelTwo) {
  settings(2, false);
  CompileResult r = function("function f(a)\nif a, return; end\na = 2;\n");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(wordList(r.words), wordList({88, 0, 309, 1, 321, 13, 2, 90, 0, 321}));
}

struct ErrorCase {
  const char *text;
  int32_t code;
  int32_t line;
};

TEST_F(ControlTest, ErrorsOfControlStructures) {
  const ErrorCase cases[] = {
      {"end", 191, 1},
      {"a = 1;\n\nend", 191, 3},
      {"repeat\nend", 191, 2},
      {"until x", 196, 1},
      {"if x, end, until x", 196, 1},
      {"else", 192, 1},
      {"elseif x", 192, 1},
      {"if x, else, else, end", 192, 1},
      {"if x, else, elseif a, end", 192, 1},
      {"case 1", 193, 1},
      {"otherwise", 193, 1},
      {"if x, case 1, end", 193, 1},
      {"catch", 194, 1},
      {"try, catch, catch, end", 194, 1},
      {"break", 195, 1},
      {"if x, continue, end", 195, 1},
      {"switch x, case 1, break; end", 195, 1},
      {"for a(1) = x, end", 213, 1},
      {"a + 1 = 2", 212, 1},
      {"[a, 3] = size(x)", 163, 1},
      {"a = 1;\nif x\n  b = 2;\n", 190, 2},
      {"while x", 190, 1},
      {"for i = x", 190, 1},
      {"switch x", 190, 1},
      {"try", 190, 1},
      {"repeat\n", 190, 1},
      {"x = disp(1)", 187, 1},
      {"if disp(1), end", 187, 1},
  };
  for (int level : {1, 4}) {
    settings(level, level == 4);
    for (const ErrorCase &c : cases) {
      const uint32_t saved = varCount;
      CompileResult r = statements(c.text);
      varCount = saved;
      EXPECT_EQ(r.rc, c.code) << c.text;
      EXPECT_EQ(r.line, c.line) << c.text;
    }
  }
}

TEST_F(ControlTest, UnclosedBlocksAreNamed) {
  const std::pair<const char *, const char *> cases[] = {
      {"if x", "'if'"}, {"switch x", "'switch'"}, {"while x", "'while'"},
      {"for i = x", "'for'"}, {"repeat", "'repeat'"}, {"try", "'try'"}};
  for (const auto &c : cases) {
    EXPECT_EQ(statements(c.first).rc, 190);
    EXPECT_EQ(message(), std::string("Unbounded language construct ") + c.second) << c.first;
  }
  EXPECT_EQ(statements("if x, repeat, end").rc, 191) << "end cannot close a repeat";
}

TEST_F(ControlTest, NoRoomForCodeOrBlocks) {
  settings(1, false);
  EXPECT_EQ(statements("a = 1; b = 2;", 0, 0, false, 4).rc, KRNErrCodeOverflow);
  EXPECT_EQ(statements("a = 1; b = 2;", 0, 0, false, 8).rc, 0) << "exactly enough room";
  EXPECT_EQ(statements("a = 1; b = 2;", 0, 0, false, 7).rc, KRNErrCodeOverflow);
  settings(1, true);
  EXPECT_EQ(statements("a = 1;", 0, 0, false, 4).rc, KRNErrCodeOverflow);

  settings(1, false);
  const uint32_t descTop = ctx->descTop;
  ctx->descTop = ctx->descCapacity - 3 * 7; // room for three entries
  EXPECT_EQ(statements("repeat, repeat, until x, until x").rc, 0);
  EXPECT_EQ(statements("repeat, repeat, repeat, repeat, until x, until x, until x, until x").rc,
            185);
  ctx->descTop = descTop;
}

// Offsets never wrap: a jump that does not fit 16 bits is reported.
TEST_F(ControlTest, JumpsThatDoNotFitAreCompilationOverflow) {
  block.create(4 << 20); // room for the records of 11000 statements
  addErrorTable();
  settings(1, false);
  std::string body;
  for (int i = 0; i < 11000; ++i) body += "a = 1;\n"; // 3 words each
  const uint32_t room = 40000;
  CompileResult big = statements("for i = x\n" + body + "end", 0, 0, false, room);
  EXPECT_EQ(big.rc, 180) << "for back jump";
  EXPECT_EQ(big.line, 11002) << "the line of the end";
  EXPECT_EQ(statements("while x\n" + body + "end", 0, 0, false, room).rc, 180) << "while back jump";
  EXPECT_EQ(statements("if x\n" + body + "end", 0, 0, false, room).rc, 180) << "forward jump";
  EXPECT_EQ(statements("try\n" + body + "end", 0, 0, false, room).rc, 180) << "handler";
  EXPECT_EQ(statements("repeat\n" + body + "until x", 0, 0, false, room).rc, 180) << "until";
  std::string fits;
  for (int i = 0; i < 10900; ++i) fits += "a = 1;\n";
  CompileResult r = statements("for i = x\n" + fits + "end", 0, 0, false, room);
  ASSERT_EQ(r.rc, 0);
  const size_t back = r.words.size() - 4; // [307, back][37][322]
  EXPECT_EQ(r.words[back], 307);
  EXPECT_EQ(static_cast<int16_t>(r.words[back + 1]), -(3 * 10900 + 2 + 2 + 2));
}

} // namespace

namespace {

// Random token soup: every text compiles or fails with an error, never corrupting memory, and
// successful code ends with its end instruction and has every jump inside the code.
TEST_F(ControlTest, RandomTextsCompileOrFailCleanly) {
  const char *tokens[] = {"if ", "elseif ", "else ", "end ", "switch ", "case ", "otherwise ",
                          "for i = ", "while ", "repeat ", "until ", "break ", "continue ",
                          "return ", "try ", "catch ", "global g ", "x", "a", "1", "(", ")", "[",
                          "]", "{", "}", ",", ";", "\n", "=", "+", "'s'", ":", "function ",
                          "persistent p ", "@(y) y", "a(1) = ", "disp ", "...\n", "% c\n"};
  const size_t n = sizeof tokens / sizeof tokens[0];
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  int ok = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int len = 1 + static_cast<int>(next() % 14);
    for (int k = 0; k < len; ++k) text += tokens[next() % n];
    settings(round % 2 ? 4 : 1, round % 3 == 0);
    const uint32_t saved = varCount;
    CompileResult r = statements(text);
    varCount = saved;
    ASSERT_GE(r.rc, 0) << text;
    if (r.rc != 0) continue;
    ++ok;
    ASSERT_FALSE(r.words.empty()) << text;
    EXPECT_EQ(r.words.back(), 322) << text;
    const int64_t size = static_cast<int64_t>(r.words.size());
    for (int64_t p = 0; p < size; p += KRNGetInstrLength(r.words.data() + p)) {
      const uint16_t op = r.words[p];
      if (op == 307 || op == 309 || op == 310 || op == 311 || op == 312 || op == 313) {
        const int64_t t = p + 2 + static_cast<int16_t>(r.words[p + 1]);
        EXPECT_TRUE(t >= 0 && t < size) << text;
      }
      if (op == 328 && r.words[p + 1] != 0) {
        const int64_t t = p + 3 + static_cast<int16_t>(r.words[p + 1]);
        EXPECT_TRUE(t >= 0 && t < size) << text;
      }
    }
  }
  EXPECT_GT(ok, 100);

  const char bytes[] = "abx1 .;,'\"\\()[]{}=<>~+-*/^:@%\n\t\x80\xc3\xa9ife";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int len = 1 + static_cast<int>(next() % 24);
    for (int k = 0; k < len; ++k) text += bytes[next() % (sizeof bytes - 1)];
    const uint32_t saved = varCount;
    CompileResult r = statements(text, round % 2);
    varCount = saved;
    ASSERT_GE(r.rc, 0) << text;
  }
}

} // namespace
