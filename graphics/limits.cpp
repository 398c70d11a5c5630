// Data limits of a subplot and the state of each axis: automatic limits grow with the data,
// explicit ones stay until a command changes them, locked ones (after a zoom, a pan or a lock)
// are left alone by plot commands, and while a mouse gesture runs every axis is blocked (64 is
// added to its state).
//
// Every test "state at most 1" (may grow) or "at most 2" (mapping follows the limits) therefore
// also excludes blocked axes; only the tests for exactly 3 see a blocked axis as not locked.
//
// Automatic limits start empty (min above max, the +-1e30 of the start limits): the first data
// value replaces an empty range rather than widening it, and values that are not finite (NaN and
// the infinities) never change limits.
#include <cmath>

#include "graphics/graphics.h"

namespace {

bool inRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Grows [min, max] of axis a to the finite values v[i] taken by the filter: an empty range (min
// above max) is replaced by the first. Also keeps the smallest positive value.
template <typename Take>
void growAxis(ZRScale *s, int a, const double *v, int32_t n, Take take) {
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i]) || !take(i)) continue;
    if (!(s->min[a] <= s->max[a])) s->min[a] = s->max[a] = v[i];
    if (v[i] < s->min[a]) s->min[a] = v[i];
    if (v[i] > s->max[a]) s->max[a] = v[i];
    if (v[i] > 0 && v[i] < s->positiveMin[a]) s->positiveMin[a] = v[i];
  }
  s->limitState[a] = ZRLimitAuto;
}

} // namespace

void ZRResetLimits(ZRScale *s) {
  for (int a = 0; a < 3; ++a) {
    if (s->limitState[a] >= ZRLimitLocked) continue;
    s->min[a] = s->startLimits[2 * a];
    s->max[a] = s->startLimits[2 * a + 1];
    s->positiveMin[a] = 1e30;
    s->limitState[a] = ZRLimitAuto;
  }
  s->plotted = 0;
}

void ZRExpandLimits(ZRScale *s, const double *x, const double *y, const double *z, int32_t n) {
  if (x && s->limitState[0] <= ZRLimitAuto) {
    const bool all = !y || s->limitState[1] <= ZRLimitAuto;
    const double lo = s->min[1], hi = s->max[1];
    growAxis(s, 0, x, n, [&](int32_t i) { return all || inRange(y[i], lo, hi); });
  }
  if (y && s->limitState[1] <= ZRLimitAuto) {
    const bool all = !x || s->limitState[0] <= ZRLimitAuto;
    const double lo = s->min[0], hi = s->max[0];
    growAxis(s, 1, y, n, [&](int32_t i) { return all || inRange(x[i], lo, hi); });
  }
  if (s->limitState[2] <= ZRLimitAuto) {
    if (z) {
      growAxis(s, 2, z, n, [](int32_t) { return true; });
    } else {
      // Without z data the range is widened to contain 0.
      if (!(s->min[2] <= 0)) s->min[2] = 0;
      if (!(s->max[2] >= 0)) s->max[2] = 0;
      s->limitState[2] = ZRLimitAuto;
    }
  }
  s->plotted = 1;
  ZRCalcScale(s, 1, 0.04);
}

void ZRSetLimits(ZRScale *s, double xmin, double xmax, double ymin, double ymax, double zmin,
                 double zmax) {
  const double lo[3] = {xmin, ymin, zmin}, hi[3] = {xmax, ymax, zmax};
  uint8_t *zoomRef[2] = {&s->zoomRefX, &s->zoomRefY};
  for (int a = 0; a < 3; ++a) {
    if (s->limitState[a] > ZRLimitExplicit || !(lo[a] < hi[a])) continue;
    s->min[a] = lo[a];
    s->max[a] = hi[a];
    s->limitState[a] = ZRLimitExplicit;
    if (a < 2) *zoomRef[a] = 0;
  }
  // An axis given with min >= max keeps its mapping while the others are recomputed.
  int32_t kept[3];
  for (int a = 0; a < 3; ++a) {
    kept[a] = s->limitState[a];
    if (lo[a] >= hi[a]) s->limitState[a] = ZRLimitLocked;
  }
  ZRCalcScale(s, 1, 0.04);
  for (int a = 0; a < 3; ++a) s->limitState[a] = kept[a];
}

void ZRSetLockedLimits(ZRScale *s, double xmin, double xmax, double ymin, double ymax) {
  const double lo[2] = {xmin, ymin}, hi[2] = {xmax, ymax};
  bool given[2] = {false, false};
  for (int a = 0; a < 2; ++a) {
    if (!(lo[a] < hi[a])) continue;
    given[a] = true;
    s->min[a] = lo[a];
    s->max[a] = hi[a];
    s->limitState[a] = ZRLimitExplicit;
  }
  ZRCalcScale(s, 0, 0);
  for (int a = 0; a < 2; ++a)
    if (given[a]) s->limitState[a] = ZRLimitLocked;
}

void ZRSetLockedLimits3d(ZRScale *s, double xmin, double xmax, double ymin, double ymax,
                         double zmin, double zmax) {
  const double lo[3] = {xmin, ymin, zmin}, hi[3] = {xmax, ymax, zmax};
  bool given[3] = {false, false, false};
  for (int a = 0; a < 3; ++a) {
    if (!(lo[a] < hi[a])) continue;
    given[a] = true;
    s->min[a] = lo[a];
    s->max[a] = hi[a];
    s->limitState[a] = ZRLimitExplicit;
  }
  ZRCalcScale(s, 0, 0);
  for (int a = 0; a < 3; ++a)
    if (given[a]) s->limitState[a] = ZRLimitLocked;
}

void ZRGetLockedLimits(const ZRScale *s, double *xmin, double *xmax, double *ymin, double *ymax) {
  if (xmin && xmax) {
    if (s->limitState[0] == ZRLimitLocked)
      ZRXRange(s, xmin, xmax);
    else
      *xmin = *xmax = 0;
  }
  if (ymin && ymax) {
    if (s->limitState[1] == ZRLimitLocked)
      ZRYRange(s, ymin, ymax);
    else
      *ymin = *ymax = 0;
  }
}

// Blocking twice, or unblocking an axis that is not blocked, changes nothing.
void ZRBlockScale(ZRScale *s, int32_t block) {
  for (int a = 0; a < 3; ++a) {
    const bool blocked = s->limitState[a] >= ZRLimitBlocked;
    if (block && !blocked) s->limitState[a] += ZRLimitBlocked;
    if (!block && blocked) s->limitState[a] -= ZRLimitBlocked;
  }
}

void ZRLockScale(ZRScale *s) {
  if (!s->valid) return;
  for (int a = 0; a < 3; ++a) s->limitState[a] = ZRLimitLocked;
}

void ZRUnlockScale(ZRScale *s) {
  for (int a = 0; a < 3; ++a)
    if (s->limitState[a] == ZRLimitLocked) s->limitState[a] = ZRLimitExplicit;
  s->camera.autoFlags |= ZRCamAutoZoom;
}

int32_t ZRGetLockedState(const ZRScale *s) {
  return s->limitState[0] == ZRLimitLocked && s->limitState[1] == ZRLimitLocked ? 1 : 0;
}

int32_t ZRGetXLockedState(const ZRScale *s) { return s->limitState[0] == ZRLimitLocked ? 1 : 0; }
