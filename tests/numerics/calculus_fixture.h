// Test fixture of the calculus functions: a machine with the numerical library's tables
// registered, command lines run as the command host runs them, and a cancel poll that answers
// "cancelled" from its n-th call on.
#pragma once

#include "numerics/numerics.h"
#include "tests/builtins/extension_fixture.h"

class CalculusTest : public ExtensionTest {
protected:
  // Polls of the host's cancel callback so far, and the poll from which it cancels (0: never).
  struct CancelPoll {
    int32_t calls = 0;
    int32_t cancelFrom = 0;
  } cancel;

  void SetUp() override {
    ExtensionTest::SetUp();
    ASSERT_EQ(NumRegisterFunctionTables(ctx), 0);
    KRN_SetAbortFunction(
        ctx,
        [](void *arg) -> int32_t {
          auto *poll = static_cast<CancelPoll *>(arg);
          ++poll->calls;
          return poll->cancelFrom > 0 && poll->calls >= poll->cancelFrom ? 1 : 0;
        },
        &cancel);
  }

  // The stacks as they stand between command lines.
  struct Stacks {
    uint32_t desc, data;
    int32_t frame;
    bool operator==(const Stacks &) const = default;
  };
  Stacks stacks() const { return {ctx->descTop, ctx->dataTop, ctx->currentFrame}; }
};
