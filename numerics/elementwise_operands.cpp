// Element-wise operands of the numerical library: reading double arrays with scalar expansion and
// keeping one operand as the result (see elementwise_operands.h).
#include "numerics/elementwise_operands.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace numlib {

int32_t ReadDoubleOperands(KRNContext *ctx, int32_t n, DoubleOperands *ops, int32_t firstDepth) {
  assert(n >= 1 && n <= kMaxOperands);
  ops->count = n;
  ops->ndims = 2;
  ops->numel = 1;
  // A 1 x 1 shape, which stays when every operand is a single element.
  ops->dims[0] = ops->dims[1] = 1;
  bool fixed = false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t nd = 0, count = 0;
    int32_t dims[kMaxOperandDims];
    if (KRN_GetArraySize(ctx, firstDepth + i, &nd, nullptr, nullptr) != KRNOk || nd > kMaxOperandDims)
      return KRNErrWrongArgTypes;
    const int32_t rc = KRN_GetDoubleArray(ctx, firstDepth + i, &nd, dims, &count, &ops->re[i], &ops->im[i]);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
    // Stride 0 makes at() repeat a one-element operand for every k.
    ops->stride[i] = count == 1 ? 0 : 1;
    if (count == 1) continue;
    // The first operand with more than one element fixes the shape. Each later one must match it
    // in element count, rank and every dimension, e.g. 2 x 3 against 3 x 2 fails.
    if (!fixed) {
      fixed = true;
      ops->ndims = nd;
      ops->numel = count;
      std::memcpy(ops->dims, dims, sizeof(int32_t) * static_cast<size_t>(nd));
    } else if (count != ops->numel || nd != ops->ndims ||
               std::memcmp(ops->dims, dims, sizeof(int32_t) * static_cast<size_t>(nd)) != 0) {
      return KRNErrIncompatibleSize;
    }
  }
  return KRNOk;
}

int32_t ResultDepth(const DoubleOperands &ops, const int32_t *order, int32_t orderCount) {
  for (int32_t i = 0; i < orderCount; ++i)
    if (ops.stride[order[i]] != 0) return order[i];
  return order[0];
}

void KeepOperandAsResult(KRNContext *ctx, int32_t n, int32_t keep) {
  // The roll is needed only when the kept value is not already on top.
  if (keep > 0) KRN_RollObjectsN(ctx, keep + 1, 1);
  KRN_RemoveObjects(ctx, 1, n - 1);
  KRN_RealPart(ctx);
}

bool TruncToInt32(double x, int32_t *out) {
  // The negated test also rejects NaN. The exclusive bounds keep truncation toward zero inside
  // int32, e.g. -2147483648.9 becomes -2147483648.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
  *out = static_cast<int32_t>(x);
  return true;
}

} // namespace numlib
