// Call frames and the variable heap: the cost of one user-function call and return (two
// arguments in, one output back), and of first-fit allocation over a heap with many live blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/frames.h"
#include "runtime/heap.h"
#include "vm/vm.h"

namespace {

struct Engine {
  std::unique_ptr<uint64_t[]> mem;
  KRNContext *ctx = nullptr;
  explicit Engine(int64_t bytes) : mem(new uint64_t[static_cast<size_t>(bytes / 8)]()) {
    KRN_New(mem.get(), bytes, &ctx);
  }
};

// function r = f(x, y): slots r x y, names left out.
const uint16_t *writeHeader(KRNContext *ctx) {
  uint16_t *h = ctx->codeBase + ctx->codeTop;
  const uint16_t words[] = {KRNCodeNoNames, 3, 2, 1, 1, 2, 322};
  std::memcpy(h, words, sizeof words);
  ctx->codeTop += 8;
  return h;
}

void CallAndReturn(benchmark::State &state) {
  Engine e(1 << 22);
  KRNContext *ctx = e.ctx;
  KRN_CreateBaseWorkspace(ctx);
  const uint16_t *h = writeHeader(ctx);
  const KRNCodePosition caller{1, 0};
  for (auto _ : state) {
    KRN_PushReal(ctx, 1);
    KRN_PushReal(ctx, 2);
    KRNNewStackFrame(ctx, &caller, h, 0, 0, 1, 2, 0, 0, 0);
    int32_t *slots = KRNFrameSlots(KRNFrameAt(ctx, ctx->currentFrame));
    slots[0] = slots[1];
    slots[1] = -1;
    KRNPopStackFrame(ctx);
    KRN_RemoveObjects(ctx, 0, 1);
  }
}
BENCHMARK(CallAndReturn);

void AllocateBehindLiveBlocks(benchmark::State &state) {
  Engine e(1 << 24);
  KRNContext *ctx = e.ctx;
  int32_t index = 0;
  for (int64_t k = 0; k < state.range(0); ++k) KRNAllocVarData(ctx, 3, &index);
  for (auto _ : state) {
    KRNAllocVarData(ctx, 4, &index);
    KRNFreeVarData(ctx, index);
  }
}
BENCHMARK(AllocateBehindLiveBlocks)->Arg(16)->Arg(1024);

// Holes too small for the request below many live blocks (a deep recursion after a few frees):
// first fit's block is found without stepping over the live ones.
void AllocateAboveSmallHoles(benchmark::State &state) {
  Engine e(1 << 26);
  KRNContext *ctx = e.ctx;
  int32_t index = 0;
  std::vector<int32_t> blocks(static_cast<size_t>(state.range(0)));
  for (int32_t &b : blocks) KRNAllocVarData(ctx, 2, &b);
  for (size_t k = 0; k < blocks.size(); k += 2) KRNFreeVarData(ctx, blocks[k]);
  for (auto _ : state) {
    KRNAllocVarData(ctx, 8, &index);
    KRNFreeVarData(ctx, index);
  }
}
BENCHMARK(AllocateAboveSmallHoles)->Arg(1024)->Arg(65536);

} // namespace
