// The functions that call user code, abandoned at any point: an error raised inside the user
// function, or a cancel while it runs, ends the call with that error and leaves the stacks as
// they were; the next command works.
#include <gtest/gtest.h>

#include <string>

#include "tests/numerics/calculus_fixture.h"

namespace {

class AbandonTest : public CalculusTest {
protected:
  void SetUp() override {
    CalculusTest::SetUp();
    ASSERT_EQ(run("function y = failing(varargin)\n error('test:failing', 'failing inside');"), 0)
        << log.text;
    ASSERT_EQ(run("function y = later(x, varargin)\n global n\n n = n + 1;\n if n > 5, error('late'); end\n y = sum(x(:)) ^ 2 - 1;"),
              0)
        << log.text;
  }
};

// Each function with a user function that fails at once and, when it calls it several times,
// one that fails at the sixth call.
struct Call {
  const char *pattern;
  bool manyCalls;
};
const Call kCalls[] = {
    {"quad(@%s, 0, 1)", true},
    {"fzero(@%s, 0.5)", true},
    {"fminbnd(@%s, [0 1])", true},
    {"fminsearch(@%s, [1 2])", true},
    {"apply(@%s, {1})", false},
    {"map(@%s, {1, 2, 3, 4, 5, 6, 7})", true},
    {"cellfun(@%s, {1, 2, 3, 4, 5, 6, 7})", true},
    {"fevalx(@%s, [1 2], [3; 4])", false},
    {"quad(@(t) quad(@%s, 0, t), 0, 1)", true},
    {"ode45(@(t, y) %s(y), [0 1], 1)", true},
    {"ode23(@(t, y) %s(y), [0 1], [1; 2])", true},
    {"ode45(@(t, y) %s(y), [0 1], 1, odeset('EventTime', 0.5))", true},
    {"ode45(@(t, y) -y, [0 1], 1, odeset('OutputFcn', @(t, y) %s(y) > 1e9))", true},
    {"ode23(@(t, y) quad(@%s, 0, t), [0 1], 0)", true},
};

std::string with(const char *pattern, const char *fn) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, fn);
  return text;
}

TEST_F(AbandonTest, AnErrorInsideTheUserFunctionLeavesNothingBehind) {
  for (const Call &c : kCalls) {
    for (const char *fn : {"failing", "later"}) {
      if (!c.manyCalls && std::string(fn) == "later") continue;
      const char *pattern = c.pattern;
      const std::string call = "r = " + with(pattern, fn);
      // The first run of a command line may give the base workspace slots for its names.
      ASSERT_EQ(run("global n\n n = 0;"), 0) << log.text;
      EXPECT_NE(run(call), 0) << call;
      ASSERT_EQ(run("global n\n n = 0;"), 0) << log.text;
      const Stacks before = stacks();
      EXPECT_NE(run(call), 0) << call;
      EXPECT_TRUE(stacks() == before) << call;
      EXPECT_EQ(output("z = 1 + 1"), "z =\n         2\n") << call;
    }
  }
}

TEST_F(AbandonTest, ACancelAnywhereInsideEndsTheCallCleanly) {
  ASSERT_EQ(run("function y = slow(x, varargin)\n y = sum(x(:) .^ 2) - 0.25;"), 0) << log.text;
  cancel = {};
  ASSERT_EQ(run("z = 1 + 1"), 0);
  cancel = {};
  ASSERT_EQ(run("z = 1 + 1"), 0);
  const int32_t outside = cancel.calls; // the polls of a command without calls of user code
  for (const Call &c : kCalls) {
    const std::string call = "r = " + with(c.pattern, "slow");
    ASSERT_EQ(run(call), 0) << call << " " << log.text;
    cancel = {};
    ASSERT_EQ(run(call), 0) << call << " " << log.text;
    const int32_t polls = cancel.calls;
    ASSERT_GT(polls, outside) << call;
    cancel = {0, outside}; // the first cancelled run may make the base workspace's error record
    EXPECT_EQ(run(call), KRNErrHalted) << call;
    for (int32_t at : {outside, (outside + polls) / 2, polls - 1}) {
      const Stacks before = stacks();
      cancel = {0, at};
      EXPECT_EQ(run(call), KRNErrHalted) << call << " cancelled at poll " << at;
      EXPECT_TRUE(stacks() == before) << call << " cancelled at poll " << at;
      cancel = {};
      EXPECT_EQ(output("z = 1 + 1"), "z =\n         2\n") << call;
    }
  }
}

} // namespace
