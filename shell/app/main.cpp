// zr-desktop, the desktop shell: checks that there is a display, starts the Qt application and
// the controller (with scripting over D-Bus unless --no-dbus), which opens the files given once
// the command window shows, and runs until the command window closes or `quit` runs. Without a
// display it says so in one line and ends with status 1.
#include <QApplication>
#include <QMainWindow>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "shell/ui/ui.h"

namespace {

constexpr const char kUsage[] =
    "Usage: zr-desktop [--no-dbus] [FILE...]\n"
    "\n"
    "ZR's desktop shell: a command window for the KRN language, with coloured output,\n"
    "the command history (up and down arrows, the history drawer), help links and\n"
    "look-for, the preferences window and the code-fragment browser. Escape or Ctrl+.\n"
    "stops running code; `quit` ends the shell.\n"
    "FILEs ending in .zr or .zrd are opened as documents, others run as scripts, in\n"
    "turn once the command window shows (Escape stops one that does not end).\n"
    "Other programs drive the shell over the D-Bus session bus (service org.zr.Shell,\n"
    "object /Shell, interface org.zr.Shell1); --no-dbus turns that off.\n"
    "Settings and the history are kept in $XDG_CONFIG_HOME/ZR/zr-desktop.conf.\n";

bool hasEnvironment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && value[0] != 0;
}

// Qt's fatal message when no platform can start (a display that cannot be reached): one line,
// then status 1 rather than an abort.
void startupMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type != QtFatalMsg) return;
  const char *display = std::getenv("DISPLAY");
  std::fprintf(stderr, "zr-desktop: cannot open the display%s%s\n", display != nullptr ? " " : "",
               display != nullptr ? display : "");
  (void)message;
  std::_Exit(1);
}

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (!hasEnvironment("DISPLAY") && !hasEnvironment("WAYLAND_DISPLAY") && !hasEnvironment("QT_QPA_PLATFORM")) {
    std::fputs("zr-desktop: no display (DISPLAY is not set): start it in a desktop session, or use ./zr in a "
               "terminal\n",
               stderr);
    return 1;
  }
  qInstallMessageHandler(startupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(nullptr);
  // Numbers are read and written by the engine in its own format, whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("zr-desktop"));
  QApplication::setOrganizationName(QStringLiteral("ZR"));

  ControllerOptions options;
  options.scripting = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-dbus") == 0) options.scripting = false;
    else options.files << QString::fromLocal8Bit(argv[i]);
  }
  Controller controller(options);
  controller.attachTo(&app);
  controller.start();
  controller.window()->show();
  return app.exec();
}
