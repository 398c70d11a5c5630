// Figures drawn by the renderer through the Qt drawing callbacks: plot commands run in a document
// context, the instance's figure drawn into a PNG canvas, and the image checked as a user would
// look at it (a white figure, a framed plot area, a coloured curve inside it, dark axis labels
// below it), never pixel by pixel. ZR_QT_FIGURE_DUMP=DIR keeps the images for a look.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <string>

#include "graphics/qt/qt_figure_canvas.h"
#include "graphics/qt/qt_painter.h"
#include "tests/document/document_fixture.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

struct QtFigureRender : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;

  static void SetUpTestSuite() { ZRQtEnsureGui(); }
  static void TearDownTestSuite() { ZRQtStopGui(); }

  void SetUp() override {
    ASSERT_EQ(b.create(1 << 21), 0);
    ZROpenPlotInstance(ctx, 0, 1);
    ZRAttachSubplotToPlotInstance(ctx, 0);
    double *data = ZRGetPlotStreamData(ctx);
    ASSERT_EQ(ZRNewPlot(data, ctx->streamCapacity, &ctx->streamUsed, 0), 1);
    ctx->userData.id = 0;
    ctx->userData.flags = 0;
  }

  void run(const std::string &text) {
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    int32_t rc = KRN_EvalCmdLineCommand(krn, text.data(), static_cast<int32_t>(text.size()), 0);
    while (rc == KRNNotFinished) rc = KRN_Execute(krn, 0);
    ASSERT_EQ(rc, 0) << text << ": " << b.err;
  }

  // Commits the records and draws the figure, one subplot over the whole canvas (y upward).
  QImage draw(const char *dumpName) {
    ZRClosePlotInstance(ctx);
    ZRInstance *in = ZRGetInstance(ctx, 0);
    in->rows = in->columns = 1;
    ZRScale *s = &in->subplots[0].scale;
    ZRSetWindow(s, 0, kWidth, kHeight, 0);
    ZRInvalidateCharSize(s);
    const ZRQtFigureFunctions *f = ZRQtFigureFunctionsGet();
    ZRQtFigureCanvas *canvas = nullptr;
    EXPECT_EQ(f->begin(&canvas, ZRFigurePNG, kWidth, kHeight, 1, 12), 0);
    if (canvas == nullptr) return QImage();
    ZR_SetPlotCallbacks(ctx, f->callbacks());
    ZR_SetPlotUserData(ctx, f->userData(canvas));
    ZR_DrawSubPlots(ctx, 0);
    ZR_SetPlotCallbacks(ctx, &nullPlotCB);
    ZR_SetPlotUserData(ctx, nullptr);
    const char *bytes = nullptr;
    int64_t size = 0;
    EXPECT_EQ(f->finish(canvas, &bytes, &size), 0);
    const QByteArray png(bytes, static_cast<qsizetype>(size));
    f->release(canvas);
    if (const char *dir = std::getenv("ZR_QT_FIGURE_DUMP"))
      std::ofstream(std::string(dir) + "/" + dumpName + ".png", std::ios::binary).write(png.data(), png.size());
    return QImage::fromData(png, "PNG");
  }
};

// Pixels of a colour family in a region: strongly blue (the bars' colour) or dark.
int countIn(const QImage &im, QRect r, bool (*want)(QColor)) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += want(im.pixelColor(x, y));
  return n;
}
bool bluish(QColor c) { return c.blue() > 150 && c.red() < 120 && c.green() < 120; }
bool dark(QColor c) { return c.lightness() < 100; }

TEST_F(QtFigureRender, LinePlotWithAxesAndLabels) {
  run("plot(1:10);");
  const QImage im = draw("plot");
  ASSERT_EQ(im.size(), QSize(kWidth, kHeight));
  EXPECT_EQ(im.pixelColor(1, 1), QColor(Qt::white));
  // The curve (black, the data's default) rises from the lower left to the upper right of the
  // plot area, and nothing is drawn in its upper left part.
  EXPECT_GT(countIn(im, QRect(60, 240, 200, 200), dark), 50);
  EXPECT_GT(countIn(im, QRect(400, 40, 200, 200), dark), 50);
  EXPECT_EQ(countIn(im, QRect(60, 40, 200, 140), dark), 0);
  // Tick labels: dark text below the plot area and left of it.
  EXPECT_GT(countIn(im, QRect(0, 440, kWidth, 40), dark), 20);
  EXPECT_GT(countIn(im, QRect(0, 0, 50, kHeight), dark), 20);
}

TEST_F(QtFigureRender, TextsTitlesAndShapes) {
  run("scale([0 10 0 10]); circle(5, 5, 3, 'r'); text(5, 8, 'centre'); title('A title'); "
      "label('x axis', 'y axis'); bar([1 2 3]);");
  const QImage im = draw("shapes");
  ASSERT_EQ(im.size(), QSize(kWidth, kHeight));
  EXPECT_GT(countIn(im, QRect(0, 0, kWidth, 24), dark), 20); // the title at the top
  EXPECT_GT(countIn(im, QRect(0, 0, kWidth, kHeight), [](QColor c) { return c.red() > 200 && c.green() < 80; }), 50);
  EXPECT_GT(countIn(im, QRect(60, 300, 200, 170), bluish), 1000); // the bars, filled
}

} // namespace
