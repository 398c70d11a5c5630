// The LTI response kernels: TFEval at ordinary points and on a zero denominator, the automatic
// frequency and time spans of transfer-function and state-space models (continuous and
// discrete), among them a cluster of many equal discrete poles, and the state-space frequency
// response and singular values against closed forms.
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "numerics/control/lti_kernels.h"
#include "tests/numerics/matrix_checks.h"

namespace {

using numtest::Real;

// Within rounding of a finite value; infinities and NaN exactly.
bool near(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want)) return got == want;
  return std::fabs(got - want) <= 1e-15;
}

TEST(TFEval, PointsAndZeroDenominators) {
  struct Case {
    const char *what;
    Real num, den;
    double re, im, outRe, outIm;
  };
  const Case cases[] = {
      {"1/(s+1) at i", {1}, {1, 1}, 0, 1, 0.5, -0.5},
      {"(s+2)/(s^2+1) at 1+i", {1, 2}, {1, 0, 1}, 1, 1, 1, -1}, // (3+i)/(1+2i)
      {"1/s at 0", {1}, {1, 0}, 0, 0, INFINITY, 0},
      {"0/s at 0", {0}, {1, 0}, 0, 0, NAN, 0},
      {"s/(s^2+1) at i", {1, 0}, {1, 0, 1}, 0, 1, NAN, NAN},
  };
  for (const Case &c : cases) {
    double re = 7, im = 7;
    TFEval(c.num.data(), static_cast<int32_t>(c.num.size()) - 1, c.den.data(), static_cast<int32_t>(c.den.size()) - 1,
           c.re, c.im, &re, &im);
    EXPECT_TRUE(near(re, c.outRe)) << c.what << ": " << re;
    EXPECT_TRUE(near(im, c.outIm)) << c.what << ": " << im;
  }
}

TEST(InterestingRanges, FrequencySpans) {
  struct Case {
    const char *what;
    Real den;
    int32_t logScale;
    double wmin, wmax;
  };
  const Case cases[] = {
      {"poles -1, -2, log", {1, 3, 2}, 1, 0.1, 20},
      {"poles -1, -2, linear", {1, 3, 2}, 0, 0, 20},
      {"s^3, log", {1, 0, 0, 0}, 1, 1e-3, 10},
      {"s^3, linear", {1, 0, 0, 0}, 0, 0, 10},
      {"constant", {4}, 1, 1, 10},
      {"poles -1, -1e5, log: four decades", {1, 100001, 100000}, 1, 100, 1e6},
  };
  for (const Case &c : cases) {
    const int32_t deg = static_cast<int32_t>(c.den.size()) - 1;
    Real work(static_cast<size_t>(CalcInterestingRangeWorkSize(deg)));
    double wmin = -1, wmax = -1;
    EXPECT_EQ(CalcInterestingFreqRange(c.den.data(), deg, c.logScale, work.data(), &wmin, &wmax), 1) << c.what;
    EXPECT_NEAR(wmin, c.wmin, 1e-12 * c.wmax) << c.what;
    EXPECT_NEAR(wmax, c.wmax, 1e-12 * c.wmax) << c.what;
  }
}

TEST(InterestingRanges, StateSpaceFrequencySpans) {
  const Real A = {-3, -2, 1, 0}; // poles -1, -2
  Real work(static_cast<size_t>(CalcInterestingSSRangeWorkSize(2)));
  double wmin = 0, wmax = 0;
  CalcInterestingFreqSSRange(A.data(), 2, 1, work.data(), &wmin, &wmax);
  EXPECT_NEAR(wmin, 0.1, 1e-14);
  EXPECT_NEAR(wmax, 20, 1e-13);
  CalcInterestingFreqSSRange(A.data(), 0, 0, work.data(), &wmin, &wmax);
  EXPECT_EQ(wmin, 1);
  EXPECT_EQ(wmax, 10);
}

TEST(InterestingRanges, EndTimes) {
  Real work(16);
  double tmax = 0;
  const Real twoPoles = {1, 3, 2}, origin = {1, 0, 0}, constant = {5}, half = {1, -0.5};
  CalcInterestingTimeRange(twoPoles.data(), 2, work.data(), &tmax);
  EXPECT_NEAR(tmax, 15, 1e-12);
  CalcInterestingTimeRange(origin.data(), 2, work.data(), &tmax);
  EXPECT_EQ(tmax, 0);
  CalcInterestingTimeRange(constant.data(), 0, work.data(), &tmax);
  EXPECT_EQ(tmax, 10);
  CalcInterestingDiscreteTimeRange(half.data(), 1, 1, work.data(), &tmax);
  EXPECT_NEAR(tmax, 10 / std::log(2.0), 1e-12);
  CalcInterestingDiscreteTimeRange(half.data(), 1, 0.1, work.data(), &tmax);
  EXPECT_NEAR(tmax, 1 / std::log(2.0), 1e-12);
  // A slow pole counts however slow: poles -1e-4 and -1.
  const Real slow = {1, 1.0001, 1e-4};
  CalcInterestingTimeRange(slow.data(), 2, work.data(), &tmax);
  EXPECT_NEAR(tmax, 10 + 1e5, 1e-10 * 1e5);

  const Real A = {-3, -2, 1, 0}, Ad = {0.5};
  CalcInterestingTimeSSRange(A.data(), 2, work.data(), &tmax);
  EXPECT_NEAR(tmax, 15, 1e-12);
  CalcInterestingDTimeSSRange(Ad.data(), 1, 1, work.data(), &tmax);
  EXPECT_NEAR(tmax, 10 / std::log(2.0), 1e-12);
  CalcInterestingTimeSSRange(A.data(), 0, work.data(), &tmax);
  EXPECT_EQ(tmax, 10);
}

// A model with its time scaled by s (poles p/s) has its end time scaled by s, from 1e-300 to
// 1e300 where its coefficients are normal numbers: every nonzero pole counts, however slow or
// fast, and only poles at 0 add nothing. Transfer functions (den(s x)), state-space models (A/s)
// and discrete models (the same z-poles with the period T s).
TEST(InterestingRanges, EndTimesAlongTheTimeScale) {
  struct Case {
    const char *what;
    Real den; // monic, poles at scale 1
    double tmax, tolerance;
  };
  // The small root of the last quadratic comes out of the root search's closed form, which
  // cancels in -b + sqrt(b^2 - 4c): to about 1e-8 of it.
  const Case cases[] = {
      {"poles -1, -2", {1, 3, 2}, 15, 1e-12},
      {"poles 1e-5 (1, 2, 3)", {1, 6e-5, 11e-10, 6e-15}, 1e6 * (1 + 1.0 / 2 + 1.0 / 3), 1e-12},
      {"poles -1 +- 2i", {1, 2, 5}, 20 / std::sqrt(5.0), 1e-12},
      {"an integrator and -1", {1, 1, 0}, 10, 1e-12},
      {"poles -1e-4 and -1e4", {1, 1e4 + 1e-4, 1}, 1e5 + 1e-3, 1e-8},
  };
  for (const Case &c : cases) {
    const int32_t n = static_cast<int32_t>(c.den.size()) - 1;
    for (int e = -300; e <= 300; e += 10) {
      const double s = std::pow(10.0, e);
      Real den(c.den.size());
      bool representable = true;
      for (int32_t k = 0; k <= n; ++k) {
        den[k] = c.den[k] * std::pow(s, n - k);
        if (c.den[k] != 0 && !(std::fabs(den[k]) >= DBL_MIN && std::isfinite(den[k]))) representable = false;
      }
      if (!representable) continue;
      Real work(static_cast<size_t>(CalcInterestingRangeWorkSize(n)), NAN);
      double tmax = 0;
      ASSERT_EQ(CalcInterestingTimeRange(den.data(), n, work.data(), &tmax), 1) << c.what << " at 1e" << e;
      EXPECT_NEAR(tmax / s, c.tmax, c.tolerance * c.tmax) << c.what << " at 1e" << e;
    }
  }
  // A/s with poles -1, -2, and a discrete pole at 0.5 with the period T = s.
  const Real A = {-3, -2, 1, 0};
  for (int e = -300; e <= 300; e += 10) {
    const double s = std::pow(10.0, e);
    const Real scaled = {A[0] / s, A[1] / s, A[2] / s, A[3] / s}, half = {1, -0.5};
    Real work(static_cast<size_t>(CalcInterestingSSRangeWorkSize(2)), NAN);
    double tmax = 0;
    ASSERT_EQ(CalcInterestingTimeSSRange(scaled.data(), 2, work.data(), &tmax), 1) << e;
    EXPECT_NEAR(tmax / s, 15, 1e-12 * 15) << "state space at 1e" << e;
    ASSERT_EQ(CalcInterestingDiscreteTimeRange(half.data(), 1, s, work.data(), &tmax), 1) << e;
    EXPECT_NEAR(tmax / s, 10 / std::log(2.0), 1e-12 * 15) << "discrete at 1e" << e;
  }
}

// The hold equivalent of a k-fold pole at -1 over T has a cluster of k discrete poles at e^-T,
// on which the Laguerre search gives up. Each pole counts 10 s (|log z|/T = 1), so the end time
// is 10 k, as for the continuous pole. The polynomial's coefficients fix the cluster's roots
// only to about (2^k eps)^(1/k) of their size, and log z/T magnifies that by 1/T, so the end
// time comes within a few per cent: the cases are ones where that is so.
TEST(InterestingRanges, EndTimesOfMultipleDiscretePoles) {
  struct Case {
    int32_t k;
    double T;
  };
  const Case cases[] = {{6, 1}, {8, 0.2}, {8, 1}, {9, 0.1}, {10, 0.5}, {10, 1}, {11, 0.5}, {12, 1}, {14, 1}, {16, 1}};
  for (const Case &c : cases) {
    // (z - a)^k by repeated multiplication.
    const double a = std::exp(-c.T);
    Real den = {1};
    for (int32_t j = 0; j < c.k; ++j) {
      den.push_back(0);
      for (size_t i = den.size() - 1; i > 0; --i) den[i] -= a * den[i - 1];
    }
    Real work(static_cast<size_t>(CalcInterestingRangeWorkSize(c.k)), NAN);
    double tmax = 0;
    ASSERT_EQ(CalcInterestingDiscreteTimeRange(den.data(), c.k, c.T, work.data(), &tmax), 1) << c.k << ", " << c.T;
    EXPECT_NEAR(tmax / (10 * c.k), 1, 0.05) << c.k << ", " << c.T;
  }
}

TEST(FreqRespSS, AgreesWithTheTransferFunction) {
  // x' = A x + b u with poles -1, -2; outputs (s + 3)/den and 5/den + 0.5.
  const Real A = {-3, -2, 1, 0}, B = {1, 0}, C = {1, 3, 0, 5}, D = {0, 0.5};
  Real work(static_cast<size_t>(FreqRespSSWorkSize(2, 2)));
  const Real num0 = {1, 3}, num1 = {0.5, 1.5, 6}, den = {1, 3, 2};
  for (const double omega : {0.0, 0.3, 1.0, 7.0}) {
    double re[2], im[2], r0 = 0, i0 = 0, r1 = 0, i1 = 0;
    FreqRespSS(A.data(), B.data(), C.data(), D.data(), 2, 2, 0.25, omega, re, im, work.data());
    TFEval(num0.data(), 1, den.data(), 2, 0.25, omega, &r0, &i0);
    TFEval(num1.data(), 2, den.data(), 2, 0.25, omega, &r1, &i1);
    EXPECT_NEAR(re[0], r0, 1e-14) << omega;
    EXPECT_NEAR(im[0], i0, 1e-14) << omega;
    EXPECT_NEAR(re[1], r1, 1e-14) << omega;
    EXPECT_NEAR(im[1], i1, 1e-14) << omega;
  }
  // Without D: 1/(s+1) at s = i.
  const double a = -1, b = 1, c = 1;
  double re = 0, im = 0, scalarWork[5];
  FreqRespSS(&a, &b, &c, nullptr, 1, 1, 0, 1, &re, &im, scalarWork);
  EXPECT_NEAR(re, 0.5, 1e-15);
  EXPECT_NEAR(im, -0.5, 1e-15);
}

TEST(SigmaRespSS, SingularValuesOfDiagonalAndTallModels) {
  // G = diag(1/(s+1), 3/(s+1)) at s = i: singular values 3/sqrt(2) and 1/sqrt(2).
  {
    const Real A = {-1, 0, 0, -1}, B = {1, 0, 0, 3}, C = {1, 0, 0, 1};
    Real sv(2), work(static_cast<size_t>(SigmaRespSSWorkSize(2, 2, 2)));
    EXPECT_EQ(SigmaRespSS(A.data(), B.data(), C.data(), nullptr, 2, 2, 2, 0, 1, sv.data(), work.data()), 1);
    EXPECT_NEAR(sv[0], 3 / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(sv[1], 1 / std::sqrt(2.0), 1e-14);
  }
  // G = [1/(s+1) + 1; 2/(s+1)] (2 x 1) at s = 0: the norm of (2, 2).
  {
    const Real A = {-1}, B = {1}, C = {1, 2}, D = {1, 0};
    Real sv(1), work(static_cast<size_t>(SigmaRespSSWorkSize(1, 1, 2)));
    EXPECT_EQ(SigmaRespSS(A.data(), B.data(), C.data(), D.data(), 1, 1, 2, 0, 0, sv.data(), work.data()), 1);
    EXPECT_NEAR(sv[0], std::sqrt(8.0), 1e-14);
  }
}

} // namespace
