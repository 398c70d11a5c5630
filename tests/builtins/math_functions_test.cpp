// Element-wise mathematical functions: exact values where the rules fix them, the switch to a
// complex result, reciprocals, class tests, atan2 with scalar expansion, and deal's outputs.
#include <cmath>
#include <functional>
#include <limits>

#include "runtime/error_codes.h"
#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

class MathFunctionsTest : public EngineTest {};

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Body = std::function<int32_t(KRNContext *)>;

// Binds a selector letter so each native function becomes a Body taking only the context, letting
// the cases hold any of them alike.
Body sel(int32_t (*f)(KRNContext *, KRNNativeSelector), int32_t s) {
  return [=](KRNContext *c) { return f(c, s); };
}
// Binds a letter and a second selector; the cases expect reciprocal results when the second is 1,
// so ('t', 1) at 0 must give inf.
Body sel2(int32_t (*f)(KRNContext *, KRNNativeSelector, KRNNativeSelector), int32_t s, int32_t r) {
  return [=](KRNContext *c) { return f(c, s, r); };
}

struct Element {
  double re, im;
};

// Applies body to a row of real values (im empty) or complex values and returns its elements;
// isComplex tells whether the result has an imaginary plane.
std::vector<Element> apply(KRNContext *ctx, const Body &body, std::vector<double> re,
                           std::vector<double> im, bool *isComplex) {
  // The imaginary plane is created only when im is non-empty, so a case passing im {0} still feeds
  // a complex argument, which decides results such as complex log1p of 0.
  double *r = nullptr, *i = nullptr;
  EXPECT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(re.size()), &r, im.empty() ? nullptr : &i), 0);
  std::copy(re.begin(), re.end(), r);
  if (!im.empty()) std::copy(im.begin(), im.end(), i);
  // body replaces the argument on the top by its result.
  EXPECT_EQ(body(ctx), 0);
  int32_t n = 0;
  // A null imaginary pointer after the read means the result is real; its elements then get im 0.
  EXPECT_EQ(KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &n, &r, &i), 0);
  std::vector<Element> out;
  for (int32_t k = 0; k < n; ++k) out.push_back({r[k], i ? i[k] : 0});
  *isComplex = i != nullptr;
  // Pops the result so the stack is back to its depth before the push.
  KRN_RemoveObjects(ctx, 0, 1);
  return out;
}

// NaN matches only NaN; an infinity or a zero tol needs ==, which also treats -0 and +0 as equal;
// otherwise the error is relative to |b| but never to less than 1, so with tol 1e-15 a reference
// of 1e-20 accepts anything within 1e-15.
bool sameValue(double a, double b, double tol) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b) || tol == 0) return a == b;
  return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b));
}

struct Case {
  const char *name;
  Body body;
  std::vector<double> re, im;   // the argument
  bool complexResult;
  std::vector<Element> want;
  double tol;                   // 0: exact
};

void runCases(KRNContext *ctx, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool isComplex = false;
    const std::vector<Element> got = apply(ctx, c.body, c.re, c.im, &isComplex);
    EXPECT_EQ(isComplex, c.complexResult);
    // ASSERT returns from runCases, so a wrong element count skips every later case in the list.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_TRUE(sameValue(got[k].re, c.want[k].re, c.tol)) << k << ": re " << got[k].re << " want " << c.want[k].re;
      EXPECT_TRUE(sameValue(got[k].im, c.want[k].im, c.tol)) << k << ": im " << got[k].im << " want " << c.want[k].im;
    }
  }
}

TEST_F(MathFunctionsTest, Rounding) {
  // Letters of MS_real2int: 'r' rounds and 't' truncates toward zero; 'f' and 'c' below give floor
  // and ceil.
  const Body round = sel(MS_real2int, 'r'), fix = sel(MS_real2int, 't');
  // Halves go toward +inf: -2.5 gives -2 and 2.5 gives 3. 0.49999999999999994 must give 0 although
  // adding 0.5 to it rounds to 1.0, and 2^52 + 1 must stay put although adding 0.5 rounds to 2^52
  // + 2, so a bare floor(x + 0.5) passes neither case.
  runCases(ctx, {
      {"round halves up", round, {-2.5, -1.5, -0.5, 0.5, 1.5, 2.5}, {}, false,
       {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0},
      {"round just below a half", round, {0.49999999999999994, -0.50000000000000011}, {}, false, {{0, 0}, {-1, 0}}, 0},
      {"round above 2^52", round, {4503599627370497.0, -4503599627370497.0}, {}, false,
       {{4503599627370497.0, 0}, {-4503599627370497.0, 0}}, 0},
      {"round of both planes", round, {1.5}, {2.5}, true, {{2, 3}}, 0},
      {"fix", fix, {-2.7, 2.7, kNaN}, {}, false, {{-2, 0}, {2, 0}, {kNaN, 0}}, 0},
      {"floor", sel(MS_real2int, 'f'), {-2.5, kInf, kNaN}, {}, false, {{-3, 0}, {kInf, 0}, {kNaN, 0}}, 0},
      {"ceil", sel(MS_real2int, 'c'), {-2.5, -kInf}, {}, false, {{-2, 0}, {-kInf, 0}}, 0},
  });
  // A zero result is +0, as floor(x + 0.5) gives it.
  bool isComplex = false;
  // Both -0.0 and -0.3 round to zero; the sign bit is checked here because sameValue treats signed
  // zeros as equal.
  const auto z = apply(ctx, round, {-0.0, -0.3}, {}, &isComplex);
  EXPECT_FALSE(std::signbit(z[0].re));
  EXPECT_FALSE(std::signbit(z[1].re));
}

TEST_F(MathFunctionsTest, ExponentialsAndLogarithms) {
  const Body log = sel(MS_mathfn, 'l'), sqrt = sel(MS_mathfn, 's');
  // One negative element makes the whole result complex, so log of [-1 1] returns 0 + 0i for the
  // 1, while a NaN alone leaves sqrt real. Cases with tol 0 need the exact bits, so log10 of 100
  // must equal the product written in the case. reallog and realsqrt accept complex input yet
  // return real results, NaN where the real function is undefined.
  runCases(ctx, {
      {"log of a negative makes all complex", log, {-1, 1}, {}, true, {{0, kPi}, {0, 0}}, 0},
      {"log(0)", log, {0}, {}, false, {{-kInf, 0}}, 0},
      {"sqrt(-4)", sqrt, {-4}, {}, true, {{0, 2}}, 0},
      {"sqrt([4 -4])", sqrt, {4, -4}, {}, true, {{2, 0}, {0, 2}}, 0},
      {"sqrt(NaN) stays real", sqrt, {kNaN}, {}, false, {{kNaN, 0}}, 0},
      {"log10(-10)", sel(MS_mathfn, '1'), {-10}, {}, true, {{1, 1.3643763538418412}}, 0},
      {"log2(-8)", sel(MS_mathfn, '2'), {-8}, {}, true, {{3, 4.532360141827194}}, 0},
      {"log10 of a positive", sel(MS_mathfn, '1'), {100}, {}, false, {{std::log(100.0) * 0.4342944819032518, 0}}, 0},
      {"expm1 of a tiny number", sel(MS_mathfn, 'E'), {1e-20, 0, -kInf, kInf}, {}, false,
       {{1e-20, 0}, {0, 0}, {-1, 0}, {kInf, 0}}, 0},
      {"log1p", sel(MS_mathfn, 'L'), {1e-20, -1, -2, kInf}, {}, false,
       {{1e-20, 0}, {-kInf, 0}, {kNaN, 0}, {kInf, 0}}, 0},
      {"exp", sel(MS_mathfn, 'e'), {0, 1}, {}, false, {{1, 0}, {std::exp(1.0), 0}}, 0},
      {"complex exp", sel(MS_mathfn, 'e'), {0}, {kPi}, true, {{-1, 0}}, 1e-15},
      {"complex log", log, {0, 3}, {1, 4}, true, {{0, kPi / 2}, {std::log(5.0), std::atan2(4.0, 3.0)}}, 1e-15},
      {"complex log of huge parts", log, {1e300}, {1e300}, true, {{std::log(1e300) + 0.5 * std::log(2.0), kPi / 4}},
       1e-15},
      {"complex log10", sel(MS_mathfn, '1'), {0}, {10}, true, {{1, kPi / 2 / std::log(10.0)}}, 1e-15},
      {"complex sqrt", sqrt, {3, -3, 0, -4}, {4, -4, 0, -0.0}, true, {{2, 1}, {1, -2}, {0, 0}, {0, 2}}, 1e-15},
      {"complex expm1", sel(MS_mathfn, 'E'), {0}, {1e-10}, true, {{-5e-21, 1e-10}}, 1e-9},
      {"complex log1p", sel(MS_mathfn, 'L'), {0}, {0}, true, {{0, 0}}, 0},
      {"reallog drops the imaginary plane", sel(MS_realmathfn, 'l'), {-1, 1}, {1, 5}, false, {{kNaN, 0}, {0, 0}}, 0},
      {"realsqrt", sel(MS_realmathfn, 's'), {4, -1}, {3, 0}, false, {{2, 0}, {kNaN, 0}}, 0},
  });
}

TEST_F(MathFunctionsTest, CircularFunctions) {
  // acosh(2) written as log(2 + sqrt(3)); it is the imaginary magnitude of asin(2), acos(2) and
  // asec(0.5) below.
  const double acosh2 = std::log(2 + std::sqrt(3.0));
  // asin(2) = pi/2 - i acosh(2) and acos(2) = i acosh(2); one element outside [-1, 1] turns every
  // element complex, and a NaN argument to acos yields NaN in both parts. The reciprocal variants
  // are checked at their poles: cot of 0 and complex csc of 0 are inf, acot of 0 is pi/2.
  runCases(ctx, {
      {"sin", sel2(MS_trigfn, 's', 0), {0, kPi / 2}, {}, false, {{0, 0}, {1, 0}}, 0},
      {"sinc", sel2(MS_trigfn, 'n', 0), {0, 0.5}, {}, false, {{1, 0}, {2 / kPi, 0}}, 1e-15},
      {"cot(0) is inf", sel2(MS_trigfn, 't', 1), {0}, {}, false, {{kInf, 0}}, 0},
      {"acot(0) is pi/2", sel2(MS_trigfn, 'T', 1), {0}, {}, false, {{kPi / 2, 0}}, 0},
      {"sec and csc", sel2(MS_trigfn, 'c', 1), {0}, {}, false, {{1, 0}}, 0},
      {"asin(2)", sel2(MS_trigfn, 'S', 0), {2}, {}, true, {{kPi / 2, -acosh2}}, 1e-15},
      {"acos(2)", sel2(MS_trigfn, 'C', 0), {2}, {}, true, {{0, acosh2}}, 1e-15},
      {"asin of one outside makes all complex", sel2(MS_trigfn, 'S', 0), {0.5, 2}, {}, true,
       {{std::asin(0.5), 0}, {kPi / 2, -acosh2}}, 1e-15},
      {"acos(NaN) is a complex NaN", sel2(MS_trigfn, 'C', 0), {kNaN}, {}, true, {{kNaN, kNaN}}, 0},
      {"asec(0.5) is acos(2)", sel2(MS_trigfn, 'C', 1), {0.5}, {}, true, {{0, acosh2}}, 1e-15},
      {"complex sin", sel2(MS_trigfn, 's', 0), {0}, {1}, true, {{0, std::sinh(1.0)}}, 1e-15},
      {"complex cos", sel2(MS_trigfn, 'c', 0), {0}, {1}, true, {{std::cosh(1.0), -0.0}}, 1e-15},
      {"complex tan", sel2(MS_trigfn, 't', 0), {0}, {1}, true, {{0, std::tanh(1.0)}}, 1e-15},
      {"complex atan", sel2(MS_trigfn, 'T', 0), {0}, {0.5}, true, {{0, std::atanh(0.5)}}, 1e-15},
      {"complex csc of 0 is inf", sel2(MS_trigfn, 's', 1), {0}, {0}, true, {{kInf, 0}}, 0},
      {"complex sinc at 0", sel2(MS_trigfn, 'n', 0), {0}, {0}, true, {{1, 0}}, 0},
  });
}

TEST_F(MathFunctionsTest, HyperbolicFunctions) {
  // sinh(-800) overflows to -inf while tanh of ±800 saturates to ±1; acosh below 1 goes complex,
  // acosh(-2) keeping a negative real part with imaginary pi, and atanh of exactly ±1 gives real
  // infinities rather than a complex result.
  runCases(ctx, {
      {"sinh cosh", sel2(MS_hypfn, 's', 0), {1, -800}, {}, false, {{std::sinh(1.0), 0}, {-kInf, 0}}, 1e-15},
      {"tanh saturates", sel2(MS_hypfn, 't', 0), {1, 800, -800}, {}, false, {{std::tanh(1.0), 0}, {1, 0}, {-1, 0}},
       1e-15},
      {"asinh", sel2(MS_hypfn, 'S', 0), {-1, 1e200}, {}, false, {{std::asinh(-1.0), 0}, {std::asinh(1e200), 0}},
       1e-15},
      {"acosh(0.5)", sel2(MS_hypfn, 'C', 0), {0.5}, {}, true, {{0, std::acos(0.5)}}, 1e-15},
      {"acosh(-2)", sel2(MS_hypfn, 'C', 0), {-2}, {}, true, {{-std::acosh(2.0), kPi}}, 1e-15},
      {"acosh of 1 and above stays real", sel2(MS_hypfn, 'C', 0), {1, 2}, {}, false, {{0, 0}, {std::acosh(2.0), 0}},
       1e-15},
      {"atanh(2)", sel2(MS_hypfn, 'T', 0), {2}, {}, true, {{0.5493061443340549, 1.5707963267948966}}, 1e-15},
      {"atanh at the ends", sel2(MS_hypfn, 'T', 0), {1, -1}, {}, false, {{kInf, 0}, {-kInf, 0}}, 0},
      {"sech", sel2(MS_hypfn, 'c', 1), {0}, {}, false, {{1, 0}}, 0},
      {"acoth(2) is atanh(0.5)", sel2(MS_hypfn, 'T', 1), {2}, {}, false, {{std::atanh(0.5), 0}}, 1e-15},
      {"complex sinh", sel2(MS_hypfn, 's', 0), {0}, {kPi / 2}, true, {{0, 1}}, 1e-15},
      {"complex atanh", sel2(MS_hypfn, 'T', 0), {0}, {1}, true, {{0, kPi / 4}}, 1e-15},
  });
}

// References from 113-bit evaluations of the exact doubles given; a few ulps of tolerance.
TEST_F(MathFunctionsTest, ElementaryFunctionsAreAccurate) {
  // Four times the double epsilon; through sameValue this tolerance is relative only for
  // references above 1 in magnitude and absolute below, so the tiny-argument rows here bound only
  // the absolute error.
  constexpr double ulps = 4 * 2.220446049250313e-16;
  // acosh of 1e8 and of 1e9, shared by the acosh, asin and acos rows below.
  const double acosh1e8 = 19.113827924512310757, acosh1e9 = 21.416413017506356465;
  // Signs on the cuts: atanh just past +1 and -1 both give imaginary +pi/2, acosh of -1e9 keeps
  // real part -acosh(1e9) with imaginary pi, and asin of ±1e8 given as complex with im 0 returns
  // the same parts as the real path.
  runCases(ctx, {
      {"sinh of tiny values", sel2(MS_hypfn, 's', 0), {1e-20, 1e-10, -1e-5}, {}, false,
       {{1e-20, 0}, {1.0000000000000000364e-10, 0}, {-1.0000000000166666667e-5, 0}}, ulps},
      {"asinh", sel2(MS_hypfn, 'S', 0), {1e-20, 1e-5, 0.5, -3e-9, 1e150}, {}, false,
       {{1e-20, 0}, {9.9999999998333341514e-06, 0}, {0.48121182505960344750, 0}, {-3e-9, 0},
        {346.08091112966679789, 0}},
       ulps},
      {"atanh", sel2(MS_hypfn, 'T', 0), {1e-20, 0.5, 0.999999999}, {}, false,
       {{1e-20, 0}, {0.54930614433405484570, 0}, {10.708206522644144172, 0}}, ulps},
      {"atanh beyond 1 keeps +pi/2", sel2(MS_hypfn, 'T', 0), {1.000000001, -1.000000001}, {}, true,
       {{10.708206467632994465, kPi / 2}, {-10.708206467632994465, kPi / 2}}, ulps},
      {"acosh", sel2(MS_hypfn, 'C', 0), {1.0000000001, 1.5, 1e9}, {}, false,
       {{1.4142136208675861355e-05, 0}, {0.96242365011920689500, 0}, {acosh1e9, 0}}, ulps},
      {"acosh below -1 keeps its negative real part", sel2(MS_hypfn, 'C', 0), {-1e9, 0.9999999999}, {}, true,
       {{-acosh1e9, kPi}, {0, 1.4142136208911563644e-05}}, ulps},
      {"asin and acos of large magnitude", sel2(MS_trigfn, 'S', 0), {-1e8, 1e8}, {}, true,
       {{-kPi / 2, acosh1e8}, {kPi / 2, -acosh1e8}}, ulps},
      {"acos of large magnitude", sel2(MS_trigfn, 'C', 0), {1e8, -1e8}, {}, true,
       {{0, acosh1e8}, {kPi, -acosh1e8}}, ulps},
      {"atanh at 1 on the complex path", sel2(MS_hypfn, 'T', 0), {1, 0}, {0, 0.5}, true,
       {{kInf, 0}, {0, std::atan(0.5)}}, ulps},
      {"acoth at 1 on the complex path", sel2(MS_hypfn, 'T', 1), {1, 0}, {0, 0.5}, true,
       {{kInf, 0}, {0, -std::atan(2.0)}}, ulps},
      {"complex sinh and atanh of tiny values", sel2(MS_hypfn, 's', 0), {1e-20}, {1e-20}, true, {{1e-20, 1e-20}}, ulps},
      {"complex atanh of tiny values", sel2(MS_hypfn, 'T', 0), {1e-20}, {1e-20}, true, {{1e-20, 1e-20}}, ulps},
      {"complex tanh of a large real part", sel2(MS_hypfn, 't', 0), {800}, {1}, true, {{1, 0}}, ulps},
      {"complex tan of a large imaginary part", sel2(MS_trigfn, 't', 0), {1}, {800}, true, {{0, 1}}, ulps},
      {"complex asin on the cut", sel2(MS_trigfn, 'S', 0), {1e8, -1e8}, {0, 0}, true,
       {{kPi / 2, -acosh1e8}, {-kPi / 2, acosh1e8}}, ulps},
  });
}

// Complex logarithms near the unit circle, log1p, expm1 and sinc where their plain formulas
// lose digits or overflow, each part against a reference computed to 30 digits (real parts of
// logarithms from the exact x^2 + y^2, expm1 from e^x cos y - 1 and e^x sin y, sinc from
// sin(w) / w with w = pi z taken exactly); every part within a few units of its last place.
TEST_F(MathFunctionsTest, ComplexLogarithmsAndExponentialsKeepTheirDigits) {
  // kind is the MS_mathfn selector, except 'n', which routes to sinc through MS_trigfn.
  struct Point {
    const char *name;
    int32_t kind;
    double x, y, re, im, tol;
  };
  constexpr double ulps = 4 * 2.220446049250313e-16;
  const Point points[] = {
      {"log just inside the circle", 'l', 0.9999999999, 1e-05, -5.0000008271537093e-11, 1.0000000000666668e-05, ulps},
      {"log of 0.6 + 0.8i", 'l', 0.6, 0.8, 2.2204460492503132e-17, 0.9272952180016123, ulps},
      {"log of cos 0.3 + i sin 0.3", 'l', 0.955336489125606, 0.29552020666133955, -4.5475167325491638e-17, 0.3, ulps},
      {"log just outside the circle", 'l', 1.000000000001, 1e-09, 1.0000894005818409e-12, 9.99999999999e-10, ulps},
      {"log on the diagonal", 'l', 0.7071067811865476, 0.7071067811865475, -1.014653635756952e-17, 0.78539816339744828, ulps},
      {"log of 1 + 1e-8i", 'l', 1.0, 1e-08, 4.9999999999999999e-17, 1e-08, ulps},
      {"log in the second quadrant", 'l', -0.8, 0.6000000000000001, 8.8817841970012516e-17, 2.4980915447965089, ulps},
      {"log10 of 0.6 + 0.8i", '1', 0.6, 0.8, 9.6432746655328709e-18, 0.40271919627337316, ulps},
      {"log10 of 1 + 1e-8i", '1', 1.0, 1e-08, 2.1714724095162591e-17, 4.3429448190325178e-09, ulps},
      {"log2 of 0.6 + 0.8i", '2', 0.6, 0.8, 3.203426503814918e-17, 1.3378042124509764, ulps},
      {"log2 of 1 + 1e-8i", '2', 1.0, 1e-08, 7.2134752044448168e-17, 1.4426950408889635e-08, ulps},
      {"log1p of tiny parts", 'L', 1e-20, 1e-20, 9.9999999999999995e-21, 9.9999999999999995e-21, ulps},
      {"log1p of a tiny real part", 'L', -1e-20, 1e-10, -4.999999999999999e-21, 1e-10, ulps},
      {"log1p onto the circle", 'L', -0.2, 0.6, -2.2204460492503132e-17, 0.64350110879328437, ulps},
      {"log1p of e^i - 1", 'L', -0.45969769413186023, 0.8414709848078965, 2.4228383963033683e-17, 1, ulps},
      {"log1p of a tiny real and a fair imaginary part", 'L', 1e-300, 0.5, 0.11157177565710488, 0.46364760900080609, ulps},
      {"log1p of huge parts", 'L', 1e+300, 1e+300, 691.12210148849363, 0.78539816339744828, ulps},
      {"log1p near -1 + 0i", 'L', -2.0, 0.001, 4.9999975000016668e-07, 3.1405926539231266, ulps},
      {"expm1 of tiny parts", 'E', 1e-20, 1e-20, 9.9999999999999995e-21, 9.9999999999999995e-21, ulps},
      {"expm1 of small parts", 'E', 1e-10, 1e-05, 5.0000000000416662e-11, 1.0000000000833334e-05, ulps},
      {"expm1 of a large real part", 'E', 700.5, 0.5, 1.4674812405483131e+304, 8.0168865551059781e+303, ulps},
      {"expm1 of a very negative real part", 'E', -800.0, 1.0, -1, 0, ulps},
      {"expm1 of fair parts", 'E', 0.5, 3.0, -2.6322216869786788, 0.23266755900967662, ulps},
      {"expm1 near the cancellation of its real part", 'E', -1e-08, 0.0002, -2.9999999683333335e-08, 0.0001999999966666667, ulps},
      // Beyond an imaginary part of 710 / pi sin(pi z) overflows; the quotient does not.
      // Rounding pi z moves the exponent by up to 713 units: the tolerance allows for it.
      {"sinc far above the axis", 'n', 0.3, 227, 2.13419348770936763e+306, -2.92931636443649108e+306, 1e-12},
      {"sinc far below the axis", 'n', 0.3, -227, 2.13419348770936763e+306, 2.92931636443649108e+306, 1e-12},
      {"sinc above the axis", 'n', 0.25, 100, 3.09045329731880554e+133, -3.07503956516260179e+133, 1e-13},
  };
  // Unlike sameValue, EXPECT_NEAR here scales the tolerance by the reference alone, so tiny parts
  // such as 1e-20 are held to a few ulps, and a zero reference, as in expm1 of -800 + 1i, must
  // come back exactly 0.
  for (const Point &p : points) {
    SCOPED_TRACE(p.name);
    bool isComplex = false;
    const Body body = p.kind == 'n' ? sel2(MS_trigfn, 'n', 0) : sel(MS_mathfn, p.kind);
    // Every point is passed with an imaginary plane, so each runs the complex path even where y is
    // tiny.
    const std::vector<Element> got = apply(ctx, body, {p.x}, {p.y}, &isComplex);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].re, p.re, p.tol * std::fabs(p.re)) << "re";
    EXPECT_NEAR(got[0].im, p.im, p.tol * std::fabs(p.im)) << "im";
  }
}

// Inverses undo their functions on points off every cut, with the formulas' branches.
TEST_F(MathFunctionsTest, ComplexInversesUndoTheirFunctions) {
  // A function and its inverse, each already bound to its selectors.
  struct Pair {
    const char *name;
    Body f, inverse;
  } pairs[] = {
      {"sin asin", sel2(MS_trigfn, 's', 0), sel2(MS_trigfn, 'S', 0)},
      {"cos acos", sel2(MS_trigfn, 'c', 0), sel2(MS_trigfn, 'C', 0)},
      {"tan atan", sel2(MS_trigfn, 't', 0), sel2(MS_trigfn, 'T', 0)},
      {"sinh asinh", sel2(MS_hypfn, 's', 0), sel2(MS_hypfn, 'S', 0)},
      {"cosh acosh", sel2(MS_hypfn, 'c', 0), sel2(MS_hypfn, 'C', 0)},
      {"tanh atanh", sel2(MS_hypfn, 't', 0), sel2(MS_hypfn, 'T', 0)},
  };
  // Five points with nonzero imaginary parts in both half-planes, the last close to the real axis.
  const std::vector<double> re = {0.5, -0.5, 2, -2, 0.3}, im = {0.25, -0.25, -3, 3, 1e-3};
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.name);
    bool isComplex = false;
    // The inverse runs first; its output, split into planes, is fed to the function, which must
    // give back the starting point to within 1e-14 scaled by max(1, |z|). isComplex is only a sink
    // here.
    const std::vector<Element> w = apply(ctx, p.inverse, re, im, &isComplex);
    std::vector<double> wr, wi;
    for (const Element &e : w) {
      wr.push_back(e.re);
      wi.push_back(e.im);
    }
    const std::vector<Element> z = apply(ctx, p.f, wr, wi, &isComplex);
    for (size_t k = 0; k < z.size(); ++k) {
      const double size = std::max(1.0, std::hypot(re[k], im[k]));
      EXPECT_NEAR(z[k].re, re[k], 1e-14 * size) << k;
      EXPECT_NEAR(z[k].im, im[k], 1e-14 * size) << k;
    }
  }
}

TEST_F(MathFunctionsTest, RefusalsAndUnknownKinds) {
  // Each body is called on a single-precision row and then on a string; both must be refused with
  // KRNErrWrongArgTypes, and the argument is popped before the next push.
  const Body bodies[] = {sel(MS_real2int, 'r'), sel(MS_mathfn, 'l'), sel(MS_realmathfn, 's'),
                         sel2(MS_trigfn, 's', 0), sel2(MS_hypfn, 't', 1), sel(MS_numpredicate, 'n')};
  for (const Body &b : bodies) {
    pushSingleRow(ctx, {1});
    EXPECT_EQ(b(ctx), KRNErrWrongArgTypes);
    KRN_RemoveObjects(ctx, 0, 1);
    ASSERT_EQ(KRN_PushString(ctx, 1, bytes("a")), 0);
    EXPECT_EQ(b(ctx), KRNErrWrongArgTypes);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  // One real scalar serves all four calls; selector letters the functions do not know give
  // KRNErrNotSupported.
  KRN_PushReal(ctx, 1);
  EXPECT_EQ(MS_mathfn(ctx, 'x'), KRNErrNotSupported);
  EXPECT_EQ(MS_realmathfn(ctx, 'e'), KRNErrNotSupported);
  EXPECT_EQ(MS_trigfn(ctx, 'x', 0), KRNErrNotSupported);
  EXPECT_EQ(MS_hypfn(ctx, 'n', 0), KRNErrNotSupported);
  KRN_RemoveObjects(ctx, 0, 1);
}

TEST_F(MathFunctionsTest, NoRoomForTheImaginaryPlane) {
  // sqrt of negative elements needs an imaginary plane, and with a single free unit left there is
  // no room for it, so the call must fail with KRNErrDataOverflow.
  pushRow(ctx, {-1, -4});
  leaveFreeUnits(ctx, 1);
  // The argument lies below the filler, so move it to the top the way the machine has it.
  KRN_SwapObjects(ctx, 2);
  EXPECT_EQ(MS_mathfn(ctx, 's'), KRNErrDataOverflow);
}

TEST_F(MathFunctionsTest, ClassTests) {
  // Each row holds the MS_numpredicate letter, the argument planes, and the expected description
  // of the logical result.
  const struct {
    const char *name;
    int32_t letter;
    std::vector<double> re, im;
    const char *result;
  } rows[] = {
      {"isnan", 'n', {1, kNaN, kInf}, {}, "logical 1x3 [0 1 0]"},
      {"isinf", 'i', {1, kNaN, -kInf}, {}, "logical 1x3 [0 0 1]"},
      {"isfinite", 'f', {1, kNaN, kInf}, {}, "logical 1x3 [1 0 0]"},
      {"isinf of 1+inf i", 'i', {1}, {kInf}, "logical 1x1 [1]"},
      {"isnan of NaN+0i", 'n', {kNaN}, {0}, "logical 1x1 [1]"},
      {"isfinite of one infinite part", 'f', {1}, {kInf}, "logical 1x1 [0]"},
  };
  // A complex element counts as infinite when either part is infinite and as NaN when its real
  // part is NaN even with a zero imaginary part; the predicate replaces its argument, leaving
  // depth 1.
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(r.re.size()), &re, r.im.empty() ? nullptr : &im), 0);
    std::copy(r.re.begin(), r.re.end(), re);
    if (im) std::copy(r.im.begin(), r.im.end(), im);
    ASSERT_EQ(MS_numpredicate(ctx, r.letter), 0);
    EXPECT_EQ(stackDepth(ctx), 1);
    EXPECT_EQ(describe(ctx), r.result);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  // The logical result keeps the 2x1x2 shape of its argument.
  pushCounting(ctx, {2, 1, 2});
  ASSERT_EQ(MS_numpredicate(ctx, 'f'), 0);
  EXPECT_EQ(describe(ctx), "logical 2x1x2 [1 1 1 1]");
  KRN_RemoveObjects(ctx, 0, 1);
}

TEST_F(MathFunctionsTest, Atan2) {
  // push places the operands; rc is the expected return code, and result is the description
  // checked only when rc is 0.
  const struct {
    const char *name;
    std::function<void(KRNContext *)> push;
    int32_t rc;
    const char *result;
  } rows[] = {
      {"scalar against a row", [](KRNContext *c) { KRN_PushReal(c, 1); pushRow(c, {1, -1}); }, 0,
       "double 1x2 [0.785398 2.35619]"},
      {"real parts only", [](KRNContext *c) { KRN_PushReal(c, 1); pushMatrix(c, 1, 1, {0}, {1}); }, 0, "1.5708"},
      {"n-D operands", [](KRNContext *c) { pushCounting(c, {1, 1, 2}); KRN_PushReal(c, 0); }, 0,
       "double 1x1x2 [1.5708 1.5708]"},
      {"different sizes", [](KRNContext *c) { pushRow(c, {1, 2}); pushRow(c, {1, 2, 3}); }, KRNErrIncompatibleSize, ""},
      {"a single operand", [](KRNContext *c) { pushSingleRow(c, {1}); KRN_PushReal(c, 1); }, KRNErrWrongArgTypes, ""},
  };
  // The deeper operand is the first argument: 1 under [1 -1] gives atan2(1, 1) and atan2(1, -1),
  // 0.785398 and 2.35619. Imaginary parts are ignored, a scalar expands against the other operand,
  // mismatched sizes fail with KRNErrIncompatibleSize and a single-precision operand with
  // KRNErrWrongArgTypes.
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    r.push(ctx);
    ASSERT_EQ(MS_atan2(ctx), r.rc);
    if (r.rc == 0) {
      EXPECT_EQ(stackDepth(ctx), 1);
      EXPECT_EQ(describe(ctx), r.result);
    }
    // Clears whatever is left, the result or the operands of a failed call, so the next row starts
    // on an empty stack.
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx));
  }
}

TEST_F(MathFunctionsTest, Deal) {
  // Results on the stack from the deepest up; the first output is on the top.
  const struct {
    // stack lists the expected objects from the deepest to the top, the order the loop below reads
    // them in.
    std::vector<double> inputs;
    int32_t nargout;
    int32_t rc;
    std::vector<std::string> stack;
  } rows[] = {
      {{7}, 2, 0, {"7", "7"}},
      {{7}, 1, 0, {"7"}},
      {{7}, 0, 0, {}},
      {{7}, -1, 0, {"7"}},
      {{1, 2}, 2, 0, {"2", "1"}},
      {{1, 2, 3}, 2, 0, {"2", "1"}},
      {{1, 2}, 1, 0, {"1"}},
      {{1, 2}, -1, 0, {"1"}},
      {{1, 2}, 3, KRNErrTooManyArgout, {"1", "2"}},
  };
  // A single input is copied into every output; several inputs are dealt one per output and extras
  // dropped, so [1 2 3] with two outputs leaves 1 on the top over 2. nargout -1 acts as one output
  // and 0 leaves nothing, while asking for more outputs than inputs fails with KRNErrTooManyArgout
  // and leaves the inputs as pushed.
  for (const auto &r : rows) {
    for (double x : r.inputs) KRN_PushReal(ctx, x);
    // The input count passed is the number of values just pushed.
    ASSERT_EQ(MS_deal(ctx, static_cast<int32_t>(r.inputs.size()), r.nargout), r.rc);
    std::vector<std::string> got;
    // Depth 0 is the top, so counting down from depth - 1 reads from the deepest object up.
    for (int d = stackDepth(ctx) - 1; d >= 0; --d) got.push_back(describe(ctx, d));
    EXPECT_EQ(got, r.stack);
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx));
  }
  // With no inputs and nargout -1 the call still succeeds and leaves one object on the top whose
  // descriptor carries the void flag.
  ASSERT_EQ(MS_deal(ctx, 0, -1), 0);
  EXPECT_EQ(descriptor(ctx, 0)[0] & KRNFlagVoid, uint32_t{KRNFlagVoid});
}

} // namespace
