// The Shell-sort kernels the numerical code uses: ShellSort2i carrying integers (also walking
// backwards with stride -1, as the singular value decomposition does) and ShellSortCplx by
// squared modulus, with the strides that sort nothing; and the gap passes of a long input.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/shell_sort.h"

namespace {

TEST(ShellSort2i, AscendsCarryingIntegers) {
  std::vector<double> x = {3, -1, 2, 7, 0, 5, -4, 6, 1, 9, 8, 4, -2, 11, 10};
  std::vector<int32_t> index(x.size());
  for (size_t i = 0; i < x.size(); ++i) index[i] = static_cast<int32_t>(100 + i);
  const std::vector<double> original = x;
  ShellSort2i(x.data(), index.data(), static_cast<int32_t>(x.size()), 1);
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(original[static_cast<size_t>(index[i] - 100)], x[i]);
}

TEST(ShellSort2i, NegativeStrideLeavesMemoryDescending) {
  double x[5] = {2, 9, 4, 1, 7};
  int32_t index[5] = {0, 1, 2, 3, 4};
  ShellSort2i(x + 4, index + 4, 5, -1);
  const double want[5] = {9, 7, 4, 2, 1};
  const int32_t wantIndex[5] = {1, 4, 2, 0, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(x[i], want[i]) << i;
    EXPECT_EQ(index[i], wantIndex[i]) << i;
  }
  // Integers keep every bit while they move.
  double y[2] = {1, 0};
  int32_t big[2] = {INT32_MIN, INT32_MAX};
  ShellSort2i(y, big, 2, 1);
  EXPECT_EQ(big[0], INT32_MAX);
  EXPECT_EQ(big[1], INT32_MIN);
}

TEST(ShellSortCplx, OrdersBySquaredModulusInBothDirections) {
  double re[4] = {3, 0, 1, -2}, im[4] = {4, 1, 1, 0}; // moduli 5, 1, sqrt 2, 2
  ShellSortCplx(re, im, 4, 1, 0);
  const double ascRe[4] = {0, 1, -2, 3}, ascIm[4] = {1, 1, 0, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(re[i], ascRe[i]);
    EXPECT_EQ(im[i], ascIm[i]);
  }
  ShellSortCplx(re, im, 4, 1, 1);
  EXPECT_EQ(re[0], 3);
  EXPECT_EQ(im[3], 1);
  EXPECT_EQ(re[3], 0);
  // Strided: only every second element is an item.
  double sr[6] = {5, 99, 1, 98, 3, 97}, si[6] = {0, 0, 0, 0, 0, 0};
  ShellSortCplx(sr, si, 3, 2, 0);
  EXPECT_EQ(sr[0], 1);
  EXPECT_EQ(sr[2], 3);
  EXPECT_EQ(sr[4], 5);
  EXPECT_EQ(sr[1], 99);
}

TEST(ShellSortCplx, StrideBelowOneSortsNothing) {
  for (int32_t stride : {0, -1}) {
    double re[3] = {3, 1, 2}, im[3] = {0, 0, 0};
    ShellSortCplx(re + 2, im + 2, 3, stride, 0);
    EXPECT_EQ(re[0], 3);
    EXPECT_EQ(re[1], 1);
    EXPECT_EQ(re[2], 2);
  }
}

TEST(ShellSort1, LongInputPassesEveryGapAndKeepsNaNLast) {
  std::vector<double> x;
  for (int i = 0; i < 200; ++i) x.push_back(std::fmod(i * 37.0, 101.0) - 50);
  x[17] = NAN;
  ShellSort1(x.data(), 200, 1, 1);
  EXPECT_TRUE(std::isnan(x[199]));
  EXPECT_TRUE(std::is_sorted(x.begin(), x.begin() + 199, std::greater<double>()));
}

} // namespace
