// The 3-D camera of a subplot: its reset values, the view it computes from its parameters and
// auto flags (data aspect, orthonormal basis, view matrix, pixel mapping), and the camera moves
// (zoom, dolly, pan, orbit, roll, projection and view angle).
//
// After ZRCalc3dView the rows right, up and towards-the-viewer of the view matrix are orthonormal
// (a degenerate direction falls back to a fixed axis instead of becoming a NaN) and the inverse
// aspect is 1 / aspect, times a power of two that keeps the data box's size in view units within
// reach of the doubles. Every move ends by computing the view again.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"

namespace {

constexpr double kEpsilon = 2.220446049250313e-15;
constexpr double kDegreesPerRadianFull = 114.59155902616476; // 360 / pi: full angle in degrees
constexpr double kHalfRadianPerDegree = 0.008726646259971639; // pi / 360

// Rounded aspect ratios, ended by 0.
constexpr double kRoundFactors[] = {1, 1.2, 1.25, 4.0 / 3, 1.5, 5.0 / 3, 1.75, 2, 2.25, 2.5, 3, 3.5, 4, 4.5, 0};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm(const double a[3]) { return std::sqrt(dot(a, a)); }

void cross(const double a[3], const double b[3], double out[3]) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, c, sizeof c);
}

// Scales a to unit length; a zero vector stays zero.
void normalise(double a[3]) {
  const double n = norm(a);
  if (!(n > 0)) return;
  for (int i = 0; i < 3; ++i) a[i] /= n;
}

bool hasData(const ZRScale *s, int a) { return s->limitState[a] != ZRLimitNone; }

// The window the data box is fitted into: the inner window less room for the 3-D axes' labels
// (the left margin on either side, the bottom margin above and below), when asked. Beside the
// box the side margins, which hold a 2-D plot's tick labels and are empty in 3-D, hold the
// labels too (the renderer lets a framed 3-D plot reach across them): only the room they lack
// is taken, so that a narrow subplot is not left with a third of its width for the plot. The
// room taken is in characters, so in a small subplot it would leave nothing, or a negative size
// that mirrors the plot: the window keeps at least half of each side.
void viewWindow(const ZRScale *s, bool lessLabels, double *w, double *h) {
  *w = s->inner.x1 - s->inner.x0;
  *h = std::fabs(s->inner.y0 - s->inner.y1);
  if (!lessLabels) return;
  double sides = 2 * s->margins[0];
  if (s->gridOptions & ZRGridMargin) sides -= s->margins[0] + s->margins[1];
  *w = std::fmax(*w - std::fmax(sides, 0) * s->charWidth, *w / 2);
  *h = std::fmax(*h - 2 * s->margins[3] * std::fabs(s->charHeight), *h / 2);
}

// Rotates v by angle about axis.
void rotate(double v[3], const double axis[3], double angle) {
  double R[3][3];
  RotAroundVector(axis, angle, R);
  ApplyRotMatrix(R, v, v);
}

// The data box's corners projected with the current view; the largest distances from the centre.
void projectedExtent(const ZRScale *s, const double lo[3], const double hi[3], double *ex, double *ey) {
  *ex = *ey = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const double x = corner & 1 ? hi[0] : lo[0];
    const double y = corner & 2 ? hi[1] : lo[1];
    const double z = corner & 4 ? hi[2] : lo[2];
    ZRScale view = *s;
    view.mode3d = 1;
    double px = 0, py = 0;
    ZRApplyScale(&view, &x, &y, &z, 1, &px, &py, nullptr);
    *ex = std::fmax(*ex, std::fabs(px - s->xOffset));
    *ey = std::fmax(*ey, std::fabs(py - s->yOffset));
  }
}

} // namespace

void Reset3d(ZRScale *s) {
  ZRCamera &c = s->camera;
  c.autoFlags = ZRCamAutoTarget | ZRCamAutoView | ZRCamAutoUp | ZRCamAutoZoom;
  const double position[3] = {-3, -2, 1}, target[3] = {0, 0, 0}, up[3] = {0, 0, 1}, one[3] = {1, 1, 1};
  std::memcpy(c.position, position, sizeof position);
  std::memcpy(c.target, target, sizeof target);
  std::memcpy(c.up, up, sizeof up);
  c.orthographic = 1;
  c.zoom = 1;
  c.autoAspect = 1;
  std::memcpy(c.aspect, one, sizeof one);
}

double roundFactor(double v) {
  if (v >= 5) return std::floor(v + 0.5);
  for (int i = 0; kRoundFactors[i] != 0; ++i)
    if (std::fabs(v - kRoundFactors[i]) < 0.05) return kRoundFactors[i];
  return v;
}

void ZRCalc3dView(ZRScale *s) {
  ZRCamera &c = s->camera;
  double w = 0, h = 0;
  viewWindow(s, (s->gridOptions & ZRGridFrame) != 0, &w, &h);

  // The data box as it is shown (a single value widened around it).
  double lo[3], hi[3], r[3];
  ZRXYZBounds(s, &lo[0], &hi[0], &lo[1], &hi[1], &lo[2], &hi[2]);
  for (int a = 0; a < 3; ++a) r[a] = hasData(s, a) ? hi[a] - lo[a] : 0;
  if (c.autoAspect) {
    const double d = std::fmin(r[0], std::fmin(r[1], r[2]));
    for (int a = 0; a < 3; ++a)
      c.aspect[a] = !(d > 0) || (s->kind & ZRKindEqual) || !hasData(s, a) ? 1 : roundFactor(r[a] / d);
    // Sides whose ratio passes the largest double (1e300 wide, 1e-300 high): each side over the
    // power of two midway between the shortest and the longest, the same ratios.
    bool overflow = false;
    for (int a = 0; a < 3; ++a) overflow = overflow || !std::isfinite(c.aspect[a]);
    if (overflow && !(s->kind & ZRKindEqual)) {
      const double longest = std::fmax(r[0], std::fmax(r[1], r[2]));
      const int32_t middle = (std::ilogb(d) + std::ilogb(longest)) / 2;
      for (int a = 0; a < 3; ++a)
        if (hasData(s, a)) c.aspect[a] = std::ldexp(r[a], -middle);
    }
  }
  // The view works in units of the data over the aspect, scaled by a power of two when the box
  // in those units is so small or so large (heights of 1e-308, data at 1e300) that the mapping's
  // factor or the box's diagonal would leave the doubles: the picture is that of the same data
  // at scale 1. Within 2^-500 ... 2^500 the scaling is 1 and the units are those of the aspect.
  int32_t shift = 0, largest = INT32_MIN;
  for (int a = 0; a < 3; ++a)
    if (hasData(s, a) && r[a] > 0 && std::isfinite(r[a]) && c.aspect[a] > 0 && std::isfinite(c.aspect[a]))
      largest = std::max(largest, std::ilogb(r[a]) - std::ilogb(c.aspect[a]));
  if (largest != INT32_MIN && (largest < -500 || largest > 500)) shift = -largest;
  for (int a = 0; a < 3; ++a) c.inverseAspect[a] = std::ldexp(1.0, shift) / c.aspect[a];

  // The box's diagonal; when the squares of its sides underflow (data near 1e-300) or overflow,
  // without squaring them.
  double edge[3] = {0, 0, 0}, sum = 0;
  for (int a = 0; a < 3; ++a)
    if (hasData(s, a)) {
      edge[a] = r[a] * c.inverseAspect[a];
      sum += edge[a] * edge[a];
    }
  const double length = std::isnormal(sum) ? std::sqrt(sum) : std::hypot(edge[0], edge[1], edge[2]);
  const double diagonal = length > 0 && std::isfinite(length) ? length : 1;

  if (c.autoFlags & ZRCamAutoTarget)
    for (int a = 0; a < 3; ++a)
      c.target[a] = hasData(s, a) ? (lo[a] + hi[a]) / 2 * c.inverseAspect[a] : 0;
  if (c.autoFlags & ZRCamAutoView) {
    if (c.orthographic) {
      c.position[0] = -3;
      c.position[1] = -2;
      c.position[2] = 1;
    } else {
      const double k[3] = {-3 * 2.6, -2 * 2.6, 2.6};
      for (int a = 0; a < 3; ++a) c.position[a] = c.target[a] + diagonal * k[a];
    }
  }
  if (c.autoFlags & ZRCamAutoUp) {
    c.up[0] = 0;
    c.up[1] = 0;
    c.up[2] = 1;
  }

  double f[3], right[3], u[3];
  for (int a = 0; a < 3; ++a) f[a] = c.orthographic ? c.position[a] : c.position[a] - c.target[a];
  normalise(f);
  cross(c.up, f, right);
  if (norm(right) < kEpsilon) {
    if (std::fabs(c.up[2]) <= std::fabs(c.up[0]) + std::fabs(c.up[1])) {
      right[0] = -f[1];
      right[1] = f[0];
      right[2] = 0;
    } else {
      right[0] = f[2];
      right[1] = 0;
      right[2] = -f[0];
    }
  }
  normalise(right);
  cross(f, right, u);

  const double *centre = c.orthographic ? c.target : c.position;
  const double *rows[3] = {right, u, f};
  for (int i = 0; i < 3; ++i) {
    for (int a = 0; a < 3; ++a) c.view[i][a] = rows[i][a];
    c.view[i][3] = -dot(rows[i], centre);
  }
  if (c.orthographic) c.view[2][3] = -1;
  c.view[3][0] = c.view[3][1] = c.view[3][2] = 0;
  c.view[3][3] = 1;

  s->xOffset = (s->inner.x0 + s->inner.x1) / 2;
  s->yOffset = (s->inner.y0 + s->inner.y1) / 2;
  if (c.autoFlags & ZRCamAutoZoom) c.zoom = 1;
  const double side = std::fmin(w, h);
  double factor = side * c.zoom / diagonal;
  if (!c.orthographic) {
    const double d[3] = {c.position[0] - c.target[0], c.position[1] - c.target[1], c.position[2] - c.target[2]};
    factor *= norm(d);
  }
  s->xFactor = factor;
  s->yFactor = s->inner.y0 < s->inner.y1 ? -factor : factor;

  if (c.autoFlags & ZRCamFill) {
    double ex = 0, ey = 0;
    projectedExtent(s, lo, hi, &ex, &ey);
    const double k = std::fmin(0.5 * w / ex, 0.5 * h / ey);
    if (std::isfinite(k) && k > 0) {
      s->xFactor *= k;
      s->yFactor *= k;
    }
  }
}

void RotAroundVector(const double axis[3], double angle, double R[3][3]) {
  double a[3] = {0, 0, 1};
  if (norm(axis) > kEpsilon)
    for (int i = 0; i < 3; ++i) a[i] = axis[i] / norm(axis);
  double b[3];
  if (std::fabs(a[1]) <= std::fabs(a[0])) {
    b[0] = a[2];
    b[1] = 0;
    b[2] = -a[0];
  } else {
    b[0] = 0;
    b[1] = -a[2];
    b[2] = a[1];
  }
  normalise(b);
  double c[3];
  cross(a, b, c);
  // R = B · Rz(angle) · Bᵀ with B's columns b, c, a.
  const double co = std::cos(angle), si = std::sin(angle);
  const double *B[3] = {b, c, a}; // columns
  const double Rz[3][3] = {{co, -si, 0}, {si, co, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) sum += B[k][i] * Rz[k][l] * B[l][j];
      R[i][j] = sum;
    }
}

void ApplyRotMatrix(const double R[3][3], const double v[3], double out[3]) {
  const double t[3] = {dot(R[0], v), dot(R[1], v), dot(R[2], v)};
  std::memcpy(out, t, sizeof t);
}

void ZRCamGet(const ZRScale *s, uint8_t *autoTarget, uint8_t *autoPosition, uint8_t *autoUp,
              uint8_t *perspective) {
  const uint32_t f = s->camera.autoFlags;
  if (autoTarget) *autoTarget = (f & ZRCamAutoTarget) ? 1 : 0;
  if (autoPosition) *autoPosition = (f & ZRCamAutoView) ? 1 : 0;
  if (autoUp) *autoUp = (f & ZRCamAutoUp) ? 1 : 0;
  if (perspective) *perspective = s->camera.orthographic ? 0 : 1;
}

namespace {
void setFlag(ZRScale *s, uint32_t flag, int32_t on) {
  if (on)
    s->camera.autoFlags |= flag;
  else
    s->camera.autoFlags &= ~flag;
}
} // namespace

void ZRCamSetAutoTarget(ZRScale *s, int32_t on) { setFlag(s, ZRCamAutoTarget, on); }
void ZRCamSetAutoView(ZRScale *s, int32_t on) { setFlag(s, ZRCamAutoView, on); }
void ZRCamSetAutoUpVector(ZRScale *s, int32_t on) { setFlag(s, ZRCamAutoUp, on); }

int32_t ZRCamIsPerspective(const ZRScale *s) { return s->camera.orthographic ? 0 : 1; }

void ZRCamSetOrthographicMode(ZRScale *s, uint8_t ortho) {
  if (s->camera.orthographic == ortho) return;
  if (ortho) {
    ZRCalc3dView(s);
    s->camera.orthographic = 1;
    ZRCalc3dView(s);
  } else {
    s->camera.orthographic = 0;
    ZRCalc3dView(s);
    ZRCalc3dView(s);
  }
}

double ZRCamGetDistToTarget(const ZRScale *s) {
  if (!s->mode3d || s->camera.orthographic) return INFINITY;
  const double *p = s->camera.position, *t = s->camera.target;
  const double d[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
  return norm(d);
}

double ZRCamGetViewAngle(const ZRScale *s) {
  if (!s->mode3d || s->camera.orthographic) return 0;
  double w = 0, h = 0;
  viewWindow(s, true, &w, &h); // the labels' room taken whatever the frame option
  const double t = 0.5 * std::fmin(w, h) / s->xFactor;
  return t < 0 ? 0 : std::atan(t) * kDegreesPerRadianFull;
}

void ZRCamSetViewAngle(ZRScale *s, double degrees) {
  if (degrees <= 1.4901161193847656e-08) {
    ZRCamSetOrthographicMode(s, 1);
    return;
  }
  ZRCamSetOrthographicMode(s, 0);
  const double current = ZRCamGetViewAngle(s);
  // Without a known angle (no 3-D view yet) a zoom ratio would be 0: the zoom stays.
  if (!(current > 0)) return;
  ZRCamZoom(s, std::tan(current * kHalfRadianPerDegree) / std::tan(degrees * kHalfRadianPerDegree));
}

void ZRCamZoom(ZRScale *s, double factor) {
  ZRCalc3dView(s);
  s->camera.zoom *= factor;
  s->camera.autoFlags &= ~static_cast<uint32_t>(ZRCamAutoZoom);
  ZRCalc3dView(s);
}

void ZRCamDolly(ZRScale *s, const double d[3], int32_t targetFixed) {
  ZRCamera &c = s->camera;
  if (!targetFixed) {
    for (int a = 0; a < 3; ++a) c.target[a] += d[a];
    c.autoFlags &= ~static_cast<uint32_t>(ZRCamAutoTarget);
  }
  if (!c.orthographic) {
    for (int a = 0; a < 3; ++a) c.position[a] += d[a];
    c.autoFlags &= ~static_cast<uint32_t>(ZRCamAutoView);
  }
  ZRCalc3dView(s);
}

void ZRCamDollyCamPlane(ZRScale *s, double dx, double dy, double dz, int32_t targetFixed) {
  const ZRCamera &c = s->camera;
  double k = 1;
  if (!c.orthographic) {
    const double v[3] = {c.position[0] - c.target[0], c.position[1] - c.target[1], c.position[2] - c.target[2]};
    k = norm(v);
  }
  double d[3];
  for (int a = 0; a < 3; ++a) d[a] = k * (dx * c.view[0][a] + dy * c.view[1][a] + dz * c.view[2][a]) / s->xFactor;
  ZRCamDolly(s, d, targetFixed);
}

void ZRCamPan(ZRScale *s, double a1, double a2) {
  ZRCalc3dView(s);
  ZRCamera &c = s->camera;
  const double right[3] = {c.view[0][0], c.view[0][1], c.view[0][2]};
  const double angles[2] = {a1, a2};
  const double *axes[2] = {c.up, right};
  for (int i = 0; i < 2; ++i) {
    if (angles[i] == 0) continue;
    double v[3] = {c.target[0] - c.position[0], c.target[1] - c.position[1], c.target[2] - c.position[2]};
    rotate(v, axes[i], angles[i]);
    for (int a = 0; a < 3; ++a) c.target[a] = c.position[a] + v[a];
  }
  c.autoFlags &= ~static_cast<uint32_t>(ZRCamAutoTarget);
  ZRCalc3dView(s);
}

void ZRCamOrbit(ZRScale *s, double a1, double a2) {
  ZRCalc3dView(s);
  ZRCamera &c = s->camera;
  c.autoFlags &= ~static_cast<uint32_t>(ZRCamAutoView);
  const double angles[2] = {a1, a2};
  for (int i = 0; i < 2; ++i) {
    if (angles[i] == 0) continue;
    // The first turn is about the up vector, the second about the right axis of the view as
    // it stands after the first.
    const double right[3] = {c.view[0][0], c.view[0][1], c.view[0][2]};
    const double *axis = i == 0 ? c.up : right;
    if (c.orthographic) {
      rotate(c.position, axis, angles[i]);
    } else {
      double v[3] = {c.target[0] - c.position[0], c.target[1] - c.position[1], c.target[2] - c.position[2]};
      rotate(v, axis, angles[i]);
      for (int a = 0; a < 3; ++a) c.position[a] = c.target[a] - v[a];
    }
    ZRCalc3dView(s);
  }
}

void ZRCamRoll(ZRScale *s, double a) {
  ZRCamera &c = s->camera;
  if (a != 0) {
    ZRCalc3dView(s);
    const double axis[3] = {c.target[0] - c.position[0], c.target[1] - c.position[1], c.target[2] - c.position[2]};
    rotate(c.up, axis, a);
  }
  c.autoFlags &= ~static_cast<uint32_t>(ZRCamAutoUp);
  ZRCalc3dView(s);
}

int32_t ZRGetScale3dAspectRatio(const ZRScale *s, double aspect[3]) {
  std::memcpy(aspect, s->camera.aspect, sizeof s->camera.aspect);
  return s->camera.autoAspect ? 0 : 1;
}

void ZRSetScale3dAspectRatio(ZRScale *s, const double *aspect) {
  if (aspect) {
    s->camera.autoAspect = 0;
    std::memcpy(s->camera.aspect, aspect, sizeof s->camera.aspect);
  } else {
    s->camera.autoAspect = 1;
  }
  ZRCalc3dView(s);
}
