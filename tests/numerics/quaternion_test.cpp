// The quaternion class from the language: construction in every form, text and dump (read back
// to the same value), sizes, indexing and assignment through the engine's index rules, the
// operators with Hamilton's products checked against the unit identities (ij = k, ji = -k) and
// the norm's multiplicativity, the element functions against closed forms (exp, log, sqrt),
// attitude conversions against rotation facts, and the array functions against the double
// built-ins applied part by part.
#include <cmath>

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
