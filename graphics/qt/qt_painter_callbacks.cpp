// The drawing callbacks on QPainter: polylines, filled polygons and markers, ellipses, texts and
// their metrics, fonts, clipping brackets, selection rectangles, images and the plot-area
// background, drawn into whatever device the view's painter was begun on.
//
// Every path takes its colour, width and dash from the style word of its attribute (tables
// below); afterwards black is the current colour. Text state (font, colour, underline) lives in
// the view and changes only through drawSetFont. For a view whose y grows upward the painter's
// world is flipped, and texts and images are drawn upright through a local flip back; for one
// whose y grows downward the marker shapes are mirrored instead, so that a triangle "up" points
// up on the surface in both. Outside drawing (no painter) texts are only measured.
#include "graphics/qt/qt_painter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

ZRQtPainterView *viewOf(void *ud) { return static_cast<ZRQtPainterView *>(ud); }

// Style colour index 1 ... 7 (0 takes the attribute's bytes).
constexpr QRgb kBasicColours[8] = {
    0xff000000, 0xff0000ff, 0xff00ff00, 0xff00ffff, 0xffff0000, 0xffff00ff, 0xffffff00, 0xffffffff,
};

// Dashes of line kinds 1 (dashed), 2 (dotted), 3 (dash-dot), in drawing units, phase 0.
struct Dash {
  int count;
  double lengths[4];
};
constexpr Dash kDashes[4] = {{0, {}}, {2, {5, 3}}, {2, {1, 2}}, {4, {5, 2, 1, 2}}};

constexpr int kKindNothing = 5;
constexpr int kFirstMarker = 6;
constexpr double kMarkerHalf = 3;   // half size of every marker but the dot
constexpr double kDotLength = 0.1;  // the dot marker's segment; the selection rectangle's width
constexpr double kLargestFont = 4096;
constexpr int64_t kLargestImage = int64_t(1) << 26; // samples of one drawPixmap plane

int lineKind(uint32_t style) { return static_cast<int>((style >> 6) & 15); }
uint32_t widthBits(uint32_t style) { return style & 48; }

// A colour as the view draws it: itself, or its grey (by qGray's weights) in grayscale.
QColor shown(const ZRQtPainterView *v, const QColor &c) {
  if (!v->grayscale) return c;
  const int grey = qGray(c.rgb());
  return QColor(grey, grey, grey, c.alpha());
}

QColor attrColour(const ZRDrawAttr *a, const ZRQtPainterView *v) {
  const uint32_t index = a->style & 7;
  return shown(v, index != 0 ? QColor::fromRgb(kBasicColours[index]) : QColor(a->red, a->green, a->blue));
}

// The pen of a path: colour, width by bits 4-5 (bold twice the normal width, outline 1), width 0
// for kind 4 (the thinnest line the device draws), the dash of kinds 1-3. Dash lengths are in
// drawing units; Qt counts them in pen widths.
QPen pathPen(const ZRDrawAttr *a, const ZRQtPainterView *v, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  double width = v->lineWidth;
  if (widthBits(a->style) == 16) width = 2 * v->lineWidth;
  else if (widthBits(a->style) == 48) width = 1;
  const int kind = lineKind(a->style);
  if (kind == 4) width = 0;
  QPen pen(QBrush(attrColour(a, v)), width, Qt::SolidLine, cap, join);
  if (kind >= 1 && kind <= 3) {
    const double unit = width > 0 ? width : 1;
    QList<qreal> pattern;
    for (int i = 0; i < kDashes[kind].count; ++i) pattern.append(kDashes[kind].lengths[i] / unit);
    pen.setDashPattern(pattern);
    pen.setDashOffset(0);
  }
  return pen;
}

void endPath(ZRQtPainterView *v) {
  v->colour = Qt::black;
  v->painter->setPen(QPen(Qt::black));
  v->painter->setBrush(Qt::NoBrush);
}

// The marker of kinds 7 ... 15 around the origin (y up); the dot (6) is drawn apart.
QPainterPath markerShape(int kind) {
  const double m = kMarkerHalf;
  QPainterPath p;
  auto polygon = [&p](std::initializer_list<QPointF> points) {
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    p.closeSubpath();
  };
  auto segment = [&p](QPointF a, QPointF b) {
    p.moveTo(a);
    p.lineTo(b);
  };
  switch (kind) {
  case 7: p.addEllipse(QRectF(-m, -m, 2 * m, 2 * m)); break;
  case 8: segment({-m, -m}, {m, m}); segment({-m, m}, {m, -m}); break;
  case 9: segment({-m, 0}, {m, 0}); segment({0, m}, {0, -m}); break;
  case 10:
    for (QPointF end : {QPointF(0, 3), QPointF(-2, -3), QPointF(2, -3), QPointF(3, 1), QPointF(-3, 1)})
      segment({0, 0}, end);
    break;
  case 11: polygon({{0, 3}, {3, -2}, {-3, -2}}); break;
  case 12: polygon({{0, -3}, {3, 2}, {-3, 2}}); break;
  case 13: p.addRect(QRectF(-m, -m, 2 * m, 2 * m)); break;
  case 14: polygon({{0, 3}, {3, 0}, {0, -3}, {-3, 0}}); break;
  default: break; // 15: a marker without a shape
  }
  return p;
}

// The marker as drawn on a surface whose y grows upward or, mirrored, downward.
QPainterPath markerPath(int kind, bool yUp) {
  const QPainterPath p = markerShape(kind);
  return yUp ? p : QTransform::fromScale(1, -1).map(p);
}

bool finitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Qt drops a path with a coordinate far beyond any surface (1e300 draws nothing), so paths are
// clipped to a square of this half size first, which keeps everything that can be seen.
constexpr double kFar = 1e9;
bool near(double x, double y) { return std::fabs(x) <= kFar && std::fabs(y) <= kFar; }

// The rectangle paths are clipped to before Qt sees them: the far square, or, inside a drawing
// bracket, its clip widened on every side by its own size (Qt's raster engine fills a polygon
// that reaches far beyond its clip in time that grows with the polygon's size: minutes for the
// faces of an area at 1e15 seen through a window of 1e-15). What is cut away lies outside the
// clip by more than any pen's width, so the picture is the same. A dashed line keeps the far
// square: cutting it nearer would move its dashes.
struct Bounds {
  double x0 = -kFar, x1 = kFar, y0 = -kFar, y1 = kFar;
  bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

Bounds boundsOf(const ZRQtPainterView *v, bool dashed) {
  Bounds b;
  if (v->reach.isValid() && !dashed) {
    b.x0 = std::fmax(b.x0, v->reach.left());
    b.x1 = std::fmin(b.x1, v->reach.right());
    b.y0 = std::fmax(b.y0, v->reach.top());
    b.y1 = std::fmin(b.y1, v->reach.bottom());
  }
  return b;
}

// Clips the segment a-b to the bounds (Liang-Barsky); false when none of it is inside.
bool clipSegment(const Bounds &bounds, QPointF *a, QPointF *b) {
  const double dx = b->x() - a->x(), dy = b->y() - a->y();
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a->x() - bounds.x0, bounds.x1 - a->x(), a->y() - bounds.y0, bounds.y1 - a->y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::fmax(t0, t);
    else t1 = std::fmin(t1, t);
  }
  if (t0 > t1) return false;
  const QPointF from = *a;
  if (t1 < 1) *b = QPointF(from.x() + t1 * dx, from.y() + t1 * dy);
  if (t0 > 0) *a = QPointF(from.x() + t0 * dx, from.y() + t0 * dy);
  return true;
}

// The rectangle between two corners within the far square; empty when a corner is not a number.
QRectF rectOf(double x0, double y0, double x1, double y1) {
  if (!finitePoint(x0, y0) || !finitePoint(x1, y1)) return QRectF();
  auto bound = [](double c) { return std::fmax(-kFar, std::fmin(kFar, c)); };
  x0 = bound(x0), y0 = bound(y0), x1 = bound(x1), y1 = bound(y1);
  return QRectF(std::fmin(x0, x1), std::fmin(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
}

// A polyline through the points, broken where a point is not finite (a gap, as a missing value)
// and where it leaves the bounds.
QPainterPath polylinePath(const Bounds &bounds, const double *x, const double *y, int32_t n) {
  QPainterPath path;
  bool open = false;
  QPointF last;
  for (int32_t i = 0; i < n; ++i) {
    if (!finitePoint(x[i], y[i])) {
      open = false;
      continue;
    }
    const QPointF here(x[i], y[i]);
    if (i == 0 || !finitePoint(x[i - 1], y[i - 1])) {
      if (bounds.contains(x[i], y[i])) path.moveTo(here), open = true, last = here;
      continue;
    }
    QPointF a(x[i - 1], y[i - 1]), b = here;
    if (!clipSegment(bounds, &a, &b)) {
      open = false;
      continue;
    }
    if (!open || a != last) path.moveTo(a);
    path.lineTo(b);
    last = b;
    open = b == here;
  }
  return path;
}

// A long run of points, as a plot of a million samples gives, is reduced before Qt strokes or
// fills it (stroking costs about a microsecond a point, filling a zigzag polygon a hundred): the
// points that fall into one narrow column are replaced by the first, the lowest, the highest and
// the last of them, in their order. Within the column the replacement covers the same heights
// and leaves it at the same places, so what is drawn differs from the whole line only below the
// column's width: a quarter of a drawing unit for lines (a PDF can be enlarged four times), one
// unit for the inside of a filled polygon (its outline is a line). Points that are not finite
// stay, as the gaps they make.
constexpr int32_t kReduceFrom = 4096;
constexpr double kLineColumnsPerUnit = 4;
constexpr double kFillColumnsPerUnit = 1;

struct Reduced {
  std::vector<double> x, y;
};

bool reduce(const double *x, const double *y, int32_t n, double columnsPerUnit, Reduced *r) {
  if (n < kReduceFrom) return false;
  r->x.clear();
  r->y.clear();
  auto emit = [r, x, y](int32_t i) {
    r->x.push_back(x[i]);
    r->y.push_back(y[i]);
  };
  for (int32_t i = 0; i < n;) {
    if (!finitePoint(x[i], y[i])) {
      emit(i++);
      continue;
    }
    const double column = std::floor(x[i] * columnsPerUnit);
    int32_t low = i, high = i, last = i;
    while (last + 1 < n && finitePoint(x[last + 1], y[last + 1]) && std::floor(x[last + 1] * columnsPerUnit) == column) {
      ++last;
      if (y[last] < y[low]) low = last;
      if (y[last] > y[high]) high = last;
    }
    const int32_t kept[4] = {i, low < high ? low : high, low < high ? high : low, last}; // ascending
    for (int32_t k = 0; k < 4; ++k)
      if (k == 0 || kept[k] != kept[k - 1]) emit(kept[k]);
    i = last + 1;
  }
  return r->x.size() < static_cast<size_t>(n);
}

// The closed polygon through the finite points, clipped to the bounds (Sutherland-Hodgman).
QPolygonF polygonOf(const Bounds &bounds, const double *x, const double *y, int32_t n) {
  QPolygonF poly;
  bool far = false;
  for (int32_t i = 0; i < n; ++i) {
    if (!finitePoint(x[i], y[i])) continue;
    poly.append(QPointF(x[i], y[i]));
    far = far || !bounds.contains(x[i], y[i]);
  }
  if (!far) return poly;
  const double limit[4] = {bounds.x0, bounds.x1, bounds.y0, bounds.y1};
  for (int edge = 0; edge < 4 && !poly.isEmpty(); ++edge) {
    const double bound = limit[edge];
    auto inside = [edge, bound](const QPointF &p) {
      switch (edge) {
      case 0: return p.x() >= bound;
      case 1: return p.x() <= bound;
      case 2: return p.y() >= bound;
      default: return p.y() <= bound;
      }
    };
    auto cross = [edge, bound](const QPointF &a, const QPointF &b) {
      const double t = edge < 2 ? (bound - a.x()) / (b.x() - a.x()) : (bound - a.y()) / (b.y() - a.y());
      return edge < 2 ? QPointF(bound, a.y() + t * (b.y() - a.y())) : QPointF(a.x() + t * (b.x() - a.x()), bound);
    };
    QPolygonF out;
    for (qsizetype i = 0; i < poly.size(); ++i) {
      const QPointF &cur = poly[i], &prev = poly[(i + poly.size() - 1) % poly.size()];
      if (inside(cur)) {
        if (!inside(prev)) out.append(cross(prev, cur));
        out.append(cur);
      } else if (inside(prev)) {
        out.append(cross(prev, cur));
      }
    }
    poly = out;
  }
  return poly;
}

void drawMarkers(ZRQtPainterView *v, const double *x, const double *y, int32_t n, const ZRDrawAttr *a) {
  const int kind = lineKind(a->style);
  QPainter *p = v->painter;
  QPainterPath shape;
  if (kind == kFirstMarker) {
    shape.moveTo(0, 0);
    shape.lineTo(kDotLength, 0);
  } else {
    shape = markerPath(kind, v->yUp);
  }
  // Markers are stroked, never filled, and never dashed.
  const QPen pen = pathPen(a, v, kind == kFirstMarker ? Qt::RoundCap : Qt::FlatCap, Qt::MiterJoin);
  const QTransform saved = p->worldTransform();
  const Bounds bounds = boundsOf(v, false);
  for (int32_t i = 0; i < n; ++i) {
    if (!finitePoint(x[i], y[i]) || !bounds.contains(x[i], y[i])) continue;
    p->translate(x[i], y[i]);
    p->strokePath(shape, pen);
    p->setWorldTransform(saved);
  }
}

// Whether a filled polygon lies wholly under its own outline of the given solid width, so that
// filling it changes nothing: it is convex (each interior point is then within 2 area / perimeter
// of an edge) and that distance is at most a quarter of the width, which leaves the outline's
// antialiased border outside the polygon. The faces of a surface of a million cells are such
// slivers, a fraction of a pixel wide and many tall, and Qt's antialiased filling of one takes
// several times as long as stroking it.
bool underOutline(const QPointF *p, int32_t n, double width) {
  if (width <= 0 || n < 3) return false;
  double twiceArea = 0, perimeter = 0;
  int turn = 0, xTurns = 0, yTurns = 0;
  double lastDx = 0, lastDy = 0, firstDx = 0, firstDy = 0;
  for (int32_t i = 0; i < n; ++i) {
    const QPointF &a = p[i], &b = p[(i + 1) % n], &c = p[(i + 2) % n];
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double cross = dx * (c.y() - b.y()) - dy * (c.x() - b.x());
    if (cross != 0) {
      const int sign = cross > 0 ? 1 : -1;
      if (turn != 0 && sign != turn) return false;
      turn = sign;
    }
    // A convex polygon's edges change direction in x, and in y, at most twice round the loop.
    if (dx != 0) {
      if (lastDx != 0 && (dx > 0) != (lastDx > 0)) ++xTurns;
      if (firstDx == 0) firstDx = dx;
      lastDx = dx;
    }
    if (dy != 0) {
      if (lastDy != 0 && (dy > 0) != (lastDy > 0)) ++yTurns;
      if (firstDy == 0) firstDy = dy;
      lastDy = dy;
    }
    twiceArea += a.x() * b.y() - b.x() * a.y();
    perimeter += std::hypot(dx, dy);
  }
  if (lastDx != 0 && (firstDx > 0) != (lastDx > 0)) ++xTurns;
  if (lastDy != 0 && (firstDy > 0) != (lastDy > 0)) ++yTurns;
  if (xTurns > 2 || yTurns > 2) return false;
  return std::fabs(twiceArea) <= 0.25 * width * perimeter;
}

// A polyline, or a filled polygon that is then closed and outlined in the same colour.
void drawPolyline(ZRQtPainterView *v, const double *x, const double *y, int32_t n, const ZRDrawAttr *a) {
  const QPen pen = pathPen(a, v, Qt::FlatCap, Qt::RoundJoin);
  const int kind = lineKind(a->style);
  const Bounds bounds = boundsOf(v, kind >= 1 && kind <= 3);
  if (widthBits(a->style) != 32) {
    Reduced r;
    if (reduce(x, y, n, kLineColumnsPerUnit, &r)) {
      x = r.x.data();
      y = r.y.data();
      n = static_cast<int32_t>(r.x.size());
    }
    v->painter->strokePath(polylinePath(bounds, x, y, n), pen);
    return;
  }
  // A small polygon within reach (the faces and cells of surfaces and grids, drawn by the
  // hundred thousand) is filled and outlined by one call, without building a path; one that lies
  // under its outline is only outlined.
  constexpr int32_t kSmall = 8;
  if (n <= kSmall) {
    QPointF points[kSmall];
    bool plain = true;
    for (int32_t i = 0; i < n && plain; ++i) {
      plain = finitePoint(x[i], y[i]) && bounds.contains(x[i], y[i]);
      points[i] = QPointF(x[i], y[i]);
    }
    if (plain) {
      v->painter->setPen(pen);
      const bool filled = kind != 0 || !underOutline(points, n, pen.widthF());
      v->painter->setBrush(filled ? QBrush(attrColour(a, v)) : QBrush(Qt::NoBrush));
      v->painter->drawPolygon(points, n, Qt::WindingFill);
      return;
    }
  }
  // A long polygon's outline is a line, reduced as lines are. Its inside zigzags through the
  // columns, which Qt's antialiased filling takes a millisecond an edge for: it is reduced to
  // columns of one unit and filled plainly, the antialiased outline smoothing its edge.
  Reduced inside, line;
  const bool reduced = reduce(x, y, n, kFillColumnsPerUnit, &inside);
  const bool lineReduced = reduced && reduce(x, y, n, kLineColumnsPerUnit, &line);
  QPainterPath outline;
  outline.setFillRule(Qt::WindingFill);
  outline.addPolygon(lineReduced ? polygonOf(bounds, line.x.data(), line.y.data(), static_cast<int32_t>(line.x.size()))
                                 : polygonOf(bounds, x, y, n));
  if (reduced) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(polygonOf(bounds, inside.x.data(), inside.y.data(), static_cast<int32_t>(inside.x.size())));
    const bool antialiased = v->painter->testRenderHint(QPainter::Antialiasing);
    v->painter->setRenderHint(QPainter::Antialiasing, false);
    v->painter->fillPath(path, attrColour(a, v));
    v->painter->setRenderHint(QPainter::Antialiasing, antialiased);
  } else {
    v->painter->fillPath(outline, attrColour(a, v));
  }
  outline.closeSubpath();
  v->painter->strokePath(outline, pen);
}

void cbDrawBegin(double x0, double x1, double y0, double y1, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (v->painter == nullptr) return;
  v->painter->save();
  ++v->clipDepth;
  // In single precision, as the clip of a figure view is.
  const QRectF r = rectOf(x0, y0, x1, y1);
  v->painter->setClipRect(QRectF(float(r.x()), float(r.y()), float(r.width()), float(r.height())), Qt::IntersectClip);
  // Brackets do not nest; one that did would be drawn within the far square.
  const double m = std::fmax(r.width(), r.height()) + 64;
  v->reach = v->clipDepth == 1 ? r.adjusted(-m, -m, m, m) : QRectF();
}

void cbDrawEnd(void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (v->clipDepth == 0) return; // an end without its begin restores nothing
  --v->clipDepth;
  v->reach = QRectF();
  v->painter->restore();
}

void cbDrawLines(const double *x, const double *y, int32_t n, const ZRDrawAttr *a, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (v->painter == nullptr || n <= 0 || x == nullptr || y == nullptr || a == nullptr || lineKind(a->style) == kKindNothing) return;
  if (lineKind(a->style) >= kFirstMarker) drawMarkers(v, x, y, n, a);
  else drawPolyline(v, x, y, n, a);
  endPath(v);
}

void cbDrawEllipse(double xc, double yc, double rx, double ry, const ZRDrawAttr *a, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (v->painter == nullptr || a == nullptr || !near(xc, yc) || !near(rx, ry)) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  QPainterPath path;
  path.addEllipse(QRectF(xc - rx, yc - ry, 2 * rx, 2 * ry));
  if (widthBits(a->style) == 32) v->painter->fillPath(path, attrColour(a, v));
  else v->painter->strokePath(path, pathPen(a, v, Qt::FlatCap, Qt::MiterJoin));
  endPath(v);
}

// The len bytes as text; bytes that are not UTF-8 give "(illegal char)".
QString textOf(const char *text, int32_t len) {
  if (text == nullptr || len <= 0) return QString();
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = decoder(QByteArrayView(text, len));
  return decoder.hasError() ? QStringLiteral("(illegal char)") : s;
}

QFont textFont(const ZRQtPainterView *v) {
  QFont f = v->font;
  f.setUnderline(v->underline);
  return f;
}

// The device texts are drawn on, or measured for outside drawing (null: none).
const QPaintDevice *deviceOf(const ZRQtPainterView *v) {
  if (v->painter != nullptr && v->painter->device() != nullptr) return v->painter->device();
  return v->measureDevice;
}

QFontMetricsF metricsOf(const ZRQtPainterView *v, const QFont &f) {
  const QPaintDevice *d = deviceOf(v);
  return d != nullptr ? QFontMetricsF(f, d) : QFontMetricsF(f);
}

void cbDrawText(double x, double y, const char *text, int32_t len, int32_t align, const uint8_t *rgb, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (v->painter == nullptr || !near(x, y)) return;
  const QString s = textOf(text, len);
  const QFont font = textFont(v);
  const QFontMetricsF m = metricsOf(v, font);
  const double w = m.horizontalAdvance(s);
  const double h = m.height();
  // The left edge wins over the right, the top over the bottom; top is the distance from the
  // anchor down to the box's top edge, on the surface.
  const double dx = (align & ZRAlignLeft) ? 0 : (align & ZRAlignRight) ? -w : -w / 2;
  const double top = (align & ZRAlignTop) ? 0 : (align & ZRAlignBottom) ? -h : -h / 2;
  QColor colour = Qt::black;
  if (rgb != nullptr) colour = QColor(rgb[0], rgb[1], rgb[2]);
  else if (v->hasFontColor) colour = v->fontColor;
  QPainter *p = v->painter;
  p->save();
  // Upright text: its baseline lies the ascent below the box's top edge.
  p->translate(x + dx, y);
  if (v->yUp) p->scale(1, -1);
  p->setFont(font);
  p->setPen(shown(v, colour));
  p->drawText(QPointF(0, top + m.ascent()), s);
  p->restore();
}

void cbDrawMeasureText(const char *text, int32_t len, double *width, double *height, void *ud) {
  if (width == nullptr && height == nullptr) return;
  const ZRQtPainterView *v = viewOf(ud);
  const QFontMetricsF m = metricsOf(v, textFont(v));
  if (width != nullptr) *width = m.horizontalAdvance(textOf(text, len));
  if (height != nullptr) *height = m.height();
}

// A font size in drawing units as Qt's point size on the view's device.
double pointSizeFor(const ZRQtPainterView *v, double size) {
  const QPaintDevice *d = deviceOf(v);
  const int dpi = d != nullptr ? d->logicalDpiY() : 72;
  return size * 72.0 / (dpi > 0 ? dpi : 72);
}

// The figure font for the view's device, as the default and the current font, with no colour
// and no underline.
void resetFonts(ZRQtPainterView *view) {
  QFont f(view->fontFamily.isEmpty() ? QStringLiteral("Sans Serif") : view->fontFamily);
  f.setStyleHint(QFont::SansSerif);
  f.setFamily(QFontInfo(f).family()); // the family the system gives, so that fallbacks find it
  const double size = view->fontSize;
  f.setPointSizeF(pointSizeFor(view, std::isfinite(size) && size > 0 ? std::fmin(size, kLargestFont) : 12));
  view->defaultFont = f;
  view->font = f;
  view->hasFontColor = false;
  view->underline = false;
}

void cbDrawSetFont(const char *family, double size, int32_t flags, const uint8_t *rgb, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (family == nullptr) {
    v->font = v->defaultFont;
    v->hasFontColor = false;
    v->underline = false;
    return;
  }
  QString name = QString::fromUtf8(family);
  if (!QFontDatabase::hasFamily(name)) name = v->defaultFont.family();
  if (QFontDatabase::hasFamily(name)) {
    QFont f(v->defaultFont);
    f.setFamily(name);
    f.setBold((flags & ZRFontBold) != 0);
    f.setItalic((flags & ZRFontItalic) != 0);
    f.setUnderline(false);
    // A size that is no size keeps the default font's; a huge one is bounded.
    if (std::isfinite(size) && size > 0) f.setPointSizeF(pointSizeFor(v, std::fmin(size, kLargestFont)));
    v->font = f;
  }
  v->hasFontColor = rgb != nullptr;
  if (rgb != nullptr) v->fontColor = QColor(rgb[0], rgb[1], rgb[2]);
  v->underline = (flags & ZRFontUnderline) != 0;
}

void cbDrawSelectionRect(double x0, double y0, double x1, double y1, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (v->painter == nullptr || !near(x0, y0) || !near(x1, y1)) return;
  x0 = std::round(x0), y0 = std::round(y0), x1 = std::round(x1), y1 = std::round(y1);
  QPainterPath path;
  path.addRect(QRectF(QPointF(std::fmin(x0, x1), std::fmin(y0, y1)), QPointF(std::fmax(x0, x1), std::fmax(y0, y1))));
  v->painter->strokePath(path, QPen(QBrush(v->colour), kDotLength));
}

// Draws the image over the world rectangle r (y up, the image's first row at its top) on whole
// device pixels: at a fractional place the painter blends the image's edges with what lies
// below, so that the pieces of a row drawn side by side, or rows stacked, would show seams.
void drawOnDevicePixels(QPainter *p, const QTransform &world, const QRectF &r, const QImage &image) {
  const QRectF device = world.mapRect(r);
  auto snap = [](double c) { return std::floor(c + 0.5); };
  const double left = snap(device.left()), top = snap(device.top());
  const double right = std::fmax(snap(device.right()), left + 1), bottom = std::fmax(snap(device.bottom()), top + 1);
  // The world's y grows upward when the device's grows downward: the first row is then on top.
  const bool flipX = world.m11() < 0, flipY = world.m22() > 0;
  p->save();
  p->resetTransform();
  const QRectF target(left, top, right - left, bottom - top);
  if (flipX || flipY) p->drawImage(target, image.mirrored(flipX, flipY));
  else p->drawImage(target, image);
  p->restore();
}

void cbDrawPixmap(double x, double y, int32_t w, int32_t h, int32_t sx, int32_t sy, const uint8_t *p0,
                  const uint8_t *p1, const uint8_t *p2, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (v->painter == nullptr || w <= 0 || h <= 0 || sx <= 0 || sy <= 0 || p0 == nullptr || !near(x, y)) return;
  if (int64_t(w) * h > kLargestImage || (p1 != nullptr && p2 == nullptr)) return;
  const bool grey = p1 == nullptr;
  QImage image(w, h, grey || v->grayscale ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (image.isNull()) return;
  for (int32_t row = 0; row < h; ++row) {
    uchar *line = image.scanLine(row);
    const int64_t start = int64_t(row) * w;
    if (grey) {
      std::memcpy(line, p0 + start, static_cast<size_t>(w));
      continue;
    }
    if (v->grayscale) {
      for (int32_t col = 0; col < w; ++col)
        line[col] = static_cast<uchar>(qGray(p0[start + col], p1[start + col], p2[start + col]));
      continue;
    }
    for (int32_t col = 0; col < w; ++col) {
      line[3 * col] = p0[start + col];
      line[3 * col + 1] = p1[start + col];
      line[3 * col + 2] = p2[start + col];
    }
  }
  // The image covers [x, x + w·sx] × [y, y + h·sy] (its corner at (x, y) is its lower left one
  // when y grows upward, its upper left one otherwise); its rows run top to bottom.
  const double iw = double(w) * sx, ih = double(h) * sy;
  QPainter *p = v->painter;
  const QTransform world = p->worldTransform();
  if (world.type() <= QTransform::TxScale) {
    drawOnDevicePixels(p, world, QRectF(x, y, iw, ih), image);
    return;
  }
  p->save();
  if (v->yUp) {
    p->translate(x, y + ih);
    p->scale(1, -1);
  } else {
    p->translate(x, y);
  }
  p->drawImage(QRectF(0, 0, float(iw), float(ih)), image);
  p->restore();
}

void cbDrawGetPixelSize(double *pw, double *ph, void *) {
  if (pw != nullptr) *pw = 1;
  if (ph != nullptr) *ph = 1;
}

void cbDrawBackground(double x0, double y0, double x1, double y1, int32_t kind, void *ud) {
  ZRQtPainterView *v = viewOf(ud);
  if (kind != ZRBackFramedPlot || v->painter == nullptr) return;
  v->painter->fillRect(rectOf(x0, y0, x1, y1), Qt::white);
  endPath(v);
}

// The two records differ only in the direction of y.
const ZRDrawCallbacks kPainterCallbacks[2] = {
    {
        cbDrawBegin, cbDrawEnd, cbDrawLines, cbDrawEllipse, nullptr, cbDrawText, cbDrawMeasureText, cbDrawSetFont,
        nullptr, cbDrawSelectionRect, cbDrawPixmap, cbDrawGetPixelSize, cbDrawBackground,
        4.0, 1.0, 1.5, 1.5, // margins left, right, top, bottom (characters)
        1.0, 1.0,           // size scales
        8.0, 8.0,           // grid steps
        0,                  // yAxisUp
        nullptr,            // drawCancelled: the host adds its own
    },
    {
        cbDrawBegin, cbDrawEnd, cbDrawLines, cbDrawEllipse, nullptr, cbDrawText, cbDrawMeasureText, cbDrawSetFont,
        nullptr, cbDrawSelectionRect, cbDrawPixmap, cbDrawGetPixelSize, cbDrawBackground,
        4.0, 1.0, 1.5, 1.5, 1.0, 1.0, 8.0, 8.0,
        1,
        nullptr,
    },
};

} // namespace

const ZRDrawCallbacks *ZRQtPainterCallbacks(bool yUp) { return &kPainterCallbacks[yUp ? 1 : 0]; }

void ZRQtBeginPainterView(ZRQtPainterView *view, QPainter *painter, double width, double height, double fontSize) {
  view->painter = painter;
  view->width = width;
  view->height = height;
  view->clipDepth = 0;
  view->reach = QRectF();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  if (view->yUp) {
    painter->translate(0, height);
    painter->scale(1, -1);
  }
  view->fontSize = fontSize;
  resetFonts(view);
  view->colour = Qt::black;
}

void ZRQtEndPainterView(ZRQtPainterView *view) {
  view->painter = nullptr;
  view->clipDepth = 0;
  view->reach = QRectF();
  resetFonts(view);
  view->colour = Qt::black;
}

void ZRQtSetPainterFont(ZRQtPainterView *view, const QString &family, double size) {
  view->fontFamily = family;
  view->fontSize = size;
  resetFonts(view);
}
