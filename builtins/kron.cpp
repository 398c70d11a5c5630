// `kron` (`MS_kron`): the Kronecker product of two plain double matrices.
//
// Element (i * mb + k, j * nb + l) of the result is a(i, j) * b(k, l); the result is filled row
// by row in storage order. With two complex operands each part is one fused multiply-add of the
// first product with the rounded second one; with one complex operand both planes are plain
// products. The operands are removed after the result is pushed. Nothing here keeps state.
#include <cmath>

#include "builtins/builtins.h"
#include "builtins/fused_variants.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

namespace {

struct Matrix {
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
};

int32_t readMatrix(KRNContext *ctx, int32_t depth, Matrix *a) {
  if (!krn::isPlainDouble(krn::flagsAt(ctx, depth))) return KRNErrWrongArgTypes;
  return KRN_GetMatrix(ctx, depth, &a->m, &a->n, &a->re, &a->im);
}

// The result's elements, row by row (cols columns); ri is null when the result is real.
void fillProduct(const Matrix &a, const Matrix &b, int64_t cols, bool complex, double *rr, double *ri) {
  for (int64_t i = 0; i < a.m; ++i)
    for (int64_t k = 0; k < b.m; ++k) {
      const int64_t row = i * b.m + k;
      for (int64_t j = 0; j < a.n; ++j) {
        const int64_t ea = i * a.n + j;
        const double ar = a.re[ea], ai = a.im ? a.im[ea] : 0;
        for (int64_t l = 0; l < b.n; ++l) {
          const int64_t eb = k * b.n + l, at = row * cols + j * b.n + l;
          const double br = b.re[eb];
          if (!complex) {
            rr[at] = ar * br;
          } else if (a.im && b.im) {
            const double bi = b.im[eb];
            rr[at] = std::fma(ar, br, -(ai * bi));
            ri[at] = std::fma(ar, bi, ai * br);
          } else if (a.im) {
            rr[at] = ar * br;
            ri[at] = ai * br;
          } else {
            rr[at] = ar * br;
            ri[at] = ar * b.im[eb];
          }
        }
      }
    }
}

} // namespace

int32_t MS_kron(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  Matrix a, b;
  if ((rc = readMatrix(ctx, 1, &a)) != KRNOk) return rc;
  if ((rc = readMatrix(ctx, 0, &b)) != KRNOk) return rc;
  const int64_t rows = int64_t{a.m} * b.m, cols = int64_t{a.n} * b.n;
  if (rows > INT32_MAX || cols > INT32_MAX) return KRNErrObjectTooLarge;
  const bool complex = (a.im || b.im) && rows > 0 && cols > 0;
  double *rr = nullptr, *ri = nullptr;
  if ((rc = KRN_PushMatrix(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols), &rr,
                           complex ? &ri : nullptr)) != KRNOk)
    return rc;
  if (rows > 0 && cols > 0) {
    // The operands lie below the result: their addresses are unchanged by the push.
    fused::call<fillProduct>(a, b, cols, complex, rr, ri);
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}
