// Contour plots: `contour` writes the level curves of a matrix of heights as 2-D polylines
// (filled regions for levels whose style fills), `contour3` as 3-D polylines at the height of
// their level. Every curve of every level is traced by walking from cell to cell with the values
// above the level on the right-hand side, and written straight into the plot stream: x values in
// place, y values parked higher up and moved down once the curve's length is known.
//
// A filled level shows the region above it: the curves closed along the grid's edge enclose it,
// a closed curve around a pit (running counter-clockwise) encloses values below it and shows the
// level below, and the highest level below the whole edge paints the grid first.
//
// The only scratch is the crossing map, one byte per grid point of the engine's temporary
// storage, which marks the vertical edges crossed rightwards so that a closed curve is traced
// once. A trace never stores past its room, so every trace ends.
#include <cmath>
#include <cstring>

#include "graphics/plot_command_support.h"
#include "runtime/shell_sort.h"

using namespace plotcmd;

namespace {

enum Direction : int32_t { PlusX = 0, PlusY = 1, MinusX = 2, MinusY = 3 };

constexpr int32_t kMaxLevels = 100;
constexpr int32_t kAutomaticLevels = 7;
constexpr uint32_t kWhiteIndex = 7; // basic colour 7 of a style word
// The default style word of level k, by k mod 7: black, blue, red, magenta, green, cyan, yellow.
constexpr uint32_t kLevelColours[7] = {0, 1, 4, 5, 2, 3, 6};

struct Grid {
  const double *z;
  int32_t m, n;
  double xmin, xmax, ymin, ymax;
  double at(int32_t i, int32_t j) const { return z[int64_t{i} * n + j]; }
};

// An edge is crossed where one end is above the level and the other is not: "above" is greater
// than the level, in the start and re-entry tests as in the cell steps, so that a curve reaching
// the boundary at a value equal to the level goes on from there instead of ending in a gap.
bool crosses(double notAbove, double above, double L) { return notAbove <= L && L < above; }

// Where the trace began, deciding where a boundary walk of a filled level closes.
enum StartSide { Interior, Top, Right, Bottom, Left };

StartSide sideOf(const Grid &g, int32_t i, int32_t j, int32_t dir) {
  if (dir == MinusY && i == g.m - 1) return Top;
  if (dir == PlusY && i == 0) return Bottom;
  if (dir == PlusX && j == 0) return Left;
  if (dir == MinusX && j == g.n - 1) return Right;
  return Interior;
}

// The bits of a crossing-map byte (i, j): the vertical edge (i, j) was crossed rightwards; the
// boundary edge that starts at the grid point (i, j), along the bottom or top row or along the
// left or right column, was entered by a boundary walk (its curve is traced: no start of its own).
constexpr uint8_t kCrossedRight = 1, kRowEdgeEntered = 2, kColumnEdgeEntered = 4;

struct Trace {
  const Grid *g;
  double level;
  double dx, dy;
  double *xs, *ys;
  int32_t room;
  int32_t *count;
  uint8_t *marks;
  void enter(int32_t i, int32_t j, uint8_t bit) { marks[int64_t{i} * g->n + j] |= bit; }
  bool full() const { return 2 * *count + 1 >= room; }
  void store(double x, double y) {
    xs[*count] = x;
    ys[*count] = y;
    ++*count;
  }
  // The crossing of the level on the edge from value a to value b.
  double fraction(double a, double b) const { return a == level ? 0 : (level - a) / (b - a); }
  void storeEdge(int32_t i, int32_t j, int32_t dir) {
    if (dir == PlusX || dir == MinusX) {
      const double t = fraction(g->at(i, j), g->at(i + 1, j));
      store(g->xmin + j * dx, g->ymin + (i + t) * dy);
    } else {
      const double t = fraction(g->at(i, j), g->at(i, j + 1));
      store(g->xmin + (j + t) * dx, g->ymin + i * dy);
    }
  }
};

// One step through the cell ahead of edge (i, j) travelling in dir: the corner on the right of
// the direction is tested first, so a saddle is always left by turning right.
void step(const Grid &g, double L, int32_t *i, int32_t *j, int32_t *dir) {
  switch (*dir) {
  case PlusX:
    if (g.at(*i, *j + 1) <= L) {
      *dir = MinusY;
    } else if (g.at(*i + 1, *j + 1) <= L) {
      ++*j;
    } else {
      *dir = PlusY;
      ++*i;
    }
    break;
  case PlusY:
    if (g.at(*i + 1, *j + 1) <= L) {
      *dir = PlusX;
      ++*j;
    } else if (g.at(*i + 1, *j) <= L) {
      ++*i;
    } else {
      *dir = MinusX;
    }
    break;
  case MinusX:
    if (g.at(*i + 1, *j - 1) <= L) {
      *dir = PlusY;
      ++*i;
      --*j;
    } else if (g.at(*i, *j - 1) <= L) {
      --*j;
    } else {
      *dir = MinusY;
      --*j;
    }
    break;
  default: // MinusY
    if (g.at(*i - 1, *j) <= L) {
      *dir = MinusX;
      --*i;
    } else if (g.at(*i - 1, *j + 1) <= L) {
      --*i;
    } else {
      *dir = PlusX;
      --*i;
      ++*j;
    }
    break;
  }
}

bool onBoundary(const Grid &g, int32_t i, int32_t j, int32_t dir) {
  return (dir == PlusX && j == g.n - 1) || (dir == MinusX && j == 0) || (dir == PlusY && i == g.m - 1) ||
         (dir == MinusY && i == 0);
}

// The boundary walk of a filled level, clockwise from the side just reached: true with the
// re-entry edge and direction, false when the polygon closes (or the room ends). The walk closes
// when it comes to the trace's start on the start's side. A trace that reaches its own start side
// past its start (the start behind the walk) goes on round the boundary: closing there, back
// along the side, would enclose the values below the level instead of those above.
bool walkBoundary(Trace &t, StartSide began, int32_t startI, int32_t startJ, int32_t *i, int32_t *j, int32_t *dir) {
  const Grid &g = *t.g;
  const double L = t.level;
  // The side reached: the one the crossing lies on.
  StartSide side = *dir == PlusY ? Top : *dir == PlusX ? Right : *dir == MinusY ? Bottom : Left;
  int32_t ci = *i, cj = *j;
  for (int32_t sides = 0; sides < 5; ++sides) {
    switch (side) {
    case Top:
      for (int32_t k = cj; k <= g.n - 2; ++k) {
        if (began == Top && startJ <= k && (sides > 0 || startJ >= cj)) return false;
        if (crosses(g.at(g.m - 1, k + 1), g.at(g.m - 1, k), L)) {
          *i = g.m - 1, *j = k, *dir = MinusY;
          t.enter(*i, *j, kRowEdgeEntered);
          return true;
        }
      }
      if (t.full()) return false;
      t.store(g.xmax, g.ymax);
      side = Right, ci = g.m - 1;
      break;
    case Right:
      for (int32_t k = ci - 1; k >= 0; --k) {
        if (began == Right && startI >= k && (sides > 0 || startI < ci)) return false;
        if (crosses(g.at(k, g.n - 1), g.at(k + 1, g.n - 1), L)) {
          *i = k, *j = g.n - 1, *dir = MinusX;
          t.enter(*i, *j, kColumnEdgeEntered);
          return true;
        }
      }
      if (t.full()) return false;
      t.store(g.xmax, g.ymin);
      side = Bottom, cj = g.n - 1;
      break;
    case Bottom:
      for (int32_t k = cj - 1; k >= 0; --k) {
        if (began == Bottom && startJ >= k && (sides > 0 || startJ < cj)) return false;
        if (crosses(g.at(0, k), g.at(0, k + 1), L)) {
          *i = 0, *j = k, *dir = PlusY;
          t.enter(*i, *j, kRowEdgeEntered);
          return true;
        }
      }
      if (t.full()) return false;
      t.store(g.xmin, g.ymin);
      side = Left, ci = 0;
      break;
    default: // Left
      for (int32_t k = ci; k <= g.m - 2; ++k) {
        if (began == Left && startI <= k && (sides > 0 || startI >= ci)) return false;
        if (crosses(g.at(k + 1, 0), g.at(k, 0), L)) {
          *i = k, *j = 0, *dir = PlusX;
          t.enter(*i, *j, kColumnEdgeEntered);
          return true;
        }
      }
      if (t.full()) return false;
      t.store(g.xmin, g.ymax);
      side = Top, cj = 0;
      break;
    }
  }
  return false; // once round the whole boundary: the polygon closes
}

// The polygon area of p points, shoelace, closed from the last point to the first.
double polygonArea(const double *x, const double *y, int32_t p) {
  double a = 0;
  for (int32_t k = 0; k < p; ++k) {
    const int32_t next = k + 1 == p ? 0 : k + 1;
    a += (x[next] - x[k]) * (y[k] + y[next]);
  }
  return -0.5 * a;
}

// The points of one lap of a curve: a closed curve found inside the grid passes its first point
// again and repeats the beginning of its lap; what follows that second pass is left out.
int32_t lapPoints(const double *x, const double *y, int32_t p) {
  for (int32_t k = 1; k < p; ++k)
    if (x[k] == x[0] && y[k] == y[0]) return k;
  return p;
}

// The area a curve of p points encloses, over one lap: positive counter-clockwise.
double lapArea(const double *x, const double *y, int32_t p) { return polygonArea(x, y, lapPoints(x, y, p)); }

// Puts the records from start0 to fill in order of decreasing enclosed area, when the stream and
// the temporary storage have the room; otherwise they keep their order.
void orderByArea(double *mem, int32_t capacity, int32_t start0, int32_t fill, void *tmp, uint32_t tmpBytes) {
  const int64_t span = fill - start0;
  if (span / 7 > tmpBytes / 4) return;
  int32_t *offsets = static_cast<int32_t *>(tmp);
  int32_t records = 0;
  for (int32_t at = start0; at >= 0 && at < fill; at = ZRNextPlotRecord(mem, fill, at)) offsets[records++] = at;
  if (2 * int64_t{fill} - start0 + records > capacity) return;
  double *keys = mem + fill;
  for (int32_t r = 0; r < records; ++r) {
    const double *rec = mem + offsets[r];
    const int32_t p = ZRSlotInt(rec[ZRRecData]);
    keys[r] = p > 0 ? -std::fabs(lapArea(rec + ZRRecData + 1, rec + ZRRecData + 1 + p, p)) : -0.0;
  }
  ShellSort2i(keys, offsets, records, 1);
  double *copy = mem + fill + records;
  int32_t at = 0;
  for (int32_t r = 0; r < records; ++r) {
    const double *rec = mem + offsets[r];
    const int32_t len = ZRRecData + ZRSlotInt(rec[ZRRecLength]);
    std::memcpy(copy + at, rec, sizeof(double) * static_cast<size_t>(len));
    at += len;
  }
  std::memcpy(mem + start0, copy, sizeof(double) * static_cast<size_t>(span));
}

// The smallest value on the grid's edge that is a number (NaN when there is none).
double boundaryMinimum(const Grid &g) {
  double low = NAN;
  auto take = [&low](double v) {
    if (!std::isnan(v) && (std::isnan(low) || v < low)) low = v;
  };
  for (int32_t j = 0; j < g.n; ++j) {
    take(g.at(0, j));
    take(g.at(g.m - 1, j));
  }
  for (int32_t i = 0; i < g.m; ++i) {
    take(g.at(i, 0));
    take(g.at(i, g.n - 1));
  }
  return low;
}

// Gives the filled curves from `from` to fill that run counter-clockwise the attribute `hole`: a
// curve with the values above the level on its right that turns that way encloses values below
// the level (a pit), which show the colour of the level below, not the level's own.
void colourHoles(double *mem, int32_t from, int32_t fill, const ZRDrawAttr &hole) {
  for (int32_t at = from; at >= 0 && at < fill; at = ZRNextPlotRecord(mem, fill, at)) {
    double *rec = mem + at;
    const int32_t p = ZRSlotInt(rec[ZRRecData]);
    if (p < 3 || !(lapArea(rec + ZRRecData + 1, rec + ZRRecData + 1 + p, p) > 0)) continue;
    rec[ZRRecStyle] = static_cast<int32_t>(hole.style);
    rec[ZRRecColour] = colourValue(hole);
  }
}

} // namespace

void FinishCurve(double *mem, int32_t *fill, int32_t end, int32_t kind, const ZRDrawAttr *attr) {
  double *r = mem + *fill;
  r[ZRRecKind] = kind;
  r[ZRRecId] = -1;
  r[ZRRecIx] = -1;
  r[ZRRecStyle] = static_cast<int32_t>(attr->style);
  r[ZRRecColour] = colourValue(*attr);
  r[ZRRecLength] = end - *fill - ZRRecData;
  *fill = end;
}

void FollowContour(const double *z, int32_t m, int32_t n, double xmin, double xmax, double ymin, double ymax,
                   double level, uint8_t close, int32_t i, int32_t j, int32_t *dir, uint8_t *visited, double *xs,
                   double *ys, int32_t room, int32_t *count) {
  const Grid g{z, m, n, xmin, xmax, ymin, ymax};
  Trace t{&g, level, (xmax - xmin) / (n - 1), (ymax - ymin) / (m - 1), xs, ys, room, count, visited};
  if (*count + 2 >= room) return;
  const StartSide began = sideOf(g, i, j, *dir);
  const int32_t startI = i, startJ = j;
  t.storeEdge(i, j, *dir);
  for (;;) {
    if (t.full()) return;
    step(g, level, &i, &j, dir);
    t.storeEdge(i, j, *dir);
    if (*dir == PlusX) {
      uint8_t &mark = visited[int64_t{i} * n + j];
      if (mark & kCrossedRight) return;
      mark |= kCrossedRight;
    }
    if (!onBoundary(g, i, j, *dir)) continue;
    if (!close) return;
    if (!walkBoundary(t, began, startI, startJ, &i, &j, dir)) return;
    if (t.full()) return;
    t.storeEdge(i, j, *dir);
  }
}

int32_t ZRXF_Contour(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t threeD, double *mem,
                     int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  uint32_t tmpBytes = 0;
  void *tmp = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &tmpBytes, &tmp);
  // The arguments from the last: style, levels, bounds, z.
  Style style;
  int32_t depth = 0;
  if (nargin == 4 && (rc = styleAt(ctx, depth++, &style)) != 0) return rc;
  Matrix levels, bounds, z;
  if (nargin >= 3 && (rc = matrixAt(ctx, depth++, &levels)) != 0) return rc;
  if (nargin >= 2) {
    if ((rc = matrixAt(ctx, depth++, &bounds)) != 0) return rc;
    if (!bounds.empty() && bounds.numel() != 4) return KRNErrBadSize;
  }
  if ((rc = matrixAt(ctx, depth, &z)) != 0) return rc;
  const int32_t m = z.rows, n = z.cols;
  if (static_cast<uint64_t>(z.numel()) > tmpBytes) return KRNErrDataOverflow;
  Grid g{z.re, m, n, 1, static_cast<double>(n), 1, static_cast<double>(m)};
  if (bounds.present && bounds.numel() == 4 && bounds.re[0] != bounds.re[1] && bounds.re[2] != bounds.re[3]) {
    g.xmin = bounds.re[0];
    g.xmax = bounds.re[1];
    g.ymin = bounds.re[2];
    g.ymax = bounds.re[3];
  }
  if (*fill == 0) {
    if (!ZRNewPlot(mem, capacity, fill, 0)) return ZRErrPlotOverflow;
    ZRResetLimits(scale);
  }

  // The levels: explicit values, or count of them dividing the range of z in equal steps.
  const bool automatic = levels.empty() || levels.numel() == 1;
  const bool single = levels.numel() == 2 && levels.re[0] == levels.re[1];
  double zmin = NAN, zmax = NAN;
  int32_t count = 0;
  if (automatic) {
    // Over the values that are finite numbers: an infinity would make every level infinite or NaN.
    for (int64_t k = 0; k < z.numel(); ++k) {
      const double v = z.re[k];
      if (!std::isfinite(v)) continue;
      if (std::isnan(zmin) || v < zmin) zmin = v;
      if (std::isnan(zmax) || v > zmax) zmax = v;
    }
    double wanted = levels.empty() ? kAutomaticLevels : std::trunc(levels.re[0]);
    if (std::isnan(wanted) || wanted < 0) wanted = 0;
    count = wanted > kMaxLevels ? kMaxLevels : static_cast<int32_t>(wanted);
  } else {
    count = single ? 1 : static_cast<int32_t>(levels.numel());
  }
  auto levelAt = [&](int32_t k) {
    return automatic ? zmin + (k + 1) * (zmax - zmin) / (count + 1) : levels.re[k];
  };
  auto isFilled = [&](int32_t k) {
    ZRDrawAttr a;
    return ZRDecodeStyle(style.text, style.len, k, 0, nullptr, &a) == 0 && (a.style & ZRStyleFill);
  };
  // The filled level of greatest value below L, -1 when none.
  auto filledBelow = [&](double L) {
    int32_t chosen = -1;
    for (int32_t k = 0; k < count; ++k)
      if (isFilled(k) && levelAt(k) < L && (chosen < 0 || levelAt(k) > levelAt(chosen))) chosen = k;
    return chosen;
  };

  if (threeD) ZRSet3dMode(scale, 1);
  const double z1 = automatic ? zmin : count > 0 ? levelAt(0) : NAN;
  const double z2 = automatic ? zmax : count > 0 ? levelAt(count - 1) : NAN;
  ZRExpandLimits(scale, &g.xmin, &g.ymin, threeD ? &z1 : nullptr, 1);
  ZRExpandLimits(scale, &g.xmax, &g.ymax, threeD ? &z2 : nullptr, 1);

  uint8_t *visited = static_cast<uint8_t *>(tmp);
  const int32_t start0 = *fill;
  bool anyFilled = false;
  const int32_t kind = threeD ? ZRRecPolyline3 : ZRRecPolyline;
  for (int32_t k = 0; k < count && m >= 2 && n >= 2; ++k) {
    const double L = levelAt(k);
    ZRDrawAttr attr;
    if ((rc = ZRDecodeStyle(style.text, style.len, k, kLevelColours[k % 7], nullptr, &attr)) != 0) return rc;
    const bool filled = attr.style & ZRStyleFill;
    anyFilled = anyFilled || filled;
    const int32_t levelStart = *fill;
    std::memset(visited, 0, static_cast<size_t>(z.numel()));
    // One curve from a start edge: its record, x in place and y parked above, then moved down.
    auto trace = [&](int32_t i, int32_t j, int32_t dir) -> int32_t {
      if (capacity - *fill < 7) return ZRErrPlotOverflow;
      const int32_t start = *fill + ZRRecData;
      const int32_t room = (capacity - start - 5) / 2;
      double *xs = mem + start + 1, *ys = xs + room;
      int32_t points = 0;
      FollowContour(z.re, m, n, g.xmin, g.xmax, g.ymin, g.ymax, L, filled ? 1 : 0, i, j, &dir, visited, xs, ys,
                    room, &points);
      std::memmove(xs + points, ys, sizeof(double) * static_cast<size_t>(points));
      int32_t end = start + 2 * points + 1;
      if (threeD) {
        if (start + 3 * int64_t{points} + 1 > capacity) return ZRErrPlotOverflow;
        for (int32_t p = 0; p < points; ++p) xs[2 * points + p] = L;
        end += points;
      }
      mem[start] = points;
      FinishCurve(mem, fill, end, kind, &attr);
      return 0;
    };
    // A boundary crossing that a filled level's walk entered belongs to a polygon traced already.
    auto entered = [&](int32_t i, int32_t j, uint8_t bit) { return (visited[int64_t{i} * n + j] & bit) != 0; };
    for (int32_t j = 0; j <= n - 2; ++j)
      if (!entered(0, j, kRowEdgeEntered) && crosses(g.at(0, j), g.at(0, j + 1), L) && (rc = trace(0, j, PlusY)) != 0)
        return rc;
    for (int32_t j = 0; j <= n - 2; ++j)
      if (!entered(m - 1, j, kRowEdgeEntered) && crosses(g.at(m - 1, j + 1), g.at(m - 1, j), L) &&
          (rc = trace(m - 1, j, MinusY)) != 0)
        return rc;
    for (int32_t i = 0; i <= m - 2; ++i)
      if (!entered(i, 0, kColumnEdgeEntered) && crosses(g.at(i + 1, 0), g.at(i, 0), L) &&
          (rc = trace(i, 0, PlusX)) != 0)
        return rc;
    for (int32_t i = 0; i <= m - 2; ++i)
      if (!entered(i, n - 1, kColumnEdgeEntered) && crosses(g.at(i, n - 1), g.at(i + 1, n - 1), L) &&
          (rc = trace(i, n - 1, MinusX)) != 0)
        return rc;
    for (int32_t i = 0; i <= m - 2; ++i)
      for (int32_t j = 1; j <= n - 2; ++j)
        if (!entered(i, j, kCrossedRight) && crosses(g.at(i + 1, j), g.at(i, j), L) && (rc = trace(i, j, PlusX)) != 0)
          return rc;
    if (filled && !threeD) {
      // Pits show the level below (white below the lowest filled level).
      ZRDrawAttr hole = {ZRStyleFill | kWhiteIndex, 255, 255, 255};
      const int32_t below = filledBelow(L);
      if (below >= 0 &&
          (rc = ZRDecodeStyle(style.text, style.len, below, kLevelColours[below % 7], nullptr, &hole)) != 0)
        return rc;
      colourHoles(mem, levelStart, *fill, hole);
    }
  }

  if (anyFilled && !threeD) {
    // Below the smallest value on the grid's edge a filled level covers the whole grid but its
    // pits: its rectangle goes first (the pits, smaller, come after it).
    const int32_t chosen = filledBelow(boundaryMinimum(g));
    if (chosen >= 0 && *fill + 15 < capacity) {
      ZRDrawAttr attr;
      if ((rc = ZRDecodeStyle(style.text, style.len, chosen, kLevelColours[chosen % 7], nullptr, &attr)) != 0)
        return rc;
      double *d = appendRecord(mem, fill, ZRRecPolyline, -1, -1, attr, 9);
      const double rect[9] = {4, g.xmin, g.xmin, g.xmax, g.xmax, g.ymin, g.ymax, g.ymax, g.ymin};
      std::memcpy(d, rect, sizeof rect);
    }
    orderByArea(mem, capacity, start0, *fill, tmp, tmpBytes);
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
