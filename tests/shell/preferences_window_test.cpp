// The preferences window of a running shell: OK stores the settings, Apply and closing store
// nothing, the memory fields show their clamped values (in 64-bit arithmetic, whatever is
// typed or stored), the search-path list (empty entries dropped, rows added and removed, URL
// entries flagged), the font fields, and the stored values in force at the next start.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include "shell/ui/preferences_window.h"
#include "shell_test_support.h"

namespace {

QVariant stored(const char *key) {
  QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
  return settings.value(QString::fromUtf8(key));
}

void store(const char *key, const QVariant &value) {
  QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
  settings.setValue(QString::fromUtf8(key), value);
  settings.sync();
}

class PreferencesWindowTest : public ::testing::Test {
public:
  ShellSession s;
  PreferencesWindow *w = nullptr;

  void SetUp() override { ShellSession::clearSettings(); }
  void TearDown() override { s.close(); }
  void open() {
    s.open();
    s.c->showPreferencePanel();
    w = s.c->preferencesWindow();
    ASSERT_NE(w, nullptr);
  }
  template <class T> T *child(const char *name) const {
    T *found = w->findChild<T *>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  void setField(const char *name, const QString &text) { child<QLineEdit>(name)->setText(text); }
  QString field(const char *name) const { return child<QLineEdit>(name)->text(); }
  void click(const char *name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
  QStringList rows() const {
    QStringList r;
    QListWidget *list = child<QListWidget>("pathTableView");
    for (int i = 0; i < list->count(); ++i) r << list->item(i)->text();
    return r;
  }
};

TEST_F(PreferencesWindowTest, OkStoresTheKeysWithTheMemoryFieldsClamped) {
  open();
  // The defaults: a million-point plot draws at the first try.
  EXPECT_EQ(field("minMem"), QStringLiteral("64"));
  EXPECT_EQ(field("maxMem"), QStringLiteral("1000"));
  const struct {
    const char *min, *max;
    const char *shownMin, *shownMax;
    int64_t storedMin, storedMax;
  } cases[] = {
      {"0.5", "64", "8", "64", 8388608, 67108864},
      {"16", "8", "16", "16", 16777216, 16777216},        // the largest is at least the smallest
      {"2048", "4096", "1000", "1000", 1048576000, 1048576000}, // 2 GiB and more
      {"1e300", "-5", "1000", "1000", 1048576000, 1048576000},
      {"lots", "", "8", "8", 8388608, 8388608},          // no number: the smallest size
      {"12.9", "100.7", "12", "100", 13526630, 105591603}, // whole bytes of the MiB typed
  };
  for (const auto &c : cases) {
    s.c->showPreferencePanel();
    setField("minMem", QString::fromUtf8(c.min));
    setField("maxMem", QString::fromUtf8(c.max));
    click("ok");
    EXPECT_EQ(field("minMem"), QString::fromUtf8(c.shownMin)) << c.min;
    EXPECT_EQ(field("maxMem"), QString::fromUtf8(c.shownMax)) << c.max;
    EXPECT_EQ(stored("MemMin").toLongLong(), c.storedMin) << c.min;
    EXPECT_EQ(stored("MemMax").toLongLong(), c.storedMax) << c.max;
    EXPECT_FALSE(w->isVisible());
  }
  EXPECT_EQ(stored("Optimization").toBool(), true);
  EXPECT_TRUE(stored("Paths").isValid());
}

TEST_F(PreferencesWindowTest, ApplyAndClosingStoreNothing) {
  open();
  setField("maxMem", QStringLiteral("200"));
  child<QCheckBox>("cmdUseColors")->setChecked(false);
  click("apply");
  // In force at once: the block may grow to the new largest size; output is no longer coloured.
  EXPECT_EQ(s.c->engine()->maxSize(), int64_t{200} << 20);
  s.enter(QStringLiteral("error('plain')"));
  QTextCursor t(s.window()->document());
  t.setPosition(static_cast<int>(s.text().lastIndexOf(QStringLiteral("plain\n"))) + 1);
  EXPECT_NE(t.charFormat().foreground().color(), QColor(Qt::red));
  setField("minMem", QStringLiteral("32"));
  click("cancel");
  EXPECT_FALSE(w->isVisible());
  w->close();
  for (const char *key : {"MemMin", "MemMax", "CmdUseColors", "Paths", "Optimization"})
    EXPECT_FALSE(stored(key).isValid()) << key;
}

TEST_F(PreferencesWindowTest, AppliedSwitchesTakeEffectAtOnce) {
  open();
  // Documents are checked once they are opened; an init handler with an input is reported.
  const char *doc = "variables x\ninit x = start(x)\nfunctions {@\nfunction x = start(x)\n  x = 1;\n@}\n";
  s.c->opener()->loadDocumentText(QStringLiteral("one.zr"), QString::fromUtf8(doc), false);
  EXPECT_FALSE(s.text().contains(QStringLiteral("Init handler should not have input arguments")));
  child<QCheckBox>("zrWarnings")->setChecked(true);
  click("apply");
  s.c->opener()->loadDocumentText(QStringLiteral("two.zr"), QString::fromUtf8(doc), false);
  EXPECT_TRUE(s.text().contains(QStringLiteral("Init handler should not have input arguments"))) << s.text().toStdString();
}

TEST_F(PreferencesWindowTest, StoredSizesAreShownClamped) {
  const struct {
    QVariant min, max;
    const char *shownMin, *shownMax;
  } cases[] = {
      {QVariant(), QVariant(qlonglong{2147483648}), "64", "1000"}, // 2 GiB
      {QVariant(4000000), QVariant(2000000), "8", "8"},
      {QVariant(16777216), QVariant(2000000), "16", "16"},
      {QVariant(QStringLiteral("1e300")), QVariant(QStringLiteral("nan")), "1000", "1000"},
  };
  for (const auto &c : cases) {
    ShellSession::clearSettings();
    if (c.min.isValid()) store("MemMin", c.min);
    store("MemMax", c.max);
    open();
    EXPECT_EQ(field("minMem"), QString::fromUtf8(c.shownMin));
    EXPECT_EQ(field("maxMem"), QString::fromUtf8(c.shownMax));
    s.close();
  }
}

TEST_F(PreferencesWindowTest, StoredValuesTakeEffectAtTheNextStart) {
  open();
  setField("minMem", QStringLiteral("16"));
  child<QPlainTextEdit>("startupCmd")->setPlainText(QStringLiteral("startedWith = 7;"));
  click("ok");
  s.close();
  s.open();
  EXPECT_EQ(s.c->engine()->size(), int64_t{16} << 20);
  EXPECT_TRUE(s.enter(QStringLiteral("startedWith")).contains(QStringLiteral("7")));
}

TEST_F(PreferencesWindowTest, TheSearchPathList) {
  store("Paths", QStringLiteral("/one;;/two;/three;https://example.org/lib"));
  open();
  EXPECT_EQ(rows(), (QStringList{"/one", "/two", "/three", "https://example.org/lib"}));
  QListWidget *list = child<QListWidget>("pathTableView");
  EXPECT_TRUE(list->item(0)->toolTip().isEmpty());
  EXPECT_FALSE(list->item(3)->toolTip().isEmpty()); // a URL entry is flagged: it is never read
  // Adding: cancelled adds nothing; a folder holding ";" is refused; a folder is appended.
  s.panels.fileAnswer.clear();
  click("addPath");
  s.panels.fileAnswer = QStringLiteral("/a;b");
  click("addPath");
  EXPECT_TRUE(s.panels.asked.last().startsWith(QStringLiteral("alert|")));
  s.panels.fileAnswer = QStringLiteral("/four");
  click("addPath");
  EXPECT_EQ(rows(), (QStringList{"/one", "/two", "/three", "https://example.org/lib", "/four"}));
  // Removing rows 1 and 3 leaves the others in order; with no selection nothing goes.
  list->clearSelection();
  click("deletePath");
  EXPECT_EQ(rows().size(), 5);
  list->item(1)->setSelected(true);
  list->item(3)->setSelected(true);
  click("deletePath");
  EXPECT_EQ(rows(), (QStringList{"/one", "/three", "/four"}));
  click("ok");
  EXPECT_EQ(stored("Paths").toString(), QStringLiteral("/one;/three;/four"));
  EXPECT_TRUE(s.c->engine()->path().startsWith(QStringLiteral("/one;/three;/four")));
}

TEST_F(PreferencesWindowTest, FontFieldsAndTheCommandFont) {
  open();
  w->setFontChooser([](QFont *font, const QString &) {
    font->setFamily(QStringLiteral("DejaVu Sans Mono"));
    font->setPointSizeF(12.5);
    return true;
  });
  click("setCmdFont");
  EXPECT_EQ(child<QLabel>("cmdFontField")->text(), QStringLiteral("DejaVu Sans Mono 12.5pt"));
  click("ok");
  EXPECT_EQ(stored("FontCmd").toString(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(stored("FontSizeCmd").toInt(), 12);
  EXPECT_EQ(s.window()->font().family(), QStringLiteral("DejaVu Sans Mono"));
  // A cancelled choice changes nothing.
  w->setFontChooser([](QFont *, const QString &) { return false; });
  click("setFigFont");
  EXPECT_FALSE(stored("FontFig").isValid());
}

} // namespace
