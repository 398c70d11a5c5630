// The built-ins whose sums are fused multiply-adds, as a user meets them (command lines through
// the terminal host's engine, argument copies and result pushes included), one row per kernel
// that calls std::fma (the list in bench/fused_kernels.md). Each runs in both variants:
// "/fused:1" as the processor chooses (the instruction where it has one), "/fused:0" with the
// library's fma forced, as on a processor without the instruction.
// bench/compare_fused.sh runs the same commands in Octave beside these.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_engine.h"
#include "builtins/fused_variants.h"

namespace {

struct FusedCommand {
  const char *name;
  const char *setup;
  const char *command;
};

// rand('seed', 1) makes the data; a polynomial divided by b = [1, small] keeps its quotient
// bounded (every root of b inside the unit circle).
const FusedCommand kCommands[] = {
    {"Conv/100000x1000", "rand('seed', 1); a = rand(100000, 1); b = rand(1000, 1);", "y = conv(a, b);"},
    {"Conv/1000x100000", "rand('seed', 1); a = rand(1000, 1); b = rand(100000, 1);", "y = conv(a, b);"},
    {"Conv/100000x10", "rand('seed', 1); a = rand(100000, 1); b = rand(10, 1);", "y = conv(a, b);"},
    {"ConvComplex/20000x1000",
     "rand('seed', 1); a = rand(20000, 1) + 1i * rand(20000, 1); b = rand(1000, 1) + 1i * rand(1000, 1);",
     "y = conv(a, b);"},
    {"Conv2/500x500x9x9", "rand('seed', 1); A = rand(500); B = rand(9);", "C = conv2(A, B);"},
    {"Deconv/100000x1000",
     "rand('seed', 1); b = [1; 0.001 * rand(999, 1)]; a = conv(rand(99001, 1), b);", "[q, r] = deconv(a, b);"},
    {"Var/1000000", "rand('seed', 1); x = rand(1000000, 1);", "v = var(x);"},
    {"Cov/2000x200", "rand('seed', 1); X = rand(2000, 200);", "C = cov(X);"},
    {"Dot/1000000", "rand('seed', 1); x = rand(1000000, 1); y = rand(1000000, 1);", "d = dot(x, y);"},
    {"Cross/3x1000000", "rand('seed', 1); x = rand(3, 1000000); y = rand(3, 1000000);", "z = cross(x, y);"},
    {"Kron/100x100x30x30",
     "rand('seed', 1); A = rand(100) + 1i * rand(100); B = rand(30) + 1i * rand(30);", "K = kron(A, B);"},
    {"SortComplex/1000000", "rand('seed', 1); z = rand(1000000, 1) + 1i * rand(1000000, 1);", "y = sort(z);"},
    {"MaxComplex/1000000", "rand('seed', 1); z = rand(1000000, 1) + 1i * rand(1000000, 1);", "m = max(z);"},
    {"MaxComplexPair/1000000",
     "rand('seed', 1); z = rand(1000000, 1) + 1i * rand(1000000, 1); w = rand(1000000, 1) + 1i * rand(1000000, 1);",
     "m = max(z, w);"},
    {"Mtimes/200", "rand('seed', 1); A = rand(200); B = rand(200);", "C = A * B;"},
    {"MtimesColumn/2000", "rand('seed', 1); A = rand(2000); b = rand(2000, 1);", "c = A * b;"},
    {"MtimesComplex/200",
     "rand('seed', 1); A = rand(200) + 1i * rand(200); B = rand(200) + 1i * rand(200);", "C = A * B;"},
    {"Mldivide/500", "rand('seed', 1); A = rand(500); b = rand(500, 1);", "x = A \\ b;"},
    {"MldivideComplex/300",
     "rand('seed', 1); A = rand(300) + 1i * rand(300); b = rand(300, 1);", "x = A \\ b;"},
    {"Mrdivide/500", "rand('seed', 1); A = rand(500); b = rand(1, 500);", "x = b / A;"},
    {"DetComplex/300", "rand('seed', 1); A = rand(300) + 1i * rand(300);", "d = det(A);"},
    {"Map2Int/1000000", "rand('seed', 1); x = 300 * rand(1000000, 1) - 150;", "y = map2int(x, -100, 100, 'int8');"},
};

void runFused(benchmark::State &state, const FusedCommand *c) {
  fused::forceLibraryCalls(state.range(0) == 0);
  BenchEngine engine(int64_t{1} << 30);
  runCommandIn(state, engine, c->setup, c->command);
  fused::forceLibraryCalls(false);
}

const bool registered = [] {
  for (const FusedCommand &c : kCommands)
    benchmark::RegisterBenchmark(c.name, runFused, &c)->ArgName("fused")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
  return true;
}();

} // namespace
