// Engine creation, the region partition of the block, defaults and the context accessors.
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "runtime/notifications.h"
#include "vm/vm.h"

namespace {

TEST(EngineCreation, RefusesBlocksOf7319BytesOrLessAndWritesNothing) {
  std::vector<uint64_t> mem(1000, 0x1234);
  // The sentinel pointer shows that ctx is left unwritten on failure. A null block also returns
  // 600, even with room to spare.
  KRNContext *ctx = reinterpret_cast<KRNContext *>(0x1);
  EXPECT_EQ(KRN_New(mem.data(), 7319, &ctx), 600);
  EXPECT_EQ(ctx, reinterpret_cast<KRNContext *>(0x1));
  for (uint64_t w : mem) ASSERT_EQ(w, 0x1234u);
  EXPECT_EQ(KRN_New(nullptr, 8000, &ctx), 600);
}

TEST(EngineCreation, Accepts7320BytesWithRegionsInMultiplesOf8) {
  std::vector<uint64_t> mem(7320 / 8);
  KRNContext *ctx = nullptr;
  ASSERT_EQ(KRN_New(mem.data(), 7320, &ctx), 0);
  // The context sits at the very start of the block.
  EXPECT_EQ(static_cast<void *>(ctx), static_cast<void *>(mem.data()));
  EXPECT_EQ(ctx->dataCapacity % 8, 0u);
  EXPECT_EQ(ctx->heapSize % 8, 0u);
  EXPECT_EQ(ctx->descCapacity % 8, 0u);
  EXPECT_EQ(ctx->codeSize % 8, 0u);
  // Regions follow each other and stay inside the block.
  auto *base = reinterpret_cast<uint8_t *>(ctx);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(ctx->dataBase), base + sizeof(KRNContext));
  // Data and heap are counted in 8-byte units, the descriptor area in 4-byte words and the code
  // area in 2-byte units, as the spacing of the bases shows.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(ctx->heapBase), reinterpret_cast<uint8_t *>(ctx->dataBase) + 8 * ctx->dataCapacity);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(ctx->descBase), reinterpret_cast<uint8_t *>(ctx->heapBase) + 8 * ctx->heapSize);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(ctx->codeBase), reinterpret_cast<uint8_t *>(ctx->descBase) + 4 * ctx->descCapacity);
  EXPECT_LE(reinterpret_cast<uint8_t *>(ctx->codeBase) + 2 * ctx->codeSize, base + 7320);
}

TEST(EngineCreation, PartitionFollowsTheCreationProportions) {
  EngineBlock b(1 << 20);
  // r is what remains after the context header. Data gets r/8 bytes and heap 3r/8 bytes, each
  // counted in 8-byte units; descriptors get r/8 bytes counted in 4-byte words. Each count is
  // rounded down to a multiple of 8.
  const int64_t r = (1 << 20) - static_cast<int64_t>(sizeof(KRNContext));
  EXPECT_EQ(b.ctx->dataCapacity, static_cast<uint32_t>(((r / 8) >> 3) & ~7));
  EXPECT_EQ(b.ctx->heapSize, static_cast<uint32_t>(((3 * r / 8) >> 3) & ~7));
  EXPECT_EQ(b.ctx->descCapacity, static_cast<uint32_t>(((r / 8) >> 2) & ~7));
  // The heap is one free block over its whole size.
  EXPECT_EQ(reinterpret_cast<uint32_t *>(b.ctx->heapBase)[0], b.ctx->heapSize - 1);
}

TEST(EngineCreation, SmallCodeAreasGetOneRecordPer128Units) {
  EngineBlock small(60000); // code area well below 25,600 units
  ASSERT_LE(small.ctx->codeSize / 256, 99u);
  // maxFunctions is codeSize/128 while codeSize/256 is at most 99, and codeSize/256 above that.
  EXPECT_EQ(small.ctx->maxFunctions, static_cast<int32_t>(small.ctx->codeSize / 128));
  EngineBlock large(8 << 20);
  ASSERT_GT(large.ctx->codeSize / 256, 99u);
  EXPECT_EQ(large.ctx->maxFunctions, static_cast<int32_t>(large.ctx->codeSize / 256));
  // codeTop starts past 8 code units per function record, and functionCount starts at 1.
  EXPECT_EQ(large.ctx->codeTop, 8u * large.ctx->maxFunctions);
  EXPECT_EQ(large.ctx->functionCount, 1);
}

TEST_F(EngineTest, DefaultsAfterCreation) {
  EXPECT_EQ(ctx->descTop, 0u);
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(ctx->dataTop, 0u);
  EXPECT_EQ(ctx->xfnTables, nullptr);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, -1);
  EXPECT_EQ(ctx->activeMessage, -1);
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_EQ(ctx->optimizationLevel, 1);
  EXPECT_EQ(ctx->nextFd, 1024);
  EXPECT_EQ(ctx->stream1Target, 1);
  EXPECT_EQ(ctx->stream2Target, 2);
  EXPECT_EQ(ctx->nextThreadId, 1);
  EXPECT_DOUBLE_EQ(ctx->timeSlice, 0.05);
  EXPECT_EQ(ctx->semaphore[0], -1);
  EXPECT_EQ(ctx->uniformRandom.b, 1u);
  EXPECT_EQ(ctx->breakpoints, -1);
  EXPECT_EQ(ctx->profiledFunction, -1);
  EXPECT_EQ(ctx->profilerTimeBlock, -1);
  EXPECT_EQ(ctx->echoMode, -1);
  EXPECT_EQ(ctx->mbDecoder, nullptr);
}

TEST_F(EngineTest, VersionTextAndCallbackTable) {
  EXPECT_STREQ(KRN_GetVersionString(), "KRN 5.1");
  EXPECT_STREQ(ctx->callbacks.KRN_GetVersionString(), "KRN 5.1");
  // Every slot is filled, and the table works through the context.
  const void *const *slots = reinterpret_cast<const void *const *>(&ctx->callbacks);
  // The callback struct is read as an array of KRNCallbackSlotCount pointers. This holds only
  // while every member is a pointer of the same size.
  for (int i = 0; i < KRNCallbackSlotCount; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_EQ(ctx->callbacks.KRN_PushReal(ctx, 2.5), 0);
  double x = 0;
  EXPECT_EQ(ctx->callbacks.KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, 2.5);
  // The machine's entry points are reached through their slots.
  EXPECT_EQ(ctx->callbacks.KRN_Execute, &KRN_Execute);
  EXPECT_EQ(ctx->callbacks.KRN_ExecAnyFunction, &KRN_ExecAnyFunction);
  EXPECT_EQ(ctx->callbacks.KRN_ExecUFnFromXFn, &KRN_ExecUFnFromXFn);
  // The notification services are reached through their slots.
  EXPECT_EQ(ctx->callbacks.KRN_GetNotificationRef, &KRN_GetNotificationRef);
  EXPECT_EQ(ctx->callbacks.KRN_GetNotificationFun, &KRN_GetNotificationFun);
  // Services of other parts of the runtime are reached through their slots.
  EXPECT_EQ(ctx->callbacks.KRN_Write(ctx, 7, reinterpret_cast<const uint8_t *>("x"), 1), 301);
  // A list of zero elements made through its slot is then recognised at index 0.
  ASSERT_EQ(ctx->callbacks.KRN_MakeList(ctx, 0, false, nullptr, 0), 0);
  EXPECT_EQ(ctx->callbacks.KRN_IsListOrCellArray(ctx, 0), 1);
}

TEST_F(EngineTest, SuffixListsAndCodePosition) {
  // The list for 'l' is stored as strings one after another: "krl", then an empty string at offset
  // 4. A letter without a list gives null.
  const char *l = KRN_GetSuffixList(ctx, 'l');
  EXPECT_STREQ(l, "krl");
  EXPECT_EQ(l[4], 0); // the empty suffix ends the list
  EXPECT_STREQ(KRN_GetSuffixList(ctx, 'h'), "hlp");
  EXPECT_EQ(KRN_GetSuffixList(ctx, 'x'), nullptr);

  ctx->codeRef = 3;
  ctx->pc = 77;
  KRNCodePosition saved{};
  // GetPC saves codeRef and pc. RestorePC puts both back and also sets execState to 0.
  KRN_GetPC(ctx, &saved);
  ctx->codeRef = 0;
  ctx->pc = 0;
  ctx->execState = 9;
  KRN_RestorePC(ctx, &saved);
  EXPECT_EQ(ctx->codeRef, 3);
  EXPECT_EQ(ctx->pc, 77u);
  EXPECT_EQ(ctx->execState, 0);

  KRN_PushReal(ctx, 1);
  uint32_t mark = 0;
  // With one real pushed, the mark reads 3.
  KRN_GetContext(ctx, &mark);
  EXPECT_EQ(mark, 3u);
}

TEST_F(EngineTest, DisplayFormatRoundTrip) {
  uint8_t letter = 0, imag = 0, loose = 0, host = 9;
  int32_t digits = 0, width = 0;
  KRN_GetDispFormat(ctx, &letter, &digits, &imag, &loose, &width, &host);
  EXPECT_EQ(letter, 'g');
  EXPECT_EQ(digits, 4);
  EXPECT_EQ(imag, 'j');
  EXPECT_EQ(loose, 0);
  EXPECT_EQ(width, 24);
  EXPECT_EQ(host, 0);
  // Any nonzero last argument reads back as host 1, while the stored hostFlag stays 0.
  KRN_SetDispFormat(ctx, 'e', 10, 'i', 1, 80, 5);
  EXPECT_EQ(ctx->dispFormat.hostFlag, 0);
  KRN_GetDispFormat(ctx, &letter, &digits, &imag, &loose, &width, &host);
  EXPECT_EQ(letter, 'e');
  EXPECT_EQ(digits, 10);
  EXPECT_EQ(imag, 'i');
  EXPECT_EQ(loose, 1);
  EXPECT_EQ(width, 80);
  EXPECT_EQ(host, 1);
  // Every output pointer may be null.
  KRN_GetDispFormat(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(EngineTest, CompilerAndHostSettings) {
  KRN_DebuggingInfo(ctx, 1);
  KRN_SetOptimizationLevel(ctx, 3, 1);
  KRN_SetIgnorePrivate(ctx, 1);
  EXPECT_EQ(ctx->debuggingInfo, 1);
  EXPECT_EQ(ctx->optimizationLevel, 3);
  EXPECT_EQ(ctx->optimizationFlag, 1);
  EXPECT_EQ(ctx->ignorePrivate, 1);
  double chrono = 0;
  // The data pointer and its size are stored as given, and the installed function is called with
  // that data pointer.
  KRN_InstallChronoFunction(ctx, [](void *, int32_t, int32_t) { return 1.5; }, &chrono, 8);
  EXPECT_EQ(ctx->chronoFn(ctx->chronoData, 0, 0), 1.5);
  EXPECT_EQ(ctx->chronoDataSize, 8);
  int marker = 0;
  // abortArg is passed on each call, so the later change to marker is seen.
  KRN_SetAbortFunction(ctx, [](void *arg) { return *static_cast<int *>(arg); }, &marker);
  marker = 1;
  EXPECT_EQ(ctx->abortFn(ctx->abortArg), 1);
}

} // namespace
