// The orientation of d + 1 points in d dimensions, decided exactly: the sign of the
// determinant of the rows [point, 1]. Triangulations take every geometric decision that must
// agree with the others from it, so no rounding can make two of them contradict each other.
#pragma once

#include <cstdint>

// Largest dimension decided exactly; above it the sign comes from the rounded determinant.
constexpr int32_t kExactOrientationDimension = 6;

// Sign (-1, 0 or 1) of det [p_0 1; p_1 1; ...; p_d 1], p_k being the row of d coordinates at
// rows + d * index[k] for k < d and the row q for k = d.
int32_t OrientationSign(const double *rows, int32_t d, const int32_t *index, const double *q);
