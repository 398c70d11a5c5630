// The painter's algorithm alone (no drawing host): the triangles of a surface of n x n grid
// points seen from the usual oblique camera, stored and handed back in drawing order. The indexed
// render for n = 100, 200, 400 shows its growth with the number of triangles; the full comparison
// of every candidate with every object before it, for n = 50 and 100, shows the quadratic growth
// the index avoids. A rough surface (random heights, as surf(rand(n)) draws) for n = 50, 100,
// 150 is the hard case: its tall thin faces overlap many others and keep reordering the rest.
// Curves: a polyline through n random points in a cube (one look: its crossing segments need no
// order among themselves), n = 10^4 and 10^5; a sine of 10^6 short segments in the plane z = 0
// with the 61 x 61 surface through it; and a scene whose pieces single precision would have cut
// again and again until the painter was full (here room for 10^5 objects).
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

// Adds the segments of the polyline through the points (x, y, z) (pixels and depth), one look.
void addPolyline(Painter *p, const std::vector<float> &x, const std::vector<float> &y, const std::vector<float> &z) {
  for (size_t i = 1; i < x.size(); ++i)
    PainterAddSegment(p, 1, 0, static_cast<uint32_t>(i - 1), x[i - 1], y[i - 1], z[i - 1], x[i], y[i], z[i]);
}

// A painter of room for capacity objects (and its index beside it), filled by add and rendered
// once per iteration.
template <class Add> void renderScene(benchmark::State &state, size_t capacity, Add add) {
  std::vector<double> buffer((48 + 96 * capacity) / 8 + 1), index(buffer.size());
  int64_t drawn = 0;
  for (auto _ : state) {
    Painter *p = PainterInit(buffer.data(), static_cast<uint32_t>(buffer.size() * 8), 1);
    add(p);
    PainterRenderIndexed(p, index.data(), index.size() * 8, noPoint, noSegment, countTriangle, &drawn);
    state.counters["objects"] = static_cast<double>(p->count);
  }
}

// Random points in the unit cube seen along (-3, -2, 1), 300 pixels per unit.
void PainterRandomCurve(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> unit(0, 1);
  const double f[3] = {-3 / std::sqrt(14.0), -2 / std::sqrt(14.0), 1 / std::sqrt(14.0)};
  const double r[3] = {-f[1] / std::hypot(f[0], f[1]), f[0] / std::hypot(f[0], f[1]), 0};
  const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  std::vector<float> x(n), y(n), z(n);
  for (size_t i = 0; i < n; ++i) {
    const double a = unit(gen) - 0.5, b = unit(gen) - 0.5, c = unit(gen) - 0.5;
    x[i] = static_cast<float>(320 + 300 * (r[0] * a + r[1] * b + r[2] * c));
    y[i] = static_cast<float>(240 - 300 * (u[0] * a + u[1] * b + u[2] * c));
    z[i] = static_cast<float>(300 * (f[0] * a + f[1] * b + f[2] * c));
  }
  renderScene(state, n + 64, [&](Painter *p) { addPolyline(p, x, y, z); });
}
BENCHMARK(PainterRandomCurve)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A sine of 10^6 points along x through the plane z = 0, with the surface's triangles.
void PainterLongCurveWithSurface(benchmark::State &state) {
  const std::vector<float> tris = surfaceTriangles(61);
  const size_t n = 1000000, count = tris.size() / 9;
  const double f[3] = {-3 / std::sqrt(14.0), -2 / std::sqrt(14.0), 1 / std::sqrt(14.0)};
  const double r[3] = {-f[1] / std::hypot(f[0], f[1]), f[0] / std::hypot(f[0], f[1]), 0};
  const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  std::vector<float> x(n), y(n), z(n);
  for (size_t i = 0; i < n; ++i) {
    const double a = -2 + 4.0 * static_cast<double>(i) / n, b = std::sin(10 * a), c = 0;
    x[i] = static_cast<float>(300 + 100 * (r[0] * a + r[1] * b + r[2] * c));
    y[i] = static_cast<float>(240 - 100 * (u[0] * a + u[1] * b + u[2] * c));
    z[i] = static_cast<float>(100 * (f[0] * a + f[1] * b + f[2] * c));
  }
  renderScene(state, 2 * (n + count) + 256, [&](Painter *p) {
    addPolyline(p, x, y, z);
    for (size_t t = 0; t < count; ++t) {
      const float *v = &tris[9 * t];
      PainterAddTriangle(p, 2, 0, static_cast<uint32_t>(t), v[0], v[1], 100 * v[2], v[3], v[4], 100 * v[5], v[6],
                         v[7], 100 * v[8], 1, 1, 7);
    }
  });
}
BENCHMARK(PainterLongCurveWithSurface)->Unit(benchmark::kMillisecond);

// Two faces and three short segments of their own looks nearly in their plane.
void PainterPiecesCutAgain(benchmark::State &state) {
  renderScene(state, 100000, [](Painter *p) {
    PainterAddTriangle(p, 1, 0, 0, 226.168762f, 340.871582f, -1.25778723f, 274.003357f, 116.691643f, -0.713790655f,
                       168.738953f, 309.928802f, -1.24831319f, 1, 1, 3);
    PainterAddTriangle(p, 2, 0, 0, 226.168762f, 340.871582f, -1.25778723f, 168.738953f, 309.928802f, -1.24831319f,
                       278.800964f, 244.253006f, -0.990525961f, 1, 1, 6);
    PainterAddSegment(p, 3, 0, 0, 329.168549f, 271.390717f, -0.998834968f, 328.184265f, 270.860382f, -0.998672605f);
    PainterAddSegment(p, 4, 0, 0, 325.250366f, 269.279633f, -0.998188615f, 325.793121f, 269.572052f, -0.998278141f);
    PainterAddSegment(p, 5, 0, 0, 327.995056f, 270.758453f, -0.998641372f, 328.352783f, 270.951172f, -0.99870038f);
  });
}
BENCHMARK(PainterPiecesCutAgain)->Unit(benchmark::kMicrosecond);

void PainterIndexedSurface(benchmark::State &state) { render(state, true); }
BENCHMARK(PainterIndexedSurface)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void PainterIndexedRoughSurface(benchmark::State &state) { render(state, true, true); }
BENCHMARK(PainterIndexedRoughSurface)->Arg(50)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

void PainterFullComparisonSurface(benchmark::State &state) { render(state, false); }
BENCHMARK(PainterFullComparisonSurface)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
