// Search for non-zero elements: `find` (`MS_find`) and `nnz` (`MS_nnz`).
//
// An element is non-zero when it differs from zero (a complex one when either part does; NaN
// is non-zero). `find` scans in storage order, which is the language's linear-index order,
// from the start or from the end, and lists the first c non-zero elements it meets as linear
// indices, or as rows and columns (and values, in x's own class). Its outputs are pushed
// above x, filled, and x is removed below them. Nothing here keeps state between calls.
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

using krnarray::ArrayClass;
using krnarray::NumericArray;

namespace {

// Whether element k of x is non-zero.
class NonZero {
public:
  explicit NonZero(const NumericArray &x) : x_(x), code_(x.elsize + (x.isUnsigned ? 128u : 0u)) {}
  bool operator()(uint32_t k) const {
    switch (x_.klass) {
    case ArrayClass::Double:
      return at<double>(x_.re, k) != 0 || (x_.im && at<double>(x_.im, k) != 0);
    case ArrayClass::Single:
      return at<float>(x_.re, k) != 0 || (x_.im && at<float>(x_.im, k) != 0);
    default:
      return krn::integerElement(x_.re, code_, k) != 0;
    }
  }

private:
  template <typename T> static T at(const uint8_t *p, uint32_t k) {
    return reinterpret_cast<const T *>(p)[k];
  }
  const NumericArray &x_;
  uint32_t code_;
};

// Real doubles and one-byte integer elements (logical, int8, uint8) are also read through their
// own type, with no test per element beyond the comparison (NaN is non-zero).
template <typename T> uint32_t countNonZeroOf(const T *p, uint32_t n) {
  uint32_t c = 0;
  for (uint32_t k = 0; k < n; ++k) c += p[k] != 0 ? 1 : 0;
  return c;
}

// Writes the 1-based positions of the first c non-zero elements of p, in storage order. Each
// step writes its position and advances only past a non-zero element, so that there is no
// branch to mispredict; the slot written is always below c.
template <typename T> void listNonZeroOf(const T *p, uint32_t n, int32_t c, double *index) {
  int32_t j = 0;
  for (uint32_t k = 0; k < n && j < c; ++k) {
    index[j] = k + 1.0;
    j += p[k] != 0 ? 1 : 0;
  }
}

bool readsDirectly(const NumericArray &x) {
  return (x.klass == ArrayClass::Double && !x.im) || (x.klass == ArrayClass::Integer && x.elsize == 1);
}

uint32_t countNonZero(const NumericArray &x) {
  if (x.klass == ArrayClass::Double && !x.im)
    return countNonZeroOf(reinterpret_cast<const double *>(x.re), x.numel);
  if (readsDirectly(x)) return countNonZeroOf(x.re, x.numel);
  const NonZero nz(x);
  uint32_t c = 0;
  for (uint32_t k = 0; k < x.numel; ++k) c += nz(k) ? 1 : 0;
  return c;
}

// The x argument of find and nnz: 44 for a value that is not a numeric, char or logical array.
int32_t readSearched(KRNContext *ctx, NumericArray *x) {
  const int32_t rc = krnarray::readNumericArray(ctx, 0, x);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

// find's third argument: false to scan from the start ("", "f..."), true from the end ("l...").
int32_t popDirection(KRNContext *ctx, bool *fromEnd) {
  uint8_t *text = nullptr;
  int32_t len = 0;
  const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len);
  if (rc != KRNOk) return rc;
  if (len > 0 && text[0] != 'f' && text[0] != 'l') return KRNErrUnknownOption;
  *fromEnd = len > 0 && text[0] == 'l';
  krn::popValue(ctx);
  return KRNOk;
}

// Where find writes what it meets: one pointer per output (null when not asked for).
struct FindOutputs {
  double *index = nullptr, *row = nullptr, *column = nullptr;
  uint8_t *valueRe = nullptr, *valueIm = nullptr;
};

// Pushes the outputs from the last to the first, each 1 x c for a row x, else c x 1.
int32_t pushFindOutputs(KRNContext *ctx, const NumericArray &x, int32_t nargout, int32_t c,
                        FindOutputs *out) {
  const bool row = x.ndims == 2 && x.dims[0] == 1;
  const int32_t m = row ? 1 : c, n = row ? c : 1;
  const int32_t dims[2] = {m, n};
  int32_t rc = KRNOk;
  if (nargout >= 3 &&
      (rc = krnarray::pushArrayLike(ctx, x, 2, dims, x.complex, &out->valueRe, &out->valueIm)) != KRNOk)
    return rc;
  if (nargout >= 2) {
    if ((rc = KRN_PushMatrix(ctx, m, n, &out->column, nullptr)) != KRNOk) return rc;
    return KRN_PushMatrix(ctx, m, n, &out->row, nullptr);
  }
  return KRN_PushMatrix(ctx, m, n, &out->index, nullptr);
}

void recordFound(const NumericArray &x, uint32_t k, int32_t j, const FindOutputs &out) {
  if (out.index) out.index[j] = k + 1.0;
  if (out.row) {
    const uint32_t columns = static_cast<uint32_t>(x.dims[1]);
    out.row[j] = k / columns + 1.0;
    out.column[j] = k % columns + 1.0;
  }
  if (out.valueRe) {
    const size_t e = x.elsize;
    std::memcpy(out.valueRe + j * e, x.re + k * e, e);
    if (out.valueIm) std::memcpy(out.valueIm + j * e, x.im + k * e, e);
  }
}

} // namespace

int32_t MS_find(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 1 || nargin > 3) return KRNErrIllegal;
  if (nargout < 1) nargout = 1;
  if (nargout > 3) return KRNErrIllegal;
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  bool fromEnd = false;
  if (nargin == 3 && (rc = popDirection(ctx, &fromEnd)) != KRNOk) return rc;
  int32_t limit = -1;
  if (nargin >= 2 && (rc = KRN_PopInt(ctx, &limit)) != KRNOk) return rc;
  NumericArray x;
  if ((rc = readSearched(ctx, &x)) != KRNOk) return rc;
  if (nargin < 2) limit = static_cast<int32_t>(x.numel);
  if (x.ndims > 2 && nargout > 1) return KRNErrBadSize;
  const uint32_t found = countNonZero(x);
  const int32_t c = limit < 1 ? 0 : static_cast<int32_t>(found < static_cast<uint32_t>(limit) ? found : limit);
  FindOutputs out;
  if ((rc = pushFindOutputs(ctx, x, nargout, c, &out)) != KRNOk) return rc;
  if (!fromEnd && nargout == 1 && readsDirectly(x)) {
    if (x.klass == ArrayClass::Double) listNonZeroOf(reinterpret_cast<const double *>(x.re), x.numel, c, out.index);
    else listNonZeroOf(x.re, x.numel, c, out.index);
    KRN_RemoveObjects(ctx, nargout, 1);
    return KRNOk;
  }
  const NonZero nz(x);
  int32_t j = 0;
  for (uint32_t step = 0; step < x.numel && j < c; ++step) {
    const uint32_t k = fromEnd ? x.numel - 1 - step : step;
    if (nz(k)) recordFound(x, k, j++, out);
  }
  KRN_RemoveObjects(ctx, nargout, 1);
  return KRNOk;
}

int32_t MS_nnz(KRNContext *ctx) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, nullptr);
  if (rc != KRNOk) return rc;
  NumericArray x;
  if ((rc = readSearched(ctx, &x)) != KRNOk) return rc;
  const double count = countNonZero(x);
  krn::popValue(ctx);
  return KRN_PushReal(ctx, count);
}
