// Figure windows: their menus and toolbar, the interaction mode shown in both, the layout
// pictures, and what closing does.
#include "shell/ui/figure_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>

#include "shell/ui/figure_view.h"
#include "shell/ui/info_sheet.h"
#include "shell/ui/ui.h"

namespace {

constexpr const char kEditTagProperty[] = "zrTag";

struct ModeItem {
  int32_t mode;
  const char *label;
  const char *tip;
};
// The interaction modes of the document engine, by number.
constexpr ModeItem kModes[] = {
    {1, "Manipulate", "Manipulate the figure's elements"},
    {2, "Zoom", "Zoom into a dragged rectangle (Shift: zoom out)"},
    {3, "Zoom X", "Zoom along the x axis (Shift: zoom out)"},
    {4, "Drag", "Drag the scale (Shift: along the x axis)"},
    {5, "Select", "Select, move and resize subplots"},
};

// Layout items: a grid of rows × columns is tag 10 · rows + columns.
constexpr int32_t kGridLayouts[] = {11, 12, 21, 22, 23, 24, 32, 33, 34, 44};

struct OptionItem {
  int what; // FigureAction
  int32_t kind;
  const char *label;
};
constexpr OptionItem kOptionItems[] = {
    {static_cast<int>(FigureAction::ScaleOptions), 1, "X Logarithmic"},
    {static_cast<int>(FigureAction::ScaleOptions), 4, "X in dB"},
    {static_cast<int>(FigureAction::ScaleOptions), 2, "Y Logarithmic"},
    {static_cast<int>(FigureAction::ScaleOptions), 5, "Y in dB"},
    {-1, 0, nullptr},
    {static_cast<int>(FigureAction::FigureGrid), 4, "X Grid"},
    {static_cast<int>(FigureAction::FigureGrid), 5, "Y Grid"},
    {static_cast<int>(FigureAction::FigureGrid), 6, "Z Grid"},
    {-1, 0, nullptr},
    {static_cast<int>(FigureAction::FigureGrid), 1, "No Control Grid"},
    {static_cast<int>(FigureAction::FigureGrid), 2, "Control Grid"},
    {static_cast<int>(FigureAction::FigureGrid), 3, "Full Control Grid"},
    {-1, 0, nullptr},
    {static_cast<int>(FigureAction::FigureOptions), 1, "Frame"},
    {static_cast<int>(FigureAction::FigureOptions), 2, "Labels"},
    {static_cast<int>(FigureAction::FigureOptions), 3, "Legend"},
    {static_cast<int>(FigureAction::FigureOptions), 4, "Margins"},
    {-1, 0, nullptr},
    {static_cast<int>(FigureAction::View3dOptions), 1, "Perspective"},
    {static_cast<int>(FigureAction::View3dOptions), 2, "Automatic Target"},
    {static_cast<int>(FigureAction::View3dOptions), 3, "Automatic View Point"},
    {static_cast<int>(FigureAction::View3dOptions), 4, "Automatic Up Vector"},
};

} // namespace

QIcon LayoutIcon(int32_t tag) {
  constexpr int kWidth = 24, kHeight = 18;
  QPixmap pixmap(kWidth, kHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::black, 1));
  const QRectF frame(0.5, 0.5, kWidth - 1, kHeight - 1);
  p.fillRect(frame, Qt::white);
  p.drawRect(frame);
  if (tag >= 100) {
    // Free layouts: two overlapping subplots, with springs drawn fixed (straight) or
    // proportional (zigzag) on the right.
    p.drawRect(QRectF(3.5, 3.5, 10, 7));
    p.drawRect(QRectF(8.5, 7.5, 10, 7));
    if (tag == 100) p.drawLine(QPointF(18.5, 11), QPointF(23, 11));
    else p.drawPolyline(QPolygonF({{18.5, 11}, {19.5, 9}, {20.5, 13}, {21.5, 9}, {23, 11}}));
    return QIcon(pixmap);
  }
  const int rows = tag / 10, columns = tag % 10;
  for (int r = 1; r < rows; ++r) p.drawLine(QPointF(0.5, 0.5 + r * (kHeight - 1.0) / rows), QPointF(kWidth - 0.5, 0.5 + r * (kHeight - 1.0) / rows));
  for (int c = 1; c < columns; ++c) p.drawLine(QPointF(0.5 + c * (kWidth - 1.0) / columns, 0.5), QPointF(0.5 + c * (kWidth - 1.0) / columns, kHeight - 0.5));
  return QIcon(pixmap);
}

FigureWindow::FigureWindow(Controller *controller, int32_t instanceId) : controller_(controller) {
  main_ = instanceId == 0;
  setObjectName(main_ ? QStringLiteral("mainFigWindow") : QStringLiteral("figWindow"));
  setWindowTitle(main_ ? QStringLiteral("Figure") : QStringLiteral("Document"));
  if (!main_) setAttribute(Qt::WA_DeleteOnClose);
  view_ = new FigureView(controller, this);
  view_->setInstanceId(instanceId);
  setCentralWidget(view_);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setTextFormat(Qt::PlainText); // documents write it
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setMaximumWidth(120);
  progress_->setTextVisible(false);
  progress_->hide();
  statusBar()->addWidget(message_, 1);
  statusBar()->addPermanentWidget(progress_);
  view_->setMessageLabel(message_);
  view_->setProgressBar(progress_);
  buildMenus();
  buildToolbar();
  buildInfoItems(menuBar()->findChild<QMenu *>(QStringLiteral("windowMenu")));
  view_->setMenus(menuBar(), editMenu_);
  resize(560, 460);
  updateActionState(controller_->documents()->action());
}

FigureWindow::~FigureWindow() {
  // The view terminates its instance when it goes (prepareDiscard); a window closed by the user
  // did that already.
  view_->prepareDiscard();
}

int32_t FigureWindow::instanceId() const { return view_->instanceId(); }

QAction *FigureWindow::figureItem(QMenu *menu, const QString &text, int what, int32_t tag,
                                  const QKeySequence &shortcut) {
  QAction *a = menu->addAction(text);
  FigureView::setFigureAction(a, static_cast<FigureAction>(what), tag);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  connect(a, &QAction::triggered, view_, [this, a] { view_->perform(a); });
  return a;
}

QMenu *FigureWindow::layoutMenu(QWidget *parent) {
  QMenu *menu = new QMenu(QStringLiteral("Layout"), parent);
  for (int32_t tag : kGridLayouts) {
    QAction *a = figureItem(menu, QStringLiteral("%1 \u00D7 %2").arg(tag / 10).arg(tag % 10),
                            static_cast<int>(FigureAction::FigureLayout), tag);
    a->setIcon(LayoutIcon(tag));
  }
  menu->addSeparator();
  figureItem(menu, QStringLiteral("Free, Fixed Springs"), static_cast<int>(FigureAction::FigureLayout), 100)
      ->setIcon(LayoutIcon(100));
  figureItem(menu, QStringLiteral("Free, Proportional Springs"), static_cast<int>(FigureAction::FigureLayout), 101)
      ->setIcon(LayoutIcon(101));
  connect(menu, &QMenu::aboutToShow, view_, [this, menu] { view_->validateMenu(menu); });
  return menu;
}

QMenu *FigureWindow::optionsMenu(QWidget *parent) {
  QMenu *menu = new QMenu(QStringLiteral("Options"), parent);
  for (const OptionItem &o : kOptionItems) {
    if (o.what < 0) menu->addSeparator();
    else figureItem(menu, QString::fromUtf8(o.label), o.what, o.kind);
  }
  connect(menu, &QMenu::aboutToShow, view_, [this, menu] { view_->validateMenu(menu); });
  return menu;
}

void FigureWindow::buildMenus() {
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("Open..."), QKeySequence::Open, controller_, &Controller::open);
  file->addMenu(controller_->makeRecentMenu(file));
  file->addAction(QStringLiteral("Open Example Document"), controller_, &Controller::openDemo);
  file->addAction(QStringLiteral("Close"), QKeySequence::Close, this, &QWidget::close);
  file->addSeparator();
  figureItem(file, QStringLiteral("Save"), static_cast<int>(FigureAction::Save), 0, QKeySequence::Save);
  figureItem(file, QStringLiteral("Save Data As..."), static_cast<int>(FigureAction::SaveAs), 0,
             QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  figureItem(file, QStringLiteral("Save Document As..."), static_cast<int>(FigureAction::SaveAsZRFile));
  figureItem(file, QStringLiteral("Reload"), static_cast<int>(FigureAction::Reload));
  figureItem(file, QStringLiteral("Reset"), static_cast<int>(FigureAction::Reset));
  figureItem(file, QStringLiteral("Dump Variables"), static_cast<int>(FigureAction::Dump));
  file->addSeparator();
  file->addAction(QStringLiteral("Page Setup..."), controller_, &Controller::showPageSetup);
  file->addAction(QStringLiteral("Print..."), QKeySequence::Print, view_, &FigureView::print);
  file->addSeparator();
  file->addAction(tr("Quit"), QKeySequence::Quit, controller_, &Controller::quit)->setObjectName(QStringLiteral("quit"));
  connect(file, &QMenu::aboutToShow, view_, [this, file] { view_->validateMenu(file); });

  editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
  figureItem(editMenu_, QStringLiteral("Undo"), static_cast<int>(FigureAction::Undo), 0, QKeySequence::Undo)
      ->setObjectName(QStringLiteral("undo"));
  figureItem(editMenu_, QStringLiteral("Redo"), static_cast<int>(FigureAction::Redo), 0, QKeySequence::Redo)
      ->setObjectName(QStringLiteral("redo"));
  editMenu_->addSeparator();
  editMenu_->addAction(QStringLiteral("Copy"), QKeySequence::Copy, view_, &FigureView::copy)
      ->setObjectName(QStringLiteral("copy"));
  // The document's edit entries go before this item.
  figureItem(editMenu_, QStringLiteral("Select All"), static_cast<int>(FigureAction::SelectAll), 0,
             QKeySequence::SelectAll)
      ->setProperty(kEditTagProperty, 2);
  connect(editMenu_, &QMenu::aboutToShow, view_, [this] { view_->validateMenu(editMenu_); });

  QMenu *figure = menuBar()->addMenu(QStringLiteral("F&igure"));
  modes_ = new QActionGroup(this);
  modes_->setExclusive(true);
  for (const ModeItem &m : kModes) {
    QAction *a = figure->addAction(QString::fromUtf8(m.label));
    a->setObjectName(QStringLiteral("mode%1").arg(m.mode));
    a->setToolTip(QString::fromUtf8(m.tip));
    a->setCheckable(true);
    a->setData(m.mode);
    modes_->addAction(a);
    const int32_t mode = m.mode;
    connect(a, &QAction::triggered, controller_, [this, mode] { controller_->setAction(mode); });
  }
  figure->addSeparator();
  figure->addMenu(layoutMenu(figure));
  figure->addMenu(optionsMenu(figure));
  figureItem(figure, QStringLiteral("Lock Scales"), static_cast<int>(FigureAction::LockedScale));
  figureItem(figure, QStringLiteral("Idle Processing"), static_cast<int>(FigureAction::IdleProcessing));
  connect(figure, &QMenu::aboutToShow, view_, [this, figure] { view_->validateMenu(figure); });

  QMenu *windows = menuBar()->addMenu(QStringLiteral("&Window"));
  windows->setObjectName(QStringLiteral("windowMenu"));
  windows->addAction(QStringLiteral("Command Window"), controller_, &Controller::showCommandWindow);
  QAction *figureWindow = windows->addAction(QStringLiteral("Figure Window"), controller_, &Controller::showFigureWindow);
  figureWindow->setObjectName(QStringLiteral("showFigureWindow"));
  // Enabled once the main figure window exists, as in the command window.
  connect(windows, &QMenu::aboutToShow, this,
          [this, figureWindow] { figureWindow->setEnabled(controller_->mainFigureWindow() != nullptr); });
  windows->addAction(QStringLiteral("Code Fragments"), controller_, &Controller::showCodeFragmentsWindow);
}

void FigureWindow::buildToolbar() {
  toolbar_ = addToolBar(QStringLiteral("Figure"));
  toolbar_->setObjectName(QStringLiteral("figToolbar"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (QAction *a : modes_->actions()) toolbar_->addAction(a);
}

QAction *FigureWindow::modeAction(int32_t mode) const {
  for (QAction *a : modes_->actions())
    if (a->data().toInt() == mode) return a;
  return nullptr;
}

void FigureWindow::updateActionState(int32_t mode) {
  for (QAction *a : modes_->actions()) a->setChecked(a->data().toInt() == mode);
}

void FigureWindow::setInstanceElements() {
  const QString title = view_->title();
  if (!title.isEmpty()) setWindowTitle(title);
  view_->addInstanceMenus();
  view_->addContextualInstanceMenus();
  view_->updateUndoItems();
  setZRFileInfo();
}

void FigureWindow::closeEvent(QCloseEvent *event) {
  event->accept();
  if (info_ != nullptr && info_->isVisible()) info_->reject(); // the sheet ends with its window
  if (main_) return; // hidden: the console's figure stays
  view_->prepareDiscard();
}
