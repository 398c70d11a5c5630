// Polynomial and signal built-ins: conv, conv2, deconv, filter and addpol: shapes, classes,
// fused accumulation where the sums are fused, states, dimensions, errors and user abort.
#include <cmath>
#include <functional>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Adds no members; each test works on the ctx stack and the block it inherits from EngineTest.
class PolynomialsTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;
using Body = std::function<int32_t(KRNContext *)>;

// One table row. push places the operands, body calls one built-in, and rc is the return code
// expected from it. The results are checked only when rc is 0, and below decides whether one or
// two values must then remain on the stack.
struct Case {
  const char *name;
  Push push;
  Body body;
  int32_t rc;
  const char *top;   // the value on top, described
  const char *below; // the value below it ("" when only one result remains)
};

// A failed ASSERT inside this helper returns only from the helper, so the calling case goes on
// with one value fewer on the stack.
void pushEmpty(KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); }
// Pushes a real m-by-n double of ones; the null imaginary pointer keeps it real. conv2 of two 2x2
// blocks of ones gives the 3x3 tent [1 2 1 2 4 2 1 2 1], because each output element counts the
// cells that overlap.
void pushOnes(KRNContext *c, int m, int n) {
  double *re = nullptr;
  ASSERT_EQ(KRN_PushMatrix(c, m, n, &re, nullptr), 0);
  for (int i = 0; i < m * n; ++i) re[i] = 1;
}

// Each factory binds its count into a Body, so a table row can call the built-in later on its own
// stack. deconv takes nargout, filter takes both counts, and addpol takes none.
Body conv(int32_t nargin) { return [nargin](KRNContext *c) { return MS_conv(c, nargin); }; }
Body conv2(int32_t nargin) { return [nargin](KRNContext *c) { return MS_conv2(c, nargin); }; }
Body deconv(int32_t nargout) { return [nargout](KRNContext *c) { return MS_deconv(c, nargout); }; }
Body filter(int32_t nargin, int32_t nargout) {
  return [=](KRNContext *c) { return MS_filter(c, nargin, nargout); };
}
Body addpol() { return [](KRNContext *c) { return MS_addpol(c); }; }

// Worked: conv of [1 2] and [1 3] multiplies (x+2)(x+3) into [1 5 6]. Along dim 1 each row operand
// is a run of 1-element columns, so the result is the products [1 6]. deconv of [1 5 6] by [1 2]
// leaves quotient [1 3] on top and remainder 0 below. filter with a = [1 -0.5] on ones gives 1,
// 1.5, 1.75. With a = 2, b = [2 4] is halved to [1 2], so [1 2 3] filters to [1 4 7], and b = [1
// 1] leaves final state 3.
const Case kCases[] = {
    // conv
    {"rows", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {1, 3}); }, conv(2), 0, "double 1x3 [1 5 6]", ""},
    {"columns of a matrix by a column", [](KRNContext *c) { pushCounting(c, {2, 2}); pushMatrix(c, 2, 1, {1, 1}); },
     conv(2), 0, "double 3x2 [1 2 4 6 3 4]", ""},
    {"row operands along dim 1", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {1, 3}); pushReal(c, 1); },
     conv(3), 0, "double 1x2 [1 6]", ""},
    {"rows of a matrix along dim 2", [](KRNContext *c) { pushCounting(c, {2, 2}); pushRow(c, {1, 1}); pushReal(c, 2); },
     conv(3), 0, "double 2x3 [1 3 2 3 7 4]", ""},
    {"mismatched columns", [](KRNContext *c) { pushCounting(c, {2, 3}); pushCounting(c, {2, 2}); }, conv(2), 20, "", ""},
    {"dimension 3", [](KRNContext *c) { pushRow(c, {1}); pushRow(c, {1}); pushReal(c, 3); }, conv(3), 34, "", ""},
    {"fractional dimension", [](KRNContext *c) { pushRow(c, {1}); pushRow(c, {1}); pushReal(c, 1.5); }, conv(3), 102,
     "", ""},
    {"empty operand", [](KRNContext *c) { pushEmpty(c); pushRow(c, {1, 2}); }, conv(2), 0, "double 0x0 []", ""},
    {"both complex", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 0}, {0, 1}); pushMatrix(c, 1, 2, {1, 0}, {0, -1}); },
     conv(2), 0, "double 1x3 [1+0i 0+0i 1+0i]", ""},
    {"one complex", [](KRNContext *c) { pushRow(c, {1, 2}); pushMatrix(c, 1, 2, {0, 1}, {1, 0}); }, conv(2), 0,
     "double 1x3 [0+1i 1+2i 2+0i]", ""},
    {"int operand is refused", [](KRNContext *c) { pushInts<int8_t>(c, {1, 1}, false, {1}); pushRow(c, {1}); }, conv(2),
     44, "", ""},
    // conv2
    {"full", [](KRNContext *c) { pushOnes(c, 2, 2); pushOnes(c, 2, 2); }, conv2(2), 0,
     "double 3x3 [1 2 1 2 4 2 1 2 1]", ""},
    {"same with an even kernel",
     [](KRNContext *c) { pushOnes(c, 3, 3); pushOnes(c, 2, 2); pushText(c, "same"); }, conv2(3), 0,
     "double 3x3 [1 2 2 2 4 4 2 4 4]", ""},
    {"valid", [](KRNContext *c) { pushOnes(c, 3, 3); pushOnes(c, 2, 2); pushText(c, "v"); }, conv2(3), 0,
     "double 2x2 [4 4 4 4]", ""},
    {"valid of a larger kernel", [](KRNContext *c) { pushOnes(c, 2, 2); pushOnes(c, 3, 3); pushText(c, "valid"); },
     conv2(3), 0, "double 0x0 []", ""},
    {"empty shape is full", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {1, -1}); pushText(c, ""); }, conv2(3),
     0, "double 1x3 [1 1 -2]", ""},
    {"kernel flipped", [](KRNContext *c) { pushRow(c, {1, 2, 3}); pushRow(c, {1, -1}); pushText(c, "s"); }, conv2(3),
     0, "double 1x3 [1 1 1]", ""},
    {"unknown shape", [](KRNContext *c) { pushOnes(c, 2, 2); pushOnes(c, 2, 2); pushText(c, "Same"); }, conv2(3), 108,
     "", ""},
    {"empty kernel", [](KRNContext *c) { pushCounting(c, {2, 2}); pushEmpty(c); }, conv2(2), 0,
     "double 2x2 [1 2 3 4]", ""},
    {"complex image", [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}, {3, 4}); pushRow(c, {1, 1}); }, conv2(2), 0,
     "double 1x3 [1+3i 3+7i 2+4i]", ""},
    // deconv
    {"quotient and remainder", [](KRNContext *c) { pushRow(c, {1, 5, 6}); pushRow(c, {1, 2}); }, deconv(2), 0,
     "double 1x2 [1 3]", "0"},
    {"divisor longer than the dividend", [](KRNContext *c) { pushRow(c, {5, 6}); pushRow(c, {1, 2, 3, 4}); },
     deconv(2), 0, "double 0x0 []", "double 1x3 [0 5 6]"},
    {"quotient alone", [](KRNContext *c) { pushRow(c, {2, 4, 6}); pushRow(c, {2}); }, deconv(1), 0,
     "double 1x3 [1 2 3]", ""},
    {"columns stay columns", [](KRNContext *c) { pushMatrix(c, 3, 1, {1, 5, 6}); pushRow(c, {1, 3}); }, deconv(2), 0,
     "double 2x1 [1 2]", "0"},
    {"complex divisor", [](KRNContext *c) { pushRow(c, {1, 0, 1}); pushMatrix(c, 1, 2, {1, 0}, {0, 1}); }, deconv(2),
     0, "double 1x2 [1+0i 0-1i]", "double 1x1 [0+0i]"},
    {"matrix dividend", [](KRNContext *c) { pushCounting(c, {2, 2}); pushRow(c, {1}); }, deconv(1), 20, "", ""},
    {"empty divisor", [](KRNContext *c) { pushRow(c, {1, 2}); pushEmpty(c); }, deconv(1), 20, "", ""},
    {"text is refused", [](KRNContext *c) { pushText(c, "ab"); pushRow(c, {1}); }, deconv(1), 44, "", ""},
    // addpol
    {"aligned on the constant term", [](KRNContext *c) { pushRow(c, {1, 2, 3}); pushRow(c, {1, 1}); }, addpol(), 0,
     "double 1x3 [1 3 4]", ""},
    {"shorter first", [](KRNContext *c) { pushRow(c, {1, 1}); pushRow(c, {1, 2, 3}); }, addpol(), 0,
     "double 1x3 [1 3 4]", ""},
    {"empty first", [](KRNContext *c) { pushEmpty(c); pushRow(c, {1, 2}); }, addpol(), 0, "double 1x2 [1 2]", ""},
    {"complex scalar", [](KRNContext *c) { pushRow(c, {1, 2}); pushMatrix(c, 1, 1, {0}, {1}); }, addpol(), 0,
     "double 1x2 [1+0i 2+1i]", ""},
    {"rows and columns", [](KRNContext *c) { pushRow(c, {1, 2}); pushMatrix(c, 2, 1, {1, 2}); }, addpol(), 0,
     "double 2x2 [0 1 1 4]", ""},
    {"cells are refused", [](KRNContext *c) { pushCells(c, {1, 1}, {1}); pushRow(c, {1}); }, addpol(), 44, "", ""},
    // filter
    {"recursive", [](KRNContext *c) { pushReal(c, 1); pushRow(c, {1, -0.5}); pushRow(c, {1, 1, 1}); }, filter(3, 1),
     0, "double 1x3 [1 1.5 1.75]", ""},
    {"final state", [](KRNContext *c) { pushRow(c, {1, 1}); pushReal(c, 1); pushRow(c, {1, 2, 3}); }, filter(3, 2), 0,
     "double 1x3 [1 3 5]", "3"},
    {"normalised by a(1)", [](KRNContext *c) { pushRow(c, {2, 4}); pushReal(c, 2); pushRow(c, {1, 2, 3}); },
     filter(3, 1), 0, "double 1x3 [1 4 7]", ""},
    {"row state stays a row",
     [](KRNContext *c) { pushRow(c, {1, 1, 1}); pushReal(c, 1); pushRow(c, {1, 2, 3}); pushRow(c, {5, 6}); },
     filter(4, 2), 0, "double 1x3 [6 9 6]", "double 1x2 [5 3]"},
    {"empty state counts as absent",
     [](KRNContext *c) { pushRow(c, {1, 1}); pushReal(c, 1); pushRow(c, {1, 2, 3}); pushEmpty(c); }, filter(4, 2), 0,
     "double 1x3 [1 3 5]", "3"},
    {"columns of a matrix", [](KRNContext *c) { pushReal(c, 1); pushRow(c, {1, -0.5}); pushCounting(c, {3, 2}); },
     filter(3, 2), 0, "double 3x2 [1 2 3.5 5 6.75 8.5]", "double 1x2 [3.375 4.25]"},
    {"rows by dimension 2",
     [](KRNContext *c) { pushReal(c, 1); pushRow(c, {1, -0.5}); pushCounting(c, {3, 2}); pushEmpty(c); pushReal(c, 2); },
     filter(5, 1), 0, "double 3x2 [1 2.5 3 5.5 5 8.5]", ""},
    {"fraction truncated to dimension 2",
     [](KRNContext *c) { pushReal(c, 1); pushRow(c, {1, -0.5}); pushCounting(c, {1, 2}); pushEmpty(c); pushReal(c, 2.5); },
     filter(5, 1), 0, "double 1x2 [1 2.5]", ""},
    {"dimension 0 is the first non-singleton",
     [](KRNContext *c) { pushReal(c, 1); pushRow(c, {1, -0.5}); pushCounting(c, {1, 2}); pushEmpty(c); pushReal(c, 0); },
     filter(5, 1), 0, "double 1x2 [1 2.5]", ""},
    {"fraction below 1",
     [](KRNContext *c) { pushReal(c, 1); pushReal(c, 1); pushCounting(c, {1, 2}); pushEmpty(c); pushReal(c, 0.5); },
     filter(5, 1), 34, "", ""},
    {"state of the wrong length",
     [](KRNContext *c) { pushRow(c, {1, 1}); pushReal(c, 1); pushRow(c, {1, 2}); pushRow(c, {1, 2}); }, filter(4, 1),
     20, "", ""},
    {"pure gain has no state", [](KRNContext *c) { pushReal(c, 2); pushReal(c, 1); pushRow(c, {1, 2}); }, filter(3, 2),
     0, "double 1x2 [2 4]", "double 0x0 []"},
    {"integer coefficients become double",
     [](KRNContext *c) { pushInts<int8_t>(c, {1, 2}, false, {1, 1}); pushReal(c, 1); pushRow(c, {1, 2}); },
     filter(3, 1), 0, "double 1x2 [1 3]", ""},
    {"single signal", [](KRNContext *c) { pushReal(c, 1); pushRow(c, {3, 1}); pushSingleRow(c, {1, 1}); },
     filter(3, 1), 0, "single 1x2 [0.333333 0.222222]", ""},
    {"complex a", [](KRNContext *c) { pushReal(c, 1); pushMatrix(c, 1, 2, {0, 1}, {2, 0}); pushRow(c, {1, 1}); },
     filter(3, 1), 0, "double 1x2 [0-0.5i 0.25-0.5i]", ""},
    {"complex state of a real filter",
     [](KRNContext *c) { pushRow(c, {1, 1}); pushReal(c, 1); pushRow(c, {1}); pushMatrix(c, 1, 1, {0}, {1}); },
     filter(4, 2), 0, "double 1x1 [1+1i]", "double 1x1 [1+0i]"},
    {"empty b", [](KRNContext *c) { pushEmpty(c); pushReal(c, 1); pushRow(c, {1}); }, filter(3, 1), 21, "", ""},
    {"column a", [](KRNContext *c) { pushReal(c, 1); pushMatrix(c, 2, 1, {1, 2}); pushRow(c, {1}); }, filter(3, 1), 104,
     "", ""},
    {"integer signal", [](KRNContext *c) { pushReal(c, 1); pushReal(c, 1); pushInts<int8_t>(c, {1, 1}, false, {1}); },
     filter(3, 1), 43, "", ""},
};

TEST_F(PolynomialsTest, Cases) {
  for (const Case &c : kCases) {
    // SCOPED_TRACE tags every failure inside this iteration with the case name.
    SCOPED_TRACE(c.name);
    block.create(1 << 18);
    c.push(ctx);
    // An ASSERT failure ends the whole test, so the cases after the failing one do not run.
    ASSERT_EQ(c.body(ctx), c.rc);
    // For a refusal the return code is the whole check; nothing left on the stack is inspected.
    if (c.rc != 0) continue;
    // Two results are expected exactly when below is non-empty. The deconv row "quotient and
    // remainder" has below "0", so the depth must be 2 and the remainder is described at depth 1.
    const int results = *c.below ? 2 : 1;
    ASSERT_EQ(stackDepth(ctx), results);
    // Depth 0 is the top of the stack: for deconv the quotient, for filter the output signal.
    EXPECT_EQ(describe(ctx, 0), c.top);
    if (results == 2) {
      EXPECT_EQ(describe(ctx, 1), c.below);
    }
  }
}

// Reads the real part of element i of the value at the given depth. The check is EXPECT and not
// ASSERT because googletest's ASSERT macros only compile in functions that return void.
double topElement(KRNContext *ctx, int32_t depth, int32_t i) {
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  EXPECT_EQ(KRN_GetMatrix(ctx, depth, &m, &n, &re, &im), 0);
  return re[i];
}

// Sums that cancel expose the fused multiply-add: (1 + e)(1 - e) - 1 is -e^2 only when the
// product is not rounded first.
TEST_F(PolynomialsTest, ConvolutionSumsAreFused) {
  // e = 2^-30 and tiny = 2^-60 = e*e. The product (1 + e)(1 - e) = 1 - 2^-60 lies within half a
  // unit of 1 in double, so a rounded product is exactly 1, and adding -1 would give 0.
  const double e = std::ldexp(1.0, -30), tiny = std::ldexp(1.0, -60);
  pushRow(ctx, {1 + e, 1});
  pushRow(ctx, {-1, 1 - e});
  // conv's middle coefficient is (1 + e)(1 - e) + 1*(-1). It equals -tiny only if the product
  // enters the sum unrounded.
  ASSERT_EQ(MS_conv(ctx, 2), 0);
  EXPECT_EQ(topElement(ctx, 0, 1), -tiny);
  // Drops the conv result, so the operands conv2 reads are the pair pushed next.
  KRN_RemoveObjects(ctx, 0, 1);

  pushRow(ctx, {1, 1 + e});
  pushRow(ctx, {1 - e, -1});
  // In conv2's full output the middle element pairs 1 with -1 and 1 + e with 1 - e, the same
  // cancellation as above.
  ASSERT_EQ(MS_conv2(ctx, 2), 0);
  EXPECT_EQ(topElement(ctx, 0, 1), -tiny);
  KRN_RemoveObjects(ctx, 0, 1);

  pushRow(ctx, {1 - e, 1});
  pushRow(ctx, {1, 1 + e});
  // The quotient is [1 - e]. The one-element remainder at depth 1 is 1 - (1 - e)(1 + e) = tiny,
  // which survives only when the product is not rounded.
  ASSERT_EQ(MS_deconv(ctx, 2), 0);
  EXPECT_EQ(topElement(ctx, 1, 0), tiny);
}

// The filter recurrence is not fused: the same cancellation rounds to zero.
TEST_F(PolynomialsTest, FilterRecurrenceIsNotFused) {
  const double e = std::ldexp(1.0, -30);
  pushRow(ctx, {1 + e, 0});
  pushRow(ctx, {1, 0});
  pushRow(ctx, {1 - e});
  pushRow(ctx, {-1});
  // The four arguments are b = [1+e 0], a = [1 0], signal [1 - e] and initial state [-1]. Since
  // a(1) is 1, the output is b(1)*x(1) + z(1) = (1 + e)(1 - e) - 1. The product rounds to 1 before
  // the state is added, so the result is exactly 0 and not -tiny.
  ASSERT_EQ(MS_filter(ctx, 4, 1), 0);
  EXPECT_EQ(topElement(ctx, 0, 0), 0.0);
}

TEST_F(PolynomialsTest, ComplexDividendNeedsRoom) {
  pushRow(ctx, {1, 2, 3});
  pushMatrix(ctx, 1, 1, {1}, {1});
  // Leaves two free data units, too few for this call, as the return code 3 shows. The roll then
  // moves the filler value down to depth 2, so the two operands are on top again.
  leaveFreeUnits(ctx, 2);
  KRN_RollObjectsN(ctx, 3, 2);
  // Code 3 reports the lack of room. Both operands stay where they were, the dividend at depth 1
  // and the complex divisor on top, as the checks below confirm.
  ASSERT_EQ(MS_deconv(ctx, 1), 3);
  EXPECT_EQ(stackDepth(ctx), 3);
  KRN_RemoveObjects(ctx, 2, 1); // the filler
  EXPECT_EQ(describe(ctx, 1), "double 1x3 [1 2 3]");
  EXPECT_EQ(describe(ctx, 0), "double 1x1 [1+1i]");
}

// Abort callback that asks to stop every time it is polled; the user-data pointer is ignored.
int32_t stopAlways(void *) { return 1; }

TEST_F(PolynomialsTest, Conv2StopsWhenTheUserCancels) {
  KRN_SetAbortFunction(ctx, stopAlways, nullptr);
  pushOnes(ctx, 3, 3);
  pushOnes(ctx, 2, 2);
  // 501 is the code conv2 returns when the callback reports a stop. Clearing the callback
  // afterwards keeps it away from any later call on this context.
  EXPECT_EQ(MS_conv2(ctx, 2), 501);
  KRN_SetAbortFunction(ctx, nullptr, nullptr);
}

} // namespace
