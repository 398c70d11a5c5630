// The polynomial kernels: the worked root orders of the Laguerre search (roots found at the top
// index, pairs with the negative imaginary part first, the closed-form quadratic at 0 and 1),
// zero roots without search, companion-matrix roots checked by evaluating the polynomial, the
// bounded searches answering failure, products of roots with the true-conjugate test, and
// characteristic polynomials of real, complex and reducible complex matrices.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "numerics/polynomials/polynomial_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using namespace numtest;

// The roots of p (real when every imaginary part is 0) from the companion kernels, in their
// order; a failure of the kernel is a failure of the test.
CMat companionRoots(const CMat &p) {
  const int32_t n = static_cast<int32_t>(p.size()) - 1;
  Real re, im, work(static_cast<size_t>(2 * n * n + 2 * n));
  split(p, re, im);
  Real rootRe(static_cast<size_t>(n)), rootIm(static_cast<size_t>(n));
  const bool complex = std::any_of(im.begin(), im.end(), [](double x) { return x != 0; });
  if (complex) EXPECT_EQ(RootsEigComplex(re.data(), im.data(), n, rootRe.data(), rootIm.data(), work.data()), 1);
  else EXPECT_NE(RootsEigReal(re.data(), n, rootRe.data(), rootIm.data(), work.data()), kRootsFailed);
  return join(rootRe.data(), rootIm.data(), rootRe.size());
}

struct Roots {
  int32_t result = 0;
  Real re, im;
};

Roots rootsReal(Real p) {
  const int32_t n = static_cast<int32_t>(p.size()) - 1;
  Roots r;
  r.re.assign(static_cast<size_t>(n), 9.0);
  r.im.assign(static_cast<size_t>(n), 9.0);
  r.result = RootsReal(p.data(), n, r.re.data(), r.im.data());
  return r;
}

// |p(z)| relative to the sum of |p_k z^(n-k)|.
double relativeResidual(const CMat &p, Cplx z) {
  Cplx value = 0;
  double scale = 0;
  for (const Cplx &c : p) {
    value = value * z + c;
    scale = scale * std::abs(z) + std::abs(c);
  }
  return std::abs(value) / scale;
}

TEST(RootsReal, WorkedOrders) {
  struct Case {
    Real p;
    int32_t result;
    Real re, im;
  };
  const Case cases[] = {
      {{1, -6, 11, -6}, 0, {3, 2, 1}, {0, 0, 0}},                // 1 found at once, then the quadratic
      {{1, -3, 2}, 0, {2, 1}, {0, 0}},                           // closed form only
      {{1, 0, 1}, 1, {0, 0}, {1, -1}},                           // t^2 + 1
      {{1, 0, 0}, 0, {0, 0}, {0, 0}},                            // zero roots without search
      {{2, -4}, 0, {2}, {0}},                                    // linear, after normalisation
      {{1, -5, 1, -5}, 1, {5, 0, 0}, {0, -1, 1}},                // the pair is found first
      {{1, 0, 0, -1}, 1, {-0.5, -0.5, 1}, {0.8660254037844386, -0.8660254037844386, 0}},
  };
  for (const Case &c : cases) {
    const Roots r = rootsReal(c.p);
    EXPECT_EQ(r.result, c.result) << c.p.size();
    for (size_t i = 0; i < c.re.size(); ++i) {
      EXPECT_NEAR(r.re[i], c.re[i], 1e-12) << c.p.size() << " root " << i;
      EXPECT_NEAR(r.im[i], c.im[i], 1e-12) << c.p.size() << " root " << i;
    }
  }
  Real constant = {4};
  EXPECT_EQ(RootsReal(constant.data(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(constant[0], 1);
}

TEST(RootsReal, HigherDegreesSatisfyThePolynomial) {
  const Real p = {1, -2.5, 0.75, 3, -4, 1.5, 2, -1}; // degree 7
  const Roots r = rootsReal(p);
  ASSERT_NE(r.result, kRootsFailed);
  CMat pc(p.begin(), p.end());
  for (size_t i = 0; i < r.re.size(); ++i) EXPECT_LT(relativeResidual(pc, {r.re[i], r.im[i]}), 1e-10) << i;
}

TEST(RootsReal, ExhaustedSearchIsAnsweredNotInvented) {
  Real p = {1, NAN, 1, 1}, re(3), im(3);
  EXPECT_EQ(RootsReal(p.data(), 3, re.data(), im.data()), kRootsFailed);
  Real q = {1, 1, INFINITY, 1, 2};
  Real r4(4), i4(4);
  EXPECT_EQ(RootsReal(q.data(), 4, r4.data(), i4.data()), kRootsFailed);
}

// The coefficients of the product of (t - r) over the given roots.
Real expanded(const Real &roots) {
  Real p(roots.size() + 1, 0.0);
  p[0] = 1;
  for (size_t k = 0; k < roots.size(); ++k)
    for (size_t j = k + 1; j >= 1; --j) p[j] -= roots[k] * p[j - 1];
  return p;
}

Real integersFrom(double first, int32_t count, double step) {
  Real r;
  for (int32_t k = 0; k < count; ++k) r.push_back(first + k * step);
  return r;
}

// Searches that used to give up: around the ill-conditioned roots of (t+1)...(t+25) the steps
// only wander by rounding noise, and on t^32 + 1 an evaluation that overflowed far out was taken
// for a root, which spoilt the deflated polynomial. Every root satisfies the polynomial, and the
// well-conditioned ones are where they should be.
TEST(RootsReal, IllConditionedAndCyclingSearchesConverge) {
  Real unitCircle(33, 0.0);
  unitCircle[0] = unitCircle[32] = 1;
  struct Case {
    const char *name;
    Real p;
    double residualTol;
    Real known; // roots that must be found within 1e-3
  };
  const Case cases[] = {
      {"(t+1)...(t+25)", expanded(integersFrom(-1, 25, -1)), 1e-14, integersFrom(-1, 6, -1)},
      {"t^32 + 1", unitCircle, 1e-4, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Roots r = rootsReal(c.p);
    if (r.result == kRootsFailed) {
      ADD_FAILURE() << "search failed";
      continue;
    }
    const CMat pc(c.p.begin(), c.p.end());
    for (size_t i = 0; i < r.re.size(); ++i) EXPECT_LT(relativeResidual(pc, {r.re[i], r.im[i]}), c.residualTol) << i;
    for (double z : c.known)
      EXPECT_TRUE(std::any_of(r.re.begin(), r.re.end(), [z](double x) { return std::fabs(x - z) < 1e-3; })) << z;
  }
}

TEST(RootsComplex, ComplexCoefficientsAndTheRealShortcut) {
  // (t - i)(t - 2)(t + 1 + i), expanded by PolyComplex.
  const Real rootsRe = {0, 2, -1}, rootsIm = {1, 0, -1};
  Real pRe(4), pIm(4);
  PolyComplex(rootsRe.data(), rootsIm.data(), 3, pRe.data(), pIm.data());
  const CMat pc = join(pRe.data(), pIm.data(), 4);
  Real re(3), im(3);
  ASSERT_EQ(RootsComplex(pRe.data(), pIm.data(), 3, re.data(), im.data()), 1);
  std::vector<Cplx> got;
  for (int i = 0; i < 3; ++i) got.push_back({re[i], im[i]});
  for (int k = 0; k < 3; ++k) {
    const Cplx want(rootsRe[k], rootsIm[k]);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](Cplx z) { return std::abs(z - want) < 1e-10; })) << want;
  }
  Real rRe = {1, -3, 2}, rIm = {0, 0, 0};
  ASSERT_EQ(RootsComplex(rRe.data(), rIm.data(), 2, re.data(), im.data()), 1);
  EXPECT_DOUBLE_EQ(re[0], 2);
  EXPECT_DOUBLE_EQ(re[1], 1);
  Real bad = {1, NAN, 2}, badIm = {0, 1, 0};
  EXPECT_EQ(RootsComplex(bad.data(), badIm.data(), 2, re.data(), im.data()), 0);
}

TEST(RootsEig, CompanionRootsOfRealAndComplexPolynomials) {
  Real p = {1, -6, 11, -6, 0, 0}; // two zero roots at the top
  Real re(5), im(5), work(5 * 5 + 5);
  EXPECT_EQ(RootsEigReal(p.data(), 5, re.data(), im.data(), work.data()), 0);
  EXPECT_EQ(re[3], 0);
  EXPECT_EQ(re[4], 0);
  Real first(re.begin(), re.begin() + 3);
  std::sort(first.begin(), first.end());
  EXPECT_NEAR(first[0], 1, 1e-13);
  EXPECT_NEAR(first[1], 2, 1e-13);
  EXPECT_NEAR(first[2], 3, 1e-13);
  Real q = {1, 0, 1};
  EXPECT_EQ(RootsEigReal(q.data(), 2, re.data(), im.data(), work.data()), 1);

  const int32_t n = 12;
  const CMat c = randomComplex(1, n + 1, 3);
  Real cre, cim, r2(n), i2(n), w2(2 * n * n + 2 * n);
  split(c, cre, cim);
  ASSERT_EQ(RootsEigComplex(cre.data(), cim.data(), n, r2.data(), i2.data(), w2.data()), 1);
  for (int32_t i = 0; i < n; ++i) EXPECT_LT(relativeResidual(c, {r2[i], i2[i]}), 1e-11) << i;
  Real lin = {2, 0, 0}, linIm = {0, 2, 0}; // 2t^2 + 2i t: a zero root above the root -i
  ASSERT_EQ(RootsEigComplex(lin.data(), linIm.data(), 2, r2.data(), i2.data(), w2.data()), 1);
  EXPECT_EQ(r2[1], 0);
  EXPECT_EQ(i2[1], 0);
  EXPECT_EQ(r2[0], 0);
  EXPECT_EQ(i2[0], -1);
}

// The companion matrix of (t-1)...(t-n) has a first row of up to 20! beside unit subdiagonal
// elements; its eigenvalues are still the roots, within 0.15 for n = 19 and 20.
TEST(RootsEig, IllConditionedCompanionMatrices) {
  for (int32_t n : {18, 19, 20}) {
    SCOPED_TRACE(n);
    Real p = expanded(integersFrom(1, n, 1)), re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    Real work(static_cast<size_t>(n) * n + static_cast<size_t>(n));
    const CMat pc(p.begin(), p.end());
    ASSERT_NE(RootsEigReal(p.data(), n, re.data(), im.data(), work.data()), kRootsFailed);
    Real sorted = re;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_NEAR(sorted[static_cast<size_t>(k)], k + 1, 0.15);
      EXPECT_LT(std::fabs(im[static_cast<size_t>(k)]), 0.15);
      EXPECT_LT(relativeResidual(pc, {re[static_cast<size_t>(k)], im[static_cast<size_t>(k)]}), 1e-12);
    }
  }
}

// Companion roots of polynomials whose roots are graded or far from 1, each root compared with
// itself: the balancing must not be capped, a subdiagonal 1 beside a diagonal 1e17 must not be
// rounded away, and coefficients whose ratios overflow or underflow (roots worked out at high
// precision) are brought together by a power-of-two substitution first. A root beyond the range
// is infinite with its sign.
TEST(RootsEig, GradedAndFarFromOneRootsEachToItsOwnPrecision) {
  struct Case {
    const char *name;
    CMat p;         // coefficients (real when every imaginary part is 0)
    CMat roots;     // exact
  };
  const auto fromRoots = [](const CMat &r) {
    CMat p = {1};
    for (const Cplx &z : r) {
      p.push_back(0);
      for (size_t j = p.size() - 1; j > 0; --j) p[j] -= z * p[j - 1];
    }
    return p;
  };
  CMat twos, tenths, small;
  for (int k = 0; k < 20; ++k) twos.push_back(std::ldexp(1.0, -k));
  for (int k = 1; k <= 6; ++k) tenths.push_back(1e-10 * k);
  for (int k = 1; k <= 6; ++k) small.push_back(1e-3 * Cplx(k, 1));
  const Case cases[] = {
      {"t^2 + 1e17 t + 1", {1, 1e17, 1}, {-1e17, -1e-17}},
      {"t^2 + 1e20 t + 1", {1, 1e20, 1}, {-1e20, -1e-20}},
      {"1e-300 t^2 + t + 1", {1e-300, 1, 1}, {-1e300, -1}},
      {"roots 2^0 .. 2^-19", fromRoots(twos), twos},
      {"roots 1e15 * (1 2 3)", fromRoots({1e15, 2e15, 3e15}), {1e15, 2e15, 3e15}},
      {"roots 1e-10 * (1 .. 6)", fromRoots(tenths), tenths},
      {"complex roots 1e-3 * ((1 .. 6) + i)", fromRoots(small), small},
      {"1e-200 t^2 + t + 1e200", {1e-200, 1, 1e200}, {{-5e199, 8.660254037844386e199}, {-5e199, -8.660254037844386e199}}},
      {"1e-200 t^2 + t - 1e200", {1e-200, 1, -1e200}, {-1.618033988749895e200, 6.180339887498948e199}},
      {"1e-300 t^3 + 1e300", {1e-300, 0, 0, 1e300}, {-1e200, {5e199, 8.660254037844387e199}, {5e199, -8.660254037844387e199}}},
      {"1e200 t^2 + t + 1e-200", {1e200, 1, 1e-200}, {{-5e-201, 8.660254037844386e-201}, {-5e-201, -8.660254037844386e-201}}},
      {"1e-300 t^3 - 6e-100 t^2 + 1.1e101 t - 6e300", {1e-300, -6e-100, 1.1e101, -6e300}, {1e200, 2e200, 3e200}},
      {"1e-200 t^2 + i t + 1e200", {1e-200, Cplx(0, 1), 1e200}, {Cplx(0, 6.180339887498948e199), Cplx(0, -1.618033988749895e200)}},
      {"1e-200 i t^2 + t + 1e200", {Cplx(0, 1e-200), 1, 1e200},
       {{-6.248105338438266e199, -3.002425902201204e199}, {6.248105338438266e199, 1.30024259022012e200}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    CMat got = companionRoots(k.p);
    for (const Cplx &w : k.roots) {
      auto best = std::min_element(got.begin(), got.end(), [&](Cplx a, Cplx b) { return std::abs(a - w) < std::abs(b - w); });
      EXPECT_LT(std::abs(*best - w), 1e-9 * std::abs(w)) << w;
      got.erase(best);
    }
  }
  // Roots -1e600 and -1e-300, 1e600 and 1e-300: the large one is infinite with its sign.
  for (double sign : {1.0, -1.0}) {
    Real p = {1e-300, sign * 1e300, 1}, re(2), im(2), work(6);
    ASSERT_EQ(RootsEigReal(p.data(), 2, re.data(), im.data(), work.data()), 0);
    const int32_t big = std::fabs(re[0]) > std::fabs(re[1]) ? 0 : 1;
    EXPECT_EQ(re[big], -sign * HUGE_VAL);
    EXPECT_TRUE(std::isfinite(re[1 - big]));
    EXPECT_EQ(im[0], 0);
    EXPECT_EQ(im[1], 0);
  }
}

// Roots in groups too far apart for one range: those beyond it come out infinite (with their
// sign where they are real), and every other keeps its value, to 1e-13 of its modulus against
// roots worked out independently (the small groups are the roots of the trailing coefficients
// to within 2^-128 of their size). Real and complex coefficients, two and three groups.
TEST(RootsEig, GroupsBeyondOneAnotherEachKeepTheirRoots) {
  struct Case {
    const char *name;
    CMat p;
    CMat finite;   // the roots within the range
    Real infinite; // the real roots beyond it (their signs); NaN for a complex one
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"1e-300 t^2 + 1e300 t + 1", {1e-300, 1e300, 1}, {-1e-300}, {-HUGE_VAL}},
      {"1e-300 t^2 - 1e300 t + 1", {1e-300, -1e300, 1}, {1e-300}, {HUGE_VAL}},
      {"1e-300 t^3 + 1e300 t^2 + 3 t + 2", {1e-300, 1e300, 3, 2},
       {{-1.5e-300, 1.4142135623730951e-150}, {-1.5e-300, -1.4142135623730951e-150}}, {-HUGE_VAL}},
      {"1e-300 t^4 + 1e300 (t-1)(t-2)(t-3)", {1e-300, 1e300, -6e300, 11e300, -6e300}, {1, 2, 3}, {-HUGE_VAL}},
      {"(1e-300 t + 1e300)(t + 1e-100)(t + 1e-250)", {1e-300, 1e300, 1e200, 1e-50}, {-1e-100, -1e-250}, {-HUGE_VAL}},
      {"1e-300 t^3 + 1e300 (t - 1 - 2i)(t - 3 + i)", {1e-300, 1e300, Cplx(-4e300, -1e300), Cplx(5e300, 5e300)},
       {Cplx(1, 2), Cplx(3, -1)}, {nan}},
      {"1e-300 i t^2 + 1e300 t + 1", {Cplx(0, 1e-300), 1e300, 1}, {-1e-300}, {nan}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    CMat got = companionRoots(k.p);
    ASSERT_EQ(got.size(), k.finite.size() + k.infinite.size());
    for (const Cplx &z : got) EXPECT_FALSE(std::isnan(z.real()) || std::isnan(z.imag())) << z;
    for (const Cplx &w : k.finite) {
      auto best = std::min_element(got.begin(), got.end(), [&](Cplx a, Cplx b) { return std::abs(a - w) < std::abs(b - w); });
      EXPECT_LT(std::abs(*best - w), 1e-13 * std::abs(w)) << w << ": " << *best;
      got.erase(best);
    }
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::abs(got[i]), HUGE_VAL) << got[i];
      if (!std::isnan(k.infinite[i])) {
        EXPECT_EQ(got[i], Cplx(k.infinite[i], 0));
      }
    }
  }
}

// The roots of p(x / 2^k) are those of p times 2^k, each with a residual at rounding level: a
// polynomial of degree 40 with coefficients in (0, 1) (roots near the unit circle), real and
// complex, for k from -6 to 6. The companion matrix alone left roots of k = -2 a fifth of their
// modulus off, as a change of units would.
TEST(RootsEig, AScaledVariableScalesTheRoots) {
  uint64_t state = 5;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return 0.01 + static_cast<double>(state >> 11) * 0x1p-53;
  };
  constexpr int32_t n = 40;
  for (const bool complex : {false, true}) {
    CMat p;
    for (int32_t j = 0; j <= n; ++j) p.push_back(complex ? Cplx(next(), next() - 0.5) : Cplx(next(), 0));
    for (int32_t k = -6; k <= 6; ++k) {
      SCOPED_TRACE(std::string(complex ? "complex" : "real") + ", x = 2^" + std::to_string(k) + " y");
      CMat q = p;
      for (int32_t j = 0; j <= n; ++j) q[static_cast<size_t>(j)] *= std::ldexp(1.0, k * j);
      double worst = 0;
      for (const Cplx &z : companionRoots(q))
        worst = std::fmax(worst, relativeResidual(p, Cplx(std::ldexp(z.real(), -k), std::ldexp(z.imag(), -k))));
      EXPECT_LT(worst, 1e-12);
    }
  }
}

TEST(PolyComplex, OnlyTrueConjugatePairsMakeARealProduct) {
  Real pRe(3), pIm(3);
  const Real a = {1, 1}, b = {2, -2};
  EXPECT_EQ(PolyComplex(a.data(), b.data(), 2, pRe.data(), pIm.data()), 1);
  EXPECT_EQ(pRe, (Real{1, -2, 5}));
  EXPECT_EQ(pIm, (Real{0, 0, 0}));
  const Real c = {1, 3}, d = {2, -2}; // imaginary parts cancel, real parts differ
  EXPECT_EQ(PolyComplex(c.data(), d.data(), 2, pRe.data(), pIm.data()), 0);
  EXPECT_EQ(pRe, (Real{1, -4, 7}));
  EXPECT_EQ(pIm, (Real{0, 0, 4}));
  Real p(3);
  const Real r = {2, 3};
  PolyReal(r.data(), 2, p.data());
  EXPECT_EQ(p, (Real{1, -5, 6}));
}

TEST(CharPoly, RealComplexAndReducibleMatrices) {
  Real A = {1, 2, 3, 4}, p(3), work(9);
  EXPECT_NE(CharPolyReal(A.data(), 2, p.data(), work.data()), kRootsFailed);
  EXPECT_NEAR(p[1], -5, 1e-14);
  EXPECT_NEAR(p[2], -2, 1e-14);
  Real bad = {1, NAN, 2, 3, 4, 5, 6, 7, 8}, q(4), work3(13);
  EXPECT_EQ(CharPolyReal(bad.data(), 3, q.data(), work3.data()), kRootsFailed);

  Real re = {1, 0, 1, 0}, im = {0, 2, 0, 0}, pRe(3), pIm(3);
  int32_t perm[3] = {};
  CharPolyComplex(re.data(), im.data(), 2, pRe.data(), pIm.data(), perm);
  EXPECT_EQ(pRe, (Real{1, -1, 0}));
  EXPECT_EQ(pIm, (Real{0, 0, -2}));

  // Diagonal and block-triangular matrices: every column may lack a pivot.
  Real dRe = {1, 0, 0, 0, 2, 0, 0, 0, 3}, dIm(9, 0.0), qRe(4), qIm(4);
  dIm[4] = 1;
  CharPolyComplex(dRe.data(), dIm.data(), 3, qRe.data(), qIm.data(), perm);
  const CMat got = join(qRe.data(), qIm.data(), 4);
  // (t - 1)(t - 2 - i)(t - 3) = t^3 - (6 + i) t^2 + (11 + 4i) t - (6 + 3i)
  const CMat want = {1, {-6, -1}, {11, 4}, {-6, -3}};
  EXPECT_LT(maxDiff(got, want), 1e-14);
  Real bRe = {2, 5, 7, 0, 3, 1, 0, 1, 3}, bIm(9, 0.0); // [2] above a 2 x 2 block
  bIm[1] = 1;
  CharPolyComplex(bRe.data(), bIm.data(), 3, qRe.data(), qIm.data(), perm);
  // (t - 2)((t - 3)^2 - 1) = t^3 - 8t^2 + 20t - 16
  EXPECT_LT(maxDiff(join(qRe.data(), qIm.data(), 4), CMat{1, -8, 20, -16}), 1e-13);
}

} // namespace
