// Scripting over D-Bus: the scripting commands offered on the session bus as the service
// org.zr.Shell, object /Shell, interface org.zr.Shell1, one method per command with the
// property krnversion:
//   Eval(s expression) -> s                  ExecuteStatement(s statement)
//   Instances() -> ai                        TerminateInstance(i instance)
//   ExecutePublicHandler(s handler, i instance, av arguments) -> av
//   ZRFileVariables(i instance) -> as        ReadZRFileVariable(ai numbers, i instance) -> av
//   WriteZRFileVariable(ai numbers, i instance, av values)
// Numbers (any D-Bus number or boolean) cross as real scalars and come back as doubles; strings
// as character arrays. Failures are D-Bus errors: org.zr.Shell1.Error.Busy when the engine
// runs (nothing ran), org.freedesktop.DBus.Error.InvalidArgs for numbers that name nothing,
// org.zr.Shell1.Error.Failed with the engine's message otherwise.
#pragma once

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "shell/core/scripting_commands.h"

constexpr char kShellService[] = "org.zr.Shell";
constexpr char kShellObject[] = "/Shell";
constexpr char kShellInterface[] = "org.zr.Shell1";
constexpr char kShellBusyError[] = "org.zr.Shell1.Error.Busy";
constexpr char kShellFailedError[] = "org.zr.Shell1.Error.Failed";

class ShellService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.zr.Shell1")
  Q_PROPERTY(QString krnversion READ krnversion)
public:
  ShellService(EngineDocuments *documents, ScriptingHost *host, QObject *parent = nullptr);
  ~ShellService() override;

  // Registers the object and takes the service name on the session bus: false, with *why
  // telling the user, when there is no session bus or the name is taken (another shell).
  bool start(QString *why);
  QString krnversion() const { return ScriptingCommands::krnVersion(); }

public Q_SLOTS:
  QString Eval(const QString &expression);
  void ExecuteStatement(const QString &statement);
  QList<int> Instances();
  void TerminateInstance(int instance);
  QVariantList ExecutePublicHandler(const QString &handler, int instance, const QVariantList &arguments);
  QStringList ZRFileVariables(int instance);
  QVariantList ReadZRFileVariable(const QList<int> &numbers, int instance);
  void WriteZRFileVariable(const QList<int> &numbers, int instance, const QVariantList &values);

private:
  // Sends the D-Bus error of a status other than Ok; true when the command succeeded.
  bool reply(ScriptStatus status, const QString &error);
  // D-Bus values as script values; false (and the error sent) for one that cannot cross.
  bool toScript(const QVariantList &values, QList<ScriptValue> *out);

  ScriptingCommands commands_;
  bool registered_ = false;
};
