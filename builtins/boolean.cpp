// The element-wise logical operators & | and xor (`MS_boolop`, also `and`, `or`).
//
// Both top values (first operand deeper) are converted in place to logical arrays, the second
// first; they are described with scalar expansion, one logical array is pushed above them and
// filled, and the operands are removed below it. Objects and extension-type values are refused
// with 44 (the machine then looks for an operator method); single arrays and values that have
// no truth value per element with 43. On an error the operands stay on the stack (possibly
// already converted). Nothing here keeps state between calls.
#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/value_stack.h"

namespace {

enum BoolOp : int32_t { And = '&', Or = '|', Xor = '^' };

bool isSingleArray(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  if (!krn::isBinary(d[0]) || d[2] != KRNTagTypedArray) return false;
  const uint32_t code = krn::typedHeader(krn::dataAt(ctx, depth))[0];
  return code == KRNElSingle || code == KRNElSingleComplex;
}

// r[i] = f(a[i], b[i]) over bytes 0 or 1; one loop per operand shape.
template <typename F>
void mapBytes(const uint8_t *__restrict__ a, bool aArray, const uint8_t *__restrict__ b,
              bool bArray, uint8_t *__restrict__ r, int32_t n, F f) {
  if (aArray && bArray) {
    for (int32_t i = 0; i < n; ++i) r[i] = f(a[i], b[i]);
  } else if (aArray) {
    const uint8_t y = b[0];
    for (int32_t i = 0; i < n; ++i) r[i] = f(a[i], y);
  } else if (bArray) {
    const uint8_t x = a[0];
    for (int32_t i = 0; i < n; ++i) r[i] = f(x, b[i]);
  } else if (n > 0) {
    r[0] = f(a[0], b[0]);
  }
}

void combine(int32_t op, const uint8_t *a, bool aArray, const uint8_t *b, bool bArray, uint8_t *r,
             int32_t n) {
  switch (op) {
  case And:
    mapBytes(a, aArray, b, bArray, r, n, [](uint8_t x, uint8_t y) -> uint8_t { return x && y; });
    break;
  case Or:
    mapBytes(a, aArray, b, bArray, r, n, [](uint8_t x, uint8_t y) -> uint8_t { return x || y; });
    break;
  default:
    mapBytes(a, aArray, b, bArray, r, n, [](uint8_t x, uint8_t y) -> uint8_t { return x ^ y; });
    break;
  }
}

} // namespace

int32_t MS_boolop(KRNContext *ctx, KRNNativeSelector op) {
  if (op != And && op != Or && op != Xor) return KRNErrIllegal;
  if (ctx->descTop < 6) return KRNErrIllegal;
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t depth = 0; depth < 2; ++depth) {
    if (isSingleArray(ctx, depth)) return KRNErrWrongType;
    if ((rc = KRN_NumToBoolean(ctx, depth)) != KRNOk) return rc;
  }
  int32_t ndims = 2, numel = 1;
  int32_t dims[64] = {1, 1};
  void *data[2] = {nullptr, nullptr};
  int32_t size[2] = {0, 0};
  uint8_t isUnsigned[2] = {0, 0};
  int32_t stride[2] = {0, 0};
  rc = KRN_GetScalarFunArgs(ctx, 2, &ndims, dims, &numel, nullptr, nullptr, nullptr, nullptr, data,
                            size, isUnsigned, stride);
  if (rc != KRNOk) return rc;
  uint8_t *r = nullptr;
  if ((rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(ndims), dims, &r)) != KRNOk) return rc;
  combine(op, static_cast<const uint8_t *>(data[1]), stride[1] != 0,
          static_cast<const uint8_t *>(data[0]), stride[0] != 0, r, numel);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}
