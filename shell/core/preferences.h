// The user's settings: their keys in the user's settings file, their defaults and the clamps
// applied when they are read (from the file or from the preferences window's fields). Engine
// memory sizes are clamped in double arithmetic before they become 32-bit sizes, so that no
// stored or typed value (2 GiB, 1e300, NaN) overflows. Search-path entries are folders; one
// holding ";" would split into two entries and is refused; URL entries are kept but never
// fetched, and are flagged.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>

constexpr int32_t kMemMinFloor = 8388608;         // 8 MiB
constexpr int32_t kMemCeiling = 1048576000;       // 1000 MiB
// The block starts with room for a million-point plot's data (a plot grows it as it runs), and
// may grow as far as the settings allow: a reserved block costs nothing until it is used.
constexpr int32_t kMemMinDefault = 67108864;      // 64 MiB
constexpr int32_t kMemMaxDefault = kMemCeiling;   // 1000 MiB

// A font as it is stored: its family name and its point size (0: the default size). Unset
// means the built-in default.
struct FontChoice {
  QString name;
  int32_t size = 0;
  bool set = false;
};

struct Preferences {
  QString paths;        // the user's search path, entries separated by ";"
  bool pathApp = true;  // the application's own folders follow the user's
  QString startupCmd;
  int32_t minMem = kMemMinDefault;
  int32_t maxMem = kMemMaxDefault;
  bool optimization = true;
  bool discardAssert = true;
  bool ignorePrivate = false;
  bool sandboxMode = false;
  bool thickLines = false;
  bool figHilight = true;
  bool zrWarnings = false;
  bool mouseDragRateLimit = true;
  bool cmdUseColors = true;
  double epsWidth = 400;
  double epsHeight = 300;
  double epsFontSize = 9;
  int32_t epsUnitTag = 10;
  FontChoice cmdFont, srcFont, figFont;
  bool cmdFontHasChanged = false;

  // Reads every key present (absent keys keep the defaults), with the clamps.
  void load(QSettings &settings);
  // Writes the keys. The memory, path and start-up keys are written only when the window's
  // fields for them exist (windowFields), as the window that edits them was loaded.
  void store(QSettings &settings, bool windowFields) const;
  // The search path: the user's entries, then (with pathApp) the application's folders, joined
  // by ";" without an empty entry.
  QString composedPath(const QStringList &applicationFolders) const;
};

// Memory sizes from bytes (as read from the settings) and from the window's MiB fields.
int32_t ClampMemMin(double bytes);
int32_t ClampMemMax(double bytes, int32_t minMem);
int32_t MemMinFromMiB(double mib);
int32_t MemMaxFromMiB(double mib, int32_t minMem);

// The entries of a search path, empty ones skipped; the path of entries (no trailing ";").
QStringList SplitSearchPath(const QString &path);
QString JoinSearchPath(const QStringList &entries);
// Whether a folder may become a search-path entry (not empty, no ";").
bool IsAcceptablePathEntry(const QString &folder);
// Whether an entry names a URL (never read: such entries answer "not found").
bool IsUrlPathEntry(const QString &entry);
