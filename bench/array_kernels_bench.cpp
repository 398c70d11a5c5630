// The array kernels that long vectors and large matrices spend their time in, as a user meets
// them through the terminal host's engine: the matrix product at 300, 1000 and 2000, the dense
// solvers (A \\ b, inv, det) at 1000 and 2000 and lu's three factors at 1000, the reductions
// (sum, cumsum, prod, max, min, find, any, all) and sort and unique of vectors of 10^6 and
// 10^7 elements; and the product kernels alone. `Read` times `n = numel(x);`, the cost of
// reading the operand that every command on a variable x pays besides its kernel. Long results
// are counted by numel rather than stored, so that the time is the kernel's, not that of
// assigning a long array to a variable. The *Body benchmarks time the bodies alone.
// SortKernel times the kernels that sort real doubles (the Shell sort, the radix sorts with
// scratch and in place) side by side; the Session* and LargestBlock* benchmarks time long sorts
// and unique in a terminal session as a user has one (the default block holding
// r = rand(1, 5e7), or the largest block), where the data stack has little room to lend.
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
#include "host/command_loop.h"
#include "host/engine_host.h"
#include "runtime/radix_sort.h"
#include "runtime/shell_sort.h"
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

// ---- Long sorts of real doubles ----------------------------------------------------------------

// The sorts of n random doubles (with positions 1..n when range(2) is 1) by each kernel that
// sort and unique may take: way 0 the Shell sort (what long sorts fell back to without room),
// 1 the radix sort with scratch, 2 the radix sort in place. Ascending, on a fresh copy each time.
void SortKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int64_t way = state.range(1);
  const bool withPositions = state.range(2) != 0;
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> dist(0, 1);
  std::vector<double> data(static_cast<size_t>(n)), x(data.size()), positions(data.size());
  std::vector<double> scratch(way == 1 ? 2 * data.size() : 0);
  for (double &v : data) v = dist(gen);
  for (auto _ : state) {
    state.PauseTiming();
    x = data;
    for (int32_t k = 0; k < n; ++k) positions[static_cast<size_t>(k)] = k + 1;
    state.ResumeTiming();
    double *pos = withPositions ? positions.data() : nullptr;
    bool sorted = true;
    if (way == 1) sorted = RadixSortDoubles(x.data(), pos, n, 1, 0, scratch.data(), scratch.size());
    else if (way == 2) sorted = RadixSortDoublesInPlace(x.data(), pos, n, 1, 0);
    else if (pos) ShellSort2(x.data(), pos, n, 1, 0);
    else ShellSort1(x.data(), n, 1, 0);
    if (!sorted) {
      state.SkipWithError("the radix sort declined");
      return;
    }
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(SortKernel)
    ->ArgNames({"n", "way", "positions"})
    ->ArgsProduct({{1000, 100000, 1000000, 10000000}, {0, 1, 2}, {0, 1}})
    ->Args({50000000, 1, 0})
    ->Args({50000000, 2, 0})
    ->Args({50000000, 2, 1})
    ->Unit(benchmark::kMillisecond);

// A terminal session as a user has one: the block starts where the host starts it (half the
// most it may grow to by default) and grows when a command runs out of room; a command that
// failed for want of memory is entered again once, as the host asks.
struct SortSession {
  EngineHost host;
  ConsoleSource source;
  bool ok = false;
  explicit SortSession(int64_t start) {
    host.out = std::fopen("/dev/null", "w");
    host.err = host.out;
    const int64_t most = HostMachineMemory();
    ok = host.out != nullptr && EngineHostStart(&host, start != 0 ? start : HostDefaultStart(most), most) == KRNOk;
  }
  ~SortSession() {
    if (ok) EngineHostStop(&host);
    if (host.out != nullptr) std::fclose(host.out);
  }
  SortSession(const SortSession &) = delete;
  SortSession &operator=(const SortSession &) = delete;
  int32_t enter(const std::string &text) {
    const int64_t before = host.size;
    int32_t rc = RunCommandLine(&host, text.data(), static_cast<int32_t>(text.size()), &source);
    if (rc != KRNOk && IsMemoryError(rc) && host.size > before)
      rc = RunCommandLine(&host, text.data(), static_cast<int32_t>(text.size()), &source);
    return rc;
  }
};

void runInSession(benchmark::State &state, SortSession &session, const char *text) {
  if (!session.ok) {
    state.SkipWithError("session setup failed");
    return;
  }
  for (auto _ : state) {
    if (session.enter(text) != KRNOk) {
      state.SkipWithError("command failed");
      return;
    }
  }
}

// One default session holding r = rand(1, 5e7) for all the commands below (made when the first
// of them runs): the data stack then has room above a copy of r for an eighth of it.
SortSession &sessionHoldingR() {
  static SortSession session(0);
  static const bool made = session.ok && session.enter("r = rand(1, 5e7);") == KRNOk;
  if (!made) session.ok = false;
  return session;
}

struct SessionCommand {
  const char *name;
  const char *text;
};
constexpr SessionCommand kSessionCommands[] = {
    {"SessionSort/r(1:1e7)", "n = numel(sort(r(1:1e7)));"},
    {"SessionSort/r", "n = numel(sort(r));"},
    {"SessionSort/r,descend", "n = numel(sort(r, 'descend'));"},
    {"SessionSortPositions/r(1:1e7)", "[s, i] = sort(r(1:1e7)); clear s i"},
    {"SessionSortPositions/r(1:2.5e7)", "[s, i] = sort(r(1:2.5e7)); clear s i"},
    {"SessionSortPositions/r(1:2.5e7),descend", "[s, i] = sort(r(1:2.5e7), 'descend'); clear s i"},
    {"SessionUnique/r(1:1e7)", "n = numel(unique(r(1:1e7)));"},
    {"SessionUnique/r", "n = numel(unique(r));"},
    {"SessionUniquePositions/r(1:2.5e7)", "[u, i] = unique(r(1:2.5e7)); clear u i"},
};

// Sessions whose block starts at its largest (zr --mem 2047M, where the machine has the memory),
// each made for its command after its setup.
struct LargestBlockCommand {
  const char *name;
  const char *setup;
  const char *text;
};
constexpr LargestBlockCommand kLargestBlockCommands[] = {
    {"LargestBlockSort/4.9e7", "x = rand(1, 4.9e7);", "n = numel(sort(x));"},
    {"LargestBlockSort/5e7", "x = rand(1, 5e7);", "n = numel(sort(x));"},
    {"LargestBlockSort/5e7,descend", "x = rand(1, 5e7);", "n = numel(sort(x, 'descend'));"},
    {"LargestBlockSortPositions/2.5e7", "x = rand(1, 2.5e7);", "[s, i] = sort(x); clear s i"},
};

void registerSessionCommands() {
  for (const SessionCommand &c : kSessionCommands)
    benchmark::RegisterBenchmark(c.name, [text = c.text](benchmark::State &state) {
      runInSession(state, sessionHoldingR(), text);
    })->Iterations(3)->Unit(benchmark::kMillisecond);
  for (const LargestBlockCommand &c : kLargestBlockCommands)
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State &state) {
      SortSession session(HostMachineMemory());
      if (session.ok && session.enter(c.setup) != KRNOk) session.ok = false;
      runInSession(state, session, c.text);
    })->Iterations(3)->Unit(benchmark::kMillisecond);
}
const int kSessionsRegistered = (registerSessionCommands(), 0);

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
