// The command window typed into with Qt Test (offscreen): the banner and prompt, results and
// errors in their colours, the key table, edits before the command start refused, the history
// arrows (commands of several lines whole) and drawer, help links and look-for quoted and echoed
// in gray, Escape cancelling a running loop while other keys are swallowed (or suspending it with
// dbstop('-interrupt')), Escape and Ctrl+. halting code that waits for input, dbhalt, `quit`, the state
// kept for the next start, a start-up that fails, saving the window's text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDockWidget>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

#include <sys/xattr.h>

#include "runtime/try_catch.h"
#include "shell/ui/command_window.h"
#include "shell/ui/ui.h"
#include "shell_test_support.h"

namespace {

void clearSettings() {
  QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
  settings.clear();
  settings.sync();
}

class CommandWindowTest : public ::testing::Test {
public:
  ScriptedPanels panels;
  std::unique_ptr<Controller> c;
  CommandWindow *cw = nullptr;

  void SetUp() override {
    clearSettings();
    open();
  }
  void TearDown() override { close(); }
  void open(int64_t minSize = -1) {
    ControllerOptions options;
    options.panels = &panels;
    options.engineMinSize = minSize;
    options.engineMaxSize = minSize;
    c = std::make_unique<Controller>(options);
    c->start();
    c->window()->show();
    cw = c->commandWindow();
    cw->setFocus();
  }
  void close() {
    if (c) c->shutdown();
    c.reset();
    cw = nullptr;
  }
  QString text() const { return cw->toPlainText(); }
  void type(const QString &s) { QTest::keyClicks(cw, s); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(cw, k, m); }
  // Types a command and Return; the text that followed.
  QString enter(const QString &command) {
    const qsizetype before = text().size();
    type(command);
    key(Qt::Key_Return);
    return text().mid(before);
  }
  // The foreground colour of the character at the first place text occurs from `from`.
  QColor colourAt(const QString &what, qsizetype from = 0) const {
    const qsizetype at = text().indexOf(what, from);
    EXPECT_GE(at, 0) << what.toStdString();
    QTextCursor t(cw->document());
    t.setPosition(static_cast<int>(at) + 1);
    return t.charFormat().foreground().color();
  }
  int caret() const { return cw->textCursor().position() - cw->commandStart(); }
};

TEST_F(CommandWindowTest, StartsWithTheBannerAndThePrompt) {
  EXPECT_TRUE(text().startsWith(QStringLiteral("ZR "))) << text().toStdString();
  EXPECT_TRUE(text().contains(QStringLiteral("KRN 5.1")));
  EXPECT_TRUE(text().endsWith(QStringLiteral("\n> ")));
  EXPECT_EQ(cw->commandStart(), text().size());
  EXPECT_EQ(c->window()->findChild<QAction *>(QStringLiteral("step"))->isEnabled(), false);
}

TEST_F(CommandWindowTest, ResultsAndErrorsInTheirColours) {
  EXPECT_EQ(enter(QStringLiteral("x = magic(4)")),
            QStringLiteral("x = magic(4)\nx =\n        16         2         3        13\n         5        11        10  "
                           "       8\n         9         7         6        12\n         4        14        15         "
                           "1\n> "));
  const qsizetype from = text().size();
  EXPECT_EQ(enter(QStringLiteral("error('boom')")), QStringLiteral("error('boom')\nboom\n> "));
  EXPECT_EQ(colourAt(QStringLiteral("boom\n"), from + 14), QColor(Qt::red));
  EXPECT_EQ(colourAt(QStringLiteral("16"), 0), QColor(Qt::black));
  EXPECT_EQ(colourAt(QStringLiteral("> "), from + 14), QColor(Qt::black));
}

// A matrix wider than the window keeps its rows whole (the window scrolls sideways), so that
// its columns stay under each other; help text, which is written as markup, still wraps.
TEST_F(CommandWindowTest, WideMatricesKeepTheirRowsAndMarkupWraps) {
  c->window()->resize(300, 300);
  QCoreApplication::processEvents();
  const qsizetype from = text().size();
  enter(QStringLiteral("x = magic(12)"));
  enter(QStringLiteral("lookfor sine"));
  cw->document()->documentLayout(); // laid out for the window's width
  int rows = 0;
  bool wrapped = false;
  for (QTextBlock b = cw->document()->begin(); b.isValid(); b = b.next()) {
    if (b.position() < from) continue;
    const int lines = b.layout() != nullptr ? b.layout()->lineCount() : 0;
    if (b.text().startsWith(QStringLiteral("       144"))) {
      ++rows;
      EXPECT_EQ(lines, 1) << b.text().toStdString();
    }
    if (b.text().contains(QStringLiteral("Hyperbolic sine"))) wrapped = wrapped || lines > 1;
  }
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(cw->horizontalScrollBar()->maximum() > 0);
  // The markup of lookfor: a line longer than the window wraps.
  EXPECT_TRUE(wrapped);
  // So does the command line: what is typed stays in view.
  type(QStringLiteral("y = [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30]"));
  EXPECT_GT(cw->textCursor().block().layout()->lineCount(), 1);
  EXPECT_EQ(cw->horizontalScrollBar()->value(), 0);
}

TEST_F(CommandWindowTest, TheKeyTable) {
  struct Case {
    const char *name;
    std::function<void(CommandWindowTest *)> keys;
    const char *command;
    int caret;
  } cases[] = {
      {"Escape clears the command", [](auto *t) { t->type("abc"); t->key(Qt::Key_Escape); }, "", 0},
      {"Ctrl+. with no code waiting keeps the command",
       [](auto *t) { t->type("abc"); t->key(Qt::Key_Period, Qt::ControlModifier); }, "abc", 3},
      {"Left at the command start stays", [](auto *t) { t->key(Qt::Key_Left); t->type("x"); }, "x", 1},
      {"Left inside the command moves", [](auto *t) { t->type("abc"); t->key(Qt::Key_Left); t->type("z"); }, "abzc", 3},
      {"Home goes to the command start", [](auto *t) { t->type("abc"); t->key(Qt::Key_Home); t->type("z"); }, "zabc", 1},
      {"End goes to the end", [](auto *t) { t->type("abc"); t->key(Qt::Key_Home); t->key(Qt::Key_End); }, "abc", 3},
      {"Backspace at the start keeps the prompt", [](auto *t) { t->key(Qt::Key_Backspace); }, "", 0},
      {"Backspace in the command", [](auto *t) { t->type("ab"); t->key(Qt::Key_Backspace); }, "a", 1},
      {"Ctrl+Backspace stops at the start", [](auto *t) { t->key(Qt::Key_Backspace, Qt::ControlModifier); }, "", 0},
  };
  for (const Case &k : cases) {
    const QString before = text().left(cw->commandStart());
    k.keys(this);
    EXPECT_EQ(cw->command(), QString::fromUtf8(k.command)) << k.name;
    EXPECT_EQ(caret(), k.caret) << k.name;
    EXPECT_EQ(text().left(cw->commandStart()), before) << k.name;
    cw->clearCommand();
  }
}

// Output that comes while no command runs (from figures, documents, engine threads) goes above
// the prompt line: the prompt and the command being typed stay together at the end.
TEST_F(CommandWindowTest, OutputBetweenCommandsGoesAboveThePrompt) {
  type(QStringLiteral("x = 4"));
  cw->writeText(QStringLiteral("from a figure"), ConsoleColour::Default);
  cw->writeText(QStringLiteral("in red\n"), ConsoleColour::Error);
  cw->writeHtml(QStringLiteral("<b>bold</b>"));
  EXPECT_TRUE(text().endsWith(QStringLiteral("from a figure\nin red\nbold\n> x = 4"))) << text().toStdString();
  EXPECT_EQ(cw->command(), QStringLiteral("x = 4"));
  EXPECT_EQ(colourAt(QStringLiteral("in red")), QColor(Qt::red));
  EXPECT_EQ(enter(QString()), QStringLiteral("\nx =\n         4\n> "));
  // A line and its line end written apart (as the engine writes its messages) make one line.
  type(QStringLiteral("y"));
  for (const char *piece : {"Cannot step in ZR handlers.", "\n", "Local variables:", "\n", "a = 3;\n", "\n"})
    cw->writeText(QString::fromUtf8(piece), ConsoleColour::Error);
  EXPECT_TRUE(text().endsWith(QStringLiteral("  4\nCannot step in ZR handlers.\nLocal variables:\na = 3;\n\n> y")))
      << text().right(120).toStdString();
  cw->clearCommand();
  // While a command runs its output goes at the end.
  EXPECT_EQ(enter(QStringLiteral("disp(3)")), QStringLiteral("disp(3)\n         3\n> "));
}

TEST_F(CommandWindowTest, EditsOfTheOutputAreRefused) {
  enter(QStringLiteral("disp(123)"));
  type(QStringLiteral("typed"));
  const QString before = text();
  QTextCursor t = cw->textCursor();
  t.setPosition(3); // inside the banner
  cw->setTextCursor(t);
  type(QStringLiteral("q"));
  key(Qt::Key_Backspace);
  key(Qt::Key_Delete);
  key(Qt::Key_Return); // runs the command, which is still whole
  EXPECT_TRUE(text().startsWith(before)) << text().toStdString();
  cw->selectAll();
  key(Qt::Key_Delete);
  key(Qt::Key_X, Qt::ControlModifier);
  type(QStringLiteral("w"));
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(text().startsWith(before));
  // In the command, paste works (as plain text).
  cw->moveCaretToEnd();
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(cw->command().endsWith(QStringLiteral("pasted"))) << cw->command().toStdString();
}

TEST_F(CommandWindowTest, TheArrowsBrowseTheHistory) {
  for (const char *command : {"a = 1", "b = 2", "c = 3"}) enter(QString::fromUtf8(command));
  const char *ups[] = {"c = 3", "b = 2", "a = 1", "a = 1"};
  for (const char *e : ups) {
    key(Qt::Key_Up);
    EXPECT_EQ(cw->command(), QString::fromUtf8(e));
  }
  const char *downs[] = {"b = 2", "c = 3", "c = 3"};
  for (const char *e : downs) {
    key(Qt::Key_Down);
    EXPECT_EQ(cw->command(), QString::fromUtf8(e));
  }
  cw->clearCommand();
  key(Qt::Key_Return);
  // The command being typed is kept when browsing starts.
  type(QStringLiteral("x=1"));
  key(Qt::Key_Up);
  EXPECT_EQ(cw->command(), QStringLiteral("c = 3"));
  key(Qt::Key_Down);
  EXPECT_EQ(cw->command(), QStringLiteral("x=1"));
  key(Qt::Key_Down);
  EXPECT_EQ(cw->command(), QStringLiteral("x=1"));
  EXPECT_EQ(c->history()->count(), 4);
}

TEST_F(CommandWindowTest, ACommandOfSeveralLinesRunsWholeAndComesBackWhole) {
  EXPECT_EQ(enter(QStringLiteral("for i = 1:2")), QStringLiteral("for i = 1:2\n")); // still open: not run
  enter(QStringLiteral("disp(10 * i)"));
  EXPECT_EQ(enter(QStringLiteral("end")), QStringLiteral("end\n        10\n        20\n> "));
  key(Qt::Key_Up);
  EXPECT_EQ(cw->command(), QStringLiteral("for i = 1:2\ndisp(10 * i)\nend"));
  // The drawer shows it in one row.
  QAbstractItemModel *model = c->window()->historyTable()->model();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("for i = 1:2 \\n disp(10 * i) \\n end"));
  // A repeat of the newest entry is not stored again; a double click recalls an entry.
  cw->clearCommand();
  enter(QStringLiteral("y = 5"));
  enter(QStringLiteral("y = 5"));
  EXPECT_EQ(model->rowCount(), 2);
  c->window()->historyTableDoubleAction(0);
  EXPECT_EQ(cw->command(), QStringLiteral("for i = 1:2\ndisp(10 * i)\nend"));
  EXPECT_EQ(caret(), cw->command().size());
}

// A string cannot go on to the next line: a line that leaves one open runs at once and ends in
// the compiler's error, also inside an open block; the line after it is a command of its own.
// Quotes that transpose, and open brackets and blocks, are as before.
TEST_F(CommandWindowTest, AStringWithoutItsClosingQuoteEndsTheCommand) {
  struct Line {
    const char *typed;
    const char *shown; // what follows the typed text
  };
  const Line lines[] = {
      {"s = 'abc", "\nString without right quote\n> "},
      {"disp(5)", "\n         5\n> "},
      {"disp 'abc", "\nString without right quote\n> "},
      {"t = 'it''s", "\nString without right quote\n> "},
      {"for i = 1:2", "\n"},
      {"  u = 'x", "\nString without right quote (2)\n> "},
      {"disp(6)", "\n         6\n> "},
      {"y = [1 2]';", "\n> "},
      {"z = [y' y.' ...", "\n"},
      {"  'ab' + 0]", "\nz =\n         1         2         1         2        97        98\n> "},
  };
  for (const Line &l : lines)
    EXPECT_EQ(enter(QString::fromUtf8(l.typed)), QString::fromUtf8(l.typed) + QString::fromUtf8(l.shown)) << l.typed;
}

TEST_F(CommandWindowTest, HelpLinksAreQuotedAndEchoedInGray) {
  c->openLink(QStringLiteral("help:sin;disp(42)"));
  EXPECT_TRUE(text().contains(QStringLiteral("> help 'sin;disp(42)'\n"))) << text().toStdString();
  EXPECT_FALSE(text().contains(QStringLiteral("\n42\n")));
  EXPECT_EQ(colourAt(QStringLiteral("help 'sin;disp(42)'")), QColor(Qt::gray));
  c->openLink(QStringLiteral("help:oror"));
  EXPECT_TRUE(text().contains(QStringLiteral("> help '||'\n")));
  c->openLink(QStringLiteral("file:///etc/passwd")); // not opened, nothing runs
  c->openLink(QStringLiteral("help:a%0Ab"));
  EXPECT_FALSE(text().contains(QStringLiteral("passwd")));
  EXPECT_EQ(c->history()->count(), 0); // commands run for the user are not stored
  EXPECT_TRUE(text().endsWith(QStringLiteral("> ")));
}

TEST_F(CommandWindowTest, ClickingALinkOfMarkupOutputRunsItsHelp) {
  enter(QStringLiteral("lookfor sine"));
  QTextCursor link;
  for (QTextBlock b = cw->document()->begin(); b.isValid() && link.isNull(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().anchorHref() == QStringLiteral("help:sin")) {
        link = QTextCursor(cw->document());
        link.setPosition(it.fragment().position() + 1);
        break;
      }
  ASSERT_FALSE(link.isNull());
  cw->setTextCursor(link);
  cw->ensureCursorVisible();
  const QPoint at = cw->cursorRect(link).center() - QPoint(2, 0);
  QTest::mouseClick(cw->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(text().contains(QStringLiteral("> help sin\n"))) << text().right(300).toStdString();
}

// Help > ZR Help shows the index of the help in a window of its own (not in the command window):
// the names with their summaries, each a link that shows its help in the command window.
TEST_F(CommandWindowTest, TheHelpMenuShowsTheIndexOfTheHelp) {
  QAction *item = c->window()->findChild<QAction *>(QStringLiteral("openDoc"));
  ASSERT_NE(item, nullptr);
  const QString before = text();
  item->trigger();
  QWidget *window = c->window()->findChild<QWidget *>(QStringLiteral("helpWindow"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  QTextBrowser *index = window->findChild<QTextBrowser *>(QStringLiteral("helpIndexView"));
  ASSERT_NE(index, nullptr);
  // One entry per line, as lookfor shows them.
  const QStringList lines = index->toPlainText().split(QRegularExpression(QStringLiteral("[\n\u2028]")));
  EXPECT_TRUE(lines.contains(QStringLiteral("sin Sine of each element, x in radians.")));
  for (const char *entry : {"sin ", "cos ", "lookfor Lists the functions"})
    EXPECT_EQ(lines.filter(QRegularExpression(u'^' + QRegularExpression::escape(QString::fromUtf8(entry)))).size(), 1)
        << entry;
  EXPECT_GT(lines.size(), 100);
  EXPECT_TRUE(index->toHtml().contains(QStringLiteral("href=\"help:sin\"")));
  EXPECT_EQ(text(), before);
  Q_EMIT index->anchorClicked(QUrl(QStringLiteral("help:sin")));
  EXPECT_TRUE(text().contains(QStringLiteral("> help sin\n"))) << text().right(300).toStdString();
  EXPECT_TRUE(text().contains(QStringLiteral("Sine of each element")));
}

TEST_F(CommandWindowTest, MarkupOutputPullsInNoLocalPicture) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("private.png"));
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(path));
  enter(QStringLiteral("fprintf(4, '{{%s|a picture}}\\n', '%1')").arg(path));
  for (const QUrl &url : {QUrl(path), QUrl::fromLocalFile(path)})
    EXPECT_LE(qvariant_cast<QImage>(cw->document()->resource(QTextDocument::ImageResource, url)).width(), 1);
}

TEST_F(CommandWindowTest, TheLookforFieldRunsAQuotedSearch) {
  c->window()->searchField()->setText(QStringLiteral("plot 3d"));
  QTest::keyClick(c->window()->searchField(), Qt::Key_Return);
  EXPECT_TRUE(text().contains(QStringLiteral("> lookfor('plot 3d')\n"))) << text().toStdString();
  c->window()->searchField()->setText(QStringLiteral("sine"));
  QTest::keyClick(c->window()->searchField(), Qt::Key_Return);
  EXPECT_TRUE(text().contains(QStringLiteral("> lookfor sine\n")));
  EXPECT_EQ(colourAt(QStringLiteral("lookfor sine")), QColor(Qt::gray));
}

// Keys typed while code runs wait until it has ended (nothing enters the engine meanwhile),
// then arrive in order; Escape does not wait: it stops the code.
TEST_F(CommandWindowTest, EscapeCancelsARunningLoopAndOtherKeysWaitForItsEnd) {
  bool fired = false;
  QTimer::singleShot(300, [&] {
    fired = true;
    EXPECT_GT(c->engine()->busy(), 0);
    QTest::keyClicks(cw, QStringLiteral("disp(55)")); // held while code runs
    QTest::keyClick(cw, Qt::Key_Return);
    QTest::keyClick(cw, Qt::Key_Escape);
  });
  const QString out = enter(QStringLiteral("while true, end"));
  EXPECT_TRUE(fired);
  EXPECT_TRUE(out.contains(QStringLiteral("halted"), Qt::CaseInsensitive)) << out.toStdString();
  EXPECT_TRUE(out.endsWith(QStringLiteral("> ")));
  EXPECT_FALSE(out.contains(QStringLiteral("disp")));
  EXPECT_EQ(cw->command(), QString());
  QCoreApplication::processEvents(); // the held keys arrive
  EXPECT_TRUE(text().endsWith(QStringLiteral("> disp(55)\n        55\n> "))) << text().right(80).toStdString();
  EXPECT_EQ(enter(QStringLiteral("disp(8)")), QStringLiteral("disp(8)\n         8\n> "));
  // Ctrl+. too.
  QTimer::singleShot(300, [&] { QTest::keyClick(cw, Qt::Key_Period, Qt::ControlModifier); });
  EXPECT_TRUE(enter(QStringLiteral("while 1, end")).contains(QStringLiteral("halted"), Qt::CaseInsensitive));
}

// With dbstop('-interrupt'), Escape and Ctrl+. suspend a running loop however long its body, at
// each press, again after each dbcont, and the engine's timer does not run it on; Ctrl+Q and
// closing the command window halt it instead (the shell ends: no one would be at the prompt).
TEST_F(CommandWindowTest, WithTheInterruptSettingCancelKeysSuspendAndQuittingHalts) {
  const QString loop = QStringLiteral(
      "k = 0; while true, k = k + 1; s = sqrt(k) + sin(k) * cos(k) + exp(-k) + abs(k) + floor(k / 2) + "
      "ceil(k / 3) + round(k / 5); end");
  // Should a press be lost, the loop is ended another way after a while (and the test fails).
  bool escaped = false;
  QTimer escape;
  escape.setSingleShot(true);
  QObject::connect(&escape, &QTimer::timeout, [&] {
    escaped = true;
    KRN_SetInterruptDebug(c->engine()->krn(), 0);
    c->engine()->requestCancel();
  });
  const auto shown = [&](const char *name) {
    const QString out = enter(QString::fromUtf8(name));
    return out.section(u'\n', 2, 2).trimmed();
  };
  enter(QStringLiteral("dbstop('-interrupt')"));
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  QString command = loop;
  for (const Press p : {Press{Qt::Key_Escape, Qt::NoModifier}, Press{Qt::Key_Period, Qt::ControlModifier},
                        Press{Qt::Key_Escape, Qt::NoModifier}}) {
    QTimer::singleShot(300, [&] { key(p.key, p.modifiers); });
    escape.start(10000);
    const QString out = enter(command);
    escape.stop();
    EXPECT_FALSE(escaped) << p.key;
    EXPECT_TRUE(out.endsWith(QStringLiteral("D> "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("halted"))) << out.toStdString();
    ASSERT_TRUE(c->engine()->isSuspended());
    const QString k = shown("k");
    for (int tick = 0; tick < 3; ++tick) c->engine()->execThreads();
    EXPECT_EQ(shown("k"), k);
    command = QStringLiteral("dbcont");
  }
  enter(QStringLiteral("dbquit"));
  enum Way { Quit, Close };
  for (const Way way : {Quit, Close}) {
    QSignalSpy ended(c.get(), &Controller::quitRequested);
    QTimer::singleShot(300, [&] {
      if (way == Quit) key(Qt::Key_Q, Qt::ControlModifier);
      else c->window()->close();
    });
    escape.start(10000);
    const QString out = enter(loop);
    escape.stop();
    EXPECT_FALSE(escaped) << way;
    EXPECT_TRUE(out.contains(QStringLiteral("halted"), Qt::CaseInsensitive)) << way << out.toStdString();
    EXPECT_FALSE(c->engine()->isSuspended()) << way;
    EXPECT_EQ(ended.count(), 1) << way;
    close();
    open();
    enter(QStringLiteral("dbstop('-interrupt')"));
  }
}

// Escape and Ctrl+. while code waits for console input halt it, with or without
// dbstop('-interrupt'): the text typed for the input goes, "Execution halted" stands on a line of
// its own, the read's variable is unchanged, a loop has counted only the lines typed, and the
// next line typed is a command; a read after the cancelled one takes the line typed for it.
TEST_F(CommandWindowTest, CancelKeysWhileCodeWaitsForInputHaltIt) {
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const char *setting : {"dbclear('-interrupt')", "dbstop('-interrupt')"}) {
    enter(QString::fromUtf8(setting));
    for (const Press p : {Press{Qt::Key_Escape, Qt::NoModifier}, Press{Qt::Key_Period, Qt::ControlModifier}}) {
      const std::string what = std::string(setting) + (p.key == Qt::Key_Escape ? " Escape" : " Ctrl+.");
      // A lone read, asked with a text of its own.
      EXPECT_EQ(enter(QStringLiteral("n = 0; s = 'unset'; fprintf('Name? '); s = fgetl(0); n = 1;")),
                QStringLiteral("n = 0; s = 'unset'; fprintf('Name? '); s = fgetl(0); n = 1;\nName? "))
          << what;
      ASSERT_TRUE(c->engine()->waitingForInput()) << what;
      qsizetype from = text().size();
      type(QStringLiteral("half"));
      key(p.key, p.modifiers);
      EXPECT_EQ(text().mid(from), QStringLiteral("\nExecution halted\n> ")) << what;
      EXPECT_EQ(colourAt(QStringLiteral("Execution halted"), from), QColor(Qt::red)) << what;
      EXPECT_FALSE(c->engine()->waitingForInput()) << what;
      EXPECT_FALSE(c->engine()->isSuspended()) << what;
      EXPECT_EQ(cw->command(), QString()) << what;
      // A loop that counts its reads: one line typed, then the key.
      enter(QStringLiteral("k = 0; while true, t = fgetl(0); k = k + 1; end"));
      enter(QStringLiteral("abc"));
      ASSERT_TRUE(c->engine()->waitingForInput()) << what;
      from = text().size();
      type(QStringLiteral("zz"));
      key(p.key, p.modifiers);
      EXPECT_EQ(text().mid(from), QStringLiteral("Execution halted\n> ")) << what;
      EXPECT_EQ(enter(QStringLiteral("disp(n), disp(s), disp(k), disp(t)")),
                QStringLiteral("disp(n), disp(s), disp(k), disp(t)\n         0\nunset\n         1\nabc\n> "))
          << what;
      // The next line typed is a command; a later read takes its own line.
      EXPECT_TRUE(enter(QStringLiteral("xyz")).endsWith(QStringLiteral("Undefined function 'xyz'\n> "))) << what;
      enter(QStringLiteral("u = fgetl(0)"));
      EXPECT_EQ(enter(QStringLiteral("typed")), QStringLiteral("typed\nu =\ntyped\n> ")) << what;
    }
  }
  EXPECT_FALSE(text().contains(QStringLiteral("D> ")));
}

// dbhalt suspends where it is: nothing runs on, not even when the engine's timer gives engine
// threads their time; a step then stops at the next line.
TEST_F(CommandWindowTest, DbhaltSuspendsWhereItIs) {
  for (const char *line : {"function y = sq(x)", "  dbhalt;", "  y = x^2;", "endfunction"})
    enter(QString::fromUtf8(line));
  EXPECT_EQ(enter(QStringLiteral("sq(3)")), QStringLiteral("sq(3)\nD> "));
  for (int tick = 0; tick < 3; ++tick) c->engine()->execThreads();
  EXPECT_TRUE(text().endsWith(QStringLiteral("sq(3)\nD> "))) << text().right(80).toStdString();
  EXPECT_TRUE(enter(QStringLiteral("dbstep")).contains(QStringLiteral("<sq:3>")));
  EXPECT_TRUE(enter(QStringLiteral("dbcont")).endsWith(QStringLiteral("ans =\n         9\n> ")));
}

TEST_F(CommandWindowTest, APanelOfRunningCodeTakesInputThroughItsWindow) {
  // A platform delivers keys to the panel's window handle first, then to its widgets: the guard
  // that swallows input while code runs must let them through.
  QString typed;
  panels.whileOpen = [&] {
    QDialog panel(c->window());
    panel.setWindowModality(Qt::ApplicationModal);
    QLineEdit *field = new QLineEdit(&panel);
    panel.show();
    field->setFocus();
    QTest::keyClick(panel.windowHandle(), Qt::Key_A);
    QTest::keyClick(panel.windowHandle(), Qt::Key_B);
    typed = field->text();
  };
  const QString out = enter(QStringLiteral("f = getfile('Pick')"));
  EXPECT_EQ(typed, QStringLiteral("ab"));
  EXPECT_TRUE(out.contains(QStringLiteral("f =\n"))) << out.toStdString(); // not halted
}

TEST_F(CommandWindowTest, QuitEndsTheApplicationAfterTheCommandReturns) {
  QSignalSpy spy(c.get(), &Controller::quitRequested);
  enter(QStringLiteral("quit"));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(c->engine()->quitRequested());
  enter(QStringLiteral("disp(1)")); // nothing more runs
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(CommandWindowTest, HistoryFormatAndDrawerAreThereAtTheNextStart) {
  enter(QStringLiteral("format long"));
  enter(QStringLiteral("y = 2"));
  c->window()->toggleHistoryDrawer();
  close();
  open();
  EXPECT_FALSE(c->window()->historyDrawer()->isHidden());
  key(Qt::Key_Up);
  EXPECT_EQ(cw->command(), QStringLiteral("y = 2"));
  cw->clearCommand();
  EXPECT_TRUE(enter(QStringLiteral("pi")).contains(QStringLiteral("3.14159265358979"))) << text().toStdString();
  // A stored format letter of more than one character is ignored.
  close();
  {
    QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
    settings.setValue("FormatType", "ee");
    settings.remove("FormatNDigits");
  }
  open();
  EXPECT_TRUE(enter(QStringLiteral("pi")).contains(QStringLiteral("    3.1416\n"))) << text().toStdString();
}

TEST_F(CommandWindowTest, AnEngineThatCannotStartIsReported) {
  close();
  open(1000);
  ASSERT_FALSE(panels.asked.isEmpty());
  EXPECT_TRUE(panels.asked.first().startsWith(QStringLiteral("alert|ZR cannot start|"))) << panels.asked.first().toStdString();
  EXPECT_TRUE(text().contains(QStringLiteral("could not start")));
  enter(QStringLiteral("1+1")); // no engine: nothing runs, nothing breaks
  EXPECT_FALSE(text().contains(QStringLiteral("ans")));
}

TEST_F(CommandWindowTest, TheStartupCommandRunsUnstoredAndUnechoed) {
  close();
  {
    QSettings settings(QStringLiteral("ZR"), QStringLiteral("zr-desktop"));
    settings.setValue("Startup", "disp(12345)");
  }
  open();
  EXPECT_TRUE(text().contains(QStringLiteral("12345\n")));
  EXPECT_FALSE(text().contains(QStringLiteral("disp(12345)")));
  EXPECT_EQ(c->history()->count(), 0);
}

TEST_F(CommandWindowTest, TheDebuggerButtonsFollowSuspension) {
  QAction *step = c->window()->findChild<QAction *>(QStringLiteral("step"));
  QAction *quit = c->window()->findChild<QAction *>(QStringLiteral("dbquit"));
  cw->setCommand(QStringLiteral("function r = f\n x = 1;\n r = x + 1;\nendfunction"));
  key(Qt::Key_Return);
  enter(QStringLiteral("dbstop f"));
  EXPECT_FALSE(step->isEnabled());
  EXPECT_TRUE(enter(QStringLiteral("f")).endsWith(QStringLiteral("D> ")));
  EXPECT_TRUE(step->isEnabled());
  step->trigger();
  EXPECT_TRUE(text().contains(QStringLiteral("D> dbstep\n")));
  EXPECT_EQ(colourAt(QStringLiteral("dbstep\n")), QColor(Qt::gray));
  quit->trigger();
  EXPECT_TRUE(text().endsWith(QStringLiteral("dbquit\n> "))) << text().right(80).toStdString();
  EXPECT_FALSE(step->isEnabled());
}

// A mistake typed at the debugger's prompt ends only that command: the prompt stays "D> ", the
// stopped function keeps its variables, and dbcont assigns its result.
TEST_F(CommandWindowTest, ErrorsTypedWhileDebuggingKeepTheSuspension) {
  QAction *step = c->window()->findChild<QAction *>(QStringLiteral("step"));
  cw->setCommand(QStringLiteral("function r = f(a)\n x = a + 1;\n r = x * 2;\nendfunction"));
  key(Qt::Key_Return);
  enter(QStringLiteral("dbstop('f', 3)"));
  ASSERT_TRUE(enter(QStringLiteral("y = f(4)")).endsWith(QStringLiteral("D> ")));
  for (const char *typo : {"qqq", "[1 2]*[3 4]", "error('boom')"}) {
    const QString shown = enter(QString::fromUtf8(typo));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("D> "))) << typo << ": " << shown.toStdString();
    EXPECT_TRUE(c->engine()->isSuspended()) << typo;
    EXPECT_TRUE(step->isEnabled()) << typo;
  }
  EXPECT_TRUE(enter(QStringLiteral("x")).contains(QStringLiteral("x =\n         5\nD> ")));
  EXPECT_TRUE(enter(QStringLiteral("dbcont")).contains(QStringLiteral("y =\n        10\n> ")));
  EXPECT_FALSE(c->engine()->isSuspended());
}

// A function typed in the command window keeps its text: the stop line shows the line, dbtype
// lists it; a name only an earlier failed call left takes no breakpoint.
TEST_F(CommandWindowTest, FunctionsTypedHereAreListedAndStoppedIn) {
  enter(QStringLiteral("g(1)"));
  cw->setCommand(QStringLiteral("function y = g(x)\n  y = x + 1;\n  y = y * 2;\nendfunction"));
  key(Qt::Key_Return);
  enter(QStringLiteral("dbstop('g', 3)"));
  const QString stop = enter(QStringLiteral("r = g(1)"));
  EXPECT_TRUE(stop.endsWith(QStringLiteral("<g:3>   y = y * 2;\nD> "))) << stop.toStdString();
  const QString listing = enter(QStringLiteral("dbtype"));
  EXPECT_TRUE(listing.contains(QStringLiteral("     1 function y = g(x)\n     2   y = x + 1;\n>#   3   y = y * 2;\n"
                                              "     4 endfunction\nD> ")))
      << listing.toStdString();
  EXPECT_TRUE(enter(QStringLiteral("dbcont")).contains(QStringLiteral("r =\n         4\n> ")));
  EXPECT_TRUE(enter(QStringLiteral("dbstop('nothere')")).contains(QStringLiteral("Undefined function 'nothere'\n> ")));
  EXPECT_FALSE(text().contains(QStringLiteral("_cli'")));
}

TEST_F(CommandWindowTest, TheWindowIsSavedAsTextOrTheFailureSaid) {
  QTemporaryDir dir;
  cw->setCommand(QStringLiteral("disp('d\u00E9j\u00E0')"));
  key(Qt::Key_Return);
  EXPECT_TRUE(text().contains(QStringLiteral("\nd\u00E9j\u00E0\n")));
  panels.fileAnswer = dir.path() + QStringLiteral("/window.txt");
  c->window()->saveCommandWindowAs();
  QFile file(panels.fileAnswer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), text());
  EXPECT_TRUE(panels.asked.contains(QStringLiteral("save||Zerran Command Window.txt")));
  panels.fileAnswer = dir.path() + QStringLiteral("/missing/folder/window.txt");
  c->window()->saveCommandWindowAs();
  EXPECT_TRUE(panels.asked.last().startsWith(QStringLiteral("alert|Save Error|Cannot save to file ")));
}

// Saved again over the file, the window's text replaces the old text whole and the file keeps
// what it had (an extended attribute here), as every save does.
TEST_F(CommandWindowTest, SavingAgainKeepsWhatTheFileHad) {
  QTemporaryDir dir;
  panels.fileAnswer = dir.path() + QStringLiteral("/window.txt");
  c->window()->saveCommandWindowAs();
  const QByteArray path = QFile::encodeName(panels.fileAnswer);
  if (::setxattr(path.constData(), "user.tag", "hello", 5, 0) != 0)
    GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " refuses extended attributes";
  enter(QStringLiteral("disp(42)"));
  c->window()->saveCommandWindowAs();
  QFile file(panels.fileAnswer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), text());
  char value[8] = {};
  EXPECT_EQ(::getxattr(path.constData(), "user.tag", value, sizeof value), 5);
  EXPECT_STREQ(value, "hello");
}

TEST_F(CommandWindowTest, ClearingTheHistoryAsksFirst) {
  enter(QStringLiteral("a = 1"));
  panels.accept = false;
  c->window()->clearHistory();
  EXPECT_EQ(c->history()->count(), 1);
  panels.accept = true;
  c->window()->clearHistory();
  EXPECT_EQ(c->history()->count(), 0);
  EXPECT_EQ(c->window()->historyTable()->model()->rowCount(), 0);
}

} // namespace
