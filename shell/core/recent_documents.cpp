// The recent-documents list in the settings: read, noted, forgotten, cleared. Paths are kept
// absolute and clean, so that one file reached through two relative names is listed once.
#include "shell/core/recent_documents.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kKey = QStringLiteral("RecentDocuments");

QString absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

void store(QSettings &settings, const QStringList &paths) {
  if (paths.isEmpty()) settings.remove(kKey);
  else settings.setValue(kKey, paths);
}

} // namespace

QStringList RecentDocuments(QSettings &settings) {
  QStringList paths;
  for (const QString &p : settings.value(kKey).toStringList())
    if (QDir::isAbsolutePath(p) && !paths.contains(p) && paths.size() < kRecentDocumentsKept) paths << p;
  return paths;
}

void NoteRecentDocument(QSettings &settings, const QString &path) {
  if (path.isEmpty()) return;
  const QString full = absolute(path);
  QStringList paths = RecentDocuments(settings);
  paths.removeAll(full);
  paths.prepend(full);
  while (paths.size() > kRecentDocumentsKept) paths.removeLast();
  store(settings, paths);
}

void ForgetRecentDocument(QSettings &settings, const QString &path) {
  QStringList paths = RecentDocuments(settings);
  paths.removeAll(absolute(path));
  store(settings, paths);
}

void ClearRecentDocuments(QSettings &settings) { settings.remove(kKey); }
