// Opening documents: the recent-documents list (kept in the settings, newest first, in every
// window's File > Open Recent, mended when a file is gone, cleared), the Open panel with its
// Examples and Library buttons over the folders the shell ships (every example opens, the
// library is on the search path), other files run as scripts, the Window menu of figure
// windows, and the files given on the command line (opened in turn once the window shows).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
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


// ---- Files given at start -----------------------------------------------------------------------

// The shell started with files given on its command line, its window not shown yet; a key pressed
// in the command window whenever code runs, while asked.
class StartFilesTest : public ::testing::Test {
public:
  ScriptedPanels panels;
  std::unique_ptr<Controller> c;
  QTemporaryDir dir;
  QTimer presser;
  std::function<void()> whenBusy; // what the presser does while code runs

  void SetUp() override {
    ShellSession::clearSettings();
    presser.setInterval(50);
    QObject::connect(&presser, &QTimer::timeout, [this] {
      if (c && c->engine()->busy() > 0 && whenBusy) whenBusy();
    });
  }
  void TearDown() override {
    presser.stop();
    if (c) c->shutdown();
    c.reset();
  }
  void start(const QStringList &files) {
    ControllerOptions options;
    options.panels = &panels;
    options.files = files;
    c = std::make_unique<Controller>(options);
    c->start();
  }
  QString text() const { return c->commandWindow()->toPlainText(); }
  QString file(const QString &name, const QByteArray &contents) const { return writeFile(dir, name, contents); }
  // A document, and a data file of it whose data runs without end.
  QString endlessDataFile() const {
    file(QStringLiteral("small.zr"), kSmallDocument);
    return file(QStringLiteral("loop.zrd"), "%ZR small.zr\n\nwhile true\nend\n");
  }
  // Runs the application's event loop until the application ends: its status (3 when it does not
  // end within 30 s).
  static int runApplication() {
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    stuck.start(30000);
    return QCoreApplication::exec();
  }
};

// The files given open once the window is shown, in their order, each once the previous one has
// ended: its code and its alert. The cancel keys stop a load of data that does not end (the alert
// says why) and a script that does not end (the command window says so); nothing is dropped.
TEST_F(StartFilesTest, TheyOpenInTurnOnceTheWindowIsShownAndTheCancelKeysStopThem) {
  struct Key {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Key &key : {Key{"Escape", Qt::Key_Escape, Qt::NoModifier}, Key{"Ctrl+.", Qt::Key_Period, Qt::ControlModifier}}) {
    const QStringList files{file(QStringLiteral("first.krn"), "disp('first ran')\n"), endlessDataFile(),
                            file(QStringLiteral("spin.krn"), "k = 0;\nwhile true\n  k = k + 1;\nend\n"),
                            file(QStringLiteral("after.krn"), "disp('after ran')\n")};
    panels.asked.clear();
    // While code runs, what ran after it is noted, then the key pressed.
    bool laterRanWhileBusy = false;
    int presses = 0;
    whenBusy = [&] {
      laterRanWhileBusy = laterRanWhileBusy || text().contains(QStringLiteral("after ran"));
      ++presses;
      QTest::keyClick(c->commandWindow(), key.key, key.modifiers);
    };
    // While the alert of the stopped load is up (a modal panel), nothing more runs.
    bool ranDuringAlert = false;
    panels.whileAlert = [&] {
      const QString before = text();
      QDialog modal;
      modal.setModal(true);
      QTimer::singleShot(300, &modal, [&] {
        ranDuringAlert = ranDuringAlert || text() != before;
        modal.accept();
      });
      modal.exec();
    };
    presser.start();
    start(files);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(text().contains(QStringLiteral("first ran"))) << key.name;
    EXPECT_TRUE(c->figures()->figureWindows().isEmpty()) << key.name;
    c->window()->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return text().contains(QStringLiteral("after ran")); }, 60000)) << key.name;
    presser.stop();
    EXPECT_GE(presses, 2) << key.name;
    EXPECT_FALSE(laterRanWhileBusy) << key.name;
    EXPECT_FALSE(ranDuringAlert) << key.name;
    const QStringList alerts = panels.asked.filter(QStringLiteral("alert|"));
    ASSERT_EQ(alerts.size(), 1) << key.name << ": " << panels.asked.join(u'\n').toStdString();
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("alert|Cannot load the data of loop.zrd|Execution halted (")))
        << alerts[0].toStdString();
    ASSERT_EQ(c->figures()->figureWindows().size(), 1) << key.name;
    // The script's stop is said where its output goes, between the first file's and the last's.
    const QString all = text();
    const qsizetype first = all.indexOf(QStringLiteral("first ran")),
                    stopped = all.indexOf(QStringLiteral("\nExecution halted (4)\n")),
                    after = all.indexOf(QStringLiteral("after ran"));
    EXPECT_TRUE(first >= 0 && first < stopped && stopped < after) << all.toStdString();
    TearDown();
  }
}

// A document given at start whose data fails at once: its alert comes before the next file runs,
// and nothing runs while it is up.
TEST_F(StartFilesTest, TheAlertOfAFileComesBeforeTheNextFile) {
  const QStringList files{file(QStringLiteral("first.krn"), "disp('first ran')\n"),
                          file(QStringLiteral("bad.zr"), QByteArray(kSmallDocument) + "data\n{@\nv = [1;\n@}\n"),
                          file(QStringLiteral("after.krn"), "disp('after ran')\n")};
  QStringList seen; // the command window's text as each alert came and went
  panels.whileAlert = [&] {
    seen << text();
    QDialog modal;
    modal.setModal(true);
    QTimer::singleShot(300, &modal, [&] {
      seen << text();
      modal.accept();
    });
    modal.exec();
  };
  start(files);
  c->window()->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return text().contains(QStringLiteral("after ran")); }, 20000)) << text().toStdString();
  ASSERT_EQ(panels.asked.filter(QStringLiteral("alert|Cannot load the data of bad.zr|")).size(), 1)
      << panels.asked.join(u'\n').toStdString();
  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[0].contains(QStringLiteral("first ran"))) << seen[0].toStdString();
  EXPECT_FALSE(seen[0].contains(QStringLiteral("after ran"))) << seen[0].toStdString();
  EXPECT_EQ(seen[1], seen[0]);
}

// A script given at start runs in place of the first prompt (no empty prompt line before its
// output, a stop in the debugger included); the next file waits until the debugger lets it end.
TEST_F(StartFilesTest, AScriptRunsInPlaceOfThePromptAndTheNextWaitsForItsEnd) {
  start({file(QStringLiteral("plain.krn"), "disp('plain ran')\n"),
         file(QStringLiteral("halts.krn"), "p = 1;\ndbhalt;\np = 2;\ndisp(p);\n"),
         file(QStringLiteral("after.krn"), "disp('after ran')\n")});
  c->window()->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return text().endsWith(QStringLiteral("D> ")); }, 20000)) << text().toStdString();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const QString all = text();
  EXPECT_FALSE(all.contains(QStringLiteral("after ran"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("\n\nplain ran\n"))) << all.toStdString();
  // No prompt line is left empty: the stop line follows the first script's output.
  EXPECT_FALSE(all.contains(QStringLiteral("\n> \n"))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral("> plain ran"))) << all.toStdString();
  c->commandWindow()->setCommand(QStringLiteral("dbcont"));
  QTest::keyClick(c->commandWindow(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return text().contains(QStringLiteral("after ran")); }, 20000)) << text().toStdString();
  EXPECT_TRUE(text().endsWith(QStringLiteral("2\nafter ran\n> "))) << text().toStdString();
}

// Quit (Ctrl+Q) and closing the command window during the load of a file given at start stop it
// and end the shell; the files after it are not opened, and no alert is shown.
TEST_F(StartFilesTest, QuitAndClosingTheWindowEndTheShellDuringALoad) {
  enum Way { CtrlQ, Close };
  for (Way way : {CtrlQ, Close}) {
    panels.asked.clear();
    bool asked = false, escaped = false; // escaped: the load had to be stopped otherwise
    int busyTurns = 0;
    whenBusy = [&, way] {
      if (++busyTurns == 100) {
        escaped = true;
        QTest::keyClick(c->commandWindow(), Qt::Key_Escape);
      }
      if (asked) return;
      if (way == CtrlQ && !c->window()->isActiveWindow()) { // the keys reach the active window
        c->window()->activateWindow();
        return;
      }
      asked = true;
      if (way == CtrlQ) QTest::keyClick(c->commandWindow(), Qt::Key_Q, Qt::ControlModifier);
      else QCoreApplication::postEvent(c->window(), new QCloseEvent);
    };
    presser.start();
    start({endlessDataFile(), file(QStringLiteral("after.krn"), "disp('after ran')\n")});
    c->attachTo(qApp);
    c->window()->show();
    EXPECT_EQ(runApplication(), 0) << way;
    presser.stop();
    EXPECT_TRUE(asked) << way;
    EXPECT_FALSE(escaped) << way;
    EXPECT_FALSE(c->window()->isVisible()) << way;
    EXPECT_FALSE(text().contains(QStringLiteral("after ran"))) << way;
    EXPECT_TRUE(panels.asked.filter(QStringLiteral("alert|")).isEmpty()) << panels.asked.join(u'\n').toStdString();
    TearDown();
  }
}

} // namespace
