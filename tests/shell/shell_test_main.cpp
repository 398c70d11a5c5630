// The shell tests' main: a Qt application on the offscreen platform (no display), with the
// settings and runtime directories in a temporary directory of their own, so that no test reads
// or writes the user's settings.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// The offscreen platform's notes about what it cannot do are no test's concern.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtDebugMsg || message.contains(QStringLiteral("propagateSizeHints")) ||
      message.contains(QStringLiteral("does not support raise")))
    return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv) {
  qInstallMessageHandler(quietPlatformNotes);
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  const QByteArray config = (home.path() + QStringLiteral("/config")).toLocal8Bit();
  const QByteArray runtime = (home.path() + QStringLiteral("/runtime")).toLocal8Bit();
  QDir().mkpath(QString::fromLocal8Bit(config));
  QDir().mkpath(QString::fromLocal8Bit(runtime));
  QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
  setenv("XDG_CONFIG_HOME", config.constData(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("DISPLAY");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
