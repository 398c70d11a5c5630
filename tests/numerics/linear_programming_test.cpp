// linprog from the language: optimal points checked against the constraints and the optimal
// value (known by hand or by enumerating the vertices), the phase-1 start, bounds of every kind,
// infeasible and unbounded problems, the mended redundant constraint after phase 1 and the
// unperturbed solution of a degenerate problem, the size errors, NaN and infinite arguments.
#include "tests/numerics/numerics_fixture.h"

namespace {

const double kInf = HUGE_VAL;

class LinearProgrammingTest : public NumericsTest {};

void expectNear(const std::vector<double> &got, const std::vector<double> &want, double tol, const char *what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " " << i;
}

TEST_F(LinearProgrammingTest, OptimalPoints) {
  expectNear(values("linprog([-1, -1], [1, 2; 3, 1], [4; 6], [0; 0])"), {1.6, 1.2}, 1e-12, "two constraints");
  const std::vector<double> x = values("linprog([1, 1], [-1, -1], -2, [0; 0])"); // needs phase 1
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0] + x[1], 2, 1e-12);
  EXPECT_GE(x[0], 0);
  EXPECT_GE(x[1], 0);
  // Upper bounds only: maximise x1 + 2 x2 with x <= [3; 1], x free below, x1 + x2 <= 3.
  expectNear(values("linprog([-1, -2], [1, 1], 3, [], [3; 1])"), {2, 1}, 1e-12, "upper bounds");
  // Both bounds, shifted away from zero.
  expectNear(values("linprog([1, -1], [1, 1], 10, [2; -5], [4; 3])"), {2, 3}, 1e-12, "box");
  // Bounds shorter than x: the second variable is free but held by a constraint.
  expectNear(values("linprog([1, -1], [-1, 1], 1, [0])"), {0, 1}, 1e-12, "short bound");
  // A classic: maximise 3a + 5b with a <= 4, 2b <= 12, 3a + 2b <= 18 gives (2, 6).
  expectNear(values("linprog([-3, -5], [1 0; 0 2; 3 2], [4; 12; 18], [0; 0])"), {2, 6}, 1e-12, "classic");
  EXPECT_EQ(values("size(linprog([1 2 3], [1 1 1], 1, [0; 0; 0]))"), (std::vector<double>{3, 1}));
  // No constraint rows: the bounds alone.
  expectNear(values("linprog([1, -1], [], [], [-2; 0], [5; 7])"), {-2, 7}, 1e-12, "bounds alone");
}

TEST_F(LinearProgrammingTest, InfeasibleAndUnbounded) {
  const std::vector<double> infeasible = values("linprog([1, 0], [-1, 0], -1, [0; 0], [0.5; 10])");
  ASSERT_EQ(infeasible.size(), 2u);
  EXPECT_TRUE(std::isnan(infeasible[0]) && std::isnan(infeasible[1]));
  EXPECT_EQ(values("linprog([-1, 0], [0, 1], 1, [0; 0])"), (std::vector<double>{kInf, kInf}));
  EXPECT_EQ(values("linprog([1, 1], [1, 1], 4)"), (std::vector<double>{kInf, kInf})); // all free
  EXPECT_EQ(values("linprog([0, 1], [1, 1], 4, [], [1; 1])"), (std::vector<double>{-kInf, -kInf}));
}

TEST_F(LinearProgrammingTest, RedundantConstraintAfterPhaseOne) {
  // x1 + x2 >= 2 twice: one artificial variable stays basic at zero with no pivot left in its
  // row; the basis must stay finite and the optimum is x1 + x2 = 2 at the cheaper variable.
  expectNear(values("linprog([1, 2], [-1, -1; -1, -1], [-2; -2], [0; 0])"), {2, 0}, 1e-12, "duplicate row");
  expectNear(values("linprog([1, 2], [-1, -1; -2, -2], [-2; -4], [0; 0])"), {2, 0}, 1e-12, "scaled row");
  expectNear(values("linprog([2, 1], [-1, -1; -1, -1; 1, 0], [-2; -2; 5], [0; 0])"), {0, 2}, 1e-12, "mixed");
  // An equality written as two inequalities, with a redundant third.
  expectNear(values("linprog([-1, 0], [1, 1; -1, -1; -2, -2], [3; -3; -6], [0; 0])"), {3, 0}, 1e-12, "equality");
}

TEST_F(LinearProgrammingTest, DegenerateProblemsReportTheUnperturbedPoint) {
  // Beale's example cycles under the largest-reduced-cost rule, so the right-hand side gets
  // perturbed; the reported optimum (1, 0, 1, 0) must not carry the perturbation.
  expectNear(values("linprog([-0.75, 20, -0.5, 6], [0.25 -8 -1 9; 0.5 -12 -0.5 3; 0 0 1 0], [0; 0; 1], "
                    "[0; 0; 0; 0])"),
             {1, 0, 1, 0}, 1e-14, "Beale");
  // Many constraints through the optimum (1, 1).
  expectNear(values("A = [1 0; 0 1; 1 1; 2 1; 1 2; 3 1; 1 3; 4 1; 1 4; 5 1; 1 5]; "
                    "linprog([-1, -1], A, A*[1; 1], [0; 0])"),
             {1, 1}, 1e-13, "many through one vertex");
}

TEST_F(LinearProgrammingTest, SizeAndTypeErrors) {
  EXPECT_EQ(status("linprog([1; 1], [1 1], 4)"), KRNErrIncompatibleSize); // c a column
  EXPECT_EQ(status("linprog([1 1 1], [1 1], 4)"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("linprog([1 1], [1 1], [4; 4])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("linprog([1 1], [1 1], [4 4])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("linprog([1 1], [1 1], 4, [0 0])"), KRNErrIncompatibleSize); // a row of bounds
  EXPECT_EQ(status("linprog([1 1], [1 1], 4, [0; 0; 0])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("linprog([1 1], {1}, 4)"), KRNErrWrongArgTypes);
}

// A NaN anywhere is no coefficient and no bound: "Bad argument", not an answer made up of it.
// The same problem without it is solved, also right after the refusal.
TEST_F(LinearProgrammingTest, NaNArgumentsAreRefused) {
  const char *const calls[] = {
      "linprog([NaN 1], [1 1], 4, [0; 0])",        "linprog([1 1], [1 NaN], 4, [0; 0])",
      "linprog([1 1], [1 1], NaN, [0; 0])",        "linprog([1 1], [1 1; 1 0], [4; NaN], [0; 0])",
      "linprog([1 1], [1 1], 4, [0; NaN])",        "linprog([1 1], [1 1], 4, [NaN])",
      "linprog([1 1], [1 1], 4, [0; 0], [NaN; 1])", "linprog([1 1], [1 1], 4, [0; 0], [1; NaN])",
      "linprog([-1 -1], [], [], [0; 0], [NaN; 1])", "linprog(NaN, [], [], 0, 1)",
  };
  for (const char *call : calls) EXPECT_EQ(status(call), KRNErrBadArg) << call;
  expectNear(values("try, linprog([NaN 1], [1 1], 4, [0; 0]); catch, end; linprog([-1, -1], [1, 2; 3, 1], [4; 6], [0; 0])"),
             {1.6, 1.2}, 1e-12, "after a refusal");
  // Infinite bounds stay "no bound".
  expectNear(values("linprog([1, -1], [1, 1], 10, [2; -Inf], [Inf; 3])"), {2, 3}, 1e-12, "infinite bounds");
}

// Infinities: a cost or coefficient is refused; a right-hand side of +Inf never binds (the
// problem is solved as without its row); -Inf there, a lower bound of +Inf or an upper bound of
// -Inf leave no x (NaN in every element, not an unbounded or a made-up answer).
TEST_F(LinearProgrammingTest, InfiniteArguments) {
  for (const char *call : {"linprog([Inf 1], [1 1], 4, [0; 0])", "linprog([1 -Inf], [1 1], 4, [0; 0])",
                           "linprog([-1 1], [Inf 1], 4, [0; 0])", "linprog([1 1], [1 -Inf; 1 0], [4; 1])"})
    EXPECT_EQ(status(call), KRNErrBadArg) << call;
  expectNear(values("linprog([-1, -1], [1 1; 1 -1], [4; Inf], [0; 0])"), values("linprog([-1, -1], [1 1], 4, [0; 0])"),
             1e-12, "row never binding");
  expectNear(values("linprog([-3, -5], [1 0; 9 9; 0 2; 3 2], [4; Inf; 12; 18], [0; 0])"), {2, 6}, 1e-12, "classic");
  expectNear(values("linprog([1, 1], [1 1], Inf, [0; 0])"), {0, 0}, 1e-12, "only row never binding");
  for (const char *call : {"linprog([-1 -1], [1 1; -1 1], [4; -Inf], [0; 0])", "linprog([-1 -1], [1 1; -1 1], [4; -Inf])",
                           "linprog([1 1], [1 1], 4, [], [-Inf; 1])", "linprog([1 1], [1 1], 4, [0; 0], [-Inf; 5])",
                           "linprog([-1 -1], [1 1], 4, [Inf; 0])", "linprog([1 1], [1 1], 4, [Inf; 0], [Inf; 1])"}) {
    const std::vector<double> x = values(call);
    ASSERT_EQ(x.size(), 2u) << call;
    EXPECT_TRUE(std::isnan(x[0]) && std::isnan(x[1])) << call;
  }
}

} // namespace
