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
  for (QAction *a : window_->menuBar()->actions()) {
    QMenu *menu = a->menu();
    if (menu == nullptr) continue;
    if (a->text() == QStringLiteral("&Edit")) {
      menu->addSeparator();
      QAction *prefs = menu->addAction(QStringLiteral("Preferences..."), this, &Controller::showPreferencePanel);
      prefs->setShortcut(QKeySequence::Preferences);
      prefs->setMenuRole(QAction::PreferencesRole);
    } else if (a->text() == QStringLiteral("&Window")) {
      menu->addAction(QStringLiteral("Code Fragments"), this, &Controller::showCodeFragmentsWindow);
    }
  }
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
  applyFigurePrefs();
  applyAdvancedPrefs();
  repaintAllFigures();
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
    commandWindow_->endPrompt();
    engine_.output().writeText(QStringLiteral("// ") + name + u'\n', ConsoleColour::Echo);
    int32_t status = 0;
    {
      EngineWrapper::DrawScope scope(&engine_, consoleCallbacks(), consoleUserData());
      status = engine_.execCommand(fragment.untrusted ? SandboxedCommand(fragment.text) : fragment.text);
    }
    postProcessCommand(status);
    prompt();
    redrawIfNeeded();
    afterEngineCall();
    if (fragment.type == kFragmentKrn) showCommandWindow();
    else showFigureWindow();
    break;
  }
  case kFragmentZRFile:
  case kFragmentZRScript:
    loadDocumentText(name, fragment.text, fragment.untrusted);
    break;
  default: break;
  }
}

int32_t Controller::loadDocumentText(const QString &name, const QString &text, bool sandboxed) {
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return -1;
  // The document is compiled, and its code runs, under the sandbox setting it keeps.
  const bool defaultMode = docs_.defaultSandboxMode();
  if (sandboxed) docs_.setDefaultSandboxMode(true);
  int32_t id = -1;
  bool newFigure = false, dataFile = false;
  const int32_t rc = docs_.readZRFile(&id, name, QString(), text.toUtf8(), &newFigure, &dataFile);
  docs_.setDefaultSandboxMode(defaultMode);
  afterEngineCall();
  if (rc != 0 || id < 0) return -1;
  if (newFigure) makeDocumentWindow(id, QString(), dataFile);
  return id;
}
