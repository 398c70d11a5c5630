// Root-locus tracing: the roots of den + k num as k runs from 0 to infinity, written as the
// data of a root-locus record. A is the polynomial of larger degree n (the denominator when the
// degrees are equal), B the other, of degree m, aligned on the constant term; the branches run
// from the roots of A to those of B, the n - m others to infinity.
//
// The tracing is free of the system's scale and place. The polynomials are written in
// z = (s - c) / R, c at the window's centre on a grid of R / 1024 and R the power of two just
// above its half size (the shift in double-double, so that roots near c keep their digits, the
// scaling exact), each divided by a power of two to a largest coefficient near 1; the window
// and the tolerances follow. Where that basis spreads the roots (of a high degree, around the
// origin and seen off their centre or at another scale), the polynomials are searched about the
// origin, scaled to their roots' geometric mean, and the roots moved into z: of the two, the
// basis whose starts and ends lie the nearer the roots (by Newton steps on the given
// polynomials, in double-double) is kept.
// The roots followed are those of A^ + kappa B^, on log2 kappa:
// - Roots at s = 0: a trailing zero coefficient is a root at the origin, exactly; the starts
//   and the ends are those roots and the roots of the polynomial without them, and the roots
//   that A and B have in common stay at the origin at every gain (branches of one point).
// - The start: a gain at which every root lies within tol / 2 of its start (or, within half the
//   window, no nearer than at a gain 256 times larger: the noise of a multiple root), found by
//   a fall of log2 kappa by 8, 16, 32, .. and halvings back. Starts within a pixel of each
//   other (a multiple root, found only to eps^(1/q)) start together at their mean.
// - The meetings: the gains at which branches meet, the roots of A'B - AB' (where the gain
//   -A/B is stationary) at which the gain is real and positive, found once; with equal degrees
//   and leading coefficients of opposite sign, the gain at which the leading coefficient of
//   A^ + kappa B^ vanishes and a root passes through infinity.
// - The steps: each step's roots are matched to the branches' last points (a greedy start, then
//   a bounded search for a smaller total that keeps conjugate pairs together). A step ends at
//   the next gain where branches meet, if it comes first. A step halves while a matched move
//   that could have passed through the window (one not shorter than its distance from it) is
//   longer than tol, down to 2^-10, and below that, to 2^-40, while each halving shortens the
//   move (near a point where branches meet the roots move as a root of the gain, unlike
//   rounding noise); it doubles again after, up to 4. Moves along the real axis count only in a
//   step that ends where branches meet: elsewhere a real root stays on the axis, and branches
//   that slide along it keep one line; where a pair leaves or reaches the axis, the point where
//   the branches meet, a real root of A'B - AB', is put on the axis. A real root that has a
//   real pole or zero between its place before and after a step across the gain where a root
//   passes through infinity went round through infinity: the step halves until it leaves the
//   window on both sides, and the branch gets a gap (a point that is not a number).
// - The end: every branch has reached its zero (within tol) or has passed the circle beyond
//   which it only moves away (farther than the window's corners and than every pole and zero
//   by (n + m)/(n - m)), and the gain has grown 2^16 times more; the branches end at the zeros.
//   A branch that has not yet come into view has not left it.
// The work is bounded, whatever the degree: d^3 for a root search of degree d, k^2 n / 4 for a
// matching, at most 2^29 in all (and 20000 searches); a search polls the cancel (every 16th
// below degree 64). When the work is spent the branches are written as far as they go.
//
// Output array (capacity slots): while tracing, branch b owns the S slots from out[b S] (a count,
// then its x from out[b S + 1] and its y from out[b S + H + 1], at most H points); the top of
// the array holds the polynomials, the last points, the matching's scratch, the roots of the
// step and of B, the gains where branches meet, and the companion matrix when it fits. At the
// end the branches are compacted to [count, x..., y...] each, in s, followed by -1. Nothing is
// allocated.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/control/control_plots.h"
#include "graphics/graphics.h"
#include "numerics/numerics.h"
#include "runtime/try_catch.h"

namespace {

constexpr double kUnmatched = 1e30;
constexpr int32_t kSearchSteps = 10000;
constexpr int32_t kMaxSolves = 20000; // root searches of one locus
// The work of one locus: d^3 for a root search of degree d (the eigenvalues of its companion
// matrix), k^2 n / 4 for a matching of k roots to n branches; about a second of a
// desktop machine, whatever the degree.
constexpr int64_t kMaxWork = int64_t{1} << 29;
constexpr int32_t kPollSolves = 16; // root searches between two polls of the cancel
constexpr int32_t kPollAlways = 64; // a search of this degree or more polls the cancel
constexpr double kLeastLog = -1000, kMostLog = 1000; // the range of log2 kappa
constexpr double kNegligible = 0x1p-104; // a leading coefficient's share that makes its root far
constexpr double kFarAway = 0x1p200;     // where such a root is put, in z
constexpr double kLongestStep = 4, kShortestStep = 1.0 / 1024; // steps of log2 kappa
// The shortest step near a point where branches meet: there the roots move as a root of the
// gain (the square root at a double point, the cube root at a triple one).
constexpr double kShortestBend = 0x1p-40;

inline double distance(double x0, double y0, double x1, double y1) { return std::fabs(x0 - x1) + std::fabs(y0 - y1); }

// A root and a last point in opposite half planes are never paired.
inline bool admissible(double rootIm, double lastIm) {
  return !(rootIm != 0 && lastIm != 0 && (rootIm > 0) != (lastIm > 0));
}

// Coefficients of wa A + wb B (n + 1), B aligned on the constant term.
void blend(const double *A, int32_t n, const double *B, int32_t m, double wa, double wb, double *P) {
  for (int32_t k = 0; k <= n; ++k) P[k] = wa * A[k] + (k >= n - m ? wb * B[k - (n - m)] : 0);
}

// Double-double sums and products (error-free transformations; Dekker's split, no fused
// multiply-add), enough for a shift of the variable that keeps the digits of values that cancel.
struct Twin {
  double hi, lo;
};
Twin twoSum(double a, double b) {
  const double s = a + b, bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
void split(double a, double *hi, double *lo) {
  if (!(std::fabs(a) < 1e290)) { // the split would overflow; the product's error is then lost
    *hi = a;
    *lo = 0;
    return;
  }
  const double c = 134217729.0 * a; // 2^27 + 1
  *hi = c - (c - a);
  *lo = a - *hi;
}
Twin twoProduct(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  split(a, &ah, &al);
  split(b, &bh, &bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
Twin add(Twin a, Twin b) {
  const Twin s = twoSum(a.hi, b.hi);
  return twoSum(s.hi, s.lo + a.lo + b.lo);
}
Twin times(Twin a, double c) {
  const Twin p = twoProduct(a.hi, c);
  return twoSum(p.hi, p.lo + a.lo * c);
}

// The d + 1 coefficients of p(c + R z), R = 2^e, divided by the power of two that brings the
// largest near 1, into q (q may be p). t: d + 1 scratch pairs. The shift is exact to about 32
// digits; the scaling is exact but for what underflows, which is negligible beside the largest.
void normalise(const double *p, int32_t d, double c, int32_t e, double *q, Twin *t) {
  for (int32_t k = 0; k <= d; ++k) t[k] = {p[k], 0};
  if (c != 0)
    for (int32_t i = 0; i < d; ++i)
      for (int32_t j = 1; j <= d - i; ++j) t[j] = add(t[j], times(t[j - 1], c));
  // The power of z of coefficient k is d - k; its exponent after scaling.
  int64_t most = INT64_MIN;
  for (int32_t k = 0; k <= d; ++k)
    if (t[k].hi != 0 && std::isfinite(t[k].hi)) most = std::max(most, int64_t{std::ilogb(t[k].hi)} + int64_t{d - k} * e);
  for (int32_t k = 0; k <= d; ++k) {
    const int64_t shift = int64_t{d - k} * e - (most == INT64_MIN ? 0 : most);
    const int32_t by = static_cast<int32_t>(std::clamp<int64_t>(shift, -4000, 4000));
    q[k] = std::ldexp(t[k].hi, by) + std::ldexp(t[k].lo, by);
  }
}

// Complex double-double values, for the residuals of roots.
struct TwinPoint {
  Twin re, im;
};
Twin product(Twin a, Twin b) {
  const Twin p = twoProduct(a.hi, b.hi);
  return twoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
Twin negated(Twin a) { return {-a.hi, -a.lo}; }
TwinPoint product(TwinPoint a, TwinPoint b) {
  return {add(product(a.re, b.re), negated(product(a.im, b.im))), add(product(a.re, b.im), product(a.im, b.re))};
}
TwinPoint sum(TwinPoint a, TwinPoint b) { return {add(a.re, b.re), add(a.im, b.im)}; }

// The largest Newton step |p(s) / p'(s)|, in z, at the k points s = c + 2^e (re + i im) whose z
// lies near the window (within 4 of its centre), p of degree d as given (not moved, so that
// nothing is lost to cancelling terms), the values in double-double: about the points' distance
// from the roots of p, whatever the rounding of the coefficients they were found from. Horner's
// rule with the coefficients scaled to a largest near 1 and the values scaled down by powers of
// two where they grow large (the coefficients after them too), so that nothing overflows.
double newtonStep(const double *p, int32_t d, double c, int32_t e, const double *re, const double *im, int32_t k) {
  int32_t top = INT32_MIN;
  for (int32_t i = 0; i <= d; ++i)
    if (p[i] != 0 && std::isfinite(p[i])) top = std::max(top, std::ilogb(p[i]));
  if (top == INT32_MIN) return 0;
  double worst = 0;
  for (int32_t j = 0; j < k; ++j) {
    if (std::isnan(re[j]) || std::isnan(im[j])) return INFINITY; // not found
    if (!(std::fmax(std::fabs(re[j]), std::fabs(im[j])) <= 4)) continue;
    const TwinPoint s{twoSum(c, std::ldexp(re[j], e)), {std::ldexp(im[j], e), 0}};
    TwinPoint v{{0, 0}, {0, 0}}, dv{{0, 0}, {0, 0}};
    int32_t down = top; // the values are 2^down times those held
    for (int32_t i = 0; i <= d; ++i) {
      dv = sum(product(dv, s), v);
      v = sum(product(v, s), {{std::ldexp(p[i], -down), 0}, {0, 0}});
      if (std::fmax(std::fmax(std::fabs(v.re.hi), std::fabs(v.im.hi)),
                    std::fmax(std::fabs(dv.re.hi), std::fabs(dv.im.hi))) > 0x1p300) {
        for (Twin *w : {&v.re, &v.im, &dv.re, &dv.im}) *w = {std::ldexp(w->hi, -300), std::ldexp(w->lo, -300)};
        down += 300;
      }
    }
    const double value = std::hypot(v.re.hi, v.im.hi), slope = std::hypot(dv.re.hi, dv.im.hi);
    const double step = value == 0 ? 0 : std::ldexp(value / slope, -e);
    worst = std::fmax(worst, std::isnan(step) ? INFINITY : step);
  }
  return worst;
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

// The tracer's state: the branches in out and the scratch at its top, all in z.
struct Locus {
  double *out;
  int32_t n, m, S, H;
  const double *A, *B; // normalised, in z
  double xmin, xmax, ymin, ymax, dxTol, dyTol, big, tol, away = INFINITY;
  // The polynomials searched are in u, z = 2^zoom u + offset.
  double offset = 0;
  int32_t zoom = 0;
  double *P, *lastX, *lastY, *partial, *rootsRe, *rootsIm, *zerosRe, *zerosIm, *eigWork;
  int32_t *assign, *work;
  // log2 kappa where branches meet (ascending, meetCount of them), and where a root passes
  // through infinity (the leading coefficient of A^ + kappa B^ vanishes), NaN when none does.
  double *meets;
  int32_t meetCount = 0;
  double throughInfinity = NAN;
  bool acrossInfinity = false; // the roots being stored come from a step across that gain
  int64_t budget;
  int32_t solves = 0;
  int64_t effort = 0; // the work done, in the measure of kMaxWork
  KRNContext *ctx = nullptr;
  bool cancelled = false;

  double &count(int32_t b) { return out[int64_t{b} * S]; }
  double &x(int32_t b, int32_t i) { return out[int64_t{b} * S + 1 + i]; }
  double &y(int32_t b, int32_t i) { return out[int64_t{b} * S + H + 1 + i]; }
  int32_t points(int32_t b) { return static_cast<int32_t>(count(b)); }

  // Whether the tracing must stop: the root searches or the work are spent, or the user
  // cancelled (polled by the searches).
  bool spent() const { return solves >= kMaxSolves || effort >= kMaxWork || cancelled; }

  // The roots of A^ + kappa B^ (kappa = 2^lg) into rootsRe, rootsIm (n).
  void rootsAt(double lg) {
    const double kappa = std::exp2(lg), wa = 1 / (1 + kappa), wb = kappa / (1 + kappa);
    solve(rootsRe, rootsIm, n, [&] { blend(A, n, B, m, wa, wb, P); });
  }

  // The roots of the polynomial of degree deg that fill writes into P, into re, im. A vanishing
  // leading coefficient leaves its roots NaN (they lie at infinity). The eigenvalues of the
  // companion matrix first; when they are not numbers, the Laguerre search on the polynomial,
  // moved to its centroid, reversed (giving the reciprocals) and both, which fail elsewhere.
  template <typename Fill>
  void solve(double *re, double *im, int32_t deg, Fill fill) {
    ++solves;
    effort += int64_t{deg} * deg * deg;
    if (ctx && !cancelled && (deg >= kPollAlways || solves % kPollSolves == 0) && KRN_CheckAbort(ctx)) cancelled = true;
    std::fill_n(re, deg, NAN);
    std::fill_n(im, deg, NAN);
    fill();
    // Leading coefficients negligible beside the largest, as coefficients of the polynomial in z
    // (of the window's size), belong to roots far beyond the window, which a search would only
    // find at the others' expense: they are put there, on the real axis.
    int64_t top = INT64_MIN;
    for (int32_t k = 0; k <= deg; ++k)
      if (P[k] != 0 && std::isfinite(P[k])) top = std::max(top, std::ilogb(P[k]) - int64_t{zoom} * (deg - k));
    const auto size = [&](int32_t k) { // |P[k]| in z, over 2^top
      if (top == INT64_MIN) return std::fabs(P[k]);
      const int64_t by = std::clamp<int64_t>(-int64_t{zoom} * (deg - k) - top, -4000, 4000);
      return std::ldexp(std::fabs(P[k]), static_cast<int32_t>(by));
    };
    double largest = 0;
    for (int32_t k = 0; k <= deg; ++k) largest = std::fmax(largest, size(k));
    int32_t lead = 0;
    while (lead < deg && !(size(lead) > kNegligible * largest)) ++lead;
    for (int32_t i = 0; i < lead; ++i) re[deg - 1 - i] = kFarAway, im[deg - 1 - i] = 0;
    const int32_t found = deg - lead;
    if (found <= 0) return;
    if (eigWork && RootsEigReal(P + lead, found, re, im, eigWork) != kRootsFailed && finite(re, im, found)) {
      for (int32_t i = 0; i < found; ++i) {
        re[i] = std::ldexp(re[i], zoom) + offset;
        im[i] = std::ldexp(im[i], zoom);
        if (im[i] == 0) im[i] = 0; // no negative zero
      }
      return;
    }
    for (int32_t form = 0; form < 4; ++form) {
      fill();
      if (findRoots(P + lead, found, (form & 1) != 0, (form & 2) != 0, re, im)) {
        for (int32_t i = 0; i < found; ++i) re[i] = std::ldexp(re[i], zoom) + offset, im[i] = std::ldexp(im[i], zoom);
        return;
      }
      std::fill_n(re, deg, NAN);
      std::fill_n(im, deg, NAN);
    }
  }

  static bool finite(const double *re, const double *im, int32_t k) {
    for (int32_t i = 0; i < k; ++i)
      if (!std::isfinite(re[i]) || !std::isfinite(im[i])) return false;
    return true;
  }

  double match(const double *re, const double *im, int32_t k, double *maxDist) {
    for (int32_t b = 0; b < n; ++b) {
      lastX[b] = x(b, points(b) - 1);
      lastY[b] = y(b, points(b) - 1);
    }
    effort += int64_t{k} * k * n / 4;
    return MapRootsToLocus(lastX, lastY, n, re, im, k, assign, work, partial, maxDist);
  }

  // The largest distance of a matched pair, real ones included.
  double widest(const double *re, const double *im, int32_t k) {
    double d = 0;
    for (int32_t j = 0; j < k; ++j)
      if (assign[j] >= 0) d = std::fmax(d, distance(re[j], im[j], lastX[assign[j]], lastY[assign[j]]));
    return d;
  }

  // The largest move of a matched pair in which the root or the last point is complex (with
  // alongAxis, real ones too), leaving out moves shorter than their distance from the window: a
  // branch far out on its way to infinity does not hold back the steps of the others, while a
  // move that could have passed through the window (its path bends, unlike the chord between
  // its ends) counts. A real root that moves along the axis between two steps stayed there
  // unless branches met in between: then it may have left the axis and come back.
  double visibleMove(const double *re, const double *im, int32_t k, bool alongAxis) {
    double d = 0;
    for (int32_t j = 0; j < k; ++j) {
      const int32_t b = assign[j];
      if (b < 0 || (!alongAxis && im[j] == 0 && lastY[b] == 0)) continue;
      const double move = distance(re[j], im[j], lastX[b], lastY[b]);
      if (move > d && fromWindow(re[j], im[j], lastX[b], lastY[b]) < move) d = move;
    }
    return d;
  }

  // The distance (in the same measure as distance()) from the window to the line from p to q; 0
  // when the line meets it. The smaller of the distances of the ends and of the corners to the
  // line, when the line, clipped to each edge in turn, misses the window.
  double fromWindow(double px, double py, double qx, double qy) const {
    double t0 = 0, t1 = 1;
    const double dx = qx - px, dy = qy - py;
    const double d[4] = {-dx, dx, -dy, dy}, room[4] = {px - xmin, xmax - px, py - ymin, ymax - py};
    bool meets = true;
    for (int32_t e = 0; e < 4 && meets; ++e) {
      if (d[e] == 0) {
        meets = room[e] >= 0;
      } else if (d[e] < 0) {
        t0 = std::fmax(t0, room[e] / d[e]);
      } else {
        t1 = std::fmin(t1, room[e] / d[e]);
      }
    }
    if (meets && t0 <= t1) return 0;
    const auto outside = [&](double x0, double y0) {
      return std::fmax(0.0, std::fmax(xmin - x0, x0 - xmax)) + std::fmax(0.0, std::fmax(ymin - y0, y0 - ymax));
    };
    double best = std::fmin(outside(px, py), outside(qx, qy));
    const double len2 = dx * dx + dy * dy;
    for (const double cx : {xmin, xmax})
      for (const double cy : {ymin, ymax}) {
        const double t = len2 > 0 ? std::clamp(((cx - px) * dx + (cy - py) * dy) / len2, 0.0, 1.0) : 0;
        best = std::fmin(best, distance(cx, cy, px + t * dx, py + t * dy));
      }
    return best;
  }

  // The gains where branches meet: the roots of A^'B^ - A^B^' at which the gain -A^/B^ is real
  // and positive (the roots of a gain that is not real lie on no branch), and the gain at which
  // a root passes through infinity, when the degrees are equal and the leading coefficients
  // differ in sign. scratch: room slots, the companion matrix among them when it fits.
  void findMeetings(double *scratch, int64_t room) {
    if (n == m && A[0] != 0 && B[0] != 0 && -A[0] / B[0] > 0) throughInfinity = std::log2(-A[0] / B[0]);
    const int32_t d = n + m - 1;
    if (d < 1 || room < 3 * int64_t{d} + 1) return;
    double *D = scratch, *re = D + d + 1, *im = re + d;
    ctlplot::stationaryPolynomial(A, n, B, m, D);
    ++solves;
    effort += int64_t{d} * d * d;
    const int32_t found = ctlplot::polynomialRoots(D, d, re, im, im + d, room - (3 * int64_t{d} + 1));
    if (ctx && d >= kPollAlways && KRN_CheckAbort(ctx)) cancelled = true;
    for (int32_t i = 0; i < found; ++i) {
      const double gain = ctlplot::locusGain(A, n, B, m, re[i], im[i]);
      if (std::isnan(gain)) continue;
      const double lg = std::log2(gain);
      if (lg <= kLeastLog || lg >= kMostLog) continue;
      int32_t at = meetCount++;
      for (; at > 0 && meets[at - 1] > lg; --at) meets[at] = meets[at - 1];
      meets[at] = lg;
    }
    // One gain for the points that meet together (a conjugate pair, a multiple root).
    int32_t kept = 0;
    for (int32_t i = 0; i < meetCount; ++i)
      if (kept == 0 || meets[i] > meets[kept - 1] + kShortestBend) meets[kept++] = meets[i];
    meetCount = kept;
  }

  // The first gain above lg where branches meet (log2 kappa), infinity when none.
  double nextMeeting(double lg) const {
    for (int32_t i = 0; i < meetCount; ++i)
      if (meets[i] > lg) return meets[i];
    return INFINITY;
  }

  // Whether root j (matched) and its branch's last point are real with a real pole or zero
  // strictly between them: no root slides past one (the gain is 0 or infinite there), so after
  // a step across the gain where a root passes through infinity, the root went round the other
  // way, out at one end of the axis and in at the other.
  bool wrapsAround(const double *re, const double *im, int32_t j) {
    const int32_t b = assign[j];
    if (b < 0 || im[j] != 0 || lastY[b] != 0) return false;
    const double lo = std::fmin(re[j], lastX[b]), hi = std::fmax(re[j], lastX[b]);
    const auto between = [&](double px, double py) {
      return py == 0 && px > lo && px < hi && std::fabs(px) < kFarAway / 2;
    };
    for (int32_t i = 0; i < n; ++i)
      if (between(x(i, 0), y(i, 0))) return true;
    for (int32_t i = 0; i < m; ++i)
      if (between(zerosRe[i], zerosIm[i])) return true;
    return false;
  }

  // Whether a root that went round through infinity lands in the window, or left it from
  // there: the step is too long to show the axis out to the window's edges.
  bool wrapInView(const double *re, const double *im, int32_t k) {
    for (int32_t j = 0; j < k; ++j) {
      if (!wrapsAround(re, im, j)) continue;
      const double from = lastX[assign[j]], to = re[j];
      if ((from >= xmin && from <= xmax) || (to >= xmin && to <= xmax)) return true;
    }
    return false;
  }

  // Whether a branch without a root of the last matching (k roots) may still come into view:
  // it has not yet passed the circle beyond which every branch only moves away.
  bool unfinished(int32_t k) {
    for (int32_t b = 0; b < n; ++b) {
      bool matched = false;
      for (int32_t j = 0; j < k; ++j) matched = matched || assign[j] == b;
      if (!matched && !(std::hypot(lastX[b], lastY[b]) > away)) return true;
    }
    return false;
  }

  // The radius beyond which a branch that runs to infinity never comes back. With every pole
  // and zero within rho of the origin (the window's centre), a root w of A + kappa B moves as
  // dw/dkappa = 1 / (kappa F'(w)), F' = sum 1/(w - p_i) - sum 1/(w - z_j), so |w| grows with
  // kappa where Re(w F'(w)) > 0; with q = rho/|w| each term w/(w - p) has a real part between
  // 1/(1 + q) and 1/(1 - q), so Re(w F') > n/(1 + q) - m/(1 - q) > 0 once
  // |w| > rho (n + m)/(n - m). Beyond that and the window's corners a branch has left for good.
  // Roots at the far place of negligible leading coefficients do not count.
  void farCircle() {
    double rho = 0;
    const auto reach = [&](double px, double py) {
      const double r = std::hypot(px, py);
      if (r < kFarAway / 2) rho = std::fmax(rho, r);
    };
    for (int32_t b = 0; b < n; ++b) reach(x(b, 0), y(b, 0));
    for (int32_t j = 0; j < m; ++j) reach(zerosRe[j], zerosIm[j]);
    const double corner = std::hypot(std::fmax(std::fabs(xmin), std::fabs(xmax)),
                                     std::fmax(std::fabs(ymin), std::fabs(ymax)));
    away = n > m ? 1.001 * std::fmax(corner, rho * (n + m) / (n - m)) : INFINITY;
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

  // Adds the k roots re, im to their branches (assign). A root that could not be found is left
  // out: its branch keeps its last point, so that the next roots are matched to where it was and
  // the line goes on across the step, without a gap.
  void store(const double *re, const double *im, int32_t k) {
    for (int32_t j = 0; j < k; ++j) {
      const int32_t b = assign[j];
      if (b < 0 || std::isnan(re[j]) || std::isnan(im[j])) continue;
      const int32_t c = points(b);
      const double px = re[j], py = im[j];
      const double xc = x(b, c - 1), yc = y(b, c - 1);
      const double xp = c > 1 ? x(b, c - 2) : xc, yp = c > 1 ? y(b, c - 2) : yc;
      if (acrossInfinity && c + 2 <= H && wrapsAround(re, im, j)) { // through infinity: a gap, then the root
        append(b, NAN, NAN);
        append(b, px, py);
        budget -= 4;
        continue;
      }
      if (c > 1 && py == 0 && yc == 0 && yp == 0) { // sliding along the real axis
        x(b, c - 1) = px;
        continue;
      }
      const bool outside = c > 1 && ((xp < xmin && xc < xmin && px < xmin) || (xp > xmax && xc > xmax && px > xmax) ||
                                     (yp < ymin && yc < ymin && py < ymin) || (yp > ymax && yc > ymax && py > ymax));
      // The start (a pole or zero) stays where it is.
      if (c >= H - 1 || outside || (c > 1 && std::fabs(xc - px) < dxTol && std::fabs(yc - py) < dyTol)) {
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
          const double at = meetingPoint(xc, std::fmin(xc, px) - tol, std::fmax(xc, px) + tol);
          if (points(b) < H) append(b, at, 0);
          if (points(o) < H) append(o, at, 0);
          budget -= 4;
          break;
        }
      } else if (py != 0 && yc == 0 && std::fabs(xc - px) < big && std::fabs(py) < big) {
        // Breakaway: the branch leaves the axis where it met the other.
        for (int32_t l = 0; l < k; ++l) {
          const int32_t o = assign[l];
          if (l == j || o < 0 || re[l] != px || im[l] != -py) continue;
          if (std::fabs(lastX[o] - xc) <= 1e-9) continue;
          if (points(b) < H) append(b, meetingPoint(px, std::fmin(xc, px) - tol, std::fmax(xc, px) + tol), 0);
          budget -= 4;
          break;
        }
      }
      append(b, px, py);
      budget -= 2;
    }
  }

  // Where branches meet on the real axis near guess: a real root of A'B - AB', where the gain
  // -A/B is stationary, by Newton's method within [lo, hi] (linear convergence at a double root,
  // where three branches meet); guess when none is found there.
  double meetingPoint(double guess, double lo, double hi) const {
    const auto evaluate = [](const double *p, int32_t d, double at, double *v) { // p, p', p''
      v[0] = v[1] = v[2] = 0;
      for (int32_t k = 0; k <= d; ++k) {
        v[2] = v[2] * at + 2 * v[1];
        v[1] = v[1] * at + v[0];
        v[0] = v[0] * at + p[k];
      }
    };
    lo = std::ldexp(lo - offset, -zoom), hi = std::ldexp(hi - offset, -zoom);
    double at = std::ldexp(guess - offset, -zoom);
    for (int32_t it = 0; it < 64; ++it) {
      double a[3], b[3];
      evaluate(A, n, at, a);
      evaluate(B, m, at, b);
      const double d = a[1] * b[0] - a[0] * b[1], slope = a[2] * b[0] - a[0] * b[2];
      if (d == 0) return std::ldexp(at, zoom) + offset;
      const double next = at - d / slope;
      if (!(next >= lo && next <= hi)) return guess;
      if (std::fabs(next - at) <= 0x1p-44 * (hi - lo)) return std::ldexp(next, zoom) + offset;
      at = next;
    }
    return guess;
  }

  // Starts that are one multiple root start together at their mean (z is of the window's size),
  // and so do starts closer than a pixel.
  void gatherStarts(double pixel) { ctlplot::gatherMultipleRoots(&x(0, 0), &y(0, 0), S, n, 1, pixel, work); }

  // The branches one after another as [count, x..., y...] in s = c + R z, then -1; the slots.
  int32_t compact(double c, int32_t e, int32_t branches) {
    int64_t at = 0;
    for (int32_t b = 0; b < branches; ++b) {
      const int32_t cnt = points(b);
      const int64_t from = int64_t{b} * S;
      out[at] = cnt;
      for (int32_t i = 0; i < cnt; ++i) out[at + 1 + i] = c + std::ldexp(out[from + 1 + i], e);
      for (int32_t i = 0; i < cnt; ++i) out[at + 1 + cnt + i] = std::ldexp(out[from + H + 1 + i], e);
      at += 1 + 2 * int64_t{cnt};
    }
    out[at] = -1;
    return static_cast<int32_t>(at + 1);
  }

  // The gain from the start to the zeros (or out of the window), on log2 kappa.
  void trace() {
    // The start: a gain at which every root lies within tol / 2 of its start, or, within half
    // the window, no nearer than at a gain 256 times larger (the noise of a multiple root). The
    // gain falls by 2^8, 2^16, 2^32, .. (a polynomial of high degree, whose coefficients the
    // scaling spreads far apart, needs a tiny one), then the step to it is halved while the
    // gain half-way still leaves the roots near their starts.
    double lg = 0, previous = INFINITY, fall = 8;
    const auto near = [&](double at) {
      rootsAt(at);
      if (std::isnan(match(rootsRe, rootsIm, n, nullptr))) return false;
      const double d = widest(rootsRe, rootsIm, n);
      const bool still = d <= tol / 2 || (d > 0.9 * previous && d < 0.5);
      previous = d;
      return still;
    };
    while (lg > kLeastLog && !spent() && !near(lg)) {
      lg = std::fmax(kLeastLog, lg - fall);
      fall *= 2;
    }
    for (fall /= 4; fall > 8 && !spent(); fall /= 2) {
      previous = INFINITY;
      if (near(lg + fall)) lg += fall;
    }
    if (spent()) return;
    farCircle();
    rootsAt(lg);
    match(rootsRe, rootsIm, n, nullptr);
    store(rootsRe, rootsIm, n);
    double step = 1, doneAt = INFINITY, before = INFINITY;
    bool stored = true;
    while (budget > 0 && !spent()) {
      // Done when every branch has reached its zero or left for good, and the gain has grown
      // 2^16 times more, so that the branches that left lie on their asymptotes.
      if (stored) {
        match(zerosRe, zerosIm, m, nullptr);
        if (!unfinished(m) && widest(zerosRe, zerosIm, m) <= tol) {
          if (doneAt > lg) doneAt = lg;
          if (lg >= doneAt + 16) break;
        } else {
          doneAt = INFINITY;
        }
      }
      if (lg >= kMostLog) break;
      // A step ends where branches meet: the roots move as a root of the gain on either side,
      // and a step across could join the roots before to those after by a chord.
      const double meeting = nextMeeting(lg), next = std::fmin(std::fmin(lg + step, kMostLog), meeting);
      rootsAt(next);
      const double cost = match(rootsRe, rootsIm, n, nullptr);
      acrossInfinity = lg <= throughInfinity && next >= throughInfinity;
      // How far the step goes beyond what is drawn as one line.
      const double excess =
          std::isnan(cost) ? 0 : visibleMove(rootsRe, rootsIm, n, next == meeting) / tol;
      // Below the shortest step only while halving the step shortens the move (a root that
      // moves as a root of the gain, near a point where branches meet), not in rounding noise.
      // A root that goes round through infinity is followed out of the window on both sides.
      stored = !(excess > 1 && (step > kShortestStep || (step > kShortestBend && excess < 0.9 * before))) &&
               !(acrossInfinity && step > kShortestBend && wrapInView(rootsRe, rootsIm, n));
      if (!stored) {
        step /= 2;
        before = excess;
        continue;
      }
      store(rootsRe, rootsIm, n);
      acrossInfinity = false;
      lg = next;
      step = std::fmin(kLongestStep, 2 * step);
      before = INFINITY;
    }
    if (m > 0 && budget > 0) { // the branches end at the zeros
      match(zerosRe, zerosIm, m, nullptr);
      store(zerosRe, zerosIm, m);
    }
  }
};

int32_t endMark(double *out, int32_t capacity) {
  if (capacity < 1) return 0;
  out[0] = -1;
  return 1;
}

} // namespace

int32_t ZRRootLocus(const double *den, int32_t degDen, const double *num, int32_t degNum, double tol, double xmin,
                    double xmax, double ymin, double ymax, double *out, int32_t capacity, int32_t maxPoints,
                    KRNContext *ctx) {
  const bool numLarger = degNum > degDen;
  const double *A = numLarger ? num : den, *B = numLarger ? den : num;
  const int32_t n = numLarger ? degNum : degDen, m = numLarger ? degDen : degNum;
  if (n <= 0) return endMark(out, capacity); // no root moves
  // The scratch: 26 n + 21 slots at least (the tracer's own layout); the companion matrix when it fits.
  const int64_t own = 3 * (int64_t{n} + 1) + 11 * int64_t{n} + 2 * (int64_t{n} + 1);
  const int64_t eig = int64_t{n} * n + n;
  int64_t scratch = std::max<int64_t>(26 * int64_t{n} + 21, own);
  const bool withEig = (capacity - scratch - eig) / n > 64;
  if (withEig) scratch += eig;
  const int64_t S = (capacity - scratch) / n, H = (S - 1) / 2;
  if (S <= 4) return endMark(out, capacity);

  // z = (s - c) / 2^e: c near the window's centre, 2^e just above its half size.
  double half = std::fmax(xmax - xmin, ymax - ymin) / 2;
  if (!(half > 0) || !std::isfinite(half)) half = 1;
  int32_t e = 0;
  std::frexp(half, &e);
  const double R = std::ldexp(1.0, e);
  // c on a grid of R / 1024: a round centre (a multiple root in the middle of the view) is kept
  // exactly, so that the shifted polynomial holds the root's multiplicity to the last digit.
  const double grid = std::ldexp(R, -10);
  double c = grid * std::nearbyint((xmin + xmax) / 2 / grid);
  if (!std::isfinite(c)) c = 0;

  // Roots at s = 0: each trailing zero coefficient is one, exactly; the other roots are those of
  // the polynomial without them. Those that both polynomials have stay at 0 at every gain.
  const auto atOrigin = [](const double *p, int32_t d) {
    int32_t k = 0;
    while (k < d && p[d - k] == 0) ++k;
    return k;
  };
  const bool moves = B[0] != 0; // a numerator of zeros moves nothing
  const int32_t zA = atOrigin(A, n), zB = moves ? atOrigin(B, m) : 0, still = std::min(zA, zB);

  Locus lc{};
  lc.out = out;
  lc.n = n - still;
  lc.m = m - still;
  lc.S = static_cast<int32_t>(S);
  lc.H = static_cast<int32_t>(H);
  lc.ctx = ctx;
  lc.xmin = (xmin - c) / R;
  lc.xmax = (xmax - c) / R;
  lc.ymin = ymin / R;
  lc.ymax = ymax / R;
  lc.dxTol = 0.0002 * (lc.xmax - lc.xmin);
  lc.dyTol = 0.0002 * (lc.ymax - lc.ymin);
  lc.tol = tol / R;
  lc.big = 100 * lc.tol;
  double *top = out + capacity;
  double *An = top -= n + 1, *Bn = top -= n + 1;
  lc.A = An;
  lc.B = Bn;
  lc.P = top -= n + 1;
  lc.lastY = top -= n;
  lc.lastX = top -= n;
  lc.partial = top -= n;
  lc.assign = reinterpret_cast<int32_t *>(top -= n);
  lc.work = reinterpret_cast<int32_t *>(top -= n); // 2n integers in n slots
  lc.rootsIm = top -= n;
  lc.rootsRe = top -= n;
  lc.zerosIm = top -= n;
  lc.zerosRe = top -= n;
  lc.meets = top -= 2 * n;
  lc.eigWork = withEig ? (top -= eig) : nullptr;
  lc.budget = int64_t{maxPoints} - 6 * int64_t{n} - 1;
  // The double-double pairs of the shift lie in the branches' room, unused yet (2 (n + 1) slots).
  Twin *pairs = reinterpret_cast<Twin *>(out);
  const double origin = -c / R;
  const int32_t dA = n - zA;
  // The starts of the branches (roots of A^), and the ends (roots of B^), found with the
  // polynomials in u = (s - basis) / 2^eu: those at the origin exactly, the others from the
  // polynomials without them.
  const auto startsAndEnds = [&](double basis, int32_t eu) {
    lc.offset = (basis - c) / R;
    lc.zoom = eu - e;
    lc.solve(lc.rootsRe, lc.rootsIm, dA, [&] { normalise(A, dA, basis, eu, lc.P, pairs); });
    for (int32_t i = dA; i < n; ++i) lc.rootsRe[i] = origin, lc.rootsIm[i] = 0;
    if (moves && m > 0) {
      lc.solve(lc.zerosRe, lc.zerosIm, m - zB, [&] { normalise(B, m - zB, basis, eu, lc.P, pairs); });
      for (int32_t i = m - zB; i < m - still; ++i) lc.zerosRe[i] = origin, lc.zerosIm[i] = 0;
    }
  };
  // How far those starts and ends in view are from the roots (the largest Newton step).
  const auto error = [&] {
    double worst = newtonStep(A, dA, c, e, lc.rootsRe, lc.rootsIm, dA);
    if (moves && m > 0) worst = std::fmax(worst, newtonStep(B, m - zB, c, e, lc.zerosRe, lc.zerosIm, m - zB));
    return worst;
  };
  // The basis. Moved to the window's centre and scaled to its size, the polynomials hold a
  // multiple root there to the last digit, and the digits of roots near it whatever the
  // window's distance from the origin. But a polynomial of high degree whose roots lie around
  // the origin (on a circle, as those of random coefficients do) has, moved far from their
  // centre, coefficients that cancel, and scaled far from their modulus, coefficients whose
  // spread the root search may not undo: either may spread the roots across the window.
  // The other basis is about the origin, scaled to the roots' geometric mean; the roots are
  // found in both and the basis whose roots are the nearer (by far) is kept.
  int32_t eo = e;
  if (dA > 0 && A[0] != 0 && std::isfinite(A[0]) && std::isfinite(A[dA]))
    eo = static_cast<int32_t>(std::lround(static_cast<double>(std::ilogb(A[dA]) - std::ilogb(A[0])) / dA));
  double basis = c;
  int32_t eu = e;
  startsAndEnds(c, e);
  if ((c != 0 || eo != e) && moves) {
    const double moved = error();
    if (moved > 0x1p-30) { // more than rounding
      startsAndEnds(0, eo);
      if (error() < moved / 16) basis = 0, eu = eo;
      else startsAndEnds(c, e);
    }
  }
  normalise(A, lc.n, basis, eu, An, pairs);
  normalise(B, lc.m, basis, eu, Bn, pairs);
  if (moves) lc.findMeetings(out, int64_t{n} * S); // the branches' room, unused yet
  for (int32_t b = 0; b < n; ++b) {
    lc.count(b) = 1;
    lc.x(b, 0) = lc.rootsRe[b];
    lc.y(b, 0) = lc.rootsIm[b];
  }
  if (moves && lc.n > 0) {
    lc.gatherStarts(8 * std::fmax(lc.dxTol, lc.dyTol));
    lc.trace();
  }
  if (lc.cancelled) return -1;
  return lc.compact(c, e, n);
}
