// Figure windows with Qt Test on the offscreen platform: the console's figure in the main figure
// window (shown by a plot, hidden by its close button, shown again), a document's window with its
// figures and menus, a slider dragged and the drag undone, the zoom and drag modes with their
// cursor and the wheel, keys, hover and double clicks reaching the document's handlers, the mode
// shortcut keys, saving that fails, reloading, copying, printing, closing (terminate handlers run
// once), a press whose release is lost, input held while code runs, and a closed window whose
// drawing record is gone before the next plot.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <memory>

#include "document/document.h"
#include "host/figure_output.h"
#include "shell/ui/command_window.h"
#include "shell/ui/figure_cursors.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/fragment_browser.h"
#include "shell/ui/info_sheet.h"
#include "shell/ui/preferences_window.h"
#include "shell/ui/ui.h"
#include "shell_test_support.h"

namespace {

// The document of these tests (and of the end-to-end check): a curve, a slider, a menu, an
// import and an export, keydown, hover, double-click and terminate handlers, two languages.
QByteArray gainDocument() {
  QFile file(QStringLiteral(ZR_TEST_SOURCE_DIR "/gain.zr"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

class FigureWindowsTest : public ::testing::Test {
public:
  ScriptedPanels panels;
  std::unique_ptr<Controller> c;
  QTemporaryDir dir;

  void SetUp() override {
    QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
    settings.clear();
    settings.sync();
    ControllerOptions options;
    options.panels = &panels;
    c = std::make_unique<Controller>(options);
    c->start();
    c->window()->show();
    c->engine()->setMoveTimeRate(0); // events follow each other faster than a user's
  }
  void TearDown() override {
    if (c) c->shutdown();
    c.reset();
  }
  QString console() const { return c->commandWindow()->toPlainText(); }
  void enter(const QString &command) {
    c->commandWindow()->setCommand(command);
    QTest::keyClick(c->commandWindow(), Qt::Key_Return);
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  QString writeFile(const QString &name, const QByteArray &text) {
    const QString path = dir.path() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  // Opens the document: its window, shown and drawn.
  FigureView *open(const QByteArray &text = gainDocument(), const QString &name = QStringLiteral("gain.zr")) {
    const int32_t id = c->opener()->openFile(writeFile(name, text));
    EXPECT_GT(id, 0);
    FigureView *v = FigureView::viewByInstanceId(id);
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return nullptr;
    v->setPointerSource([] { return QPoint(-10000, -10000); }); // no hover but the test's
    settle();
    shot(v);
    return v;
  }
  static FigureWindow *windowOf(FigureView *v) { return qobject_cast<FigureWindow *>(v->window()); }
  // The item of that name in a window's File menu (the first of its menu bar), or null.
  static QAction *fileMenuItem(QMainWindow *window, const QString &name) {
    const QList<QAction *> menus = window->menuBar()->actions();
    if (menus.isEmpty() || menus.first()->menu() == nullptr) return nullptr;
    for (QAction *item : menus.first()->menu()->actions())
      if (item->objectName() == name) return item;
    return nullptr;
  }
  // The console's figure view, made 640 × 480 as the figure files are by default; null if not.
  FigureView *consoleView640x480() {
    enter(QStringLiteral("plot(1)"));
    FigureWindow *w = c->figures()->mainFigureWindow();
    if (w == nullptr) return nullptr;
    FigureView *v = w->figView();
    w->resize(640 + w->width() - v->width(), 480 + w->height() - v->height());
    settle();
    return v->size() == QSize(640, 480) ? v : nullptr;
  }
  static QImage shot(FigureView *v) { return v->grab().toImage(); }
  // Waits until the view's print and copy are written out (their pages are written out apart).
  static void writtenOut(FigureView *v) { EXPECT_TRUE(QTest::qWaitFor([v] { return !v->writingOut(); }, 60000)); }
  // Runs the application's event loop until the application ends: its status (3 when it does not
  // end within 15 s).
  static int runApplication() {
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    stuck.start(15000);
    return QCoreApplication::exec();
  }
  int count(const QString &what) const { return static_cast<int>(console().count(what)); }
  ZRInstance *instance(int32_t id) { return ZRGetInstance(c->engine()->zr(), id); }
  // Data slots of the first record of a kind in an instance's plot block.
  double *record(int32_t id, int32_t kind) {
    double *records = nullptr;
    int32_t length = 0;
    if (!ZRGetPlotBlock(ZRGetPlotMemory(c->engine()->zr()), id, &records, &length)) return nullptr;
    for (int32_t at = 0; at >= 0 && at < length; at = ZRNextPlotRecord(records, length, at))
      if (ZRSlotInt(records[at + ZRRecKind]) == kind) return records + at + ZRRecData;
    return nullptr;
  }
  // A point of a subplot's plot area, by fractions of its width and height from its top left.
  QPoint inside(int32_t id, int32_t k, double fx, double fy) {
    const ZRRect &r = instance(id)->subplots[k].scale.inner;
    return QPoint(static_cast<int>(std::min(r.x0, r.x1) + fx * std::fabs(r.x1 - r.x0)),
                  static_cast<int>(std::min(r.y0, r.y1) + fy * std::fabs(r.y1 - r.y0)));
  }
  static void wheel(FigureView *v, QPoint at, QPoint angle) {
    QWheelEvent event(QPointF(at), QPointF(v->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(v, &event);
  }
  static QStringList titles(const QList<QAction *> &actions) {
    QStringList out;
    for (QAction *a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }
};

// plot in the command window: the main figure window with the axes and the line; its close
// button hides it, the console's figure stays, and the next plot shows it again.
TEST_F(FigureWindowsTest, ConsolePlotsShowTheMainFigureWindow) {
  EXPECT_EQ(c->figures()->mainFigureWindow(), nullptr);
  enter(QStringLiteral("plot(1:10)"));
  FigureWindow *w = c->figures()->mainFigureWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(c->commandWindow()->command().size()); // the command window keeps the keyboard
  const QImage image = shot(w->figView());
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 100;
  EXPECT_GT(dark, 300); // axes, ticks, labels and the line
  w->close();
  settle();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(c->figures()->mainFigureWindow(), w);
  EXPECT_TRUE(c->documents()->instanceIds().contains(0));
  enter(QStringLiteral("plot(1:5)"));
  EXPECT_TRUE(w->isVisible());
  // drawnow from running code shows the figure at once.
  w->close();
  enter(QStringLiteral("for k = 1:3, plot(1:k); drawnow; end"));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(console().count(QStringLiteral("rror")), 0) << console().toStdString();
  // Long handlers show the progress of every window while they run.
  c->engine()->progress(1, 2.5);
  EXPECT_TRUE(w->progressBar()->isVisibleTo(w));
  c->engine()->progress(0, 0);
  EXPECT_FALSE(w->progressBar()->isVisibleTo(w));
}

// At the default memory settings a plot of a million points draws at the first try: no memory
// error, no command to enter again, and the line fills the plot area.
TEST_F(FigureWindowsTest, AMillionPointPlotDrawsAtTheDefaultSizes) {
  enter(QStringLiteral("plot(rand(1, 1e6)); disp('drawn')"));
  EXPECT_TRUE(console().contains(QStringLiteral("\ndrawn\n"))) << console().toStdString();
  EXPECT_FALSE(console().contains(QStringLiteral("again"))) << console().toStdString();
  EXPECT_FALSE(console().contains(QStringLiteral("memory for"))) << console().toStdString();
  FigureWindow *w = c->figures()->mainFigureWindow();
  ASSERT_NE(w, nullptr);
  const QImage image = shot(w->figView());
  const ZRRect &r = instance(0)->subplots[0].scale.inner;
  int dark = 0, all = 0;
  for (int y = static_cast<int>(std::min(r.y0, r.y1)) + 2; y < static_cast<int>(std::max(r.y0, r.y1)) - 2; ++y)
    for (int x = static_cast<int>(std::min(r.x0, r.x1)) + 2; x < static_cast<int>(std::max(r.x0, r.x1)) - 2; ++x, ++all)
      dark += qGray(image.pixel(x, y)) < 200;
  EXPECT_GT(dark, all / 2); // a million random points leave little of the area white
}

// Tick labels such as "-0.001" or "15000" stand inside the view whole: the room left and right
// of a plot area is that of figure files (no dark pixel in the view's first and last columns).
TEST_F(FigureWindowsTest, TickLabelsStandInsideTheView) {
  for (const char *command : {"clf; plot(1:5, (1:5) * -0.001)", "clf; plot([1 2.2], [15000 -25000])"}) {
    enter(QString::fromUtf8(command));
    FigureWindow *w = c->figures()->mainFigureWindow();
    ASSERT_NE(w, nullptr);
    const QImage image = shot(w->figView());
    int edge = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x : {0, 1, image.width() - 2, image.width() - 1}) edge += qGray(image.pixel(x, y)) < 160;
    EXPECT_EQ(edge, 0) << command;
    const ZRScale &scale = instance(0)->subplots[0].scale;
    EXPECT_EQ(scale.inner.x0 - scale.outer.x0, kFigureLeftMarginCh * scale.charWidth) << command;
  }
}

// A figure in a window (drawn with y downward) is the figure file of the same size (drawn with y
// upward) pixel for pixel, but for a few of the smoothed edges: the direction of y changes no
// place, shape, text alignment, image row or marker.
TEST_F(FigureWindowsTest, FiguresLookTheSameInAWindowAsInAFile) {
  FigureView *v = consoleView640x480();
  ASSERT_NE(v, nullptr);
  static const char *const kCommands[] = {
      "plot(1:10, (1:10).^2, 'r'); title('Squares'); label('x', 'y'); text(5, 50, 'lb', 'lb'); "
      "text(5, 50, 'rt', 'rt'); text(2, 80, 'c', 'c')",
      "plot(1:5, [1 3 2 5 4], 'o^vsd'); plot(1:5, [2 4 3 6 5], 'x+*.'); legend(sprintf('up\ndown'), 'ok')",
      "[x, y] = meshgrid(-2:0.25:2); mesh(x, y, x .* exp(-x.^2 - y.^2))",
      "[x, y] = meshgrid(-2:0.2:2); surf(x, y, x .* exp(-x.^2 - y.^2), 'fb', 'k'); label('x', 'y', 'z')",
      "a = zeros(20, 30, 3); a(1:5, :, 1) = 1; a(:, 1:5, 3) = 1; image(a)",
      "image(magic(6) / 36, [2 5 1 3])",
      "pcolor(magic(8) / 64)",
      "[x, y] = meshgrid(-2:0.1:2); contour(x .* exp(-x.^2 - y.^2))",
      "plot3(cos(0:0.1:10), sin(0:0.1:10), 0:0.1:10)",
      "nyquist(1, [1, 2, 2, 1])",
      "bar([3 1 4 1 5])",
      "subplot(2, 1, 1); plot(1:3); title('top'); subplot(2, 1, 2); step(1, [1 1]); title('bottom')",
  };
  QTemporaryDir files;
  FigureOutput out;
  out.dir = files.path().toStdString();
  for (const char *command : kCommands) {
    enter(QStringLiteral("clf; ") + QString::fromUtf8(command));
    ASSERT_EQ(console().count(QStringLiteral("rror")), 0) << console().toStdString();
    const QImage window = shot(v);
    ASSERT_EQ(FigureOutputWriteInstance(&out, c->engine()->zrPtr(), 0), 0) << command;
    v->ensureLayout(true); // the file took the drawing area: the window's comes back
    const QImage file(files.path() + QStringLiteral("/0-0.png"));
    ASSERT_EQ(file.size(), window.size()) << command;
    int differ = 0;
    for (int y = 0; y < file.height(); ++y)
      for (int x = 0; x < file.width(); ++x) differ += std::abs(qGray(file.pixel(x, y)) - qGray(window.pixel(x, y))) > 64;
    EXPECT_LE(differ, 20) << command;
  }
  FigureOutputClose(&out);
}

// Widgets are drawn from grey pixel rows that are not smoothed: their window and their file are
// the same pixel for pixel (bevels of grooves and buttons, thumbs with their light and shade).
TEST_F(FigureWindowsTest, WidgetsLookExactlyTheSameInAWindowAsInAFile) {
  FigureView *v = consoleView640x480();
  ASSERT_NE(v, nullptr);
  enter(QStringLiteral("clf; slider(sprintf('Gain\\nPhase'), [3; 7], [0 10]); "
                       "button(sprintf('Kind\\ta\\tb'), [1; 0], 'c', '', 4); popupmenu('Shape', {'a', 'bc'}, 2)"));
  ASSERT_EQ(console().count(QStringLiteral("rror")), 0) << console().toStdString();
  const QImage window = shot(v).convertToFormat(QImage::Format_RGB32);
  QTemporaryDir files;
  FigureOutput out;
  out.dir = files.path().toStdString();
  ASSERT_EQ(FigureOutputWriteInstance(&out, c->engine()->zrPtr(), 0), 0);
  FigureOutputClose(&out);
  const QImage file = QImage(files.path() + QStringLiteral("/0-0.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(file.size(), window.size());
  int differ = 0, firstRow = -1;
  for (int y = 0; y < file.height(); ++y)
    for (int x = 0; x < file.width(); ++x)
      if (file.pixel(x, y) != window.pixel(x, y) && differ++ == 0) firstRow = y;
  EXPECT_EQ(differ, 0) << "first at row " << firstRow;
  int bevel = 0; // the grooves' and the menu's grey rows are there
  for (int y = 0; y < file.height(); ++y) bevel += qGray(file.pixel(300, y)) == 200;
  EXPECT_GE(bevel, 10);
}

TEST_F(FigureWindowsTest, ADocumentShowsItsFiguresAndMenus) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  FigureWindow *w = windowOf(v);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Gain"));
  EXPECT_TRUE(console().contains(QStringLiteral("drawn 3.0"))) << console().toStdString();
  EXPECT_EQ(titles(w->menuBar()->actions()),
            (QStringList{"&File", "&Edit", "F&igure", "Tools", "Plots", "&Window"}));
  EXPECT_EQ(titles(w->menuBar()->actions()[4]->menu()->actions()), (QStringList{"Remove", "-", "Curve", "Panel"}));
  EXPECT_EQ(titles(w->editMenu()->actions()),
            (QStringList{"Undo", "Redo", "-", "Copy", "-", "Copy As", "Paste As", "-", "Language", "Select All"}));
  EXPECT_EQ(titles(v->contextMenu()->actions()).first(), QStringLiteral("Plots"));
  // The document's own menu runs its handler; the export goes to the clipboard as text.
  QAction *halve = w->menuBar()->actions()[3]->menu()->actions().value(0);
  ASSERT_NE(halve, nullptr);
  EXPECT_TRUE(v->validate(halve));
  halve->trigger();
  settle();
  EXPECT_TRUE(console().contains(QStringLiteral("drawn 1.5")));
  QAction *copyAs = w->editMenu()->actions()[5]->menu()->actions().value(0);
  copyAs->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1.5"));
  QAction *pasteAs = w->editMenu()->actions()[6]->menu()->actions().value(0);
  pasteAs->trigger();
  settle();
  EXPECT_TRUE(console().contains(QStringLiteral("drawn 9.0")));
  // A language chosen: the menus are made again, the language checked.
  QMenu *language = w->editMenu()->actions()[8]->menu();
  QAction *deutsch = language->actions().value(1);
  ASSERT_NE(deutsch, nullptr);
  deutsch->trigger();
  language = w->editMenu()->actions()[8]->menu();
  v->validateMenu(language);
  EXPECT_TRUE(language->actions().value(1)->isChecked());
  EXPECT_FALSE(language->actions().value(0)->isChecked());
  EXPECT_EQ(w->menuBar()->actions().size(), 6);
}

TEST_F(FigureWindowsTest, DocumentsGivenOnTheCommandLineOpenInTheirWindows) {
  const QString path = writeFile(QStringLiteral("given.zr"), gainDocument());
  const QString bad = writeFile(QStringLiteral("bad.zr"), "beginmenu \"A\"\n");
  TearDown();
  {
    // The figure preferences: thick lines and a figure font of 20 units.
    QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
    settings.setValue("ThickLines", true);
    settings.setValue("FontFig", QString());
    settings.setValue("FontSizeFig", 20);
  }
  ControllerOptions options;
  options.panels = &panels;
  options.files << path << bad;
  c = std::make_unique<Controller>(options);
  c->start();
  c->window()->show(); // the files open once the command window is shown
  EXPECT_TRUE(QTest::qWaitFor([this] { return !panels.asked.isEmpty(); }, 20000));
  ASSERT_EQ(c->figures()->figureWindows().size(), 1);
  EXPECT_EQ(c->figures()->figureWindows()[0]->windowTitle(), QStringLiteral("Gain"));
  FigureView *v = c->figures()->figureWindows()[0]->figView();
  EXPECT_EQ(v->lineWidth(), 2);
  ZRQtPainterView standard;
  standard.measureDevice = v;
  ZRQtSetPainterFont(&standard, QString(), 12);
  EXPECT_NEAR(QFontMetricsF(v->font(), v).height() / QFontMetricsF(standard.font, v).height(), 20.0 / 12, 0.15);
  EXPECT_TRUE(panels.asked.last().startsWith(QStringLiteral("alert|Cannot load file bad.zr|"))) << panels.asked.last().toStdString();
  // The Open panel opens one more.
  panels.fileAnswer = path;
  c->opener()->open();
  EXPECT_EQ(panels.asked.last(), QStringLiteral("open|Open"));
  EXPECT_EQ(c->figures()->figureWindows().size(), 2);
  panels.fileAnswer.clear(); // cancelled
  c->opener()->open();
  EXPECT_EQ(c->figures()->figureWindows().size(), 2);
}

// A slider dragged changes the plot; Undo (disabled before any action) gives the plot back.
TEST_F(FigureWindowsTest, ASliderDragIsUndoneByCtrlZ) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  FigureWindow *w = windowOf(v);
  QAction *undo = w->findChild<QAction *>(QStringLiteral("undo"));
  ASSERT_NE(undo, nullptr);
  EXPECT_FALSE(undo->isEnabled());
  const QImage before = shot(v);
  const double *d = record(v->instanceId(), ZRRecSlider);
  ASSERT_NE(d, nullptr);
  auto sliderAt = [d](double value) {
    return QPoint(static_cast<int>(d[3] + (value - d[0]) * (d[4] - d[3]) / (d[1] - d[0])),
                  static_cast<int>((d[5] + d[6]) / 2));
  };
  const QPoint from = sliderAt(3), to = sliderAt(8);
  QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, from);
  EXPECT_TRUE(v->pressInProgress());
  QTest::mouseMove(v, to);
  QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, to);
  settle();
  EXPECT_FALSE(v->pressInProgress());
  EXPECT_TRUE(console().contains(QStringLiteral("drawn 8.0")) || console().contains(QStringLiteral("drawn 7.9")))
      << console().right(200).toStdString();
  EXPECT_NE(shot(v), before);
  EXPECT_TRUE(undo->isEnabled());
  v->setFocus();
  QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(console().endsWith(QStringLiteral("drawn 3.0\n> "))) << console().right(100).toStdString();
  EXPECT_EQ(shot(v), before);
  EXPECT_FALSE(undo->isEnabled());
}

// The figure menu's items show the state of the target subplots: an option set in some of them
// only is marked as mixed (unchecked, with a dash), one set in all is checked.
TEST_F(FigureWindowsTest, OptionsOfSubplotsThatDifferShowAsMixed) {
  enter(QStringLiteral("subplot(211); scale('loglog'); plot(1:10); subplot(212); scale('logdb'); plot(1:10)"));
  FigureWindow *w = c->figures()->mainFigureWindow();
  ASSERT_NE(w, nullptr);
  c->documents()->selectAllSubPlots(0);
  QMenu *options = nullptr;
  for (QMenu *m : w->findChildren<QMenu *>())
    if (m->title() == QStringLiteral("Options")) options = m;
  ASSERT_NE(options, nullptr);
  Q_EMIT options->aboutToShow();
  const QList<QAction *> items = options->actions();
  ASSERT_GE(items.size(), 4);
  const struct {
    QString text;
    bool checked;
  } expected[] = {{QStringLiteral("X Logarithmic"), true},
                  {QStringLiteral("X in dB"), false},
                  {QStringLiteral("Y Logarithmic  \u2013"), false},
                  {QStringLiteral("Y in dB  \u2013"), false}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i]->text(), expected[i].text) << i;
    EXPECT_EQ(items[i]->isChecked(), expected[i].checked) << i;
  }
}

// Zoom mode: the zoom cursor over a plot, a dragged rectangle zooms; the wheel then does nothing.
// Drag mode: the wheel shifts the scale, a notch up showing higher values.
TEST_F(FigureWindowsTest, ZoomAndDragModes) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  enter(QStringLiteral("plot(1:10)")); // a main figure window too: every window follows the mode
  const int32_t id = v->instanceId();
  c->figures()->setAction(ZRActionZoom);
  for (FigureWindow *w : c->figures()->figureWindows()) {
    EXPECT_TRUE(w->modeAction(2)->isChecked());
    EXPECT_FALSE(w->modeAction(1)->isChecked());
  }
  v->handleMouseOver(inside(id, 0, 0.5, 0.5));
  EXPECT_EQ(v->cursorKind(), ZRCursorZoomIn);
  EXPECT_EQ(v->cursor().pixmap().cacheKey(), FigureCursorOf(ZRCursorZoomIn)->pixmap().cacheKey());
  const ZRScale *s = &instance(id)->subplots[0].scale;
  const double y0 = s->min[1], y1 = s->max[1];
  wheel(v, inside(id, 0, 0.5, 0.5), QPoint(0, 120));
  EXPECT_EQ(instance(id)->subplots[0].scale.min[1], y0);
  const QPoint a = inside(id, 0, 0.3, 0.3), b = inside(id, 0, 0.6, 0.6);
  QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, a);
  QTest::mouseMove(v, b);
  QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, b);
  settle();
  s = &instance(id)->subplots[0].scale;
  EXPECT_GT(s->min[0], 2);
  EXPECT_LT(s->max[0], 7);
  EXPECT_LT(s->max[1] - s->min[1], y1 - y0);
  c->figures()->setAction(ZRActionDrag);
  const double low = instance(id)->subplots[0].scale.min[1], high = instance(id)->subplots[0].scale.max[1];
  wheel(v, inside(id, 0, 0.5, 0.5), QPoint(0, 120));
  s = &instance(id)->subplots[0].scale;
  EXPECT_GT(s->max[1], high);
  EXPECT_NEAR(s->max[1] - s->min[1], high - low, 1e-9 * (high - low));
  // Scrolling right reaches the engine as a negative dx: the scale moves towards lower x.
  const double left = s->min[0];
  wheel(v, inside(id, 0, 0.5, 0.5), QPoint(-120, 0));
  EXPECT_LT(instance(id)->subplots[0].scale.min[0], left);
  c->figures()->setAction(ZRActionManipulate);
}

TEST_F(FigureWindowsTest, KeysHoverAndDoubleClicksReachTheirHandlers) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  const int32_t id = v->instanceId();
  v->setFocus();
  QTest::keyClick(v, Qt::Key_K);
  EXPECT_TRUE(console().contains(QStringLiteral("key 107\n")));
  v->handleMouseOver(inside(id, 0, 0.5, 0.5));
  EXPECT_EQ(windowOf(v)->messageLine()->text(), QStringLiteral("over 5"));
  // A double click as the platform gives it: press, release, double click, release.
  const QPoint at = inside(id, 0, 0.5, 0.5);
  QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, at);
  settle();
  EXPECT_EQ(count(QStringLiteral("double click\n")), 1) << console().right(200).toStdString();
  EXPECT_FALSE(v->pressInProgress());
  // The keys 1 to 5 choose the mode: every window's items follow.
  enter(QStringLiteral("plot(1:3)"));
  v->setFocus();
  QTest::keyClick(v, Qt::Key_4);
  EXPECT_EQ(c->documents()->action(), ZRActionDrag);
  for (FigureWindow *w : c->figures()->figureWindows()) EXPECT_TRUE(w->modeAction(4)->isChecked());
  QTest::keyClick(v, Qt::Key_1);
  EXPECT_TRUE(c->figures()->mainFigureWindow()->modeAction(1)->isChecked());
}

// Saving where the file cannot be written shows the error with the system's reason and keeps the
// paths; saving where it can moves them.
TEST_F(FigureWindowsTest, SavingThatFailsKeepsThePath) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  const QString document = v->zrPath();
  QFile plain(dir.path() + QStringLiteral("/plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  QStringList targets{plain.fileName() + QStringLiteral("/x.zrd")};
  const QString readOnly = dir.path() + QStringLiteral("/readonly");
  ASSERT_TRUE(QDir().mkdir(readOnly));
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  if (geteuid() != 0) targets << readOnly + QStringLiteral("/x.zrd"); // the superuser writes anywhere
  for (const QString &target : targets) {
    panels.fileAnswer = target;
    v->saveDocumentAs();
    // The alert says why: the system's reason.
    const QString reason = geteuid() != 0 && target.startsWith(readOnly) ? QStringLiteral("Permission denied")
                                                                        : QStringLiteral("Not a directory");
    EXPECT_EQ(panels.asked.last(), QStringLiteral("alert|Save Error|Cannot save to file %1: %2").arg(target, reason));
    EXPECT_EQ(v->zrdPath(), QString());
    EXPECT_EQ(v->zrPath(), document);
  }
  // The panels propose a name beside the document, then beside the data file.
  EXPECT_TRUE(panels.asked.contains(QStringLiteral("save|Save Data File|%1/gain.zrd").arg(dir.path())));
  panels.fileAnswer = dir.path() + QStringLiteral("/saved"); // the extension is added
  v->saveDocumentAs();
  EXPECT_EQ(v->zrdPath(), dir.path() + QStringLiteral("/saved.zrd"));
  QFile saved(v->zrdPath());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().startsWith("%ZR "));
  panels.fileAnswer.clear();
  v->saveDocumentAsZRFile();
  EXPECT_EQ(panels.asked.last(), QStringLiteral("save|Save Document|%1/saved.zr").arg(dir.path()));
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Reloading keeps the window, the instance id and the sandbox setting.
TEST_F(FigureWindowsTest, ReloadingKeepsTheInstance) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  const int32_t id = v->instanceId();
  c->documents()->setSandbox(id, true);
  writeFile(QStringLiteral("gain.zr"), gainDocument().replace("v = 3;", "v = 4;"));
  v->reload();
  settle();
  EXPECT_EQ(v->instanceId(), id);
  EXPECT_TRUE(c->documents()->sandbox(id));
  EXPECT_FALSE(c->documents()->defaultSandboxMode());
  EXPECT_TRUE(console().contains(QStringLiteral("terminated 3.0")));
  EXPECT_TRUE(console().contains(QStringLiteral("drawn 4.0")));
  EXPECT_EQ(c->documents()->instanceIds(), (QList<int32_t>{0, id}));
  // From source text: the same instance again, under the same sandbox mode.
  int32_t same = id;
  EXPECT_EQ(c->opener()->reloadZRSource(&same, QString::fromUtf8(gainDocument().replace("v = 3;", "v = 5;"))), 0);
  EXPECT_EQ(same, id);
  EXPECT_TRUE(c->documents()->sandbox(id));
  v->ensureLayout(true);
  EXPECT_TRUE(console().contains(QStringLiteral("drawn 5.0")));
  // A file that no longer parses: the alert, and the document stays.
  writeFile(QStringLiteral("gain.zr"), "beginmenu \"A\"\n");
  v->reload();
  EXPECT_TRUE(panels.asked.last().startsWith(QStringLiteral("alert|Cannot reload file gain.zr|")));
  EXPECT_EQ(v->instanceId(), id);
  EXPECT_TRUE(c->documents()->instanceIds().contains(id));
}

// Source text for a figure number: a document takes the place of the view's; the console's
// figure takes none; an unknown number runs nothing.
TEST_F(FigureWindowsTest, SourceTextReplacesAFiguresDocument) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  const int32_t old = v->instanceId();
  const QString source = QString::fromUtf8(gainDocument().replace("v = 3;", "v = 6;"));
  EXPECT_FALSE(FigureView::reloadSource(c.get(), QStringLiteral("Fragment"), source, 999));
  ASSERT_TRUE(FigureView::reloadSource(c.get(), QStringLiteral("Fragment"), source, v->figId()));
  settle();
  EXPECT_NE(v->instanceId(), old);
  EXPECT_EQ(c->documents()->instanceIds(), (QList<int32_t>{0, v->instanceId()}));
  EXPECT_TRUE(console().contains(QStringLiteral("terminated 3.0")));
  EXPECT_TRUE(console().contains(QStringLiteral("drawn 6.0")));
  EXPECT_EQ(windowOf(v)->windowTitle(), QStringLiteral("Gain"));
  enter(QStringLiteral("plot(1:3)"));
  FigureView *console = c->figures()->mainFigureWindow()->figView();
  EXPECT_FALSE(FigureView::reloadSource(c.get(), QStringLiteral("Fragment"), source, console->figId()));
  EXPECT_EQ(c->documents()->numberOfInstances(), 2);
  panels.asked.clear();
  EXPECT_TRUE(FigureView::reloadSource(c.get(), QStringLiteral("Fragment"), QStringLiteral("beginmenu \"A\"\n"),
                                       v->figId()));
  EXPECT_EQ(panels.asked.value(0).left(32), QStringLiteral("alert|Cannot reload source code|"));
}

TEST_F(FigureWindowsTest, CopiedAndPrintedFigures) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  v->copy();
  writtenOut(v);
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->data(QStringLiteral("application/pdf")).startsWith("%PDF-"));
  const QImage image = qvariant_cast<QImage>(data->imageData());
  EXPECT_EQ(image.size(), v->size());
  EXPECT_EQ(image, shot(v).convertToFormat(image.format()));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.path() + QStringLiteral("/printed.pdf"));
  v->printTo(&printer);
  writtenOut(v);
  QFile printed(printer.outputFileName());
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  EXPECT_TRUE(printed.readAll().startsWith("%PDF-"));
  // File > Print of a figure prints on the page that Page Setup set up (landscape A5 here).
  QPrinter *shared = c->printer();
  shared->setOutputFormat(QPrinter::PdfFormat);
  shared->setOutputFileName(dir.path() + QStringLiteral("/landscape.pdf"));
  shared->setPageSize(QPageSize(QPageSize::A5));
  shared->setPageOrientation(QPageLayout::Landscape);
  QTimer::singleShot(0, [] {
    if (QWidget *dialog = QApplication::activeModalWidget()) QMetaObject::invokeMethod(dialog, "accept");
  });
  v->print();
  writtenOut(v);
  QFile landscape(shared->outputFileName());
  ASSERT_TRUE(landscape.open(QIODevice::ReadOnly));
  // A5 across: 595 × 420 points.
  const QByteArray pdf = landscape.readAll();
  const qsizetype box = pdf.indexOf("/MediaBox");
  ASSERT_GE(box, 0);
  EXPECT_TRUE(pdf.mid(box).startsWith("/MediaBox [0 0 595")) << pdf.mid(box, 40).toStdString();
}

// Closing a document's window runs its terminate handlers once (not again at the end); the
// instance goes.
TEST_F(FigureWindowsTest, ClosingADocumentWindowTerminatesItOnce) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  const int32_t id = v->instanceId();
  QPointer<FigureWindow> w = windowOf(v);
  w->close();
  settle();
  EXPECT_TRUE(w.isNull());
  EXPECT_EQ(count(QStringLiteral("terminated 3.0")), 1);
  EXPECT_FALSE(c->documents()->instanceIds().contains(id));
  c->shutdown();
  EXPECT_EQ(count(QStringLiteral("terminated 3.0")), 1);
}

// A press whose release never comes (a modal panel, a window going away) is ended by the view:
// hover works again and the engine's gesture is over.
// The figure is drawn into the view's image once: exposes and grabs paint that image, and a
// change of the figure or of the view's size draws it again.
TEST_F(FigureWindowsTest, AFigureIsDrawnOnceUntilItChanges) {
  enter(QStringLiteral("mesh(rand(20))"));
  FigureWindow *w = c->figures()->mainFigureWindow();
  ASSERT_NE(w, nullptr);
  FigureView *v = w->figView();
  settle();
  const int32_t drawn = v->drawCount();
  EXPECT_GE(drawn, 1);
  for (int i = 0; i < 3; ++i) {
    v->repaint();
    shot(v);
    settle();
  }
  EXPECT_EQ(v->drawCount(), drawn);
  w->resize(w->size() + QSize(30, 20));
  settle();
  EXPECT_EQ(v->drawCount(), drawn + 1);
  enter(QStringLiteral("mesh(rand(25))"));
  EXPECT_EQ(v->drawCount(), drawn + 2);
}

// Escape or Ctrl+. while a 3-D figure is drawn stops the drawing: the view keeps what was drawn,
// says it was stopped and paints that until the figure changes; the cancel goes with the drawing.
TEST_F(FigureWindowsTest, TheUserStopsADrawing) {
  struct Key {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+.", Qt::Key_Period, Qt::ControlModifier}};
  const auto notice = [](const QImage &image) { // pixels of the stopped notice's colour
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(255, 236, 140);
    return n;
  };
  const auto dark = [](const QImage &image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 100;
    return n;
  };
  for (const Key &k : keys) {
    enter(QStringLiteral("mesh(rand(30))"));
    FigureView *v = c->figures()->mainFigureWindow()->figView();
    settle();
    const QImage whole = shot(v);
    EXPECT_FALSE(v->drawingStopped()) << k.name;
    EXPECT_EQ(notice(whole), 0) << k.name;
    v->refresh();
    // The key comes while the figure is drawn: the drawing's first look at the events reads it.
    QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, k.key, k.modifiers));
    QTest::qSleep(250);
    EXPECT_FALSE(v->renderImage()) << k.name;
    EXPECT_TRUE(v->drawingStopped()) << k.name;
    EXPECT_TRUE(windowOf(v)->messageLine()->text().contains(QStringLiteral("stopped"))) << k.name;
    const QImage stopped = shot(v);
    EXPECT_GT(notice(stopped), 200) << k.name;
    EXPECT_LT(dark(stopped), dark(whole)) << k.name; // the mesh is not drawn
    // Exposes paint what was drawn.
    const int32_t drawn = v->drawCount();
    v->repaint();
    settle();
    EXPECT_EQ(v->drawCount(), drawn) << k.name;
    // The cancel went with the drawing: the next command runs whole.
    enter(QStringLiteral("disp(6 * 7)"));
    EXPECT_TRUE(console().endsWith(QStringLiteral("42\n> "))) << k.name << console().right(200).toStdString();
  }
  // A change of the figure draws it whole again.
  enter(QStringLiteral("mesh(rand(10))"));
  FigureView *v = c->figures()->mainFigureWindow()->figView();
  EXPECT_FALSE(v->drawingStopped());
  EXPECT_EQ(notice(shot(v)), 0);
}

// After a command that fails, the figure is as it was: its window shows what was drawn, at once,
// without drawing it again (a drawing the user stopped keeps its notice); a command that draws
// draws the figure once, and a drawing that completes takes the "stopped" message away.
TEST_F(FigureWindowsTest, AFailedCommandShowsTheFigureAsItWasDrawn) {
  enter(QStringLiteral("mesh(rand(30))"));
  FigureView *v = c->figures()->mainFigureWindow()->figView();
  settle();
  const int32_t drawn = v->drawCount();
  for (const char *typo : {"qqq", "[1 2] * [3 4]", "error('boom')", "qqqundefined(1)"}) {
    enter(QString::fromUtf8(typo));
    EXPECT_EQ(v->drawCount(), drawn) << typo;
  }
  EXPECT_EQ(count(QStringLiteral("boom")), 2) << console().toStdString(); // the command and its error
  v->refresh();
  QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QTest::qSleep(250); // past the interval at which a drawing looks at the events
  EXPECT_FALSE(v->renderImage());
  const int32_t stopped = v->drawCount();
  enter(QStringLiteral("qqq"));
  EXPECT_EQ(v->drawCount(), stopped);
  EXPECT_TRUE(v->drawingStopped());
  enter(QStringLiteral("mesh(rand(20))"));
  EXPECT_EQ(v->drawCount(), stopped + 1);
  EXPECT_FALSE(v->drawingStopped());
  EXPECT_EQ(windowOf(v)->messageLine()->text(), QString());
}

// Copy and print draw the figure once (the image copied is the one the view shows), and the
// user's cancel stops them as it stops any drawing: the clipboard keeps what it held, the print
// is stopped, the message line says so, and the next command runs whole.
TEST_F(FigureWindowsTest, CopyAndPrintDrawOnceAndStopAtTheUsersCancel) {
  enter(QStringLiteral("mesh(rand(30))"));
  FigureView *v = c->figures()->mainFigureWindow()->figView();
  settle();
  const int32_t drawn = v->drawCount();
  v->copy();
  writtenOut(v);
  EXPECT_EQ(v->drawCount(), drawn + 1);
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->data(QStringLiteral("application/pdf")).startsWith("%PDF-"));
  const QImage image = qvariant_cast<QImage>(data->imageData());
  EXPECT_EQ(image, shot(v).convertToFormat(image.format()));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.path() + QStringLiteral("/printed.pdf"));
  EXPECT_TRUE(v->printTo(&printer));
  writtenOut(v);
  EXPECT_EQ(v->drawCount(), drawn + 2);
  struct Way {
    const char *name;
    std::function<bool()> run; // false when nothing was copied or printed
  };
  QPrinter stopped(QPrinter::HighResolution);
  stopped.setOutputFormat(QPrinter::PdfFormat);
  stopped.setOutputFileName(dir.path() + QStringLiteral("/stopped.pdf"));
  const Way ways[] = {
      {"copy",
       [&] {
         QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
         v->copy();
         return QGuiApplication::clipboard()->text() != QStringLiteral("held before");
       }},
      {"print", [&] { return v->printTo(&stopped); }},
  };
  for (const Way &w : ways) {
    windowOf(v)->messageLine()->clear();
    QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QTest::qSleep(250); // past the interval at which a drawing looks at the events
    EXPECT_FALSE(w.run()) << w.name;
    EXPECT_TRUE(windowOf(v)->messageLine()->text().contains(QStringLiteral("stopped"))) << w.name;
    EXPECT_FALSE(v->drawingStopped()) << w.name; // the view keeps its whole figure
    enter(QStringLiteral("disp(6 * 7)"));
    EXPECT_TRUE(console().endsWith(QStringLiteral("42\n> "))) << w.name << console().right(200).toStdString();
  }
}

// A print to a file replaces the file only when the page is complete. Stopped, the file chosen is
// left as it was (a file there keeps its bytes, none appears where there was none), nothing is
// left beside it, and the message line says so (while the pointer rests over the figure);
// completed, the file is a whole PDF, with the permissions of the file it replaced, and nothing
// else is in its folder.
TEST_F(FigureWindowsTest, APrintToAFileReplacesItOnlyWhenComplete) {
  enter(QStringLiteral("mesh(rand(30))"));
  FigureView *v = c->figures()->mainFigureWindow()->figView();
  settle();
  const QPointF rest(2, 2);
  v->handleMouseOver(rest);
  const QByteArray good = "a good file, kept\n";
  const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
  struct Case {
    const char *name;
    bool existed, stopped;
    const char *message; // on the message line
  };
  const Case cases[] = {
      {"stopped over a file", true, true, "Printing stopped: figure.pdf is left as it was."},
      {"stopped, no file there", false, true, "Printing stopped: no file was written."},
      {"completed over a file", true, false, ""},
      {"completed, no file there", false, false, ""},
  };
  for (const Case &k : cases) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("figure.pdf"));
    if (k.existed) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(good);
      file.close();
      ASSERT_TRUE(file.setPermissions(permissions));
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    windowOf(v)->messageLine()->clear();
    if (k.stopped) {
      QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      QTest::qSleep(250); // past the interval at which a drawing looks at the events
    }
    EXPECT_EQ(v->printTo(&printer), !k.stopped) << k.name;
    writtenOut(v);
    v->handleMouseOver(rest);
    EXPECT_EQ(windowOf(v)->messageLine()->text(), QString::fromUtf8(k.message)) << k.name;
    EXPECT_EQ(printer.outputFileName(), path) << k.name; // the next print proposes it again
    const QStringList there = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(there, k.existed || !k.stopped ? QStringList{QStringLiteral("figure.pdf")} : QStringList()) << k.name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    if (k.stopped) {
      EXPECT_EQ(bytes, good) << k.name;
      continue;
    }
    EXPECT_TRUE(bytes.startsWith("%PDF-")) << k.name;
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << k.name;
    // The owner's, the group's and the others' permissions (not those the user has).
    const QFileDevice::Permissions kept = file.permissions() & QFileDevice::Permissions(0x7077);
    if (k.existed) {
      EXPECT_EQ(kept, permissions) << k.name;
    }
  }
}

// A print or a copy whose page is drawn whole is then written out apart, the shell free
// meanwhile. The user's cancel in the figure's window, a new print of the figure, closing its
// window and the shell's end stop that write-out as they stop a drawing: the file chosen is left
// as it was and nothing beside it, the clipboard keeps what it held, the message line says so. A
// print whose folder goes while it is written out says that it cannot print. After each, a copy
// and a print complete. (No events are handled between a print and the key: its write-out has
// not been seen to end.)
TEST_F(FigureWindowsTest, PrintsAndCopiesAreStoppedWhileWrittenOut) {
  enter(QStringLiteral("mesh(rand(30))"));
  FigureWindow *w = c->figures()->mainFigureWindow();
  FigureView *v = w->figView();
  settle();
  QTemporaryDir folder;
  const QString kept = folder.filePath(QStringLiteral("kept.pdf"));
  const QString other = folder.filePath(QStringLiteral("other.pdf"));
  const QByteArray good = "a good file, kept\n";
  const auto keep = [&] {
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(good);
  };
  keep();
  const auto printTo = [v](const QString &path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return v->printTo(&printer);
  };
  const auto bytes = [](const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
  };
  const auto there = [&] { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); };
  const auto completes = [&](const char *after) {
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    v->copy();
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasFormat("application/pdf"); },
                                60000))
        << after;
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/pdf")).trimmed().endsWith("%%EOF"))
        << after;
    EXPECT_TRUE(printTo(kept)) << after;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bytes(kept).trimmed().endsWith("%%EOF"); }, 60000)) << after;
    EXPECT_TRUE(bytes(kept).startsWith("%PDF-")) << after;
  };
  const auto message = [w] { return w->messageLine()->text(); };

  // Escape: the file is left as it was.
  ASSERT_TRUE(printTo(kept));
  QTest::keyClick(v, Qt::Key_Escape);
  settle();
  EXPECT_EQ(bytes(kept), good);
  EXPECT_EQ(there(), QStringList{QStringLiteral("kept.pdf")});
  EXPECT_EQ(message(), QStringLiteral("Printing stopped: kept.pdf is left as it was."));
  completes("a print stopped by Escape");

  // Ctrl+.: the clipboard keeps what it held.
  QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
  v->copy();
  QTest::keyClick(v, Qt::Key_Period, Qt::ControlModifier);
  QTest::qWait(200);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
  EXPECT_EQ(message(), QStringLiteral("Copy stopped: the clipboard holds what it held."));
  completes("a copy stopped by Ctrl+.");

  // A new print of the figure: the first one's file is not written.
  keep();
  ASSERT_TRUE(printTo(other));
  ASSERT_TRUE(printTo(kept));
  EXPECT_EQ(message(), QStringLiteral("Printing stopped: no file was written."));
  EXPECT_TRUE(QTest::qWaitFor([&] { return bytes(kept).trimmed().endsWith("%%EOF"); }, 60000));
  QTest::qWait(200);
  EXPECT_EQ(there(), QStringList{QStringLiteral("kept.pdf")});

  // The folder goes while the page is written out: the print cannot be made.
  {
    QTemporaryDir gone;
    const QString path = gone.filePath(QStringLiteral("gone.pdf"));
    ASSERT_TRUE(printTo(path));
    ASSERT_TRUE(gone.remove());
    EXPECT_TRUE(QTest::qWaitFor([&] { return message() == QStringLiteral("Cannot print to file ") + path; }, 60000))
        << message().toStdString();
  }
  completes("a print whose folder went");

  // Closing the window (the main figure window hides).
  ASSERT_TRUE(printTo(other));
  w->close();
  settle();
  EXPECT_EQ(there(), QStringList{QStringLiteral("kept.pdf")});
  c->figures()->showFigureWindow();
  settle();
  QTest::qWait(200);
  EXPECT_EQ(there(), QStringList{QStringLiteral("kept.pdf")});
  completes("a print stopped by closing its window");

  // The shell's end (Quit).
  keep();
  ASSERT_TRUE(printTo(kept));
  c->shutdown();
  QTest::qWait(200);
  EXPECT_EQ(bytes(kept), good);
  EXPECT_EQ(there(), QStringList{QStringLiteral("kept.pdf")});
}

// Closing (hiding) the main figure window while its figure is drawn stops the drawing; the figure
// is drawn whole when the window is shown again.
TEST_F(FigureWindowsTest, HidingTheFigureWindowStopsItsDrawing) {
  enter(QStringLiteral("mesh(rand(30))"));
  FigureWindow *w = c->figures()->mainFigureWindow();
  FigureView *v = w->figView();
  settle();
  v->refresh();
  QCoreApplication::postEvent(w, new QCloseEvent);
  QTest::qSleep(250); // past the interval at which a drawing looks at the events
  EXPECT_FALSE(v->renderImage());
  settle();
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(v->drawingStopped());
  EXPECT_EQ(w->messageLine()->text(), QString());
  const int32_t drawn = v->drawCount();
  c->figures()->showFigureWindow();
  settle();
  shot(v);
  settle();
  EXPECT_EQ(v->drawCount(), drawn + 1);
  EXPECT_TRUE(v->imageCurrent());
  EXPECT_FALSE(v->drawingStopped());
}

// A draw handler that fails reports its error once: remaking the figure for new sizes does not
// report it again, until the document changes.
TEST_F(FigureWindowsTest, AFailingDrawHandlerReportsItsErrorOnce) {
  FigureView *v = open(QByteArrayLiteral(R"(title "Bad"
variables v
init v = start
publichandler "bump" v = bump(v)
functions {@
function v = start
  v = 1;
function v = bump(v)
  v = v + 1;
function curve(v)
  plot(1:3);
  qqqundefined(v);
@}
figure "Curve"
draw curve(v)
)"),
                       QStringLiteral("bad.zr"));
  ASSERT_NE(v, nullptr);
  const QString error = QStringLiteral("Undefined function 'qqqundefined'");
  EXPECT_EQ(count(error), 1) << console().toStdString();
  for (int i = 1; i <= 3; ++i) {
    windowOf(v)->resize(windowOf(v)->size() + QSize(20, 10));
    settle();
    v->repaint();
    settle();
  }
  EXPECT_EQ(count(error), 1) << console().toStdString();
  // The document changes: the error is reported again, once.
  enter(QStringLiteral("zrcall(%1, 'bump');").arg(v->instanceId()));
  // The engine's timer may ask before the remade figure is drawn: the same change, not shown again.
  c->figures()->redrawIfNeeded();
  settle();
  EXPECT_EQ(count(error), 2) << console().toStdString();
  windowOf(v)->resize(windowOf(v)->size() + QSize(20, 10));
  settle();
  EXPECT_EQ(count(error), 2) << console().toStdString();
  // Later commands and the engine's timers leave the document as it was: nothing more is shown.
  for (int i = 1; i <= 2; ++i) {
    enter(QStringLiteral("1 + 1;"));
    QTest::qWait(120); // the engine's timer fires meanwhile
    settle();
  }
  EXPECT_EQ(count(error), 2) << console().toStdString();
  // A script's statement that changes the document answers the remade figure's error once.
  QString errors;
  c->executeStatement(QStringLiteral("zrcall(%1, 'bump');").arg(v->instanceId()), &errors);
  EXPECT_EQ(errors.count(error), 1) << errors.toStdString();
  EXPECT_EQ(count(error), 3) << console().toStdString();
}

// Quit, from the command window or a figure window, Ctrl+Q in any window of the shell, closing the
// command window and typing quit end the application as zr-desktop runs it while figure windows
// are open: its event loop ends with status 0, and the shutdown runs the documents' terminate
// handlers and stores the history and the settings.
TEST_F(FigureWindowsTest, QuitEndsTheApplicationWithFigureWindowsOpen) {
  enum Way {
    CommandWindowItem,
    FigureWindowItem,
    ClosingTheCommandWindow,
    Typed,
    KeyInTheCommandWindow,
    KeyInAFigureWindow,
    KeyInTheHelpWindow,
    KeyInAnInformationSheet,
    KeyInThePreferences,
    KeyInTheCodeFragments,
  };
  for (Way way : {CommandWindowItem, FigureWindowItem, ClosingTheCommandWindow, Typed, KeyInTheCommandWindow,
                  KeyInAFigureWindow, KeyInTheHelpWindow, KeyInAnInformationSheet, KeyInThePreferences,
                  KeyInTheCodeFragments}) {
    if (!c) SetUp();
    c->attachTo(qApp);
    enter(QStringLiteral("plot(1:3)"));
    FigureView *v = open();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(c->figures()->mainFigureWindow(), nullptr);
    // Ctrl+Q typed in a window, made the active one.
    const auto quitKey = [way](QWidget *window) {
      window->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << way;
      QWidget *focus = window->focusWidget();
      QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Q, Qt::ControlModifier);
    };
    switch (way) {
    case CommandWindowItem: c->window()->findChild<QAction *>(QStringLiteral("quit"))->trigger(); break;
    case FigureWindowItem: fileMenuItem(windowOf(v), QStringLiteral("quit"))->trigger(); break;
    case ClosingTheCommandWindow: c->window()->close(); break;
    case Typed: // as enter(), but the application's loop must see the request
      c->commandWindow()->setCommand(QStringLiteral("quit"));
      QTest::keyClick(c->commandWindow(), Qt::Key_Return);
      break;
    case KeyInTheCommandWindow: quitKey(c->window()); break;
    case KeyInAFigureWindow: quitKey(windowOf(v)); break;
    case KeyInTheHelpWindow: {
      c->window()->openDoc();
      QWidget *help = c->window()->findChild<QWidget *>(QStringLiteral("helpWindow"));
      ASSERT_NE(help, nullptr);
      quitKey(help);
      break;
    }
    case KeyInAnInformationSheet:
      windowOf(v)->showZRFileInfo(0);
      ASSERT_TRUE(windowOf(v)->infoSheet()->isVisible());
      quitKey(windowOf(v)->infoSheet());
      break;
    case KeyInThePreferences:
      c->showPreferencePanel();
      quitKey(c->preferencesWindow());
      break;
    case KeyInTheCodeFragments:
      c->showCodeFragmentsWindow();
      quitKey(c->fragmentBrowser());
      break;
    }
    EXPECT_EQ(runApplication(), 0) << way;
    EXPECT_FALSE(c->window()->isVisible()) << way;
    // (After `quit` nothing more is shown, the handler's line included.)
    if (way != Typed) {
      EXPECT_TRUE(console().contains(QStringLiteral("terminated 3.0"))) << way;
    }
    QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
    EXPECT_TRUE(settings.value(QStringLiteral("History")).toByteArray().contains("plot(1:3)")) << way;
    EXPECT_TRUE(settings.contains(QStringLiteral("FormatType"))) << way;
    c.reset();
  }
}

// Quit (Ctrl+Q) while code runs stops the code, and while a figure is drawn stops the drawing,
// then ends the application as before: status 0, the history and the settings stored.
TEST_F(FigureWindowsTest, QuitStopsRunningCodeAndADrawingFirst) {
  enum Way { DuringALoop, DuringADrawing };
  for (Way way : {DuringALoop, DuringADrawing}) {
    if (!c) SetUp();
    c->attachTo(qApp);
    enter(QStringLiteral("mesh(rand(30))"));
    FigureView *v = c->figures()->mainFigureWindow()->figView();
    settle();
    CommandWindow *text = c->commandWindow();
    // Ctrl+Q typed in the command window.
    const auto quitKey = [text] { QTest::keyClick(text, Qt::Key_Q, Qt::ControlModifier); };
    bool escaped = false; // the loop had to be stopped otherwise: Quit did not stop it
    QTimer escape;
    escape.setSingleShot(true);
    QObject::connect(&escape, &QTimer::timeout, text, [&escaped, text] {
      escaped = true;
      QTest::keyClick(text, Qt::Key_Escape);
    });
    QTimer::singleShot(0, text, [&, way] {
      if (way == DuringALoop) {
        QTimer::singleShot(300, text, quitKey);
        escape.start(5000);
        text->setCommand(QStringLiteral("x = 0; while true, x = x + 1; end"));
        QTest::keyClick(text, Qt::Key_Return);
        return;
      }
      v->refresh();
      QTimer::singleShot(0, text, quitKey); // comes while the figure is drawn
      QTest::qSleep(250); // past the interval at which a drawing looks at the events
      EXPECT_FALSE(v->renderImage());
    });
    EXPECT_EQ(runApplication(), 0) << way;
    EXPECT_FALSE(escaped) << way;
    EXPECT_FALSE(c->window()->isVisible()) << way;
    QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
    EXPECT_TRUE(settings.value(QStringLiteral("History")).toByteArray().contains("mesh(rand(30))")) << way;
    EXPECT_TRUE(settings.contains(QStringLiteral("FormatType"))) << way;
    c.reset();
  }
}

// Closing the command window while a figure is drawn (outside running code) stops the drawing,
// then ends the application.
TEST_F(FigureWindowsTest, ClosingTheCommandWindowWhileAFigureIsDrawnEndsTheApplication) {
  c->attachTo(qApp);
  enter(QStringLiteral("mesh(rand(30))"));
  FigureView *v = c->figures()->mainFigureWindow()->figView();
  settle();
  QTimer::singleShot(0, v, [this, v] {
    v->refresh();
    // The close comes while the figure is drawn: the drawing's first look at the events reads it.
    QCoreApplication::postEvent(c->window(), new QCloseEvent);
    QTest::qSleep(250); // past the interval at which a drawing looks at the events
    EXPECT_FALSE(v->renderImage());
  });
  EXPECT_EQ(runApplication(), 0);
  EXPECT_TRUE(v->drawingStopped());
  EXPECT_FALSE(c->window()->isVisible());
}

TEST_F(FigureWindowsTest, APressWhoseReleaseIsLostIsEnded) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  const double *d = record(v->instanceId(), ZRRecSlider);
  ASSERT_NE(d, nullptr);
  QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, QPoint(static_cast<int>((d[3] + d[4]) / 2), static_cast<int>((d[5] + d[6]) / 2)));
  EXPECT_TRUE(v->pressInProgress());
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(v, &deactivate);
  EXPECT_FALSE(v->pressInProgress());
  EXPECT_EQ(c->engine()->zr()->gestureSubplot, -1);
  QTest::mouseRelease(v, Qt::LeftButton); // the test's own record of the button
  // The window going away during a drag ends the press too.
  QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, QPoint(static_cast<int>((d[3] + d[4]) / 2), static_cast<int>((d[5] + d[6]) / 2)));
  EXPECT_TRUE(v->pressInProgress());
  windowOf(v)->hide();
  EXPECT_FALSE(v->pressInProgress());
  EXPECT_EQ(c->engine()->zr()->gestureSubplot, -1);
  QTest::mouseRelease(v, Qt::LeftButton);
}

// Keys and clicks in a figure while a command runs wait for its end, then reach the document.
TEST_F(FigureWindowsTest, FigureInputWaitsWhileCodeRuns) {
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  QTimer::singleShot(300, [&] {
    EXPECT_GT(c->engine()->busy(), 0);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_K);
    QTest::keyClick(c->commandWindow(), Qt::Key_Escape);
  });
  enter(QStringLiteral("while true, end"));
  const qsizetype halted = console().indexOf(QStringLiteral("halted"), 0, Qt::CaseInsensitive);
  const qsizetype key = console().indexOf(QStringLiteral("key 107"));
  EXPECT_GT(halted, 0);
  EXPECT_GT(key, halted) << console().right(200).toStdString();
}

// The window drawn last goes; its drawing record with it: the next plot draws with none of it.
TEST_F(FigureWindowsTest, AClosedWindowLeavesNoRecordBehind) {
  enter(QStringLiteral("plot(1:10)"));
  FigureView *v = open();
  ASSERT_NE(v, nullptr);
  void *gone = v->drawUserData();
  {
    EngineWrapper::DrawScope scope(c->engine(), v->drawCallbacks(), gone);
    windowOf(v)->close();
    settle();
    EXPECT_NE(c->engine()->zr()->drawUserData, gone);
  }
  EXPECT_NE(c->engine()->zr()->drawUserData, gone);
  enter(QStringLiteral("plot(1:5); xlabel('x')"));
  QTest::keyClick(c->figures()->mainFigureWindow()->figView(), Qt::Key_K);
  shot(c->figures()->mainFigureWindow()->figView());
  EXPECT_EQ(console().count(QStringLiteral("rror")), 0) << console().toStdString();
}

} // namespace
