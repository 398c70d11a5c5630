// An independent reckoning of a loop's stability margins, in long double, for the margin kernels'
// tests: the loop L = num/den is evaluated on a dense grid of the stability boundary, each change
// of sign of Im L and of |L| - 1 is bisected, and the stable interval of gain factors around 1 is
// bounded by the nearest critical gains -1/L on each side (the closed loop den + k num has a root
// on the boundary exactly there). The closed loop's roots (Aberth's iteration) tell whether it is
// stable at a given gain. The grid is fine enough for the resonances of the test loops (damping
// 0.002 at least, poles of size 0.2 .. 3), not for arbitrary ones.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace margintruth {

using LD = long double;
using CLD = std::complex<LD>;

struct Loop {
  std::vector<double> num, den; // highest power first
  bool discrete;
};

struct Truth {
  LD lower = -INFINITY, upper = INFINITY, wLower = NAN, wUpper = NAN;
  LD pm = 10, wpm = 0; // pm 10: no gain crossover
};

inline CLD polyAt(const std::vector<double> &p, CLD x) {
  CLD v = 0;
  for (const double c : p) v = v * x + static_cast<LD>(c);
  return v;
}

constexpr LD kPiL = 3.141592653589793238462643383279502884L;

// L at the boundary angle theta in (0, pi): z = e^(i theta), or s = i tan(theta/2).
inline CLD loopAt(const Loop &loop, LD theta) {
  const CLD x = loop.discrete ? std::polar(1.0L, theta) : CLD(0, std::tan(theta / 2));
  return polyAt(loop.num, x) / polyAt(loop.den, x);
}

// The frequency of an angle: itself (discrete), tan(theta/2) (continuous).
inline LD frequencyOf(const Loop &loop, LD theta) { return loop.discrete ? theta : std::tan(theta / 2); }

// L at the ends of the boundary: z = 1 or s = 0 (end 0), z = -1 or s = inf (end 1).
inline LD loopAtEnd(const Loop &loop, int end) {
  if (loop.discrete) return std::real(polyAt(loop.num, end ? -1.0L : 1.0L) / polyAt(loop.den, end ? -1.0L : 1.0L));
  if (end == 0) return static_cast<LD>(loop.num.back()) / loop.den.back();
  return loop.num.size() == loop.den.size() ? static_cast<LD>(loop.num[0]) / loop.den[0] : 0.0L;
}

template <typename F> LD bisectAngle(LD lo, LD hi, F negative) {
  const bool atHi = negative(hi);
  for (int k = 0; k < 90; ++k) {
    const LD mid = (lo + hi) / 2;
    if (negative(mid) == atHi) hi = mid;
    else lo = mid;
  }
  return (lo + hi) / 2;
}

inline void critical(Truth &t, LD gain, LD w) {
  if (gain > 1 && gain < t.upper) {
    t.upper = gain;
    t.wUpper = w;
  }
  if (gain < 1 && gain > t.lower) {
    t.lower = gain;
    t.wLower = w;
  }
}

inline Truth truthOf(const Loop &loop, int32_t grid = 100000) {
  Truth t;
  critical(t, -1 / loopAtEnd(loop, 0), 0);
  critical(t, -1 / loopAtEnd(loop, 1), loop.discrete ? kPiL : static_cast<LD>(INFINITY));
  if (loop.discrete && loop.num.size() == loop.den.size() && loop.num[0] != 0)
    critical(t, -static_cast<LD>(loop.den[0]) / loop.num[0], NAN);
  const auto imNegative = [&](LD th) { return std::imag(loopAt(loop, th)) < 0; };
  const auto inside = [&](LD th) { return std::abs(loopAt(loop, th)) < 1; };
  LD prev = kPiL / grid / 1e6L; // just above the end
  CLD L = loopAt(loop, prev);
  bool prevNeg = std::imag(L) < 0, prevIn = std::abs(L) < 1;
  for (int32_t j = 1; j <= grid; ++j) {
    const LD th = j == grid ? kPiL * (1 - 1e-12L) : kPiL * j / grid;
    L = loopAt(loop, th);
    const bool neg = std::imag(L) < 0, in = std::abs(L) < 1;
    if (neg != prevNeg) {
      const LD c = bisectAngle(prev, th, imNegative);
      critical(t, -1 / std::real(loopAt(loop, c)), frequencyOf(loop, c));
    }
    if (in != prevIn) {
      const LD c = bisectAngle(prev, th, inside);
      const CLD Lc = loopAt(loop, c);
      const LD phi = std::fabs(std::atan2(-std::imag(Lc), -std::real(Lc)));
      if (phi < t.pm) {
        t.pm = phi;
        t.wpm = frequencyOf(loop, c);
      }
    }
    prev = th;
    prevNeg = neg;
    prevIn = in;
  }
  return t;
}

// The roots of p (highest first, leading zeros dropped) by Aberth's iteration.
inline std::vector<CLD> rootsOf(std::vector<LD> p) {
  while (!p.empty() && p[0] == 0) p.erase(p.begin());
  const int32_t n = static_cast<int32_t>(p.size()) - 1;
  std::vector<CLD> z(n > 0 ? n : 0);
  if (n <= 0) return z;
  LD radius = 0;
  for (int32_t k = 1; k <= n; ++k) radius = std::fmax(radius, std::pow(std::fabs(p[k] / p[0]), 1.0L / k));
  for (int32_t k = 0; k < n; ++k) z[k] = std::polar(radius, 2 * kPiL * k / n + 0.4L);
  for (int32_t iteration = 0; iteration < 500; ++iteration) {
    LD change = 0;
    for (int32_t k = 0; k < n; ++k) {
      CLD v = 0, d = 0;
      for (const LD c : p) {
        d = d * z[k] + v;
        v = v * z[k] + c;
      }
      if (v == CLD(0)) continue;
      const CLD w = v / d;
      CLD s = 0;
      for (int32_t j = 0; j < n; ++j)
        if (j != k) s += 1.0L / (z[k] - z[j]);
      const CLD step = w / (1.0L - w * s);
      z[k] -= step;
      change = std::fmax(change, std::abs(step) / std::fmax(std::abs(z[k]), 1e-300L));
    }
    if (change < 1e-30L) break;
  }
  return z;
}

// The largest real part (continuous) or modulus less 1 (discrete) of the roots of den + k num:
// negative when the closed loop with the gain k is stable.
inline LD instability(const Loop &loop, LD k) {
  std::vector<LD> q(loop.den.begin(), loop.den.end());
  const size_t shift = loop.den.size() - loop.num.size();
  for (size_t j = 0; j < loop.num.size(); ++j) q[shift + j] += k * loop.num[j];
  LD worst = -INFINITY;
  for (const CLD &r : rootsOf(q)) worst = std::fmax(worst, loop.discrete ? std::abs(r) - 1 : std::real(r));
  return worst;
}

} // namespace margintruth
