// The desktop shell's engine wrapper: the single owner of the engines' memory block (through the
// shared engine host of host/engine_host.h, which reserves it, cuts it, grows it and registers
// the engine's function tables), the console tables that bring engine output into the command
// window (plain streams, markup as HTML, clc, output buffering), drawnow, getfile and putfile,
// the capture of saved text, the dialog callback and the cancel poll. Every engine call goes
// through it and is counted in busy(): nothing may enter the engine while it runs (timers,
// nested event loops of dialogs, the cancel poll check it).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "host/engine_host.h"
#include "shell/core/console_output.h"

class ShellPanels;

class EngineWrapper {
  Q_DECLARE_TR_FUNCTIONS(EngineWrapper)

public:
  // What the cancel poll does while code runs: reads the user's events at most every 200 ms
  // (the shell lets only Escape and Ctrl+. through, which call requestCancel).
  using EventPoll = std::function<void()>;

  EngineWrapper();
  ~EngineWrapper();
  EngineWrapper(const EngineWrapper &) = delete;
  EngineWrapper &operator=(const EngineWrapper &) = delete;

  // Reserves the block (minSize, halved while it cannot be had, never below 64 KiB; growing up
  // to maxSize, which setMaxSize may raise up to the largest maximum of the settings), builds the
  // engines in it and registers the shell's tables. 0, or a status with *why telling the user
  // what failed.
  int32_t start(int64_t minSize, int64_t maxSize, QString *why);
  bool started() const { return host_.zr != nullptr; }
  void stop();

  // The engines (valid until the next call that may grow the block).
  ZRContext *zr() const { return host_.zr; }
  ZRContext **zrPtr() { return &host_.zr; }
  KRNContext *krn() const { return host_.ctx; }
  EngineHost *host() { return &host_; }
  int64_t size() const { return host_.size; }
  int64_t maxSize() const { return host_.maxSize; }
  void setMaxSize(int64_t bytes);

  // Engine calls in progress (a call guard increments it). When the guard ends, the engine's
  // addresses are fetched again (the block may have moved); when the last one ends, output held
  // for a character's last bytes is shown and the after-calls function runs.
  int32_t busy() const { return busy_; }
  class Call {
  public:
    explicit Call(EngineWrapper *w) : w_(w) { ++w_->busy_; }
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

  private:
    EngineWrapper *w_;
  };
  // Runs each time no engine call is left in progress (input held meanwhile is delivered).
  void setAfterCalls(std::function<void()> fn) { afterCalls_ = std::move(fn); }

  // The drawing record of one figure, installed around the engine calls made for it (the
  // document context holds one record): the record installed before comes back when the scope
  // ends. A figure whose user data goes away calls forgetDrawTarget: a record of it that is
  // installed, or waits in a scope to come back, becomes the null record.
  class DrawScope {
  public:
    DrawScope(EngineWrapper *w, const ZRDrawCallbacks *cb, void *ud);
    ~DrawScope();
    DrawScope(const DrawScope &) = delete;
    DrawScope &operator=(const DrawScope &) = delete;

  private:
    EngineWrapper *w_;
  };
  void forgetDrawTarget(void *ud);

  ConsoleOutput &output() { return output_; }
  void setPanels(ShellPanels *panels) { panels_ = panels; }
  ShellPanels *panels() const { return panels_; }
  void setEventPoll(EventPoll poll) { eventPoll_ = std::move(poll); }
  void setDrawnow(std::function<void()> fn) { drawnow_ = std::move(fn); }
  void setProgress(std::function<void(int32_t, double)> fn) { progress_ = std::move(fn); }
  void setDefaultFontSize(int32_t points) { defaultFontSize_ = points; }
  int32_t defaultFontSize() const { return defaultFontSize_; }

  // Runs a command line in the current figure (or hands it to code waiting for console input):
  // ZR_ExecCommand, with growth of the block after a memory error and the text run again when
  // nothing of it ran. Returns its status (0, 10201 plots were made, 503 input wanted, 505
  // suspended, an error). Refused with 600 while the engine runs or when it has not started.
  int32_t execCommand(const QString &command);
  // The user cancelled the wait for console input (Escape, Ctrl+.): the waiting code goes on, and
  // the read that asked halts it ("Execution halted", its variable unchanged) with nothing handed
  // over, whatever dbstop('-interrupt') says. Its status (501); 0 when no code waits for input;
  // refused as execCommand is.
  int32_t cancelInput();
  // The prompt ("> ", "D> " while suspended), none while code waits for console input.
  void displayPrompt();
  bool isSuspended() const;
  bool waitingForInput() const;
  // An expression's value as the console shows it; its error text on failure. *redraw is set
  // when it made plots (status 10201: success without a value text).
  QString evalExpr(const QString &expression, int32_t *status, bool *redraw);
  // Calls the public handler name of document instance id with the nargin values on top of the
  // stack (inside a call guard), run to its end: the engine's status; on 0 the *nargout outputs
  // lie on the stack, the first on top (*nargout -1 asks for the handler's own number), else
  // *error is the error's text as the console shows it. A handler that stops in the debugger is
  // ended there (no script can step through it): the status is 505 and nothing of it stays.
  int32_t callPublicHandler(int32_t id, const QByteArray &name, int32_t nargin, int32_t *nargout, QString *error);

  // The text of the error that an engine call ends with, as the console shows it. While the
  // scope lives, what the engine writes on the error stream is collected (and still shown); of()
  // answers that, or, for an error found before anything ran (which the engine does not write),
  // the message the console would write, which becomes the last error without being shown.
  class ErrorText {
  public:
    explicit ErrorText(EngineWrapper *w);
    ~ErrorText();
    ErrorText(const ErrorText &) = delete;
    ErrorText &operator=(const ErrorText &) = delete;
    QString of(int32_t status);

  private:
    EngineWrapper *w_;
    QString *outer_;
    QString written_;
  };
  // Gives engine threads a time slice (nothing while the engine runs).
  int32_t execThreads();

  // The user asked to stop the running code; the engine polls it.
  void requestCancel() { cancelRequested_ = true; }
  // A cancel that halts the running code even when the interrupt key enters the debugger (the
  // shell is about to end, so no one will be at the debugger's prompt): when the poll takes it,
  // that setting is cleared first.
  void requestHalt() {
    cancelRequested_ = true;
    haltRequested_ = true;
  }
  // Whether the user asked to stop, the events read as the cancel poll reads them; the request
  // stays until the engine's poll takes it or clearCancel.
  bool cancelPending();
  void clearCancel();
  // `quit` ran: the application ends once the engine call has returned.
  bool quitRequested() const { return host_.quitRequested; }

  // Markup (wiki text) converted to HTML at the default font size; empty when it cannot be.
  QString markupToHtml(const char *bytes, int32_t length) const;
  // The index of the help as HTML: every function and operator that has help (in the help files
  // and the libraries on the search path) with a "help:" link and its one-line summary, as
  // lookfor lists them. Empty while code runs, waits for input or is stopped in the debugger.
  QString helpIndexHtml();

  // Settings passed to the engines.
  void setPath(const QString &path);
  QString path() const;
  void setDispFormat(char letter, int32_t digits, char imaginary, bool loose);
  void dispFormat(char *letter, int32_t *digits, char *imaginary, bool *loose) const;
  void setMoveTimeRate(double seconds);
  void setInteractivityHilight(bool on);
  void setOptimizationLevel(int32_t level, bool discardAssert);
  void setIgnorePrivate(bool on);

  // Saved text: the stream a save writes to, and the bytes written to it between begin and end
  // (kept as they are: UTF-8 stays UTF-8). What was written since the save switched buffering on
  // can be dropped (a failed attempt of a save handler, before it runs again).
  int32_t saveStream() const { return saveFd_; }
  void beginSaveCapture();
  QByteArray endSaveCapture();

  // Runs the terminate handlers of every document instance (instance 0, the console's figure,
  // stays) and removes them.
  void terminateDocuments();

  // Hooks and callbacks the engines call (public for the tables).
  int32_t writeHook(int32_t fd, const uint8_t *bytes, int32_t length);
  int32_t controlHook(int32_t fd, int32_t code);
  int32_t bufferingHook(int32_t fd, int32_t on);
  int32_t saveHook(int32_t fd, const uint8_t *bytes, int32_t length);
  int32_t pollCancel();
  int32_t dialog(const char *title, int32_t titleLength, const char *prompt, int32_t promptLength, char *answer,
                 int32_t answerSize, int32_t *answerLength, int32_t withCancel);
  void drawnow();
  void progress(int32_t state, double seconds);

private:
  friend class Call;
  EngineHost host_;
  int32_t busy_ = 0;
  ConsoleOutput output_;
  ShellPanels *panels_ = nullptr;
  EventPoll eventPoll_;
  std::function<void()> drawnow_;
  std::function<void(int32_t, double)> progress_;
  int32_t defaultFontSize_ = 14;
  bool cancelRequested_ = false;
  bool haltRequested_ = false;
  int64_t lastPollMs_ = -1000000;
  int32_t saveFd_ = -1;
  bool capturing_ = false;
  QByteArray captured_;
  qsizetype heldFrom_ = 0; // where the text held since buffering was switched on starts
  QByteArray *markupCapture_ = nullptr; // markup output goes there instead of the window
  std::function<void()> afterCalls_;
  // The records that drawing scopes give back when they end, innermost last.
  struct DrawTarget {
    const ZRDrawCallbacks *cb;
    void *ud;
  };
  std::vector<DrawTarget> savedTargets_;
  // The shell's tables: the console ("+write", "+iocontrol", "+iocbuffering", drawnow, getfile,
  // putfile) and the capture of saved text; their records carry this wrapper.
  KRNXFnStruct consoleTable_[10];
  KRNXFnStruct saveTable_[2];
};

// getfile and putfile: the open and save panels through the wrapper's panels.
int32_t XF_GetFile(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_PutFile(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
