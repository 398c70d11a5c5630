// The mapping between data and pixels of a subplot: computing it from the limits, applying it to
// points, displacements and lines, and reversing it.
//
// In 2-D each axis maps affinely, pixel = offset + factor × value, with the natural logarithm of
// the value on logarithmic and dB axes (where a value <= 0 maps to NaN, a gap); in 3-D the
// camera's view matrix projects the point and the same offsets and factors place the projection.
// A factor is never 0 after ZRCalcScale, and the axes whose limit state is above 2 (locked or
// blocked) keep their mapping. The range mapped is the limits' own, of any finite magnitude, but a
// single value is widened around it and a logarithmic axis starts at the data's smallest
// positive value when its limits reach 0 or below. A linear range narrower than kNarrowest, whose
// factor would pass the largest double near the bottom of the range of doubles (subnormal data),
// maps value × 2^shift instead, so that the factor stays finite; every other axis has shift 0 and
// maps the values as they are.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "graphics/graphics.h"

namespace {

struct AxisMapping {
  double offset;
  double factor;
  int32_t shift = 0;
};

constexpr double kNarrowest = 0x1p-1000;

// The linear range that a mapping uses for the limits [lo, hi]: the limits themselves, or, for a
// single value c (a zero range, or one too narrow for its magnitude), c widened by its decade on
// each side (1 for 0), so that the value sits in the middle and the tick labels differ.
void linearRange(double *lo, double *hi) {
  const double mag = std::fmax(std::fabs(*lo), std::fabs(*hi));
  if (*hi - *lo > ZRRelativeRange * mag) return;
  const double c = *lo / 2 + *hi / 2;
  double half = c == 0 ? 1 : std::pow(10.0, std::floor(std::log10(std::fabs(c))));
  if (!(half > 0)) half = std::fabs(c); // the decade of the smallest subnormals is below them
  *lo = c - half;
  *hi = c + half;
  if (!std::isfinite(*hi)) *hi = c; // next to the largest double: the value at an end
  if (!std::isfinite(*lo)) *lo = c;
}

// The logarithmic range for the limits [lo, hi]: limits that reach 0 or below start at the
// smallest positive value the data had (positiveMin, 1e30 for none), else six decades (strict)
// or 24 below the upper limit; a single value is widened by a decade on each side; with no
// positive value at all, the decade 1 to 10.
void logRange(double *lo, double *hi, double positiveMin, int32_t strict) {
  if (!(*hi > 0) || !std::isfinite(*hi)) {
    *lo = 1;
    *hi = 10;
    return;
  }
  if (!(*lo > 0)) *lo = positiveMin > 0 && positiveMin <= *hi ? positiveMin : *hi * (strict ? 1e-6 : 1e-24);
  if (*hi <= *lo * (1 + ZRRelativeRange)) {
    const double c = *hi;
    *lo = c / 10;
    *hi = c * 10;
    if (!std::isfinite(*hi)) *hi = c;
    if (!(*lo > 0)) *lo = c;
  }
}

// The mapping of one axis from its limits onto the pixel interval [p0, p1] (p1 being where the
// largest value goes), leaving the fraction m of the interval empty, half on each side.
AxisMapping mapAxis(double lo, double hi, bool logarithmic, double positiveMin, double p0, double p1,
                    int32_t strict, double m) {
  AxisMapping a;
  if (logarithmic) {
    logRange(&lo, &hi, positiveMin, strict);
    a.factor = (1 - m) * (p1 - p0) / (std::log(hi) - std::log(lo));
    if (!std::isfinite(a.factor)) return {0, 1e6};
    a.offset = (1 - m / 2) * p0 + (m / 2) * p1 - a.factor * std::log(lo);
    return a;
  }
  linearRange(&lo, &hi);
  const double width = hi - lo;
  if (width > 0 && width < kNarrowest) { // scaled to a width in [1, 2): exact, subnormals included
    a.shift = -std::ilogb(width);
    lo = std::ldexp(lo, a.shift);
    hi = std::ldexp(hi, a.shift);
    a.factor = (1 - m) * (p1 - p0) / (hi - lo);
  } else {
    // Limits of opposite signs near the largest double have a width beyond it: halves do not.
    a.factor = std::isinf(width) ? (1 - m) * (p1 - p0) / 2 / (hi / 2 - lo / 2) : (1 - m) * (p1 - p0) / width;
  }
  if (!std::isfinite(a.factor)) return {0, 1e6}; // a range too narrow for a double
  a.offset = (1 - m / 2) * p0 + (m / 2) * p1 - a.factor * lo;
  return a;
}

// A value far outside a scaled range can pass the largest double on its way to a pixel: it stays
// a point far out on its side (the drawing bounds it), not a gap.
double scaledPixel(double v, double offset, double factor, int32_t shift) {
  const double p = offset + factor * std::ldexp(v, shift);
  return std::isinf(p) && std::isfinite(v) ? std::copysign(DBL_MAX, p) : p;
}

double mapValue(double v, double offset, double factor, bool logarithmic, int32_t shift) {
  if (shift != 0 && !logarithmic) return scaledPixel(v, offset, factor, shift);
  return offset + factor * (logarithmic ? std::log(v) : v);
}

double reverseValue(double p, double offset, double factor, bool logarithmic, int32_t shift) {
  const double v = (p - offset) / factor;
  return logarithmic ? std::exp(v) : std::ldexp(v, -shift);
}

bool xLog(const ZRScale *s) { return (s->kind & ZRKindXLogMask) != 0; }
bool yLog(const ZRScale *s) { return (s->kind & ZRKindYLogMask) != 0; }

double dot3(const double *row, const double p[3]) { return row[0] * p[0] + row[1] * p[1] + row[2] * p[2]; }

// One axis of a 2-D point array: a value <= 0 on a logarithmic axis has no place (NaN), a gap
// as a missing value leaves. in and out may be the same array.
void mapArray(const double *in, double *out, int32_t n, double offset, double factor, bool logarithmic,
              int32_t shift) {
  if (!logarithmic && shift != 0) {
    for (int32_t i = 0; i < n; ++i) out[i] = scaledPixel(in[i], offset, factor, shift);
    return;
  }
  if (!logarithmic) {
    for (int32_t i = 0; i < n; ++i) out[i] = offset + factor * in[i];
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = in[i] > 0 ? offset + factor * std::log(in[i]) : NAN;
}

// The pixel line of a x + b y = c (a, b nonzero) where the plain coefficients a / x factor ..
// would pass the largest double (huge ranges) or the values are scaled (tiny ones): with
// x = 2^-sx (px - x offset) / x factor and y alike, the equation is scaled by powers of two that
// bring a and b, then the larger pixel coefficient, near 1.
void lineThroughScaled(const ZRScale *s, double a, double b, double c, double *pa, double *pb, double *pc) {
  const int32_t e0 = std::max(std::ilogb(a), std::ilogb(b));
  const double ua = std::ldexp(a, -e0) / s->xFactor, ub = std::ldexp(b, -e0) / s->yFactor;
  const auto exponent = [](double u, int32_t shift) { return u != 0 && std::isfinite(u) ? std::ilogb(u) - shift : -5000; };
  const int32_t e = std::max(exponent(ua, s->valueShift[0]), exponent(ub, s->valueShift[1]));
  *pa = std::ldexp(ua, -s->valueShift[0] - e);
  *pb = std::ldexp(ub, -s->valueShift[1] - e);
  *pc = *pb * s->yOffset + *pa * s->xOffset + std::ldexp(std::ldexp(c, -e0), -e);
}

} // namespace

void ZRCalcScale(ZRScale *s, int32_t strict, double margin) {
  // A subplot that was given data maps an empty range as the default one (-1 to 1, or 1 to 10
  // on a logarithmic axis), so that its frame and axes are drawn.
  if (!(s->max[0] >= s->min[0]) && !s->plotted) {
    s->xOffset = 0;
    s->xFactor = 1e-9;
    s->yOffset = 0;
    s->yFactor = 1e-9;
    return;
  }
  if (s->mode3d && s->limitState[2] <= ZRLimitExplicit) {
    s->valueShift[0] = s->valueShift[1] = 0;
    ZRCalc3dView(s);
    s->valid = 1;
    return;
  }
  if (s->limitState[0] <= ZRLimitExplicit) {
    const AxisMapping a =
        mapAxis(s->min[0], s->max[0], xLog(s), s->positiveMin[0], s->inner.x0, s->inner.x1, strict, margin);
    s->xOffset = a.offset;
    s->xFactor = a.factor;
    s->valueShift[0] = static_cast<int16_t>(a.shift);
  }
  if (s->limitState[1] <= ZRLimitExplicit) {
    const AxisMapping a =
        mapAxis(s->min[1], s->max[1], yLog(s), s->positiveMin[1], s->inner.y1, s->inner.y0, strict, margin);
    s->yOffset = a.offset;
    s->yFactor = a.factor;
    s->valueShift[1] = static_cast<int16_t>(a.shift);
  }
  if (s->xFactor == 0) s->xFactor = 1e-30;
  if (s->yFactor == 0) s->yFactor = 1e-30;
  s->valid = 1;
  if (s->kind & ZRKindEqual) ZRMakeEqual(s);
}

// The factors compared and shared are those of the values themselves (factor × 2^shift): the
// reduced axis takes the other's factor and shift.
void ZRMakeEqual(ZRScale *s) {
  if (s->limitState[0] > ZRLimitExplicit || s->limitState[1] > ZRLimitExplicit) return;
  const int32_t sx = s->valueShift[0], sy = s->valueShift[1];
  const double ax = std::ldexp(std::fabs(s->xFactor), sx - sy), ay = std::fabs(s->yFactor);
  if (ax > ay) {
    const double c = (s->inner.x0 + s->inner.x1) / 2;
    const double f = std::copysign(ay, s->xFactor);
    s->xOffset = c - std::ldexp(f / s->xFactor, sy - sx) * (c - s->xOffset);
    s->xFactor = f;
    s->valueShift[0] = static_cast<int16_t>(sy);
  } else {
    const double c = (s->inner.y0 + s->inner.y1) / 2;
    const double f = std::copysign(std::fabs(s->xFactor), s->yFactor);
    s->yOffset = c - std::ldexp(f / s->yFactor, sx - sy) * (c - s->yOffset);
    s->yFactor = f;
    s->valueShift[1] = static_cast<int16_t>(sx);
  }
}

void ZRApplyScale(const ZRScale *s, const double *x, const double *y, const double *z, int32_t n,
                  double *px, double *py, double *depth) {
  if (!s->mode3d) {
    if (x) mapArray(x, px, n, s->xOffset, s->xFactor, xLog(s), s->valueShift[0]);
    if (y) mapArray(y, py, n, s->yOffset, s->yFactor, yLog(s), s->valueShift[1]);
    if (depth)
      for (int32_t i = 0; i < n; ++i) depth[i] = 0;
    return;
  }
  if (!x || !y) return;
  const ZRCamera &c = s->camera;
  const double(*m)[4] = c.view;
  const bool perspective = !c.orthographic;
  for (int32_t i = 0; i < n; ++i) {
    const double p[3] = {x[i] * c.inverseAspect[0], y[i] * c.inverseAspect[1],
                         (z ? z[i] : 0) * c.inverseAspect[2]};
    const double w = dot3(m[2], p) + m[2][3];
    const double d = perspective ? w : m[2][3];
    if (perspective && !(w < 0) && !std::isnan(w)) {
      px[i] = py[i] = NAN;
    } else {
      px[i] = s->xOffset - s->xFactor * (dot3(m[0], p) + m[0][3]) / d;
      py[i] = s->yOffset - s->yFactor * (dot3(m[1], p) + m[1][3]) / d;
    }
    if (z && depth) depth[i] = perspective && !(w < 0) && !std::isnan(w) ? NAN : w;
  }
}

void ZRApplyDiffScale(const ZRScale *s, const double *dx, const double *dy, const double *dz,
                      int32_t n, double *pdx, double *pdy) {
  if (!s->mode3d) {
    const int32_t sx = s->valueShift[0], sy = s->valueShift[1];
    for (int32_t i = 0; dx && i < n; ++i) pdx[i] = s->xFactor * (xLog(s) ? std::log(dx[i]) : std::ldexp(dx[i], sx));
    for (int32_t i = 0; dy && i < n; ++i) pdy[i] = s->yFactor * (yLog(s) ? std::log(dy[i]) : std::ldexp(dy[i], sy));
    return;
  }
  if (!dx || !dy || !dz || n <= 0) return;
  const ZRCamera &c = s->camera;
  const double(*m)[4] = c.view;
  for (int32_t i = 0; i < n; ++i) {
    const double p[3] = {dx[i] * c.inverseAspect[0], dy[i] * c.inverseAspect[1], dz[i] * c.inverseAspect[2]};
    const double w = (c.orthographic ? 0 : dot3(m[2], p)) + m[2][3];
    pdx[i] = s->xFactor * (dot3(m[0], p) + m[0][3]) / w;
    pdy[i] = s->yFactor * (dot3(m[1], p) + m[1][3]) / w;
  }
}

void ZRApplyScaleToLine(const ZRScale *s, double a, double b, double c, double *pa, double *pb,
                        double *pc) {
  if (a == 0) {
    *pa = 0;
    *pb = 1;
    *pc = mapValue(c / b, s->yOffset, s->yFactor, yLog(s), s->valueShift[1]);
  } else if (b == 0) {
    *pa = 1;
    *pb = 0;
    *pc = mapValue(c / a, s->xOffset, s->xFactor, xLog(s), s->valueShift[0]);
  } else {
    *pa = a / s->xFactor;
    *pb = b / s->yFactor;
    *pc = *pb * s->yOffset + *pa * s->xOffset + c;
    const bool plain = s->valueShift[0] == 0 && s->valueShift[1] == 0;
    if (!plain || !std::isfinite(*pa) || !std::isfinite(*pb) || !std::isfinite(*pc)) lineThroughScaled(s, a, b, c, pa, pb, pc);
  }
}

void ZRReverseScale(const ZRScale *s, double px, double py, double *x, double *y) {
  if (x) *x = reverseValue(px, s->xOffset, s->xFactor, xLog(s), s->valueShift[0]);
  if (y) *y = reverseValue(py, s->yOffset, s->yFactor, yLog(s), s->valueShift[1]);
}

// On a logarithmic axis a pixel displacement is the logarithm of a ratio times the factor, so
// the ratio is its exponential (the inverse of ZRApplyDiffScale).
void ZRReverseDiffScale(const ZRScale *s, double dpx, double dpy, double *dx, double *dy) {
  if (dx) *dx = xLog(s) ? std::exp(dpx / s->xFactor) : std::ldexp(dpx / s->xFactor, -s->valueShift[0]);
  if (dy) *dy = yLog(s) ? std::exp(dpy / s->yFactor) : std::ldexp(dpy / s->yFactor, -s->valueShift[1]);
}

double ZRPixelsToUnits(const ZRScale *s, int32_t axis, double pixels) {
  const double factor = axis == 0 ? s->xFactor : s->yFactor;
  const bool logarithmic = axis == 0 ? xLog(s) : yLog(s);
  return std::fabs(std::ldexp(pixels / factor, logarithmic ? 0 : -s->valueShift[axis == 0 ? 0 : 1]));
}

void ZRXRange(const ZRScale *s, double *xmin, double *xmax) {
  if (std::fabs(s->xFactor) <= 1e9) {
    *xmin = reverseValue(s->inner.x0, s->xOffset, s->xFactor, xLog(s), s->valueShift[0]);
    *xmax = reverseValue(s->inner.x1, s->xOffset, s->xFactor, xLog(s), s->valueShift[0]);
  } else {
    *xmin = s->min[0];
    *xmax = s->max[0];
  }
}

void ZRYRange(const ZRScale *s, double *ymin, double *ymax) {
  if (std::fabs(s->yFactor) <= 1e9) {
    *ymin = reverseValue(s->inner.y1, s->yOffset, s->yFactor, yLog(s), s->valueShift[1]);
    *ymax = reverseValue(s->inner.y0, s->yOffset, s->yFactor, yLog(s), s->valueShift[1]);
  } else {
    *ymin = s->min[1];
    *ymax = s->max[1];
  }
}

// The box of a 3-D view is widened as a 2-D axis is: a single value by its decade on each side,
// an axis without a value (no data, or only values that are not numbers) to -1 ... 1, so that
// the box keeps its three dimensions and its ticks.
void ZRXYZBounds(const ZRScale *s, double *xmin, double *xmax, double *ymin, double *ymax,
                 double *zmin, double *zmax) {
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = s->min[a];
    hi[a] = s->max[a];
    linearRange(&lo[a], &hi[a]);
  }
  if (xmin) *xmin = lo[0];
  if (xmax) *xmax = hi[0];
  if (ymin) *ymin = lo[1];
  if (ymax) *ymax = hi[1];
  if (zmin) *zmin = lo[2];
  if (zmax) *zmax = hi[2];
}
