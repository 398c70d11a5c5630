// The array kernels that long vectors and large matrices spend their time in, as a user meets
// them through the terminal host's engine: the matrix product at 300 and 1000, the reductions
// (sum, cumsum, prod, max, min, find, any, all) and sort and unique of vectors of 10^6 and
// 10^7 elements; and the product kernels alone. `Read` times `n = numel(x);`, the cost of
// reading the operand that every command on a variable x pays besides its kernel. Long results
// are counted by numel rather than stored, so that the time is the kernel's, not that of
// assigning a long array to a variable.
// bench/compare_array_kernels.sh runs the same commands in Octave.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "host/engine_host.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

struct BenchEngine {
  EngineHost host;
  bool ok = false;
  BenchEngine() {
    host.out = std::fopen("/dev/null", "w");
    ok = host.out != nullptr && EngineHostStart(&host, int64_t{1} << 30, int64_t{1} << 30) == KRNOk;
  }
  ~BenchEngine() {
    if (ok) EngineHostStop(&host);
    if (host.out != nullptr) std::fclose(host.out);
  }
  int32_t run(const std::string &text) {
    int32_t rc = KRN_EvalCmdLineCommand(host.ctx, text.c_str(), static_cast<int32_t>(text.size()), 1);
    while (rc == KRNNotFinished) rc = KRN_Execute(host.ctx, 1);
    if (rc != KRNOk) KRN_CleanStack(host.ctx, -1);
    return rc;
  }
};

void runCommand(benchmark::State &state, const std::string &setup, const std::string &text) {
  BenchEngine engine;
  if (!engine.ok || engine.run(setup) != KRNOk) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    if (engine.run(text) != KRNOk) {
      state.SkipWithError("command failed");
      return;
    }
  }
}

void Mtimes(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  runCommand(state, "A = rand(" + n + "); B = rand(" + n + ");", "C = A * B;");
}
BENCHMARK(Mtimes)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// One command on x = rand(1, N) (y, a vector of whole numbers in 0 .. 999, for unique).
struct VectorCommand {
  const char *name;
  const char *text;
};
constexpr VectorCommand kVectorCommands[] = {
    {"Read", "n = numel(x);"},
    {"Sum", "s = sum(x);"},
    {"Cumsum", "n = numel(cumsum(x));"},
    {"Prod", "s = prod(x);"},
    {"Max", "s = max(x);"},
    {"Min", "s = min(x);"},
    {"Find", "n = numel(find(x > 0.5));"},
    {"Any", "s = any(x > 2);"},
    {"All", "s = all(x);"},
    {"Sort", "n = numel(sort(x));"},
    {"Unique", "n = numel(unique(x));"},
    {"UniqueWhole", "n = numel(unique(y));"},
};

void vectorCommand(benchmark::State &state, const char *text) {
  const std::string n = std::to_string(state.range(0));
  runCommand(state, "x = rand(1, " + n + "); y = floor(x * 1000);", text);
}

void registerVectorCommands() {
  for (const VectorCommand &c : kVectorCommands)
    benchmark::RegisterBenchmark(c.name, vectorCommand, c.text)
        ->Arg(1000000)
        ->Arg(10000000)
        ->Unit(benchmark::kMillisecond);
}
const int kRegistered = (registerVectorCommands(), 0);

// The product kernels alone on random operands.
void MultRealKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const size_t count = static_cast<size_t>(n) * n;
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> dist(-1, 1);
  std::vector<double> a(count), b(count), c(count);
  for (double &v : a) v = dist(gen);
  for (double &v : b) v = dist(gen);
  for (auto _ : state) {
    MultRealMatrices(n, n, n, a.data(), b.data(), c.data());
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["GFLOPS"] = benchmark::Counter(2.0 * n * n * n, benchmark::Counter::kIsIterationInvariantRate,
                                                benchmark::Counter::kIs1000);
}
BENCHMARK(MultRealKernel)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void MultComplexKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const size_t count = 2 * static_cast<size_t>(n) * n;
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> dist(-1, 1);
  std::vector<double> a(count), b(count), c(count);
  for (double &v : a) v = dist(gen);
  for (double &v : b) v = dist(gen);
  for (auto _ : state) {
    MultComplexMatrices(n, n, n, a.data(), b.data(), c.data());
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(MultComplexKernel)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
