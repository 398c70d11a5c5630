// Writes into a document's variables: a value stored again into the current frame (as init and
// idle handlers and the host's variable writes store it, with 8 and with 64 variables in the
// document), a key press whose handler stores three outputs into the frame it opens (the
// oldest of 16 frames forgotten each time), and a large value replaced again and again (stored
// directly, and through a public handler that adds 1 to it).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "document/document.h"
#include "vm/vm.h"

namespace {

// A document opened from its text in a context of its own, in a block of bytes, and made.
struct Document {
  std::unique_ptr<uint64_t[]> mem;
  ZRContext *ctx = nullptr;
  int32_t id = -1;
  Document(int32_t bytes, const std::string &text) : mem(new uint64_t[static_cast<size_t>(bytes) / 8]()) {
    ZR_InitZR(&ctx, mem.get(), bytes, "UTF-8", 1);
    uint8_t created = 0;
    int32_t lines = 0;
    ZR_LoadZRFile(&ctx, &id, &created, "bench.zr", -1, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &lines, nullptr, -1, 0, nullptr, nullptr);
    ZR_MakeSubPlots(&ctx, id);
  }
};

// n variables v0 .. (each 8 values at the start), with a key whose handler stores three outputs;
// in a block of 8 MB.
Document manyVariables(int32_t n) {
  std::string names, outputs;
  for (int32_t k = 0; k < n; ++k) {
    names += " v" + std::to_string(k);
    outputs += std::string(k ? ", " : "") + "v" + std::to_string(k);
  }
  return Document(8 << 20, "variables" + names + "\ninit (" + outputs + ") = start\n" +
                               "keydown \"a\" (v0, v1, v2) = step(v0, v1, v2)\nfunctions {@\n" +
                               "function varargout = start\n  for k = 1:nargout, varargout{k} = zeros(1, 8); end\n" +
                               "function (a, b, c) = step(a, b, c)\n  a(1) = a(1) + 1; b(2) = a(1); c = zeros(1, 100);\n@}\n");
}

// One variable f of n doubles, with a public handler that adds 1 to it; in a block of 256 MB
// (the variable store has 48 MB of it).
Document largeValue(int32_t n) {
  return Document(256 << 20, "variables f\ninit f = start\npublichandler \"inc\" f = inc(f)\nfunctions {@\n"
                             "function f = start\n  f = ones(1, " + std::to_string(n) + ");\n"
                             "function f = inc(f)\n  f = f + 1;\n@}\n");
}

// f = a row of n doubles, stored again and again into the current frame.
void ReplaceALargeValue(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Document d = largeValue(n);
  KRNContext *krn = ZR_GetKRNPtr(d.ctx);
  double *re = nullptr;
  KRN_PushMatrix(krn, 1, n, &re, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(ZRSetZRVar(d.ctx, d.id, 0, 106, 0));
  KRN_RemoveObjects(krn, 0, 1);
  state.SetBytesProcessed(int64_t{8} * n * state.iterations());
}
BENCHMARK(ReplaceALargeValue)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// zrcall(id, 'inc') typed at the console: the handler runs on f of n doubles and its result
// replaces f.
void ReplaceALargeValueThroughZrcall(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Document d = largeValue(n);
  const std::string command = "zrcall(" + std::to_string(d.id) + ", 'inc');";
  for (auto _ : state)
    benchmark::DoNotOptimize(ZR_ExecCommand(&d.ctx, command.data(), static_cast<int32_t>(command.size())));
}
BENCHMARK(ReplaceALargeValueThroughZrcall)->Arg(1000000)->Unit(benchmark::kMillisecond);

void StoreIntoTheCurrentFrame(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Document d = manyVariables(n);
  KRNContext *krn = ZR_GetKRNPtr(d.ctx);
  double *re = nullptr;
  KRN_PushMatrix(krn, 1, 8, &re, nullptr);
  int32_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZRSetZRVar(d.ctx, d.id, 0, 106 + k, 0));
    k = k + 1 == n ? 0 : k + 1;
  }
  KRN_RemoveObjects(krn, 0, 1);
}
BENCHMARK(StoreIntoTheCurrentFrame)->Arg(8)->Arg(64);

void KeyPressWithThreeOutputs(benchmark::State &state) {
  Document d = manyVariables(8);
  for (auto _ : state) benchmark::DoNotOptimize(ZR_Keydown(&d.ctx, d.id, 'a'));
}
BENCHMARK(KeyPressWithThreeOutputs);

} // namespace
