// The comparison operators == ~= < > <= >= (`MS_relop`, also `eq` ... `ge`).
//
// The two top values (first operand deeper) are brought to one numeric class, described with
// scalar expansion, and one logical array is pushed above them and filled; the operands are
// then removed below it. > and >= are < and <= with the operands exchanged. Floating-point
// classes compare the real parts for < and <= and both parts for == and ~= (IEEE rules: only
// ~= is true with a NaN); integer classes (char and logical among them, as unsigned) compare
// bits for == and ~= and values by their signedness for < and <=. Two real double scalars take
// a path without any conversion. On an error the operands stay on the stack (possibly already
// converted to their common class). Nothing here keeps state between calls.
#include <cstring>
#include <utility>

#include "builtins/arithmetic.h"
#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/value_stack.h"

using arith::Described;
using arith::describe;
using arith::exchangeOperands;

namespace {

// ---- Operands as the loops see them ------------------------------------------------------------

// First operand a, second b: planes (imaginary null when real) and whether each is an array
// (stride 1) or a scalar standing for every position (stride 0).
template <typename T> struct Operands {
  const T *a, *aim, *b, *bim;
  bool aArray, bArray;
};

template <typename T> Operands<T> operandsOf(const Described &s, T *const re[2], T *const im[2]) {
  return {re[1], im[1], re[0], im[0], s.stride[1] != 0, s.stride[0] != 0};
}

template <typename T> Operands<T> integerOperands(const Described &s) {
  return {static_cast<const T *>(s.idata[1]), nullptr, static_cast<const T *>(s.idata[0]), nullptr,
          s.stride[1] != 0, s.stride[0] != 0};
}

// r[i] = f(a[i], b[i]) over the real planes; one loop per operand shape.
template <typename T, typename F>
void mapReal(const Operands<T> &x, uint8_t *__restrict__ r, int32_t n, F f) {
  const T *__restrict__ a = x.a;
  const T *__restrict__ b = x.b;
  if (x.aArray && x.bArray) {
    for (int32_t i = 0; i < n; ++i) r[i] = f(a[i], b[i]);
  } else if (x.aArray) {
    const T y = b[0];
    for (int32_t i = 0; i < n; ++i) r[i] = f(a[i], y);
  } else if (x.bArray) {
    const T y = a[0];
    for (int32_t i = 0; i < n; ++i) r[i] = f(y, b[i]);
  } else if (n > 0) {
    r[0] = f(a[0], b[0]);
  }
}

// r[i] = f(ar, ai, br, bi) with a missing imaginary plane reading as 0 (complex operands are
// rare: one strided loop).
template <typename T, typename F>
void mapComplex(const Operands<T> &x, uint8_t *r, int32_t n, F f) {
  static const T zero = 0;
  const int32_t sa = x.aArray ? 1 : 0, sb = x.bArray ? 1 : 0;
  const T *ai = x.aim ? x.aim : &zero;
  const T *bi = x.bim ? x.bim : &zero;
  const int32_t sai = x.aim ? sa : 0, sbi = x.bim ? sb : 0;
  for (int32_t i = 0; i < n; ++i)
    r[i] = f(x.a[i * sa], ai[i * sai], x.b[i * sb], bi[i * sbi]);
}

// ---- Comparisons -------------------------------------------------------------------------------

enum Relation : int32_t {
  Equal = '=',
  NotEqual = '~',
  Less = '<',
  Greater = '>',
  LessEqual = 'L',
  GreaterEqual = 'G',
};

bool isKnownRelation(int32_t op) {
  switch (op) {
  case Equal: case NotEqual: case Less: case Greater: case LessEqual: case GreaterEqual:
    return true;
  default:
    return false;
  }
}

bool compareReals(int32_t op, double a, double b) {
  switch (op) {
  case Equal: return a == b;
  case NotEqual: return a != b;
  case Less: return a < b;
  case Greater: return a > b;
  case LessEqual: return a <= b;
  default: return a >= b;
  }
}

// Two real double scalars: the operands are replaced by the logical scalar without conversion.
bool scalarFastPath(KRNContext *ctx, int32_t op, int32_t *rc) {
  if (ctx->descTop < 6) return false;
  const uint32_t *d = ctx->descBase + ctx->descTop - 6;
  const auto realScalar = [](const uint32_t *w) {
    return (w[0] & KRNFlagKindMask) == 0 && w[1] == 1 && w[2] == 1;
  };
  if (!realScalar(d) || !realScalar(d + 3)) return false;
  double ab[2];
  std::memcpy(ab, ctx->dataBase + ctx->dataTop - 2, sizeof ab);
  krn::popValue(ctx);
  krn::popValue(ctx);
  *rc = KRN_PushBoolean(ctx, compareReals(op, ab[0], ab[1]) ? 1 : 0);
  return true;
}

// Floating-point operands of type T: == and ~= look at both planes (a missing one reads as 0),
// < and <= at the real planes only.
template <typename T>
void compareFloats(int32_t op, const Operands<T> &x, uint8_t *r, int32_t n) {
  const bool complex = x.aim || x.bim;
  switch (op) {
  case Equal:
    if (complex)
      mapComplex(x, r, n, [](T ar, T ai, T br, T bi) { return ar == br && ai == bi; });
    else
      mapReal(x, r, n, [](T a, T b) { return a == b; });
    break;
  case NotEqual:
    if (complex)
      mapComplex(x, r, n, [](T ar, T ai, T br, T bi) { return !(ar == br && ai == bi); });
    else
      mapReal(x, r, n, [](T a, T b) { return a != b; });
    break;
  case Less: mapReal(x, r, n, [](T a, T b) { return a < b; }); break;
  default: mapReal(x, r, n, [](T a, T b) { return a <= b; }); break;
  }
}

// Integer operands whose elements are of type T (the class's own signedness).
template <typename T>
void compareIntegers(int32_t op, const Operands<T> &x, uint8_t *r, int32_t n) {
  switch (op) {
  case Equal: mapReal(x, r, n, [](T a, T b) { return a == b; }); break;
  case NotEqual: mapReal(x, r, n, [](T a, T b) { return a != b; }); break;
  case Less: mapReal(x, r, n, [](T a, T b) { return a < b; }); break;
  default: mapReal(x, r, n, [](T a, T b) { return a <= b; }); break;
  }
}

void compareDescribed(int32_t op, const Described &s, uint8_t *r) {
  // Entry 1 is the deeper (first) operand.
  if (s.dre[1]) {
    compareFloats(op, operandsOf<double>(s, s.dre, s.dim), r, s.numel);
  } else if (s.sre[1]) {
    compareFloats(op, operandsOf<float>(s, s.sre, s.sim), r, s.numel);
  } else {
    switch (s.isize[1] + (s.iunsigned[1] ? 128 : 0)) {
    case 1: compareIntegers(op, integerOperands<int8_t>(s), r, s.numel); break;
    case 2: compareIntegers(op, integerOperands<int16_t>(s), r, s.numel); break;
    case 4: compareIntegers(op, integerOperands<int32_t>(s), r, s.numel); break;
    case 8: compareIntegers(op, integerOperands<int64_t>(s), r, s.numel); break;
    case 129: compareIntegers(op, integerOperands<uint8_t>(s), r, s.numel); break;
    case 130: compareIntegers(op, integerOperands<uint16_t>(s), r, s.numel); break;
    case 132: compareIntegers(op, integerOperands<uint32_t>(s), r, s.numel); break;
    default: compareIntegers(op, integerOperands<uint64_t>(s), r, s.numel); break;
    }
  }
}

} // namespace

int32_t MS_relop(KRNContext *ctx, KRNNativeSelector op) {
  if (!isKnownRelation(op)) return KRNErrIllegal;
  if (ctx->descTop < 6) return KRNErrIllegal;
  int32_t rc = KRNOk;
  if (scalarFastPath(ctx, op, &rc)) return rc;
  rc = KRN_UnifyTypes(ctx, 2);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  Described s;
  if ((rc = describe(ctx, &s)) != KRNOk) return rc;
  uint8_t *r = nullptr;
  rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(s.ndims), s.dims, &r);
  if (rc != KRNOk) return rc;
  int32_t rel = op;
  if (rel == Greater || rel == GreaterEqual) {
    exchangeOperands(&s);
    rel = rel == Greater ? Less : LessEqual;
  }
  compareDescribed(rel, s, r);
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}
