// Qt's GUI layer for hosts without windows: started on first use on the offscreen platform (no
// display needed), so that a process that never draws a figure never starts it; ended once at
// exit by the host that started it. A GUI application made by someone else is used as it is.
#include <QGuiApplication>

#include <cstdio>

#include "graphics/qt/qt_painter.h"

namespace {

// Qt keeps the arguments for the life of the application.
int argCount = 3;
char arg0[] = "zr", arg1[] = "-platform", arg2[] = "offscreen";
char *args[] = {arg0, arg1, arg2, nullptr};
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
  ownApplication = new QGuiApplication(argCount, args);
}

void ZRQtStopGui() {
  delete ownApplication;
  ownApplication = nullptr;
}
