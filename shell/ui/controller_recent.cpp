// The documents opened lately, in every window's File > Open Recent: noted when a file is
// opened, listed newest first, opened again when chosen (one that is gone is taken out of the
// list), cleared by Clear Menu.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "shell/ui/ui.h"

namespace {

// How a recent document is listed: its path, the home folder written "~", "&" kept literal.
QString menuText(const QString &path) {
  QString shown = QDir::toNativeSeparators(path);
  const QString home = QDir::toNativeSeparators(QDir::homePath());
  if (home.size() > 1 && shown.startsWith(home + QDir::separator())) shown = u'~' + shown.mid(home.size());
  return shown.replace(u'&', QStringLiteral("&&"));
}

} // namespace

void Controller::noteRecentDocument(const QString &path) {
  QSettings settings = ShellSettings();
  NoteRecentDocument(settings, path);
}

QMenu *Controller::makeRecentMenu(QWidget *parent) {
  QMenu *menu = new QMenu(QStringLiteral("Open Recent"), parent);
  menu->setObjectName(QStringLiteral("openRecentMenu"));
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillRecentMenu(menu); });
  fillRecentMenu(menu);
  return menu;
}

void Controller::fillRecentMenu(QMenu *menu) {
  menu->clear();
  QSettings settings = ShellSettings();
  const QStringList paths = RecentDocuments(settings);
  for (const QString &path : paths) {
    QAction *a = menu->addAction(menuText(path));
    a->setData(path);
    connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
  }
  menu->addSeparator();
  QAction *clear = menu->addAction(QStringLiteral("Clear Menu"), this, &Controller::clearRecentDocuments);
  clear->setEnabled(!paths.isEmpty());
}

void Controller::openRecent(const QString &path) {
  if (!QFileInfo(path).isFile()) {
    QSettings settings = ShellSettings();
    ForgetRecentDocument(settings, path);
  }
  openPath(path); // says why when the file cannot be opened
}

void Controller::clearRecentDocuments() {
  QSettings settings = ShellSettings();
  ClearRecentDocuments(settings);
}
