// Profiler data: the profiler's time block (start, line counting, line accounting, stop).
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "tests/runtime/hook_fixture.h"
#include "vm/vm.h"

namespace {

// A hand-set clock: read returns now minus the reference in data, and a nonzero reset moves that
// reference to now. Because now is static, each test sets it before relying on it.
struct ProfilerClock {
  static double now;
  static double read(void *data, int32_t, int32_t reset) {
    double *ref = static_cast<double *>(data);
    const double elapsed = now - *ref;
    if (reset) *ref = now;
    return elapsed;
  }
};
double ProfilerClock::now = 0;

// Twelve lines (blank and comment lines among them), then the next function of the file.
const char kProfiledLibrary[] =
    "function y = twelve(x)\n"
    "  y = x;\n"
    "  % a comment\n"
    "\n"
    "  y = y + 1;\r\n"
    "  y = y + 2;\r"
    "  y = y + 3;\n"
    "  // another comment\n"
    "  y = y + 4;\n"
    "  y = y + 5;\n"
    "  y = y + 6;\n"
    "  y = y + 7;\n"
    "function z = other(x)\n"
    "  z = x;\n";

class ProfilerTest : public HookTest {
protected:
  MemoryLibrary fs;
  double chrono[3] = {0, 0, 0}; // slots: scheduling, profiler, tic

  void SetUp() override {
    addErrorTable();
    addTable({hookRecord("+readlib", KRNHookFunction(readMemoryLibrary), &fs)});
    fs.files["plib.krl"] = kProfiledLibrary;
    // KRN_StartProfiler refuses with KRNErrInitialization while debugging info is off;
    // RefusalsLeaveNothingProfiled turns it off after compiling to show this.
    KRN_DebuggingInfo(ctx, 1);
    // The slot size of 8 bytes fits one double per slot.
    KRN_InstallChronoFunction(ctx, ProfilerClock::read, chrono, 8);
    const std::string use = "use plib";
    ASSERT_EQ(KRN_ResolveLibraries(ctx, 0, use.data(), static_cast<int32_t>(use.size()), 1, 0, 0), 0);
  }

  int32_t function(const char *name) {
    return KRNGetFunctionOrMethodIndex(ctx, name, static_cast<int32_t>(std::strlen(name)), 0);
  }

  double lineTime(int32_t k) {
    double t = 0;
    std::memcpy(&t, KRNHeapBlockData(ctx, ctx->profilerTimeBlock) + k, 8);
    return t;
  }

  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    // A null text gives an empty string, so the comparisons never build a string from null.
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }
};

TEST_F(ProfilerTest, AFunctionGetsOneTimeSlotPerLineUpToTheNextFunction) {
  ASSERT_EQ(KRN_StartProfiler(ctx, "twelve", -1), 0);
  EXPECT_EQ(ctx->profiledFunction, function("twelve"));
  EXPECT_EQ(ctx->profilerLineCount, 12);
  EXPECT_EQ(ctx->profilerFirstLine, 1);
  EXPECT_EQ(ctx->profilerRunning, 1);
  EXPECT_EQ(ctx->profilerLine, -1);
  EXPECT_EQ(KRNHeapBlockUnits(ctx, ctx->profilerTimeBlock), 12u);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(lineTime(k), 0.0);
  ASSERT_EQ(KRN_StartProfiler(ctx, "other", 5), 0);
  EXPECT_EQ(ctx->profilerLineCount, 2) << "the last function runs to the end of the file";
  EXPECT_EQ(ctx->profilerFirstLine, 13);
}

TEST_F(ProfilerTest, LineMarkersAddTheTimeOfTheLineBeforeThem) {
  ASSERT_EQ(KRN_StartProfiler(ctx, "twelve", -1), 0);
  const int32_t f = function("twelve");
  ProfilerClock::now = 10;
  KRNProfilerLine(ctx, f, 2); // nothing timed yet: the clock restarts
  EXPECT_EQ(ctx->profilerLine, 1);
  ProfilerClock::now = 10.5;
  KRNProfilerLine(ctx, f, 5);
  EXPECT_EQ(lineTime(1), 0.5);
  KRNProfilerLine(ctx, function("other"), 14); // another function's lines are not timed
  EXPECT_EQ(ctx->profilerLine, 4);
  ProfilerClock::now = 10.75;
  // Closing adds 10.75 - 10.5 = 0.25 to slot 4 and leaves no line open.
  KRNProfilerCloseLine(ctx, f);
  EXPECT_EQ(lineTime(4), 0.25);
  EXPECT_EQ(ctx->profilerLine, -1);
  ProfilerClock::now = 20;
  KRNProfilerLine(ctx, f, 40); // beyond the block: the line is not timed
  ProfilerClock::now = 21;
  KRNProfilerLine(ctx, f, 2);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(lineTime(k), k == 1 ? 0.5 : k == 4 ? 0.25 : 0.0) << k;
  ctx->profilerRunning = 0; // paused: times stay
  ProfilerClock::now = 30;
  KRNProfilerLine(ctx, f, 3);
  EXPECT_EQ(lineTime(1), 0.5);
  // The profiler reads its own slot of the chrono data, leaving slot 0 unchanged.
  EXPECT_EQ(chrono[0], 0.0) << "the scheduling slot is not the profiler's";
}

TEST_F(ProfilerTest, StartingAgainProfilesOnlyTheNewFunctionAndFreesTheOldBlock) {
  ASSERT_EQ(KRN_StartProfiler(ctx, "twelve", -1), 0);
  const int32_t first = ctx->profilerTimeBlock;
  ASSERT_EQ(KRN_StartProfiler(ctx, "other", -1), 0);
  EXPECT_EQ(ctx->profiledFunction, function("other"));
  // The earlier block is freed as soon as another function is profiled.
  EXPECT_FALSE(KRNIsHeapBlock(ctx, first));
  KRN_StopProfiler(ctx);
  EXPECT_EQ(ctx->profiledFunction, -1);
  EXPECT_EQ(ctx->profilerTimeBlock, -1);
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
  // A second stop with nothing running changes nothing and does not fail.
  KRN_StopProfiler(ctx); // nothing running: only the function is cleared
  EXPECT_EQ(ctx->profiledFunction, -1);
}

TEST_F(ProfilerTest, RefusalsLeaveNothingProfiled) {
  EXPECT_EQ(KRN_StartProfiler(ctx, "nosuch", -1), KRNErrUndefinedFunction);
  // The refused name appears in the error text.
  EXPECT_EQ(message(), "Undefined function 'nosuch'");
  EXPECT_EQ(ctx->profilerTimeBlock, -1);
  KRN_DebuggingInfo(ctx, 0);
  EXPECT_EQ(KRN_StartProfiler(ctx, "twelve", -1), KRNErrInitialization);
  KRN_DebuggingInfo(ctx, 1);
  // Without a clock, starting is refused just as without debugging info.
  KRN_InstallChronoFunction(ctx, nullptr, nullptr, 0);
  EXPECT_EQ(KRN_StartProfiler(ctx, "twelve", -1), KRNErrInitialization);
  EXPECT_EQ(ctx->profiledFunction, -1);
}

} // namespace
