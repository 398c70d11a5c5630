// Radix sorts of doubles that leave them exactly as the Shell-sort kernels ShellSort1 and
// ShellSort2 (runtime/shell_sort.h) would, for callers that sort long arrays: a stable one that
// borrows scratch memory, and one that needs none. Both decline, leaving everything untouched,
// wherever the Shell sort's arrangement of equal keys could show (see RadixSortDoubles), so that
// a caller falls back to the Shell sort and its result never depends on which kernel ran.
#pragma once

#include <cstddef>
#include <cstdint>

// Sorts the n strided doubles of x (item i at x[i * stride]) as ShellSort1 does or, when index
// is given, as ShellSort2 does (carrying the doubles of index, same stride): ascending, or
// descending when descending is nonzero, NaN after every number in both orders. Uses scratch
// (scratchCount doubles: n, twice that with index or a stride other than 1, four times with
// both). Returns false without changing anything when the sort is too short to gain, scratch is
// too small, or its stable order could differ from
// the Shell sort's: with index, when x holds a NaN or index does not increase with the item
// number (the Shell sort then orders equal keys by smaller index, as a stable sort does);
// without index, when x holds both +0 and -0 or NaNs of different bits (elsewhere equal keys
// have equal bits, so their order cannot show).
bool RadixSortDoubles(double *x, double *index, int32_t n, int32_t stride, int32_t descending,
                      double *scratch, size_t scratchCount);

// The same sort in place, without scratch: the items' own storage (x, and index when given)
// holds the keys while they are sorted. Declines where RadixSortDoubles declines for its input
// and, with index, also when an index value is not a whole number from 0 to 2^53 - 1 (equal
// keys are ordered by the index values themselves, which the items carry).
bool RadixSortDoublesInPlace(double *x, double *index, int32_t n, int32_t stride, int32_t descending);
