// The application controller: the start-up and shutdown sequences, the commands of the command
// window and of scripts, the engine-thread timer. The command window's widgets are in
// main_window.cpp, the figure windows in figure_window_manager.cpp, opening documents in
// document_opener.cpp.
//
// Kept true: the engine is entered only when engine_.busy() is 0. While code runs, the cancel
// poll reads events; the input queue then lets through only the events of a modal panel that
// the running code opened, takes Escape and Ctrl+. as a cancel, defers closing the window and
// holds every other input until the code has ended; the timers do nothing.
#include "shell/ui/ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTimer>
#include <QUrl>

#include "compiler/compiler.h"
#include "host/local_files.h"
#include "shell/dbus/shell_service.h"
#include "shell/ui/command_window.h"
#include "shell/ui/figure_cursors.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/fragment_browser.h"
#include "shell/ui/input_queue.h"
#include "shell/ui/preferences_window.h"
#include "shell/ui/shell_version.h"
#include "shell/ui/widget_panels.h"

namespace {

constexpr int kEngineTimerMs = 20;
// How soon a file given at start looks again whether the panel it waits for has closed.
constexpr int kPanelRetryMs = 100;
constexpr double kMoveTimeRate = 0.04;
constexpr int32_t kSavedHistoryEntries = 100;

// A one-character setting ("FormatType", "FormatImagSymbol"): its character, or 0 when the
// stored text is not exactly one character.
char oneCharacter(const QVariant &value) {
  const QString text = value.toString();
  return text.size() == 1 && text[0].unicode() < 0x80 ? static_cast<char>(text[0].unicode()) : 0;
}

} // namespace

QSettings ShellSettings() { return QSettings(QStringLiteral("ZR"), QStringLiteral("zr-desktop")); }

Controller::Controller(const ControllerOptions &options)
    : options_(options), panels_(options.panels), figures_(std::make_unique<FigureWindowManager>(this)) {}

Controller::~Controller() { shutdown(); }

CommandWindow *Controller::commandWindow() const { return window_ ? window_->commandText() : nullptr; }

EngineWrapper::DrawScope Controller::consoleScope() {
  return EngineWrapper::DrawScope(&engine_, figures_->consoleCallbacks(), figures_->consoleUserData());
}

void Controller::applyCommandWindowFont() { commandWindow()->setFont(FontOfChoice(prefs_.cmdFont, true)); }

void Controller::applyAdvancedPrefs() {
  engine_.setOptimizationLevel(prefs_.optimization ? 1 : 0, prefs_.discardAssert);
  engine_.setIgnorePrivate(prefs_.ignorePrivate);
  docs_.setZRWarnings(prefs_.zrWarnings);
  engine_.setMoveTimeRate(prefs_.mouseDragRateLimit ? kMoveTimeRate : 0.0);
}

QString Controller::composedSearchPath() const {
  // The application's own folders: the example documents, the library, the help files.
  QStringList folders{ShellResourcePath(QStringLiteral("examples")), ShellResourcePath(QStringLiteral("lib"))};
  const QString help = QString::fromStdString(HostHelpDirectory());
  if (!help.isEmpty()) folders << help;
  return prefs_.composedPath(folders);
}

void Controller::writeBanner() {
  const QByteArray markup = QByteArray("==") + kApplicationVersion + "==\n" + kEngineVersion + "\n\n" + kCopyright +
                            ".\\\\\\\\\n";
  QString html = engine_.markupToHtml(markup.constData(), static_cast<int32_t>(markup.size()));
  // The closing line break ends the banner's paragraph, which the window ends anyway.
  html.replace(QStringLiteral("<br /><br /></p>"), QStringLiteral("</p>"));
  if (!html.isEmpty()) engine_.output().writeHtml(html);
}

void Controller::restoreDisplayFormat(QSettings &s) {
  char letter = 0, imaginary = 0;
  int32_t digits = 0;
  bool loose = false;
  engine_.dispFormat(&letter, &digits, &imaginary, &loose);
  if (s.contains(QStringLiteral("FormatType")))
    if (const char c = oneCharacter(s.value(QStringLiteral("FormatType")))) letter = c;
  if (s.contains(QStringLiteral("FormatNDigits"))) {
    bool ok = false;
    const int n = s.value(QStringLiteral("FormatNDigits")).toInt(&ok);
    if (ok) digits = n;
  }
  if (s.contains(QStringLiteral("FormatImagSymbol")))
    if (const char c = oneCharacter(s.value(QStringLiteral("FormatImagSymbol")))) imaginary = c;
  if (s.contains(QStringLiteral("FormatLoose"))) loose = s.value(QStringLiteral("FormatLoose")).toBool();
  engine_.setDispFormat(letter, digits, imaginary, loose);
}

void Controller::storeDisplayFormat(QSettings &s) {
  char letter = 0, imaginary = 0;
  int32_t digits = 0;
  bool loose = false;
  engine_.dispFormat(&letter, &digits, &imaginary, &loose);
  s.setValue(QStringLiteral("FormatType"), QString(QLatin1Char(letter)));
  s.setValue(QStringLiteral("FormatNDigits"), digits);
  s.setValue(QStringLiteral("FormatImagSymbol"), QString(QLatin1Char(imaginary)));
  s.setValue(QStringLiteral("FormatLoose"), loose);
}

void Controller::start() {
  if (started_) return;
  started_ = true;
  QSettings settings = ShellSettings();
  // Preferences, then the command window with its font.
  prefs_.load(settings);
  ZRCursorInit();
  window_ = std::make_unique<MainWindow>(this);
  if (panels_ == nullptr) {
    ownPanels_ = std::make_unique<WidgetPanels>(window_.get());
    panels_ = ownPanels_.get();
  }
  applyCommandWindowFont();
  // The history, as the last session left it.
  if (settings.contains(QStringLiteral("History"))) history_.restore(settings.value(QStringLiteral("History")).toByteArray());
  // The engine, its output going to the command window.
  CommandWindow *text = commandWindow();
  engine_.output().setSink(text);
  const int64_t minSize = options_.engineMinSize >= 0 ? options_.engineMinSize : prefs_.minMem;
  const int64_t maxSize = options_.engineMaxSize >= 0 ? options_.engineMaxSize : prefs_.maxMem;
  QString why;
  if (engine_.start(minSize, maxSize, &why) != 0) {
    text->writeText(why + u'\n', ConsoleColour::Error);
    panels_->alert(tr("ZR cannot start"), why);
  }
  text->setUseColours(prefs_.cmdUseColors);
  engine_.setMoveTimeRate(kMoveTimeRate);
  engine_.setPanels(panels_);
  engine_.setDrawnow([this] { figures_->drawnow(); });
  engine_.setProgress([](int32_t state, double) {
    for (FigureView *v : FigureView::arrayOfViews()) v->animateProgress(state != 0);
  });
  engine_.setEventPoll([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  engine_.setAfterCalls([this] { engineFree(); });
  docs_.setZRWarnings(prefs_.zrWarnings);
  inputQueue_ = std::make_unique<InputQueue>(&engine_, nullptr);
  inputQueue_->setCloseWhileBusy(window_.get(), [this] { deferQuit(); });
  // A figure window closed (the main one hidden) while its figure is drawn stops the drawing.
  inputQueue_->setCloseStopsDrawing([](QObject *window) {
    FigureView *v = FigureView::beingDrawn();
    return v != nullptr && v->window() == window && v->stopDrawingToHide();
  });
  engine_.setDefaultFontSize(static_cast<int32_t>(text->font().pointSizeF()));
  writeBanner();
  engine_.setPath(composedSearchPath());
  if (engine_.started() && !prefs_.startupCmd.isEmpty()) {
    text->endPrompt();
    int32_t status = 0;
    {
      const auto scope = consoleScope();
      status = engine_.execCommand(prefs_.startupCmd);
    }
    figures_->postProcessCommand(status);
    afterEngineCall();
  }
  engine_.setInteractivityHilight(prefs_.figHilight);
  if (options_.scripting) startScripting();
  engine_.output().writeText(QStringLiteral("\n"), ConsoleColour::Default);
  prompt();
  window_->refreshHistoryTable(true);
  window_->restoreDrawer(settings);
  restoreDisplayFormat(settings);
  window_->updateToolbar(engine_.isSuspended());
  threadTimer_ = new QTimer(this);
  connect(threadTimer_, &QTimer::timeout, this, &Controller::fireEngineThreads);
  threadTimer_->start(kEngineTimerMs);
  applyAdvancedPrefs();
  // The code-fragment browser, over the library the shell ships.
  fragmentBrowser_ = new FragmentBrowser(FragmentLibraryPath(), window_.get());
  fragmentBrowser_->setWindowFlag(Qt::Window);
  connect(fragmentBrowser_, &FragmentBrowser::fragmentChosen, this, &Controller::codeFragTreeDoubleClick);
  // The files given open once the window is shown and the event loop runs, so that the user sees
  // them load and Escape, Ctrl+. and Quit reach a load that does not end.
  startFiles_ = options_.files;
  connect(window_.get(), &MainWindow::shown, this, &Controller::scheduleStartFile);
  if (window_->isVisible()) scheduleStartFile();
}

void Controller::scheduleStartFile() {
  // Once: a second turn waiting behind the first would open the file after the next before an
  // alert that the next posts. A zero timer, as that alert (of a document whose data did not
  // load) is: the alert comes first.
  if (startFiles_.isEmpty() || startFileScheduled_) return;
  startFileScheduled_ = true;
  QTimer::singleShot(0, this, &Controller::openNextStartFile);
}

bool Controller::startFileWaits() const {
  return !startFiles_.isEmpty() && engine_.started() && !engine_.isSuspended() && !engine_.waitingForInput();
}

void Controller::openNextStartFile() {
  startFileScheduled_ = false;
  if (startFiles_.isEmpty() || openingStartFile_ || !window_->isVisible()) return;
  if (!engine_.started() || quitAsked()) {
    startFiles_.clear();
    return;
  }
  // The previous file has not ended: its code runs (engineFree comes back here), or it stopped in
  // the debugger or waits for input (the command that ends it comes back here), or a panel it
  // showed (an alert) is open.
  if (engine_.busy() > 0 || !startFileWaits()) return;
  if (QApplication::activeModalWidget() != nullptr) {
    // Looked at again by a zero timer, which runs in the next turn of the event loop: not in
    // the last turn of the panel's own loop, but once the panel's caller has gone on.
    QTimer::singleShot(kPanelRetryMs, this, &Controller::scheduleStartFile);
    return;
  }
  openingStartFile_ = true;
  opener_.openPath(startFiles_.takeFirst(), true);
  openingStartFile_ = false;
  scheduleStartFile();
}

void Controller::shutdown() {
  if (!started_ || shutDown_) return;
  shutDown_ = true;
  startFiles_.clear();
  scripting_.reset(); // no script reaches the shell any more
  // Prints and copies still written out are stopped: a file chosen is left as it was.
  for (FigureView *v : FigureView::arrayOfViews()) v->stopWritingOut();
  if (threadTimer_ != nullptr) threadTimer_->stop();
  QSettings settings = ShellSettings();
  window_->storeDrawer(settings);
  if (engine_.started()) {
    storeDisplayFormat(settings);
    figures_->terminateAllFigures();
    engine_.terminateDocuments();
    engine_.stop();
  }
  settings.setValue(QStringLiteral("History"), history_.dump(kSavedHistoryEntries));
  settings.sync();
}

void Controller::prompt() {
  CommandWindow *text = commandWindow();
  const int from = text->commandStart();
  engine_.displayPrompt();
  if (text->commandStart() > from) text->markPrompt(from);
}

void Controller::afterEngineCall() {
  window_->updateToolbar(engine_.isSuspended());
  if (!quitSignalled_ && quitAsked()) {
    quitSignalled_ = true;
    Q_EMIT quitRequested();
  }
}

void Controller::deferQuit() { quitDeferred_ = true; }

bool Controller::quitAsked() const { return quitSignalled_ || quitDeferred_ || engine_.quitRequested(); }

void Controller::quit() {
  if (quitSignalled_ || !started_) return;
  if (engine_.busy() > 0) { // the running code (never left in the debugger), or the drawing, stops first
    engine_.requestHalt();
    deferQuit();
    return; // the application ends as the engine call returns (afterEngineCall, engineFree)
  }
  quitSignalled_ = true;
  Q_EMIT quitRequested();
}

bool Controller::closeQuits() const { return engine_.busy() == 0 && !shutDown_ && !quitSignalled_; }

void Controller::attachTo(QCoreApplication *app) {
  connect(this, &Controller::quitRequested, app, &QCoreApplication::quit, Qt::QueuedConnection);
  connect(app, &QCoreApplication::aboutToQuit, this, &Controller::shutdown);
}

void Controller::exec() {
  if (engine_.busy() > 0 || quitSignalled_) return;
  const QString command = commandWindow()->command();
  if (!engine_.started()) {
    engine_.output().writeText(QStringLiteral("\n"), ConsoleColour::Default);
    return;
  }
  // A construct still open (a block without its end, an open bracket or comment, a "..." line):
  // Return goes on to the next line of the command. A string without its closing quote ends with
  // its line: the command runs and the compiler says so.
  if (!engine_.waitingForInput()) {
    const QByteArray bytes = command.toUtf8();
    if (KRNTypedCommandOpen(bytes.constData(), static_cast<int32_t>(bytes.size())) != KRNConstructComplete) {
      commandWindow()->moveCaretToEnd();
      commandWindow()->insertPlainText(QStringLiteral("\n"));
      return;
    }
  }
  runCommandLine(command);
}

bool Controller::cancelInput() {
  if (engine_.busy() > 0 || quitSignalled_ || !engine_.waitingForInput()) return false;
  CommandWindow *text = commandWindow();
  text->clearCommand();
  // The message goes on a line of its own (the code may have asked with a text of its own).
  const int32_t status = runInConsole(!text->commandStartsLine(), [this] { return engine_.cancelInput(); });
  text->moveCaretToEnd();
  figures_->postProcessCommand(status);
  figures_->redrawIfNeeded();
  afterEngineCall();
  return true;
}

int32_t Controller::runAfterLineEnd(const QString &code, bool lineEnd) {
  return runInConsole(lineEnd, [&] { return engine_.execCommand(code); });
}

int32_t Controller::runInConsole(bool lineEnd, const std::function<int32_t()> &call) {
  commandWindow()->endPrompt();
  if (lineEnd) engine_.output().writeText(QStringLiteral("\n"), ConsoleColour::Default);
  int32_t status = 0;
  {
    const auto scope = consoleScope();
    status = call();
  }
  prompt();
  return status;
}

int32_t Controller::runCommandLine(const QString &command) {
  const int32_t status = runAfterLineEnd(command);
  history_.put(command);
  commandWindow()->moveCaretToEnd();
  figures_->postProcessCommand(status);
  figures_->redrawIfNeeded();
  window_->refreshHistoryTable(true);
  afterEngineCall();
  return status;
}

void Controller::runScript(const QString &script, bool inPlaceOfPrompt) {
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return;
  CommandWindow *text = commandWindow();
  const QString typed = text->command();
  text->clearCommand();
  // In place of the prompt, the script's output starts on the prompt's line, as at a terminal.
  const bool dropped = inPlaceOfPrompt && text->dropPrompt();
  const int32_t status = runAfterLineEnd(script, !dropped);
  text->setCommand(typed);
  figures_->postProcessCommand(status);
  figures_->redrawIfNeeded();
  afterEngineCall();
}

void Controller::runOnBehalf(const QString &command) {
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return;
  commandWindow()->clearCommand();
  commandWindow()->endPrompt();
  engine_.output().writeText(command + u'\n', ConsoleColour::Echo);
  {
    const auto scope = consoleScope();
    engine_.execCommand(command);
  }
  prompt();
  afterEngineCall();
}

void Controller::openLink(const QString &link) {
  bool isHelp = false;
  const QString command = HelpCommandForLink(link, &isHelp);
  if (isHelp) {
    if (command.isEmpty()) QApplication::beep();
    else runOnBehalf(command);
    return;
  }
  // Only web and mail links leave the shell; files and other schemes are never opened.
  const QUrl url(link);
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                        scheme == QLatin1String("mailto")))
    QDesktopServices::openUrl(url);
  else
    QApplication::beep();
}

void Controller::showPageSetup() { QPageSetupDialog(printer(), window_.get()).exec(); }

QPrinter *Controller::printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>();
  return printer_.get();
}

void Controller::fireEngineThreads() {
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return;
  {
    const auto scope = consoleScope();
    engine_.execThreads();
  }
  figures_->redrawIfNeeded();
  afterEngineCall();
}

void Controller::engineFree() {
  // Called as the last engine call ends: the work waits for the event loop.
  if (engineFreeScheduled_) return;
  bool pending = (inputQueue_ != nullptr && inputQueue_->held() > 0) || (quitDeferred_ && !quitSignalled_) ||
                 startFileWaits();
  for (FigureView *v : FigureView::arrayOfViews()) pending = pending || v->layoutPending() || v->renderWanted();
  if (!pending) return;
  engineFreeScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        engineFreeScheduled_ = false;
        if (engine_.busy() > 0) return;
        if (quitDeferred_) { // a quit asked for while a drawing ran, which has stopped
          afterEngineCall();
          return;
        }
        if (inputQueue_ != nullptr) inputQueue_->deliver();
        for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->ensureLayout();
        for (FigureView *v : QList<FigureView *>(FigureView::arrayOfViews())) v->renderIfWanted();
        scheduleStartFile();
      },
      Qt::QueuedConnection);
}
