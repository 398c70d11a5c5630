// The desktop shell's widgets layer: the application controller, which owns the command window
// (a main window with the command text, its toolbar and the history drawer), the engine wrapper
// with its document interface, the figure windows (the main one of the console's figure, one per
// open document), the command history and the settings, and runs the start-up and shutdown
// sequences. The program's main (shell/app) and the tests build on this header alone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <memory>

#include "shell/core/core.h"

class CommandWindow;
class FigureView;
class FigureWindow;
class FragmentBrowser;
class HelpWindow;
class HistorySource;
class InputQueue;
class PreferencesWindow;
struct CodeFragment;
class QCoreApplication;
class QDockWidget;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPrinter;
class QTableView;
class QTimer;
class QToolBar;
class ShellService;

// The settings file of the desktop shell: $XDG_CONFIG_HOME/ZR/zr-desktop.conf.
QSettings ShellSettings();
// A file or folder the shell ships: share/zr/<name> beside an installed program, else the one
// of the source tree the program was built from (the code fragments "tidbits.xml", the example
// documents "examples", the library "lib").
QString ShellResourcePath(const QString &name);

struct ControllerOptions {
  ShellPanels *panels = nullptr;  // the modal panels; null: the shell's Qt dialogs
  int64_t engineMinSize = -1;     // the engine's block; -1: from the settings ("MemMin", "MemMax")
  int64_t engineMaxSize = -1;
  QStringList files;              // documents and scripts opened after start-up
  bool scripting = false;         // offer the scripting commands on the D-Bus session bus
};

class Controller : public QObject, public ScriptingHost {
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
  // File > Quit, and closing the command window: the application ends as at `quit` (running
  // code is stopped first, and the application ends once it has returned).
  void quit();
  // Ties the controller to the application as zr-desktop runs it: quitRequested quits the
  // application (its windows are closed, then its event loop ends) and the shutdown sequence runs
  // as it ends.
  void attachTo(QCoreApplication *app);

  QMainWindow *window() const { return window_; }
  CommandWindow *commandWindow() const { return commandWindow_; }
  EngineWrapper *engine() { return &engine_; }
  CommandHistory *history() { return &history_; }
  const Preferences &preferences() const { return prefs_; }
  QDockWidget *historyDrawer() const { return drawer_; }
  QTableView *historyTable() const { return historyTable_; }
  QLineEdit *searchField() const { return searchField_; }
  QToolBar *toolbar() const { return toolbar_; }
  FragmentBrowser *fragmentBrowser() const { return fragmentBrowser_; }
  PreferencesWindow *preferencesWindow() const { return prefsWindow_; }
  // The scripting service on the session bus; null when scripting is off.
  ShellService *scripting() const { return scripting_.get(); }

  // The scripting commands' side of the shell: a statement runs as if typed (the text being
  // typed is kept), and a document instance is closed.
  int32_t executeStatement(const QString &statement, QString *errors) override;
  int32_t closeInstance(int32_t id) override;
  EngineDocuments *documents() { return &docs_; }
  ShellPanels *panels() const { return panels_; }
  InputQueue *inputQueue() const { return inputQueue_; }

  // Figure windows. The main one (the console's figure) is made when first needed and hidden,
  // not closed, by its close button; a document's window is made when it opens.
  FigureWindow *mainFigureWindow() const;
  FigureWindow *createFigWindow();
  FigureWindow *makeDocumentWindow(int32_t id, const QString &path, bool dataFile);
  QList<FigureWindow *> figureWindows() const;
  // Opening documents: a file (noted as a recent document; its new instance id, or -1 after an
  // alert), the Open panel (with buttons for the example documents and the library), the
  // example document.
  int32_t openFile(const QString &path);
  void open();
  void openDemo();
  // Opens a file as the command line does: a document (.zr, .zrd) in its window, any other
  // file run as a script in the command window.
  void openPath(const QString &path);
  // The File menu's Open Recent (filled when it is shown): the recent documents, newest first,
  // and Clear Menu. A document that is gone is taken out of the list when chosen.
  QMenu *makeRecentMenu(QWidget *parent);
  void fillRecentMenu(QMenu *menu);
  void openRecent(const QString &path);
  void clearRecentDocuments();
  // Reloads a document into the same instance id (under the sandbox mode it had): from a file,
  // from its view's paths, from source text. 0, or the loader's status (the old document stays).
  int32_t reloadZRFile(int32_t *id, const QString &path);
  int32_t reloadZRFile(int32_t *id);
  int32_t reloadZRSource(int32_t *id, const QString &source);
  void showCommandWindow();
  void showFigureWindow();
  void showPageSetup();
  // The printer that Page Setup sets up and every Print uses (made when first needed).
  QPrinter *printer();
  void repaintAllFigures();
  // The interaction mode of every figure (1 manipulate, 2 zoom, 3 zoom along x, 4 drag, 5
  // select), and its items in every window.
  void setAction(int32_t mode);
  void updateActionState(int32_t mode);
  bool hasZRFileInfo(int32_t id);
  // Runs every document's terminate handlers (the console's figure stays).
  void terminateAllFigures();
  // The figure preferences (highlight, thick lines, font) applied to every figure.
  void applyFigurePrefs();

  // After a typed command: the figure of a command that drew is shown and displayed; figures that
  // asked for it are redrawn; drawnow (from running code) shows the console's figure at once.
  void postProcessCommand(int32_t status);
  void redrawIfNeeded();
  void drawnow();

  // The command window's actions.
  void exec();
  void historyPrevious();
  void historyNext();
  void historyTableDoubleAction(int row);
  void openLink(const QString &link);
  void doLookfor();
  void debugCommand(const QString &command);
  void toggleHistoryDrawer();
  // Help > ZR Help: the window with the index of the help.
  void openDoc();
  HelpWindow *helpWindow() const { return helpWindow_; }
  void clearHistory();
  void saveCommandWindowAs();
  void refreshHistoryTable(bool scrollToBottom);
  // The debugger buttons are enabled only while the engine is suspended.
  void updateToolbar();

  // The preferences window (made the first time it is shown), and what its Apply and OK do:
  // the settings handed to the running system, and stored.
  void showPreferencePanel();
  void applyPreferences();
  void storePreferences();
  void showCodeFragmentsWindow();
  // A fragment of the code-fragment browser: a command ("krn", "graphics") is echoed as a gray
  // comment naming it and run; a document ("zrfile", "zrscript") is opened. Untrusted fragments
  // run, or are opened, in the sandbox.
  void codeFragTreeDoubleClick(const CodeFragment &fragment);
  // Loads a document from text under a name, without a file (in the sandbox when asked), and
  // makes its figure; the new instance id, or -1 (nothing is reported).
  int32_t loadDocumentText(const QString &name, const QString &text, bool sandboxed);

Q_SIGNALS:
  // `quit` ran (or the window was closed while code ran): the application ends now that the
  // engine call has returned.
  void quitRequested();

public:
  // Code of the engine-thread timer: a slice for engine threads, then redraws.
  void fireEngineThreads();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildWindow();
  void buildPeripheryMenus();
  void applyCommandWindowFont();
  void applyAdvancedPrefs();
  QString composedSearchPath() const;
  void writeBanner();
  void restoreDrawer(QSettings &settings);
  void restoreDisplayFormat(QSettings &settings);
  void openFiles();
  void noteRecentDocument(const QString &path);
  // A command run on the user's behalf: echoed in gray, not stored in the history.
  void runOnBehalf(const QString &echo, const QString &command);
  void afterEngineCall();
  void deferQuit();
  // A command line run as typed: line end, run, prompt, history, figures.
  int32_t runCommandLine(const QString &command);
  // Offers the scripting commands on the session bus; says on stream 2 when it cannot.
  void startScripting();
  // Writes the prompt; output from figures goes above it until the next command.
  void prompt();
  // Loads a document through load (under the sandbox mode of the one with that id) and gives it
  // that id in place of the old one: 0, or load's status (the old document stays).
  int32_t replaceDocument(int32_t *id, const std::function<int32_t(int32_t *newId)> &load);
  // The engine has no call in progress: held input is delivered, figures laid out.
  void engineFree();
  // The drawing record of console commands: the main figure view's, or none.
  const ZRDrawCallbacks *consoleCallbacks() const;
  void *consoleUserData() const;

  ControllerOptions options_;
  Preferences prefs_;
  EngineWrapper engine_;
  EngineDocuments docs_{&engine_};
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
  FragmentBrowser *fragmentBrowser_ = nullptr;
  PreferencesWindow *prefsWindow_ = nullptr;
  HelpWindow *helpWindow_ = nullptr;
  QObject *busyGuard_ = nullptr;
  InputQueue *inputQueue_ = nullptr;
  QPointer<FigureWindow> mainFigWindow_;
  QList<QPointer<FigureWindow>> figureWindows_;
  bool engineFreeScheduled_ = false;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<ShellService> scripting_;
  bool started_ = false;
  bool shutDown_ = false;
  bool quitSignalled_ = false;
  bool quitDeferred_ = false;
};
