// The kernels whose sums are fused multiply-adds run in two variants (fused_variants.h): with the
// processor's instruction and with the library's fma. Every such kernel runs here both ways on
// awkward operands (products whose low bits only a fused sum keeps, cancellation, subnormals,
// overflow, infinities and NaN) and every result must agree bit for bit. The convolution, the
// covariance, the dot product (summed in lanes) and the polynomial division, whose loops were
// rearranged for speed, are also checked against their defining loops written out here, and
// the dot product against a compensated sum.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/extension_functions.h"
#include "builtins/fused_variants.h"
#include "runtime/frames.h"
#include "tests/runtime/engine_fixture.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// n values: mostly pseudo-random of varied magnitude, among them numbers 1 + 2^-27 k (whose
// products need more than 53 bits), pairs that cancel to their last bits, subnormals and values
// whose products overflow; with specials, also infinities and NaN.
std::vector<double> awkward(int n, uint32_t seed, bool specials) {
  std::vector<double> v(static_cast<size_t>(n));
  uint32_t s = seed;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>(s >> 8) / 16777216.0;
  };
  for (int i = 0; i < n; ++i) {
    const double u = next() * 2 - 1;
    switch (i % 11) {
    case 0: v[i] = 1 + std::ldexp(static_cast<double>(i % 7 + 1), -27); break;
    case 1: v[i] = -(1 + std::ldexp(static_cast<double>(i % 5 + 1), -27)); break;
    case 2: v[i] = std::ldexp(u, 60); break;
    case 3: v[i] = -std::ldexp(u, 60) * (1 + 0x1p-52); break;
    case 4: v[i] = 4.9406564584124654e-324 * (i % 3 + 1); break;
    case 5: v[i] = std::ldexp(u, -1030); break;
    case 6: v[i] = i % 4 == 2 ? 1e300 : u; break;
    default: v[i] = std::ldexp(u, static_cast<int>(next() * 40) - 20); break;
    }
  }
  if (specials && n >= 5) {
    v[static_cast<size_t>(n / 5)] = kInf;
    v[static_cast<size_t>(2 * n / 5)] = -kInf;
    v[static_cast<size_t>(3 * n / 5)] = kNaN;
    v[static_cast<size_t>(4 * n / 5)] = -0.0;
  }
  return v;
}

void pushArray(KRNContext *ctx, int m, int n, const std::vector<double> &re, const std::vector<double> *im = nullptr) {
  double *r = nullptr, *i = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, m, n, &r, im ? &i : nullptr), 0);
  std::memcpy(r, re.data(), 8 * re.size());
  if (im) std::memcpy(i, im->data(), 8 * im->size());
}

// The elements of every numeric value on the stack, top first: their bytes, and for floating
// point elements whether they are NaN.
struct Elements {
  std::string bytes;
  std::vector<bool> nan;
  uint32_t size = 8; // bytes per element
};

void addPlane(Elements &e, const krnarray::NumericArray &a, const uint8_t *plane) {
  const bool floating = a.klass == krnarray::ArrayClass::Double || a.klass == krnarray::ArrayClass::Single;
  for (uint32_t i = 0; i < a.numel; ++i) {
    const uint8_t *p = plane + static_cast<size_t>(i) * a.elsize;
    e.bytes.append(reinterpret_cast<const char *>(p), a.elsize);
    bool isNaN = false;
    if (floating && a.elsize == 8) {
      double x;
      std::memcpy(&x, p, 8);
      isNaN = std::isnan(x);
    } else if (floating) {
      float x;
      std::memcpy(&x, p, 4);
      isNaN = std::isnan(x);
    }
    e.nan.push_back(isNaN);
  }
}

std::vector<Elements> stackElements(KRNContext *ctx, int32_t count) {
  std::vector<Elements> out;
  for (int32_t d = 0; d < count; ++d) {
    krnarray::NumericArray a;
    EXPECT_EQ(krnarray::readNumericArray(ctx, d, &a), 0) << "depth " << d;
    Elements e;
    e.size = a.elsize;
    addPlane(e, a, a.re);
    if (a.im) addPlane(e, a, a.im);
    out.push_back(e);
  }
  return out;
}

// Equal bits, except that any two NaNs agree: which input NaN an instruction passes on (and so
// its sign and payload) follows the operand order the compiler chose for it, which neither the
// language nor the standard fixes; every NaN is shown alike.
std::string firstDifference(const std::vector<Elements> &x, const std::vector<Elements> &y) {
  if (x.size() != y.size()) return "a different count of results";
  for (size_t v = 0; v < x.size(); ++v) {
    if (x[v].bytes.size() != y[v].bytes.size()) return "result " + std::to_string(v) + " of another size";
    for (size_t i = 0; i < x[v].nan.size(); ++i) {
      if (x[v].nan[i] && y[v].nan[i]) continue;
      if (std::memcmp(x[v].bytes.data() + i * x[v].size, y[v].bytes.data() + i * y[v].size, x[v].size) != 0)
        return "result " + std::to_string(v) + ", element " + std::to_string(i);
    }
  }
  return "";
}

struct Case {
  const char *name;
  std::function<void(KRNContext *)> push;
  std::function<int32_t(KRNContext *)> body;
  int32_t results; // values the body leaves
};

std::vector<double> sized(int n, uint32_t seed, bool specials = false) { return awkward(n, seed, specials); }

std::function<void(KRNContext *)> pair(int m1, int n1, int m2, int n2, bool complex1, bool complex2, bool specials) {
  return [=](KRNContext *c) {
    const auto a = sized(m1 * n1, 1, specials), ai = sized(m1 * n1, 2, specials);
    const auto b = sized(m2 * n2, 3, specials), bi = sized(m2 * n2, 4, specials);
    pushArray(c, m1, n1, a, complex1 ? &ai : nullptr);
    pushArray(c, m2, n2, b, complex2 ? &bi : nullptr);
  };
}

std::function<void(KRNContext *)> one(int m, int n, bool complex, bool specials) {
  return [=](KRNContext *c) {
    const auto a = sized(m * n, 5, specials), ai = sized(m * n, 6, specials);
    pushArray(c, m, n, a, complex ? &ai : nullptr);
  };
}

// A polynomial division whose quotient stays bounded: b = [1, small...].
std::function<void(KRNContext *)> division(int na, int nb, bool complex) {
  return [=](KRNContext *c) {
    auto b = sized(nb, 7), bi = sized(nb, 8);
    for (int k = 1; k < nb; ++k) b[k] = std::ldexp(b[k], -60) * 0.01, bi[k] = std::ldexp(bi[k], -60) * 0.01;
    b[0] = 1 + 0x1p-30;
    bi[0] = 0x1p-29;
    const auto a = sized(na, 9), ai = sized(na, 10);
    pushArray(c, 1, na, a, complex ? &ai : nullptr);
    pushArray(c, 1, nb, b, complex ? &bi : nullptr);
  };
}

std::function<int32_t(KRNContext *)> selector(int32_t (*f)(KRNContext *, KRNNativeSelector, int32_t),
                                              KRNNativeSelector s, int32_t nargin) {
  return [=](KRNContext *c) { return f(c, s, nargin); };
}

const Case kCases[] = {
    {"conv of long columns", pair(300, 1, 41, 1, false, false, false), [](KRNContext *c) { return MS_conv(c, 2); }, 1},
    {"conv with infinities and NaN", pair(1, 120, 1, 37, false, false, true),
     [](KRNContext *c) { return MS_conv(c, 2); }, 1},
    {"conv of a short operand", pair(7, 1, 90, 1, false, false, false), [](KRNContext *c) { return MS_conv(c, 2); }, 1},
    {"conv of matrix columns", pair(40, 3, 17, 3, false, false, true), [](KRNContext *c) { return MS_conv(c, 2); }, 1},
    {"conv complex", pair(60, 1, 23, 1, true, true, true), [](KRNContext *c) { return MS_conv(c, 2); }, 1},
    {"conv one complex", pair(1, 50, 1, 19, false, true, false), [](KRNContext *c) { return MS_conv(c, 2); }, 1},
    {"conv2 real", pair(23, 19, 5, 4, false, false, true), [](KRNContext *c) { return MS_conv2(c, 2); }, 1},
    {"conv2 complex", pair(13, 11, 4, 3, true, true, true), [](KRNContext *c) { return MS_conv2(c, 2); }, 1},
    {"deconv real", division(200, 31, false), [](KRNContext *c) { return MS_deconv(c, 2); }, 2},
    {"deconv complex", division(120, 17, true), [](KRNContext *c) { return MS_deconv(c, 2); }, 2},
    {"var", one(301, 3, false, false), selector(MS_sumprod, 'v', 1), 1},
    {"std complex with NaN", one(77, 2, true, true), selector(MS_sumprod, 't', 1), 1},
    {"cov real", one(90, 40, false, true), [](KRNContext *c) { return MS_cov(c, 1); }, 1},
    {"dot of columns", pair(61, 9, 61, 9, false, false, true), [](KRNContext *c) { return MS_dot(c, 2); }, 1},
    {"dot of rows", pair(1, 301, 1, 301, false, false, false), [](KRNContext *c) { return MS_dot(c, 2); }, 1},
    {"cross", pair(3, 70, 3, 70, false, false, true), [](KRNContext *c) { return MS_cross(c, 2); }, 1},
    {"kron complex", pair(7, 6, 5, 4, true, true, true), [](KRNContext *c) { return MS_kron(c); }, 1},
    {"sort complex", one(300, 1, true, true), [](KRNContext *c) { return MS_sort(c, 1, 2); }, 2},
    {"unique complex", one(1, 250, true, false), [](KRNContext *c) { return MS_unique(c, 1); }, 1},
    {"max complex", one(97, 5, true, true), [](KRNContext *c) { return MS_minmax(c, 1, 1, 2); }, 2},
    {"min of complex pairs", pair(40, 6, 40, 6, true, true, true),
     [](KRNContext *c) { return MS_minmax(c, 0, 2, 1); }, 1},
    {"product", pair(37, 45, 45, 29, false, false, true), [](KRNContext *c) { return MS_mult(c); }, 1},
    {"product of a column", pair(50, 70, 70, 1, false, false, true), [](KRNContext *c) { return MS_mult(c); }, 1},
    {"product of a column, rows by twelve, four and one", pair(59, 70, 70, 1, false, false, true),
     [](KRNContext *c) { return MS_mult(c); }, 1},
    {"product complex", pair(21, 33, 33, 19, true, true, true), [](KRNContext *c) { return MS_mult(c); }, 1},
    {"left division", pair(90, 90, 90, 3, false, false, false), [](KRNContext *c) { return MS_backdiv(c); }, 1},
    {"left division complex", pair(40, 40, 40, 2, true, true, false), [](KRNContext *c) { return MS_backdiv(c); }, 1},
    {"right division", pair(3, 50, 50, 50, false, false, false), [](KRNContext *c) { return MS_div(c); }, 1},
    {"right division in blocks", pair(20, 150, 150, 150, false, false, false), [](KRNContext *c) { return MS_div(c); },
     1},
    {"right division complex", pair(2, 30, 30, 30, true, true, false), [](KRNContext *c) { return MS_div(c); }, 1},
    {"det complex", one(45, 45, true, false), [](KRNContext *c) { return MS_det(c); }, 1},
    {"map2int int16", one(1, 500, false, true),
     [](KRNContext *c) {
       if (KRN_PushReal(c, -2) != 0 || KRN_PushReal(c, 2) != 0 ||
           KRN_PushString(c, -1, reinterpret_cast<const uint8_t *>("int16")) != 0)
         return -1;
       return XF_Map2Int(c, 4, 1, nullptr);
     },
     1},
};

class FusedVariantsTest : public EngineTest {
protected:
  void SetUp() override { block.create(int64_t{16} << 20); }
  void TearDown() override { fused::forceLibraryCalls(false); }

  // The results a case leaves, computed with the library's fma or with the processor's choice.
  std::vector<Elements> run(const Case &c, bool library) {
    fused::forceLibraryCalls(library);
    KRN_CleanStack(ctx, -1);
    c.push(ctx);
    const int32_t rc = c.body(ctx);
    EXPECT_EQ(rc, 0) << c.name;
    return rc == 0 ? stackElements(ctx, c.results) : std::vector<Elements>();
  }
};

TEST_F(FusedVariantsTest, BothVariantsAgreeBitForBit) {
  for (const Case &c : kCases) {
    const auto library = run(c, true);
    const auto chosen = run(c, false);
    EXPECT_FALSE(library.empty()) << c.name;
    EXPECT_EQ(firstDifference(library, chosen), "") << c.name;
  }
}

// The processor of this machine decides whether the comparison above met two variants.
TEST_F(FusedVariantsTest, HookForcesTheLibrary) {
  const bool fuses = fused::useInstructions();
  fused::forceLibraryCalls(true);
  EXPECT_FALSE(fused::useInstructions());
  fused::forceLibraryCalls(false);
  EXPECT_EQ(fused::useInstructions(), fuses);
#if defined(__x86_64__)
  EXPECT_EQ(fuses, __builtin_cpu_supports("fma") != 0);
#endif
}

// ---- Against the defining loops ------------------------------------------------------------

std::vector<double> topPlane(KRNContext *ctx, int32_t depth, bool imaginary) {
  krnarray::NumericArray a;
  EXPECT_EQ(krnarray::readNumericArray(ctx, depth, &a), 0);
  const uint8_t *p = imaginary ? a.im : a.re;
  std::vector<double> v(a.numel);
  if (p) std::memcpy(v.data(), p, 8 * v.size());
  return v;
}

// Equal bits, any two NaNs agreeing (see firstDifference).
bool sameBits(const std::vector<double> &x, const std::vector<double> &y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (!(std::isnan(x[i]) && std::isnan(y[i])) && std::memcmp(&x[i], &y[i], 8) != 0) return false;
  return true;
}

// r[i + k] accumulates b[i] a[k], b outside, a inside: real, each a fused multiply-add;
// complex (bi, ai null when real), the real part adding fma(br, ar, -(bi ai)) and the
// imaginary part fma(br, ai, bi ar).
void definingConv(const std::vector<double> &ar, const std::vector<double> *ai, const std::vector<double> &br,
                  const std::vector<double> *bi, std::vector<double> &rr, std::vector<double> &ri) {
  rr.assign(ar.size() + br.size() - 1, 0.0);
  ri.assign(rr.size(), 0.0);
  for (size_t i = 0; i < br.size(); ++i)
    for (size_t k = 0; k < ar.size(); ++k)
      if (!ai) {
        rr[i + k] = std::fma(br[i], ar[k], rr[i + k]);
      } else {
        rr[i + k] += std::fma(br[i], ar[k], -((*bi)[i] * (*ai)[k]));
        ri[i + k] += std::fma(br[i], (*ai)[k], (*bi)[i] * ar[k]);
      }
}

TEST_F(FusedVariantsTest, ConvAddsInTheDefiningOrder) {
  // Lengths around the short-operand path (a shorter than 16), the groups of four b[i] of the
  // complex lines (a shorter than the group), and across the chunks of 512 results, real and
  // complex.
  const int lengths[][2] = {{1, 1},   {15, 40},  {16, 16},  {17, 3},   {40, 15},  {2, 30},
                            {3, 9},    {100, 33}, {250, 1},  {600, 45}, {45, 600}, {1100, 3}};
  for (const bool library : {true, false})
    for (const bool complex : {false, true})
      for (const auto &len : lengths) {
        fused::forceLibraryCalls(library);
        const auto a = awkward(len[0], 11, false), b = awkward(len[1], 12, len[1] > 20);
        const auto ai = awkward(len[0], 13, false), bi = awkward(len[1], 14, false);
        KRN_CleanStack(ctx, -1);
        pushArray(ctx, len[0], 1, a, complex ? &ai : nullptr);
        pushArray(ctx, len[1], 1, b, complex ? &bi : nullptr);
        ASSERT_EQ(MS_conv(ctx, 2), 0);
        std::vector<double> rr, ri;
        definingConv(a, complex ? &ai : nullptr, b, complex ? &bi : nullptr, rr, ri);
        EXPECT_TRUE(sameBits(topPlane(ctx, 0, false), rr)) << len[0] << " x " << len[1] << " complex " << complex;
        if (complex) {
          EXPECT_TRUE(sameBits(topPlane(ctx, 0, true), ri)) << len[0] << " x " << len[1];
        }
      }
}

// C(i, j) = sum over p, then q, of a(r0 + i + p, c0 + j + q) b(mb-1-p, nb-1-q) where a has the
// element, each a fused multiply-add from 0.
std::vector<double> definingConv2(const std::vector<double> &a, int ma, int na, const std::vector<double> &b, int mb,
                                  int nb, int mc, int nc, int r0, int c0) {
  std::vector<double> c(static_cast<size_t>(mc) * nc, 0.0);
  for (int i = 0; i < mc; ++i)
    for (int j = 0; j < nc; ++j) {
      double acc = 0;
      for (int p = 0; p < mb; ++p)
        for (int q = 0; q < nb; ++q) {
          const int ai = r0 + i + p, aj = c0 + j + q;
          if (ai >= 0 && ai < ma && aj >= 0 && aj < na)
            acc = std::fma(a[static_cast<size_t>(ai) * na + aj], b[static_cast<size_t>(mb - 1 - p) * nb + (nb - 1 - q)], acc);
        }
      c[static_cast<size_t>(i) * nc + j] = acc;
    }
  return c;
}

TEST_F(FusedVariantsTest, Conv2AddsInTheDefiningOrder) {
  // Full and same shapes (offsets 1 - mb, 1 - nb and -mb/2, -nb/2), kernels wider than a.
  struct Shape {
    int ma, na, mb, nb;
    bool same;
  };
  const Shape shapes[] = {{13, 11, 4, 5, false}, {13, 11, 4, 5, true}, {6, 3, 3, 7, false}, {9, 20, 5, 2, true}};
  for (const bool library : {true, false})
    for (const Shape &sh : shapes) {
      fused::forceLibraryCalls(library);
      const auto a = awkward(sh.ma * sh.na, 21, true), b = awkward(sh.mb * sh.nb, 22, false);
      KRN_CleanStack(ctx, -1);
      pushArray(ctx, sh.ma, sh.na, a);
      pushArray(ctx, sh.mb, sh.nb, b);
      if (sh.same) {
        ASSERT_EQ(KRN_PushString(ctx, -1, reinterpret_cast<const uint8_t *>("same")), 0);
      }
      ASSERT_EQ(MS_conv2(ctx, sh.same ? 3 : 2), 0);
      const int mc = sh.same ? sh.ma : sh.ma + sh.mb - 1, nc = sh.same ? sh.na : sh.na + sh.nb - 1;
      const int r0 = sh.same ? -(sh.mb / 2) : 1 - sh.mb, c0 = sh.same ? -(sh.nb / 2) : 1 - sh.nb;
      EXPECT_TRUE(sameBits(topPlane(ctx, 0, false), definingConv2(a, sh.ma, sh.na, b, sh.mb, sh.nb, mc, nc, r0, c0)))
          << sh.ma << "x" << sh.na << " by " << sh.mb << "x" << sh.nb << (sh.same ? " same" : " full");
    }
}

// dot's definition in lanes: lane l sums the products k = l, l + 16, ... of column j (of n) of
// x and y, each a fused multiply-add from 0; then lane l takes lane l + h for h = 8, 4, 2, 1.
double laneDot(const std::vector<double> &x, const std::vector<double> &y, int j, int n, int len) {
  double lanes[16] = {};
  for (int k = 0; k < len; ++k) lanes[k % 16] = std::fma(x[k * n + j], y[k * n + j], lanes[k % 16]);
  for (int h = 8; h >= 1; h /= 2)
    for (int l = 0; l < h; ++l) lanes[l] += lanes[l + h];
  return lanes[0];
}

TEST_F(FusedVariantsTest, DeconvCovAndDotAddInTheDefiningOrder) {
  for (const bool library : {true, false}) {
    fused::forceLibraryCalls(library);
    // deconv: q[j] = a[j] / b[0], then a[j + k] = fma(-q[j], b[k], a[j + k]).
    auto a = awkward(90, 13, false);
    auto b = awkward(12, 14, false);
    for (double &x : b) x = std::ldexp(std::fmod(x, 1.0), -10); // small enough for a bounded quotient
    b[0] = 1.5;
    KRN_CleanStack(ctx, -1);
    pushArray(ctx, 1, 90, a);
    pushArray(ctx, 1, 12, b);
    ASSERT_EQ(MS_deconv(ctx, 2), 0);
    std::vector<double> q(79);
    for (size_t j = 0; j < q.size(); ++j) {
      q[j] = a[j] / b[0];
      for (size_t k = 1; k < b.size(); ++k) a[j + k] = std::fma(-q[j], b[k], a[j + k]);
    }
    EXPECT_TRUE(sameBits(topPlane(ctx, 0, false), q));
    EXPECT_TRUE(sameBits(topPlane(ctx, 1, false), std::vector<double>(a.end() - 11, a.end())));

    // cov: the columns less their means, then each sum of products from 0 in row order; column
    // counts that leave a partial block of four and that cross a block of 256.
    const int m = 30, n = 20;
    for (const int cols : {23, 261}) {
      const auto x = awkward(m * cols, 15, false);
      KRN_CleanStack(ctx, -1);
      pushArray(ctx, m, cols, x);
      ASSERT_EQ(MS_cov(ctx, 1), 0);
      const auto got = topPlane(ctx, 0, false);
      // The centred columns are the kernel's own (the mean is not what is checked here).
      std::vector<double> centred = x;
      for (int j = 0; j < cols; ++j) {
        double mean = 0;
        for (int i = 0; i < m; ++i) mean += x[i * cols + j];
        mean /= m;
        for (int i = 0; i < m; ++i) centred[i * cols + j] = x[i * cols + j] - mean;
      }
      std::vector<double> want(static_cast<size_t>(cols) * cols);
      for (int i = 0; i < cols; ++i)
        for (int j = 0; j <= i; ++j) {
          double s = 0;
          for (int k = 0; k < m; ++k) s = std::fma(centred[k * cols + i], centred[k * cols + j], s);
          want[i * cols + j] = want[j * cols + i] = s / (m - 1);
        }
      EXPECT_TRUE(sameBits(got, want)) << "cov of " << cols << " columns, library " << library;
    }

    // dot along columns (side by side) and of single columns and rows (contiguous), with
    // lengths below, at and past the lanes.
    for (const int len : {2, 5, 16, 17, 30, 71}) {
      const auto y = awkward(len * n, 16, true), z = awkward(len * n, 17, false);
      KRN_CleanStack(ctx, -1);
      pushArray(ctx, len, n, y);
      pushArray(ctx, len, n, z);
      ASSERT_EQ(MS_dot(ctx, 2), 0);
      std::vector<double> dots(n), column(len), other(len);
      for (int j = 0; j < n; ++j) dots[j] = laneDot(y, z, j, n, len);
      EXPECT_TRUE(sameBits(topPlane(ctx, 0, false), dots)) << "dot of columns of " << len << ", library " << library;
      for (const bool row : {false, true}) {
        for (int k = 0; k < len; ++k) column[k] = y[k * n + 3], other[k] = z[k * n + 3];
        KRN_CleanStack(ctx, -1);
        pushArray(ctx, row ? 1 : len, row ? len : 1, column);
        pushArray(ctx, row ? 1 : len, row ? len : 1, other);
        ASSERT_EQ(MS_dot(ctx, 2), 0);
        EXPECT_TRUE(sameBits(topPlane(ctx, 0, false), {dots[3]})) << "dot of vectors of " << len << ", row " << row;
      }
    }
  }
}

// cov goes through the blocked product with x' on the stack; without room for x' it forms the
// same sums along the rows of x: the same bits either way.
TEST_F(FusedVariantsTest, CovWithoutRoomForTheTransposeGivesTheSameBits) {
  const int m = 30, n = 23;
  const auto x = awkward(m * n, 18, false);
  std::vector<double> results[2];
  for (const bool crowded : {false, true}) {
    KRN_CleanStack(ctx, -1);
    pushArray(ctx, m, n, x);
    if (crowded) {
      leaveFreeUnits(ctx, n * n + 8); // room for the result, not for x' (m * n units)
      KRN_RollObjectsN(ctx, 2, 1);
    }
    ASSERT_EQ(MS_cov(ctx, 1), 0);
    results[crowded] = topPlane(ctx, 0, false);
  }
  EXPECT_TRUE(sameBits(results[0], results[1]));
}

// The sum of x[k] y[k] twice as precise as a double (each product split exactly by a fused
// multiply-add, the sum and its error carried in two doubles), rounded once.
double compensatedDot(const std::vector<double> &x, const std::vector<double> &y) {
  double s = 0, e = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    const double p = x[k] * y[k], pe = std::fma(x[k], y[k], -p);
    const double t = s + p, z = t - s;
    e += (s - (t - z)) + (p - z) + pe;
    s = t;
  }
  return s + e;
}

// The partial sums keep dot within its error bound: for n products, (n / 16 + 4) eps times the
// sum of their magnitudes, where one chain's bound is n eps. Long sums of products of both signs
// that nearly cancel, against the compensated reference.
TEST_F(FusedVariantsTest, DotIsWithinItsErrorBound) {
  std::mt19937_64 gen(29);
  std::uniform_real_distribution<double> dist(-1, 1);
  for (const bool library : {true, false})
    for (const int len : {3, 100, 4096, 100000}) {
      fused::forceLibraryCalls(library);
      std::vector<double> x(len), y(len);
      double magnitude = 0;
      for (int k = 0; k < len; ++k) {
        x[k] = std::ldexp(dist(gen), static_cast<int>(dist(gen) * 20));
        y[k] = dist(gen);
        magnitude += std::fabs(x[k] * y[k]);
      }
      KRN_CleanStack(ctx, -1);
      pushArray(ctx, len, 1, x);
      pushArray(ctx, len, 1, y);
      ASSERT_EQ(MS_dot(ctx, 2), 0);
      const double got = topPlane(ctx, 0, false)[0], want = compensatedDot(x, y);
      const double bound = (std::ceil(len / 16.0) + 4) * 0x1p-53 * 1.01 * magnitude;
      EXPECT_LE(std::fabs(got - want), bound) << len << " elements, library " << library;
    }
}

// cov of columns far from zero (offsets up to 10^6 over a spread of about 1) against sums in
// long double of the exactly centred columns: each element within (m + 4) eps of its sum of
// magnitudes, plus the second-order term of the means' own rounding. A sum of x x' less m times
// the means' product would lose every digit here.
TEST_F(FusedVariantsTest, CovIsWithinItsErrorBound) {
  std::mt19937_64 gen(31);
  std::uniform_real_distribution<double> dist(-1, 1);
  const double eps = 0x1p-53;
  for (const bool library : {true, false})
    for (const int m : {2, 37, 500}) {
      fused::forceLibraryCalls(library);
      const int n = 9;
      std::vector<double> x(static_cast<size_t>(m) * n);
      for (int j = 0; j < n; ++j) {
        const double offset = std::ldexp(dist(gen), 2 * j + 2);
        for (int k = 0; k < m; ++k) x[k * n + j] = offset + dist(gen);
      }
      KRN_CleanStack(ctx, -1);
      pushArray(ctx, m, n, x);
      ASSERT_EQ(MS_cov(ctx, 1), 0);
      const auto got = topPlane(ctx, 0, false);
      std::vector<long double> centred(x.size());
      std::vector<double> meanError(n);
      for (int j = 0; j < n; ++j) {
        long double mean = 0, magnitude = 0;
        for (int k = 0; k < m; ++k) mean += x[k * n + j], magnitude += std::fabs(x[k * n + j]);
        mean /= m;
        for (int k = 0; k < m; ++k) centred[k * n + j] = x[k * n + j] - mean;
        meanError[j] = static_cast<double>(magnitude / m) * (m + 2) * eps;
      }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          long double want = 0, magnitude = 0;
          for (int k = 0; k < m; ++k) {
            want += centred[k * n + i] * centred[k * n + j];
            magnitude += std::fabs(centred[k * n + i] * centred[k * n + j]);
          }
          const double bound =
              static_cast<double>(((m + 4) * eps * magnitude + m * meanError[i] * meanError[j]) / (m - 1));
          EXPECT_LE(std::fabs(static_cast<double>(got[i * n + j] - want / (m - 1))), bound)
              << m << " rows, element " << i << ", " << j << ", library " << library;
        }
    }
}

} // namespace
