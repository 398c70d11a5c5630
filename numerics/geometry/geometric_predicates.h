// The geometric tests of triangulations, decided exactly: on which side of the hyperplane of d
// points a point lies (orientation), and whether it lies inside the circumsphere of d + 1
// points (in-sphere). Triangulations take every decision that must agree with the others from
// them, so no rounding can make two decisions contradict each other.
#pragma once

#include <cstdint>

// Largest matrix order decided exactly (orientation up to 7 dimensions, in-sphere up to 6);
// above it the sign comes from rounded elimination.
constexpr int32_t kExactPredicateOrder = 8;

// Sign (-1, 0 or 1) of det [p_0 1; p_1 1; ...; p_d 1], p_k being the row of d coordinates at
// rows + d * index[k] for k < d and the row q for k = d.
int32_t OrientationSign(const double *rows, int32_t d, const int32_t *index, const double *q);

// 1 when q lies strictly inside the sphere through the d + 1 points at rows + d * index[k],
// 0 on it (or when the points are flat), -1 outside.
int32_t InSphereSign(const double *rows, int32_t d, const int32_t *index, const double *q);
