// The scripting commands in a running shell, without a bus: values both ways (numbers, texts,
// and what cannot cross), public handlers with their outputs, variables numbered from 1 and
// numbers that name nothing refused, statements run as typed with the typed text kept and their
// errors returned, instances terminated (never 0), Busy while code runs or waits for input, and
// the engine's stack as deep afterwards as before on every path.
#include <gtest/gtest.h>

#include "document/document.h"
#include <QDir>
#include <QPointer>
#include <QTimer>

#include "shell/ui/command_window.h"
#include "shell/ui/figure_view.h"
#include "shell_test_support.h"

namespace {


using V = ScriptValue;

class ScriptingCommandsTest : public ::testing::Test {
public:
  ShellSession s;
  std::unique_ptr<ScriptingCommands> cmd;
  int32_t doc = -1;
  QString error;

  void SetUp() override {
    ShellSession::clearSettings();
    s.open();
    cmd = std::make_unique<ScriptingCommands>(s.c->documents(), s.c.get());
    doc = s.c->opener()->loadDocumentText(QStringLiteral("counter.zr"), QString::fromUtf8(kCounterDocument), false);
    ASSERT_GT(doc, 0);
  }
  void TearDown() override {
    cmd.reset();
    s.close();
  }
  uint32_t depth() const {
    uint32_t d = 0;
    KRN_GetContext(s.c->engine()->krn(), &d);
    return d;
  }
  QList<V> call(const char *handler, const QList<V> &args, ScriptStatus expected) {
    QList<V> out;
    const uint32_t before = depth();
    EXPECT_EQ(cmd->executePublicHandler(QString::fromUtf8(handler), doc, args, &out, &error), expected)
        << handler << ": " << error.toStdString();
    EXPECT_EQ(depth(), before) << handler;
    return out;
  }
  QList<V> read(const QList<int32_t> &numbers, ScriptStatus expected = ScriptStatus::Ok) {
    QList<V> out;
    const uint32_t before = depth();
    EXPECT_EQ(cmd->readVariables(numbers, doc, &out, &error), expected) << error.toStdString();
    EXPECT_EQ(depth(), before);
    return out;
  }
};

TEST_F(ScriptingCommandsTest, EvalAnswersTheConsoleTextOrTheErrorMessage) {
  QString result;
  ASSERT_EQ(cmd->eval(QStringLiteral("1+1"), &result, &error), ScriptStatus::Ok);
  EXPECT_EQ(result, QStringLiteral("         2\n"));
  ASSERT_EQ(cmd->eval(QStringLiteral("'ab'"), &result, &error), ScriptStatus::Ok);
  EXPECT_EQ(result, QStringLiteral("ab\n"));
  ASSERT_EQ(cmd->eval(QStringLiteral("noSuchName"), &result, &error), ScriptStatus::Ok);
  EXPECT_EQ(result.toStdString(), "Unknown variable or function 'noSuchName'");
  EXPECT_EQ(ScriptingCommands::krnVersion(), QStringLiteral("KRN 5.1"));
}

// An expression that fails answers its own error as the console words it, whether it fails
// compiling or running: never the text of an earlier error. Eval compiles an expression where the
// console compiles a statement, and the engine words an unknown name by how it meets it: an
// expression refuses a name it has never met as it is compiled ("Unknown variable or function");
// a statement takes it for a function and reports the missing definition ("Undefined
// function"), after which an expression compiles a call to it that fails when it is made
// ("Undefined function or variable").
TEST_F(ScriptingCommandsTest, EvalOfAFailingExpressionAnswersItsOwnError) {
  ASSERT_EQ(cmd->executeStatement(QStringLiteral("error('marker-one')"), &error), ScriptStatus::Failed);
  struct Case {
    const char *expression, *answer, *console;
  };
  const Case cases[] = {
      {"qqq", "Unknown variable or function 'qqq'", "Undefined function 'qqq'"},
      {"qqq", "Undefined function or variable 'qqq'", "Undefined function 'qqq'"}, // met by the console now
      {"2 * qqq", "Undefined function or variable 'qqq'", "Undefined function 'qqq'"},
      {"1+", "Incomplete expression", "Incomplete expression"},
      {"error('marker-two')", "Wrong number of output arguments (1) for function 'error'", "marker-two"},
      {"[1 2] * [3 4]", "Incompatible size '*'", "Incompatible size '*'"},
      {"rrr + 1", "Unknown variable or function 'rrr'", "Undefined function 'rrr'"}, // after other errors
  };
  for (const Case &c : cases) {
    const QString expression = QString::fromUtf8(c.expression);
    QString result, console;
    ASSERT_EQ(cmd->eval(expression, &result, &error), ScriptStatus::Ok) << c.expression;
    EXPECT_EQ(result.toStdString(), c.answer) << c.expression;
    EXPECT_EQ(cmd->executeStatement(expression, &console), ScriptStatus::Failed) << c.expression;
    EXPECT_EQ(console.trimmed().toStdString(), c.console) << c.expression;
  }
}

// A statement that ends the shell has done what was asked: it answers success.
TEST_F(ScriptingCommandsTest, QuitAsAStatementSucceeds) {
  EXPECT_EQ(cmd->executeStatement(QStringLiteral("quit"), &error), ScriptStatus::Ok) << error.toStdString();
  EXPECT_TRUE(s.c->engine()->quitRequested());
}

TEST_F(ScriptingCommandsTest, InstancesStartWithTheConsoleFigure) {
  QList<int32_t> ids;
  ASSERT_EQ(cmd->instances(&ids, &error), ScriptStatus::Ok);
  EXPECT_EQ(ids, (QList<int32_t>{0, doc}));
}

TEST_F(ScriptingCommandsTest, PublicHandlersTakeNumbersAndTextsAndAnswerTheirOutputs) {
  EXPECT_EQ(call("add", {V::ofNumber(5)}, ScriptStatus::Ok), (QList<V>{V::ofNumber(50)}));
  EXPECT_EQ(call("add", {V::ofNumber(2)}, ScriptStatus::Ok), (QList<V>{V::ofNumber(70)}));
  EXPECT_EQ(call("greet", {V::ofText(QStringLiteral("h\u00e9"))}, ScriptStatus::Ok),
            (QList<V>{V::ofNumber(2), V::ofText(QStringLiteral("h\u00e9h\u00e9"))}));
  // The declared outputs are stored back into the document's variables.
  EXPECT_EQ(read({1, 2}), (QList<V>{V::ofNumber(7), V::ofText(QStringLiteral("h\u00e9"))}));
  call("matrix", {}, ScriptStatus::Failed);
  EXPECT_EQ(error, QStringLiteral("Unsupported KRN type"));
  call("fails", {}, ScriptStatus::Failed);
  EXPECT_FALSE(error.isEmpty());
  call("nope", {V::ofNumber(1)}, ScriptStatus::Failed);
  call("add", {V::ofText(QStringLiteral("x")), V::ofNumber(1), V::ofNumber(2)}, ScriptStatus::Failed);
  EXPECT_EQ(read({1}), (QList<V>{V::ofNumber(7)})); // nothing of the failures was stored
  // An instance that does not exist is refused before anything runs.
  QList<V> out;
  EXPECT_EQ(cmd->executePublicHandler(QStringLiteral("add"), 99, {V::ofNumber(1)}, &out, &error),
            ScriptStatus::BadArgument);
}

// A handler call that failed, was stopped by the user or stopped in the debugger leaves nothing
// behind: later calls, from a script and from the console, run as before.
TEST_F(ScriptingCommandsTest, AFailedOrStoppedHandlerCallLeavesNothingBehind) {
  struct Case {
    const char *handler;
    bool cancel; // the user asks to stop while it runs
    const char *message;
  };
  const Case cases[] = {
      {"fails", false, "handler failed"},
      {"spin", true, "Execution halted"},
      {"halts", false, nullptr},
  };
  double expected = 0;
  for (const Case &c : cases) {
    if (c.cancel) QTimer::singleShot(300, s.c.get(), [this] { s.c->engine()->requestCancel(); });
    call(c.handler, {}, ScriptStatus::Failed);
    if (c.message != nullptr) {
      EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.message))) << c.handler << ": " << error.toStdString();
    }
    EXPECT_FALSE(error.isEmpty()) << c.handler;
    EXPECT_FALSE(s.c->engine()->isSuspended()) << c.handler;
    expected += 1;
    EXPECT_EQ(call("add", {V::ofNumber(1)}, ScriptStatus::Ok), (QList<V>{V::ofNumber(10 * expected)})) << c.handler;
    expected += 1;
    EXPECT_TRUE(s.enter(QStringLiteral("r = zrcall(%1, 'add', 1)").arg(doc)).contains(QStringLiteral("r =\n        %1").arg(10 * expected)))
        << c.handler << s.text().toStdString();
  }
}

// While the console is stopped in the debugger, a handler call, an expression or the end of a
// document (its terminate handler) is refused with nothing run, and the debugging goes on.
TEST_F(ScriptingCommandsTest, PublicHandlersAreBusyWhileTheConsoleIsInTheDebugger) {
  for (const char *line : {"function y = sq(x)", "  dbhalt;", "  y = x^2;", "endfunction"})
    s.enter(QString::fromUtf8(line));
  ASSERT_TRUE(s.enter(QStringLiteral("sq(3)")).endsWith(QStringLiteral("D> ")));
  ASSERT_TRUE(s.c->engine()->isSuspended());
  QList<V> out;
  EXPECT_EQ(cmd->executePublicHandler(QStringLiteral("add"), doc, {V::ofNumber(1)}, &out, &error), ScriptStatus::Busy);
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(read({1}), (QList<V>{V::ofNumber(0)})); // nothing ran
  EXPECT_TRUE(s.c->engine()->isSuspended());
  // So is an expression; the debugging goes on.
  QString result;
  EXPECT_EQ(cmd->eval(QStringLiteral("2 + 3"), &result, &error), ScriptStatus::Busy) << result.toStdString();
  EXPECT_TRUE(s.c->engine()->isSuspended());
  // So is terminating a document, whose terminate handler would run: the document stays.
  EXPECT_EQ(cmd->terminateInstance(doc, &error), ScriptStatus::Busy);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(s.text().contains(QStringLiteral("bye 0")));
  EXPECT_TRUE(s.c->documents()->instanceIds().contains(doc));
  EXPECT_TRUE(s.c->engine()->isSuspended());
  EXPECT_TRUE(s.enter(QStringLiteral("x")).contains(QStringLiteral("x =\n         3\nD> ")));
  EXPECT_TRUE(s.enter(QStringLiteral("dbcont")).contains(QStringLiteral("ans =\n         9\n> ")));
  EXPECT_EQ(call("add", {V::ofNumber(1)}, ScriptStatus::Ok), (QList<V>{V::ofNumber(10)}));
}

// A breakpoint in a library function that an example document's draw handler calls: the
// handler cannot be stepped, so its variables are shown under the place, on one line, and the
// engine is unwound; nothing of the stop stays behind for the next expression.
TEST_F(ScriptingCommandsTest, ABreakpointReachedFromADocumentLeavesNothingStopped) {
  s.panels.fileAnswer.clear();
  s.c->opener()->open();
  ASSERT_GE(s.panels.places.size(), 1);
  s.panels.fileAnswer = QDir(s.panels.places[0].folder).filePath(QStringLiteral("waves.zr"));
  s.c->opener()->open();
  const int32_t waves = s.c->documents()->instanceIds().constLast();
  ASSERT_NE(waves, doc);
  s.enter(QStringLiteral("use waveforms; dbstop('square')"));
  ASSERT_EQ(cmd->writeVariables({1}, waves, {V::ofNumber(2)}, &error), ScriptStatus::Ok) << error.toStdString();
  EXPECT_NE(s.c->documents()->makeSubPlots(waves), 0);
  EXPECT_TRUE(s.text().contains(QStringLiteral("Cannot step in ZR handlers."))) << s.text().toStdString();
  EXPECT_TRUE(s.text().contains(QStringLiteral("\n<square:17>   y = 1 - 2 * (mod(t, 2 * pi) >= pi);\n")))
      << s.text().toStdString();
  // Above the prompt as on a terminal: no empty line after the place and the two headings.
  EXPECT_TRUE(s.text().contains(QStringLiteral(
      "pi);\nCannot step in ZR handlers.\nLocal variables:\nt = ")))
      << s.text().toStdString();
  EXPECT_FALSE(s.c->engine()->isSuspended());
  QString result;
  EXPECT_EQ(cmd->eval(QStringLiteral("1"), &result, &error), ScriptStatus::Ok);
  EXPECT_FALSE(result.contains(QStringLiteral("suspended"))) << result.toStdString();
  EXPECT_TRUE(result.contains(QStringLiteral("1"))) << result.toStdString();
  s.enter(QStringLiteral("dbclear('square')"));
  EXPECT_EQ(s.c->documents()->makeSubPlots(waves), 0);
}

TEST_F(ScriptingCommandsTest, VariablesAreNumberedFromOneAndCheckedFirst) {
  QStringList names;
  ASSERT_EQ(cmd->fileVariables(doc, &names, &error), ScriptStatus::Ok);
  EXPECT_EQ(names, (QStringList{"n", "label"}));
  EXPECT_EQ(read({1}), (QList<V>{V::ofNumber(0)}));
  EXPECT_EQ(read({2, 1}), (QList<V>{V::ofText(QStringLiteral("none")), V::ofNumber(0)}));
  EXPECT_EQ(read({}), QList<V>());
  for (int32_t bad : {0, -1, 3, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(read({1, bad}, ScriptStatus::BadArgument), QList<V>()) << bad;
    EXPECT_TRUE(error.contains(QString::number(bad))) << error.toStdString();
    EXPECT_EQ(cmd->writeVariables({bad}, doc, {V::ofNumber(1)}, &error), ScriptStatus::BadArgument) << bad;
  }
  EXPECT_EQ(cmd->fileVariables(42, &names, &error), ScriptStatus::BadArgument);
  QList<V> out;
  EXPECT_EQ(cmd->readVariables({1}, -3, &out, &error), ScriptStatus::BadArgument);
}

TEST_F(ScriptingCommandsTest, WritingVariables) {
  ZRContext *zr = s.c->engine()->zr();
  ZR_ShouldMakeSubplots(zr, doc); // the request of the load is taken
  // Two numbers and one value: refused, nothing written.
  EXPECT_EQ(cmd->writeVariables({1, 2}, doc, {V::ofNumber(3)}, &error), ScriptStatus::BadArgument);
  EXPECT_EQ(error, QStringLiteral("Lengths of lists of variables and values don't match"));
  EXPECT_EQ(read({1}), (QList<V>{V::ofNumber(0)}));
  const uint32_t before = depth();
  EXPECT_EQ(cmd->writeVariables({2, 1}, doc, {V::ofText(QStringLiteral("set")), V::ofNumber(-4.5)}, &error),
            ScriptStatus::Ok);
  EXPECT_EQ(depth(), before);
  EXPECT_EQ(read({1, 2}), (QList<V>{V::ofNumber(-4.5), V::ofText(QStringLiteral("set"))}));
  EXPECT_EQ(ZR_ShouldMakeSubplots(zr, doc), 1); // the figure is to be redrawn
  EXPECT_EQ(cmd->writeVariables({}, doc, {}, &error), ScriptStatus::Ok);
}

TEST_F(ScriptingCommandsTest, APartialWriteStillRedrawsWhatWasWritten) {
  // A block that may not grow: a text larger than it cannot be pushed.
  cmd.reset();
  s.close();
  s.open(8 << 20);
  cmd = std::make_unique<ScriptingCommands>(s.c->documents(), s.c.get());
  doc = s.c->opener()->loadDocumentText(QStringLiteral("counter.zr"), QString::fromUtf8(kCounterDocument), false);
  ASSERT_GT(doc, 0);
  ZRContext *zr = s.c->engine()->zr();
  ZR_ShouldMakeSubplots(zr, doc);
  const uint32_t before = depth();
  EXPECT_EQ(cmd->writeVariables({1, 2}, doc, {V::ofNumber(5), V::ofText(QString(16 << 20, u'x'))}, &error),
            ScriptStatus::Failed);
  EXPECT_EQ(error, QStringLiteral("Object refused by KRN"));
  EXPECT_EQ(depth(), before);
  EXPECT_EQ(read({1, 2}), (QList<V>{V::ofNumber(5), V::ofText(QStringLiteral("none"))}));
  EXPECT_EQ(ZR_ShouldMakeSubplots(s.c->engine()->zr(), doc), 1);
}

// Three key presses, two undone, then a scripting command: a public handler that declares no
// output variable (a query, through ExecutePublicHandler or Eval) keeps what Redo brings back;
// one that stores a value drops it.
TEST_F(ScriptingCommandsTest, AQueryAfterUndoKeepsRedo) {
  static constexpr char kKeys[] = R"(title "KD"
variables f cnt
init f = start(1000)
init cnt = zero
keydown "a" (f, cnt) = inc(f, cnt)
publichandler "info" info(f, cnt)
publichandler "clear" cnt = zero
functions {@
function f = start(n)
  f = ones(1, n);
function c = zero
  c = 0;
function (f, c) = inc(f, c)
  f = f + 1; c = c + 1;
function r = info(f, c)
  r = sprintf('%d %d', numel(f), c);
@}
)";
  enum Road { kHandler, kEval, kStoring };
  for (const Road road : {kHandler, kEval, kStoring}) {
    EngineDocuments *docs = s.c->documents();
    doc = s.c->opener()->loadDocumentText(QStringLiteral("kd.zr"), QString::fromUtf8(kKeys), false);
    ASSERT_GT(doc, 0);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(docs->keydown(doc, 'a'), ZRRedraw);
    ASSERT_EQ(docs->undo(doc), ZRRedraw);
    ASSERT_EQ(docs->undo(doc), ZRRedraw);
    QString result;
    switch (road) {
    case kHandler:
      EXPECT_EQ(call("info", {}, ScriptStatus::Ok), (QList<V>{V::ofText(QStringLiteral("1000 1"))}));
      break;
    case kEval:
      ASSERT_EQ(cmd->eval(QStringLiteral("zrcall(%1, 'info')").arg(doc), &result, &error), ScriptStatus::Ok);
      EXPECT_EQ(result, QStringLiteral("1000 1\n"));
      break;
    case kStoring:
      EXPECT_EQ(call("clear", {}, ScriptStatus::Ok), QList<V>());
      break;
    }
    const bool kept = road != kStoring;
    EXPECT_EQ(docs->canRedo(doc), kept) << road;
    EXPECT_EQ(docs->redo(doc), kept ? ZRRedraw : 0) << road;
    EXPECT_EQ(read({2}), (QList<V>{V::ofNumber(kept ? 2 : 0)})) << road;
  }
}

TEST_F(ScriptingCommandsTest, StatementsRunAsTypedKeepingTheTypedText) {
  QTest::keyClicks(s.window(), QStringLiteral("half typed"));
  EXPECT_EQ(cmd->executeStatement(QStringLiteral("fromScript = 6 * 7"), &error), ScriptStatus::Ok);
  EXPECT_TRUE(s.text().contains(QStringLiteral("> fromScript = 6 * 7\nfromScript =\n        42\n> half typed")))
      << s.text().toStdString();
  EXPECT_EQ(s.window()->command(), QStringLiteral("half typed"));
  EXPECT_EQ(s.c->history()->get(s.c->history()->count() - 1), QStringLiteral("fromScript = 6 * 7"));
  // An error reaches the caller, and the window.
  EXPECT_EQ(cmd->executeStatement(QStringLiteral("error('from a script')"), &error), ScriptStatus::Failed);
  EXPECT_EQ(error, QStringLiteral("from a script"));
  EXPECT_EQ(cmd->executeStatement(QStringLiteral("undefinedThing + 1"), &error), ScriptStatus::Failed);
  EXPECT_TRUE(error.contains(QStringLiteral("undefinedThing"))) << error.toStdString();
  EXPECT_EQ(s.window()->command(), QStringLiteral("half typed"));
}

TEST_F(ScriptingCommandsTest, WhileCodeWaitsForConsoleInputCodeRunningCommandsAreBusy) {
  s.enter(QStringLiteral("answer = fgetl(0)"));
  ASSERT_TRUE(s.c->engine()->waitingForInput());
  QString result;
  EXPECT_EQ(cmd->executeStatement(QStringLiteral("1"), &error), ScriptStatus::Busy);
  EXPECT_EQ(cmd->eval(QStringLiteral("1"), &result, &error), ScriptStatus::Busy);
  EXPECT_EQ(cmd->terminateInstance(doc, &error), ScriptStatus::Busy);
  QList<V> out;
  EXPECT_EQ(cmd->executePublicHandler(QStringLiteral("add"), doc, {V::ofNumber(1)}, &out, &error), ScriptStatus::Busy);
  // The input goes where it was asked for.
  s.enter(QStringLiteral("12"));
  EXPECT_FALSE(s.c->engine()->waitingForInput());
  EXPECT_TRUE(s.enter(QStringLiteral("answer")).contains(QStringLiteral("answer =\n12")));
}

TEST_F(ScriptingCommandsTest, EveryCommandIsBusyInsideAPanelOpenedByRunningCode) {
  int asked = 0;
  s.panels.whileOpen = [&] {
    ++asked;
    QString result, e;
    QList<int32_t> ids;
    QList<V> out;
    QStringList names;
    EXPECT_EQ(cmd->eval(QStringLiteral("1"), &result, &e), ScriptStatus::Busy);
    EXPECT_EQ(cmd->executeStatement(QStringLiteral("1"), &e), ScriptStatus::Busy);
    EXPECT_EQ(cmd->instances(&ids, &e), ScriptStatus::Busy);
    EXPECT_EQ(cmd->terminateInstance(doc, &e), ScriptStatus::Busy);
    EXPECT_EQ(cmd->executePublicHandler(QStringLiteral("add"), doc, {V::ofNumber(1)}, &out, &e), ScriptStatus::Busy);
    EXPECT_EQ(cmd->fileVariables(doc, &names, &e), ScriptStatus::Busy);
    EXPECT_EQ(cmd->readVariables({1}, doc, &out, &e), ScriptStatus::Busy);
    EXPECT_EQ(cmd->writeVariables({1}, doc, {V::ofNumber(9)}, &e), ScriptStatus::Busy);
  };
  s.enter(QStringLiteral("f = getfile('Pick')"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(read({1}), (QList<V>{V::ofNumber(0)}));
}

TEST_F(ScriptingCommandsTest, TerminatingInstances) {
  EXPECT_EQ(cmd->terminateInstance(0, &error), ScriptStatus::BadArgument);
  EXPECT_EQ(cmd->terminateInstance(77, &error), ScriptStatus::BadArgument);
  EXPECT_TRUE(error.contains(QStringLiteral("77")));
  EXPECT_FALSE(s.text().contains(QStringLiteral("bye 0")));
  EXPECT_EQ(cmd->terminateInstance(doc, &error), ScriptStatus::Ok);
  EXPECT_TRUE(s.text().contains(QStringLiteral("bye 0"))); // its terminate handler ran
  QList<int32_t> ids;
  cmd->instances(&ids, &error);
  EXPECT_EQ(ids, (QList<int32_t>{0}));
  EXPECT_EQ(cmd->terminateInstance(doc, &error), ScriptStatus::BadArgument);
  // A document shown in a window of its own: the window closes, and the document goes with it.
  const int32_t shown = s.c->opener()->loadDocumentText(QStringLiteral("shown.zr"), QStringLiteral("figure \"F\"\n"), false);
  ASSERT_GT(shown, 0);
  QPointer<QWidget> window = FigureView::viewByInstanceId(shown)->window();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(cmd->terminateInstance(shown, &error), ScriptStatus::Ok) << error.toStdString();
  EXPECT_TRUE(window.isNull() || !window->isVisible());
  EXPECT_FALSE(s.c->documents()->instanceIds().contains(shown));
}

} // namespace
