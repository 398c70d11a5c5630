// The documents opened lately, newest first, kept in the user's settings under
// "RecentDocuments" for the File menu's Open Recent: at most kRecentDocumentsKept absolute
// paths, each once.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

constexpr int kRecentDocumentsKept = 10;

// The stored list (entries that are not absolute paths are dropped, the length is capped).
QStringList RecentDocuments(QSettings &settings);
// Puts the file first (moving it up when it is there already).
void NoteRecentDocument(QSettings &settings, const QString &path);
// Takes the file out of the list (a file that can no longer be opened).
void ForgetRecentDocument(QSettings &settings, const QString &path);
void ClearRecentDocuments(QSettings &settings);
