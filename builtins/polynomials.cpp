// Polynomial built-ins: division `deconv` (`MS_deconv`) and addition of polynomials of
// different degrees `addpol` (`MS_addpol`).
//
// Owns no memory besides the pushed results. Polynomials are plain double rows (or columns)
// of coefficients, highest power first. deconv reduces the dividend in its own storage (making
// it complex there when the divisor is complex); addpol adds into the larger operand when it
// holds the smaller one and both agree in complexness.
#include <cmath>
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/fused_variants.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

using namespace krn;
using krnarray::getMatrix;
using krnarray::Matrix;

namespace {

// Gives the real plain matrix at depth 1 a zero imaginary plane after its real plane, moving
// the value on top up: 3 when the data stack lacks the room.
int32_t makeSecondComplex(KRNContext *ctx) {
  uint32_t *d = descriptorAt(ctx, 1);
  const uint32_t units = d[1];
  if (dataExceeds(ctx, units)) return KRNErrDataOverflow;
  uint8_t *plane = dataAt(ctx, 1) + 8 * static_cast<size_t>(units);
  const size_t above = 8 * static_cast<size_t>(descriptorAt(ctx, 0)[1]);
  std::memmove(plane + 8 * static_cast<size_t>(units), plane, above);
  std::memset(plane, 0, 8 * static_cast<size_t>(units));
  d[0] |= KRNFlagComplex;
  d[1] = 2 * units;
  ctx->dataTop += units;
  return KRNOk;
}

// Pushes a zero vector of len elements oriented as a column (column true) or a row.
int32_t pushZeroVector(KRNContext *ctx, int64_t len, bool column, bool complex) {
  if (len <= 0) return KRN_PushEmptyArray(ctx);
  return KRNPushZeros(ctx, column ? static_cast<int32_t>(len) : 1, column ? 1 : static_cast<int32_t>(len), complex);
}

// Long division of a (na elements) by b (nb) in a's storage; q receives na - nb + 1 quotients.
void divideReal(double *a, int64_t na, const double *b, int64_t nb, double *q) {
  for (int64_t j = 0; j + nb <= na; ++j) {
    const double qj = a[j] / b[0];
    q[j] = qj;
    double *aj = a + j;
    for (int64_t k = 1; k < nb; ++k) aj[k] = std::fma(-qj, b[k], aj[k]);
  }
}

void divideComplex(double *ar, double *ai, int64_t na, const double *br, const double *bi, int64_t nb,
                   double *qr, double *qi) {
  const double norm = std::fma(br[0], br[0], bi[0] * bi[0]);
  for (int64_t j = 0; j + nb <= na; ++j) {
    // a[j] conj(b0) / |b0|^2
    const double re = std::fma(ar[j], br[0], ai[j] * bi[0]) / norm;
    const double im = std::fma(ai[j], br[0], -(ar[j] * bi[0])) / norm;
    qr[j] = re;
    qi[j] = im;
    double *arj = ar + j, *aij = ai + j;
    for (int64_t k = 1; k < nb; ++k) {
      arj[k] -= std::fma(re, br[k], -(im * bi[k]));
      aij[k] -= std::fma(re, bi[k], im * br[k]);
    }
  }
}

// Adds the m x n operand s into the M x N matrix t, aligned at the last row and column.
void addAligned(double *t, int32_t M, int32_t N, const double *s, int32_t m, int32_t n) {
  const int64_t r0 = M - m, c0 = N - n;
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) t[(i + r0) * N + j + c0] += s[i * n + j];
}

void addOperand(const Matrix &t, const Matrix &s) {
  addAligned(t.re, t.m, t.n, s.re, s.m, s.n);
  if (t.im && s.im) addAligned(t.im, t.m, t.n, s.im, s.m, s.n);
}

} // namespace

int32_t MS_deconv(KRNContext *ctx, int32_t nargout) {
  Matrix a, b;
  if (getMatrix(ctx, 1, &a) != KRNOk || getMatrix(ctx, 0, &b) != KRNOk) return KRNErrWrongArgTypes;
  if ((a.m > 1 && a.n > 1) || (b.m > 1 && b.n > 1) || b.numel() == 0) return KRNErrIncompatibleSize;
  const int64_t na = a.numel(), nb = b.numel();
  if (b.im && !a.im && na > 0) {
    int32_t rc = makeSecondComplex(ctx);
    if (rc != KRNOk) return rc;
  }
  const bool complex = a.im || b.im;
  const bool column = a.n == 1 && a.m > 1;
  const int32_t results = nargout >= 2 ? 2 : 1;
  int32_t rc = KRNOk;
  if (results == 2) rc = pushZeroVector(ctx, nb - 1, column, complex);
  if (rc == KRNOk) rc = pushZeroVector(ctx, na - nb + 1, column, complex);
  if (rc != KRNOk) return rc;
  Matrix q;
  getMatrix(ctx, 0, &q);
  getMatrix(ctx, results + 1, &a);
  getMatrix(ctx, results, &b);
  if (b.im)
    fused::call<divideComplex>(a.re, a.im, na, b.re, b.im, nb, q.re, q.im);
  else if (na >= nb) {
    fused::call<divideReal>(a.re, na, b.re, nb, q.re);
    if (a.im) fused::call<divideReal>(a.im, na, b.re, nb, q.im);
  }
  if (results == 2 && nb > 1) {
    Matrix r;
    getMatrix(ctx, 1, &r);
    const int64_t keep = na < nb - 1 ? na : nb - 1;
    const size_t bytes = 8 * static_cast<size_t>(keep);
    std::memcpy(r.re + (nb - 1 - keep), a.re + (na - keep), bytes);
    if (r.im && a.im) std::memcpy(r.im + (nb - 1 - keep), a.im + (na - keep), bytes);
  }
  KRN_RemoveObjects(ctx, results, 2);
  return KRNOk;
}

int32_t MS_addpol(KRNContext *ctx) {
  Matrix p1, p2;
  if (getMatrix(ctx, 1, &p1) != KRNOk || getMatrix(ctx, 0, &p2) != KRNOk) return KRNErrWrongArgTypes;
  if (p2.numel() == 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  if (p1.numel() == 0) {
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  const bool sameKind = (p1.im != nullptr) == (p2.im != nullptr);
  if (sameKind && p1.m >= p2.m && p1.n >= p2.n) {
    addOperand(p1, p2);
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  if (sameKind && p2.m >= p1.m && p2.n >= p1.n) {
    addOperand(p2, p1);
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  const int32_t M = p1.m > p2.m ? p1.m : p2.m, N = p1.n > p2.n ? p1.n : p2.n;
  int32_t rc = KRNPushZeros(ctx, M, N, p1.im || p2.im);
  if (rc != KRNOk) return rc;
  Matrix t;
  getMatrix(ctx, 0, &t);
  getMatrix(ctx, 2, &p1);
  getMatrix(ctx, 1, &p2);
  addOperand(t, p1);
  addOperand(t, p2);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}
