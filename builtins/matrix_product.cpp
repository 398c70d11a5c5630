// The real and complex matrix products, C = A * B on row-major f64 matrices (a complex matrix
// is its real plane followed by its imaginary plane), and the update C -= A * B on blocks of
// larger matrices (row strides of their own) that the blocked factorisations use.
//
// Every element's sum starts at 0 and takes the products in increasing l, each as one fused
// multiply-add (complex: re += fma(ar, br, -(ai * bi)), im += fma(ar, bi, br * ai)). Every path
// below keeps exactly that order, so all paths give the same bits:
// - On processors with AVX2 and FMA (checked at run time) the product is cache-blocked: a block
//   of B (kKc rows of up to kNc columns) is packed into strips of 8 contiguous columns in a
//   buffer on this function's stack, and a register-tiled micro-kernel sweeps rows of A against
//   each strip, holding a tile of C in registers through the block's kKc products. Splitting
//   the sum over blocks of l changes no result: a tile is stored after one block and loaded
//   again, unrounded, before the next, and the blocks are taken in increasing l. Columns
//   beyond n in the last strip are zero-padded and their sums are discarded.
// - Elsewhere a plain loop over rows of C walks B by rows (the same per-element order); a
//   matrix times a column runs twelve rows' chains side by side.
// Nothing is allocated beyond the stack buffer; C must not overlap A or B.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/fused_variants.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MATRIX_PRODUCT_AVX2 1
#else
#define MATRIX_PRODUCT_AVX2 0
#endif

namespace {

// ---- Plain loops (any processor) ----------------------------------------------------------

// c[0 .. n-1] = sum over l of a[l] * b[l][.], l increasing, each sum fused; walking B by rows
// keeps each element's order.
void plainRealProduct(int32_t m, int32_t k, int32_t n, const double *A,
                                             const double *B, double *C) {
  for (int32_t i = 0; i < m; ++i) {
    double *c = C + static_cast<size_t>(i) * n;
    for (int32_t j = 0; j < n; ++j) c[j] = 0;
    for (int32_t l = 0; l < k; ++l) {
      const double x = A[static_cast<size_t>(i) * k + l];
      const double *bl = B + static_cast<size_t>(l) * n;
      for (int32_t j = 0; j < n; ++j) c[j] = std::fma(x, bl[j], c[j]);
    }
  }
}

// C -= A B with row strides: each row of C takes the products of its row of A with the rows
// of B, l increasing.
void plainRealUpdate(int32_t m, int32_t k, int32_t n, const double *A, size_t lda,
                                            const double *B, size_t ldb, double *C, size_t ldc) {
  for (int32_t i = 0; i < m; ++i) {
    double *c = C + static_cast<size_t>(i) * ldc;
    const double *a = A + static_cast<size_t>(i) * lda;
    for (int32_t l = 0; l < k; ++l) {
      const double x = a[l];
      const double *bl = B + static_cast<size_t>(l) * ldb;
      for (int32_t j = 0; j < n; ++j) c[j] = std::fma(-x, bl[j], c[j]);
    }
  }
}

inline void keepInRegister(double &v) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  asm("" : "+x"(v));
#else
  (void)v;
#endif
}

// A times a column (n = 1): each element is one chain of fused multiply-adds; twelve rows (then
// four) are taken at once so that their chains overlap: each chain waits for its last sum, and
// twelve keep the multiply-add units busy while A streams in. keepInRegister (an empty asm)
// keeps each sum in a register of its own: packed into vectors, the rows' elements would be
// gathered one by one, which costs more than the scalar instructions it saves.
void matrixTimesColumn(int32_t m, int32_t k, const double *A, const double *b,
                                              double *c) {
  const size_t lda = static_cast<size_t>(k);
  int32_t i = 0;
  for (; i + 12 <= m; i += 12) {
    const double *a0 = A + i * lda;
    double s[12] = {};
    for (int32_t l = 0; l < k; ++l) {
      const double x = b[l];
#pragma GCC unroll 12
      for (int32_t r = 0; r < 12; ++r) {
        s[r] = std::fma(a0[r * lda + l], x, s[r]);
        keepInRegister(s[r]);
      }
    }
    for (int32_t r = 0; r < 12; ++r) c[i + r] = s[r];
  }
  for (; i + 4 <= m; i += 4) {
    const double *a0 = A + i * lda, *a1 = a0 + lda, *a2 = a1 + lda, *a3 = a2 + lda;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int32_t l = 0; l < k; ++l) {
      s0 = std::fma(a0[l], b[l], s0);
      s1 = std::fma(a1[l], b[l], s1);
      s2 = std::fma(a2[l], b[l], s2);
      s3 = std::fma(a3[l], b[l], s3);
    }
    c[i] = s0, c[i + 1] = s1, c[i + 2] = s2, c[i + 3] = s3;
  }
  for (; i < m; ++i) {
    double s = 0;
    for (int32_t l = 0; l < k; ++l) s = std::fma(A[i * lda + l], b[l], s);
    c[i] = s;
  }
}

void plainComplexProduct(int32_t m, int32_t k, int32_t n, const double *A,
                                                const double *B, double *C) {
  const size_t planeA = static_cast<size_t>(m) * k, planeB = static_cast<size_t>(k) * n;
  const double *Ai = A + planeA, *Bi = B + planeB;
  double *Ci = C + static_cast<size_t>(m) * n;
  for (int32_t i = 0; i < m; ++i) {
    double *cr = C + static_cast<size_t>(i) * n;
    double *ci = Ci + static_cast<size_t>(i) * n;
    for (int32_t j = 0; j < n; ++j) cr[j] = ci[j] = 0;
    for (int32_t l = 0; l < k; ++l) {
      const double ar = A[static_cast<size_t>(i) * k + l];
      const double ai = Ai[static_cast<size_t>(i) * k + l];
      const double *br = B + static_cast<size_t>(l) * n;
      const double *bi = Bi + static_cast<size_t>(l) * n;
      for (int32_t j = 0; j < n; ++j) {
        cr[j] += std::fma(ar, br[j], -(ai * bi[j]));
        ci[j] += std::fma(ar, bi[j], br[j] * ai);
      }
    }
  }
}

#if MATRIX_PRODUCT_AVX2

// ---- Blocked product (AVX2 and FMA) ---------------------------------------------------------

// The tiles fuse with the instruction, so they run only where the plain loops' fused variant
// would (see fused_variants.h); a test that forces the library's fma gets the plain loops.
bool hasAvx2Fma() { return fused::useInstructions() && __builtin_cpu_supports("avx2"); }
bool hasAvx512() { return __builtin_cpu_supports("avx512f"); }

constexpr int32_t kStrip = 8;    // columns of a packed strip: two 4-lane registers
constexpr int32_t kKc = 256;     // rows of B per packed block (products per pass over a tile)
constexpr int32_t kNc = 128;     // columns of B per packed block (a real block is 256 KiB)
constexpr int32_t kRealRows = 6; // rows of a real tile: 12 accumulators
constexpr int32_t kComplexRows = 2; // rows of a complex tile: 8 accumulators

// Packs B[0 .. kc-1][0 .. nc-1] (row stride ldb) as strips of Strip columns: strip s holds,
// for each l, its Strip values of row l; columns past nc are 0.
template <int32_t Strip>
void packStrips(const double *B, size_t ldb, int32_t kc, int32_t nc, double *out) {
  for (int32_t s = 0; s < nc; s += Strip) {
    const int32_t width = nc - s < Strip ? nc - s : Strip;
    for (int32_t l = 0; l < kc; ++l) {
      const double *row = B + static_cast<size_t>(l) * ldb + s;
      int32_t j = 0;
      for (; j < width; ++j) out[j] = row[j];
      for (; j < Strip; ++j) out[j] = 0;
      out += Strip;
    }
  }
}

// Complex strips interleave the planes: for each l, kStrip real values then kStrip imaginary.
void packComplexStrips(const double *Br, const double *Bi, size_t ldb, int32_t kc, int32_t nc,
                       double *out) {
  for (int32_t s = 0; s < nc; s += kStrip) {
    const int32_t width = nc - s < kStrip ? nc - s : kStrip;
    for (int32_t l = 0; l < kc; ++l) {
      const size_t at = static_cast<size_t>(l) * ldb + s;
      int32_t j = 0;
      for (; j < width; ++j) {
        out[j] = Br[at + j];
        out[kStrip + j] = Bi[at + j];
      }
      for (; j < kStrip; ++j) out[j] = out[kStrip + j] = 0;
      out += 2 * kStrip;
    }
  }
}

// Six rows of C (stride ldc) by one strip: continues each element's sum (from 0 when first)
// with the kc products a_r[l] * strip[l], l increasing. The accumulators are named one by one
// so that they stay in registers.
// acc + x b, or acc - x b for an update.
template <bool Subtract>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d tileStep(__m256d x, __m256d b, __m256d acc) {
  if constexpr (Subtract) return _mm256_fnmadd_pd(x, b, acc);
  else return _mm256_fmadd_pd(x, b, acc);
}

template <bool Subtract>
__attribute__((target("avx2,fma"))) void realTile(int32_t kc, const double *const a[kRealRows],
                                                  const double *strip, double *c, size_t ldc,
                                                  bool first) {
  __m256d c00 = _mm256_setzero_pd(), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00;
  __m256d c30 = c00, c31 = c00, c40 = c00, c41 = c00, c50 = c00, c51 = c00;
  if (!first) {
    c00 = _mm256_loadu_pd(c), c01 = _mm256_loadu_pd(c + 4);
    c10 = _mm256_loadu_pd(c + ldc), c11 = _mm256_loadu_pd(c + ldc + 4);
    c20 = _mm256_loadu_pd(c + 2 * ldc), c21 = _mm256_loadu_pd(c + 2 * ldc + 4);
    c30 = _mm256_loadu_pd(c + 3 * ldc), c31 = _mm256_loadu_pd(c + 3 * ldc + 4);
    c40 = _mm256_loadu_pd(c + 4 * ldc), c41 = _mm256_loadu_pd(c + 4 * ldc + 4);
    c50 = _mm256_loadu_pd(c + 5 * ldc), c51 = _mm256_loadu_pd(c + 5 * ldc + 4);
  }
  const double *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3], *a4 = a[4], *a5 = a[5];
  for (int32_t l = 0; l < kc; ++l, strip += kStrip) {
    const __m256d b0 = _mm256_load_pd(strip), b1 = _mm256_load_pd(strip + 4);
    __m256d x = _mm256_broadcast_sd(a0 + l);
    c00 = tileStep<Subtract>(x, b0, c00), c01 = tileStep<Subtract>(x, b1, c01);
    x = _mm256_broadcast_sd(a1 + l);
    c10 = tileStep<Subtract>(x, b0, c10), c11 = tileStep<Subtract>(x, b1, c11);
    x = _mm256_broadcast_sd(a2 + l);
    c20 = tileStep<Subtract>(x, b0, c20), c21 = tileStep<Subtract>(x, b1, c21);
    x = _mm256_broadcast_sd(a3 + l);
    c30 = tileStep<Subtract>(x, b0, c30), c31 = tileStep<Subtract>(x, b1, c31);
    x = _mm256_broadcast_sd(a4 + l);
    c40 = tileStep<Subtract>(x, b0, c40), c41 = tileStep<Subtract>(x, b1, c41);
    x = _mm256_broadcast_sd(a5 + l);
    c50 = tileStep<Subtract>(x, b0, c50), c51 = tileStep<Subtract>(x, b1, c51);
  }
  _mm256_storeu_pd(c, c00), _mm256_storeu_pd(c + 4, c01);
  _mm256_storeu_pd(c + ldc, c10), _mm256_storeu_pd(c + ldc + 4, c11);
  _mm256_storeu_pd(c + 2 * ldc, c20), _mm256_storeu_pd(c + 2 * ldc + 4, c21);
  _mm256_storeu_pd(c + 3 * ldc, c30), _mm256_storeu_pd(c + 3 * ldc + 4, c31);
  _mm256_storeu_pd(c + 4 * ldc, c40), _mm256_storeu_pd(c + 4 * ldc + 4, c41);
  _mm256_storeu_pd(c + 5 * ldc, c50), _mm256_storeu_pd(c + 5 * ldc + 4, c51);
}

// Twelve rows of C by one strip of 16 columns with 512-bit registers: the same sums in the same
// order as realTile (24 accumulators).
constexpr int32_t kWideRows = 12;
constexpr int32_t kWideStrip = 16;

template <bool Subtract>
__attribute__((target("avx512f"), always_inline)) inline __m512d wideStep(__m512d x, __m512d b, __m512d acc) {
  if constexpr (Subtract) return _mm512_fnmadd_pd(x, b, acc);
  else return _mm512_fmadd_pd(x, b, acc);
}

template <bool Subtract>
__attribute__((target("avx512f"))) void wideTile(int32_t kc, const double *const a[kWideRows],
                                                 const double *strip, double *c, size_t ldc, bool first) {
  __m512d acc[kWideRows][2];
#pragma GCC unroll 12
  for (int32_t r = 0; r < kWideRows; ++r) {
    acc[r][0] = first ? _mm512_setzero_pd() : _mm512_loadu_pd(c + r * ldc);
    acc[r][1] = first ? _mm512_setzero_pd() : _mm512_loadu_pd(c + r * ldc + 8);
  }
  const double *rowsOfA[kWideRows];
#pragma GCC unroll 12
  for (int32_t r = 0; r < kWideRows; ++r) rowsOfA[r] = a[r];
  for (int32_t l = 0; l < kc; ++l, strip += kWideStrip) {
    const __m512d b0 = _mm512_load_pd(strip), b1 = _mm512_load_pd(strip + 8);
#pragma GCC unroll 12
    for (int32_t r = 0; r < kWideRows; ++r) {
      const __m512d x = _mm512_set1_pd(rowsOfA[r][l]);
      acc[r][0] = wideStep<Subtract>(x, b0, acc[r][0]);
      acc[r][1] = wideStep<Subtract>(x, b1, acc[r][1]);
    }
  }
#pragma GCC unroll 12
  for (int32_t r = 0; r < kWideRows; ++r) {
    _mm512_storeu_pd(c + r * ldc, acc[r][0]);
    _mm512_storeu_pd(c + r * ldc + 8, acc[r][1]);
  }
}

// The two register tilings of the real product.
struct NarrowTiles {
  static constexpr int32_t kRows = kRealRows, kWidth = kStrip, kColumns = kNc;
  template <bool Subtract>
  static void tile(int32_t kc, const double *const a[kRows], const double *strip, double *c, size_t ldc, bool first) {
    realTile<Subtract>(kc, a, strip, c, ldc, first);
  }
};
struct WideTiles {
  static constexpr int32_t kRows = kWideRows, kWidth = kWideStrip, kColumns = 256;
  template <bool Subtract>
  static void tile(int32_t kc, const double *const a[kRows], const double *strip, double *c, size_t ldc, bool first) {
    wideTile<Subtract>(kc, a, strip, c, ldc, first);
  }
};

// Two complex rows by one strip; ar/ai are the rows' real and imaginary parts, c points at the
// real plane and c + cPlane at the imaginary one.
__attribute__((target("avx2,fma"))) void complexTile(int32_t kc, const double *const ar[kComplexRows],
                                                     const double *const ai[kComplexRows],
                                                     const double *strip, double *c, size_t ldc,
                                                     size_t cPlane, bool first) {
  __m256d r00 = _mm256_setzero_pd(), r01 = r00, r10 = r00, r11 = r00;
  __m256d i00 = r00, i01 = r00, i10 = r00, i11 = r00;
  double *ci = c + cPlane;
  if (!first) {
    r00 = _mm256_loadu_pd(c), r01 = _mm256_loadu_pd(c + 4);
    r10 = _mm256_loadu_pd(c + ldc), r11 = _mm256_loadu_pd(c + ldc + 4);
    i00 = _mm256_loadu_pd(ci), i01 = _mm256_loadu_pd(ci + 4);
    i10 = _mm256_loadu_pd(ci + ldc), i11 = _mm256_loadu_pd(ci + ldc + 4);
  }
  const double *ar0 = ar[0], *ar1 = ar[1], *ai0 = ai[0], *ai1 = ai[1];
  for (int32_t l = 0; l < kc; ++l, strip += 2 * kStrip) {
    const __m256d br0 = _mm256_load_pd(strip), br1 = _mm256_load_pd(strip + 4);
    const __m256d bi0 = _mm256_load_pd(strip + 8), bi1 = _mm256_load_pd(strip + 12);
    __m256d xr = _mm256_broadcast_sd(ar0 + l), xi = _mm256_broadcast_sd(ai0 + l);
    r00 = _mm256_add_pd(r00, _mm256_fmsub_pd(xr, br0, _mm256_mul_pd(xi, bi0)));
    r01 = _mm256_add_pd(r01, _mm256_fmsub_pd(xr, br1, _mm256_mul_pd(xi, bi1)));
    i00 = _mm256_add_pd(i00, _mm256_fmadd_pd(xr, bi0, _mm256_mul_pd(br0, xi)));
    i01 = _mm256_add_pd(i01, _mm256_fmadd_pd(xr, bi1, _mm256_mul_pd(br1, xi)));
    xr = _mm256_broadcast_sd(ar1 + l), xi = _mm256_broadcast_sd(ai1 + l);
    r10 = _mm256_add_pd(r10, _mm256_fmsub_pd(xr, br0, _mm256_mul_pd(xi, bi0)));
    r11 = _mm256_add_pd(r11, _mm256_fmsub_pd(xr, br1, _mm256_mul_pd(xi, bi1)));
    i10 = _mm256_add_pd(i10, _mm256_fmadd_pd(xr, bi0, _mm256_mul_pd(br0, xi)));
    i11 = _mm256_add_pd(i11, _mm256_fmadd_pd(xr, bi1, _mm256_mul_pd(br1, xi)));
  }
  _mm256_storeu_pd(c, r00), _mm256_storeu_pd(c + 4, r01);
  _mm256_storeu_pd(c + ldc, r10), _mm256_storeu_pd(c + ldc + 4, r11);
  _mm256_storeu_pd(ci, i00), _mm256_storeu_pd(ci + 4, i01);
  _mm256_storeu_pd(ci + ldc, i10), _mm256_storeu_pd(ci + ldc + 4, i11);
}

// A tile of rows rows (1 .. kRealRows) and width columns (1 .. kStrip) at c. A partial tile is
// computed in a full one: its missing rows repeat the last row of A, its missing columns are
// the strip's zero padding, and only the real part is copied back.
template <typename Tiles, bool Subtract>
void realTileAt(int32_t rows, int32_t width, int32_t kc, const double *a, size_t lda,
                const double *strip, double *c, size_t ldc, bool first) {
  constexpr int32_t R = Tiles::kRows, W = Tiles::kWidth;
  const double *rowsOfA[R];
  for (int32_t r = 0; r < R; ++r) rowsOfA[r] = a + (r < rows ? r : rows - 1) * lda;
  if (rows == R && width == W) {
    Tiles::template tile<Subtract>(kc, rowsOfA, strip, c, ldc, first);
    return;
  }
  alignas(64) double scratch[R * W] = {};
  const size_t bytes = 8 * static_cast<size_t>(width);
  for (int32_t r = 0; r < rows; ++r) std::memcpy(scratch + r * W, c + r * ldc, bytes);
  Tiles::template tile<Subtract>(kc, rowsOfA, strip, scratch, W, first);
  for (int32_t r = 0; r < rows; ++r) std::memcpy(c + r * ldc, scratch + r * W, bytes);
}

void complexTileAt(int32_t rows, int32_t width, int32_t kc, const double *a, size_t lda,
                   size_t aPlane, const double *strip, double *c, size_t ldc, size_t cPlane,
                   bool first) {
  const double *re[kComplexRows], *im[kComplexRows];
  for (int32_t r = 0; r < kComplexRows; ++r) {
    re[r] = a + (r < rows ? r : rows - 1) * lda;
    im[r] = re[r] + aPlane;
  }
  if (rows == kComplexRows && width == kStrip) {
    complexTile(kc, re, im, strip, c, ldc, cPlane, first);
    return;
  }
  constexpr size_t scratchPlane = kComplexRows * kStrip;
  double scratch[2 * scratchPlane] = {};
  const size_t bytes = 8 * static_cast<size_t>(width);
  for (int32_t r = 0; r < rows; ++r) {
    std::memcpy(scratch + r * kStrip, c + r * ldc, bytes);
    std::memcpy(scratch + scratchPlane + r * kStrip, c + cPlane + r * ldc, bytes);
  }
  complexTile(kc, re, im, strip, scratch, kStrip, scratchPlane, first);
  for (int32_t r = 0; r < rows; ++r) {
    std::memcpy(c + r * ldc, scratch + r * kStrip, bytes);
    std::memcpy(c + cPlane + r * ldc, scratch + scratchPlane + r * kStrip, bytes);
  }
}

// The block loops: for each block of columns, the blocks of l in increasing order; each packed
// block is swept by all rows of A, a tile at a time.
// With Subtract the products are taken from C as it is (C -= A B) instead of summed from 0.
template <typename Tiles, bool Subtract>
void blockedRealProduct(int32_t m, int32_t k, int32_t n, const double *A, size_t lda, const double *B,
                        size_t ldb, double *C, size_t ldc) {
  constexpr int32_t R = Tiles::kRows, W = Tiles::kWidth, N = Tiles::kColumns;
  alignas(64) double packed[kKc * N];
  for (int32_t jb = 0; jb < n; jb += N) {
    const int32_t nc = n - jb < N ? n - jb : N;
    for (int32_t lb = 0; lb < k; lb += kKc) {
      const int32_t kc = k - lb < kKc ? k - lb : kKc;
      packStrips<W>(B + static_cast<size_t>(lb) * ldb + jb, ldb, kc, nc, packed);
      for (int32_t i = 0; i < m; i += R) {
        const int32_t rows = m - i < R ? m - i : R;
        const double *a = A + static_cast<size_t>(i) * lda + lb;
        for (int32_t s = 0; s < nc; s += W) {
          const int32_t width = nc - s < W ? nc - s : W;
          realTileAt<Tiles, Subtract>(rows, width, kc, a, lda, packed + static_cast<size_t>(s) * kc,
                                      C + static_cast<size_t>(i) * ldc + jb + s, ldc, !Subtract && lb == 0);
        }
      }
    }
  }
}

template <bool Subtract>
void blockedRealProduct(int32_t m, int32_t k, int32_t n, const double *A, size_t lda, const double *B,
                        size_t ldb, double *C, size_t ldc) {
  if (hasAvx512()) blockedRealProduct<WideTiles, Subtract>(m, k, n, A, lda, B, ldb, C, ldc);
  else blockedRealProduct<NarrowTiles, Subtract>(m, k, n, A, lda, B, ldb, C, ldc);
}

void blockedComplexProduct(int32_t m, int32_t k, int32_t n, const double *A, const double *B,
                           double *C) {
  constexpr int32_t nco = kNc / 2; // the two planes share the buffer
  alignas(64) double packed[kKc * kNc];
  const size_t lda = static_cast<size_t>(k), ldc = static_cast<size_t>(n);
  const size_t aPlane = static_cast<size_t>(m) * k, bPlane = static_cast<size_t>(k) * n;
  const size_t cPlane = static_cast<size_t>(m) * n;
  for (int32_t jb = 0; jb < n; jb += nco) {
    const int32_t nc = n - jb < nco ? n - jb : nco;
    for (int32_t lb = 0; lb < k; lb += kKc) {
      const int32_t kc = k - lb < kKc ? k - lb : kKc;
      const size_t at = static_cast<size_t>(lb) * n + jb;
      packComplexStrips(B + at, B + bPlane + at, ldc, kc, nc, packed);
      for (int32_t i = 0; i < m; i += kComplexRows) {
        const int32_t rows = m - i < kComplexRows ? m - i : kComplexRows;
        const double *a = A + static_cast<size_t>(i) * lda + lb;
        for (int32_t s = 0; s < nc; s += kStrip) {
          const int32_t width = nc - s < kStrip ? nc - s : kStrip;
          complexTileAt(rows, width, kc, a, lda, aPlane, packed + static_cast<size_t>(s) * kc * 2,
                        C + static_cast<size_t>(i) * ldc + jb + s, ldc, cPlane, lb == 0);
        }
      }
    }
  }
}


#endif

// A product too small for blocking to pay: the plain loop is as fast.
bool isSmall(int32_t m, int32_t k, int32_t n) {
  return static_cast<int64_t>(m) * k * n < 4096 || n < 4;
}

} // namespace

void MultRealMatrices(int32_t m, int32_t k, int32_t n, const double *A, const double *B,
                      double *C) {
  if (m < 1 || n < 1) return;
  if (k < 1) {
    std::memset(C, 0, 8 * static_cast<size_t>(m) * n);
    return;
  }
  if (n == 1) {
    fused::call<matrixTimesColumn>(m, k, A, B, C);
    return;
  }
#if MATRIX_PRODUCT_AVX2
  if (!isSmall(m, k, n) && hasAvx2Fma()) {
    blockedRealProduct<false>(m, k, n, A, static_cast<size_t>(k), B, static_cast<size_t>(n), C,
                              static_cast<size_t>(n));
    return;
  }
#endif
  fused::call<plainRealProduct>(m, k, n, A, B, C);
}

void MultComplexMatrices(int32_t m, int32_t k, int32_t n, const double *A, const double *B,
                         double *C) {
  if (m < 1 || n < 1) return;
  if (k < 1) {
    std::memset(C, 0, 16 * static_cast<size_t>(m) * n);
    return;
  }
#if MATRIX_PRODUCT_AVX2
  if (!isSmall(m, k, n) && hasAvx2Fma()) {
    blockedComplexProduct(m, k, n, A, B, C);
    return;
  }
#endif
  fused::call<plainComplexProduct>(m, k, n, A, B, C);
}

void SubtractRealProduct(int32_t m, int32_t k, int32_t n, const double *A, size_t lda, const double *B,
                         size_t ldb, double *C, size_t ldc) {
  if (m < 1 || n < 1 || k < 1) return;
#if MATRIX_PRODUCT_AVX2
  if (!isSmall(m, k, n) && hasAvx2Fma()) {
    blockedRealProduct<true>(m, k, n, A, lda, B, ldb, C, ldc);
    return;
  }
#endif
  fused::call<plainRealUpdate>(m, k, n, A, lda, B, ldb, C, ldc);
}
