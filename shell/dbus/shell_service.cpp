// The D-Bus face of the scripting commands: each method converts its arguments, runs the
// command and turns its status into the reply or a D-Bus error. Method calls are delivered by
// Qt's event loop, also inside the nested loops of panels that running code opened; the
// commands answer Busy then.
#include "shell/dbus/shell_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace {

// A D-Bus number or boolean as a double.
bool numberOf(const QVariant &v, double *x) {
  // Each D-Bus integer type, boolean and double becomes a double, with true as 1. Strings and
  // other types answer false. 64-bit integers beyond 2^53 lose precision, so 2^53+1 arrives as
  // 2^53.
  switch (v.metaType().id()) {
  case QMetaType::Bool:
  case QMetaType::UChar:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Double:
    *x = v.toDouble();
    return true;
  default: return false;
  }
}

// The D-Bus signature of a value, for the message of one that cannot cross.
QString signatureOf(const QVariant &v) {
  // Containers and structs arrive as QDBusArgument, whose own signature is reported. For other
  // types the registered signature is used, or else the type name.
  if (v.userType() == qMetaTypeId<QDBusArgument>()) return qvariant_cast<QDBusArgument>(v).currentSignature();
  const char *signature = QDBusMetaType::typeToSignature(v.metaType());
  return QString::fromLatin1(signature != nullptr ? signature : v.typeName());
}

QVariantList toDBus(const QList<ScriptValue> &values) {
  QVariantList out;
  // Texts go back as strings and every number goes back as a double, whatever type it came in as.
  for (const ScriptValue &v : values) out << (v.isText ? QVariant(v.text) : QVariant(v.number));
  return out;
}

} // namespace

ShellService::ShellService(EngineDocuments *documents, ScriptingHost *host, QObject *parent)
    : QObject(parent), commands_(documents, host) {}

ShellService::~ShellService() {
  // Only a successful start registered anything, so only then are the name and the object
  // released.
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(QString::fromLatin1(kShellService));
  bus.unregisterObject(QString::fromLatin1(kShellObject));
}

bool ShellService::start(QString *why) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    *why = tr("Scripting is off: there is no D-Bus session bus.");
    return false;
  }
  // The object is registered before the name is taken, so once a client can find the name, the
  // object's methods answer.
  if (!bus.registerObject(QString::fromLatin1(kShellObject), this,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)) {
    *why = tr("Scripting is off: the object %1 cannot be registered on the D-Bus session bus.")
               .arg(QString::fromLatin1(kShellObject));
    return false;
  }
  if (!bus.registerService(QString::fromLatin1(kShellService))) {
    // When the name is taken elsewhere, the object registered above is removed again, so a failed
    // start leaves nothing on the bus.
    bus.unregisterObject(QString::fromLatin1(kShellObject));
    *why = tr("Scripting is off: the D-Bus name %1 is taken (another ZR shell runs on this session "
                          "bus).")
               .arg(QString::fromLatin1(kShellService));
    return false;
  }
  registered_ = true;
  return true;
}

bool ShellService::reply(ScriptStatus status, const QString &error) {
  if (status == ScriptStatus::Ok) return true;
  // Outside a D-Bus call there is no message to answer, and the failure shows only as false.
  if (!calledFromDBus()) return false;
  switch (status) {
  case ScriptStatus::Busy: sendErrorReply(QString::fromLatin1(kShellBusyError), error); break;
  // Busy and Failed use this interface's own error names; BadArgument uses the standard
  // InvalidArgs error.
  case ScriptStatus::BadArgument: sendErrorReply(QDBusError::InvalidArgs, error); break;
  default: sendErrorReply(QString::fromLatin1(kShellFailedError), error); break;
  }
  return false;
}

bool ShellService::toScript(const QVariantList &values, QList<ScriptValue> *out) {
  for (QVariant v : values) {
    // Elements of an "av" argument arrive wrapped in QDBusVariant and are unwrapped first.
    if (v.userType() == qMetaTypeId<QDBusVariant>()) v = qvariant_cast<QDBusVariant>(v).variant();
    double x = 0;
    if (v.metaType().id() == QMetaType::QString) {
      out->append(ScriptValue::ofText(v.toString()));
    } else if (numberOf(v, &x)) {
      out->append(ScriptValue::ofNumber(x));
    } else {
      // The first value that cannot cross sends the error. Values already converted stay in *out,
      // but every caller then returns without running its command.
      reply(ScriptStatus::Failed, tr("Unsupported argument type %1").arg(signatureOf(v)));
      return false;
    }
  }
  return true;
}

QString ShellService::Eval(const QString &expression) {
  QString result, error;
  // On failure, an empty result is returned alongside the error reply already sent.
  return reply(commands_.eval(expression, &result, &error), error) ? result : QString();
}

void ShellService::ExecuteStatement(const QString &statement) {
  QString error;
  reply(commands_.executeStatement(statement, &error), error);
}

QList<int> ShellService::Instances() {
  QList<int32_t> ids;
  QString error;
  // ids stays empty when the command does not answer Ok.
  reply(commands_.instances(&ids, &error), error);
  return ids;
}

void ShellService::TerminateInstance(int instance) {
  QString error;
  reply(commands_.terminateInstance(instance, &error), error);
}

QVariantList ShellService::ExecutePublicHandler(const QString &handler, int instance, const QVariantList &arguments) {
  QList<ScriptValue> in, out;
  QString error;
  // Arguments are converted before the command runs, so one that cannot cross answers Failed even
  // while the engine is busy.
  if (!toScript(arguments, &in)) return QVariantList();
  return reply(commands_.executePublicHandler(handler, instance, in, &out, &error), error) ? toDBus(out)
                                                                                            : QVariantList();
}

QStringList ShellService::ZRFileVariables(int instance) {
  QStringList names;
  QString error;
  reply(commands_.fileVariables(instance, &names, &error), error);
  return names;
}

QVariantList ShellService::ReadZRFileVariable(const QList<int> &numbers, int instance) {
  QList<ScriptValue> values;
  QString error;
  return reply(commands_.readVariables(numbers, instance, &values, &error), error) ? toDBus(values) : QVariantList();
}

void ShellService::WriteZRFileVariable(const QList<int> &numbers, int instance, const QVariantList &values) {
  QList<ScriptValue> in;
  QString error;
  if (!toScript(values, &in)) return;
  reply(commands_.writeVariables(numbers, instance, in, &error), error);
}
