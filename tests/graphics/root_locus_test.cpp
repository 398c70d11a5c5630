// The root-locus tracer against loci found apart from it: the roots of den + k num at many
// gains k (eigenvalues of the companion matrix of the polynomials moved to the window in
// quadruple precision, no matching, no stepping), at every scale of the data. Every drawn point
// and the middle of every drawn line lie within a pixel of that cloud of roots; every branch
// starts at a root of the leading polynomial and ends at a root of the other or out of the
// window. Multiple poles and zeros, poles far smaller than the view, and a view that shows the
// rounding of a 4-fold pole's coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "numerics/numerics.h"
#include "tests/graphics/plot_command_fixture.h"
#include "tests/graphics/polynomial_from_roots.h"
#include "tests/runtime/engine_fixture.h"

namespace {

using Quad = __float128;

// The coefficients of p(c + R z), in quadruple precision, then divided by the largest.
std::vector<double> moved(const std::vector<double> &p, double c, double R) {
  const size_t d = p.size() - 1;
  std::vector<Quad> q(p.begin(), p.end());
  for (size_t i = 0; i < d; ++i)
    for (size_t j = 1; j <= d - i; ++j) q[j] += Quad(c) * q[j - 1];
  Quad scale = 1, largest = 0;
  for (size_t k = d + 1; k-- > 0;) {
    q[k] *= scale;
    scale *= Quad(R);
    largest = std::max(largest, q[k] < 0 ? -q[k] : q[k]);
  }
  std::vector<double> out(d + 1);
  for (size_t k = 0; k <= d; ++k) out[k] = static_cast<double>(q[k] / largest);
  return out;
}

struct Point {
  double x, y;
};

// The roots of a + kappa b (b aligned on the constant term), of the larger degree, times factor
// and moved by shift along the real axis.
std::vector<Point> rootsOf(const std::vector<double> &a, const std::vector<double> &b, double kappa,
                           double shift = 0, double factor = 1) {
  const size_t n = std::max(a.size(), b.size()) - 1;
  std::vector<double> p(n + 1, 0);
  for (size_t k = 0; k < a.size(); ++k) p[n + 1 - a.size() + k] += a[k];
  for (size_t k = 0; k < b.size(); ++k) p[n + 1 - b.size() + k] += kappa * b[k];
  size_t lead = 0;
  while (lead < n && p[lead] == 0) ++lead;
  const int32_t d = static_cast<int32_t>(n - lead);
  std::vector<Point> r;
  if (d <= 0) return r;
  std::vector<double> re(d), im(d), work(int64_t{d} * d + d);
  if (RootsEigReal(p.data() + lead, d, re.data(), im.data(), work.data()) == kRootsFailed) return r;
  for (int32_t i = 0; i < d; ++i) r.push_back({re[i] * factor + shift, im[i] * factor});
  return r;
}

double farthest(const std::vector<Point> &from, const std::vector<Point> &to) {
  double worst = 0;
  for (const Point &p : from) {
    double best = INFINITY;
    for (const Point &q : to) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    worst = std::max(worst, best);
  }
  return worst;
}

// A box of the plane (in z).
struct Box {
  double x0, x1, y0, y1;
  bool holds(Point p, double margin = 0) const {
    return p.x >= x0 - margin && p.x <= x1 + margin && p.y >= y0 - margin && p.y <= y1 + margin;
  }
  // The part [t0, t1] of the line p + t (q - p), 0 <= t <= 1, that lies in the box widened by
  // margin (the line clipped to each edge in turn); false when none does.
  bool clip(Point p, Point q, double margin, double *t0, double *t1) const {
    *t0 = 0, *t1 = 1;
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double d[4] = {-dx, dx, -dy, dy};
    const double room[4] = {p.x - (x0 - margin), (x1 + margin) - p.x, p.y - (y0 - margin), (y1 + margin) - p.y};
    for (int32_t k = 0; k < 4; ++k) {
      if (d[k] == 0) {
        if (room[k] < 0) return false;
        continue;
      }
      const double t = room[k] / d[k];
      if (d[k] < 0) *t0 = std::fmax(*t0, t);
      else *t1 = std::fmin(*t1, t);
    }
    return *t0 <= *t1;
  }
  bool meets(Point p, Point q, double margin) const {
    double t0, t1;
    return clip(p, q, margin, &t0, &t1);
  }
};

// The farthest move between the roots of last and next that has an end in the view (|x|, |y| <= 1
// in z): only what can be drawn needs a dense cloud, up to where a branch leaves the view.
double visibleMove(const std::vector<Point> &next, const std::vector<Point> &last) {
  const auto inView = [](const Point &p) { return std::fabs(p.x) <= 1.01 && std::fabs(p.y) <= 1.01; };
  double worst = 0;
  for (const Point &p : next)
    if (inView(p)) worst = std::max(worst, farthest({p}, last));
  for (const Point &p : last)
    if (inView(p)) worst = std::max(worst, farthest({p}, next));
  return worst;
}

// The locus in z = (s - c) / R as a cloud of roots no farther apart along a visible branch than
// gap (log2 of the gain in steps of 1/2, halved up to twelve times where a root in view moves more).
std::vector<Point> cloud(const std::vector<double> &a, const std::vector<double> &b, double gap) {
  std::vector<Point> all;
  std::vector<Point> last = rootsOf(a, b, std::exp2(-300.0));
  all = last;
  for (double mu = -300; mu < 300; mu += 0.5) {
    double from = mu;
    while (from < mu + 0.5) {
      double step = mu + 0.5 - from;
      std::vector<Point> next = rootsOf(a, b, std::exp2(from + step));
      for (int32_t h = 0; h < 12 && visibleMove(next, last) > gap; ++h) {
        step /= 2;
        next = rootsOf(a, b, std::exp2(from + step));
      }
      all.insert(all.end(), next.begin(), next.end());
      last = next;
      from += step;
    }
  }
  std::sort(all.begin(), all.end(), [](const Point &p, const Point &q) { return p.x < q.x; });
  return all;
}

// The distance from p to the line from a to b.
double toSegment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The distance from the box to the line from p to q (0 when it passes through).
double fromBox(const Box &box, Point p, Point q) {
  if (box.meets(p, q, 0)) return 0;
  const auto toBox = [&](Point r) {
    return std::hypot(std::fmax(0.0, std::fmax(box.x0 - r.x, r.x - box.x1)),
                      std::fmax(0.0, std::fmax(box.y0 - r.y, r.y - box.y1)));
  };
  double d = std::fmin(toBox(p), toBox(q));
  for (const Point corner : {Point{box.x0, box.y0}, Point{box.x0, box.y1}, Point{box.x1, box.y0}, Point{box.x1, box.y1}})
    d = std::fmin(d, toSegment(corner, p, q));
  return d;
}

// The farthest move between the roots of last and next (each with the nearest of the other) that
// may have passed through the view: a move longer than its distance from the view (whose path,
// unlike the line between its ends, may have crossed it). Only what can be drawn needs a dense
// cloud, up to where a branch leaves the view.
double movesInView(const std::vector<Point> &next, const std::vector<Point> &last, const Box &view) {
  double worst = 0;
  for (const auto &[from, to] : {std::pair{&next, &last}, std::pair{&last, &next}})
    for (const Point &p : *from) {
      const Point *q = nullptr;
      double best = INFINITY;
      for (const Point &r : *to)
        if (std::hypot(p.x - r.x, p.y - r.y) < best) best = std::hypot(p.x - r.x, p.y - r.y), q = &r;
      if (q && fromBox(view, p, *q) <= best) worst = std::max(worst, best);
    }
  return worst;
}

// The locus in z = (s - c) / R as a cloud of roots no farther apart along a branch in view than
// gap: log2 of the gain from -60 to 60 in steps of at most coarse, halved where a root in view
// moves more (four times at least; up to levels times while the halvings shorten the move, as
// they do near a break-away point and not in the noise of a multiple root) and doubled after.
// With the largest coefficients of a and b near 1, the gains 2^-60 and 2^60 leave the roots
// within 2^-20 of a triple pole or zero; beyond them, the smaller of a and kappa b is lost in
// the rounding of their sum, and the roots in view are found only to the norm of a companion
// matrix whose leading coefficient is negligible.
// The polynomials are in (z - shift) / factor.
std::vector<Point> cloudIn(const std::vector<double> &a, const std::vector<double> &b, double gap, const Box &view,
                           double coarse, int32_t levels, double shift, double factor) {
  constexpr double kLowest = -60, kHighest = 60;
  std::vector<Point> last = rootsOf(a, b, std::exp2(kLowest), shift, factor);
  std::vector<Point> all = last;
  const double surely = std::ldexp(coarse, -4), shortest = std::ldexp(coarse, -levels);
  double step = coarse, anchor = 0;
  int32_t deeper = 0; // halvings past surely
  for (double mu = kLowest; mu < kHighest;) {
    step = std::fmin(step, kHighest - mu);
    std::vector<Point> next = rootsOf(a, b, std::exp2(mu + step), shift, factor);
    const double move = movesInView(next, last, view);
    bool finer = move > gap && step > shortest;
    if (finer && step <= surely) {
      if (deeper == 0) anchor = move;
      finer = deeper == 0 || move < anchor * std::pow(0.9, deeper);
    }
    if (finer) {
      if (step <= surely) ++deeper;
      step /= 2;
      continue;
    }
    all.insert(all.end(), next.begin(), next.end());
    last = next;
    mu += step;
    step = std::fmin(coarse, 2 * step);
    deeper = 0;
  }
  // One root for each cell of a tenth of the gap (the roots that stay at a pole or zero come
  // again at every step), sorted by x.
  const double cell = gap / 10;
  const auto key = [&](const Point &p) { return std::pair{std::floor(p.x / cell), std::floor(p.y / cell)}; };
  std::sort(all.begin(), all.end(), [&](const Point &p, const Point &q) { return key(p) < key(q); });
  all.erase(std::unique(all.begin(), all.end(), [&](const Point &p, const Point &q) { return key(p) == key(q); }),
            all.end());
  std::sort(all.begin(), all.end(), [](const Point &p, const Point &q) { return p.x < q.x; });
  return all;
}

double nearest(const std::vector<Point> &sorted, Point p, double within) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), p.x - within,
                             [](const Point &q, double x) { return q.x < x; });
  double best = INFINITY;
  for (; it != sorted.end() && it->x <= p.x + within; ++it) best = std::min(best, std::hypot(p.x - it->x, p.y - it->y));
  return best;
}

// The branches of a traced locus in z = (s - c) / R; false after a failure (a branch without a
// point).
bool branchesOf(const std::vector<double> &out, int32_t branches, double c, double R,
                std::vector<std::vector<Point>> *drawn) {
  int64_t at = 0;
  for (int32_t br = 0; br < branches; ++br) {
    const int32_t count = static_cast<int32_t>(out[at]);
    EXPECT_GE(count, 1) << "branch " << br;
    if (count < 1) return false;
    std::vector<Point> pts;
    for (int32_t i = 0; i < count; ++i) pts.push_back({(out[at + 1 + i] - c) / R, out[at + 1 + count + i] / R});
    drawn->push_back(pts);
    at += 1 + 2 * int64_t{count};
  }
  EXPECT_EQ(out[at], -1);
  return true;
}

// Every drawn point and the middle of every drawn line that lie in view (in z) are within tolZ
// of the cloud of roots (sorted by x), and with a step, the points every step along every line;
// every branch starts at a root of lead (with a step: every branch that starts in view) and ends
// at a root of other (the roots of the larger and the smaller polynomial, in z) or out of the
// view.
void expectOnTheLocus(const std::vector<std::vector<Point>> &drawn, const std::vector<Point> &truth,
                      const std::vector<Point> &starts, const std::vector<Point> &ends, const Box &view, double c,
                      double R, double tolZ, double pixels, double step = 0) {
  for (size_t br = 0; br < drawn.size(); ++br) {
    const std::vector<Point> &pts = drawn[br];
    // (A multiple pole far out of view, which rounding spreads, may start anywhere in its spread.)
    if (step == 0 || view.holds(pts.front())) {
      EXPECT_LE(farthest({pts.front()}, starts), tolZ) << "branch " << br << " starts off the poles";
    }
    const Point end = pts.back();
    EXPECT_TRUE(!view.holds(end) || (!ends.empty() && farthest({end}, ends) <= tolZ))
        << "branch " << br << " ends inside at " << end.x * R + c << ", " << end.y * R;
    int32_t off = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      // A point that is not a number is a gap (where a root passes through infinity): one
      // between two points, no line to or from it.
      const bool gap = std::isnan(pts[i].x) || std::isnan(pts[i].y);
      ASSERT_FALSE(gap && (i == 0 || i + 1 == pts.size() || std::isnan(pts[i - 1].x) || std::isnan(pts[i + 1].x)))
          << "branch " << br << " point " << i;
      if (gap || (i > 0 && std::isnan(pts[i - 1].x))) {
        if (!gap && view.holds(pts[i]) && nearest(truth, pts[i], 4 * tolZ) > tolZ && ++off <= 3)
          ADD_FAILURE() << "branch " << br << " off the locus after a gap at " << pts[i].x * R + c;
        continue;
      }
      // The first point is a start, checked against the poles above (a multiple pole that
      // rounding has spread starts whole, at its mean).
      std::vector<Point> probes;
      if (i > 0) probes = {pts[i], {(pts[i].x + pts[i - 1].x) / 2, (pts[i].y + pts[i - 1].y) / 2}};
      double t0, t1;
      if (i > 0 && step > 0 && view.clip(pts[i - 1], pts[i], 0, &t0, &t1)) { // the part of the line in view
        const Point a = pts[i - 1], b = pts[i];
        const double length = (t1 - t0) * std::hypot(b.x - a.x, b.y - a.y);
        const int64_t parts = static_cast<int64_t>(std::fmin(std::ceil(length / step), 1e5));
        for (int64_t j = 0; j <= parts; ++j) {
          const double t = t0 + (t1 - t0) * static_cast<double>(j) / static_cast<double>(std::max<int64_t>(parts, 1));
          probes.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
      }
      for (const Point &p : probes) {
        if (!view.holds(p)) continue;
        if (nearest(truth, p, 4 * tolZ) > tolZ && ++off <= 3)
          ADD_FAILURE() << "branch " << br << " off the locus at " << p.x * R + c << ", " << p.y * R << " ("
                        << nearest(truth, p, 1e9) / tolZ * pixels << " pixels)";
      }
    }
  }
}

struct System {
  const char *name;
  std::vector<double> poles, zeros;
  double xmin, xmax, ymin, ymax; // the view at scale 1
  std::vector<double> scales;
  double pixels = 1.5; // how far a drawn point may lie from the cloud of roots
};

const std::vector<double> usual{1e-6, 1, 1e6};

// Two 5-fold poles, a 6-fold pole and a 3-fold zero, more zeros than poles, poles far smaller
// than the view and the view of a 4-fold pole that its rounding spreads, at every scale.
const System systems[] = {
    // Two 5-fold poles: the +-36 degree branches leave -1, the others meet at -1.5.
    {"1/((s+1)^5 (s+2)^5)", {-1, -1, -1, -1, -1, -2, -2, -2, -2, -2}, {}, -2.6, -0.4, -1.1, 1.1, usual},
    // A 6-fold pole and a 3-fold zero: the real axis left of -3 and the arcs that reach it.
    {"(s+3)^3/(s+1)^6", {-1, -1, -1, -1, -1, -1}, {-3, -3, -3}, -3.8, -0.2, -1.8, 1.8, usual},
    {"1/((s+1)(s+2)(s+3))", {-1, -2, -3}, {}, -3.5, -0.5, -1.5, 1.5, {1e-100, 1e-6, 1, 1e6, 1e100}},
    {"1/(s+1)^4", {-1, -1, -1, -1}, {}, -2.2, 0.2, -1.2, 1.2, usual},
    {"s (s+2)(s+3)/(s+1)", {-1}, {0, -2, -3}, -4, 1, -2.5, 2.5, usual},
    // Poles a millionth of the view: three rays from the origin.
    {"poles 1e-6 [1 2 3] in a view of 1", {-1e-6, -2e-6, -3e-6}, {}, -1.3, 1.3, -1.3, 1.3, {1}},
    // The view of the poles of poly(-1e6 ones(1, 4)), which its rounding spreads by about 90.
    // Its branches cross where the rounded coefficients' own locus passes 2.5 pixels from them.
    {"4-fold pole at -1e6 seen at 250", {-1e6, -1e6, -1e6, -1e6}, {}, -1e6 - 250, -1e6 + 250, -250, 250, {1}, 3},
};

TEST(RootLocusTruth, EveryLineLiesOnTheLocusAtEveryScale) {
  for (const System &sys : systems) {
    for (const double s : sys.scales) {
      SCOPED_TRACE(std::string(sys.name) + " at scale " + std::to_string(s));
      std::vector<double> poles = sys.poles, zeros = sys.zeros;
      for (double &p : poles) p *= s;
      for (double &z : zeros) z *= s;
      const std::vector<double> den = fromRoots(poles), num = fromRoots(zeros);
      const int32_t n = static_cast<int32_t>(poles.size()), m = static_cast<int32_t>(zeros.size());
      const double xmin = sys.xmin * s, xmax = sys.xmax * s, ymin = sys.ymin * s, ymax = sys.ymax * s;
      const double span = std::fmax(xmax - xmin, ymax - ymin), pixel = span / 500;
      std::vector<double> out(400000);
      const int32_t used = ZRRootLocus(den.data(), n, num.data(), m, 0.008 * span, xmin, xmax, ymin, ymax, out.data(),
                                       static_cast<int32_t>(out.size()), 500 * std::max(n, m));
      ASSERT_GT(used, 1);
      // The truth in z = (s - c) / R.
      const double c = (xmin + xmax) / 2, R = span / 2;
      const std::vector<double> a = moved(den, c, R), b = moved(num, c, R);
      const std::vector<Point> truth = cloud(a, b, pixel / R);
      const std::vector<Point> starts = rootsOf(n >= m ? a : b, {0}, 0), ends = m > 0 ? rootsOf(n >= m ? b : a, {0}, 0)
                                                                                 : std::vector<Point>{};
      std::vector<std::vector<Point>> drawn;
      if (!branchesOf(out, std::max(n, m), c, R, &drawn)) continue;
      expectOnTheLocus(drawn, truth, starts, ends, {(xmin - c) / R, (xmax - c) / R, ymin / R, ymax / R}, c, R,
                       sys.pixels * pixel / R, sys.pixels);
    }
  }
}

// The drawn lines of a locus (in z), found near a point through a grid of cells over the view.
class Lines {
public:
  Lines(const Box &view, double reach) : view_(view), reach_(reach) {
    cell_ = std::fmax(reach, std::fmax(view.x1 - view.x0, view.y1 - view.y0) / 256);
    nx_ = std::max<int64_t>(1, static_cast<int64_t>(std::ceil((view.x1 - view.x0) / cell_)));
    ny_ = std::max<int64_t>(1, static_cast<int64_t>(std::ceil((view.y1 - view.y0) / cell_)));
    cells_.resize(nx_ * ny_);
  }

  // The line from p to q (a point when they are equal), kept in the cells it passes within reach of.
  void add(Point p, Point q) {
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(q.x) || std::isnan(q.y)) return;
    const int64_t i0 = column(std::fmin(p.x, q.x) - reach_), i1 = column(std::fmax(p.x, q.x) + reach_);
    const int64_t j0 = row(std::fmin(p.y, q.y) - reach_), j1 = row(std::fmax(p.y, q.y) + reach_);
    const int32_t index = static_cast<int32_t>(lines_.size());
    lines_.push_back({p, q});
    for (int64_t j = j0; j <= j1; ++j)
      for (int64_t i = i0; i <= i1; ++i) {
        const Point a{view_.x0 + i * cell_, view_.y0 + j * cell_};
        if (distance(a, {a.x + cell_, a.y + cell_}, p, q) <= reach_) cells_[j * nx_ + i].push_back(index);
      }
  }

  // The distance from p (in view) to the nearest line, or infinity beyond reach.
  double nearest(Point p) const {
    const int64_t i = column(p.x), j = row(p.y);
    double best = INFINITY;
    for (const int32_t k : cells_[j * nx_ + i]) {
      const auto &[a, b] = lines_[k];
      best = std::fmin(best, toSegment(p, a, b));
    }
    return best <= reach_ ? best : INFINITY;
  }

private:
  // Whether the segment pq passes within reach of the cell from a to b: conservatively, the
  // distance from the cell's centre to the segment less half its diagonal.
  static double distance(Point a, Point b, Point p, Point q) {
    const Point centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
    return toSegment(centre, p, q) - std::hypot(b.x - a.x, b.y - a.y) / 2;
  }
  int64_t column(double x) const { return cellOf((x - view_.x0) / cell_, nx_); }
  int64_t row(double y) const { return cellOf((y - view_.y0) / cell_, ny_); }
  static int64_t cellOf(double at, int64_t cells) {
    return static_cast<int64_t>(std::floor(std::clamp(at, 0.0, static_cast<double>(cells - 1))));
  }

  Box view_;
  double reach_, cell_;
  int64_t nx_, ny_;
  std::vector<std::pair<Point, Point>> lines_;
  std::vector<std::vector<int32_t>> cells_;
};

// A polynomial of real roots and of conjugate pairs x +- iy, its roots scaled by s.
std::vector<double> polynomial(const std::vector<double> &roots, const std::vector<Point> &pairs, double s) {
  std::vector<double> scaled;
  for (const double r : roots) scaled.push_back(r * s);
  std::vector<double> p = fromRoots(scaled);
  for (const Point &z : pairs) {
    const double x = z.x * s, y = z.y * s, q[3] = {1, -2 * x, x * x + y * y};
    std::vector<double> r(p.size() + 2, 0);
    for (size_t i = 0; i < p.size(); ++i)
      for (size_t j = 0; j < 3; ++j) r[i + j] += p[i] * q[j];
    p = r;
  }
  return p;
}

struct Model {
  const char *name;
  std::vector<double> poles;
  std::vector<Point> polePairs;
  std::vector<double> zeros;
  std::vector<Point> zeroPairs;
  Box view; // at scale 1
  std::vector<double> scales;
  double pixels = 1.5;
  // Given as coefficients (when not empty) rather than roots.
  std::vector<double> den = {}, num = {};
  // The cloud found from the polynomials about the origin and at the scale of the roots rather
  // than moved to the view's centre and scaled to its size: of high degree, with roots around
  // the origin, moved far from their centre or scaled far from their modulus, their rounded
  // coefficients no longer hold the roots.
  bool aboutOrigin = false;
};

// The coefficients of p(x / s), times s^d: the polynomial whose roots are those of p times s.
std::vector<double> scaled(const std::vector<double> &p, double s) {
  std::vector<double> q = p;
  double power = 1;
  for (double &c : q) {
    c *= power;
    power *= s;
  }
  return q;
}

// Coefficients in (0.01, 1.01) from a fixed sequence: roots near the unit circle.
std::vector<double> randomCoefficients(int32_t degree, uint64_t seed) {
  std::vector<double> p(static_cast<size_t>(degree) + 1);
  for (double &c : p) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    c = 0.01 + static_cast<double>(seed >> 11) * 0x1p-53;
  }
  return p;
}

// The poles of a Butterworth filter of order n and radius 1, in conjugate pairs (n even).
std::vector<Point> butterworth(int32_t n) {
  std::vector<Point> pairs;
  for (int32_t k = 1; k <= n / 2; ++k) {
    const double angle = M_PI * (2 * k + n - 1) / (2 * n);
    pairs.push_back({std::cos(angle), std::sin(angle)});
  }
  return pairs;
}

// The polynomials of a model at scale s.
void modelPolynomials(const Model &k, double s, std::vector<double> *den, std::vector<double> *num) {
  *den = k.den.empty() ? polynomial(k.poles, k.polePairs, s) : scaled(k.den, s);
  *num = k.den.empty() ? polynomial(k.zeros, k.zeroPairs, s) : scaled(k.num, s);
}

// The branches traced into out against the cloud of roots in the view v (in s): every root of
// the cloud in view lies within about a pixel and a half (pixels, of 500 across the view's larger
// side) of a drawn line, and every drawn point in view on the locus (with onLocus).
void expectWholeInView(const std::vector<double> &den, const std::vector<double> &num, const std::vector<double> &out,
                       const Box &v, double pixels, bool aboutOrigin, double s, bool onLocus) {
  const int32_t n = static_cast<int32_t>(den.size()) - 1, m = static_cast<int32_t>(num.size()) - 1;
  const double span = std::fmax(v.x1 - v.x0, v.y1 - v.y0), pixel = span / 500;
  const double c = (v.x0 + v.x1) / 2, R = span / 2, tolZ = pixels * pixel / R;
  const Box view{(v.x0 - c) / R, (v.x1 - c) / R, v.y0 / R, v.y1 / R};
  const double basis = aboutOrigin ? 0 : c, unit = aboutOrigin ? s : R, shift = (basis - c) / R, factor = unit / R;
  const std::vector<double> a = moved(den, basis, unit), b = moved(num, basis, unit);
  const std::vector<Point> truth = cloudIn(a, b, pixel / R, view, 2, 30, shift, factor);
  std::vector<std::vector<Point>> drawn;
  if (!branchesOf(out, std::max(n, m), c, R, &drawn)) return;
  Lines lines(view, tolZ);
  for (const std::vector<Point> &pts : drawn) {
    lines.add(pts[0], pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) lines.add(pts[i - 1], pts[i]);
  }
  int64_t missing = 0, seen = 0;
  for (const Point &p : truth) {
    if (!view.holds(p)) continue;
    ++seen;
    if (lines.nearest(p) <= tolZ) continue;
    if (++missing <= 3) ADD_FAILURE() << "no line near the root " << p.x * R + c << ", " << p.y * R;
  }
  EXPECT_EQ(missing, 0) << "of " << seen << " roots in view";
  if (onLocus) {
    const std::vector<Point> starts = rootsOf(n >= m ? a : b, {0}, 0, shift, factor),
                             ends = m > 0 ? rootsOf(n >= m ? b : a, {0}, 0, shift, factor) : std::vector<Point>{};
    expectOnTheLocus(drawn, truth, starts, ends, view, c, R, tolZ, pixels, pixel / R);
  }
}

// The locus as the plot command traces it in a set view (the view widened by 5 % on each side,
// a tolerance of a few pixels) against the cloud of roots.
void expectDrawnWhole(const Model &k, double s, bool onLocus) {
  SCOPED_TRACE(std::string(k.name) + " at scale " + std::to_string(s));
  std::vector<double> den, num;
  modelPolynomials(k, s, &den, &num);
  const int32_t n = static_cast<int32_t>(den.size()) - 1, m = static_cast<int32_t>(num.size()) - 1;
  const Box v{k.view.x0 * s, k.view.x1 * s, k.view.y0 * s, k.view.y1 * s};
  const double w = 0.05 * (v.x1 - v.x0), h = 0.05 * (v.y1 - v.y0);
  const Box window{v.x0 - w, v.x1 + w, v.y0 - h, v.y1 + h};
  std::vector<double> out(400000);
  const int32_t used = ZRRootLocus(den.data(), n, num.data(), m,
                                   0.008 * std::fmax(window.x1 - window.x0, window.y1 - window.y0), window.x0,
                                   window.x1, window.y0, window.y1, out.data(), static_cast<int32_t>(out.size()),
                                   500 * std::max(n, m));
  ASSERT_GT(used, 1);
  expectWholeInView(den, num, out, v, k.pixels, k.aboutOrigin, s, onLocus);
}

// Poles and zeros at the origin and at the view's centre, more zeros than poles, views that hold
// no pole (where a branch crosses the imaginary axis, where the branches run along their
// asymptotes), close views of a break-away and of break-in points.
TEST(RootLocusTruth, EveryRootInViewLiesOnADrawnLine) {
  const std::vector<double> wide{1e-100, 1e-6, 1, 1e6, 1e100};
  const Model models[] = {
      {"1/(s(s+2))", {0, -2}, {}, {}, {}, {-2.3, 0.3, -1.1, 1.1}, wide},
      {"(s+1)/(s(s+5))", {0, -5}, {}, {-1}, {}, {-6, 1, -3, 3}, usual},
      {"(s+1)/(s(s+5)), the pole at the view's centre", {0, -5}, {}, {-1}, {}, {-6, 6, -4, 4}, usual},
      {"(s^2+4s+8)/(s(s^2+2s+2)(s+5))", {0, -5}, {{-1, 1}}, {}, {{-2, 2}}, {-6, 1, -3, 3}, usual},
      {"(s^2+4s+8)/(s(s^2+2s+2)(s+5)), the pole at the view's centre", {0, -5}, {{-1, 1}}, {}, {{-2, 2}},
       {-6, 6, -4, 4}, usual},
      {"(s+1)(s+2)(s+3)/(s(s+5))", {0, -5}, {}, {-1, -2, -3}, {}, {-6, 1, -3, 3}, usual},
      {"(s+1)/(s^2 (s+9))", {0, 0, -9}, {}, {-1}, {}, {-10, 1, -5.5, 5.5}, usual},
      {"s/(s(s+2)), a pole and a zero at the origin", {0, -2}, {}, {0}, {}, {-3, 1, -2, 2}, usual},
      {"s/((s+1)(s+3)), the zero at the view's centre", {-1, -3}, {}, {0}, {}, {-2, 2, -2, 2}, usual},
      {"1/(s(s+1)(s+3)), a pole at the view's centre", {0, -1, -3}, {}, {}, {}, {-2, 2, -2, 2}, usual},
      {"1/((s+2)(s^2+2s+5)), a pole at the view's centre", {-2}, {{-1, 2}}, {}, {}, {-4, 0, -2.5, 2.5}, usual},
      {"(s+2)/(s(s+4)(s+5)), a zero at the view's centre", {0, -4, -5}, {}, {-2}, {}, {-4, 0, -2, 2}, usual},
      {"break-away of 1/(s(s+1)(s+2))", {0, -1, -2}, {}, {}, {}, {-0.5, -0.35, -0.08, 0.08}, usual},
      {"1/((s+1)(s+2)(s+3)) across the imaginary axis", {-1, -2, -3}, {}, {}, {}, {-0.5, 0.5, 3, 3.6}, usual},
      {"1/((s+1)(s+2)(s+3)) along its asymptote", {-1, -2, -3}, {}, {}, {}, {5, 25, 15, 45}, usual},
      {"1/((s+1)(s+2)(s+3)) beside the axis", {-1, -2, -3}, {}, {}, {}, {0, 2, 2, 5}, usual},
      {"break-in of (s+3)^3/(s+1)^6", {-1, -1, -1, -1, -1, -1}, {}, {-3, -3, -3}, {}, {-3.1, -2.9, -0.1, 0.1}, usual},
      {"break-in of (s^2+16s+65)/((s+1)(s+2)(s+3))", {-1, -2, -3}, {}, {}, {{-8, 1}}, {-9, -7, -1.5, 1.5}, usual},
      // A circle off the axis between a break-away and a break-in point at gains only twice apart.
      {"(s+3)/(s(s+2.9))", {0, -2.9}, {}, {-3}, {}, {-3.8, 0.3, -1, 1}, usual},
  };
  for (const Model &k : models)
    for (const double s : k.scales) expectDrawnWhole(k, s, true);
  // The systems above, every root of their clouds drawn too.
  for (const System &sys : systems)
    for (const double s : sys.scales)
      expectDrawnWhole({sys.name, sys.poles, {}, sys.zeros, {}, {sys.xmin, sys.xmax, sys.ymin, sys.ymax}, {s},
                        sys.pixels},
                       s, false);
}

// Leading coefficients of opposite sign: a zero written (1 - s), a denominator with a negative
// leading coefficient. The gain still runs from 0 to infinity in den + k num: the branches leave
// the real axis where they meet and come back to it, and with equal degrees a root passes through
// infinity at a finite gain, out at one end of the axis and in at the other.
TEST(RootLocusTruth, LeadingCoefficientsOfOppositeSign) {
  const Model models[] = {
      {"(1-s)/(s(s+2))", {}, {}, {}, {}, {-0.5, 2, -1.5, 1.5}, usual, 1.5, {1, 2, 0}, {-1, 1}},
      {"(1-s)/(s(s+2)), the whole circle", {}, {}, {}, {}, {-4, 4, -3, 3}, usual, 1.5, {1, 2, 0}, {-1, 1}},
      {"(s-1)/(-s^2-2s)", {}, {}, {}, {}, {-3, 4, -2.5, 2.5}, usual, 1.5, {-1, -2, 0}, {1, -1}},
      {"(-2s-1)/((s+1)(s+2))", {}, {}, {}, {}, {-3, 3, -2, 2}, usual, 1.5, {1, 3, 2}, {-2, -1}},
      {"(1-s)/((s+1)(s+2))", {}, {}, {}, {}, {-3, 5, -3, 3}, usual, 1.5, {1, 3, 2}, {-1, 1}},
      {"(2-s)/(s+1), through infinity", {}, {}, {}, {}, {-3, 4, -2, 2}, usual, 1.5, {1, 1}, {-1, 2}},
      {"(4-s^2)/(s^2+2s+2), through infinity", {}, {}, {}, {}, {-7, 4, -4, 4}, usual, 1.5, {1, 2, 2}, {-1, 0, 4}},
      {"(s^2-4)/(-s^2-2s-2), through infinity", {}, {}, {}, {}, {-7, 4, -4, 4}, usual, 1.5, {-1, -2, -2}, {1, 0, -4}},
  };
  for (const Model &k : models)
    for (const double s : k.scales) expectDrawnWhole(k, s, true);
}

// Polynomials of high degree whose roots lie around the origin, seen off their centre: random
// coefficients of degree 39 over 19 and of 59 over 29 (their rounded coefficients, moved to the
// view's centre, no longer hold the roots: the lines were a tangle), and the 16 poles of a
// Butterworth filter along a half circle, within the reach of the rounding of one 16-fold root
// but not one (its branches started together at their mean), alone and with zeros, the view
// holding the poles or beside them.
TEST(RootLocusTruth, HighDegreesAroundTheOrigin) {
  const double z1 = (-3 - std::sqrt(5.0)) / 2, z2 = (-3 + std::sqrt(5.0)) / 2;
  const Model models[] = {
      {"random coefficients, degree 19 over 39", {}, {}, {}, {}, {-2.6, 1.1, -1.45, 1.45}, usual, 1.5,
       randomCoefficients(39, 5), randomCoefficients(19, 6), true},
      {"random coefficients, degree 29 over 59", {}, {}, {}, {}, {-3, 1.1, -1.6, 1.6}, {1}, 1.5,
       randomCoefficients(59, 7), randomCoefficients(29, 8), true},
      {"Butterworth filter of order 16", {}, butterworth(16), {}, {}, {-1.6, 0.4, -1.2, 1.2}, usual, 1.5, {}, {},
       true},
      {"Butterworth filter of order 16 and (s^2+3s+1)", {}, butterworth(16), {z1, z2}, {}, {-1.3, -0.3, 0.2, 1.2},
       usual, 1.5, {}, {}, true},
  };
  for (const Model &k : models)
    for (const double s : k.scales) expectDrawnWhole(k, s, true);
}

// Coefficients spread from 1e-300 to 1e300 (zeros far beyond the view and within 1e-60 of the
// origin) end in a bounded number of root searches, with whole branches.
TEST(RootLocusTruth, CoefficientsOfEveryMagnitudeEndSoon) {
  const double num[10] = {0.5, -7.51, 19, 7.24571e228, 1e300, -13.7, -1e-300, -2.9232, 18, 3.3};
  const std::vector<double> den = fromRoots({0.236, 0.263, 0.297, 0.721, 0.924, 0.700, 0.446, 0.727});
  std::vector<double> out(400000);
  const int32_t used =
      ZRRootLocus(den.data(), 8, num, 9, 0.35, -22, 22, -22, 22, out.data(), static_cast<int32_t>(out.size()), 4500);
  ASSERT_GT(used, 1);
  int64_t at = 0;
  for (int32_t br = 0; br < 9; ++br) {
    const int32_t count = static_cast<int32_t>(out[at]);
    ASSERT_GE(count, 1);
    for (int32_t i = 0; i < 2 * count; ++i) EXPECT_FALSE(std::isnan(out[at + 1 + i])) << br;
    at += 1 + 2 * int64_t{count};
  }
  EXPECT_EQ(out[at], -1);
}

// The work of a locus is bounded, whatever its degree: every root search of a polynomial of
// degree 64 or more polls the cancel, and the searches of degree 249 (each some 249^3 of the
// 2^29 multiply-adds a locus may spend) stop after about thirty-five, with branches drawn. The
// poll cancels past the bound, so that a tracer without it stops too.
TEST(RootLocusTruth, TheWorkOfAHighDegreeIsBounded) {
  EngineBlock engine;
  struct Polls {
    int32_t count = 0;
  } polls;
  constexpr int32_t kMostPolls = 40;
  KRN_SetAbortFunction(
      engine.ctx,
      [](void *arg) -> int32_t {
        auto *p = static_cast<Polls *>(arg);
        return ++p->count > kMostPolls ? 1 : 0;
      },
      &polls);
  // Coefficients in (0, 1) from a fixed sequence: roots near the unit circle.
  uint64_t state = 12345;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  std::vector<double> den(251), num(151);
  for (double &c : den) c = 0.01 + next();
  for (double &c : num) c = 0.01 + next();
  std::vector<double> out(4000000);
  const int32_t used = ZRRootLocus(den.data(), 250, num.data(), 150, 0.04, -2.6, 2.6, -2.6, 2.6, out.data(),
                                   static_cast<int32_t>(out.size()), 500 * 250, engine.ctx);
  EXPECT_LE(polls.count, kMostPolls);
  EXPECT_GE(polls.count, 10);
  ASSERT_GT(used, 1) << "cancelled";
  int64_t at = 0, drawn = 0;
  for (int32_t br = 0; br < 250; ++br) {
    const int32_t count = static_cast<int32_t>(out[at]);
    ASSERT_GE(count, 1) << "branch " << br;
    for (int32_t i = 0; i < 2 * count; ++i) ASSERT_TRUE(std::isfinite(out[at + 1 + i])) << "branch " << br;
    drawn += count > 1;
    at += 1 + 2 * int64_t{count};
  }
  EXPECT_EQ(out[at], -1);
  EXPECT_GT(drawn, 100);
}

// The automatic view shows what a textbook figure of the locus shows: the poles and zeros, the
// points where branches meet, the points where they cross the imaginary axis (given here in
// closed form), all in view, a tenth of it from its edges, and spanning at least a third of its
// width or height, and the locus in view whole. Multiple poles take the view's size from the
// locus around them, not from the rounding of their roots; the same system scaled by 1e-6 or
// 1e6 gives the same view, scaled.
TEST_F(PlotCommandTest, RootLocusAutomaticViewShowsTheNamedPoints) {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0), r6 = std::sqrt(6.0);
  struct Case {
    const char *name;
    std::vector<double> num, den;
    std::vector<Point> named; // conjugates implied
  };
  const Case cases[] = {
      {"(1-s)/(s(s+2))", {-1, 1}, {1, 2, 0}, {{0, 0}, {-2, 0}, {1, 0}, {1 - r3, 0}, {1 + r3, 0}, {0, r2}}},
      {"(s-1)/(-s^2-2s)", {1, -1}, {-1, -2, 0}, {{0, 0}, {-2, 0}, {1, 0}, {1 - r3, 0}, {1 + r3, 0}, {0, r2}}},
      {"(-2s-1)/((s+1)(s+2))", {-2, -1}, {1, 3, 2},
       {{-1, 0}, {-2, 0}, {-0.5, 0}, {(-1 - r3) / 2, 0}, {(-1 + r3) / 2, 0}, {0, 1 / r2}}},
      {"(1-s)/((s+1)(s+2))", {-1, 1}, {1, 3, 2},
       {{-1, 0}, {-2, 0}, {1, 0}, {1 - r6, 0}, {1 + r6, 0}, {0, std::sqrt(5.0)}}},
      {"1/(s+1)^3", {1}, {1, 3, 3, 1}, {{-1, 0}, {0, r3}}},
      {"1/(s+1)^4", {1}, {1, 4, 6, 4, 1}, {{-1, 0}, {0, 1}}},
      {"1/(s+1)^6", {1}, {1, 6, 15, 20, 15, 6, 1}, {{-1, 0}, {0, 1 / r3}}},
      {"1/(s(s+1)(s+2))", {1}, {1, 3, 2, 0}, {{0, 0}, {-1, 0}, {-2, 0}, {-1 + 1 / r3, 0}, {0, r2}}},
      {"(s+2)/(s^2+2s+2)", {1, 2}, {1, 2, 2}, {{-1, 1}, {-2, 0}, {-2 - r2, 0}}},
      {"1/(s^2+4)", {1}, {1, 0, 4}, {{0, 2}}},
      {"(s+1)/(s^2(s+9))", {1, 1}, {1, 9, 0, 0}, {{0, 0}, {-9, 0}, {-1, 0}, {-3, 0}}},
  };
  const auto text = [](const std::vector<double> &p) {
    std::string t = "[";
    for (const double c : p) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.17g", c);
      t += buf;
    }
    return t + "]";
  };
  for (const Case &k : cases) {
    Box unit{};
    for (const double s : {1.0, 1e-6, 1e6}) {
      SCOPED_TRACE(std::string(k.name) + " at scale " + std::to_string(s));
      const std::vector<double> num = scaled(k.num, s), den = scaled(k.den, s);
      openStream();
      ZRSetWindow(scale(), 0, 640, 0, 480);
      ASSERT_EQ(run("rlocus(" + text(num) + ", " + text(den) + ")"), 0) << b.err;
      Box view{};
      ZRXRange(scale(), &view.x0, &view.x1);
      ZRYRange(scale(), &view.y0, &view.y1);
      const double width = view.x1 - view.x0, height = view.y1 - view.y0;
      Box named{INFINITY, -INFINITY, INFINITY, -INFINITY};
      for (const Point &p : k.named)
        for (const double sign : {1.0, -1.0}) {
          const Point q{p.x * s, sign * p.y * s};
          // Inside, a tenth of the view from its edges: the branches that leave are drawn on.
          const Box inner{view.x0 + width / 10, view.x1 - width / 10, view.y0 + height / 10, view.y1 - height / 10};
          EXPECT_TRUE(inner.holds(q)) << "(" << q.x << ", " << q.y << ") not well inside [" << view.x0 << ", "
                                      << view.x1 << "] x [" << view.y0 << ", " << view.y1 << "]";
          named = {std::fmin(named.x0, q.x), std::fmax(named.x1, q.x), std::fmin(named.y0, q.y),
                   std::fmax(named.y1, q.y)};
        }
      EXPECT_GE(std::fmax((named.x1 - named.x0) / width, (named.y1 - named.y0) / height), 1.0 / 3)
          << "named points in [" << named.x0 << ", " << named.x1 << "] x [" << named.y0 << ", " << named.y1
          << "] of [" << view.x0 << ", " << view.x1 << "] x [" << view.y0 << ", " << view.y1 << "]";
      if (s == 1) unit = view;
      const double scaleFree = 1e-9 * std::fmax(width, height);
      EXPECT_NEAR(view.x0, unit.x0 * s, scaleFree);
      EXPECT_NEAR(view.x1, unit.x1 * s, scaleFree);
      EXPECT_NEAR(view.y0, unit.y0 * s, scaleFree);
      EXPECT_NEAR(view.y1, unit.y1 * s, scaleFree);
      std::vector<double> out;
      for (const PlotRecordView &r : drawn())
        if (r.kind == ZRRecRootLocus) out = r.data;
      ASSERT_FALSE(out.empty());
      expectWholeInView(den, num, out, view, 1.5, false, s, true);
    }
  }
}

// The command traces set limits over the square that equal aspect may show around them (a view
// of 4:3 shows the limits [-3.1, -2.9] x [-0.1, 0.1] from -3.14 to -2.86): there too the lines
// come in mirror images, and the real axis, on the locus from the break-in point at -5 to the
// zeros at -3, is drawn across the whole square.
TEST_F(PlotCommandTest, RootLocusFillsTheSquareAroundSetLimits) {
  ASSERT_EQ(run("scale([-3.1 -2.9 -0.1 0.1]); rlocus([1 9 27 27], [1 6 15 20 15 6 1])"), 0) << b.err;
  std::vector<std::pair<Point, Point>> lines;
  for (const PlotRecordView &r : drawn()) {
    if (r.kind != ZRRecRootLocus) continue;
    for (size_t at = 0; at < r.data.size() && r.data[at] >= 0;) {
      const size_t count = static_cast<size_t>(r.data[at]);
      for (size_t i = 1; i < count; ++i)
        lines.push_back({{r.data[at + i], r.data[at + count + i]}, {r.data[at + 1 + i], r.data[at + 1 + count + i]}});
      at += 1 + 2 * count;
    }
  }
  const Box square{-3.15, -2.85, -0.15, 0.15};
  const auto mirrored = [&](Point p, Point q) {
    const auto same = [](Point u, Point v) { return std::fabs(u.x - v.x) + std::fabs(u.y - v.y) <= 1e-9; };
    for (const auto &[u, v] : lines)
      if ((same(u, {p.x, -p.y}) && same(v, {q.x, -q.y})) || (same(v, {p.x, -p.y}) && same(u, {q.x, -q.y})))
        return true;
    return false;
  };
  int32_t inSquare = 0, leftOfLimits = 0;
  for (const auto &[p, q] : lines) {
    if (!square.meets(p, q, 0)) continue;
    ++inSquare;
    leftOfLimits += p.y == 0 && q.y == 0 && std::fmin(p.x, q.x) <= -3.15 && std::fmax(p.x, q.x) >= -3.11;
    EXPECT_TRUE(mirrored(p, q)) << "(" << p.x << ", " << p.y << ") to (" << q.x << ", " << q.y << ")";
  }
  EXPECT_GT(inSquare, 20);
  EXPECT_GE(leftOfLimits, 1) << "the real axis left of the limits";
}

} // namespace
