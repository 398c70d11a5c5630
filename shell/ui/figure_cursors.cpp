// The figure cursors, drawn with QPainter (the shell ships no image files): black strokes on a
// white halo, so that each shows on light and dark figures. The table gives each cursor's
// picture and hot spot (pixels from the picture's top left corner); the order of the table is
// the order in which the cursors are made.
#include "shell/ui/figure_cursors.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <memory>

namespace {

enum class Picture {
  Index, ZoomIn, ZoomOut, ZoomInX, ZoomOutX, Hand, HandX, Orbit, OrbitX, Roll, Pan, Dolly, DollyForward,
};

struct CursorSpec {
  const char *name; // the picture's name
  Picture picture;
  int hotX, hotY;
};

constexpr int kSide = 20;
constexpr CursorSpec kCursors[] = {
    {"cursor_index", Picture::Index, 6, 0},       {"cursor_zoomin", Picture::ZoomIn, 8, 8},
    {"cursor_zoomout", Picture::ZoomOut, 8, 8},   {"cursor_zoominx", Picture::ZoomInX, 8, 8},
    {"cursor_zoomoutx", Picture::ZoomOutX, 8, 8}, {"cursor_hand", Picture::Hand, 8, 8},
    {"cursor_handx", Picture::HandX, 8, 8},       {"cursor_orbit", Picture::Orbit, 8, 8},
    {"cursor_orbitx", Picture::OrbitX, 8, 8},     {"cursor_roll", Picture::Roll, 8, 8},
    {"cursor_pan", Picture::Pan, 9, 9},           {"cursor_dolly", Picture::Dolly, 9, 9},
    {"cursor_dollyfwd", Picture::DollyForward, 8, 9},
};
constexpr int kCursorCount = sizeof kCursors / sizeof kCursors[0];
static_assert(kCursorCount == 13, "thirteen cursors");

// Cursor kinds 0 ... 14 of the document engine: -1 the arrow, else the table entry.
constexpr int kKindToCursor[15] = {-1, 0, 1, 2, 3, 4, 5, 6, -1, 7, 8, 9, 10, 11, 12};

std::array<std::unique_ptr<QCursor>, kCursorCount> cursors;
std::unique_ptr<QCursor> arrow;

// A double-headed horizontal arrow below the picture (the "along x" variants).
void alongX(QPainterPath *p, double y) {
  p->moveTo(2, y);
  p->lineTo(16, y);
  p->moveTo(5, y - 3);
  p->lineTo(2, y);
  p->lineTo(5, y + 3);
  p->moveTo(13, y - 3);
  p->lineTo(16, y);
  p->lineTo(13, y + 3);
}

// A magnifying glass whose lens is centred on the hot spot, with a plus or a minus.
void magnifier(QPainterPath *p, bool plus) {
  p->addEllipse(QPointF(8, 8), 5.5, 5.5);
  p->moveTo(12, 12);
  p->lineTo(18, 18);
  p->moveTo(5.5, 8);
  p->lineTo(10.5, 8);
  if (plus) {
    p->moveTo(8, 5.5);
    p->lineTo(8, 10.5);
  }
}

void hand(QPainterPath *p) {
  p->addRoundedRect(QRectF(4, 8, 9, 7), 3, 3);
  for (double x : {5.0, 7.5, 10.0, 12.5}) {
    p->moveTo(x, 8);
    p->lineTo(x, 3);
  }
  p->moveTo(4, 11);
  p->lineTo(2, 8);
}

// An arc around the hot spot ending in an arrow head.
void circling(QPainterPath *p, double cx, double cy, double r) {
  p->arcMoveTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), 30);
  p->arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), 30, 300);
  const QPointF end = p->currentPosition();
  p->moveTo(end + QPointF(-3, -1));
  p->lineTo(end);
  p->lineTo(end + QPointF(0, -3.5));
}

QPainterPath pictureOf(Picture picture) {
  QPainterPath p;
  switch (picture) {
  case Picture::Index:
    p.moveTo(6, 0);
    p.lineTo(6, 9);
    p.addRoundedRect(QRectF(4, 8, 10, 9), 3, 3);
    p.moveTo(9, 8);
    p.lineTo(9, 5);
    p.moveTo(12, 8);
    p.lineTo(12, 6);
    break;
  case Picture::ZoomIn: magnifier(&p, true); break;
  case Picture::ZoomOut: magnifier(&p, false); break;
  case Picture::ZoomInX:
    magnifier(&p, true);
    alongX(&p, 17);
    break;
  case Picture::ZoomOutX:
    magnifier(&p, false);
    alongX(&p, 17);
    break;
  case Picture::Hand: hand(&p); break;
  case Picture::HandX:
    hand(&p);
    alongX(&p, 18);
    break;
  case Picture::Orbit: circling(&p, 8, 8, 6); break;
  case Picture::OrbitX:
    circling(&p, 8, 8, 6);
    alongX(&p, 18);
    break;
  case Picture::Roll:
    circling(&p, 8, 8, 7);
    p.addEllipse(QPointF(8, 8), 1.5, 1.5);
    break;
  case Picture::Pan:
    for (const QPointF &d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
      const QPointF tip = QPointF(9, 9) + 8 * d, side(d.y(), d.x());
      p.moveTo(9, 9);
      p.lineTo(tip);
      p.moveTo(tip - 3 * d + 3 * side);
      p.lineTo(tip);
      p.lineTo(tip - 3 * d - 3 * side);
    }
    break;
  case Picture::Dolly:
    p.addRect(QRectF(5, 5, 8, 8));
    alongX(&p, 17);
    break;
  case Picture::DollyForward:
    p.addRect(QRectF(4, 10, 8, 6));
    p.moveTo(8, 9);
    p.lineTo(8, 1);
    p.moveTo(5, 4);
    p.lineTo(8, 1);
    p.lineTo(11, 4);
    break;
  }
  return p;
}

QPixmap drawPicture(Picture picture) {
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QPainterPath path = pictureOf(picture);
  painter.strokePath(path, QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.strokePath(path, QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  return pixmap;
}

// The cursors go with the application (their pictures cannot outlive it).
void releaseCursors() {
  for (auto &c : cursors) c.reset();
  arrow.reset();
}

} // namespace

void ZRCursorInit() {
  if (arrow) return;
  qAddPostRoutine(releaseCursors);
  arrow = std::make_unique<QCursor>(Qt::ArrowCursor);
  for (int i = 0; i < kCursorCount; ++i)
    cursors[static_cast<size_t>(i)] =
        std::make_unique<QCursor>(drawPicture(kCursors[i].picture), kCursors[i].hotX, kCursors[i].hotY);
}

const QCursor *FigureCursorOf(int32_t kind) {
  if (!arrow || kind < 0 || kind >= 15) return nullptr;
  const int i = kKindToCursor[kind];
  return i < 0 ? arrow.get() : cursors[static_cast<size_t>(i)].get();
}
