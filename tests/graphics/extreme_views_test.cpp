// 3-D views of data at extreme scales: a surface whose heights are near 1e-308, or whose sides
// are 1e300 wide and 1e-300 high, is drawn as the same surface at scale 1, face for face (faces
// of equal depth, which touch without covering each other, may come in another order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "figure_chain_fixture.h"

namespace {

// The faces the painter drew (polygons of three or more points, the box's silhouette left out),
// as their pixel coordinates, sorted.
std::vector<std::vector<double>> faces(const std::vector<std::string> &log) {
  std::vector<std::vector<double>> out;
  for (const std::vector<std::string> &subplot : FigureChainTest::recordLines(log))
    for (const std::string &l : subplot) {
      unsigned style = 0;
      int n = 0, used = 0;
      if (std::sscanf(l.c_str(), "lines style=0x%x rgb=%*6s n=%d%n", &style, &n, &used) != 2 || n < 3 || n == 7)
        continue;
      std::vector<double> xy;
      const char *p = l.c_str() + used;
      for (int k = 0; k < n; ++k) {
        double x = 0, y = 0;
        int step = 0;
        if (std::sscanf(p, " %lf,%lf%n", &x, &y, &step) != 2) break;
        xy.push_back(x);
        xy.push_back(y);
        p += step;
      }
      out.push_back(xy);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Each extreme surface beside a surface of ordinary scale whose sides keep the same order of
// length (the automatic aspect rounds ratios below 5 to round values, so the two must agree on
// which side is the shortest), at which rounding the other ratios to whole numbers moves no point
// by a thousandth of a pixel.
TEST_F(FigureChainTest, SurfacesOfExtremeDataAreDrawnAsAtScaleOne) {
  const std::string data = "v = -3:0.5:3; [x, y] = meshgrid(v, v); z = 3*(1-x).^2.*exp(-x.^2-(y+1).^2) - "
                           "10*(x/5-x.^3-y.^5).*exp(-x.^2-y.^2); ";
  const struct {
    const char *extreme, *ordinary;
  } cases[] = {
      {"surf(x, y, 1e-308*z)", "surf(x, y, 1e-8*z)"},
      {"surf(x, y, 1e-300*z)", "surf(x, y, 1e-8*z)"},
      {"surf(x, 1e-308*y, z)", "surf(x, 1e-8*y, z)"},
      {"surf(1e-308*x, 1e-308*y, 1e-308*z)", "surf(x, y, z)"},
      {"surf(1e-300*x, 1e-300*y, 1e-300*z)", "surf(x, y, z)"},
      {"surf(1e300*x, 1e300*y, 1e300*z)", "surf(x, y, z)"},
      {"surf(1e300*x, 1e300*y, 1e-300*z)", "surf(1e8*x, 1e8*y, 1e-8*z)"},
      {"surf(1e-300*x, 1e-300*y, 1e300*z)", "surf(1e-8*x, 1e-8*y, 1e8*z)"},
  };
  for (const auto &c : cases) {
    SetUp();
    const std::vector<std::vector<double>> want = faces(figure(data + c.ordinary));
    ASSERT_GT(want.size(), 100u) << c.ordinary;
    SetUp();
    const std::vector<std::vector<double>> got = faces(figure(data + c.extreme));
    ASSERT_EQ(got.size(), want.size()) << c.extreme;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), want[i].size()) << c.extreme << " face " << i;
      for (size_t k = 0; k < got[i].size(); ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-3) << c.extreme << " face " << i;
    }
  }
}

} // namespace
