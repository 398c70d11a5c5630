// Reductions, extremes, all/any and find over slices whose elements are contiguous (rows, row
// vectors) read their data directly; their results must be bit for bit those of the general
// walk over strided slices (columns), and those of the rule itself: sums and products in
// element order, the first of equal extremes, NaN skipped unless alone, NaN non-zero. Lengths
// end inside and at the edges of the blocks the direct paths work in.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/builtins/array_values.h"

using namespace arraytest;

namespace {

using Vec = std::vector<double>;

class ContiguousSlicesTest : public EngineTest {
protected:
  void SetUp() override { block.create(1 << 20); }
};

constexpr int32_t kLengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 33, 1000, 2500};

// A 1 x n row (complex when im is given).
void pushRowOf(KRNContext *ctx, const Vec &re, const Vec &im = {}) {
  double *r = nullptr, *i = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(re.size()), &r, im.empty() ? nullptr : &i), 0);
  std::copy(re.begin(), re.end(), r);
  if (!im.empty()) std::copy(im.begin(), im.end(), i);
}

// An n x 2 matrix whose two columns are v (strided slices along dimension 1, which the callers
// name: for n = 1 the default would be dimension 2).
void pushTwinColumns(KRNContext *ctx, const Vec &re, const Vec &im = {}) {
  const size_t n = re.size();
  double *r = nullptr, *i = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, static_cast<int32_t>(n), 2, &r, im.empty() ? nullptr : &i), 0);
  for (size_t k = 0; k < n; ++k) {
    r[2 * k] = r[2 * k + 1] = re[k];
    if (i) i[2 * k] = i[2 * k + 1] = im[k];
  }
}

// The planes of the double array at the top, every step-th element from the first.
Vec topPlane(KRNContext *ctx, bool imaginary = false, uint32_t step = 1) {
  krnarray::NumericArray a;
  EXPECT_EQ(krnarray::readNumericArray(ctx, 0, &a), 0);
  const uint8_t *p = imaginary ? a.im : a.re;
  Vec v;
  if (p == nullptr) return v;
  for (uint32_t k = 0; k < a.numel; k += step) v.push_back(reinterpret_cast<const double *>(p)[k]);
  return v;
}

void expectSameBits(const Vec &got, const Vec &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k)
    EXPECT_EQ(std::memcmp(&got[k], &want[k], sizeof(double)), 0)
        << what << " element " << k << ": " << got[k] << " instead of " << want[k];
}

// Runs reduce (given its argument count) on the row of re, im and on twin columns of them with
// dimension 1 named: the two must agree bit for bit, real and imaginary planes. Returns the
// row's real plane in rowRe.
template <typename Reduce>
void rowMatchesColumns(KRNContext *ctx, const Vec &re, const Vec &im, const std::string &what,
                       Reduce reduce, Vec *rowRe = nullptr) {
  pushRowOf(ctx, re, im);
  ASSERT_EQ(reduce(1), 0) << what;
  const Vec rowReal = topPlane(ctx), rowIm = topPlane(ctx, true);
  KRN_RemoveObjects(ctx, 0, 1);
  pushTwinColumns(ctx, re, im);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  ASSERT_EQ(reduce(2), 0) << what;
  expectSameBits(rowReal, topPlane(ctx, false, 2), what);
  expectSameBits(rowIm, topPlane(ctx, true, 2), what + " (imaginary)");
  KRN_RemoveObjects(ctx, 0, 1);
  if (rowRe) *rowRe = rowReal;
}

// Values of widely different magnitudes and signs, so that any change of order shows.
Vec spread(std::mt19937 &gen, int32_t n) {
  std::uniform_real_distribution<double> dist(-1, 1);
  std::uniform_int_distribution<int> exponent(-40, 40);
  Vec v(static_cast<size_t>(n));
  for (double &x : v) x = std::ldexp(dist(gen), exponent(gen));
  return v;
}

TEST_F(ContiguousSlicesTest, SumsProductsAndMeansMatchTheStridedWalkAndTheElementOrder) {
  std::mt19937 gen(3);
  for (int32_t n : kLengths)
    for (int32_t letter : {'s', 'p', 'm'})
      for (bool complex : {false, true}) {
        const Vec re = spread(gen, n), im = complex ? spread(gen, n) : Vec{};
        const std::string what = std::string(1, static_cast<char>(letter)) + " n " + std::to_string(n) +
                                 (complex ? " complex" : "");
        Vec rowRe;
        ASSERT_NO_FATAL_FAILURE(rowMatchesColumns(
            ctx, re, im, what, [&](int32_t nargin) { return MS_sumprod(ctx, letter, nargin); },
            &rowRe));
        if (letter == 's' && !complex) { // the sum, left to right
          double s = 0;
          for (double x : re) s += x;
          expectSameBits(rowRe, {s}, what + " against the running sum");
        }
      }
}

// Products that reach zero and go on through factors of both signs, zeros of both signs,
// infinities and NaNs (0 times either is NaN): the plain product, factor by factor.
TEST_F(ContiguousSlicesTest, ProductsThroughZeroMatchTheFactorByFactorProduct) {
  std::mt19937 gen(9);
  std::uniform_int_distribution<int> pick(0, 99);
  for (int32_t n : kLengths)
    for (int32_t variant = 0; variant < 6; ++variant) {
      Vec v = spread(gen, n);
      for (double &x : v) {
        const int r = pick(gen);
        if (r < 3) x = r == 0 ? 0.0 : -0.0;
        else if (variant >= 2 && r == 3) x = variant % 2 ? INFINITY : -INFINITY;
        else if (variant >= 4 && r == 4) x = variant % 2 ? std::nan("7") : -std::nan("");
      }
      if (variant % 2 == 0 && n > 3) v[1] = 0.0; // zero from the start
      double want = 1;
      for (double x : v) want *= x;
      pushRowOf(ctx, v);
      ASSERT_EQ(MS_sumprod(ctx, 'p', 1), 0);
      const Vec row = topPlane(ctx);
      KRN_RemoveObjects(ctx, 0, 1);
      const std::string what = "n " + std::to_string(n) + " variant " + std::to_string(variant);
      if (std::isnan(want)) // which of two NaNs a product keeps is the compiler's operand order
        EXPECT_TRUE(std::isnan(row[0])) << what;
      else
        expectSameBits(row, {want}, what);
      pushTwinColumns(ctx, v);
      ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
      ASSERT_EQ(MS_sumprod(ctx, 'p', 2), 0);
      expectSameBits(row, topPlane(ctx, false, 2), what + " against the strided walk");
      KRN_RemoveObjects(ctx, 0, 1);
    }
}

TEST_F(ContiguousSlicesTest, RunningSumsAndProductsMatchTheStridedWalk) {
  std::mt19937 gen(4);
  for (int32_t n : kLengths)
    for (int32_t prod : {0, 1})
      for (bool complex : {false, true}) {
        const Vec re = spread(gen, n), im = complex ? spread(gen, n) : Vec{};
        const std::string what = (prod ? "cumprod n " : "cumsum n ") + std::to_string(n) + (complex ? " complex" : "");
        ASSERT_NO_FATAL_FAILURE(rowMatchesColumns(
            ctx, re, im, what, [&](int32_t nargin) { return MS_cumsumprod(ctx, prod, nargin); }));
      }
}

// Extremes of rows with NaNs, infinities and signed zeros in chosen places, with positions.
struct ExtremeCase {
  const char *name;
  Vec (*make)(int32_t n);
};

const ExtremeCase kExtremeCases[] = {
    {"ties keep the first", [](int32_t n) { Vec v(n); for (int32_t k = 0; k < n; ++k) v[k] = k % 5; return v; }},
    {"leading NaN", [](int32_t n) { Vec v(n, 1.0); v[0] = NAN; if (n > 3) v[n - 2] = 7, v[n - 3] = -7; return v; }},
    {"NaN everywhere", [](int32_t n) { return Vec(n, NAN); }},
    {"NaN but one number", [](int32_t n) { Vec v(n, NAN); v[n / 2] = -3; return v; }},
    {"signed zeros", [](int32_t n) { Vec v(n); for (int32_t k = 0; k < n; ++k) v[k] = k % 2 ? 0.0 : -0.0; return v; }},
    {"infinities only", [](int32_t n) { Vec v(n, -INFINITY); v[n - 1] = INFINITY; return v; }},
    {"one infinity and NaN", [](int32_t n) { Vec v(n, -INFINITY); v[0] = NAN; return v; }},
    {"extreme in the tail", [](int32_t n) { Vec v(n); for (int32_t k = 0; k < n; ++k) v[k] = k; return v; }},
};

TEST_F(ContiguousSlicesTest, ExtremesAndPositionsMatchTheStridedWalk) {
  std::mt19937 gen(5);
  for (int32_t n : kLengths)
    for (const ExtremeCase &c : kExtremeCases)
      for (int32_t max : {0, 1}) {
        Vec v = c.make(n);
        const std::string what = std::string(c.name) + (max ? " max" : " min") + " n " + std::to_string(n);
        pushRowOf(ctx, v);
        ASSERT_EQ(MS_minmax(ctx, max, 1, 2), 0);
        const Vec value = topPlane(ctx);
        KRN_RemoveObjects(ctx, 0, 1);
        const Vec position = topPlane(ctx);
        KRN_RemoveObjects(ctx, 0, 1);
        pushTwinColumns(ctx, v);
        ASSERT_EQ(MS_minmax(ctx, max, 1, 2), 0);
        expectSameBits(value, topPlane(ctx, false, 2), what);
        KRN_RemoveObjects(ctx, 0, 1);
        expectSameBits(position, topPlane(ctx, false, 2), what + " (position)");
        KRN_RemoveObjects(ctx, 0, 1);
      }
}

// all and any of rows where the deciding element sits at every place, for each element class.
TEST_F(ContiguousSlicesTest, AllAndAnyFindTheDecidingElementAnywhere) {
  for (int32_t n : kLengths)
    for (int32_t at = 0; at < n; at += (n > 40 ? 97 : 1))
      for (int32_t all : {0, 1}) {
        const double usual = all ? 1 : 0, deciding = all ? 0 : NAN;
        const std::string what = (all ? "all n " : "any n ") + std::to_string(n) + " at " + std::to_string(at);
        Vec v(static_cast<size_t>(n), usual);
        v[at] = deciding;
        pushRowOf(ctx, v);
        ASSERT_EQ(MS_allany(ctx, all, 1), 0);
        EXPECT_EQ(describe(ctx), all ? "logical 1x1 [0]" : "logical 1x1 [1]") << what << " double";
        KRN_RemoveObjects(ctx, 0, 1);
        pushRowOf(ctx, Vec(static_cast<size_t>(n), usual), v); // the imaginary part decides
        ASSERT_EQ(MS_allany(ctx, all, 1), 0);
        EXPECT_EQ(describe(ctx), "logical 1x1 [1]") << what << " complex"; // real parts 1 (all), NaN (any)
        KRN_RemoveObjects(ctx, 0, 1);
        for (uint32_t size : {1u, 2u, 4u, 8u}) {
          void *p = nullptr;
          const int32_t dims[2] = {1, n};
          ASSERT_EQ(KRN_PushIntArray(ctx, 2, dims, size, true, &p), 0);
          uint8_t *bytes = static_cast<uint8_t *>(p);
          std::memset(bytes, 0, size * static_cast<size_t>(n));
          for (int32_t k = 0; k < n; ++k)
            if ((k == at) != (all == 1)) bytes[k * size + size - 1] = 1; // only the highest byte is set
          ASSERT_EQ(MS_allany(ctx, all, 1), 0);
          EXPECT_EQ(describe(ctx), all ? "logical 1x1 [0]" : "logical 1x1 [1]") << what << " size " << size;
          KRN_RemoveObjects(ctx, 0, 1);
        }
      }
}

TEST_F(ContiguousSlicesTest, FindListsNonZeroPositionsOfDoublesAndLogicals) {
  std::mt19937 gen(6);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int32_t n : kLengths) {
    Vec v(static_cast<size_t>(n));
    Vec want;
    for (int32_t k = 0; k < n; ++k) {
      const int p = pick(gen);
      v[k] = p == 0 ? 0.0 : p == 1 ? -0.0 : p == 2 ? NAN : k;
      if (v[k] != 0 || std::isnan(v[k])) want.push_back(k + 1.0);
    }
    const std::string what = "n " + std::to_string(n);
    pushRowOf(ctx, v);
    ASSERT_EQ(MS_find(ctx, 1, 1), 0);
    expectSameBits(topPlane(ctx), want, what + " double");
    KRN_RemoveObjects(ctx, 0, 1);
    const int32_t dims[2] = {1, n};
    uint8_t *mask = nullptr;
    ASSERT_EQ(KRN_PushLogicalArray(ctx, 2, dims, &mask), 0);
    for (int32_t k = 0; k < n; ++k) mask[k] = v[k] != 0 || std::isnan(v[k]) ? 1 : 0;
    ASSERT_EQ(MS_find(ctx, 1, 1), 0);
    expectSameBits(topPlane(ctx), want, what + " logical");
    KRN_RemoveObjects(ctx, 0, 1);
  }
}

} // namespace
