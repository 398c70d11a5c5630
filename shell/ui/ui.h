// The desktop shell's widgets layer. The application controller runs the start-up and shutdown
// sequences and owns, for the run, the settings, the engine wrapper with its document interface,
// the command history, the command window (MainWindow), the figure windows
// (FigureWindowManager), the opening of documents with the recent ones (DocumentOpener), the
// preferences window and the code-fragment browser; it runs the commands of the command window,
// of scripts and of code fragments, and the engine-thread timer. The program's main (shell/app)
// and the tests build on this header alone.
#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <memory>

#include "shell/core/core.h"
#include "shell/ui/document_opener.h"
#include "shell/ui/figure_window_manager.h"
#include "shell/ui/main_window.h"

class CommandWindow;
class FragmentBrowser;
class InputQueue;
class PreferencesWindow;
struct CodeFragment;
class QCoreApplication;
class QPrinter;
class QTimer;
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
  // history, drawer, display format, the engine-thread timer. The files given open once the
  // command window is shown and the event loop runs: in their order, each once the previous one
  // has ended (its code, its alert; a script stopped in the debugger or waiting for input ends
  // with the command that ends it).
  void start();
  // The shutdown sequence (once): prints and copies still being written out are stopped, the
  // drawer's state and the display format are stored, every document's terminate handlers run,
  // the engine stops and the history is stored.
  void shutdown();
  // Ties the controller to the application as zr-desktop runs it: quitRequested quits the
  // application (its windows are closed, then its event loop ends) and the shutdown sequence runs
  // as it ends.
  void attachTo(QCoreApplication *app);

  // The command window (made by start), its text, the figure windows, the opening of documents.
  MainWindow *window() const { return window_.get(); }
  CommandWindow *commandWindow() const;
  FigureWindowManager *figures() const { return figures_.get(); }
  DocumentOpener *opener() { return &opener_; }
  EngineWrapper *engine() { return &engine_; }
  EngineDocuments *documents() { return &docs_; }
  CommandHistory *history() { return &history_; }
  const Preferences &preferences() const { return prefs_; }
  ShellPanels *panels() const { return panels_; }
  FragmentBrowser *fragmentBrowser() const { return fragmentBrowser_; }
  PreferencesWindow *preferencesWindow() const { return prefsWindow_; }
  // The scripting service on the session bus; null when scripting is off.
  ShellService *scripting() const { return scripting_.get(); }
  // The printer that Page Setup sets up and every Print uses (made when first needed).
  QPrinter *printer();
  // The shell is ending: `quit` ran, or the command window was closed.
  bool quitting() const { return quitSignalled_; }
  // The shell is to end: quitting, or Quit (or `quit`) waits for the engine call to return.
  bool quitAsked() const;
  // Whether closing the command window is to end the shell now: it runs, no code runs, and it is
  // not ending already.
  bool closeQuits() const;

  // The scripting commands' side of the shell: a statement runs as if typed (the text being
  // typed is kept), and a document instance is closed.
  int32_t executeStatement(const QString &statement, QString *errors) override;
  int32_t closeInstance(int32_t id) override;

  // Commands in the command window. A script runs after the prompt (what the user was typing
  // comes back after it); a command run on the user's behalf (a debugger button, look-for, a
  // help link) is echoed in gray and not stored in the history.
  // A script given at start runs in place of a prompt with nothing typed after it (its output
  // where the prompt stood).
  void runScript(const QString &script, bool inPlaceOfPrompt = false);
  void runOnBehalf(const QString &command);
  // A fragment of the code-fragment browser: a command ("krn", "graphics") is echoed as a gray
  // comment naming it and run; a document ("zrfile", "zrscript") is opened. Untrusted fragments
  // run, or are opened, in the sandbox.
  void codeFragTreeDoubleClick(const CodeFragment &fragment);
  // After every engine call of the shell: the toolbar follows the engine's state, and a quit
  // that the running code asked for ends the application now.
  void afterEngineCall();

public Q_SLOTS:
  // File > Quit, and closing the command window: the application ends as at `quit` (running
  // code is stopped first, and the application ends once it has returned).
  void quit();
  // Return in the command window: the typed command runs (or goes on to the next line while a
  // construct is open).
  void exec();
  // Escape or Ctrl+. in the command window while code waits for console input: the text typed
  // for it goes and the code halts ("Execution halted"), even after dbstop('-interrupt'); the
  // prompt follows. False (nothing done) when no code waits.
  bool cancelInput();
  // A link in the command window, the help window or an information sheet: "help:" runs help in
  // the command window, web and mail links open in the user's programs, nothing else opens.
  void openLink(const QString &link);
  // The preferences window (made the first time it is shown), the code-fragment browser, Page
  // Setup.
  void showPreferencePanel();
  void showCodeFragmentsWindow();
  void showPageSetup();

Q_SIGNALS:
  // `quit` ran (or the window was closed while code ran): the application ends now that the
  // engine call has returned.
  void quitRequested();

private Q_SLOTS:
  // The engine-thread timer: a slice for engine threads, then redraws.
  void fireEngineThreads();
  // What the preferences window's Apply and OK do: the settings handed to the running system,
  // and stored.
  void applyPreferences();
  void storePreferences();

private:
  void applyCommandWindowFont();
  void applyAdvancedPrefs();
  QString composedSearchPath() const;
  void writeBanner();
  void restoreDisplayFormat(QSettings &settings);
  void storeDisplayFormat(QSettings &settings);
  // The files given at start: the next one opened soon (once the previous one has ended), and
  // whether one waits for the engine to end a call.
  void scheduleStartFile();
  void openNextStartFile();
  bool startFileWaits() const;
  void deferQuit();
  // Code run in the command window after a line end (none after a prompt taken away), then the
  // prompt: its status.
  int32_t runAfterLineEnd(const QString &code, bool lineEnd = true);
  // The same for an engine call other than a command line.
  int32_t runInConsole(bool lineEnd, const std::function<int32_t()> &call);
  // A command line run as typed: line end, run, prompt, history, figures.
  int32_t runCommandLine(const QString &command);
  // Offers the scripting commands on the session bus; says on stream 2 when it cannot.
  void startScripting();
  // Writes the prompt; output from figures goes above it until the next command.
  void prompt();
  // The engine has no call in progress: held input is delivered, figures laid out.
  void engineFree();
  // The drawing record of console commands (the main figure view's, or none) for one engine call.
  EngineWrapper::DrawScope consoleScope();

  ControllerOptions options_;
  Preferences prefs_;
  EngineWrapper engine_;
  EngineDocuments docs_{&engine_};
  CommandHistory history_;
  std::unique_ptr<ShellPanels> ownPanels_;
  ShellPanels *panels_ = nullptr;
  std::unique_ptr<QPrinter> printer_;
  // Made by start; the figure windows go before the command window, both before the engine.
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<InputQueue> inputQueue_;
  std::unique_ptr<FigureWindowManager> figures_;
  DocumentOpener opener_{this};
  std::unique_ptr<ShellService> scripting_;
  QTimer *threadTimer_ = nullptr;
  FragmentBrowser *fragmentBrowser_ = nullptr;
  PreferencesWindow *prefsWindow_ = nullptr;
  bool engineFreeScheduled_ = false;
  QStringList startFiles_; // given at start, not opened yet
  bool startFileScheduled_ = false;
  bool openingStartFile_ = false;
  bool started_ = false;
  bool shutDown_ = false;
  bool quitSignalled_ = false;
  bool quitDeferred_ = false;
};
