// The drawing callbacks on QPainter, called directly on a small image as the renderer calls them:
// widths, dashes, colours, fills and outlines, markers, ellipses, clipping brackets, texts and
// their metrics, fonts, images, backgrounds, selection rectangles, bad coordinates; and the
// figure canvases that encode PNG and PDF files. Pixels are checked by coverage and position,
// with the tolerance antialiasing needs, never exactly.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/qt/qt_figure_canvas.h"
#include "graphics/qt/qt_painter.h"

namespace {

constexpr int kSide = 100;

// A square image of kSide drawing units, y growing upward (or downward), with the callbacks'
// view on it.
class Surface {
public:
  explicit Surface(QColor background = Qt::white, double lineWidth = 1, bool yUp = true)
      : image_(kSide, kSide, QImage::Format_ARGB32), yUp_(yUp) {
    image_.setDotsPerMeterX(2835);
    image_.setDotsPerMeterY(2835);
    image_.fill(background);
    painter_.begin(&image_);
    view_.yUp = yUp;
    ZRQtBeginPainterView(&view_, &painter_, kSide, kSide, 12);
    view_.lineWidth = lineWidth;
  }
  const ZRDrawCallbacks &cb() const { return *ZRQtPainterCallbacks(yUp_); }
  void *ud() { return &view_; }
  ZRQtPainterView &view() { return view_; }
  // Ends drawing; the pixels can be read from then on.
  const QImage &image() {
    if (painter_.isActive()) painter_.end();
    return image_;
  }
  // The pixel whose square spans drawing units [x, x + 1] × [y, y + 1].
  QColor at(int x, int y) { return image().pixelColor(x, yUp_ ? kSide - 1 - y : y); }
  // Darkness of a pixel against white, 0 ... 1.
  double ink(int x, int y) { return 1 - at(x, y).lightnessF(); }
  // The darkest of the pixel and its eight neighbours.
  double inkAround(int x, int y) {
    double most = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) most = std::max(most, ink(x + dx, y + dy));
    return most;
  }
  bool blank() {
    const QImage &im = image();
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (im.pixel(x, y) != im.pixel(0, 0)) return false;
    return true;
  }
  // Summed darkness of column x over rows y0 .. y1: the width of a horizontal line crossing it.
  double columnInk(int x, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y <= y1; ++y) sum += ink(x, y);
    return sum;
  }
  // The smallest box (drawing units, inclusive pixel indices) holding every pixel darker than
  // the threshold; empty (x0 > x1) when none is.
  struct Box { int x0 = kSide, x1 = -1, y0 = kSide, y1 = -1; };
  Box inkBox(double threshold = 0.2) {
    Box b;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (ink(x, y) > threshold) b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    return b;
  }

private:
  QImage image_;
  bool yUp_;
  QPainter painter_;
  ZRQtPainterView view_;
};

ZRDrawAttr attr(uint32_t style, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) { return ZRDrawAttr{style, r, g, b}; }
uint32_t kind(int k) { return static_cast<uint32_t>(k) << 6; }

void lines(Surface &s, std::vector<double> x, std::vector<double> y, uint32_t style, uint8_t r = 0, uint8_t g = 0,
           uint8_t b = 0) {
  const ZRDrawAttr a = attr(style, r, g, b);
  s.cb().drawLines(x.data(), y.data(), static_cast<int32_t>(x.size()), &a, s.ud());
}

class QtPainter : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ZRQtEnsureGui(); }
  static void TearDownTestSuite() { ZRQtStopGui(); }
};

TEST_F(QtPainter, RecordHasEveryPrimitiveButTheTwoReservedOnes) {
  const ZRDrawCallbacks &cb = *ZRQtPainterCallbacks();
  EXPECT_EQ(cb.drawSetDrawAttr, nullptr);
  EXPECT_EQ(cb.drawRevSelectionRect, nullptr);
  for (const void *fn : {(const void *)cb.drawBegin, (const void *)cb.drawEnd, (const void *)cb.drawLines,
                         (const void *)cb.drawEllipse, (const void *)cb.drawText, (const void *)cb.drawMeasureText,
                         (const void *)cb.drawSetFont, (const void *)cb.drawSelectionRect, (const void *)cb.drawPixmap,
                         (const void *)cb.drawGetPixelSize, (const void *)cb.drawBackground})
    EXPECT_NE(fn, nullptr);
  EXPECT_EQ(cb.leftMarginCh, 4);
  EXPECT_EQ(cb.rightMarginCh, 1);
  EXPECT_EQ(cb.topMarginCh, 1.5);
  EXPECT_EQ(cb.bottomMarginCh, 1.5);
  EXPECT_EQ(cb.gridX, 8);
  EXPECT_EQ(cb.yAxisUp, 1);
  // The record of views whose y grows downward differs in that alone.
  ZRDrawCallbacks down = *ZRQtPainterCallbacks(false);
  EXPECT_EQ(down.yAxisUp, 0);
  down.yAxisUp = 1;
  EXPECT_EQ(std::memcmp(&down, &cb, sizeof cb), 0);
  double pw = 0, ph = 0;
  Surface s;
  cb.drawGetPixelSize(&pw, &ph, s.ud());
  cb.drawGetPixelSize(nullptr, nullptr, s.ud());
  EXPECT_EQ(pw, 1);
  EXPECT_EQ(ph, 1);
}

TEST_F(QtPainter, CallsThatDrawNothing) {
  const uint8_t grey[3] = {0, 0, 0};
  const struct {
    const char *what;
    void (*draw)(Surface &s);
  } cases[] = {
      {"no points", [](Surface &s) { lines(s, {}, {}, 0); }},
      {"line kind 5", [](Surface &s) { lines(s, {10, 90}, {50, 50}, kind(5)); }},
      {"one point of a line", [](Surface &s) { lines(s, {50}, {50}, 0); }},
      {"marker without a shape", [](Surface &s) { lines(s, {50}, {50}, kind(15)); }},
      {"figure background", [](Surface &s) { s.cb().drawBackground(0, 0, 100, 100, ZRBackFigure, s.ud()); }},
      {"other plot background", [](Surface &s) { s.cb().drawBackground(0, 0, 100, 100, ZRBackOtherPlot, s.ud()); }},
      {"image of no width", [](Surface &s) {
         static const uint8_t p[1] = {0};
         s.cb().drawPixmap(10, 10, 0, 1, 1, 1, p, nullptr, nullptr, s.ud());
       }},
      {"red and green planes without blue", [](Surface &s) {
         static const uint8_t p[1] = {0};
         s.cb().drawPixmap(10, 10, 1, 1, 1, 1, p, p, nullptr, s.ud());
       }},
      {"text at a point that is not a number", [](Surface &s) {
         s.cb().drawText(NAN, 10, "Hello", 5, 0, nullptr, s.ud());
       }},
  };
  (void)grey;
  for (const auto &c : cases) {
    Surface s(Qt::black);
    c.draw(s);
    EXPECT_TRUE(s.blank()) << c.what;
  }
}

// A horizontal line at y = 50 crossing column 50: its summed darkness is its width.
TEST_F(QtPainter, LineWidthFollowsTheStyleAndTheNormalWidth) {
  const struct {
    double lineWidth;
    uint32_t style;
    double width;
  } cases[] = {
      {1, 0, 1},          {1, 16, 2},          // bold doubles
      {2, 0, 2},          {2, 16, 4},          // thick lines
      {2, 32, 2},         {2, 48, 1},          // fill keeps the width, outline is 1
      {2, 16 | kind(4), 1},                    // the thinnest line: one pixel, bold or not
      {2, 16 | kind(1), 4},                    // a dashed bold line with thick lines
  };
  for (const auto &c : cases) {
    Surface s(Qt::white, c.lineWidth);
    lines(s, {10, 90}, {50, 50}, c.style);
    EXPECT_NEAR(s.columnInk(50, 40, 60), c.width, 0.25) << "style " << c.style << " line width " << c.lineWidth;
  }
}

// Dash lengths are drawing units whatever the width: 5 on, 3 off for kind 1 at width 1 and 4.
TEST_F(QtPainter, DashesAreMeasuredInDrawingUnits) {
  const struct {
    uint32_t style;
    double lineWidth;
    std::vector<int> runs; // lengths of the first on, off, on, off ... runs from x = 10
  } cases[] = {
      {kind(1), 1, {5, 3, 5, 3}},
      {kind(1) | 16, 2, {5, 3, 5, 3}},
      {kind(2), 1, {1, 2, 1, 2}},
      {kind(3), 1, {5, 2, 1, 2, 5}},
  };
  for (const auto &c : cases) {
    Surface s(Qt::white, c.lineWidth);
    lines(s, {10, 90}, {50, 50}, c.style);
    std::vector<int> runs;
    bool on = true;
    int length = 0;
    for (int x = 10; x < 90 && runs.size() < c.runs.size(); ++x) {
      const bool inked = s.columnInk(x, 40, 60) > 0.5;
      if (inked == on) {
        ++length;
        continue;
      }
      runs.push_back(length);
      on = inked;
      length = 1;
    }
    EXPECT_EQ(runs, c.runs) << "style " << c.style;
  }
}

TEST_F(QtPainter, ColoursFromTheIndexOrTheBytes) {
  const struct {
    uint32_t index;
    uint8_t r, g, b;
    QColor expected;
  } cases[] = {
      {0, 255, 0, 0, QColor(255, 0, 0)},       {0, 10, 20, 30, QColor(10, 20, 30)},
      {1, 255, 0, 0, QColor(0, 0, 255)},       {2, 0, 0, 0, QColor(0, 255, 0)},
      {3, 0, 0, 0, QColor(0, 255, 255)},       {4, 0, 0, 0, QColor(255, 0, 0)},
      {5, 0, 0, 0, QColor(255, 0, 255)},       {6, 0, 0, 0, QColor(255, 255, 0)},
      {7, 255, 0, 0, QColor(255, 255, 255)},   // white whatever the bytes say
  };
  for (const auto &c : cases) {
    Surface s(Qt::black);
    lines(s, {20, 80, 80, 20}, {20, 20, 80, 80}, c.index | 32, c.r, c.g, c.b);
    EXPECT_EQ(s.at(50, 50), c.expected) << "colour index " << c.index;
  }
}

// The triangle (20, 20), (80, 20), (50, 80): its centre and the middle of its closing edge.
TEST_F(QtPainter, FilledPolygonsAreClosedAndOutlined) {
  const struct {
    uint32_t style;
    bool centreFilled, closingEdgeDrawn;
  } cases[] = {
      {0, false, false},  // a polyline: open
      {32, true, true},   // filled, closed and outlined
      {48, false, false}, // outline only: a polyline at width 1
  };
  for (const auto &c : cases) {
    Surface s;
    lines(s, {20, 80, 50}, {20, 20, 80}, c.style | 4);
    EXPECT_EQ(s.at(50, 40) == QColor(255, 0, 0), c.centreFilled) << "style " << c.style;
    EXPECT_EQ(s.inkAround(35, 50) > 0.2, c.closingEdgeDrawn) << "style " << c.style;
    EXPECT_GT(s.inkAround(65, 50), 0.2) << "style " << c.style; // the edge from (80, 20) to (50, 80)
  }
}

// One marker at (50, 50): its extent (half size 3 and the pen), whether its centre is inked, and
// one point that tells its orientation (y grows upward).
TEST_F(QtPainter, MarkersOfEveryShape) {
  const struct {
    int kind;
    const char *name;
    bool centre;
    int probeX, probeY;
    bool probe;
  } cases[] = {
      {6, "dot", true, 52, 50, false},
      {7, "circle", false, 53, 50, true},
      {8, "cross", true, 52, 52, true},
      {9, "plus", true, 52, 52, false},
      {10, "star", true, 50, 52, true},
      {11, "triangle up", false, 52, 48, true},
      {12, "triangle down", false, 52, 48, false},
      {13, "square", false, 53, 50, true},
      {14, "diamond", false, 52, 51, true},
  };
  for (const auto &c : cases) {
    Surface s;
    lines(s, {50.5}, {50.5}, kind(c.kind));
    const Surface::Box b = s.inkBox();
    EXPECT_GE(b.x0, 46) << c.name;
    EXPECT_LE(b.x1, 54) << c.name;
    EXPECT_GE(b.y0, 46) << c.name;
    EXPECT_LE(b.y1, 54) << c.name;
    EXPECT_EQ(s.ink(50, 50) > 0.2, c.centre) << c.name;
    EXPECT_EQ(s.ink(c.probeX, c.probeY) > 0.2, c.probe) << c.name;
  }
}

TEST_F(QtPainter, MarkersAtEveryFinitePointIgnoringTheFill) {
  Surface s;
  lines(s, {20.5, 50.5, NAN, 80.5, 1e300}, {50.5, 50.5, 50.5, 50.5, 50.5}, kind(13) | 32);
  for (int x : {20, 50, 80}) EXPECT_LT(s.ink(x, 50), 0.2) << x; // squares are not filled
  for (int x : {17, 47, 77}) EXPECT_NEAR(s.columnInk(x, 44, 56), 7, 1) << x; // a whole side
}

TEST_F(QtPainter, PolylinesBreakAtPointsThatAreNotNumbers) {
  Surface s;
  lines(s, {10, 30, NAN, 60, 90}, {50, 50, 50, 50, 50}, 0);
  EXPECT_GT(s.columnInk(20, 40, 60), 0.5);
  EXPECT_LT(s.columnInk(45, 40, 60), 0.1);
  EXPECT_GT(s.columnInk(75, 40, 60), 0.5);
}

// A polyline of many points per column, reduced before Qt strokes or fills it, still reaches the
// highest and the lowest point of every column, and leaves its gap where points are not numbers;
// filled down to a base line, every column is filled up to the zigzag's highest point. (Qt's
// own stroke of such a zigzag spills a few units beyond it, so only reach is checked.)
TEST_F(QtPainter, LongPolylinesReachTheExtremesOfEveryColumn) {
  std::vector<double> x, y;
  const int32_t n = 100000;
  for (int32_t i = 0; i < n; ++i) {
    x.push_back(10 + 80.0 * i / n);
    y.push_back(50 + 30 * std::sin(i * 0.37) * std::cos(i * 0.0011));
  }
  std::vector<double> gapped = y;
  for (int32_t i = 0; i < n; ++i)
    if (x[i] > 45 && x[i] < 55) gapped[i] = NAN;
  Surface stroked, filled;
  lines(stroked, x, gapped, 0);
  std::vector<double> fx = x, fy = y;
  fx.insert(fx.end(), {90, 10});
  fy.insert(fy.end(), {10, 10});
  lines(filled, fx, fy, 32);
  for (int c = 11; c < 89; ++c) {
    double lo = 100, hi = 0;
    for (int32_t i = 0; i < n; ++i)
      if (x[i] >= c && x[i] < c + 1) lo = std::min(lo, y[i]), hi = std::max(hi, y[i]);
    int top[2] = {-1, -1}, bottom[2] = {kSide, kSide};
    Surface *both[2] = {&stroked, &filled};
    for (int k = 0; k < 2; ++k)
      for (int row = 0; row < kSide; ++row)
        if (both[k]->ink(c, row) > 0.1) top[k] = std::max(top[k], row), bottom[k] = std::min(bottom[k], row);
    if (c > 45 && c < 54) {
      EXPECT_EQ(top[0], -1) << c; // the gap
    } else {
      EXPECT_GE(top[0], std::floor(hi) - 1) << c;
      EXPECT_LE(bottom[0], std::floor(lo) + 1) << c;
    }
    EXPECT_GE(top[1], std::floor(hi) - 1) << c;
    EXPECT_LE(bottom[1], 11) << c;
  }
}

// Points far beyond the surface: the part of the path that can be seen is still drawn, in the
// direction of the far point.
TEST_F(QtPainter, FarPointsKeepWhatCanBeSeen) {
  Surface s;
  lines(s, {10, 1e300, 1e300}, {10, 10 + 1e298, 1e300}, 0); // slope 1/100
  lines(s, {-1e300, 1e300}, {50, 50}, kind(7));
  lines(s, {-1e300, 1e300, 50}, {80, 80, 1e300}, 32); // a triangle filling everything above y = 80
  EXPECT_GT(s.columnInk(50, 5, 15), 0.5);
  EXPECT_GT(s.ink(90, 10), 0.2);
  EXPECT_LT(s.ink(90, 8), 0.1);
  EXPECT_EQ(s.at(50, 90), QColor(0, 0, 0));
  EXPECT_EQ(s.at(50, 70), QColor(255, 255, 255));
  EXPECT_TRUE(s.inkBox().y0 >= 5);
}

// A paint device whose engine draws nothing and keeps the box (in the painter's user units) of
// every path and polygon that reaches it: what Qt is asked to rasterise.
class ReachDevice : public QPaintDevice {
public:
  struct Engine : QPaintEngine {
    QRectF reached;
    int fills = 0; // paths and polygons drawn with a brush
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &path) override {
      reached |= path.boundingRect();
      countFill();
    }
    void drawPolygon(const QPointF *points, int n, PolygonDrawMode) override {
      reached |= QPolygonF(QList<QPointF>(points, points + n)).boundingRect();
      countFill();
    }
    void countFill() { fills += state->brush().style() != Qt::NoBrush; }
    Type type() const override { return QPaintEngine::User; }
  };
  Engine engine;
  QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&engine); }

protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
    case PdmWidth: case PdmHeight: return kSide;
    case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 72;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return 1 * QPaintDevice::devicePixelRatioFScale();
    case PdmDepth: return 32;
    default: return 0;
    }
  }
};

// Inside a drawing bracket, paths far beyond its clip (the faces of an area at 1e15 through a
// window of 1e-15, which Qt's raster engine filled for minutes) reach Qt cut to the clip widened
// by its size: the same picture, drawn at once. A dashed line keeps its far reach (its dashes
// must not move), and outside a bracket the reach is the far square.
TEST_F(QtPainter, PathsReachQtCutToTheBracketsClip) {
  const struct {
    const char *what;
    std::vector<double> x, y;
    uint32_t style;
    bool bracket;
    double reach; // the largest coordinate that may reach Qt
  } cases[] = {
      {"small filled polygon", {-1e8, 1e8, 50}, {-1e8, -1e8, 1e8}, 32, true, 300},
      {"long filled polygon", std::vector<double>(5000, 50), std::vector<double>(5000, 1e8), 32, true, 300},
      {"solid line", {-1e8, 1e8}, {50, 50}, 0, true, 300},
      {"markers", {1e8, 50}, {1e8, 50}, kind(7), true, 300},
      {"dashed line", {-1e8, 1e8}, {50, 50}, kind(1), true, 1e9},
      {"outside a bracket", {-1e8, 1e8}, {50, 50}, 0, false, 1e9},
  };
  for (auto c : cases) {
    if (c.x.size() == 5000)
      for (size_t i = 0; i < c.x.size(); ++i) { // a zigzag across the view
        c.x[i] = -1e8 + 4e4 * static_cast<double>(i);
        c.y[i] = i % 2 ? 1e8 : -1e8;
      }
    ReachDevice device;
    QPainter painter(&device);
    ZRQtPainterView view;
    ZRQtBeginPainterView(&view, &painter, kSide, kSide, 12);
    const ZRDrawCallbacks &cb = *ZRQtPainterCallbacks();
    if (c.bracket) cb.drawBegin(10, 90, 10, 90, &view);
    const ZRDrawAttr a = attr(c.style);
    cb.drawLines(c.x.data(), c.y.data(), static_cast<int32_t>(c.x.size()), &a, &view);
    if (c.bracket) cb.drawEnd(&view);
    ZRQtEndPainterView(&view);
    painter.end();
    const QRectF r = device.engine.reached;
    ASSERT_FALSE(r.isNull()) << c.what;
    EXPECT_GE(r.left(), -c.reach) << c.what;
    EXPECT_LE(r.right(), c.reach) << c.what;
    EXPECT_GE(r.top(), -c.reach) << c.what;
    EXPECT_LE(r.bottom(), c.reach) << c.what;
    if (c.reach > 1e6) { EXPECT_GT(r.width(), 1e8) << c.what; } // the far reach itself
  }
  // What is seen is the same: the far polygon fills the bracket's whole clip.
  Surface s;
  s.cb().drawBegin(10, 90, 10, 90, s.ud());
  lines(s, {-1e8, 1e8, 50}, {-1e8, -1e8, 1e8}, 32 | 4);
  s.cb().drawEnd(s.ud());
  for (int p : {11, 50, 88}) {
    EXPECT_EQ(s.at(p, 11), QColor(255, 0, 0)) << p;
    EXPECT_EQ(s.at(p, 88), QColor(255, 0, 0)) << p;
  }
  EXPECT_EQ(s.at(5, 50), QColor(255, 255, 255));
}

// A small filled polygon whose every point lies within a quarter of the pen's width of its
// outline is only outlined: the outline covers it. Any other is filled as well.
TEST_F(QtPainter, FacesUnderTheirOutlineAreNotFilled) {
  const struct {
    const char *what;
    std::vector<double> x, y;
    uint32_t style;
    bool filled;
  } cases[] = {
      {"sliver triangle", {50.35, 50.65, 50.5}, {20, 20, 80}, 32, false},
      {"sliver quadrilateral", {50.4, 50.6, 50.6, 50.4}, {20, 20, 80, 80}, 32, false},
      {"sub-pixel triangle", {50.1, 50.3, 50.2}, {50.1, 50.1, 50.3}, 32, false},
      {"points on a line", {40, 50, 60}, {50, 50, 50}, 32, false},
      {"ordinary triangle", {40, 60, 50}, {40, 40, 60}, 32, true},
      {"one pixel square", {50, 51, 51, 50}, {50, 50, 51, 51}, 32, true},
      // Thin overall, but the square's middle lies a unit from any edge.
      {"square with a thin spike", {0, 2, 2, 99, 2, 2, 0}, {0, 0, 0.9, 1, 1.1, 2, 2}, 32, true},
      {"sliver with the thinnest line", {50.35, 50.65, 50.5}, {20, 20, 80}, 32 | kind(4), true},
      {"dashed sliver", {50.35, 50.65, 50.5}, {20, 20, 80}, 32 | kind(1), true},
  };
  for (const auto &c : cases) {
    ReachDevice device;
    QPainter painter(&device);
    ZRQtPainterView view;
    ZRQtBeginPainterView(&view, &painter, kSide, kSide, 12);
    const ZRDrawAttr a = attr(c.style);
    ZRQtPainterCallbacks()->drawLines(c.x.data(), c.y.data(), static_cast<int32_t>(c.x.size()), &a, &view);
    ZRQtEndPainterView(&view);
    painter.end();
    EXPECT_EQ(device.engine.fills, c.filled ? 1 : 0) << c.what;
  }
  // The outlined sliver keeps its full colour along its length (within antialiasing's rounding).
  Surface s;
  lines(s, {50.35, 50.65, 50.5}, {20, 20, 80}, 32 | 4);
  for (int y : {25, 40, 60}) {
    const QColor seen = s.at(50, y);
    EXPECT_EQ(seen.red(), 255) << y;
    EXPECT_LE(std::max(seen.green(), seen.blue()), 8) << y;
  }
  EXPECT_EQ(s.at(50, 85), QColor(255, 255, 255));
}

TEST_F(QtPainter, EllipsesFilledOrOutlined) {
  const ZRDrawAttr filled = attr(32 | 2), outlined = attr(2), dashed = attr(kind(1));
  Surface s;
  s.cb().drawEllipse(30, 50, 10, -5, &filled, s.ud());
  s.cb().drawEllipse(70, 50, 10, 20, &outlined, s.ud());
  EXPECT_EQ(s.at(30, 50), QColor(0, 255, 0));
  EXPECT_EQ(s.at(30, 57), QColor(255, 255, 255)); // semi-axis 5 taken as its size
  EXPECT_EQ(s.at(70, 50), QColor(255, 255, 255));
  EXPECT_GT(s.columnInk(80, 45, 55), 0.8);
  Surface d;
  d.cb().drawEllipse(50, 50, 40, 40, &dashed, d.ud());
  int inked = 0;
  for (int y = 40; y < 60; ++y) inked += d.ink(90, y) > 0.3 || d.ink(89, y) > 0.3;
  EXPECT_GT(inked, 5);
  EXPECT_LT(inked, 18);
}

TEST_F(QtPainter, ClippingBracketsLimitDrawingUntilTheirEnd) {
  Surface s;
  const ZRDrawCallbacks &cb = s.cb();
  cb.drawBegin(40, 20, 30, 60, s.ud()); // either order of the corners
  lines(s, {0, 100, 100, 0}, {0, 0, 100, 100}, 32 | 4);
  cb.drawEnd(s.ud());
  cb.drawEnd(s.ud()); // one end too many restores nothing
  lines(s, {90, 99, 99, 90}, {90, 90, 99, 99}, 32 | 1);
  const Surface::Box b = s.inkBox();
  EXPECT_EQ(s.at(30, 45), QColor(255, 0, 0));
  EXPECT_EQ(s.at(10, 45), QColor(255, 255, 255));
  EXPECT_EQ(s.at(30, 70), QColor(255, 255, 255));
  EXPECT_EQ(s.at(95, 95), QColor(0, 0, 255));
  EXPECT_EQ(b.x0, 20);
  EXPECT_EQ(b.y0, 30);
}

// The text's box against its anchor (50, 50) by alignment: x as its left, right or middle, y as
// its top, bottom or middle; left wins over right and top over bottom.
TEST_F(QtPainter, TextIsPlacedByItsAlignment) {
  const struct {
    int32_t align;
    int left, bottom; // where the box lies: -1 before the anchor, 1 after it, 0 across it
  } cases[] = {
      {1, 1, 0},  {2, -1, 0}, {0, 0, 0},  {4, 0, -1}, {8, 0, 1},
      {6, -1, -1}, {9, 1, 1}, {3, 1, 0},  {12, 0, -1},
  };
  for (const bool up : {true, false})
  for (auto c : cases) {
    Surface s(Qt::white, 1, up);
    s.cb().drawText(50, 50, "HHHH", 4, c.align, nullptr, s.ud());
    const Surface::Box b = s.inkBox(0.3);
    if (!up) c.bottom = -c.bottom; // the top edge is the one of smaller y
    ASSERT_LE(b.x0, b.x1) << "align " << c.align;
    if (c.left > 0) {
      EXPECT_GE(b.x0, 50) << "align " << c.align;
    }
    if (c.left < 0) {
      EXPECT_LT(b.x1, 50) << "align " << c.align;
    }
    if (c.left == 0) {
      EXPECT_TRUE(b.x0 < 48 && b.x1 > 52) << "align " << c.align;
    }
    if (c.bottom > 0) {
      EXPECT_GE(b.y0, 50) << "align " << c.align;
    }
    if (c.bottom < 0) {
      EXPECT_LT(b.y1, 50) << "align " << c.align;
    }
    if (c.bottom == 0) {
      EXPECT_TRUE(b.y0 < 50 && b.y1 > 50) << "align " << c.align;
    }
  }
}

TEST_F(QtPainter, TextColourFromTheCallThenTheFontElseBlack) {
  const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  // The most saturated inked pixel, rounded to the nearest of the eight basic colours.
  auto darkest = [](Surface &s) {
    QColor best = Qt::white;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (s.at(x, y).lightness() < best.lightness()) best = s.at(x, y);
    return QColor(best.red() > 127 ? 255 : 0, best.green() > 127 ? 255 : 0, best.blue() > 127 ? 255 : 0);
  };
  Surface plain, given, font;
  plain.cb().drawText(50, 50, "HH", 2, 0, nullptr, plain.ud());
  given.cb().drawText(50, 50, "HH", 2, 0, red, given.ud());
  font.cb().drawSetFont("no such family", 12, 0, blue, font.ud());
  font.cb().drawText(50, 50, "HH", 2, 0, nullptr, font.ud());
  EXPECT_EQ(darkest(plain), QColor(0, 0, 0));
  EXPECT_EQ(darkest(given), QColor(255, 0, 0));
  EXPECT_EQ(darkest(font), QColor(0, 0, 255));
}

TEST_F(QtPainter, MeasuredTextMatchesTheFont) {
  Surface s;
  const ZRDrawCallbacks &cb = s.cb();
  double w1 = 0, w2 = 0, h = 0, wEmpty = -1, wBad = 0, wIllegal = 0, hBig = 0;
  cb.drawMeasureText("M", 1, &w1, &h, s.ud());
  cb.drawMeasureText("MM", 2, &w2, nullptr, s.ud());
  cb.drawMeasureText("M", 0, &wEmpty, nullptr, s.ud());
  cb.drawMeasureText("a\xff\xfe", 3, &wBad, nullptr, s.ud());
  cb.drawMeasureText("(illegal char)", 14, &wIllegal, nullptr, s.ud());
  cb.drawMeasureText("M", 1, nullptr, nullptr, s.ud());
  EXPECT_GT(w1, 5);
  EXPECT_LT(w1, 16);
  EXPECT_NEAR(w2, 2 * w1, 0.01);
  EXPECT_GT(h, 10);
  EXPECT_LT(h, 20);
  EXPECT_EQ(wEmpty, 0);
  EXPECT_EQ(wBad, wIllegal);
  cb.drawSetFont("no such family", 24, 0, nullptr, s.ud());
  cb.drawMeasureText("M", 1, nullptr, &hBig, s.ud());
  EXPECT_NEAR(hBig, 2 * h, 2.5);
}

TEST_F(QtPainter, FontsFallBackAndResetToTheDefault) {
  const uint8_t red[3] = {255, 0, 0};
  Surface s;
  ZRQtPainterView &v = s.view();
  const QString defaultFamily = v.defaultFont.family();
  s.cb().drawSetFont("no such family", 16, ZRFontBold | ZRFontUnderline, red, s.ud());
  EXPECT_EQ(v.font.family(), defaultFamily);
  EXPECT_TRUE(v.font.bold());
  EXPECT_FALSE(v.font.italic());
  EXPECT_TRUE(v.underline);
  EXPECT_TRUE(v.hasFontColor);
  EXPECT_EQ(v.fontColor, QColor(255, 0, 0));
  s.cb().drawSetFont("no such family", 0, ZRFontItalic | ZRFontOutline, nullptr, s.ud());
  EXPECT_TRUE(v.font.italic());
  EXPECT_FALSE(v.font.bold());
  EXPECT_EQ(v.font.pointSizeF(), v.defaultFont.pointSizeF()); // a size of 0 keeps the default
  EXPECT_FALSE(v.underline);
  s.cb().drawSetFont("no such family", 1e12, 0, red, s.ud());
  s.cb().drawSetFont(nullptr, 0, 0, nullptr, s.ud());
  EXPECT_EQ(v.font, v.defaultFont);
  EXPECT_FALSE(v.hasFontColor);
  EXPECT_FALSE(v.underline);
}

TEST_F(QtPainter, ImagesGreyOrColourRowByRow) {
  static const uint8_t grey[3] = {0, 128, 255};
  static const uint8_t r[2] = {255, 0}, g[2] = {0, 0}, b[2] = {0, 255};
  Surface s(QColor(10, 200, 10));
  s.cb().drawPixmap(10, 10, 3, 1, 2, 4, grey, nullptr, nullptr, s.ud()); // 6 × 4 units, lower left (10, 10)
  s.cb().drawPixmap(40, 60, 2, 1, 1, 1, r, g, b, s.ud());
  EXPECT_EQ(s.at(10, 10), QColor(0, 0, 0));
  EXPECT_EQ(s.at(13, 13), QColor(128, 128, 128));
  EXPECT_EQ(s.at(15, 11), QColor(255, 255, 255));
  EXPECT_EQ(s.at(16, 11), QColor(10, 200, 10));
  EXPECT_EQ(s.at(12, 14), QColor(10, 200, 10));
  EXPECT_EQ(s.at(12, 9), QColor(10, 200, 10));
  EXPECT_EQ(s.at(40, 60), QColor(255, 0, 0));
  EXPECT_EQ(s.at(41, 60), QColor(0, 0, 255));
}

// In grayscale (a print so) every colour is drawn as its grey, by qGray's weights: lines, fills,
// texts and colour images alike; grey stays grey.
TEST_F(QtPainter, GrayscaleDrawsEveryColourAsItsGrey) {
  static const uint8_t textColour[3] = {255, 0, 0};
  static const uint8_t r[2] = {255, 0}, g[2] = {0, 255}, b[2] = {0, 0};
  const auto grey = [](int red, int green, int blue) {
    const int k = qGray(red, green, blue);
    return QColor(k, k, k);
  };
  Surface s(Qt::white);
  s.view().grayscale = true;
  lines(s, {5, 45, 45, 5}, {5, 5, 45, 45}, 32, 0, 0, 255);             // filled blue
  lines(s, {55, 95, 95, 55}, {5, 5, 45, 45}, 4 | 32);                  // filled, colour index 4 (red)
  s.cb().drawPixmap(10, 60, 2, 1, 5, 5, r, g, b, s.ud());              // red and green, 10 × 5 units
  s.cb().drawSetFont(nullptr, 0, 0, nullptr, s.ud());
  s.cb().drawText(75, 75, "HH", 2, 0, textColour, s.ud());
  EXPECT_EQ(s.at(25, 25), grey(0, 0, 255));
  EXPECT_EQ(s.at(75, 25), grey(255, 0, 0));
  EXPECT_EQ(s.at(12, 62), grey(255, 0, 0));
  EXPECT_EQ(s.at(17, 62), grey(0, 255, 0));
  bool textInked = false;
  for (int y = 60; y < 90; ++y)
    for (int x = 60; x < 95; ++x) {
      const QColor c = s.at(x, y);
      EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << ", " << y;
      textInked = textInked || c.lightness() < 200;
    }
  EXPECT_TRUE(textInked);
}

// Images at fractional places land on whole device pixels: the pieces of a row drawn side by
// side (a slider's groove) and rows stacked one above the other meet without a blended seam.
TEST_F(QtPainter, ImagesAtFractionalPlacesLieOnWholePixels) {
  static const uint8_t grey[6] = {200, 200, 200, 200, 200, 200};
  Surface s(Qt::white);
  s.cb().drawPixmap(10.4, 20.3, 3, 1, 1, 1, grey, nullptr, nullptr, s.ud());
  s.cb().drawPixmap(13.4, 20.3, 3, 1, 1, 1, grey, nullptr, nullptr, s.ud());
  s.cb().drawPixmap(10.4, 21.3, 6, 1, 1, 2, grey, grey, grey, s.ud());
  for (int y = 20; y <= 22; ++y)
    for (int x = 10; x <= 15; ++x) EXPECT_EQ(s.at(x, y), QColor(200, 200, 200)) << x << ", " << y;
  for (int y = 19; y <= 23; ++y) {
    EXPECT_EQ(s.at(9, y), QColor(Qt::white)) << y;
    EXPECT_EQ(s.at(16, y), QColor(Qt::white)) << y;
  }
  for (int x = 10; x <= 15; ++x) {
    EXPECT_EQ(s.at(x, 19), QColor(Qt::white)) << x;
    EXPECT_EQ(s.at(x, 23), QColor(Qt::white)) << x;
  }
}

TEST_F(QtPainter, FramedPlotBackgroundIsWhite) {
  Surface s(Qt::black);
  s.cb().drawBackground(60, 70, 20, 10, ZRBackFramedPlot, s.ud());
  EXPECT_EQ(s.at(20, 10), QColor(255, 255, 255));
  EXPECT_EQ(s.at(59, 69), QColor(255, 255, 255));
  EXPECT_EQ(s.at(60, 40), QColor(0, 0, 0));
  EXPECT_EQ(s.at(40, 70), QColor(0, 0, 0));
}

// (0.4, 0.6, 10.5, 20.2) is stroked thinly from (0, 1) to (11, 20): its right edge inks the
// pixels on both sides of x = 11 and nothing beyond.
TEST_F(QtPainter, SelectionRectanglesSnapToWholeUnits) {
  Surface s;
  s.cb().drawSelectionRect(0.4, 0.6, 10.5, 20.2, s.ud());
  EXPECT_GT(s.ink(10, 10), 0.01);
  EXPECT_GT(s.ink(11, 10), 0.01);
  EXPECT_EQ(s.ink(12, 10), 0);
  EXPECT_GT(s.ink(5, 19), 0.01);
  EXPECT_GT(s.ink(5, 20), 0.01);
  EXPECT_EQ(s.ink(5, 21), 0);
  EXPECT_EQ(s.ink(5, 10), 0);
}

// The canvases: the encoded files hold a figure of the size asked for.
TEST_F(QtPainter, CanvasesEncodePngAndPdf) {
  const ZRQtFigureFunctions *f = ZRQtFigureFunctionsGet();
  for (int32_t format : {ZRFigurePNG, ZRFigurePDF}) {
    ZRQtFigureCanvas *c = nullptr;
    ASSERT_EQ(f->begin(&c, format, 320, 200, 1, 12), 0);
    const ZRDrawCallbacks *cb = f->callbacks();
    const double x[2] = {0, 320}, y[2] = {100, 100};
    const ZRDrawAttr a = attr(16 | 4);
    cb->drawLines(x, y, 2, &a, f->userData(c));
    cb->drawText(10, 10, "x", 1, 9, nullptr, f->userData(c));
    const char *bytes = nullptr;
    int64_t size = 0;
    ASSERT_EQ(f->finish(c, &bytes, &size), 0);
    const std::string data(bytes, static_cast<size_t>(size));
    f->release(c);
    if (format == ZRFigurePDF) {
      EXPECT_EQ(data.substr(0, 5), "%PDF-");
      EXPECT_NE(data.find("/MediaBox [0 0 320"), std::string::npos);
      continue;
    }
    const QImage png = QImage::fromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(320, 200));
    EXPECT_EQ(png.pixelColor(160, 99), QColor(255, 0, 0));
    EXPECT_EQ(png.pixelColor(160, 20), QColor(255, 255, 255));
  }
}

TEST_F(QtPainter, CanvasesRefuseSizesThatAreNoImage) {
  const ZRQtFigureFunctions *f = ZRQtFigureFunctionsGet();
  const struct { int32_t w, h; } sizes[] = {{0, 10}, {10, -1}, {16385, 10}, {10, 100000}};
  for (const auto &size : sizes) {
    ZRQtFigureCanvas *c = reinterpret_cast<ZRQtFigureCanvas *>(&c);
    EXPECT_EQ(f->begin(&c, ZRFigurePNG, size.w, size.h, 1, 12), 1) << size.w << "x" << size.h;
    EXPECT_EQ(c, nullptr);
    f->release(c);
  }
}

} // namespace

namespace {

// A scene of markers and texts drawn at (x, y) with y growing upward, or at (x, kSide - y) with y
// growing downward: the same picture.
QImage scene(bool up) {
  Surface s(Qt::white, 1, up);
  auto y = [up](double v) { return up ? v : kSide - v; };
  for (int k = 6; k <= 14; ++k) {
    const double x[1] = {10.5 + 10 * (k - 6)}, yy[1] = {y(80.5)};
    const ZRDrawAttr a = attr(kind(k) | 4);
    s.cb().drawLines(x, yy, 1, &a, s.ud());
  }
  const double x[3] = {10, 50, 90}, yy[3] = {y(10), y(60), y(20)};
  const ZRDrawAttr a = attr(kind(1) | 1);
  s.cb().drawLines(x, yy, 3, &a, s.ud());
  return s.image().copy();
}

} // namespace

TEST_F(QtPainter, MarkersAndPathsLookTheSameWithYGrowingEitherWay) {
  const QImage up = scene(true), down = scene(false);
  int differing = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) differing += up.pixel(x, y) != down.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

// With y growing downward, the corner (x, y) of an image is its upper left one; rows run down.
TEST_F(QtPainter, ImagesHangFromTheirCornerWhenYGrowsDownward) {
  static const uint8_t grey[2] = {0, 255};
  Surface s(QColor(10, 200, 10), 1, false);
  s.cb().drawPixmap(20, 30, 2, 1, 3, 4, grey, nullptr, nullptr, s.ud()); // 6 × 4 units from (20, 30) down
  EXPECT_EQ(s.at(20, 30), QColor(0, 0, 0));
  EXPECT_EQ(s.at(24, 33), QColor(255, 255, 255));
  EXPECT_EQ(s.at(22, 34), QColor(10, 200, 10));
  EXPECT_EQ(s.at(22, 29), QColor(10, 200, 10));
}

// Outside drawing (no painter) texts are measured on the view's measure device, and nothing is
// drawn.
TEST_F(QtPainter, OutsideDrawingTextsAreMeasuredAndNothingIsDrawn) {
  QImage device(10, 10, QImage::Format_ARGB32);
  device.setDotsPerMeterX(2835);
  device.setDotsPerMeterY(2835);
  ZRQtPainterView v;
  v.yUp = false;
  v.measureDevice = &device;
  ZRQtSetPainterFont(&v, QString(), 12);
  const ZRDrawCallbacks &cb = *ZRQtPainterCallbacks(false);
  double outside = 0, inside = 0;
  cb.drawMeasureText("MMM", 3, &outside, nullptr, &v);
  const double x[2] = {0, 5}, y[2] = {0, 5};
  const ZRDrawAttr a = attr(0);
  cb.drawBegin(0, 5, 0, 5, &v);
  cb.drawLines(x, y, 2, &a, &v);
  cb.drawEllipse(2, 2, 1, 1, &a, &v);
  cb.drawText(1, 1, "M", 1, 0, nullptr, &v);
  cb.drawSelectionRect(0, 0, 3, 3, &v);
  static const uint8_t grey[1] = {0};
  cb.drawPixmap(0, 0, 1, 1, 1, 1, grey, nullptr, nullptr, &v);
  cb.drawBackground(0, 0, 5, 5, ZRBackFramedPlot, &v);
  cb.drawEnd(&v);
  Surface s;
  s.cb().drawMeasureText("MMM", 3, &inside, nullptr, s.ud());
  EXPECT_NEAR(outside, inside, 0.01);
  // After drawing, the view measures again in its default font.
  s.cb().drawSetFont("no such family", 30, 0, nullptr, s.ud());
  ZRQtEndPainterView(&s.view());
  double after = 0;
  s.view().measureDevice = &device;
  s.cb().drawMeasureText("MMM", 3, &after, nullptr, s.ud());
  EXPECT_NEAR(after, inside, 0.01);
}
