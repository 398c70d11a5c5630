// Helpers of the shell tests: a console sink that records what reaches it, panels that answer
// from a script and record what they were asked, and a started shell to type into.
#pragma once

#include <QMainWindow>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/core/core.h"
#include "shell/ui/command_window.h"
#include "shell/ui/ui.h"

struct RecordingSink : ConsoleSink {
  struct Piece {
    QString text;
    ConsoleColour colour;
    bool html;
  };
  std::vector<Piece> pieces;
  int clears = 0;
  void writeText(const QString &text, ConsoleColour colour) override { pieces.push_back({text, colour, false}); }
  void writeHtml(const QString &html) override { pieces.push_back({html, ConsoleColour::Default, true}); }
  void clear() override {
    pieces.clear();
    ++clears;
  }
  QString text() const {
    QString all;
    for (const Piece &p : pieces)
      if (!p.html) all += p.text;
    return all;
  }
  QString textOf(ConsoleColour colour) const {
    QString all;
    for (const Piece &p : pieces)
      if (!p.html && p.colour == colour) all += p.text;
    return all;
  }
};

struct ScriptedPanels : ShellPanels {
  // Answers: the file path (empty: cancel), the typed text and acceptance of the next dialogs.
  QString fileAnswer;
  QString textAnswer;
  bool accept = true;
  QStringList asked; // "kind|title|text" per panel shown
  std::function<void()> whileOpen; // runs while a file panel is shown
  std::function<void()> whileAlert; // runs while an alert is shown
  bool askText(const QString &title, const QString &prompt, QString *answer) override {
    asked << QStringLiteral("ask|%1|%2|%3").arg(title, prompt, *answer);
    *answer = textAnswer;
    return accept;
  }
  bool message(const QString &title, const QString &text, bool withCancel) override {
    asked << QStringLiteral("message|%1|%2|%3").arg(title, text, withCancel ? "cancel" : "ok");
    return accept;
  }
  QString openFile(const QString &title) override {
    asked << QStringLiteral("open|%1").arg(title);
    if (whileOpen) whileOpen();
    return fileAnswer;
  }
  QList<PanelPlace> places; // the buttons of the last Open panel of documents
  QString openDocument(const QString &title, const QList<PanelPlace> &offered) override {
    places = offered;
    return openFile(title);
  }
  QString saveFile(const QString &title, const QString &name) override {
    asked << QStringLiteral("save|%1|%2").arg(title, name);
    return fileAnswer;
  }
  void alert(const QString &title, const QString &text) override {
    asked << QStringLiteral("alert|%1|%2").arg(title, text);
    if (whileAlert) whileAlert();
  }
  QString chooseFolder(const QString &accept) override {
    asked << QStringLiteral("folder|%1").arg(accept);
    return fileAnswer;
  }
  bool confirm(const QString &title, const QString &text, const QString &button) override {
    asked << QStringLiteral("confirm|%1|%2|%3").arg(title, text, button);
    return accept;
  }
};

// A document for the scripting commands: two variables, public handlers that take and answer
// numbers and texts, one that answers a matrix, one that fails, one that runs until stopped,
// one that stops in the debugger, a terminate handler.
inline constexpr char kCounterDocument[] = R"(title "Counter"
variables n label
init (n, label) = start
terminate bye(n)
publichandler "add" n = add(n)
publichandler "greet" label = greet(label)
publichandler "matrix" matrix
publichandler "fails" fails
publichandler "spin" spin
publichandler "halts" n = halts(n)
functions {@
function (n, label) = start
  n = 0;
  label = 'none';
function bye(n)
  fprintf('bye %d\n', n);
function (n, r) = add(n, k)
  n = n + k;
  r = 10 * n;
function (label, len, twice) = greet(label, name)
  label = name;
  len = length(name);
  twice = [name name];
function m = matrix
  m = [1 2; 3 4];
function fails
  error('handler failed');
function spin
  while true
  end
function n = halts(n)
  dbhalt;
  n = n + 100;
@}
)";

// A controller with scripted panels and the settings file emptied first (or kept, for a
// second start): the shell as a user meets it, started and shown.
class ShellSession {
public:
  ScriptedPanels panels;
  std::unique_ptr<Controller> c;
  bool scripting = false; // the scripting commands on the session bus

  static void clearSettings() {
    QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
    settings.clear();
    settings.sync();
  }
  void open(int64_t engineSize = -1) {
    ControllerOptions options;
    options.panels = &panels;
    options.engineMinSize = engineSize;
    options.engineMaxSize = engineSize;
    options.scripting = scripting;
    c = std::make_unique<Controller>(options);
    c->start();
    c->window()->show();
  }
  void close() {
    if (c) c->shutdown();
    c.reset();
  }
  CommandWindow *window() const { return c->commandWindow(); }
  QString text() const { return window()->toPlainText(); }
  // Types a command and Return; the text that followed.
  QString enter(const QString &command) {
    const qsizetype before = text().size();
    QTest::keyClicks(window(), command);
    QTest::keyClick(window(), Qt::Key_Return);
    return text().mid(before);
  }
};

// A test of a started shell (its settings emptied first), with a temporary folder for files.
class StartedShellTest : public ::testing::Test {
public:
  ShellSession s;
  QTemporaryDir dir;
  void SetUp() override {
    ShellSession::clearSettings();
    s.open();
  }
  void TearDown() override { s.close(); }
};
