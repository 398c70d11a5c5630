// The terminal host's command loop driven in process: command lines run with their results and
// errors on the two streams, the workspace kept between lines, prompts, console input handed to
// running code, growth after a memory error (a console line is repeated only when nothing of it
// ran) and the user's cancel.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_loop.h"
#include "host/interrupt.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/threads.h"
#include "runtime/try_catch.h"

namespace {

std::string readAll(std::FILE *f) {
  std::string s;
  std::fflush(f);
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

// cancelnow(): what Ctrl+C does while code runs.
int32_t cancelNow(KRNContext *, int32_t, int32_t, void *) {
  std::raise(SIGINT);
  return 0;
}

KRNXFnStruct testRecord(const char *name, KRNXFnFunction fn) {
  KRNXFnStruct r{};
  r.fn = fn;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.maxNargin = 0;
  r.maxNargout = 1;
  return r;
}

KRNXFnStruct cancelTable[] = {testRecord("cancelnow", cancelNow), {}};

// What the user types at a terminal, one step per read of the stream: a line, or Ctrl+C pressed
// while a line is awaited (the signal comes, and the read fails as an interrupted read does).
constexpr char kPress[] = "^C";
struct Typing {
  std::vector<std::string> steps;
  size_t next = 0;
};

ssize_t typedRead(void *cookie, char *buf, size_t size) {
  Typing *typing = static_cast<Typing *>(cookie);
  if (typing->next >= typing->steps.size()) return 0;
  const std::string &step = typing->steps[typing->next++];
  if (step == kPress) {
    std::raise(SIGINT);
    errno = EINTR;
    return -1;
  }
  const size_t n = step.size() < size ? step.size() : size;
  std::memcpy(buf, step.data(), n);
  return static_cast<ssize_t>(n);
}

std::FILE *typedStream(Typing *typing) {
  cookie_io_functions_t io{};
  io.read = typedRead;
  return fopencookie(typing, "r", io);
}

class CommandLoopTest : public ::testing::Test {
protected:
  EngineHost host;
  ConsoleSource source;
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  std::FILE *in = std::tmpfile();

  void SetUp() override { start(8 << 20, 8 << 20); }
  void TearDown() override {
    EngineHostStop(&host);
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
  }
  void start(int64_t size, int64_t maxSize) {
    EngineHostStop(&host);
    host.out = out;
    host.err = err;
    ASSERT_EQ(EngineHostStart(&host, size, maxSize), 0);
    source.in = in;
  }
  void input(const std::string &text) {
    std::fputs(text.c_str(), in);
    std::rewind(in);
  }
  int32_t run(const std::string &line) {
    return RunCommandLine(&host, line.data(), static_cast<int32_t>(line.size()), &source);
  }
  std::string shown() { return readAll(out); }
  std::string errors() { return readAll(err); }
};

TEST_F(CommandLoopTest, ALineShowsItsResultAndKeepsItsVariables) {
  EXPECT_EQ(run("x = 1 + 2"), 0);
  EXPECT_EQ(run("y = x + 4;"), 0);
  EXPECT_EQ(run("y"), 0);
  EXPECT_EQ(shown(), "x =\n         3\ny =\n         7\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(CommandLoopTest, AnErrorIsShownOnStreamTwoAndTheStackIsUnwound) {
  const int32_t base = host.ctx->currentFrame;
  EXPECT_EQ(run("a = 1; for i = 1:3, b = zz + i; end"), KRNErrUndefinedFunction);
  EXPECT_EQ(errors(), "Undefined function 'zz'\n");
  EXPECT_EQ(host.ctx->currentFrame, base);
  EXPECT_EQ(KRNStackDepthAboveStackFrame(host.ctx), 0);
  EXPECT_EQ(host.ctx->codeRef, 0);
  EXPECT_EQ(run("a"), 0); // the statement before the error ran
  EXPECT_EQ(shown(), "a =\n         1\n");
}

TEST_F(CommandLoopTest, TheLoopReadsLinesUntilTheEndAndCountsErrors) {
  input("a = 2;\nb = a + 3\r\nc = zz\n\nd = b - 1");
  EXPECT_EQ(RunCommandLoop(&host, &source), 1);
  EXPECT_EQ(shown(), "b =\n         5\nd =\n         4\n");
  EXPECT_EQ(errors(), "Undefined function 'zz'\n");
  EXPECT_TRUE(source.ended);
}

TEST_F(CommandLoopTest, PromptsComeBeforeEachLineAndANewLineAtTheEnd) {
  input("x = 1\nx;\n");
  source.prompts = true;
  EXPECT_EQ(RunCommandLoop(&host, &source), 0);
  EXPECT_EQ(shown(), "> x =\n         1\n> > \n");
}

TEST_F(CommandLoopTest, ACommandOfSeveralLinesGetsContinuationPrompts) {
  input("for i = 1:2\n  disp(i)\nend\nx = [1\n2];\n");
  source.prompts = true;
  EXPECT_EQ(RunCommandLoop(&host, &source), 0);
  EXPECT_EQ(shown(), "> >> >>          1\n         2\n> >> > \n");
}

TEST_F(CommandLoopTest, ReadCommandJoinsTheLinesOfAnOpenConstruct) {
  input("if true\r\n  a = 1\nend\nb = 2\nwhile x\n");
  std::string command;
  EXPECT_EQ(ReadCommand(&host, &source, &command), 1);
  EXPECT_EQ(command, "if true\n  a = 1\nend");
  EXPECT_EQ(ReadCommand(&host, &source, &command), 1);
  EXPECT_EQ(command, "b = 2");
  EXPECT_EQ(ReadCommand(&host, &source, &command), 1); // open at the end: returned as it is
  EXPECT_EQ(command, "while x");
  EXPECT_EQ(ReadCommand(&host, &source, &command), 0);
}

// A typed string cannot go on to the next line: its line is a command of its own (an open block
// with it), the compiler's error comes at once, and the next line runs alone.
TEST_F(CommandLoopTest, AStringWithoutItsClosingQuoteEndsTheCommand) {
  input("s = 'abc\ndisp(5)\nfor i = 1:2\n  t = 'x\ndisp(6)\n");
  EXPECT_EQ(RunCommandLoop(&host, &source), 2);
  EXPECT_EQ(shown(), "         5\n         6\n");
  EXPECT_EQ(errors(), "String without right quote\nString without right quote (2)\n");
}

TEST_F(CommandLoopTest, AnOpenCommandAtTheEndGetsTheCompilersError) {
  input("for i = 1:2\n  disp(i)\n");
  EXPECT_EQ(RunCommandLoop(&host, &source), 1);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(errors(), "Unbounded language construct 'for'\n");
}

TEST_F(CommandLoopTest, AFailedCommandLeavesNoMessageForTheNextOne) {
  EXPECT_NE(run("foo(1)+"), 0);
  EXPECT_NE(run("2+"), 0);
  EXPECT_EQ(errors(), "Incomplete expression\nIncomplete expression\n");
}

TEST_F(CommandLoopTest, QuitEndsTheLoopAtOnceWithoutAnError) {
  input("disp(1)\ntry, quit, catch, disp('caught'), end\ndisp(2)\n");
  EXPECT_EQ(RunCommandLoop(&host, &source), 0);
  EXPECT_TRUE(host.quitRequested);
  EXPECT_EQ(shown(), "         1\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(CommandLoopTest, AMemoryErrorTheBlockCannotMendSaysHowToAllowMore) {
  start(64 << 10, 64 << 10);
  EXPECT_TRUE(IsMemoryError(run("x = sum(ones(1, 20000));")));
  EXPECT_NE(errors().find("zr: not enough memory for this command: the engine's block holds 64 KB "
                          "and may not grow beyond 64 KB; start zr with --maxmem SIZE to allow more (at "
                          "most 2047 MB)\n"),
            std::string::npos);
}

TEST_F(CommandLoopTest, AtTheEnginesLimitTheMessageOffersNoOption) {
  const int64_t most = KRNMaxBlockSize - KRNMaxBlockSize % 4096;
  EngineHostStop(&host);
  host.out = out;
  host.err = err;
  ASSERT_EQ(EngineHostStart(&host, most, most), 0); // reserved, not used
  EXPECT_TRUE(IsMemoryError(run("x = zeros(15000);"))); // 1.8 GB, more than the data stack
  const std::string e = errors();
  EXPECT_NE(e.find("holds 2047 MB; 2047 MB is the most the engine can use\n"), std::string::npos) << e;
  EXPECT_EQ(e.find("--maxmem"), std::string::npos) << e;
}

// Growth goes to the maximum when 3/2 of the block would pass it, and is refused only when the
// block is as large as it may be; the command is not run again, and the user is told it can be.
TEST_F(CommandLoopTest, AFullBlockGrowsToTheMaximumAndSaysTheCommandCanBeEnteredAgain) {
  start(int64_t{1700} << 20, KRNMaxBlockSize);
  EXPECT_TRUE(IsMemoryError(run("x = zeros(10000);"))); // 763 MB, more than the data stack
  EXPECT_EQ(host.size, kHostLargestBlock);
  EXPECT_EQ(errors(), "Data stack overflow 'zeros'\nZR memory expanded to 2048.0 MB\n"
                      "zr: the block has grown: the command can be entered again\n");
  EXPECT_EQ(run("x = zeros(10000);"), 0); // entered again, it fits
}

// A value the data stack refused grows the block in one step by what the stack lacks and what
// the heap then needs to store it, however small the block: entered again, the value is made.
TEST_F(CommandLoopTest, ARefusedValueOfKnownSizeGrowsTheBlockForItInOneStep) {
  start(4 << 20, 256 << 20);
  EXPECT_EQ(run("x = rand(1, 4e6);"), KRNErrDataOverflow); // 32 MB, eight times the block
  EXPECT_EQ(errors().rfind("Data stack overflow 'rand'\nZR memory expanded to ", 0), 0u);
  EXPECT_EQ(run("x = rand(1, 4e6);"), 0);
  ASSERT_EQ(run("disp(numel(x))"), 0);
  EXPECT_EQ(shown(), "   4000000\n");
}

// A stack overflow comes from a recursion without end: no growth, nothing said about memory.
TEST_F(CommandLoopTest, AStackOverflowSaysNothingAboutMemory) {
  start(1 << 20, 16 << 20);
  ASSERT_EQ(run("function y = f(n); y = f(n + 1);"), 0);
  EXPECT_EQ(run("f(1)"), KRNErrStackOverflow);
  EXPECT_EQ(host.size, 1 << 20);
  const std::string e = errors();
  EXPECT_EQ(e.rfind("Stack overflow (_cli/f;1)\n", 0), 0u) << e;
  EXPECT_EQ(e.find("memory"), std::string::npos) << e;
  EXPECT_EQ(e.find("zr:"), std::string::npos) << e;
}

TEST_F(CommandLoopTest, ConsoleInputIsTheNextLineAndNotACommand) {
  input("x = fgetl(0)\nnot a command\r\ny = fgets(0)\nab\nz = 1\n");
  EXPECT_EQ(RunCommandLoop(&host, &source), 0);
  EXPECT_EQ(shown(), "x =\nnot a command\ny =\nab\n\nz =\n         1\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(CommandLoopTest, ConsoleInputAtTheEndOfInputIsEmpty) {
  input("last");
  EXPECT_EQ(run("x = fgetl(0), y = fgetl(0), z = fgetl(0)"), 0);
  EXPECT_EQ(shown(), "x =\nlast\ny =\n ''\nz =\n ''\n");
}

TEST_F(CommandLoopTest, ALineThatCannotCompileInASmallBlockGrowsItAndRunsAgain) {
  start(64 << 10, 16 << 20);
  std::string line;
  for (int k = 0; k < 400; ++k) line += "v = " + std::to_string(k) + "; ";
  line += "v";
  EXPECT_EQ(run(line), 0);
  EXPECT_GT(host.size, 64 << 10);
  EXPECT_EQ(shown(), "v =\n       399\n");
  EXPECT_NE(errors().find("ZR memory expanded to "), std::string::npos);
}

TEST_F(CommandLoopTest, AConsoleLineThatRanIsNotRepeatedAfterGrowth) {
  start(64 << 10, 16 << 20);
  const int32_t rc = run("fprintf('once\\n'); z = sum(ones(1, 3000));");
  EXPECT_TRUE(IsMemoryError(rc)) << rc;
  EXPECT_EQ(shown(), "once\n");
  const std::string e = errors();
  EXPECT_NE(e.find("ZR memory expanded to 114 KB\nzr: the block has grown: the command can be entered again\n"),
            std::string::npos)
      << e;
  // Growth for the next attempts: the same line succeeds once the block is large enough.
  int32_t attempts = 0;
  while (IsMemoryError(run("z = sum(ones(1, 3000))")) && attempts < 20) ++attempts;
  EXPECT_EQ(run("z"), 0);
  EXPECT_NE(shown().find("z =\n      3000\n"), std::string::npos);
}

// A script that overflows while it runs is not run again: its output would be written twice.
TEST_F(CommandLoopTest, AScriptThatRanIsNotRepeatedAfterGrowth) {
  start(64 << 10, 16 << 20);
  const std::string text = "fprintf('once\\n');\nz = sum(ones(1, 3000))\n";
  EXPECT_TRUE(IsMemoryError(run(text)));
  EXPECT_EQ(shown(), "once\n");
  EXPECT_GT(host.size, 64 << 10);
}

TEST_F(CommandLoopTest, GrowthRefusedLeavesTheError) {
  start(64 << 10, 64 << 10);
  EXPECT_TRUE(IsMemoryError(run("x = sum(ones(1, 20000));")));
  EXPECT_EQ(host.size, 64 << 10);
  EXPECT_EQ(errors().find("ZR memory expanded"), std::string::npos);
}

// A value larger than its region could be with all the room the block may still gain is
// refused at once with its size: the block does not grow step by step to no use. A value that
// growth can make room for still grows it, also after a hopeless one earlier in the command.
TEST_F(CommandLoopTest, AValueNoGrowthCanHoldFailsAtOnceWithItsSize) {
  const struct {
    const char *command;
    bool grows;
    const char *message; // on stream 2, after the engine's error
  } cases[] = {
      {"x = ones(2^31, 1);", false,
       "zr: not enough memory for this command: it needs 16384 MB at once, more than the engine's block can "
       "ever hold; 2047 MB is the most the engine can use\n"},
      {"x = 1:2e7;", false,
       "zr: not enough memory for this command: it needs 153 MB at once, more than the engine's block can "
       "hold when it grows to 64 MB; start zr with --maxmem SIZE to allow more (at most 2047 MB)\n"},
      {"x = []; x(3e8) = 1;", false, "it needs 2289 MB at once, more than the engine's block can ever hold"},
      {"x = rand(5000);", false, "it needs 191 MB at once, more than the engine's block can hold when it grows"},
      {"x = zeros(1, 2e8, 'int8');", false,
       "zr: not enough memory for this command: it asks for an array beyond the engine's limits (an integer, "
       "char or logical array has at most 100000000 elements)\n"},
      {"x = ones(1, 2e6);", true, "zr: the block has grown: the command can be entered again\n"},
      {"try, ones(2^31, 1); catch, end; x = ones(1, 2e6);", true, "the command can be entered again\n"},
  };
  for (const auto &c : cases) {
    start(8 << 20, 64 << 20);
    std::fflush(err);
    const long before = std::ftell(err);
    EXPECT_TRUE(IsMemoryError(run(c.command))) << c.command;
    const std::string e = errors().substr(static_cast<size_t>(before));
    EXPECT_EQ(host.size > (8 << 20), c.grows) << c.command;
    EXPECT_NE(e.find(c.message), std::string::npos) << c.command << "\n" << e;
    if (!c.grows) {
      EXPECT_EQ(e.find("expanded"), std::string::npos) << c.command << "\n" << e;
    }
  }
  // What a hopeless command asked for does not stop the growth that the next one needs.
  start(8 << 20, 64 << 20);
  EXPECT_TRUE(IsMemoryError(run("x = ones(2^31, 1);")));
  EXPECT_TRUE(IsMemoryError(run("y = 1;\nx = ones(1, 2e6);")));
  EXPECT_GT(host.size, 8 << 20);
}

TEST_F(CommandLoopTest, CtrlCStopsTheRunningCommandAndTheNextOneRuns) {
  ASSERT_EQ(HostInstallInterruptHandler(), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(host.ctx, cancelTable, 1), 0);
  EXPECT_EQ(run("n = 0; cancelnow(); while true, n = n + 1; end"), KRNErrHalted);
  EXPECT_EQ(errors(), "Execution halted\n");
  EXPECT_FALSE(HostCancelPending());
  // A cancel left over from before a command does not stop it.
  HostRequestCancel();
  EXPECT_EQ(run("m = 5"), 0);
  EXPECT_EQ(shown(), "m =\n         5\n");
}

// A cancel ends the engine threads that the cancelled command started: the next command does
// not wait for them.
TEST_F(CommandLoopTest, CtrlCEndsTheEngineThreadsOfTheCommand) {
  ASSERT_EQ(HostInstallInterruptHandler(), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(host.ctx, cancelTable, 1), 0);
  ASSERT_EQ(run("function spin\nwhile true\nend"), 0) << errors();
  EXPECT_EQ(run("threadnew(@spin); threadnew(@spin); cancelnow(); while true, end"), KRNErrHalted);
  EXPECT_EQ(errors(), "Execution halted\n");
  ASSERT_FALSE(KRNHasEngineThreads(host.ctx));
  EXPECT_EQ(run("m = 5"), 0);
  EXPECT_EQ(shown(), "m =\n         5\n");
}

// An error inside an engine thread is shown and is the command's result, as an error of the
// command's own code is (so `zr -e` and `zr FILE` end with status 1).
TEST_F(CommandLoopTest, AnEngineThreadsErrorIsTheCommandsResult) {
  ASSERT_EQ(run("function boom\nerror('in the thread')"), 0) << errors();
  EXPECT_EQ(run("threadnew(@boom); x = 1;"), KRNErrUser);
  EXPECT_NE(errors().find("in the thread"), std::string::npos) << errors();
  EXPECT_EQ(run("x"), 0); // the command's own code ran to its end
  EXPECT_EQ(shown(), "x =\n         1\n");
}

// Ctrl+C while running code waits for console input halts the code ("Execution halted"), the
// read's variable unchanged, also when the interrupt key enters the debugger: no read is
// answered with a line nobody typed (a loop counts the lines it was given), nothing is left
// suspended, and the next read takes the next line typed.
TEST_F(CommandLoopTest, CtrlCWhileInputIsAwaitedHaltsTheReadingCode) {
  ASSERT_EQ(HostInstallInterruptHandler(), 0);
  const struct {
    const char *read;
    const char *first, *second; // what the read gives for the lines typed, by disp(double(s(:)'))
  } reads[] = {
      {"fgetl(0)", "        49        50\n", "        51        52\n"},
      {"fgets(0)", "        49        50        10\n", "        51        52        10\n"},
      {"fscanf(0, '%d')", "        12\n", "        34\n"},
      {"fread(0, 3)", "        49        50        10\n", "        51        52        10\n"},
  };
  for (const bool intoDebugger : {false, true}) {
    for (const auto &r : reads) {
      const std::string what = std::string(r.read) + (intoDebugger ? " after dbstop('-interrupt')" : "");
      Typing typing{{kPress, "12\n", kPress, "34\n"}};
      std::FILE *in = typedStream(&typing);
      ASSERT_NE(in, nullptr);
      start(8 << 20, 8 << 20);
      source = ConsoleSource{};
      source.in = in;
      if (intoDebugger) {
        ASSERT_EQ(run("dbstop('-interrupt')"), 0);
      }
      const long shownBefore = std::ftell(out), errorsBefore = std::ftell(err);
      const auto since = [](std::string all, long from) { return all.substr(static_cast<size_t>(from)); };
      // A lone read.
      EXPECT_EQ(run(std::string("n = 0; s = 'unset'; s = ") + r.read + "; n = 1;"), KRNErrHalted) << what;
      // A loop that counts its reads: one line typed, then Ctrl+C.
      EXPECT_EQ(run(std::string("k = 0; while true, t = ") + r.read + "; k = k + 1; end"), KRNErrHalted) << what;
      EXPECT_EQ(since(errors(), errorsBefore), "Execution halted\nExecution halted\n") << what;
      EXPECT_FALSE(KRN_IsSuspended(host.ctx)) << what;
      EXPECT_FALSE(HostCancelPending()) << what;
      ASSERT_EQ(run("disp(n), disp(s), disp(k), disp(double(t(:)'))"), 0) << what;
      // The next read takes the next line typed.
      ASSERT_EQ(run(std::string("u = ") + r.read + "; disp(double(u(:)'))"), 0) << what;
      EXPECT_EQ(since(shown(), shownBefore), std::string("         0\nunset\n         1\n") + r.first + r.second) << what;
      EXPECT_EQ(typing.next, typing.steps.size()) << what;
      std::fclose(in);
    }
  }
}

TEST_F(CommandLoopTest, ReadHookDeliversHandedInputThenAsksThenMeetsTheEnd) {
  uint8_t buf[8];
  int32_t n = -1;
  EXPECT_EQ(EngineHostRead(host.ctx, 1, buf, 8, &n, &host), KRNHookPassOn);
  EXPECT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), KRNConsoleInput);
  EXPECT_EQ(host.inputState, kHostInputWanted);
  const char line[] = "abc\rdefghijk\n";
  EngineHostHandInput(&host, line, static_cast<int32_t>(sizeof line - 1));
  ASSERT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n)), "abc\ndefg");
  ASSERT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), 0); // the rest stays for the next read
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n)), "hijk\n");
  EXPECT_EQ(host.inputState, kHostInputNone);
  HostRequestCancel();
  EXPECT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), KRNErrHalted);
  EXPECT_FALSE(HostCancelPending());
  host.inputEnded = true;
  EXPECT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), KRNErrEof);
}

// A wait for input that the user cancelled halts the read that asked, whatever was handed over
// and whatever the interrupt key does; a cancel that the poll leaves pending for the debugger
// halts a read too (the code would wait for a line with the cancel unanswered). The read after
// either asks for input again.
TEST_F(CommandLoopTest, ReadHookHaltsACancelledWaitAndAPendingCancel) {
  uint8_t buf[8];
  int32_t n = -1;
  KRN_SetInterruptDebug(host.ctx, 1);
  for (const bool cancelledWait : {true, false}) {
    ASSERT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), KRNConsoleInput);
    if (cancelledWait) {
      HostRequestCancel(); // the press that ended the wait
      EngineHostCancelInput(&host);
      EngineHostHandInput(&host, "typed\n", 6);
    } else {
      HostRequestCancel();
    }
    EXPECT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), KRNErrHalted) << cancelledWait;
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(HostCancelPending());
    EXPECT_EQ(host.ctx->abortToggle, 0) << cancelledWait; // nothing left for the debugger
    EXPECT_EQ(host.inputState, kHostInputNone);
    EXPECT_EQ(ZR_ConsoleInputState(), 0);
  }
  EXPECT_EQ(EngineHostRead(host.ctx, 0, buf, 8, &n, &host), KRNConsoleInput);
}

TEST(ConsoleLines, LineEndsAndTheEnd) {
  std::FILE *f = std::tmpfile();
  std::fputs("one\r\ntwo\n\nlast", f);
  std::rewind(f);
  ConsoleSource source;
  source.in = f;
  const char *expected[] = {"one", "two", "", "last"};
  for (const char *line : expected) {
    ASSERT_EQ(ReadConsoleLine(&source), 1);
    EXPECT_EQ(source.line, line);
  }
  EXPECT_EQ(ReadConsoleLine(&source), 0);
  EXPECT_TRUE(source.ended);
  std::fclose(f);
}

TEST(ScriptFiles, ReadWholeWithoutTheByteOrderMark) {
  const std::string path = ::testing::TempDir() + "zr_script_test.krn";
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("\xEF\xBB\xBFx = 1\ny = 2\n", f);
  std::fclose(f);
  std::string text;
  EXPECT_EQ(ReadScriptFile(path.c_str(), &text), 0);
  EXPECT_EQ(text, "x = 1\ny = 2\n");
  std::remove(path.c_str());
  EXPECT_NE(ReadScriptFile(path.c_str(), &text), 0);
}

TEST(MemoryErrors, AreTheRegionAndCompilerOverflows) {
  for (int32_t code : {3, 4, 5, 6, 180, 183, 198}) EXPECT_TRUE(IsMemoryError(code)) << code;
  for (int32_t code : {0, 1, 2, 7, 8, 10, 121, 500, 501, 503, 1000}) EXPECT_FALSE(IsMemoryError(code)) << code;
}

} // namespace
