// Qt's GUI layer for hosts without windows: started on first use on the offscreen platform (no
// display needed), so that a process that never draws a figure never starts it; ended once at
// exit by the host that started it. A GUI application made by someone else is used as it is.
// Starting it leaves the C library's locale as it was.
#include <QGuiApplication>

#include <clocale>
#include <cstdio>
#include <string>

#include "graphics/qt/qt_painter.h"

namespace {

// Qt keeps the arguments for the life of the application, and takes out those it reads: they
// are laid out afresh for every application started.
char arg0[] = "zr", arg1[] = "-platform", arg2[] = "offscreen";
int argCount = 0;
char *args[4] = {};
QGuiApplication *ownApplication = nullptr;

// Qt's notes about its environment (no runtime directory, no session) mean nothing to a user of
// a program without windows; only its critical messages are shown.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "zr: %s\n", message.toLocal8Bit().constData());
}

} // namespace

void ZRQtEnsureGui() {
  if (QCoreApplication::instance() != nullptr) return;
  qInstallMessageHandler(quietMessages);
  // Qt takes the user's locale for the C library too; the host's number formats and parsing
  // must not change when the first figure is drawn.
  const char *current = std::setlocale(LC_ALL, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  argCount = 3;
  args[0] = arg0, args[1] = arg1, args[2] = arg2, args[3] = nullptr;
  ownApplication = new QGuiApplication(argCount, args);
  std::setlocale(LC_ALL, saved.c_str());
}

void ZRQtStopGui() {
  delete ownApplication;
  ownApplication = nullptr;
}
