// The language's Fourier transforms: fft and ifft along one dimension (`XF_Fft`), fft2, ifft2,
// fftn and ifftn along the first two or all dimensions (`XF_Fftn`), and `Resize`, which pads or
// truncates an array along one dimension first.
//
// Owns no memory besides the result array: the kernels' work area is the free data-stack space
// above it, and when several dimensions are transformed the input array's own planes serve as
// the second buffer (made complex first). Results are always complex. fft and ifft transform x
// in place (made complex first) when the free space has room for that, so that no result is
// pushed and nothing moved down over x. A complex x that the machine lends where it lies, in its
// variable, is transformed into a new result without a copy, and as y = fft(x) into y's own
// block, so that the store copies nothing either; a real x lent so is copied into y's block and
// transformed there in place.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builtins/array_support.h"
#include "numerics/calculus_functions.h"
#include "numerics/fourier/fourier.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

using krnarray::ArrayClass;
using krnarray::kMaxDims;
using krnarray::NumericArray;

namespace {

// The top value as a double array: 43 for anything else.
int32_t topDoubleArray(KRNContext *ctx, NumericArray *a) {
  const int32_t rc = krnarray::readNumericArray(ctx, 0, a);
  if (rc != KRNOk) return rc;
  return a->klass == ArrayClass::Double ? KRNOk : KRNErrWrongType;
}

// Moves the blocks of `keep` positions along a dimension of `from` positions, outer x inner
// layout, to their compacted places (dst <= src throughout, so in increasing order).
void compactPlane(double *dst, const double *src, int64_t outer, int64_t from, int64_t keep,
                  int64_t inner) {
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t a = 0; a < keep; ++a)
      std::memmove(dst + (o * keep + a) * inner, src + (o * from + a) * inner,
                   8 * static_cast<size_t>(inner));
}

// Maps a transform kernel's result to the engine's code.
int32_t kernelStatus(int32_t rc) {
  return rc == 1 ? KRNErrHalted : rc == 2 ? KRNErrDataOverflow : KRNOk;
}

// Transforms the double array of planes (re, im) along the 0-based dimension dim into the
// planes (toRe, toIm) of the same layout; im null: real input, transformed in pairs (an odd
// vector out needs an even length, see realTransformable).
int32_t transformAlong(const NumericArray &x, double *re, double *im, double *toRe, double *toIm,
                       int32_t dim, int32_t inverse, KRNContext *ctx, bool polled = true) {
  int64_t layout[3];
  krnarray::arrayAlongDim(x.ndims, x.dims, &dim, layout);
  const int64_t outer = layout[0], inner = layout[1], n = layout[2];
  uint32_t bytes = 0;
  void *work = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &work);
  for (int64_t o = 0; o < outer; ++o) {
    const int64_t at = o * n * inner;
    const int32_t rc = DftDecim(re + at, im ? im + at : nullptr, static_cast<int32_t>(n), inner,
                                static_cast<int32_t>(inner), 1, toRe + at, toIm + at, inverse,
                                static_cast<double *>(work), bytes / 8, polled ? ctx : nullptr);
    if (rc != 0) return kernelStatus(rc);
  }
  return KRNOk;
}

// Whether the free data space holds, besides the imaginary plane x may need, the work of an
// in-place transform of x along any dimension with room to spare for its buffers.
bool roomInPlace(KRNContext *ctx, const NumericArray &x) {
  uint32_t bytes = 0;
  KRN_GetAllTemporaryStorage(ctx, &bytes, nullptr);
  const int64_t need = (x.complex ? 0 : x.numel) + 3 * x.numel + InPlaceScratch(static_cast<int32_t>(std::min<int64_t>(x.numel, INT32_MAX)));
  return static_cast<int64_t>(bytes / 8) >= need;
}

// Whether real vectors along dim can be transformed as real: in pairs, and an odd one out as a
// complex vector of half its length, which needs an even length.
bool realTransformable(const NumericArray &x, int32_t dim) {
  int64_t layout[3];
  krnarray::arrayAlongDim(x.ndims, x.dims, &dim, layout);
  return layout[1] % 2 == 0 || layout[2] % 2 == 0;
}

// The most elements transformed straight into the variable that receives them: such a transform
// cannot fail half made (the variable's old value is gone), so it is not polled for the user's
// cancel (the machine's poll after the store sees it) and must be short (well below a second).
constexpr int64_t kUnpolledLength = int64_t{1} << 21;

// y = fft(x) or y = ifft(x) of a real x borrowed from a variable: x is copied into the real plane
// of y's block (vm KRNStoreTopInPlace) and transformed there in place, as a copy of x on the
// stack would be, so that neither the argument's copy nor the store's is made. Refused (the
// machine then runs the call as usual) when no such store follows, x is long or not transformed
// as real, or the free space is short.
int32_t transformBorrowedReal(KRNContext *ctx, int32_t inverse, NumericArray x) {
  int32_t dim = -1;
  int64_t layout[3];
  krnarray::arrayAlongDim(x.ndims, x.dims, &dim, layout);
  if (x.numel > kUnpolledLength || x.ndims > 2 || !realTransformable(x, dim)) return KRNErrWrongArgTypes;
  double *re = nullptr, *im = nullptr;
  int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(x.ndims), x.dims, &re, &im);
  if (rc != KRNOk) return rc;
  uint32_t bytes = 0;
  KRN_GetAllTemporaryStorage(ctx, &bytes, nullptr);
  if (!DftInPlaceFits(static_cast<int32_t>(layout[2]), bytes / 8)) return KRNErrWrongArgTypes;
  uint64_t *target = KRNStoreTopInPlace(ctx);
  if (target == nullptr) return KRNErrWrongArgTypes;
  re = reinterpret_cast<double *>(target);
  im = re + x.numel;
  if ((rc = krnarray::readDoubleArray(ctx, 1, &x)) != KRNOk) return rc; // where x lies now
  std::memcpy(re, x.re, 8 * static_cast<size_t>(x.numel));
  rc = transformAlong(x, re, nullptr, re, im, dim, inverse, ctx, false);
  assert(rc == KRNOk);
  KRN_RemoveObjects(ctx, 1, 1);
  return rc;
}

// fft(x) or ifft(x) of a complex x borrowed from a variable (runtime/value_stack.h): the result
// is pushed and made from x where it lies, which the kernel then leaves as it was; as y = fft(x)
// it is made in y's block instead (vm KRNStoreTopInPlace), which saves the store's copy. A real
// x goes to transformBorrowedReal. Anything else is refused, and the machine runs the call
// again as usual, on a copy of x.
int32_t transformBorrowed(KRNContext *ctx, int32_t inverse) {
  NumericArray x;
  int32_t rc = krnarray::readDoubleArray(ctx, 0, &x);
  if (rc != KRNOk) return rc;
  if (x.numel == 0) return KRNErrWrongArgTypes;
  if (!x.complex) return transformBorrowedReal(ctx, inverse, x);
  double *re = nullptr, *im = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(x.ndims), x.dims, &re, &im)) != KRNOk)
    return rc;
  if ((rc = krnarray::readDoubleArray(ctx, 1, &x)) != KRNOk) return rc;
  int32_t dim = -1;
  int64_t layout[3];
  krnarray::arrayAlongDim(x.ndims, x.dims, &dim, layout);
  uint32_t bytes = 0;
  KRN_GetAllTemporaryStorage(ctx, &bytes, nullptr);
  if (layout[2] > INT32_MAX || !DftKeepsInput(static_cast<int32_t>(layout[2]), bytes / 8))
    return KRNErrWrongArgTypes;
  bool polled = true;
  if (x.numel <= kUnpolledLength && x.ndims <= 2)
    if (uint64_t *target = KRNStoreTopInPlace(ctx)) {
      re = reinterpret_cast<double *>(target);
      im = re + x.numel;
      polled = false;
      if ((rc = krnarray::readDoubleArray(ctx, 1, &x)) != KRNOk) return rc; // where x lies now
    }
  rc = transformAlong(x, reinterpret_cast<double *>(x.re), reinterpret_cast<double *>(x.im), re, im, dim,
                      inverse, ctx, polled);
  assert(polled || rc == KRNOk);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

} // namespace

int32_t Resize(KRNContext *ctx, int32_t *dim, int32_t n) {
  NumericArray x;
  int32_t rc = topDoubleArray(ctx, &x);
  if (rc != KRNOk) return rc;
  if (*dim < 0) {
    *dim = 0;
    for (int32_t k = 0; k < x.ndims; ++k)
      if (x.dims[k] != 1) {
        *dim = k;
        break;
      }
  }
  const int32_t d = *dim;
  const int64_t size = d < x.ndims ? x.dims[d] : 1;
  if (size == n) return KRNOk;
  if (n <= 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_PushEmptyArray(ctx);
  }
  if (d >= kMaxDims) return KRNErrOutOfRangeArg;
  int32_t dims[kMaxDims];
  const int32_t ndims = std::max(x.ndims, d + 1);
  for (int32_t k = 0; k < ndims; ++k) dims[k] = k < x.ndims ? x.dims[k] : 1;
  dims[d] = n;
  int64_t layout[3];
  int32_t along = d;
  krnarray::arrayAlongDim(x.ndims, x.dims, &along, layout);
  const int64_t outer = layout[0], inner = layout[1];
  const int64_t count = outer * n * inner;
  double *oldRe = reinterpret_cast<double *>(x.re);
  double *oldIm = reinterpret_cast<double *>(x.im);
  double *re = nullptr, *im = nullptr;

  if (n < size) { // compacted in place, then the same storage is pushed again with the new size
    compactPlane(oldRe, oldRe, outer, size, n, inner);
    if (oldIm) compactPlane(oldRe + count, oldIm, outer, size, n, inner);
    KRN_RemoveObjects(ctx, 0, 1);
    rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &re, oldIm ? &im : nullptr);
    if (rc != KRNOk) return rc;
    std::memmove(re, oldRe, 8 * static_cast<size_t>(count) * (oldIm ? 2 : 1));
    return KRNOk;
  }
  rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &re, oldIm ? &im : nullptr);
  if (rc != KRNOk) return rc;
  std::memset(re, 0, 8 * static_cast<size_t>(count) * (oldIm ? 2 : 1));
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t a = 0; a < size; ++a) {
      const int64_t from = (o * size + a) * inner, to = (o * n + a) * inner;
      std::memcpy(re + to, oldRe + from, 8 * static_cast<size_t>(inner));
      if (oldIm) std::memcpy(im + to, oldIm + from, 8 * static_cast<size_t>(inner));
    }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// fft(x), fft(x, n), fft(x, n, dim); ifft likewise (user data 'i').
int32_t XF_Fft(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  const int32_t inverse = reinterpret_cast<uintptr_t>(userData) == 'i';
  if (nargin == 1 && krn::isBorrowed(krn::descriptorAt(ctx, 0))) return transformBorrowed(ctx, inverse);
  NumericArray x;
  int32_t rc = krnarray::readDoubleArray(ctx, nargin - 1, &x);
  if (rc != KRNOk) return rc;
  int32_t dim = -1;
  if (nargin >= 3) {
    int32_t given = 0;
    if ((rc = KRN_PopInt(ctx, &given)) != KRNOk) return rc;
    if (given < 1) return KRNErrBadDim;
    dim = given - 1;
  }
  bool resize = false;
  int32_t n = 0;
  if (nargin >= 2) {
    int32_t rows = 0, cols = 0;
    if (KRN_GetMatrix(ctx, 0, &rows, &cols, nullptr, nullptr) == KRNOk && rows * int64_t{cols} == 0) {
      KRN_RemoveObjects(ctx, 0, 1);
    } else {
      if ((rc = KRN_PopInt(ctx, &n)) != KRNOk) return rc;
      n = std::max(n, 0);
      resize = true;
    }
  }
  if ((rc = krnarray::readDoubleArray(ctx, 0, &x)) != KRNOk) return rc;
  if (x.numel == 0) return KRNOk;
  if (resize) {
    if ((rc = Resize(ctx, &dim, n)) != KRNOk) return rc;
    if ((rc = krnarray::readDoubleArray(ctx, 0, &x)) != KRNOk) return rc;
    if (x.numel == 0) return KRNOk;
  }
  if (dim < 0) {
    int64_t layout[3];
    krnarray::arrayAlongDim(x.ndims, x.dims, &dim, layout);
  }
  const bool pairs = !x.complex && realTransformable(x, dim);
  if (roomInPlace(ctx, x)) { // x becomes its own transform: nothing pushed, nothing moved
    if (!x.complex) {
      if ((rc = KRN_MakeComplex(ctx, nullptr)) != KRNOk) return rc;
      if ((rc = krnarray::readDoubleArray(ctx, 0, &x)) != KRNOk) return rc;
    }
    double *re = reinterpret_cast<double *>(x.re), *im = reinterpret_cast<double *>(x.im);
    return transformAlong(x, re, pairs ? nullptr : im, re, im, dim, inverse, ctx);
  }
  if (!x.complex && !pairs) {
    if ((rc = KRN_MakeComplex(ctx, nullptr)) != KRNOk) return rc;
    if ((rc = krnarray::readDoubleArray(ctx, 0, &x)) != KRNOk) return rc;
  }
  double *re = nullptr, *im = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(x.ndims), x.dims, &re, &im)) != KRNOk)
    return rc;
  rc = transformAlong(x, reinterpret_cast<double *>(x.re), reinterpret_cast<double *>(x.im), re,
                      im, dim, inverse, ctx);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// fft2(x), fft2(x, m, n), fft2(x, siz), ifft2 (user data '2', 'I'); fftn(x), fftn(x, siz),
// ifftn (user data 'f', 'i').
int32_t XF_Fftn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  const uintptr_t variant = reinterpret_cast<uintptr_t>(userData);
  const bool twoDims = variant == '2' || variant == 'I';
  const int32_t inverse = variant == 'I' || variant == 'i';
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "A[Rr");
  if (rc != KRNOk) return rc;

  // Sizes: siz(k) for dimension k, from fft2(x, m, n) or a size vector.
  double sizes[kMaxDims];
  int32_t nsizes = 0;
  if (nargin == 3) {
    double m = 0, n = 0;
    if ((rc = KRN_PopReal(ctx, &n)) != KRNOk) return rc;
    if ((rc = KRN_PopReal(ctx, &m)) != KRNOk) return rc;
    sizes[0] = m;
    sizes[1] = n;
    nsizes = 2;
  } else if (nargin == 2) {
    int32_t rows = 0, cols = 0;
    double *siz = nullptr;
    if ((rc = KRN_GetMatrix(ctx, 0, &rows, &cols, &siz, nullptr)) != KRNOk) return rc;
    const int64_t count = int64_t{rows} * cols;
    NumericArray x;
    if ((rc = krnarray::readDoubleArray(ctx, 1, &x)) != KRNOk) return rc;
    if (count > 0 && (twoDims ? count > 2 : count < x.ndims)) return KRNErrBadSize;
    if (count > kMaxDims) return KRNErrObjectTooLarge;
    nsizes = static_cast<int32_t>(count);
    for (int32_t k = 0; k < nsizes; ++k) sizes[k] = siz[k];
    if (nsizes == 1) {
      sizes[1] = sizes[0];
      nsizes = 2;
    }
    KRN_RemoveObjects(ctx, 0, 1);
  }
  // Checked without converting: a double beyond the range has no integer conversion.
  for (int32_t k = 0; k < nsizes; ++k) {
    if (sizes[k] != std::trunc(sizes[k])) return KRNErrNonIntArg; // NaN too
    if (!(sizes[k] <= 2147483647.0 && sizes[k] >= -2147483647.0)) return KRNErrOutOfRangeArg;
  }
  for (int32_t k = 0; k < nsizes; ++k) {
    int32_t dim = k;
    if ((rc = Resize(ctx, &dim, static_cast<int32_t>(sizes[k]))) != KRNOk) return rc;
  }

  NumericArray x;
  if ((rc = krnarray::readDoubleArray(ctx, 0, &x)) != KRNOk) return rc;
  if (x.numel == 0) return KRNOk;
  const bool real = !x.complex;
  if ((rc = KRN_MakeComplex(ctx, nullptr)) != KRNOk) return rc;
  if ((rc = krnarray::readDoubleArray(ctx, 0, &x)) != KRNOk) return rc;
  double *re = nullptr, *im = nullptr;
  if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(x.ndims), x.dims, &re, &im)) != KRNOk)
    return rc;
  double *planes[2][2] = {{reinterpret_cast<double *>(x.re), reinterpret_cast<double *>(x.im)},
                          {re, im}};
  int32_t holder = 0; // which of x (0) and the result (1) holds the latest transform
  bool first = true;
  const int32_t last = twoDims ? std::min(2, x.ndims) : x.ndims;
  for (int32_t dim = 0; dim < last; ++dim) {
    if (x.dims[dim] == 1) continue;
    const bool pairs = first && real && realTransformable(x, dim);
    double *const *from = planes[holder];
    double *const *to = planes[1 - holder];
    rc = transformAlong(x, from[0], pairs ? nullptr : from[1], to[0], to[1], dim, inverse, ctx);
    if (rc != KRNOk) return rc;
    holder = 1 - holder;
    first = false;
  }
  KRN_RemoveObjects(ctx, holder == 1 ? 1 : 0, 1);
  return KRNOk;
}
