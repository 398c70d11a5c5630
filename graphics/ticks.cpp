// Tick arithmetic of the 2-D axes and the small primitives that turn one data-space shape into
// one drawing call: the linear ticks of a range (minor ticks, major ticks and labelled values),
// the logarithmic tick groups chosen from the tables `logTicks` and `logLabels`, circles, the
// unit circle and lines across the plot area.
//
// Ticks are found for a range of any finite magnitude, from subnormal numbers to the largest
// double; a range narrower than 1e-12 of its magnitude is a single value. Nothing here keeps state
// or allocates. A logarithmic group is only ever walked through
// ZRNextLogValue, which ends for every input: it walks nothing unless the start decade is a
// positive finite number, and each pass over a group multiplies the decade by at least 10.
#include <cmath>
#include <initializer_list>

#include "graphics/graphics.h"
#include "graphics/tick_labels.h"
#include "runtime/kru.h"

// Each table is a run of groups ended by a single 0; a group is a list of positive mantissas
// ended by the marker -N (the next decade is N times this one). The first six groups of both
// tables are the coarse ones; groups are numbered from 0.
const double logTicks[] = {
    1, -1000000,                                                        // 0
    1, -100000,                                                         // 1
    1, -10000,                                                          // 2
    1, -1000,                                                           // 3
    1, -100,                                                            // 4
    1, -10,                                                             // 5
    1, 2, 5, -10,                                                       // 6
    1, 2, 4, 6, 8, -10,                                                 // 7
    1, 2, 3, 4, 5, 6, 7, 8, 9, -10,                                     // 8
    1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10,                 // 9
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, // 10
    4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, -10,
    1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9,                     // 11
    2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.2, 4.4, 4.6, 4.8,
    5, 5.2, 5.4, 5.6, 5.8, 6, 6.2, 6.4, 6.6, 6.8, 7, 7.2, 7.4, 7.6, 7.8,
    8, 8.2, 8.4, 8.6, 8.8, 9, 9.2, 9.4, 9.6, 9.8, -10,
    0};

const double logLabels[] = {
    1, -1000000,                                                        // 0
    1, -100000,                                                         // 1
    1, -10000,                                                          // 2
    1, -1000,                                                           // 3
    1, -100,                                                            // 4
    1, -10,                                                             // 5
    1, 2, 5, -10,                                                       // 6
    1, 2, 4, 6, 8, -10,                                                 // 7
    1, 2, 3, 4, 5, 6, 8, -10,                                           // 8
    1, 2, 3, 4, 5, 6, 7, 8, 9, -10,                                     // 9
    1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10,                 // 10
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.5, 4, 4.5, 5,    // 11
    5.5, 6, 6.5, 7, 8, 9, -10,
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, // 12
    4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, -10,
    1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9,                     // 13
    2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.2, 4.4, 4.6, 4.8,
    5, 5.2, 5.4, 5.6, 5.8, 6, 6.2, 6.4, 6.6, 6.8, 7, 7.2, 7.4, 7.6, 7.8,
    8, 8.2, 8.4, 8.6, 8.8, 9, 9.2, 9.4, 9.6, 9.8, -10,
    0};

namespace {

// The largest power of ten not above r (r positive and finite), found by repeated multiplication
// from 1 as far as it reaches r; a power of ten is exact from 1 up and within rounding below.
double decadeOf(double r) {
  double p = 1;
  if (r > 1)
    while (r > p && std::isfinite(p * 10)) p *= 10;
  while (r < p && p * 0.1 > 0) p *= 0.1;
  return p;
}

// Where group g of a table starts.
const double *logGroup(const double *table, int32_t g) {
  const double *p = table;
  for (; g > 0 && *p != 0; ++p)
    if (*p < 0) --g;
  return p;
}

// The finest group whose every step between neighbouring values (the marker's step included)
// is at least minRatio: group 0 when even group 1 is too fine. With wholeRule the major group
// follows the scan: group 5 while every value scanned is whole, group 8 after a fraction.
void scanGroups(const double *table, double minRatio, bool wholeRule, const double **group,
                const double **major) {
  *group = table;
  if (major) *major = table;
  const double *p = logGroup(table, 1) + 1; // group 1's marker
  if (-p[0] / p[-1] < minRatio) return;
  *group = p - 1;
  bool fractional = false;
  if (major && wholeRule) *major = logGroup(logTicks, 5);
  for (;;) {
    const double *start = p + 1; // the next group's first mantissa
    if (*start == 0) return;     // the end of the table
    for (p = start + 1;; ++p) {
      if (std::fabs(p[0] / p[-1]) < minRatio) return;
      if (p[0] != std::floor(p[0])) fractional = true;
      if (p[0] < 0) break;
    }
    *group = start;
    if (major && wholeRule) *major = logGroup(logTicks, fractional ? 8 : 5);
  }
}

} // namespace

const double *ZRLogGroup(const double *table, int32_t group) { return logGroup(table, group); }

int32_t CalcLogTicks(double a, double b, double d, double e, double *start, const double **ticks,
                     const double **major, const double **labels) {
  const double *decades = logGroup(logTicks, 5);
  *ticks = *major = *labels = decades;
  if (std::isnan(b - a)) {
    *start = 1;
    return 0;
  }
  const double lo = a < b ? a : b, hi = a < b ? b : a;
  if (!(hi > lo * (1 + ZRRelativeRange))) { // a single value, as doubles tell it
    *start = a;
    return 0;
  }
  // A range that reaches 0 or below has no decades: no ticks (the walks draw nothing).
  if (!(lo > 0) || !std::isfinite(lo)) {
    *start = 0;
    return 0;
  }
  *start = decadeOf(lo);
  scanGroups(logTicks, d, true, ticks, major);
  scanGroups(logLabels, e, false, labels, nullptr);
  return 1;
}

void ZRStartLogWalk(ZRLogWalk *w, double start, const double *group, double bound) {
  w->decade = start;
  w->group = group;
  w->index = 0;
  w->bound = bound;
}

int32_t ZRNextLogValue(ZRLogWalk *w, double *value) {
  if (!(w->decade > 0) || !std::isfinite(w->decade)) return 0;
  while (w->decade < w->bound) {
    const double v = w->group[w->index];
    if (v == 0) return 0; // the end of a table: never inside a group
    if (v > 0) {
      *value = w->decade * v;
      ++w->index;
      return 1;
    }
    w->decade *= -v;
    w->index = 0;
  }
  return 0;
}

int32_t ZRCalcLinTicks(double a, double b, double c, double d, double e, double *firstMinor,
                       double *minorStep, double *firstMajor, double *majorStep, double *firstLabel,
                       double *labelStep) {
  double r = b - a;
  if (std::isnan(r)) {
    *firstMinor = *minorStep = *firstMajor = *majorStep = 1;
    if (firstLabel) *firstLabel = *labelStep = 1;
    return 0;
  }
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) {
    // Finite ends whose distance passes the largest double: the ticks of the range a tenth as
    // wide, ten times over (the tenth's width is finite, so this goes one level deep).
    const int32_t rc = ZRCalcLinTicks(a / 10, b / 10, c / 10, d / 10, e / 10, firstMinor, minorStep, firstMajor,
                                      majorStep, firstLabel, labelStep);
    for (double *v : {firstMinor, minorStep, firstMajor, majorStep, firstLabel, labelStep})
      if (v) *v *= 10;
    return rc;
  }
  // Ticks for a range of any finite magnitude, but none for a single value, as doubles tell it.
  if (!(std::fabs(r) > ZRRelativeRange * std::fmax(std::fabs(a), std::fabs(b))) || !std::isfinite(r)) {
    const double m = a / 2 + b / 2;
    *firstMinor = *firstMajor = m;
    *minorStep = *majorStep = 1;
    if (firstLabel) {
      *firstLabel = m;
      *labelStep = 1;
    }
    return 0;
  }
  const double lo = a < b ? a : b, hi = a < b ? b : a;
  r = hi - lo;
  const double p = decadeOf(r);

  double M = p;
  double F = std::ceil(lo / p) * p;
  if (lo > F || hi <= F) {
    M = p / 10;
    F = std::ceil(lo / M) * M;
  } else if (d > p) {
    M = 10 * p;
  }
  *firstMajor = F;
  *majorStep = M;

  static constexpr double kMinorFactors[][2] = {{50, 0.02}, {20, 0.05}, {10, 0.1}, {5, 0.2}, {2, 0.5}};
  double minor = M;
  for (const auto &f : kMinorFactors)
    if (M > f[0] * d) {
      minor = M * f[1];
      break;
    }
  *minorStep = minor;
  *firstMinor = std::ceil(lo / minor) * minor;
  if (firstLabel == nullptr) return 1;

  // The first candidate (first value, step) that leaves at least two labels below c.
  auto fits = [&](double first, double step) { return step >= e && first >= lo && first + step < c; };
  auto take = [&](double first, double step) {
    *firstLabel = first;
    *labelStep = step;
  };
  if (fits(*firstMinor, minor)) {
    take(*firstMinor, minor);
    return 1;
  }
  if (minor <= M / 10) {
    for (double k : {10.0, 5.0, 2.0}) {
      const double step = M / k;
      if (step < e) continue;
      const double first = std::ceil(k * lo / M) * step;
      if (fits(first, step)) {
        take(first, step);
        return 1;
      }
    }
  }
  if (fits(F, M)) {
    take(F, M);
    return 1;
  }
  const double first2 = 2 * M * std::ceil(lo / (2 * M));
  if (fits(first2, 2 * M)) {
    take(first2, 2 * M);
    return 1;
  }

  // None fits: the next decade decides, from its coarsest division down.
  const double P = 10 * p;
  static constexpr double kDivisions[] = {1, 2, 5, 10, 20};
  double first = lo, step = P;
  for (int32_t i = 0; i < 5; ++i) {
    const double k = kDivisions[i];
    step = P / k;
    first = std::ceil(k * lo / P) * step;
    if (i == 4 || P / kDivisions[i + 1] < e || (first >= lo && first + step < c)) break;
  }
  if (step < e) {
    // Even the decade is too fine for labels: one label only.
    if (first + step < c || first > c) first += step;
    step = 10 * P;
  }
  take(first, step);
  return 1;
}

void DrawCircle(const ZRScale *scale, double cx, double cy, double r, const ZRDrawAttr *attr,
                const ZRDrawCallbacks *cb, void *ud) {
  double px = 0, py = 0, rx = 0, ry = 0;
  ZRApplyScale(scale, &cx, &cy, nullptr, 1, &px, &py, nullptr);
  ZRApplyDiffScale(scale, &r, &r, nullptr, 1, &rx, &ry);
  cb->drawEllipse(px, py, std::fabs(rx), std::fabs(ry), attr, ud);
}

void ZRDrawUnitCircle(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  if (cb->drawEllipse == nullptr || (scale->kind & (ZRKindXLog | ZRKindYLog))) return;
  DrawCircle(scale, 0, 0, 1, attr, cb, ud);
}

void ZRDrawHLine(const ZRScale *scale, double y, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  double row = 0;
  ZRApplyScale(scale, nullptr, &y, nullptr, 1, nullptr, &row, nullptr);
  const double xs[2] = {scale->inner.x0, scale->inner.x1};
  const double ys[2] = {row, row};
  cb->drawLines(xs, ys, 2, attr, ud);
}

void ZRDrawVLine(const ZRScale *scale, double x, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud) {
  double column = 0;
  ZRApplyScale(scale, &x, nullptr, nullptr, 1, &column, nullptr, nullptr);
  const double xs[2] = {column, column};
  const double ys[2] = {scale->inner.y0, scale->inner.y1};
  cb->drawLines(xs, ys, 2, attr, ud);
}

int32_t ZRFormatTickLabel(double value, ZRTickLabelForm form, char *text) {
  int32_t length = 0;
  KRUAppendReal(text, &length, value, form.precision, form.letter, 0, 1, 0, 0, 0, 0, 0, ZRTickLabelSize);
  return length;
}

// The places from the largest label's first digit down to the step's: a narrow range far from
// 0 (100 to 100.01) does not round every label to "100". Beyond six places the 'K' spelling drops
// the rest of the fraction anyway.
int32_t ZRTickLabelDigits(int32_t precision, double first, double step, double bound) {
  const double top = std::fmax(std::fabs(first), std::fabs(bound));
  if (!(step > 0) || !(top > 0) || !std::isfinite(step) || !std::isfinite(top)) return precision;
  const double need = std::floor(std::log10(top)) - std::floor(std::log10(step));
  return need > precision ? static_cast<int32_t>(std::fmin(need, 6)) : precision;
}
