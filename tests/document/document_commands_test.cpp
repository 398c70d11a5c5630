// The functions that handler code calls, run from handlers of small documents: zrtitle and its
// twins with the document's text elements, idlestate, firstrun and the click functions,
// zrcurrentlanguage (switching succeeds and flags the host), dialog with the host's dialog
// callback (accepted, edited, rejected, cancelled, absent), dialogset, and the figure commands
// of hosts with figure windows.
#include <string>
#include <vector>

#include "document_fixture.h"
#include "builtins/builtins.h"
#include "runtime/streams.h"
#include "vm/vm.h"

namespace {

struct CommandTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  int32_t id = -1;

  void SetUp() override { ASSERT_EQ(b.create(1 << 20), 0); }

  // Loads a document whose init handlers run the code of a function `run` (one per line given)
  // storing its result in the variable r.
  void load(const std::string &head, const std::vector<std::string> &bodies, const std::string &tail = "") {
    std::string text = head + "variable r\nfunctions {@\n";
    for (size_t k = 0; k < bodies.size(); ++k)
      text += "function r = run" + std::to_string(k) + "\n" + bodies[k] + "\n";
    text += "@}\n";
    for (size_t k = 0; k < bodies.size(); ++k) text += "init r = run" + std::to_string(k) + "\n";
    text += tail;
    ASSERT_EQ(b.load(text, &id), 0) << b.err;
    ASSERT_EQ(ZRV_ClearVariables(store(ctx), id), 0);
  }
  // Runs the k-th init handler; its status.
  int32_t run(int32_t k) {
    int32_t offset = -1;
    for (int32_t i = 0; i <= k; ++i)
      if (ZRGetNextLibElement(ctx, id, &offset, ZRElInit) != 0) return -1;
    return ZRCallFunction(&ctx, id, offset + 2, 0, 1, 0, -1, 0, 0, 1, -1, nullptr, 0, nullptr, nullptr, 0, nullptr);
  }
  // The value of r as display text (through the engine's own display).
  std::string r() {
    int32_t nameId = -1, size = 0;
    void *data = nullptr;
    NMgr_GetNameID(names(ctx), "r", -1, &nameId);
    if (ZRV_GetVariable(store(ctx), id, 0, nameId, &size, &data) != 0 || size == 0) return "(none)";
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    EXPECT_EQ(KRN_PushObject(krn, static_cast<const double *>(data)), 0);
    if (KRN_IsCharArray(krn, 0)) {
      uint8_t buf[256];
      int32_t n = 0;
      KRN_PopString(krn, buf, sizeof buf, &n);
      return std::string(reinterpret_cast<char *>(buf), n);
    }
    b.out.clear();
    KRN_WriteObject(krn, 1);
    std::string shown = b.out;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
    return shown.substr(shown.find_first_not_of(' '));
  }
};

TEST_F(CommandTest, TitleVersionAndHelpFollowTheirVariables) {
  load("title \"Doc title\"\nversion {@\nv1\n@}\n",
       {"r = zrtitle;", "zrtitle('Other'); r = zrtitle;", "zrtitle(5); r = zrtitle;", "r = zrversion;",
        "r = zrhelp;"});
  ASSERT_EQ(run(0), 0) << b.err;
  EXPECT_EQ(r(), "Doc title");
  ASSERT_EQ(run(1), 0) << b.err;
  EXPECT_EQ(r(), "Other");
  // Stored in the oldest frame: seen before any action.
  ASSERT_EQ(ZRPushInstanceString(ctx, id, 't', 1), 0);
  KRN_RemoveObjects(ZR_GetKRNPtr(ctx), 0, 1);
  ASSERT_EQ(run(2), 0) << b.err; // a number clears it: the element's text again
  EXPECT_EQ(r(), "Doc title");
  ASSERT_EQ(run(3), 0) << b.err;
  EXPECT_EQ(r(), "v1\n");
  EXPECT_EQ(run(4), ZRErrUndefElement); // no help element
  EXPECT_EQ(ZRPushInstanceString(ctx, id, 'x', 0), KRNErrIllegal);
}

TEST_F(CommandTest, IdleStateFirstRunAndClickFunctions) {
  load("", {"idlestate(false); r = idlestate;", "r = firstrun;", "r = _x;"});
  ASSERT_EQ(run(0), 0) << b.err;
  EXPECT_EQ(ZRGetInstance(ctx, id)->idleAllowed, 0);
  EXPECT_EQ(r(), "false");
  ASSERT_EQ(run(1), 0) << b.err;
  EXPECT_EQ(r(), "true");
  ZRGetInstance(ctx, id)->firstRun = 0;
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(r(), "false");
  // Outside a gesture the click functions give [].
  ctx->click.x = 2.5;
  ctx->click.flags = ZRClickX;
  ASSERT_EQ(run(2), 0) << b.err;
  EXPECT_EQ(r(), "[]");
  ZRGetInstance(ctx, id)->specialArgsValid = 1;
  ASSERT_EQ(run(2), 0) << b.err;
  EXPECT_EQ(r(), "2.5");
}

TEST_F(CommandTest, AConsoleCommandWithoutInstanceIsRefused) {
  load("", {"r = 1;"});
  // The document functions need the instance the running code belongs to.
  ctx->userData.id = 77;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  ASSERT_EQ(KRN_EvalCmdLineCommand(krn, "zrtitle", 7, 0), KRNNotFinished);
  EXPECT_EQ(KRN_Execute(krn, 0), KRNErrBadContext);
  ctx->userData.id = 0;
}

TEST_F(CommandTest, SwitchingTheLanguageFromCodeSucceedsAndFlagsTheHost) {
  load("", {"zrcurrentlanguage('fr'); r = zrtitle;", "[r, a] = zrcurrentlanguage;", "zrcurrentlanguage('xx'); r = 1;",
            "zrcurrentlanguage(3);"},
       "beginlanguage \"English;en\"\ntitle \"Hello\"\nendlanguage\n"
       "beginlanguage \"Francais;fr\"\ntitle \"Bonjour\"\nendlanguage\n");
  EXPECT_EQ(ZR_ShouldRebuildMenus(ctx, id), 0);
  ASSERT_EQ(run(0), 0) << b.err; // once, 10202 ended the handler as an error
  EXPECT_EQ(r(), "Bonjour");
  EXPECT_EQ(ZR_ShouldRebuildMenus(ctx, id), 1);
  EXPECT_EQ(ZR_ShouldRebuildMenus(ctx, id), 0); // told once
  ASSERT_EQ(run(0), 0);
  EXPECT_EQ(ZR_ShouldRebuildMenus(ctx, id), 0); // no change, nothing to rebuild
  ASSERT_EQ(run(1), 0) << b.err;
  EXPECT_EQ(r(), "Francais");
  EXPECT_EQ(run(2), ZRErrUndefElement);
  EXPECT_EQ(run(3), KRNErrWrongArgTypes);
}

TEST_F(CommandTest, CancelFromCode) {
  load("", {"r = 1; cancel;", "r = 2; cancel(false);", "r = 3; cancel(true);"});
  EXPECT_EQ(run(0), ZRHandlerBusy);
  EXPECT_EQ(r(), "(none)");
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(r(), "(none)");
  ZRResetNewPlotFlags(&ctx->userData);
  EXPECT_EQ(run(2), ZRHandlerBusy);
}

// The host's dialog: records what it was shown and answers from a script of replies.
struct Dialogs {
  struct Reply {
    int32_t accept;
    const char *text; // null: leave the text as shown
  };
  std::vector<Reply> replies;
  std::vector<std::string> shown, prompts;
  std::vector<int32_t> kinds;
  static int32_t show(const char *title, int32_t titleLen, const char *prompt, int32_t promptLen, char *answer,
                      int32_t answerSize, int32_t *answerLen, int32_t withCancel, void *data) {
    Dialogs *d = static_cast<Dialogs *>(data);
    d->prompts.push_back(std::string(title, titleLen) + "|" + std::string(prompt, promptLen));
    d->kinds.push_back(withCancel);
    if (answer) d->shown.push_back(std::string(answer, *answerLen));
    if (d->replies.empty()) return 0;
    const Reply reply = d->replies.front();
    d->replies.erase(d->replies.begin());
    if (answer && reply.text) {
      *answerLen = static_cast<int32_t>(std::strlen(reply.text));
      if (*answerLen > answerSize) return 0;
      std::memcpy(answer, reply.text, static_cast<size_t>(*answerLen));
    }
    return reply.accept;
  }
};

TEST_F(CommandTest, DialogsEditValuesAsLiteralData) {
  load("", {"[ok, a, b] = dialog('Two values', 1, 2); r = {ok, a, b};", "[a, b] = dialog('Two', 1, 2); r = a + b;",
            "r = dialog('Continue?');", "dialog('Note'); r = 1;",
            "r = dialog(dialogset('Title', 'T', 'Prompt', 'P', 'NPrec', 3), pi);"});
  // Without a dialog callback every dialog counts as cancelled.
  ASSERT_EQ(run(0), 0) << b.err;
  EXPECT_EQ(r(), "{false,[],[]}");
  EXPECT_EQ(run(1), ZRHandlerBusy);
  ASSERT_EQ(run(2), 0);
  EXPECT_EQ(r(), "false");

  Dialogs d;
  ZR_SetDialogCallback(ctx, Dialogs::show, &d);
  d.replies = {{1, "3, 4"}};
  ASSERT_EQ(run(0), 0) << b.err;
  EXPECT_EQ(d.shown, std::vector<std::string>{"1,2"});
  EXPECT_EQ(d.prompts[0], "|Two values");
  EXPECT_EQ(r(), "{true,3,4}");
  // A text with one value where two are expected, then one calling code: shown again each time.
  d = {};
  d.replies = {{1, "5"}, {1, "rand(1), 1"}, {1, "5, 6"}};
  ASSERT_EQ(run(1), 0) << b.err;
  EXPECT_EQ(d.shown, (std::vector<std::string>{"1,2", "5", "rand(1), 1"}));
  EXPECT_EQ(r(), "11");
  // Cancelled with as many outputs as values: the handler is cancelled.
  d = {};
  d.replies = {{0, nullptr}};
  EXPECT_EQ(run(1), ZRHandlerBusy);
  // A question with one output, a message with none.
  d = {};
  d.replies = {{1, nullptr}, {1, nullptr}};
  ASSERT_EQ(run(2), 0);
  EXPECT_EQ(r(), "true");
  ASSERT_EQ(run(3), 0);
  EXPECT_EQ(d.kinds, (std::vector<int32_t>{1, 0}));
  // Options: title, prompt and digits.
  d = {};
  d.replies = {{1, nullptr}};
  ASSERT_EQ(run(4), 0) << b.err;
  EXPECT_EQ(d.prompts[0], "T|P");
  ASSERT_EQ(d.shown.size(), 1u);
  EXPECT_EQ(d.shown[0].substr(0, 4), "3.14"); // values are written so that they read back whole
  EXPECT_EQ(r(), "3.1416");
  ZR_SetDialogCallback(ctx, nullptr, nullptr);
}

// A refused text is shown again under the prompt followed by why it was refused: the error of
// the text, or how it differs from the values asked for; the next refusal replaces the reason.
TEST_F(CommandTest, ARefusedDialogTextIsShownAgainWithItsReason) {
  load("", {"[a, b] = dialog('Two', 1, 2); r = a + b;"});
  Dialogs d;
  ZR_SetDialogCallback(ctx, Dialogs::show, &d);
  const struct {
    const char *text, *reason;
  } cases[] = {
      {"5", "Missing expression"},
      {"5, 6, 7", "Unexpected expression"},
      {"rand(1), 1", "Only values can be entered here, not code"},
      {"5, [1 2; 3]", "Incompatible size"}, // fails as it runs: the handler's run goes on
      {"5, (6", "Incomplete expression"},
  };
  for (const auto &c : cases) {
    d = {};
    d.replies = {{1, c.text}, {1, "5, 6"}};
    ASSERT_EQ(run(0), 0) << c.text << ": " << b.err;
    EXPECT_EQ(r(), "11") << c.text;
    ASSERT_EQ(d.prompts.size(), 2u) << c.text;
    EXPECT_EQ(d.prompts[0], "|Two") << c.text;
    EXPECT_EQ(d.shown[1], c.text) << "the user's text is kept";
    EXPECT_EQ(d.prompts[1], std::string("|Two\n") + c.reason) << c.text;
  }
  // Two refusals in a row: the second reason alone.
  d = {};
  d.replies = {{1, "5"}, {1, "5, 6, 7"}, {1, "1, 2"}};
  ASSERT_EQ(run(0), 0) << b.err;
  ASSERT_EQ(d.prompts.size(), 3u);
  EXPECT_EQ(d.prompts[2], "|Two\nUnexpected expression");
  EXPECT_EQ(r(), "3");
  ZR_SetDialogCallback(ctx, nullptr, nullptr);
}

TEST_F(CommandTest, ScratchWhileAPlotStreamIsOpenFollowsItsRecords) {
  load("", {"r = 1;"});
  ZROpenPlotInstance(ctx, id, 1);
  ASSERT_EQ(ZRNewPlot(ZRGetPlotStreamData(ctx), ctx->streamCapacity, &ctx->streamUsed, 0), 1);
  const std::vector<double> written(ZRGetPlotStreamData(ctx), ZRGetPlotStreamData(ctx) + ctx->streamUsed);
  char *scratch = nullptr;
  int32_t size = 0;
  ZR_GetTmpMemPlot(ctx, &scratch, &size);
  ASSERT_EQ(scratch, reinterpret_cast<char *>(ZRGetPlotStreamData(ctx) + ctx->streamUsed));
  EXPECT_EQ(size, 8 * (ctx->streamCapacity - ctx->streamUsed));
  std::memset(scratch, 0x5A, static_cast<size_t>(size)); // a dialog's text
  EXPECT_EQ(std::vector<double>(ZRGetPlotStreamData(ctx), ZRGetPlotStreamData(ctx) + ctx->streamUsed), written);
  ZRClosePlotInstance(ctx);
}

TEST_F(CommandTest, DialogSetBuildsTheOptions) {
  load("", {"r = dialogset('NPrec', 4);"});
  ASSERT_EQ(run(0), 0) << b.err;
  const std::string shown = r();
  EXPECT_NE(shown.find("NPrec: 4"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Prompt"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Format"), std::string::npos) << shown;
}

// The host's figure windows: each new one gets a reference; notifications are recorded.
struct Windows {
  int32_t refuse = 0;
  int32_t made = 0;
  std::vector<std::string> notes;
  static int32_t make(ZRContext *, int32_t, void **hostFigure, void *data) {
    Windows *w = static_cast<Windows *>(data);
    if (w->refuse) return 0;
    *hostFigure = &w->made;
    ++w->made;
    return 1;
  }
  static void notify(ZRContext *, int32_t id, int32_t what, const char *text, void *, void *data, ZRInstance *) {
    static_cast<Windows *>(data)->notes.push_back(std::to_string(id) + static_cast<char>(what) + (text ? text : ""));
  }
};

TEST_F(CommandTest, FigureCommandsNeedTheHostsWindows) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const auto command = [&](const char *text) {
    int32_t rc = KRN_EvalCmdLineCommand(krn, text, -1, 0);
    if (rc == KRNNotFinished) rc = KRN_Execute(krn, 0);
    return rc;
  };
  // Without figure-window callbacks there are no figure commands.
  EXPECT_NE(command("f = figure;"), 0);
  Windows w;
  ZR_SetFigWindowCallback(ctx, Windows::make, Windows::notify, &w);
  ZR_SetFigWindowCallback(ctx, Windows::make, Windows::notify, &w); // registered once
  ASSERT_EQ(command("f = figure;"), 0) << b.err;
  EXPECT_EQ(w.made, 1);
  EXPECT_EQ(ctx->currentFigure, 1);
  EXPECT_EQ(ZRGetInstance(ctx, 1)->hasWindow, 1);
  ASSERT_EQ(command("figure(0); figuretitle('Main');"), 0) << b.err;
  EXPECT_EQ(ctx->currentFigure, 0);
  EXPECT_EQ(w.notes, (std::vector<std::string>{"0f", "0tMain"}));
  ASSERT_EQ(command("currentfigure(1); g = currentfigure;"), 0) << b.err;
  EXPECT_EQ(ctx->currentFigure, 1);
  EXPECT_EQ(w.notes.size(), 2u); // no notification for currentfigure
  EXPECT_EQ(command("figure(5);"), ZRErrInvalidFigureId);
  w.refuse = 1;
  const int32_t count = ctx->instanceCount;
  EXPECT_EQ(command("figure;"), ZRErrCannotCreateFigure);
  EXPECT_EQ(ctx->instanceCount, count); // the refused figure's instance is gone
}

} // namespace
