// The desktop shell's widgets layer: the application controller, which owns the command window
// (a main window with the command text, its toolbar and the history drawer), the engine wrapper,
// the command history and the settings, and runs the start-up and shutdown sequences. The
// program's main (shell/app) and the tests build on this header alone.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

#include "shell/core/core.h"

class CommandWindow;
class HistorySource;
class QDockWidget;
class QLineEdit;
class QMainWindow;
class QPrinter;
class QSettings;
class QTableView;
class QTimer;
class QToolBar;

struct ControllerOptions {
  ShellPanels *panels = nullptr;  // the modal panels; null: the shell's Qt dialogs
  int64_t engineMinSize = -1;     // the engine's block; -1: from the settings ("MemMin", "MemMax")
  int64_t engineMaxSize = -1;
  QStringList files;              // documents and scripts opened after start-up
};

class Controller : public QObject {
  Q_OBJECT
public:
  explicit Controller(const ControllerOptions &options = ControllerOptions());
  ~Controller() override;

  // The start-up sequence: settings, command window, engine (an engine that cannot start is
  // reported in an alert and in the window), banner, search path, start-up command, prompt,
  // history, drawer, display format, the engine-thread timer, then the files given.
  void start();
  // The shutdown sequence (once): the drawer's state and the display format are stored, every
  // document's terminate handlers run, the engine stops and the history is stored.
  void shutdown();

  QMainWindow *window() const { return window_; }
  CommandWindow *commandWindow() const { return commandWindow_; }
  EngineWrapper *engine() { return &engine_; }
  CommandHistory *history() { return &history_; }
  const Preferences &preferences() const { return prefs_; }
  QDockWidget *historyDrawer() const { return drawer_; }
  QTableView *historyTable() const { return historyTable_; }
  QLineEdit *searchField() const { return searchField_; }
  QToolBar *toolbar() const { return toolbar_; }

  // The command window's actions.
  void exec();
  void historyPrevious();
  void historyNext();
  void historyTableDoubleAction(int row);
  void openLink(const QString &link);
  void doLookfor();
  void debugCommand(const QString &command);
  void toggleHistoryDrawer();
  void clearHistory();
  void saveCommandWindowAs();
  void refreshHistoryTable(bool scrollToBottom);
  // The debugger buttons are enabled only while the engine is suspended.
  void updateToolbar();

Q_SIGNALS:
  // `quit` ran (or the window was closed while code ran): the application ends now that the
  // engine call has returned.
  void quitRequested();

protected:
  // After a typed command: the figure of a command that drew is shown (figure windows hook in
  // here); figures that asked for it are redrawn; drawnow.
  virtual void postProcessCommand(int32_t status);
  virtual void redrawIfNeeded();
  virtual void drawnow();
  // Code of the engine-thread timer: a slice for engine threads, then redraws.
  void fireEngineThreads();

private:
  friend class BusyGuard;
  void buildWindow();
  void applyCommandWindowFont();
  void writeBanner();
  void restoreDrawer(QSettings &settings);
  void restoreDisplayFormat(QSettings &settings);
  void openFiles();
  // A command run on the user's behalf: echoed in gray, not stored in the history.
  void runOnBehalf(const QString &echo, const QString &command);
  void afterEngineCall();
  void deferQuit();

  ControllerOptions options_;
  Preferences prefs_;
  EngineWrapper engine_;
  CommandHistory history_;
  std::unique_ptr<ShellPanels> ownPanels_;
  ShellPanels *panels_ = nullptr;
  QMainWindow *window_ = nullptr;
  CommandWindow *commandWindow_ = nullptr;
  QToolBar *toolbar_ = nullptr;
  QLineEdit *searchField_ = nullptr;
  QDockWidget *drawer_ = nullptr;
  QTableView *historyTable_ = nullptr;
  HistorySource *historySource_ = nullptr;
  QTimer *threadTimer_ = nullptr;
  QObject *busyGuard_ = nullptr;
  std::unique_ptr<QPrinter> printer_;
  bool started_ = false;
  bool shutDown_ = false;
  bool quitSignalled_ = false;
  bool quitDeferred_ = false;
};
