// The figure windows (see the header): making them, placing them, the figures shown after
// commands and by drawnow, the interaction mode of all figures, the figure preferences, and
// terminating every document at the end.
#include "shell/ui/figure_window_manager.h"

#include <QScreen>

#include <algorithm>

#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/ui.h"

namespace {

void showWindow(QWidget *w) {
  if (!w->isVisible()) w->show();
  w->raise();
}

// A new figure window goes beside the command window, each one a step further, as far as the
// screen allows (a window manager may place it otherwise).
void placeBeside(QWidget *commandWindow, QWidget *w, int n) {
  constexpr int kGap = 10, kStep = 28;
  const QRect anchor = commandWindow->frameGeometry();
  QPoint at(anchor.right() + kGap + kStep * n, anchor.top() + kStep * n);
  if (const QScreen *screen = commandWindow->screen()) {
    const QRect room = screen->availableGeometry();
    at.setX(std::max(room.left(), std::min(at.x(), room.right() - w->width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() - w->height())));
  }
  w->move(at);
}

} // namespace

FigureWindowManager::FigureWindowManager(Controller *controller) : controller_(controller) {}

FigureWindowManager::~FigureWindowManager() = default;

const ZRDrawCallbacks *FigureWindowManager::consoleCallbacks() const {
  return main_ ? main_->figView()->drawCallbacks() : nullptr;
}

void *FigureWindowManager::consoleUserData() const { return main_ ? main_->figView()->drawUserData() : nullptr; }

QList<FigureWindow *> FigureWindowManager::figureWindows() const {
  QList<FigureWindow *> windows;
  for (FigureView *v : FigureView::arrayOfViews())
    if (FigureWindow *w = qobject_cast<FigureWindow *>(v->window())) windows.append(w);
  return windows;
}

void FigureWindowManager::applyViewPrefs(FigureView *v) const {
  const Preferences &prefs = controller_->preferences();
  v->setThickLines(prefs.thickLines);
  v->setDefaultFont(prefs.figFont.set ? prefs.figFont.name : QString(), prefs.figFont.size);
}

void FigureWindowManager::setUp(FigureWindow *w, int placeIndex) {
  placeBeside(controller_->window(), w, placeIndex);
  applyViewPrefs(w->figView());
  w->setInstanceElements();
}

FigureWindow *FigureWindowManager::createFigWindow() {
  if (main_) return main_.get();
  main_ = std::make_unique<FigureWindow>(controller_, 0);
  setUp(main_.get(), 0);
  return main_.get();
}

FigureWindow *FigureWindowManager::makeDocumentWindow(int32_t id, const QString &path, bool dataFile) {
  int documents = 0;
  for (FigureWindow *other : figureWindows()) documents += other->isMainFigureWindow() ? 0 : 1;
  FigureWindow *w = documents_.emplace_back(std::make_unique<FigureWindow>(controller_, id)).get();
  connect(w, &FigureWindow::discarded, this, [this, w] { discard(w); });
  FigureView *v = w->figView();
  if (dataFile) v->setZRDPath(path);
  else v->setZRPath(path);
  setUp(w, 1 + documents); // the main figure window's place is the first
  w->show();
  return w;
}

void FigureWindowManager::discard(FigureWindow *w) {
  const auto it = std::find_if(documents_.begin(), documents_.end(), [w](const auto &d) { return d.get() == w; });
  if (it == documents_.end()) return;
  closing_.push_back(std::move(*it));
  documents_.erase(it);
  // The window goes as a widget deleted on close does, once control is back in the event loop:
  // when a token given to the deferred deletion goes. Windows still closing go with the manager.
  QObject *token = new QObject(this);
  connect(token, &QObject::destroyed, this, [this, w] {
    std::erase_if(closing_, [w](const std::unique_ptr<FigureWindow> &c) { return c.get() == w; });
  });
  token->deleteLater();
}

void FigureWindowManager::showFigureWindow() {
  if (!main_) return;
  showWindow(main_.get());
  main_->activateWindow();
}

void FigureWindowManager::repaintAllFigures() {
  for (FigureView *v : FigureView::arrayOfViews()) v->refresh();
}

void FigureWindowManager::setAction(int32_t mode) {
  if (mode < 1 || mode > 5) return;
  EngineDocuments *docs = controller_->documents();
  docs->setAction(mode);
  updateActionState(docs->action());
  repaintAllFigures();
}

void FigureWindowManager::updateActionState(int32_t mode) {
  for (FigureWindow *w : figureWindows()) w->updateActionState(mode);
}

void FigureWindowManager::terminateAllFigures() {
  for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->terminate();
}

void FigureWindowManager::applyFigurePrefs() {
  controller_->engine()->setInteractivityHilight(controller_->preferences().figHilight);
  for (FigureView *v : FigureView::arrayOfViews()) applyViewPrefs(v);
}

// ---- Figures after commands ------------------------------------------------------------------

void FigureWindowManager::postProcessCommand(int32_t status) {
  // A shell that ends draws nothing more.
  if (status == 0 || !controller_->engine()->started() || controller_->quitAsked()) return;
  FigureView *current = FigureView::viewByInstanceId(controller_->documents()->currentFigure());
  FigureWindow *w = current != nullptr ? qobject_cast<FigureWindow *>(current->window()) : main_.get();
  // A command that drew shows its figure (the main figure window made when needed), without
  // taking the keyboard from the command window.
  if (w == nullptr && status == ZRRedraw) w = createFigWindow();
  if (w == nullptr) return;
  if (status == ZRRedraw) showWindow(w);
  // Only a command that drew changed the figure: it is drawn now, once. After a failure the
  // figure is as it was, and the window shows at once what was drawn.
  w->figView()->displayNow(status == ZRRedraw);
}

void FigureWindowManager::redrawIfNeeded() {
  if (!controller_->engine()->started() || controller_->quitAsked()) return;
  if (!main_ && controller_->documents()->shouldMakeSubplots(0)) showWindow(createFigWindow());
  for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->redrawIfNeeded();
}

void FigureWindowManager::drawnow() {
  if (!controller_->engine()->started()) return;
  FigureWindow *w = createFigWindow();
  showWindow(w);
  w->figView()->ensureLayout();
  w->figView()->displayNow(true);
}
