// The scripting commands over the engine wrapper. Values on the engine's stack are reached by
// depth (0 the top); the outputs of a public handler lie with the first output on top. Every
// command that pushes marks the stack depth first (KRN_GetContext) and goes back to the mark
// on every path, so that no failure leaves values or frames behind.
#include "shell/core/scripting_commands.h"

#include <QByteArray>

#include "document/document.h"
#include "runtime/frames.h"
#include "shell/core/engine_documents.h"
#include "shell/core/engine_wrapper.h"

namespace {

// Fixed texts for failures that have no engine status of their own.
constexpr char kUnsupportedEngineType[] = "Unsupported KRN type";
constexpr char kRefusedByEngine[] = "Object refused by KRN";
constexpr char kLengthsDoNotMatch[] = "Lengths of lists of variables and values don't match";

// Numbers are pushed as real scalars and texts as UTF-8 strings. A text whose UTF-8 length does
// not fit the engine's int32_t length is refused with KRNErrObjectTooLarge before anything is
// pushed.
int32_t pushValue(KRNContext *krn, const ScriptValue &v) {
  if (!v.isText) return KRN_PushReal(krn, v.number);
  const QByteArray bytes = v.text.toUtf8();
  if (bytes.size() > INT32_MAX) return KRNErrObjectTooLarge;
  return KRN_PushUtf8String(krn, static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t *>(bytes.constData()));
}

// The value at depth as a number (a real scalar) or a text (a character array; the array is
// turned into its bytes in place); false for anything else.
bool valueAt(KRNContext *krn, int32_t depth, ScriptValue *out) {
  // A real scalar is tried first; only when that read does not succeed is the value tested as a
  // character array.
  double x = 0;
  if (KRN_GetReal(krn, depth, &x) == KRNOk) {
    *out = ScriptValue::ofNumber(x);
    return true;
  }
  if (!KRN_IsCharArray(krn, depth)) return false;
  uint8_t *bytes = nullptr;
  int32_t n = 0;
  if (KRN_ConvertStringToBytes(krn, depth, false, &bytes, &n) != KRNOk) return false;
  *out = ScriptValue::ofText(QString::fromUtf8(reinterpret_cast<const char *>(bytes), n));
  return true;
}

// The engine's stack depth, restored when the scope ends.
class StackMark {
public:
  // The depth is read before the command pushes anything. Each command declares the mark after its
  // EngineWrapper::Call, so the mark is destroyed first and the stack is cleaned while that call
  // is still in scope.
  explicit StackMark(EngineWrapper *w) : w_(w) { KRN_GetContext(w_->krn(), &mark_); }
  ~StackMark() {
    uint32_t now = 0;
    KRN_GetContext(w_->krn(), &now);
    // The stack is cleaned only when its depth has changed. Example: with a mark of 3, a handler
    // that leaves two outputs makes the depth 5, and it goes back to 3.
    if (now != mark_) KRN_CleanStack(w_->krn(), static_cast<int32_t>(mark_));
  }
  StackMark(const StackMark &) = delete;
  StackMark &operator=(const StackMark &) = delete;

private:
  EngineWrapper *w_;
  uint32_t mark_ = 0;
};

// Falls back to "Error <status>" so that a failure's message is never empty.
QString messageOf(EngineDocuments *docs, int32_t status) {
  const QString text = docs->errorMsg(status);
  return text.isEmpty() ? ScriptingCommands::tr("Error %1").arg(status) : text;
}

} // namespace

ScriptingCommands::ScriptingCommands(EngineDocuments *documents, ScriptingHost *host)
    : docs_(documents), engine_(documents->wrapper()), host_(host) {}

QString ScriptingCommands::krnVersion() { return QStringLiteral("KRN 5.1"); }

// The checks run in order: not started, then code running or a panel it opened being shown, then,
// only when runsCode, console input being awaited. The first check that holds fills *error.
bool ScriptingCommands::busy(bool runsCode, QString *error) const {
  if (!engine_->started()) {
    *error = tr("The engine has not started.");
    return true;
  }
  if (engine_->busy() > 0) {
    *error = tr("The engine is running code (or a panel it opened is shown): try again when it has "
                            "finished.");
    return true;
  }
  if (runsCode && engine_->waitingForInput()) {
    *error = tr("Running code waits for input typed in the command window: try again when it has "
                            "finished.");
    return true;
  }
  return false;
}

bool ScriptingCommands::stoppedInDebugger(QString *error) const {
  // Code would run inside the code stopped there (and its end would resume it, or be refused).
  if (!engine_->isSuspended()) return false;
  *error = tr("The command window is stopped in the debugger: try again once its code has ended "
                          "(dbcont, dbquit).");
  return true;
}

bool ScriptingCommands::knownInstance(int32_t id) const { return docs_->instanceIds().contains(id); }

ScriptStatus ScriptingCommands::noInstance(int32_t id, QString *error) const {
  *error = QStringLiteral("%1: %2").arg(messageOf(docs_, ZRErrNonexistentInstance)).arg(id);
  return ScriptStatus::BadArgument;
}

ScriptStatus ScriptingCommands::engineError(int32_t status, QString *error) const {
  *error = messageOf(docs_, status);
  return ScriptStatus::Failed;
}

// Names are asked for from index 0 until a null name comes back. For example, names at 0 and 1
// with null at 2 give a count of 2.
int32_t ScriptingCommands::variableCount(int32_t id) const {
  int32_t n = 0;
  while (!docs_->variableName(id, n).isNull()) ++n;
  return n;
}

ScriptStatus ScriptingCommands::checkVariableNumbers(const QList<int32_t> &numbers, int32_t id, QString *error) const {
  const int32_t count = variableCount(id);
  for (int32_t n : numbers) {
    // Numbers are 1-based: with a count of 2, only 1 and 2 pass. The first bad number stops the
    // check before the engine sees any of them.
    if (n >= 1 && n <= count) continue;
    *error = count > 0 ? tr("Variable number %1 is out of range: instance %2 has variables 1 to %3.")
                             .arg(n)
                             .arg(id)
                             .arg(count)
                       : tr("Variable number %1 is out of range: instance %2 has no variables.")
                             .arg(n)
                             .arg(id);
    return ScriptStatus::BadArgument;
  }
  return ScriptStatus::Ok;
}

ScriptStatus ScriptingCommands::instances(QList<int32_t> *ids, QString *error) {
  if (busy(false, error)) return ScriptStatus::Busy;
  *ids = docs_->instanceIds();
  return ScriptStatus::Ok;
}

ScriptStatus ScriptingCommands::eval(const QString &expression, QString *result, QString *error) {
  if (busy(true, error) || stoppedInDebugger(error)) return ScriptStatus::Busy;
  // The status and the redraw flag go unused: a failing expression's error comes back in *result
  // with Ok.
  int32_t status = 0;
  bool redraw = false;
  *result = engine_->evalExpr(expression, &status, &redraw);
  return ScriptStatus::Ok;
}

ScriptStatus ScriptingCommands::executeStatement(const QString &statement, QString *error) {
  // Only busy() is checked, so a statement runs while the console is stopped in the debugger, as
  // it would when typed there.
  if (busy(true, error)) return ScriptStatus::Busy;
  QString errors;
  const int32_t status = host_->executeStatement(statement, &errors);
  // `quit` stops the statement to end the shell: what was asked is done.
  if (status == KRNOk || status == ZRRedraw || status == KRNConsoleInput || status == KRNSuspended ||
      engine_->quitRequested())
    return ScriptStatus::Ok;
  // A busy handler that wrote no error text answers Busy, so the caller may try again. One that
  // wrote text falls through to Failed with that text.
  if (status == ZRHandlerBusy && errors.isEmpty()) {
    *error = tr("The engine is busy.");
    return ScriptStatus::Busy;
  }
  *error = errors.trimmed().isEmpty() ? messageOf(docs_, status) : errors.trimmed();
  return ScriptStatus::Failed;
}

ScriptStatus ScriptingCommands::terminateInstance(int32_t id, QString *error) {
  // The document's terminate handlers are code of their own, as a public handler is.
  if (busy(true, error) || stoppedInDebugger(error)) return ScriptStatus::Busy;
  // Instance 0 is refused before the known-instance check, so once the busy checks pass it always
  // gets this message.
  if (id == 0) {
    *error = tr("Instance 0 is the command window's figure: it cannot be terminated.");
    return ScriptStatus::BadArgument;
  }
  if (!knownInstance(id)) return noInstance(id, error);
  const int32_t status = host_->closeInstance(id);
  return status == KRNOk ? ScriptStatus::Ok : engineError(status, error);
}

ScriptStatus ScriptingCommands::executePublicHandler(const QString &handler, int32_t id,
                                                     const QList<ScriptValue> &arguments,
                                                     QList<ScriptValue> *outputs, QString *error) {
  // Emptied first, so that every failing path returns no outputs.
  outputs->clear();
  if (busy(true, error) || stoppedInDebugger(error)) return ScriptStatus::Busy;
  if (!knownInstance(id)) return noInstance(id, error);
  const QByteArray name = handler.toUtf8();
  // An empty name, or one holding a NUL byte, is answered as an unknown handler. The bound on the
  // argument count keeps its int32_t cast below exact.
  if (name.isEmpty() || name.contains('\0') || arguments.size() > INT32_MAX / 2) {
    *error = tr("No public handler \"%1\".").arg(handler);
    return ScriptStatus::BadArgument;
  }
  EngineWrapper::Call call(engine_);
  StackMark mark(engine_);
  // Arguments are pushed in list order; if one is refused, the mark drops those already pushed.
  for (const ScriptValue &v : arguments) {
    if (pushValue(engine_->krn(), v) != KRNOk) {
      *error = QString::fromUtf8(kRefusedByEngine);
      return ScriptStatus::Failed;
    }
  }
  int32_t nargout = -1;
  QString failure;
  const int32_t status =
      engine_->callPublicHandler(id, name, static_cast<int32_t>(arguments.size()), &nargout, &failure);
  if (status != KRNOk) {
    *error = failure.isEmpty() ? messageOf(docs_, status) : failure;
    return ScriptStatus::Failed;
  }
  // The outputs lie with the first on top, as the machine leaves a function's results.
  KRNContext *krn = engine_->krn();
  // Output k lies at depth k: the first output is read at depth 0 and the second at depth 1. The
  // mark removes them all on return.
  for (int32_t k = 0; k < nargout; ++k) {
    ScriptValue v;
    if (!valueAt(krn, k, &v)) {
      // One output that is neither a real scalar nor a text discards those already read, so no
      // partial list is returned.
      outputs->clear();
      *error = QString::fromUtf8(kUnsupportedEngineType);
      return ScriptStatus::Failed;
    }
    outputs->append(v);
  }
  return ScriptStatus::Ok;
}

ScriptStatus ScriptingCommands::fileVariables(int32_t id, QStringList *names, QString *error) {
  names->clear();
  if (busy(false, error)) return ScriptStatus::Busy;
  if (!knownInstance(id)) return noInstance(id, error);
  // Names are read from index 0 up to the first null name. An instance with no variables gives an
  // empty list and Ok.
  for (int32_t k = 0;; ++k) {
    const QString name = docs_->variableName(id, k);
    if (name.isNull()) return ScriptStatus::Ok;
    *names << name;
  }
}

ScriptStatus ScriptingCommands::readVariables(const QList<int32_t> &numbers, int32_t id, QList<ScriptValue> *values,
                                              QString *error) {
  values->clear();
  if (busy(false, error)) return ScriptStatus::Busy;
  if (!knownInstance(id)) return noInstance(id, error);
  if (checkVariableNumbers(numbers, id, error) != ScriptStatus::Ok) return ScriptStatus::BadArgument;
  EngineWrapper::Call call(engine_);
  StackMark mark(engine_);
  for (int32_t n : numbers) {
    // The 1-based number becomes the engine's 0-based index.
    const int32_t status = ZR_GetZRVariable(engine_->zr(), id, n - 1);
    if (status != KRNOk) {
      values->clear();
      return engineError(status, error);
    }
    ScriptValue v;
    const bool converted = valueAt(engine_->krn(), 0, &v);
    // The value is removed before its conversion is checked. The next variable is then again read
    // at depth 0, and the stack does not grow with the list.
    KRN_RemoveObjects(engine_->krn(), 0, 1);
    if (!converted) {
      values->clear();
      *error = QString::fromUtf8(kUnsupportedEngineType);
      return ScriptStatus::Failed;
    }
    values->append(v);
  }
  return ScriptStatus::Ok;
}

ScriptStatus ScriptingCommands::writeVariables(const QList<int32_t> &numbers, int32_t id,
                                               const QList<ScriptValue> &values, QString *error) {
  if (busy(false, error)) return ScriptStatus::Busy;
  // The lengths are compared before the instance is looked up, so mismatched lists get their own
  // message even for an unknown instance.
  if (numbers.size() != values.size()) {
    *error = QString::fromUtf8(kLengthsDoNotMatch);
    return ScriptStatus::BadArgument;
  }
  if (!knownInstance(id)) return noInstance(id, error);
  if (checkVariableNumbers(numbers, id, error) != ScriptStatus::Ok) return ScriptStatus::BadArgument;
  EngineWrapper::Call call(engine_);
  StackMark mark(engine_);
  ScriptStatus result = ScriptStatus::Ok;
  qsizetype written = 0;
  for (; written < numbers.size(); ++written) {
    // Each value is pushed and then set into its variable. A failure at either step stops the loop
    // and leaves the earlier variables written.
    if (pushValue(engine_->krn(), values[written]) != KRNOk) {
      *error = QString::fromUtf8(kRefusedByEngine);
      result = ScriptStatus::Failed;
      break;
    }
    const int32_t status = ZR_SetZRVariable(engine_->zr(), id, numbers[written] - 1);
    if (status != KRNOk) {
      result = engineError(status, error);
      break;
    }
  }
  // The figure shows what was written, also when a later value failed.
  if (written > 0 || numbers.isEmpty()) docs_->requestRedraw(id);
  return result;
}
