// Tests of the code of statements and control structures: the exact words emitted for each form
// (written as instruction names) at optimisation levels 1 (the engine's default) and 4, each
// without and with line markers (level 4 with them is the document engine's setting), and each
// compile error with its code and line. Workspace variables x, a, b are 0, 1, 2; variables
// first assigned follow.
#include <string>

#include "tests/compiler/bytecode_text.h"
#include "tests/compiler/statement_test_support.h"

namespace {

using bytecodetext::sameCode;

// Fixture whose workspace holds x, a and b as variables 0, 1 and 2, so any variable first assigned
// in a test text gets index 3.
class ControlTest : public StatementCompilerTest {
protected:
  void SetUp() override {
    StatementCompilerTest::SetUp();
    // The order of the names fixes their indices, which the expected code refers to, as in LoadVar
    // 0 for x.
    vars({"x", "a", "b"});
  }

  // Compiles text in a copy of the workspace and compares its words with expected.
  void check(const char *text, const char *expected, int32_t level, bool debug) {
    // Applies the optimisation level and the line-marker setting before compiling.
    settings(level, debug);
    // varCount is restored after compiling, so variables created by one text (such as i, at index
    // 3) do not shift the indices seen by the next check.
    const uint32_t saved = varCount;
    CompileResult r = statements(text);
    varCount = saved;
    EXPECT_EQ(r.rc, 0) << text;
    EXPECT_TRUE(sameCode(r.words, expected))
        << text << " (level " << level << (debug ? ", line markers)" : ")");
  }
};

// One statement at the engine's default settings (level 1, no line markers), with line markers,
// and at level 4 without and with line markers (the document engine's settings).
struct SettingsCase {
  // The statement text compiled by each of the four checks.
  const char *text;
  const char *level1;
  const char *level1Lines;
  // Compared at level 4 without line markers.
  const char *level4;      // null: as at level 1
  // Compared at level 4 with line markers.
  const char *level4Lines; // null: as at level 1
};

// Level 1 folds constant conditions but leaves jumps as they are; level 4 also drops pure silent
// statements, optimises jumps and finishes empty counted loops at once. Line markers stand before
// every statement except elseif, case, while (placed after the loop top) and repeat (none).
TEST_F(ControlTest, EachFormAtEachSetting) {
  // Jump offsets count from the word after the operand, so the target is p + 2 + offset. In "Jump
  // 3; PushOne; StoreVar 1", the Jump skips the 1 + 2 words of the assignment. In the while case,
  // the Jump at word 5 with offset -7 goes to 0, the NeverJump; at level 4 the offset -5 goes to
  // 2, skipping the NeverJump. Each "Line -1 1" marker adds three words.
  const SettingsCase cases[] = {
      {"x",
       "LoadVar 0; ShowNamed 0; EndOfCode",
       "Line -1 1; LoadVar 0; ShowNamed 0; EndOfCode",
       nullptr,
       nullptr},
      {"x;",
       "LoadVar 0; Drop; EndOfCode",
       "Line -1 1; LoadVar 0; Drop; EndOfCode",
       "EndOfCode",
       "Line -1 1; EndOfCode"},
      {"if 0, a = 1; end",
       "Jump 3; PushOne; StoreVar 1; EndOfCode",
       "Line -1 1; Jump 9; Line -1 1; PushOne; StoreVar 1; Line -1 1; EndOfCode",
       nullptr,
       nullptr},
      {"while 1, a = 1; end",
       "NeverJump 5; PushOne; StoreVar 1; Jump -7; EndOfCode",
       "Line -1 1; NeverJump 11; Line -1 1; PushOne; StoreVar 1; Line -1 1; Jump -16; EndOfCode",
       "NeverJump 5; PushOne; StoreVar 1; Jump -5; EndOfCode",
       "Line -1 1; NeverJump 11; Line -1 1; PushOne; StoreVar 1; Line -1 1; Jump -11; EndOfCode"},
      {"for i = 1:3, a = i; end",
       "PushOne; RealWord 3; ForRange 2; ForRangeNext 8; StoreVar 3; LoadVar 3; StoreVar 1; "
       "Jump -10; Drop; EndOfCode",
       "Line -1 1; PushOne; RealWord 3; ForRange 2; ForRangeNext 14; StoreVar 3; Line -1 1; "
       "LoadVar 3; StoreVar 1; Line -1 1; Jump -16; Drop; EndOfCode",
       nullptr,
       nullptr},
      {"switch x, case 1, a = 1; case 2, a = 2; otherwise, a = 3; end",
       "LoadVar 0; Jump 2; Jump 22; PushOne; CaseTest 5; PushOne; StoreVar 1; Jump 14; RealWord 2; "
       "CaseTest 6; RealWord 2; StoreVar 1; Jump 4; RealWord 3; StoreVar 1; Drop; EndOfCode",
       "Line -1 1; LoadVar 0; Jump 2; Jump 43; Line -1 1; PushOne; CaseTest 8; Line -1 1; PushOne; "
       "StoreVar 1; Jump 29; Line -1 1; RealWord 2; CaseTest 12; Line -1 1; RealWord 2; "
       "StoreVar 1; Line -1 1; Jump 10; Line -1 1; RealWord 3; StoreVar 1; Line -1 1; Drop; "
       "EndOfCode",
       nullptr,
       nullptr},
      {"repeat, a = 1; until x",
       "PushOne; StoreVar 1; LoadVar 0; JumpIfFalse -7; EndOfCode",
       "Line -1 1; PushOne; StoreVar 1; Line -1 1; LoadVar 0; JumpIfFalse -13; EndOfCode",
       nullptr,
       nullptr},
      {"for i = x, switch a, case 1, break; end, end",
       "LoadVar 0; ForNext 17; StoreVar 3; LoadVar 1; Jump 2; Jump 6; PushOne; CaseTest 3; Drop; "
       "Jump 3; Drop; Jump -19; Drop; EndOfCode",
       "Line -1 1; LoadVar 0; ForNext 32; StoreVar 3; Line -1 1; LoadVar 1; Jump 2; Jump 15; "
       "Line -1 1; PushOne; CaseTest 9; Line -1 1; Drop; Jump 9; Line -1 1; Drop; Line -1 1; "
       "Jump -34; Drop; EndOfCode",
       nullptr,
       nullptr},
      {"try, a = 1; catch, b = 2; end",
       "SetCatch 8 0; PushOne; StoreVar 1; SetCatch 0 0; Jump 7; SetCatch 0 0; RealWord 2; "
       "StoreVar 2; EndOfCode",
       "Line -1 1; SetCatch 14 0; Line -1 1; PushOne; StoreVar 1; Line -1 1; SetCatch 0 0; "
       "Jump 13; SetCatch 0 0; Line -1 1; RealWord 2; StoreVar 2; Line -1 1; EndOfCode",
       nullptr,
       nullptr},
      {"try, a = 1; end",
       "SetCatch 3 0; PushOne; StoreVar 1; SetCatch 0 0; EndOfCode",
       "Line -1 1; SetCatch 9 0; Line -1 1; PushOne; StoreVar 1; Line -1 1; SetCatch 0 0; EndOfCode",
       nullptr,
       nullptr},
      {"if x, a = 1; elseif a, b = 1; else b = 2; end",
       "LoadVar 0; JumpIfFalse 5; PushOne; StoreVar 1; Jump 13; LoadVar 1; JumpIfFalse 5; PushOne; "
       "StoreVar 2; Jump 4; RealWord 2; StoreVar 2; EndOfCode",
       "Line -1 1; LoadVar 0; JumpIfFalse 8; Line -1 1; PushOne; StoreVar 1; Jump 28; Line -1 1; "
       "LoadVar 1; JumpIfFalse 11; Line -1 1; PushOne; StoreVar 2; Line -1 1; Jump 10; Line -1 1; "
       "RealWord 2; StoreVar 2; Line -1 1; EndOfCode",
       nullptr,
       nullptr},
      {"while x, continue; end",
       "LoadVar 0; JumpIfFalse 4; Jump -6; Jump -8; EndOfCode",
       "Line -1 1; LoadVar 0; JumpIfFalse 10; Line -1 1; Jump -12; Line -1 1; Jump -17; EndOfCode",
       nullptr,
       nullptr},
      {"repeat, continue; until x",
       "Jump 0; LoadVar 0; JumpIfFalse -6; EndOfCode",
       "Line -1 1; Jump 3; Line -1 1; LoadVar 0; JumpIfFalse -12; EndOfCode",
       "Jump 0; LoadVar 0; JumpIfFalse -4; EndOfCode",
       "Line -1 1; Jump 3; Line -1 1; LoadVar 0; JumpIfFalse -4; EndOfCode"},
      {"global g",
       "Declare 3 0; EndOfCode",
       "Line -1 1; Declare 3 0; EndOfCode",
       nullptr,
       nullptr},
      {"for i = 1:10, end",
       "PushOne; RealWord 10; ForRange 2; ForRangeNext 4; StoreVar 3; Jump -6; Drop; EndOfCode",
       "Line -1 1; PushOne; RealWord 10; ForRange 2; ForRangeNext 7; StoreVar 3; Line -1 1; "
       "Jump -9; Drop; EndOfCode",
       "PushOne; RealWord 10; ForRange 2; ForEmpty; StoreVar 3; Jump 2; Nop; Nop; EndOfCode",
       "Line -1 1; PushOne; RealWord 10; ForRange 2; ForEmpty; StoreVar 3; Jump 5; Nop; Nop; Nop; "
       "Nop; Nop; EndOfCode"},
      {"while x, try, break; end, end",
       "LoadVar 0; JumpIfFalse 13; SetCatch 5 0; SetCatch 0 0; Jump 5; SetCatch 0 0; Jump -17; "
       "EndOfCode",
       "Line -1 1; LoadVar 0; JumpIfFalse 25; Line -1 1; SetCatch 11 0; Line -1 1; SetCatch 0 0; "
       "Jump 11; Line -1 1; SetCatch 0 0; Line -1 1; Jump -32; EndOfCode",
       nullptr,
       nullptr},
      {"try, try, x; catch, a; end, catch, b; end",
       "SetCatch 22 0; SetCatch 8 0; LoadVar 0; Drop; SetCatch 13 0; Jump 6; SetCatch 8 0; "
       "LoadVar 1; Drop; SetCatch 0 0; Jump 6; SetCatch 0 0; LoadVar 2; Drop; EndOfCode",
       "Line -1 1; SetCatch 40 0; Line -1 1; SetCatch 14 0; Line -1 1; LoadVar 0; Drop; Line -1 1; "
       "SetCatch 22 0; Jump 12; SetCatch 17 0; Line -1 1; LoadVar 1; Drop; Line -1 1; Line -1 1; "
       "SetCatch 0 0; Jump 12; SetCatch 0 0; Line -1 1; LoadVar 2; Drop; Line -1 1; EndOfCode",
       "SetCatch 16 0; SetCatch 5 0; SetCatch 10 0; Jump 3; SetCatch 5 0; SetCatch 0 0; Jump 3; "
       "SetCatch 0 0; EndOfCode",
       "Line -1 1; SetCatch 34 0; Line -1 1; SetCatch 11 0; Line -1 1; Line -1 1; SetCatch 19 0; "
       "Jump 9; SetCatch 14 0; Line -1 1; Line -1 1; Line -1 1; SetCatch 0 0; Jump 9; "
       "SetCatch 0 0; Line -1 1; Line -1 1; EndOfCode"},
  };
  // Each case is compiled four times; a null level-4 field falls back to the level-1 text with the
  // same line-marker setting.
  for (const SettingsCase &c : cases) {
    check(c.text, c.level1, 1, false);
    check(c.text, c.level1Lines, 1, true);
    check(c.text, c.level4 ? c.level4 : c.level1, 4, false);
    check(c.text, c.level4Lines ? c.level4Lines : c.level1Lines, 4, true);
  }
}

TEST_F(ControlTest, LineMarkersCarryEachStatementsLine) {
  check("a = 1;\nif x\n  b = 2;\nend",
        "Line -1 1; PushOne; StoreVar 1; Line -1 2; LoadVar 0; JumpIfFalse 10; Line -1 3; "
        "RealWord 2; StoreVar 2; Line -1 4; EndOfCode",
        1, true);
  check("while x\n  a = 1;\nend",
        "Line -1 1; LoadVar 0; JumpIfFalse 11; Line -1 2; PushOne; StoreVar 1; Line -1 3; "
        "Jump -18; EndOfCode",
        1, true);
}

// At level 0 constant conditions are compiled as ordinary tests. At level 1, "until false" becomes
// a Jump -2 from word 0 back to itself, and "until 1" becomes a NeverJump that is never taken.
TEST_F(ControlTest, ConstantConditionsAreKeptAtLevelZero) {
  check("if 0, end", "PushZero; JumpIfFalse 0; EndOfCode", 0, false);
  check("while true, end", "true 0; JumpIfFalse 2; Jump -6; EndOfCode", 0, false);
  check("repeat, until false", "false 0; JumpIfFalse -4; EndOfCode", 0, false);
  check("repeat, until false", "Jump -2; EndOfCode", 1, false);
  check("repeat, until 1", "NeverJump -2; EndOfCode", 1, false);
}

TEST_F(ControlTest, ShownValuesGoToAnsWhenAsked) {
  // Renames variable 0 so the flagged compiles below store shown values into it.
  std::strncpy(names[0], "ans", 32); // variable 0 is now "ans"
  settings(1, false);
  // With the second argument 1, the value of an expression goes to variable 0: it is shown and
  // stored when there is no semicolon, and only stored with one.
  EXPECT_TRUE(sameCode(statements("1", 1).words, "PushOne; AssignShow 0; EndOfCode"));
  EXPECT_TRUE(sameCode(statements("1;", 1).words, "PushOne; StoreVar 0; EndOfCode"));
  EXPECT_TRUE(sameCode(statements("a", 1).words, "LoadVar 1; ShowNamed 1; EndOfCode"))
      << "a plain variable is shown with its name and leaves ans alone";
  // Without the flag, the value is passed to disp and no variable changes.
  EXPECT_TRUE(sameCode(statements("1").words, "PushOne; disp; EndOfCode")) << "without the flag";
  // Each target is stored and then shown before the next target is handled, starting from the
  // leftmost.
  EXPECT_TRUE(sameCode(statements("[a, b] = size(ans)").words,
                       "LoadVar 0; size 1 2; StoreVar 1; ShowVar 1; StoreVar 2; ShowVar 2; "
                       "EndOfCode"))
      << "targets from the left, each shown";
}

TEST_F(ControlTest, DeclarationsBindVariableRecords) {
  settings(1, false);
  // One record is appended per newly declared global, so the count before the compile marks where
  // g's record lands.
  const int32_t before = ctx->functionCount;
  CompileResult r = statements("global g h");
  ASSERT_EQ(r.rc, 0);
  // g and h become variables 3 and 4, each with its own Declare.
  EXPECT_TRUE(sameCode(r.words, "Declare 3 0; Declare 4 0; EndOfCode"));
  ASSERT_EQ(ctx->functionCount, before + 2);
  const KRNFunctionRecord *g = KRNRecordAt(ctx, before);
  EXPECT_EQ(g->name, KRNRecordVariable);
  // The info field of the record holds the index of the name g.
  EXPECT_EQ(static_cast<int32_t>(g->info), KRNFindName(ctx, "g", 1));
  EXPECT_EQ(g->code, -1);
  EXPECT_EQ(g->owner, -1);
  // Declaring g again must add no record.
  ASSERT_EQ(statements("global g").rc, 0);
  EXPECT_EQ(ctx->functionCount, before + 2) << "an existing record is reused";
  // After the comma, b is an ordinary statement that shows variable 2.
  EXPECT_TRUE(sameCode(statements("global a, b").words,
                       "Declare 1 0; LoadVar 2; ShowNamed 2; EndOfCode"))
      << "a comma ends the declaration";
}

TEST_F(ControlTest, PersistentVariablesBelongToTheirFunction) {
  settings(1, true);
  const int32_t before = ctx->functionCount;
  CompileResult r = function("function f\npersistent p\np = 1;\n");
  ASSERT_EQ(r.rc, 0);
  // The function index is looked up after the compile and substituted for $f in the expected Line
  // markers.
  const int32_t f = KRNGetFunctionIndex(ctx, "f", 1, nullptr, 0, 0, 0, nullptr);
  EXPECT_TRUE(sameCode(r.words, "Line $f 2; Declare 0 1; Line $f 3; PushOne; StoreVar 0; Return",
                       {{"f", f}}));
  // The persistent variable's record is the last one appended, after the function's own record.
  const KRNFunctionRecord *p = KRNRecordAt(ctx, ctx->functionCount - 1);
  EXPECT_EQ(ctx->functionCount, before + 2) << "the function and its persistent variable";
  EXPECT_EQ(p->name, KRNRecordVariable);
  EXPECT_EQ(p->owner, f);
}

TEST_F(ControlTest, SilentStatementsInAFunction) {
  for (int level : {1, 4}) {
    settings(level, false);
    // User functions are cleared so f can be compiled again at the second level.
    KRN_ClearUserFunctions(ctx);
    CompileResult r = function("function f(x)\nx;\ny = x;\n");
    ASSERT_EQ(r.rc, 0);
    // At level 4 the silent statement "x;" is dropped inside a function as well.
    EXPECT_TRUE(sameCode(r.words, level == 1 ? "LoadVar 0; Drop; LoadVar 0; StoreVar 1; Return"
                                             : "LoadVar 0; StoreVar 1; Return"));
  }
}

TEST_F(ControlTest, AReturnJumpBecomesAReturnAtLevelTwo) {
  settings(2, false);
  CompileResult r = function("function f(a)\nif a, return; end\na = 2;\n");
  ASSERT_EQ(r.rc, 0);
  // At level 2 the return inside the if is emitted as a Return, so JumpIfFalse 1 skips just that
  // one word.
  EXPECT_TRUE(sameCode(r.words,
                       "LoadVar 0; JumpIfFalse 1; Return; RealWord 2; StoreVar 0; Return"));
}

// A text that must fail, with its expected error code and the expected error line.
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
    // Level 4 runs with line markers, and both settings must report the same code and line.
    settings(level, level == 4);
    for (const ErrorCase &c : cases) {
      // Restored so that failed compiles do not change the variable indices for later cases.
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
    // The message names the keyword of the unclosed opener in quotes.
    EXPECT_EQ(message(), std::string("Unbounded language construct ") + c.second) << c.first;
  }
  // The end is reported as stray (191) rather than the repeat as unclosed (190).
  EXPECT_EQ(statements("if x, repeat, end").rc, 191) << "end cannot close a repeat";
}

TEST_F(ControlTest, NoRoomForCodeOrBlocks) {
  settings(1, false);
  // The last argument is the room in words. "a = 1; b = 2;" needs PushOne plus StoreVar (3 words),
  // RealWord plus StoreVar (4) and EndOfCode (1), so 8 words fit and 7 overflow.
  EXPECT_EQ(statements("a = 1; b = 2;", 0, 0, false, 4).rc, KRNErrCodeOverflow);
  EXPECT_EQ(statements("a = 1; b = 2;", 0, 0, false, 8).rc, 0) << "exactly enough room";
  EXPECT_EQ(statements("a = 1; b = 2;", 0, 0, false, 7).rc, KRNErrCodeOverflow);
  settings(1, true);
  // One Line marker adds three words, so even the single assignment no longer fits in 4.
  EXPECT_EQ(statements("a = 1;", 0, 0, false, 4).rc, KRNErrCodeOverflow);

  settings(1, false);
  const uint32_t descTop = ctx->descTop;
  // Two nested repeats fit in the three entries left, while four nested repeats fail with 185.
  ctx->descTop = ctx->descCapacity - 3 * 7; // room for three entries
  EXPECT_EQ(statements("repeat, repeat, until x, until x").rc, 0);
  EXPECT_EQ(statements("repeat, repeat, repeat, repeat, until x, until x, until x, until x").rc,
            185);
  // descTop is restored so the fixture's state is left as it was.
  ctx->descTop = descTop;
}

// Offsets never wrap: a jump that does not fit 16 bits is reported.
TEST_F(ControlTest, JumpsThatDoNotFitAreCompilationOverflow) {
  // The body is 11000 three-word statements, 33000 words in all, so every jump across it exceeds
  // the 16-bit signed range.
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
  // 10900 statements are 32700 words, so the back jump stays inside the 16-bit range.
  for (int i = 0; i < 10900; ++i) fits += "a = 1;\n";
  CompileResult r = statements("for i = x\n" + fits + "end", 0, 0, false, room);
  ASSERT_EQ(r.rc, 0);
  // LoadVar 0, ForNext and StoreVar 3 take words 0 to 5, the body follows, and the Jump sits at
  // word 32706. The offset -32706 lands on word 2, the ForNext.
  const size_t back = r.words.size() - 4; // Jump back; Drop; EndOfCode
  EXPECT_EQ(r.words[back], KRNOpJump);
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
  // Linear congruential generator giving a fixed 15-bit sequence, so every run tries the same
  // texts.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  int ok = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Each text is 1 to 14 tokens long.
    const int len = 1 + static_cast<int>(next() % 14);
    for (int k = 0; k < len; ++k) text += tokens[next() % n];
    // Odd rounds use level 4 and even rounds level 1; every third round adds line markers.
    settings(round % 2 ? 4 : 1, round % 3 == 0);
    const uint32_t saved = varCount;
    CompileResult r = statements(text);
    varCount = saved;
    // A negative code would mean the compiler failed without an error code; zero means success and
    // a positive value is a compile error.
    ASSERT_GE(r.rc, 0) << text;
    if (r.rc != 0) continue;
    ++ok;
    ASSERT_FALSE(r.words.empty()) << text;
    EXPECT_EQ(r.words.back(), KRNOpEndOfCode) << text;
    const int64_t size = static_cast<int64_t>(r.words.size());
    // The code is walked by instruction lengths, so a wrong length also shows up as a misread
    // operand.
    for (int64_t p = 0; p < size; p += KRNGetInstrLength(r.words.data() + p)) {
      const uint16_t op = r.words[p];
      if (op == KRNOpJump || op == KRNOpJumpIfFalse || op == KRNOpNeverJump || op == KRNOpCaseTest ||
          op == KRNOpForNext || op == KRNOpForRangeNext) {
        // Jump-type targets are computed as p + 2 + offset, the same rule as in the expected texts
        // above.
        const int64_t t = p + 2 + static_cast<int16_t>(r.words[p + 1]);
        EXPECT_TRUE(t >= 0 && t < size) << text;
      }
      // SetCatch targets are computed from p + 3, the word after its two operands. An offset of 0,
      // as in "SetCatch 0 0", has no target and is skipped.
      if (op == KRNOpSetCatch && r.words[p + 1] != 0) {
        const int64_t t = p + 3 + static_cast<int16_t>(r.words[p + 1]);
        EXPECT_TRUE(t >= 0 && t < size) << text;
      }
    }
  }
  // Requires at least 100 of the 3000 texts to compile, so the jump checks are actually exercised.
  EXPECT_GT(ok, 100);

  // Raw characters, including non-ASCII bytes; sizeof - 1 leaves out the terminating zero.
  const char bytes[] = "abx1 .;,'\"\\()[]{}=<>~+-*/^:@%\n\t\x80\xc3\xa9ife";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int len = 1 + static_cast<int>(next() % 24);
    for (int k = 0; k < len; ++k) text += bytes[next() % (sizeof bytes - 1)];
    const uint32_t saved = varCount;
    // These texts only have to return a non-negative code, and the second argument alternates with
    // the round.
    CompileResult r = statements(text, round % 2);
    varCount = saved;
    ASSERT_GE(r.rc, 0) << text;
  }
}

} // namespace
