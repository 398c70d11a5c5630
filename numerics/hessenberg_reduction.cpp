// Reduction of a square matrix to upper Hessenberg form by Householder similarity transforms:
// H = Q'*A*Q (complex: Q^H*A*Q), one reflector per column k = 0 .. n-3 built from rows
// k+1 .. n-1. The entries below the subdiagonal are set to exactly zero as each column is done,
// so the left update only needs columns k .. n-1 (the columns before k are zero in those rows).
#include "numerics/dense_kernels.h"
#include "numerics/reflector_updates.h"

using numkernel::reflectColumns;
using numkernel::reflectColumnsComplex;
using numkernel::reflectRows;
using numkernel::reflectRowsComplex;

void HessenbergReal(double *A, int32_t n, double *Q, double *work) {
  if (Q) numkernel::setIdentity(Q, n);
  for (int32_t k = 0; k + 2 < n; ++k) {
    double beta = 1;
    HouseholderReal(A + static_cast<int64_t>(k + 1) * n + k, n - k - 1, n, work, &beta);
    reflectRows(A, n, work, beta, k + 1, n, k, n);
    for (int32_t i = k + 2; i < n; ++i) A[static_cast<int64_t>(i) * n + k] = 0;
    reflectColumns(A, n, work, beta, k + 1, n, 0, n);
    if (Q) reflectColumns(Q, n, work, beta, k + 1, n, 0, n);
  }
}

void HessenbergComplex(double *Are, double *Aim, int32_t n, double *Qre, double *Qim, double *work) {
  if (Qre) {
    numkernel::setIdentity(Qre, n);
    for (int64_t k = 0, count = static_cast<int64_t>(n) * n; k < count; ++k) Qim[k] = 0;
  }
  double *vre = work, *vim = work + n;
  for (int32_t k = 0; k + 2 < n; ++k) {
    const int64_t at = static_cast<int64_t>(k + 1) * n + k;
    double beta = 1;
    HouseholderComplex(Are + at, Aim + at, n - k - 1, n, vre, vim, &beta);
    reflectRowsComplex(Are, Aim, n, vre, vim, beta, k + 1, n, k, n);
    for (int32_t i = k + 2; i < n; ++i) Are[static_cast<int64_t>(i) * n + k] = Aim[static_cast<int64_t>(i) * n + k] = 0;
    reflectColumnsComplex(Are, Aim, n, vre, vim, beta, k + 1, n, 0, n);
    if (Qre) reflectColumnsComplex(Qre, Qim, n, vre, vim, beta, k + 1, n, 0, n);
  }
}
