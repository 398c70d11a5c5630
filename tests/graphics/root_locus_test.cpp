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
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "numerics/numerics.h"
#include "tests/graphics/polynomial_from_roots.h"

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

// The roots of a + kappa b (b aligned on the constant term), of the larger degree.
std::vector<Point> rootsOf(const std::vector<double> &a, const std::vector<double> &b, double kappa) {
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
  for (int32_t i = 0; i < d; ++i) r.push_back({re[i], im[i]});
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

double nearest(const std::vector<Point> &sorted, Point p, double within) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), p.x - within,
                             [](const Point &q, double x) { return q.x < x; });
  double best = INFINITY;
  for (; it != sorted.end() && it->x <= p.x + within; ++it) best = std::min(best, std::hypot(p.x - it->x, p.y - it->y));
  return best;
}

struct System {
  const char *name;
  std::vector<double> poles, zeros;
  double xmin, xmax, ymin, ymax; // the view at scale 1
  std::vector<double> scales;
  double pixels = 1.5; // how far a drawn point may lie from the cloud of roots
};

TEST(RootLocusTruth, EveryLineLiesOnTheLocusAtEveryScale) {
  const std::vector<double> usual{1e-6, 1, 1e6};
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
      const auto toZ = [&](double x, double y) { return Point{(x - c) / R, y / R}; };
      const auto inside = [&](Point p) {
        return p.x * R + c >= xmin && p.x * R + c <= xmax && p.y * R >= ymin && p.y * R <= ymax;
      };
      const double tolZ = sys.pixels * pixel / R;
      int64_t at = 0;
      for (int32_t br = 0; br < std::max(n, m); ++br) {
        const int32_t count = static_cast<int32_t>(out[at]);
        ASSERT_GE(count, 1) << "branch " << br;
        std::vector<Point> pts;
        for (int32_t i = 0; i < count; ++i) pts.push_back(toZ(out[at + 1 + i], out[at + 1 + count + i]));
        at += 1 + 2 * int64_t{count};
        EXPECT_LE(farthest({pts.front()}, starts), tolZ) << "branch " << br << " starts off the poles";
        const Point end = pts.back();
        EXPECT_TRUE(!inside(end) || (!ends.empty() && farthest({end}, ends) <= tolZ))
            << "branch " << br << " ends inside at " << end.x * R + c << ", " << end.y * R;
        int32_t off = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
          ASSERT_FALSE(std::isnan(pts[i].x) || std::isnan(pts[i].y)) << "branch " << br;
          // The first point is a start, checked against the poles above (a multiple pole that
          // rounding has spread starts whole, at its mean).
          std::vector<Point> probes;
          if (i > 0) probes = {pts[i], {(pts[i].x + pts[i - 1].x) / 2, (pts[i].y + pts[i - 1].y) / 2}};
          for (const Point &p : probes) {
            if (!inside(p)) continue;
            if (nearest(truth, p, 4 * tolZ) > tolZ && ++off <= 3)
              ADD_FAILURE() << "branch " << br << " off the locus at " << p.x * R + c << ", " << p.y * R << " ("
                            << nearest(truth, p, 1e9) / tolZ * sys.pixels << " pixels)";
          }
        }
      }
    }
  }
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

} // namespace
