// The user's cancel as console commands meet it, with and without dbstop('-interrupt'): a loop
// whose body is long, a loop in a library function and a recursion without loops, each stopped
// or suspended by a host that reports each request once (as the terminal and the desktop shell
// do) or keeps reporting it, several times in a row; a run without debug checks; and a request
// left pending when its run ends.
#include <string>

#include "tests/vm/vm_fixture.h"
#include "vm/debugger_commands.h"

namespace {

const char kLibrary[] =
    "function s = longloop(n)\n"      // 1
    "  s = 0;\n"                       // 2
    "  k = 0;\n"                       // 3
    "  while k < n\n"                  // 4
    "    k = k + 1;\n"                 // 5
    "    s = s + sqrt(k);\n"           // 6
    "  end\n"                          // 7
    "  s = s + 0;\n"                   // 8
    "function r = fib(n)\n"            // 9
    "  if n < 2\n"                     // 10
    "    r = n;\n"                     // 11
    "  else\n"                         // 12
    "    r = fib(n - 1) + fib(n - 2);\n" // 13
    "  end\n";                         // 14

// A loop whose body is much longer than the twelve passes between two polls.
const char kLongBody[] =
    "k = 0; while true, k = k + 1; s = sqrt(k) + sin(k) * cos(k) + exp(-k) + abs(k) + floor(k / 2) + "
    "ceil(k / 3) + round(k / 5); end";

// The host's abort poll: a request reported once at poll number pressAt and pressAgainAt (0:
// none), or at every poll while keep is set.
struct Host {
  int32_t polls = 0;
  int32_t pressAt = 0;
  int32_t pressAgainAt = 0;
  bool keep = false;
  void press(bool keeps) {
    pressAt = keeps ? 0 : polls + 1;
    keep = keeps;
  }
};
int32_t poll(void *arg) {
  Host *h = static_cast<Host *>(arg);
  ++h->polls;
  return h->keep || h->polls == h->pressAt || h->polls == h->pressAgainAt ? 1 : 0;
}

class InterruptTest : public VmTest {
protected:
  MemoryLibrary lib;
  Host host;

  void SetUp() override {
    VmTest::SetUp();
    addTable({hookRecord("+readlib", KRNHookFunction(readMemoryLibrary), &lib)});
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNDebuggerFunctionTable(), 0), 0);
    lib.files["lp.krl"] = kLibrary;
    ctx->debuggingInfo = 1;
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
    ASSERT_EQ(run("use lp"), 0) << log.text;
    KRN_SetAbortFunction(ctx, poll, &host);
  }

  // A command line compiled and run for at most limit slices, as the host's command loop does.
  int32_t run(const std::string &line, int32_t limit = 1000) {
    log.text.clear();
    KRN_ResetErrorInfo(ctx);
    const int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    return rc == KRNNotFinished ? slices(limit) : rc;
  }
  // Further slices of the running command.
  int32_t slices(int32_t limit) {
    int32_t rc = KRNNotFinished;
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }
  double value(const char *name) {
    EXPECT_EQ(run(std::string("disp(") + name + ")"), 0) << log.text;
    return std::stod(stream(1));
  }
};

struct Case {
  const char *name;
  const char *command;
  bool keeps; // the host keeps reporting the request
};
const Case kLoops[] = {
    {"long body, reported once", kLongBody, false},
    {"long body, kept reported", kLongBody, true},
    {"library loop, reported once", "longloop(1e9)", false},
    {"library loop, kept reported", "longloop(1e9)", true},
    // Its loop's jump back, whose check polls the host too, comes before the twelfth pass.
    {"short body, reported once", "k = 0; while true, k = k + 1; end", false},
};

// With the setting, each request suspends the loop before its next line, which is shown, and
// dbcont goes on; the request is never lost nor turned into a halt, however long the loop's body.
TEST_F(InterruptTest, EachRequestSuspendsALoopAtItsNextCheck) {
  for (const Case &c : kLoops) {
    ASSERT_EQ(run("dbstop('-interrupt')"), 0) << log.text;
    ASSERT_EQ(run(c.command, 20), KRNNotFinished) << c.name;
    double before = 0;
    for (int round = 0; round < 3; ++round) {
      host.press(c.keeps);
      EXPECT_EQ(slices(3), KRNSuspended) << c.name << " " << round << log.text;
      host.keep = false;
      EXPECT_EQ(KRN_IsSuspended(ctx), 1) << c.name;
      // It stops before a line, which it shows, whichever check met the request first.
      EXPECT_EQ(stream(2).rfind("<", 0), 0u) << c.name << " " << round << log.text;
      const double k = value("k");
      EXPECT_GT(k, before) << c.name;
      before = k;
      KRN_ResetErrorInfo(ctx);
      EXPECT_EQ(run("dbcont", 20), KRNNotFinished) << c.name << log.text;
    }
    host.press(false);
    EXPECT_EQ(slices(3), KRNSuspended) << c.name;
    EXPECT_EQ(run("dbquit"), 0) << c.name;
    EXPECT_EQ(KRN_IsSuspended(ctx), 0) << c.name;
  }
}

// Without it, each request halts the loop.
TEST_F(InterruptTest, WithoutTheSettingEachRequestHalts) {
  for (const Case &c : kLoops) {
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(run(c.command, 20), KRNNotFinished) << c.name;
      host.press(c.keeps);
      EXPECT_EQ(slices(3), KRNCancelHalt) << c.name << " " << round;
      host.keep = false;
      EXPECT_NE(stream(2).find("Execution halted"), std::string::npos) << c.name << log.text;
      EXPECT_EQ(KRN_IsSuspended(ctx), 0) << c.name;
    }
  }
}

// Code that reaches no backward jump suspends before its next line, which is shown.
TEST_F(InterruptTest, ARecursionWithoutLoopsSuspendsAtItsNextLine) {
  ASSERT_EQ(run("dbstop('-interrupt')"), 0);
  host.pressAt = 50;
  EXPECT_EQ(run("r = fib(22)"), KRNSuspended) << log.text;
  EXPECT_EQ(stream(2).rfind("<fib:", 0), 0u) << log.text;
  KRN_ResetErrorInfo(ctx);
  EXPECT_EQ(run("dbcont"), 0) << log.text;
  EXPECT_EQ(value("r"), 17711);
}

// A run without debug checks (the engine threads' slices, for one) answers as the built-ins
// do: the first request is left pending, the second halts. One left pending when the run ends
// goes with it: the next command runs whole.
TEST_F(InterruptTest, ARunWithoutDebugChecksHaltsAtTheSecondRequest) {
  ASSERT_EQ(run("dbstop('-interrupt')"), 0);
  const std::string loop = "s = longloop(200000)";
  struct Run {
    int32_t secondAfter; // polls from the first request to the second (0: none)
    int32_t result;
  };
  for (const Run &r : {Run{0, 0}, Run{50, KRNCancelHalt}}) {
    ASSERT_EQ(KRN_EvalCmdLineCommand(ctx, loop.data(), static_cast<int32_t>(loop.size()), 1), KRNNotFinished);
    host.pressAt = host.polls + 100;
    host.pressAgainAt = r.secondAfter > 0 ? host.pressAt + r.secondAfter : 0;
    EXPECT_EQ(KRN_Execute(ctx, 0), r.result) << log.text;
    EXPECT_EQ(ctx->lineChecks, 0);
    EXPECT_EQ(run("t = 1; u = 2;"), 0) << log.text;
    EXPECT_EQ(KRN_IsSuspended(ctx), 0);
  }
}

} // namespace
