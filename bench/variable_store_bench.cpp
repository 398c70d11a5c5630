// Writes into a document's variables: a value stored again into the current frame (as init and
// idle handlers and the host's variable writes store it, with 8 and with 64 variables in the
// document), and a key press whose handler stores three outputs into the frame it opens (the
// oldest of 16 frames forgotten each time).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "document/document.h"
#include "vm/vm.h"

namespace {

// A document of n variables v0 .. (each 8 values at the start) in a context of its own, with a
// key whose handler stores three outputs.
struct Document {
  std::unique_ptr<uint64_t[]> mem;
  ZRContext *ctx = nullptr;
  int32_t id = -1;
  explicit Document(int32_t n) : mem(new uint64_t[(8 << 20) / 8]()) {
    ZR_InitZR(&ctx, mem.get(), 8 << 20, "UTF-8", 1);
    std::string names, outputs;
    for (int32_t k = 0; k < n; ++k) {
      names += " v" + std::to_string(k);
      outputs += std::string(k ? ", " : "") + "v" + std::to_string(k);
    }
    const std::string text = "variables" + names + "\ninit (" + outputs + ") = start\n" +
                             "keydown \"a\" (v0, v1, v2) = step(v0, v1, v2)\nfunctions {@\n" +
                             "function varargout = start\n  for k = 1:nargout, varargout{k} = zeros(1, 8); end\n" +
                             "function (a, b, c) = step(a, b, c)\n  a(1) = a(1) + 1; b(2) = a(1); c = zeros(1, 100);\n@}\n";
    uint8_t created = 0;
    int32_t lines = 0;
    ZR_LoadZRFile(&ctx, &id, &created, "bench.zr", -1, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &lines, nullptr, -1, 0, nullptr, nullptr);
    ZR_MakeSubPlots(&ctx, id);
  }
};

void StoreIntoTheCurrentFrame(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Document d(n);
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
  Document d(8);
  for (auto _ : state) benchmark::DoNotOptimize(ZR_Keydown(&d.ctx, d.id, 'a'));
}
BENCHMARK(KeyPressWithThreeOutputs);

} // namespace
