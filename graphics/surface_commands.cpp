// The 3-D polygon commands: `plotpoly` (polygons given by vertex lists and an index matrix, a
// triangle strip or a triangle fan) and `mesh` and `surf` (a grid surface of quadrilaterals).
// Each writes one polygon record (kind 15) for the painter, switches the subplot to 3-D and
// widens the limits over its vertices.
//
// Every argument is checked before anything is written; the room asked for covers the record and
// the scratch that drawing the subplot will then need, so that a surface is drawn whole.
#include <cmath>
#include <cstring>

#include "graphics/plot_command_support.h"
#include "graphics/scratch_need.h"

using namespace plotcmd;

namespace {

// The mode letters: f 1, b 2 and, where allowed, * 4; 108 for any other letter.
int32_t modeLetters(const Style &mode, bool star, uint32_t *bits) {
  uint32_t m = 0;
  for (int32_t i = 0; i < mode.len; ++i) {
    const char c = mode.text[i];
    if (c == 'f') m |= ZRPolyFront;
    else if (c == 'b') m |= ZRPolyBack;
    else if (c == '*' && star) m |= ZRPolyConcave;
    else return KRNErrUnknownOption;
  }
  if (star && mode.len == 1 && mode.text[0] == '*') m = ZRPolyFront | ZRPolyBack | ZRPolyConcave;
  *bits = m;
  return 0;
}

// The colour argument of a record: its slots and flags.
struct Colour {
  const double *re = nullptr;
  uint32_t flags = 0;     // ZRPolyValues or ZRPolyColours, plus ZRPolyUniform
  bool byRows = false;    // an N x 3 matrix, read row by row into the three planes
  // Slots for n vertices: the values or planes, or the z range without a colour argument.
  int64_t slots(int64_t n) const {
    if (re == nullptr) return 2;
    return ((flags & ZRPolyColours) ? 3 : 1) * ((flags & ZRPolyUniform) ? 1 : n);
  }
};

// Writes the colour data of n vertices (or the z range) at out; the slots used.
int64_t writeColour(const Colour &c, int64_t n, const double *z, double *out) {
  if (c.re == nullptr) {
    double lo = 0, hi = 0;
    bool any = false;
    for (int64_t i = 0; i < n; ++i) {
      if (!std::isfinite(z[i])) continue; // a vertex that cannot be drawn
      lo = any ? (z[i] < lo ? z[i] : lo) : z[i];
      hi = any ? (z[i] > hi ? z[i] : hi) : z[i];
      any = true;
    }
    out[0] = lo;
    out[1] = hi;
    return 2;
  }
  const int64_t planes = (c.flags & ZRPolyColours) ? 3 : 1;
  const int64_t count = (c.flags & ZRPolyUniform) ? 1 : n;
  for (int64_t p = 0; p < planes; ++p)
    for (int64_t i = 0; i < count; ++i) out[p * count + i] = c.byRows ? c.re[i * 3 + p] : c.re[p * count + i];
  return planes * count;
}

// The flags of the style and colour: edges in the record's style, faces computed or filled in
// it (`plotpoly` and `surf`), or edges in the computed colour (`mesh`).
uint32_t surfaceFlags(bool mesh, bool colour, bool styled, uint32_t style) {
  uint32_t f = colour ? 0u : uint32_t{ZRPolyRange};
  const bool fillOnly = (style & 0x30) == ZRStyleFill;
  if (mesh) {
    f |= !colour && styled ? ZRPolyEdgesOwn : ZRPolyEdgesComputed;
    return f;
  }
  if (styled && !fillOnly) f |= ZRPolyEdgesOwn;
  f |= !colour && fillOnly ? ZRPolyFaceOwn : ZRPolyFaceComputed;
  return f;
}

// Writes the header and the common data of a polygon record; returns the address of its
// coordinates (x, then y, then z, n each).
double *startPolygons(double *mem, int32_t *fill, double id, const ZRDrawAttr &attr, int32_t n, uint32_t flags,
                      int32_t m, int64_t nv) {
  double *d = appendRecord(mem, fill, ZRRecPolygons, id, 1, attr, n);
  d[0] = flags;
  d[1] = m;
  d[2] = static_cast<double>(nv);
  return d + 3;
}

int64_t indexSlots(int64_t polygons, int64_t m) { return polygons * m / 2 + 1; }

// The style attribute of a surface: decoded with no line by default; an edge style that kept
// that default drops it.
int32_t surfaceStyle(const Style &style, uint32_t flags, ZRDrawAttr *attr) {
  const int32_t rc = decode(style, 0, ZRStyleNoLine, attr);
  if (rc == 0 && (flags & ZRPolyEdgesOwn) && (attr->style & ZRStyleKindMask) == ZRStyleNoLine)
    attr->style &= ~static_cast<uint32_t>(ZRStyleKindMask);
  return rc;
}

} // namespace

int32_t ZRXF_PlotPoly(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                      int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "aaa*");
  if (rc != 0) return rc;
  auto depth = [nargin](int32_t i) { return nargin - 1 - i; };
  DoubleArray probe;
  const bool withC = nargin >= 5 && !KRN_IsCharArray(ctx, depth(4)) && doubleArrayAt(ctx, depth(3), &probe) == 0;
  const int32_t indArg = withC ? 4 : 3;
  uint32_t mode = ZRPolyFront;
  Style modeText, style;
  if (indArg + 1 < nargin) {
    if ((rc = styleAt(ctx, depth(indArg + 1), &modeText)) != 0) return rc;
    if (modeText.len > 0 && (rc = modeLetters(modeText, true, &mode)) != 0) return rc;
  }
  if (indArg + 2 < nargin && (rc = styleAt(ctx, depth(indArg + 2), &style)) != 0) return rc;
  double id = -1;
  if (indArg + 3 < nargin && (rc = KRN_GetReal(ctx, depth(indArg + 3), &id)) != 0) return rc;

  // The polygons: an index matrix, or a strip or fan of triangles.
  enum { ByMatrix, Strip, Fan } shape = ByMatrix;
  Matrix ind;
  if (KRN_IsCharArray(ctx, depth(indArg))) {
    Style name;
    if ((rc = styleAt(ctx, depth(indArg), &name)) != 0) return rc;
    if (name.len == 5 && std::memcmp(name.text, "strip", 5) == 0) shape = Strip;
    else if (name.len == 3 && std::memcmp(name.text, "fan", 3) == 0) shape = Fan;
    else return KRNErrUnknownOption;
  } else {
    if ((rc = matrixAt(ctx, depth(indArg), &ind)) != 0) return rc;
    if (ind.cols > 0 && ind.cols < 3) return KRNErrBadSize;
  }

  DoubleArray x, y, z;
  if ((rc = doubleArrayAt(ctx, depth(0), &x)) != 0 || (rc = doubleArrayAt(ctx, depth(1), &y)) != 0 ||
      (rc = doubleArrayAt(ctx, depth(2), &z)) != 0)
    return rc;
  const int64_t N = x.numel;
  Colour colour;
  if (withC && probe.numel > 0) {
    colour.re = probe.re;
    const bool triple = probe.ndims == 2 && probe.dims[1] == 3;
    if (probe.numel == N && !(triple && probe.numel == 3)) {
      colour.flags = ZRPolyValues;
    } else if (probe.numel == 3 * N) {
      colour.flags = ZRPolyColours;
      colour.byRows = triple && probe.dims[0] == N;
    } else if (probe.numel == 1) {
      colour.flags = ZRPolyValues | ZRPolyUniform;
    } else if (probe.numel == 3) {
      colour.flags = ZRPolyColours | ZRPolyUniform;
    } else {
      return KRNErrIncompatibleSize;
    }
  }
  if (y.numel != N || z.numel != N) return KRNErrIncompatibleSize;

  int64_t polygons = 0;
  int32_t m = 3;
  if (shape == ByMatrix) {
    for (int64_t i = 0; i < ind.numel(); ++i) {
      const double v = ind.re[i];
      if (!(v == std::floor(v))) return KRNErrNonIntegerIndex;
      if (!(v >= 1 && v <= static_cast<double>(N))) return KRNErrIndexOutOfRange;
    }
    polygons = ind.rows;
    m = ind.cols;
  } else {
    polygons = N >= 3 ? N - 2 : 0;
  }

  const int64_t colourSlots = colour.slots(N);
  const int64_t n = 3 + 3 * N + colourSlots + 1 + indexSlots(polygons, m);
  ScratchExtra extra;
  extra.temp = m > kLocalPolygonVertices ? 3 * N + 3 * int64_t{m} : 0;
  extra.objects = PolygonObjects(polygons, m);
  if ((rc = checkDrawingRoom(mem, capacity, fill, scale, ZRRecData + n, true, extra)) != 0) return rc;
  if (n > 0x7fffffff) return ZRErrPlotOverflow;
  ZRDrawAttr attr;
  if ((rc = decode(style, 0, ZRStyleNoLine, &attr)) != 0) return rc;
  const uint32_t flags = mode | colour.flags | surfaceFlags(false, colour.re != nullptr, style.len > 0, attr.style);
  if ((rc = surfaceStyle(style, flags, &attr)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;

  double *v = startPolygons(mem, fill, id, attr, static_cast<int32_t>(n), flags, m, N);
  for (int64_t i = 0; i < N; ++i) {
    v[i] = x.re[i];
    v[N + i] = y.re[i];
    v[2 * N + i] = z.re[i];
  }
  double *after = v + 3 * N;
  after += writeColour(colour, N, v + 2 * N, after);
  after[0] = static_cast<double>(polygons);
  double *slots = after + 1;
  std::memset(slots, 0, sizeof(double) * static_cast<size_t>(indexSlots(polygons, m)));
  int32_t *out = reinterpret_cast<int32_t *>(slots);
  if (shape == ByMatrix) {
    for (int64_t i = 0; i < ind.numel(); ++i) out[i] = static_cast<int32_t>(ind.re[i]) - 1;
  } else {
    for (int64_t t = 0; t < polygons; ++t) {
      const int32_t tt = static_cast<int32_t>(t);
      int32_t *tri = out + 3 * t;
      if (shape == Fan) {
        tri[0] = 0;
        tri[1] = tt + 1;
        tri[2] = tt + 2;
      } else {
        tri[0] = t % 2 == 0 ? tt : tt + 1;
        tri[1] = t % 2 == 0 ? tt + 1 : tt;
        tri[2] = tt + 2;
      }
    }
  }
  ZRSet3dMode(scale, 1);
  ZRExpandLimits(scale, v, v + N, v + 2 * N, static_cast<int32_t>(N));
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_Mesh(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t surface, double *mem,
                  int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "a*");
  if (rc != 0) return rc;
  auto depth = [nargin](int32_t i) { return nargin - 1 - i; };
  Matrix x, y, z;
  int32_t next = 1; // the argument after z
  Matrix second;
  // x, y, z when the second and third arguments are matrices; a third argument that is a mode
  // string makes the second the colours of z.
  Matrix third;
  if (nargin >= 3 && matrixAt(ctx, depth(1), &second) == 0 && matrixAt(ctx, depth(2), &third) == 0) {
    if ((rc = matrixAt(ctx, depth(2), &z)) != 0 || (rc = matrixAt(ctx, depth(0), &x)) != 0) return rc;
    y = second;
    const bool yFull = y.rows == z.rows && y.cols == z.cols;
    if (!yFull && y.numel() != z.rows) return KRNErrIncompatibleSize;
    if (yFull ? !(x.rows == z.rows && x.cols == z.cols) : x.numel() != z.cols) return KRNErrIncompatibleSize;
    next = 3;
  } else if ((rc = matrixAt(ctx, depth(0), &z)) != 0) {
    return rc;
  }
  const int64_t mrows = z.rows, ncols = z.cols, mn = mrows * ncols;

  Colour colour;
  if (next < nargin) {
    DoubleArray c;
    if (!KRN_IsCharArray(ctx, depth(next)) && doubleArrayAt(ctx, depth(next), &c) == 0) {
      ++next;
      if (c.ndims > 3 || (c.ndims == 3 && c.dims[2] != 3)) return KRNErrBadSize;
      if (c.numel > 0) {
        colour.re = c.re;
        const bool rgb = c.ndims == 3;
        colour.flags = rgb ? ZRPolyColours : ZRPolyValues;
        if (c.dims[0] == 1 && c.dims[1] == 1) colour.flags |= ZRPolyUniform;
        else if (c.dims[0] != mrows || c.dims[1] != ncols) return KRNErrIncompatibleSize;
      }
    }
  }
  uint32_t mode = ZRPolyFront | ZRPolyBack;
  if (next < nargin) {
    Style modeText;
    if ((rc = styleAt(ctx, depth(next), &modeText)) != 0) return rc;
    if (modeText.len > 0 && (rc = modeLetters(modeText, false, &mode)) != 0) return rc;
    ++next;
  }
  Style style;
  if (next < nargin && (rc = styleAt(ctx, depth(next), &style)) != 0) return rc;
  double id = -1;
  if (next + 1 < nargin && (rc = KRN_GetReal(ctx, depth(next + 1), &id)) != 0) return rc;
  if (mrows < 2 || ncols < 2) {
    KRN_RemoveObjects(ctx, 0, nargin);
    return 0;
  }

  const int64_t quads = (mrows - 1) * (ncols - 1);
  const int64_t colourSlots = colour.slots(mn);
  const int64_t n = 3 + 3 * mn + colourSlots + 1 + indexSlots(quads, 4);
  ScratchExtra extra;
  extra.objects = 2 * quads;
  if ((rc = checkDrawingRoom(mem, capacity, fill, scale, ZRRecData + n, true, extra)) != 0) return rc;
  if (n > 0x7fffffff) return ZRErrPlotOverflow;
  const bool mesh = surface == 0, styled = style.len > 0;
  ZRDrawAttr attr;
  if ((rc = decode(style, 0, ZRStyleNoLine, &attr)) != 0) return rc;
  const uint32_t flags = mode | colour.flags | surfaceFlags(mesh, colour.re != nullptr, styled, attr.style);
  if ((rc = surfaceStyle(style, flags, &attr)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;

  double *v = startPolygons(mem, fill, id, attr, static_cast<int32_t>(n), flags, 4, mn);
  const bool xFull = x.present && x.rows == mrows && x.cols == ncols && y.rows == mrows && y.cols == ncols;
  for (int64_t i = 0; i < mrows; ++i)
    for (int64_t j = 0; j < ncols; ++j) {
      const int64_t k = i * ncols + j;
      v[k] = !x.present ? static_cast<double>(j + 1) : xFull ? x.re[k] : x.re[j];
      v[mn + k] = !y.present ? static_cast<double>(i + 1) : xFull ? y.re[k] : y.re[i];
      v[2 * mn + k] = z.re[k];
    }
  double *after = v + 3 * mn;
  after += writeColour(colour, mn, v + 2 * mn, after);
  after[0] = static_cast<double>(quads);
  double *slots = after + 1;
  std::memset(slots, 0, sizeof(double) * static_cast<size_t>(indexSlots(quads, 4)));
  int32_t *out = reinterpret_cast<int32_t *>(slots);
  for (int64_t i = 0; i + 1 < mrows; ++i)
    for (int64_t j = 0; j + 1 < ncols; ++j) {
      const int32_t a = static_cast<int32_t>(i * ncols + j), b = static_cast<int32_t>((i + 1) * ncols + j);
      out[0] = a;
      out[1] = a + 1;
      out[2] = b + 1;
      out[3] = b;
      out += 4;
    }
  ZRSet3dMode(scale, 1);
  ZRExpandLimits(scale, v, v + mn, v + 2 * mn, static_cast<int32_t>(mn));
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
