// Tests of jump optimisation: each rule on small hand-assembled code, the loops that must stop,
// the empty counted loop at the levels with and without loop rewriting, offsets that would not
// fit, and arbitrary words that must never be read or written out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compiler/compiler.h"
#include "tests/compiler/statement_test_support.h"

namespace {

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
  Code before;
  Code after;
};

TEST(JumpOptimisation, AppliesEachRule) {
  const JumpCase cases[] = {
      {"threads a jump onto a jump",
       {307, 2, 88, 0, 307, 1, 0, 322},
       {307, 5, 88, 0, 307, 1, 0, 322}},
      {"skips padding",
       {309, 0, 0, 88, 1, 322},
       {309, 1, 0, 88, 1, 322}},
      {"skips a never-taken jump",
       {307, 0, 310, 0, 88, 1, 322},
       {307, 2, 310, 0, 88, 1, 322}},
      {"skips a line marker before padding",
       {311, 0, 329, 1, 7, 0, 88, 0, 322},
       {311, 4, 329, 1, 7, 0, 88, 0, 322}},
      {"keeps a line marker before other code",
       {309, 0, 329, 1, 7, 88, 0, 322},
       {309, 0, 329, 1, 7, 88, 0, 322}},
      {"turns a jump to the return into the return",
       {88, 0, 309, 2, 307, 0, 321},
       {88, 0, 309, 2, 321, 0, 321}},
      {"keeps a conditional jump to the return",
       {88, 0, 309, 0, 321},
       {88, 0, 309, 0, 321}},
      {"for-loop steps are jumps too",
       {312, 4, 90, 0, 307, w(-6), 307, 0, 37, 322},
       {312, 6, 90, 0, 307, w(-6), 307, 0, 37, 322}},
      {"other instructions are stepped over",
       {32, 4, 307, 1, 88, 0, 0, 322},
       {32, 4, 307, 1, 88, 0, 0, 322}},
      {"a jump to itself stays",
       {307, w(-2), 322},
       {307, w(-2), 322}},
  };
  for (const JumpCase &c : cases) EXPECT_EQ(optimised(c.before), c.after) << c.what;
}

TEST(JumpOptimisation, LineMarkersOnAChainOfJumpsAreSkipped) {
  // 0: [309 -> 4]  2: [88, 0]  4: [329, 1, 5]  7: [307 -> 12]  9: [88, 1] [37]  12: [322]
  const Code code = {309, 2, 88, 0, 329, 1, 5, 307, 3, 88, 1, 37, 322};
  const Code after = optimised(code);
  EXPECT_EQ(KRNSignedWord(after[1]), 12 - 2); // straight to the end, past marker and jump
  EXPECT_EQ(after[8], 3);
}

TEST(JumpOptimisation, WhileTrueLoopsSettle) {
  // while 1, end: [310, 2][307 -> 0]; the back jump skips the 310 and ends on itself.
  EXPECT_EQ(optimised({310, 2, 307, w(-4), 322}), (Code{310, 2, 307, w(-2), 322}));
  // while 1, x, end: the back jump lands in the body past the 310.
  EXPECT_EQ(optimised({310, 3, 88, 0, 37, 307, w(-7), 322}),
            (Code{310, 3, 88, 0, 37, 307, w(-5), 322}));
  // Jumps onto each other end as a jump to itself.
  const Code cycle = optimised({307, 0, 307, w(-4), 322});
  EXPECT_EQ(cycle[1], w(-2));
  EXPECT_EQ(cycle[3], w(-4));
}

// for i = 1:n, end with i variable 1 and n variable 0 (optionally with a line marker).
Code emptyCountedLoop(bool lineMarker) {
  Code c = {13, 1, 88, 0, 314, 2, 313, 0, 90, 1};
  if (lineMarker) c.insert(c.end(), {329, 1, 2});
  const int32_t back = static_cast<int32_t>(c.size());
  c.insert(c.end(), {307, w(6 - (back + 2)), 37, 322});
  c[7] = w(back + 2 - 8); // the loop's exit lands on the [37]
  return c;
}

TEST(JumpOptimisation, EmptyCountedLoopBecomesAnAssignment) {
  // Loop rewriting off (optimisation level 2): the loop stays.
  EXPECT_EQ(optimised(emptyCountedLoop(false), 0), emptyCountedLoop(false));
  // On (level 3 and above): [315][90, i][307 -> after the 37] and padding.
  EXPECT_EQ(optimised(emptyCountedLoop(false), 1),
            (Code{13, 1, 88, 0, 314, 2, 315, 90, 1, 307, 2, 0, 0, 322}));
  EXPECT_EQ(optimised(emptyCountedLoop(true), 1),
            (Code{13, 1, 88, 0, 314, 2, 315, 90, 1, 307, 5, 0, 0, 0, 0, 0, 322}));
  // A body that does something keeps the loop.
  Code body = {13, 1, 88, 0, 314, 2, 313, 7, 90, 1, 88, 1, 37, 307, w(-9), 37, 322};
  EXPECT_EQ(optimised(body, 1), body);
}

TEST(JumpOptimisation, NeverWritesAnOffsetThatDoesNotFit) {
  Code code(40000, 0);
  code[0] = 307;
  code[1] = 30000; // to 30002
  code[30002] = 307;
  code[30003] = 9000; // to 39004: 39002 from the first jump does not fit
  code[39004] = 322;
  const Code after = optimised(code);
  EXPECT_EQ(after[1], 30000);
  EXPECT_EQ(after[30003], 9000);
}

TEST(JumpOptimisation, TargetsOutsideTheCodeAreLeftAlone) {
  EXPECT_EQ(optimised({307, 5, 322}), (Code{307, 5, 322}));
  EXPECT_EQ(optimised({307, w(-9), 322}), (Code{307, w(-9), 322}));
  EXPECT_EQ(optimised({88, 0, 307}), (Code{88, 0, 307})); // cut-off jump
  EXPECT_EQ(optimised({307, 0, 0}), (Code{307, 1, 0}));   // padding up to the end
  Code none = {307};
  OptimizeJumps(none.data(), 0, 1);
  OptimizeJumps(nullptr, 5, 1);
  EXPECT_EQ(none, Code{307});
}

TEST(JumpOptimisation, ArbitraryWordsStayInBounds) {
  // Random code of jumps, padding, markers, returns and loop words: the optimiser must stop and
  // keep within the code (the sanitizers watch the reads and writes).
  const KRNBytecode palette[] = {0, 37, 88, 90, 307, 309, 310, 313, 321, 329, 32, 33, 15, 400};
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
    if (op != 307 && op != 309 && op != 311 && op != 312 && op != 313) continue;
    const int64_t t = p + 2 + KRNSignedWord(code[static_cast<size_t>(p + 1)]);
    if (t < 0 || t >= n) return ::testing::AssertionFailure() << "jump at " << p << " leaves";
    auto at = [&code](int64_t q) { return code[static_cast<size_t>(q)]; };
    const uint16_t target = at(t);
    const bool improvable =
        target == 0 || target == 310 || (target == 307 && KRNSignedWord(at(t + 1)) != -2) ||
        (target == 329 && t + 3 < n &&
         (at(t + 3) == 0 || at(t + 3) == 329 || at(t + 3) == 307 || at(t + 3) == 310)) ||
        (op == 307 && target == 321);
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
          EXPECT_TRUE(settled(code)) << text << " at level " << level << " " << wordList(code);
        }
      }
}

// for i = 1:a, end keeps its loop up to level 2 and finishes at once from level 3.
TEST_F(CompiledJumpTest, EmptyCountedLoopFromLevelThree) {
  for (bool debug : {false, true})
    for (int32_t level = 1; level <= 4; ++level) {
      const std::vector<uint16_t> code = compile("for i = 1:a, end", level, debug);
      size_t at = 0;
      while (at < code.size() && code[at] != 314) at += KRNGetInstrLength(code.data() + at);
      ASSERT_LT(at + 6, code.size()) << wordList(code);
      EXPECT_EQ(code[at + 1], 2);
      if (level <= 2) {
        EXPECT_EQ(code[at + 2], 313) << level << " " << wordList(code);
        continue;
      }
      // [314, 2][315][90, i][307 -> the end]
      EXPECT_EQ(code[at + 2], 315) << level << " " << wordList(code);
      EXPECT_EQ(code[at + 3], 90);
      EXPECT_EQ(code[at + 4], 2); // i follows a and b
      EXPECT_EQ(code[at + 5], 307);
      const size_t target = at + 7 + static_cast<size_t>(KRNSignedWord(code[at + 6]));
      ASSERT_LT(target, code.size());
      for (size_t q = at + 7; q < target; ++q) EXPECT_EQ(code[q], 0) << wordList(code);
      EXPECT_EQ(code[target], 322) << wordList(code);
    }
}

} // namespace
