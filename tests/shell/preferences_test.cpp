// The settings model: defaults with nothing stored, the clamps of the engine memory sizes (in
// double arithmetic: no stored or typed value overflows), the keys written back, and the search
// path composed of the user's folders and the application's.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "shell_test_support.h"

namespace {

// Each test gets an INI file in a fresh temporary folder, so the settings read are only the ones
// that test stored.
class PreferencesTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  // Members are built in declaration order, so `dir` exists before the settings file is placed in
  // it, and it is destroyed after `settings`.
  QSettings settings{dir.path() + QStringLiteral("/prefs.conf"), QSettings::IniFormat};
};

TEST_F(PreferencesTest, NothingStoredGivesTheDefaults) {
  Preferences p;
  p.load(settings);
  EXPECT_EQ(p.minMem, 64 << 20); // room for a million-point plot's data at the start
  // 1048576000 is 1000 × 1048576: a largest size of 1000 MiB, not 1 GiB.
  EXPECT_EQ(p.maxMem, 1048576000);
  EXPECT_TRUE(p.pathApp);
  EXPECT_TRUE(p.optimization);
  EXPECT_TRUE(p.discardAssert);
  EXPECT_TRUE(p.mouseDragRateLimit);
  EXPECT_TRUE(p.cmdUseColors);
  EXPECT_TRUE(p.figHilight);
  EXPECT_FALSE(p.thickLines);
  EXPECT_FALSE(p.cmdFont.set);
}

TEST_F(PreferencesTest, StoredMemorySizesAreClamped) {
  // Cases: 8388607 is one byte below the 8 MiB floor and rises to it. A largest size below the
  // smallest (2000000 against 16 MiB) is raised to the smallest. 2 GiB and 5 × 2^32 are capped at
  // 1000 MiB. Texts that are not numbers give the floor for both sizes. With -1e300 as the
  // largest, the value goes to the floor and is then raised to the smallest size, 1000 MiB.
  struct Case {
    QVariant min, max;
    int32_t expectedMin, expectedMax;
  } cases[] = {
      {4000000, QVariant(), 8 << 20, 1048576000},
      {8388607, QVariant(), 8 << 20, 1048576000},
      {16 << 20, 2000000, 16 << 20, 16 << 20},
      {QVariant(), qint64(2) << 30, 64 << 20, 1048576000},
      {qint64(5) << 32, QVariant(), 1048576000, 1048576000},
      {QStringLiteral("lots"), QStringLiteral("nan"), 8 << 20, 8 << 20},
      {1e300, -1e300, 1048576000, 1048576000},
  };
  for (const Case &c : cases) {
    // Cleared on each pass, so a key stored for an earlier case cannot reach the next one. An
    // invalid QVariant leaves its key absent, and the default applies.
    settings.clear();
    if (c.min.isValid()) settings.setValue("MemMin", c.min);
    if (c.max.isValid()) settings.setValue("MemMax", c.max);
    Preferences p;
    p.load(settings);
    EXPECT_EQ(p.minMem, c.expectedMin) << c.min.toString().toStdString();
    EXPECT_EQ(p.maxMem, c.expectedMax) << c.max.toString().toStdString();
  }
}

// The clamp is made in MiB before the multiplication. 2048 MiB would be 2^31 bytes, one past
// INT32_MAX, and is capped at 1000 MiB. 12.5 MiB gives exactly 12.5 × 1048576 = 13107200.
// Negative, fractional-below-8 and NaN values rise to 8 MiB.
TEST(PreferenceFields, MemorySizesTypedInMebibytesAreClampedBeforeTheyBecomeBytes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double mib;
    int32_t min;
  } cases[] = {{0.5, 8 << 20}, {8, 8 << 20}, {12.5, 13107200}, {1000, 1048576000}, {2000, 1048576000},
               {2048, 1048576000}, {1e12, 1048576000}, {inf, 1048576000}, {-5, 8 << 20}, {nan, 8 << 20}};
  for (const Case &c : cases) EXPECT_EQ(MemMinFromMiB(c.mib), c.min) << c.mib;
  // The second argument acts as the floor: 4 MiB and NaN both give the 16 MiB passed.
  EXPECT_EQ(MemMaxFromMiB(4, 16 << 20), 16 << 20);
  EXPECT_EQ(MemMaxFromMiB(4096, 16 << 20), 1048576000);
  EXPECT_EQ(MemMaxFromMiB(nan, 16 << 20), 16 << 20);
}

TEST_F(PreferencesTest, KeysReadBackAsTheyWereStored) {
  Preferences p;
  p.paths = QStringLiteral("/a;/b");
  p.pathApp = false;
  p.startupCmd = QStringLiteral("format long");
  p.minMem = 16 << 20;
  p.maxMem = 100 << 20;
  p.cmdUseColors = false;
  p.thickLines = true;
  p.cmdFont = FontChoice{QStringLiteral("Mono"), 12, true};
  // With `true` every key is written. The second store below, with `false`, leaves out the memory,
  // path and start-up keys.
  p.store(settings, true);
  Preferences q;
  q.load(settings);
  EXPECT_EQ(q.paths, p.paths);
  EXPECT_FALSE(q.pathApp);
  EXPECT_EQ(q.startupCmd, p.startupCmd);
  EXPECT_EQ(q.minMem, 16 << 20);
  EXPECT_EQ(q.maxMem, 100 << 20);
  EXPECT_FALSE(q.cmdUseColors);
  EXPECT_TRUE(q.thickLines);
  EXPECT_EQ(q.cmdFont.name, QStringLiteral("Mono"));
  EXPECT_EQ(q.cmdFont.size, 12);
  // Without the window's fields, the memory, path and start-up keys are not written.
  settings.clear();
  p.store(settings, false);
  EXPECT_FALSE(settings.contains("MemMin"));
  EXPECT_FALSE(settings.contains("Paths"));
  EXPECT_FALSE(settings.contains("Startup"));
  EXPECT_TRUE(settings.contains("CmdUseColors"));
}

TEST(SearchPath, EmptyEntriesAreSkippedAndTheApplicationFoldersFollow) {
  Preferences p;
  p.paths = QStringLiteral("/one;;/two;");
  // Empty entries, between separators or after the last one, are dropped: "/one;;/two;" gives two
  // folders.
  EXPECT_EQ(SplitSearchPath(p.paths), (QStringList{QStringLiteral("/one"), QStringLiteral("/two")}));
  // The application's folders follow the user's, joined with ";". With `pathApp` false and no user
  // folders the result is empty.
  EXPECT_EQ(p.composedPath({QStringLiteral("/app/help")}), QStringLiteral("/one;/two;/app/help"));
  p.paths.clear();
  EXPECT_EQ(p.composedPath({QStringLiteral("/app/help")}), QStringLiteral("/app/help"));
  p.pathApp = false;
  EXPECT_EQ(p.composedPath({QStringLiteral("/app/help")}), QString());
}

TEST(SearchPath, AFolderHoldingASeparatorIsRefusedAndUrlsAreFlagged) {
  EXPECT_TRUE(IsAcceptablePathEntry(QStringLiteral("/home/me/lib")));
  // ";" is the separator, so a folder holding it is refused, as is an empty entry.
  EXPECT_FALSE(IsAcceptablePathEntry(QStringLiteral("/home/me/a;b")));
  EXPECT_FALSE(IsAcceptablePathEntry(QString()));
  EXPECT_TRUE(IsUrlPathEntry(QStringLiteral("http://example.org/lib")));
  EXPECT_TRUE(IsUrlPathEntry(QStringLiteral("ftp:x")));
  EXPECT_FALSE(IsUrlPathEntry(QStringLiteral("/usr/lib")));
  EXPECT_FALSE(IsUrlPathEntry(QStringLiteral("C:lib"))); // one letter: a drive, not a scheme
  Preferences p;
  p.pathApp = true;
  // An application folder holding ";" is left out, so nothing remains.
  EXPECT_EQ(p.composedPath({QStringLiteral("/bad;folder")}), QString());
}

} // namespace
