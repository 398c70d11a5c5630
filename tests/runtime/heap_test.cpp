// Variable heap: first-fit allocation to the last unit, lazy merging of free neighbours,
// freeing by one bit, and variable value blocks moved between the stack and the heap; the index
// of free runs checked against first fit computed on a map of the units, through patterns of
// frees that leave many holes below many live blocks, growth and a clearing sweep.
#include <map>
#include <random>
#include <vector>

#include "runtime/heap.h"
#include "runtime/frames.h"
#include "tests/runtime/engine_fixture.h"

namespace {

class HeapTest : public EngineTest {
protected:
  uint32_t header(uint32_t unit) { return reinterpret_cast<uint32_t *>(ctx->heapBase + unit)[0]; }
  int32_t alloc(int32_t units) {
    int32_t index = -7;
    EXPECT_EQ(KRNAllocVarData(ctx, units, &index), 0) << units;
    EXPECT_TRUE(KRNHeapIsConsistent(ctx));
    return index;
  }
};

TEST_F(HeapTest, FreshHeapIsOneFreeBlock) {
  EXPECT_EQ(header(0), ctx->heapSize - 1);
}

TEST_F(HeapTest, AllocatesToTheLastUnitThenReportsOverflow) {
  const int32_t h = static_cast<int32_t>(ctx->heapSize);
  EXPECT_EQ(alloc(h - 1), 1);
  EXPECT_EQ(header(0), static_cast<uint32_t>(h - 1) | KRNHeapAllocatedBit);
  int32_t index = -7;
  EXPECT_EQ(KRNAllocVarData(ctx, 1, &index), KRNErrVariableOverflow);
  EXPECT_EQ(index, -7);
  // A request of 0 units still succeeds with index 0.
  EXPECT_EQ(KRNAllocVarData(ctx, 0, &index), 0);
  EXPECT_EQ(index, 0);
}

TEST_F(HeapTest, RefusesRequestsNoHeaderCanHold) {
  int32_t index = -7;
  for (int32_t bad : {-1, INT32_MIN, static_cast<int32_t>(KRNHeapSizeMask) + 1,
                      static_cast<int32_t>(ctx->heapSize)}) {
    EXPECT_EQ(KRNAllocVarData(ctx, bad, &index), KRNErrVariableOverflow) << bad;
  }
  EXPECT_EQ(index, -7);
  EXPECT_EQ(header(0), ctx->heapSize - 1);
}

TEST_F(HeapTest, SplitLeavesAZeroUnitFreeBlock) {
  // Carve a free block of 5 units between two allocated ones, then take 4 of them.
  const int32_t a = alloc(5);
  const int32_t b = alloc(3);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 7);
  KRNFreeVarData(ctx, a);
  EXPECT_EQ(alloc(4), 1);
  EXPECT_EQ(header(5), 0u); // free, zero units
  EXPECT_EQ(header(6), 3u | KRNHeapAllocatedBit);
  // The zero-unit block cannot satisfy 1 unit; the next fit lies after b.
  EXPECT_EQ(alloc(1), 11);
}

TEST_F(HeapTest, FreeingClearsOnlyTheAllocatedBit) {
  const int32_t a = alloc(4);
  ASSERT_TRUE(KRNIsHeapBlock(ctx, a));
  EXPECT_EQ(KRNHeapBlockUnits(ctx, a), 4u);
  KRNFreeVarData(ctx, a);
  EXPECT_FALSE(KRNIsHeapBlock(ctx, a));
  EXPECT_EQ(header(0), 4u);
  // Indices that name no block are ignored.
  KRNFreeVarData(ctx, 0);
  KRNFreeVarData(ctx, -1);
  KRNFreeVarData(ctx, static_cast<int32_t>(ctx->heapSize) + 5);
}

TEST_F(HeapTest, AllocationMergesFreeNeighbours) {
  int32_t blocks[4];
  for (int32_t &b : blocks) b = alloc(2);
  EXPECT_EQ(blocks[3], 10);
  KRNFreeVarData(ctx, blocks[0]);
  KRNFreeVarData(ctx, blocks[1]);
  KRNFreeVarData(ctx, blocks[2]);
  // 3 blocks of 2 units and 2 freed headers: 8 units in one merged block.
  EXPECT_EQ(alloc(8), 1);
  EXPECT_EQ(header(9), 2u | KRNHeapAllocatedBit);
}

TEST_F(HeapTest, MergesTheTailUpToTheHeapEnd) {
  const int32_t h = static_cast<int32_t>(ctx->heapSize);
  const int32_t a = alloc(10);
  const int32_t b = alloc(h - 12);
  KRNFreeVarData(ctx, a);
  KRNFreeVarData(ctx, b);
  EXPECT_EQ(alloc(h - 1), 1);
}

TEST_F(HeapTest, FirstFitTakesTheEarliestHole) {
  const int32_t a = alloc(6);
  alloc(1);
  const int32_t c = alloc(3);
  alloc(1);
  KRNFreeVarData(ctx, a);
  KRNFreeVarData(ctx, c);
  EXPECT_EQ(alloc(3), a);
  EXPECT_EQ(alloc(2), a + 4);
  EXPECT_EQ(alloc(3), c);
}

// The walk starts past the blocks known to be allocated; freeing any block below that point must
// make the earliest hole the answer again.
TEST_F(HeapTest, FirstFitStillFindsHolesBelowManyLiveBlocks) {
  int32_t blocks[64];
  for (int32_t &b : blocks) b = alloc(2);
  const int32_t next = alloc(1);
  EXPECT_EQ(next, blocks[63] + 3);
  KRNFreeVarData(ctx, blocks[40]);
  EXPECT_EQ(alloc(1), blocks[40]);
  EXPECT_EQ(header(static_cast<uint32_t>(blocks[40]) + 1), 0u); // the rest: a free block of 0 units
  EXPECT_EQ(alloc(1), next + 2);                                  // nothing below fits
  KRNFreeVarData(ctx, blocks[3]);
  KRNFreeVarData(ctx, blocks[4]);
  EXPECT_EQ(alloc(5), blocks[3]); // two merged holes
}

TEST_F(HeapTest, AllocatesFromTheStartAgainAfterAFullHeap) {
  const int32_t h = static_cast<int32_t>(ctx->heapSize);
  const int32_t a = alloc(h / 2);
  const int32_t b = alloc(h - h / 2 - 2);
  int32_t index = -7;
  EXPECT_EQ(KRNAllocVarData(ctx, 1, &index), KRNErrVariableOverflow);
  KRNFreeVarData(ctx, a);
  EXPECT_EQ(alloc(1), a);
  KRNFreeVarData(ctx, b);
  EXPECT_EQ(alloc(3), a + 2);
}

TEST_F(HeapTest, HeapGrowthAddsOneFreeBlockAtTheEnd) {
  const int32_t h = static_cast<int32_t>(ctx->heapSize);
  const int32_t a = alloc(h - 1);
  KRNVarBlockHeader(ctx, a)[0] = 0x1234;
  int32_t index = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, 1, &index), KRNErrVariableOverflow);
  block.grow(block.size + (1 << 20), KRNErrVariableOverflow);
  EXPECT_EQ(KRNVarBlockHeader(ctx, a)[0], 0x1234u);
  EXPECT_EQ(KRNAllocVarData(ctx, 1, &index), 0);
  EXPECT_EQ(index, h + 1);
}

TEST_F(HeapTest, ValuesMoveIntoBlocksAndBack) {
  pushMatrix(ctx, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8});
  const uint32_t dataTop = ctx->dataTop;
  int32_t b = -1;
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &b), 0);
  EXPECT_EQ(ctx->descTop, 0u);
  EXPECT_EQ(ctx->dataTop, 0u);
  EXPECT_EQ(KRNHeapBlockUnits(ctx, b), dataTop + 2);
  ASSERT_EQ(KRNPushVarBlock(ctx, b), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, &im), 0);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(re[3], 4);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im[0], 5);
}

TEST_F(HeapTest, StoringIntoAFullHeapLeavesTheStack) {
  alloc(static_cast<int32_t>(ctx->heapSize) - 1);
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  int32_t b = -1;
  EXPECT_EQ(KRNStoreTopInVarBlock(ctx, &b), KRNErrVariableOverflow);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(stackDepth(ctx), 1);
}

TEST_F(HeapTest, PushingIntoAFullDataStackReportsTheGivenCode) {
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  int32_t b = -1;
  ASSERT_EQ(KRNStoreTopInVarBlock(ctx, &b), 0);
  leaveFreeUnits(ctx, 0);
  EXPECT_EQ(KRNPushVarBlock(ctx, b), KRNErrDataOverflow);
  EXPECT_EQ(KRNPushVarBlock(ctx, b, KRNErrDataOverflowVar), KRNErrDataOverflowVar);
  EXPECT_EQ(stackDepth(ctx), 1);
}

// The heap as first fit sees it: which units are free (a header and its data units go
// together), and the block the walk from the start takes for r units: the start of the first
// stretch of at least r + 1 free units.
struct UnitMap {
  std::vector<uint8_t> free;
  explicit UnitMap(uint32_t units) : free(units, 1) {}
  void grow(uint32_t units) { free.resize(units, 1); }
  int32_t firstFit(uint32_t r) const {
    uint32_t run = 0;
    for (uint32_t i = 0; i < free.size(); ++i) {
      run = free[i] ? run + 1 : 0;
      if (run == r + 1) return static_cast<int32_t>(i - r + 1); // the data index: header + 1
    }
    return -1;
  }
  void set(int32_t index, uint32_t units, bool isFree) {
    for (uint32_t u = static_cast<uint32_t>(index) - 1; u < static_cast<uint32_t>(index) + units; ++u) free[u] = isFree;
  }
};

class HeapIndexTest : public EngineTest {
protected:
  UnitMap map{0};
  std::map<int32_t, uint32_t> live; // index -> units
  bool indexSeen = false;

  void SetUp() override {
    EngineTest::SetUp();
    map = UnitMap(ctx->heapSize);
  }
  // Allocates through the engine and checks the answer against the map.
  int32_t alloc(uint32_t units) {
    const int32_t want = map.firstFit(units);
    int32_t got = -7;
    const int32_t rc = KRNAllocVarData(ctx, static_cast<int32_t>(units), &got);
    indexSeen = indexSeen || ctx->heapIndex > 0;
    if (want < 0) {
      EXPECT_EQ(rc, KRNErrVariableOverflow) << units;
      return -1;
    }
    EXPECT_EQ(rc, 0) << units;
    EXPECT_EQ(got, want) << units;
    if (got != want) return -1;
    map.set(got, units, false);
    live[got] = units;
    return got;
  }
  void release(int32_t index) {
    KRNFreeVarData(ctx, index);
    map.set(index, live[index], true);
    live.erase(index);
  }
};

// Many holes too small for what is asked, below many live blocks: every answer is first fit's,
// whether the walk or the index gives it; the index is made and kept through frees that merge
// runs on both sides, shortened blocks, growth of the heap, and a request that wants its units.
TEST_F(HeapIndexTest, EveryAnswerIsFirstFitsWhateverTheHoles) {
  std::mt19937 random(27);
  std::vector<int32_t> blocks;
  for (int i = 0; i < 2000; ++i) blocks.push_back(alloc(1 + random() % 3));
  for (size_t i = 0; i < blocks.size(); i += 2) release(blocks[i]); // holes of 2 to 4 units
  for (int i = 0; i < 300; ++i) alloc(6 + random() % 5);            // none fits below
  ASSERT_TRUE(indexSeen);
  ASSERT_GT(ctx->heapIndex, 0);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t what = random() % 10;
    if (what < 4 && !live.empty()) {
      auto it = live.begin();
      std::advance(it, static_cast<long>(random() % live.size()));
      release(it->first);
    } else if (what == 4 && !live.empty()) {
      // A block shortened in place: its rest becomes a free block.
      auto it = live.begin();
      std::advance(it, static_cast<long>(random() % live.size()));
      const int32_t b = it->first;
      const uint32_t have = it->second;
      if (have < 3) continue;
      const uint32_t keep = have / 3;
      *KRNHeapHeaderWord(ctx, b) = keep | KRNHeapAllocatedBit;
      reinterpret_cast<uint32_t *>(ctx->heapBase + b + keep)[0] = have - keep - 1;
      KRNHeapUnitFreed(ctx, static_cast<uint32_t>(b) + keep);
      map.set(b + static_cast<int32_t>(keep) + 1, have - keep - 1, true);
      it->second = keep;
    } else {
      alloc(what == 9 ? 40 + random() % 200 : 1 + random() % 12);
    }
    if (round == 1500) { // the heap grows: its new end is one more free run
      block.grow(block.size + (1 << 20), KRNErrVariableOverflow);
      map.grow(ctx->heapSize);
    }
  }
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
  // A request as large as the largest free stretch takes the index's units too, if it must.
  for (uint32_t r = ctx->heapSize; r > 0; r /= 2) {
    if (map.firstFit(r) >= 0) {
      alloc(r);
      break;
    }
  }
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
  alloc(5);
  // A clearing sweep frees every block behind the allocator's back; it starts over.
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  EXPECT_EQ(ctx->heapIndex, 0);
  map = UnitMap(ctx->heapSize);
  live.clear();
  for (uint32_t u = 0; u < ctx->heapSize;) { // what the base workspace holds
    const uint32_t h = reinterpret_cast<uint32_t *>(ctx->heapBase + u)[0];
    if (h & KRNHeapAllocatedBit) map.set(static_cast<int32_t>(u) + 1, h & KRNHeapSizeMask, false);
    u += (h & KRNHeapSizeMask) + 1;
  }
  for (int i = 0; i < 50; ++i) alloc(1 + random() % 20);
}

} // namespace
