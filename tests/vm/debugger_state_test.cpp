// The breakpoint list and the echo setting that the debugger keeps in the context: adding looks
// the name up, the list grows and shrinks in its heap block, clearing by name and line.
#include "runtime/try_catch.h"
#include "tests/runtime/frame_fixture.h"

namespace {

class BreakpointTest : public FrameTest {
protected:
  // A function record, compiled (its code offset points past the record table) unless code is
  // given: 0 for a name only known, as a call of an undefined name leaves it.
  int32_t addFunction(const char *name, uint32_t lib = 0, const char *cls = nullptr, int32_t code = -1) {
    const int32_t r = ctx->functionCount++;
    int32_t *rec = KRNFunctionRecordAt(ctx, r);
    rec[0] = nameId(name);
    rec[1] = static_cast<int32_t>(lib);
    rec[2] = code >= 0 ? code : 8 * ctx->maxFunctions;
    rec[3] = cls ? nameId(cls) : 0;
    return r;
  }
  std::vector<std::pair<int32_t, int32_t>> list() {
    std::vector<std::pair<int32_t, int32_t>> v;
    const int32_t *p = reinterpret_cast<const int32_t *>(KRNHeapBlockData(ctx, ctx->breakpoints));
    for (int32_t k = 0; k < ctx->breakpointCount; ++k) v.emplace_back(p[2 * k], p[2 * k + 1]);
    return v;
  }
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
};

TEST_F(BreakpointTest, AddingLooksTheNameUp) {
  const int32_t f = addFunction("f");
  const int32_t m = addFunction("plus", 0, "poly");
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "g", -1, 3), 121);
  EXPECT_STREQ(pendingText(), "Undefined function 'g'");
  EXPECT_EQ(ctx->breakpoints, -1);
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", 1, 3), 0);
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "poly::plus", -1, 0), 0);
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "poly:plus", -1, 0), 107);
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "::plus", -1, 0), 121);
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "plus", -1, 0), 121); // a method is named with its class
  EXPECT_EQ(list(), (Pairs{{f, 3}, {m, 0}}));
  EXPECT_EQ(KRNHeapBlockUnits(ctx, ctx->breakpoints), 8u);
}

TEST_F(BreakpointTest, FunctionsOfUsedLibrariesAreFound) {
  addFunction("h", 2);
  const int32_t h4 = addFunction("h", 4);
  // The base library uses libraries 2 and 4, 4 most recently.
  uint16_t *use = ctx->codeBase + ctx->codeTop;
  const uint16_t words[5] = {4, 2, 4, 0xffff, 0xffff};
  std::memcpy(use, words, sizeof words);
  KRNFunctionRecordAt(ctx, 0)[2] = static_cast<int32_t>(ctx->codeTop);
  ctx->codeTop += 8;
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "h", -1, 1), 0);
  EXPECT_EQ(list(), (Pairs{{h4, 1}}));
}

TEST_F(BreakpointTest, ANameOnlyAFailedCallLeftTakesNone) {
  addFunction("h", 0, nullptr, 0); // the base library's record of a call made before h existed
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "h", -1, 1), 121);
  EXPECT_STREQ(pendingText(), "Undefined function 'h'");
  EXPECT_EQ(KRN_SetEcho(ctx, 1, "h", -1, 2), 121);
  EXPECT_EQ(ctx->echoMode, -1);
  // Defined later in a library the base library uses: that one is named.
  const int32_t h3 = addFunction("h", 3, nullptr, 0);
  uint16_t *use = ctx->codeBase + ctx->codeTop;
  const uint16_t words[3] = {2, 3, 0xffff};
  std::memcpy(use, words, sizeof words);
  KRNFunctionRecordAt(ctx, 0)[2] = static_cast<int32_t>(ctx->codeTop);
  ctx->codeTop += 4;
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "h", -1, 1), 0);
  EXPECT_EQ(list(), (Pairs{{h3, 1}}));
}

TEST_F(BreakpointTest, TheBlockGrowsEightPairsAtATime) {
  const int32_t f = addFunction("f");
  for (int32_t line = 1; line <= 9; ++line) ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, line), 0);
  EXPECT_EQ(KRNHeapBlockUnits(ctx, ctx->breakpoints), 16u);
  EXPECT_EQ(ctx->breakpointCount, 9);
  EXPECT_EQ(list()[8], std::make_pair(f, 9));
  EXPECT_EQ(list()[0], std::make_pair(f, 1));
}

TEST_F(BreakpointTest, FullHeapLeavesTheListUnchanged) {
  addFunction("f");
  for (int32_t line = 1; line <= 8; ++line) ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, line), 0);
  const int32_t block = ctx->breakpoints;
  int32_t filler = 0;
  while (KRNAllocVarData(ctx, 16, &filler) == 0) {
  }
  EXPECT_EQ(KRN_AddBreakpoint(ctx, "f", -1, 9), KRNErrVariableOverflow);
  EXPECT_EQ(ctx->breakpoints, block);
  EXPECT_EQ(ctx->breakpointCount, 8);
}

TEST_F(BreakpointTest, ClearingByNameAndLine) {
  const int32_t f = addFunction("f"), g = addFunction("g");
  for (auto [name, line] : std::vector<std::pair<const char *, int32_t>>{
           {"f", 12}, {"g", 12}, {"f", 3}, {"f", 12}, {"g", 4}})
    ASSERT_EQ(KRN_AddBreakpoint(ctx, name, -1, line), 0);
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, "f", -1, 12), 0);
  EXPECT_EQ(list(), (Pairs{{g, 12}, {f, 3}, {g, 4}}));
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, "k", -1, 12), 121);
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 3), 103);
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 1), 0);
  EXPECT_EQ(list(), (Pairs{{g, 12}, {g, 4}}));
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, "g", -1, -1), 0);
  EXPECT_EQ(ctx->breakpointCount, 0);
  EXPECT_EQ(ctx->breakpoints, -1);
  // With nothing stored, clearing succeeds whatever it names.
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, "k", -1, 5), 0);
  EXPECT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 5), 0);
}

TEST_F(BreakpointTest, ClearingTheLastFreesTheBlock) {
  addFunction("f");
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, 2), 0);
  const int32_t first = ctx->breakpoints;
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, nullptr, 0, 0), 0);
  EXPECT_EQ(ctx->breakpoints, -1);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, first));
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", -1, 2), 0);
  EXPECT_TRUE(KRNIsHeapBlock(ctx, ctx->breakpoints));
  ASSERT_EQ(KRN_ClearBreakpoint(ctx, nullptr, -1, -1), 0); // no name, negative: all go
  EXPECT_EQ(ctx->breakpoints, -1);
}

TEST_F(BreakpointTest, Echo) {
  const int32_t f = addFunction("f");
  ASSERT_EQ(KRN_SetEcho(ctx, 1, "f", -1, 3), 0);
  EXPECT_EQ(ctx->echoMode, f);
  EXPECT_EQ(ctx->echoOption, 3);
  EXPECT_EQ(KRN_SetEcho(ctx, 1, "nope", -1, 4), 121);
  EXPECT_EQ(ctx->echoMode, f);
  ASSERT_EQ(KRN_SetEcho(ctx, 1, nullptr, 0, 5), 0);
  EXPECT_EQ(ctx->echoMode, -2);
  EXPECT_EQ(ctx->echoOption, 5);
  ASSERT_EQ(KRN_SetEcho(ctx, 0, nullptr, 0, 9), 0);
  EXPECT_EQ(ctx->echoMode, -1);
  EXPECT_EQ(ctx->echoOption, 5);
}

} // namespace
