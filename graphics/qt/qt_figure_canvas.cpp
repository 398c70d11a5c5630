// Figure canvases: a white PNG image or a one-page PDF of the figure's size, drawn through the
// Qt drawing callbacks and encoded in memory, so that the host writes the file itself (and
// reports its own errors). One drawing unit is one pixel of the image or one point of the page.
#include "graphics/qt/qt_figure_canvas.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <memory>

#include "graphics/qt/qt_painter.h"

struct ZRQtFigureCanvas {
  int32_t format = ZRFigurePNG;
  QImage image;
  QByteArray bytes;
  QBuffer buffer{&bytes};
  std::unique_ptr<QPdfWriter> pdf;
  QPainter painter;
  ZRQtPainterView view;
};

namespace {

// 72 dots per inch: a point of text is a pixel of the image.
constexpr int kDotsPerMeter = 2835;
constexpr int32_t kLargestSide = 16384;

bool beginImage(ZRQtFigureCanvas *c, int32_t width, int32_t height) {
  c->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  if (c->image.isNull()) return false;
  c->image.setDotsPerMeterX(kDotsPerMeter);
  c->image.setDotsPerMeterY(kDotsPerMeter);
  c->image.fill(Qt::white);
  return c->painter.begin(&c->image);
}

bool beginPdf(ZRQtFigureCanvas *c, int32_t width, int32_t height) {
  if (!c->buffer.open(QIODevice::WriteOnly)) return false;
  c->pdf = std::make_unique<QPdfWriter>(&c->buffer);
  c->pdf->setResolution(72);
  c->pdf->setCreator(QStringLiteral("ZR"));
  const QPageSize size(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch);
  c->pdf->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  if (!c->painter.begin(c->pdf.get())) return false;
  c->painter.fillRect(QRectF(0, 0, width, height), Qt::white);
  return true;
}

int32_t canvasBegin(ZRQtFigureCanvas **canvas, int32_t format, int32_t width, int32_t height, double lineWidth,
                    double fontSize) {
  *canvas = nullptr;
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return 1;
  ZRQtEnsureGui();
  auto c = std::make_unique<ZRQtFigureCanvas>();
  c->format = format;
  const bool ok = format == ZRFigurePDF ? beginPdf(c.get(), width, height) : beginImage(c.get(), width, height);
  if (!ok) return 1;
  ZRQtBeginPainterView(&c->view, &c->painter, width, height, fontSize);
  c->view.lineWidth = lineWidth;
  *canvas = c.release();
  return 0;
}

const ZRDrawCallbacks *canvasCallbacks() { return ZRQtPainterCallbacks(); }

void *canvasUserData(ZRQtFigureCanvas *c) { return &c->view; }

int32_t canvasFinish(ZRQtFigureCanvas *c, const char **bytes, int64_t *size) {
  if (!c->painter.end()) return 1;
  if (c->format == ZRFigurePNG) {
    if (!c->buffer.open(QIODevice::WriteOnly) || !c->image.save(&c->buffer, "PNG")) return 1;
  }
  c->buffer.close();
  if (c->bytes.isEmpty()) return 1;
  *bytes = c->bytes.constData();
  *size = c->bytes.size();
  return 0;
}

void canvasRelease(ZRQtFigureCanvas *c) {
  if (c == nullptr) return;
  if (c->painter.isActive()) c->painter.end();
  delete c;
}

const ZRQtFigureFunctions kFunctions = {canvasBegin, canvasCallbacks, canvasUserData, canvasFinish, canvasRelease,
                                        ZRQtStopGui};

} // namespace

extern "C" const ZRQtFigureFunctions *ZRQtFigureFunctionsGet() { return &kFunctions; }
