// The diagonalisation of a real upper bidiagonal matrix by implicit-shift QR sweeps, shared by
// the real and the complex singular value kernels (see numerics/linalg/bidiagonal_qr.cpp).
// Internal to numerics/linalg/.
#pragma once

#include <cstdint>

// Where the rotations go: the columns of the left (U) and right (V) vector matrices, either of
// which may be null. rotate: columns c1, c2 of target, (y, z) <- (y*c + z*s, z*c - y*s);
// negate: column j of target <- its negative.
struct BidiagonalVectors {
  void (*rotate)(void *target, int32_t c1, int32_t c2, double c, double s);
  void (*negate)(void *target, int32_t j);
  void *left;
  void *right;
};

// d (n): the diagonal, e (n): the superdiagonal, e[i] coupling rows i-1 and i (e[0] is not
// read); norm: the largest |d[i]| + |e[i]|. On success d holds the singular values, all
// non-negative and in no particular order, and the rotations that took B to diag(d) have been
// applied to the vectors: B = U*diag(d)*V' for the rotated U and V. false when a block did not
// converge within its sweeps; d, e and the vectors are then incomplete.
bool DiagonaliseBidiagonal(double *d, double *e, int32_t n, double norm, const BidiagonalVectors &vectors);
