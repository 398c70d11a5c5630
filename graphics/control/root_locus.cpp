// Root-locus tracing: the roots of den + k num as k runs from 0 to infinity, followed through
// the blend P_t = (1 - t) A + (t / |B[0]|) B of the model's polynomials (A the one of larger
// degree n, the denominator when the degrees are equal; B of degree m, aligned on the constant
// term) for t from 0 to 1. The steps of t are refined where the roots move too far, the roots of
// each step are matched to the branches of the previous one, and the branches are written as
// the data of a root-locus record.
//
// Output array (capacity slots): while tracing, branch b owns the S slots from out[b S] (a count,
// then its x from out[b S + 1] and its y from out[b S + H + 1], at most H points); the top
// 26 n + 21 slots hold the blend, the last points, the matching's scratch, the roots of up to 10
// pending parameter values and the stack of parameter intervals. At the end the branches are
// compacted to [count, x..., y...] each, followed by -1.
//
// The halvings of t stop ten levels below the coarse step, at a gain of about 25600 / |B[0]|,
// where branches on their way to infinity may still be inside the window (twenty poles need a
// gain of 1e20 to leave it). Those branches are run out past that point: the blend is taken at
// t = 1 - u with u itself (which t near 1 cannot hold) halving, finer where the roots jump, until
// each of them has left the window.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/graphics.h"
#include "numerics/numerics.h"

namespace {

constexpr int32_t kLevels = 10;
constexpr double kCoarseStep = 0.02;
constexpr double kNoCost = 1e9;
constexpr double kUnmatched = 1e30;
constexpr int32_t kSearchSteps = 10000;
constexpr int32_t kRunOutSteps = 1024; // root searches past the finest halving
constexpr double kSmallestWeight = 1e-280; // the least u of the run-out, far from underflow

inline double distance(double x0, double y0, double x1, double y1) { return std::fabs(x0 - x1) + std::fabs(y0 - y1); }

// A root and a last point in opposite half planes are never paired.
inline bool admissible(double rootIm, double lastIm) {
  return !(rootIm != 0 && lastIm != 0 && (rootIm > 0) != (lastIm > 0));
}

// Coefficients of wa A + wb B (n + 1), B aligned on the constant term.
void blend(const double *A, int32_t n, const double *B, int32_t m, double wa, double wb, double *P) {
  for (int32_t k = 0; k <= n; ++k) P[k] = wa * A[k] + (k >= n - m ? wb * B[k - (n - m)] : 0);
}

// Coefficients of P_t (n + 1).
void InterpolPoly(const double *A, int32_t n, const double *B, int32_t m, double t, double *P) {
  blend(A, n, B, m, 1 - t, t == 0 ? 0 : t / std::fabs(B[0]), P);
}

// Whether a complete assignment keeps conjugate pairs together: the conjugate of a complex root
// on a complex branch must go to the branch that ends at the conjugate of that branch's end.
bool conjugatesTogether(const double *lastX, const double *lastY, const double *re, const double *im, int32_t k,
                        const int32_t *assign) {
  for (int32_t j = 0; j < k; ++j) {
    const int32_t b = assign[j];
    if (im[j] == 0 || lastY[b] == 0) continue;
    for (int32_t l = 0; l < k; ++l) {
      if (l == j || re[l] != re[j] || im[l] != -im[j]) continue;
      const int32_t c = assign[l];
      if (lastX[c] != lastX[b] || lastY[c] != -lastY[b]) return false;
    }
  }
  return true;
}

// Gives each of the k new roots a branch (map[j], -1 for none) among the n last points: a greedy
// start, then a bounded exhaustive search for a smaller total distance that keeps conjugate
// pairs together. work: 2n integers; partial: k doubles. The total; *maxDist the largest
// distance of a pair in which the root or the last point is complex.
double MapRootsToLocus(const double *lastX, const double *lastY, int32_t n, const double *re, const double *im,
                       int32_t k, int32_t *map, int32_t *work, double *partial, double *maxDist) {
  double unused = 0;
  if (maxDist == nullptr) maxDist = &unused;
  *maxDist = 0;
  if (k <= 0) return 0;
  bool nan = false;
  for (int32_t i = 0; i < n; ++i) nan = nan || std::isnan(lastX[i]) || std::isnan(lastY[i]);
  for (int32_t j = 0; j < k; ++j) nan = nan || std::isnan(re[j]) || std::isnan(im[j]);
  if (nan) { // nothing can be compared: root j goes to branch j
    for (int32_t j = 0; j < k; ++j) map[j] = j < n ? j : -1;
    *maxDist = NAN;
    return NAN;
  }
  {
    int32_t *used = work, *choice = work + n;
    // Greedy start: the closest admissible free pair, k times.
    std::fill_n(used, n, 0);
    std::fill_n(map, k, -1);
    double best = 0;
    for (int32_t pass = 0; pass < k; ++pass) {
      int32_t bj = -1, bi = -1;
      double bd = 0;
      for (int32_t j = 0; j < k; ++j) {
        if (map[j] >= 0) continue;
        for (int32_t i = 0; i < n; ++i) {
          if (used[i] || !admissible(im[j], lastY[i])) continue;
          const double d = distance(re[j], im[j], lastX[i], lastY[i]);
          if (bj < 0 || d < bd) bj = j, bi = i, bd = d;
        }
      }
      if (bj < 0) {
        best += kUnmatched;
        continue;
      }
      map[bj] = bi;
      used[bi] = 1;
      best += bd;
    }
    // Depth-first search over complete assignments, roots in order, branches in increasing index.
    std::fill_n(used, n, 0);
    int32_t depth = 0, steps = 0;
    choice[0] = -1;
    while (depth >= 0 && steps < kSearchSteps) {
      if (choice[depth] >= 0) used[choice[depth]] = 0;
      const double base = depth > 0 ? partial[depth - 1] : 0;
      int32_t i = choice[depth] + 1;
      double total = 0;
      for (; i < n; ++i) {
        if (used[i] || !admissible(im[depth], lastY[i])) continue;
        ++steps;
        total = base + distance(re[depth], im[depth], lastX[i], lastY[i]);
        if (total <= best) break;
      }
      if (i >= n) {
        choice[depth--] = -1;
        continue;
      }
      choice[depth] = i;
      used[i] = 1;
      partial[depth] = total;
      if (depth == k - 1) {
        if (total < best && conjugatesTogether(lastX, lastY, re, im, k, choice)) {
          best = total;
          std::copy_n(choice, k, map);
        }
      } else {
        choice[++depth] = -1;
      }
    }
    for (int32_t j = 0; j < k; ++j) {
      const int32_t b = map[j];
      if (b < 0 || (im[j] == 0 && lastY[b] == 0)) continue;
      *maxDist = std::max(*maxDist, distance(re[j], im[j], lastX[b], lastY[b]));
    }
    return best;
  }
}

// The d roots of p (d + 1 coefficients, p[0] nonzero, changed in place) into re, im, sought
// as those of p(s + c) with c the centroid of the roots (shifted) and of s^d p(1/s)
// (reversed); false when the search fails. Conjugate pairs stay exact conjugates and real roots
// exactly real through both changes of variable.
bool findRoots(double *p, int32_t d, bool shifted, bool reversed, double *re, double *im) {
  double c = 0;
  if (shifted) {
    c = -p[1] / (d * p[0]);
    for (int32_t k = 0; k < d; ++k)
      for (int32_t j = 1; j <= d - k; ++j) p[j] += c * p[j - 1];
  }
  if (reversed) {
    if (p[d] == 0) return false; // a root at 0 has no reciprocal
    std::reverse(p, p + d + 1);
  }
  if (RootsReal(p, d, re, im) == kRootsFailed) return false;
  for (int32_t i = 0; i < d; ++i) {
    if (reversed) { // 1 / (a + ib), without squaring a or b
      const double a = re[i], b = im[i];
      if (std::fabs(a) >= std::fabs(b)) {
        const double r = b / a, den = a + b * r;
        re[i] = 1 / den;
        im[i] = -r / den;
      } else {
        const double r = a / b, den = a * r + b;
        re[i] = r / den;
        im[i] = -1 / den;
      }
    }
    re[i] += c;
    if (im[i] == 0) im[i] = 0; // no negative zero
    if (!std::isfinite(re[i]) || !std::isfinite(im[i])) return false;
  }
  return true;
}

// The tracer's state: the branches in out and the scratch at its top.
struct Locus {
  double *out;
  int32_t n, m, S, H;
  const double *A, *B;
  double xmin, xmax, ymin, ymax, dxTol, dyTol, big, tol;
  double *P, *lastX, *lastY, *partial, *rootsRe, *rootsIm, *L, *U;
  int32_t *assign, *work;
  int64_t budget;

  double &count(int32_t b) { return out[int64_t{b} * S]; }
  double &x(int32_t b, int32_t i) { return out[int64_t{b} * S + 1 + i]; }
  double &y(int32_t b, int32_t i) { return out[int64_t{b} * S + H + 1 + i]; }
  int32_t points(int32_t b) { return static_cast<int32_t>(count(b)); }

  // Roots of P_t (t < 1) or of B (t = 1) for stack level lv; their number. Roots that cannot be
  // found (a vanishing leading coefficient, a failed search) are NaN.
  int32_t roots(int32_t lv) {
    const double t = U[lv];
    if (t >= 1) return solve(lv, m, [&] { std::copy_n(B, m + 1, P); });
    return solve(lv, n, [&] { InterpolPoly(A, n, B, m, t, P); });
  }

  // The roots of the polynomial of degree deg that fill writes into P, into the slot of level lv;
  // deg. The root search fails now and then on a blend that is plain sailing (a multiple pole
  // under a small gain): the same roots are then sought as those of the polynomial moved to
  // its centroid, of the reversed one (their reciprocals) and of both, which fail elsewhere.
  template <typename Fill>
  int32_t solve(int32_t lv, int32_t deg, Fill fill) {
    double *re = rootsRe + int64_t{lv} * n, *im = rootsIm + int64_t{lv} * n;
    std::fill_n(re, deg, NAN);
    std::fill_n(im, deg, NAN);
    for (int32_t form = 0; form < 4; ++form) {
      fill();
      int32_t lead = 0;
      while (lead < deg && P[lead] == 0) ++lead;
      const int32_t found = deg - lead;
      if (found <= 0) return deg;
      if (findRoots(P + lead, found, (form & 1) != 0, (form & 2) != 0, re, im)) return deg;
      std::fill_n(re, deg, NAN);
      std::fill_n(im, deg, NAN);
    }
    return deg;
  }

  double match(int32_t lv, int32_t k, double *maxDist) {
    for (int32_t b = 0; b < n; ++b) {
      lastX[b] = x(b, points(b) - 1);
      lastY[b] = y(b, points(b) - 1);
    }
    return MapRootsToLocus(lastX, lastY, n, rootsRe + int64_t{lv} * n, rootsIm + int64_t{lv} * n, k, assign, work,
                           partial, maxDist);
  }

  // A branch at t = 1 without a zero that still ends inside the window.
  bool strandedInside(int32_t k) {
    for (int32_t b = 0; b < n; ++b) {
      bool matched = false;
      for (int32_t j = 0; j < k; ++j) matched = matched || assign[j] == b;
      const double px = lastX[b], py = lastY[b];
      if (!matched && px > xmin && px < xmax && py > ymin && py < ymax) return true;
    }
    return false;
  }

  void append(int32_t b, double px, double py) {
    const int32_t c = points(b);
    if (c >= H) {
      x(b, c - 1) = px;
      y(b, c - 1) = py;
      return;
    }
    x(b, c) = px;
    y(b, c) = py;
    count(b) = c + 1;
  }

  // The branch (other than b) that ends at (px, py), -1 when none.
  int32_t branchEndingAt(int32_t b, double px, double py) {
    for (int32_t o = 0; o < n; ++o)
      if (o != b && x(o, points(o) - 1) == px && y(o, points(o) - 1) == py) return o;
    return -1;
  }

  // Adds the k roots of level lv to their branches. A root that could not be found is left out:
  // its branch keeps its last point, so that the next roots are matched to where it was and the
  // line goes on across the step, without a gap.
  void store(int32_t lv, int32_t k) {
    const double *re = rootsRe + int64_t{lv} * n, *im = rootsIm + int64_t{lv} * n;
    for (int32_t j = 0; j < k; ++j) {
      const int32_t b = assign[j];
      if (b < 0 || std::isnan(re[j]) || std::isnan(im[j])) continue;
      const int32_t c = points(b);
      const double px = re[j], py = im[j];
      const double xc = x(b, c - 1), yc = y(b, c - 1);
      const double xp = c > 1 ? x(b, c - 2) : xc, yp = c > 1 ? y(b, c - 2) : yc;
      if (c > 1 && py == 0 && yc == 0 && yp == 0) { // sliding along the real axis
        x(b, c - 1) = px;
        continue;
      }
      const bool outside = c > 1 && ((xp < xmin && xc < xmin && px < xmin) || (xp > xmax && xc > xmax && px > xmax) ||
                                     (yp < ymin && yc < ymin && py < ymin) || (yp > ymax && yc > ymax && py > ymax));
      if (c >= H - 1 || outside || (std::fabs(xc - px) < dxTol && std::fabs(yc - py) < dyTol)) {
        x(b, c - 1) = px;
        y(b, c - 1) = py;
        continue;
      }
      if (py == 0 && yc != 0 && std::fabs(xc - px) < big && std::fabs(yc) < big) {
        // Break-in: a conjugate pair arrives on the axis; both branches get the point below it.
        for (int32_t l = 0; l < k; ++l) {
          const int32_t o = assign[l];
          if (l == j || o < 0 || o == b || std::fabs(re[l] - px) <= 1e-9) continue;
          if (x(o, points(o) - 1) != xc || y(o, points(o) - 1) != -yc) continue;
          if (points(b) < H) append(b, xc, 0);
          if (points(o) < H) append(o, xc, 0);
          budget -= 4;
          break;
        }
      } else if (py != 0 && yc == 0 && std::fabs(xc - px) < big && std::fabs(py) < big) {
        // Breakaway: the branch leaves the axis at a right angle.
        for (int32_t l = 0; l < k; ++l) {
          const int32_t o = assign[l];
          if (l == j || o < 0 || re[l] != px || im[l] != -py) continue;
          if (std::fabs(lastX[o] - xc) <= 1e-9) continue;
          if (points(b) < H) append(b, px, 0);
          budget -= 4;
          break;
        }
      }
      append(b, px, py);
      budget -= 2;
    }
  }

  // Runs the branches that have no zero to end at out of the window past the finest halving:
  // the blend u A + ((1 - u) / |B[0]|) B, which is P_t at t = 1 - u, for u halving from u0 (a
  // quarter, an eighth .. of a halving where a complex root jumps more than tol), until no such
  // branch ends inside the window, u becomes too small, the roots are not numbers, or the budget
  // or kRunOutSteps root searches are spent. zeroLevel holds the roots of B; slot is free.
  void runOut(int32_t zeroLevel, int32_t slot, double u) {
    double step = 1; // log2 of the ratio of successive u
    for (int32_t left = kRunOutSteps; left > 0 && budget > 0; --left) {
      const double next = u * std::exp2(-step);
      if (!(next >= kSmallestWeight)) return;
      solve(slot, n, [&] { blend(A, n, B, m, next, (1 - next) / std::fabs(B[0]), P); });
      double maxDist = 0;
      if (std::isnan(match(slot, n, &maxDist))) return;
      if (maxDist > tol && step > 1.0 / 1024) {
        step /= 2;
        continue;
      }
      store(slot, n);
      u = next;
      step = std::fmin(1, 2 * step);
      match(zeroLevel, m, nullptr);
      if (!strandedInside(m)) return;
    }
  }

  // The branches one after another as [count, x..., y...], then -1; the slots used.
  int32_t compact() {
    int64_t at = 0;
    for (int32_t b = 0; b < n; ++b) {
      const int32_t c = points(b);
      const int64_t from = int64_t{b} * S;
      out[at] = c;
      std::memmove(out + at + 1, out + from + 1, sizeof(double) * c);
      std::memmove(out + at + 1 + c, out + from + H + 1, sizeof(double) * c);
      at += 1 + 2 * int64_t{c};
    }
    out[at] = -1;
    return static_cast<int32_t>(at + 1);
  }
};

int32_t endMark(double *out, int32_t capacity) {
  if (capacity < 1) return 0;
  out[0] = -1;
  return 1;
}

} // namespace

int32_t ZRRootLocus(const double *den, int32_t degDen, const double *num, int32_t degNum, double tol, double xmin,
                    double xmax, double ymin, double ymax, double *out, int32_t capacity, int32_t maxPoints) {
  const bool numLarger = degNum > degDen;
  const double *A = numLarger ? num : den, *B = numLarger ? den : num;
  const int32_t n = numLarger ? degNum : degDen, m = numLarger ? degDen : degNum;
  if (n <= 0) return endMark(out, capacity); // no root moves
  const int64_t scratch = 26 * int64_t{n} + 21;
  const int64_t S = (capacity - scratch) / n, H = (S - 1) / 2;
  if (S <= 4) return endMark(out, capacity);

  Locus lc{};
  lc.out = out;
  lc.n = n;
  lc.m = m;
  lc.S = static_cast<int32_t>(S);
  lc.H = static_cast<int32_t>(H);
  lc.A = A;
  lc.B = B;
  lc.xmin = xmin;
  lc.xmax = xmax;
  lc.ymin = ymin;
  lc.ymax = ymax;
  lc.dxTol = 0.0002 * (xmax - xmin);
  lc.dyTol = 0.0002 * (ymax - ymin);
  lc.big = 100 * tol;
  lc.tol = tol;
  double *top = out + capacity;
  lc.P = top -= n + 1;
  lc.lastY = top -= n;
  lc.lastX = top -= n;
  lc.partial = top -= n;
  lc.assign = reinterpret_cast<int32_t *>(top -= n);
  lc.work = reinterpret_cast<int32_t *>(top -= n); // 2n integers in n slots
  lc.rootsIm = top -= kLevels * int64_t{n};
  lc.rootsRe = top -= kLevels * int64_t{n};
  lc.U = top -= kLevels;
  lc.L = top -= kLevels;
  lc.budget = int64_t{maxPoints} - 6 * int64_t{n} - 1;

  // The poles (t = 0) start the branches.
  lc.U[0] = 0;
  lc.roots(0);
  for (int32_t b = 0; b < n; ++b) {
    lc.count(b) = 1;
    lc.x(b, 0) = lc.rootsRe[b];
    lc.y(b, 0) = lc.rootsIm[b];
  }
  // A numerator of zeros: the gain moves nothing, the poles are all there is.
  if (B[0] == 0) return lc.compact();

  lc.L[0] = 0;
  lc.U[0] = kCoarseStep;
  double previousCost = kNoCost;
  int32_t level = 0;
  bool needRoots = true;
  while (lc.U[0] <= 1 && lc.budget > 0) {
    const int32_t k = needRoots ? lc.roots(level) : (lc.U[level] >= 1 ? m : n);
    double maxDist = 0;
    double cost = lc.match(level, k, &maxDist);
    double threshold = 100 * previousCost;
    if (lc.U[level] >= 1 && lc.strandedInside(k)) {
      cost = maxDist = kNoCost;
      threshold = 1e11;
    }
    if (level < kLevels - 1 && maxDist > tol && cost < threshold) {
      previousCost = cost;
      lc.L[level + 1] = lc.L[level];
      lc.U[level + 1] = (lc.L[level] + lc.U[level]) / 2;
      ++level;
      needRoots = true;
      continue;
    }
    int32_t stored = level;
    int32_t storedCount = k;
    if (cost >= threshold && level > 0) { // the finer step does not help: keep the coarser one
      stored = level - 1;
      storedCount = lc.U[stored] >= 1 ? m : n;
      cost = lc.match(stored, storedCount, nullptr);
    }
    if (lc.U[stored] >= 1 && lc.L[stored] < 1 && lc.strandedInside(storedCount)) {
      lc.runOut(stored, stored == 0 ? 1 : 0, 1 - lc.L[stored]);
      lc.match(stored, storedCount, nullptr);
    }
    lc.store(stored, storedCount);
    previousCost = cost;
    if (lc.U[stored] >= 1) break;
    if (stored == 0) {
      lc.L[0] = lc.U[0];
      lc.U[0] = lc.U[0] + kCoarseStep > 0.995 ? 1 : lc.U[0] + kCoarseStep;
      previousCost = kNoCost;
      level = 0;
      needRoots = true;
    } else {
      level = stored - 1;
      lc.L[level] = lc.U[stored];
      needRoots = false;
    }
  }
  return lc.compact();
}
