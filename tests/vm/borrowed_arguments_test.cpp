// Built-ins that read a variable where it lies: no room for a copy of the variable is needed on
// the data stack, the results are those of a copy, and nothing of the borrow is left behind when
// the built-in succeeds, fails or is refused the argument.
#include "tests/vm/vm_fixture.h"

#include <algorithm>

#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

class BorrowedArgumentTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  }

  // Whether any value on the stack is a borrowed argument.
  bool anyBorrowed() const {
    for (uint32_t w = 0; w + 3 <= ctx->descTop; w += 3)
      if (krn::isBorrowed(ctx->descBase + w)) return true;
    return false;
  }
};

// Two arrays that each take more than half of the data stack: while a copy of one of them is on
// the stack (as the left operand of a sum), a copy of the other does not fit, but reading it where
// it lies does.
TEST_F(BorrowedArgumentTest, ReadsNeedNoRoomForACopy) {
  const uint32_t n = ctx->dataCapacity * 3 / 5;
  const std::string size = std::to_string(n);
  ASSERT_EQ(run("x = (1:" + size + ") / 8; z = ones(1, " + size + "); y = 0; m = 0; i = 0; r = 0;"),
            0)
      << shown();
  ASSERT_EQ(run("y = 1;"), 0);
  const uint32_t depth = ctx->descTop;
  // A copy of x beside z's on the stack overflows: the test's sizes are what they mean to be.
  EXPECT_EQ(run("y = max(z + x);"), KRNErrDataOverflowVar);
  EXPECT_EQ(ctx->descTop, depth);
  ASSERT_EQ(run("y = [max(z + sum(x)), max(z + max(x)), max(z - min(x)), max(z .* mean(x)), "
                "max(z + prod(x))];"),
            0)
      << shown();
  ASSERT_EQ(run("[m, i] = max(z - sum(x));"), 0) << shown();
  // Sums of multiples of 1/8 far below 2^50 are exact; the product overflows.
  const double total = static_cast<double>(n) * (n + 1) / 16;
  const std::string checks[] = {
      "assert(y(1) == 1 + " + std::to_string(total) + ");",
      "assert(y(2) == 1 + " + size + " / 8);",
      "assert(y(3) == 1 - 1 / 8);",
      "assert(abs(y(4) - (" + size + " + 1) / 16) < 1e-9);",
      "assert(y(5) == Inf && numel(y) == 5);",
      "assert(m == 1 - " + std::to_string(total) + " && i == 1);",
  };
  for (const std::string &check : checks) EXPECT_EQ(run(check), 0) << check << " " << shown();
  EXPECT_EQ(ctx->descTop, depth);
  EXPECT_FALSE(anyBorrowed());
}

// A built-in that refuses its borrowed argument, or fails later, leaves the stack as the two
// instructions run one after the other leave it: the error is that of a copy, the variable
// unchanged, and no borrowed value anywhere.
TEST_F(BorrowedArgumentTest, RefusalsAndFailuresLeaveNothingBehind) {
  ASSERT_EQ(run("h = int8([1 -2; 3 4]); s = 'abc'; x = [4 5 6]; a = 0; p = 0; q = 0;"), 0);
  ASSERT_EQ(run("a = 1;"), 0);
  const uint32_t depth = ctx->descTop;
  struct Case {
    const char *line;
    const char *shown;
  };
  const Case cases[] = {
      {"a = var(h)", "a = 2 18"},
      {"a = std(s)", "a = 1"},
      {"a = sum(h)", "a = 4 2"},
      {"a = [max(h), min(s)]", "a = 1x3 int8 array 3 4 97"},
      {"a = [sum(x), max(x)]", "a = 15 6"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), 0) << c.line << " " << shown();
    EXPECT_EQ(shown(), c.shown) << c.line;
    EXPECT_EQ(ctx->descTop, depth) << c.line;
    EXPECT_FALSE(anyBorrowed()) << c.line;
  }
  // Failing reads: more outputs than the built-in gives.
  EXPECT_NE(run("[p, q] = sum(x)"), 0);
  EXPECT_EQ(ctx->descTop, depth);
  EXPECT_FALSE(anyBorrowed());
  ASSERT_EQ(run("x, h"), 0);
  EXPECT_EQ(shown(), "x = 4 5 6 h = 2x2 int8 array 1 -2 3 4");
}

// A borrowing reader of a real matrix whose result is its negation, made straight in the block
// of the variable that receives it when the machine offers that block; counts those stores.
int32_t storesInPlace = 0;
int32_t negatedReader(KRNContext *ctx, int32_t, int32_t, void *) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  int32_t rows = 0, cols = 0;
  double *to = nullptr;
  if (!krn::isBorrowed(d)) { // a copy on the stack, negated where it lies
    if (KRN_GetMatrix(ctx, 0, &rows, &cols, &to, nullptr) != KRNOk) return KRNErrWrongArgTypes;
    for (int64_t k = 0; k < int64_t{rows} * cols; ++k) to[k] = -to[k];
    return KRNOk;
  }
  const uint32_t *v = krn::borrowedValue(ctx, d);
  if (!krn::isPlainRealDouble(v[0])) return KRNErrWrongArgTypes;
  cols = static_cast<int32_t>(v[2]);
  rows = cols == 0 ? 0 : static_cast<int32_t>(v[1] / v[2]);
  if (KRN_PushMatrix(ctx, rows, cols, &to, nullptr) != KRNOk) return KRNErrDataOverflow;
  if (uint64_t *target = KRNStoreTopInPlace(ctx)) {
    to = reinterpret_cast<double *>(target);
    ++storesInPlace;
  }
  const double *from = reinterpret_cast<const double *>(krn::borrowedValue(ctx, krn::descriptorAt(ctx, 1)) + 4);
  for (int64_t k = 0; k < int64_t{rows} * cols; ++k) to[k] = -from[k];
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// y = f(x) of a borrowing reader that writes into y's block stores exactly what the call and the
// store would: y reused, grown, shrunk or made, inside a function too, x untouched; where the
// store is no plain store into another variable of the scope (x itself, a global, a display or
// an expression) the result goes the usual way.
TEST_F(BorrowedArgumentTest, ResultsWrittenIntoTheReceivingVariable) {
  KRNXFnStruct negated = hookRecord("negated", negatedReader);
  negated.minNargin = negated.maxNargin = 1;
  negated.maxNargout = 1;
  addTable({negated});
  ASSERT_TRUE(krn::acceptBorrowed(ctx, negatedReader));
  ASSERT_EQ(run("function r = inner(x)\n r = 7; r = negated(x);"), 0) << shown();
  ASSERT_EQ(run("global g; g = 0; x = 1; y = negated(x); s = 0;"), 0) << shown();
  struct Case {
    const char *setup; // run first, then the line
    const char *line;
    int32_t inPlace;   // stores made in the receiving variable's block
    const char *check; // asserted afterwards
  };
  const Case cases[] = {
      {"x = [1 2; 3 4]; y = [5 6; 7 8];", "y = negated(x);", 1, "assert(all(all(y == -x)) && all(all(x == [1 2; 3 4])))"},
      {"x = [1 2 3]; clear y;", "y = negated(x);", 1, "assert(all(y == [-1 -2 -3]) && all(x == [1 2 3]))"},
      {"x = 1:5; y = 1;", "y = negated(x);", 1, "assert(all(size(y) == [1 5]) && all(y == -(1:5)))"},
      {"x = [1; 2]; y = 1:100;", "y = negated(x);", 1, "assert(all(size(y) == [2 1]) && all(y == [-1; -2]))"},
      {"x = [1 2 3];", "x = negated(x);", 0, "assert(all(x == [-1 -2 -3]))"},
      {"x = [1 2 3];", "g = negated(x);", 0, "assert(all(g == [-1 -2 -3]))"},
      {"x = [1 2 3]; y = 0;", "y = [negated(x), 4];", 0, "assert(all(y == [-1 -2 -3 4]))"},
      {"x = [1 2 3];", "s = inner(x);", 1, "assert(all(s == [-1 -2 -3]) && all(x == [1 2 3]))"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(c.setup), 0) << c.setup << " " << shown();
    storesInPlace = 0;
    const uint32_t depth = ctx->descTop;
    EXPECT_EQ(run(c.line), 0) << c.line << " " << shown();
    EXPECT_EQ(storesInPlace, c.inPlace) << c.line;
    EXPECT_EQ(ctx->descTop, depth) << c.line;
    EXPECT_EQ(run(c.check), 0) << c.line << " " << shown();
    EXPECT_FALSE(anyBorrowed()) << c.line;
  }
  // Shown after the store as any assignment is.
  ASSERT_EQ(run("x = [1 2];"), 0);
  EXPECT_EQ(run("y = negated(x)"), 0);
  EXPECT_EQ(shown(), "y = -1 -2");
}

// zeros, ones, eye, rand and randn called as y = f(...) make their result in y's block through
// the entry that the engine built by KRN_New gives the built-ins: the copy pushed on the stack is
// never written, so the free data stack keeps what it held; as a plain expression the result is
// made on the stack.
TEST_F(BorrowedArgumentTest, ConstantArraysMadeInTheReceivingVariable) {
  constexpr double kMarker = -12345.5;
  const auto onesInFreeData = [&](const std::string &line) {
    double *free = reinterpret_cast<double *>(ctx->dataBase + ctx->dataTop);
    std::fill(free, free + (ctx->dataCapacity - ctx->dataTop), kMarker);
    EXPECT_EQ(run(line), 0) << line << " " << shown();
    free = reinterpret_cast<double *>(ctx->dataBase + ctx->dataTop);
    return std::count(free, free + (ctx->dataCapacity - ctx->dataTop), 1.0);
  };
  ASSERT_EQ(run("y = 0;"), 0);
  EXPECT_LT(onesInFreeData("y = ones(1, 1000);"), 10); // the line's literals aside
  EXPECT_EQ(run("assert(all(y == 1) && all(size(y) == [1 1000]))"), 0) << shown();
  EXPECT_GE(onesInFreeData("s = sum(ones(1, 1000));"), 999); // the sum overwrote one
  EXPECT_EQ(run("assert(s == 1000)"), 0) << shown();
}

} // namespace
