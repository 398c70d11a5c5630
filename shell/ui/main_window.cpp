// The command window (see the header): its toolbar, history drawer and menus, and what their
// items do. Commands run on the user's behalf (the debugger's buttons, look-for) are echoed in
// gray and not stored in the history.
#include "shell/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QShowEvent>
#include <QTableView>
#include <QToolBar>

#include <cstring>

#include "host/local_files.h"
#include "shell/ui/command_window.h"
#include "shell/ui/help_window.h"
#include "shell/ui/history_source.h"
#include "shell/ui/input_queue.h"
#include "shell/ui/shell_version.h"
#include "shell/ui/ui.h"

namespace {

// The drawer's width whenever its size is restored from the settings; only the height is stored.
constexpr float kDrawerWidth = 200.0f;

// The debugger's buttons: each runs its command.
struct DebugButton {
  const char *id, *label, *tip, *command;
};
// Each id becomes its action's object name, which updateToolbar uses to find the action again.
// Labels and tips are marked in the MainWindow context, so tr() in that class translates them at
// run time.
constexpr DebugButton kDebugButtons[] = {
    {"step", QT_TRANSLATE_NOOP("MainWindow", "Step"), QT_TRANSLATE_NOOP("MainWindow", "Step to next statement"),
     "dbstep"},
    {"stepin", QT_TRANSLATE_NOOP("MainWindow", "Step In"), QT_TRANSLATE_NOOP("MainWindow", "Step inside function"),
     "dbstep in"},
    {"stepout", QT_TRANSLATE_NOOP("MainWindow", "Step Out"),
     QT_TRANSLATE_NOOP("MainWindow", "Step out of current function"), "dbstep out"},
    {"dbcont", QT_TRANSLATE_NOOP("MainWindow", "Continue"),
     QT_TRANSLATE_NOOP("MainWindow", "Continue until next break point"), "dbcont"},
    {"dbquit", QT_TRANSLATE_NOOP("MainWindow", "Quit Debug"), QT_TRANSLATE_NOOP("MainWindow", "Quit debugging"),
     "dbquit"},
};

} // namespace

MainWindow::MainWindow(Controller *controller) : controller_(controller) {
  setObjectName(QStringLiteral("outputWindow"));
  setWindowTitle(tr("ZR Command Window"));
  resize(760, 560);
  text_ = new CommandWindow(this);
  setCentralWidget(text_);
  connect(text_, &CommandWindow::returnPressed, controller_, &Controller::exec);
  // Escape clears the command, or stops code that waits for console input; Ctrl+. only stops it
  // (while code runs, both keys reach the engine's cancel poll instead).
  connect(text_, &CommandWindow::escapePressed, this, [this] {
    // cancelInput reports whether it stopped a wait for console input. Only when it did not does
    // Escape clear the command being typed.
    if (!controller_->cancelInput()) text_->clearCommand();
  });
  connect(text_, &CommandWindow::cancelKey, controller_, &Controller::cancelInput);
  connect(text_, &CommandWindow::historyUp, this, &MainWindow::historyPrevious);
  connect(text_, &CommandWindow::historyDown, this, &MainWindow::historyNext);
  connect(text_, &CommandWindow::linkClicked, controller_, &Controller::openLink);
  createToolbar();
  createHistoryDrawer();
  createMenus();
}

void MainWindow::createToolbar() {
  // The debugger's buttons, the history drawer, the look-for field.
  toolbar_ = addToolBar(tr("Command"));
  toolbar_->setObjectName(QStringLiteral("cmdToolbar"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (const DebugButton &b : kDebugButtons) {
    // tr() is called on the marked text here because the marking only records it for translation;
    // the array itself holds the untranslated English.
    QAction *a = toolbar_->addAction(tr(b.label));
    a->setObjectName(QString::fromUtf8(b.id));
    a->setToolTip(tr(b.tip));
    const QString command = QString::fromUtf8(b.command);
    // The command is captured by value, so each button keeps its own text after the loop's
    // variable is gone.
    connect(a, &QAction::triggered, controller_, [this, command] { controller_->runOnBehalf(command); });
  }
  // The expanding blank widget takes up the spare width, which pushes History and the look-for
  // field to the toolbar's right end.
  QWidget *spring = new QWidget(toolbar_);
  spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(spring);
  QAction *toggle = toolbar_->addAction(tr("History"));
  toggle->setObjectName(QStringLiteral("toggleHist"));
  toggle->setToolTip(tr("Toggle history drawer"));
  connect(toggle, &QAction::triggered, this, &MainWindow::toggleHistoryDrawer);
  searchField_ = new QLineEdit(toolbar_);
  searchField_->setObjectName(QStringLiteral("toolbarSearchField"));
  searchField_->setPlaceholderText(tr("Look For"));
  searchField_->setToolTip(tr("Look for function help"));
  searchField_->setClearButtonEnabled(true);
  searchField_->setMaximumWidth(180);
  // addWidget wraps the field in an action, and that action is the one named "lookfor".
  toolbar_->addWidget(searchField_)->setObjectName(QStringLiteral("lookfor"));
  connect(searchField_, &QLineEdit::returnPressed, this, &MainWindow::doLookfor);
}

void MainWindow::createHistoryDrawer() {
  drawer_ = new QDockWidget(tr("History"), this);
  drawer_->setObjectName(QStringLiteral("historyDrawer"));
  historyTable_ = new QTableView(drawer_);
  historyTable_->setObjectName(QStringLiteral("historyTableView"));
  // The model reads the controller's history and is parented to the table, so it is deleted with
  // the table.
  historySource_ = new HistorySource(controller_->history(), historyTable_);
  historyTable_->setModel(historySource_);
  historyTable_->horizontalHeader()->hide();
  historyTable_->horizontalHeader()->setStretchLastSection(true);
  historyTable_->verticalHeader()->hide();
  historyTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  historyTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  historyTable_->setWordWrap(false);
  // Only the row is passed; historyTableDoubleAction checks it against the history's current
  // count.
  connect(historyTable_, &QTableView::doubleClicked, this,
          [this](const QModelIndex &index) { historyTableDoubleAction(index.row()); });
  drawer_->setWidget(historyTable_);
  addDockWidget(Qt::RightDockWidgetArea, drawer_);
  // The drawer starts hidden; restoreDrawer may open it again from the settings.
  drawer_->hide();
}

void MainWindow::createMenus() {
  QMenu *file = menuBar()->addMenu(tr("&File"));
  controller_->opener()->addOpenActions(file);
  file->addSeparator();
  file->addAction(tr("Save Command Window As..."), QKeySequence(QStringLiteral("Ctrl+Shift+S")), this,
                  &MainWindow::saveCommandWindowAs);
  file->addAction(tr("Page Setup..."), controller_, &Controller::showPageSetup);
  file->addAction(tr("Print..."), QKeySequence::Print, this, &MainWindow::printCommandWindow);
  file->addSeparator();
  // The application's Quit: one action whose key works in every window of the shell (those
  // without menus too: the help window, an information sheet, the preferences, the code
  // fragments), shown in the File menu of the command window and of every figure window.
  quit_ = file->addAction(tr("Quit"), controller_, &Controller::quit);
  quit_->setObjectName(QStringLiteral("quit"));
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // An application-wide context lets the Quit key work in windows that have no menu of their own.
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  ActWhileBusy(quit_); // Quit stops running code and a drawing first

  QMenu *edit = menuBar()->addMenu(tr("&Edit"));
  edit->addAction(tr("Copy"), QKeySequence::Copy, text_, &QTextEdit::copy);
  edit->addAction(tr("Paste"), QKeySequence::Paste, text_, &QTextEdit::paste);
  edit->addAction(tr("Select All"), QKeySequence::SelectAll, text_, &QTextEdit::selectAll);
  edit->addSeparator();
  edit->addAction(tr("Clear History..."), this, &MainWindow::clearHistory);
  edit->addSeparator();
  QAction *prefs = edit->addAction(tr("Preferences..."), controller_, &Controller::showPreferencePanel);
  prefs->setShortcut(QKeySequence::Preferences);
  prefs->setMenuRole(QAction::PreferencesRole);

  QMenu *view = menuBar()->addMenu(tr("&View"));
  // The dock's own toggle action keeps the menu's check mark in step with the drawer, however the
  // drawer was shown or hidden.
  view->addAction(drawer_->toggleViewAction());

  addWindowActions(menuBar()->addMenu(tr("&Window")));

  QMenu *help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("ZR Help"), QKeySequence::HelpContents, this, &MainWindow::openDoc)
      ->setObjectName(QStringLiteral("openDoc"));
  help->addAction(tr("About ZR"), this, &MainWindow::about);
}

void MainWindow::addWindowActions(QMenu *windows) {
  windows->addAction(tr("Command Window"), this, &MainWindow::bringToFront);
  FigureWindowManager *figures = controller_->figures();
  QAction *figure = windows->addAction(tr("Figure Window"), figures, &FigureWindowManager::showFigureWindow);
  figure->setObjectName(QStringLiteral("showFigureWindow"));
  // Enabled once the main figure window exists.
  connect(windows, &QMenu::aboutToShow, figure,
          [figures, figure] { figure->setEnabled(figures->mainFigureWindow() != nullptr); });
  windows->addAction(tr("Code Fragments"), controller_, &Controller::showCodeFragmentsWindow);
}

void MainWindow::closeEvent(QCloseEvent *event) {
  // Closing the command window ends the shell, whatever other windows are open. Once the shell
  // ends, the window closes: the application quits only when every window has agreed to close.
  if (controller_->closeQuits()) {
    controller_->quit();
    event->ignore();
    return;
  }
  // When closing does not quit, the window closes the ordinary way.
  QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // The signal is sent after the base class has shown the window, so listeners see it already
  // visible.
  Q_EMIT shown();
}

void MainWindow::bringToFront() {
  if (!isVisible()) show();
  raise();
  activateWindow();
}

void MainWindow::updateToolbar(bool suspended) {
  // The debugger buttons are enabled only while code is suspended. Each is found by the id it was
  // named with in createToolbar, and an id with no action is skipped.
  for (const DebugButton &b : kDebugButtons)
    if (QAction *a = toolbar_->findChild<QAction *>(QString::fromUtf8(b.id))) a->setEnabled(suspended);
}

void MainWindow::refreshHistoryTable(bool scrollToBottom) {
  // Resetting the model makes the table read the count and every row again. Since rows run oldest
  // first, scrolling to the bottom shows the newest command.
  historySource_->reload();
  if (scrollToBottom) historyTable_->scrollToBottom();
}

void MainWindow::restoreDrawer(QSettings &s) {
  if (s.contains(QStringLiteral("HistoryDrawerHeight"))) {
    // The height is stored as a float and cut to an int. For example, 312.0 gives 312, while a
    // stored 0 or a negative value keeps the drawer's present height.
    const int height = static_cast<int>(s.value(QStringLiteral("HistoryDrawerHeight")).toFloat());
    drawer_->resize(static_cast<int>(kDrawerWidth), height > 0 ? height : drawer_->height());
  }
  // Without a stored flag, the drawer keeps the hidden state createHistoryDrawer gave it.
  if (s.contains(QStringLiteral("HistoryDrawerOpen")))
    drawer_->setVisible(s.value(QStringLiteral("HistoryDrawerOpen")).toBool());
}

void MainWindow::storeDrawer(QSettings &s) const {
  s.setValue(QStringLiteral("HistoryDrawerHeight"), static_cast<float>(drawer_->height()));
  // isHidden is used, not isVisible, so a drawer that was opened still stores as open while the
  // window itself is not shown.
  s.setValue(QStringLiteral("HistoryDrawerOpen"), !drawer_->isHidden());
}

void MainWindow::historyPrevious() {
  QString entry;
  // The command being typed is handed over with the request. When there is no earlier entry, the
  // command line is left as it is.
  if (!controller_->history()->previousSavingCurrent(text_->command(), &entry)) return;
  text_->setCommand(entry);
}

void MainWindow::historyNext() {
  QString entry;
  // At the end of the history, the command line is left unchanged.
  if (controller_->history()->next(&entry)) text_->setCommand(entry);
}

void MainWindow::historyTableDoubleAction(int row) {
  CommandHistory *history = controller_->history();
  // A row outside the history's current count is ignored, since the table and the history may
  // differ until the next reload.
  if (row < 0 || row >= history->count()) return;
  text_->setCommand(history->get(row));
  activateWindow();
  text_->setFocus();
  // The caret is moved last, after the focus, so typing continues at the end of the recalled
  // command.
  text_->moveCaretToEnd();
}

void MainWindow::toggleHistoryDrawer() { drawer_->setVisible(drawer_->isHidden()); }

void MainWindow::clearHistory() {
  // The history is left unchanged unless the user confirms with Clear.
  if (!controller_->panels()->confirm(tr("Do you really want to clear the past commands from the history?"),
                                      tr("If you clear the history, it will be lost."), tr("Clear")))
    return;
  controller_->history()->reset();
  // The table is reloaded without scrolling, since no rows remain.
  refreshHistoryTable(false);
}

void MainWindow::saveCommandWindowAs() {
  ShellPanels *panels = controller_->panels();
  const QString path = panels->saveFile(QString(), tr("Zerran Command Window.txt"));
  // An empty path means the save panel was cancelled.
  if (path.isEmpty()) return;
  // Written as the documents are: whole or not at all, the old file's owner, mode and access
  // list kept; a failure says the system's reason.
  const QByteArray bytes = text_->toPlainText().toUtf8();
  // The path is turned into the file system's encoding. A nonzero result is an error number, and
  // strerror turns it into the message shown.
  if (const int32_t err = HostWriteFileWhole(QFile::encodeName(path).toStdString(), bytes.constData(), bytes.size());
      err != 0)
    panels->alert(tr("Save Error"),
                  tr("Cannot save to file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

void MainWindow::printCommandWindow() {
  QPrinter *printer = controller_->printer();
  QPrintDialog dialog(printer, this);
  // The window's text is printed only when the print dialog is accepted, on the controller's
  // printer.
  if (dialog.exec() == QDialog::Accepted) text_->print(printer);
}

void MainWindow::doLookfor() {
  const QString text = searchField_->text();
  // An empty field does nothing. A text that LookforCommand turns into no command only beeps, and
  // nothing is run.
  if (text.isEmpty()) return;
  const QString command = LookforCommand(text);
  if (command.isEmpty()) {
    QApplication::beep();
    return;
  }
  controller_->runOnBehalf(command);
}

void MainWindow::openDoc() {
  // The help window is made on first use and kept, but its index is filled again each time it is
  // opened.
  if (helpWindow_ == nullptr) helpWindow_ = new HelpWindow(controller_, this);
  helpWindow_->fill();
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
}

void MainWindow::about() {
  QMessageBox::about(this, tr("About ZR"),
                     tr("%1\n%2\n\nZR is built from its sources; see its README for how to get and build them.\n%3.")
                         .arg(QString::fromUtf8(kApplicationVersion), QString::fromUtf8(kEngineVersion),
                              QString::fromUtf8(kCopyright)));
}
