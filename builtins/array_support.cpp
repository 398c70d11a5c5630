// Readers, pushes and layout arithmetic shared by the array built-ins, and the joining of
// numeric, char and logical arrays along one dimension.
//
// Owns no memory: arrays are read where they lie on the data stack and results are pushed
// through the value API. Invariant: every array described here has at most 16 dimensions and
// a 32-bit element count (the value API's limits).
#include "builtins/array_support.h"

#include <cstring>

#include "runtime/value_stack.h"

using namespace krn;

namespace krnarray {

namespace {

uint64_t productOf(int32_t ndims, const int32_t *dims) {
  uint64_t n = 1;
  for (int32_t i = 0; i < ndims; ++i) n *= static_cast<uint64_t>(dims[i] < 0 ? 0 : dims[i]);
  return n;
}

int32_t readPlainMatrix(const uint32_t *d, uint8_t *data, NumericArray *a) {
  const bool complex = (d[0] & KRNFlagComplex) != 0;
  const uint32_t cols = d[2];
  const uint32_t planeUnits = complex ? d[1] / 2 : d[1];
  const uint32_t rows = cols ? planeUnits / cols : 0;
  a->klass = ArrayClass::Double;
  a->tag = 0;
  a->elsize = 8;
  a->isUnsigned = false;
  a->ndims = 2;
  a->dims[0] = static_cast<int32_t>(rows);
  a->dims[1] = static_cast<int32_t>(rows ? cols : 0);
  a->numel = rows * cols;
  a->complex = complex && a->numel > 0;
  a->re = data;
  a->im = a->complex ? data + 8 * static_cast<size_t>(a->numel) : nullptr;
  return KRNOk;
}

int32_t readTypedArray(uint32_t tag, uint8_t *data, NumericArray *a) {
  const uint32_t *h = typedHeader(data);
  const uint32_t code = h[0];
  if (h[1] > static_cast<uint32_t>(kMaxDims)) return KRNErrOutOfRangeArg;
  a->ndims = static_cast<int32_t>(h[1]);
  for (int32_t i = 0; i < a->ndims; ++i) a->dims[i] = static_cast<int32_t>(h[2 + i]);
  a->numel = static_cast<uint32_t>(productOf(a->ndims, a->dims));
  a->tag = tag;
  a->isUnsigned = false;
  a->complex = false;
  switch (code) {
  case KRNElDouble: case KRNElDoubleComplex:
    a->klass = ArrayClass::Double;
    a->elsize = 8;
    a->complex = code == KRNElDoubleComplex;
    break;
  case KRNElSingle: case KRNElSingleComplex:
    a->klass = ArrayClass::Single;
    a->elsize = 4;
    a->complex = code == KRNElSingleComplex;
    break;
  default:
    if (!isIntegerCode(code)) return KRNErrWrongType;
    a->klass = ArrayClass::Integer;
    a->elsize = code & 0x7f;
    a->isUnsigned = code > 128;
    break;
  }
  a->complex = a->complex && a->numel > 0;
  a->re = typedElements(data);
  a->im = a->complex ? a->re + static_cast<size_t>(a->elsize) * a->numel : nullptr;
  return KRNOk;
}

} // namespace

bool isNumericValue(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  return isPlainDouble(d[0]) || (isBinary(d[0]) && isTypedTag(d[2]));
}

int32_t readNumericArrayAt(const uint32_t *d, uint8_t *data, NumericArray *a) {
  if (isPlainDouble(d[0])) return readPlainMatrix(d, data, a);
  if (isBinary(d[0]) && isTypedTag(d[2])) return readTypedArray(d[2], data, a);
  return KRNErrWrongType;
}

int32_t readNumericArray(KRNContext *ctx, int32_t depth, NumericArray *a) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isBorrowed(d)) {
    // Read in the variable's block: the value header stands for the descriptor.
    uint32_t *v = borrowedValue(ctx, d);
    return readNumericArrayAt(v, reinterpret_cast<uint8_t *>(v + 4), a);
  }
  if (!isPlainDouble(d[0]) && !(isBinary(d[0]) && isTypedTag(d[2]))) return KRNErrWrongType;
  return readNumericArrayAt(d, dataAt(ctx, depth), a);
}

int32_t pushArrayLike(KRNContext *ctx, const NumericArray &proto, int32_t ndims, const int32_t *dims,
                      bool complex, uint8_t **re, uint8_t **im) {
  complex = complex && productOf(ndims, dims) > 0 && proto.klass != ArrayClass::Integer;
  const uint32_t nd = static_cast<uint32_t>(ndims);
  void *p = nullptr;
  int32_t rc = KRNOk;
  if (im) *im = nullptr;
  switch (proto.klass) {
  case ArrayClass::Double: {
    double *r = nullptr, *i = nullptr;
    rc = KRN_PushDoubleArray(ctx, nd, dims, &r, complex ? &i : nullptr);
    p = r;
    if (im) *im = reinterpret_cast<uint8_t *>(i);
    break;
  }
  case ArrayClass::Single: {
    float *r = nullptr, *i = nullptr;
    rc = KRN_PushSingleArray(ctx, nd, dims, &r, complex ? &i : nullptr);
    p = r;
    if (im) *im = reinterpret_cast<uint8_t *>(i);
    break;
  }
  case ArrayClass::Integer:
    if (proto.tag == KRNTagChar) {
      uint16_t *c = nullptr;
      rc = KRN_PushCharArray(ctx, nd, dims, &c);
      p = c;
    } else if (proto.tag == KRNTagLogical) {
      uint8_t *b = nullptr;
      rc = KRN_PushLogicalArray(ctx, nd, dims, &b);
      p = b;
    } else {
      rc = KRN_PushIntArray(ctx, nd, dims, proto.elsize, proto.isUnsigned, &p);
    }
    break;
  }
  if (re) *re = static_cast<uint8_t *>(p);
  return rc;
}

int32_t readArraySize(KRNContext *ctx, int32_t depth, int32_t *ndims, int32_t dims[kMaxDims],
                      int32_t *numel) {
  int32_t nd = 0;
  if (KRN_GetArraySize(ctx, depth, &nd, nullptr, nullptr) != KRNOk) return KRNErrWrongType;
  if (nd > kMaxDims) return KRNErrOutOfRangeArg;
  KRN_GetArraySize(ctx, depth, ndims, dims, numel);
  return KRNOk;
}

void arrayAlongDim(int32_t ndims, const int32_t *dims, int32_t *dim, int64_t out[3]) {
  if (*dim < 0) {
    int32_t chosen = 0;
    for (int32_t i = 0; i < ndims; ++i)
      if (dims[i] >= 2) {
        chosen = i;
        break;
      }
    *dim = chosen;
  }
  // Storage positions: 0 is dimension 2 (fastest), 1 is dimension 1, then 3, 4, ...
  auto sizeAtPosition = [&](int32_t s) -> int64_t {
    const int32_t i = s == 0 ? 1 : s == 1 ? 0 : s;
    if (i >= ndims) return 1;
    return dims[i] < 0 ? 0 : dims[i];
  };
  const int32_t s = *dim == 0 ? 1 : *dim == 1 ? 0 : *dim;
  int64_t inner = 1, outer = 1;
  for (int32_t p = 0; p < s && p < ndims; ++p) inner *= sizeAtPosition(p);
  for (int32_t p = s + 1; p < ndims; ++p) outer *= sizeAtPosition(p);
  out[0] = outer;
  out[1] = inner;
  out[2] = s < ndims ? sizeAtPosition(s) : 1;
}

int64_t subscriptToIndex(int32_t ndims, const int32_t *dims, int32_t nsubs, const int64_t *subs) {
  if (nsubs <= 0) return 0;
  if (nsubs == 1) return subs[0];
  // Unsigned arithmetic: subscripts are not compared with the size, so absurd ones must wrap
  // rather than overflow; sensible ones come out exact.
  auto size = [&](int32_t j) -> uint64_t {
    return static_cast<uint64_t>(static_cast<int64_t>(j < ndims ? dims[j] : 1));
  };
  auto u = [](int64_t x) { return static_cast<uint64_t>(x); };
  uint64_t page = 0;
  for (int32_t j = nsubs - 1; j >= 2; --j) page = page * size(j) + u(subs[j]);
  const uint64_t columns = ndims < 2 ? 1 : size(1);
  return static_cast<int64_t>((page * size(0) + u(subs[0])) * columns + u(subs[1]));
}

void indexToSubscript(int32_t ndims, const int32_t *dims, int64_t offset, int64_t *subs) {
  if (ndims < 1) return;
  if (ndims == 1) {
    subs[0] = offset;
    return;
  }
  subs[1] = offset % dims[1];
  int64_t q = offset / dims[1];
  subs[0] = q % dims[0];
  q /= dims[0];
  for (int32_t k = 2; k < ndims; ++k) {
    subs[k] = q % dims[k];
    q /= dims[k];
  }
}

// ---- Joining arrays ------------------------------------------------------------------------------

namespace {

bool sameClass(const NumericArray &a, const NumericArray &target) {
  if (a.klass != target.klass) return false;
  return a.klass != ArrayClass::Integer || a.elsize == target.elsize;
}

// Walks k consecutive values from the deepest (depth first) upward, keeping the unit where the
// current value's data starts, so that a walk over many operands stays linear.
struct ValueWalk {
  KRNContext *ctx;
  int32_t depth;
  uint64_t unit;
  ValueWalk(KRNContext *c, int32_t first) : ctx(c), depth(first), unit(dataStartAt(c, first)) {}
  const uint32_t *desc() const { return descriptorAt(ctx, depth); }
  uint8_t *data() const { return reinterpret_cast<uint8_t *>(ctx->dataBase + unit); }
  int32_t read(NumericArray *a) const { return readNumericArrayAt(desc(), data(), a); }
  void next() {
    unit += desc()[1];
    --depth;
  }
};

// Converts every value above the first of the k top values to the first one's class: double
// and single by `KRN_NumToFloat`, integer classes (char and logical included) by `KRN_NumToInt`
// without range check. Values of the same class, or integers of the same element size, stay.
int32_t unifyWithFirst(KRNContext *ctx, int32_t k, NumericArray *first) {
  int32_t rc = readNumericArray(ctx, k - 1, first);
  if (rc != KRNOk) return rc;
  const NumericArray target = *first;
  ValueWalk walk(ctx, k - 1);
  for (walk.next(); walk.depth >= 0; walk.next()) {
    NumericArray v;
    rc = walk.read(&v);
    if (rc != KRNOk) return rc;
    if (sameClass(v, target)) continue;
    const int32_t depth = walk.depth;
    if (target.klass == ArrayClass::Integer)
      rc = KRN_NumToInt(ctx, depth, static_cast<int32_t>(target.elsize), target.isUnsigned, false);
    else
      rc = KRN_NumToFloat(ctx, depth, target.klass == ArrayClass::Single, nullptr);
    if (rc != KRNOk) return rc;
    walk.unit = dataStartAt(ctx, depth); // the converted value may have changed size
  }
  return readNumericArray(ctx, k - 1, first);
}

struct JoinedSize {
  bool any;     // some value has elements
  bool complex;
  int32_t ndims;
  int32_t dims[kMaxDims];
};

// The result size of joining the k top values along d: empty values take no part; the first
// non-empty one gives the start, padded with 1s to d + 1 dims; every other dimension must agree.
int32_t joinedSize(KRNContext *ctx, int32_t k, int32_t d, JoinedSize *out) {
  out->any = false;
  out->complex = false;
  int64_t along = 0;
  for (ValueWalk walk(ctx, k - 1); walk.depth >= 0; walk.next()) {
    NumericArray v;
    int32_t rc = walk.read(&v);
    if (rc != KRNOk) return rc;
    out->complex = out->complex || v.complex;
    if (v.numel == 0) continue;
    const int64_t len = d < v.ndims ? v.dims[d] : 1;
    if (!out->any) {
      out->any = true;
      out->ndims = v.ndims > d + 1 ? v.ndims : d + 1;
      for (int32_t i = 0; i < out->ndims; ++i) out->dims[i] = i < v.ndims ? v.dims[i] : 1;
      along = len;
      continue;
    }
    if (v.ndims > out->ndims) return KRNErrIncompatibleSize;
    for (int32_t i = 0; i < out->ndims; ++i) {
      const int32_t vi = i < v.ndims ? v.dims[i] : 1;
      if (i != d && vi != out->dims[i]) return KRNErrIncompatibleSize;
    }
    along += len;
    if (along > INT32_MAX) return KRNErrObjectTooLarge;
  }
  if (out->any) out->dims[d] = static_cast<int32_t>(along);
  return KRNOk;
}

} // namespace

int32_t catArrays(KRNContext *ctx, int32_t k, int32_t d) {
  NumericArray first;
  int32_t rc = unifyWithFirst(ctx, k, &first);
  if (rc != KRNOk) return rc;
  JoinedSize size;
  rc = joinedSize(ctx, k, d, &size);
  if (rc != KRNOk) return rc;
  uint8_t *re = nullptr, *im = nullptr;
  const int32_t empty[2] = {0, 0};
  if (!size.any) {
    rc = pushArrayLike(ctx, first, 2, empty, false, &re, &im);
    if (rc != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, k);
    return KRNOk;
  }
  rc = pushArrayLike(ctx, first, size.ndims, size.dims, size.complex, &re, &im);
  if (rc != KRNOk) return rc;
  int32_t dim = d;
  int64_t layout[3];
  arrayAlongDim(size.ndims, size.dims, &dim, layout);
  const size_t es = first.elsize;
  const size_t outer = static_cast<size_t>(layout[0]), stride = static_cast<size_t>(layout[1]);
  const size_t total = static_cast<size_t>(layout[2]);
  size_t position = 0;
  // The values now lie at depths k .. 1, the first deepest.
  for (ValueWalk walk(ctx, k); walk.depth >= 1; walk.next()) {
    NumericArray v;
    walk.read(&v);
    if (v.numel == 0) continue;
    const size_t len = static_cast<size_t>(d < v.ndims ? v.dims[d] : 1);
    const size_t chunk = len * stride * es;
    assert(static_cast<uint64_t>(outer) * len * stride == v.numel);
    for (size_t o = 0; o < outer; ++o) {
      const size_t to = ((o * total + position) * stride) * es;
      std::memcpy(re + to, v.re + o * chunk, chunk);
      if (im == nullptr) continue;
      if (v.im)
        std::memcpy(im + to, v.im + o * chunk, chunk);
      else
        std::memset(im + to, 0, chunk);
    }
    position += len;
  }
  KRN_RemoveObjects(ctx, 1, k);
  return KRNOk;
}

int32_t readDoubleArray(KRNContext *ctx, int32_t depth, NumericArray *x) {
  const int32_t rc = readNumericArray(ctx, depth, x);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  return x->klass == ArrayClass::Double ? KRNOk : KRNErrWrongArgTypes;
}

int32_t topDoublePlanes(KRNContext *ctx, Planes *p) {
  p->re = p->im = nullptr;
  p->n = 0;
  const int32_t rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &p->n, &p->re, &p->im);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

} // namespace krnarray
