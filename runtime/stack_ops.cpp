// Reordering values on the value stack (roll, remove, swap, pick), scratch storage above the
// data top, and the transpose of two-dimensional arrays.
//
// Descriptors and data always move together, so the depth rule (the value at depth k has its
// data right below the data of the values above it) holds after every operation. Rolling and
// swapping work in place with O(1) extra memory, so they work on a nearly full data stack, in
// sequential passes over the values' data.
#include <algorithm>
#include <cstring>

#include "runtime/value_stack.h"

using namespace krn;

namespace {

// Rotates n elements left by s positions (element s comes first) by three reversals: two
// sequential passes over the elements, however large, with no extra memory.
template <typename T> void rotateLeft(T *w, uint64_t n, uint64_t s) {
  if (n == 0 || s % n == 0) return;
  s %= n;
  std::reverse(w, w + s);
  std::reverse(w + s, w + n);
  std::reverse(w, w + n);
}

} // namespace

void KRN_RollObjectsN(KRNContext *ctx, int32_t n, int32_t k) {
  if (k < 1 || k >= n) return;
  const uint64_t top = unitsOfTop(ctx, n - k); // T: the values that go down
  const uint64_t all = unitsOfTop(ctx, n);     // A
  if (all > top && top > 0)
    rotateLeft(ctx->dataBase + (ctx->dataTop - all), all, all - top);
  rotateLeft(ctx->descBase + (ctx->descTop - 3 * static_cast<uint32_t>(n)), 3 * static_cast<uint64_t>(n),
             3 * static_cast<uint64_t>(k));
}

void KRN_RemoveObjects(KRNContext *ctx, int32_t keep, int32_t n) {
  if (n < 1) return;
  const uint64_t kept = unitsOfTop(ctx, keep);
  const uint64_t removed = unitsOfTop(ctx, keep + n) - kept;
  uint64_t *keptData = ctx->dataBase + (ctx->dataTop - kept);
  if (removed > 0) std::memmove(keptData - removed, keptData, 8 * kept);
  ctx->dataTop -= static_cast<uint32_t>(removed);
  uint32_t *keptDesc = ctx->descBase + ctx->descTop - 3 * static_cast<uint32_t>(keep);
  std::memmove(keptDesc - 3 * n, keptDesc, 12 * static_cast<size_t>(keep));
  ctx->descTop -= 3 * static_cast<uint32_t>(n);
}

// Reverses the order of the n top values in time linear in their size: the whole run of data
// is reversed and then each value's own units back, and likewise the descriptors (three words
// each).
void KRN_SwapObjects(KRNContext *ctx, int32_t n) {
  if (n < 2) return;
  const uint32_t words = 3 * static_cast<uint32_t>(n);
  uint32_t *desc = ctx->descBase + (ctx->descTop - words);
  const uint64_t all = unitsOfTop(ctx, n);
  uint64_t *data = ctx->dataBase + (ctx->dataTop - all);
  std::reverse(data, data + all);
  std::reverse(desc, desc + words);
  uint64_t at = 0;
  for (uint32_t *d = desc; d < desc + words; d += 3) {
    std::reverse(d, d + 3);
    std::reverse(data + at, data + at + d[1]);
    at += d[1];
  }
}

int32_t KRN_PickObjects(KRNContext *ctx, int32_t k, int32_t n) {
  if (n <= 0) return KRNOk;
  if (static_cast<uint64_t>(ctx->descTop) + 3 * static_cast<uint64_t>(n) > ctx->descCapacity)
    return KRNErrStackOverflow;
  const uint64_t above = unitsOfTop(ctx, k);
  const uint64_t units = unitsOfTop(ctx, k + n) - above;
  if (dataExceeds(ctx, units)) return KRNErrDataOverflow;
  std::memmove(ctx->dataBase + ctx->dataTop, ctx->dataBase + (ctx->dataTop - above - units),
               8 * units);
  ctx->dataTop += static_cast<uint32_t>(units);
  const uint32_t *src = ctx->descBase + ctx->descTop - 3 * static_cast<uint32_t>(k + n);
  std::memmove(ctx->descBase + ctx->descTop, src, 12 * static_cast<size_t>(n));
  ctx->descTop += 3 * static_cast<uint32_t>(n);
  return KRNOk;
}

int32_t KRN_GetTemporaryStorage(KRNContext *ctx, int32_t n, void **ptr) {
  if (n < 0 || dataExceeds(ctx, static_cast<uint64_t>(n))) return KRNErrDataOverflow;
  if (ptr) *ptr = ctx->dataBase + (ctx->dataCapacity - static_cast<uint32_t>(n));
  return KRNOk;
}

void KRN_GetAllTemporaryStorage(KRNContext *ctx, uint32_t *nbytes, void **ptr) {
  if (nbytes) *nbytes = 8 * (ctx->dataCapacity - ctx->dataTop);
  if (ptr) *ptr = dataTopAddress(ctx);
}

namespace {

int32_t transposePlain(KRNContext *ctx) {
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  KRN_GetMatrix(ctx, 0, &m, &n, &re, &im);
  if (m == 1 || n == 1) {
    descriptorAt(ctx, 0)[2] = static_cast<uint32_t>(m);
    return KRNOk;
  }
  if (m == 0) return KRNOk;
  const bool complex = im != nullptr;
  int32_t rc = KRNPushZeros(ctx, n, m, complex);
  if (rc != KRNOk) return rc;
  KRN_GetMatrix(ctx, 1, nullptr, nullptr, &re, &im);
  double *dre = nullptr, *dim = nullptr;
  KRN_GetMatrix(ctx, 0, nullptr, nullptr, &dre, &dim);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      dre[static_cast<size_t>(j) * m + i] = re[static_cast<size_t>(i) * n + j];
      if (complex) dim[static_cast<size_t>(j) * m + i] = im[static_cast<size_t>(i) * n + j];
    }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// Pushes an n x m array of the same kind as the typed array below (tag, code, signedness).
int32_t pushTransposedShell(KRNContext *ctx, uint32_t tag, uint32_t code, int32_t rows,
                            int32_t cols, uint8_t **elements) {
  const int32_t dims[2] = {rows, cols};
  void *p = nullptr;
  int32_t rc;
  if (tag == KRNTagChar || tag == KRNTagLogical) {
    rc = KRN_PushIntArray(ctx, 2, dims, tag == KRNTagChar ? 2 : 1, true, &p);
    if (rc == KRNOk) descriptorAt(ctx, 0)[2] = tag;
  } else if (code == KRNElSingle || code == KRNElSingleComplex) {
    float *re = nullptr, *im = nullptr;
    rc = KRN_PushSingleArray(ctx, 2, dims, &re, code == KRNElSingleComplex ? &im : nullptr);
    p = re;
  } else {
    rc = KRN_PushIntArray(ctx, 2, dims, code & 0x7f, code > 128, &p);
  }
  *elements = static_cast<uint8_t *>(p);
  return rc;
}

int32_t transposeTyped(KRNContext *ctx) {
  const uint32_t tag = auxAt(ctx, 0);
  uint8_t *data = dataAt(ctx, 0);
  const uint32_t code = typedHeader(data)[0];
  int32_t dims[2];
  size_t elsize;
  int32_t ndims = 0;
  if (isIntegerCode(code)) {
    int32_t es = 0;
    if (typedHeader(data)[1] > 2) return KRNErrNonMatrix;
    KRN_GetIntArray(ctx, 0, &ndims, dims, nullptr, &es, nullptr, nullptr);
    elsize = static_cast<size_t>(es);
  } else if (code == KRNElSingle || code == KRNElSingleComplex) {
    if (typedHeader(data)[1] > 2) return KRNErrNonMatrix;
    KRN_GetSingleArray(ctx, 0, &ndims, dims, nullptr, nullptr, nullptr);
    elsize = 4;
  } else {
    return KRNErrNonMatrix;
  }
  const int32_t m = dims[0], n = dims[1];
  if (m > 1 && n > 1) {
    uint8_t *dst = nullptr;
    int32_t rc = pushTransposedShell(ctx, tag, code, n, m, &dst);
    if (rc != KRNOk) return rc;
    const uint8_t *src = typedElements(dataAt(ctx, 1));
    const size_t planeElems = static_cast<size_t>(m) * n;
    const int planes = code == KRNElSingleComplex ? 2 : 1;
    for (int p = 0; p < planes; ++p) {
      const uint8_t *s = src + p * planeElems * elsize;
      uint8_t *t = dst + p * planeElems * elsize;
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
          std::memcpy(t + (static_cast<size_t>(j) * m + i) * elsize,
                      s + (static_cast<size_t>(i) * n + j) * elsize, elsize);
    }
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  uint32_t *h = typedHeader(data);
  h[2] = static_cast<uint32_t>(n);
  h[3] = static_cast<uint32_t>(m);
  return KRNOk;
}

} // namespace

int32_t KRN_Transpose(KRNContext *ctx) {
  const uint32_t *d = descriptorAt(ctx, 0);
  if (isPlainDouble(d[0])) return transposePlain(ctx);
  if (isBinary(d[0]) && isTypedTag(d[2])) return transposeTyped(ctx);
  return KRNErrWrongType;
}
