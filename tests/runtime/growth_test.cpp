// Moving and growing the engine block: flatten / unflatten, the re-partition by reason, and
// values, heap blocks and names that must survive growth in the middle of work.
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/threads.h"

namespace {

struct Regions {
  uint32_t data, heap, desc, code;
};

Regions regionsOf(KRNContext *ctx) {
  return {ctx->dataCapacity, ctx->heapSize, ctx->descCapacity, ctx->codeSize};
}

TEST(BlockGrowth, FlattenThenUnflattenInPlaceRestoresEveryAddress) {
  EngineBlock b(1 << 20);
  KRNContext *ctx = b.ctx;
  static const KRNXFnStruct table[] = {{nullptr, nullptr, 0, "f", 0, 0, 0, 0}, {}};
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, table, 0), 0);
  const KRNContext before = *ctx;
  KRN_Flatten(ctx);
  EXPECT_LT(reinterpret_cast<uintptr_t>(ctx->dataBase), static_cast<uintptr_t>(1 << 20));
  KRN_Unflatten(ctx, 0, 0);
  EXPECT_EQ(ctx->descBase, before.descBase);
  EXPECT_EQ(ctx->dataBase, before.dataBase);
  EXPECT_EQ(ctx->heapBase, before.heapBase);
  EXPECT_EQ(ctx->codeBase, before.codeBase);
  EXPECT_EQ(ctx->xfnTables, before.xfnTables);
  EXPECT_EQ(ctx->nativeAddresses, nullptr);
}

TEST(BlockGrowth, MovedBlockKeepsValues) {
  EngineBlock b(1 << 16);
  pushMatrix(b.ctx, 1, 3, {1, 2, 3});
  b.grow(1 << 16, 0); // same size: only moved
  double *re = nullptr;
  int32_t m = 0, n = 0;
  ASSERT_EQ(KRN_GetMatrix(b.ctx, 0, &m, &n, &re, nullptr), 0);
  EXPECT_EQ(re[2], 3);
}

TEST(BlockGrowth, HeapGrowthGivesTheHeapAllNewRoomAsOneFreeBlock) {
  EngineBlock b(1 << 20);
  const Regions before = regionsOf(b.ctx);
  // An allocated block at the start of the heap, the rest free.
  uint32_t *h = reinterpret_cast<uint32_t *>(b.ctx->heapBase);
  h[0] = (1u << 30) | 10;
  b.ctx->heapBase[1] = 0x1122334455667788u;
  reinterpret_cast<uint32_t *>(b.ctx->heapBase + 11)[0] = before.heap - 12;
  b.grow((1 << 20) + (1 << 20), 5);
  const Regions after = regionsOf(b.ctx);
  EXPECT_EQ(after.data, before.data);
  EXPECT_EQ(after.desc, before.desc);
  EXPECT_EQ(after.code, before.code);
  EXPECT_GT(after.heap, before.heap + (1u << 20) / 8 - 16);
  EXPECT_EQ(b.ctx->heapBase[1], 0x1122334455667788u);
  EXPECT_EQ(reinterpret_cast<uint32_t *>(b.ctx->heapBase)[0], (1u << 30) | 10);
  // The added room is one free block right after the old heap.
  EXPECT_EQ(reinterpret_cast<uint32_t *>(b.ctx->heapBase + before.heap)[0], after.heap - before.heap - 1);
  // Everything ends inside the block.
  EXPECT_LE(reinterpret_cast<uint8_t *>(b.ctx->codeBase) + 2 * after.code,
            reinterpret_cast<uint8_t *>(b.ctx) + b.size);
}

TEST(BlockGrowth, UnknownReasonAfterAnUnevenGrowthChangesNothing) {
  EngineBlock b(1 << 20);
  b.grow(3 << 20, 5); // the heap now holds far more than its default share
  const Regions before = regionsOf(b.ctx);
  b.grow((3 << 20) + 4096, 0);
  const Regions after = regionsOf(b.ctx);
  EXPECT_EQ(after.data, before.data);
  EXPECT_EQ(after.heap, before.heap);
  EXPECT_EQ(after.desc, before.desc);
  EXPECT_EQ(after.code, before.code);
}

TEST(BlockGrowth, UnknownReasonScalesEveryRegionWithinTheBlock) {
  EngineBlock b(1 << 20);
  const Regions before = regionsOf(b.ctx);
  b.grow(2 << 20, 0);
  const Regions after = regionsOf(b.ctx);
  EXPECT_GT(after.data, before.data);
  EXPECT_GT(after.heap, before.heap);
  EXPECT_GT(after.desc, before.desc);
  EXPECT_GT(after.code, before.code);
  EXPECT_LE(reinterpret_cast<uint8_t *>(b.ctx->codeBase) + 2 * after.code,
            reinterpret_cast<uint8_t *>(b.ctx) + b.size);
}

TEST(BlockGrowth, CodeGrowthKeepsNameOffsetsAndShiftsCompiledCode) {
  EngineBlock b(1 << 20);
  KRNContext *ctx = b.ctx;
  int32_t offA = 0, offB = 0;
  ASSERT_EQ(KRNAddName(ctx, "alpha", 5, 32, &offA), 0);
  ASSERT_EQ(KRNAddName(ctx, "beta", 4, 32, &offB), 0);
  // A function record whose code starts at the code top, with two code words.
  int32_t *rec = KRNFunctionRecordAt(ctx, 1);
  rec[0] = offA;
  rec[1] = 0;
  rec[2] = static_cast<int32_t>(ctx->codeTop);
  rec[3] = 0;
  ctx->functionCount = 2;
  ctx->codeBase[ctx->codeTop] = 0xBEEF;
  ctx->codeBase[ctx->codeTop + 1] = 0xCAFE;
  ctx->codeTop += 2;
  const int32_t oldMax = ctx->maxFunctions;
  b.grow(4 << 20, 6);
  ctx = b.ctx;
  EXPECT_GT(ctx->maxFunctions, oldMax);
  EXPECT_EQ(KRNFindName(ctx, "alpha", 5), offA);
  EXPECT_EQ(KRNFindName(ctx, "beta", 4), offB);
  rec = KRNFunctionRecordAt(ctx, 1);
  EXPECT_EQ(rec[2], 8 * ctx->maxFunctions);
  EXPECT_EQ(ctx->codeBase[rec[2]], 0xBEEF);
  EXPECT_EQ(ctx->codeBase[rec[2] + 1], 0xCAFE);
  EXPECT_EQ(ctx->codeTop, static_cast<uint32_t>(rec[2] + 2));
  const char *chars = nullptr;
  int32_t len = 0;
  KRNGetFunctionName(ctx, 1, &chars, &len);
  EXPECT_EQ(std::string(chars, len), "alpha");
}

TEST(BlockGrowth, CodeGrowthLeavesVariableRecordsHeapBlocksAlone) {
  EngineBlock b(1 << 20);
  KRNContext *ctx = b.ctx;
  int32_t off = 0;
  ASSERT_EQ(KRNAddName(ctx, "g", 1, 32, &off), 0);
  // A global variable record (word 0 is 1) whose value is heap block 5.
  int32_t *rec = KRNFunctionRecordAt(ctx, 1);
  rec[0] = 1;
  rec[1] = static_cast<uint32_t>(off);
  rec[2] = 5;
  rec[3] = -1;
  ctx->functionCount = 2;
  const int32_t oldMax = ctx->maxFunctions;
  b.grow(4 << 20, 6);
  ctx = b.ctx;
  ASSERT_GT(ctx->maxFunctions, oldMax);
  EXPECT_EQ(KRNFunctionRecordAt(ctx, 1)[2], 5);
}

// Growth of the record area moves compiled code up: the running place, the places saved in call
// frames (return, catch target, debugger suspension) and a frame's code-header names offset must
// still designate the same words afterwards; places in other regions stay.
TEST(BlockGrowth, CodeGrowthMovesEverySavedPlaceInTheCode) {
  EngineBlock b(1 << 20);
  KRNContext *ctx = b.ctx;
  const uint32_t at = ctx->codeTop; // compiled code starts here, right after the records
  for (uint16_t i = 0; i < 4; ++i) ctx->codeBase[at + i] = static_cast<uint16_t>(0xA000 + i);
  ctx->codeTop += 4;
  const auto byteOf = [&](uint32_t unit) { return static_cast<int32_t>(2 * unit); };
  ctx->codeRef = 1;
  ctx->pc = static_cast<uint32_t>(byteOf(at + 1));
  // One frame above the current top whose saved places point into the code, one into the data stack.
  const int32_t index = static_cast<int32_t>(ctx->descTop);
  ASSERT_LT(ctx->descTop + KRNFrameHeaderWords, ctx->descCapacity);
  auto *frame = reinterpret_cast<KRNCallFrame *>(ctx->descBase + index);
  std::memset(frame, 0, sizeof(KRNCallFrame));
  frame->callerRef = 1;
  frame->callerPC = byteOf(at + 2);
  frame->catchRef = 1;
  frame->catchPC = byteOf(at + 3);
  frame->suspendedRef = 3;
  frame->suspendedPC = 40; // a data-stack place: not moved
  frame->names = static_cast<int32_t>(at);
  frame->distance = ctx->currentFrame >= 0 ? index - ctx->currentFrame : -1;
  ctx->descTop += KRNFrameHeaderWords;
  ctx->currentFrame = index;

  const int32_t oldMax = ctx->maxFunctions;
  b.grow(4 << 20, 6);
  ctx = b.ctx;
  ASSERT_GT(ctx->maxFunctions, oldMax);
  const auto wordAt = [&](int32_t byteOffset) { return ctx->codeBase[byteOffset / 2]; };
  EXPECT_EQ(wordAt(static_cast<int32_t>(ctx->pc)), 0xA001);
  frame = reinterpret_cast<KRNCallFrame *>(ctx->descBase + index);
  EXPECT_EQ(wordAt(frame->callerPC), 0xA002);
  EXPECT_EQ(wordAt(frame->catchPC), 0xA003);
  EXPECT_EQ(frame->suspendedPC, 40);
  EXPECT_EQ(ctx->codeBase[frame->names], 0xA000);
}

// A waiting engine thread keeps its place in its record (and frames on its own stacks, in its
// heap block): growth of the record area moves that place too.
TEST(BlockGrowth, CodeGrowthMovesTheSavedPlacesOfWaitingThreads) {
  EngineBlock b(1 << 20);
  KRNContext *ctx = b.ctx;
  const uint32_t at = ctx->codeTop;
  for (uint16_t i = 0; i < 3; ++i) ctx->codeBase[at + i] = static_cast<uint16_t>(0xB000 + i);
  ctx->codeTop += 4;
  int32_t thread = 0;
  ASSERT_EQ(KRNAllocThreadBlock(ctx, 4096, 10, &thread), 0);
  KRNLinkThread(ctx, thread);
  KRNThreadRecord *record = KRNThreadRecordAt(ctx, thread);
  record->codeRef = 1;
  record->pc = 2 * (at + 1);
  // One frame at the bottom of the thread's own descriptor stack, returning into the code.
  auto *desc = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ctx->heapBase) + record->descBaseOffset);
  auto *frame = reinterpret_cast<KRNCallFrame *>(desc);
  std::memset(frame, 0, sizeof(KRNCallFrame));
  frame->callerRef = 1;
  frame->callerPC = static_cast<int32_t>(2 * (at + 2));
  frame->distance = -1;
  frame->names = -1;
  record->currentFrame = 0;
  record->descTop = KRNFrameHeaderWords;

  b.grow(4 << 20, 6);
  ctx = b.ctx;
  record = KRNThreadRecordAt(ctx, thread);
  EXPECT_EQ(ctx->codeBase[record->pc / 2], 0xB001);
  desc = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ctx->heapBase) + record->descBaseOffset);
  EXPECT_EQ(ctx->codeBase[reinterpret_cast<KRNCallFrame *>(desc)->callerPC / 2], 0xB002);
}

// Pushes values of every kind in a small block; every overflow is met the way a host meets it
// (grow to 3/2 with the code as reason) and the work goes on. All values must be intact at the
// end, and every reason from 1 to 6 must have been used.
TEST(BlockGrowth, ValueApiSurvivesGrowthInTheMiddleOfWork) {
  EngineBlock b(9000);
  bool reasonsSeen[7] = {};
  auto retry = [&](auto op) {
    for (;;) {
      int32_t rc = op();
      if (rc != 1 && rc != 3 && rc != 5 && rc != 6) return rc;
      if (b.size > (16 << 20)) {
        ADD_FAILURE() << "growth does not end: code " << rc;
        return rc;
      }
      int32_t reason = rc;
      // Alternate between the two codes of each stack so that both are exercised.
      if (rc == 1 && reasonsSeen[1]) reason = 2;
      if (rc == 3 && reasonsSeen[3]) reason = 4;
      reasonsSeen[reason] = true;
      b.grow(b.size * 3 / 2, reason);
    }
  };
  static const KRNXFnStruct table[] = {{nullptr, nullptr, 0, "g", 0, 0, 0, 0}, {}};
  ASSERT_EQ(retry([&] { return KRN_AddExtensionFunctions(b.ctx, table, 1); }), 0);

  const int kValues = 1000;
  std::vector<int32_t> blocks;
  for (int i = 0; i < kValues; ++i) {
    switch (i % 4) {
    case 0:
      ASSERT_EQ(retry([&] { return KRN_PushReal(b.ctx, i); }), 0);
      break;
    case 1:
      ASSERT_EQ(retry([&] {
        double *re = nullptr, *im = nullptr;
        int32_t rc = KRN_PushMatrix(b.ctx, 3, 4, &re, &im);
        if (rc == 0)
          for (int k = 0; k < 12; ++k) re[k] = i + k, im[k] = -i - k;
        return rc;
      }), 0);
      break;
    case 2:
      ASSERT_EQ(retry([&] {
        std::string s = "value " + std::to_string(i);
        return KRN_PushString(b.ctx, -1, reinterpret_cast<const uint8_t *>(s.c_str()));
      }), 0);
      break;
    default:
      ASSERT_EQ(retry([&] {
        const int32_t dims[] = {2, 2, 2};
        void *p = nullptr;
        int32_t rc = KRN_PushIntArray(b.ctx, 3, dims, 2, false, &p);
        if (rc == 0)
          for (int k = 0; k < 8; ++k) static_cast<int16_t *>(p)[k] = static_cast<int16_t>(i * 10 + k);
        return rc;
      }), 0);
      break;
    }
    // Heap work: a block of four units per value, filled with its index.
    ASSERT_EQ(retry([&] {
      int32_t index = 0;
      int32_t rc = KRNAllocVarData(b.ctx, 4, &index);
      if (rc == 0) {
        for (int k = 0; k < 4; ++k) b.ctx->heapBase[index + k] = static_cast<uint64_t>(i);
        blocks.push_back(index);
      }
      return rc;
    }), 0);
    // Code work: one name per value.
    ASSERT_EQ(retry([&] {
      std::string name = "name_number_" + std::to_string(i);
      return KRNAddName(b.ctx, name.c_str(), static_cast<int32_t>(name.size()), 32, nullptr);
    }), 0);
  }
  for (int r = 1; r <= 6; ++r) EXPECT_TRUE(reasonsSeen[r]) << "reason " << r;

  KRNContext *ctx = b.ctx;
  ASSERT_EQ(stackDepth(ctx), kValues);
  for (int i = 0; i < kValues; ++i) {
    const int depth = kValues - 1 - i;
    switch (i % 4) {
    case 0: {
      double x = -1;
      ASSERT_EQ(KRN_GetReal(ctx, depth, &x), 0);
      EXPECT_EQ(x, i);
      break;
    }
    case 1: {
      int32_t m = 0, n = 0;
      double *re = nullptr, *im = nullptr;
      ASSERT_EQ(KRN_GetMatrix(ctx, depth, &m, &n, &re, &im), 0);
      ASSERT_EQ(m * n, 12);
      for (int k = 0; k < 12; ++k) ASSERT_EQ(re[k] + im[k], 0) << i;
      EXPECT_EQ(re[11], i + 11);
      break;
    }
    case 2: {
      char buf[32];
      ASSERT_EQ(KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(buf), 32, nullptr), 0);
      EXPECT_EQ(std::string(buf), "value " + std::to_string(i));
      break;
    }
    default: {
      void *p = nullptr;
      int32_t numel = 0;
      ASSERT_EQ(KRN_GetIntArray(ctx, depth, nullptr, nullptr, &numel, nullptr, nullptr, &p), 0);
      ASSERT_EQ(numel, 8);
      EXPECT_EQ(static_cast<int16_t *>(p)[7], i * 10 + 7);
      break;
    }
    }
  }
  // Every heap block still holds its index.
  ASSERT_EQ(blocks.size(), static_cast<size_t>(kValues));
  for (int i = 0; i < kValues; ++i) {
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(ctx->heapBase + blocks[i] - 1)[0], (1u << 30) | 4);
    EXPECT_EQ(ctx->heapBase[blocks[i] + 3], static_cast<uint64_t>(i));
  }
  for (int i = 0; i < kValues; ++i) {
    std::string name = "name_number_" + std::to_string(i);
    EXPECT_NE(KRNFindName(ctx, name.c_str(), static_cast<int32_t>(name.size())), 0) << name;
  }
  // The extension table registered before any growth is still found.
  EXPECT_NE(KRN_GetExtensionFunction(ctx, "g", nullptr, 0, nullptr), nullptr);
}

} // namespace
