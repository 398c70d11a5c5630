// Shared argument and result steps of the numerical library's extension functions (see
// numerics/stack_arguments.h).
#include "numerics/stack_arguments.h"

#include <cstring>

#include "runtime/error_codes.h"

namespace numargs {

int32_t matrixAt(KRNContext *ctx, int32_t depth, Matrix *a, int32_t notMatrix) {
  // Any read failure returns the caller's chosen code. An empty dimension makes both zero, so
  // 0-by-5 becomes 0-by-0.
  if (KRN_GetMatrix(ctx, depth, &a->m, &a->n, &a->re, &a->im) != KRNOk) return notMatrix;
  if (a->m == 0 || a->n == 0) a->m = a->n = 0;
  return KRNOk;
}

int32_t scratch(KRNContext *ctx, int64_t units, int64_t pushRoom, double **area) {
  // The sum is formed in 64 bits before the storage call narrows it. area starts past the first
  // pushRoom units.
  const int64_t total = units + pushRoom;
  if (units < 0 || pushRoom < 0 || total > INT32_MAX) return KRNErrDataOverflow;
  void *p = nullptr;
  if (const int32_t rc = KRN_GetTemporaryStorage(ctx, static_cast<int32_t>(total), &p)) return rc;
  *area = static_cast<double *>(p) + pushRoom;
  return KRNOk;
}

int32_t pushZeros(KRNContext *ctx, int32_t rows, int32_t cols, bool complex, Matrix *out) {
  // Any nonpositive dimension gives 0-by-0; the size check comes before the push, and out, if
  // given, is read back from the top.
  if (rows <= 0 || cols <= 0) rows = cols = 0;
  if (unitsOf(rows, cols, complex) > INT32_MAX) return KRNErrDataOverflow;
  if (const int32_t rc = KRNPushZeros(ctx, rows, cols, complex)) return rc;
  return out ? matrixAt(ctx, 0, out, KRNErrWrongType) : KRNOk;
}

int32_t emptyOutputs(KRNContext *ctx, int32_t count) {
  KRN_RemoveObjects(ctx, 0, 1);
  for (int32_t k = 0; k < count; ++k)
    if (const int32_t rc = KRN_PushEmptyArray(ctx)) return rc;
  return KRNOk;
}

void finishOutputs(KRNContext *ctx, int32_t nargin, int32_t count) {
  // The swap comes first, so the removal drops the nargin arguments and leaves the count results.
  KRN_SwapObjects(ctx, count);
  KRN_RemoveObjects(ctx, count, nargin);
}

int32_t makeComplexAt(KRNContext *ctx, int32_t depth) {
  // The object at depth is rolled to the top, converted, and rolled back; depth 0 needs no roll.
  if (depth > 0) KRN_RollObjectsN(ctx, depth + 1, 1);
  const int32_t rc = KRN_MakeComplex(ctx, nullptr);
  if (depth > 0) KRN_RollObjectsN(ctx, depth + 1, depth);
  return rc;
}

void makeRealAt(KRNContext *ctx, int32_t depth) {
  if (depth > 0) KRN_RollObjectsN(ctx, depth + 1, 1);
  KRN_RealPart(ctx);
  if (depth > 0) KRN_RollObjectsN(ctx, depth + 1, depth);
}

} // namespace numargs
