// Matrix operators on the value stack: products, divisions, inverse, determinant and powers
// of plain double matrices and scalars, the element-wise fallback of other numeric types, size
// and type errors (operands left on the stack), the division through "pinv", and the room
// checks for the pivot vector and the work areas.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

using Body = int32_t (*)(KRNContext *);

struct OpCase {
  const char *name;
  // The push order matters: each operator takes the deeper value as its first operand, so "row
  // over diagonal" divides the row by the matrix.
  std::function<void(KRNContext *)> push; // pushes the operands, first deepest
  Body body;
  int32_t rc;
  const char *result; // describe() of the top value when rc is 0
};

// m22 lists the elements row by row, so m22(c, 1, 2, 3, 4) is [1 2; 3 4]; the case "matrix times
// column" checks this with [1 2; 3 4] * [5; 6] = [17; 39].
void m22(KRNContext *c, double a, double b, double d, double e) { pushMatrix(c, 2, 2, {a, b, d, e}); }
void col(KRNContext *c, double a, double b) { pushMatrix(c, 2, 1, {a, b}); }
// ASSERT_EQ inside a void helper returns only from the helper on failure, so the test goes on, but
// with one operand missing.
void real(KRNContext *c, double x) { ASSERT_EQ(KRN_PushReal(c, x), 0); }
void cplx(KRNContext *c, double re, double im) { ASSERT_EQ(KRN_PushComplex(c, re, im), 0); }
// The column count is the value count divided by rows: four values with rows 2 give a 2x2 matrix,
// while {3} gives a 1x1 value that the table treats as an int8 scalar.
void i8row(KRNContext *c, std::initializer_list<int8_t> v, int32_t rows = 1) {
  pushInts<int8_t>(c, {rows, static_cast<int32_t>(v.size()) / rows}, false, v);
}

// Real scalar results are described as a bare number ("-12", "0.5", "inf"), and complex ones as
// "double 1x1 [..]". A complex result whose imaginary part is zero comes back as a real scalar, as
// "i squared is real -1" shows. A complex matrix to the power zero comes back real too.
const OpCase kCases[] = {
    // Products.
    {"matrix times column", [](KRNContext *c) { m22(c, 1, 2, 3, 4); col(c, 5, 6); }, MS_mult, 0, "double 2x1 [17 39]"},
    {"row times row", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {3, 4}); }, MS_mult, 20, ""},
    {"empty times matrix", [](KRNContext *c) { pushRow(c, {}); pushMatrix(c, 3, 2, {1, 1, 1, 1, 1, 1}); }, MS_mult, 0, "double 0x0 []"},
    {"scalar times row", [](KRNContext *c) { real(c, 2); pushRow(c, {1, 2}); }, MS_mult, 0, "double 1x2 [2 4]"},
    {"row times scalar", [](KRNContext *c) { pushRow(c, {1, 2}); real(c, 2); }, MS_mult, 0, "double 1x2 [2 4]"},
    {"real scalars", [](KRNContext *c) { real(c, 3); real(c, -4); }, MS_mult, 0, "-12"},
    {"complex scalars", [](KRNContext *c) { cplx(c, 1, 2); cplx(c, 3, 4); }, MS_mult, 0, "double 1x1 [-5+10i]"},
    {"real times complex scalar", [](KRNContext *c) { real(c, 2); cplx(c, 3, 4); }, MS_mult, 0, "double 1x1 [6+8i]"},
    {"complex times real scalar", [](KRNContext *c) { cplx(c, 3, 4); real(c, 2); }, MS_mult, 0, "double 1x1 [6+8i]"},
    {"complex row times real column",
     [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}, {1, 0}); col(c, 3, 4); }, MS_mult, 0, "double 1x1 [11+3i]"},
    {"real row times complex column",
     [](KRNContext *c) { pushRow(c, {1, 2}); pushMatrix(c, 2, 1, {3, 4}, {0, 1}); }, MS_mult, 0, "double 1x1 [11+2i]"},
    {"int8 row times int8 scalar", [](KRNContext *c) { i8row(c, {1, 2}); i8row(c, {3}); }, MS_mult, 0, "int8 1x2 [3 6]"},
    {"int8 matrices", [](KRNContext *c) { i8row(c, {1, 2, 3, 4}, 2); i8row(c, {1, 2, 3, 4}, 2); }, MS_mult, 21, ""},
    {"int8 matrix and column", [](KRNContext *c) { i8row(c, {1, 2, 3, 4}, 2); i8row(c, {1, 1}, 2); }, MS_mult, 44, ""},
    {"list operand", [](KRNContext *c) { pushList(c, {1}); real(c, 2); }, MS_mult, 44, ""},
    // Right division.
    {"row over diagonal", [](KRNContext *c) { pushRow(c, {4, 6}); m22(c, 2, 0, 0, 3); }, MS_div, 0, "double 1x2 [2 2]"},
    {"complex row over real matrix",
     [](KRNContext *c) { pushMatrix(c, 1, 2, {1, 2}, {1, 0}); m22(c, 2, 0, 0, 2); }, MS_div, 0, "double 1x2 [0.5+0.5i 1+0i]"},
    {"real row over complex matrix",
     [](KRNContext *c) { pushRow(c, {1, 2}); pushMatrix(c, 2, 2, {0, 0, 0, 0}, {1, 0, 0, 2}); }, MS_div, 0,
     "double 1x2 [0-1i 0-1i]"},
    {"scalar over matrix", [](KRNContext *c) { real(c, 2); m22(c, 1, 2, 3, 4); }, MS_div, 20, ""},
    {"matrix over row without pinv", [](KRNContext *c) { m22(c, 1, 2, 3, 4); pushRow(c, {1, 2}); }, MS_div, 26, ""},
    {"matrix over scalar", [](KRNContext *c) { m22(c, 2, 4, 6, 8); real(c, 2); }, MS_div, 0, "double 2x2 [1 2 3 4]"},
    {"empty over matrix", [](KRNContext *c) { pushRow(c, {}); m22(c, 1, 2, 3, 4); }, MS_div, 0, "double 0x0 []"},
    {"real over complex scalar", [](KRNContext *c) { real(c, 2); cplx(c, 0, 2); }, MS_div, 0, "double 1x1 [0-1i]"},
    {"complex over complex scalar", [](KRNContext *c) { cplx(c, -5, 10); cplx(c, 3, 4); }, MS_div, 0, "double 1x1 [1+2i]"},
    {"complex over real scalar", [](KRNContext *c) { cplx(c, 2, 4); real(c, 2); }, MS_div, 0, "double 1x1 [1+2i]"},
    {"complex scalars of huge moduli", [](KRNContext *c) { cplx(c, 1e300, 1e300); cplx(c, 1e300, 1e300); }, MS_div, 0,
     "double 1x1 [1+0i]"},
    {"real over a tiny complex scalar", [](KRNContext *c) { real(c, 1e-300); cplx(c, 0, 1e-300); }, MS_div, 0,
     "double 1x1 [0-1i]"},
    {"int8 row over int8 scalar", [](KRNContext *c) { i8row(c, {4, 7}); i8row(c, {2}); }, MS_div, 0, "int8 1x2 [2 3]"},
    {"int8 scalar over int8 row", [](KRNContext *c) { i8row(c, {4}); i8row(c, {2, 1}); }, MS_div, 21, ""},
    // Left division.
    {"matrix under column", [](KRNContext *c) { m22(c, 1, 2, 3, 4); col(c, 5, 6); }, MS_backdiv, 0, "double 2x1 [-4 4.5]"},
    {"matrix under scalar", [](KRNContext *c) { m22(c, 1, 2, 3, 4); real(c, 5); }, MS_backdiv, 20, ""},
    {"scalar under row", [](KRNContext *c) { real(c, 2); pushRow(c, {4, 6}); }, MS_backdiv, 0, "double 1x2 [2 3]"},
    {"scalars", [](KRNContext *c) { real(c, 4); real(c, 2); }, MS_backdiv, 0, "0.5"},
    {"complex scalar under real", [](KRNContext *c) { cplx(c, 0, 2); real(c, 2); }, MS_backdiv, 0, "double 1x1 [0-1i]"},
    {"real scalar under complex", [](KRNContext *c) { real(c, 2); cplx(c, 2, 4); }, MS_backdiv, 0, "double 1x1 [1+2i]"},
    {"complex scalars of huge moduli under", [](KRNContext *c) { cplx(c, 1e300, 1e300); cplx(c, 3e300, 3e300); },
     MS_backdiv, 0, "double 1x1 [3+0i]"},
    {"complex matrix under real column",
     [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 0, 0, 0}, {1, 0, 0, 2}); col(c, 1, 2); }, MS_backdiv, 0,
     "double 2x1 [0-1i 0-1i]"},
    {"empty under empty", [](KRNContext *c) { pushRow(c, {}); pushRow(c, {}); }, MS_backdiv, 0, "double 0x0 []"},
    {"row under matrix without pinv", [](KRNContext *c) { pushRow(c, {1, 2}); m22(c, 1, 2, 3, 4); }, MS_backdiv, 26, ""},
    {"int8 row under int8 scalar", [](KRNContext *c) { i8row(c, {2, 1}); i8row(c, {4}); }, MS_backdiv, 21, ""},
    // Powers.
    {"matrix to the fifth", [](KRNContext *c) { m22(c, 1, 1, 0, 1); real(c, 5); }, MS_power, 0, "double 2x2 [1 5 0 1]"},
    {"matrix to minus two", [](KRNContext *c) { m22(c, 2, 0, 0, 2); real(c, -2); }, MS_power, 0, "double 2x2 [0.25 0 0 0.25]"},
    {"matrix to zero", [](KRNContext *c) { m22(c, 5, 6, 7, 8); real(c, 0); }, MS_power, 0, "double 2x2 [1 0 0 1]"},
    {"complex matrix to zero is real",
     [](KRNContext *c) { pushMatrix(c, 2, 2, {1, 0, 0, 1}, {1, 0, 0, 1}); real(c, 0); }, MS_power, 0, "double 2x2 [1 0 0 1]"},
    {"complex matrix squared",
     [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 0, 0, 0}, {1, 0, 0, 2}); real(c, 2); }, MS_power, 0,
     "double 2x2 [-1+0i 0+0i 0+0i -4+0i]"},
    {"matrix to one", [](KRNContext *c) { m22(c, 5, 6, 7, 8); real(c, 1); }, MS_power, 0, "double 2x2 [5 6 7 8]"},
    {"matrix to a half", [](KRNContext *c) { m22(c, 1, 2, 3, 4); real(c, 0.5); }, MS_power, 1000, ""},
    {"matrix to 1024", [](KRNContext *c) { m22(c, 1, 2, 3, 4); real(c, 1024); }, MS_power, 1000, ""},
    {"matrix to a matrix", [](KRNContext *c) { m22(c, 1, 2, 3, 4); m22(c, 1, 2, 3, 4); }, MS_power, 1000, ""},
    {"matrix to a complex", [](KRNContext *c) { m22(c, 1, 2, 3, 4); cplx(c, 2, 1); }, MS_power, 1000, ""},
    {"row squared", [](KRNContext *c) { pushRow(c, {1, 2}); real(c, 2); }, MS_power, 26, ""},
    {"empty to a power", [](KRNContext *c) { pushRow(c, {}); real(c, 3); }, MS_power, 0, "double 0x0 []"},
    {"negative base odd power", [](KRNContext *c) { real(c, -2); real(c, 3); }, MS_power, 0, "-8"},
    {"negative base even power", [](KRNContext *c) { real(c, -2); real(c, 4); }, MS_power, 0, "16"},
    {"squared scalar", [](KRNContext *c) { real(c, -3); real(c, 2); }, MS_power, 0, "9"},
    {"i squared is real -1", [](KRNContext *c) { cplx(c, 0, 1); real(c, 2); }, MS_power, 0, "-1"},
    {"i cubed", [](KRNContext *c) { cplx(c, 0, 1); real(c, 3); }, MS_power, 0, "double 1x1 [-0-1i]"},
    {"zero to minus one", [](KRNContext *c) { real(c, 0); real(c, -1); }, MS_power, 0, "inf"},
    {"two to a zero matrix", [](KRNContext *c) { real(c, 2); m22(c, 0, 0, 0, 0); }, MS_power, 0, "double 2x2 [1 0 0 1]"},
    {"two to a row", [](KRNContext *c) { real(c, 2); pushRow(c, {1, 2}); }, MS_power, 26, ""},
    {"two to an empty", [](KRNContext *c) { real(c, 2); pushRow(c, {}); }, MS_power, 0, "double 0x0 []"},
    // A matrix power of other types is left to the retry on doubles, never done element-wise.
    {"int8 matrix to a double", [](KRNContext *c) { i8row(c, {1, 2, 3, 4}, 2); real(c, 2); }, MS_power, 44, ""},
    {"matrix to an int8 scalar", [](KRNContext *c) { m22(c, 1, 2, 3, 4); i8row(c, {2}); }, MS_power, 44, ""},
    {"int8 scalar to a matrix", [](KRNContext *c) { i8row(c, {2}); m22(c, 1, 0, 0, 2); }, MS_power, 44, ""},
    {"int8 scalars", [](KRNContext *c) { i8row(c, {2}); i8row(c, {3}); }, MS_power, 107, ""},
    {"int8 scalar to a double", [](KRNContext *c) { i8row(c, {3}); real(c, 2); }, MS_power, 0, "9"},
    {"int8 matrices to each other", [](KRNContext *c) { i8row(c, {1, 2}); i8row(c, {1, 2}); }, MS_power, 21, ""},
    // Inverse and determinant.
    {"inverse", [](KRNContext *c) { m22(c, 1, 2, 3, 4); }, MS_inv, 0, "double 2x2 [-2 1 1.5 -0.5]"},
    {"inverse of a row", [](KRNContext *c) { pushRow(c, {1, 2}); }, MS_inv, 26, ""},
    {"inverse of a scalar", [](KRNContext *c) { real(c, 4); }, MS_inv, 0, "0.25"},
    {"inverse of a complex scalar", [](KRNContext *c) { cplx(c, 0, 2); }, MS_inv, 0, "double 1x1 [0-0.5i]"},
    {"inverse of a huge complex scalar", [](KRNContext *c) { cplx(c, 0, 2e300); }, MS_inv, 0, "double 1x1 [0-5e-301i]"},
    {"inverse of a complex matrix",
     [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 0, 0, 0}, {1, 0, 0, 2}); }, MS_inv, 0,
     "double 2x2 [0-1i 0+0i 0+0i 0-0.5i]"},
    {"inverse of empty", [](KRNContext *c) { pushRow(c, {}); }, MS_inv, 0, "double 0x0 []"},
    {"inverse of int8", [](KRNContext *c) { i8row(c, {2}); }, MS_inv, 44, ""},
    {"determinant", [](KRNContext *c) { m22(c, 1, 2, 3, 4); }, MS_det, 0, "-2"},
    {"determinant of a row", [](KRNContext *c) { pushRow(c, {1, 2}); }, MS_det, 20, ""},
    {"determinant of empty", [](KRNContext *c) { pushRow(c, {}); }, MS_det, 0, "1"},
    {"determinant of a complex scalar", [](KRNContext *c) { cplx(c, 2, 3); }, MS_det, 0, "double 1x1 [2+3i]"},
    {"determinant of a complex matrix",
     [](KRNContext *c) { pushMatrix(c, 2, 2, {0, 0, 0, 0}, {1, 0, 0, 1}); }, MS_det, 0, "-1"},
    {"determinant of text", [](KRNContext *c) { pushText(c, "ab"); }, MS_det, 44, ""},
};

// ctx comes from EngineTest, and the parameter interface supplies the OpCase row for each
// instance.
class MatrixOperatorTest : public EngineTest, public ::testing::WithParamInterface<OpCase> {};

// depth is taken after the operands are pushed. On success, exactly two values must remain, the
// result and the sentinel, so the operator consumed all its operands. On failure, the depth may
// not drop below that count, so no operand is lost.
TEST_P(MatrixOperatorTest, ResultOrErrorWithOperandsLeft) {
  const OpCase &c = GetParam();
  real(ctx, 99); // a value below the operands must stay untouched
  c.push(ctx);
  const int depth = stackDepth(ctx);
  const int32_t rc = c.body(ctx);
  ASSERT_EQ(rc, c.rc);
  if (rc == 0) {
    EXPECT_EQ(describe(ctx), c.result);
    EXPECT_EQ(stackDepth(ctx), 2);
  } else {
    EXPECT_GE(stackDepth(ctx), depth);
  }
  // Index 0 is the top of the stack, so stackDepth - 1 addresses the deepest value, the sentinel
  // pushed first.
  EXPECT_EQ(describe(ctx, stackDepth(ctx) - 1), "99");
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes '_'. The cast to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Table, MatrixOperatorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpCase> &p) {
                           std::string s = p.param.name;
                           for (char &ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

class MatrixOperatorEdgeTest : public EngineTest {};

// [1 2; 2 4] has determinant 0, yet the inverse still returns 0. The singularity shows only as at
// least one non-finite element in the result.
TEST_F(MatrixOperatorEdgeTest, SingularInverseGivesNonFiniteElements) {
  m22(ctx, 1, 2, 2, 4);
  ASSERT_EQ(MS_inv(ctx), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  bool nonFinite = false;
  for (int i = 0; i < 4; ++i) nonFinite |= !std::isfinite(re[i]);
  EXPECT_TRUE(nonFinite);
}

// The result is the principal cube root, not the real one. (-8)^(1/3) = 2·e^(iπ/3) = 1 + i√3
// rather than -2, so the result is complex.
TEST_F(MatrixOperatorEdgeTest, NegativeBaseFractionalExponentIsComplex) {
  real(ctx, -8);
  real(ctx, 1.0 / 3);
  ASSERT_EQ(MS_power(ctx), 0);
  double re = 0, im = 0;
  ASSERT_EQ(KRN_PopComplex(ctx, &re, &im), 0);
  EXPECT_NEAR(re, 1, 1e-12);
  EXPECT_NEAR(im, std::sqrt(3.0), 1e-12);
}

// A real base and a real matrix give a real result, which is why im stays null. 2^diag(1, 2) =
// diag(2^1, 2^2) = diag(2, 4).
TEST_F(MatrixOperatorEdgeTest, ScalarToMatrixPower) {
  real(ctx, 2);
  m22(ctx, 1, 0, 0, 2);
  ASSERT_EQ(MS_power(ctx), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, &im), 0);
  EXPECT_EQ(im, nullptr);
  const double want[4] = {2, 0, 0, 4};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(re[i], want[i], 1e-12);
  // A negative real base takes the real path: log(-1) is NaN and so is every element.
  KRN_RemoveObjects(ctx, 0, 1);
  real(ctx, -1);
  m22(ctx, 1, 0, 0, 2);
  ASSERT_EQ(MS_power(ctx), 0);
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, &im), 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(re[i]));
  // A complex base makes the computation complex: (1i)^[2 0; 0 1] = diag(-1, 1i).
  KRN_RemoveObjects(ctx, 0, 1);
  cplx(ctx, 0, 1);
  m22(ctx, 2, 0, 0, 1);
  ASSERT_EQ(MS_power(ctx), 0);
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, &im), 0);
  ASSERT_NE(im, nullptr);
  const double wantRe[4] = {-1, 0, 0, 0}, wantIm[4] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(re[i], wantRe[i], 1e-12);
    EXPECT_NEAR(im[i], wantIm[i], 1e-12);
  }
}

TEST_F(MatrixOperatorEdgeTest, IntegerPowerMatchesRepeatedProducts) {
  for (int k : {2, 3, 7, 13, 64, -5}) {
    m22(ctx, 0.5, 0.25, -0.125, 1);
    real(ctx, k);
    ASSERT_EQ(MS_power(ctx), 0) << k;
    const int reps = k < 0 ? -k : k;
    m22(ctx, 1, 0, 0, 1);
    for (int r = 0; r < reps; ++r) {
      m22(ctx, 0.5, 0.25, -0.125, 1);
      // After A is pushed on top of X, rolling the top two puts A beneath X. MS_backdiv then takes
      // the deeper value, A, as the divisor.
      if (k < 0) KRN_RollObjectsN(ctx, 2, 1); // A \ X
      ASSERT_EQ(k < 0 ? MS_backdiv(ctx) : MS_mult(ctx), 0);
    }
    int32_t m = 0, n = 0;
    double *a = nullptr, *b = nullptr;
    ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &a, nullptr), 0);
    ASSERT_EQ(KRN_GetMatrix(ctx, 1, &m, &n, &b, nullptr), 0);
    // The tolerance grows with each element's size, since k = 64 and k = 13 produce entries far
    // from 1.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-9 * (1 + std::fabs(a[i]))) << k;
    KRN_RemoveObjects(ctx, 0, 2);
  }
}

// X = N / D satisfies X * D = N, and X = A \ B satisfies A * X = B, for every mix of real and
// complex operands (a real dividend over a complex divisor gains its imaginary plane in place).
TEST_F(MatrixOperatorEdgeTest, DivisionsRoundTripThroughTheProduct) {
  const auto pushN = [&](bool complex) {
    if (complex)
      pushMatrix(ctx, 3, 2, {1, 2, 3, 4, 5, 6}, {0.5, -1, 2, 0, 1, 1});
    else
      pushMatrix(ctx, 3, 2, {1, 2, 3, 4, 5, 6});
  };
  const auto pushD = [&](bool complex) {
    if (complex)
      pushMatrix(ctx, 2, 2, {1, 2, 0, 0.5}, {1, 0, -1, 1});
    else
      pushMatrix(ctx, 2, 2, {1, 2, -3, 0.5});
  };
  // Compares the top two matrices element by element and treats a missing imaginary plane as
  // zeros, so a real result can match a complex one whose imaginary part is zero. It then drops
  // both values.
  const auto expectTopTwoEqual = [&](const char *what) {
    int32_t m1 = 0, n1 = 0, m2 = 0, n2 = 0;
    double *r1 = nullptr, *i1 = nullptr, *r2 = nullptr, *i2 = nullptr;
    ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m1, &n1, &r1, &i1), 0);
    ASSERT_EQ(KRN_GetMatrix(ctx, 1, &m2, &n2, &r2, &i2), 0);
    ASSERT_EQ(m1, m2);
    ASSERT_EQ(n1, n2);
    for (int32_t e = 0; e < m1 * n1; ++e) {
      EXPECT_NEAR(r1[e], r2[e], 1e-12) << what;
      EXPECT_NEAR(i1 ? i1[e] : 0, i2 ? i2[e] : 0, 1e-12) << what;
    }
    KRN_RemoveObjects(ctx, 0, 2);
  };
  // Bit 0 of mix makes N complex and bit 1 makes D complex, so the four passes cover real/real,
  // complex/real, real/complex and complex/complex.
  for (int mix = 0; mix < 4; ++mix) {
    const bool nComplex = mix & 1, dComplex = mix & 2;
    // The first copy stays below as the expected value. The second copy is divided by D and then
    // multiplied by D again.
    pushN(nComplex); // expected
    pushN(nComplex);
    pushD(dComplex);
    ASSERT_EQ(MS_div(ctx), 0);
    pushD(dComplex);
    ASSERT_EQ(MS_mult(ctx), 0);
    expectTopTwoEqual("right division");
    // The same operands transposed: A = D (2 x 2), B = N' (2 x 3); A * (A \ B) = B.
    pushN(nComplex);
    ASSERT_EQ(KRN_Transpose(ctx), 0);
    pushD(dComplex);
    pushN(nComplex);
    ASSERT_EQ(KRN_Transpose(ctx), 0);
    ASSERT_EQ(MS_backdiv(ctx), 0);
    pushD(dComplex);
    // Rolling puts D beneath the solution X, so the product is D * X and not X * D.
    KRN_RollObjectsN(ctx, 2, 1);
    ASSERT_EQ(MS_mult(ctx), 0);
    expectTopTwoEqual("left division");
    // This fixture pushes no sentinel, so each pass must leave the stack empty for the next mix to
    // start clean.
    EXPECT_EQ(stackDepth(ctx), 0);
  }
}

// pinv of a real row or column v: v' / (v . v).
int32_t fakePinv(KRNContext *ctx, int32_t, int32_t, void *) {
  // The matrix is read from the top of the stack, and a non-matrix returns 43.
  int32_t m = 0, n = 0;
  double *re = nullptr;
  if (KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr) != 0) return 43;
  // The values are copied into v before the operand is removed, so they no longer depend on the
  // removed object's storage when the result is pushed. sum collects v · v along the way.
  double v[16], sum = 0;
  const int32_t count = m * n;
  for (int32_t i = 0; i < count; ++i) sum += (v[i] = re[i]) * re[i];
  KRN_RemoveObjects(ctx, 0, 1);
  double *out = nullptr;
  // The result has the transposed shape, n x m. For a row or column the element order stays the
  // same, so out[i] = v[i] / sum is v'.
  if (KRN_PushMatrix(ctx, n, m, &out, nullptr) != 0) return 3;
  for (int32_t i = 0; i < count; ++i) out[i] = v[i] / sum;
  return 0;
}

TEST_F(MatrixOperatorEdgeTest, NonSquareDivisionsGoThroughPinv) {
  // The table ends with an empty entry. Once registered, "pinv" is what MS_div and MS_backdiv
  // reach for a non-square divisor.
  static const KRNXFnStruct table[] = {{fakePinv, nullptr, 0, "pinv", 1, 1, 1, 1}, {}};
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, table, 1), 0);
  m22(ctx, 1, 2, 3, 4);
  // pinv([1 2]) = [1; 2] / 5 = [0.2; 0.4]. The product [1 2; 3 4] * [0.2; 0.4] = [0.2 + 0.8; 0.6 +
  // 1.6] = [1; 2.2].
  pushRow(ctx, {1, 2}); // [1 2; 3 4] * [0.2; 0.4]
  ASSERT_EQ(MS_div(ctx), 0);
  EXPECT_EQ(describe(ctx), "double 2x1 [1 2.2]");
  KRN_RemoveObjects(ctx, 0, 1);
  // pinv([1; 2]) = [0.2 0.4]. The product [0.2 0.4] * [5 6; 7 8] = [1 + 2.8, 1.2 + 3.2] = [3.8
  // 4.4].
  col(ctx, 1, 2); // [0.2 0.4] * [5 6; 7 8]
  m22(ctx, 5, 6, 7, 8);
  ASSERT_EQ(MS_backdiv(ctx), 0);
  EXPECT_EQ(describe(ctx), "double 1x2 [3.8 4.4]");
  EXPECT_EQ(stackDepth(ctx), 1);
}

// With only two free descriptor words, the 2x2 operations need three for the pivot vector of n =
// 2. Each of the three operators returns 1 and keeps its operands.
TEST_F(MatrixOperatorEdgeTest, PivotVectorNeedsFreeDescriptorWords) {
  m22(ctx, 1, 2, 3, 4);
  col(ctx, 5, 6);
  const uint32_t saved = ctx->descCapacity;
  ctx->descCapacity = ctx->descTop + 2; // fewer than n + 1 free words
  EXPECT_EQ(MS_backdiv(ctx), 1);
  // Rolling brings the 2x2 matrix back to the top, so MS_det and then MS_inv both act on it. The
  // failed MS_det must leave it there for MS_inv.
  KRN_RollObjectsN(ctx, 2, 1);
  EXPECT_EQ(MS_det(ctx), 1);
  EXPECT_EQ(MS_inv(ctx), 1);
  ctx->descCapacity = saved;
  // Capacity is restored before the depth check. Two values remain because no failed call consumed
  // anything.
  EXPECT_EQ(stackDepth(ctx), 2);
}

// A real row divided by a complex matrix must first get an imaginary plane for the dividend. With
// that room withheld, MS_div returns 3 and the dividend at index 1 is still the real [1 2].
TEST_F(MatrixOperatorEdgeTest, RealDividendMadeComplexNeedsRoom) {
  pushRow(ctx, {1, 2});
  pushMatrix(ctx, 2, 2, {0, 0, 0, 0}, {1, 0, 0, 2});
  const uint32_t saved = ctx->dataCapacity;
  ctx->dataCapacity = ctx->dataTop + 2; // the imaginary plane needs 2 units and one more
  EXPECT_EQ(MS_div(ctx), 3);
  EXPECT_EQ(describe(ctx, 1), "double 1x2 [1 2]");
  ctx->dataCapacity = saved;
  // With room restored, the same operands divide: [1 2] / diag(i, 2i) = [1/i, 2/(2i)] = [-i, -i].
  ASSERT_EQ(MS_div(ctx), 0);
  EXPECT_EQ(describe(ctx), "double 1x2 [0-1i 0-1i]");
}

// A 2x2 matrix to an integer power needs two 4-element work areas, so 7 free units are too few and
// MS_power returns 3.
TEST_F(MatrixOperatorEdgeTest, PowerWorkAreasNeedRoom) {
  m22(ctx, 1, 1, 0, 1);
  real(ctx, 3);
  uint32_t saved = ctx->dataCapacity;
  ctx->dataCapacity = ctx->dataTop + 6; // with the exponent popped 7 units are free: not 2 x 4
  EXPECT_EQ(MS_power(ctx), 3);
  ctx->dataCapacity = saved;
  KRN_RemoveObjects(ctx, 0, 1);
  // The second case is a scalar base over a matrix exponent. Its result fits in the space left,
  // but its work area does not, and MS_power again returns 3.
  real(ctx, 2);
  m22(ctx, 1, 0, 0, 2);
  saved = ctx->dataCapacity;
  ctx->dataCapacity = ctx->dataTop + 4 + 10; // the result fits, its work area does not
  EXPECT_EQ(MS_power(ctx), 3);
  ctx->dataCapacity = saved;
  EXPECT_EQ(stackDepth(ctx), 2);
}

} // namespace
