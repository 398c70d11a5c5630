// The image commands: `image` (a bitmap of grey or red, green and blue bytes placed in a data
// rectangle), `pcolor` (a pseudo-colour grid of values) and `colormap` (the colour table of the
// figure's plot stream, through which values become colours).
//
// An image's samples are converted straight from the argument, read in place, into the record's
// bytes: the array is copied once. Samples of 0 ... 1 become bytes by the low 8 bits of the whole
// part of v × 255.9; a NaN becomes 0.
#include <cstring>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

// The element type of an image's samples.
enum class Samples { Double, Single, Byte, Logical };

// A view of one colour plane. The three planes of an m×n×3 array share one data pointer and differ
// only in offset, each p·m·n elements from the start.
struct Plane {
  const void *data = nullptr;
  Samples type = Samples::Double;
  int64_t offset = 0; // first element
};

// Doubles and singles are scaled by 255.9 and cut to a byte by lowByte: 0.5 gives 127.95, so 127,
// and 1 gives 255. Bytes pass through unchanged. The default case is Logical: any non-zero value
// gives 255.
uint8_t sampleByte(const Plane &p, int64_t i) {
  switch (p.type) {
  case Samples::Double: return lowByte(static_cast<const double *>(p.data)[p.offset + i] * 255.9);
  case Samples::Single: return lowByte(static_cast<const float *>(p.data)[p.offset + i] * 255.9);
  case Samples::Byte: return static_cast<const uint8_t *>(p.data)[p.offset + i];
  default: return static_cast<const uint8_t *>(p.data)[p.offset + i] != 0 ? 255 : 0;
  }
}

// One array of samples at depth: its type, data and shape. 43 for other element types.
int32_t samplesAt(KRNContext *ctx, int32_t depth, Plane *p, DoubleArray *shape) {
  // The types are tried in turn: a double array, then a single array, then a one-byte unsigned
  // integer array that is not a character array. Anything else is KRNErrWrongType.
  double *re = nullptr;
  if (KRN_GetDoubleArray(ctx, depth, nullptr, nullptr, nullptr, &re, nullptr) == 0) {
    p->data = re;
    p->type = Samples::Double;
    return arrayShapeAt(ctx, depth, shape);
  }
  float *fre = nullptr;
  if (KRN_GetSingleArray(ctx, depth, nullptr, nullptr, nullptr, &fre, nullptr) == 0) {
    p->data = fre;
    p->type = Samples::Single;
    return arrayShapeAt(ctx, depth, shape);
  }
  void *data = nullptr;
  int32_t elsize = 0;
  uint8_t isUnsigned = 0;
  if (KRN_GetIntArray(ctx, depth, nullptr, nullptr, nullptr, &elsize, &isUnsigned, &data) != 0 || elsize != 1 ||
      !isUnsigned || KRN_IsCharArray(ctx, depth))
    return KRNErrWrongType;
  p->data = data;
  // Logical arrays also pass the one-byte check, so they are told apart from plain bytes only
  // here.
  p->type = KRN_IsLogicalArray(ctx, depth) ? Samples::Logical : Samples::Byte;
  return arrayShapeAt(ctx, depth, shape);
}

// The last colour-map record of the stream's records, or null.
const double *lastColourMap(const double *mem, int32_t fill) {
  // The walk stops when ZRNextPlotRecord returns a negative position. Each match replaces the
  // earlier one, so the last colour map wins.
  const double *found = nullptr;
  for (int32_t at = 0; at >= 0 && at < fill; at = ZRNextPlotRecord(mem, fill, at))
    if (ZRSlotInt(mem[at + ZRRecKind]) == ZRRecColourMap) found = mem + at;
  return found;
}

int32_t pushColourMap(KRNContext *ctx, const double *mem, int32_t fill) {
  const double *r = lastColourMap(mem, fill);
  if (r == nullptr) return KRN_PushEmptyArray(ctx);
  const double *d = r + ZRRecData;
  const int32_t k = ZRSlotInt(d[0]);
  // The record must hold the count and 3k values, so k = 64 needs at least 193 slots. A shorter
  // record, or a count of zero or less, pushes an empty array.
  if (k <= 0 || 3 * int64_t{k} + 1 > ZRSlotInt(r[ZRRecLength])) return KRN_PushEmptyArray(ctx);
  double *out = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, k, 3, &out, nullptr);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < k; ++i)
    for (int32_t c = 0; c < 3; ++c) out[3 * i + c] = d[1 + c * k + i];
  return 0;
}

} // namespace

int32_t ZRXF_Image(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                   int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  // The option string, and after it the id.
  int32_t numeric = nargin;
  double id = -1;
  Style option;
  // With three or more arguments and a string just before the last one, the trailing pair is the
  // option and then the id. A lone option string may only come last.
  if (nargin >= 3 && KRN_IsCharArray(ctx, 1)) {
    if ((rc = KRN_GetReal(ctx, 0, &id)) != 0 || (rc = styleAt(ctx, 1, &option)) != 0) return rc;
    numeric -= 2;
  } else if (KRN_IsCharArray(ctx, 0)) {
    if ((rc = styleAt(ctx, 0, &option)) != 0) return rc;
    numeric -= 1;
  }
  // The count of trailing non-numeric arguments equals the depth of the last numeric argument.
  const int32_t top = nargin - numeric; // depth of the last numeric argument
  uint32_t flags = 0;
  // Option 'e' sets bit 2, which DrawImageRecord reads as exact zoom. Options '1' and '3' set
  // resampling modes 1 (bilinear) and 3 (cubic), read back as (flags >> 2) & 3.
  if (option.len > 0) flags = option.text[0] == 'e' ? 2 : option.text[0] == '1' ? 4 : option.text[0] == '3' ? 12 : 0;
  // One or two numeric arguments mean a single sample array, with or without a rectangle. Three or
  // four mean three planes, with or without a rectangle.
  if (numeric != 1 && numeric != 2 && numeric != 3 && numeric != 4) return KRNErrBadArg;
  DoubleArray rect;
  const bool withRect = numeric == 2 || numeric == 4;
  if (withRect) {
    if ((rc = doubleArrayAt(ctx, top, &rect)) != 0) return rc;
    if (rect.numel != 4) return KRNErrBadSize;
  }
  const int32_t first = nargin - 1; // depth of the first argument
  Plane planes[3];
  int64_t m = 0, n = 0;
  int32_t count = 1;
  if (numeric <= 2) {
    DoubleArray shape;
    if ((rc = samplesAt(ctx, first, &planes[0], &shape)) != 0) return rc;
    // A 3-D array needs at least three planes along its third dimension. Planes beyond the third
    // are accepted but never read.
    if (shape.ndims > 3 || (shape.ndims == 3 && shape.dims[2] < 3)) return KRNErrBadSize;
    m = shape.dims[0];
    n = shape.dims[1];
    if (shape.ndims == 3) {
      count = 3;
      for (int32_t p = 1; p < 3; ++p) planes[p] = {planes[0].data, planes[0].type, p * m * n};
    }
  } else {
    // Three planes: plain double matrices, else all single arrays, else all arrays of bytes.
    DoubleArray shapes[3];
    Matrix last;
    // The first two planes decide nothing here. The third plane being a plain double matrix makes
    // all three planes be read as matrices. Otherwise all three must be single arrays, or else
    // none may be double or single.
    const bool doubles = matrixAt(ctx, first - 2, &last) == 0;
    bool singles = !doubles;
    for (int32_t p = 0; p < 3 && singles; ++p)
      singles = KRN_GetSingleArray(ctx, first - p, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
    int32_t logical = 0;
    for (int32_t p = 0; p < 3; ++p) {
      if (doubles) {
        Matrix plane;
        if ((rc = matrixAt(ctx, first - p, &plane)) != 0) return rc;
        planes[p] = {plane.re, Samples::Double, 0};
        shapes[p].ndims = 2;
        shapes[p].dims[0] = plane.rows;
        shapes[p].dims[1] = plane.cols;
        continue;
      }
      if ((rc = samplesAt(ctx, first - p, &planes[p], &shapes[p])) != 0) return rc;
      if (!singles && (planes[p].type == Samples::Double || planes[p].type == Samples::Single))
        return KRNErrWrongType;
      if (shapes[p].ndims != 2) return KRNErrBadSize;
      logical += planes[p].type == Samples::Logical ? 1 : 0;
    }
    for (int32_t p = 1; p < 3; ++p)
      if (shapes[p].dims[0] != shapes[0].dims[0] || shapes[p].dims[1] != shapes[0].dims[1])
        return KRNErrIncompatibleSize;
    // Logical planes are accepted only when all three are logical.
    if (logical != 0 && logical != 3) return KRNErrWrongType;
    m = shapes[0].dims[0];
    n = shapes[0].dims[1];
    count = 3;
  }
  if (m <= 0 || n <= 0) return KRNErrBadSize; // an empty image
  // Bytes are packed eight to a double slot. For example, 3 planes × 2 × 2 = 12 bytes take 2
  // slots.
  const int64_t bytes = count * m * n, slots = (bytes + 7) / 8;
  if ((rc = checkRoom(13 + slots, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  // Without a rectangle, the image spans 0…n across and 0…m up.
  const double r0 = withRect ? rect.re[0] : 0, r1 = withRect ? rect.re[1] : static_cast<double>(n);
  const double r2 = withRect ? rect.re[2] : 0, r3 = withRect ? rect.re[3] : static_cast<double>(m);
  double *d = appendRecord(mem, fill, ZRRecImage, id, 0, ZRDrawAttr{0, 0, 0, 0}, static_cast<int32_t>(7 + slots));
  // Bit 0 marks a three-plane image.
  d[0] = (count == 3 ? 1 : 0) | flags;
  d[1] = static_cast<double>(m);
  d[2] = static_cast<double>(n);
  d[3] = r0;
  d[4] = r2;
  // The width and height may be negative. DrawImageRecord then draws the image mirrored.
  d[5] = r1 - r0;
  d[6] = r3 - r2;
  // The last slot is zeroed before the bytes are written, so its unused tail bytes stay 0. The
  // byte loop then overwrites the part it uses.
  d[6 + slots] = 0; // the padding of the last slot
  uint8_t *out = reinterpret_cast<uint8_t *>(d + 7);
  for (int32_t p = 0; p < count; ++p)
    for (int64_t i = 0; i < m * n; ++i) out[p * m * n + i] = sampleByte(planes[p], i);
  const double xs[2] = {r0, r1}, ys[2] = {r2, r3};
  // The axis limits grow to take in the rectangle's two corners.
  ZRExpandLimits(scale, xs, ys, nullptr, 2);
  // The arguments are removed only once the record is complete. Every earlier return leaves them
  // on the stack.
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_PColor(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                    int32_t *fill) {
  // Two forms are accepted: C[, style[, id]] and X, Y, C[, style[, id]].
  const bool cForm = KRN_CheckArgTypes(ctx, nargin, "R[Sr") == 0;
  if (!cForm && KRN_CheckArgTypes(ctx, nargin, "RRR[Sr") != 0) return KRNErrWrongArgTypes;
  auto depth = [nargin](int32_t i) { return nargin - 1 - i; };
  int32_t rc = 0;
  Matrix X, Y, C;
  const int32_t cArg = cForm ? 0 : 2;
  if ((rc = matrixAt(ctx, depth(cArg), &C)) != 0) return rc;
  const int32_t m = C.rows, n = C.cols;
  uint32_t flags = 0;
  if (!cForm) {
    if ((rc = matrixAt(ctx, depth(0), &X)) != 0 || (rc = matrixAt(ctx, depth(1), &Y)) != 0) return rc;
    // An X the size of C sets bit 2, and an X with n elements sets bit 1. In the same way, Y sets
    // bit 8 or bit 4. For example, with a 3×4 C and a 1×4 X, flags gets 1. DrawPseudoColourRecord
    // reads these bits to index its nodes.
    if (X.rows == m && X.cols == n) flags |= 2;
    else if (X.numel() == n) flags |= 1;
    else return KRNErrIncompatibleSize;
    if (Y.rows == m && Y.cols == n) flags |= 8;
    else if (Y.numel() == m) flags |= 4;
    else return KRNErrIncompatibleSize;
  }
  Style style;
  if (cArg + 1 < nargin && (rc = styleAt(ctx, depth(cArg + 1), &style)) != 0) return rc;
  double id = -1;
  if (cArg + 2 < nargin && (rc = KRN_GetReal(ctx, depth(cArg + 2), &id)) != 0) return rc;
  const int64_t mn = int64_t{m} * n, xSlots = X.present ? X.numel() : 0, ySlots = Y.present ? Y.numel() : 0;
  // The record holds flags, m and n, then the X values, the Y values and the m·n values of C.
  const int64_t n3 = 3 + xSlots + ySlots + mn;
  if ((rc = checkRoom(ZRRecData + n3, capacity, fill)) != 0) return rc;
  ZRDrawAttr attr;
  // When no style is given, ZRStyleNoLine is used, so only the filled cells are drawn.
  if ((rc = decode(style, 0, style.len > 0 ? ZRStyleDefault : ZRStyleNoLine, &attr)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  double *d = appendRecord(mem, fill, ZRRecPseudoColour, id, 0, attr, static_cast<int32_t>(n3));
  d[0] = flags;
  d[1] = m;
  d[2] = n;
  double *xs = d + 3, *ys = xs + xSlots, *cs = ys + ySlots;
  if (X.present) std::memcpy(xs, X.re, sizeof(double) * static_cast<size_t>(xSlots));
  if (Y.present) std::memcpy(ys, Y.re, sizeof(double) * static_cast<size_t>(ySlots));
  if (mn > 0) std::memcpy(cs, C.re, sizeof(double) * static_cast<size_t>(mn));
  // Without X or Y, the nodes sit at 1…n across and 1…m up, matching the positions
  // DrawPseudoColourRecord uses.
  const double xEnds[2] = {1, static_cast<double>(n)}, yEnds[2] = {1, static_cast<double>(m)};
  if (X.present) ZRExpandLimits(scale, xs, nullptr, nullptr, static_cast<int32_t>(xSlots));
  else if (n > 0) ZRExpandLimits(scale, xEnds, nullptr, nullptr, 2);
  if (Y.present) ZRExpandLimits(scale, nullptr, ys, nullptr, static_cast<int32_t>(ySlots));
  else if (m > 0) ZRExpandLimits(scale, nullptr, yEnds, nullptr, 2);
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_ColorMap(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale, double *mem,
                      int32_t capacity, int32_t *fill) {
  // With no arguments, the current map is pushed only when an output is wanted.
  if (nargin == 0) return nargout == 0 ? 0 : pushColourMap(ctx, mem, *fill);
  Matrix T;
  if (KRN_CheckArgTypes(ctx, 1, "R") != 0 || matrixAt(ctx, 0, &T) != 0) return KRNErrWrongArgTypes;
  // A table with zero rows is allowed and stores an empty map (k = 0).
  if (T.rows > 0 && T.cols != 3) return KRNErrBadSize;
  for (int64_t i = 0; i < T.numel(); ++i)
    if (!(T.re[i] >= 0 && T.re[i] <= 1)) return KRNErrOutOfRangeArg;
  const int32_t k = T.rows;
  // The colour maps already in the stream give way to the new one.
  int32_t freed = 0;
  // The slots of the maps about to be removed are counted first. This way the room check can
  // succeed even when only their removal makes space.
  for (int32_t at = 0; at >= 0 && at < *fill; at = ZRNextPlotRecord(mem, *fill, at))
    if (ZRSlotInt(mem[at + ZRRecKind]) == ZRRecColourMap) freed += ZRNextPlotRecord(mem, *fill, at) - at;
  int32_t left = *fill - freed;
  int32_t rc = checkRoom(3 * int64_t{k} + 7, capacity, &left);
  if (rc != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  // After a removal, at is not advanced, because the following record has moved down into its
  // place.
  for (int32_t at = 0; at >= 0 && at < *fill;) {
    const int32_t next = ZRNextPlotRecord(mem, *fill, at);
    // The loop stops at a record whose successor cannot be found. Any colour maps after it are
    // kept.
    if (next < 0) break;
    if (ZRSlotInt(mem[at + ZRRecKind]) != ZRRecColourMap) {
      at = next;
      continue;
    }
    std::memmove(mem + at, mem + next, sizeof(double) * static_cast<size_t>(*fill - next));
    *fill -= next - at;
  }
  double *d = appendRecord(mem, fill, ZRRecColourMap, -1, -1, ZRDrawAttr{0, 0, 0, 0}, 3 * k + 1);
  d[0] = k;
  for (int32_t i = 0; i < k; ++i)
    for (int32_t c = 0; c < 3; ++c) d[1 + c * k + i] = T.re[3 * i + c];
  // With no outputs, the argument is removed. With a negative output count, it is replaced by a
  // void value. With outputs, it stays on the stack.
  if (nargout == 0) KRN_RemoveObjects(ctx, 0, 1);
  else if (nargout < 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    return KRN_PushVoid(ctx);
  }
  return 0;
}
