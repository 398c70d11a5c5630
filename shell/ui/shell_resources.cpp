// The files and folders the shell ships (the code fragments, the example documents, the
// library): in share/zr beside an installed program, else in the source tree the program was
// built from, so that a program run from its build tree finds them too.
#include <QCoreApplication>
#include <QFileInfo>

#include "shell/ui/ui.h"

QString ShellResourcePath(const QString &name) {
  const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zr/") + name;
  if (QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
  return QStringLiteral(ZR_SHELL_RESOURCE_DIR "/") + name;
}
