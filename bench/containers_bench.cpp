// Cells, struct arrays and growing arrays element by element, and indexing by a long random
// index vector, as a user meets them through the terminal host's engine:
//   for k = 1:n, v = c{k}; end          (CellRead, c a 1 x n cell array)
//   c = {}; for k = 1:n, c{end+1} = k; end  (CellAppend)
//   s = struct('a', 0); for k = 1:n, s(k).a = k; end  (StructArrayField)
//   x = []; for k = 1:n, x(end+1) = k; end  (GrowRow)
//   y = x(idx);                          (IndexRandom, x and idx of 10^7 elements)
// at n, 2n, 4n and 8n, so that the growth with n shows (linear: the time per element stays).
// bench/compare_containers.sh runs the same commands in Octave.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_engine.h"

namespace {

struct LargeEngine : BenchEngine {
  LargeEngine() : BenchEngine(int64_t{3} << 30) {}
};

// Runs text (with N replaced by the benchmark's argument) once per iteration after setup;
// items: the argument, so that the time per element is reported.
void runLoop(benchmark::State &state, const std::string &setup, const std::string &text) {
  const std::string n = std::to_string(state.range(0));
  auto fill = [&](std::string s) {
    for (size_t at = s.find('N'); at != std::string::npos; at = s.find('N', at + n.size())) s.replace(at, 1, n);
    return s;
  };
  LargeEngine engine;
  if (runCommandIn(state, engine, setup.empty() ? nullptr : fill(setup).c_str(), fill(text).c_str()))
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void CellRead(benchmark::State &state) {
  runLoop(state, "c = cell(1, N); for k = 1:N, c{k} = k; end", "for k = 1:N, v = c{k}; end");
}
BENCHMARK(CellRead)->Arg(40000)->Arg(80000)->Arg(160000)->Arg(320000)->Unit(benchmark::kMillisecond);

void CellAppend(benchmark::State &state) {
  runLoop(state, "", "c = {}; for k = 1:N, c{end+1} = k; end");
}
BENCHMARK(CellAppend)->Arg(40000)->Arg(80000)->Arg(160000)->Arg(320000)->Unit(benchmark::kMillisecond);

void StructArrayField(benchmark::State &state) {
  runLoop(state, "", "s = struct('a', 0); for k = 1:N, s(k).a = k; end");
}
BENCHMARK(StructArrayField)->Arg(40000)->Arg(80000)->Arg(160000)->Arg(320000)->Unit(benchmark::kMillisecond);

void GrowRow(benchmark::State &state) {
  runLoop(state, "", "x = []; for k = 1:N, x(end+1) = k; end");
}
BENCHMARK(GrowRow)->Arg(80000)->Arg(160000)->Arg(320000)->Arg(640000)->Unit(benchmark::kMillisecond);

void IndexRandom(benchmark::State &state) {
  runLoop(state, "x = rand(1, N); idx = floor(rand(1, N) * N) + 1;", "y = x(idx);");
}
BENCHMARK(IndexRandom)->Arg(10000000)->Unit(benchmark::kMillisecond);

} // namespace
