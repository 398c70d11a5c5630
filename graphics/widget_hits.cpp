// The hit functions of the widgets: whether a press lies on a slider, a button of a row or a
// pop-up menu, and what the click record then reports; and, while the button is held, what the
// dragged widget reports for the pointer's present position.
//
// A row holds the pointer when ylo <= py <= yhi; a NaN coordinate lies on nothing. Values are
// kept within what a handler can use: a slider whose range or width gives no position reports
// its minimum, a pop-up menu always reports an item between 1 and its count.
#include <cmath>

#include "graphics/widgets.h"

namespace {

bool inRow(double py, double ylo, double yhi) { return py >= ylo && py <= yhi; }

// The check-box value with the bit of box c inverted; unchanged for a box beyond the mask.
double toggled(double value, int32_t c) {
  const int64_t v = static_cast<int64_t>(ZRSlotInt(value));
  return c >= 1 && c <= 62 ? static_cast<double>(v ^ (int64_t{1} << (c - 1))) : static_cast<double>(v);
}

} // namespace

int32_t DragHorSlider(double px, double py, double left, double right, double ylo, double yhi, int32_t id,
                      int32_t nb, const double *values, int32_t nv, double min, double max, uint8_t isLog,
                      uint8_t isPress, ZRClickState *click) {
  const double w = right - left;
  if (!isPress) {
    double v = SliderValue(px - left, min, max, isLog, w);
    if (v > max) v = max;
    if (v < min) v = min;
    click->x1 = v;
    click->flags |= ZRClickX1;
    return 1;
  }
  if (nv < 1 || !inRow(py, ylo, yhi) || !(px >= left) || !(px <= right)) return 0;
  int32_t ix = 1;
  double best = 1e30, x = min;
  for (int32_t j = 0; j < nv; ++j) {
    double p = 0;
    const double q = left + (SliderPosition(values[j], min, max, isLog, w, &p) ? p : 0);
    if (!(std::fabs(px - q) < best)) continue;
    best = std::fabs(px - q);
    ix = j + 1;
    x = isLog ? SliderValue(px - left, min, max, true, w) : SliderValue(q - left, min, max, false, w);
  }
  click->x = x;
  click->x0 = values[ix - 1];
  click->id = id;
  click->nb = nb;
  click->ix = ix;
  click->flags = ZRClickX | ZRClickX0 | ZRClickId | ZRClickNb | ZRClickIx;
  return 1;
}

int32_t DragButton(double px, double py, double x0, double x1, int32_t C, const double *tabs, int32_t k, double ylo,
                   double yhi, int32_t id, int32_t nb, char kind, double value, uint8_t isPress,
                   ZRClickState *click) {
  const int32_t c = CalcInvTab(x0, x1, px, C, tabs, k);
  const bool on = inRow(py, ylo, yhi) && c >= 1 && c <= C;
  if (!isPress) {
    if (kind == 'r' || kind == 'c') {
      click->x1 = !on ? click->x0 : kind == 'r' ? c : toggled(click->x0, c);
      click->flags |= ZRClickX1;
    } else {
      click->x = on && c == click->ix ? c : 0;
      if (click->x != 0) click->flags |= ZRClickIx;
      else click->flags &= ~static_cast<uint32_t>(ZRClickIx);
    }
    return 1;
  }
  if (!on) return 0;
  click->flags = ZRClickId | ZRClickNb;
  if (kind == 'r') {
    click->x = c;
    click->x0 = value;
    click->flags |= ZRClickX | ZRClickX0;
  } else if (kind == 'c') {
    click->x = toggled(value, c);
    click->x0 = value;
    click->flags |= ZRClickX | ZRClickX0;
  } else {
    click->flags = ZRClickId | ZRClickNb | ZRClickIx;
    click->ix = c;
    click->x = c;
  }
  click->id = id;
  click->nb = nb;
  return 1;
}

int32_t DragPopupMenu(double px, double py, double x0, double x1, int32_t C, const double *tabs, int32_t k,
                      double left, double right, double ylo, double yhi, int32_t id, int32_t sel, int32_t m,
                      uint8_t isPress, ZRClickState *click, const ZRScale *s) {
  int32_t c = CalcInvTab(x0, x1, px, C, tabs, k) - 1;
  if ((c < 0 || c >= m) && px >= left && px < right) c = 0;
  if (isPress) {
    if (!inRow(py, ylo, yhi) || c < 0 || c >= m) return 0;
    click->id = id;
    click->flags = ZRClickX | ZRClickX0 | ZRClickId;
    click->x0 = sel + 1;
    click->x = c + 1;
    return 1;
  }
  const double ih = yhi - ylo;
  const double t = s->inner.y0 < s->inner.y1 ? py - (ylo - sel * ih) : (yhi + sel * ih) - py;
  double item = std::floor(t / ih) + 1;
  if (std::isnan(item)) item = sel + 1; // an item height of 0 (or a NaN pointer) points nowhere new
  if (item > m) item = m;
  if (item < 1) item = 1;
  click->x1 = item;
  click->flags |= ZRClickX1;
  return 1;
}
