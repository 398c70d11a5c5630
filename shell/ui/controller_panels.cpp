// The controller's periphery: the preferences window and what its Apply does to the running
// system, and the code fragments the browser hands over (run as commands or opened as
// documents, in the sandbox when the library marks them untrusted).
#include "shell/ui/command_window.h"
#include "shell/ui/fragment_browser.h"
#include "shell/ui/preferences_window.h"
#include "shell/ui/ui.h"

// The preferences window is built on first use and then kept. Each call refreshes its fields from
// prefs_ before showing and raising it. Its Apply runs applyPreferences, and its store request
// writes prefs_ to the settings.
void Controller::showPreferencePanel() {
  if (prefsWindow_ == nullptr) {
    prefsWindow_ = new PreferencesWindow(&prefs_, panels_, window_.get());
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
  // The font is set only when the preferences mark it as changed. The flag is then cleared so a
  // later Apply leaves the font alone. The engine's default size is the point size truncated, so
  // 10.5 gives 10.
  if (prefs_.cmdFontHasChanged) {
    applyCommandWindowFont();
    engine_.setDefaultFontSize(static_cast<int32_t>(commandWindow()->font().pointSizeF()));
    prefs_.cmdFontHasChanged = false;
  }
  commandWindow()->setUseColours(prefs_.cmdUseColors);
  figures_->applyFigurePrefs();
  applyAdvancedPrefs();
  figures_->repaintAllFigures();
}

void Controller::storePreferences() {
  QSettings settings = ShellSettings();
  prefs_.store(settings, true);
  settings.sync();
}

void Controller::showCodeFragmentsWindow() {
  fragmentBrowser_->show();
  fragmentBrowser_->raise();
  fragmentBrowser_->activateWindow();
}

void Controller::codeFragTreeDoubleClick(const CodeFragment &fragment) {
  // This keeps the rule that the engine is entered only when busy() is 0 and no quit has been
  // signalled.
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return;
  const QString name = QStringLiteral("Tidbit \"%1\"").arg(fragment.label);
  switch (fragment.type) {
  case kFragmentKrn:
  case kFragmentGraphics: {
    CommandWindow *text = commandWindow();
    text->clearCommand();
    // endPrompt sends the echoed name and the output to the end of the text, not above the prompt
    // line.
    text->endPrompt();
    engine_.output().writeText(QStringLiteral("// ") + name + u'\n', ConsoleColour::Echo);
    int32_t status = 0;
    {
      const auto scope = consoleScope();
      // Untrusted fragments run wrapped by SandboxedCommand.
      status = engine_.execCommand(fragment.untrusted ? SandboxedCommand(fragment.text) : fragment.text);
    }
    figures_->postProcessCommand(status);
    prompt();
    figures_->redrawIfNeeded();
    afterEngineCall();
    if (fragment.type == kFragmentKrn) window_->bringToFront();
    else figures_->showFigureWindow();
    break;
  }
  // Document fragments are not run here; the opener loads their text under the same name and
  // untrusted flag.
  case kFragmentZRFile:
  case kFragmentZRScript:
    opener_.loadDocumentText(name, fragment.text, fragment.untrusted);
    break;
  default: break;
  }
}
