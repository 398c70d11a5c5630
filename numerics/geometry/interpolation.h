// The interval search of the interpolation functions (internal to numerics/geometry/).
#pragma once

#include <cstdint>

// The 0-based index i of the interval [g_i, g_(i+1)] of the monotonic grid g (L points) that
// holds x, or -1 when x lies outside or is NaN. g null: the implicit grid 1 .. L. The last
// point of a grid belongs to the last interval.
int32_t FindFloorCoord(const double *g, int32_t L, double x);
