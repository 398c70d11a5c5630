// Drag conversion: while the button is held after a press on an element, the element follows
// the pointer. The pointer is kept in the plot area and converted to x1, y1; then the records
// with the pressed element's id react: a 3-D sensor moves the pressed point on its plane or on
// the sphere through it, a root-locus system reports the ratio of gains between the drag point
// and the pressed point, a slider reports the value under the pointer, a button or a pop-up
// menu tracks the pointer (and shows it in its record).
//
// Nothing reacts when the press hit no element. A drag value that is not a finite number (a
// plane seen edge-on, a line of sight of no length, a gain ratio over a zero real part) is not
// written and its validity flags are cleared, so that handlers see [] rather than a stale value.
#include <cmath>

#include "builtins/builtins.h"
#include "graphics/widgets.h"
#include "numerics/control/lti_kernels.h"

namespace {

constexpr uint32_t kSensorFlags = ZRClickX1 | ZRClickY1 | ZRClickZ1 | ZRClickQ | ZRClickQ2; // 0x3A4

int64_t countOf(double slot) {
  if (!(slot >= 0) || slot > 2147483647.0) return -1;
  return static_cast<int64_t>(slot);
}

// View coordinates R·(ia ⊙ p) + t (with translate) of a data point or direction.
void toView(const ZRCamera &c, const double p[3], bool translate, double out[3]) {
  for (int i = 0; i < 3; ++i) {
    double sum = translate ? c.view[i][3] : 0;
    for (int k = 0; k < 3; ++k) sum += c.view[i][k] * c.inverseAspect[k] * p[k];
    out[i] = sum;
  }
}

// Data coordinates (Rᵀ·(v − t)) ⊘ ia of a view point (translate) or direction.
void toData(const ZRCamera &c, const double v[3], bool translate, double out[3]) {
  double w[3];
  for (int i = 0; i < 3; ++i) w[i] = v[i] - (translate ? c.view[i][3] : 0);
  for (int k = 0; k < 3; ++k) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += c.view[i][k] * w[i];
    out[k] = sum / c.inverseAspect[k];
  }
}

bool allFinite(const double *v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The sensor's result: the dragged point and its two coordinates on the surface.
void storeSensor(ZRClickState *click, const double p[3], double q, double q2) {
  const double all[5] = {p[0], p[1], p[2], q, q2};
  if (!allFinite(all, 5)) {
    click->flags &= ~kSensorFlags;
    return;
  }
  click->x1 = p[0];
  click->y1 = p[1];
  click->z1 = p[2];
  click->q = q;
  click->q2 = q2;
  click->flags |= kSensorFlags;
}

void dragSensor(const ZRScale *s, const double *d, int32_t n, double px, double py, uint8_t modifier,
                ZRClickState *click) {
  if (n < 2) return;
  const int32_t mask = ZRSlotInt(d[1]);
  if (!(mask & (modifier ? 2 : 1))) return;
  const ZRCamera &c = s->camera;
  const double u = (px - s->xOffset) / s->xFactor, v = (py - s->yOffset) / s->yFactor;
  const double P0[3] = {click->x0, click->y0, click->z0};
  const int32_t type = ZRSlotInt(d[0]);
  if (type == 'p' && n >= 8) {
    const double A[3] = {d[2], d[3], d[4]}, B[3] = {d[5], d[6], d[7]};
    double V[3], a[3], b[3];
    toView(c, P0, true, V);
    toView(c, A, false, a);
    toView(c, B, false, b);
    double sa = 0, tb = 0;
    if (c.orthographic)
      IntersectPlaneLine(u - V[0], v - V[1], -V[2], 0, 0, 1, a[0], a[1], a[2], b[0], b[1], b[2], &sa, &tb);
    else
      IntersectPlaneLine(-V[0], -V[1], -V[2], u, v, -1, a[0], a[1], a[2], b[0], b[1], b[2], &sa, &tb);
    const double p[3] = {P0[0] + sa * A[0] + tb * B[0], P0[1] + sa * A[1] + tb * B[1], P0[2] + sa * A[2] + tb * B[2]};
    storeSensor(click, p, sa, tb);
  } else if (type == 's' && n >= 5) {
    const double C[3] = {d[2], d[3], d[4]};
    const double rho = std::sqrt((P0[0] - C[0]) * (P0[0] - C[0]) + (P0[1] - C[1]) * (P0[1] - C[1]) +
                                 (P0[2] - C[2]) * (P0[2] - C[2]));
    double start[3], dir[3];
    if (c.orthographic) {
      // From a point of the line of sight in front of the whole sphere, into the scene.
      double Vc[3];
      toView(c, C, true, Vc);
      const double stretch = std::fmax(std::fabs(c.inverseAspect[0]),
                                       std::fmax(std::fabs(c.inverseAspect[1]), std::fabs(c.inverseAspect[2])));
      const double front[3] = {u, v, Vc[2] + 2 * stretch * rho + 1};
      const double back[3] = {0, 0, -1};
      toData(c, front, true, start);
      toData(c, back, false, dir);
    } else {
      const double eye[3] = {0, 0, 0}, sight[3] = {u, v, -1};
      toData(c, eye, true, start);
      toData(c, sight, false, dir);
    }
    double az = 0, el = 0;
    IntersectSphereLine(start[0] - C[0], start[1] - C[1], start[2] - C[2], dir[0], dir[1], dir[2], rho, &az, &el);
    const double p[3] = {C[0] + rho * std::cos(el) * std::cos(az), C[1] + rho * std::cos(el) * std::sin(az),
                         C[2] + rho * std::sin(el)};
    storeSensor(click, p, az, el);
  }
}

// q = Re F(s1) / Re F(s0) with F = D/N: on the locus the loop gain at s is -F(s).
void dragRootLocus(const double *d, int32_t n, ZRClickState *click) {
  if (n < 2) return;
  const uint32_t needs = ZRClickX0 | ZRClickY0 | ZRClickX1 | ZRClickY1;
  const int64_t dn = countOf(d[0]), dd = countOf(d[1]);
  if (dn < 0 || dd < 0 || 2 + dn + 1 + dd + 1 > n || (click->flags & needs) != needs) return;
  const double *N = d + 2, *D = N + dn + 1;
  double re1 = 0, im1 = 0, re0 = 0, im0 = 0;
  TFEval(D, static_cast<int32_t>(dd), N, static_cast<int32_t>(dn), click->x1, click->y1, &re1, &im1);
  TFEval(D, static_cast<int32_t>(dd), N, static_cast<int32_t>(dn), click->x0, click->y0, &re0, &im0);
  const double q = re1 / re0;
  if (!std::isfinite(q)) {
    click->flags &= ~static_cast<uint32_t>(ZRClickQ);
    return;
  }
  click->q = q;
  click->flags |= ZRClickQ;
}

struct DragWalk {
  ZRSubplotRecords *src;
  ZRScale *scale;
  double px, py;
  ZRClickState *click;
  const double *tabs = nullptr;
  int32_t tabCount = 0;
};

// The record at offset, laid out first when its layout slots a and b are equal.
double *widgetAt(DragWalk &w, int32_t offset, int32_t a, int32_t b) {
  double *r = w.src->records + offset;
  if (r[ZRRecData + a] == r[ZRRecData + b] && w.src->layout != nullptr && w.src->layout(w.src, w.src->host) &&
      offset < w.src->length)
    r = w.src->records + offset;
  return r;
}

// One record; false ends the walk.
bool dragRecord(DragWalk &w, int32_t offset, int32_t n, int32_t kind, uint8_t modifier) {
  double *r = w.src->records + offset;
  ZRClickState *click = w.click;
  if (kind == ZRRecTabStops) {
    TabStopsView v;
    if (ReadTabStops(r, n, &v)) {
      w.tabs = v.positions;
      w.tabCount = v.count;
    }
    return true;
  }
  if (ZRSlotInt(r[ZRRecId]) != click->id) return true;
  const ZRScale *s = w.scale;
  const bool sameNumber = ZRSlotInt(r[ZRRecIx]) == click->nb;
  switch (kind) {
  case ZRRecSensor3:
    dragSensor(s, r + ZRRecData, n, w.px, w.py, modifier, click);
    return true;
  case ZRRecRLocusSystem:
    dragRootLocus(r + ZRRecData, n, click);
    return true;
  case ZRRecSlider:
  case ZRRecLogSlider: {
    SliderView v;
    r = widgetAt(w, offset, 3, 4);
    if (!ReadSlider(r, n, &v) || !sameNumber) return true;
    DragHorSlider(w.px, w.py, v.d[3], v.d[4], v.d[5], v.d[6], click->id, click->nb, v.values, v.nv,
                  s->gestureMin, s->gestureMax, kind == ZRRecLogSlider, 0, click);
    return true;
  }
  case ZRRecButton:
  case ZRRecCheckBoxes:
  case ZRRecRadioButtons: {
    ButtonView v;
    r = widgetAt(w, offset, 2, 3);
    if (!ReadButtons(r, n, &v) || !sameNumber) return true;
    DragButton(w.px, w.py, s->inner.x0, s->inner.x1, ZRSlotInt(v.d[1]), w.tabs, w.tabCount, v.d[2], v.d[3],
               click->id, click->nb, ButtonLetter(kind), v.d[0], 0, click);
    if (kind != ZRRecButton || !(click->flags & ZRClickId)) return true;
    v.d[0] = click->x;
    click->flags |= ZRClickWidgetChanged;
    return false;
  }
  case ZRRecPopupMenu: {
    PopupView v;
    r = widgetAt(w, offset, 5, 6);
    if (!ReadPopup(r, n, &v)) return true;
    DragPopupMenu(w.px, w.py, s->inner.x0, s->inner.x1, v.items, w.tabs, w.tabCount, v.d[5], v.d[6], v.d[7],
                  v.d[8], click->id, ZRSlotInt(v.d[0]) - 1, v.items, 0, click, s);
    v.d[1] = click->x1;
    click->flags |= ZRClickWidgetChanged;
    return true;
  }
  default:
    return true;
  }
}

} // namespace

void ZRDragPointer(const ZRScale *scale, double px, double py, ZRClickState *click, uint8_t *clipped) {
  if (!scale->valid) return;
  const int32_t moved = ZRConstrainClick(scale, &px, &py);
  if (clipped) *clipped = static_cast<uint8_t>(moved);
  click->px1 = px;
  click->py1 = py;
  double x = 0, y = 0;
  ZRReverseScale(scale, px, py, &x, &y);
  const auto store = [click](double *field, double value, uint32_t flag) {
    if (std::isfinite(value)) {
      *field = value;
      click->flags |= flag;
    } else {
      click->flags &= ~flag;
    }
  };
  store(&click->x1, x, ZRClickX1);
  store(&click->y1, y, ZRClickY1);
}

void ZRDragRecords(ZRSubplotRecords *src, ZRScale *scale, double px, double py, uint8_t modifier,
                   ZRClickState *click) {
  // Only the element that the press hit follows the drag.
  if (!(click->flags & ZRClickId) || click->id < 0) return;
  DragWalk w{src, scale, px, py, click};
  WalkSubplotRecords(src, [&](int32_t offset, int32_t n, int32_t kind) { return dragRecord(w, offset, n, kind, modifier); });
}

void IntersectPlaneLine(double r0, double r1, double r2, double c0, double c1, double c2, double a0, double a1,
                        double a2, double b0, double b1, double b2, double *s, double *t) {
  double A[9] = {a0, b0, c0, a1, b1, c1, a2, b2, c2};
  double B[3] = {r0, r1, r2};
  uint32_t perm[3];
  BackDivRealMatrix(A, B, 3, 1, perm, 0);
  *s = B[0];
  *t = B[1];
}

void IntersectSphereLine(double p0, double p1, double p2, double d0, double d1, double d2, double radius,
                         double *azimuth, double *elevation) {
  const double A = d0 * d0 + d1 * d1 + d2 * d2;
  const double B = 2 * (d0 * p0 + d1 * p1 + d2 * p2);
  const double disc = B * B - 4 * A * (p0 * p0 + p1 * p1 + p2 * p2 - radius * radius);
  double tau = 0;
  if (disc >= 0) {
    const double root = std::sqrt(disc);
    tau = (-B - root) / (2 * A);
    if (A * (-B - root) < 0) tau = (root - B) / (2 * A);
  } else {
    tau = -B / (2 * A);
  }
  const double q[3] = {p0 + tau * d0, p1 + tau * d1, p2 + tau * d2};
  *azimuth = std::atan2(q[1], q[0]);
  *elevation = std::atan2(q[2], std::sqrt(q[0] * q[0] + q[1] * q[1]));
}
