// The calculus functions as a user meets them, through the terminal host's engine: fft of 2^20
// points, of 10^6 points (a power of two times powers of five) and of the prime 99991 (one
// combination by chirp convolution); the lengths bench/compare_numerics.sh sets beside Octave,
// 10^6, 3^12 and 1.5 * 10^6, of complex and of real vectors; and ode45 on a two-state oscillator over 10^4 steps (the
// step fixed by MaxStep). bench/compare_calculus.sh runs the same commands in Octave.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "host/engine_host.h"
#include "numerics/fourier/fourier.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

void runCommand(benchmark::State &state, const char *setup, const char *text) {
  BenchEngine engine(int64_t{1} << 30);
  runCommandIn(state, engine, setup, text);
}

void FftPowerOfTwo(benchmark::State &state) {
  runCommand(state, "x = rand(1048576, 1) + 1i * rand(1048576, 1);", "y = fft(x);");
}
BENCHMARK(FftPowerOfTwo)->Unit(benchmark::kMillisecond);

void FftMillion(benchmark::State &state) {
  runCommand(state, "x = rand(1000000, 1) + 1i * rand(1000000, 1);", "y = fft(x);");
}
BENCHMARK(FftMillion)->Unit(benchmark::kMillisecond);

void FftPrime(benchmark::State &state) {
  runCommand(state, "x = rand(99991, 1) + 1i * rand(99991, 1);", "y = fft(x);");
}
BENCHMARK(FftPrime)->Unit(benchmark::kMillisecond);

// fft of a column of the length given, complex (1) or real (0).
void FftLength(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  const std::string setup = state.range(1) ? "x = rand(" + n + ", 1) + 1i * rand(" + n + ", 1);" : "x = rand(" + n + ", 1);";
  runCommand(state, setup.c_str(), "y = fft(x);");
}
BENCHMARK(FftLength)
    ->ArgNames({"n", "complex"})
    ->ArgsProduct({{1000000, 531441, 1500000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// What any command y = f(x) pays around its work on a vector of that length (the argument's copy
// and the result's store): y = -x.
void NegateLength(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  const std::string setup = state.range(1) ? "x = rand(" + n + ", 1) + 1i * rand(" + n + ", 1);" : "x = rand(" + n + ", 1);";
  runCommand(state, setup.c_str(), "y = -x;");
}
BENCHMARK(NegateLength)
    ->ArgNames({"n", "complex"})
    ->ArgsProduct({{1000000, 531441, 1500000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The transform kernel alone on one complex vector of the length given (its input copied
// untimed before every run), the work area as large as the language gives it.
void FftKernel(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<double> x(2 * static_cast<size_t>(n)), in, out(2 * static_cast<size_t>(n)), work(8 * static_cast<size_t>(n));
  for (size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>((k * 2654435761u) % 1000) / 1000.0;
  for (auto _ : state) {
    state.PauseTiming();
    in = x;
    state.ResumeTiming();
    DftDecim(in.data(), in.data() + n, n, 1, 1, n, out.data(), out.data() + n, 0, work.data(),
             static_cast<int64_t>(work.size()), nullptr);
  }
}
BENCHMARK(FftKernel)->Arg(1000000)->Arg(531441)->Arg(1500000)->Arg(1048576)->Unit(benchmark::kMillisecond);

// The same transform made in place, as fft makes it when the free space allows.
void FftKernelInPlace(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<double> x(2 * static_cast<size_t>(n)), in, work(12 * static_cast<size_t>(n));
  for (size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>((k * 2654435761u) % 1000) / 1000.0;
  for (auto _ : state) {
    state.PauseTiming();
    in = x;
    state.ResumeTiming();
    DftDecim(in.data(), in.data() + n, n, 1, 1, n, in.data(), in.data() + n, 0, work.data(),
             static_cast<int64_t>(work.size()), nullptr);
  }
}
BENCHMARK(FftKernelInPlace)->Arg(1000000)->Arg(531441)->Arg(1500000)->Arg(32000)->Arg(128000)->Unit(benchmark::kMillisecond);

void Ode45TwoStates(benchmark::State &state) {
  runCommand(state, "o = odeset('InitialStep', 0.01, 'MaxStep', 0.01);",
             "[t, y] = ode45(@(t, y) [y(2); -y(1)], [0 100], [0; 1], o);");
}
BENCHMARK(Ode45TwoStates)->Unit(benchmark::kMillisecond);

} // namespace
