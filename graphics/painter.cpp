// The painter's algorithm: objects stored with their screen coordinates and depth, sorted by the
// depth of their nearest vertex, and drawn farthest first; a candidate that overlaps another
// object still to be drawn, and cannot be shown to lie behind it, is cut along that object's
// plane or exchanges places with it; cycles are broken by forced cuts.
//
// Segments with the same first caller word are drawn alike (the renderer gives every segment of a
// curve its record), so the order between two of them shows nothing: they never conflict, and a
// curve of many crossing segments is sorted, not compared pair by pair. Cuts and the searches
// that break cycles are bounded per object stored, so that every render ends in time.
//
// Invariants between steps of PainterRender: every object's vertices are in decreasing depth
// (vertex 0 the nearest) with their edge or end flags; order[0 .. active - 1] holds the objects
// still to be drawn, the next candidate last; cuts only shrink a victim in place and append
// pieces, so nothing stored is lost.
//
// The indexed render finds the objects that may conflict with a candidate through grids of
// screen cells (one for triangles, one for points and segments) instead of comparing it with every
// object before it; a point looks only among triangles, a segment also among segments when more
// than one look is stored. Objects whose boxes do not overlap never conflict, nor do objects
// whose farthest vertex is not behind the candidate's nearest, so the first conflicting object,
// taken by decreasing position among the others, is the one the full scan finds: both renders
// draw in the same order. Each cell lists its objects by increasing depth of their farthest
// vertex, and a walk stops at the candidate's nearest. The grids' memory is the caller's; a victim
// that shrinks stays listed in its old cells (a superset, its farthest vertex comes no nearer),
// pieces and exchanged records are listed again.
//
// The indexed render also keeps, in the same memory, each order entry's sort key (the object's
// vertex-0 depth) beside it, refreshed whenever a cut changes an object, so that sorting reads
// two dense arrays instead of the object records; and the list of objects whose `state` is 1,
// so that a sort clears only those in its range instead of walking it. Its sort makes the same
// moves as the written one, crossing in vector lanes the stretches where nothing moves and
// splitting the range where no entry can cross. The object-to-position map is written once per
// run of moves rather than at each move, positions in between being worked out from the few
// moves pending. All give exactly the results of reading the records.
//
// A render may be given a poll, asked before anything is drawn and then at a bounded interval of
// work in every phase (see Polling): when it answers nonzero the render stops at once, leaving the
// rest undrawn.
#include "graphics/painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTiny = 0.0001f;

bool isTriangle(const PainterObject &o) { return o.kind == PainterFront || o.kind == PainterBack; }
bool finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

PainterObject &objectAt(Painter *p, int i) { return PainterObjects(p)[i]; }

// ---------------------------------------------------------------------------------------------
// Polling. A render charges its work in steps, a step being about one comparison of two objects
// or the handling of one object (lighter work is charged in fractions of a step), and asks the
// poll each time kPollSteps of them are spent: a few milliseconds of work at most between two
// polls, in every phase (vertices, index, sorts, searches, cuts, drawing).
struct Poll {
  PainterPollFn fn;
  void *arg;
  int64_t budget; // steps left before the next ask
  bool stopped;
  int64_t spent = 0; // steps charged in all, with or without a poll
};

constexpr int64_t kPollSteps = PainterPollSteps;
// Loops over many entries charge them this many at a time.
constexpr int64_t kChunk = 65536;

// Charges steps of work; true once the poll has asked to stop.
bool spend(Poll *poll, int64_t steps) {
  if (poll == nullptr) return false;
  poll->spent += steps;
  if (poll->fn == nullptr || poll->stopped) return poll->stopped;
  poll->budget -= steps;
  if (poll->budget > 0) return false;
  poll->budget = kPollSteps;
  poll->stopped = poll->fn(poll->arg) != 0;
  return poll->stopped;
}

// Calls f(from, to) over 0 .. n - 1 in chunks, each charged its length >> shift steps; false once
// the poll has asked to stop.
template <class F> bool inChunks(Poll *poll, int64_t n, int shift, F f) {
  for (int64_t from = 0; from < n; from += kChunk) {
    const int64_t to = std::min(n, from + kChunk);
    f(from, to);
    if (spend(poll, (to - from) >> shift)) return false;
  }
  return true;
}


// Twice the signed area of a triangle.
float det3(const float x[3], const float y[3]) {
  return x[0] * (y[1] - y[2]) - x[1] * (y[0] - y[2]) + x[2] * (y[0] - y[1]);
}

PainterObject *newObject(Painter *p, uint32_t kind, uint32_t n, uint32_t d1, uint32_t d2, uint32_t d3) {
  PainterObject *o = &objectAt(p, p->count++);
  std::memset(o, 0, sizeof *o);
  o->kind = kind;
  o->nVertices = n;
  o->userData[0] = d1;
  o->userData[1] = d2;
  o->userData[2] = d3;
  return o;
}

// ---------------------------------------------------------------------------------------------
// The index of screen-space boxes: two uniform grids, one for the triangles and one for the points
// and segments, each with cells about the size of its own objects, whose cells list the objects
// whose boxes reach them; objects that would cover many cells sit in the grid's list of wide
// objects instead. Kept apart, the faces of a surface and the short segments of a long curve drawn
// with it each get cells of their own size.

constexpr int32_t kMaxCellsPerObject = 64;
// ranked: two words; pos, stamp, wideNext, found and keys: one word each; passed: two.
constexpr uint64_t kIndexBytesPerObject = 36;
constexpr int32_t kMaxPendingMoves = 32;
constexpr int32_t kNotWide = -2;
constexpr int32_t kDrawn = 0x7fffffff; // the position of an object drawn

// A cell's entries run by increasing listed depth of the object's farthest vertex, which is never
// nearer than the object's own: a candidate can conflict only with objects that reach behind its
// nearest vertex, so a walk stops at the first entry that does not.
struct CellEntry {
  int32_t object;
  int32_t next;
  float far;
};

struct Grid {
  int32_t *heads; // first entry of each cell, -1 for none
  int32_t wideHead;
  int32_t gx, gy;
  double x0, y0, cw, ch;
};

struct BoxIndex {
  uint64_t *ranked;  // the objects in conflict with a candidate, each with its position above it
  // The position of each object in order, as it was before the pending moves: each took an object
  // to the top (position pendingTop) from the place pos held for it (pendingFrom), and the
  // objects above that place came down one. Positions are written again when a sort or a cut
  // ends the run of moves, from the lowest place taken (pendingLow) on.
  int32_t *pos;
  int32_t pending, pendingTop, pendingLow;
  int32_t pendingFrom[kMaxPendingMoves], pendingObject[kMaxPendingMoves];
  float *keys;       // the sort key of each entry of order, by position
  int32_t *passed;   // objects whose state was set to 1 (some may have been cleared since)
  int32_t passedCount, passedCap;
  uint32_t *stamp;   // the query that last met each object
  int32_t *wideNext; // the list of wide objects, ended by -1; kNotWide for the others
  int32_t *found;    // the objects a query found
  Grid grid[2];      // triangles; points and segments
  CellEntry *pool;
  int32_t poolSize, poolUsed;
  uint32_t query;
  bool segmentLooks; // segments of more than one look are stored
  int64_t insertWalk; // entries walked by insertions since the render last charged them
};

int layerOf(const PainterObject &o) { return isTriangle(o) ? 0 : 1; }

int32_t cellOf(double v, double origin, double size, int32_t cells) {
  const double c = std::floor((v - origin) / size);
  if (!(c > 0)) return 0;
  return c >= cells - 1 ? cells - 1 : static_cast<int32_t>(c);
}

// The depth an object is listed at: its farthest vertex, whether or not the vertices are sorted yet
// (a depth that is not a number is listed farthest of all, so that every walk meets it).
float farthestOf(const PainterObject &o) {
  float far = INFINITY;
  for (uint32_t v = 0; v < o.nVertices && v < 3; ++v)
    far = o.vz[v] == o.vz[v] ? (o.vz[v] < far ? o.vz[v] : far) : -INFINITY;
  return far;
}

void indexInsert(BoxIndex *ix, const PainterObject &o, int32_t id) {
  Grid &g = ix->grid[layerOf(o)];
  const int32_t cx0 = cellOf(o.xMin, g.x0, g.cw, g.gx), cx1 = cellOf(o.xMax, g.x0, g.cw, g.gx);
  const int32_t cy0 = cellOf(o.yMin, g.y0, g.ch, g.gy), cy1 = cellOf(o.yMax, g.y0, g.ch, g.gy);
  const int64_t cells = int64_t{cx1 - cx0 + 1} * (cy1 - cy0 + 1);
  if (cells > kMaxCellsPerObject || ix->poolUsed + cells > ix->poolSize) {
    if (ix->wideNext[id] != kNotWide) return; // listed already
    ix->wideNext[id] = g.wideHead;
    g.wideHead = id;
    return;
  }
  const float far = farthestOf(o);
  for (int32_t cy = cy0; cy <= cy1; ++cy)
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
      int32_t *link = &g.heads[int64_t{cy} * g.gx + cx];
      while (*link >= 0 && ix->pool[*link].far < far) {
        link = &ix->pool[*link].next;
        ++ix->insertWalk;
      }
      ix->pool[ix->poolUsed] = {id, *link, far};
      *link = ix->poolUsed++;
    }
}

// The objects' numbers in order of their listing keys (ranked[i] = key << 32 | number, by
// increasing key, equal keys by increasing number): a radix sort of four passes over the key's
// bytes, each stable, through the pairs in temp (two words per object). False once the poll has
// asked to stop.
bool rankByKey(uint64_t *ranked, int32_t *temp, int32_t n, Poll *poll) {
  int64_t counts[4][256] = {};
  if (!inChunks(poll, n, 4, [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i)
          for (int d = 0; d < 4; ++d) ++counts[d][(ranked[i] >> (32 + 8 * d)) & 255];
      }))
    return false;
  for (int d = 0; d < 4; ++d) {
    int64_t at[256], sum = 0;
    for (int v = 0; v < 256; ++v) {
      at[v] = sum;
      sum += counts[d][v];
    }
    const int shift = 8 * d;
    const bool fromRanked = d % 2 == 0;
    const bool done = inChunks(poll, n, 4, [&](int64_t from, int64_t to) {
      for (int64_t i = from; i < to; ++i) {
        const uint32_t key = fromRanked ? static_cast<uint32_t>(ranked[i] >> 32) : static_cast<uint32_t>(temp[2 * i]);
        const int32_t id = fromRanked ? static_cast<int32_t>(ranked[i] & 0xffffffffu) : temp[2 * i + 1];
        const int64_t to2 = at[(key >> shift) & 255]++;
        if (fromRanked) {
          temp[2 * to2] = static_cast<int32_t>(key);
          temp[2 * to2 + 1] = id;
        } else {
          ranked[to2] = uint64_t{key} << 32 | static_cast<uint32_t>(id);
        }
      }
    });
    if (!done) return false;
  }
  return true;
}

// Lays the index out in mem and lists every stored object; false when mem is too small, or when
// the poll asked to stop (poll->stopped tells which).
bool indexBuild(Painter *p, void *mem, uint64_t bytes, BoxIndex *ix, Poll *poll) {
  const int64_t cap = p->capacity;
  if (mem == nullptr || cap <= 0 || p->count <= 0) return false;
  uint8_t *base = static_cast<uint8_t *>(mem);
  const uint64_t fixed = kIndexBytesPerObject * static_cast<uint64_t>(cap);
  if (bytes < fixed + 4 * sizeof(int32_t) + 4 * sizeof(CellEntry)) return false;
  ix->ranked = reinterpret_cast<uint64_t *>(base);
  base += 8 * cap;
  ix->pos = reinterpret_cast<int32_t *>(base);
  ix->stamp = reinterpret_cast<uint32_t *>(base + 4 * cap);
  ix->wideNext = reinterpret_cast<int32_t *>(base + 8 * cap);
  ix->found = reinterpret_cast<int32_t *>(base + 12 * cap);
  ix->keys = reinterpret_cast<float *>(base + 16 * cap);
  ix->passed = reinterpret_cast<int32_t *>(base + 20 * cap);
  base -= 8 * cap;
  ix->pending = 0;
  ix->insertWalk = 0;
  ix->passedCount = 0;
  ix->passedCap = static_cast<int32_t>(2 * cap);
  const uint64_t rest = bytes - fixed;

  // Each grid covers the boxes of its layer; its cells are about twice their mean box, at most
  // about two per object and, both grids together, at most a third of the room left.
  const PainterObject *o = PainterObjects(p);
  int32_t firstSegment = -1;
  ix->segmentLooks = false;
  if (!inChunks(poll, p->count, 4, [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i)
          if (o[i].kind == PainterSegment) {
            if (firstSegment < 0) firstSegment = static_cast<int32_t>(i);
            else if (o[i].userData[0] != o[firstSegment].userData[0]) ix->segmentLooks = true;
          }
      }))
    return false;
  uint64_t at = fixed;
  for (int layer = 0; layer < 2; ++layer) {
    double ux0 = INFINITY, ux1 = -INFINITY, uy0 = INFINITY, uy1 = -INFINITY, sw = 0, sh = 0, n = 0;
    if (!inChunks(poll, p->count, 4, [&](int64_t from, int64_t to) {
          for (int64_t i = from; i < to; ++i) {
            if (layerOf(o[i]) != layer) continue;
            ux0 = std::fmin(ux0, o[i].xMin);
            ux1 = std::fmax(ux1, o[i].xMax);
            uy0 = std::fmin(uy0, o[i].yMin);
            uy1 = std::fmax(uy1, o[i].yMax);
            sw += double{o[i].xMax} - o[i].xMin;
            sh += double{o[i].yMax} - o[i].yMin;
            ++n;
          }
        }))
      return false;
    Grid &g = ix->grid[layer];
    g = Grid{nullptr, -1, 1, 1, 0, 0, 1, 1};
    if (n > 0) {
      const double W = ux1 - ux0, H = uy1 - uy0;
      const double limit =
          std::fmin(std::fmin(2 * n + 1, static_cast<double>(rest / 12) * n / p->count), 4194304.0);
      double cw = 2 * sw / n, ch = 2 * sh / n;
      if (!(cw > W / 4096)) cw = W > 0 ? W / std::sqrt(n) : 1;
      if (!(ch > H / 4096)) ch = H > 0 ? H / std::sqrt(n) : 1;
      double gx = 1, gy = 1;
      for (int guard = 0; guard < 200; ++guard) {
        gx = std::fmax(1, std::ceil(W / cw));
        gy = std::fmax(1, std::ceil(H / ch));
        if (gx * gy <= limit) break;
        cw *= 1.5;
        ch *= 1.5;
      }
      if (!(gx * gy <= limit)) gx = gy = 1;
      g = Grid{nullptr, -1, static_cast<int32_t>(gx), static_cast<int32_t>(gy), ux0, uy0, cw, ch};
    }
    const uint64_t cells = static_cast<uint64_t>(g.gx) * g.gy;
    if (at + 4 * cells >= bytes) return false;
    g.heads = reinterpret_cast<int32_t *>(base + at);
    if (!inChunks(poll, static_cast<int64_t>(cells), 6, [&](int64_t from, int64_t to) {
          for (int64_t c = from; c < to; ++c) g.heads[c] = -1;
        }))
      return false;
    at += 4 * cells;
  }
  const uint64_t poolStart = (at + 7) & ~uint64_t{7};
  if (poolStart >= bytes) return false;
  ix->pool = reinterpret_cast<CellEntry *>(base + poolStart);
  const uint64_t poolSize = (bytes - poolStart) / sizeof(CellEntry);
  ix->poolSize = poolSize > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(poolSize);
  ix->poolUsed = 0;
  ix->query = 0;
  if (!inChunks(poll, cap, 6, [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
          ix->stamp[i] = 0;
          ix->wideNext[i] = kNotWide;
        }
      }))
    return false;
  // Listed farthest first, each in front of its cell's list, so that no insertion walks: ranked
  // by each object's farthest depth in bits that order as the depths do (reversed), then by its
  // number.
  uint64_t *byDepth = ix->ranked;
  if (!inChunks(poll, p->count, 4, [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
          const float far = farthestOf(o[i]);
          uint32_t bits;
          std::memcpy(&bits, &far, sizeof bits);
          bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
          byDepth[i] = uint64_t{~bits} << 32 | static_cast<uint32_t>(i);
        }
      }))
    return false;
  if (!rankByKey(byDepth, ix->passed, p->count, poll)) return false;
  return inChunks(poll, p->count, 2, [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
      const int32_t id = static_cast<int32_t>(byDepth[i] & 0xffffffffu);
      indexInsert(ix, o[id], id);
    }
  });
}

// Where object id stands in order now (it is still to be drawn).
int32_t positionOf(const BoxIndex *ix, int32_t id) {
  for (int32_t t = 0; t < ix->pending; ++t)
    if (ix->pendingObject[t] == id) return ix->pendingTop - (ix->pending - 1 - t);
  const int32_t at = ix->pos[id];
  int32_t below = 0;
  for (int32_t t = 0; t < ix->pending; ++t) below += ix->pendingFrom[t] < at ? 1 : 0;
  return at - below;
}

// Writes the positions of the entries from `from` on (and from the lowest place a pending move
// took an object from), ending the pending moves.
void settlePositions(Painter *p, BoxIndex *ix, int32_t from) {
  if (ix == nullptr) return;
  if (ix->pending > 0) from = std::min(from, ix->pendingLow);
  ix->pending = 0;
  const int32_t *order = PainterOrder(p);
  for (int32_t i = std::max(from, 0); i < p->active; ++i) ix->pos[order[i]] = i;
}

// Object q, taken from position j, now stands at the top, position k (order holds it there).
void noteMove(Painter *p, BoxIndex *ix, int32_t q, int32_t j, int32_t k) {
  if (ix->pending == kMaxPendingMoves) {
    settlePositions(p, ix, j); // every position written as it is now, this move's too
    return;
  }
  if (ix->pending == 0) {
    ix->pendingTop = k;
    ix->pendingLow = j;
  }
  ix->pendingFrom[ix->pending] = ix->pos[q];
  ix->pendingObject[ix->pending++] = q;
  ix->pendingLow = std::min(ix->pendingLow, j);
}

bool boxesOverlap(const PainterObject &a, const PainterObject &b) {
  return a.xMin < b.xMax && a.xMax > b.xMin && a.yMin < b.yMax && a.yMax > b.yMin;
}

// The objects still to be drawn, but candidate c, whose boxes overlap c's and that may reach behind
// its nearest vertex, in no particular order; *walked counts the entries the walk met.
int32_t indexQuery(Painter *p, BoxIndex *ix, int32_t c, int64_t *walked) {
  if (++ix->query == 0) {
    for (int32_t i = 0; i < p->capacity; ++i) ix->stamp[i] = 0;
    ix->query = 1;
    *walked += p->capacity;
  }
  const PainterObject *o = PainterObjects(p);
  const PainterObject &P = o[c];
  int32_t n = 0;
  ix->stamp[c] = ix->query;
  auto visit = [&](int32_t id) {
    if (ix->stamp[id] == ix->query) return;
    ix->stamp[id] = ix->query;
    if (ix->pos[id] != kDrawn && boxesOverlap(P, o[id])) ix->found[n++] = id; // all but P are before it
  };
  // Objects drawn never come back: their entries are unlinked as the walk meets them. Only the
  // objects that reach behind P's nearest vertex can conflict with it.
  const float near = P.vz[0] == P.vz[0] ? P.vz[0] : INFINITY;
  // A point can conflict only with triangles; a segment with triangles and segments of another look.
  const int layers = isTriangle(P) || (P.kind == PainterSegment && ix->segmentLooks) ? 2 : 1;
  for (int layer = 0; layer < layers; ++layer) {
    Grid &g = ix->grid[layer];
    const int32_t cx0 = cellOf(P.xMin, g.x0, g.cw, g.gx), cx1 = cellOf(P.xMax, g.x0, g.cw, g.gx);
    const int32_t cy0 = cellOf(P.yMin, g.y0, g.ch, g.gy), cy1 = cellOf(P.yMax, g.y0, g.ch, g.gy);
    for (int32_t cy = cy0; cy <= cy1; ++cy)
      for (int32_t cx = cx0; cx <= cx1; ++cx) {
        int32_t *link = &g.heads[int64_t{cy} * g.gx + cx];
        while (*link >= 0 && ix->pool[*link].far < near) {
          ++*walked;
          CellEntry &e = ix->pool[*link];
          if (ix->pos[e.object] == kDrawn) {
            *link = e.next;
            continue;
          }
          visit(e.object);
          link = &e.next;
        }
      }
    for (int32_t *link = &g.wideHead; *link >= 0;) {
      ++*walked;
      const int32_t id = *link;
      if (ix->pos[id] == kDrawn) {
        *link = ix->wideNext[id];
        ix->wideNext[id] = kNotWide;
        continue;
      }
      visit(id);
      link = &ix->wideNext[id];
    }
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Cutting.

void setTriangle(PainterObject *o, const float *x, const float *y, const float *z, uint32_t f0, uint32_t f1,
                 uint32_t f2) {
  for (int i = 0; i < 3; ++i) {
    o->vx[i] = x[i];
    o->vy[i] = y[i];
    o->vz[i] = z[i];
  }
  o->edgeFlags[0] = f0;
  o->edgeFlags[1] = f1;
  o->edgeFlags[2] = f2;
}

void appendToOrder(Painter *p, BoxIndex *ix, int32_t id) {
  PainterOrder(p)[p->active] = id;
  if (ix) {
    ix->pos[id] = p->active;
    ix->keys[p->active] = objectAt(p, id).vz[0];
    indexInsert(ix, objectAt(p, id), id);
  }
  ++p->active;
}

// An object still to be drawn changed in place: its key follows its nearest vertex.
void refreshKey(Painter *p, BoxIndex *ix, int32_t id) {
  if (ix) ix->keys[ix->pos[id]] = objectAt(p, id).vz[0];
}

// A victim of a cut shrank in place: its box only shrinks, and its farthest vertex, once listed
// at oldFar, comes no nearer but for rounding; then it is listed again.
void relistVictim(Painter *p, BoxIndex *ix, int32_t id, float oldFar) {
  refreshKey(p, ix, id);
  if (ix && farthestOf(objectAt(p, id)) < oldFar) indexInsert(ix, objectAt(p, id), id);
}

// Lists an object whose state became 1. When the list is full (records exchanged by cuts may be
// listed twice) it is made again from the objects still to be drawn.
void notePassed(Painter *p, BoxIndex *ix, int32_t id) {
  if (ix == nullptr) return;
  if (ix->passedCount == ix->passedCap) {
    const int32_t *order = PainterOrder(p);
    ix->passedCount = 0;
    for (int32_t i = 0; i < p->active; ++i)
      if (objectAt(p, order[i]).state == 1) ix->passed[ix->passedCount++] = order[i];
    if (ix->passedCount == ix->passedCap) return; // every entry is listed already
  }
  ix->passed[ix->passedCount++] = id;
}

// The vertex alone on its side of the plane, or -1.
int apexOf(const int side[3]) {
  if (side[0] == 0) return side[1] * side[2] == -1 ? 1 : -1;
  if (side[0] * side[1] == -1) return side[0] * side[2] == 1 ? 1 : 0;
  if (side[0] * side[2] == -1) return 2;
  return -1;
}

int cutSegment(Painter *p, BoxIndex *ix, int cutter, int victim, const float coef[4], int force) {
  PainterObject &v = objectAt(p, victim);
  const float t = IntersectSegPlane(coef, v.vx[0], v.vy[0], v.vz[0], v.vx[1], v.vy[1], v.vz[1]);
  if (!(t > kTiny && t < 0.9999f)) return 0;
  const float X = (1 - t) * v.vx[0] + t * v.vx[1], Y = (1 - t) * v.vy[0] + t * v.vy[1];
  const float Z = (1 - t) * v.vz[0] + t * v.vz[1];
  const PainterObject &c = objectAt(p, cutter);
  if (!force && !IsStrictlyInsideTriangle(c.vx, c.vy, X, Y)) return 0;
  settlePositions(p, ix, p->active);
  const int32_t piece = p->count;
  PainterAddSegment(p, v.userData[0], v.userData[1], v.userData[2], X, Y, Z, v.vx[1], v.vy[1], v.vz[1]);
  if (p->count == piece) return 0;
  PainterObject &n = objectAt(p, piece);
  n.edgeFlags[0] = 3;
  n.edgeFlags[1] = v.edgeFlags[1];
  const float oldFar = farthestOf(v);
  v.vx[1] = X;
  v.vy[1] = Y;
  v.vz[1] = Z;
  v.edgeFlags[1] = 3;
  CalcBoundingBox(p, victim);
  relistVictim(p, ix, victim, oldFar);
  CalcBoundingBox(p, piece);
  appendToOrder(p, ix, piece);
  return 1;
}

int cutTriangle(Painter *p, BoxIndex *ix, int cutter, int victim, const float coef[4], const int side[3], int k,
                int force, int32_t room) {
  if (p->count + 2 >= room) return 0;
  PainterObject &v = objectAt(p, victim);
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  const float vx[3] = {v.vx[0], v.vx[1], v.vx[2]}, vy[3] = {v.vy[0], v.vy[1], v.vy[2]};
  const float vz[3] = {v.vz[0], v.vz[1], v.vz[2]};
  const uint32_t f[3] = {v.edgeFlags[0], v.edgeFlags[1], v.edgeFlags[2]};
  auto crossing = [&](int to, float *x, float *y, float *z) {
    const float t = IntersectSegPlane(coef, vx[k], vy[k], vz[k], vx[to], vy[to], vz[to]);
    *x = vx[k] + t * (vx[to] - vx[k]);
    *y = vy[k] + t * (vy[to] - vy[k]);
    *z = vz[k] + t * (vz[to] - vz[k]);
  };
  float i1x, i1y, i1z, i2x, i2y, i2z;
  crossing(k1, &i1x, &i1y, &i1z);
  const bool onPlane = side[0] * side[1] * side[2] == 0;
  if (onPlane) {
    i2x = vx[k2];
    i2y = vy[k2];
    i2z = vz[k2];
  } else {
    crossing(k2, &i2x, &i2y, &i2z);
  }
  const PainterObject &c = objectAt(p, cutter);
  if (!force) {
    const double inside = SegmentTriangleIntersectionLengthSq(i1x, i1y, i2x, i2y, c.vx, c.vy, nullptr, nullptr);
    if (!(inside >= 0.001 * TriangleIntersectionArea(c.vx, c.vy, nullptr, nullptr, nullptr, nullptr))) return 0;
  }
  settlePositions(p, ix, p->active);
  const float oldFar = farthestOf(v);
  {
    const float x[3] = {vx[k], i1x, i2x}, y[3] = {vy[k], i1y, i2y}, z[3] = {vz[k], i1z, i2z};
    setTriangle(&v, x, y, z, f[k], 3, f[k2]);
  }
  v.state = 0;
  const int32_t first = p->count;
  {
    PainterObject *a = newObject(p, v.kind, 3, v.userData[0], v.userData[1], v.userData[2]);
    const float x[3] = {vx[k1], vx[k2], i1x}, y[3] = {vy[k1], vy[k2], i1y}, z[3] = {vz[k1], vz[k2], i1z};
    setTriangle(a, x, y, z, f[k1], 3, f[k]);
  }
  if (!onPlane) {
    PainterObject *b = newObject(p, v.kind, 3, v.userData[0], v.userData[1], v.userData[2]);
    const float x[3] = {i2x, i1x, vx[k2]}, y[3] = {i2y, i1y, vy[k2]}, z[3] = {i2z, i1z, vz[k2]};
    setTriangle(b, x, y, z, 3, 3, f[k2]);
  }
  SortVertices(p, victim);
  CalcBoundingBox(p, victim);
  relistVictim(p, ix, victim, oldFar);
  for (int32_t id = first; id < p->count; ++id) {
    SortVertices(p, id);
    CalcBoundingBox(p, id);
    appendToOrder(p, ix, id);
  }
  return 1;
}

// Cuts may fill the painter up to room objects (at most its capacity).
int cutObject(Painter *p, BoxIndex *ix, int a, int b, int force, int32_t room) {
  PainterObject *o = PainterObjects(p);
  if (o[a].kind == PainterPoint || o[b].kind == PainterPoint) return 0;
  if (o[a].kind == PainterSegment && o[b].kind == PainterSegment) return 0;
  if (p->count + 1 >= room) return 0;
  int cutter = a, victim = b;
  if (o[a].kind == PainterSegment && isTriangle(o[b])) {
    cutter = b;
    victim = a;
  }
  for (int attempt = 0;; ++attempt) {
    float coef[4], tolerance = 0;
    PlaneCoefFromThreePoints(o[cutter].vx, o[cutter].vy, o[cutter].vz, coef, &tolerance);
    if (o[victim].kind == PainterSegment) return cutSegment(p, ix, cutter, victim, coef, force);
    int side[3];
    for (int i = 0; i < 3; ++i) {
      const float s = coef[0] * o[victim].vx[i] + coef[1] * o[victim].vy[i] + coef[2] * o[victim].vz[i] + coef[3];
      side[i] = s > tolerance ? 1 : s < -tolerance ? -1 : 0;
    }
    const int k = apexOf(side);
    if (k >= 0) return cutTriangle(p, ix, cutter, victim, coef, side, k, force, room);
    if (!force || attempt > 0) return 0;
    // The two records change places, the free slot serving as the temporary.
    settlePositions(p, ix, p->active);
    o[p->count] = o[cutter];
    o[cutter] = o[victim];
    o[victim] = o[p->count];
    if (ix) {
      indexInsert(ix, o[cutter], cutter);
      indexInsert(ix, o[victim], victim);
      refreshKey(p, ix, cutter);
      refreshKey(p, ix, victim);
      for (int32_t id : {cutter, victim})
        if (o[id].state == 1) notePassed(p, ix, id);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ordering.

// The gapped insertion passes of the order's sort over entries 0 .. len - 1 (gaps 3h + 1 down to
// 1): each entry moves down past earlier entries whose key is less than or equal to its own.
// Entries give key(i), take(i) (the entry taken out), move(to, from) and put(to, entry, key).
// Long passes are charged to the poll as they go; false once it has asked to stop (the order
// then half sorted).
template <class Entries> bool shellPasses(Entries &e, int32_t len, Poll *poll) {
  if (len <= 1) return true;
  int32_t h = 1;
  while (len > h) h = 3 * h + 1;
  while (h > 1) {
    h /= 3;
    for (int32_t i = h; i < len; ++i) {
      if ((i & (kChunk - 1)) == 0 && spend(poll, kChunk >> 6)) return false;
      const float k = e.key(i);
      if (!(e.key(i - h) <= k)) continue; // stays where it is
      const int32_t v = e.take(i);
      int32_t j = i;
      do {
        e.move(j, j - h);
        j -= h;
      } while (j >= h && e.key(j - h) <= k);
      e.put(j, v, k);
    }
  }
  return true;
}

// Four keys, loaded from any float boundary, and the lanes of their comparison.
typedef float KeyLanes __attribute__((vector_size(16)));
typedef float UnalignedKeyLanes __attribute__((vector_size(16), aligned(4), may_alias));
typedef int32_t KeyMask __attribute__((vector_size(16)));
typedef uint64_t KeyMaskWords __attribute__((vector_size(16)));

// The first i from i on (below len) whose entry the gapped pass of gap h moves, that is whose key
// is at least the key h entries before it; len when none. Sixteen comparisons at a time in vector
// lanes, so that the long stretches in which nothing moves are crossed quickly; a key that is not
// a number compares false in both forms.
int32_t nextToMove(const float *keys, int32_t h, int32_t i, int32_t len) {
  for (; i + 16 <= len; i += 16) {
    KeyMask m = {0, 0, 0, 0};
    for (int32_t t = 0; t < 16; t += 4) {
      const KeyLanes before = *reinterpret_cast<const UnalignedKeyLanes *>(keys + i - h + t);
      const KeyLanes here = *reinterpret_cast<const UnalignedKeyLanes *>(keys + i + t);
      m |= before <= here;
    }
    const KeyMaskWords w = reinterpret_cast<KeyMaskWords>(m);
    if ((w[0] | w[1]) != 0) break;
  }
  for (; i < len; ++i)
    if (keys[i - h] <= keys[i]) return i;
  return len;
}

// One step of a gapped pass: entry i moves down past the entries h, 2h, ... before it whose keys
// are less than or equal to its own; *low follows the lowest index written.
inline void insertEntry(int32_t *a, float *keys, int32_t h, int32_t i, int32_t *low) {
  const float k = keys[i];
  if (!(keys[i - h] <= k)) return;
  const int32_t v = a[i];
  int32_t j = i;
  do {
    a[j] = a[j - h];
    keys[j] = keys[j - h];
    j -= h;
  } while (j >= h && keys[j - h] <= k);
  a[j] = v;
  keys[j] = k;
  *low = std::min(*low, j);
}

// The passes of shellPasses on entries a[0 .. len - 1] with their dense keys: the same moves, so
// the same permutation, with the entries that stay where they are skipped by nextToMove. Returns
// the lowest index written (len when nothing moved); positions are left to the caller. Long
// passes are charged to the poll as they go; once it has asked to stop the sort ends half done.
int32_t shellKeyed(int32_t *a, float *keys, int32_t len, Poll *poll) {
  if (len <= 1) return len;
  // Keys already strictly decreasing: no pass moves anything.
  int32_t i = 1;
  while (i < len && keys[i - 1] > keys[i]) ++i;
  if (i >= len) return len;
  int32_t h = 1, low = len;
  while (len > h) h = 3 * h + 1;
  while (h > 1) {
    h /= 3;
    int32_t charged = 0; // entries of this pass charged to the poll
    auto stop = [&](int32_t at) {
      if (at - charged < kChunk) return false;
      const int32_t steps = (at - charged) >> 6;
      charged = at;
      return spend(poll, steps);
    };
    // Ties are common, so in the passes of small gaps many entries move and each is looked at.
    if (h >= 13) {
      for (i = nextToMove(keys, h, h, len); i < len; i = nextToMove(keys, h, i + 1, len)) {
        insertEntry(a, keys, h, i, &low);
        if (stop(i)) return low;
      }
    } else {
      for (i = h; i < len; ++i) {
        insertEntry(a, keys, h, i, &low);
        if (stop(i)) return low;
      }
    }
    if (stop(len)) return low;
  }
  return low;
}

// The first i from 1 on (below len) whose key is not at most the one before it, or len.
int32_t firstRise(const float *keys, int32_t len) {
  int32_t i = 1;
  for (; i + 16 <= len; i += 16) {
    KeyMask m = {0, 0, 0, 0};
    for (int32_t t = 0; t < 16; t += 4) {
      const KeyLanes before = *reinterpret_cast<const UnalignedKeyLanes *>(keys + i - 1 + t);
      const KeyLanes here = *reinterpret_cast<const UnalignedKeyLanes *>(keys + i + t);
      m |= !(before >= here);
    }
    const KeyMaskWords w = reinterpret_cast<KeyMaskWords>(m);
    if ((w[0] | w[1]) != 0) break;
  }
  for (; i < len; ++i)
    if (!(keys[i - 1] >= keys[i])) return i;
  return len;
}

// The whole sort of entries a[0 .. len - 1] (lowest index written returned, len when none), split
// where it may be. An entry only ever moves past entries whose keys are at most its own, so where
// every key before a place is greater than every key after it, no entry crosses the place and the
// passes on either side are the passes of that side alone (the gaps they lack are longer than
// that side). The sorted stretch at the start whose keys exceed every key after it splits so into
// its runs of equal keys; a run of up to four is only reversed by the last pass.
int32_t sortKeys(int32_t *a, float *keys, int32_t len, Poll *poll) {
  if (spend(poll, len >> 6)) return len;
  const int32_t rise = firstRise(keys, len);
  if (rise < len && (keys[rise - 1] != keys[rise - 1] || keys[rise] != keys[rise]))
    return shellKeyed(a, keys, len, poll);
  float most = -INFINITY;
  for (int32_t i = rise; i < len; ++i) {
    if (keys[i] != keys[i]) return shellKeyed(a, keys, len, poll);
    most = std::fmax(most, keys[i]);
  }
  // The first of the sorted stretch whose key is at most the greatest key after it.
  const int32_t split = static_cast<int32_t>(std::partition_point(keys, keys + rise, [most](float k) { return k > most; }) - keys);
  int32_t low = len;
  for (int32_t i = 0; i < split;) {
    int32_t end = i + 1;
    while (end < split && keys[end] == keys[i]) ++end;
    if (end - i >= 5) {
      low = std::min(low, i + shellKeyed(a + i, keys + i, end - i, poll));
    } else if (end - i >= 2) {
      std::reverse(a + i, a + end);
      low = std::min(low, i);
    }
    i = end;
  }
  if (split < len) low = std::min(low, split + shellKeyed(a + split, keys + split, len - split, poll));
  return low;
}

// The sort of the entries start .. active - 1 on the dense keys, then the passed-over objects in
// the range cleared.
void sortKeyed(Painter *p, BoxIndex *ix, int32_t start, Poll *poll) {
  const int32_t len = p->active - start;
  settlePositions(p, ix, start + sortKeys(PainterOrder(p) + start, ix->keys + start, len, poll));
  spend(poll, (int64_t{len} + ix->passedCount) >> 6);
  const int32_t *pos = ix->pos;
  // The passed-over objects in the range are cleared; those before it stay listed.
  int32_t kept = 0;
  for (int32_t i = 0; i < ix->passedCount; ++i) {
    const int32_t id = ix->passed[i];
    const int32_t at = pos[id];
    if (at >= start && at < p->active) objectAt(p, id).state = 0;
    else if (at < start && objectAt(p, id).state == 1) ix->passed[kept++] = id;
  }
  ix->passedCount = kept;
}

// SortObjectIndices, charged to the poll; false once it has asked to stop.
bool sortIndices(Painter *p, int start, Poll *poll) {
  if (start < 0) start = 0;
  int32_t *a = PainterOrder(p) + start;
  const int32_t len = p->active - start;
  struct Records {
    int32_t *a;
    const PainterObject *o;
    float key(int32_t i) const { return o[a[i]].vz[0]; }
    int32_t take(int32_t i) const { return a[i]; }
    void move(int32_t to, int32_t from) { a[to] = a[from]; }
    void put(int32_t to, int32_t v, float) { a[to] = v; }
  } e{a, PainterObjects(p)};
  if (!shellPasses(e, len, poll)) return false;
  for (int32_t i = 0; i < len; ++i) objectAt(p, a[i]).state = 0;
  return !spend(poll, len >> 6);
}

// The sort of the entries start .. active - 1; false once the poll has asked to stop.
bool sortRange(Painter *p, BoxIndex *ix, int start, Poll *poll) {
  if (start < 0) start = 0;
  if (ix == nullptr) return sortIndices(p, start, poll);
  sortKeyed(p, ix, start, poll);
  return !(poll != nullptr && poll->stopped);
}

// Whether Q, still to be drawn, cannot be shown to lie in front of candidate P where they meet.
bool conflicts(Painter *p, const PainterObject &P, const float pc[4], float pt, const PainterObject &Q) {
  if (P.vz[0] <= Q.vz[Q.nVertices - 1]) return false;
  if (P.kind == PainterSegment && Q.kind == PainterSegment && P.userData[0] == Q.userData[0]) return false;
  if (P.xMin >= Q.xMax || P.xMax <= Q.xMin || P.yMin >= Q.yMax || P.yMax <= Q.yMin) return false;
  if (isTriangle(P) && VerticesInFrontOfPlane(pc, Q.vx, Q.vy, Q.vz, static_cast<int>(Q.nVertices), 1, pt))
    return false;
  if (isTriangle(Q)) {
    float qc[4], qt = 0;
    PlaneCoefFromThreePoints(Q.vx, Q.vy, Q.vz, qc, &qt);
    if (VerticesInFrontOfPlane(qc, P.vx, P.vy, P.vz, static_cast<int>(P.nVertices), 0, qt)) return false;
  }
  const bool pSeg = P.kind == PainterSegment, qSeg = Q.kind == PainterSegment;
  if (pSeg && qSeg) {
    float x = 0, y = 0, t1 = 0, t2 = 0;
    if (DoSegmentsIntersect(P.vx[0], P.vy[0], P.vx[1], P.vy[1], Q.vx[0], Q.vy[0], Q.vx[1], Q.vy[1], &x, &y, &t1,
                            &t2)) {
      const float pz = t1 * P.vz[0] + (1 - t1) * P.vz[1], qz = (1 - t2) * Q.vz[0] + t2 * Q.vz[1];
      if (pz < qz) return false;
    }
  }
  (void)p;
  // Do their projections really overlap?
  if (P.kind == PainterPoint || Q.kind == PainterPoint) {
    if (isTriangle(P)) return IsStrictlyInsideTriangle(P.vx, P.vy, Q.vx[0], Q.vy[0]) != 0;
    if (isTriangle(Q)) return IsStrictlyInsideTriangle(Q.vx, Q.vy, P.vx[0], P.vy[0]) != 0;
    return false;
  }
  if (pSeg && qSeg)
    return DoSegmentsIntersect(P.vx[0], P.vy[0], P.vx[1], P.vy[1], Q.vx[0], Q.vy[0], Q.vx[1], Q.vy[1], nullptr,
                               nullptr, nullptr, nullptr) != 0;
  if (pSeg || qSeg) {
    const PainterObject &s = pSeg ? P : Q, &t = pSeg ? Q : P;
    const double area = TriangleIntersectionArea(t.vx, t.vy, nullptr, nullptr, nullptr, nullptr);
    return SegmentTriangleIntersectionLengthSq(s.vx[0], s.vy[0], s.vx[1], s.vy[1], t.vx, t.vy, nullptr, nullptr) >
           0.001 * area;
  }
  const double both = double{TriangleIntersectionArea(P.vx, P.vy, nullptr, nullptr, nullptr, nullptr)} +
                      TriangleIntersectionArea(Q.vx, Q.vy, nullptr, nullptr, nullptr, nullptr);
  return TriangleIntersectionArea(P.vx, P.vy, Q.vx, Q.vy, nullptr, nullptr) > 0.001 * both;
}

// Both triangles: whether Q lies at or in front of P at the middle of their overlap.
bool inFrontWhereTheyMeet(const PainterObject &P, const float pc[4], const PainterObject &Q) {
  float cx = 0, cy = 0, qc[4], qt = 0;
  TriangleIntersectionArea(P.vx, P.vy, Q.vx, Q.vy, &cx, &cy);
  PlaneCoefFromThreePoints(Q.vx, Q.vy, Q.vz, qc, &qt);
  const float zp = -(pc[0] * cx + pc[1] * cy + pc[3]) / pc[2];
  const float zq = -(qc[0] * cx + qc[1] * cy + qc[3]) / qc[2];
  return zq >= zp;
}

void drawObject(const PainterObject &o, PainterPointFn pointFn, PainterSegmentFn segmentFn,
                PainterTriangleFn triangleFn, void *ud) {
  const uint32_t d1 = o.userData[0], d2 = o.userData[1], d3 = o.userData[2];
  switch (o.kind) {
  case PainterPoint:
    if (pointFn) pointFn(ud, d1, d2, d3, o.vx[0], o.vy[0], o.vz[0]);
    break;
  case PainterSegment:
    if (segmentFn) segmentFn(ud, d1, d2, d3, o.vx, o.vy, o.vz, o.edgeFlags);
    break;
  default:
    if (triangleFn) triangleFn(ud, d1, d2, d3, o.vx, o.vy, o.vz, o.edgeFlags, o.kind == PainterFront ? 1 : 0);
    break;
  }
}

// What a render may spend on cycles. Its cuts fill the painter up to `room` objects, a few more
// than twice those stored: pieces that single precision leaves on both sides of the plane that
// cut them, cut again and again, would otherwise fill any painter. Its searches for an object to
// cut take at most `searchLeft` steps in all, a fixed number per object stored: a scene of many
// cycles with nothing left to cut would otherwise search every pair at each. Past either bound a
// cycle stays uncut and its candidate is drawn in the order reached, as in a full painter.
struct Bounds {
  int32_t room;
  int64_t searchLeft;
  int64_t work; // the steps charged to the poll at which the render's work is spent
};

// Charges the walks of the index's insertions since the last charge; true once the render's work
// is spent or the poll has asked to stop.
bool workSpent(Poll *poll, BoxIndex *ix, const Bounds &bounds) {
  if (ix && ix->insertWalk > 0) {
    const int64_t walked = ix->insertWalk;
    ix->insertWalk = 0;
    spend(poll, walked >> 2);
  }
  return poll->stopped || poll->spent > bounds.work;
}

constexpr int64_t kRoomPerObject = 2, kRoomFixed = 256;
constexpr int64_t kSearchPerObject = 64, kSearchFixed = 65536;

// The forced cuts that break a cycle: P against Q, then against the passed-over objects below
// Q's position j, then any pair. The lower position of the two objects cut, or -1.
int32_t breakCycle(Painter *p, BoxIndex *ix, int32_t k, int32_t j, Poll *poll, Bounds *bounds) {
  int32_t *order = PainterOrder(p);
  const int32_t P = order[k];
  const int32_t room = bounds->room;
  if (cutObject(p, ix, P, order[j], 1, room)) return j;
  for (int32_t i = j - 1; i >= 0; --i) {
    if (--bounds->searchLeft < 0) return -1;
    if (((j - i) & (kChunk - 1)) == 0 && spend(poll, kChunk >> 4)) return -1;
    if (objectAt(p, order[i]).state != 1) continue;
    // A cut that fails may exchange two records, listing both again.
    if (workSpent(poll, ix, *bounds)) return -1;
    if (cutObject(p, ix, P, order[i], 1, room)) return i;
  }
  if (p->count + 1 >= room) return -1; // no pair can be cut
  for (int32_t a = k - 1; a >= 1; --a) {
    if (spend(poll, a / 16)) return -1;
    const uint32_t ka = objectAt(p, order[a]).kind;
    if (ka == PainterPoint) continue;
    for (int32_t b = a - 1; b >= 0; --b) {
      if (--bounds->searchLeft < 0) return -1;
      const uint32_t kb = objectAt(p, order[b]).kind;
      if (kb == PainterPoint || (ka == PainterSegment && kb == PainterSegment)) continue;
      if (workSpent(poll, ix, *bounds)) return -1;
      if (cutObject(p, ix, order[a], order[b], 1, room)) return b;
    }
  }
  return -1;
}

// The vertices of every object sorted, the order and the index's keys and positions set, and the
// whole order sorted; false once the poll has asked to stop.
bool startOrder(Painter *p, BoxIndex *ix, Poll *poll) {
  int32_t *order = PainterOrder(p);
  p->active = p->count;
  const bool set = inChunks(poll, p->count, 4, [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
      SortVertices(p, static_cast<int>(i));
      order[i] = static_cast<int32_t>(i);
      if (ix) {
        ix->keys[i] = objectAt(p, static_cast<int>(i)).vz[0];
        ix->pos[i] = static_cast<int32_t>(i);
      }
    }
  });
  return set && sortRange(p, ix, 0, poll);
}

// The work a render may spend on ordering: steps (comparisons, cuts, the walks of the index and
// the sorts) in proportion to the objects stored. Renders of every kind met in use spend a small
// part of it; what has spent it all is drawn on in depth order.
constexpr int64_t kWorkPerObject = 512, kWorkFixed = 1 << 22;

// The objects still to be drawn, farthest first by their nearest vertex, with no more comparison:
// the end of a render that has spent its work. 1 when the poll stopped it.
int drawInDepthOrder(Painter *p, BoxIndex *ix, PainterPointFn pointFn, PainterSegmentFn segmentFn,
                     PainterTriangleFn triangleFn, void *ud, Poll *poll) {
  if (!sortRange(p, ix, 0, poll)) return 1;
  const int32_t *order = PainterOrder(p);
  while (p->active > 0) {
    if (spend(poll, 1)) return 1;
    const int32_t k = p->active - 1;
    drawObject(objectAt(p, order[k]), pointFn, segmentFn, triangleFn, ud);
    p->active = k;
    if (ix) ix->pos[order[k]] = kDrawn;
  }
  return 0;
}

int render(Painter *p, BoxIndex *ix, PainterPointFn pointFn, PainterSegmentFn segmentFn,
           PainterTriangleFn triangleFn, void *ud, Poll *poll) {
  int32_t *order = PainterOrder(p);
  Bounds bounds{static_cast<int32_t>(std::min<int64_t>(p->capacity, kRoomPerObject * p->count + kRoomFixed)),
                kSearchPerObject * p->count + kSearchFixed, poll->spent + kWorkPerObject * p->count + kWorkFixed};
  if (!startOrder(p, ix, poll)) return 1;
  int32_t lo = p->active;
  while (p->active > 0) {
    if (spend(poll, 1)) return 1;
    if (workSpent(poll, ix, bounds)) {
      if (poll->stopped) return 1;
      return drawInDepthOrder(p, ix, pointFn, segmentFn, triangleFn, ud, poll);
    }
    const int32_t k = p->active - 1;
    const int32_t c = order[k];
    const PainterObject &P = objectAt(p, c);
    float pc[4] = {0, 0, 0, 0}, pt = 0;
    if (isTriangle(P)) PlaneCoefFromThreePoints(P.vx, P.vy, P.vz, pc, &pt);
    int32_t found = k;
    if (ix) {
      // Whether Q conflicts with P depends on the two alone, and nothing changes before the first
      // action: so the conflicting objects are found in any order and only they are taken by
      // decreasing position, as the full scan meets them.
      int64_t walked = 0;
      const int32_t met = indexQuery(p, ix, c, &walked);
      found = 0;
      for (int32_t f = 0; f < met; ++f)
        if (conflicts(p, P, pc, pt, objectAt(p, ix->found[f]))) ix->found[found++] = ix->found[f];
      for (int32_t f = 0; f < found; ++f)
        ix->ranked[f] = uint64_t(uint32_t(positionOf(ix, ix->found[f]))) << 32 | uint32_t(ix->found[f]);
      std::sort(ix->ranked, ix->ranked + found, [](uint64_t a, uint64_t b) { return a > b; });
      if (spend(poll, (walked >> 3) + met + (found >> 3))) return 1;
    }
    enum { Draw, Moved, Cut } outcome = Draw;
    int32_t cutAt = -1;
    for (int32_t f = 0; f < found; ++f) {
      const int32_t q = ix ? static_cast<int32_t>(ix->ranked[f] & 0xffffffffu) : order[k - 1 - f];
      const int32_t j = ix ? static_cast<int32_t>(ix->ranked[f] >> 32) : k - 1 - f;
      const PainterObject &Q = objectAt(p, q);
      // Without the index every object before P is looked at: the lookups are charged as they go.
      if (!ix && (f & 3) == 3 && spend(poll, 1)) return 1;
      if (!ix && !conflicts(p, P, pc, pt, Q)) continue;
      if (cutObject(p, ix, c, q, 0, bounds.room)) {
        outcome = Cut;
        cutAt = j;
        break;
      }
      if (isTriangle(P) && isTriangle(Q) && inFrontWhereTheyMeet(P, pc, Q)) continue;
      if (Q.state == 0) {
        // Q must be drawn before P: it takes the last position and becomes the candidate.
        std::memmove(order + j, order + j + 1, sizeof(int32_t) * static_cast<size_t>(k - j));
        order[k] = q;
        if (ix) {
          const float qKey = ix->keys[j];
          std::memmove(ix->keys + j, ix->keys + j + 1, sizeof(float) * static_cast<size_t>(k - j));
          ix->keys[k] = qKey;
          noteMove(p, ix, q, j, k);
        }
        if (objectAt(p, c).state == 0) notePassed(p, ix, c);
        objectAt(p, c).state = 1;
        lo = std::min(lo, j);
        outcome = Moved;
        break;
      }
      cutAt = breakCycle(p, ix, k, j, poll, &bounds);
      if (poll->stopped) return 1;
      outcome = cutAt >= 0 ? Cut : Draw;
      break;
    }
    if (outcome == Moved) {
      if (spend(poll, (k - lo) / 64)) return 1;
      continue;
    }
    if (outcome == Cut) {
      if (spend(poll, (p->active - cutAt) / 16) || !sortRange(p, ix, cutAt, poll)) return 1;
      lo = p->active;
      continue;
    }
    drawObject(objectAt(p, order[k]), pointFn, segmentFn, triangleFn, ud);
    p->active = k;
    if (ix) ix->pos[order[k]] = kDrawn; // its slot of order may take a piece later
    if (lo < k) {
      if (spend(poll, (k - lo) / 16) || !sortRange(p, ix, lo, poll)) return 1;
      lo = k;
    }
  }
  return 0;
}

} // namespace

Painter *PainterInit(void *mem, uint32_t bytes, int32_t yAxisDown) {
  if (mem == nullptr || bytes <= 47) return nullptr;
  Painter *p = static_cast<Painter *>(mem);
  const uint32_t capacity = (bytes - sizeof(Painter)) / PainterBytesPerObject;
  p->objects = sizeof(Painter);
  p->order = p->objects + static_cast<uint32_t>(sizeof(PainterObject)) * capacity;
  p->spare = p->order + static_cast<uint32_t>(sizeof(int32_t)) * capacity;
  p->capacity = static_cast<int32_t>(capacity);
  p->count = 0;
  p->active = 0;
  p->yAxisDown = yAxisDown != 0 ? 1 : 0;
  p->clip = 0;
  p->clipXMin = p->clipXMax = p->clipYMin = p->clipYMax = 0;
  return p;
}

int PainterAddPoint(Painter *p, uint32_t d1, uint32_t d2, uint32_t d3, float x, float y, float z) {
  if (p == nullptr) return 1;
  if (!finite3(x, y, z)) return 0;
  if (p->count >= p->capacity) return 2;
  if (p->clip && (x < p->clipXMin || x > p->clipXMax || y < p->clipYMin || y > p->clipYMax)) return 0;
  PainterObject *o = newObject(p, PainterPoint, 1, d1, d2, d3);
  o->vx[0] = x;
  o->vy[0] = y;
  o->vz[0] = z;
  CalcBoundingBox(p, p->count - 1);
  return 0;
}

int PainterAddSegment(Painter *p, uint32_t d1, uint32_t d2, uint32_t d3, float x0, float y0, float z0, float x1,
                      float y1, float z1) {
  if (p == nullptr) return 1;
  if (!finite3(x0, y0, z0) || !finite3(x1, y1, z1)) return 0;
  if (p->count >= p->capacity) return 2;
  if (p->clip && ((x0 < p->clipXMin && x1 < p->clipXMin) || (x0 > p->clipXMax && x1 > p->clipXMax) ||
                  (y0 < p->clipYMin && y1 < p->clipYMin) || (y0 > p->clipYMax && y1 > p->clipYMax)))
    return 0;
  PainterObject *o = newObject(p, PainterSegment, 2, d1, d2, d3);
  o->vx[0] = x0;
  o->vy[0] = y0;
  o->vz[0] = z0;
  o->vx[1] = x1;
  o->vy[1] = y1;
  o->vz[1] = z1;
  o->edgeFlags[0] = 0;
  o->edgeFlags[1] = 1;
  CalcBoundingBox(p, p->count - 1);
  return 0;
}

int PainterAddTriangle(Painter *p, uint32_t d1, uint32_t d2, uint32_t d3, float x0, float y0, float z0, float x1,
                       float y1, float z1, float x2, float y2, float z2, int keepFront, int keepBack,
                       uint32_t edgeBits) {
  if (p == nullptr) return 1;
  if (!finite3(x0, y0, z0) || !finite3(x1, y1, z1) || !finite3(x2, y2, z2)) return 0;
  if (p->clip) {
    const bool left = x0 < p->clipXMin && x1 < p->clipXMin && x2 < p->clipXMin;
    const bool right = x0 > p->clipXMax && x1 > p->clipXMax && x2 > p->clipXMax;
    const bool low = y0 < p->clipYMin && y1 < p->clipYMin && y2 < p->clipYMin;
    const bool high = y0 > p->clipYMax && y1 > p->clipYMax && y2 > p->clipYMax;
    if (left || right || low || high) return 0;
  }
  const float a = (x1 - x0) * (y2 - y0), b = (x2 - x0) * (y1 - y0);
  const bool back = (a >= b) == (p->yAxisDown != 0);
  if (back ? !keepBack : !keepFront) return 0;
  if (p->count >= p->capacity) return 2;
  PainterObject *o = newObject(p, back ? PainterBack : PainterFront, 3, d1, d2, d3);
  const float x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, z[3] = {z0, z1, z2};
  setTriangle(o, x, y, z, (edgeBits & 1) ? 2 : 3, (edgeBits & 2) ? 2 : 3, (edgeBits & 4) ? 2 : 3);
  CalcBoundingBox(p, p->count - 1);
  return 0;
}

void PainterRender(Painter *p, PainterPointFn pointFn, PainterSegmentFn segmentFn, PainterTriangleFn triangleFn,
                   void *ud) {
  if (p == nullptr) return;
  Poll none{nullptr, nullptr, kPollSteps, false};
  render(p, nullptr, pointFn, segmentFn, triangleFn, ud, &none);
}

int PainterRenderIndexed(Painter *p, void *indexMem, uint64_t indexBytes, PainterPointFn pointFn,
                         PainterSegmentFn segmentFn, PainterTriangleFn triangleFn, void *ud, PainterPollFn poll,
                         void *pollArg) {
  if (p == nullptr) return 0;
  Poll polling{poll, pollArg, 0, false}; // asked before anything is drawn, then now and then
  if (spend(&polling, 1)) return 1;
  BoxIndex ix;
  const bool indexed = indexBuild(p, indexMem, indexBytes, &ix, &polling);
  if (polling.stopped) return 1;
  return render(p, indexed ? &ix : nullptr, pointFn, segmentFn, triangleFn, ud, &polling);
}

int PainterRenderInOrder(Painter *p, const int32_t *sequence, PainterPointFn pointFn, PainterSegmentFn segmentFn,
                         PainterTriangleFn triangleFn, void *ud, PainterPollFn poll, void *pollArg) {
  if (p == nullptr) return 0;
  Poll polling{poll, pollArg, 0, false};
  if (spend(&polling, 1)) return 1;
  // The vertices as the other renders sort them, so that each object is handed back alike.
  if (!inChunks(&polling, p->count, 4, [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) SortVertices(p, static_cast<int>(i));
      }))
    return 1;
  p->active = p->count;
  for (int32_t i = 0; i < p->count; ++i) {
    if (spend(&polling, 1)) return 1;
    drawObject(objectAt(p, sequence[i]), pointFn, segmentFn, triangleFn, ud);
    --p->active;
  }
  return 0;
}

uint64_t PainterIndexBytes(int32_t capacity) {
  const uint64_t cap = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
  // The fixed arrays, two cells (of the two grids) and eight cell entries per object.
  return kIndexBytesPerObject * cap + 4 * (2 * cap + 2) + 8 + 8 * sizeof(CellEntry) * cap;
}

void CalcBoundingBox(Painter *p, int i) {
  // Stored objects have no coordinate that is not a number: plain comparisons do.
  PainterObject &o = objectAt(p, i);
  o.xMin = o.xMax = o.vx[0];
  o.yMin = o.yMax = o.vy[0];
  for (uint32_t v = 1; v < o.nVertices && v < 3; ++v) {
    o.xMin = o.vx[v] < o.xMin ? o.vx[v] : o.xMin;
    o.xMax = o.vx[v] > o.xMax ? o.vx[v] : o.xMax;
    o.yMin = o.vy[v] < o.yMin ? o.vy[v] : o.yMin;
    o.yMax = o.vy[v] > o.yMax ? o.vy[v] : o.yMax;
  }
}

void SortTwoVertices(float x[], float y[], float z[], uint32_t flags[], int a, int b, int triangleEdges) {
  if (!(z[a] < z[b])) return;
  std::swap(x[a], x[b]);
  std::swap(y[a], y[b]);
  std::swap(z[a], z[b]);
  if (triangleEdges) std::swap(flags[(a + 1) % 3], flags[(b + 1) % 3]);
  else std::swap(flags[a], flags[b]);
}

void SortVertices(Painter *p, int i) {
  const int from = i < 0 ? 0 : i, to = i < 0 ? p->count : i + 1;
  for (int k = from; k < to; ++k) {
    PainterObject &o = objectAt(p, k);
    if (o.kind == PainterSegment) {
      SortTwoVertices(o.vx, o.vy, o.vz, o.edgeFlags, 0, 1, 0);
    } else if (isTriangle(o)) {
      SortTwoVertices(o.vx, o.vy, o.vz, o.edgeFlags, 0, 1, 1);
      SortTwoVertices(o.vx, o.vy, o.vz, o.edgeFlags, 1, 2, 1);
      SortTwoVertices(o.vx, o.vy, o.vz, o.edgeFlags, 0, 1, 1);
    }
  }
}

void SortObjectIndices(Painter *p, int start) { sortIndices(p, start, nullptr); }

void PlaneCoefFromThreePoints(const float x[3], const float y[3], const float z[3], float coef[4], float *tolerance) {
  const float ux = x[1] - x[0], uy = y[1] - y[0], uz = z[1] - z[0];
  const float vx = x[2] - x[0], vy = y[2] - y[0], vz = z[2] - z[0];
  float A = uy * vz - uz * vy, B = uz * vx - ux * vz, C = ux * vy - uy * vx;
  if (C < 0) {
    A = -A;
    B = -B;
    C = -C;
  }
  const float D = -(A * x[0] + B * y[0] + C * z[0]);
  coef[0] = A;
  coef[1] = B;
  coef[2] = C;
  coef[3] = D;
  if (tolerance) *tolerance = kTiny * (std::fabs(A) + std::fabs(B) + std::fabs(C) + std::fabs(D));
}

int VerticesInFrontOfPlane(const float coef[4], const float x[], const float y[], const float z[], int n, int front,
                           float tolerance) {
  for (int i = 0; i < n; ++i) {
    const float s = coef[0] * x[i] + coef[1] * y[i] + coef[2] * z[i] + coef[3];
    if (front ? !(s >= -tolerance) : !(s <= tolerance)) return 0;
  }
  return 1;
}

float IntersectSegPlane(const float coef[4], float x0, float y0, float z0, float x1, float y1, float z1) {
  const float s0 = coef[0] * x0 + coef[1] * y0 + coef[2] * z0 + coef[3];
  const float s1 = coef[0] * x1 + coef[1] * y1 + coef[2] * z1 + coef[3];
  return s0 / (s0 - s1);
}

double pfabs(double v) { return std::fabs(v); }

int IsStrictlyInsideTriangle(const float x[3], const float y[3], float px, float py) {
  const float det = det3(x, y);
  if (std::fabs(det) < kTiny) return 0;
  const float l0 = ((y[1] - y[2]) * (px - x[2]) + (x[2] - x[1]) * (py - y[2])) / det;
  const float l1 = ((y[2] - y[0]) * (px - x[2]) + (x[0] - x[2]) * (py - y[2])) / det;
  const float l2 = 1 - l0 - l1;
  float eps = 0;
  for (int i = 0; i < 3; ++i) eps += std::fabs(x[i]) + std::fabs(y[i]);
  eps *= kTiny;
  return l0 > eps && l1 > eps && l2 > eps ? 1 : 0;
}

int DoSegmentsIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float *outX,
                        float *outY, float *t1, float *t2) {
  const float det = (ax - bx) * (cy - dy) - (cx - dx) * (ay - by);
  float s = 0, t = 0;
  if (det != 0) {
    s = ((cy - dy) * (cx - bx) + (dx - cx) * (cy - by)) / det;
    t = ((cx - bx) * (by - ay) + (ax - bx) * (cy - by)) / det;
  }
  if (outX && outY) {
    if (s < 0) {
      *outX = bx;
      *outY = by;
    } else if (s > 1) {
      *outX = ax;
      *outY = ay;
    } else {
      *outX = s * ax + (1 - s) * bx;
      *outY = s * ay + (1 - s) * by;
    }
  }
  if (t1) *t1 = s;
  if (t2) *t2 = t;
  return s > kTiny && s < 0.9999f && t > kTiny && t < 0.9999f ? 1 : 0;
}

double SegmentTriangleIntersectionLengthSq(float ax, float ay, float bx, float by, const float tx[3],
                                           const float ty[3], float *midX, float *midY) {
  const float orient = det3(tx, ty) > 0 ? 1.0f : det3(tx, ty) < 0 ? -1.0f : 0.0f;
  for (int e = 0; e < 3; ++e) {
    const float ex0 = tx[e], ey0 = ty[e], ex1 = tx[(e + 1) % 3], ey1 = ty[(e + 1) % 3];
    auto side = [&](float px, float py) { return orient * ((ex1 - ex0) * (py - ey0) - (ey1 - ey0) * (px - ex0)); };
    const float fa = side(ax, ay), fb = side(bx, by);
    if (!(fa > 0) && !(fb > 0)) return 0;
    float x = 0, y = 0;
    if (!(fa > 0)) {
      DoSegmentsIntersect(ax, ay, bx, by, ex0, ey0, ex1, ey1, &x, &y, nullptr, nullptr);
      ax = x;
      ay = y;
    } else if (!(fb > 0)) {
      DoSegmentsIntersect(ax, ay, bx, by, ex0, ey0, ex1, ey1, &x, &y, nullptr, nullptr);
      bx = x;
      by = y;
    }
  }
  if (midX) *midX = (ax + bx) / 2;
  if (midY) *midY = (ay + by) / 2;
  const double dx = double{bx} - ax, dy = double{by} - ay;
  return dx * dx + dy * dy;
}

float TriangleIntersectionArea(const float x1[3], const float y1[3], const float x2[3], const float y2[3], float *cx,
                               float *cy) {
  constexpr int kMax = 12;
  float px[kMax], py[kMax];
  int n = 3;
  for (int i = 0; i < 3; ++i) {
    px[i] = x1[i];
    py[i] = y1[i];
  }
  if (x2 != nullptr && y2 != nullptr) {
    const float d = det3(x2, y2);
    const float orient = d > 0 ? 1.0f : d < 0 ? -1.0f : 0.0f;
    for (int e = 0; e < 3; ++e) {
      const float ex0 = x2[e], ey0 = y2[e], ex1 = x2[(e + 1) % 3], ey1 = y2[(e + 1) % 3];
      auto side = [&](float x, float y) { return orient * ((ex1 - ex0) * (y - ey0) - (ey1 - ey0) * (x - ex0)); };
      float qx[kMax], qy[kMax];
      int m = 0;
      for (int i = 0; i < n && m < kMax - 1; ++i) {
        const int prev = (i + n - 1) % n;
        const float fc = side(px[i], py[i]), fp = side(px[prev], py[prev]);
        const bool inCur = fc > 0, inPrev = fp > 0;
        if (inCur != inPrev) {
          const float t = fp / (fp - fc);
          qx[m] = px[prev] + t * (px[i] - px[prev]);
          qy[m] = py[prev] + t * (py[i] - py[prev]);
          ++m;
        }
        if (inCur) {
          qx[m] = px[i];
          qy[m] = py[i];
          ++m;
        }
      }
      bool anyInside = false;
      for (int i = 0; i < n; ++i) anyInside = anyInside || side(px[i], py[i]) > 0;
      if (!anyInside || m == 0) return 0;
      n = m;
      for (int i = 0; i < n; ++i) {
        px[i] = qx[i];
        py[i] = qy[i];
      }
    }
  }
  float sum = 0, mx = 0, my = 0;
  for (int i = 0; i < n; ++i) {
    const int next = (i + 1) % n;
    sum += px[i] * py[next] - px[next] * py[i];
    mx += px[i];
    my += py[i];
  }
  if (cx) *cx = mx / n;
  if (cy) *cy = my / n;
  return std::fabs(sum) / 2;
}

int CutObject(Painter *p, int a, int b, int force) { return cutObject(p, nullptr, a, b, force, p->capacity); }
