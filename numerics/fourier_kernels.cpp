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
//
// A large factor p (a prime length, or a power of two times a prime) would make its direct
// combination cost O(M p). When the work area has room after the level stack, each of its
// length-p transforms is computed instead as a convolution with a chirp (Bluestein's method)
// through power-of-two transforms of length L >= 2p - 1, in O(M log p); the chirp and its
// transform are made once per factor and kept at the end of the work area. Without that room
// the direct combination runs as before.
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

// A long combination polls the user's cancel now and then: after about this many operations.
constexpr int64_t kPollWork = int64_t{1} << 24;

// Factors from this size on are combined by chirp convolution when the work area allows.
constexpr int64_t kChirpFactorMin = 128;

// The chirp convolution's scratch for a factor p, at the end of the work area: the chirp
// w_k = e^(-+pi i k^2 / p) (p cosines, p sines), the transform of its conjugate wrapped into L
// points (L re, L im, in bit-reversed order), the convolution buffer (L re, L im) and the
// radix-2 twiddles of every stage (L cosines, L sines).
struct Chirp {
  double *scratch = nullptr;  // null: no room, every factor is combined directly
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

struct Transform {
  Planes in, out;     // the vector's input (scratch) and output planes
  int32_t inverse;
  double *cosines;    // table of W^t, t < tableLength
  double *sines;
  int64_t tableLength; // the M whose powers the table holds (0: none yet)
  Chirp chirp;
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
  const double pi = kTwoPi / 2, sign = inverse ? 1 : -1;
  // The longest stage's twiddles; each shorter stage takes every other one of the next, which
  // are the same numbers as computed directly (2 pi 2j / 2h differs from 2 pi j / h by exact
  // doublings only).
  double *lastCos = ch.twCos + L / 2 - 1, *lastSin = ch.twSin + L / 2 - 1;
  for (int64_t j = 0; j < L / 2; ++j) {
    const double angle = kTwoPi * static_cast<double>(j) / static_cast<double>(L);
    lastCos[j] = std::cos(angle);
    lastSin[j] = std::sin(angle);
  }
  for (int64_t half = L / 4; half >= 1; half /= 2)
    for (int64_t j = 0; j < half; ++j) {
      ch.twCos[half - 1 + j] = ch.twCos[2 * half - 1 + 2 * j];
      ch.twSin[half - 1 + j] = ch.twSin[2 * half - 1 + 2 * j];
    }
  // k^2 mod 2p exactly, so that the angle keeps its precision for large k.
  for (int64_t k = 0; k < p; ++k) {
    const int64_t square = (k * k) % (2 * p);
    const double angle = pi * static_cast<double>(square) / static_cast<double>(p);
    ch.wRe[k] = std::cos(angle);
    ch.wIm[k] = sign * std::sin(angle);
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

// The combination of a split level by chirp convolution: for each residue r < M/p, the p values
// z_k = W^(rk) Y_k[r] are transformed with length p (W^(M/p) being the p-th root of unity), since
// W^((r + q M/p) k) = W^(rk) W_p^(qk); X[r + q M/p] = Z_q.
int32_t combineByChirp(Transform &tr, const Level &lv, int32_t depth) {
  const int64_t m = lv.length, p = lv.parts, sub = m / p, s = lv.stride;
  if (sub > 1) buildTable(tr, m); // the twiddles W^(rk) of the residues r > 0
  Chirp &ch = tr.chirp;
  prepareChirp(ch, p, tr.inverse);
  const Planes to = destination(tr, depth), from = destination(tr, depth + 1);
  const int64_t L = ch.length;
  const double scale = tr.inverse ? 1.0 / (static_cast<double>(L) * static_cast<double>(p))
                                  : 1.0 / static_cast<double>(L);
  int64_t log2L = 0, work = 0;
  while ((int64_t{1} << log2L) < L) ++log2L;
  for (int64_t r = 0; r < sub; ++r) {
    int64_t power = 0;
    for (int64_t k = 0; k < p; ++k) {
      const int64_t at = lv.first + (r * p + k) * s;
      double zr = from.re[at], zi = from.im[at];
      if (power != 0) {
        const double wr = tr.cosines[power], wi = tr.sines[power];
        const double nr = wr * zr - wi * zi;
        zi = wr * zi + wi * zr;
        zr = nr;
      }
      power += r;
      if (power >= m) power -= m;
      ch.bufRe[k] = zr * ch.wRe[k] - zi * ch.wIm[k];
      ch.bufIm[k] = zr * ch.wIm[k] + zi * ch.wRe[k];
    }
    std::fill(ch.bufRe + p, ch.bufRe + L, 0.0);
    std::fill(ch.bufIm + p, ch.bufIm + L, 0.0);
    forwardToBitReversed(ch.bufRe, ch.bufIm, L, ch.twCos, ch.twSin);
    for (int64_t j = 0; j < L; ++j) {
      const double ar = ch.bufRe[j], ai = ch.bufIm[j];
      ch.bufRe[j] = ar * ch.fRe[j] - ai * ch.fIm[j];
      ch.bufIm[j] = ar * ch.fIm[j] + ai * ch.fRe[j];
    }
    inverseFromBitReversed(ch.bufRe, ch.bufIm, L, ch.twCos, ch.twSin);
    for (int64_t q = 0; q < p; ++q) {
      const double cr = ch.bufRe[q], ci = ch.bufIm[q];
      const int64_t at = lv.first + (r + q * sub) * s;
      to.re[at] = (cr * ch.wRe[q] - ci * ch.wIm[q]) * scale;
      to.im[at] = (cr * ch.wIm[q] + ci * ch.wRe[q]) * scale;
    }
    work += 4 * L * (1 + log2L);
    if (work >= kPollWork) {
      work = 0;
      if (tr.ctx && KRN_CheckAbort(tr.ctx)) return 1;
    }
  }
  return 0;
}

// Combines the transformed sub-vectors of a split level at depth: X[j] = sum over k of
// W^(jk mod M) Y_k[j mod (M/p)], summed in the order of k. Four outputs are summed side by side,
// each in its own accumulator, which changes no result. Returns 1 when the user cancelled
// during a long combination.
int32_t combine(Transform &tr, const Level &lv, int32_t depth) {
  const int64_t m = lv.length, p = lv.parts, sub = m / p, s = lv.stride;
  if (p >= kChirpFactorMin && tr.chirp.scratch != nullptr && chirpScratch(p) <= tr.chirp.room)
    return combineByChirp(tr, lv, depth);
  buildTable(tr, m);
  const Planes to = destination(tr, depth), from = destination(tr, depth + 1);
  constexpr int kLanes = 4;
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

} // namespace

void fft(const double *xRe, const double *xIm, int64_t len, int64_t stride, double *outRe,
         double *outIm, int64_t N, int64_t outStride, int32_t inverse) {
  assert(isPowerOfTwo(N));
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
  if (workLen < 2 * int64_t{N}) return 2;
  const double levelBytes = N > 1 ? 24 * std::log(static_cast<double>(N)) / std::log(3.0) : 0;
  const int64_t spareBytes = 8 * (workLen - 2 * int64_t{N});
  if (levelBytes > static_cast<double>(spareBytes)) return 2;
  Level *levels = reinterpret_cast<Level *>(work + 2 * int64_t{N});
  // The levels in use (one per split) and the largest factor; what is left after them may
  // hold the chirp of that factor.
  int64_t splits = 0, largest = 0;
  for (int64_t m = N; !isLeaf(m); m /= splitFactor(m)) {
    ++splits;
    largest = std::max(largest, splitFactor(m));
  }
  const int64_t chirpRoom = workLen - 2 * int64_t{N} - 3 * splits;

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
  if (largest >= kChirpFactorMin && chirpScratch(largest) <= chirpRoom) {
    tr.chirp.room = chirpScratch(largest);
    tr.chirp.scratch = work + workLen - tr.chirp.room;
  }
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
