// The shape commands: `line` and `line3` (lines given by linear equations, which leave the limits
// alone), `circle` (circles of centres and radii with scalar expansion) and `activeregion` (an
// invisible polygon that only clicks find).
#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

// Bounds the fixed `dims` array of `Operand`. `readOperand` rejects an array of more dimensions
// before any shape is written into that array.
constexpr int32_t kMaxDims = 64;

// An id given as a matrix of exactly one element (107 otherwise; 43 when it is no matrix).
int32_t oneElementId(KRNContext *ctx, int32_t depth, double *id) {
  Matrix m;
  const int32_t rc = matrixAt(ctx, depth, &m);
  if (rc != 0) return rc;
  if (m.numel() != 1) return KRNErrBadArg;
  *id = m.re[0];
  return 0;
}

// One operand of `circle`: a double array of any shape; its elements and its shape.
struct Operand {
  double *re = nullptr;
  int32_t ndims = 0;
  // Filled by `KRN_GetDoubleArray`. Only the first `ndims` entries are meaningful.
  int32_t dims[kMaxDims] = {};
  int32_t numel = 0;
};

int32_t readOperand(KRNContext *ctx, int32_t depth, Operand *op) {
  // The dimension count is fetched on its own first, so that an oversized shape is refused before
  // `dims` would have to hold it.
  if (KRN_GetArraySize(ctx, depth, &op->ndims, nullptr, nullptr) != 0) return KRNErrWrongType;
  if (op->ndims > kMaxDims) return KRNErrIncompatibleSize;
  return KRN_GetDoubleArray(ctx, depth, &op->ndims, op->dims, &op->numel, &op->re, nullptr);
}

// Shapes must match dimension by dimension, so a 1x3 and a 3x1 operand do not match even though
// both hold three elements.
bool sameShape(const Operand &a, const Operand &b) {
  if (a.ndims != b.ndims) return false;
  for (int32_t k = 0; k < a.ndims; ++k)
    if (a.dims[k] != b.dims[k]) return false;
  return true;
}

} // namespace

int32_t ZRXF_Line(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t threeD, double *mem, int32_t capacity,
                  int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  double id = -1;
  Style style;
  // Arguments lie from the top down, so the id of a four-argument call is at depth 0. The style is
  // below it, then `c`, with `a` deepest.
  if (nargin == 4 && (rc = oneElementId(ctx, 0, &id)) != 0) return rc;
  if (nargin >= 3 && (rc = styleAt(ctx, nargin - 3, &style)) != 0) return rc;
  Matrix a, c;
  if ((rc = matrixAt(ctx, nargin - 2, &c)) != 0) return rc;
  if (c.rows > 0 && c.cols != 1) return KRNErrBadSize;
  if ((rc = matrixAt(ctx, nargin - 1, &a)) != 0) return rc;
  const int32_t width = threeD ? 3 : 2;
  if (a.rows > 0 && a.cols != width) return KRNErrBadSize;
  // An empty operand paired with a single row draws nothing. The arguments are still removed and
  // the call succeeds.
  if ((a.rows == 0 && c.rows == 1) || (a.rows == 1 && c.rows == 0)) {
    KRN_RemoveObjects(ctx, 0, nargin);
    return 0;
  }
  // The two row counts must agree, unless one side has a single row, in which case it serves every
  // line.
  if (a.rows != c.rows && a.rows != 1 && c.rows != 1) return KRNErrIncompatibleSize;
  const int32_t lines = a.rows > c.rows ? a.rows : c.rows;
  // In 3-D two consecutive rows make one line. A single row is allowed and is paired with a zero
  // plane below.
  if (threeD && lines > 1 && lines % 2 != 0) return KRNErrBadSize; // planes come in pairs
  // Each record takes a six-slot header plus its data. A 2-D line needs 3 data slots, so 9 in all.
  // A 3-D pair needs 8, so 14. For example, four 3-D rows give two records and 28 slots.
  const int64_t need = threeD ? 14 * ((int64_t{lines} + 1) / 2) : 9 * int64_t{lines};
  // Room is checked before the stream is opened, so a refusal leaves nothing written.
  if ((rc = checkRoom(need, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  for (int32_t i = 0; i < lines; i += threeD ? 2 : 1) {
    ZRDrawAttr attr;
    if ((rc = decode(style, i, ZRStyleDefault, &attr)) != 0) return rc;
    if (!threeD) {
      double *data = appendRecord(mem, fill, ZRRecLine, id, i + 1, attr, 3);
      data[0] = a.at(i, 0);
      data[1] = a.at(i, 1);
      data[2] = c.at(i, 0);
      continue;
    }
    // Records are numbered by pair, and each pair uses the style element of its first row.
    double *data = appendRecord(mem, fill, ZRRecLine3, id, i / 2 + 1, attr, 8);
    for (int32_t p = 0; p < 2; ++p) {
      // Here `i + 1 < lines` fails only for a lone single row, since an odd count above one was
      // refused.
      const bool given = i + p < lines; // a lone last plane meets a plane of zeros
      for (int32_t k = 0; k < 3; ++k) data[4 * p + k] = given ? a.at(i + p, k) : 0;
      data[4 * p + 3] = given ? c.at(i + p, 0) : 0;
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_Circle(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                    int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  double id = -1;
  Style style;
  if (nargin == 5 && (rc = oneElementId(ctx, 0, &id)) != 0) return rc;
  if (nargin >= 4 && (rc = styleAt(ctx, nargin - 4, &style)) != 0) return rc;
  // x, y and r with scalar expansion: every operand of more than one element has one shape.
  Operand ops[3]; // r, y, x: from the top down (the style and the id lie above them)
  const Operand *shape = nullptr;
  for (int32_t k = 0; k < 3; ++k) {
    if ((rc = readOperand(ctx, nargin - 3 + k, &ops[k])) != 0) return rc;
    if (ops[k].numel == 1) continue;
    if (shape != nullptr && (ops[k].numel != shape->numel || !sameShape(ops[k], *shape)))
      return KRNErrIncompatibleSize;
    if (shape == nullptr) shape = &ops[k];
  }
  const int32_t n = shape ? shape->numel : 1;
  const Operand &r = ops[0], &y = ops[1], &x = ops[2];
  auto elementOf = [](const Operand &op, int32_t k) { return op.numel == 1 ? op.re[0] : op.re[k]; };
  if (n < 1) {
    KRN_RemoveObjects(ctx, 0, nargin);
    return 0;
  }
  if ((rc = checkRoom(0, capacity, fill)) != 0 || (rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  uint32_t elements = 1;
  // An empty style counts as one element. With two or more elements, such as "r,b", each circle
  // gets its own record and style element (10 slots each). Otherwise all circles share one record.
  if ((rc = ZRCountStyles(style.text, style.len, &elements)) != 0) return rc;
  auto widen = [&](int32_t k) {
    const double cx = elementOf(x, k), cy = elementOf(y, k), cr = elementOf(r, k);
    // The circle's bounding square, given as two opposite corners, widens the limits.
    const double xs[2] = {cx - cr, cx + cr}, ys[2] = {cy - cr, cy + cr};
    ZRExpandLimits(scale, xs, ys, nullptr, 2);
  };
  if (elements >= 2) {
    if ((rc = checkRoom(10 * int64_t{n}, capacity, fill)) != 0) return rc;
    for (int32_t k = 0; k < n; ++k) {
      ZRDrawAttr attr;
      if ((rc = decode(style, k, ZRStyleDefault, &attr)) != 0) return rc;
      widen(k);
      double *data = appendRecord(mem, fill, ZRRecCircles, id, k + 1, attr, 4);
      data[0] = 1;
      data[1] = elementOf(x, k);
      data[2] = elementOf(y, k);
      data[3] = elementOf(r, k);
    }
  } else {
    if ((rc = checkRoom(7 + 3 * int64_t{n}, capacity, fill)) != 0) return rc;
    ZRDrawAttr attr;
    if ((rc = decode(style, 0, ZRStyleDefault, &attr)) != 0) return rc;
    for (int32_t k = 0; k < n; ++k) widen(k);
    // The data layout is the count, then all x, all y and all radii. 7 + 3n covers the 1 + 3n data
    // slots and the header.
    double *data = appendRecord(mem, fill, ZRRecCircles, id, -1, attr, 1 + 3 * n);
    data[0] = n;
    for (int32_t k = 0; k < n; ++k) {
      data[1 + k] = elementOf(x, k);
      data[1 + n + k] = elementOf(y, k);
      data[1 + 2 * n + k] = elementOf(r, k);
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_ActiveRegion(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                          int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  double id = -1;
  if ((rc = KRN_GetReal(ctx, 0, &id)) != 0) return rc;
  // The start record comes before the argument count is judged.
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  if (nargin == 4) return KRNErrTooFewArgin;
  // All-zero attributes give the region no visible style.
  const ZRDrawAttr none{0, 0, 0, 0};
  if (nargin == 5) {
    double corner[4]; // x1, x2, y1, y2
    // The corners are read from depth 1 (y2) down to depth 4 (x1).
    for (int32_t k = 3; k >= 0; --k) // y2 on top
      if ((rc = KRN_GetReal(ctx, 4 - k, &corner[k])) != 0) return rc;
    if ((rc = checkRoom(15, capacity, fill)) != 0) return rc;
    double *data = appendRecord(mem, fill, ZRRecActiveRegion, id, -1, none, 9);
    // The rectangle is stored as a four-vertex polygon: x as x1, x2, x2, x1, then y as y1, y1, y2,
    // y2. The 15 slots cover these 9 data slots and the header.
    const double square[9] = {4, corner[0], corner[1], corner[1], corner[0], corner[2], corner[2], corner[3], corner[3]};
    for (int32_t k = 0; k < 9; ++k) data[k] = square[k];
  } else {
    Operand x, y;
    // Here y lies at depth 1 and x at depth 2, above the id's depth 0. Only their element counts
    // must agree, not their shapes.
    if ((rc = readOperand(ctx, 1, &y)) != 0 || (rc = readOperand(ctx, 2, &x)) != 0) return rc;
    if (x.numel != y.numel) return KRNErrIncompatibleSize;
    const int32_t n = x.numel;
    if ((rc = checkRoom(7 + 2 * int64_t{n}, capacity, fill)) != 0) return rc;
    // The polygon record holds the count, then n x and n y, so it needs 7 + 2n slots with the
    // header.
    double *data = appendRecord(mem, fill, ZRRecActiveRegion, id, -1, none, 1 + 2 * n);
    data[0] = n;
    for (int32_t k = 0; k < n; ++k) {
      data[1 + k] = x.re[k];
      data[1 + n + k] = y.re[k];
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
