// The controller's periphery: the preferences window and what its Apply does to the running
// system, the window menu, and the code fragments the browser hands over (run as commands or
// opened as documents, in the sandbox when the library marks them untrusted).
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "shell/ui/command_window.h"
#include "shell/ui/fragment_browser.h"
#include "shell/ui/preferences_window.h"
#include "shell/ui/ui.h"

void Controller::buildPeripheryMenus() {
  QMenuBar *bar = window_->menuBar();
  for (QAction *a : bar->actions()) {
    if (a->menu() == nullptr || a->text() != QStringLiteral("&Edit")) continue;
    a->menu()->addSeparator();
    QAction *prefs = a->menu()->addAction(QStringLiteral("Preferences..."), this, &Controller::showPreferencePanel);
    prefs->setShortcut(QKeySequence::Preferences);
    prefs->setMenuRole(QAction::PreferencesRole);
  }
  QMenu *windows = bar->addMenu(QStringLiteral("&Window"));
  windows->addAction(QStringLiteral("Command Window"), this, &Controller::showCommandWindow);
  windows->addAction(QStringLiteral("Code Fragments"), this, &Controller::showCodeFragmentsWindow);
}

void Controller::showPreferencePanel() {
  if (prefsWindow_ == nullptr) {
    prefsWindow_ = new PreferencesWindow(&prefs_, panels_, window_);
    connect(prefsWindow_, &PreferencesWindow::applied, this, &Controller::applyPreferences);
    connect(prefsWindow_, &PreferencesWindow::storeRequested, this, &Controller::storePreferences);
  }
  prefsWindow_->updatePanel();
  prefsWindow_->show();
  prefsWindow_->raise();
  prefsWindow_->activateWindow();
}

void Controller::applyPreferences() {
  engine_.setPath(composedSearchPath());
  engine_.setMaxSize(prefs_.maxMem);
  if (prefs_.cmdFontHasChanged) {
    applyCommandWindowFont();
    engine_.setDefaultFontSize(static_cast<int32_t>(commandWindow_->font().pointSizeF()));
    prefs_.cmdFontHasChanged = false;
  }
  commandWindow_->setUseColours(prefs_.cmdUseColors);
  engine_.setInteractivityHilight(prefs_.figHilight);
  applyAdvancedPrefs();
}

void Controller::showCommandWindow() {
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void Controller::showCodeFragmentsWindow() {
  fragmentBrowser_->show();
  fragmentBrowser_->raise();
  fragmentBrowser_->activateWindow();
}

void Controller::codeFragTreeDoubleClick(const CodeFragment &fragment) {
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return;
  const QString name = QStringLiteral("Tidbit \"%1\"").arg(fragment.label);
  switch (fragment.type) {
  case kFragmentKrn:
  case kFragmentGraphics: {
    commandWindow_->clearCommand();
    engine_.output().writeText(QStringLiteral("// ") + name + u'\n', ConsoleColour::Echo);
    const int32_t status = engine_.execCommand(fragment.untrusted ? SandboxedCommand(fragment.text) : fragment.text);
    postProcessCommand(status);
    engine_.displayPrompt();
    redrawIfNeeded();
    afterEngineCall();
    if (fragment.type == kFragmentKrn) showCommandWindow();
    else drawnow();
    break;
  }
  case kFragmentZRFile:
  case kFragmentZRScript:
    loadDocumentText(name, fragment.text, fragment.untrusted);
    afterEngineCall();
    break;
  default: break;
  }
}

int32_t Controller::loadDocumentText(const QString &name, const QString &text, bool sandboxed) {
  if (engine_.busy() > 0 || !engine_.started()) return -1;
  EngineWrapper::Call call(&engine_);
  EngineHost *host = engine_.host();
  const QByteArray fileName = name.toUtf8(), data = text.toUtf8();
  if (data.size() > INT32_MAX || fileName.size() > INT32_MAX) return -1;
  // The document is compiled and its init handlers run under the sandbox setting it keeps.
  const uint8_t mode = ZR_GetDefaultSandboxMode(host->zr);
  if (sandboxed) ZR_SetDefaultSandboxMode(host->zr, 1);
  int32_t id = -1;
  uint8_t created = 0, dataFile = 0;
  KRN_ResetErrorInfo(host->ctx);
  int32_t rc = ZR_LoadFileFromData(&host->zr, &id, &created, fileName.constData(),
                                   static_cast<int32_t>(fileName.size()), nullptr, data.constData(),
                                   static_cast<int32_t>(data.size()), 1, &dataFile, nullptr, nullptr);
  host->ctx = ZR_GetKRNPtr(host->zr);
  ZR_SetDefaultSandboxMode(host->zr, mode);
  if (rc != 0 || id < 0) return -1;
  rc = ZR_MakeSubPlots(&host->zr, id);
  host->ctx = ZR_GetKRNPtr(host->zr);
  return id;
}
