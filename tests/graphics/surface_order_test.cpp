// The order in which a 3-D subplot's objects are drawn, against the painter's comparisons: a
// surface over a grid alone is drawn in the order of its grid, and its picture (the faces' colours
// at the centre of every pixel) is the one that the painter's comparisons draw, for rough and
// smooth grids, lit and unlit, monotone either way and transposed, under several orthographic and
// perspective cameras; a scene with anything else beside the surface (a curve, a second surface)
// is drawn by the comparisons, call for call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/render_state.h"
#include "tests/graphics/figure_chain_fixture.h"

namespace {

// The faces of a drawing log rasterised: each filled triangle paints the pixels whose centre lies
// strictly inside it, later faces over earlier ones; 0 where no face is.
struct Raster {
  int32_t w, h;
  std::vector<uint32_t> px;
  int32_t faces = 0;
  Raster(int32_t width, int32_t height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
  void paint(const std::vector<std::string> &log) {
    for (const std::string &l : log) {
      if (l.compare(0, 6, "lines ") != 0 || l.find("style=0x20 ") == std::string::npos ||
          l.find(" n=3 ") == std::string::npos)
        continue;
      std::istringstream in(l.substr(l.find("rgb=") + 4));
      std::string rgb, n;
      in >> rgb >> n;
      double x[3], y[3];
      char comma;
      for (int i = 0; i < 3; ++i) in >> x[i] >> comma >> y[i];
      triangle(x, y, 0x1000000u | static_cast<uint32_t>(std::stoul(rgb, nullptr, 16)));
      ++faces;
    }
  }
  void triangle(const double *x, const double *y, uint32_t colour) {
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return;
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::min({x[0], x[1], x[2]}))));
    const int32_t x1 = std::min(w - 1, static_cast<int32_t>(std::ceil(std::max({x[0], x[1], x[2]}))));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::min({y[0], y[1], y[2]}))));
    const int32_t y1 = std::min(h - 1, static_cast<int32_t>(std::ceil(std::max({y[0], y[1], y[2]}))));
    for (int32_t j = y0; j <= y1; ++j)
      for (int32_t i = x0; i <= x1; ++i) {
        const double cx = i + 0.5, cy = j + 0.5;
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
          const int f = (e + 1) % 3;
          inside = ((x[f] - x[e]) * (cy - y[e]) - (y[f] - y[e]) * (cx - x[e])) * area > 0;
        }
        if (inside) px[static_cast<size_t>(j) * w + i] = colour;
      }
  }
};

struct SurfaceOrderTest : FigureChainTest {
  // The figure drawn by the painter's comparisons alone (comparedOrder) or as a figure is drawn;
  // the log of the plot area's records.
  std::vector<std::string> render(bool compared) {
    ZRInstance *in = ZRGetInstance(ctx, 0);
    ZRScale scale = in->subplots[0].scale;
    double *records = nullptr;
    int32_t length = 0;
    EXPECT_EQ(ZRGetPlotBlock(ZRGetPlotMemory(ctx), 0, &records, &length), 1);
    std::vector<double> scratch(4000000);
    int32_t offset = 0;
    host.clear();
    RenderPlotOrdered(records, length, scratch.data(), static_cast<int32_t>(scratch.size()), &scale, &offset, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, 0, &host.cb, host.ud(), compared);
    return host.log;
  }
};

struct GridCase {
  const char *name;
  const char *commands;
};

// z of 14 x 14 random heights as tall as the grid is wide, and a smooth surface.
constexpr const char *kRough = "rand('seed', 3); z = rand(14); ";
constexpr const char *kSmooth = "v = (0:13) / 13 * 4 - 2; [x, y] = meshgrid(v); z = x .* exp(-x.^2 - y.^2); ";

TEST_F(SurfaceOrderTest, GridSurfaceAloneDrawsThePictureOfThePaintersComparisons) {
  const std::string rough = kRough, smooth = kSmooth;
  const GridCase cases[] = {
      {"rough, default view", "surf(z)"},
      {"rough, lit", "surf(z); lightangle(0.5, 0.8)"},
      {"rough, orbited", "surf(z); camorbit(2.2, 0.3)"},
      {"rough, from the opposite corner", "surf(z); camorbit(3.3, 0)"},
      {"rough, from below", "surf(z); camorbit(0, -1.2)"},
      {"rough, from straight above", "surf(z); campos([0 0 1])"},
      {"rough, along an axis", "surf(z); campos([1 0 0.5])"},
      {"rough, perspective", "surf(z); camproj('perspective')"},
      {"rough, perspective, eye above the grid", "surf(z); camproj('perspective'); campos([5 6 3]); camtarget([7 7 0.5])"},
      {"rough, perspective, lit, orbited", "surf(z); camproj('perspective'); lightangle(2, 0.5); camorbit(1, 0.4)"},
      {"rough, decreasing and uneven x", "x = 30 - (1:14).^1.5; y = (1:14) * 2; surf(x, y, z)"},
      {"rough, transposed grid", "[y, x] = meshgrid(1:14, (1:14) * 3); surf(x, y, z)"},
      {"rough, fill and edges", "surf(z, 'fb')"},
      {"smooth, default view", "surf(x, y, z)"},
      {"smooth, lit, orbited", "surf(x, y, z); lightangle(1, 1); camorbit(1.7, -0.2)"},
      {"smooth, perspective", "surf(x, y, z); camproj('perspective'); camorbit(0.6, 0.2)"},
  };
  for (const GridCase &c : cases) {
    const std::string data = std::string(c.name).compare(0, 5, "rough") == 0 ? rough : smooth;
    figure(data + c.commands);
    const std::vector<std::string> grid = render(false), compared = render(true);
    Raster a(535, 536), b(535, 536);
    a.paint(grid);
    b.paint(compared);
    ASSERT_GT(a.faces, 100) << c.name;
    int64_t differ = 0;
    for (size_t i = 0; i < a.px.size(); ++i) differ += a.px[i] != b.px[i] ? 1 : 0;
    EXPECT_EQ(differ, 0) << c.name;
    // The grid's order compares nothing, so it is not the order of the comparisons.
    EXPECT_NE(grid, compared) << c.name;
  }
}

TEST_F(SurfaceOrderTest, SceneWithMoreThanTheSurfaceIsOrderedByComparisons) {
  const GridCase cases[] = {
      {"rough surface and a curve", "rand('seed', 3); z = rand(14); surf(z); plot3([1 14], [1 14], [0 1])"},
      {"two surfaces", "rand('seed', 3); surf(rand(8)); surf(rand(8) + 0.5)"},
      {"surface and a text", "rand('seed', 3); surf(rand(8)); text(3, 3, 0.5, 'here')"},
      {"surface of matrices that are not a grid", "rand('seed', 3); surf(rand(8), rand(8), rand(8))"},
      {"plotpoly of a grid's triangles", "plotpoly([1 2 1 2], [1 1 2 2], [0 1 1 0], [1 2 4; 1 4 3])"},
  };
  for (const GridCase &c : cases) {
    figure(c.commands);
    EXPECT_EQ(render(false), render(true)) << c.name;
  }
}

} // namespace
