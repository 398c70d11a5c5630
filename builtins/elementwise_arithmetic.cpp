// The element-wise arithmetic operator bodies: `MS_scalarop` (plus, minus, times, rdivide,
// ldivide, rem, mod, power, realpow, chosen by a selector character), `MS_neg` (uminus),
// `MS_conj` and `MS_uplus`.
//
// `MS_scalarop` works on the two top values, the first operand deeper. Two real double
// scalars are combined in place without any call (the top is popped and the result overwrites
// the deeper unit). Otherwise the operands are unified to one type, described with scalar
// expansion, and one result array is pushed above them and filled by the element loops of
// arithmetic.h; the operands are then removed below it. A real result that can neither fail nor
// turn complex is written over a first operand that is an array instead (it already has the
// result's layout), and only the top operand is removed. Errors found after the result was
// pushed (43 rem or mod of complex values, 107 power of integers) leave the two operands and
// the result on the stack for the caller's error handling. The unary bodies work in place on
// the top value. Nothing here keeps state between calls.
#include <cassert>
#include <cmath>
#include <utility>

#include "builtins/arithmetic.h"
#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/value_stack.h"

using arith::Described;
using arith::describe;
using arith::exchangeOperands;
using arith::Operand;

namespace arith {

int32_t describe(KRNContext *ctx, Described *s) {
  const int32_t rc = KRN_GetScalarFunArgs(ctx, 2, &s->ndims, s->dims, &s->numel, s->dre, s->dim,
                                          s->sre, s->sim, s->idata, s->isize, s->iunsigned,
                                          s->stride);
  s->firstComplex = s->dim[1] != nullptr || s->sim[1] != nullptr;
  return rc;
}

void exchangeOperands(Described *s) {
  std::swap(s->dre[0], s->dre[1]);
  std::swap(s->dim[0], s->dim[1]);
  std::swap(s->sre[0], s->sre[1]);
  std::swap(s->sim[0], s->sim[1]);
  std::swap(s->idata[0], s->idata[1]);
  std::swap(s->stride[0], s->stride[1]);
  s->exchanged = !s->exchanged;
}

} // namespace arith

namespace {

// A real double scalar: a plain matrix {flags 0, size 1, aux 1} (bits above the kind bits
// belong to the for-loop instructions).
inline bool isRealScalarDescriptor(const uint32_t *d) {
  return (d[0] & KRNFlagKindMask) == 0 && d[1] == 1 && d[2] == 1;
}

bool isKnownSelector(int32_t op) {
  switch (op) {
  case arith::OpPlus: case arith::OpMinus: case arith::OpTimes: case arith::OpRDivide:
  case arith::OpLDivide: case arith::OpRem: case arith::OpMod: case arith::OpPower:
  case arith::OpRealPow:
    return true;
  default:
    return false;
  }
}

// Combines two real double scalars; false when power needs a complex result (the general
// path makes it).
bool scalarResult(int32_t op, double a, double b, double *r) {
  switch (op) {
  case arith::OpPlus: *r = a + b; return true;
  case arith::OpMinus: *r = a - b; return true;
  case arith::OpTimes: *r = a * b; return true;
  case arith::OpRDivide: *r = a / b; return true;
  case arith::OpLDivide: *r = b / a; return true;
  case arith::OpRem: *r = std::fmod(a, b); return true;
  case arith::OpMod: *r = arith::modElement(a, b); return true;
  case arith::OpRealPow: *r = std::pow(a, b); return true;
  case arith::OpPower: return arith::realPowerElement(a, b, r);
  default: return false;
  }
}

// The two top values when both are real double scalars: the top is popped and the result
// overwrites the deeper value's unit, whose descriptor stays. False when not applicable.
bool scalarFastPath(KRNContext *ctx, int32_t op) {
  if (ctx->descTop < 6) return false;
  const uint32_t *d = ctx->descBase + ctx->descTop - 6;
  if (!isRealScalarDescriptor(d) || !isRealScalarDescriptor(d + 3)) return false;
  double *b = reinterpret_cast<double *>(ctx->dataBase + ctx->dataTop - 1);
  double r = 0;
  if (!scalarResult(op, b[-1], b[0], &r)) return false;
  b[-1] = r;
  ctx->descTop -= 3;
  ctx->dataTop -= 1;
  return true;
}

// realpow works on the real parts only.
void dropImaginaryParts(Described *s) {
  s->dim[0] = s->dim[1] = nullptr;
  s->sim[0] = s->sim[1] = nullptr;
}

// The floating-point result: pushed with an imaginary plane when an operand is complex, then
// filled by the loop of the operator.
template <typename T> int32_t pushFloatResult(KRNContext *ctx, const Described &s, T **re, T **im);

template <>
int32_t pushFloatResult<double>(KRNContext *ctx, const Described &s, double **re, double **im) {
  return KRN_PushDoubleArray(ctx, static_cast<uint32_t>(s.ndims), s.dims, re, im);
}
template <>
int32_t pushFloatResult<float>(KRNContext *ctx, const Described &s, float **re, float **im) {
  return KRN_PushSingleArray(ctx, static_cast<uint32_t>(s.ndims), s.dims, re, im);
}

// A real result that cannot fail or turn complex is computed into the storage of the first
// operand when that operand is an array: it has the result's class, size and layout already,
// and each element is read before it is overwritten. Only the top operand is then removed,
// which spares a push and the move of the result down over the operands.
template <typename T>
inline bool computesInPlace(int32_t op, const Described &s, const Operand<T> &a,
                            const Operand<T> &b) {
  if (s.exchanged || s.firstComplex || a.scalar || a.im != nullptr || b.im != nullptr)
    return false;
  return op != arith::OpPower || (b.scalar && b.re[0] == 2);
}

template <typename T>
int32_t floatOperation(KRNContext *ctx, int32_t op, const Described &s, T *const re[2],
                       T *const im[2]) {
  const Operand<T> a{re[1], im[1], s.stride[1] == 0};
  const Operand<T> b{re[0], im[0], s.stride[0] == 0};
  if (computesInPlace(op, s, a, b)) {
    T *r = re[1];
    if (op == arith::OpPower)
      arith::realPowerLoop(ctx, a, b, r, s.numel); // squaring: never complex
    else
      arith::realLoop(op, a, b, r, s.numel);
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  const bool isComplex = a.im != nullptr || b.im != nullptr;
  T *rr = nullptr, *ri = nullptr;
  int32_t rc = pushFloatResult<T>(ctx, s, &rr, isComplex ? &ri : nullptr);
  if (rc != KRNOk) return rc;
  if (isComplex) {
    if (op == arith::OpRem || op == arith::OpMod) return KRNErrWrongType;
    arith::complexLoop(op, a, b, rr, ri, s.numel);
  } else if (op == arith::OpPower) {
    rc = arith::realPowerLoop(ctx, a, b, rr, s.numel);
    if (rc != KRNOk) return rc;
  } else {
    arith::realLoop(op, a, b, rr, s.numel);
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t integerOperation(KRNContext *ctx, int32_t op, const Described &s) {
  const int32_t elsize = s.isize[0];
  const bool isUnsigned = s.iunsigned[0] != 0;
  assert(elsize == s.isize[1] && s.iunsigned[0] == s.iunsigned[1]);
  const bool isPower = op == arith::OpPower || op == arith::OpRealPow;
  if (!isPower && !s.exchanged && s.stride[1] != 0) { // into the first operand, as for real floating point
    arith::integerLoop(op, elsize, isUnsigned, s.idata[1], false, s.idata[0], s.stride[0] == 0,
                       s.idata[1], s.numel);
    KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  void *r = nullptr;
  const int32_t rc = KRN_PushIntArray(ctx, static_cast<uint32_t>(s.ndims), s.dims,
                                      static_cast<uint32_t>(elsize), isUnsigned, &r);
  if (rc != KRNOk) return rc;
  if (isPower) return KRNErrBadArg;
  arith::integerLoop(op, elsize, isUnsigned, s.idata[1], s.stride[1] == 0, s.idata[0],
                     s.stride[0] == 0, r, s.numel);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

// Refusals of the value API that mean "not a numeric operand" become 44, so that the virtual
// machine can retry the operator as a method of an object operand's class.
inline int32_t asArgTypeError(int32_t rc) { return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc; }

int32_t generalOperation(KRNContext *ctx, int32_t op) {
  int32_t rc = KRN_UnifyTypes(ctx, 2);
  if (rc != KRNOk) return asArgTypeError(rc);
  Described s;
  rc = describe(ctx, &s);
  if (rc != KRNOk) return asArgTypeError(rc);
  if (op == arith::OpLDivide) {
    exchangeOperands(&s);
    op = arith::OpRDivide;
  }
  if (op == arith::OpRealPow) dropImaginaryParts(&s);
  if (s.dre[0] != nullptr) return floatOperation<double>(ctx, op, s, s.dre, s.dim);
  if (s.sre[0] != nullptr) return floatOperation<float>(ctx, op, s, s.sre, s.sim);
  return integerOperation(ctx, op, s);
}

// The top value is a numeric, char or logical typed array.
inline bool isTypedArrayOnTop(KRNContext *ctx) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  return krn::isBinary(d[0]) && krn::isTypedTag(d[2]);
}

template <typename T> void negatePlane(T *p, int32_t n) {
  for (int32_t i = 0; i < n; ++i) p[i] = -p[i];
}

} // namespace

int32_t MS_scalarop(KRNContext *ctx, KRNNativeSelector op) {
  assert(ctx->descTop >= 6);
  if (!isKnownSelector(op)) return KRNErrBadArg;
  if (scalarFastPath(ctx, op)) return KRNOk;
  return generalOperation(ctx, op);
}

int32_t MS_neg(KRNContext *ctx) {
  uint32_t *d = krn::descriptorAt(ctx, 0);
  if (krn::isPlainDouble(d[0])) {
    // Both planes of a complex matrix are consecutive units.
    negatePlane(reinterpret_cast<double *>(krn::dataAt(ctx, 0)), static_cast<int32_t>(d[1]));
    return KRNOk;
  }
  int32_t numel = 0;
  double *dre = nullptr, *dim = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &dre, &dim) == KRNOk) {
    negatePlane(dre, numel);
    if (dim) negatePlane(dim, numel);
    return KRNOk;
  }
  float *sre = nullptr, *sim = nullptr;
  if (KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &numel, &sre, &sim) == KRNOk) {
    negatePlane(sre, numel);
    if (sim) negatePlane(sim, numel);
    return KRNOk;
  }
  int32_t elsize = 0;
  void *data = nullptr;
  if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, &elsize, nullptr, &data) == KRNOk) {
    arith::negateIntegers(data, elsize, numel);
    d[2] = KRNTagTypedArray; // char becomes uint16, logical uint8
    return KRNOk;
  }
  return KRNErrWrongArgTypes;
}

int32_t MS_conj(KRNContext *ctx) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (krn::isPlainDouble(d[0])) {
    if (d[0] & KRNFlagComplex) {
      double *re = reinterpret_cast<double *>(krn::dataAt(ctx, 0));
      negatePlane(re + d[1] / 2, static_cast<int32_t>(d[1] / 2));
    }
    return KRNOk;
  }
  int32_t numel = 0;
  double *dre = nullptr, *dim = nullptr;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &numel, &dre, &dim) == KRNOk) {
    if (dim) negatePlane(dim, numel);
    return KRNOk;
  }
  float *sre = nullptr, *sim = nullptr;
  if (KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &numel, &sre, &sim) == KRNOk) {
    if (sim) negatePlane(sim, numel);
    return KRNOk;
  }
  if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == KRNOk)
    return KRNOk;
  return KRNErrWrongArgTypes;
}

int32_t MS_uplus(KRNContext *ctx) {
  uint32_t *d = krn::descriptorAt(ctx, 0);
  if (krn::isPlainDouble(d[0])) return KRNOk;
  if (!isTypedArrayOnTop(ctx)) return KRNErrWrongArgTypes;
  d[2] = KRNTagTypedArray; // the element code stays: char is uint16, logical uint8
  return KRNOk;
}
