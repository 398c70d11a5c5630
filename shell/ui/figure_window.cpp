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
#include "shell/ui/input_queue.h"
#include "shell/ui/ui.h"

namespace {

// One of the engine's interaction modes. Its number is stored as the action's data, checked
// against it in modeAction and updateActionState, and passed to the manager's setAction; label and
// tip are translated when the Figure menu is built.
struct ModeItem {
  int32_t mode;
  const char *label;
  const char *tip;
};
// The interaction modes of the document engine, by number.
constexpr ModeItem kModes[] = {
    {1, QT_TRANSLATE_NOOP("FigureWindow", "Manipulate"),
     QT_TRANSLATE_NOOP("FigureWindow", "Manipulate the figure's elements")},
    {2, QT_TRANSLATE_NOOP("FigureWindow", "Zoom"),
     QT_TRANSLATE_NOOP("FigureWindow", "Zoom into a dragged rectangle (Shift: zoom out)")},
    {3, QT_TRANSLATE_NOOP("FigureWindow", "Zoom X"),
     QT_TRANSLATE_NOOP("FigureWindow", "Zoom along the x axis (Shift: zoom out)")},
    {4, QT_TRANSLATE_NOOP("FigureWindow", "Drag"),
     QT_TRANSLATE_NOOP("FigureWindow", "Drag the scale (Shift: along the x axis)")},
    {5, QT_TRANSLATE_NOOP("FigureWindow", "Select"),
     QT_TRANSLATE_NOOP("FigureWindow", "Select, move and resize subplots")},
};

// Layout items: a grid of rows × columns is tag 10 · rows + columns.
constexpr int32_t kGridLayouts[] = {11, 12, 21, 22, 23, 24, 32, 33, 34, 44};

// The Options menu's items of one kind: the engine's number of the option, its label.
struct OptionItem {
  // The engine's number of the option. It is passed to the view's toggle slot when chosen and kept
  // as the Choice's tag for the state query when the Options menu opens.
  int32_t kind;
  const char *label;
};
// The array order is the menu order, so the numbers are not sorted: 1 and 4 (X), then 2 and 5 (Y).
constexpr OptionItem kScaleOptions[] = {
    {1, QT_TRANSLATE_NOOP("FigureWindow", "X Logarithmic")},
    {4, QT_TRANSLATE_NOOP("FigureWindow", "X in dB")},
    {2, QT_TRANSLATE_NOOP("FigureWindow", "Y Logarithmic")},
    {5, QT_TRANSLATE_NOOP("FigureWindow", "Y in dB")},
};
// Axis and control grids both go through toggleGrid into grids_, so their numbers share one range:
// 4–6 here, 1–3 for the control grids.
constexpr OptionItem kAxisGrids[] = {
    {4, QT_TRANSLATE_NOOP("FigureWindow", "X Grid")},
    {5, QT_TRANSLATE_NOOP("FigureWindow", "Y Grid")},
    {6, QT_TRANSLATE_NOOP("FigureWindow", "Z Grid")},
};
constexpr OptionItem kControlGrids[] = {
    {1, QT_TRANSLATE_NOOP("FigureWindow", "No Control Grid")},
    {2, QT_TRANSLATE_NOOP("FigureWindow", "Control Grid")},
    {3, QT_TRANSLATE_NOOP("FigureWindow", "Full Control Grid")},
};
constexpr OptionItem kFigureOptions[] = {
    {1, QT_TRANSLATE_NOOP("FigureWindow", "Frame")},
    {2, QT_TRANSLATE_NOOP("FigureWindow", "Labels")},
    {3, QT_TRANSLATE_NOOP("FigureWindow", "Legend")},
    {4, QT_TRANSLATE_NOOP("FigureWindow", "Margins")},
};
constexpr OptionItem kCameraOptions[] = {
    {1, QT_TRANSLATE_NOOP("FigureWindow", "Perspective")},
    {2, QT_TRANSLATE_NOOP("FigureWindow", "Automatic Target")},
    {3, QT_TRANSLATE_NOOP("FigureWindow", "Automatic View Point")},
    {4, QT_TRANSLATE_NOOP("FigureWindow", "Automatic Up Vector")},
};

} // namespace

// Draws a 24×18 picture of a layout tag. At 100 and above it shows two overlapping subplots with a
// straight spring for exactly 100 and a zigzag for any other tag. Below 100 the frame is split
// into rows and columns from the tag's two digits.
QIcon LayoutIcon(int32_t tag) {
  constexpr int kWidth = 24, kHeight = 18;
  QPixmap pixmap(kWidth, kHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::black, 1));
  // The half-pixel offsets keep the 1-pixel pen's lines on pixel centres, so the frame fills the
  // 24×18 picture edge to edge.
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
  // Tag 23 gives 2 rows and 3 columns: one line at y = 0.5 + 17/2 = 9, and lines at x ≈ 8.17 and
  // 15.83. Tag 11 draws no lines, only the frame.
  const int rows = tag / 10, columns = tag % 10;
  for (int r = 1; r < rows; ++r) p.drawLine(QPointF(0.5, 0.5 + r * (kHeight - 1.0) / rows), QPointF(kWidth - 0.5, 0.5 + r * (kHeight - 1.0) / rows));
  for (int c = 1; c < columns; ++c) p.drawLine(QPointF(0.5 + c * (kWidth - 1.0) / columns, 0.5), QPointF(0.5 + c * (kWidth - 1.0) / columns, kHeight - 0.5));
  return QIcon(pixmap);
}

// Instance 0 makes the main window, which closing only hides. The order matters: the status bar's
// label and bar exist before the view is given them. buildMenus makes modes_ before buildToolbar
// adds its actions. The Window menu is named before buildInfoItems looks it up. selectAll_ exists
// before setMenus takes it as the anchor.
FigureWindow::FigureWindow(Controller *controller, int32_t instanceId) : controller_(controller) {
  main_ = instanceId == 0;
  setObjectName(main_ ? QStringLiteral("mainFigWindow") : QStringLiteral("figWindow"));
  setWindowTitle(main_ ? tr("Figure") : tr("Document"));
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
  // Found by the object name that buildWindowMenu gives; findChild returns null if no menu carries
  // it.
  buildInfoItems(menuBar()->findChild<QMenu *>(QStringLiteral("windowMenu")));
  // The document's edit entries go before Select All.
  view_->setMenus(menuBar(), editMenu_, selectAll_);
  connect(view_, &FigureView::undoStateChanged, this, &FigureWindow::updateUndoActions);
  resize(560, 460);
  updateActionState(controller_->documents()->action());
}

// closeEvent calls prepareDiscard as well for windows other than the main one, so for those it
// runs twice.
FigureWindow::~FigureWindow() {
  // The view terminates its instance when it goes (prepareDiscard); a window closed by the user
  // did that already.
  view_->prepareDiscard();
}

int32_t FigureWindow::instanceId() const { return view_->instanceId(); }

EngineDocuments *FigureWindow::documents() const { return controller_->documents(); }

// The order fixes the menu bar indexes that addInstanceMenus relies on (File, Edit, Figure at
// 0–2).
void FigureWindow::buildMenus() {
  buildFileMenu();
  buildEditMenu();
  buildFigureMenu();
  buildWindowMenu();
}

void FigureWindow::buildFileMenu() {
  QMenu *file = menuBar()->addMenu(tr("&File"));
  controller_->opener()->addOpenActions(file);
  // Closing while the figure is drawn stops the drawing (the close itself waits for the engine).
  ActWhileBusy(file->addAction(tr("Close"), QKeySequence::Close, this, &QWidget::close));
  file->addSeparator();
  // These six items are enabled or disabled by updateFileMenu each time the menu opens, so they
  // are kept as members.
  save_ = file->addAction(tr("Save"), QKeySequence::Save, view_, &FigureView::saveDocument);
  saveDataAs_ = file->addAction(tr("Save Data As..."), QKeySequence(QStringLiteral("Ctrl+Shift+S")), view_,
                                &FigureView::saveDocumentAs);
  saveDocumentAs_ = file->addAction(tr("Save Document As..."), view_, &FigureView::saveDocumentAsZRFile);
  reload_ = file->addAction(tr("Reload"), view_, &FigureView::reload);
  reset_ = file->addAction(tr("Reset"), view_, &FigureView::resetZRFile);
  dump_ = file->addAction(tr("Dump Variables"), view_, &FigureView::dumpZRFile);
  file->addSeparator();
  file->addAction(tr("Page Setup..."), controller_, &Controller::showPageSetup);
  file->addAction(tr("Print..."), QKeySequence::Print, view_, &FigureView::print);
  file->addSeparator();
  file->addAction(controller_->window()->quitAction()); // the application's Quit
  connect(file, &QMenu::aboutToShow, this, &FigureWindow::updateFileMenu);
}

void FigureWindow::buildEditMenu() {
  editMenu_ = menuBar()->addMenu(tr("&Edit"));
  undo_ = editMenu_->addAction(tr("Undo"), QKeySequence::Undo, view_, &FigureView::undo);
  undo_->setObjectName(QStringLiteral("undo"));
  redo_ = editMenu_->addAction(tr("Redo"), QKeySequence::Redo, view_, &FigureView::redo);
  redo_->setObjectName(QStringLiteral("redo"));
  editMenu_->addSeparator();
  editMenu_->addAction(tr("Copy"), QKeySequence::Copy, view_, &FigureView::copy)->setObjectName(QStringLiteral("copy"));
  selectAll_ = editMenu_->addAction(tr("Select All"), QKeySequence::SelectAll, view_, &FigureView::selectAllSubPlots);
  connect(editMenu_, &QMenu::aboutToShow, this, &FigureWindow::updateEditMenu);
}

void FigureWindow::buildFigureMenu() {
  QMenu *figure = menuBar()->addMenu(tr("F&igure"));
  FigureWindowManager *figures = controller_->figures();
  // One exclusive group holds all the mode actions; the toolbar shows the same actions, so menu
  // and toolbar always agree on the checked mode.
  modes_ = new QActionGroup(this);
  modes_->setExclusive(true);
  for (const ModeItem &m : kModes) {
    QAction *a = figure->addAction(tr(m.label));
    a->setObjectName(QStringLiteral("mode%1").arg(m.mode));
    a->setToolTip(tr(m.tip));
    a->setCheckable(true);
    a->setData(m.mode);
    modes_->addAction(a);
    const int32_t mode = m.mode;
    // A choice goes to the window manager, not to this view. The check marks are set by
    // updateActionState, first with the documents' current action at the end of the constructor.
    connect(a, &QAction::triggered, figures, [figures, mode] { figures->setAction(mode); });
  }
  figure->addSeparator();
  figure->addMenu(layoutMenu(figure));
  figure->addMenu(optionsMenu(figure));
  // The plain text is kept beside the action so that showState can add the mixed mark to it each
  // time without stacking marks from earlier openings.
  lockScales_.text = tr("Lock Scales");
  lockScales_.action = figure->addAction(lockScales_.text, view_, &FigureView::toggleLockedScale);
  idleProcessing_.text = tr("Idle Processing");
  idleProcessing_.action = figure->addAction(idleProcessing_.text, view_, &FigureView::toggleIdleProcessing);
  connect(figure, &QMenu::aboutToShow, this, &FigureWindow::updateFigureMenu);
}

QMenu *FigureWindow::layoutMenu(QWidget *parent) {
  QMenu *menu = new QMenu(tr("Layout"), parent);
  auto add = [this, menu](int32_t tag, const QString &text) {
    QAction *a = menu->addAction(text);
    a->setIcon(LayoutIcon(tag));
    connect(a, &QAction::triggered, view_, [v = view_, tag] { v->setSubPlotLayout(tag); });
    // layouts_ keeps action, tag and plain text for updateLayoutMenu's checks.
    layouts_.push_back({a, tag, text});
  };
  // Tag 23 is labelled "2 × 3".
  for (int32_t tag : kGridLayouts) add(tag, tr("%1 \u00D7 %2").arg(tag / 10).arg(tag % 10));
  menu->addSeparator();
  add(FigureView::kLayoutFixed, tr("Free, Fixed Springs"));
  add(FigureView::kLayoutProportional, tr("Free, Proportional Springs"));
  connect(menu, &QMenu::aboutToShow, this, &FigureWindow::updateLayoutMenu);
  return menu;
}

QMenu *FigureWindow::optionsMenu(QWidget *parent) {
  QMenu *menu = new QMenu(tr("Options"), parent);
  // The options of one kind, each connected to the view's slot that switches it.
  auto add = [this, menu](const auto &items, void (FigureView::*toggle)(int32_t kind), std::vector<Choice> *into) {
    for (const OptionItem &o : items) {
      const QString text = tr(o.label);
      QAction *a = menu->addAction(text);
      connect(a, &QAction::triggered, view_, [v = view_, toggle, kind = o.kind] { (v->*toggle)(kind); });
      into->push_back({a, o.kind, text});
    }
  };
  add(kScaleOptions, &FigureView::toggleScaleOption, &scaleOptions_);
  menu->addSeparator();
  add(kAxisGrids, &FigureView::toggleGrid, &grids_);
  menu->addSeparator();
  // Control grids share grids_ and toggleGrid with the axis grids; their distinct numbers tell
  // them apart.
  add(kControlGrids, &FigureView::toggleGrid, &grids_);
  menu->addSeparator();
  add(kFigureOptions, &FigureView::toggleFigureOption, &figureOptions_);
  menu->addSeparator();
  add(kCameraOptions, &FigureView::toggleCamProperty, &cameraOptions_);
  connect(menu, &QMenu::aboutToShow, this, &FigureWindow::updateOptionsMenu);
  return menu;
}

void FigureWindow::buildWindowMenu() {
  QMenu *windows = menuBar()->addMenu(tr("&Window"));
  windows->setObjectName(QStringLiteral("windowMenu"));
  controller_->window()->addWindowActions(windows);
}

void FigureWindow::buildToolbar() {
  toolbar_ = addToolBar(tr("Figure"));
  toolbar_->setObjectName(QStringLiteral("figToolbar"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The same QAction objects as in the Figure menu, so checking one updates both places.
  for (QAction *a : modes_->actions()) toolbar_->addAction(a);
}

// Linear search over the five mode actions; null for any number outside 1–5.
QAction *FigureWindow::modeAction(int32_t mode) const {
  for (QAction *a : modes_->actions())
    if (a->data().toInt() == mode) return a;
  return nullptr;
}

// Every action is set explicitly, so a mode changed elsewhere is shown without the user touching
// this window.
void FigureWindow::updateActionState(int32_t mode) {
  for (QAction *a : modes_->actions()) a->setChecked(a->data().toInt() == mode);
}

// A title is applied only when the view has one. addInstanceMenus clears the menus it made earlier
// before adding new ones.
void FigureWindow::setInstanceElements() {
  const QString title = view_->title();
  if (!title.isEmpty()) setWindowTitle(title);
  view_->addInstanceMenus();
  view_->addContextualInstanceMenus();
  updateUndoActions();
  setZRFileInfo();
}

// Always accepted. The info sheet and any write-out stop for every window, main or not, before the
// main window returns, merely hidden.
void FigureWindow::closeEvent(QCloseEvent *event) {
  event->accept();
  if (info_ != nullptr && info_->isVisible()) info_->reject(); // the sheet ends with its window
  view_->stopWritingOut(); // a print or copy of the figure ends with its window
  if (main_) return; // hidden: the console's figure stays
  view_->prepareDiscard();
  Q_EMIT discarded();
}

// ---- The items' states -------------------------------------------------------------------------

namespace {

// A check mark, or the mark of a value that differs among the target subplots.
void showState(QAction *action, const QString &text, bool on, bool mixed) {
  // A mixed value is shown unchecked with two spaces and an en dash after the plain text, e.g.
  // "Lock Scales  –".
  action->setCheckable(true);
  action->setChecked(on && !mixed);
  action->setText(mixed ? text + QStringLiteral("  \u2013") : text);
}

} // namespace

void FigureWindow::updateFileMenu() {
  // Saving needs a file the document came from; the others a document with handlers.
  const bool hasPath = !view_->zrPath().isEmpty() || !view_->zrdPath().isEmpty();
  for (QAction *a : {save_, saveDataAs_, saveDocumentAs_}) a->setEnabled(hasPath);
  const bool interactive = documents()->isInteractive(instanceId());
  for (QAction *a : {reload_, reset_, dump_}) a->setEnabled(interactive);
}

void FigureWindow::updateUndoActions() {
  undo_->setEnabled(documents()->canUndo(instanceId()));
  redo_->setEnabled(documents()->canRedo(instanceId()));
}

void FigureWindow::updateEditMenu() {
  updateUndoActions();
  selectAll_->setEnabled(documents()->canSelectAllSubPlots(instanceId()));
}

void FigureWindow::updateFigureMenu() {
  EngineDocuments *d = documents();
  const int32_t id = instanceId();
  bool mixed = false;
  const bool locked = d->areScalesLocked(id, &mixed);
  showState(lockScales_.action, lockScales_.text, locked, mixed);
  lockScales_.action->setEnabled(d->isLockedScaleEnabled(id));
  showState(idleProcessing_.action, idleProcessing_.text, d->isIdleEnabled(id), false);
  idleProcessing_.action->setEnabled(d->doesIdleHandlerExist(id));
}

void FigureWindow::updateLayoutMenu() {
  EngineDocuments *d = documents();
  const int32_t id = instanceId();
  const bool enabled = d->areSubPlotLayoutCmdEnabled(id);
  bool fixed = false, proportional = false;
  // The free flag decides between the free items and the grids; fixed and proportional say which
  // spring style is on.
  const bool free = d->areSubPlotsFree(id, &fixed, &proportional);
  int32_t rows = 0, columns = 0;
  d->subPlotArray(id, &rows, &columns);
  // With a non-free 2×3 array only "2 × 3" is checked. With free, proportional springs, the item
  // whose tag is at or above kLayoutProportional is checked and every grid item is left unchecked.
  for (const Choice &c : layouts_) {
    bool on = false;
    if (c.tag == FigureView::kLayoutFixed) on = free && fixed;
    else if (c.tag >= FigureView::kLayoutProportional) on = free && proportional;
    else on = !free && rows == c.tag / 10 && columns == c.tag % 10;
    showState(c.action, c.text, on, false);
    c.action->setEnabled(enabled);
  }
}

// One engine query per item through the member pointer. enabled starts true and mixed false, so
// they keep those values if the query leaves them unset.
void FigureWindow::showOptionStates(const std::vector<Choice> &items, ChoiceState state) {
  for (const Choice &c : items) {
    bool enabled = true, mixed = false;
    const bool on = (documents()->*state)(instanceId(), c.tag, &enabled, &mixed);
    showState(c.action, c.text, on, mixed);
    c.action->setEnabled(enabled);
  }
}

void FigureWindow::updateOptionsMenu() {
  showOptionStates(scaleOptions_, &EngineDocuments::scaleOption);
  // grids_ holds both the axis and the control grids, so one query function answers for all six
  // items.
  showOptionStates(grids_, &EngineDocuments::grid);
  showOptionStates(figureOptions_, &EngineDocuments::option);
  showOptionStates(cameraOptions_, &EngineDocuments::camProperty);
}
