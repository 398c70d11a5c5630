// For-loop steps: counted loops over double and integer ranges (how many times, which values,
// where the class's range ends), loops over the columns of a matrix and the elements of a list,
// range packing and a loop run by the machine.
#include <cmath>

#include "runtime/lists.h"

#include "tests/vm/vm_fixture.h"

namespace {

class ForLoopTest : public VmTest {
protected:
  // Runs step until it answers 29 (at most limit times); each value pushed is read and popped.
  template <typename Step>
  std::vector<double> steps(Step step, int limit = 100) {
    std::vector<double> values;
    for (int i = 0; i < limit; ++i) {
      // The fixture's context goes to each call. KRNErrIndexOutOfRange is the normal end of the
      // loop: it returns the values collected so far and does not count as a failure.
      const int32_t rc = step(ctx);
      if (rc == KRNErrIndexOutOfRange) return values;
      // Any other nonzero code fails the test and stops collecting instead of popping.
      EXPECT_EQ(rc, 0);
      if (rc != 0) return values;
      // The value the step produced is taken off here, so only the loop state is below for the
      // next call.
      values.push_back(popNumber());
    }
    // Reaching limit calls means the step never reported the end. The test fails, but the values
    // are still returned so the caller's comparison shows them.
    ADD_FAILURE() << "loop did not end";
    return values;
  }

  // Pops a real or an integer scalar as a double.
  double popNumber() {
    double x = 0;
    // Integer classes come as binary typed arrays. Their first element is read by the element kind
    // in the typed header and converted; anything else is popped as a real.
    if (krn::isBinary(krn::flagsAt(ctx, 0))) {
      uint8_t *data = krn::dataAt(ctx, 0);
      x = static_cast<double>(krnTestIntegerElement(krn::typedElements(data), krn::typedHeader(data)[0], 0));
      // The top object is removed by hand after reading, matching the pop that the other branch
      // does.
      KRN_RemoveObjects(ctx, 0, 1);
    } else {
      EXPECT_EQ(KRN_PopReal(ctx, &x), 0);
    }
    return x;
  }

  // Builds a plain list of real scalars directly in the context's data and descriptor areas,
  // without going through a push call.
  void pushList(std::initializer_list<double> values) {
    uint64_t *data = ctx->dataBase + ctx->dataTop;
    size_t k = 0;
    for (double v : values) {
      // Each element takes three 64-bit words, with the double at word 2. For {4, 5, 6}, k runs 0
      // to 2 and the elements start at words 0, 3 and 6.
      auto *h = reinterpret_cast<KRNListElementHeader *>(data + 3 * k);
      *h = {0, 1, 1, 0};
      std::memcpy(data + 3 * k + 2, &v, 8);
      ++k;
    }
    // The descriptor is three 32-bit words: the list flag, the data length in words (9 for three
    // elements) and the plain-list kind.
    uint32_t *d = ctx->descBase + ctx->descTop;
    d[0] = KRNFlagList;
    d[1] = static_cast<uint32_t>(3 * k);
    d[2] = KRNListPlain;
    // Both tops advance only after everything is written, so the new list becomes the top object.
    ctx->descTop += 3;
    ctx->dataTop += static_cast<uint32_t>(3 * k);
  }
};

// The state vector is the range as the loop step reads it, either start and end or start, step and
// end. The expected vector lists the values in order.
struct DoubleRangeCase {
  const char *text;
  std::vector<double> state;
  std::vector<double> expected;
};

TEST_F(ForLoopTest, DoubleRangesRunOncePerElementOfTheRange) {
  // 1:0.5:2.9 stops at 2.5 because 3 passes the end. 1.5:3 stops at 2.5 for the same reason. A
  // zero step, an empty range and a NaN bound yield no values.
  const DoubleRangeCase cases[] = {
      {"1:5", {1, 5}, {1, 2, 3, 4, 5}},
      {"5:-2:1", {5, -2, 1}, {5, 3, 1}},
      {"1:0", {1, 0}, {}},
      {"1:0:5 (zero step)", {1, 0, 5}, {}},
      {"1:0:1 (zero step)", {1, 0, 1}, {}},
      {"1.5:3", {1.5, 3}, {1.5, 2.5}},
      {"1:0.5:2.9", {1, 0.5, 2.9}, {1, 1.5, 2, 2.5}},
      {"-1:-1:-3", {-1, -1, -3}, {-1, -2, -3}},
      {"1:nan", {1, NAN}, {}},
  };
  for (const DoubleRangeCase &c : cases) {
    double *re = nullptr;
    // The range state is pushed as a 1-by-N real matrix of two or three elements, and the copy
    // fills it.
    ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(c.state.size()), &re, nullptr), 0);
    std::copy(c.state.begin(), c.state.end(), re);
    EXPECT_EQ(steps(MS_getcount), c.expected) << c.text;
    // Once the end is reported only the state matrix is left, because steps popped every value.
    EXPECT_EQ(stackDepth(ctx), 1) << c.text;
    KRN_ClearStack(ctx);
  }
}

TEST_F(ForLoopTest, TenthStepsCountLikeTheColonOperator) {
  // 0:0.1:1 has 11 elements although repeated addition drifts past 1 by a rounding error.
  double *re = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, 1, 3, &re, nullptr), 0);
  re[0] = 0;
  re[1] = 0.1;
  re[2] = 1;
  const std::vector<double> v = steps(MS_getcount);
  ASSERT_EQ(v.size(), 11u);
  // The last value is compared within 1e-12 rather than exactly, so only the count must match the
  // colon operator.
  EXPECT_NEAR(v.back(), 1.0, 1e-12);
}

TEST_F(ForLoopTest, IntegerRangesStopAtTheEndOfTheirClass) {
  // int8 120:127 must stop at 127, since one more step would pass the class maximum.
  pushInts<int8_t>(ctx, {1, 2}, false, {120, 127});
  EXPECT_EQ(steps(MS_getcount), (std::vector<double>{120, 121, 122, 123, 124, 125, 126, 127}));
  KRN_ClearStack(ctx);
  pushInts<uint8_t>(ctx, {1, 2}, true, {250, 255});
  EXPECT_EQ(steps(MS_getcount), (std::vector<double>{250, 251, 252, 253, 254, 255}));
  KRN_ClearStack(ctx);
  // Counting an unsigned class down: the step holds the decrement as its two's complement.
  pushInts<uint8_t>(ctx, {1, 4}, true, {3, 255, 0, 0});
  EXPECT_EQ(steps(MS_getcount), (std::vector<double>{3, 2, 1, 0}));
  KRN_ClearStack(ctx);
  // -32766:-2:-32768 gives two values, because a third would be -32770, below the int16 minimum.
  pushInts<int16_t>(ctx, {1, 3}, false, {-32766, -2, -32768});
  EXPECT_EQ(steps(MS_getcount), (std::vector<double>{-32766, -32768}));
  KRN_ClearStack(ctx);
  // Only the count is checked, because INT64_MAX - 1 and INT64_MAX convert to the same double.
  pushInts<int64_t>(ctx, {1, 3}, false, {INT64_MAX - 1, 1, INT64_MAX});
  EXPECT_EQ(steps(MS_getcount).size(), 2u);
  KRN_ClearStack(ctx);
  // 1:3:10 lands exactly on the end: 1, 4, 7, 10.
  pushInts<int32_t>(ctx, {1, 3}, false, {1, 3, 10});
  EXPECT_EQ(steps(MS_getcount), (std::vector<double>{1, 4, 7, 10}));
}

TEST_F(ForLoopTest, IntegerLoopValuesKeepTheirClass) {
  pushInts<uint16_t>(ctx, {1, 2}, true, {7, 7});
  // 7:7 runs once, and that single value is inspected without being popped.
  ASSERT_EQ(MS_getcount(ctx), 0);
  const auto d = descriptor(ctx, 0);
  EXPECT_EQ(d[0], KRNFlagBinary);
  EXPECT_EQ(d[2], KRNTagTypedArray);
  EXPECT_EQ(krn::typedHeader(krn::dataAt(ctx, 0))[0], KRNElUInt16);
}

TEST_F(ForLoopTest, MatrixLoopsGiveColumns) {
  // The values are given row by row, so column k is [1 + k; 4 + k] with no imaginary part.
  pushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(MS_getfor(ctx), 0);
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(KRN_PopMatrix(ctx, &m, &n, &re, &im), 0);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(re[0], 1 + k);
    EXPECT_EQ(re[1], 4 + k);
    EXPECT_EQ(im, nullptr);
  }
  // After the third column the step reports out of range, and an empty array reports it on the
  // first call.
  EXPECT_EQ(MS_getfor(ctx), KRNErrIndexOutOfRange);
  KRN_ClearStack(ctx);
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  EXPECT_EQ(MS_getfor(ctx), KRNErrIndexOutOfRange);
}

TEST_F(ForLoopTest, ComplexMatrixColumnsStayComplex) {
  // Real parts are [1 2; 3 4] and imaginary parts [5 6; 7 8], so the second column is [2; 4] + [6;
  // 8]i.
  pushMatrix(ctx, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8});
  ASSERT_EQ(MS_getfor(ctx), 0);
  KRN_RemoveObjects(ctx, 0, 1); // the loop body consumes column 1
  ASSERT_EQ(MS_getfor(ctx), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_PopMatrix(ctx, &m, &n, &re, &im), 0);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(std::vector<double>({re[0], re[1], im[0], im[1]}), (std::vector<double>{2, 4, 6, 8}));
}

TEST_F(ForLoopTest, ListLoopsGiveTheElementsThemselves) {
  pushList({4, 5, 6});
  // List elements come out as the scalars themselves, one per step, not wrapped in lists.
  EXPECT_EQ(steps(MS_getfor), (std::vector<double>{4, 5, 6}));
}

TEST_F(ForLoopTest, ValuesThatCannotBeIteratedAreRefused) {
  void *p = nullptr;
  ASSERT_EQ(KRN_PushMyBinaryData(ctx, 8, &p), 0);
  // Plain binary data has no columns or elements to iterate, so the step refuses it with
  // KRNErrWrongArgTypes.
  EXPECT_EQ(MS_getfor(ctx), KRNErrWrongArgTypes);
}

TEST_F(ForLoopTest, RangePackingAndLastElement) {
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(KRN_PushReal(ctx, 2), 0);
  ASSERT_EQ(KRN_PushComplex(ctx, 7, 3), 0); // only the real part of the bound counts
  // Packs the three top scalars, start 1, step 2 and bound 7, into one range object that leaves a
  // depth of 1.
  ASSERT_EQ(KRNPackRange(ctx, 3), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{0, 3, 3}));
  // The last element of 1:2:7 is 7, the bound itself, because 7 is reached.
  ASSERT_EQ(KRNRangeLastElement(ctx), 0);
  EXPECT_EQ(reals(), (std::vector<double>{7}));
  KRN_ClearStack(ctx);
  // For the [start end] form 2:5.5, the last element is 5, the last value reached, not the bound.
  pushMatrix(ctx, 1, 2, {2, 5.5});
  ASSERT_EQ(KRNRangeLastElement(ctx), 0);
  EXPECT_EQ(reals(), (std::vector<double>{5}));
}

TEST_F(ForLoopTest, MachineRunsACountedLoop) {
  Collector collector;
  // The hook records each value the program hands it in the collector.
  addTable({hookRecord("collect", collectFn, &collector)});
  const int collect = opcodeOf("collect");
  // The program is raw instruction words; the hook is called through the opcode looked up for it.
  load({13, 1, 13, 5, 314, 2, 313, 5, collect, 1, 0, 307, -7, 37, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  EXPECT_EQ(collector.values, (std::vector<double>{1, 2, 3, 4, 5}));
  // Once the loop ends no loop state or values remain on the stack.
  EXPECT_EQ(stackDepth(ctx), 0);
}

} // namespace

namespace {

// Case tests: each case pushes a switch value and a case value, then compares.
class SwitchTest : public VmTest {
public:
  // Exposes the context so the case lambdas can push through free functions such as pushMatrix.
  KRNContext *context() { return ctx; }
  // Runs each element's push in order, then packs that many top objects into one list.
  void list(std::initializer_list<std::function<void()>> elements) {
    for (const auto &push : elements) push();
    ASSERT_EQ(KRN_MakeList(ctx, static_cast<int32_t>(elements.size()), false, nullptr, 0), 0);
  }
  void real(double x) { ASSERT_EQ(KRN_PushReal(ctx, x), 0); }
  void text(const char *s) { pushText(ctx, s); }
  // Pushes a 1-by-N int8 row vector, N being the number of values given.
  void int8(std::initializer_list<int8_t> v) {
    pushInts<int8_t>(ctx, {1, static_cast<int32_t>(v.size())}, false, v);
  }
};

// rc is the expected return of MS_comparecase, and match is the expected flag, 1 for a match and 0
// otherwise.
struct SwitchCase {
  const char *text;
  std::function<void(SwitchTest *)> push; // switch value, then case value
  int32_t rc;
  int match;
};

TEST_F(SwitchTest, CaseValuesAgainstNumbersAndStrings) {
  // A list case matches when any element matches, and a numeric array case matches when any
  // element equals the switch value. Text must match in full, so 'ab' against 'abc' fails, while
  // two empty texts match.
  const SwitchCase cases[] = {
      {"2 / {1, 2, 3}", [](SwitchTest *t) { t->real(2); t->list({[t] { t->real(1); }, [t] { t->real(2); }, [t] { t->real(3); }}); }, 0, 1},
      {"2 / {1, 3}", [](SwitchTest *t) { t->real(2); t->list({[t] { t->real(1); }, [t] { t->real(3); }}); }, 0, 0},
      {"2 / [1 2 3]", [](SwitchTest *t) { t->real(2); pushMatrix(t->context(), 1, 3, {1, 2, 3}); }, 0, 1},
      {"2 / '2'", [](SwitchTest *t) { t->real(2); t->text("2"); }, KRNErrWrongType, 0},
      {"'ab' / {'x', 'ab'}", [](SwitchTest *t) { t->text("ab"); t->list({[t] { t->text("x"); }, [t] { t->text("ab"); }}); }, 0, 1},
      {"'ab' / 'abc'", [](SwitchTest *t) { t->text("ab"); t->text("abc"); }, 0, 0},
      {"'' / ''", [](SwitchTest *t) { t->text(""); t->text(""); }, 0, 1},
      {"'ab' / 2", [](SwitchTest *t) { t->text("ab"); t->real(2); }, KRNErrWrongType, 0},
      {"'ab' / {'ab', 2}", [](SwitchTest *t) { t->text("ab"); t->list({[t] { t->text("x"); }, [t] { t->real(2); }}); }, KRNErrWrongType, 0},
      {"int8(3) / 3", [](SwitchTest *t) { t->int8({3}); t->real(3); }, 0, 1},
      {"int8([3 4]) / 3", [](SwitchTest *t) { t->int8({3, 4}); t->real(3); }, KRNErrBadSize, 0},
      {"single(2.5) / 2.5", [](SwitchTest *t) {
         float *f = nullptr; const int32_t dims[2] = {1, 1};
         ASSERT_EQ(KRN_PushSingleArray(t->context(), 2, dims, &f, nullptr), 0); *f = 2.5f; t->real(2.5); }, 0, 1},
      {"1 / 1+2i", [](SwitchTest *t) { t->real(1); ASSERT_EQ(KRN_PushComplex(t->context(), 1, 2), 0); }, 0, 1},
      {"2 / [1+2i 3+4i]", [](SwitchTest *t) { t->real(2); pushMatrix(t->context(), 1, 2, {1, 3}, {2, 4}); }, 0, 1},
      {"3 / int8([1 3])", [](SwitchTest *t) { t->real(3); t->int8({1, 3}); }, 0, 1},
      {"3 / {int8(3)}", [](SwitchTest *t) { t->real(3); t->list({[t] { t->int8({3}); }}); }, KRNErrNotSupported, 0},
      {"3 / {[3 3]}", [](SwitchTest *t) { t->real(3); t->list({[t] { pushMatrix(t->context(), 1, 2, {3, 3}); }}); }, KRNErrBadSize, 0},
      {"[1 2] / 1", [](SwitchTest *t) { pushMatrix(t->context(), 1, 2, {1, 2}); t->real(1); }, KRNErrWrongType, 0},
      {"2 / []", [](SwitchTest *t) { t->real(2); ASSERT_EQ(KRN_PushEmptyArray(t->context()), 0); }, 0, 0},
  };
  for (const SwitchCase &c : cases) {
    KRN_ClearStack(ctx);
    c.push(this);
    // Taken after both pushes. Each object uses three descriptor words, so dropping the case value
    // lowers descTop by exactly 3.
    const uint32_t before = ctx->descTop;
    // Seeded with 9 so the check proves MS_comparecase writes the flag, as 0, even when it fails.
    uint8_t match = 9;
    EXPECT_EQ(MS_comparecase(ctx, &match), c.rc) << c.text;
    EXPECT_EQ(match, c.match) << c.text;
    // On success the case value goes and the switch value stays; on error both stay.
    EXPECT_EQ(ctx->descTop, c.rc == 0 ? before - 3 : before) << c.text;
  }
}

// An empty switch value matches no case and is not an error. Only the case value is removed,
// leaving a depth of 1.
TEST_F(SwitchTest, EmptySwitchValueMatchesNothing) {
  ASSERT_EQ(KRN_PushEmptyArray(ctx), 0);
  real(1);
  uint8_t match = 1;
  EXPECT_EQ(MS_comparecase(ctx, &match), 0);
  EXPECT_EQ(match, 0);
  EXPECT_EQ(stackDepth(ctx), 1);
}

TEST_F(SwitchTest, MachineJumpsPastCasesThatDoNotMatch) {
  // switch 2: case 1 pushes 10, case 2 pushes 20; the switch value stays below.
  load({13, 2, 13, 1, 311, 4, 13, 10, 307, 6, 13, 2, 311, 2, 13, 20, 322});
  EXPECT_EQ(KRN_Execute(ctx, 0), 0) << log.text;
  // The switch value 2 is still below the 20 pushed by the matching case.
  EXPECT_EQ(reals(), (std::vector<double>{2, 20}));
}

} // namespace
