// Roots in the complex plane: `plotroots` (each polynomial recorded, then its roots as markers)
// and the generator of `rlocus`, which widens the automatic limits to the locus's own view and
// reserves the root-locus record for the tracer to fill. The root searches work in the free part
// of the stream: the coefficients behind the record being written, the companion matrix at the
// top.
#include <algorithm>
#include <cmath>

#include "graphics/control/control_plots.h"

using namespace plotcmd;
using namespace ctlplot;

namespace {

constexpr uint32_t kRootMarkerStyle = 0x208; // the 'x' marker in the default colour

// The marker record of the d roots of a polynomial (im null: real coefficients).
int32_t ZRPlotAddRoots(double *mem, int32_t capacity, int32_t *fill, const double *re, const double *im, int32_t d,
                       const ZRDrawAttr &attr, double id, double index, ZRScale *scale) {
  const int64_t record = 2 * int64_t{d} + 7, copy = (im ? 2 : 1) * (int64_t{d} + 1);
  const int64_t work = (im ? 2 : 1) * int64_t{d} * (d + 1);
  if (*fill + record + copy + work >= capacity) return ZRErrPlotOverflow;
  double *r = mem + *fill;
  double *cRe = r + record, *cIm = im ? cRe + d + 1 : nullptr;
  std::copy_n(re, d + 1, cRe);
  if (im) std::copy_n(im, d + 1, cIm);
  double *x = r + 7, *y = x + d;
  double *scratch = mem + capacity - work;
  const bool found = im ? RootsEigComplex(cRe, cIm, d, x, y, scratch) != 0
                        : RootsEigReal(cRe, d, x, y, scratch) != kRootsFailed;
  if (!found) return KRNErrNoConvergence;
  appendRecord(mem, fill, ZRRecPolyline, id, index, attr, 2 * d + 1);
  r[ZRRecData] = d;
  expandFinite(scale, x, y, d);
  return 0;
}

// Whether no coefficient's real or imaginary part is nonzero.
bool isZero(const double *re, const double *im, int64_t i) { return re[i] == 0 && (im == nullptr || im[i] == 0); }

} // namespace

int32_t ZRXF_PlotRoots(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                       int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  double id = -1;
  if (nargin == 3) {
    if ((rc = popSingleId(ctx, &id)) != 0) return rc;
    --nargin;
  }
  Style style;
  if (nargin == 2 && (rc = styleAt(ctx, 0, &style)) != 0) return rc;
  // The style stays on the stack above the polynomials until the end.
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if ((rc = KRN_GetMatrix(ctx, nargin - 1, &rows, &cols, &re, &im)) != 0) return rc;
  if (rows > 0 && cols >= 2) {
    if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
    ZRSetScaleKind(scale, ZRKindEqual, ZRKindEqual); // the complex plane
    for (int32_t r = 0; r < rows; ++r) {
      ZRDrawAttr attr;
      if ((rc = decode(style, r, kRootMarkerStyle, &attr)) != 0) return rc;
      const double *rowRe = re + int64_t{r} * cols, *rowIm = im ? im + int64_t{r} * cols : nullptr;
      int32_t removed = 0;
      while (removed < cols - 1 && isZero(rowRe, rowIm, removed)) ++removed;
      const int32_t d = cols - removed - 1;
      const int32_t payload = im ? 2 * d + 3 : d + 2;
      if ((rc = checkRoom(ZRRecData + payload, capacity, fill)) != 0) return rc;
      double *data = appendRecord(mem, fill, im ? ZRRecRoots2 : ZRRecRoots, id, r + 1, attr, payload);
      data[0] = d;
      std::copy_n(rowRe + removed, d + 1, data + 1);
      if (im) std::copy_n(rowIm + removed, d + 1, data + 2 + d);
      if ((rc = ZRPlotAddRoots(mem, capacity, fill, rowRe + removed, im ? rowIm + removed : nullptr, d, attr, id,
                               r + 1, scale)) != 0)
        return rc;
    }
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRPlotAddRLocus(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                        LTIModel *model, int32_t, double, int32_t, const double *, int32_t, const ZRDrawAttr *attr,
                        double id, double index, ZRScale *scale) {
  const int32_t n = model->degDen, m = model->degNum;
  const int32_t deg = std::max(n, m);
  if (*fill + 4 * int64_t{deg} + 9 >= capacity) return ZRErrPlotOverflow;
  // Poles and zeros widen the automatic limits, unless the view is fixed on both axes.
  const bool fixed = scale && explicitOrLocked(scale->limitState[0]) && explicitOrLocked(scale->limitState[1]);
  // The complex plane in equal aspect: poles on the real axis alone leave no height of their own,
  // and angles of departure and damping rays keep their meaning.
  if (scale && nargout < 1) ZRSetScaleKind(scale, ZRKindEqual, ZRKindEqual);
  if (scale && !fixed && nargout < 1) {
    // The view of the poles and zeros, the points where branches meet and those where they cross
    // the imaginary axis, with a margin; given as its widest points about the real axis, so that
    // an axis whose limits are set takes none of the points outside them.
    double view[4];
    if (rootLocusView(model->den, n, model->num, m, mem + *fill, capacity - *fill, view)) {
      const double x[4] = {view[0], view[1], (view[0] + view[1]) / 2, (view[0] + view[1]) / 2};
      const double y[4] = {0, 0, view[2], view[3]};
      expandFinite(scale, x, y, 4);
    } else {
      expandFinite(scale, mem + *fill, mem + *fill, 0); // a static gain still shows its empty plane
    }
  }
  // The tracing window: the view widened by 5 % each side, or [-2, 2]. In equal aspect the view
  // that is drawn may be wider on either axis than the limits at hand (a window of another
  // shape), whether they follow the data or were set: the window is then the square on the
  // larger side, half as large again. The tolerance is a fixed share of the window, a few pixels
  // of any view.
  double xmin = -2, xmax = 2, ymin = -2, ymax = 2;
  if (scale && (scale->limitState[0] & ~ZRLimitBlocked) > ZRLimitNone) ZRXRange(scale, &xmin, &xmax);
  if (scale && (scale->limitState[1] & ~ZRLimitBlocked) > ZRLimitNone) ZRYRange(scale, &ymin, &ymax);
  if (scale && nargout < 1) {
    const double side = 0.75 * std::fmax(xmax - xmin, ymax - ymin), cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
    if (side > 0 && std::isfinite(side)) {
      xmin = cx - side, xmax = cx + side;
      ymin = cy - side, ymax = cy + side;
    }
  }
  xmax += 0.05 * (xmax - xmin);
  xmin -= 0.05 * (xmax - xmin);
  ymax += 0.05 * (ymax - ymin);
  ymin -= 0.05 * (ymax - ymin);
  const double tol = 0.008 * std::fmax(xmax - xmin, ymax - ymin);
  const int64_t room = int64_t{capacity} - *fill - ZRRecData;
  const int64_t maxPoints = 1000 * int64_t{deg} <= room ? 500 * int64_t{deg} : room / 2;
  double *out = mem + *fill + ZRRecData;
  const int32_t length = ZRRootLocus(model->den, n, model->num, m, tol, xmin, xmax, ymin, ymax, out,
                                     static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX)),
                                     static_cast<int32_t>(std::min<int64_t>(maxPoints, INT32_MAX)), ctx);
  if (length < 0) return KRNErrHalted;
  if (nargout >= 1) return 0;
  appendRecord(mem, fill, ZRRecRootLocus, id, index, *attr, length);
  return 0;
}
