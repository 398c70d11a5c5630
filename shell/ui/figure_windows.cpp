// Documents and figure windows in the controller: opening documents (files, the Open panel with
// its Examples and Library buttons, the example), reloading them into the same instance id, the main figure window of the console's
// figure, the figures shown after commands and by drawnow, the interaction mode of all figures,
// the figure preferences, and terminating every document at the end.
//
// Kept true: a reload runs the new document's code under the sandbox mode of the old one, from
// loading on; the default sandbox mode comes back afterwards.
#include <QFileInfo>
#include <QMainWindow>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>

#include "shell/ui/command_window.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/input_queue.h"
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

const ZRDrawCallbacks *Controller::consoleCallbacks() const {
  return mainFigWindow_ ? mainFigWindow_->figView()->drawCallbacks() : nullptr;
}

void *Controller::consoleUserData() const {
  return mainFigWindow_ ? mainFigWindow_->figView()->drawUserData() : nullptr;
}

FigureWindow *Controller::mainFigureWindow() const { return mainFigWindow_.data(); }

QList<FigureWindow *> Controller::figureWindows() const {
  QList<FigureWindow *> windows;
  for (FigureView *v : FigureView::arrayOfViews())
    if (FigureWindow *w = qobject_cast<FigureWindow *>(v->window())) windows.append(w);
  return windows;
}

FigureWindow *Controller::createFigWindow() {
  if (mainFigWindow_) return mainFigWindow_;
  FigureWindow *w = new FigureWindow(this, 0);
  mainFigWindow_ = w;
  placeBeside(window_, w, 0);
  figureWindows_.append(w);
  FigureView *v = w->figView();
  v->setThickLines(prefs_.thickLines);
  v->setDefaultFont(prefs_.figFont.set ? prefs_.figFont.name : QString(), prefs_.figFont.size);
  w->setInstanceElements();
  return w;
}

FigureWindow *Controller::makeDocumentWindow(int32_t id, const QString &path, bool dataFile) {
  int documents = 0;
  for (FigureWindow *other : figureWindows()) documents += other->isMainFigureWindow() ? 0 : 1;
  FigureWindow *w = new FigureWindow(this, id);
  placeBeside(window_, w, 1 + documents); // the main figure window's place is the first
  figureWindows_.append(w);
  FigureView *v = w->figView();
  if (dataFile) v->setZRDPath(path);
  else v->setZRPath(path);
  v->setThickLines(prefs_.thickLines);
  v->setDefaultFont(prefs_.figFont.set ? prefs_.figFont.name : QString(), prefs_.figFont.size);
  w->setInstanceElements();
  w->show();
  return w;
}

int32_t Controller::openFile(const QString &path) {
  if (!engine_.started()) return -1;
  // Noted before it is read, so that a document that does not load yet is at hand once mended.
  if (QFileInfo(path).isFile()) noteRecentDocument(path);
  int32_t id = -1;
  bool newFigure = false, dataFile = false;
  QString why;
  const int32_t rc = docs_.readZRFile(&id, path, &newFigure, &dataFile, &why);
  afterEngineCall();
  if (rc != 0) {
    if (rc != ZRHandlerBusy) {
      // The engine's message, or why the file could not be read, shown as it is.
      const QString message = why.isEmpty() ? docs_.errorMsg(rc) : why;
      panels_->alert(QStringLiteral("Cannot load file %1").arg(QFileInfo(path).fileName()), message);
    }
    return -1;
  }
  // A library of functions has no figure to show.
  if (newFigure && id >= 0) makeDocumentWindow(id, path, dataFile);
  return id;
}

void Controller::open() {
  if (!engine_.started()) return;
  const QList<PanelPlace> places{{QStringLiteral("Examples"), ShellResourcePath(QStringLiteral("examples"))},
                                 {QStringLiteral("Library"), ShellResourcePath(QStringLiteral("lib"))}};
  const QString path = panels_->openDocument(QStringLiteral("Open"), places);
  if (!path.isEmpty()) openPath(path);
}

void Controller::openDemo() {
  if (!engine_.started()) return;
  int32_t id = -1;
  bool newFigure = false;
  const int32_t rc = docs_.loadZRDemo(&id, &newFigure);
  if (rc != 0 && rc != ZRHandlerBusy && id < 0) {
    panels_->alert(QStringLiteral("Cannot load file Example"), docs_.errorMsg(rc));
    return;
  }
  if (newFigure && id >= 0) makeDocumentWindow(id, QString(), false);
}

int32_t Controller::replaceDocument(int32_t *id, const std::function<int32_t(int32_t *newId)> &load) {
  const bool sandboxed = docs_.sandbox(*id);
  // The new document is read, and its code compiled, under the old one's sandbox mode.
  const bool defaultMode = docs_.defaultSandboxMode();
  docs_.setDefaultSandboxMode(sandboxed);
  int32_t newId = -1;
  const int32_t rc = load(&newId);
  docs_.setDefaultSandboxMode(defaultMode);
  if (rc != 0) return rc;
  if (newId < 0) return ZRNoInstance; // a library of functions: the document stays
  docs_.terminateZRFile(*id);
  *id = docs_.changeZRFileId(newId, *id);
  docs_.setSandbox(*id, sandboxed);
  return 0;
}

int32_t Controller::reloadZRFile(int32_t *id, const QString &path) {
  return replaceDocument(id, [&](int32_t *newId) {
    bool newFigure = false, dataFile = false;
    QString why;
    return docs_.readZRFile(newId, path, &newFigure, &dataFile, &why);
  });
}

int32_t Controller::reloadZRFile(int32_t *id) {
  FigureView *v = FigureView::viewByInstanceId(*id);
  if (v == nullptr) return ZRNoInstance;
  const QString path = !v->zrdPath().isEmpty() ? v->zrdPath() : v->zrPath();
  if (path.isEmpty()) return ZRNoInstance;
  return reloadZRFile(id, path);
}

int32_t Controller::reloadZRSource(int32_t *id, const QString &source) {
  return replaceDocument(id, [&](int32_t *newId) {
    bool newFigure = false, dataFile = false;
    return docs_.readZRFile(newId, QStringLiteral("Untitled"), QString(), source.toUtf8(), &newFigure, &dataFile);
  });
}

void Controller::showCommandWindow() {
  showWindow(window_);
  window_->activateWindow();
}

void Controller::showFigureWindow() {
  if (!mainFigWindow_) return;
  showWindow(mainFigWindow_);
  mainFigWindow_->activateWindow();
}

void Controller::showPageSetup() {
  QPageSetupDialog(printer(), window_).exec();
}

QPrinter *Controller::printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>();
  return printer_.get();
}

void Controller::repaintAllFigures() {
  for (FigureView *v : FigureView::arrayOfViews()) v->refresh();
}

void Controller::setAction(int32_t mode) {
  if (mode < 1 || mode > 5) return;
  docs_.setAction(mode);
  updateActionState(docs_.action());
  repaintAllFigures();
}

void Controller::updateActionState(int32_t mode) {
  for (FigureWindow *w : figureWindows()) w->updateActionState(mode);
}

bool Controller::hasZRFileInfo(int32_t id) { return docs_.hasZRFileInfo(id); }

void Controller::terminateAllFigures() {
  for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->terminate();
}

void Controller::applyFigurePrefs() {
  engine_.setInteractivityHilight(prefs_.figHilight);
  for (FigureView *v : FigureView::arrayOfViews()) {
    v->setThickLines(prefs_.thickLines);
    v->setDefaultFont(prefs_.figFont.set ? prefs_.figFont.name : QString(), prefs_.figFont.size);
  }
}

// ---- Figures after commands ------------------------------------------------------------------

void Controller::postProcessCommand(int32_t status) {
  if (status == 0 || !engine_.started()) return;
  FigureView *current = FigureView::viewByInstanceId(docs_.currentFigure());
  FigureWindow *w = current != nullptr ? qobject_cast<FigureWindow *>(current->window()) : mainFigWindow_.data();
  // A command that drew shows its figure (the main figure window made when needed), without
  // taking the keyboard from the command window.
  if (w == nullptr && status == ZRRedraw) w = createFigWindow();
  if (w == nullptr) return;
  if (status == ZRRedraw) showWindow(w);
  w->figView()->displayNow();
}

void Controller::redrawIfNeeded() {
  if (!engine_.started()) return;
  if (!mainFigWindow_ && docs_.shouldMakeSubplots(0)) showWindow(createFigWindow());
  for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->redrawIfNeeded();
}

void Controller::drawnow() {
  if (!engine_.started()) return;
  FigureWindow *w = mainFigWindow_ ? mainFigWindow_.data() : createFigWindow();
  showWindow(w);
  w->figView()->ensureLayout();
  w->figView()->displayNow();
}

void Controller::engineFree() {
  // Called as the last engine call ends: the work waits for the event loop.
  if (engineFreeScheduled_) return;
  bool pending = inputQueue_ != nullptr && inputQueue_->held() > 0;
  for (FigureView *v : FigureView::arrayOfViews()) pending = pending || v->layoutPending() || v->renderWanted();
  if (!pending) return;
  engineFreeScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        engineFreeScheduled_ = false;
        if (engine_.busy() > 0) return;
        if (inputQueue_ != nullptr) inputQueue_->deliver();
        for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->ensureLayout();
        for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->renderIfWanted();
      },
      Qt::QueuedConnection);
}
