// Spare blocks: scalar-sized blocks that the paths of calls let go of are handed out again, the
// heap gives them back before it answers that it is full, and the clearing sweep forgets them.
#include "runtime/frames.h"
#include "runtime/spare_blocks.h"
#include "tests/runtime/engine_fixture.h"

namespace {

class SpareBlocksTest : public EngineTest {};

TEST_F(SpareBlocksTest, AFreedScalarBlockIsTheNextOneHandedOut) {
  int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(KRNAllocCallBlock(ctx, 3, &a), 0);
  ASSERT_EQ(KRNAllocCallBlock(ctx, 3, &b), 0);
  KRNFreeCallBlock(ctx, a);
  EXPECT_EQ(ctx->spareBlockCount, 1);
  EXPECT_TRUE(KRNIsHeapBlock(ctx, a)) << "a spare stays allocated";
  ASSERT_EQ(KRNAllocCallBlock(ctx, 3, &c), 0);
  EXPECT_EQ(c, a);
  EXPECT_EQ(ctx->spareBlockCount, 0);
  // Other sizes go to the heap: a block of 4 units is freed, not kept.
  int32_t d = 0;
  ASSERT_EQ(KRNAllocCallBlock(ctx, 4, &d), 0);
  KRNFreeCallBlock(ctx, d);
  EXPECT_EQ(ctx->spareBlockCount, 0);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, d));
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(SpareBlocksTest, AFullHeapTakesTheSparesBackBeforeRefusing) {
  // Spares, then everything else taken: a request as large as the spares' room together
  // succeeds once they are given back.
  int32_t s[2] = {0, 0};
  for (int32_t &b : s) ASSERT_EQ(KRNAllocCallBlock(ctx, 3, &b), 0);
  int32_t rest = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, static_cast<int32_t>(ctx->heapSize) - 9, &rest), 0);
  for (int32_t b : s) KRNFreeCallBlock(ctx, b);
  ASSERT_EQ(ctx->spareBlockCount, 2);
  int32_t big = 0;
  ctx->refusedUnits = 0;
  EXPECT_EQ(KRNAllocVarData(ctx, 7, &big), 0);
  EXPECT_EQ(big, s[0]);
  EXPECT_EQ(ctx->spareBlockCount, 0);
  EXPECT_EQ(ctx->refusedUnits, 0u) << "a request the spares made room for is not a refusal";
  int32_t none = -7;
  EXPECT_EQ(KRNAllocVarData(ctx, 1, &none), KRNErrVariableOverflow);
  EXPECT_EQ(ctx->refusedUnits, 2u) << "a refusal keeps its size with the header";
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(SpareBlocksTest, ClearingTheStacksForgetsTheSpares) {
  int32_t a = 0;
  ASSERT_EQ(KRNAllocCallBlock(ctx, 3, &a), 0);
  KRNFreeCallBlock(ctx, a);
  ASSERT_EQ(ctx->spareBlockCount, 1);
  KRN_ClearStack(ctx);
  EXPECT_EQ(ctx->spareBlockCount, 0);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, a)) << "the sweep freed it with the others";
}

TEST_F(SpareBlocksTest, TheListHoldsAtMostItsSlots) {
  int32_t blocks[KRNSpareBlockSlots + 2];
  for (int32_t &b : blocks) ASSERT_EQ(KRNAllocCallBlock(ctx, 3, &b), 0);
  for (int32_t b : blocks) KRNFreeCallBlock(ctx, b);
  EXPECT_EQ(ctx->spareBlockCount, KRNSpareBlockSlots);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, blocks[KRNSpareBlockSlots]));
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

} // namespace
