// Array rearrangement: `fliplr`, `flipud`, `flipdim` (`MS_fliplr`, `MS_flipdim`), `rot90`,
// `tril` / `triu` (`MS_tri`), `diag`, `repmat`, `ndgrid` and `meshgrid` (`MS_ndgrid`).
//
// Owns no memory. Flips and triangles change the argument where it lies; the others push the
// result above their arguments and remove the arguments afterwards. Lists, cell arrays, structs
// and struct arrays are flipped, rotated and tiled through their int32 element-offset arrays
// and rebuilt from them. Results keep the argument's class (element size, signedness, char and
// logical tags). At most 16 dimensions everywhere.
#include <cassert>
#include <cstring>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"

using namespace krn;
using namespace krnarray;

namespace {

// Lists, structs, cell arrays and struct arrays (objects excluded).
bool isOffsetKind(const uint32_t *desc) {
  return isListFamily(desc[0]) && desc[2] <= KRNListStructArray;
}

bool isPlainList(const uint32_t *desc) { return isListFamily(desc[0]) && desc[2] == KRNListPlain; }

// Replaces the offset array on top and the list-family value below it by the value rebuilt
// from the offsets (elements copied from the source).
int32_t rebuildFromOffsets(KRNContext *ctx) {
  int32_t rc = pushFromElementOffsets(ctx, 1, 0, -1);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

// ---- flips ------------------------------------------------------------------------------------

template <typename T>
void reverseSlices(uint8_t *plane, const int64_t layout[3]) {
  T *p = reinterpret_cast<T *>(plane);
  const int64_t outer = layout[0], stride = layout[1], len = layout[2];
  for (int64_t o = 0; o < outer; ++o) {
    T *block = p + o * len * stride;
    for (int64_t s = 0; s < stride; ++s)
      for (int64_t i = 0, j = len - 1; i < j; ++i, --j) {
        const T t = block[i * stride + s];
        block[i * stride + s] = block[j * stride + s];
        block[j * stride + s] = t;
      }
  }
}

void reversePlane(uint8_t *plane, uint32_t elsize, const int64_t layout[3]) {
  switch (elsize) {
  case 1: reverseSlices<uint8_t>(plane, layout); break;
  case 2: reverseSlices<uint16_t>(plane, layout); break;
  case 4: reverseSlices<uint32_t>(plane, layout); break;
  default: reverseSlices<uint64_t>(plane, layout); break;
  }
}

// Reverses the numeric, char or logical array on top along the 0-based dimension d, in place.
int32_t flipTop(KRNContext *ctx, int32_t d) {
  NumericArray x;
  int32_t rc = readNumericArray(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  int64_t layout[3];
  arrayAlongDim(x.ndims, x.dims, &d, layout);
  if (layout[2] <= 1 || x.numel == 0) return KRNOk;
  reversePlane(x.re, x.elsize, layout);
  if (x.im) reversePlane(x.im, x.elsize, layout);
  return KRNOk;
}

// The length of the list-family value on top along the 0-based dimension d.
int64_t lengthAlong(KRNContext *ctx, int32_t d) {
  int32_t nd = 0, numel = 0;
  int32_t dims[kMaxDims] = {};
  if (readArraySize(ctx, 0, &nd, dims, &numel) != KRNOk) return 0;
  if (nd < 2) nd = 2;
  return d < nd ? dims[d] : 1;
}

// fliplr of a plain list: its elements in reverse order, names travelling with them.
int32_t reverseList(KRNContext *ctx) {
  const uint32_t *d = descriptorAt(ctx, 0);
  const uint32_t flags = d[0], units = d[1], aux = d[2];
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  if (dataExceeds(ctx, units)) return KRNErrDataOverflow;
  const uint8_t *src = dataAt(ctx, 0);
  uint8_t *dst = dataTopAddress(ctx);
  for (uint64_t pos = 0; pos + 2 <= units;) {
    const uint64_t n = elementUnits(src, pos);
    std::memcpy(dst + 8 * (units - pos - n), src + 8 * pos, 8 * static_cast<size_t>(n));
    pos += n;
  }
  pushDescriptor(ctx, flags, units, aux);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// ---- rot90 ------------------------------------------------------------------------------------

template <typename T>
void rotatePages(const uint8_t *srcBytes, uint8_t *dstBytes, int64_t m, int64_t n, int64_t pages,
                 int32_t q) {
  const T *src = reinterpret_cast<const T *>(srcBytes);
  T *dst = reinterpret_cast<T *>(dstBytes);
  const int64_t page = m * n;
  for (int64_t p = 0; p < pages; ++p, src += page, dst += page)
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < n; ++j) {
        const T v = src[i * n + j];
        if (q == 1)
          dst[(n - 1 - j) * m + i] = v; // n rows, m columns
        else if (q == 2)
          dst[(m - 1 - i) * n + (n - 1 - j)] = v;
        else
          dst[j * m + (m - 1 - i)] = v;
      }
}

void rotatePlane(const uint8_t *src, uint8_t *dst, uint32_t elsize, int64_t m, int64_t n,
                 int64_t pages, int32_t q) {
  switch (elsize) {
  case 1: rotatePages<uint8_t>(src, dst, m, n, pages, q); break;
  case 2: rotatePages<uint16_t>(src, dst, m, n, pages, q); break;
  case 4: rotatePages<uint32_t>(src, dst, m, n, pages, q); break;
  default: rotatePages<uint64_t>(src, dst, m, n, pages, q); break;
  }
}

// Replaces the array on top by its rotation by q quarter turns (1 to 3).
int32_t rotateTop(KRNContext *ctx, int32_t q) {
  NumericArray x;
  int32_t rc = readNumericArray(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  int32_t rdims[kMaxDims];
  for (int32_t i = 0; i < x.ndims; ++i) rdims[i] = x.dims[i];
  if (q != 2) {
    rdims[0] = x.dims[1];
    rdims[1] = x.dims[0];
  }
  uint8_t *re = nullptr, *im = nullptr;
  rc = pushArrayLike(ctx, x, x.ndims, rdims, x.complex, &re, &im);
  if (rc != KRNOk) return rc;
  const int64_t m = x.dims[0], n = x.dims[1];
  const int64_t pages = x.numel / (m * n);
  assert(pages * m * n == x.numel);
  rotatePlane(x.re, re, x.elsize, m, n, pages, q);
  if (x.im && im) rotatePlane(x.im, im, x.elsize, m, n, pages, q);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// ---- tril and triu ------------------------------------------------------------------------------

template <typename T>
void clearTriangle(uint8_t *plane, int64_t m, int64_t n, int64_t k, bool lower) {
  T *p = reinterpret_cast<T *>(plane);
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j)
      if (lower ? j > i + k : j < i + k) p[i * n + j] = T(0);
}

void clearTrianglePlane(uint8_t *plane, uint32_t elsize, int64_t m, int64_t n, int64_t k, bool lower) {
  switch (elsize) {
  case 1: clearTriangle<uint8_t>(plane, m, n, k, lower); break;
  case 2: clearTriangle<uint16_t>(plane, m, n, k, lower); break;
  case 4: clearTriangle<uint32_t>(plane, m, n, k, lower); break; // float 0 is all zero bits too
  default: clearTriangle<uint64_t>(plane, m, n, k, lower); break;
  }
}

// ---- repmat -------------------------------------------------------------------------------------

// Reads the repetition arguments above x (nargin 2 or 3) and pops them: 44 for non-double
// values, the `KRN_PopInt` codes for m and n, 103 for a vector of 0 or more than 16 elements.
int32_t popRepetitions(KRNContext *ctx, int32_t nargin, int32_t *reps, int32_t *count) {
  for (int32_t depth = 0; depth < nargin - 1; ++depth)
    if (!isPlainDouble(descriptorAt(ctx, depth)[0])) return KRNErrWrongArgTypes;
  if (nargin == 3) {
    int32_t rc = KRN_PopInt(ctx, &reps[1]);
    if (rc == KRNOk) rc = KRN_PopInt(ctx, &reps[0]);
    *count = 2;
    return rc;
  }
  int32_t rows = 0, cols = 0;
  double *re = nullptr;
  int32_t rc = KRN_PopMatrix(ctx, &rows, &cols, &re, nullptr);
  if (rc != KRNOk) return rc;
  const int64_t c = static_cast<int64_t>(rows) * cols;
  if (c == 0 || c > kMaxDims) return KRNErrOutOfRangeArg;
  if (c == 1) {
    reps[0] = reps[1] = saturatingTruncToInt32(re[0]);
    *count = 2;
    return KRNOk;
  }
  for (int64_t i = 0; i < c; ++i) reps[i] = saturatingTruncToInt32(re[i]);
  *count = static_cast<int32_t>(c);
  return KRNOk;
}

// Tiles one plane of `total` elements whose first `numel` elements (x's, in x's shape cur) are
// already at its end: dimension by dimension, the current block at the end of the storage is
// spread into the larger block that again ends there. Every destination lies at or before the
// source elements still to be read (a whole chunk apart, or on them), so no scratch is needed.
void tilePlane(uint8_t *plane, size_t es, uint64_t total, int32_t ndims, int32_t *cur,
               const int32_t *reps, int32_t count) {
  uint64_t size = 1;
  for (int32_t i = 0; i < ndims; ++i) size *= static_cast<uint64_t>(cur[i]);
  for (int32_t d = 0; d < count; ++d) {
    const int64_t r = reps[d];
    if (r == 1) continue;
    int32_t dim = d;
    int64_t layout[3];
    arrayAlongDim(ndims, cur, &dim, layout);
    assert(static_cast<uint64_t>(layout[0] * layout[1] * layout[2]) == size);
    const size_t chunk = static_cast<size_t>(layout[1] * layout[2]) * es;
    const uint64_t newSize = size * static_cast<uint64_t>(r);
    uint8_t *from = plane + (total - size) * es;
    uint8_t *to = plane + (total - newSize) * es;
    for (int64_t o = 0; o < layout[0]; ++o)
      for (int64_t k = 0; k < r; ++k)
        std::memmove(to + static_cast<size_t>(o * r + k) * chunk, from + static_cast<size_t>(o) * chunk, chunk);
    cur[d] = static_cast<int32_t>(cur[d] * r);
    size = newSize;
  }
}

// Tiles the array on top by the repetitions (all at least 1).
int32_t tileTop(KRNContext *ctx, const int32_t *reps, int32_t count) {
  NumericArray x;
  int32_t rc = readNumericArray(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  const int32_t nd = x.ndims > count ? x.ndims : count;
  int32_t rdims[kMaxDims], cur[kMaxDims];
  for (int32_t i = 0; i < nd; ++i) {
    const int64_t d = i < x.ndims ? x.dims[i] : 1;
    const int64_t r = i < count ? reps[i] : 1;
    if (d * r > INT32_MAX) return KRNErrObjectTooLarge;
    rdims[i] = static_cast<int32_t>(d * r);
    cur[i] = static_cast<int32_t>(d);
  }
  int32_t pushed = nd;
  while (pushed > 2 && rdims[pushed - 1] == 1) --pushed;
  uint8_t *re = nullptr, *im = nullptr;
  rc = pushArrayLike(ctx, x, pushed, rdims, x.complex, &re, &im);
  if (rc != KRNOk) return rc;
  uint64_t total = 1;
  for (int32_t i = 0; i < nd; ++i) total *= static_cast<uint64_t>(rdims[i]);
  if (total > 0) {
    const size_t es = x.elsize;
    int32_t work[kMaxDims];
    for (int plane = 0; plane < (im ? 2 : 1); ++plane) {
      uint8_t *p = plane ? im : re;
      const uint8_t *src = plane ? x.im : x.re;
      if (src)
        std::memcpy(p + (total - x.numel) * es, src, x.numel * es);
      else
        std::memset(p + (total - x.numel) * es, 0, x.numel * es);
      std::memcpy(work, cur, sizeof(int32_t) * static_cast<size_t>(nd));
      tilePlane(p, es, total, nd, work, reps, count);
    }
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// Replaces x on top by the empty value of its class (an empty struct or list for list kinds).
int32_t replaceByEmpty(KRNContext *ctx) {
  const uint32_t *d = descriptorAt(ctx, 0);
  int32_t rc = KRNOk;
  if (isListFamily(d[0])) {
    const bool structs = d[2] == KRNListStruct || d[2] == KRNListStructArray;
    rc = structs ? KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0)
                 : KRN_MakeList(ctx, 0, false, nullptr, 0);
  } else {
    NumericArray x;
    rc = readNumericArray(ctx, 0, &x);
    if (rc != KRNOk) return rc;
    const int32_t empty[2] = {0, 0};
    rc = pushArrayLike(ctx, x, 2, empty, false, nullptr, nullptr);
  }
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

} // namespace

// ---- Bodies -------------------------------------------------------------------------------------

int32_t MS_flipdim(KRNContext *ctx, KRNNativeSelector dim) {
  const int32_t nargs = dim == 0 ? 2 : 1;
  if (KRN_CheckArgTypes(ctx, nargs, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  const uint32_t *xd = descriptorAt(ctx, nargs - 1);
  const bool listFamily = isOffsetKind(xd);
  if (!listFamily && !isNumericValue(ctx, nargs - 1)) return KRNErrWrongType;
  int32_t d = dim - 1;
  if (dim == 0) {
    int32_t k = 0;
    int32_t rc = KRN_PopInt(ctx, &k);
    if (rc != KRNOk) return rc;
    if (k < 1) return KRNErrBadDim;
    d = k - 1;
  }
  if (!listFamily) return flipTop(ctx, d);
  if (lengthAlong(ctx, d) <= 1) return KRNOk;
  int32_t rc = pushElementOffsets(ctx, 0, false);
  if (rc == KRNOk) rc = flipTop(ctx, d);
  if (rc != KRNOk) return rc;
  return rebuildFromOffsets(ctx);
}

int32_t MS_fliplr(KRNContext *ctx) {
  if (isPlainList(descriptorAt(ctx, 0))) return reverseList(ctx);
  return MS_flipdim(ctx, 2);
}

int32_t MS_tri(KRNContext *ctx, KRNNativeSelector letter, int32_t nargin) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  int32_t k = 0;
  if (nargin == 2) {
    int32_t rc = KRN_PopInt(ctx, &k);
    if (rc != KRNOk) return rc;
  }
  const uint32_t *d = descriptorAt(ctx, 0);
  if (!isNumericValue(ctx, 0)) return KRNErrWrongArgTypes;
  NumericArray x;
  int32_t rc = readNumericArray(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  if (x.klass == ArrayClass::Double && !isPlainDouble(d[0])) return KRNErrWrongArgTypes; // n-D
  if (x.ndims > 2) return KRNErrBadDim;
  if (x.numel == 0) return KRNOk;
  const bool lower = letter == 'l';
  clearTrianglePlane(x.re, x.elsize, x.dims[0], x.dims[1], k, lower);
  if (x.im) clearTrianglePlane(x.im, x.elsize, x.dims[0], x.dims[1], k, lower);
  return KRNOk;
}

int32_t MS_rot90(KRNContext *ctx, int32_t nargin) {
  const int32_t xDepth = nargin - 1;
  const bool listFamily = isOffsetKind(descriptorAt(ctx, xDepth));
  if (!listFamily && !isNumericValue(ctx, xDepth)) return KRNErrWrongArgTypes;
  int32_t nd = 0, numel = 0;
  int32_t dims[kMaxDims] = {};
  int32_t rc = readArraySize(ctx, xDepth, &nd, dims, &numel);
  if (rc != KRNOk) return rc;
  int32_t q = 1;
  if (numel == 0) {
    if (nargin == 2) KRN_RemoveObjects(ctx, 0, 1);
    return KRNOk;
  }
  if (nargin == 2) {
    int32_t k = 0;
    rc = KRN_PopInt(ctx, &k);
    if (rc != KRNOk) return rc;
    q = static_cast<int32_t>(static_cast<uint32_t>(k) & 3u);
  }
  if (q == 0) return KRNOk;
  if (!listFamily) return rotateTop(ctx, q);
  rc = pushElementOffsets(ctx, 0, false);
  if (rc == KRNOk) rc = rotateTop(ctx, q);
  if (rc != KRNOk) return rc;
  return rebuildFromOffsets(ctx);
}

int32_t MS_diag(KRNContext *ctx, int32_t nargin) {
  if (KRN_CheckArgTypes(ctx, nargin, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  int32_t k = 0;
  if (nargin == 2) {
    int32_t rc = KRN_PopInt(ctx, &k);
    if (rc != KRNOk) return rc;
  }
  NumericArray x;
  int32_t rc = readNumericArray(ctx, 0, &x);
  if (rc != KRNOk) return rc == KRNErrOutOfRangeArg ? KRNErrBadDim : rc;
  if (x.numel == 0) return KRNOk;
  if (x.ndims > 2) return KRNErrBadDim;
  const int64_t m = x.dims[0], n = x.dims[1], kk = k;
  const size_t es = x.elsize;
  uint8_t *re = nullptr, *im = nullptr;
  if (m == 1 || n == 1) {
    const int64_t size = static_cast<int64_t>(x.numel) + (kk < 0 ? -kk : kk);
    if (size > INT32_MAX) return KRNErrObjectTooLarge;
    const int32_t dims[2] = {static_cast<int32_t>(size), static_cast<int32_t>(size)};
    rc = pushArrayLike(ctx, x, 2, dims, x.complex, &re, &im);
    if (rc != KRNOk) return rc;
    const size_t bytes = static_cast<size_t>(size) * static_cast<size_t>(size) * es;
    std::memset(re, 0, bytes);
    if (im) std::memset(im, 0, bytes);
    for (int64_t t = 0; t < x.numel; ++t) {
      const int64_t row = kk >= 1 ? t : t - kk, col = kk >= 1 ? t + kk : t;
      const size_t at = static_cast<size_t>(row * size + col) * es;
      std::memcpy(re + at, x.re + t * es, es);
      if (im) std::memcpy(im + at, x.im + t * es, es);
    }
  } else {
    int64_t len = 0;
    if (kk < n && -kk < m) len = kk <= 0 ? (m + kk < n ? m + kk : n) : (n - kk < m ? n - kk : m);
    const int32_t dims[2] = {static_cast<int32_t>(len), 1};
    rc = pushArrayLike(ctx, x, 2, dims, x.complex, &re, &im);
    if (rc != KRNOk) return rc;
    for (int64_t t = 0; t < len; ++t) {
      const int64_t row = kk <= 0 ? t - kk : t, col = kk <= 0 ? t : t + kk;
      const size_t from = static_cast<size_t>(row * n + col) * es;
      std::memcpy(re + t * es, x.re + from, es);
      if (im) std::memcpy(im + t * es, x.im + from, es);
    }
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t MS_repmat(KRNContext *ctx, int32_t nargin) {
  const int32_t xDepth = nargin - 1;
  const bool listFamily = isOffsetKind(descriptorAt(ctx, xDepth));
  if (!listFamily && !isNumericValue(ctx, xDepth)) return KRNErrWrongArgTypes;
  int32_t reps[kMaxDims] = {};
  int32_t count = 0;
  int32_t rc = popRepetitions(ctx, nargin, reps, &count);
  if (rc != KRNOk) return rc;
  for (int32_t i = 0; i < count; ++i)
    if (reps[i] < 1) return replaceByEmpty(ctx);
  if (!listFamily) return tileTop(ctx, reps, count);
  rc = pushElementOffsets(ctx, 0, false);
  if (rc == KRNOk) rc = tileTop(ctx, reps, count);
  if (rc != KRNOk) return rc;
  return rebuildFromOffsets(ctx);
}

int32_t MS_ndgrid(KRNContext *ctx, int32_t nargin, int32_t nargout, KRNNativeSelector meshgrid) {
  if (nargout < 1) nargout = 1;
  if (nargin > kMaxDims || nargout > kMaxDims) return KRNErrOutOfRangeArg;
  if (meshgrid && nargin == 2) KRN_RollObjectsN(ctx, 2, 1); // meshgrid(x, y) is ndgrid(y, x)
  const int32_t grids = meshgrid ? 2 : nargout;
  int32_t counts[kMaxDims] = {};
  for (int32_t j = 0; j < nargin; ++j)
    if (KRN_GetArraySize(ctx, nargin - 1 - j, nullptr, nullptr, &counts[j]) != KRNOk)
      return KRNErrWrongArgTypes;
  int32_t n = nargin;
  if (nargin == 1 && (meshgrid || nargout >= 2)) {
    for (; n < grids; ++n) {
      int32_t rc = KRN_PickObjects(ctx, 0, 1);
      if (rc != KRNOk) return rc;
      counts[n] = counts[0];
    }
  } else if (nargout > nargin) {
    return KRNErrTooManyArgout;
  }
  for (int32_t g = 0; g < grids; ++g) {
    KRN_RollObjectsN(ctx, n, 1); // the earliest remaining input comes to the top
    int32_t dims[kMaxDims];
    for (int32_t j = 0; j < n; ++j) dims[j] = j == g ? counts[g] : 1;
    int32_t rc = KRN_ReshapeArray(ctx, n, dims);
    if (rc != KRNOk) return rc;
    double *re = nullptr;
    rc = KRN_PushMatrix(ctx, 1, n, &re, nullptr);
    if (rc != KRNOk) return rc;
    for (int32_t j = 0; j < n; ++j) re[j] = j == g ? 1.0 : counts[j];
    rc = MS_repmat(ctx, 2);
    if (rc != KRNOk) return rc;
  }
  if (meshgrid && nargout == 2) KRN_RollObjectsN(ctx, 2, 1);
  KRN_RemoveObjects(ctx, nargout, n - nargout);
  if (nargout > 1) KRN_SwapObjects(ctx, nargout);
  return KRNOk;
}
