// Notifications: the queue's capacity and order, the references handed to posters (with and
// without the host's callback), the function-call buffer and its size.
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

// Does nothing and returns 0. It serves only as a distinct function pointer that the queue entries
// are compared against.
int32_t nativeEntry(KRNContext *, void *) { return 0; }

// Reads the context pointer stored at the instance address. A test can therefore redirect or blank
// the lookup by changing that variable after the reference is made.
KRNContext *hostLookup(void *instance) { return *static_cast<KRNContext **>(instance); }

class NotificationTest : public HookTest {};

TEST_F(NotificationTest, TheQueueHoldsSixteenEntriesAndDropsTheRest) {
  KRNNotificationRef ref{};
  // Without a host callback, the reference carries no lookup function and holds the context itself
  // as its instance.
  KRN_GetNotificationRef(ctx, &ref);
  EXPECT_EQ(ref.getKRNPtr, nullptr);
  EXPECT_EQ(ref.instance, ctx);
  EXPECT_EQ(ref.post, &KRNPostNotification);
  EXPECT_EQ(ref.postFun, &KRNPostKRNFunNotification);
  int words[17];
  // Each of the first sixteen posts returns 1. Each entry gets its own pointer into words so the
  // order can be checked below.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(ref.post(ref, nativeEntry, &words[k]), 1) << k;
  EXPECT_EQ(ref.post(ref, nativeEntry, &words[16]), 0) << "the seventeenth is dropped";
  // This call also returns 0 and adds nothing; the count below stays at sixteen.
  EXPECT_EQ(ref.postFun(ref, nullptr), 0);
  ASSERT_EQ(ctx->notificationCount, 16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(ctx->notifications[k].a, reinterpret_cast<void *>(nativeEntry));
    EXPECT_EQ(ctx->notifications[k].b, &words[k]) << "oldest first";
  }
}

TEST_F(NotificationTest, TheHostsCallbackFindsTheContextWhereverTheBlockIs) {
  KRNContext *current = ctx;
  // With the callback set, the reference stores the callback and the address of current instead of
  // ctx, so a post finds the context through the lookup.
  KRN_SetGetKRNPtrCB(ctx, hostLookup, &current);
  KRNNotificationRef ref{};
  KRN_GetNotificationRef(ctx, &ref);
  EXPECT_EQ(ref.getKRNPtr, &hostLookup);
  EXPECT_EQ(ref.instance, &current);
  int word = 0;
  EXPECT_EQ(KRNPostNotification(ref, nativeEntry, &word), 1);
  EXPECT_EQ(ctx->notificationCount, 1);
  // Pointing the instance at a null context makes the lookup return nullptr, which the post
  // reports as 0 without touching the queue.
  KRNContext *none = nullptr;
  ref.instance = &none;
  EXPECT_EQ(KRNPostNotification(ref, nativeEntry, &word), 0) << "no context, nothing posted";
  EXPECT_EQ(ctx->notificationCount, 1);
}

TEST_F(NotificationTest, AFunctionCallBufferHoldsTheCountTheFunctionAndTheArguments) {
  const uint8_t name[] = "plus";
  // After these pushes the stack holds, top first: depth 0 the 1x2 matrix, depth 1 the real 1.0,
  // depth 2 the string naming the function.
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
  // The size in bytes is 32 times the sum of one and the three object sizes.
  EXPECT_EQ(size, static_cast<int32_t>(32 * (1 + w0 + w1 + w2)));
  // The buffer holds one double per 8 bytes and is prefilled with -1.0, so buffer[0] equal to 2.0
  // shows the count word was written.
  std::vector<double> buffer(static_cast<size_t>(size) / 8, -1.0);
  KRNNotificationRef ref{};
  ASSERT_EQ(KRN_GetNotificationFun(ctx, 2, 2, &ref, buffer.data()), 0);
  EXPECT_EQ(ref.instance, ctx);
  EXPECT_EQ(ctx->descTop, top) << "the values stay on the stack";
  EXPECT_EQ(buffer[0], 2.0);
  // Pushed back in buffer order they are the function, then the arguments deepest first.
  KRN_RemoveObjects(ctx, 0, 3);
  const double *p = buffer.data() + 1;
  // Each object is pushed from p. p then advances by the size just reported for that object,
  // counted in doubles, to reach the next serialised object.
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
  // With a single value on the stack, a depth or count reaching past it, or a negative depth,
  // gives KRNErrIllegal.
  EXPECT_EQ(KRN_GetNotificationSize(ctx, 1, 0, &size), KRNErrIllegal);
  EXPECT_EQ(KRN_GetNotificationSize(ctx, 0, 2, &size), KRNErrIllegal);
  EXPECT_EQ(KRN_GetNotificationSize(ctx, -1, 0, &size), KRNErrIllegal);
  EXPECT_EQ(KRN_GetNotificationSize(ctx, 0, 0, &size), 0);
  // 32 times one plus an object size of 4 for the real scalar.
  EXPECT_EQ(size, 32 * (1 + 4));
}

} // namespace
