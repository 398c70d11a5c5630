// The virtual machine as a user meets it: command lines compiled and run through the engine's
// entry points (KRN_EvalCmdLineCommand, then KRN_Execute while it answers 500), in a block set
// up by the terminal host. Measures the scalar for loop (ns per loop pass as a counter), user
// function calls in a loop, a while loop with if and indexed scalars, a deep recursion, reads of
// a large variable and element-wise arithmetic on a 1000x1000 matrix.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_engine.h"
#include "host/engine_host.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

// Runs text once per benchmark iteration; passes counts the loop passes inside one run.
void runCommand(benchmark::State &state, const char *setup, const char *text, double passes) {
  BenchEngine engine(int64_t{256} << 20);
  if (!runCommandIn(state, engine, setup, text)) return;
  // Shown as the time of one pass (for example "95ns").
  state.counters["per_pass"] = benchmark::Counter(
      passes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ScalarForLoop(benchmark::State &state) {
  runCommand(state, nullptr, "s = 0; for i = 1:10000000, s = s + i; end", 1e7);
}
BENCHMARK(ScalarForLoop)->Unit(benchmark::kMillisecond);

void UserFunctionCallInLoop(benchmark::State &state) {
  runCommand(state, "function y = inc(x)\n y = x + 1;",
             "s = 0; for i = 1:1000000, s = inc(s); end", 1e6);
}
BENCHMARK(UserFunctionCallInLoop)->Unit(benchmark::kMillisecond);

void FibRecursive(benchmark::State &state) {
  // fib(n) by its recursive definition: 2 fib(n + 1) - 1 calls (per_pass: one call).
  const int64_t n = state.range(0);
  double f[2] = {0, 1}; // fib(k), fib(k + 1)
  for (int64_t k = 0; k < n + 1; ++k) f[k % 2] = f[0] + f[1];
  const double calls = 2 * f[(n + 1) % 2] - 1;
  const std::string text = "r = fib(" + std::to_string(n) + ");";
  runCommand(state, "function r = fib(n)\n if n < 2, r = n; else r = fib(n - 1) + fib(n - 2); end",
             text.c_str(), calls);
}
BENCHMARK(FibRecursive)->Arg(20)->Arg(25)->Arg(30)->Unit(benchmark::kMillisecond);

void MatrixElementwise(benchmark::State &state) {
  // A 1000x1000 matrix built by concatenation alone.
  runCommand(state,
             "r = [1 2 3 4 5 6 7 8 9 10]; r = [r r r r r r r r r r]; r = [r r r r r r r r r r];"
             " a = [r; r; r; r; r; r; r; r; r; r]; a = [a; a; a; a; a; a; a; a; a; a];"
             " a = [a; a; a; a; a; a; a; a; a; a]; b = a;",
             "c = a .* b + a - 2 .* b;", 1e6);
}
BENCHMARK(MatrixElementwise)->Unit(benchmark::kMillisecond);

void IndexedReadAndWriteInLoop(benchmark::State &state) {
  // One element read and one element assigned per pass, on a 1000-element row.
  runCommand(state, "a = zeros(1, 1000);",
             "for i = 1:1000000, k = mod(i, 1000) + 1; a(k) = a(k) + 1; end", 1e6);
}
BENCHMARK(IndexedReadAndWriteInLoop)->Unit(benchmark::kMillisecond);

void WhileIfIndexedScalars(benchmark::State &state) {
  // A while loop with an if, one indexed read and one indexed write of a scalar per pass.
  runCommand(state, "a = zeros(1, 1000);",
             "i = 0; k = 0; while i < 1000000, i = i + 1; k = k + 1; if k > 1000, k = 1; end,"
             " a(k) = a(k) + i; end",
             1e6);
}
BENCHMARK(WhileIfIndexedScalars)->Unit(benchmark::kMillisecond);

void DeepRecursion(benchmark::State &state) {
  // One call per level, 100,000 levels deep (per_pass: one level).
  runCommand(state, "function y = count(n)\n if n, y = count(n - 1) + 1; else y = 0; end",
             "z = count(100000);", 1e5);
}
BENCHMARK(DeepRecursion)->Unit(benchmark::kMillisecond);

// Reads of a 1e6-element variable that need its size or one element only (per_pass: one read).
void NumelOfLargeVariable(benchmark::State &state) {
  runCommand(state, "x = zeros(1, 1000000);", "for k = 1:1000, n = numel(x); end", 1e3);
}
BENCHMARK(NumelOfLargeVariable)->Unit(benchmark::kMillisecond);

void SizeOfLargeVariable(benchmark::State &state) {
  runCommand(state, "x = zeros(1, 1000000);", "for k = 1:1000, n = size(x); end", 1e3);
}
BENCHMARK(SizeOfLargeVariable)->Unit(benchmark::kMillisecond);

void ElementOfLargeVariable(benchmark::State &state) {
  runCommand(state, "x = zeros(1, 1000000);", "for k = 1:1000, n = x(k); end", 1e3);
}
BENCHMARK(ElementOfLargeVariable)->Unit(benchmark::kMillisecond);

// Built-ins that read a whole 1e6-element variable and give a scalar (per_pass: one call).
void SumOfLargeVariable(benchmark::State &state) {
  runCommand(state, "x = rand(1, 1000000);", "for k = 1:20, n = sum(x); end", 20);
}
BENCHMARK(SumOfLargeVariable)->Unit(benchmark::kMillisecond);

void MaxOfLargeVariable(benchmark::State &state) {
  runCommand(state, "x = rand(1, 1000000);", "for k = 1:20, n = max(x); end", 20);
}
BENCHMARK(MaxOfLargeVariable)->Unit(benchmark::kMillisecond);

} // namespace
