// Size queries and index conversion: `ndims`, `size`, `length`, `numel`, `isempty`, `sub2ind`
// and `ind2sub`.
//
// Owns no memory. Every body reads the size of its argument first, so that a refused argument
// (44) leaves the stack untouched for the virtual machine's retry as a method; the argument is
// then removed and the results pushed. Plain lists and structs are one-dimensional for `ndims`
// but count as 1 x n (a struct 1 x 1) for the other queries.
#include <cmath>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;
using namespace krnarray;

namespace {

// Size of the argument at depth for the size queries: 44 for values without a size (free
// lists, objects, other binary data, void). oneDim is set for plain lists and structs.
struct ValueSize {
  int32_t ndims;
  int32_t dims[kMaxDims];
  int32_t numel;
  bool oneDim;
};

int32_t valueSize(KRNContext *ctx, int32_t depth, ValueSize *s) {
  int32_t rc = readArraySize(ctx, depth, &s->ndims, s->dims, &s->numel);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  s->oneDim = s->ndims == 1;
  return KRNOk;
}

// Output t (0-based) of size(x) with several outputs.
double sizeOutput(const ValueSize &s, int32_t t) {
  if (s.oneDim) {
    if (t == 1) return s.numel;
    return s.numel ? 1 : 0;
  }
  if (t < s.ndims) return s.dims[t];
  return s.numel ? 1 : 0;
}

int32_t replaceByReal(KRNContext *ctx, double x) {
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushReal(ctx, x);
}

int32_t sizeOfDimension(KRNContext *ctx, int32_t nargout) {
  if (nargout > 1) return KRNErrTooManyArgout;
  ValueSize s;
  int32_t rc = valueSize(ctx, 1, &s);
  if (rc != KRNOk) return rc;
  int32_t dim = 0;
  rc = KRN_PopInt(ctx, &dim);
  if (rc != KRNOk) return rc;
  if (dim < 1) return KRNErrBadDim;
  return replaceByReal(ctx, sizeOutput(s, dim - 1));
}

} // namespace

int32_t MS_ndims(KRNContext *ctx) {
  ValueSize s;
  int32_t rc = valueSize(ctx, 0, &s);
  if (rc != KRNOk) return rc;
  return replaceByReal(ctx, s.ndims);
}

int32_t MS_getsize(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin >= 2) return sizeOfDimension(ctx, nargout);
  if (nargout > kMaxDims) return KRNErrTooManyArgout;
  ValueSize s;
  int32_t rc = valueSize(ctx, 0, &s);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  if (nargout > 1) {
    for (int32_t t = nargout - 1; t >= 0; --t) {
      rc = KRN_PushReal(ctx, sizeOutput(s, t));
      if (rc != KRNOk) return rc;
    }
    return KRNOk;
  }
  const int32_t n = s.oneDim ? 2 : s.ndims;
  double *re = nullptr;
  rc = KRN_PushMatrix(ctx, 1, n, &re, nullptr);
  if (rc != KRNOk) return rc;
  for (int32_t t = 0; t < n; ++t) re[t] = s.oneDim ? sizeOutput(s, t) : s.dims[t];
  return KRNOk;
}

int32_t MS_length(KRNContext *ctx, KRNNativeSelector numel) {
  ValueSize s;
  int32_t rc = valueSize(ctx, 0, &s);
  if (rc != KRNOk) return rc;
  double result = 0;
  if (s.oneDim) {
    result = s.numel;
  } else if (numel) {
    result = 1;
    for (int32_t i = 0; i < s.ndims; ++i) result *= s.dims[i];
  } else {
    for (int32_t i = 0; i < s.ndims; ++i) result = s.dims[i] > result ? s.dims[i] : result;
  }
  return replaceByReal(ctx, result);
}

int32_t MS_isempty(KRNContext *ctx) {
  const uint32_t *desc = descriptorAt(ctx, 0);
  bool empty = false;
  if (isPlainDouble(desc[0])) {
    empty = desc[1] == 0;
  } else if (isListFamily(desc[0])) {
    if (desc[2] == KRNListCell) {
      int32_t numel = 0;
      if (KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel) != KRNOk) return KRNErrWrongArgTypes;
      empty = numel == 0;
    } else if (desc[2] <= KRNListStructArray) {
      empty = desc[1] == 0;
    } else {
      return KRNErrWrongArgTypes;
    }
  } else if (isBinary(desc[0]) && isTypedTag(desc[2])) {
    NumericArray a;
    if (readNumericArray(ctx, 0, &a) == KRNOk) {
      empty = a.numel == 0;
    } else {
      int32_t numel = 0;
      KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel);
      empty = numel == 0;
    }
  } else {
    return KRNErrWrongArgTypes;
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, empty ? 1 : 0);
}

// ---- sub2ind and ind2sub --------------------------------------------------------------------------

namespace {

// Reads the size argument at depth (a plain double matrix of at most maxCount elements, else
// tooMany): its elements truncated toward zero; one element s means s x s.
int32_t readSizeVector(KRNContext *ctx, int32_t depth, int32_t maxCount, int32_t tooMany,
                       int32_t *ndims, int32_t *dims) {
  int32_t m = 0, n = 0;
  double *re = nullptr;
  int32_t rc = KRN_GetMatrix(ctx, depth, &m, &n, &re, nullptr);
  if (rc != KRNOk) return rc;
  const int64_t count = static_cast<int64_t>(m) * n;
  if (count > maxCount) return tooMany;
  for (int64_t i = 0; i < count; ++i) dims[i] = saturatingTruncToInt32(re[i]);
  *ndims = static_cast<int32_t>(count);
  if (count == 1) {
    dims[1] = dims[0];
    *ndims = 2;
  }
  return KRNOk;
}

int64_t truncatedSubscript(double x) { return saturatingTruncToInt32(x); }

} // namespace

int32_t MS_sub2ind(KRNContext *ctx, int32_t nargin) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  if (nargin < 2) return KRNErrTooFewArgin;
  if (nargin > kMaxDims + 1) return KRNErrTooManyArgin;
  if (nargin == 2) {
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  const int32_t nsubs = nargin - 1;
  int32_t ndims = 0;
  int32_t dims[kMaxDims + 1] = {};
  rc = readSizeVector(ctx, nargin - 1, nsubs, KRNErrTooFewArgin, &ndims, dims);
  if (rc != KRNOk) return rc;
  for (int32_t depth = 0; depth < nsubs; ++depth) {
    int32_t nd = 0;
    if (KRN_GetArraySize(ctx, depth, &nd, nullptr, nullptr) == KRNOk && nd > kMaxDims)
      return KRNErrOutOfRangeArg;
  }
  double *re[kMaxDims] = {};
  int32_t stride[kMaxDims] = {};
  int32_t common[64] = {};
  int32_t commonNd = 0, numel = 0;
  rc = KRN_GetScalarFunArgs(ctx, nsubs, &commonNd, common, &numel, re, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, stride);
  if (rc != KRNOk) return rc;
  double *out = nullptr;
  rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(commonNd), common, &out, nullptr);
  if (rc != KRNOk) return rc;
  int64_t subs[kMaxDims];
  for (int32_t e = 0; e < numel; ++e) {
    // Subscript t (0-based) is the value at depth nsubs - 1 - t.
    for (int32_t t = 0; t < nsubs; ++t) {
      const int32_t depth = nsubs - 1 - t;
      subs[t] = truncatedSubscript(re[depth][stride[depth] ? e : 0]) - 1;
    }
    out[e] = static_cast<double>(subscriptToIndex(ndims, dims, nsubs, subs) + 1);
  }
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

int32_t MS_ind2sub(KRNContext *ctx, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, nullptr);
  if (rc != KRNOk) return rc;
  if (nargout < 1) nargout = 1;
  if (nargout > kMaxDims) return KRNErrTooManyArgout;
  int32_t ndims = 0;
  int32_t dims[kMaxDims + 1] = {};
  rc = readSizeVector(ctx, 1, nargout, KRNErrTooFewArgout, &ndims, dims);
  if (rc != KRNOk) return rc;
  // A zero or negative length leaves no subscript for any index.
  for (int32_t i = 0; i < ndims; ++i)
    if (dims[i] < 1) return KRNErrBadSize;
  NumericArray index;
  rc = readNumericArray(ctx, 0, &index);
  if (rc != KRNOk) return rc;
  if (index.klass != ArrayClass::Double) return KRNErrWrongType;
  int64_t subs[kMaxDims + 1] = {};
  for (int32_t t = nargout - 1; t >= 0; --t) {
    double *out = nullptr;
    rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(index.ndims), index.dims, &out, nullptr);
    if (rc != KRNOk) return rc;
    readNumericArray(ctx, nargout - t, &index);
    const double *in = reinterpret_cast<const double *>(index.re);
    for (uint32_t e = 0; e < index.numel; ++e) {
      if (t >= ndims) {
        out[e] = 1;
        continue;
      }
      indexToSubscript(ndims, dims, truncatedSubscript(in[e]) - 1, subs);
      out[e] = static_cast<double>(subs[t] + 1);
    }
  }
  KRN_RemoveObjects(ctx, nargout, 2);
  return KRNOk;
}
