// The interval search of the interpolation functions: implicit and explicit grids, both
// directions, the ends of the grid and values outside it.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/geometry/interpolation.h"

namespace {

struct Case {
  const char *grid; // "implicit", "up" or "down"
  double x;
  int32_t want;
};

const double kUp[] = {0, 1, 1, 2, 5, 9};
const double kDown[] = {9, 5, 2, 1, 1, 0};

TEST(FindFloorCoord, IntervalsOfEveryGridKind) {
  const Case cases[] = {
      {"implicit", 1, 0},    {"implicit", 1.5, 0}, {"implicit", 5.99, 4}, {"implicit", 6, 4},
      {"implicit", 6.01, -1}, {"implicit", 0.99, -1}, {"implicit", NAN, -1},
      {"up", 0, 0},          {"up", 0.5, 0},        {"up", 1, 2},          {"up", 4.9, 3},
      {"up", 9, 4},          {"up", 9.5, -1},       {"up", -0.1, -1},      {"up", NAN, -1},
      {"down", 9, 0},        {"down", 6, 0},        {"down", 1, 4},        {"down", 0.5, 4},
      {"down", 0, 4},        {"down", -1, -1},      {"down", 10, -1},
  };
  for (const Case &c : cases) {
    const std::string kind = c.grid;
    const double *g = kind == "up" ? kUp : kind == "down" ? kDown : nullptr;
    EXPECT_EQ(FindFloorCoord(g, 6, c.x), c.want) << c.grid << " " << c.x;
  }
  EXPECT_EQ(FindFloorCoord(kUp, 1, 0), -1);
  EXPECT_EQ(FindFloorCoord(nullptr, 1, 1), -1);
}

} // namespace
