// Figures as the terminal host writes them: a command line that plots, run through the host's
// command loop at the default settings (half the machine's memory at the start, growth room up
// to all of it), and the figure drawn by the Qt canvas and written as a 640 x 480 PNG file.
// Measures a plot of a million points and one of ten million, a million noisy points and the
// filled area under a hundred thousand, surfaces and pseudo-colour grids of n x n values (n = 100,
// 200, 400, and 500 for the grid), mesh and surf of n x n random heights (mesh n = 150, 300, 600;
// surf n = 150, 300, 1000; and surf with a line through it, n = 150, 300), an RGB image of 2000 x
// 2000 pixels, plot3 of n random points (n = 10^3, 10^4, 10^5), a line of a million points and a
// 61 x 61 surface alone and together, a chain of camera commands that once never finished, and
// small scenes whose ordering once ran for minutes, from the plot command to the file on disk
// (the data are made once, untimed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "host/command_loop.h"
#include "host/engine_host.h"
#include "host/figure_output.h"

namespace {

// A terminal host with figure files in a temporary directory, its output sent to /dev/null.
struct FigureEngine {
  EngineHost host;
  FigureOutput figures;
  ConsoleSource source;
  char dir[32] = "/tmp/zr_figure_bench_XXXXXX";
  bool ok = false;
  FigureEngine() {
    host.out = std::fopen("/dev/null", "w");
    const int64_t most = HostMachineMemory();
    ok = host.out != nullptr && mkdtemp(dir) != nullptr &&
         EngineHostStart(&host, HostDefaultStart(most), most) == KRNOk;
    figures.dir = dir;
    host.figures = &figures;
  }
  ~FigureEngine() {
    if (ok) EngineHostStop(&host);
    FigureOutputClose(&figures);
    std::remove((std::string(dir) + "/0-0.png").c_str());
    rmdir(dir);
    if (host.out != nullptr) std::fclose(host.out);
  }
  FigureEngine(const FigureEngine &) = delete;
  FigureEngine &operator=(const FigureEngine &) = delete;
  int32_t run(const std::string &text) {
    return RunCommandLine(&host, text.data(), static_cast<int32_t>(text.size()), &source);
  }
};

// Plots n points of a sine (one curve) and writes the figure, once per iteration.
void plotPoints(benchmark::State &state, const char *n) {
  FigureEngine engine;
  if (!engine.ok || engine.run(std::string("x = 1:") + n + "; y = sin(x / (" + n + " / 20));") != 0) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    if (engine.run("clf; plot(x, y);") != 0 || engine.host.figureFailures != 0) {
      state.SkipWithError("plot failed");
      return;
    }
  }
}

void PlotMillionPointsToPNG(benchmark::State &state) { plotPoints(state, "1e6"); }
BENCHMARK(PlotMillionPointsToPNG)->Unit(benchmark::kMillisecond);

void PlotTenMillionPointsToPNG(benchmark::State &state) { plotPoints(state, "1e7"); }
BENCHMARK(PlotTenMillionPointsToPNG)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs setup once, then command (with the figure written) once per iteration.
void commandToPNG(benchmark::State &state, const std::string &setup, const std::string &command) {
  FigureEngine engine;
  if (!engine.ok || engine.run(setup) != 0) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    if (engine.run(command) != 0 || engine.host.figureFailures != 0) {
      state.SkipWithError("command failed");
      return;
    }
  }
}

// Noisy data make a line that turns at every point (each pixel column holds hundreds of them),
// filled or not.
void PlotMillionNoisyPointsToPNG(benchmark::State &state) {
  commandToPNG(state, "y = rand(1, 1e6);", "clf; plot(y);");
}
BENCHMARK(PlotMillionNoisyPointsToPNG)->Unit(benchmark::kMillisecond);

void FillHundredThousandNoisyPointsToPNG(benchmark::State &state) {
  commandToPNG(state, "x = [1 1:1e5 1e5]; y = [0 rand(1, 1e5) 0];", "clf; plot(x, y, 'f');");
}
BENCHMARK(FillHundredThousandNoisyPointsToPNG)->Unit(benchmark::kMillisecond)->Iterations(3);

// A grid of n x n points over -2 .. 2.
std::string grid(int64_t n) {
  return "[x, y] = meshgrid(-2:4/" + std::to_string(n - 1) + ":2); z = x .* exp(-x.^2 - y.^2);";
}

// surf of an n x n grid: 2 (n-1)^2 triangles ordered by the painter.
void SurfToPNG(benchmark::State &state) { commandToPNG(state, grid(state.range(0)), "clf; surf(x, y, z);"); }
BENCHMARK(SurfToPNG)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// mesh and surf of n x n random heights: every face a tall sliver overlapping many others, the
// painter's hard case (its time grows about as the square of the faces).
void MeshRandToPNG(benchmark::State &state) {
  commandToPNG(state, "z = rand(" + std::to_string(state.range(0)) + ");", "clf; mesh(z);");
}
BENCHMARK(MeshRandToPNG)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

void SurfRandToPNG(benchmark::State &state) {
  commandToPNG(state, "z = rand(" + std::to_string(state.range(0)) + ");", "clf; surf(z);");
}
BENCHMARK(SurfRandToPNG)->Arg(150)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same rough surface with a line through it: the painter's comparisons, within their bound.
void SurfRandWithLineToPNG(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  commandToPNG(state, "rand('seed', 1); z = rand(" + n + ");", "clf; surf(z); plot3([1 " + n + "], [1 " + n + "], [0 1]);");
}
BENCHMARK(SurfRandWithLineToPNG)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

// Small scenes whose ordering once ran for minutes: strips and fans of random triangles piercing
// one another (seeds 1 to 3), a mesh seen through limits far smaller than its extent, a contour3
// with a long line through it, a surface over matrices that are not a grid with random colours,
// and a mesh of extreme values after a failed layout command with a line added.
struct Repro {
  const char *setup, *command;
};
const Repro kRepros[] = {
    {"", "clf; rand('seed',1); plotpoly(rand(1,200), rand(1,200), rand(1,200), 'strip', 'fb');"},
    {"", "clf; rand('seed',1); rand(1,600); plotpoly(rand(1,100)*1e15, rand(1,100), rand(1,100)*1e15, 'strip', 'b');"},
    {"", "clf; rand('seed', 1); plotpoly(rand(1,100), rand(1,100), rand(1,100), 'fan', 'fb');"},
    {"", "clf; rand('seed', 2); plotpoly(rand(1,100), rand(1,100), rand(1,100), 'fan', 'fb');"},
    {"", "clf; rand('seed', 3); plotpoly(rand(1,100), rand(1,100), rand(1,100), 'fan', 'fb');"},
    {"", "clf; scale([0 1 0 1 1 2]); mesh(sin((1:30)'*(1:30)/20)*1e15);"},
    {"", "clf; scale([0 1 0 1 1 2]); mesh(sin((1:100)'*(1:100)/20)*1e15);"},
    {"", "clf; contour3(sin((1:40)'*(1:40)/20), [0 1 0 1], 100); plot3([0 0], [1e6 -1e6], [0 -1e6]);"},
    {"", "clf; surf(sin((1:20)'*(1:20)/20), rand(20), rand(20));"},
};
void PainterReproToPNG(benchmark::State &state) {
  const Repro &r = kRepros[state.range(0)];
  commandToPNG(state, r.setup, r.command);
}
BENCHMARK(PainterReproToPNG)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->Iterations(1);

// A mesh of extreme values, a layout command that fails, then a line added to the figure.
void MeshFailedLayoutLineToPNG(benchmark::State &state) {
  FigureEngine engine;
  if (!engine.ok || engine.run("clf; mesh(sin((1:100)'*(1:100)/20)*1e15, sin((1:100)'*(1:100)/20)*1e15);") != 0) {
    state.SkipWithError("engine setup failed");
    return;
  }
  engine.run("subplots('');"); // fails
  for (auto _ : state) engine.run("plot3([0 0], [0 0], [0.5 -1.2]);");
}
BENCHMARK(MeshFailedLayoutLineToPNG)->Unit(benchmark::kMillisecond)->Iterations(1);

// plot3 of n random points: n - 1 long segments of one curve crossing each other everywhere.
void Plot3RandomToPNG(benchmark::State &state) {
  const std::string n = std::to_string(state.range(0));
  commandToPNG(state, "rand('seed', 1); x = rand(1, " + n + "); y = rand(1, " + n + "); z = rand(1, " + n + ");",
               "clf; plot3(x, y, z);");
}
BENCHMARK(Plot3RandomToPNG)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A 2-D line of a million points and a 61 x 61 surface, each alone and both in one 3-D subplot.
const char *const kLineAndSurface =
    "t = (1:1e6) / 1e5; s = sin(t); [sx, sy] = meshgrid(-3:0.1:3);"
    " sz = 3*(1-sx).^2.*exp(-sx.^2-(sy+1).^2) - 10*(sx/5-sx.^3-sy.^5).*exp(-sx.^2-sy.^2) - exp(-(sx+1).^2-sy.^2)/3;";

void LineAloneToPNG(benchmark::State &state) { commandToPNG(state, kLineAndSurface, "clf; plot(t, s);"); }
BENCHMARK(LineAloneToPNG)->Unit(benchmark::kMillisecond);

void SurfaceAloneToPNG(benchmark::State &state) { commandToPNG(state, kLineAndSurface, "clf; surf(sx, sy, sz);"); }
BENCHMARK(SurfaceAloneToPNG)->Unit(benchmark::kMillisecond);

void LineWithSurfaceToPNG(benchmark::State &state) {
  commandToPNG(state, kLineAndSurface, "clf; plot(t, s); surf(sx, sy, sz);");
}
BENCHMARK(LineWithSurfaceToPNG)->Unit(benchmark::kMillisecond);

// A surface seen from both sides and a Nichols curve under a camera rolled 2^31 radians round.
void RolledCameraChainToPNG(benchmark::State &state) {
  commandToPNG(state, "",
               "clf; camorbit(0.5, 0); camorbit(0.5); camroll(2^31); surf([-1 1; 0 -1], 'fb');"
               " nichols([1 2 3 4 5 6 7 8 9 10 11], [1 0.2 1], 'g_'); camroll(2^31);");
}
BENCHMARK(RolledCameraChainToPNG)->Unit(benchmark::kMillisecond);

// pcolor of n x n values: (n-1)^2 filled cells.
void PColorToPNG(benchmark::State &state) {
  commandToPNG(state, grid(state.range(0)) + " c = (z + 0.5);", "clf; pcolor(c);");
}
BENCHMARK(PColorToPNG)->Arg(100)->Arg(200)->Arg(400)->Arg(500)->Unit(benchmark::kMillisecond);

// An RGB image of 2000 x 2000 pixels, converted to bytes once and resampled to the window.
void ImageRGB2000ToPNG(benchmark::State &state) {
  commandToPNG(state,
               "v = (1:2000) / 2000; a = zeros(2000, 2000, 3); a(:, :, 1) = repmat(v, 2000, 1);"
               " a(:, :, 2) = repmat(v', 1, 2000); a(:, :, 3) = 0.5;",
               "clf; image(a);");
}
BENCHMARK(ImageRGB2000ToPNG)->Unit(benchmark::kMillisecond);

} // namespace
