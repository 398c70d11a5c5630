// Opening documents and scripts, reloading documents, and File > Open Recent (see the header).
#include "shell/ui/document_opener.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <cstring>

#include "host/command_loop.h"
#include "host/document_mode.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/ui.h"

namespace {

// How a recent document is listed: its path, the home folder written "~", "&" kept literal.
QString menuText(const QString &path) {
  QString shown = QDir::toNativeSeparators(path);
  const QString home = QDir::toNativeSeparators(QDir::homePath());
  if (home.size() > 1 && shown.startsWith(home + QDir::separator())) shown = u'~' + shown.mid(home.size());
  return shown.replace(u'&', QStringLiteral("&&"));
}

} // namespace

DocumentOpener::DocumentOpener(Controller *controller) : controller_(controller) {}

int32_t DocumentOpener::openFile(const QString &path) {
  EngineDocuments *docs = controller_->documents();
  if (!controller_->engine()->started()) return -1;
  // Noted before it is read, so that a document that does not load yet is at hand once mended.
  if (QFileInfo(path).isFile()) noteRecentDocument(path);
  int32_t id = -1;
  bool newFigure = false, dataFile = false;
  QString why;
  const int32_t rc = docs->readZRFile(&id, path, &newFigure, &dataFile, &why);
  controller_->afterEngineCall();
  if (rc != 0) {
    if (rc != ZRHandlerBusy) {
      // The engine's message, or why the file could not be read, shown as it is.
      const QString message = why.isEmpty() ? docs->errorMsg(rc) : why;
      controller_->panels()->alert(tr("Cannot load file %1").arg(QFileInfo(path).fileName()), message);
    }
    return -1;
  }
  // A library of functions has no figure to show.
  if (newFigure && id >= 0) {
    FigureWindow *w = controller_->figures()->makeDocumentWindow(id, path, dataFile);
    w->figView()->noteDocumentSource(); // the file the data saves keep to
  }
  return id;
}

void DocumentOpener::openPath(const QString &file, bool givenAtStart) {
  EngineWrapper *engine = controller_->engine();
  if (!engine->started() || controller_->quitting() || engine->busy() > 0) return;
  const QByteArray path = file.toLocal8Bit();
  if (IsDocumentFileName(path.constData())) { // a document gets its window (or an alert)
    openFile(file);
    return;
  }
  std::string contents;
  QString why;
  // A named pipe would wait for a writer, a device never end: only plain files are read.
  if (const QFileInfo info(file); info.exists() && !info.isFile()) why = tr("It is not a plain file.");
  else if (const int32_t err = ReadScriptFile(path.constData(), &contents); err != 0)
    why = QString::fromLocal8Bit(std::strerror(err));
  if (!why.isEmpty()) {
    engine->output().writeText(tr("Cannot read %1: %2\n").arg(file, why), ConsoleColour::Error);
    return;
  }
  noteRecentDocument(file);
  controller_->runScript(QString::fromUtf8(contents.data(), static_cast<qsizetype>(contents.size())), givenAtStart);
}

void DocumentOpener::open() {
  if (!controller_->engine()->started()) return;
  const QList<PanelPlace> places{{tr("Examples"), ShellResourcePath(QStringLiteral("examples"))},
                                 {tr("Library"), ShellResourcePath(QStringLiteral("lib"))}};
  const QString path = controller_->panels()->openDocument(tr("Open"), places);
  if (!path.isEmpty()) openPath(path);
}

void DocumentOpener::openDemo() {
  if (!controller_->engine()->started()) return;
  EngineDocuments *docs = controller_->documents();
  int32_t id = -1;
  bool newFigure = false;
  const int32_t rc = docs->loadZRDemo(&id, &newFigure);
  if (rc != 0 && rc != ZRHandlerBusy && id < 0) {
    controller_->panels()->alert(tr("Cannot load file Example"), docs->errorMsg(rc));
    return;
  }
  if (newFigure && id >= 0) controller_->figures()->makeDocumentWindow(id, QString(), false);
}

int32_t DocumentOpener::loadDocumentText(const QString &name, const QString &text, bool sandboxed) {
  EngineWrapper *engine = controller_->engine();
  if (engine->busy() > 0 || !engine->started() || controller_->quitting()) return -1;
  EngineDocuments *docs = controller_->documents();
  // The document is compiled, and its code runs, under the sandbox setting it keeps.
  const bool defaultMode = docs->defaultSandboxMode();
  if (sandboxed) docs->setDefaultSandboxMode(true);
  int32_t id = -1;
  bool newFigure = false, dataFile = false;
  const int32_t rc = docs->readZRFile(&id, name, QString(), text.toUtf8(), &newFigure, &dataFile);
  docs->setDefaultSandboxMode(defaultMode);
  controller_->afterEngineCall();
  if (rc != 0 || id < 0) return -1;
  if (newFigure) controller_->figures()->makeDocumentWindow(id, QString(), dataFile);
  return id;
}

// ---- Reloading -------------------------------------------------------------------------------

int32_t DocumentOpener::replaceDocument(int32_t *id, const std::function<int32_t(int32_t *newId)> &load) {
  EngineDocuments *docs = controller_->documents();
  const bool sandboxed = docs->sandbox(*id);
  // The new document is read, and its code compiled, under the old one's sandbox mode.
  const bool defaultMode = docs->defaultSandboxMode();
  docs->setDefaultSandboxMode(sandboxed);
  int32_t newId = -1;
  const int32_t rc = load(&newId);
  docs->setDefaultSandboxMode(defaultMode);
  if (rc != 0) return rc;
  if (newId < 0) return ZRNoInstance; // a library of functions: the document stays
  docs->terminateZRFile(*id);
  *id = docs->changeZRFileId(newId, *id);
  // The old document's sandbox stays; the new one keeps its own (a data file's text is always
  // sandboxed).
  if (sandboxed) docs->setSandbox(*id, true);
  return 0;
}

int32_t DocumentOpener::reloadZRFile(int32_t *id, const QString &path) {
  return replaceDocument(id, [&](int32_t *newId) {
    bool newFigure = false, dataFile = false;
    QString why;
    return controller_->documents()->readZRFile(newId, path, &newFigure, &dataFile, &why);
  });
}

int32_t DocumentOpener::reloadZRFile(int32_t *id) {
  FigureView *v = FigureView::viewByInstanceId(*id);
  if (v == nullptr) return ZRNoInstance;
  const QString path = !v->zrdPath().isEmpty() ? v->zrdPath() : v->zrPath();
  if (path.isEmpty()) return ZRNoInstance;
  return reloadZRFile(id, path);
}

int32_t DocumentOpener::reloadZRSource(int32_t *id, const QString &source) {
  return replaceDocument(id, [&](int32_t *newId) {
    bool newFigure = false, dataFile = false;
    return controller_->documents()->readZRFile(newId, QStringLiteral("Untitled"), QString(), source.toUtf8(),
                                                &newFigure, &dataFile);
  });
}

// ---- Open Recent -----------------------------------------------------------------------------

void DocumentOpener::noteRecentDocument(const QString &path) {
  QSettings settings = ShellSettings();
  NoteRecentDocument(settings, path);
}

void DocumentOpener::addOpenActions(QMenu *file) {
  file->addAction(tr("Open..."), QKeySequence::Open, this, &DocumentOpener::open);
  file->addMenu(makeRecentMenu(file));
  file->addAction(tr("Open Example Document"), this, &DocumentOpener::openDemo);
}

QMenu *DocumentOpener::makeRecentMenu(QWidget *parent) {
  QMenu *menu = new QMenu(tr("Open Recent"), parent);
  menu->setObjectName(QStringLiteral("openRecentMenu"));
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillRecentMenu(menu); });
  fillRecentMenu(menu);
  return menu;
}

void DocumentOpener::fillRecentMenu(QMenu *menu) {
  menu->clear();
  QSettings settings = ShellSettings();
  const QStringList paths = RecentDocuments(settings);
  for (const QString &path : paths) {
    QAction *a = menu->addAction(menuText(path));
    a->setData(path);
    connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
  }
  menu->addSeparator();
  QAction *clear = menu->addAction(tr("Clear Menu"), this, &DocumentOpener::clearRecentDocuments);
  clear->setEnabled(!paths.isEmpty());
}

void DocumentOpener::openRecent(const QString &path) {
  if (!QFileInfo(path).isFile()) {
    QSettings settings = ShellSettings();
    ForgetRecentDocument(settings, path);
  }
  openPath(path); // says why when the file cannot be opened
}

void DocumentOpener::clearRecentDocuments() {
  QSettings settings = ShellSettings();
  ClearRecentDocuments(settings);
}
