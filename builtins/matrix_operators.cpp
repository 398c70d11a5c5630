// The linear-algebra operator bodies: `MS_mult` (mtimes, *), `MS_div` (mrdivide, /),
// `MS_backdiv` (mldivide, \), `MS_inv` and `MS_det`, and the shared steps of matrix.h.
//
// Operands lie on the value stack, the first deeper; the bodies replace them by the result.
// Two plain double scalars are combined in place; a scalar with a matrix goes to the
// element-wise operator; two plain double matrices go to the dense kernels, which work directly
// on the stack data: a solve overwrites the dividend with the result and destroys the divisor,
// so it needs no memory beyond the pivot vector, which lies in the free descriptor words above
// the descriptor top (nothing is pushed while it is in use). Operands of other numeric types
// take part only together with a scalar. A non-square division goes through the numerical
// library's "pinv". No operation tests for singular matrices. On an error the operands stay on
// the stack for the caller's error handling. Nothing here keeps state between calls.
#include <cassert>
#include <cstring>

#include "builtins/arithmetic.h"
#include "builtins/builtins.h"
#include "builtins/lu_factor.h"
#include "builtins/matrix.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

namespace matrixop {

bool isPlainMatrix(KRNContext *ctx, int32_t depth) {
  return krn::isPlainDouble(krn::flagsAt(ctx, depth));
}

namespace {

// The matrix that descriptor words d (flags, size, aux) describe, its data at data.
PlainMatrix describe(const uint32_t *d, double *data) {
  assert(krn::isPlainDouble(d[0]));
  PlainMatrix m;
  m.complex = (d[0] & KRNFlagComplex) != 0;
  m.units = d[1];
  uint32_t rows = d[2] == 0 ? 0 : d[1] / d[2];
  if (m.complex) rows /= 2;
  m.rows = static_cast<int32_t>(rows);
  m.cols = rows == 0 ? 0 : static_cast<int32_t>(d[2]);
  m.re = data;
  m.im = m.complex ? m.re + d[1] / 2 : nullptr;
  return m;
}

} // namespace

PlainMatrix plainMatrixAt(KRNContext *ctx, int32_t depth) {
  return describe(krn::descriptorAt(ctx, depth), reinterpret_cast<double *>(krn::dataAt(ctx, depth)));
}

bool borrowedMatrixAt(KRNContext *ctx, int32_t depth, PlainMatrix *m) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  if (!krn::isBorrowed(d)) return false;
  uint32_t *v = krn::borrowedValue(ctx, d);
  if (!krn::isPlainDouble(v[0])) return false;
  *m = describe(v, reinterpret_cast<double *>(v + 4));
  return true;
}

uint32_t *pivotVector(KRNContext *ctx, int32_t n) {
  if (static_cast<uint64_t>(ctx->descTop) + static_cast<uint64_t>(n) >= ctx->descCapacity)
    return nullptr;
  return ctx->descBase + ctx->descTop;
}

int32_t elementwiseFallback(KRNContext *ctx, ScalarRule rule, int32_t op) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[64];
  double *dre[2], *dim[2];
  float *sre[2], *sim[2];
  void *idata[2];
  int32_t isize[2], stride[2] = {0, 0};
  uint8_t iunsigned[2];
  if (KRN_GetScalarFunArgs(ctx, 2, &ndims, dims, &numel, dre, dim, sre, sim, idata, isize,
                           iunsigned, stride) != KRNOk)
    return KRNErrWrongArgTypes;
  const bool firstArray = stride[1] != 0, secondArray = stride[0] != 0;
  bool refused = false;
  switch (rule) {
  case ScalarRule::EitherOperand: refused = firstArray && secondArray; break;
  case ScalarRule::SecondOperand: refused = secondArray; break;
  case ScalarRule::FirstOperand: refused = firstArray; break;
  case ScalarRule::PowerOperands:
    if (firstArray != secondArray) return KRNErrWrongArgTypes;
    refused = firstArray;
    break;
  }
  if (refused) return KRNErrBadSize;
  return MS_scalarop(ctx, op);
}

int32_t callPinv(KRNContext *ctx) {
  const KRNXFnStruct *rec = KRN_GetExtensionFunction(ctx, "pinv", nullptr, 0, nullptr);
  if (rec == nullptr || rec->fn == nullptr) return KRNErrNonSquare;
  return rec->fn(ctx, 1, 1, rec->userData ? rec->userData : ctx->defaultClientData);
}

void replaceScalars(KRNContext *ctx, int32_t count, double re, double im, bool complex) {
  for (int32_t k = 0; k < count; ++k) krn::popValue(ctx);
  double *p = reinterpret_cast<double *>(krn::dataTopAddress(ctx));
  p[0] = re;
  if (complex) p[1] = im;
  krn::pushDescriptor(ctx, complex ? uint32_t{KRNFlagComplex} : 0u, complex ? 2u : 1u, 1u);
}

void setIdentityDiagonal(double *re, int32_t n) {
  for (int32_t i = 0; i < n; ++i) re[static_cast<size_t>(i) * n + i] = 1;
}

} // namespace matrixop

using matrixop::PlainMatrix;
using matrixop::plainMatrixAt;

namespace {

struct Complex {
  double re = 0;
  double im = 0;
};

inline Complex scalarValue(const PlainMatrix &m) { return {m.re[0], m.complex ? m.im[0] : 0.0}; }

void replaceTwoScalars(KRNContext *ctx, Complex r, bool complex) {
  matrixop::replaceScalars(ctx, 2, r.re, r.im, complex);
}

Complex multiplyScalars(const PlainMatrix &a, const PlainMatrix &b) {
  const Complex x = scalarValue(a), y = scalarValue(b);
  if (!a.complex && !b.complex) return {x.re * y.re, 0};
  if (!b.complex) return {x.re * y.re, x.im * y.re};
  if (!a.complex) return {x.re * y.re, x.re * y.im};
  return {x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im};
}

// n / d for the scalar divisions: a real divisor divides each part; a complex one multiplies
// by its conjugate over its squared modulus, unless those squares would overflow or underflow.
Complex divideScalars(Complex n, bool nComplex, Complex d, bool dComplex) {
  if (!dComplex) return nComplex ? Complex{n.re / d.re, n.im / d.re} : Complex{n.re / d.re, 0};
  if (arith::quotientNeedsScaling(n.re, n.im, d.re, d.im)) {
    Complex q;
    arith::scaledComplexQuotient(n.re, n.im, d.re, d.im, &q.re, &q.im);
    return q;
  }
  const double den = d.re * d.re + d.im * d.im;
  if (!nComplex) return {n.re * d.re / den, -n.re * d.im / den};
  return {(d.re * n.re + d.im * n.im) / den, (d.re * n.im - d.im * n.re) / den};
}

// X D = N with N at depth 1 and D (square, n x n) on top; D is popped and X takes N's place.
int32_t solveRightDivision(KRNContext *ctx) {
  PlainMatrix N = plainMatrixAt(ctx, 1), D = plainMatrixAt(ctx, 0);
  const int32_t n = D.cols, m = N.rows;
  uint32_t *perm = matrixop::pivotVector(ctx, n);
  if (perm == nullptr) return KRNErrStackOverflow;
  if (D.complex && !N.complex) {
    // N gains a zero imaginary plane where D's data was; D moves up.
    const uint64_t plane = static_cast<uint64_t>(m) * static_cast<uint64_t>(n);
    if (krn::dataFullStrict(ctx, plane)) return KRNErrDataOverflow;
    std::memmove(D.re + plane, D.re, 8 * static_cast<size_t>(D.units));
    std::memset(D.re, 0, 8 * static_cast<size_t>(plane));
    uint32_t *dn = krn::descriptorAt(ctx, 1);
    dn[0] |= KRNFlagComplex;
    dn[1] += static_cast<uint32_t>(plane);
    ctx->dataTop += static_cast<uint32_t>(plane);
    N = plainMatrixAt(ctx, 1);
    D = plainMatrixAt(ctx, 0);
  }
  if (D.complex)
    DivComplexMatrix(D.re, N.re, n, m, perm);
  else
    DivRealMatrix(D.re, N.re, n, N.complex ? 2 * m : m, perm);
  krn::popValue(ctx);
  return KRNOk;
}

// A X = B with A (square, n x n) at depth 1 and B on top; A is removed and X takes its place.
int32_t solveLeftDivision(KRNContext *ctx) {
  PlainMatrix A = plainMatrixAt(ctx, 1), B = plainMatrixAt(ctx, 0);
  const int32_t n = A.rows, m = B.cols;
  uint32_t *perm = matrixop::pivotVector(ctx, n);
  if (perm == nullptr) return KRNErrStackOverflow;
  if (!A.complex) {
    BackDivRealMatrix(A.re, B.re, n, m, perm, B.complex ? 1 : 0);
  } else {
    const int32_t rc = KRN_MakeComplex(ctx, nullptr);
    if (rc != KRNOk) return rc;
    A = plainMatrixAt(ctx, 1);
    B = plainMatrixAt(ctx, 0);
    BackDivComplexMatrix(A.re, B.re, n, m, perm);
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// The non-square divisor at the given depth is replaced by its pseudo-inverse and the two
// operands are multiplied.
int32_t divideThroughPinv(KRNContext *ctx, int32_t divisorDepth) {
  if (divisorDepth == 1) KRN_RollObjectsN(ctx, 2, 1);
  const int32_t rc = matrixop::callPinv(ctx);
  if (rc != KRNOk) {
    if (divisorDepth == 1) KRN_RollObjectsN(ctx, 2, 1);
    return rc;
  }
  if (divisorDepth == 1) KRN_RollObjectsN(ctx, 2, 1);
  return MS_mult(ctx);
}

} // namespace

namespace {

// C = A B into an m x n zero matrix just pushed (complex when either operand is).
void multiplyInto(const PlainMatrix &A, const PlainMatrix &B, double *C) {
  const int32_t m = A.rows, k = A.cols, n = B.cols;
  const size_t plane = static_cast<size_t>(m) * static_cast<size_t>(n);
  if (A.complex && B.complex) {
    MultComplexMatrices(m, k, n, A.re, B.re, C);
  } else if (A.complex) {
    MultRealMatrices(m, k, n, A.re, B.re, C);
    MultRealMatrices(m, k, n, A.im, B.re, C + plane);
  } else if (B.complex) {
    MultRealMatrices(m, k, n, A.re, B.re, C);
    MultRealMatrices(m, k, n, A.re, B.im, C + plane);
  } else {
    MultRealMatrices(m, k, n, A.re, B.re, C);
  }
}

// Two borrowed operands (variables' arrays read where they lie): only the product of two
// non-empty matrices of matching sizes is formed from them; anything else is refused with 44,
// and the machine then runs the loads and the product as they are, with their own results and
// errors.
int32_t multiplyBorrowed(KRNContext *ctx) {
  PlainMatrix A, B;
  if (!matrixop::borrowedMatrixAt(ctx, 1, &A) || !matrixop::borrowedMatrixAt(ctx, 0, &B) || A.isScalar() ||
      B.isScalar() || A.isEmpty() || B.isEmpty() || B.rows != A.cols)
    return KRNErrWrongArgTypes;
  const int32_t rc = KRNPushZeros(ctx, A.rows, B.cols, A.complex || B.complex);
  if (rc != KRNOk) return rc;
  multiplyInto(A, B, reinterpret_cast<double *>(krn::dataAt(ctx, 0)));
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

} // namespace

int32_t MS_mult(KRNContext *ctx) {
  if (krn::isBorrowed(krn::descriptorAt(ctx, 0)) || krn::isBorrowed(krn::descriptorAt(ctx, 1)))
    return multiplyBorrowed(ctx);
  if (!matrixop::isPlainMatrix(ctx, 0) || !matrixop::isPlainMatrix(ctx, 1))
    return matrixop::elementwiseFallback(ctx, matrixop::ScalarRule::EitherOperand, '*');
  const PlainMatrix A = plainMatrixAt(ctx, 1), B = plainMatrixAt(ctx, 0);
  if (A.isScalar() && B.isScalar()) {
    replaceTwoScalars(ctx, multiplyScalars(A, B), A.complex || B.complex);
    return KRNOk;
  }
  if (A.isScalar() || B.isScalar()) return MS_scalarop(ctx, '*');
  const int32_t m = A.rows, k = A.cols, n = B.cols;
  if (m == 0 || n == 0) {
    KRN_RemoveObjects(ctx, 0, 2);
    return KRN_PushEmptyArray(ctx);
  }
  if (B.rows != k) return KRNErrIncompatibleSize;
  const bool complex = A.complex || B.complex;
  const int32_t rc = KRNPushZeros(ctx, m, n, complex);
  if (rc != KRNOk) return rc;
  // The push moves nothing below it: the operands' addresses stay valid.
  multiplyInto(A, B, reinterpret_cast<double *>(krn::dataAt(ctx, 0)));
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t MS_div(KRNContext *ctx) {
  if (!matrixop::isPlainMatrix(ctx, 0) || !matrixop::isPlainMatrix(ctx, 1))
    return matrixop::elementwiseFallback(ctx, matrixop::ScalarRule::SecondOperand, '/');
  const PlainMatrix N = plainMatrixAt(ctx, 1), D = plainMatrixAt(ctx, 0);
  if (N.isScalar() && D.isScalar()) {
    const Complex r = divideScalars(scalarValue(N), N.complex, scalarValue(D), D.complex);
    replaceTwoScalars(ctx, r, N.complex || D.complex);
    return KRNOk;
  }
  if (D.isScalar()) return MS_scalarop(ctx, '/');
  const int32_t m = N.rows, n = D.cols;
  if (D.cols > 0 && D.rows != n) return divideThroughPinv(ctx, 0);
  if (m > 0 && N.cols != n) return KRNErrIncompatibleSize;
  if (m == 0) {
    krn::popValue(ctx);
    return KRNOk;
  }
  return solveRightDivision(ctx);
}

int32_t MS_backdiv(KRNContext *ctx) {
  if (!matrixop::isPlainMatrix(ctx, 0) || !matrixop::isPlainMatrix(ctx, 1))
    return matrixop::elementwiseFallback(ctx, matrixop::ScalarRule::FirstOperand, '\\');
  const PlainMatrix A = plainMatrixAt(ctx, 1), B = plainMatrixAt(ctx, 0);
  if (A.isScalar() && B.isScalar()) {
    const Complex r = divideScalars(scalarValue(B), B.complex, scalarValue(A), A.complex);
    replaceTwoScalars(ctx, r, A.complex || B.complex);
    return KRNOk;
  }
  if (A.isScalar()) return MS_scalarop(ctx, '\\');
  const int32_t n = A.rows, m = B.cols;
  if (n != A.cols) return divideThroughPinv(ctx, 1);
  if (m > 0 && B.rows != n) return KRNErrIncompatibleSize;
  if (m == 0) {
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  return solveLeftDivision(ctx);
}

int32_t MS_inv(KRNContext *ctx) {
  if (!matrixop::isPlainMatrix(ctx, 0)) return KRNErrWrongArgTypes;
  const PlainMatrix A = plainMatrixAt(ctx, 0);
  const int32_t n = A.cols;
  if (A.rows != n) return KRNErrNonSquare;
  if (n == 1) {
    const Complex x = scalarValue(A);
    const double den = x.re * x.re + x.im * x.im;
    if (A.complex && arith::quotientNeedsScaling(1.0, 0.0, x.re, x.im)) {
      Complex q;
      arith::scaledComplexQuotient(1.0, 0.0, x.re, x.im, &q.re, &q.im);
      matrixop::replaceScalars(ctx, 1, q.re, q.im, true);
    } else if (A.complex) {
      matrixop::replaceScalars(ctx, 1, x.re / den, -x.im / den, true);
    } else {
      matrixop::replaceScalars(ctx, 1, 1 / x.re, 0, false);
    }
    return KRNOk;
  }
  int32_t rc = KRNPushZeros(ctx, n, n, A.complex);
  if (rc != KRNOk) return rc;
  uint32_t *perm = matrixop::pivotVector(ctx, n);
  if (perm == nullptr) {
    krn::popValue(ctx);
    return KRNErrStackOverflow;
  }
  const PlainMatrix I = plainMatrixAt(ctx, 0);
  matrixop::setIdentityDiagonal(I.re, n);
  if (A.complex) {
    BackDivComplexMatrix(A.re, I.re, n, n, perm);
  } else {
    KRNLuFactorReal(A.re, n, n, perm, nullptr, KRNLuZeroPivot::divide);
    KRNLuInvertReal(A.re, n, perm, I.re);
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_det(KRNContext *ctx) {
  if (!matrixop::isPlainMatrix(ctx, 0)) return KRNErrWrongArgTypes;
  const PlainMatrix A = plainMatrixAt(ctx, 0);
  const int32_t n = A.cols;
  if (A.rows != n) return KRNErrIncompatibleSize;
  if (n == 1) return KRNOk;
  uint32_t *perm = matrixop::pivotVector(ctx, n);
  if (perm == nullptr) return KRNErrStackOverflow;
  Complex d;
  if (A.complex)
    DetComplexMatrix(A.re, A.im, &d.re, &d.im, n, perm);
  else
    DetRealMatrix(A.re, &d.re, n, perm);
  krn::popValue(ctx);
  return KRN_PushComplex(ctx, d.re, d.im);
}
