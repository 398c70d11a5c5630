// The quaternion class from the language: construction in every form, text and dump (read back
// to the same value), sizes, indexing and assignment through the engine's index rules, the
// operators with Hamilton's products checked against the unit identities (ij = k, ji = -k) and
// the norm's multiplicativity, the element functions against closed forms (exp, log, sqrt, sin,
// cos) at scales from 1e-300 to 1e300, attitude conversions against rotation formulas of their
// own (Rodrigues' axis-angle matrix, the product of the three elementary turns) at every pitch up
// to the gimbal, and the array functions against the double built-ins applied part by part.
#include <cmath>
#include <cstdio>

#include "tests/numerics/numerics_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;

class QuaternionTest : public NumericsTest {
protected:
  // The parts of the quaternion array expr as double(...) gives them.
  std::vector<double> parts(const std::string &expr) {
    const auto [setup, last] = splitLast(expr);
    return values(setup + "double(" + last + ")");
  }

  std::string line(const std::string &command) {
    std::string s = output(command);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

  void expectParts(const std::string &expr, const std::vector<double> &want, double tol = 1e-14) {
    const std::vector<double> got = parts(expr);
    ASSERT_EQ(got.size(), want.size()) << expr;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << expr << " part " << i;
  }
};

TEST_F(QuaternionTest, Construction) {
  expectParts("quaternion()", {0, 0, 0, 0});
  expectParts("quaternion(3 + 4i)", {3, 4, 0, 0});
  expectParts("quaternion(quaternion(1, 2, 3, 4))", {1, 2, 3, 4});
  expectParts("quaternion(1, [2 3 4])", {1, 2, 3, 4});
  expectParts("quaternion(1, [2; 3; 4])", {1, 2, 3, 4});
  expectParts("quaternion([1; 2], [1 2 3; 4 5 6])", {1, 1, 2, 3, 2, 4, 5, 6}); // rows: one element each
  expectParts("quaternion(2, 3, 4)", {0, 2, 3, 4});
  expectParts("quaternion(1, 2, 3, 4)", {1, 2, 3, 4});
  EXPECT_EQ(values("size(quaternion(zeros(2, 2), zeros(2, 2, 3)))"), (std::vector<double>{2, 2}));
  EXPECT_EQ(values("size(quaternion(ones(2, 3)))"), (std::vector<double>{2, 3}));
  EXPECT_EQ(values("isquaternion(quaternion(1))"), (std::vector<double>{1}));
  EXPECT_EQ(values("isquaternion(1)"), (std::vector<double>{0}));
  EXPECT_EQ(status("quaternion([1 2], [1 2 3; 4 5 6])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("quaternion(zeros(2, 2), zeros(2, 2, 4))"), KRNErrBadSize);
  EXPECT_EQ(status("quaternion([1 2], [1 2 3])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("quaternion(1, 2, [3 4])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("quaternion({1})"), KRNErrWrongArgTypes);
}

// The text of a quaternion: a NaN part after the first has its sign, as every number does.
TEST_F(QuaternionTest, TextOfNonFiniteParts) {
  const struct {
    const char *q, *text;
  } cases[] = {
      {"quaternion(NaN, NaN, NaN, NaN)", "nan+nani+nanj+nank"},
      {"quaternion(0, NaN, 0, -Inf)", "nani-infk"},
      {"quaternion(1, 0, NaN, 0)", "1+nanj"},
      {"quaternion(-Inf, Inf, 0, NaN)", "-inf+infi+nank"},
  };
  for (const auto &c : cases) EXPECT_EQ(line(std::string("disp(") + c.q + ")"), c.text) << c.q;
}

TEST_F(QuaternionTest, TextDisplayAndDump) {
  EXPECT_EQ(line("disp(quaternion(1, 2, 3, 4))"), "1+2i+3j+4k");
  EXPECT_EQ(line("disp(quaternion(0))"), "0");
  EXPECT_EQ(line("disp(quaternion(0, 0, -2, 0))"), "-2j");
  EXPECT_EQ(line("disp(quaternion(-1.5, 0, 0, 0.25))"), "-1.5+0.25k");
  EXPECT_EQ(line("disp(quaternion(ones(2, 3)))"), "2x3 quaternion array");
  EXPECT_EQ(line("disp(quaternion(ones(2, 3, 4)))"), "2x3x4 quaternion array");
  EXPECT_EQ(line("q = quaternion(ones(2, 2)); q(:) = []; disp(q)"), "empty quaternion array");
  EXPECT_EQ(line("disp(q2str(quaternion(1, -2, 0, 4)))"), "1-2i+4k");
  EXPECT_EQ(line("q = quaternion(1, 2, 3, 4)"), "q =\n1+2i+3j+4k");
  EXPECT_EQ(line("dumpvar(quaternion(1, 2, 3, 4))"), "quaternion(1,2,3,4)");
  EXPECT_EQ(line("dumpvar(quaternion([1; 2], [3; 4], [5; 6], [7; 8]))"),
            "reshape(quaternion([1,2],[3,4],[5,6],[7,8]),[2,1])");
  // The dumped text rebuilds the value.
  EXPECT_EQ(values("q = quaternion([0.1 2; 3 4], [1 2; 3 4], -[1 2; 3 4], [1 0; 0 1]/4); "
                   "r = eval(dumpvar(q)); double(r) == double(q)"),
            std::vector<double>(16, 1));
}

TEST_F(QuaternionTest, SizesAndConversions) {
  EXPECT_EQ(values("size(quaternion(ones(2, 3)), 3)"), (std::vector<double>{1}));
  EXPECT_EQ(values("[m, n] = size(quaternion(ones(2, 3))); [m n]"), (std::vector<double>{2, 3}));
  EXPECT_EQ(values("numel(quaternion(ones(2, 3)))"), (std::vector<double>{6}));
  EXPECT_EQ(values("ndims(quaternion(ones(2, 3, 2)))"), (std::vector<double>{3}));
  EXPECT_EQ(values("length(quaternion(ones(2, 3)))"), (std::vector<double>{3}));
  EXPECT_EQ(values("isempty(quaternion([]))"), (std::vector<double>{1}));
  EXPECT_EQ(values("size(double(quaternion(1, 2, 3, 4)))"), (std::vector<double>{4, 1}));
  EXPECT_EQ(values("size(double(quaternion([1 2 3])))"), (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(values("double(quaternion([1 2 3], [0 0 0], [0 0 0], [7 8 9]))"), (std::vector<double>{1, 2, 3, 0, 0, 0, 0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(values("size(double(quaternion([1; 2; 3])))"), (std::vector<double>{3, 4}));
  EXPECT_EQ(status("size(quaternion(1), 0)"), KRNErrBadDim);
}

TEST_F(QuaternionTest, IndexingAndAssignment) {
  const char *q = "q = quaternion([1 2 3], [4 5 6], [7 8 9], [10 11 12]); ";
  const std::string s = q;
  expectParts(s + "q(2)", {2, 5, 8, 11});
  expectParts(s + "q(end)", {3, 6, 9, 12});
  EXPECT_EQ(values(s + "q.w"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(values(s + "q.z"), (std::vector<double>{10, 11, 12}));
  EXPECT_EQ(values("q = quaternion(1, 2, 3, 4); q.v"), (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(values("q = quaternion(1, 2, 3, 4); size(q.v)"), (std::vector<double>{3, 1}));
  expectParts(s + "q.x = 5; q", {1, 2, 3, 5, 5, 5, 7, 8, 9, 10, 11, 12});
  expectParts(s + "q.y = [0 1 2]; q(3)", {3, 6, 2, 12});
  expectParts("q = quaternion([1 2]); q(4) = quaternion(1, 1, 1, 1); q",
              {1, 2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  expectParts(s + "q(1) = []; q", {2, 3, 5, 6, 8, 9, 11, 12});
  expectParts(s + "q(2) = 7; q(2)", {7, 0, 0, 0});
  expectParts("q = quaternion([1 2; 3 4], [5 6; 7 8], zeros(2, 2), zeros(2, 2)); q(end, 1)", {3, 7, 0, 0});
  EXPECT_EQ(status(s + "q.a"), KRNErrUndefinedField);
  EXPECT_EQ(status(s + "q{1}"), KRNErrWrongVarType);
  EXPECT_EQ(status(s + "q.x = [1 2]"), KRNErrIncompatibleSize);
  EXPECT_EQ(status(s + "q.v = [1 2 3]"), KRNErrUndefinedField);
  EXPECT_EQ(status(s + "q(5)"), KRNErrIndexOutOfRange);
}

TEST_F(QuaternionTest, HamiltonProductsAndOperators) {
  expectParts("quaternion(0, 1, 0, 0) * quaternion(0, 0, 1, 0)", {0, 0, 0, 1});  // ij = k
  expectParts("quaternion(0, 0, 1, 0) * quaternion(0, 1, 0, 0)", {0, 0, 0, -1}); // ji = -k
  expectParts("quaternion(0, 0, 1, 0) * quaternion(0, 0, 0, 1)", {0, 1, 0, 0});  // jk = i
  expectParts("quaternion(0, 0, 0, 1) * quaternion(0, 1, 0, 0)", {0, 0, 1, 0});  // ki = j
  expectParts("quaternion(0, 1, 0, 0) * quaternion(0, 1, 0, 0)", {-1, 0, 0, 0}); // i^2 = -1
  expectParts("2 * quaternion(1, 2, 3, 4)", {2, 4, 6, 8});
  expectParts("quaternion(1, 2, 3, 4) * 2", {2, 4, 6, 8});
  expectParts("[1 2] * quaternion(1, 2, 3, 4)", {1, 2, 2, 4, 3, 6, 4, 8});
  expectParts("[1 2] .* quaternion([1 1], [1 1], [0 0], [0 0])", {1, 2, 1, 2, 0, 0, 0, 0});
  expectParts("quaternion(1, 2, 3, 4) + 1", {2, 2, 3, 4});
  expectParts("1 - quaternion(1, 2, 3, 4)", {0, -2, -3, -4});
  expectParts("quaternion([1 2], [1 1], [1 1], [1 1]) - quaternion(1, 1, 1, 1)", {0, 1, 0, 0, 0, 0, 0, 0});
  expectParts("-quaternion(1, 2, 3, 4)", {-1, -2, -3, -4});
  expectParts("+quaternion(1, 2, 3, 4)", {1, 2, 3, 4});
  expectParts("q = quaternion(1, 2, 3, 4); q ./ q", {1, 0, 0, 0});
  expectParts("q = quaternion(1, 2, 3, 4); q / q", {1, 0, 0, 0});
  // p./q = p q^-1 and q.\p = q^-1 p differ for non-commuting q and p.
  expectParts("p = quaternion(0, 1, 0, 0); q = quaternion(1, 0, 1, 0); (p ./ q) * q - p", {0, 0, 0, 0});
  expectParts("p = quaternion(0, 1, 0, 0); q = quaternion(1, 0, 1, 0); q * (q .\\ p) - p", {0, 0, 0, 0});
  expectParts("p = quaternion(0, 1, 0, 0); q = quaternion(1, 0, 1, 0); (p ./ q) - (q .\\ p)", {0, 0, 0, -1});
  // |pq| = |p| |q|.
  EXPECT_NEAR(value("p = quaternion(1, -2, 0.5, 3); q = quaternion(-0.3, 2, 1, -1); abs(p * q) - abs(p) * abs(q)"), 0,
              1e-14);
  EXPECT_EQ(status("quaternion([1 2]) * quaternion([1 2])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("quaternion([1 2]) / quaternion([1 2])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("quaternion([1 2]) \\ quaternion([1 2])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("quaternion([1 2]) + quaternion([1 2 3])"), KRNErrIncompatibleSize);
  EXPECT_EQ(status("quaternion(1) + {1}"), KRNErrWrongArgTypes);
  expectParts("quaternion([1 2]) / quaternion(2)", {0.5, 1, 0, 0, 0, 0, 0, 0});
  const std::vector<double> z = parts("quaternion(1, 2, 3, 4) ./ quaternion(0)");
  ASSERT_EQ(z.size(), 4u);
  EXPECT_TRUE(std::isinf(z[0]) || std::isnan(z[0])); // no error
}

TEST_F(QuaternionTest, PowersAndComparisons) {
  expectParts("quaternion(2) .^ 2", {4, 0, 0, 0}, 1e-14);
  expectParts("quaternion(2) ^ 2", {4, 0, 0, 0}, 1e-14);
  expectParts("q = quaternion(1, 2, 3, 4); q .^ 0.5 - sqrt(q)", {0, 0, 0, 0}, 1e-14);
  expectParts("q = quaternion(0.5, 1, -1, 2); q .^ 2 - q * q", {0, 0, 0, 0}, 1e-13);
  expectParts("2 .^ quaternion(0, pi/log(2), 0, 0)", {-1, 0, 0, 0}, 1e-14);
  EXPECT_EQ(status("quaternion([1 2]) ^ 2"), KRNErrIncompatibleSize);
  EXPECT_EQ(values("quaternion(1) == 1"), (std::vector<double>{1}));
  EXPECT_EQ(values("quaternion(1, 1, 0, 0) == 1"), (std::vector<double>{0}));
  EXPECT_EQ(values("quaternion([1 2], [0 0], [0 0], [0 0]) ~= quaternion(1)"), (std::vector<double>{0, 1}));
  EXPECT_EQ(values("1 == quaternion([1 1], [0 1], [0 0], [0 0])"), (std::vector<double>{1, 0}));
  EXPECT_EQ(values("quaternion(NaN) == quaternion(NaN)"), (std::vector<double>{0}));
}

TEST_F(QuaternionTest, ElementFunctionsAgainstClosedForms) {
  const double e = std::exp(1.0);
  expectParts("exp(quaternion(1))", {e, 0, 0, 0});
  expectParts("log(quaternion(-1))", {0, kPi, 0, 0});
  expectParts("sqrt(quaternion(-4))", {0, 2, 0, 0});
  expectParts("sqrt(quaternion(4))", {2, 0, 0, 0});
  // exp(pi u) = -1 for a unit vector u; log inverts exp; sqrt squares back.
  expectParts("exp(quaternion(0, 0, pi * 0.6, pi * 0.8))", {-1, 0, 0, 0}, 1e-15);
  expectParts("q = quaternion(0.3, -0.2, 0.5, 0.1); exp(log(q)) - q", {0, 0, 0, 0}, 1e-15);
  expectParts("q = quaternion(-2, 1, -1, 3); s = sqrt(q); s * s - q", {0, 0, 0, 0}, 1e-14);
  // sin^2 + cos^2 = 1 holds for a quaternion argument, whose powers commute.
  expectParts("q = quaternion(0.4, 0.3, -0.2, 0.1); s = sin(q); c = cos(q); s * s + c * c", {1, 0, 0, 0}, 1e-14);
  expectParts("conj(quaternion(1, 2, 3, 4))", {1, -2, -3, -4});
  expectParts("qimag(quaternion(1, 2, 3, 4))", {0, 2, 3, 4});
  expectParts("q = quaternion(1, 2, 3, 4); qinv(q) * q", {1, 0, 0, 0});
  expectParts("sign(quaternion(0, 3, 0, 4))", {0, 0.6, 0, 0.8});
  const std::vector<double> s = parts("sign(quaternion(0))");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_TRUE(std::isnan(s[0]) && std::isnan(s[3]));
  EXPECT_EQ(values("abs(quaternion(1, 2, 2, 4))"), (std::vector<double>{5}));
  EXPECT_EQ(values("qnorm(quaternion(1, 2, 2, 4))"), (std::vector<double>{25}));
  EXPECT_EQ(values("real(quaternion([1 7], [2 2], [2 2], [4 4]))"), (std::vector<double>{1, 7}));
}

// abs, sign, qinv, log, sqrt and exp(log q) of s p for one p and s from 1e-300 to 1e300, against
// the closed forms at scale 1 carried to scale s: |s p| = s |p|, sign(s p) = p / |p|,
// (s p)^-1 = conj(p) / (s |p|^2), log(s p) = (ln s + ln |p|, atan2(|v|, w) v / |v|), sqrt(s p)^2
// = s p. Nothing squared along the way may overflow or underflow.
TEST_F(QuaternionTest, NormsAndFunctionsHoldAtEveryScale) {
  const double p[4] = {1, -2, 0.5, 3};
  const double n2 = 14.25, n = std::sqrt(n2), nv = std::sqrt(13.25);
  const double angle = std::atan2(nv, p[0]);
  for (const double s : {1e-300, 1e-200, 1e-150, 1e-9, 1.0, 1e9, 1e150, 1e200, 1e300}) {
    char text[80];
    std::snprintf(text, sizeof text, "%.17g", s);
    const std::string q = std::string("q = quaternion(1, -2, 0.5, 3) * ") + text + "; ";
    const std::string at = std::string("scale ") + text;
    const double got = value(q + "abs(q)");
    EXPECT_TRUE(near(got, s * n, 1e-15)) << at << ": " << got;
    const std::vector<double> sign = parts(q + "sign(q)");
    const std::vector<double> inv = parts(q + "qinv(q)");
    const std::vector<double> lg = parts(q + "log(q)");
    ASSERT_EQ(sign.size(), 4u);
    ASSERT_EQ(inv.size(), 4u);
    ASSERT_EQ(lg.size(), 4u);
    EXPECT_TRUE(near(lg[0], std::log(s) + std::log(n), 1e-15)) << at;
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(near(sign[k], p[k] / n, 1e-15)) << at << " sign part " << k;
      EXPECT_NEAR(inv[k] * s, (k == 0 ? p[k] : -p[k]) / n2, 1e-15) << at << " qinv part " << k;
      if (k > 0) {
        EXPECT_TRUE(near(lg[k], angle * p[k] / nv, 1e-15)) << at << " log part " << k;
      }
    }
    // sqrt(q)^2 = q and exp(log q) = q, relative to |q|.
    for (const char *identity : {"r = sqrt(q); r * r", "exp(log(q))"}) {
      const std::vector<double> back = parts(q + identity);
      ASSERT_EQ(back.size(), 4u);
      // exp(log q) carries the rounding of ln |q| (up to 690 at these scales) into every part.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(back[k] / s, p[k], 5e-13) << at << " " << identity << " part " << k;
    }
  }
}

// The cases of the issue that lost their results to a square that overflowed or underflowed.
TEST_F(QuaternionTest, ResultsThatAreFiniteComeOutFinite) {
  const double r2 = std::sqrt(2.0);
  const struct {
    const char *expr;
    double want[4];
  } cases[] = {
      {"quaternion(abs(quaternion(1e200, 0, 0, 0)))", {1e200, 0, 0, 0}},
      {"qinv(quaternion(0, 0, 0, 1e-300))", {0, 0, 0, -1e300}},
      {"sign(quaternion(0, 0, 0, 1e-300))", {0, 0, 0, 1}},
      {"log(quaternion(0, 0, 0, 1e-300))", {-300 * std::log(10.0), 0, 0, kPi / 2}},
      // sqrt(1 + i) = (sqrt((1 + r2)/2), sqrt((r2 - 1)/2)), times 1e150.
      {"sqrt(quaternion(1e300, 1e300, 0, 0))",
       {1e150 * std::sqrt((1 + r2) / 2), 1e150 * std::sqrt((r2 - 1) / 2), 0, 0}},
      // w far above v: sqrt(w + v) = (sqrt w, v / (2 sqrt w)) to rounding.
      {"sqrt(quaternion(1e300, 1e-10, 0, 0))", {1e150, 5e-161, 0, 0}},
      {"sqrt(quaternion(-1e300, 0, 1e-10, 0))", {5e-161, 0, 1e150, 0}},
      // |q| = 2e308, past the largest double; the vector part points along (1, 1, 1) at pi/3.
      {"log(quaternion(1e308, 1e308, 1e308, 1e308))",
       {std::log(2.0) + 308 * std::log(10.0), kPi / 3 / std::sqrt(3.0), kPi / 3 / std::sqrt(3.0), kPi / 3 / std::sqrt(3.0)}},
      {"quaternion(1e300, 0, 0, 0) ./ quaternion(1e300, 0, 0, 1e300)", {0.5, 0, 0, -0.5}},
      {"quaternion(0, 1, 0, 0) ./ quaternion(0, 1e-300, 0, 0)", {1e300, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    const std::vector<double> got = parts(c.expr);
    ASSERT_EQ(got.size(), 4u) << c.expr;
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(near(got[k], c.want[k], 1e-15)) << c.expr << " part " << k << ": " << got[k];
  }
}

// sin and cos through the library's sinh and cosh: no cancellation for a small vector part, and
// an overflow makes an infinite part, never a NaN; a part whose factor is finite stays finite.
TEST_F(QuaternionTest, SineAndCosineKeepSmallAndLargeParts) {
  const double s1 = 0.8414709848078965, c1 = 0.5403023058681398; // sin 1, cos 1
  const double e355 = std::exp(355.0), half710 = e355 * (e355 / 2); // cosh 710 = sinh 710 to rounding
  const double inf = HUGE_VAL;
  const struct {
    const char *expr;
    double want[4];
  } cases[] = {
      {"sin(quaternion(0, 1e-20, 0, 0))", {0, 1e-20, 0, 0}},
      {"cos(quaternion(1, 1e-9, 0, 0))", {c1, -s1 * 1e-9, 0, 0}},
      {"sin(quaternion(1, 0, -1e-300, 0))", {s1, 0, -c1 * 1e-300, 0}},
      {"sin(quaternion(0, 800, 0, 0))", {0, inf, 0, 0}},
      {"cos(quaternion(0, 0, 0, 800))", {inf, 0, 0, 0}},
      {"sin(quaternion(1, 710, 0, 0))", {s1 * half710, c1 * half710, 0, 0}},
      {"cos(quaternion(1, 0, 710, 0))", {c1 * half710, 0, -s1 * half710, 0}},
      {"exp(quaternion(710, pi/3, 0, 0))", {e355 * (e355 * 0.5), e355 * (e355 * std::sin(kPi / 3)), 0, 0}},
  };
  for (const auto &c : cases) {
    const std::vector<double> got = parts(c.expr);
    ASSERT_EQ(got.size(), 4u) << c.expr;
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(near(got[k], c.want[k], 4e-15)) << c.expr << " part " << k << ": " << got[k];
  }
}

// Norms come from the plain sum of squares where it is finite and at least 2^-970, and from parts
// scaled by a power of two elsewhere. p 2^k for k on both sides of both limits must give what
// IEEE arithmetic gives at scale 1, carried exactly by 2^k: |p| 2^k with |p| the root of the sum of
// squares, sign = p / |p|, qinv = conj(p) / |p|^2 2^-k, sqrt(p 2^2j) = sqrt(p) 2^j, and q2mat and
// q2rpy unchanged; log, exp(log q), q qinv(q) and sqrt(q)^2 to rounding. At k = -512 and below
// the squares fall below the normal range (where they lose the digits of (0.1, -0.7, 0.3, 0.55)),
// at 511 and above they overflow. For (1, -2, 0.5, 3) |p|^2 = 14.25 and for (3, 1, -1, 1) it is 12
// (whose root squared is not 12), exact, so that each part of qinv is rounded once; the latter's
// |v|^2 is 3, so that at k = 511 and k = -486 the vector part's sum is plain and the whole one not.
TEST_F(QuaternionTest, BothWaysOfTakingTheNormAgreeAcrossTheirLimits) {
  const std::vector<std::vector<double>> bases = {{1, -2, 0.5, 3}, {3, 1, -1, 1}, {0.1, -0.7, 0.3, 0.55}};
  const int scales[] = {-1000, -537, -512, -511, -505, -495, -488, -487, -486, -485, -484, -300,
                        -1,    0,    1,    300,  509,  510,  511,  512,  513,  1000};
  auto text = [](double v) {
    char s[40];
    std::snprintf(s, sizeof s, "%.17g", v);
    return std::string(s);
  };
  for (const std::vector<double> &p : bases) {
    const double n2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3], n = std::sqrt(n2);
    const std::string base = "p = quaternion(" + text(p[0]) + ", " + text(p[1]) + ", " + text(p[2]) + ", " +
                             text(p[3]) + "); ";
    const std::vector<double> rootAt1 = parts(base + "sqrt(p)");
    const std::vector<double> logAt1 = parts(base + "log(p)");
    const std::vector<double> matAt1 = values(base + "q2mat(p)");
    const std::vector<double> anglesAt1 = values(base + "[r, a, y] = q2rpy(p); [r a y]");
    ASSERT_EQ(rootAt1.size(), 4u);
    ASSERT_EQ(logAt1.size(), 4u);
    for (const int k : scales) {
      const std::string q = base + "q = p * " + text(std::ldexp(1.0, k)) + "; ";
      const std::string at = "p = (" + text(p[0]) + ", ...) at 2^" + std::to_string(k);
      EXPECT_EQ(value(q + "abs(q)"), std::ldexp(n, k)) << at;
      const std::vector<double> sign = parts(q + "sign(q)"), inv = parts(q + "qinv(q)");
      ASSERT_EQ(sign.size(), 4u) << at;
      ASSERT_EQ(inv.size(), 4u) << at;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sign[i], p[i] / n) << at << " sign part " << i;
        EXPECT_EQ(inv[i], std::ldexp((i == 0 ? p[i] : -p[i]) / n2, -k)) << at << " qinv part " << i;
      }
      if (k % 2 == 0) {
        const std::vector<double> root = parts(q + "sqrt(q)");
        ASSERT_EQ(root.size(), 4u) << at;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(root[i], std::ldexp(rootAt1[i], k / 2)) << at << " sqrt part " << i;
      }
      EXPECT_EQ(values(q + "q2mat(q)"), matAt1) << at;
      EXPECT_EQ(values(q + "[r, a, y] = q2rpy(q); [r a y]"), anglesAt1) << at;
      const std::vector<double> lg = parts(q + "log(q)");
      ASSERT_EQ(lg.size(), 4u) << at;
      EXPECT_TRUE(near(lg[0], logAt1[0] + k * std::log(2.0), 1e-15)) << at << ": " << lg[0];
      for (int i = 1; i < 4; ++i) EXPECT_TRUE(near(lg[i], logAt1[i], 1e-15)) << at << " log part " << i;
      // Identities, relative to |q| (or 1 for a product with the inverse).
      EXPECT_NEAR(value(q + "abs(q) * abs(qinv(q))"), 1, 4.5e-16) << at;
      for (const char *one : {"q * qinv(q)", "qinv(q) * q", "q ./ q", "q .\\ q"}) {
        const std::vector<double> r = parts(q + one);
        ASSERT_EQ(r.size(), 4u) << at << " " << one;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], i == 0 ? 1 : 0, 1e-15) << at << " " << one << " part " << i;
      }
      for (const char *identity : {"r = sqrt(q); r * r", "exp(log(q))"}) {
        const std::vector<double> back = parts(q + identity);
        ASSERT_EQ(back.size(), 4u) << at << " " << identity;
        // exp(log q) carries the rounding of ln |q| (up to 700 here) into every part.
        const double tol = identity[0] == 'r' ? 1e-15 : 5e-13;
        for (int i = 0; i < 4; ++i)
          EXPECT_NEAR(std::ldexp(back[i], -k) / n, p[i] / n, tol) << at << " " << identity << " part " << i;
      }
    }
  }
}

// Known values with parts around 1e154 and 1e-154 (squares near the largest double and below the
// normal range) and around 1e-146 (squares near 2^-970), where the plain sum serves or not.
TEST_F(QuaternionTest, KnownValuesNearTheLimitsOfThePlainSum) {
  const struct {
    const char *expr;
    double want[4];
  } cases[] = {
      {"quaternion(abs(quaternion(0, 3e153, 4e153, 0)))", {5e153, 0, 0, 0}},   // 2.5e307: plain
      {"quaternion(abs(quaternion(0, 3e154, 4e154, 0)))", {5e154, 0, 0, 0}},   // overflows
      {"quaternion(abs(quaternion(1.3e154, 0, 0, 0)))", {1.3e154, 0, 0, 0}},   // 1.69e308: plain
      {"quaternion(abs(quaternion(1.4e154, 0, 0, 0)))", {1.4e154, 0, 0, 0}},   // 1.96e308 overflows
      {"quaternion(abs(quaternion(3e-146, 0, 0, 4e-146)))", {5e-146, 0, 0, 0}}, // 2.5e-291: plain
      {"quaternion(abs(quaternion(3e-147, 0, 0, 4e-147)))", {5e-147, 0, 0, 0}}, // below 2^-970
      {"quaternion(abs(quaternion(3e-154, 4e-154, 0, 0)))", {5e-154, 0, 0, 0}}, // subnormal squares
      {"qinv(quaternion(0, 3e153, 0, 4e153))", {0, -1.2e-154, 0, -1.6e-154}},
      {"qinv(quaternion(0, 3e154, 0, 4e154))", {0, -1.2e-155, 0, -1.6e-155}},
      {"qinv(quaternion(3e-146, 0, -4e-146, 0))", {1.2e145, 0, 1.6e145, 0}},
      {"qinv(quaternion(3e-154, 0, -4e-154, 0))", {1.2e153, 0, 1.6e153, 0}},
      {"sign(quaternion(1e154, 1e154, 1e154, -1e154))", {0.5, 0.5, 0.5, -0.5}},
      {"sign(quaternion(7e153, 7e153, 7e153, -7e153))", {0.5, 0.5, 0.5, -0.5}},
      {"sign(quaternion(-1e-154, 1e-154, 1e-154, 1e-154))", {-0.5, 0.5, 0.5, 0.5}},
      // sqrt(-7 + 24j) = 3 + 4j: |q|^2 = 625 times 1e308 (overflows), 1e304 (plain), 1e-308
      // (below 2^-970) and 1e-292 (plain).
      {"sqrt(quaternion(-7e154, 0, 24e154, 0))", {3e77, 0, 4e77, 0}},
      {"sqrt(quaternion(-7e152, 0, 24e152, 0))", {3e76, 0, 4e76, 0}},
      {"sqrt(quaternion(-7e-154, 0, 24e-154, 0))", {3e-77, 0, 4e-77, 0}},
      {"sqrt(quaternion(-7e-146, 0, 24e-146, 0))", {3e-73, 0, 4e-73, 0}},
      // log(5 u) = (ln 5, pi/2 u) for the unit vector u = (3, 0, 4)/5.
      {"log(quaternion(0, 3e154, 0, 4e154))", {std::log(5e154), 0.3 * kPi, 0, 0.4 * kPi}},
      {"log(quaternion(0, 3e152, 0, 4e152))", {std::log(5e152), 0.3 * kPi, 0, 0.4 * kPi}},
      {"log(quaternion(0, 3e-154, 0, 4e-154))", {std::log(5e-154), 0.3 * kPi, 0, 0.4 * kPi}},
  };
  for (const auto &c : cases) {
    const std::vector<double> got = parts(c.expr);
    ASSERT_EQ(got.size(), 4u) << c.expr;
    double scale = 0;
    for (const double w : c.want) scale = std::fmax(scale, std::fabs(w));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k] / scale, c.want[k] / scale, 2e-15) << c.expr << " part " << k;
  }
}

// exp, sin and cos scale by e^w, cosh n and sinh n directly up to 700 and through a reduced
// exponent beyond: |exp q| = e^w, |sin q|^2 = sinh^2 n + sin^2 w and |cos q|^2 = cosh^2 n - sin^2 w
// on both sides, and the parts on either side of 700 differ by e^(t - 700) to rounding.
TEST_F(QuaternionTest, ExponentialsAgreeOnBothSidesOfTheirLimit) {
  const char *v = "0.3, -0.4, 1.2"; // |v| = 1.3
  for (const double w : {-708.5, -700.5, -700.0, -699.5, 0.5, 699.5, 700.0, 700.5, 709.0}) {
    char q[120];
    std::snprintf(q, sizeof q, "q = quaternion(%.17g, %s); ", w, v);
    EXPECT_TRUE(near(value(std::string(q) + "abs(exp(q))") / std::exp(w), 1, 1e-15)) << q;
  }
  const std::vector<double> below = parts("exp(quaternion(700, 0.3, -0.4, 1.2))");
  const std::vector<double> above = parts("exp(quaternion(700.5, 0.3, -0.4, 1.2))");
  ASSERT_EQ(below.size(), 4u);
  ASSERT_EQ(above.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(near(above[k] / below[k], std::exp(0.5), 1e-15)) << "part " << k;
  for (const double n : {699.5, 700.0, 700.5}) {
    char q[120];
    // n along (3, 4, 12)/13.
    std::snprintf(q, sizeof q, "q = quaternion(0.3, %.17g, %.17g, %.17g); ", n * 3 / 13, n * 4 / 13, n * 12 / 13);
    const double s = std::sin(0.3);
    EXPECT_TRUE(near(value(std::string(q) + "abs(sin(q))") / std::sinh(n), std::sqrt(1 + s * s / std::sinh(n) / std::sinh(n)), 2e-15))
        << q;
    EXPECT_TRUE(near(value(std::string(q) + "abs(cos(q))") / std::cosh(n), 1, 2e-15)) << q;
    const std::vector<double> r = parts(std::string(q) + "sin(q)");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(near(r[0] / std::cosh(n), s, 1e-15)) << q;
    EXPECT_TRUE(near(r[3] / r[1], 4, 1e-15)) << q; // the direction of v kept
  }
}

// The rotation matrix of the quaternion (w, x, y, z) made a unit one, which turns column vectors.
std::vector<double> rotationOf(std::vector<double> q) {
  const double big = std::fmax(std::fmax(std::fabs(q[0]), std::fabs(q[1])), std::fmax(std::fabs(q[2]), std::fabs(q[3])));
  for (double &p : q) p /= big;
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
  return {w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),
          2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
          2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z};
}

// Rz(yaw) Ry(pitch) Rx(roll), row-major.
std::vector<double> rotationOfAngles(double roll, double pitch, double yaw) {
  const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch),
               cy = std::cos(yaw), sy = std::sin(yaw);
  const double rz[9] = {cy, -sy, 0, sy, cy, 0, 0, 0, 1}, ry[9] = {cp, 0, sp, 0, 1, 0, -sp, 0, cp},
               rx[9] = {1, 0, 0, 0, cr, -sr, 0, sr, cr};
  double zy[9] = {};
  std::vector<double> r(9, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) zy[i * 3 + j] += rz[i * 3 + k] * ry[k * 3 + j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += zy[i * 3 + k] * rx[k * 3 + j];
  return r;
}

double largestDifference(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::fmax(d, std::fabs(a[i] - b[i]));
  return a.size() == b.size() ? d : HUGE_VAL;
}

// q2mat of a quaternion given by axis and angle, at every scale, against Rodrigues' formula
// R = cos t I + sin t [n]x + (1 - cos t) n n'.
TEST_F(QuaternionTest, RotationMatrixAtEveryScale) {
  const struct {
    double angle, axis[3];
  } turns[] = {{kPi / 2, {1, 0, 0}}, {0.3, {0, 0, 1}}, {2.5, {0.48, -0.6, 0.64}}, {-1, {0.6, 0.8, 0}}, {kPi, {0, 1, 0}}};
  for (const auto &t : turns) {
    const double *n = t.axis, c = std::cos(t.angle), sn = std::sin(t.angle);
    const double cross[9] = {0, -n[2], n[1], n[2], 0, -n[0], -n[1], n[0], 0};
    std::vector<double> want(9);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) want[i * 3 + j] = (i == j ? c : 0) + sn * cross[i * 3 + j] + (1 - c) * n[i] * n[j];
    const double h = t.angle / 2;
    for (const double s : {1e-300, 1e-9, 1e-8, 1.0, 1e200, 1e300}) {
      char expr[300];
      std::snprintf(expr, sizeof expr, "q2mat(quaternion(%.17g, %.17g, %.17g, %.17g))", s * std::cos(h),
                    s * std::sin(h) * n[0], s * std::sin(h) * n[1], s * std::sin(h) * n[2]);
      EXPECT_LT(largestDifference(values(expr), want), 1e-15) << expr;
    }
  }
  // The two cases of the issue: both the quarter turn about x.
  const std::vector<double> quarter = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  EXPECT_LT(largestDifference(values("q2mat(quaternion(1e200, 1e200, 0, 0))"), quarter), 1e-15);
  EXPECT_LT(largestDifference(values("q2mat(quaternion(1e-9, 1e-9, 0, 0))"), quarter), 1e-15);
  EXPECT_EQ(values("q2mat(quaternion(0))"), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  for (const double v : values("q2mat(quaternion(NaN, 0, 0, 0))")) EXPECT_TRUE(std::isnan(v));
}

// rpy -> q -> rpy gives back the rotation to 1e-9 at every pitch up to +-pi/2, every roll and yaw
// and every scale of q: the rotation of the angles (the product of the three turns) against the
// rotation of the quaternion.
TEST_F(QuaternionTest, AnglesReproduceTheRotationUpToTheGimbal) {
  std::vector<double> pitches = {0, 0.2, -1.3, kPi / 2, -kPi / 2};
  for (int k = 1; k <= 16; ++k) {
    pitches.push_back(kPi / 2 - std::pow(10.0, -k));
    pitches.push_back(-kPi / 2 + std::pow(10.0, -k));
  }
  const double rolls[][2] = {{0.3, 0.5}, {-2.9, 3.0}, {3.1, -0.4}, {0, -3.1}, {1.2, 1.2}};
  double worst = 0;
  for (const double pitch : pitches)
    for (const auto &ry : rolls)
      for (const double s : {1e-300, 1e-9, 1.0, 1e300}) {
        char setup[200];
        std::snprintf(setup, sizeof setup, "q = rpy2q(%.17g, %.17g, %.17g) * %.17g; ", ry[0], pitch, ry[1], s);
        const std::vector<double> q = parts(std::string(setup) + "q");
        const std::vector<double> a = values(std::string(setup) + "[r, p, y] = q2rpy(q); [r p y]");
        ASSERT_EQ(a.size(), 3u) << setup;
        EXPECT_LE(std::fabs(a[0]), kPi) << setup;
        EXPECT_LE(std::fabs(a[1]), kPi / 2) << setup;
        EXPECT_LE(std::fabs(a[2]), kPi) << setup;
        const double d = largestDifference(rotationOfAngles(a[0], a[1], a[2]), rotationOf(q));
        EXPECT_LT(d, 1e-9) << setup << " gives " << a[0] << ", " << a[1] << ", " << a[2];
        worst = std::fmax(worst, d);
      }
  // In fact to rounding, but within 1e-12 rad of the gimbal, where the pitch is taken as +-pi/2
  // and the roll as 0, to (1 + pi) 1e-12.
  EXPECT_LT(worst, 4.5e-12);
  // Off the gimbal band the angles themselves come back; at pi/2 the roll is 0 and the yaw takes
  // the turn (yaw - roll at +pi/2, yaw + roll at -pi/2).
  const struct {
    const char *rpy;
    double want[3], tol;
  } cases[] = {
      {"0.1, 0.2, 0.3", {0.1, 0.2, 0.3}, 1e-15},
      {"0.3, pi/2 - 4e-4, 0.5", {0.3, kPi / 2 - 4e-4, 0.5}, 1e-11},
      {"0.3, -pi/2 + 1e-7, 0.5", {0.3, -kPi / 2 + 1e-7, 0.5}, 1e-8},
      {"0.1, pi/2, 0.3", {0, kPi / 2, 0.2}, 1e-15},
      {"0.1, -pi/2, 0.3", {0, -kPi / 2, 0.4}, 1e-15},
  };
  for (const auto &c : cases) {
    const std::vector<double> a = values(std::string("[r, p, y] = q2rpy(rpy2q(") + c.rpy + ")); [r p y]");
    ASSERT_EQ(a.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], c.want[k], c.tol) << c.rpy << " angle " << k;
  }
  EXPECT_EQ(values("[r, p, y] = q2rpy(rpy2q(0.1, pi/2, 0.3)); r"), (std::vector<double>{0}));
  EXPECT_EQ(values("[r, p, y] = q2rpy(quaternion(0)); [r p y]"), (std::vector<double>{0, 0, 0}));
}

TEST_F(QuaternionTest, AttitudeConversions) {
  const std::vector<double> back = values("[r, p, y] = q2rpy(rpy2q(0.1, 0.2, 0.3)); [r p y]");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_NEAR(back[0], 0.1, 1e-15);
  EXPECT_NEAR(back[1], 0.2, 1e-15);
  EXPECT_NEAR(back[2], 0.3, 1e-15);
  const std::vector<double> gimbal = values("[r, p, y] = q2rpy(rpy2q(0.1, pi/2, 0.3)); [r p]");
  ASSERT_EQ(gimbal.size(), 2u);
  EXPECT_EQ(gimbal[0], 0);
  EXPECT_NEAR(gimbal[1], kPi / 2, 1e-7);
  EXPECT_EQ(values("q2mat(quaternion(0))"), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  const std::vector<double> m = values("q2mat(rpy2q(0, 0, pi/2)) * [1; 0; 0]"); // yaw turns x into y
  ASSERT_EQ(m.size(), 3u);
  EXPECT_NEAR(m[0], 0, 1e-15);
  EXPECT_NEAR(m[1], 1, 1e-15);
  EXPECT_NEAR(m[2], 0, 1e-15);
  // A rotation matrix is orthogonal with determinant 1, and q and -q give the same one.
  EXPECT_NEAR(value("R = q2mat(quaternion(1, 2, -1, 0.5)); max(max(abs(R' * R - eye(3))))"), 0, 1e-15);
  EXPECT_NEAR(value("max(max(abs(q2mat(quaternion(1, 2, -1, 0.5)) - q2mat(-quaternion(1, 2, -1, 0.5)))))"), 0, 1e-15);
  EXPECT_EQ(status("q2mat(quaternion([1 2]))"), KRNErrBadSize);
  EXPECT_EQ(values("size(rpy2q([0 1], 0, 0))"), (std::vector<double>{1, 2}));
  EXPECT_EQ(status("rpy2q([0 1], [0 1 2], 0)"), KRNErrIncompatibleSize);
}

TEST_F(QuaternionTest, SphericalInterpolation) {
  const char *ab = "a = quaternion(1, 0, 0, 0); b = rpy2q(0, 0, 1); ";
  const std::string s = ab;
  expectParts(s + "qslerp(a, b, 0)", {1, 0, 0, 0});
  expectParts(s + "qslerp(a, b, 1) - b", {0, 0, 0, 0}, 1e-15);
  // Halfway is the rotation by half the angle, and stays a unit quaternion.
  expectParts(s + "qslerp(a, b, 0.5) - rpy2q(0, 0, 0.5)", {0, 0, 0, 0}, 1e-15);
  EXPECT_NEAR(value(s + "abs(qslerp(a, b, 0.3))"), 1, 1e-15);
  // Nearly equal quaternions interpolate linearly (not normalised).
  expectParts("qslerp(quaternion(1), quaternion(1, 0.01, 0, 0), 0.5) - (quaternion(1) + "
              "sign(quaternion(1, 0.01, 0, 0)))/2",
              {0, 0, 0, 0}, 1e-15);
  // Opposite quaternions: a unit direction orthogonal to a, so the path stays on the sphere.
  EXPECT_NEAR(value("abs(qslerp(quaternion(1, 2, 3, 4), -quaternion(1, 2, 3, 4), 0.25))"), 1, 1e-15);
  EXPECT_NEAR(value("a = sign(quaternion(1, 2, 3, 4)); r = qslerp(a, -a, 0.5); real(r * conj(a))"), 0, 1e-15);
  EXPECT_EQ(values("size(qslerp(quaternion(1), quaternion(0, 1, 0, 0), [0 0.5 1]))"), (std::vector<double>{1, 3}));
  EXPECT_EQ(status("qslerp(quaternion([1 2]), quaternion([1 2 3]), 0)"), KRNErrIncompatibleSize);
  // A negative dot product keeps the longer arc: halfway from 1 to -(quarter turn about z) is
  // the turn by -3 pi/4, (cos 3pi/8, 0, 0, -sin 3pi/8); with -b, the turn by pi/4.
  expectParts("qslerp(quaternion(1), -rpy2q(0, 0, pi/2), 0.5)", {std::cos(3 * kPi / 8), 0, 0, -std::sin(3 * kPi / 8)},
              1e-15);
  expectParts("qslerp(quaternion(1), rpy2q(0, 0, pi/2), 0.5)", {std::cos(kPi / 8), 0, 0, std::sin(kPi / 8)}, 1e-15);
  // Quaternions of any scale are made unit ones first.
  expectParts(s + "qslerp(1e300 * a, 1e-300 * b, 0.5) - rpy2q(0, 0, 0.5)", {0, 0, 0, 0}, 1e-15);
}

TEST_F(QuaternionTest, ArrayFunctionsFollowTheDoubleBuiltins) {
  const std::string q = "q = quaternion([1 2; 3 4], [5 6; 7 8], [9 10; 11 12], [13 14; 15 16]); ";
  // Each function on q agrees, part by part, with the built-in on the double parts.
  const char *const calls[] = {"X.'",          "flipud(X)",     "fliplr(X)",      "flipdim(X, 2)", "rot90(X)",
                               "permute(X, [2 1])", "ipermute(X, [2 1])", "reshape(X, 1, 4)", "repmat(X, 2, 3)",
                               "sum(X)",       "mean(X, 2)",    "cumsum(X)",      "diff(X)",       "squeeze(X)"};
  for (const char *call : calls) {
    std::string withQ = call, onW = call, onZ = call;
    withQ.replace(withQ.find('X'), 1, "q");
    onW.replace(onW.find('X'), 1, "q.w");
    onZ.replace(onZ.find('X'), 1, "q.z");
    EXPECT_EQ(values(q + "r = " + withQ + "; r.w"), values(q + onW)) << call;
    EXPECT_EQ(values(q + "r = " + withQ + "; r.z"), values(q + onZ)) << call;
  }
  expectParts("q = quaternion([1 2], [3 4], [0 0], [0 0]); q'", {1, -3, 0, 0, 2, -4, 0, 0});
  EXPECT_EQ(values("q = quaternion([1 2], [3 4], [0 0], [0 0]); size(q')"), (std::vector<double>{2, 1}));
  EXPECT_EQ(values("q = quaternion([1 2], [3 4], [0 0], [0 0]); r = q.'; r.x"), (std::vector<double>{3, 4}));
  EXPECT_EQ(values("size(squeeze(quaternion(ones(1, 1, 3))))"), (std::vector<double>{3, 1}));
  EXPECT_EQ(values("size(repmat(quaternion(1), 2, 3))"), (std::vector<double>{2, 3}));
  EXPECT_EQ(status(q + "reshape(q, 3, 2)"), KRNErrBadSize);
}

TEST_F(QuaternionTest, Concatenation) {
  const std::string ab = "a = quaternion(1, 2, 3, 4); b = quaternion(5, 6, 7, 8); ";
  expectParts(ab + "[a, b]", {1, 5, 2, 6, 3, 7, 4, 8});
  EXPECT_EQ(values(ab + "size([a; b])"), (std::vector<double>{2, 1}));
  expectParts(ab + "[a; b]", {1, 2, 3, 4, 5, 6, 7, 8});
  expectParts(ab + "[a, 5]", {1, 5, 2, 0, 3, 0, 4, 0});
  expectParts(ab + "[5, a]", {5, 1, 0, 2, 0, 3, 0, 4});
  EXPECT_EQ(values(ab + "size(cat(3, a, b))"), (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(values(ab + "r = cat(3, a, b, a); r.y"), (std::vector<double>{3, 7, 3}));
  // Brackets and calls with any number of operands.
  expectParts(ab + "[a, b, a]", {1, 5, 1, 2, 6, 2, 3, 7, 3, 4, 8, 4});
  expectParts(ab + "[b; a; b]", {5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8});
  expectParts(ab + "[a, 5, b]", {1, 5, 5, 2, 0, 6, 3, 0, 7, 4, 0, 8});
  expectParts(ab + "horzcat(a, b, b, a)", {1, 5, 5, 1, 2, 6, 6, 2, 3, 7, 7, 3, 4, 8, 8, 4});
  expectParts(ab + "vertcat(b)", {5, 6, 7, 8});
  EXPECT_EQ(status(ab + "[[a, b]; a]"), KRNErrIncompatibleSize);
  EXPECT_EQ(status(ab + "[a, 'a']"), KRNErrWrongType);
}

} // namespace
