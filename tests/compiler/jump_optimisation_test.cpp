// Tests of jump optimisation: each rule on small hand-assembled code, the loops that must stop,
// the empty counted loop at the levels with and without loop rewriting, offsets that would not
// fit, and arbitrary words that must never be read or written out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compiler/compiler.h"
#include "tests/compiler/bytecode_text.h"
#include "tests/compiler/statement_test_support.h"

namespace {

using bytecodetext::assemble;
using bytecodetext::sameCode;
using Code = std::vector<KRNBytecode>;

constexpr KRNBytecode w(int32_t v) { return static_cast<KRNBytecode>(v); }

Code optimised(Code code, int32_t rewriteLoops = 0) {
  const size_t length = code.size();
  OptimizeJumps(code.data(), static_cast<int64_t>(code.size()), rewriteLoops);
  EXPECT_EQ(code.size(), length);
  return code;
}

struct JumpCase {
  const char *what;
  const char *before;
  const char *after;
};

TEST(JumpOptimisation, AppliesEachRule) {
  const JumpCase cases[] = {
      {"threads a jump onto a jump",
       "Jump 2; LoadVar 0; Jump 1; Nop; EndOfCode",
       "Jump 5; LoadVar 0; Jump 1; Nop; EndOfCode"},
      {"skips padding",
       "JumpIfFalse 0; Nop; LoadVar 1; EndOfCode",
       "JumpIfFalse 1; Nop; LoadVar 1; EndOfCode"},
      {"skips a never-taken jump",
       "Jump 0; NeverJump 0; LoadVar 1; EndOfCode",
       "Jump 2; NeverJump 0; LoadVar 1; EndOfCode"},
      {"skips a line marker before padding",
       "CaseTest 0; Line 1 7; Nop; LoadVar 0; EndOfCode",
       "CaseTest 4; Line 1 7; Nop; LoadVar 0; EndOfCode"},
      {"keeps a line marker before other code",
       "JumpIfFalse 0; Line 1 7; LoadVar 0; EndOfCode",
       "JumpIfFalse 0; Line 1 7; LoadVar 0; EndOfCode"},
      {"turns a jump to the return into the return",
       "LoadVar 0; JumpIfFalse 2; Jump 0; Return",
       "LoadVar 0; JumpIfFalse 2; Return; Nop; Return"},
      {"keeps a conditional jump to the return",
       "LoadVar 0; JumpIfFalse 0; Return",
       "LoadVar 0; JumpIfFalse 0; Return"},
      {"for-loop steps are jumps too",
       "ForNext 4; StoreVar 0; Jump -6; Jump 0; Drop; EndOfCode",
       "ForNext 6; StoreVar 0; Jump -6; Jump 0; Drop; EndOfCode"},
      {"other instructions are stepped over",
       "ByteString 4 307 1; LoadVar 0; Nop; EndOfCode",
       "ByteString 4 307 1; LoadVar 0; Nop; EndOfCode"},
      {"a jump to itself stays", "Jump -2; EndOfCode", "Jump -2; EndOfCode"},
  };
  for (const JumpCase &c : cases)
    EXPECT_TRUE(sameCode(optimised(assemble(c.before)), c.after)) << c.what;
}

TEST(JumpOptimisation, LineMarkersOnAChainOfJumpsAreSkipped) {
  // 0: JumpIfFalse to 4; 2: LoadVar; 4: Line; 7: Jump to 12; 9: LoadVar; 11: Drop; 12: EndOfCode
  const Code code =
      assemble("JumpIfFalse 2; LoadVar 0; Line 1 5; Jump 3; LoadVar 1; Drop; EndOfCode");
  const Code after = optimised(code);
  EXPECT_EQ(KRNSignedWord(after[1]), 12 - 2); // straight to the end, past marker and jump
  EXPECT_EQ(after[8], 3);
}

TEST(JumpOptimisation, WhileTrueLoopsSettle) {
  // while 1, end: NeverJump; Jump to 0; the back jump skips the NeverJump and ends on itself.
  EXPECT_TRUE(sameCode(optimised(assemble("NeverJump 2; Jump -4; EndOfCode")),
                       "NeverJump 2; Jump -2; EndOfCode"));
  // while 1, x, end: the back jump lands in the body past the NeverJump.
  EXPECT_TRUE(sameCode(optimised(assemble("NeverJump 3; LoadVar 0; Drop; Jump -7; EndOfCode")),
                       "NeverJump 3; LoadVar 0; Drop; Jump -5; EndOfCode"));
  // Jumps onto each other end as a jump to itself.
  const Code cycle = optimised(assemble("Jump 0; Jump -4; EndOfCode"));
  EXPECT_EQ(cycle[1], w(-2));
  EXPECT_EQ(cycle[3], w(-4));
}

// for i = 1:n, end with i variable 1 and n variable 0 (optionally with a line marker): the
// loop's exit lands on the Drop, the back jump on the ForRangeNext.
Code emptyCountedLoop(bool lineMarker) {
  return assemble(lineMarker ? "RealWord 1; LoadVar 0; ForRange 2; ForRangeNext 7; StoreVar 1; "
                               "Line 1 2; Jump -9; Drop; EndOfCode"
                             : "RealWord 1; LoadVar 0; ForRange 2; ForRangeNext 4; StoreVar 1; "
                               "Jump -6; Drop; EndOfCode");
}

TEST(JumpOptimisation, EmptyCountedLoopBecomesAnAssignment) {
  // Loop rewriting off (optimisation level 2): the loop stays.
  EXPECT_EQ(optimised(emptyCountedLoop(false), 0), emptyCountedLoop(false));
  // On (level 3 and above): ForEmpty; StoreVar i; a jump past the Drop, and padding.
  EXPECT_TRUE(sameCode(optimised(emptyCountedLoop(false), 1),
                       "RealWord 1; LoadVar 0; ForRange 2; ForEmpty; StoreVar 1; Jump 2; Nop; Nop; "
                       "EndOfCode"));
  EXPECT_TRUE(sameCode(optimised(emptyCountedLoop(true), 1),
                       "RealWord 1; LoadVar 0; ForRange 2; ForEmpty; StoreVar 1; Jump 5; Nop; Nop; "
                       "Nop; Nop; Nop; EndOfCode"));
  // A body that does something keeps the loop.
  const Code body = assemble("RealWord 1; LoadVar 0; ForRange 2; ForRangeNext 7; StoreVar 1; "
                             "LoadVar 1; Drop; Jump -9; Drop; EndOfCode");
  EXPECT_TRUE(sameCode(optimised(body, 1), body));
}

TEST(JumpOptimisation, NeverWritesAnOffsetThatDoesNotFit) {
  Code code(40000, KRNOpNop);
  code[0] = KRNOpJump;
  code[1] = 30000; // to 30002
  code[30002] = KRNOpJump;
  code[30003] = 9000; // to 39004: 39002 from the first jump does not fit
  code[39004] = KRNOpEndOfCode;
  const Code after = optimised(code);
  EXPECT_EQ(after[1], 30000);
  EXPECT_EQ(after[30003], 9000);
}

TEST(JumpOptimisation, TargetsOutsideTheCodeAreLeftAlone) {
  EXPECT_TRUE(sameCode(optimised(assemble("Jump 5; EndOfCode")), "Jump 5; EndOfCode"));
  EXPECT_TRUE(sameCode(optimised(assemble("Jump -9; EndOfCode")), "Jump -9; EndOfCode"));
  EXPECT_TRUE(sameCode(optimised(assemble("LoadVar 0; Jump")), "LoadVar 0; Jump")); // cut off
  EXPECT_TRUE(sameCode(optimised(assemble("Jump 0; Nop")), "Jump 1; Nop")); // padding up to the end
  Code none = {KRNOpJump};
  OptimizeJumps(none.data(), 0, 1);
  OptimizeJumps(nullptr, 5, 1);
  EXPECT_EQ(none, Code{KRNOpJump});
}

TEST(JumpOptimisation, ArbitraryWordsStayInBounds) {
  // Random code of jumps, padding, markers, returns and loop words: the optimiser must stop and
  // keep within the code (the sanitizers watch the reads and writes).
  const KRNBytecode palette[] = {KRNOpNop, KRNOpDrop, KRNOpLoadVar, KRNOpStoreVar, KRNOpJump,
                                 KRNOpJumpIfFalse, KRNOpNeverJump, KRNOpForRangeNext, KRNOpReturn,
                                 KRNOpLine, KRNOpByteString, KRNOpWideString, KRNOpRealDouble,
                                 KRNOpExtensionBase + 67};
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 300; ++round) {
    Code code(1 + next() % 40);
    for (KRNBytecode &word : code)
      word = next() % 3 == 0 ? w(static_cast<int32_t>(next() % 21) - 10)
                             : palette[next() % (sizeof palette / sizeof palette[0])];
    optimised(code, static_cast<int32_t>(round & 1));
  }
}

TEST(JumpOptimisation, OffsetsOfSixteenBitsOrCompilationOverflow) {
  KRNBytecode off = 7;
  EXPECT_EQ(KRNJumpOffset(10, 4, &off), 0);
  EXPECT_EQ(off, w(-6));
  EXPECT_EQ(KRNJumpOffset(0, 32767, &off), 0);
  EXPECT_EQ(off, 32767);
  EXPECT_EQ(KRNJumpOffset(32768, 0, &off), 0);
  EXPECT_EQ(off, 0x8000);
  off = 7;
  EXPECT_EQ(KRNJumpOffset(0, 32768, &off), 180);
  EXPECT_EQ(KRNJumpOffset(32769, 0, &off), 180);
  EXPECT_EQ(off, 7);
}

// Whether no jump of code could still be improved: none lands on padding, a never-taken jump, a
// line marker before a jump or padding, or a jump that goes elsewhere, and no jump lands on a
// return.
::testing::AssertionResult settled(const std::vector<uint16_t> &code) {
  const int64_t n = static_cast<int64_t>(code.size());
  for (int64_t p = 0; p < n; p += KRNGetInstrLength(code.data() + p)) {
    const uint16_t op = code[static_cast<size_t>(p)];
    if (op != KRNOpJump && op != KRNOpJumpIfFalse && op != KRNOpCaseTest && op != KRNOpForNext &&
        op != KRNOpForRangeNext)
      continue;
    const int64_t t = p + 2 + KRNSignedWord(code[static_cast<size_t>(p + 1)]);
    if (t < 0 || t >= n) return ::testing::AssertionFailure() << "jump at " << p << " leaves";
    auto at = [&code](int64_t q) { return code[static_cast<size_t>(q)]; };
    const uint16_t target = at(t);
    const bool improvable =
        target == KRNOpNop || target == KRNOpNeverJump ||
        (target == KRNOpJump && KRNSignedWord(at(t + 1)) != -2) ||
        (target == KRNOpLine && t + 3 < n &&
         (at(t + 3) == KRNOpNop || at(t + 3) == KRNOpLine || at(t + 3) == KRNOpJump ||
          at(t + 3) == KRNOpNeverJump)) ||
        (op == KRNOpJump && target == KRNOpReturn);
    if (improvable) return ::testing::AssertionFailure() << "jump at " << p << " can improve";
  }
  return ::testing::AssertionSuccess();
}

class CompiledJumpTest : public StatementCompilerTest {
protected:
  void SetUp() override {
    StatementCompilerTest::SetUp();
    vars({"a", "b"});
  }
  std::vector<uint16_t> compile(const char *text, int32_t level, bool debug) {
    settings(level, debug);
    const uint32_t saved = varCount;
    const CompileResult r = statements(text);
    varCount = saved;
    EXPECT_EQ(r.rc, 0) << text << " at level " << level;
    return r.words;
  }
};

// Compiled code at every optimisation level, with and without line markers: from level 2 on, no
// jump is left that one of the rules could still improve.
TEST_F(CompiledJumpTest, JumpsSettleFromLevelTwo) {
  const char *programs[] = {
      "while 1, end",
      "while 1, a = 1; end",
      "for i = 1:a, end",
      "for i = a, end",
      "if a, b = 1; elseif b, a = 2; else b = 2; end",
      "switch a, case 1, b = 1; case {2, 3}, b = 2; otherwise, b = 3; end",
      "repeat, continue; until a",
      "while a, if b, break; end, end",
      "try, a = 1; catch, b = 2; end",
      "while 1, while 1, end, end",
  };
  for (const char *text : programs)
    for (int32_t level = 1; level <= 4; ++level)
      for (bool debug : {false, true}) {
        const std::vector<uint16_t> code = compile(text, level, debug);
        if (level >= 2) {
          EXPECT_TRUE(settled(code)) << text << " at level " << level << ": "
                                     << bytecodetext::disassemble(code);
        }
      }
}

// for i = 1:a, end keeps its loop up to level 2 and finishes at once from level 3.
TEST_F(CompiledJumpTest, EmptyCountedLoopFromLevelThree) {
  for (bool debug : {false, true})
    for (int32_t level = 1; level <= 4; ++level) {
      const std::vector<uint16_t> code = compile("for i = 1:a, end", level, debug);
      size_t at = 0;
      const std::string text = bytecodetext::disassemble(code);
      while (at < code.size() && code[at] != KRNOpForRange) at += KRNGetInstrLength(code.data() + at);
      ASSERT_LT(at + 6, code.size()) << text;
      EXPECT_EQ(code[at + 1], 2);
      if (level <= 2) {
        EXPECT_EQ(code[at + 2], KRNOpForRangeNext) << level << ": " << text;
        continue;
      }
      // ForRange 2; ForEmpty; StoreVar i; Jump to the end
      EXPECT_EQ(code[at + 2], KRNOpForEmpty) << level << ": " << text;
      EXPECT_EQ(code[at + 3], KRNOpStoreVar);
      EXPECT_EQ(code[at + 4], 2); // i follows a and b
      EXPECT_EQ(code[at + 5], KRNOpJump);
      const size_t target = at + 7 + static_cast<size_t>(KRNSignedWord(code[at + 6]));
      ASSERT_LT(target, code.size());
      for (size_t q = at + 7; q < target; ++q) EXPECT_EQ(code[q], KRNOpNop) << text;
      EXPECT_EQ(code[target], KRNOpEndOfCode) << text;
    }
}

} // namespace
