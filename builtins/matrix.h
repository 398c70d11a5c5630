// Shared steps of the matrix operator bodies (matrix_operators.cpp, matrix_power.cpp): the view
// of a plain double matrix on the value stack, the pivot vector above the descriptor top, the
// fallback for operands that are not both plain double matrices, and the call of the
// numerical library's "pinv".
//
// Nothing here owns memory. A view's data address is valid until the next push or removal; the
// pivot vector is the free part of the descriptor stack just above its top, valid only while
// nothing is pushed.
#pragma once

#include <cstdint>

struct KRNContext;

// Kernels whose element loops gain from 256-bit registers but fuse nothing themselves (expm's)
// are also built for processors with them, the variant being chosen at load time; both compute
// the same bits, since no sum is reordered. (flatten inlines the helpers into each variant.)
// Kernels that call std::fma choose their variant through fused_variants.h instead.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
#define MATRIX_KERNEL_VARIANTS __attribute__((target_clones("fma", "default"), flatten))
#else
#define MATRIX_KERNEL_VARIANTS
#endif

namespace matrixop {

// A plain double matrix as its descriptor gives it: a matrix without columns counts as 0 rows.
struct PlainMatrix {
  int32_t rows = 0;
  int32_t cols = 0;
  bool complex = false;
  uint32_t units = 0; // data units (both planes)
  double *re = nullptr;
  double *im = nullptr; // null when real

  bool isScalar() const { return rows == 1 && cols == 1; }
  bool isEmpty() const { return rows == 0 || cols == 0; }
  bool isSquare() const { return rows == cols; }
};

// True when the value at depth is a plain double matrix (no bit of 0x3e in its flags).
bool isPlainMatrix(KRNContext *ctx, int32_t depth);
// Describes the plain double matrix at depth (the caller has checked isPlainMatrix).
PlainMatrix plainMatrixAt(KRNContext *ctx, int32_t depth);

// Describes the borrowed argument at depth (runtime/value_stack.h) when it holds a plain
// double matrix; false for any other value. Its data is the variable's: only to be read.
bool borrowedMatrixAt(KRNContext *ctx, int32_t depth, PlainMatrix *m);

// The n-word pivot vector above the descriptor top, or null when top + n reaches the capacity.
uint32_t *pivotVector(KRNContext *ctx, int32_t n);

// Which operand must be a scalar for an operator on operands that are not both plain double
// matrices: the operator is refused with 21 when that operand (or both) are non-scalars.
// PowerOperands refuses two non-scalars with 21 and one non-scalar with 44: an element-wise
// power of a matrix would be a wrong matrix power, whereas the machine's retry on doubles
// computes the right one.
enum class ScalarRule { EitherOperand, SecondOperand, FirstOperand, PowerOperands };

// Operands that are not both plain double matrices: described for scalar expansion (any
// failure gives 44, so that the machine may retry as a method or on doubles), refused by the
// rule, else computed element-wise by MS_scalarop with op.
int32_t elementwiseFallback(KRNContext *ctx, ScalarRule rule, int32_t op);

// Replaces the plain double matrix on the top by its pseudo-inverse through the extension
// function "pinv"; 26 when none is registered, else its code.
int32_t callPinv(KRNContext *ctx);

// Replaces the count top values, all scalars, by one scalar (complex when asked) in the deepest
// one's place. Cannot fail: the operands free at least the units and descriptor it needs.
void replaceScalars(KRNContext *ctx, int32_t count, double re, double im, bool complex);

// Writes the n x n identity into a zeroed real plane.
void setIdentityDiagonal(double *re, int32_t n);

} // namespace matrixop
