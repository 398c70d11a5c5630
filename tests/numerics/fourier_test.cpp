// The Fourier kernels against a direct DFT summed in long double: every length up to 200 and
// longer ones with each kind of factor, complex and paired real input, forward and inverse,
// vectors interleaved in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "numerics/fourier/fourier.h"
#include "tests/numerics/calculus_fixture.h"

namespace {

using Cx = std::complex<long double>;

// Direct transform of x (forward: e^-; inverse: e^+ and / N).
std::vector<Cx> directDft(const std::vector<Cx> &x, bool inverse) {
  const size_t n = x.size();
  std::vector<Cx> out(n);
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<Cx> powers(n);
  for (size_t k = 0; k < n; ++k) {
    const long double angle = 2 * pi * static_cast<long double>(k) / static_cast<long double>(n);
    powers[k] = Cx(std::cos(angle), (inverse ? 1 : -1) * std::sin(angle));
  }
  for (size_t j = 0; j < n; ++j) {
    Cx acc = 0;
    for (size_t t = 0; t < n; ++t) acc += x[t] * powers[(j * t) % n];
    out[j] = inverse ? acc / static_cast<long double>(n) : acc;
  }
  return out;
}

// Deterministic test data in [-1, 1].
double sample(size_t i, size_t salt) {
  return std::sin(0.7 * static_cast<double>(i) + 1.3 * static_cast<double>(salt) + 0.1) *
         std::cos(0.31 * static_cast<double>(i * i % 97));
}

// count vectors of length n, interleaved (element t of vector v at t * count + v), transformed
// by DftDecim and compared with the direct DFT; real input goes through the paired transform.
void checkLength(int32_t n, int32_t count, bool real, bool inverse, size_t workExtra = 64) {
  const size_t total = static_cast<size_t>(n) * count;
  std::vector<double> re(total), im(total), outRe(total, -7), outIm(total, -7);
  std::vector<std::vector<Cx>> vectors(count, std::vector<Cx>(n));
  for (int32_t v = 0; v < count; ++v)
    for (int32_t t = 0; t < n; ++t) {
      const size_t at = static_cast<size_t>(t) * count + v;
      re[at] = sample(at, 1);
      im[at] = real ? 0 : sample(at, 2);
      vectors[v][t] = Cx(re[at], im[at]);
    }
  std::vector<double> work(2 * static_cast<size_t>(n) + workExtra);
  ASSERT_EQ(DftDecim(re.data(), real ? nullptr : im.data(), n, count, count, 1, outRe.data(),
                     outIm.data(), inverse, work.data(), static_cast<int64_t>(work.size()), nullptr),
            0);
  for (int32_t v = 0; v < count; ++v) {
    const std::vector<Cx> want = directDft(vectors[v], inverse);
    // Every twiddle is within a few units in the last place: the error grows with the number
    // of passes only.
    long double largest = 1;
    for (const Cx &w : want) largest = std::max(largest, std::abs(w));
    const double tolerance = 1e-15 * (4 + std::log2(static_cast<double>(n))) * static_cast<double>(largest);
    for (int32_t j = 0; j < n; ++j) {
      const size_t at = static_cast<size_t>(j) * count + v;
      ASSERT_NEAR(outRe[at], static_cast<double>(want[j].real()), tolerance)
          << "n " << n << " vector " << v << " element " << j << (real ? " real" : " complex")
          << (inverse ? " inverse" : "");
      ASSERT_NEAR(outIm[at], static_cast<double>(want[j].imag()), tolerance)
          << "n " << n << " vector " << v << " element " << j << (real ? " real" : " complex")
          << (inverse ? " inverse" : "");
    }
  }
}

TEST(FourierKernels, EveryLengthUpTo200MatchesTheDirectTransform) {
  for (int32_t n = 1; n <= 200; ++n) {
    checkLength(n, 3, false, false);
    checkLength(n, 2, true, false);
    checkLength(n, 1, false, true);
    checkLength(n, 4, true, true);
    if (n % 2 == 0) { // an odd real vector out goes alone, as a complex one of half the length
      checkLength(n, 1, true, false);
      checkLength(n, 3, true, true);
    }
  }
}

TEST(FourierKernels, LongLengthsOfEveryFactorKindMatchTheDirectTransform) {
  // Powers of two and three, 5 and 7 above 25, a 6k+5 factor, a prime, a prime square, odd parts.
  for (int32_t n : {243, 256, 343, 625, 1000, 1024, 1009, 1331, 2310, 2 * 961, 4096, 4 * 1013}) {
    checkLength(n, 2, false, false);
    checkLength(n, 2, true, true);
  }
  checkLength(2 * 1013, 1, true, false);
}

// Room for the chirp convolution of any factor below 2^15 (2p + 6L doubles, L < 4p).
constexpr size_t kChirpRoom = 26 * 32768;

// The transform in long double by decimation in time on the smallest prime factor, every root
// computed directly: the reference for long lengths of any factors.
void referenceDft(std::vector<Cx> &x, bool inverse) {
  const size_t n = x.size();
  if (n == 1) return;
  size_t p = 2;
  while (n % p != 0) ++p;
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<Cx> roots(n);
  for (size_t t = 0; t < n; ++t) {
    const long double angle = 2 * pi * static_cast<long double>(t) / static_cast<long double>(n);
    roots[t] = Cx(std::cos(angle), (inverse ? 1 : -1) * std::sin(angle));
  }
  const size_t m = n / p;
  std::vector<std::vector<Cx>> parts(p, std::vector<Cx>(m));
  for (size_t r = 0; r < p; ++r) {
    for (size_t u = 0; u < m; ++u) parts[r][u] = x[r + p * u];
    referenceDft(parts[r], inverse);
  }
  for (size_t k = 0; k < n; ++k) {
    Cx acc = 0;
    for (size_t r = 0; r < p; ++r) acc += roots[(r * k) % n] * parts[r][k % m];
    x[k] = acc;
  }
}

// The norm of the error of one transform of length n relative to the norm of want.
double relativeError(const std::vector<Cx> &want, const std::vector<double> &re, const std::vector<double> &im) {
  long double norm = 0, error = 0;
  for (size_t j = 0; j < want.size(); ++j) {
    norm += std::norm(want[j]);
    error += std::norm(want[j] - Cx(re[j], im[j]));
  }
  return static_cast<double>(std::sqrt(error / norm));
}

TEST(FourierKernels, LengthsSplitInTwoStepsAreAccurateToRoundingLevel) {
  // From 2^15 on a length is split in two steps through the cache: powers of 2 and 3, the shapes
  // of the long benchmark lengths at a smaller scale, a prime factor convolved by its chirp
  // inside a step, and two long prime factors (no split). One vector, complex and real (alone,
  // when n is even), forward and inverse, against one reference: the real part's transform is
  // (X_k + conj(X_(n-k)))/2 and the inverse (1/n) X_(n-k).
  for (int32_t n : {32768, 59049, 40000, 2 * 3 * 15625, 128 * 521, 181 * 193}) {
    std::vector<Cx> x(n);
    for (int32_t t = 0; t < n; ++t) x[t] = Cx(sample(t, 7), sample(t, 8));
    std::vector<Cx> X = x;
    referenceDft(X, false);
    for (bool real : {false, true})
      for (bool inverse : {false, true}) {
        if (real && n % 2 == 1) continue;
        std::vector<Cx> want(n);
        for (int32_t k = 0; k < n; ++k) {
          const int32_t j = inverse ? (n - k) % n : k; // the inverse's transform, unscaled
          want[k] = real ? (X[j] + std::conj(X[(n - j) % n])) / 2.0L : X[j];
          if (inverse) want[k] /= static_cast<long double>(n);
        }
        std::vector<double> re(n), im(n), outRe(n), outIm(n), work(3 * static_cast<size_t>(n) + kChirpRoom);
        for (int32_t t = 0; t < n; ++t) {
          re[t] = static_cast<double>(x[t].real());
          im[t] = real ? 0 : static_cast<double>(x[t].imag());
        }
        ASSERT_EQ(DftDecim(re.data(), real ? nullptr : im.data(), n, 1, 1, n, outRe.data(), outIm.data(), inverse,
                           work.data(), static_cast<int64_t>(work.size()), nullptr),
                  0);
        EXPECT_LT(relativeError(want, outRe, outIm), 1e-15) << n << (real ? " real" : "") << (inverse ? " inverse" : "");
      }
  }
}

// The planes of a split length at every position within a cache line (a step's first gather then
// takes only the columns up to the rows' first line), into other planes and in place, against
// the reference; a transform into other planes that DftKeepsInput promises leaves the input as
// it was.
TEST(FourierKernels, SplitLengthsAtEveryPositionInALine) {
  for (int32_t n : {40000, 36864, 65536}) {
    std::vector<Cx> x(n);
    for (int32_t t = 0; t < n; ++t) x[t] = Cx(sample(t, 21), sample(t, 22));
    std::vector<Cx> X = x;
    referenceDft(X, false);
    const size_t N = static_cast<size_t>(n);
    std::vector<double> store(4 * N + 64), work(8 * N + kChirpRoom);
    for (size_t offset = 0; offset < 8; ++offset)
      for (bool inPlace : {false, true}) {
        double *re = store.data() + offset, *im = re + N + 8, *outRe = im + N + 8, *outIm = outRe + N + 8;
        for (size_t t = 0; t < N; ++t) {
          re[t] = static_cast<double>(x[t].real());
          im[t] = static_cast<double>(x[t].imag());
        }
        if (inPlace) outRe = re, outIm = im;
        const int64_t workLen = inPlace ? static_cast<int64_t>(work.size()) : 3 * n;
        ASSERT_TRUE(inPlace || DftKeepsInput(n, workLen)) << n;
        ASSERT_EQ(DftDecim(re, im, n, 1, 1, n, outRe, outIm, 0, work.data(), workLen, nullptr), 0);
        std::vector<double> gotRe(outRe, outRe + N), gotIm(outIm, outIm + N);
        EXPECT_LT(relativeError(X, gotRe, gotIm), 1e-15) << n << " at " << offset << (inPlace ? " in place" : "");
        if (inPlace) continue;
        bool kept = true;
        for (size_t t = 0; t < N; ++t)
          kept = kept && re[t] == static_cast<double>(x[t].real()) && im[t] == static_cast<double>(x[t].imag());
        EXPECT_TRUE(kept) << n << " at " << offset;
      }
  }
  // Short lengths and lengths without a split use their input as scratch.
  EXPECT_FALSE(DftKeepsInput(4096, 1 << 20));
  EXPECT_FALSE(DftKeepsInput(99991, 1 << 20));
}

// The least work area that accepts(n, work) takes, found by halving up to a most of 16n doubles
// (0 when even that is refused).
int64_t leastWork(int32_t n, bool (*accepts)(int32_t, int64_t)) {
  int64_t low = 0, high = 16 * int64_t{n}; // accepts(n, low) false, (n, high) true
  if (!accepts(n, high)) return 0;
  while (high - low > 1) {
    const int64_t middle = (low + high) / 2;
    (accepts(n, middle) ? high : low) = middle;
  }
  return high;
}

// A transform that DftKeepsInput promises cannot fail (the caller may have given up its output's
// old contents): with the least work area it accepts, DftDecim succeeds, keeps its input and is
// accurate.
TEST(FourierKernels, TheLeastWorkThatKeepsTheInputSuffices) {
  for (int32_t n : {32768, 40000, 2 * 3 * 15625, 128 * 521}) {
    const int64_t high = leastWork(n, DftKeepsInput);
    ASSERT_GT(high, 0) << n;
    std::vector<Cx> x(n);
    for (int32_t t = 0; t < n; ++t) x[t] = Cx(sample(t, 31), sample(t, 32));
    std::vector<Cx> X = x;
    referenceDft(X, false);
    const size_t N = static_cast<size_t>(n);
    std::vector<double> re(N), im(N), outRe(N), outIm(N), work(static_cast<size_t>(high));
    for (size_t t = 0; t < N; ++t) {
      re[t] = static_cast<double>(x[t].real());
      im[t] = static_cast<double>(x[t].imag());
    }
    ASSERT_EQ(DftDecim(re.data(), im.data(), n, 1, 1, n, outRe.data(), outIm.data(), 0, work.data(), high, nullptr), 0)
        << n << " with " << high;
    EXPECT_LT(relativeError(X, outRe, outIm), 1e-15) << n;
    bool kept = true;
    for (size_t t = 0; t < N; ++t)
      kept = kept && re[t] == static_cast<double>(x[t].real()) && im[t] == static_cast<double>(x[t].imag());
    EXPECT_TRUE(kept) << n;
  }
}

// Likewise for a transform in place that DftInPlaceFits accepts, complex and real, split or not.
TEST(FourierKernels, TheLeastWorkForATransformInPlaceSuffices) {
  for (int32_t n : {1000, 40000, 2 * 3 * 15625}) {
    const int64_t high = leastWork(n, DftInPlaceFits);
    ASSERT_GT(high, 0) << n;
    std::vector<Cx> x(n);
    for (int32_t t = 0; t < n; ++t) x[t] = Cx(sample(t, 41), sample(t, 42));
    std::vector<double> work(static_cast<size_t>(high));
    for (bool real : {false, true}) {
      std::vector<Cx> X = x;
      for (Cx &v : X) v = real ? Cx(v.real(), 0) : v;
      std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0);
      for (int32_t t = 0; t < n; ++t) {
        re[t] = static_cast<double>(X[t].real());
        im[t] = static_cast<double>(X[t].imag());
      }
      referenceDft(X, false);
      ASSERT_EQ(DftDecim(re.data(), real ? nullptr : im.data(), n, 1, 1, n, re.data(), im.data(), 0, work.data(), high,
                         nullptr),
                0)
          << n << " with " << high << (real ? " real" : "");
      EXPECT_LT(relativeError(X, re, im), 1e-15) << n << (real ? " real" : "");
    }
  }
}

// In place (out = the input's planes): complex vectors, real pairs and a real vector alone, at
// lengths with and without a split and with a chirp, interleaved, equal to the transforms into
// separate planes to rounding.
TEST(FourierKernels, InPlaceTransformsEqualTheOnesIntoOtherPlanes) {
  for (int32_t n : {1, 6, 30, 256, 2 * 4093, 40000, 65536 + 2 * 3}) {
    for (int32_t count : {1, 2, 3}) {
      for (bool real : {false, true}) {
        if (real && count % 2 == 1 && n % 2 == 1) continue;
        for (bool inverse : {false, true}) {
          const size_t total = static_cast<size_t>(n) * count;
          std::vector<double> re(total), im(total);
          for (size_t k = 0; k < total; ++k) {
            re[k] = sample(k, 11);
            im[k] = real ? 0 : sample(k, 12);
          }
          std::vector<double> re1 = re, im1 = im, outRe(total), outIm(total);
          std::vector<double> work(8 * static_cast<size_t>(n) + kChirpRoom);
          ASSERT_EQ(DftDecim(re1.data(), real ? nullptr : im1.data(), n, count, count, 1, outRe.data(), outIm.data(),
                             inverse, work.data(), static_cast<int64_t>(work.size()), nullptr),
                    0);
          ASSERT_EQ(DftDecim(re.data(), real ? nullptr : im.data(), n, count, count, 1, re.data(), im.data(), inverse,
                             work.data(), static_cast<int64_t>(work.size()), nullptr),
                    0);
          double largest = 0, worst = 0;
          for (size_t k = 0; k < total; ++k) {
            largest = std::max({largest, std::fabs(outRe[k]), std::fabs(outIm[k])});
            worst = std::max({worst, std::fabs(outRe[k] - re[k]), std::fabs(outIm[k] - im[k])});
          }
          EXPECT_LE(worst, 1e-14 * largest) << n << " x " << count << (real ? " real" : "") << (inverse ? " inverse" : "");
        }
      }
    }
  }
  // Without room for the scratch of an in-place transform the work area is refused.
  std::vector<double> re(64, 1), im(64, 0), work(2 * 64 + 16);
  EXPECT_EQ(DftDecim(re.data(), im.data(), 64, 1, 1, 64, re.data(), im.data(), 0, work.data(), 144, nullptr), 2);
}

TEST(FourierKernels, LargeFactorsByChirpConvolutionMatchTheDirectTransform) {
  // Primes just below and above the size from which factors are convolved, a prime alone, the
  // odd part of a longer length (residues with their own twiddles) and after a split by 3.
  for (int32_t n : {127, 131, 257, 1031, 4 * 521, 3 * 257}) {
    checkLength(n, 1, false, false, kChirpRoom);
    checkLength(n, 2, true, true, kChirpRoom);
  }
}

// The same transform with and without room for the chirp convolution.
std::vector<double> transformed(int32_t n, size_t workExtra, bool inverse) {
  std::vector<double> re(n), im(n), out(2 * static_cast<size_t>(n));
  for (int32_t t = 0; t < n; ++t) {
    re[t] = sample(t, 3);
    im[t] = sample(t, 4);
  }
  std::vector<double> work(2 * static_cast<size_t>(n) + workExtra);
  EXPECT_EQ(DftDecim(re.data(), im.data(), n, 1, 1, n, out.data(), out.data() + n, inverse,
                     work.data(), static_cast<int64_t>(work.size()), nullptr),
            0);
  return out;
}

TEST(FourierKernels, TwoConvolvedFactorsAgreeWithTheDirectCombination) {
  const int32_t n = 131 * 137; // split by 131, then 137: the chirp is made for each in turn
  for (bool inverse : {false, true}) {
    const std::vector<double> direct = transformed(n, 64, inverse);
    const std::vector<double> chirp = transformed(n, kChirpRoom, inverse);
    double largest = 0, worst = 0;
    for (size_t k = 0; k < direct.size(); ++k) {
      largest = std::max(largest, std::fabs(direct[k]));
      worst = std::max(worst, std::fabs(direct[k] - chirp[k]));
    }
    EXPECT_LT(worst, 1e-12 * largest) << (inverse ? "inverse" : "forward");
  }
}

// Recursive radix-2 transform in long double with directly computed roots: the reference for
// lengths too long for the direct sum.
void recursiveFft(std::vector<Cx> &x, bool inverse) {
  const size_t n = x.size();
  if (n == 1) return;
  std::vector<Cx> even(n / 2), odd(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    even[k] = x[2 * k];
    odd[k] = x[2 * k + 1];
  }
  recursiveFft(even, inverse);
  recursiveFft(odd, inverse);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (size_t k = 0; k < n / 2; ++k) {
    const long double angle = (inverse ? 2 : -2) * pi * static_cast<long double>(k) / n;
    const Cx t = Cx(std::cos(angle), std::sin(angle)) * odd[k];
    x[k] = even[k] + t;
    x[k + n / 2] = even[k] - t;
  }
}

TEST(FourierKernels, LongRadixTwoTransformsMatchTheReference) {
  // Lengths whose bit reversal goes tile by tile and whose stages run in chunks and whole;
  // input shorter than N, interleaved with a stride, and a real one.
  for (int64_t n : {int64_t{2048}, int64_t{8192}, int64_t{32768}})
    for (bool inverse : {false, true}) {
      const int64_t len = n - 100, stride = 3;
      std::vector<double> xr(len * stride), xi(len * stride), outRe(2 * n), outIm(2 * n);
      std::vector<Cx> want(n, 0);
      for (int64_t t = 0; t < len; ++t) {
        xr[t * stride] = sample(t, 5);
        xi[t * stride] = inverse ? 0 : sample(t, 6);
        want[t] = Cx(xr[t * stride], xi[t * stride]);
      }
      fft(xr.data(), inverse ? nullptr : xi.data(), len, stride, outRe.data(), outIm.data(), n, 2,
          inverse);
      recursiveFft(want, inverse);
      double worst = 0;
      for (int64_t j = 0; j < n; ++j) {
        const Cx w = inverse ? want[j] / static_cast<long double>(n) : want[j];
        worst = std::max(worst, static_cast<double>(std::abs(Cx(outRe[2 * j], outIm[2 * j]) - w)));
      }
      // Twiddles by repeated multiplication lose about one unit in the last place per step.
      EXPECT_LT(worst, 1e-15 * static_cast<double>(n) * std::sqrt(static_cast<double>(len)))
          << n << (inverse ? " inverse" : "");
    }
}

TEST(FourierKernels, RadixTwoPadsShortInputAndIgnoresTheRest) {
  const double xr[] = {1, 2, 3, 4, 5, 6}, xi[] = {0, 1, 0, 1, 0, 1};
  double re[4], im[4];
  fft(xr, xi, 2, 1, re, im, 4, 1, 0); // [1, 2 + i, 0, 0]
  const double wantRe[] = {3, 2, -1, 0}, wantIm[] = {1, -2, -1, 2};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(re[k], wantRe[k], 1e-15) << k;
    EXPECT_NEAR(im[k], wantIm[k], 1e-15) << k;
  }
  fft(xr, nullptr, 6, 2, re, im, 2, 2, 1); // the elements 1 and 3 of x, inverse: [2, -1]
  EXPECT_DOUBLE_EQ(re[0], 2);
  EXPECT_DOUBLE_EQ(re[2], -1);
  EXPECT_DOUBLE_EQ(im[0], 0);
  EXPECT_DOUBLE_EQ(im[2], 0);
}

TEST(FourierKernels, AWorkAreaTooSmallIsRefused) {
  std::vector<double> re(30, 1), im(30, 0), out(60);
  std::vector<double> work(70);
  EXPECT_EQ(DftDecim(re.data(), im.data(), 30, 1, 1, 30, out.data(), out.data() + 30, 0,
                     work.data(), 59, nullptr),
            2);
  // 2N doubles leave no room for the level records of a length that must be split.
  EXPECT_EQ(DftDecim(re.data(), im.data(), 30, 1, 1, 30, out.data(), out.data() + 30, 0,
                     work.data(), 60, nullptr),
            2);
  EXPECT_EQ(DftDecim(re.data(), im.data(), 30, 1, 1, 30, out.data(), out.data() + 30, 0,
                     work.data(), 60 + 9, nullptr),
            2);
  EXPECT_EQ(DftDecim(re.data(), im.data(), 30, 1, 1, 30, out.data(), out.data() + 30, 0,
                     work.data(), 60 + 10, nullptr),
            0);
}

} // namespace

namespace {

TEST_F(CalculusTest, ACancelDuringATransformEndsIt) {
  std::vector<double> re(30, 1), im(30, 0), out(60), work(200);
  cancel.cancelFrom = 1;
  EXPECT_EQ(DftDecim(re.data(), im.data(), 30, 1, 1, 30, out.data(), out.data() + 30, 0,
                     work.data(), 200, ctx),
            1);
  EXPECT_EQ(cancel.calls, 1); // the first combination is polled
}

} // namespace
