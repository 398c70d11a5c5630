// Fourier transform kernels: the radix-2 transform `fft` and the transform of any length
// `DftDecim`.
//
// DftDecim runs a self-sorting (Stockham) decimation in frequency: a length N = R_1*...*R_K is
// transformed in K passes; the pass of radix R, reached at stride s (the product of the radices
// before it) with m = N/(s*R), writes for every group p < m and q < s
//   y[q + s*(R*p + j)] = W^(s*j*p) * sum over k < R of x[q + s*(p + k*m)] * w^(j*k)   (j < R)
// with W = e^(-+2 pi i/N) and w = e^(-+2 pi i/R), and the result comes out in natural order
// with no reordering. Passes alternate between the output planes and the input planes (which
// serve as scratch); when their number is even the result ends in the input and one copy
// brings it home. Radices 2, 3, 4 and 5 have butterflies of their own and are taken two at a
// time as one pass of radix R1*R2 (a butterfly of two layers with its own twiddles), which
// halves the passes; other prime factors go through a butterfly of any odd length or, from 128
// on and when the work area has room, a convolution with a chirp (Bluestein's method) through
// power-of-two transforms. The inverse scales by 1/N in its first pass. After each pass of each
// vector the user's cancel is polled.
//
// A long vector (from 2^15) is split, N = n1*n2, into two steps of sub-transforms that fit in
// the cache, each step reading and writing the vector once (see transformSplit); inside a step
// a gather of 16 or 32 sub-transforms goes through the passes together, four (eight with 512-bit
// registers) side by side as the lanes of one butterfly. Real input goes in pairs
// (one as the real, one as the imaginary part) and an odd vector out, of even length, as a
// complex vector of half its length.
//
// Owns no memory: the work area holds two short tables of roots (about 3 sqrt(N) complex
// values, within the 2N doubles every caller provides), every twiddle W^t the product of one
// from each, both computed directly on angles reduced to at most pi/4, so that the twiddles are
// correct to a few units in the last place at every length and the transforms to a few units
// of rounding relative to their norm; the split's buffer and the chirp's scratch use the rest of
// the work area when it has room.
#include "numerics/fourier/fourier.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "numerics/linalg/reflector_updates.h"
#include "runtime/try_catch.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kPi = 3.141592653589793238462643383279503;

// ---- Roots of unity ---------------------------------------------------------------------------

// cos and sin of 2 pi t / N (0 <= t < N). In units of pi/(2N) the angle is u = 4t; exact integer
// steps fold it to at most pi/4 (u <= N/2) before the library functions see it.
void unitRoot(int64_t t, int64_t N, double *c, double *s) {
  int64_t u = 4 * t;
  bool negateSin = false, negateCos = false, swap = false;
  if (u > 2 * N) { // (pi, 2 pi): the conjugate of 2 pi - angle
    u = 4 * N - u;
    negateSin = true;
  }
  if (u > N) { // (pi/2, pi]: cos(pi - x) = -cos x, sin(pi - x) = sin x
    u = 2 * N - u;
    negateCos = true;
  }
  if (2 * u > N) { // (pi/4, pi/2]: cos(pi/2 - x) = sin x
    u = N - u;
    swap = true;
  }
  const double angle = static_cast<double>(u) * (kPi / (2 * static_cast<double>(N)));
  double cs = std::cos(angle), sn = std::sin(angle);
  if (swap) std::swap(cs, sn);
  *c = negateCos ? -cs : cs;
  *s = negateSin ? -sn : sn;
}

// The roots W^t = e^(-+2 pi i t / N), t < N, as products of two: with t = a*B + b (B a power
// of two near sqrt(N)), W^t = W^(a*B) * W^b, both factors computed directly and kept in two
// short tables that stay in cache however the passes walk through t.
struct Roots {
  const double *lc, *ls; // W^b, b < min(B, N)
  const double *hc, *hs; // W^(a*B), a < ceil(N / B)
  int32_t shift;         // B = 2^shift
  int64_t mask;          // B - 1
  void at(int64_t t, double *c, double *s) const {
    const int64_t a = t >> shift, b = t & mask;
    c[0] = hc[a] * lc[b] - hs[a] * ls[b];
    s[0] = hc[a] * ls[b] + hs[a] * lc[b];
  }
};

// Doubles the tables of a length take: 2 * (min(B, N) + ceil(N / B)), at most 2N + 2.
int32_t rootShift(int64_t N) {
  int32_t shift = 4;
  while ((int64_t{1} << (2 * shift)) < N) ++shift;
  return shift;
}
int64_t rootTablesSize(int64_t N) {
  const int64_t B = int64_t{1} << rootShift(N);
  return 2 * (std::min(B, N) + (N + B - 1) / B);
}

// Builds the tables in table (rootTablesSize(N) doubles).
Roots buildRoots(double *table, int64_t N, int32_t inverse) {
  const double sign = inverse ? 1 : -1;
  Roots r;
  r.shift = rootShift(N);
  const int64_t B = int64_t{1} << r.shift, low = std::min(B, N), high = (N + B - 1) / B;
  r.mask = B - 1;
  double *lc = table, *ls = lc + low, *hc = ls + low, *hs = hc + high;
  for (int64_t b = 0; b < low; ++b) {
    unitRoot(b, N, lc + b, ls + b);
    ls[b] *= sign;
  }
  for (int64_t a = 0; a < high; ++a) {
    unitRoot(a * B, N, hc + a, hs + a);
    hs[a] *= sign;
  }
  r.lc = lc;
  r.ls = ls;
  r.hc = hc;
  r.hs = hs;
  return r;
}

// ---- Butterflies ------------------------------------------------------------------------------

// In place, the DFT of the P values re[k*st], im[k*st], k < P, with w = e^(sg*2 pi i/P)
// (sg = -1 forward, +1 inverse). sg*i*(a + ib) = sg*(-b + ia). T is a double, or Lanes: the
// same butterfly of kBlock transforms side by side.
template <int P> struct Butterfly;

template <> struct Butterfly<1> {
  template <typename T> static void run(T *, T *, int, double) {}
};

template <> struct Butterfly<2> {
  template <typename T> static void run(T *re, T *im, int st, double) {
    const T ar = re[0], ai = im[0], br = re[st], bi = im[st];
    re[0] = ar + br;
    im[0] = ai + bi;
    re[st] = ar - br;
    im[st] = ai - bi;
  }
};

template <> struct Butterfly<3> {
  template <typename T> static void run(T *re, T *im, int st, double sg) {
    constexpr double h = 0.86602540378443864676; // sin(2 pi/3)
    const T tr = re[st] + re[2 * st], ti = im[st] + im[2 * st];
    const T dr = h * (re[st] - re[2 * st]), di = h * (im[st] - im[2 * st]);
    const T mr = re[0] - 0.5 * tr, mi = im[0] - 0.5 * ti;
    re[0] += tr;
    im[0] += ti;
    re[st] = mr - sg * di;
    im[st] = mi + sg * dr;
    re[2 * st] = mr + sg * di;
    im[2 * st] = mi - sg * dr;
  }
};

template <> struct Butterfly<4> {
  template <typename T> static void run(T *re, T *im, int st, double sg) {
    const T sr = re[0] + re[2 * st], si = im[0] + im[2 * st];
    const T dr = re[0] - re[2 * st], di = im[0] - im[2 * st];
    const T tr = re[st] + re[3 * st], ti = im[st] + im[3 * st];
    const T ur = re[st] - re[3 * st], ui = im[st] - im[3 * st];
    re[0] = sr + tr;
    im[0] = si + ti;
    re[2 * st] = sr - tr;
    im[2 * st] = si - ti;
    re[st] = dr - sg * ui;
    im[st] = di + sg * ur;
    re[3 * st] = dr + sg * ui;
    im[3 * st] = di - sg * ur;
  }
};

template <> struct Butterfly<5> {
  template <typename T> static void run(T *re, T *im, int st, double sg) {
    constexpr double c1 = 0.30901699437494742410, c2 = -0.80901699437494742410; // cos(2 pi/5), cos(4 pi/5)
    constexpr double s1 = 0.95105651629515357212, s2 = 0.58778525229247312917;  // sin(2 pi/5), sin(4 pi/5)
    const T ar = re[0], ai = im[0];
    const T t1r = re[st] + re[4 * st], t1i = im[st] + im[4 * st];
    const T t2r = re[2 * st] + re[3 * st], t2i = im[2 * st] + im[3 * st];
    const T t3r = re[st] - re[4 * st], t3i = im[st] - im[4 * st];
    const T t4r = re[2 * st] - re[3 * st], t4i = im[2 * st] - im[3 * st];
    const T m1r = ar + c1 * t1r + c2 * t2r, m1i = ai + c1 * t1i + c2 * t2i;
    const T m2r = ar + c2 * t1r + c1 * t2r, m2i = ai + c2 * t1i + c1 * t2i;
    const T n1r = s1 * t3r + s2 * t4r, n1i = s1 * t3i + s2 * t4i;
    const T n2r = s2 * t3r - s1 * t4r, n2i = s2 * t3i - s1 * t4i;
    re[0] = ar + t1r + t2r;
    im[0] = ai + t1i + t2i;
    re[st] = m1r - sg * n1i;
    im[st] = m1i + sg * n1r;
    re[4 * st] = m1r + sg * n1i;
    im[4 * st] = m1i - sg * n1r;
    re[2 * st] = m2r - sg * n2i;
    im[2 * st] = m2i + sg * n2r;
    re[3 * st] = m2r + sg * n2i;
    im[3 * st] = m2i - sg * n2r;
  }
};

// ---- Passes -----------------------------------------------------------------------------------

// Sub-transforms that run side by side as the lanes of one butterfly (see the split below).
constexpr int64_t kBlock = 4;

// kBlock doubles as one value, which the compiler keeps in vector registers. Values of this type
// cross no function boundary by value (their passing convention depends on the processor).
typedef double Lanes __attribute__((vector_size(8 * kBlock)));

// The same in memory at the alignment of a double, for loads and stores anywhere in a plane.
typedef double UnalignedLanes __attribute__((vector_size(8 * kBlock), aligned(8), may_alias));

// Twice as many lanes for processors with 512-bit registers (the passes built for them only).
constexpr int64_t kWideBlock = 8;
typedef double WideLanes __attribute__((vector_size(8 * kWideBlock)));
typedef double UnalignedWideLanes __attribute__((vector_size(8 * kWideBlock), aligned(8), may_alias));

inline void load(double &to, const double *from) { to = *from; }
inline void load(Lanes &to, const double *from) { to = *reinterpret_cast<const UnalignedLanes *>(from); }
inline void load(WideLanes &to, const double *from) { to = *reinterpret_cast<const UnalignedWideLanes *>(from); }
inline void store(double *to, const double &from) { *to = from; }
inline void store(double *to, const Lanes &from) { *reinterpret_cast<UnalignedLanes *>(to) = from; }
inline void store(double *to, const WideLanes &from) { *reinterpret_cast<UnalignedWideLanes *>(to) = from; }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FOURIER_WIDE 1
bool hasWideRegisters() { return __builtin_cpu_supports("avx512f"); }
#else
#define FOURIER_WIDE 0
bool hasWideRegisters() { return false; }
#endif

// Planes holding one vector or a batch of vectors: element t of vector v at (t * es + v), real
// part in re, imaginary part in im.
struct Planes {
  double *re;
  double *im;
};

// What the passes of one transform of length N share: the roots (the transform's own root is
// W^rootStep of the table's length), the element stride, the batch (vectors side by side, each
// at its own offset v < batch; es = batch for a batch) and the direction.
struct Shared {
  Roots w;
  int64_t rootStep;
  int64_t N;
  int64_t es;
  int64_t batch;
  double sg;        // -1 forward, +1 inverse
  bool wide = false; // a batch runs kWideBlock vectors as the lanes of one butterfly
  void root(int64_t t, double *c, double *s) const { w.at(t * rootStep, c, s); }
};

// One pass: radix R at stride s over m groups, its input multiplied by scale (the inverse's 1/N
// in the first pass, else 1).
struct Shape {
  int64_t m;
  int64_t s;
  double scale;
  const double *twc = nullptr; // the pass's twiddles W^(s*j*p) at [p*R + j], when tabled
  const double *tws = nullptr;
  int64_t inEs = 0;             // the input's element stride when it differs from the batch's
  int64_t outEs = 0;            // the output's element stride when it differs from the batch's
};

// Groups between the one a pass works on and the one whose lines it fetches from the vector.
constexpr int64_t kPassAhead = 4;

// The layouts the butterfly passes are built for: one vector at any stride, one vector at
// stride 1, and a batch (the loop over the vectors innermost, contiguous; kBlock of them as the
// lanes of one butterfly, or kWideBlock with 512-bit registers).
enum Layout { kStrided, kUnit, kBatch, kWideBatch };

// From this stride on a single vector's pass runs along q (contiguous, vectorised); below it
// along p.
constexpr int64_t kLongStride = 4;

// A pass of radix R = R1*R2 through a butterfly of two layers: with slots k = R2*k1 + k2, the
// R2 butterflies of length R1 over k1, the twiddles w^(j1*k2), then the R1 butterflies of length
// R2 over k2 leave output j1 + R1*j2 in slot R2*j1 + j2. A full batch runs its kBlock vectors
// as the lanes of one butterfly.
template <int R1, int R2, Layout L>
inline void compositePass(Planes x, Planes y, const Shared &sh, const Shape &sp) {
  constexpr int R = R1 * R2;
  const int64_t es = L == kUnit ? 1 : sh.es, batch = L == kBatch || L == kWideBatch ? sh.batch : 1;
  const int64_t m = sp.m, s = sp.s, innerStep = sh.N / R;
  const double sg = sh.sg, scale = sp.scale;
  const bool scaled = scale != 1;
  const bool untwiddled = m == 1; // the last pass: its twiddles W^(s*j*0) are all 1
  double ic[R], is[R], ownC[R], ownS[R];
  const double *twc = ownC, *tws = ownS;
  for (int t = 0; t < R; ++t) sh.root(t * innerStep, ic + t, is + t);
  const auto twiddlesOf = [&](int64_t p) {
    if (sp.twc) {
      twc = sp.twc + p * R;
      tws = sp.tws + p * R;
      return;
    }
    const int64_t step = s * p;
    for (int j = 0; j < R; ++j) sh.root(j * step, ownC + j, ownS + j);
  };
  const int64_t ies = sp.inEs != 0 ? sp.inEs : es, oes = sp.outEs != 0 ? sp.outEs : es;
  const auto group = [&](auto *tag, int64_t p, int64_t q, int64_t v) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T ar[R], ai[R];
#pragma GCC unroll 32
    for (int k = 0; k < R; ++k) {
      const int64_t at = (q + s * (p + k * m)) * ies + v;
      load(ar[k], x.re + at);
      load(ai[k], x.im + at);
    }
    if (scaled)
#pragma GCC unroll 32
      for (int k = 0; k < R; ++k) {
        ar[k] *= scale;
        ai[k] *= scale;
      }
#pragma GCC unroll 8
    for (int k2 = 0; k2 < R2; ++k2) Butterfly<R1>::run(ar + k2, ai + k2, R2, sg);
    if constexpr (R2 > 1)
#pragma GCC unroll 8
      for (int j1 = 1; j1 < R1; ++j1)
#pragma GCC unroll 8
        for (int k2 = 1; k2 < R2; ++k2) {
          const int slot = R2 * j1 + k2, t = j1 * k2;
          const T br = ar[slot], bi = ai[slot];
          ar[slot] = br * ic[t] - bi * is[t];
          ai[slot] = br * is[t] + bi * ic[t];
        }
#pragma GCC unroll 8
    for (int j1 = 0; j1 < R1; ++j1) Butterfly<R2>::run(ar + R2 * j1, ai + R2 * j1, 1, sg);
#pragma GCC unroll 8
    for (int j2 = 0; j2 < R2; ++j2)
#pragma GCC unroll 8
      for (int j1 = 0; j1 < R1; ++j1) {
        const int j = j1 + R1 * j2, slot = R2 * j1 + j2;
        const int64_t at = (q + s * (R * p + j)) * oes + v;
        if (j == 0 || untwiddled) {
          store(y.re + at, ar[slot]);
          store(y.im + at, ai[slot]);
          continue;
        }
        const T br = ar[slot], bi = ai[slot];
        store(y.re + at, T(br * twc[j] - bi * tws[j]));
        store(y.im + at, T(br * tws[j] + bi * twc[j]));
      }
  };
  // A batch whose input or output lies in the vector itself (rows far apart, each a page or
  // more away, where the processor's own prefetching stops) fetches the lines of the group
  // kPassAhead steps on: the first pass (s = 1) steps along p, the last (m = 1) along q.
  const bool far = sp.inEs != 0 || sp.outEs != 0;
  const auto ahead = [&](int64_t p, int64_t q) {
    if (sp.inEs != 0 && p + kPassAhead < m)
      for (int k = 0; k < R; ++k) {
        const int64_t at = (q + s * (p + kPassAhead + k * m)) * ies;
        for (int64_t v = 0; v < batch + 7; v += 8) {
          __builtin_prefetch(x.re + at + std::min(v, batch - 1), 0);
          __builtin_prefetch(x.im + at + std::min(v, batch - 1), 0);
        }
      }
    if (sp.outEs != 0 && q + kPassAhead < s)
      for (int j = 0; j < R; ++j) {
        const int64_t at = (q + kPassAhead + s * (R * p + j)) * oes;
        for (int64_t v = 0; v < batch + 7; v += 8) {
          __builtin_prefetch(y.re + at + std::min(v, batch - 1), 1);
          __builtin_prefetch(y.im + at + std::min(v, batch - 1), 1);
        }
      }
  };
  if (L == kWideBatch || L == kBatch) { // the batch in blocks of lanes, the vectors left one by one
    const int64_t block = L == kWideBatch ? kWideBlock : kBlock, full = batch - batch % block;
    for (int64_t p = 0; p < m; ++p) {
      twiddlesOf(p);
      for (int64_t q = 0; q < s; ++q) {
        if (far) ahead(p, q);
        for (int64_t v = 0; v < full; v += block)
          if (L == kWideBatch) group(static_cast<WideLanes *>(nullptr), p, q, v);
          else group(static_cast<Lanes *>(nullptr), p, q, v);
        for (int64_t v = full; v < batch; ++v) group(static_cast<double *>(nullptr), p, q, v);
      }
    }
  } else if (s >= kLongStride) {
    for (int64_t p = 0; p < m; ++p) {
      twiddlesOf(p);
      int64_t q = 0;
      if (L == kUnit) // kBlock consecutive q at once, as the lanes of one butterfly
        for (; q + kBlock <= s; q += kBlock) group(static_cast<Lanes *>(nullptr), p, q, 0);
      for (; q < s; ++q) group(static_cast<double *>(nullptr), p, q, 0);
    }
  } else {
    for (int64_t q = 0; q < s; ++q)
      for (int64_t p = 0; p < m; ++p) {
        twiddlesOf(p);
        group(static_cast<double *>(nullptr), p, q, 0);
      }
  }
}

// The radices that have butterfly passes: R1 and R2 (R2 = 1 for a single butterfly).
#define FOURIER_RADICES(X) \
  X(2, 1) X(3, 1) X(4, 1) X(5, 1) X(4, 4) X(3, 3) X(5, 5) X(4, 2) X(4, 3) X(4, 5) X(2, 3) X(2, 5) X(3, 5)

template <Layout L>
NUM_KERNEL_VARIANTS void butterflyPass(int32_t r1, int32_t r2, Planes x, Planes y, const Shared &sh, const Shape &sp) {
  switch (r1 * 10 + r2) {
#define FOURIER_CASE(a, b)                                                                                           \
  case a * 10 + b:                                                                                                   \
    compositePass<a, b, L>(x, y, sh, sp);                                                                            \
    return;
    FOURIER_RADICES(FOURIER_CASE)
#undef FOURIER_CASE
  default:
    assert(false && "no butterfly pass of this radix");
  }
}

#if FOURIER_WIDE
__attribute__((target("avx512f"), flatten)) void wideButterflyPass(int32_t r1, int32_t r2, Planes x, Planes y,
                                                                   const Shared &sh, const Shape &sp) {
  switch (r1 * 10 + r2) {
#define FOURIER_CASE(a, b)                                                                                           \
  case a * 10 + b:                                                                                                   \
    compositePass<a, b, kWideBatch>(x, y, sh, sp);                                                                   \
    return;
    FOURIER_RADICES(FOURIER_CASE)
#undef FOURIER_CASE
  default:
    assert(false && "no butterfly pass of this radix");
  }
}
#else
void wideButterflyPass(int32_t r1, int32_t r2, Planes x, Planes y, const Shared &sh, const Shape &sp) {
  butterflyPass<kBatch>(r1, r2, x, y, sh, sp);
}
#endif

// Odd lengths up to this have their butterfly in buffers on the C stack.
constexpr int32_t kOddMax = 127;

// A pass of an odd prime radix R <= kOddMax: with u_k = a_k + a_(R-k) and v_k = a_k - a_(R-k),
// b_j and b_(R-j) = a_0 + sum u_k cos(2 pi jk/R) +- sg*i*sum v_k sin(2 pi jk/R), k = 1 .. (R-1)/2.
NUM_KERNEL_VARIANTS void oddPass(int32_t R, Planes x, Planes y, const Shared &sh, const Shape &sp) {
  const int64_t es = sh.es, m = sp.m, s = sp.s, innerStep = sh.N / R;
  const double sg = sh.sg, scale = sp.scale;
  const int32_t half = (R - 1) / 2;
  double rc[kOddMax], rs[kOddMax], ar[kOddMax], ai[kOddMax], ur[kOddMax], ui[kOddMax], vr[kOddMax], vi[kOddMax];
  for (int32_t t = 0; t < R; ++t) { // cos(2 pi t/R) and sin(2 pi t/R) itself
    sh.root(t * innerStep, rc + t, rs + t);
    rs[t] *= sg;
  }
  for (int64_t p = 0; p < m; ++p)
    for (int64_t q = 0; q < s; ++q)
      for (int64_t v = 0; v < sh.batch; ++v) {
        double sumR = 0, sumI = 0;
        for (int32_t k = 0; k < R; ++k) {
          const int64_t at = (q + s * (p + k * m)) * es + v;
          ar[k] = x.re[at] * scale;
          ai[k] = x.im[at] * scale;
          sumR += ar[k];
          sumI += ai[k];
        }
        for (int32_t k = 1; k <= half; ++k) {
          ur[k] = ar[k] + ar[R - k];
          ui[k] = ai[k] + ai[R - k];
          vr[k] = ar[k] - ar[R - k];
          vi[k] = ai[k] - ai[R - k];
        }
        const int64_t out = q + s * R * p;
        y.re[out * es + v] = sumR;
        y.im[out * es + v] = sumI;
        for (int32_t j = 1; j <= half; ++j) {
          double cr = ar[0], ci = ai[0], tr = 0, ti = 0;
          int32_t t = 0;
          for (int32_t k = 1; k <= half; ++k) {
            t += j;
            if (t >= R) t -= R;
            cr += ur[k] * rc[t];
            ci += ui[k] * rc[t];
            tr += vr[k] * rs[t];
            ti += vi[k] * rs[t];
          }
          const double b1r = cr - sg * ti, b1i = ci + sg * tr; // b_j
          const double b2r = cr + sg * ti, b2i = ci - sg * tr; // b_(R-j)
          double c1 = 1, s1 = 0, c2 = 1, s2 = 0;
          sh.root(s * p * j, &c1, &s1);
          sh.root(s * p * (R - j), &c2, &s2);
          const int64_t o1 = (out + s * j) * es + v, o2 = (out + s * (R - j)) * es + v;
          y.re[o1] = b1r * c1 - b1i * s1;
          y.im[o1] = b1r * s1 + b1i * c1;
          y.re[o2] = b2r * c2 - b2i * s2;
          y.im[o2] = b2r * s2 + b2i * c2;
        }
      }
}

// A long combination polls the user's cancel now and then: after about this many operations.
constexpr int64_t kPollWork = int64_t{1} << 24;

// A pass of any radix R by direct sums read from the planes (O(R) per output): the resort of a
// large prime factor when the work area has no room for its chirp. 1 when the user cancelled.
int32_t directPass(int64_t R, Planes x, Planes y, const Shared &sh, const Shape &sp, KRNContext *ctx) {
  const int64_t es = sh.es, m = sp.m, s = sp.s, innerStep = sh.N / R;
  int64_t work = 0;
  for (int64_t p = 0; p < m; ++p)
    for (int64_t q = 0; q < s; ++q)
      for (int64_t v = 0; v < sh.batch; ++v)
        for (int64_t j = 0; j < R; ++j) {
          double accR = 0, accI = 0;
          int64_t t = 0;
          for (int64_t k = 0; k < R; ++k) {
            const int64_t at = (q + s * (p + k * m)) * es + v;
            const double xr = x.re[at] * sp.scale, xi = x.im[at] * sp.scale;
            double c = 1, sn = 0;
            sh.root(t * innerStep, &c, &sn);
            accR += c * xr - sn * xi;
            accI += c * xi + sn * xr;
            t += j;
            if (t >= R) t -= R;
          }
          double c = 1, sn = 0;
          sh.root(s * p * j, &c, &sn);
          const int64_t o = (q + s * (R * p + j)) * es + v;
          y.re[o] = accR * c - accI * sn;
          y.im[o] = accR * sn + accI * c;
          work += R;
          if (work >= kPollWork) {
            work = 0;
            if (ctx && KRN_CheckAbort(ctx)) return 1;
          }
        }
  return 0;
}

// ---- Large prime factors by chirp convolution -------------------------------------------------

// Factors above kOddMax are convolved with a chirp when the work area allows.

// The chirp convolution's scratch for a factor p, at the end of the work area: the chirp
// w_k = e^(-+pi i k^2 / p) (p cosines, p sines), the transform of its conjugate wrapped into L
// points (L re, L im, in bit-reversed order), the convolution buffer (L re, L im) and the
// radix-2 twiddles of every stage (L cosines, L sines).
struct Chirp {
  double *scratch = nullptr;  // null: no room, every factor is summed directly
  int64_t room = 0;           // doubles of scratch
  int64_t factor = 0;         // the p the scratch holds (0: none yet)
  int64_t length = 0;         // L
  double *wRe, *wIm, *fRe, *fIm, *bufRe, *bufIm, *twCos, *twSin;
};

int64_t chirpLength(int64_t p) {
  int64_t L = 1;
  while (L < 2 * p - 1) L <<= 1;
  return L;
}

int64_t chirpScratch(int64_t p) { return 2 * p + 6 * chirpLength(p); }

// The convolution's radix-2 transforms, in place on L points (L a power of two), without any
// bit reversal: the forward one by decimation in frequency takes natural order and leaves the
// result in bit-reversed order; the inverse one by decimation in time takes that order and
// gives natural order, unscaled. Products taken between the two need no order. The twiddles of
// the stage with half-length h are e^(2 pi i j / 2h), j < h, at offset h - 1 of the table.
void forwardToBitReversed(double *re, double *im, int64_t L, const double *twCos,
                          const double *twSin) {
  for (int64_t len = L; len >= 2; len >>= 1) {
    const int64_t half = len / 2;
    const double *wc = twCos + half - 1, *ws = twSin + half - 1;
    for (int64_t block = 0; block < L; block += len) {
      double *ra = re + block, *ia = im + block, *rb = ra + half, *ib = ia + half;
      for (int64_t j = 0; j < half; ++j) {
        const double ur = ra[j], ui = ia[j], vr = rb[j], vi = ib[j];
        ra[j] = ur + vr;
        ia[j] = ui + vi;
        const double dr = ur - vr, di = ui - vi;
        rb[j] = wc[j] * dr + ws[j] * di;
        ib[j] = wc[j] * di - ws[j] * dr;
      }
    }
  }
}

void inverseFromBitReversed(double *re, double *im, int64_t L, const double *twCos,
                            const double *twSin) {
  for (int64_t len = 2; len <= L; len <<= 1) {
    const int64_t half = len / 2;
    const double *wc = twCos + half - 1, *ws = twSin + half - 1;
    for (int64_t block = 0; block < L; block += len) {
      double *ra = re + block, *ia = im + block, *rb = ra + half, *ib = ia + half;
      for (int64_t j = 0; j < half; ++j) {
        const double t1 = wc[j] * rb[j] - ws[j] * ib[j];
        const double t2 = wc[j] * ib[j] + ws[j] * rb[j];
        rb[j] = ra[j] - t1;
        ib[j] = ia[j] - t2;
        ra[j] += t1;
        ia[j] += t2;
      }
    }
  }
}

// Makes the chirp of factor p and the transform of its conjugate (the convolution's filter).
void prepareChirp(Chirp &ch, int64_t p, int32_t inverse) {
  if (ch.factor == p) return;
  const int64_t L = chirpLength(p);
  ch.length = L;
  ch.wRe = ch.scratch;
  ch.wIm = ch.wRe + p;
  ch.fRe = ch.wIm + p;
  ch.fIm = ch.fRe + L;
  ch.bufRe = ch.fIm + L;
  ch.bufIm = ch.bufRe + L;
  ch.twCos = ch.bufIm + L;
  ch.twSin = ch.twCos + L;
  const double sign = inverse ? 1 : -1;
  // The longest stage's twiddles; each shorter stage takes every other one of the next, which
  // are the same numbers as computed directly (2 pi 2j / 2h and 2 pi j / h are one angle).
  double *lastCos = ch.twCos + L / 2 - 1, *lastSin = ch.twSin + L / 2 - 1;
  for (int64_t j = 0; j < L / 2; ++j) unitRoot(j, L, lastCos + j, lastSin + j);
  for (int64_t half = L / 4; half >= 1; half /= 2)
    for (int64_t j = 0; j < half; ++j) {
      ch.twCos[half - 1 + j] = ch.twCos[2 * half - 1 + 2 * j];
      ch.twSin[half - 1 + j] = ch.twSin[2 * half - 1 + 2 * j];
    }
  // pi k^2 / p = 2 pi (k^2 mod 2p) / 2p, reduced exactly, so that the angle keeps its precision.
  for (int64_t k = 0; k < p; ++k) {
    unitRoot((k * k) % (2 * p), 2 * p, ch.wRe + k, ch.wIm + k);
    ch.wIm[k] *= sign;
  }
  std::fill(ch.fRe, ch.fRe + 2 * L, 0.0);
  for (int64_t m = 0; m < p; ++m) {
    ch.fRe[m] = ch.wRe[m];
    ch.fIm[m] = -ch.wIm[m];
    if (m > 0) {
      ch.fRe[L - m] = ch.wRe[m];
      ch.fIm[L - m] = -ch.wIm[m];
    }
  }
  forwardToBitReversed(ch.fRe, ch.fIm, L, ch.twCos, ch.twSin);
  ch.factor = p;
}


// A pass of a prime radix R by chirp convolution: since j*k = (j^2 + k^2 - (j - k)^2)/2, the
// butterfly b_j = sum a_k w^(jk) is w_j * sum (a_k w_k) * conj(w_(j-k)) with the chirp w_k, a
// convolution done with power-of-two transforms of length L >= 2R - 1. 1 when the user cancelled.
int32_t chirpPass(Chirp &ch, int64_t R, Planes x, Planes y, const Shared &sh, const Shape &sp, int32_t inverse,
                  KRNContext *ctx) {
  prepareChirp(ch, R, inverse);
  const int64_t es = sh.es, m = sp.m, s = sp.s, L = ch.length;
  const double scale = 1.0 / static_cast<double>(L);
  int64_t log2L = 0, work = 0;
  while ((int64_t{1} << log2L) < L) ++log2L;
  for (int64_t p = 0; p < m; ++p)
    for (int64_t q = 0; q < s; ++q)
      for (int64_t v = 0; v < sh.batch; ++v) {
        for (int64_t k = 0; k < R; ++k) {
          const int64_t at = (q + s * (p + k * m)) * es + v;
          const double zr = x.re[at] * sp.scale, zi = x.im[at] * sp.scale;
          ch.bufRe[k] = zr * ch.wRe[k] - zi * ch.wIm[k];
          ch.bufIm[k] = zr * ch.wIm[k] + zi * ch.wRe[k];
        }
        std::fill(ch.bufRe + R, ch.bufRe + L, 0.0);
        std::fill(ch.bufIm + R, ch.bufIm + L, 0.0);
        forwardToBitReversed(ch.bufRe, ch.bufIm, L, ch.twCos, ch.twSin);
        for (int64_t j = 0; j < L; ++j) {
          const double ar = ch.bufRe[j], ai = ch.bufIm[j];
          ch.bufRe[j] = ar * ch.fRe[j] - ai * ch.fIm[j];
          ch.bufIm[j] = ar * ch.fIm[j] + ai * ch.fRe[j];
        }
        inverseFromBitReversed(ch.bufRe, ch.bufIm, L, ch.twCos, ch.twSin);
        for (int64_t j = 0; j < R; ++j) {
          const double cr = ch.bufRe[j], ci = ch.bufIm[j];
          const double br = (cr * ch.wRe[j] - ci * ch.wIm[j]) * scale, bi = (cr * ch.wIm[j] + ci * ch.wRe[j]) * scale;
          double c = 1, sn = 0;
          sh.root(s * p * j, &c, &sn);
          const int64_t o = (q + s * (R * p + j)) * es + v;
          y.re[o] = br * c - bi * sn;
          y.im[o] = br * sn + bi * c;
        }
        work += 4 * L * (1 + log2L);
        if (work >= kPollWork) {
          work = 0;
          if (ctx && KRN_CheckAbort(ctx)) return 1;
        }
      }
  return 0;
}

// ---- Plans ------------------------------------------------------------------------------------

// One pass: radix r1*r2 (r2 = 1 for a single butterfly; an r1 above 5 is a prime factor).
struct Step {
  int32_t r1;
  int32_t r2;
};

// A length below 2^31 has at most 31 prime factors: 31 passes, one more after a split.
constexpr int32_t kMaxSteps = 32;

struct Plan {
  Step steps[kMaxSteps];
  int32_t count = 0;
  int64_t largest = 0;              // the largest prime factor above kOddMax (0: none)
  const double *twiddles = nullptr; // the butterfly passes' twiddles, when tabled (tabulate)
};

// Doubles the twiddle table of a plan for length n takes: for each butterfly pass (radix
// R = r1*r2 <= 25 at stride s), W^(s*j*p) for p < n/(s*R), j < R, cosines then sines.
int64_t twiddleTableSize(const Plan &plan, int64_t n) {
  int64_t size = 0, s = 1;
  for (int32_t k = 0; k < plan.count; ++k) {
    if (plan.steps[k].r1 <= 5) size += 2 * (n / s);
    s *= int64_t{plan.steps[k].r1} * plan.steps[k].r2;
  }
  return size;
}

// Fills the table at space for a transform of length n whose root is W^rootStep of w.
void tabulate(Plan &plan, int64_t n, const Roots &w, int64_t rootStep, double *space) {
  plan.twiddles = space;
  int64_t s = 1;
  for (int32_t k = 0; k < plan.count; ++k) {
    const int64_t R = int64_t{plan.steps[k].r1} * plan.steps[k].r2, count = n / s;
    if (plan.steps[k].r1 <= 5) {
      for (int64_t p = 0; p < count / R; ++p)
        for (int64_t j = 0; j < R; ++j) w.at(s * p * j * rootStep, space + p * R + j, space + count + p * R + j);
      space += 2 * count;
    }
    s *= R;
  }
}

// The passes of a length: radices 4, 3 and 5 paired with themselves (16, 9, 25), what is left of
// 2, 3, 4, 5 paired in that order, then the other prime factors in increasing order. With
// evenHome an even number of passes, which would leave the result in the input planes, gets a
// two-layer pass split in two (or a 4 into 2 and 2) when there is one, to save the copy home.
Plan makePlan(int64_t N, bool evenHome, int32_t largestPair = 25) {
  Plan plan;
  const auto add = [&plan](int32_t a, int32_t b) { plan.steps[plan.count++] = {a, b}; };
  int64_t n = N;
  int32_t twos = 0, threes = 0, fives = 0;
  for (; n % 2 == 0; n /= 2) ++twos;
  for (; n % 3 == 0; n /= 3) ++threes;
  for (; n % 5 == 0; n /= 5) ++fives;
  int32_t fours = twos / 2;
  for (; fours >= 2 && 16 <= largestPair; fours -= 2) add(4, 4);
  for (; threes >= 2 && 9 <= largestPair; threes -= 2) add(3, 3);
  for (; fives >= 2 && 25 <= largestPair; fives -= 2) add(5, 5);
  int32_t left[64], leftCount = 0;
  for (; fours > 0; --fours) left[leftCount++] = 4;
  if (twos % 2) left[leftCount++] = 2;
  for (; threes > 0; --threes) left[leftCount++] = 3;
  for (; fives > 0; --fives) left[leftCount++] = 5;
  for (int32_t i = 0; i < leftCount;) {
    if (i + 1 < leftCount && left[i] * left[i + 1] <= largestPair) {
      add(left[i], left[i + 1]);
      i += 2;
    } else {
      add(left[i], 1);
      i += 1;
    }
  }
  const auto prime = [&](int64_t f) {
    add(static_cast<int32_t>(f), 1);
    if (f > kOddMax) plan.largest = std::max(plan.largest, f);
  };
  for (int64_t f = 7; f * f <= n; f += 2)
    for (; n % f == 0; n /= f) prime(f);
  if (n > 1) prime(n);
  if (!evenHome || plan.count % 2 == 1 || plan.count == 0) return plan;
  for (int32_t i = 0; i < plan.count; ++i) {
    Step &st = plan.steps[i];
    if (st.r2 == 1 && st.r1 != 4) continue;
    const Step second = st.r2 == 1 ? Step{2, 1} : Step{st.r2, 1};
    st = st.r2 == 1 ? Step{2, 1} : Step{st.r1, 1};
    for (int32_t j = plan.count; j > i + 1; --j) plan.steps[j] = plan.steps[j - 1];
    plan.steps[i + 1] = second;
    ++plan.count;
    break;
  }
  return plan;
}

// ---- Transforms -------------------------------------------------------------------------------

// Doubles in a cache line: the buffers of a split start on a line, and its gathers take the
// columns of whole lines of the vector, so that no load of the lanes of a butterfly straddles two.
constexpr int64_t kLine = 8;

// Doubles to the next cache line from p.
int64_t toLine(const double *p) {
  const auto bytes = static_cast<int64_t>(reinterpret_cast<uintptr_t>(p) % (8 * kLine));
  return (8 * kLine - bytes) % (8 * kLine) / 8;
}

// Long vectors are transformed in two steps of sub-transforms that fit in the cache (N = n1*n2,
// X[k1 + n1*k2] = sum over t2 of W^(t2*k1) w2^(t2*k2) * (sum over t1 of x[t2 + n2*t1] w1^(t1*k1))):
// the columns t2, a gather at a time (whole cache lines), read by the first pass where they lie
// and transformed side by side in a buffer, their results twiddled and written as the rows t2 of
// the transposed n2 x n1 intermediate; then its columns k1 likewise, the last pass writing the
// outputs in place. Each step reads and writes the vector once, whatever the number of passes
// inside.
constexpr int64_t kSplitFrom = int64_t{1} << 15; // lengths from which the vector is split
constexpr int64_t kSplitMin = 16;                // the shortest side of a split
constexpr int32_t kBatchPair = 25;         // the largest two-layer radix of a sub-transform
// Sub-transforms moved through the buffer at once: two cache lines of each plane, or four where a
// side is a multiple of 256, whose stride through the vector would make the lines of one gather
// fall into few sets of the cache and evict each other before the next gather.
constexpr int64_t kGather = 16, kWideGather = 32;
int64_t gatherOf(int64_t n1, int64_t n2) { return n1 % 256 == 0 || n2 % 256 == 0 ? kWideGather : kGather; }

struct Transform {
  Roots w;          // the roots of the table's length
  int64_t rootStep; // the transform's root is W^rootStep of the table
  int64_t N;        // the transform's length
  int32_t inverse;
  double sg;
  KRNContext *ctx;
  Chirp chirp;
  Plan whole;          // the passes of one vector, when not split
  int64_t n1 = 0, n2 = 0; // the split (0: none)
  Plan plan1, plan2;
  int64_t gather = 0;       // columns per gather
  bool wide = false;        // 512-bit registers: kWideBlock lanes per butterfly
  double *buffer = nullptr; // 4 planes of gather * max(n1, n2) doubles
  double *columnRe = nullptr, *columnIm = nullptr; // W^(v*k1) at [k1*gather + v], v < gather, k1 < n1
  double *leadRe = nullptr, *leadIm = nullptr;     // W^(c*k1) of the gather at c, k1 < n1
};

// Runs the passes of plan over the planes a (the input, destroyed) and b; *result receives the
// planes that hold the transform. The first pass may read from source (element stride sourceEs)
// instead of a, and the last (a butterfly pass, after at least one other) may write to target
// (element stride targetEs) instead of a or b. 1 when the user cancelled.
struct Ends {
  Planes source{};
  int64_t sourceEs = 0;
  Planes target{};
  int64_t targetEs = 0;
};

int32_t runPasses(Transform &tr, const Plan &plan, const Shared &sh, Planes a, Planes b, double scale,
                  Planes *result, const Ends &ends = {}) {
  Planes from = ends.source.re != nullptr ? ends.source : a, to = b;
  int64_t s = 1;
  const Layout layout = sh.batch > 1 ? (sh.wide ? kWideBatch : kBatch) : sh.es == 1 ? kUnit : kStrided;
  const double *table = plan.twiddles;
  for (int32_t k = 0; k < plan.count; ++k) {
    const Step st = plan.steps[k];
    const int64_t R = int64_t{st.r1} * st.r2;
    Shape sp{sh.N / (s * R), s, k == 0 ? scale : 1.0};
    if (k == 0 && ends.source.re != nullptr) sp.inEs = ends.sourceEs;
    const bool last = k == plan.count - 1 && ends.target.re != nullptr;
    assert(!last || (k > 0 && st.r1 <= 5));
    if (last) {
      to = ends.target;
      sp.outEs = ends.targetEs;
    }
    if (table && st.r1 <= 5) {
      sp.twc = table;
      sp.tws = table + sh.N / s;
      table += 2 * (sh.N / s);
    }
    if (st.r1 <= 5) {
      if (layout == kWideBatch) wideButterflyPass(st.r1, st.r2, from, to, sh, sp);
      else if (layout == kBatch) butterflyPass<kBatch>(st.r1, st.r2, from, to, sh, sp);
      else if (layout == kUnit) butterflyPass<kUnit>(st.r1, st.r2, from, to, sh, sp);
      else butterflyPass<kStrided>(st.r1, st.r2, from, to, sh, sp);
    } else if (R <= kOddMax) {
      oddPass(static_cast<int32_t>(R), from, to, sh, sp);
    } else if (tr.chirp.scratch != nullptr && chirpScratch(R) <= tr.chirp.room) {
      if (chirpPass(tr.chirp, R, from, to, sh, sp, tr.inverse, tr.ctx) != 0) return 1;
    } else if (directPass(R, from, to, sh, sp, tr.ctx) != 0) {
      return 1;
    }
    if (k == 0 && ends.source.re != nullptr) { // the source is read once: the passes go on between a and b
      from = b;
      to = a;
    } else {
      std::swap(from, to);
    }
    s *= R;
    if (tr.ctx && KRN_CheckAbort(tr.ctx)) return 1;
  }
  *result = from;
  return 0;
}

// The vector in (element stride es; destroyed) transformed into out by passes over the whole.
int32_t transformWhole(Transform &tr, Planes in, Planes out, int64_t es) {
  const double scale = tr.inverse ? 1.0 / static_cast<double>(tr.N) : 1.0;
  const Shared sh{tr.w, tr.rootStep, tr.N, es, 1, tr.sg};
  Planes result{};
  if (runPasses(tr, tr.whole, sh, in, out, scale, &result) != 0) return 1;
  if (tr.whole.count == 0 || result.re != out.re) // no pass (N = 1), or an even number of them
    for (int64_t t = 0; t < tr.N; ++t) {
      out.re[t * es] = result.re[t * es] * (tr.whole.count == 0 ? scale : 1.0);
      out.im[t * es] = result.im[t * es] * (tr.whole.count == 0 ? scale : 1.0);
    }
  return 0;
}

// The moves of a split between the vector and the buffer of gathered sub-transforms (element t
// of sub-transform v at t * g + v). The strided side steps from page to page, where the
// processor's own prefetching stops, so it is prefetched kAhead rows ahead.
constexpr int64_t kAhead = 12;


inline void prefetchRow(Planes p, int64_t at, int64_t span, bool write) {
  for (int64_t k = 0; k < span; k += 8) {
    if (write) {
      __builtin_prefetch(p.re + at + k, 1);
      __builtin_prefetch(p.im + at + k, 1);
    } else {
      __builtin_prefetch(p.re + at + k, 0);
      __builtin_prefetch(p.im + at + k, 0);
    }
  }
}

// The kBlock x kBlock values a[k][v] turned into a[v][k].
inline void transposeLanes(Lanes *a) {
  static_assert(kBlock == 4, "a transpose of four lanes");
#ifdef __clang__
#define FOURIER_PICK(x, y, ...) __builtin_shufflevector(x, y, __VA_ARGS__)
#else
  typedef int64_t Picks __attribute__((vector_size(8 * kBlock)));
#define FOURIER_PICK(x, y, ...) __builtin_shuffle(x, y, Picks{__VA_ARGS__})
#endif
  const Lanes t0 = FOURIER_PICK(a[0], a[1], 0, 4, 2, 6), t1 = FOURIER_PICK(a[0], a[1], 1, 5, 3, 7);
  const Lanes t2 = FOURIER_PICK(a[2], a[3], 0, 4, 2, 6), t3 = FOURIER_PICK(a[2], a[3], 1, 5, 3, 7);
  a[0] = FOURIER_PICK(t0, t2, 0, 1, 4, 5);
  a[1] = FOURIER_PICK(t1, t3, 0, 1, 4, 5);
  a[2] = FOURIER_PICK(t0, t2, 2, 3, 6, 7);
  a[3] = FOURIER_PICK(t1, t3, 2, 3, 6, 7);
#undef FOURIER_PICK
}

// Blocks of values k1 of the transformed columns c + v (v < across, k1 < blocked), twiddled along
// v as the lanes T, turned by turn into rows and written along the rows t2 of mid, a few rows at a
// time from start to end (a few write streams rather than one per column).
template <typename T, typename Turn>
__attribute__((always_inline)) inline void writeTurned(Planes r, const double *leadRe, const double *leadIm,
                                                       const double *tableRe, const double *tableIm, int64_t n1,
                                                       int64_t c, int64_t across, int64_t blocked, int64_t g,
                                                       Planes mid, Turn turn) {
  constexpr int64_t B = sizeof(T) / 8;
  for (int64_t v0 = 0; v0 < across; v0 += B)
    for (int64_t k0 = 0; k0 < blocked; k0 += B) {
      T re[B], im[B];
      for (int64_t k = 0; k < B; ++k) {
        const int64_t k1 = k0 + k, at = k1 * g + v0;
        const double lr = leadRe[k1], li = leadIm[k1];
        T tr, ti, xr, xi;
        load(tr, tableRe + at);
        load(ti, tableIm + at);
        load(xr, r.re + at);
        load(xi, r.im + at);
        const T c0 = lr * tr - li * ti, s0 = lr * ti + li * tr;
        re[k] = xr * c0 - xi * s0;
        im[k] = xr * s0 + xi * c0;
      }
      turn(re);
      turn(im);
      for (int64_t v = 0; v < B; ++v) {
        const int64_t at = (c + v0 + v) * n1 + k0;
        store(mid.re + at, re[v]);
        store(mid.im + at, im[v]);
      }
    }
}

// The blocks of scatterTransposed with 512-bit registers: kWideBlock columns by kWideBlock values
// of k1, each row's part one cache line (width and n1 multiples of kWideBlock).
#if FOURIER_WIDE
__attribute__((target("avx512f"))) void wideScatter(Planes r, const double *leadRe, const double *leadIm,
                                                    const double *tableRe, const double *tableIm, int64_t n1,
                                                    int64_t c, int64_t width, int64_t g, Planes mid) {
  typedef int64_t Picks __attribute__((vector_size(8 * kWideBlock)));
  constexpr int64_t B = kWideBlock;
  const auto turn = [](WideLanes *a) {
    WideLanes t[B], u[B];
    for (int i = 0; i < B; i += 2) {
      t[i] = __builtin_shuffle(a[i], a[i + 1], Picks{0, 8, 2, 10, 4, 12, 6, 14});
      t[i + 1] = __builtin_shuffle(a[i], a[i + 1], Picks{1, 9, 3, 11, 5, 13, 7, 15});
    }
    for (int i = 0; i < B; i += 4)
      for (int j = 0; j < 2; ++j) {
        u[i + j] = __builtin_shuffle(t[i + j], t[i + j + 2], Picks{0, 1, 8, 9, 4, 5, 12, 13});
        u[i + j + 2] = __builtin_shuffle(t[i + j], t[i + j + 2], Picks{2, 3, 10, 11, 6, 7, 14, 15});
      }
    for (int j = 0; j < 4; ++j) {
      a[j] = __builtin_shuffle(u[j], u[j + 4], Picks{0, 1, 2, 3, 8, 9, 10, 11});
      a[j + 4] = __builtin_shuffle(u[j], u[j + 4], Picks{4, 5, 6, 7, 12, 13, 14, 15});
    }
  };
  writeTurned<WideLanes>(r, leadRe, leadIm, tableRe, tableIm, n1, c, width, n1, g, mid, turn);
}
#else
void wideScatter(Planes, const double *, const double *, const double *, const double *, int64_t, int64_t, int64_t,
                 int64_t, Planes) {}
#endif

// Columns c .. c + width - 1 of the n1 x n2 view of the vector (element t2 + n2*t1), scaled.
NUM_KERNEL_VARIANTS void gatherColumns(Planes in, int64_t es, int64_t n2, int64_t n1, int64_t c, int64_t width,
                                       int64_t g, double scale, Planes a) {
  for (int64_t t1 = 0; t1 < n1; ++t1) {
    if (t1 + kAhead < n1) prefetchRow(in, (c + n2 * (t1 + kAhead)) * es, width * es, false);
    for (int64_t v = 0; v < width; ++v) {
      const int64_t at = (c + v + n2 * t1) * es;
      a.re[t1 * g + v] = in.re[at] * scale;
      a.im[t1 * g + v] = in.im[at] * scale;
    }
  }
}

// The transformed columns t2 = c + v, twiddled by W^(t2*k1) = W^(c*k1) * W^(v*k1), to the rows
// t2 of mid (element k1 + n1*t2): the first factor per k1 in lead (2 planes of n1), the second
// from the table of the split (W^(v*k1) at [k1*g + v], 2 planes of n1*g), the same for every
// gather. With unit stride, blocks of kBlock columns by kBlock values of k1 are twiddled along v,
// turned in registers and written along the rows, kBlock rows at a time from start to end (a
// few write streams rather than one per column); the rest (and other strides) go through a
// tile of kTile values of k1, twiddled along v into a small buffer (value k1 of column v at
// [k1 * kWideGather + v]) and written from there along the rows.
NUM_KERNEL_VARIANTS void scatterTransposed(Planes r, const double *leadRe, const double *leadIm,
                                           const double *tableRe, const double *tableIm, int64_t n1, int64_t c,
                                           int64_t width, int64_t g, Planes mid, int64_t es) {
  constexpr int64_t kTile = 8;
  static_assert(kTile == kWideBlock, "the tile takes the rows the wide blocks leave");
  double tileRe[kTile * kWideGather], tileIm[kTile * kWideGather];
  assert(g <= kWideGather);
  // Whole blocks of kWideBlock x kWideBlock with 512-bit registers, else of kBlock x kBlock.
  const bool wide = es == 1 && width % kWideBlock == 0 && n1 % kWideBlock == 0 && hasWideRegisters();
  const int64_t blocked = es == 1 ? n1 - n1 % kTile : 0, across = wide ? width : width - width % kBlock;
  if (wide) wideScatter(r, leadRe, leadIm, tableRe, tableIm, n1, c, width, g, mid);
  else writeTurned<Lanes>(r, leadRe, leadIm, tableRe, tableIm, n1, c, across, blocked, g, mid, transposeLanes);
  for (int64_t k0 = 0; k0 < n1; k0 += kTile) {
    const int64_t count = std::min(kTile, n1 - k0);
    const int64_t done = k0 + count <= blocked ? across : 0; // columns the blocks above wrote
    if (done == width) continue;
    for (int64_t k = 0; k < count; ++k) {
      const int64_t k1 = k0 + k;
      const double lr = leadRe[k1], li = leadIm[k1];
      const double *tr = tableRe + k1 * g, *ti = tableIm + k1 * g, *xr = r.re + k1 * g, *xi = r.im + k1 * g;
      for (int64_t v = 0; v < g; ++v) { // all g lanes, so that the loop has a fixed length
        const double c0 = lr * tr[v] - li * ti[v], s0 = lr * ti[v] + li * tr[v];
        tileRe[k * kWideGather + v] = xr[v] * c0 - xi[v] * s0;
        tileIm[k * kWideGather + v] = xr[v] * s0 + xi[v] * c0;
      }
    }
    for (int64_t v = done; v < width; ++v) {
      double *yr = mid.re + ((c + v) * n1 + k0) * es, *yi = mid.im + ((c + v) * n1 + k0) * es;
      if (count == kTile && es == 1) {
#pragma GCC unroll 8
        for (int64_t k = 0; k < kTile; ++k) {
          yr[k] = tileRe[k * kWideGather + v];
          yi[k] = tileIm[k * kWideGather + v];
        }
      } else {
        for (int64_t k = 0; k < count; ++k) {
          yr[k * es] = tileRe[k * kWideGather + v];
          yi[k * es] = tileIm[k * kWideGather + v];
        }
      }
    }
  }
}

// The transformed columns c .. c + width - 1 (element k2 of column c + v at r[k2*g + v]) to
// their outputs X[c + v + n1*k2].
NUM_KERNEL_VARIANTS void putColumns(Planes r, int64_t n1, int64_t n2, int64_t c, int64_t width, int64_t g, Planes out,
                                    int64_t es) {
  for (int64_t k2 = 0; k2 < n2; ++k2) {
    if (k2 + kAhead < n2) prefetchRow(out, (c + n1 * (k2 + kAhead)) * es, width * es, true);
    for (int64_t v = 0; v < width; ++v) {
      const int64_t at = (c + v + n1 * k2) * es;
      out.re[at] = r.re[k2 * g + v];
      out.im[at] = r.im[k2 * g + v];
    }
  }
}

// Runs plan over the gathered sub-transforms held side by side in the planes a (destroyed) and
// b, width of them in use, as one batch (kBlock or kWideBlock at a time as the lanes of one
// butterfly); *result receives the planes that hold them. ends.source and ends.target, when set,
// are the planes of the first sub-transform in the vector itself (the others follow at offsets
// 1, 2, ...).
int32_t runGathered(Transform &tr, const Plan &plan, int64_t n, int64_t rootStep, int64_t g, int64_t width, Planes a,
                    Planes b, Planes *result, const Ends &ends = {}, double scale = 1.0) {
  Shared sh{tr.w, rootStep * tr.rootStep, n, g, width, tr.sg};
  sh.wide = tr.wide;
  Planes last{};
  if (runPasses(tr, plan, sh, a, b, scale, &last, ends) != 0) return 1;
  *result = last.re == a.re ? a : b;
  return 0;
}

// Whether a plan's first pass may read the vector where it lies, and its last pass write there
// (after at least one other pass, which has read everything the last one overwrites).
bool readsInPlace(const Plan &plan) { return plan.count > 0 && plan.steps[0].r1 <= 5; }
bool writesInPlace(const Plan &plan) { return plan.count > 1 && plan.steps[plan.count - 1].r1 <= 5; }

// Columns c .. c + width - 1 of the rows x rowLength view of v for a step's first pass: where
// they lie (direct, unscaled: the pass scales them), or gathered into a, scaled.
Ends columnsOf(Planes v, int64_t es, int64_t rowLength, int64_t rows, int64_t c, int64_t width, int64_t g,
               double scale, bool direct, Planes a) {
  Ends ends;
  if (direct) {
    ends.source = {v.re + c, v.im + c};
    ends.sourceEs = rowLength;
  } else {
    gatherColumns(v, es, rowLength, rows, c, width, g, scale, a);
  }
  return ends;
}

// The vector in (element stride esIn; destroyed) transformed into out (esOut) in the two steps
// of a split: the columns t2 of the n1 x n2 view of in (element t2 + n2*t1) into the rows of mid
// (esMid, element k1 + n1*t2; not in's planes, but out's may serve), then the columns k1 of that
// n2 x n1 view into their outputs, X[k1 + n1*k2]. Both steps read and write whole cache lines
// of gathered columns.
int32_t transformSplit(Transform &tr, Planes in, int64_t esIn, Planes mid, int64_t esMid, Planes out, int64_t esOut) {
  const int64_t n1 = tr.n1, n2 = tr.n2, g = tr.gather, plane = g * std::max(n1, n2);
  const Planes a{tr.buffer, tr.buffer + plane}, b{tr.buffer + 2 * plane, tr.buffer + 3 * plane};
  const double scale = tr.inverse ? 1.0 / static_cast<double>(tr.N) : 1.0;
  const bool direct1 = esIn == 1 && readsInPlace(tr.plan1);
  Planes r{};
  // The first gather of a step takes the columns up to the first cache line of the rows, when
  // they all start at one place in their lines.
  const auto firstWidth = [g](Planes v, int64_t es, int64_t rowLength) {
    const int64_t lead = es == 1 && rowLength % kLine == 0 ? toLine(v.re) : 0;
    return std::min(lead == 0 ? g : lead, rowLength);
  };
  for (int64_t c = 0, width = firstWidth(in, esIn, n2); c < n2; c += width, width = std::min(g, n2 - c)) {
    // columns t2 = c .. c + width - 1
    const Ends ends = columnsOf(in, esIn, n2, n1, c, width, g, scale, direct1, a);
    if (runGathered(tr, tr.plan1, n1, n2, g, width, a, b, &r, ends, direct1 ? scale : 1.0) != 0) return 1;
    for (int64_t k1 = 0; k1 < n1; ++k1) tr.w.at(c * k1 * tr.rootStep, tr.leadRe + k1, tr.leadIm + k1);
    scatterTransposed(r, tr.leadRe, tr.leadIm, tr.columnRe, tr.columnIm, n1, c, width, g, mid, esMid);
  }
  const bool direct2 = esMid == 1 && readsInPlace(tr.plan2), put2 = esOut == 1 && writesInPlace(tr.plan2);
  for (int64_t c = 0, width = firstWidth(mid, esMid, n1); c < n1; c += width, width = std::min(g, n1 - c)) {
    // columns k1 = c .. c + width - 1
    Ends ends = columnsOf(mid, esMid, n1, n2, c, width, g, 1.0, direct2, a);
    if (put2) {
      ends.target = {out.re + c, out.im + c};
      ends.targetEs = n1;
    }
    if (runGathered(tr, tr.plan2, n2, n1, g, width, a, b, &r, ends) != 0) return 1;
    if (!put2) putColumns(r, n1, n2, c, width, g, out, esOut);
  }
  return 0;
}

int32_t transformVector(Transform &tr, Planes in, Planes out, int64_t es) {
  return tr.n1 > 0 ? transformSplit(tr, in, es, out, es, out, es) : transformWhole(tr, in, out, es);
}

// Copies n elements of planes from (stride fromEs) to planes to (stride toEs).
void copyPlanes(Planes from, int64_t fromEs, Planes to, int64_t toEs, int64_t n) {
  if (fromEs == 1 && toEs == 1) {
    std::memcpy(to.re, from.re, 8 * static_cast<size_t>(n));
    std::memcpy(to.im, from.im, 8 * static_cast<size_t>(n));
    return;
  }
  for (int64_t t = 0; t < n; ++t) {
    to.re[t * toEs] = from.re[t * fromEs];
    to.im[t * toEs] = from.im[t * fromEs];
  }
}

// The split of a long length: the largest divisor n1 <= sqrt(N) with both sides at least
// kSplitMin; n1 = 0 when there is none or the length is short.
void chooseSplit(int64_t N, int64_t *n1, int64_t *n2) {
  *n1 = *n2 = 0;
  if (N < kSplitFrom) return;
  for (int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(N))); d >= kSplitMin; --d)
    if (N % d == 0) {
      *n1 = d;
      *n2 = N / d;
      return;
    }
}

// Doubles of the split's buffer for a length split n1 x n2, from any position (see prepare).
int64_t splitBufferSize(int64_t n1, int64_t n2) {
  const int64_t g = gatherOf(n1, n2);
  return 4 * g * std::max(n1, n2) + 2 * n1 * (g + 1) + kLine;
}

// Sets tr up for transforms of length n whose root is W^rootStep of the table tr.w: the split
// with its buffer at the start of space (room doubles) when it fits, the passes, and the chirp's
// scratch at the end of space when it fits in chirpRoom.
void prepare(Transform &tr, int64_t n, int64_t rootStep, double *space, int64_t room, int64_t chirpRoom) {
  tr.N = n;
  tr.rootStep = rootStep;
  chooseSplit(n, &tr.n1, &tr.n2);
  tr.gather = gatherOf(tr.n1, tr.n2);
  tr.wide = hasWideRegisters();
  const int64_t plane = tr.gather * std::max(tr.n1, tr.n2);
  const int64_t bufferSize = splitBufferSize(tr.n1, tr.n2);
  if (tr.n1 > 0 && bufferSize <= room) {
    tr.buffer = space + toLine(space);
    tr.columnRe = tr.buffer + 4 * plane;
    tr.columnIm = tr.columnRe + tr.n1 * tr.gather;
    tr.leadRe = tr.columnIm + tr.n1 * tr.gather;
    tr.leadIm = tr.leadRe + tr.n1;
    for (int64_t k1 = 0; k1 < tr.n1; ++k1)
      for (int64_t v = 0; v < tr.gather; ++v)
        tr.w.at(v * k1 * rootStep, tr.columnRe + k1 * tr.gather + v, tr.columnIm + k1 * tr.gather + v);
    space += bufferSize;
    room -= bufferSize;
    tr.plan1 = makePlan(tr.n1, false, kBatchPair);
    tr.plan2 = makePlan(tr.n2, false, kBatchPair);
  } else {
    tr.n1 = tr.n2 = 0;
  }
  tr.whole = makePlan(n, true);
  const int64_t largest = tr.n1 > 0 ? std::max(tr.plan1.largest, tr.plan2.largest) : tr.whole.largest;
  tr.chirp = Chirp{};
  if (largest > 0 && chirpScratch(largest) <= std::min(room, chirpRoom)) {
    tr.chirp.room = chirpScratch(largest);
    tr.chirp.scratch = space + room - tr.chirp.room;
    room -= tr.chirp.room;
  }
  // The butterflies' twiddles are tabled when they have room (else made on the way).
  const auto table = [&](Plan &plan, int64_t length, int64_t step) {
    const int64_t size = twiddleTableSize(plan, length);
    if (size > room) return;
    tabulate(plan, length, tr.w, step, space);
    space += size;
    room -= size;
  };
  if (tr.n1 > 0) {
    table(tr.plan1, tr.n1, rootStep * tr.n2);
    table(tr.plan2, tr.n2, rootStep * tr.n1);
  } else {
    table(tr.whole, n, rootStep);
  }
}

// A real vector x of even length N is transformed as the complex vector z_t = x_2t + i*x_(2t+1)
// of length M = N/2 (tr set up for M): with Z its transform, the transforms of the even and odd
// elements are E_k = (Z_k + conj(Z_(M-k)))/2 and O_k = (Z_k - conj(Z_(M-k)))/(2i), and
// X_k, X_(k+M) = E_k +- W^k O_k (halved for the inverse, whose Z is scaled by 1/M, not 1/N).
// combineHalves makes X in out (stride es) from Z in z (stride zs); they do not overlap.
void combineHalves(const Transform &tr, Planes z, int64_t zs, Planes out, int64_t es) {
  const int64_t M = tr.N;
  const double half = tr.inverse ? 0.25 : 0.5;
  for (int64_t k = 0; k < M; ++k) {
    const int64_t mk = k == 0 ? 0 : M - k;
    const double ar = z.re[k * zs], ai = z.im[k * zs], br = z.re[mk * zs], bi = -z.im[mk * zs];
    const double er = (ar + br) * half, ei = (ai + bi) * half;
    const double orr = (ai - bi) * half, oi = (br - ar) * half;
    double c = 1, sn = 0;
    tr.w.at(k, &c, &sn);
    const double tr0 = c * orr - sn * oi, ti0 = c * oi + sn * orr;
    out.re[k * es] = er + tr0;
    out.im[k * es] = ei + ti0;
    out.re[(k + M) * es] = er - tr0;
    out.im[(k + M) * es] = ei - ti0;
  }
}

// The real vector x (stride es; destroyed) into out: z is gathered into out's first halves and
// transformed into x's halves.
int32_t transformLoneReal(Transform &tr, double *x, Planes out, int64_t es) {
  const int64_t M = tr.N;
  for (int64_t k = 0; k < M; ++k) {
    out.re[k * es] = x[2 * k * es];
    out.im[k * es] = x[(2 * k + 1) * es];
  }
  const Planes z{x, x + M * es};
  if (transformVector(tr, {out.re, out.im}, z, es) != 0) return 1;
  combineHalves(tr, z, es, out, es);
  return 0;
}

// The same in place: x's real plane xr (stride es) becomes the real part of its transform and
// its free imaginary plane xi the imaginary part. z is gathered into xi's halves, transformed by
// way of xr's halves into the contiguous scratch S (M complex), and combined from there.
int32_t transformLoneRealInPlace(Transform &tr, double *xr, double *xi, int64_t es, Planes S) {
  const int64_t M = tr.N;
  const Planes z{xi, xi + M * es}, other{xr, xr + M * es};
  for (int64_t k = 0; k < M; ++k) {
    z.re[k * es] = xr[2 * k * es];
    z.im[k * es] = xr[(2 * k + 1) * es];
  }
  if (tr.n1 > 0) {
    if (transformSplit(tr, z, es, other, es, S, 1) != 0) return 1;
  } else {
    if (transformWhole(tr, z, other, es) != 0) return 1;
    copyPlanes(other, es, S, 1, M);
  }
  combineHalves(tr, S, 1, {xr, xi}, es);
  return 0;
}

// A complex vector x (stride es) transformed in place: the first step of a split from x into
// the contiguous scratch S (N complex), the second from S back into x; without a split the
// passes run on a contiguous copy in S with S2 as their second buffer, and the result is copied
// back.
int32_t transformInPlace(Transform &tr, Planes x, int64_t es, Planes S, Planes S2) {
  if (tr.n1 > 0) {
    if (transformSplit(tr, x, es, S, 1, S, 1) != 0) return 1;
    copyPlanes(S, 1, x, es, tr.N);
    return 0;
  }
  copyPlanes(x, es, S, 1, tr.N);
  if (transformWhole(tr, S, S2, 1) != 0) return 1;
  copyPlanes(S2, 1, x, es, tr.N);
  return 0;
}

// Separates the transform Z of the pair a + i b (held in the a positions of out) into the
// transforms of a and b.
void separatePair(double *aRe, double *aIm, double *bRe, double *bIm, int64_t n, int64_t s) {
  const double z0r = aRe[0], z0i = aIm[0];
  aRe[0] = z0r;
  aIm[0] = 0;
  bRe[0] = z0i;
  bIm[0] = 0;
  for (int64_t j = 1; j <= n / 2; ++j) {
    const double p = aRe[j * s], q = aIm[j * s];
    const double u = aRe[(n - j) * s], v = aIm[(n - j) * s];
    const double xar = (p + u) / 2, xai = (q - v) / 2;
    const double xbr = (q + v) / 2, xbi = (u - p) / 2;
    // The conjugates first: at j = n/2 both are one element, which must keep +0 as its
    // imaginary part.
    aRe[(n - j) * s] = xar;
    aIm[(n - j) * s] = -xai;
    bRe[(n - j) * s] = xbr;
    bIm[(n - j) * s] = -xbi;
    aRe[j * s] = xar;
    aIm[j * s] = xai;
    bRe[j * s] = xbr;
    bIm[j * s] = xbi;
  }
}

// The same from Z held in the contiguous planes z into the planes of a and b (stride s).
void separatePairInto(Planes z, double *aRe, double *aIm, double *bRe, double *bIm, int64_t n, int64_t s) {
  aRe[0] = z.re[0];
  aIm[0] = 0;
  bRe[0] = z.im[0];
  bIm[0] = 0;
  for (int64_t j = 1; j <= n / 2; ++j) {
    const double p = z.re[j], q = z.im[j], u = z.re[n - j], v = z.im[n - j];
    const double xar = (p + u) / 2, xai = (q - v) / 2;
    const double xbr = (q + v) / 2, xbi = (u - p) / 2;
    aRe[(n - j) * s] = xar; // the conjugates first, as in separatePair
    aIm[(n - j) * s] = -xai;
    bRe[(n - j) * s] = xbr;
    bIm[(n - j) * s] = -xbi;
    aRe[j * s] = xar;
    aIm[j * s] = xai;
    bRe[j * s] = xbr;
    bIm[j * s] = xbi;
  }
}

// Two real vectors a and b (real planes ra, rb at stride es; their imaginary planes ia, ib free)
// transformed in place: z = a + i*b by way of the imaginary planes into S, then separated.
int32_t transformPairInPlace(Transform &tr, double *ra, double *rb, double *ia, double *ib, int64_t es, Planes S) {
  const Planes z{ra, rb}, other{ia, ib};
  if (tr.n1 > 0) {
    if (transformSplit(tr, z, es, other, es, S, 1) != 0) return 1;
  } else {
    if (transformWhole(tr, z, other, es) != 0) return 1;
    copyPlanes(other, es, S, 1, tr.N);
  }
  separatePairInto(S, ra, ia, rb, ib, tr.N, es);
  return 0;
}

// ---- The radix-2 transform fft ---------------------------------------------------------------

// out[k] = scale x[rev(k)] with rev the reversal of log2(N) bits (zero where rev(k) >= len, or
// for the imaginary part of a real x). Long vectors go tile by tile: with k made of a high
// field, a middle one and a low one of kTileBits bits each side, rev(k) swaps and reverses the
// outer fields, so a tile of fixed middle field reads and writes a few cache lines per row.
constexpr int kTileBits = 5;

int64_t reverseBits(int64_t v, int bits) {
  int64_t r = 0;
  for (int i = 0; i < bits; ++i, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

void bitReversedCopy(const double *xRe, const double *xIm, int64_t len, int64_t stride,
                     double *outRe, double *outIm, int64_t N, int64_t outStride, double scale) {
  auto put = [&](int64_t k, int64_t r) {
    const bool inside = r < len;
    outRe[k * outStride] = inside ? scale * xRe[r * stride] : 0;
    outIm[k * outStride] = inside && xIm ? scale * xIm[r * stride] : 0;
  };
  int bits = 0;
  while ((int64_t{1} << bits) < N) ++bits;
  if (bits < 2 * kTileBits + 1) {
    for (int64_t k = 0; k < N; ++k) put(k, reverseBits(k, bits));
    return;
  }
  constexpr int64_t kTile = int64_t{1} << kTileBits;
  int64_t reversed[kTile];
  for (int64_t i = 0; i < kTile; ++i) reversed[i] = reverseBits(i, kTileBits);
  const int midBits = bits - 2 * kTileBits, highShift = bits - kTileBits;
  for (int64_t mid = 0; mid < (int64_t{1} << midBits); ++mid) {
    const int64_t rmid = reverseBits(mid, midBits) << kTileBits, kmid = mid << kTileBits;
    for (int64_t hi = 0; hi < kTile; ++hi)
      for (int64_t lo = 0; lo < kTile; ++lo)
        put((hi << highShift) | kmid | lo, (reversed[lo] << highShift) | rmid | reversed[hi]);
  }
}

// Points of the radix-2 stages that run chunk by chunk.
constexpr int64_t kChunk = 4096;

// One radix-2 stage of length L over the blocks from element `from` to `to` (multiples of L).
// The twiddle of index j is 1 multiplied j times by w; the values of a run of consecutive j are
// made first, then applied block by block, which keeps the access local.
void butterflies(double *outRe, double *outIm, int64_t outStride, int64_t from, int64_t to,
                 int64_t L, int32_t inverse) {
  constexpr int64_t kRun = 64;
  double twRe[kRun], twIm[kRun];
  const int64_t half = L / 2;
  const double wr = std::cos(kTwoPi / static_cast<double>(L));
  const double wi = inverse ? std::sin(kTwoPi / static_cast<double>(L))
                            : -std::sin(kTwoPi / static_cast<double>(L));
  double tr = 1, ti = 0;
  for (int64_t j0 = 0; j0 < half; j0 += kRun) {
    const int64_t run = std::min(kRun, half - j0);
    for (int64_t j = 0; j < run; ++j) {
      twRe[j] = tr;
      twIm[j] = ti;
      const double nr = tr * wr - ti * wi;
      ti = tr * wi + ti * wr;
      tr = nr;
    }
    for (int64_t block = from; block < to; block += L) {
      for (int64_t j = 0; j < run; ++j) {
        const int64_t a = (block + j0 + j) * outStride, b = a + half * outStride;
        const double br = outRe[b], bi = outIm[b];
        const double t1 = twRe[j] * br - twIm[j] * bi;
        const double t2 = twRe[j] * bi + twIm[j] * br;
        const double ar = outRe[a], ai = outIm[a];
        outRe[b] = ar - t1;
        outIm[b] = ai - t2;
        outRe[a] = ar + t1;
        outIm[a] = ai + t2;
      }
    }
  }
}

// Doubles of work the split levels of a length have always been given beyond 2N (24 bytes per
// factor of 3); a work area of fewer than 2N plus these is refused.
int64_t levelUnitsOf(int32_t N) {
  const double levelBytes = N > 1 ? 24 * std::log(static_cast<double>(N)) / std::log(3.0) : 0;
  return static_cast<int64_t>(std::ceil(levelBytes / 8));
}

} // namespace

void fft(const double *xRe, const double *xIm, int64_t len, int64_t stride, double *outRe,
         double *outIm, int64_t N, int64_t outStride, int32_t inverse) {
  assert(N > 0 && (N & (N - 1)) == 0); // a power of two
  const double scale = inverse ? 1.0 / static_cast<double>(N) : 1.0;
  // 1. Bit-reversed copy.
  bitReversedCopy(xRe, xIm, len, stride, outRe, outIm, N, outStride, scale);
  // 2. Butterflies, stage by stage. The stages up to kChunk points run chunk by chunk while the
  // chunk is in cache, the longer ones over the whole vector; each butterfly sees the same
  // operands and twiddle either way, so the order changes no result.
  const int64_t chunk = std::min(N, kChunk);
  for (int64_t first = 0; first < N; first += chunk)
    for (int64_t L = 2; L <= chunk; L <<= 1)
      butterflies(outRe, outIm, outStride, first, first + chunk, L, inverse);
  for (int64_t L = 2 * chunk; L <= N; L <<= 1)
    butterflies(outRe, outIm, outStride, 0, N, L, inverse);
}

int32_t DftDecim(double *xRe, double *xIm, int32_t N, int64_t stride, int32_t count, int64_t dist,
                 double *outRe, double *outIm, int32_t inverse, double *work, int64_t workLen,
                 KRNContext *ctx) {
  if (N < 1) return 0;
  const int64_t levelUnits = levelUnitsOf(N);
  if (workLen < 2 * int64_t{N} + levelUnits) return 2;

  const bool real = xIm == nullptr, inPlace = outRe == xRe;
  const bool lone = real && count % 2 == 1; // the last real vector, alone
  assert(!lone || N % 2 == 0);
  const int32_t vectors = real ? count / 2 : count;
  if (real) dist *= 2;
  // The work area: the root tables of N, the scratch of an in-place transform, then the split's
  // buffer, the twiddle tables and the chirp's scratch (at the end) when they have room.
  Transform tr{};
  tr.inverse = inverse;
  tr.sg = inverse ? 1.0 : -1.0;
  tr.ctx = ctx;
  tr.w = buildRoots(work, N, inverse);
  double *space = work + rootTablesSize(N);
  int64_t room = workLen - rootTablesSize(N);
  Planes S{}, S2{};
  if (inPlace) {
    if (room < InPlaceScratch(N)) return 2;
    S = {space, space + N};
    S2 = {space + 2 * int64_t{N}, space + 3 * int64_t{N}};
    space += InPlaceScratch(N);
    room -= InPlaceScratch(N);
  }
  const int64_t chirpRoom = workLen - 2 * int64_t{N} - levelUnits;
  if (vectors > 0) prepare(tr, N, 1, space, room, chirpRoom);
  for (int32_t v = 0; v < vectors; ++v) {
    const int64_t a = v * dist;
    int32_t rc = 0;
    if (real) {
      const int64_t b = a + dist / 2;
      if (inPlace) {
        rc = transformPairInPlace(tr, xRe + a, xRe + b, outIm + a, outIm + b, stride, S);
      } else {
        rc = transformVector(tr, {xRe + a, xRe + b}, {outRe + a, outIm + a}, stride);
        if (rc == 0) separatePair(outRe + a, outIm + a, outRe + b, outIm + b, N, stride);
      }
    } else {
      rc = inPlace ? transformInPlace(tr, {xRe + a, xIm + a}, stride, S, S2)
                   : transformVector(tr, {xRe + a, xIm + a}, {outRe + a, outIm + a}, stride);
    }
    if (rc != 0) return 1;
  }
  if (!lone) return 0;
  prepare(tr, N / 2, 2, space, room, chirpRoom);
  const int64_t a = vectors * dist;
  return inPlace ? transformLoneRealInPlace(tr, xRe + a, outIm + a, stride, S)
                 : transformLoneReal(tr, xRe + a, {outRe + a, outIm + a}, stride);
}

int64_t InPlaceScratch(int32_t N) { return 4 * int64_t{N}; }

bool DftInPlaceFits(int32_t N, int64_t workLen) {
  return workLen >= 2 * int64_t{N} + levelUnitsOf(N) && workLen - rootTablesSize(N) >= InPlaceScratch(N);
}

bool DftKeepsInput(int32_t N, int64_t workLen) {
  int64_t n1 = 0, n2 = 0;
  chooseSplit(N, &n1, &n2);
  return n1 > 0 && workLen >= 2 * int64_t{N} + levelUnitsOf(N) &&
         splitBufferSize(n1, n2) <= workLen - rootTablesSize(N);
}
