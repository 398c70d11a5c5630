// Comparison and element-wise logical operators: class unification (char as uint16, logical as
// uint8, double wins), scalar expansion, complex equality, NaN, signed and unsigned order, the
// exchange of > and >=, sizes that do not agree, and the types that are refused.
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

// Tests MS_relop and MS_boolop over tables of operand pairs. Small factory functions return
// pushers that own copies of their values, and each case pushes its two operands, calls the
// builtin with a one-character selector and asserts the return code. On success exactly one
// logical array must remain and match the expected describe() text; on failure both operands must
// still be on the stack. Further tests cover matrix and multi-dimensional shapes, a list turned
// into an object through its descriptor, and a full data stack.
class RelationalTest : public EngineTest {};

using Push = std::function<void(KRNContext *)>;

// a is pushed before b and becomes the left operand, so 2 < [1 2 3] gives [0 0 1]. op is passed to
// the builtin as its selector.
struct OperatorCase {
  const char *name;
  Push a, b;
  int32_t op;
  int32_t rc;
  const char *result;
};

// The values are copied into each pusher (an initializer list's elements would not outlive it).
Push row(std::initializer_list<double> init) {
  return [v = std::vector<double>(init)](KRNContext *c) {
    double *re = nullptr;
    const int32_t n = static_cast<int32_t>(v.size());
    // An empty initializer list is pushed as 0x0 rather than 1x0.
    ASSERT_EQ(KRN_PushMatrix(c, n ? 1 : 0, n, &re, nullptr), 0);
    std::copy(v.begin(), v.end(), re);
  };
}
Push real(double x) {
  return [x](KRNContext *c) { ASSERT_EQ(KRN_PushReal(c, x), 0); };
}
Push complexScalar(double re, double im) {
  return [re, im](KRNContext *c) { pushMatrix(c, 1, 1, {re}, {im}); };
}
Push text(const char *s) {
  return [s](KRNContext *c) { pushText(c, s); };
}
template <typename T> Push integers(std::initializer_list<T> init) {
  return [v = std::vector<T>(init)](KRNContext *c) {
    const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
    void *p = nullptr;
    // The element size comes from sizeof(T) and the unsigned flag from std::is_signed_v, so int8_t
    // and uint8_t differ only in that flag.
    ASSERT_EQ(KRN_PushIntArray(c, 2, dims, sizeof(T), !std::is_signed_v<T>, &p), 0);
    std::copy(v.begin(), v.end(), static_cast<T *>(p));
  };
}
Push int8s(std::initializer_list<int8_t> v) { return integers<int8_t>(v); }
Push uint8s(std::initializer_list<uint8_t> v) { return integers<uint8_t>(v); }
Push int64s(std::initializer_list<int64_t> v) { return integers<int64_t>(v); }
Push uint64s(std::initializer_list<uint64_t> v) { return integers<uint64_t>(v); }
Push logicals(std::initializer_list<uint8_t> init) {
  return [v = std::vector<uint8_t>(init)](KRNContext *c) {
    const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
    uint8_t *p = nullptr;
    ASSERT_EQ(KRN_PushLogicalArray(c, 2, dims, &p), 0);
    std::copy(v.begin(), v.end(), p);
  };
}
// The null imaginary pointer makes these single arrays real only.
Push singles(std::initializer_list<float> init) {
  return [v = std::vector<float>(init)](KRNContext *c) {
    const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
    float *p = nullptr;
    ASSERT_EQ(KRN_PushSingleArray(c, 2, dims, &p, nullptr), 0);
    std::copy(v.begin(), v.end(), p);
  };
}
// A one-element list, which both builtins are expected to refuse.
Push list1(double x) {
  return [x](KRNContext *c) { pushList(c, {x}); };
}
Push empty() {
  return [](KRNContext *c) { ASSERT_EQ(KRN_PushEmptyArray(c), 0); };
}

const double kNaN = std::nan("");

// Selectors are '<', '>', '=', '~' for not equal, 'G' for >= and 'L' for <=. NaN compares false
// with everything, so '=' gives 0 and '~' gives 1. Complex values are equal only when both parts
// are, but order uses real parts, so 1+2i < 2. With int8 -1 against uint8 1, '<' gives 0.
// INT64_MAX and INT64_MAX - 1 both round to 2^63 as doubles, so only an integer comparison gives
// 0.
const OperatorCase kRelopCases[] = {
    {"array against scalar", row({1, 2, 3}), real(2), '<', 0, "logical 1x3 [1 0 0]"},
    {"scalar against array", real(2), row({1, 2, 3}), '<', 0, "logical 1x3 [0 0 1]"},
    {"greater exchanges the operands", row({1, 2, 3}), real(2), '>', 0, "logical 1x3 [0 0 1]"},
    {"greater or equal", row({1, 2, 3}), real(2), 'G', 0, "logical 1x3 [0 1 1]"},
    {"less or equal", row({1, 2, 3}), real(2), 'L', 0, "logical 1x3 [1 1 0]"},
    {"not equal", row({1, 2, 3}), row({1, 0, 3}), '~', 0, "logical 1x3 [0 1 0]"},
    {"sizes disagree", row({1, 2}), row({1, 2, 3}), '=', 20, ""},
    {"scalar fast path", real(1), real(2), '<', 0, "logical 1x1 [1]"},
    {"strings by code unit", text("abc"), text("abd"), '=', 0, "logical 1x3 [1 1 0]"},
    {"char against double", text("a"), real(97), '=', 0, "logical 1x1 [1]"},
    {"strings of other lengths", text("abc"), text("ab"), '=', 20, ""},
    {"complex equal", complexScalar(1, 2), complexScalar(1, 2), '=', 0, "logical 1x1 [1]"},
    {"complex against its real part", complexScalar(1, 2), real(1), '=', 0, "logical 1x1 [0]"},
    {"complex not equal", complexScalar(1, 2), real(1), '~', 0, "logical 1x1 [1]"},
    {"complex order by real parts", complexScalar(1, 2), real(2), '<', 0, "logical 1x1 [1]"},
    {"zero imaginary part", complexScalar(3, 0), real(3), '=', 0, "logical 1x1 [1]"},
    {"NaN equal", real(kNaN), real(kNaN), '=', 0, "logical 1x1 [0]"},
    {"NaN not equal", real(kNaN), real(kNaN), '~', 0, "logical 1x1 [1]"},
    {"NaN less", row({kNaN, 1}), real(1), '<', 0, "logical 1x2 [0 0]"},
    {"NaN greater or equal", row({kNaN, 1}), real(1), 'G', 0, "logical 1x2 [0 1]"},
    {"int8 signed order", int8s({-1}), int8s({1}), '<', 0, "logical 1x1 [1]"},
    {"uint8 unsigned order", uint8s({255}), uint8s({1}), '>', 0, "logical 1x1 [1]"},
    {"int8 equal", int8s({-1, 2}), int8s({-1, 3}), '=', 0, "logical 1x2 [1 0]"},
    {"uint8 wins over int8 of its size", int8s({-1}), uint8s({1}), '<', 0, "logical 1x1 [0]"},
    {"int64 keeps every bit", int64s({INT64_MAX}), int64s({INT64_MAX - 1}), '=', 0, "logical 1x1 [0]"},
    {"uint64 above int64", uint64s({UINT64_MAX}), uint64s({1}), '>', 0, "logical 1x1 [1]"},
    {"string against logical as uint16", text("a"), logicals({1}), '>', 0, "logical 1x1 [1]"},
    {"single against double", singles({1.5f, 2}), real(2), '<', 0, "logical 1x2 [1 0]"},
    {"empty against scalar", empty(), real(1), '=', 0, "logical 0x0 []"},
    {"lists are refused", list1(1), list1(1), '=', 44, ""},
    {"unknown selector", real(1), real(1), '?', 12, ""},
};

// '&', '|' and '^' treat any non-zero value, NaN included, as true. Integers and chars mix, so 0 &
// 'a' is 0 and -3 & 1 is 1. Singles and lists are refused here with 43, while MS_relop refuses
// lists with 44.
const OperatorCase kBoolopCases[] = {
    {"and with a scalar", row({1, 0, 2}), real(1), '&', 0, "logical 1x3 [1 0 1]"},
    {"or", row({1, 0, 0}), row({0, 0, 3}), '|', 0, "logical 1x3 [1 0 1]"},
    {"xor", row({1, 1}), row({0, 1}), '^', 0, "logical 1x2 [1 0]"},
    {"complex is true when either part is", complexScalar(0, 1), real(1), '&', 0, "logical 1x1 [1]"},
    {"NaN is true", real(kNaN), real(1), '&', 0, "logical 1x1 [1]"},
    {"integers and chars", int8s({0, -3}), text("a\x01"), '&', 0, "logical 1x2 [0 1]"},
    {"single is refused", singles({1}), real(1), '&', 43, ""},
    {"single second operand is refused", real(1), singles({1}), '|', 43, ""},
    {"sizes disagree", row({1, 2}), row({1, 2, 3}), '|', 20, ""},
    {"lists are refused", list1(1), real(1), '&', 43, ""},
    {"empty against scalar", empty(), real(1), '|', 0, "logical 0x0 []"},
};

// ctx is taken by reference, so the fixture's pointer as it stands after each block.create is the
// one used, not a copy made before the call.
void runCases(KRNContext *&ctx, EngineBlock &block, const OperatorCase *cases, size_t n,
              int32_t (*body)(KRNContext *, KRNNativeSelector)) {
  for (size_t k = 0; k < n; ++k) {
    const OperatorCase &c = cases[k];
    SCOPED_TRACE(c.name);
    // A fresh block per case clears the two operands that a refused case leaves behind.
    block.create(1 << 18);
    c.a(ctx);
    c.b(ctx);
    ASSERT_EQ(body(ctx, c.op), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(stackDepth(ctx), 2) << "the operands stay for the error handling";
      continue;
    }
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), c.result);
  }
}

TEST_F(RelationalTest, Comparisons) {
  runCases(ctx, block, kRelopCases, std::size(kRelopCases), MS_relop);
}

TEST_F(RelationalTest, LogicalOperators) {
  runCases(ctx, block, kBoolopCases, std::size(kBoolopCases), MS_boolop);
}

// Read row by row, [1 5; 3 4] >= [2 2; 3 3] fails only at 1 >= 2, giving a 2x2 [0 1 1 1].
TEST_F(RelationalTest, MatricesKeepTheirShape) {
  pushMatrix(ctx, 2, 2, {1, 5, 3, 4});
  pushMatrix(ctx, 2, 2, {2, 2, 3, 3});
  ASSERT_EQ(MS_relop(ctx, 'G'), 0);
  EXPECT_EQ(describe(ctx), "logical 2x2 [0 1 1 1]");
}

TEST_F(RelationalTest, ArraysOfMoreDimensionsMustAgreeInEveryDimension) {
  pushCounting(ctx, {2, 1, 2});
  pushCounting(ctx, {2, 1, 2}, -1);
  ASSERT_EQ(MS_relop(ctx, '>'), 0);
  EXPECT_EQ(describe(ctx), "logical 2x1x2 [1 1 1 1]");
  // The logical 2x1x2 from '>' stays on the stack as the left operand of '&', against a 1x2x2 with
  // the same four elements.
  pushCounting(ctx, {1, 2, 2});
  EXPECT_EQ(MS_boolop(ctx, '&'), 20) << "the same element count in another shape";
}

TEST_F(RelationalTest, ObjectsAreLeftToTheirMethods) {
  pushList(ctx, {1});
  ctx->descBase[ctx->descTop - 1] = 9; // a class-name id: an object
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  // Each builtin returns 44 and leaves both operands, so MS_relop sees the same pair after
  // MS_boolop refuses it.
  EXPECT_EQ(MS_boolop(ctx, '&'), 44);
  EXPECT_EQ(MS_relop(ctx, '='), 44);
  EXPECT_EQ(stackDepth(ctx), 2);
}

TEST_F(RelationalTest, FullDataStackIsAnError) {
  pushCounting(ctx, {1, 64});
  ASSERT_EQ(KRN_PushReal(ctx, 3), 0);
  // With only two free units left, comparing the 64-element row against 3 is expected to fail with
  // 3.
  leaveFreeUnits(ctx, 2);
  KRN_RollObjectsN(ctx, 3, 2); // the filler below the two operands
  EXPECT_EQ(MS_relop(ctx, '<'), 3);
}

} // namespace
