// The scripting commands through which other programs drive the shell: evaluate an expression,
// run a statement as if typed, list and terminate document instances, call a document's public
// handler, and read and write a document's variables (numbered from 1). Values cross as numbers
// (real scalars) and texts (character arrays). The transport (D-Bus, shell/dbus) only maps
// these results to its replies.
//
// Kept true: a command that cannot run now (the engine runs, a panel asked for by running code
// is open, code waits for console input, or, for expressions, handlers and the terminate
// handlers of a document ended, the console is stopped in the debugger) answers Busy and runs nothing; every command leaves
// the engine's value stack as deep as it found it; numbers of variables and instances are
// checked before the engine sees them.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class EngineDocuments;
class EngineWrapper;

// A value passed to or from a script.
struct ScriptValue {
  bool isText = false;
  double number = 0;
  QString text;

  static ScriptValue ofNumber(double x) { return ScriptValue{false, x, QString()}; }
  static ScriptValue ofText(const QString &s) { return ScriptValue{true, 0, s}; }
  bool operator==(const ScriptValue &o) const {
    return isText == o.isText && (isText ? text == o.text : number == o.number);
  }
};

// How a command ended. Every status but Ok comes with a message.
enum class ScriptStatus : uint8_t {
  Ok,
  Busy,        // nothing ran: try again once the running code has finished
  BadArgument, // an instance or variable number that names nothing, or lists that do not match
  Failed,      // the engine's error, or a value that cannot cross
};

// What the commands need of the shell around the engine.
class ScriptingHost {
public:
  virtual ~ScriptingHost() = default;
  // Runs a statement as if typed in the command window (echo, run, prompt, history, figures)
  // without losing what the user is typing; the engine's status, and the text of the errors
  // the statement wrote.
  virtual int32_t executeStatement(const QString &statement, QString *errors) = 0;
  // Closes what shows the document instance (its window), terminating it; the engine's status.
  virtual int32_t closeInstance(int32_t id) = 0;
};

class ScriptingCommands {
  Q_DECLARE_TR_FUNCTIONS(ScriptingCommands)

public:
  ScriptingCommands(EngineDocuments *documents, ScriptingHost *host);

  // The engine's version text, "KRN 5.1".
  static QString krnVersion();

  ScriptStatus instances(QList<int32_t> *ids, QString *error);
  // The value's text as the console shows it; for an expression that fails, its error message
  // (as the result: Ok).
  ScriptStatus eval(const QString &expression, QString *result, QString *error);
  ScriptStatus executeStatement(const QString &statement, QString *error);
  // Instance 0 (the console's figure) is never terminated.
  ScriptStatus terminateInstance(int32_t id, QString *error);
  ScriptStatus executePublicHandler(const QString &handler, int32_t id, const QList<ScriptValue> &arguments,
                                    QList<ScriptValue> *outputs, QString *error);
  ScriptStatus fileVariables(int32_t id, QStringList *names, QString *error);
  ScriptStatus readVariables(const QList<int32_t> &numbers, int32_t id, QList<ScriptValue> *values, QString *error);
  // Writes the values in order; the instance is redrawn whenever something was written, even
  // when a later value fails.
  ScriptStatus writeVariables(const QList<int32_t> &numbers, int32_t id, const QList<ScriptValue> &values,
                              QString *error);

private:
  // Busy when nothing may enter the engine now; runsCode adds waiting console input.
  bool busy(bool runsCode, QString *error) const;
  // Busy for code of its own (an expression, a handler, a terminate handler) while the console
  // is stopped in the debugger; statements run there as typed.
  bool stoppedInDebugger(QString *error) const;
  bool knownInstance(int32_t id) const;
  ScriptStatus noInstance(int32_t id, QString *error) const;
  // The number of the instance's variables.
  int32_t variableCount(int32_t id) const;
  ScriptStatus checkVariableNumbers(const QList<int32_t> &numbers, int32_t id, QString *error) const;
  ScriptStatus engineError(int32_t status, QString *error) const;

  EngineDocuments *docs_;
  EngineWrapper *engine_;
  ScriptingHost *host_;
};
