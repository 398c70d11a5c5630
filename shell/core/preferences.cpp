// The settings model: keys, defaults and clamps. The keys are tables of (key, member) pairs, so
// that reading and writing walk the same list.
#include "shell/core/preferences.h"

#include <cmath>

namespace {

// A pointer to a member lets one table drive both load and store, so a key added here is read and
// written alike.
struct BoolKey {
  const char *key;
  bool Preferences::*field;
};

const BoolKey boolKeys[] = {
    {"CmdUseColors", &Preferences::cmdUseColors},
    {"ThickLines", &Preferences::thickLines},
    {"IntFigHighlight", &Preferences::figHilight},
    {"ZRFileWarnings", &Preferences::zrWarnings},
    {"Optimization", &Preferences::optimization},
    {"MouseDragRateLimit", &Preferences::mouseDragRateLimit},
    {"DiscardAssert", &Preferences::discardAssert},
    {"IgnorePrivate", &Preferences::ignorePrivate},
    {"SandboxMode", &Preferences::sandboxMode},
};

struct DoubleKey {
  const char *key;
  double Preferences::*field;
};

// On load, an entry that does not read as a number is skipped, so the field keeps its current
// value.
const DoubleKey doubleKeys[] = {
    {"EPSWidth", &Preferences::epsWidth},
    {"EPSHeight", &Preferences::epsHeight},
    {"EPSFontSize", &Preferences::epsFontSize},
};

struct FontKey {
  const char *name;
  const char *size;
  FontChoice Preferences::*field;
};

// On load, a font is read only when its name key exists; a missing size key gives size 0. Setting
// set makes store write it back, and fonts never set are not written.
const FontKey fontKeys[] = {
    {"FontCmd", "FontSizeCmd", &Preferences::cmdFont},
    {"FontFig", "FontSizeFig", &Preferences::figFont},
    {"FontSrc", "FontSizeSrc", &Preferences::srcFont},
};

// A stored number as a double; NaN when it is none.
double number(const QVariant &value) {
  bool ok = false;
  const double x = value.toDouble(&ok);
  return ok ? x : std::nan("");
}

// A double as a 32-bit integer within [low, high]: NaN gives low, the rest is clamped first and
// then truncated toward zero.
int32_t clampToInt(double x, int32_t low, int32_t high) {
  // NaN compares false with everything, so it needs its own test. Example: 3.9 in [0, 1000] gives
  // 3, and -5 gives 0.
  if (std::isnan(x) || x <= low) return low;
  if (x >= high) return high;
  return static_cast<int32_t>(x);
}

} // namespace

// A NaN fails the floor test and reaches clampToInt, which turns it into the floor, kMemMinFloor.
int32_t ClampMemMin(double bytes) {
  // At most 8,388,607 becomes 8,388,608.
  return clampToInt(bytes < kMemMinFloor ? kMemMinFloor : bytes, kMemMinFloor, kMemCeiling);
}

// minMem is the floor here, so the result is never below the minimum, and NaN gives minMem.
int32_t ClampMemMax(double bytes, int32_t minMem) {
  return clampToInt(bytes < minMem ? minMem : bytes, minMem, kMemCeiling);
}

// The byte count is truncated before clamping: 1.5 MiB gives 1,572,864.
int32_t MemMinFromMiB(double mib) { return ClampMemMin(std::trunc(mib * 1048576.0)); }

int32_t MemMaxFromMiB(double mib, int32_t minMem) { return ClampMemMax(std::trunc(mib * 1048576.0), minMem); }

void Preferences::load(QSettings &s) {
  // MemMin must be read before MemMax, which is clamped against the new minMem. When MemMax is
  // absent, the current maxMem is still raised to at least minMem.
  if (s.contains("MemMin")) minMem = ClampMemMin(number(s.value("MemMin")));
  if (s.contains("MemMax")) maxMem = ClampMemMax(number(s.value("MemMax")), minMem);
  else if (maxMem < minMem) maxMem = minMem;
  if (s.contains("Paths")) paths = s.value("Paths").toString();
  if (s.contains("PathApp")) pathApp = s.value("PathApp").toBool();
  if (s.contains("Startup")) startupCmd = s.value("Startup").toString();
  for (const BoolKey &k : boolKeys)
    if (s.contains(k.key)) this->*k.field = s.value(k.key).toBool();
  for (const DoubleKey &k : doubleKeys)
    if (s.contains(k.key) && !std::isnan(number(s.value(k.key)))) this->*k.field = number(s.value(k.key));
  // A stored value that is not a number becomes 0.
  if (s.contains("EPSUnit")) epsUnitTag = clampToInt(number(s.value("EPSUnit")), 0, 1000);
  for (const FontKey &k : fontKeys) {
    if (!s.contains(k.name)) continue;
    FontChoice &f = this->*k.field;
    f.name = s.value(k.name).toString();
    f.size = s.contains(k.size) ? clampToInt(number(s.value(k.size)), 0, 1000) : 0;
    f.set = true;
  }
  // Loading a stored command font clears cmdFontHasChanged.
  if (s.contains("FontCmd")) cmdFontHasChanged = false;
}

void Preferences::store(QSettings &s, bool windowFields) const {
  // With windowFields false, the memory, path and startup entries already in s are left as they
  // are.
  if (windowFields) {
    s.setValue("MemMin", minMem);
    s.setValue("MemMax", maxMem);
    s.setValue("Paths", paths);
    s.setValue("PathApp", pathApp);
    s.setValue("Startup", startupCmd);
  }
  for (const BoolKey &k : boolKeys) s.setValue(k.key, this->*k.field);
  for (const DoubleKey &k : doubleKeys) s.setValue(k.key, this->*k.field);
  s.setValue("EPSUnit", epsUnitTag);
  for (const FontKey &k : fontKeys) {
    const FontChoice &f = this->*k.field;
    if (!f.set) continue;
    s.setValue(k.name, f.name);
    s.setValue(k.size, f.size);
  }
}

// The user's entries come first; application folders follow only with pathApp, and only those that
// are non-empty and free of ';'. Example: "a;;b" plus folder "c;d" gives "a;b".
QString Preferences::composedPath(const QStringList &applicationFolders) const {
  QStringList entries = SplitSearchPath(paths);
  if (pathApp)
    for (const QString &folder : applicationFolders)
      if (IsAcceptablePathEntry(folder)) entries << folder;
  return JoinSearchPath(entries);
}

// Empty parts are dropped: "a;;b;" gives ["a", "b"].
QStringList SplitSearchPath(const QString &path) { return path.split(u';', Qt::SkipEmptyParts); }

QString JoinSearchPath(const QStringList &entries) {
  QStringList kept;
  for (const QString &e : entries)
    if (!e.isEmpty()) kept << e;
  return kept.join(u';');
}

bool IsAcceptablePathEntry(const QString &folder) { return !folder.isEmpty() && !folder.contains(u';'); }

bool IsUrlPathEntry(const QString &entry) {
  // A scheme of two or more letters and a colon, as the engine's path search tells URLs.
  int32_t letters = 0;
  while (letters < entry.size() && entry[letters].isLetter() && entry[letters].unicode() < 0x80) ++letters;
  return letters >= 2 && letters < entry.size() && entry[letters] == u':';
}
