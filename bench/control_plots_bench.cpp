// The control-design plots as a user meets them, through the engine of the terminal host: a Bode
// and a Nyquist plot of a 20th-order model drawn to a PNG file (the command line, its records
// and the figure written by Qt), the step response of a 50-state discrete model over 10,000
// samples, and the simulation of a 100-state discrete model over 10^4 .. 10^5 input samples
// (its time must grow linearly with the samples).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/bench_engine.h"
#include "host/command_loop.h"
#include "host/figure_output.h"

namespace {

// A 20th-order low-pass: ten second-order sections of damping 0.3 and natural frequencies 1 .. 10.
constexpr const char *kTwentiethOrder =
    "den = 1; for k = 1:10, den = conv(den, [1 0.6*k k^2]); end; num = den(end);";

// A stable discrete model of n states: a random matrix scaled to spectral radius 0.9.
std::string discreteModel(int64_t n) {
  const std::string N = std::to_string(n);
  return "rand('seed', 1); A = rand(" + N + ") - 0.5; A = 0.9 * A / max(abs(eig(A))); B = rand(" + N +
         ", 1); C = rand(1, " + N + "); D = 0;";
}

// Runs command once per iteration with the figures written to a fresh directory.
void drawToPng(benchmark::State &state, const char *command) {
  char name[] = "/tmp/zr-bench-figures-XXXXXX";
  const char *dir = mkdtemp(name);
  BenchEngine engine(int64_t{256} << 20);
  if (dir == nullptr || !engine.ok || engine.run(kTwentiethOrder) != KRNOk) {
    state.SkipWithError("engine setup failed");
    return;
  }
  FigureOutput figures;
  figures.dir = dir;
  engine.host.figures = &figures;
  const std::string text = command;
  ConsoleSource source;
  for (auto _ : state) {
    if (RunCommandLine(&engine.host, text.c_str(), static_cast<int32_t>(text.size()), &source) != KRNOk ||
        engine.host.figureFailures != 0) {
      state.SkipWithError("command or figure failed");
      break;
    }
  }
  engine.host.figures = nullptr;
  FigureOutputClose(&figures);
  std::system((std::string("rm -rf ") + dir).c_str());
}

void BodeToPng(benchmark::State &state) { drawToPng(state, "clf; scale('logdb'); bodemag(num, den)"); }
BENCHMARK(BodeToPng)->Unit(benchmark::kMillisecond);

void NyquistToPng(benchmark::State &state) { drawToPng(state, "clf; nyquist(num, den)"); }
BENCHMARK(NyquistToPng)->Unit(benchmark::kMillisecond);

void DiscreteStep50States(benchmark::State &state) {
  BenchEngine engine(int64_t{256} << 20);
  runCommandIn(state, engine, discreteModel(50).c_str(), "[y, t] = dstep(A, B, C, D, 1, responseset('Range', [0 9999]));");
}
BENCHMARK(DiscreteStep50States)->Unit(benchmark::kMillisecond);

void DiscreteSimulation100States(benchmark::State &state) {
  const std::string setup = discreteModel(100) + " u = sin(0.01 * (1:" + std::to_string(state.range(0)) + "))';";
  BenchEngine engine(int64_t{512} << 20);
  runCommandIn(state, engine, setup.c_str(), "y = dlsim(A, B, C, D, u, 1);");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(DiscreteSimulation100States)->Arg(10000)->Arg(30000)->Arg(100000)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace
