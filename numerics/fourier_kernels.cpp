// Fourier transform kernels: the radix-2 transform `fft` and the mixed-length transform
// `DftDecim`, which splits a length by its factors (decimation in time), transforms the
// power-of-two parts with `fft` and combines the others directly.
//
// Owns no memory: DftDecim works in its caller's work area, the twiddle table (N cosines, then
// N sines) followed by a stack of level records. Levels alternate their destination between
// the output planes (even depths) and the input planes (odd depths); every leaf of one vector
// lies at the same depth, so when that depth is odd the input is copied to the output first and
// the leaves read the copy. Twiddle factors are powers of e^(-+2 pi i / M) made by repeated
// multiplication, never fused.
#include "numerics/fourier.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "runtime/try_catch.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

bool isPowerOfTwo(int64_t m) { return m > 0 && (m & (m - 1)) == 0; }

// The factor by which a length that is not a power of two is split.
int64_t splitFactor(int64_t m) {
  if (m % 3 == 0) return 3;
  if (m > 25) {
    if (m % 5 == 0) return 5;
    for (int64_t k = 1;; ++k) {
      if (m % (6 * k + 1) == 0) return 6 * k + 1;
      const int64_t b = 6 * k + 5;
      if (b * b >= m) break;
      if (m % b == 0) return b;
    }
  }
  int64_t odd = m;
  while (odd % 2 == 0) odd /= 2;
  return odd;
}

bool isLeaf(int64_t m) { return m == 1 || isPowerOfTwo(m); }

// One pair of planes; element t at re[t * stride], im[t * stride] from a common first offset.
struct Planes {
  double *re;
  double *im;
};

// A level of the split, 24 bytes: its elements are first + t * stride (t < length); sub-vector
// k starts at first + k * dist and steps by parts * stride.
struct Level {
  int32_t first;
  int32_t length;
  int32_t parts;
  int32_t stride;
  int32_t dist;
  int32_t done;
};
static_assert(sizeof(Level) == 24, "a level record is 24 bytes");

struct Transform {
  Planes in, out;     // the vector's input (scratch) and output planes
  int32_t inverse;
  double *cosines;    // table of W^t, t < tableLength
  double *sines;
  int64_t tableLength; // the M whose powers the table holds (0: none yet)
  KRNContext *ctx;
};

Planes destination(const Transform &tr, int32_t depth) { return depth % 2 == 0 ? tr.out : tr.in; }

// Leaf of length m at depth: a copy or a radix-2 transform from the other planes.
void transformLeaf(const Transform &tr, int64_t first, int64_t m, int64_t stride, int32_t depth) {
  const Planes to = destination(tr, depth), from = destination(tr, depth + 1);
  if (m == 1) {
    to.re[first] = from.re[first];
    to.im[first] = from.im[first];
    return;
  }
  fft(from.re + first, from.im + first, m, stride, to.re + first, to.im + first, m, stride,
      tr.inverse);
}

// The powers W^t (t < m) of W = e^(-+2 pi i / m), by repeated multiplication.
void buildTable(Transform &tr, int64_t m) {
  if (tr.tableLength == m) return;
  const double c = std::cos(kTwoPi / static_cast<double>(m));
  const double s = tr.inverse ? std::sin(kTwoPi / static_cast<double>(m))
                              : -std::sin(kTwoPi / static_cast<double>(m));
  tr.cosines[0] = 1;
  tr.sines[0] = 0;
  for (int64_t t = 1; t < m; ++t) {
    const double pr = tr.cosines[t - 1], pi = tr.sines[t - 1];
    tr.cosines[t] = pr * c - pi * s;
    tr.sines[t] = pr * s + pi * c;
  }
  tr.tableLength = m;
}

// Combines the transformed sub-vectors of a split level at depth: X[j] = sum over k of
// W^(jk mod M) Y_k[j mod (M/p)], summed in the order of k. Four outputs are summed side by side,
// each in its own accumulator, which changes no result. Returns 1 when the user cancelled
// during a long combination.
int32_t combine(Transform &tr, const Level &lv, int32_t depth) {
  const int64_t m = lv.length, p = lv.parts, sub = m / p, s = lv.stride;
  buildTable(tr, m);
  const Planes to = destination(tr, depth), from = destination(tr, depth + 1);
  constexpr int kLanes = 4;
  // A prime length makes one combination quadratic: poll now and then inside it.
  constexpr int64_t kPollWork = int64_t{1} << 24;
  int64_t work = 0;
  for (int64_t j0 = 0; j0 < m; j0 += kLanes) {
    const int lanes = static_cast<int>(std::min<int64_t>(kLanes, m - j0));
    int64_t base[kLanes], step[kLanes], power[kLanes] = {0, 0, 0, 0};
    double accRe[kLanes] = {0, 0, 0, 0}, accIm[kLanes] = {0, 0, 0, 0};
    for (int l = 0; l < kLanes; ++l) {
      const int64_t j = l < lanes ? j0 + l : j0; // idle lanes repeat the first output
      base[l] = lv.first + (j % sub) * p * s;
      step[l] = j;
    }
    for (int64_t k = 0; k < p; ++k) {
      for (int l = 0; l < kLanes; ++l) {
        const double yr = from.re[base[l] + k * s], yi = from.im[base[l] + k * s];
        const double wr = tr.cosines[power[l]], wi = tr.sines[power[l]];
        accRe[l] += wr * yr - wi * yi;
        accIm[l] += wr * yi + wi * yr;
        power[l] += step[l];
        if (power[l] >= m) power[l] -= m;
      }
    }
    for (int l = 0; l < lanes; ++l) {
      if (tr.inverse) {
        accRe[l] /= static_cast<double>(p);
        accIm[l] /= static_cast<double>(p);
      }
      to.re[lv.first + (j0 + l) * s] = accRe[l];
      to.im[lv.first + (j0 + l) * s] = accIm[l];
    }
    work += kLanes * p;
    if (work >= kPollWork) {
      work = 0;
      if (tr.ctx && KRN_CheckAbort(tr.ctx)) return 1;
    }
  }
  return 0;
}

// Transforms one vector of length n from tr.in into tr.out. levels has room for every split.
int32_t transformVector(Transform &tr, int64_t n, int64_t stride, Level *levels) {
  int32_t leafDepth = 0;
  for (int64_t m = n; !isLeaf(m); m /= splitFactor(m)) ++leafDepth;
  if (leafDepth % 2 == 1) {
    for (int64_t t = 0; t < n; ++t) {
      tr.out.re[t * stride] = tr.in.re[t * stride];
      tr.out.im[t * stride] = tr.in.im[t * stride];
    }
  }
  if (leafDepth == 0) {
    transformLeaf(tr, 0, n, stride, 0);
    return 0;
  }
  auto split = [](int64_t first, int64_t m, int64_t s) {
    const int64_t p = splitFactor(m);
    return Level{static_cast<int32_t>(first), static_cast<int32_t>(m), static_cast<int32_t>(p),
                 static_cast<int32_t>(s), static_cast<int32_t>(s), 0};
  };
  int32_t sp = 0;
  levels[sp++] = split(0, n, stride);
  while (sp > 0) {
    Level &lv = levels[sp - 1];
    if (lv.done < lv.parts) {
      const int64_t first = lv.first + int64_t{lv.done} * lv.dist;
      const int64_t m = lv.length / lv.parts, s = int64_t{lv.parts} * lv.stride;
      if (isLeaf(m)) {
        transformLeaf(tr, first, m, s, sp);
        ++lv.done;
      } else {
        levels[sp++] = split(first, m, s);
      }
      continue;
    }
    if (combine(tr, lv, sp - 1) != 0) return 1;
    if (tr.ctx && KRN_CheckAbort(tr.ctx)) return 1;
    if (--sp > 0) ++levels[sp - 1].done;
  }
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

} // namespace

void fft(const double *xRe, const double *xIm, int64_t len, int64_t stride, double *outRe,
         double *outIm, int64_t N, int64_t outStride, int32_t inverse) {
  assert(isPowerOfTwo(N));
  const double scale = inverse ? 1.0 / static_cast<double>(N) : 1.0;
  // 1. Bit-reversed copy, r running through the reversals of k.
  int64_t r = 0;
  for (int64_t k = 0; k < N; ++k) {
    const bool inside = r < len;
    outRe[k * outStride] = inside ? scale * xRe[r * stride] : 0;
    outIm[k * outStride] = inside && xIm ? scale * xIm[r * stride] : 0;
    int64_t bit = N >> 1;
    while (bit > 0 && (r & bit)) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
  }
  // 2. Butterflies. The twiddle of index j is 1 multiplied j times by w; the values of a run of
  // consecutive j are made first, then applied block by block, which keeps the access local.
  constexpr int64_t kRun = 64;
  double twRe[kRun], twIm[kRun];
  for (int64_t L = 2; L <= N; L <<= 1) {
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
      for (int64_t block = 0; block < N; block += L) {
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
}

int32_t DftDecim(double *xRe, double *xIm, int32_t N, int64_t stride, int32_t count, int64_t dist,
                 double *outRe, double *outIm, int32_t inverse, double *work, int64_t workLen,
                 KRNContext *ctx) {
  if (N < 1) return 0;
  if (workLen < 2 * int64_t{N}) return 2;
  const double levelBytes = N > 1 ? 24 * std::log(static_cast<double>(N)) / std::log(3.0) : 0;
  const int64_t spareBytes = 8 * (workLen - 2 * int64_t{N});
  if (levelBytes > static_cast<double>(spareBytes)) return 2;
  Level *levels = reinterpret_cast<Level *>(work + 2 * int64_t{N});

  const bool pairs = xIm == nullptr;
  assert(!pairs || count % 2 == 0);
  if (pairs) {
    count /= 2;
    dist *= 2;
  }
  Transform tr{};
  tr.inverse = inverse;
  tr.cosines = work;
  tr.sines = work + N;
  tr.ctx = ctx;
  for (int32_t v = 0; v < count; ++v) {
    const int64_t a = v * dist;
    if (pairs) {
      const int64_t b = a + dist / 2;
      tr.in = {xRe + a, xRe + b};
      tr.out = {outRe + a, outIm + a};
      if (transformVector(tr, N, stride, levels) != 0) return 1;
      separatePair(outRe + a, outIm + a, outRe + b, outIm + b, N, stride);
    } else {
      tr.in = {xRe + a, xIm + a};
      tr.out = {outRe + a, outIm + a};
      if (transformVector(tr, N, stride, levels) != 0) return 1;
    }
  }
  return 0;
}
