// Designing polynomials by their roots: `erlocus`, which records a polynomial p, a weight
// matrix M and colour levels, drawn at render time as an image of how large a change of p's
// coefficients (measured by delta' M^-1 delta) puts a root at each point of the complex plane;
// and `movezero`, which moves one zero (or a conjugate pair) of a polynomial.
//
// The image is computed at the device's resolution row by row into three colour planes of one
// row in the renderer's scratch; it is symmetric about the real axis, so each row computed for
// an ordinate y >= 0 is drawn twice. Rows and columns are counted with integers, so that a view
// far from 0 with a tiny pixel step cannot stall the walk.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/control/control_plots.h"

using namespace plotcmd;
using namespace ctlplot;

namespace {

constexpr int64_t kMaxImageSide = 1 << 20;
constexpr int32_t kLocalSlots = 512; // the frame's own scratch when the renderer's is smaller

struct Rgb {
  uint8_t r, g, b;
};

// The colour of a measure v: the default bands, or the first level whose squared value exceeds
// it; white where there is no measure (a singular weight, a NaN).
Rgb colourOf(double v, int32_t m, const double *thresholds, const uint8_t *colours) {
  constexpr Rgb white{0xff, 0xff, 0xff};
  if (std::isnan(v)) return white;
  if (m > 0) {
    for (int32_t k = 0; k < m; ++k)
      if (thresholds[k] > v) return Rgb{colours[3 * k], colours[3 * k + 1], colours[3 * k + 2]};
    return white;
  }
  if (v > 4) return white;
  if (v > 1) return Rgb{0xcc, 0xcc, 0xcc};
  if (v > 0.25) return Rgb{0x66, 0x66, 0xff};
  if (v > 0.01) return Rgb{0x00, 0x00, 0xff};
  return Rgb{0, 0, 0};
}

// The smallest change of p (under the weight M) that makes s = x + j y a root: w holds the
// powers (s^(n-1) .. 1) in wr, wi.
double measureAt(const double *p, const double *M, int32_t n, double x, double y, double *wr, double *wi) {
  wr[n - 1] = 1;
  wi[n - 1] = 0;
  for (int32_t i = n - 2; i >= 0; --i) {
    wr[i] = x * wr[i + 1] - y * wi[i + 1];
    wi[i] = x * wi[i + 1] + y * wr[i + 1];
  }
  double Pr = p[0], Pi = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const double t = Pr * x - Pi * y + p[k];
    Pi = Pr * y + Pi * x;
    Pr = t;
  }
  double a = 0, b = 0, c = 0;
  for (int32_t i = 0; i < n; ++i) {
    double Mr = 0, Mi = 0; // row i of M times wr and wi
    for (int32_t j = 0; j < n; ++j) {
      Mr += M[int64_t{i} * n + j] * wr[j];
      Mi += M[int64_t{i} * n + j] * wi[j];
    }
    a += wr[i] * Mr;
    b += wi[i] * Mr;
    c += wi[i] * Mi;
  }
  if (y == 0) return Pr * Pr / a;
  const double det = a * c - b * b;
  if (det == 0) return NAN;
  return (c * Pr * Pr - 2 * b * Pr * Pi + a * Pi * Pi) / det;
}

// A colour component in [0, 1] as a byte.
uint8_t componentByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255);
}

} // namespace

int32_t ZRXF_ERLocus(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  if (nargin != 2 && nargin != 4) return KRNErrTooManyArgin;
  int32_t m = 0, cRows = 0, cCols = 0, lRows = 0, lCols = 0;
  double *colours = nullptr, *levels = nullptr;
  if (nargin == 4) {
    if ((rc = KRN_PopMatrix(ctx, &cRows, &cCols, &colours, nullptr)) != 0) return rc;
    if (cRows < 1 || cCols != 3) return KRNErrBadSize;
    if ((rc = KRN_PopMatrix(ctx, &lRows, &lCols, &levels, nullptr)) != 0) return rc;
    if (lRows != 1 && lCols != 1) return KRNErrNonVector;
    if (int64_t{lRows} * lCols != cRows) return KRNErrIncompatibleSize;
    m = cRows;
  }
  int32_t mRows = 0, mCols = 0, pRows = 0, pCols = 0;
  double *M = nullptr, *p = nullptr;
  if ((rc = KRN_PopMatrix(ctx, &mRows, &mCols, &M, nullptr)) != 0) return rc;
  if (mRows == 0) {
    if ((rc = KRN_PopMatrix(ctx, &pRows, &pCols, &p, nullptr)) != 0) return rc;
    return pCols > 1 ? KRNErrIncompatibleSize : 0;
  }
  if (mRows != mCols) return KRNErrIncompatibleSize;
  if ((rc = KRN_PopMatrix(ctx, &pRows, &pCols, &p, nullptr)) != 0) return rc;
  if (pRows > 1) return KRNErrNonRowVector;
  const int32_t n = mRows;
  if (pCols != n + 1) return KRNErrIncompatibleSize;

  const int64_t colourSlots = (3 * int64_t{m} + 7) / 8;
  const int64_t length = int64_t{n} * (n + 1) + m + colourSlots + 3;
  if ((rc = checkRoom(ZRRecData + length + 3 * int64_t{n} + 1, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  ZRSetScaleKind(scale, ZRKindEqual, ZRKindEqual); // the complex plane
  const ZRDrawAttr recordAttr{0, 0, 0, 0};
  double *d = appendRecord(mem, fill, ZRRecERLocus, -1, 1, recordAttr, static_cast<int32_t>(length));
  *d++ = n;
  d = std::copy_n(p, n + 1, d);
  d = std::copy_n(M, int64_t{n} * n, d);
  *d++ = m;
  for (int32_t k = 0; k < m; ++k) *d++ = levels[k] * levels[k];
  std::fill_n(d, colourSlots, 0.0);
  uint8_t *bytes = reinterpret_cast<uint8_t *>(d);
  for (int64_t k = 0; k < 3 * int64_t{m}; ++k) bytes[k] = componentByte(colours[k]);

  // The roots of p (behind the record, outside the stream) widen the automatic limits.
  double *copy = mem + *fill, *re = copy + n + 1, *im = re + n;
  const int32_t lead = leadingZeros(p, n);
  std::copy_n(p + lead, n + 1 - lead, copy);
  if (n - lead > 0 && copy[0] != 0 && RootsReal(copy, n - lead, re, im) != kRootsFailed)
    expandFinite(scale, re, im, n - lead);
  return 0;
}

void DrawERLocus(const double *p, const double *M, int32_t n, int32_t m, const double *thresholds,
                 const uint8_t *colourBytes, double *scratch, int32_t scratchSlots, const ZRScale *scale,
                 const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawPixmap == nullptr || n < 1) return;
  double pw = 1, ph = 1;
  if (cb->drawGetPixelSize) cb->drawGetPixelSize(&pw, &ph, ud);
  if (!(pw > 0) || !(ph > 0)) return;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, dx = 0, dy = 0;
  ZRXRange(scale, &x0, &x1);
  ZRYRange(scale, &y0, &y1);
  ZRReverseDiffScale(scale, pw, ph, &dx, &dy);
  dx = std::fabs(dx);
  dy = std::fabs(dy);
  if (!(dx > 0) || !(dy > 0) || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) ||
      !std::isfinite(y1))
    return;
  // Columns x0 + i dx below x1.
  const double span = (x1 - x0) / dx;
  if (!(span > 0) || span > kMaxImageSide) return;
  int64_t w = static_cast<int64_t>(std::ceil(span));
  while (w > 0 && x0 + (w - 1) * dx >= x1) --w;
  // The roots' work (2n slots) and the three colour planes of a run of columns: all w columns
  // when the scratch holds them, else runs of as many as it holds, on a buffer of this frame
  // when the scratch is smaller still. The image is drawn whole either way.
  double local[kLocalSlots];
  if (2 * int64_t{n} + 2 > scratchSlots) {
    if (2 * int64_t{n} + 2 > kLocalSlots) return; // a degree no figure's scratch falls short of
    scratch = local;
    scratchSlots = kLocalSlots;
  }
  const int64_t run = std::min<int64_t>(w, (scratchSlots - 2 * int64_t{n}) * 8 / 3 - 8 > 0
                                               ? (scratchSlots - 2 * int64_t{n}) * 8 / 3 - 8
                                               : 1);
  double *wr = scratch, *wi = scratch + n;
  uint8_t *red = reinterpret_cast<uint8_t *>(scratch + 2 * n), *green = red + run, *blue = green + run;

  const double yMax = std::max(std::fabs(y0), std::fabs(y1));
  const double yStart = y0 * y1 > 0 ? std::min(std::fabs(y0), std::fabs(y1)) : 0;
  const double rows = (yMax - yStart) / dy;
  if (!(rows > 0) || rows > kMaxImageSide) return;
  double zero = 0, pya = 0, pdy = 0, unused = 0;
  ZRApplyScale(scale, nullptr, &zero, nullptr, 1, nullptr, &pya, nullptr);
  ZRApplyDiffScale(scale, &yStart, &yStart, nullptr, 1, &unused, &pdy);
  const double py0 = ph * std::floor(pya / ph + 0.5);
  const double r0 = std::trunc(std::fabs(pdy) / ph);
  const double top = std::min(scale->inner.y0, scale->inner.y1), bottom = std::max(scale->inner.y0, scale->inner.y1);
  const auto drawRun = [&](double py, int64_t first, int64_t count) {
    if (py > top && py < bottom)
      cb->drawPixmap(scale->inner.x0 + first * pw, py, static_cast<int32_t>(count), 1, 1, 1, red, green, blue, ud);
  };
  for (int64_t i = 0; i < static_cast<int64_t>(std::ceil(rows)); ++i) {
    const double y = yStart + i * dy;
    if (!(y < yMax)) break;
    const double ordinate = y >= 0 && y < dy ? 0 : y; // the row next to the axis lies on it
    for (int64_t first = 0; first < w; first += run) {
      const int64_t count = std::min(run, w - first);
      for (int64_t c = 0; c < count; ++c) {
        const Rgb colour =
            colourOf(measureAt(p, M, n, x0 + (first + c) * dx, ordinate, wr, wi), m, thresholds, colourBytes);
        red[c] = colour.r;
        green[c] = colour.g;
        blue[c] = colour.b;
      }
      const double r = r0 + i;
      drawRun(py0 + r * ph, first, count);
      if (r > 0) drawRun(py0 - r * ph, first, count);
    }
  }
}

int32_t XF_MoveZero(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin != 3) return KRNErrBadArg;
  double zNew[2] = {0, 0}, zOld[2] = {0, 0};
  for (double *z : {zNew, zOld}) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    const int32_t rc = KRN_PopMatrix(ctx, &rows, &cols, &re, &im);
    if (rc != 0) return rc;
    if (int64_t{rows} * cols != 1) return KRNErrBadArg;
    z[0] = re[0];
    z[1] = im ? im[0] : 0;
  }
  int32_t rows = 0, cols = 0;
  double *p = nullptr, *pIm = nullptr;
  int32_t rc = KRN_GetMatrix(ctx, 0, &rows, &cols, &p, &pIm);
  if (rc != 0) return rc;
  const int32_t len = rows * cols;
  if (len == 0) return nargout >= 2 ? KRN_PushEmptyArray(ctx) : 0;
  if (rows > 1 && cols > 1) return KRNErrNonVector;
  if (pIm) {
    double R = 0, I = 0;
    for (int32_t k = 0; k < len; ++k) {
      R += std::fabs(p[k]);
      I += std::fabs(pIm[k]);
    }
    if (I / R > 1e-6 && I > 0.001 * len) return KRNErrWrongType;
    if ((rc = KRN_RealPart(ctx)) != 0) return rc;
    KRN_GetMatrix(ctx, 0, &rows, &cols, &p, nullptr);
  }
  double actual[2] = {zOld[0], zOld[1]}; // unchanged when p is too short for the move
  const auto replaceLinear = [&](double r, double q) {
    if (len < 2) return false;
    for (int32_t i = 1; i <= len - 2; ++i) p[i] += r * p[i - 1];
    p[len - 1] = 0;
    for (int32_t i = len - 1; i >= 1; --i) p[i] -= q * p[i - 1];
    return true;
  };
  const auto replaceQuadratic = [&](double a1, double a0, double b1, double b0) {
    if (len < 3) return false;
    for (int32_t i = 1; i <= len - 3; ++i) {
      p[i] -= a1 * p[i - 1];
      p[i + 1] -= a0 * p[i - 1];
    }
    p[len - 2] = p[len - 1] = 0;
    for (int32_t i = len - 2; i >= 1; --i) {
      p[i] += b1 * p[i - 1];
      p[i + 1] += b0 * p[i - 1];
    }
    return true;
  };
  const double newModulus2 = zNew[0] * zNew[0] + zNew[1] * zNew[1];
  if (zOld[1] == 0) {
    bool moved = false;
    if (zNew[1] > 0 && len >= 3) {
      // A real zero becomes a conjugate pair together with the nearest other real zero.
      double *area = nullptr;
      if (KRN_GetTemporaryStorage(ctx, 3 * len - 2, reinterpret_cast<void **>(&area)) != 0) return KRNErrDataOverflow;
      double *copy = area, *re = copy + len, *im = re + len - 1;
      const int32_t lead = leadingZeros(p, len - 1), deg = len - 1 - lead;
      std::copy_n(p + lead, deg + 1, copy);
      int32_t r1 = -1, r2 = -1;
      if (deg > 0 && RootsReal(copy, deg, re, im) != kRootsFailed) {
        for (int32_t k = 0; k < deg; ++k)
          if (im[k] == 0 && (r1 < 0 || std::fabs(re[k] - zOld[0]) < std::fabs(re[r1] - zOld[0]))) r1 = k;
        for (int32_t k = 0; k < deg; ++k)
          if (k != r1 && im[k] == 0 && (r2 < 0 || std::fabs(re[k] - zOld[0]) < std::fabs(re[r2] - zOld[0]))) r2 = k;
      }
      if (r1 >= 0 && r2 >= 0) {
        const double other = re[r2];
        moved = replaceQuadratic(-(zOld[0] + other), zOld[0] * other, -2 * zNew[0], newModulus2);
        if (moved) actual[0] = zNew[0], actual[1] = zNew[1];
      }
    }
    if (!moved && replaceLinear(zOld[0], zNew[0])) actual[0] = zNew[0], actual[1] = 0;
  } else {
    const double oldModulus2 = zOld[0] * zOld[0] + zOld[1] * zOld[1];
    if (zOld[1] * zNew[1] >= 0) {
      if (replaceQuadratic(-2 * zOld[0], oldModulus2, -2 * zNew[0], newModulus2)) actual[0] = zNew[0], actual[1] = zNew[1];
    } else if (replaceQuadratic(-2 * zOld[0], oldModulus2, -(zOld[0] + zNew[0]), zOld[0] * zNew[0])) {
      actual[0] = zNew[0], actual[1] = 0; // the pair crossed the axis: two real zeros
    }
  }
  if (nargout < 2) return 0;
  if ((rc = KRN_PushComplex(ctx, actual[0], actual[1])) != 0) return rc;
  KRN_SwapObjects(ctx, 2);
  return 0;
}
