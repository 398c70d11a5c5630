// The profile command and its report format, hasfeature and experimentalcommand: keyword forms
// and their errors, the default report (line number, time, share with blanks for small shares,
// source text), custom formats, features matched exactly, experimental tables enabled once or
// twice and unknown names refused.
#include <map>

#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/notifications.h"
#include "tests/vm/vm_fixture.h"
#include "vm/engine_functions.h"

namespace {

// The time the tests set by hand; readClock returns clockNow minus the reference stored in data,
// and a nonzero reset moves the reference to clockNow. For example, with the reference at 0 and
// clockNow at 2, it returns 2, and after a reset the next read returns 0.
double clockNow = 0;
double readClock(void *data, int32_t, int32_t reset) {
  double *ref = static_cast<double *>(data);
  const double elapsed = clockNow - *ref;
  if (reset) *ref = clockNow;
  return elapsed;
}

// Library files served by the "+readlib" hook.
MemoryLibrary library;

// An experimental table with one function: twice(x) = 2x.
int32_t twiceFn(KRNContext *ctx, int32_t, int32_t, void *) {
  double x = 0;
  // If the pop fails, its code is returned and nothing is pushed.
  const int32_t rc = KRN_PopReal(ctx, &x);
  return rc != KRNOk ? rc : KRN_PushReal(ctx, 2 * x);
}

// Fixture with a library holding f and report, the profile, hasfeature and experimentalcommand
// functions built by KRNMakeProfilerFunctionTable, and a hand-driven clock.
class ProfilerCommandsTest : public VmTest {
protected:
  // Reference times for the clock; installed with a slot size of one double.
  double chrono[3] = {0, 0, 0};
  // experimental[0] points into this vector's storage, so it must live as long as the fixture and
  // must not be resized after SetUp.
  std::vector<KRNXFnStruct> twiceTable;
  // Only the first entry is filled; the second stays zeroed.
  KRNExperimentalCmd experimental[2] = {};
  KRNXFnStruct table[6] = {};

  void SetUp() override {
    VmTest::SetUp();
    clockNow = 0;
    // A record named "@twice" with no function comes first and an empty record last, framing the
    // one function.
    twiceTable = {hookRecord("@twice", nullptr), hookRecord("twice", twiceFn), KRNXFnStruct{}};
    // twice is declared with exactly one input and at most one output.
    twiceTable[1].minNargin = twiceTable[1].maxNargin = 1;
    twiceTable[1].maxNargout = 1;
    addTable({hookRecord("+readlib", KRNHookFunction(readMemoryLibrary), &library)});
    library.files["plib.krl"] = "function f(x)\n a = 1;\n b = 2;\n c = a + b;\n"
                        "function report()\n a = 1;\n";
    experimental[0] = {twiceTable.data(), "twice"};
    // The feature list holds fileio, an empty line and plot; hasfeature matches whole lines, yet
    // hasfeature('') is still false.
    KRNMakeProfilerFunctionTable(table, "fileio\n\nplot\n", experimental);
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, table, 0), 0);
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
    // The clock and the debugging info are set before the library is resolved, so f is compiled
    // with the line data the profiler uses.
    KRN_InstallChronoFunction(ctx, readClock, chrono, sizeof(double));
    KRN_DebuggingInfo(ctx, 1);
    const std::string use = "use plib";
    ASSERT_EQ(KRN_ResolveLibraries(ctx, 0, use.data(), static_cast<int32_t>(use.size()), 1, 0, 0), 0);
  }

  int32_t run(const std::string &line) {
    log.text.clear();
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    // The command gets at most 100000 slices; one still unfinished after that returns
    // KRNNotFinished.
    for (int32_t limit = 100000; rc == KRNNotFinished && limit > 0; --limit) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  // Stream 1's text alone.
  std::string out() const {
    // The log holds entries such as "1:ab|2:x|1:c|"; the text after each "1:" up to the next '|'
    // is joined, giving "abc" here.
    std::string s;
    for (size_t at = 0; (at = log.text.find("1:", at)) != std::string::npos;) {
      const size_t end = log.text.find('|', at);
      s += log.text.substr(at + 2, end - at - 2);
      at = end;
    }
    return s;
  }

  // Profiles f (three statement lines) with the given line times.
  void profileWithTimes(std::initializer_list<double> times) {
    // f has one slot per source line, header included, so four times are given for its four lines.
    ASSERT_EQ(run("profile('f')"), 0) << log.text;
    ASSERT_GE(ctx->profilerTimeBlock, 0);
    ASSERT_EQ(ctx->profilerLineCount, static_cast<int32_t>(times.size()));
    int32_t k = 0;
    // Writes each time straight into the time block, one double per line, in line order.
    for (double t : times) std::memcpy(KRNHeapBlockData(ctx, ctx->profilerTimeBlock) + k++, &t, 8);
  }
};

TEST_F(ProfilerCommandsTest, WithoutDataTheReportSaysSo) {
  // Nothing has been profiled yet, so there is no time block to report.
  ASSERT_EQ(run("profile report"), 0) << log.text;
  EXPECT_EQ(out(), "No profile data is available.\n");
}

TEST_F(ProfilerCommandsTest, ProfileWithoutArgumentsIsFalse) {
  // Without a profiled function, profile() returns false; used as a statement it succeeds and
  // prints nothing that is checked.
  ASSERT_EQ(run("p = profile(); disp(p)"), 0) << log.text;
  EXPECT_EQ(out(), "false\n");
  EXPECT_EQ(run("profile()"), 0);
}

struct ErrorCase {
  const char *line;
  int32_t code;
};

TEST_F(ProfilerCommandsTest, MisusedFormsGiveTheirErrors) {
  // Each keyword takes a fixed number of arguments. A name that is not a keyword is taken as a
  // function to profile, so 'On' gives an undefined-function error.
  const ErrorCase cases[] = {
      {"profile(5)", KRNErrWrongArgTypes},
      {"profile('on', 1)", KRNErrTooManyArgin},
      {"profile('off', 'f')", KRNErrTooManyArgin},
      {"profile('reset', 1)", KRNErrTooManyArgin},
      {"profile('done', 1)", KRNErrTooManyArgin},
      {"profile('function')", KRNErrTooFewArgin},
      {"profile('report', 5)", KRNErrWrongType},
      {"profile('nosuchfunction')", KRNErrUndefinedFunction},
      {"profile('On')", KRNErrUndefinedFunction}, // keywords are case-sensitive
  };
  for (const ErrorCase &c : cases) EXPECT_EQ(run(c.line), c.code) << c.line << log.text;
}

TEST_F(ProfilerCommandsTest, OnOffResetAndDoneDriveTheProfiler) {
  // Slot 2 holds 2 after this call, so the reset below can be seen to clear it.
  profileWithTimes({0, 1, 2, 3});
  EXPECT_EQ(ctx->profiledFunction >= 0, true);
  ASSERT_EQ(run("profile off"), 0);
  EXPECT_EQ(ctx->profilerRunning, 0);
  ASSERT_EQ(run("profile reset"), 0); // clears the times and resumes
  EXPECT_EQ(ctx->profilerRunning, 1);
  double t = 1;
  std::memcpy(&t, KRNHeapBlockData(ctx, ctx->profilerTimeBlock) + 2, 8);
  EXPECT_EQ(t, 0);
  ASSERT_EQ(run("profile off; profile on"), 0);
  EXPECT_EQ(ctx->profilerRunning, 1);
  ASSERT_EQ(run("profile done"), 0);
  // done frees the time block, and the block index goes back to -1.
  EXPECT_EQ(ctx->profilerTimeBlock, -1);
}

TEST_F(ProfilerCommandsTest, FunctionNamedLikeAKeywordIsProfiledThroughFunction) {
  // profile('report') would print the report, so a function named report can be profiled only
  // through the 'function' form.
  ASSERT_EQ(run("profile('function', 'report')"), 0) << log.text;
  EXPECT_GE(ctx->profilerTimeBlock, 0);
}

TEST_F(ProfilerCommandsTest, TheDefaultReportShowsLineTimeShareAndSource) {
  // The times add up to 1.0, so the shares are 0%, 25%, 0.5% and 74.5%. Only 25% and 74.5% are
  // printed; the 0% and 0.5% shares are printed as blanks.
  profileWithTimes({0, 0.25, 0.005, 0.745});
  ASSERT_EQ(run("profile report"), 0) << log.text;
  // Source lines keep their leading blank; a small share prints 6 blanks and a blank for "%".
  EXPECT_EQ(out(), "   1    0.000        function f(x)\n"
                   "   2    0.250  25.0%  a = 1;\n"
                   "   3    0.005         b = 2;\n"
                   "   4    0.745  74.5%  c = a + b;\n"
                   "\n");
}

struct FormatCase {
  const char *format;
  const char *expected;
};

TEST_F(ProfilerCommandsTest, CustomFormatsFollowTheirDirectives) {
  profileWithTimes({0, 0.5, 0, 0.5});
  // %l is the line number, %.Nt the time, %p the share, %% a percent sign and %.3s the first three
  // bytes of the source line. Each report ends with one more newline after its lines.
  const FormatCase cases[] = {
      {"%l:%.2t\\n", "1:0.00\n2:0.50\n3:0.00\n4:0.50\n\n"},
      {"%l %p%% <%.3s>\\n", "1   <fun>\n2 50.0% < a >\n3   < b >\n4 50.0% < c >\n\n"},
      {"%l%q%", "1%2%3%4%\n"},
      {"%%%l ", "%1 %2 %3 %4 \n"},
      {"%4.1l\\n", " 1.0\n 2.0\n 3.0\n 4.0\n\n"},
  };
  for (const FormatCase &c : cases) {
    // "\n" in a case stands for a newline character of the format.
    std::string f = c.format;
    // Each two-character "\n" becomes "', char(10), '", so the argument is a bracketed
    // concatenation. For example, '%l\n' becomes ['%l', char(10), ''].
    for (size_t at; (at = f.find("\\n")) != std::string::npos;) f.replace(at, 2, "', char(10), '");
    ASSERT_EQ(run("profile('report', ['" + f + "'])"), 0) << log.text;
    EXPECT_EQ(out(), c.expected) << c.format;
  }
}

TEST_F(ProfilerCommandsTest, HasFeatureMatchesWholeLinesExactly) {
  // ErrorCase is reused here, with code as the expected truth value. Only exact, whole lines of
  // the feature list match, so case, a prefix, a trailing blank and the empty string all fail.
  const ErrorCase cases[] = {
      {"hasfeature('fileio')", 1}, {"hasfeature('plot')", 1},   {"hasfeature('FileIO')", 0},
      {"hasfeature('file')", 0},   {"hasfeature('fileio ')", 0}, {"hasfeature('')", 0},
  };
  for (const ErrorCase &c : cases) {
    ASSERT_EQ(run(std::string("disp(") + c.line + ")"), 0) << c.line << log.text;
    EXPECT_EQ(out(), c.code ? "true\n" : "false\n") << c.line;
  }
  // A non-string argument is a type error.
  EXPECT_EQ(run("hasfeature(5)"), KRNErrWrongType) << log.text;
}

TEST_F(ProfilerCommandsTest, ExperimentalTablesAreListedAndEnabledOnceOrTwice) {
  // With no argument, the names of the experimental tables are listed.
  ASSERT_EQ(run("experimentalcommand"), 0) << log.text;
  EXPECT_EQ(out(), "twice\n");
  // twice is not callable until its table is enabled.
  EXPECT_NE(run("twice(4)"), 0);
  ASSERT_EQ(run("experimentalcommand('twice')"), 0) << log.text;
  ASSERT_EQ(run("experimentalcommand twice"), 0) << log.text; // enabling again is harmless
  ASSERT_EQ(run("disp(twice(4) == 8)"), 0) << log.text;
  EXPECT_EQ(out(), "true\n");
  EXPECT_EQ(run("experimentalcommand('lisp')"), KRNErrUnknownOption);
  // Table names are matched case-sensitively.
  EXPECT_EQ(run("experimentalcommand('Twice')"), KRNErrUnknownOption);
}

} // namespace
