// fevalx: calls a function once with its arguments first brought to a common size, an argument
// whose length along a dimension is 1 being repeated along it, the way the element-wise
// operators expand scalars. The function is expected to work element by element.
//
// The expanded arrays replace their arguments on the stack; the call goes through the re-entry
// protocol and fevalx's results are the function's own. Nothing is kept across the call.
#include <cstring>

#include "builtins/array_support.h"
#include "numerics/calculus_functions.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

using krnarray::ArrayClass;
using krnarray::kMaxDims;
using krnarray::NumericArray;

namespace {

struct CommonSize {
  int32_t ndims = 2;
  int32_t dims[kMaxDims];
};

// Widens the common size by the argument at depth; 20 when they cannot be expanded together.
int32_t widen(KRNContext *ctx, int32_t depth, CommonSize *c) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  const int32_t rc = krnarray::readArraySize(ctx, depth, &ndims, dims, &numel);
  if (rc != KRNOk) return rc;
  for (int32_t i = c->ndims; i < ndims; ++i) c->dims[i] = 1;
  if (ndims > c->ndims) c->ndims = ndims;
  for (int32_t i = 0; i < ndims; ++i) {
    if (dims[i] == 1) continue;
    if (c->dims[i] == 1) c->dims[i] = dims[i];
    else if (c->dims[i] != dims[i]) return KRNErrIncompatibleSize;
  }
  return KRNOk;
}

// True when the argument at depth already has the common size.
bool hasCommonSize(KRNContext *ctx, int32_t depth, const CommonSize &c) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  if (krnarray::readArraySize(ctx, depth, &ndims, dims, &numel) != KRNOk) return false;
  int32_t same = 0;
  while (same < ndims && same < c.ndims && dims[same] == c.dims[same]) ++same;
  return same >= c.ndims;
}

// Replaces the argument at depth by its repetition to the common size, of the same class.
int32_t expand(KRNContext *ctx, int32_t depth, const CommonSize &c) {
  NumericArray x;
  int32_t rc = krnarray::readNumericArray(ctx, depth, &x);
  if (rc == KRNOk && x.klass == ArrayClass::Single) rc = KRNErrWrongType;
  if (rc != KRNOk) return rc;
  uint8_t *re = nullptr, *im = nullptr;
  if ((rc = krnarray::pushArrayLike(ctx, x, c.ndims, c.dims, x.complex, &re, &im)) != KRNOk) return rc;
  int64_t numel = 1;
  for (int32_t i = 0; i < c.ndims; ++i) numel *= c.dims[i];
  int32_t srcDims[kMaxDims];
  for (int32_t i = 0; i < c.ndims; ++i) srcDims[i] = i < x.ndims ? x.dims[i] : 1;
  int64_t subs[kMaxDims];
  const size_t bytes = x.elsize;
  for (int64_t e = 0; e < numel; ++e) {
    krnarray::indexToSubscript(c.ndims, c.dims, e, subs);
    for (int32_t i = 0; i < c.ndims; ++i)
      if (srcDims[i] == 1) subs[i] = 0;
    const int64_t from = krnarray::subscriptToIndex(c.ndims, srcDims, c.ndims, subs);
    std::memcpy(re + bytes * static_cast<size_t>(e), x.re + bytes * static_cast<size_t>(from), bytes);
    if (im) std::memcpy(im + bytes * static_cast<size_t>(e), x.im + bytes * static_cast<size_t>(from), bytes);
  }
  KRN_RemoveObjects(ctx, depth + 1, 1);
  KRN_RollObjectsN(ctx, depth + 1, depth);
  return KRNOk;
}

} // namespace

// [y1, ...] = fevalx(fun, x1, ...).
int32_t XF_FEvalX(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  if (nargin < 0) {
    const int32_t results = -nargin - 1;
    KRN_RemoveObjects(ctx, results, 1);
    return results == 0 && nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
  }
  const int32_t n = nargin - 1;
  const uint32_t flags = krn::flagsAt(ctx, n), tag = krn::auxAt(ctx, n);
  if (!krn::isBinary(flags) ||
      (tag != KRNTagInlineFunction && tag != KRNTagFunctionRef && tag != KRNTagChar))
    return KRNErrWrongArgTypes;
  CommonSize common;
  common.dims[0] = common.dims[1] = 1;
  int32_t rc = KRNOk;
  for (int32_t depth = 0; depth < n; ++depth)
    if ((rc = widen(ctx, depth, &common)) != KRNOk) return rc;
  for (int32_t depth = 0; depth < n; ++depth)
    if (!hasCommonSize(ctx, depth, common) && (rc = expand(ctx, depth, common)) != KRNOk) return rc;
  return KRN_ExecUFnFromXFn(ctx, n, n, nargout, 1);
}
