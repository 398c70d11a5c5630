// The engine wrapper: commands and their output in the window's colours, `quit`, clc, growth of
// the block, getfile and putfile through the panels, the dialog callback, expression values
// (plots are success), saved text kept as bytes, documents terminated at shutdown, the cancel
// poll, and no re-entry while the engine runs.
#include <gtest/gtest.h>

#include "host/document_mode.h"
#include "runtime/streams.h"
#include "shell_test_support.h"

namespace {

class WrapperTest : public ::testing::Test {
protected:
  // One wrapper for each test; start() may replace its block with one of other sizes.
  EngineWrapper w;
  RecordingSink sink;
  ScriptedPanels panels;
  // The block starts at 8 MiB and may grow to 64 MiB.
  void SetUp() override { start(8 << 20, 64 << 20); }
  void start(int64_t minSize, int64_t maxSize) {
    // Stopping first lets a test call start() again with other sizes.
    w.stop();
    w.output().setSink(&sink);
    w.setPanels(&panels);
    QString why;
    ASSERT_EQ(w.start(minSize, maxSize, &why), 0) << why.toStdString();
  }
  // Runs a command; the text it wrote.
  QString run(const QString &command, int32_t *status = nullptr) {
    sink.pieces.clear();
    const int32_t rc = w.execCommand(command);
    if (status != nullptr) *status = rc;
    return sink.text();
  }
};

TEST(WrapperStart, ABlockTooSmallIsRefusedWithAReason) {
  EngineWrapper w;
  QString why;
  // A 1000-byte block is refused. The wrapper stays unstarted and says why, and later commands
  // answer KRNErrInitialization.
  EXPECT_NE(w.start(1000, 1000, &why), 0);
  EXPECT_FALSE(w.started());
  EXPECT_TRUE(why.contains(QStringLiteral("could not start"))) << why.toStdString();
  EXPECT_EQ(w.execCommand(QStringLiteral("1")), KRNErrInitialization);
}

TEST_F(WrapperTest, ResultsAndErrorsReachTheWindowInTheirColours) {
  // Each number is right-aligned in a ten-character column, one row to a line.
  EXPECT_EQ(run(QStringLiteral("x = magic(4)")),
            QStringLiteral("x =\n        16         2         3        13\n         5        11        10         8\n"
                           "         9         7         6        12\n         4        14        15         1\n"));
  int32_t status = 0;
  run(QStringLiteral("error('boom')"), &status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(sink.textOf(ConsoleColour::Error).contains(QStringLiteral("boom")));
  // An error's text reaches only the error colour; nothing goes to the default one.
  EXPECT_TRUE(sink.textOf(ConsoleColour::Default).isEmpty());
  // Accented letters and the euro sign come through whole.
  EXPECT_EQ(run(QStringLiteral("disp('h\u00E9llo \u20AC')")), QStringLiteral("h\u00E9llo \u20AC\n"));
  sink.pieces.clear();
  w.displayPrompt();
  EXPECT_EQ(sink.text(), QStringLiteral("> "));
}

TEST_F(WrapperTest, MarkupOutputArrivesAsHtmlWithHelpLinks) {
  run(QStringLiteral("lookfor sine"));
  bool link = false;
  for (const RecordingSink::Piece &p : sink.pieces)
    if (p.html && p.text.contains(QStringLiteral("<a href=\"help:sin\">"))) link = true;
  EXPECT_TRUE(link);
}

TEST_F(WrapperTest, QuitEndsTheRunningCodeAndSilencesTheWindow) {
  EXPECT_FALSE(w.quitRequested());
  // quit ends the command at once, so disp(7) never runs; only the request flag records it.
  EXPECT_EQ(run(QStringLiteral("disp(1); quit; disp(7)")), QStringLiteral("         1\n"));
  EXPECT_TRUE(w.quitRequested());
}

TEST_F(WrapperTest, ClcEmptiesTheWindow) {
  run(QStringLiteral("disp(1); clc"));
  // clc reaches the sink as a clear, not as text.
  EXPECT_EQ(sink.clears, 1);
}

TEST_F(WrapperTest, TheBlockGrowsForALargeArrayAndSaysSo) {
  // A command that failed for want of room has grown the block; entered again, it succeeds.
  QString errors;
  int32_t status = -1;
  // Each attempt that fails for want of room grows the block, and the error text is gathered
  // across up to six attempts. Run clears the pieces each time, so they must be collected here.
  // zeros(1000) alone needs 8,000,000 bytes, which does not fit in the 8 MiB start.
  for (int attempt = 0; attempt < 6 && status != 0; ++attempt) {
    run(QStringLiteral("x = zeros(1000);"), &status);
    errors += sink.textOf(ConsoleColour::Error);
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(errors.contains(QStringLiteral("ZR memory expanded to 24.7"))) << errors.toStdString();
  EXPECT_TRUE(errors.contains(QStringLiteral("the command can be entered again"))) << errors.toStdString();
  EXPECT_EQ(run(QStringLiteral("disp(size(x))")), QStringLiteral("      1000      1000\n"));
  // The block is now larger than its start.
  EXPECT_GT(w.size(), 8 << 20);
}

TEST_F(WrapperTest, ACommandBeyondTheMaximumSaysHowToAllowMore) {
  // Minimum and maximum are equal, so the block cannot grow. The error names MemMax, and the
  // engine stays usable.
  start(8 << 20, 8 << 20);
  int32_t status = 0;
  run(QStringLiteral("x = zeros(2000);"), &status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(sink.textOf(ConsoleColour::Error).contains(QStringLiteral("MemMax"))) << sink.text().toStdString();
  EXPECT_EQ(run(QStringLiteral("disp(2)")), QStringLiteral("         2\n"));
  // A maximum raised while the shell runs (the preferences' Apply) lets the block grow at once.
  w.setMaxSize(int64_t{64} << 20);
  EXPECT_EQ(w.maxSize(), int64_t{64} << 20);
  // status is still non-zero from the refused command, so the loop runs. The 1500 × 1500 array
  // needs 18,000,000 bytes, hence a block above 18 MiB.
  for (int attempt = 0; attempt < 8 && status != 0; ++attempt) run(QStringLiteral("x = zeros(1500);"), &status);
  EXPECT_EQ(status, 0) << sink.text().toStdString();
  EXPECT_GT(w.size(), 18 << 20);
}

TEST_F(WrapperTest, GetfileAndPutfileAnswerThePanelsChoiceOrAnEmptyText) {
  panels.fileAnswer = QStringLiteral("/tmp/a b \u00E9.txt");
  EXPECT_EQ(run(QStringLiteral("p = getfile('Pick one'); disp(p)")), QStringLiteral("/tmp/a b \u00E9.txt\n"));
  EXPECT_EQ(run(QStringLiteral("p = putfile('Save as', 'new.txt'); disp(p)")), QStringLiteral("/tmp/a b \u00E9.txt\n"));
  panels.fileAnswer.clear();
  // An empty answer gives empty text: isempty and ischar are both true.
  EXPECT_EQ(run(QStringLiteral("disp(isempty(getfile()))")), QStringLiteral("true\n"));
  EXPECT_EQ(run(QStringLiteral("disp(isempty(putfile('t')))")), QStringLiteral("true\n"));
  EXPECT_EQ(run(QStringLiteral("disp(ischar(getfile('')))")), QStringLiteral("true\n"));
  // Each request is recorded as kind|title|default. A missing title or default is an empty field.
  EXPECT_EQ(panels.asked, (QStringList{QStringLiteral("open|Pick one"), QStringLiteral("save|Save as|new.txt"),
                                       QStringLiteral("open|"), QStringLiteral("save|t|"), QStringLiteral("open|")}));
  // A title that is not text: an error, and no panel.
  panels.asked.clear();
  // A title or default that is not text fails with KRNErrWrongType before any panel is asked.
  int32_t status = 0;
  run(QStringLiteral("getfile(3)"), &status);
  EXPECT_EQ(status, KRNErrWrongType);
  run(QStringLiteral("putfile('t', 3)"), &status);
  EXPECT_EQ(status, KRNErrWrongType);
  EXPECT_TRUE(panels.asked.isEmpty());
}

TEST_F(WrapperTest, NothingEntersTheEngineWhileItRuns) {
  int32_t inner = -1, threads = -1;
  bool innerRedraw = true;
  int32_t innerEval = -1;
  panels.whileOpen = [&] {
    // The panel opens while the engine runs getfile, so the wrapper is busy.
    EXPECT_EQ(w.busy(), 1);
    // Commands and expressions are refused with ZRHandlerBusy, and no threads run.
    inner = w.execCommand(QStringLiteral("disp(99)"));
    threads = w.execThreads();
    w.evalExpr(QStringLiteral("1"), &innerEval, &innerRedraw);
  };
  run(QStringLiteral("getfile('x');"));
  EXPECT_EQ(inner, ZRHandlerBusy);
  EXPECT_EQ(innerEval, ZRHandlerBusy);
  EXPECT_EQ(threads, 0);
  EXPECT_FALSE(sink.text().contains(QStringLiteral("99")));
  // busy() returns to 0 once the command ends.
  EXPECT_EQ(w.busy(), 0);
}

TEST_F(WrapperTest, TheCancelPollStopsARunningLoop) {
  int polls = 0;
  w.setEventPoll([&] {
    // The poll is called repeatedly while the loop runs; on the second call it asks for a cancel.
    if (++polls == 2) w.requestCancel();
  });
  int32_t status = 0;
  run(QStringLiteral("while true, end"), &status);
  EXPECT_NE(status, 0);
  EXPECT_GE(polls, 2);
  EXPECT_TRUE(sink.textOf(ConsoleColour::Error).contains(QStringLiteral("halted"), Qt::CaseInsensitive))
      << sink.text().toStdString();
  // After the halt, the engine runs commands again.
  EXPECT_EQ(run(QStringLiteral("disp(3)")), QStringLiteral("         3\n"));
}

TEST_F(WrapperTest, TheDialogCallbackCutsTheAnswerAndShowsMessages) {
  char buffer[8] = "abc";
  int32_t length = -1;
  panels.textAnswer = QStringLiteral("h\u00E9llo world");
  // The buffer holds 4 bytes, so the answer is cut to three bytes plus the terminator: "h" and the
  // two bytes of é. The buffer's old contents were offered as the default.
  EXPECT_EQ(w.dialog("Title", 5, "Name?", 5, buffer, 4, &length, 1), 1);
  EXPECT_STREQ(buffer, "h\xC3\xA9");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(panels.asked.last(), QStringLiteral("ask|Title|Name?|abc"));
  panels.accept = false;
  // Without a buffer the call shows a message. The last argument 1 shows a cancel choice, and a
  // declined panel returns 0.
  EXPECT_EQ(w.dialog("", 0, "Sure?", 5, nullptr, 0, nullptr, 1), 0);
  EXPECT_EQ(panels.asked.last(), QStringLiteral("message|Sure?||cancel"));
  panels.accept = true;
  // The last argument 0 gives an ok-only message.
  EXPECT_EQ(w.dialog("T", 1, "%s%n", 4, nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(panels.asked.last(), QStringLiteral("message|T|%s%n|ok")); // shown as it is
}

TEST_F(WrapperTest, ExpressionValuesAsTheConsoleShowsThemAndPlotsAreSuccess) {
  int32_t status = -1;
  bool redraw = true;
  // A plain value gives its console text, status 0 and no redraw.
  EXPECT_TRUE(w.evalExpr(QStringLiteral("1 + 2"), &status, &redraw).contains(QStringLiteral("3")));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(redraw);
  EXPECT_TRUE(w.evalExpr(QStringLiteral("'d\u00E9j\u00E0'"), &status, &redraw).contains(QStringLiteral("d\u00E9j\u00E0")));
  run(QStringLiteral("function r = drawn\n plot(1:3); r = 7;\nendfunction"));
  // A function that plotted gives no text, still succeeds, and asks for a redraw.
  EXPECT_EQ(w.evalExpr(QStringLiteral("drawn()"), &status, &redraw).toStdString(), "");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(redraw);
  const QString error = w.evalExpr(QStringLiteral("no_such_name_here"), &status, &redraw);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(WrapperTest, SavedTextKeepsItsBytes) {
  // The literal holds an embedded NUL. Dropping only the final terminator keeps it among the bytes
  // written.
  static const char raw[] = "caf\xC3\xA9 = 1;\x00\n\xE2\x82\xAC";
  const QByteArray bytes(raw, sizeof raw - 1);
  w.beginSaveCapture();
  EXPECT_EQ(KRN_Write(w.krn(), w.saveStream(), reinterpret_cast<const uint8_t *>(bytes.constData()),
                      static_cast<int32_t>(bytes.size())),
            0);
  // The captured bytes come back exactly as written, embedded NUL included.
  EXPECT_EQ(w.endSaveCapture(), bytes);
  EXPECT_TRUE(sink.pieces.empty()); // nothing of it in the window
}

TEST_F(WrapperTest, DocumentsRunTheirTerminateHandlersAtShutdown) {
  const std::string document = "variables a\n"
                               "functions {@\n"
                               "function r = bye(x)\n disp('goodbye'); r = x;\n"
                               "@}\n"
                               "init a = 1\n"
                               "terminate a = bye(a)\n";
  int32_t id = -1;
  {
    EngineWrapper::Call call(&w);
    ASSERT_EQ(OpenDocumentFile(w.host(), "farewell.zr", document, &id), 0);
  }
  // Instance 0 already exists, so the new document's id is above 0.
  ASSERT_GT(id, 0);
  sink.pieces.clear();
  // Shutdown runs the document's terminate handler, whose disp writes "goodbye".
  w.terminateDocuments();
  EXPECT_EQ(sink.text(), QStringLiteral("goodbye\n"));
  // Only instance 0 remains.
  EXPECT_EQ(ZR_GetNumberOfInstances(w.zr()), 1);
}

} // namespace
