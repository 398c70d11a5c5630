// The transposes: .' (`MS_transpose`) and ' (`MS_transpconj`, which also conjugates).
//
// A two-dimensional numeric, char or logical array is transposed by the value API; any other
// value that has dimensions (an array of more than two dimensions, a cell array, a list, a
// struct array) has its dimensions 1 and 2 exchanged by permute with [2 1]. The conjugate
// transpose then negates the imaginary plane of a complex double matrix or of a numeric typed
// array; char, logical and real arrays stay as they are. Nothing here keeps state.
#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/value_stack.h"

namespace {

int32_t transposeTop(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, nullptr);
  if (rc != KRNOk) return rc;
  rc = KRN_Transpose(ctx);
  // Stack overflows are final; a value the value API does not transpose is permuted instead.
  if (rc != KRNErrNonMatrix && rc != KRNErrWrongType) return rc;
  double *order = nullptr;
  if ((rc = KRN_PushMatrix(ctx, 1, 2, &order, nullptr)) != KRNOk) return rc;
  order[0] = 2;
  order[1] = 1;
  return MS_permute(ctx, 0);
}

bool hasImaginaryPart(KRNContext *ctx) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (krn::isPlainDouble(d[0])) return (d[0] & KRNFlagComplex) != 0;
  return krn::isBinary(d[0]) && d[2] == KRNTagTypedArray;
}

} // namespace

int32_t MS_transpose(KRNContext *ctx) { return transposeTop(ctx); }

int32_t MS_transpconj(KRNContext *ctx) {
  const int32_t rc = transposeTop(ctx);
  if (rc != KRNOk) return rc;
  return hasImaginaryPart(ctx) ? MS_conj(ctx) : KRNOk;
}
