// Scripting over a private D-Bus session bus (the test runs under dbus-run-session): every call
// goes from a client connection of its own through the bus daemon to the shell's service, so
// that the methods' signatures, the conversions of D-Bus values and the error names are those
// other programs meet. A call while running code shows a panel answers Busy; a shell that finds
// the name taken runs without scripting and says so in its command window.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>

#include "shell/dbus/shell_service.h"
#include "shell_test_support.h"

namespace {


// A method call through the bus daemon, waited for in an event loop (the service answers from
// the same thread).
QDBusMessage callShell(const char *method, const QVariantList &args = {}, const char *interface = kShellInterface) {
  // Qt hands back the connection already opened under the same name, so every call after the first
  // reuses this one client connection instead of opening another.
  QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-client"));
  QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kShellService), QString::fromLatin1(kShellObject),
                                                  QString::fromLatin1(interface), QString::fromLatin1(method));
  m.setArguments(args);
  // The 20000 ms timeout bounds the wait: a service that never answers still finishes the pending
  // call, with an error reply, so the loop below quits.
  QDBusPendingCall pending = client.asyncCall(m, 20000);
  QDBusPendingCallWatcher watcher(pending);
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  // A reply that came before the connect has already finished, and its signal will not be sent
  // again; entering the loop then would block forever.
  if (!pending.isFinished()) loop.exec();
  // This is either the method's reply or an error message; callers read type() or errorName() to
  // tell which.
  return pending.reply();
}

QVariant first(const QDBusMessage &reply) {
  // A failed call is recorded without ending the test; the D-Bus error name and message are
  // printed beside it.
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorName().toStdString() << ": "
                                                       << reply.errorMessage().toStdString();
  // A reply without arguments gives an invalid QVariant, so the comparison that follows fails
  // rather than the test crashing.
  return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
}

// The elements of an "av" reply as plain values.
QVariantList values(const QDBusMessage &reply) {
  QVariantList out;
  const QVariant v = first(reply);
  // An "av" value stays marshalled as a QDBusArgument inside the variant; each element is read out
  // as a QDBusVariant and unwrapped.
  const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant element;
    arg >> element;
    out << element.variant();
  }
  arg.endArray();
  return out;
}

// A list of ints is marshalled as "ai", an array of int32; this is the signature the error
// messages below name.
QVariant numbers(QList<int> list) { return QVariant::fromValue(list); }

class ShellServiceTest : public ::testing::Test {
public:
  // The shell under test, opened anew for each test with scripting on.
  ShellSession s;
  // The instance id of the loaded counter document; -1 until SetUp has loaded it.
  int doc = -1;

  // Without a session bus, no test in the suite can reach the service.
  static void SetUpTestSuite() { ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session"; }
  void SetUp() override {
    // Settings are cleared before each open, so every test starts from the same stored state.
    ShellSession::clearSettings();
    s.scripting = true;
    s.open();
    // A null scripting object means the service could not be set up; the window text printed here
    // gives the reason.
    ASSERT_NE(s.c->scripting(), nullptr) << s.text().toStdString();
    // The id is above 0 because instance 0 always exists; Instances lists it first.
    doc = s.c->opener()->loadDocumentText(QStringLiteral("counter.zr"), QString::fromUtf8(kCounterDocument), false);
    ASSERT_GT(doc, 0);
  }
  void TearDown() override { s.close(); }
};

TEST_F(ShellServiceTest, EvalInstancesAndTheVersion) {
  // Eval answers with the text the console would show. Here the value is right-aligned in a
  // ten-character field, followed by a newline. An unknown name is not a D-Bus error: the engine's
  // message is returned as an ordinary string.
  EXPECT_EQ(first(callShell("Eval", {QStringLiteral("1+1")})).toString(), QStringLiteral("         2\n"));
  EXPECT_EQ(first(callShell("Eval", {QStringLiteral("notDefinedHere")})).toString(),
            QStringLiteral("Unknown variable or function 'notDefinedHere'"));
  // Instances answers "ai"; qdbus_cast decodes the QDBusArgument into the list.
  const QList<int> ids = qdbus_cast<QList<int>>(first(callShell("Instances")));
  EXPECT_EQ(ids, (QList<int>{0, doc}));
  // The version is a property, read through the standard Properties interface as Get(interface,
  // name). Its value comes back wrapped in a "v", hence the QDBusVariant unwrapped below.
  const QVariant version =
      first(callShell("Get", {QString::fromLatin1(kShellInterface), QStringLiteral("krnversion")},
                      "org.freedesktop.DBus.Properties"));
  EXPECT_EQ(qvariant_cast<QDBusVariant>(version).variant().toString(), QStringLiteral("KRN 5.1"));
  // A method the interface does not have, and arguments of the wrong signature, are refused.
  EXPECT_EQ(callShell("Evaluate", {QStringLiteral("1")}).type(), QDBusMessage::ErrorMessage);
  // 42 is marshalled as an int32 where Eval takes a string, so the call is refused by its
  // signature.
  EXPECT_EQ(callShell("Eval", {42}).type(), QDBusMessage::ErrorMessage);
}

TEST_F(ShellServiceTest, PublicHandlersWithNumbersAndStrings) {
  // The arguments travel as "av" and the results come back as "av", with numbers as doubles. A
  // bool is accepted as an argument, and greet gives two results.
  EXPECT_EQ(values(callShell("ExecutePublicHandler", {QStringLiteral("add"), doc, QVariantList{2}})),
            (QVariantList{20.0}));
  EXPECT_EQ(values(callShell("ExecutePublicHandler", {QStringLiteral("add"), doc, QVariantList{true}})),
            (QVariantList{30.0}));
  EXPECT_EQ(values(callShell("ExecutePublicHandler", {QStringLiteral("greet"), doc, QVariantList{QStringLiteral("abc")}})),
            (QVariantList{3.0, QStringLiteral("abcabc")}));
  // Each row is a handler, arguments the service cannot handle, the expected error name and the
  // message. An argument of an unhandled D-Bus type is named in the message by its signature.
  const struct {
    const char *handler;
    QVariantList arguments;
    const char *errorName, *message;
  } failures[] = {
      {"matrix", {}, kShellFailedError, "Unsupported KRN type"},
      {"add", {numbers({1, 2})}, kShellFailedError, "Unsupported argument type ai"},
      {"add", {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/x")))}, kShellFailedError,
       "Unsupported argument type o"},
  };
  for (const auto &f : failures) {
    const QDBusMessage r = callShell("ExecutePublicHandler", {QString::fromUtf8(f.handler), doc, f.arguments});
    EXPECT_EQ(r.errorName(), QString::fromLatin1(f.errorName)) << f.message;
    EXPECT_EQ(r.errorMessage(), QString::fromUtf8(f.message));
  }
  // An instance that does not exist gives InvalidArgs rather than the shell's failure error.
  EXPECT_EQ(callShell("ExecutePublicHandler", {QStringLiteral("add"), 99, QVariantList{1}}).errorName(),
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
}

TEST_F(ShellServiceTest, VariablesAreNumberedFromOne) {
  // Names come in document order, and indices start at 1. {2, 1} therefore reads label and then n.
  EXPECT_EQ(first(callShell("ZRFileVariables", {doc})).toStringList(), (QStringList{"n", "label"}));
  EXPECT_EQ(values(callShell("ReadZRFileVariable", {numbers({2, 1}), doc})), (QVariantList{QStringLiteral("none"), 0.0}));
  EXPECT_EQ(callShell("WriteZRFileVariable", {numbers({1}), doc, QVariantList{QStringLiteral("text")}}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(values(callShell("ReadZRFileVariable", {numbers({1}), doc})), (QVariantList{QStringLiteral("text")}));
  // One value for two indices is refused before anything is written.
  const QDBusMessage lengths = callShell("WriteZRFileVariable", {numbers({1, 2}), doc, QVariantList{5}});
  EXPECT_EQ(lengths.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  EXPECT_EQ(lengths.errorMessage(), QStringLiteral("Lengths of lists of variables and values don't match"));
  // 0, -1 and 3 all fall outside the two variables.
  for (int bad : {0, 3, -1})
    EXPECT_EQ(callShell("ReadZRFileVariable", {numbers({bad}), doc}).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"))
        << bad;
  // The refused calls changed nothing: variable 1 still holds what was written.
  EXPECT_EQ(values(callShell("ReadZRFileVariable", {numbers({1}), doc})), (QVariantList{QStringLiteral("text")}));
}

TEST_F(ShellServiceTest, StatementsAndTermination) {
  EXPECT_EQ(callShell("ExecuteStatement", {QStringLiteral("viaBus = 3")}).type(), QDBusMessage::ReplyMessage);
  // A statement over the bus shows in the window as typed input would: echoed after the prompt,
  // then its output, then a new prompt.
  EXPECT_TRUE(s.text().contains(QStringLiteral("> viaBus = 3\nviaBus =\n         3\n> ")));
  // error() in the statement becomes the shell's failure error, and its text becomes the D-Bus
  // message.
  const QDBusMessage failed = callShell("ExecuteStatement", {QStringLiteral("error('over the bus')")});
  EXPECT_EQ(failed.errorName(), QString::fromLatin1(kShellFailedError));
  EXPECT_EQ(failed.errorMessage(), QStringLiteral("over the bus"));
  // Instance 0 cannot be terminated.
  EXPECT_EQ(callShell("TerminateInstance", {0}).errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  EXPECT_EQ(callShell("TerminateInstance", {doc}).type(), QDBusMessage::ReplyMessage);
  // A second termination of the same id is refused, because the instance is gone.
  EXPECT_EQ(callShell("TerminateInstance", {doc}).errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
}

TEST_F(ShellServiceTest, ACallDuringAPanelOfRunningCodeAnswersBusy) {
  QStringList answers;
  // This runs while the getfile panel is open, that is, while the engine is still running the
  // command entered below.
  s.panels.whileOpen = [&] {
    for (const char *method : {"Eval", "ExecuteStatement"}) {
      const QDBusMessage r = callShell(method, {QStringLiteral("busyProbe = 1")});
      answers << r.errorName();
    }
    // Even a query that changes nothing answers Busy.
    answers << callShell("Instances").errorName();
  };
  s.enter(QStringLiteral("f = getfile('Pick')"));
  EXPECT_EQ(answers, (QStringList{kShellBusyError, kShellBusyError, kShellBusyError}));
  // Neither Eval nor ExecuteStatement ran the assignment while busy.
  EXPECT_TRUE(s.enter(QStringLiteral("exist('busyProbe')")).contains(QStringLiteral("false"))); // nothing ran
  // Once the panel has closed, the service answers again.
  EXPECT_EQ(first(callShell("Eval", {QStringLiteral("2+2")})).toString(), QStringLiteral("         4\n"));
}

TEST(ShellServiceName, AShellThatFindsTheNameTakenRunsWithoutScriptingAndSaysSo) {
  ShellSession::clearSettings();
  // A second connection takes the shell's name first, so the shell opened below finds it taken.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other-shell"));
  ASSERT_TRUE(other.registerService(QString::fromLatin1(kShellService)));
  ShellSession s;
  s.scripting = true;
  s.open();
  EXPECT_EQ(s.c->scripting(), nullptr);
  const QString text = s.text();
  const QString message = QStringLiteral("Scripting is off: the D-Bus name org.zr.Shell is taken");
  ASSERT_TRUE(text.contains(message)) << text.toStdString();
  // charFormat() gives the format of the character before the cursor, so position + 1 reads the
  // message's first character.
  QTextCursor t(s.window()->document());
  t.setPosition(static_cast<int>(text.indexOf(message)) + 1);
  EXPECT_EQ(t.charFormat().foreground().color(), QColor(Qt::red));
  // The prompt still follows the message.
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n> ")));
  EXPECT_TRUE(s.enter(QStringLiteral("1+2")).contains(QStringLiteral("3"))); // the shell works on
  s.close();
  // Releasing the name and the connection lets shells in later tests register the service.
  other.unregisterService(QString::fromLatin1(kShellService));
  QDBusConnection::disconnectFromBus(QStringLiteral("other-shell"));
}

} // namespace
