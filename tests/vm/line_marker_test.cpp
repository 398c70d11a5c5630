// The line marker of functions compiled from a library with line information: breakpoints stop
// before the line with its place "<name:line> text" on stream 2 and keep every later call at 505
// until resumed; a frame being stepped shows each line; echo writes each executed line of one or
// every function; the profiler adds the time of each line to its slot, and a return closes the
// last one.
#include <map>
#include <string>

#include "runtime/heap.h"
#include "runtime/notifications.h"
#include "tests/vm/vm_fixture.h"

namespace {

// A clock the library code advances with spend(t); data holds the reference time.
double now = 0;
double readClock(void *data, int32_t, int32_t reset) {
  double *ref = static_cast<double *>(data);
  const double elapsed = now - *ref;
  if (reset) *ref = now;
  return elapsed;
}

// spend(t): t seconds pass; gives 0 when a value is asked for.
int32_t spendFn(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  double t = 0;
  const int32_t rc = KRN_PopReal(ctx, &t);
  now += t;
  return rc == 0 && nargout > 0 ? KRN_PushReal(ctx, 0) : rc;
}

KRNXFnStruct functionRecord(const char *name, KRNXFnFunction fn, uint8_t maxIn, uint8_t maxOut) {
  KRNXFnStruct r = hookRecord(name, fn);
  r.maxNargin = maxIn;
  r.maxNargout = maxOut;
  return r;
}

const char kSource[] =
    "function y = f(x)\n"        // 1
    "  y = x + 1;\n"             // 2
    "  spend(0.5);\n"            // 3
    "  y = y * 2 + spend(0.25);\n" // 4
    "function z = gfunction(x)\n" // 5
    "  z = f(x);\n"              // 6
    "  z = z + 100;\n";          // 7

class LineMarkerTest : public VmTest {
protected:
  MemoryLibrary lib;
  double chrono[3] = {0, 0, 0};

  void SetUp() override {
    VmTest::SetUp();
    addTable({hookRecord("+readlib", KRNHookFunction(readMemoryLibrary), &lib),
              functionRecord("spend", spendFn, 1, 1)});
    lib.files["plib.krl"] = kSource;
    ctx->debuggingInfo = 1;
    now = 0;
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
    ASSERT_EQ(run("use plib"), 0) << log.text;
  }

  int32_t run(const std::string &line, int32_t limit = 1000) {
    log.text.clear();
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  int32_t resume(int32_t limit = 1000) {
    log.text.clear();
    KRN_ResetErrorInfo(ctx);
    int32_t rc = KRN_Resume(ctx);
    if (rc != 0) return rc;
    rc = KRNNotFinished;
    while (rc == KRNNotFinished && limit-- > 0) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  int32_t function(const char *name) {
    return KRNGetFunctionOrMethodIndex(ctx, name, static_cast<int32_t>(std::strlen(name)), 0);
  }
};

// The frame stopped in the debugger: what a "continue" of the debugger clears.
void clearDebugState(KRNContext *ctx) { KRNFrameAt(ctx, ctx->currentFrame)->debugState = 0; }

TEST_F(LineMarkerTest, ABreakpointStopsBeforeItsLineAndShowsThePlace) {
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", 1, 3), 0);
  EXPECT_EQ(run("a = gfunction(3)"), KRNSuspended);
  EXPECT_EQ(stream(2), "<f:3>   spend(0.5);\n");
  EXPECT_EQ(stream(1), "");
  EXPECT_EQ(now, 0.0) << "the line has not run";
  EXPECT_EQ(KRN_IsSuspended(ctx), 1);
  const KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  EXPECT_EQ(frame->suspendedRef, KRNCodeArea);
  EXPECT_EQ(frame->line, 3);
  EXPECT_EQ(frame->function, function("f"));
  EXPECT_EQ(ctx->vmByte, 0);
  // Every call answers 505 until the debugger resumes.
  EXPECT_EQ(KRN_Execute(ctx, 1), KRNSuspended);
  EXPECT_EQ(now, 0.0);
  clearDebugState(ctx);
  EXPECT_EQ(resume(), 0) << log.text;
  EXPECT_EQ(now, 0.75);
  EXPECT_NE(stream(1).find("108"), std::string::npos) << log.text;
  EXPECT_EQ(stream(2), "");
}

TEST_F(LineMarkerTest, OtherLinesAndFunctionsDoNotStop) {
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "gfunction", 9, 3), 0); // no line 3 in it
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", 1, 7), 0);         // nor a line 7 in f
  EXPECT_EQ(run("a = gfunction(3)"), 0);
  EXPECT_EQ(stream(2), "");
}

TEST_F(LineMarkerTest, AStopOnEntryThenSteppingShowsEveryLine) {
  ASSERT_EQ(KRN_AddBreakpoint(ctx, "f", 1, 0), 0);
  EXPECT_EQ(run("a = gfunction(3)"), KRNSuspended);
  EXPECT_EQ(stream(2), "<f:2>   y = x + 1;\n");
  // Stepping (debug state 1): each line shows its place and asks for a thread switch.
  KRNFrameAt(ctx, ctx->currentFrame)->debugState = 1;
  ctx->threadSwitchFlag = 0;
  EXPECT_EQ(resume(), 0) << log.text;
  EXPECT_EQ(stream(2), "<f:3>   spend(0.5);\n<f:4>   y = y * 2 + spend(0.25);\n");
  EXPECT_EQ(ctx->threadSwitchFlag, 1);
}

TEST_F(LineMarkerTest, EchoWritesEachExecutedLineOfEveryFunction) {
  ASSERT_EQ(KRN_SetEcho(ctx, 1, nullptr, 0, 1), 0);
  EXPECT_EQ(run("a = gfunction(3);"), 0);
  EXPECT_EQ(stream(1), "gfunction           6   z = f(x);\n"
                       "f                   2   y = x + 1;\n"
                       "f                   3   spend(0.5);\n"
                       "f                   4   y = y * 2 + spend(0.25);\n"
                       "gfunction           7   z = z + 100;\n");
}

TEST_F(LineMarkerTest, EchoOfOneFunctionGoesToTheChosenStream) {
  ASSERT_EQ(KRN_SetEcho(ctx, 1, "gfunction", -1, 2), 0);
  EXPECT_EQ(run("a = gfunction(3);"), 0);
  EXPECT_EQ(stream(2), "gfunction           6   z = f(x);\n"
                       "gfunction           7   z = z + 100;\n");
  EXPECT_EQ(stream(1), "");
}

TEST_F(LineMarkerTest, EchoCutsLongLinesToEightyBytes) {
  lib.files["plib.krl"] = "function y = longline(x)\n  y = x; % " + std::string(100, '*') + "\n";
  ASSERT_EQ(run("use plib"), 0);
  ASSERT_EQ(KRN_SetEcho(ctx, 1, nullptr, 0, 1), 0);
  EXPECT_EQ(run("a = longline(3);"), 0);
  const std::string out = stream(1);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.size(), 81u) << out;
  EXPECT_EQ(out.substr(0, 30), "longline            2   y = x;");
}

TEST_F(LineMarkerTest, TheProfilerTimesTheLinesOfItsFunction) {
  KRN_InstallChronoFunction(ctx, readClock, chrono, 8);
  ASSERT_EQ(KRN_StartProfiler(ctx, "f", -1), 0);
  ASSERT_EQ(ctx->profilerLineCount, 4);
  EXPECT_EQ(run("a = gfunction(3);"), 0) << log.text;
  const double *times = reinterpret_cast<const double *>(KRNHeapBlockData(ctx, ctx->profilerTimeBlock));
  EXPECT_EQ(times[0], 0.0);
  EXPECT_EQ(times[1], 0.0);
  EXPECT_EQ(times[2], 0.5);
  EXPECT_EQ(times[3], 0.25) << "the return closes the last line";
  EXPECT_EQ(ctx->profilerLine, -1);
  // A second run adds to the same slots.
  EXPECT_EQ(run("a = gfunction(3);"), 0);
  EXPECT_EQ(times[2], 1.0);
}

} // namespace
