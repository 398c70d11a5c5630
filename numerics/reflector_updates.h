// The reflector updates of the dense kernels restricted to a rectangle of the matrix: the
// Householder kernels apply a reflector to whole rows or columns, the Hessenberg, QR, Schur and
// SVD kernels to the part that can change (the rest is exactly zero or left alone), which saves
// work without changing a bit of what the callers keep. Internal to the numerical library.
//
// The hot loops are built twice (with and without fused multiply-add instructions, chosen at
// load time) so that they vectorise on processors that have them; both variants compute the
// same bits because fusion only happens where std::fma is written and no sum is reordered.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
#define NUM_KERNEL_VARIANTS __attribute__((target_clones("fma", "default"), flatten))
#else
#define NUM_KERNEL_VARIANTS
#endif

namespace numkernel {

// A <- H*A on rows first .. last-1, columns colFirst .. colLast-1 (stride: the row length).
void reflectRows(double *A, int32_t stride, const double *v, double beta, int32_t first, int32_t last,
                 int32_t colFirst, int32_t colLast);
// A <- A*H on columns first .. last-1, rows rowFirst .. rowLast-1.
void reflectColumns(double *A, int32_t stride, const double *v, double beta, int32_t first, int32_t last,
                    int32_t rowFirst, int32_t rowLast);
// Complex counterparts (H = I - beta*v*v^H).
void reflectRowsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                        double beta, int32_t first, int32_t last, int32_t colFirst, int32_t colLast);
void reflectColumnsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                           double beta, int32_t first, int32_t last, int32_t rowFirst, int32_t rowLast);

// Sets the n x n matrix Q (stride n) to the identity.
void setIdentity(double *Q, int32_t n);

} // namespace numkernel
