// The code-fragment browser over small libraries written for each case: the outline of folders
// and fragments, files that cannot be read or parsed leaving it empty, the work buffer doubled
// for long texts up to its limit, a double click toggling a folder exactly once and handing a
// fragment over once with its label, type, text and trust; and the library the shell ships.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>

#include "shell/ui/fragment_browser.h"

namespace {

class FragmentBrowserTest : public ::testing::Test {
public:
  QTemporaryDir dir;
  QString write(const QByteArray &xml) {
    const QString path = dir.filePath(QStringLiteral("tidbits.xml"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(xml);
    return path;
  }
};

const QByteArray kLibrary = R"(<?xml version="1.0"?>
<tree>
  <item><label>Basics</label>
    <subtree>
      <item><label>Sum</label><data type="krn">1+1</data></item>
      <item untrusted="true"><label>Shared</label><data type="graphics">plot(1:3)</data></item>
    </subtree>
  </item>
  <item><label>Empty</label><subtree></subtree></item>
  <item><label>Doc</label><data type="zrfile">title "T"</data></item>
</tree>
)";

TEST_F(FragmentBrowserTest, ShowsTheTreeOfTheFile) {
  FragmentTree t(write(kLibrary), kFragmentTypes);
  ASSERT_EQ(t.itemCount(), 5);
  ASSERT_EQ(t.rowCount(), 3);
  const QModelIndex basics = t.index(0, 0), empty = t.index(1, 0), doc = t.index(2, 0);
  EXPECT_EQ(t.data(basics, Qt::DisplayRole).toString(), QStringLiteral("Basics"));
  EXPECT_EQ(t.rowCount(basics), 2);
  const QModelIndex shared = t.index(1, 0, basics);
  EXPECT_EQ(t.data(shared, Qt::DisplayRole).toString(), QStringLiteral("Shared"));
  EXPECT_EQ(t.parent(shared), basics);
  EXPECT_EQ(t.index(1, 0, basics).internalId(), shared.internalId()); // the same node each time
  // A folder without items can be opened, to nothing; a fragment cannot.
  EXPECT_TRUE(t.hasChildren(empty));
  EXPECT_EQ(t.rowCount(empty), 0);
  EXPECT_FALSE(t.hasChildren(doc));
  EXPECT_FALSE(t.index(0, 1).isValid()); // one column only
  CodeFragment f;
  ASSERT_TRUE(t.fragment(shared, &f));
  EXPECT_EQ(f.label, QStringLiteral("Shared"));
  EXPECT_EQ(f.type, kFragmentGraphics);
  EXPECT_EQ(f.text, QStringLiteral("plot(1:3)"));
  EXPECT_TRUE(f.untrusted);
  ASSERT_TRUE(t.fragment(doc, &f));
  EXPECT_EQ(f.type, kFragmentZRFile);
  EXPECT_EQ(f.text, QStringLiteral("title \"T\""));
  EXPECT_FALSE(f.untrusted);
  EXPECT_FALSE(t.fragment(basics, &f)); // a folder is no fragment
  EXPECT_EQ(t.flags(basics) & Qt::ItemIsEditable, Qt::NoItemFlags);
}

TEST_F(FragmentBrowserTest, FilesThatCannotBeReadOrParsedGiveAnEmptyOutline) {
  const QByteArray broken[] = {
      "<tree><item><label>A</label><data type=\"krn\">x</data></item>", // ends with elements open
      "<tree><item><label>A</label><data type=\"lisp\">x</data></item></tree>", // unknown type
      "<tree><item><data type=\"krn\">x</data></item></tree>", // no label
      "not xml at all",
  };
  for (const QByteArray &xml : broken) {
    FragmentTree t(write(xml), kFragmentTypes);
    EXPECT_EQ(t.rowCount(), 0) << xml.constData();
    EXPECT_FALSE(t.index(0, 0).isValid());
  }
  FragmentTree missing(dir.filePath(QStringLiteral("none.xml")), kFragmentTypes);
  EXPECT_EQ(missing.rowCount(), 0);
}

TEST_F(FragmentBrowserTest, TheWorkBufferDoublesUpToItsLimit) {
  // The reader keeps a text in a quarter of its work buffer: n units need 4n bytes and more.
  const struct {
    int units;
    int32_t bufferBytes; // 0: nothing is shown
  } cases[] = {{100, 1024}, {700, 4096}, {4000, 16384}, {4200, 0}};
  for (const auto &c : cases) {
    const QByteArray text(c.units, 'x');
    FragmentTree t(write("<tree><item><label>L</label><data type=\"krn\">" + text + "</data></item></tree>"),
                   kFragmentTypes);
    EXPECT_EQ(t.rowCount(), c.bufferBytes > 0 ? 1 : 0) << c.units;
    if (c.bufferBytes == 0) continue;
    EXPECT_EQ(t.workBufferBytes(), c.bufferBytes) << c.units;
    CodeFragment f;
    ASSERT_TRUE(t.fragment(t.index(0, 0), &f));
    EXPECT_EQ(f.text.size(), c.units);
  }
}

TEST_F(FragmentBrowserTest, DoubleClickTogglesAFolderOnceAndHandsOverAFragmentOnce) {
  FragmentBrowser b(write(kLibrary));
  b.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  QSignalSpy chosen(&b, &FragmentBrowser::fragmentChosen);
  QTreeView *v = b.view();
  const QModelIndex basics = b.tree()->index(0, 0);
  auto doubleClick = [&](const QModelIndex &index) {
    const QRect r = v->visualRect(index);
    ASSERT_TRUE(r.isValid());
    // A press and release, then the second press that the platform reports as a double click.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  };
  EXPECT_FALSE(v->isExpanded(basics)); // nothing is open at first
  doubleClick(basics);
  EXPECT_TRUE(v->isExpanded(basics));
  doubleClick(basics);
  EXPECT_FALSE(v->isExpanded(basics));
  EXPECT_EQ(chosen.count(), 0);
  doubleClick(basics);
  doubleClick(b.tree()->index(0, 0, basics));
  ASSERT_EQ(chosen.count(), 1);
  const CodeFragment f = chosen.at(0).at(0).value<CodeFragment>();
  EXPECT_EQ(f.label, QStringLiteral("Sum"));
  EXPECT_EQ(f.type, kFragmentKrn);
  EXPECT_EQ(f.text, QStringLiteral("1+1"));
  // A click below the last row does nothing.
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, v->viewport()->height() - 2));
  EXPECT_EQ(chosen.count(), 1);
}

// The library the shell ships reads whole, and every fragment's type is one the shell knows.
TEST_F(FragmentBrowserTest, TheShippedLibraryReads) {
  FragmentTree t(QStringLiteral(ZR_TEST_SHELL_RESOURCES "/tidbits.xml"), kFragmentTypes);
  ASSERT_GT(t.rowCount(), 0);
  int fragments = 0, folders = 0;
  bool seen[4] = {};
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
    for (int r = 0; r < t.rowCount(parent); ++r) {
      const QModelIndex i = t.index(r, 0, parent);
      EXPECT_NE(t.data(i, Qt::DisplayRole).toString(), QStringLiteral("???"));
      if (t.isFolder(i)) {
        ++folders;
        walk(i);
        continue;
      }
      CodeFragment f;
      ASSERT_TRUE(t.fragment(i, &f));
      ASSERT_GE(f.type, 0);
      ASSERT_LT(f.type, 4);
      seen[f.type] = true;
      EXPECT_FALSE(f.text.trimmed().isEmpty());
      ++fragments;
    }
  };
  walk(QModelIndex());
  EXPECT_EQ(fragments + folders, t.itemCount());
  for (bool s : seen) EXPECT_TRUE(s);
}

} // namespace
