// The document's variable store: a value written again into frame 0 (init and idle handlers),
// a user action's frame with three outputs written into it (the oldest of 16 frames forgotten
// each time), and a whole key press through its handler call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/core/variable_store.h"
#include "document/document.h"

namespace {

constexpr int32_t kGroup = 1;
constexpr int32_t kFirstName = 200;

struct Store {
  std::vector<uint64_t> area;
  ZRVariableMgr *s = nullptr;
  Store(int32_t bytes, int32_t variables) : area(static_cast<size_t>(bytes) / 8) {
    ZRV_InitVariableMgr(&s, area.data(), bytes);
    ZRV_CreateNewGroup(s, kGroup);
    for (int32_t v = 0; v < variables; ++v) ZRV_AddVariable(s, kGroup, kFirstName + v, 0);
    ZRV_ClearVariables(s, kGroup);
  }
  void write(int32_t v, int32_t units, double x) {
    void *data = nullptr;
    if (ZRV_SetVariable(s, kGroup, 0, kFirstName + v, units, &data) != 0) return;
    double *d = static_cast<double *>(data);
    for (int32_t i = 0; i < units; ++i) d[i] = x;
  }
};

void RewriteInFrameZero(benchmark::State &state) {
  const int32_t variables = static_cast<int32_t>(state.range(0));
  Store st(1 << 20, variables);
  for (int32_t v = 0; v < variables; ++v) st.write(v, 8, v);
  int32_t k = 0;
  for (auto _ : state) {
    st.write(k, 8, k);
    k = k + 1 == variables ? 0 : k + 1;
  }
}
BENCHMARK(RewriteInFrameZero)->Arg(8)->Arg(64);

void ActionWithThreeOutputs(benchmark::State &state) {
  Store st(1 << 20, 16);
  for (int32_t v = 0; v < 16; ++v) st.write(v, 8, v);
  double x = 0;
  for (auto _ : state) {
    ZRV_CreateNewFrame(st.s, kGroup);
    st.write(0, 1, x);
    st.write(1, 8, x);
    st.write(2, 100, x);
    x += 1;
  }
}
BENCHMARK(ActionWithThreeOutputs);

// A document in a context of its own: each key press opens a frame and stores two outputs.
struct Document {
  std::unique_ptr<uint64_t[]> mem;
  ZRContext *ctx = nullptr;
  int32_t id = -1;
  Document() : mem(new uint64_t[(8 << 20) / 8]()) {
    ZR_InitZR(&ctx, mem.get(), 8 << 20, "UTF-8", 1);
    const std::string text = "variables n v\ninit (n, v) = start\nkeydown \"a\" (n, v) = step(n, v)\n"
                             "functions {@\nfunction (n, v) = start\n  n = 0; v = zeros(1, 100);\n"
                             "function (n, v) = step(n, v)\n  n = n + 1; v(1) = n;\n@}\n";
    uint8_t created = 0;
    int32_t lines = 0;
    ZR_LoadZRFile(&ctx, &id, &created, "bench.zr", -1, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &lines, nullptr, -1, 0, nullptr, nullptr);
    ZR_MakeSubPlots(&ctx, id);
  }
};

void KeyPress(benchmark::State &state) {
  Document d;
  for (auto _ : state) benchmark::DoNotOptimize(ZR_Keydown(&d.ctx, d.id, 'a'));
}
BENCHMARK(KeyPress);

} // namespace
