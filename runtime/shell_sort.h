// The Shell-sort kernels shared by the whole system: in place, no allocation, no recursion, no
// failure. All use the gaps 1, 4, 13, 40, ... (h = 3h + 1), the first being the first of these
// that is not below n; they differ in what they sort, what they carry along, the stride between
// items and their rules for NaN and equal keys.
//
// Item i of a strided array x is x[i * stride]. A negative stride walks backwards from x (x is
// item 0), so an ascending sort by item number leaves memory in descending order; a stride of 0
// sorts nothing.
#pragma once

#include <cstdint>

// n doubles ascending (descending when descending is nonzero); NaN after every number in both.
void ShellSort1(double *x, int32_t n, int32_t stride, int32_t descending);
// As ShellSort1, carrying the doubles of index (same stride); equal keys order by smaller index.
void ShellSort2(double *x, double *index, int32_t n, int32_t stride, int32_t descending);
// Contiguous double keys, moving the 8-byte items of a and b and, when given, the doubles of c
// (those three spaced by stride); equal keys order by smaller c.
void ShellSort4(double *keys, double *a, double *b, double *c, int32_t n, int32_t stride, int32_t descending);
// n doubles ascending by item number, carrying the 32-bit integers of index (same stride);
// negative strides allowed; no rule for NaN.
void ShellSort2i(double *x, int32_t *index, int32_t n, int32_t stride);
// Complex values by squared modulus re*re + im*im, both parts moving together; a stride below 1
// sorts nothing; no rule for NaN (a NaN modulus is never moved past another item).
void ShellSortCplx(double *re, double *im, int32_t n, int32_t stride, int32_t descending);

// Comparator of ShellSortFn: negative, 0 or positive as item i sorts before, with or after item j.
using ShellSortCompareFn = int32_t (*)(int32_t i, int32_t j, void *data);
// Fills index with 0 .. n-1 and sorts it by cmp (negated when descending); ties keep the smaller
// item number first.
void ShellSortFn(int32_t n, ShellSortCompareFn cmp, int32_t *index, void *data, int32_t descending);

// Signed 32-bit integers ascending, contiguous.
void ShellSortInt1(int32_t *x, int32_t n);
// Signed 32-bit keys ascending, contiguous, carrying the 32-bit values.
void ShellSortInt2(int32_t *keys, uint32_t *values, int32_t n);
