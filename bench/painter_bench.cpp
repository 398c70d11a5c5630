// The painter's algorithm alone (no drawing host): the triangles of a surface of n x n grid
// points seen from the usual oblique camera, stored and handed back in drawing order. The indexed
// render for n = 100, 200, 400 shows its growth with the number of triangles; the full comparison
// of every candidate with every object before it, for n = 50 and 100, shows the quadratic growth
// the index avoids. A rough surface (random heights, as surf(rand(n)) draws) for n = 50, 100,
// 150 is the hard case: its tall thin faces overlap many others and keep reordering the rest.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/painter.h"

namespace {

void noPoint(void *, uint32_t, uint32_t, uint32_t, float, float, float) {}
void noSegment(void *, uint32_t, uint32_t, uint32_t, const float *, const float *, const float *, const uint32_t *) {}
void countTriangle(void *ud, uint32_t, uint32_t, uint32_t, const float *, const float *, const float *,
                   const uint32_t *, int) {
  ++*static_cast<int64_t *>(ud);
}

// The projected triangles of z = x exp(-x^2 - y^2) on -2 .. 2, as a viewer along (-3, -2, 1)
// sees it, 100 pixels per unit.
std::vector<float> surfaceTriangles(int n, bool rough = false) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> height(-2, 2); // as tall as the grid is wide, as in a cube of axes
  const double f[3] = {-3 / std::sqrt(14.0), -2 / std::sqrt(14.0), 1 / std::sqrt(14.0)};
  const double r[3] = {-f[1] / std::hypot(f[0], f[1]), f[0] / std::hypot(f[0], f[1]), 0};
  const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  std::vector<float> px(static_cast<size_t>(n) * n), py(px.size()), pz(px.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = -2 + 4.0 * j / (n - 1), y = -2 + 4.0 * i / (n - 1);
      const double z = rough ? height(gen) : x * std::exp(-x * x - y * y);
      const size_t k = static_cast<size_t>(i) * n + j;
      px[k] = static_cast<float>(300 + 100 * (r[0] * x + r[1] * y + r[2] * z));
      py[k] = static_cast<float>(240 - 100 * (u[0] * x + u[1] * y + u[2] * z));
      pz[k] = static_cast<float>(f[0] * x + f[1] * y + f[2] * z);
    }
  std::vector<float> tris;
  auto add = [&](size_t a, size_t b, size_t c) {
    for (size_t v : {a, b, c}) {
      tris.push_back(px[v]);
      tris.push_back(py[v]);
      tris.push_back(pz[v]);
    }
  };
  for (int i = 0; i + 1 < n; ++i)
    for (int j = 0; j + 1 < n; ++j) {
      const size_t a = static_cast<size_t>(i) * n + j, b = a + 1, c = a + n + 1, d = a + n;
      add(a, b, c);
      add(a, c, d);
    }
  return tris;
}

void render(benchmark::State &state, bool indexed, bool rough = false) {
  const std::vector<float> tris = surfaceTriangles(static_cast<int>(state.range(0)), rough);
  const size_t count = tris.size() / 9, capacity = count + count / 4 + 64;
  std::vector<double> buffer((48 + 96 * capacity) / 8 + 1), index(buffer.size());
  int64_t drawn = 0;
  for (auto _ : state) {
    Painter *p = PainterInit(buffer.data(), static_cast<uint32_t>(buffer.size() * 8), 1);
    for (size_t t = 0; t < count; ++t) {
      const float *v = &tris[9 * t];
      PainterAddTriangle(p, 0, 0, static_cast<uint32_t>(t), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], 1, 1,
                         7);
    }
    if (indexed)
      PainterRenderIndexed(p, index.data(), index.size() * 8, noPoint, noSegment, countTriangle, &drawn);
    else
      PainterRender(p, noPoint, noSegment, countTriangle, &drawn);
  }
  state.counters["triangles"] = static_cast<double>(count);
}

void PainterIndexedSurface(benchmark::State &state) { render(state, true); }
BENCHMARK(PainterIndexedSurface)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void PainterIndexedRoughSurface(benchmark::State &state) { render(state, true, true); }
BENCHMARK(PainterIndexedRoughSurface)->Arg(50)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

void PainterFullComparisonSurface(benchmark::State &state) { render(state, false); }
BENCHMARK(PainterFullComparisonSurface)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
