// The drawing of the control-design records: the control grids (z plane, s plane, Hall and
// Nichols charts), which the renderer reaches only in the grid modes, the single damping and
// frequency lines, and the extended root locus image. A record whose counts do not fit its own
// length is skipped.
#include <cmath>

#include "graphics/render_state.h"

void DrawControlGridRecord(RenderState &st, const double *r, int32_t, const ZRDrawAttr &attr) {
  const int32_t full = (st.scale->gridOptions & ZRGridFullGrid) ? 1 : 0;
  switch (ZRSlotInt(r[ZRRecKind])) {
  case ZRRecZGrid: ZRDrawZGrid(st.scale, 10, 10, &attr, full, st.cb, st.ud); break;
  case ZRRecSGrid: ZRDrawSGrid(st.scale, 10, 10, &attr, full, st.cb, st.ud); break;
  case ZRRecHGrid: ZRDrawHallGrid(st.scale, &attr, full, st.cb, st.ud); break;
  case ZRRecNGrid: ZRDrawNicholsGrid(st.scale, &attr, full, st.cb, st.ud); break;
  default: break;
  }
}

void DrawControlLineRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  if (n < 1) return;
  const double value = r[ZRRecData];
  switch (ZRSlotInt(r[ZRRecKind])) {
  case ZRRecZFreqLine: ZRDrawZFreq(st.scale, value, &attr, st.cb, st.ud); break;
  case ZRRecZDampLine: ZRDrawZDamp(st.scale, value, &attr, st.cb, st.ud); break;
  case ZRRecSFreqLine: ZRDrawSFreq(st.scale, value, &attr, st.cb, st.ud); break;
  case ZRRecSDampLine: ZRDrawSDamp(st.scale, value, &attr, st.cb, st.ud); break;
  default: break;
  }
}

void DrawERLocusRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &) {
  const double *d = r + ZRRecData;
  if (n < 1) return;
  const int32_t degree = ZRSlotInt(d[0]);
  // [degree, degree + 1 coefficients, the matrix, m, m levels, the packed colours]
  if (degree < 1 || int64_t{degree} * degree > n) return;
  const int64_t mAt = 2 + int64_t{degree} + int64_t{degree} * degree;
  if (mAt >= n) return;
  const int32_t m = ZRSlotInt(d[mAt]);
  if (m < 0 || mAt + 1 + int64_t{m} + (3 * int64_t{m} + 7) / 8 > n) return;
  DrawERLocus(d + 1, d + 2 + degree, degree, m, d + mAt + 1, reinterpret_cast<const uint8_t *>(d + mAt + 1 + m),
              st.scratch, st.usable, st.scale, st.cb, st.ud);
}
