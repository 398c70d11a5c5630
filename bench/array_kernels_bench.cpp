// The array kernels that long vectors and large matrices spend their time in, as a user meets
// them through the terminal host's engine: the matrix product at 300, 1000 and 2000, the dense
// solvers (A \\ b, inv, det) at 1000 and 2000 and lu's three factors at 1000, the reductions
// (sum, cumsum, prod, max, min, find, any, all) and sort and unique of vectors of 10^6 and
// 10^7 elements; and the product kernels alone. `Read` times `n = numel(x);`, the cost of
// reading the operand that every command on a variable x pays besides its kernel. Long results
// are counted by numel rather than stored, so that the time is the kernel's, not that of
// assigning a long array to a variable. The *Body benchmarks time the bodies alone.
// bench/compare_array_kernels.sh runs the same commands in Octave.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "bench/bench_engine.h"
#include "host/engine_host.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

// The block the terminal host gives a large block, its areas cut as for one (a data stack of
// up to 2 GiB).
struct LargeEngine : BenchEngine {
  LargeEngine() : BenchEngine(int64_t{3} << 30) {}
};

void runCommand(benchmark::State &state, const std::string &setup, const std::string &text) {
  LargeEngine engine;
  runCommandIn(state, engine, setup.c_str(), text.c_str());
}

void Mtimes(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  runCommand(state, "A = rand(" + n + "); B = rand(" + n + ");", "C = A * B;");
}
BENCHMARK(Mtimes)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The dense solvers on the blocked LU factorisation: A \ b, inv(A), det(A).
void Mldivide(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  runCommand(state, "A = rand(" + n + "); b = rand(" + n + ", 1);", "x = A \\ b;");
}
BENCHMARK(Mldivide)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void Inv(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  runCommand(state, "A = rand(" + n + ");", "B = inv(A);");
}
BENCHMARK(Inv)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void Det(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  runCommand(state, "A = rand(" + n + ");", "d = det(A);");
}
BENCHMARK(Det)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// lu's factors on the same factorisation, written out as L, U and P.
void Lu(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  runCommand(state, "A = rand(" + n + ");", "[L, U, P] = lu(A);");
}
BENCHMARK(Lu)->Arg(1000)->Unit(benchmark::kMillisecond);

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

// The same commands' bodies alone, on a copy of x (or y) made untimed on the value stack: what
// the kernels cost without the copy that reading a variable makes today.
struct BodyCommand {
  const char *name;
  bool onWholeNumbers; // y instead of x
  int32_t (*run)(KRNContext *ctx);
};

int32_t compareWith(KRNContext *ctx, double bound) {
  const int32_t rc = KRN_PushReal(ctx, bound);
  return rc != KRNOk ? rc : MS_relop(ctx, '>');
}

constexpr BodyCommand kBodyCommands[] = {
    {"SumBody", false, [](KRNContext *c) { return MS_sumprod(c, 's', 1); }},
    {"CumsumBody", false, [](KRNContext *c) { return MS_cumsumprod(c, 0, 1); }},
    {"ProdBody", false, [](KRNContext *c) { return MS_sumprod(c, 'p', 1); }},
    {"MaxBody", false, [](KRNContext *c) { return MS_minmax(c, 1, 1, 1); }},
    {"MinBody", false, [](KRNContext *c) { return MS_minmax(c, 0, 1, 1); }},
    {"FindBody", false, [](KRNContext *c) { int32_t rc = compareWith(c, 0.5); return rc ? rc : MS_find(c, 1, 1); }},
    {"AnyBody", false, [](KRNContext *c) { int32_t rc = compareWith(c, 2); return rc ? rc : MS_allany(c, 0, 1); }},
    {"AllBody", false, [](KRNContext *c) { return MS_allany(c, 1, 1); }},
    {"SortBody", false, [](KRNContext *c) { return MS_sort(c, 1, 1); }},
    {"UniqueBody", false, [](KRNContext *c) { return MS_unique(c, 1); }},
    {"UniqueWholeBody", true, [](KRNContext *c) { return MS_unique(c, 1); }},
};

void bodyCommand(benchmark::State &state, const BodyCommand *c) {
  LargeEngine engine;
  const int32_t n = static_cast<int32_t>(state.range(0));
  KRNContext *ctx = engine.host.ctx;
  double *x = nullptr, *y = nullptr;
  if (!engine.ok || KRN_PushMatrix(ctx, 1, n, &x, nullptr) != KRNOk || KRN_PushMatrix(ctx, 1, n, &y, nullptr) != KRNOk) {
    state.SkipWithError("engine setup failed");
    return;
  }
  x = reinterpret_cast<double *>(krn::dataAt(ctx, 1)); // x and y lie on the value stack, y on top
  std::mt19937_64 gen(8);
  std::uniform_real_distribution<double> dist(0, 1);
  for (int32_t k = 0; k < n; ++k) y[k] = std::floor((x[k] = dist(gen)) * 1000);
  for (auto _ : state) {
    state.PauseTiming();
    KRN_PickObjects(ctx, c->onWholeNumbers ? 0 : 1, 1);
    state.ResumeTiming();
    if (c->run(ctx) != KRNOk) {
      state.SkipWithError("body failed");
      return;
    }
    state.PauseTiming();
    KRN_RemoveObjects(ctx, 0, 1);
    state.ResumeTiming();
  }
}

void registerBodyCommands() {
  for (const BodyCommand &c : kBodyCommands)
    benchmark::RegisterBenchmark(c.name, bodyCommand, &c)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
}
const int kBodiesRegistered = (registerBodyCommands(), 0);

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
