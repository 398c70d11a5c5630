// Transfer function to state space (the controller canonical realisation) and back.
//
// The way back needs no matrix inversion: for one input column b and one output row c,
// c*(sI - A)^-1*b = det(sI - A + b*c)/det(sI - A) - 1, so every numerator is a characteristic
// polynomial less the denominator (plus D times the denominator for a direct term).
#include <algorithm>

#include "numerics/lti_kernels.h"
#include "numerics/polynomial_kernels.h"

namespace {

inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

} // namespace

void Tf2Ss(const double *num, int32_t degNum, int32_t p, const double *den, int32_t degDen, double *A, double *B,
           double *C, double *D) {
  const int32_t n = degDen;
  const int32_t rowLength = degNum + 1;
  std::fill_n(A, static_cast<int64_t>(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) A[j] = -den[j + 1] / den[0];
  for (int32_t i = 1; i < n; ++i) A[at(i, i - 1, n)] = 1;
  if (B)
    for (int32_t i = 0; i < n; ++i) B[i] = i == 0 ? 1 : 0;
  if (C) {
    std::fill_n(C, static_cast<int64_t>(p) * n, 0.0);
    for (int32_t r = 0; r < p; ++r) {
      const double *row = num + at(r, 0, rowLength);
      if (degNum == n) {
        for (int32_t j = 0; j < n; ++j) C[at(r, j, n)] = row[j + 1] / den[0] - row[0] * den[j + 1] / (den[0] * den[0]);
      } else {
        for (int32_t j = n - 1 - degNum; j < n; ++j) C[at(r, j, n)] = row[j - (n - 1 - degNum)] / den[0];
      }
    }
  }
  if (D)
    for (int32_t r = 0; r < p; ++r) D[r] = degNum == n ? num[at(r, 0, rowLength)] / den[0] : 0;
}

int32_t SsToTf(const double *A, const double *B, const double *C, const double *D, int32_t iu, int32_t n, int32_t m,
               int32_t p, double *work, double *numOut, double *denOut) {
  const int64_t square = static_cast<int64_t>(n) * n;
  double *scratch = work + square;
  const int32_t stride = D ? n + 1 : n;
  bool failed = false;
  if (numOut) {
    for (int32_t r = 0; r < p; ++r) {
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) work[at(i, j, n)] = A[at(i, j, n)] - B[at(i, iu, m)] * C[at(r, j, n)];
      double *row = numOut + at(r, 0, stride);
      if (D) {
        failed |= CharPolyReal(work, n, row, scratch) == kRootsFailed;
      } else {
        failed |= CharPolyReal(work, n, denOut, scratch) == kRootsFailed;
        for (int32_t k = 0; k < n; ++k) row[k] = denOut[k + 1];
      }
    }
  }
  std::copy_n(A, square, work);
  const int32_t result = CharPolyReal(work, n, denOut, scratch);
  if (numOut) {
    for (int32_t r = 0; r < p; ++r) {
      double *row = numOut + at(r, 0, stride);
      if (D) {
        const double factor = D[at(r, iu, m)] - 1;
        for (int32_t k = 0; k <= n; ++k) row[k] += factor * denOut[k];
      } else {
        for (int32_t k = 0; k < n; ++k) row[k] -= denOut[k + 1];
      }
    }
  }
  return failed ? kRootsFailed : result;
}
