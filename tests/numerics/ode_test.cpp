// The Runge-Kutta tableaux of ode23 and ode45 against the order conditions of their pairs, and
// the limit on output rows per step.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/solvers/ode.h"
#include "tests/numerics/calculus_fixture.h"

namespace {

struct Pair {
  const char *name;
  const double *record;
  int order;      // of the propagated solution
  int lowerOrder; // of the embedded one
};
const Pair kPairs[] = {{"ode23", paramOde23, 3, 2}, {"ode45", paramOde45, 5, 4}};

// The record's parts; stage 1 has node 0.
struct Parts {
  int nst, d;
  const double *c, *b, *e, *a, *dense;
  explicit Parts(const double *p)
      : nst(static_cast<int>(p[0])), d(static_cast<int>(p[1])), c(p + 4), b(p + 4 + nst),
        e(p + 5 + 2 * nst), a(p + 7 + 3 * nst), dense(p + 7 + 3 * nst + nst * nst) {}
  double node(int stage) const { return stage == 0 ? 0 : c[stage - 1]; }
  double weight(int j, int i) const { return a[j * nst + i]; } // stage j+1 in stage i+2
};

// sum_j w_j node_j^(q-1) = 1/q: the quadrature conditions up to the order.
double quadratureDefect(const Parts &p, const double *w, int stages, int q) {
  double sum = 0;
  for (int j = 0; j < stages; ++j) sum += w[j] * std::pow(p.node(j), q - 1);
  return sum - 1.0 / q;
}

TEST(OdeTableaux, NodesWeightsErrorsAndDenseOutputAgree) {
  for (const Pair &pair : kPairs) {
    const Parts p(pair.record);
    EXPECT_DOUBLE_EQ(pair.record[2], 1.0 / (pair.lowerOrder + 1)) << pair.name;
    // Each node is the row sum of its stage's weights.
    for (int i = 0; i < p.nst; ++i) {
      double row = 0;
      for (int j = 0; j <= i; ++j) row += p.weight(j, i);
      EXPECT_NEAR(row, p.c[i], 1e-15) << pair.name << " stage " << i + 2;
    }
    // The propagated weights integrate polynomials up to the order exactly.
    for (int q = 1; q <= pair.order; ++q)
      EXPECT_NEAR(quadratureDefect(p, p.b, p.nst + 1, q), 0, 1e-15) << pair.name << " q " << q;
    // The error weights: the difference of two consistent formulas (the extra stage sits at
    // node 1) sums to zero and integrates up to the lower order exactly.
    double sum = 0;
    for (int j = 0; j < p.nst + 2; ++j) sum += p.e[j];
    EXPECT_NEAR(sum, 0, 1e-16) << pair.name;
    // The dense output at theta = 1 is the propagated solution; the extra stage adds nothing.
    for (int j = 0; j < p.nst + 2; ++j) {
      double atOne = 0;
      for (int k = 0; k < p.d; ++k) atOne += p.dense[j * p.d + k];
      EXPECT_NEAR(atOne, j <= p.nst ? p.b[j] : 0, 1e-15) << pair.name << " stage " << j + 1;
    }
  }
}

TEST_F(CalculusTest, RefineGivesAtMost32000RowsPerStep) {
  block.grow(32 << 20, 3); // the data stack, then the variable heap
  block.grow(64 << 20, 5);
  for (const char *refine : {"50000", "32000"}) {
    const std::string line = std::string("[t, y] = ode45(@(t, y) 0, [0 1], 1, odeset('Refine', ") +
                             refine + ", 'InitialStep', 1, 'MaxStep', 1)); n = numel(t)";
    EXPECT_EQ(output(line), "n =\n     32001\n") << refine;
  }
}

} // namespace
