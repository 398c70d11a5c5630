// Elements of a value read by index, for the built-ins and the machine's indexing instructions:
// numeric, char and logical arrays read where they lie (`KRNReadArrayView`), the shape of a single
// index, and A(i, ...) on a value on the stack (`KRNIndexValue`). The machine's indexed read
// (`MS_extractmat`) is this with the call of a function value indexed by its arguments added.
// Addresses handed back point into the stack or a variable's block and are valid only until the
// next push, allocation or free. Nothing here keeps state.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "runtime/indexing.h"
#include "runtime/krn.h"
#include "runtime/value_stack.h"

// A numeric, char or logical array as the indexing kernels take it.
struct KRNArrayView {
  void *re = nullptr;
  void *im = nullptr; // null when real
  int32_t ndims = 0;
  int32_t dims[KRNMaxIndices + 2] = {};
  int32_t numel = 0;
  int32_t kind = 0;        // KRNKindDouble, KRNKindSingle or the integer element size
  bool isUnsigned = false;
  uint32_t tag = KRNTagTypedArray; // 3 numeric, 4 char, 5 logical
};

// Reads the array whose descriptor words are desc and whose data starts at data. 0, or 43 when
// the value is no numeric, char or logical array (or its header is malformed).
int32_t KRNReadArrayView(const uint32_t *desc, uint8_t *data, KRNArrayView *view);

// The index on the top (the only index value, n 1) is a colon, a logical mask, a 1 x k array or
// none of these; its dims when it has a size.
struct KRNSingleIndex {
  bool colon = false;
  bool mask = false;
  bool oneRow = false;
  int32_t ndims = 0;
  int32_t dims[KRNMaxIndices] = {};
};
KRNSingleIndex KRNReadSingleIndex(KRNContext *ctx, int32_t n, uint32_t colonMask);

// Whether one of the first n indices of colonMask is a colon.
inline bool KRNHasColon(int32_t n, uint32_t mask) {
  for (int32_t i = 0; i < n && i < 32; ++i)
    if ((mask >> i) & 1u) return true;
  return false;
}

// Whether the descriptor words d are those of an inline function or a function reference.
inline bool KRNIsFunctionValue(const uint32_t *d) {
  return krn::isBinary(d[0]) && (d[2] == KRNTagInlineFunction || d[2] == KRNTagFunctionRef);
}

// nargout of an index expression that yields one value: 1 or -1.
inline int32_t KRNCheckOneOutput(int32_t nargout) {
  if (nargout > 1) return KRNErrTooManyArgout;
  if (nargout != 1 && nargout != -1) return KRNErrTooFewArgout;
  return KRNOk;
}

// Whether the stack holds at least n values.
inline bool KRNEnoughValues(KRNContext *ctx, int32_t n) {
  return n >= 0 && uint64_t{3} * static_cast<uint64_t>(n) <= ctx->descTop;
}

// A(i, ...): the n index values on the top (colonMask: bit k set when index k is a colon) select
// elements of the value below them, and the result replaces the value and the indices: numeric,
// char and logical arrays through the indexing kernels, lists, cells, structs and struct arrays
// through an array of their element offsets (one output). A function value is not indexed: with
// callArgs given and no index a colon, *callArgs receives the number of values to call it with
// (itself and the index values, which stay on the stack) and nothing else happens; with callArgs
// null it is refused as any value that cannot be indexed (44). 0, or the error of the indices or
// of the kernels, the operands left on the stack.
int32_t KRNIndexValue(KRNContext *ctx, int32_t n, int32_t colonMask, int32_t nargout, int32_t *callArgs);
