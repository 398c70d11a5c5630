// The debugger commands run from command lines against functions of a library read with line
// information: breakpoints and their listing, suspension at a breakpoint or by dbhalt, stepping
// over, into and out of calls, continuing and quitting, the call stack, the source listing and
// the echo of executed lines.
#include <map>
#include <string>

#include "tests/vm/vm_fixture.h"
#include "vm/debugger_commands.h"

namespace {

// note(x): keeps x, so that tests see which lines ran.
int32_t noteFn(KRNContext *ctx, int32_t, int32_t, void *ud) {
  double x = 0;
  // Returns the pop's status as the call's status, so only a value that pops as a real is
  // recorded; ud is the fixture's notes vector, given as hook user data in SetUp.
  const int32_t rc = KRN_PopReal(ctx, &x);
  if (rc == 0) static_cast<std::vector<double> *>(ud)->push_back(x);
  return rc;
}

const char kSource[] =
    "function y = f(x)\n"          // 1
    "  y = x + 1;\n"               // 2
    "  note(2);\n"                 // 3
    "  y = y * 2;\n"               // 4
    "function z = gfunction(x)\n"  // 5
    "  z = f(x);\n"                // 6
    "  note(6);\n"                 // 7
    "  z = z + 100;\n"             // 8
    "function h()\n"               // 9
    "  note(1);\n"                 // 10
    "  dbhalt;\n"                  // 11
    "  note(2);\n"                 // 12
    "function inner(all)\n"        // 13
    "  if all, dbstack('all'); else, dbstack; end\n" // 14
    "function outer2(all)\n"       // 15
    "  viaext('inner', all);\n";   // 16

// viaext(name, x): calls name(x) from the extension function.
int32_t viaextFn(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  // A non-negative nargin marks the first entry, which hands name and x to user code; once that
  // call returns the function is entered again with a negative nargin (as twiceFn's recorded
  // nargins show), and then it removes one object and ends with status 0.
  if (nargin >= 0) return KRN_ExecUFnFromXFn(ctx, 1, 1, 0, 1);
  KRN_RemoveObjects(ctx, 0, 1);
  return 0;
}

// Each test starts with plib read from kSource, its functions reachable by name, and notes empty.
class DebuggerTest : public VmTest {
protected:
  // Files served by the +readlib hook; a test may replace plib.krl and run use plib again.
  MemoryLibrary lib;
  std::vector<double> notes;

  void SetUp() override {
    VmTest::SetUp();
    KRNXFnStruct note = hookRecord("note", noteFn, &notes);
    note.maxNargin = 1;
    KRNXFnStruct viaext = hookRecord("viaext", viaextFn);
    viaext.minNargin = 2;
    viaext.maxNargin = 2;
    // The readlib hook gets lib as its user data, so use plib reads from memory.
    addTable({hookRecord("+readlib", KRNHookFunction(readMemoryLibrary), &lib), note, viaext});
    // Adds the debugger's command table, which dbstop, dbstatus, dbstep and the other commands
    // below come from.
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNDebuggerFunctionTable(), 0), 0);
    lib.files["plib.krl"] = kSource;
    // Set before use plib reads the library, since the commands below address functions by source
    // line.
    ctx->debuggingInfo = 1;
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
    ASSERT_EQ(run("use plib"), 0) << log.text;
  }

  // Runs one command line to its end, as the host's command loop does.
  int32_t run(const std::string &line, int32_t limit = 1000) {
    log.text.clear();
    // Cleared for each line, so an error left by the previous command does not show in this one.
    KRN_ResetErrorInfo(ctx);
    // KRNNotFinished hands control back for another KRN_Execute slice. A stop returns KRNSuspended
    // instead, which ends the loop with the frames kept, so the next line can be a debugger
    // command. limit bounds a run that never finishes.
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }
};

TEST_F(DebuggerTest, BreakpointsAreAddedListedAndCleared) {
  // A line given as text or as a number is stored alike, and adding the same line twice keeps two
  // entries, as dbstatus shows.
  EXPECT_EQ(run("dbstop('f', '3')"), 0) << log.text;
  EXPECT_EQ(run("dbstop('f', 3)"), 0) << log.text;
  EXPECT_EQ(run("dbstop('gfunction')"), 0) << log.text;
  EXPECT_EQ(run("dbstop('f', '1a')"), KRNErrBadArg);
  EXPECT_EQ(run("dbstop('nosuch', 2)"), KRNErrUndefinedFunction);
  // -interrupt takes no line, so a second argument is refused.
  EXPECT_EQ(run("dbstop('-interrupt', 2)"), KRNErrTooManyArgin);
  EXPECT_EQ(run("dbstop('f', '')"), 0);
  EXPECT_EQ(run("dbstatus"), 0);
  // One entry per line, as library/function;line in the order added: the two line-3 entries,
  // gfunction with 0, then the f entry from the empty text.
  EXPECT_EQ(stream(1), "plib/f;3\nplib/f;3\nplib/gfunction;0\nplib/f;0\n");
  // The interrupt switch is a context flag, not a list entry; dbstatus prints it as a line of its
  // own ahead of the list.
  EXPECT_EQ(run("dbstop('-interrupt')"), 0);
  EXPECT_EQ(KRN_GetInterruptDebug(ctx), 1);
  EXPECT_EQ(run("dbstatus('gfunction')"), 0);
  EXPECT_EQ(stream(1), "plib/gfunction;0\n");
  // dbclear(name) removes what dbstop(name) set: the line-3 breakpoints stay.
  EXPECT_EQ(run("dbclear('f')"), 0);
  EXPECT_EQ(run("dbstatus"), 0);
  EXPECT_EQ(stream(1), "Interrupt key enters debugging mode\nplib/f;3\nplib/f;3\nplib/gfunction;0\n");
  EXPECT_EQ(run("dbclear('f', '3')"), 0);
  EXPECT_EQ(run("dbclear('nosuch')"), KRNErrUndefinedFunction);
  EXPECT_EQ(run("dbclear('-interrupt')"), 0);
  EXPECT_EQ(KRN_GetInterruptDebug(ctx), 0);
  EXPECT_EQ(run("dbstatus"), 0);
  EXPECT_EQ(stream(1), "plib/gfunction;0\n");
  // With no arguments every entry goes and the block is freed; -1 stands for no block.
  EXPECT_EQ(run("dbclear"), 0);
  EXPECT_EQ(ctx->breakpointCount, 0);
  EXPECT_EQ(ctx->breakpoints, -1);
}

TEST_F(DebuggerTest, NothingSuspendedRefusesToResume) {
  // With no suspended run there is nothing to resume.
  EXPECT_EQ(run("dbcont"), KRNErrBadContext);
  EXPECT_EQ(run("dbstep"), KRNErrBadContext);
  // An unknown option is reported as such even with nothing suspended, so the option is checked
  // before the state.
  EXPECT_EQ(run("dbstep('sideways')"), KRNErrUnknownOption);
  EXPECT_EQ(run("dbstack('most')"), KRNErrUnknownOption);
}

TEST_F(DebuggerTest, StopStackStepAndContinue) {
  ASSERT_EQ(run("dbstop('f', 3)"), 0);
  EXPECT_EQ(run("a = gfunction(3);"), KRNSuspended);
  EXPECT_EQ(stream(2), "<f:3>   note(2);\n");
  EXPECT_EQ(KRN_IsSuspended(ctx), 1);
  EXPECT_EQ(run("dbstack"), 0) << log.text;
  // Innermost frame first; gfunction's line is 6, where it called f.
  EXPECT_EQ(stream(1), "plib/f;3\nplib/gfunction;6\n");
  EXPECT_EQ(KRN_IsSuspended(ctx), 1);
  // An empty line steps over one line.
  EXPECT_EQ(run(""), KRNSuspended) << log.text;
  EXPECT_EQ(stream(2), "<f:4>   y = y * 2;\n");
  // The step ran note(2).
  EXPECT_EQ(notes, std::vector<double>{2});
  // dbcont runs gfunction to its end, which adds 6, and the command line finishes.
  EXPECT_EQ(run("dbcont"), 0) << log.text;
  EXPECT_EQ(notes, (std::vector<double>{2, 6}));
  EXPECT_EQ(KRN_IsSuspended(ctx), 0);
  // f(3) gives (3 + 1) * 2 = 8 and gfunction adds 100, so a is 108 and disp shows 1; the check
  // only asks that no 0 was printed.
  EXPECT_EQ(run("disp(a == 108)"), 0);
  EXPECT_EQ(stream(1).find("0"), std::string::npos) << stream(1);
}

TEST_F(DebuggerTest, DbstackGivesAStructArrayOfTheFrames) {
  ASSERT_EQ(run("dbstop('f', 3)"), 0);
  EXPECT_EQ(run("a = gfunction(3);"), KRNSuspended);
  // y is a variable of the suspended frame.
  EXPECT_EQ(run("y = dbstack('all'); note(numel(y)); note(y(2).line); note(double(strcmp(y(1).name, 'plib/f')))"), 0)
      << log.text;
  EXPECT_EQ(notes, (std::vector<double>{2, 6, 1}));
  // After dbquit nothing runs, so dbstack returns an empty array and isempty adds 1.
  EXPECT_EQ(run("dbquit"), 0);
  EXPECT_EQ(run("s = dbstack; note(double(isempty(s)))"), 0) << log.text;
  EXPECT_EQ(notes, (std::vector<double>{2, 6, 1, 1}));
}

TEST_F(DebuggerTest, DbstackStopsAtAnExtensionFunctionUnlessAllIsGiven) {
  EXPECT_EQ(run("outer2(false)"), 0) << log.text;
  EXPECT_EQ(stream(1), "plib/inner;14\n");
  EXPECT_EQ(run("outer2(true)"), 0) << log.text;
  EXPECT_EQ(stream(1), "plib/inner;14\nplib/outer2;16\n");
}

TEST_F(DebuggerTest, StepInAndOut) {
  ASSERT_EQ(run("dbstop('gfunction', 6)"), 0);
  EXPECT_EQ(run("a = gfunction(3);"), KRNSuspended);
  EXPECT_EQ(stream(2), "<gfunction:6>   z = f(x);\n");
  // Stepping in stops at f's first body line.
  EXPECT_EQ(run("dbstep('in')"), KRNSuspended) << log.text;
  EXPECT_EQ(stream(2), "<f:2>   y = x + 1;\n");
  // Out of f: the caller stops at its next line.
  EXPECT_EQ(run("dbstep('out')"), KRNSuspended) << log.text;
  EXPECT_EQ(stream(2), "<gfunction:7>   note(6);\n");
  // Stepping out ran f's remaining lines, note(2) among them.
  EXPECT_EQ(notes, std::vector<double>{2});
  // Out of a function called from the command line: nothing else stops.
  EXPECT_EQ(run("dbstep('out')"), 0) << log.text;
  EXPECT_EQ(notes, (std::vector<double>{2, 6}));
  EXPECT_EQ(run("disp(a == 108)"), 0);
  EXPECT_EQ(stream(1).find("0"), std::string::npos) << stream(1);
}

TEST_F(DebuggerTest, DbhaltSuspendsAndDbquitAbandons) {
  // h runs note(1) and stops at dbhalt.
  EXPECT_EQ(run("h()"), KRNSuspended) << log.text;
  EXPECT_EQ(notes, std::vector<double>{1});
  EXPECT_EQ(KRN_IsSuspended(ctx), 1);
  // dbquit drops the suspended frames without running note(2), leaving only the command level.
  EXPECT_EQ(run("dbquit"), 0) << log.text;
  EXPECT_EQ(KRN_IsSuspended(ctx), 0);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(notes, std::vector<double>{1});
  // The engine takes ordinary lines again.
  EXPECT_EQ(run("note(5)"), 0);
  EXPECT_EQ(notes, (std::vector<double>{1, 5}));
  // After dbhalt, dbcont goes on with the next line.
  EXPECT_EQ(run("h()"), KRNSuspended);
  EXPECT_EQ(run("dbcont"), 0) << log.text;
  EXPECT_EQ(notes, (std::vector<double>{1, 5, 1, 2}));
}

// A host tells a suspended run that dbquit gave up from one that went on to its end by the
// context's count of abandoned runs: it moves once per dbquit that found something suspended,
// however deep, and never for a run resumed to its end or a dbquit with nothing to abandon.
TEST_F(DebuggerTest, DbquitCountsTheSuspendedRunsItAbandons) {
  // lines are the command lines each case runs in order; abandoned is how far abandonedRuns must
  // move.
  static const struct {
    const char *name;
    std::vector<const char *> lines;
    uint32_t abandoned;
  } cases[] = {
      {"nothing suspended", {"dbquit", "note(1); dbquit; note(2)"}, 0},
      {"quit after a stop", {"h()", "dbquit"}, 1},
      {"quit after a stop at the command level", {"dbhalt; note(7)", "note(8)", "dbquit"}, 1},
      {"continued to the end", {"h()", "dbcont", "dbquit"}, 0},
      {"stepped to the end", {"dbhalt; note(7)", "dbstep", "dbstep", "dbquit"}, 0},
      {"an error after the stop", {"dbhalt; qqq", "dbcont", "dbquit"}, 0},
      {"a stop inside a command typed at a stop", {"h()", "h()", "dbquit", "dbquit"}, 1},
  };
  // In the last case h() typed at the stop suspends again, one level deeper; the first dbquit
  // gives both up and counts once, and the second finds nothing. In the error case dbcont resumes
  // into qqq, and the run ends by that error rather than by dbquit.
  for (const auto &c : cases) {
    // Only the difference is compared, so counts from earlier cases do not matter; each case must
    // end with nothing suspended for the next to start at the command level.
    const uint32_t before = ctx->abandonedRuns;
    for (const char *line : c.lines) run(line);
    EXPECT_EQ(ctx->abandonedRuns - before, c.abandoned) << c.name;
    EXPECT_EQ(KRN_IsSuspended(ctx), 0) << c.name;
    EXPECT_EQ(ctx->currentFrame, 0) << c.name;
  }
}

TEST_F(DebuggerTest, DbtypeListsOneFunctionWithMarks) {
  ASSERT_EQ(run("dbstop('gfunction', 7)"), 0);
  ASSERT_EQ(run("dbstop('gfunction')"), 0);
  EXPECT_EQ(run("dbtype('gfunction')"), 0) << log.text;
  EXPECT_EQ(stream(1), " #   5 function z = gfunction(x)\n"
                       "     6   z = f(x);\n"
                       " #   7   note(6);\n"
                       "     8   z = z + 100;\n");
  EXPECT_EQ(run("dbtype('nosuch')"), KRNErrUndefinedFunction);
  // Suspended: the current line is marked.
  EXPECT_EQ(run("a = gfunction(1);"), KRNSuspended);
  EXPECT_EQ(run("dbtype"), 0) << log.text;
  // > in the first column marks the current line; the # column is kept.
  EXPECT_EQ(stream(1), " #   5 function z = gfunction(x)\n"
                       ">    6   z = f(x);\n"
                       " #   7   note(6);\n"
                       "     8   z = z + 100;\n");
}

TEST_F(DebuggerTest, DbtypeNumbersLongFilesAndStopsAtTheNextFunction) {
  std::string text = "function y = big(x)\n";
  for (int i = 2; i <= 1000; ++i) text += "  y = x;\r\n";
  text += "function other()\n  note(1);\n";
  lib.files["plib.krl"] = text;
  ASSERT_EQ(run("use plib"), 0) << log.text;
  EXPECT_EQ(run("dbtype('big')"), 0) << log.text;
  const std::string out = stream(1);
  // Line numbers are right-aligned in a field of six, as in '     1' and '  1000'.
  EXPECT_EQ(out.substr(0, 28), "     1 function y = big(x)\n ");
  EXPECT_NE(out.find("  1000   y = x;\n"), std::string::npos);
  // The listing ends before the next function line.
  EXPECT_EQ(out.find("other"), std::string::npos);
}

TEST_F(DebuggerTest, EchoOnAndOff) {
  // Option text is matched without regard to case; each echoed line carries the function name in a
  // fixed-width column, then the line number and text.
  EXPECT_EQ(run("echo('gfunction', 'ON', 1)"), 0) << log.text;
  EXPECT_EQ(run("a = gfunction(3);"), 0);
  EXPECT_EQ(stream(1), "gfunction           6   z = f(x);\n"
                       "gfunction           7   note(6);\n"
                       "gfunction           8   z = z + 100;\n");
  EXPECT_EQ(run("echo('off')"), 0);
  // -1 means echo off.
  EXPECT_EQ(ctx->echoMode, -1);
  EXPECT_EQ(run("echo(true, 1)"), 0);
  // -2 means echo for every function; naming one function stores its record index instead.
  EXPECT_EQ(ctx->echoMode, -2);
  EXPECT_EQ(ctx->echoOption, 1);
  EXPECT_EQ(run("echo('f', true)"), 0);
  EXPECT_EQ(ctx->echoOption, 2);
  // An unknown option and an unknown name are refused.
  EXPECT_EQ(run("echo('maybe')"), KRNErrUnknownOption);
  EXPECT_EQ(run("echo('nosuch', 'on')"), KRNErrUndefinedFunction);
  // A false first argument switches echo off.
  EXPECT_EQ(run("echo(0)"), 0);
  EXPECT_EQ(ctx->echoMode, -1);
}

} // namespace

namespace {

TEST_F(DebuggerTest, CommandsAtTheCommandLevelLeaveASoundEngine) {
  // dbhalt outside functions suspends the command line itself; dbcont ends it.
  EXPECT_EQ(run("dbhalt; note(7)"), KRNSuspended) << log.text;
  EXPECT_EQ(run("dbcont"), 0) << log.text;
  EXPECT_EQ(run("note(8)"), 0) << log.text;
  EXPECT_EQ(notes.back(), 8);
  EXPECT_EQ(KRN_IsSuspended(ctx), 0);
  // With nothing suspended dbquit still succeeds and the engine keeps running lines.
  EXPECT_EQ(run("dbquit"), 0) << log.text;
  EXPECT_EQ(run("note(9)"), 0) << log.text;
  EXPECT_EQ(notes.back(), 9);
  // With nothing running, dbstack and dbtype print nothing and succeed.
  EXPECT_EQ(run("dbstack"), 0);
  EXPECT_EQ(stream(1), "");
  EXPECT_EQ(run("dbtype"), 0);
  EXPECT_EQ(stream(1), "");
}

TEST_F(DebuggerTest, BadArgumentsAreRefused) {
  static const struct {
    const char *line;
    int32_t code;
  } cases[] = {
      {"dbstop(3)", KRNErrWrongType},
      {"dbstop('f', 'x')", KRNErrBadArg},
      {"dbstop('f', '99999999999999999999')", 0},
      {"dbclear('-interrupt', 1)", KRNErrTooManyArgin},
      {"dbstatus('nosuch')", KRNErrUndefinedFunction},
      {"dbstep('IN')", KRNErrUnknownOption},
      {"dbstack('ALL')", KRNErrUnknownOption},
      {"echo({1}, 'on')", 0},
      {"echo('f', 'on', 'x')", KRNErrWrongType},
      {"echo('nosuch', 'off')", 0}, // off names no function
      {"echo('nosuch', 'on')", KRNErrUndefinedFunction},
      {"echo(struct('a', 1))", KRNErrWrongType},
  };
  // Cases with code 0 only have to end without a stop; the test does not ask whether the huge line
  // number or the cell array succeed.
  for (const auto &c : cases) {
    const int32_t rc = run(c.line);
    if (c.code == 0) EXPECT_NE(rc, KRNSuspended) << c.line;
    else EXPECT_EQ(rc, c.code) << c.line << " " << log.text;
  }
  // No refused echo call switches echo on, and echo('nosuch', 'off') succeeds, so echo ends off.
  EXPECT_EQ(ctx->echoMode, -1);
}

} // namespace
