// Opening documents: the recent-documents list (kept in the settings, newest first, in every
// window's File > Open Recent, mended when a file is gone, cleared), the Open panel with its
// Examples and Library buttons over the folders the shell ships (every example opens, the
// library is on the search path), other files run as scripts, and the Window menu of figure
// windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include "document/document.h"
#include "graphics/graphics.h"
#include "shell/ui/command_window.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/widget_panels.h"
#include "shell_test_support.h"

namespace {

constexpr char kSmallDocument[] = R"(title "Small"
variables v
init v = start
functions {@
function v = start
  v = 1;
function show(v)
  plot(1:3, v * (1:3));
@}
figure "Plot"
draw show(v)
)";

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text) {
  const QString path = dir.path() + u'/' + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path;
}

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The entries of an Open Recent menu as it is shown (the paths they open), and its Clear item.
QStringList recentEntries(QMenu *menu) {
  Q_EMIT menu->aboutToShow();
  QStringList paths;
  for (QAction *a : menu->actions())
    if (!a->isSeparator() && a->data().isValid()) paths << a->data().toString();
  return paths;
}
QAction *clearItem(QMenu *menu) {
  Q_EMIT menu->aboutToShow();
  return menu->actions().isEmpty() ? nullptr : menu->actions().constLast();
}

QMenu *menuNamed(QMenuBar *bar, const QString &title) {
  for (QAction *a : bar->actions())
    if (a->menu() != nullptr && a->text() == title) return a->menu();
  return nullptr;
}

QAction *actionNamed(QMenu *menu, const QString &name) {
  for (QAction *a : menu->actions())
    if (a->objectName() == name) return a;
  return nullptr;
}

class OpeningDocumentsTest : public StartedShellTest {
public:
  QMenu *commandRecentMenu() const { return s.c->window()->findChild<QMenu *>(QStringLiteral("openRecentMenu")); }
};

TEST(RecentDocumentsStore, NewestFirstOnceEachAtMostTen) {
  ShellSession::clearSettings();
  QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
  EXPECT_TRUE(RecentDocuments(settings).isEmpty());
  NoteRecentDocument(settings, QStringLiteral("/d/a.zr"));
  NoteRecentDocument(settings, QStringLiteral("/d/b.zr"));
  NoteRecentDocument(settings, QStringLiteral("/d/x/../a.zr")); // the same file: moved up, not repeated
  EXPECT_EQ(RecentDocuments(settings), (QStringList{"/d/a.zr", "/d/b.zr"}));
  // A relative name is kept as the absolute path of the file.
  NoteRecentDocument(settings, QStringLiteral("c.zr"));
  EXPECT_EQ(RecentDocuments(settings).first(), QDir::current().absoluteFilePath(QStringLiteral("c.zr")));
  for (int i = 0; i < 12; ++i) NoteRecentDocument(settings, QStringLiteral("/d/%1.zr").arg(i));
  const QStringList ten = RecentDocuments(settings);
  ASSERT_EQ(ten.size(), kRecentDocumentsKept);
  EXPECT_EQ(ten.first(), QStringLiteral("/d/11.zr"));
  EXPECT_EQ(ten.last(), QStringLiteral("/d/2.zr"));
  ForgetRecentDocument(settings, QStringLiteral("/d/5.zr"));
  EXPECT_FALSE(RecentDocuments(settings).contains(QStringLiteral("/d/5.zr")));
  EXPECT_EQ(RecentDocuments(settings).size(), kRecentDocumentsKept - 1);
  // What another program wrote there: relative entries and repeats are not listed.
  settings.setValue(QStringLiteral("RecentDocuments"), QStringList{"rel.zr", "/d/a.zr", "/d/a.zr", ""});
  EXPECT_EQ(RecentDocuments(settings), (QStringList{"/d/a.zr"}));
  ClearRecentDocuments(settings);
  EXPECT_TRUE(RecentDocuments(settings).isEmpty());
}

// Opened documents are listed newest first in the command window's and the figure windows'
// Open Recent; one chosen opens again; the list is there at the next start.
TEST_F(OpeningDocumentsTest, OpenedDocumentsAreListedInOpenRecent) {
  QMenu *recent = commandRecentMenu();
  ASSERT_NE(recent, nullptr);
  EXPECT_TRUE(recentEntries(recent).isEmpty());
  EXPECT_FALSE(clearItem(recent)->isEnabled());
  const QString first = writeFile(dir, QStringLiteral("first.zr"), kSmallDocument);
  const QString second = writeFile(dir, QStringLiteral("second.zr"), kSmallDocument);
  const QString broken = writeFile(dir, QStringLiteral("broken.zr"), "beginmenu \"A\"\n");
  ASSERT_GT(s.c->opener()->openFile(first), 0);
  ASSERT_GT(s.c->opener()->openFile(second), 0);
  // A document that does not load is listed too: it is at hand once mended.
  EXPECT_EQ(s.c->opener()->openFile(broken), -1);
  EXPECT_EQ(recentEntries(recent), (QStringList{broken, second, first}));
  EXPECT_EQ(recent->actions().first()->text(), QDir::toNativeSeparators(broken).replace(u'&', QStringLiteral("&&")));
  // A figure window's File menu has the same list.
  FigureWindow *w = s.c->figures()->figureWindows().constLast();
  QMenu *figureRecent = w->findChild<QMenu *>(QStringLiteral("openRecentMenu"));
  ASSERT_NE(figureRecent, nullptr);
  EXPECT_EQ(recentEntries(figureRecent), (QStringList{broken, second, first}));
  // Chosen, the oldest opens in a window of its own and comes first.
  const int windows = s.c->figures()->figureWindows().size();
  recent->actions()[2]->trigger();
  settle();
  EXPECT_EQ(s.c->figures()->figureWindows().size(), windows + 1);
  EXPECT_EQ(recentEntries(recent).first(), first);
  // The next start lists them again.
  s.close();
  s.open();
  EXPECT_EQ(recentEntries(commandRecentMenu()), (QStringList{first, broken, second}));
}

TEST_F(OpeningDocumentsTest, AGoneDocumentIsTakenOutAndClearEmptiesTheList) {
  const QString kept = writeFile(dir, QStringLiteral("kept.zr"), kSmallDocument);
  const QString gone = writeFile(dir, QStringLiteral("gone.zr"), kSmallDocument);
  ASSERT_GT(s.c->opener()->openFile(kept), 0);
  ASSERT_GT(s.c->opener()->openFile(gone), 0);
  ASSERT_TRUE(QFile::remove(gone));
  QMenu *recent = commandRecentMenu();
  ASSERT_EQ(recentEntries(recent), (QStringList{gone, kept}));
  s.panels.asked.clear();
  recent->actions()[0]->trigger();
  settle();
  ASSERT_EQ(s.panels.asked.size(), 1);
  EXPECT_TRUE(s.panels.asked[0].startsWith(QStringLiteral("alert|Cannot load file gone.zr|"))) << s.panels.asked[0].toStdString();
  EXPECT_EQ(recentEntries(recent), (QStringList{kept}));
  // A file name that is not there at all is not listed.
  EXPECT_EQ(s.c->opener()->openFile(dir.path() + QStringLiteral("/never.zr")), -1);
  EXPECT_EQ(recentEntries(recent), (QStringList{kept}));
  QAction *clear = clearItem(recent);
  ASSERT_TRUE(clear->isEnabled());
  clear->trigger();
  EXPECT_TRUE(recentEntries(recent).isEmpty());
  EXPECT_FALSE(clearItem(recent)->isEnabled());
}

// The Open panel offers the example documents and the library the shell ships; every example
// opens in its window without an error, and the library is found on the search path.
TEST_F(OpeningDocumentsTest, TheOpenPanelOffersTheExamplesAndTheLibrary) {
  s.panels.fileAnswer.clear();
  s.c->opener()->open();
  ASSERT_EQ(s.panels.places.size(), 2);
  EXPECT_EQ(s.panels.places[0].label, QStringLiteral("Examples"));
  EXPECT_EQ(s.panels.places[1].label, QStringLiteral("Library"));
  const QDir examples(s.panels.places[0].folder), library(s.panels.places[1].folder);
  const QStringList documents = examples.entryList({QStringLiteral("*.zr")}, QDir::Files, QDir::Name);
  EXPECT_GE(documents.size(), 3);
  EXPECT_FALSE(library.entryList({QStringLiteral("*.krl")}, QDir::Files).isEmpty());
  for (const QString &name : documents) {
    const int before = s.c->figures()->figureWindows().size();
    s.panels.fileAnswer = examples.filePath(name);
    s.c->opener()->open();
    settle();
    EXPECT_EQ(s.c->figures()->figureWindows().size(), before + 1) << name.toStdString();
    const FigureWindow *w = s.c->figures()->figureWindows().constLast();
    EXPECT_NE(w->windowTitle(), QStringLiteral("Document")) << name.toStdString(); // the document's title
    EXPECT_TRUE(w->hasZRFileInfo()) << name.toStdString();
  }
  EXPECT_FALSE(s.text().contains(QStringLiteral("rror"))) << s.text().toStdString();
  EXPECT_FALSE(s.text().contains(QStringLiteral("not found"))) << s.text().toStdString();
  EXPECT_TRUE(s.enter(QStringLiteral("use waveforms; disp(square([1, 4]))")).contains(QStringLiteral("1        -1")))
      << s.text().toStdString();
}

// File > Open Example Document: the built-in example in a window of its own, with the point
// and the slider below it that its help speaks of.
TEST_F(OpeningDocumentsTest, TheExampleDocumentShowsThePointAndItsSlider) {
  s.c->opener()->openDemo();
  settle();
  ASSERT_EQ(s.c->figures()->figureWindows().size(), 1);
  FigureWindow *w = s.c->figures()->figureWindows().constFirst();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Example"));
  int32_t rows = 0, columns = 0;
  ASSERT_EQ(ZR_GetSubPlotArray(s.c->engine()->zr(), w->instanceId(), &rows, &columns), 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 1);
  double *records = nullptr;
  int32_t length = 0;
  bool slider = false;
  ASSERT_TRUE(ZRGetPlotBlock(ZRGetPlotMemory(s.c->engine()->zr()), w->instanceId(), &records, &length));
  for (int32_t at = 0; at >= 0 && at < length; at = ZRNextPlotRecord(records, length, at))
    slider = slider || ZRSlotInt(records[at + ZRRecKind]) == ZRRecSlider;
  EXPECT_TRUE(slider);
}

// A file that is not a document runs as a script, as on the command line; what the user was
// typing stays.
TEST_F(OpeningDocumentsTest, OtherFilesRunAsScripts) {
  const QString script = writeFile(dir, QStringLiteral("lib.krl"), "function y = twice(x)\n  y = 2 * x;\n");
  QTest::keyClicks(s.window(), QStringLiteral("twice(21)"));
  s.panels.fileAnswer = script;
  s.c->opener()->open();
  EXPECT_EQ(s.window()->command(), QStringLiteral("twice(21)"));
  QTest::keyClick(s.window(), Qt::Key_Return);
  EXPECT_TRUE(s.text().endsWith(QStringLiteral("ans =\n        42\n> "))) << s.text().toStdString();
  EXPECT_EQ(recentEntries(commandRecentMenu()), (QStringList{script}));
}

// What is not a plain file (a named pipe, a device, a folder) is refused with a reason: reading
// it would wait for a writer or never end.
TEST_F(OpeningDocumentsTest, OnlyPlainFilesAreRead) {
  const QString pipeDocument = dir.path() + QStringLiteral("/pipe.zr");
  const QString pipeScript = dir.path() + QStringLiteral("/pipe.krn");
  ASSERT_EQ(::mkfifo(pipeDocument.toLocal8Bit().constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(pipeScript.toLocal8Bit().constData(), 0600), 0);
  EXPECT_EQ(s.c->opener()->openFile(pipeDocument), -1);
  ASSERT_FALSE(s.panels.asked.isEmpty());
  EXPECT_EQ(s.panels.asked.last(), QStringLiteral("alert|Cannot load file pipe.zr|It is not a plain file."));
  s.c->opener()->openFile(QStringLiteral("/dev/zero"));
  EXPECT_EQ(s.panels.asked.last(), QStringLiteral("alert|Cannot load file zero|It is not a plain file."));
  s.c->opener()->openPath(pipeScript);
  EXPECT_TRUE(s.text().contains(QStringLiteral("Cannot read %1: It is not a plain file.").arg(pipeScript)))
      << s.text().toStdString();
  s.c->opener()->openPath(dir.path());
  EXPECT_TRUE(s.text().contains(QStringLiteral("Cannot read %1: It is not a plain file.").arg(dir.path())));
  EXPECT_TRUE(recentEntries(commandRecentMenu()).isEmpty());
}

// In every figure window, Window > Figure Window is enabled once the main figure window exists.
TEST_F(OpeningDocumentsTest, TheFigureWindowItemOfFigureWindows) {
  const QString path = writeFile(dir, QStringLiteral("small.zr"), kSmallDocument);
  ASSERT_GT(s.c->opener()->openFile(path), 0);
  FigureWindow *w = s.c->figures()->figureWindows().constLast();
  QMenu *windows = menuNamed(w->menuBar(), QStringLiteral("&Window"));
  ASSERT_NE(windows, nullptr);
  QAction *figure = actionNamed(windows, QStringLiteral("showFigureWindow"));
  ASSERT_NE(figure, nullptr);
  Q_EMIT windows->aboutToShow();
  EXPECT_FALSE(figure->isEnabled());
  s.enter(QStringLiteral("plot(1:3)"));
  ASSERT_NE(s.c->figures()->mainFigureWindow(), nullptr);
  Q_EMIT windows->aboutToShow();
  EXPECT_TRUE(figure->isEnabled());
  // The main figure window's own menu, and the code fragments from any window.
  QMenu *mainWindows = menuNamed(s.c->figures()->mainFigureWindow()->menuBar(), QStringLiteral("&Window"));
  ASSERT_NE(mainWindows, nullptr);
  Q_EMIT mainWindows->aboutToShow();
  EXPECT_TRUE(actionNamed(mainWindows, QStringLiteral("showFigureWindow"))->isEnabled());
  bool fragments = false;
  for (QAction *a : windows->actions()) fragments = fragments || a->text() == QStringLiteral("Code Fragments");
  EXPECT_TRUE(fragments);
}

// The shell's own Open panel: a button per place that shows its folder.
TEST(OpenDocumentPanel, ItsButtonsGoToTheirFolders) {
  QTemporaryDir a, b;
  QFile(a.path() + QStringLiteral("/one.zr")).open(QIODevice::WriteOnly);
  QMainWindow parent;
  WidgetPanels panels(&parent);
  QStringList shown;
  bool enabledMissing = true;
  QTimer::singleShot(0, [&] {
    QFileDialog *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    QPushButton *examples = dialog->findChild<QPushButton *>(QStringLiteral("place:Examples"));
    QPushButton *library = dialog->findChild<QPushButton *>(QStringLiteral("place:Library"));
    QPushButton *missing = dialog->findChild<QPushButton *>(QStringLiteral("place:Missing"));
    if (examples == nullptr || library == nullptr || missing == nullptr) {
      dialog->reject();
      return;
    }
    enabledMissing = missing->isEnabled();
    library->click();
    shown << dialog->directory().absolutePath();
    examples->click();
    shown << dialog->directory().absolutePath();
    dialog->selectFile(a.path() + QStringLiteral("/one.zr"));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const QString chosen = panels.openDocument(QStringLiteral("Open"), {{QStringLiteral("Examples"), a.path()},
                                                                      {QStringLiteral("Library"), b.path()},
                                                                      {QStringLiteral("Missing"), a.path() + "/no"}});
  EXPECT_EQ(shown, (QStringList{QDir(b.path()).absolutePath(), QDir(a.path()).absolutePath()}));
  EXPECT_FALSE(enabledMissing);
  EXPECT_EQ(chosen, a.path() + QStringLiteral("/one.zr"));
}

} // namespace
