// The operands of the library's element-wise functions: double arrays on the value stack with
// scalar expansion, read in place, and the bookkeeping that leaves one of them as the result.
// Internal to numerics/.
//
// Entry i of an operand set describes the value i below the first one read (the last argument
// is entry 0 when the operands are on the top).
// Addresses point into the data stack and stay valid until a push, a removal or a roll moves
// the data; a function that pushes must read its operands again.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

namespace numlib {

constexpr int32_t kMaxOperands = 4;
constexpr int32_t kMaxOperandDims = 64;

struct DoubleOperands {
  int32_t count = 0;
  int32_t ndims = 2;
  int32_t numel = 1;
  int32_t dims[kMaxOperandDims] = {1, 1};
  double *re[kMaxOperands] = {};
  double *im[kMaxOperands] = {};
  int32_t stride[kMaxOperands] = {}; // 0 for a one-element operand, 1 otherwise

  // Element k of operand i, scalars repeated.
  double at(int32_t i, int32_t k) const { return re[i][static_cast<int64_t>(stride[i]) * k]; }
  double imagAt(int32_t i, int32_t k) const {
    return im[i] ? im[i][static_cast<int64_t>(stride[i]) * k] : 0.0;
  }
};

// Reads the n values (n <= kMaxOperands) from firstDepth down as double arrays, entry i at depth
// firstDepth + i: 0, 44 for another value (so that the machine can look for a method), 20 for
// arrays of unequal sizes.
int32_t ReadDoubleOperands(KRNContext *ctx, int32_t n, DoubleOperands *ops, int32_t firstDepth = 0);

// The depth of the operand that receives the result: the first entry of order (depths) whose
// operand is not a single element, else order[0] (every operand a single element). When all
// operands are arrays the first of order is taken too.
int32_t ResultDepth(const DoubleOperands &ops, const int32_t *order, int32_t orderCount);

// Keeps the operand at depth keep of the top n values as the only one (moved to the top) and
// makes it real.
void KeepOperandAsResult(KRNContext *ctx, int32_t n, int32_t keep);

// A double converted to a 32-bit integer by truncation toward zero, false when it is NaN or
// outside the 32-bit range (so that no conversion is undefined).
bool TruncToInt32(double x, int32_t *out);

} // namespace numlib
