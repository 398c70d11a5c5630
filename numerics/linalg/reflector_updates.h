// The reflector updates of the dense kernels restricted to a rectangle of the matrix: the
// Householder kernels apply a reflector to whole rows or columns, the Hessenberg, QR, Schur and
// SVD kernels to the part that can change (the rest is exactly zero or left alone), which saves
// work without changing a bit of what the callers keep. Internal to numerics/.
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

// sum of x[k]*y[k], k < n, in four partial sums; and sum of conj(a[k])*b[k] for planes.
double dot(const double *x, const double *y, int32_t n);
void conjugateDot(const double *ar, const double *ai, const double *br, const double *bi, int32_t n, double *sr,
                  double *si);

// Transposes the n x n matrix Q (stride n) in place; conjugates too when Qim is given.
void transposeInPlace(double *Q, double *Qim, int32_t n);

// The bulge steps' reflectors of length len (2 or 3): rows first .. first+len-1 over columns
// colFirst .. colLast-1, and columns first .. first+len-1 over rows rowFirst .. rowLast-1, with
// the same sums as reflectRows and reflectColumns written out for the short length.
void reflectShortRows(double *A, int32_t stride, const double *v, double beta, int32_t len, int32_t first,
                      int32_t colFirst, int32_t colLast);
void reflectShortColumns(double *A, int32_t stride, const double *v, double beta, int32_t len, int32_t first,
                         int32_t rowFirst, int32_t rowLast);
// Complex counterparts; conjugate applies I - beta*conj(v)*v' (H transposed), which is how the
// transposed U of a Schur form takes U <- U*H.
void reflectShortRowsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                             double beta, int32_t len, int32_t first, int32_t colFirst, int32_t colLast,
                             bool conjugate);
void reflectShortColumnsComplex(double *Are, double *Aim, int32_t stride, const double *vre, const double *vim,
                                double beta, int32_t len, int32_t first, int32_t rowFirst, int32_t rowLast);

// ---- Blocks of reflectors (numerics/linalg/block_reflectors.cpp) ---------------------------
// nb reflectors H_j = I - tau_j*v_j*v_j' over a common range of len rows are given as the rows
// of Vt (nb x len, row stride ldv; row j holds v_j from position j on, zero before it). Their
// product H_0*H_1*...*H_(nb-1) is I - V*T*V' with T upper triangular (nb x nb, stride nb),
// so that a block of reflectors is applied with three matrix products.

// Builds T from Vt and the taus.
void blockFactor(const double *Vt, int64_t ldv, const double *taus, int32_t nb, int32_t len, double *T);
// Column i of T (stride nb) for a reflector with beta tau whose products with the earlier ones
// are z_j = v_j'*v_i (j < i): T[0..i-1][i] = -tau*T*z, T[i][i] = tau; row i left of it zero.
void factorColumn(double *T, int32_t nb, int32_t i, const double *z, double tau);

// Scratch of the block applications below, in doubles, for blocks of nb reflectors over len
// rows applied to a matrix whose other dimension is other.
int64_t blockApplyScratch(int32_t nb, int32_t len, int32_t other);

// C (len x cols, stride ldc) <- (I - V*T*V')*C, or with T' when transposed (the product of the
// reflectors in the reverse order, H_(nb-1)*...*H_0).
void applyBlockLeft(double *C, int64_t ldc, int32_t len, int32_t cols, const double *Vt, int64_t ldv,
                    const double *T, int32_t nb, bool transposed, double *work);
// Complex counterparts (H_j = I - tau_j*v_j*v_j^H; T complex, planes Tr, Ti; V' is V^H):
// C <- (I - V*T*V^H)*C, or with T^H when adjoint.
void blockFactorComplex(const double *Vtr, const double *Vti, int64_t ldv, const double *taus, int32_t nb, int32_t len,
                        double *Tr, double *Ti);
void factorColumnComplex(double *Tr, double *Ti, int32_t nb, int32_t i, const double *zr, const double *zi, double tau);
int64_t blockApplyScratchComplex(int32_t nb, int32_t len, int32_t cols);
void applyBlockLeftComplex(double *Cr, double *Ci, int64_t ldc, int32_t len, int32_t cols, const double *Vtr,
                           const double *Vti, int64_t ldv, const double *Tr, const double *Ti, int32_t nb, bool adjoint,
                           double *work);

// C (rows x len, stride ldc) <- C*(I - V*T*V'), or with T' when transposed.
void applyBlockRight(double *C, int64_t ldc, int32_t rows, int32_t len, const double *Vt, int64_t ldv,
                     const double *T, int32_t nb, bool transposed, double *work);

} // namespace numkernel
