// The application controller: the start-up and shutdown sequences, the command window's
// actions and the engine-thread timer. Documents and figure windows are in figure_windows.cpp.
//
// Kept true: the engine is entered only when engine_.busy() is 0. While code runs, the cancel
// poll reads events; the input queue then lets through only the events of a modal panel that
// the running code opened, takes Escape and Ctrl+. as a cancel, defers closing the window and
// holds every other input until the code has ended; the timers do nothing.
#include "shell/ui/ui.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <cstring>

#include "compiler/compiler.h"
#include "host/command_loop.h"
#include "host/document_mode.h"
#include "host/local_files.h"
#include "shell/dbus/shell_service.h"
#include "shell/ui/command_window.h"
#include "shell/ui/figure_cursors.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/fragment_browser.h"
#include "shell/ui/help_window.h"
#include "shell/ui/history_source.h"
#include "shell/ui/input_queue.h"
#include "shell/ui/preferences_window.h"
#include "shell/ui/widget_panels.h"

namespace {

constexpr const char kEngineVersion[] = "KRN 5.1";
constexpr const char kApplicationVersion[] = "ZR " ZR_SHELL_VERSION;
constexpr const char kCopyright[] = "ZR, an interactive numeric computing environment";
constexpr int kEngineTimerMs = 20;
constexpr double kMoveTimeRate = 0.04;
constexpr int32_t kSavedHistoryEntries = 100;
constexpr float kDrawerWidth = 200.0f;

// A one-character setting ("FormatType", "FormatImagSymbol"): its character, or 0 when the
// stored text is not exactly one character.
char oneCharacter(const QVariant &value) {
  const QString text = value.toString();
  return text.size() == 1 && text[0].unicode() < 0x80 ? static_cast<char>(text[0].unicode()) : 0;
}

} // namespace

QSettings ShellSettings() { return QSettings(QStringLiteral("ZR"), QStringLiteral("zr-desktop")); }

Controller::Controller(const ControllerOptions &options) : options_(options) {
  panels_ = options_.panels;
}

Controller::~Controller() {
  shutdown();
  scripting_.reset();
  for (const QPointer<FigureWindow> &w : figureWindows_) delete w.data();
  delete inputQueue_;
  delete window_;
}

void Controller::buildWindow() {
  window_ = new QMainWindow();
  window_->setObjectName(QStringLiteral("outputWindow"));
  window_->setWindowTitle(QStringLiteral("ZR Command Window"));
  window_->resize(760, 560);
  commandWindow_ = new CommandWindow(window_);
  window_->setCentralWidget(commandWindow_);
  connect(commandWindow_, &CommandWindow::returnPressed, this, &Controller::exec);
  connect(commandWindow_, &CommandWindow::escapePressed, commandWindow_, &CommandWindow::clearCommand);
  connect(commandWindow_, &CommandWindow::historyUp, this, &Controller::historyPrevious);
  connect(commandWindow_, &CommandWindow::historyDown, this, &Controller::historyNext);
  connect(commandWindow_, &CommandWindow::linkClicked, this, &Controller::openLink);

  // The toolbar: the debugger's buttons, the history drawer, the look-for field.
  toolbar_ = window_->addToolBar(QStringLiteral("Command"));
  toolbar_->setObjectName(QStringLiteral("cmdToolbar"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  struct Button {
    const char *id, *label, *tip, *command;
  };
  static const Button buttons[] = {
      {"step", "Step", "Step to next statement", "dbstep"},
      {"stepin", "Step In", "Step inside function", "dbstep in"},
      {"stepout", "Step Out", "Step out of current function", "dbstep out"},
      {"dbcont", "Continue", "Continue until next break point", "dbcont"},
      {"dbquit", "Quit Debug", "Quit debugging", "dbquit"},
  };
  for (const Button &b : buttons) {
    QAction *a = toolbar_->addAction(QString::fromUtf8(b.label));
    a->setObjectName(QString::fromUtf8(b.id));
    a->setToolTip(QString::fromUtf8(b.tip));
    const QString command = QString::fromUtf8(b.command);
    connect(a, &QAction::triggered, this, [this, command] { debugCommand(command); });
  }
  QWidget *spring = new QWidget(toolbar_);
  spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(spring);
  QAction *toggle = toolbar_->addAction(QStringLiteral("History"));
  toggle->setObjectName(QStringLiteral("toggleHist"));
  toggle->setToolTip(QStringLiteral("Toggle history drawer"));
  connect(toggle, &QAction::triggered, this, &Controller::toggleHistoryDrawer);
  searchField_ = new QLineEdit(toolbar_);
  searchField_->setObjectName(QStringLiteral("toolbarSearchField"));
  searchField_->setPlaceholderText(QStringLiteral("Look For"));
  searchField_->setToolTip(QStringLiteral("Look for function help"));
  searchField_->setClearButtonEnabled(true);
  searchField_->setMaximumWidth(180);
  toolbar_->addWidget(searchField_)->setObjectName(QStringLiteral("lookfor"));
  connect(searchField_, &QLineEdit::returnPressed, this, &Controller::doLookfor);

  // The history drawer.
  drawer_ = new QDockWidget(QStringLiteral("History"), window_);
  drawer_->setObjectName(QStringLiteral("historyDrawer"));
  historyTable_ = new QTableView(drawer_);
  historyTable_->setObjectName(QStringLiteral("historyTableView"));
  historySource_ = new HistorySource(&history_, historyTable_);
  historyTable_->setModel(historySource_);
  historyTable_->horizontalHeader()->hide();
  historyTable_->horizontalHeader()->setStretchLastSection(true);
  historyTable_->verticalHeader()->hide();
  historyTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  historyTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  historyTable_->setWordWrap(false);
  connect(historyTable_, &QTableView::doubleClicked, this,
          [this](const QModelIndex &index) { historyTableDoubleAction(index.row()); });
  drawer_->setWidget(historyTable_);
  window_->addDockWidget(Qt::RightDockWidgetArea, drawer_);
  drawer_->hide();

  // Menus.
  QMenu *file = window_->menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("Open..."), QKeySequence::Open, this, &Controller::open);
  file->addMenu(makeRecentMenu(file));
  file->addAction(QStringLiteral("Open Example Document"), this, &Controller::openDemo);
  file->addSeparator();
  file->addAction(QStringLiteral("Save Command Window As..."), QKeySequence(QStringLiteral("Ctrl+Shift+S")), this,
                  &Controller::saveCommandWindowAs);
  file->addAction(QStringLiteral("Page Setup..."), this, &Controller::showPageSetup);
  file->addAction(QStringLiteral("Print..."), QKeySequence::Print, this, [this] {
    QPrintDialog dialog(printer(), window_);
    if (dialog.exec() == QDialog::Accepted) commandWindow_->print(printer());
  });
  file->addSeparator();
  file->addAction(tr("Quit"), QKeySequence::Quit, this, &Controller::quit)->setObjectName(QStringLiteral("quit"));
  QMenu *edit = window_->menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->addAction(QStringLiteral("Copy"), QKeySequence::Copy, commandWindow_, &QTextEdit::copy);
  edit->addAction(QStringLiteral("Paste"), QKeySequence::Paste, commandWindow_, &QTextEdit::paste);
  edit->addAction(QStringLiteral("Select All"), QKeySequence::SelectAll, commandWindow_, &QTextEdit::selectAll);
  edit->addSeparator();
  edit->addAction(QStringLiteral("Clear History..."), this, &Controller::clearHistory);
  QMenu *view = window_->menuBar()->addMenu(QStringLiteral("&View"));
  view->addAction(drawer_->toggleViewAction());
  QMenu *windows = window_->menuBar()->addMenu(QStringLiteral("&Window"));
  windows->addAction(QStringLiteral("Command Window"), this, &Controller::showCommandWindow);
  QAction *figure = windows->addAction(QStringLiteral("Figure Window"), this, &Controller::showFigureWindow);
  figure->setObjectName(QStringLiteral("showFigureWindow"));
  connect(windows, &QMenu::aboutToShow, this, [this, figure] { figure->setEnabled(mainFigWindow_ != nullptr); });
  buildPeripheryMenus();
  QMenu *help = window_->menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(tr("ZR Help"), QKeySequence::HelpContents, this, &Controller::openDoc)
      ->setObjectName(QStringLiteral("openDoc"));
  help->addAction(QStringLiteral("About ZR"), this, [this] {
    QMessageBox::about(window_, QStringLiteral("About ZR"),
                       QStringLiteral("%1\n%2\n\nZR is built from its sources; see its README for how to get and "
                                      "build them.\n%3.")
                           .arg(QString::fromUtf8(kApplicationVersion), QString::fromUtf8(kEngineVersion),
                                QString::fromUtf8(kCopyright)));
  });
}

void Controller::applyCommandWindowFont() { commandWindow_->setFont(FontOfChoice(prefs_.cmdFont, true)); }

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

void Controller::storePreferences() {
  QSettings settings = ShellSettings();
  prefs_.store(settings, true);
  settings.sync();
}

void Controller::writeBanner() {
  const QByteArray markup = QByteArray("==") + kApplicationVersion + "==\n" + kEngineVersion + "\n\n" + kCopyright +
                            ".\\\\\\\\\n";
  QString html = engine_.markupToHtml(markup.constData(), static_cast<int32_t>(markup.size()));
  // The closing line break ends the banner's paragraph, which the window ends anyway.
  html.replace(QStringLiteral("<br /><br /></p>"), QStringLiteral("</p>"));
  if (!html.isEmpty()) engine_.output().writeHtml(html);
}

void Controller::restoreDrawer(QSettings &s) {
  if (s.contains(QStringLiteral("HistoryDrawerHeight"))) {
    const int height = static_cast<int>(s.value(QStringLiteral("HistoryDrawerHeight")).toFloat());
    drawer_->resize(static_cast<int>(kDrawerWidth), height > 0 ? height : drawer_->height());
  }
  if (s.contains(QStringLiteral("HistoryDrawerOpen")))
    drawer_->setVisible(s.value(QStringLiteral("HistoryDrawerOpen")).toBool());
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

void Controller::start() {
  if (started_) return;
  started_ = true;
  QSettings settings = ShellSettings();
  // Preferences, then the command window with its font.
  prefs_.load(settings);
  ZRCursorInit();
  buildWindow();
  if (panels_ == nullptr) {
    ownPanels_ = std::make_unique<WidgetPanels>(window_);
    panels_ = ownPanels_.get();
  }
  applyCommandWindowFont();
  // The history, as the last session left it.
  if (settings.contains(QStringLiteral("History"))) history_.restore(settings.value(QStringLiteral("History")).toByteArray());
  // The engine, its output going to the command window.
  engine_.output().setSink(commandWindow_);
  const int64_t minSize = options_.engineMinSize >= 0 ? options_.engineMinSize : prefs_.minMem;
  const int64_t maxSize = options_.engineMaxSize >= 0 ? options_.engineMaxSize : prefs_.maxMem;
  QString why;
  if (engine_.start(minSize, maxSize, &why) != 0) {
    commandWindow_->writeText(why + u'\n', ConsoleColour::Error);
    panels_->alert(QStringLiteral("ZR cannot start"), why);
  }
  commandWindow_->setUseColours(prefs_.cmdUseColors);
  engine_.setMoveTimeRate(kMoveTimeRate);
  engine_.setPanels(panels_);
  engine_.setDrawnow([this] { drawnow(); });
  engine_.setProgress([](int32_t state, double) {
    for (FigureView *v : FigureView::arrayOfViews()) v->animateProgress(state != 0);
  });
  engine_.setEventPoll([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  engine_.setAfterCalls([this] { engineFree(); });
  docs_.setZRWarnings(prefs_.zrWarnings);
  inputQueue_ = new InputQueue(&engine_, nullptr);
  inputQueue_->setCloseWhileBusy(window_, [this] { deferQuit(); });
  window_->installEventFilter(this);
  engine_.setDefaultFontSize(static_cast<int32_t>(commandWindow_->font().pointSizeF()));
  writeBanner();
  engine_.setPath(composedSearchPath());
  if (engine_.started() && !prefs_.startupCmd.isEmpty()) {
    commandWindow_->endPrompt();
    int32_t status = 0;
    {
      EngineWrapper::DrawScope scope(&engine_, consoleCallbacks(), consoleUserData());
      status = engine_.execCommand(prefs_.startupCmd);
    }
    postProcessCommand(status);
    afterEngineCall();
  }
  engine_.setInteractivityHilight(prefs_.figHilight);
  if (options_.scripting) startScripting();
  engine_.output().writeText(QStringLiteral("\n"), ConsoleColour::Default);
  prompt();
  refreshHistoryTable(true);
  restoreDrawer(settings);
  restoreDisplayFormat(settings);
  updateToolbar();
  threadTimer_ = new QTimer(this);
  connect(threadTimer_, &QTimer::timeout, this, &Controller::fireEngineThreads);
  threadTimer_->start(kEngineTimerMs);
  applyAdvancedPrefs();
  // The code-fragment browser, over the library the shell ships.
  fragmentBrowser_ = new FragmentBrowser(FragmentLibraryPath(), window_);
  fragmentBrowser_->setWindowFlag(Qt::Window);
  connect(fragmentBrowser_, &FragmentBrowser::fragmentChosen, this, &Controller::codeFragTreeDoubleClick);
  openFiles();
}

void Controller::openFiles() {
  for (const QString &file : options_.files) {
    if (!engine_.started() || quitSignalled_) return;
    openPath(file);
  }
}

void Controller::openPath(const QString &file) {
  if (!engine_.started() || quitSignalled_ || engine_.busy() > 0) return;
  const QByteArray path = file.toLocal8Bit();
  if (IsDocumentFileName(path.constData())) { // a document gets its window (or an alert)
    openFile(file);
    return;
  }
  std::string contents;
  QString why;
  // A named pipe would wait for a writer, a device never end: only plain files are read.
  if (const QFileInfo info(file); info.exists() && !info.isFile()) why = QStringLiteral("It is not a plain file.");
  else if (const int32_t err = ReadScriptFile(path.constData(), &contents); err != 0)
    why = QString::fromLocal8Bit(std::strerror(err));
  if (!why.isEmpty()) {
    engine_.output().writeText(QStringLiteral("Cannot read %1: %2\n").arg(file, why), ConsoleColour::Error);
    return;
  }
  noteRecentDocument(file);
  // The script runs after the prompt; what the user was typing comes back after it.
  const QString typed = commandWindow_->command();
  commandWindow_->clearCommand();
  commandWindow_->endPrompt();
  engine_.output().writeText(QStringLiteral("\n"), ConsoleColour::Default);
  int32_t status = 0;
  {
    EngineWrapper::DrawScope scope(&engine_, consoleCallbacks(), consoleUserData());
    status = engine_.execCommand(QString::fromUtf8(contents.data(), static_cast<qsizetype>(contents.size())));
  }
  prompt();
  commandWindow_->setCommand(typed);
  postProcessCommand(status);
  redrawIfNeeded();
  afterEngineCall();
}

void Controller::shutdown() {
  if (!started_ || shutDown_) return;
  shutDown_ = true;
  scripting_.reset(); // no script reaches the shell any more
  if (threadTimer_ != nullptr) threadTimer_->stop();
  QSettings settings = ShellSettings();
  settings.setValue(QStringLiteral("HistoryDrawerHeight"), static_cast<float>(drawer_->height()));
  settings.setValue(QStringLiteral("HistoryDrawerOpen"), !drawer_->isHidden());
  if (engine_.started()) {
    char letter = 0, imaginary = 0;
    int32_t digits = 0;
    bool loose = false;
    engine_.dispFormat(&letter, &digits, &imaginary, &loose);
    settings.setValue(QStringLiteral("FormatType"), QString(QLatin1Char(letter)));
    settings.setValue(QStringLiteral("FormatNDigits"), digits);
    settings.setValue(QStringLiteral("FormatImagSymbol"), QString(QLatin1Char(imaginary)));
    settings.setValue(QStringLiteral("FormatLoose"), loose);
    terminateAllFigures();
    engine_.terminateDocuments();
    engine_.stop();
  }
  settings.setValue(QStringLiteral("History"), history_.dump(kSavedHistoryEntries));
  settings.sync();
}

void Controller::prompt() {
  const int from = commandWindow_->commandStart();
  engine_.displayPrompt();
  if (commandWindow_->commandStart() > from) commandWindow_->markPrompt(from);
}

void Controller::afterEngineCall() {
  updateToolbar();
  if (engine_.quitRequested() || quitDeferred_) {
    if (!quitSignalled_) {
      quitSignalled_ = true;
      Q_EMIT quitRequested();
    }
  }
}

void Controller::deferQuit() { quitDeferred_ = true; }

void Controller::quit() {
  if (quitSignalled_ || !started_) return;
  if (engine_.busy() > 0) { // the running code stops first
    engine_.requestCancel();
    deferQuit();
    return;
  }
  quitSignalled_ = true;
  Q_EMIT quitRequested();
}

void Controller::attachTo(QCoreApplication *app) {
  connect(this, &Controller::quitRequested, app, &QCoreApplication::quit, Qt::QueuedConnection);
  connect(app, &QCoreApplication::aboutToQuit, this, &Controller::shutdown);
}

bool Controller::eventFilter(QObject *watched, QEvent *event) {
  // Closing the command window ends the shell, whatever other windows are open. Once the shell
  // ends, the window closes: the application quits only when every window has agreed to close.
  if (watched == window_ && event->type() == QEvent::Close && engine_.busy() == 0 && !shutDown_ &&
      !quitSignalled_) {
    quit();
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void Controller::exec() {
  if (engine_.busy() > 0 || quitSignalled_) return;
  const QString command = commandWindow_->command();
  if (!engine_.started()) {
    engine_.output().writeText(QStringLiteral("\n"), ConsoleColour::Default);
    return;
  }
  // A construct still open (a block without its end, an open bracket or string): Return goes on
  // to the next line of the command.
  if (!engine_.waitingForInput()) {
    const QByteArray bytes = command.toUtf8();
    if (KRNOpenConstruct(bytes.constData(), static_cast<int32_t>(bytes.size())) != KRNConstructComplete) {
      commandWindow_->moveCaretToEnd();
      commandWindow_->insertPlainText(QStringLiteral("\n"));
      return;
    }
  }
  runCommandLine(command);
}

int32_t Controller::runCommandLine(const QString &command) {
  commandWindow_->endPrompt();
  engine_.output().writeText(QStringLiteral("\n"), ConsoleColour::Default);
  int32_t status = 0;
  {
    EngineWrapper::DrawScope scope(&engine_, consoleCallbacks(), consoleUserData());
    status = engine_.execCommand(command);
  }
  prompt();
  history_.put(command);
  commandWindow_->moveCaretToEnd();
  postProcessCommand(status);
  redrawIfNeeded();
  refreshHistoryTable(true);
  afterEngineCall();
  return status;
}

void Controller::historyPrevious() {
  QString entry;
  if (!history_.previousSavingCurrent(commandWindow_->command(), &entry)) return;
  commandWindow_->setCommand(entry);
}

void Controller::historyNext() {
  QString entry;
  if (history_.next(&entry)) commandWindow_->setCommand(entry);
}

void Controller::historyTableDoubleAction(int row) {
  if (row < 0 || row >= history_.count()) return;
  commandWindow_->setCommand(history_.get(row));
  window_->activateWindow();
  commandWindow_->setFocus();
  commandWindow_->moveCaretToEnd();
}

void Controller::runOnBehalf(const QString &echo, const QString &command) {
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return;
  commandWindow_->clearCommand();
  commandWindow_->endPrompt();
  engine_.output().writeText(echo, ConsoleColour::Echo);
  {
    EngineWrapper::DrawScope scope(&engine_, consoleCallbacks(), consoleUserData());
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
    else runOnBehalf(command + u'\n', command);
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

void Controller::doLookfor() {
  const QString text = searchField_->text();
  if (text.isEmpty()) return;
  const QString command = LookforCommand(text);
  if (command.isEmpty()) {
    QApplication::beep();
    return;
  }
  runOnBehalf(command + u'\n', command);
}

void Controller::debugCommand(const QString &command) { runOnBehalf(command + u'\n', command); }

void Controller::openDoc() {
  if (helpWindow_ == nullptr) helpWindow_ = new HelpWindow(this, window_);
  helpWindow_->fill();
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
}

void Controller::toggleHistoryDrawer() { drawer_->setVisible(drawer_->isHidden()); }

void Controller::clearHistory() {
  if (!panels_->confirm(QStringLiteral("Do you really want to clear the past commands from the history?"),
                        QStringLiteral("If you clear the history, it will be lost."), QStringLiteral("Clear")))
    return;
  history_.reset();
  refreshHistoryTable(false);
}

void Controller::saveCommandWindowAs() {
  const QString path = panels_->saveFile(QString(), QStringLiteral("Zerran Command Window.txt"));
  if (path.isEmpty()) return;
  QSaveFile file(path);
  const QByteArray bytes = commandWindow_->toPlainText().toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    panels_->alert(QStringLiteral("Save Error"), QStringLiteral("Cannot save to file %1").arg(path));
}

void Controller::refreshHistoryTable(bool scrollToBottom) {
  historySource_->reload();
  if (scrollToBottom) historyTable_->scrollToBottom();
}

void Controller::updateToolbar() {
  const bool suspended = engine_.isSuspended();
  for (const char *id : {"step", "stepin", "stepout", "dbcont", "dbquit"})
    if (QAction *a = toolbar_->findChild<QAction *>(QString::fromUtf8(id))) a->setEnabled(suspended);
}

void Controller::fireEngineThreads() {
  if (engine_.busy() > 0 || !engine_.started() || quitSignalled_) return;
  {
    EngineWrapper::DrawScope scope(&engine_, consoleCallbacks(), consoleUserData());
    engine_.execThreads();
  }
  redrawIfNeeded();
  afterEngineCall();
}
