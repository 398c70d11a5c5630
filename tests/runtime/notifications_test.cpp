// Notifications and profiler data: the queue's capacity and order, the references handed to
// posters (with and without the host's callback), the function-call buffer and its size, and
// the profiler's time block (start, line counting, line accounting, stop).
#include <map>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/notifications.h"
#include "tests/runtime/hook_fixture.h"
#include "vm/vm.h"

namespace {

int32_t nativeEntry(KRNContext *, void *) { return 0; }

KRNContext *hostLookup(void *instance) { return *static_cast<KRNContext **>(instance); }

class NotificationTest : public HookTest {};

TEST_F(NotificationTest, TheQueueHoldsSixteenEntriesAndDropsTheRest) {
  KRNNotificationRef ref{};
  KRN_GetNotificationRef(ctx, &ref);
  EXPECT_EQ(ref.getKRNPtr, nullptr);
  EXPECT_EQ(ref.instance, ctx);
  EXPECT_EQ(ref.post, &KRNPostNotification);
  EXPECT_EQ(ref.postFun, &KRNPostKRNFunNotification);
  int words[17];
  for (int k = 0; k < 16; ++k) EXPECT_EQ(ref.post(ref, nativeEntry, &words[k]), 1) << k;
  EXPECT_EQ(ref.post(ref, nativeEntry, &words[16]), 0) << "the seventeenth is dropped";
  EXPECT_EQ(ref.postFun(ref, nullptr), 0);
  ASSERT_EQ(ctx->notificationCount, 16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(ctx->notifications[k].a, reinterpret_cast<void *>(nativeEntry));
    EXPECT_EQ(ctx->notifications[k].b, &words[k]) << "oldest first";
  }
}

TEST_F(NotificationTest, TheHostsCallbackFindsTheContextWhereverTheBlockIs) {
  KRNContext *current = ctx;
  KRN_SetGetKRNPtrCB(ctx, hostLookup, &current);
  KRNNotificationRef ref{};
  KRN_GetNotificationRef(ctx, &ref);
  EXPECT_EQ(ref.getKRNPtr, &hostLookup);
  EXPECT_EQ(ref.instance, &current);
  int word = 0;
  EXPECT_EQ(KRNPostNotification(ref, nativeEntry, &word), 1);
  EXPECT_EQ(ctx->notificationCount, 1);
  KRNContext *none = nullptr;
  ref.instance = &none;
  EXPECT_EQ(KRNPostNotification(ref, nativeEntry, &word), 0) << "no context, nothing posted";
  EXPECT_EQ(ctx->notificationCount, 1);
}

TEST_F(NotificationTest, AFunctionCallBufferHoldsTheCountTheFunctionAndTheArguments) {
  const uint8_t name[] = "plus";
  ASSERT_EQ(KRN_PushString(ctx, 4, name), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 1.0), 0);
  pushMatrix(ctx, 1, 2, {2.0, 3.0});
  const uint32_t top = ctx->descTop;
  int32_t size = 0;
  ASSERT_EQ(KRN_GetNotificationSize(ctx, 2, 2, &size), 0);
  // Serialised: 3 header words plus data units each; the count word besides.
  uint32_t w0 = 0, w1 = 0, w2 = 0;
  KRN_GetStackObjectSize(ctx, 2, &w0);
  KRN_GetStackObjectSize(ctx, 1, &w1);
  KRN_GetStackObjectSize(ctx, 0, &w2);
  EXPECT_EQ(size, static_cast<int32_t>(32 * (1 + w0 + w1 + w2)));
  std::vector<double> buffer(static_cast<size_t>(size) / 8, -1.0);
  KRNNotificationRef ref{};
  ASSERT_EQ(KRN_GetNotificationFun(ctx, 2, 2, &ref, buffer.data()), 0);
  EXPECT_EQ(ref.instance, ctx);
  EXPECT_EQ(ctx->descTop, top) << "the values stay on the stack";
  EXPECT_EQ(buffer[0], 2.0);
  // Pushed back in buffer order they are the function, then the arguments deepest first.
  KRN_RemoveObjects(ctx, 0, 3);
  const double *p = buffer.data() + 1;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(KRN_PushObject(ctx, p), 0);
    uint32_t w = 0;
    KRN_GetStackObjectSize(ctx, 0, &w);
    p += w;
  }
  EXPECT_EQ(stringAt(ctx, 2), "plus");
  double x = 0;
  ASSERT_EQ(KRN_GetReal(ctx, 1, &x), 0);
  EXPECT_EQ(x, 1.0);
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, &im), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(re[1], 3.0);
}

TEST_F(NotificationTest, DepthsBeyondTheStackAreRefused) {
  ASSERT_EQ(KRN_PushReal(ctx, 1.0), 0);
  int32_t size = 0;
  EXPECT_EQ(KRN_GetNotificationSize(ctx, 1, 0, &size), KRNErrIllegal);
  EXPECT_EQ(KRN_GetNotificationSize(ctx, 0, 2, &size), KRNErrIllegal);
  EXPECT_EQ(KRN_GetNotificationSize(ctx, -1, 0, &size), KRNErrIllegal);
  EXPECT_EQ(KRN_GetNotificationSize(ctx, 0, 0, &size), 0);
  EXPECT_EQ(size, 32 * (1 + 4));
}

// ---- The profiler -------------------------------------------------------------------------------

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
    KRN_DebuggingInfo(ctx, 1);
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
  EXPECT_EQ(chrono[0], 0.0) << "the scheduling slot is not the profiler's";
}

TEST_F(ProfilerTest, StartingAgainProfilesOnlyTheNewFunctionAndFreesTheOldBlock) {
  ASSERT_EQ(KRN_StartProfiler(ctx, "twelve", -1), 0);
  const int32_t first = ctx->profilerTimeBlock;
  ASSERT_EQ(KRN_StartProfiler(ctx, "other", -1), 0);
  EXPECT_EQ(ctx->profiledFunction, function("other"));
  EXPECT_FALSE(KRNIsHeapBlock(ctx, first));
  KRN_StopProfiler(ctx);
  EXPECT_EQ(ctx->profiledFunction, -1);
  EXPECT_EQ(ctx->profilerTimeBlock, -1);
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
  KRN_StopProfiler(ctx); // nothing running: only the function is cleared
  EXPECT_EQ(ctx->profiledFunction, -1);
}

TEST_F(ProfilerTest, RefusalsLeaveNothingProfiled) {
  EXPECT_EQ(KRN_StartProfiler(ctx, "nosuch", -1), KRNErrUndefinedFunction);
  EXPECT_EQ(message(), "Undefined function 'nosuch'");
  EXPECT_EQ(ctx->profilerTimeBlock, -1);
  KRN_DebuggingInfo(ctx, 0);
  EXPECT_EQ(KRN_StartProfiler(ctx, "twelve", -1), KRNErrInitialization);
  KRN_DebuggingInfo(ctx, 1);
  KRN_InstallChronoFunction(ctx, nullptr, nullptr, 0);
  EXPECT_EQ(KRN_StartProfiler(ctx, "twelve", -1), KRNErrInitialization);
  EXPECT_EQ(ctx->profiledFunction, -1);
}

} // namespace
